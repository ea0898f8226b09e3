-- Dynamic SQL cursors: the cursor table, parsing and binding, execution and fetching, column
-- conversions, describe, debug output, bad input, and memory over many cycles.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
SET client_min_messages = notice;

-- Reads every row of a query cursor with one scalar text column; the rows as one text.
CREATE FUNCTION pg_temp.drain(c int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text := ''; v int;
BEGIN
  WHILE dbms_sql.fetch_rows(c) > 0 LOOP
    CALL dbms_sql.column_value(c, 1, v);
    r := r || coalesce(v::text, '<null>') || ' ';
  END LOOP;
  RETURN rtrim(r);
END $$;

-- The cursor table: 100 numbered slots, the lowest free one taken, numbers reused.
DO $$
DECLARE n int;
BEGIN
  FOR i IN 0..99 LOOP
    n := dbms_sql.open_cursor();
    IF n <> i THEN RAISE EXCEPTION 'open gave % for %', n, i; END IF;
  END LOOP;
END $$;
SELECT pg_temp.failure_of('SELECT dbms_sql.open_cursor()');
CALL dbms_sql.close_cursor(37);
SELECT dbms_sql.open_cursor() AS reused;
DO $$ BEGIN FOR i IN 0..99 LOOP CALL dbms_sql.close_cursor(i); END LOOP; END $$;
SELECT x AS arg, pg_temp.failure_of(format('SELECT dbms_sql.is_open(%s)', x)) AS is_open,
       pg_temp.failure_of(format('CALL dbms_sql.close_cursor(%s)', x)) AS close,
       pg_temp.failure_of(format('CALL dbms_sql.parse(%s, ''SELECT 1'')', x)) AS parse
FROM (VALUES ('NULL'), ('-1'), ('100'), ('2147483647'), ('5')) v(x);
SELECT dbms_sql.is_open(5) AS free_slot;
CALL dbms_sql.close_cursor(5);
SELECT dbms_sql.is_open(5) AS still_free;

-- Parsing: the statement as given and as rewritten, variables and columns of an earlier
-- statement gone after a re-parse.
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'SELECT :a, :A, :a1, ''x:y'', $$:z$$, /* :w */ 1::int -- :h');
CALL dbms_sql.bind_variable(:c, 'a', 1);
CALL dbms_sql.define_column(:c, 1, 0);
CALL dbms_sql.debug_cursor(:c);
CALL dbms_sql.parse(:c, 'SELECT E''a\''b'' || :V, ''unterminated');
CALL dbms_sql.bind_variable(:c, ':v', NULL::text);
CALL dbms_sql.debug_cursor(:c);
CALL dbms_sql.close_cursor(:c);
CALL dbms_sql.debug_cursor(:c);

-- Positional parameters written in the statement are refused, before the cursor changes: the
-- bind variables become $1, $2, ... Words run through $ as the server reads identifiers.
CREATE TABLE dbms_sql_dl (a$b$c int);
INSERT INTO dbms_sql_dl VALUES (40);
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'SELECT a$b$c + :x FROM dbms_sql_dl');
CALL dbms_sql.bind_variable(:c, 'x', 2);
CALL dbms_sql.define_column(:c, 1, 0);
SELECT dbms_sql.execute_and_fetch(:c), dbms_sql.column_value_f(:c, 1, 0) AS dollar_word;
SELECT q, pg_temp.failure_of(format('CALL dbms_sql.parse(%s, %L)', :c, q)) AS result
FROM (VALUES ('SELECT $1::text || :x'), ('SELECT :x || $12')) v(q);
SELECT dbms_sql.execute_and_fetch(:c), dbms_sql.column_value_f(:c, 1, 0) AS after_refusal;
-- $ inside quotes, dollar quotes and words is no parameter.
CALL dbms_sql.parse(:c, 'SELECT ''$1'' || $$ $2 $$ || a$b$c || :x FROM dbms_sql_dl');
CALL dbms_sql.bind_variable(:c, 'x', '!');
CALL dbms_sql.define_column(:c, 1, ''::text);
SELECT dbms_sql.execute_and_fetch(:c), dbms_sql.column_value_f(:c, 1, ''::text) AS quoted;
CALL dbms_sql.close_cursor(:c);
DROP TABLE dbms_sql_dl;

