#!/usr/bin/env python3
"""The bench command's driver (started by dev/bench, which provides the cluster and the data).

Runs every case of bench/cases/*.sql over one long-lived libpq connection: each form is prepared
once, executed once untimed, then timed in interleaved rounds (the order rotates each round, so
no form always runs first). The cost of a form in a round is its time minus the baseline's time
in the same round, divided by the rows of bench.data. Then runs the executables of
bench/external/ and takes their JSON lines as they are. Prints a table and writes results.md and
results.json. Exits non-zero only when the harness itself fails, never for a timing or a case.
"""

import argparse
import ctypes
import ctypes.util
import datetime
import fnmatch
import glob
import json
import os
import random
import re
import statistics
import subprocess
import sys
import time

# ---------------------------------------------------------------------------------------------
# libpq through ctypes: the standard library has no PostgreSQL client, and a psql coprocess
# would put its own parsing and buffering between the clock and the server.

PGRES_COMMAND_OK, PGRES_TUPLES_OK = 1, 2
CONNECTION_OK = 0
PG_DIAG_SQLSTATE = ord("C")


def load_libpq(fallback=None):
    names = [ctypes.util.find_library("pq"), "libpq.so.5", fallback]
    for name in names:
        if not name:
            continue
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError:
            continue
    else:
        raise SystemExit("bench: libpq (libpq.so.5) not found; dev/toolchain installs it")
    vp, cp, i = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
    sig = {
        "PQconnectdb": (vp, [cp]),
        "PQstatus": (i, [vp]),
        "PQerrorMessage": (cp, [vp]),
        "PQfinish": (None, [vp]),
        "PQreset": (None, [vp]),
        "PQexec": (vp, [vp, cp]),
        "PQprepare": (vp, [vp, cp, cp, i, vp]),
        "PQexecPrepared": (vp, [vp, cp, i, vp, vp, vp, i]),
        "PQresultStatus": (i, [vp]),
        "PQresultErrorMessage": (cp, [vp]),
        "PQresultErrorField": (cp, [vp, i]),
        "PQntuples": (i, [vp]),
        "PQnfields": (i, [vp]),
        "PQgetvalue": (cp, [vp, i, i]),
        "PQgetisnull": (i, [vp, i, i]),
        "PQclear": (None, [vp]),
        "PQserverVersion": (i, [vp]),
    }
    for fn, (res, args) in sig.items():
        f = getattr(lib, fn)
        f.restype, f.argtypes = res, args
    return lib


class SqlError(Exception):
    def __init__(self, message, sqlstate=None):
        super().__init__(message)
        self.sqlstate = sqlstate


class Connection:
    """One session; reconnects (and reapplies its settings) when the backend went away."""

    SETTINGS = ("SET client_min_messages = warning; SET max_parallel_workers_per_gather = 0; "
                "SET jit = off; SET statement_timeout = '{timeout}s'")

    def __init__(self, pq, timeout_s):
        self.pq, self.timeout_s = pq, timeout_s
        self.conn = pq.PQconnectdb(b"")
        if self.pq.PQstatus(self.conn) != CONNECTION_OK:
            raise SystemExit("bench: cannot connect: " + self._conn_error())
        self.setup()

    def _conn_error(self):
        return (self.pq.PQerrorMessage(self.conn) or b"").decode(errors="replace").strip()

    def setup(self):
        self.execute(self.SETTINGS.format(timeout=self.timeout_s))

    def alive(self):
        return self.pq.PQstatus(self.conn) == CONNECTION_OK

    def revive(self):
        if not self.alive():
            self.pq.PQreset(self.conn)
            if not self.alive():
                raise SystemExit("bench: lost the server and cannot reconnect: " + self._conn_error())
            self.setup()

    def _result(self, res):
        if not res:
            raise SqlError(self._conn_error() or "no result (connection lost)")
        try:
            st = self.pq.PQresultStatus(res)
            if st not in (PGRES_COMMAND_OK, PGRES_TUPLES_OK):
                msg = (self.pq.PQresultErrorMessage(res) or b"").decode(errors="replace").strip()
                msg = re.sub(r"^(ERROR|FATAL):\s+", "", msg)
                code = self.pq.PQresultErrorField(res, PG_DIAG_SQLSTATE)
                if not msg and not self.alive():
                    msg = "server connection lost"
                raise SqlError(msg or "statement failed", code.decode() if code else None)
            rows = []
            for r in range(self.pq.PQntuples(res)):
                rows.append(tuple(
                    None if self.pq.PQgetisnull(res, r, c)
                    else self.pq.PQgetvalue(res, r, c).decode()
                    for c in range(self.pq.PQnfields(res))))
            return rows
        finally:
            self.pq.PQclear(res)

    def execute(self, sql):
        return self._result(self.pq.PQexec(self.conn, sql.encode()))

    def prepare(self, name, sql):
        self._result(self.pq.PQprepare(self.conn, name.encode(), sql.encode(), 0, None))

    def run_prepared(self, name):
        return self._result(self.pq.PQexecPrepared(self.conn, name.encode(), 0, None, None, None, 0))

    def value(self, sql):
        return self.execute(sql)[0][0]


