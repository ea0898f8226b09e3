-- Character toolkit and substrb (UTF-8 database; single-byte cases are in plvstr).
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- nth, first, last
SELECT n, quote_literal(plvchr.nth('abc', n)) AS ascii, quote_literal(plvchr.nth('äö€', n)) AS utf8
FROM (VALUES (1), (2), (0), (-1), (-3), (-4), (3), (4), (2147483647), (-2147483648)) AS t(n);
SELECT quote_literal(plvchr.first('')) AS first_empty, quote_literal(plvchr.last('')) AS last_empty,
       plvchr.first('€uro') AS first, plvchr.last('ab𝄞') AS last;

-- Character classes of codes (only the low byte counts) ...
SELECT code, plvchr.is_blank(code) AS blank, plvchr.is_digit(code) AS digit,
       plvchr.is_quote(code) AS quote, plvchr.is_other(code) AS other,
       plvchr.is_letter(code) AS letter
FROM (VALUES (32), (48), (57), (39), (33), (47), (58), (64), (91), (96), (123), (126), (127),
             (65), (90), (97), (122), (0), (233), (288), (-224), (321)) AS t(code);
-- ... and of a text's first character: a multibyte character is a letter and nothing else.
SELECT c, plvchr.is_blank(c) AS blank, plvchr.is_digit(c) AS digit, plvchr.is_quote(c) AS quote,
       plvchr.is_other(c) AS other, plvchr.is_letter(c) AS letter, plvchr.is_kind(c, 9) AS kind_9
FROM (VALUES ('é'), ('日本'), ('€')) AS t(c);
SELECT c, plvchr.is_blank(c) AS blank, plvchr.is_digit(c) AS digit, plvchr.is_quote(c) AS quote,
       plvchr.is_other(c) AS other, plvchr.is_letter(c) AS letter
FROM (VALUES (' x'), ('9x'), (''''), ('-'), ('Zed'), (E'\t')) AS t(c);
SELECT plvchr.is_kind(32, 1) AS k1, plvchr.is_kind(32, 4) AS k4, plvchr.is_kind('a', 5) AS k5;

-- Names of the control characters and the space, else the first character.
SELECT string_agg(b || '=' || plvchr.char_name(chr(b) || 'x'), ' ' ORDER BY b) AS names
FROM generate_series(1, 33) AS b;
SELECT plvchr.char_name('abc') AS ascii, plvchr.char_name('éa') AS two_bytes,
       plvchr.char_name('𝄞') AS four_bytes;

-- quoted1, quoted2 and stripped
SELECT plvchr.quoted1('it''s') AS quoted1, plvchr.quoted2('a"b') AS quoted2,
       plvchr.quoted1('') AS quoted1_empty, plvchr.stripped('a-b_c-d', '-_') AS stripped,
       plvchr.stripped('日本語と日本', '日と') AS stripped_utf8, plvchr.stripped('abc', '') AS nothing,
       plvchr.stripped('€¢', '¢€') AS all_of_it, plvchr.stripped('é', 'e') AS whole_characters;

-- substrb: byte positions; a negative length is the rest, zero is empty, never NULL.
SELECT start, len, substrb('\x010203'::bytea, start, len) AS result
FROM (VALUES (2, 1), (1, 3), (0, 2), (-1, 1), (-3, 2), (-4, 1), (2, -1), (2, 0), (3, 5), (4, 1),
             (2147483647, 1), (1, 2147483647), (-2147483648, 1)) AS t(start, len);
SELECT start, substrb('\x010203'::bytea, start) AS result
FROM (VALUES (1), (0), (2), (-1), (-3), (-4), (4)) AS t(start);
SELECT octet_length(substrb(convert_to(repeat('é', 100000), 'UTF8'), -3)) AS long_tail,
       substrb(''::bytea, 1, 1) AS empty;
-- The zero-length setting is for character substrings only.
SET zimpra.using_substring_zero_width_in_substr = warning_dialect;
SELECT substrb('\x0102'::bytea, 1, 0) AS no_warning;
RESET zimpra.using_substring_zero_width_in_substr;

-- Bad parameters.
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT plvchr.is_kind(65, 6)$$),
  ($$SELECT plvchr.is_kind(65, 0)$$),
  ($$SELECT plvchr.is_kind('a', -1)$$),
  ($$SELECT plvchr.is_kind('', 1)$$),
  ($$SELECT plvchr.is_letter('')$$),
  ($$SELECT plvchr.char_name('')$$)
) AS t(sql);
SELECT plvchr.char_name('');
SELECT plvchr.char_name(' ') AS after_error;
