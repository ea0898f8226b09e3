/*
 * Swaps the punctuation of a number between '.' and ',' and a locale's own marks, in one pass from
 * left to right. Both functions write into the caller's buffer, add no terminator and return the
 * length.
 */
#include "core/number_text.h"

#include <cstring>

namespace zimpra::core {

std::size_t localize_point(std::string_view s, std::string_view point, char* out) noexcept {
  if (point.empty()) point = ".";
  std::size_t n = 0;
  for (const char c : s) {
    if (c == '.') {
      std::memcpy(out + n, point.data(), point.size());
      n += point.size();
    } else {
      out[n++] = c;
    }
  }
  return n;
}

std::size_t delocalize_number(const Charset& cs, std::string_view s, std::string_view point,
                              std::string_view thousands, char* out) noexcept {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::string_view rest = s.substr(pos);
    const char c = s[pos];
    // The point is tried before the separator, so it wins if both are the same text.
    if (!point.empty() && c == point[0] && rest.substr(0, point.size()) == point) {
      out[n++] = '.';
      pos += point.size();
    } else if (!thousands.empty() && c == thousands[0] &&
               rest.substr(0, thousands.size()) == thousands) {
      out[n++] = ',';
      pos += thousands.size();
    } else {
      // Moving on by whole characters keeps a mark from matching in the middle of a multibyte one.
      const std::size_t len = cs.char_len(s, pos);
      std::memcpy(out + n, s.data() + pos, len);
      n += len;
      pos += len;
    }
  }
  return n;
}

}  // namespace zimpra::core
