\echo Use "CREATE EXTENSION zimpra" to load this file. \quit

-- zimpra.sql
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

-- aggregate.sql
-- Aggregates: listagg, wm_concat and median. The transition steps are non-strict and test their
-- null flags themselves; they live in schema zimpra. No combine step, so a parallel plan
-- aggregates in the leader.

CREATE FUNCTION zimpra.listagg1_transfn(internal, text)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_listagg1_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg1_transfn(internal, text)
  IS 'Transition step of listagg(text): appends the value';

CREATE FUNCTION zimpra.listagg2_transfn(internal, text, text)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_listagg2_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg2_transfn(internal, text, text)
  IS 'Transition step of listagg(text, text): appends the separator and the value';

CREATE FUNCTION zimpra.wm_concat_transfn(internal, text)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_wm_concat_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.wm_concat_transfn(internal, text)
  IS 'Transition step of wm_concat: appends a comma and the value';

CREATE FUNCTION zimpra.listagg_finalfn(internal)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_listagg_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg_finalfn(internal)
  IS 'Final step of listagg and wm_concat: the joined text';

CREATE AGGREGATE listagg(text) (
  SFUNC = zimpra.listagg1_transfn, STYPE = internal, FINALFUNC = zimpra.listagg_finalfn,
  PARALLEL = SAFE);
COMMENT ON AGGREGATE listagg(text) IS 'The non-NULL values joined without a separator';

CREATE AGGREGATE listagg(text, text) (
  SFUNC = zimpra.listagg2_transfn, STYPE = internal, FINALFUNC = zimpra.listagg_finalfn,
  PARALLEL = SAFE);
COMMENT ON AGGREGATE listagg(text, text)
  IS 'The non-NULL values joined by the separator; order them with listagg(x, sep ORDER BY y)';

CREATE AGGREGATE wm_concat(text) (
  SFUNC = zimpra.wm_concat_transfn, STYPE = internal, FINALFUNC = zimpra.listagg_finalfn,
  PARALLEL = SAFE);
COMMENT ON AGGREGATE wm_concat(text) IS 'The non-NULL values joined by commas';

CREATE FUNCTION zimpra.median4_transfn(internal, real)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_median4_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_transfn(internal, real)
  IS 'Transition step of median(real): collects the value';

CREATE FUNCTION zimpra.median4_finalfn(internal)
RETURNS real
AS 'MODULE_PATHNAME', 'zimpra_median4_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_finalfn(internal) IS 'Final step of median(real)';

CREATE FUNCTION zimpra.median8_transfn(internal, double precision)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_median8_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_transfn(internal, double precision)
  IS 'Transition step of median(double precision): collects the value';

CREATE FUNCTION zimpra.median8_finalfn(internal)
RETURNS double precision
AS 'MODULE_PATHNAME', 'zimpra_median8_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_finalfn(internal) IS 'Final step of median(double precision)';

-- The final step only permutes the collected values (selection, not a sort): the state keeps the
-- same values, so a window frame may grow and finish again.
CREATE AGGREGATE median(real) (
  SFUNC = zimpra.median4_transfn, STYPE = internal, FINALFUNC = zimpra.median4_finalfn,
  FINALFUNC_MODIFY = READ_ONLY, PARALLEL = SAFE);
COMMENT ON AGGREGATE median(real) IS 'The middle value, or the mean of the two middle values; NaN sorts last';

CREATE AGGREGATE median(double precision) (
  SFUNC = zimpra.median8_transfn, STYPE = internal, FINALFUNC = zimpra.median8_finalfn,
  FINALFUNC_MODIFY = READ_ONLY, PARALLEL = SAFE);
COMMENT ON AGGREGATE median(double precision)
  IS 'The middle value, or the mean of the two middle values; NaN sorts last';

-- convert.sql
-- Conversions: the dialect's to_char and to_number without a format, width conversions and
-- Unicode escapes. to_char, to_number and unistr share names with pg_catalog's and live in
-- schema zimpra.

