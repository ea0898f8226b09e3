// Aggregates: listagg, wm_concat and median of real and double precision.
#include <algorithm>
#include <cmath>

#include "pg/pg.h"

extern "C" {
#include "lib/stringinfo.h"
}

namespace {

// The string state is the server's string_agg state (a StringInfo with read cursor 0), so that
// the server's final function finishes all three aggregates.
StringInfo string_state(FunctionCallInfo fcinfo) {
  MemoryContext aggcontext;
  if (!AggCheckCallContext(fcinfo, &aggcontext))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("listagg_transfn called in non-aggregate context")));
  MemoryContext old = MemoryContextSwitchTo(aggcontext);
  StringInfo state = makeStringInfo();
  MemoryContextSwitchTo(old);
  return state;
}

Datum append_value(FunctionCallInfo fcinfo, const char* separator) {
  StringInfo state = PG_ARGISNULL(0) ? nullptr : reinterpret_cast<StringInfo>(PG_GETARG_POINTER(0));
  if (PG_ARGISNULL(1)) {
    if (state == nullptr) PG_RETURN_NULL();
    PG_RETURN_POINTER(state);
  }
  if (state == nullptr) {
    state = string_state(fcinfo);
  } else if (separator != nullptr) {
    appendStringInfoString(state, separator);
  }
  const text* value = PG_GETARG_TEXT_PP(1);
  appendBinaryStringInfo(state, VARDATA_ANY(value), static_cast<int>(VARSIZE_ANY_EXHDR(value)));
  PG_RETURN_POINTER(state);
}

// Median state: the non-NULL values of a group, grown 1024, 2048, 3072, 5120, ... values.
template <typename T>
struct MedianState {
  int32 capacity;
  int32 next_capacity;
  int32 count;
  T* values;
};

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
Datum median_transfn(FunctionCallInfo fcinfo, const char* name) {
  MemoryContext aggcontext;
  if (!AggCheckCallContext(fcinfo, &aggcontext))
    ereport(ERROR,
            (errcode(ERRCODE_INTERNAL_ERROR), errmsg("%s called in non-aggregate context", name)));
  auto* state = PG_ARGISNULL(0) ? nullptr : reinterpret_cast<MedianState<T>*>(PG_GETARG_POINTER(0));
  if (PG_ARGISNULL(1)) {
    if (state == nullptr) PG_RETURN_NULL();
    PG_RETURN_POINTER(state);
  }
  if (state == nullptr) {
    state = static_cast<MedianState<T>*>(MemoryContextAlloc(aggcontext, sizeof(MedianState<T>)));
    state->capacity = 1024;
    state->next_capacity = 2048;
    state->count = 0;
    state->values = static_cast<T*>(MemoryContextAlloc(aggcontext, sizeof(T) * 1024));
  } else if (state->count == state->capacity) {
    // The sum of two capacities can pass what one palloc'd array may hold long before it passes
    // the 32-bit count: repalloc refuses a size over its limit with an ordinary error.
    if (state->next_capacity > static_cast<int32>(MaxAllocSize / sizeof(T)))
      ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                      errmsg("too many values for median"),
                      errdetail("A group can hold at most %d values.",
                                static_cast<int>(MaxAllocSize / sizeof(T)))));
    state->values = static_cast<T*>(repalloc(state->values, sizeof(T) * state->next_capacity));
    const int32 grown = state->next_capacity;
    const int64 next = static_cast<int64>(state->next_capacity) + state->capacity;
    state->next_capacity = static_cast<int32>(std::min<int64>(next, PG_INT32_MAX));
    state->capacity = grown;
  }
  state->values[state->count++] = from_datum<T>(PG_GETARG_DATUM(1));
  PG_RETURN_POINTER(state);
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
  auto* state = reinterpret_cast<MedianState<T>*>(PG_GETARG_POINTER(0));
  const int32 n = state->count;
  if (n == 0) PG_RETURN_NULL();
  T* v = state->values;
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

ZIMPRA_FUNCTION(zimpra_listagg1_transfn) { return append_value(fcinfo, nullptr); }

ZIMPRA_FUNCTION(zimpra_wm_concat_transfn) { return append_value(fcinfo, ","); }

// The server's string_agg steps check that they run inside an aggregate: they get the
// aggregate's own call record, whose arguments are the same.
ZIMPRA_FUNCTION(zimpra_listagg2_transfn) { return string_agg_transfn(fcinfo); }

ZIMPRA_FUNCTION(zimpra_listagg_finalfn) { return string_agg_finalfn(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median4_transfn) { return median_transfn<float4>(fcinfo, "median4_transfn"); }

ZIMPRA_FUNCTION(zimpra_median4_finalfn) { return median_finalfn<float4>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_median8_transfn) { return median_transfn<float8>(fcinfo, "median8_transfn"); }

ZIMPRA_FUNCTION(zimpra_median8_finalfn) { return median_finalfn<float8>(fcinfo); }
