-- Every pure family runs on the workers: the distributed query sends the call in its worker
-- query (EXPLAIN VERBOSE shows it there, not on the coordinator) and returns, row by row, what
-- the same call gives on a single server (items_local).

\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/helpers.sql

SELECT family, expr,
       strpos(pg_temp.worker_query(format('SELECT id, %s FROM items', expr)), needle) > 0 AS on_workers,
       pg_temp.rows_of(expr, 'items') IS NOT DISTINCT FROM pg_temp.rows_of(expr, 'items_local') AS same,
       cardinality(array_remove(pg_temp.rows_of(expr, 'items'), NULL)) > 0 AS has_values
FROM (VALUES
  ('null handling', $$nvl(t, 'none')$$, 'COALESCE(t'),
  ('null handling', $$nvl2(n, 'has', 'none')$$, 'CASE WHEN (n IS NOT NULL)'),
  ('null handling', $$lnnvl(f > 5)$$, 'IS NOT TRUE'),
  ('choice', $$decode(g, 1, 'one', 2, 'two', 'other')$$, 'decode('),
  ('choice', $$zimpra.greatest(f, r, 3)$$, 'zimpra."greatest"('),
  ('choice', $$zimpra.least(n, 10, id)$$, 'zimpra."least"('),
  ('choice', $$zimpra.concat(t, v)$$, 'zimpra.concat('),
  ('dump', $$dump(coalesce(t, '-'))$$, 'dump('),
  ('dump', $$dump(coalesce(n, -1), 16)$$, 'dump('),
  ('dates', $$add_months(d, g)$$, 'add_months('),
  ('dates', $$last_day(d)$$, 'last_day('),
  ('dates', $$months_between(d, date '2024-06-15')$$, 'months_between('),
  ('dates', $$next_day(d, 'FRIDAY')$$, 'next_day('),
  ('dates', $$next_day(d, 3)$$, 'next_day('),
  ('dates', $$zimpra.trunc(d, 'Q')$$, 'zimpra.trunc('),
  ('dates', $$zimpra.round(ts, 'MM')$$, 'zimpra.round('),
  ('dates', $$zimpra.trunc(ts, 'HH')$$, 'zimpra.trunc('),
  ('dates', $$zimpra.to_date('2024-03-' || (10 + id % 20) || ' 10:20', 'YYYY-MM-DD HH24:MI')$$, 'zimpra.to_date('),
  ('business days', $$plvdate.add_bizdays(d, 3)$$, 'plvdate.add_bizdays('),
  ('business days', $$plvdate.bizdays_between(d, d + 30)$$, 'plvdate.bizdays_between('),
  ('business days', $$plvdate.isleapyear(d)$$, 'plvdate.isleapyear('),
  ('business days', $$plvdate.days_inmonth(d)$$, 'plvdate.days_inmonth('),
  ('conversions', $$zimpra.to_char(n)$$, 'zimpra.to_char('),
  ('conversions', $$zimpra.to_char(f)$$, 'zimpra.to_char('),
  ('conversions', $$zimpra.to_char(id)$$, 'zimpra.to_char('),
  ('conversions', $$zimpra.to_number(n::text)$$, 'zimpra.to_number('),
  ('conversions', $$to_multi_byte(u)$$, 'to_multi_byte('),
  ('conversions', $$to_single_byte(to_multi_byte(u))$$, 'to_single_byte('),
  ('conversions', $$zimpra.unistr(u)$$, 'zimpra.unistr('),
  ('regular expressions', $$zimpra.regexp_instr(u, '[a-z]+', 1, 2)$$, 'zimpra.regexp_instr('),
  ('regular expressions', $$zimpra.regexp_replace(u, '[aeiou]', '#', 1, 2, 'i')$$, 'zimpra.regexp_replace('),
  ('remainder', $$remainder(id, 7)$$, 'remainder('),
  ('remainder', $$remainder(n, 3.3)$$, 'remainder('),
  ('string toolkit', $$plvstr.rvrs(u)$$, 'plvstr.rvrs('),
  ('string toolkit', $$plvstr.betwn(u, 2, 5)$$, 'plvstr.betwn('),
  ('string toolkit', $$plvstr.lpart(u, ' ')$$, 'plvstr.lpart('),
  ('string toolkit', $$plvstr.normalize(u)$$, 'plvstr."normalize"('),
  ('string toolkit', $$plvstr.swap(u, 'XY', 2, 3)$$, 'plvstr.swap('),
  ('string toolkit', $$plvstr.is_prefix(u, 'SEL')$$, 'plvstr.is_prefix('),
  ('string toolkit', $$plvstr.instr(u, 'a', 1, 2)$$, 'plvstr.instr('),
  ('string toolkit', $$instr(u, 'e', -1)$$, 'instr('),
  ('string toolkit', $$zimpra.substr(u, 2, 4)$$, 'zimpra.substr('),
  ('character toolkit', $$plvchr.nth(u, 3)$$, 'plvchr.nth('),
  ('character toolkit', $$plvchr.is_letter(u)$$, 'plvchr.is_letter('),
  ('character toolkit', $$plvchr.char_name(plvchr.first(u))$$, 'plvchr.char_name('),
  ('character toolkit', $$plvchr.quoted1(u)$$, 'plvchr.quoted1('),
  ('character toolkit', $$substrb(b, 2, 5)$$, 'substrb('),
  ('padding', $$zimpra.lpad(u, 12, '*')$$, 'zimpra.lpad('),
  ('padding', $$zimpra.rpad(t, 20)$$, 'zimpra.rpad('),
  ('padding', $$zimpra.length(c)$$, 'zimpra.length('),
  ('bounded strings', $$v::varchar2(5)$$, 'varchar2'),
  ('bounded strings', $$v || nv$$, 'OPERATOR(public.||) nv'),
  ('bounded strings', $$nv::nvarchar2(3)$$, 'nvarchar2'),
  ('identifier checks', $$dbms_assert.enquote_literal(u)$$, 'dbms_assert.enquote_literal('),
  ('identifier checks', $$dbms_assert.enquote_name(u)$$, 'dbms_assert.enquote_name(')
) AS c(family, expr, needle)
ORDER BY family, expr;

-- A reference table joined through calls, and the lexer's rows for each row, also run on the
-- workers, with the local results.
SELECT query, w.on_workers, w.same FROM (VALUES
  ('reference join', $$SELECT i.id, decode(i.g, c.code, c.label, 'none') FROM %I i JOIN codes c ON nvl(i.g, 0) = c.code$$,
   'public.decode(i.g, c.code'),
  ('lexer rows', $$SELECT i.id, count(*), string_agg(k.token || '/' || k.class, ' ' ORDER BY k.start_pos)
                   FROM %I i, LATERAL plvlex.tokens(i.u, true, true) k GROUP BY i.id$$,
   'LATERAL plvlex.tokens(i.u')
) AS q(query, sql, needle), LATERAL pg_temp.both_ways(sql, needle) AS w;
