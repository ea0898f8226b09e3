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
