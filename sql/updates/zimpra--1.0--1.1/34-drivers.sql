-- smallint forms where a smallint argument fitted several forms or the double precision one:
-- psycopg 3 sends small Python ints as smallint.

CREATE FUNCTION plvstr.is_prefix(p smallint, prefix smallint)
RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN plvstr.is_prefix(p::integer, prefix::integer);
COMMENT ON FUNCTION plvstr.is_prefix(smallint, smallint)
  IS 'True when the decimal digits of prefix begin those of p';

CREATE FUNCTION zimpra.to_char(smallint)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN zimpra.to_char($1::integer);
COMMENT ON FUNCTION zimpra.to_char(smallint) IS 'The integer in decimal';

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
