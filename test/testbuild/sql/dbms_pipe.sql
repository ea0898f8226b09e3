-- dbms_pipe: failed shared allocations, made to fail by the test build's entry point.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/../sql/include/failure_of.sql
CREATE FUNCTION pg_temp.shm_fault(n integer, local boolean) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_shm_fault' LANGUAGE C STRICT;
-- Sends a message of one text item of n bytes: 32 + n bytes with n a multiple of 8.
CREATE FUNCTION pg_temp.send_text(pipe text, n integer, timeout integer DEFAULT 0)
RETURNS integer LANGUAGE plpgsql AS $$
BEGIN
  PERFORM dbms_pipe.pack_message(repeat('m', n));
  RETURN dbms_pipe.send_message(pipe, timeout);
END
$$;
CREATE TEMP TABLE baseline AS SELECT * FROM zimpra.shared_memory_usage();
-- The segment is back where it started: no block of this test is left behind.
CREATE FUNCTION pg_temp.segment_as_before() RETURNS text LANGUAGE sql AS $$
  SELECT CASE WHEN u.bytes_free = b.bytes_free AND u.pipes = b.pipes AND u.consistent
              THEN 'as before'
              ELSE format('free %s (was %s), pipes %s (was %s), consistent %s', u.bytes_free,
                          b.bytes_free, u.pipes, b.pipes, u.consistent) END
  FROM zimpra.shared_memory_usage() u, baseline b
$$;

-- No room for a new pipe's names is like no free slot: create_pipe waits for room (up to 10 s)
-- and gets through, leaving no half-built pipe on the way. The n-th shared allocation of the
-- next call fails: for a private pipe, the owner name after the pipe name.
SELECT pg_temp.shm_fault(2, false);
SELECT dbms_pipe.create_pipe('private', -1, true) AS owner_short;
SELECT pg_temp.shm_fault(1, false);
SELECT dbms_pipe.create_pipe('public') AS name_short;
SELECT name, private, owner IS NOT NULL AS has_owner FROM dbms_pipe.db_pipes ORDER BY name;
SELECT dbms_pipe.remove_pipe('private'), dbms_pipe.remove_pipe('public');
SELECT pg_temp.segment_as_before();
-- A brief shortage of shared memory makes a send wait for room, not give up: one failed
-- allocation of the message or of its queue item, on a new name and on an existing pipe, and
-- the send gets through. The allocations of a send to a new name: the name, the message, and
-- the queue item when the message's block has no room left for it (a 64-byte message).
-- With time-out 0 the same shortage is a 1 that leaves no pipe behind.
SELECT pg_temp.shm_fault(2, false);
SELECT dbms_pipe.pack_message('one'), dbms_pipe.send_message('no room', 60) AS message_short;
SELECT pg_temp.shm_fault(2, false);
SELECT pg_temp.send_text('no room', 32, 60) AS item_short;
SELECT pg_temp.shm_fault(3, false);
SELECT pg_temp.send_text('no room 2', 32, 60) AS item_short_new;
SELECT name, items, size FROM dbms_pipe.db_pipes ORDER BY name;
SELECT dbms_pipe.receive_message('no room', 0), dbms_pipe.unpack_message_text(),
       dbms_pipe.receive_message('no room', 0), length(dbms_pipe.unpack_message_text()),
       dbms_pipe.receive_message('no room 2', 0), length(dbms_pipe.unpack_message_text());
SELECT pg_temp.shm_fault(2, false);
SELECT dbms_pipe.send_message('no room', 0) AS no_wait;
SELECT count(*) AS pipes FROM dbms_pipe.db_pipes;
-- No room for the name of a new pipe is such a shortage too, for a send and for a receive.
SELECT pg_temp.shm_fault(1, false);
SELECT dbms_pipe.pack_message('named'), dbms_pipe.send_message('no room for name', 60) AS name_short;
SELECT dbms_pipe.receive_message('no room for name', 0), dbms_pipe.unpack_message_text();
SELECT pg_temp.shm_fault(1, false);
SELECT dbms_pipe.receive_message('no room for name', 1) AS timed_out;
SELECT pg_temp.shm_fault(1, false);
SELECT dbms_pipe.receive_message('no room for name', 0) AS no_wait;
SELECT count(*) AS pipes FROM dbms_pipe.db_pipes;
SELECT pg_temp.shm_fault(0, false);
SELECT pg_temp.segment_as_before();
-- A receive whose local copy fails leaves the message queued.
SELECT dbms_pipe.pack_message('survives'), dbms_pipe.send_message('copy', 0);
SELECT pg_temp.shm_fault(0, true);
SELECT pg_temp.failure_of($$SELECT dbms_pipe.receive_message('copy', 0)$$);
SELECT name, items FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.receive_message('copy', 0), dbms_pipe.unpack_message_text();
SELECT pg_temp.segment_as_before();

-- Messages of many sizes on seven pipes lie interleaved in the segment; emptying the pipes one
-- by one frees blocks whose neighbours are free on either side or both: the allocator's index
-- agrees with its blocks after every pipe, and all of it is free at the end.
CREATE TEMP TABLE frag_checks (round int, consistent boolean, status int);
DO $$
DECLARE
  st int;
BEGIN
  FOR i IN 1..70 LOOP
    PERFORM dbms_pipe.pack_message(repeat('x', (i * 37) % 97 + 1));
    st := dbms_pipe.send_message('frag ' || (i % 7), 0);
    IF st <> 0 THEN
      INSERT INTO frag_checks VALUES (-i, NULL, st);
    END IF;
  END LOOP;
  FOR r IN 0..6 LOOP
    LOOP
      st := dbms_pipe.receive_message('frag ' || ((r * 3) % 7), 0);
      EXIT WHEN st <> 0;
    END LOOP;
    INSERT INTO frag_checks SELECT r, consistent, st FROM zimpra.shared_memory_usage();
  END LOOP;
END $$;
SELECT * FROM frag_checks ORDER BY round;
SELECT bytes_free = total_bytes - table_bytes AS all_free, pipes, consistent FROM zimpra.shared_memory_usage();
