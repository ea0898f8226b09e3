-- median, listagg and wm_concat move from an internal state to a bytea state with combine
-- steps. The aggregates are replaced in place (CREATE OR REPLACE AGGREGATE keeps their OIDs), so
-- the views, rules and functions of the user's that use them stay as they are; the old steps are
-- dropped only once nothing refers to them.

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

CREATE OR REPLACE AGGREGATE listagg(text) (
  SFUNC = zimpra.listagg1_transfn, STYPE = bytea, SSPACE = 8192,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.listagg_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE listagg(text, text) (
  SFUNC = zimpra.listagg2_transfn, STYPE = bytea, SSPACE = 8192,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.listagg_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE wm_concat(text) (
  SFUNC = zimpra.wm_concat_transfn, STYPE = bytea, SSPACE = 8192,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.wm_concat_combinefn, PARALLEL = SAFE);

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

CREATE OR REPLACE AGGREGATE median(real) (
  SFUNC = zimpra.median4_transfn, STYPE = bytea, SSPACE = 8192,
  FINALFUNC = zimpra.median4_finalfn, FINALFUNC_MODIFY = READ_ONLY,
  COMBINEFUNC = zimpra.median4_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE median(double precision) (
  SFUNC = zimpra.median8_transfn, STYPE = bytea, SSPACE = 8192,
  FINALFUNC = zimpra.median8_finalfn, FINALFUNC_MODIFY = READ_ONLY,
  COMBINEFUNC = zimpra.median8_combinefn, PARALLEL = SAFE);

-- The steps of 1.0's internal state: nothing uses them now.
DROP FUNCTION zimpra.listagg1_transfn(internal, text);
DROP FUNCTION zimpra.listagg2_transfn(internal, text, text);
DROP FUNCTION zimpra.wm_concat_transfn(internal, text);
DROP FUNCTION zimpra.listagg_finalfn(internal);
DROP FUNCTION zimpra.median4_transfn(internal, real);
DROP FUNCTION zimpra.median4_finalfn(internal);
DROP FUNCTION zimpra.median8_transfn(internal, double precision);
DROP FUNCTION zimpra.median8_finalfn(internal);
