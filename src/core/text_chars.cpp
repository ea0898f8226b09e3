#include "core/text_chars.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/error.h"

namespace zimpra::core {

namespace {

[[noreturn]] void invalid_parameter(const char* detail) {
  throw Error("22023", "invalid parameter", detail);
}

// First match at or after byte from, or null. from must not exceed s.size(), as the remaining
// length is an unsigned difference. An empty pattern matches right at from, even at the end.
const char* find_bytes(std::string_view s, std::size_t from, std::string_view pattern) {
  if (pattern.empty()) return s.data() + from;
  return static_cast<const char*>(
      memmem(s.data() + from, s.size() - from, pattern.data(), pattern.size()));
}

std::int64_t search_forward(const Charset& cs, std::string_view s, std::string_view p,
                            std::int64_t start, std::int64_t nth) {
  // Character index ci starts at byte b.
  std::size_t b = 0;
  std::int64_t ci = 0;
  if (cs.mode == CharMode::single_byte) {
    // start may lie one past the last character, where an empty pattern still matches: for "abc" a
    // start of 4 goes on and 5 returns 0.
    if (start - 1 > static_cast<std::int64_t>(s.size())) return 0;
    b = static_cast<std::size_t>(start - 1);
    ci = start - 1;
  } else {
    while (ci < start - 1 && b < s.size()) {
      b += cs.char_len(s, b);
      ++ci;
    }
    if (ci < start - 1) return 0;
  }

  std::int64_t found = 0;
  if (cs.mode == CharMode::other) {
    // A byte match may begin inside a character here: compare at character starts only.
    for (;;) {
      // The length test comes first and keeps memcmp inside s; found grows only on a real match.
      // At the end of s only an empty pattern can pass, so this runs before the end test below.
      if (s.size() - b >= p.size() && std::memcmp(s.data() + b, p.data(), p.size()) == 0 &&
          ++found == nth)
        return ci + 1;
      if (b >= s.size()) return 0;
      b += cs.char_len(s, b);
      ++ci;
    }
  }

  for (;;) {
    const char* q = find_bytes(s, b, p);
    if (q == nullptr) return 0;
    const auto qb = static_cast<std::size_t>(q - s.data());
    if (cs.mode == CharMode::single_byte) {
      ci += static_cast<std::int64_t>(qb - b);
      b = qb;
    } else {
      // The match is known as a byte offset, so walk up to it to learn its character index.
      while (b < qb) {
        b += cs.char_len(s, b);
        ++ci;
      }
      // Only in malformed data can a match begin inside a character; it is no candidate.
      if (b != qb) continue;
    }
    if (++found == nth) return ci + 1;
    if (b >= s.size()) return 0;
    // Moves on by one character, not by the pattern's length, so overlapping matches count: "aa"
    // is found in "aaa" at 1 and 2.
    b += cs.char_len(s, b);
    ++ci;
  }
}

bool matches_at(std::string_view s, std::size_t at, std::string_view p) {
  return s.size() - at >= p.size() && std::memcmp(s.data() + at, p.data(), p.size()) == 0;
}

// The number of characters, and whether every character is whole UTF-8 (a lead byte followed by
// exactly its continuation bytes): only then do the boundaries found backwards, by skipping
// continuation bytes, equal the ones char_len finds forwards.
std::pair<std::int64_t, bool> utf8_count(const Charset& cs, std::string_view s) {
  std::int64_t n = 0;
  bool whole = true;
  for (std::size_t b = 0; b < s.size(); ++n) {
    // Eight ASCII bytes at a time: the common case, at memory speed.
    while (s.size() - b >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + b, 8);
      if ((w & 0x8080808080808080ULL) != 0) break;
      b += 8;
      n += 8;
    }
    if (b >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[b]);
    if (c < 0x80) {
      ++b;
      continue;
    }
    const std::size_t len = cs.char_len(s, b);
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[b + k]) & 0xC0) != 0x80) whole = false;
    if ((c & 0xE0) == 0xC0 ? len != 2 : (c & 0xF0) == 0xE0 ? len != 3 : len != 4) whole = false;
    b += len;
  }
  return {n, whole};
}

