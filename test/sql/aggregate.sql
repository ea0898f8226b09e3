-- listagg, wm_concat and median.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

SELECT label, result FROM (VALUES
  ('listagg a,NULL,b',      (SELECT listagg(v) FROM unnest(ARRAY['a', NULL, 'b']) WITH ORDINALITY AS t(v, o))),
  ('listagg only NULLs',    (SELECT listagg(v) FROM unnest(ARRAY[NULL, NULL]::text[]) AS t(v))),
  ('listagg no rows',       (SELECT listagg(v) FROM unnest(ARRAY[]::text[]) AS t(v))),
  ('listagg sep',           (SELECT listagg(v, '; ' ORDER BY o) FROM unnest(ARRAY['x', NULL, 'y', 'z']) WITH ORDINALITY AS t(v, o))),
  ('listagg sep, one',      (SELECT listagg(v, '-') FROM unnest(ARRAY['only']) AS t(v))),
  ('listagg NULL sep',      (SELECT listagg(v, NULL ORDER BY v) FROM unnest(ARRAY['p', 'q']) AS t(v))),
  ('listagg empty values',  (SELECT listagg(v, ',') FROM unnest(ARRAY['', '']) AS t(v))),
  ('wm_concat a,b,c',       (SELECT wm_concat(v ORDER BY v) FROM unnest(ARRAY['c', 'a', NULL, 'b']) AS t(v))),
  ('wm_concat one',         (SELECT wm_concat(v) FROM unnest(ARRAY['one']) AS t(v))),
  ('wm_concat only NULLs',  (SELECT wm_concat(v) FROM unnest(ARRAY[NULL]::text[]) AS t(v)))
) AS t(label, result);

-- grouped, and as window functions over a growing frame
SELECT g, listagg(v, '+' ORDER BY v) AS joined, wm_concat(v ORDER BY v) AS commas
FROM (VALUES (1, 'a'), (1, 'b'), (2, 'c'), (2, NULL), (3, NULL)) AS t(g, v)
GROUP BY g ORDER BY g;

SELECT x, listagg(x::text, ',') OVER (ORDER BY x) AS so_far, median(x) OVER (ORDER BY x) AS med
FROM generate_series(1, 5) AS x;

-- median: odd, even, single, empty, NULLs, NaN (sorts last), both precisions
SELECT label, m8, m4, pg_typeof(m4) AS type4 FROM (VALUES
  ('1,2,3,4',     (SELECT median(v) FROM unnest('{1,2,3,4}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{1,2,3,4}'::float4[]) AS t(v))),
  ('3,1,2',       (SELECT median(v) FROM unnest('{3,1,2}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{3,1,2}'::float4[]) AS t(v))),
  ('5',           (SELECT median(v) FROM unnest('{5}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{5}'::float4[]) AS t(v))),
  ('no rows',     (SELECT median(v) FROM unnest('{}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{}'::float4[]) AS t(v))),
  ('NULLs only',  (SELECT median(v) FROM unnest('{NULL,NULL}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{NULL,NULL}'::float4[]) AS t(v))),
  ('1,2,NaN',     (SELECT median(v) FROM unnest('{1,NaN,2}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{1,NaN,2}'::float4[]) AS t(v))),
  ('1,NaN',       (SELECT median(v) FROM unnest('{NaN,1}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{NaN,1}'::float4[]) AS t(v))),
  ('NaN,NaN,1',   (SELECT median(v) FROM unnest('{NaN,NaN,1}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{NaN,NaN,1}'::float4[]) AS t(v))),
  ('-inf,inf',    (SELECT median(v) FROM unnest('{-Infinity,Infinity}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{-Infinity,Infinity}'::float4[]) AS t(v))),
  ('sum overflows', (SELECT median(v) FROM unnest('{1e308,1.7e308}'::float8[]) AS t(v)),
                  (SELECT median(v) FROM unnest('{3e38,3e38}'::float4[]) AS t(v)))
) AS t(label, m8, m4);

