// String and character toolkits (plvstr, plvchr) and the substr family: character positions
// in multibyte databases, byte positions otherwise, and never a byte read outside a value.
#include "core/text_chars.h"

#include "pg/charset.h"
#include "pg/pg.h"
#include "zimpra.h"

extern "C" {
#include "access/detoast.h"
#include "mb/pg_wchar.h"
}

namespace core = zimpra::core;
using zimpra::pg::text_view;

namespace {

using zimpra::pg::db_charset;

[[noreturn]] void invalid_parameter(const char* detail) {
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid parameter"),
                  errdetail("%s", detail)));
  pg_unreachable();
}

// A new text of the given bytes (palloc and copy, no detour through a C string helper).
inline text* new_text(const char* data, std::size_t size) {
  text* result = static_cast<text*>(palloc(size + VARHDRSZ));
  SET_VARSIZE(result, size + VARHDRSZ);
  if (size > 0) std::memcpy(VARDATA(result), data, size);  // an empty view may have no data at all
  return result;
}

inline text* new_text(std::string_view s) { return new_text(s.data(), s.size()); }

inline text* span_text(std::string_view s, core::Span span) {
  return new_text(s.data() + span.offset, span.size);
}

std::int64_t char_count(std::string_view s) { return core::char_count(db_charset(), s); }

// The substring rule of the toolkits (negative length: up to the end).
inline text* substr_chars(std::string_view s, std::int64_t start, std::int64_t length) {
  return span_text(s, core::substr_span(db_charset(), s, start, length));
}

std::int64_t instr(std::string_view s, std::string_view pattern, std::int64_t start,
                   std::int64_t nth) {
  return core::instr(db_charset(), s, pattern, start, nth);
}

// Copies a view's bytes; an empty view may have no data at all, which memcpy must not see.
inline void put_bytes(char* out, std::string_view s) {
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
}

text* concat_texts(std::string_view a, std::string_view b, std::string_view c = {}) {
  const std::size_t size = a.size() + b.size() + c.size();
  text* result = static_cast<text*>(palloc(size + VARHDRSZ));
  SET_VARSIZE(result, size + VARHDRSZ);
  char* out = VARDATA(result);
  put_bytes(out, a);
  put_bytes(out + a.size(), b);
  put_bytes(out + a.size() + b.size(), c);
  return result;
}

// The argument's bytes; short-header values are read in place, as PG_GETARG_TEXT_PP does, but
// without a call for the common case of a value that is neither compressed nor out of line.
inline std::string_view text_arg(FunctionCallInfo fcinfo, int n) {
  auto* value = reinterpret_cast<text*>(DatumGetPointer(PG_GETARG_DATUM(n)));
  if (VARATT_IS_EXTERNAL(value) || VARATT_IS_COMPRESSED(value))
    value = pg_detoast_datum_packed(value);
  return text_view(value);
}

// The argument's bytes, or for a compressed or out-of-line value only a leading part that holds
// at least its first `chars` characters (every character has at most the encoding's longest
// length): what a result depending on a bounded prefix needs, fetched as the built-in substr
// fetches it. A character cut at the end of a part is never part of such a result.
std::string_view text_prefix_arg(FunctionCallInfo fcinfo, int n, std::int64_t chars) {
  const Datum d = PG_GETARG_DATUM(n);
  auto* value = reinterpret_cast<text*>(DatumGetPointer(d));
  if (!VARATT_IS_EXTERNAL(value) && !VARATT_IS_COMPRESSED(value)) return text_view(value);
  const std::int64_t bytes = chars * pg_database_encoding_max_length();
  const auto size = static_cast<std::int64_t>(toast_raw_datum_size(d) - VARHDRSZ);
  if (chars < 0 || bytes >= size) return text_view(pg_detoast_datum_packed(value));
  return text_view(DatumGetTextPSlice(d, 0, static_cast<int32>(bytes)));
}

