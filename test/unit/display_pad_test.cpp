#include "core/display_pad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using zimpra::core::Error;
using zimpra::core::PadPlan;
using zimpra::core::plan_pad;

namespace {

// A toy encoding: bytes from 0xC0 lead two-byte characters of width 2 (their second byte is
// anything); 'W' is one byte of width 2, '0' has width 0, '^' width -1, all else width 1.
struct TruncatedCharacter : std::runtime_error {
  std::size_t remaining;
  explicit TruncatedCharacter(std::size_t r) : std::runtime_error("truncated"), remaining(r) {}
};

struct ToyMeasure {
  int length(const unsigned char* p) const { return *p >= 0xC0 ? 2 : 1; }
  int width(const unsigned char* p) const {
    if (*p >= 0xC0) return 2;
    switch (*p) {
      case 'W':
        return 2;
      case '0':
        return 0;
      case '^':
        return -1;
      default:
        return 1;
    }
  }
  [[noreturn]] void truncated(const char*, std::size_t remaining) const {
    throw TruncatedCharacter(remaining);
  }
};

constexpr std::size_t kNoLimit = 1 << 30;

std::string assemble(const PadPlan& plan, const std::string& s, const std::string& f, bool left) {
  std::string fill;
  for (std::size_t i = 0; i < plan.passes; ++i) fill += f;
  fill += f.substr(0, plan.tail);
  std::string space = plan.space ? " " : "";
  std::string head = s.substr(0, plan.head);
  return left ? space + fill + head : head + fill + space;
}

std::string pad(const std::string& s, std::int64_t width, const std::string& f, bool left,
                std::size_t max_bytes = kNoLimit) {
  ToyMeasure m;
  PadPlan plan = plan_pad(s.data(), s.size(), width, f.data(), f.size(), 1, max_bytes, m);
  return assemble(plan, s, f, left);
}

// The rules applied one character at a time, with the filling stopped after a whole pass over
// the fill that adds no width.
std::string reference_rpad(const std::string& s, std::int64_t width, const std::string& f) {
  ToyMeasure m;
  auto u = [](const std::string& t, std::size_t i) {
    return reinterpret_cast<const unsigned char*>(t.data()) + i;
  };
  std::int64_t target = std::clamp<std::int64_t>(width, 0, 4000);
  if (f.empty()) target = 0;
  std::int64_t total = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    int len = m.length(u(s, i));
    total += m.width(u(s, i));
    if (total == target) return s.substr(0, i + len);
    if (total > target) return s.substr(0, i) + (target > 0 ? " " : "");
    i += len;
  }
  std::string out = s;
  std::int64_t remaining = target - total;
  while (remaining > 0) {
    std::int64_t before = remaining;
    for (std::size_t j = 0; j < f.size() && remaining > 0;) {
      int len = m.length(u(f, j));
      int w = m.width(u(f, j));
      if (w > remaining) return out + " ";
      out += f.substr(j, len);
      remaining -= w;
      j += len;
    }
    if (remaining >= before) break;
  }
  return out;
}

}  // namespace

TEST(DisplayPad, PadsCutsAndReplacesWideCharacters) {
  struct Case {
    std::string s;
    std::int64_t width;
    std::string fill, lpad, rpad;
  };
  const std::vector<Case> cases = {
      {"abc", 5, "xy", "xyabc", "abcxy"},
      {"abc", 6, "xy", "xyxabc", "abcxyx"},
      {"abcdef", 3, "x", "abc", "abc"},  // cut to the leading part on both sides
      {"a", 4, "W", " Wa", "aW "},       // the filler space at the outer edge
      {"abW", 3, " ", " ab", "ab "},     // a wide character overrunning the target
      {"abW", 4, " ", "abW", "abW"},
      {"abc", 0, "x", "", ""},
      {"abc", -5, "x", "", ""},
      {"abc", 5, "", "", ""},  // an empty fill means width 0
      {"", 3, "x", "xxx", "xxx"},
      {"", 0, "x", "", ""},
      {"a", 2, "\xC0\x01", " a", "a "},  // a two-byte wide fill that does not fit
      {"a", 3, "\xC0\x01",
       "\xC0\x01"
       "a",
       "a\xC0\x01"},
      {"^a", 2, "x", "xx^a", "^axx"},  // control characters count -1
      {"0abc", 0, "x", "0", "0"},      // a zero-width start stays at width 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pad(c.s, c.width, c.fill, true), c.lpad) << c.s << " " << c.width << " " << c.fill;
    EXPECT_EQ(pad(c.s, c.width, c.fill, false), c.rpad) << c.s << " " << c.width << " " << c.fill;
  }
}

TEST(DisplayPad, CapsTheWidthAt4000) {
  EXPECT_EQ(pad("a", 10000, "x", false).size(), 4000u);
  EXPECT_EQ(pad("a", INT32_MAX, "xyz", true).size(), 4000u);
  EXPECT_EQ(pad("a", 10000, "W", false), "a" + std::string(1999, 'W') + " ");
}

TEST(DisplayPad, FillsThatAddNoWidthEndAfterOnePass) {
  EXPECT_EQ(pad("ab", 10, "0", false), "ab0");
  EXPECT_EQ(pad("ab", 10, "00", true), "00ab");
  EXPECT_EQ(pad("ab", 10, "x^", false), "abx^");  // widths that cancel
  EXPECT_EQ(pad("ab", 10, "^", false), "ab^");
  EXPECT_EQ(pad("ab", 10, "^^x", false), "ab^^x");  // a pass that loses width
  // A pass that gains width keeps going even when it dips on the way.
  EXPECT_EQ(pad("", 3, "^xx", false), "^xx^xx^xx");
}

TEST(DisplayPad, AgreesWithTheCharacterByCharacterRules) {
  const std::string alphabet[] = {"a", "b", "W", "0", "^", "\xC0\x01", "\xC1\x02"};
  std::mt19937 gen(20261222);
  auto random_text = [&](std::size_t max_chars) {
    std::string t;
    std::size_t n = gen() % (max_chars + 1);
    for (std::size_t i = 0; i < n; ++i) t += alphabet[gen() % std::size(alphabet)];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string s = random_text(8), f = random_text(5);
    std::int64_t width = static_cast<std::int64_t>(gen() % 40) - 5;
    if (i % 50 == 0) width = 3990 + gen() % 20;
    ASSERT_EQ(pad(s, width, f, false), reference_rpad(s, width, f))
        << "s=" << s << " width=" << width << " fill=" << f;
  }
}

TEST(DisplayPad, NeverReadsPastTheEnd) {
  // A lead byte at the end of the string or of the fill.
  const std::string s = "ab\xC0";
  EXPECT_THROW(pad(s, 10, "x", false), TruncatedCharacter);
  EXPECT_EQ(pad(s, 2, "x", false), "ab");  // the walk stops before reaching it
  EXPECT_THROW(pad("a", 10, "x\xC0", true), TruncatedCharacter);
  try {
    pad(s, 10, "x", true);
    FAIL() << "no error for a lead byte at the end";
  } catch (const TruncatedCharacter& e) {
    EXPECT_EQ(e.remaining, 1u);
  }
}

TEST(DisplayPad, RefusesResultsAboveTheLimit) {
  try {
    pad("a", 100, "x", false, 50);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.sqlstate(), "54000");
    EXPECT_EQ(e.message(), "requested length too large");
  }
  EXPECT_EQ(pad("a", 50, "x", false, 50).size(), 50u);
  // Many control characters leave room for many fill characters.
  EXPECT_THROW(pad(std::string(100, '^'), 10, "xy", true, 150), Error);
}
