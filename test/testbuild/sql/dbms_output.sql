-- dbms_output in a backend without a client, through the test build's entry point.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/../sql/include/failure_of.sql
CREATE FUNCTION pg_temp.without_client(sql text) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_without_client' LANGUAGE C STRICT;

SELECT dbms_output.serveroutput(true);
-- A backend without a client (a background worker, a single-user backend) cannot take notices:
-- with server output on, its lines stay readable instead.
SELECT pg_temp.without_client($$SELECT dbms_output.put_line('no client'), dbms_output.put_line('here')$$);
SELECT * FROM dbms_output.get_lines(10);
SELECT pg_temp.without_client($$SELECT dbms_output.put_line('sent with the next line')$$);
SELECT dbms_output.put_line('client back');
SELECT dbms_output.serveroutput(false);