// substr_chars(t, start, length) of argument n, fetching only what it needs where that is
// bounded (a start counted from the end needs the whole text).
text* substr_chars_arg(FunctionCallInfo fcinfo, int n, std::int64_t start, std::int64_t length) {
  if (start < 0 || length < 0) return substr_chars(text_arg(fcinfo, n), start, length);
  const std::int64_t from = start == 0 ? 1 : start;
  return substr_chars(text_prefix_arg(fcinfo, n, from - 1 + length), start, length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Occurrence search

ZIMPRA_FUNCTION(plvstr_instr2) {
  PG_RETURN_INT32(instr(text_arg(fcinfo, 0), text_arg(fcinfo, 1), 1, 1));
}

ZIMPRA_FUNCTION(plvstr_instr3) {
  PG_RETURN_INT32(instr(text_arg(fcinfo, 0), text_arg(fcinfo, 1), PG_GETARG_INT32(2), 1));
}

ZIMPRA_FUNCTION(plvstr_instr4) {
  PG_RETURN_INT32(
      instr(text_arg(fcinfo, 0), text_arg(fcinfo, 1), PG_GETARG_INT32(2), PG_GETARG_INT32(3)));
}

// ---------------------------------------------------------------------------------------------
// White space and prefixes

ZIMPRA_FUNCTION(plvstr_normalize) {
  const std::string_view s = text_arg(fcinfo, 0);
  text* result = static_cast<text*>(palloc(s.size() + VARHDRSZ));
  const std::size_t size = core::normalize(db_charset(), s, VARDATA(result));
  SET_VARSIZE(result, size + VARHDRSZ);
  PG_RETURN_TEXT_P(result);
}

// The prefix folded by lower(), once per call site and collation (the prefix is nearly always
// a constant).
struct FoldedPrefixSite {
  zimpra::pg::SiteKey key;
  text* folded;
};

static const text* folded_prefix(FunctionCallInfo fcinfo, const text* prefix, Oid collation) {
  MemoryContext cxt;
  auto* site = zimpra::pg::site_cache<FoldedPrefixSite>(fcinfo, &cxt);
  const std::string_view p = text_view(prefix);
  if (site->key.matches(p, collation)) return site->folded;
  site->key.store(cxt, p, collation);
  const Datum lowered = DirectFunctionCall1Coll(lower, collation, PointerGetDatum(prefix));
  if (site->folded != nullptr) pfree(site->folded);
  site->folded = static_cast<text*>(MemoryContextAlloc(cxt, VARSIZE_ANY(DatumGetPointer(lowered))));
  memcpy(site->folded, DatumGetPointer(lowered), VARSIZE_ANY(DatumGetPointer(lowered)));
  site->key.set = true;
  return site->folded;
}

ZIMPRA_FUNCTION(plvstr_is_prefix_text) {
  const text* str = PG_GETARG_TEXT_PP(0);
  const text* prefix = PG_GETARG_TEXT_PP(1);
  const bool case_sensitive = PG_GETARG_BOOL(2);
  const bool multibyte = db_charset().multibyte();
  if (!case_sensitive && multibyte) {
    // lower() needs a collation: the call's, or the database's when the call has none.
    const Oid collation = zimpra::pg::collation_or_default(fcinfo);
    prefix = folded_prefix(fcinfo, prefix, collation);
    str = DatumGetTextPP(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(str)));
  }
  const std::string_view s = text_view(str);
  const std::string_view p = text_view(prefix);
  if (p.size() > s.size()) PG_RETURN_BOOL(false);
  if (case_sensitive || multibyte) PG_RETURN_BOOL(std::memcmp(s.data(), p.data(), p.size()) == 0);
  // Single-byte database: bytes fold by its character classification (LC_CTYPE).
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (pg_toupper(static_cast<unsigned char>(s[i])) !=
        pg_toupper(static_cast<unsigned char>(p[i])))
      PG_RETURN_BOOL(false);
  }
  PG_RETURN_BOOL(true);
}

ZIMPRA_FUNCTION(plvstr_is_prefix_int) {
  PG_RETURN_BOOL(core::is_prefix_int(PG_GETARG_INT32(0), PG_GETARG_INT32(1)));
}

ZIMPRA_FUNCTION(plvstr_is_prefix_int64) {
  PG_RETURN_BOOL(core::is_prefix_int(PG_GETARG_INT64(0), PG_GETARG_INT64(1)));
}

// ---------------------------------------------------------------------------------------------
// Splitting and stripping

static Datum split(FunctionCallInfo fcinfo, bool left) {
  const std::string_view s = text_arg(fcinfo, 0);
  const std::int64_t p = instr(s, text_arg(fcinfo, 1), PG_GETARG_INT32(2), PG_GETARG_INT32(3));
  if (p == 0) {
    if (PG_GETARG_BOOL(4)) PG_RETURN_TEXT_P(new_text(s));
    PG_RETURN_NULL();
  }
  // The right part starts after the divider's first character, as the dialect does.
  PG_RETURN_TEXT_P(left ? substr_chars(s, 1, p - 1) : substr_chars(s, p + 1, -1));
}

ZIMPRA_FUNCTION(plvstr_lpart) { return split(fcinfo, true); }

