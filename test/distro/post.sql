-- After a restore or an upgrade of the fixture: the views answer as before, the index
-- expressions serve queries, and the default, the trigger and the checks still act on new rows
-- (in a transaction that is rolled back, so the database stays as it came).
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SET search_path = "$user", public, zimpra;

SELECT CASE WHEN got = want THEN 'ok - the view answers as before'
            ELSE 'not ok - the view answers ' || got END
FROM (SELECT string_agg(concat_ws(',', code, shown, kind_name, floor_balance, next_month, month_end),
                        ';' ORDER BY code) AS got,
             'AC1,alpha,one,120.50,2024-02-29,2024-01-31;AC2,Žluťoučký kůň,two,10,2024-03-31,2024-02-29;'
             'AC3,γάμμα,many,10,2024-01-15,2023-12-31;AC4,Delta,two,10,2024-04-01,2024-03-31' AS want
      FROM account_view) v;

SELECT CASE WHEN got = want THEN 'ok - the materialized view holds its rows'
            ELSE 'not ok - the materialized view holds ' || got END
FROM (SELECT string_agg(concat_ws(',', kind, codes, middle), ';' ORDER BY kind) AS got,
             '1,AC1,120.5;2,AC2,AC4,5;3,AC3,0' AS want FROM kinds) k;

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
SET enable_seqscan = off;
SELECT CASE WHEN plan LIKE '%Index%accounts_shown%' AND n = 1 THEN 'ok - the nvl index expression serves a query'
            ELSE 'not ok - the nvl index expression: ' || plan END
FROM (SELECT pg_temp.plan_of($q$SELECT * FROM accounts WHERE nvl(nickname::text, name::text) = 'Delta'$q$) AS plan,
             (SELECT count(*) FROM accounts WHERE nvl(nickname::text, name::text) = 'Delta') AS n) x;
SELECT CASE WHEN plan LIKE '%Index%accounts_month%' AND n = 1 THEN 'ok - the trunc index expression serves a query'
            ELSE 'not ok - the trunc index expression: ' || plan END
FROM (SELECT pg_temp.plan_of($q$SELECT * FROM accounts WHERE trunc(opened, 'MM') = '2024-02-01'$q$) AS plan,
             (SELECT count(*) FROM accounts WHERE trunc(opened, 'MM') = '2024-02-01') AS n) x;
RESET enable_seqscan;

BEGIN;
INSERT INTO accounts (code, name, nickname, kind, balance, opened) VALUES ('AC5', 'Eps', '', 1, 1, '2024-04-04');
SELECT CASE WHEN nickname IS NULL AND length(guid) = 16 THEN 'ok - the trigger and the sys_guid default act on a new row'
            ELSE 'not ok - new row: ' || row(accounts.*)::text END
FROM accounts WHERE code = 'AC5';
SAVEPOINT s;
\set ON_ERROR_STOP 0
\set VERBOSITY sqlstate
INSERT INTO accounts (code, name, kind, balance, opened) VALUES ('ac6', 'x', 1, 1, '2024-04-04');
\set e :SQLSTATE
ROLLBACK TO s;
SELECT CASE WHEN :'e' = '23514' THEN 'ok - the domain check refuses a lower-case code'
            ELSE 'not ok - the domain check: ' || :'e' END;
INSERT INTO accounts (code, name, kind, balance, opened) VALUES ('AC7', 'x', 1, -1, '2024-04-04');
\set e :SQLSTATE
ROLLBACK TO s;
SELECT CASE WHEN :'e' = '23514' THEN 'ok - the nvl check refuses a negative balance'
            ELSE 'not ok - the nvl check: ' || :'e' END;
INSERT INTO accounts (code, name, kind, balance, opened)
  VALUES ('AC8', 'much too long for forty bytes: ' || repeat('x', 10), 1, 1, '2024-04-04');
\set e :SQLSTATE
ROLLBACK TO s;
SELECT CASE WHEN :'e' = '22023' THEN 'ok - varchar2(40) refuses 41 bytes'
            ELSE 'not ok - varchar2(40): ' || :'e' END;
\set ON_ERROR_STOP 1
ROLLBACK;
