// Null handling and choice (nvl, nvl2, lnnvl, decode, greatest, least, concat) with the
// planner support that hands nvl, nvl2 and lnnvl to the server's own expression nodes; value
// dumps, sort keys, unique identifiers and version texts.
#include <cerrno>
#include <clocale>
#include <cstdio>

#include "pg/pg.h"

extern "C" {
#include "access/detoast.h"
#include "access/tupmacs.h"
#include "catalog/pg_namespace.h"
#include "catalog/pg_proc.h"
#include "catalog/pg_type.h"
#include "commands/extension.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/supportnodes.h"
#include "parser/parse_oper.h"
#include "storage/proc.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/catcache.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/uuid.h"
}

#include "zimpra.h"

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
  cache->call =
      static_cast<FunctionCallInfo>(MemoryContextAllocZero(mcxt, SizeForFunctionCallInfo(2)));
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
    cache->compare =
        static_cast<FunctionCallInfo>(MemoryContextAllocZero(mcxt, SizeForFunctionCallInfo(2)));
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

// ---------------------------------------------------------------------------------------------
// Planner support: nvl, nvl2 and lnnvl as the server's own expression nodes.
//
// The executor evaluates COALESCE, CASE and IS NOT TRUE inline, where a function call costs a
// call record and a jump. The dialect evaluates every argument of nvl and nvl2, while COALESCE
// and CASE skip the ones not chosen; so a call is folded only when each argument that the
// server's form may skip can neither fail nor have an effect. The folded node keeps the call's
// type, collation and (by a no-op relabel) its unknown type modifier, so the result looks the
// same to everything above it.

namespace {

// A constant, a column or a parameter of the statement: evaluating it can neither fail nor
// have an effect. A relabelling on top changes nothing. Whole-row references build a row and
// may fail, so they keep the call.
bool evaluation_is_free(const Node* node) {
  while (node != nullptr && IsA(node, RelabelType))
    node = (const Node*)((const RelabelType*)node)->arg;
  if (node == nullptr) return false;
  switch (nodeTag(node)) {
    case T_Const:
      return true;
    case T_Var:
      return ((const Var*)node)->varattno != 0;
    case T_Param:
      return ((const Param*)node)->paramkind == PARAM_EXTERN;
    default:
      return false;
  }
}

// The folded node with the call's result type and collation; a type modifier that the server's
// node would derive from its arguments is hidden again, as a function call has none.
Node* as_call_result(Node* folded, const FuncExpr* call) {
  if (exprTypmod(folded) == -1) return folded;
  return (Node*)makeRelabelType((Expr*)folded, call->funcresulttype, -1, call->funccollid,
                                COERCE_IMPLICIT_CAST);
}

// The call under simplification when its arguments fit the folded form: of the call's result
// type (the declarations unify them) and returning no sets.
const FuncExpr* simplifiable_call(Node* rawreq, int nargs) {
  if (!IsA(rawreq, SupportRequestSimplify)) return nullptr;
  const FuncExpr* call = ((SupportRequestSimplify*)rawreq)->fcall;
  if (call == nullptr || list_length(call->args) != nargs || call->funcretset) return nullptr;
  if (expression_returns_set((Node*)call->args)) return nullptr;
  return call;
}

}  // namespace

// lnnvl(c) is c IS NOT TRUE, whatever c is: both evaluate c once.
ZIMPRA_FUNCTION(zimpra_lnnvl_support) {
  const FuncExpr* call = simplifiable_call((Node*)PG_GETARG_POINTER(0), 1);
  if (call == nullptr || exprType((Node*)linitial(call->args)) != BOOLOID)
    PG_RETURN_POINTER(nullptr);
  BooleanTest* test = makeNode(BooleanTest);
  test->arg = (Expr*)linitial(call->args);
  test->booltesttype = IS_NOT_TRUE;
  test->location = call->location;
  PG_RETURN_POINTER(test);
}

// nvl(a, b) is COALESCE(a, b) when b costs nothing to evaluate.
ZIMPRA_FUNCTION(zimpra_nvl_support) {
  const FuncExpr* call = simplifiable_call((Node*)PG_GETARG_POINTER(0), 2);
  if (call == nullptr) PG_RETURN_POINTER(nullptr);
  Node* a = (Node*)linitial(call->args);
  Node* b = (Node*)lsecond(call->args);
  if (!evaluation_is_free(b) || exprType(a) != call->funcresulttype ||
      exprType(b) != call->funcresulttype)
    PG_RETURN_POINTER(nullptr);
  CoalesceExpr* coalesce = makeNode(CoalesceExpr);
  coalesce->coalescetype = call->funcresulttype;
  coalesce->coalescecollid = call->funccollid;
  coalesce->args = list_make2(a, b);
  coalesce->location = call->location;
  PG_RETURN_POINTER(as_call_result((Node*)coalesce, call));
}

