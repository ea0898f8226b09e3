"""Every zimpra family called through psycopg 3 (server-side prepared statements; with
psycopg-binary through binary cursors, varchar2 and nvarchar2 registered as docs/drivers.md
says, and a batch in pipeline mode) or psycopg2 (client-side interpolation), with the values
Python code binds, as an ordinary role. Every value and Python type that comes back is
asserted, and the output buffer's lines must arrive as notices. Run by the clients stage of
dev/test:

    python3 python_client.py psycopg|psycopg-binary|psycopg2

The connection comes from ZIMPRA_CLIENTS_HOST, _PORT, _DB and _USER; ZIMPRA_CLIENTS_LOCATION
names a utl_file location the role may write.
"""
import datetime
import decimal
import os
import sys

import recipes

DRIVER = sys.argv[1]
PSYCOPG3 = DRIVER in ("psycopg", "psycopg-binary")
BINARY = DRIVER == "psycopg-binary"
if PSYCOPG3:
    import psycopg as dbapi
    from psycopg.types.numeric import Int2
else:
    import psycopg2 as dbapi
    Int2 = int

D = decimal.Decimal
# What a void function returns: binary cursors have no loader for void and give its bytes.
VOID = b"" if BINARY else ""
UTC = datetime.timezone.utc
passed = 0
failures = []


def dsn():
    e = os.environ
    return "host=%s port=%s dbname=%s user=%s" % (
        e["ZIMPRA_CLIENTS_HOST"], e["ZIMPRA_CLIENTS_PORT"], e["ZIMPRA_CLIENTS_DB"],
        e["ZIMPRA_CLIENTS_USER"])


class Session:
    """One connection in autocommit mode; psycopg 3 prepares every statement on the server."""

    def __init__(self):
        self.notices = []
        if PSYCOPG3:
            self.conn = dbapi.connect(dsn(), autocommit=True)
            self.conn.add_notice_handler(
                lambda d: self.notices.append((d.severity, d.sqlstate, d.message_primary)))
        else:
            self.conn = dbapi.connect(dsn())
            self.conn.autocommit = True

    def register_strings(self):
        """The recipe of docs/drivers.md: varchar2 and nvarchar2 (and their arrays) as text."""
        recipes.run("TextBinaryLoader", conn=self.conn)

    def rows(self, sql, params=()):
        cur = self.conn.cursor(binary=True) if BINARY else self.conn.cursor()
        if PSYCOPG3:
            cur.execute(sql, params, prepare=True)
        else:
            cur.execute(sql, params)
        rows = cur.fetchall() if cur.description else []
        cur.close()
        return rows

    def one(self, sql, params=()):
        r = self.rows(sql, params)
        return r[0] if len(r[0]) > 1 else r[0][0]

    def received_notices(self):
        if PSYCOPG3:
            got, self.notices = self.notices, []
            return got
        # psycopg2 keeps the notice texts: severity, then the message.
        got = [n.rstrip("\n") for n in self.conn.notices]
        del self.conn.notices[:]
        return got

    def error(self, sql, params=()):
        try:
            self.rows(sql, params)
        except dbapi.Error as e:
            code = e.sqlstate if PSYCOPG3 else e.pgcode
            return code, str(e).splitlines()[0]
        return None, None


def check(name, got, expected, typ=None):
    global passed
    if got == expected and (typ is None or type(got) is typ):
        passed += 1
    else:
        failures.append("%s: got %r (%s), expected %r (%s)" % (
            name, got, type(got).__name__, expected, typ.__name__ if typ else "any type"))


def check_error(name, outcome, sqlstate, text):
    code, message = outcome
    check(name + " sqlstate", code, sqlstate)
    check(name + " message", text in (message or ""), True)


