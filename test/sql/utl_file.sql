-- utl_file: handles, line I/O, encodings, whole-file operations and the directory check.
-- The scratch directories are made by the server itself (COPY ... PROGRAM runs as the server's
-- OS user), beside its data directory, or inside it where the server may not write beside it
-- (a throwaway cluster of pg_virtualenv started by root), so the test works whoever started the
-- cluster.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
SELECT current_database() AS regress_db, current_user AS admin \gset
SELECT regexp_replace(current_setting('data_directory'), '/[^/]*$', '') || '/utl_file' AS beside,
       current_setting('data_directory') || '/utl_file_regress' AS inside \gset
SELECT :'beside' ~ '^/[A-Za-z0-9_./-]+$' AND :'inside' ~ '^/[A-Za-z0-9_./-]+$' AS scratch_path_is_plain;
CREATE TEMP TABLE scratch_choice (dir text);
\set ECHO none
SELECT format('COPY scratch_choice FROM PROGRAM %L',
              format('if mkdir -p %s 2>/dev/null && test -w %s; then echo %s; else echo %s; fi',
                     :'beside', :'beside', :'beside', :'inside')) \gexec
\set ECHO all
SELECT dir AS scratch FROM scratch_choice \gset
\set reg :scratch/reg
SELECT set_config('utl_file_test.scratch', :'scratch', false) IS NOT NULL AS ok;
-- Runs a shell command as the server's OS user ($S: the scratch directory); returns its output.
CREATE TEMP TABLE sh_out (line text);
CREATE FUNCTION pg_temp.sh(cmd text) RETURNS SETOF text LANGUAGE plpgsql AS $$
BEGIN
  TRUNCATE sh_out;
  EXECUTE format('COPY sh_out FROM PROGRAM %L',
                 replace(cmd, '$S', current_setting('utl_file_test.scratch')));
  RETURN QUERY SELECT line FROM sh_out;
END
$$;
-- regsecret is a neighbour whose name extends reg's; nb and nb_file lead there.
SELECT * FROM pg_temp.sh(
  'rm -rf $S && mkdir -p $S/reg/sub $S/outside $S/regsecret && printf secret > $S/outside/secret.txt'
  ' && printf neighbour > $S/regsecret/secret.txt'
  ' && ln -s $S/outside $S/reg/out_dir && ln -s $S/outside/secret.txt $S/reg/out_link'
  ' && ln -s ../regsecret $S/reg/nb && ln -s ../regsecret/secret.txt $S/reg/nb_file'
  ' && ln -s missing $S/reg/dangling && ln -s $S/reg $S/reg_link');
INSERT INTO utl_file.utl_file_dir (dirname, dir)
VALUES ('REG', :'reg'), ('LINKED', :'scratch' || '/reg_link'), ('GONE', :'scratch' || '/gone');

-- Reads a whole file with get_nextline; writes a text with put (no terminator added).
CREATE FUNCTION pg_temp.lines(loc text, name text, maxlen integer DEFAULT 1024,
                              enc name DEFAULT NULL) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  f utl_file.file_type := utl_file.fopen(loc, name, 'r', maxlen, enc);
  l text;
BEGIN
  LOOP
    l := utl_file.get_nextline(f);
    EXIT WHEN l IS NULL;
    RETURN NEXT l;
  END LOOP;
  f := utl_file.fclose(f);
END
$$;
CREATE FUNCTION pg_temp.write(loc text, name text, content text, enc name DEFAULT NULL)
RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  f utl_file.file_type := utl_file.fopen(loc, name, 'w', 32767, enc);
BEGIN
  PERFORM utl_file.put(f, content);
  f := utl_file.fclose(f);
END
$$;
CREATE FUNCTION pg_temp.bytes(name text) RETURNS bytea LANGUAGE sql AS $$
  SELECT pg_read_binary_file(current_setting('utl_file_test.reg') || '/' || name)
$$;
SELECT set_config('utl_file_test.reg', :'reg', false) IS NOT NULL AS ok;

-- Handles count up within the session; a freed entry is reused with a new handle.
SELECT utl_file.fopen('REG', 'h1.txt', 'w') AS h1, utl_file.fopen('REG', 'h2.txt', 'w') AS h2,
       utl_file.fopen('REG', 'h3.txt', 'W', 1) AS h3;
SELECT utl_file.fclose(2) AS closed, utl_file.is_open(2) AS open_after_close,
       utl_file.is_open(1) AS other_open;
SELECT utl_file.fopen('REG', 'h2.txt', 'a') AS h4;
SELECT utl_file.is_open(NULL) AS is_open_null, utl_file.is_open(999) AS never_given,
       utl_file.fclose(NULL) AS fclose_null, utl_file.fclose(0) AS fclose_zero;