ZIMPRA_FUNCTION(plvstr_rpart) { return split(fcinfo, false); }

ZIMPRA_FUNCTION(plvstr_lstrip) {
  PG_RETURN_TEXT_P(
      new_text(core::lstrip(text_arg(fcinfo, 0), text_arg(fcinfo, 1), PG_GETARG_INT32(2))));
}

ZIMPRA_FUNCTION(plvstr_rstrip) {
  PG_RETURN_TEXT_P(new_text(
      core::rstrip(db_charset(), text_arg(fcinfo, 0), text_arg(fcinfo, 1), PG_GETARG_INT32(2))));
}

// ---------------------------------------------------------------------------------------------
// Parts by position

ZIMPRA_FUNCTION(plvstr_left) {
  std::int64_t n = PG_GETARG_INT32(1);
  if (n >= 0) PG_RETURN_TEXT_P(substr_chars_arg(fcinfo, 0, 1, n));
  const std::string_view s = text_arg(fcinfo, 0);
  n = std::max<std::int64_t>(n + char_count(s), 0);
  PG_RETURN_TEXT_P(substr_chars(s, 1, n));
}

// A negative n is all but the first -n characters: nothing once -n reaches the length. (n = 0
// is the whole text, by the substring rule.)
ZIMPRA_FUNCTION(plvstr_right) {
  const std::string_view s = text_arg(fcinfo, 0);
  std::int64_t n = PG_GETARG_INT32(1);
  if (n < 0) {
    n += char_count(s);
    if (n <= 0) PG_RETURN_TEXT_P(new_text({}));
  }
  PG_RETURN_TEXT_P(substr_chars(s, -n, -1));
}

ZIMPRA_FUNCTION(plvstr_betwn_i) {
  const std::string_view s = text_arg(fcinfo, 0);
  const std::int32_t start = PG_GETARG_INT32(1);
  const std::int32_t end = PG_GETARG_INT32(2);
  // The count is needed only to resolve positions from the end.
  const std::int64_t n = start < 0 ? char_count(s) : 0;
  const auto range = core::betwn_positions(n, start, end, PG_GETARG_BOOL(3));
  if (!range) PG_RETURN_TEXT_P(new_text({}));
  PG_RETURN_TEXT_P(substr_chars(s, range->start, range->length));
}

ZIMPRA_FUNCTION(plvstr_betwn_c) {
  for (int i : {0, 1, 3, 4, 5, 6})
    if (PG_ARGISNULL(i)) PG_RETURN_NULL();
  const std::string_view s = text_arg(fcinfo, 0);
  const std::string_view start_marker = text_arg(fcinfo, 1);
  const std::string_view end_marker = PG_ARGISNULL(2) ? start_marker : text_arg(fcinfo, 2);
  const std::int32_t start_nth = PG_GETARG_INT32(3);
  const std::int32_t end_nth = PG_GETARG_INT32(4);
  const bool inclusive = PG_GETARG_BOOL(5);
  const bool go_to_end = PG_GETARG_BOOL(6);

  std::int64_t start = 1;
  std::int64_t end;
  if (start_nth == 0) {
    end = instr(s, end_marker, 1, end_nth);
  } else {
    start = instr(s, start_marker, 1, start_nth);
    end = instr(s, end_marker, start + 1, end_nth);
    if (start == 0) PG_RETURN_NULL();
  }
  std::int64_t last = 0;
  if (end != 0) last = inclusive ? end + char_count(end_marker) - 1 : end - 1;
  if (!inclusive && start_nth > 0) start += char_count(start_marker);
  if (last <= 0) {
    if (!go_to_end) PG_RETURN_NULL();
    last = char_count(s);
  } else if (start > last) {
    PG_RETURN_NULL();
  }
  PG_RETURN_TEXT_P(substr_chars(s, start, last - start + 1));
}

ZIMPRA_FUNCTION(plvstr_swap) {
  if (PG_ARGISNULL(0) || PG_ARGISNULL(1)) PG_RETURN_NULL();
  const std::string_view s = text_arg(fcinfo, 0);
  const std::string_view replacement = text_arg(fcinfo, 1);
  std::int64_t start = PG_ARGISNULL(2) ? 1 : PG_GETARG_INT32(2);
  const std::int64_t length = PG_ARGISNULL(3) ? char_count(replacement) : PG_GETARG_INT32(3);
  if (length < 0) invalid_parameter("Length is negative.");
  const std::int64_t n = char_count(s);
  if (start <= 0) start += n + 1;
  if (start < 1 || start > n) PG_RETURN_TEXT_P(new_text(s));
  const auto& cs = db_charset();
  const core::Span tail = core::substr_span(cs, s, start + length, -1);
  const std::string_view rest = s.substr(tail.offset, tail.size);
  if (start == 1) PG_RETURN_TEXT_P(concat_texts(replacement, rest));
  const core::Span head = core::substr_span(cs, s, 1, start - 1);
  PG_RETURN_TEXT_P(concat_texts(s.substr(head.offset, head.size), replacement, rest));
}

