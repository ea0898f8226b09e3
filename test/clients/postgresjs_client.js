// zimpra through postgres.js, as an ordinary role: "prepared" with its default settings (named
// prepared statements), "unnamed" without them (prepare: false), "infer" with infer: true
// (Dates sent as timestamptz, booleans as boolean). postgres.js sends strings and numbers (and,
// by default, Dates) untyped, so the calls whose untyped arguments take a string form run both
// ways: as sent, and with the one cast docs/drivers.md gives.
// Every value and JavaScript type that comes back is asserted, and the output buffer's lines
// must arrive as notices. Run by the clients stage of dev/test with NODE_PATH naming the
// installed packages; the connection comes from ZIMPRA_CLIENTS_HOST, _PORT, _DB and _USER.
'use strict';
const assert = require('assert');
const postgres = require('postgres').default;

const mode = process.argv[2];
let passed = 0;
const failures = [];

function check(name, got, expected, type) {
  let ok;
  try {
    assert.deepStrictEqual(got, expected);
    ok = type === undefined || typeof got === type || (type === 'Date' && got instanceof Date) ||
      (type === 'Array' && Array.isArray(got));
  } catch (e) {
    ok = false;
  }
  if (ok) passed++;
  else failures.push(`${name}: got ${JSON.stringify(got)} (${typeof got}), expected ${JSON.stringify(expected)} (${type || 'any type'})`);
}