SELECT utl_file.fclose_all();
SELECT utl_file.is_open(1) AS open_after_close_all;

-- Argument errors, bad handles and wrong directions; the exception name is the message.
SELECT utl_file.fopen('REG', NULL, 'r');
SELECT pg_temp.write('REG', 'r.txt', E'one\r\n');
SELECT utl_file.fopen('REG', 'r.txt', 'r') AS r, utl_file.fopen('REG', 'w.txt', 'w') AS w \gset
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT utl_file.fopen(NULL, ''x'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''x'', ''r'', NULL)'),
  ('SELECT utl_file.fopen(''REG'', ''x'', '''')'),
  ('SELECT utl_file.fopen(''REG'', ''x'', ''rw'')'),
  ('SELECT utl_file.fopen(''REG'', ''x'', ''x'')'),
  ('SELECT utl_file.fopen(''REG'', ''x'', ''r'', 0)'),
  ('SELECT utl_file.fopen(''REG'', ''x'', ''r'', 32768)'),
  ('SELECT utl_file.fopen(''REG'', ''x'', ''r'', 1024, ''klingon'')'),
  ('SELECT utl_file.fopen(''REG'', '''', ''r'')'),
  ('SELECT utl_file.fopen(''NOWHERE'', ''x'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''missing.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''nosub/x.txt'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''sub'', ''w'')'),
  ('SELECT utl_file.fopen(''GONE'', ''x.txt'', ''w'')'),
  ('SELECT utl_file.put_line(NULL, ''x'')'),
  ('SELECT utl_file.put_line(999, ''x'')'),
  ('SELECT utl_file.get_line(0)'),
  ('SELECT utl_file.put(' || :w || ', NULL)'),
  ('SELECT utl_file.putf(' || :w || ', NULL)'),
  ('SELECT utl_file.get_line(' || :r || ', 0)'),
  ('SELECT utl_file.get_line(' || :w || ')'),
  ('SELECT utl_file.put_line(' || :r || ', ''x'')'),
  ('SELECT utl_file.new_line(' || :r || ')'),
  ('SELECT utl_file.fclose(' || :r || ')'),
  ('SELECT utl_file.fclose(' || :r || ')')
) AS t(sql);
-- the handle still works after the errors raised on it
SELECT utl_file.put_line(:w, 'after errors'), utl_file.fclose(:w);
SELECT convert_from(pg_temp.bytes('w.txt'), 'UTF8') = E'after errors\r\n' AS written;

-- Line terminators: CR LF, LF and CR end a line; then end of file.
SELECT pg_temp.write('REG', 'crlf.txt', E'a\r\nb\nc\rd');
SELECT utl_file.fopen('REG', 'crlf.txt', 'R') AS f \gset
SELECT utl_file.get_line(:f) AS l1, utl_file.get_line(:f) AS l2, utl_file.get_line(:f, 5) AS l3,
       utl_file.get_nextline(:f) AS l4, utl_file.get_nextline(:f) AS past_end;
SELECT pg_temp.failure_of('SELECT utl_file.get_line(' || :f || ')') AS get_line_past_end;
SELECT utl_file.get_nextline(:f) IS NULL AS still_at_end, utl_file.fclose(:f);
SELECT array_agg(l) AS empty_lines FROM pg_temp.lines('REG', 'r.txt') AS l;
SELECT pg_temp.write('REG', 'empty.txt', E'\n\nx');
SELECT array_agg(quote_literal(l)) AS empty_lines FROM pg_temp.lines('REG', 'empty.txt') AS l;

-- max_linesize: a longer line comes in pieces; a line of exactly that many bytes is whole.
SELECT pg_temp.write('REG', 'long.txt', E'abcdefg\nabc\nab\n');
SELECT array_agg(quote_literal(l)) AS pieces FROM pg_temp.lines('REG', 'long.txt', 3) AS l;
SELECT utl_file.fopen('REG', 'long.txt', 'r', 10) AS f \gset
SELECT utl_file.get_line(:f, 2) AS len_2, utl_file.get_line(:f, 100) AS len_above_max;
SELECT utl_file.fclose(:f);
-- writes: exactly max_linesize bytes fit, one more is refused and writes nothing
SELECT utl_file.fopen('REG', 'max.txt', 'w', 5) AS f \gset
SELECT utl_file.put(:f, 'abcde') AS at_max;
SELECT pg_temp.failure_of('SELECT utl_file.put(' || :f || ', ''abcdef'')') AS over_max;
SELECT pg_temp.failure_of('SELECT utl_file.put_line(' || :f || ', ''ééé'')') AS over_max_bytes;
SELECT utl_file.put_line(:f, 'xyz'), utl_file.new_line(:f, 2), utl_file.new_line(:f, 0),
       utl_file.fclose(:f);
