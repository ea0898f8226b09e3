-- Pipes within one session: registry, message layout, limits, bad input and error paths.
-- Exchanges between sessions are in test/sessions.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
-- The library by name, found where the server found it (dynamic_library_path: a package's build
-- tests it in its staging directory).
CREATE FUNCTION pg_temp.create_pipe_1(text) RETURNS integer
  AS 'zimpra', 'dbms_pipe_create_pipe_1' LANGUAGE C;
CREATE FUNCTION pg_temp.create_pipe_2(text, integer) RETURNS integer
  AS 'zimpra', 'dbms_pipe_create_pipe_2' LANGUAGE C;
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
-- consistent is NULL in a release build (make installcheck runs this file there too): only
-- false fails here; test/testbuild requires it true.
CREATE FUNCTION pg_temp.segment_as_before() RETURNS text LANGUAGE sql AS $$
  SELECT CASE WHEN u.bytes_free = b.bytes_free AND u.pipes = b.pipes AND u.consistent IS NOT FALSE
              THEN 'as before'
              ELSE format('free %s (was %s), pipes %s (was %s), consistent %s', u.bytes_free,
                          b.bytes_free, u.pipes, b.pipes, u.consistent) END
  FROM zimpra.shared_memory_usage() u, baseline b
$$;

-- The allocator area after the three tables.
SELECT total_bytes, table_bytes, consistent IS NOT FALSE AS consistent
  FROM zimpra.shared_memory_usage();
-- Only a test build walks the allocator for consistent (the walk holds the segment's lock over
-- every descriptor): a release build, which lacks the test-only entry points, reports NULL.
DO $$
DECLARE
  test_build boolean;
  walked boolean;
BEGIN
  BEGIN
    CREATE FUNCTION pg_temp.test_build_probe() RETURNS void
      AS 'zimpra', 'zimpra_selftest_throw_std' LANGUAGE C;
    test_build := true;
  EXCEPTION WHEN undefined_function THEN
    test_build := false;
  END;
  SELECT consistent IS NOT NULL INTO walked FROM zimpra.shared_memory_usage();
  IF walked IS DISTINCT FROM test_build THEN
    RAISE EXCEPTION 'the allocator walked: %, in a test build: %', walked, test_build;
  END IF;
END
$$;
-- The design's sizes are the default: a segment of 30720 bytes with 30 pipes, 30 events, 256
-- session locks and 512 block descriptors, and messages of up to 8192 bytes.
SELECT segment_bytes, max_message_bytes, pipe_slots, event_slots, session_lock_slots,
       descriptor_slots FROM zimpra.shared_memory_usage();

-- Message sizes: an empty message is 16 bytes, one text item of 5 bytes makes it 40.
SELECT dbms_pipe.send_message('sizes', 0);
SELECT dbms_pipe.pack_message('abcde');
SELECT dbms_pipe.send_message('sizes', 0);
SELECT name, items, size, "limit", private, owner FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.receive_message('sizes', 0), dbms_pipe.next_item_type();
SELECT dbms_pipe.receive_message('sizes', 0), dbms_pipe.unpack_message_text(),
       dbms_pipe.unpack_message_text();
-- The implicit pipe went with its last message.
SELECT count(*) FROM dbms_pipe.db_pipes;

-- Every item type travels, and next_item_type names each in turn.
CREATE TYPE pg_temp.pair AS (a integer, b text);
SELECT dbms_pipe.pack_message('text'), dbms_pipe.pack_message(12.50),
       dbms_pipe.pack_message(7), dbms_pipe.pack_message(9007199254740993::bigint),
       dbms_pipe.pack_message(date '2024-02-29'),
       dbms_pipe.pack_message(timestamp '2024-02-29 12:34:56.789'),
       dbms_pipe.pack_message('\x00ff'::bytea), dbms_pipe.pack_message(ROW(1, 'one')::pg_temp.pair);
