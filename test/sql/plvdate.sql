-- The business-day calendar of the session.
SET DateStyle = 'ISO, YMD';
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- initial state: weekends, Good Friday, Easter Sunday and Monday
SELECT d, to_char(d, 'Dy') AS dow, plvdate.isbizday(d) AS biz
FROM (VALUES (date '2025-04-17'), ('2025-04-18'), ('2025-04-19'), ('2025-04-20'), ('2025-04-21'),
             ('2025-04-22'), ('2024-12-25')) AS t(d);
SELECT plvdate.using_easter() AS easter, plvdate.using_great_friday() AS friday,
       plvdate.including_start() AS start, plvdate.version();

-- adding, stepping, nearest
SELECT label, result FROM (VALUES
  ('friday + 1',        plvdate.add_bizdays('2024-06-07', 1)),
  ('friday + 0',        plvdate.add_bizdays('2024-06-07', 0)),
  ('saturday + 0',      plvdate.add_bizdays('2024-06-08', 0)),
  ('monday - 1',        plvdate.add_bizdays('2024-06-10', -1)),
  ('over Easter',       plvdate.add_bizdays('2025-04-17', 1)),
  ('across a year end', plvdate.add_bizdays('2024-12-30', 5)),
  ('next of friday',    plvdate.next_bizday('2024-06-07')),
  ('prev of monday',    plvdate.prev_bizday('2024-06-10')),
  ('nearest wednesday', plvdate.nearest_bizday('2024-06-05')),
  ('nearest saturday',  plvdate.nearest_bizday('2024-06-08')),
  ('nearest sunday',    plvdate.nearest_bizday('2024-06-09'))
) AS t(label, result);

-- counting, in either order, with and without the start day
SELECT plvdate.bizdays_between('2024-06-03', '2024-06-07') AS mon_fri,
       plvdate.bizdays_between('2024-06-07', '2024-06-03') AS fri_mon,
       plvdate.bizdays_between('2024-06-08', '2024-06-10') AS sat_mon,
       plvdate.bizdays_between('2024-12-23', '2025-01-03') AS year_end;
SELECT plvdate.include_start(false);
SELECT plvdate.bizdays_between('2024-06-03', '2024-06-07') AS mon_fri,
       plvdate.bizdays_between('2024-06-08', '2024-06-10') AS sat_mon,
       plvdate.including_start() AS start;
SELECT plvdate.include_start();

-- add_bizdays and bizdays_between agree over many starts and distances
SELECT count(*) AS cases,
       count(*) FILTER (WHERE plvdate.bizdays_between(d, plvdate.add_bizdays(d, n))
                              - plvdate.isbizday(d)::int <> n) AS disagree_forward,
       count(*) FILTER (WHERE plvdate.bizdays_between(plvdate.add_bizdays(d, -n), d)
                              - plvdate.isbizday(d)::int <> n) AS disagree_backward
FROM generate_series(date '2023-11-01', '2025-03-01', '5 days') AS g(t), LATERAL (SELECT t::date AS d) AS dd,
     generate_series(1, 60, 9) AS n;

-- weekdays: full names in any case; one day must stay a business day
SELECT plvdate.set_nonbizday('friday');
SELECT plvdate.isbizday('2024-06-07') AS friday, plvdate.add_bizdays('2024-06-06', 1) AS after_thursday;
SELECT plvdate.unset_nonbizday('FRIDAY'), plvdate.unset_nonbizday('Friday') AS twice;
SELECT plvdate.set_nonbizday(d) FROM unnest('{Monday,Tuesday,Wednesday,Thursday}'::text[]) AS d;
SELECT pg_temp.failure_of($$SELECT plvdate.set_nonbizday('Friday')$$) AS seventh_day,
       pg_temp.failure_of($$SELECT plvdate.set_nonbizday('Mon')$$) AS abbreviation,
       pg_temp.failure_of($$SELECT plvdate.unset_nonbizday('Sundays')$$) AS unknown;
SELECT plvdate.isbizday('2024-06-07') AS friday_still;
SELECT plvdate.unset_nonbizday(d) FROM unnest('{Monday,Tuesday,Wednesday,Thursday}'::text[]) AS d;

-- holidays: yearly and one-off, duplicates, removal, 29 February
SELECT plvdate.set_nonbizday('2000-02-29'::date, true), plvdate.set_nonbizday('2024-06-12'::date);
SELECT plvdate.isbizday('2024-02-29') AS leap, plvdate.isbizday('2028-02-29') AS leap_again,
       plvdate.isbizday('2023-02-28') AS not_leap, plvdate.isbizday('2024-06-12') AS one_off,
       plvdate.isbizday('2025-06-12') AS next_year;
