// Null handling and choice: nvl, nvl2, lnnvl, decode, greatest, least, concat.
#include "pg/pg.h"

extern "C" {
#include "access/tupmacs.h"
#include "catalog/pg_type.h"
#include "parser/parse_oper.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
}

ZIMPRA_FUNCTION(zimpra_nvl) {
  if (!PG_ARGISNULL(0)) PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  if (!PG_ARGISNULL(1)) PG_RETURN_DATUM(PG_GETARG_DATUM(1));
  PG_RETURN_NULL();
}

// Two plain branches, not an argument index computed from the first null flag: the computed
// index makes the loads of the chosen argument wait on that flag, a chain that costs about a
// fifth of the call.
ZIMPRA_FUNCTION(zimpra_nvl2) {
  if (!PG_ARGISNULL(0)) {
    if (PG_ARGISNULL(1)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(1));
  }
  if (PG_ARGISNULL(2)) PG_RETURN_NULL();
  PG_RETURN_DATUM(PG_GETARG_DATUM(2));
}

ZIMPRA_FUNCTION(zimpra_lnnvl) {
  if (PG_ARGISNULL(0)) PG_RETURN_BOOL(true);
  PG_RETURN_BOOL(!PG_GETARG_BOOL(0));
}

namespace {

// How a call site compares values: through the type's equality function, or, for the built-in
// types whose equality is that of plain integers, inline.
enum class InlineCompare : uint8 { none, boolean, int32, uint32, int64 };

// The equality cache of a decode call site: the equality's call handle, plus its call record
// built once and the inline form where there is one, so that a comparison costs no set-up.
struct DecodeCache {
  FmgrInfo eq;  // first, so fn_extra is also the equality's call handle
  InlineCompare inline_eq;
  FunctionCallInfo call;  // two arguments, on eq
};

InlineCompare inline_equality_of(Oid proc) {
  switch (proc) {
    case F_BOOLEQ:
      return InlineCompare::boolean;
    case F_INT4EQ:
    case F_DATE_EQ:
      return InlineCompare::int32;
    case F_OIDEQ:
      return InlineCompare::uint32;
    case F_INT8EQ:
    case F_TIMESTAMP_EQ:
    case F_TIMESTAMPTZ_EQ:
      return InlineCompare::int64;
    default:
      return InlineCompare::none;
  }
}

bool inline_equal(InlineCompare kind, Datum a, Datum b) {
  switch (kind) {
    case InlineCompare::boolean:
      return DatumGetBool(a) == DatumGetBool(b);
    case InlineCompare::int32:
      return DatumGetInt32(a) == DatumGetInt32(b);
    case InlineCompare::uint32:
      return DatumGetObjectId(a) == DatumGetObjectId(b);
    case InlineCompare::int64:
      return DatumGetInt64(a) == DatumGetInt64(b);
    case InlineCompare::none:
      break;
  }
  return false;
}

DecodeCache* decode_cache(FunctionCallInfo fcinfo) {
  auto* cache = static_cast<DecodeCache*>(fcinfo->flinfo->fn_extra);
  if (cache != nullptr) return cache;
  const Oid type = get_fn_expr_argtype(fcinfo->flinfo, 0);
  Oid eqop;
  get_sort_group_operators(type, false, true, false, nullptr, &eqop, nullptr, nullptr);
  MemoryContext mcxt = fcinfo->flinfo->fn_mcxt;
  cache = static_cast<DecodeCache*>(MemoryContextAllocZero(mcxt, sizeof(DecodeCache)));
  fmgr_info_cxt(get_opcode(eqop), &cache->eq, mcxt);
  cache->inline_eq = inline_equality_of(cache->eq.fn_oid);
  cache->call = static_cast<FunctionCallInfo>(
      MemoryContextAllocZero(mcxt, SizeForFunctionCallInfo(2)));
  InitFunctionCallInfoData(*cache->call, &cache->eq, 2, InvalidOid, nullptr, nullptr);
  fcinfo->flinfo->fn_extra = cache;  // only once every lookup has succeeded
  return cache;
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_decode) {
  const int nargs = PG_NARGS();
  // With an even count the last argument is the default.
  const int search_end = (nargs % 2 == 0) ? nargs - 1 : nargs;
  int selected = (nargs % 2 == 0) ? nargs - 1 : -1;

  if (PG_ARGISNULL(0)) {
    for (int i = 1; i + 1 < nargs && i < search_end; i += 2) {
      if (PG_ARGISNULL(i)) {
        selected = i + 1;
        break;
      }
    }
  } else {
    const DecodeCache* cache = decode_cache(fcinfo);
    const Datum expr = PG_GETARG_DATUM(0);
    if (cache->inline_eq != InlineCompare::none) {
      for (int i = 1; i + 1 < nargs && i < search_end; i += 2) {
        if (PG_ARGISNULL(i)) continue;
        if (inline_equal(cache->inline_eq, expr, PG_GETARG_DATUM(i))) {
          selected = i + 1;
          break;
        }
      }
    } else {
      FunctionCallInfo call = cache->call;
      call->fncollation = PG_GET_COLLATION();
      for (int i = 1; i + 1 < nargs && i < search_end; i += 2) {
        if (PG_ARGISNULL(i)) continue;
        call->args[0].value = expr;
        call->args[0].isnull = false;
        call->args[1].value = PG_GETARG_DATUM(i);
        call->args[1].isnull = false;
        call->isnull = false;
        const Datum equal = FunctionCallInvoke(call);
        if (call->isnull) elog(ERROR, "function %u returned NULL", cache->eq.fn_oid);
        if (DatumGetBool(equal)) {
          selected = i + 1;
          break;
        }
      }
    }
  }

  if (selected < 0 || PG_ARGISNULL(selected)) PG_RETURN_NULL();
  PG_RETURN_DATUM(PG_GETARG_DATUM(selected));
}

namespace {

// The comparison cache of a greatest/least call site: the array metadata and comparison handle,
// plus what lets a call skip per-call set-up: the comparison's call record, built once, and for
// the built-in integer and date/time types (whose ordering is plain integer order) the
// comparison done inline. Walking the elements directly, instead of through an array iterator,
// saves the iterator's allocation.
enum class InlineOrder : uint8 { none, int16, int32, int64 };

struct ExtremeCache {
  ArrayMetaState meta;  // first, so fn_extra is also the array metadata record
  InlineOrder order;
  FunctionCallInfo compare;  // two arguments, on meta.proc
};

InlineOrder inline_order_of(Oid proc) {
  switch (proc) {
    case F_INT2GT:
    case F_INT2LT:
      return InlineOrder::int16;
    case F_INT4GT:
    case F_INT4LT:
    case F_DATE_GT:
    case F_DATE_LT:
      return InlineOrder::int32;
    case F_INT8GT:
    case F_INT8LT:
    case F_TIMESTAMP_GT:
    case F_TIMESTAMP_LT:
    case F_TIMESTAMPTZ_GT:
    case F_TIMESTAMPTZ_LT:
      return InlineOrder::int64;
    default:
      return InlineOrder::none;
  }
}

// Whether the running value wins against the element: running > element for greatest,
// running < element for least.
template <bool Greatest, typename T>
inline bool keeps(T running, T element) {
  return Greatest ? running > element : running < element;
}

}  // namespace

// Running value against every element; the comparison keeps the running value only when it
// wins strictly, so of equal values the later one is returned.
template <bool Greatest>
static Datum choose_extreme(FunctionCallInfo fcinfo) {
  // The array is rarely toasted and rarely has a null bitmap: test both inline, so that the
  // common call makes no call out but the comparisons.
  const Datum array_arg = PG_GETARG_DATUM(1);
  ArrayType* array = VARATT_IS_EXTENDED(DatumGetPointer(array_arg))
                         ? DatumGetArrayTypeP(array_arg)
                         : reinterpret_cast<ArrayType*>(DatumGetPointer(array_arg));
  if (ARR_HASNULL(array) && array_contains_nulls(array)) PG_RETURN_NULL();

  auto* cache = static_cast<ExtremeCache*>(fcinfo->flinfo->fn_extra);
  if (cache == nullptr) {
    cache = static_cast<ExtremeCache*>(
        MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(ExtremeCache)));
    cache->meta.element_type = ~ARR_ELEMTYPE(array);
    fcinfo->flinfo->fn_extra = cache;
  }
  const Oid element_type = ARR_ELEMTYPE(array);
  if (cache->meta.element_type != element_type) {
    ArrayMetaState& meta = cache->meta;
    meta.element_type = ~element_type;  // matches nothing until the lookups below all succeed
    Oid op;
    if (Greatest)
      get_sort_group_operators(element_type, false, false, true, nullptr, nullptr, &op, nullptr);
    else
      get_sort_group_operators(element_type, true, false, false, &op, nullptr, nullptr, nullptr);
    get_typlenbyvalalign(element_type, &meta.typlen, &meta.typbyval, &meta.typalign);
    fmgr_info_cxt(get_opcode(op), &meta.proc, fcinfo->flinfo->fn_mcxt);
    if (cache->compare == nullptr)
      cache->compare = static_cast<FunctionCallInfo>(
          MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, SizeForFunctionCallInfo(2)));
    InitFunctionCallInfoData(*cache->compare, &meta.proc, 2, InvalidOid, nullptr, nullptr);
    cache->order = inline_order_of(meta.proc.fn_oid);
    meta.element_type = element_type;
  }

  const ArrayMetaState& meta = cache->meta;
  const int ndim = ARR_NDIM(array);
  const int nitems = ndim == 1 ? ARR_DIMS(array)[0] : ArrayGetNItems(ndim, ARR_DIMS(array));
  // No element is NULL, so every element is in the data area, one after the other.
  const char* p = ARR_DATA_PTR(array);
  Datum running = PG_GETARG_DATUM(0);
  switch (cache->order) {
    case InlineOrder::int16:
      for (int k = 0; k < nitems; ++k, p += sizeof(int16)) {
        const Datum value = fetch_att(p, true, sizeof(int16));
        if (!keeps<Greatest>(DatumGetInt16(running), DatumGetInt16(value))) running = value;
      }
      break;
    case InlineOrder::int32:
      for (int k = 0; k < nitems; ++k, p += sizeof(int32)) {
        const Datum value = fetch_att(p, true, sizeof(int32));
        if (!keeps<Greatest>(DatumGetInt32(running), DatumGetInt32(value))) running = value;
      }
      break;
    case InlineOrder::int64:
      for (int k = 0; k < nitems; ++k, p += sizeof(int64)) {
        const Datum value = fetch_att(p, true, sizeof(int64));
        if (!keeps<Greatest>(DatumGetInt64(running), DatumGetInt64(value))) running = value;
      }
      break;
    case InlineOrder::none: {
      FunctionCallInfo compare = cache->compare;
      compare->fncollation = PG_GET_COLLATION();
      for (int k = 0; k < nitems; ++k) {
        const Datum value = fetch_att(p, meta.typbyval, meta.typlen);
        p = att_addlength_pointer(p, meta.typlen, p);
        p = reinterpret_cast<const char*>(att_align_nominal(p, meta.typalign));
        compare->args[0].value = running;
        compare->args[0].isnull = false;
        compare->args[1].value = value;
        compare->args[1].isnull = false;
        compare->isnull = false;
        const Datum wins = FunctionCallInvoke(compare);
        if (compare->isnull) elog(ERROR, "function %u returned NULL", meta.proc.fn_oid);
        if (!DatumGetBool(wins)) running = value;
      }
      break;
    }
  }
  // A by-value datum is its own copy; a by-reference one may point into the array, so it is
  // copied before the array is freed.
  Datum result = meta.typbyval ? running : datumCopy(running, false, meta.typlen);
  PG_FREE_IF_COPY(array, 1);
  PG_RETURN_DATUM(result);
}

