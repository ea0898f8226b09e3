-- case: lpad_utf8
-- target: 1.0
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(zimpra.lpad(s, 20)) FROM bench.data;
-- anchor:
SELECT count(lpad(s, 20)) FROM bench.data;

-- case: lpad_ascii
-- target: 1.0
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.lpad(a, 20)) FROM bench.data;
-- anchor:
SELECT count(lpad(a, 20)) FROM bench.data;

-- case: rpad_fill_utf8
-- target: 1.0
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(zimpra.rpad(s, 20, 'xy')) FROM bench.data;
-- anchor:
SELECT count(rpad(s, 20, 'xy')) FROM bench.data;

-- case: lpad_cut_utf8
-- target: 1.0
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(zimpra.lpad(s, 8)) FROM bench.data;
-- anchor:
SELECT count(lpad(s, 8)) FROM bench.data;
