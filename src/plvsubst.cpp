// plvsubst: fills a template by putting the next value in place of each occurrence of the
// substitution keyword. The keyword is a per-session setting ("%s" until changed).
#include "core/template_subst.h"

#include "pg/charset.h"
#include "pg/pg.h"

extern "C" {
#include "catalog/pg_type.h"
#include "lib/stringinfo.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
}

namespace core = zimpra::core;
using zimpra::pg::text_view;

namespace {

// The session's keyword, in TopMemoryContext; unset until first needed.
text* keyword = nullptr;

// The new copy is finished before the old one is freed, so a failed allocation leaves the old
// keyword in force and k may even point into it. TopMemoryContext keeps the copy alive across
// transactions.
void set_keyword(std::string_view k) {
  text* copy = static_cast<text*>(MemoryContextAlloc(TopMemoryContext, k.size() + VARHDRSZ));
  SET_VARSIZE(copy, k.size() + VARHDRSZ);
  std::memcpy(VARDATA(copy), k.data(), k.size());
  if (keyword != nullptr) pfree(keyword);
  keyword = copy;
}

// Installs the default on first use, so callers never meet a null keyword. The returned view
// points into the stored text itself and is good only until the next set_keyword.
std::string_view current_keyword() {
  if (keyword == nullptr) set_keyword("%s");
  return text_view(keyword);
}

// The output function of the values' element type, kept per call site.
struct OutputCache {
  // The type that the remaining fields were looked up for; output_cache compares it to decide
  // whether they still apply.
  Oid element_type;
  int16 typlen;
  bool typbyval;
  char typalign;
  FmgrInfo output;
};

// The entry hangs on fn_extra, so repeated calls from one call site skip the catalog lookups. When
// the element type changes, say from int4 to text, the same entry is refilled in place.
OutputCache* output_cache(FunctionCallInfo fcinfo, Oid element_type) {
  auto* cache = static_cast<OutputCache*>(fcinfo->flinfo->fn_extra);
  if (cache == nullptr || cache->element_type != element_type) {
    if (cache == nullptr)
      cache = static_cast<OutputCache*>(
          MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(OutputCache)));
    char typdelim;
    Oid typioparam;
    Oid typoutput;
    get_type_io_data(element_type, IOFunc_output, &cache->typlen, &cache->typbyval,
                     &cache->typalign, &typdelim, &typioparam, &typoutput);
    // Whatever the output function hangs on this FmgrInfo must live as long as the entry, hence
    // fn_mcxt and not the short-lived current context.
    fmgr_info_cxt(typoutput, &cache->output, fcinfo->flinfo->fn_mcxt);
    cache->element_type = element_type;
    fcinfo->flinfo->fn_extra = cache;
  }
  return cache;
}

// The template with its keywords replaced by the values (none when values is null).
text* fill(FunctionCallInfo fcinfo, std::string_view t, ArrayType* values, std::string_view k) {
  // Stays null when values is null or an empty array, which has zero dimensions. A template
  // without keywords still passes through then, while the first keyword found raises the error
  // below.
  ArrayIterator it = nullptr;
  OutputCache* cache = nullptr;
  if (values != nullptr && ARR_NDIM(values) > 0) {
    if (ARR_NDIM(values) > 1)
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid parameter"),
                      errdetail("Array of arguments has wrong dimension: %d", ARR_NDIM(values))));
    cache = output_cache(fcinfo, ARR_ELEMTYPE(values));
    it = array_create_iterator(values, 0, nullptr);
  }
  const auto& cs = zimpra::pg::db_charset();
  const std::size_t keyword_chars = core::char_count(cs, k);
  StringInfoData out;
  initStringInfo(&out);
  std::size_t pos = 0;
  for (;;) {
    // For "a %s b %s" with {1,2}: at is 2, so "a " and "1" are written and pos becomes 4; next at
    // is 7, adding " b " and "2". The result is "a 1 b 2".
    const std::size_t at = core::find_keyword(cs, t, pos, k);
    if (at == core::kNoKeyword) break;
    appendBinaryStringInfo(&out, t.data() + pos, static_cast<int>(at - pos));
    Datum value;
    bool isnull;
    // Only keywords use up values, so surplus values are ignored without an error.
    if (it == nullptr || !array_iterate(it, &value, &isnull))
      ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                      errmsg("too few parameters specified for template string")));
    if (isnull)
      appendStringInfoString(&out, "NULL");
    else
      appendStringInfoString(&out, OutputFunctionCall(&cache->output, value));
    // The search goes on in the template, not in the output, so a value that itself contains the
    // keyword is not substituted again.
    pos = core::after_keyword(cs, t, at, keyword_chars);
  }
  appendBinaryStringInfo(&out, t.data() + pos, static_cast<int>(t.size() - pos));
  if (it != nullptr) array_free_iterator(it);
  text* result = zimpra::pg::make_text({out.data, static_cast<std::size_t>(out.len)});
  pfree(out.data);
  return result;
}

// The keyword argument at position n if given and not NULL, else the session's.
std::string_view keyword_arg(FunctionCallInfo fcinfo, int n) {
  // A keyword given here holds for this call only; the session's setting is left alone.
  if (PG_NARGS() > n && !PG_ARGISNULL(n)) return text_view(PG_GETARG_TEXT_PP(n));
  return current_keyword();
}

}  // namespace

ZIMPRA_FUNCTION(plvsubst_setsubst) {
  if (PG_ARGISNULL(0))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("substition is NULL"),
                    errdetail("Substitution keyword may not be NULL.")));
  set_keyword(text_view(PG_GETARG_TEXT_PP(0)));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvsubst_setsubst_default) {
  set_keyword("%s");
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(plvsubst_subst) { PG_RETURN_TEXT_P(zimpra::pg::make_text(current_keyword())); }

ZIMPRA_FUNCTION(plvsubst_string_array) {
  if (PG_ARGISNULL(0) || PG_ARGISNULL(1)) PG_RETURN_NULL();
  const std::string_view t = text_view(PG_GETARG_TEXT_PP(0));
  ArrayType* values = PG_GETARG_ARRAYTYPE_P(1);
  PG_RETURN_TEXT_P(fill(fcinfo, t, values, keyword_arg(fcinfo, 2)));
}

ZIMPRA_FUNCTION(plvsubst_string_string) {
  if (PG_ARGISNULL(0) || PG_ARGISNULL(1)) PG_RETURN_NULL();
  const std::string_view t = text_view(PG_GETARG_TEXT_PP(0));
  // A NULL separator would make text_to_array split into characters: it means "," here.
  Datum separator = PG_NARGS() > 2 && !PG_ARGISNULL(2) ? PG_GETARG_DATUM(2)
                                                       : PointerGetDatum(cstring_to_text(","));
  LOCAL_FCINFO(split, 2);
  // The call is set up by hand because the DirectFunctionCall helpers raise an error on a null
  // result, whereas here isnull is read afterwards. The collation is passed on for the comparison
  // with the separator.
  InitFunctionCallInfoData(*split, nullptr, 2, zimpra::pg::collation_or_default(fcinfo), nullptr,
                           nullptr);
  split->args[0].value = PG_GETARG_DATUM(1);
  split->args[0].isnull = false;
  split->args[1].value = separator;
  split->args[1].isnull = false;
  Datum array = text_to_array(split);
  // An empty string splits into an empty array, so it supplies no value at all, not one empty
  // value.
  ArrayType* values = split->isnull ? nullptr : DatumGetArrayTypeP(array);
  PG_RETURN_TEXT_P(fill(fcinfo, t, values, keyword_arg(fcinfo, 3)));
}
