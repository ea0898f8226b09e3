/*
 * Feeds literal context lines to the parser and checks the name, line number and flags it returns,
 * then checks how an option string selects a call stack mode and which header that mode gets.
 * Parsing reports no failure: a line that names no usable function comes back as "anonymous
 * object".
 */
#include "core/call_stack.h"

#include <gtest/gtest.h>

#include <string>

using namespace zimpra::core;

TEST(CallFrame, ReadsTheContextLinesOfTheServer) {
  struct Case {
    const char* line;
    const char* name;
    // True in the rows whose name ends in an argument list; a bare quoted name and "anonymous
    // object" expect false.
    bool resolve;
    const char* number;
    bool quoted = false;
  } cases[] = {
      {"PL/pgSQL function f(integer) line 5 at RETURN", "f(integer)", true, "5"},
      {"PL/pgSQL function s.g(text,integer) line 12 at assignment", "s.g(text,integer)", true,
       "12"},
      {"PL/pgSQL function h() line 3 at SQL statement", "h()", true, "3"},
      // the line number is searched after the signature only
      {"PL/pgSQL function line_5() at RETURN", "line_5()", true, ""},
      {"PL/pgSQL function inline_code_block line 8 at RAISE", "anonymous object", false, "8"},
      {"PL/pgSQL function \"Quoted Name\"(text) line 4 at RETURN", "Quoted Name", false, "4", true},
      // a doubled quote stays inside the name; a quoted schema is followed by the signature
      {"PL/pgSQL function \"a\"\"b\"() line 2 at RETURN", "a\"\"b", false, "2", true},
      {"PL/pgSQL function \"My Schema\".g(integer) line 3 at RETURN", "\"My Schema\".g(integer)",
       true, "3"},
      // a ")" inside a quoted type name does not end the signature
      {"PL/pgSQL function f(\"a)b\",text) line 7 at PERFORM", "f(\"a)b\",text)", true, "7"},
      {"PL/pgSQL function \"unterminated line 9", "anonymous object", false, "9"},
      {"PL/pgSQL function f(integer) while casting return value", "f(integer)", true, ""},
      {"PL/pgSQL function f(integer) line x", "f(integer)", true, ""},
      {"SQL function \"f\" statement 1", "anonymous object", false, ""},
      {"SQL statement \"SELECT f(1)\" line 5", "anonymous object", false, ""},
      {"", "anonymous object", false, ""},
  };
  for (const auto& c : cases) {
    const CallFrame f = parse_call_frame(c.line);
    EXPECT_EQ(f.name, c.name) << c.line;
    EXPECT_EQ(f.resolve, c.resolve) << c.line;
    EXPECT_EQ(f.line, c.number) << c.line;
    EXPECT_EQ(f.quoted, c.quoted) << c.line;
  }
}

TEST(CallStackMode, AcceptsExactlyOneOfThreeBytes) {
  // Starts as original, so "o" is tried last: by then mode holds simple, and the comparison proves
  // that the call wrote it.
  CallStackMode mode = CallStackMode::original;
  // "op" and "oo" begin with an accepted letter, so checking the first byte alone would fail here;
  // "O" shows that case matters.
  for (const char* bad : {"", "x", "O", "op", "oo", "s "})
    EXPECT_FALSE(call_stack_mode(bad, mode)) << bad;
  ASSERT_TRUE(call_stack_mode("p", mode));
  EXPECT_EQ(mode, CallStackMode::plain);
  ASSERT_TRUE(call_stack_mode("s", mode));
  EXPECT_EQ(mode, CallStackMode::simple);
  ASSERT_TRUE(call_stack_mode("o", mode));
  EXPECT_EQ(mode, CallStackMode::original);
  EXPECT_EQ(
      call_stack_header(CallStackMode::original),
      "----- PL/pgSQL Call Stack -----\n  object     line  object\n  handle   number  name\n");
  EXPECT_EQ(call_stack_header(CallStackMode::plain), "");
  EXPECT_EQ(call_stack_header(CallStackMode::simple), "");
}
