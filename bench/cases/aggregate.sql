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
