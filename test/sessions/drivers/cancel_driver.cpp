// A second session cancels a receiver in a loop while it takes thousands of alerts
// (`cancel_driver alerts CONNINFO`) or unpacks thousands of items (`cancel_driver unpacks
// CONNINFO`). A statement that the cancel ended must have taken nothing: every alert and every
// item arrives exactly once, in order. Every status and error is checked; the only error a
// statement may end with is the cancel's 57014.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "libpq_session.h"

namespace {

using namespace zimpra_drivers;

std::atomic<bool> done{false};
std::atomic<long> cancels_sent{0};

// Cancels the backend `pid` at random moments, 0 to 0.5 ms apart, until the receiver is done.
void canceller(int pid) {
  try {
    Conn c;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause_us(0, 500);
    while (!done && !failed) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
      if (c.value("SELECT pg_cancel_backend($1::int)", {std::to_string(pid)}) != "t")
        return fail("pg_cancel_backend found no backend");
      cancels_sent++;
    }
  } catch (const std::exception& e) {
    fail(std::string("canceller: ") + e.what());
  }
}

// Runs a statement that a cancel may end: the result, or none after a cancel (counted).
PGresult* cancellable(Conn& c, const char* sql, long* cancelled) {
  try {
    return c.run(sql);
  } catch (const std::runtime_error& e) {
    if (c.last_sqlstate() != "57014") throw;
    ++*cancelled;
    return nullptr;
  }
}

bool segment_clean(Conn& c) {
  return c.value(
             "SELECT events = 0 AND session_locks = 0 AND pipes = 0 AND "
             "bytes_free = total_bytes - table_bytes FROM zimpra.shared_memory_usage()") == "t";
}

int report(const char* what, long count, long cancelled, double seconds) {
  if (failed) {
    std::fprintf(stderr, "%s: %s\n", what, first_failure.c_str());
    return 1;
  }
  std::printf(
      "%s: %ld taken once each, in order, in %.1f s; %ld cancels sent, %ld statements "
      "cancelled\n",
      what, count, seconds, cancels_sent.load(), cancelled);
  // Without cancels landing in statements the test shows nothing.
  if (cancelled < 20) {
    std::fprintf(stderr, "%s: only %ld statements were cancelled\n", what, cancelled);
    return 1;
  }
  return 0;
}

// A transaction that took 1500 alerts and rolls back gives back the last 1000 of them, in order:
// the copies a transaction keeps are bounded.
void keeps_the_last(Conn& control, Conn& receiver) {
  constexpr int kTaken = 1500, kKept = 1000;
  receiver.exec("BEGIN");
  for (int seq = 1; seq <= kTaken && !failed; seq++) {
    PQclear(
        control.run("SELECT dbms_alert.signal('cancel_test', $1)", {"t" + std::to_string(seq)}));
    PGresult* r = receiver.run("SELECT message, status FROM dbms_alert.waitone('cancel_test', 5)");
    const std::string message = PQgetvalue(r, 0, 0), status = PQgetvalue(r, 0, 1);
    PQclear(r);
    if (status != "0" || message != "t" + std::to_string(seq))
      return fail("in the long transaction: " + message + " status " + status);
  }
  receiver.exec("ROLLBACK");
  for (int seq = kTaken - kKept + 1; seq <= kTaken + 1 && !failed; seq++) {
    PGresult* r = receiver.run("SELECT message, status FROM dbms_alert.waitone('cancel_test', 0)");
    const std::string message = PQgetvalue(r, 0, 0), status = PQgetvalue(r, 0, 1);
    PQclear(r);
    const bool want_one = seq <= kTaken;
    if (want_one ? (status != "0" || message != "t" + std::to_string(seq)) : status != "1")
      return fail("given back after the long transaction: " + message + " status " + status +
                  " where t" + std::to_string(seq) + " was due");
  }
}

// ---------------------------------------------------------------------------------------------

