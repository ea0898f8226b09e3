-- The call stack from real PL/pgSQL functions in all three layouts, and the timer. Object ids
-- vary from run to run: masked() replaces the id of each frame by a token, but only where it is
-- exactly the id of the function named on that line.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
CREATE SCHEMA cs_other;

CREATE FUNCTION pg_temp.masked(stack text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  f record;
  sig text;
BEGIN
  FOR f IN SELECT p.oid FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
           WHERE p.proname LIKE 'cs\_%' AND n.nspname IN ('public', 'cs_other') LOOP
    sig := regexp_replace(f.oid::regprocedure::text, '([.()\[\]{}*+?^$|\\])', '\\\1', 'g');
    stack := regexp_replace(stack, '^' || lpad(to_hex(f.oid::bigint), 8) || '( +\d*  function ' || sig || ')$',
                            '   <hex>\1', 'gn');
    stack := regexp_replace(stack, '^' || lpad(f.oid::text, 8) || '( +\d*  function ' || sig || ')$',
                            '   <oid>\1', 'gn');
    stack := regexp_replace(stack, '^' || f.oid || '(,\d*,' || sig || ')$', '<oid>\1', 'gn');
  END LOOP;
  RETURN stack;
END
$$;

-- Outside any function: the header alone, or nothing.
SELECT dbms_utility.format_call_stack() AS o, dbms_utility.format_call_stack('o') AS o_again,
       dbms_utility.format_call_stack('p') AS p, dbms_utility.format_call_stack('s') AS s;

-- Nested functions: innermost first, each with its line number.
CREATE FUNCTION cs_inner(mode text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN dbms_utility.format_call_stack(mode);
END
$$;
CREATE FUNCTION cs_other.cs_middle(mode text, depth integer) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text;
BEGIN
  r := cs_inner(mode);
  RETURN r;
END
$$;
CREATE FUNCTION cs_outer(mode text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN cs_other.cs_middle(mode, 2);
END
$$;
-- Frames that are not PL/pgSQL functions, and a quoted name: anonymous or unresolved, id 0.
CREATE FUNCTION cs_sql(mode text) RETURNS text LANGUAGE sql AS $$
  SELECT 1;
  SELECT cs_outer(mode);
$$;
CREATE FUNCTION "CS Quoted"(mode text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN cs_sql(mode);
END
$$;

SELECT pg_temp.masked(cs_outer('o'));
SELECT pg_temp.masked(cs_outer('p'));
SELECT pg_temp.masked(cs_outer('s'));
SELECT pg_temp.masked("CS Quoted"('s'));

-- An anonymous block: "anonymous object", id 0, its own line number.
DO $$
DECLARE
  m text;
BEGIN
  FOREACH m IN ARRAY ARRAY['o', 'p', 's'] LOOP
    RAISE NOTICE E'mode %:\n%', m, dbms_utility.format_call_stack(m);
  END LOOP;
  RAISE NOTICE E'nested:\n%', pg_temp.masked(cs_outer('s'));
END
$$;

-- A frame whose function cannot be looked up (it dropped itself) is listed with id 0 rather than
-- failing the call.
CREATE FUNCTION cs_dropped() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text;
BEGIN
  DROP FUNCTION cs_dropped();
  r := dbms_utility.format_call_stack('s');
  RETURN r;
END
$$;
BEGIN;
SELECT cs_dropped();
ROLLBACK;
DROP FUNCTION cs_dropped();

-- A statement whose text spans lines is one frame: a blank line in it does not end the listing,
-- and a line of it that looks like a frame is not one. A quoted schema, and a quoted type with a
-- ")" in it, are part of the signature, which resolves.
CREATE SCHEMA "CS Schema";
CREATE DOMAIN "CS Schema"."cs)t" AS integer;
CREATE FUNCTION "CS Schema".cs_typed(x "CS Schema"."cs)t") RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text;
BEGIN
  EXECUTE E'SELECT dbms_utility.format_call_stack(''s'')\n\n, ''\nPL/pgSQL function missing(int) line 5''' INTO r;
  RETURN r;
END
$$;
CREATE FUNCTION cs_blank() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text;
BEGIN
  SELECT

         "CS Schema".cs_typed(1)

    INTO r;
  RETURN r;
END
$$;
SELECT f.n, CASE WHEN f.id = p.oid THEN '<oid>' ELSE f.id::text END AS id, f.line, f.name
FROM unnest(string_to_array(cs_blank(), E'\n')) WITH ORDINALITY AS l(frame, n),
     LATERAL (SELECT l.n, split_part(l.frame, ',', 1)::oid AS id, split_part(l.frame, ',', 2) AS line,
                     substr(l.frame, length(split_part(l.frame, ',', 1)) + length(split_part(l.frame, ',', 2)) + 3) AS name) AS f
     LEFT JOIN pg_proc p ON p.oid::regprocedure::text = f.name
ORDER BY f.n;
DROP FUNCTION cs_blank(), "CS Schema".cs_typed("CS Schema"."cs)t");
DROP DOMAIN "CS Schema"."cs)t";
DROP SCHEMA "CS Schema";

-- Mode errors; NULL gives NULL.
SELECT mode, pg_temp.failure_of(format('SELECT dbms_utility.format_call_stack(%L)', mode)) AS outcome
FROM unnest(ARRAY['x', 'op', '', 'O', 'ss']) AS mode;
SELECT dbms_utility.format_call_stack(NULL) IS NULL AS is_null, dbms_utility.format_call_stack('s') AS still_works;

-- Taking the call stack leaves an error being handled as it was, in PL/pgSQL's handler and in C
-- code that has caught an error and not yet flushed it.
CREATE FUNCTION cs_handler() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  stack text;
BEGIN
  PERFORM 1 / 0;
  RETURN 'not reached';
EXCEPTION WHEN division_by_zero THEN
  stack := dbms_utility.format_call_stack('s');
  RETURN format('%s (%s) after %s', SQLERRM, SQLSTATE, pg_temp.masked(stack));
END
$$;
SELECT cs_handler();
SELECT pg_temp.masked(cs_outer('s')) AS still_works;

-- The timer: hundredths of a second of the wall clock, in 32 bits. The bounds leave a loaded
-- machine seconds of slack and still tell hundredths from thousandths or whole seconds.
SELECT ((floor(extract(epoch FROM clock_timestamp()) * 100)::bigint - t) % 4294967296 + 4294967296)
       % 4294967296 BETWEEN 0 AND 1000 AS matches_clock
FROM (SELECT dbms_utility.get_time()::bigint AS t) AS s;
SELECT t1, pg_sleep(1), dbms_utility.get_time() - t1 BETWEEN 95 AND 600 AS one_second_later
FROM (SELECT dbms_utility.get_time() AS t1) AS s \gset
SELECT :'one_second_later' AS one_second_later;

DROP FUNCTION cs_inner(text), cs_other.cs_middle(text, integer), cs_outer(text), cs_sql(text),
              "CS Quoted"(text), cs_handler();
DROP SCHEMA cs_other;
