-- After the update only: the messages queued before it are delivered whole, the materialized
-- view refreshes through the new aggregate steps, and what the update brought works on the
-- updated database.
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SET search_path = upgrade_fixture, public, zimpra;
SELECT 'receive', dbms_pipe.receive_message('upgrade_queue', 0);
SELECT 'item', dbms_pipe.next_item_type(), dbms_pipe.unpack_message_text();
SELECT 'item', dbms_pipe.next_item_type(), dbms_pipe.unpack_message_number();
SELECT 'item', dbms_pipe.next_item_type(), dbms_pipe.unpack_message_date();
SELECT 'item', dbms_pipe.next_item_type();
SELECT 'receive', dbms_pipe.receive_message('upgrade_queue', 0), dbms_pipe.unpack_message_text();
SELECT 'receive', dbms_pipe.receive_message('upgrade_private', 0), dbms_pipe.unpack_message_number();
SELECT 'receive', dbms_pipe.receive_message('upgrade_implicit', 0), dbms_pipe.unpack_message_text();
SELECT 'remove', dbms_pipe.remove_pipe('upgrade_queue'), dbms_pipe.remove_pipe('upgrade_private');
SELECT 'pipes left', count(*) FROM dbms_pipe.db_pipes WHERE name LIKE 'upgrade%';

REFRESH MATERIALIZED VIEW upgrade_fixture.kinds;
SELECT 'kinds', * FROM kinds ORDER BY kind;

SELECT 'new forms', decode(1::smallint, 1::smallint, 'one', 'other'),
       decode(1.5::float8, 1.5, 'x', 'y'), nvl2(NULL::text, 1, 2),
       zimpra.to_char(date '2024-02-29') IS NOT NULL;
SELECT 'pack', dbms_pipe.pack_message(1.5::float8), dbms_pipe.pack_message(true),
       dbms_pipe.send_message('upgrade_new', 0);
SELECT 'receive', dbms_pipe.receive_message('upgrade_new', 0), dbms_pipe.unpack_message_number(),
       dbms_pipe.unpack_message_text();
SELECT 'usage', count(*) FROM json_object_keys((SELECT row_to_json(u) FROM zimpra.shared_memory_usage() u));
\set ON_ERROR_STOP 0
\set VERBOSITY terse
CREATE INDEX accounts_version ON accounts ((get_major_version()));

-- The updated database for the regression suite: no pipe and no directory of the fixture's.
DELETE FROM utl_file.utl_file_dir WHERE dirname = 'UPGRADE_DIR';
