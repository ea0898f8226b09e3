-- varchar2 (limit in bytes) and nvarchar2 (limit in characters), in a UTF-8 database of their
-- own: é is two bytes, € three.
SELECT current_database() AS regress_db \gset
CREATE DATABASE zimpra_varchar2_utf8 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_varchar2_utf8
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- Input at the limit and one past it, in bytes and in characters; input never cuts.
SELECT v, n, pg_temp.failure_of(format('SELECT varchar2in(%L, 0, %s)', v, n + 4)) AS input_v2,
       pg_temp.failure_of(format('SELECT nvarchar2in(%L, 0, %s)', v, n + 4)) AS input_nv2
FROM (VALUES ('abc', 3), ('abcd', 3), ('ab  ', 2), ('é€', 5), ('é€', 4), ('é€', 3), ('é€', 2),
             ('é€', 1), ('ééé', 3), ('', 1)) AS t(v, n);

-- Assignment (a column) refuses, an explicit cast cuts: to whole characters within the byte
-- limit for varchar2, to the first n characters for nvarchar2.
CREATE TABLE bounded (id int, b varchar2(4), c nvarchar2(2));
SELECT v, pg_temp.failure_of(format('INSERT INTO bounded (b) VALUES (%L)', v)) AS into_varchar2_4,
       pg_temp.failure_of(format('INSERT INTO bounded (c) VALUES (%L)', v)) AS into_nvarchar2_2,
       v::varchar2(4) AS cast_v2, octet_length(v::varchar2(4)) AS bytes, v::nvarchar2(2) AS cast_nv2
FROM (VALUES ('abcd'), ('abcde'), ('aé€'), ('é€'), ('éé'), ('ééé'), ('€€'), ('aéé')) AS t(v);
SELECT 'abcdef'::varchar2(3) AS v2, 'aé'::varchar2(2) AS no_split, 'éééé'::nvarchar2(2) AS nv2,
       octet_length('éééé'::nvarchar2(2)) AS nv2_bytes, repeat('x', 100000)::varchar2 = repeat('x', 100000) AS unbounded,
       CAST('abcdef' AS varchar2(3)) AS cast_syntax;
SELECT count(*) AS rows_stored FROM bounded;

-- Declared lengths.
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT 'x'::varchar2(0)$$), ($$SELECT 'x'::nvarchar2(-1)$$), ($$SELECT 'x'::varchar2(1, 2)$$),
  ($$SELECT 'x'::varchar2(10485761)$$), ($$SELECT 'x'::nvarchar2(10485760)$$),
  ($$SELECT varchar2('abc', -2147483648, false)$$), ($$SELECT nvarchar2('abc', -2147483648, false)$$),
  ($$SELECT varchar2('abc', 3, false)$$), ($$SELECT nvarchar2('abc', 2147483647, false)$$)
) AS t(sql);

-- Casts to and from text, varchar, bpchar and each other; bpchar loses trailing blanks, as it
-- does into varchar. varchar2 widens to nvarchar2 implicitly; back needs assignment or a cast.
SELECT 'ab'::char(4)::varchar2 || '|' AS from_bpchar, 'ab '::varchar2::char(4) || '|' AS to_bpchar,
       'abc'::varchar2(3)::varchar(2) AS to_varchar, 'éé'::nvarchar2(2)::varchar2(3) AS nv2_to_v2,
       'éé'::varchar2(4)::nvarchar2(1) AS v2_to_nv2, pg_typeof('a'::varchar2 || 'b'::nvarchar2) AS mixed,
       pg_typeof(CASE WHEN true THEN 'a'::varchar2 ELSE 'b'::nvarchar2 END) AS case_type,
       pg_typeof(coalesce(NULL::varchar2, 'x'::varchar)) AS coalesce_varchar;
