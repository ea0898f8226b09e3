-- remainder(x, y) = x - y * round(x / y), halves away from zero, exact at every width.
\getenv abs_srcdir PG_ABS_SRCDIR
\i :abs_srcdir/sql/include/failure_of.sql

SELECT x, y, remainder(x::smallint, y::smallint) AS int2, remainder(x, y) AS int4,
       remainder(x::bigint, y::bigint) AS int8, remainder(x::numeric, y::numeric) AS num
FROM (VALUES (5, 2), (-5, 2), (5, -2), (-5, -2), (7, 2), (6, 4), (10, 3), (11, 3), (-11, 3),
             (0, 7), (7, 7), (3, 5), (2, 5), (1, 1), (9, -1)) AS t(x, y);

-- the extremes: y = -1 at the most negative value, y * q past the width, beyond 2^53
SELECT label, result FROM (VALUES
  ('int2 min, -1',          remainder((-32768)::smallint, (-1)::smallint)::text),
  ('int4 min, -1',          remainder(-2147483648, -1)::text),
  ('int8 min, -1',          remainder(-9223372036854775808, -1)::text),
  ('int2 max, 2',           remainder(32767::smallint, 2::smallint)::text),
  ('int4 max, 2',           remainder(2147483647, 2)::text),
  ('int8 max, 2',           remainder(9223372036854775807, 2)::text),
  ('int8 2^62+1, 3',        remainder(4611686018427387905, 3)::text),
  ('int8 min, max',         remainder(-9223372036854775808, 9223372036854775807)::text),
  ('int8 max, min',         remainder(9223372036854775807, -9223372036854775808)::text),
  ('int4 min, min',         remainder(-2147483648, -2147483648)::text),
  ('int8 max, 10^18',       remainder(9223372036854775807, 1000000000000000000)::text),
  ('numeric 5.5, 2',        remainder(5.5, 2)::text),
  ('numeric 2^62+1, 3',     remainder(4611686018427387905::numeric, 3)::text),
  ('numeric NaN, 0',        remainder('NaN'::numeric, 0)::text),
  ('numeric 0, NaN',        remainder(0, 'NaN'::numeric)::text),
  ('numeric Inf, 3',        remainder('Infinity'::numeric, 3)::text),
  ('numeric -Inf, 3',       remainder('-Infinity'::numeric, 3)::text),
  ('numeric 3, Inf',        remainder(3, 'Infinity'::numeric)::text),
  ('numeric Inf, Inf',      remainder('Infinity'::numeric, 'Infinity'::numeric)::text),
  ('numeric tiny divisor',  (remainder(1e-400, 3e-401) = 1e-401)::text),
  ('numeric huge divisor',  (remainder(7e400, 2e400) = -1e400)::text),
  ('numeric cut quotient',  remainder(-1538698775841307965397362017640.2, -7)::text),
  ('numeric near half',     remainder(820.4999999999999999999999, 3)::text)
) AS t(label, result);

SELECT pg_temp.failure_of('SELECT remainder(1::smallint, 0::smallint)') AS int2,
       pg_temp.failure_of('SELECT remainder(1, 0)') AS int4,
       pg_temp.failure_of('SELECT remainder(1::bigint, 0)') AS int8,
       pg_temp.failure_of('SELECT remainder(1.5, 0)') AS num0,
       pg_temp.failure_of('SELECT remainder(1.5, 0.000)') AS num000,
       pg_temp.failure_of('SELECT remainder(1.5, -0.0)') AS neg0;
SELECT remainder(NULL::int, 2) AS strict_null, remainder(7, 3) AS after_errors;
