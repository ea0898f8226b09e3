#!/usr/bin/env python3
"""The distributed bench, run by dev/cluster inside the Debian root on a coordinator and two
workers: median and listagg over a table distributed over 32 shards, against the same query over
a local copy of the table on the coordinator. Each form is one statement, timed by the client in
interleaved rounds; the servers keep their defaults (parallel query included) but for JIT, which
is off. The results of the two forms must be the same. Prints one JSON object a line for
bench/external/citus.

  cluster_bench.py --port P --dbname D [--quick]
"""

import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the bench driver's libpq wrapper)

TARGET = 1.5

SETUP = [
    "CREATE EXTENSION IF NOT EXISTS zimpra",
    "DROP TABLE IF EXISTS bench_dist, bench_local",
    "CREATE TABLE bench_dist (id int, v float8, s text)",
    "SELECT create_distributed_table('bench_dist', 'id')",
    "INSERT INTO bench_dist SELECT i, (hashint4(i) % 1000000) / 7.0, substr(md5(i::text), 1, 12) "
    "FROM generate_series(1, {rows}) AS i",
    "CREATE TABLE bench_local AS SELECT * FROM bench_dist",
    "VACUUM ANALYZE bench_dist",
    "VACUUM ANALYZE bench_local",
]

class Session(bench.Connection):
    """A session with the server's own settings, as a user's."""

    SETTINGS = "SET client_min_messages = warning; SET statement_timeout = '{timeout}s'"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", required=True)
    ap.add_argument("--dbname", required=True)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    rows = 10000 if args.quick else 1000000
    rounds = 1 if args.quick else 15

    os.environ.update(PGHOST="/out/sock", PGPORT=args.port, PGDATABASE=args.dbname,
                      PGUSER="postgres")
    pq = bench.load_libpq()
    db = Session(pq, 3600)
    print(f"cluster bench: filling bench_dist and bench_local with {rows} rows", file=sys.stderr)
    for sql in SETUP:
        db.execute(sql.format(rows=rows))

    # Judged with the servers' defaults. Shown beside them: count, the same scan without zimpra
    # (what Citus itself costs: a 32-shard query opens connections to the workers as it goes).
    forms = {
        "citus_median": ("SELECT median(v) FROM {t}", TARGET),
        "citus_listagg": ("SELECT length(listagg(s, ',')) FROM {t}", TARGET),
        "citus_count": ("SELECT count(v) FROM {t}", None),
    }
    # The same result from both forms, and the distributed one computed on the workers.
    for name, (sql, _) in forms.items():
        got = {t: db.value(sql.format(t=t)) for t in ("bench_dist", "bench_local")}
        if got["bench_dist"] != got["bench_local"]:
            raise SystemExit(f"cluster bench: {name}: distributed {got['bench_dist']} but local {got['bench_local']}")
        if "count" not in name:
            plan = "\n".join(r[0] for r in db.execute("EXPLAIN (VERBOSE, COSTS OFF) " + sql.format(t="bench_dist")))
            if "worker_binary_partial_agg" not in plan:
                raise SystemExit(f"cluster bench: {name}: the workers do not compute the aggregate:\n{plan}")

    times = {name: {"zimpra": [], "anchor": []} for name in forms}
    for r in range(rounds):
        for name, (sql, _) in forms.items():
            labels = ["zimpra", "anchor"] if r % 2 == 0 else ["anchor", "zimpra"]
            for label in labels:
                q = sql.format(t="bench_dist" if label == "zimpra" else "bench_local")
                start = time.perf_counter()
                db.execute(q)
                times[name][label].append((time.perf_counter() - start) * 1000)

    settings = dict(db.execute(
        "SELECT name, setting FROM pg_settings WHERE name IN ('max_parallel_workers_per_gather', "
        "'jit', 'citus.shard_count', 'citus.max_cached_conns_per_worker', 'work_mem')"))
    for name, (sql, target) in forms.items():
        z = statistics.median(times[name]["zimpra"])
        a = statistics.median(times[name]["anchor"])
        print(json.dumps({
            "name": name, "zimpra": round(z, 2), "anchor": round(a, 2), "unit": "ms",
            "ratio": round(z / a, 3) if a else None, "target": target,
            "detail": {"rows": rows, "rounds": rounds, "workers": 2, "query": sql,
                       "forms": "zimpra: the table distributed over the workers; anchor: a local "
                                "copy on the coordinator", "settings": settings,
                       "zimpra_ms": [round(x, 2) for x in times[name]["zimpra"]],
                       "anchor_ms": [round(x, 2) for x in times[name]["anchor"]]}}))
    db.execute("DROP TABLE bench_dist, bench_local")
    pq.PQfinish(db.conn)
    return 0


if __name__ == "__main__":
    sys.exit(main())
