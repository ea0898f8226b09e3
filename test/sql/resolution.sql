-- How calls resolve among the overloads of decode, nvl, nvl2, to_char, trunc, round and
-- pack_message, for the argument types that stored code and client drivers produce. A new
-- declaration must not change the function (or the result type) that any call here already
-- reaches, nor turn a call that resolves into "not unique".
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
