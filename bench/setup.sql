-- The bench's data set and floor functions. Run once per bench cluster, with bench.rows set to
-- the row count: the same seed gives the same rows on every run, so runs are comparable.

CREATE SCHEMA bench;

-- The call-cost floors: trivial C functions from the zimpra library, declared only here.
CREATE FUNCTION bench.identity(integer) RETURNS integer
  AS '$libdir/zimpra', 'zimpra_bench_identity' LANGUAGE C IMMUTABLE STRICT;
CREATE FUNCTION bench.first(boolean) RETURNS boolean
  AS '$libdir/zimpra', 'zimpra_bench_first' LANGUAGE C IMMUTABLE;
CREATE FUNCTION bench.first(integer, integer) RETURNS integer
  AS '$libdir/zimpra', 'zimpra_bench_first' LANGUAGE C IMMUTABLE;
CREATE FUNCTION bench.first(integer, integer, integer) RETURNS integer
  AS '$libdir/zimpra', 'zimpra_bench_first' LANGUAGE C IMMUTABLE;

CREATE TABLE bench.data (
  id integer,        -- 1..N
  i integer,         -- random 0..999999
  ni integer,        -- i, NULL on every 4th row
  n numeric,         -- random, 2 decimals
  s text,            -- 12 characters, UTF-8 with non-ASCII letters
  a text,            -- 12 characters, ASCII
  l text,            -- about 200 characters, UTF-8
  d date,            -- random 1950..2050
  ts timestamp,      -- random 1950..2050
  tz timestamptz     -- random 1950..2050
);

SELECT setseed(0.4242);

-- OFFSET 0 keeps each random() evaluated once per row, so ni is a copy of i.
INSERT INTO bench.data
SELECT id, i, CASE WHEN id % 4 = 0 THEN NULL ELSE i END, n,
       translate(substr(h1, 1, 12), '0123456789abcdef', 'aäbcdeéfgiíoöuüß'),
       translate(substr(h1, 13, 12), '0123456789', 'ghijklmnop'),
       substr(translate(repeat(h1 || h2, 4), '0123456789abcdef', 'abcdé fghíjk öpüß'),
              1 + (i % 7), 190 + (i % 21)),
       date '1950-01-01' + (r1 * 36524)::integer,
       timestamp '1950-01-01' + r2 * interval '36524 days',
       (timestamp '1950-01-01' + r3 * interval '36524 days') AT TIME ZONE 'UTC'
FROM (
  SELECT g AS id, floor(random() * 1000000)::integer AS i,
         round((random() * 2000000 - 1000000)::numeric, 2) AS n,
         md5(random()::text) AS h1, md5(random()::text) AS h2,
         random() AS r1, random() AS r2, random() AS r3
  FROM generate_series(1, current_setting('bench.rows')::integer) AS g
  OFFSET 0
) AS x;

VACUUM (FREEZE, ANALYZE) bench.data;

-- Bounded string types beside varchar, filled from s (12 characters, up to 24 bytes); the
-- insert cases write into the empty tables of the same shape.
CREATE TABLE bench.strings (v2 varchar2(100), vc varchar(100), t text);
INSERT INTO bench.strings SELECT s, s, s FROM bench.data;
CREATE INDEX strings_v2_idx ON bench.strings (v2);
CREATE INDEX strings_vc_idx ON bench.strings (vc);
CREATE TABLE bench.strings_v2 (v varchar2(100));
CREATE TABLE bench.strings_vc (v varchar(100));
CREATE TABLE bench.strings_t (v text);
VACUUM (FREEZE, ANALYZE) bench.strings;

-- 2000 long stored values of about 100 KB with non-ASCII letters: out of line and
-- uncompressed in bench.long, compressed in bench.long_z.
CREATE TABLE bench.long (t text, b bytea);
ALTER TABLE bench.long ALTER COLUMN t SET STORAGE EXTERNAL, ALTER COLUMN b SET STORAGE EXTERNAL;
INSERT INTO bench.long
SELECT v, convert_to(v, 'UTF8')
FROM (SELECT (SELECT translate(string_agg(md5(g::text || ':' || k::text), ''), '0123456789', 'aäbcdeéfgi')
              FROM generate_series(1, 3100) AS k) AS v
      FROM generate_series(1, 2000) AS g) AS x;
CREATE TABLE bench.long_z (t text, b bytea);
INSERT INTO bench.long_z
SELECT v, convert_to(v, 'UTF8')
FROM (SELECT repeat(translate(md5(g::text), '0123456789', 'aäbcdeéfgi'), 3100) AS v
      FROM generate_series(1, 2000) AS g) AS x;
VACUUM (FREEZE, ANALYZE) bench.long, bench.long_z;

-- The empty-string trigger on a column of a domain with two checks, and on a plain text column:
-- the domain's checking state is built once per column for the statement, not per value.
CREATE DOMAIN bench.two_checks AS text CHECK (VALUE <> 'x') CHECK (length(VALUE) < 50);
CREATE TABLE bench.empty_dom (v bench.two_checks);
CREATE TABLE bench.empty_text (v text);
CREATE TRIGGER empty BEFORE INSERT ON bench.empty_dom
  FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
CREATE TRIGGER empty BEFORE INSERT ON bench.empty_text
  FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();

-- Date texts for to_date (from ts, so within the limit), and four texts of 10 million characters
-- (UTF-8, out of line, uncompressed) for searches that scale with length.
CREATE TABLE bench.dates AS
  SELECT to_char(ts, 'YYYY-MM-DD HH24:MI:SS') AS t, to_char(ts, 'DD.MM.YYYY') AS d FROM bench.data;
VACUUM (FREEZE, ANALYZE) bench.dates;
CREATE TABLE bench.huge (t text);
ALTER TABLE bench.huge ALTER COLUMN t SET STORAGE EXTERNAL;
INSERT INTO bench.huge
  SELECT repeat(translate(md5(g::text), '0123456789', 'aäbcdeéfgi'), 312500) FROM generate_series(1, 4) AS g;
VACUUM (FREEZE, ANALYZE) bench.huge;
