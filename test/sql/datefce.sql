-- Date functions: month and weekday arithmetic, round/trunc by format code, date input, sysdate
-- and time zones.
SET DateStyle = 'ISO, YMD';
SET TimeZone = 'UTC';
SET IntervalStyle = 'postgres';

\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- add_months: the end-of-month rule, negative counts, years before 1
SELECT d, n, add_months(d, n) FROM (VALUES
  (date '2021-01-31', 1), (date '2020-02-29', 12), (date '2021-02-28', 1), (date '2021-04-30', -1),
  (date '2020-01-30', 1), (date '2021-05-17', 0), (date '2021-04-30', 0), (date '2021-12-15', 1),
  (date '2021-01-15', -13), (date '0001-01-15 BC', -1), (date '0001-01-15 BC', -12),
  (date '4714-11-24 BC', 1), (date '5874897-11-30', 1)
) AS t(d, n);

-- Infinities stay as they are; results outside the date type are refused.
SELECT add_months(date 'infinity', 1), add_months(date '-infinity', -1),
       last_day(date 'infinity'), next_day(date 'infinity', 'mon'), next_day(date '-infinity', 2);
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT add_months(date '2021-01-01', 100000000)$$),
  ($$SELECT add_months(date '2021-01-01', 2147483647)$$),
  ($$SELECT add_months(date '2021-01-01', -2147483648)$$),
  ($$SELECT add_months(date '5874897-12-31', 1)$$),
  ($$SELECT add_months(date '4714-11-24 BC', -1)$$),
  ($$SELECT next_day(date '5874897-12-31', 'mon')$$),
  ($$SELECT next_day(date '5874897-12-31', 1)$$),
  ($$SELECT add_months(timestamp '294276-12-31 10:00', 1)$$),
  ($$SELECT months_between(date 'infinity', date '2021-01-01')$$),
  ($$SELECT months_between(timestamp 'infinity', timestamp '2021-01-01')$$),
  ($$SELECT months_between(timestamptz '2021-01-01', timestamptz '-infinity')$$)
) AS t(sql);
SELECT add_months(date '2021-01-31', 1) AS after_errors;

-- Timestamps keep their time of day; timestamptz keeps the local time across a DST change.
SELECT add_months(timestamp '2021-01-31 13:14:15.25', 1), last_day(timestamp '2021-02-03 04:05:06'),
       add_months(timestamp 'infinity', 1), last_day(timestamp '-infinity');
SET TimeZone = 'Europe/Berlin';
SELECT add_months(timestamptz '2021-02-28 12:00:00+01', 1), last_day(timestamptz '2021-03-01 12:00+01'),
       add_months(timestamptz '-infinity', 1);
SET TimeZone = 'UTC';

-- last_day
SELECT d, last_day(d) FROM (VALUES
  (date '2000-02-01'), (date '2000-02-29'), (date '1900-02-14'), (date '2021-12-05'),
  (date '2021-04-30'), (date '5874897-12-01')
) AS t(d);

-- months_between: whole months when both are last days, else a 31-day fraction
SELECT d1, d2, months_between(d1, d2) FROM (VALUES
  (date '2021-03-31', date '2021-02-28'), (date '2021-03-30', date '2021-02-28'),
  (date '2021-01-01', date '2021-03-01'), (date '2021-03-15', date '2020-03-15'),
  (date '2021-02-28', date '2021-03-31')
) AS t(d1, d2);
SELECT months_between(timestamp '2021-03-15 23:00', timestamp '2021-01-15 01:00') AS same_day,
       months_between(timestamp '2021-02-16 12:00', timestamp '2021-02-15 00:00') AS one_and_half_days;
-- timestamptz fields are read in the session time zone
SET TimeZone = 'Asia/Tokyo';
SELECT months_between(timestamptz '2021-03-31 16:00:00+00', timestamptz '2021-02-28 12:00:00+09');
SET TimeZone = 'UTC';
SELECT months_between(timestamptz '2021-03-31 16:00:00+00', timestamptz '2021-02-28 12:00:00+09');

