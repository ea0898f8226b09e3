// A lexer for SQL text in the host server's dialect that rejects nothing that is not valid SQL:
// every byte of the input ends up in some token, white space and comments included. Keywords and
// identifier folding come from the caller (the server's keyword list), so this code stays
// server-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::sqlscan {

enum TokenClass : int {
  X_IDENT = 258,
  X_NCONST = 259,
  X_SCONST = 260,
  X_OP = 261,
  X_PARAM = 262,
  X_COMMENT = 263,
  X_WHITESPACE = 264,
  X_KEYWORD = 265,
  X_OTHERS = 266,
  X_TYPECAST = 267,  // no token has this class; it is the keycode of "::"
};

// "IDENT", "NCONST", ... for the classes 258 to 266.
const char* class_name(int token_class);

struct Token {
  int token_class;
  std::string text;
  int keycode;    // keyword code, byte value of a single character, 267 for "::", else -1
  int start_pos;  // 0-based byte offset in the input
  std::optional<std::string> separator;  // the delimiter of a closed dollar-quoted string
  const char* mod;                       // how it was written ("qs", "dq", ...), or null
};

// What the lexer needs from the server. Each may throw, which ends the scan.
struct Dialect {
  // A keyword: its spelling in the keyword list and its code; nothing for other words.
  struct Keyword {
    std::string text;
    int code;
  };
  std::optional<Keyword> (*keyword)(void* context, std::string_view word);
  // An unquoted identifier folded and cut as the server does.
  std::string (*downcase)(void* context, std::string_view word);
  // A quoted identifier longer than the server allows, cut as the server does.
  std::string (*truncate)(void* context, std::string_view identifier);
  void* context;
  // Called every few thousand tokens of a long scan, if set; it may throw to end the scan (a
  // cancel request), so that a script of hundreds of megabytes does not hold the caller.
  void (*poll)(void* context) = nullptr;
};

// A syntax error at a token: the caller positions it and words it ("... at or near \"...\"",
// or "... at end of input" when start_pos is the end of the input).
class ScanError : public std::exception {
 public:
  ScanError(const char* message, std::size_t start_pos, std::size_t length)
      : message_(message), start_pos_(start_pos), length_(length) {}
  const char* what() const noexcept override { return message_; }
  std::size_t start_pos() const noexcept { return start_pos_; }
  // Bytes of the input from start_pos that the report quotes.
  std::size_t length() const noexcept { return length_; }

 private:
  const char* message_;
  std::size_t start_pos_;
  std::size_t length_;
};

constexpr std::size_t kMaxIdentifier = 63;

// The tokens of the input in order. An empty input raises "syntax error".
std::vector<Token> scan(std::string_view input, const Dialect& dialect);

}  // namespace zimpra::core::sqlscan
