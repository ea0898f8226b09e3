-- median, listagg and wm_concat are computed on the workers: each shard's query makes a partial
-- state (worker_binary_partial_agg) and the coordinator combines the states
-- (coord_binary_combine_agg) into the result a single server gives. An aggregate with ORDER BY
-- is never split: grouped by the distribution column it runs whole on the workers, else the
-- coordinator aggregates the rows in order.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/helpers.sql
CREATE TABLE measures (id int, g int, v float8, s text);
SELECT create_distributed_table('measures', 'id');
INSERT INTO measures
SELECT i, i % 7, CASE WHEN i % 13 = 0 THEN NULL ELSE (i * 7919) % 10007 / 4.0 END,
       CASE WHEN i % 11 = 0 THEN NULL ELSE 'w' || (i * 31 % 1000) || 'é' END
FROM generate_series(1, 20000) AS i;
CREATE TABLE measures_local AS SELECT * FROM measures;

SELECT label, strpos(pg_temp.worker_query(sql), 'worker_binary_partial_agg(''public.' || agg) > 0 AS partial_on_workers
FROM (VALUES
  ('median', 'median(double precision)', $$SELECT median(v) FROM measures$$),
  ('median real', 'median(real)', $$SELECT median(v::real) FROM measures$$),
  ('listagg', 'listagg(text,text)', $$SELECT listagg(s, ',') FROM measures$$),
  ('listagg, no separator', 'listagg(text)', $$SELECT listagg(s) FROM measures$$),
  ('wm_concat', 'wm_concat(text)', $$SELECT wm_concat(s) FROM measures$$),
  ('median by g', 'median(double precision)', $$SELECT g, median(v) FROM measures GROUP BY g$$),
  ('listagg ordered', 'listagg(text,text)', $$SELECT listagg(s, ',' ORDER BY id) FROM measures$$)
) AS c(label, agg, sql);

-- The results: median exactly, the joined texts as the same values (their order follows the
-- rows' arrival, shard by shard), and exactly when ordered.
SET client_min_messages = error;
CREATE FUNCTION pg_temp.pieces(t text) RETURNS text[] LANGUAGE sql AS $$
  SELECT array_agg(x ORDER BY x) FROM unnest(string_to_array(t, ',')) AS x
$$;
RESET client_min_messages;
SELECT (SELECT median(v) FROM measures) = (SELECT median(v) FROM measures_local) AS median,
       (SELECT median(v) FROM measures) = (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY v) FROM measures_local) AS median_is_percentile,
       (SELECT median(v::real) FROM measures) = (SELECT median(v::real) FROM measures_local) AS median_real,
       (SELECT pg_temp.pieces(listagg(s, ',')) FROM measures) = (SELECT pg_temp.pieces(listagg(s, ',')) FROM measures_local) AS listagg,
       (SELECT length(listagg(s)) FROM measures) = (SELECT length(listagg(s)) FROM measures_local) AS listagg_no_separator,
       (SELECT pg_temp.pieces(wm_concat(s)) FROM measures) = (SELECT pg_temp.pieces(wm_concat(s)) FROM measures_local) AS wm_concat,
       (SELECT listagg(s, ',' ORDER BY id) FROM measures) = (SELECT listagg(s, ',' ORDER BY id) FROM measures_local) AS listagg_ordered,
       (SELECT listagg(s, '; ' ORDER BY s DESC, id) FROM measures) = (SELECT string_agg(s, '; ' ORDER BY s DESC, id) FROM measures_local) AS listagg_ordered_desc;
SELECT d.g, d.m = l.m AS median, d.w = l.w AS wm_concat_ordered, pg_temp.pieces(d.l) = pg_temp.pieces(l.l) AS listagg
FROM (SELECT g, median(v) AS m, wm_concat(s ORDER BY id) AS w, listagg(s, ',') AS l FROM measures GROUP BY g) AS d
JOIN (SELECT g, median(v) AS m, wm_concat(s ORDER BY id) AS w, listagg(s, ',') AS l FROM measures_local GROUP BY g) AS l
  USING (g)
ORDER BY d.g;
-- Grouped by the distribution column, and as a window over it: whole on the workers.
SELECT (SELECT array_agg(m ORDER BY id) FROM (SELECT id, median(v) AS m FROM measures GROUP BY id) q)
         = (SELECT array_agg(m ORDER BY id) FROM (SELECT id, median(v) AS m FROM measures_local GROUP BY id) q) AS by_id,
       (SELECT array_agg(m ORDER BY id, v) FROM (SELECT id, v, median(v) OVER (PARTITION BY id) AS m FROM measures) q)
         = (SELECT array_agg(m ORDER BY id, v) FROM (SELECT id, v, median(v) OVER (PARTITION BY id) AS m FROM measures_local) q) AS window_by_id;

-- With citus.coordinator_aggregation_strategy = 'disabled', which refuses to bring rows to the
-- coordinator for an aggregate, the split aggregates still run; an ordered one cannot.
SET citus.coordinator_aggregation_strategy = 'disabled';
SELECT (SELECT median(v) FROM measures) = (SELECT median(v) FROM measures_local) AS median,
       (SELECT length(listagg(s, ',')) FROM measures) = (SELECT length(listagg(s, ',')) FROM measures_local) AS listagg;
SELECT pg_temp.failure_of($$SELECT listagg(s, ',' ORDER BY id) FROM measures$$);
RESET citus.coordinator_aggregation_strategy;

-- No rows on some shards, no rows at all, only NULLs.
SELECT median(v), listagg(s, ','), wm_concat(s) FROM measures WHERE id < 0;
SELECT median(v), listagg(s, ','), wm_concat(s) FROM measures WHERE v IS NULL AND s IS NULL;
SELECT median(v), listagg(s, ',' ORDER BY s), wm_concat(s ORDER BY s) FROM measures WHERE id IN (1, 2, 3, 5000);
SELECT median(v), listagg(s, '+'), wm_concat(s) FROM measures WHERE id IN (4) OR id > 20000;
