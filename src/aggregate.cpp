// Aggregates: listagg, wm_concat and median of real and double precision.
//
// Every state is a bytea to SQL, so that parallel query and a cluster's workers can each compute
// a part of an aggregate and a combine step joins the parts: a part travels between processes
// or nodes as plain bytes. While the steps run, a string state is an expanded object in the
// aggregate's memory that each step changes in place (flattened only when a part leaves); a
// median state is a plain bytea with room to spare, changed in place too.
//
// Flat form: the varlena header, a 32-bit kind, then for strings a 32-bit cursor (the bytes of
// the first separator, which the result leaves out) and the bytes, for medians a count, a spare
// word and the values. A flat state may come from anywhere (the steps are ordinary functions
// over bytea), so it is checked before use: its kind, its length and, for strings, its encoding.
#include <algorithm>
#include <cmath>

#include "pg/pg.h"

extern "C" {
#include "catalog/pg_type_d.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "utils/expandeddatum.h"
}

namespace {

enum class Kind : uint32 {
  listagg = 0x7a6c6731,    // with or without separators; the cursor skips the first one
  wm_concat = 0x7a776331,  // values joined by commas, cursor 0
  median4 = 0x7a6d6434,
  median8 = 0x7a6d6438,
};

constexpr Size kKindBytes = sizeof(uint32);
constexpr Size kStringHeader = VARHDRSZ + kKindBytes + sizeof(uint32);
// The most bytes a string state holds: its flat form and its text result must both fit one
// allocation.
constexpr Size kMaxStringBytes = MaxAllocSize - kStringHeader;

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::listagg:
      return "listagg";
    case Kind::wm_concat:
      return "wm_concat";
    case Kind::median4:
      return "median(real)";
    case Kind::median8:
      return "median(double precision)";
  }
  return "an aggregate";
}

[[noreturn]] void raise_bad_state(const char* name, const char* detail) {
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("invalid partial state of %s", name), errdetail("%s", detail)));
}

// Where a step keeps a new state: the aggregate's memory (the server keeps a state whose
// object's memory is a child of it without copying it), or the caller's outside an aggregate.
MemoryContext state_parent(FunctionCallInfo fcinfo) {
  MemoryContext aggcontext;
  return AggCheckCallContext(fcinfo, &aggcontext) ? aggcontext : CurrentMemoryContext;
}

// Our expanded object in a datum (read-write only if asked), else nullptr.
ExpandedObjectHeader* own_object(Datum d, const ExpandedObjectMethods* methods, bool rw_only) {
  const auto* p = reinterpret_cast<const varlena*>(DatumGetPointer(d));
  if (rw_only ? !VARATT_IS_EXTERNAL_EXPANDED_RW(p) : !VARATT_IS_EXTERNAL_EXPANDED(p))
    return nullptr;
  ExpandedObjectHeader* eoh = DatumGetEOHP(d);
  return eoh->eoh_methods == methods ? eoh : nullptr;
}

uint32 read_u32(const char* p) {
  uint32 v;
  memcpy(&v, p, sizeof v);
  return v;
}

void write_u32(char* p, uint32 v) { memcpy(p, &v, sizeof v); }

// ---------------------------------------------------------------------------------------------
// String states: listagg and wm_concat

struct StringState {
  ExpandedObjectHeader hdr;
  Kind kind;
  StringInfoData buf;  // buf.cursor: bytes of the first separator
};

Size string_flat_size(ExpandedObjectHeader* eoh) {
  Size size = 0;
  zimpra::pg::run_guarded([&] {
    const auto* s = reinterpret_cast<const StringState*>(eoh);
    size = kStringHeader + static_cast<Size>(s->buf.len);
  });
  return size;
}

void string_flatten(ExpandedObjectHeader* eoh, void* result, Size allocated_size) {
  zimpra::pg::run_guarded([&] {
    const auto* s = reinterpret_cast<const StringState*>(eoh);
    char* out = static_cast<char*>(result);
    SET_VARSIZE(out, allocated_size);
    write_u32(out + VARHDRSZ, static_cast<uint32>(s->kind));
    write_u32(out + VARHDRSZ + kKindBytes, static_cast<uint32>(s->buf.cursor));
    memcpy(out + kStringHeader, s->buf.data, static_cast<size_t>(s->buf.len));
  });
}

const ExpandedObjectMethods string_methods = {string_flat_size, string_flatten};

struct StringView {
  Kind kind;
  const char* data;
  int len;
  int cursor;
};

