-- Alerts within one session: a session receives its own committed signals. Exchanges between
-- sessions are in test/sessions.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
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
-- consistent is NULL in a release build (make installcheck runs this file there too): only
-- false fails here; test/testbuild requires it true.
CREATE FUNCTION pg_temp.segment_as_before() RETURNS text LANGUAGE sql AS $$
  SELECT CASE WHEN u.bytes_free = b.bytes_free AND u.events = b.events
                   AND u.session_locks = b.session_locks AND u.consistent IS NOT FALSE
              THEN 'as before'
              ELSE format('free %s (was %s), events %s (was %s), session locks %s (was %s), consistent %s',
                          u.bytes_free, b.bytes_free, u.events, b.events, u.session_locks,
                          b.session_locks, u.consistent) END
  FROM zimpra.shared_memory_usage() u, baseline b
$$;

-- Bad input, and a follow-up call after each error.
\set VERBOSITY default
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT dbms_alert.signal(NULL, 'm')$$),
  ($$SELECT dbms_alert.waitone(NULL, 0)$$),
  ($$SELECT dbms_alert.waitone(NULL)$$),
  ($$SELECT dbms_alert.waitone(NULL, -1)$$),
  ($$SELECT dbms_alert.waitany(-1)$$),
  ($$SELECT dbms_alert.waitany(86400001)$$),
  ($$SELECT dbms_alert.waitone('a', -1)$$),
  ($$SELECT dbms_alert.waitone('a', 86400001)$$),
  ($$SELECT dbms_alert.set_defaults(5)$$),
  ($$SELECT dbms_alert.signal('a', repeat('m', 20000))$$),
  ($$SELECT dbms_alert.signal('a', repeat('m', 100000))$$),
  ($$SELECT dbms_alert.register(repeat('n', 20000))$$)
) AS t(sql);
SELECT * FROM dbms_alert.waitany(0);
SELECT dbms_alert.defered_signal() IS NULL AS defered_signal_is_null;
-- NULL names of the strict functions do nothing.
SELECT dbms_alert.register(NULL), dbms_alert.remove(NULL);
SELECT pg_temp.segment_as_before();

-- Not registered: nothing comes, and a signal is dropped at commit.
SELECT dbms_alert.signal('a', 'unheard');
SELECT * FROM dbms_alert.waitany(0);
SELECT * FROM dbms_alert.waitone('a', 0);

-- Registered: delivery only at commit; the message arrives intact (copied before it is freed).
SELECT dbms_alert.register('a'), dbms_alert.register('b'), dbms_alert.register('a');
BEGIN;
SELECT dbms_alert.signal('a', 'first');
SELECT * FROM dbms_alert.waitany(0);
COMMIT;
SELECT * FROM dbms_alert.waitany(0);
SELECT * FROM dbms_alert.waitany(0);

-- Within a transaction: equal signals merge, different messages stay in signal order, two
-- events without message both arrive; a rolled-back savepoint keeps its signal.
BEGIN;
SELECT dbms_alert.signal('a', 'x'), dbms_alert.signal('a', 'x'), dbms_alert.signal('a', 'y');
SELECT dbms_alert.signal('a', NULL), dbms_alert.signal('b', NULL), dbms_alert.signal('a', NULL);
SAVEPOINT s;
SELECT dbms_alert.signal('b', 'in savepoint');
ROLLBACK TO s;
COMMIT;
SELECT * FROM pg_temp.drain();

-- A rolled-back transaction delivers nothing, and the next one starts with a clean list.
BEGIN;
SELECT dbms_alert.signal('a', 'rolled back');
ROLLBACK;
BEGIN;
SELECT dbms_alert.signal('b', 'after rollback');
COMMIT;
SELECT * FROM pg_temp.drain();


-- A signal equal to a message of its event that is still pending is dropped at commit.
SELECT dbms_alert.signal('a', 'same');
SELECT dbms_alert.signal('a', 'same');
SELECT dbms_alert.signal('a', NULL);
SELECT dbms_alert.signal('a', NULL);
SELECT * FROM pg_temp.drain();

-- waitone takes the first alert of its event and leaves the others in place, in order.
SELECT dbms_alert.signal('a', 'a1');
SELECT dbms_alert.signal('b', 'b1');
SELECT dbms_alert.signal('a', 'a2');
SELECT * FROM dbms_alert.waitone('b', 0);
SELECT * FROM dbms_alert.waitone('b', 0);
SELECT * FROM dbms_alert.waitone('nobody', 0);
SELECT * FROM pg_temp.drain();

-- remove discards the session's pending alerts of that event only.
SELECT dbms_alert.signal('a', 'a3');
SELECT dbms_alert.signal('b', 'b2');
SELECT dbms_alert.remove('a');
SELECT dbms_alert.signal('a', 'after remove');
SELECT * FROM pg_temp.drain();

