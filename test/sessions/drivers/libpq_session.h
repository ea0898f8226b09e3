// What the pipe and alert drivers share: a libpq connection that throws on errors and keeps the
// SQLSTATE and the warnings the server sent, the first failure of any thread, and the checks
// that waits and time-outs are honest. Connects only where the PG* environment and the driver's
// CONNINFO point (the test cluster's socket).
#pragma once

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zimpra_drivers {

using Clock = std::chrono::steady_clock;

inline std::string conninfo;
inline std::atomic<bool> failed{false};
inline std::mutex report_mutex;
inline std::string first_failure;

// Records the first failure; every thread stops at its next check of `failed`.
inline void fail(const std::string& why) {
  std::lock_guard<std::mutex> g(report_mutex);
  if (!failed.exchange(true)) first_failure = why;
}

inline long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

inline double percentile(std::vector<long long>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return static_cast<double>(v[i]);
}

// Status 1 tells the caller that the time-out passed. A call that reports it earlier (measured
// here, around the whole statement, less a little for clock granularity) is a fault.
constexpr double kSlackMs = 20;

// True when a status 1 after `elapsed_ms` is an honest time-out of `timeout` seconds; otherwise
// records the failure.
inline bool honest_timeout(const std::string& who, int timeout, double elapsed_ms) {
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
    if (PQstatus(c_) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(c_);
      PQfinish(c_);
      throw std::runtime_error("connection failed: " + why);
    }
    PQsetNoticeReceiver(c_, &Conn::on_notice, this);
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
    return checked(PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                nullptr, nullptr, 0));
  }
  PGresult* run_prepared(const char* name, std::initializer_list<std::string> params = {}) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    return checked(PQexecPrepared(c_, name, static_cast<int>(values.size()), values.data(), nullptr,
                                  nullptr, 0));
  }
  void prepare(const char* name, const char* sql, int nparams) {
    PQclear(checked(PQprepare(c_, name, sql, nparams, nullptr)));
  }
  // The first column of the first row, "" for none or NULL.
  std::string value(const char* sql, std::initializer_list<std::string> params = {}) {
    PGresult* r = run(sql, params);
    std::string v = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }
  // Runs one or more statements without parameters.
  void exec(const char* sql) { PQclear(checked(PQexec(c_, sql))); }
  const std::string& last_sqlstate() const { return last_sqlstate_; }
  // Warnings the server sent (an alert dropped at commit is one).
  long warnings() const { return warnings_; }
  const std::string& last_warning() const { return last_warning_; }

 private:
  PGresult* checked(PGresult* r) {
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(c_);
      const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      last_sqlstate_ = state ? state : "";
      PQclear(r);
      throw std::runtime_error(msg);
    }
    last_sqlstate_.clear();
    return r;
  }
  static void on_notice(void* self, const PGresult* r) {
    auto* c = static_cast<Conn*>(self);
    const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && std::strcmp(severity, "WARNING") == 0) {
      c->warnings_++;
      c->last_warning_ = PQresultErrorMessage(r);
    }
  }

  PGconn* c_;
  std::string last_sqlstate_;
  long warnings_ = 0;
  std::string last_warning_;
};

// Whether the backend `pid` sleeps in a pipe or alert wait now.
inline bool is_waiting(Conn& c, int pid) {
  return c.value(
             "SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int AND state = 'active' "
             "AND wait_event_type = 'Extension'",
             {std::to_string(pid)}) == "1";
}

// Waits up to `seconds` for the backend `pid` to be gone; false (and a failure) when it stays.
inline bool await_exit(Conn& c, int pid, int seconds = 20) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (!failed && c.value("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int",
                            {std::to_string(pid)}) != "0") {
    if (Clock::now() > until) {
      fail("backend " + std::to_string(pid) + " did not end");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !failed;
}

}  // namespace zimpra_drivers