-- Bad binds and column definitions: each leaves the cursor usable and the variable unchanged.
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'SELECT :v::text');
CALL dbms_sql.bind_variable(:c, 'v', 'kept');
SELECT s AS statement, pg_temp.failure_of(replace(s, '#', :'c')) AS result
FROM (VALUES
  ('CALL dbms_sql.parse(#, NULL)'),
  ('CALL dbms_sql.bind_variable(#, NULL, 1)'),
  ('CALL dbms_sql.bind_variable(#, ''nosuch'', 1)'),
  ('CALL dbms_sql.bind_variable(#, ''v'', row(1, 2))'),
  ('CALL dbms_sql.bind_array(#, ''v'', row(1, 2))'),
  ('CALL dbms_sql.bind_array(#, ''v'', ARRAY[1], NULL, 1)'),
  ('CALL dbms_sql.bind_array(#, ''v'', ARRAY[1], -1, 1)'),
  ('CALL dbms_sql.bind_array(#, ''v'', ARRAY[1], 2, 1)'),
  ('CALL dbms_sql.define_column(#, NULL, 1)'),
  ('CALL dbms_sql.define_column(#, 0, 1)'),
  ('CALL dbms_sql.define_column(#, 1, row(1, 2))'),
  ('CALL dbms_sql.define_column(#, 1, ''''::varchar, NULL)'),
  ('CALL dbms_sql.define_column(#, 1, ''''::varchar, 2147483647)'),
  ('CALL dbms_sql.define_column(#, 1, ''''::varchar, -2)'),
  ('CALL dbms_sql.define_column(#, 1, ''''::varchar, 0)'),
  ('CALL dbms_sql.define_array(#, 1, 1, 1, 1)'),
  ('CALL dbms_sql.define_array(#, 1, ARRAY[1], NULL, 1)'),
  ('CALL dbms_sql.define_array(#, 1, ARRAY[1], 0, 1)'),
  ('CALL dbms_sql.define_array(#, 1, ARRAY[1], 1, NULL)'),
  ('CALL dbms_sql.define_array(#, 1, ARRAY[1], 1, 0)'),
  ('CALL dbms_sql.define_array(#, 1, ARRAY[1], 1, 2)'),
  ('SELECT dbms_sql.execute_and_fetch(#, NULL)'),
  ('SELECT dbms_sql.fetch_rows(#)'),
  ('SELECT dbms_sql.column_value_f(#, 1, 0)')
) t(s);
-- Nothing was registered by the rejected definitions; the bound value is the one from before.
CALL dbms_sql.debug_cursor(:c);
CALL dbms_sql.define_column(:c, 1, ''::text);
CALL dbms_sql.define_column(:c, 3, 0);
SELECT pg_temp.failure_of(format('CALL dbms_sql.define_column(%s, 1, 0)', :c)) AS defined_twice,
       pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS gap;
CALL dbms_sql.close_cursor(:c);

-- Query cursors: 2500 rows one at a time in refills of 1000; last_row_count follows the
-- session's last fetch; a fetch after the last row gives 0, and column values then fail.
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'SELECT i FROM generate_series(1, :n) i');
CALL dbms_sql.bind_variable(:c, 'n', 2500);
CALL dbms_sql.define_column(:c, 1, 0);
BEGIN;
SELECT dbms_sql.execute(:c) AS execute, dbms_sql.last_row_count();
SELECT pg_temp.failure_of(format('SELECT dbms_sql.column_value_f(%s, 1, 0)', :c)) AS not_fetched;
SELECT count(*) AS fetches, sum(dbms_sql.column_value_f(:c, 1, 0)) AS total
FROM generate_series(1, 3000) WHERE dbms_sql.fetch_rows(:c) = 1;
SELECT dbms_sql.fetch_rows(:c) AS after_end, dbms_sql.last_row_count();
SELECT pg_temp.failure_of(format('SELECT dbms_sql.column_value_f(%s, 1, 0)', :c)) AS no_data;
-- A new execute in the same transaction starts the query afresh.
SELECT dbms_sql.execute(:c), dbms_sql.fetch_rows(:c), dbms_sql.column_value_f(:c, 1, 0);
-- Column reads: wrong type, out-of-range positions.
SELECT p, pg_temp.failure_of(format('SELECT dbms_sql.column_value_f(%s, %s, %s)', :c, p, r)) AS result
FROM (VALUES ('1', '0::bigint'), ('1', 'NULL::text'), ('0', '0'), ('2', '0'), ('NULL', '0')) v(p, r);
SELECT dbms_sql.column_value_f(:c, 1, 0) AS still_readable;
COMMIT;
-- The query's server cursor went with the transaction; the statement and binds stay.
SELECT pg_temp.failure_of(format('SELECT dbms_sql.fetch_rows(%s)', :c)) AS after_commit;
BEGIN;
CALL dbms_sql.bind_variable(:c, 'n', 3);
SELECT dbms_sql.execute(:c);
SELECT pg_temp.drain(:c);
ROLLBACK;
-- A query that fails in its second refill; the next transaction runs the same cursor again.
CALL dbms_sql.parse(:c, 'SELECT (10 / (1500 - i))::text FROM generate_series(1, 2000) i');
CALL dbms_sql.define_column(:c, 1, ''::text);
BEGIN;
SELECT dbms_sql.execute(:c);
SELECT count(*) FROM generate_series(1, 2000) WHERE dbms_sql.fetch_rows(:c) = 1;
ROLLBACK;
BEGIN;
SELECT dbms_sql.execute(:c);
SELECT dbms_sql.fetch_rows(:c), dbms_sql.column_value_f(:c, 1, ''::text);
COMMIT;
-- Exact mode, and the defined column count against the query's.
SELECT q, pg_temp.failure_of(format('DO $b$ BEGIN CALL dbms_sql.parse(%s, %L); '
         'CALL dbms_sql.define_column(%s, 1, 0); RAISE NOTICE ''fetched %%'', '
         'dbms_sql.execute_and_fetch(%s, true); END $b$', :c, q, :c, :c)) AS result
