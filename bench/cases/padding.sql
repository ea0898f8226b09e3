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

-- Cutting long stored values (bench.long: out of line, bench.long_z: compressed): only a leading
-- slice is fetched. The built-in lpad reads the whole value.
-- case: lpad_cut_long
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long;
-- zimpra:
SELECT count(zimpra.lpad(t, 5)) FROM bench.long;
-- anchor:
SELECT count(lpad(t, 5)) FROM bench.long;

-- case: rpad_cut_long_compressed
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long_z;
-- zimpra:
SELECT count(zimpra.rpad(t, 5, '*')) FROM bench.long_z;
-- anchor:
SELECT count(rpad(t, 5, '*')) FROM bench.long_z;