-- next_day by English name (three letters decide) and by number; 2021-05-03 is a Monday
SELECT name, next_day(date '2021-05-03', name) FROM (VALUES
  ('monday'), ('MON'), ('Mondays'), ('Monat'), ('tue'), ('WEDNESDAY'), ('thu'), ('Fri'),
  ('saturday'), ('sun')
) AS t(name);
SELECT i, next_day(date '2021-05-03', i) FROM generate_series(1, 7) AS i;
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT next_day(date '2021-05-03', 'Mo')$$),
  ($$SELECT next_day(date '2021-05-03', '')$$),
  ($$SELECT next_day(date '2021-05-03', 'x')$$),
  ($$SELECT next_day(date '2021-05-03', 'nonday')$$),
  ($$SELECT next_day(date 'infinity', 'Mo')$$),
  ($$SELECT next_day(date '2021-05-03', 0)$$),
  ($$SELECT next_day(date '2021-05-03', 8)$$),
  ($$SELECT next_day(date '2021-05-03', -2147483648)$$)
) AS t(sql);
SELECT next_day(date '2021-05-03', 'friday') AS after_errors;

-- round and trunc by format code: the dialect's rules
SELECT f, d, zimpra.round(d, f) AS round, zimpra.trunc(d, f) AS trunc FROM (VALUES
  ('YYYY', date '2021-06-30'), ('YYYY', date '2021-07-01'), ('year', date '2021-12-31'),
  ('Q', date '2021-02-15'), ('Q', date '2021-02-16'), ('Q', date '2021-11-16'),
  ('MM', date '2021-03-15'), ('MM', date '2021-03-16'), ('mon', date '2021-12-16'),
  ('CC', date '2000-06-01'), ('CC', date '2000-01-01'), ('CC', date '2001-01-01'),
  ('CC', date '1999-06-01'), ('CC', date '2049-12-31'), ('CC', date '2050-01-01'),
  ('SCC', date '0001-06-01 BC'), ('CC', date '0100-06-01 BC'), ('CC', date '0101-06-01 BC'),
  ('IYYY', date '2021-01-01'), ('IW', date '2021-01-01'), ('IW', date '2021-05-06'),
  ('WW', date '2021-05-06'), ('W', date '2021-05-06'), ('DAY', date '2021-05-06'),
  ('DY', date '2021-05-02'), ('D', date '2021-05-05'),
  ('DDD', date '2021-05-06'), ('HH', date '2021-05-06'), ('MI', date '2021-05-06'),
  ('J', date '2021-05-06')
) AS t(f, d);
-- without a format: to the day
SELECT zimpra.trunc(date '2021-05-06'), zimpra.round(date '2021-05-06'),
       zimpra.trunc(timestamp '2021-05-06 13:00'), zimpra.round(timestamp '2021-05-06 13:00'),
       zimpra.round(timestamptz '2021-05-06 11:59:59.9');
-- trunc by DAY always gives a Sunday on or before the date
SELECT bool_and(extract(dow FROM zimpra.trunc(d, 'DAY')) = 0 AND zimpra.trunc(d, 'DAY') <= d
                AND d - zimpra.trunc(d, 'DAY') < 7) AS sundays
FROM generate_series(date '2020-01-01', date '2021-12-31', interval '1 day') AS g(g),
     LATERAL (SELECT g::date) AS x(d);

-- Every format code, in any case; a truncation never moves a date forward.
SELECT bool_and(zimpra.trunc(d, f) <= d AND zimpra.trunc(d, lower(f)) = zimpra.trunc(d, f)
                AND zimpra.round(d, upper(f)) = zimpra.round(d, f)) AS consistent
