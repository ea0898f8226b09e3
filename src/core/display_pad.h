// Padding to a display width: which bytes of the string and of the fill make up the result.
// Server-free; the encoding comes in as a measure with two operations on a character's first
// byte, `length(p)` (its byte length, at least 1) and `width(p)` (its display columns, which may
// be 0 or negative), so the caller decides what the server's encoding rules are. A character
// whose length runs past the end of its value is handed to `truncated(p, remaining)`, which must
// not return: no byte after a value's end is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

// The widest result padding produces, in display columns.
inline constexpr std::int32_t kMaxPadWidth = 4000;

struct PadPlan {
  std::size_t head = 0;    // leading bytes of the string
  std::size_t passes = 0;  // whole copies of the fill
  std::size_t tail = 0;    // leading bytes of the fill after the whole copies
  bool space = false;      // one filler space at the outer edge
};

// "requested length too large" (54000), as the server's own padding reports it.
[[noreturn]] void throw_pad_too_long();

namespace detail {

template <typename Measure>
inline int checked_length(Measure& m, const unsigned char* p, std::size_t remaining) {
  int len = m.length(p);
  if (len < 1 || static_cast<std::size_t>(len) > remaining)
    m.truncated(reinterpret_cast<const char*>(p), remaining);
  return len;
}

}  // namespace detail

// Chooses the result of padding `s` to `width` columns with `fill` (see docs/padding.md):
// a string at least as wide as the target is cut to its leading part, a character that would
// overrun the target gives way to one space, and the fill repeats until the width is reached.
// A whole pass over the fill that adds no width ends the filling, so fills of zero-width or
// control characters cannot loop. `max_bytes` bounds the result (space included).
template <typename Measure>
PadPlan plan_pad(const char* s_data, std::size_t s_len, std::int64_t width, const char* f_data,
                 std::size_t f_len, std::size_t space_len, std::size_t max_bytes, Measure& m) {
  const auto* s = reinterpret_cast<const unsigned char*>(s_data);
  const auto* f = reinterpret_cast<const unsigned char*>(f_data);
  PadPlan plan;

  std::int64_t target = width < 0 ? 0 : (width > kMaxPadWidth ? kMaxPadWidth : width);
  if (f_len == 0) target = 0;

  // Walk the string until the running width reaches the target.
  std::int64_t total = 0;
  std::size_t pos = 0;
  while (pos < s_len) {
    int len = detail::checked_length(m, s + pos, s_len - pos);
    total += m.width(s + pos);
    if (total >= target) {
      if (total == target) {
        pos += static_cast<std::size_t>(len);
      } else {
        plan.space = target > 0;
      }
      plan.head = pos;
      if (plan.head + (plan.space ? space_len : 0) > max_bytes) throw_pad_too_long();
      return plan;
    }
    pos += static_cast<std::size_t>(len);
  }
  plan.head = s_len;

  std::int64_t remaining = target - total;
  if (remaining <= 0) {
    if (plan.head > max_bytes) throw_pad_too_long();
    return plan;
  }

  // First pass over the fill, char by char; it also learns what one whole pass needs:
  // a whole pass succeeds from `r` columns iff r >= need, and then leaves r - gain.
  std::int64_t gain = 0;  // width added by a whole pass
  std::int64_t need = 1;
  pos = 0;
  while (pos < f_len) {
    if (remaining - gain <= 0) break;
    int len = detail::checked_length(m, f + pos, f_len - pos);
    int w = m.width(f + pos);
    if (w > remaining - gain) {
      plan.space = true;
      break;
    }
    if (gain + 1 > need) need = gain + 1;
    gain += w;
    if (gain > need) need = gain;
    pos += static_cast<std::size_t>(len);
  }
  if (pos < f_len) {
    plan.tail = pos;
  } else {
    plan.passes = 1;
    remaining -= gain;
  }
  if (plan.passes == 1 && gain > 0 && remaining > 0) {
    // Further whole passes in one step, then the last, partial one char by char.
    if (remaining >= need) {
      std::int64_t more = (remaining - need) / gain + 1;
      plan.passes += static_cast<std::size_t>(more);
      remaining -= more * gain;
    }
    pos = 0;
    while (pos < f_len && remaining > 0) {
      int len = m.length(f + pos);  // checked by the first pass
      int w = m.width(f + pos);
      if (w > remaining) {
        plan.space = true;
        break;
      }
      remaining -= w;
      pos += static_cast<std::size_t>(len);
    }
    plan.tail = pos;
  }
  // passes stays below 2^31 (remaining is at most the target plus the string's byte count), so
  // the product cannot wrap.
  if (plan.head + plan.passes * f_len + plan.tail + (plan.space ? space_len : 0) > max_bytes)
    throw_pad_too_long();
  return plan;
}

// Byte length of the padded result.
inline std::size_t pad_result_size(const PadPlan& plan, std::size_t f_len, std::size_t space_len) {
  return plan.head + plan.passes * f_len + plan.tail + (plan.space ? space_len : 0);
}

}  // namespace zimpra::core
