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

-- A smallint would otherwise take the double precision form (the preferred numeric type).
CREATE FUNCTION zimpra.to_char(smallint)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN zimpra.to_char($1::integer);
COMMENT ON FUNCTION zimpra.to_char(smallint) IS 'The integer in decimal';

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

-- A date has a form of its own: beside the timestamptz form, the server would prefer that one
-- for a date, and a date would then be written with a zone offset.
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

-- A character value is its own character form. Untyped arguments (a literal, a parameter a
-- driver sends untyped) resolve to this form, as text is the server's choice for them;
-- varchar, char and varchar2 values reach it through their casts to text.
CREATE FUNCTION zimpra.to_char(text)
RETURNS text
AS $$ SELECT $1 $$
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.to_char(text) IS 'The text itself';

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