FROM unnest(ARRAY['Y', 'Yy', 'Yyy', 'Yyyy', 'Year', 'Syyyy', 'syear', 'I', 'Iy', 'Iyy', 'Iyyy',
                  'Q', 'Ww', 'Iw', 'W', 'Day', 'Dy', 'D', 'Month', 'Mon', 'Mm', 'Rm', 'Cc',
                  'Scc', 'Ddd', 'Dd', 'J', 'Hh', 'Hh12', 'Hh24', 'Mi']) AS f,
     generate_series(date '1999-12-01', date '2001-02-01', interval '3 days') AS g,
     LATERAL (SELECT g::date) AS x(d);

-- bad format codes, including odd strings; results outside the types
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT zimpra.trunc(date '2021-05-06', 'yyyy ')$$),
  ($$SELECT zimpra.trunc(date '2021-05-06', '')$$),
  ($$SELECT zimpra.round(date '2021-05-06', 'YYYYY')$$),
  ($$SELECT zimpra.round(date '2021-05-06', E'\x01')$$),
  ($$SELECT zimpra.round(date '2021-05-06', 'ÿÿ')$$),
  ($$SELECT zimpra.round(date '2021-05-06', repeat('Y', 100000))$$),
  ($$SELECT zimpra.round(date 'infinity', 'X')$$),
  ($$SELECT zimpra.trunc(timestamp '2021-05-06', 'HH25')$$),
  ($$SELECT zimpra.round(timestamptz '2021-05-06', '%')$$),
  ($$SELECT zimpra.round(date '5874897-07-01', 'YYYY')$$),
  ($$SELECT zimpra.round(date '5874897-12-20', 'MM')$$),
  ($$SELECT zimpra.round(date '5874897-11-16', 'Q')$$),
  ($$SELECT zimpra.round(date '5874850-01-01', 'CC')$$),
  ($$SELECT zimpra.trunc(date '4714-12-01 BC', 'YYYY')$$),
  ($$SELECT zimpra.trunc(date '4714-11-24 BC', 'DAY')$$),
  ($$SELECT zimpra.round(timestamp '294276-12-31 12:00', 'DD')$$),
  ($$SELECT zimpra.round(timestamp '294276-07-01', 'YYYY')$$),
  ($$SELECT zimpra.trunc(timestamp '4714-11-24 00:00 BC', 'YYYY')$$),
  ($$SELECT zimpra.round(timestamptz '294276-12-31 23:00:00+00', 'DD')$$)
) AS t(sql);
SELECT zimpra.round(date '5874897-06-30', 'YYYY') AS last_year, zimpra.trunc(date '4714-12-15 BC', 'MM') AS first_month,
       zimpra.round(date 'infinity', 'YYYY') AS inf, zimpra.trunc(date '-infinity', 'MM') AS minus_inf;

-- timestamps: the noon step, carries, no fractional seconds
SELECT f, t, zimpra.round(t, f) AS round, zimpra.trunc(t, f) AS trunc FROM (VALUES
  ('YYYY', timestamp '2021-06-30 23:00'), ('YYYY', timestamp '2021-06-29 12:00'),
  ('MM', timestamp '2021-03-15 12:00'), ('MM', timestamp '2021-03-16 00:00'),
  ('MM', timestamp '2021-03-14 12:00'), ('Q', timestamp '2021-02-15 18:00'),
  ('W', timestamp '2021-04-30 13:00'), ('IW', timestamp '2021-12-31 13:00'),
  ('HH', timestamp '2021-05-05 23:45:10.5'), ('HH', timestamp '2021-05-05 13:14:15.75'),
  ('MI', timestamp '2021-05-05 12:34:30'), ('MI', timestamp '2021-05-05 12:34:29.9'),
  ('MI', timestamp '2021-12-31 23:59:30'), ('DD', timestamp '2021-05-05 12:00'),
  ('DD', timestamp '2021-05-05 11:59:59.999999'), ('CC', timestamp '2050-12-31 12:00'),
  ('IYYY', timestamp '2021-01-03 12:00')
) AS t(f, t);
-- infinite timestamps are returned unchanged, even with a bad format
SELECT zimpra.round(timestamp 'infinity', 'bogus'), zimpra.trunc(timestamp '-infinity', ''),
       zimpra.round(timestamptz 'infinity', 'bogus'), zimpra.trunc(timestamptz '-infinity', 'x');

