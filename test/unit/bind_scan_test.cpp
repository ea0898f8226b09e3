/*
 * Drives the bind-variable scanner over small SQL texts. A helper passes a text to the rewriter
 * and collects what its two callbacks receive: pieces of output, and raw variable names that it
 * answers with a number. One table compares the rewritten text and names, a second the offset of
 * the first positional parameter, and the last test steps the token scanner by hand, feeding each
 * token's end back as the next position until the end token.
 */
#include "core/bind_scan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// The rewritten text and the variables in order of first appearance, names folded to lower case
// as the server folds ASCII identifiers.
struct Rewritten {
  std::string sql;
  std::vector<std::string> names;
};

Rewritten rewrite(std::string_view sql) {
  Rewritten r;
  zimpra::core::rewrite_bind_variables(
      sql, [&](std::string_view piece) { r.sql.append(piece); },
      [&](std::string_view raw) {
        std::string name(raw);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // A name seen before gets its old number, counted from 1, so :X, :y, :x gives $1, $2, $1
        // with two stored names.
        for (std::size_t i = 0; i < r.names.size(); i++)
          if (r.names[i] == name) return static_cast<int>(i + 1);
        r.names.push_back(name);
        return static_cast<int>(r.names.size());
      });
  return r;
}

struct Case {
  const char* in;
  const char* out;
  std::vector<std::string> names;
};

TEST(BindScan, RewritesVariablesAndLeavesEverythingElse) {
  // Text around the variables can change too: an open quote gets its closing delimiter, E' comes
  // out as e', and two spaces as one, while an open block comment stays open. In x$$ :a $$ the
  // first $$ belongs to the word, so the second opens a quote, which an added $$ closes.
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = :X  AND b = :y AND c = :x",
       "SELECT * FROM t WHERE a = $1 AND b = $2 AND c = $1",
       {"x", "y"}},
      {"SELECT :a, :A, :a1", "SELECT $1, $1, $2", {"a", "a1"}},
      {"SELECT :1", "SELECT :1", {}},
      {"SELECT :_x", "SELECT $1", {"_x"}},
      {"SELECT 'a:b', \"c:d\", $$e:f$$, $q$ :g $q$, /* :h */ 1",
       "SELECT 'a:b', \"c:d\", $$e:f$$, $q$ :g $q$, /* :h */ 1",
       {}},
      {"SELECT 1 -- :h", "SELECT 1 -- $1", {"h"}},
      {"SELECT x::int", "SELECT x::int", {}},
      {"SELECT a:::b", "SELECT a::$1", {"b"}},
      {"SELECT E'a\\'b' || :v", "SELECT e'a\\'b' || $1", {"v"}},
      {"SELECT 'it''s :no' || :yes", "SELECT 'it''s :no' || $1", {"yes"}},
      {"SELECT $1, $$ :a", "SELECT $1, $$ :a$$", {}},
      {"SELECT $x :a", "SELECT $x $1", {"a"}},
      {"SELECT \"abc :d", "SELECT \"abc :d\"", {}},
      {"SELECT 'abc", "SELECT 'abc'", {}},
      {"SELECT e'abc\\", "SELECT e'abc\\'", {}},
      {"/* open :a", "/* open :a", {}},
      {"SELECT 1.5.2:a", "SELECT 1.5.2$1", {"a"}},
      {"SELECT :\xc3\xa9t\xc3\xa9", "SELECT $1", {"\xc3\xa9t\xc3\xa9"}},
      {"a\t:b\n:c", "a\t$1\n$2", {"b", "c"}},
      {"", "", {}},
      {":", ":", {}},
      {"$", "$", {}},
      // Words run through $ as the server's identifiers do: no dollar quote starts inside one.
      {"SELECT a$b$c + :x FROM dl", "SELECT a$b$c + $1 FROM dl", {"x"}},
      {"SELECT x$$ :a $$", "SELECT x$$ $1 $$$$", {"a"}},
      {"SELECT :a$b$ :c $b$", "SELECT $1$b$ :c $b$", {"a"}},
  };
  for (const Case& c : cases) {
    const Rewritten r = rewrite(c.in);
    EXPECT_EQ(r.sql, c.out) << c.in;
    EXPECT_EQ(r.names, c.names) << c.in;
  }
}

TEST(BindScan, FindsPositionalParametersOutsideQuotesAndWords) {
  constexpr std::size_t none = std::string_view::npos;
  const std::pair<const char*, std::size_t> cases[] = {
      {"SELECT $1::text || :x", 7},
      {"SELECT :x, $12", 11},
      {"SELECT '$1', \"$1\", $$ $1 $$, $q$ $1 $q$, /* $1 */ e'\\'$1', a$1, x$$1", none},
      {"SELECT $q$ $1 $q$ + $2", 20},
      {"SELECT 1 -- $1", 12},  // -- comments are not recognised, as for variables
      {"SELECT $", none},
      {"", none},
  };
  for (const auto& [text, at] : cases)
    EXPECT_EQ(zimpra::core::find_positional_parameter(text), at) << text;
}

TEST(BindScan, NeverReadsPastTheEnd) {
  // Every prefix of a text full of openers scans to its own end.
  const std::string text = "e'\\ $a$ /* :: :v \"x\" 'y' $$ .5 ";
  for (std::size_t len = 0; len <= text.size(); len++) {
    const std::string_view s(text.data(), len);
    std::size_t pos = 0, steps = 0;
    for (;;) {
      const auto t = zimpra::core::scan_bind_token(s, pos);
      // The view stops inside a longer buffer, so a token that runs on into the following bytes
      // shows up as an end beyond len.
      ASSERT_LE(t.end, len);
      if (t.kind == zimpra::core::BindTokenKind::end) break;
      // A token without length would keep the loop at the same position. With progress on each
      // step, the 31 bytes of text stay well under the cap of 100.
      ASSERT_GT(t.end, pos);
      pos = t.end;
      ASSERT_LT(++steps, 100u);
    }
  }
}

}  // namespace
