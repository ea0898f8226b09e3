-- Conversions: to_char and to_number without a format, width conversions and Unicode escapes.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
SET DateStyle = 'ISO, YMD';

-- numbers to text: the server's form, a numeric without its trailing fraction zeros
SELECT label, result FROM (VALUES
  ('int4',            zimpra.to_char(-2147483648)),
  ('int8',            zimpra.to_char(9223372036854775807)),
  ('float4',          zimpra.to_char(1.5::real)),
  ('float4 tiny',     zimpra.to_char(1e-40::real)),
  ('float8 exponent', zimpra.to_char(1e+100::float8)),
  ('float8 NaN',      zimpra.to_char('NaN'::float8)),
  ('float8 -inf',     zimpra.to_char('-Infinity'::float8)),
  ('numeric 10.0',    zimpra.to_char(10.0)),
  ('numeric 0.50',    zimpra.to_char(0.50)),
  ('numeric 100',     zimpra.to_char(100::numeric)),
  ('numeric 0.00',    zimpra.to_char(0.00)),
  ('numeric 12.500',  zimpra.to_char(12.500)),
  ('numeric -0.010',  zimpra.to_char(-0.010)),
  ('numeric 1e20',    zimpra.to_char(1e20)),
  ('numeric NaN',     zimpra.to_char('NaN'::numeric)),
  ('numeric inf',     zimpra.to_char('Infinity'::numeric))
) AS t(label, result);

-- timestamps: the server's form unless zimpra.nls_date_format is set
SELECT zimpra.to_char(timestamp '2024-02-29 13:14:15.5') AS unset;
SET zimpra.nls_date_format = '';
SELECT zimpra.to_char(timestamp '2024-02-29 13:14:15.5') AS empty;
SET zimpra.nls_date_format = 'YYYY-MM-DD';
SELECT zimpra.to_char(timestamp '2024-02-29 13:14:15.5') AS date_only;
SET zimpra.nls_date_format = 'DD.MM.YYYY HH24:MI:SS FMMonth';
SELECT zimpra.to_char(timestamp '2024-02-29 13:14:15.5') AS with_month,
       zimpra.to_char(timestamp 'infinity') AS infinite;
RESET zimpra.nls_date_format;
-- one call site as the setting changes between its calls (the format's text is made again)
CREATE FUNCTION pg_temp.to_char_under(formats text[]) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE f text;
BEGIN
  FOREACH f IN ARRAY formats LOOP
    PERFORM set_config('zimpra.nls_date_format', f, true);
    RETURN NEXT zimpra.to_char(timestamp '2024-02-29 13:14:15.5');
  END LOOP;
END $$;
SELECT pg_temp.to_char_under('{YYYY-MM-DD,HH24:MI,"",YYYY-MM-DD}');

-- text to numbers, and back: to_number reads what to_char and the server's formats write
SELECT zimpra.to_number('') IS NULL AS empty_is_null, zimpra.to_number(' -1.5e3 ') AS spaces,
       zimpra.to_number('NaN') AS nan;
SELECT v, f, pg_catalog.to_char(v, f) AS formatted,
       zimpra.to_number(pg_catalog.to_char(v, f)) AS back,
       zimpra.to_number(zimpra.to_char(v)) = v AS round_trip
FROM (VALUES (0::numeric), (1234.5), (-0.125), (99999.999), (1e-5)) AS n(v),
     (VALUES ('FM99999.99999'), ('FM00000.00000'), ('FMS99999.99999'), ('9.99999EEEE')) AS fmt(f)
ORDER BY f, v;
SELECT count(*) AS cases, count(*) FILTER (WHERE zimpra.to_number(zimpra.to_char(i)) <> i
                                            OR zimpra.to_number(zimpra.to_char(b)) <> b
                                            OR zimpra.to_number(zimpra.to_char(d))::float8 <> d) AS differ
FROM (SELECT g * 7919 - 40000 AS i, (g::bigint * 7919) << 30 AS b, g / 7.0::float8 AS d
      FROM generate_series(-500, 500) AS g) AS v;
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT zimpra.to_number(''abc'')'), ('SELECT zimpra.to_number(''1,5'')'),
  ('SELECT zimpra.to_number(''1..5'')'), ('SELECT zimpra.to_number('' '')'),
  ('SELECT zimpra.to_number(''1e'')'), ('SELECT zimpra.to_number(''1e1000000'')')
) AS t(sql);
SELECT zimpra.to_number('7') AS after_errors;

