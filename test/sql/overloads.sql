-- What the catalog promises to drivers and to Citus users, checked against the pages that say
-- it: every overload set where an untyped argument could mean a string or something else is
-- in docs/drivers.md, every function that Citus refuses over columns in UPDATE and DELETE is in
-- docs/cluster.md; and a smallint argument resolves wherever an integer is taken, as the
-- integer call does (psycopg 3 sends small Python ints as smallint).
\set VERBOSITY terse
SET client_min_messages = warning;
\getenv abs_srcdir PG_ABS_SRCDIR
\set drivers_doc `cat :abs_srcdir/../docs/drivers.md`
\set cluster_doc `cat :abs_srcdir/../docs/cluster.md`

CREATE TEMP VIEW ext_proc AS
SELECT p.*, CASE WHEN n.nspname = 'public' THEN '' ELSE n.nspname || '.' END || p.proname AS fn
  FROM pg_proc p
  JOIN pg_namespace n ON n.oid = p.pronamespace
  JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
  JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'zimpra';

-- The lines of a page's section, from its heading to the next heading of its level or above.
CREATE FUNCTION pg_temp.section(doc text, heading text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  l text;
  inside boolean := false;
  level int := length(substring(heading FROM '^#+'));
BEGIN
  FOREACH l IN ARRAY string_to_array(doc, E'\n') LOOP
    EXIT WHEN inside AND l ~ ('^#{1,' || level || '} ');
    IF inside THEN RETURN NEXT l; END IF;
    inside := inside OR l = heading;
  END LOOP;
END
$$;

-- Overload sets: a position where one form takes a string type and another form a type of
-- another category. An untyped argument (node-postgres, postgres.js, JDBC under
-- stringtype=unspecified) there takes the string form, whatever the driver meant. Each set is a
-- row of the table in docs/drivers.md, which says what the untyped call does and the one cast
-- for the other reading; a new set fails here until the page lists it.
CREATE TEMP VIEW overload_sets AS
WITH pos AS (
  SELECT fn, t.typcategory = 'S' AS is_string, i
    FROM ext_proc p, generate_subscripts(p.proargtypes::oid[], 1) AS i, pg_type t
   WHERE t.oid = (p.proargtypes::oid[])[i]
)
SELECT DISTINCT a.fn FROM pos a JOIN pos b USING (fn, i) WHERE a.is_string AND NOT b.is_string;

CREATE TEMP VIEW documented_sets AS
SELECT DISTINCT m[1] AS fn
  FROM pg_temp.section(:'drivers_doc', '## Untyped arguments where another form could be meant') AS l,
       regexp_matches(split_part(l, '|', 2), '`([a-z_.0-9]+)`', 'g') AS m
 WHERE l ~ '^\| `';

SELECT count(*) > 10 AS sets_found FROM overload_sets;
SELECT coalesce(o.fn, d.fn) AS fn,
       CASE WHEN d.fn IS NULL THEN 'not in docs/drivers.md' ELSE 'no such overload set' END AS problem
  FROM overload_sets o FULL JOIN documented_sets d USING (fn)
 WHERE o.fn IS NULL OR d.fn IS NULL ORDER BY 1;

-- Citus refuses a STABLE function over columns in the UPDATE or DELETE of a distributed table:
-- docs/cluster.md lists every one, with the operators that call one.
CREATE TEMP VIEW citus_refused AS
SELECT oid::regprocedure::text AS item FROM ext_proc WHERE provolatile = 's' AND pronargs > 0
UNION ALL
SELECT o.oid::regoperator::text FROM pg_operator o JOIN ext_proc p ON p.oid = o.oprcode
 WHERE p.provolatile = 's';

CREATE TEMP VIEW citus_documented AS
SELECT (regexp_match(l, '^- `([^`]+)`'))[1] AS item
  FROM pg_temp.section(:'cluster_doc', '### Functions refused in UPDATE and DELETE') AS l
 WHERE l ~ '^- `[^`]+`$';

SELECT count(*) > 20 AS refused_found FROM citus_refused;
SELECT coalesce(r.item, d.item) AS item,
       CASE WHEN d.item IS NULL THEN 'not in docs/cluster.md' ELSE 'not STABLE (or no such function)' END AS problem
  FROM citus_refused r FULL JOIN citus_documented d USING (item)
 WHERE r.item IS NULL OR d.item IS NULL ORDER BY 1;

-- smallint wherever an integer is taken. Each function with an integer or bigint parameter is
-- called twice with NULLs of its parameter types (polymorphic ones as integer): once with integer
-- and once with smallint at every integer or bigint position. The smallint call must resolve to
-- the declaration the integer call resolves to, or to one made for smallint (the same
-- parameters with smallint there). Functions are resolved without running them (the stored
-- parse tree of a view); procedures run with the NULLs, which each refuses before doing
-- anything, and must fail alike.
CREATE FUNCTION pg_temp.chosen(fn text, call text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text;
BEGIN
  BEGIN
    EXECUTE format('CREATE TEMP VIEW chosen_v AS SELECT %s AS r', call);
  EXCEPTION WHEN invalid_table_definition THEN  -- a void result cannot be a view column
    EXECUTE format('CREATE TEMP VIEW chosen_v AS SELECT (%s) IS NULL AS r', call);
  END;
  SELECT string_agg(DISTINCT f.oid::text, ',') INTO r
    FROM pg_rewrite w, regexp_matches(w.ev_action::text, ':funcid (\d+)', 'g') AS m(id), ext_proc f
   WHERE w.ev_class = 'chosen_v'::regclass AND f.oid = m.id[1]::oid AND f.fn = chosen.fn;
  DROP VIEW chosen_v;
  RETURN r;
EXCEPTION WHEN others THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END
$$;

CREATE FUNCTION pg_temp.called(call text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE 'CALL ' || call;
  RETURN 'no error';
EXCEPTION WHEN others THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END
$$;

CREATE TEMP TABLE smallint_calls AS
SELECT p.oid, p.fn, p.prokind, p.proargtypes::oid[] AS args,
       string_agg(CASE WHEN t IN ('int4'::regtype, 'int8'::regtype) THEN 'NULL::integer'
                       WHEN ty.typtype = 'p' AND ty.typname ~ 'array$' THEN 'NULL::integer[]'
                       WHEN ty.typtype = 'p' THEN 'NULL::integer'
                       ELSE 'NULL::' || t::regtype::text END, ', ' ORDER BY i) AS int_args,
       string_agg(CASE WHEN t IN ('int4'::regtype, 'int8'::regtype) THEN 'NULL::smallint'
                       WHEN ty.typtype = 'p' AND ty.typname ~ 'array$' THEN 'NULL::integer[]'
                       WHEN ty.typtype = 'p' THEN 'NULL::integer'
                       ELSE 'NULL::' || t::regtype::text END, ', ' ORDER BY i) AS small_args
  FROM ext_proc p,
       -- CALL takes the OUT parameters of a procedure too
       unnest(CASE WHEN p.prokind = 'p' THEN coalesce(p.proallargtypes, p.proargtypes::oid[])
                   ELSE p.proargtypes::oid[] END) WITH ORDINALITY AS u(t, i), pg_type ty
 WHERE ty.oid = u.t
   AND p.proargtypes::oid[] && ARRAY['int4'::regtype, 'int8'::regtype]::oid[]
   AND NOT p.proargtypes::oid[] && ARRAY['internal'::regtype, 'cstring'::regtype]::oid[]
 GROUP BY p.oid, p.fn, p.prokind, p.proargtypes;

CREATE TEMP TABLE smallint_outcomes AS
SELECT c.fn, c.oid::regprocedure::text AS declared, c.prokind,
       CASE WHEN c.prokind = 'p' THEN pg_temp.called(format('%s(%s)', c.fn, c.int_args))
            ELSE pg_temp.chosen(c.fn, format('%s(%s)', c.fn, c.int_args)) END AS int_call,
       CASE WHEN c.prokind = 'p' THEN pg_temp.called(format('%s(%s)', c.fn, c.small_args))
            ELSE pg_temp.chosen(c.fn, format('%s(%s)', c.fn, c.small_args)) END AS small_call,
       c.args
  FROM smallint_calls c;

SELECT count(*) > 100 AS calls_made, count(*) FILTER (WHERE prokind = 'p') > 5 AS procedures_called
  FROM smallint_outcomes;
SELECT o.declared,
       CASE WHEN o.int_call ~ '^\d+$' THEN o.int_call::oid::regprocedure::text ELSE o.int_call END AS int_call,
       CASE WHEN o.small_call ~ '^\d+$' THEN o.small_call::oid::regprocedure::text ELSE o.small_call END AS small_call
  FROM smallint_outcomes o
 WHERE NOT (
   CASE WHEN o.prokind = 'p'
        THEN o.small_call = o.int_call AND o.int_call !~ '^(42883|42725)'
        ELSE o.int_call ~ '^\d+$' AND o.small_call ~ '^\d+$' AND (
               o.small_call = o.int_call
               OR (SELECT string_agg(CASE WHEN t IN ('int4'::regtype, 'int8'::regtype)
                                          THEN 'int2'::regtype::oid ELSE t END::text, ' ' ORDER BY i)
                     FROM pg_proc ip, unnest(ip.proargtypes::oid[]) WITH ORDINALITY AS u(t, i)
                    WHERE ip.oid = o.int_call::oid)
                  = (SELECT sp.proargtypes::text FROM pg_proc sp WHERE sp.oid = o.small_call::oid))
   END)
 ORDER BY 1;

-- The smallint forms give the integer forms' results.
SELECT plvstr.is_prefix(1234::int2, 12::int2) AS prefix, plvstr.is_prefix(1234::int2, 13::int2) AS not_prefix,
       plvstr.is_prefix(-123::int2, -12::int2) AS negative, plvstr.is_prefix(0::int2, 0::int2) AS zero,
       zimpra.to_char((-32768)::int2) AS to_char_min, zimpra.to_char(NULL::int2) AS to_char_null;
SELECT plunit.assert_equals(7::int2, 7::int2, 'same'), plunit.assert_not_equals(7::int2, 8::int2, 'differ');
SELECT plunit.assert_equals(7::int2, 8::int2, 'smallints differ');
SELECT plunit.assert_not_equals(7::int2, 7::int2, 'smallints equal');
SELECT plunit.assert_equals(7::int2, 7::int2, NULL);
SELECT plunit.assert_equals(NULL::int2, 7::int2, 'a NULL fails');
SELECT plunit.assert_equals(1::int2, 1::int2, 'follow-up');
