#!/usr/bin/env python3
"""Hostile-input sweep: calls every SQL-callable function of the extension with hostile arguments.

The functions come from the catalog (the extension's members in pg_depend). Each function is
called with normal arguments, with every argument NULL, and then with one argument at a time
varied over a table of hostile values for its type while the others stay normal. Every call runs
in a subtransaction of its own and must return a value or raise an ordinary error: an internal
error (XX...), a lost connection (a crashed backend) or a time-out of a function that does not
wait by design is a finding. After an error the function's normal call must still work in the
same session. The first database is UTF8; the others (EUC_JP, SQL_ASCII) repeat the text
arguments, where the character rules differ. Invalid byte sequences reach the functions as text
through a copy function declared to return text. The cluster is the one PGHOST, PGPORT and
PGUSER name; dev/test runs the sweep on every server it tests.

  dev/sweep.py [--log FILE] [--scratch DIR] [--function PATTERN]... [--timeout SECONDS]
               [--encodings LIST] [--extension NAME] [--version VERSION]
"""

import argparse
import ctypes
import ctypes.util
import fnmatch
import os
import re
import sys
import time
from collections import Counter

PGRES_COMMAND_OK, PGRES_TUPLES_OK = 1, 2
CONNECTION_OK = 0
PG_DIAG_SQLSTATE = ord("C")
DB = "zimpra_sweep"


def load_libpq():
    for name in (ctypes.util.find_library("pq"), "libpq.so.5"):
        if not name:
            continue
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError:
            continue
    else:
        raise SystemExit("sweep: libpq (libpq.so.5) not found; dev/toolchain installs it")
    vp, cp, i = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
    for fn, res, args in (
            ("PQconnectdb", vp, [cp]), ("PQstatus", i, [vp]), ("PQerrorMessage", cp, [vp]),
            ("PQfinish", None, [vp]), ("PQexec", vp, [vp, cp]), ("PQresultStatus", i, [vp]),
            ("PQresultErrorMessage", cp, [vp]), ("PQresultErrorField", cp, [vp, i]),
            ("PQntuples", i, [vp]), ("PQnfields", i, [vp]), ("PQgetvalue", cp, [vp, i, i]),
            ("PQgetisnull", i, [vp, i, i]), ("PQclear", None, [vp]),
            ("PQsetNoticeProcessor", vp, [vp, vp, vp])):
        f = getattr(lib, fn)
        f.restype, f.argtypes = res, args
    return lib


class Lost(Exception):
    """The backend went away."""


class Failed(Exception):
    def __init__(self, sqlstate, message):
        super().__init__(message)
        self.sqlstate, self.message = sqlstate, message


NOTICE_PROC = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)(lambda arg, msg: None)


class Session:
    def __init__(self, pq, dbname):
        self.pq, self.dbname, self.conn = pq, dbname, None
        self.connect()

    def connect(self, wait=60):
        if self.conn:
            self.pq.PQfinish(self.conn)
        deadline = time.time() + wait
        while True:
            self.conn = self.pq.PQconnectdb(f"dbname={self.dbname}".encode())
            if self.pq.PQstatus(self.conn) == CONNECTION_OK:
                break
            msg = (self.pq.PQerrorMessage(self.conn) or b"").decode(errors="replace").strip()
            self.pq.PQfinish(self.conn)
            self.conn = None
            if time.time() > deadline:
                raise SystemExit(f"sweep: cannot connect to {self.dbname}: {msg}")
            time.sleep(0.5)  # the server may be restarting after a crash
        self.pq.PQsetNoticeProcessor(self.conn, NOTICE_PROC, None)

    def alive(self):
        return self.conn and self.pq.PQstatus(self.conn) == CONNECTION_OK

    def run(self, sql):
        res = self.pq.PQexec(self.conn, sql.encode())
        if not res:
            raise Lost()
        try:
            st = self.pq.PQresultStatus(res)
            if st in (PGRES_COMMAND_OK, PGRES_TUPLES_OK):
                return [tuple(None if self.pq.PQgetisnull(res, r, c)
                              else self.pq.PQgetvalue(res, r, c).decode(errors="replace")
                              for c in range(self.pq.PQnfields(res)))
                        for r in range(self.pq.PQntuples(res))]
            code = self.pq.PQresultErrorField(res, PG_DIAG_SQLSTATE)
            msg = (self.pq.PQresultErrorMessage(res) or b"").decode(errors="replace").strip()
            if not self.alive():
                raise Lost()
            raise Failed(code.decode() if code else None, msg)
        finally:
            self.pq.PQclear(res)