-- timestamptz: local fields in the session zone; a new date gets the offset valid then
SET TimeZone = 'Europe/Berlin';
SELECT f, t, zimpra.trunc(t, f) AS trunc, zimpra.round(t, f) AS round FROM (VALUES
  ('DD', timestamptz '2021-03-28 12:00:00+02'), ('HH', timestamptz '2021-03-28 12:34:56.5+02'),
  ('MI', timestamptz '2021-03-28 03:30:31+02'), ('DD', timestamptz '2021-10-31 23:00:00+01'),
  ('MM', timestamptz '2021-10-31 10:00:00+01'), ('YYYY', timestamptz '2021-07-01 00:30:00+02'),
  ('HH', timestamptz '2021-10-31 02:40:00+02')
) AS t(f, t);
-- the session zone is read on every call, also within one statement's life
CREATE FUNCTION pg_temp.trunc_in_zones(t timestamptz) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  zone text;
  result text := '';
BEGIN
  FOREACH zone IN ARRAY ARRAY['UTC', 'Asia/Tokyo', 'America/New_York', 'UTC'] LOOP
    PERFORM set_config('TimeZone', zone, true);
    result := result || zone || ': ' || zimpra.trunc(t, 'DD')::text || '; ';
  END LOOP;
  RETURN result;
END
$$;
SELECT pg_temp.trunc_in_zones(timestamptz '2021-06-01 02:00:00+00');
SET TimeZone = 'UTC';
PREPARE trunc_dd(timestamptz) AS SELECT zimpra.trunc($1, 'DD');
EXECUTE trunc_dd('2021-06-01 02:00:00+00');
SET TimeZone = 'America/New_York';
EXECUTE trunc_dd('2021-06-01 02:00:00+00');
DEALLOCATE trunc_dd;
SET TimeZone = 'UTC';

-- to_date: one-argument form reads timestamp input or zimpra.nls_date_format
SELECT zimpra.to_date('') IS NULL AS empty1, zimpra.to_date('', 'YYYY') IS NULL AS empty2,
       zimpra.to_date('2021-03-04'), zimpra.to_date('2021-03-04 05:06:07.5'),
       zimpra.to_date('1099-12-31') AS no_limit_without_format;
SET zimpra.nls_date_format = 'DD.MM.YYYY';
SELECT zimpra.to_date('04.03.2021');
RESET zimpra.nls_date_format;
SELECT zimpra.to_date('2021-03-04', 'YYYY-MM-DD'), zimpra.to_date('2299161', 'J'),
       zimpra.to_date('2299161', 'j'), zimpra.to_date('1100-03-01', 'YYYY-MM-DD') AS at_limit;
