// Conversions: numbers and timestamps to text with the locale's decimal point and
// zimpra.nls_date_format, text to numbers, half-width and full-width forms of the printable
// ASCII characters, and Unicode escapes.
#include "core/number_text.h"
#include "core/unistr.h"
#include "pg/charset.h"
#include "pg/pg.h"

extern "C" {
#include <locale.h>

#include "mb/pg_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/pg_locale.h"
}

#include "zimpra.h"

namespace core = zimpra::core;
namespace pg = zimpra::pg;

namespace {

using zimpra::pg::db_charset;

// The locale's decimal point and thousands separator in the database encoding, whole strings
// (a point of several bytes is one character).
struct Punctuation {
  char point[16];
  char thousands[16];
  bool plain_point;  // "." or none: numbers are written as the server writes them
  bool plain_input;  // point "." or none, separator "," or none: to_number reads as is
  std::string_view point_view() const { return point; }
  std::string_view thousands_view() const { return thousands; }
};

// What a call site of a number conversion keeps: the punctuation, read again when lc_numeric
// is given a new value (a call site can outlive a statement in a PL/pgSQL function), and the
// call record of the server function it wraps, built once.
struct NumberCache {
  Punctuation punct;
  const char* lc_numeric;  // the setting's value the punctuation was read for
  FunctionCallInfo call;
};

void copy_punctuation(char* dst, const char* src) {
  const std::size_t n = src != nullptr ? strlen(src) : 0;
  if (n >= sizeof(Punctuation::point))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("locale punctuation \"%s\" is too long", src)));
  memcpy(dst, src != nullptr ? src : "", n + 1);
}

NumberCache* fill_number_cache(FunctionCallInfo fcinfo, int nargs) {
  auto* cache = static_cast<NumberCache*>(fcinfo->flinfo->fn_extra);
  MemoryContext mcxt = fcinfo->flinfo->fn_mcxt;
  if (cache == nullptr) {
    cache = static_cast<NumberCache*>(MemoryContextAllocZero(mcxt, sizeof(NumberCache)));
    cache->call =
        static_cast<FunctionCallInfo>(MemoryContextAllocZero(mcxt, SizeForFunctionCallInfo(nargs)));
    InitFunctionCallInfoData(*cache->call, nullptr, nargs, InvalidOid, nullptr, nullptr);
    fcinfo->flinfo->fn_extra = cache;
  }
  // The setting's assignment replaces its string, so a new value is a new pointer.
  cache->lc_numeric = nullptr;
  const struct lconv* lc = PGLC_localeconv();
  Punctuation& p = cache->punct;
  copy_punctuation(p.point, lc->decimal_point);
  copy_punctuation(p.thousands, lc->thousands_sep);
  const std::string_view point = p.point, thousands = p.thousands;
  p.plain_point = point.empty() || point == ".";
  p.plain_input = p.plain_point && (thousands.empty() || thousands == ",");
  cache->lc_numeric = locale_numeric;
  return cache;
}

inline NumberCache* number_cache(FunctionCallInfo fcinfo, int nargs) {
  auto* cache = static_cast<NumberCache*>(fcinfo->flinfo->fn_extra);
  if (cache != nullptr && cache->lc_numeric == locale_numeric) [[likely]]
    return cache;
  return fill_number_cache(fcinfo, nargs);
}

// The output of a server function that writes a number, called through the cached record.
const char* number_out(NumberCache* cache, PGFunction out, Datum value) {
  FunctionCallInfo call = cache->call;
  call->args[0].value = value;
  call->args[0].isnull = false;
  call->isnull = false;
  return DatumGetCString(out(call));
}

