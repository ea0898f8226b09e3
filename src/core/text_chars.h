// Character-position logic of the string toolkits, free of the server: how characters are
// delimited in a value's bytes, substrings by character and by byte, occurrence search,
// white-space normalisation, reversal and the position rules of the plvstr/plvchr functions.
//
// Every routine works on a std::string_view and never looks at a byte outside it: a character
// whose declared length runs past the end is cut at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

// How the database encoding delimits characters.
//   single_byte: every byte is a character (no decoding at all);
//   utf8:        decoded here, and self-synchronising, so a byte match of a whole pattern
//                always starts on a character boundary;
//   other:       any other multibyte encoding, decoded through `length_of`.
enum class CharMode { single_byte, utf8, other };

struct Charset {
  CharMode mode = CharMode::single_byte;
  // For CharMode::other: the length of the character that starts at s, given that `remaining`
  // bytes (at least 1) are left; may exceed `remaining` when the character is incomplete.
  int (*length_of)(int encoding, const char* s, std::size_t remaining) = nullptr;
  int encoding = 0;

  bool multibyte() const { return mode != CharMode::single_byte; }

  // Byte length of the character at s[pos]; pos < s.size(). Always 1 .. s.size() - pos.
  std::size_t char_len(std::string_view s, std::size_t pos) const {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (mode == CharMode::single_byte || b < 0x80) return 1;
    std::size_t len;
    if (mode == CharMode::utf8) {
      // Same lengths as the server gives; a stray byte counts as one character.
      len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    } else {
      int l = length_of(encoding, s.data() + pos, s.size() - pos);
      len = l < 1 ? 1 : static_cast<std::size_t>(l);
    }
    const std::size_t left = s.size() - pos;
    return len < left ? len : left;
  }
};

Charset single_byte_charset();
Charset utf8_charset();

// A stretch of a value's bytes.
struct Span {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Number of characters.
inline std::size_t char_count(const Charset& cs, std::string_view s) {
  if (cs.mode == CharMode::single_byte) return s.size();
  std::size_t n = 0;
  for (std::size_t b = 0; b < s.size(); b += cs.char_len(s, b)) ++n;
  return n;
}

// Byte offset reached after skipping up to k characters from byte offset `from`.
inline std::size_t skip_chars(const Charset& cs, std::string_view s, std::size_t from,
                              std::int64_t k) {
  if (k <= 0 || from >= s.size()) return std::min(from, s.size());
  if (cs.mode == CharMode::single_byte) {
    const std::size_t left = s.size() - from;
    return static_cast<std::uint64_t>(k) >= left ? s.size() : from + static_cast<std::size_t>(k);
  }
  std::size_t b = from;
  while (k > 0 && b < s.size()) {
    b += cs.char_len(s, b);
    --k;
  }
  return b;
}

// The substring rule shared by the toolkits: start 0 is 1, a negative start counts from the
// end (before the first character: empty), a negative length means up to the end.
inline Span substr_span(const Charset& cs, std::string_view s, std::int64_t start,
                        std::int64_t length) {
  if (start == 0) start = 1;
  if (start < 0) {
    start += static_cast<std::int64_t>(char_count(cs, s)) + 1;
    if (start <= 0) return {};
  }
  const std::size_t b0 = skip_chars(cs, s, 0, start - 1);
  if (length < 0) return {b0, s.size() - b0};
  return {b0, skip_chars(cs, s, b0, length) - b0};
}

// The same rule on bytes (substrb).
Span byte_substr_span(std::size_t size, std::int64_t start, std::int64_t length);

// 1-based character position of the nth occurrence of pattern, searching forwards from
// character `start` or, for a negative start, backwards from that many characters before the
// end; 0 when there is none. Occurrences may overlap. Throws for nth < 1.
std::int64_t instr(const Charset& cs, std::string_view s, std::string_view pattern,
                   std::int64_t start, std::int64_t nth);

// Collapses white space (TAB, LF, CR, space) to single spaces between visible characters and
// drops other control bytes. Writes at most s.size() bytes to out; returns the count.
std::size_t normalize(const Charset& cs, std::string_view s, char* out);

// Writes the characters of s (whole, so the result stays valid) in reverse order; out must
// hold s.size() bytes.
inline void reverse_chars(const Charset& cs, std::string_view s, char* out) {
  std::size_t k = s.size();
  if (cs.mode == CharMode::single_byte) {
    for (char c : s) out[--k] = c;
    return;
  }
  for (std::size_t b = 0; b < s.size();) {
    const auto c = static_cast<unsigned char>(s[b]);
    if (c < 0x80) {
      out[--k] = static_cast<char>(c);
      ++b;
      continue;
    }
    const std::size_t len = cs.char_len(s, b);
    k -= len;
    std::memcpy(out + k, s.data() + b, len);
    b += len;
  }
}

// s with up to count leading copies of prefix (trailing copies of suffix) removed. Where
// characters are not self-delimiting (CharMode::other) a suffix that matches only from the
// middle of a character is not removed, so the result stays valid in its encoding.
std::string_view lstrip(std::string_view s, std::string_view prefix, std::int64_t count);
std::string_view rstrip(const Charset& cs, std::string_view s, std::string_view suffix,
                        std::int64_t count);

// Copies s to out without the characters that occur in `set`; out must hold s.size() bytes.
// Returns the count of bytes written.
std::size_t strip_chars(const Charset& cs, std::string_view s, std::string_view set, char* out);

// True when prefix is a leading part of number's decimal digits (sign included).
bool is_prefix_int(std::int64_t number, std::int64_t prefix);

// Range of 1-based character positions [low, high] (empty when high < low).
struct CharRange {
  std::int64_t low = 1;
  std::int64_t high = 0;
};

// Positions that plvstr.rvrs reverses in a text of n characters; a missing start is 1, a
// missing end the character count (negated for a negative start). Throws on crossed positions.
CharRange rvrs_range(std::int64_t n, std::optional<std::int64_t> start,
                     std::optional<std::int64_t> end);

// Start and length that plvstr.betwn by positions hands to the substring rule; nullopt for an
// empty result. Negative positions count from the end, and of those only the ones inside the
// text are taken. Throws on positions of different signs or start after end.
struct StartLength {
  std::int64_t start = 1;
  std::int64_t length = 0;
};
std::optional<StartLength> betwn_positions(std::int64_t n, std::int64_t start, std::int64_t end,
                                           bool inclusive);

// Character classes of plvchr: 1 blank, 2 digit, 3 quote, 4 other (space and ASCII
// punctuation), 5 letter. Throws for any other kind.
bool is_kind(unsigned char c, std::int64_t kind);

// Name of a control character (bytes 0 to 32), else nullptr.
const char* control_char_name(unsigned char c);

}  // namespace zimpra::core
