-- Dynamic SQL: numbered cursors with named bind variables, bulk binds over arrays, batched
-- fetches and typed column reads. The cursors belong to the backend process, so everything is
-- VOLATILE and PARALLEL UNSAFE. Nothing is STRICT: NULL arguments are reported as errors.
-- Operations the dialect calls as statements are procedures (CALL dbms_sql.parse(...)); those
-- with a result, and the _f forms, are functions. Values are anycompatible rather than
-- anyelement so that an untyped literal ('abc') is taken as text.
CREATE SCHEMA dbms_sql;
GRANT USAGE ON SCHEMA dbms_sql TO PUBLIC;
COMMENT ON SCHEMA dbms_sql IS 'Dynamic SQL through numbered cursors';

-- One result column, as describe_columns reports it.
CREATE TYPE dbms_sql.desc_rec AS (
  col_type integer,
  col_max_len integer,
  col_name text,
  col_name_len integer,
  col_schema_name text,
  col_schema_name_len integer,
  col_precision integer,
  col_scale integer,
  col_charsetid integer,
  col_charsetform integer,
  col_null_ok boolean,
  col_type_name text,
  col_type_name_len integer
);
COMMENT ON TYPE dbms_sql.desc_rec IS 'Description of one result column of a parsed statement';

CREATE FUNCTION dbms_sql.open_cursor()
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_sql_open_cursor'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.open_cursor() IS 'Opens a new cursor and returns its number';

CREATE PROCEDURE dbms_sql.close_cursor(c integer)
AS 'MODULE_PATHNAME', 'dbms_sql_close_cursor'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.close_cursor(integer)
  IS 'Closes a cursor and frees everything it holds; closing a free cursor does nothing';

CREATE FUNCTION dbms_sql.is_open(c integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'dbms_sql_is_open'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.is_open(integer) IS 'Tells whether a cursor number is open';

CREATE PROCEDURE dbms_sql.parse(c integer, stmt text)
AS 'MODULE_PATHNAME', 'dbms_sql_parse'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.parse(integer, text)
  IS 'Gives a cursor its statement; :name bind variables become parameters, and everything bound or defined before is dropped';

CREATE PROCEDURE dbms_sql.bind_variable(c integer, name varchar, value anycompatible)
AS 'MODULE_PATHNAME', 'dbms_sql_bind_variable'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.bind_variable(integer, varchar, anycompatible)
  IS 'Binds a value to a bind variable of the statement';

CREATE FUNCTION dbms_sql.bind_variable_f(c integer, name varchar, value anycompatible)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_sql_bind_variable_f'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.bind_variable_f(integer, varchar, anycompatible)
  IS 'Binds a value to a bind variable of the statement (function form)';

CREATE PROCEDURE dbms_sql.bind_array(c integer, name varchar, value anycompatiblearray)
AS 'MODULE_PATHNAME', 'dbms_sql_bind_array_3'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.bind_array(integer, varchar, anycompatiblearray)
  IS 'Binds an array to a bind variable: execute runs the statement once per element';

CREATE PROCEDURE dbms_sql.bind_array(c integer, name varchar, value anycompatiblearray, index1 integer,
                                     index2 integer)
AS 'MODULE_PATHNAME', 'dbms_sql_bind_array_5'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.bind_array(integer, varchar, anycompatiblearray, integer, integer)
  IS 'Binds an array to a bind variable: execute runs the statement once per element from index1 to index2';

CREATE PROCEDURE dbms_sql.define_column(c integer, col integer, value anycompatible,
                                        column_size integer DEFAULT -1)
AS 'MODULE_PATHNAME', 'dbms_sql_define_column'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.define_column(integer, integer, anycompatible, integer)
  IS 'Defines a result column of a query and the type its values are read as';

CREATE PROCEDURE dbms_sql.define_array(c integer, col integer, value anycompatiblearray, cnt integer,
                                       lower_bnd integer)
AS 'MODULE_PATHNAME', 'dbms_sql_define_array'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.define_array(integer, integer, anycompatiblearray, integer, integer)
  IS 'Defines a result column read as an array of up to cnt rows per fetch';

CREATE FUNCTION dbms_sql.execute(c integer)
RETURNS bigint
AS 'MODULE_PATHNAME', 'dbms_sql_execute'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.execute(integer)
  IS 'Runs the statement (the number of rows processed) or opens the query (0)';

CREATE FUNCTION dbms_sql.fetch_rows(c integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_sql_fetch_rows'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.fetch_rows(integer)
  IS 'Fetches the next row, or the next batch for array columns; the number of rows, 0 at the end';

CREATE FUNCTION dbms_sql.execute_and_fetch(c integer, exact boolean DEFAULT false)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_sql_execute_and_fetch'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.execute_and_fetch(integer, boolean)
  IS 'Opens the query and fetches; with exact, exactly one row must come';

CREATE PROCEDURE dbms_sql.column_value(c integer, pos integer, INOUT value anycompatible)
AS 'MODULE_PATHNAME', 'dbms_sql_column_value'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.column_value(integer, integer, anycompatible)
  IS 'Reads a column of the fetched row (an array of the batch for array columns) into value';

CREATE FUNCTION dbms_sql.column_value_f(c integer, pos integer, value anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'dbms_sql_column_value_f'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.column_value_f(integer, integer, anycompatible)
  IS 'Returns a column of the fetched row, as the type of value';

CREATE FUNCTION dbms_sql.last_row_count()
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_sql_last_row_count'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.last_row_count()
  IS 'Rows handed out by the session''s last fetch';

CREATE PROCEDURE dbms_sql.describe_columns(c integer, OUT col_cnt integer,
                                           OUT desc_t dbms_sql.desc_rec[])
AS 'MODULE_PATHNAME', 'dbms_sql_describe_columns'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.describe_columns(integer, integer, dbms_sql.desc_rec[])
  IS 'Describes the result columns of the parsed statement without running it';

CREATE FUNCTION dbms_sql.describe_columns_f(c integer, OUT col_cnt integer,
                                            OUT desc_t dbms_sql.desc_rec[])
RETURNS record
AS 'MODULE_PATHNAME', 'dbms_sql_describe_columns_f'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_sql.describe_columns_f(integer)
  IS 'Describes the result columns of the parsed statement without running it (function form)';

CREATE PROCEDURE dbms_sql.debug_cursor(c integer)
AS 'MODULE_PATHNAME', 'dbms_sql_debug_cursor'
LANGUAGE C;
COMMENT ON PROCEDURE dbms_sql.debug_cursor(integer)
  IS 'Writes the cursor''s statement, variables and column definitions as notices';
