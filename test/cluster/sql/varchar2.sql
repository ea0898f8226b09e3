-- Tables distributed by a varchar2 or nvarchar2 column: Citus hashes their values through
-- text's hash operator class, so every key goes to the shard that the same text key goes to, a
-- lookup by key prunes to one shard, and the limits hold on the workers' shards.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/helpers.sql
CREATE TABLE by_v2 (k varchar2(10) PRIMARY KEY, nk nvarchar2(4), x int);
CREATE TABLE by_nv2 (k nvarchar2(6) PRIMARY KEY, x int);
CREATE TABLE by_text (k text PRIMARY KEY, x int);
SELECT create_distributed_table('by_v2', 'k', colocate_with => 'none'),
       create_distributed_table('by_nv2', 'k', colocate_with => 'none'),
       create_distributed_table('by_text', 'k', colocate_with => 'none');
INSERT INTO by_v2 SELECT 'key' || i, 'ñ' || (i % 100), i FROM generate_series(1, 200) AS i;
INSERT INTO by_nv2 SELECT 'ñø' || i, i FROM generate_series(1, 200) AS i;
INSERT INTO by_text SELECT 'key' || i, i FROM generate_series(1, 200) AS i
  UNION ALL SELECT 'ñø' || i, i FROM generate_series(1, 200) AS i;

-- The same hash range for each key (the three tables have 32 shards each, over the same ranges).
-- (The helpers are temporary, on the coordinator only, as Citus warns.)
SET client_min_messages = error;
CREATE FUNCTION pg_temp.shard_min(tab regclass, key text) RETURNS text LANGUAGE sql AS $$
  SELECT shardminvalue FROM pg_dist_shard
  WHERE shardid = get_shard_id_for_distribution_column(tab, key)
$$;
RESET client_min_messages;
SELECT count(*) AS keys, count(DISTINCT pg_temp.shard_min('by_v2', k)) AS shards,
       count(*) FILTER (WHERE pg_temp.shard_min('by_v2', k) = pg_temp.shard_min('by_text', k)) AS v2_same_shard,
       count(*) FILTER (WHERE pg_temp.shard_min('by_nv2', nk) = pg_temp.shard_min('by_text', nk)) AS nv2_same_shard
FROM generate_series(1, 200) AS i, LATERAL (SELECT 'key' || i AS k, 'ñø' || i AS nk) AS keys;
-- Each row sits in the shard its key routes to.
SELECT count(*) AS rows, count(*) FILTER (WHERE r.shardid = get_shard_id_for_distribution_column('by_v2', r.k)) AS in_place
FROM (SELECT shardid, unnest(string_to_array(result, ',')) AS k
      FROM run_command_on_shards('by_v2', $$SELECT string_agg(k, ',') FROM %s$$)) AS r;
-- A lookup by key is one task, on one shard, and finds its row.
SELECT pg_temp.task_count($$SELECT x FROM by_v2 WHERE k = 'key42'$$) AS by_v2_tasks,
       pg_temp.task_count($$SELECT x FROM by_nv2 WHERE k = 'ñø42'$$) AS by_nv2_tasks,
       (SELECT x FROM by_v2 WHERE k = 'key42') AS by_v2_row,
       (SELECT x FROM by_nv2 WHERE k = 'ñø42') AS by_nv2_row;

-- The shards' columns keep their types and limits: bytes for varchar2, characters for
-- nvarchar2, checked on the worker that stores the row.
SELECT DISTINCT result AS shard_columns FROM run_command_on_shards('by_v2', $$
  SELECT string_agg(format_type(atttypid, atttypmod), ', ' ORDER BY attnum) FROM pg_attribute
  WHERE attrelid = '%s'::regclass AND attnum > 0$$);
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ($$INSERT INTO by_v2 VALUES ('abcdefghijk', 'a', 1)$$),
  ($$INSERT INTO by_v2 VALUES ('ññññññ', 'a', 1)$$),
  ($$INSERT INTO by_v2 VALUES ('ñññññ', 'ñññññ', 1)$$),
  ($$UPDATE by_v2 SET nk = nk::text || 'abcd' WHERE k = 'key7'$$),
  ($$UPDATE by_v2 SET nk = nk::text || 'abcd'$$),
  ($$INSERT INTO by_nv2 VALUES ('ñññññññ', 1)$$),
  ($$INSERT INTO by_v2 VALUES ('ñññññ', 'ñëëë', 1)$$),
  ($$INSERT INTO by_nv2 VALUES ('ññññññ', 1)$$)
) AS t(sql);
-- Citus refuses a STABLE function over columns in an UPDATE of a distributed table; the
-- concatenation of varchar2 and nvarchar2 is STABLE (zimpra.varchar2_null_safe_concat decides
-- what a NULL does), so an UPDATE writes it as text concatenation, as above.
SELECT pg_temp.failure_of($$UPDATE by_v2 SET nk = nk || 'a' WHERE k = 'key7'$$);
SELECT k, nk, x FROM by_v2 WHERE k IN ('ñññññ', 'key7') ORDER BY k;
SELECT k, x FROM by_nv2 WHERE k = 'ññññññ';