ZIMPRA_FUNCTION(plvstr_rvrs) {
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  const std::string_view s = text_arg(fcinfo, 0);
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
  // Declared with one, two and three arguments.
  if (PG_NARGS() > 1 && !PG_ARGISNULL(1)) start = PG_GETARG_INT32(1);
  if (PG_NARGS() > 2 && !PG_ARGISNULL(2)) end = PG_GETARG_INT32(2);
  const auto& cs = db_charset();

  std::string_view part = s;
  // From the first character to the end: the whole text, no counting needed.
  if (end || (start && *start != 0 && *start != 1)) {
    const core::CharRange range = core::rvrs_range(char_count(s), start, end);
    if (range.high < range.low) PG_RETURN_TEXT_P(new_text({}));
    const std::size_t b0 = core::skip_chars(cs, s, 0, range.low - 1);
    const std::size_t b1 = core::skip_chars(cs, s, b0, range.high - range.low + 1);
    part = s.substr(b0, b1 - b0);
  }
  text* result = static_cast<text*>(palloc(part.size() + VARHDRSZ));
  SET_VARSIZE(result, part.size() + VARHDRSZ);
  core::reverse_chars(cs, part, VARDATA(result));
  PG_RETURN_TEXT_P(result);
}

// ---------------------------------------------------------------------------------------------
// Substrings by character

static Datum substr_to_end(FunctionCallInfo fcinfo) {
  PG_RETURN_TEXT_P(substr_chars(text_arg(fcinfo, 0), PG_GETARG_INT32(1), -1));
}

ZIMPRA_FUNCTION(plvstr_substr2) { return substr_to_end(fcinfo); }

ZIMPRA_FUNCTION(dialect_substr2) { return substr_to_end(fcinfo); }

ZIMPRA_FUNCTION(dialect_substr3) {
  const std::int32_t length = PG_GETARG_INT32(2);
  if (length < 0) PG_RETURN_NULL();
  if (length == 0) {
    const int behaviour = zimpra_using_substring_zero_width_in_substr;
    if (behaviour == ZERO_WIDTH_WARNING_DIALECT || behaviour == ZERO_WIDTH_WARNING_ZIMPRA)
      ereport(WARNING, errmsg_internal("zero substring_length is used in substr function"));
    if (behaviour == ZERO_WIDTH_WARNING_DIALECT || behaviour == ZERO_WIDTH_DIALECT)
      PG_RETURN_NULL();
  }
  PG_RETURN_TEXT_P(substr_chars_arg(fcinfo, 0, PG_GETARG_INT32(1), length));
}

ZIMPRA_FUNCTION(plvstr_substr3) { return dialect_substr3(fcinfo); }

// ---------------------------------------------------------------------------------------------
// Characters

ZIMPRA_FUNCTION(plvchr_nth) {
  PG_RETURN_TEXT_P(substr_chars_arg(fcinfo, 0, PG_GETARG_INT32(1), 1));
}

ZIMPRA_FUNCTION(plvchr_first) { PG_RETURN_TEXT_P(substr_chars_arg(fcinfo, 0, 1, 1)); }

ZIMPRA_FUNCTION(plvchr_last) { PG_RETURN_TEXT_P(substr_chars(text_arg(fcinfo, 0), -1, 1)); }

static bool code_is_kind(std::int32_t code, std::int64_t kind) {
  return core::is_kind(static_cast<unsigned char>(code & 0xFF), kind);
}

// A multibyte first character counts as a letter and as nothing else.
static bool first_char_is_kind(std::string_view s, std::int64_t kind) {
  if (s.empty()) invalid_parameter("Not allowed empty string.");
  const auto& cs = db_charset();
  if (cs.multibyte() && cs.char_len(s, 0) > 1) return kind == 5;
  return core::is_kind(static_cast<unsigned char>(s[0]), kind);
}

ZIMPRA_FUNCTION(plvchr_is_kind_i) {
  PG_RETURN_BOOL(code_is_kind(PG_GETARG_INT32(0), PG_GETARG_INT32(1)));
}

