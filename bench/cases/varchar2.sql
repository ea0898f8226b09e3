-- varchar2(100) against varchar(100) on a million rows of bench.strings (12 characters, some
-- of two bytes): assignment with its length check, comparison, sort and index build. Both
-- types compare with text's operators, so the costs should match.

-- Whole statements (emptying the table, then a million rows), no baseline: a text table's
-- insert costs about as much as either, so a difference would be noise.
-- case: varchar2_insert
-- target: 1.1
-- zimpra:
DO $$BEGIN TRUNCATE bench.strings_v2; INSERT INTO bench.strings_v2 SELECT t FROM bench.strings; END$$
-- anchor:
DO $$BEGIN TRUNCATE bench.strings_vc; INSERT INTO bench.strings_vc SELECT t FROM bench.strings; END$$
-- text:
DO $$BEGIN TRUNCATE bench.strings_t; INSERT INTO bench.strings_t SELECT t FROM bench.strings; END$$

-- case: varchar2_compare
-- target: 1.1
-- baseline:
SELECT count(*) FROM bench.strings;
-- zimpra:
SELECT count(*) FROM bench.strings WHERE v2 < 'm';
-- anchor:
SELECT count(*) FROM bench.strings WHERE vc < 'm';

-- case: varchar2_sort
-- target: 1.1
-- baseline:
SELECT v2, vc FROM bench.strings OFFSET 999999 LIMIT 1;
-- zimpra:
SELECT v2, vc FROM bench.strings ORDER BY v2 OFFSET 999999 LIMIT 1;
-- anchor:
SELECT v2, vc FROM bench.strings ORDER BY vc OFFSET 999999 LIMIT 1;

-- case: varchar2_index_build
-- target: 1.1
-- zimpra:
REINDEX INDEX bench.strings_v2_idx
-- anchor:
REINDEX INDEX bench.strings_vc_idx

-- An explicit cast that cuts: varchar2's whole-character cut against varchar's.
-- case: varchar2_cast_cut
-- target: 1.1
-- baseline:
SELECT count(t) FROM bench.strings;
-- zimpra:
SELECT count(t::varchar2(5)) FROM bench.strings;
-- anchor:
SELECT count(t::varchar(5)) FROM bench.strings;