int run_alerts() {
  const long total = env_long("ZIMPRA_CANCEL_ALERTS", 10000);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_CANCEL_SECONDS", 120));
  Conn control;
  if (!segment_clean(control)) {
    std::fprintf(stderr, "the segment is in use before the test\n");
    return 1;
  }
  Conn receiver;
  receiver.exec("SELECT dbms_alert.register('cancel_test')");
  std::atomic<long> received{0};
  long cancelled = 0;

  // The signaller keeps a few alerts ahead of the receiver, so that most waits find one at once
  // (the cancel then lands after the take as often as during the wait) and the segment never
  // fills (a full segment would drop alerts at commit, with a warning).
  std::thread signaller([&] {
    try {
      Conn c;
      c.prepare("s", "SELECT dbms_alert.signal('cancel_test', $1)", 1);
      for (long seq = 1; seq <= total && !failed; seq++) {
        while (seq - received.load() > 20 && !failed) {
          if (Clock::now() > deadline) return fail("signaller ran out of time");
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        PQclear(c.run_prepared("s", {std::to_string(seq)}));
      }
      if (c.warnings() > 0) fail("signaller: " + c.last_warning());
    } catch (const std::exception& e) {
      fail(std::string("signaller: ") + e.what());
    }
  });
  std::thread cancels(canceller, receiver.pid());

  try {
    while (received < total && !failed) {
      if (Clock::now() > deadline) {
        fail("receiver ran out of time at alert " + std::to_string(received.load()));
        break;
      }
      PGresult* r = cancellable(receiver, "SELECT name, message, status FROM dbms_alert.waitany(5)",
                                &cancelled);
      if (r == nullptr) continue;
      const std::string status = PQgetvalue(r, 0, 2);
      const std::string name = PQgetvalue(r, 0, 0);
      const std::string message = PQgetvalue(r, 0, 1);
      PQclear(r);
      // The signaller is never more than 20 ahead and never behind for 5 s.
      if (status != "0") {
        fail("waitany status " + status + " after alert " + std::to_string(received.load()));
        break;
      }
      const long want = received + 1;
      if (name != "cancel_test" || message != std::to_string(want)) {
        fail("alert " + name + "/" + message + " where " + std::to_string(want) + " was due");
        break;
      }
      received = want;
    }
  } catch (const std::exception& e) {
    fail(std::string("receiver: ") + e.what());
  }
  done = true;
  cancels.join();
  signaller.join();
  if (!failed) {
    // Nothing is left over: no alert came twice, none waits.
    PGresult* r = receiver.run("SELECT name, message, status FROM dbms_alert.waitany(0)");
    const std::string status = PQgetvalue(r, 0, 2);
    PQclear(r);
    if (status != "1") fail("an alert is left after the last one: status " + status);
  }
  try {
    if (!failed) keeps_the_last(control, receiver);
  } catch (const std::exception& e) {
    fail(std::string("long transaction: ") + e.what());
  }
  if (!failed) {
    receiver.exec("SELECT dbms_alert.removeall()");
    if (!failed && !segment_clean(control)) fail("the segment was not left clean");
  }
  return report("alerts", received, cancelled,
                std::chrono::duration<double>(Clock::now() - start).count());
}

// ---------------------------------------------------------------------------------------------

int run_unpacks() {
  const long messages = env_long("ZIMPRA_CANCEL_MESSAGES", 1000);
  constexpr int kItems = 10;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_CANCEL_SECONDS", 120));
  Conn control;
  if (!segment_clean(control)) {
    std::fprintf(stderr, "the segment is in use before the test\n");
    return 1;
  }
  Conn receiver;
  std::atomic<long> taken{0};
  long cancelled = 0, items = 0;

  // Message m carries the items m*100+1 .. m*100+kItems, numbers and texts in turn. The sender
  // keeps a few messages ahead of the receiver.
  std::thread sender([&] {
    try {
      Conn c;
      for (long m = 1; m <= messages && !failed; m++) {
        while (m - taken.load() > 5 && !failed) {
          if (Clock::now() > deadline) return fail("sender ran out of time");
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        for (int i = 1; i <= kItems; i++) {
          const std::string v = std::to_string(m * 100 + i);
          PQclear(c.run(i % 2 ? "SELECT dbms_pipe.pack_message($1::numeric)"
                              : "SELECT dbms_pipe.pack_message($1::text)",
                        {v}));
        }
        const std::string status = c.value("SELECT dbms_pipe.send_message('cancel_test', 5)");
        if (status != "0") return fail("send_message status " + status);
      }
    } catch (const std::exception& e) {
      fail(std::string("sender: ") + e.what());
    }
  });
  std::thread cancels(canceller, receiver.pid());

  try {
    for (long m = 1; m <= messages && !failed; m++) {
      // Receive until the message is in the buffer. A cancelled receive either took nothing (the
      // buffer is empty) or left its message in the buffer, all of it.
      for (;;) {
        if (Clock::now() > deadline) throw std::runtime_error("ran out of time");
        PGresult* r =
            cancellable(receiver, "SELECT dbms_pipe.receive_message('cancel_test', 5)", &cancelled);
        if (r != nullptr) {
          const std::string status = PQgetvalue(r, 0, 0);
          PQclear(r);
          if (status != "0") throw std::runtime_error("receive_message status " + status);
          break;
        }
        r = nullptr;
        while (r == nullptr)
          r = cancellable(receiver, "SELECT dbms_pipe.next_item_type()", &cancelled);
        const std::string type = PQgetvalue(r, 0, 0);
        PQclear(r);
        if (type == "9") break;
        if (type != "0") throw std::runtime_error("next item of type " + type + " after a cancel");
      }
      taken = m;
      for (int i = 1; i <= kItems; i++) {
        const std::string want = std::to_string(m * 100 + i);
        PGresult* r = nullptr;
        while (r == nullptr) {
          if (Clock::now() > deadline) throw std::runtime_error("ran out of time");
          r = cancellable(receiver,
                          i % 2 ? "SELECT dbms_pipe.unpack_message_number()"
                                : "SELECT dbms_pipe.unpack_message_text()",
                          &cancelled);
        }
        const std::string got = PQgetisnull(r, 0, 0) ? "NULL" : PQgetvalue(r, 0, 0);
        PQclear(r);
        if (got != want) throw std::runtime_error("item " + got + " where " + want + " was due");
        items++;
      }
      PGresult* r = nullptr;
      while (r == nullptr)
        r = cancellable(receiver, "SELECT dbms_pipe.next_item_type()", &cancelled);
      const std::string type = PQgetvalue(r, 0, 0);
      PQclear(r);
      if (type != "0") throw std::runtime_error("an item of type " + type + " after the last");
    }
  } catch (const std::exception& e) {
    fail(std::string("receiver: ") + e.what());
  }
  done = true;
  cancels.join();
  sender.join();
  if (!failed) {
    if (receiver.value("SELECT dbms_pipe.receive_message('cancel_test', 0)") != "1")
      fail("a message is left after the last one");
    if (!failed && !segment_clean(control)) fail("the segment was not left clean");
  }
  return report("unpacks", items, cancelled,
                std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s alerts|unpacks [conninfo]\n", argv[0]);
    return 2;
  }
  conninfo = argc > 2 ? argv[2] : "";
  const std::string mode = argv[1];
  if (mode == "alerts") return run_alerts();
  if (mode == "unpacks") return run_unpacks();
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