a = Session()
b = Session()
if BINARY:
    # Unregistered, binary cursors return the values, record fields and arrays as bytes.
    got = a.one("SELECT 'abc'::varchar2, 'äö'::nvarchar2, ROW('x'::varchar2, 1), ARRAY['x', 'y z']::varchar2[]")
    check("binary varchar2 unregistered", got[0], b"abc", bytes)
    check("binary nvarchar2 unregistered", got[1], "äö".encode(), bytes)
    check("binary record field unregistered", got[2], (b"x", 1), tuple)
    check("binary array unregistered", type(got[3]), bytes)
    a.register_strings()
    b.register_strings()
    got = a.one("SELECT 'abc'::varchar2, 'äö'::nvarchar2, ROW('x'::varchar2, 1), ARRAY['x', 'y z']::varchar2(4)[], "
                "ARRAY['ä']::nvarchar2[], 'a'::varchar2 || 'b'::nvarchar2")
    check("binary varchar2", got[0], "abc", str)
    check("binary nvarchar2", got[1], "äö", str)
    check("binary record field", got[2], ("x", 1), tuple)
    check("binary varchar2 array", got[3], ["x", "y z"], list)
    check("binary nvarchar2 array", got[4], ["ä"], list)
    check("binary expression", got[5], "ab", str)
a.rows("SET TimeZone = 'Europe/Berlin'")
a.rows("SET DateStyle = 'ISO, YMD'")

# Null handling and choice. Python ints bind as smallint (psycopg 3) or inline literals.
check("decode int2", a.one("SELECT decode(%s, %s, 'a', 'b')", (Int2(1), Int2(1))), "a", str)
check("decode ints", a.one("SELECT decode(%s, %s, 'a', %s, 'b', 'z')", (2, 1, 2)), "b", str)
check("decode 17 pairs", a.one("SELECT decode(%s" + ", %s, %s" * 17 + ", 'none')",
                               tuple([Int2(17)] + [v for i in range(1, 18) for v in (Int2(i), "r%d" % i)])),
      "r17", str)
check("decode float", a.one("SELECT decode(%s, 1, 'one', 1.5, 'one and a half')", (1.5,)),
      "one and a half", str)
check("decode float vs int", a.one("SELECT decode(%s, %s, 'a', 'b')", (2.0, 2)), "a", str)
check("decode Decimal", a.one("SELECT decode(%s, 1, 'one', 2, 'two')", (D("2.00"),)), "two", str)
check("decode date", a.one("SELECT decode(%s, %s, 'same', 'other')",
                           (datetime.date(2021, 3, 15), datetime.date(2021, 3, 15))), "same", str)
check("decode aware datetime", a.one(
    "SELECT decode(%s, %s, 'same', 'other')",
    (datetime.datetime(2021, 3, 15, 10, tzinfo=UTC), datetime.datetime(2021, 3, 15, 11, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=1))))),
    "same", str)
check("decode numeric result", a.one("SELECT decode(%s, 1, 10, 2.5)", (Int2(3),)), D("2.5"), D)
check("decode NULL", a.one("SELECT decode(%s, 1, 'one', NULL, 'null', 'z')", (None,)), "null", str)
check("nvl", a.one("SELECT nvl(%s, %s)", (None, 5)), 5, int)
check("nvl text", a.one("SELECT nvl(%s, %s)", (None, "x")), "x", str)
check("nvl2 untyped", a.one("SELECT nvl2(%s, %s, %s)", (None, "given", "missing")), "missing", str)
check("nvl2 value", a.one("SELECT nvl2(%s, %s, %s)", ("v", "given", "missing")), "given", str)
check("nvl2 date", a.one("SELECT nvl2(%s, 1, 2)", (datetime.date(2021, 1, 1),)), 1, int)
check("lnnvl", a.one("SELECT lnnvl(%s)", (None,)), True, bool)
check("greatest", a.one("SELECT zimpra.greatest(%s, %s, %s)", (3, 9, 4)), 9, int)
check("least NULL", a.one("SELECT zimpra.least(%s, %s)", (3, None)), None)
check("concat", a.one("SELECT zimpra.concat(%s, %s)", ("ab", None)), "ab", str)
check("dump", a.one("SELECT dump(%s::int)", (1,)), "Typ=23 Len=4: 1,0,0,0", str)

# Conversions.
check("to_char aware", a.one("SELECT zimpra.to_char(%s)", (datetime.datetime(2021, 3, 15, 10, tzinfo=UTC),)),
      "2021-03-15 11:00:00+01", str)
check("to_char naive", a.one("SELECT zimpra.to_char(%s)", (datetime.datetime(2021, 3, 15, 10, 30),)),
      "2021-03-15 10:30:00", str)
