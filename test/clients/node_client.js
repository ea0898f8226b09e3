// Every zimpra family called through node-postgres with named (server-side prepared)
// statements, with the values JavaScript code binds, as an ordinary role. node-postgres sends
// every parameter untyped, as text (a Buffer in binary): where the server cannot tell the type
// from the call the statement casts the parameter, as docs/drivers.md says. Every value and
// JavaScript type that comes back is asserted, and the output buffer's lines must arrive as
// notices. Run by the clients stage of dev/test with NODE_PATH naming node-postgres; the
// connection comes from ZIMPRA_CLIENTS_HOST, _PORT, _DB and _USER, and ZIMPRA_CLIENTS_LOCATION
// names a utl_file location the role may write.
'use strict';
const assert = require('assert');
const { Client } = require('pg');

let passed = 0;
const failures = [];

function check(name, got, expected, type) {
  let ok;
  try {
    assert.deepStrictEqual(got, expected);
    ok = type === undefined || typeof got === type || (type === 'Date' && got instanceof Date) ||
      (type === 'Buffer' && Buffer.isBuffer(got)) || (type === 'Array' && Array.isArray(got));
  } catch (e) {
    ok = false;
  }
  if (ok) passed++;
  else failures.push(`${name}: got ${JSON.stringify(got)} (${typeof got}), expected ${JSON.stringify(expected)} (${type || 'any type'})`);
}

function session() {
  const e = process.env;
  const c = new Client({ host: e.ZIMPRA_CLIENTS_HOST, port: Number(e.ZIMPRA_CLIENTS_PORT),
                         database: e.ZIMPRA_CLIENTS_DB, user: e.ZIMPRA_CLIENTS_USER });
  c.notices = [];
  c.on('notice', (m) => c.notices.push({ severity: m.severity, code: m.code, message: m.message }));
  return c;
}

// One name per statement text: the server parses it once and runs it from its prepared form.
const names = new Map();
async function rows(c, text, values = []) {
  if (!names.has(text)) names.set(text, `zimpra_${names.size}`);
  const r = await c.query({ name: names.get(text), text, values, rowMode: 'array' });
  return r.rows;
}
async function one(c, text, values = []) {
  const r = await rows(c, text, values);
  return r[0].length > 1 ? r[0] : r[0][0];
}
async function error(c, text, values = []) {
  try {
    await rows(c, text, values);
  } catch (e) {
    return [e.code, e.message];
  }
  return [null, null];
}
function checkError(name, [code, message], sqlstate, text) {
  check(`${name} sqlstate`, code, sqlstate);
  check(`${name} message`, (message || '').includes(text), true);
}

