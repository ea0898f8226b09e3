-- dbms_alert: prepared transactions, failed shared allocations at commit (made to fail by the
-- test build's entry points) and the slots of crashed sessions.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/../sql/include/failure_of.sql
CREATE FUNCTION pg_temp.shm_fault(n integer, local boolean) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_shm_fault' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.reserve_wait(ms integer) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_alert_reserve_wait' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.reserve_attempts() RETURNS integer
  AS '$libdir/zimpra', 'zimpra_selftest_alert_reserve_attempts' LANGUAGE C STRICT;
-- Every pending alert of the session, oldest first, taken with waitany.
CREATE FUNCTION pg_temp.drain() RETURNS TABLE (name text, message text) LANGUAGE plpgsql AS $$
DECLARE
  r record;
BEGIN
  LOOP
    SELECT * INTO r FROM dbms_alert.waitany(0);
    EXIT WHEN r.status = 1;
    name := r.name;
    message := r.message;
    RETURN NEXT;
  END LOOP;
END
$$;
CREATE TEMP TABLE baseline AS SELECT * FROM zimpra.shared_memory_usage();
CREATE FUNCTION pg_temp.segment_as_before() RETURNS text LANGUAGE sql AS $$
  SELECT CASE WHEN u.bytes_free = b.bytes_free AND u.events = b.events
                   AND u.session_locks = b.session_locks AND u.consistent
              THEN 'as before'
              ELSE format('free %s (was %s), events %s (was %s), session locks %s (was %s), consistent %s',
                          u.bytes_free, b.bytes_free, u.events, b.events, u.session_locks,
                          b.session_locks, u.consistent) END
  FROM zimpra.shared_memory_usage() u, baseline b
$$;

SELECT dbms_alert.register('a'), dbms_alert.register('b');

-- A transaction with pending signals cannot be prepared (a prepared transaction could never
-- deliver them): PREPARE TRANSACTION fails and rolls it back, as with NOTIFY. A signal of a
-- rolled-back savepoint still counts. One without signals prepares and commits as usual.
CREATE TABLE prepared_work (v text);
BEGIN;
INSERT INTO prepared_work VALUES ('rolled back with the refused prepare');
SELECT dbms_alert.signal('a', 'prepared');
PREPARE TRANSACTION 'alert_2pc';
\echo :LAST_ERROR_SQLSTATE
BEGIN;
SAVEPOINT s;
SELECT dbms_alert.signal('b', 'in a rolled-back savepoint');
ROLLBACK TO s;
PREPARE TRANSACTION 'alert_2pc';
\echo :LAST_ERROR_SQLSTATE
SELECT count(*) AS prepared FROM pg_prepared_xacts WHERE gid = 'alert_2pc';
-- (Were one prepared, its locks would hold up the rest of the test: roll it back.)
SELECT format('ROLLBACK PREPARED %L', gid) FROM pg_prepared_xacts WHERE gid = 'alert_2pc' \gexec
SELECT count(*) AS rows_left FROM prepared_work;
SELECT * FROM dbms_alert.waitany(0);
BEGIN;
INSERT INTO prepared_work VALUES ('prepared without signals');
PREPARE TRANSACTION 'alert_2pc_plain';
COMMIT PREPARED 'alert_2pc_plain';
SELECT v FROM prepared_work;
DROP TABLE prepared_work;
SELECT dbms_alert.signal('b', 'after prepare');
SELECT * FROM pg_temp.drain();
SELECT dbms_alert.removeall();

-- Delivery that finds no room at commit drops that alert with a WARNING and delivers the
-- others; whichever allocation fails, nothing is left behind. Reservation before commit is off
-- here so that delivery meets the failure itself.
SELECT dbms_alert.register('a'), dbms_alert.register('b');
SELECT pg_temp.reserve_wait(-1);
SELECT pg_temp.shm_fault(1, false);
BEGIN;
SELECT dbms_alert.signal('a', 'lost: its message item'), dbms_alert.signal('b', 'kept 1');
COMMIT;
SELECT * FROM pg_temp.drain();
SELECT pg_temp.shm_fault(3, false);
BEGIN;
SELECT dbms_alert.signal('a', 'lost: its text'), dbms_alert.signal('b', 'kept 2');
COMMIT;
SELECT * FROM pg_temp.drain();
SELECT pg_temp.shm_fault(4, false);
BEGIN;
SELECT dbms_alert.signal('a', 'lost: its pending entry'), dbms_alert.signal('b', 'kept 3');
COMMIT;
SELECT * FROM pg_temp.drain();
SELECT pg_temp.shm_fault(5, false);
BEGIN;
SELECT dbms_alert.signal('a', 'kept 4'), dbms_alert.signal('b', NULL) AS "lost: the second alert's item";
COMMIT;
SELECT * FROM pg_temp.drain();
SELECT pg_temp.reserve_wait(10000);
-- With the reservation, a failure of it only delays the commit.
SELECT pg_temp.shm_fault(2, false);
SELECT dbms_alert.signal('a', 'reserved');
SELECT * FROM pg_temp.drain();
-- A segment full of alerts that nobody takes (here the session's own, of which one fits) holds
-- a commit up only briefly: the alerts that find no room are dropped with a WARNING.
DO $$
BEGIN
  FOR i IN 1..3 LOOP
    PERFORM dbms_alert.signal('a', i || repeat('x', 6000));
    COMMIT;
  END LOOP;
END $$;
-- While it waits, the commit sleeps until something frees shared memory: it does not keep
-- taking the segment lock to look again.
SELECT pg_temp.reserve_attempts() AS attempts_of_the_last_commit;
SELECT name, left(message, 2) FROM pg_temp.drain();
SELECT dbms_alert.removeall();
SELECT pg_temp.segment_as_before();

-- Reclaiming the slots of crashed sessions can free the very event that is being registered:
-- the newcomer still registers, receives, and leaves nothing behind.
CREATE FUNCTION pg_temp.crashed_sessions(event text, n integer, pid integer) RETURNS integer
  AS '$libdir/zimpra', 'zimpra_selftest_alert_sessions' LANGUAGE C;
SELECT pg_temp.crashed_sessions('orphaned', 256, 2147483647);
SELECT dbms_alert.register('orphaned');
SELECT events, session_locks FROM zimpra.shared_memory_usage();
SELECT dbms_alert.signal('orphaned', 'to the newcomer');
SELECT * FROM dbms_alert.waitany(0);
SELECT dbms_alert.removeall();
SELECT bytes_free = total_bytes - table_bytes AS all_free, events, session_locks, consistent
  FROM zimpra.shared_memory_usage();

-- A session-lock slot left behind keeps its id out of reach: a session that attaches when the
-- counter comes to that id takes the next one, and never the alerts signalled to the slot.
CREATE FUNCTION pg_temp.shm_counters(integer, integer) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_shm_counters' LANGUAGE C STRICT;
SELECT pg_temp.crashed_sessions('left behind', 1, 2147483647) AS slots_left_behind;
SELECT dbms_alert.signal('left behind', 'for the slot only');
SELECT pg_temp.shm_counters((1 << 30) - 1, 1000000);
\c -
SELECT split_part(dbms_pipe.unique_session_name(), '$', 3)::int - (1 << 30) AS past_the_slot;
SELECT * FROM dbms_alert.waitany(0);
CREATE FUNCTION pg_temp.drop_sessions() RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_alert_drop_sessions' LANGUAGE C STRICT;
CREATE FUNCTION pg_temp.shm_counters(integer, integer) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_shm_counters' LANGUAGE C STRICT;
SELECT pg_temp.drop_sessions();
-- Later sessions get ids far below the fake ones again, above every id handed out so far.
SELECT pg_temp.shm_counters(3000000, 1000000);
SELECT events, session_locks FROM zimpra.shared_memory_usage();