check("to_char date", a.one("SELECT zimpra.to_char(%s)", (datetime.date(2021, 3, 15),)),
      "2021-03-15 00:00:00", str)
check("to_char str", a.one("SELECT zimpra.to_char(%s)", ("as is",)), "as is", str)
check("to_char float", a.one("SELECT zimpra.to_char(%s)", (1.5,)), "1.5", str)
check("to_char Decimal", a.one("SELECT zimpra.to_char(%s)", (D("12.500"),)), "12.5", str)
check("to_char int", a.one("SELECT zimpra.to_char(%s)", (42,)), "42", str)
a.rows("SET zimpra.nls_date_format = 'DD.MM.YYYY HH24:MI'")
check("to_char aware format", a.one("SELECT zimpra.to_char(%s)", (datetime.datetime(2021, 7, 1, 10, tzinfo=UTC),)),
      "01.07.2021 12:00", str)
a.rows("RESET zimpra.nls_date_format")
check("to_number", a.one("SELECT zimpra.to_number(%s)", ("1.50",)), D("1.50"), D)
check("to_multi_byte", a.one("SELECT to_multi_byte(%s)", ("ab",)), "ａｂ", str)
check("unistr", a.one("SELECT zimpra.unistr(%s)", ("\\0041x",)), "Ax", str)

# Dates.
check("trunc untyped", a.one("SELECT zimpra.trunc(%s, 'MM')", ("2021-03-15 10:00",)),
      datetime.datetime(2021, 3, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1))), datetime.datetime)
check("trunc date", a.one("SELECT zimpra.trunc(%s, 'MM')", (datetime.date(2021, 3, 15),)),
      datetime.date(2021, 3, 1), datetime.date)
check("round naive", a.one("SELECT zimpra.round(%s, 'HH')", (datetime.datetime(2021, 3, 15, 10, 31),)),
      datetime.datetime(2021, 3, 15, 11, 0), datetime.datetime)
check("round aware", a.one("SELECT zimpra.round(%s, 'YYYY')", (datetime.datetime(2021, 7, 1, 10, tzinfo=UTC),)),
      datetime.datetime(2022, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1))), datetime.datetime)
check("add_months", a.one("SELECT add_months(%s, %s)", (datetime.date(2021, 2, 28), 1)),
      datetime.date(2021, 3, 31), datetime.date)
check("last_day", a.one("SELECT last_day(%s)", (datetime.datetime(2024, 2, 3, 4, 5),)),
      datetime.datetime(2024, 2, 29, 4, 5), datetime.datetime)
check("months_between", a.one("SELECT months_between(%s, %s)", (datetime.date(2021, 3, 31), datetime.date(2021, 2, 28))),
      D(1), D)
# next_day and the business-day functions have only a date form: a datetime needs the cast.
check_error("next_day datetime", a.error("SELECT next_day(%s, %s)", (datetime.datetime(2021, 5, 3, 10), "Friday")),
            "42883", "function next_day(timestamp without time zone, unknown) does not exist")
check("next_day datetime cast", a.one("SELECT next_day(%s::date, %s)", (datetime.datetime(2021, 5, 3, 10), "Friday")),
      datetime.date(2021, 5, 7), datetime.date)
check("isbizday datetime cast", a.one("SELECT plvdate.isbizday(%s::date)", (datetime.datetime(2021, 5, 8, 10),)),
      False, bool)
check("next_day", a.one("SELECT next_day(%s, %s)", (datetime.date(2021, 5, 3), "Friday")),
      datetime.date(2021, 5, 7), datetime.date)
check("to_date", a.one("SELECT zimpra.to_date(%s, %s)", ("15.03.2021", "DD.MM.YYYY")),
      datetime.datetime(2021, 3, 15), datetime.datetime)
check("sysdate", type(a.one("SELECT sysdate()")), datetime.datetime)
check("add_bizdays", a.one("SELECT plvdate.add_bizdays(%s, %s)", (datetime.date(2021, 5, 7), 1)),
      datetime.date(2021, 5, 10), datetime.date)
check("isbizday", a.one("SELECT plvdate.isbizday(%s)", (datetime.date(2021, 5, 8),)), False, bool)

