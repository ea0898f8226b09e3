-- A database created at 1.0, on the current library before ALTER EXTENSION UPDATE: each family
-- through 1.0's declarations, with what those declarations bind (shared_memory_usage's ten
-- columns, the aggregates' internal state, create_pipe's three arguments).
\set VERBOSITY terse
SELECT extversion FROM pg_extension WHERE extname = 'zimpra';

-- Aggregates over 1.0's internal state: plain, grouped, ordered, over a window, sorted and hashed.
SELECT listagg(x::text) AS l1, listagg(x::text, '-') AS l2, wm_concat(x::text) AS w,
       median(x::float8) AS m8, median(x::real) AS m4
FROM generate_series(1, 6) x;
SELECT g, listagg(x::text, ',' ORDER BY x DESC) AS l, median(x::float8) AS m
FROM generate_series(1, 9) x, LATERAL (SELECT x % 3 AS g) s GROUP BY g ORDER BY g;
SELECT x, median(x::float8) OVER (ORDER BY x) AS running, listagg(x::text, ',') OVER (ORDER BY x) AS so_far
FROM generate_series(1, 4) x;
SELECT x, median(x::real) OVER w AS moving, listagg(x::text, ',') OVER w AS frame
FROM generate_series(1, 5) x WINDOW w AS (ORDER BY x ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING);
SELECT listagg(v, ',') AS nulls_skipped, median(NULL::float8) AS no_values FROM (VALUES ('a'), (NULL), ('b')) t(v);
SET enable_sort = off;
SELECT count(*) AS groups, sum(length(l)) AS bytes, sum(m) AS medians
FROM (SELECT g, listagg(x::text, ',') AS l, median(x::float8) AS m
      FROM generate_series(1, 20000) x, LATERAL (SELECT x % 500 AS g) s GROUP BY g) q;
RESET enable_sort;

-- Pipes, and shared_memory_usage with the columns 1.0 declares.
SELECT dbms_pipe.create_pipe('smoke_pipe', 5, false) AS created;
SELECT dbms_pipe.create_pipe('smoke_short') AS created;
SELECT dbms_pipe.pack_message('text'), dbms_pipe.pack_message(7), dbms_pipe.pack_message(2.5),
       dbms_pipe.pack_message(date '2024-01-02'), dbms_pipe.send_message('smoke_pipe') AS sent;
SELECT name, items, "limit", private FROM dbms_pipe.db_pipes WHERE name LIKE 'smoke%' ORDER BY name;
SELECT dbms_pipe.receive_message('smoke_pipe', 0) AS received, dbms_pipe.unpack_message_text() AS t,
       dbms_pipe.unpack_message_number() AS n, dbms_pipe.unpack_message_number() AS f,
       dbms_pipe.unpack_message_date() AS d;
SELECT dbms_pipe.remove_pipe('smoke_pipe'), dbms_pipe.remove_pipe('smoke_short');
SELECT count(*) AS columns FROM json_object_keys((SELECT row_to_json(u) FROM zimpra.shared_memory_usage() u));
SELECT total_bytes > 0 AS total, bytes_in_use + bytes_free <= total_bytes AS sums, pipes >= 0 AS pipes
FROM zimpra.shared_memory_usage();
-- A declaration the library cannot serve refuses, naming the way forward.
CREATE FUNCTION pg_temp.usage_of_another_kind(OUT total_bytes integer, OUT pipes integer)
AS '$libdir/zimpra', 'zimpra_shared_memory_usage' LANGUAGE C;
SELECT * FROM pg_temp.usage_of_another_kind();
CREATE FUNCTION pg_temp.usage_unknown(OUT pipes integer, OUT future_column bigint)
AS '$libdir/zimpra', 'zimpra_shared_memory_usage' LANGUAGE C;
\set VERBOSITY default
SELECT * FROM pg_temp.usage_unknown();
\set VERBOSITY terse
CREATE FUNCTION pg_temp.usage_part(OUT events integer, OUT pipes integer)
AS '$libdir/zimpra', 'zimpra_shared_memory_usage' LANGUAGE C;
SELECT p.events = u.events AND p.pipes = u.pipes AS a_subset_in_any_order
FROM pg_temp.usage_part() p, zimpra.shared_memory_usage() u;

-- Alerts (delivered at commit: a signal in one statement, the wait in the next).
SELECT dbms_alert.register('smoke_alert');
SELECT dbms_alert.signal('smoke_alert', 'hello');
SELECT * FROM dbms_alert.waitone('smoke_alert', 0);
SELECT dbms_alert.removeall();

-- Output buffer.
SELECT dbms_output.enable(1000);
SELECT dbms_output.put('a'), dbms_output.put_line('b'), dbms_output.put_line('c');
SELECT * FROM dbms_output.get_lines(5);
SELECT dbms_output.disable();

-- Dynamic SQL cursors.
DO $$
DECLARE
  c int := dbms_sql.open_cursor();
  v int;
  total int := 0;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT x FROM generate_series(1, :n) x');
  CALL dbms_sql.bind_variable(c, 'n', 4);
  CALL dbms_sql.define_column(c, 1, v);
  PERFORM dbms_sql.execute(c);
  WHILE dbms_sql.fetch_rows(c) > 0 LOOP
    CALL dbms_sql.column_value(c, 1, v);
    total := total + v;
  END LOOP;
  CALL dbms_sql.close_cursor(c);
  RAISE NOTICE 'dbms_sql total %', total;