// The same choice over arguments passed one by one, for the fixed-arity declarations: the
// executor then builds no array per row, which costs several times the comparisons. Declared
// strict, so no argument is NULL; all arguments share the first one's type. An argument is
// returned as it came in, as functions may.
struct ArgsCache {
  FmgrInfo proc;
  InlineOrder order;
  FunctionCallInfo compare;  // two arguments, on proc
};

template <bool Greatest>
static Datum choose_extreme_args(FunctionCallInfo fcinfo) {
  auto* cache = static_cast<ArgsCache*>(fcinfo->flinfo->fn_extra);
  if (cache == nullptr) {
    const Oid type = get_fn_expr_argtype(fcinfo->flinfo, 0);
    Oid op;
    if (Greatest)
      get_sort_group_operators(type, false, false, true, nullptr, nullptr, &op, nullptr);
    else
      get_sort_group_operators(type, true, false, false, &op, nullptr, nullptr, nullptr);
    MemoryContext mcxt = fcinfo->flinfo->fn_mcxt;
    cache = static_cast<ArgsCache*>(MemoryContextAllocZero(mcxt, sizeof(ArgsCache)));
    fmgr_info_cxt(get_opcode(op), &cache->proc, mcxt);
    cache->order = inline_order_of(cache->proc.fn_oid);
    cache->compare = static_cast<FunctionCallInfo>(
        MemoryContextAllocZero(mcxt, SizeForFunctionCallInfo(2)));
    InitFunctionCallInfoData(*cache->compare, &cache->proc, 2, InvalidOid, nullptr, nullptr);
    fcinfo->flinfo->fn_extra = cache;  // only once every lookup has succeeded
  }

  const int nargs = PG_NARGS();
  int chosen = 0;
  switch (cache->order) {
    case InlineOrder::int16:
      for (int k = 1; k < nargs; ++k)
        if (!keeps<Greatest>(PG_GETARG_INT16(chosen), PG_GETARG_INT16(k))) chosen = k;
      break;
    case InlineOrder::int32:
      for (int k = 1; k < nargs; ++k)
        if (!keeps<Greatest>(PG_GETARG_INT32(chosen), PG_GETARG_INT32(k))) chosen = k;
      break;
    case InlineOrder::int64:
      for (int k = 1; k < nargs; ++k)
        if (!keeps<Greatest>(PG_GETARG_INT64(chosen), PG_GETARG_INT64(k))) chosen = k;
      break;
    case InlineOrder::none: {
      FunctionCallInfo compare = cache->compare;
      compare->fncollation = PG_GET_COLLATION();
      for (int k = 1; k < nargs; ++k) {
        compare->args[0].value = PG_GETARG_DATUM(chosen);
        compare->args[0].isnull = false;
        compare->args[1].value = PG_GETARG_DATUM(k);
        compare->args[1].isnull = false;
        compare->isnull = false;
        const Datum wins = FunctionCallInvoke(compare);
        if (compare->isnull) elog(ERROR, "function %u returned NULL", cache->proc.fn_oid);
        if (!DatumGetBool(wins)) chosen = k;
      }
      break;
    }
  }
  PG_RETURN_DATUM(PG_GETARG_DATUM(chosen));
}

ZIMPRA_FUNCTION(zimpra_greatest) { return choose_extreme<true>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_least) { return choose_extreme<false>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_greatest_args) { return choose_extreme_args<true>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_least_args) { return choose_extreme_args<false>(fcinfo); }

ZIMPRA_FUNCTION(zimpra_concat) {
  if (PG_ARGISNULL(0)) {
    if (PG_ARGISNULL(1)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(1));
  }
  if (PG_ARGISNULL(1)) PG_RETURN_DATUM(PG_GETARG_DATUM(0));

  text* a = PG_GETARG_TEXT_PP(0);
  text* b = PG_GETARG_TEXT_PP(1);
  const Size la = VARSIZE_ANY_EXHDR(a);
  const Size lb = VARSIZE_ANY_EXHDR(b);
  text* result = static_cast<text*>(palloc(la + lb + VARHDRSZ));
  SET_VARSIZE(result, la + lb + VARHDRSZ);
  memcpy(VARDATA(result), VARDATA_ANY(a), la);
  memcpy(VARDATA(result) + la, VARDATA_ANY(b), lb);
  PG_RETURN_TEXT_P(result);
}
