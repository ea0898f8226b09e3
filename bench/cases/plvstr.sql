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
