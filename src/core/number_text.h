// Numbers as text under a locale's punctuation: the dialect's to_char writes the locale's
// decimal point and drops a numeric's trailing fraction zeros; its to_number reads the locale's
// decimal point and thousands separator back into the server's number syntax. A locale's point
// or separator may be a character of several bytes (U+066B, U+202F): each is matched and
// written as a whole, never byte by byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/text_chars.h"

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

// The length of s once the zeros that end its fraction are gone, and the point too when nothing
// is left after it: 12.500 -> 12.5, 12.000 -> 12, 100 -> 100. s is the server's output of a
// number (at most one '.').
inline std::size_t trimmed_fraction_length(std::string_view s) noexcept {
  std::size_t start = s.size();  // of the digits that end s
  while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9') --start;
  if (start == 0 || s[start - 1] != '.') return s.size();
  std::size_t end = s.size();
  while (end > start && s[end - 1] == '0') --end;
  return end == start ? start - 1 : end;
}

// Room that localize_point needs for s.
inline std::size_t localized_size(std::string_view s, std::string_view point) noexcept {
  return point.size() <= 1 ? s.size() : s.size() * point.size();
}

// Copies s to out with every '.' written as point (an empty point counts as '.'); returns the
// bytes written. out has room for localized_size(s, point).
std::size_t localize_point(std::string_view s, std::string_view point, char* out) noexcept;

// Copies s to out, character by character, with each occurrence of point written as '.' and
// each of thousands as ',' (empty ones match nothing); returns the bytes written, at most
// s.size().
std::size_t delocalize_number(const Charset& cs, std::string_view s, std::string_view point,
                              std::string_view thousands, char* out) noexcept;

}  // namespace zimpra::core
