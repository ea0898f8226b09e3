-- case: remainder_int
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(remainder(i, 7)) FROM bench.data;
-- anchor:
SELECT count(i - 7 * round(i / 7.0)) FROM bench.data;

-- case: remainder_numeric
-- baseline:
SELECT count(n) FROM bench.data;
-- zimpra:
SELECT count(remainder(n, 7)) FROM bench.data;
-- anchor:
SELECT count(n - 7 * round(n / 7)) FROM bench.data;