// The string state in argument `n` (not NULL), checked when it comes flat.
StringView string_view(FunctionCallInfo fcinfo, int n, const char* name) {
  const Datum d = PG_GETARG_DATUM(n);
  if (ExpandedObjectHeader* eoh = own_object(d, &string_methods, false)) {
    const auto* s = reinterpret_cast<const StringState*>(eoh);
    return {s->kind, s->buf.data, s->buf.len, s->buf.cursor};
  }
  const auto* v = reinterpret_cast<const varlena*>(PG_DETOAST_DATUM_PACKED(d));
  const char* p = VARDATA_ANY(v);
  const Size size = VARSIZE_ANY_EXHDR(v);
  if (size < kStringHeader - VARHDRSZ) raise_bad_state(name, "It is too short.");
  const auto kind = static_cast<Kind>(read_u32(p));
  if (kind != Kind::listagg && kind != Kind::wm_concat)
    raise_bad_state(name, "It is not a state of listagg or wm_concat.");
  const Size len = size - (kStringHeader - VARHDRSZ);
  const uint32 cursor = read_u32(p + kKindBytes);
  if (kind == Kind::wm_concat && cursor != 0)
    raise_bad_state(name, "A state of wm_concat skips no separator.");
  if (cursor > len) raise_bad_state(name, "Its separator is longer than its text.");
  const char* data = p + kStringHeader - VARHDRSZ;
  // Both the whole and the result (after the first separator) must be text of this database.
  pg_verifymbstr(data, static_cast<int>(cursor), false);
  pg_verifymbstr(data + cursor, static_cast<int>(len - cursor), false);
  return {kind, data, static_cast<int>(len), static_cast<int>(cursor)};
}

StringState* new_string_state(MemoryContext parent, Kind kind) {
  MemoryContext cxt = AllocSetContextCreate(parent, "listagg state", ALLOCSET_SMALL_SIZES);
  auto* s = static_cast<StringState*>(MemoryContextAlloc(cxt, sizeof(StringState)));
  EOH_init_header(&s->hdr, &string_methods, cxt);
  s->kind = kind;
  // Small enough to share the context's first block: grouped aggregates make one a group.
  constexpr int initial = 256;
  s->buf.data = static_cast<char*>(MemoryContextAlloc(cxt, initial));
  s->buf.data[0] = '\0';
  s->buf.len = 0;
  s->buf.maxlen = initial;
  s->buf.cursor = 0;
  return s;
}

void append_bytes(StringState* s, const char* data, int len) {
  if (static_cast<Size>(s->buf.len) + static_cast<Size>(len) > kMaxStringBytes)
    ereport(ERROR,
            (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
             errmsg("result of %s is too long", kind_name(s->kind)),
             errdetail("A result can hold at most %d bytes.", static_cast<int>(kMaxStringBytes))));
  // The buffer's memory is the state's own context (repalloc keeps it there).
  appendBinaryStringInfo(&s->buf, data, len);
}

void append_text(StringState* s, const text* t) {
  append_bytes(s, VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)));
}

// The state of argument 0 as one this step may change: the argument itself when it is a
// read-write object of ours, else a copy of it; nullptr when it is NULL.
StringState* writable_string(FunctionCallInfo fcinfo, Kind kind) {
  if (PG_ARGISNULL(0)) return nullptr;
  if (ExpandedObjectHeader* eoh = own_object(PG_GETARG_DATUM(0), &string_methods, true)) {
    auto* s = reinterpret_cast<StringState*>(eoh);
    if (s->kind != kind) raise_bad_state(kind_name(kind), "It is a state of another aggregate.");
    return s;
  }
  const StringView v = string_view(fcinfo, 0, kind_name(kind));
  if (v.kind != kind) raise_bad_state(kind_name(kind), "It is a state of another aggregate.");
  StringState* s = new_string_state(state_parent(fcinfo), kind);
  append_bytes(s, v.data, v.len);
  s->buf.cursor = v.cursor;
  return s;
}

Datum string_result(StringState* s) { return EOHPGetRWDatum(&s->hdr); }

// listagg(x) and wm_concat(x): `separator` goes between values (none for listagg).
Datum append_value(FunctionCallInfo fcinfo, Kind kind, const char* separator) {
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  StringState* s = writable_string(fcinfo, kind);
  if (s == nullptr)
    s = new_string_state(state_parent(fcinfo), kind);
  else if (separator != nullptr)
    append_bytes(s, separator, static_cast<int>(strlen(separator)));
  append_text(s, PG_GETARG_TEXT_PP(1));
  return string_result(s);
}

