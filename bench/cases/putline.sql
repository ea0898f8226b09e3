-- Output buffer: put_line into an enabled buffer with server output off, against the cheapest
-- thing a PL/pgSQL author would otherwise write, a RAISE NOTICE that client_min_messages
-- suppresses. Each form writes one short line per row of bench.data, in chunks of 50000 lines
-- (650 KB at most, within the largest buffer); a read after each chunk makes the next write
-- start an empty buffer. The baseline runs the same loops with an empty body.
--
-- PERFORM, the way PL/pgSQL calls a function for its effect, runs its expression as a query
-- (about 2 us a statement), while RAISE is evaluated in place; so the floor form is PERFORM of
-- a trivial built-in function over the same line text, and put_line is judged against it.

-- case: put_line
-- target: 1.1 floor
-- baseline:
DO $$
DECLARE
  n integer := (SELECT reltuples::integer FROM pg_class WHERE oid = 'bench.data'::regclass);
  chunk integer := least(n, 50000);
BEGIN
  FOR c IN 1 .. n / chunk LOOP
    FOR i IN 1 .. chunk LOOP
      NULL;
    END LOOP;
    PERFORM 1;
  END LOOP;
END
$$;
-- zimpra:
DO $$
DECLARE
  n integer := (SELECT reltuples::integer FROM pg_class WHERE oid = 'bench.data'::regclass);
  chunk integer := least(n, 50000);
BEGIN
  PERFORM dbms_output.serveroutput(false), dbms_output.enable(1000000);
  FOR c IN 1 .. n / chunk LOOP
    FOR i IN 1 .. chunk LOOP
      PERFORM dbms_output.put_line('line ' || i);
    END LOOP;
    PERFORM dbms_output.get_line();
  END LOOP;
END
$$;
-- anchor:
DO $$
DECLARE
  n integer := (SELECT reltuples::integer FROM pg_class WHERE oid = 'bench.data'::regclass);
  chunk integer := least(n, 50000);
BEGIN
  PERFORM set_config('client_min_messages', 'error', true);
  FOR c IN 1 .. n / chunk LOOP
    FOR i IN 1 .. chunk LOOP
      RAISE NOTICE 'line %', i;
    END LOOP;
    PERFORM 1;
  END LOOP;
END
$$;
-- floor:
DO $$
DECLARE
  n integer := (SELECT reltuples::integer FROM pg_class WHERE oid = 'bench.data'::regclass);
  chunk integer := least(n, 50000);
BEGIN
  FOR c IN 1 .. n / chunk LOOP
    FOR i IN 1 .. chunk LOOP
      PERFORM length('line ' || i);
    END LOOP;
    PERFORM 1;
  END LOOP;
END
$$;
