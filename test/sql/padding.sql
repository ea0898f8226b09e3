-- Padding by display width and the length of blank-padded strings, in a UTF-8 database and in
-- a single-byte one. Results are shown in brackets so that spaces at the edges are visible.
SELECT current_database() AS regress_db \gset
CREATE DATABASE zimpra_padding_utf8 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
CREATE DATABASE zimpra_padding_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;

\c zimpra_padding_utf8
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;

-- 日 is two columns wide, U+0301 (combining acute) none, a tab -1.
SELECT s, n, f, '[' || zimpra.lpad(s, n, f) || ']' AS lpad, '[' || zimpra.rpad(s, n, f) || ']' AS rpad
FROM (VALUES
  ('abc', 5, 'xy'),
  ('abc', 6, 'xy'),
  ('abcdef', 3, 'x'),           -- too wide: cut to the leading part on both sides
  ('a', 4, '日'),               -- a wide fill that does not fit gives way to one space
  ('a', 5, '日'),
  ('a', 6, 'x日'),
  ('ab日', 3, ' '),             -- a wide character that would overrun the width
  ('ab日', 4, ' '),
  ('日本語', 5, '*'),
  ('日本語', 7, '*'),
  ('é' || E'\u0301' || 'x', 4, '.'),   -- a combining mark adds no width
  ('abc', 0, 'x'),
  ('abc', -3, 'x'),
  ('abc', 5, ''),               -- an empty fill means width 0
  ('', 3, 'ab'),
  ('', 0, 'ab'),
  (E'a\tb', 3, '-')             -- a control character counts -1
) AS t(s, n, f);

-- Without a fill the padding is spaces.
SELECT '[' || zimpra.lpad('日x', 6) || ']' AS lpad, '[' || zimpra.rpad('日x', 6) || ']' AS rpad,
       '[' || zimpra.lpad('日本', 3) || ']' AS lpad_cut, '[' || zimpra.rpad('日本', 3) || ']' AS rpad_cut;

-- Widths above 4000 are 4000.
SELECT length(zimpra.rpad('a', 10000, 'x')) AS rpad, length(zimpra.lpad('a', 2147483647)) AS lpad,
       length(zimpra.rpad('a', 10000, '日')) AS wide_chars, right(zimpra.rpad('a', 10000, '日'), 1) = ' ' AS space_last;

-- A fill that adds no width over a whole pass is used once and the padding ends there.
SELECT f, '[' || zimpra.rpad('ab', 10, f) || ']' AS rpad, length(zimpra.lpad('ab', 4000, f)) AS lpad_length
FROM (VALUES (E'\u0301'), (E'\u0301\u0301'), (E'x\t'), (E'\t'), (E'\t\tx')) AS t(f);

-- NULL in, NULL out.
SELECT zimpra.lpad(NULL, 5) IS NULL AS a, zimpra.lpad('x', NULL, 'y') IS NULL AS b,
       zimpra.rpad('x', 5, NULL) IS NULL AS c, zimpra.length(NULL::bpchar) IS NULL AS d;

-- Where every character is one column wide, the dialect's padding and PostgreSQL's agree.
SELECT count(*) AS cases,
       count(*) FILTER (WHERE zimpra.lpad(s, n, f) IS DISTINCT FROM lpad(s, n, f)) AS lpad_differs,
       count(*) FILTER (WHERE zimpra.rpad(s, n, f) IS DISTINCT FROM rpad(s, n, f)) AS rpad_differs,
       count(*) FILTER (WHERE zimpra.lpad(s, n) IS DISTINCT FROM lpad(s, n)) AS lpad2_differs,
       count(*) FILTER (WHERE zimpra.rpad(s, n) IS DISTINCT FROM rpad(s, n)) AS rpad2_differs
FROM (VALUES (''), ('a'), ('abc'), ('añb'), ('çàéüöß'), ('Grüße, Zoë')) AS s(s),
     generate_series(1, 14) AS n,
     (VALUES ('x'), ('xy'), ('é'), ('äöü'), (' ')) AS f(f);

-- Long values, stored out of line and compressed, are read whole.
CREATE TABLE long_values AS SELECT repeat('日本', 50000) AS s, repeat('a', 300000) AS a;
SELECT octet_length(zimpra.rpad(s, 9)) AS cut, length(zimpra.lpad(s, 200005, 'x')) AS width_capped,
       zimpra.lpad(a, 4) AS ascii_cut, length(zimpra.lpad(s || s, 3000, '-')) AS concatenated
FROM long_values;

-- length(bpchar) counts trailing blanks, characters not bytes.
SELECT zimpra.length('ab   '::bpchar) AS five, zimpra.length('é'::char(4)) AS four,
       zimpra.length('日本'::bpchar) AS two, zimpra.length(''::bpchar) AS zero,
       length('ab   '::bpchar) AS builtin_trims;

-- Ahead of pg_catalog in search_path the names resolve to these functions; length() of text and
-- varchar stays the built-in.
SET search_path = zimpra, pg_catalog, public;
SELECT '[' || lpad('日', 3) || ']' AS lpad, '[' || rpad('日', 3, 'x') || ']' AS rpad,
       length('ab  '::char(6)) AS bpchar_length, length('ab  ') AS text_length,
       length('ab  '::varchar) AS varchar_length;
RESET search_path;

\c zimpra_padding_latin1
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
SELECT getdatabaseencoding();

-- Every byte is one character of one column, control characters -1.
SELECT s, n, f, '[' || zimpra.lpad(s, n, f) || ']' AS lpad, '[' || zimpra.rpad(s, n, f) || ']' AS rpad,
       octet_length(zimpra.rpad(s, n, f)) AS bytes
FROM (VALUES
  ('café', 6, ' '),
  ('café', 3, ' '),
  ('a', 4, 'éü'),
  ('ÿÀ', 5, 'ß'),
  (E'\u00e9\tx', 4, '*'),
  ('abc', 0, 'é'),
  ('abc', 5, '')
) AS t(s, n, f);

SELECT '[' || zimpra.lpad('çà', 4) || ']' AS lpad, '[' || zimpra.rpad('çà', 4) || ']' AS rpad,
       length(zimpra.rpad('é', 10000, 'à')) AS capped,
       '[' || zimpra.rpad('ab', 6, E'\t') || ']' AS tab_fill_ends;

SELECT count(*) AS cases,
       count(*) FILTER (WHERE zimpra.lpad(s, n, f) IS DISTINCT FROM lpad(s, n, f)) AS lpad_differs,
       count(*) FILTER (WHERE zimpra.rpad(s, n, f) IS DISTINCT FROM rpad(s, n, f)) AS rpad_differs
FROM (VALUES (''), ('a'), ('añb'), ('çàéüöß'), ('Grüße, Zoë')) AS s(s),
     generate_series(1, 14) AS n,
     (VALUES ('x'), ('éß'), (' ')) AS f(f);

SELECT zimpra.length('é  '::bpchar) AS three, zimpra.length('ÀÉÎ'::char(5)) AS five,
       octet_length('ÀÉÎ'::char(5)) AS bytes;

\c :regress_db
DROP DATABASE zimpra_padding_utf8;
DROP DATABASE zimpra_padding_latin1;