# ---------------------------------------------------------------------------------------------
# Values: SQL expressions, short enough to name a call in the log.

def raw(hexbytes):
    # Bytes that are not valid in the database encoding, as text: the way corrupted data or
    # another library's function could hand them over.
    return f"sweep.raw_text('\\x{hexbytes}'::bytea)"


TEXT_HOSTILE = [
    "''", "' '", "'a'", "repeat('x', 1048576)", "repeat('é', 349525)", "repeat(' ', 100000)",
    "E'\\t\\n\\r\\f\\v '", "E'\\x01\\x7f'", "'%s%n%d%%'", "'-1'", "'0'", "'NaN'", "'infinity'",
    "'2000-01-01'", "'{1,{2}}'", "repeat('ab', 5000)", "'ěščř€𝄞'",
    raw("ff"), raw("c3"), raw("61e282"), raw("80616263"), raw("f4908080"), raw("eda080"),
    raw("c0af"), raw("e282ace282"),
]
# Byte sequences that mean something (or are cut short) in a database encoding.
ENCODING_HOSTILE = {
    "EUC_JP": [raw("8e"), raw("8fa1"), raw("a4"), raw("b7eecdcbc6fc"), raw("a4a2a4a4a4a6"),
               raw("8ea1"), raw("8fa2af"), raw("41a4")],
    "SQL_ASCII": [raw("e69c88e69b9ce697a5"), raw("ff"), raw("c3")],
}
INT_COMMON = ["0", "1", "-1", "2", "7", "13", "100", "4000", "4001", "1048576"]
HOSTILE = {
    "int2": INT_COMMON[:-1] + ["32767", "-32768"],
    "int4": INT_COMMON + ["2147483647", "-2147483648", "-2147483647", "86400000", "86400001"],
    "int8": INT_COMMON + ["2147483648", "-2147483649", "9223372036854775807",
                          "-9223372036854775808"],
    "numeric": ["0", "1", "-1", "0.5", "-0.5", "'NaN'", "'Infinity'", "'-Infinity'", "1e100",
                "-1e100", "1e-100", "2147483648", "-2147483649", "9223372036854775808",
                "'1e1000'", "1.999999999999999999999"],
    "float8": ["0", "-0.0", "1", "-1", "0.5", "'NaN'", "'Infinity'", "'-Infinity'",
               "1.7976931348623157e308", "-1.7976931348623157e308", "5e-324", "2147483648.5",
               "-2147483649.5", "9.3e18"],
    "float4": ["0", "-0.0", "1", "-1", "0.5", "'NaN'", "'Infinity'", "'-Infinity'", "3.4e38",
               "-3.4e38", "1e-45", "2147483648"],
    "bool": ["true", "false"],
    "date": ["'4713-11-24 BC'", "'5874897-12-31'", "'infinity'", "'-infinity'", "'2000-02-29'",
             "'1900-02-28'", "'0001-01-01'", "'0001-12-31 BC'", "'1582-10-10'"],
    "timestamp": ["'4713-11-24 00:00:00 BC'", "'294276-12-31 23:59:59.999999'", "'infinity'",
                  "'-infinity'", "'2000-02-29 23:59:59.999999'", "'1970-01-01 00:00:00'"],
    "time": ["'00:00'", "'24:00:00'", "'23:59:59.999999'"],
    "timetz": ["'00:00+15:59'", "'24:00:00-15:59'"],
    "interval": ["'infinity'", "'-infinity'", "'178000000 years'", "'-178000000 years'",
                 "'2147483647 days'", "'-2147483648 months'", "'0'", "'-1 microsecond'"],
    "bytea": ["''", "'\\xff'", "'\\x00'", "decode(repeat('00', 1048576), 'hex')",
              "'\\xc3'", "'\\x00ff00ff'"],
    "oid": ["0", "1", "4294967295", "25"],
}
HOSTILE["timestamptz"] = ["'4713-11-24 00:00:00+00 BC'", "'294276-12-31 23:59:59.999999+00'",
                          "'infinity'", "'-infinity'", "'2000-02-29 23:59:59.999999+14'",
                          "'1970-01-01 00:00:00-12'"]