// nvl2(x, a, b) is CASE WHEN x IS NOT NULL THEN a ELSE b END when a and b cost nothing to
// evaluate. The null test is the plain one: a row whose fields are all NULL is still a value.
ZIMPRA_FUNCTION(zimpra_nvl2_support) {
  const FuncExpr* call = simplifiable_call((Node*)PG_GETARG_POINTER(0), 3);
  if (call == nullptr) PG_RETURN_POINTER(nullptr);
  Node* x = (Node*)linitial(call->args);
  Node* a = (Node*)lsecond(call->args);
  Node* b = (Node*)lthird(call->args);
  if (!evaluation_is_free(a) || !evaluation_is_free(b) || exprType(a) != call->funcresulttype ||
      exprType(b) != call->funcresulttype)
    PG_RETURN_POINTER(nullptr);
  // The text form's first argument may come through a binary-compatible cast (varchar to
  // text), which changes no NULL: the test reads the value itself, as through "any".
  while (IsA(x, RelabelType)) x = (Node*)((RelabelType*)x)->arg;
  NullTest* test = makeNode(NullTest);
  test->arg = (Expr*)x;
  test->nulltesttype = IS_NOT_NULL;
  test->argisrow = false;
  test->location = -1;
  CaseWhen* when = makeNode(CaseWhen);
  when->expr = (Expr*)test;
  when->result = (Expr*)a;
  when->location = -1;
  CaseExpr* expr = makeNode(CaseExpr);
  expr->casetype = call->funcresulttype;
  expr->casecollid = call->funccollid;
  expr->arg = nullptr;
  expr->args = list_make1(when);
  expr->defresult = (Expr*)b;
  expr->location = call->location;
  PG_RETURN_POINTER(as_call_result((Node*)expr, call));
}

// ---------------------------------------------------------------------------------------------
// dump: the type, the stored size and the stored bytes of a value.

ZIMPRA_FUNCTION(zimpra_dump) {
  const Oid type = get_fn_expr_argtype(fcinfo->flinfo, 0);
  if (!OidIsValid(type))
    ereport(ERROR,
            (errcode(ERRCODE_INTERNAL_ERROR), errmsg("function is called from invalid context")));
  if (PG_ARGISNULL(0))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("argument is NULL")));
  const int format = (PG_NARGS() > 1 && !PG_ARGISNULL(1)) ? PG_GETARG_INT32(1) : 10;

  // The argument's type is fixed at a call site: its storage is looked up once.
  struct TypeStorage {
    Oid type;
    int16 typlen;
    bool typbyval;
  };
  auto* storage = static_cast<TypeStorage*>(fcinfo->flinfo->fn_extra);
  if (storage == nullptr || storage->type != type) {
    int16 len;
    bool byval;
    get_typlenbyval(type, &len, &byval);
    if (storage == nullptr)
      storage = static_cast<TypeStorage*>(
          MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(TypeStorage)));
    *storage = {type, len, byval};
    fcinfo->flinfo->fn_extra = storage;
  }
  const int16 typlen = storage->typlen;
  const bool typbyval = storage->typbyval;
  Datum value = PG_GETARG_DATUM(0);
  // An expanded value (a PL/pgSQL array or record variable) is a pointer to memory: its stored
  // form is the flat one it would be written as.
  if (typlen == -1 && VARATT_IS_EXTERNAL_EXPANDED(DatumGetPointer(value)))
    value =
        PointerGetDatum(detoast_external_attr(reinterpret_cast<varlena*>(DatumGetPointer(value))));
  const Size size = datumGetSize(value, typbyval, typlen);

  StringInfoData out;
  initStringInfo(&out);
  appendStringInfo(&out, "Typ=%u Len=%zu: ", type, size);
  if (format != 8 && format != 10 && format != 16 && format != 17)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unknown format"),
                    errdetail("Format %d is not one of 8 (octal), 10 (decimal), 16 (hexadecimal) "
                              "and 17 (characters).",
                              format)));

  // A by-value datum is dumped from its value word in memory order.
  const unsigned char* bytes = typbyval
                                   ? reinterpret_cast<const unsigned char*>(&value)
                                   : reinterpret_cast<const unsigned char*>(DatumGetPointer(value));
  const Size count = typbyval ? Min(size, sizeof(Datum)) : size;
  enlargeStringInfo(&out, static_cast<int>(Min(count * 4, (Size)MaxAllocSize / 2)));
  static const char digits[] = "0123456789abcdef";
  const unsigned base = format == 8 ? 8 : format == 16 ? 16 : 10;
  for (Size k = 0; k < count; ++k) {
    const unsigned char b = bytes[k];
    if (k > 0) appendStringInfoChar(&out, ',');
    if (format == 17) {  // the character, or "?" for a control or non-ASCII byte
      appendStringInfoChar(&out, (b < 32 || b >= 127) ? '?' : static_cast<char>(b));
      continue;
    }
    char buf[4];
    int n = 0;
    unsigned v = b;
    do {
      buf[n++] = digits[v % base];
      v /= base;
    } while (v != 0);
    while (n > 0) appendStringInfoChar(&out, buf[--n]);
  }
  PG_RETURN_TEXT_P(cstring_to_text_with_len(out.data, out.len));
}

