-- Regular expressions against the server's own functions with the same meaning.

-- case: regexp_instr
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.regexp_instr(a, 'c[a-f]')) FROM bench.data;
-- anchor:
SELECT count(pg_catalog.regexp_instr(a, 'c[a-f]')) FROM bench.data;

-- The built-in collects every match of the long text before it picks the third.
-- case: regexp_instr_occurrence
-- target: 1.1
-- baseline:
SELECT count(l) FROM bench.data;
-- zimpra:
SELECT count(zimpra.regexp_instr(l, 'é', 1, 3)) FROM bench.data;
-- anchor:
SELECT count(pg_catalog.regexp_instr(l, 'é', 1, 3)) FROM bench.data;

-- case: regexp_replace
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.regexp_replace(a, '[a-c]', '_')) FROM bench.data;
-- anchor:
SELECT count(pg_catalog.regexp_replace(a, '[a-c]', '_', 'g')) FROM bench.data;

-- case: regexp_replace_occurrence
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.regexp_replace(a, '[a-c]', '_', 1, 2)) FROM bench.data;
-- anchor:
SELECT count(pg_catalog.regexp_replace(a, '[a-c]', '_', 1, 2)) FROM bench.data;