SELECT encode(pg_temp.bytes('max.txt'), 'escape') AS max_txt;

-- putf: %s takes the arguments in turn, \n is a line feed, %% a percent sign, other % pairs
-- vanish, a trailing % stays; the expansion as a whole must fit max_linesize.
SELECT utl_file.fopen('REG', 'putf.txt', 'w', 12) AS f \gset
SELECT utl_file.putf(:f, 'a%sb%sc\n', 'x', NULL), utl_file.putf(:f, '%d|%%|%s%s%s%s%s%s|%', '1', '2', '3', '4', '5'),
       utl_file.putf(:f, '');
SELECT pg_temp.failure_of('SELECT utl_file.putf(' || :f || ', ''%s%s'', ''123456'', ''1234567'')') AS too_long;
SELECT utl_file.fclose(:f);
SELECT encode(pg_temp.bytes('putf.txt'), 'escape') AS putf_txt;

-- The 51st open fails before touching its file; closing one makes room again.
SELECT pg_temp.write('REG', 'keep.txt', 'precious');
CREATE TEMP TABLE many AS
  SELECT utl_file.fopen('REG', 'many' || g || '.txt', 'w') AS h FROM generate_series(1, 50) AS g;
SELECT count(DISTINCT h) AS opened FROM many;
SELECT utl_file.fopen('REG', 'keep.txt', 'w');
SELECT convert_from(pg_temp.bytes('keep.txt'), 'UTF8') AS keep_txt_untouched;
SELECT utl_file.fclose(min(h)) AS closed_one FROM many;
SELECT utl_file.is_open(utl_file.fopen('REG', 'keep.txt', 'a')) AS opened_after_close;
SELECT utl_file.fclose_all();

-- A read cut at max_linesize ends at a whole character: the rest comes with the next read.
-- A single character longer than the limit is returned whole.
SELECT pg_temp.write('REG', 'utf8.txt', E'aé\néé\n€\na😀b');
SELECT array_agg(l) AS limit_2 FROM pg_temp.lines('REG', 'utf8.txt', 2) AS l;
SELECT array_agg(l) AS limit_3 FROM pg_temp.lines('REG', 'utf8.txt', 3) AS l;
SELECT array_agg(l) AS limit_1 FROM pg_temp.lines('REG', 'utf8.txt', 1) AS l;
SELECT * FROM pg_temp.sh('printf ''ok\n\377\n'' > $S/reg/bad.txt');
SELECT utl_file.fopen('REG', 'bad.txt', 'r') AS f \gset
SELECT utl_file.get_line(:f) AS valid_line;
SELECT pg_temp.failure_of('SELECT utl_file.get_line(' || :f || ')') AS invalid_line;
SELECT utl_file.get_nextline(:f) IS NULL AS at_end_after_error, utl_file.fclose(:f);

-- Copy by line range; a copy onto the source itself is refused, and so is a link to it, as
-- every link below a registered directory.
SELECT pg_temp.write('REG', 'five.txt', E'1\n2\n3\n4\n5');
SELECT utl_file.fcopy('REG', 'five.txt', 'REG', 'part.txt', 2, 4);
SELECT encode(pg_temp.bytes('part.txt'), 'escape') AS lines_2_to_4;
SELECT utl_file.fcopy('REG', 'five.txt', :'reg' || '/sub', 'tail.txt', 4);
SELECT encode(pg_temp.bytes('sub/tail.txt'), 'escape') AS from_line_4;
SELECT utl_file.fcopy('REG', 'five.txt', 'REG', 'part.txt', 6, NULL);
SELECT length(pg_temp.bytes('part.txt')) AS start_past_end;
SELECT utl_file.fcopy('REG', 'five.txt', 'REG', 'part.txt', 3, 2);
SELECT length(pg_temp.bytes('part.txt')) AS end_before_start;
SELECT * FROM pg_temp.sh('ln -s five.txt $S/reg/alias.txt');
SELECT pg_temp.write('REG', 'part.txt', 'kept');
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''x.txt'', 0)'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''x.txt'', 1, 0)'),
  ('SELECT utl_file.fcopy(''REG'', NULL, ''REG'', ''x.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''missing.txt'', ''REG'', ''part.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''sub'', ''REG'', ''part.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''sub'', ''REG'', ''from_dir.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''five.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''alias.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''sub/../five.txt'')')
) AS t(sql);
SELECT encode(pg_temp.bytes('five.txt'), 'escape') AS five_intact,
       convert_from(pg_temp.bytes('part.txt'), 'UTF8') AS part_untouched,
       (utl_file.fgetattr('REG', 'x.txt')).fexists AS x_created,
       (utl_file.fgetattr('REG', 'from_dir.txt')).fexists AS from_dir_created;