FROM (VALUES ('SELECT 1'), ('SELECT 1 WHERE false'), ('SELECT 1 UNION ALL SELECT 2'),
             ('SELECT 1, 2'), ('INSERT INTO nowhere VALUES (1)'), ('SELECT nosuch')) v(q);
CALL dbms_sql.close_cursor(:c);

-- Commit and rollback between fetches inside a procedure: the fetch after either reports the
-- cursor as not executed; a new execute carries on.
CREATE PROCEDURE pg_temp.between_fetches() LANGUAGE plpgsql AS $$
DECLARE c int := dbms_sql.open_cursor(); v int;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT i FROM generate_series(1, 3) i');
  CALL dbms_sql.define_column(c, 1, v);
  PERFORM dbms_sql.execute(c);
  PERFORM dbms_sql.fetch_rows(c);
  COMMIT;
  BEGIN
    PERFORM dbms_sql.fetch_rows(c);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'after commit: % %', SQLSTATE, SQLERRM;
  END;
  PERFORM dbms_sql.execute(c);
  PERFORM dbms_sql.fetch_rows(c);
  ROLLBACK;
  BEGIN
    CALL dbms_sql.column_value(c, 1, v);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'after rollback: % %', SQLSTATE, SQLERRM;
  END;
  RAISE NOTICE 'again: % %', dbms_sql.execute_and_fetch(c), dbms_sql.column_value_f(c, 1, v);
  CALL dbms_sql.close_cursor(c);
END $$;
CALL pg_temp.between_fetches();

-- The server cursor is looked up by name at each use: one dropped by a rolled-back
-- subtransaction or by an SQL CLOSE makes the cursor "not executed", never a stale read.
DO $$
DECLARE c int := dbms_sql.open_cursor(); v int;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT i FROM generate_series(1, 5) i');
  CALL dbms_sql.define_column(c, 1, v);
  BEGIN
    PERFORM dbms_sql.execute(c);
    RAISE EXCEPTION 'undo';
  EXCEPTION WHEN raise_exception THEN NULL;
  END;
  BEGIN
    PERFORM dbms_sql.fetch_rows(c);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'subtransaction: % %', SQLSTATE, SQLERRM;
  END;
  PERFORM dbms_sql.execute(c);
  EXECUTE format('CLOSE %I', '__zimpra_dbms_sql_cursor_' || c);
  BEGIN
    PERFORM dbms_sql.fetch_rows(c);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'closed by SQL: % %', SQLSTATE, SQLERRM;
  END;
  RAISE NOTICE 'again: % %', dbms_sql.execute_and_fetch(c), dbms_sql.column_value_f(c, 1, v);
  CALL dbms_sql.close_cursor(c);
END $$;

