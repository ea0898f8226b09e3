-- dbms_assert quoting against the built-ins it is made of, on 12-character names (a: ASCII, so
-- most need no quotes; s: non-ASCII letters, all quoted).

-- case: enquote_name
-- target: 1.1
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(dbms_assert.enquote_name(a, false)) FROM bench.data;
-- anchor:
SELECT count(quote_ident(a)) FROM bench.data;

-- case: enquote_name_utf8
-- target: 1.1
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(dbms_assert.enquote_name(s, false)) FROM bench.data;
-- anchor:
SELECT count(quote_ident(s)) FROM bench.data;

-- case: enquote_name_lower
-- target: 1.1
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(dbms_assert.enquote_name(s)) FROM bench.data;
-- anchor:
SELECT count(lower(quote_ident(s))) FROM bench.data;

-- case: enquote_literal
-- target: 1.1
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(dbms_assert.enquote_literal(s)) FROM bench.data;
-- anchor:
SELECT count(quote_literal(s)) FROM bench.data;