-- The destination is replaced by a finished copy: a copy cancelled halfway (here reading a
-- sparse file of 64 GB without a line end, so that it never gets to line 2) leaves the old
-- destination whole and no copy file behind. A replaced file keeps its permissions.
SELECT * FROM pg_temp.sh('truncate -s 64G $S/reg/huge.txt && chmod 604 $S/reg/part.txt');
SET statement_timeout = '300ms';
SELECT utl_file.fcopy('REG', 'huge.txt', 'REG', 'part.txt', 2);
RESET statement_timeout;
SELECT convert_from(pg_temp.bytes('part.txt'), 'UTF8') AS part_whole,
       (SELECT count(*) FROM pg_ls_dir(:'reg') AS f WHERE f LIKE '.zimpra-fcopy-%') AS copy_files;
SELECT utl_file.fremove('REG', 'huge.txt'), utl_file.fcopy('REG', 'five.txt', 'REG', 'part.txt', 5);
SELECT * FROM pg_temp.sh('cd $S/reg && stat -c ''%n %a %s'' part.txt');
-- Copy files get names no one can foresee: every name the old scheme (pid and a count) would
-- give this session is taken, and copies go on, exact.
SELECT * FROM pg_temp.sh(format('cd $S/reg && for n in $(seq 1 300); do : > .zimpra-fcopy-%s-$n.tmp; done',
                                pg_backend_pid()));
SELECT utl_file.fcopy('REG', 'five.txt', 'REG', 'exact.txt', 1, 2);
SELECT utl_file.fcopy('REG', 'five.txt', 'REG', 'exact2.txt', 3);
SELECT encode(pg_temp.bytes('exact.txt'), 'escape') AS exact_copy,
       encode(pg_temp.bytes('exact2.txt'), 'escape') AS exact_copy_2,
       (SELECT count(*) FROM pg_ls_dir(:'reg') AS f WHERE f LIKE '.zimpra-fcopy-%') AS copy_files;
SELECT * FROM pg_temp.sh('cd $S/reg && rm -f .zimpra-fcopy-*.tmp exact.txt exact2.txt');

-- Rename never replaces a file unless told to; remove; attributes.
SELECT pg_temp.write('REG', 'old.txt', 'old'), pg_temp.write('REG', 'new.txt', 'new');
SELECT pg_temp.failure_of('SELECT utl_file.frename(''REG'', ''new.txt'', ''REG'', ''old.txt'')') AS no_overwrite;
SELECT convert_from(pg_temp.bytes('old.txt'), 'UTF8') AS old_kept;
SELECT utl_file.frename('REG', 'new.txt', 'REG', 'old.txt', true);
SELECT convert_from(pg_temp.bytes('old.txt'), 'UTF8') AS replaced,
       (utl_file.fgetattr('REG', 'new.txt')).fexists AS source_left;
SELECT utl_file.frename('REG', 'old.txt', :'reg' || '/sub', 'moved.txt');
SELECT utl_file.fgetattr(:'reg' || '/sub', 'moved.txt') AS moved, utl_file.fgetattr('REG', 'old.txt') AS gone;
SELECT pg_temp.write('REG', 'zero.txt', '');
SELECT utl_file.fgetattr('REG', 'zero.txt') AS empty_file, utl_file.fgetattr('REG', 'nosub/x') AS no_dir;
SELECT utl_file.fremove('REG', 'zero.txt');
SELECT sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT utl_file.fremove(''REG'', ''zero.txt'')'),
  ('SELECT utl_file.fremove(''REG'', ''sub'')'),
  ('SELECT utl_file.fopen(''REG'', ''sub'', ''r'')'),
  ('SELECT utl_file.frename(''REG'', ''missing.txt'', ''REG'', ''y.txt'')'),
  ('SELECT utl_file.frename(''REG'', NULL, ''REG'', ''y.txt'')'),
  ('SELECT utl_file.fgetattr(NULL, ''x'')')
) AS t(sql);
SELECT utl_file.tmpdir() ~ '^/' AND utl_file.tmpdir() !~ './$' AS tmpdir_canonical;

