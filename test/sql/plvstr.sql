-- String toolkit, instr and zimpra.substr, in the UTF-8 test database and (at the end) in a
-- LATIN1 database, where every byte is one character, and an EUC_JP one.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- instr: forward and backward, overlapping occurrences, empty patterns, character positions.
SELECT str, patt, start, nth, instr(str, patt, start, nth) AS got, expected,
       CASE WHEN instr(str, patt, start, nth) = expected THEN 'ok' ELSE 'WRONG' END AS check
FROM (VALUES
  ('abcabc', 'bc', 1, 1, 2),
  ('abcabc', 'bc', 1, 2, 5),
  ('abcabc', 'bc', 1, 3, 0),
  ('abcabc', 'bc', 3, 1, 5),
  ('abcabc', 'bc', 6, 1, 0),
  ('abcabc', 'bc', 100, 1, 0),
  ('abcabc', 'bc', -1, 1, 5),
  ('abcabc', 'bc', -1, 2, 2),
  ('abcabc', 'bc', -1, 3, 0),
  ('abcabc', 'bc', -2, 1, 5),
  ('abcabc', 'bc', -3, 1, 2),
  ('abcabc', 'bc', -5, 1, 2),
  ('abcabc', 'bc', -6, 1, 0),
  ('abcabc', 'bc', -100, 1, 0),
  ('abcabc', 'bc', 0, 1, 0),
  ('aaaa', 'aa', 1, 3, 3),
  ('aaaa', 'aa', 1, 4, 0),
  ('aaaa', 'aa', -1, 3, 1),
  ('abc', '', 1, 1, 1),
  ('abc', '', 4, 1, 4),
  ('abc', '', 5, 1, 0),
  ('abc', '', 2, 3, 4),
  ('abc', '', -1, 1, 3),
  ('abc', '', -1, 3, 1),
  ('', '', 1, 1, 1),
  ('', 'a', 1, 1, 0),
  ('', '', -1, 1, 0),
  ('ab', 'abc', 1, 1, 0),
  ('ab', 'abc', -1, 1, 0),
  ('aéb', 'é', 1, 1, 2),
  ('aéb', 'b', 1, 1, 3),
  ('ééxééx', 'éx', 1, 2, 5),
  ('ééxééx', 'éx', -1, 1, 5),
  ('ééxééx', 'éx', -2, 1, 5),
  ('ééxééx', 'éx', -3, 1, 2),
  ('日本語日本', '日本', -1, 1, 4),
  ('日本語日本', '日本', 2, 1, 4),
  ('日本語日本', '語', -3, 1, 3),
  ('日本語日本', '語', -4, 1, 0),
  ('abc', 'c', 2147483647, 1, 0),
  ('abc', 'a', -2147483648, 1, 0)
) AS t(str, patt, start, nth, expected);

-- The shorter arities and the package's copy.
SELECT instr('abcabc', 'c') AS first, instr('abcabc', 'c', 4) AS from_4,
       plvstr.instr('abcabc', 'c') AS pkg, plvstr.instr('abcabc', 'c', -1) AS pkg_back,
       plvstr.instr('abcabc', 'c', 1, 2) AS pkg_nth, instr(NULL, 'c') IS NULL AS strict;

-- Long and out-of-line values are read whole, in both directions.
SELECT instr(repeat('ab', 300000) || 'é', 'é') AS forward,
       instr(repeat('ab', 300000) || 'é' || repeat('ab', 10), 'é', -1) AS backward,
       instr(repeat('éa', 300000), 'éa', -1, 300000) AS last_of_many;

-- Stored values: compressed in line, out of line uncompressed, and out of line compressed.
CREATE TEMP TABLE stored (kind text, t text);
ALTER TABLE stored ALTER COLUMN t SET STORAGE EXTERNAL;
INSERT INTO stored SELECT 'external', repeat('ab', 5000) || 'é€' || string_agg(md5(g::text), '')
  FROM generate_series(1, 200) AS g;
