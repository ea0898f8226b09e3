#include "core/template_subst.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

using namespace zimpra::core;

namespace {

using Values = std::vector<std::optional<std::string>>;

// A two-byte encoding whose trailing bytes may be any byte, so a keyword's bytes can stand
// across two characters.
int two_byte_length(int, const char* s, std::size_t) {
  return (static_cast<unsigned char>(*s) & 0x80) ? 2 : 1;
}

Charset two_byte_charset() {
  Charset cs;
  cs.mode = CharMode::other;
  cs.length_of = two_byte_length;
  return cs;
}

TEST(TemplateSubst, ReplacesEachKeywordByTheNextValue) {
  const Charset utf8 = utf8_charset();
  struct Case {
    const char* t;
    const char* k;
    Values v;
    const char* want;
  } cases[] = {
      {"Hello %s and %s!", "%s", {"a", "b"}, "Hello a and b!"},
      {"%s %s", "%s", {"1", std::nullopt}, "1 NULL"},
      {"none", "%s", {"a", "b"}, "none"},
      {"%s%s", "%s", {"%s", "x"}, "%sx"},  // values are never scanned again
      {"%%s", "%s", {"a"}, "%a"},
      {"a$$b$$", "$$", {"1", "2", "3"}, "a1b2"},
      {"aaa", "aa", {"X"}, "Xa"},
      {"\xC3\xA9%s\xE2\x82\xAC", "%s", {"\xE6\x97\xA5"}, "\xC3\xA9\xE6\x97\xA5\xE2\x82\xAC"},
      {"x\xE2\x82\xACy\xE2\x82\xAC", "\xE2\x82\xAC", {"1", "2"}, "x1y2"},
      {"", "", {}, ""},
      {"abc", "abcd", {}, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute(utf8, c.t, c.k, c.v), c.want) << c.t;
}

TEST(TemplateSubst, TooFewValues) {
  const Charset utf8 = utf8_charset();
  for (const auto& [t, k, n] :
       {std::tuple{"%s %s", "%s", 1}, std::tuple{"x %s", "%s", 0}, std::tuple{"ab", "", 2}}) {
    Values v(static_cast<std::size_t>(n), std::string("v"));
    try {
      substitute(utf8, t, k, v);
      ADD_FAILURE() << t;
    } catch (const Error& e) {
      EXPECT_STREQ(e.sqlstate(), "42601");
      EXPECT_EQ(e.message(), "too few parameters specified for template string");
    }
  }
}

// Where a character's second byte can be any byte, a keyword is looked for at character
// starts only.
TEST(TemplateSubst, MatchesAtCharacterStartsOnly) {
  const Charset cs = two_byte_charset();
  // Characters: "\x81%" "s" -- the "%s" stands across the first two characters.
  EXPECT_EQ(substitute(cs, "\x81%s", "%s", {}), "\x81%s");
  EXPECT_EQ(substitute(cs, "\x81%%s", "%s", {"X"}), "\x81%X");
  EXPECT_EQ(find_keyword(cs, "\x81%s", 0, "%s"), kNoKeyword);
  // A keyword whose last character is cut by the end of the template does not match.
  EXPECT_EQ(substitute(cs, "a\x81",
                       "\x81"
                       "b",
                       {}),
            "a\x81");
}

}  // namespace