NORMAL = {
    "int2": "1", "int4": "1", "int8": "1", "numeric": "1.5", "float8": "1.5", "float4": "1.5",
    "bool": "true", "date": "'2024-02-29'", "timestamp": "'2024-02-29 12:34:56.789'",
    "timestamptz": "'2024-02-29 12:34:56.789 UTC'", "time": "'12:34:56'",
    "timetz": "'12:34:56+02'", "interval": "'1 day 02:03:04'", "bytea": "'\\x616263'",
    "oid": "25", "text": "'abc'",
}
# Types that the polymorphic arguments take in turn.
POLY_FAMILIES = ["int4", "text", "numeric", "date", "timestamp", "float8", "bool", "int8"]
POLY_ELEMENT = {"anyelement", "anynonarray", "anycompatible", "anycompatiblenonarray"}
POLY_ARRAY = {"anyarray", "anycompatiblearray"}
NOT_CALLABLE = {"internal", "trigger", "event_trigger", "language_handler", "fdw_handler",
                "index_am_handler", "tsm_handler", "table_am_handler", "opaque",
                "pg_ddl_command", "anymultirange", "anycompatiblemultirange"}
# An argument that makes a function wait: its normal and hostile values never wait long.
WAITING_ARG = re.compile(r"timeout|wait|seconds|sleep", re.I)
# Internal errors that a function raises by design for a user-reachable condition: counted, not
# findings. (function, a piece of the message)
DESIGNED_INTERNAL = [
    ("*.to_date", "cannot be verified due to a bug in the dialect"),
]
# Normal values by argument name, so that the normal call gets past the argument checks: file
# functions get the scratch directory registered as SWEEP.
NAME_NORMAL = [
    (re.compile(r"^(location|dirname|directory|dir)$", re.I), "'SWEEP'"),
    (re.compile(r"^(fmt|format)$", re.I), "'YYYY'"),
]
# State that the calls of a schema leave in shared memory, cleared after each of its calls so
# that the next one meets an empty segment (a full pipe table makes create_pipe wait 10 s).
CLEANUP = {
    "dbms_pipe": "SELECT count(dbms_pipe.remove_pipe(name)) FROM dbms_pipe.db_pipes",
    # An open handle would let the next function write 2^31 lines into the scratch directory.
    "utl_file": "SELECT utl_file.fclose_all()",
}
# Functions that read what earlier calls left in the session: their normal call also runs after
# each of these set-ups, so that they meet every kind of item. (schema, name pattern, set-ups)
_PIPE_ITEMS = ["'abc'::text", "''::text", "'NaN'::numeric", "'infinity'::date",
               "'-infinity'::timestamp", "'\\x'::bytea", "ROW(1, 'a'::text)", "ROW()",
               "repeat('x', 4000)::text"]
SETUPS = [
    ("dbms_pipe", "unpack_message_*", ["SELECT dbms_pipe.reset_buffer()"] + [
        f"SELECT dbms_pipe.pack_message({item}), dbms_pipe.send_message('sweep_items', 0), "
        f"dbms_pipe.receive_message('sweep_items', 0)" for item in _PIPE_ITEMS]),
    ("dbms_pipe", "next_item_type", [
        f"SELECT dbms_pipe.pack_message({item}), dbms_pipe.send_message('sweep_items', 0), "
        f"dbms_pipe.receive_message('sweep_items', 0)" for item in _PIPE_ITEMS]),
]
# Long argument lists vary these positions only (the rest repeat the same roles).
MANY_ARGS = 6
# Functions that wait by design. Forms without a time-out argument wait for their default (a
# day): they run under a short statement time-out, and its expiry is expected.
WAITS_BY_DESIGN = [("dbms_alert", "wait*"), ("dbms_pipe", "receive_message"), ("dbms_lock", "sleep")]
SHORT_WAIT_MS = 500
WAIT_HOSTILE = ["0", "-1", "86400001", "-2147483648", "2147483647", "0.001", "'NaN'",
                "'-Infinity'"]