# ---------------------------------------------------------------------------------------------
# Case files.

CASE_RE = re.compile(r"^--\s*case:\s*(\S+)\s*$")
TARGET_RE = re.compile(r"^--\s*target:\s*(\S+)(?:\s+(?:vs\s+)?([A-Za-z_][A-Za-z0-9_]*))?\s*$")
CALLS_RE = re.compile(r"^--\s*calls:\s*([1-9][0-9]*)\s*$")
ROWS_RE = re.compile(r"^--\s*rows:\s*([1-9][0-9]*)\s*$")
SET_RE = re.compile(r"^--\s*set:\s*([A-Za-z_][A-Za-z0-9_.]*)\s*=\s*(.+?)\s*$")
FORM_RE = re.compile(r"^--\s*([A-Za-z_][A-Za-z0-9_]*):\s*$")


def parse_cases(path):
    """Cases of one file, in order: dicts with name, file, target, target_form, forms, error."""
    cases, case, form = [], None, None
    rel = os.path.relpath(path)
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            m = CASE_RE.match(line)
            if m:
                case = {"name": m.group(1), "file": rel, "target": None, "target_form": "anchor",
                        "calls": 1, "rows": None, "settings": [], "check": None, "forms": {}, "error": None}
                cases.append(case)
                form = None
                continue
            if case is None:
                continue  # the file's header comments
            m = TARGET_RE.match(line)
            if m:
                try:
                    case["target"] = float(m.group(1))
                except ValueError:
                    case["error"] = f"{rel}:{lineno}: target is not a number: {m.group(1)}"
                if m.group(2):
                    case["target_form"] = m.group(2)
                continue
            m = CALLS_RE.match(line)
            if m and form is None:
                case["calls"] = int(m.group(1))
                continue
            m = ROWS_RE.match(line)
            if m and form is None:
                case["rows"] = int(m.group(1))
                continue
            m = SET_RE.match(line)
            if m and form is None:
                case["settings"].append((m.group(1), m.group(2)))
                continue
            m = FORM_RE.match(line)
            if m:
                form = m.group(1)
                if form in case["forms"]:
                    case["error"] = f"{rel}:{lineno}: form {form} given twice"
                case["forms"][form] = ""
                continue
            if form is not None:
                case["forms"][form] += line + "\n"
    for c in cases:
        for label, sql in list(c["forms"].items()):
            # Comment lines after a statement introduce what follows, not this form.
            lines = sql.strip().splitlines()
            while lines and (not lines[-1].strip() or lines[-1].lstrip().startswith("--")):
                lines.pop()
            sql = "\n".join(lines).strip()
            while sql.endswith(";"):
                sql = sql[:-1].rstrip()
            c["forms"][label] = sql
            if not sql and not c["error"]:
                c["error"] = f"form {label} has no statement"
        # The check is no form: it runs once, untimed, and proves that the forms agree.
        c["check"] = c["forms"].pop("check", None)
        if "zimpra" not in c["forms"] and not c["error"]:
            c["error"] = "no zimpra form"
        if c["target"] is not None and c["target_form"] not in c["forms"] and not c["error"]:
            c["error"] = f"the target names form {c['target_form']}, which the case lacks"
    return cases


def load_cases(args):
    case_dir = os.path.join(args.root, "bench", "cases")
    cases = []
    for fn in sorted(os.listdir(case_dir)) if os.path.isdir(case_dir) else []:
        if fn.endswith(".sql"):
            cases += [c for c in parse_cases(os.path.join(case_dir, fn))
                      if selected(c["name"], args.case)]
    return cases


