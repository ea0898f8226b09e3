-- remainder(x, y) = x - y * round(x / y), the quotient rounded to nearest, halves away from zero.

CREATE FUNCTION remainder(smallint, smallint)
RETURNS smallint
AS 'MODULE_PATHNAME', 'zimpra_reminder_smallint'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(smallint, smallint) IS 'x - y * round(x / y)';

CREATE FUNCTION remainder(integer, integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_reminder_int'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(integer, integer) IS 'x - y * round(x / y)';

CREATE FUNCTION remainder(bigint, bigint)
RETURNS bigint
AS 'MODULE_PATHNAME', 'zimpra_reminder_bigint'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(bigint, bigint) IS 'x - y * round(x / y)';

CREATE FUNCTION remainder(numeric, numeric)
RETURNS numeric
AS 'MODULE_PATHNAME', 'zimpra_reminder_numeric'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(numeric, numeric) IS 'x - y * round(x / y)';
