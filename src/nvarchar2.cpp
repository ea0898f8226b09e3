// nvarchar2: a string type whose declared length limits characters. A value is stored as text
// is; concatenation and planner support are varchar2's.
#include <algorithm>

#include "pg/bounded_string.h"

extern "C" {
#include "access/detoast.h"
#include "libpq/pqformat.h"
#include "mb/pg_wchar.h"
}

namespace {

// Input and receive: a value over the declared length is refused, never cut. Only a value with
// more bytes than the limit can have too many characters, so only that one is counted.
text* nvarchar2_input(const char* s, std::size_t len, int32 typmod) {
  const ssize_t maxlen = static_cast<ssize_t>(typmod) - VARHDRSZ;
  if (typmod >= static_cast<int32>(VARHDRSZ) && static_cast<ssize_t>(len) > maxlen) {
    const ssize_t chars = pg_mbstrlen_with_len(s, static_cast<int>(len));
    if (chars > maxlen)
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("input value length is %zd; too long for type nvarchar2(%zd)", chars,
                             maxlen)));
  }
  return zimpra::pg::bytes_to_varlena(s, len);
}

}  // namespace

ZIMPRA_FUNCTION(nvarchar2in) {
  const char* s = PG_GETARG_CSTRING(0);
  PG_RETURN_TEXT_P(nvarchar2_input(s, std::strlen(s), PG_GETARG_INT32(2)));
}

ZIMPRA_FUNCTION(nvarchar2out) { PG_RETURN_CSTRING(text_to_cstring(PG_GETARG_TEXT_PP(0))); }

ZIMPRA_FUNCTION(nvarchar2recv) {
  StringInfo buf = reinterpret_cast<StringInfo>(PG_GETARG_POINTER(0));
  int nbytes = 0;
  char* s = pq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
  text* result = nvarchar2_input(s, static_cast<std::size_t>(nbytes), PG_GETARG_INT32(2));
  pfree(s);
  PG_RETURN_TEXT_P(result);
}

ZIMPRA_FUNCTION(nvarchar2typmodin) {
  PG_RETURN_INT32(zimpra::pg::bounded_typmod_in(PG_GETARG_ARRAYTYPE_P(0), "nvarchar2"));
}

// Length coercion: a cast or an assignment to nvarchar2(n). An explicit cast keeps the first n
// characters; anything else refuses a value of more.
ZIMPRA_FUNCTION(nvarchar2) {
  const Datum value = PG_GETARG_DATUM(0);
  // Any modifier below VARHDRSZ (-1 above all) means no limit.
  const int32 typmod = PG_GETARG_INT32(1);
  if (typmod < static_cast<int32>(VARHDRSZ)) PG_RETURN_DATUM(value);
  const int32 maxlen = typmod - static_cast<int32>(VARHDRSZ);
  // No more bytes than the limit: no more characters either.
  if (toast_raw_datum_size(value) - VARHDRSZ <= static_cast<Size>(maxlen)) PG_RETURN_DATUM(value);
  text* t = DatumGetTextPP(value);
  const char* data = VARDATA_ANY(t);
  const int len = static_cast<int>(VARSIZE_ANY_EXHDR(t));
  // In malformed data the count may step past a character cut short by the value's end.
  const int clip = std::min(pg_mbcharcliplen(data, len, maxlen), len);
  if (!PG_GETARG_BOOL(2) && len > clip)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("input value too long for type nvarchar2(%d)", maxlen)));
  if (len == clip) PG_RETURN_DATUM(value);
  PG_RETURN_TEXT_P(zimpra::pg::bytes_to_varlena(data, static_cast<std::size_t>(clip)));
}