// Joins the part in argument 1 after the state in argument 0. A listagg part begins with its
// own first separator (which the cursor skips when it stands first), so the parts join as they
// are; wm_concat parts are joined by a comma.
Datum combine_strings(FunctionCallInfo fcinfo, Kind kind) {
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  const StringView part = string_view(fcinfo, 1, kind_name(kind));
  if (part.kind != kind) raise_bad_state(kind_name(kind), "It is a state of another aggregate.");
  StringState* s = writable_string(fcinfo, kind);
  if (s == nullptr) {
    s = new_string_state(state_parent(fcinfo), kind);
    append_bytes(s, part.data, part.len);
    s->buf.cursor = part.cursor;
  } else {
    // A state joined with itself: its bytes move when the buffer grows.
    const char* from = part.data;
    if (from == s->buf.data)
      from = static_cast<const char*>(memcpy(palloc(part.len + 1), from, part.len));
    if (kind == Kind::wm_concat) append_bytes(s, ",", 1);
    append_bytes(s, from, part.len);
  }
  return string_result(s);
}

// ---------------------------------------------------------------------------------------------
// Median states
//
// A median state is a plain bytea that holds room for more values than it counts, so that a step
// appends in place: a group of ten values costs about a hundred bytes and no memory context of
// its own, and many small groups fit where hash aggregation would otherwise spill. Flat form:
// the varlena header, the kind, the count, a word kept 0 (it aligns the values for float8), then
// room for (size - header) / sizeof(T) values of which the first `count` are held.

constexpr Size kMedianHeader = VARHDRSZ + 3 * sizeof(uint32);
// The bytes of a new state: as the allocator rounds a request up to a power of two, states come
// in those sizes, and a small group (14 double precision values) grows no further.
constexpr Size kMedianFirstSize = 128;

template <typename T>
constexpr Kind median_kind() {
  return std::is_same_v<T, float4> ? Kind::median4 : Kind::median8;
}

// Values a group may hold: the state must fit one allocation.
template <typename T>
constexpr int32 max_values() {
  return static_cast<int32>((MaxAllocSize - kMedianHeader) / sizeof(T));
}

template <typename T>
struct MedianState {
  int32 vl_len_;
  uint32 kind;
  uint32 count;
  uint32 unused;
  T values[FLEXIBLE_ARRAY_MEMBER];
};
static_assert(offsetof(MedianState<float8>, values) == kMedianHeader);

template <typename T>
int64 median_room(const MedianState<T>* s) {
  return static_cast<int64>((VARSIZE(s) - kMedianHeader) / sizeof(T));
}

// How a step may treat its state argument at this call site.
struct StateSite {
  bool in_aggregate;  // the state in argument 0 is the aggregate's own: change it in place
  bool internal;      // declared internal (1.0): the server never copies nor frees the state
  MemoryContext aggcontext;
};

// Cached per call site: whether argument 0 is declared internal, as 1.0's aggregates declare
// their states. Such a state the server passes by pointer and never copies, so it must live in
// the aggregate's memory; a bytea state is copied there by the server whenever a step returns a
// new one, and the one it replaces is freed by the server too.
int internal_mark, bytea_mark;

StateSite state_site(FunctionCallInfo fcinfo) {
  StateSite site{};
  site.in_aggregate = AggCheckCallContext(fcinfo, &site.aggcontext) != 0;
  if (site.in_aggregate) {
    FmgrInfo* flinfo = fcinfo->flinfo;
    if (flinfo->fn_extra == nullptr)
      flinfo->fn_extra =
          get_fn_expr_argtype(flinfo, 0) == INTERNALOID ? &internal_mark : &bytea_mark;
    site.internal = flinfo->fn_extra == &internal_mark;
  }
  return site;
}

// The bytes of a state with room for `room` values: a power of two from kMedianFirstSize up, but
// never past the largest allocation.
template <typename T>
Size median_size(int64 room) {
  const Size need = kMedianHeader + sizeof(T) * static_cast<Size>(room);
  Size size = kMedianFirstSize;
  while (size < need) size *= 2;
  return std::min<Size>(size, kMedianHeader + sizeof(T) * static_cast<Size>(max_values<T>()));
}

// A new state with room for at least `room` values, none held: where the site keeps new states
// (the aggregate's memory for an internal one, else the call's, from which the server copies it).
template <typename T>
MedianState<T>* new_median_state(const StateSite& site, int64 room) {
  const Size size = median_size<T>(room);
  MemoryContext home = site.internal ? site.aggcontext : CurrentMemoryContext;
  // Zeroed: the room is part of the bytes a user or another process may read.
  auto* s = static_cast<MedianState<T>*>(MemoryContextAllocZero(home, size));
  SET_VARSIZE(s, size);
  s->kind = static_cast<uint32>(median_kind<T>());
  return s;
}

