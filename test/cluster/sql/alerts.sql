-- Alerts on a cluster. A trigger of a distributed table runs on the worker that holds the row's
-- shard, so its signal is delivered there, to that worker's sessions only. An UPDATE over the
-- shards of both workers commits in two phases, each worker's part prepared first: a
-- transaction that has signalled cannot be prepared, so the whole UPDATE is refused and rolled
-- back rather than committed with its alerts lost.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/helpers.sql
CREATE TABLE watched (id int PRIMARY KEY, v int);
SELECT create_distributed_table('watched', 'id');
INSERT INTO watched SELECT i, 0 FROM generate_series(1, 20) AS i;
CREATE FUNCTION watched_signal() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM dbms_alert.signal('watched', 'row ' || NEW.id);
  RETURN NEW;
END
$$;
-- Citus creates triggers on distributed tables only when told that they are safe.
SELECT pg_temp.failure_of($$CREATE TRIGGER watched_signal AFTER UPDATE ON watched
  FOR EACH ROW EXECUTE FUNCTION watched_signal()$$);
SET citus.enable_unsafe_triggers = on;
CREATE TRIGGER watched_signal AFTER UPDATE ON watched FOR EACH ROW EXECUTE FUNCTION watched_signal();
RESET citus.enable_unsafe_triggers;

-- Over every shard: refused (the workers' warnings aside), nothing changed, nothing left
-- prepared on the workers.
SET client_min_messages = error;
\set VERBOSITY terse
UPDATE watched SET v = v + 1;
\echo :LAST_ERROR_SQLSTATE
\set VERBOSITY default
RESET client_min_messages;
SELECT sum(v) AS changed FROM watched;
SELECT nodeport, result AS prepared FROM run_command_on_workers($$SELECT count(*) FROM pg_prepared_xacts$$)
ORDER BY nodeport;

-- One row: one worker, one-phase commit, and the alert reaches a session of that worker. The
-- worker's session registers, then has the coordinator update the row.
SELECT nodeport AS row_port, 19403 - nodeport AS other_port FROM citus_shards
WHERE table_name = 'watched'::regclass AND shardid = get_shard_id_for_distribution_column('watched', 1) \gset
\c - - localhost :row_port
SELECT dbms_alert.register('watched');
SELECT dblink_exec('host=localhost port=9700 dbname=zimpra_cluster user=postgres',
                   'UPDATE watched SET v = v + 1 WHERE id = 1');
SELECT message, status FROM dbms_alert.waitone('watched', 10);
-- A session of the other worker, or of the coordinator, hears nothing of it.
\c - - localhost :other_port
SELECT dbms_alert.register('watched');
SELECT dblink_exec('host=localhost port=9700 dbname=zimpra_cluster user=postgres',
                   'UPDATE watched SET v = v + 1 WHERE id = 1');
SELECT message, status FROM dbms_alert.waitone('watched', 1);
\c - - localhost 9700
SELECT dbms_alert.register('watched');
UPDATE watched SET v = v + 1 WHERE id = 1;
SELECT message, status FROM dbms_alert.waitone('watched', 1);
SELECT dbms_alert.removeall();
SELECT sum(v) AS changed FROM watched;