END
$$;

-- Files in a registered directory.
INSERT INTO utl_file.utl_file_dir (dirname, dir) VALUES ('SMOKE', :'files');
DO $$
DECLARE
  f utl_file.file_type;
  line text;
BEGIN
  f := utl_file.fopen('SMOKE', 'smoke.txt', 'w');
  PERFORM utl_file.put_line(f, 'first line');
  PERFORM utl_file.putf(f, '%s and %s\n', 'one', 'two');
  f := utl_file.fclose(f);
  f := utl_file.fopen('SMOKE', 'smoke.txt', 'r');
  line := utl_file.get_line(f);
  RAISE NOTICE 'utl_file read: %', line;
  line := utl_file.get_line(f);
  RAISE NOTICE 'utl_file read: %', line;
  f := utl_file.fclose(f);
  PERFORM utl_file.fremove('SMOKE', 'smoke.txt');
END
$$;
DELETE FROM utl_file.utl_file_dir WHERE dirname = 'SMOKE';

-- Unit-test assertions.
SELECT plunit.assert_true(1 = 1), plunit.assert_equals(2, 2), plunit.assert_not_null('x');
SELECT plunit.assert_equals(1, 2, 'one is not two');

-- Dates and the business-day calendar.
SELECT add_months(date '2024-01-31', 1), last_day(date '2024-02-10'), next_day(date '2024-01-01', 'FRIDAY'),
       months_between(date '2024-03-31', date '2024-02-29'), zimpra.trunc(date '2024-05-17', 'Q'),
       zimpra.round(date '2024-05-17', 'MM'), zimpra.to_date('2024-02-29', 'YYYY-MM-DD');
SELECT plvdate.add_bizdays(date '2024-01-05', 1), plvdate.isbizday(date '2024-01-06'),
       plvdate.bizdays_between(date '2024-01-01', date '2024-01-31'), plvdate.version() IS NOT NULL AS version;

-- Null handling, choice, dumps, identifiers, versions.
SELECT nvl(NULL::int, 1), nvl2(NULL::int, 'a', 'b'), lnnvl(false), decode(2, 1, 'one', 2, 'two', 'other'),
       decode('b'::text, 'a', 1, 2), zimpra.greatest(1, 5, 3), zimpra.least(4, 2, 8), dump('ab'::text, 16);
-- 1.0 has no smallint forms of decode: the call is ambiguous there, as it was.
SELECT decode(1::smallint, 1::smallint, 'one', 'other');
SET zimpra.sys_guid_source = 'gen_random_uuid';
SELECT length(sys_guid()) AS guid_bytes, get_platform(), get_status(), get_major_version_num() ~ '^1[78]$' AS major;
SELECT p.provolatile AS get_major_version_volatility FROM pg_proc p WHERE p.oid = 'get_major_version()'::regprocedure;

-- Conversions and regular expressions.
SELECT zimpra.to_char(12.5::numeric), zimpra.to_number('1234.5'), to_multi_byte('abc'),
       to_single_byte('ａｂｃ'), zimpra.unistr('\00e9'), zimpra.regexp_replace('a1b2', '[0-9]', '#'),
       zimpra.regexp_instr('abcabc', 'c', 1, 2), remainder(11, 4), zimpra.substr('hello', 2, 3),
       substrb('hello', 2, 2), instr('banana', 'an', 1, 2);

-- Strings: toolkits, padding, the bounded types, substitution, the lexer, identifier checks.
SELECT plvstr.rvrs('abc'), plvstr.betwn('a(b)c', '(', ')'), plvstr.lpart('a.b.c', '.'),
       plvchr.nth('abc', 2), plvchr.is_digit('5'), zimpra.lpad('ab', 5, 'xy'), zimpra.rpad('ab', 4);
SELECT 'abc'::varchar2(3) AS v, 'čřž'::nvarchar2(3) AS n, ('a'::varchar2 || 'b'::varchar2) AS cat;
SELECT 'abcd'::varchar2(3);
SELECT plvsubst.string('Hello %s, %s', ARRAY['world', 'again']);
SELECT start_pos, token, keycode IS NOT NULL AS keyword, class FROM plvlex.tokens('select a from t', true, true) ORDER BY start_pos;
SELECT dbms_assert.enquote_name('Ab'), dbms_assert.simple_sql_name('abc'), dbms_assert.enquote_literal('it''s');
SELECT dbms_assert.simple_sql_name('a b');

-- Random numbers, the timer and call stack.
SELECT dbms_random.seed(42);
SELECT v >= 0 AND v < 1 AS in_range FROM (SELECT dbms_random.value() AS v) r;
SELECT length(dbms_random.string('U', 8)) AS len, dbms_utility.get_time() IS NOT NULL AS timer;

-- The empty-string triggers.
CREATE TEMP TABLE smoke_strings (a text, b varchar2(5));
CREATE TRIGGER smoke_empty BEFORE INSERT ON smoke_strings FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
INSERT INTO smoke_strings VALUES ('', 'x'), ('y', '');
SELECT a IS NULL AS a_null, b IS NULL AS b_null FROM smoke_strings ORDER BY a NULLS FIRST;
SELECT 'still here' AS done;
