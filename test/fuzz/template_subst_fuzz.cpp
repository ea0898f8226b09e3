// libFuzzer target for template substitution and the SQL name checks (src/core). Input: one
// byte choosing the encoding model and the keyword length, then keyword, template and values
// separated by NUL bytes. Build, for example:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     test/fuzz/template_subst_fuzz.cpp src/core/template_subst.cpp src/core/text_chars.cpp \
//     src/core/sql_name.cpp src/core/error.cpp -o template_subst_fuzz
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/sql_name.h"
#include "core/template_subst.h"

namespace {

// Any byte of 128 or more starts a two-byte character whose second byte may be anything.
int two_byte_length(int, const char* s, std::size_t) {
  return (static_cast<unsigned char>(*s) & 0x80) ? 2 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace zimpra::core;
  Charset cs;
  switch (data[0] % 3) {
    case 0:
      cs = single_byte_charset();
      break;
    case 1:
      cs = utf8_charset();
      break;
    default:
      cs.mode = CharMode::other;
      cs.length_of = two_byte_length;
  }
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t keyword_len = std::min<std::size_t>(data[0] / 3 % 5, in.size());
  const std::string_view keyword = in.substr(0, keyword_len);
  std::string_view rest = in.substr(keyword_len);
  const std::size_t cut = rest.find('\0');
  const std::string_view tmpl = rest.substr(0, cut);
  std::vector<std::optional<std::string>> values;
  if (cut != std::string_view::npos) {
    rest.remove_prefix(cut + 1);
    while (!rest.empty() && values.size() < 64) {
      const std::size_t end = rest.find('\0');
      const std::string_view v = rest.substr(0, end);
      values.emplace_back(v == "\x01" ? std::nullopt : std::optional<std::string>(v));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  try {
    const std::string out = substitute(cs, tmpl, keyword, values);
    // Nothing but template bytes and values: the result can only be that long.
    std::size_t most = tmpl.size();
    for (const auto& v : values) most += v ? v->size() : 4;
    if (out.size() > most) __builtin_trap();
  } catch (const Error&) {
  }
  (void)is_simple_sql_name(in);
  (void)is_qualified_sql_name(in);
  return 0;
}
