"""zimpra through asyncpg with its default settings, as an ordinary role: asyncpg prepares every
statement, sends each value as the type the server chose for its parameter and reads results in
binary. The calls whose untyped arguments take a string form run both ways (docs/drivers.md);
varchar2 and nvarchar2 come back as str, their arrays as lists, and after the registration
docs/drivers.md gives, binary COPY and rows of a table with such columns work too. Every value
and Python type is asserted. Run by the clients stage of dev/test; the connection comes from
ZIMPRA_CLIENTS_HOST, _PORT, _DB and _USER.
"""
import asyncio
import datetime
import decimal
import os
import sys

import asyncpg

import recipes

D = decimal.Decimal
passed = 0
failures = []


def check(name, got, expected, typ=None):
    global passed
    if got == expected and (typ is None or type(got) is typ):
        passed += 1
    else:
        failures.append("%s: got %r (%s), expected %r (%s)" % (
            name, got, type(got).__name__, expected, typ.__name__ if typ else "any type"))


async def outcome(coro):
    """The SQLSTATE (or the client error's class) and first line of what a call raised."""
    try:
        await coro
    except asyncpg.PostgresError as e:
        return e.sqlstate, str(e).splitlines()[0]
    except (asyncpg.InterfaceError, asyncpg.exceptions.InternalClientError) as e:
        return type(e).__name__, str(e).splitlines()[0]
    return None, None


def check_error(name, got, code, text):
    check(name + " code", got[0], code)
    check(name + " message", text in (got[1] or ""), True, bool)