class Types:
    """Catalog facts about the argument types, by oid."""

    def __init__(self, s):
        self.info = {}
        for row in s.run("""
                SELECT t.oid, t.typname, format_type(t.oid, NULL), t.typtype, t.typcategory,
                       t.typelem, t.typbasetype, t.typrelid, t.typarray,
                       e.typname, b.typname
                FROM pg_type t
                LEFT JOIN pg_type e ON e.oid = t.typelem AND t.typcategory = 'A'
                LEFT JOIN pg_type b ON b.oid = t.typbasetype"""):
            oid, name, fmt, typtype, cat, elem, base, relid, arr, elemname, basename = row
            self.info[int(oid)] = dict(name=name, fmt=fmt, typtype=typtype, cat=cat,
                                       elem=int(elem), base=int(base), relid=int(relid),
                                       array=int(arr), elemname=elemname, basename=basename)
        self.by_name = {}
        for oid, t in self.info.items():
            self.by_name.setdefault(t["name"], oid)
        self.attrs = {}
        for relid, atttypid in s.run("""
                SELECT attrelid, atttypid FROM pg_attribute a JOIN pg_class c ON c.oid = attrelid
                WHERE c.relkind = 'c' AND attnum > 0 AND NOT attisdropped
                ORDER BY attrelid, attnum"""):
            self.attrs.setdefault(int(relid), []).append(int(atttypid))
        self.enums = {}
        for typ, label in s.run("SELECT enumtypid, enumlabel FROM pg_enum ORDER BY enumsortorder"):
            self.enums.setdefault(int(typ), []).append(label)

    def name(self, oid):
        return self.info[oid]["name"]

    def cast(self, expr, oid):
        return f"({expr})::{self.info[oid]['fmt']}"

    def normal(self, oid, depth=0):
        t = self.info[oid]
        n = t["name"]
        if n in NORMAL:
            return self.cast(NORMAL[n], oid)
        if t["typtype"] == "d":
            return self.cast(self.normal(t["base"], depth), oid)
        if t["cat"] == "A" and t["elem"]:
            e = self.normal(t["elem"], depth)
            return f"ARRAY[{e}, {e}]::{t['fmt']}"
        if t["cat"] == "S" or n in ("cstring", "unknown"):
            return self.cast("'abc'", oid)
        if t["typtype"] == "e":
            return self.cast(f"'{self.enums[oid][0]}'", oid)
        if t["typtype"] == "c" and depth < 3:
            fields = ", ".join(self.normal(a, depth + 1) for a in self.attrs.get(t["relid"], []))
            return self.cast(f"ROW({fields})", oid)
        if n == "record":
            return "ROW(1, 'a'::text)"
        if n == "regclass":
            return "'pg_class'::regclass"
        if n == "regtype":
            return "'int4'::regtype"
        if n == "anyrange":
            return "'[1,5)'::int4range"
        return f"NULL::{t['fmt']}"

    def hostile(self, oid):
        t = self.info[oid]
        n = t["name"]
        out = [f"NULL::{t['fmt']}"] if n != "record" else ["NULL::record"]
        if n in HOSTILE:
            out += [self.cast(v, oid) for v in HOSTILE[n]]
        elif t["typtype"] == "d":
            out += [self.cast(v, oid) for v in self.hostile(t["base"])[1:]]
        elif t["cat"] == "A" and t["elem"]:
            e = self.normal(t["elem"])
            fmt = t["fmt"]
            out += [f"'{{}}'::{fmt}", f"ARRAY[NULL]::{fmt}", f"ARRAY[ARRAY[{e}, {e}], ARRAY[{e}, {e}]]::{fmt}",
                    f"array_fill({e}, ARRAY[2, 2, 2])::{fmt}",
                    f"array_fill({e}, ARRAY[3], ARRAY[-5])::{fmt}",
                    f"array_fill({e}, ARRAY[100000])::{fmt}"]
            out += [f"ARRAY[{h}]::{fmt}" for h in self.hostile(t["elem"])[1:9]]
        elif t["cat"] == "S" or n in ("cstring", "unknown"):
            out += [self.cast(v, oid) for v in TEXT_HOSTILE]
        elif t["typtype"] == "e":
            out += [self.cast(f"'{label}'", oid) for label in self.enums[oid][:4]]
        elif t["typtype"] == "c":
            fields = self.attrs.get(t["relid"], [])
            out.append(self.cast("ROW(" + ", ".join("NULL" for _ in fields) + ")", oid))
            out.append(self.normal(oid))
        elif n == "record":
            out += ["ROW()", "ROW(NULL)", "ROW(1, 'a'::text)"]
        elif n == "anyrange":
            out += ["'empty'::int4range", "'(,)'::int4range", "'[1,5)'::int4range"]
        elif n == "regclass":
            out += ["0::oid::regclass", "'pg_class'::regclass"]
        return out

    def poly_arg(self, n):
        return n in POLY_ELEMENT or n in POLY_ARRAY


ANY_VALUES = ["NULL", "NULL::int4", "'abc'", "1", "1.5::numeric", "'NaN'::float8", "true",
              "'2024-02-29'::date", "'infinity'::timestamp", "ARRAY[1, 2]", "'{}'::int4[]",
              "ROW(1, 'a'::text)", "repeat('x', 1048576)", "''::text", raw("ff"),
              "2147483647", "'-Infinity'::numeric"]


# ---------------------------------------------------------------------------------------------

