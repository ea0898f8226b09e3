-- Helpers of the cluster tests: temporary functions, on the coordinator only (Citus says so in a
-- warning, silenced here), and failure_of.
SET client_min_messages = error;
\i :abs_srcdir/../sql/include/failure_of.sql
-- The query a worker gets for a statement: the "Query:" line of its EXPLAIN VERBOSE.
CREATE FUNCTION pg_temp.worker_query(sql text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  l text;
BEGIN
  FOR l IN EXECUTE 'EXPLAIN (VERBOSE, COSTS OFF) ' || sql LOOP
    IF l ~ '^\s*Query: ' THEN
      RETURN regexp_replace(l, '^\s*Query: ', '');
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;
-- The value of expr for every row in id order, from the distributed table or the local copy.
-- The values become text here, on the coordinator: a worker would write dates in its own
-- DateStyle.
CREATE FUNCTION pg_temp.rows_of(expr text, tab text) RETURNS text[] LANGUAGE plpgsql AS $$
DECLARE
  r text[];
BEGIN
  EXECUTE format('SELECT array_agg(x ORDER BY id) FROM (SELECT id, %s AS x FROM %I) q',
                 expr, tab) INTO r;
  RETURN r;
END
$$;
CREATE FUNCTION pg_temp.both_ways(sql text, needle text, OUT on_workers boolean, OUT same boolean)
LANGUAGE plpgsql AS $$
DECLARE
  a text;
  b text;
BEGIN
  EXECUTE format('SELECT string_agg(q::text, E''\n'' ORDER BY q::text) FROM (%s) q', format(sql, 'items')) INTO a;
  EXECUTE format('SELECT string_agg(q::text, E''\n'' ORDER BY q::text) FROM (%s) q', format(sql, 'items_local')) INTO b;
  on_workers := strpos(pg_temp.worker_query(format(sql, 'items')), needle) > 0;
  same := a IS NOT DISTINCT FROM b AND a IS NOT NULL;
END
$$;
-- The task count of a statement's plan.
CREATE FUNCTION pg_temp.task_count(sql text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  l text;
BEGIN
  FOR l IN EXECUTE 'EXPLAIN (COSTS OFF) ' || sql LOOP
    IF l ~ 'Task Count: ' THEN
      RETURN substring(l FROM 'Task Count: (\d+)');
    END IF;
  END LOOP;
END
$$;
RESET client_min_messages;
