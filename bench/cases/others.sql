-- Null handling and choice: nvl, nvl2, lnnvl, decode, greatest, least, concat, the call-cost
-- floors, and value dumps. nvl, nvl2 and lnnvl are planned as COALESCE, CASE and IS NOT TRUE,
-- so they are judged against those. bench.data's ni is NULL on every 4th row, so the null paths
-- run too. Each baseline reads the same columns as its forms but calls nothing.
--
-- A call of a few nanoseconds is lost in the noise of a scan of a million wide rows, so the
-- cheapest cases nest eight calls a row (-- calls: 8) and report the cost of one.

-- The floors: a trivial C function of the zimpra library against the server's own cheapest
-- function call (unary plus, int4larger), one and two arguments.
-- case: floor
-- calls: 8
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(bench.identity(bench.identity(bench.identity(bench.identity(bench.identity(bench.identity(bench.identity(bench.identity(i))))))))) FROM bench.data;
-- anchor:
SELECT count(+(+(+(+(+(+(+(+i)))))))) FROM bench.data;

-- case: floor2
-- calls: 8
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(i, id), id), id), id), id), id), id), id)) FROM bench.data;
-- anchor:
SELECT count(int4larger(int4larger(int4larger(int4larger(int4larger(int4larger(int4larger(int4larger(i, id), id), id), id), id), id), id), id)) FROM bench.data;

-- case: nvl
-- target: 1.1
-- calls: 8
-- baseline:
SELECT count(ni) FROM bench.data;
-- zimpra:
SELECT count(nvl(nvl(nvl(nvl(nvl(nvl(nvl(nvl(ni, i), i), i), i), i), i), i), i)) FROM bench.data;
-- anchor:
SELECT count(coalesce(coalesce(coalesce(coalesce(coalesce(coalesce(coalesce(coalesce(ni, i), i), i), i), i), i), i), i)) FROM bench.data;
-- floor:
SELECT count(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(ni, i), i), i), i), i), i), i), i)) FROM bench.data;

-- case: nvl2
-- target: 1.1
-- calls: 8
-- baseline:
SELECT count(ni) FROM bench.data;
-- zimpra:
SELECT count(nvl2(nvl2(nvl2(nvl2(nvl2(nvl2(nvl2(nvl2(ni, i, -1), i, -1), i, -1), i, -1), i, -1), i, -1), i, -1), i, -1)) FROM bench.data;
-- anchor:
SELECT count(CASE WHEN CASE WHEN CASE WHEN CASE WHEN CASE WHEN CASE WHEN CASE WHEN CASE WHEN ni IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END IS NOT NULL THEN i ELSE -1 END) FROM bench.data;
-- floor:
SELECT count(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(ni, i, -1), i, -1), i, -1), i, -1), i, -1), i, -1), i, -1), i, -1)) FROM bench.data;

-- case: lnnvl
-- target: 1.1
-- calls: 8
-- baseline:
SELECT count(ni > 500000) FROM bench.data;
-- zimpra:
SELECT count(lnnvl(lnnvl(lnnvl(lnnvl(lnnvl(lnnvl(lnnvl(lnnvl(ni > 500000))))))))) FROM bench.data;
-- anchor:
SELECT count(((((((((ni > 500000) IS NOT TRUE) IS NOT TRUE) IS NOT TRUE) IS NOT TRUE) IS NOT TRUE) IS NOT TRUE) IS NOT TRUE) IS NOT TRUE) FROM bench.data;
-- floor:
SELECT count(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(bench.first(ni > 500000))))))))) FROM bench.data;
-- case: decode2
-- target: 1.0
-- baseline:
SELECT count(ni % 3) FROM bench.data;
-- zimpra:
SELECT count(decode(ni % 3, 0, 'zero', 1, 'one', 'other')) FROM bench.data;
-- anchor:
SELECT count(CASE ni % 3 WHEN 0 THEN 'zero' WHEN 1 THEN 'one' ELSE 'other' END) FROM bench.data;

-- case: decode4
-- target: 1.0
-- baseline:
SELECT count(ni % 5) FROM bench.data;
-- zimpra:
SELECT count(decode(ni % 5, 0, 'zero', 1, 'one', 2, 'two', 3, 'three', 'other')) FROM bench.data;
-- anchor:
SELECT count(CASE ni % 5 WHEN 0 THEN 'zero' WHEN 1 THEN 'one' WHEN 2 THEN 'two'
                         WHEN 3 THEN 'three' ELSE 'other' END) FROM bench.data;

-- case: decode2_text
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(decode(substr(a, 1, 1), 'a', 1, 'b', 2, 0)) FROM bench.data;
-- anchor:
SELECT count(CASE substr(a, 1, 1) WHEN 'a' THEN 1 WHEN 'b' THEN 2 ELSE 0 END) FROM bench.data;

-- case: greatest
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(zimpra.greatest(i, 500000)) FROM bench.data;
-- anchor:
SELECT count(GREATEST(i, 500000)) FROM bench.data;

-- case: least
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(zimpra.least(i, 500000)) FROM bench.data;
-- anchor:
SELECT count(LEAST(i, 500000)) FROM bench.data;

-- A by-reference type: the comparison goes through its operator, and the result is copied.
-- case: greatest_numeric
-- baseline:
SELECT count(n) FROM bench.data;
-- zimpra:
SELECT count(zimpra.greatest(n, 0)) FROM bench.data;
-- anchor:
SELECT count(GREATEST(n, 0)) FROM bench.data;

-- From three arguments on, the executor builds the variadic array for every row.
-- case: greatest3
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(zimpra.greatest(i, id, 500000)) FROM bench.data;
-- anchor:
SELECT count(GREATEST(i, id, 500000)) FROM bench.data;

-- The array form, as a call with more than eight arguments or an explicit VARIADIC takes it:
-- the executor builds the array on every row.
-- case: greatest3_array
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(zimpra.greatest(i, VARIADIC ARRAY[id, 500000])) FROM bench.data;
-- anchor:
SELECT count(GREATEST(i, id, 500000)) FROM bench.data;

-- case: least3
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(zimpra.least(i, id, 500000)) FROM bench.data;
-- anchor:
SELECT count(LEAST(i, id, 500000)) FROM bench.data;

-- case: concat
-- target: 1.1
-- calls: 4
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.concat(zimpra.concat(zimpra.concat(zimpra.concat(a, s), s), s), s)) FROM bench.data;
-- anchor:
SELECT count(a || s || s || s || s) FROM bench.data;

-- case: concat_long
-- target: 1.1
-- calls: 4
-- baseline:
SELECT count(l) FROM bench.data;
-- zimpra:
SELECT count(zimpra.concat(zimpra.concat(zimpra.concat(zimpra.concat(l, s), s), s), s)) FROM bench.data;
-- anchor:
SELECT count(l || s || s || s || s) FROM bench.data;

-- Report only: nothing built in writes the same.
-- case: dump_int
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(dump(i)) FROM bench.data;

-- case: dump_text
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(dump(s, 16)) FROM bench.data;
