-- Row triggers for the dialect's convention that an empty string is NULL. Attach them BEFORE
-- INSERT OR UPDATE FOR EACH ROW; the optional argument 'on', 'true' or 'warning' reports each
-- replaced value as a warning, 'error' fails the statement at the first one.

CREATE FUNCTION replace_empty_strings()
RETURNS trigger
AS 'MODULE_PATHNAME', 'zimpra_replace_empty_strings'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION replace_empty_strings()
  IS 'Row trigger: stores NULL for empty strings (and blank-only char values)';

CREATE FUNCTION replace_null_strings()
RETURNS trigger
AS 'MODULE_PATHNAME', 'zimpra_replace_null_strings'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION replace_null_strings()
  IS 'Row trigger: stores an empty string (blanks for char(n)) for NULL in string columns';
