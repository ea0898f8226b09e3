-- dbms_utility: the call stack taken inside an error handler, through the test build's entry point.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/../sql/include/failure_of.sql
CREATE FUNCTION pg_temp.stack_in_handler(message text) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_call_stack_in_handler' LANGUAGE C STRICT;
\set VERBOSITY terse
CREATE FUNCTION cs_caught(message text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_temp.stack_in_handler(message);
END
$$;
\set VERBOSITY default
SELECT cs_caught('the original error');
\set VERBOSITY terse
SELECT pg_temp.failure_of($$SELECT cs_caught('the original error, caught')$$);
DROP FUNCTION cs_caught(text);