-- A server cursor of the same name that the cursor did not open is never taken for its own:
-- execute refuses to open over it (42P03), fetch and close leave it alone.
SELECT dbms_sql.open_cursor() AS c \gset
SELECT format('__zimpra_dbms_sql_cursor_%s', :c) AS portal \gset
CALL dbms_sql.parse(:c, 'SELECT ''dbms_sql''::text');
CALL dbms_sql.define_column(:c, 1, ''::text);
BEGIN;
DECLARE :"portal" CURSOR FOR SELECT 'user ' || i FROM generate_series(1, 3) i;
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS execute_over_it;
FETCH 1 FROM :"portal";
CLOSE :"portal";
SELECT dbms_sql.execute(:c), dbms_sql.fetch_rows(:c), dbms_sql.column_value_f(:c, 1, ''::text);
CLOSE :"portal";
DECLARE :"portal" CURSOR FOR SELECT 'user ' || i FROM generate_series(1, 3) i;
SELECT pg_temp.failure_of(format('SELECT dbms_sql.fetch_rows(%s)', :c)) AS fetch_after_swap,
       pg_temp.failure_of(format('SELECT dbms_sql.column_value_f(%s, 1, ''''::text)', :c)) AS value_after_swap;
CALL dbms_sql.parse(:c, 'SELECT 1');
CALL dbms_sql.close_cursor(:c);
FETCH ALL FROM :"portal";
COMMIT;

-- A server cursor opened outside a subtransaction that fails in it stays behind, failed: it is
-- "not executed" too, and the cursor runs again afterwards.
DO $$
DECLARE c int := dbms_sql.open_cursor(); v int;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT 10 / (3 - i) FROM generate_series(1, 5) i');
  CALL dbms_sql.define_column(c, 1, v);
  PERFORM dbms_sql.execute(c);
  BEGIN
    PERFORM dbms_sql.fetch_rows(c);
  EXCEPTION WHEN division_by_zero THEN RAISE NOTICE 'failed in a subtransaction';
  END;
  BEGIN
    PERFORM dbms_sql.fetch_rows(c);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'failed portal: % %', SQLSTATE, SQLERRM;
  END;
  CALL dbms_sql.parse(c, 'SELECT 1');
  CALL dbms_sql.define_column(c, 1, v);
  RAISE NOTICE 'again: % %', dbms_sql.execute_and_fetch(c), dbms_sql.column_value_f(c, 1, v);
  CALL dbms_sql.close_cursor(c);
END $$;

-- Column reads depend on the cursor's own last fetch: another cursor's rows do not make an
-- exhausted cursor readable, and a refill that failed leaves nothing to read.
DO $$
DECLARE a int := dbms_sql.open_cursor(); b int := dbms_sql.open_cursor(); v text;
BEGIN
  CALL dbms_sql.parse(a, 'SELECT ''a''');
  CALL dbms_sql.parse(b, 'SELECT ''b'' FROM generate_series(1, 2)');
  CALL dbms_sql.define_column(a, 1, v);
  CALL dbms_sql.define_column(b, 1, v);
  PERFORM dbms_sql.execute(a), dbms_sql.execute(b);
  PERFORM dbms_sql.fetch_rows(a), dbms_sql.fetch_rows(a), dbms_sql.fetch_rows(b);
  BEGIN
    v := dbms_sql.column_value_f(a, 1, v);
    RAISE NOTICE 'read %', v;
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'exhausted cursor: % %', SQLSTATE, SQLERRM;
  END;
  CALL dbms_sql.parse(a, 'SELECT (1 / (1000 - i))::text FROM generate_series(1, 1001) i');
  CALL dbms_sql.define_column(a, 1, v);
  PERFORM dbms_sql.execute(a);
  BEGIN
    PERFORM dbms_sql.fetch_rows(a);
  EXCEPTION WHEN division_by_zero THEN NULL;
  END;
  BEGIN
    v := dbms_sql.column_value_f(a, 1, v);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'failed refill: % %', SQLSTATE, SQLERRM;
  END;
  RAISE NOTICE 'other cursor: %', dbms_sql.column_value_f(b, 1, v);
  CALL dbms_sql.close_cursor(a);
  CALL dbms_sql.close_cursor(b);
END $$;

-- A call on a cursor from inside its own query is refused; the cursor then works.
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, format('SELECT dbms_sql.execute(%s)::int', :c));
CALL dbms_sql.define_column(:c, 1, 0);
BEGIN;
SELECT dbms_sql.execute(:c);
SELECT pg_temp.failure_of(format('SELECT dbms_sql.fetch_rows(%s)', :c)) AS nested;
SELECT dbms_sql.is_open(:c);
COMMIT;
CALL dbms_sql.parse(:c, 'SELECT 1');
CALL dbms_sql.define_column(:c, 1, 0);
SELECT dbms_sql.execute_and_fetch(:c), dbms_sql.column_value_f(:c, 1, 0);
CALL dbms_sql.close_cursor(:c);