class Func:
    def __init__(self, row, types):
        (self.oid, self.schema, self.name, self.kind, retset, variadic, argtypes, allargtypes,
         modes, argnames, self.rettype, self.aggkind, self.ndefaults) = row
        self.oid = int(self.oid)
        self.retset = retset == "t"
        self.variadic = int(variadic)
        self.ndefaults = int(self.ndefaults)
        ins = [int(x) for x in argtypes.split()] if argtypes else []
        names = parse_array(argnames) if argnames else []
        if self.kind == "p" and allargtypes:
            # CALL takes the output arguments too (as NULL placeholders).
            ins = [int(x) for x in parse_array(allargtypes)]
        if not names:
            names = [""] * len(ins)
        elif modes and self.kind != "p":
            # Names cover every argument; keep those of the input arguments.
            names = [nm for nm, md in zip(names, parse_array(modes)) if md in ("i", "b", "v")]
        self.args = ins
        self.argnames = (names + [""] * len(ins))[:len(ins)]
        # Modes line up with the arguments a call passes: every one for CALL, else the inputs.
        self.modes = parse_array(modes) if modes and self.kind == "p" else ["i"] * len(ins)
        self.types = types
        self.qname = f'{quote_ident(self.schema)}.{quote_ident(self.name)}'
        self.with_setup = set()

    def label(self):
        return f"{self.schema}.{self.name}({', '.join(self.types.info[a]['fmt'] for a in self.args)})"

    def skip_reason(self):
        for a in self.args + [int(self.rettype)]:
            if self.types.name(a) in NOT_CALLABLE:
                return f"takes or returns {self.types.name(a)}"
        if self.kind == "a" and self.aggkind != "n":
            return "ordered-set aggregate"
        return None

    def waits(self):
        return any(WAITING_ARG.search(n or "") for n in self.argnames) or self.waits_unbounded()

    def waits_unbounded(self):
        return (not any(WAITING_ARG.search(n or "") for n in self.argnames)
                and any(self.schema == sc and fnmatch.fnmatch(self.name, pat)
                        for sc, pat in WAITS_BY_DESIGN))

    def statement(self, values):
        parts = []
        for i, v in enumerate(values):
            if self.variadic and i == len(values) - 1 and self.types.name(self.args[i]) != "any":
                v = "VARIADIC " + v
            parts.append(v)
        call = f"{self.qname}({', '.join(parts)})"
        if self.kind == "p":
            return f"CALL {call}"
        if self.kind == "a":
            return f"SELECT ({call})::text FROM generate_series(1, 3)"
        if self.kind == "w":
            return f"SELECT ({call} OVER ())::text FROM generate_series(1, 3)"
        return f"SELECT count(*), max(length(x)) FROM (SELECT ({call})::text AS x LIMIT 10000) s"

    def calls(self, text_only=False, encoding="UTF8"):
        """Statements: normal, all NULL, then one argument varied at a time. text_only: the
        normal call and the text arguments over the text values, for a second encoding."""
        t = self.types
        out = []
        if text_only:
            base = [self.arg_normal(i, None if not self.poly_positions() else POLY_FAMILIES[1])
                    for i in range(len(self.args))]
            out.append(self.statement(base))
            for i in range(min(len(self.args), MANY_ARGS)):
                a = self.args[i]
                if self.modes[i] == "o" or WAITING_ARG.search(self.argnames[i] or ""):
                    continue
                n = t.name(a)
                if n == "any" or (t.poly_arg(n) and n in POLY_ELEMENT):
                    cast = lambda v: f"({v})::text"
                elif t.info[a]["cat"] == "S":
                    cast = lambda v, a=a: t.cast(v, a)
                else:
                    continue
                for v in TEXT_HOSTILE + ENCODING_HOSTILE.get(encoding, []):
                    vals = list(base)
                    vals[i] = cast(v)
                    out.append(self.statement(vals))
            return out
        polys = [i for i, a in enumerate(self.args) if t.poly_arg(t.name(a))]
        families = POLY_FAMILIES if polys else [None]
        n = len(self.args)
        varied = range(n)
        if n > MANY_ARGS:
            varied = sorted({0, 1, 2, n - 2, n - 1})
            families = families[:3] if polys else families
        for fam in families:
            base = [self.arg_normal(i, fam) for i in range(len(self.args))]
            if fam is None or fam == POLY_FAMILIES[0]:
                out.append(self.statement(base))
                out.append(self.statement([self.arg_null(i, fam) for i in range(len(self.args))]))
            for i in varied:
                if self.modes[i] == "o":
                    continue
                if fam is not None and i not in polys and fam != POLY_FAMILIES[0]:
                    continue  # non-polymorphic arguments vary once
                for h in self.arg_hostile(i, fam):
                    vals = list(base)
                    vals[i] = h
                    out.append(self.statement(vals))
        if polys:
            # Polymorphic arguments of different types at once.
            base = [self.arg_normal(i, POLY_FAMILIES[0]) for i in range(len(self.args))]
            for i in [p for p in polys if p in varied]:
                for fam in POLY_FAMILIES[1:]:
                    vals = list(base)
                    vals[i] = self.arg_normal(i, fam)
                    out.append(self.statement(vals))
        if self.variadic and t.name(self.args[-1]) == "any":
            base = [self.arg_normal(i, None) for i in range(len(self.args) - 1)]
            for extra in (["1", "'a'"], ["NULL", "NULL", "NULL"], ["1", "2", "3", "4", "5", "6",
                                                                     "7", "8", "9", "10"]):
                out.append(self.statement(base + extra))
        for schema, pattern, setups in SETUPS:
            if self.schema == schema and fnmatch.fnmatch(self.name, pattern):
                normal = self.statement([self.arg_normal(i, POLY_FAMILIES[0])
                                         for i in range(len(self.args))])
                self.with_setup.update(f"{setup}; {normal}" for setup in setups)
                out += [f"{setup}; {normal}" for setup in setups]
        # The shorter forms that defaults allow, with normal values (waiting defaults excepted).
        for k in range(1, self.ndefaults + 1):
            dropped = self.argnames[len(self.args) - k:]
            if any(WAITING_ARG.search(n or "") for n in dropped):
                break
            out.append(self.statement([self.arg_normal(i, POLY_FAMILIES[0])
                                       for i in range(len(self.args) - k)]))
        seen, uniq = set(), []
        for s in out:
            if s not in seen:
                seen.add(s)
                uniq.append(s)
        return uniq

    def poly_positions(self):
        return [i for i, a in enumerate(self.args) if self.types.poly_arg(self.types.name(a))]

    def _poly_oid(self, i, fam):
        n = self.types.name(self.args[i])
        fam_oid = self.types.by_name[fam]
        if n in POLY_ARRAY:
            return self.types.info[fam_oid]["array"]
        return fam_oid

    def arg_normal(self, i, fam):
        t = self.types
        a = self.args[i]
        n = t.name(a)
        if self.modes[i] == "o":
            return "NULL"
        if WAITING_ARG.search(self.argnames[i] or ""):
            return "0"
        if n == "any":
            return "'abc'::text"
        if t.info[a]["cat"] == "S":
            for pattern, value in NAME_NORMAL:
                if pattern.search(self.argnames[i] or ""):
                    return t.cast(value, a)
        if t.poly_arg(n):
            return t.normal(self._poly_oid(i, fam or POLY_FAMILIES[0]))
        return t.normal(a)

    def arg_null(self, i, fam):
        if WAITING_ARG.search(self.argnames[i] or ""):
            return "0"  # NULL means the longest wait
        n = self.types.name(self.args[i])
        if n == "any" or self.modes[i] == "o":
            return "NULL"
        if self.types.poly_arg(n):
            return f"NULL::{self.types.info[self._poly_oid(i, fam or POLY_FAMILIES[0])]['fmt']}"
        return f"NULL::{self.types.info[self.args[i]]['fmt']}"

    def arg_hostile(self, i, fam):
        t = self.types
        n = t.name(self.args[i])
        if WAITING_ARG.search(self.argnames[i] or ""):
            return [t.cast(v, self.args[i]) if n != "any" else v for v in WAIT_HOSTILE]
        if n == "any":
            return ANY_VALUES
        if t.poly_arg(n):
            return t.hostile(self._poly_oid(i, fam or POLY_FAMILIES[0]))
        return t.hostile(self.args[i])


