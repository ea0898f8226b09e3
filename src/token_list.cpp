// plvlex.tokens: one row per token of an SQL text, optionally without white space and with dotted
// names joined into one identifier.
#include "sqlscan.h"

extern "C" {
#include "access/htup_details.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
}

namespace {

constexpr int kX_IDENT = 258;
constexpr int kX_WHITESPACE = 264;
constexpr int kX_OTHERS = 266;

struct TokenList {
  sql_token* tokens;
  int count;
  int next;
};

bool quoted(const sql_token& t) { return t.mod != nullptr && strcmp(t.mod, "dq") == 0; }

// A part of a joined name, in double quotes when it was written so; quotes inside are doubled,
// so the joined name reads back as the parts it was made of.
void append_part(StringInfo out, const sql_token& t) {
  if (!quoted(t)) {
    appendBinaryStringInfo(out, t.token, t.token_len);
    return;
  }
  appendStringInfoChar(out, '"');
  for (int i = 0; i < t.token_len; i++) {
    if (t.token[i] == '"') appendStringInfoChar(out, '"');
    appendStringInfoChar(out, t.token[i]);
  }
  appendStringInfoChar(out, '"');
}

// Leaves out white space when asked; with qualified names joins identifier "." identifier written
// next to each other (a.b.c becomes one identifier).
int filter_tokens(const sql_token* in, int count, bool skip_spaces, bool qualified_names,
                  sql_token* out) {
  int n = 0;
  if (!qualified_names) {
    for (int i = 0; i < count; i++)
      if (!(skip_spaces && in[i].token_class == kX_WHITESPACE)) out[n++] = in[i];
    return n;
  }
  bool have_ident = false, have_dot = false;
  sql_token ident{}, dot{};
  // A name joined so far grows in one buffer: a.b.c... of n parts costs O(n), not a copy of the
  // whole name per part. The buffer passes to the token once it is emitted.
  StringInfoData joined;
  bool ident_joined = false;
  for (int i = 0; i < count; i++) {
    const sql_token& t = in[i];
    if (t.token_class == kX_OTHERS && t.token[0] == '.' && !have_dot && have_ident) {
      dot = t;
      have_dot = true;
      continue;
    }
    if (t.token_class == kX_IDENT && have_dot) {
      if (!ident_joined) {
        initStringInfo(&joined);
        append_part(&joined, ident);
        ident_joined = true;
      }
      appendStringInfoChar(&joined, '.');
      append_part(&joined, t);
      ident = sql_token{kX_IDENT,        joined.data, joined.len, -1,
                        ident.start_pos, nullptr,     nullptr,    "IDENT"};
      have_dot = false;
      continue;
    }
    if (t.token_class == kX_IDENT && !have_ident) {
      ident = t;
      have_ident = true;
      ident_joined = false;
      continue;
    }
    if (have_ident) out[n++] = ident;
    if (have_dot) out[n++] = dot;
    have_ident = have_dot = false;
    if (!(skip_spaces && t.token_class == kX_WHITESPACE)) out[n++] = t;
  }
  if (have_ident) out[n++] = ident;
  if (have_dot) out[n++] = dot;
  return n;
}

Datum text_or_null(const char* s, int limit, bool* isnull) {
  if (s == nullptr) {
    *isnull = true;
    return 0;
  }
  *isnull = false;
  const int len = static_cast<int>(strlen(s));
  // A cut never splits a multibyte character.
  return PointerGetDatum(cstring_to_text_with_len(s, pg_mbcliplen(s, len, std::min(len, limit))));
}

}  // namespace

ZIMPRA_FUNCTION(plvlex_tokens) {
  FuncCallContext* funcctx;
  if (SRF_IS_FIRSTCALL()) {
    funcctx = SRF_FIRSTCALL_INIT();
    MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
    text* sql = PG_GETARG_TEXT_PP(0);
    int count = 0;
    sql_token* tokens =
        zimpra_sql_scan(VARDATA_ANY(sql), static_cast<int>(VARSIZE_ANY_EXHDR(sql)), &count);
    auto* list = static_cast<TokenList*>(palloc(sizeof(TokenList)));
    list->tokens = static_cast<sql_token*>(
        MemoryContextAllocHuge(CurrentMemoryContext, sizeof(sql_token) * static_cast<Size>(count)));
    list->count = filter_tokens(tokens, count, PG_GETARG_BOOL(1), PG_GETARG_BOOL(2), list->tokens);
    list->next = 0;
    TupleDesc desc;
    if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
      ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
              errmsg("function returning record called in context that cannot accept type record"));
    funcctx->tuple_desc = BlessTupleDesc(desc);
    funcctx->user_fctx = list;
    MemoryContextSwitchTo(old);
  }
  funcctx = SRF_PERCALL_SETUP();
  auto* list = static_cast<TokenList*>(funcctx->user_fctx);
  if (list->next >= list->count) SRF_RETURN_DONE(funcctx);

  const sql_token& t = list->tokens[list->next++];
  Datum values[6];
  bool nulls[6] = {false, false, false, false, false, false};
  values[0] = Int32GetDatum(t.start_pos);
  values[1] = PointerGetDatum(cstring_to_text_with_len(t.token, t.token_len));
  values[2] = Int32GetDatum(t.keycode);
  nulls[2] = t.keycode == -1;
  values[3] = text_or_null(t.class_name, 15, &nulls[3]);
  values[4] = text_or_null(t.separator, 254, &nulls[4]);
  values[5] = text_or_null(t.mod, 47, &nulls[5]);
  HeapTuple row = heap_form_tuple(funcctx->tuple_desc, values, nulls);
  SRF_RETURN_NEXT(funcctx, HeapTupleGetDatum(row));
}