// The server's output of a number as text, with the locale's decimal point; a numeric also
// loses the zeros that end its fraction.
text* localized_number(const Punctuation& p, const char* out, bool trim) {
  std::string_view s(out);
  if (trim) s = s.substr(0, core::trimmed_fraction_length(s));
  if (p.plain_point || s.find('.') == std::string_view::npos)
    return cstring_to_text_with_len(s.data(), static_cast<int>(s.size()));
  const std::size_t room = core::localized_size(s, p.point_view());
  text* result = static_cast<text*>(palloc(VARHDRSZ + room));
  const std::size_t n = core::localize_point(s, p.point_view(), VARDATA(result));
  SET_VARSIZE(result, VARHDRSZ + n);
  return result;
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_to_char_int4) {
  char buf[12];
  const int n = pg_ltoa(PG_GETARG_INT32(0), buf);
  PG_RETURN_TEXT_P(cstring_to_text_with_len(buf, n));
}

ZIMPRA_FUNCTION(zimpra_to_char_int8) {
  char buf[21];
  const int n = pg_lltoa(PG_GETARG_INT64(0), buf);
  PG_RETURN_TEXT_P(cstring_to_text_with_len(buf, n));
}

ZIMPRA_FUNCTION(zimpra_to_char_float4) {
  NumberCache* cache = number_cache(fcinfo, 1);
  PG_RETURN_TEXT_P(
      localized_number(cache->punct, number_out(cache, float4out, PG_GETARG_DATUM(0)), false));
}

ZIMPRA_FUNCTION(zimpra_to_char_float8) {
  NumberCache* cache = number_cache(fcinfo, 1);
  PG_RETURN_TEXT_P(
      localized_number(cache->punct, number_out(cache, float8out, PG_GETARG_DATUM(0)), false));
}

ZIMPRA_FUNCTION(zimpra_to_char_numeric) {
  NumberCache* cache = number_cache(fcinfo, 1);
  PG_RETURN_TEXT_P(
      localized_number(cache->punct, number_out(cache, numeric_out, PG_GETARG_DATUM(0)), true));
}

// The setting's text as a text value, made once per call site and again when the setting changes.
struct FormatSite {
  pg::SiteKey key;
  Datum format;
};

static Datum nls_format_text(FunctionCallInfo fcinfo, std::string_view setting) {
  MemoryContext cxt;
  auto* site = pg::site_cache<FormatSite>(fcinfo, &cxt);
  if (!site->key.matches(setting)) {
    site->key.store(cxt, setting);
    if (DatumGetPointer(site->format) != nullptr) pfree(DatumGetPointer(site->format));
    MemoryContext old = MemoryContextSwitchTo(cxt);
    site->format = PointerGetDatum(pg::make_text(setting));
    MemoryContextSwitchTo(old);
    site->key.set = true;
  }
  return site->format;
}

// A timestamp (or, with the timestamptz functions, a point in time in the session's zone) in
// zimpra.nls_date_format, else in the server's output form.
static Datum timestamp_text(FunctionCallInfo fcinfo, Datum ts, PGFunction to_char, PGFunction out) {
  if (zimpra_nls_date_format != nullptr && zimpra_nls_date_format[0] != '\0') {
    // The format's text-case rules (TM, upper-case month names) need a collation; an
    // infinite timestamp has no fields to format, and the server's to_char gives NULL for it.
    LOCAL_FCINFO(call, 2);
    InitFunctionCallInfoData(*call, nullptr, 2, pg::collation_or_default(fcinfo), nullptr, nullptr);
    call->args[0].value = ts;
    call->args[0].isnull = false;
    call->args[1].value = nls_format_text(fcinfo, zimpra_nls_date_format);
    call->args[1].isnull = false;
    const Datum result = to_char(call);
    if (call->isnull) PG_RETURN_NULL();
    PG_RETURN_DATUM(result);
  }
  PG_RETURN_TEXT_P(cstring_to_text(DatumGetCString(DirectFunctionCall1(out, ts))));
}

ZIMPRA_FUNCTION(zimpra_to_char_timestamp) {
  return timestamp_text(fcinfo, PG_GETARG_DATUM(0), timestamp_to_char, timestamp_out);
}

ZIMPRA_FUNCTION(zimpra_to_char_timestamptz) {
  return timestamp_text(fcinfo, PG_GETARG_DATUM(0), timestamptz_to_char, timestamptz_out);
}

