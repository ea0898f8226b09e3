-- The output buffer: writing, reading back, limits, server output as notices, and a backend
-- without a client.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- Without a buffer, writes are ignored and nothing is read.
SELECT dbms_output.put_line('lost'), dbms_output.put('lost'), dbms_output.new_line();
SELECT * FROM dbms_output.get_line();
SELECT * FROM dbms_output.get_lines(5);

-- Lines in order; an unfinished line reads like a finished one; an empty line is '' not NULL.
SELECT dbms_output.enable();
SELECT dbms_output.put_line('a'), dbms_output.put_line('b'), dbms_output.new_line(),
       dbms_output.put('c'), dbms_output.put('d');
SELECT * FROM dbms_output.get_lines(2);
SELECT line, line IS NULL AS is_null, status FROM dbms_output.get_line();
SELECT * FROM dbms_output.get_line();
SELECT * FROM dbms_output.get_line();
SELECT * FROM dbms_output.get_lines(10);

-- The first write after a read drops the lines not read yet.
SELECT dbms_output.put_line('one'), dbms_output.put_line('two'), dbms_output.put_line('three');
SELECT * FROM dbms_output.get_line();
SELECT dbms_output.put_line('four');
SELECT * FROM dbms_output.get_lines(10);
SELECT * FROM dbms_output.get_lines(0);
SELECT * FROM dbms_output.get_lines(-1);
SELECT * FROM dbms_output.get_lines(NULL);

-- Lines are not transactional.
BEGIN;
SELECT dbms_output.put_line('kept after rollback');
ROLLBACK;
SELECT * FROM dbms_output.get_lines(10);

-- PL/pgSQL reads them with the dialect's OUT-parameter style.
DO $$
DECLARE
  lines text[];
  n integer;
BEGIN
  PERFORM dbms_output.put_line('x' || i) FROM generate_series(1, 3) AS i;
  SELECT * INTO lines, n FROM dbms_output.get_lines(2);
  RAISE NOTICE '% %', lines, n;
END
$$;

-- The limit: 20000 bytes by default, each line costing one byte more than its length. A write
-- that does not fit raises and leaves the buffer as it was.
SELECT dbms_output.disable(), dbms_output.enable();
SELECT dbms_output.put(repeat('x', 20000));
\set VERBOSITY default
SELECT dbms_output.new_line();
\set VERBOSITY terse
SELECT length(line), status FROM dbms_output.get_line();
SELECT dbms_output.put(repeat('y', 19990)),
       pg_temp.failure_of($$SELECT dbms_output.put_line(repeat('z', 10))$$) AS line_too_long,
       pg_temp.failure_of($$SELECT dbms_output.put(repeat('z', 11))$$) AS put_too_long;
SELECT dbms_output.put_line(repeat('z', 9));
SELECT length(line), status FROM dbms_output.get_line();
SELECT length(line), status FROM dbms_output.get_line();

-- Sizes are clamped to 2000..1000000; NULL is the largest, without a warning.
SELECT dbms_output.disable(), dbms_output.enable(1999);
SELECT pg_temp.failure_of($$SELECT dbms_output.put(repeat('x', 2001))$$);
SELECT dbms_output.disable(), dbms_output.enable(1000001);
SELECT pg_temp.failure_of($$SELECT dbms_output.put(repeat('x', 1000001))$$);
SELECT dbms_output.disable(), dbms_output.enable(NULL);
SELECT pg_temp.failure_of($$SELECT dbms_output.put(repeat('x', 1000001))$$);
-- A size not above the bytes in use changes nothing; a larger one keeps the lines.
SELECT dbms_output.disable(), dbms_output.enable(20000);
SELECT dbms_output.put_line(repeat('x', 5999));
SELECT dbms_output.enable(5000);
SELECT pg_temp.failure_of($$SELECT dbms_output.put(repeat('x', 14001))$$);
SELECT dbms_output.enable(30000), dbms_output.put_line(repeat('y', 20000));
SELECT array_agg(length(l)) FROM unnest((dbms_output.get_lines(5)).lines) AS l;
-- disable drops the buffer; later writes are ignored.
SELECT dbms_output.put_line('dropped'), dbms_output.disable(), dbms_output.put_line('ignored');
SELECT * FROM dbms_output.get_line();

-- Server output: each completed line reaches the client as a notice at once and is not kept.
SELECT dbms_output.serveroutput(true);
SELECT dbms_output.put_line('x');
SELECT * FROM dbms_output.get_line();
SELECT dbms_output.put('no line yet');
SELECT dbms_output.put(', still none');
SELECT dbms_output.new_line();
DO $$
BEGIN
  PERFORM dbms_output.put_line('from PL/pgSQL ' || i) FROM generate_series(1, 2) AS i;
  RAISE NOTICE 'a notice in between';
  PERFORM dbms_output.put_line('after it');
END
$$;
-- Lines written before server output was switched on go out with the next completed line.
SELECT dbms_output.serveroutput(false), dbms_output.enable();
SELECT dbms_output.put_line('written'), dbms_output.put_line('before');
SELECT dbms_output.serveroutput(true);
SELECT dbms_output.put_line('switched on');
-- Off again: the buffer goes with it, on again: a fresh default buffer.
SELECT dbms_output.put('pending'), dbms_output.serveroutput(false), dbms_output.put_line('ignored');
SELECT * FROM dbms_output.get_line();
SELECT dbms_output.serveroutput(true);
SELECT pg_temp.failure_of($$SELECT dbms_output.put(repeat('x', 20001))$$);
SELECT dbms_output.put_line('still works');

SELECT dbms_output.serveroutput(false);

-- A line the client encoding cannot show: that call fails and its line is gone; the lines
-- after it reach the client, inside a transaction too.
\set regress_db :DBNAME
CREATE DATABASE zimpra_output_utf8 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_output_utf8
CREATE EXTENSION zimpra;
SELECT dbms_output.serveroutput(true);
SET client_encoding = 'LATIN1';
SELECT dbms_output.put_line(U&'\0142\00f3d\017a');
SELECT dbms_output.put_line('next');
BEGIN;
SELECT dbms_output.put_line('in a transaction');
SELECT dbms_output.put('pending '), dbms_output.put_line(U&'\0142');
ROLLBACK;
BEGIN;
SELECT dbms_output.put_line('then ' || i) FROM generate_series(1, 2) AS i;
COMMIT;
RESET client_encoding;
SELECT line, status FROM dbms_output.get_line();
\c :regress_db
DROP DATABASE zimpra_output_utf8;