-- agreement with percentile_cont(0.5) over random data of many sizes, odd and even, with NULLs,
-- NaNs and values that repeat; the state grows past 1024, 2048 and 3072 values
SELECT n, count(*) FILTER (WHERE med IS DISTINCT FROM pc) AS mismatches
FROM (
  SELECT n, s, median(v) AS med, percentile_cont(0.5) WITHIN GROUP (ORDER BY v) AS pc
  FROM (SELECT n, s, CASE WHEN random() < 0.1 THEN NULL WHEN random() < 0.03 THEN 'NaN'
                             ELSE floor(random() * n / 2) END::float8 AS v
        FROM unnest('{1,2,3,7,10,1023,1024,1025,2048,3073,5121,10000}'::int[]) AS n,
             generate_series(1, 5) AS s, generate_series(1, n) AS i) AS data
  GROUP BY n, s) AS r
GROUP BY n ORDER BY n;

-- Partial states. Aggregates of the steps alone stand for the workers (a part of each group,
-- stored: flat, toasted when large) and the coordinator (the combine step over the parts, then
-- the final step), as a cluster or parallel query splits them. Each part is ordered and the
-- parts are joined in order, so the joined text must equal the whole, exactly: every value keeps
-- the separator of its own row, and the first part's first separator is left out. A part of
-- only NULLs is NULL and joins as nothing.
CREATE AGGREGATE pg_temp.listagg_part(text, text) (SFUNC = zimpra.listagg2_transfn, STYPE = bytea);
CREATE AGGREGATE pg_temp.listagg_join(bytea) (SFUNC = zimpra.listagg_combinefn, STYPE = bytea,
  FINALFUNC = zimpra.listagg_finalfn);
CREATE AGGREGATE pg_temp.wm_concat_part(text) (SFUNC = zimpra.wm_concat_transfn, STYPE = bytea);
CREATE AGGREGATE pg_temp.wm_concat_join(bytea) (SFUNC = zimpra.wm_concat_combinefn, STYPE = bytea,
  FINALFUNC = zimpra.listagg_finalfn);
CREATE AGGREGATE pg_temp.median8_part(float8) (SFUNC = zimpra.median8_transfn, STYPE = bytea);
CREATE AGGREGATE pg_temp.median8_join(bytea) (SFUNC = zimpra.median8_combinefn, STYPE = bytea,
  FINALFUNC = zimpra.median8_finalfn);
CREATE AGGREGATE pg_temp.median4_part(real) (SFUNC = zimpra.median4_transfn, STYPE = bytea);
CREATE AGGREGATE pg_temp.median4_join(bytea) (SFUNC = zimpra.median4_combinefn, STYPE = bytea,
  FINALFUNC = zimpra.median4_finalfn);
CREATE TEMP TABLE split_data AS
  SELECT i, i % 5 AS k, CASE WHEN i % 5 = 4 OR i % 11 = 0 THEN NULL ELSE md5(i::text) END AS s,
         CASE WHEN i % 7 = 0 THEN NULL WHEN i % 5 = 4 THEN NULL ELSE (i * 7919) % 10007 END::float8 AS v,
         CASE WHEN i % 3 = 0 THEN NULL ELSE '<' || i || '>' END AS sep
  FROM generate_series(1, 20000) AS i;
CREATE TEMP TABLE parts AS
  SELECT k, pg_temp.listagg_part(s, sep ORDER BY i) AS l, pg_temp.wm_concat_part(s ORDER BY i) AS w,
         pg_temp.median8_part(v) AS m8, pg_temp.median4_part(v::real) AS m4
  FROM split_data GROUP BY k;
SELECT (SELECT pg_temp.listagg_join(l ORDER BY k) FROM parts)
         = (SELECT listagg(s, sep ORDER BY k, i) FROM split_data) AS listagg_joins,
       (SELECT pg_temp.wm_concat_join(w ORDER BY k) FROM parts)
         = (SELECT wm_concat(s ORDER BY k, i) FROM split_data) AS wm_concat_joins,
       (SELECT pg_temp.median8_join(m8) FROM parts) = (SELECT median(v) FROM split_data) AS median8_joins,
       (SELECT pg_temp.median4_join(m4) FROM parts) = (SELECT median(v::real) FROM split_data) AS median4_joins,
       (SELECT count(*) FROM parts WHERE l IS NULL AND m8 IS NULL) AS null_parts,
       (SELECT pg_column_size(m8) < octet_length(m8) FROM parts WHERE k = 0) AS compressed_part;