async def main():
    e = os.environ
    conn = await asyncpg.connect(host=e["ZIMPRA_CLIENTS_HOST"], port=int(e["ZIMPRA_CLIENTS_PORT"]),
                                 database=e["ZIMPRA_CLIENTS_DB"], user=e["ZIMPRA_CLIENTS_USER"])
    await conn.execute("SET TimeZone = 'Europe/Berlin'")
    lines = []
    conn.add_log_listener(lambda c, m: lines.append((m.severity, m.sqlstate, m.message)))

    # Values and their Python types.
    r = await conn.fetchrow("SELECT 'abc'::varchar2 AS v, 'äö'::nvarchar2(2) AS n, ARRAY['x', 'y z']::varchar2(4)[] AS va, "
                            "zimpra.to_number($1) AS num, dbms_sql.open_cursor() AS cur, add_months($2::date, 1) AS d, "
                            "zimpra.trunc($3::timestamptz, 'MM') AS t, median(x) AS m FROM unnest('{1,5,2}'::float8[]) AS x",
                            "1.50", datetime.date(2021, 1, 31), datetime.datetime(2021, 3, 15, 10, tzinfo=datetime.timezone.utc))
    check("varchar2", r["v"], "abc", str)
    check("nvarchar2", r["n"], "äö", str)
    check("varchar2 array", r["va"], ["x", "y z"], list)
    check("to_number", r["num"], D("1.50"), D)
    check("open_cursor", type(r["cur"]), int)
    check("add_months", r["d"], datetime.date(2021, 2, 28), datetime.date)
    check("trunc", r["t"], datetime.datetime(2021, 2, 28, 23, tzinfo=datetime.timezone.utc), datetime.datetime)
    check("median", r["m"], 2.0, float)
    await conn.execute("CALL dbms_sql.close_cursor($1)", r["cur"])
    # An untyped date takes the timestamptz form, which asyncpg fills with the date's midnight UTC.
    check("add_months untyped", await conn.fetchval("SELECT add_months($1, 1)", datetime.date(2021, 1, 31)),
          datetime.datetime(2021, 2, 28, tzinfo=datetime.timezone.utc), datetime.datetime)

    # Untyped arguments: the server chose text for them, so asyncpg refuses a Python int (and
    # sends a str as the text form); the cast of docs/drivers.md gives the other form.
    check_error("betwn int untyped", await outcome(conn.fetchval("SELECT plvstr.betwn($1, $2, $3)", "abcdef", 2, 4)),
                "22000", "invalid input for query argument $2: 2 (expected str, got int)")
    check("betwn str untyped", await conn.fetchval("SELECT plvstr.betwn($1, $2, $3)", "abcdef", "2", "4"), None)
    check("betwn cast", await conn.fetchval("SELECT plvstr.betwn($1, $2::int, $3::int)", "abcdef", 2, 4), "bcd", str)
    check("is_blank str", await conn.fetchval("SELECT plvchr.is_blank($1)", "32"), False, bool)
    check("is_blank cast", await conn.fetchval("SELECT plvchr.is_blank($1::int)", 32), True, bool)
    check("is_digit cast", await conn.fetchval("SELECT plvchr.is_digit($1::int)", 48), True, bool)
    check("is_kind cast", await conn.fetchval("SELECT plvchr.is_kind($1::int, $2)", 65, 5), True, bool)
    check("is_prefix cast", await conn.fetchval("SELECT plvstr.is_prefix($1::bigint, $2::bigint)", 1234, 12), True, bool)
    check("is_prefix str", await conn.fetchval("SELECT plvstr.is_prefix($1, $2)", "1234", "12"), True, bool)
    await conn.execute("SELECT dbms_random.seed(42)")
    typed = await conn.fetchval("SELECT dbms_random.value()")
    await conn.execute("SELECT dbms_random.seed($1::int)", 42)
    check("seed cast", await conn.fetchval("SELECT dbms_random.value()"), typed, float)
    await conn.execute("SELECT dbms_random.seed($1)", "42")
    check("seed text", await conn.fetchval("SELECT dbms_random.value()") != typed, True, bool)
    check_error("assert_equals untyped", await outcome(conn.execute("SELECT plunit.assert_equals($1, $2, $3)", "1.0", "1.05", "0.1")),
                "23514", "0.1")
    check("assert_equals range", await conn.fetchval("SELECT plunit.assert_equals($1, $2, $3::float8)", 1.0, 1.05, 0.1), None)
    check("assert_equals numbers", await conn.fetchval("SELECT plunit.assert_equals($1::numeric, $2)", D("1.0"), D("1.00")), None)
    check("next_day number", await conn.fetchval("SELECT next_day($1, $2::int)", datetime.date(2021, 5, 3), 6),
          datetime.date(2021, 5, 7), datetime.date)
    check("next_day datetime", await conn.fetchval("SELECT next_day($1::date, $2)", datetime.date(2021, 5, 3), "Friday"),
          datetime.date(2021, 5, 7), datetime.date)
    check("regexp_replace position", await conn.fetchval("SELECT zimpra.regexp_replace($1, $2, $3, $4::int)", "aaa", "a", "b", 2),
          "abb", str)
    check("plvsubst array", await conn.fetchval("SELECT plvsubst.string($1, $2::text[], $3)", "$1 and $1", ["a,b", "c"], "$1"),
          "a,b and c", str)
    check_error("set_nonbizday date as text", await outcome(conn.execute("SELECT plvdate.set_nonbizday($1)", "2021-05-07")),
                "22007", "invalid value for DAY/Day/day")
    await conn.execute("SELECT plvdate.set_nonbizday($1::date)", datetime.date(2021, 5, 7))
    check("set_nonbizday date", await conn.fetchval("SELECT plvdate.isbizday($1)", datetime.date(2021, 5, 7)), False, bool)
    await conn.execute("SELECT plvdate.unset_nonbizday($1::date)", datetime.date(2021, 5, 7))
    check("unset_nonbizday date", await conn.fetchval("SELECT plvdate.isbizday($1)", datetime.date(2021, 5, 7)), True, bool)

    # The output buffer's lines arrive as log messages without severity or SQLSTATE.
    await conn.execute("SELECT dbms_output.serveroutput(true)")
    await conn.execute("SELECT dbms_output.put_line($1)", "to asyncpg")
    await conn.execute("SELECT dbms_output.serveroutput(false)")
    check("notice", [m for m in lines if m[2] == "to asyncpg"], [(None, None, "to asyncpg")])

    # Binary COPY and rows of a table with such columns need the registration.
    await conn.execute("CREATE TEMP TABLE apg (id int, v varchar2(4), n nvarchar2(2), va varchar2(4)[], na nvarchar2[])")
    check_error("copy unregistered", await outcome(conn.copy_records_to_table("apg", records=[(1, "ab", "äö", ["x"], ["y"])])),
                "InternalClientError", "no binary format encoder for type varchar2")
    check_error("row unregistered", await outcome(conn.fetch("SELECT t FROM apg t")),
                "UnsupportedClientFeatureError", "text encoding of composite types is not supported")
    await recipes.run_async("set_builtin_type_codec", conn=conn)
    await conn.copy_records_to_table("apg", records=[(1, "ab", "äö", ["x", "y z"], ["é"]), (2, None, None, None, None)])
    rows = await conn.fetch("SELECT id, v, n, va, na FROM apg ORDER BY id")
    check("copy rows", [tuple(r) for r in rows], [(1, "ab", "äö", ["x", "y z"], ["é"]), (2, None, None, None, None)])
    check("table row", tuple((await conn.fetchval("SELECT t FROM apg t WHERE id = 1"))),
          (1, "ab", "äö", ["x", "y z"], ["é"]), tuple)
    check("composite", tuple(await conn.fetchval("SELECT ROW('x'::varchar2, 'ü'::nvarchar2)")), ("x", "ü"), tuple)
    check_error("copy too long", await outcome(conn.copy_records_to_table("apg", records=[(3, "abcde", None, None, None)])),
                "22023", "input value length is 5; too long for type varchar2(4)")
    check_error("copy too many characters", await outcome(conn.copy_records_to_table("apg", records=[(3, None, "äöü", None, None)])),
                "22023", "too long for type nvarchar2(2)")
    check_error("parameter too long", await outcome(conn.execute("INSERT INTO apg (v) VALUES ($1)", "abcde")),
                "22023", "input value length is 5; too long for type varchar2(4)")
    check("after errors", await conn.fetchval("SELECT count(*) FROM apg"), 2, int)
    await conn.execute("INSERT INTO apg (id, v, va) VALUES ($1, $2, $3)", 3, "ä", ["ab", "cd"])
    check("parameter array", await conn.fetchval("SELECT va FROM apg WHERE id = 3"), ["ab", "cd"], list)
    await conn.close()


try:
    asyncio.run(main())
except Exception as e:  # the program's own failure, counted
    failures.append("unexpected error: %r" % (e,))
for f in failures:
    print("FAIL " + f)
print("asyncpg: %d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