// Backwards from candidate `first` (a character index) down to 0; the nth match's position.
// Where characters can be found backwards (single bytes, whole UTF-8) the scan starts at the
// end and stops at the match; elsewhere two forward passes count the matches up to `first` and
// then walk to the one that is nth from the top. Either way, memory does not grow with s.
std::int64_t search_backward(const Charset& cs, std::string_view s, std::string_view p,
                             std::int64_t start, std::int64_t nth) {
  if (cs.mode == CharMode::single_byte) {
    const auto n = static_cast<std::int64_t>(s.size());
    const std::int64_t first = std::min(n + start, n - static_cast<std::int64_t>(p.size()));
    if (first < 0) return 0;
    std::int64_t found = 0;
    for (std::int64_t i = first; i >= 0; --i)
      if (std::memcmp(s.data() + i, p.data(), p.size()) == 0 && ++found == nth) return i + 1;
    return 0;
  }
  const auto m = static_cast<std::int64_t>(char_count(cs, p));
  std::int64_t n;
  bool backwards = false;
  if (cs.mode == CharMode::utf8) {
    const auto counted = utf8_count(cs, s);
    n = counted.first;
    backwards = counted.second;
  } else {
    n = static_cast<std::int64_t>(char_count(cs, s));
  }
  const std::int64_t first = std::min(n + start, n - m);
  if (first < 0) return 0;
  std::int64_t found = 0;
  if (backwards) {
    // Character i starts at b; candidate n (an empty pattern at the end) starts at the end.
    std::size_t b = s.size();
    std::int64_t i = n;
    for (;;) {
      if (i <= first && matches_at(s, b, p) && ++found == nth) return i + 1;
      if (i == 0) return 0;
      do --b;
      while ((static_cast<unsigned char>(s[b]) & 0xC0) == 0x80);
      --i;
    }
  }
  std::int64_t total = 0;
  for (std::size_t b = 0, i = 0; static_cast<std::int64_t>(i) <= first; ++i) {
    if (matches_at(s, b, p)) ++total;
    if (b < s.size()) b += cs.char_len(s, b);
  }
  if (total < nth) return 0;
  const std::int64_t want = total - nth + 1;  // the same match, counted from the start
  std::int64_t seen = 0;
  for (std::size_t b = 0, i = 0;; ++i) {
    if (matches_at(s, b, p) && ++seen == want) return static_cast<std::int64_t>(i) + 1;
    if (b < s.size()) b += cs.char_len(s, b);
  }
}

}  // namespace

Charset single_byte_charset() { return Charset{}; }

Charset utf8_charset() {
  Charset cs;
  cs.mode = CharMode::utf8;
  return cs;
}

Span byte_substr_span(std::size_t size, std::int64_t start, std::int64_t length) {
  if (start == 0) start = 1;
  if (start < 0) {
    // Turns a distance from the end into a position from 1: with size 5, -1 becomes 5 and -5
    // becomes 1, while -6 becomes 0 and yields an empty span.
    start += static_cast<std::int64_t>(size) + 1;
    if (start <= 0) return {};
  }
  const auto off = static_cast<std::uint64_t>(start - 1);
  if (off >= size) return {size, 0};
  const std::size_t left = size - static_cast<std::size_t>(off);
  // Compares length with what is left instead of adding it to off, so a huge length cannot
  // overflow.
  if (length < 0 || static_cast<std::uint64_t>(length) >= left)
    return {static_cast<std::size_t>(off), left};
  return {static_cast<std::size_t>(off), static_cast<std::size_t>(length)};
}

std::int64_t instr(const Charset& cs, std::string_view s, std::string_view pattern,
                   std::int64_t start, std::int64_t nth) {
  if (nth < 1) invalid_parameter("Four parameter isn't positive.");
  if (start > 0) return search_forward(cs, s, pattern, start, nth);
  if (start < 0) return search_backward(cs, s, pattern, start, nth);
  return 0;
}

std::size_t normalize(const Charset& cs, std::string_view s, char* out) {
  bool written = false;
  bool pending = false;
  std::size_t o = 0;
  for (std::size_t b = 0; b < s.size();) {
    const std::size_t len = cs.char_len(s, b);
    if (len == 1) {
      // Unsigned: in single-byte encodings bytes 128 to 255 are letters, not control bytes.
      const auto c = static_cast<unsigned char>(s[b]);
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
        // A blank is only remembered, and only after visible output. It is written before the next
        // visible character, so leading and trailing blanks vanish: "  a \t b " becomes "a b".
        pending = written;
        ++b;
        continue;
      }
      // The remaining control bytes leave pending alone, so they neither add nor cancel a space.
      if (c <= 32) {
        ++b;
        continue;
      }
    }
    if (pending) {
      out[o++] = ' ';
      pending = false;
    }
    std::memcpy(out + o, s.data() + b, len);
    o += len;
    b += len;
    written = true;
  }
  return o;
}