# Strings, padding, templates, the lexer, identifier checks.
check("rvrs", a.one("SELECT plvstr.rvrs(%s)", ("abc",)), "cba", str)
check("instr", a.one("SELECT instr(%s, %s, %s, %s)", ("abcabc", "b", 1, 2)), 5, int)
check("substr", a.one("SELECT zimpra.substr(%s, %s, %s)", ("abcdef", -3, 2)), "de", str)
check("is_prefix int", a.one("SELECT plvstr.is_prefix(%s::int, %s::int)", (1234, 12)), True, bool)
check("nth", a.one("SELECT plvchr.nth(%s, %s)", ("abc", 2)), "b", str)
check("lpad", a.one("SELECT zimpra.lpad(%s, %s, %s)", ("ab", 5, "*")), "***ab", str)
check("plvsubst", a.one("SELECT plvsubst.string(%s, %s::text[], %s)", ("Hello $1 and $1", ["one", "two"], "$1")),
      "Hello one and two", str)
tokens = a.rows("SELECT start_pos, token, class FROM plvlex.tokens(%s, true, true)", ("select a.b from t",))
check("plvlex tokens", [t[1] for t in tokens], ["select", "a.b", "from", "t"])
check("plvlex pos", type(tokens[0][0]), int)
check("enquote_name", a.one("SELECT dbms_assert.enquote_name(%s)", ("Mixed",)), '"mixed"', str)
check_error("simple_sql_name", a.error("SELECT dbms_assert.simple_sql_name(%s)", ("bad name",)),
            "44003", "string is not simple SQL name")
check("follow-up", a.one("SELECT dbms_assert.simple_sql_name(%s)", ("good",)), "good", str)
check("regexp_instr", a.one("SELECT zimpra.regexp_instr(%s, %s, %s, %s)", ("a1b22c333", "[0-9]+", 1, 3)), 7, int)
check("regexp_replace", a.one("SELECT zimpra.regexp_replace(%s, %s, %s, %s, %s)", ("aaa", "a", "b", 1, 2)), "aba", str)

# Bounded strings: varchar2 columns take str; varchar2 arrays come back as their text form (the
# driver knows no varchar2[] type), a text[] cast gives a list.
a.rows("CREATE TEMP TABLE IF NOT EXISTS py_v2 (v varchar2(5), n nvarchar2(3))")
a.rows("TRUNCATE py_v2")
a.rows("INSERT INTO py_v2 VALUES (%s, %s)", ("abc", "äöü"))
check("varchar2 column", a.one("SELECT v FROM py_v2"), "abc", str)
check("nvarchar2 column", a.one("SELECT n FROM py_v2"), "äöü", str)
check_error("varchar2 too long", a.error("INSERT INTO py_v2 (v) VALUES (%s)", ("äöü",)),
            "22023", "input value length is 6; too long for type varchar2(5)")
if BINARY:
    check("varchar2 array", a.one("SELECT ARRAY[%s, %s]::varchar2[]", ("a", "b c")), ["a", "b c"], list)
    check("varchar2 record", a.one("SELECT r FROM (SELECT v, n FROM py_v2) AS r"), ("abc", "äöü"), tuple)
else:
    check("varchar2 array", a.one("SELECT ARRAY[%s, %s]::varchar2[]", ("a", "b c")), '{a,"b c"}', str)
if DRIVER == "psycopg2":
    # The registration of docs/drivers.md: the arrays as lists of str.
    cur = a.conn.cursor()
    recipes.run('ext.register_type(ext.new_array_type((oid,), "ZIMPRA_STRING_ARRAY", psycopg2.STRING), conn)',
                cur=cur, conn=a.conn, psycopg2=dbapi)
    cur.close()
    check("varchar2 array registered", a.one("SELECT ARRAY[%s, %s]::varchar2[]", ("a", "b c")), ["a", "b c"], list)
    check("nvarchar2 array registered", a.one("SELECT ARRAY[%s, NULL]::nvarchar2[]", ("ä,{",)), ["ä,{", None], list)
check("varchar2 array as text[]", a.one("SELECT ARRAY[%s, %s]::varchar2[]::text[]", ("a", "b c")), ["a", "b c"], list)

