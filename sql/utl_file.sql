-- Text files on the database server, confined to the directories registered in
-- utl_file.utl_file_dir. Open files belong to the backend process, so every function is VOLATILE
-- and PARALLEL UNSAFE. The functions that look up the registry run its queries with a fixed
-- search_path.
CREATE SCHEMA utl_file;
GRANT USAGE ON SCHEMA utl_file TO PUBLIC;
COMMENT ON SCHEMA utl_file IS 'Text files in the directories registered in utl_file.utl_file_dir';

-- The directory registry. Only its owner (the role that created the extension) and roles it
-- grants INSERT, UPDATE or DELETE to may change it; every role may read it, since the file
-- functions look it up with the privileges of their caller.
CREATE TABLE utl_file.utl_file_dir (
  dirname text UNIQUE,
  dir text NOT NULL
);
COMMENT ON TABLE utl_file.utl_file_dir
  IS 'Directories that utl_file may touch: dirname is the location name, dir the absolute path';
REVOKE ALL ON utl_file.utl_file_dir FROM PUBLIC;
GRANT SELECT ON utl_file.utl_file_dir TO PUBLIC;
SELECT pg_catalog.pg_extension_config_dump('utl_file.utl_file_dir', '');

-- A handle of an open file; NULL once closed.
CREATE DOMAIN utl_file.file_type AS integer;
COMMENT ON DOMAIN utl_file.file_type IS 'Handle of a file opened with utl_file.fopen';

CREATE FUNCTION utl_file.fopen(location text, filename text, open_mode text,
                               max_linesize integer DEFAULT 1024, encoding name DEFAULT NULL)
RETURNS utl_file.file_type
AS 'MODULE_PATHNAME', 'utl_file_fopen'
LANGUAGE C VOLATILE PARALLEL UNSAFE
SET search_path = pg_catalog, pg_temp;
COMMENT ON FUNCTION utl_file.fopen(text, text, text, integer, name)
  IS 'Opens a file of a registered directory for reading (r), writing (w) or appending (a) and returns its handle';

CREATE FUNCTION utl_file.is_open(file utl_file.file_type)
RETURNS boolean
AS 'MODULE_PATHNAME', 'utl_file_is_open'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.is_open(utl_file.file_type) IS 'Whether the handle refers to an open file';

CREATE FUNCTION utl_file.get_line(file utl_file.file_type, len integer DEFAULT NULL)
RETURNS text
AS 'MODULE_PATHNAME', 'utl_file_get_line'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.get_line(utl_file.file_type, integer)
  IS 'Reads the next line (at most len bytes); raises no_data_found at the end of the file';

CREATE FUNCTION utl_file.get_nextline(file utl_file.file_type)
RETURNS text
AS 'MODULE_PATHNAME', 'utl_file_get_nextline'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.get_nextline(utl_file.file_type)
  IS 'Reads the next line; NULL at the end of the file';

CREATE FUNCTION utl_file.put(file utl_file.file_type, buffer text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'utl_file_put'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.put(utl_file.file_type, text) IS 'Writes text without a line terminator';

CREATE FUNCTION utl_file.put_line(file utl_file.file_type, buffer text, autoflush boolean DEFAULT NULL)
RETURNS boolean
AS 'MODULE_PATHNAME', 'utl_file_put_line'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.put_line(utl_file.file_type, text, boolean)
  IS 'Writes text and a line terminator (CR LF), and flushes when autoflush is true';

CREATE FUNCTION utl_file.new_line(file utl_file.file_type, lines integer DEFAULT NULL)
RETURNS boolean
AS 'MODULE_PATHNAME', 'utl_file_new_line'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.new_line(utl_file.file_type, integer)
  IS 'Writes one line terminator, or the given number of them';

CREATE FUNCTION utl_file.putf(file utl_file.file_type, format text, arg1 text DEFAULT NULL,
                              arg2 text DEFAULT NULL, arg3 text DEFAULT NULL,
                              arg4 text DEFAULT NULL, arg5 text DEFAULT NULL)
RETURNS boolean
AS 'MODULE_PATHNAME', 'utl_file_putf'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.putf(utl_file.file_type, text, text, text, text, text, text)
  IS 'Writes the format with %s replaced by the arguments in turn and \n by a line feed';

CREATE FUNCTION utl_file.fflush(file utl_file.file_type)
RETURNS void
AS 'MODULE_PATHNAME', 'utl_file_fflush'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.fflush(utl_file.file_type) IS 'Writes the buffered output of a file to disk';

CREATE FUNCTION utl_file.fclose(file utl_file.file_type)
RETURNS utl_file.file_type
AS 'MODULE_PATHNAME', 'utl_file_fclose'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.fclose(utl_file.file_type)
  IS 'Closes a file and returns NULL, the closed handle';

CREATE FUNCTION utl_file.fclose_all()
RETURNS void
AS 'MODULE_PATHNAME', 'utl_file_fclose_all'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION utl_file.fclose_all() IS 'Closes every file the session has open';

CREATE FUNCTION utl_file.fcopy(src_location text, src_filename text, dest_location text,
                               dest_filename text, start_line integer DEFAULT NULL,
                               end_line integer DEFAULT NULL)
RETURNS void
AS 'MODULE_PATHNAME', 'utl_file_fcopy'
LANGUAGE C VOLATILE PARALLEL UNSAFE
SET search_path = pg_catalog, pg_temp;
COMMENT ON FUNCTION utl_file.fcopy(text, text, text, text, integer, integer)
  IS 'Copies lines start_line to end_line (default: all) of a file into another, replacing it';

CREATE FUNCTION utl_file.frename(src_location text, src_filename text, dest_location text,
                                 dest_filename text, overwrite boolean DEFAULT false)
RETURNS void
AS 'MODULE_PATHNAME', 'utl_file_frename'
LANGUAGE C VOLATILE PARALLEL UNSAFE
SET search_path = pg_catalog, pg_temp;
COMMENT ON FUNCTION utl_file.frename(text, text, text, text, boolean)
  IS 'Renames or moves a file; an existing destination is replaced only when overwrite is true';

CREATE FUNCTION utl_file.fremove(location text, filename text)
RETURNS void
AS 'MODULE_PATHNAME', 'utl_file_fremove'
LANGUAGE C VOLATILE PARALLEL UNSAFE
SET search_path = pg_catalog, pg_temp;
COMMENT ON FUNCTION utl_file.fremove(text, text) IS 'Removes a file';

CREATE FUNCTION utl_file.fgetattr(location text, filename text, OUT fexists boolean,
                                  OUT file_length bigint, OUT blocksize integer)
AS 'MODULE_PATHNAME', 'utl_file_fgetattr'
LANGUAGE C VOLATILE PARALLEL UNSAFE
SET search_path = pg_catalog, pg_temp;
COMMENT ON FUNCTION utl_file.fgetattr(text, text)
  IS 'Whether a file exists, its length in bytes and the block size';

CREATE FUNCTION utl_file.tmpdir()
RETURNS text
AS 'MODULE_PATHNAME', 'utl_file_tmpdir'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION utl_file.tmpdir() IS 'The server''s directory for temporary files';

-- What a role may touch is decided by the registry; the right to call the functions is granted
-- here in so many words, so an administrator can revoke it and grant it to a role instead.
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA utl_file FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA utl_file TO PUBLIC;
