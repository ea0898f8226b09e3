-- zimpra on a Citus cluster: a coordinator and two workers. CREATE EXTENSION on the coordinator
-- reaches the workers; the tables of the tests, each with a local copy on the coordinator that
-- gives the results a single server computes.
SET client_min_messages = warning;
CREATE EXTENSION zimpra;
CREATE EXTENSION "uuid-ossp";
CREATE EXTENSION dblink;
RESET client_min_messages;
SELECT nodeport, success, result FROM run_command_on_workers($$
  SELECT string_agg(extname || ' ' || extversion, ', ' ORDER BY extname) FROM pg_extension
  WHERE extname IN ('zimpra', 'uuid-ossp', 'dblink')$$) ORDER BY nodeport;

-- items: distributed by id over 32 shards; items_local: the same rows on the coordinator alone;
-- codes: a reference table (a copy on every node).
CREATE TABLE items (
  id int PRIMARY KEY, g int, n numeric, f float8, r real, d date, ts timestamp, tz timestamptz,
  t text, u text, v varchar2(30), nv nvarchar2(12), c char(6), b bytea);
CREATE TABLE codes (code int PRIMARY KEY, label text);
SELECT create_distributed_table('items', 'id');
SELECT create_reference_table('codes');
INSERT INTO items
SELECT i, CASE WHEN i % 10 = 0 THEN NULL ELSE i % 4 END,
       CASE WHEN i % 9 = 0 THEN NULL ELSE round((i * 37.7 - 900)::numeric, 2) END,
       CASE WHEN i % 8 = 0 THEN NULL ELSE (i * 11 % 97) / 7.0 END,
       (i * 13 % 89) / 3.0,
       CASE WHEN i % 7 = 0 THEN NULL ELSE date '2023-12-28' + i * 3 END,
       timestamp '2024-02-01 14:45:10' + i * interval '7 hours 13 minutes',
       timestamptz '2024-03-30 23:30:00+00' + i * interval '5 hours',
       CASE WHEN i % 6 = 0 THEN NULL WHEN i % 6 = 1 THEN '' ELSE 'word ' || i || ' Zürich ' || repeat('ab', i % 5) END,
       (ARRAY['Ünïcödé straße', 'SELECT a, b FROM t WHERE x = 1', '  padded  ', 'ÅÄÖ åäö', 'mixed Case 42',
              '\u00e9t\u00e9', 'a,b,,c', 'テキスト'])[1 + i % 8],
       CASE WHEN i % 5 = 0 THEN NULL ELSE 'v' || repeat('x', i % 20) || i END,
       CASE WHEN i % 4 = 0 THEN NULL ELSE 'ñ' || i END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE 'c' || i END,
       CASE WHEN i % 5 = 1 THEN NULL ELSE convert_to('bytes ' || i || ' é', 'UTF8') END
FROM generate_series(1, 300) AS i;
INSERT INTO codes VALUES (0, 'zero'), (1, 'one'), (2, 'two'), (3, 'three');
CREATE TABLE items_local AS SELECT * FROM items;
ALTER TABLE items_local ADD PRIMARY KEY (id);
SELECT count(*) AS shards, count(DISTINCT nodeport) AS workers
FROM citus_shards WHERE table_name = 'items'::regclass;