-- Escapes: every one refused, and nothing outside the registered directory read, created or
-- changed. The outside directory holds secret.txt; reg/out_link and reg/out_dir point there;
-- the neighbour regsecret (a name that starts with reg's) is reached by name, as a location,
-- and through reg/nb and reg/nb_file. No link below a registered directory is followed.
SELECT replace(sql, :'scratch', '$S') AS sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT utl_file.fopen(''REG'', ''../x.txt'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''../outside/secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''/etc/passwd'', ''r'')'),
  ('SELECT utl_file.fopen(''/etc'', ''passwd'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''sub/../../x.txt'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''.'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''out_link'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''out_link'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''out_link'', ''a'')'),
  ('SELECT utl_file.fopen(''REG'', ''out_dir/secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''out_dir/new.txt'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''dangling'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''x'' || chr(0), ''w'')'),
  ('SELECT utl_file.fopen(''REG'', repeat(''n'', 300), ''w'')'),
  ('SELECT utl_file.fopen(''REG'', repeat(''sub/'', 2000) || ''x'', ''w'')'),
  ('SELECT utl_file.fopen(''' || :'scratch' || '/outside'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''' || :'reg' || '/../outside'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''' || :'reg' || '/out_dir'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''' || :'reg' || 'x'', ''y.txt'', ''w'')'),
  ('SELECT utl_file.fopen(''REG'', ''../regsecret/secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''' || :'scratch' || '/regsecret'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''nb/secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''REG'', ''nb_file'', ''a'')'),
  ('SELECT utl_file.fopen(''' || :'reg' || '/nb'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''' || :'scratch' || '/regsecret'', ''copy.txt'')'),
  ('SELECT utl_file.fremove(''REG'', ''../regsecret/secret.txt'')'),
  ('SELECT utl_file.fgetattr(''REG'', ''../regsecret/secret.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''out_link'', ''REG'', ''stolen.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''out_link'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''REG'', ''out_dir/copy.txt'')'),
  ('SELECT utl_file.frename(''REG'', ''five.txt'', ''REG'', ''out_dir/moved.txt'')'),
  ('SELECT utl_file.frename(''REG'', ''five.txt'', ''REG'', ''out_link'', true)'),
  ('SELECT utl_file.fremove(''REG'', ''out_link'')'),
  ('SELECT utl_file.fremove(''REG'', ''out_dir/secret.txt'')'),
  ('SELECT utl_file.fgetattr(''REG'', ''out_link'')'),
  ('SELECT utl_file.fgetattr(''REG'', ''out_dir/secret.txt'')')
) AS t(sql);
SELECT pg_read_file(:'scratch' || '/outside/secret.txt') AS secret_unchanged,
       pg_read_file(:'scratch' || '/regsecret/secret.txt') AS neighbour_unchanged,
       (SELECT array_agg(f ORDER BY f) FROM pg_ls_dir(:'scratch' || '/outside') AS f) AS outside_files,
       (SELECT array_agg(f ORDER BY f) FROM pg_ls_dir(:'scratch' || '/regsecret') AS f) AS neighbour_files,
       (SELECT array_agg(f ORDER BY f) FROM pg_ls_dir(:'scratch') AS f) AS scratch_files,
       (pg_stat_file(:'reg' || '/five.txt')).size AS five_still_there;

-- A registered directory reached through a link works, by name and as a path.
SELECT pg_temp.write('LINKED', 'via_link.txt', 'through the link');
SELECT array_agg(l) AS read_back FROM pg_temp.lines('REG', 'via_link.txt') AS l;
SELECT array_agg(l) AS by_path FROM pg_temp.lines(:'scratch' || '/reg_link/sub', '../via_link.txt') AS l;

-- A directory registered below another is confined by the outer one too. An OS user who may
-- write reg swaps the nested registered directory for a link to outside: every operation
-- through NESTED, by name or as a path, is refused as the same file through REG is.
SELECT * FROM pg_temp.sh('mkdir $S/reg/nested && printf ''inner\n'' > $S/reg/nested/inner.txt');
INSERT INTO utl_file.utl_file_dir VALUES ('NESTED', :'reg' || '/nested');
SELECT array_agg(l) AS nested_reads FROM pg_temp.lines('NESTED', 'inner.txt') AS l;
SELECT * FROM pg_temp.sh('cd $S/reg && mv nested nested.old && ln -s ../outside nested');
SELECT replace(sql, :'scratch', '$S') AS sql, pg_temp.failure_of(sql) FROM (VALUES
  ('SELECT utl_file.fopen(''NESTED'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''NESTED'', ''victim.txt'', ''a'')'),
  ('SELECT utl_file.fopen(''' || :'reg' || '/nested'', ''secret.txt'', ''r'')'),
  ('SELECT utl_file.fopen(''' || :'reg' || '/nested'', ''victim.txt'', ''w'')'),
  ('SELECT utl_file.fcopy(''NESTED'', ''secret.txt'', ''REG'', ''stolen.txt'')'),
  ('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''NESTED'', ''planted.txt'')'),
  ('SELECT utl_file.fgetattr(''NESTED'', ''secret.txt'')'),
  ('SELECT utl_file.fremove(''NESTED'', ''secret.txt'')'),
  ('SELECT utl_file.frename(''NESTED'', ''secret.txt'', ''REG'', ''moved.txt'')'),
  ('SELECT utl_file.frename(''REG'', ''five.txt'', ''NESTED'', ''moved.txt'')')
) AS t(sql);
SELECT pg_read_file(:'scratch' || '/outside/secret.txt') AS secret_unchanged,
       (SELECT array_agg(f ORDER BY f) FROM pg_ls_dir(:'scratch' || '/outside') AS f) AS outside_files,
       (utl_file.fgetattr('REG', 'stolen.txt')).fexists AS stolen,
       (pg_stat_file(:'reg' || '/five.txt')).size AS five_still_there;