SELECT dbms_pipe.send_message('types');
SELECT dbms_pipe.receive_message('types');
SELECT dbms_pipe.next_item_type() AS t1, dbms_pipe.unpack_message_text() AS text_item,
       dbms_pipe.next_item_type() AS t2, dbms_pipe.unpack_message_number() AS numeric_item,
       dbms_pipe.unpack_message_number() AS integer_item,
       dbms_pipe.unpack_message_number() AS bigint_item,
       dbms_pipe.next_item_type() AS t3, dbms_pipe.unpack_message_date() AS date_item,
       dbms_pipe.next_item_type() AS t4, dbms_pipe.unpack_message_timestamp() AS ts_item,
       dbms_pipe.next_item_type() AS t5, dbms_pipe.unpack_message_bytea() AS bytea_item,
       dbms_pipe.next_item_type() AS t6;
SELECT * FROM dbms_pipe.unpack_message_record() AS r(a integer, b text);
SELECT dbms_pipe.next_item_type() AS t7;
-- Nothing received: unpacking gives NULL.
SELECT dbms_pipe.unpack_message_text(), dbms_pipe.unpack_message_record(),
       dbms_pipe.next_item_type();

-- A wrong unpack type consumes nothing.
SELECT dbms_pipe.pack_message(41), dbms_pipe.pack_message('after');
SELECT dbms_pipe.send_message('mismatch', 0), dbms_pipe.receive_message('mismatch', 0);
SELECT pg_temp.failure_of('SELECT dbms_pipe.unpack_message_text()');
SELECT pg_temp.failure_of('SELECT dbms_pipe.unpack_message_date()');
SELECT dbms_pipe.unpack_message_number(), dbms_pipe.unpack_message_text();

-- The output buffer holds 8176 bytes of items: one text item of 8144 bytes fits, 8145 do not,
-- and a failed pack leaves the items packed before it.
SELECT pg_temp.failure_of($$SELECT dbms_pipe.pack_message(repeat('x', 8144))$$);
SELECT dbms_pipe.reset_buffer();
SELECT dbms_pipe.pack_message('kept');
SELECT pg_temp.failure_of($$SELECT dbms_pipe.pack_message(repeat('x', 8145))$$);
SELECT dbms_pipe.send_message('kept', 0), dbms_pipe.receive_message('kept', 0),
       dbms_pipe.unpack_message_text(), dbms_pipe.next_item_type();

-- A message that needs a larger block than the segment can ever offer gives up at once.
SELECT dbms_pipe.pack_message(repeat('x', 7500));
SELECT dbms_pipe.send_message('huge', 60) AS status, clock_timestamp() - now() < interval '5 s' AS at_once;
SELECT count(*) AS pipes FROM dbms_pipe.db_pipes;

-- reset_buffer discards packed items; a failed send too: the next send is an empty message.
SELECT dbms_pipe.pack_message('discarded'), dbms_pipe.reset_buffer();
SELECT dbms_pipe.send_message('empty', 0);
SELECT size FROM dbms_pipe.db_pipes WHERE name = 'empty';
SELECT dbms_pipe.create_pipe('closed', 0);
SELECT dbms_pipe.pack_message('lost'), dbms_pipe.send_message('closed', 0) AS limit_0;
SELECT dbms_pipe.send_message('empty', 0);
SELECT name, items, size FROM dbms_pipe.db_pipes WHERE name = 'empty';
SELECT dbms_pipe.remove_pipe('empty'), dbms_pipe.remove_pipe('closed');

-- Count limits: a sent limit only ever raises the stored one, and gives one to a pipe without.
SELECT dbms_pipe.create_pipe('lim', 2);
SELECT dbms_pipe.send_message('lim', 0), dbms_pipe.send_message('lim', 0),
       dbms_pipe.send_message('lim', 0) AS third;
SELECT dbms_pipe.send_message('lim', 0, 1) AS with_1;
SELECT "limit", items FROM dbms_pipe.db_pipes WHERE name = 'lim';
SELECT dbms_pipe.send_message('lim', 0, 5) AS with_5;
SELECT "limit", items FROM dbms_pipe.db_pipes WHERE name = 'lim';
SELECT dbms_pipe.create_pipe('nolim');
SELECT dbms_pipe.send_message('nolim', 0, 5);
SELECT "limit" FROM dbms_pipe.db_pipes WHERE name = 'nolim';
SELECT dbms_pipe.remove_pipe('lim'), dbms_pipe.remove_pipe('nolim');

