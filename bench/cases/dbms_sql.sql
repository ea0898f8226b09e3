-- Dynamic SQL cursors, each form one PL/pgSQL block over bench.data's 1M rows of (id integer,
-- a text, n numeric). Every fetch form delivers every value of every row into PL/pgSQL
-- variables: one row at a time for the scalar forms, a batch of 1000 rows in three arrays for
-- the array form.

-- The anchor is what a user writes for dynamic SQL in PL/pgSQL: FOR ... IN EXECUTE ... USING,
-- the same statement with the same bind value. The check reads the last 10000 rows each way and
-- compares their sums of hashes.

-- fetch_rows per row, the values read with the function form column_value_f; `call` reads them
-- with the procedure form, CALL dbms_sql.column_value, which costs PostgreSQL's CALL statement
-- each time (a plan of its own, an argument row built and taken apart).
-- case: dbms_sql_fetch_scalar
-- target: 2
-- check:
DO $$
DECLARE c int := dbms_sql.open_cursor(); lo int; x int; t text; m numeric; h bigint[] := '{0,0,0}';
BEGIN
  SELECT greatest(max(id) - 10000, 0) INTO lo FROM bench.data;
  CALL dbms_sql.parse(c, 'SELECT id, a, n FROM bench.data WHERE id > :lo');
  CALL dbms_sql.bind_variable(c, 'lo', lo);
  CALL dbms_sql.define_column(c, 1, x);
  CALL dbms_sql.define_column(c, 2, t);
  CALL dbms_sql.define_column(c, 3, m);
  PERFORM dbms_sql.execute(c);
  WHILE dbms_sql.fetch_rows(c) > 0 LOOP
    x := dbms_sql.column_value_f(c, 1, x);
    t := dbms_sql.column_value_f(c, 2, t);
    m := dbms_sql.column_value_f(c, 3, m);
    h[1] := h[1] + hashtext(x || '|' || t || '|' || m);
  END LOOP;
  PERFORM dbms_sql.execute(c);
  WHILE dbms_sql.fetch_rows(c) > 0 LOOP
    CALL dbms_sql.column_value(c, 1, x);
    CALL dbms_sql.column_value(c, 2, t);
    CALL dbms_sql.column_value(c, 3, m);
    h[2] := h[2] + hashtext(x || '|' || t || '|' || m);
  END LOOP;
  CALL dbms_sql.close_cursor(c);
  FOR x, t, m IN EXECUTE 'SELECT id, a, n FROM bench.data WHERE id > $1' USING lo LOOP
    h[3] := h[3] + hashtext(x || '|' || t || '|' || m);
  END LOOP;
  IF h[1] <> h[3] OR h[2] <> h[3] OR h[3] = 0 THEN
    RAISE EXCEPTION 'the forms read different rows: %', h;
  END IF;
END $$;
-- zimpra:
DO $$
DECLARE c int := dbms_sql.open_cursor(); x int; t text; m numeric;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT id, a, n FROM bench.data WHERE id > :lo');
  CALL dbms_sql.bind_variable(c, 'lo', 0);
  CALL dbms_sql.define_column(c, 1, x);
  CALL dbms_sql.define_column(c, 2, t);
  CALL dbms_sql.define_column(c, 3, m);
  PERFORM dbms_sql.execute(c);
  WHILE dbms_sql.fetch_rows(c) > 0 LOOP
    x := dbms_sql.column_value_f(c, 1, x);
    t := dbms_sql.column_value_f(c, 2, t);
    m := dbms_sql.column_value_f(c, 3, m);
  END LOOP;
  CALL dbms_sql.close_cursor(c);
END $$;
-- call:
DO $$
DECLARE c int := dbms_sql.open_cursor(); x int; t text; m numeric;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT id, a, n FROM bench.data WHERE id > :lo');
  CALL dbms_sql.bind_variable(c, 'lo', 0);
  CALL dbms_sql.define_column(c, 1, x);
  CALL dbms_sql.define_column(c, 2, t);
  CALL dbms_sql.define_column(c, 3, m);
  PERFORM dbms_sql.execute(c);
  WHILE dbms_sql.fetch_rows(c) > 0 LOOP
    CALL dbms_sql.column_value(c, 1, x);
    CALL dbms_sql.column_value(c, 2, t);
    CALL dbms_sql.column_value(c, 3, m);
  END LOOP;
  CALL dbms_sql.close_cursor(c);
END $$;
-- anchor:
DO $$
DECLARE x int; t text; m numeric;
BEGIN
  FOR x, t, m IN EXECUTE 'SELECT id, a, n FROM bench.data WHERE id > $1' USING 0 LOOP
  END LOOP;
END $$;

-- define_array with batches of 1000 against the same FOR loop.
-- case: dbms_sql_fetch_array
-- target: 1.5
-- check:
DO $$
DECLARE c int := dbms_sql.open_cursor(); lo int; xs int[]; ts text[]; ms numeric[]; n int;
  x int; t text; m numeric; h bigint[] := '{0,0}';
