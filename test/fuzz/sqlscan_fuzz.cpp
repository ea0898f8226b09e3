// The SQL lexer on arbitrary bytes: it never fails but with its syntax errors, every token starts
// inside the input, after the one before, and carries a class and modifier of its own kind.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sqlscan.h"
#include "fuzz_input.h"

namespace lex = zimpra::core::sqlscan;

namespace {

// Matches without regard to case and numbers a word by its place in the table: "INT" is at index 2
// and gets 302. The loop bound must equal the table's length.
std::optional<lex::Dialect::Keyword> keyword(void*, std::string_view word) {
  static const char* const words[] = {"select", "from", "int", "nchar", "text", "e", "b"};
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 7; ++i)
    if (lower == words[i]) return lex::Dialect::Keyword{words[i], 300 + i};
  return std::nullopt;
}

std::string downcase(void*, std::string_view word) {
  // Cutting before lowering keeps the result within kMaxIdentifier bytes.
  std::string out(word.substr(0, lex::kMaxIdentifier));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string truncate(void*, std::string_view identifier) {
  return std::string(identifier.substr(0, lex::kMaxIdentifier));
}

const lex::Dialect dialect{keyword, downcase, truncate, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zimpra::fuzz::Exact input(std::vector<char>(data, data + size));
  try {
    const auto tokens = lex::scan(std::string_view(input.data(), input.size()), dialect);
    // Starting at -1 lets the first token sit at 0. The comparison with last also proves start_pos
    // non-negative before the cast. Empty input must yield no tokens, since no position is below
    // 0.
    int last = -1;
    for (const lex::Token& t : tokens) {
      FUZZ_CHECK(t.start_pos > last && static_cast<std::size_t>(t.start_pos) < size);
      last = t.start_pos;
      FUZZ_CHECK(t.token_class >= lex::X_IDENT && t.token_class <= lex::X_OTHERS);
      // A separator is present exactly when mod is "dolq"; null is tested first because a
      // string_view cannot be built from it.
      FUZZ_CHECK(t.separator.has_value() ==
                 (t.mod != nullptr && std::string_view(t.mod) == "dolq"));
      if (t.token_class == lex::X_OP)
        FUZZ_CHECK(t.text.size() <= lex::kMaxIdentifier && !t.text.empty());
    }
  } catch (const lex::ScanError& e) {
    // An error may point just past the input with length 0: for size 10, start 10 and length 0
    // pass, start 8 and length 3 fail.
    FUZZ_CHECK(e.start_pos() <= size && e.start_pos() + e.length() <= size);
  }
  return 0;
}
