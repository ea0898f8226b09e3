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

-- A driver sends a date or timestamp parameter untyped (JDBC's setDate and setTimestamp, every
-- parameter of node-postgres), and beside pg_catalog's trunc(numeric, integer) and
-- round(numeric, integer) such a call with a format code fits no form better than another.
-- These forms take the untyped value as text and read it as timestamptz, the form the server
-- chooses for an untyped value when only the forms above are in reach, so trunc($1, 'MM')
-- gives what zimpra.trunc($1, 'MM') gives. The format is required: trunc($1) stays a call
-- that needs a cast, the value being a number as likely as a date.
CREATE FUNCTION zimpra.trunc(text, text)
RETURNS timestamptz
AS $$ SELECT zimpra.trunc($1::pg_catalog.timestamptz, $2) $$
LANGUAGE sql STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.trunc(text, text)
  IS 'The text read as a timestamp with time zone, truncated in the session time zone to the unit of a format code';

CREATE FUNCTION zimpra.round(text, text)
RETURNS timestamptz
AS $$ SELECT zimpra.round($1::pg_catalog.timestamptz, $2) $$
LANGUAGE sql STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.round(text, text)
  IS 'The text read as a timestamp with time zone, rounded in the session time zone to the unit of a format code';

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
