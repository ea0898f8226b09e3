// plunit: assertions for unit tests written in SQL or PL/pgSQL. A failed assertion raises
// SQLSTATE 23514 with the caller's message (or one naming the assertion) and a detail naming
// it. Each plain entry point and its _message form share one body: the message is read only
// when the call has the message form's argument count.
#include <cmath>

#include "pg/pg.h"

extern "C" {
#include "parser/parse_oper.h"
#include "utils/lsyscache.h"
}

namespace {

// Texts reported when a check fails: default_message becomes the error message unless the call
// supplied its own, while detail is attached either way, so a caller's message never hides which
// assertion failed.
struct Assertion {
  const char* default_message;
  const char* detail;
};

constexpr Assertion kTrue = {"plunit.assert_true exception",
                             "Plunit.assertation fails (assert_true)."};
constexpr Assertion kFalse = {"plunit.assert_false exception",
                              "Plunit.assertation fails (assert_false)."};
constexpr Assertion kNull = {"plunit.assert_null exception",
                             "Plunit.assertation fails (assert_null)."};
constexpr Assertion kNotNull = {"plunit.assert_not_null exception",
                                "Plunit.assertation fails (assert_not_null)."};
// Shared by the exact and the range forms, so a failed range comparison reports these same texts.
constexpr Assertion kEquals = {"plunit.assert_equal exception",
                               "Plunit.assertation fails (assert_equals)."};
constexpr Assertion kNotEquals = {"plunit.assert_not_equal exception",
                                  "Plunit.assertation fails (assert_not_equals)."};
constexpr Assertion kFail = {"plunit.assert_fail exception", "Plunit.assertation (assert_fail)."};

// The message of the call: its last argument when the call has `nargs` arguments (a NULL one is
// an error even when the assertion holds), else the assertion's default.
const char* assert_get_message(FunctionCallInfo fcinfo, int nargs, const Assertion& a) {
  // nargs is the argument count of the message form, so the message sits at index nargs - 1. For
  // assert_equals nargs is 3: a call with two arguments gets the default, a call with three reads
  // argument 2.
  if (PG_NARGS() != nargs) return a.default_message;
  if (PG_ARGISNULL(nargs - 1))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("message is NULL"),
                    errdetail("Message may not be NULL.")));
  return text_to_cstring(PG_GETARG_TEXT_PP(nargs - 1));
}

// Does not return: ereport at ERROR level leaves through PostgreSQL's error handling. The caller's
// text goes through "%s", so a percent sign in it is printed and not taken as a format directive.
[[noreturn]] void fail(const char* message, const Assertion& a) {
  ereport(ERROR,
          (errcode(ERRCODE_CHECK_VIOLATION), errmsg("%s", message), errdetail("%s", a.detail)));
  pg_unreachable();
}

// Equality through the default equality operator of the arguments' type, looked up once per
// call site.
bool assert_equals_base(FunctionCallInfo fcinfo) {
  // fn_extra is null on the first call through this FmgrInfo; later calls find the comparison
  // function there and skip the catalog lookups.
  auto* eq = static_cast<FmgrInfo*>(fcinfo->flinfo->fn_extra);
  if (eq == nullptr) {
    // Only argument 0 is asked for its type, and the operator found for it then receives both
    // values. The result is InvalidOid when the call carries no expression information.
    const Oid type = get_fn_expr_argtype(fcinfo->flinfo, 0);
    if (!OidIsValid(type))
      ereport(ERROR,
              (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not determine data type of input")));
    Oid eqop;
    // Of the less-than, equality and greater-than flags only equality is set, so a type without a
    // default equality operator raises an error here, while an unsortable type is still accepted.
    get_sort_group_operators(type, false, true, false, nullptr, &eqop, nullptr, nullptr);
    const Oid fn = get_opcode(eqop);
    if (!OidIsValid(fn))
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("unknown equal operand for datatype")));
    // The cached entry must live as long as the FmgrInfo pointing to it, hence fn_mcxt; memory
    // from a shorter-lived context would leave fn_extra dangling on the next call.
    eq = static_cast<FmgrInfo*>(MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(FmgrInfo)));
    fmgr_info_cxt(fn, eq, fcinfo->flinfo->fn_mcxt);
    // Stored only once the lookup is complete, so an error above leaves fn_extra null and not half
    // filled.
    fcinfo->flinfo->fn_extra = eq;
  }
  // Neither argument may be NULL here; assert_equals checks that first. The comparison uses the
  // database's default collation, whatever collation the call's expressions carry.
  return DatumGetBool(
      FunctionCall2Coll(eq, DEFAULT_COLLATION_OID, PG_GETARG_DATUM(0), PG_GETARG_DATUM(1)));
}

