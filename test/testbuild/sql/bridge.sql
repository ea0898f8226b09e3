-- Errors cross the C++/server boundary in both directions with their SQLSTATE and texts.
CREATE FUNCTION pg_temp.selftest_throw(text, text, text) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_throw' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.selftest_throw_std() RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_throw_std' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.selftest_pg_call(text) RETURNS int
  AS '$libdir/zimpra', 'zimpra_selftest_pg_call' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.selftest_destructor_runs() RETURNS int
  AS '$libdir/zimpra', 'zimpra_selftest_destructor_runs' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.selftest_pg_call_throws() RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_pg_call_throws' LANGUAGE C STRICT;
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/../sql/include/failure_of.sql

SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  -- a C++ exception keeps its SQLSTATE, message and detail
  ($$SELECT pg_temp.selftest_throw('22023', 'invalid parameter', 'start is negative')$$),
  -- a malformed SQLSTATE becomes an internal error
  ($$SELECT pg_temp.selftest_throw('bogus', 'message', '')$$),
  ($$SELECT pg_temp.selftest_throw_std()$$),
  -- a server error raised under C++ frames comes back unchanged
  ($$SELECT pg_temp.selftest_pg_call('twelve')$$),
  ($$SELECT pg_temp.selftest_pg_call('99999999999')$$),
  -- a C++ exception inside a server call leaves the server's error stack whole: the errors
  -- raised after it (the division, then plpgsql's own) unwind as usual
  ($$SELECT pg_temp.selftest_pg_call_throws()$$),
  ($$SELECT 1/0$$)
) AS t(sql);

-- Both pg_call runs above unwound through the live object's destructor; a success adds one more.
SELECT pg_temp.selftest_pg_call('12') AS value, pg_temp.selftest_destructor_runs() AS destructor_runs;