std::string_view lstrip(std::string_view s, std::string_view prefix, std::int64_t count) {
  if (prefix.empty()) return s;
  for (std::int64_t i = 0; i < count && s.starts_with(prefix); ++i) s.remove_prefix(prefix.size());
  return s;
}

std::string_view rstrip(const Charset& cs, std::string_view s, std::string_view suffix,
                        std::int64_t count) {
  if (suffix.empty()) return s;
  for (std::int64_t i = 0; i < count && s.ends_with(suffix); ++i) {
    const std::size_t cut = s.size() - suffix.size();
    if (cs.mode == CharMode::other) {
      // Character starts can only be found from the front: walk until cut is reached or passed.
      // Passing it means the suffix begins inside a character.
      std::size_t b = 0;
      while (b < cut) b += cs.char_len(s, b);
      if (b != cut) break;
    }
    s.remove_suffix(suffix.size());
  }
  return s;
}

std::size_t strip_chars(const Charset& cs, std::string_view s, std::string_view set, char* out) {
  std::size_t o = 0;
  for (std::size_t b = 0; b < s.size();) {
    const std::size_t len = cs.char_len(s, b);
    const std::string_view c = s.substr(b, len);
    bool listed = false;
    // Compares whole characters, so a byte shared by two different multibyte characters does not
    // count as a match.
    for (std::size_t k = 0; k < set.size() && !listed;) {
      const std::size_t klen = cs.char_len(set, k);
      listed = set.substr(k, klen) == c;
      k += klen;
    }
    if (!listed) {
      std::memcpy(out + o, c.data(), len);
      o += len;
    }
    b += len;
  }
  return o;
}

bool is_prefix_int(std::int64_t number, std::int64_t prefix) {
  if (prefix == 0) return number == 0;
  // Drops last digits until the prefix appears: 1234, 123, 12 matches 12. Division rounds towards
  // zero and keeps the sign, so -123 has the prefix -12 but not 12.
  while (number != prefix) {
    number /= 10;
    if (number == 0) return false;
  }
  return true;
}

CharRange rvrs_range(std::int64_t n, std::optional<std::int64_t> start,
                     std::optional<std::int64_t> end) {
  const std::int64_t s = start.value_or(1);
  const std::int64_t e = end ? *end : (s < 0 ? -n : n);
  // Also throws for a start beyond the text when end is missing: with n = 5, a start of 7 meets
  // the default end 5.
  if ((s > 0 && s > e) || (s < 0 && s < e))
    invalid_parameter("Second parameter is bigger than third.");
  if (s >= 0) return {s == 0 ? 1 : s, std::min(e, n)};
  const std::int64_t from_end = n + s + 1;
  if (from_end < 1) return {};
  // Negative positions run backwards, so end gives the low bound: n = 5, start -2 and end -4 give
  // 2 to 4.
  return {std::max<std::int64_t>(n + e + 1, 1), std::min(from_end, n)};
}

std::optional<StartLength> betwn_positions(std::int64_t n, std::int64_t start, std::int64_t end,
                                           bool inclusive) {
  if ((start < 0 && end > 0) || (start > 0 && end < 0) || start > end)
    invalid_parameter("Wrong positions.");
  const bool from_end = start < 0;
  if (from_end) {
    start += n + 1;
    end += n + 1;
  }
  // Leaves out both end positions: 2 and 5 become 3 and 4, length 2. Neighbours such as 2 and 3
  // cross over and give nullopt below.
  if (!inclusive) {
    ++start;
    --end;
  }
  // Counted from the end, only the positions inside the text are taken: a start before the
  // first character must not reach the substring rule, which would count it from the end again.
  if (from_end && start < 1) start = 1;
  if (start > end) return std::nullopt;
  return StartLength{start, end - start + 1};
}

bool is_kind(unsigned char c, std::int64_t kind) {
  switch (kind) {
    case 1:
      return c == ' ';
    case 2:
      return c >= '0' && c <= '9';
    case 3:
      return c == '\'';
    case 4:
      // These ranges include the space and the quote, so such a byte belongs to kind 4 as well as
      // to kind 1 or 3.
      return (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
             (c >= 123 && c <= 126);
    case 5:
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    default:
      invalid_parameter("Second parametr isn't in enum {1,2,3,4,5}");
  }
}

const char* control_char_name(unsigned char c) {
  static const char* const names[] = {
      "NULL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "NL",
      "VT",   "NP",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
      "SYN",  "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP"};
  // The table has 33 entries indexed by byte value; the test keeps larger bytes from reading past
  // it.
  return c <= 32 ? names[c] : nullptr;
}

}  // namespace zimpra::core
