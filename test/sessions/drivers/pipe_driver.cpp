// Many sessions on dbms_pipe at once, over libpq: the load test (`pipe_driver load CONNINFO`),
// the job queue (`pipe_driver jobqueue CONNINFO`) and the bench cases (`pipe_driver bench
// CONNINFO`). Connects only where the PG* environment
// and CONNINFO point (the test cluster's socket); every loop is bounded in count and time.
#include <libpq-fe.h>
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string conninfo;
std::atomic<bool> failed{false};
std::mutex report_mutex;
std::string first_failure;

void fail(const std::string& why) {
  std::lock_guard<std::mutex> g(report_mutex);
  if (!failed.exchange(true)) first_failure = why;
}

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Status 1 tells the caller that the time-out passed. A call that reports it earlier (measured
// here, around the whole statement, less a little for clock granularity) is a fault.
constexpr double kSlackMs = 20;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// True when a status 1 after `elapsed_ms` is an honest time-out of `timeout` seconds; otherwise
// records the failure.
bool honest_timeout(const std::string& who, int timeout, double elapsed_ms) {
  if (elapsed_ms + kSlackMs >= timeout * 1000.0) return true;
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s: status 1 after %.1f ms with time-out %d s", who.c_str(),
                elapsed_ms, timeout);
  fail(buf);
  return false;
}

class Conn {
 public:
  Conn() : c_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK)
      throw std::runtime_error(std::string("connection failed: ") + PQerrorMessage(c_));
  }
  ~Conn() { PQfinish(c_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  PGconn* get() const { return c_; }
  int pid() const { return PQbackendPID(c_); }

  // Runs a statement; returns the result (ownership to the caller) or throws with the error.
  PGresult* run(const char* sql, std::initializer_list<std::string> params = {}) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::string msg = PQresultErrorMessage(r);
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      last_sqlstate_ = state ? state : "";
      PQclear(r);
      throw std::runtime_error(msg);
    }
    return r;
  }
  std::string value(const char* sql, std::initializer_list<std::string> params = {}) {
    PGresult* r = run(sql, params);
    std::string v = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }
  // Runs one or more statements without parameters.
  void exec(const char* sql) {
    PGresult* r = PQexec(c_, sql);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::string msg = PQresultErrorMessage(r);
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      last_sqlstate_ = state ? state : "";
      PQclear(r);
      throw std::runtime_error(msg);
    }
    PQclear(r);
  }
  const std::string& last_sqlstate() const { return last_sqlstate_; }

 private:
  PGconn* c_;
  std::string last_sqlstate_;
};

// ---------------------------------------------------------------------------------------------
// Load test

constexpr int kSenders = 16;
constexpr int kReceivers = 16;
constexpr int kPipes = 4;

const char* const kLoadFunctions = R"SQL(
CREATE OR REPLACE FUNCTION public.load_send(p text, s integer, q integer, t integer, lim integer)
RETURNS integer LANGUAGE plpgsql AS $$
BEGIN
  -- A send that raised (no room for an implicit pipe's name) keeps what was packed.
  PERFORM dbms_pipe.reset_buffer();
  PERFORM dbms_pipe.pack_message(s);
  PERFORM dbms_pipe.pack_message(q);
  PERFORM dbms_pipe.pack_message(repeat('x', (q % 9) * 40));
  RETURN dbms_pipe.send_message(p, t, lim);
END $$;
CREATE OR REPLACE FUNCTION public.load_recv(p text, t integer, OUT status integer, OUT s integer,
                                            OUT q integer)
LANGUAGE plpgsql AS $$
BEGIN
  status := dbms_pipe.receive_message(p, t);
  IF status = 0 THEN
    s := dbms_pipe.unpack_message_number();
    q := dbms_pipe.unpack_message_number();
    PERFORM dbms_pipe.unpack_message_text();
    IF dbms_pipe.next_item_type() <> 0 THEN RAISE 'message has extra items'; END IF;
  END IF;
END $$;
)SQL";

struct Received {
  int sender;
  int seq;
};

// Whether the backend `pid` sleeps in a pipe wait now.
bool is_waiting(Conn& c, int pid) {
  return c.value(
             "SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int AND state = 'active' "
             "AND wait_event_type = 'Extension'",
             {std::to_string(pid)}) == "1";
}

