-- Locale-dependent cases: sort keys under the operating system's collation locales, and numbers
-- under a comma decimal point and a thousands separator of several bytes. They need the locales
-- en_US.utf8, de_DE.utf8 and fr_FR.utf8; without them the file says so and skips the cases
-- (locales_1.out). Whether a locale exists is the server's word (its lc_numeric check), never
-- that of a function under test: a broken nlssort must fail here, not skip.
CREATE FUNCTION pg_temp.have_locale(name text) RETURNS boolean LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('lc_numeric', name, true);
  RETURN true;
EXCEPTION WHEN invalid_parameter_value THEN
  RETURN false;
END
$$;
SELECT pg_temp.have_locale('en_US.utf8') AND pg_temp.have_locale('de_DE.utf8')
       AND pg_temp.have_locale('fr_FR.utf8') AS have_locales \gset
\if :have_locales
-- byte order of the keys is the locale's order, the same as the server's own collation
CREATE COLLATION pg_temp.en (provider = libc, locale = 'en_US.utf8');
CREATE TEMP TABLE words (w text);
INSERT INTO words VALUES ('b'), ('A'), ('a'), ('B'), ('é'), ('e'), ('Z'), ('ä'), ('ab'), ('a b'), ('');
SELECT ARRAY(SELECT w FROM words ORDER BY nlssort(w, 'C'), w) AS c_order,
       ARRAY(SELECT w FROM words ORDER BY nlssort(w, 'en_US.utf8'), w) AS en_order,
       ARRAY(SELECT w FROM words ORDER BY nlssort(w, 'en_US.utf8'), w)
         = ARRAY(SELECT w FROM words ORDER BY w COLLATE pg_temp.en, w) AS same_as_server;
-- one call site, the locale changing from row to row; the session default
SELECT w, l, nlssort(w, l) = nlssort(w, l || '') AS stable
FROM (VALUES ('a', 'C'), ('a', 'en_US.utf8'), ('a', 'C'), ('ä', 'de_DE.utf8')) AS t(w, l);
SELECT set_nls_sort('de_DE.utf8');
SELECT ARRAY(SELECT w FROM words ORDER BY nlssort(w), w) = ARRAY(SELECT w FROM words ORDER BY nlssort(w, 'de_DE.utf8'), w) AS default_used;
SELECT set_nls_sort('');
-- a failed locale leaves the others working
SELECT nlssort('a', 'xx_XX.utf8');
SELECT nlssort('b', 'en_US.utf8') > nlssort('A', 'en_US.utf8') AS after_error;

-- comma decimal point
SET lc_numeric = 'de_DE.utf8';
SELECT zimpra.to_char(1.25) AS numeric, zimpra.to_char(12.500) AS trimmed, zimpra.to_char(100::numeric) AS whole,
       zimpra.to_char(1.5::float8) AS float8, zimpra.to_char(1.5::real) AS float4,
       zimpra.to_char(1e100::float8) AS exponent, zimpra.to_char(1234567) AS int4;
SELECT zimpra.to_number('1,5') AS comma, zimpra.to_number(zimpra.to_char(-0.125)) AS round_trip;
SELECT zimpra.to_number('1.234,5');
-- a thousands separator of three bytes (U+202F) is one character
SET lc_numeric = 'fr_FR.utf8';
SELECT zimpra.to_char(2.5) AS fr, zimpra.to_number('2,5') AS back;
SELECT zimpra.to_number('1' || U&'\202F' || '234,5');
SELECT zimpra.to_number('€' || '1,5');
SELECT zimpra.to_number('-3,25') AS after_errors;
RESET lc_numeric;
SELECT zimpra.to_char(1.25) AS reset;
\else
\echo skipped: the operating system lacks one of the locales en_US.utf8, de_DE.utf8, fr_FR.utf8
\endif