// ---------------------------------------------------------------------------------------------
// nlssort: a binary sort key of a text under a collation locale. The locale is a locale object,
// so no process-wide locale changes and an error half way leaves nothing switched; the object
// for the last name used is kept.

namespace {

text* nls_sort_default = nullptr;  // set_nls_sort's name, in TopMemoryContext
char* nls_locale_name = nullptr;   // the name of nls_locale, in TopMemoryContext
locale_t nls_locale = nullptr;
uint64 nls_multiplier = 1;  // key bytes per input byte, as last seen

locale_t collation_locale(const char* name) {
  if (nls_locale != nullptr && strcmp(nls_locale_name, name) == 0) return nls_locale;
  locale_t loc = newlocale(LC_COLLATE_MASK, name, nullptr);
  if (loc == nullptr) {
    // A name the caller gave: a bad argument, with the system's reason (errno is newlocale's).
    const bool unknown = errno == ENOENT;
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
             errmsg("failed to set the requested LC_COLLATE value [%s]", name),
             unknown ? errdetail("The operating system could not find any locale data for the "
                                 "locale name \"%s\".",
                                 name)
                     : errdetail("Creating the locale failed: %m.")));
  }
  char* copy = MemoryContextStrdup(TopMemoryContext, name);
  if (nls_locale != nullptr) {
    freelocale(nls_locale);
    pfree(nls_locale_name);
  }
  nls_locale = loc;
  nls_locale_name = copy;
  return loc;
}

