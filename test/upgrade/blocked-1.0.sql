-- An update from 1.0 that an object of the user's blocks: 1.0's shared_memory_usage is dropped
-- and made again with more columns, so a view over it stops the update with the server's
-- dependency error, and the database stays whole at 1.0 until the view is dropped.
\set VERBOSITY terse
CREATE VIEW public.segment_watch AS SELECT pipes, bytes_free FROM zimpra.shared_memory_usage();
ALTER EXTENSION zimpra UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'zimpra';
SELECT pipes >= 0 AS still_works FROM public.segment_watch;
DROP VIEW public.segment_watch;
