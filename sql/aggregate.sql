-- Aggregates: listagg, wm_concat and median. The steps live in schema zimpra and are non-strict:
-- they test their null flags themselves. Each state is a bytea, and each aggregate has a combine
-- step, so that parallel query and a cluster's workers compute parts of it that the combine step
-- joins. An aggregate written with ORDER BY is never split: the server and Citus run it whole
-- over the ordered input. SSPACE, the planner's guess at a group's state, is what a small group
-- holds: a string state's first kilobyte, a median state's room for eight values. It sizes the
-- hash table (PostgreSQL 18 caps the groups it keeps in memory by it), not any limit.

CREATE FUNCTION zimpra.listagg1_transfn(bytea, text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_listagg1_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg1_transfn(bytea, text)
  IS 'Transition step of listagg(text): appends the value';

CREATE FUNCTION zimpra.listagg2_transfn(bytea, text, text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_listagg2_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg2_transfn(bytea, text, text)
  IS 'Transition step of listagg(text, text): appends the separator and the value';

CREATE FUNCTION zimpra.listagg_combinefn(bytea, bytea)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_listagg_combinefn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg_combinefn(bytea, bytea)
  IS 'Combine step of listagg: the second part joined after the first by its own separator';

CREATE FUNCTION zimpra.wm_concat_transfn(bytea, text)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_wm_concat_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.wm_concat_transfn(bytea, text)
  IS 'Transition step of wm_concat: appends a comma and the value';

CREATE FUNCTION zimpra.wm_concat_combinefn(bytea, bytea)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_wm_concat_combinefn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.wm_concat_combinefn(bytea, bytea)
  IS 'Combine step of wm_concat: the two parts joined by a comma';

CREATE FUNCTION zimpra.listagg_finalfn(bytea)
RETURNS text
AS 'MODULE_PATHNAME', 'zimpra_listagg_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.listagg_finalfn(bytea)
  IS 'Final step of listagg and wm_concat: the joined text';

CREATE AGGREGATE listagg(text) (
  SFUNC = zimpra.listagg1_transfn, STYPE = bytea, SSPACE = 1024,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.listagg_combinefn, PARALLEL = SAFE);
COMMENT ON AGGREGATE listagg(text) IS 'The non-NULL values joined without a separator';

CREATE AGGREGATE listagg(text, text) (
  SFUNC = zimpra.listagg2_transfn, STYPE = bytea, SSPACE = 1024,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.listagg_combinefn, PARALLEL = SAFE);
COMMENT ON AGGREGATE listagg(text, text)
  IS 'The non-NULL values joined by the separator; order them with listagg(x, sep ORDER BY y)';

CREATE AGGREGATE wm_concat(text) (
  SFUNC = zimpra.wm_concat_transfn, STYPE = bytea, SSPACE = 1024,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.wm_concat_combinefn, PARALLEL = SAFE);
COMMENT ON AGGREGATE wm_concat(text) IS 'The non-NULL values joined by commas';

CREATE FUNCTION zimpra.median4_transfn(bytea, real)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_median4_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_transfn(bytea, real)
  IS 'Transition step of median(real): collects the value';

CREATE FUNCTION zimpra.median4_combinefn(bytea, bytea)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_median4_combinefn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_combinefn(bytea, bytea)
  IS 'Combine step of median(real): the values of both parts';

CREATE FUNCTION zimpra.median4_finalfn(bytea)
RETURNS real
AS 'MODULE_PATHNAME', 'zimpra_median4_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median4_finalfn(bytea) IS 'Final step of median(real)';

CREATE FUNCTION zimpra.median8_transfn(bytea, double precision)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_median8_transfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_transfn(bytea, double precision)
  IS 'Transition step of median(double precision): collects the value';

CREATE FUNCTION zimpra.median8_combinefn(bytea, bytea)
RETURNS bytea
AS 'MODULE_PATHNAME', 'zimpra_median8_combinefn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_combinefn(bytea, bytea)
  IS 'Combine step of median(double precision): the values of both parts';

CREATE FUNCTION zimpra.median8_finalfn(bytea)
RETURNS double precision
AS 'MODULE_PATHNAME', 'zimpra_median8_finalfn'
LANGUAGE C IMMUTABLE PARALLEL SAFE;
COMMENT ON FUNCTION zimpra.median8_finalfn(bytea) IS 'Final step of median(double precision)';

-- The final step only permutes the collected values (selection, not a sort): the state keeps the
-- same values, so a window frame may grow and finish again.
CREATE AGGREGATE median(real) (
  SFUNC = zimpra.median4_transfn, STYPE = bytea, SSPACE = 128,
  FINALFUNC = zimpra.median4_finalfn, FINALFUNC_MODIFY = READ_ONLY,
  COMBINEFUNC = zimpra.median4_combinefn, PARALLEL = SAFE);
COMMENT ON AGGREGATE median(real) IS 'The middle value, or the mean of the two middle values; NaN sorts last';

CREATE AGGREGATE median(double precision) (
  SFUNC = zimpra.median8_transfn, STYPE = bytea, SSPACE = 128,
  FINALFUNC = zimpra.median8_finalfn, FINALFUNC_MODIFY = READ_ONLY,
  COMBINEFUNC = zimpra.median8_combinefn, PARALLEL = SAFE);
COMMENT ON AGGREGATE median(double precision)
  IS 'The middle value, or the mean of the two middle values; NaN sorts last';
