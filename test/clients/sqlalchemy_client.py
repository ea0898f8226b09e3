"""zimpra through SQLAlchemy (1.4, its psycopg2 dialect), as an ordinary role: the column types
for varchar2 and nvarchar2 and their arrays that docs/drivers.md gives (declared, created,
reflected, concatenated), what the same columns do without them, and dbms_output's lines read
through the dialect's logger. Every value and Python type is asserted. Run by the clients stage
of dev/test; the connection comes from ZIMPRA_CLIENTS_HOST, _PORT, _DB and _USER.
"""
import os
import sys
import traceback
import warnings

import sqlalchemy as sa
from sqlalchemy import types
from sqlalchemy.dialects.postgresql import ARRAY

import recipes

passed = 0
failures = []


def died(kind, value, tb):
    """An unexpected error still ends on the summary line the clients stage reads."""
    traceback.print_exception(kind, value, tb)
    print("FAIL unexpected error: %r" % (value,))
    print("sqlalchemy: %d passed, %d failed" % (passed, len(failures) + 1))


sys.excepthook = died


def check(name, got, expected, typ=None):
    global passed
    if got == expected and (typ is None or type(got) is typ):
        passed += 1
    else:
        failures.append("%s: got %r (%s), expected %r (%s)" % (
            name, got, type(got).__name__, expected, typ.__name__ if typ else "any type"))


def failure(conn, stmt, params=None):
    """The SQLSTATE and first line of the error a statement raises, in a savepoint."""
    try:
        with conn.begin_nested():
            conn.execute(stmt, params or {})
    except sa.exc.DBAPIError as e:
        return e.orig.pgcode, str(e.orig).splitlines()[0]
    return None, None


e = os.environ
url = "postgresql+psycopg2://%s@%s:%s/%s" % (e["ZIMPRA_CLIENTS_USER"], e["ZIMPRA_CLIENTS_HOST"],
                                             e["ZIMPRA_CLIENTS_PORT"], e["ZIMPRA_CLIENTS_DB"])

# Without the recipe: reflection warns and gives NullType, + is refused, an array of varchar2
# mapped as ARRAY(String) reads one character at a time.
plain = sa.create_engine(url, future=True)
with plain.begin() as conn:
    conn.execute(sa.text("DROP TABLE IF EXISTS sa_codes"))
    conn.execute(sa.text("CREATE TABLE sa_codes (id int PRIMARY KEY, code varchar2(4), name nvarchar2(3), "
                         "codes varchar2(4)[])"))
    conn.execute(sa.text("INSERT INTO sa_codes VALUES (0, 'ab', 'äö', ARRAY['x', 'y z'])"))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    reflected = sa.Table("sa_codes", sa.MetaData(), autoload_with=plain)
check("unregistered reflection", type(reflected.c.code.type), types.NullType)
check("unregistered warning", any("Did not recognize type 'varchar2'" in str(w.message) for w in caught), True, bool)
with plain.connect() as conn:
    check("unregistered +", failure(conn, sa.select(reflected.c.code + reflected.c.name))[0], "42883")
    as_strings = sa.Table("sa_codes", sa.MetaData(), sa.Column("id", sa.Integer, primary_key=True),
                          sa.Column("codes", ARRAY(sa.String)))
    check("unregistered array", conn.execute(sa.select(as_strings.c.codes)).scalar(), list('{x,"y z"}'), list)
plain.dispose()

# The recipes of docs/drivers.md: the types, their names for reflection, the arrays registered
# on each new connection; dbms_output's lines through the dialect's logger.
engine = sa.create_engine(url, future=True)
recipe = recipes.run("class VARCHAR2", engine=engine)
VARCHAR2, NVARCHAR2 = recipe["VARCHAR2"], recipe["NVARCHAR2"]
output = recipes.run("class OutputLines")["output"]

