-- case: listagg
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT length(listagg(a, ',')) FROM bench.data;
-- anchor:
SELECT length(string_agg(a, ',')) FROM bench.data;

-- case: listagg_grouped
-- The baseline is the plain scan: each form pays its own grouping. The outer query reads the
-- aggregate, else the planner drops it.
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT sum(length(x)) FROM (SELECT listagg(a, ',') AS x FROM bench.data GROUP BY i % 1000) g;
-- anchor:
SELECT sum(length(x)) FROM (SELECT string_agg(a, ',') AS x FROM bench.data GROUP BY i % 1000) g;

-- case: median
-- target: 0.33
-- baseline:
SELECT count(i::float8 + 0.5) FROM bench.data;
-- zimpra:
SELECT median(i::float8 + 0.5) FROM bench.data;
-- anchor:
SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY i::float8 + 0.5) FROM bench.data;

-- case: median_grouped
-- The baseline is the plain scan: each form pays its own grouping. The outer query reads the
-- aggregate, else the planner drops it.
-- target: 0.33
-- baseline:
SELECT count(i::float8 + 0.5) FROM bench.data;
-- zimpra:
SELECT sum(m) FROM (SELECT median(i::float8 + 0.5) AS m FROM bench.data GROUP BY id % 1000) g;
-- anchor:
SELECT sum(m) FROM (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY i::float8 + 0.5) AS m
                    FROM bench.data GROUP BY id % 1000) g;

-- case: wm_concat_grouped
-- At the default work_mem: the declared state size decides whether 18 keeps the groups in memory.
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT sum(length(x)) FROM (SELECT wm_concat(a) AS x FROM bench.data GROUP BY i % 1000) g;
-- anchor:
SELECT sum(length(x)) FROM (SELECT string_agg(a, ',') AS x FROM bench.data GROUP BY i % 1000) g;

-- case: median_small_groups_hashed
-- 100,000 groups of about ten values with work_mem as users raise it for such a query: the
-- planner hashes median's groups and sorts for percentile_cont (an ordered-set aggregate).
-- target: 1.0
-- set: work_mem = '256MB'
-- check:
SELECT bool_and(m = p) FROM
  (SELECT id % 100000 AS k, median(i::float8 + 0.5) AS m FROM bench.data GROUP BY 1) a JOIN
  (SELECT id % 100000 AS k, percentile_cont(0.5) WITHIN GROUP (ORDER BY i::float8 + 0.5) AS p
   FROM bench.data GROUP BY 1) b USING (k);
-- baseline:
SELECT count(i::float8 + 0.5) FROM bench.data;
-- zimpra:
SELECT sum(m) FROM (SELECT median(i::float8 + 0.5) AS m FROM bench.data GROUP BY id % 100000) g;
-- anchor:
SELECT sum(m) FROM (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY i::float8 + 0.5) AS m
                    FROM bench.data GROUP BY id % 100000) g;
-- count_hashed:
SELECT sum(m) FROM (SELECT count(i::float8 + 0.5) AS m FROM bench.data GROUP BY id % 100000) g;

-- case: median_small_groups_default
-- The same groups at the default work_mem: the hash table spills to disk in batches.
-- target: 1.0
-- baseline:
SELECT count(i::float8 + 0.5) FROM bench.data;
-- zimpra:
SELECT sum(m) FROM (SELECT median(i::float8 + 0.5) AS m FROM bench.data GROUP BY id % 100000) g;
-- anchor:
SELECT sum(m) FROM (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY i::float8 + 0.5) AS m
                    FROM bench.data GROUP BY id % 100000) g;

-- case: median_small_groups_sorted
-- The same groups, both forms sorted (hash aggregation off, as a plan with a sorted input has it).
-- target: 1.0
-- set: enable_hashagg = off
-- baseline:
SELECT count(i::float8 + 0.5) FROM bench.data;
-- zimpra:
SELECT sum(m) FROM (SELECT median(i::float8 + 0.5) AS m FROM bench.data GROUP BY id % 100000) g;
-- anchor:
SELECT sum(m) FROM (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY i::float8 + 0.5) AS m
                    FROM bench.data GROUP BY id % 100000) g;
