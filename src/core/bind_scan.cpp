/*
 * Cuts a statement text into tokens, one per call, reading only from the given position on, so
 * nothing is remembered between calls. A caller resumes at the returned end; every token except
 * the end token covers at least one byte, so such a loop always finishes. The branches are tried
 * in order and the first match wins. Quotes and comments left open run to the end of the text, and
 * for the quoted kinds `closed` is then false.
 */
#include "core/bind_scan.h"

namespace zimpra::core {

namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, which keeps the multibyte characters of a UTF-8 name inside
// one word.
bool starts_word(unsigned char c) { return is_letter(c) || c == '_' || c >= 0x80; }
bool continues_word(unsigned char c) { return starts_word(c) || is_digit(c); }
// The server's identifiers continue through `$`; dollar-quote tags and variable names do not.
bool continues_identifier(unsigned char c) { return continues_word(c) || c == '$'; }

// The body of a quoted token opened by `quote` at begin: up to the next single quote character;
// a doubled one stays inside.
BindToken scan_quoted(std::string_view s, std::size_t begin, std::size_t body_begin, char quote,
                      BindTokenKind kind) {
  // Starts out as the unterminated case, with token and body both reaching the end of the text;
  // only a closing quote shortens them.
  BindToken t{kind, begin, s.size(), body_begin, s.size(), false};
  std::size_t i = body_begin;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
        continue;
      }
      t.body_end = i;
      t.end = i + 1;
      t.closed = true;
      return t;
    }
    i++;
  }
  return t;
}

}  // namespace

BindToken scan_bind_token(std::string_view s, std::size_t pos) noexcept {
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(s[i]) : 0;
  };
  auto simple = [&](BindTokenKind k, std::size_t end) {
    return BindToken{k, pos, end, pos, pos, true};
  };
  if (pos >= n) return simple(BindTokenKind::end, n);
  const unsigned char c = at(pos);
  const bool more = pos + 1 < n;
  const unsigned char next = at(pos + 1);

  if (c == ' ') {
    std::size_t i = pos;
    while (i < n && s[i] == ' ') i++;
    return simple(BindTokenKind::blank, i);
  }

  if (c == '$' && more && is_digit(next)) {
    std::size_t i = pos + 1;
    while (i < n && is_digit(at(i))) i++;
    return simple(BindTokenKind::parameter, i);
  }

  if (c == '$' && more && (next == '$' || starts_word(next))) {
    std::size_t i = pos + 1;
    while (i < n && continues_word(at(i))) i++;
    if (i < n && s[i] == '$') {
      const std::string_view tag = s.substr(pos, i + 1 - pos);
      const std::size_t body_begin = i + 1;
      const std::size_t close = s.find(tag, body_begin);
      if (close == std::string_view::npos)
        return BindToken{BindTokenKind::dollar_quoted, pos, n, body_begin, n, false};
      return BindToken{
          BindTokenKind::dollar_quoted, pos, close + tag.size(), body_begin, close, true};
    }
    // Without a complete tag the `$` stands alone: `$ab c` gives `$`, and the next call reads the
    // word `ab`.
    return simple(BindTokenKind::other, pos + 1);
  }

  if (c == '/' && next == '*' && more) {
    const std::size_t close = s.find("*/", pos + 2);
    return simple(BindTokenKind::comment, close == std::string_view::npos ? n : close + 2);
  }

  if (is_digit(c) || (c == '.' && more && is_digit(next))) {
    std::size_t i = pos;
    bool dot = false;
    // A second dot ends the number: `1.2.3` becomes `1.2` and `.3`.
    while (i < n && (is_digit(at(i)) || (at(i) == '.' && !dot))) {
      if (at(i) == '.') dot = true;
      i++;
    }
    return simple(BindTokenKind::number, i);
  }

  // Both colons are taken together; otherwise the second colon of `a::int` would start a variable
  // named `int`.
  if (c == ':' && more && next == ':') return simple(BindTokenKind::cast, pos + 2);

  if (c == ':' && more && starts_word(next)) {
    std::size_t i = pos + 2;
    while (i < n && continues_word(at(i))) i++;
    return simple(BindTokenKind::variable, i);
  }

  // Has to come before the word branch, which would take the `e` alone and leave a plain string
  // that ends at the quote of `\'`.
  if ((c == 'e' || c == 'E') && more && next == '\'') {
    BindToken t{BindTokenKind::escape_string, pos, n, pos + 2, n, false};
    std::size_t i = pos + 2;
    while (i < n) {
      // Skipping `\\` as a pair lets the quote after it close the string, as in `e'a\\'`.
      if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '\'' || s[i + 1] == '\\')) {
        i += 2;
        continue;
      }
      if (s[i] == '\'') {
        t.body_end = i;
        t.end = i + 1;
        t.closed = true;
        return t;
      }
      i++;
    }
    return t;
  }

  if (c == '\'') return scan_quoted(s, pos, pos + 1, '\'', BindTokenKind::string);
  if (c == '"') return scan_quoted(s, pos, pos + 1, '"', BindTokenKind::quoted_identifier);

  if (starts_word(c)) {
    std::size_t i = pos + 1;
    while (i < n && continues_identifier(at(i))) i++;
    return simple(BindTokenKind::word, i);
  }

  return simple(BindTokenKind::other, pos + 1);
}

// Goes token by token because a plain search for `$` would also hit `'$1'` and the word `a$1`.
std::size_t find_positional_parameter(std::string_view text) noexcept {
  for (std::size_t pos = 0;;) {
    const BindToken t = scan_bind_token(text, pos);
    if (t.kind == BindTokenKind::end) return std::string_view::npos;
    if (t.kind == BindTokenKind::parameter) return t.begin;
    pos = t.end;
  }
}

}  // namespace zimpra::core
