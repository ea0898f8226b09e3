-- Assertions: what holds and what fails, NULL rules, messages, ranges, and the overloads a
-- literal message or range selects.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

SELECT call, pg_temp.failure_of('SELECT plunit.' || call) AS outcome FROM (VALUES
  ('assert_true(true)'),
  ('assert_true(false)'),
  ('assert_true(NULL)'),
  ('assert_true(1 < 2, ''in order'')'),
  ('assert_true(false, ''custom'')'),
  ('assert_false(false)'),
  ('assert_false(true)'),
  ('assert_false(NULL)'),
  ('assert_false(true, ''custom'')'),
  ('assert_null(NULL)'),
  ('assert_null(NULL::date)'),
  ('assert_null(1)'),
  ('assert_null(ROW(NULL))'),
  ('assert_null(''x'', ''custom'')'),
  ('assert_not_null(1)'),
  ('assert_not_null(''{}''::int[])'),
  ('assert_not_null(NULL::text)'),
  ('assert_not_null(NULL, ''custom'')'),
  ('fail()'),
  ('fail(''custom'')')
) AS t(call);

-- Equality through the type's own equality operator; a NULL on either side fails.
SELECT call, pg_temp.failure_of('SELECT plunit.' || call) AS outcome FROM (VALUES
  ('assert_equals(1, 1)'),
  ('assert_equals(1, 2)'),
  ('assert_equals(1, 1.0)'),
  ('assert_equals(''a''::text, ''a'')'),
  ('assert_equals(''a'', ''b'')'),
  ('assert_equals(''a''::varchar, ''a''::text)'),
  ('assert_equals(date ''2024-02-29'', ''2024-02-29'')'),
  ('assert_equals(ARRAY[1, 2], ARRAY[1, 2])'),
  ('assert_equals(ROW(1, ''x''::text), ROW(1, ''y''::text))'),
  ('assert_equals(''NaN''::float8, ''NaN''::float8)'),
  ('assert_equals(NULL, NULL)'),
  ('assert_equals(NULL::int, 1)'),
  ('assert_equals(1, 2, ''custom'')'),
  ('assert_equals(1, 1, ''custom'')'),
  ('assert_equals(''a'', ''b'', ''custom'')'),
  ('assert_equals(2.5, 2.50, ''custom'')'),
  ('assert_equals(9007199254740993, 9007199254740992, ''custom'')'),
  ('assert_equals(1::smallint, 2::smallint, ''custom'')'),
  ('assert_equals(1::real, 1.5::real, ''custom'')'),
  ('assert_not_equals(1, 2)'),
  ('assert_not_equals(1, 1)'),
  ('assert_not_equals(NULL, 1)'),
  ('assert_not_equals(NULL::int, NULL)'),
  ('assert_not_equals(''a'', ''a'', ''custom'')'),
  ('assert_not_equals(1, 2, ''custom'')')
) AS t(call);

-- Ranges: equal when strictly closer than the range; NaN is never close.
SELECT call, pg_temp.failure_of('SELECT plunit.' || call) AS outcome FROM (VALUES
  ('assert_equals(1.0, 1.5, 0.5)'),
  ('assert_equals(1.0, 1.5, 0.6)'),
  ('assert_equals(1, 2, 1.5)'),
  ('assert_equals(1.0, 1.5, 0.5, ''custom'')'),
  ('assert_equals(1.0, 1.0, 0)'),
  ('assert_equals(1.0, 1.0, -1)'),
  ('assert_equals(NULL, 1.0, -1)'),
  ('assert_equals(1.0, 1.0, NULL)'),
  ('assert_equals(1.0, ''NaN'', 1e300)'),
  ('assert_equals(1.0, 1.0, ''NaN''::float8)'),
  ('assert_equals(''infinity'', ''infinity'', 1)'),
  ('assert_not_equals(1.0, 1.5, 0.5)'),
  ('assert_not_equals(1.0, 1.5, 0.6)'),
  ('assert_not_equals(1.0, 1.5, 0.6, ''custom'')'),
  ('assert_not_equals(1.0, 1.5, -0.1)'),
  ('assert_not_equals(1.0, NULL, -0.1)'),
  ('assert_not_equals(1.0, ''NaN'', 1)'),
  ('assert_not_equals(1.0, 1.0, ''NaN''::float8)'),
  -- an untyped NULL or literal in third place is a message
  ('assert_equals(1.0, 1.0, NULL)'),
  ('assert_equals(1.0, 2.0, ''0.5'')')
) AS t(call);

-- A NULL message is an error even where the assertion holds.
SELECT call, pg_temp.failure_of('SELECT plunit.' || call) AS outcome FROM (VALUES
  ('assert_true(true, NULL)'),
  ('assert_false(false, NULL)'),
  ('assert_null(NULL, NULL)'),
  ('assert_not_null(1, NULL)'),
  ('assert_equals(1, 2, NULL)'),
  ('assert_equals(''a''::text, ''a'', NULL::text)'),
  ('assert_equals(1.0, 1.0, 1, NULL)'),
  ('assert_not_equals(1, 2, NULL)'),
  ('assert_not_equals(1.0, 2.0, 0.5, NULL)'),
  ('fail(NULL)')
) AS t(call);

-- The message is printed as given, percent signs included; the detail names the assertion.
\set VERBOSITY default
SELECT plunit.assert_equals(100, 99, '100% sure, %s %d');
SELECT plunit.fail();
\set VERBOSITY terse

-- A type without an equality operator: the server's own error, at the call site's first call.
SELECT pg_temp.failure_of($$SELECT plunit.assert_equals(point(1, 1), point(1, 1))$$);
SELECT pg_temp.failure_of($$SELECT plunit.assert_not_equals('{}'::json, '{}'::json)$$);

-- One call site, many rows: the operator looked up once serves them all.
SELECT pg_temp.failure_of($$SELECT plunit.assert_equals(i, i) FROM generate_series(1, 1000) AS i$$);
SELECT pg_temp.failure_of($$SELECT plunit.assert_equals(i, least(i, 999)) FROM generate_series(1, 1000) AS i$$);

-- From PL/pgSQL, where a unit test usually lives.
CREATE FUNCTION pg_temp.test_sum() RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  total numeric := 0;
BEGIN
  FOR i IN 1..10 LOOP
    total := total + i / 10.0;
  END LOOP;
  PERFORM plunit.assert_equals(5.5, total, 'sum of tenths');
  PERFORM plunit.assert_equals(5.5, total::float8 + 1e-12, 1e-9, 'sum within a range');
  PERFORM plunit.assert_not_null(total);
  PERFORM plunit.assert_equals(5, total, 'deliberately wrong');
END
$$;
SELECT pg_temp.failure_of('SELECT pg_temp.test_sum()');
SELECT plunit.assert_true(true);