ALTER TABLE stored ALTER COLUMN t SET STORAGE MAIN;
INSERT INTO stored VALUES ('compressed', repeat('ab', 5000) || 'é€' || repeat('xyz', 300));
ALTER TABLE stored ALTER COLUMN t SET STORAGE EXTENDED;
INSERT INTO stored VALUES ('toasted', repeat('ab', 5000) || 'é€' || repeat('xyz', 300000));
SELECT kind, pg_column_compression(t) IS NOT NULL AS compressed,
       instr(t, '€') = strpos(t, '€') AS instr,
       instr(t, 'b', -1) = length(t) - strpos(reverse(t), 'b') + 1 AS instr_back,
       plvstr.rvrs(t) = reverse(t) AS rvrs,
       zimpra.substr(t, 9999, 5) = substr(t, 9999, 5) AS substr,
       zimpra.substr(t, -3) = right(t, 3) AS substr_back,
       plvstr.normalize(t) = t AS normalize,
       plvstr.is_prefix(t, repeat('AB', 10), false) AS is_prefix,
       plvchr.last(t) = right(t, 1) AS last
FROM stored ORDER BY kind;

-- normalize: white space trimmed and collapsed, control characters dropped without a gap.
SELECT quote_literal(input) AS input, quote_literal(plvstr.normalize(input)) AS normalized
FROM (VALUES
  (E'  a \t\n b  '), (E' \t\r\n '), (''), (E'a\x01b'), (E'a\x01 \x02b'), ('ab'),
  ('  grüße   aus  日本 '), (E'\x7fx')
) AS t(input);

-- is_prefix on texts (case folding follows the collation) and on integers.
SELECT plvstr.is_prefix('Hello', 'he', false) AS folded, plvstr.is_prefix('Hello', 'he') AS exact,
       plvstr.is_prefix('Hello', 'He') AS exact_match, plvstr.is_prefix('Hello', '') AS empty,
       plvstr.is_prefix('He', 'Hello') AS longer,
       plvstr.is_prefix('étésuite', 'ÉTÉ', false) AS folded_utf8,
       plvstr.is_prefix('étésuite', 'ÉTÉ' COLLATE "C", false) AS c_folds_ascii_only;
-- one call site over prefixes and collations that change from row to row
SELECT p, plvstr.is_prefix(t, p, false) AS folded,
       plvstr.is_prefix(t COLLATE "C", p, false) AS c_folded
FROM (VALUES ('Étésuite', 'éTÉ'), ('Étésuite', 'x'), ('Étésuite', 'éTÉ'), ('Étésuite', 'ÉT'),
             ('Étésuite', '')) AS v(t, p);
SELECT number, prefix, plvstr.is_prefix(number, prefix) AS int4,
       plvstr.is_prefix(number::bigint * 100000 + 12345, prefix::bigint) AS int8
FROM (VALUES (0, 0), (10, 0), (1234, 12), (1234, 1234), (12, 123), (-123, -12), (-123, 1),
             (0, 5)) AS t(number, prefix);
SELECT plvstr.is_prefix(-9223372036854775808, -922) AS min_int8,
       plvstr.is_prefix(9223372036854775807, 9223372036854775807) AS max_int8;

-- lpart and rpart
SELECT str, div, start, nth, whole, plvstr.lpart(str, div, start, nth, whole) AS lpart,
       plvstr.rpart(str, div, start, nth, whole) AS rpart
FROM (VALUES
  ('a.b.c', '.', 1, 1, false), ('a.b.c', '.', 1, 2, false), ('a.b.c', '.', -1, 1, false),
  ('a.b.c', ',', 1, 1, false), ('a.b.c', ',', 1, 1, true), ('a::b', '::', 1, 1, false),
  ('x→y→z', '→', 1, 2, false)
) AS t(str, div, start, nth, whole);
SELECT plvstr.lpart('a.b.c', '.') AS lpart_defaults, plvstr.rpart('a.b.c', '.') AS rpart_defaults;

-- lstrip and rstrip
SELECT plvstr.lstrip('xxxabc', 'x', 2) AS l2, plvstr.lstrip('xxxabc', 'x') AS l_default,
       plvstr.lstrip('xxxabc', 'x', 0) AS l0, plvstr.lstrip('xxxabc', 'x', -1) AS l_neg,
       plvstr.lstrip('xyxyz', 'xy', 5) AS l_multi, plvstr.lstrip('abc', '', 3) AS l_empty,
       plvstr.rstrip('abcyy', 'y', 5) AS r5, plvstr.rstrip('abcyy', 'y') AS r_default,
       plvstr.rstrip('éaéé', 'é', 9) AS r_utf8, plvstr.rstrip('y', 'yy', 1) AS r_longer;

