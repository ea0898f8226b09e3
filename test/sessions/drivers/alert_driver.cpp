// Many sessions on dbms_alert at once, over libpq: the load test (`alert_driver load CONNINFO`)
// and the bench case (`alert_driver bench CONNINFO`). Connects only where the PG* environment
// and CONNINFO point (the test cluster's socket); every loop is bounded in count and time.
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libpq_session.h"

namespace {

using namespace zimpra_drivers;

// One reading of the segment. all_free is the total less the tables, so bytes_free equals it
// exactly when nothing is allocated; the load test relies on that equality before and after its
// run.
struct Usage {
  long bytes_free, all_free;
  int events, session_locks;
  bool consistent;
};

Usage usage(Conn& c) {
  PGresult* r = c.run(
      "SELECT bytes_free, total_bytes - table_bytes, events, session_locks, consistent "
      "FROM zimpra.shared_memory_usage()");
  // Columns are read by position, so this order must follow the SELECT list. PostgreSQL sends a
  // boolean as the text "t" or "f", and the values must be converted before PQclear releases them.
  Usage u{std::atol(PQgetvalue(r, 0, 0)), std::atol(PQgetvalue(r, 0, 1)),
          std::atoi(PQgetvalue(r, 0, 2)), std::atoi(PQgetvalue(r, 0, 3)),
          std::strcmp(PQgetvalue(r, 0, 4), "t") == 0};
  PQclear(r);
  return u;
}

// ---------------------------------------------------------------------------------------------
// Load test

// The load may hold the whole segment: a registration then finds no room for the event and
// raises "out of memory" (53200), changing nothing; it is tried again shortly.
bool register_retrying(Conn& c, const char* event, Clock::time_point deadline) {
  for (;;) {
    try {
      PQclear(c.run("SELECT dbms_alert.register($1)", {event}));
      return true;
    } catch (const std::runtime_error&) {
      // Only 53200 is worth another try; any other error goes to the caller. The deadline is
      // looked at after a refused attempt, so at least one attempt is made even when time is
      // already up.
      if (c.last_sqlstate() != "53200") throw;
      if (failed) return false;
      if (Clock::now() > deadline) {
        fail(std::string("could not register for ") + event);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

constexpr int kSignallers = 8;
constexpr int kWaiters = 8;

// Runs waiters, signallers and two victim threads while the calling thread acts as controller,
// then joins them all and checks the counts and the segment. A failure anywhere sets the shared
// flag that every loop here tests, so one broken session stops the rest. Returns 0 on success and
// 1 on failure.
int run_load() {
  const int per_signaller = static_cast<int>(env_long("ZIMPRA_ALERT_LOAD_ALERTS", 2000));
  const int rounds = static_cast<int>(env_long("ZIMPRA_ALERT_LOAD_STRIKES", 4));
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_ALERT_LOAD_SECONDS", 240));

  Conn control;
  const Usage before = usage(control);
  // The final check demands an entirely free segment, so the test must start from one: events or
  // locks left by other sessions would make its result meaningless.
  if (before.events != 0 || before.session_locks != 0 || before.bytes_free != before.all_free) {
    std::fprintf(stderr, "the segment is in use before the test (%d events, %d sessions)\n",
                 before.events, before.session_locks);
    return 1;
  }

  // Every waiter registers for every signaller's event before the first signal.
  std::atomic<int> registered{0};
  // got[w][s] is the last sequence number waiter w saw from signaller s. Each waiter writes only
  // its own row, and the main thread reads the table after the joins, so no lock is needed.
  std::vector<std::vector<int>> got(kWaiters, std::vector<int>(kSignallers, 0));
  std::vector<std::thread> threads;
  // Every waiter receives every alert: with the default 2000 alerts and 8 signallers, each one
  // counts to 16000 before it stops.
  const long expected_each = static_cast<long>(per_signaller) * kSignallers;
  std::atomic<long> dropped{0};

  for (int w = 0; w < kWaiters; w++) {
    // The index is captured by value because the loop changes it while the thread runs; everything
    // else is shared by reference and must outlive the threads.
    threads.emplace_back([&, w] {
      try {
        Conn c;
        for (int s = 0; s < kSignallers; s++)
          PQclear(c.run("SELECT dbms_alert.register($1)", {"load_" + std::to_string(s)}));
        registered++;
        // The wait is one second long so that the loop can look at the failure flag and the
        // deadline again. A status of "1" is such a timeout and is not an error.
        c.prepare("w", "SELECT name, message, status FROM dbms_alert.waitany(1)", 0);
        long total = 0;
        while (total < expected_each && !failed) {
          if (Clock::now() > deadline) return fail("waiter ran out of time");
          PGresult* r = c.run_prepared("w");
          const std::string status = PQgetvalue(r, 0, 2);
          if (status == "0") {
            const std::string name = PQgetvalue(r, 0, 0);
            const int seq = std::atoi(PQgetvalue(r, 0, 1));
            PQclear(r);
            // The digits start after the five characters of "load_", so "load_3" gives 3. A
            // shorter name gives -1 and is refused below, before the number is used as an index
            // into got.
            const int s = name.size() > 5 ? std::atoi(name.c_str() + 5) : -1;
            if (name.rfind("load_", 0) != 0 || s < 0 || s >= kSignallers)
              return fail("waiter " + std::to_string(w) + " got alert " + name);
            // Every alert once, in the signaller's commit order.
            if (seq != got[w][s] + 1)
              return fail("waiter " + std::to_string(w) + ": " + name + " alert " +
                          std::to_string(seq) + " after " + std::to_string(got[w][s]));
            got[w][s] = seq;
            total++;
          } else {
            PQclear(r);
            if (status != "1") return fail("waitany status " + status);
          }
        }
        if (!failed) PQclear(c.run("SELECT dbms_alert.removeall()"));
      } catch (const std::exception& e) {
        fail(std::string("waiter: ") + e.what());
      }
    });
  }

  for (int s = 0; s < kSignallers; s++) {
    threads.emplace_back([&, s] {
      try {
        Conn c;
        const std::string event = "load_" + std::to_string(s);
        c.prepare("s", "SELECT dbms_alert.signal($1, $2)", 2);
        // No signal goes out until all waiters are registered. An alert committed earlier would
        // miss a late waiter, which expects each signaller's sequence to begin at 1.
        while (registered.load() < kWaiters && !failed) {
          if (Clock::now() > deadline) return fail("waiters did not register");
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // There is no surrounding transaction, so each signal commits by itself and the commit
        // order is the order of seq. That is what lets a waiter holding 4 accept only 5: a 6 means
        // a lost alert, a 4 a repeated one.
        for (int seq = 1; seq <= per_signaller && !failed; seq++)
          PQclear(c.run_prepared("s", {event, std::to_string(seq)}));
        // Warnings are counted as dropped alerts, and even one fails the test, so a run that
        // passes reports zero.
        dropped += c.warnings();
        if (c.warnings() > 0) fail("signaller " + std::to_string(s) + ": " + c.last_warning());
      } catch (const std::exception& e) {
        fail(std::string("signaller: ") + e.what());
      }
    });
  }

  // Victims: sessions waiting in waitany on an event of their own, cancelled or terminated by the
  // controller while the load runs. After a cancel the session's next wait receives the token
  // signalled afterwards; after a termination the session's slot and registration are gone.
  std::atomic<int> cancel_pid{0}, terminate_pid{0};
  // The ready and hit values are round numbers, not flags. A value left from round 1 therefore
  // cannot be taken for round 2, and nothing has to be reset between rounds.
  std::atomic<int> cancel_ready{0}, terminate_ready{0};
  std::atomic<int> cancel_hit{0}, terminate_hit{0};
  std::atomic<int> cancel_tokens{0};
  threads.emplace_back([&] {
    try {
      Conn c;
      if (!register_retrying(c, "victim_c", deadline)) return;
      cancel_pid = c.pid();
      for (int r = 1; r <= rounds && !failed; r++) {
        // Published before the wait begins, so it only says that the victim is about to wait. The
        // controller also asks the server whether the backend is waiting before it strikes.
        cancel_ready = r;
        try {
          c.exec("SELECT * FROM dbms_alert.waitany(60)");
          return fail("cancelled wait returned normally");
        } catch (const std::runtime_error&) {
          // 57014 is PostgreSQL's query_canceled; another SQLSTATE means that the wait ended for
          // some other reason than the controller's strike.
          if (c.last_sqlstate() != "57014")
            return fail("cancel gave SQLSTATE " + c.last_sqlstate());
        }
        cancel_hit = r;
        // The same session waits again without registering anew, which shows that its registration
        // survived the cancel. The token must be this round's number: in round 2 a "1" would be an
        // old alert delivered again.
        PGresult* res = c.run("SELECT message, status FROM dbms_alert.waitone('victim_c', 30)");
        const std::string token = PQgetvalue(res, 0, 0), status = PQgetvalue(res, 0, 1);
        PQclear(res);
        if (status != "0" || token != std::to_string(r))
          return fail("after cancel " + std::to_string(r) + ": status " + status + " token " +
                      token);
        cancel_tokens++;
      }
      c.exec("SELECT dbms_alert.removeall()");
    } catch (const std::exception& e) {
      fail(std::string("cancel victim: ") + e.what());
    }
  });
  threads.emplace_back([&] {
    try {
      for (int r = 1; r <= rounds && !failed; r++) {
        // A terminated session cannot be used again, so each round opens a new connection and
        // registers from the start.
        Conn c;
        if (!register_retrying(c, "victim_t", deadline)) return;
        terminate_pid = c.pid();
        terminate_ready = r;
        // Called through libpq directly because an error is the expected outcome here: the result
        // is inspected in place and the loop goes on to its next round.
        PGresult* res = PQexec(c.get(), "SELECT * FROM dbms_alert.waitany(60)");
        const bool errored = PQresultStatus(res) != PGRES_TUPLES_OK;
        PQclear(res);
        if (!errored) return fail("terminated wait returned normally");
        terminate_hit = r;
      }
    } catch (const std::exception& e) {
      fail(std::string("terminate victim: ") + e.what());
    }
  });

  long strikes = 0;
  try {
    for (int r = 1; r <= rounds && !failed; r++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Waits until this round's victim is blocked, signals its backend with the given function,
      // then waits for the victim to record the round. Both waits share one limit of 20 seconds.
      // Returns false once a failure has been recorded, which ends the controller's loop.
      auto strike = [&](std::atomic<int>& pid_of, std::atomic<int>& ready, std::atomic<int>& hit,
                        const char* signal_fn) {
        const auto until = Clock::now() + std::chrono::seconds(20);
        int pid = 0;
        while (!failed && Clock::now() < until) {
          pid = pid_of.load();
          if (ready.load() == r && is_waiting(control, pid)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (failed) return false;
        if (Clock::now() >= until) {
          fail(std::string("victim never waited for ") + signal_fn);
          return false;
        }
        // A "t" means only that the signal was sent to the process. Whether the wait really ended
        // is known when the victim raises hit to r, so that is awaited next.
        if (control.value((std::string("SELECT ") + signal_fn + "($1::int)").c_str(),
                          {std::to_string(pid)}) != "t") {
          fail(std::string(signal_fn) + " found no backend");
          return false;
        }
        while (!failed && hit.load() < r && Clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (hit.load() < r) {
          fail(std::string(signal_fn) + " did not reach the victim");
          return false;
        }
        strikes++;
        return true;
      };
      if (!strike(cancel_pid, cancel_ready, cancel_hit, "pg_cancel_backend")) break;
      // Sent only after the victim has reported its cancelled wait, so the token is received by
      // the following waitone and not by the wait that was struck.
      control.run("SELECT dbms_alert.signal('victim_c', $1)", {std::to_string(r)});
      const int pid = terminate_pid.load();
      if (!strike(terminate_pid, terminate_ready, terminate_hit, "pg_terminate_backend")) break;
      // The terminated session gives back its slot on the way out: wait for its process to go.
      if (!await_exit(control, pid)) break;
    }
  } catch (const std::exception& e) {
    fail(std::string("controller: ") + e.what());
  }

  // The threads use this function's locals by reference, so all of them are joined before any
  // return, on failure too.
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "load test failed: %s\n", first_failure.c_str());
    return 1;
  }
  for (int w = 0; w < kWaiters; w++)
    for (int s = 0; s < kSignallers; s++)
      if (got[w][s] != per_signaller) {
        std::fprintf(stderr, "waiter %d got %d of signaller %d's %d alerts\n", w, got[w][s], s,
                     per_signaller);
        return 1;
      }
  // strikes counts both kinds of victim, 8 for the default 4 rounds, so the tokens received after
  // a cancel are checked separately against the rounds.
  if (cancel_tokens != rounds) {
    std::fprintf(stderr, "cancel victim tokens: %d of %d\n", cancel_tokens.load(), rounds);
    return 1;
  }

  // Everyone has called removeall or ended: the allocator area is entirely free again.
  const Usage after = usage(control);
  std::printf(
      "load: %d signallers x %d alerts, each received by all %d waiters in commit order, in "
      "%.1f s; %ld waits cancelled or terminated; %ld alerts dropped\n",
      kSignallers, per_signaller, kWaiters, seconds, strikes, dropped.load());
  std::printf("after: %d events, %d session locks, %ld bytes free of %ld, consistent %s\n",
              after.events, after.session_locks, after.bytes_free, after.all_free,
              after.consistent ? "t" : "f");
  // All four conditions matter: memory can be free while an event or a session lock is still
  // recorded, and the segment's own consistency check covers what the totals cannot show.
  if (after.events != 0 || after.session_locks != 0 || after.bytes_free != after.all_free ||
      !after.consistent) {
    std::fprintf(stderr, "the segment was not left clean\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Bench

struct Latency {
  double p50_ns = 0;
  double p99_ns = 0;
};

// One signalling and one waiting session; each signal is its own statement and commit, sent
// only after the previous one arrived, so that every trip is timed alone: from just before the
// statement is sent to the waiter holding the stamp.
Latency commit_to_wake(bool alert, long count, const char* session_setup) {
  // Both sessions get the same setup, and the receiver registers or listens before its thread and
  // the first signal start, so no signal can precede the subscription.
  Conn sender, receiver;
  sender.exec(session_setup);
  receiver.exec(session_setup);
  std::atomic<long> arrived{0};
  std::vector<long long> lat;
  lat.reserve(count);
  if (alert)
    receiver.exec("SELECT dbms_alert.register('bench_alert')");
  else
    receiver.exec("LISTEN bench_notify");
  std::thread rt([&] {
    try {
      if (alert) {
        receiver.prepare("r", "SELECT message, status FROM dbms_alert.waitany(30)", 0);
        while (arrived.load() < count && !failed) {
          PGresult* r = receiver.run_prepared("r");
          if (std::strcmp(PQgetvalue(r, 0, 1), "0") != 0) {
            PQclear(r);
            throw std::runtime_error("waitany timed out");
          }
          // The message is the sender's clock reading. Both sessions live in this process and use
          // the same now_ns, so the difference is the trip: sent at 1000000 and received at
          // 1045000 gives 45000.
          lat.push_back(now_ns() - std::atoll(PQgetvalue(r, 0, 0)));
          PQclear(r);
          arrived++;
        }
      } else {
        PGconn* c = receiver.get();
        const auto until = Clock::now() + std::chrono::seconds(120);
        while (arrived.load() < count && !failed) {
          if (Clock::now() > until) throw std::runtime_error("notifications did not arrive");
          const int sock = PQsocket(c);
          // select overwrites the set and may change the timeout, so both are built anew on each
          // pass. The one-second timeout returns 0, which is no error, and lets the loop test the
          // failure flag and its limit.
          fd_set in;
          FD_ZERO(&in);
          FD_SET(sock, &in);
          timeval tv{1, 0};
          if (select(sock + 1, &in, nullptr, nullptr, &tv) < 0)
            throw std::runtime_error("select failed");
          if (!PQconsumeInput(c)) throw std::runtime_error(PQerrorMessage(c));
          // One read may bring several notifications, so the queue is drained before the next
          // select, which would not wake for data already read. Each one is allocated by libpq and
          // must be freed here.
          while (PGnotify* n = PQnotifies(c)) {
            lat.push_back(now_ns() - std::atoll(n->extra));
            PQfreemem(n);
            arrived++;
          }
        }
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  sender.prepare("s",
                 alert ? "SELECT dbms_alert.signal('bench_alert', $1)"
                       : "SELECT pg_notify('bench_notify', $1)",
                 1);
  try {
    for (long i = 0; i < count && !failed; i++) {
      // Signal i waits for i arrivals: the first goes at once, the fourth (i = 3) after three have
      // come. Without this, queued signals would add their waiting time to the measured trips.
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (arrived.load() < i && !failed && Clock::now() < until) std::this_thread::yield();
      if (arrived.load() < i) fail("the previous signal did not arrive");
      PQclear(sender.run_prepared("s", {std::to_string(now_ns())}));
    }
  } catch (const std::exception& e) {
    fail(std::string("signal: ") + e.what());
  }
  // lat is filled by the receiver thread without a lock, so the percentiles may be taken only
  // after this join.
  rt.join();
  if (alert) receiver.exec("SELECT dbms_alert.removeall()");
  if (failed) throw std::runtime_error(first_failure);
  Latency l;
  l.p50_ns = percentile(lat, 0.5);
  l.p99_ns = percentile(lat, 0.99);
  return l;
}

// Prints two JSON lines, for p50 and p99. The ratio is dbms_alert over pg_notify, so a value below
// 1 means that dbms_alert woke its waiter sooner: 45000 against 60000 gives 0.750. Only the p50
// line carries a target.
void report(const char* config, const Latency& a, const Latency& n, long count) {
  std::printf(
      "{\"name\": \"dbms_alert commit-to-wake latency p50, %s\", \"zimpra\": %.0f, "
      "\"anchor\": %.0f, \"unit\": \"ns\", \"ratio\": %.3f, \"target\": 1, "
      "\"detail\": {\"alerts\": %ld, \"anchor_is\": \"pg_notify -> LISTEN\"}}\n",
      config, a.p50_ns, n.p50_ns, a.p50_ns / n.p50_ns, count);
  std::printf(
      "{\"name\": \"dbms_alert commit-to-wake latency p99, %s\", \"zimpra\": %.0f, "
      "\"anchor\": %.0f, \"unit\": \"ns\", \"ratio\": %.3f, \"target\": null, "
      "\"detail\": {\"alerts\": %ld, \"anchor_is\": \"pg_notify -> LISTEN\"}}\n",
      config, a.p99_ns, n.p99_ns, a.p99_ns / n.p99_ns, count);
  std::fflush(stdout);
}

// Durability settings back to what the server had, whatever happened.
struct DurabilityDefaults {
  Conn& c;
  // ALTER SYSTEM cannot run inside a transaction block, and several statements in one string would
  // form one, so each is executed by itself. The new values take effect only with the reload,
  // which therefore comes last.
  explicit DurabilityDefaults(Conn& conn) : c(conn) {
    for (const char* sql : {"ALTER SYSTEM SET fsync = on", "ALTER SYSTEM SET full_page_writes = on",
                            "ALTER SYSTEM SET synchronous_commit = on", "SELECT pg_reload_conf()"})
      c.exec(sql);
  }
  // May run while an exception unwinds, when a second one would end the process, so a failure is
  // printed and not thrown. The connection must still be open: the object lives in a block inside
  // the scope of setup.
  ~DurabilityDefaults() {
    try {
      for (const char* sql : {"ALTER SYSTEM RESET fsync", "ALTER SYSTEM RESET full_page_writes",
                              "ALTER SYSTEM RESET synchronous_commit", "SELECT pg_reload_conf()"})
        c.exec(sql);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not restore the durability settings: %s\n", e.what());
    }
  }
};

// Measures alerts and notifications twice, first under the server's present settings and then with
// durable commits, and reports each pair as soon as it is done. Quick mode sends 200 signals per
// measurement instead of 5000.
int run_bench() {
  const bool quick = env_long("ZIMPRA_BENCH_QUICK", 0) == 1;
  const long count = quick ? 200 : 5000;
  try {
    Conn setup;
    setup.exec("SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS zimpra");
    {
      const Latency a = commit_to_wake(true, count, "SELECT 1");
      const Latency n = commit_to_wake(false, count, "SELECT 1");
      report("bench config", a, n, count);
    }
    {
      // The server's defaults: every commit that writes WAL waits for its flush to disk.
      DurabilityDefaults defaults(setup);
      const auto until = Clock::now() + std::chrono::seconds(10);
      for (;;) {
        // pg_reload_conf returns before the server has applied the file, so new connections are
        // opened until one shows both settings on. Measuring earlier could time commits that do
        // not wait for the disk.
        Conn probe;
        if (probe.value("SHOW fsync") == "on" && probe.value("SHOW synchronous_commit") == "on")
          break;
        if (Clock::now() > until) throw std::runtime_error("the server did not reload");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const Latency a = commit_to_wake(true, count, "SELECT 1");
      const Latency n = commit_to_wake(false, count, "SELECT 1");
      report("server defaults (fsync, synchronous_commit on)", a, n, count);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// Exit status 2 is a usage error, 1 a failed run and 0 success. The connection string is stored
// before a mode is chosen because the sessions opened by either mode depend on it.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s load|bench [conninfo]\n", argv[0]);
    return 2;
  }
  conninfo = argc > 2 ? argv[2] : "";
  const std::string mode = argv[1];
  if (mode == "load") return run_load();
  if (mode == "bench") return run_bench();
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
