-- zimpra.shared_memory_usage() says which memory the segment was made in: main shared memory
-- reserved at server start (preloaded) or dynamic shared memory on first use. This part sorts
-- after 32-messaging.sql, which adds nearer_limit: the definition here carries both columns.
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
                                           OUT descriptor_slots integer, OUT sessions integer,
                                           OUT made_in text, OUT nearer_limit text)
AS 'MODULE_PATHNAME', 'zimpra_shared_memory_usage'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION zimpra.shared_memory_usage()
  IS 'Snapshot of the shared segment of pipes and alerts: its configured sizes, allocator bytes, blocks and table slots in use, the memory it was made in, and whether bytes or descriptors are nearer their end';