-- left and right
SELECT n, plvstr.left('abcde', n) AS "left", plvstr.right('abcde', n) AS "right",
       plvstr.left('äöü', n) AS left_utf8, plvstr.right('äöü', n) AS right_utf8
FROM (VALUES (0), (2), (5), (6), (-2), (-5), (-6), (-2147483648), (2147483647)) AS t(n);

-- betwn by positions
SELECT start, "end", inclusive, plvstr.betwn('abcdef', start, "end", inclusive) AS result
FROM (VALUES (2, 4, true), (2, 4, false), (-3, -2, true), (-3, -2, false), (2, 2, false),
             (2, 3, false), (0, 2, true), (0, 0, true), (5, 100, true), (-100, -5, true),
             (-1, -1, true), (-6, -1, false)) AS t(start, "end", inclusive);
SELECT plvstr.betwn('αβγδ', 2, 3) AS utf8, plvstr.betwn('abc', 1, 2) AS default_inclusive;

-- betwn by markers
SELECT str, s, e, sn, en, inc, gte,
       quote_nullable(plvstr.betwn(str, s, e, sn, en, inc, gte)) AS result
FROM (VALUES
  ('a[b]c', '[', ']', 1, 1, false, false),
  ('a[b]c', '[', ']', 1, 1, true, false),
  ('a[bc', '[', ']', 1, 1, false, true),
  ('a[bc', '[', ']', 1, 1, true, true),
  ('a[bc', '[', ']', 1, 1, false, false),
  ('a[bc', '[', ']', 1, 1, true, false),
  ('abc', '[', ']', 1, 1, true, true),
  ('a|b|c', '|', NULL, 1, 1, false, false),
  ('a|b|c', '|', NULL, 0, 1, false, false),
  ('a|b|c', '|', NULL, 0, 1, true, false),
  ('a|b|c', '|', NULL, 1, 2, false, false),
  ('a|b|c', '|', NULL, 2, 1, true, false),
  (']x[', '[', ']', 0, 1, false, false),
  ('<<x>>y<<z>>', '<<', '>>', 2, 1, false, false),
  ('«α»β«γ»', '«', '»', 2, 1, true, false)
) AS t(str, s, e, sn, en, inc, gte);
SELECT plvstr.betwn('k=v;w', '=', ';') AS defaults, plvstr.betwn(NULL, '=', ';') IS NULL AS null_str,
       plvstr.betwn('k=v', '=', ';', 1, 1, true, NULL) IS NULL AS null_flag;

-- swap
SELECT start, len, plvstr.swap('abcdef', 'XY', start, len) AS result
FROM (VALUES (3, 2), (1, 2), (NULL, NULL), (3, NULL), (6, 1), (7, 1), (0, 1), (-1, 1), (-6, 1),
             (-7, 1), (2, 0), (2, 100), (2, 2147483647)) AS t(start, len);
SELECT plvstr.swap('äöü', 'ß', 2) AS utf8, plvstr.swap(NULL, 'x') IS NULL AS null_str,
       plvstr.swap('abc', NULL) IS NULL AS null_replacement;

-- rvrs
SELECT start, "end", plvstr.rvrs('abcdef', start, "end") AS result
FROM (VALUES (NULL, NULL), (2, 4), (-1, -3), (-1, NULL), (1, NULL), (0, NULL), (0, 3), (3, NULL),
             (2, 100), (-7, -8), (-3, -100), (-2147483648, -2147483648),
             (2147483647, 2147483647)) AS t(start, "end");
SELECT plvstr.rvrs('aé€𝄞b') AS utf8, plvstr.rvrs('aé€𝄞b', 2, 4) AS utf8_part,
       plvstr.rvrs('aé€𝄞b', -2) AS utf8_back, plvstr.rvrs('') AS empty,
       plvstr.rvrs(NULL) IS NULL AS null_str,
       plvstr.rvrs(repeat('ab', 100000)) = repeat('ba', 100000) AS long;

-- substr: 0 is 1, negative starts count from the end, a negative length gives NULL.
SELECT start, len, quote_nullable(plvstr.substr('abcdef', start, len)) AS pkg,
       quote_nullable(zimpra.substr('abcdef', start, len)) AS zimpra,
       quote_nullable(zimpra.substr('äbçdéf', start, len)) AS utf8
