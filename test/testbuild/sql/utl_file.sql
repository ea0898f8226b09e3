-- utl_file: zimpra.umask stored with ALTER ROLE, checked when that role logs in (a login as
-- another role, which the test cluster's trust authentication allows).
SELECT current_user AS admin \gset
CREATE ROLE regress_utl_file_user;
-- A value stored with ALTER ROLE is checked at login against the role that logs in.
ALTER ROLE regress_utl_file_user LOGIN;
ALTER ROLE regress_utl_file_user SET zimpra.umask = '0000';
\c - regress_utl_file_user
SHOW zimpra.umask;
\c - :admin
GRANT zimpra_set_umask TO regress_utl_file_user;
\c - regress_utl_file_user
SHOW zimpra.umask;
\c - :admin
DROP ROLE regress_utl_file_user;

-- A file already there under the name fcopy tries for its copy file is never written into:
-- the test build is told the first names to try, files are planted there, and the copies are
-- exact while the planted files stay as they were.
SELECT regexp_replace(current_setting('data_directory'), '/[^/]*$', '') || '/utl_file_testbuild' AS scratch
\gset
CREATE TEMP TABLE sh_out (line text);
SELECT :'scratch' ~ '^/[A-Za-z0-9_./-]+$' AS scratch_path_is_plain;
\set ECHO none
SELECT format('COPY sh_out FROM PROGRAM %L', format('rm -rf %1$s && mkdir -p %1$s'
  ' && printf ''1\n2\n3\n4\n5\n'' > %1$s/five.txt'
  ' && printf ''planted, longer than the copy\n'' > %1$s/.zimpra-fcopy-p1.tmp'
  ' && printf ''planted too, longer still\n'' > %1$s/.zimpra-fcopy-p2.tmp', :'scratch')) \gexec
\set ECHO all
INSERT INTO utl_file.utl_file_dir (dirname, dir) VALUES ('PLANTED', :'scratch');
CREATE FUNCTION pg_temp.fcopy_names(text[]) RETURNS void
  AS '$libdir/zimpra', 'zimpra_selftest_fcopy_names' LANGUAGE C STRICT;
SELECT pg_temp.fcopy_names(ARRAY['p1', 'p2']);
SELECT utl_file.fcopy('PLANTED', 'five.txt', 'PLANTED', 'exact.txt', 1, 2);
SELECT pg_temp.fcopy_names(ARRAY['p2']);
SELECT utl_file.fcopy('PLANTED', 'five.txt', 'PLANTED', 'exact2.txt', 3);
SELECT encode(pg_read_binary_file(:'scratch' || '/exact.txt'), 'escape') AS exact_copy,
       encode(pg_read_binary_file(:'scratch' || '/exact2.txt'), 'escape') AS exact_copy_2,
       pg_read_file(:'scratch' || '/.zimpra-fcopy-p1.tmp') AS planted_1,
       pg_read_file(:'scratch' || '/.zimpra-fcopy-p2.tmp') AS planted_2,
       (SELECT count(*) FROM pg_ls_dir(:'scratch') AS f WHERE f LIKE '.zimpra-fcopy-%') AS copy_files;
DELETE FROM utl_file.utl_file_dir WHERE dirname = 'PLANTED';
\set ECHO none
SELECT format('COPY (SELECT 1) TO PROGRAM %L', format('rm -rf %s', :'scratch')) \gexec
\set ECHO all
