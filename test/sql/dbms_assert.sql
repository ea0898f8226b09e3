-- dbms_assert: quoting and name checks. Every check either returns its argument unchanged or
-- raises its own SQLSTATE (44001 schema, 44002 object, 44003 simple name, 44004 qualified name).
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

CREATE FUNCTION pg_temp.check_of(fn text, arg text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  result text;
BEGIN
  EXECUTE format('SELECT dbms_assert.%I($1)', fn) INTO result USING arg;
  RETURN CASE WHEN result IS NOT DISTINCT FROM arg THEN 'accept' ELSE 'CHANGED: ' || result END;
EXCEPTION WHEN OTHERS THEN
  RETURN 'reject ' || SQLSTATE;
END
$$;

-- Hostile and ordinary inputs against the two syntax checks.
SELECT quote_nullable(arg) AS arg, pg_temp.check_of('simple_sql_name', arg) AS simple,
       pg_temp.check_of('qualified_sql_name', arg) AS qualified
FROM (VALUES
  ('abc'), ('_x1'), ('a$b'), ('ABC'), ('é'), ('"a b"'), ('"a.b"'), ('"a""b"'), ('"; DROP TABLE t; --"'),
  ('a.b'), ('a.b.c'), (' a . b '), ('"a b".b'), ('"a"".b'), ('"".a'), ('   '),
  ('1abc'), ('$a'), ('ab!'), ('a b'), (''), (NULL), ('""'), ('"'), ('"a'), ('a"'), ('"a"b"'), ('"a""'),
  ('a.'), ('.a'), ('a..b'), ('a. .b'), ('"a'), ('a;b'), ('a; DROP TABLE t'), ('a--b'), ('a/*c*/'),
  ('a''b'), ('''a'''), ('a)'), (E'a\nb'), (E'a\n.\tb'), (E'a\u000b.b'), (E'a\u000c'),
  ('“a”'), ('a＂b'), ('ʼa'), ('a‘b'), ('«a»')
) AS t(arg);
-- A word the server reads as a reserved keyword is no name to it: pasted as a column,
-- current_user or true would let every row pass a filter. Keywords that may name a column stay
-- names, as does any keyword in quotes or after a dot.
SELECT arg, pg_temp.check_of('simple_sql_name', arg) AS simple,
       pg_temp.check_of('qualified_sql_name', arg) AS qualified
FROM (VALUES ('current_user'), ('TRUE'), ('null'), ('select'), ('left'), ('current_schema'),
  (' User .x'), ('"current_user"'), ('"null".x'), ('s.current_user'), ('name'), ('timestamp'),
  ('values'), ('nulls')) AS t(arg);

-- The quoting functions, and EXECUTE of what they build: only the quoted name or literal comes
-- out, however hostile the input.
SELECT dbms_assert.enquote_literal('it''s') AS literal, dbms_assert.enquote_literal(E'a\\b') AS backslash,
       dbms_assert.enquote_name('AbC', false) AS name_kept, dbms_assert.enquote_name('AbC') AS name_lowered,
       dbms_assert.enquote_name('abc', true) AS plain, dbms_assert.enquote_name('select') AS keyword,
       dbms_assert.enquote_name('a"b') AS quote_inside, dbms_assert.noop('x; y') AS noop,
       dbms_assert.enquote_literal(NULL) IS NULL AS literal_strict, dbms_assert.enquote_name(NULL) IS NULL AS name_strict;
CREATE TABLE victim (x int);
CREATE FUNCTION pg_temp.executed(v text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  lit text;
  col text;
BEGIN
  EXECUTE 'SELECT ' || dbms_assert.enquote_literal(v) INTO lit;
  EXECUTE 'SELECT 1 AS ' || dbms_assert.enquote_name(v, false) INTO col;
  RETURN CASE WHEN lit = v THEN 'literal ok' ELSE 'LITERAL CHANGED' END;
END
$$;
SELECT quote_literal(v) AS input, pg_temp.executed(v) AS executed,
       (SELECT count(*) FROM victim) AS victim_rows, to_regclass('victim') IS NOT NULL AS victim_kept
FROM (VALUES ('x'), ('it''s'), ($$'); DROP TABLE victim; --$$), (E'\\'' ; DROP TABLE victim; --'),
             ('a"b'), ('" ; DROP TABLE victim; --'), ($$"; INSERT INTO victim VALUES (1); --$$),
             ('$$'), ('$a$ x $a$'), (E'a\nb'), ('Ab"C'), ('“x”')) AS t(v);
-- A quoted name comes back as the very name in a statement's result columns.
CREATE TEMP TABLE names_seen (want text, got text);
DO $$
DECLARE
  v text;
  got text;
BEGIN
  FOREACH v IN ARRAY ARRAY['a"b', '" ; DROP TABLE victim; --', 'Ab C', 'select', '“x”', E'x\ny'] LOOP
    EXECUTE 'CREATE TEMP TABLE quoted_probe AS SELECT 1 AS ' || dbms_assert.enquote_name(v, false);
    SELECT attname INTO got FROM pg_attribute WHERE attrelid = 'quoted_probe'::regclass AND attnum = 1;
    INSERT INTO names_seen VALUES (v, got);
    DROP TABLE quoted_probe;
  END LOOP;
END
$$;
SELECT quote_literal(want) AS want, got = want AS same_name FROM names_seen;

-- schema_name: an existing schema the user may use; object_name: an existing relation.
CREATE SCHEMA assert_hidden;
CREATE ROLE regress_assert_user;
SELECT arg, pg_temp.check_of('schema_name', arg) AS schema_name FROM (VALUES
  ('public'), ('pg_catalog'), ('PUBLIC'), ('"public"'), ('assert_hidden'), ('no_such_schema'),
  ('public.x'), ('a"b'), (''), (NULL), (' public ')) AS t(arg);
SET ROLE regress_assert_user;
SELECT pg_temp.check_of('schema_name', 'assert_hidden') AS without_usage, pg_temp.check_of('schema_name', 'public') AS with_usage;
-- A relation name in a schema the user may not use: the server's lookup refuses it first.
SELECT pg_temp.check_of('object_name', 'assert_hidden.x') AS object_without_usage;
RESET ROLE;
SELECT arg, pg_temp.check_of('object_name', arg) AS object_name FROM (VALUES
  ('victim'), ('public.victim'), ('VICTIM'), ('"victim"'), ('pg_class'), ('pg_catalog.pg_class'),
  ('pg_namespace_oid_index'), ('no_such_table'), ('now'), ('pg_catalog.now'), ('assert_hidden.x'),
  (''), (NULL)) AS t(arg);
-- The lookup alone reads any run of characters up to a dot or a blank as one name, so it finds
-- relations and schemas created under hostile names. Text a statement would not read as that
-- very name is refused before the catalogue is asked; the quoted twin names it safely.
CREATE TABLE victim2 (i int);
CREATE TEMP TABLE hostile (n text);
INSERT INTO hostile VALUES ('pg_class;drop/**/table/**/victim2;--'), ('x;y'), ('x/*'), ('d"q'),
  ('a-b'), ('select'), ('current_user'), ('a b'), ('x)'), (E'x\n'), ('x--'), ($$x'$$);
DO $$
DECLARE
  n text;
BEGIN
  FOR n IN SELECT hostile.n FROM hostile LOOP
    EXECUTE format('CREATE TABLE %I (i int)', n);
    IF n NOT LIKE 'pg\_%' THEN  -- the prefix is kept for system schemas
      EXECUTE format('CREATE SCHEMA %I', n);
    END IF;
  END LOOP;
END
$$;
SELECT quote_literal(n) AS name, pg_temp.check_of('object_name', n) AS object_name,
       pg_temp.check_of('schema_name', n) AS schema_name,
       pg_temp.check_of('object_name', quote_ident(n)) AS quoted_object,
       pg_temp.check_of('schema_name', quote_ident(n)) AS quoted_schema
FROM hostile;
SELECT pg_temp.failure_of($$DO 'BEGIN EXECUTE ''SELECT count(*) FROM '' || dbms_assert.object_name(''pg_class;drop/**/table/**/victim2;--''); END'$$) AS pasted,
       to_regclass('victim2') IS NOT NULL AS victim2_kept;
DO $$
DECLARE
  n text;
BEGIN
  FOR n IN SELECT hostile.n FROM hostile LOOP
    EXECUTE format('DROP TABLE %I', n);
    EXECUTE format('DROP SCHEMA IF EXISTS %I', n);
  END LOOP;
END
$$;
-- Errors of the server's own name parsing come through as they are, for text that is a name.
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT dbms_assert.object_name('a.b.c.d')$$), ($$SELECT dbms_assert.object_name('other_db.public.victim')$$),
  ($$SELECT dbms_assert.object_name('"unclosed')$$), ($$SELECT dbms_assert.schema_name('"unclosed')$$)
) AS t(sql);
-- The error texts, and a follow-up call after them.
\set VERBOSITY default
SELECT dbms_assert.simple_sql_name('a b');
SELECT dbms_assert.qualified_sql_name('a.');
SELECT dbms_assert.schema_name(NULL);
SELECT dbms_assert.object_name('no_such_table');
SELECT dbms_assert.simple_sql_name('ok') AS after_errors, dbms_assert.object_name('victim') AS object;
DROP ROLE regress_assert_user;
