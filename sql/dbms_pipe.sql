-- Pipes: named queues of typed messages between sessions, in shared memory.
-- Pipes are shared and the message buffers belong to the backend process, so every function is
-- VOLATILE and PARALLEL UNSAFE, except the read-only listings (PARALLEL RESTRICTED).
CREATE SCHEMA dbms_pipe;
GRANT USAGE ON SCHEMA dbms_pipe TO PUBLIC;
COMMENT ON SCHEMA dbms_pipe IS 'Named pipes that carry typed messages between sessions';

-- maxpipesize is the largest number of queued messages (-1: no count limit); the parameter
-- names are the dialect's, for calls in named notation. A temporary pipe goes when the session
-- that created it ends.
CREATE FUNCTION dbms_pipe.create_pipe(pipename text, maxpipesize integer DEFAULT -1,
                                      private boolean DEFAULT false,
                                      temporary boolean DEFAULT false)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_pipe_create_pipe'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.create_pipe(text, integer, boolean, boolean)
  IS 'Creates an explicit pipe, optionally private to the current role, optionally going with the session; 1 when no slot became free within 10 seconds';

-- Members of this role may purge and remove any pipe, private ones included. The role belongs
-- to the cluster: it is shared by every database and outlives the extension.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'zimpra_pipe_admin') THEN
    CREATE ROLE zimpra_pipe_admin NOLOGIN;
  -- Roles are the cluster's: one made first by someone else (a role with CREATEROLE, who then
  -- holds ADMIN OPTION on it and may grant it to anyone) is refused, not adopted.
  ELSIF EXISTS (SELECT FROM pg_catalog.pg_roles r
                WHERE r.rolname = 'zimpra_pipe_admin'
                  AND (r.rolcanlogin
                       OR EXISTS (SELECT FROM pg_catalog.pg_auth_members m
                                  JOIN pg_catalog.pg_roles a ON a.oid = m.member
                                  WHERE m.roleid = r.oid AND m.admin_option AND NOT a.rolsuper))) THEN
    RAISE EXCEPTION 'role "zimpra_pipe_admin" exists but was not made by this extension'
      USING ERRCODE = 'insufficient_privilege',
            DETAIL = 'It can log in, or a role that is not a superuser holds ADMIN OPTION on it and may grant it to anyone.',
            HINT = 'Drop the role, or make it NOLOGIN and revoke ADMIN OPTION on it from every role that is not a superuser, then try again.';
  END IF;
END
$$;

CREATE FUNCTION dbms_pipe.remove_pipe(pipename text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_remove_pipe'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.remove_pipe(text) IS 'Removes a pipe and the messages queued on it';

CREATE FUNCTION dbms_pipe.purge(pipename text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_purge'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.purge(text)
  IS 'Discards the messages of a pipe; an implicit pipe goes with them';

CREATE FUNCTION dbms_pipe.pack_message(item text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_text'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(text) IS 'Adds a text item to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item bytea)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_bytea'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(bytea) IS 'Adds a bytea item to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item numeric)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_number'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(numeric) IS 'Adds a number item to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item integer)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_integer'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(integer)
  IS 'Adds an integer, as a number item, to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item smallint)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_smallint'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(smallint)
  IS 'Adds a smallint, as a number item, to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item bigint)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_bigint'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(bigint)
  IS 'Adds a bigint, as a number item, to the message being built';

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

CREATE FUNCTION dbms_pipe.pack_message(item date)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_date'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(date) IS 'Adds a date item to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item timestamp)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_timestamp'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(timestamp)
  IS 'Adds a timestamp item to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item timestamptz)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_timestamptz'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(timestamptz)
  IS 'Adds a timestamp with time zone, as a timestamp item in the session''s time zone, to the message being built';

CREATE FUNCTION dbms_pipe.pack_message(item record)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_pack_message_record'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.pack_message(record)
  IS 'Adds a row of a named composite type to the message being built';

CREATE FUNCTION dbms_pipe.unpack_message_text()
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_pipe_unpack_message_text'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unpack_message_text()
  IS 'Takes the next item of the received message, which must be text; NULL when none is left';

CREATE FUNCTION dbms_pipe.unpack_message_number()
RETURNS numeric
AS 'MODULE_PATHNAME', 'dbms_pipe_unpack_message_number'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unpack_message_number()
  IS 'Takes the next item of the received message, which must be a number; NULL when none is left';