SELECT pg_temp.failure_of($$SELECT plvdate.set_nonbizday('2004-02-29'::date, true)$$) AS yearly_twice,
       pg_temp.failure_of($$SELECT plvdate.set_nonbizday('2024-06-12'::date, false)$$) AS one_off_twice,
       pg_temp.failure_of($$SELECT plvdate.unset_nonbizday('2024-06-13'::date)$$) AS not_found;
SELECT plvdate.unset_nonbizday('2028-02-29'::date, true), plvdate.unset_nonbizday('2024-06-12'::date, false);
SELECT plvdate.isbizday('2024-02-29') AS leap, plvdate.isbizday('2024-06-12') AS one_off;
SELECT pg_temp.failure_of(format('SELECT plvdate.set_nonbizday(%L::date, true)', d)) AS result, count(*)
FROM generate_series(date '2001-01-01', '2001-01-31', '1 day') AS d GROUP BY 1 ORDER BY 2 DESC;
SELECT pg_temp.failure_of(format('SELECT plvdate.set_nonbizday(%L::date)', d)) AS result, count(*)
FROM generate_series(date '2030-01-01', '2030-02-20', '1 day') AS d GROUP BY 1 ORDER BY 2 DESC;

-- country sets (any case) replace the lists; Good Friday in the Czech set only from 2016
SELECT plvdate.default_holidays('CZECH');
SELECT plvdate.isbizday('2015-04-03') AS gf_2015, plvdate.isbizday('2016-03-25') AS gf_2016,
       plvdate.isbizday('2001-01-15') AS old_yearly, plvdate.isbizday('2030-01-15') AS old_one_off,
       plvdate.isbizday('2024-11-17') AS nov17;
SELECT c, plvdate.isbizday('2015-04-03') AS gf_2015, plvdate.isbizday('2024-05-01') AS may1,
       plvdate.isbizday('2024-04-01') AS easter_monday, plvdate.isbizday('2024-07-04') AS jul4,
       plvdate.isbizday('2024-01-07') AS jan7_sunday, plvdate.isbizday('2025-01-07') AS jan7
FROM unnest('{czech,germany,poland,austria,slovakia,russia,gb,usa}'::text[]) AS c,
     LATERAL (SELECT plvdate.default_holidays(c)) AS s;
SELECT pg_temp.failure_of($$SELECT plvdate.default_holidays('mars')$$) AS unknown_set;
SELECT plvdate.isbizday('2024-07-04') AS usa_list_kept, plvdate.isbizday('2015-04-03') AS gf_every_year;

-- Easter rules: years outside 1900..2099 only while a rule is on (the usa set has them off)
SELECT plvdate.using_easter() AS usa_easter, plvdate.use_easter(true);
SELECT pg_temp.failure_of($$SELECT plvdate.isbizday('1850-03-12')$$) AS easter_range,
       plvdate.isbizday('1850-05-10') AS may_is_fine;
SELECT plvdate.use_easter(false), plvdate.use_great_friday(false);
SELECT plvdate.isbizday('1850-03-11') AS plain, plvdate.isbizday('2025-04-21') AS easter_monday_off;
SELECT plvdate.use_easter(), plvdate.use_great_friday(true);

-- leap years and month lengths
SELECT plvdate.isleapyear('2000-05-01') AS y2000, plvdate.isleapyear('1900-05-01') AS y1900,
       plvdate.isleapyear('2024-01-01') AS y2024, plvdate.isleapyear('0001-01-01 BC') AS bc1,
       plvdate.days_inmonth('2024-02-10') AS feb24, plvdate.days_inmonth('2023-02-10') AS feb23,
       plvdate.days_inmonth('2024-12-31') AS dec24;

-- infinite dates and walks off the date range are refused; a long count can be cancelled
SELECT label, pg_temp.failure_of(sql) FROM (VALUES
  ('between infinities', $$SELECT plvdate.bizdays_between('-infinity', 'infinity')$$),
  ('add to infinity',    $$SELECT plvdate.add_bizdays('infinity', 1)$$),
  ('isbizday infinity',  $$SELECT plvdate.isbizday('-infinity')$$),
  ('past the last date', $$SELECT plvdate.add_bizdays('5874897-12-31', 3)$$),
  ('before the first',   $$SELECT plvdate.add_bizdays('4714-11-24 BC', -1)$$)
) AS t(label, sql);
SELECT plvdate.use_easter(false), plvdate.use_great_friday(false);
\set VERBOSITY terse
SET statement_timeout = '300ms';
SELECT plvdate.bizdays_between('4714-11-24 BC', '5874897-12-31') AS cancelled;
RESET statement_timeout;
\set VERBOSITY default
SELECT plvdate.bizdays_between('2024-06-03', '2024-06-09') AS after_cancel;
