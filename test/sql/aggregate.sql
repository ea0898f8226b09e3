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

-- the steps take and give internal values, which SQL cannot make: only aggregates reach them
SELECT p.oid::regprocedure AS step FROM pg_proc p
WHERE p.pronamespace = 'zimpra'::regnamespace AND p.proname ~ '(transfn|finalfn)$'
  AND 'internal'::regtype <> ALL (p.proargtypes::regtype[]) ;