// A date is the timestamp of its midnight, as when it reached the timestamp form by its cast.
ZIMPRA_FUNCTION(zimpra_to_char_date) {
  const Datum ts = DirectFunctionCall1(date_timestamp, PG_GETARG_DATUM(0));
  return timestamp_text(fcinfo, ts, timestamp_to_char, timestamp_out);
}

ZIMPRA_FUNCTION(zimpra_to_number) {
  text* arg = PG_GETARG_TEXT_PP(0);
  const std::string_view s = pg::text_view(arg);
  if (s.empty()) PG_RETURN_NULL();
  NumberCache* cache = number_cache(fcinfo, 3);
  const Punctuation& p = cache->punct;
  char* buf = static_cast<char*>(palloc(s.size() + 1));
  std::size_t n = s.size();
  if (p.plain_input)
    memcpy(buf, s.data(), n);
  else
    n = core::delocalize_number(db_charset(), s, p.point_view(), p.thousands_view(), buf);
  buf[n] = '\0';
  FunctionCallInfo call = cache->call;
  call->args[0].value = CStringGetDatum(buf);
  call->args[0].isnull = false;
  call->args[1].value = ObjectIdGetDatum(InvalidOid);
  call->args[1].isnull = false;
  call->args[2].value = Int32GetDatum(-1);
  call->args[2].isnull = false;
  call->isnull = false;
  PG_RETURN_DATUM(numeric_in(call));
}

// ---------------------------------------------------------------------------------------------
// Half-width and full-width forms.

namespace {

struct WideChar {
  unsigned char len;
  char bytes[3];
};

// The full-width form of each printable ASCII character (32 .. 126) in one encoding family.
struct WideTable {
  WideChar chars[95];
  bool lead[256];  // the first bytes of the entries: other characters need no search
  void index() {
    for (const WideChar& w : chars) lead[static_cast<unsigned char>(w.bytes[0])] = true;
  }
};

void put_utf8(WideChar& w, unsigned code) {
  unsigned char buf[4];
  unicode_to_utf8(code, buf);
  w.len = static_cast<unsigned char>(pg_utf_mblen(buf));
  memcpy(w.bytes, buf, w.len);
}

void put_two(WideChar& w, unsigned code) {
  w.len = 2;
  w.bytes[0] = static_cast<char>(code >> 8);
  w.bytes[1] = static_cast<char>(code & 0xFF);
}

WideTable make_utf8_table() {
  WideTable t{};
  for (int c = 32; c <= 126; ++c) {
    unsigned code = c == ' ' ? 0x3000 : 0xFF01 + (c - 33);
    if (c == '"') code = 0x201D;
    if (c == '\'') code = 0x2019;
    if (c == '`') code = 0x2018;
    put_utf8(t.chars[c - 32], code);
  }
  t.index();
  return t;
}

WideTable make_euc_jp_table() {
  // Space and symbols come from row 1; digits and letters from row 3.
  static const struct {
    char c;
    unsigned code;
  } symbols[] = {
      {' ', 0xA1A1},  {'!', 0xA1AA},  {'"', 0xA1C9}, {'#', 0xA1F4}, {'$', 0xA1F0}, {'%', 0xA1F3},
      {'&', 0xA1F5},  {'\'', 0xA1C7}, {'(', 0xA1CA}, {')', 0xA1CB}, {'*', 0xA1F6}, {'+', 0xA1DC},
      {',', 0xA1A4},  {'-', 0xA1DD},  {'.', 0xA1A5}, {'/', 0xA1BF}, {':', 0xA1A7}, {';', 0xA1A8},
      {'<', 0xA1E3},  {'=', 0xA1E1},  {'>', 0xA1E4}, {'?', 0xA1A9}, {'@', 0xA1F7}, {'[', 0xA1CE},
      {'\\', 0xA1EF}, {']', 0xA1CF},  {'^', 0xA1B0}, {'_', 0xA1B2}, {'`', 0xA1C6}, {'{', 0xA1D0},
      {'|', 0xA1C3},  {'}', 0xA1D1},  {'~', 0xA1C1},
  };
  WideTable t{};
  for (int c = 32; c <= 126; ++c) put_two(t.chars[c - 32], 0xA300 | (c + 128));
  for (const auto& s : symbols) put_two(t.chars[s.c - 32], s.code);
  t.index();
  return t;
}

WideTable make_euc_cn_table() {
  WideTable t{};
  for (int c = 32; c <= 126; ++c) put_two(t.chars[c - 32], c == ' ' ? 0xA1A1 : 0xA300 | (c + 128));
  t.index();
  return t;
}

// The table of the database encoding, or none.
const WideTable* wide_table() {
  static const WideTable utf8 = make_utf8_table();
  static const WideTable euc_jp = make_euc_jp_table();
  static const WideTable euc_cn = make_euc_cn_table();
  switch (GetDatabaseEncoding()) {
    case PG_UTF8:
      return &utf8;
    case PG_EUC_JP:
    case PG_EUC_JIS_2004:
      return &euc_jp;
    case PG_EUC_CN:
      return &euc_cn;
    default:
      return nullptr;
  }
}

text* text_of_size(Size payload) {
  if (payload > MaxAllocSize - VARHDRSZ)
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
  return static_cast<text*>(palloc(VARHDRSZ + payload));
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_to_multi_byte) {
  const WideTable* table = wide_table();
  if (table == nullptr) PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  text* arg = PG_GETARG_TEXT_PP(0);
  const std::string_view s = pg::text_view(arg);
  text* result = text_of_size(s.size() * 3);
  char* out = VARDATA(result);
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 32 && b <= 126) {
      const WideChar& w = table->chars[b - 32];
      memcpy(out, w.bytes, w.len);
      out += w.len;
    } else {
      *out++ = ch;
    }
  }
  SET_VARSIZE(result, VARHDRSZ + (out - VARDATA(result)));
  PG_RETURN_TEXT_P(result);
}

