-- nvarchar2: a string whose declared length nvarchar2(n) counts characters. Stored as text is,
-- binary-coercible to text, varchar and bpchar, so text's operators, functions and operator
-- classes (and so indexes, sorts, hash and merge joins) apply to it as they do to varchar.
-- Casts to and from varchar2 are declared with varchar2.

CREATE TYPE nvarchar2;

CREATE FUNCTION nvarchar2in(cstring, oid, integer)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'nvarchar2in'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2in(cstring, oid, integer)
  IS 'Input of nvarchar2: refuses a value of more characters than the declared length';

CREATE FUNCTION nvarchar2out(nvarchar2)
RETURNS cstring
AS 'MODULE_PATHNAME', 'nvarchar2out'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2out(nvarchar2) IS 'Output of nvarchar2';

CREATE FUNCTION nvarchar2recv(internal, oid, integer)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'nvarchar2recv'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2recv(internal, oid, integer)
  IS 'Binary input of nvarchar2 (text in the client encoding), with the input''s length check';

-- The transfer format is text's, so the server's own send serves.
CREATE FUNCTION nvarchar2send(nvarchar2)
RETURNS bytea
AS 'varcharsend'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2send(nvarchar2) IS 'Binary output of nvarchar2 (text in the client encoding)';

CREATE FUNCTION nvarchar2typmodin(cstring[])
RETURNS integer
AS 'MODULE_PATHNAME', 'nvarchar2typmodin'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2typmodin(cstring[]) IS 'Declared length of nvarchar2(n): 1 to 10485760 characters';

CREATE FUNCTION nvarchar2typmodout(integer)
RETURNS cstring
AS 'varchartypmodout'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2typmodout(integer) IS 'Declared length of nvarchar2 as written: (n)';

CREATE TYPE nvarchar2 (
  INTERNALLENGTH = VARIABLE,
  INPUT = nvarchar2in,
  OUTPUT = nvarchar2out,
  RECEIVE = nvarchar2recv,
  SEND = nvarchar2send,
  TYPMOD_IN = nvarchar2typmodin,
  TYPMOD_OUT = nvarchar2typmodout,
  ALIGNMENT = int4,
  STORAGE = extended,
  CATEGORY = 'S',
  PREFERRED = false,
  COLLATABLE = true
);
COMMENT ON TYPE nvarchar2 IS 'Variable-length string whose declared length counts characters';

CREATE FUNCTION nvarchar2_transform(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_varchar_transform'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2_transform(internal)
  IS 'Planner support: drops a length coercion of nvarchar2 that cannot cut the value';

CREATE FUNCTION nvarchar2(nvarchar2, integer, boolean)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'nvarchar2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
SUPPORT nvarchar2_transform;
COMMENT ON FUNCTION nvarchar2(nvarchar2, integer, boolean)
  IS 'Length coercion to nvarchar2(n): an explicit cast keeps the first n characters, an assignment refuses more';

CREATE CAST (nvarchar2 AS nvarchar2) WITH FUNCTION nvarchar2(nvarchar2, integer, boolean) AS IMPLICIT;

-- As varchar: binary-coercible both ways with text and varchar, to bpchar; bpchar loses its
-- trailing blanks on the way in.
CREATE CAST (nvarchar2 AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS nvarchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (nvarchar2 AS varchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar AS nvarchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (nvarchar2 AS bpchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (bpchar AS nvarchar2) WITH FUNCTION pg_catalog.text(bpchar) AS IMPLICIT;

-- Concatenation that follows zimpra.varchar2_null_safe_concat.
CREATE FUNCTION nvarchar2_cat(nvarchar2, nvarchar2)
RETURNS nvarchar2
AS 'MODULE_PATHNAME', 'zimpra_concat2'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION nvarchar2_cat(nvarchar2, nvarchar2)
  IS 'a || b; with zimpra.varchar2_null_safe_concat on, NULL counts as empty and two empty operands give NULL';

CREATE OPERATOR || (LEFTARG = nvarchar2, RIGHTARG = nvarchar2, FUNCTION = nvarchar2_cat);