-- Array columns: batches of the smallest count; NULLs stay NULL elements; the requested type
-- is checked on every read; a count above 1000 gives batches of 1000.
DO $$
DECLARE c int := dbms_sql.open_cursor(); a int[]; t text[]; n int; b bigint[];
BEGIN
  CALL dbms_sql.parse(c, 'SELECT nullif(i, 3), i::text FROM generate_series(1, 10) i');
  CALL dbms_sql.define_array(c, 1, a, 4, 1);
  CALL dbms_sql.define_array(c, 2, t, 10, 1);
  PERFORM dbms_sql.execute(c);
  LOOP
    n := dbms_sql.fetch_rows(c);
    EXIT WHEN n = 0;
    CALL dbms_sql.column_value(c, 1, a);
    t := dbms_sql.column_value_f(c, 2, t);
    RAISE NOTICE '% rows: % % (last_row_count %)', n, a, t, dbms_sql.last_row_count();
    BEGIN
      b := dbms_sql.column_value_f(c, 1, b);
    EXCEPTION WHEN OTHERS THEN RAISE NOTICE '  as bigint[]: % %', SQLSTATE, SQLERRM;
    END;
  END LOOP;
  CALL dbms_sql.parse(c, 'SELECT i FROM generate_series(1, 2500) i');
  CALL dbms_sql.define_array(c, 1, a, 5000, 1);
  PERFORM dbms_sql.execute(c);
  LOOP
    n := dbms_sql.fetch_rows(c);
    EXIT WHEN n = 0;
    a := dbms_sql.column_value_f(c, 1, a);
    RAISE NOTICE 'batch of %: % .. % (last_row_count %)', n, a[1], a[n], dbms_sql.last_row_count();
  END LOOP;
  -- A scalar column next to an array column gives batches of one row.
  CALL dbms_sql.parse(c, 'SELECT i, i FROM generate_series(1, 3) i');
  CALL dbms_sql.define_array(c, 1, a, 10, 1);
  CALL dbms_sql.define_column(c, 2, n);
  RAISE NOTICE 'mixed: % % %', dbms_sql.execute_and_fetch(c), dbms_sql.column_value_f(c, 1, a),
    dbms_sql.column_value_f(c, 2, n);
  CALL dbms_sql.close_cursor(c);
END $$;

-- Every conversion path from the query's type to the defined one.
CREATE DOMAIN pg_temp.small AS int CHECK (VALUE < 10);
CREATE DOMAIN pg_temp.short_text AS varchar(20);
CREATE DOMAIN pg_temp.even_list AS int[] CHECK (VALUE[1] % 2 = 0);
CREATE TYPE pg_temp.pair AS (n int, how text);
CREATE FUNCTION pg_temp.to_pair(int, int, bool) RETURNS pg_temp.pair LANGUAGE sql
  AS $$ SELECT $1, format('typmod %s explicit %s', $2, $3) $$;
CREATE CAST (int AS pg_temp.pair) WITH FUNCTION pg_temp.to_pair(int, int, bool) AS ASSIGNMENT;
-- Reads the one column of q defined as the named type (and size).
CREATE FUNCTION pg_temp.read_as(q text, typename text, size int DEFAULT -1)
RETURNS text LANGUAGE plpgsql AS $$
DECLARE c int := dbms_sql.open_cursor(); r text;
BEGIN
  CALL dbms_sql.parse(c, q);
  EXECUTE format('CALL dbms_sql.define_column($1, 1, NULL::%s, $2)', typename) USING c, size;
  PERFORM dbms_sql.execute_and_fetch(c);
  EXECUTE format('SELECT format(''%%s (%%s)'', v, pg_typeof(v)) '
                 'FROM dbms_sql.column_value_f($1, 1, NULL::%s) v', typename) INTO r USING c;
  CALL dbms_sql.close_cursor(c);
  RETURN r;
EXCEPTION WHEN OTHERS THEN
  CALL dbms_sql.close_cursor(c);
  RETURN SQLSTATE || ' ' || SQLERRM;
