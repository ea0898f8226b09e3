-- String toolkit against the built-ins it stands in for, on 12-character texts: s holds
-- non-ASCII letters (multibyte in UTF-8), a is ASCII only.

-- case: rvrs_utf8
-- target: 1.0
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(plvstr.rvrs(s)) FROM bench.data;
-- anchor:
SELECT count(reverse(s)) FROM bench.data;

-- case: rvrs_ascii
-- target: 1.0
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(plvstr.rvrs(a)) FROM bench.data;
-- anchor:
SELECT count(reverse(a)) FROM bench.data;

-- case: substr_utf8
-- target: 1.1
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(zimpra.substr(s, 2, 3)) FROM bench.data;
-- anchor:
SELECT count(substr(s, 2, 3)) FROM bench.data;

-- case: substr_ascii
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.substr(a, 2, 3)) FROM bench.data;
-- anchor:
SELECT count(substr(a, 2, 3)) FROM bench.data;

-- case: instr_utf8
-- target: 1.1
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(instr(s, 'x')) FROM bench.data;
-- anchor:
SELECT count(strpos(s, 'x')) FROM bench.data;

-- case: instr_ascii
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(instr(a, 'x')) FROM bench.data;
-- anchor:
SELECT count(strpos(a, 'x')) FROM bench.data;

-- Long stored values (bench.long: 2000 out-of-line values of about 100 KB; bench.long_z: the
-- same compressed): a leading slice is fetched, as the built-ins do.
-- case: substr_long
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long;
-- zimpra:
SELECT count(zimpra.substr(t, 3, 5)) FROM bench.long;
-- anchor:
SELECT count(substr(t, 3, 5)) FROM bench.long;

-- case: substr_long_compressed
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long_z;
-- zimpra:
SELECT count(zimpra.substr(t, 3, 5)) FROM bench.long_z;
-- anchor:
SELECT count(substr(t, 3, 5)) FROM bench.long_z;

-- case: substrb_long
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long;
-- zimpra:
SELECT count(substrb(b, 3, 5)) FROM bench.long;
-- anchor:
SELECT count(substring(b FROM 3 FOR 5)) FROM bench.long;

-- case: substrb_long_compressed
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long_z;
-- zimpra:
SELECT count(substrb(b, 3, 5)) FROM bench.long_z;
-- anchor:
SELECT count(substring(b FROM 3 FOR 5)) FROM bench.long_z;

-- case: left_long
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long;
-- zimpra:
SELECT count(plvstr.left(t, 5)) FROM bench.long;
-- anchor:
SELECT count(left(t, 5)) FROM bench.long;

-- case: left_long_compressed
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.long_z;
-- zimpra:
SELECT count(plvstr.left(t, 5)) FROM bench.long_z;
-- anchor:
SELECT count(left(t, 5)) FROM bench.long_z;

-- Backward search (a negative start) at three lengths: 12 and about 200 characters a row, and
-- 10 million characters in each of four rows. The anchor gives the same result (0 when absent);
-- the target holds against the bare reverse search, which gives a position from the end.
-- case: instr_backward_utf8
-- target: 1.0 reverse
-- check:
SELECT bool_and(instr(s, 'ä', -1) = length(s) + 1 - strpos(reverse(s) || 'ä', 'ä')) FROM bench.data;
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(instr(s, 'ä', -1)) FROM bench.data;
-- anchor:
SELECT count(length(s) + 1 - strpos(reverse(s) || 'ä', 'ä')) FROM bench.data;
-- reverse:
SELECT count(strpos(reverse(s), 'ä')) FROM bench.data;

-- case: instr_backward_200
-- target: 1.0 reverse
-- check:
SELECT bool_and(instr(l, 'ä', -1) = length(l) + 1 - strpos(reverse(l) || 'ä', 'ä')) FROM bench.data;
-- baseline:
SELECT count(l) FROM bench.data;
-- zimpra:
SELECT count(instr(l, 'ä', -1)) FROM bench.data;
-- anchor:
SELECT count(length(l) + 1 - strpos(reverse(l) || 'ä', 'ä')) FROM bench.data;
-- reverse:
SELECT count(strpos(reverse(l), 'ä')) FROM bench.data;

-- case: instr_backward_10m
-- target: 1.0 reverse
-- rows: 4
-- check:
SELECT bool_and(instr(t, 'z', -1) = length(t) + 1 - strpos(reverse(t) || 'z', 'z')) FROM bench.huge;
-- baseline:
SELECT count(t) FROM bench.huge;
-- zimpra:
SELECT count(instr(t, 'z', -1)) FROM bench.huge;
-- anchor:
SELECT count(length(t) + 1 - strpos(reverse(t) || 'z', 'z')) FROM bench.huge;
-- reverse:
SELECT count(strpos(reverse(t), 'z')) FROM bench.huge;

-- case: is_prefix_fold
-- The prefix folds once per call site, the text on every row.
-- target: 1.0
-- check:
SELECT bool_and(plvstr.is_prefix(a, 'AB', false) = starts_with(lower(a), 'ab')) FROM bench.data;
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(plvstr.is_prefix(a, 'AB', false)) FROM bench.data;
-- anchor:
SELECT count(starts_with(lower(a), 'ab')) FROM bench.data;
