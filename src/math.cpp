// remainder(x, y): x - y * round(x / y), the quotient rounded to nearest with halves away from
// zero, for smallint, integer, bigint and numeric.
#include "pg/pg.h"

extern "C" {
#include "utils/numeric.h"
}

namespace {

[[noreturn]] void division_by_zero() {
  ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
}

// Exact at every width: with x = y * t + r (t truncated, r of the sign of x, |r| < |y|), rounding
// the quotient away from zero moves it one step exactly when 2|r| >= |y|, and the result is then
// r - sign(r) * |y|. In 128 bits nothing overflows, not even |y| of the most negative bigint; a
// double quotient would be wrong beyond 2^53.
__int128 integer_remainder(__int128 x, __int128 y) {
  if (y == 0) division_by_zero();
  if (y == -1) return 0;
  const __int128 r = x % y;
  const __int128 abs_r = r < 0 ? -r : r;
  const __int128 abs_y = y < 0 ? -y : y;
  if (2 * abs_r < abs_y) return r;
  return r < 0 ? r + abs_y : r - abs_y;
}

int numeric_cmp_value(Numeric a, Numeric b) {
  return DatumGetInt32(DirectFunctionCall2(numeric_cmp, NumericGetDatum(a), NumericGetDatum(b)));
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_reminder_smallint) {
  PG_RETURN_INT16(static_cast<int16>(integer_remainder(PG_GETARG_INT16(0), PG_GETARG_INT16(1))));
}

ZIMPRA_FUNCTION(zimpra_reminder_int) {
  PG_RETURN_INT32(static_cast<int32>(integer_remainder(PG_GETARG_INT32(0), PG_GETARG_INT32(1))));
}

ZIMPRA_FUNCTION(zimpra_reminder_bigint) {
  PG_RETURN_INT64(static_cast<int64>(integer_remainder(PG_GETARG_INT64(0), PG_GETARG_INT64(1))));
}

ZIMPRA_FUNCTION(zimpra_reminder_numeric) {
  Numeric x = PG_GETARG_NUMERIC(0);
  Numeric y = PG_GETARG_NUMERIC(1);
  if (numeric_is_nan(x)) PG_RETURN_NUMERIC(x);
  if (numeric_is_nan(y)) PG_RETURN_NUMERIC(y);
  // Compared as numeric: through float8 a tiny divisor would read as zero and a huge one fail.
  if (!numeric_is_inf(y) && numeric_cmp_value(y, int64_to_numeric(0)) == 0) division_by_zero();
  if (numeric_is_inf(x))
    PG_RETURN_DATUM(DirectFunctionCall3(numeric_in, CStringGetDatum("NaN"),
                                        ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
  if (numeric_is_inf(y)) PG_RETURN_NUMERIC(x);
  // The same step as for the integers, in exact numeric arithmetic: a rounded numeric quotient
  // (x / y is cut to a limited scale) can land on a half and round the wrong way.
  Numeric r = numeric_mod_opt_error(x, y, nullptr);
  Numeric abs_r = DatumGetNumeric(DirectFunctionCall1(numeric_abs, NumericGetDatum(r)));
  Numeric abs_y = DatumGetNumeric(DirectFunctionCall1(numeric_abs, NumericGetDatum(y)));
  if (numeric_cmp_value(numeric_add_opt_error(abs_r, abs_r, nullptr), abs_y) < 0)
    PG_RETURN_NUMERIC(r);
  if (numeric_cmp_value(r, int64_to_numeric(0)) < 0)
    PG_RETURN_NUMERIC(numeric_add_opt_error(r, abs_y, nullptr));
  PG_RETURN_NUMERIC(numeric_sub_opt_error(r, abs_y, nullptr));
}