END $$;
SELECT path, pg_temp.read_as(q, t, z) AS result FROM (VALUES
  ('same type', 'SELECT 42', 'int', -1),
  ('function cast', 'SELECT 42', 'bigint', -1),
  ('relabel', 'SELECT ''abc''::text', 'varchar', -1),
  ('through text', 'SELECT 42', 'text', -1),
  ('length coercion', 'SELECT ''abcdef''::text', 'varchar', 3),
  ('through text and length', 'SELECT 123456', 'varchar', 3),
  ('bpchar padding', 'SELECT ''ab''::text', 'char', 4),
  ('text cut to size', 'SELECT ''row1-long''::varchar', 'text', 3),
  ('text cut to characters', 'SELECT ''ėėėėė''::text', 'text', 2),
  ('varchar2 cut to size', 'SELECT ''row1-long''::text', 'varchar2', 3),
  ('size ignored', 'SELECT 12345', 'int', 2),
  ('NULL value', 'SELECT NULL::int', 'bigint', -1),
  ('cast yields NULL', 'SELECT ''infinity''::timestamp', 'time', -1),
  ('domain passes', 'SELECT 5', 'pg_temp.small', -1),
  ('domain fails', 'SELECT 50', 'pg_temp.small', -1),
  ('domain NULL', 'SELECT NULL::int', 'pg_temp.small', -1),
  ('domain with size', 'SELECT ''a long text over twenty characters''', 'pg_temp.short_text', 5),
  ('cast with typmod and explicit', 'SELECT 7', 'pg_temp.pair', -1),
  ('no cast', 'SELECT now()', 'int', -1),
  ('array coercion', 'SELECT ARRAY[1]', 'bigint[]', -1)
) v(path, q, t, z);
-- Array columns through a cast and into a domain over an array.
DO $$
DECLARE c int := dbms_sql.open_cursor(); b bigint[]; e pg_temp.even_list;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT i FROM generate_series(2, 4) i');
  CALL dbms_sql.define_array(c, 1, b, 2, 1);
  PERFORM dbms_sql.execute(c);
  PERFORM dbms_sql.fetch_rows(c);
  RAISE NOTICE 'bigint[]: %', dbms_sql.column_value_f(c, 1, b);
  CALL dbms_sql.parse(c, 'SELECT i FROM generate_series(2, 4) i');
  CALL dbms_sql.define_array(c, 1, e, 2, 1);
  PERFORM dbms_sql.execute(c);
  PERFORM dbms_sql.fetch_rows(c);
  RAISE NOTICE 'even_list: %', dbms_sql.column_value_f(c, 1, e);
  PERFORM dbms_sql.fetch_rows(c);
  BEGIN
    e := dbms_sql.column_value_f(c, 1, e);
  EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'even_list: % %', SQLSTATE, SQLERRM;
  END;
  CALL dbms_sql.close_cursor(c);
END $$;

-- Statements: a plain execute, bulk executions over arrays with and without index ranges,
-- a NULL array, a rebind to another type.
CREATE TABLE dbms_sql_sink (id int, label text);
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'INSERT INTO dbms_sql_sink VALUES (1, ''a''), (2, ''b''), (3, ''c'')');
SELECT dbms_sql.execute(:c) AS plain, dbms_sql.last_row_count();
SELECT pg_temp.failure_of(format('SELECT dbms_sql.fetch_rows(%s)', :c)) AS fetch_statement;
CALL dbms_sql.parse(:c, 'INSERT INTO dbms_sql_sink VALUES (:id, :label)');
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS unbound;
CALL dbms_sql.bind_array(:c, 'id', ARRAY[10, 11, 12, 13, 14]);
CALL dbms_sql.bind_array(:c, 'label', ARRAY['x', 'y', NULL]);
SELECT dbms_sql.execute(:c) AS shortest_array;
CALL dbms_sql.bind_array(:c, 'id', '[0:4]={20,21,22,23,24}'::int[], 2, 4);
SELECT dbms_sql.execute(:c) AS range_2_4;
CALL dbms_sql.bind_array(:c, 'label', ARRAY['p', 'q', 'r', 's', 't'], 0, 2147483647);
CALL dbms_sql.bind_array(:c, 'id', ARRAY[30, 31, 32, 33, 34], 0, 1);
SELECT dbms_sql.execute(:c) AS range_0_1;
CALL dbms_sql.bind_array(:c, 'id', ARRAY[40, 41, 42, 43, 44], 0, 2147483647);
SELECT dbms_sql.execute(:c) AS range_to_max;
CALL dbms_sql.bind_array(:c, 'id', ARRAY[50, 51], 3, 4);
SELECT dbms_sql.execute(:c) AS past_the_end;
CALL dbms_sql.bind_array(:c, 'id', NULL::int[]);
SELECT dbms_sql.execute(:c) AS null_array, dbms_sql.execute(:c) AS again;
-- The kept plan was prepared for integer ids; a text id is passed as text to a new plan.
CALL dbms_sql.bind_variable(:c, 'id', 60);
CALL dbms_sql.bind_variable(:c, 'label', 'scalar');
SELECT dbms_sql.execute(:c) AS scalar;
CALL dbms_sql.bind_variable(:c, 'id', '61'::text);
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS text_id;
CALL dbms_sql.bind_variable(:c, 'id', 62::bigint);
SELECT dbms_sql.execute(:c) AS bigint_id;
SELECT string_agg(format('%s:%s', id, coalesce(label, '-')), ' ' ORDER BY id) FROM dbms_sql_sink;
-- An array variable cannot feed a query.
CALL dbms_sql.parse(:c, 'SELECT :v');
CALL dbms_sql.bind_array(:c, 'v', ARRAY[1]);
CALL dbms_sql.define_column(:c, 1, 0);
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS array_in_query;
-- A statement of a never parsed cursor cannot be prepared.
CALL dbms_sql.close_cursor(:c);
SELECT dbms_sql.open_cursor() AS c \gset
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS never_parsed;
CALL dbms_sql.define_column(:c, 1, 0);
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS never_parsed_query;
CALL dbms_sql.close_cursor(:c);
-- Statements that the server does not run from here.
SELECT dbms_sql.open_cursor() AS c \gset
SELECT q, pg_temp.failure_of(format('DO $b$ BEGIN CALL dbms_sql.parse(%s, %L); '
         'PERFORM dbms_sql.execute(%s); END $b$', :c, q, :c)) AS result