BEGIN
  SELECT greatest(max(id) - 10000, 0) INTO lo FROM bench.data;
  CALL dbms_sql.parse(c, 'SELECT id, a, n FROM bench.data WHERE id > :lo');
  CALL dbms_sql.bind_variable(c, 'lo', lo);
  CALL dbms_sql.define_array(c, 1, xs, 1000, 1);
  CALL dbms_sql.define_array(c, 2, ts, 1000, 1);
  CALL dbms_sql.define_array(c, 3, ms, 1000, 1);
  PERFORM dbms_sql.execute(c);
  LOOP
    n := dbms_sql.fetch_rows(c);
    EXIT WHEN n = 0;
    xs := dbms_sql.column_value_f(c, 1, xs);
    ts := dbms_sql.column_value_f(c, 2, ts);
    ms := dbms_sql.column_value_f(c, 3, ms);
    FOR k IN 1..n LOOP
      h[1] := h[1] + hashtext(xs[k] || '|' || ts[k] || '|' || ms[k]);
    END LOOP;
  END LOOP;
  CALL dbms_sql.close_cursor(c);
  FOR x, t, m IN EXECUTE 'SELECT id, a, n FROM bench.data WHERE id > $1' USING lo LOOP
    h[2] := h[2] + hashtext(x || '|' || t || '|' || m);
  END LOOP;
  IF h[1] <> h[2] OR h[2] = 0 THEN
    RAISE EXCEPTION 'the forms read different rows: %', h;
  END IF;
END $$;
-- zimpra:
DO $$
DECLARE c int := dbms_sql.open_cursor(); xs int[]; ts text[]; ms numeric[]; n int; k bigint := 0;
BEGIN
  CALL dbms_sql.parse(c, 'SELECT id, a, n FROM bench.data WHERE id > :lo');
  CALL dbms_sql.bind_variable(c, 'lo', 0);
  CALL dbms_sql.define_array(c, 1, xs, 1000, 1);
  CALL dbms_sql.define_array(c, 2, ts, 1000, 1);
  CALL dbms_sql.define_array(c, 3, ms, 1000, 1);
  PERFORM dbms_sql.execute(c);
  LOOP
    n := dbms_sql.fetch_rows(c);
    EXIT WHEN n = 0;
    xs := dbms_sql.column_value_f(c, 1, xs);
    ts := dbms_sql.column_value_f(c, 2, ts);
    ms := dbms_sql.column_value_f(c, 3, ms);
    k := k + n;
  END LOOP;
  CALL dbms_sql.close_cursor(c);
END $$;
-- anchor:
DO $$
DECLARE x int; t text; m numeric;
BEGIN
  FOR x, t, m IN EXECUTE 'SELECT id, a, n FROM bench.data WHERE id > $1' USING 0 LOOP
  END LOOP;
END $$;

-- Bulk insert of 100000 rows through bind_array and one execute, ten times (1M rows in all),
-- against INSERT ... SELECT unnest(...). The sink is a temporary table emptied before each
-- 100000 rows, so it stays in the local buffers; the baseline builds the arrays and empties the
-- sink without inserting.
-- case: dbms_sql_bulk_insert
-- target: 2
-- baseline:
DO $$
DECLARE ids int[]; ts text[]; ms numeric[];
BEGIN
  CREATE TEMP TABLE IF NOT EXISTS dbms_sql_sink (id int, a text, n numeric);
  SELECT array_agg(id), array_agg(a), array_agg(n) INTO ids, ts, ms FROM bench.data WHERE id <= 100000;
  FOR i IN 1..10 LOOP
    TRUNCATE dbms_sql_sink;
  END LOOP;
END $$;
-- zimpra:
DO $$
DECLARE c int := dbms_sql.open_cursor(); ids int[]; ts text[]; ms numeric[];
BEGIN
  CREATE TEMP TABLE IF NOT EXISTS dbms_sql_sink (id int, a text, n numeric);
  SELECT array_agg(id), array_agg(a), array_agg(n) INTO ids, ts, ms FROM bench.data WHERE id <= 100000;
  CALL dbms_sql.parse(c, 'INSERT INTO dbms_sql_sink VALUES (:id, :a, :n)');
  CALL dbms_sql.bind_array(c, 'id', ids);
  CALL dbms_sql.bind_array(c, 'a', ts);
  CALL dbms_sql.bind_array(c, 'n', ms);
  FOR i IN 1..10 LOOP
    TRUNCATE dbms_sql_sink;
    PERFORM dbms_sql.execute(c);
  END LOOP;
  CALL dbms_sql.close_cursor(c);
END $$;
-- anchor:
DO $$
DECLARE ids int[]; ts text[]; ms numeric[];
BEGIN
  CREATE TEMP TABLE IF NOT EXISTS dbms_sql_sink (id int, a text, n numeric);
  SELECT array_agg(id), array_agg(a), array_agg(n) INTO ids, ts, ms FROM bench.data WHERE id <= 100000;
  FOR i IN 1..10 LOOP
    TRUNCATE dbms_sql_sink;
    INSERT INTO dbms_sql_sink SELECT * FROM unnest(ids, ts, ms);
  END LOOP;
END $$;
