// Padding by display width (lpad, rpad) and the length of a blank-padded string.
#include <algorithm>

#include "core/display_pad.h"

#include "pg/pg.h"

extern "C" {
#include "access/detoast.h"
#include "mb/pg_wchar.h"
}

namespace {

// What the database encoding says about single characters, learnt once per backend from the
// server's own mblen and dsplen (the database encoding never changes under a backend). Every
// server encoding decides a character's byte length by its first byte, and a one-byte
// character's width by that byte alone.
struct EncodingRules {
  bool ready = false;
  bool single_byte = false;
  bool utf8 = false;
  int encoding = 0;
  std::int8_t length[256] = {};
  std::int8_t width[256] = {};  // for one-byte characters
};

EncodingRules rules;

// Widths of UTF-8 characters of two and three bytes by code point, stored as width + 2 with 0
// for "not asked yet": the server's width of a UTF-8 character depends on its code point alone,
// and asking it (two table searches) costs more than the rest of the padding.
std::int8_t utf8_width_cache[0x10000];

const EncodingRules& encoding_rules() {
  if (!rules.ready) {
    rules.encoding = GetDatabaseEncoding();
    rules.single_byte = pg_database_encoding_max_length() == 1;
    rules.utf8 = rules.encoding == PG_UTF8;
    for (int b = 0; b < 256; ++b) {
      const char probe[8] = {static_cast<char>(b)};
      int len = pg_encoding_mblen(rules.encoding, probe);
      rules.length[b] = static_cast<std::int8_t>(len < 1 || len > 8 ? 1 : len);
      rules.width[b] = static_cast<std::int8_t>(pg_encoding_dsplen(rules.encoding, probe));
    }
    rules.ready = true;
  }
  return rules;
}

int utf8_width(const unsigned char* p, int len) {
  std::uint32_t cp;
  if (len == 2) {
    cp = ((p[0] & 0x1fu) << 6) | (p[1] & 0x3fu);
  } else if (len == 3) {
    cp = ((p[0] & 0x0fu) << 12) | ((p[1] & 0x3fu) << 6) | (p[2] & 0x3fu);
  } else {
    return pg_encoding_dsplen(PG_UTF8, reinterpret_cast<const char*>(p));
  }
  std::int8_t known = utf8_width_cache[cp];
  if (known != 0) return known - 2;
  int w = pg_encoding_dsplen(PG_UTF8, reinterpret_cast<const char*>(p));
  if (w >= -1 && w <= 100) utf8_width_cache[cp] = static_cast<std::int8_t>(w + 2);
  return w;
}

struct ServerMeasure {
  const EncodingRules& r;

  int length(const unsigned char* p) const { return r.length[*p]; }

  // Called only after length(p) was checked against the bytes left.
  int width(const unsigned char* p) const {
    if (*p < 0x80 || r.single_byte) return r.width[*p];
    if (r.utf8) return utf8_width(p, r.length[*p]);
    return pg_encoding_dsplen(r.encoding, reinterpret_cast<const char*>(p));
  }