async function main() {
  const a = session();
  const b = session();
  await a.connect();
  await b.connect();
  await rows(a, "SET TimeZone = 'Europe/Berlin'");
  await rows(a, "SET DateStyle = 'ISO, YMD'");
  const mar15 = new Date(Date.UTC(2021, 2, 15, 10, 0, 0));

  // Null handling and choice: untyped parameters take the type of the rest of the call.
  check('decode vs integer', await one(a, "SELECT decode($1, 1, 'one', 2, 'two')", [2]), 'two', 'string');
  check('decode vs numeric', await one(a, "SELECT decode($1, 1, 'one', 1.5, 'one and a half')", [1.5]), 'one and a half', 'string');
  check('decode untyped', await one(a, "SELECT decode($1, $2, 'same', 'other')", ['x', 'x']), 'same', 'string');
  check('decode number cast', await one(a, "SELECT decode($1::numeric, $2, 'same', 'other')", [1.50, '1.5']), 'same', 'string');
  check('decode date', await one(a, "SELECT decode($1::date, $2, 'same', 'other')", ['2021-03-15', '2021-03-15']), 'same', 'string');
  check('decode Date', await one(a, "SELECT decode($1::timestamptz, $2, 'same', 'other')", [mar15, '2021-03-15 11:00+01']), 'same', 'string');
  check('decode result', await one(a, "SELECT decode($1, 1, 10, 2.5)", [3]), '2.5', 'string');
  check('decode null', await one(a, "SELECT decode($1, 1, 'one', NULL, 'null')", [null]), 'null', 'string');
  check('nvl', await one(a, 'SELECT nvl($1, $2)', [null, 'x']), 'x', 'string');
  check('nvl int', await one(a, 'SELECT nvl($1, 5)', [null]), 5, 'number');
  check('nvl2', await one(a, 'SELECT nvl2($1, $2, $3)', [null, 'given', 'missing']), 'missing', 'string');
  check('nvl2 Date', await one(a, 'SELECT nvl2($1, 1, 2)', [mar15]), 1, 'number');
  check('lnnvl', await one(a, 'SELECT lnnvl($1)', [null]), true, 'boolean');
  check('greatest', await one(a, 'SELECT zimpra.greatest($1::int, $2, $3)', [3, 9, 4]), 9, 'number');
  check('concat', await one(a, 'SELECT zimpra.concat($1, $2)', ['ab', null]), 'ab', 'string');

  // Conversions.
  check('to_char Date', await one(a, 'SELECT zimpra.to_char($1::timestamptz)', [mar15]), '2021-03-15 11:00:00+01', 'string');
  check('to_char untyped', await one(a, 'SELECT zimpra.to_char($1)', [42]), '42', 'string');
  check('to_char number', await one(a, 'SELECT zimpra.to_char($1::numeric)', ['12.500']), '12.5', 'string');
  check('to_number', await one(a, 'SELECT zimpra.to_number($1)', ['1.50']), '1.50', 'string');
  check('unistr', await one(a, 'SELECT zimpra.unistr($1)', ['\\0041x']), 'Ax', 'string');

  // Dates: an untyped date with a format code reads as a point in time.
  const t = await one(a, "SELECT zimpra.trunc($1, 'MM')", [mar15]);
  check('trunc Date', t.toISOString(), '2021-02-28T23:00:00.000Z', 'string');
  check('trunc type', t instanceof Date, true);
  check('round untyped', (await one(a, "SELECT zimpra.round($1, 'YYYY')", ['2021-07-01 10:00+00'])).toISOString(),
        '2021-12-31T23:00:00.000Z');
  check('trunc as date', await one(a, "SELECT zimpra.trunc($1::date, 'MM')::text", ['2021-03-15']), '2021-03-01', 'string');
  check('add_months', await one(a, 'SELECT add_months($1::date, $2)::text', ['2021-02-28', 1]), '2021-03-31', 'string');
  check('last_day', await one(a, 'SELECT last_day($1::date)::text', ['2024-02-03']), '2024-02-29', 'string');
  check('months_between', await one(a, 'SELECT months_between($1::date, $2::date)', ['2021-03-31', '2021-02-28']), '1', 'string');
  check('next_day', await one(a, 'SELECT next_day($1::date, $2)::text', ['2021-05-03', 'Friday']), '2021-05-07', 'string');
  check('to_date', (await one(a, 'SELECT zimpra.to_date($1, $2)', ['15.03.2021', 'DD.MM.YYYY'])) instanceof Date, true);
  check('add_bizdays', await one(a, 'SELECT plvdate.add_bizdays($1, $2)::text', ['2021-05-07', 1]), '2021-05-10', 'string');

  // Strings, padding, templates, the lexer, identifier checks.
  check('rvrs', await one(a, 'SELECT plvstr.rvrs($1)', ['abc']), 'cba', 'string');
  check('instr', await one(a, 'SELECT instr($1, $2, $3, $4)', ['abcabc', 'b', 1, 2]), 5, 'number');
  check('substr', await one(a, 'SELECT zimpra.substr($1, $2, $3)', ['abcdef', -3, 2]), 'de', 'string');
  check('lpad', await one(a, 'SELECT zimpra.lpad($1, $2, $3)', ['ab', 5, '*']), '***ab', 'string');
  check('plvsubst', await one(a, 'SELECT plvsubst.string($1, $2::text[], $3)', ['Hi $1 and $1', ['one', 'two'], '$1']),
        'Hi one and two', 'string');
  check('plvlex', (await rows(a, 'SELECT token FROM plvlex.tokens($1, true, true)', ['select a.b from t'])).map((r) => r[0]),
        ['select', 'a.b', 'from', 't']);
  check('enquote_name', await one(a, 'SELECT dbms_assert.enquote_name($1)', ['Mixed']), '"mixed"', 'string');
  checkError('simple_sql_name', await error(a, 'SELECT dbms_assert.simple_sql_name($1)', ['bad name']),
             '44003', 'string is not simple SQL name');
  check('follow-up', await one(a, 'SELECT dbms_assert.simple_sql_name($1)', ['good']), 'good', 'string');
  check('regexp_instr', await one(a, 'SELECT zimpra.regexp_instr($1, $2, $3, $4)', ['a1b22c333', '[0-9]+', 1, 3]), 7, 'number');

  // Bounded strings; varchar2 arrays come back as text unless cast to text[].
  await rows(a, 'CREATE TEMP TABLE IF NOT EXISTS js_v2 (v varchar2(5), n nvarchar2(3))');
  await rows(a, 'TRUNCATE js_v2');
  await rows(a, 'INSERT INTO js_v2 VALUES ($1, $2)', ['abc', 'äöü']);
  check('varchar2 column', await one(a, 'SELECT v FROM js_v2'), 'abc', 'string');
  checkError('varchar2 too long', await error(a, 'INSERT INTO js_v2 (v) VALUES ($1)', ['äöü']),
             '22023', 'input value length is 6; too long for type varchar2(5)');
  check('varchar2 array', await one(a, 'SELECT $1::varchar2[]', [['a', 'b c']]), '{a,"b c"}', 'string');
  check('varchar2 array as text[]', await one(a, 'SELECT $1::varchar2[]::text[]', [['a', 'b c']]), ['a', 'b c'], 'Array');

  // Aggregates, remainder.
  check('listagg', await one(a, 'SELECT listagg(x, $1) FROM unnest($2::text[]) AS x', ['-', ['a', 'b']]), 'a-b', 'string');
  check('median', await one(a, 'SELECT median(x) FROM unnest($1::float8[]) AS x', [[1, 5, 2]]), 2, 'number');
  check('remainder', await one(a, 'SELECT remainder($1::int, $2)', [11, 4]), -1, 'number');

  // Empty-string trigger, identifiers, random numbers, the call stack.
  await rows(a, 'CREATE TEMP TABLE IF NOT EXISTS js_trg (v text)');
  await rows(a, 'DROP TRIGGER IF EXISTS js_trg_empty ON js_trg');
  await rows(a, 'CREATE TRIGGER js_trg_empty BEFORE INSERT ON js_trg FOR EACH ROW EXECUTE FUNCTION replace_empty_strings()');
  await rows(a, 'INSERT INTO js_trg VALUES ($1)', ['']);
  check('replace_empty_strings', await one(a, 'SELECT v FROM js_trg'), null);
  await rows(a, "SET zimpra.sys_guid_source = 'gen_random_uuid'");
  const guid = await one(a, 'SELECT sys_guid()');
  check('sys_guid', Buffer.isBuffer(guid) && guid.length, 16);
  await rows(a, 'SELECT dbms_random.seed($1::int)', [42]);
  const r1 = await one(a, 'SELECT dbms_random.value()');
  await rows(a, 'SELECT dbms_random.seed($1::int)', [42]);
  check('random seeded', await one(a, 'SELECT dbms_random.value()'), r1, 'number');
  check('get_time', typeof (await one(a, 'SELECT dbms_utility.get_time()')), 'number');

  // Unit-test assertions.
  check('assert_equals', await one(a, 'SELECT plunit.assert_equals($1::float8, $2)', [1.5, 1.5]), '');
  checkError('assert_true', await error(a, 'SELECT plunit.assert_true($1, $2)', [false, 'js check']), '23514', 'js check');

  // Dynamic SQL with bound values, in one transaction.
  const cur = await one(a, 'SELECT dbms_sql.open_cursor()');
  check('open_cursor', typeof cur, 'number');
  await rows(a, 'CALL dbms_sql.parse($1, $2)', [cur, 'SELECT :a::int + 1 AS n, :b::text AS t']);
  await rows(a, 'BEGIN');
  await rows(a, "SELECT dbms_sql.bind_variable_f($1, 'a', $2::int)", [cur, 41]);
  await rows(a, "SELECT dbms_sql.bind_variable_f($1, 'b', $2::text)", [cur, 'txt']);
  await rows(a, 'CALL dbms_sql.define_column($1, 1, NULL::int)', [cur]);
  await rows(a, 'CALL dbms_sql.define_column($1, 2, NULL::text)', [cur]);
  check('execute', await one(a, 'SELECT dbms_sql.execute($1)', [cur]), '0', 'string');
  check('fetch_rows', await one(a, 'SELECT dbms_sql.fetch_rows($1)', [cur]), 1, 'number');
  check('column_value int', await one(a, 'SELECT dbms_sql.column_value_f($1, 1, NULL::int)', [cur]), 42, 'number');
  check('column_value text', await one(a, 'SELECT dbms_sql.column_value_f($1, 2, NULL::text)', [cur]), 'txt', 'string');
  await rows(a, 'CALL dbms_sql.close_cursor($1)', [cur]);
  await rows(a, 'COMMIT');

  // Files in a registered location.
  const loc = process.env.ZIMPRA_CLIENTS_LOCATION;
  let f = await one(a, "SELECT utl_file.fopen($1, 'clients_node.txt', 'w')", [loc]);
  check('fopen', typeof f, 'number');
  await rows(a, 'SELECT utl_file.put_line($1, $2)', [f, 'first line']);
  check('fclose', await one(a, 'SELECT utl_file.fclose($1)', [f]), null);
  f = await one(a, "SELECT utl_file.fopen($1, 'clients_node.txt', 'r')", [loc]);
  check('get_line', await one(a, 'SELECT utl_file.get_line($1)', [f]), 'first line', 'string');
  checkError('read past end', await error(a, 'SELECT utl_file.get_line($1)', [f]), 'P0002', 'no data found');
  await rows(a, 'SELECT utl_file.fclose_all()');
  await rows(a, "SELECT utl_file.fremove($1, 'clients_node.txt')", [loc]);

  // The output buffer: read back, and sent to the client as notices.
  await rows(a, 'SELECT dbms_output.enable()');
  await rows(a, 'SELECT dbms_output.put_line($1)', ['buffered']);
  check('get_line', await one(a, 'SELECT line, status FROM dbms_output.get_line()'), ['buffered', 0]);
  await rows(a, 'SELECT dbms_output.serveroutput(true)');
  a.notices.length = 0;
  await rows(a, 'SELECT dbms_output.put_line($1)', ['to the client']);
  check('notice', a.notices, [{ severity: undefined, code: undefined, message: 'to the client' }]);
  await rows(a, 'SELECT dbms_output.serveroutput(false)');

  // Pipes: untyped values are text items, so each one is cast to the item type it should be.
  const pipe = 'clients_node';
  for (const [sql, v] of [['$1::int', 7], ['$1::float8', 0.1 + 0.2], ['$1::numeric', '12.50'], ['$1', 'text ä'],
                          ['$1::boolean', true], ['$1::date', '2024-02-29'], ['$1::timestamp', '2024-02-29 12:34:56.789'],
                          ['$1::bytea', Buffer.from([0, 255])]]) {
    await rows(a, `SELECT dbms_pipe.pack_message(${sql})`, [v]);
  }
  check('send', await one(a, 'SELECT dbms_pipe.send_message($1, $2)', [pipe, 0]), 0, 'number');
  check('receive', await one(b, 'SELECT dbms_pipe.receive_message($1, $2)', [pipe, 5]), 0, 'number');
  check('unpack int', await one(b, 'SELECT dbms_pipe.unpack_message_number()'), '7', 'string');
  check('unpack float', Number(await one(b, 'SELECT dbms_pipe.unpack_message_number()')), 0.1 + 0.2, 'number');
  check('unpack numeric', await one(b, 'SELECT dbms_pipe.unpack_message_number()'), '12.50', 'string');
  check('unpack text', await one(b, 'SELECT dbms_pipe.unpack_message_text()'), 'text ä', 'string');
  check('unpack boolean', await one(b, 'SELECT dbms_pipe.unpack_message_text()'), 'true', 'string');
  check('unpack date', await one(b, 'SELECT dbms_pipe.unpack_message_date()::text'), '2024-02-29', 'string');
  check('unpack timestamp', await one(b, 'SELECT dbms_pipe.unpack_message_timestamp()::text'), '2024-02-29 12:34:56.789', 'string');
  check('unpack bytea', await one(b, 'SELECT dbms_pipe.unpack_message_bytea()'), Buffer.from([0, 255]), 'Buffer');
  check('none left', await one(b, 'SELECT dbms_pipe.next_item_type()'), 0, 'number');
  // Without the casts: a number arrives as text, a Buffer is refused as text.
  await rows(a, 'SELECT dbms_pipe.pack_message($1)', [42]);
  checkError('Buffer uncast', await error(a, 'SELECT dbms_pipe.pack_message($1)', [Buffer.from([0, 255])]),
             '22021', 'invalid byte sequence');
  await rows(a, 'SELECT dbms_pipe.send_message($1, $2)', [pipe, 0]);
  await rows(b, 'SELECT dbms_pipe.receive_message($1, $2)', [pipe, 5]);
  checkError('wrong reader', await error(b, 'SELECT dbms_pipe.unpack_message_number()'), '42804', 'datatype mismatch');
  check('right reader', await one(b, 'SELECT dbms_pipe.unpack_message_text()'), '42', 'string');

  // Alerts: registered in one session, signalled at the other's commit.
  await rows(b, 'SELECT dbms_alert.register($1)', ['clients_alert_node']);
  await rows(a, 'SELECT dbms_alert.signal($1, $2)', ['clients_alert_node', 'ready']);
  check('waitone', await one(b, 'SELECT message, status FROM dbms_alert.waitone($1, $2)', ['clients_alert_node', 5]), ['ready', 0]);
  check('waitone timeout', await one(b, 'SELECT message, status FROM dbms_alert.waitone($1, $2)', ['clients_alert_node', 0]), [null, 1]);
  await rows(b, 'SELECT dbms_alert.removeall()');

  await a.end();
  await b.end();
}

main().then(() => {
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log(`node-postgres: ${passed} passed, ${failures.length} failed`);
  process.exit(failures.length ? 1 : 0);
}, (e) => {
  console.log(`FAIL unexpected error: ${e.stack}`);
  console.log(`node-postgres: ${passed} passed, ${failures.length + 1} failed`);
  process.exit(1);
});