// Room for `more` values after the ones held: the state itself when it has it, else a larger
// copy (the size doubles, so appends stay amortised constant).
template <typename T>
MedianState<T>* reserve_values(const StateSite& site, MedianState<T>* s, int64 more) {
  const int64 need = static_cast<int64>(s->count) + more;
  if (need <= median_room(s)) return s;
  if (need > max_values<T>())
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many values for median"),
                    errdetail("A group can hold at most %d values.", max_values<T>())));
  if (site.internal) {
    const Size size = median_size<T>(need);
    const Size old_size = VARSIZE(s);
    s = static_cast<MedianState<T>*>(repalloc(s, size));
    memset(reinterpret_cast<char*>(s) + old_size, 0, size - old_size);
    SET_VARSIZE(s, size);
    return s;
  }
  // The old state is the server's to free (or, outside an aggregate, not ours at all).
  MedianState<T>* g = new_median_state<T>(site, need);
  g->count = s->count;
  memcpy(g->values, s->values, sizeof(T) * s->count);
  return g;
}

// The values of a median state in argument `n` (not NULL). `own` is the state itself when a
// step may change it in place; a flat one from elsewhere may sit at any alignment, so its values
// are read with memcpy.
template <typename T>
struct MedianView {
  MedianState<T>* own;
  const char* flat;
  int32 count;
};

template <typename T>
MedianView<T> median_view(FunctionCallInfo fcinfo, int n, const StateSite& site) {
  const char* name = kind_name(median_kind<T>());
  const auto* v = reinterpret_cast<const varlena*>(PG_DETOAST_DATUM_PACKED(PG_GETARG_DATUM(n)));
  const char* p = VARDATA_ANY(v);
  const Size size = VARSIZE_ANY_EXHDR(v);
  if (size < kMedianHeader - VARHDRSZ) raise_bad_state(name, "It is too short.");
  if (static_cast<Kind>(read_u32(p)) != median_kind<T>())
    raise_bad_state(name, "It is not a state of this aggregate.");
  const Size room_bytes = size - (kMedianHeader - VARHDRSZ);
  if (room_bytes % sizeof(T) != 0)
    raise_bad_state(name, "Its length is not a whole number of values.");
  const uint32 count = read_u32(p + kKindBytes);
  if (count > room_bytes / sizeof(T)) raise_bad_state(name, "It counts more values than it holds.");
  MedianState<T>* own = nullptr;
  // Argument 0 of a step in an aggregate is the aggregate's state (as it was made here: a full
  // header, aligned), which the step may change.
  if (n == 0 && site.in_aggregate && VARATT_IS_4B_U(v) &&
      DatumGetPointer(PG_GETARG_DATUM(0)) == reinterpret_cast<const char*>(v) &&
      reinterpret_cast<uintptr_t>(v) % alignof(T) == 0)
    own = reinterpret_cast<MedianState<T>*>(const_cast<varlena*>(v));
  return {own, p + kMedianHeader - VARHDRSZ, static_cast<int32>(count)};
}

// The state of argument 0 as one this step may change, with room for `more` values; a new one
// when it is NULL.
template <typename T>
MedianState<T>* writable_median(FunctionCallInfo fcinfo, const StateSite& site, int64 more) {
  if (PG_ARGISNULL(0)) return new_median_state<T>(site, more);
  const MedianView<T> v = median_view<T>(fcinfo, 0, site);
  if (v.own != nullptr) return reserve_values(site, v.own, more);
  MedianState<T>* s = new_median_state<T>(site, int64{v.count} + more);
  memcpy(s->values, v.flat, sizeof(T) * static_cast<size_t>(v.count));
  s->count = static_cast<uint32>(v.count);
  return s;
}

template <typename T>
Datum to_datum(T v) {
  if constexpr (std::is_same_v<T, float4>)
    return Float4GetDatum(v);
  else
    return Float8GetDatum(v);
}

template <typename T>
T from_datum(Datum d) {
  if constexpr (std::is_same_v<T, float4>)
    return DatumGetFloat4(d);
  else
    return DatumGetFloat8(d);
}

template <typename T>
Datum median_transfn(FunctionCallInfo fcinfo) {
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  const StateSite site = state_site(fcinfo);
  MedianState<T>* s = writable_median<T>(fcinfo, site, 1);
  s->values[s->count++] = from_datum<T>(PG_GETARG_DATUM(1));
  PG_RETURN_POINTER(s);
}

