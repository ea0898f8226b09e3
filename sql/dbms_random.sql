-- Random numbers from one generator per session. Drawing and seeding change the session's
-- generator, so those functions are VOLATILE and PARALLEL RESTRICTED (a worker would draw from a
-- generator of its own).
CREATE SCHEMA dbms_random;
GRANT USAGE ON SCHEMA dbms_random TO PUBLIC;
COMMENT ON SCHEMA dbms_random IS 'Random numbers and strings from a seedable session generator';

CREATE FUNCTION dbms_random.initialize(val integer)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_initialize'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.initialize(integer) IS 'Seeds the session''s generator with an integer';

CREATE FUNCTION dbms_random.seed(val integer)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_seed_int'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.seed(integer) IS 'Seeds the session''s generator with an integer';

CREATE FUNCTION dbms_random.seed(val text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_seed_varchar'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.seed(text) IS 'Seeds the session''s generator with a hash of the text';

CREATE FUNCTION dbms_random.value()
RETURNS double precision
AS 'MODULE_PATHNAME', 'dbms_random_value'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.value() IS 'A random number from 0 up to, not including, 1';

CREATE FUNCTION dbms_random.value(low double precision, high double precision)
RETURNS double precision
AS 'MODULE_PATHNAME', 'dbms_random_value_range'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.value(double precision, double precision)
  IS 'A random number from the smaller bound up to, not including, the larger';

CREATE FUNCTION dbms_random.random()
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_random_random'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.random() IS 'A random even integer from -32766 to 32768';

CREATE FUNCTION dbms_random.normal()
RETURNS double precision
AS 'MODULE_PATHNAME', 'dbms_random_normal'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.normal() IS 'A random number of the standard normal distribution';

CREATE FUNCTION dbms_random.string(opt text, len integer)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_random_string'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.string(text, integer)
  IS 'A random string of len characters: u upper case, l lower case, a mixed case, x upper case and digits, p printable';

-- Kept for code that calls it; there is nothing to release.
CREATE FUNCTION dbms_random.terminate()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_terminate'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_random.terminate() IS 'Does nothing; kept for code that calls it';