FROM (VALUES (1, 3), (0, 3), (-2, 1), (-2, 5), (-6, 2), (-7, 2), (-10, 3), (5, 10), (7, 1),
             (2, -1), (2147483647, 1), (3, 2147483647), (-2147483648, 1)) AS t(start, len);
SELECT start, plvstr.substr('abcdef', start) AS pkg, zimpra.substr('äbçdéf', start) AS utf8
FROM (VALUES (2), (0), (-2), (-6), (-7), (7), (-2147483648)) AS t(start);

-- A zero length: each value of the setting.
SHOW zimpra.using_substring_zero_width_in_substr;
SELECT quote_nullable(zimpra.substr('abc', 1, 0)) AS warning_dialect;
SET zimpra.using_substring_zero_width_in_substr = warning_zimpra;
SELECT quote_nullable(plvstr.substr('abc', 1, 0)) AS warning_zimpra;
SET zimpra.using_substring_zero_width_in_substr = dialect;
SELECT quote_nullable(zimpra.substr('abc', 1, 0)) AS dialect;
SET zimpra.using_substring_zero_width_in_substr = zimpra;
SELECT quote_nullable(plvstr.substr('abc', 1, 0)) AS zimpra;
RESET zimpra.using_substring_zero_width_in_substr;

-- zimpra.substr agrees with the built-in wherever start and length are positive.
SELECT count(*) AS compared,
       count(*) FILTER (WHERE zimpra.substr(str, start, len) IS DISTINCT FROM substr(str, start, len)
                           OR zimpra.substr(str, start) IS DISTINCT FROM substr(str, start)) AS differ
FROM (VALUES (''), ('a'), ('abcdef'), ('äbçdéf'), ('日本語のテキスト'), ('a𝄞b€c')) AS s(str),
     generate_series(1, 10) AS start, generate_series(1, 10) AS len;

-- With zimpra first in search_path the dialect's substr is the one called.
SET search_path = zimpra, pg_catalog, public;
SELECT substr('abcdef', -3, 2) AS dialect_rules, substr('abcdef'::varchar, 0, 2) AS varchar_arg;
RESET search_path;

-- Bad parameters.
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT instr('abc', 'b', 1, 0)$$),
  ($$SELECT instr('abc', 'b', -1, -5)$$),
  ($$SELECT plvstr.lpart('a.b', '.', 1, 0)$$),
  ($$SELECT plvstr.betwn('a[b]', '[', ']', -1, 1)$$),
  ($$SELECT plvstr.betwn('a[b]', '[', ']', 1, 0)$$),
  ($$SELECT plvstr.betwn('abcdef', 3, 2)$$),
  ($$SELECT plvstr.betwn('abcdef', -1, 2)$$),
  ($$SELECT plvstr.betwn('abcdef', 1, -2)$$),
  ($$SELECT plvstr.rvrs('abcdef', 4, 2)$$),
  ($$SELECT plvstr.rvrs('abcdef', -2, -1)$$),
  ($$SELECT plvstr.rvrs('abcdef', 2, -1)$$),
  ($$SELECT plvstr.swap('abcdef', 'X', 3, -2)$$),
  ($$SELECT plvstr.swap('abcdef', 'X', 1, -1)$$)
) AS t(sql);
SELECT instr('abc', 'b', 1, 0);
SELECT instr('abc', 'b', 1, 1) AS after_error;