template <typename T>
Datum median_combinefn(FunctionCallInfo fcinfo) {
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  const StateSite site = state_site(fcinfo);
  const MedianView<T> part = median_view<T>(fcinfo, 1, site);
  // A state combined with itself: its values move when it grows.
  const char* from = part.flat;
  if (!PG_ARGISNULL(0) &&
      DatumGetPointer(PG_GETARG_DATUM(0)) == DatumGetPointer(PG_GETARG_DATUM(1)))
    from = static_cast<const char*>(memcpy(palloc(sizeof(T) * static_cast<size_t>(part.count) + 1),
                                           from, sizeof(T) * static_cast<size_t>(part.count)));
  MedianState<T>* s = writable_median<T>(fcinfo, site, part.count);
  memcpy(s->values + s->count, from, sizeof(T) * static_cast<size_t>(part.count));
  s->count += static_cast<uint32>(part.count);
  PG_RETURN_POINTER(s);
}

// Ascending, NaN after every number and equal to NaN.
template <typename T>
bool nan_last_less(T a, T b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// The values at the middle of the sorted order, found by selection in linear time rather than a
// full sort. The array is only permuted, so the state stays a valid state of the same values: a
// window may go on adding rows and finishing again.
template <typename T>
Datum median_finalfn(FunctionCallInfo fcinfo) {
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  const StateSite site = state_site(fcinfo);
  const MedianView<T> view = median_view<T>(fcinfo, 0, site);
  const int32 n = view.count;
  if (n == 0) PG_RETURN_NULL();
  T* v;
  if (view.own != nullptr) {
    v = view.own->values;
  } else {
    v = static_cast<T*>(palloc(sizeof(T) * static_cast<size_t>(n)));
    memcpy(v, view.flat, sizeof(T) * static_cast<size_t>(n));
  }
  const int32 mid = n / 2;
  std::nth_element(v, v + mid, v + n, nan_last_less<T>);
  if (n % 2 == 1) return to_datum<T>(v[mid]);
  // Every value left of mid is ordered before v[mid]; the largest of them is the other middle.
  const T lower = *std::max_element(v, v + mid, nan_last_less<T>);
  const T sum = lower + v[mid];  // in the value's own precision
  // Two finite values near the top of the range: their sum overflows but their mean does not.
  // Halving each first is exact there (neither is subnormal), so the result is still rounded once.
  if (std::isinf(sum) && std::isfinite(lower) && std::isfinite(v[mid]))
    return to_datum<T>(static_cast<T>(lower * static_cast<T>(0.5) + v[mid] * static_cast<T>(0.5)));
  return to_datum<T>(static_cast<T>(sum * static_cast<T>(0.5)));
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_listagg1_transfn) { return append_value(fcinfo, Kind::listagg, nullptr); }

ZIMPRA_FUNCTION(zimpra_wm_concat_transfn) { return append_value(fcinfo, Kind::wm_concat, ","); }

// The separator of each value but the first goes before it. The first value's separator is kept
// too, with the cursor past it: when this part is joined after another one, it is the separator
// between them.
ZIMPRA_FUNCTION(zimpra_listagg2_transfn) {
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  StringState* s = writable_string(fcinfo, Kind::listagg);
  const bool first = s == nullptr;
  if (first) s = new_string_state(state_parent(fcinfo), Kind::listagg);
  if (!PG_ARGISNULL(2)) {
    const text* sep = PG_GETARG_TEXT_PP(2);
    append_text(s, sep);
    if (first) s->buf.cursor = static_cast<int>(VARSIZE_ANY_EXHDR(sep));
  }
  append_text(s, PG_GETARG_TEXT_PP(1));
  return string_result(s);
}

ZIMPRA_FUNCTION(zimpra_listagg_combinefn) { return combine_strings(fcinfo, Kind::listagg); }

ZIMPRA_FUNCTION(zimpra_wm_concat_combinefn) { return combine_strings(fcinfo, Kind::wm_concat); }

ZIMPRA_FUNCTION(zimpra_listagg_finalfn) {
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  const StringView v = string_view(fcinfo, 0, "listagg");
  PG_RETURN_TEXT_P(cstring_to_text_with_len(v.data + v.cursor, v.len - v.cursor));
}

ZIMPRA_FUNCTION(zimpra_median4_transfn) { return median_transfn<float4>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median4_combinefn) { return median_combinefn<float4>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median4_finalfn) { return median_finalfn<float4>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median8_transfn) { return median_transfn<float8>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median8_combinefn) { return median_combinefn<float8>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median8_finalfn) { return median_finalfn<float8>(fcinfo); }