FROM (VALUES ('COMMIT'), ('ROLLBACK'), ('COPY dbms_sql_sink TO STDOUT')) v(q);
CALL dbms_sql.parse(:c, 'SELECT 1');
SELECT dbms_sql.execute(:c) AS after_refusals;
CALL dbms_sql.close_cursor(:c);

-- Bound values are kept detoasted: the rows they came from can go away.
CREATE TABLE dbms_sql_big (t text, a text[]);
ALTER TABLE dbms_sql_big ALTER t SET STORAGE EXTERNAL, ALTER a SET STORAGE EXTERNAL;
INSERT INTO dbms_sql_big SELECT string_agg(md5(i::text), ''), array_agg(md5(i::text))
FROM generate_series(1, 2000) i;
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'INSERT INTO dbms_sql_sink VALUES (length(:t), array_length(:e, 1)::text)');
SELECT dbms_sql.bind_variable_f(:c, 't', t), dbms_sql.bind_variable_f(:c, 'e', a) FROM dbms_sql_big;
DELETE FROM dbms_sql_big;
VACUUM dbms_sql_big;
SELECT dbms_sql.execute(:c);
CALL dbms_sql.close_cursor(:c);
SELECT id, label FROM dbms_sql_sink WHERE id = 64000;
DROP TABLE dbms_sql_big;

-- Describe: the result columns of many types, without running anything.
CREATE DOMAIN pg_temp.required AS int NOT NULL;
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'SELECT 1::numeric(10,2) AS a, ''x''::varchar(5) AS b, 1 AS i, 2::bigint, '
  '''t''::text AS "Tëxt", now()::date AS d, now() AS ts, true AS flag, ''\x00''::bytea AS raw, '
  '''q''::char(3) AS c3, 1::numeric AS plain, 1::pg_temp.required AS req, ARRAY[1] AS arr, '
  '1.5::numeric(4,-2) AS neg, :v AS bound');
SELECT pg_temp.failure_of(format('SELECT dbms_sql.describe_columns_f(%s)', :c)) AS unbound;
CALL dbms_sql.bind_variable(:c, 'v', 0.5::real);
SELECT col_cnt FROM dbms_sql.describe_columns_f(:c);
SELECT (d).col_type::regtype, (d).col_max_len, (d).col_name, (d).col_name_len,
       (d).col_schema_name = 'pg_catalog' OR (d).col_schema_name LIKE 'pg_temp%' AS schema_ok,
       (d).col_precision, (d).col_scale, (d).col_charsetid, (d).col_charsetform,
       (d).col_null_ok, (d).col_type_name, (d).col_type_name_len
FROM dbms_sql.describe_columns_f(:c), unnest(desc_t) d;
CALL dbms_sql.parse(:c, 'INSERT INTO dbms_sql_sink VALUES (1)');
SELECT * FROM dbms_sql.describe_columns_f(:c);
DO $$
DECLARE n int; d dbms_sql.desc_rec[];
BEGIN
  CALL dbms_sql.parse(0, 'SELECT 1 AS one');
  CALL dbms_sql.describe_columns(0, n, d);
  RAISE NOTICE 'procedure form: % %', n, d[1].col_name;
END $$;
CALL dbms_sql.close_cursor(:c);
SELECT dbms_sql.open_cursor() AS c \gset
SELECT pg_temp.failure_of(format('SELECT dbms_sql.describe_columns_f(%s)', :c)) AS never_parsed;
CALL dbms_sql.parse(:c, 'SELECT 1; SELECT 2');
SELECT pg_temp.failure_of(format('SELECT dbms_sql.describe_columns_f(%s)', :c)) AS two_statements;
CALL dbms_sql.parse(:c, 'SELEC 1');
SELECT pg_temp.failure_of(format('SELECT dbms_sql.describe_columns_f(%s)', :c)) AS syntax;
CALL dbms_sql.parse(:c, 'SELECT 1');
SELECT col_cnt FROM dbms_sql.describe_columns_f(:c) AS after_errors;
CALL dbms_sql.close_cursor(:c);