-- Mended: a start before the text counted from the end is not counted from the end twice, a
-- negative n in right at or past the length leaves nothing, a negative swap length is refused.
SELECT call, got, expected, CASE WHEN got IS NOT DISTINCT FROM expected THEN 'ok' ELSE 'WRONG' END AS check
FROM (VALUES
  ('betwn(-8, -5)', plvstr.betwn('abcdef', -8, -5), 'ab'),
  ('betwn(-7, -5)', plvstr.betwn('abcdef', -7, -5), 'ab'),
  ('betwn(-8, -7)', plvstr.betwn('abcdef', -8, -7), ''),
  ('betwn(-7, -5, false)', plvstr.betwn('abcdef', -7, -5, false), 'a'),
  ('betwn(-100, -1)', plvstr.betwn('abcdef', -100, -1), 'abcdef'),
  ('betwn(-3, -1) äöüß', plvstr.betwn('äöüß', -3, -1), 'öüß'),
  ('betwn(-6, -4) äöüß', plvstr.betwn('äöüß', -6, -4), 'ä'),
  ('right(-5)', plvstr.right('abcde', -5), ''),
  ('right(-4)', plvstr.right('abcde', -4), 'e'),
  ('right(-9)', plvstr.right('abcde', -9), ''),
  ('right(0)', plvstr.right('abcde', 0), 'abcde'),
  ('right(-2) äöü', plvstr.right('äöü', -2), 'ü'),
  ('right(-3) äöü', plvstr.right('äöü', -3), ''),
  ('swap(3, 0)', plvstr.swap('abcdef', 'X', 3, 0), 'abXcdef')
) AS t(call, got, expected);
SELECT plvstr.swap('abcdef', 'X', 3, -2);
SELECT plvstr.swap('abcdef', 'X', 3, 1) AS after_error;

-- Long stored values: the functions whose result lies in a leading part fetch only that part;
-- their results agree with the built-ins on uncompressed and compressed out-of-line values and
-- on compressed in-line ones, and a cut never splits a character.
CREATE TEMP TABLE long_values (kind text, t text, b bytea);
ALTER TABLE long_values ALTER COLUMN t SET STORAGE EXTERNAL, ALTER COLUMN b SET STORAGE EXTERNAL;
INSERT INTO long_values SELECT 'external', repeat('é€x', 20000), convert_to(repeat('é€x', 20000), 'UTF8');
ALTER TABLE long_values ALTER COLUMN t SET STORAGE EXTENDED, ALTER COLUMN b SET STORAGE EXTENDED;
INSERT INTO long_values SELECT 'toasted', repeat('é€x', 30000), convert_to(repeat('é€x', 30000), 'UTF8');
ALTER TABLE long_values ALTER COLUMN t SET STORAGE MAIN, ALTER COLUMN b SET STORAGE MAIN;
INSERT INTO long_values SELECT 'compressed', repeat('é€x', 1000), convert_to(repeat('é€x', 1000), 'UTF8');
SELECT kind, pg_column_compression(t) IS NOT NULL AS compressed,
       bool_and(zimpra.substr(t, s, l) = substr(t, s, l)) AS substr,
       bool_and(plvstr.substr(t, s, l) = substr(t, s, l)) AS plvstr_substr,
       bool_and(plvstr.left(t, l) = left(t, l)) AS "left",
       bool_and(plvchr.nth(t, s) = substr(t, s, 1)) AS nth,
       bool_and(substrb(b, s, l) = substring(b, s, l)) AS substrb,
       bool_and(zimpra.lpad(t, l) = lpad(t, l)) AS lpad,
       bool_and(zimpra.rpad(t, l, '*') = rpad(t, l, '*')) AS rpad
FROM long_values, (VALUES (1, 1), (3, 5), (2, 4000), (59999, 7), (89999, 3), (1, 2)) AS p(s, l)
GROUP BY kind, t ORDER BY kind;
-- Where the leading part does not decide (zero-width characters before the cut, a start beyond
-- the text, a width past the end) the whole value is read: the same as on an in-memory copy.
INSERT INTO long_values SELECT 'zero_width', repeat(U&'\0301', 50000) || 'abcd', NULL;
SELECT kind, zimpra.rpad(t, 3) = zimpra.rpad(t || '', 3) AS rpad, zimpra.lpad(t, 3) = zimpra.lpad(t || '', 3) AS lpad,
       right(zimpra.rpad(t, 3), 3) AS tail, zimpra.substr(t, 100000, 2) AS beyond,
       zimpra.rpad(t, 4000, '*') = zimpra.rpad(t || '', 4000, '*') AS wide
FROM long_values WHERE kind IN ('compressed', 'zero_width') ORDER BY kind;

