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