// The key of str (len bytes) under loc, or under the process's collation locale when loc is
// null, into a bytea.
bytea* sort_key(const char* str, Size len, locale_t loc) {
  constexpr Size limit = MaxAllocSize - VARHDRSZ;
  auto transform = [loc](char* dst, const char* src, Size n) {
    return loc != nullptr ? strxfrm_l(dst, src, n, loc) : strxfrm(dst, src, n);
  };
  Size size = (len != 0 && nls_multiplier > (limit - 1) / len) ? limit : len * nls_multiplier + 1;
  bytea* key = static_cast<bytea*>(palloc(VARHDRSZ + size));
  Size n = transform(VARDATA(key), str, size);
  while (n >= size) {
    if (n >= limit)
      ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("sort key is too large")));
    pfree(key);
    size = n + 1;
    key = static_cast<bytea*>(palloc(VARHDRSZ + size));
    n = transform(VARDATA(key), str, size);
    if (len != 0) nls_multiplier = n / len + 2;
  }
  if (len != 0 && n < (len * nls_multiplier) / 4) nls_multiplier = n / len + 1;
  SET_VARSIZE(key, VARHDRSZ + n);
  return key;
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_set_nls_sort) {
  text* name = PG_GETARG_TEXT_PP(0);
  text* copy = static_cast<text*>(MemoryContextAlloc(TopMemoryContext, VARSIZE_ANY(name)));
  memcpy(copy, name, VARSIZE_ANY(name));
  if (nls_sort_default != nullptr) pfree(nls_sort_default);
  nls_sort_default = copy;
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(zimpra_nlssort) {
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  text* value = PG_GETARG_TEXT_PP(0);
  const text* locale_arg =
      (PG_NARGS() > 1 && !PG_ARGISNULL(1)) ? PG_GETARG_TEXT_PP(1) : nls_sort_default;
  locale_t loc = nullptr;
  if (locale_arg != nullptr && VARSIZE_ANY_EXHDR(locale_arg) != 0) {
    char* name = text_to_cstring(locale_arg);
    loc = collation_locale(name);
    pfree(name);
  }
  char* str = text_to_cstring(value);
  bytea* key = sort_key(str, strlen(str), loc);
  pfree(str);
  PG_RETURN_BYTEA_P(key);
}

// ---------------------------------------------------------------------------------------------
// sys_guid: 16 bytes from the generator that zimpra.sys_guid_source names. The generator's
// lookup is kept for the rest of the transaction that made it.

namespace {

struct GuidGenerator {
  Oid oid = InvalidOid;
  LocalTransactionId lxid = InvalidLocalTransactionId;
  char name[32] = {};
  Oid user = InvalidOid;     // the role whose EXECUTE right was last checked
  FmgrInfo* call = nullptr;  // in TopTransactionContext
};
GuidGenerator guid_generator;

Oid get_uuid_generate_func_oid(const char* name) {
  // The server's generator by its catalogue entry, not by its C symbol: the symbol also serves
  // uuidv4 (18), whose EXECUTE right is another one.
  Oid schema = PG_CATALOG_NAMESPACE;
  if (strcmp(name, "gen_random_uuid") != 0) {
    const Oid extension = get_extension_oid("uuid-ossp", true);
    if (!OidIsValid(extension))
      ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                      errmsg("extension \"uuid-ossp\" is not installed"),
                      errhint("the extension \"uuid-ossp\" should be installed before using "
                              "\"sys_guid\" function")));
    schema = get_extension_schema(extension);
  }
  Oid found = InvalidOid;
  CatCList* list = SearchSysCacheList1(PROCNAMEARGSNSP, CStringGetDatum(name));
  for (int k = 0; k < list->n_members && !OidIsValid(found); ++k) {
    const auto* proc = reinterpret_cast<Form_pg_proc>(GETSTRUCT(&list->members[k]->tuple));
    if (proc->pronamespace == schema && proc->pronargs == 0 && proc->prorettype == UUIDOID)
      found = proc->oid;
  }
  ReleaseSysCacheList(list);
  return found;
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_sys_guid) {
  const char* source = zimpra_sys_guid_source != nullptr ? zimpra_sys_guid_source : "";
  GuidGenerator& g = guid_generator;
  if (!OidIsValid(g.oid) || g.lxid != MyProc->vxid.lxid ||
      strncmp(g.name, source, sizeof g.name) != 0) {
    g.oid = InvalidOid;
    const Oid oid = get_uuid_generate_func_oid(source);
    if (!OidIsValid(oid))
      ereport(ERROR,
              (errcode(ERRCODE_INTERNAL_ERROR), errmsg("function \"%s\" doesn't exist", source)));
    FmgrInfo* call =
        static_cast<FmgrInfo*>(MemoryContextAllocZero(TopTransactionContext, sizeof(FmgrInfo)));
    fmgr_info_cxt(oid, call, TopTransactionContext);
    snprintf(g.name, sizeof g.name, "%s", source);
    g.call = call;
    g.lxid = MyProc->vxid.lxid;
    g.oid = oid;
    g.user = InvalidOid;
  }
  // sys_guid is no way around the generator's own EXECUTE right; the role may change within a
  // transaction (SET ROLE, security definer functions), so the check follows it.
  const Oid user = GetUserId();
  if (g.user != user) {
    if (object_aclcheck(ProcedureRelationId, g.oid, user, ACL_EXECUTE) != ACLCHECK_OK)
      aclcheck_error(ACLCHECK_NO_PRIV, OBJECT_FUNCTION, get_func_name(g.oid));
    g.user = user;
  }
  const pg_uuid_t* uuid = DatumGetUUIDP(FunctionCall0Coll(g.call, InvalidOid));
  bytea* result = static_cast<bytea*>(palloc(VARHDRSZ + UUID_LEN));
  SET_VARSIZE(result, VARHDRSZ + UUID_LEN);
  memcpy(VARDATA(result), uuid->data, UUID_LEN);
  PG_RETURN_BYTEA_P(result);
}

// ---------------------------------------------------------------------------------------------
// Version texts: those of the server headers this library was built with.

namespace {
constexpr int kMajor = PG_VERSION_NUM / 10000;
constexpr int kMinor = PG_VERSION_NUM % 100;

text* version_text(const char* prefix) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s%d.%d", prefix, kMajor, kMinor);
  return cstring_to_text(buf);
}
}  // namespace

ZIMPRA_FUNCTION(zimpra_get_major_version) { PG_RETURN_TEXT_P(version_text("PostgreSQL ")); }

ZIMPRA_FUNCTION(zimpra_get_major_version_num) {
  PG_RETURN_TEXT_P(cstring_to_text(PG_MAJORVERSION));
}

ZIMPRA_FUNCTION(zimpra_get_full_version_num) { PG_RETURN_TEXT_P(version_text("")); }

ZIMPRA_FUNCTION(zimpra_get_platform) {
  PG_RETURN_TEXT_P(cstring_to_text(sizeof(void*) == 8 ? "64bit" : "32bit"));
}

ZIMPRA_FUNCTION(zimpra_get_status) { PG_RETURN_TEXT_P(cstring_to_text("Production")); }
