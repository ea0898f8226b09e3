-- nvl2 of an untyped first argument; decode over smallint, real and double precision; the
-- version texts become STABLE (a new build changes them, so no index may be built over them).

CREATE FUNCTION nvl2(text, anycompatible, anycompatible)
RETURNS anycompatible
AS 'MODULE_PATHNAME', 'zimpra_nvl2'
LANGUAGE C IMMUTABLE PARALLEL SAFE SUPPORT nvl2_support;
COMMENT ON FUNCTION nvl2(text, anycompatible, anycompatible)
  IS 'The second argument when the first is not NULL, else the third';

-- The forms 1.0 lacks: smallint at every count of pairs, real and double precision up to 16.
DO $decode$
DECLARE
  expr_type text;
  pairs int;
  with_default boolean;
  args text;
BEGIN
  FOREACH expr_type IN ARRAY ARRAY['smallint', 'real', 'double precision'] LOOP
    FOR pairs IN 1..49 LOOP
      CONTINUE WHEN pairs > 16 AND expr_type <> 'smallint';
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

ALTER FUNCTION get_major_version() STABLE;
ALTER FUNCTION get_major_version_num() STABLE;
ALTER FUNCTION get_full_version_num() STABLE;
ALTER FUNCTION get_platform() STABLE;
ALTER FUNCTION get_status() STABLE;
ALTER FUNCTION plvdate.version() STABLE;