def selected(name, patterns):
    return not patterns or any(fnmatch.fnmatchcase(name, p) for p in patterns)


# ---------------------------------------------------------------------------------------------
# Measuring.

def run_case(db, case, rows, reps):
    """Fills case['measured'] with each form's runs and per-row (per-call) costs; on failure
    sets case['error'] instead."""
    rows *= case["calls"]
    labels = list(case["forms"])
    modes = {}
    try:
        db.execute("DEALLOCATE ALL")
        for name, value in case["settings"]:
            db.execute(f"SET {name} = {value}")
        if case["check"]:
            try:
                got = db.execute(case["check"])
            except SqlError as e:
                raise SqlError(f"check: {e}", e.sqlstate)
            if got and got[0][0] != "t":
                raise SqlError("check: the forms do not give the same result")
        for k, label in enumerate(labels):
            name = f"bench_{k}"
            try:
                db.prepare(name, case["forms"][label])
                modes[label] = ("prepared", name)
            except SqlError:
                # Statements that cannot be prepared (CALL, DO, utilities) run as they are; one
                # that fails this way too fails the case with its own message.
                if not db.alive():
                    raise
                modes[label] = ("plain", case["forms"][label])

        def run(label):
            mode, what = modes[label]
            t0 = time.perf_counter_ns()
            if mode == "prepared":
                db.run_prepared(what)
            else:
                db.execute(what)
            return time.perf_counter_ns() - t0

        for label in labels:  # warm-up: plans, caches, call-site lookups; not timed
            try:
                run(label)
            except SqlError as e:
                raise SqlError(f"{label}: {e}", e.sqlstate)
        times = {label: [] for label in labels}
        for r in range(reps):
            shift = r % len(labels)
            for label in labels[shift:] + labels[:shift]:
                try:
                    times[label].append(run(label))
                except SqlError as e:
                    raise SqlError(f"{label}: {e}", e.sqlstate)
    except SqlError as e:
        case["error"] = str(e).splitlines()[0] if str(e) else "statement failed"
        if not db.alive():
            case["error"] += " (the server connection was lost)"
            db.revive()
        return
    finally:
        if db.alive():
            try:
                db.execute("DEALLOCATE ALL")
                for name, _ in case["settings"]:
                    db.execute(f"RESET {name}")
            except SqlError:
                pass

    rows = case["rows"] or rows  # a case over another table gives its own count
    base = times.get("baseline")
    forms = {}
    for label in labels:
        t = times[label]
        if label == "baseline" or base is None:
            per_row = [x / rows for x in t]
        else:
            per_row = [(x - b) / rows for x, b in zip(t, base)]
        forms[label] = {
            "statement": case["forms"][label],
            "mode": modes[label][0],
            "per_row_ns": {"median": statistics.median(per_row), "min": min(per_row),
                           "max": max(per_row)},
            "runs_ms": [round(x / 1e6, 3) for x in t],
            "per_row": per_row,
        }
    case["measured"] = forms


def ratio_interval(case, label):
    """95% interval of median(zimpra) / median(label) from resampling whole rounds (so each
    form's time stays paired with its round's baseline); fixed seed, so reruns agree."""
    forms = case.get("measured", {})
    if "zimpra" not in forms or label not in forms:
        return None
    z, o = forms["zimpra"]["per_row"], forms[label]["per_row"]
    n = len(z)
    if n < 5:
        return None
    rng = random.Random(12345)
    ratios = []
    for _ in range(2000):
        pick = [rng.randrange(n) for _ in range(n)]
        mo = statistics.median(o[k] for k in pick)
        if mo > 0:
            ratios.append(statistics.median(z[k] for k in pick) / mo)
    if len(ratios) < 1900:
        return None  # the other form's cost is lost in the noise
    ratios.sort()
    return [ratios[int(0.025 * len(ratios))], ratios[int(0.975 * len(ratios)) - 1]]