CREATE FUNCTION dbms_pipe.unpack_message_date()
RETURNS date
AS 'MODULE_PATHNAME', 'dbms_pipe_unpack_message_date'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unpack_message_date()
  IS 'Takes the next item of the received message, which must be a date; NULL when none is left';

CREATE FUNCTION dbms_pipe.unpack_message_timestamp()
RETURNS timestamp
AS 'MODULE_PATHNAME', 'dbms_pipe_unpack_message_timestamp'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unpack_message_timestamp()
  IS 'Takes the next item of the received message, which must be a timestamp; NULL when none is left';

CREATE FUNCTION dbms_pipe.unpack_message_bytea()
RETURNS bytea
AS 'MODULE_PATHNAME', 'dbms_pipe_unpack_message_bytea'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unpack_message_bytea()
  IS 'Takes the next item of the received message, which must be bytea; NULL when none is left';

CREATE FUNCTION dbms_pipe.unpack_message_record()
RETURNS record
AS 'MODULE_PATHNAME', 'dbms_pipe_unpack_message_record'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unpack_message_record()
  IS 'Takes the next item of the received message, which must be a row; NULL when none is left';

CREATE FUNCTION dbms_pipe.next_item_type()
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_pipe_next_item_type'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.next_item_type()
  IS 'Type code of the next item of the received message (9 number, 11 text, 12 date, 13 timestamp, 23 bytea, 24 record), 0 when none is left';

CREATE FUNCTION dbms_pipe.send_message(pipename text, timeout integer DEFAULT 86400000,
                                       maxpipesize integer DEFAULT NULL)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_pipe_send_message'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.send_message(text, integer, integer)
  IS 'Sends the packed message to a pipe, waiting up to timeout seconds for room; 0 sent, 1 not';

CREATE FUNCTION dbms_pipe.receive_message(pipename text, timeout integer DEFAULT 86400000)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_pipe_receive_message'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.receive_message(text, integer)
  IS 'Receives the oldest message of a pipe, waiting up to timeout seconds; 0 received, 1 not';

CREATE FUNCTION dbms_pipe.unique_session_name()
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_pipe_unique_session_name'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.unique_session_name()
  IS 'A pipe name unique to this session';

CREATE FUNCTION dbms_pipe.reset_buffer()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_pipe_reset_buffer'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.reset_buffer()
  IS 'Discards the message being built and the rest of the received one';

CREATE FUNCTION dbms_pipe.list_pipes(OUT name varchar, OUT items integer, OUT size integer,
                                     OUT "limit" integer, OUT private boolean, OUT owner varchar)
RETURNS SETOF record
AS 'MODULE_PATHNAME', 'dbms_pipe_list_pipes'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_pipe.list_pipes()
  IS 'Every pipe with its queued messages, size, limit and owner';

CREATE VIEW dbms_pipe.db_pipes AS SELECT * FROM dbms_pipe.list_pipes();
GRANT SELECT ON dbms_pipe.db_pipes TO PUBLIC;
COMMENT ON VIEW dbms_pipe.db_pipes IS 'Every pipe with its queued messages, size, limit and owner';

CREATE FUNCTION zimpra.shared_memory_usage(OUT total_bytes bigint, OUT bytes_in_use bigint,
                                           OUT bytes_free bigint, OUT largest_free_block bigint,
                                           OUT table_bytes bigint, OUT descriptors_in_use integer,
                                           OUT pipes integer, OUT events integer,
                                           OUT session_locks integer, OUT consistent boolean,
                                           OUT segment_bytes bigint, OUT index_bytes bigint,
                                           OUT max_message_bytes integer, OUT pipe_slots integer,
                                           OUT event_slots integer,
                                           OUT session_lock_slots integer,
                                           OUT descriptor_slots integer, OUT sessions integer,
                                           OUT made_in text, OUT nearer_limit text)
AS 'MODULE_PATHNAME', 'zimpra_shared_memory_usage'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION zimpra.shared_memory_usage()
  IS 'Snapshot of the shared segment of pipes and alerts: its configured sizes, allocator bytes, blocks and table slots in use, the memory it was made in, and whether bytes or descriptors are nearer their end';