async function main() {
  const e = process.env;
  const notices = [];
  const sql = postgres({
    host: e.ZIMPRA_CLIENTS_HOST, port: Number(e.ZIMPRA_CLIENTS_PORT), database: e.ZIMPRA_CLIENTS_DB,
    username: e.ZIMPRA_CLIENTS_USER, max: 1, prepare: mode !== 'unnamed', infer: mode === 'infer',
    onnotice: (n) => notices.push({ severity: n.severity, code: n.code, message: n.message }),
  });
  const one = async (text, values = []) => {
    const r = await sql.unsafe(text, values);
    return Object.values(r[0])[0];
  };
  const error = async (text, values = []) => {
    try {
      await sql.unsafe(text, values);
    } catch (err) {
      return [err.code, err.message];
    }
    return [null, null];
  };
  const checkError = (name, [code, message], sqlstate, text) => {
    check(`${name} sqlstate`, code, sqlstate);
    check(`${name} message`, (message || '').includes(text), true);
  };
  await sql.unsafe("SET TimeZone = 'Europe/Berlin'");

  // Values and their JavaScript types.
  const row = (await sql.unsafe(`SELECT 'abc'::varchar2 AS v, 'äö'::nvarchar2(2) AS n, ARRAY['x', 'y z']::varchar2[] AS va,
                                        zimpra.to_number($1) AS num, dbms_utility.get_time() AS t, 7::int2 AS small,
                                        dbms_sql.open_cursor() AS cur, last_day($2::date) AS d, remainder(11, 4) AS rem`,
                                 ['1.50', '2024-02-03']))[0];
  check('varchar2', row.v, 'abc', 'string');
  check('nvarchar2', row.n, 'äö', 'string');
  check('varchar2 array', row.va, ['x', 'y z'], 'Array');
  check('to_number', row.num, '1.50', 'string');
  check('get_time', typeof row.t, 'number');
  check('smallint', row.small, 7, 'number');
  check('open_cursor', typeof row.cur, 'number');
  check('last_day', row.d.toISOString(), '2024-02-29T00:00:00.000Z');
  check('remainder', row.rem, -1, 'number');
  await sql.unsafe('CALL dbms_sql.close_cursor($1)', [row.cur]);

  // Untyped arguments take the string forms; the casts of docs/drivers.md give the others.
  check('betwn untyped', await one('SELECT plvstr.betwn($1, $2, $3)', ['abcdef', 2, 4]), null);
  check('betwn cast', await one('SELECT plvstr.betwn($1, $2::int, $3::int)', ['abcdef', 2, 4]), 'bcd', 'string');
  for (const [fn, code, untyped, cast] of [['is_blank', 32, false, true], ['is_digit', 5, true, false],
                                           ['is_letter', 65, false, true], ['is_other', 33, false, true],
                                           ['is_quote', 39, false, true]]) {
    check(`${fn} untyped`, await one(`SELECT plvchr.${fn}($1)`, [code]), untyped, 'boolean');
    check(`${fn} cast`, await one(`SELECT plvchr.${fn}($1::int)`, [code]), cast, 'boolean');
  }
  check('is_kind untyped', await one('SELECT plvchr.is_kind($1, $2)', [32, 1]), false, 'boolean');
  check('is_kind cast', await one('SELECT plvchr.is_kind($1::int, $2)', [32, 1]), true, 'boolean');
  check('is_prefix untyped', await one('SELECT plvstr.is_prefix($1, $2)', [1234, 12]), true, 'boolean');
  check('is_prefix negative', await one('SELECT plvstr.is_prefix($1, $2)', [-123, 1]), false, 'boolean');
  check('is_prefix cast', await one('SELECT plvstr.is_prefix($1::bigint, $2::bigint)', [1234, 13]), false, 'boolean');
  await sql.unsafe('SELECT dbms_random.seed(42)');
  const typed = await one('SELECT dbms_random.value()');
  await sql.unsafe('SELECT dbms_random.seed($1::int)', [42]);
  check('seed cast', await one('SELECT dbms_random.value()'), typed, 'number');
  await sql.unsafe('SELECT dbms_random.seed($1)', [42]);
  check('seed untyped', (await one('SELECT dbms_random.value()')) !== typed, true);
  checkError('assert_equals untyped', await error('SELECT plunit.assert_equals($1, $2, $3)', [1.0, 1.05, 0.1]), '23514', '0.1');
  check('assert_equals range', await one('SELECT plunit.assert_equals($1, $2, $3::float8)', [1.0, 1.05, 0.1]), '');
  checkError('assert_equals texts', await error('SELECT plunit.assert_equals($1, $2)', ['1.0', '1.00']), '23514', 'plunit.assert_equal exception');
  check('assert_equals numbers', await one('SELECT plunit.assert_equals($1::numeric, $2)', ['1.0', '1.00']), '');
  checkError('next_day number', await error('SELECT next_day($1::date, $2)', ['2021-05-03', 6]), '22007', 'invalid value for DAY/Day/day');
  check('next_day cast', (await one('SELECT next_day($1::date, $2::int)', ['2021-05-03', 6])).toISOString(), '2021-05-07T00:00:00.000Z');
  // Thursday 22:30 UTC is Friday in Berlin. By default a Date goes as its UTC text and reads as
  // that UTC day; with infer it is a timestamptz, which only the cast to date (in the session's
  // zone) lets into next_day.
  const thursdayNight = new Date(Date.UTC(2021, 4, 6, 22, 30));
  if (mode === 'infer') {
    checkError('next_day Date', await error('SELECT next_day($1, $2)', [thursdayNight, 'Friday']), '42883',
               'function next_day(timestamp with time zone, unknown) does not exist');
  } else {
    check('next_day Date', (await one('SELECT next_day($1, $2)', [thursdayNight, 'Friday'])).toISOString(),
          '2021-05-07T00:00:00.000Z');
  }
  check('next_day Date cast', (await one('SELECT next_day($1::date, $2)', [thursdayNight, 'Friday'])).toISOString(),
        mode === 'infer' ? '2021-05-14T00:00:00.000Z' : '2021-05-07T00:00:00.000Z');
  check('add_bizdays', (await one('SELECT plvdate.add_bizdays($1, $2)', ['2021-05-07', 1])).toISOString(), '2021-05-10T00:00:00.000Z');
  checkError('set_nonbizday untyped', await error('SELECT plvdate.set_nonbizday($1)', ['2021-05-07']), '22007', 'invalid value for DAY/Day/day');
  await sql.unsafe('SELECT plvdate.set_nonbizday($1::date)', ['2021-05-07']);
  check('set_nonbizday cast', await one('SELECT plvdate.isbizday($1)', ['2021-05-07']), false, 'boolean');
  await sql.unsafe('SELECT plvdate.unset_nonbizday($1::date)', ['2021-05-07']);
  check('unset_nonbizday cast', await one('SELECT plvdate.isbizday($1)', ['2021-05-07']), true, 'boolean');
  checkError('regexp_replace untyped', await error('SELECT zimpra.regexp_replace($1, $2, $3, $4)', ['aaa', 'a', 'b', 2]),
             '22023', 'invalid regular expression option');
  check('regexp_replace cast', await one('SELECT zimpra.regexp_replace($1, $2, $3, $4::int)', ['aaa', 'a', 'b', 2]), 'abb', 'string');
  check('plvsubst untyped', await one('SELECT plvsubst.string($1, $2, $3, $4)', ['%s and %s', 'a,b', ',', '%s']), 'a and b', 'string');
  check('plvsubst cast', await one('SELECT plvsubst.string($1, $2::text[], $3)', ['%s and %s', ['a,b', 'c'], '%s']), 'a,b and c', 'string');
  check('decode untyped', await one("SELECT decode($1, $2, 'same', 'other')", ['1.50', '1.5']), 'other', 'string');
  check('decode cast', await one("SELECT decode($1::numeric, $2, 'same', 'other')", ['1.50', '1.5']), 'same', 'string');
  check('to_char untyped', await one('SELECT zimpra.to_char($1)', [1.50]), '1.5', 'string');
  check('to_char cast', await one('SELECT zimpra.to_char($1::numeric)', ['1.50']), '1.5', 'string');
  check('nvl2 untyped', await one('SELECT nvl2($1, $2, $3)', [0, 'given', 'missing']), 'given', 'string');
  check('trunc untyped', (await one("SELECT zimpra.trunc($1, 'MM')", ['2021-03-15 10:00'])).toISOString(), '2021-02-28T23:00:00.000Z');

  // Errors and the follow-up call.
  await sql.unsafe('CREATE TEMP TABLE IF NOT EXISTS pjs_v2 (v varchar2(4), n nvarchar2(2))');
  checkError('too long', await error('INSERT INTO pjs_v2 (v) VALUES ($1)', ['abcde']), '22023',
             'input value length is 5; too long for type varchar2(4)');
  checkError('too many characters', await error('INSERT INTO pjs_v2 (n) VALUES ($1)', ['äöü']), '22023',
             'too long for type nvarchar2(2)');
  await sql.unsafe('INSERT INTO pjs_v2 VALUES ($1, $2)', ['äö', 'äö']);
  check('follow-up', await one('SELECT v || n FROM pjs_v2'), 'äöäö', 'string');

  // The output buffer: notices carrying only the line.
  await sql.unsafe('SELECT dbms_output.serveroutput(true)');
  notices.length = 0;
  await sql.unsafe('SELECT dbms_output.put_line($1)', ['to postgres.js']);
  check('notice', notices, [{ severity: undefined, code: undefined, message: 'to postgres.js' }]);
  await sql.unsafe('SELECT dbms_output.serveroutput(false)');
  await sql.end();
}

main().then(() => {
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log(`postgres.js (${mode}): ${passed} passed, ${failures.length} failed`);
  process.exit(failures.length ? 1 : 0);
}, (err) => {
  console.log(`FAIL unexpected error: ${err.stack}`);
  console.log(`postgres.js (${mode}): ${passed} passed, ${failures.length + 1} failed`);
  process.exit(1);
});