def finish_case(case, quick):
    """Ratios, target verdict and the JSON-ready record of a measured (or failed) SQL case."""
    forms = case.get("measured", {})
    med = {k: v["per_row_ns"]["median"] for k, v in forms.items()}
    ratios = {}
    if "zimpra" in med:
        for label, value in med.items():
            if label in ("zimpra", "baseline"):
                continue
            ratios[label] = med["zimpra"] / value if value > 0 else None
    ratio = ratios.get("anchor")
    judged = ratios.get(case["target_form"]) if case["target"] is not None else None
    interval = ratio_interval(case, case["target_form"]) if case["target"] is not None else None
    if case["error"]:
        result = "failed"
    elif quick:
        result = "not judged"
    elif case["target"] is None:
        result = "no target"
    elif judged is None:
        result = "no ratio"
    else:
        # A miss that the noise of this run could explain is marked as such.
        if judged <= case["target"]:
            result = "ok"
        elif interval and interval[0] <= case["target"]:
            result = "miss (within noise)"
        else:
            result = "miss"
    for f in forms.values():
        f.pop("per_row", None)
    return {
        "name": case["name"], "kind": "sql", "file": case["file"], "unit": "ns",
        "forms": forms,
        "per_row_ns": {k: v for k, v in med.items()},
        "ratio": ratio, "ratios": ratios,
        "target": case["target"], "target_form": case["target_form"],
        "target_ratio_interval": interval, "calls_per_row": case["calls"],
        "result": result, "error": case["error"],
    }


def run_externals(root, patterns, quick, env_extra):
    records = []
    ext_dir = os.path.join(root, "bench", "external")
    if not os.path.isdir(ext_dir):
        return records
    for exe in sorted(os.listdir(ext_dir)):
        path = os.path.join(ext_dir, exe)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            continue
        # --case dbms_pipe runs the executable dbms_pipe; --case 'dbms_pipe_*' runs it too and
        # keeps only the results of that name.
        whole = selected(exe, patterns)
        partial = not whole and any(p.startswith(exe) for p in patterns)
        if not (whole or partial):
            continue
        env = dict(os.environ, **env_extra)
        if quick:
            env["ZIMPRA_BENCH_QUICK"] = "1"
        else:
            env.pop("ZIMPRA_BENCH_QUICK", None)
        print(f"bench: external {exe}", file=sys.stderr, flush=True)
        failure = None
        try:
            p = subprocess.run([path], env=env, capture_output=True, text=True,
                               timeout=300 if quick else 3600, cwd=root)
            lines = p.stdout.splitlines()
            if p.returncode != 0:
                tail = (p.stderr.strip().splitlines() or ["no message"])[-1]
                failure = f"exited with status {p.returncode}: {tail}"
        except subprocess.TimeoutExpired:
            lines, failure = [], "timed out"
        got = 0
        for line in lines:
            line = line.strip()
            if not line.startswith("{"):
                continue
            try:
                obj = json.loads(line)
            except json.JSONDecodeError:
                failure = failure or f"printed a line that is not JSON: {line[:80]}"
                continue
            name = str(obj.get("name") or exe)
            if not whole and not selected(name, patterns):
                continue
            got += 1
            records.append(external_record(exe, name, obj, quick))
        if failure or got == 0:
            records.append({"name": exe, "kind": "external", "file": f"bench/external/{exe}",
                            "unit": None, "forms": {}, "per_row_ns": {}, "ratio": None,
                            "ratios": {}, "target": None, "target_form": "anchor",
                            "result": "failed", "error": failure or "printed no result"})
    return records


def external_record(exe, name, obj, quick):
    unit = obj.get("unit") or ""
    z, a = obj.get("zimpra"), obj.get("anchor")
    ratio = obj.get("ratio")
    if ratio is None and isinstance(z, (int, float)) and isinstance(a, (int, float)) and a:
        ratio = z / a
    target = obj.get("target")
    higher_is_better = unit.endswith("/s")
    if quick:
        result = "not judged"
    elif target is None:
        result = "no target"
    elif not isinstance(ratio, (int, float)):
        result = "no ratio"
    else:
        ok = ratio >= target if higher_is_better else ratio <= target
        result = "ok" if ok else "miss"
    return {"name": name, "kind": "external", "file": f"bench/external/{exe}", "unit": unit,
            "forms": {"zimpra": {"value": z}, "anchor": {"value": a}},
            "per_row_ns": {}, "ratio": ratio, "ratios": {"anchor": ratio}, "target": target,
            "target_form": "anchor", "higher_is_better": higher_is_better,
            "detail": obj.get("detail"), "result": result, "error": None}


