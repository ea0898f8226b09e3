-- zimpra's settings on a cluster. A worker computes the calls of a distributed query in a
-- connection of its own, with that connection's settings: a SET in the coordinator's session
-- changes only what the coordinator computes. Settings reach the workers from ALTER DATABASE or
-- ALTER ROLE ... SET (Citus runs them on every node; new sessions take them), or for one
-- transaction from SET LOCAL with citus.propagate_set_commands = 'local'.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/helpers.sql
-- What each way gives, for one row (one worker) and for every row (all shards); the local copy
-- shows what a single server gives.
SET client_min_messages = error;
CREATE FUNCTION pg_temp.formats() RETURNS TABLE (one_row text, local text, read_back text, all_rows text)
LANGUAGE sql AS $$
  SELECT (SELECT zimpra.to_char(ts) FROM items WHERE id = 1),
         (SELECT zimpra.to_char(ts) FROM items_local WHERE id = 1),
         (SELECT pg_catalog.to_char(zimpra.to_date('05.03.2024'), 'Mon DD') FROM items WHERE id = 1),
         (SELECT string_agg(DISTINCT regexp_replace(zimpra.to_char(ts), '\d', '9', 'g'), ' | ') FROM items)
$$;
RESET client_min_messages;

-- SET in the session: the workers keep their own format.
SET zimpra.nls_date_format = 'DD.MM.YYYY';
SELECT * FROM pg_temp.formats();
RESET zimpra.nls_date_format;

-- SET LOCAL, passed on to the workers with the transaction's commands.
SET citus.propagate_set_commands = 'local';
BEGIN;
SET LOCAL zimpra.nls_date_format = 'DD.MM.YYYY';
SELECT * FROM pg_temp.formats();
COMMIT;
RESET citus.propagate_set_commands;

-- ALTER DATABASE ... SET and ALTER ROLE ... SET: stored on every node; a new session's worker
-- connections take them.
ALTER DATABASE zimpra_cluster SET zimpra.nls_date_format = 'DD.MM.YYYY';
SELECT nodeport, result FROM run_command_on_workers($$
  SELECT array_to_string(setconfig, ' ') FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase
  WHERE d.datname = current_database() AND s.setrole = 0$$) ORDER BY nodeport;
\c
SELECT (SELECT zimpra.to_char(ts) FROM items WHERE id = 1) AS one_row,
       (SELECT pg_catalog.to_char(zimpra.to_date('05.03.2024'), 'Mon DD') FROM items WHERE id = 1) AS read_back,
       (SELECT string_agg(DISTINCT regexp_replace(zimpra.to_char(ts), '\d', '9', 'g'), ' | ') FROM items) AS all_rows;
ALTER DATABASE zimpra_cluster RESET zimpra.nls_date_format;

CREATE ROLE zimpra_app LOGIN;
GRANT SELECT ON items TO zimpra_app;
ALTER ROLE zimpra_app SET zimpra.nls_date_format = 'YYYY/MM/DD';
SELECT nodeport, result FROM run_command_on_workers($$
  SELECT array_to_string(setconfig, ' ') FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole
  WHERE r.rolname = 'zimpra_app'$$) ORDER BY nodeport;
\c - zimpra_app
SELECT (SELECT zimpra.to_char(ts) FROM items WHERE id = 1) AS one_row,
       (SELECT string_agg(DISTINCT regexp_replace(zimpra.to_char(ts), '\d', '9', 'g'), ' | ') FROM items) AS all_rows;
\c - postgres
DROP OWNED BY zimpra_app;
DROP ROLE zimpra_app;
