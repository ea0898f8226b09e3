-- Every member object of the extension and what defines it, one line each, in an order that
-- does not depend on OIDs: two databases hold the same extension exactly when these lines are
-- equal. Functions are described by pg_get_functiondef (signature, defaults, result, language,
-- volatility, strictness, parallel marking, cost, rows, support, settings, body or symbol),
-- aggregates by their steps and state; every object by its comment, owner and privileges, and by
-- the initial privileges the server records for the extension's objects.
\set ON_ERROR_STOP 1
\pset tuples_only on
\pset format unaligned
SET search_path = pg_catalog;

WITH ext AS (SELECT oid FROM pg_extension WHERE extname = 'zimpra'),
members AS (
  SELECT d.classid, d.objid, d.objsubid FROM pg_depend d, ext
  WHERE d.refclassid = 'pg_extension'::regclass AND d.refobjid = ext.oid AND d.deptype = 'e'
),
initprivs AS (
  SELECT classoid, objoid, string_agg(objsubid || ':' || privtype::text || ':' || initprivs::text, ' ' ORDER BY objsubid) AS p
  FROM pg_init_privs GROUP BY classoid, objoid
),
described AS (
  SELECT m.*, pg_describe_object(m.classid, m.objid, m.objsubid) AS what,
         coalesce(obj_description(m.objid, m.classid::regclass::name), '') AS comment,
         coalesce((SELECT p FROM initprivs i WHERE i.classoid = m.classid AND i.objoid = m.objid), '') AS initprivs
  FROM members m
)
SELECT what || E'\n  ' || replace(def, E'\n', E'\n  ') || E'\n  comment: ' || comment || E'\n  initprivs: ' || initprivs
FROM (
  SELECT d.what, d.comment, d.initprivs,
    CASE d.classid
    WHEN 'pg_proc'::regclass THEN (
      SELECT 'kind ' || p.prokind::text || ' owner ' || p.proowner::regrole || ' acl ' || coalesce(p.proacl::text, '-')
             || ' leakproof ' || p.proleakproof::text || E'\n  '
             || CASE WHEN p.prokind = 'a' THEN (
                  SELECT format('aggregate %s(%s) returns %s: kind %s direct %s trans %s final %s combine %s '
                                'serial %s deserial %s mtrans %s minv %s mfinal %s finalextra %s mfinalextra %s '
                                'finalmodify %s mfinalmodify %s sortop %s stype %s sspace %s mstype %s msspace %s '
                                'init %s minit %s parallel %s strict %s volatile %s',
                                p.oid::regproc, pg_get_function_identity_arguments(p.oid),
                                pg_get_function_result(p.oid), a.aggkind, a.aggnumdirectargs,
                                a.aggtransfn::regprocedure, a.aggfinalfn::regprocedure,
                                a.aggcombinefn::regprocedure, a.aggserialfn::regprocedure,
                                a.aggdeserialfn::regprocedure, a.aggmtransfn::regprocedure,
                                a.aggminvtransfn::regprocedure, a.aggmfinalfn::regprocedure,
                                a.aggfinalextra, a.aggmfinalextra, a.aggfinalmodify, a.aggmfinalmodify,
                                a.aggsortop::regoperator, a.aggtranstype::regtype, a.aggtransspace,
                                a.aggmtranstype::regtype, a.aggmtransspace,
                                coalesce(a.agginitval, '-'), coalesce(a.aggminitval, '-'),
                                p.proparallel, p.proisstrict, p.provolatile)
                  FROM pg_aggregate a WHERE a.aggfnoid = p.oid)
                ELSE pg_get_functiondef(p.oid) END
      FROM pg_proc p WHERE p.oid = d.objid)
    WHEN 'pg_type'::regclass THEN (
      SELECT format('type %s: type %s category %s preferred %s len %s byval %s align %s storage %s '
                    'in %s out %s recv %s send %s modin %s modout %s analyze %s subscript %s elem %s '
                    'array %s relation %s basetype %s typmod %s notnull %s collation %s delim %s '
                    'default %s owner %s acl %s',
                    t.oid::regtype, t.typtype, t.typcategory, t.typispreferred, t.typlen, t.typbyval,
                    t.typalign, t.typstorage, t.typinput::regprocedure, t.typoutput::regprocedure,
                    t.typreceive::regprocedure, t.typsend::regprocedure, t.typmodin::regprocedure,
                    t.typmodout::regprocedure, t.typanalyze::regprocedure, t.typsubscript::regprocedure,
                    t.typelem::regtype, t.typarray::regtype, t.typrelid::regclass,
                    t.typbasetype::regtype, t.typtypmod, t.typnotnull,
                    (SELECT collname FROM pg_collation WHERE oid = t.typcollation),
                    t.typdelim, coalesce(t.typdefault, '-'), t.typowner::regrole,
                    coalesce(t.typacl::text, '-'))
             || coalesce((SELECT string_agg(format(E'\n  attribute %s %s collation %s', a.attname,
                                                   format_type(a.atttypid, a.atttypmod),
                                                   (SELECT collname FROM pg_collation WHERE oid = a.attcollation)),
                                            '' ORDER BY a.attnum)
                          FROM pg_attribute a
                          WHERE a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped
                            AND (SELECT relkind FROM pg_class WHERE oid = t.typrelid) = 'c'), '')
             || coalesce((SELECT string_agg(E'\n  constraint ' || conname || ' ' || pg_get_constraintdef(oid), '' ORDER BY conname)
                          FROM pg_constraint WHERE contypid = t.oid), '')
             || coalesce((SELECT E'\n  labels ' || string_agg(enumlabel, ',' ORDER BY enumsortorder)
                          FROM pg_enum WHERE enumtypid = t.oid), '')
      FROM pg_type t WHERE t.oid = d.objid)
    WHEN 'pg_cast'::regclass THEN (
      SELECT format('cast %s -> %s: function %s context %s method %s',
                    c.castsource::regtype, c.casttarget::regtype, c.castfunc::regprocedure,
                    c.castcontext, c.castmethod)
      FROM pg_cast c WHERE c.oid = d.objid)
    WHEN 'pg_operator'::regclass THEN (
      SELECT format('operator %s: kind %s code %s com %s negate %s rest %s join %s merges %s hashes %s '
                    'result %s owner %s',
                    o.oid::regoperator, o.oprkind, o.oprcode::regprocedure, o.oprcom::regoperator,
                    o.oprnegate::regoperator, o.oprrest::regprocedure, o.oprjoin::regprocedure,
                    o.oprcanmerge, o.oprcanhash, o.oprresult::regtype, o.oprowner::regrole)
      FROM pg_operator o WHERE o.oid = d.objid)
    WHEN 'pg_namespace'::regclass THEN (
      SELECT format('schema %s: owner %s acl %s', n.nspname, n.nspowner::regrole, coalesce(n.nspacl::text, '-'))
      FROM pg_namespace n WHERE n.oid = d.objid)
    WHEN 'pg_class'::regclass THEN (
      SELECT format('relation %s: kind %s persistence %s owner %s acl %s options %s config %s',
                    c.oid::regclass, c.relkind, c.relpersistence, c.relowner::regrole,
                    coalesce(c.relacl::text, '-'), coalesce(c.reloptions::text, '-'),
                    coalesce((SELECT x.extcondition[array_position(x.extconfig, c.oid)]
                              FROM pg_extension x WHERE x.extname = 'zimpra'
                                AND c.oid = ANY (x.extconfig)), '-'))
             || coalesce(E'\n  view: ' || pg_get_viewdef(c.oid), '')
             || coalesce((SELECT string_agg(format(E'\n  column %s %s notnull %s default %s collation %s acl %s comment %s',
                                                   a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,
                                                   coalesce(pg_get_expr(ad.adbin, ad.adrelid), '-'),
                                                   (SELECT collname FROM pg_collation WHERE oid = a.attcollation),
                                                   coalesce(a.attacl::text, '-'),
                                                   coalesce(col_description(c.oid, a.attnum), '')), '' ORDER BY a.attnum)
                          FROM pg_attribute a
                          LEFT JOIN pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
                          WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), '')
             || coalesce((SELECT string_agg(E'\n  constraint ' || conname || ' ' || pg_get_constraintdef(oid), '' ORDER BY conname)
                          FROM pg_constraint WHERE conrelid = c.oid), '')
             || coalesce((SELECT string_agg(E'\n  index ' || pg_get_indexdef(indexrelid), '' ORDER BY indexrelid::regclass::text)
                          FROM pg_index WHERE indrelid = c.oid), '')
             || coalesce((SELECT string_agg(E'\n  trigger ' || pg_get_triggerdef(oid), '' ORDER BY tgname)
                          FROM pg_trigger WHERE tgrelid = c.oid AND NOT tgisinternal), '')
             || coalesce((SELECT string_agg(E'\n  policy ' || polname, '' ORDER BY polname)
                          FROM pg_policy WHERE polrelid = c.oid), '')
      FROM pg_class c WHERE c.oid = d.objid)
    ELSE 'an object of ' || d.classid::regclass || ' that this description does not cover'
    END AS def
  FROM described d
) x
ORDER BY what;

-- The extension itself: its version and schema, and what it is configured to dump.
SELECT format('extension %s %s: schema %s relocatable %s owner %s config %s', extname, extversion,
              extnamespace::regnamespace, extrelocatable, extowner::regrole,
              coalesce((SELECT string_agg(c::regclass::text, ',' ORDER BY c::regclass::text)
                        FROM unnest(extconfig) c), '-'))
FROM pg_extension WHERE extname = 'zimpra';

-- Roles the scripts create, with their attributes (global objects, not members).
SELECT format('role %s: login %s inherit %s', rolname, rolcanlogin, rolinherit)
FROM pg_roles WHERE rolname LIKE 'zimpra%' ORDER BY rolname;