-- Thirty events at most; the error leaves nothing held.
SELECT count(dbms_alert.register('e' || i)) FROM generate_series(1, 29) i;
SELECT events FROM zimpra.shared_memory_usage();
SELECT pg_temp.failure_of($$SELECT dbms_alert.register('e31')$$);
SELECT events FROM zimpra.shared_memory_usage();
SELECT dbms_alert.register('b');
SELECT dbms_alert.removeall();
SELECT pg_temp.segment_as_before();


-- Many signals in one transaction: 20000 signals of 1000 distinct messages merge into 1000
-- alerts, of which what fits is delivered and the rest reported in one WARNING.
SELECT dbms_alert.register('many');
-- How many fit depends on the segment's layout: the counts stay out of the expected output.
\set VERBOSITY terse
DO $$
BEGIN
  FOR i IN 1..20000 LOOP
    PERFORM dbms_alert.signal('many', (i % 1000)::text);
  END LOOP;
END $$;
\set VERBOSITY default
SELECT count(*) > 20 AS some_delivered, count(*) < 1000 AS some_dropped,
       count(*) = count(DISTINCT message) AS each_once FROM pg_temp.drain();
SELECT dbms_alert.removeall();
SELECT pg_temp.segment_as_before();

-- A session that ends without removeall gives back its slot and registrations.
SELECT dbms_alert.register('left behind');
SELECT dbms_alert.signal('left behind', 'pending');
SELECT events, session_locks FROM zimpra.shared_memory_usage();
\c -
CREATE FUNCTION pg_temp.await_clean() RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  FOR i IN 1..1000 LOOP
    IF (SELECT events = 0 AND session_locks = 0 FROM zimpra.shared_memory_usage()) THEN
      RETURN 'reclaimed';
    END IF;
    PERFORM pg_sleep(0.01);
  END LOOP;
  RETURN 'still held';
END $$;
SELECT pg_temp.await_clean();
SELECT bytes_free = total_bytes - table_bytes AS all_free, consistent IS NOT FALSE AS consistent
  FROM zimpra.shared_memory_usage();


-- Alerts are shared by every database of the server: a message signalled in a LATIN1 database
-- reaches this UTF8 one converted, never as bytes of the other encoding.
SELECT current_database() AS home \gset
CREATE DATABASE alert_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c alert_latin1
SET client_min_messages = warning;
CREATE EXTENSION zimpra;
\c :home
SELECT dbms_alert.register('enc');
-- The signal comes from a second client, in the other database, while this session stays registered.
\! PATH="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tr '\n' ':')$PATH" psql -X -q -At -d alert_latin1 -c "SELECT dbms_alert.signal('enc', 'caf' || chr(233))"
SELECT name, message, message = 'café' AS same, status FROM dbms_alert.waitany(0);
SELECT dbms_alert.removeall();
DROP DATABASE alert_latin1 WITH (FORCE);

-- A failed statement or transaction takes no alert: what its waits took comes back to the next
-- waits, first and in order; a subtransaction gives back only its own; a commit keeps them.
SELECT dbms_alert.register('back'), dbms_alert.register('other');
SELECT dbms_alert.signal('back', m) FROM (VALUES ('b1'), ('b2'), ('b3')) v(m);
SELECT dbms_alert.signal('other', 'o1');
BEGIN;
SELECT * FROM dbms_alert.waitany(0);
SELECT * FROM dbms_alert.waitone('other', 0);
SELECT 1 / 0;
ROLLBACK;
BEGIN;
SELECT * FROM dbms_alert.waitone('other', 0);  -- o1 first: given back ones of its name
SAVEPOINT s;
SELECT * FROM dbms_alert.waitany(0);
SAVEPOINT t;
SELECT * FROM dbms_alert.waitany(0);
RELEASE t;
ROLLBACK TO s;                                 -- b1 and b2 back
SELECT * FROM dbms_alert.waitany(0);
COMMIT;
DO $$ BEGIN
  PERFORM dbms_alert.waitany(0);               -- b2, given back by the block's exception
  RAISE division_by_zero;
EXCEPTION WHEN division_by_zero THEN NULL;
END $$;
SELECT * FROM dbms_alert.waitany(0);
BEGIN;
SELECT * FROM dbms_alert.waitany(0);
ROLLBACK;
SELECT dbms_alert.remove('back');              -- discards the given-back b3
SELECT * FROM dbms_alert.waitany(0);
SELECT dbms_alert.register('back');
SELECT dbms_alert.signal('back', 'b4');
BEGIN;
SELECT * FROM dbms_alert.waitany(0);
SELECT dbms_alert.removeall();                 -- what the transaction took is not given back
ROLLBACK;
SELECT dbms_alert.register('back');
SELECT * FROM dbms_alert.waitany(0);
SELECT dbms_alert.removeall();
SELECT events, session_locks, bytes_free = total_bytes - table_bytes AS all_free
  FROM zimpra.shared_memory_usage();