# Aggregates, remainder.
check("listagg", a.one("SELECT listagg(x, %s) FROM unnest(%s::text[]) AS x", ("-", ["a", "b"])), "a-b", str)
check("median", a.one("SELECT median(x) FROM unnest(%s::float8[]) AS x", ([1.0, 5.0, 2.0],)), 2.0, float)
check("wm_concat", a.one("SELECT wm_concat(x) FROM unnest(%s::text[]) AS x", (["a", "b"],)), "a,b", str)
check("remainder", a.one("SELECT remainder(%s, %s)", (11, 4)), -1, int)
check("remainder Decimal", a.one("SELECT remainder(%s, %s)", (D("11.5"), D("4"))), D("-0.5"), D)

# Empty-string trigger on the role's own table.
a.rows("CREATE TEMP TABLE IF NOT EXISTS py_trg (v text)")
a.rows("DROP TRIGGER IF EXISTS py_trg_empty ON py_trg")
a.rows("CREATE TRIGGER py_trg_empty BEFORE INSERT ON py_trg FOR EACH ROW EXECUTE FUNCTION replace_empty_strings()")
a.rows("INSERT INTO py_trg VALUES (%s)", ("",))
check("replace_empty_strings", a.one("SELECT v FROM py_trg"), None)

# Identifiers, random numbers, the call stack.
a.rows("SET zimpra.sys_guid_source = 'gen_random_uuid'")
guid = a.one("SELECT sys_guid()")
check("sys_guid", len(bytes(guid)), 16)
a.rows("SELECT dbms_random.seed(%s)", (42,))
r1 = a.one("SELECT dbms_random.value()")
a.rows("SELECT dbms_random.seed(%s)", (42,))
check("random seeded", a.one("SELECT dbms_random.value()"), r1, float)
check("random range", 0 <= r1 < 1, True)
check("random string", len(a.one("SELECT dbms_random.string(%s, %s)", ("U", 8))), 8)
check("get_time", type(a.one("SELECT dbms_utility.get_time()")), int)

# Unit-test assertions.
check("assert_equals", a.one("SELECT plunit.assert_equals(%s, %s)", (1.5, 1.5)), VOID)
check("assert_equals range", a.one("SELECT plunit.assert_equals(%s, %s, %s)", (1.0, 1.05, 0.1)), VOID)
check_error("assert_true", a.error("SELECT plunit.assert_true(%s, %s)", (False, "py check")), "23514", "py check")

# Dynamic SQL with bound values.
cur = a.one("SELECT dbms_sql.open_cursor()")
check("open_cursor", type(cur), int)
a.rows("CALL dbms_sql.parse(%s, %s)", (cur, "SELECT :a::int + 1 AS n, :b::text AS t, :c::date AS d"))
a.rows("SELECT dbms_sql.bind_variable_f(%s, 'a', %s)", (cur, 41))
a.rows("SELECT dbms_sql.bind_variable_f(%s, 'b', %s::text)", (cur, "txt"))
a.rows("SELECT dbms_sql.bind_variable_f(%s, 'c', %s)", (cur, datetime.date(2021, 3, 15)))
a.rows("CALL dbms_sql.define_column(%s, 1, NULL::int)", (cur,))
a.rows("CALL dbms_sql.define_column(%s, 2, NULL::text)", (cur,))
a.rows("CALL dbms_sql.define_column(%s, 3, NULL::date)", (cur,))
# The statement's portal lives until the end of the transaction.
a.rows("BEGIN")
check("dbms_sql execute", a.one("SELECT dbms_sql.execute(%s)", (cur,)), 0, int)
check("dbms_sql fetch", a.one("SELECT dbms_sql.fetch_rows(%s)", (cur,)), 1, int)
check("column_value int", a.one("SELECT dbms_sql.column_value_f(%s, 1, NULL::int)", (cur,)), 42, int)
check("column_value text", a.one("SELECT dbms_sql.column_value_f(%s, 2, NULL::text)", (cur,)), "txt", str)
check("column_value date", a.one("SELECT dbms_sql.column_value_f(%s, 3, NULL::date)", (cur,)),
      datetime.date(2021, 3, 15), datetime.date)
a.rows("CALL dbms_sql.close_cursor(%s)", (cur,))
a.rows("COMMIT")

