// The scanner that finds named bind variables (:name) in a statement text and rewrites them to
// positional parameters ($1, $2, ...), leaving string literals, quoted identifiers, dollar
// quotes, block comments, numbers and the :: cast operator alone. Words run through `$` as the
// server reads identifiers (a$b$c is one word, not a dollar quote), and a positional parameter
// written in the text is a token of its own, which the caller refuses before rewriting: the
// rewritten numbers would collide with it.
//
// The scan allocates nothing and holds nothing that needs destroying, so the callbacks of
// rewrite_bind_variables may raise server errors (longjmp) straight through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

enum class BindTokenKind : std::uint8_t {
  end,
  blank,              // a run of spaces
  dollar_quoted,      // $tag$ ... $tag$
  comment,            // /* ... */
  number,             // digits with at most one '.'
  cast,               // ::
  variable,           // :name
  escape_string,      // e'...' with backslash escapes
  string,             // '...'
  quoted_identifier,  // "..."
  word,               // identifiers and keywords, `$` included after the first character
  parameter,          // $ and digits: a positional parameter written in the text
  other,              // any single other byte
};

struct BindToken {
  BindTokenKind kind = BindTokenKind::end;
  std::size_t begin = 0;  // extent in the text: [begin, end)
  std::size_t end = 0;
  std::size_t body_begin = 0;  // quoted kinds: the body between the delimiters;
  std::size_t body_end = 0;    // dollar_quoted: tag is [begin, body_begin)
  bool closed = true;          // quoted kinds: the closing delimiter was found
};

// The token that starts at pos (pos <= text.size()).
BindToken scan_bind_token(std::string_view text, std::size_t pos) noexcept;

// Where the first positional parameter token of the text starts; npos when there is none.
std::size_t find_positional_parameter(std::string_view text) noexcept;

// Name of a variable token: the bytes after the colon.
inline std::string_view bind_variable_name(std::string_view text, const BindToken& t) noexcept {
  return text.substr(t.begin + 1, t.end - t.begin - 1);
}

// Writes the rewritten form of text through append(std::string_view); number_of(name) gives the
// parameter number of a variable (the raw name, as written after the colon).
template <typename Append, typename NumberOf>
void rewrite_bind_variables(std::string_view text, Append&& append, NumberOf&& number_of) {
  std::size_t pos = 0;
  for (;;) {
    const BindToken t = scan_bind_token(text, pos);
    const std::string_view whole = text.substr(t.begin, t.end - t.begin);
    const std::string_view body = text.substr(t.body_begin, t.body_end - t.body_begin);
    switch (t.kind) {
      case BindTokenKind::end:
        return;
      case BindTokenKind::blank:
        append(std::string_view(" "));
        break;
      case BindTokenKind::dollar_quoted: {
        const std::string_view tag = text.substr(t.begin, t.body_begin - t.begin);
        if (t.closed) {
          append(whole);
        } else {
          append(tag);
          append(body);
          append(tag);
        }
        break;
      }
      case BindTokenKind::variable: {
        char buf[16];
        std::size_t n = sizeof buf;
        std::uint64_t v = static_cast<std::uint64_t>(number_of(bind_variable_name(text, t)));
        do {
          buf[--n] = static_cast<char>('0' + v % 10);
          v /= 10;
        } while (v != 0);
        buf[--n] = '$';
        append(std::string_view(buf + n, sizeof buf - n));
        break;
      }
      case BindTokenKind::escape_string:
        append(std::string_view("e'"));
        append(body);
        append(std::string_view("'"));
        break;
      case BindTokenKind::string:
      case BindTokenKind::quoted_identifier:
        if (t.closed) {
          append(whole);
        } else {
          append(whole);
          append(text.substr(t.begin, 1));
        }
        break;
      default:
        append(whole);
        break;
    }
    pos = t.end;
  }
}

}  // namespace zimpra::core