-- Without a count limit a pipe takes messages while its size stays within 8192 bytes.
SELECT pg_temp.send_text('bytes', 6968) AS first_7000;
SELECT pg_temp.send_text('bytes', 1168) AS refused_1200, pg_temp.send_text('bytes', 1144) AS taken_1176;
SELECT items, size FROM dbms_pipe.db_pipes WHERE name = 'bytes';
SELECT dbms_pipe.purge('bytes');

-- Implicit and explicit pipes: a receive on an unknown name that gives up, at once or after its
-- time-out, leaves no pipe behind; an implicit pipe with a message blocks create_pipe of its
-- name; an explicit pipe stays empty after its last message; purge keeps an explicit pipe only.
SELECT dbms_pipe.receive_message('implicit', 0) AS at_once,
       dbms_pipe.receive_message('implicit', 1) AS after_1_s;
SELECT name, items, size FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.send_message('implicit', 0);
SELECT pg_temp.failure_of($$SELECT dbms_pipe.create_pipe('implicit')$$);
SELECT dbms_pipe.purge('implicit'), count(*) FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.create_pipe('explicit', 5), dbms_pipe.send_message('explicit', 0),
       dbms_pipe.receive_message('explicit', 0);
SELECT dbms_pipe.send_message('explicit', 0), dbms_pipe.purge('explicit');
SELECT name, items, size, "limit", private, owner FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.remove_pipe('explicit'), dbms_pipe.remove_pipe('no such pipe'),
       dbms_pipe.purge('no such pipe');
SELECT dbms_pipe.create_pipe('mine', private => true, maxpipesize => 3);
SELECT name, "limit", private, owner = current_user AS owner_is_me FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.remove_pipe('mine');

