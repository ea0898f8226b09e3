-- varchar2: a string whose declared length varchar2(n) counts bytes of the database encoding.
-- Stored as text is, binary-coercible to text, varchar and bpchar, so text's operators,
-- functions and operator classes (and so indexes, sorts, hash and merge joins) apply to it as
-- they do to varchar.
-- The casts to and from nvarchar2 are at the end.

CREATE TYPE varchar2;

CREATE FUNCTION varchar2in(cstring, oid, integer)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'varchar2in'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2in(cstring, oid, integer)
  IS 'Input of varchar2: refuses a value of more bytes than the declared length';

CREATE FUNCTION varchar2out(varchar2)
RETURNS cstring
AS 'MODULE_PATHNAME', 'varchar2out'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2out(varchar2) IS 'Output of varchar2';

CREATE FUNCTION varchar2recv(internal, oid, integer)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'varchar2recv'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2recv(internal, oid, integer)
  IS 'Binary input of varchar2 (text in the client encoding), with the input''s length check';

-- The transfer format is text's, so the server's own send serves.
CREATE FUNCTION varchar2send(varchar2)
RETURNS bytea
AS 'varcharsend'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2send(varchar2) IS 'Binary output of varchar2 (text in the client encoding)';

CREATE FUNCTION varchar2typmodin(cstring[])
RETURNS integer
AS 'MODULE_PATHNAME', 'varchar2typmodin'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2typmodin(cstring[]) IS 'Declared length of varchar2(n): 1 to 10485760 bytes';

CREATE FUNCTION varchar2typmodout(integer)
RETURNS cstring
AS 'varchartypmodout'
LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2typmodout(integer) IS 'Declared length of varchar2 as written: (n)';

CREATE TYPE varchar2 (
  INTERNALLENGTH = VARIABLE,
  INPUT = varchar2in,
  OUTPUT = varchar2out,
  RECEIVE = varchar2recv,
  SEND = varchar2send,
  TYPMOD_IN = varchar2typmodin,
  TYPMOD_OUT = varchar2typmodout,
  ALIGNMENT = int4,
  STORAGE = extended,
  CATEGORY = 'S',
  PREFERRED = false,
  COLLATABLE = true
);
COMMENT ON TYPE varchar2 IS 'Variable-length string whose declared length counts bytes';

CREATE FUNCTION varchar2_transform(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_varchar_transform'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION varchar2_transform(internal)
  IS 'Planner support: drops a length coercion of varchar2 that cannot cut the value';

CREATE FUNCTION varchar2(varchar2, integer, boolean)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'varchar2'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
SUPPORT varchar2_transform;
COMMENT ON FUNCTION varchar2(varchar2, integer, boolean)
  IS 'Length coercion to varchar2(n): an explicit cast keeps the whole characters within n bytes, an assignment refuses more';

CREATE CAST (varchar2 AS varchar2) WITH FUNCTION varchar2(varchar2, integer, boolean) AS IMPLICIT;

-- As varchar: binary-coercible both ways with text and varchar, to bpchar; bpchar loses its
-- trailing blanks on the way in.
CREATE CAST (varchar2 AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS varchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar2 AS varchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar AS varchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (varchar2 AS bpchar) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (bpchar AS varchar2) WITH FUNCTION pg_catalog.text(bpchar) AS IMPLICIT;

-- Concatenation that follows zimpra.varchar2_null_safe_concat.
CREATE FUNCTION varchar2_cat(varchar2, varchar2)
RETURNS varchar2
AS 'MODULE_PATHNAME', 'zimpra_concat2'
LANGUAGE C STABLE PARALLEL SAFE;
COMMENT ON FUNCTION varchar2_cat(varchar2, varchar2)
  IS 'a || b; with zimpra.varchar2_null_safe_concat on, NULL counts as empty and two empty operands give NULL';

CREATE OPERATOR || (LEFTARG = varchar2, RIGHTARG = varchar2, FUNCTION = varchar2_cat);

-- Between the two: varchar2 widens to nvarchar2 implicitly, the national type, which a mixed
-- concatenation or CASE therefore gives; back only by assignment or an explicit cast. Each
-- side's length coercion applies.
CREATE CAST (varchar2 AS nvarchar2) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (nvarchar2 AS varchar2) WITHOUT FUNCTION AS ASSIGNMENT;
