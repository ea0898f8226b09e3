// varchar2: a string type whose declared length limits the bytes of the database encoding, and
// the concatenation and planner support shared with nvarchar2. A value is stored as text is.
#include "pg/bounded_string.h"
#include "zimpra.h"

extern "C" {
#include "access/detoast.h"
#include "libpq/pqformat.h"
#include "mb/pg_wchar.h"
#include "utils/fmgrprotos.h"
}

namespace {

// Input and receive: a value over the declared length is refused, never cut.
text* varchar2_input(const char* s, std::size_t len, int32 typmod) {
  const ssize_t maxlen = static_cast<ssize_t>(typmod) - VARHDRSZ;
  if (typmod >= static_cast<int32>(VARHDRSZ) && static_cast<ssize_t>(len) > maxlen)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("input value length is %zd; too long for type varchar2(%zd)",
                           static_cast<ssize_t>(len), maxlen)));
  return zimpra::pg::bytes_to_varlena(s, len);
}

}  // namespace

ZIMPRA_FUNCTION(varchar2in) {
  const char* s = PG_GETARG_CSTRING(0);
  PG_RETURN_TEXT_P(varchar2_input(s, std::strlen(s), PG_GETARG_INT32(2)));
}

ZIMPRA_FUNCTION(varchar2out) { PG_RETURN_CSTRING(text_to_cstring(PG_GETARG_TEXT_PP(0))); }

ZIMPRA_FUNCTION(varchar2recv) {
  StringInfo buf = reinterpret_cast<StringInfo>(PG_GETARG_POINTER(0));
  int nbytes = 0;
  char* s = pq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
  text* result = varchar2_input(s, static_cast<std::size_t>(nbytes), PG_GETARG_INT32(2));
  pfree(s);
  PG_RETURN_TEXT_P(result);
}

ZIMPRA_FUNCTION(varchar2typmodin) {
  PG_RETURN_INT32(zimpra::pg::bounded_typmod_in(PG_GETARG_ARRAYTYPE_P(0), "varchar2"));
}

// Length coercion: a cast or an assignment to varchar2(n). An explicit cast cuts the value to
// the longest whole-character prefix of at most n bytes; anything else refuses it.
ZIMPRA_FUNCTION(varchar2) {
  const Datum value = PG_GETARG_DATUM(0);
  // Any modifier below VARHDRSZ (-1 above all) means no limit.
  const int32 typmod = PG_GETARG_INT32(1);
  if (typmod < static_cast<int32>(VARHDRSZ)) PG_RETURN_DATUM(value);
  const int32 maxlen = typmod - static_cast<int32>(VARHDRSZ);
  // The stored length is known without fetching an out-of-line value.
  const Size len = toast_raw_datum_size(value) - VARHDRSZ;
  if (len <= static_cast<Size>(maxlen)) PG_RETURN_DATUM(value);
  if (!PG_GETARG_BOOL(2))
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("input value length is %d; too long for type varchar2(%d)",
                           static_cast<int>(len), maxlen)));
  // Only the first maxlen bytes can be kept.
  text* t = DatumGetTextPSlice(value, 0, maxlen);
  const char* data = VARDATA_ANY(t);
  const int clip = pg_mbcliplen(data, static_cast<int>(VARSIZE_ANY_EXHDR(t)), maxlen);
  PG_RETURN_TEXT_P(zimpra::pg::bytes_to_varlena(data, static_cast<std::size_t>(clip)));
}

// a || b for varchar2 and nvarchar2. With zimpra.varchar2_null_safe_concat on, NULL counts as an
// empty string and only two empty operands give NULL; off, a NULL operand gives NULL.
ZIMPRA_FUNCTION(zimpra_concat2) {
  const bool a_null = PG_ARGISNULL(0);
  const bool b_null = PG_ARGISNULL(1);
  text* a = a_null ? nullptr : PG_GETARG_TEXT_PP(0);
  text* b = b_null ? nullptr : PG_GETARG_TEXT_PP(1);
  const std::size_t a_len = a ? VARSIZE_ANY_EXHDR(a) : 0;
  const std::size_t b_len = b ? VARSIZE_ANY_EXHDR(b) : 0;
  if (zimpra_varchar2_null_safe_concat) {
    if (a_len == 0 && b_len == 0) PG_RETURN_NULL();
  } else if (a_null || b_null) {
    PG_RETURN_NULL();
  }
  if (a_len + b_len > MaxAllocSize - VARHDRSZ)
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
  text* result = static_cast<text*>(palloc(a_len + b_len + VARHDRSZ));
  SET_VARSIZE(result, a_len + b_len + VARHDRSZ);
  if (a_len) std::memcpy(VARDATA(result), VARDATA_ANY(a), a_len);
  if (b_len) std::memcpy(VARDATA(result) + a_len, VARDATA_ANY(b), b_len);
  PG_RETURN_TEXT_P(result);
}

// Planner support of the length coercions: the server's own for varchar, which drops a
// coercion to a length no shorter than the value's declared one (or to no length at all).
ZIMPRA_FUNCTION(zimpra_varchar_transform) { return varchar_support(fcinfo); }
