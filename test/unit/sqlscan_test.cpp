/*
 * Runs the SQL scanner with a dialect of two keywords and compares the tokens' class, text and
 * modifier, their offsets, and the errors thrown. The dialect supplies keyword lookup, case
 * folding and truncation as callbacks that take a context pointer. These three ignore it; the
 * polling test uses it to carry a call counter.
 */
#include "core/sqlscan.h"

#include <gtest/gtest.h>

#include <cctype>

namespace lex = zimpra::core::sqlscan;

namespace {

// Compares a lowercased copy, so the match ignores case, and nullopt means the word is no keyword.
// The N'abc' case expects nchar to come out as a keyword token before its string.
std::optional<lex::Dialect::Keyword> keyword(void*, std::string_view word) {
  std::string lower(word);
  // The cast matters because std::tolower is undefined for negative values, which bytes above 127
  // can be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "select") return lex::Dialect::Keyword{"select", 1};
  if (lower == "nchar") return lex::Dialect::Keyword{"nchar", 2};
  return std::nullopt;
}
std::string downcase(void*, std::string_view w) {
  std::string out(w);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string truncate(void*, std::string_view w) { return std::string(w.substr(0, 63)); }
const lex::Dialect dialect{keyword, downcase, truncate, nullptr};

// "class:text:mod" of each token, joined by spaces.
std::string shape(std::string_view sql, bool skip_spaces = true) {
  std::string out;
  for (const lex::Token& t : lex::scan(sql, dialect)) {
    if (skip_spaces && t.token_class == lex::X_WHITESPACE) continue;
    if (!out.empty()) out += ' ';
    // A token without a modifier has a null mod, printed as nothing, so such an entry ends in a
    // colon, as in "KEYWORD:select:".
    out += std::string(lex::class_name(t.token_class)) + ":" + t.text + ":" + (t.mod ? t.mod : "");
  }
  return out;
}

}  // namespace

TEST(SqlScan, TokenTable) {
  const struct {
    const char* sql;
    const char* tokens;
  } cases[] = {
      {"select 1", "KEYWORD:select: NCONST:1:i"},
      {"a::int", "IDENT:a: OTHERS::::typecast IDENT:int:"},
      {"a!=b", "IDENT:a: OP:<>: IDENT:b:"},
      {"a=-1", "IDENT:a: OTHERS:=: OTHERS:-:self NCONST:1:i"},
      {"@-", "OP:@-:"},
      {"+/*c*/", "OTHERS:+: COMMENT:/*c*/:ec"},
      {"/* a **/", "COMMENT:/* a */:ec"},
      {"'it''s'", "SCONST:it's:qs"},
      {"'a'\n'b'", "SCONST:ab:qs"},
      {"'a' -- c\n  'b'", "SCONST:ab:qs"},
      {"'a' 'b'", "SCONST:a:qs SCONST:b:qs"},
      {"$x$ $y$ $x$", "SCONST: $y$ :dolq"},
      {"$a", "OTHERS:$:dolqf IDENT:a:"},
      {"N'abc'", "KEYWORD:nchar: SCONST:abc:qs"},
      {"1e", "NCONST:1:f IDENT:e:"},
      {"\"Foo\" Foo", "IDENT:Foo:dq IDENT:foo:"},
      {"x'1f' b'1", "NCONST:x1f:x NCONST:b1:bu"},
      {"e'\\x41\\101\\n'", "SCONST:AA\n:es"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(c.sql), c.tokens) << c.sql;
}

TEST(SqlScan, PositionsCoverTheInput) {
  const std::string sql = "select  a.b -- x\n/* y */ 'z'";
  const auto tokens = lex::scan(sql, dialect);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.front().start_pos, 0);
  for (std::size_t i = 1; i < tokens.size(); ++i)
    EXPECT_GT(tokens[i].start_pos, tokens[i - 1].start_pos);
  // white space, comments and strings keep every byte: their lengths add up to the input
  std::size_t covered = 0;
  // A string token's text lacks its two quotes, so 'z' counts 1 + 2 = 3 bytes. The sum works only
  // while the input has no doubled quotes, escapes or quoted identifiers, whose text is shorter
  // than their source.
  for (const auto& t : tokens) covered += t.text.size() + (t.token_class == lex::X_SCONST ? 2 : 0);
  EXPECT_EQ(covered, sql.size());
}

TEST(SqlScan, Errors) {
  // Renders an error as message@start+length: the empty identifier in x "" starts at byte 2 and
  // spans both quotes, giving @2+2.
  auto error_of = [](std::string_view sql) -> std::string {
    try {
      lex::scan(sql, dialect);
    } catch (const lex::ScanError& e) {
      return std::string(e.what()) + "@" + std::to_string(e.start_pos()) + "+" +
             std::to_string(e.length());
    }
    return "none";
  };
  EXPECT_EQ(error_of(""), "syntax error@0+0");
  EXPECT_EQ(error_of("x \"\""), "zero-length delimited identifier@2+2");
  EXPECT_EQ(error_of(std::string(64, '@')), "operator too long@0+64");
  EXPECT_EQ(error_of(std::string(63, '@')), "none");
  EXPECT_EQ(error_of(std::string(100, '+')), "none");  // all but one + are given back
}

// A long scan asks the caller now and then whether to go on; a throw from there ends it.
TEST(SqlScan, PollEndsALongScan) {
  struct Cancel {};
  int calls = 0;
  lex::Dialect polled = dialect;
  polled.context = &calls;
  polled.poll = [](void* context) {
    if (++*static_cast<int*>(context) == 3) throw Cancel{};
  };
  std::string sql;
  for (int i = 0; i < 100000; i++) sql += "a ";
  EXPECT_THROW(lex::scan(sql, polled), Cancel);
  EXPECT_EQ(calls, 3);
  // The context still points at this counter, so it restarts from zero to show that a short scan
  // never polls.
  calls = 0;
  EXPECT_EQ(lex::scan("select 1", polled).size(), 3u);
  EXPECT_EQ(calls, 0);
}
