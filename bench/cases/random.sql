-- Random numbers: a uniform draw from the session generator against the built-in random().
-- Neither reads a column; the baseline counts the same rows without a call.

-- case: random_value
-- target: 1.0
-- baseline:
SELECT count(1) FROM bench.data;
-- zimpra:
SELECT count(dbms_random.value()) FROM bench.data;
-- anchor:
SELECT count(random()) FROM bench.data;