# ---------------------------------------------------------------------------------------------
# Reporting.

def fmt_ns(v):
    if v is None:
        return "-"
    return f"{v:.1f}" if abs(v) < 100 else f"{v:.0f}"


def fmt_ratio(v):
    return "-" if v is None else f"{v:.2f}"


def form_cell(rec, label, ranges=True):
    f = rec["forms"].get(label)
    if not f:
        return "-"
    if rec["kind"] == "external":
        v = f.get("value")
        return "-" if v is None else f"{v:g} {rec['unit']}"
    if "per_row_ir" in f:
        return fmt_ns(f["per_row_ir"])
    p = f["per_row_ns"]
    if not ranges:
        return fmt_ns(p["median"])
    return f"{fmt_ns(p['median'])} ({fmt_ns(p['min'])}..{fmt_ns(p['max'])})"


def table_rows(records, ranges):
    out = []
    for rec in records:
        others = [k for k in rec["forms"] if k not in ("zimpra", "anchor", "baseline")]
        other = "; ".join(f"{k} {form_cell(rec, k, ranges)}" for k in others) or "-"
        if rec["target"] is None:
            target = "-"
        else:
            cmp = ">=" if rec.get("higher_is_better") else "<="
            target = f"{cmp} {rec['target']:g}"
            if rec["target_form"] != "anchor":
                target += f" vs {rec['target_form']}"
                judged = rec["ratios"].get(rec["target_form"])
                if judged is not None:
                    target += f" ({judged:.2f})"
            iv = rec.get("target_ratio_interval")
            if ranges and iv:
                target += f" [{iv[0]:.2f}..{iv[1]:.2f}]"
        result = rec["result"] + (f": {rec['error']}" if rec["error"] else "")
        name = rec["name"] + (f" (x{rec['calls_per_row']})" if rec.get("calls_per_row", 1) > 1 else "")
        out.append([name, form_cell(rec, "zimpra", ranges), form_cell(rec, "anchor", ranges),
                    other, fmt_ratio(rec["ratio"]), target, result])
    return out


HEADER = ["case", "zimpra", "anchor", "other forms", "zimpra/anchor", "target", "result"]


def terminal_table(records):
    rows = [HEADER] + table_rows(records, ranges=False)
    widths = [max(len(r[c]) for r in rows) for c in range(len(HEADER) - 1)]
    lines = []
    for n, r in enumerate(rows):
        lines.append("  ".join(r[c].ljust(widths[c]) for c in range(len(widths))) + "  " + r[-1])
        if n == 0:
            lines.append("  ".join("-" * w for w in widths) + "  " + "-" * 6)
    return "\n".join(lines)


def markdown_table(records):
    def esc(s):
        return s.replace("|", "\\|")
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    for r in table_rows(records, ranges=True):
        lines.append("| " + " | ".join(esc(c) for c in r) + " |")
    return "\n".join(lines)

# ---------------------------------------------------------------------------------------------
# Counting instructions: each case's forms run twice in one single-user backend under callgrind,
# which collects inside the executor only and closes a profile part after every statement. The
# second run of each form is the steady state (pages in shared buffers, caches filled). Counts
# repeat exactly from run to run, so they settle what the noise of a shared machine cannot.

def sql_setting_value(value):
    """The value of a SET as the server's -c option takes it: a quoted literal unquoted."""
    if len(value) >= 2 and value[0] == value[-1] == "'":
        return value[1:-1].replace("''", "'")
    return value


