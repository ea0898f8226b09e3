-- case: add_months
-- target: 0.5
-- baseline:
SELECT count(d) FROM bench.data;
-- zimpra:
SELECT count(add_months(d, 1)) FROM bench.data;
-- anchor:
SELECT count((d + interval '1 month')::date) FROM bench.data;
-- equivalent:
SELECT count(CASE WHEN d = (date_trunc('month', d) + interval '1 month - 1 day')::date
                  THEN (date_trunc('month', d) + interval '2 month - 1 day')::date
                  ELSE (d + interval '1 month')::date END) FROM bench.data;

-- case: trunc_month
-- target: 0.5
-- baseline:
SELECT count(d) FROM bench.data;
-- zimpra:
SELECT count(zimpra.trunc(d, 'MM')) FROM bench.data;
-- anchor:
SELECT count(date_trunc('month', d::timestamp)) FROM bench.data;
-- equivalent:
SELECT count(date_trunc('month', d::timestamp)::date) FROM bench.data;

-- case: last_day
-- target: 0.3
-- baseline:
SELECT count(d) FROM bench.data;
-- zimpra:
SELECT count(last_day(d)) FROM bench.data;
-- anchor:
SELECT count((date_trunc('month', d::timestamp) + interval '1 month - 1 day')::date) FROM bench.data;
