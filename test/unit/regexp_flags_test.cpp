/*
 * Checks how a string of option letters becomes compile flags plus a separate global switch, with
 * npos returned on success and otherwise the index of the first letter refused.
 */
#include "core/regexp_flags.h"

#include <gtest/gtest.h>

using namespace zimpra::core;

TEST(RegexpFlags, AppliesLettersLeftToRight) {
  const struct {
    const char* opts;
    int cflags;
    bool global;
  } cases[] = {
      {"", kRegAdvanced, false},
      {"i", kRegAdvanced | kRegIcase, false},
      {"ic", kRegAdvanced, false},
      {"ci", kRegAdvanced | kRegIcase, false},
      {"g", kRegAdvanced, true},
      {"b", 0, false},
      {"e", 0, false},
      {"q", kRegQuote, false},
      {"qb", 0, false},
      {"m", kRegAdvanced | kRegNewline, false},
      {"n", kRegAdvanced | kRegNewline, false},
      {"ns", kRegAdvanced, false},
      {"p", kRegAdvanced | kRegNlstop, false},
      {"w", kRegAdvanced | kRegNlanch, false},
      {"mp", kRegAdvanced | kRegNlstop, false},
      {"x", kRegAdvanced | kRegExpanded, false},
      {"xt", kRegAdvanced, false},
      {"gix", kRegAdvanced | kRegIcase | kRegExpanded, true},
  };
  for (const auto& c : cases) {
    // Fresh flags for each case, so results count from the defaults: in "ns", n sets the newline
    // bit and s clears it, leaving kRegAdvanced.
    RegexFlags f;
    EXPECT_EQ(parse_re_flags(c.opts, f), std::string_view::npos) << c.opts;
    EXPECT_EQ(f.cflags, c.cflags) << c.opts;
    EXPECT_EQ(f.global, c.global) << c.opts;
  }
}

TEST(RegexpFlags, ReportsTheFirstUnknownLetter) {
  RegexFlags f;
  EXPECT_EQ(parse_re_flags("iz", f), 1u);
  EXPECT_EQ(parse_re_flags("I", f), 0u);
  // The explicit length keeps the NUL inside the view, where it is refused at index 1.
  EXPECT_EQ(parse_re_flags(std::string_view("i\0", 2), f), 1u);
  EXPECT_EQ(parse_re_flags("\xC3\xA9", f), 0u);
}