-- Large and hostile inputs: a 1 MB statement, thousands of variables, a huge position.
SELECT dbms_sql.open_cursor() AS c \gset
CALL dbms_sql.parse(:c, 'SELECT ''' || repeat('x:y', 350000) || ''' || :last');
CALL dbms_sql.bind_variable(:c, 'last', 'y');
CALL dbms_sql.define_column(:c, 1, ''::text);
SELECT dbms_sql.execute_and_fetch(:c), length(dbms_sql.column_value_f(:c, 1, ''::text));
SELECT set_config('dbms_sql.c', :'c', false) IS NOT NULL AS set;
SELECT 'SELECT (SELECT sum(x) FROM unnest(ARRAY[' || string_agg(':v' || i || ', :V' || i, ', ')
       || ']) x)::int' AS q FROM generate_series(1, 3000) i \gset
CALL dbms_sql.parse(:c, :'q');
DO $$ BEGIN FOR i IN 1..3000 LOOP CALL dbms_sql.bind_variable(current_setting('dbms_sql.c')::int, 'v' || i, i); END LOOP; END $$;
CALL dbms_sql.define_column(:c, 1, 0);
SELECT dbms_sql.execute_and_fetch(:c), dbms_sql.column_value_f(:c, 1, 0);
CALL dbms_sql.parse(:c, 'SELECT 1');
CALL dbms_sql.define_column(:c, 2147483647, 0);
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS huge_position;
CALL dbms_sql.parse(:c, 'SELECT 1');
DO $$ BEGIN FOR i IN 1..2000 LOOP CALL dbms_sql.define_column(current_setting('dbms_sql.c')::int, i, 0); END LOOP; END $$;
SELECT pg_temp.failure_of(format('SELECT dbms_sql.execute(%s)', :c)) AS more_columns_than_a_query;
CALL dbms_sql.close_cursor(:c);

-- Memory: open/parse/bind/execute/fetch/close cycles leave the session's memory where it was.
CREATE FUNCTION pg_temp.cycles(n int) RETURNS void LANGUAGE plpgsql AS $$
DECLARE c int; v text; a int[];
BEGIN
  FOR i IN 1..n LOOP
    c := dbms_sql.open_cursor();
    CALL dbms_sql.parse(c, 'SELECT :x || i FROM generate_series(1, 3) i');
    CALL dbms_sql.bind_variable(c, 'x', 'row ');
    CALL dbms_sql.define_column(c, 1, v);
    PERFORM dbms_sql.execute(c);
    PERFORM dbms_sql.fetch_rows(c);
    v := dbms_sql.column_value_f(c, 1, v);
    CALL dbms_sql.close_cursor(c);
    c := dbms_sql.open_cursor();
    CALL dbms_sql.parse(c, 'SELECT count(*) FROM unnest(:a::int[])');
    CALL dbms_sql.bind_variable(c, 'a', ARRAY[1, 2, 3]);
    PERFORM dbms_sql.execute(c);
    CALL dbms_sql.close_cursor(c);
  END LOOP;
END $$;
-- The session's memory in use (not the blocks it holds, which grow in ever larger steps).
CREATE FUNCTION pg_temp.backend_bytes() RETURNS bigint LANGUAGE sql
  AS $$ SELECT sum(total_bytes - free_bytes)::bigint FROM pg_backend_memory_contexts $$;
-- Within one transaction (what the cursors keep per transaction): the memory in use grows for a
-- while as the server's caches fill, for longer or shorter depending on the server and on what
-- else it loads, and then stops; a leak never stops. Batches of 5000 cycles until two in a row
-- grow by less than 16 kB (about 3 bytes a cycle), at most 16 batches.
CREATE FUNCTION pg_temp.growth_stops() RETURNS text LANGUAGE plpgsql AS $$
DECLARE before bigint; quiet int := 0;
BEGIN
  FOR k IN 1..16 LOOP
    before := pg_temp.backend_bytes();
    PERFORM pg_temp.cycles(5000);
    quiet := CASE WHEN pg_temp.backend_bytes() - before < 16384 THEN quiet + 1 ELSE 0 END;
    IF quiet = 2 THEN RETURN 'stops'; END IF;
  END LOOP;
  RETURN 'still growing after 80000 cycles';
END $$;
SELECT pg_temp.growth_stops() AS within_transaction;
-- Across transactions, once the caches are full.
SELECT pg_temp.backend_bytes() AS before \gset
SELECT pg_temp.cycles(20000);
SELECT pg_temp.backend_bytes() - :before < 65536 AS flat_across_transactions;

DROP TABLE dbms_sql_sink;
