-- Null handling and choice.

CREATE FUNCTION nvl(anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION nvl(anycompatible, anycompatible)
  IS 'The first argument unless it is NULL, else the second';

CREATE FUNCTION nvl2("any", anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl2'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION nvl2("any", anycompatible, anycompatible)
  IS 'The second argument when the first is not NULL, else the third';

CREATE FUNCTION lnnvl(boolean)
RETURNS boolean
AS 'MODULE_PATHNAME', 'zimpra_lnnvl'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION lnnvl(boolean) IS 'True when the condition is false or NULL';

-- decode(expr, search, result [, search, result ...] [, default]): one declaration per count of
-- pairs, with and without a default, for each common expression type and for any other type
-- through anyelement. Results share one type (anycompatible), so 'a' and 1.5 mix as the dialect
-- expects. Every declaration has three or more arguments, so no call can reach pg_catalog's
-- decode(text, text).
DO $decode$
DECLARE
  expr_type text;
  pairs int;
  with_default boolean;
  args text;
BEGIN
  FOREACH expr_type IN ARRAY ARRAY['text', 'integer', 'bigint', 'numeric', 'date',
                                   'timestamp', 'timestamptz', 'anyelement'] LOOP
    FOR pairs IN 1..16 LOOP
      FOREACH with_default IN ARRAY ARRAY[false, true] LOOP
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
