-- What the fixture reads: the same before and after an update of the extension.
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SET search_path = upgrade_fixture, public, zimpra;
SELECT 'accounts', code, name, nickname, kind, balance, rate, weight, opened, tags, aliases,
       length(guid) FROM accounts ORDER BY code;
SELECT 'notes', id, body, lang FROM notes ORDER BY id;
SELECT 'account_view', * FROM account_view ORDER BY code;
SELECT 'totals', * FROM totals ORDER BY kind;
SELECT 'overall', * FROM overall;
SELECT 'kinds', * FROM kinds ORDER BY kind;
SELECT 'label', account_label('AC1'), account_label('AC2');
SELECT 'dir', dirname FROM utl_file.utl_file_dir WHERE dirname = 'UPGRADE_DIR';
SELECT 'pipe', name, items, size, "limit", private, owner FROM dbms_pipe.db_pipes
WHERE name LIKE 'upgrade%' ORDER BY name;

-- The index expressions still serve queries, and find the same rows.
CREATE FUNCTION pg_temp.plan_of(q text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  line text;
  plan text := '';
BEGIN
  FOR line IN EXECUTE 'EXPLAIN (COSTS OFF) ' || q LOOP
    plan := plan || line || ' ';
  END LOOP;
  RETURN plan;
END
$$;
CREATE FUNCTION pg_temp.count_of(q text) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
  n bigint;
BEGIN
  EXECUTE q INTO n;
  RETURN n;
END
$$;
SET enable_seqscan = off;
SELECT 'index', i, pg_temp.plan_of(q) LIKE '%Index%' || i || '%', pg_temp.count_of(q)
FROM (VALUES
  ('accounts_shown', $q$SELECT count(*) FROM accounts WHERE nvl(nickname::text, name::text) = 'Delta'$q$),
  ('accounts_month', $q$SELECT count(*) FROM accounts WHERE trunc(opened, 'MM') = '2024-02-01'$q$),
  ('accounts_big', $q$SELECT count(*) FROM accounts WHERE kind = 1 AND zimpra.greatest(balance, 0) > 100$q$),
  ('accounts_name', $q$SELECT count(*) FROM accounts WHERE name = 'Gamma'::varchar2$q$)) AS c(i, q)
ORDER BY i;
RESET enable_seqscan;

-- The checks still act: a rolled-back insert through the default and the trigger, and the
-- refusals of the domain, the column bounds and a check constraint.
BEGIN;
INSERT INTO accounts (code, name, nickname, kind, balance, opened) VALUES ('AC5', 'Eps', '', 1, 1, '2024-04-04');
SELECT 'new row', nickname IS NULL, length(guid) FROM accounts WHERE code = 'AC5';
ROLLBACK;
\set ON_ERROR_STOP 0
\set VERBOSITY terse
INSERT INTO accounts (code, name, kind, opened) VALUES ('low', 'x', 1, '2024-01-01');
INSERT INTO accounts (code, name, kind, opened) VALUES ('AC6', repeat('x', 41), 1, '2024-01-01');
INSERT INTO accounts (code, name, nickname, kind, opened) VALUES ('AC6', 'x', 'ééééééééééé', 1, '2024-01-01');
INSERT INTO accounts (code, name, kind, balance, opened) VALUES ('AC6', 'x', 1, -1, '2024-01-01');
UPDATE accounts SET tags = '{abcdefghijklm}' WHERE code = 'AC1';
