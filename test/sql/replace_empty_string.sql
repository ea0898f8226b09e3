-- Triggers that store NULL for empty strings, or empty strings for NULL.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

CREATE DOMAIN pg_temp.dtext AS text;
CREATE DOMAIN pg_temp.dchar3 AS char(3);
CREATE TABLE res (id int, t text, v varchar(5), c char(3), b bpchar, d pg_temp.dtext,
                  dc pg_temp.dchar3, n name, i int, dt date,
                  g text GENERATED ALWAYS AS (t || '!') STORED);

CREATE TRIGGER empty BEFORE INSERT OR UPDATE ON res FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
INSERT INTO res (id, t, v, c, b, d, dc, n, i, dt) VALUES
  (1, '', '', '   ', '', '', '', '', 0, '2024-01-01'),
  (2, 'x', ' ', 'a', ' ', 'y', 'z', 'nm', 1, NULL),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
SELECT id, t IS NULL AS t_null, v IS NULL AS v_null, quote_nullable(v) AS v, c IS NULL AS c_null,
       b IS NULL AS b_null, quote_nullable(b) AS b, d IS NULL AS d_null, dc IS NULL AS dc_null,
       quote_nullable(n) AS n, i, dt, quote_nullable(g) AS g
FROM res ORDER BY id;
UPDATE res SET t = '', v = 'ok' WHERE id = 2;
SELECT id, t IS NULL AS t_null, v FROM res WHERE id = 2;
DROP TRIGGER empty ON res;

TRUNCATE res;
CREATE TRIGGER nulls BEFORE INSERT OR UPDATE ON res FOR EACH ROW EXECUTE FUNCTION replace_null_strings();
INSERT INTO res (id) VALUES (1);
INSERT INTO res (id, t, c) VALUES (2, 'keep', 'k');
SELECT id, quote_nullable(t) AS t, quote_nullable(v) AS v, quote_nullable(c) AS c, octet_length(c) AS c_bytes,
       quote_nullable(b) AS b, quote_nullable(d) AS d, octet_length(dc) AS dc_bytes,
       quote_nullable(n) AS n, i, quote_nullable(g) AS g
FROM res ORDER BY id;
UPDATE res SET t = NULL WHERE id = 2;
SELECT id, quote_nullable(t) AS t FROM res WHERE id = 2;
DROP TRIGGER nulls ON res;

-- reporting: each replaced value warns, naming column and table; 'error' fails the statement;
-- the parameter is case-sensitive
TRUNCATE res;
CREATE TRIGGER empty_warn BEFORE INSERT ON res FOR EACH ROW EXECUTE FUNCTION replace_empty_strings('warning');
INSERT INTO res (id, t, v) VALUES (1, '', '');
DROP TRIGGER empty_warn ON res;
CREATE TRIGGER empty_upper BEFORE INSERT ON res FOR EACH ROW EXECUTE FUNCTION replace_empty_strings('ON');
INSERT INTO res (id, t) VALUES (2, '');
DROP TRIGGER empty_upper ON res;
CREATE TRIGGER nulls_on BEFORE INSERT ON res FOR EACH ROW EXECUTE FUNCTION replace_null_strings('on');
INSERT INTO res (id, i) VALUES (3, 3);
DROP TRIGGER nulls_on ON res;
CREATE TRIGGER empty_error BEFORE INSERT ON res FOR EACH ROW EXECUTE FUNCTION replace_empty_strings('error');
SELECT pg_temp.failure_of('INSERT INTO res (id, t) VALUES (4, '''')') AS error_option;
INSERT INTO res (id, t) VALUES (5, 'fine');
DROP TRIGGER empty_error ON res;
SELECT id, t IS NULL AS t_null FROM res ORDER BY id;

-- misuse: each check in turn, and the table still works afterwards
CREATE TRIGGER after_row AFTER INSERT ON res FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
SELECT pg_temp.failure_of('INSERT INTO res (id) VALUES (10)') AS after_trigger;
DROP TRIGGER after_row ON res;
CREATE TRIGGER per_statement BEFORE INSERT ON res FOR EACH STATEMENT EXECUTE FUNCTION replace_null_strings();
SELECT pg_temp.failure_of('INSERT INTO res (id) VALUES (11)') AS statement_trigger;
DROP TRIGGER per_statement ON res;
CREATE TRIGGER two_args BEFORE INSERT ON res FOR EACH ROW EXECUTE FUNCTION replace_empty_strings('a', 'b');
SELECT pg_temp.failure_of('INSERT INTO res (id) VALUES (12)') AS two_parameters;
DROP TRIGGER two_args ON res;
CREATE TRIGGER on_delete BEFORE DELETE ON res FOR EACH ROW EXECUTE FUNCTION replace_null_strings();
SELECT pg_temp.failure_of('DELETE FROM res') AS delete_event;
DROP TRIGGER on_delete ON res;
SELECT pg_temp.failure_of('SELECT replace_empty_strings()') AS direct_call;
INSERT INTO res (id, t) VALUES (13, 'after errors');
SELECT count(*) FROM res;
DROP TABLE res;