-- TM-prefixed codes need a collation; the call's own or the default one is used
SELECT zimpra.to_date('March 04 2021', 'TMMonth DD YYYY'),
       zimpra.to_date('March 04 2021' COLLATE "C", 'TMMonth DD YYYY');
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$SELECT zimpra.to_date('2299160', 'J')$$),
  ($$SELECT zimpra.to_date('1', 'J')$$),
  ($$SELECT zimpra.to_date('1099-12-31', 'YYYY-MM-DD')$$),
  ($$SELECT zimpra.to_date('1100-02-28 23:59:59', 'YYYY-MM-DD HH24:MI:SS')$$),
  ($$SELECT zimpra.to_date('not a date')$$),
  ($$SELECT zimpra.to_date('2021-02-30', 'YYYY-MM-DD')$$),
  ($$SELECT zimpra.to_date('x', '')$$),
  ($$SELECT zimpra.to_date(repeat('9', 10000), 'J')$$),
  ($$SELECT zimpra.to_date(E'\x01\x02', 'YYYY')$$),
  ($$SELECT zimpra.to_date('2021', repeat('TM', 5000))$$),
  ($$SELECT zimpra.to_date('ÿÿÿÿ-ÿ', 'YYYY-MM')$$),
  ($$SELECT zimpra.to_date('99999999999999999999', 'J')$$)
) AS t(sql);
SET zimpra.dialect_compatibility_date_limit = off;
SELECT zimpra.to_date('2299160', 'J'), zimpra.to_date('1099-12-31', 'YYYY-MM-DD');
RESET zimpra.dialect_compatibility_date_limit;
SELECT zimpra.to_date('2021-05-06 07:08', 'YYYY-MM-DD HH24:MI') AS after_errors;
-- One call site over formats that change from row to row (what it works out from a format is
-- kept until the format changes), and over the setting as it changes between calls in a loop.
SELECT f, zimpra.to_date(t, f) FROM (VALUES ('2021-03-04', 'YYYY-MM-DD'), ('04.03.2021', 'DD.MM.YYYY'),
  ('04.03.2021', 'DD.MM.YYYY'), ('2021-03-04 05:00 +02', 'YYYY-MM-DD HH24:MI TZH'),
  ('2459278', 'J'), ('2021-03-04', 'YYYY-MM-DD')) AS v(t, f);
SELECT f, pg_temp.failure_of(format('SELECT zimpra.to_date(t, f) FROM (VALUES (%L, %L), (%L, %L)) AS v(t, f)',
                                    '2021-03-04', 'YYYY-MM-DD', t, f))
FROM (VALUES ('2299160', 'J'), ('1099-12-31', 'YYYY-MM-DD')) AS v(t, f);
CREATE FUNCTION pg_temp.to_date_under(formats text[], t text) RETURNS SETOF timestamp
LANGUAGE plpgsql AS $$
DECLARE f text;
BEGIN
  FOREACH f IN ARRAY formats LOOP
    PERFORM set_config('zimpra.nls_date_format', f, true);
    RETURN NEXT zimpra.to_date(t);
  END LOOP;
END $$;
SELECT pg_temp.to_date_under('{DD.MM.YYYY,MM.DD.YYYY,DD.MM.YYYY}', '04.03.2021');

-- sysdate: the statement start in zimpra.timezone, whole seconds
SELECT sysdate() = (statement_timestamp() AT TIME ZONE 'GMT')::timestamp(0) AS gmt,
       sysdate() = sysdate() AS stable, extract(microseconds FROM sysdate())::int % 1000000 AS fraction,
       dbtimezone();
SET zimpra.timezone = 'Asia/Tokyo';
SELECT sysdate() = (statement_timestamp() AT TIME ZONE 'Asia/Tokyo')::timestamp(0) AS tokyo, dbtimezone();
RESET zimpra.timezone;
SELECT sessiontimezone();
SET TimeZone = 'Europe/Prague';
SELECT sessiontimezone();
SET TimeZone = '+02';
SELECT sessiontimezone(), sys_extract_utc(timestamp '2021-06-01 12:00:00');
SET TimeZone = 'Europe/Berlin';
SELECT sys_extract_utc(timestamptz '2021-06-01 12:00:00+02'),
       sys_extract_utc(timestamp '2021-06-01 12:00:00'), sys_extract_utc(timestamp '2021-01-01 12:00:00'),
       sys_extract_utc(timestamptz 'infinity'), sys_extract_utc(timestamp '-infinity');
-- results in range never fail on a local intermediate outside it: the top of the range east of
-- UTC, the bottom west of it; results that do leave the range still fail
SET TimeZone = 'Asia/Tokyo';
SELECT f, pg_temp.failure_of(format('SELECT zimpra.trunc(timestamptz %L, %L)', '294276-12-31 15:00+00', f)) AS trunc,
       pg_temp.failure_of(format('SELECT zimpra.round(timestamptz %L, %L)', '294276-12-31 15:00+00', f)) AS round