def parse_array(text):
    """A one-dimensional array's text form, for the catalog's name and char arrays."""
    text = text.strip()
    if text.startswith("{"):
        text = text[1:-1]
    if not text:
        return []
    out, cur, q, esc = [], "", False, False
    for ch in text:
        if esc:
            cur += ch
            esc = False
        elif ch == "\\":
            esc = True
        elif ch == '"':
            q = not q
        elif ch == "," and not q:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return out


def quote_ident(name):
    return name if re.fullmatch(r"[a-z_][a-z0-9_]*", name) else '"' + name.replace('"', '""') + '"'


# ---------------------------------------------------------------------------------------------

def prepare(pq, scratch, encoding, extension, version=None):
    db = f"{DB}_{encoding.lower()}"
    locale = "C.UTF-8" if encoding == "UTF8" else "C"
    admin = Session(pq, "postgres")
    admin.run(f"DROP DATABASE IF EXISTS {db}")
    admin.run(f"CREATE DATABASE {db} TEMPLATE template0 ENCODING '{encoding}' LOCALE '{locale}'")
    admin.pq.PQfinish(admin.conn)
    s = Session(pq, db)
    # An earlier version's declarations on the current library (dev/upgrade sweeps them so).
    s.run(f"CREATE EXTENSION {quote_ident(extension)}"
          + (f" VERSION '{version}'" if version else ""))
    s.run("CREATE SCHEMA sweep")
    # The server's own bytea copy, declared as returning text: arbitrary bytes as a text value.
    s.run("CREATE FUNCTION sweep.raw_text(bytea) RETURNS text LANGUAGE internal IMMUTABLE STRICT "
          "AS 'byteasend'")
    if s.run("SELECT to_regclass('utl_file.utl_file_dir') IS NOT NULL")[0][0] == "t" and scratch:
        os.makedirs(scratch, exist_ok=True)
        os.chmod(scratch, 0o777)
        s.run("INSERT INTO utl_file.utl_file_dir (dirname, dir) VALUES "
              f"('SWEEP', '{scratch}'), ('sweep', '{scratch}')")
    return s


