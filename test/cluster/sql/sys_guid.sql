-- sys_guid on a cluster: a DEFAULT sys_guid() of a distributed table is computed where the row
-- is written, which for INSERT ... SELECT between distributed tables is the worker, with the
-- worker's zimpra.sys_guid_source and its uuid-ossp (created on the coordinator, it is on every
-- node: see setup).
CREATE TABLE guid_source (id int);
CREATE TABLE guid_target (id int, guid bytea DEFAULT sys_guid());
SELECT create_distributed_table('guid_source', 'id'), create_distributed_table('guid_target', 'id');
INSERT INTO guid_source SELECT generate_series(1, 1000);
INSERT INTO guid_target (id) SELECT id FROM guid_source;
SELECT count(*) AS rows, count(DISTINCT guid) AS distinct_guids, min(length(guid)) AS bytes FROM guid_target;
-- The source set in the session alone: the workers keep theirs (uuid_generate_v1 makes version 1
-- UUIDs, gen_random_uuid version 4), the coordinator's own call takes it.
SET zimpra.sys_guid_source = 'gen_random_uuid';
TRUNCATE guid_target;
INSERT INTO guid_target (id) SELECT id FROM guid_source;
SELECT get_byte(guid, 6) >> 4 AS uuid_version, count(*) FROM guid_target GROUP BY 1;
SELECT get_byte(sys_guid(), 6) >> 4 AS coordinator_uuid_version;
RESET zimpra.sys_guid_source;
DROP TABLE guid_source, guid_target;
