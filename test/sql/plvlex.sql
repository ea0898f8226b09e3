-- The SQL lexer as a table of tokens. Keyword codes are the server's own and differ between
-- server versions: they show as "kw".
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql
CREATE FUNCTION pg_temp.toks(sql text, skip_spaces bool DEFAULT false, qualified bool DEFAULT false)
RETURNS TABLE (start_pos int, token text, keycode text, class text, separator text, mod text)
LANGUAGE sql AS $$
  SELECT start_pos, token, CASE WHEN class = 'KEYWORD' AND keycode > 0 THEN 'kw' ELSE keycode::text END,
         class, separator, mod
  FROM plvlex.tokens(sql, skip_spaces, qualified_names => qualified)
$$;

-- every class and how it was written
SELECT * FROM pg_temp.toks($q$select 1 SELECT Foo "Foo" "a""b" $1 a::int$q$, true);
SELECT * FROM pg_temp.toks($q$2147483647 2147483648 1.5 .5 1. 1e10 1e 1e+ 1.e5 007$q$, true);
SELECT * FROM pg_temp.toks($q$a!=b a=-1 @- +/*c*/ ~- =+ <= >>= !! ||/$q$, true);
SELECT * FROM pg_temp.toks(E'x -- note\ny /* a /* b */ c */ /* a **/ --', false);
SELECT * FROM pg_temp.toks(E'\'it\'\'s\' E\'a\\nb\' \'a\'\n\'b\' \'a\' \'b\' \'c\' -- x\n  \'d\'', true);
SELECT start_pos, encode(convert_to(token, 'UTF8'), 'hex') AS bytes, mod
FROM pg_temp.toks(E'e\'\\101\\x41\\x4g\\q\\\\\\\'\' E\'\\b\\f\\r\\t\\\'', true);
SELECT * FROM pg_temp.toks($q$$$a$b$$ $x$ $y$ $x$ $a $ $1x $fn$body$fn$$q$, true);
SELECT * FROM pg_temp.toks($q$b'101' X'FF' b'1' 'x' N'abc' n'q' x'$q$, true);
SELECT * FROM pg_temp.toks(E'{ } \\ ? # ` ^ ;', true);

-- unterminated input gives one last token and ends the list
SELECT label, (SELECT string_agg(format('%s %s %s', class, token, mod), ' | ') FROM pg_temp.toks(sql)) AS tokens
FROM (VALUES ('string', $q$'abc$q$), ('escape', $q$E'ab\$q$), ('bits', $q$b'10$q$), ('hex', $q$x'1f$q$),
             ('dollar', $t$$q$ body$t$), ('identifier', $q$"Ab$q$), ('comment', $q$/* open$q$),
             ('nested comment', $q$/* a /* b */$q$)) AS t(label, sql);

-- white space and dotted names
SELECT * FROM pg_temp.toks(' ');
SELECT * FROM pg_temp.toks(' ', true);
SELECT * FROM pg_temp.toks('a.b.c', false, false);
SELECT * FROM pg_temp.toks('a.b.c "My".tbl "a""b".c x."y""z" a . b s.text x. .y', true, true);
SELECT * FROM pg_temp.toks('a . b', false, true);

-- errors: positioned syntax errors (the caret shows the position in the scanned text), all
-- 42601, then the next scan in the session works
SELECT * FROM plvlex.tokens('', false, false);
SELECT * FROM plvlex.tokens('select ""', false, false);
SELECT * FROM plvlex.tokens('ab @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@', false, false);
SELECT left(pg_temp.failure_of(format('SELECT * FROM plvlex.tokens(%L, false, false)', sql)), 5) AS sqlstate
FROM (VALUES (''), ('select ""'), (repeat('@', 64))) AS t(sql);
SELECT count(*) AS after_errors FROM plvlex.tokens('select "x"', false, false);
SELECT pg_temp.failure_of($$SELECT * FROM plvlex.tokens(E'E''\\377''', false, false)$$) AS invalid_escape,
       pg_temp.failure_of($$SELECT * FROM plvlex.tokens(E'E''\\0''', false, false)$$) AS nul_escape,
       pg_temp.failure_of($$SELECT * FROM plvlex.tokens(E'E''\\303\\251''', false, false)$$) AS valid_escape;
SELECT * FROM pg_temp.toks(repeat('@', 63) || ' ' || repeat('+', 70), true) WHERE start_pos IN (0, 64, 133);

-- identifiers longer than 63 bytes are cut, with the server's notice; multibyte text stays whole
SELECT token, octet_length(token) FROM pg_temp.toks(repeat('x', 70) || ' "' || repeat('Y', 70) || '" ' || repeat('é', 40), true);
SELECT length(separator) AS chars, octet_length(separator) AS bytes, octet_length(token) AS body
FROM pg_temp.toks('$' || repeat('é', 200) || '$ok$' || repeat('é', 200) || '$');

-- large input in linear time: a 1 MB script, and 1 MB runs of one character
SELECT count(*), sum(octet_length(token)) FROM plvlex.tokens(repeat('SELECT a.b, ''x'' FROM t; -- c' || E'\n', 30000), false, false);
SELECT count(*) FROM plvlex.tokens(repeat('+', 1000000), false, false);
SELECT count(*) FROM plvlex.tokens(repeat('/*', 500000), false, false);
SELECT count(*) FROM plvlex.tokens('''' || repeat('''''', 500000), false, false);
-- a long dotted name joins part by part into one token without copying it over per part
SELECT count(*), max(octet_length(token)) FROM plvlex.tokens(repeat('a.', 200000) || 'a', false, true);
