-- to_char of date, timestamptz and text; trunc and round of a value a driver sends untyped.

CREATE FUNCTION zimpra.to_char(date)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_date'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(date) IS 'The date at midnight in zimpra.nls_date_format, or in the server''s timestamp form when that is empty';

CREATE FUNCTION zimpra.to_char(timestamptz)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_to_char_timestamptz'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(timestamptz) IS 'The timestamp in the session time zone, in zimpra.nls_date_format or in the server''s form when that is empty';

CREATE FUNCTION zimpra.to_char(text)
RETURNS text
AS $$ SELECT $1 $$
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(text) IS 'The text itself';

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