meta = sa.MetaData()
labels = sa.Table("sa_labels", meta,
                  sa.Column("id", sa.Integer, primary_key=True),
                  sa.Column("code", VARCHAR2(4)),
                  sa.Column("name", NVARCHAR2(3)),
                  sa.Column("codes", ARRAY(VARCHAR2(4))),
                  sa.Column("names", ARRAY(NVARCHAR2(2))))
with engine.begin() as conn:
    labels.drop(conn, checkfirst=True)
    labels.create(conn)
    conn.execute(labels.insert(), [{"id": 1, "code": "ab", "name": "äöü", "codes": ["x", "y z"], "names": ["é", "ñ,"]},
                                   {"id": 2, "code": None, "name": None, "codes": [], "names": None}])
with engine.connect() as conn:
    cols = conn.execute(sa.text("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                                "WHERE attrelid = 'sa_labels'::regclass AND attnum > 0 ORDER BY attnum")).all()
    check("created columns", [tuple(c) for c in cols],
          [("id", "integer"), ("code", "varchar2(4)"), ("name", "nvarchar2(3)"), ("codes", "varchar2(4)[]"),
           ("names", "nvarchar2(2)[]")])
    row = conn.execute(sa.select(labels).where(labels.c.id == 1)).one()
    check("varchar2", row.code, "ab", str)
    check("nvarchar2", row.name, "äöü", str)
    check("varchar2 array", row.codes, ["x", "y z"], list)
    check("nvarchar2 array", row.names, ["é", "ñ,"], list)
    check("empty array", conn.execute(sa.select(labels.c.codes).where(labels.c.id == 2)).scalar(), [], list)
    check("concatenation", conn.execute(sa.select(labels.c.code + labels.c.name).where(labels.c.id == 1)).scalar(),
          "abäöü", str)
    check("concatenation renders ||", "||" in str(sa.select(labels.c.code + labels.c.name)), True, bool)
    got = failure(conn, labels.insert(), {"id": 3, "code": "abcde"})
    check("too long sqlstate", got[0], "22023")
    check("too long message", got[1], "input value length is 5; too long for type varchar2(4)", str)
    got = failure(conn, labels.insert(), {"id": 3, "codes": ["abcde"]})
    check("array element too long", got[0], "22023")
    check("after errors", conn.execute(sa.select(sa.func.count()).select_from(labels)).scalar(), 2, int)

    found = sa.Table("sa_labels", sa.MetaData(), autoload_with=conn)
    check("reflected varchar2", (type(found.c.code.type), found.c.code.type.length), (VARCHAR2, 4))
    check("reflected nvarchar2", (type(found.c.name.type), found.c.name.type.length), (NVARCHAR2, 3))
    check("reflected array", (type(found.c.codes.type), type(found.c.codes.type.item_type)), (ARRAY, VARCHAR2))
    check("reflected concatenation", conn.execute(sa.select(found.c.code + found.c.name).where(found.c.id == 1)).scalar(),
          "abäöü", str)

    conn.execute(sa.text("SELECT dbms_output.serveroutput(true)"))
    output.lines.clear()
    conn.execute(sa.text("SELECT dbms_output.put_line(:l)"), {"l": "through SQLAlchemy"})
    conn.execute(sa.text("SELECT dbms_output.put_line(:l)"), {"l": "second line"})
    check("output lines", output.lines, ["through SQLAlchemy", "second line"])
    conn.execute(sa.text("SELECT dbms_output.serveroutput(false)"))
    conn.execute(sa.text("SELECT dbms_output.enable()"))
    conn.execute(sa.text("SELECT dbms_output.put_line(:l)"), {"l": "read back"})
    got = conn.execute(sa.text("SELECT lines, numlines FROM dbms_output.get_lines(10)")).one()
    check("get_lines", (got.lines, got.numlines), (["read back"], 1))
    conn.commit()

with engine.begin() as conn:
    labels.drop(conn)
    conn.execute(sa.text("DROP TABLE sa_codes"))
engine.dispose()

for f in failures:
    print("FAIL " + f)
print("sqlalchemy: %d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
