-- Pipes: temporary pipes (a fourth argument of create_pipe), the role that administers every
-- pipe, pack_message of floats and booleans, and the segment's configured sizes in
-- shared_memory_usage. A function's argument list and OUT columns cannot be altered in place:
-- create_pipe and shared_memory_usage are dropped and created anew (a view of the user's over
-- shared_memory_usage stops the update with the server's dependency error, and is to be dropped
-- first and made again after).

DROP FUNCTION dbms_pipe.create_pipe(text, integer, boolean);
CREATE FUNCTION dbms_pipe.create_pipe(pipename text, maxpipesize integer DEFAULT -1,
                                      private boolean DEFAULT false,
                                      temporary boolean DEFAULT false)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_pipe_create_pipe'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.create_pipe(text, integer, boolean, boolean)
  IS 'Creates an explicit pipe, optionally private to the current role, optionally going with the session; 1 when no slot became free within 10 seconds';

DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'zimpra_pipe_admin') THEN
    CREATE ROLE zimpra_pipe_admin NOLOGIN;
  END IF;
END
$$;

CREATE FUNCTION dbms_pipe.pack_message(item double precision)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_float8'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(double precision)
  IS 'Adds a double precision value, as a number item, to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item real)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_float4'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(real)
  IS 'Adds a real value, as a number item, to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item boolean)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_boolean'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(boolean)
  IS 'Adds a boolean, as the text item true or false, to the message being built';

DROP FUNCTION zimpra.shared_memory_usage();
CREATE FUNCTION zimpra.shared_memory_usage(OUT total_bytes bigint, OUT bytes_in_use bigint,
                                           OUT bytes_free bigint, OUT largest_free_block bigint,
                                           OUT table_bytes bigint, OUT descriptors_in_use integer,
                                           OUT pipes integer, OUT events integer,
                                           OUT session_locks integer, OUT consistent boolean,
                                           OUT segment_bytes bigint, OUT index_bytes bigint,
                                           OUT max_message_bytes integer, OUT pipe_slots integer,
                                           OUT event_slots integer,
                                           OUT session_lock_slots integer,
                                           OUT descriptor_slots integer, OUT sessions integer)
AS 'MODULE_PATHNAME', 'zimpra_shared_memory_usage'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION zimpra.shared_memory_usage()
  IS 'Snapshot of the shared segment of pipes and alerts: its configured sizes, allocator bytes, blocks and table slots in use';
