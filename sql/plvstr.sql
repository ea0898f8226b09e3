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

-- psycopg 3 sends small Python ints as smallint, which would fit the integer and the bigint form
-- alike ("not unique").
CREATE FUNCTION plvstr.is_prefix(p smallint, prefix smallint)
RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN plvstr.is_prefix(p::integer, prefix::integer);
COMMENT ON FUNCTION plvstr.is_prefix(smallint, smallint)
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
