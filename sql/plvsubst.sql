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