# Files in a registered location.
loc = os.environ["ZIMPRA_CLIENTS_LOCATION"]
name = "clients_%s.txt" % DRIVER
f = a.one("SELECT utl_file.fopen(%s, %s, 'w')", (loc, name))
check("fopen", type(f), int)
a.rows("SELECT utl_file.put_line(%s, %s)", (f, "first line"))
check("fclose", a.one("SELECT utl_file.fclose(%s)", (f,)), None)
f = a.one("SELECT utl_file.fopen(%s, %s, 'r')", (loc, name))
check("get_line", a.one("SELECT utl_file.get_line(%s)", (f,)), "first line", str)
check_error("read past end", a.error("SELECT utl_file.get_line(%s)", (f,)), "P0002", "no data found")
a.rows("SELECT utl_file.fclose_all()")
a.rows("SELECT utl_file.fremove(%s, %s)", (loc, name))
check("fremove", a.one("SELECT fexists FROM utl_file.fgetattr(%s, %s)", (loc, name)), False, bool)

# The output buffer: read back, and sent to the client as notices.
a.rows("SELECT dbms_output.enable()")
a.rows("SELECT dbms_output.put_line(%s)", ("buffered",))
check("get_line", a.one("SELECT line, status FROM dbms_output.get_line()"), ("buffered", 0))
a.rows("SELECT dbms_output.serveroutput(true)")
a.received_notices()
a.rows("SELECT dbms_output.put_line(%s)", ("to the client",))
if PSYCOPG3:
    check("notice", a.received_notices(), [(None, None, "to the client")])
else:
    check("notice", a.received_notices(), ["to the client"])
a.rows("SELECT dbms_output.serveroutput(false)")

# smallint (psycopg 3 sends small ints so) resolves as integer does.
check("is_prefix ints", a.one("SELECT plvstr.is_prefix(%s, %s)", (1234, 12)), True, bool)
check("is_prefix small ints", a.one("SELECT plvstr.is_prefix(%s, %s)", (Int2(1234), Int2(13))), False, bool)
check("to_char small int", a.one("SELECT zimpra.to_char(%s)", (Int2(-7),)), "-7", str)
check("assert_equals ints message", a.one("SELECT plunit.assert_equals(%s, %s, %s)", (Int2(3), Int2(3), "same")), VOID)
check_error("assert_equals ints differ", a.error("SELECT plunit.assert_equals(%s, %s, %s)", (Int2(3), Int2(4), "py ints")),
            "23514", "py ints")

if PSYCOPG3:
    # Pipeline mode: statements sent in one batch, results read after the sync; an error
    # raises at the sync and leaves the connection usable.
    a.rows("SELECT dbms_output.serveroutput(true)")
    a.received_notices()
    batch = [("SELECT plvstr.betwn(%s, %s::int, %s::int)", ("abcdef", 2, 4), "bcd"),
             ("SELECT plvstr.is_prefix(%s, %s)", (1234, 12), True),
             ("SELECT add_months(%s, %s)", (datetime.date(2021, 1, 31), 1), datetime.date(2021, 2, 28)),
             ("SELECT zimpra.to_char(%s)", (D("1.50"),), "1.5"),
             ("SELECT v FROM py_v2", (), "abc"),
             ("SELECT dbms_output.put_line(%s)", ("in a pipeline",), VOID),
             ("SELECT decode(%s, 1, 'one', 2, 'two')", (2,), "two")]
    with a.conn.pipeline() as pipeline:
        curs = []
        for sql, params, _ in batch:
            cur = a.conn.cursor(binary=BINARY)
            cur.execute(sql, params, prepare=True)
            curs.append(cur)
        pipeline.sync()
        got = [cur.fetchone()[0] for cur in curs]
    for (sql, _, expected), value in zip(batch, got):
        check("pipeline " + sql, value, expected, type(expected))
    check("pipeline notice", a.received_notices(), [(None, None, "in a pipeline")])
    a.rows("SELECT dbms_output.serveroutput(false)")
    try:
        with a.conn.pipeline():
            a.conn.execute("INSERT INTO py_v2 (v) VALUES (%s)", ("abc",))
            a.conn.execute("INSERT INTO py_v2 (v) VALUES (%s)", ("äöü",))
        outcome = (None, None)
    except dbapi.Error as e:
        outcome = (e.sqlstate, str(e).splitlines()[0])
    check_error("pipeline too long", outcome, "22023", "too long for type varchar2(5)")
    # The statements up to a sync run as one transaction, even in autocommit: the error undid
    # the first INSERT too.
    check("pipeline rolled back", a.one("SELECT count(*) FROM py_v2 WHERE v = %s", ("abc",)), 1, int)

