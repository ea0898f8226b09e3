#include "core/sql_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using zimpra::core::is_qualified_sql_name;
using zimpra::core::is_simple_sql_name;
using zimpra::core::is_statement_qualified_name;
using zimpra::core::leading_unquoted_part;

namespace {

struct Case {
  std::string input;
  bool simple;
  bool qualified;
};

// What the server's lexer would read as one identifier, or as identifiers joined by dots.
TEST(SqlName, AcceptsNamesAndRejectsAnythingElse) {
  const Case cases[] = {
      {"abc", true, true},
      {"_x1", true, true},
      {"a$b", true, true},
      {"\xC3\xA9t\xC3\xA9", true, true},  // bytes 128-255 are name characters
      {"\"a b\"", true, true},
      {"\"a.b\"", true, true},
      {"\"a\"\"b\"", true, true},
      {"\";drop table t;--\"", true, true},
      {"a.b", false, true},
      {" a . b ", false, true},
      {"\"a b\".c.\"d\"\"e\"", false, true},
      {"\"\".a", false, true},
      {"  ", false, true},
      {"a\v.\fb\r", false, true},
      {"", false, false},
      {"1a", false, false},
      {"$a", false, false},
      {"a b", false, false},
      {"a.", false, false},
      {".a", false, false},
      {"a..b", false, false},
      {"a. ", false, false},
      {"\"\"", false, true},
      {"\"", false, false},
      {"\"a", false, false},
      {"a\"", false, false},
      {"\"a\"b\"", false, false},
      {"\"a\"\"", false, false},
      {"\"a\"\".b", false, false},
      {"a;b", false, false},
      {"a--b", false, false},
      {"a/*x*/", false, false},
      {"a'b", false, false},
      {"a)", false, false},
      {"a\nb", false, false},
      {std::string("a\0b", 3), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_simple_sql_name(c.input), c.simple) << c.input;
    EXPECT_EQ(is_qualified_sql_name(c.input), c.qualified) << c.input;
  }
}

// What object_name accepts before the catalogue is asked: the qualified names a statement can
// hold, so no blank text and no empty quoted part.
TEST(SqlName, StatementQualifiedName) {
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},         {" a . b ", true}, {"\"a b\".\"c\"\"d\"", true},
      {"a.b.c.d", true},     {"", false},       {"   ", false},
      {"\"\"", false},       {"\"\".a", false}, {"a.\"\"", false},
      {"a.", false},         {"a;b", false},    {"x/*", false},
      {"d\"q", false},       {"a-b", false},    {"pg_class;drop/**/table/**/v;--", false},
      {"\"a\"\"\".b", true},
  };
  for (const auto& [input, ok] : cases) EXPECT_EQ(is_statement_qualified_name(input), ok) << input;
}

// The scan stops at the end of the view, never at a terminator after it.
TEST(SqlName, ReadsOnlyItsBytes) {
  const std::string s = "\"ab\"x";
  EXPECT_FALSE(is_simple_sql_name(std::string_view(s).substr(0, 3)));  // "ab without its quote
  EXPECT_FALSE(is_qualified_sql_name(std::string_view(s).substr(0, 3)));
  EXPECT_TRUE(is_simple_sql_name(std::string_view(s).substr(0, 4)));
}

// The word looked up among the keywords: the first part only, and only when it is unquoted.
TEST(SqlName, LeadingUnquotedPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"current_user", "current_user"},
      {" \tTrue . x", "True"},
      {"a$1.b", "a$1"},
      {"\"null\"", ""},
      {"\"a\".null", ""},
      {"", ""},
      {"   ", ""},
      {"1a", ""},
      {"a b", "a"},
  };
  for (const auto& [input, part] : cases) EXPECT_EQ(leading_unquoted_part(input), part) << input;
}

}  // namespace