SELECT * FROM pg_temp.sh('cd $S/reg && rm nested && mv nested.old nested');
SELECT array_agg(l) AS nested_again FROM pg_temp.lines(:'reg' || '/nested', 'inner.txt') AS l;
DELETE FROM utl_file.utl_file_dir WHERE dirname = 'NESTED';

-- The nesting holds however the two are spelt: a '.' or doubled '/' in the outer one's dir, or
-- either reached through the administrator's link (reg_link leads to reg).
SELECT * FROM pg_temp.sh('cd $S/reg && mv nested nested.old && ln -s ../outside nested');
CREATE FUNCTION pg_temp.nest_case(outer_dir text, inner_dir text) RETURNS text
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM utl_file.utl_file_dir WHERE dirname IN ('REG', 'LINKED', 'NESTED');
  INSERT INTO utl_file.utl_file_dir VALUES ('REG', outer_dir), ('NESTED', inner_dir);
  RETURN pg_temp.failure_of('SELECT utl_file.fopen(''NESTED'', ''secret.txt'', ''r'')') || ', ' ||
         pg_temp.failure_of('SELECT utl_file.fopen(''' || inner_dir || ''', ''victim.txt'', ''a'')');
END
$$;
SELECT replace(o, :'scratch', '$S') AS outer_dir, replace(i, :'scratch', '$S') AS inner_dir,
       pg_temp.nest_case(o, i)
FROM (VALUES (:'scratch' || '/./reg', :'reg' || '/nested'),
             (:'reg' || '/.', :'reg' || '/nested'),
             (:'scratch' || '//reg', :'reg' || '/nested'),
             (:'scratch' || '/reg_link', :'reg' || '/nested'),
             (:'reg', :'scratch' || '/reg_link/nested')) AS t(o, i);
SELECT (SELECT array_agg(f ORDER BY f) FROM pg_ls_dir(:'scratch' || '/outside') AS f) AS outside_files;
SELECT * FROM pg_temp.sh('cd $S/reg && rm nested && mv nested.old nested');
DELETE FROM utl_file.utl_file_dir WHERE dirname IN ('REG', 'NESTED');
INSERT INTO utl_file.utl_file_dir (dirname, dir)
VALUES ('REG', :'reg'), ('LINKED', :'scratch' || '/reg_link');

-- Write failures are reported, never a truncated file taken for a success: /dev/full refuses
-- every byte.
INSERT INTO utl_file.utl_file_dir VALUES ('DEV', '/dev');
SELECT pg_temp.failure_of('SELECT utl_file.fcopy(''REG'', ''five.txt'', ''DEV'', ''full'')') AS fcopy_full;
SELECT utl_file.fopen('DEV', 'full', 'w') AS f, utl_file.fopen('DEV', 'full', 'a') AS g \gset
SELECT utl_file.put_line(:f, 'lost') AS buffered, utl_file.put_line(:g, 'lost') AS buffered_too;
SELECT pg_temp.failure_of('SELECT utl_file.fflush(' || :f || ')') AS fflush_full,
       pg_temp.failure_of('SELECT utl_file.put_line(' || :f || ', ''x'', true)') AS autoflush_full,
       pg_temp.failure_of('SELECT utl_file.fclose(' || :g || ')') AS fclose_full;
SELECT utl_file.is_open(:g) AS open_after_failed_close, utl_file.fclose(:f);
DELETE FROM utl_file.utl_file_dir WHERE dirname = 'DEV';

-- The file-creation mask: 0077 by default, zimpra.umask when set, for fcopy's new files too.
SELECT pg_temp.write('REG', 'mask_default.txt', 'x');
SET zimpra.umask = '0022';
SELECT pg_temp.write('REG', 'mask_0022.txt', 'x');
SET zimpra.umask = '0';
SELECT pg_temp.write('REG', 'mask_0.txt', 'x');
SELECT utl_file.fcopy('REG', 'mask_0.txt', 'REG', 'mask_fcopy.txt');
RESET zimpra.umask;
SELECT * FROM pg_temp.sh('cd $S/reg && stat -c ''%n %a'' mask_*.txt | LC_ALL=C sort');

-- The registry: readable by everyone, changeable only as the install script allows.
CREATE ROLE regress_utl_file_user;
SET ROLE regress_utl_file_user;
SELECT count(*) > 0 AS can_read_registry FROM utl_file.utl_file_dir;
SELECT pg_temp.failure_of('INSERT INTO utl_file.utl_file_dir VALUES (''ROOT'', ''/'')') AS insert;
SELECT pg_temp.failure_of('UPDATE utl_file.utl_file_dir SET dir = ''/'' ') AS update;
SELECT pg_temp.failure_of('DELETE FROM utl_file.utl_file_dir') AS delete;
SELECT array_agg(l) AS plain_role_reads FROM pg_temp.lines('REG', 'via_link.txt') AS l;
RESET ROLE;

-- zimpra.umask needs the role zimpra_set_umask; its identity is looked up at every check, so a
-- dropped role gives a clean refusal and a re-created one works without reconnecting.
SET ROLE regress_utl_file_user;
SELECT pg_temp.failure_of('SET zimpra.umask = ''0000''') AS without_role;
RESET ROLE;
DROP ROLE zimpra_set_umask;
SET ROLE regress_utl_file_user;
SELECT pg_temp.failure_of('SET zimpra.umask = ''0000''') AS role_dropped;
RESET ROLE;
CREATE ROLE zimpra_set_umask NOLOGIN;
GRANT zimpra_set_umask TO regress_utl_file_user;
SET ROLE regress_utl_file_user;
SELECT pg_temp.failure_of('SET zimpra.umask = ''0007''') AS role_recreated, current_setting('zimpra.umask');
RESET ROLE;
RESET zimpra.umask;
REVOKE zimpra_set_umask FROM regress_utl_file_user;
-- Made again by a role that is not a superuser (which then holds ADMIN OPTION on it, and may
-- grant it to anyone), or made able to log in, the role gives no one the right.
DROP ROLE zimpra_set_umask;
CREATE ROLE regress_utl_file_squatter CREATEROLE;
SET ROLE regress_utl_file_squatter;
CREATE ROLE zimpra_set_umask NOLOGIN;
GRANT zimpra_set_umask TO regress_utl_file_squatter;
SELECT pg_temp.failure_of('SET zimpra.umask = ''0000''') AS squatted, current_setting('zimpra.umask');
RESET ROLE;
DROP ROLE zimpra_set_umask;
CREATE ROLE zimpra_set_umask LOGIN;
GRANT zimpra_set_umask TO regress_utl_file_user;
SET ROLE regress_utl_file_user;
SELECT pg_temp.failure_of('SET zimpra.umask = ''0000''') AS can_log_in, current_setting('zimpra.umask');
RESET ROLE;
ALTER ROLE zimpra_set_umask NOLOGIN;
REVOKE zimpra_set_umask FROM regress_utl_file_user;