def parse_totals(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    return None


def callgrind_case(case, args):
    labels = list(case["forms"])
    base = os.path.join(args.out, "callgrind", case["name"] + ".out")
    for old in glob.glob(base + "*"):
        os.remove(old)
    script = "".join(f"{case['forms'][label]};\n\n" * 2 for label in labels)
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={base}",
           "--toggle-collect=standard_ExecutorRun", "--dump-after=exec_simple_query",
           "--compress-strings=no", "--compress-pos=no",  # each part readable alone
           args.postgres, "--single", "-j", "-D", args.datadir]
    for name, value in case["settings"]:
        cmd += ["-c", f"{name}={sql_setting_value(value)}"]
    cmd.append(args.dbname)
    if args.server_user:
        cmd = ["runuser", "-u", args.server_user, "--"] + cmd
    try:
        p = subprocess.run(cmd, input=script, capture_output=True, text=True, timeout=3600)
    except subprocess.TimeoutExpired:
        case["error"] = "timed out under callgrind"
        return
    errors = [ln.strip() for ln in (p.stdout + p.stderr).splitlines() if "ERROR:" in ln]
    if errors:
        case["error"] = re.sub(r"^.*ERROR:\s+", "", errors[0])
        return
    parts = sorted(glob.glob(base + ".*"), key=lambda x: int(x.rsplit(".", 1)[1]))
    counts = [parse_totals(x) for x in parts]
    if len(counts) != 2 * len(labels) and p.returncode == 0 and None not in counts:
        case["error"] = (f"{len(counts)} statements ran for {len(labels)} forms run twice: "
                         "is a form more than one statement?")
        return
    if p.returncode != 0 or None in counts:
        tail = (p.stderr.strip().splitlines() or ["no message"])[-1]
        case["error"] = f"callgrind run failed (status {p.returncode}): {tail}"
        return
    steady = {label: counts[2 * k + 1] for k, label in enumerate(labels)}
    units = (case["rows"] or args.rows) * case["calls"]
    base_ir = steady.get("baseline", 0)
    case["measured"] = {
        label: {"statement": case["forms"][label],
                "per_row_ir": (ir if label == "baseline" else ir - base_ir) / units,
                "executor_ir": ir}
        for label, ir in steady.items()}


def main_callgrind(args, cases):
    os.makedirs(os.path.join(args.out, "callgrind"), exist_ok=True)
    records = []
    for case in cases:
        print(f"bench: {case['name']} (callgrind)", file=sys.stderr, flush=True)
        if not case["error"]:
            callgrind_case(case, args)
        forms = case.get("measured", {})
        per = {k: v["per_row_ir"] for k, v in forms.items()}
        ratios = {k: (per["zimpra"] / v if v > 0 else None) for k, v in per.items()
                  if k not in ("zimpra", "baseline") and "zimpra" in per}
        judged = ratios.get(case["target_form"])
        if case["error"]:
            result = "failed"
        elif case["target"] is None:
            result = "no target"
        elif judged is None:
            result = "no ratio"
        else:
            result = "ok" if judged <= case["target"] else "miss"
        records.append({
            "name": case["name"], "kind": "callgrind", "file": case["file"], "unit": "Ir",
            "forms": forms, "per_row_ir": per, "ratio": ratios.get("anchor"), "ratios": ratios,
            "target": case["target"], "target_form": case["target_form"],
            "calls_per_row": case["calls"], "result": result, "error": case["error"],
            "rows": args.rows, "server_major": int(args.major)})
    if args.case and not records:
        print("bench: no case matches " + " ".join(args.case), file=sys.stderr)
        return 2
    with open(os.path.join(args.out, "callgrind.json"), "w") as f:
        json.dump(records, f, indent=2)
        f.write("\n")
    head = (f"PostgreSQL {args.major}, {args.rows} rows, instructions in the executor per row "
            "(per call for (xK) cases), baseline subtracted, steady state under callgrind")
    with open(os.path.join(args.out, "callgrind.md"), "w") as f:
        f.write("\n".join(["# zimpra bench: instruction counts", "", head + ".", "",
                           markdown_table(records), ""]))
    print(head)
    print(terminal_table(records))
    print(f"results: {os.path.join(args.out, 'callgrind.md')} and callgrind.json; "
          f"profiles in {os.path.join(args.out, 'callgrind')} (callgrind_annotate)")
    return 0


README_BEGIN = "<!-- bench table: written by dev/bench --readme from one full run -->"
README_END = "<!-- end of bench table -->"


def machine_text():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} cores" + (f" of {model}" if model else "")