ZIMPRA_FUNCTION(plvchr_is_kind_a) {
  PG_RETURN_BOOL(first_char_is_kind(text_arg(fcinfo, 0), PG_GETARG_INT32(1)));
}

#define ZIMPRA_CHAR_CLASS(name, kind)                              \
  ZIMPRA_FUNCTION(plvchr_is_##name##_i) {                          \
    PG_RETURN_BOOL(code_is_kind(PG_GETARG_INT32(0), kind));        \
  }                                                                \
  ZIMPRA_FUNCTION(plvchr_is_##name##_a) {                          \
    PG_RETURN_BOOL(first_char_is_kind(text_arg(fcinfo, 0), kind)); \
  }

ZIMPRA_CHAR_CLASS(blank, 1)
ZIMPRA_CHAR_CLASS(digit, 2)
ZIMPRA_CHAR_CLASS(quote, 3)
ZIMPRA_CHAR_CLASS(other, 4)
ZIMPRA_CHAR_CLASS(letter, 5)

ZIMPRA_FUNCTION(plvchr_char_name) {
  const std::string_view s = text_arg(fcinfo, 0);
  if (s.empty()) invalid_parameter("Not allowed empty string.");
  if (const char* name = core::control_char_name(static_cast<unsigned char>(s[0])))
    PG_RETURN_TEXT_P(cstring_to_text(name));
  PG_RETURN_TEXT_P(substr_chars(s, 1, 1));
}

static text* enclosed(std::string_view s, char quote) {
  text* result = static_cast<text*>(palloc(s.size() + 2 + VARHDRSZ));
  SET_VARSIZE(result, s.size() + 2 + VARHDRSZ);
  char* out = VARDATA(result);
  out[0] = quote;
  std::memcpy(out + 1, s.data(), s.size());
  out[s.size() + 1] = quote;
  return result;
}

// The text in quotes, as the dialect does it: embedded quotes are not doubled.
ZIMPRA_FUNCTION(plvchr_quoted1) { PG_RETURN_TEXT_P(enclosed(text_arg(fcinfo, 0), '\'')); }

ZIMPRA_FUNCTION(plvchr_quoted2) { PG_RETURN_TEXT_P(enclosed(text_arg(fcinfo, 0), '"')); }

ZIMPRA_FUNCTION(plvchr_stripped) {
  const std::string_view s = text_arg(fcinfo, 0);
  text* result = static_cast<text*>(palloc(s.size() + VARHDRSZ));
  const std::size_t size = core::strip_chars(db_charset(), s, text_arg(fcinfo, 1), VARDATA(result));
  SET_VARSIZE(result, size + VARHDRSZ);
  PG_RETURN_TEXT_P(result);
}

// ---------------------------------------------------------------------------------------------
// Substrings by byte

// A positive start with a length needs only those bytes: fetch just them from a compressed or
// out-of-line value, as the built-in substring does.
static Datum byte_substr(FunctionCallInfo fcinfo, std::int64_t length) {
  const std::int32_t start = PG_GETARG_INT32(1);
  auto* value = reinterpret_cast<bytea*>(DatumGetPointer(PG_GETARG_DATUM(0)));
  if (start > 0 && length >= 0 && (VARATT_IS_EXTERNAL(value) || VARATT_IS_COMPRESSED(value))) {
    const std::int64_t size = static_cast<std::int64_t>(toast_raw_datum_size(PG_GETARG_DATUM(0))) -
                              static_cast<std::int64_t>(VARHDRSZ);
    const std::int64_t offset = std::min<std::int64_t>(start - 1, size);
    const std::int64_t count = std::min<std::int64_t>(length, size - offset);
    PG_RETURN_BYTEA_P(DatumGetByteaPSlice(PG_GETARG_DATUM(0), static_cast<int32>(offset),
                                          static_cast<int32>(count)));
  }
  const std::string_view b = text_view(PG_GETARG_BYTEA_PP(0));
  const core::Span span = core::byte_substr_span(b.size(), start, length);
  bytea* result = static_cast<bytea*>(palloc(span.size + VARHDRSZ));
  SET_VARSIZE(result, span.size + VARHDRSZ);
  std::memcpy(VARDATA(result), b.data() + span.offset, span.size);
  PG_RETURN_BYTEA_P(result);
}

ZIMPRA_FUNCTION(dialect_substrb2) { return byte_substr(fcinfo, -1); }

ZIMPRA_FUNCTION(dialect_substrb3) { return byte_substr(fcinfo, PG_GETARG_INT32(2)); }