DROP ROLE regress_utl_file_user;


-- Encodings: round trips in a UTF-8 and a LATIN1 database, with files in either encoding.
CREATE DATABASE regress_utl_file_utf8 TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C';
CREATE DATABASE regress_utl_file_latin1 TEMPLATE template0 ENCODING 'LATIN1' LOCALE 'C';
\c regress_utl_file_utf8
SET client_min_messages = warning;
CREATE EXTENSION zimpra;
\i :abs_srcdir/sql/include/failure_of.sql
INSERT INTO utl_file.utl_file_dir VALUES ('REG', :'reg');
DO $$
DECLARE
  f utl_file.file_type;
BEGIN
  f := utl_file.fopen('REG', 'u8.txt', 'w');
  PERFORM utl_file.put_line(f, 'Příliš žluťoučký kůň');
  f := utl_file.fclose(f);
  f := utl_file.fopen('REG', 'l2.txt', 'w', 1024, 'LATIN2');
  PERFORM utl_file.put_line(f, 'Příliš žluťoučký kůň');
  f := utl_file.fclose(f);
END
$$;
SELECT encode(pg_read_binary_file(:'reg' || '/u8.txt'), 'hex') AS utf8_bytes,
       encode(pg_read_binary_file(:'reg' || '/l2.txt'), 'hex') AS latin2_bytes;
