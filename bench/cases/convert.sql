-- Conversions: to_char and to_number without a format against the casts and formats a user
-- would otherwise write; the width conversions and unistr have no built-in to compare with.

-- case: to_char_int
-- target: 1.1
-- baseline:
SELECT count(i) FROM bench.data;
-- zimpra:
SELECT count(zimpra.to_char(i)) FROM bench.data;
-- anchor:
SELECT count(i::text) FROM bench.data;

-- case: to_char_numeric
-- target: 1.1
-- baseline:
SELECT count(n) FROM bench.data;
-- zimpra:
SELECT count(zimpra.to_char(n)) FROM bench.data;
-- anchor:
SELECT count(n::text) FROM bench.data;

-- case: to_char_float8
-- target: 1.1
-- baseline:
SELECT count(i::float8 / 7) FROM bench.data;
-- zimpra:
SELECT count(zimpra.to_char(i::float8 / 7)) FROM bench.data;
-- anchor:
SELECT count((i::float8 / 7)::text) FROM bench.data;

-- With zimpra.nls_date_format set, to_char(timestamp) formats with it: the same format through
-- the server's to_char is the same result.
-- case: to_char_timestamp
-- target: 1.1
-- set: zimpra.nls_date_format = 'YYYY-MM-DD HH24:MI:SS'
-- check:
SELECT bool_and(zimpra.to_char(ts) = to_char(ts, 'YYYY-MM-DD HH24:MI:SS')) FROM bench.data;
-- baseline:
SELECT count(ts) FROM bench.data;
-- zimpra:
SELECT count(zimpra.to_char(ts)) FROM bench.data;
-- anchor:
SELECT count(to_char(ts, 'YYYY-MM-DD HH24:MI:SS')) FROM bench.data;

-- Without zimpra.nls_date_format (the default), to_char(timestamp) is the server's output form.
-- case: to_char_timestamp_default
-- target: 1.1
-- check:
SELECT bool_and(zimpra.to_char(ts) = ts::text) FROM bench.data;
-- baseline:
SELECT count(ts) FROM bench.data;
-- zimpra:
SELECT count(zimpra.to_char(ts)) FROM bench.data;
-- anchor:
SELECT count(ts::text) FROM bench.data;

-- case: to_number
-- target: 1.1
-- baseline:
SELECT count(n::text) FROM bench.data;
-- zimpra:
SELECT count(zimpra.to_number(n::text)) FROM bench.data;
-- anchor:
SELECT count(n::text::numeric) FROM bench.data;

-- case: to_multi_byte
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(to_multi_byte(a)) FROM bench.data;
-- translate:
SELECT count(translate(a, 'abcdefghijklmnop', 'ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐ')) FROM bench.data;

-- case: to_single_byte
-- baseline:
SELECT count(s) FROM bench.data;
-- zimpra:
SELECT count(to_single_byte(s)) FROM bench.data;

-- case: unistr
-- baseline:
SELECT count(a) FROM bench.data;
-- zimpra:
SELECT count(zimpra.unistr(a || '\00e9')) FROM bench.data;
-- anchor:
SELECT count(U&'\00e9' || a) FROM bench.data;
