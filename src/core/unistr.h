// Decoding of the dialect's Unicode escapes (unistr): \XXXX, \uXXXX, \+XXXXXX, \UXXXXXXXX and
// \\ for one backslash, with UTF-16 surrogate pairs joined into one code point.
//
// The decoder hands its output to a sink: runs of input bytes to copy, and code points to write
// in the database encoding. Its frame holds only trivially destructible values, so a sink may
// leave it by a server error.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

[[noreturn]] void unistr_invalid_escape();
[[noreturn]] void unistr_invalid_value();
[[noreturn]] void unistr_invalid_surrogate_pair();

// The value of n hexadecimal digits at s, or -1 when one of them is not a hexadecimal digit.
inline long hex_value(const char* s, std::size_t n) noexcept {
  long v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = s[k];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return -1;
    v = v * 16 + d;
  }
  return v;
}

// Sink: void bytes(const char* p, std::size_t n); void code_point(char32_t c).
template <typename Sink>
void decode_unistr(std::string_view in, Sink& sink) {
  const char* p = in.data();
  std::size_t n = in.size();
  char32_t pending = 0;  // a high surrogate waiting for its low half
  while (n > 0) {
    if (*p != '\\') {
      if (pending != 0) unistr_invalid_surrogate_pair();
      std::size_t run = 1;
      while (run < n && p[run] != '\\') ++run;
      sink.bytes(p, run);
      p += run;
      n -= run;
      continue;
    }
    if (n >= 2 && p[1] == '\\') {
      if (pending != 0) unistr_invalid_surrogate_pair();
      sink.bytes(p, 1);
      p += 2;
      n -= 2;
      continue;
    }
    long c = -1;
    std::size_t used = 0;
    if (n >= 5 && (c = hex_value(p + 1, 4)) >= 0) {
      used = 5;
    } else if (n >= 6 && p[1] == 'u' && (c = hex_value(p + 2, 4)) >= 0) {
      used = 6;
    } else if (n >= 8 && p[1] == '+' && (c = hex_value(p + 2, 6)) >= 0) {
      used = 8;
    } else if (n >= 10 && p[1] == 'U' && (c = hex_value(p + 2, 8)) >= 0) {
      used = 10;
    } else {
      unistr_invalid_escape();
    }
    p += used;
    n -= used;
    if (c < 1 || c > 0x10FFFF) unistr_invalid_value();
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (pending != 0) {
      if (!low) unistr_invalid_surrogate_pair();
      c = 0x10000 + ((static_cast<long>(pending) & 0x3FF) << 10) + (c & 0x3FF);
      pending = 0;
    } else if (low) {
      unistr_invalid_surrogate_pair();
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      pending = static_cast<char32_t>(c);
      continue;
    }
    sink.code_point(static_cast<char32_t>(c));
  }
  if (pending != 0) unistr_invalid_surrogate_pair();
}

}  // namespace zimpra::core
