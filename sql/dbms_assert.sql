-- dbms_assert: quoting and checks for text pasted into dynamic SQL. A check returns its
-- argument unchanged or raises its own error (SQLSTATE 44001 to 44004); the checks are not
-- strict, so a NULL argument raises the error too.

CREATE SCHEMA dbms_assert;
GRANT USAGE ON SCHEMA dbms_assert TO PUBLIC;
COMMENT ON SCHEMA dbms_assert IS 'Quoting and checks of names and literals for dynamic SQL';

CREATE FUNCTION dbms_assert.enquote_literal(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_enquote_literal'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.enquote_literal(text)
  IS 'The text as a string literal, as quote_literal makes it';

-- lower() follows the call's collation, as the built-in does.
CREATE FUNCTION dbms_assert.enquote_name(str text, loweralize boolean DEFAULT true)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_enquote_name'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.enquote_name(text, boolean)
  IS 'The text as an identifier, as quote_ident makes it, then lower-cased unless loweralize is false';

CREATE FUNCTION dbms_assert.noop(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_noop'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.noop(text) IS 'The text unchanged, unchecked';

CREATE FUNCTION dbms_assert.simple_sql_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_simple_sql_name'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.simple_sql_name(text)
  IS 'The text when it is one plain or double-quoted identifier, else error 44003';

CREATE FUNCTION dbms_assert.qualified_sql_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_qualified_sql_name'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.qualified_sql_name(text)
  IS 'The text when it is identifiers joined by dots, else error 44004';

-- Catalogue lookups: the answer changes as schemas, relations and privileges do.
CREATE FUNCTION dbms_assert.schema_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_schema_name'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.schema_name(text)
  IS 'The text when it names an existing schema the current user may use, else error 44001';

CREATE FUNCTION dbms_assert.object_name(str text)
RETURNS text
AS 'MODULE_PATHNAME', 'dbms_assert_object_name'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION dbms_assert.object_name(text)
  IS 'The text when it names an existing table, view, sequence or other relation, else error 44002';
