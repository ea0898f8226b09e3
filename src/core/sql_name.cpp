/*
 * Checks names byte by byte, without allocating or asking the server. is_simple_sql_name tests one
 * identifier on its own, while the two qualified checks share one scan, scan_qualified, and differ
 * in what they accept from its result. leading_unquoted_part extracts a first part and does not
 * validate what follows it. Bytes from 128 up count as letters throughout, so multibyte characters
 * pass without being decoded.
 */
#include "core/sql_name.h"

#include <cstddef>

namespace zimpra::core {

namespace {

bool name_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}

bool name_part(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '$'; }

bool white(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

bool is_simple_sql_name(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '"') {
    if (s.size() < 3 || s.back() != '"') return false;
    // Between the quotes every double quote must be doubled; the closing one cannot pair.
    const std::size_t close = s.size() - 1;
    for (std::size_t i = 1; i < close; ++i) {
      if (s[i] != '"') continue;
      // In "a""b" the quote at index 2 pairs with the one at 3 and the name passes; in "a"" the
      // quote at 2 has just the closing one after it, so the name fails.
      if (i + 1 >= close || s[i + 1] != '"') return false;
      ++i;
    }
    return true;
  }
  if (!name_start(at(s, 0))) return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!name_part(at(s, i))) return false;
  return true;
}

namespace {

struct QualifiedScan {
  bool valid = false;
  int parts = 0;
  bool empty_quoted_part = false;
};

QualifiedScan scan_qualified(std::string_view s) {
  // valid stays false until the text ends where a name may end, so the early returns are refusals.
  QualifiedScan r;
  if (s.empty()) return r;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto skip_white = [&] {
    while (i < n && white(at(s, i))) ++i;
  };
  skip_white();
  if (i == n) {
    r.valid = true;
    return r;
  }
  for (;;) {
    if (s[i] == '"') {
      // To the first double quote that is not doubled.
      const std::size_t open = i;
      ++i;
      for (;;) {
        if (i >= n) return r;
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      // Just the two quotes were read, as in a."" where the second part is empty. It still counts
      // as a part; the callers decide whether to accept it.
      if (i == open + 2) r.empty_quoted_part = true;
    } else {
      if (!name_start(at(s, i))) return r;
      ++i;
      while (i < n && name_part(at(s, i))) ++i;
    }
    ++r.parts;
    skip_white();
    if (i == n) {
      r.valid = true;
      return r;
    }
    if (s[i] != '.') return r;
    ++i;
    skip_white();
    if (i == n) return r;  // a dot must be followed by a part
  }
}

}  // namespace

bool is_qualified_sql_name(std::string_view s) { return scan_qualified(s).valid; }

bool is_statement_qualified_name(std::string_view s) {
  const QualifiedScan r = scan_qualified(s);
  return r.valid && r.parts > 0 && !r.empty_quoted_part;
}

// The result is a view into the caller's text: for foo.bar it is foo.
std::string_view leading_unquoted_part(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && white(at(s, i))) ++i;
  if (i == s.size() || !name_start(at(s, i))) return {};
  std::size_t end = i + 1;
  while (end < s.size() && name_part(at(s, end))) ++end;
  return s.substr(i, end - i);
}

}  // namespace zimpra::core