-- unistr
SELECT input, zimpra.unistr(input) AS result FROM (VALUES
  ('\0041x'), ('\u00e9t\u00E9'), ('\+01F600'), ('\U0001F600'), ('\D83D\DE00'), ('\uD83D\uDE00'),
  ('a\\b'), ('\\\\'), ('\u00411'), (''), (NULL)
) AS t(input);
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT zimpra.unistr(''\D83Dx'')'), ('SELECT zimpra.unistr(''\DE00'')'),
  ('SELECT zimpra.unistr(''x\D83D'')'), ('SELECT zimpra.unistr(''\D83D\\'')'),
  ('SELECT zimpra.unistr(''\004'')'), ('SELECT zimpra.unistr(''\'')'),
  ('SELECT zimpra.unistr(''\x0041'')'), ('SELECT zimpra.unistr(''\+000000'')'),
  ('SELECT zimpra.unistr(''\0000'')'), ('SELECT zimpra.unistr(''\U00110000'')')
) AS t(sql);
SELECT zimpra.unistr('\12');
SELECT zimpra.unistr('\0041') AS after_errors;

-- width conversions, in each encoding family: a database of that encoding each
SELECT string_agg(chr(c), '' ORDER BY c) AS printable FROM generate_series(32, 126) AS c \gset
SELECT current_database() AS regress_db \gset
SELECT to_multi_byte('abc') AS wide, octet_length(to_multi_byte('abc')) AS bytes,
       to_multi_byte('"''` é') AS quotes, to_single_byte(to_multi_byte(:'printable')) = :'printable' AS round_trip,
       to_single_byte('＂”ｚé') AS single;
CREATE DATABASE zimpra_convert_latin1 ENCODING 'LATIN1' LOCALE 'C' TEMPLATE template0;
CREATE DATABASE zimpra_convert_euc_jp ENCODING 'EUC_JP' LOCALE 'C' TEMPLATE template0;
CREATE DATABASE zimpra_convert_euc_cn ENCODING 'EUC_CN' LOCALE 'C' TEMPLATE template0;
\c zimpra_convert_latin1
CREATE EXTENSION zimpra;
\i :abs_srcdir/sql/include/failure_of.sql
SELECT current_setting('server_encoding') AS encoding,
       convert_to(to_multi_byte('ab' || chr(233)), 'LATIN1') AS wide_unchanged,
       to_single_byte(:'printable') = :'printable' AS single_unchanged,
       convert_to(zimpra.unistr('\00e9\0041'), 'LATIN1') AS unistr,
       zimpra.to_char(1.5::float8) AS point;
SELECT pg_temp.failure_of('SELECT zimpra.unistr(''\4e2d'')') AS not_in_latin1;
SELECT convert_to(zimpra.unistr('\00fc'), 'LATIN1') AS after_error;
\c zimpra_convert_euc_jp
CREATE EXTENSION zimpra;
SELECT current_setting('server_encoding') AS encoding,
       convert_to(to_multi_byte(' !09AZaz~"'), 'EUC_JP') AS wide,
       to_single_byte(to_multi_byte(:'printable')) = :'printable' AS round_trip,
       to_single_byte(convert_from('\xa3c1a4a2', 'EUC_JP')) = 'A' || convert_from('\xa4a2', 'EUC_JP') AS kana_kept,
       convert_to(zimpra.unistr('\3042'), 'EUC_JP') AS unistr;
\c zimpra_convert_euc_cn
CREATE EXTENSION zimpra;
SELECT current_setting('server_encoding') AS encoding,
       convert_to(to_multi_byte(' !09Az~'), 'EUC_CN') AS wide,
       to_single_byte(to_multi_byte(:'printable')) = :'printable' AS round_trip;
\c :regress_db
DROP DATABASE zimpra_convert_latin1;
DROP DATABASE zimpra_convert_euc_jp;
DROP DATABASE zimpra_convert_euc_cn;
