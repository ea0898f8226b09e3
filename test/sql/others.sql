-- Null handling and choice, with the default search_path: the dialect's names resolve to the
-- extension's functions, and three or more arguments never reach pg_catalog's decode.
SHOW search_path;

SELECT nvl(NULL::int, 3) AS a, nvl(1, 3) AS b, nvl(NULL::text, NULL) AS both_null,
       nvl(1, 2.5) AS promoted, nvl('x', 'y') AS unknowns, pg_typeof(nvl(1, 2.5)) AS type;

SELECT nvl2(1, 'a', 'b') AS given, nvl2(NULL::int, 'a', 'b') AS missing,
       nvl2('x'::text, NULL, 'b') AS chosen_null, nvl2(NULL, 1, 2.5) AS unknown_first;

SELECT v, lnnvl(v) FROM (VALUES (true), (false), (NULL)) AS t(v);

-- decode: pairs, default, NULL matching, result type
SELECT label, result FROM (VALUES
  ('second pair',              decode(2, 1, 'a', 2, 'b', 'z')),
  ('default',                  decode(9, 1, 'a', 2, 'b', 'z')),
  ('no default',               decode(9, 1, 'a', 2, 'b')),
  ('null matches null',        decode(NULL::int, 1, 'a', NULL, 'n', 'z')),
  ('null, no null search',     decode(NULL::int, 1, 'a', 'z')),
  ('null, no default',         decode(NULL::int, 1, 'a')),
  ('value never matches null', decode(1, NULL, 'n', 1, 'one')),
  ('null result, not default', decode(1, 1, NULL, 'z')),
  ('first match wins',         decode('k', 'k', 'first', 'k', 'second')),
  ('numeric vs int literal',   decode(2.0, 1, 'a', 2, 'b')),
  ('date',                     decode(date '2024-02-29', '2024-02-29', 'leap')),
  ('uuid through anyelement',  decode('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid,
                                      'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'found')),
  ('sixteen pairs',            decode(16, 1,'1', 2,'2', 3,'3', 4,'4', 5,'5', 6,'6', 7,'7', 8,'8',
                                      9,'9', 10,'10', 11,'11', 12,'12', 13,'13', 14,'14',
                                      15,'15', 16,'16', 'none'))
) AS t(label, result);

SELECT decode(1, 1, 10, 2, 2.5) AS mixed, pg_typeof(decode(1, 1, 10, 2, 2.5)) AS type,
       decode(3, 1, 10, 2, 2.5, 0) AS fallback;

-- decode over text compares with the call's collation
CREATE COLLATION IF NOT EXISTS pg_temp.ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
SELECT decode('ABC' COLLATE pg_temp.ci, 'abc', 'same', 'different') AS case_insensitive,
       decode('ABC'::text, 'abc', 'same', 'different') AS default_collation;

-- the same call site over many rows, NULL first (the equality lookup waits for a value)
SELECT x, decode(x, 1, 'one', 2, 'two', NULL, 'null', 'other')
FROM (VALUES (NULL::int), (1), (2), (3), (NULL)) AS t(x);

-- types whose equality is plain integer equality, over rows of one call site: values that
-- share their low 32 bits, or differ by one unit, must not match
SELECT t, v, r FROM (
  SELECT 'int8' AS t, v::text, decode(v, 4294967296, 'high', 0, 'zero', 'none') AS r
  FROM unnest('{0,4294967296,-9223372036854775808}'::int8[]) AS v
  UNION ALL
  SELECT 'bool', v::text, decode(v, true, 'yes', false, 'no')
  FROM unnest('{true,false}'::bool[]) AS v
  UNION ALL
  SELECT 'oid', v::text, decode(v, 4294967295::oid, 'max', 'none')
  FROM unnest('{4294967295,2147483647}'::oid[]) AS v
  UNION ALL
  SELECT 'timestamp', v::text, decode(v, '2000-01-01 00:00:00.000001', 'exact', 'none')
  FROM unnest('{2000-01-01 00:00:00.000001,2000-01-01 00:00:00}'::timestamp[]) AS v
  UNION ALL
  SELECT 'timestamptz', v::text, decode(v, '2000-01-01 00:00+00', 'same instant', 'none')
  FROM unnest('{2000-01-01 01:00+01,2000-01-01 00:00+01}'::timestamptz[]) AS v
  UNION ALL
  SELECT 'date', v::text, decode(v, 'infinity', 'inf', '-infinity', '-inf', 'none')
  FROM unnest('{infinity,-infinity,2000-01-01}'::date[]) AS v
) AS cases;

-- a type without an equality operator: the server's own error, then a working call
SELECT decode('(1,1)'::point, '(1,1)', 'b');
SELECT decode(1, 1, 'still works');

-- greatest and least live in schema zimpra
SELECT zimpra.greatest(1, 3, 2) AS g, zimpra.least(1, 3, 2) AS l,
       zimpra.greatest('b', 'c', 'a') AS gt, zimpra.least(date '2020-01-02', date '2019-12-31') AS ld,
       zimpra.greatest(1, 2.5) AS promoted;
-- any NULL gives NULL, even when another argument would win
SELECT zimpra.greatest(5, NULL, 1) AS g_null, zimpra.least(NULL, 1) AS l_null,
       zimpra.greatest(1, VARIADIC ARRAY[]::int[]) AS empty_array;
-- of equal values the later one is returned (numerics that differ only in scale)
SELECT zimpra.greatest(1.0, 1.00, 0.5) AS g_later, zimpra.least(1.0, 1.00, 2) AS l_later;
-- element type changes at one call site
SELECT v, zimpra.greatest(v, v) FROM (VALUES (1), (2)) AS t(v);
SELECT zimpra.greatest('(1,1)'::point, '(2,2)');
SELECT zimpra.least(3, 4) AS after_error;
-- each element type over several rows of one call site, extremes included: the built-in integer
-- and date/time types compare inline, the others through their operator
SELECT t, v, g, l FROM (
  SELECT 'int2' AS t, v::text, zimpra.greatest(v, -5::int2, 3::int2)::text AS g,
         zimpra.least(v, -5::int2, 3::int2)::text AS l
  FROM unnest('{-32768,-4,32767}'::int2[]) AS v
  UNION ALL
  SELECT 'int4', v::text, zimpra.greatest(v, -5, 3)::text, zimpra.least(v, -5, 3)::text
  FROM unnest('{-2147483648,-4,2147483647}'::int4[]) AS v
  UNION ALL
  SELECT 'int8', v::text, zimpra.greatest(v, -5::int8, 3::int8)::text,
         zimpra.least(v, -5::int8, 3::int8)::text
  FROM unnest('{-9223372036854775808,-4,9223372036854775807}'::int8[]) AS v
  UNION ALL
  SELECT 'date', v::text, zimpra.greatest(v, date '1999-12-31', date '2000-01-02')::text,
         zimpra.least(v, date '1999-12-31', date '2000-01-02')::text
  FROM unnest('{-infinity,2000-01-01,infinity}'::date[]) AS v
  UNION ALL
  SELECT 'timestamp', v::text, zimpra.greatest(v, timestamp '1999-12-31 23:59:59.999999')::text,
         zimpra.least(v, timestamp '1999-12-31 23:59:59.999999')::text
  FROM unnest('{1999-12-31 23:59:59.999998,2000-01-01,infinity}'::timestamp[]) AS v
  UNION ALL
  SELECT 'timestamptz', v::text, zimpra.greatest(v, timestamptz '2000-01-01 00:00+00')::text,
         zimpra.least(v, timestamptz '2000-01-01 00:00+00')::text
  FROM unnest('{1999-12-31 23:00-02,2000-01-01 00:00+01,-infinity}'::timestamptz[]) AS v
  UNION ALL
  SELECT 'float8', v::text, zimpra.greatest(v, -1.5::float8, 2.5::float8)::text,
         zimpra.least(v, -1.5::float8, 2.5::float8)::text
  FROM unnest('{-Infinity,0,NaN}'::float8[]) AS v
  UNION ALL
  SELECT 'text', v, zimpra.greatest(v, 'b', 'A' COLLATE "C"), zimpra.least(v, 'b', 'A' COLLATE "C")
  FROM unnest('{a,B,ä}'::text[]) AS v
  UNION ALL
  SELECT 'numeric', v::text, zimpra.greatest(v, -1.5, 2.50)::text, zimpra.least(v, -1.5, 2.50)::text
  FROM unnest('{-1.50,2.5,NaN}'::numeric[]) AS v
) AS cases;
-- a two-dimensional array counts all its elements
SELECT zimpra.greatest(0, VARIADIC ARRAY[[1, 7], [3, 2]]) AS g, zimpra.least(5, VARIADIC ARRAY[[1, 7], [-3, 2]]) AS l;
-- two to eight arguments resolve to the fixed-arity forms; more, or an explicit VARIADIC, to the
-- array form
CREATE TEMP VIEW extremes AS
  SELECT zimpra.greatest(x, 2) AS g2, zimpra.least(x, 2, 3) AS l3,
         zimpra.greatest(x, 1, 2, 3, 4, 5, 6, 7) AS g8, zimpra.greatest(x, 1, 2, 3, 4, 5, 6, 7, 8) AS g9,
         zimpra.least(x, VARIADIC ARRAY[2]) AS l_array
  FROM (VALUES (1)) AS t(x);
SELECT p.oid::regprocedure AS resolved, p.provariadic <> 0 AS variadic
FROM pg_depend d JOIN pg_proc p ON p.oid = d.refobjid
WHERE d.classid = 'pg_rewrite'::regclass AND d.refclassid = 'pg_proc'::regclass
  AND d.objid = (SELECT oid FROM pg_rewrite WHERE ev_class = 'extremes'::regclass)
ORDER BY p.oid::regprocedure::text COLLATE "C";
-- both forms agree on every type, on ties (the later of equal values) and on NULLs
SELECT count(*) AS cases,
       count(*) FILTER (WHERE g_args IS DISTINCT FROM g_array OR g_args::text <> g_array::text
                           OR l_args IS DISTINCT FROM l_array OR l_args::text <> l_array::text) AS differ
FROM (
  SELECT zimpra.greatest(a, b, c) AS g_args, zimpra.greatest(a, VARIADIC ARRAY[b, c]) AS g_array,
         zimpra.least(a, b, c) AS l_args, zimpra.least(a, VARIADIC ARRAY[b, c]) AS l_array
  FROM (SELECT (x % 7 - 3)::numeric(6, 1) AS a, (y % 5 - 2)::numeric(6, 2) AS b,
               CASE WHEN x % 11 = 0 THEN NULL ELSE (x * y % 9 - 4)::numeric END AS c
        FROM generate_series(1, 30) x, generate_series(1, 30) y) AS v
) AS r;
SELECT count(*) FILTER (WHERE zimpra.greatest(a, b, c) IS DISTINCT FROM zimpra.greatest(a, VARIADIC ARRAY[b, c])
                           OR zimpra.least(a, b, c) IS DISTINCT FROM zimpra.least(a, VARIADIC ARRAY[b, c])) AS text_differ,
       count(*) FILTER (WHERE zimpra.greatest(d, e) IS DISTINCT FROM zimpra.greatest(d, VARIADIC ARRAY[e])) AS bigint_differ
FROM (SELECT chr(65 + x % 26) || x AS a, chr(97 + y % 26) AS b, 'm' || y AS c,
             (x::bigint << 33) - y AS d, (y::bigint << 33) - x AS e
      FROM generate_series(1, 40) x, generate_series(1, 40) y) AS v;

SELECT a, b, zimpra.concat(a, b) AS joined, zimpra.concat(a, b) IS NULL AS is_null
FROM (VALUES ('ab', 'cd'), ('', NULL), (NULL, 'x'), (NULL, NULL), ('é', 'ü')) AS t(a, b);

-- with schema zimpra first, the dialect's concat replaces the built-in; greatest and least are
-- SQL syntax in PostgreSQL, so only the qualified names reach the dialect's versions
SET search_path = zimpra, public, pg_catalog;
SELECT concat(NULL::text, NULL) IS NULL AS dialect_concat, greatest(1, NULL, 3) AS still_builtin,
       zimpra.greatest(1, NULL, 3) AS dialect_greatest;
RESET search_path;
SELECT concat(NULL::text, NULL) AS builtin_concat;

\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- decode takes up to 49 pairs and a default: the server's limit of 100 arguments
SELECT format('SELECT decode(%s, %s, ''none'') AS forty_nine_pairs', v,
              string_agg(format('%s, ''v%s''', g, g), ', '))
FROM generate_series(1, 49) AS g, (VALUES (49), (50)) AS t(v) GROUP BY v ORDER BY v \gexec
SELECT format('SELECT decode(''49''::text, %s) AS forty_nine_pairs_no_default',
              string_agg(format('''%s'', %s', g, g), ', '))
FROM generate_series(1, 49) AS g \gexec
-- from 17 pairs on, decode is declared for integer, for numeric (integer codes match a numeric
-- or bigint expression) and for any type whose search values share the expression's type
SELECT format('SELECT decode(17.0, %s) AS numeric_expression, decode(''q''::varchar, %s) AS varchar_expression',
              string_agg(format('%s, ''v%s''', g, g), ', '),
              string_agg(format('''%s'', %s', chr(96 + g), g), ', '))
FROM generate_series(1, 17) AS g \gexec
SELECT format('SELECT decode(18::bigint, %s, 2.5) AS bigint_mixed_results', string_agg(format('%s, %s', g, g), ', '))
FROM generate_series(1, 17) AS g \gexec
SELECT pg_temp.failure_of(format('SELECT decode(1, %s, 0)', string_agg(format('%s, %s', g, g), ', ')))
         AS fifty_pairs
FROM generate_series(1, 50) AS g;

-- Planner support: lnnvl is planned as IS NOT TRUE; nvl and nvl2 as COALESCE and CASE when the
-- arguments those may skip are constants, columns or parameters, and as calls otherwise (the
-- dialect evaluates them all, and an expression there may fail or have effects).
CREATE TEMP TABLE nv (a int, b int, s varchar(10), t varchar(10), f boolean);
INSERT INTO nv VALUES (1, 2, 'x', 'y', true), (NULL, 2, NULL, 'y', false), (3, NULL, 'x', NULL, NULL),
  (NULL, NULL, NULL, NULL, NULL);
-- Without a query identifier line, which a preloaded pg_stat_statements would add.
SET compute_query_id = off;
EXPLAIN (VERBOSE, COSTS OFF)
SELECT nvl(a, b), nvl(s, t), nvl(a, 0), nvl(a + 1, b), nvl2(a, b, 0), nvl2(s, a, b),
       lnnvl(f), lnnvl(a > b), lnnvl(NOT f)
FROM nv;
EXPLAIN (VERBOSE, COSTS OFF)
SELECT nvl(a, b + 1), nvl(a, abs(b)), nvl2(a, b, b / 0), nvl2(a, 1, random()::int) FROM nv;
SET plan_cache_mode = force_generic_plan;
PREPARE nvp(int, text) AS SELECT nvl(a, $1), nvl2($2, s, 'none') FROM nv;
EXPLAIN (VERBOSE, COSTS OFF) EXECUTE nvp(5, 'q');
EXECUTE nvp(5, NULL);
DEALLOCATE nvp;
RESET plan_cache_mode;
RESET compute_query_id;
-- folded and called forms give the same values (a subquery keeps the call); a row whose fields
-- are all NULL is a value for nvl2, as it is for the function
SELECT a, b, s, t, f,
       nvl(a, b) AS nvl, nvl(a, b) IS NOT DISTINCT FROM nvl(a, (SELECT b)) AS same_nvl,
       nvl(s, t) AS nvl_text, nvl2(a, s, t) AS nvl2, nvl2(a, s, t) IS NOT DISTINCT FROM nvl2(a, s, (SELECT t)) AS same_nvl2,
       lnnvl(f) AS lnnvl, nvl2(ROW(b, b), 'value', 'null') AS row_arg
FROM nv;
-- types and collations of the folded forms are the call's
SELECT pg_typeof(nvl(s, t)) AS nvl_type, pg_typeof(nvl2(a, s, t)) AS nvl2_type,
       nvl(s COLLATE "C", t) < 'X' AS c_collation, pg_collation_for(nvl(s COLLATE "C", t)) AS collation
FROM nv LIMIT 1;
-- a table made from the plan's columns: the folded forms carry no type modifier, as the call
-- does, where COALESCE of two varchar(10) would
CREATE TEMP TABLE nv_made AS
  SELECT nvl(s, t) AS nvl_folded, nvl(s, (SELECT t)) AS nvl_called, nvl2(a, s, t) AS nvl2_folded,
         coalesce(s, t) AS builtin_coalesce
  FROM nv;
SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute
WHERE attrelid = 'nv_made'::regclass AND attnum > 0 ORDER BY attnum;

-- dump: type, stored length and bytes of each type family
CREATE TEMP TABLE stored (v text);
INSERT INTO stored VALUES ('abc');
SELECT label, value FROM (VALUES
  ('int4',           dump(1)),
  ('int4 hex',       dump(255, 16)),
  ('int4 octal',     dump(-1, 8)),
  ('int2',           dump(258::int2)),
  ('int8',           dump(-2::int8, 16)),
  ('bool',           dump(true)),
  ('float8',         dump(1.5::float8, 16)),
  ('numeric',        dump(1.25::numeric)),
  ('date',           dump(date '2000-01-02')),
  ('timestamp',      dump(timestamp '2000-01-01 00:00:01', 16)),
  ('text literal',   dump('abc'::text)),
  ('text chars',     dump('abc'::text, 17)),
  ('text stored',    (SELECT dump(v) FROM stored)),
  ('non-ASCII',      dump('é'::text, 17)),
  ('bpchar',         dump('a '::char(3))),
  ('bytea',          dump('\x00ff'::bytea, 16)),
  ('uuid',           dump('00010203-0405-0607-0809-0a0b0c0d0e0f'::uuid)),
  ('int4[]',         dump(ARRAY[7])),
  ('unknown',        dump('ab')),
  ('NULL format',    dump(1, NULL))
) AS t(label, value);
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT dump(NULL::int)'), ('SELECT dump(1, 2)'), ('SELECT dump(''a''::text, 1008)')
) AS t(sql);
SELECT dump(0) AS after_errors;

-- dump of PL/pgSQL variables held expanded: the flat stored form, never the in-memory pointer
DO $$
DECLARE a int[] := ARRAY[1, 2]; r record;
BEGIN
  a[3] := 3;
  SELECT 1 AS x, 'ab'::text AS y INTO r;
  RAISE NOTICE 'array %, same as flat: %', dump(a), dump(a) = dump(ARRAY[1, 2, 3]);
  RAISE NOTICE 'record length %', substring(dump(r) from 'Len=([0-9]+)');
END $$;

-- nlssort: keys of the C locale are the bytes; a session default; unknown locales
SELECT nlssort('abc', 'C') AS c_key, nlssort(NULL, 'C') AS null_value, nlssort('', 'C') AS empty;
SELECT set_nls_sort('C');
SELECT nlssort('B') = nlssort('B', NULL) AS default_used, nlssort('B') AS key;
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT nlssort(''a'', ''xx_NO.nowhere'')'), ('SELECT nlssort(''a'', ''../C'')')
) AS t(sql);
SELECT nlssort('a', 'C') AS after_error, nlssort('A') AS default_after_error,
       ARRAY(SELECT v FROM unnest('{b,A,a}'::text[]) AS v ORDER BY v COLLATE "C") AS order_unchanged;
-- a collation locale of the operating system that every machine has: C.UTF-8 orders by code
-- point, under either spelling of its name
SELECT ARRAY(SELECT w FROM unnest(t.words) AS w ORDER BY nlssort(w, 'C.UTF-8')) AS c_utf8_order,
       ARRAY(SELECT w FROM unnest(t.words) AS w ORDER BY nlssort(w, 'C.UTF-8'))
         = ARRAY(SELECT w FROM unnest(t.words) AS w ORDER BY w COLLATE "C") AS code_point_order,
       nlssort('é', 'C.utf8') = nlssort('é', 'C.UTF-8') AS same_keys
FROM (VALUES ('{b,é,A,ä,a,Z,"",ab,"a b"}'::text[])) AS t(words);

-- sys_guid: uuid-ossp's generators are looked up when called, the server's without it
SHOW zimpra.sys_guid_source;
SELECT pg_temp.failure_of('SELECT sys_guid()') AS without_uuid_ossp;
SET zimpra.sys_guid_source = 'gen_random_uuid';
SELECT length(g1) AS bytes, g1 <> g2 AS differ, get_byte(g1, 6) >> 4 AS version
FROM (SELECT sys_guid() AS g1, sys_guid() AS g2) AS t;
RESET zimpra.sys_guid_source;
CREATE EXTENSION "uuid-ossp";
BEGIN;
SELECT get_byte(sys_guid(), 6) >> 4 AS v1;
SET LOCAL zimpra.sys_guid_source = 'uuid_generate_v4';
SELECT get_byte(sys_guid(), 6) >> 4 AS v4_same_transaction;
COMMIT;
DROP EXTENSION "uuid-ossp";
SELECT pg_temp.failure_of('SELECT sys_guid()') AS dropped_again;
SET zimpra.sys_guid_source = 'gen_random_uuid';
SELECT length(sys_guid()) AS after_error;

-- sys_guid needs the EXECUTE right of the generator it calls, checked for the current role
CREATE ROLE regress_guid_user;
REVOKE EXECUTE ON FUNCTION gen_random_uuid() FROM PUBLIC;
BEGIN;
SELECT length(sys_guid()) AS as_owner;
SET LOCAL ROLE regress_guid_user;
SELECT pg_temp.failure_of('SELECT sys_guid()') AS without_execute;
ROLLBACK;
GRANT EXECUTE ON FUNCTION gen_random_uuid() TO PUBLIC;
SET ROLE regress_guid_user;
SELECT length(sys_guid()) AS granted_again;
RESET ROLE;
DROP ROLE regress_guid_user;
RESET zimpra.sys_guid_source;

-- version texts of the build
SELECT get_major_version() = 'PostgreSQL ' || get_full_version_num() AS major_text,
       get_major_version_num() = (current_setting('server_version_num')::int / 10000)::text AS major_num,
       get_full_version_num() ~ ('^' || get_major_version_num() || '\.[0-9]+$') AS full_num,
       get_platform(), get_status();
-- They describe the loaded library, which a new build replaces: no index or stored generated
-- column may keep their texts.
SELECT f, pg_temp.failure_of(format('CREATE TEMP TABLE kept (v text GENERATED ALWAYS AS (%s) STORED)', f)) AS generated,
       pg_temp.failure_of(format('CREATE TEMP TABLE idx (v text); CREATE INDEX ON idx ((v || %s))', f)) AS indexed
FROM unnest(ARRAY['get_major_version()', 'get_major_version_num()', 'get_full_version_num()',
                  'get_platform()', 'get_status()', 'plvdate.version()::text']) AS f;