def write_readme(args, head, records):
    """Replaces the table between the README's bench markers: only a whole run may stand there."""
    if args.quick or args.case:
        print("bench: --readme takes a full run (no --quick, no --case): README left alone",
              file=sys.stderr)
        return
    with open(args.readme, encoding="utf-8") as f:
        text = f.read()
    if README_BEGIN not in text or README_END not in text:
        print("bench: README has no bench markers: left alone", file=sys.stderr)
        return
    before, rest = text.split(README_BEGIN, 1)
    after = rest.split(README_END, 1)[1]
    block = "\n".join([README_BEGIN, "", f"{head}, on {machine_text()}.", "",
                       markdown_table(records), "", README_END])
    with open(args.readme, "w", encoding="utf-8") as f:
        f.write(before + block + after)
    print(f"bench: table written into {args.readme}", file=sys.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, required=True)
    ap.add_argument("--reps", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--major", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--libpq", help="libpq to use when the machine has none")
    ap.add_argument("--case", action="append", default=[])
    ap.add_argument("--callgrind", action="store_true",
                    help="count instructions in a stopped cluster instead of timing")
    ap.add_argument("--postgres")
    ap.add_argument("--datadir")
    ap.add_argument("--dbname", default="zimpra_bench")
    ap.add_argument("--server-user", default="")
    ap.add_argument("--readme", help="README whose bench table a full run replaces")
    args = ap.parse_args()

    if args.callgrind:
        return main_callgrind(args, load_cases(args))

    pq = load_libpq(args.libpq)
    db = Connection(pq, timeout_s=60 if args.quick else 600)
    version = db.value("SHOW server_version")
    major = int(db.pq.PQserverVersion(db.conn)) // 10000
    actual_rows = int(db.value("SELECT count(*) FROM bench.data"))
    if actual_rows != args.rows:
        raise SystemExit(f"bench: bench.data has {actual_rows} rows, expected {args.rows}")

    # Reads must come from shared buffers: load the table, then check that a scan reads nothing.
    try:
        db.execute("CREATE EXTENSION IF NOT EXISTS pg_prewarm")
        db.execute("SELECT pg_prewarm('bench.data')")
    except SqlError:
        pass
    for _ in range(2):
        db.execute("SELECT count(*) FROM bench.data")
    plan = json.loads(db.value(
        "EXPLAIN (ANALYZE, BUFFERS, TIMING OFF, FORMAT JSON) SELECT count(*) FROM bench.data"))
    read = plan[0]["Plan"].get("Shared Read Blocks", 0)
    if read:
        print(f"bench: warning: a scan of bench.data still read {read} blocks from outside "
              "shared buffers; per-row costs include I/O", file=sys.stderr)

    cases = load_cases(args)

    records = []
    started = datetime.datetime.now(datetime.timezone.utc)
    for case in cases:
        print(f"bench: {case['name']}", file=sys.stderr, flush=True)
        if not case["error"]:
            run_case(db, case, args.rows, args.reps)
        records.append(finish_case(case, args.quick))

    env_extra = {"PGDATABASE": os.environ.get("PGDATABASE", "zimpra_bench")}
    records += run_externals(args.root, args.case, args.quick, env_extra)
    if args.case and not records:
        print("bench: no case matches " + " ".join(args.case), file=sys.stderr)
        return 2

    common = {"rows": args.rows, "repetitions": args.reps, "server_major": major,
              "server_version": version, "quick": args.quick}
    for rec in records:
        rec.update(common)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(records, f, indent=2)
        f.write("\n")
    note = ("quick run: small data and one repetition, timings are not judged"
            if args.quick else "")
    head = (f"PostgreSQL {version}, {args.rows} rows, {args.reps} interleaved repetitions per "
            f"form, {started:%Y-%m-%d %H:%M} UTC")
    md = ["# zimpra bench results", "", head + (f" ({note})" if note else "") + ".", "",
          "Per-row cost in ns: median (min..max) over the repetitions, after subtracting the "
          "baseline statement of the same round; a case marked (xK) makes K nested calls a row and "
          "shows the cost of one call. zimpra/anchor is the ratio of the medians. A target names "
          "the form it is judged against when that is not the anchor; the interval in brackets "
          "is that ratio's 95% range from resampling the rounds, and a miss inside it is marked "
          "\"within noise\".", "",
          markdown_table(records), ""]
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write("\n".join(md))

    if args.readme:
        write_readme(args, head, records)

    print(head + (f" ({note})" if note else ""))
    print("per-row ns (median), baseline subtracted")
    print(terminal_table(records))
    print(f"results: {os.path.join(args.out, 'results.md')} and results.json")
    pq.PQfinish(db.conn)
    return 0


if __name__ == "__main__":
    sys.exit(main())