def functions(s, types, patterns, extension):
    rows = s.run("""
        SELECT p.oid, n.nspname, p.proname, p.prokind, p.proretset, p.provariadic,
               p.proargtypes::text, p.proallargtypes::text, p.proargmodes::text,
               p.proargnames::text, p.prorettype, coalesce(a.aggkind, 'n'), p.pronargdefaults
        FROM pg_proc p
        JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid
             AND d.refclassid = 'pg_extension'::regclass AND d.deptype = 'e'
        JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = '%s'
        JOIN pg_namespace n ON n.oid = p.pronamespace
        LEFT JOIN pg_aggregate a ON a.aggfnoid = p.oid
        ORDER BY n.nspname, p.proname, p.oid""" % extension.replace("'", "''"))
    out = [Func(r, types) for r in rows]
    if patterns:
        out = [f for f in out if any(fnmatch.fnmatch(f"{f.schema}.{f.name}", p) for p in patterns)]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--log", help="every call, written before it runs")
    ap.add_argument("--scratch", help="a directory the server may write, registered for file functions")
    ap.add_argument("--function", action="append", default=[], help="schema.name pattern")
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds a call may take")
    ap.add_argument("--extension", default="zimpra", help="whose functions to call")
    ap.add_argument("--version", help="the extension's version to create (default: the default one)")
    ap.add_argument("--encodings", default="UTF8,EUC_JP,SQL_ASCII",
                    help="database encodings; after the first, only text arguments vary")
    args = ap.parse_args()

    pq = load_libpq()
    log = open(args.log, "w") if args.log else None
    total = Counter()
    findings = []
    for k, enc in enumerate(args.encodings.split(",")):
        r = sweep(pq, args, enc, text_only=k > 0, log=log)
        total.update(r["counts"])
        total["functions"] = r["counts"]["functions"]  # the same functions in each database
        findings += r["findings"]
    print(f"sweep: {total['functions']} functions, {total['calls']} calls, {len(findings)} findings"
          f" ({total['crashes']} crashes)")
    if total["functions"] == 0 or total["calls"] == 0:
        print("sweep: no function was called: the sweep checked nothing")
        return 1
    return 1 if findings else 0


