/*
 * Pins down the character-level text functions with fixed answers for single-byte, UTF-8 and
 * made-up two-byte text, and checks the backward search against a slow reference as well. The
 * helpers for substrings, reversal and normalizing copy their input into a heap buffer of its own
 * size, run the function on that copy and return an owned string to compare. Error cases go
 * through one helper that also checks the SQLSTATE and the message. The tests share no mutable
 * state, so they can run in any order.
 */
#include "core/text_chars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

using namespace zimpra::core;

namespace {

// A two-byte encoding whose trailing bytes may look like ASCII (as in the Shift-JIS family):
// a byte match may start in the middle of a character.
int two_byte_length(int, const char* s, std::size_t) {
  // Only the lead byte is looked at, so the answer is 2 even when that byte is the last one. The
  // functions under test have to cut such a character at the end of the value themselves.
  return (static_cast<unsigned char>(*s) & 0x80) ? 2 : 1;
}

Charset two_byte_charset() {
  Charset cs;
  cs.mode = CharMode::other;
  cs.length_of = two_byte_length;
  return cs;
}

// A copy in a buffer of exactly its size, so a sanitizer sees any read past the end.
struct Exact {
  // data is declared before size and so is initialised first. Its length must come from s.size(),
  // because size is not set yet at that point.
  explicit Exact(std::string_view s) : data(new char[s.size() ? s.size() : 1]), size(s.size()) {
    std::copy(s.begin(), s.end(), data.get());
  }
  // The view borrows the buffer, so the Exact object has to outlive it.
  std::string_view view() const { return {data.get(), size}; }
  std::unique_ptr<char[]> data;
  std::size_t size;
};

// The span is computed on the copy but applied to s. Both hold the same bytes, so the offsets fit
// either one.
std::string substr(const Charset& cs, std::string_view s, std::int64_t start, std::int64_t len) {
  Exact e(s);
  Span sp = substr_span(cs, e.view(), start, len);
  // Checked before the cut, because std::string_view::substr silently shortens a size that runs
  // too far and would hide a bad span.
  EXPECT_LE(sp.offset + sp.size, s.size());
  return std::string(s.substr(sp.offset, sp.size));
}

std::string reversed(const Charset& cs, std::string_view s) {
  Exact e(s);
  // Reversing moves bytes without adding or dropping any, so the output has the input's size. A
  // byte left unwritten would show up as '?'.
  std::string out(s.size(), '?');
  reverse_chars(cs, e.view(), out.data());
  return out;
}

std::string normalized(const Charset& cs, std::string_view s) {
  Exact e(s);
  std::string out(s.size(), '?');
  // normalize returns the number of bytes it wrote, and the buffer is cut down to that. The
  // input's size is room enough, since the result can only shrink.
  out.resize(normalize(cs, e.view(), out.data()));
  return out;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. A call that
// throws nothing yields "no error", which then fails the caller's comparison.
std::string detail_of(void (*f)()) {
  try {
    f();
  } catch (const Error& e) {
    EXPECT_STREQ(e.sqlstate(), "22023");
    EXPECT_EQ(e.message(), "invalid parameter");
    return e.detail();
  }
  return "no error";
}

// The 32-bit limits are held in 64 bits, so a test can pass both as start and length while their
// sum still fits the type.
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

}  // namespace

TEST(TextChars, MatchesInsideACharacterAreNoOccurrence) {
  const Charset cs = two_byte_charset();
  // "\x83\\" is one character whose second byte is a backslash.
  const std::string s = "\x83\\a\\";
  // The characters are \x83\\, a and \\, so the only real backslash is character 3. The byte match
  // at offset 1 is the second half of character 1 and must not count.
  EXPECT_EQ(instr(cs, s, "\\", 1, 1), 3);
  EXPECT_EQ(instr(cs, s, "\\", 1, 2), 0);
  EXPECT_EQ(instr(cs, s, "\\", -1, 1), 3);
  EXPECT_EQ(instr(cs, s, "\\", -1, 2), 0);
  EXPECT_EQ(instr(cs, s, "a", 1, 1), 2);
  EXPECT_EQ(char_count(cs, s), 3u);
}

TEST(TextChars, StripNeverCutsACharacter) {
  const Charset two = two_byte_charset();
  // The last character is the pair \x83\\, not a backslash, so stripping stops at once and the
  // real backslash before it stays too.
  EXPECT_EQ(rstrip(two, "a\\\x83\\", "\\", 5), "a\\\x83\\");
  EXPECT_EQ(rstrip(two, "a\\\\", "\\", 5), "a");
  EXPECT_EQ(rstrip(utf8_charset(), "abyy", "y", 1), "aby");
  EXPECT_EQ(rstrip(single_byte_charset(), "ab", "", 3), "ab");
  EXPECT_EQ(lstrip("xxxabc", "x", 2), "xabc");
  EXPECT_EQ(lstrip("xxxabc", "x", -1), "xxxabc");
  EXPECT_EQ(lstrip("abc", "", 3), "abc");
}

TEST(TextChars, EmptyPatternMatchesAtTheEndInEveryMode) {
  for (const Charset& cs : {single_byte_charset(), utf8_charset(), two_byte_charset()}) {
    // "ab" has two characters, and an empty pattern also matches at position 3, just past them.
    // Searching forward from 1 thus gives matches 1, 2 and 3, and a fourth gives 0.
    EXPECT_EQ(instr(cs, "ab", "", 3, 1), 3);
    EXPECT_EQ(instr(cs, "ab", "", 1, 3), 3);
    EXPECT_EQ(instr(cs, "ab", "", 1, 4), 0);
    EXPECT_EQ(instr(cs, "ab", "", -1, 1), 2);
    EXPECT_EQ(instr(cs, "ab", "", -1, 2), 1);
    EXPECT_EQ(instr(cs, "", "", 1, 1), 1);
    // Searching backward in an empty text starts at 0 - 1 = -1, before the first candidate, so
    // nothing is found although the forward search finds position 1.
    EXPECT_EQ(instr(cs, "", "", -1, 1), 0);
  }
  // In multibyte mode the backward search starts at the end itself.
  EXPECT_EQ(instr(utf8_charset(), "\xC3\xA9\xC3\xA9", "", -1, 1), 2);
}

TEST(TextChars, ExtremePositionsAndCounts) {
  for (const Charset& cs : {single_byte_charset(), utf8_charset()}) {
    EXPECT_EQ(instr(cs, "abc", "c", kMax, 1), 0);
    EXPECT_EQ(instr(cs, "abc", "a", kMin, 1), 0);
    EXPECT_EQ(instr(cs, "abc", "a", 1, kMax), 0);
    EXPECT_EQ(substr(cs, "abc", kMax, kMax), "");
    EXPECT_EQ(substr(cs, "abc", kMin, kMax), "");
    EXPECT_EQ(substr(cs, "abc", 2, kMax), "bc");
    EXPECT_EQ(substr(cs, "abc", -1, kMax), "c");
  }
  EXPECT_EQ(detail_of([] { instr(utf8_charset(), "a", "a", 1, 0); }),
            "Four parameter isn't positive.");
  // The start is 0 here as well, yet the error about the count must still be raised.
  EXPECT_EQ(detail_of([] { instr(single_byte_charset(), "a", "a", 0, kMin); }),
            "Four parameter isn't positive.");
}

TEST(TextChars, TruncatedCharactersStayInsideTheValue) {
  // A lead byte promising more bytes than are left: cut at the end, never read past it.
  const std::string cut = std::string("a\xE3\x81");
  const Charset u = utf8_charset();
  // \xE3 announces three bytes but only two are left. Those two count as one character, which the
  // substring and reversal below keep together.
  EXPECT_EQ(char_count(u, cut), 2u);
  EXPECT_EQ(substr(u, cut, 2, 5), "\xE3\x81");
  EXPECT_EQ(substr(u, cut, -1, 1), "\xE3\x81");
  EXPECT_EQ(reversed(u, cut),
            "\xE3\x81"
            "a");
  EXPECT_EQ(instr(u, cut, "a", -1, 1), 1);
  EXPECT_EQ(normalized(u, cut), cut);
  const Charset two = two_byte_charset();
  EXPECT_EQ(char_count(two, "a\x83"), 2u);
  EXPECT_EQ(reversed(two, "a\x83"),
            "\x83"
            "a");
}

TEST(TextChars, SubstringRule) {
  const Charset u = utf8_charset();
  const std::string s =
      "\xC3\xA4"
      "b\xE2\x82\xAC"
      "d";  // äb€d
  struct Case {
    std::int64_t start, len;
    const char* expected;
  };
  // The text has four characters. Start 0 acts like 1, -2 counts from the end to character 3, and
  // a negative length runs to the end. A start of -5 lies before the text and gives nothing; it is
  // not moved up to character 1.
  const Case cases[] = {{1, 2,
                         "\xC3\xA4"
                         "b"},
                        {0, 1, "\xC3\xA4"},
                        {-2, 1, "\xE2\x82\xAC"},
                        {-4, -1, s.c_str()},
                        {-5, 1, ""},
                        {3, 0, ""},
                        {5, 1, ""},
                        {3, -1,
                         "\xE2\x82\xAC"
                         "d"}};
  for (const Case& c : cases) EXPECT_EQ(substr(u, s, c.start, c.len), c.expected) << c.start;

  auto bytes = [](std::int64_t start, std::int64_t len) {
    Span sp = byte_substr_span(3, start, len);
    return std::to_string(sp.offset) + "+" + std::to_string(sp.size);
  };
  // Written as offset+size for a value of 3 bytes. An empty result keeps its offset within the
  // value: 0 when the start lies before it, 3 when it lies past the end.
  EXPECT_EQ(bytes(2, 1), "1+1");
  EXPECT_EQ(bytes(0, -1), "0+3");
  EXPECT_EQ(bytes(-1, 5), "2+1");
  EXPECT_EQ(bytes(-4, 1), "0+0");
  EXPECT_EQ(bytes(4, 1), "3+0");
  EXPECT_EQ(bytes(kMax, kMax), "3+0");
  EXPECT_EQ(bytes(kMin, 1), "0+0");
}

TEST(TextChars, NormalizeKeepsHighBytesOfSingleByteEncodings) {
  const Charset sb = single_byte_charset();
  EXPECT_EQ(normalized(sb, "  caf\xE9 \t\n cr\xE8me  "), "caf\xE9 cr\xE8me");
  // The control bytes and the space between them form one run, which becomes a single space.
  EXPECT_EQ(normalized(sb,
                       "a\x01 \x02"
                       "b"),
            "a b");
  EXPECT_EQ(normalized(sb, " \t "), "");
  EXPECT_EQ(normalized(utf8_charset(), " \xC3\xA9  x "), "\xC3\xA9 x");
}

TEST(TextChars, ReverseKeepsCharactersWhole) {
  EXPECT_EQ(reversed(utf8_charset(), "a\xC3\xA9\xF0\x9D\x84\x9E"),
            "\xF0\x9D\x84\x9E\xC3\xA9"
            "a");
  EXPECT_EQ(reversed(single_byte_charset(), "ab\xE9"),
            "\xE9"
            "ba");
  EXPECT_EQ(reversed(two_byte_charset(), "\x83\\a"), "a\x83\\");
}

TEST(TextChars, PositionRules) {
  auto range = [](std::int64_t n, std::optional<std::int64_t> s, std::optional<std::int64_t> e) {
    CharRange r = rvrs_range(n, s, e);
    return std::to_string(r.low) + ".." + std::to_string(r.high);
  };
  EXPECT_EQ(range(6, std::nullopt, std::nullopt), "1..6");
  EXPECT_EQ(range(6, -1, std::nullopt), "1..6");
  // Negative positions count from the end, so with 6 characters -1 is 6 and -3 is 4, giving 4..6.
  // A start behind the end is accepted here, while the positive pair 4, 2 below is an error.
  EXPECT_EQ(range(6, -1, -3), "4..6");
  EXPECT_EQ(range(6, 0, 3), "1..3");
  // An empty range is expressed as a high end below the low end.
  EXPECT_EQ(range(6, kMin, kMin), "1..0");
  EXPECT_EQ(detail_of([] { rvrs_range(6, 4, 2); }), "Second parameter is bigger than third.");

  auto betwn = [](std::int64_t s, std::int64_t e, bool inc) {
    auto r = betwn_positions(6, s, e, inc);
    return r ? std::to_string(r->start) + "+" + std::to_string(r->length) : std::string("empty");
  };
  EXPECT_EQ(betwn(2, 4, true), "2+3");
  EXPECT_EQ(betwn(2, 4, false), "3+1");
  EXPECT_EQ(betwn(2, 2, false), "empty");
  EXPECT_EQ(betwn(-3, -2, true), "4+2");
  // Position 0 is kept as it is, so 0 to 2 has length 3, unlike positions counted from the end,
  // which are cut at 1.
  EXPECT_EQ(betwn(0, 2, true), "0+3");
  EXPECT_EQ(betwn(kMin, kMin, true), "empty");
  // From the end, positions before the first character are not counted from the end again.
  EXPECT_EQ(betwn(-8, -5, true), "1+2");
  EXPECT_EQ(betwn(-7, -5, true), "1+2");
  EXPECT_EQ(betwn(-8, -7, true), "empty");
  // -7 and -5 stand for 0 and 2. The ends are excluded before the cut at 1, which leaves position
  // 1; cutting first would give 1 to 2 and nothing between them.
  EXPECT_EQ(betwn(-7, -5, false), "1+1");
  EXPECT_EQ(detail_of([] { betwn_positions(6, -1, 2, true); }), "Wrong positions.");
  EXPECT_EQ(detail_of([] { betwn_positions(6, 3, 2, true); }), "Wrong positions.");

  EXPECT_TRUE(is_prefix_int(0, 0));
  // Dropping digits from 10 passes through 1 and ends at 0, but 0 is a prefix of 0 alone.
  EXPECT_FALSE(is_prefix_int(10, 0));
  EXPECT_TRUE(is_prefix_int(-123, -1));
  EXPECT_FALSE(is_prefix_int(-123, 1));
  // The smallest 64-bit value has no positive counterpart, so its digits must be compared without
  // negating it.
  EXPECT_TRUE(is_prefix_int(std::numeric_limits<std::int64_t>::min(), -9));
}

TEST(TextChars, ClassesAndNames) {
  EXPECT_TRUE(is_kind(' ', 1));
  EXPECT_TRUE(is_kind(' ', 4));
  EXPECT_FALSE(is_kind(0xE9, 5));
  EXPECT_FALSE(is_kind(127, 4));
  EXPECT_EQ(detail_of([] { is_kind('a', 6); }), "Second parametr isn't in enum {1,2,3,4,5}");
  EXPECT_STREQ(control_char_name(0), "NULL");
  EXPECT_STREQ(control_char_name(9), "HT");
  EXPECT_STREQ(control_char_name(32), "SP");
  EXPECT_EQ(control_char_name(33), nullptr);
}

namespace {

// The backward search as the rule states it: the byte offset of every character, candidates
// from min(n + start, n - m) down to 0.
std::int64_t backward_by_offsets(const Charset& cs, std::string_view s, std::string_view p,
                                 std::int64_t start, std::int64_t nth) {
  std::vector<std::size_t> offset;
  for (std::size_t b = 0; b < s.size(); b += cs.char_len(s, b)) offset.push_back(b);
  // Taken before the end offset is appended, so n counts characters only.
  const auto n = static_cast<std::int64_t>(offset.size());
  offset.push_back(s.size());
  const auto m = static_cast<std::int64_t>(char_count(cs, p));
  std::int64_t found = 0;
  for (std::int64_t i = std::min(n + start, n - m); i >= 0; --i) {
    const std::size_t at = offset[static_cast<std::size_t>(i)];
    // The count rises only once the bytes match, because ++found comes last in the condition.
    // Overlapping matches count separately.
    if (s.size() - at >= p.size() && s.substr(at, p.size()) == p && ++found == nth) return i + 1;
  }
  return 0;
}

}  // namespace

// Whole UTF-8 is searched from the end; malformed UTF-8 (stray continuation bytes, leads cut
// short or followed by ASCII) and other encodings by two forward passes. All give the rule's
// answer, read within the value's bytes only.
TEST(TextChars, BackwardSearchAgreesWithTheRule) {
  // The order matters: the first six pieces are whole UTF-8, and well-formed rounds pick from
  // those alone.
  const std::string_view pieces[] = {
      "a", "b", "ab", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x83", "\xE2", "\xC3", "\\"};
  // In well-formed UTF-8 built from these pieces, \xA9 occurs only as the second byte of a
  // character, so it must not be found there.
  const std::string_view patterns[] = {"a",
                                       "ab",
                                       "\xC3\xA9",
                                       "\xA9",
                                       "\\",
                                       "",
                                       "b\xC3\xA9"
                                       "a"};
  // A fixed seed repeats the same texts on each run, so a reported round can be reproduced. The
  // unsigned product wraps by definition, and the upper bits are used because the low bits of such
  // a generator repeat quickly.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (const Charset& cs : {utf8_charset(), two_byte_charset()}) {
    for (int round = 0; round < 3000; ++round) {
      std::string s;
      const bool malformed = round % 3 == 0;
      // Zero to 19 pieces, so empty texts are tried too.
      for (int k = next() % 20; k > 0; --k) {
        std::size_t pick = next() % (malformed ? 10 : 6);
        s += pieces[pick];
      }
      const Exact e(s);
      for (std::string_view p : patterns) {
        // With -30, a text of fewer than 30 characters has no candidate and the answer is 0.
        for (std::int64_t start : {-1, -2, -5, -30}) {
          for (std::int64_t nth : {1, 2, 3}) {
            ASSERT_EQ(instr(cs, e.view(), p, start, nth), backward_by_offsets(cs, s, p, start, nth))
                << "round " << round << " start " << start << " nth " << nth;
          }
        }
      }
    }
  }
}
