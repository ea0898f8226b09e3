// Null handling and choice: nvl, nvl2, lnnvl, decode, greatest, least, concat.
#include "pg/pg.h"

extern "C" {
#include "catalog/pg_type.h"
#include "parser/parse_oper.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
}

ZIMPRA_FUNCTION(ora_nvl) {
  if (!PG_ARGISNULL(0)) PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  if (!PG_ARGISNULL(1)) PG_RETURN_DATUM(PG_GETARG_DATUM(1));
  PG_RETURN_NULL();
}

ZIMPRA_FUNCTION(ora_nvl2) {
  int chosen = PG_ARGISNULL(0) ? 2 : 1;
  if (PG_ARGISNULL(chosen)) PG_RETURN_NULL();
  PG_RETURN_DATUM(PG_GETARG_DATUM(chosen));
}

ZIMPRA_FUNCTION(ora_lnnvl) {
  if (PG_ARGISNULL(0)) PG_RETURN_BOOL(true);
  PG_RETURN_BOOL(!PG_GETARG_BOOL(0));
}

ZIMPRA_FUNCTION(ora_decode) {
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
    FmgrInfo* eq = static_cast<FmgrInfo*>(fcinfo->flinfo->fn_extra);
    if (eq == nullptr) {
      Oid type = get_fn_expr_argtype(fcinfo->flinfo, 0);
      Oid eqop;
      get_sort_group_operators(type, false, true, false, nullptr, &eqop, nullptr, nullptr);
      MemoryContext old = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
      eq = static_cast<FmgrInfo*>(palloc(sizeof(FmgrInfo)));
      fmgr_info(get_opcode(eqop), eq);
      MemoryContextSwitchTo(old);
      fcinfo->flinfo->fn_extra = eq;
    }
    const Oid collation = PG_GET_COLLATION();
    const Datum expr = PG_GETARG_DATUM(0);
    for (int i = 1; i + 1 < nargs && i < search_end; i += 2) {
      if (PG_ARGISNULL(i)) continue;
      if (DatumGetBool(FunctionCall2Coll(eq, collation, expr, PG_GETARG_DATUM(i)))) {
        selected = i + 1;
        break;
      }
    }
  }

  if (selected < 0 || PG_ARGISNULL(selected)) PG_RETURN_NULL();
  PG_RETURN_DATUM(PG_GETARG_DATUM(selected));
}

// Running value against every element; the comparison keeps the running value only when it
// wins strictly, so of equal values the later one is returned.
static Datum choose_extreme(FunctionCallInfo fcinfo, bool greatest) {
  ArrayType* array = PG_GETARG_ARRAYTYPE_P(1);
  if (array_contains_nulls(array)) PG_RETURN_NULL();

  auto* state = static_cast<ArrayMetaState*>(fcinfo->flinfo->fn_extra);
  if (state == nullptr) {
    state = static_cast<ArrayMetaState*>(
        MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(ArrayMetaState)));
    state->element_type = ~ARR_ELEMTYPE(array);
    fcinfo->flinfo->fn_extra = state;
  }
  const Oid element_type = ARR_ELEMTYPE(array);
  if (state->element_type != element_type) {
    Oid op;
    if (greatest)
      get_sort_group_operators(element_type, false, false, true, nullptr, nullptr, &op, nullptr);
    else
      get_sort_group_operators(element_type, true, false, false, &op, nullptr, nullptr, nullptr);
    get_typlenbyvalalign(element_type, &state->typlen, &state->typbyval, &state->typalign);
    fmgr_info_cxt(get_opcode(op), &state->proc, fcinfo->flinfo->fn_mcxt);
    state->element_type = element_type;
  }

  const Oid collation = PG_GET_COLLATION();
  Datum running = PG_GETARG_DATUM(0);
  ArrayIterator it = array_create_iterator(array, 0, state);
  Datum value;
  bool isnull;
  while (array_iterate(it, &value, &isnull)) {
    if (!DatumGetBool(FunctionCall2Coll(&state->proc, collation, running, value))) running = value;
  }
  Datum result = datumCopy(running, state->typbyval, state->typlen);
  array_free_iterator(it);
  PG_FREE_IF_COPY(array, 1);
  PG_RETURN_DATUM(result);
}

ZIMPRA_FUNCTION(ora_greatest) { return choose_extreme(fcinfo, true); }

ZIMPRA_FUNCTION(ora_least) { return choose_extreme(fcinfo, false); }

ZIMPRA_FUNCTION(ora_concat) {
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