int run_load() {
  const int per_sender = static_cast<int>(env_long("ZIMPRA_PIPE_LOAD_MESSAGES", 10000));
  const int rounds = static_cast<int>(env_long("ZIMPRA_PIPE_LOAD_SIGNALS", 8));
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_PIPE_LOAD_SECONDS", 240));
  const std::string pipe_names[kPipes] = {"load_0", "load_1", "load_2", "load_3"};

  Conn control;
  control.exec(kLoadFunctions);
  for (const char* n : {"load_0", "load_1", "load_2", "load_3", "victim_c", "victim_t", "hog"})
    control.run("SELECT dbms_pipe.remove_pipe($1)", {n});
  const std::string free_before =
      control.value("SELECT bytes_free FROM zimpra.shared_memory_usage()");
  // Two explicit pipes with count limits; two implicit ones, which come and go with their queue.
  control.exec("SELECT dbms_pipe.create_pipe('load_0', 64), dbms_pipe.create_pipe('load_1', 4)");
  // The victims' pipes are explicit, so that waiting on them never needs shared memory, which
  // the load may have used up.
  control.exec(
      "SELECT dbms_pipe.create_pipe('victim_c'), dbms_pipe.create_pipe('victim_t'), "
      "dbms_pipe.create_pipe('hog')");

  std::atomic<int> received_on[kPipes] = {};
  std::atomic<long> out_of_memory{0};
  std::vector<std::vector<Received>> got(kReceivers);
  std::vector<std::thread> threads;

  for (int i = 0; i < kSenders; i++) {
    threads.emplace_back([&, i] {
      try {
        Conn c;
        std::mt19937 rng(1000 + i);
        const int pipe = i % kPipes;
        // The second implicit pipe gets a count limit from the first send that creates it.
        const char* limit = pipe == 3 ? "16" : nullptr;
        for (int seq = 1; seq <= per_sender && !failed; seq++) {
          for (;;) {
            const int timeout_s = static_cast<int>(rng() % 3);
            const std::string timeout = std::to_string(timeout_s);
            const char* values[5] = {pipe_names[pipe].c_str(), nullptr, nullptr, timeout.c_str(),
                                     limit};
            const auto t0 = Clock::now();
            const std::string s = std::to_string(i), q = std::to_string(seq);
            values[1] = s.c_str();
            values[2] = q.c_str();
            PGresult* r = PQexecParams(c.get(), "SELECT public.load_send($1, $2, $3, $4, $5)", 5,
                                       nullptr, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_TUPLES_OK) {
              const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
              if (state && std::strcmp(state, "53200") == 0) {
                // The segment had no room for the name of an implicit pipe: nothing was sent.
                PQclear(r);
                out_of_memory++;
                if (failed || Clock::now() > deadline) return fail("sender ran out of time");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
              }
              fail(std::string("send: ") + PQresultErrorMessage(r));
              PQclear(r);
              return;
            }
            const bool sent = std::strcmp(PQgetvalue(r, 0, 0), "0") == 0;
            PQclear(r);
            if (sent) break;
            // Only an honest time-out may be retried.
            if (!honest_timeout("sender " + std::to_string(i), timeout_s, ms_since(t0))) return;
            if (failed) return;
            if (Clock::now() > deadline) return fail("sender ran out of time");
          }
        }
      } catch (const std::exception& e) {
        fail(std::string("sender: ") + e.what());
      }
    });
  }

  for (int j = 0; j < kReceivers; j++) {
    threads.emplace_back([&, j] {
      try {
        Conn c;
        std::mt19937 rng(2000 + j);
        const int pipe = j % kPipes;
        const int expected = per_sender * (kSenders / kPipes);
        std::vector<int> last(kSenders, 0);
        while (received_on[pipe].load() < expected && !failed) {
          if (Clock::now() > deadline) return fail("receiver ran out of time");
          const int timeout_s = static_cast<int>(rng() % 2);
          const std::string timeout = std::to_string(timeout_s);
          const auto t0 = Clock::now();
          PGresult* r;
          try {
            r = c.run("SELECT status, s, q FROM public.load_recv($1, $2)",
                      {pipe_names[pipe], timeout});
          } catch (const std::runtime_error&) {
            if (c.last_sqlstate() != "53200") throw;
            // No room for the name of the implicit pipe that the receive would make: nothing
            // was taken.
            out_of_memory++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          const bool ok = std::strcmp(PQgetvalue(r, 0, 0), "0") == 0;
          if (ok) {
            const int s = std::atoi(PQgetvalue(r, 0, 1));
            const int q = std::atoi(PQgetvalue(r, 0, 2));
            PQclear(r);
            if (s < 0 || s >= kSenders || s % kPipes != pipe)
              return fail("message from sender " + std::to_string(s) + " on the wrong pipe");
            if (q <= last[s])
              return fail("sender " + std::to_string(s) + ": message " + std::to_string(q) +
                          " received after " + std::to_string(last[s]));
            last[s] = q;
            got[j].push_back({s, q});
            received_on[pipe]++;
          } else {
            PQclear(r);
            if (!honest_timeout("receiver " + std::to_string(j), timeout_s, ms_since(t0))) return;
          }
        }
      } catch (const std::exception& e) {
        fail(std::string("receiver: ") + e.what());
      }
    });
  }

  // A hog takes most of the segment for a while, again and again, so that sends find no room
  // and implicit pipes no memory for their names while the load runs.
  std::atomic<bool> load_done{false};
  std::atomic<int> hog_rounds{0};
  threads.emplace_back([&] {
    try {
      Conn c;
      while (!load_done && !failed) {
        c.exec(
            "SELECT dbms_pipe.pack_message(repeat('h', 5968)), dbms_pipe.send_message('hog', 1)");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.exec("SELECT dbms_pipe.purge('hog')");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        hog_rounds++;
      }
    } catch (const std::exception& e) {
      fail(std::string("hog: ") + e.what());
    }
  });

  // Victims: sessions waiting in receive_message, cancelled or terminated by the controller.
  // Nothing is sent to their pipes until the signal has hit, so each is truly waiting; the
  // token sent afterwards must then be received exactly once by the next wait.
  // A victim publishes its pid and then `ready` = round just before it starts the wait to be
  // struck, and `hit` = round once the signal has ended that wait.
  std::atomic<int> cancel_pid{0}, terminate_pid{0};
  std::atomic<int> cancel_ready{0}, terminate_ready{0};
  std::atomic<int> cancel_hit{0}, terminate_hit{0};
  std::atomic<int> cancel_tokens{0}, terminate_tokens{0};
  threads.emplace_back([&] {
    try {
      Conn c;
      cancel_pid = c.pid();
      for (int r = 1; r <= rounds && !failed; r++) {
        cancel_ready = r;
        try {
          c.exec("SELECT dbms_pipe.receive_message('victim_c', 60)");
          return fail("cancelled receive returned normally");
        } catch (const std::runtime_error&) {
          if (c.last_sqlstate() != "57014")
            return fail("cancel gave SQLSTATE " + c.last_sqlstate());
        }
        if (c.value("SELECT dbms_pipe.next_item_type()") != "0")
          return fail("a cancelled receive left a message in the buffer");
        cancel_hit = r;
        PGresult* res = c.run(
            "SELECT dbms_pipe.receive_message('victim_c', 30), dbms_pipe.unpack_message_number()");
        const std::string status = PQgetvalue(res, 0, 0), token = PQgetvalue(res, 0, 1);
        PQclear(res);
        if (status != "0" || token != std::to_string(r))
          return fail("after cancel " + std::to_string(r) + ": status " + status + " token " +
                      token);
        cancel_tokens++;
      }
    } catch (const std::exception& e) {
      fail(std::string("cancel victim: ") + e.what());
    }
  });
  threads.emplace_back([&] {
    try {
      for (int r = 1; r <= rounds && !failed; r++) {
        {
          Conn c;
          terminate_pid = c.pid();
          terminate_ready = r;
          PGresult* res = PQexec(c.get(), "SELECT dbms_pipe.receive_message('victim_t', 60)");
          const bool errored = PQresultStatus(res) != PGRES_TUPLES_OK;
          PQclear(res);
          if (!errored) return fail("terminated receive returned normally");
        }
        terminate_hit = r;
        Conn c;
        PGresult* res = c.run(
            "SELECT dbms_pipe.receive_message('victim_t', 30), dbms_pipe.unpack_message_number()");
        const std::string status = PQgetvalue(res, 0, 0), token = PQgetvalue(res, 0, 1);
        PQclear(res);
        if (status != "0" || token != std::to_string(r))
          return fail("after terminate " + std::to_string(r) + ": status " + status + " token " +
                      token);
        terminate_tokens++;
      }
    } catch (const std::exception& e) {
      fail(std::string("terminate victim: ") + e.what());
    }
  });

  // The controller strikes while the load runs.
  try {
    for (int r = 1; r <= rounds && !failed; r++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto strike = [&](std::atomic<int>& pid_of, std::atomic<int>& ready, std::atomic<int>& hit,
                        const char* signal_fn, const char* pipe) {
        const auto until = Clock::now() + std::chrono::seconds(20);
        int pid = 0;
        while (!failed && Clock::now() < until) {
          pid = pid_of.load();
          if (ready.load() == r && is_waiting(control, pid)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (failed) return;
        if (Clock::now() >= until) return fail(std::string("victim never waited on ") + pipe);
        control.run((std::string("SELECT ") + signal_fn + "($1::int)").c_str(),
                    {std::to_string(pid)});
        while (!failed && hit.load() < r && Clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (hit.load() < r) return fail(std::string(signal_fn) + " did not reach the victim");
        control.run("SELECT dbms_pipe.pack_message($1::int), dbms_pipe.send_message($2, 10)",
                    {std::to_string(r), pipe});
      };
      strike(cancel_pid, cancel_ready, cancel_hit, "pg_cancel_backend", "victim_c");
      strike(terminate_pid, terminate_ready, terminate_hit, "pg_terminate_backend", "victim_t");
    }
  } catch (const std::exception& e) {
    fail(std::string("controller: ") + e.what());
  }

  // The senders and receivers are the first threads; the hog stops once they are done.
  for (int i = 0; i < kSenders + kReceivers; i++) threads[i].join();
  load_done = true;
  for (size_t i = kSenders + kReceivers; i < threads.size(); i++) threads[i].join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "load test failed: %s\n", first_failure.c_str());
    return 1;
  }

  // Exactly once: every message of every sender, none twice.
  std::vector<std::vector<int>> seen(kSenders, std::vector<int>(per_sender + 1, 0));
  long total = 0;
  for (auto& list : got)
    for (const Received& m : list) {
      seen[m.sender][m.seq]++;
      total++;
    }
  for (int s = 0; s < kSenders; s++)
    for (int q = 1; q <= per_sender; q++)
      if (seen[s][q] != 1) {
        std::fprintf(stderr, "sender %d message %d received %d times\n", s, q, seen[s][q]);
        return 1;
      }
  if (cancel_tokens != rounds || terminate_tokens != rounds) {
    std::fprintf(stderr, "victim tokens: %d and %d of %d\n", cancel_tokens.load(),
                 terminate_tokens.load(), rounds);
    return 1;
  }

  // Nothing is left queued; once the pipes are removed the allocator area is as free as before.
  const std::string queued =
      control.value("SELECT coalesce(sum(items), 0) FROM dbms_pipe.db_pipes");
  for (const char* n : {"load_0", "load_1", "load_2", "load_3", "victim_c", "victim_t", "hog"})
    control.run("SELECT dbms_pipe.remove_pipe($1)", {n});
  PGresult* u = control.run(
      "SELECT pipes, bytes_free, total_bytes - table_bytes, consistent FROM "
      "zimpra.shared_memory_usage()");
  const std::string pipes = PQgetvalue(u, 0, 0), free_after = PQgetvalue(u, 0, 1),
                    all_free = PQgetvalue(u, 0, 2), consistent = PQgetvalue(u, 0, 3);
  PQclear(u);
  std::printf(
      "load: %ld messages from %d senders to %d receivers on %d pipes in %.1f s; "
      "%d cancelled and %d terminated waiting receivers; %d hog rounds; %ld calls found the "
      "segment full\n",
      total, kSenders, kReceivers, kPipes, seconds, rounds, rounds, hog_rounds.load(),
      out_of_memory.load());
  std::printf(
      "after: %s messages queued, %s pipes, %s bytes free (before %s, all %s), consistent %s\n",
      queued.c_str(), pipes.c_str(), free_after.c_str(), free_before.c_str(), all_free.c_str(),
      consistent.c_str());
  if (queued != "0" || pipes != "0" || free_after != free_before || free_after != all_free ||
      consistent != "t") {
    std::fprintf(stderr, "the segment was not left clean\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Job queue: senders with long time-outs on one implicit pipe, workers that stop at the first
// non-zero status, as a new user would write it. Every send must succeed, every message must
// arrive exactly once, and a worker's status 1 must come only after its time-out.

int run_jobqueue() {
  const int senders = static_cast<int>(env_long("ZIMPRA_JOBQUEUE_SENDERS", 8));
  const int per_sender = static_cast<int>(env_long("ZIMPRA_JOBQUEUE_MESSAGES", 500));
  const int workers = static_cast<int>(env_long("ZIMPRA_JOBQUEUE_WORKERS", 4));
  constexpr int kSendTimeout = 30, kReceiveTimeout = 5;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_JOBQUEUE_SECONDS", 120));

  {
    Conn c;
    c.exec("SELECT dbms_pipe.remove_pipe('jobqueue')");
  }
  std::vector<std::vector<Received>> got(workers);
  std::vector<std::thread> threads;
  std::atomic<int> senders_done{0};
  for (int i = 0; i < senders; i++) {
    threads.emplace_back([&, i] {
      try {
        Conn c;
        PQprepare(c.get(), "s",
                  "SELECT dbms_pipe.pack_message($1::int), dbms_pipe.pack_message($2::int), "
                  "dbms_pipe.send_message('jobqueue', 30)",
                  2, nullptr);
        for (int seq = 1; seq <= per_sender && !failed; seq++) {
          const std::string a = std::to_string(i), b = std::to_string(seq);
          const char* v[2] = {a.c_str(), b.c_str()};
          const auto t0 = Clock::now();
          PGresult* r = PQexecPrepared(c.get(), "s", 2, v, nullptr, nullptr, 0);
          if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            fail(std::string("send: ") + PQresultErrorMessage(r));
            PQclear(r);
            return;
          }
          const std::string status = PQgetvalue(r, 0, 2);
          PQclear(r);
          if (status != "0") {
            honest_timeout("sender " + a, kSendTimeout, ms_since(t0));
            return fail("sender " + a + ": message " + b + " not sent (status " + status + ")");
          }
          if (Clock::now() > deadline) return fail("sender ran out of time");
        }
        senders_done++;
      } catch (const std::exception& e) {
        fail(std::string("sender: ") + e.what());
      }
    });
  }
  std::atomic<int> early_quits{0};
  for (int j = 0; j < workers; j++) {
    threads.emplace_back([&, j] {
      try {
        Conn c;
        PQprepare(c.get(), "r",
                  "SELECT dbms_pipe.receive_message('jobqueue', 5), "
                  "dbms_pipe.unpack_message_number(), dbms_pipe.unpack_message_number()",
                  0, nullptr);
        for (;;) {
          if (Clock::now() > deadline) return fail("worker ran out of time");
          const auto t0 = Clock::now();
          PGresult* r = PQexecPrepared(c.get(), "r", 0, nullptr, nullptr, nullptr, 0);
          if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            fail(std::string("receive: ") + PQresultErrorMessage(r));
            PQclear(r);
            return;
          }
          const std::string status = PQgetvalue(r, 0, 0);
          if (status != "0") {
            PQclear(r);
            honest_timeout("worker " + std::to_string(j), kReceiveTimeout, ms_since(t0));
            // The first non-zero status ends the worker, as in the user's loop; quitting while
            // senders still run would strand their messages.
            if (senders_done.load() < senders) early_quits++;
            return;
          }
          got[j].push_back({std::atoi(PQgetvalue(r, 0, 1)), std::atoi(PQgetvalue(r, 0, 2))});
          PQclear(r);
        }
      } catch (const std::exception& e) {
        fail(std::string("worker: ") + e.what());
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "job queue failed: %s\n", first_failure.c_str());
    return 1;
  }
  std::vector<std::vector<int>> seen(senders, std::vector<int>(per_sender + 1, 0));
  long total = 0;
  for (auto& list : got)
    for (const Received& m : list) {
      if (m.sender < 0 || m.sender >= senders || m.seq < 1 || m.seq > per_sender) {
        std::fprintf(stderr, "unknown message %d/%d\n", m.sender, m.seq);
        return 1;
      }
      seen[m.sender][m.seq]++;
      total++;
    }
  for (int s = 0; s < senders; s++)
    for (int q = 1; q <= per_sender; q++)
      if (seen[s][q] != 1) {
        std::fprintf(stderr, "sender %d message %d received %d times\n", s, q, seen[s][q]);
        return 1;
      }
  Conn c;
  const std::string pipes = c.value("SELECT count(*) FROM dbms_pipe.db_pipes");
  std::printf("job queue: %ld messages from %d senders to %d workers in %.1f s; %s pipes left\n",
              total, senders, workers, seconds, pipes.c_str());
  if (early_quits.load() != 0) {
    std::fprintf(stderr, "%d workers ended while senders still ran\n", early_quits.load());
    return 1;
  }
  if (pipes != "0") {
    std::fprintf(stderr, "the job queue left pipes behind\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Bench

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

struct Stats {
  double per_second = 0;
  double p50_ns = 0;
  double p99_ns = 0;
};

double percentile(std::vector<long long>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return static_cast<double>(v[i]);
}

// Waits for notifications on a LISTENing connection; returns the payloads' send stamps.
template <typename OnPayload>
void consume_notifications(PGconn* c, long count, OnPayload on_payload) {
  long seen = 0;
  const auto until = Clock::now() + std::chrono::seconds(120);
  for (;;) {
    // Notifications that came with a query's result are already in libpq's buffer.
    if (!PQconsumeInput(c)) throw std::runtime_error(PQerrorMessage(c));
    while (PGnotify* n = PQnotifies(c)) {
      on_payload(n->extra);
      PQfreemem(n);
      seen++;
    }
    if (seen >= count) return;
    if (Clock::now() > until) throw std::runtime_error("notifications did not arrive");
    int sock = PQsocket(c);
    fd_set in;
    FD_ZERO(&in);
    FD_SET(sock, &in);
    timeval tv{1, 0};
    if (select(sock + 1, &in, nullptr, nullptr, &tv) < 0) throw std::runtime_error("select failed");
  }
}

// One sender and one receiver session, one message per statement (one commit each).
// `paced`: the next message goes only after the previous one arrived, to time each trip alone.
Stats one_per_statement(bool pipe, long count, bool paced) {
  Conn sender, receiver;
  std::atomic<long> arrived{0};
  std::vector<long long> lat;
  lat.reserve(count);
  if (!pipe)
    receiver.exec("LISTEN bench_notify");
  else
    sender.exec("SELECT dbms_pipe.purge('bench_pipe')");
  const auto t0 = Clock::now();
  std::thread rt([&] {
    try {
      if (pipe) {
        PQprepare(
            receiver.get(), "r",
            "SELECT dbms_pipe.receive_message('bench_pipe', 30), dbms_pipe.unpack_message_text()",
            0, nullptr);
        for (long i = 0; i < count; i++) {
          PGresult* r = PQexecPrepared(receiver.get(), "r", 0, nullptr, nullptr, nullptr, 0);
          if (PQresultStatus(r) != PGRES_TUPLES_OK || std::strcmp(PQgetvalue(r, 0, 0), "0") != 0)
            throw std::runtime_error(std::string("receive: ") + PQresultErrorMessage(r));
          lat.push_back(now_ns() - std::atoll(PQgetvalue(r, 0, 1)));
          PQclear(r);
          arrived++;
        }
      } else {
        consume_notifications(receiver.get(), count, [&](const char* payload) {
          lat.push_back(now_ns() - std::atoll(payload));
          arrived++;
        });
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  const char* sql =
      pipe ? "SELECT dbms_pipe.pack_message($1::text), dbms_pipe.send_message('bench_pipe', 30)"
           : "SELECT pg_notify('bench_notify', $1)";
  PQprepare(sender.get(), "s", sql, 1, nullptr);
  for (long i = 0; i < count && !failed; i++) {
    if (paced) {
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (arrived.load() < i && !failed && Clock::now() < until) std::this_thread::yield();
    }
    const std::string stamp = std::to_string(now_ns());
    const char* v[1] = {stamp.c_str()};
    PGresult* r = PQexecPrepared(sender.get(), "s", 1, v, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) fail(std::string("send: ") + PQresultErrorMessage(r));
    PQclear(r);
  }
  rt.join();
  if (failed) throw std::runtime_error(first_failure);
  Stats s;
  s.per_second = count / std::chrono::duration<double>(Clock::now() - t0).count();
  s.p50_ns = percentile(lat, 0.5);
  s.p99_ns = percentile(lat, 0.99);
  return s;
}

// A PL/pgSQL loop sends `count` messages to a receiving loop in another session.
double plpgsql_loops(long count) {
  Conn sender, receiver;
  sender.exec("SELECT dbms_pipe.purge('bench_loop')");
  const std::string n = std::to_string(count);
  const std::string recv_sql =
      "DO $$ DECLARE n int := 0; BEGIN WHILE n < " + n +
      " LOOP IF dbms_pipe.receive_message('bench_loop', 30) = 0 THEN n := n + 1; "
      "PERFORM dbms_pipe.unpack_message_number(); ELSE RAISE 'receive timed out'; END IF; END "
      "LOOP; END $$";
  const std::string send_sql =
      "DO $$ BEGIN FOR i IN 1.." + n +
      " LOOP PERFORM dbms_pipe.pack_message(i); IF dbms_pipe.send_message('bench_loop', 30) <> 0 "
      "THEN RAISE 'send timed out'; END IF; END LOOP; END $$";
  const auto t0 = Clock::now();
  std::thread rt([&] {
    try {
      receiver.exec(recv_sql.c_str());
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  try {
    sender.exec(send_sql.c_str());
  } catch (const std::exception& e) {
    fail(e.what());
  }
  rt.join();
  if (failed) throw std::runtime_error(first_failure);
  return count / std::chrono::duration<double>(Clock::now() - t0).count();
}

// NOTIFY batched 1000 per commit, received by a LISTENing session.
double notify_batched(long count) {
  Conn sender, receiver;
  receiver.exec("LISTEN bench_batch");
  const auto t0 = Clock::now();
  std::thread rt([&] {
    try {
      consume_notifications(receiver.get(), count, [](const char*) {});
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  try {
    for (long first = 0; first < count && !failed; first += 1000) {
      const long last = std::min(count, first + 1000) - 1;
      sender.run(
          "SELECT count(pg_notify('bench_batch', i::text)) FROM generate_series($1::int, $2::int) "
          "i",
          {std::to_string(first), std::to_string(last)});
    }
  } catch (const std::exception& e) {
    fail(e.what());
  }
  rt.join();
  if (failed) throw std::runtime_error(first_failure);
  return count / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Two sessions bounce a message: each round trip is one statement on each side. Pipes: A sends
// on 'ping' and receives on 'pong' in one statement, B receives on 'ping' and sends on 'pong'.
// NOTIFY: A notifies 'ping' and waits for 'pong' on its socket, B the other way round.
double ping_pong(bool pipe, long rounds) {
  Conn a, b;
  if (pipe) {
    a.exec("SELECT dbms_pipe.purge('bench_ping'), dbms_pipe.purge('bench_pong')");
  } else {
    a.exec("LISTEN bench_pong");
    b.exec("LISTEN bench_ping");
  }
  std::thread bt([&] {
    try {
      if (pipe) {
        PQprepare(b.get(), "b",
                  "SELECT dbms_pipe.receive_message('bench_ping', 30), "
                  "dbms_pipe.send_message('bench_pong', 30)",
                  0, nullptr);
        for (long i = 0; i < rounds && !failed; i++) {
          PGresult* r = PQexecPrepared(b.get(), "b", 0, nullptr, nullptr, nullptr, 0);
          if (PQresultStatus(r) != PGRES_TUPLES_OK || std::strcmp(PQgetvalue(r, 0, 0), "0") != 0 ||
              std::strcmp(PQgetvalue(r, 0, 1), "0") != 0)
            throw std::runtime_error(std::string("pong: ") + PQresultErrorMessage(r));
          PQclear(r);
        }
      } else {
        PQprepare(b.get(), "b", "SELECT pg_notify('bench_pong', '')", 0, nullptr);
        for (long i = 0; i < rounds && !failed; i++) {
          consume_notifications(b.get(), 1, [](const char*) {});
          PGresult* r = PQexecPrepared(b.get(), "b", 0, nullptr, nullptr, nullptr, 0);
          if (PQresultStatus(r) != PGRES_TUPLES_OK)
            throw std::runtime_error(std::string("pong: ") + PQresultErrorMessage(r));
          PQclear(r);
        }
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
  });
  const auto t0 = Clock::now();
  try {
    if (pipe)
      PQprepare(a.get(), "a",
                "SELECT dbms_pipe.send_message('bench_ping', 30), "
                "dbms_pipe.receive_message('bench_pong', 30)",
                0, nullptr);
    else
      PQprepare(a.get(), "a", "SELECT pg_notify('bench_ping', '')", 0, nullptr);
    for (long i = 0; i < rounds && !failed; i++) {
      PGresult* r = PQexecPrepared(a.get(), "a", 0, nullptr, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_TUPLES_OK ||
          (pipe && (std::strcmp(PQgetvalue(r, 0, 0), "0") != 0 ||
                    std::strcmp(PQgetvalue(r, 0, 1), "0") != 0)))
        throw std::runtime_error(std::string("ping: ") + PQresultErrorMessage(r));
      PQclear(r);
      if (!pipe) consume_notifications(a.get(), 1, [](const char*) {});
    }
  } catch (const std::exception& e) {
    fail(e.what());
  }
  bt.join();
  if (failed) throw std::runtime_error(first_failure);
  return rounds / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Sessions that wait in receive_message on pipes of their own for as long as the bench runs.
class IdleWaiters {
 public:
  explicit IdleWaiters(int n) {
    for (int i = 0; i < n; i++) {
      conns_.push_back(std::make_unique<Conn>());
      const std::string sql =
          "SELECT dbms_pipe.receive_message('bench_idle_" + std::to_string(i) + "', 600)";
      if (!PQsendQuery(conns_.back()->get(), sql.c_str()))
        throw std::runtime_error("idle waiter did not start");
    }
    Conn c;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (c.value("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Extension' "
                   "AND query LIKE '%bench_idle_%' AND state = 'active'") != std::to_string(n)) {
      if (Clock::now() > until) throw std::runtime_error("idle waiters did not wait");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~IdleWaiters() {
    Conn c;
    for (size_t i = 0; i < conns_.size(); i++) {
      const std::string sql =
          "SELECT dbms_pipe.send_message('bench_idle_" + std::to_string(i) + "', 0)";
      c.exec(sql.c_str());
    }
    for (auto& w : conns_)
      while (PGresult* r = PQgetResult(w->get())) PQclear(r);
  }

 private:
  std::vector<std::unique_ptr<Conn>> conns_;
};

// Runs every pipes case once; `config` names the server configuration in the case names.
void bench_cases(bool quick, const char* config) {
  const long per_statement = quick ? 2000 : 50000;
  const long paced = quick ? 300 : 5000;
  const long loop = quick ? 10000 : 100000;
  const long rounds = quick ? 2000 : 20000;

  const Stats pipe = one_per_statement(true, per_statement, false);
  const Stats notify = one_per_statement(false, per_statement, false);
  std::printf(
      "{\"name\": \"dbms_pipe one message per statement (%s)\", \"zimpra\": %.0f, "
      "\"anchor\": %.0f, \"unit\": \"msg/s\", \"ratio\": %.3f, \"target\": 2, "
      "\"detail\": {\"messages\": %ld, \"anchor_is\": \"pg_notify -> LISTEN, one commit per "
      "message\"}}\n",
      config, pipe.per_second, notify.per_second, pipe.per_second / notify.per_second,
      per_statement);
  std::fflush(stdout);

  const Stats pipe_lat = one_per_statement(true, paced, true);
  const Stats notify_lat = one_per_statement(false, paced, true);
  std::printf(
      "{\"name\": \"dbms_pipe send-to-receive latency p50 (%s)\", \"zimpra\": %.0f, "
      "\"anchor\": %.0f, \"unit\": \"ns\", \"ratio\": %.3f, \"target\": null, "
      "\"detail\": {\"messages\": %ld, \"zimpra_p99_ns\": %.0f, \"anchor_p99_ns\": %.0f, "
      "\"anchor_is\": \"pg_notify -> LISTEN\"}}\n",
      config, pipe_lat.p50_ns, notify_lat.p50_ns, pipe_lat.p50_ns / notify_lat.p50_ns, paced,
      pipe_lat.p99_ns, notify_lat.p99_ns);
  std::fflush(stdout);

  const double pp = ping_pong(true, rounds);
  const double pp_notify = ping_pong(false, rounds);
  std::printf(
      "{\"name\": \"dbms_pipe ping-pong (%s)\", \"zimpra\": %.0f, \"anchor\": %.0f, "
      "\"unit\": \"round trips/s\", \"ratio\": %.3f, \"target\": null, "
      "\"detail\": {\"round_trips\": %ld, \"anchor_is\": \"NOTIFY/LISTEN, one statement per "
      "hop on each side\"}}\n",
      config, pp, pp_notify, pp / pp_notify, rounds);
  std::fflush(stdout);

  double pp_idle;
  {
    IdleWaiters idle(26);
    pp_idle = ping_pong(true, rounds);
  }
  std::printf(
      "{\"name\": \"dbms_pipe ping-pong with 26 idle waiters (%s)\", \"zimpra\": %.0f, "
      "\"anchor\": %.0f, \"unit\": \"round trips/s\", \"ratio\": %.3f, \"target\": 0.8, "
      "\"detail\": {\"round_trips\": %ld, \"anchor_is\": \"the same ping-pong without idle "
      "waiters\"}}\n",
      config, pp_idle, pp, pp_idle / pp, rounds);
  std::fflush(stdout);

  const double loops = plpgsql_loops(loop);
  const double batched = notify_batched(loop);
  std::printf(
      "{\"name\": \"dbms_pipe PL/pgSQL loops (%s)\", \"zimpra\": %.0f, \"anchor\": %.0f, "
      "\"unit\": \"msg/s\", \"ratio\": %.3f, \"target\": null, "
      "\"detail\": {\"messages\": %ld, \"anchor_is\": \"NOTIFY batched 1000 per commit\"}}\n",
      config, loops, batched, loops / batched, loop);
  std::fflush(stdout);
}

// Durability settings of the cluster, set with ALTER SYSTEM and a reload: the bench's cluster
// runs with them off, a user's server with them on.
void set_durability(bool on) {
  Conn c;
  if (on) {
    c.exec("ALTER SYSTEM SET fsync = on");
    c.exec("ALTER SYSTEM SET synchronous_commit = on");
    c.exec("ALTER SYSTEM SET full_page_writes = on");
  } else {
    c.exec("ALTER SYSTEM RESET fsync");
    c.exec("ALTER SYSTEM RESET synchronous_commit");
    c.exec("ALTER SYSTEM RESET full_page_writes");
  }
  c.exec("SELECT pg_reload_conf()");
  // The reload reaches every process shortly; a new session sees it.
  const std::string want = on ? "on" : "off";
  const auto until = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    Conn probe;
    if (probe.value("SHOW synchronous_commit") == want && probe.value("SHOW fsync") == want) break;
    if (Clock::now() > until) throw std::runtime_error("the durability settings did not apply");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int run_bench() {
  const bool quick = env_long("ZIMPRA_BENCH_QUICK", 0) == 1;
  const char* only = std::getenv("ZIMPRA_PIPE_BENCH_CONFIG");  // "bench" or "defaults": one only
  try {
    {
      Conn setup;
      setup.exec("SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS zimpra");
    }
    if (!only || std::strcmp(only, "defaults") != 0)
      bench_cases(quick, "bench cluster: fsync, synchronous_commit off");
    if (!only || std::strcmp(only, "bench") != 0) {
      set_durability(true);
      try {
        bench_cases(quick, "server defaults: fsync, synchronous_commit on");
      } catch (...) {
        set_durability(false);
        throw;
      }
      set_durability(false);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s load|jobqueue|bench [conninfo]\n", argv[0]);
    return 2;
  }
  conninfo = argc > 2 ? argv[2] : "";
  const std::string mode = argv[1];
  if (mode == "load") return run_load();
  if (mode == "jobqueue") return run_jobqueue();
  if (mode == "bench") return run_bench();
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
