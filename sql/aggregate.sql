-- Aggregates: listagg, wm_concat and median. The transition steps are non-strict and test their
-- null flags themselves; they live in schema zimpra. No combine step, so a parallel plan
-- aggregates in the leader.

CREATE FUNCTION zimpra.listagg1_transfn(internal, text)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_listagg1_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg1_transfn(internal, text)
  IS 'Transition step of listagg(text): appends the value';

CREATE FUNCTION zimpra.listagg2_transfn(internal, text, text)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_listagg2_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg2_transfn(internal, text, text)
  IS 'Transition step of listagg(text, text): appends the separator and the value';

CREATE FUNCTION zimpra.wm_concat_transfn(internal, text)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_wm_concat_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.wm_concat_transfn(internal, text)
  IS 'Transition step of wm_concat: appends a comma and the value';

CREATE FUNCTION zimpra.listagg_finalfn(internal)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_listagg_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg_finalfn(internal)
  IS 'Final step of listagg and wm_concat: the joined text';

CREATE AGGREGATE listagg(text) (
  SFUNC = zimpra.listagg1_transfn, STYPE = internal, FINALFUNC = zimpra.listagg_finalfn,
  PARALLEL = SAFE);
COMMENT ON AGGREGATE listagg(text) IS 'The non-NULL values joined without a separator';

CREATE AGGREGATE listagg(text, text) (
  SFUNC = zimpra.listagg2_transfn, STYPE = internal, FINALFUNC = zimpra.listagg_finalfn,
  PARALLEL = SAFE);
COMMENT ON AGGREGATE listagg(text, text)
  IS 'The non-NULL values joined by the separator; order them with listagg(x, sep ORDER BY y)';

CREATE AGGREGATE wm_concat(text) (
  SFUNC = zimpra.wm_concat_transfn, STYPE = internal, FINALFUNC = zimpra.listagg_finalfn,
  PARALLEL = SAFE);
COMMENT ON AGGREGATE wm_concat(text) IS 'The non-NULL values joined by commas';

CREATE FUNCTION zimpra.median4_transfn(internal, real)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_median4_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_transfn(internal, real)
  IS 'Transition step of median(real): collects the value';

CREATE FUNCTION zimpra.median4_finalfn(internal)
RETURNS real
AS 'MODULE_PATHNAME', 'zimpra_median4_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_finalfn(internal) IS 'Final step of median(real)';

CREATE FUNCTION zimpra.median8_transfn(internal, double precision)
RETURNS internal
AS 'MODULE_PATHNAME', 'zimpra_median8_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_transfn(internal, double precision)
  IS 'Transition step of median(double precision): collects the value';

CREATE FUNCTION zimpra.median8_finalfn(internal)
RETURNS double precision
AS 'MODULE_PATHNAME', 'zimpra_median8_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_finalfn(internal) IS 'Final step of median(double precision)';

-- The final step only permutes the collected values (selection, not a sort): the state keeps the
-- same values, so a window frame may grow and finish again.
CREATE AGGREGATE median(real) (
  SFUNC = zimpra.median4_transfn, STYPE = internal, FINALFUNC = zimpra.median4_finalfn,
  FINALFUNC_MODIFY = READ_ONLY, PARALLEL = SAFE);
COMMENT ON AGGREGATE median(real) IS 'The middle value, or the mean of the two middle values; NaN sorts last';

CREATE AGGREGATE median(double precision) (
  SFUNC = zimpra.median8_transfn, STYPE = internal, FINALFUNC = zimpra.median8_finalfn,
  FINALFUNC_MODIFY = READ_ONLY, PARALLEL = SAFE);
COMMENT ON AGGREGATE median(double precision)
  IS 'The middle value, or the mean of the two middle values; NaN sorts last';