-- The same split by parallel query: the plan computes partial aggregates in the workers and
-- combines them; the results equal the ones computed whole.
CREATE TABLE parallel_data AS SELECT * FROM split_data;
ANALYZE parallel_data;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 2;
EXPLAIN (COSTS OFF)
SELECT median(v), median(v::real), listagg(s, sep), listagg(s), wm_concat(s) FROM parallel_data;
CREATE TEMP TABLE parallel_result AS
  SELECT median(v) AS m8, median(v::real) AS m4, listagg(s, ',') AS l2, listagg(s) AS l1,
         wm_concat(s) AS w
  FROM parallel_data;
-- An aggregate with ORDER BY is never split, nor one over a sorted subquery: the order holds.
EXPLAIN (COSTS OFF) SELECT listagg(s, ',' ORDER BY i) FROM parallel_data;
EXPLAIN (COSTS OFF) SELECT listagg(s, ',') FROM (SELECT s FROM parallel_data ORDER BY i) AS q;
SELECT (SELECT listagg(s, ',' ORDER BY i) FROM parallel_data)
         = (SELECT string_agg(s, ',' ORDER BY i) FROM split_data) AS ordered_holds,
       (SELECT listagg(s, ',') FROM (SELECT s FROM parallel_data ORDER BY i) AS q)
         = (SELECT string_agg(s, ',' ORDER BY i) FROM split_data) AS sorted_subquery_holds;
RESET max_parallel_workers_per_gather;
SELECT m8 = (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY v) FROM split_data) AS median8,
       m4 = (SELECT median(v::real) FROM split_data) AS median4,
       (SELECT array_agg(x ORDER BY x) FROM unnest(string_to_array(l2, ',')) AS x)
         = (SELECT array_agg(s ORDER BY s) FROM split_data WHERE s IS NOT NULL) AS listagg_sep,
       length(l1) = (SELECT sum(length(s)) FROM split_data) AS listagg_no_sep,
       (SELECT array_agg(x ORDER BY x) FROM unnest(string_to_array(w, ',')) AS x)
         = (SELECT array_agg(s ORDER BY s) FROM split_data WHERE s IS NOT NULL) AS wm_concat
FROM parallel_result;
DROP TABLE parallel_data;

-- The steps are ordinary functions over bytea, also outside an aggregate. A state handed in from
-- outside is checked: its kind, its length, its text's encoding.
SELECT zimpra.listagg_finalfn(zimpra.listagg_combinefn(
         zimpra.listagg2_transfn(zimpra.listagg2_transfn(NULL, 'a', ';'), 'b', '+'),
         zimpra.listagg2_transfn(NULL, 'c', '-'))) AS joined,
       zimpra.listagg_finalfn(zimpra.listagg_combinefn(NULL, zimpra.listagg2_transfn(NULL, 'c', '-'))) AS first_part,
       zimpra.listagg_finalfn(zimpra.wm_concat_combinefn(zimpra.wm_concat_transfn(NULL, ''), zimpra.wm_concat_transfn(NULL, ''))) AS commas,
       zimpra.median8_finalfn(zimpra.median8_combinefn(zimpra.median8_transfn(NULL, 1),
         zimpra.median8_transfn(zimpra.median8_transfn(NULL, 5), 4))) AS median;
\set VERBOSITY default
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT zimpra.listagg_finalfn('\x')$$),
  ($$SELECT zimpra.listagg_finalfn('\x31676c7a0500000061')$$),
  ($$SELECT zimpra.listagg_finalfn('\x31676c7a00000000ff')$$),
  ($$SELECT zimpra.listagg_finalfn('\x31676c7a000000006100')$$),
  ($$SELECT zimpra.listagg_finalfn('\x31676c7a01000000c3a4')$$),
  ($$SELECT zimpra.listagg_finalfn('\x3163777a0100000061')$$),
  ($$SELECT zimpra.listagg_finalfn('\x38646d7a0000000000000000')$$),
  ($$SELECT zimpra.wm_concat_combinefn(zimpra.wm_concat_transfn(NULL, 'a'), zimpra.listagg1_transfn(NULL, 'b'))$$),
  ($$SELECT zimpra.listagg1_transfn(zimpra.wm_concat_transfn(NULL, 'a'), 'b')$$),
  ($$SELECT zimpra.median8_finalfn('\x38646d7a000000000000000001')$$),
  ($$SELECT zimpra.median8_finalfn('\x38646d7a0100000000000000')$$),
  ($$SELECT zimpra.median8_finalfn(zimpra.median4_transfn(NULL, 1))$$),
  ($$SELECT zimpra.median4_combinefn(NULL, '\x31676c7a0000000000000000')$$),
  ($$SELECT zimpra.median8_transfn('\x00', 1)$$)
) AS t(sql);
SELECT zimpra.listagg_finalfn('\x31676c7a0200000024246162') AS flat_listagg,
       zimpra.median8_finalfn('\x38646d7a0000000000000000') AS no_values,
       zimpra.median8_finalfn('\x38646d7a0200000000000000000000000000f03f00000000000008400000000000001440') AS flat_median;

