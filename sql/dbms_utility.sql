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
