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
