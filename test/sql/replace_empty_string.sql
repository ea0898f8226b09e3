-- Triggers that store NULL for empty strings, or empty strings for NULL.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

CREATE DOMAIN pg_temp.dtext AS text;
CREATE DOMAIN pg_temp.dchar3 AS char(3);
CREATE TABLE res (id int, gone text, t text, v varchar(5), c char(3), b bpchar, d pg_temp.dtext,
                  dc pg_temp.dchar3, n name, i int, dt date,
                  g text GENERATED ALWAYS AS (t || '!') STORED);
-- A dropped column keeps its place in the row, with no type left: the triggers pass it by.
ALTER TABLE res DROP COLUMN gone;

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

-- A replacement must pass the constraints of the column's domain (the server does not check
-- them again on the row a BEFORE trigger returns): the statement fails with the domain's error,
-- naming the column, and nothing is stored. Domains the replacement satisfies take it.
CREATE DOMAIN pg_temp.dne AS text CHECK (value <> '');
CREATE DOMAIN pg_temp.dne_inner AS pg_temp.dne;
CREATE DOMAIN pg_temp.dnn AS text NOT NULL;
CREATE DOMAIN pg_temp.dnn3 AS char(3) NOT NULL;
CREATE DOMAIN pg_temp.dshort AS varchar(9) CHECK (length(value) < 5);
CREATE TABLE dom (id int, e pg_temp.dne, ei pg_temp.dne_inner, nn pg_temp.dnn DEFAULT 'x',
                  c pg_temp.dnn3 DEFAULT 'abc', s pg_temp.dshort);
CREATE TRIGGER nulls BEFORE INSERT OR UPDATE ON dom FOR EACH ROW EXECUTE FUNCTION replace_null_strings();
SELECT stmt, pg_temp.failure_of(stmt) AS outcome FROM (VALUES
  ($$INSERT INTO dom (id, e, ei) VALUES (1, NULL, 'x')$$),
  ($$INSERT INTO dom (id, e, ei) VALUES (2, 'x', NULL)$$),
  ($$INSERT INTO dom (id, e, ei) VALUES (3, 'x', 'y')$$),
  ($$UPDATE dom SET e = NULL WHERE id = 3$$)) AS t(stmt);
SELECT id, e, ei, nn, c, quote_nullable(s) AS s FROM dom ORDER BY id;
DROP TRIGGER nulls ON dom;
CREATE TRIGGER empty BEFORE INSERT OR UPDATE ON dom FOR EACH ROW EXECUTE FUNCTION replace_empty_strings('warning');
SELECT stmt, pg_temp.failure_of(stmt) AS outcome FROM (VALUES
  ($$INSERT INTO dom (id, e, ei, nn) VALUES (4, 'x', 'y', '')$$),
  ($$INSERT INTO dom (id, e, ei, c) VALUES (5, 'x', 'y', '   ')$$),
  ($$UPDATE dom SET nn = '' WHERE id = 3$$),
  ($$INSERT INTO dom (id, e, ei, s) VALUES (6, 'x', 'y', '')$$),
  -- one statement, many rows: each column's domain is still checked on every row
  ($$INSERT INTO dom (id, e, ei, s, nn) VALUES (8, 'x', 'y', '', 'x'), (9, 'x', 'y', '', 'x'),
                                                (10, 'x', 'y', '', '')$$),
  ($$INSERT INTO dom (id, e, ei, s, c) SELECT g, 'x', 'y', '', CASE WHEN g = 13 THEN '' ELSE 'z' END
     FROM generate_series(11, 13) g$$)) AS t(stmt);
SELECT id, e, ei, nn, c, quote_nullable(s) AS s FROM dom ORDER BY id;
INSERT INTO dom (id, e, ei, nn) VALUES (7, 'x', 'y', '');
DROP TABLE dom;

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
