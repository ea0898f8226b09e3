-- Null handling and choice.

-- Planner support: lnnvl becomes IS NOT TRUE, and nvl and nvl2 become COALESCE and CASE when
-- the arguments those may skip are constants, columns or parameters.
CREATE FUNCTION lnnvl_support(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_lnnvl_support'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION lnnvl_support(internal) IS 'Planner support for lnnvl: plans it as IS NOT TRUE';

CREATE FUNCTION nvl_support(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_nvl_support'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvl_support(internal) IS 'Planner support for nvl: plans it as COALESCE where that is the same';

CREATE FUNCTION nvl2_support(internal)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_nvl2_support'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nvl2_support(internal) IS 'Planner support for nvl2: plans it as CASE where that is the same';

CREATE FUNCTION nvl(anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT nvl_support;
COMMENT ON FUNCTION nvl(anycompatible, anycompatible)
  IS 'The first argument unless it is NULL, else the second';

CREATE FUNCTION nvl2("any", anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl2'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT nvl2_support;
COMMENT ON FUNCTION nvl2("any", anycompatible, anycompatible)
  IS 'The second argument when the first is not NULL, else the third';

-- Drivers send parameters untyped, and "any" cannot give an untyped parameter a type: this
-- form takes it as text, the form a driver sends. Only its NULL flag is read, so text-typed
-- arguments, which it also takes, behave as through "any".
CREATE FUNCTION nvl2(text, anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl2'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT nvl2_support;
COMMENT ON FUNCTION nvl2(text, anycompatible, anycompatible)
  IS 'The second argument when the first is not NULL, else the third';

CREATE FUNCTION lnnvl(boolean)
RETURNS boolean
AS 'MODULE_PATHNAME', 'zimpra_lnnvl'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT lnnvl_support;
COMMENT ON FUNCTION lnnvl(boolean) IS 'True when the condition is false or NULL';

-- decode(expr, search, result [, search, result ...] [, default]): one declaration per count of
-- pairs, with and without a default. Every declaration has three or more arguments, so no call
-- can reach pg_catalog's decode(text, text).
--
-- Up to 16 pairs: for each common expression type and for any other type through anyelement;
-- search values take the expression's type and results share one type (anycompatible), so 'a'
-- and 1.5 mix as the dialect expects. real and double precision (what drivers bind for
-- floating-point values) have forms of their own: integer and numeric search values reach
-- them only through implicit casts, which anyelement does not make.
--
-- From 17 pairs to the server's limit of 100 arguments (49 pairs and a default): for smallint,
-- integer, numeric (migrated number columns, and bigint ones, against integer codes) and
-- through anyelement only. smallint needs its own forms at every count: a smallint expression
-- with smallint or untyped search values fits the integer, bigint, numeric and anyelement forms
-- equally well and would be "not unique". The server reads every declaration of the name to
-- resolve any decode call, about 9 ns each, so a form per expression type here would make
-- every short decode slower to parse.
DO $decode$
DECLARE
  expr_type text;
  pairs int;
  with_default boolean;
  args text;
BEGIN
  FOREACH expr_type IN ARRAY ARRAY['text', 'smallint', 'integer', 'bigint', 'numeric', 'real',
                                   'double precision', 'date', 'timestamp', 'timestamptz',
                                   'anyelement'] LOOP
    FOR pairs IN 1..49 LOOP
      CONTINUE WHEN pairs > 16 AND expr_type NOT IN ('smallint', 'integer', 'numeric', 'anyelement');
      FOREACH with_default IN ARRAY ARRAY[false, true] LOOP
        CONTINUE WHEN 1 + 2 * pairs + with_default::int > 100;
        args := expr_type || repeat(', ' || expr_type || ', anycompatible', pairs)
                || CASE WHEN with_default THEN ', anycompatible' ELSE '' END;
        EXECUTE format('CREATE FUNCTION decode(%s) RETURNS anycompatible '
                       'AS %L, %L LANGUAGE C IMMUTABLE PARALLEL SAFE', args,
                       'MODULE_PATHNAME', 'zimpra_decode');
        EXECUTE format('COMMENT ON FUNCTION decode(%s) IS %L', args,
                       'The result paired with the first search value equal to the expression, '
                       'else the default');
      END LOOP;
    END LOOP;
  END LOOP;
END
$decode$;

CREATE FUNCTION zimpra.greatest(anycompatible, VARIADIC anycompatiblearray)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_greatest'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.greatest(anycompatible, VARIADIC anycompatiblearray)
  IS 'The largest argument, or NULL when any argument is NULL';

CREATE FUNCTION zimpra.least(anycompatible, VARIADIC anycompatiblearray)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_least'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.least(anycompatible, VARIADIC anycompatiblearray)
  IS 'The smallest argument, or NULL when any argument is NULL';

-- Fixed-arity forms of greatest and least for two to eight arguments: a call of those arities
-- picks them over the variadic form, and no array is built per row.
DO $extremes$
DECLARE
  fn text;
  n int;
  args text;
BEGIN
  FOREACH fn IN ARRAY ARRAY['greatest', 'least'] LOOP
    FOR n IN 2..8 LOOP
      args := 'anycompatible' || repeat(', anycompatible', n - 1);
      EXECUTE format('CREATE FUNCTION zimpra.%I(%s) RETURNS anycompatible '
                     'AS %L, %L LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE', fn, args,
                     'MODULE_PATHNAME', 'zimpra_' || fn || '_args');
      EXECUTE format('COMMENT ON FUNCTION zimpra.%I(%s) IS %L', fn, args,
                     CASE fn WHEN 'greatest' THEN 'The largest argument' ELSE 'The smallest argument' END
                     || ', or NULL when any argument is NULL');
    END LOOP;
  END LOOP;
END
$extremes$;

CREATE FUNCTION zimpra.concat(text, text)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_concat'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.concat(text, text)
  IS 'Joins two texts; a NULL side counts as the empty string';

-- Value dumps, sort keys, unique identifiers and version texts.

CREATE FUNCTION dump("any")
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_dump'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dump("any")
  IS 'The type, stored length and stored bytes of a value, in decimal';

CREATE FUNCTION dump("any", integer)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_dump'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION dump("any", integer)
  IS 'The type, stored length and stored bytes of a value, in octal (8), decimal (10), hexadecimal (16) or as characters (17)';

CREATE FUNCTION nlssort(text, text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_nlssort'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION nlssort(text, text)
  IS 'Binary sort key of a text under a collation locale (NULL: the one set_nls_sort chose)';

CREATE FUNCTION nlssort(text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_nlssort'
LANGUAGE C STABLE PARALLEL RESTRICTED;
COMMENT ON FUNCTION nlssort(text)
  IS 'Binary sort key of a text under the collation locale that set_nls_sort chose';

CREATE FUNCTION set_nls_sort(text)
RETURNS void
AS 'MODULE_PATHNAME', 'zimpra_set_nls_sort'
LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
COMMENT ON FUNCTION set_nls_sort(text) IS 'Sets the session''s collation locale for nlssort';

CREATE FUNCTION sys_guid()
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_sys_guid'
LANGUAGE C VOLATILE PARALLEL SAFE;
COMMENT ON FUNCTION sys_guid()
  IS 'A new 16-byte unique identifier from the generator zimpra.sys_guid_source names';

-- The texts of the library that is loaded: a new build changes them without a word to the
-- catalogue, so an index or a stored generated column over them must not be allowed (STABLE,
-- as the server's version() is).
CREATE FUNCTION get_major_version()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_major_version'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_major_version() IS 'The server name and version zimpra was built for';

CREATE FUNCTION get_major_version_num()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_major_version_num'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_major_version_num() IS 'The server major version zimpra was built for';

CREATE FUNCTION get_full_version_num()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_full_version_num'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_full_version_num() IS 'The server major and minor version zimpra was built for';

CREATE FUNCTION get_platform()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_platform'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_platform() IS 'The word size of the build: 64bit';

CREATE FUNCTION get_status()
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_get_status'
LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION get_status() IS 'The release status of the build: Production';
