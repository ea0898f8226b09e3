-- Schemas shared by every family. Functions whose names would shadow a built-in live in schema
-- zimpra: put it ahead of pg_catalog in search_path to get the dialect's semantics.
CREATE SCHEMA zimpra;
GRANT USAGE ON SCHEMA zimpra TO PUBLIC;
COMMENT ON SCHEMA zimpra IS 'Dialect functions that share a name with a PostgreSQL built-in';

-- Members of this role may change zimpra.umask without being superuser.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'zimpra_set_umask') THEN
    CREATE ROLE zimpra_set_umask NOLOGIN;
  END IF;
END
$$;