# Pipes: every item type, packed from Python values in one session, unpacked in another.
pipe = "clients_%s" % DRIVER
items = [("pack int", 7), ("pack big int", 9007199254740993), ("pack float", 0.1 + 0.2),
         ("pack Decimal", D("12.50")), ("pack str", "text ä"), ("pack bool", True),
         ("pack date", datetime.date(2024, 2, 29)),
         ("pack datetime", datetime.datetime(2024, 2, 29, 12, 34, 56, 789000)),
         ("pack bytes", b"\x00\xff")]
for label, v in items:
    a.rows("SELECT dbms_pipe.pack_message(%s)", (v,))
check("send", a.one("SELECT dbms_pipe.send_message(%s, %s)", (pipe, 0)), 0, int)
check("receive", b.one("SELECT dbms_pipe.receive_message(%s, %s)", (pipe, 5)), 0, int)
check("next_item_type", b.one("SELECT dbms_pipe.next_item_type()"), 9, int)
check("unpack int", b.one("SELECT dbms_pipe.unpack_message_number()"), D(7), D)
check("unpack big int", b.one("SELECT dbms_pipe.unpack_message_number()"), D(9007199254740993), D)
check("unpack float", float(b.one("SELECT dbms_pipe.unpack_message_number()")), 0.1 + 0.2, float)
check("unpack Decimal", b.one("SELECT dbms_pipe.unpack_message_number()"), D("12.50"), D)
check("unpack str", b.one("SELECT dbms_pipe.unpack_message_text()"), "text ä", str)
check("unpack bool", b.one("SELECT dbms_pipe.unpack_message_text()"), "true", str)
check("unpack date", b.one("SELECT dbms_pipe.unpack_message_date()"), datetime.date(2024, 2, 29), datetime.date)
check("unpack datetime", b.one("SELECT dbms_pipe.unpack_message_timestamp()"),
      datetime.datetime(2024, 2, 29, 12, 34, 56, 789000), datetime.datetime)
check("unpack bytes", bytes(b.one("SELECT dbms_pipe.unpack_message_bytea()")), b"\x00\xff", bytes)
check("none left", b.one("SELECT dbms_pipe.next_item_type()"), 0, int)
# An untyped value is a text item: the number reader refuses it, and it stays for the right one.
a.rows("SELECT dbms_pipe.pack_message(%s)", ("42",))
a.rows("SELECT dbms_pipe.send_message(%s, %s)", (pipe, 0))
b.rows("SELECT dbms_pipe.receive_message(%s, %s)", (pipe, 5))
check_error("wrong reader", b.error("SELECT dbms_pipe.unpack_message_number()"), "42804", "datatype mismatch")
check("right reader", b.one("SELECT dbms_pipe.unpack_message_text()"), "42", str)
a.rows("SELECT dbms_pipe.reset_buffer()")
b.rows("SELECT dbms_pipe.reset_buffer()")

# Alerts: registered in one session, signalled at the other's commit.
b.rows("SELECT dbms_alert.register(%s)", ("clients_alert_" + DRIVER,))
a.rows("SELECT dbms_alert.signal(%s, %s)", ("clients_alert_" + DRIVER, "ready"))
check("waitone", b.one("SELECT message, status FROM dbms_alert.waitone(%s, %s)", ("clients_alert_" + DRIVER, 5)),
      ("ready", 0))
check("waitone timeout", b.one("SELECT message, status FROM dbms_alert.waitone(%s, %s)", ("clients_alert_" + DRIVER, 0)),
      (None, 1))
b.rows("SELECT dbms_alert.removeall()")

for f in failures:
    print("FAIL " + f)
print("%s: %d passed, %d failed" % (DRIVER, passed, len(failures)))
sys.exit(1 if failures else 0)
