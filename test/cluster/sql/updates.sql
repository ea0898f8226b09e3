-- UPDATE and DELETE of a distributed table: Citus refuses a STABLE function over columns (in
-- SET and in WHERE, and through an UPDATE ... FROM a subquery), while the forms docs/cluster.md
-- gives work: keys from a subquery in WHERE, and a co-located staging table filled by
-- INSERT ... SELECT. Then the order of listagg's values: kept only by ORDER BY in the call.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/helpers.sql
RESET client_min_messages;
SET DateStyle = 'ISO, YMD';
CREATE TABLE dated (id int PRIMARY KEY, d date, label text, due date, done boolean DEFAULT false);
SELECT create_distributed_table('dated', 'id');
INSERT INTO dated (id, d) SELECT i, date '2020-12-25' + i * 3 FROM generate_series(1, 40) AS i;

SELECT sql, pg_temp.failure_of(sql) AS outcome FROM (VALUES
  ($$UPDATE dated SET label = zimpra.to_char(d)$$),
  ($$UPDATE dated SET label = zimpra.to_char(id::numeric) WHERE id = 1$$),
  ($$UPDATE dated SET done = true WHERE plvdate.isbizday(d)$$),
  ($$DELETE FROM dated WHERE zimpra.to_char(d) < '2021'$$),
  ($$UPDATE dated SET label = s.v FROM (SELECT id, zimpra.to_char(d) AS v FROM dated) s WHERE s.id = dated.id$$),
  -- an IMMUTABLE function over columns is no problem, but its cast to text is STABLE
  ($$UPDATE dated SET due = add_months(d, 1) WHERE id = 2$$),
  ($$UPDATE dated SET label = add_months(d, 1)::text WHERE id = 2$$)
) AS t(sql);

-- Keys from a subquery in WHERE.
UPDATE dated SET done = true WHERE id IN (SELECT id FROM dated WHERE NOT plvdate.isbizday(d));
SELECT count(*) AS weekend_rows, bool_and(extract(isodow FROM d) IN (6, 7)) AS all_weekend
  FROM dated WHERE done;
DELETE FROM dated WHERE id IN (SELECT id FROM dated WHERE zimpra.to_char(d) < '2021');
SELECT min(d) AS first_left, count(*) AS left_rows FROM dated;

-- A staging table co-located with the table, filled on the workers.
CREATE TABLE dated_stage (id int PRIMARY KEY, v text);
SELECT create_distributed_table('dated_stage', 'id', colocate_with => 'dated');
INSERT INTO dated_stage SELECT id, zimpra.to_char(d) FROM dated;
UPDATE dated SET label = dated_stage.v FROM dated_stage WHERE dated_stage.id = dated.id;
SELECT count(*) AS labelled, bool_and(label = zimpra.to_char(d)) AS as_computed
  FROM dated WHERE label IS NOT NULL;
SELECT label FROM dated WHERE id = 3;

-- Order: a sorted subquery over a distributed table is split across the shards, so its
-- order does not reach the aggregate; ORDER BY in the call keeps it.
CREATE TABLE words (id int, w text);
SELECT create_distributed_table('words', 'id');
INSERT INTO words SELECT i, 'w' || lpad(i::text, 3, '0') FROM generate_series(1, 200) AS i;
SELECT (SELECT listagg(w, ',' ORDER BY id) FROM words)
         = (SELECT string_agg('w' || lpad(i::text, 3, '0'), ',' ORDER BY i) FROM generate_series(1, 200) AS i)
         AS order_by_in_call,
       (SELECT listagg(w, ',') FROM (SELECT w FROM words ORDER BY id) s)
         = (SELECT listagg(w, ',' ORDER BY id) FROM words) AS sorted_subquery_in_order,
       (SELECT string_agg(w, ',') FROM (SELECT w FROM words ORDER BY id) s)
         = (SELECT listagg(w, ',' ORDER BY id) FROM words) AS string_agg_sorted_subquery_in_order,
       (SELECT length(listagg(w, ',')) FROM (SELECT w FROM words ORDER BY id) s)
         = (SELECT length(listagg(w, ',' ORDER BY id)) FROM words) AS same_values;
DROP TABLE dated, dated_stage, words;