CREATE FUNCTION pg_temp.takes_v2(x varchar2) RETURNS text LANGUAGE sql AS 'SELECT x || ''!''';
SELECT pg_temp.takes_v2(upper('text')) AS from_text, pg_temp.takes_v2('x'::varchar) AS from_varchar,
       pg_temp.failure_of($$SELECT pg_temp.takes_v2('x'::nvarchar2)$$) AS from_nvarchar2;
-- Text's operators and functions apply, as to varchar.
SELECT 'abc'::varchar2 = 'abc'::text AS eq_text, 'abc'::varchar2 < 'abd'::nvarchar2 AS lt_mixed,
       'b'::varchar2 > 'a' AS gt, 'ab'::varchar2 LIKE 'a%' AS "like", length('é€'::varchar2) AS chars,
       upper('é€x'::nvarchar2) AS upper, pg_typeof('a'::varchar2 || 'b'::text) AS with_text;

-- Length coercions that cannot cut are dropped by the planner; the others stay.
CREATE TABLE coerced (v varchar2(10), n nvarchar2(3));
INSERT INTO coerced VALUES ('abcdéfghi', 'é€x');
SET track_functions = 'all';
BEGIN;
SELECT v::varchar2(20) AS longer, v::varchar2 AS unbounded, n::nvarchar2(5) AS nv_longer,
       v::varchar2(4) AS cut, n::varchar2(3) AS cross_type_cut FROM coerced;
SELECT p.oid::regprocedure AS coercion, coalesce(pg_stat_get_xact_function_calls(p.oid), 0) AS calls
FROM pg_proc p WHERE proname IN ('varchar2', 'nvarchar2') ORDER BY 1::text;
COMMIT;
RESET track_functions;

-- Declared lengths survive views and CREATE TABLE AS; the view's rows are checked as its
-- table's.
CREATE VIEW bounded_view AS SELECT b, c, b || c AS bc FROM bounded;
CREATE TABLE bounded_copy AS SELECT b, c, b::varchar2(2) AS b2 FROM bounded;
SELECT attrelid::regclass AS rel, attname, format_type(atttypid, atttypmod) AS type
FROM pg_attribute WHERE attrelid IN ('bounded_view'::regclass, 'bounded_copy'::regclass) AND attnum > 0
ORDER BY 1::text, attnum;
SELECT pg_temp.failure_of($$INSERT INTO bounded_view (b) VALUES ('abcde')$$) AS through_view;

-- Concatenation and zimpra.varchar2_null_safe_concat.
SELECT setting, quote_nullable(a) AS a, quote_nullable(b) AS b, quote_nullable(a::varchar2 || b::varchar2) AS v2,
       quote_nullable(a::nvarchar2 || b::nvarchar2) AS nv2, quote_nullable(a::varchar2 || b::nvarchar2) AS mixed
FROM (VALUES ('off'), ('on')) AS s(setting),
     LATERAL (SELECT set_config('zimpra.varchar2_null_safe_concat', setting, false)) AS c,
     (VALUES (NULL, 'a'), ('a', NULL), ('', ''), (NULL, NULL), ('x', 'y'), ('', NULL)) AS t(a, b);
RESET zimpra.varchar2_null_safe_concat;

-- Indexes, sorts and joins work as for text: an index scan for an equality with a literal, a
-- text value or a varchar value; a sort and a merge or hash join on the columns.
CREATE TABLE indexed (v varchar2(100), n nvarchar2(100));
INSERT INTO indexed SELECT 'k' || g, 'é' || g FROM generate_series(1, 2000) AS g;
CREATE INDEX indexed_v ON indexed (v);
CREATE INDEX indexed_n ON indexed USING hash (n);
ANALYZE indexed;
EXPLAIN (COSTS OFF) SELECT * FROM indexed WHERE v = 'k42';
EXPLAIN (COSTS OFF) SELECT * FROM indexed WHERE v = 'k42'::text;
EXPLAIN (COSTS OFF) SELECT * FROM indexed WHERE v = 'k42'::varchar;
EXPLAIN (COSTS OFF) SELECT * FROM indexed WHERE n = 'é42';
EXPLAIN (COSTS OFF) SELECT v FROM indexed ORDER BY v LIMIT 3;
SELECT v, n FROM indexed WHERE v = 'k42' OR n = 'é43' ORDER BY v;
SELECT v FROM indexed ORDER BY v LIMIT 3;
SET enable_hashjoin = off; SET enable_nestloop = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM indexed a JOIN indexed b ON a.v = b.n;
RESET enable_hashjoin; SET enable_mergejoin = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM indexed a JOIN indexed b ON a.v = b.v;
SELECT count(*) FROM indexed a JOIN indexed b ON a.v = b.v;
RESET enable_mergejoin; RESET enable_nestloop;
CREATE UNIQUE INDEX indexed_unique ON indexed (v);
SELECT pg_temp.failure_of($$INSERT INTO indexed VALUES ('k7', 'x')$$) AS duplicate;

