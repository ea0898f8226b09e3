-- One call or two of every family, run by an ordinary role in the database it owns, after the
-- extension was created there. Prints "ok - <family>" or "not ok - <family>: <what came>" per
-- family; an error stops the script (ON_ERROR_STOP), which the caller counts as a failure.
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SET search_path = "$user", public, zimpra;

CREATE TEMP TABLE smoke(family text, got text, want text);

INSERT INTO smoke VALUES
  ('nvl, nvl2, lnnvl, decode', concat_ws(',', nvl(NULL::int, 7), nvl2(1, 'a', 'b'),
     lnnvl(1 = 2), decode(2, 1, 'one', 2, 'two', 'other')), '7,a,t,two'),
  ('greatest, least', zimpra.greatest(3, 9, 4) || ',' || zimpra.least('b'::text, 'a'), '9,a'),
  ('dump', dump(258), 'Typ=23 Len=4: 2,1,0,0'),
  ('sys_guid', length(sys_guid())::text, '16'),
  ('to_char, to_number', zimpra.to_char(12345)::text || ',' || zimpra.to_number('1.5')::text, '12345,1.5'),
  ('to_multi_byte, unistr', to_multi_byte('ab') || zimpra.unistr('\00e9'), 'ａｂé'),
  ('regexp', zimpra.regexp_instr('abcabc', 'c', 1, 2)::text || ','
     || zimpra.regexp_replace('aaa', 'a', 'b', 1, 2), '6,aba'),
  ('remainder', remainder(11, 4)::text, '-1'),
  ('add_months, last_day, months_between', concat_ws(',', add_months('2024-01-31'::date, 1),
     last_day('2024-02-10'::date), months_between('2024-03-31'::date, '2024-01-31'::date)),
   '2024-02-29,2024-02-29,2'),
  ('next_day, trunc, round', concat_ws(',', next_day('2024-05-01'::date, 'Friday'),
     zimpra.trunc('2024-05-17'::date, 'MM'), zimpra.round('2024-05-17'::date, 'YYYY')),
   '2024-05-03,2024-05-01,2024-01-01'),
  ('plvdate', concat_ws(',', plvdate.add_bizdays('2024-05-03'::date, 1),
     plvdate.isleapyear('2024-01-01'::date)), '2024-05-06,t'),
  ('plvstr', plvstr.rvrs('abc') || ',' || plvstr.betwn('a,b,c', 2, 3), 'cba,,b'),
  ('plvchr', plvchr.nth('abc', 2) || ',' || plvchr.is_digit('5')::text, 'b,true'),
  ('substr, substrb', zimpra.substr('žluťoučký', 2, 3) || ',' || substrb('abcdef'::bytea, 2, 2), 'luť,\x6263'),
  ('lpad, rpad, length', zimpra.lpad('ab', 4, '*') || zimpra.rpad('x', 2) || ','
     || zimpra.length('ab  '::char(4)), '**abx ,4'),
  ('plvsubst', plvsubst.string('%s and %s', ARRAY['a', 'b']), 'a and b'),
  ('plvlex', (SELECT string_agg(token, '|' ORDER BY start_pos)
              FROM plvlex.tokens('select a from t', true, true)), 'select|a|from|t'),
  ('dbms_assert', dbms_assert.enquote_name('Ab') || ',' || dbms_assert.simple_sql_name('abc'), '"ab",abc'),
  ('dbms_random', (SELECT count(*) FROM generate_series(1, 100)
                   WHERE dbms_random.value(1, 2) BETWEEN 1 AND 2)::text, '100'),
  ('dbms_utility', pg_typeof(dbms_utility.get_time())::text, 'integer'),
  ('zimpra.shared_memory_usage', (SELECT count(*) > 0 FROM zimpra.shared_memory_usage())::text, 'true');

-- The bounded string types, in a table.
CREATE TEMP TABLE strings(b varchar2(4), c nvarchar2(3));
INSERT INTO strings VALUES ('ab', 'žlu');
INSERT INTO smoke
  SELECT 'varchar2, nvarchar2', b || '|' || c || '|' || octet_length(c)::text, 'ab|žlu|4' FROM strings;
DO $$
BEGIN
  INSERT INTO strings VALUES ('žluť', 'x');  -- 6 bytes into varchar2(4)
  RAISE EXCEPTION 'varchar2(4) took 6 bytes';
EXCEPTION WHEN invalid_parameter_value THEN NULL;
END
$$;

-- The aggregates.
INSERT INTO smoke
  SELECT 'listagg, median, wm_concat', concat_ws(';', listagg(v::text, ',' ORDER BY v),
    median(v::float8), wm_concat(v::text) IS NOT NULL), '1,2,3,4;2.5;t'
  FROM (VALUES (3), (1), (4), (2)) AS t(v);

-- The empty-string trigger.
CREATE TEMP TABLE empties(a text, b varchar(5));
CREATE TRIGGER empties_null BEFORE INSERT OR UPDATE ON empties
  FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
INSERT INTO empties VALUES ('', 'x');
INSERT INTO smoke SELECT 'replace_empty_strings', (a IS NULL)::text || ',' || b, 'true,x' FROM empties;

-- The output buffer.
SELECT dbms_output.enable();
SELECT dbms_output.put_line('hello');
INSERT INTO smoke SELECT 'dbms_output', line || ',' || status, 'hello,0' FROM dbms_output.get_line();

-- Dynamic SQL cursors.
CREATE FUNCTION pg_temp.sql_smoke() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  c int := dbms_sql.open_cursor();
  n int;
  total int := 0;
  v int;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT g FROM generate_series(1, :n) AS g');
  CALL dbms_sql.bind_variable(c, 'n', 4);
  CALL dbms_sql.define_column(c, 1, v);
  PERFORM dbms_sql.execute(c);
  LOOP
    n := dbms_sql.fetch_rows(c);
    EXIT WHEN n = 0;
    total := total + dbms_sql.column_value_f(c, 1, v);
  END LOOP;
  CALL dbms_sql.close_cursor(c);
  RETURN total::text;
END
$$;
INSERT INTO smoke VALUES ('dbms_sql', pg_temp.sql_smoke(), '10');

-- Unit-test assertions: one that holds, one that fails with 23514.
CREATE FUNCTION pg_temp.plunit_smoke() RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  PERFORM plunit.assert_equals(2, 1 + 1);
  BEGIN
    PERFORM plunit.assert_true(false, 'must fail');
  EXCEPTION WHEN check_violation THEN
    RETURN 'refused ' || SQLSTATE;
  END;
  RETURN 'not refused';
END
$$;
INSERT INTO smoke VALUES ('plunit', pg_temp.plunit_smoke(), 'refused 23514');

-- Files, in the directory the administrator registered for this role (see the caller).
CREATE FUNCTION pg_temp.file_smoke() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  f utl_file.file_type;
  line text;
BEGIN
  f := utl_file.fopen('SMOKE', 'smoke.txt', 'w');
  PERFORM utl_file.put_line(f, 'first line');
  f := utl_file.fclose(f);
  f := utl_file.fopen('SMOKE', 'smoke.txt', 'r');
  line := utl_file.get_line(f);
  f := utl_file.fclose(f);
  PERFORM utl_file.fremove('SMOKE', 'smoke.txt');
  RETURN line;
END
$$;
INSERT INTO smoke VALUES ('utl_file', pg_temp.file_smoke(), 'first line');

SELECT CASE WHEN got IS NOT DISTINCT FROM want THEN 'ok - ' || family
            ELSE 'not ok - ' || family || ': got ' || coalesce(got, 'NULL') || ', want ' || want END
FROM smoke ORDER BY family;
