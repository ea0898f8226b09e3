-- Regular expressions with the dialect's argument order, flags and defaults.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
SET search_path = zimpra, public, pg_catalog;

-- regexp_instr at every arity
SELECT label, result FROM (VALUES
  ('first',                 regexp_instr('abcabc', 'b')),
  ('from position 3',       regexp_instr('abcabc', 'b', 3)),
  ('occurrence 2',          regexp_instr('abcabc', 'b', 1, 2)),
  ('occurrence 3',          regexp_instr('abcabc', 'b', 1, 3)),
  ('end of match',          regexp_instr('abcabc', 'bc', 1, 1, 1)),
  ('return option 7',       regexp_instr('abcabc', 'bc', 1, 1, 7)),
  ('NULL flags',            regexp_instr('abcabc', 'B', 1, 1, 0, NULL)),
  ('flags i',               regexp_instr('abcabc', 'B', 1, 1, 0, 'i')),
  ('group 2',               regexp_instr('xabc', 'a(b)(c)', 1, 1, 0, '', 2)),
  ('group 2 end',           regexp_instr('xabc', 'a(b)(c)', 1, 1, 1, '', 2)),
  ('group 3',               regexp_instr('xabc', 'a(b)(c)', 1, 1, 0, '', 3)),
  ('no groups, group 1',    regexp_instr('xabc', 'bc', 1, 1, 0, '', 1)),
  ('no groups, group 2',    regexp_instr('xabc', 'bc', 1, 1, 0, '', 2)),
  ('group not taking part', regexp_instr('xb', 'a|(b)|(c)', 1, 1, 0, '', 2)),
  ('empty matches',         regexp_instr('abc', 'x*', 1, 4)),
  ('past empty matches',    regexp_instr('abc', 'x*', 1, 5)),
  ('position past the end', regexp_instr('abc', 'c', 9)),
  ('characters, not bytes', regexp_instr('äöüb', 'b')),
  ('g accepted',            regexp_instr('abab', 'b', 1, 2, 0, 'g')),
  ('NULL source',           regexp_instr(NULL, 'b')),
  ('NULL occurrence',       regexp_instr('abc', 'b', 1, NULL)),
  ('NULL group',            regexp_instr('abc', 'b', 1, 1, 0, 'i', NULL))
) AS t(label, result);

-- flags, left to right
SELECT flags, regexp_instr(E'ab\nAB', '^a', 1, 2, 0, flags) AS second_line_a,
       regexp_instr('a.b', '.', 1, 1, 0, flags) AS dot,
       regexp_instr('a b', 'a b', 1, 1, 0, flags) AS spaced,
       regexp_replace(E'Ab\nab', '^a', '_', flags) AS replaced
FROM (VALUES (''), ('i'), ('c'), ('ic'), ('ci'), ('n'), ('in'), ('m'), ('s'), ('ns'), ('p'), ('w'),
             ('q'), ('x'), ('xt'), ('b'), ('e')) AS t(flags);

-- regexp_replace: every match unless an occurrence is given
SELECT label, result FROM (VALUES
  ('three arguments',   regexp_replace('abab', 'b', 'X')),
  ('flags g',           regexp_replace('abab', 'b', 'X', 'g')),
  ('flags i',           regexp_replace('abAB', 'B', 'X', 'i')),
  ('empty flags',       regexp_replace('abab', 'b', 'X', '')),
  ('back reference',    regexp_replace('abab', '(a)(b)', '\2\1')),
  ('position 3',        regexp_replace('abab', 'b', 'X', 3)),
  ('occurrence 2',      regexp_replace('ababab', 'b', 'X', 1, 2)),
  ('occurrence 0',      regexp_replace('ababab', 'b', 'X', 1, 0)),
  ('occurrence, flags', regexp_replace('aBabAb', 'b', 'X', 1, 2, 'i')),
  ('NULL flags ext',    regexp_replace('abab', 'b', 'X', 1, 1, NULL)),
  ('NULL pattern',      regexp_replace('abab', NULL, 'X')),
  ('NULL replacement',  regexp_replace('abab', 'b', NULL)),
  ('NULL flags',        regexp_replace('abab', 'b', 'X', NULL::text)),
  ('NULL position',     regexp_replace('abab', 'b', 'X', NULL::int)),
  ('NULL pattern ext',  regexp_replace('abab', NULL, 'X', 2, 1))
) AS t(label, result);

SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT regexp_instr(''abc'', ''b'', 1, 1, 0, ''z'')'),
  ('SELECT regexp_instr(''abc'', ''b'', 1, 1, 0, ''iä'')'),
  ('SELECT regexp_instr(''abc'', ''b'', 0)'),
  ('SELECT regexp_instr(''abc'', ''b'', 1, 0)'),
  ('SELECT regexp_instr(''abc'', ''b'', 1, 1, -1)'),
  ('SELECT regexp_instr(''abc'', ''b'', 1, 1, 0, '''', -1)'),
  ('SELECT regexp_instr(''abc'', ''('')'),
  ('SELECT regexp_replace(''abc'', ''b'', ''x'', ''1'')'),
  ('SELECT regexp_replace(''abc'', ''b'', ''x'', ''G'')'),
  ('SELECT regexp_replace(''abc'', ''b'', ''x'', 0)'),
  ('SELECT regexp_replace(''abc'', ''b'', ''x'', 1, -1)'),
  ('SELECT regexp_replace(''abc'', ''b'', ''x'', 1, 1, ''g'')'),
  ('SELECT regexp_replace(''abc'', ''b'', ''x'', 1, 1, ''y'')')
) AS t(sql);
SELECT regexp_replace('abc', 'b', 'x', '1i');
SELECT regexp_instr('abc', 'c') AS after_errors, regexp_replace('abc', 'c', 'C') AS replace_after_errors;

-- the dialect's forms take the unqualified names ahead of pg_catalog's
RESET search_path;
SELECT regexp_replace('abab', 'b', 'X') AS builtin_first_only, zimpra.regexp_replace('abab', 'b', 'X') AS dialect_all;