CREATE FUNCTION zimpra.to_char(integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_int4'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(integer) IS 'The integer in decimal';

CREATE FUNCTION zimpra.to_char(bigint)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_int8'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(bigint) IS 'The integer in decimal';

CREATE FUNCTION zimpra.to_char(real)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_float4'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(real) IS 'The number as the server writes it, with the locale''s decimal point';

CREATE FUNCTION zimpra.to_char(double precision)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_float8'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(double precision) IS 'The number as the server writes it, with the locale''s decimal point';

CREATE FUNCTION zimpra.to_char(numeric)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_numeric'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(numeric) IS 'The number with the locale''s decimal point and no trailing fraction zeros';

CREATE FUNCTION zimpra.to_char(timestamp)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_timestamp'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(timestamp) IS 'The timestamp in zimpra.nls_date_format, or in the server''s form when that is empty';

CREATE FUNCTION zimpra.to_number(text)
RETURNS numeric
AS 'MODULE_PATHNAME', 'zimpra_to_number'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_number(text) IS 'The number a text holds, read with the locale''s decimal point; NULL for an empty text';

CREATE FUNCTION to_multi_byte(text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_multi_byte'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION to_multi_byte(text) IS 'Printable ASCII characters as their full-width forms (UTF8, EUC_JP, EUC_CN databases)';

CREATE FUNCTION to_single_byte(text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_single_byte'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION to_single_byte(text) IS 'Full-width forms of printable ASCII characters as the ASCII characters';

CREATE FUNCTION zimpra.unistr(text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_unistr'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.unistr(text) IS 'The text with its Unicode escapes (\XXXX, \uXXXX, \+XXXXXX, \UXXXXXXXX, \\) decoded';

-- datefce.sql
-- Date functions: month and weekday arithmetic, rounding and truncation by format code, date
-- input, the current date-time and time zones.

-- Month and weekday arithmetic.

CREATE FUNCTION add_months(date, integer)
RETURNS date
AS 'MODULE_PATHNAME', 'add_months'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION add_months(date, integer)
  IS 'The date moved by a number of months; a month''s last day stays the last day';

CREATE FUNCTION add_months(timestamp, integer)
RETURNS timestamp
AS 'MODULE_PATHNAME', 'add_months_timestamp'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION add_months(timestamp, integer)
  IS 'The timestamp moved by a number of months, time of day kept; a month''s last day stays the last day';

CREATE FUNCTION add_months(timestamptz, integer)
RETURNS timestamptz
AS 'MODULE_PATHNAME', 'add_months_timestamptz'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION add_months(timestamptz, integer)
  IS 'The timestamp moved by a number of months in the session time zone, local time of day kept';

CREATE FUNCTION last_day(date)
RETURNS date
AS 'MODULE_PATHNAME', 'last_day'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION last_day(date) IS 'The last day of the date''s month';

CREATE FUNCTION last_day(timestamp)
RETURNS timestamp
AS 'MODULE_PATHNAME', 'last_day_timestamp'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION last_day(timestamp)
  IS 'The last day of the timestamp''s month, time of day kept';

CREATE FUNCTION last_day(timestamptz)
RETURNS timestamptz
AS 'MODULE_PATHNAME', 'last_day_timestamptz'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION last_day(timestamptz)
  IS 'The last day of the timestamp''s month in the session time zone, local time of day kept';

CREATE FUNCTION months_between(date, date)
RETURNS numeric
AS 'MODULE_PATHNAME', 'months_between'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION months_between(date, date)
  IS 'The first date minus the second in months, the remainder counted in 31-day months';

CREATE FUNCTION months_between(timestamp, timestamp)
RETURNS numeric
AS 'MODULE_PATHNAME', 'months_between_timestamp'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION months_between(timestamp, timestamp)
  IS 'The first timestamp minus the second in months, the remainder counted in 31-day months';

CREATE FUNCTION months_between(timestamptz, timestamptz)
RETURNS numeric
AS 'MODULE_PATHNAME', 'months_between_timestamptz'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION months_between(timestamptz, timestamptz)
  IS 'The first timestamp minus the second in months, on the fields in the session time zone';

-- The database encoding never changes, so the Japanese names it admits do not either.
CREATE FUNCTION next_day(date, text)
RETURNS date
AS 'MODULE_PATHNAME', 'next_day'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION next_day(date, text)
  IS 'The first later date that falls on the named weekday';

CREATE FUNCTION next_day(date, integer)
RETURNS date
AS 'MODULE_PATHNAME', 'next_day_by_index'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION next_day(date, integer)
  IS 'The first later date that falls on the weekday numbered 1 (Sunday) to 7 (Saturday)';

-- Rounding and truncation by format code; without a format, to the day.

CREATE FUNCTION zimpra.trunc(date, text DEFAULT 'DDD')
RETURNS date
AS 'MODULE_PATHNAME', 'zimpra_date_trunc'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.trunc(date, text)
  IS 'The date truncated to the unit of a format code (YYYY, Q, MM, IW, DAY, CC, ...)';

CREATE FUNCTION zimpra.trunc(timestamp, text DEFAULT 'DDD')
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_timestamp_trunc'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.trunc(timestamp, text)
  IS 'The timestamp truncated to the unit of a format code (YYYY, MM, DD, HH, MI, ...)';

CREATE FUNCTION zimpra.trunc(timestamptz, text DEFAULT 'DDD')
RETURNS timestamptz
AS 'MODULE_PATHNAME', 'zimpra_timestamptz_trunc'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.trunc(timestamptz, text)
  IS 'The timestamp truncated in the session time zone to the unit of a format code';

CREATE FUNCTION zimpra.round(date, text DEFAULT 'DDD')
RETURNS date
AS 'MODULE_PATHNAME', 'zimpra_date_round'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.round(date, text)
  IS 'The date rounded to the unit of a format code (YYYY, Q, MM, IW, DAY, CC, ...)';

CREATE FUNCTION zimpra.round(timestamp, text DEFAULT 'DDD')
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_timestamp_round'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.round(timestamp, text)
  IS 'The timestamp rounded to the unit of a format code (YYYY, MM, DD, HH, MI, ...)';

CREATE FUNCTION zimpra.round(timestamptz, text DEFAULT 'DDD')
RETURNS timestamptz
AS 'MODULE_PATHNAME', 'zimpra_timestamptz_round'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.round(timestamptz, text)
  IS 'The timestamp rounded in the session time zone to the unit of a format code';

-- Date input, current date-time and time zones.

CREATE FUNCTION zimpra.to_date(text)
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_to_date'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_date(text)
  IS 'The text read as a date-time in zimpra.nls_date_format, or as timestamp input; NULL for an empty text';

CREATE FUNCTION zimpra.to_date(text, text)
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_to_date'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_date(text, text)
  IS 'The text read as a date-time in the given format; NULL for an empty text';

CREATE FUNCTION sysdate()
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_sysdate'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION sysdate()
  IS 'The start of the current statement as wall-clock time in zimpra.timezone, in whole seconds';

CREATE FUNCTION sessiontimezone()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_sessiontimezone'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION sessiontimezone() IS 'The session''s TimeZone setting';

CREATE FUNCTION dbtimezone()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_dbtimezone'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbtimezone() IS 'The time zone of sysdate, zimpra.timezone';

CREATE FUNCTION sys_extract_utc(timestamptz)
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_sys_extract_utc'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION sys_extract_utc(timestamptz) IS 'The value as UTC wall-clock time';

CREATE FUNCTION sys_extract_utc(timestamp)
RETURNS timestamp
AS 'MODULE_PATHNAME', 'zimpra_sys_extract_utc_dialect_date'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION sys_extract_utc(timestamp)
  IS 'The wall-clock time in the session time zone expressed as UTC wall-clock time';

-- dbms_alert.sql
-- Alerts: named events that sessions register for, signal inside a transaction and receive once
-- that transaction has committed. Registrations and pending alerts are shared and the signals of
-- a transaction belong to the backend process, so every function is VOLATILE and PARALLEL UNSAFE,
-- but for the two that touch nothing (PARALLEL RESTRICTED).
CREATE SCHEMA dbms_alert;
GRANT USAGE ON SCHEMA dbms_alert TO PUBLIC;
COMMENT ON SCHEMA dbms_alert IS 'Alerts signalled at commit and received by registered sessions';

CREATE FUNCTION dbms_alert.register(name text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_register'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.register(text)
  IS 'Registers the session for an alert: it receives the alert''s signals committed from now on';

CREATE FUNCTION dbms_alert.remove(name text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_remove'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.remove(text)
  IS 'Unregisters the session from an alert and discards its pending signals of it';

CREATE FUNCTION dbms_alert.removeall()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_removeall'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.removeall()
  IS 'Unregisters the session from every alert and discards all its pending signals';

CREATE FUNCTION dbms_alert.signal(name text, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_signal'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.signal(text, text)
  IS 'Signals an alert with a message (or NULL); registered sessions receive it when the transaction commits';

CREATE FUNCTION dbms_alert.waitany(timeout integer, OUT name text, OUT message text,
                                   OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitany'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitany(integer)
  IS 'Waits up to timeout seconds (NULL: 86400000) for the oldest pending alert of any registered name; status 1 on time-out';

CREATE FUNCTION dbms_alert.waitany(OUT name text, OUT message text, OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitany_maxwait'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitany()
  IS 'Waits up to 86400000 seconds for the oldest pending alert of any registered name';

CREATE FUNCTION dbms_alert.waitone(name text, timeout integer, OUT message text,
                                   OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitone'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitone(text, integer)
  IS 'Waits up to timeout seconds (NULL: 86400000) for the oldest pending signal of one alert; status 1 on time-out';

CREATE FUNCTION dbms_alert.waitone(name text, OUT message text, OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_alert_waitone_maxwait'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_alert.waitone(text)
  IS 'Waits up to 86400000 seconds for the oldest pending signal of one alert';

CREATE FUNCTION dbms_alert.set_defaults(sensitivity numeric)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_set_defaults'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_alert.set_defaults(numeric)
  IS 'Not supported: always raises feature not supported';

CREATE FUNCTION dbms_alert.defered_signal()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_alert_defered_signal'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_alert.defered_signal() IS 'Does nothing and returns NULL';

-- dbms_assert.sql
-- dbms_assert: quoting and checks for text pasted into dynamic SQL. A check returns its
-- argument unchanged or raises its own error (SQLSTATE 44001 to 44004); the checks are not
-- strict, so a NULL argument raises the error too.

CREATE SCHEMA dbms_assert;
GRANT USAGE ON SCHEMA dbms_assert TO PUBLIC;
COMMENT ON SCHEMA dbms_assert IS 'Quoting and checks of names and literals for dynamic SQL';

CREATE FUNCTION dbms_assert.enquote_literal(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_enquote_literal'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.enquote_literal(text)
  IS 'The text as a string literal, as quote_literal makes it';

-- lower() follows the call's collation, as the built-in does.
CREATE FUNCTION dbms_assert.enquote_name(str text, loweralize boolean DEFAULT true)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_enquote_name'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.enquote_name(text, boolean)
  IS 'The text as an identifier, as quote_ident makes it, then lower-cased unless loweralize is false';

CREATE FUNCTION dbms_assert.noop(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_noop'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.noop(text) IS 'The text unchanged, unchecked';

CREATE FUNCTION dbms_assert.simple_sql_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_simple_sql_name'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.simple_sql_name(text)
  IS 'The text when it is one plain or double-quoted identifier, else error 44003';

CREATE FUNCTION dbms_assert.qualified_sql_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_qualified_sql_name'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.qualified_sql_name(text)
  IS 'The text when it is identifiers joined by dots, else error 44004';

-- Catalogue lookups: the answer changes as schemas, relations and privileges do.
CREATE FUNCTION dbms_assert.schema_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_schema_name'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.schema_name(text)
  IS 'The text when it names an existing schema the current user may use, else error 44001';

CREATE FUNCTION dbms_assert.object_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_object_name'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.object_name(text)
  IS 'The text when it names an existing table, view, sequence or other relation, else error 44002';

-- dbms_output.sql
-- Output buffer: lines written by procedures, read back by the client or sent to it as notices.
-- The buffer is the backend process's own, so every function is VOLATILE and PARALLEL
-- RESTRICTED (it runs in the leader, whose buffer the session reads).
CREATE SCHEMA dbms_output;
GRANT USAGE ON SCHEMA dbms_output TO PUBLIC;
COMMENT ON SCHEMA dbms_output IS 'The session''s output buffer of lines';

CREATE FUNCTION dbms_output.enable(buffer_size integer)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_enable'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.enable(integer)
  IS 'Enables the output buffer with a limit of 2000 to 1000000 bytes (NULL: 1000000)';

CREATE FUNCTION dbms_output.enable()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_enable_default'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.enable() IS 'Enables the output buffer with a limit of 20000 bytes';

CREATE FUNCTION dbms_output.disable()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_disable'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.disable() IS 'Discards the output buffer; later writes are ignored';

CREATE FUNCTION dbms_output.serveroutput(boolean)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_serveroutput'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.serveroutput(boolean)
  IS 'Sends each completed line to the client as a notice (true), or stops and discards the buffer (false)';

CREATE FUNCTION dbms_output.put(item text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_put'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.put(text) IS 'Adds text to the line being written';

CREATE FUNCTION dbms_output.put_line(item text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_put_line'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.put_line(text) IS 'Adds text and ends the line';

CREATE FUNCTION dbms_output.new_line()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_output_new_line'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.new_line() IS 'Ends the line being written';

CREATE FUNCTION dbms_output.get_line(OUT line text, OUT status integer)
AS 'MODULE_PATHNAME', 'dbms_output_get_line'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.get_line()
  IS 'The next line and status 0, or NULL and status 1 when no line is left';

CREATE FUNCTION dbms_output.get_lines(OUT lines text[], INOUT numlines integer)
AS 'MODULE_PATHNAME', 'dbms_output_get_lines'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_output.get_lines(integer)
  IS 'Up to numlines next lines as an array, and how many were read';

-- dbms_pipe.sql
-- Pipes: named queues of typed messages between sessions, in shared memory.
-- Pipes are shared and the message buffers belong to the backend process, so every function is
-- VOLATILE and PARALLEL UNSAFE, except the read-only listings (PARALLEL RESTRICTED).
CREATE SCHEMA dbms_pipe;
GRANT USAGE ON SCHEMA dbms_pipe TO PUBLIC;
COMMENT ON SCHEMA dbms_pipe IS 'Named pipes that carry typed messages between sessions';

-- maxpipesize is the largest number of queued messages (-1: no count limit); the parameter
-- names are the dialect's, for calls in named notation.
CREATE FUNCTION dbms_pipe.create_pipe(pipename text, maxpipesize integer DEFAULT -1,
                                      private boolean DEFAULT false)
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_pipe_create_pipe'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION dbms_pipe.create_pipe(text, integer, boolean)
  IS 'Creates an explicit pipe, optionally private to the current role; 1 when no slot became free within 10 seconds';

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
                                           OUT session_locks integer, OUT consistent boolean)
AS 'MODULE_PATHNAME', 'zimpra_shared_memory_usage'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION zimpra.shared_memory_usage()
  IS 'Snapshot of the shared segment of pipes and alerts: allocator bytes, blocks and table slots in use';

-- dbms_random.sql
-- Random numbers from one generator per session. Drawing and seeding change the session's
-- generator, so those functions are VOLATILE and PARALLEL RESTRICTED (a worker would draw from a
-- generator of its own).
CREATE SCHEMA dbms_random;
GRANT USAGE ON SCHEMA dbms_random TO PUBLIC;
COMMENT ON SCHEMA dbms_random IS 'Random numbers and strings from a seedable session generator';

CREATE FUNCTION dbms_random.initialize(val integer)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_initialize'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.initialize(integer) IS 'Seeds the session''s generator with an integer';

CREATE FUNCTION dbms_random.seed(val integer)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_seed_int'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.seed(integer) IS 'Seeds the session''s generator with an integer';

CREATE FUNCTION dbms_random.seed(val text)
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_seed_varchar'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.seed(text) IS 'Seeds the session''s generator with a hash of the text';

CREATE FUNCTION dbms_random.value()
RETURNS double precision
AS 'MODULE_PATHNAME', 'dbms_random_value'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.value() IS 'A random number from 0 up to, not including, 1';

CREATE FUNCTION dbms_random.value(low double precision, high double precision)
RETURNS double precision
AS 'MODULE_PATHNAME', 'dbms_random_value_range'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.value(double precision, double precision)
  IS 'A random number from the smaller bound up to, not including, the larger';

CREATE FUNCTION dbms_random.random()
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_random_random'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.random() IS 'A random even integer from -32766 to 32768';

CREATE FUNCTION dbms_random.normal()
RETURNS double precision
AS 'MODULE_PATHNAME', 'dbms_random_normal'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.normal() IS 'A random number of the standard normal distribution';

CREATE FUNCTION dbms_random.string(opt text, len integer)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_random_string'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_random.string(text, integer)
  IS 'A random string of len characters: u upper case, l lower case, a mixed case, x upper case and digits, p printable';

-- Kept for code that calls it; there is nothing to release.
CREATE FUNCTION dbms_random.terminate()
RETURNS void
AS 'MODULE_PATHNAME', 'dbms_random_terminate'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_random.terminate() IS 'Does nothing; kept for code that calls it';

-- dbms_sql.sql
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

-- dbms_utility.sql
-- The call stack of PL/pgSQL functions and a timer. The call stack is that of the calling
-- backend (a parallel worker's would differ): VOLATILE and PARALLEL RESTRICTED.
CREATE SCHEMA dbms_utility;
GRANT USAGE ON SCHEMA dbms_utility TO PUBLIC;
COMMENT ON SCHEMA dbms_utility IS 'Call stack listing and timer';

CREATE FUNCTION dbms_utility.format_call_stack()
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_utility_format_call_stack0'
LANGUAGE C VOLATILE PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_utility.format_call_stack()
  IS 'The current PL/pgSQL call stack, innermost first, with a header';

CREATE FUNCTION dbms_utility.format_call_stack(text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_utility_format_call_stack1'
LANGUAGE C VOLATILE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION dbms_utility.format_call_stack(text)
  IS 'The current PL/pgSQL call stack in layout o (with a header), p (decimal ids) or s (comma-separated)';

CREATE FUNCTION dbms_utility.get_time()
RETURNS integer
AS 'MODULE_PATHNAME', 'dbms_utility_get_time'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_utility.get_time()
  IS 'Wall-clock time in hundredths of a second, wrapping around in 32 bits; for measuring intervals';

-- math.sql
-- remainder(x, y) = x - y * round(x / y), the quotient rounded to nearest, halves away from zero.

CREATE FUNCTION remainder(smallint, smallint)
RETURNS smallint
AS 'MODULE_PATHNAME', 'zimpra_reminder_smallint'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(smallint, smallint) IS 'x - y * round(x / y)';

CREATE FUNCTION remainder(integer, integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_reminder_int'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(integer, integer) IS 'x - y * round(x / y)';

CREATE FUNCTION remainder(bigint, bigint)
RETURNS bigint
AS 'MODULE_PATHNAME', 'zimpra_reminder_bigint'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(bigint, bigint) IS 'x - y * round(x / y)';

CREATE FUNCTION remainder(numeric, numeric)
RETURNS numeric
AS 'MODULE_PATHNAME', 'zimpra_reminder_numeric'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION remainder(numeric, numeric) IS 'x - y * round(x / y)';

-- nvarchar2.sql
-- nvarchar2: a string whose declared length nvarchar2(n) counts characters. Stored as text is,
-- binary-coercible to text, varchar and bpchar, so text's operators, functions and operator
-- classes (and so indexes, sorts, hash and merge joins) apply to it as they do to varchar.
-- Casts to and from varchar2 are declared with varchar2.

CREATE TYPE nvarchar2;

CREATE FUNCTION nvarchar2in(cstring, oid, integer)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'nvarchar2in'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2in(cstring, oid, integer)
  IS 'Input of nvarchar2: refuses a value of more characters than the declared length';

CREATE FUNCTION nvarchar2out(nvarchar2)
RETURNS cstring
AS 'MODULE_PATHNAME', 'nvarchar2out'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2out(nvarchar2) IS 'Output of nvarchar2';

CREATE FUNCTION nvarchar2recv(internal, oid, integer)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'nvarchar2recv'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2recv(internal, oid, integer)
  IS 'Binary input of nvarchar2 (text in the client encoding), with the input''s length check';

-- The transfer format is text's, so the server's own send serves.
CREATE FUNCTION nvarchar2send(nvarchar2)
RETURNS bytea
AS 'varcharsend'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2send(nvarchar2) IS 'Binary output of nvarchar2 (text in the client encoding)';

CREATE FUNCTION nvarchar2typmodin(cstring[])
RETURNS integer
AS 'MODULE_PATHNAME', 'nvarchar2typmodin'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2typmodin(cstring[]) IS 'Declared length of nvarchar2(n): 1 to 10485760 characters';

CREATE FUNCTION nvarchar2typmodout(integer)
RETURNS cstring
AS 'varchartypmodout'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2typmodout(integer) IS 'Declared length of nvarchar2 as written: (n)';

CREATE TYPE nvarchar2 (
  INTERNALLENGTH = VARIABLE,
  INPUT = nvarchar2in,
  OUTPUT = nvarchar2out,
  RECEIVE = nvarchar2recv,
  SEND = nvarchar2send,
  TYPMOD_IN = nvarchar2typmodin,
  TYPMOD_OUT = nvarchar2typmodout,
  ALIGNMENT = int4,
  STORAGE = extended,
  CATEGORY = 'S',
  PREFERRED = false,
  COLLATABLE = true
);
COMMENT ON TYPE nvarchar2 IS 'Variable-length string whose declared length counts characters';

CREATE FUNCTION nvarchar2_transform(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_varchar_transform'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2_transform(internal)
  IS 'Planner support: drops a length coercion of nvarchar2 that cannot cut the value';

CREATE FUNCTION nvarchar2(nvarchar2, integer, boolean)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'nvarchar2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
SUPPORT nvarchar2_transform;
COMMENT ON FUNCTION nvarchar2(nvarchar2, integer, boolean)
  IS 'Length coercion to nvarchar2(n): an explicit cast keeps the first n characters, an assignment refuses more';

CREATE CAST (nvarchar2 AS nvarchar2) WITH FUNCTION nvarchar2(nvarchar2, integer, boolean) AS IMPLICIT;

-- As varchar: binary-coercible both ways with text and varchar, to bpchar; bpchar loses its
-- trailing blanks on the way in.
CREATE CAST (nvarchar2 AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS nvarchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (nvarchar2 AS varchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar AS nvarchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (nvarchar2 AS bpchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (bpchar AS nvarchar2) WITH FUNCTION pg_catalog.text(bpchar) AS IMPLICIT;

-- Concatenation that follows zimpra.varchar2_null_safe_concat.
CREATE FUNCTION nvarchar2_cat(nvarchar2, nvarchar2)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'zimpra_concat2'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2_cat(nvarchar2, nvarchar2)
  IS 'a || b; with zimpra.varchar2_null_safe_concat on, NULL counts as empty and two empty operands give NULL';

CREATE OPERATOR || (LEFTARG = nvarchar2, RIGHTARG = nvarchar2, FUNCTION = nvarchar2_cat);

-- others.sql
-- Null handling and choice.

-- Planner support: lnnvl becomes IS NOT TRUE, and nvl and nvl2 become COALESCE and CASE when
-- the arguments those may skip are constants, columns or parameters.
CREATE FUNCTION lnnvl_support(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_lnnvl_support'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION lnnvl_support(internal) IS 'Planner support for lnnvl: plans it as IS NOT TRUE';

CREATE FUNCTION nvl_support(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_nvl_support'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvl_support(internal) IS 'Planner support for nvl: plans it as COALESCE where that is the same';

CREATE FUNCTION nvl2_support(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_nvl2_support'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvl2_support(internal) IS 'Planner support for nvl2: plans it as CASE where that is the same';

CREATE FUNCTION nvl(anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT nvl_support;
COMMENT ON FUNCTION nvl(anycompatible, anycompatible)
  IS 'The first argument unless it is NULL, else the second';

CREATE FUNCTION nvl2("any", anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl2'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT nvl2_support;
COMMENT ON FUNCTION nvl2("any", anycompatible, anycompatible)
  IS 'The second argument when the first is not NULL, else the third';

CREATE FUNCTION lnnvl(boolean)
RETURNS boolean
AS 'MODULE_PATHNAME', 'zimpra_lnnvl'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT lnnvl_support;
COMMENT ON FUNCTION lnnvl(boolean) IS 'True when the condition is false or NULL';

-- decode(expr, search, result [, search, result ...] [, default]): one declaration per count of
-- pairs, with and without a default. Every declaration has three or more arguments, so no call
-- can reach pg_catalog's decode(text, text).
--
-- Up to 16 pairs: for each common expression type and for any other type through anyelement;
-- search values take the expression's type and results share one type (anycompatible), so 'a'
-- and 1.5 mix as the dialect expects.
--
-- From 17 pairs to the server's limit of 100 arguments (49 pairs and a default): for integer,
-- for numeric (migrated number columns, and bigint ones, against integer codes) and through
-- anyelement only. The server reads every declaration of the name to resolve any decode call,
-- about 9 ns each, so a form per expression type here would make every short decode slower to
-- parse.
DO $decode$
DECLARE
  expr_type text;
  pairs int;
  with_default boolean;
  args text;
BEGIN
  FOREACH expr_type IN ARRAY ARRAY['text', 'integer', 'bigint', 'numeric', 'date',
                                   'timestamp', 'timestamptz', 'anyelement'] LOOP
    FOR pairs IN 1..49 LOOP
      CONTINUE WHEN pairs > 16 AND expr_type NOT IN ('integer', 'numeric', 'anyelement');
      FOREACH with_default IN ARRAY ARRAY[false, true] LOOP
        CONTINUE WHEN 1 + 2 * pairs + with_default::int > 100;
        args := expr_type || repeat(', ' || expr_type || ', anycompatible', pairs)
                || CASE WHEN with_default THEN ', anycompatible' ELSE '' END;
        EXECUTE format('CREATE FUNCTION decode(%s) RETURNS anycompatible '
                       'AS %L, %L LANGUAGE C IMMUTABLE PARALLEL SAFE', args,
                       'MODULE_PATHNAME', 'zimpra_decode');
        EXECUTE format('COMMENT ON FUNCTION decode(%s) IS %L', args,
                       'The result paired with the first search value equal to the expression, '
                       'else the default');
      END LOOP;
    END LOOP;
  END LOOP;
END
$decode$;

CREATE FUNCTION zimpra.greatest(anycompatible, VARIADIC anycompatiblearray)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_greatest'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.greatest(anycompatible, VARIADIC anycompatiblearray)
  IS 'The largest argument, or NULL when any argument is NULL';

CREATE FUNCTION zimpra.least(anycompatible, VARIADIC anycompatiblearray)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_least'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.least(anycompatible, VARIADIC anycompatiblearray)
  IS 'The smallest argument, or NULL when any argument is NULL';

-- Fixed-arity forms of greatest and least for two to eight arguments: a call of those arities
-- picks them over the variadic form, and no array is built per row.
DO $extremes$
DECLARE
  fn text;
  n int;
  args text;
BEGIN
  FOREACH fn IN ARRAY ARRAY['greatest', 'least'] LOOP
    FOR n IN 2..8 LOOP
      args := 'anycompatible' || repeat(', anycompatible', n - 1);
      EXECUTE format('CREATE FUNCTION zimpra.%I(%s) RETURNS anycompatible '
                     'AS %L, %L LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE', fn, args,
                     'MODULE_PATHNAME', 'zimpra_' || fn || '_args');
      EXECUTE format('COMMENT ON FUNCTION zimpra.%I(%s) IS %L', fn, args,
                     CASE fn WHEN 'greatest' THEN 'The largest argument' ELSE 'The smallest argument' END
                     || ', or NULL when any argument is NULL');
    END LOOP;
  END LOOP;
END
$extremes$;

CREATE FUNCTION zimpra.concat(text, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_concat'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.concat(text, text)
  IS 'Joins two texts; a NULL side counts as the empty string';

-- Value dumps, sort keys, unique identifiers and version texts.

CREATE FUNCTION dump("any")
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_dump'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dump("any")
  IS 'The type, stored length and stored bytes of a value, in decimal';

CREATE FUNCTION dump("any", integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_dump'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dump("any", integer)
  IS 'The type, stored length and stored bytes of a value, in octal (8), decimal (10), hexadecimal (16) or as characters (17)';

CREATE FUNCTION nlssort(text, text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_nlssort'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION nlssort(text, text)
  IS 'Binary sort key of a text under a collation locale (NULL: the one set_nls_sort chose)';

CREATE FUNCTION nlssort(text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_nlssort'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION nlssort(text)
  IS 'Binary sort key of a text under the collation locale that set_nls_sort chose';

CREATE FUNCTION set_nls_sort(text)
RETURNS void
AS 'MODULE_PATHNAME', 'zimpra_set_nls_sort'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION set_nls_sort(text) IS 'Sets the session''s collation locale for nlssort';

CREATE FUNCTION sys_guid()
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_sys_guid'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION sys_guid()
  IS 'A new 16-byte unique identifier from the generator zimpra.sys_guid_source names';

CREATE FUNCTION get_major_version()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_major_version'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_major_version() IS 'The server name and version zimpra was built for';

CREATE FUNCTION get_major_version_num()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_major_version_num'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_major_version_num() IS 'The server major version zimpra was built for';

CREATE FUNCTION get_full_version_num()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_full_version_num'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_full_version_num() IS 'The server major and minor version zimpra was built for';

CREATE FUNCTION get_platform()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_platform'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_platform() IS 'The word size of the build: 64bit';

CREATE FUNCTION get_status()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_status'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_status() IS 'The release status of the build: Production';

-- padding.sql
-- Padding by display width and the length of a blank-padded string. They shadow built-ins, so
-- they live in schema zimpra.

CREATE FUNCTION zimpra.lpad(text, integer, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_lpad'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.lpad(text, integer, text)
  IS 'The text padded on the left with the fill, or cut, to the given display width';

CREATE FUNCTION zimpra.lpad(text, integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_lpad'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.lpad(text, integer)
  IS 'The text padded on the left with spaces, or cut, to the given display width';

CREATE FUNCTION zimpra.rpad(text, integer, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_rpad'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.rpad(text, integer, text)
  IS 'The text padded on the right with the fill, or cut, to the given display width';

CREATE FUNCTION zimpra.rpad(text, integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_rpad'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.rpad(text, integer)
  IS 'The text padded on the right with spaces, or cut, to the given display width';

CREATE FUNCTION zimpra.length(bpchar)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_bpcharlen'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.length(bpchar)
  IS 'Number of characters of a blank-padded string, trailing blanks included';

-- plunit.sql
-- Assertions for unit tests. A failed assertion raises SQLSTATE 23514 with the given message, or
-- a default one naming the assertion. The assertions keep no state; they are VOLATILE because
-- their point is the error, which must be raised where the call is written (an IMMUTABLE call
-- with constant arguments would be evaluated by the planner, even in a branch never taken).
-- None is strict: a NULL argument fails the assertion, a NULL message is an error.
CREATE SCHEMA plunit;
GRANT USAGE ON SCHEMA plunit TO PUBLIC;
COMMENT ON SCHEMA plunit IS 'Assertions for unit tests';

CREATE FUNCTION plunit.assert_true(condition boolean)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_true'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_true(boolean)
  IS 'Fails unless the condition is true';

CREATE FUNCTION plunit.assert_true(condition boolean, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_true_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_true(boolean, text)
  IS 'Fails unless the condition is true, with the given message';

CREATE FUNCTION plunit.assert_false(condition boolean)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_false'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_false(boolean)
  IS 'Fails unless the condition is false';

CREATE FUNCTION plunit.assert_false(condition boolean, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_false_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_false(boolean, text)
  IS 'Fails unless the condition is false, with the given message';

CREATE FUNCTION plunit.assert_null(actual "any")
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_null'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_null("any")
  IS 'Fails unless the value is NULL';

CREATE FUNCTION plunit.assert_null(actual "any", message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_null_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_null("any", text)
  IS 'Fails unless the value is NULL, with the given message';

CREATE FUNCTION plunit.assert_not_null(actual "any")
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_null'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_null("any")
  IS 'Fails when the value is NULL';

CREATE FUNCTION plunit.assert_not_null(actual "any", message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_null_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_null("any", text)
  IS 'Fails when the value is NULL, with the given message';

CREATE FUNCTION plunit.assert_equals(expected anycompatible, actual anycompatible)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(anycompatible, anycompatible)
  IS 'Fails unless the values are equal (a NULL fails)';

CREATE FUNCTION plunit.assert_equals(expected anycompatible, actual anycompatible, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(anycompatible, anycompatible, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected double precision, actual double precision, range double precision)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_range'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(double precision, double precision, double precision)
  IS 'Fails unless the values differ by strictly less than range (a NULL fails)';

CREATE FUNCTION plunit.assert_equals(expected double precision, actual double precision, range double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_range_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(double precision, double precision, double precision, text)
  IS 'Fails unless the values differ by strictly less than range (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected anycompatible, actual anycompatible)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(anycompatible, anycompatible)
  IS 'Fails unless the values differ (a NULL fails)';

CREATE FUNCTION plunit.assert_not_equals(expected anycompatible, actual anycompatible, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(anycompatible, anycompatible, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected double precision, actual double precision, range double precision)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_range'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(double precision, double precision, double precision)
  IS 'Fails when the values differ by strictly less than range (a NULL fails)';

CREATE FUNCTION plunit.assert_not_equals(expected double precision, actual double precision, range double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_range_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(double precision, double precision, double precision, text)
  IS 'Fails when the values differ by strictly less than range (a NULL fails), with the given message';

CREATE FUNCTION plunit.fail()
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_fail'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.fail()
  IS 'Always fails';

CREATE FUNCTION plunit.fail(message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_fail_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.fail(text)
  IS 'Always fails, with the given message';

-- With numbers, a message given as a literal would otherwise select the range form (a number's
-- conversion to double precision outranks the polymorphic form) and fail to read the message as
-- a number; with three literals no form would be chosen. These forms take numbers of the common
-- types, or texts, with a message, and compare in the arguments' own type.
CREATE FUNCTION plunit.assert_equals(expected integer, actual integer, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(integer, integer, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected bigint, actual bigint, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(bigint, bigint, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected numeric, actual numeric, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(numeric, numeric, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected double precision, actual double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(double precision, double precision, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected integer, actual integer, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(integer, integer, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected bigint, actual bigint, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(bigint, bigint, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected numeric, actual numeric, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(numeric, numeric, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected double precision, actual double precision, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(double precision, double precision, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_equals(expected text, actual text, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_equals(text, text, text)
  IS 'Fails unless the values are equal (a NULL fails), with the given message';

CREATE FUNCTION plunit.assert_not_equals(expected text, actual text, message text)
RETURNS void
AS 'MODULE_PATHNAME', 'plunit_assert_not_equals_message'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION plunit.assert_not_equals(text, text, text)
  IS 'Fails unless the values differ (a NULL fails), with the given message';

-- plvchr.sql
-- Character toolkit: plvchr, and the byte-position substrb. Character classes look at one
-- byte; in a multibyte database a multibyte character is a letter and nothing else.

CREATE SCHEMA plvchr;
GRANT USAGE ON SCHEMA plvchr TO PUBLIC;
COMMENT ON SCHEMA plvchr IS 'Character toolkit of the dialect';

CREATE FUNCTION plvchr.nth(str text, n integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_nth'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.nth(text, integer)
  IS 'The nth character (0 is the first, a negative n counts from the end), empty beyond the text';

CREATE FUNCTION plvchr.first(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_first'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.first(text) IS 'The first character, empty for an empty text';

CREATE FUNCTION plvchr.last(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_last'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.last(text) IS 'The last character, empty for an empty text';

CREATE FUNCTION plvchr.is_kind(c integer, kind integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_kind_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_kind(integer, integer)
  IS 'True when the low byte of the code is of the kind (1 blank, 2 digit, 3 quote, 4 other, 5 letter)';

CREATE FUNCTION plvchr.is_kind(c text, kind integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_kind_a'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_kind(text, integer)
  IS 'True when the first character is of the kind (1 blank, 2 digit, 3 quote, 4 other, 5 letter)';

CREATE FUNCTION plvchr.is_blank(c integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_blank_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_blank(integer) IS 'True when the low byte of the code is a space';

CREATE FUNCTION plvchr.is_blank(c text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_blank_a'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_blank(text) IS 'True when the first character is a space';

CREATE FUNCTION plvchr.is_digit(c integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_digit_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_digit(integer) IS 'True when the low byte of the code is a digit 0 to 9';

CREATE FUNCTION plvchr.is_digit(c text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_digit_a'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_digit(text) IS 'True when the first character is a digit 0 to 9';

CREATE FUNCTION plvchr.is_quote(c integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_quote_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_quote(integer) IS 'True when the low byte of the code is a single quote';

CREATE FUNCTION plvchr.is_quote(c text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_quote_a'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_quote(text) IS 'True when the first character is a single quote';

CREATE FUNCTION plvchr.is_other(c integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_other_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_other(integer) IS 'True when the low byte of the code is a space or ASCII punctuation';

CREATE FUNCTION plvchr.is_other(c text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_other_a'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_other(text) IS 'True when the first character is a space or ASCII punctuation';

CREATE FUNCTION plvchr.is_letter(c integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_letter_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_letter(integer) IS 'True when the low byte of the code is an ASCII letter (or, for text, a multibyte character)';

CREATE FUNCTION plvchr.is_letter(c text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvchr_is_letter_a'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.is_letter(text) IS 'True when the first character is an ASCII letter (or, for text, a multibyte character)';

CREATE FUNCTION plvchr.char_name(c text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_char_name'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.char_name(text)
  IS 'The name of a leading control character or space (NULL, SOH, ... SP), else the first character';

CREATE FUNCTION plvchr.quoted1(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_quoted1'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.quoted1(text) IS 'The text between single quotes (quotes inside are not doubled)';

CREATE FUNCTION plvchr.quoted2(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_quoted2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.quoted2(text) IS 'The text between double quotes (quotes inside are not doubled)';

CREATE FUNCTION plvchr.stripped(str text, char_in text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvchr_stripped'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvchr.stripped(text, text) IS 'The text without any of the characters of char_in';

-- Byte substrings: a negative length means to the end, zero an empty result.
CREATE FUNCTION substrb(str bytea, start integer)
RETURNS bytea
AS 'MODULE_PATHNAME', 'dialect_substrb2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION substrb(bytea, integer)
  IS 'The bytes from byte start to the end (0 is 1, a negative start counts from the end)';

CREATE FUNCTION substrb(str bytea, start integer, len integer)
RETURNS bytea
AS 'MODULE_PATHNAME', 'dialect_substrb3'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION substrb(bytea, integer, integer)
  IS 'len bytes from byte start (0 is 1, a negative start counts from the end, a negative len means to the end)';

-- plvdate.sql
-- The business-day calendar of the session. Its state is the session's own and is not copied
-- to parallel workers: readers are PARALLEL RESTRICTED, writers UNSAFE.
CREATE SCHEMA plvdate;
GRANT USAGE ON SCHEMA plvdate TO PUBLIC;
COMMENT ON SCHEMA plvdate IS 'Business days: weekday masks, holidays, Easter rules';

CREATE FUNCTION plvdate.add_bizdays(day date, days integer)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_add_bizdays'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.add_bizdays(date, integer) IS 'The date that many business days after (negative: before) the given day';

CREATE FUNCTION plvdate.nearest_bizday(day date)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_nearest_bizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.nearest_bizday(date) IS 'The nearer of the previous and the next business day (the previous on a tie)';

CREATE FUNCTION plvdate.next_bizday(day date)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_next_bizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.next_bizday(date) IS 'The first business day after the given day';

CREATE FUNCTION plvdate.prev_bizday(day date)
RETURNS date
AS 'MODULE_PATHNAME', 'plvdate_prev_bizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.prev_bizday(date) IS 'The last business day before the given day';

CREATE FUNCTION plvdate.bizdays_between(day1 date, day2 date)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvdate_bizdays_between'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.bizdays_between(date, date) IS 'Business days from the earlier to the later day, both included unless include_start is off';

CREATE FUNCTION plvdate.isbizday(day date)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_isbizday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.isbizday(date) IS 'Whether the day is a business day';

CREATE FUNCTION plvdate.set_nonbizday(dow text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_set_nonbizday_dow'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.set_nonbizday(text) IS 'Marks a weekday (full English name) as non-business';

CREATE FUNCTION plvdate.unset_nonbizday(dow text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_unset_nonbizday_dow'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.unset_nonbizday(text) IS 'Marks a weekday (full English name) as business again';

CREATE FUNCTION plvdate.set_nonbizday(day date, repeat boolean DEFAULT false)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_set_nonbizday_day'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.set_nonbizday(date, boolean) IS 'Registers a holiday: yearly (day and month) when repeat, else one-off';

CREATE FUNCTION plvdate.unset_nonbizday(day date, repeat boolean DEFAULT false)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_unset_nonbizday_day'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.unset_nonbizday(date, boolean) IS 'Removes a registered yearly (repeat) or one-off holiday';

CREATE FUNCTION plvdate.use_easter(useit boolean DEFAULT true)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_use_easter'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.use_easter(boolean) IS 'Switches Easter Sunday and Easter Monday as holidays on or off';

CREATE FUNCTION plvdate.using_easter()
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_using_easter'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.using_easter() IS 'Whether Easter Sunday and Monday are holidays';

CREATE FUNCTION plvdate.use_great_friday(useit boolean DEFAULT true)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_use_great_friday'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.use_great_friday(boolean) IS 'Switches Good Friday as a holiday on or off';

CREATE FUNCTION plvdate.using_great_friday()
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_using_great_friday'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.using_great_friday() IS 'Whether Good Friday is a holiday';

CREATE FUNCTION plvdate.include_start(include boolean DEFAULT true)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_include_start'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.include_start(boolean) IS 'Whether bizdays_between counts its start day';

CREATE FUNCTION plvdate.including_start()
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_including_start'
LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvdate.including_start() IS 'Whether bizdays_between counts its start day';

CREATE FUNCTION plvdate.default_holidays(country text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvdate_default_holidays'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION plvdate.default_holidays(text) IS 'Loads a predefined holiday set: czech, germany, poland, austria, slovakia, russia, gb, usa';

CREATE FUNCTION plvdate.isleapyear(day date)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvdate_isleapyear'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvdate.isleapyear(date) IS 'Whether the year of the day is a leap year';

CREATE FUNCTION plvdate.days_inmonth(day date)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvdate_days_inmonth'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvdate.days_inmonth(date) IS 'The number of days of the month of the day';

CREATE FUNCTION plvdate.version()
RETURNS cstring
AS 'MODULE_PATHNAME', 'plvdate_version'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvdate.version() IS 'The version text of the business-day calendar';

-- plvlex.sql
-- The SQL lexer as a table of tokens.
CREATE SCHEMA plvlex;
GRANT USAGE ON SCHEMA plvlex TO PUBLIC;
COMMENT ON SCHEMA plvlex IS 'Lexical analysis of SQL text';

CREATE FUNCTION plvlex.tokens(str text, skip_spaces boolean, qualified_names boolean,
                              OUT start_pos int, OUT token text, OUT keycode int, OUT class text,
                              OUT separator text, OUT mod text)
RETURNS SETOF record
AS 'MODULE_PATHNAME', 'plvlex_tokens'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvlex.tokens(text, boolean, boolean)
  IS 'The tokens of an SQL text: position, text, keyword code, class, dollar-quote delimiter, how it was written';

-- plvstr.sql
-- String toolkit: plvstr, the top-level instr and zimpra.substr. Positions are characters
-- (bytes in a single-byte database); settings matter only to the three-argument substr.

CREATE SCHEMA plvstr;
GRANT USAGE ON SCHEMA plvstr TO PUBLIC;
COMMENT ON SCHEMA plvstr IS 'String toolkit of the dialect';

-- instr: the top-level function and the package's, with the dialect's defaults as arities.
CREATE FUNCTION instr(str text, patt text)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvstr_instr2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION instr(text, text) IS 'Position of the first occurrence of patt in str, 0 if none';

CREATE FUNCTION instr(str text, patt text, start integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvstr_instr3'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION instr(text, text, integer)
  IS 'Position of the first occurrence of patt from start (a negative start searches backwards from the end)';

CREATE FUNCTION instr(str text, patt text, start integer, nth integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvstr_instr4'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION instr(text, text, integer, integer)
  IS 'Position of the nth occurrence of patt from start (a negative start searches backwards from the end)';

CREATE FUNCTION plvstr.instr(str text, patt text)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvstr_instr2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.instr(text, text) IS 'Position of the first occurrence of patt in str, 0 if none';

CREATE FUNCTION plvstr.instr(str text, patt text, start integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvstr_instr3'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.instr(text, text, integer)
  IS 'Position of the first occurrence of patt from start (a negative start searches backwards from the end)';

CREATE FUNCTION plvstr.instr(str text, patt text, start integer, nth integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'plvstr_instr4'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.instr(text, text, integer, integer)
  IS 'Position of the nth occurrence of patt from start (a negative start searches backwards from the end)';

CREATE FUNCTION plvstr.normalize(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_normalize'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.normalize(text)
  IS 'The text with white space trimmed and collapsed to single spaces, control characters removed';

-- Case folding follows the call's collation (the database's in a single-byte database), so
-- the function is as immutable as lower().
CREATE FUNCTION plvstr.is_prefix(str text, prefix text, cs boolean DEFAULT true)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvstr_is_prefix_text'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.is_prefix(text, text, boolean)
  IS 'True when str begins with prefix; cs false ignores case';

CREATE FUNCTION plvstr.is_prefix(p integer, prefix integer)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvstr_is_prefix_int'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.is_prefix(integer, integer)
  IS 'True when the decimal digits of prefix begin those of p';

CREATE FUNCTION plvstr.is_prefix(p bigint, prefix bigint)
RETURNS boolean
AS 'MODULE_PATHNAME', 'plvstr_is_prefix_int64'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.is_prefix(bigint, bigint)
  IS 'True when the decimal digits of prefix begin those of p';

CREATE FUNCTION plvstr.lpart(str text, div text, start integer DEFAULT 1, nth integer DEFAULT 1,
                             all_if_notfound boolean DEFAULT false)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_lpart'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.lpart(text, text, integer, integer, boolean)
  IS 'The text before the nth occurrence of div (from start), or NULL / the whole text when absent';

CREATE FUNCTION plvstr.rpart(str text, div text, start integer DEFAULT 1, nth integer DEFAULT 1,
                             all_if_notfound boolean DEFAULT false)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_rpart'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.rpart(text, text, integer, integer, boolean)
  IS 'The text after the first character of the nth occurrence of div, or NULL / the whole text when absent';

CREATE FUNCTION plvstr.lstrip(str text, substr text, num integer DEFAULT 1)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_lstrip'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.lstrip(text, text, integer)
  IS 'The text with up to num leading copies of substr removed';

CREATE FUNCTION plvstr.rstrip(str text, substr text, num integer DEFAULT 1)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_rstrip'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.rstrip(text, text, integer)
  IS 'The text with up to num trailing copies of substr removed';

CREATE FUNCTION plvstr.left(str text, n integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_left'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.left(text, integer)
  IS 'The first n characters (a negative n: all but the last -n)';

CREATE FUNCTION plvstr.right(str text, n integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_right'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.right(text, integer)
  IS 'The last n characters (a negative n: all but the first -n)';

CREATE FUNCTION plvstr.substr(str text, start integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_substr2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.substr(text, integer)
  IS 'The text from character start to the end (a negative start counts from the end)';

CREATE FUNCTION plvstr.substr(str text, start integer, len integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_substr3'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.substr(text, integer, integer)
  IS 'len characters from character start (negative len: NULL; zero len: see zimpra.using_substring_zero_width_in_substr)';

CREATE FUNCTION plvstr.betwn(str text, start integer, "end" integer, inclusive boolean DEFAULT true)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_betwn_i'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.betwn(text, integer, integer, boolean)
  IS 'The characters between two positions (negative positions count from the end)';

CREATE FUNCTION plvstr.betwn(str text, start text, "end" text DEFAULT NULL,
                             startnth integer DEFAULT 1, endnth integer DEFAULT 1,
                             inclusive boolean DEFAULT true, gotoend boolean DEFAULT false)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_betwn_c'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.betwn(text, text, text, integer, integer, boolean, boolean)
  IS 'The text between the startnth start marker and the following endnth end marker (NULL end: the start marker)';

CREATE FUNCTION plvstr.swap(string_in text, replace_in text, start_in integer DEFAULT 1,
                            oldlen_in integer DEFAULT NULL)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_swap'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.swap(text, text, integer, integer)
  IS 'The text with oldlen_in characters from start_in replaced by replace_in (NULL oldlen_in: its length)';

-- One declaration per arity rather than defaults: the common one-argument call then passes no
-- constants and is strict.
CREATE FUNCTION plvstr.rvrs(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_rvrs'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.rvrs(text) IS 'The characters in reverse order';

CREATE FUNCTION plvstr.rvrs(str text, start integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_rvrs'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.rvrs(text, integer)
  IS 'The characters from start (NULL: 1) to the end in reverse order (a negative start counts from the end)';

CREATE FUNCTION plvstr.rvrs(str text, start integer, "end" integer)
RETURNS text
AS 'MODULE_PATHNAME', 'plvstr_rvrs'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION plvstr.rvrs(text, integer, integer)
  IS 'The characters from start to end (NULL: 1 and the last) in reverse order (negative positions count from the end)';

-- substr with the dialect's rules: shadows the built-in, so it lives in schema zimpra.
CREATE FUNCTION zimpra.substr(str text, start integer)
RETURNS text
AS 'MODULE_PATHNAME', 'dialect_substr2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.substr(text, integer)
  IS 'The text from character start to the end (0 is 1, a negative start counts from the end)';

CREATE FUNCTION zimpra.substr(str text, start integer, len integer)
RETURNS text
AS 'MODULE_PATHNAME', 'dialect_substr3'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.substr(text, integer, integer)
  IS 'len characters from character start (negative len: NULL; zero len: see zimpra.using_substring_zero_width_in_substr)';

-- plvsubst.sql
-- plvsubst: template substitution. The keyword ("%s" until changed) is a per-session setting,
-- so the functions that use it are VOLATILE (setsubst changes it) or STABLE (they read it) and
-- PARALLEL RESTRICTED: a parallel worker would not see the session's keyword.

CREATE SCHEMA plvsubst;
GRANT USAGE ON SCHEMA plvsubst TO PUBLIC;
COMMENT ON SCHEMA plvsubst IS 'Template substitution';

CREATE FUNCTION plvsubst.string(template_in text, values_in anyarray, subst text DEFAULT NULL)
RETURNS text
AS 'MODULE_PATHNAME', 'plvsubst_string_array'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvsubst.string(text, anyarray, text)
  IS 'The template with each keyword (subst, or the session''s when NULL) replaced by the next array element';

CREATE FUNCTION plvsubst.string(template_in text, vals_in text, delim_in text DEFAULT ',',
                                subst_in text DEFAULT NULL)
RETURNS text
AS 'MODULE_PATHNAME', 'plvsubst_string_string'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvsubst.string(text, text, text, text)
  IS 'The template with each keyword replaced by the next value of the list vals_in split at delim_in';

CREATE FUNCTION plvsubst.setsubst(str text)
RETURNS void
AS 'MODULE_PATHNAME', 'plvsubst_setsubst'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION plvsubst.setsubst(text)
  IS 'Sets the session''s substitution keyword; NULL is refused';

CREATE FUNCTION plvsubst.setsubst()
RETURNS void
AS 'MODULE_PATHNAME', 'plvsubst_setsubst_default'
LANGUAGE C VOLATILE PARALLEL UNSAFE;
COMMENT ON FUNCTION plvsubst.setsubst() IS 'Sets the session''s substitution keyword back to %s';

CREATE FUNCTION plvsubst.subst()
RETURNS text
AS 'MODULE_PATHNAME', 'plvsubst_subst'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION plvsubst.subst() IS 'The session''s substitution keyword';

-- regexp.sql
-- Regular expressions with the dialect's argument order, flags and defaults. The names exist in
-- pg_catalog, so they live in schema zimpra. Not strict: each form has its own NULL rules.

CREATE FUNCTION zimpra.regexp_instr(text, text)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_regexp_instr_no_start'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_instr(text, text)
  IS 'Position of the first match of a pattern, 0 when none';

CREATE FUNCTION zimpra.regexp_instr(text, text, integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_regexp_instr_no_n'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_instr(text, text, integer)
  IS 'Position of the first match of a pattern from a position on, 0 when none';

CREATE FUNCTION zimpra.regexp_instr(text, text, integer, integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_regexp_instr_no_endoption'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_instr(text, text, integer, integer)
  IS 'Position of the n-th match of a pattern from a position on, 0 when none';

CREATE FUNCTION zimpra.regexp_instr(text, text, integer, integer, integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_regexp_instr_no_flags'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_instr(text, text, integer, integer, integer)
  IS 'Start (return option 0) or position after the end (1) of the n-th match, 0 when none';

CREATE FUNCTION zimpra.regexp_instr(text, text, integer, integer, integer, text)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_regexp_instr_no_subexpr'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_instr(text, text, integer, integer, integer, text)
  IS 'Start or position after the end of the n-th match under flags, 0 when none';

CREATE FUNCTION zimpra.regexp_instr(text, text, integer, integer, integer, text, integer)
RETURNS integer
AS 'MODULE_PATHNAME', 'zimpra_regexp_instr'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_instr(text, text, integer, integer, integer, text, integer)
  IS 'Start or position after the end of the n-th match or of one of its groups, 0 when none';

CREATE FUNCTION zimpra.regexp_replace(text, text, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_textregexreplace_noopt'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_replace(text, text, text)
  IS 'Replaces every match of a pattern';

CREATE FUNCTION zimpra.regexp_replace(text, text, text, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_textregexreplace'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_replace(text, text, text, text)
  IS 'Replaces every match of a pattern under flags';

CREATE FUNCTION zimpra.regexp_replace(text, text, text, integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_textregexreplace_extended_no_n'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_replace(text, text, text, integer)
  IS 'Replaces every match of a pattern from a position on';

CREATE FUNCTION zimpra.regexp_replace(text, text, text, integer, integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_textregexreplace_extended_no_flags'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_replace(text, text, text, integer, integer)
  IS 'Replaces the n-th match of a pattern from a position on (0: every match)';

CREATE FUNCTION zimpra.regexp_replace(text, text, text, integer, integer, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_textregexreplace_extended'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.regexp_replace(text, text, text, integer, integer, text)
  IS 'Replaces the n-th match of a pattern from a position on under flags (0: every match)';

-- replace_empty_string.sql
-- Row triggers for the dialect's convention that an empty string is NULL. Attach them BEFORE
-- INSERT OR UPDATE FOR EACH ROW; the optional argument 'on', 'true' or 'warning' reports each
-- replaced value as a warning, 'error' fails the statement at the first one.

CREATE FUNCTION replace_empty_strings()
RETURNS trigger
AS 'MODULE_PATHNAME', 'zimpra_replace_empty_strings'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION replace_empty_strings()
  IS 'Row trigger: stores NULL for empty strings (and blank-only char values)';

CREATE FUNCTION replace_null_strings()
RETURNS trigger
AS 'MODULE_PATHNAME', 'zimpra_replace_null_strings'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION replace_null_strings()
  IS 'Row trigger: stores an empty string (blanks for char(n)) for NULL in string columns';

-- utl_file.sql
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

-- varchar2.sql
-- varchar2: a string whose declared length varchar2(n) counts bytes of the database encoding.
-- Stored as text is, binary-coercible to text, varchar and bpchar, so text's operators,
-- functions and operator classes (and so indexes, sorts, hash and merge joins) apply to it as
-- they do to varchar.
-- The casts to and from nvarchar2 are at the end.

CREATE TYPE varchar2;

CREATE FUNCTION varchar2in(cstring, oid, integer)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'varchar2in'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2in(cstring, oid, integer)
  IS 'Input of varchar2: refuses a value of more bytes than the declared length';

CREATE FUNCTION varchar2out(varchar2)
RETURNS cstring
AS 'MODULE_PATHNAME', 'varchar2out'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2out(varchar2) IS 'Output of varchar2';

CREATE FUNCTION varchar2recv(internal, oid, integer)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'varchar2recv'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2recv(internal, oid, integer)
  IS 'Binary input of varchar2 (text in the client encoding), with the input''s length check';

-- The transfer format is text's, so the server's own send serves.
CREATE FUNCTION varchar2send(varchar2)
RETURNS bytea
AS 'varcharsend'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2send(varchar2) IS 'Binary output of varchar2 (text in the client encoding)';

CREATE FUNCTION varchar2typmodin(cstring[])
RETURNS integer
AS 'MODULE_PATHNAME', 'varchar2typmodin'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2typmodin(cstring[]) IS 'Declared length of varchar2(n): 1 to 10485760 bytes';

CREATE FUNCTION varchar2typmodout(integer)
RETURNS cstring
AS 'varchartypmodout'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2typmodout(integer) IS 'Declared length of varchar2 as written: (n)';

CREATE TYPE varchar2 (
  INTERNALLENGTH = VARIABLE,
  INPUT = varchar2in,
  OUTPUT = varchar2out,
  RECEIVE = varchar2recv,
  SEND = varchar2send,
  TYPMOD_IN = varchar2typmodin,
  TYPMOD_OUT = varchar2typmodout,
  ALIGNMENT = int4,
  STORAGE = extended,
  CATEGORY = 'S',
  PREFERRED = false,
  COLLATABLE = true
);
COMMENT ON TYPE varchar2 IS 'Variable-length string whose declared length counts bytes';

CREATE FUNCTION varchar2_transform(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_varchar_transform'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2_transform(internal)
  IS 'Planner support: drops a length coercion of varchar2 that cannot cut the value';

CREATE FUNCTION varchar2(varchar2, integer, boolean)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'varchar2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
SUPPORT varchar2_transform;
COMMENT ON FUNCTION varchar2(varchar2, integer, boolean)
  IS 'Length coercion to varchar2(n): an explicit cast keeps the whole characters within n bytes, an assignment refuses more';

CREATE CAST (varchar2 AS varchar2) WITH FUNCTION varchar2(varchar2, integer, boolean) AS IMPLICIT;

-- As varchar: binary-coercible both ways with text and varchar, to bpchar; bpchar loses its
-- trailing blanks on the way in.
CREATE CAST (varchar2 AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS varchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar2 AS varchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar AS varchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar2 AS bpchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (bpchar AS varchar2) WITH FUNCTION pg_catalog.text(bpchar) AS IMPLICIT;

-- Concatenation that follows zimpra.varchar2_null_safe_concat.
CREATE FUNCTION varchar2_cat(varchar2, varchar2)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'zimpra_concat2'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION varchar2_cat(varchar2, varchar2)
  IS 'a || b; with zimpra.varchar2_null_safe_concat on, NULL counts as empty and two empty operands give NULL';

CREATE OPERATOR || (LEFTARG = varchar2, RIGHTARG = varchar2, FUNCTION = varchar2_cat);

-- Between the two: varchar2 widens to nvarchar2 implicitly, the national type, which a mixed
-- concatenation or CASE therefore gives; back only by assignment or an explicit cast. Each
-- side's length coercion applies.
CREATE CAST (varchar2 AS nvarchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (nvarchar2 AS varchar2) WITHOUT FUNCTION AS ASSIGNMENT;