FROM unnest('{YYYY,Q,MM,IW,W,DAY,DD,HH,MI,CC}'::text[]) AS f;
SELECT zimpra.trunc(timestamptz '294276-12-31 15:00+00', 'DD') = date_trunc('day', timestamptz '294276-12-31 15:00+00') AS dd_same,
       add_months(timestamptz '294276-12-31 15:00+00', 0), pg_temp.failure_of($$SELECT last_day(timestamptz '294276-12-31 15:00+00')$$) AS last_day;
SET TimeZone = 'America/New_York';
SELECT zimpra.trunc(ts, 'MI') = date_trunc('minute', ts) AS mi_same, zimpra.trunc(ts, 'HH') = date_trunc('hour', ts) AS hh_same,
       pg_temp.failure_of($$SELECT zimpra.trunc(timestamptz '4714-11-24 00:00:00+00 BC', 'MI')$$) AS before_the_first
FROM (VALUES (timestamptz '4714-11-24 01:05:00+00 BC')) AS t(ts);

-- to_date gives wall-clock time: times in a daylight-saving gap and days a zone skipped stay as
-- written; a format that reads a zone still gives the session's local time of that instant
SELECT zimpra.to_date('2021-03-14 02:30', 'YYYY-MM-DD HH24:MI') AS gap,
       zimpra.to_date('2021-11-07 01:30', 'YYYY-MM-DD HH24:MI') AS repeated_hour;
SET TimeZone = 'Pacific/Apia';
SELECT zimpra.to_date('2011-12-30', 'YYYY-MM-DD') AS skipped_day,
       zimpra.to_date('2011-12-29 10:00 +05', 'YYYY-MM-DD HH24:MI TZH') AS with_zone;
SET zimpra.nls_date_format = 'YYYY-MM-DD';
SELECT zimpra.to_date('2011-12-30') AS skipped_day_default_format;
RESET zimpra.nls_date_format;
SET TimeZone = 'UTC';

-- zimpra.timezone reads a bare number as SET TimeZone does (hours east of UTC), and sysdate
-- applies that reading
SELECT z, round(extract(epoch FROM sysdate() - (statement_timestamp() AT TIME ZONE 'UTC')) / 3600, 1) AS hours_ahead
FROM unnest('{5,-3,+5.5,UTC,Asia/Tokyo}'::text[]) AS z, LATERAL (SELECT set_config('zimpra.timezone', z, true)) AS s;
RESET zimpra.timezone;

SET TimeZone = 'UTC';

-- Japanese day names, in the encodings that have them
\set regress_db :DBNAME
CREATE DATABASE zimpra_dates_utf8 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
CREATE DATABASE zimpra_dates_eucjp ENCODING 'EUC_JP' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
CREATE DATABASE zimpra_dates_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c zimpra_dates_utf8
SET DateStyle = 'ISO, YMD';
CREATE EXTENSION zimpra;
SELECT name, next_day(date '2021-05-03', name) FROM (VALUES
  ('水'), ('水曜日'), ('日'), ('月'), ('火'), ('木'), ('金'), ('土'), ('wed')
) AS t(name);
SELECT next_day(date '2021-05-03', '曜');
\c zimpra_dates_eucjp
SET DateStyle = 'ISO, YMD';
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
SELECT name, next_day(date '2021-05-03', name) FROM (VALUES ('水'), ('土曜日'), ('sun')) AS t(name);
SELECT next_day(date '2021-05-03', '曜');
\c zimpra_dates_latin1
SET DateStyle = 'ISO, YMD';
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
SELECT next_day(date '2021-05-03', 'ÿÿÿ');
SELECT next_day(date '2021-05-03', 'Sat');
\c :regress_db
DROP DATABASE zimpra_dates_utf8;
DROP DATABASE zimpra_dates_eucjp;
DROP DATABASE zimpra_dates_latin1;