-- COPY in and out, text and binary: values round-trip, and a value over the limit is refused
-- in both formats.
CREATE TABLE copied (id int, b varchar2(5), c nvarchar2(2));
INSERT INTO copied VALUES (1, 'é€', 'é€'), (2, 'abcde', 'ab'), (3, NULL, ''), (4, 'a	b', 'x');
SELECT '/tmp/zimpra_varchar2_' || pg_backend_pid() || '.txt' AS copy_text,
       '/tmp/zimpra_varchar2_' || pg_backend_pid() || '.bin' AS copy_bin \gset
COPY copied TO :'copy_text';
COPY copied TO :'copy_bin' WITH (FORMAT binary);
CREATE TABLE copied_text (LIKE copied);
CREATE TABLE copied_bin (LIKE copied);
COPY copied_text FROM :'copy_text';
COPY copied_bin FROM :'copy_bin' WITH (FORMAT binary);
SELECT (SELECT array_agg(c ORDER BY id) FROM copied_text c)::text = (SELECT array_agg(c ORDER BY id) FROM copied c)::text AS text_round_trip,
       (SELECT array_agg(c ORDER BY id) FROM copied_bin c)::text = (SELECT array_agg(c ORDER BY id) FROM copied c)::text AS binary_round_trip,
       (SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'copied_bin'::regclass AND attname = 'c') AS like_keeps_length;
COPY copied TO STDOUT;
CREATE TABLE narrower (id int, b varchar2(4), c nvarchar2(2));
CREATE TABLE narrower_nv (id int, b varchar2(5), c nvarchar2(1));
SELECT tbl, format, pg_temp.failure_of(format('COPY %I FROM %L WITH (FORMAT %s)', tbl, CASE format WHEN 'text' THEN :'copy_text' ELSE :'copy_bin' END, format)) AS result
FROM (VALUES ('narrower'), ('narrower_nv')) AS t(tbl), (VALUES ('text'), ('binary')) AS f(format);
SELECT (SELECT count(*) FROM narrower) + (SELECT count(*) FROM narrower_nv) AS nothing_stored;
\set remove_files 'rm -f ' :copy_text ' ' :copy_bin
COPY (SELECT) TO PROGRAM :'remove_files';

-- A single-byte database: a byte is a character, and both limits count the same.
\c :regress_db
DROP DATABASE zimpra_varchar2_utf8;
CREATE DATABASE zimpra_varchar2_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_varchar2_latin1
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
SELECT 'éèà'::varchar2(3) AS v2_fits, 'éèàx'::varchar2(3) AS v2_cut, 'éèàx'::nvarchar2(3) AS nv2_cut,
       octet_length('éèà'::varchar2(3)) AS bytes;
CREATE TABLE latin1 (b varchar2(3), c nvarchar2(3));
INSERT INTO latin1 (b) VALUES ('éèàx');
INSERT INTO latin1 (c) VALUES ('éèàx');
INSERT INTO latin1 VALUES ('éèà', 'éèà');
SELECT * FROM latin1;
\c :regress_db
DROP DATABASE zimpra_varchar2_latin1;
