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