-- Bad input.
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT dbms_pipe.create_pipe(NULL)$$),
  ($$SELECT dbms_pipe.send_message(NULL)$$),
  ($$SELECT dbms_pipe.receive_message(NULL, 0)$$),
  ($$SELECT pg_temp.create_pipe_1(NULL)$$),
  ($$SELECT dbms_pipe.send_message('t', -1)$$),
  ($$SELECT dbms_pipe.receive_message('t', -1)$$),
  ($$SELECT dbms_pipe.send_message('t', 86400001)$$),
  ($$SELECT dbms_pipe.receive_message('t', 86400001)$$),
  -- limits are 16-bit: 40000 would be stored negative and 65536 as 0
  ($$SELECT dbms_pipe.create_pipe('t', 40000)$$),
  ($$SELECT dbms_pipe.create_pipe('t', 65536)$$),
  ($$SELECT dbms_pipe.create_pipe('t', -2)$$),
  ($$SELECT pg_temp.create_pipe_2('t', 32768)$$),
  ($$SELECT dbms_pipe.send_message('t', 0, 40000)$$),
  ($$SELECT dbms_pipe.send_message('t', 0, -5)$$),
  -- names too long for any block, or for the block region
  ($$SELECT dbms_pipe.create_pipe(repeat('n', 90000))$$),
  ($$SELECT dbms_pipe.create_pipe(repeat('n', 12000))$$),
  ($$SELECT dbms_pipe.send_message(repeat('n', 12000), 0)$$)
) AS t(sql);
-- Their hints name the setting that sizes what ran out.
CREATE FUNCTION pg_temp.hint_of(sql text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  hint text;
BEGIN
  EXECUTE sql;
  RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS hint = PG_EXCEPTION_HINT;
  RETURN SQLSTATE || ' ' || hint;
END
$$;
SELECT pg_temp.hint_of(sql) FROM (VALUES
  ($$SELECT dbms_pipe.create_pipe(repeat('n', 90000))$$),
  ($$SELECT dbms_pipe.create_pipe(repeat('n', 12000))$$),
  ($$SELECT dbms_pipe.pack_message(repeat('x', 9000))$$)
) AS t(sql);
SELECT dbms_pipe.reset_buffer();
-- Limits at the edges are taken; the largest time-out too.
SELECT dbms_pipe.create_pipe('edge', 32767), dbms_pipe.send_message('edge', 86400000, 32767),
       dbms_pipe.receive_message('edge', 86400000), dbms_pipe.remove_pipe('edge');
SELECT pg_temp.segment_as_before();


-- Records: an anonymous row is refused when packed, since no receiver could rebuild it; an
-- unpack that fails (the type was dropped after sending) leaves the item for another try.
SELECT pg_temp.failure_of($$SELECT dbms_pipe.pack_message(row(1, 'a'))$$);
CREATE TYPE pg_temp.gone AS (a integer);
SELECT dbms_pipe.pack_message(row(5)::pg_temp.gone), dbms_pipe.pack_message('after');
SELECT dbms_pipe.send_message('rec', 0), dbms_pipe.receive_message('rec', 0);
DROP TYPE pg_temp.gone;
SELECT pg_temp.failure_of($$SELECT dbms_pipe.unpack_message_record()$$);
SELECT dbms_pipe.next_item_type() AS still_24;
SELECT dbms_pipe.reset_buffer(), dbms_pipe.next_item_type() AS gone;
-- A column list that does not match the row is refused before the item is taken: it stays for
-- a call with the right list.
SELECT dbms_pipe.pack_message(ROW(1, 'one')::pg_temp.pair), dbms_pipe.pack_message('after');
SELECT dbms_pipe.send_message('rec', 0), dbms_pipe.receive_message('rec', 0);
SELECT pg_temp.failure_of($$SELECT * FROM dbms_pipe.unpack_message_record() AS r(a integer)$$);
SELECT pg_temp.failure_of($$SELECT * FROM dbms_pipe.unpack_message_record() AS r(a text, b text)$$);
SELECT dbms_pipe.next_item_type() AS still_24;
SELECT * FROM dbms_pipe.unpack_message_record() AS r(a integer, b text);
SELECT dbms_pipe.unpack_message_text();

-- A row's text travels in the sender's client encoding and is read back in it, whatever the
-- receiver's client encoding.
CREATE TYPE pg_temp.named AS (n text);
SET client_encoding = 'LATIN1';
SELECT dbms_pipe.pack_message(row('caf' || chr(233))::pg_temp.named);
RESET client_encoding;
SELECT dbms_pipe.send_message('rec', 0), dbms_pipe.receive_message('rec', 0);
SELECT n, n = 'café' AS same FROM dbms_pipe.unpack_message_record() AS r(n text);

-- smallint and timestamptz items need no cast: a smallint travels as a number, a timestamptz as
-- the session's local time.
SET TIME ZONE 'Europe/Berlin';
SELECT dbms_pipe.pack_message(7::smallint),
       dbms_pipe.pack_message(timestamptz '2024-03-01 12:00:00+00');
SELECT dbms_pipe.send_message('overloads', 0), dbms_pipe.receive_message('overloads', 0);
SELECT dbms_pipe.unpack_message_number(), dbms_pipe.unpack_message_timestamp();
RESET TIME ZONE;

-- Names never split the region: with every pipe gone, after names and messages came and went
-- in any order, a new pipe takes any message up to the largest that fits (7456 bytes).
SELECT pg_temp.send_text('a', 4000);
SELECT dbms_pipe.create_pipe('b');
SELECT dbms_pipe.receive_message('a', 0);
SELECT pg_temp.send_text('c', 5000) AS five_k, pg_temp.send_text('d', 5000) AS five_k_more;
SELECT dbms_pipe.receive_message('c', 0), dbms_pipe.remove_pipe('b');
SELECT largest_free_block = total_bytes - table_bytes AS one_free_block
  FROM zimpra.shared_memory_usage();
SELECT size, count(*) FILTER (WHERE sent = 0) AS sent
FROM (SELECT n + 32 AS size, pg_temp.send_text('e' || n, n) AS sent,
             dbms_pipe.purge('e' || n)
      FROM (VALUES (4576), (5000), (6000), (7000), (7424)) AS t(n)) s
GROUP BY size ORDER BY size;
SELECT pg_temp.segment_as_before();

-- A receive cancelled while it waits on a pipe it made leaves no pipe behind, and the session
-- goes on using pipes.
SET statement_timeout = '200ms';
SELECT dbms_pipe.receive_message('cancelled', 60);
RESET statement_timeout;
SELECT count(*) AS pipes FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.send_message('cancelled', 0), dbms_pipe.receive_message('cancelled', 0);
SELECT pg_temp.segment_as_before();

-- A listing cut short gives the segment lock back: the same session goes on using pipes.
SELECT dbms_pipe.create_pipe('a'), dbms_pipe.create_pipe('b');
SELECT name FROM dbms_pipe.db_pipes ORDER BY name LIMIT 1;
BEGIN;
DECLARE c CURSOR FOR SELECT name FROM dbms_pipe.list_pipes();
FETCH 1 FROM c;
SELECT dbms_pipe.send_message('a', 0), dbms_pipe.receive_message('a', 0);
FETCH 1 FROM c;
COMMIT;
SELECT dbms_pipe.remove_pipe('a'), dbms_pipe.remove_pipe('b');

-- Thirty pipes fill the table: a create then waits 10 seconds for a free slot and reports 1,
-- through the short forms too.
SELECT count(dbms_pipe.create_pipe('full' || i)) FROM generate_series(1, 30) i;
SELECT pg_temp.create_pipe_1('one more') AS status,
       clock_timestamp() - now() >= interval '10 s' AS waited;
SELECT dbms_pipe.receive_message('one more', 0) AS implicit_has_no_slot_either;
SELECT dbms_pipe.receive_message('one more', 1) AS waited_for_a_slot,
       clock_timestamp() - now() >= interval '1 s' AS waited;
-- The wait for a free slot can be cancelled.
SET statement_timeout = '200ms';
SELECT dbms_pipe.create_pipe('one more');
RESET statement_timeout;
SELECT count(dbms_pipe.remove_pipe('full' || i)) FROM generate_series(1, 30) i;
SELECT pg_temp.create_pipe_2('one more', 4), dbms_pipe.remove_pipe('one more');

-- The session keeps one name.
SELECT dbms_pipe.unique_session_name() = dbms_pipe.unique_session_name() AS same,
       dbms_pipe.unique_session_name() LIKE 'PG$PIPE$%$' || pg_backend_pid() AS form;
SELECT pg_temp.segment_as_before();

-- Slots that come back. A private pipe refuses every other role, but a superuser or a member of
-- zimpra_pipe_admin may purge and remove it (using it stays its owner's); a revoked membership
-- refuses again.
CREATE ROLE regress_pipe_owner;
CREATE ROLE regress_pipe_other;
CREATE ROLE regress_pipe_admin IN ROLE zimpra_pipe_admin;
SET ROLE regress_pipe_owner;
SELECT dbms_pipe.create_pipe('owned', private => true), dbms_pipe.create_pipe('owned too', 3, true),
       dbms_pipe.pack_message('queued'), dbms_pipe.send_message('owned', 0);
SET ROLE regress_pipe_other;
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT dbms_pipe.purge('owned')$$),
  ($$SELECT dbms_pipe.remove_pipe('owned')$$),
  ($$SELECT dbms_pipe.receive_message('owned', 0)$$)
) AS t(sql);
SET ROLE regress_pipe_admin;
SELECT pg_temp.failure_of($$SELECT dbms_pipe.receive_message('owned', 0)$$) AS admin_receives;
SELECT dbms_pipe.purge('owned');
SELECT name, items, private FROM dbms_pipe.db_pipes WHERE name LIKE 'owned%' ORDER BY name;
SELECT dbms_pipe.remove_pipe('owned');
RESET ROLE;
REVOKE zimpra_pipe_admin FROM regress_pipe_admin;
SET ROLE regress_pipe_admin;
SELECT pg_temp.failure_of($$SELECT dbms_pipe.remove_pipe('owned too')$$) AS revoked;
-- A membership that does not pass on the role's privileges is not enough; taking the role is.
RESET ROLE;
GRANT zimpra_pipe_admin TO regress_pipe_admin WITH INHERIT FALSE;
SET ROLE regress_pipe_admin;
SELECT pg_temp.failure_of($$SELECT dbms_pipe.remove_pipe('owned too')$$) AS not_inherited;
SET ROLE zimpra_pipe_admin;
SELECT dbms_pipe.remove_pipe('owned too');
SELECT count(*) AS left_after_set_role FROM dbms_pipe.db_pipes WHERE name = 'owned too';
RESET ROLE;
SELECT dbms_pipe.remove_pipe('owned too');
-- The role is looked up at every call: dropped and made again, it serves its new members at
-- once, in the same session. Made again by a role that is not a superuser (which then holds
-- ADMIN OPTION on it, and may grant it to anyone) it serves no one.
SET ROLE regress_pipe_owner;
SELECT dbms_pipe.create_pipe('owned again', private => true);
RESET ROLE;
DROP ROLE zimpra_pipe_admin;
CREATE ROLE zimpra_pipe_admin NOLOGIN;
GRANT zimpra_pipe_admin TO regress_pipe_admin;
SET ROLE regress_pipe_admin;
SELECT dbms_pipe.purge('owned again') AS made_again_purges;
RESET ROLE;
DROP ROLE zimpra_pipe_admin;
CREATE ROLE regress_pipe_squatter CREATEROLE;
SET ROLE regress_pipe_squatter;
CREATE ROLE zimpra_pipe_admin NOLOGIN;
GRANT zimpra_pipe_admin TO regress_pipe_squatter;
SELECT pg_temp.failure_of($$SELECT dbms_pipe.remove_pipe('owned again')$$) AS squatted;
RESET ROLE;
DROP ROLE zimpra_pipe_admin;
CREATE ROLE zimpra_pipe_admin NOLOGIN;
GRANT zimpra_pipe_admin TO regress_pipe_squatter;
SET ROLE regress_pipe_squatter;
SELECT dbms_pipe.remove_pipe('owned again') AS made_by_superuser_removes;
RESET ROLE;
DROP ROLE regress_pipe_squatter;
SELECT count(*) AS pipes FROM dbms_pipe.db_pipes;
DROP ROLE regress_pipe_owner, regress_pipe_other, regress_pipe_admin;
SELECT pg_temp.segment_as_before();