// Strictly closer than `range`; NaN anywhere is never close.
bool assert_equals_range_base(double expected, double actual, double range) {
  if (range < 0)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("cannot set range to negative number")));
  // With expected 10 and actual 10.5, a range of 0.5 gives false and 0.6 gives true. A range of 0
  // is accepted but matches nothing, not even identical values.
  return range > std::fabs(expected - actual);
}

bool any_null(FunctionCallInfo fcinfo, int n) {
  for (int i = 0; i < n; i++)
    if (PG_ARGISNULL(i)) return true;
  return false;
}

// A NULL condition fails whichever value is wanted, so it satisfies neither assert_true nor
// assert_false.
Datum assert_bool(FunctionCallInfo fcinfo, const Assertion& a, bool wanted) {
  const char* message = assert_get_message(fcinfo, 2, a);
  if (PG_ARGISNULL(0) || PG_GETARG_BOOL(0) != wanted) fail(message, a);
  PG_RETURN_VOID();
}

Datum assert_null(FunctionCallInfo fcinfo, const Assertion& a, bool wanted) {
  const char* message = assert_get_message(fcinfo, 2, a);
  if (PG_ARGISNULL(0) != wanted) fail(message, a);
  PG_RETURN_VOID();
}

// A NULL operand fails the assertion for both values of wanted: two NULLs do not count as equal,
// and a NULL and a value do not pass as different. The NULL test must stay on the left of the ||
// so that the operator never receives one.
Datum assert_equals(FunctionCallInfo fcinfo, const Assertion& a, bool wanted) {
  const char* message = assert_get_message(fcinfo, 3, a);
  if (any_null(fcinfo, 2) || assert_equals_base(fcinfo) != wanted) fail(message, a);
  PG_RETURN_VOID();
}

Datum assert_equals_range(FunctionCallInfo fcinfo, const Assertion& a, bool wanted) {
  const char* message = assert_get_message(fcinfo, 4, a);
  // The range is the third operand and must not be NULL either. A negative range raises its own
  // error for both values of wanted, whereas a NaN operand fails the equality form and passes the
  // inequality form.
  if (any_null(fcinfo, 3) || assert_equals_range_base(PG_GETARG_FLOAT8(0), PG_GETARG_FLOAT8(1),
                                                      PG_GETARG_FLOAT8(2)) != wanted)
    fail(message, a);
  PG_RETURN_VOID();
}

}  // namespace

ZIMPRA_FUNCTION(plunit_assert_true) { return assert_bool(fcinfo, kTrue, true); }
ZIMPRA_FUNCTION(plunit_assert_true_message) { return assert_bool(fcinfo, kTrue, true); }
ZIMPRA_FUNCTION(plunit_assert_false) { return assert_bool(fcinfo, kFalse, false); }
ZIMPRA_FUNCTION(plunit_assert_false_message) { return assert_bool(fcinfo, kFalse, false); }
ZIMPRA_FUNCTION(plunit_assert_null) { return assert_null(fcinfo, kNull, true); }
ZIMPRA_FUNCTION(plunit_assert_null_message) { return assert_null(fcinfo, kNull, true); }
ZIMPRA_FUNCTION(plunit_assert_not_null) { return assert_null(fcinfo, kNotNull, false); }
ZIMPRA_FUNCTION(plunit_assert_not_null_message) { return assert_null(fcinfo, kNotNull, false); }
ZIMPRA_FUNCTION(plunit_assert_equals) { return assert_equals(fcinfo, kEquals, true); }
ZIMPRA_FUNCTION(plunit_assert_equals_message) { return assert_equals(fcinfo, kEquals, true); }
ZIMPRA_FUNCTION(plunit_assert_equals_range) { return assert_equals_range(fcinfo, kEquals, true); }
ZIMPRA_FUNCTION(plunit_assert_equals_range_message) {
  return assert_equals_range(fcinfo, kEquals, true);
}
ZIMPRA_FUNCTION(plunit_assert_not_equals) { return assert_equals(fcinfo, kNotEquals, false); }
ZIMPRA_FUNCTION(plunit_assert_not_equals_message) {
  return assert_equals(fcinfo, kNotEquals, false);
}
ZIMPRA_FUNCTION(plunit_assert_not_equals_range) {
  return assert_equals_range(fcinfo, kNotEquals, false);
}
ZIMPRA_FUNCTION(plunit_assert_not_equals_range_message) {
  return assert_equals_range(fcinfo, kNotEquals, false);
}
// No return statement is needed, since fail never comes back. Without arguments the count differs
// from 1 and the default message is used.
ZIMPRA_FUNCTION(plunit_fail) { fail(assert_get_message(fcinfo, 1, kFail), kFail); }
ZIMPRA_FUNCTION(plunit_fail_message) { fail(assert_get_message(fcinfo, 1, kFail), kFail); }
