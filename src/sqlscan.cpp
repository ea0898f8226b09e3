// The SQL lexer at the server boundary. The token rules live in core/sqlscan; this module gives
// them the server's keyword list and identifier folding, copies the tokens into palloc'd memory
// and reports syntax errors with the server's position convention.
#include <algorithm>

#include "core/sqlscan.h"
#include "sqlscan.h"

extern "C" {
#include "common/keywords.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "parser/scansup.h"
#include "parser/scanner.h"
}

namespace lex = zimpra::core::sqlscan;

namespace {

std::optional<lex::Dialect::Keyword> server_keyword(void*, std::string_view word) {
  if (word.size() > static_cast<std::size_t>(ScanKeywords.max_kw_len)) return std::nullopt;
  char buf[NAMEDATALEN];
  memcpy(buf, word.data(), word.size());
  buf[word.size()] = '\0';
  const int kwnum = ScanKeywordLookup(buf, &ScanKeywords);
  if (kwnum < 0) return std::nullopt;
  return lex::Dialect::Keyword{GetScanKeyword(kwnum, &ScanKeywords), ScanKeywordTokens[kwnum]};
}

// The string is built outside pg_call: nothing that can throw runs inside the server's PG_TRY.
std::string server_downcase(void*, std::string_view word) {
  char* folded = zimpra::pg::pg_call([&] {
    return downcase_truncate_identifier(word.data(), static_cast<int>(word.size()), true);
  });
  std::string result(folded);
  pfree(folded);
  return result;
}

std::string server_truncate(void*, std::string_view identifier) {
  std::string copy(identifier);
  zimpra::pg::pg_call(
      [&] { truncate_identifier(copy.data(), static_cast<int>(copy.size()), true); });
  copy.resize(strlen(copy.c_str()));
  return copy;
}

void server_poll(void*) {
  zimpra::pg::pg_call([] { CHECK_FOR_INTERRUPTS(); });
}

const lex::Dialect server_dialect{server_keyword, server_downcase, server_truncate, nullptr,
                                  server_poll};

// A syntax error of the lexer, copied out of its exception so that it is raised after the catch
// block has closed.
struct ScanFailure {
  const char* message = nullptr;  // static text
  int start_pos = 0;
  int near_len = 0;
};

// Copies the tokens into one palloc'd block: records first, then every text NUL-terminated.
sql_token* copy_tokens(const std::vector<lex::Token>& tokens) {
  Size total = sizeof(sql_token) * tokens.size();
  for (const lex::Token& t : tokens)
    total += t.text.size() + 1 + (t.separator ? t.separator->size() + 1 : 0);
  char* block = zimpra::pg::pg_call(
      [&] { return static_cast<char*>(MemoryContextAllocHuge(CurrentMemoryContext, total)); });
  auto* out = reinterpret_cast<sql_token*>(block);
  char* strings = block + sizeof(sql_token) * tokens.size();
  auto keep = [&strings](const std::string& s) {
    char* p = strings;
    memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    strings += s.size() + 1;
    return p;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const lex::Token& t = tokens[i];
    out[i].token_class = t.token_class;
    out[i].token = keep(t.text);
    out[i].token_len = static_cast<int>(t.text.size());
    out[i].keycode = t.keycode;
    out[i].start_pos = t.start_pos;
    out[i].separator = t.separator ? keep(*t.separator) : nullptr;
    out[i].mod = t.mod;
    out[i].class_name = lex::class_name(t.token_class);
  }
  return out;
}

sql_token* scan_or_fail(const char* text, int len, int* count, ScanFailure* failure) {
  try {
    const std::vector<lex::Token> tokens = lex::scan(std::string_view(text, len), server_dialect);
    *count = static_cast<int>(tokens.size());
    return copy_tokens(tokens);
  } catch (const lex::ScanError& e) {
    failure->message = e.what();
    failure->start_pos = static_cast<int>(e.start_pos());
    failure->near_len = static_cast<int>(e.length());
  }
  return nullptr;
}

}  // namespace

void zimpra_sql_yyerror(const char* message, const char* text, int len, int start_pos,
                        int near_len) {
  const int position = pg_mbstrlen_with_len(text, start_pos) + 1;
  if (start_pos >= len)
    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s at end of input", message),
            errposition(position));
  ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
          errmsg("%s at or near \"%s\"", message,
                 pnstrdup(text + start_pos, std::min(near_len, len - start_pos))),
          errposition(position));
  pg_unreachable();
}

sql_token* zimpra_sql_scan(const char* text, int len, int* count) {
  ScanFailure failure;
  sql_token* tokens = scan_or_fail(text, len, count, &failure);
  if (tokens == nullptr)
    zimpra_sql_yyerror(failure.message, text, len, failure.start_pos, failure.near_len);
  // Escapes (\377, \x00) can make bytes that the database encoding does not allow: refused as
  // the server's own lexer refuses them, since the token comes back as text.
  for (int i = 0; i < *count; i++) {
    const char* mod = tokens[i].mod;
    if (mod != nullptr && (strcmp(mod, "es") == 0 || strcmp(mod, "esu") == 0))
      pg_verifymbstr(tokens[i].token, tokens[i].token_len, false);
  }
  return tokens;
}
