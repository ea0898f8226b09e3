-- How calls resolve among the overloads of decode, nvl, nvl2, to_char, trunc, round and
-- pack_message, for the argument types that stored code and client drivers produce. A new
-- declaration must not change the result type of any call here that resolves, nor turn it into
-- "not unique"; it may take over such a call only as a form that does the same (the same entry
-- point and comparison, or the same conversion written out), and the comments at the forms
-- say so. Then what the forms that drivers reach return.
\set VERBOSITY terse
SET client_min_messages = warning;

-- The function a call resolves to and its result type, read from the stored parse tree of a
-- view over the call (never folded, unlike a plan), or the error the call raises.
CREATE FUNCTION pg_temp.resolve(call text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  fname text := lower(regexp_replace(split_part(call, '(', 1), '^.*\.', ''));
  chosen text;
  result_type text;
BEGIN
  BEGIN
    EXECUTE format('CREATE TEMP VIEW resolve_v AS SELECT %s AS r', call);
    SELECT atttypid::regtype::text INTO result_type
      FROM pg_attribute WHERE attrelid = 'resolve_v'::regclass AND attname = 'r';
  EXCEPTION WHEN invalid_table_definition THEN  -- a void result cannot be a view column
    EXECUTE format('CREATE TEMP VIEW resolve_v AS SELECT (%s) IS NULL AS r', call);
    result_type := 'void';
  END;
  -- The stored parse tree names every function it calls, built-ins included.
  SELECT string_agg(DISTINCT f.oid::regprocedure::text, ' | ') INTO chosen
    FROM pg_rewrite w,
         regexp_matches(w.ev_action::text, ':funcid (\d+)', 'g') AS m(id),
         pg_proc f
   WHERE w.ev_class = 'resolve_v'::regclass AND f.oid = m.id[1]::oid AND f.proname = fname;
  DROP VIEW resolve_v;
  RETURN coalesce(chosen, '(no function)') || ' -> ' || result_type;
EXCEPTION WHEN others THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END
$$;

-- One value of each type a driver binds or a column holds.
CREATE TEMP TABLE vals(k text PRIMARY KEY, v text, ord int);
INSERT INTO vals VALUES
  ('smallint', '1::smallint', 1), ('integer', '1', 2), ('bigint', '1::bigint', 3),
  ('numeric', '1.0', 4), ('real', '1::real', 5), ('double', '1::double precision', 6),
  ('text', '''1''::text', 7), ('varchar', '''1''::varchar', 8), ('char', '''1''::char(1)', 9),
  ('unknown', '''1''', 10), ('null', 'NULL', 11), ('date', 'date ''2021-03-15''', 12),
  ('timestamp', 'timestamp ''2021-03-15 10:00''', 13),
  ('timestamptz', 'timestamptz ''2021-03-15 10:00+00''', 14), ('boolean', 'true', 15),
  ('bytea', '''\x01''::bytea', 16), ('varchar2', '''1''::varchar2', 17),
  ('interval', 'interval ''1 day''', 18);

-- decode with one pair and a default, every expression type against every search type.
SELECT e.k AS expr, s.k AS search,
       pg_temp.resolve(format('decode(%s, %s, ''a'', ''b'')', e.v, s.v)) AS resolves_to
  FROM vals e, vals s
 WHERE e.k NOT IN ('bytea', 'interval', 'char') AND s.k NOT IN ('bytea', 'interval', 'char')
 ORDER BY e.ord, s.ord;

-- decode with 16 pairs, 17 pairs and 49 pairs plus a default: the long forms exist for fewer
-- expression types.
SELECT e.k AS expr, n AS pairs,
       CASE WHEN r ~ '^[0-9A-Z]{5}:' THEN left(r, 48) || '...'
            ELSE regexp_replace(r, '^([^(]+\((?:[^,]*,){3})[^)]*(\) -> .*)$', '\1...\2') END
         AS resolves_to
  FROM vals e, (VALUES (16), (17), (49)) AS p(n),
       pg_temp.resolve(format('decode(%s%s, ''z'')', e.v, repeat(format(', %s, ''a''', e.v), n))) AS r
 WHERE e.k IN ('smallint', 'integer', 'bigint', 'numeric', 'real', 'double', 'text', 'unknown',
               'date', 'timestamp', 'timestamptz')
 ORDER BY e.ord, n;

-- decode's result values share one type.
SELECT r1.k AS result1, r2.k AS result2,
       pg_temp.resolve(format('decode(1, 1, %s, %s)', r1.v, r2.v)) AS resolves_to
  FROM vals r1, vals r2
 WHERE r1.k IN ('integer', 'numeric', 'double', 'text', 'unknown', 'null', 'date', 'timestamptz')
   AND r2.k IN ('integer', 'numeric', 'double', 'text', 'unknown', 'null', 'date', 'timestamptz')
 ORDER BY r1.ord, r2.ord;

-- nvl and nvl2.
SELECT a.k AS a, b.k AS b, pg_temp.resolve(format('nvl(%s, %s)', a.v, b.v)) AS resolves_to
  FROM vals a, vals b
 WHERE a.k IN ('smallint', 'integer', 'numeric', 'double', 'text', 'varchar', 'unknown', 'null',
               'date', 'timestamp', 'timestamptz', 'boolean', 'varchar2')
   AND b.k IN ('smallint', 'integer', 'numeric', 'double', 'text', 'varchar', 'unknown', 'null',
               'date', 'timestamp', 'timestamptz', 'boolean', 'varchar2')
 ORDER BY a.ord, b.ord;

SELECT x.k AS x, a.k AS a, pg_temp.resolve(format('nvl2(%s, %s, %s)', x.v, a.v, a.v)) AS resolves_to
  FROM vals x, vals a
 WHERE a.k IN ('integer', 'numeric', 'text', 'unknown', 'null', 'date')
 ORDER BY x.ord, a.ord;

-- to_char without a format: zimpra's forms, qualified and unqualified with zimpra first in
-- search_path; with a format, the built-in.
SELECT a.k AS arg, pg_temp.resolve(format('zimpra.to_char(%s)', a.v)) AS resolves_to
  FROM vals a ORDER BY a.ord;

SET search_path = zimpra, public, pg_catalog;
SELECT a.k AS arg, pg_temp.resolve(format('to_char(%s)', a.v)) AS unqualified,
       pg_temp.resolve(format('to_char(%s, ''YYYY'')', a.v)) AS with_format
  FROM vals a ORDER BY a.ord;

-- trunc and round, with and without a format code, qualified and unqualified.
SELECT f.fn, a.k AS arg, fmt.k AS fmt,
       pg_temp.resolve(format('%s(%s%s)', f.fn, a.v, fmt.v)) AS resolves_to
  FROM (VALUES ('trunc'), ('round'), ('zimpra.trunc'), ('zimpra.round')) AS f(fn),
       vals a,
       (VALUES ('none', '', 1), ('unknown', ', ''MM''', 2), ('text', ', ''MM''::text', 3),
               ('varchar', ', ''MM''::varchar', 4), ('integer', ', 1', 5)) AS fmt(k, v, ord)
 WHERE a.k NOT IN ('char', 'bytea', 'interval', 'varchar2')
 ORDER BY f.fn, a.ord, fmt.ord;
RESET search_path;

-- pack_message for every type.
SELECT a.k AS item, pg_temp.resolve(format('dbms_pipe.pack_message(%s)', a.v)) AS resolves_to
  FROM vals a ORDER BY a.ord;
SELECT pg_temp.resolve('dbms_pipe.pack_message(ROW(1, 2))') AS anonymous_row;

-- Parameters a driver sends untyped ($1 of type unknown) or typed: the types the server gives
-- the parameters and the result. Preparing alone runs nothing.
SET search_path = zimpra, public, pg_catalog;
PREPARE p_decode_unknown AS SELECT decode($1, $2, $3, $4);
PREPARE p_decode_int AS SELECT decode($1, 1, 'a', 'b');
PREPARE p_decode_int2 AS SELECT decode($1::int2, $2::int2, 'a', 'b');
PREPARE p_decode_float8 AS SELECT decode($1::float8, 1, 'a', 'b');
PREPARE p_decode_text_search AS SELECT decode($1, 'x', 'a', 'b');
PREPARE p_decode_date AS SELECT decode($1::date, $2, 'a', 'b');
PREPARE p_nvl AS SELECT nvl($1, $2);
PREPARE p_nvl_int AS SELECT nvl($1, 1);
PREPARE p_nvl2 AS SELECT nvl2($1, $2, $3);
PREPARE p_nvl2_int AS SELECT nvl2($1::int, $2, $3);
PREPARE p_nvl2_typed AS SELECT nvl2($1::int, $2::text, $3::text);
PREPARE p_to_char AS SELECT to_char($1);
PREPARE p_to_char_fmt AS SELECT to_char($1, 'YYYY');
PREPARE p_to_char_q AS SELECT zimpra.to_char($1);
PREPARE p_trunc AS SELECT trunc($1);
PREPARE p_trunc_mm AS SELECT trunc($1, 'MM');
PREPARE p_trunc_fmt AS SELECT trunc($1, $2);
PREPARE p_trunc_int AS SELECT trunc($1, 2);
PREPARE p_trunc_q AS SELECT zimpra.trunc($1, 'MM');
PREPARE p_round AS SELECT round($1);
PREPARE p_round_mm AS SELECT round($1, 'MM');
PREPARE p_round_int AS SELECT round($1, 2);
PREPARE p_round_q AS SELECT zimpra.round($1, 'MM');
PREPARE p_pack AS SELECT dbms_pipe.pack_message($1);
PREPARE p_pack_float8 AS SELECT dbms_pipe.pack_message($1::float8);
SELECT name, parameter_types, result_types FROM pg_prepared_statements ORDER BY name;
DEALLOCATE ALL;
RESET search_path;

-- decode: smallint at every pair count, real compared as real, double precision against
-- integer and numeric search values.
SELECT decode(17::int2, 1::int2, 'a', 2::int2, 'b', 3::int2, 'c', 4::int2, 'd', 5::int2, 'e',
              6::int2, 'f', 7::int2, 'g', 8::int2, 'h', 9::int2, 'i', 10::int2, 'j', 11::int2, 'k',
              12::int2, 'l', 13::int2, 'm', 14::int2, 'n', 15::int2, 'o', 16::int2, 'p',
              17::int2, 'q', 'none') AS smallint_17,
       decode(2::int2, 1, 'a', '2', 'b') AS smallint_mixed,
       decode(NULL::int2, 1::int2, 'a', NULL, 'null') AS smallint_null,
       decode(0.1::real, 0.1, 'same real', 'differs') AS real_vs_numeric,
       decode(0.1::real::float8, 0.1, 'same', 'differs') AS widened_real,
       decode(1.5::float8, 1, 'one', 1.5, 'one and a half') AS double_vs_numeric,
       decode(2::float8, 1, 'one', 2, 'two') AS double_vs_integer,
       decode('NaN'::float8, 'NaN', 'nan') AS double_nan;

-- From 17 pairs on, an untyped expression against untyped codes needs the cast to text that the
-- docs give (without it the call is "not unique", as recorded above).
PREPARE decode_long_untyped AS
  SELECT decode($1::text, 'a', 'A', 'b', 'B', 'c', 'C', 'd', 'D', 'e', 'E', 'f', 'F', 'g', 'G',
                'h', 'H', 'i', 'I', 'j', 'J', 'k', 'K', 'l', 'L', 'm', 'M', 'n', 'N', 'o', 'O',
                'p', 'P', 'q', 'Q', 'none') AS r;
EXECUTE decode_long_untyped('q');
EXECUTE decode_long_untyped('z');
DEALLOCATE decode_long_untyped;

-- to_char of a point in time is written in the session's zone, of a date without one, of a
-- character value as itself.
SET TimeZone = 'America/New_York';
SET DateStyle = 'ISO, YMD';
SELECT zimpra.to_char(timestamptz '2021-03-15 10:00+00') AS tstz,
       zimpra.to_char(date '2021-03-15') AS date,
       zimpra.to_char('2021-03-15') AS untyped, zimpra.to_char('ab '::char(3)) AS char,
       zimpra.to_char('x'::varchar) AS varchar, zimpra.to_char(NULL) AS null,
       zimpra.to_char('infinity'::timestamptz) AS infinity;
SET zimpra.nls_date_format = 'YYYY-MM-DD HH24:MI TZ';
SELECT zimpra.to_char(timestamptz '2021-07-01 12:30+00') AS tstz_format,
       zimpra.to_char(date '2021-07-01') AS date_format,
       zimpra.to_char('infinity'::timestamptz) AS infinity_format;
RESET zimpra.nls_date_format;

-- Untyped parameters, as a driver binds them.
PREPARE trunc_untyped AS SELECT zimpra.trunc($1, 'MM') AS t, zimpra.round($1, 'DD') AS r;
EXECUTE trunc_untyped('2021-03-15 10:00');
EXECUTE trunc_untyped('2021-03-14 13:00:00-04');
EXECUTE trunc_untyped('15 March 2021 10:00 +02');
EXECUTE trunc_untyped('not a date');
PREPARE trunc_untyped_format AS SELECT zimpra.trunc($1, $2);
EXECUTE trunc_untyped_format('2021-03-15', 'YYYY');
EXECUTE trunc_untyped_format('2021-03-15', 'MMM');
EXECUTE trunc_untyped_format(NULL, 'YYYY');
SELECT zimpra.trunc('2021-03-15 10:00'::varchar, 'Q') AS varchar_value;
DEALLOCATE ALL;
RESET TimeZone;
RESET DateStyle;

PREPARE nvl2_untyped AS SELECT nvl2($1, $2, $3) AS r;
EXECUTE nvl2_untyped('x', 'given', 'missing');
EXECUTE nvl2_untyped(NULL, 'given', 'missing');
EXECUTE nvl2_untyped('', 'given', 'missing');
DEALLOCATE nvl2_untyped;

-- pack_message: floating-point values as number items that give the same float back;
-- booleans as the text items that an untyped true or false becomes.
SELECT dbms_pipe.pack_message(1.5::float8), dbms_pipe.pack_message('NaN'::float8),
       dbms_pipe.pack_message('-Infinity'::float8), dbms_pipe.pack_message(0.1::float8 + 0.2),
       dbms_pipe.pack_message(1e-300::float8), dbms_pipe.pack_message(1.2345678::real),
       dbms_pipe.pack_message('Infinity'::real), dbms_pipe.pack_message(true),
       dbms_pipe.pack_message(false), dbms_pipe.pack_message('true');
SELECT dbms_pipe.send_message('resolution_floats', 0);
SELECT dbms_pipe.receive_message('resolution_floats', 0);
SELECT dbms_pipe.next_item_type() AS t1, dbms_pipe.unpack_message_number() AS double,
       dbms_pipe.unpack_message_number() AS nan, dbms_pipe.unpack_message_number() AS minus_inf,
       dbms_pipe.unpack_message_number() AS sum, dbms_pipe.unpack_message_number()::float8 = 1e-300 AS tiny_same,
       dbms_pipe.unpack_message_number() AS real, dbms_pipe.unpack_message_number() AS real_inf;
SELECT dbms_pipe.next_item_type() AS t2;
\set VERBOSITY default
SELECT dbms_pipe.unpack_message_number();
\set VERBOSITY terse
SELECT dbms_pipe.unpack_message_text() AS bool_true, dbms_pipe.unpack_message_text() AS bool_false,
       dbms_pipe.unpack_message_text() AS untyped_true, dbms_pipe.next_item_type() AS none_left;

-- The same digits whatever extra_float_digits says: 0 and below make the server's float output
-- round to 15 (double) or 6 (real) digits, which would no longer give the same float back.
SET extra_float_digits = 0;
SELECT dbms_pipe.pack_message(0.1::float8 + 0.2), dbms_pipe.pack_message(1::float8 / 3),
       dbms_pipe.pack_message(2.2250738585072014e-308::float8), dbms_pipe.pack_message(1.2345678::real);
SET extra_float_digits = -15;
SELECT dbms_pipe.pack_message(0.1::float8 + 0.2), dbms_pipe.pack_message(0.1::real);
RESET extra_float_digits;
SELECT dbms_pipe.send_message('resolution_floats', 0);
SELECT dbms_pipe.receive_message('resolution_floats', 0);
SELECT dbms_pipe.unpack_message_number() AS sum, dbms_pipe.unpack_message_number() AS third,
       dbms_pipe.unpack_message_number()::float8 = 2.2250738585072014e-308::float8 AS tiny_same,
       dbms_pipe.unpack_message_number() AS real, dbms_pipe.unpack_message_number() AS sum_again,
       dbms_pipe.unpack_message_number() AS real_tenth, dbms_pipe.next_item_type() AS none_left;