def sweep(pq, args, encoding, text_only, log):
    s = prepare(pq, args.scratch, encoding, args.extension, args.version)
    types = Types(s)
    funcs = functions(s, types, args.function, args.extension)

    settings = ("SET client_min_messages = error; SET lc_messages = 'C'; "
                "SET max_parallel_workers_per_gather = 0; SET statement_timeout = '{t}ms'")
    wait_ms = 2000

    def begin(timeout_ms):
        s.run(settings.format(t=timeout_ms))
        s.run("BEGIN")

    stats = Counter()
    errors = Counter()
    raisers = {}
    spent = {}
    slow_calls = []
    findings = []
    skipped = []
    calls = 0
    started = time.time()

    def finding(f, stmt, what):
        findings.append(f"{f.label()} [{encoding}]: {what}\n      {stmt[:300]}")

    def attempt(stmt):
        """None on success, else (sqlstate, message); raises Lost."""
        s.run("SAVEPOINT c")
        try:
            s.run(stmt)
        except Failed as e:
            s.run("ROLLBACK TO SAVEPOINT c")
            return (e.sqlstate, e.message)
        s.run("RELEASE SAVEPOINT c")
        return None

    def cleanup(f):
        if f.schema in CLEANUP:
            attempt(CLEANUP[f.schema])

    timeout_ms = int(args.timeout * 1000)
    begin(timeout_ms)
    for stmt in CLEANUP.values():  # what an earlier run left behind
        attempt(stmt)
    in_tx = 0
    for f in funcs:
        reason = f.skip_reason()
        if reason:
            skipped.append(f"{f.label()}: {reason}")
            continue
        stats["functions"] += 1
        f_started = time.time()
        waits = f.waits()
        t_ms = SHORT_WAIT_MS if f.waits_unbounded() else wait_ms + 3000 if waits else timeout_ms
        s.run(f"SET statement_timeout = '{t_ms}ms'")
        stmts = f.calls(text_only, encoding)
        steady = None  # the normal call's outcome once it has run (pipes, for one, keep state)
        for k, stmt in enumerate(stmts):
            calls += 1
            if log:
                log.write(f"[{encoding}] {f.label()} :: {stmt}\n")
                log.flush()
            try:
                c_started = time.time()
                r = attempt(stmt)
                if time.time() - c_started > 2:
                    slow_calls.append(f"{time.time() - c_started:.1f} s {f.label()} :: {stmt[:200]}")
                cleanup(f)
                if k == 0:
                    steady = attempt(stmt)
                    steady = steady and steady[0]
                    cleanup(f)
                if r is None:
                    stats["returned"] += 1
                    continue
                code, msg = r
                errors[code or "none"] += 1
                raisers.setdefault(code or "none", Counter())[f"{f.schema}.{f.name}"] += 1
                if code is None or code.startswith("XX"):
                    if any(fnmatch.fnmatch(f"{f.schema}.{f.name}", fn) and part in msg
                           for fn, part in DESIGNED_INTERNAL):
                        stats["designed internal errors"] += 1
                    else:
                        finding(f, stmt, f"internal error {code}: {msg.splitlines()[0][:200]}")
                elif code == "57014" and not waits:
                    finding(f, stmt, "did not finish within the time-out (a hang)")
                # (Not after a set-up call: the item it left unread is the session's state.)
                if k > 0 and steady != "broken" and stmt not in f.with_setup:
                    # The session must still serve the function's normal call as before.
                    again = attempt(stmts[0])
                    cleanup(f)
                    if (again and again[0]) != steady:
                        finding(f, stmt, "the normal call behaves differently after this error: "
                                         + (f"{again[0]} {again[1].splitlines()[0][:200]}"
                                            if again else "it now succeeds"))
                        steady = "broken"
            except Lost:
                finding(f, stmt, "the backend died (crash)")
                stats["crashes"] += 1
                s.connect()
                begin(timeout_ms)
                s.run(f"SET statement_timeout = '{t_ms}ms'")
                in_tx = 0
                continue
            in_tx += 1
            if in_tx >= 200:
                s.run("COMMIT")
                s.run("BEGIN")
                in_tx = 0
        if t_ms != timeout_ms:
            s.run(f"SET statement_timeout = '{timeout_ms}ms'")
        spent[f.label()] = time.time() - f_started
    s.run("COMMIT")
    # The session is still usable after everything.
    s.run("SELECT 1")
    s.pq.PQfinish(s.conn)

    elapsed = time.time() - started
    print(f"database encoding {encoding}{' (text arguments only)' if text_only else ''}: "
          f"{stats['functions']} functions swept, {len(skipped)} skipped")
    for sk in skipped:
        print(f"  skipped {sk}")
    print(f"calls: {calls} ({stats['returned']} returned a value, {sum(errors.values())} raised)"
          f" in {elapsed:.1f} s")
    for sc in slow_calls[:20]:
        print(f"  slow call: {sc}")
    slow = sorted(spent.items(), key=lambda kv: -kv[1])[:3]
    print("slowest: " + ", ".join(f"{name} {sec:.1f} s" for name, sec in slow))
    if stats["designed internal errors"]:
        print(f"internal errors raised by design: {stats['designed internal errors']}")
    print("errors by SQLSTATE: " + ", ".join(f"{c} {n}" for c, n in sorted(errors.items())))
    for code in sorted(raisers):
        top = ", ".join(f"{fn} {n}" for fn, n in raisers[code].most_common(4))
        print(f"  {code}: {top}")
    for fd in findings:
        print(f"FINDING {fd}")
    print()
    return {"counts": Counter(functions=stats["functions"], calls=calls, crashes=stats["crashes"]),
            "findings": findings}


if __name__ == "__main__":
    sys.exit(main())