ZIMPRA_FUNCTION(zimpra_to_single_byte) {
  const WideTable* table = wide_table();
  if (table == nullptr) PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  text* arg = PG_GETARG_TEXT_PP(0);
  const std::string_view s = pg::text_view(arg);
  const core::Charset& cs = db_charset();
  text* result = text_of_size(s.size());
  char* out = VARDATA(result);
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t len = cs.char_len(s, pos);
    const char* c = s.data() + pos;
    int found = -1;
    if (len > 1 && table->lead[static_cast<unsigned char>(*c)]) {
      for (int k = 0; k < 95 && found < 0; ++k)
        if (table->chars[k].len == len && memcmp(table->chars[k].bytes, c, len) == 0) found = k;
    }
    if (found >= 0) {
      *out++ = static_cast<char>(found + 32);
    } else {
      memcpy(out, c, len);
      out += len;
    }
    pos += len;
  }
  SET_VARSIZE(result, VARHDRSZ + (out - VARDATA(result)));
  PG_RETURN_TEXT_P(result);
}

// ---------------------------------------------------------------------------------------------
// unistr

namespace {

// Collects the decoded text; code points are written in the database encoding (the server's
// conversion raises its own error for a character the encoding lacks).
struct UnistrSink {
  StringInfo out;
  bool utf8;
  void bytes(const char* p, std::size_t n) { appendBinaryStringInfo(out, p, static_cast<int>(n)); }
  void code_point(char32_t c) {
    unsigned char buf[MAX_UNICODE_EQUIVALENT_STRING + 1];
    if (utf8) {
      unicode_to_utf8(c, buf);
      appendBinaryStringInfo(out, reinterpret_cast<char*>(buf), pg_utf_mblen(buf));
    } else {
      pg_unicode_to_server(c, buf);
      appendStringInfoString(out, reinterpret_cast<char*>(buf));
    }
  }
};

}  // namespace

ZIMPRA_FUNCTION(zimpra_unistr) {
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  text* arg = PG_GETARG_TEXT_PP(0);
  StringInfoData out;
  initStringInfo(&out);
  UnistrSink sink{&out, GetDatabaseEncoding() == PG_UTF8};
  core::decode_unistr(pg::text_view(arg), sink);
  PG_RETURN_TEXT_P(cstring_to_text_with_len(out.data, out.len));
}