-- A single-byte database: positions are bytes, bytes 128 to 255 are characters like any other,
-- and case folding follows the database's LC_CTYPE (C here: ASCII letters only).
SELECT current_database() AS regress_db \gset
CREATE DATABASE zimpra_plvstr_latin1 ENCODING 'LATIN1' LOCALE_PROVIDER libc LC_COLLATE 'C'
  LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_plvstr_latin1
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
SELECT pg_encoding_to_char(encoding) AS encoding FROM pg_database WHERE datname = current_database();
SELECT quote_literal(plvstr.normalize(E'  café \t crème  ')) AS normalize_keeps_high_bytes,
       plvstr.normalize(E'\xa0é\x01x') AS nbsp_is_visible;
SELECT plvstr.is_prefix('Hello', 'he', false) AS ascii_folds,
       plvstr.is_prefix('Étude', 'é', false) AS high_byte_not_folded_in_c,
       plvstr.is_prefix('étude', 'ÉT', false) AS high_byte_not_folded_in_c_2,
       plvstr.is_prefix('étude', 'éT', false) AS ascii_part_folds,
       plvstr.is_prefix('étude', 'ét', true) AS exact;
SELECT instr('aéb', 'é') AS one_byte_position, instr('ééxééx', 'éx', -1) AS back,
       instr('ééxééx', 'éx', 1, 2) AS second, instr('aéb', '', 4) AS empty_at_end,
       length('aéb') AS length_in_chars, octet_length('aéb') AS bytes;
SELECT plvstr.rvrs('café') AS rvrs, plvstr.rvrs('café', 2, 3) AS rvrs_part,
       plvstr.left('çàé', 2) AS "left", plvstr.right('çàé', 2) AS "right",
       plvstr.swap('çàé', 'ü', 2) AS swap, plvstr.betwn('«x»', '«', '»', 1, 1, false) AS betwn,
       plvstr.lpart('é.è', '.') AS lpart, zimpra.substr('café', -1) AS last,
       zimpra.substr('café', 2, 2) AS middle;
SELECT count(*) AS compared,
       count(*) FILTER (WHERE zimpra.substr(str, start, len) IS DISTINCT FROM substr(str, start, len)
                           OR zimpra.substr(str, start) IS DISTINCT FROM substr(str, start)) AS differ
FROM (VALUES (''), ('a'), ('abcdef'), ('äbçdéf')) AS s(str),
     generate_series(1, 8) AS start, generate_series(1, 8) AS len;
-- plvchr in single-byte mode: a high byte is a character of its own, not a letter.
SELECT plvchr.nth('çàé', 2) AS nth, plvchr.last('çàé') AS last, plvchr.is_letter('é') AS is_letter,
       plvchr.char_name('éa') AS char_name;
-- ... so the kind is checked, unlike for a multibyte character.
SELECT plvchr.is_kind('é', 9);
SELECT plvchr.is_kind('é', 5) AS after_error;
\c :regress_db
DROP DATABASE zimpra_plvstr_latin1;

-- A multibyte encoding other than UTF-8 (EUC_JP): characters are walked through the server's
-- encoding tables.
CREATE DATABASE zimpra_plvstr_eucjp ENCODING 'EUC_JP' LOCALE_PROVIDER libc LC_COLLATE 'C'
  LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_plvstr_eucjp
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
SELECT instr('日本語日本', '日本', -1) AS back, instr('日本語日本', '語') AS forward,
       instr('日本語日本', '日本', 1, 2) AS second, plvstr.rvrs('日本語x') AS rvrs,
       zimpra.substr('日本語x', 2, 2) AS substr, zimpra.substr('日本語x', -2) AS substr_back,
       plvstr.normalize('  日本  語 ') AS normalize, plvstr.rstrip('日本語語', '語', 5) AS rstrip,
       plvstr.lpart('日.本', '.') AS lpart, plvstr.swap('日本語', 'x', 2) AS swap,
       plvchr.is_letter('日') AS is_letter, plvchr.char_name('日本') AS char_name;
SELECT count(*) AS compared,
       count(*) FILTER (WHERE zimpra.substr(str, start, len) IS DISTINCT FROM substr(str, start, len)
                           OR plvstr.rvrs(zimpra.substr(str, start)) IS DISTINCT FROM reverse(substr(str, start))) AS differ
FROM (VALUES (''), ('aｂc'), ('日本語のテキスト')) AS s(str),
     generate_series(1, 9) AS start, generate_series(1, 9) AS len;
\c :regress_db
DROP DATABASE zimpra_plvstr_eucjp;