-- A pooled connection that makes a reply pipe per request: temporary pipes made and removed
-- over and over in one session, which goes on (it registers its clean-up once).
DO $$
BEGIN
  FOR i IN 1..60 LOOP
    PERFORM dbms_pipe.create_pipe('reply ' || i, private => true, temporary => true);
    PERFORM dbms_pipe.remove_pipe('reply ' || i);
  END LOOP;
END $$;
SELECT count(*) AS replies_left FROM dbms_pipe.db_pipes WHERE name LIKE 'reply %';

-- A temporary pipe goes with the session that created it, messages and all; other pipes stay.
SELECT dbms_pipe.create_pipe('with the session', private => true, temporary => true),
       dbms_pipe.create_pipe('after the session'), dbms_pipe.pack_message('lost with it'),
       dbms_pipe.send_message('with the session', 0);
SELECT name, items, private FROM dbms_pipe.db_pipes ORDER BY name;
\c -
CREATE FUNCTION pg_temp.await_pipes(n bigint) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  FOR i IN 1..1000 LOOP
    IF (SELECT count(*) FROM dbms_pipe.db_pipes) = n THEN
      RETURN 'gone';
    END IF;
    PERFORM pg_sleep(0.01);
  END LOOP;
  RETURN 'still there';
END $$;
SELECT pg_temp.await_pipes(1);
SELECT name FROM dbms_pipe.db_pipes;
SELECT dbms_pipe.remove_pipe('after the session');
SELECT bytes_free = total_bytes - table_bytes AS all_free, pipes, consistent IS NOT FALSE AS consistent
  FROM zimpra.shared_memory_usage();