  [[noreturn]] void truncated(const char* p, std::size_t remaining) const {
    zimpra::pg::pg_call(
        [&] { report_invalid_encoding(r.encoding, p, static_cast<int>(remaining)); });
    throw zimpra::core::Error("XX000", "invalid byte sequence not reported");
  }
};

char* put_fill(char* out, const char* fill, std::size_t fill_len,
               const zimpra::core::PadPlan& plan) {
  if (fill_len == 1) {
    std::memset(out, fill[0], plan.passes + plan.tail);
    return out + plan.passes + plan.tail;
  }
  for (std::size_t i = 0; i < plan.passes; ++i, out += fill_len) std::memcpy(out, fill, fill_len);
  std::memcpy(out, fill, plan.tail);
  return out + plan.tail;
}

// Pads the first s_len bytes of s. With `prefix_only` (s_len bytes are a leading part of a
// longer value) the result is nullptr unless the plan stopped inside the part.
text* pad_part(FunctionCallInfo fcinfo, bool left, text* s, std::size_t s_len, bool prefix_only) {
  const std::int32_t width = PG_GETARG_INT32(1);
  const char* fill = " ";
  std::size_t fill_len = 1;
  if (PG_NARGS() > 2) {
    text* f = PG_GETARG_TEXT_PP(2);
    fill = VARDATA_ANY(f);
    fill_len = VARSIZE_ANY_EXHDR(f);
  }
  const char* s_data = VARDATA_ANY(s);

  ServerMeasure m{encoding_rules()};
  // The filler space is one byte in every server encoding.
  constexpr std::size_t space_len = 1;
  const zimpra::core::PadPlan plan = zimpra::core::plan_pad(s_data, s_len, width, fill, fill_len,
                                                            space_len, MaxAllocSize - VARHDRSZ, m);
  if (prefix_only && plan.head >= s_len) return nullptr;

  const std::size_t size = zimpra::core::pad_result_size(plan, fill_len, space_len);
  if (!prefix_only && plan.head == s_len && size == s_len) return s;  // nothing to add or cut

  text* result = static_cast<text*>(palloc(VARHDRSZ + size));
  SET_VARSIZE(result, VARHDRSZ + size);
  char* out = VARDATA(result);
  if (left) {
    if (plan.space) *out++ = ' ';
    out = put_fill(out, fill, fill_len, plan);
    std::memcpy(out, s_data, plan.head);
  } else {
    std::memcpy(out, s_data, plan.head);
    out = put_fill(out + plan.head, fill, fill_len, plan);
    if (plan.space) *out = ' ';
  }
  return result;
}

// Leading part of a compressed or out-of-line string, cut back to whole characters: enough for
// padding that cuts the string to `width` columns unless zero-width or control characters fill
// it, in which case the caller fetches the whole value after all.
std::size_t whole_chars_prefix(const EncodingRules& r, const text* part) {
  const auto* p = reinterpret_cast<const unsigned char*>(VARDATA_ANY(part));
  const std::size_t len = VARSIZE_ANY_EXHDR(part);
  if (r.single_byte) return len;
  std::size_t pos = 0;
  while (pos < len && static_cast<std::size_t>(r.length[p[pos]]) <= len - pos)
    pos += r.length[p[pos]];
  return pos;
}

Datum pad(FunctionCallInfo fcinfo, bool left) {
  const std::int32_t width = PG_GETARG_INT32(1);
  const Datum arg = PG_GETARG_DATUM(0);
  text* s = reinterpret_cast<text*>(DatumGetPointer(arg));
  // A stored long value is usually cut: plan on a leading part first. The plan holds for the
  // whole value when its walk stopped inside the part, i.e. before the part's last byte.
  if (VARATT_IS_EXTERNAL(s) || VARATT_IS_COMPRESSED(s)) {
    const std::int64_t target = std::clamp<std::int64_t>(width, 0, zimpra::core::kMaxPadWidth);
    const std::int64_t bytes = (target + 2) * pg_database_encoding_max_length();
    if (bytes < static_cast<std::int64_t>(toast_raw_datum_size(arg) - VARHDRSZ)) {
      text* part = DatumGetTextPSlice(arg, 0, static_cast<int32>(bytes));
      const std::size_t whole = whole_chars_prefix(encoding_rules(), part);
      if (text* cut = pad_part(fcinfo, left, part, whole, true)) PG_RETURN_TEXT_P(cut);
    }
  }
  s = PG_GETARG_TEXT_PP(0);
  PG_RETURN_TEXT_P(pad_part(fcinfo, left, s, VARSIZE_ANY_EXHDR(s), false));
}
}  // namespace

// lpad(string, width [, fill]): the two-argument form pads with spaces.
ZIMPRA_FUNCTION(zimpra_lpad) { return pad(fcinfo, true); }

ZIMPRA_FUNCTION(zimpra_rpad) { return pad(fcinfo, false); }

// Characters of a blank-padded value, its trailing blanks included: steps through the value as
// the server's character count does, from the first byte of each character.
ZIMPRA_FUNCTION(zimpra_bpcharlen) {
  BpChar* b = PG_GETARG_BPCHAR_PP(0);
  const auto* p = reinterpret_cast<const unsigned char*>(VARDATA_ANY(b));
  const std::size_t len = VARSIZE_ANY_EXHDR(b);
  const EncodingRules& r = encoding_rules();
  if (r.single_byte) PG_RETURN_INT32(static_cast<std::int32_t>(len));
  std::int32_t count = 0;
  std::size_t pos = 0;
  while (pos < len) {
    const std::size_t step = static_cast<std::size_t>(r.length[p[pos]]);
    if (step > len - pos)
      ServerMeasure{r}.truncated(reinterpret_cast<const char*>(p + pos), len - pos);
    pos += step;
    ++count;
  }
  PG_RETURN_INT32(count);
}
