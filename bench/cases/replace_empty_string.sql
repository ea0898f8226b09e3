-- The empty-string trigger: a million empty values replaced by NULL in a column of a domain
-- with two checks, against the same trigger on a text column (the replacement must pass the
-- domain's checks, which costs a little, not a rebuild of the domain's state per value).

-- case: replace_empty_domain
-- target: 1.3
-- check:
DO $$BEGIN TRUNCATE bench.empty_dom; INSERT INTO bench.empty_dom VALUES (''), ('a');
  IF (SELECT count(*) FROM bench.empty_dom WHERE v IS NULL) <> 1 THEN RAISE EXCEPTION 'not replaced'; END IF; END$$
-- zimpra:
DO $$BEGIN TRUNCATE bench.empty_dom; INSERT INTO bench.empty_dom SELECT '' FROM bench.data; END$$
-- anchor:
DO $$BEGIN TRUNCATE bench.empty_text; INSERT INTO bench.empty_text SELECT '' FROM bench.data; END$$
