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

-- case: to_date
-- The format is worked out once per call site (its text, whether it reads a zone, whether it is J).
-- target: 1.0
-- check:
SELECT bool_and(zimpra.to_date(t, 'YYYY-MM-DD HH24:MI:SS') = to_timestamp(t, 'YYYY-MM-DD HH24:MI:SS')::timestamp) FROM bench.dates;
-- baseline:
SELECT count(t) FROM bench.dates;
-- zimpra:
SELECT count(zimpra.to_date(t, 'YYYY-MM-DD HH24:MI:SS')) FROM bench.dates;
-- anchor:
SELECT count(to_timestamp(t, 'YYYY-MM-DD HH24:MI:SS')::timestamp) FROM bench.dates;

-- case: to_date_nls
-- The one-argument form reads zimpra.nls_date_format.
-- target: 1.0
-- set: zimpra.nls_date_format = 'DD.MM.YYYY'
-- check:
SELECT bool_and(zimpra.to_date(d) = to_timestamp(d, 'DD.MM.YYYY')::timestamp) FROM bench.dates;
-- baseline:
SELECT count(d) FROM bench.dates;
-- zimpra:
SELECT count(zimpra.to_date(d)) FROM bench.dates;
-- anchor:
SELECT count(to_timestamp(d, 'DD.MM.YYYY')::timestamp) FROM bench.dates;