-- Pipes are shared by every database of the server: text and names cross encodings. A LATIN1
-- database sends text and makes a pipe with a name outside ASCII; this UTF8 database reads both
-- converted, and sends back a character that LATIN1 has no equivalent for: the unpack there
-- raises the server's conversion error and leaves the item; the listing there shows the name
-- it cannot convert with escapes rather than invalid text.
SELECT current_database() AS home \gset
CREATE DATABASE pipe_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c pipe_latin1
SET client_min_messages = warning;
CREATE EXTENSION zimpra;
SELECT dbms_pipe.pack_message('caf' || chr(233)), dbms_pipe.send_message('enc', 0),
       dbms_pipe.create_pipe('caf' || chr(233));
\c :home
SELECT dbms_pipe.receive_message('enc', 0);
SELECT t, length(t), t = 'café' AS same FROM dbms_pipe.unpack_message_text() AS t;
SELECT name FROM dbms_pipe.db_pipes WHERE name LIKE 'caf%';
SELECT dbms_pipe.pack_message('price in €'), dbms_pipe.pack_message('é'),
       dbms_pipe.send_message('enc', 0), dbms_pipe.create_pipe('€uro');
\c pipe_latin1
SELECT dbms_pipe.receive_message('enc', 0);
SELECT dbms_pipe.unpack_message_text();
SELECT dbms_pipe.next_item_type() AS still_11;
SELECT CASE WHEN name = 'caf' || chr(233) THEN 'the LATIN1 name' ELSE name END AS name
  FROM dbms_pipe.db_pipes ORDER BY name;
