-- Assertions for unit tests. A failed assertion raises SQLSTATE 23514 with the given message, or
-- a default one naming the assertion. The assertions keep no state; they are VOLATILE because
-- their point is the error, which must be raised where the call is written (an IMMUTABLE call
-- with constant arguments would be evaluated by the planner, even in a branch never taken).
-- None is strict: a NULL argument fails the assertion, a NULL message is an error.
CREATE SCHEMA plunit;
GRANT USAGE ON SCHEMA plunit TO PUBLIC;
COMMENT ON SCHEMA plunit IS 'Assertions for unit tests';

CREATE FUNCTION plunit.assert_true(condition boolean)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_true'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_true(boolean)
  IS 'Fails unless the condition is true';

CREATE FUNCTION plunit.assert_true(condition boolean, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_true_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_true(boolean, text)
  IS 'Fails unless the condition is true, with the given message';

CREATE FUNCTION plunit.assert_false(condition boolean)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_false'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_false(boolean)
  IS 'Fails unless the condition is false';

CREATE FUNCTION plunit.assert_false(condition boolean, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_false_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_false(boolean, text)
  IS 'Fails unless the condition is false, with the given message';

CREATE FUNCTION plunit.assert_null(actual "any")
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_null'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_null("any")
  IS 'Fails unless the value is NULL';

CREATE FUNCTION plunit.assert_null(actual "any", message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_null_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_null("any", text)
  IS 'Fails unless the value is NULL, with the given message';

CREATE FUNCTION plunit.assert_not_null(actual "any")
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_null'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_null("any")
  IS 'Fails when the value is NULL';

CREATE FUNCTION plunit.assert_not_null(actual "any", message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_null_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_null("any", text)
  IS 'Fails when the value is NULL, with the given message';

CREATE FUNCTION plunit.assert_equals(expected anycompatible, actual anycompatible)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(anycompatible, anycompatible)
  IS 'Fails unless the values are equal (a NULL fails)';

CREATE FUNCTION plunit.assert_equals(expected anycompatible, actual anycompatible, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(anycompatible, anycompatible, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected double precision, actual double precision, range double precision)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_range'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(double precision, double precision, double precision)
  IS 'Fails unless the values differ by strictly less than range (a NULL fails)';

CREATE FUNCTION plunit.assert_equals(expected double precision, actual double precision, range double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_range_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(double precision, double precision, double precision, text)
  IS 'Fails unless the values differ by strictly less than range (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected anycompatible, actual anycompatible)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(anycompatible, anycompatible)
  IS 'Fails unless the values differ (a NULL fails)';

CREATE FUNCTION plunit.assert_not_equals(expected anycompatible, actual anycompatible, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(anycompatible, anycompatible, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected double precision, actual double precision, range double precision)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_range'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(double precision, double precision, double precision)
  IS 'Fails when the values differ by strictly less than range (a NULL fails)';

CREATE FUNCTION plunit.assert_not_equals(expected double precision, actual double precision, range double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_range_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(double precision, double precision, double precision, text)
  IS 'Fails when the values differ by strictly less than range (a NULL fails), with the given message';

CREATE FUNCTION plunit.fail()
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_fail'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.fail()
  IS 'Always fails';

CREATE FUNCTION plunit.fail(message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_fail_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.fail(text)
  IS 'Always fails, with the given message';

-- With numbers, a message given as a literal would otherwise select the range form (a number's
-- conversion to double precision outranks the polymorphic form) and fail to read the message as
-- a number; with three literals no form would be chosen. These forms take numbers of the common
-- types, or texts, with a message, and compare in the arguments' own type.
-- smallint (what psycopg 3 sends for small Python ints) would otherwise compare in double
-- precision.
CREATE FUNCTION plunit.assert_equals(expected smallint, actual smallint, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(smallint, smallint, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected smallint, actual smallint, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(smallint, smallint, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected integer, actual integer, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(integer, integer, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected bigint, actual bigint, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(bigint, bigint, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected numeric, actual numeric, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(numeric, numeric, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected double precision, actual double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(double precision, double precision, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected integer, actual integer, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(integer, integer, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected bigint, actual bigint, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(bigint, bigint, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected numeric, actual numeric, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(numeric, numeric, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected double precision, actual double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(double precision, double precision, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected text, actual text, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(text, text, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected text, actual text, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(text, text, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';
