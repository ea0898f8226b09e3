-- What the administrator does beside the owner's fixture: registers a directory and leaves
-- messages queued on pipes (an explicit pipe with a limit, a private one and an implicit one).
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
INSERT INTO utl_file.utl_file_dir (dirname, dir) VALUES ('UPGRADE_DIR', :'files');
SELECT dbms_pipe.create_pipe('upgrade_queue', 10);
SELECT dbms_pipe.create_pipe('upgrade_private', 5, true);
SELECT dbms_pipe.pack_message('first message'), dbms_pipe.pack_message(42),
       dbms_pipe.pack_message(date '2024-02-29'), dbms_pipe.send_message('upgrade_queue');
SELECT dbms_pipe.pack_message('second'), dbms_pipe.send_message('upgrade_queue');
SELECT dbms_pipe.pack_message(12.5::numeric), dbms_pipe.send_message('upgrade_private');
SELECT dbms_pipe.pack_message('implicit'), dbms_pipe.send_message('upgrade_implicit');