-- Many small groups under hash aggregation, spilling at a small work_mem, and groups that grow
-- their states past the first room; the same steps declared over internal states as 1.0
-- declares them (a database whose extension is not updated yet), in the same query.
CREATE FUNCTION pg_temp.m8_internal(internal, float8) RETURNS internal
  AS '$libdir/zimpra', 'zimpra_median8_transfn' LANGUAGE C;
CREATE FUNCTION pg_temp.m8_internal_final(internal) RETURNS float8
  AS '$libdir/zimpra', 'zimpra_median8_finalfn' LANGUAGE C;
CREATE AGGREGATE pg_temp.median_10(float8) (SFUNC = pg_temp.m8_internal, STYPE = internal,
  FINALFUNC = pg_temp.m8_internal_final, FINALFUNC_MODIFY = READ_ONLY);
CREATE FUNCTION pg_temp.m4_internal(internal, real) RETURNS internal
  AS '$libdir/zimpra', 'zimpra_median4_transfn' LANGUAGE C;
CREATE FUNCTION pg_temp.m4_internal_final(internal) RETURNS real
  AS '$libdir/zimpra', 'zimpra_median4_finalfn' LANGUAGE C;
CREATE AGGREGATE pg_temp.median_10(real) (SFUNC = pg_temp.m4_internal, STYPE = internal,
  FINALFUNC = pg_temp.m4_internal_final, FINALFUNC_MODIFY = READ_ONLY);
CREATE TEMP TABLE small_groups AS
  SELECT i % 3000 AS g, CASE WHEN i % 13 = 0 THEN NULL ELSE (i * 7919) % 1009 END::float8 AS v
  FROM generate_series(1, 30000 + 2000 * 60) AS i;  -- groups of 10 to 50 values
SET work_mem = '64kB';
SET enable_sort = off;
EXPLAIN (COSTS OFF) SELECT g, median(v) FROM small_groups GROUP BY g;
SELECT count(*) AS groups,
       count(*) FILTER (WHERE m8 IS DISTINCT FROM pc) AS median8_wrong,
       count(*) FILTER (WHERE m4 IS DISTINCT FROM pc4) AS median4_wrong,
       count(*) FILTER (WHERE i8 IS DISTINCT FROM pc OR i4 IS DISTINCT FROM pc4) AS internal_wrong
FROM (SELECT g, median(v) AS m8, median(v::real) AS m4, pg_temp.median_10(v) AS i8,
             pg_temp.median_10(v::real) AS i4
      FROM small_groups GROUP BY g) AS h
JOIN (SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY v) AS pc,
             percentile_cont(0.5) WITHIN GROUP (ORDER BY v::real)::real AS pc4
      FROM small_groups GROUP BY g) AS s USING (g);
RESET enable_sort;
RESET work_mem;
SELECT x, median(x::float8) OVER w AS med, pg_temp.median_10(x::float8) OVER w AS internal_med
FROM generate_series(1, 40) AS x WINDOW w AS (ORDER BY x) ORDER BY x DESC LIMIT 3;

-- Outside an aggregate the steps change no value handed to them: the state that the subquery
-- hands to each call stays as it was (its values in their order of arrival, 3, 1, 2). Its
-- room past them holds zeros, not what the memory held before.
SELECT zimpra.median8_finalfn(zimpra.median8_transfn(s, 9)) AS grown,
       zimpra.median8_finalfn(zimpra.median8_combinefn(s, s)) AS doubled,
       zimpra.median8_finalfn(s) AS median, substr(s, 1, 36) AS head,
       octet_length(s) AS size, ltrim(encode(substr(s, 37), 'hex'), '0') = '' AS room_zeroed
FROM (SELECT zimpra.median8_transfn(zimpra.median8_transfn(zimpra.median8_transfn(NULL, 3), 1), 2)
      OFFSET 0) AS q(s);
