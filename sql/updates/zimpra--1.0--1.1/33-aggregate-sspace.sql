-- The aggregates' SSPACE becomes what a small group holds (a string state's first kilobyte, a
-- median state's room for eight values), so that hash aggregation keeps many small groups in
-- memory. Replaced in place: the views over them stay.

CREATE OR REPLACE AGGREGATE listagg(text) (
  SFUNC = zimpra.listagg1_transfn, STYPE = bytea, SSPACE = 1024,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.listagg_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE listagg(text, text) (
  SFUNC = zimpra.listagg2_transfn, STYPE = bytea, SSPACE = 1024,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.listagg_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE wm_concat(text) (
  SFUNC = zimpra.wm_concat_transfn, STYPE = bytea, SSPACE = 1024,
  FINALFUNC = zimpra.listagg_finalfn, COMBINEFUNC = zimpra.wm_concat_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE median(real) (
  SFUNC = zimpra.median4_transfn, STYPE = bytea, SSPACE = 128,
  FINALFUNC = zimpra.median4_finalfn, FINALFUNC_MODIFY = READ_ONLY,
  COMBINEFUNC = zimpra.median4_combinefn, PARALLEL = SAFE);

CREATE OR REPLACE AGGREGATE median(double precision) (
  SFUNC = zimpra.median8_transfn, STYPE = bytea, SSPACE = 128,
  FINALFUNC = zimpra.median8_finalfn, FINALFUNC_MODIFY = READ_ONLY,
  COMBINEFUNC = zimpra.median8_combinefn, PARALLEL = SAFE);
