-- plvsubst: template substitution with the session's keyword or a keyword per call.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- From a delimited list and from arrays of any element type; NULL elements print as NULL,
-- values that contain the keyword are put in as they are, values left over are ignored.
SELECT template, vals, delim, quote_nullable(plvsubst.string(template, vals, delim)) AS result
FROM (VALUES
  ('Hello %s and %s!', 'a,b', ','),
  ('%s-%s', 'a;b', ';'),
  ('%s-%s', 'a,b', NULL),
  ('%s|%s', 'a::b::c', '::'),
  ('x', '', ','),
  ('no keyword', 'a,b,c', ','),
  ('%s and %s', '%s,%s', ','),
  ('%s%s%s', 'x,%s,y', ','),
  ('%%s', 'a', ','),
  ('%s', 'a', ','),
  ('', 'a', ','),
  ('é%sö%s€', 'ä,日本', ','),
  ('%s', 'aé,b', 'é')
) AS t(template, vals, delim);
SELECT plvsubst.string('%s+%s=%s', '{1,2,3}'::int4[]) AS ints,
       plvsubst.string('%s %s', '{1,NULL}'::int4[], NULL) AS null_element,
       plvsubst.string('%s / %s', ARRAY[date '2024-02-29', NULL]) AS dates,
       plvsubst.string('[%s]', ARRAY[1.5::numeric, 2]) AS numerics,
       plvsubst.string('%s', ARRAY['%s'::text]) AS keyword_value,
       plvsubst.string('<$>', ARRAY['x'], '$') AS keyword_per_call,
       plvsubst.string('a', '{}'::int[]) AS empty_array,
       plvsubst.string(NULL, 'a') IS NULL AS null_template, plvsubst.string('%s', NULL::text) IS NULL AS null_values,
       plvsubst.string('%s', NULL::int[]) IS NULL AS null_array;

-- Keywords of several characters and multibyte keywords and separators match at character
-- starts only and are skipped whole.
SELECT template, keyword, plvsubst.string(template, 'X,Y', ',', keyword) AS result
FROM (VALUES ('a$$b$$c', '$$'), ('é€é€x', '€'), ('日本語日本', '日本'), ('aaa', 'aa'),
             ('%s', 'é'), ('%s', '%s%s')) AS t(template, keyword);

-- The session's keyword.
SELECT plvsubst.subst() AS initial;
SELECT plvsubst.setsubst('$$');
SELECT plvsubst.subst() AS set, plvsubst.string('$$ and $$', 'x,y') AS used, plvsubst.string('%s', 'x') AS old_one;
SELECT plvsubst.setsubst();
SELECT plvsubst.subst() AS reset;
BEGIN;
SELECT plvsubst.setsubst('#');
ROLLBACK;
SELECT plvsubst.subst() AS after_rollback;
SELECT plvsubst.setsubst(NULL);
SELECT plvsubst.subst() AS unchanged_after_null;
-- An empty keyword matches at the first character without moving on: every value goes there
-- and then there are too few.
SELECT plvsubst.setsubst('');
SELECT pg_temp.failure_of($$SELECT plvsubst.string('ab', 'x,y')$$) AS empty_keyword,
       plvsubst.string('', 'x') AS empty_template;
SELECT plvsubst.setsubst();

-- Errors, and a follow-up call after them.
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT plvsubst.string('%s %s', '{1}'::int[])$$),
  ($$SELECT plvsubst.string('x %s', '')$$),
  ($$SELECT plvsubst.string('%s', '{}'::int[])$$),
  ($$SELECT plvsubst.string('%s', '{{1,2},{3,4}}'::int[])$$),
  ($$SELECT plvsubst.setsubst(NULL)$$)
) AS t(sql);
SELECT plvsubst.string('%s %s', '{1}'::int[]);
SELECT plvsubst.string('%s %s', '{1,2}'::int[]) AS after_error;

-- In an EUC_JP database, where a character's second byte can look like the start of another,
-- a keyword is still found at character starts only.
SELECT current_database() AS regress_db \gset
CREATE DATABASE zimpra_plvsubst_eucjp ENCODING 'EUC_JP' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_plvsubst_eucjp
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
-- The keyword is the character whose bytes are the second byte of 本 and the first of 日.
SELECT convert_from(substring(convert_to('本日', 'EUC_JP') FROM 2 FOR 2), 'EUC_JP') AS straddling \gset
SELECT plvsubst.string('日本%s語', 'x') AS ascii_keyword, plvsubst.string('本日本', 'X,Y', ',', '本') AS keyword_char,
       plvsubst.string('本日', 'X', ',', :'straddling') = '本日' AS no_match_inside,
       plvsubst.string(:'straddling' || '本日', 'X', ',', :'straddling') = 'X本日' AS match_at_start;
\c :regress_db
DROP DATABASE zimpra_plvsubst_eucjp;
