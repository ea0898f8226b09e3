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