SELECT dbms_pipe.remove_pipe('caf' || chr(233));
\c :home
SELECT dbms_pipe.remove_pipe('€uro');
SELECT name FROM dbms_pipe.db_pipes;
-- EUC_JP and LATIN1 have no conversion between them but through UTF-8: ASCII text crosses
-- as it is, other text is converted through UTF-8, or refused where LATIN1 lacks a character.
CREATE DATABASE pipe_eucjp ENCODING 'EUC_JP' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c pipe_eucjp
SET client_min_messages = warning;
CREATE EXTENSION zimpra;
SELECT dbms_pipe.pack_message('plain'), dbms_pipe.pack_message(convert_from('\xe697a5e69cac', 'UTF8')),
       dbms_pipe.send_message('enc', 0);
\c pipe_latin1
SELECT dbms_pipe.receive_message('enc', 0), dbms_pipe.unpack_message_text();
SELECT dbms_pipe.unpack_message_text();
SELECT dbms_pipe.next_item_type() AS still_11, dbms_pipe.reset_buffer();
SELECT dbms_pipe.pack_message('plain'), dbms_pipe.pack_message('caf' || chr(233)),
       dbms_pipe.send_message('enc', 0);
\c pipe_eucjp
SELECT dbms_pipe.receive_message('enc', 0), dbms_pipe.unpack_message_text(),
       dbms_pipe.unpack_message_text() = convert_from('\x636166c3a9', 'UTF8') AS cafe;
\c :home
DROP DATABASE pipe_eucjp WITH (FORCE);
DROP DATABASE pipe_latin1 WITH (FORCE);

-- A failed statement or transaction takes no item: the read position goes back to where it
-- stood when the (sub)transaction began, a message received within it to its first item; a
-- receive that fails while it waits keeps the previous message.
SELECT dbms_pipe.pack_message(n) FROM generate_series(1, 5) n;
SELECT dbms_pipe.send_message('undo', 0);
BEGIN;
SELECT dbms_pipe.receive_message('undo', 0), dbms_pipe.unpack_message_number();
SELECT 1 / 0;
ROLLBACK;
SELECT dbms_pipe.unpack_message_number() AS first_again;
BEGIN;
SELECT dbms_pipe.unpack_message_number() AS two;
SAVEPOINT s;
SELECT dbms_pipe.unpack_message_number() AS three;
SAVEPOINT t;
SELECT dbms_pipe.unpack_message_number() AS four;
RELEASE t;
ROLLBACK TO s;
SELECT dbms_pipe.next_item_type() AS number_left, dbms_pipe.unpack_message_number() AS three;
COMMIT;
DO $$ BEGIN
  PERFORM dbms_pipe.unpack_message_number();
  RAISE division_by_zero;
EXCEPTION WHEN division_by_zero THEN NULL;
END $$;
SET statement_timeout = '100ms';
SELECT dbms_pipe.receive_message('undo empty', 5);
RESET statement_timeout;
SELECT dbms_pipe.unpack_message_number() AS four_kept;
BEGIN;
SELECT dbms_pipe.reset_buffer();
ROLLBACK;
SELECT dbms_pipe.next_item_type() AS reset_stays;
SELECT dbms_pipe.receive_message('undo', 0) AS gone_from_the_pipe;