SELECT utl_file.fopen('REG', 'u8.txt', 'r') AS a, utl_file.fopen('REG', 'l2.txt', 'r', 1024, 'LATIN2') AS b \gset
SELECT utl_file.get_line(:a) AS from_utf8, utl_file.get_line(:b) AS from_latin2;
SELECT utl_file.fopen('REG', 'l1.txt', 'w', 1024, 'LATIN1') AS c \gset
SELECT pg_temp.failure_of('SELECT utl_file.put_line(' || :c || ', ''žluťoučký'')') AS not_in_latin1;
SELECT utl_file.put_line(:c, 'café'), utl_file.fclose_all();
SELECT encode(pg_read_binary_file(:'reg' || '/l1.txt'), 'hex') AS latin1_bytes;
-- Shift JIS writes 表 as 0x95 0x5C: that 0x5C followed by n is no line feed for putf.
SELECT utl_file.fopen('REG', 'sjis.txt', 'w', 1024, 'SJIS') AS c \gset
SELECT utl_file.putf(:c, '表n%s\n', '表'), utl_file.fclose(:c);
SELECT utl_file.fopen('REG', 'sjis.txt', 'r', 1024, 'SJIS') AS d \gset
SELECT encode(pg_read_binary_file(:'reg' || '/sjis.txt'), 'hex') AS sjis_bytes,
       utl_file.get_line(:d) AS read_back, utl_file.get_nextline(:d) AS at_end, utl_file.fclose(:d);

-- A SQL_ASCII file passes its bytes through unconverted: a cut keeps the database's characters.
SELECT utl_file.fopen('REG', 'ascii.txt', 'w') AS c \gset
SELECT utl_file.put_line(:c, 'aé€'), utl_file.fclose(:c);
SELECT utl_file.fopen('REG', 'ascii.txt', 'r', 2, 'SQL_ASCII') AS d \gset
SELECT utl_file.get_line(:d) AS piece_1, utl_file.get_line(:d) AS piece_2,
       utl_file.get_line(:d) AS piece_3, utl_file.get_nextline(:d) AS at_end, utl_file.fclose(:d);

-- putf drops % together with the whole character after it, however long.
SELECT utl_file.fopen('REG', 'putf8.txt', 'w') AS c \gset
SELECT utl_file.putf(:c, 'x%éy%😀z%€'), utl_file.fclose(:c);
SELECT encode(pg_read_binary_file(:'reg' || '/putf8.txt'), 'hex') AS putf_bytes,
       utl_file.get_line(utl_file.fopen('REG', 'putf8.txt', 'r')) AS read_back, utl_file.fclose_all();

SELECT utl_file.fopen('REG', 'cafe8.txt', 'w') AS c \gset
SELECT utl_file.put_line(:c, 'cafés'), utl_file.fclose(:c);

\c regress_utl_file_latin1
SET client_min_messages = warning;
SET client_encoding = 'UTF8';
CREATE EXTENSION zimpra;
INSERT INTO utl_file.utl_file_dir VALUES ('REG', :'reg');
SELECT utl_file.fopen('REG', 'l1.txt', 'r') AS a, utl_file.fopen('REG', 'cafe8.txt', 'r', 4, 'UTF8') AS b \gset
SELECT utl_file.get_line(:a) = 'café' AS latin1_file, utl_file.get_line(:b) AS utf8_piece_1,
       utl_file.get_line(:b) AS utf8_piece_2, utl_file.fclose_all();
SELECT utl_file.fopen('REG', 'u8w.txt', 'w', 1024, 'UTF8') AS c \gset
SELECT utl_file.put_line(:c, 'café'), utl_file.fclose_all();
SELECT encode(pg_read_binary_file(:'reg' || '/u8w.txt'), 'hex') AS utf8_from_latin1;
SELECT utl_file.fopen('REG', 'u8w.txt', 'r', 1024, 'UTF8') AS d \gset
SELECT utl_file.get_line(:d) = 'café' AS round_trip, utl_file.fclose(:d);

\c :regress_db
DROP DATABASE regress_utl_file_utf8;
DROP DATABASE regress_utl_file_latin1;

-- Roles are the cluster's. CREATE EXTENSION, and the update from 1.0 (whose script took any
-- role of the name), refuse one made by a role that is not a superuser; once the role is as the
-- extension makes it, both go through.
DROP ROLE zimpra_set_umask;
SET ROLE regress_utl_file_squatter;
CREATE ROLE zimpra_set_umask NOLOGIN;
RESET ROLE;
CREATE DATABASE regress_utl_file_roles;
\c regress_utl_file_roles
\set VERBOSITY default
\set SHOW_CONTEXT never
CREATE EXTENSION zimpra;
CREATE EXTENSION zimpra VERSION '1.0';
ALTER EXTENSION zimpra UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'zimpra';
DROP ROLE zimpra_set_umask;
CREATE ROLE zimpra_set_umask NOLOGIN;
ALTER EXTENSION zimpra UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'zimpra';
\c :regress_db
DROP DATABASE regress_utl_file_roles;
DROP ROLE regress_utl_file_squatter;
\set ECHO none
SELECT format('COPY (SELECT 1) TO PROGRAM %L', format('rm -rf %s', :'scratch')) \gexec
\set ECHO all
DELETE FROM utl_file.utl_file_dir;
