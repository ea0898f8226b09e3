-- Random numbers: determinism after seeding, ranges, the alphabets of string, and loose
-- statistical bounds on large samples (never the exact values of one generator).
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

-- Fifty draws of every kind, in a fixed order.
CREATE FUNCTION pg_temp.draws() RETURNS text LANGUAGE sql AS $$
  SELECT string_agg(concat_ws(' ', dbms_random.value(), dbms_random.random(),
                              dbms_random.normal(), dbms_random.string('p', 5),
                              dbms_random.value(-1, 1)), ';' ORDER BY i)
  FROM generate_series(1, 50) AS i
$$;
CREATE TEMP TABLE runs (label text PRIMARY KEY, draws text);
-- A new session draws as if seeded with 1.
INSERT INTO runs SELECT 'fresh session', pg_temp.draws();
SELECT dbms_random.seed(1);
INSERT INTO runs SELECT 'seed 1', pg_temp.draws();
SELECT dbms_random.seed(42);
INSERT INTO runs SELECT 'seed 42', pg_temp.draws();
INSERT INTO runs SELECT 'seed 42, drawn on', pg_temp.draws();
SELECT dbms_random.initialize(42);
INSERT INTO runs SELECT 'initialize 42', pg_temp.draws();
SELECT dbms_random.seed(-42);
INSERT INTO runs SELECT 'seed -42', pg_temp.draws();
SELECT dbms_random.seed('forty-two');
INSERT INTO runs SELECT 'seed text', pg_temp.draws();
SELECT dbms_random.seed('forty-two'::varchar);
INSERT INTO runs SELECT 'seed text again', pg_temp.draws();
SELECT dbms_random.seed('forty-three');
INSERT INTO runs SELECT 'seed other text', pg_temp.draws();
-- NULL seeds change nothing (strict).
SELECT dbms_random.seed(42), dbms_random.seed(NULL::int), dbms_random.seed(NULL::text),
       dbms_random.initialize(NULL), dbms_random.terminate();
INSERT INTO runs SELECT 'seed 42, then NULLs', pg_temp.draws();
SELECT r.label, d.label AS same_draws_as
FROM runs r LEFT JOIN runs d ON d.draws = r.draws AND d.label < r.label
ORDER BY r.label, d.label;

-- Ranges, on 100000 draws each.
SELECT dbms_random.seed(7);
SELECT min(v) >= 0 AS from_0, max(v) < 1 AS below_1, bool_and(v * 32768 = floor(v * 32768)) AS steps,
       abs(avg(v) - 0.5) < 0.01 AS mean, abs(stddev(v) - sqrt(1 / 12.0)) < 0.01 AS spread
FROM (SELECT dbms_random.value() AS v FROM generate_series(1, 100000)) AS t;
SELECT bounds, min(v) >= 5 AS from_5, max(v) < 10 AS below_10, abs(avg(v) - 7.5) < 0.05 AS mean
FROM (SELECT b AS bounds,
             CASE b WHEN '5, 10' THEN dbms_random.value(5, 10) ELSE dbms_random.value(10, 5) END AS v
      FROM generate_series(1, 50000), unnest(ARRAY['5, 10', '10, 5']) AS b) AS t
GROUP BY bounds ORDER BY bounds;
SELECT dbms_random.value(3, 3) AS empty_range, dbms_random.value('infinity', 'infinity') AS infinite_bound,
       dbms_random.value('NaN', 1) AS nan_bound;
-- An infinite bound counts as the largest double of its sign: always a number in the range.
SELECT x, y, bool_and(v >= least(x, y) AND v < greatest(x, y)) AS within, count(DISTINCT v) > 900 AS spread
FROM (VALUES ('-infinity'::float8, 0::float8), (0, 'infinity'), ('-infinity', 'infinity'), ('infinity', 1)) AS b(x, y),
     LATERAL (SELECT dbms_random.value(x, y) AS v FROM generate_series(1, 1000)) AS d
GROUP BY x, y ORDER BY x, y;
-- Finite bounds farther apart than the largest double: still a value between them.
SELECT bool_and(v >= -1.7e308 AND v < 1.7e308) AS between_bounds
FROM (SELECT dbms_random.value(1.7e308, -1.7e308) AS v FROM generate_series(1, 1000)) AS t;
-- Bounds only a few doubles apart: the larger one is still never drawn, whether the bounds come
-- as numeric or as double precision.
SELECT bounds, bool_and(v >= lo AND v < hi) AS within, count(DISTINCT v) AS values_seen
FROM (SELECT b AS bounds, least(x, y) AS lo, greatest(x, y) AS hi, dbms_random.value(x, y) AS v
      FROM generate_series(1, 2000),
           (VALUES ('1e16, 1e16 + 2', 1e16, 1e16 + 2), ('-1e16 - 2, -1e16', -1e16 - 2, -1e16),
                   ('2^53 + 2, 2^53 (float8)', 2::float8 ^ 53 + 2, 2::float8 ^ 53),
                   ('1e300, 1e300 * (1 + 1e-15)', 1e300::float8, 1e300::float8 * (1 + 1e-15)))
             AS t(b, x, y)) AS draws
GROUP BY bounds ORDER BY bounds;
SELECT min(r) >= -32766 AS from_min, max(r) <= 32768 AS to_max, bool_and(r % 2 = 0) AS even,
       count(DISTINCT r) > 30000 AS most_values_seen, abs(avg(r) - 1) < 300 AS mean
FROM (SELECT dbms_random.random() AS r FROM generate_series(1, 100000)) AS t;

-- normal: finite, within the approximation's reach, mean 0, spread 1, two thirds within one.
SELECT bool_and(n > '-infinity' AND n < 'infinity') AS finite, min(n) >= -4.01 AS above_min,
       max(n) <= 4.01 AS below_max, abs(avg(n)) < 0.02 AS mean, abs(stddev(n) - 1) < 0.02 AS spread,
       abs(avg((abs(n) < 1)::int) - 0.6827) < 0.01 AS within_one
FROM (SELECT dbms_random.normal() AS n FROM generate_series(1, 100000)) AS t;

-- string: the alphabet of each option (every character shows up in 20000 draws).
SELECT opt, string_agg(c, '' ORDER BY c COLLATE "C") AS alphabet, count(*) AS size
FROM (SELECT DISTINCT opt, c
      FROM unnest(ARRAY['u', 'U', 'l', 'L', 'a', 'A', 'x', 'X', 'p', 'P', 'q', '1', ' ']) AS opt,
           regexp_split_to_table(dbms_random.string(opt, 20000), '') AS c) AS t
GROUP BY opt ORDER BY opt COLLATE "C";
SELECT length(dbms_random.string('p', 12345)) AS length;
-- The printable alphabet holds V twice, so V comes twice as often as another letter.
SELECT count(*) FILTER (WHERE c = 'V') BETWEEN 1700 AND 2300 AS twice_as_often,
       count(*) FILTER (WHERE c = 'W') BETWEEN 800 AND 1200 AS once
FROM regexp_split_to_table(dbms_random.string('p', 96000), '') AS c;
SELECT len, dbms_random.string('x', len) = '' AS empty FROM unnest(ARRAY[0, -3, -2147483648]) AS len;
SELECT call, pg_temp.failure_of('SELECT dbms_random.string(' || call || ')') AS outcome FROM (VALUES
  ('''xy'', 5'), (''''', 5'), ('NULL, 5'), ('''x'', NULL'), ('NULL, NULL'),
  ('''x'', 2147483647'), ('''x'', 1073741820')
) AS t(call);
SELECT length(dbms_random.string('a', 1000000)) AS still_works;
