-- case: add_bizdays
-- Ten business days on. The SQL form skips weekends only; the zimpra form also applies the
-- initial calendar's Easter rules. Report only.
-- baseline:
SELECT count(d) FROM bench.data;
-- zimpra:
SELECT count(plvdate.add_bizdays(d, 10)) FROM bench.data;
-- anchor:
SELECT count((SELECT g::date FROM generate_series(d + 1, d + 20, interval '1 day') AS g
              WHERE extract(isodow FROM g) < 6 ORDER BY g OFFSET 9 LIMIT 1))
FROM bench.data;

-- case: bizdays_between
-- baseline:
SELECT count(d) FROM bench.data;
-- zimpra:
SELECT sum(plvdate.bizdays_between(d, d + 30)) FROM bench.data;
-- anchor:
SELECT sum((SELECT count(*) FROM generate_series(d, d + 30, interval '1 day') AS g
            WHERE extract(isodow FROM g) < 6)) FROM bench.data;
