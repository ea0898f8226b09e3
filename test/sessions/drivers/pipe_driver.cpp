// Many sessions on dbms_pipe at once, over libpq: the load test (`pipe_driver load CONNINFO`),
// the job queue (`pipe_driver jobqueue CONNINFO`), request/reply at scale (`pipe_driver scale
// CONNINFO`) and the bench cases (`pipe_driver bench CONNINFO`, `pipe_driver scale-bench
// CONNINFO`). Connects only where the PG* environment and CONNINFO point (the test cluster's
// socket); every loop is bounded in count and time.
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

#include "libpq_session.h"

namespace {

using namespace zimpra_drivers;

// ---------------------------------------------------------------------------------------------
// Load test

constexpr int kSenders = 16;
constexpr int kReceivers = 16;
// Sender i and receiver j both use the pipe with their own number modulo 4, so four senders feed
// four receivers on every pipe. The receivers work out how many messages to expect from kSenders /
// kPipes, so kSenders must stay a multiple of this value, and the name list in run_load needs one
// name per pipe.
constexpr int kPipes = 4;

// load_send returns the status of the send, and load_recv returns the status with the sender and
// sequence numbers, which stay NULL when nothing came. Items must be unpacked in the order they
// were packed. The text item has (q % 9) * 40 characters, so 0 for message 9 and 320 for message
// 8, which makes the messages differ in size. An item left over raises an error and so fails the
// receiver.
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

// What a receiver notes of a message: the sender's thread number, from 0, and the sequence number
// within that sender, from 1. The pair identifies a message in a run, and the count of each pair
// decides at the end whether it came exactly once.
struct Received {
  int sender;
  int seq;
};

// Starts the threads in a fixed order (senders, receivers, hog, the two victims) and then acts as
// the controller itself. The joins below rely on that order. After the joins it counts the
// deliveries, compares the shared memory figures with those from before the load, and returns 0
// only when all of it matches.
int run_load() {
  const int per_sender = static_cast<int>(env_long("ZIMPRA_PIPE_LOAD_MESSAGES", 10000));
  const int rounds = static_cast<int>(env_long("ZIMPRA_PIPE_LOAD_SIGNALS", 8));
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_PIPE_LOAD_SECONDS", 240));
  const std::string pipe_names[kPipes] = {"load_0", "load_1", "load_2", "load_3"};

  // Only the main thread uses this session: for the setup, as the controller during the load, and
  // for the final checks. A libpq connection must not be used by two threads at once, so the other
  // threads open their own.
  Conn control;
  control.exec(kLoadFunctions);
  // Pipes left by an interrupted run would hold old messages and shared memory. They go before the
  // free bytes are read, so that the figure taken next describes a segment without them.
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

  // Counts the messages taken from each pipe by its four receivers together, which is how a
  // receiver learns that its pipe is finished even when others took the last messages. The lists
  // in `got` need no lock: receiver j appends only to got[j], and they are read after the join.
  std::atomic<int> received_on[kPipes] = {};
  std::vector<std::vector<Received>> got(kReceivers);
  std::vector<std::thread> threads;

  for (int i = 0; i < kSenders; i++) {
    // The thread number is captured by value, since the loop variable moves on while the thread
    // starts. Everything else is captured by reference and must outlive the joins at the end of
    // this function.
    threads.emplace_back([&, i] {
      try {
        Conn c;
        // A fixed seed for each thread gives it the same sequence of time-outs in every run.
        // Receivers use 2000 + j, so their sequences differ from those of the senders.
        std::mt19937 rng(1000 + i);
        const int pipe = i % kPipes;
        // The second implicit pipe gets a count limit from the first send that creates it.
        const char* limit = pipe == 3 ? "16" : nullptr;
        for (int seq = 1; seq <= per_sender && !failed; seq++) {
          // Repeats the same sequence number until it is sent. The next number is not tried before
          // this one is stored, which is what lets a receiver demand rising numbers from each
          // sender.
          for (;;) {
            // Gives 0, 1 or 2 seconds, so sends that do not wait at all are mixed with sends that
            // wait for room. While the hog fills the segment or a count limit is reached, a
            // time-out is a normal outcome.
            const int timeout_s = static_cast<int>(rng() % 3);
            const std::string timeout = std::to_string(timeout_s);
            // Built by hand because Conn::run takes strings and cannot pass NULL, which a null
            // pointer means to libpq. Pipes 0 to 2 pass NULL as the limit and pipe 3 passes 16.
            // The two missing entries are filled in below from strings that live until the end of
            // this round.
            const char* values[5] = {pipe_names[pipe].c_str(), nullptr, nullptr, timeout.c_str(),
                                     limit};
            // Taken before the statement is sent, so the measured time covers the whole call. It
            // can only be longer than the wait in the server, which keeps the check for early
            // time-outs from raising false alarms.
            const auto t0 = Clock::now();
            const std::string s = std::to_string(i), q = std::to_string(seq);
            values[1] = s.c_str();
            values[2] = q.c_str();
            PGresult* r = PQexecParams(c.get(), "SELECT public.load_send($1, $2, $3, $4, $5)", 5,
                                       nullptr, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_TUPLES_OK) {
              // Every error fails, 53200 too: a send waits for room, even for the name of an
              // implicit pipe, rather than report the segment full.
              const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
              fail(std::string("send: ") + (state ? state : "no SQLSTATE") + " " +
                   PQresultErrorMessage(r));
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
        // All messages of the four senders on this pipe: with the default of 10000 messages per
        // sender, 10000 * (16 / 4) = 40000.
        const int expected = per_sender * (kSenders / kPipes);
        // The highest sequence number this receiver has had from each sender; 0 means none, as
        // numbering starts at 1. Gaps are normal because three other receivers take from the same
        // pipe: 7 after 3 is fine, but 5 after 7, or 7 again, is a failure.
        std::vector<int> last(kSenders, 0);
        while (received_on[pipe].load() < expected && !failed) {
          if (Clock::now() > deadline) return fail("receiver ran out of time");
          // Waits of 0 or 1 second keep the loop returning to the shared counter. A receiver that
          // finds the pipe empty because the others took the last messages therefore ends soon
          // after.
          const int timeout_s = static_cast<int>(rng() % 2);
          const std::string timeout = std::to_string(timeout_s);
          const auto t0 = Clock::now();
          // An error fails the receiver, 53200 too: a receive waits for room for the name of
          // the implicit pipe it makes.
          PGresult* r = c.run("SELECT status, s, q FROM public.load_recv($1, $2)",
                              {pipe_names[pipe], timeout});
          const bool ok = std::strcmp(PQgetvalue(r, 0, 0), "0") == 0;
          if (ok) {
            const int s = std::atoi(PQgetvalue(r, 0, 1));
            const int q = std::atoi(PQgetvalue(r, 0, 2));
            PQclear(r);
            // A sender's number also tells its pipe: sender 6 belongs on pipe 6 % 4 = 2. The range
            // is tested first because the number is used as an index into `last` here and into the
            // table of deliveries after the load.
            if (s < 0 || s >= kSenders || s % kPipes != pipe)
              return fail("message from sender " + std::to_string(s) + " on the wrong pipe");
            if (q <= last[s])
              return fail("sender " + std::to_string(s) + ": message " + std::to_string(q) +
                          " received after " + std::to_string(last[s]));
            last[s] = q;
            got[j].push_back({s, q});
            // Counted only after the message is in this receiver's list, so once the total is
            // reached no counted message is missing from the lists.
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
        // Packs and sends in one statement, waiting up to 1 second for room. The statement must
        // succeed, but its status is not looked at, as the hog need not win room in every round.
        // Purging 30 ms later frees the memory again, so the load meets full and free phases in
        // turn.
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
  // These hold round numbers rather than flags. Rounds count from 1 and the counters start at 0,
  // so a value left from an earlier round cannot be taken for the current one, and nothing has to
  // be reset between rounds.
  std::atomic<int> cancel_ready{0}, terminate_ready{0};
  std::atomic<int> cancel_hit{0}, terminate_hit{0};
  std::atomic<int> cancel_tokens{0}, terminate_tokens{0};
  threads.emplace_back([&] {
    try {
      Conn c;
      cancel_pid = c.pid();
      for (int r = 1; r <= rounds && !failed; r++) {
        // Published before the wait begins, so it only tells the controller that this round's wait
        // is about to start. The controller also asks the server whether the session sleeps before
        // it strikes.
        cancel_ready = r;
        try {
          c.exec("SELECT dbms_pipe.receive_message('victim_c', 60)");
          return fail("cancelled receive returned normally");
        } catch (const std::runtime_error&) {
          // 57014 is the SQLSTATE of a cancelled query. Another error, such as a lost connection,
          // also arrives as an exception here and must not pass for the cancel.
          if (c.last_sqlstate() != "57014")
            return fail("cancel gave SQLSTATE " + c.last_sqlstate());
        }
        // An item type of 0 means that the session's buffer holds nothing to unpack. This shows
        // that the cancelled wait did not take a message and then lose track of it.
        if (c.value("SELECT dbms_pipe.next_item_type()") != "0")
          return fail("a cancelled receive left a message in the buffer");
        // Set only after the buffer has been checked. The controller sends the token of this round
        // once it sees this value, so the token cannot arrive in the wait that was struck and can
        // only be taken by the receive that follows.
        cancel_hit = r;
        // The receive comes first in the select list and the unpack second, as the unpack reads
        // the message just received. The token is the round number, so a token that was delivered
        // twice or came late from an earlier round shows up as a mismatch.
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
  // Termination ends the backend, so this victim needs a new session in each round, whereas the
  // cancelled one keeps its session throughout. A second new session then takes the token, which
  // shows that the pipe still works after a waiter on it died.
  threads.emplace_back([&] {
    try {
      for (int r = 1; r <= rounds && !failed; r++) {
        {
          // The inner block closes the dead connection before the next one is opened under the
          // same name.
          Conn c;
          terminate_pid = c.pid();
          terminate_ready = r;
          // Uses libpq directly because an error is the expected end here. A terminated backend
          // may report an error or just drop the connection, so whatever is not a row result
          // counts as struck, without a look at the SQLSTATE.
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
      // Spreads the rounds out, so that the signals meet different phases of the load and of the
      // hog.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto strike = [&](std::atomic<int>& pid_of, std::atomic<int>& ready, std::atomic<int>& hit,
                        const char* signal_fn, const char* pipe) {
        // One limit of 20 seconds covers both halves of a strike: waiting until the victim sleeps,
        // and waiting until the signal has taken effect.
        const auto until = Clock::now() + std::chrono::seconds(20);
        int pid = 0;
        while (!failed && Clock::now() < until) {
          pid = pid_of.load();
          // Both conditions are needed. `ready` alone is set just before the statement starts,
          // when the victim may not sleep yet; a sleeping backend alone might still be in the
          // token wait of the round before. Together they show that the wait to be struck is in
          // progress.
          if (ready.load() == r && is_waiting(control, pid)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (failed) return;
        if (Clock::now() >= until) return fail(std::string("victim never waited on ") + pipe);
        control.run((std::string("SELECT ") + signal_fn + "($1::int)").c_str(),
                    {std::to_string(pid)});
        // The token may go out only after the victim has confirmed the hit. Sent earlier, it could
        // end the wait normally before the signal arrives, and the victim would report that as a
        // failure.
        while (!failed && hit.load() < r && Clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (hit.load() < r) return fail(std::string(signal_fn) + " did not reach the victim");
        control.run("SELECT dbms_pipe.pack_message($1::int), dbms_pipe.send_message($2, 10)",
                    {std::to_string(r), pipe});
      };
      // The two strikes of a round run one after the other on the controller's session, each
      // complete with its token before the next begins.
      strike(cancel_pid, cancel_ready, cancel_hit, "pg_cancel_backend", "victim_c");
      strike(terminate_pid, terminate_ready, terminate_hit, "pg_terminate_backend", "victim_t");
    }
  } catch (const std::exception& e) {
    fail(std::string("controller: ") + e.what());
  }

  // The senders and receivers are the first threads; the hog stops once they are done.
  for (int i = 0; i < kSenders + kReceivers; i++) threads[i].join();
  // Set after the senders and receivers are joined, so that the hog competes for memory until the
  // last message has arrived. Setting it earlier would leave the end of the load without that
  // pressure, and joining the hog before setting it would never return.
  load_done = true;
  for (size_t i = kSenders + kReceivers; i < threads.size(); i++) threads[i].join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // All threads are joined at this point, so first_failure can be read without its mutex.
  if (failed) {
    std::fprintf(stderr, "load test failed: %s\n", first_failure.c_str());
    return 1;
  }

  // Exactly once: every message of every sender, none twice.
  std::vector<std::vector<int>> seen(kSenders, std::vector<int>(per_sender + 1, 0));
  // The table above has per_sender + 1 columns because sequence numbers start at 1; column 0 stays
  // unused. Adding up over all receivers is what finds a message that two different receivers each
  // took once, which their own order checks cannot see.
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
  // Each victim counts a token after checking it, so a smaller number than the rounds means that a
  // victim stopped before it had gone through all of them.
  if (cancel_tokens != rounds || terminate_tokens != rounds) {
    std::fprintf(stderr, "victim tokens: %d and %d of %d\n", cancel_tokens.load(),
                 terminate_tokens.load(), rounds);
    return 1;
  }

  // Nothing is left queued; once the pipes are removed the allocator area is as free as before.
  const std::string queued =
      control.value("SELECT coalesce(sum(items), 0) FROM dbms_pipe.db_pipes");
  // Explicit pipes stay after their last message, so they have to be removed before the memory is
  // compared. The queue count was read before this, as removing a pipe would hide messages still
  // waiting in it.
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
      "%d cancelled and %d terminated waiting receivers; %d hog rounds\n",
      total, kSenders, kReceivers, kPipes, seconds, rounds, rounds, hog_rounds.load());
  std::printf(
      "after: %s messages queued, %s pipes, %s bytes free (before %s, all %s), consistent %s\n",
      queued.c_str(), pipes.c_str(), free_after.c_str(), free_before.c_str(), all_free.c_str(),
      consistent.c_str());
  // The free bytes are compared twice. Equality with the figure from before the load shows that
  // this run lost nothing; equality with the whole area less its tables shows that nothing at all
  // is allocated, which also reveals memory held since before the run.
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
  // Four settings from the environment size the run; the defaults give 8 * 500 = 4000 messages for
  // 4 workers. The deadline is only looked at between statements, so a call in progress may still
  // use up its own time-out after it.
  const int senders = static_cast<int>(env_long("ZIMPRA_JOBQUEUE_SENDERS", 8));
  const int per_sender = static_cast<int>(env_long("ZIMPRA_JOBQUEUE_MESSAGES", 500));
  const int workers = static_cast<int>(env_long("ZIMPRA_JOBQUEUE_WORKERS", 4));
  // The same numbers are written into the two SQL texts below. They must be changed together,
  // because the check for early time-outs measures against these constants while the server waits
  // by the numbers in the SQL.
  constexpr int kSendTimeout = 30, kReceiveTimeout = 5;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_JOBQUEUE_SECONDS", 120));

  {
    // Clears what an earlier run may have left in the queue: old messages would be counted as
    // duplicates or as unknown senders. The block closes this session before the threads start.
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
        // The select list runs from left to right: both numbers are packed, then the message is
        // sent. The status is therefore the third column, index 2.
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
            // Here every non-zero status is a failure, but fail() keeps only the first reason.
            // Calling honest_timeout first means that a time-out reported too early is recorded as
            // such, and the general message is used only when the wait was as long as promised.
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
        // The two unpack calls run even when the receive timed out. The loop relies on them not
        // raising an error in that case, since it reads the status only from a statement that
        // succeeded.
        PQprepare(c.get(), "r",
                  "SELECT dbms_pipe.receive_message('jobqueue', 5), "
                  "dbms_pipe.unpack_message_number(), dbms_pipe.unpack_message_number()",
                  0, nullptr);
        // The loop has no count of messages to reach. A worker ends when a receive returns a
        // non-zero status, normally after 5 seconds with nothing to take, so a good run lasts
        // about 5 seconds longer than its traffic.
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
          // Columns 1 and 2 are the sender and the sequence number in the order they were packed.
          // Only worker j writes to this list, so no lock is needed.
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
      // The numbers come out of the messages and are used as indexes next, so they are checked
      // first. A message left from a run with more senders or longer sequences would otherwise
      // write outside the table.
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
  // The queue's pipe was created by the first send or receive, not by create_pipe, so it should
  // disappear with its last message. The expected count is 0 over all pipes of the server, so
  // other users of dbms_pipe must be absent during the test.
  const std::string pipes = c.value("SELECT count(*) FROM dbms_pipe.db_pipes");
  std::printf("job queue: %ld messages from %d senders to %d workers in %.1f s; %s pipes left\n",
              total, senders, workers, seconds, pipes.c_str());
  // Kept apart from the failures above: all messages may have arrived through the other workers
  // even though one gave up too soon. With the default settings, a worker that finds nothing for 5
  // seconds while a sender is still sending makes the run fail here.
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
// At scale: request/reply clients, each with a private temporary reply pipe, sending messages of
// 64 KB to workers through request pipes, among thousands of pipes, in a segment sized for it.
// Every request and every reply arrives once, intact, and no call is refused; waiting receivers
// are cancelled and terminated meanwhile, and a terminated session's reply pipe goes with it.

const char* const kScaleFunctions = R"SQL(
CREATE OR REPLACE FUNCTION public.scale_payload(client integer, seq integer, bytes integer)
RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT left(repeat(md5(client || ':' || seq), bytes / 32 + 1), bytes)
$$;
CREATE OR REPLACE FUNCTION public.scale_request(pipe text, reply text, client integer,
                                                seq integer, bytes integer)
RETURNS integer LANGUAGE plpgsql AS $$
BEGIN
  PERFORM dbms_pipe.reset_buffer();
  PERFORM dbms_pipe.pack_message(reply);
  PERFORM dbms_pipe.pack_message(client);
  PERFORM dbms_pipe.pack_message(seq);
  PERFORM dbms_pipe.pack_message(public.scale_payload(client, seq, bytes));
  RETURN dbms_pipe.send_message(pipe, 30);
END $$;
-- A worker takes one request, checks it and sends the reply; status 1: none came within 1 s.
CREATE OR REPLACE FUNCTION public.scale_serve(pipe text, bytes integer, OUT status integer,
                                              OUT client integer, OUT seq integer)
LANGUAGE plpgsql AS $$
DECLARE
  reply text;
  payload text;
BEGIN
  status := dbms_pipe.receive_message(pipe, 1);
  IF status <> 0 THEN RETURN; END IF;
  reply := dbms_pipe.unpack_message_text();
  client := dbms_pipe.unpack_message_number();
  seq := dbms_pipe.unpack_message_number();
  payload := dbms_pipe.unpack_message_text();
  IF payload IS DISTINCT FROM public.scale_payload(client, seq, bytes)
     OR dbms_pipe.next_item_type() <> 0 THEN
    RAISE 'request % of client % arrived damaged', seq, client;
  END IF;
  PERFORM dbms_pipe.pack_message(seq);
  PERFORM dbms_pipe.pack_message(payload);
  IF dbms_pipe.send_message(reply, 30) <> 0 THEN
    RAISE 'the reply % to % was refused', seq, reply;
  END IF;
END $$;
-- One small message each to n implicit pipes; how many were sent.
CREATE OR REPLACE FUNCTION public.scale_park(n integer) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  sent integer := 0;
BEGIN
  FOR i IN 1..n LOOP
    PERFORM dbms_pipe.pack_message('parked ' || i);
    IF dbms_pipe.send_message('scale_park_' || i, 0) = 0 THEN sent := sent + 1; END IF;
  END LOOP;
  RETURN sent;
END $$;
CREATE OR REPLACE FUNCTION public.scale_reply(pipe text, client integer, bytes integer,
                                              OUT status integer, OUT seq integer)
LANGUAGE plpgsql AS $$
BEGIN
  status := dbms_pipe.receive_message(pipe, 30);
  IF status <> 0 THEN RETURN; END IF;
  seq := dbms_pipe.unpack_message_number();
  IF dbms_pipe.unpack_message_text() IS DISTINCT FROM public.scale_payload(client, seq, bytes)
     OR dbms_pipe.next_item_type() <> 0 THEN
    RAISE 'reply % to client % arrived damaged', seq, client;
  END IF;
END $$;
)SQL";

// A temporary private reply pipe named after the session; its name.
std::string reply_pipe(Conn& c) {
  // The name is unique to the session, so many clients can make their pipes without agreeing on
  // names. The pipe is temporary and goes when the session ends, so the caller must keep the
  // connection open for as long as it or another session uses the name.
  const std::string name = c.value("SELECT dbms_pipe.unique_session_name()");
  if (c.value("SELECT dbms_pipe.create_pipe($1, private => true, temporary => true)", {name}) !=
      "0")
    throw std::runtime_error("no slot for the reply pipe " + name);
  return name;
}

// Runs in phases: create the request pipes and the parked pipes, let all sessions connect, open
// the start gate, strike the victims from this thread while clients and workers exchange messages,
// then join. After that it checks the counts, sends one message of the largest size, drains the
// parked pipes and checks that the segment is empty. It returns 2 for sizes that do not fit
// together and 1 for a failed check.
int run_scale() {
  const int clients = static_cast<int>(env_long("ZIMPRA_SCALE_CLIENTS", 200));
  const int workers = static_cast<int>(env_long("ZIMPRA_SCALE_WORKERS", 20));
  const int total_pipes = static_cast<int>(env_long("ZIMPRA_SCALE_PIPES", 2000));
  const int requests = static_cast<int>(env_long("ZIMPRA_SCALE_REQUESTS", 10));
  const int bytes = static_cast<int>(env_long("ZIMPRA_SCALE_BYTES", 65536));
  const int rounds = static_cast<int>(env_long("ZIMPRA_SCALE_STRIKES", 4));
  const int alerts = static_cast<int>(env_long("ZIMPRA_SCALE_ALERTS", 20));
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(env_long("ZIMPRA_SCALE_SECONDS", 400));
  // Pipes that hold one small message each for the whole run, so that the registry is this
  // large while the load runs: all but the clients', the workers' and the two victims'.
  const int parked = total_pipes - clients - workers - 2;
  // With the defaults 2000 - 200 - 20 - 2 = 1778 pipes are parked. A negative number means that
  // the sessions alone need more pipes than the total asked for; that is a wrong setting rather
  // than a failed test, hence the exit status 2.
  if (parked < 0) {
    std::fprintf(stderr, "%d pipes cannot hold %d clients and %d workers\n", total_pipes, clients,
                 workers);
    return 2;
  }
  const std::string size = std::to_string(bytes);
  auto request_pipe = [](int w) { return "scale_req_" + std::to_string(w); };

  Conn control;
  control.exec(kScaleFunctions);
  PGresult* u0 = control.run(
      "SELECT pipe_slots, max_message_bytes, bytes_free FROM zimpra.shared_memory_usage()");
  std::printf("segment: %s pipe slots, messages up to %s bytes, %s bytes free\n",
              PQgetvalue(u0, 0, 0), PQgetvalue(u0, 0, 1), PQgetvalue(u0, 0, 2));
  const std::string free_before = PQgetvalue(u0, 0, 2);
  PQclear(u0);
  // Request pipes are created explicitly, so they remain while they are empty. Pipes that came and
  // went with their messages would make the count of the registry, checked before the load starts,
  // unreliable.
  for (int w = 0; w < workers; w++)
    if (control.value("SELECT dbms_pipe.create_pipe($1)", {request_pipe(w)}) != "0")
      return std::fprintf(stderr, "no slot for the request pipe %d\n", w), 1;
  const std::string parked_sent =
      control.value("SELECT public.scale_park($1)", {std::to_string(parked)});
  // scale_park sends with a time-out of 0 and counts the sends that succeeded, so a smaller number
  // means there was no slot or no memory for some of them. Going on would test a smaller registry
  // than the one asked for.
  if (parked_sent != std::to_string(parked)) {
    std::fprintf(stderr, "%s of %d parked messages sent\n", parked_sent.c_str(), parked);
    return 1;
  }

  // Counts the sessions that have connected and made their pipe: the clients, the workers and the
  // two victims. The watcher and the alert signaller make no pipe and are not counted, which is
  // why the gate waits for clients + workers + 2.
  std::atomic<int> ready{0};
  std::atomic<long> served_total{0};
  std::atomic<long> refused{0};
  // Widened before the multiplication, so that large settings do not overflow an int. The defaults
  // give 200 * 10 = 2000 requests, and as many replies.
  const long expected = static_cast<long>(clients) * requests;
  std::vector<std::vector<unsigned char>> served(clients, std::vector<unsigned char>(requests + 1));
  // Protects the table of served requests. Different workers serve the requests of one client, and
  // if a request were delivered twice, two workers would raise the same counter at the same time.
  std::mutex served_mutex;
  std::vector<std::thread> threads;
  // Everyone connects and makes its pipe before the first request, so that all pipes exist at
  // once while the load runs.
  auto await_start = [&] {
    while (ready.load() < clients + workers + 2 && !failed) {
      if (Clock::now() > deadline) return fail("the sessions did not all start");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  std::atomic<bool> started{false};
  // Threads wait here until the controller has seen all pipes. It also returns when something has
  // failed, so the loops that follow test `failed` again before they do any work.
  auto await_go = [&] {
    while (!started.load() && !failed) {
      if (Clock::now() > deadline) return fail("the load did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  for (int w = 0; w < workers; w++) {
    threads.emplace_back([&, w] {
      try {
        Conn c;
        c.prepare("serve", "SELECT status, client, seq FROM public.scale_serve($1, $2)", 2);
        ready++;
        await_go();
        // The workers stop when the total is reached, not when their own pipe is empty.
        // scale_serve waits at most 1 second, so a worker whose pipe gets nothing more looks at
        // the total again soon after the last request.
        while (served_total.load() < expected && !failed) {
          if (Clock::now() > deadline) return fail("worker ran out of time");
          const auto t0 = Clock::now();
          PGresult* r = c.run_prepared("serve", {request_pipe(w), size});
          const std::string status = PQgetvalue(r, 0, 0);
          if (status == "0") {
            const int client = std::atoi(PQgetvalue(r, 0, 1));
            const int seq = std::atoi(PQgetvalue(r, 0, 2));
            PQclear(r);
            // A request is identified by two numbers taken from the message, which are used as
            // indexes into the table right after. They are checked here rather than trusted to lie
            // within this run's sizes.
            if (client < 0 || client >= clients || seq < 1 || seq > requests)
              return fail("a request from nowhere: " + std::to_string(client) + "/" +
                          std::to_string(seq));
            {
              std::lock_guard<std::mutex> g(served_mutex);
              served[client][seq]++;
            }
            // Raised after the table entry, and only after scale_serve has sent the reply. When
            // the total is reached, the replies have therefore all been sent, though clients may
            // still be reading theirs.
            served_total++;
          } else {
            PQclear(r);
            // The 1 is the time-out written into scale_serve and has to change with it.
            if (!honest_timeout("worker " + std::to_string(w), 1, ms_since(t0))) return;
          }
        }
      } catch (const std::exception& e) {
        fail(std::string("worker: ") + e.what());
      }
    });
  }

  std::atomic<long> replies{0};
  for (int i = 0; i < clients; i++) {
    threads.emplace_back([&, i] {
      try {
        Conn c;
        const std::string reply = reply_pipe(c);
        // Registered before the client reports ready. Signals start only after the gate opens, so
        // all clients are registered before the first one and must see the whole sequence from 1.
        c.exec("SELECT dbms_alert.register('scale_alert')");
        c.prepare("ask", "SELECT public.scale_request($1, $2, $3, $4, $5)", 5);
        c.prepare("answer", "SELECT status, seq FROM public.scale_reply($1, $2, $3)", 3);
        ready++;
        await_go();
        const std::string id = std::to_string(i);
        for (int seq = 1; seq <= requests && !failed; seq++) {
          const std::string q = std::to_string(seq);
          // Walks round the request pipes, so that clients do not stay with one worker: with 20
          // workers, client 3 sends its requests 1, 2 and 3 to the pipes 4, 5 and 6, and request
          // 17 to pipe 0.
          PGresult* r =
              c.run_prepared("ask", {request_pipe((i + seq) % workers), reply, id, q, size});
          const std::string sent = PQgetvalue(r, 0, 0);
          PQclear(r);
          if (sent != "0") {
            refused++;
            return fail("client " + id + ": request " + q + " refused");
          }
          // A client has one request open at a time, so the next message on its reply pipe must
          // answer it. That is why a different number below is a failure and not just a reply out
          // of order.
          r = c.run_prepared("answer", {reply, id, size});
          const std::string status = PQgetvalue(r, 0, 0), got = PQgetvalue(r, 0, 1);
          PQclear(r);
          if (status != "0") {
            refused++;
            return fail("client " + id + ": no reply to request " + q);
          }
          if (got != q) return fail("client " + id + ": reply " + got + " to request " + q);
          replies++;
        }
        // Nothing more came than was asked for.
        if (!failed && c.value("SELECT dbms_pipe.receive_message($1, 0)", {reply}) != "1")
          fail("client " + id + ": a reply too many");
        // The alerts committed meanwhile, each once, in commit order.
        for (int k = 1; k <= alerts && !failed; k++) {
          // The alerts were signalled while the requests ran and are collected only now, so they
          // have to be kept for this session in the meantime. Each call takes one, and the message
          // must be the next number; a lost, repeated or swapped alert breaks the sequence at
          // once.
          PGresult* r = c.run("SELECT message, status FROM dbms_alert.waitone('scale_alert', 30)");
          const std::string message = PQgetvalue(r, 0, 0), status = PQgetvalue(r, 0, 1);
          PQclear(r);
          if (status != "0" || message != std::to_string(k))
            return fail("client " + id + ": alert " + std::to_string(k) + " came as status " +
                        status + " message " + message);
        }
        if (!failed && c.value("SELECT status FROM dbms_alert.waitany(0)") != "1")
          fail("client " + id + ": an alert too many");
      } catch (const std::exception& e) {
        fail(std::string("client: ") + e.what());
      }
    });
  }

  // Victims wait on their reply pipes with nothing asked: one is cancelled and then receives the
  // token sent afterwards, once; one is terminated, and its reply pipe goes with it, which ends
  // at once the wait of a watcher on that pipe.
  std::atomic<int> cancel_pid{0}, cancel_ready{0}, cancel_hit{0}, cancel_tokens{0};
  // The names are strings and cannot be atomic, so they are written and copied under the mutex
  // declared below. Each name is written by its own victim alone, so that victim can read it again
  // without the lock.
  std::string cancel_pipe, terminate_pipe;
  std::mutex pipe_names;
  std::atomic<int> terminate_pid{0}, terminate_ready{0}, terminate_hit{0};
  std::atomic<int> watcher_pid{0}, watcher_ready{0}, watcher_done{0};
  threads.emplace_back([&] {
    try {
      Conn c;
      {
        // This pipe serves all rounds, because a cancel ends the statement and not the session.
        // The lock is held while the pipe is created, so the name is complete when another thread
        // copies it.
        std::lock_guard<std::mutex> g(pipe_names);
        cancel_pipe = reply_pipe(c);
      }
      cancel_pid = c.pid();
      ready++;
      await_go();
      for (int r = 1; r <= rounds && !failed; r++) {
        cancel_ready = r;
        try {
          c.run("SELECT dbms_pipe.receive_message($1, 60)", {cancel_pipe});
          return fail("cancelled receive returned normally");
        } catch (const std::runtime_error&) {
          if (c.last_sqlstate() != "57014")
            return fail("cancel gave SQLSTATE " + c.last_sqlstate());
        }
        // Tells the controller that the cancel took effect, and so allows it to send the token.
        // The receive below can then find that token without competing with the wait that was
        // struck.
        cancel_hit = r;
        PGresult* res =
            c.run("SELECT dbms_pipe.receive_message($1, 30), dbms_pipe.unpack_message_number()",
                  {cancel_pipe});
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
        // A new session in each round, as the one before was terminated. Its reply pipe is new as
        // well, and the old one must be gone with its session, which the controller checks.
        Conn c;
        {
          std::lock_guard<std::mutex> g(pipe_names);
          terminate_pipe = reply_pipe(c);
        }
        terminate_pid = c.pid();
        // Only the first round takes part in the start gate. Counting later sessions too would
        // raise `ready` above the number the gate was made for, and the gate is open by then
        // anyway.
        if (r == 1) {
          ready++;
          await_go();
        }
        // Set after the name and the pid are published. The watcher and the controller read those
        // two only once they see this round number, so they get the values of this round.
        terminate_ready = r;
        PGresult* res = PQexecParams(
            c.get(), "SELECT dbms_pipe.receive_message($1, 60)", 1, nullptr,
            std::vector<const char*>{terminate_pipe.c_str()}.data(), nullptr, nullptr, 0);
        const bool errored = PQresultStatus(res) != PGRES_TUPLES_OK;
        PQclear(res);
        if (!errored) return fail("terminated receive returned normally");
        terminate_hit = r;
      }
    } catch (const std::exception& e) {
      fail(std::string("terminate victim: ") + e.what());
    }
  });
  threads.emplace_back([&] {
    try {
      Conn c;
      watcher_pid = c.pid();
      for (int r = 1; r <= rounds && !failed; r++) {
        // Waits for this round's name before copying it. Without this the watcher could pick up
        // the name of the session terminated in the round before and wait on the wrong pipe.
        while (terminate_ready.load() < r && !failed) {
          if (Clock::now() > deadline) return fail("the terminate victim did not wait");
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string pipe;
        {
          std::lock_guard<std::mutex> g(pipe_names);
          pipe = terminate_pipe;
        }
        watcher_ready = r;
        const auto t0 = Clock::now();
        const std::string status = c.value("SELECT dbms_pipe.receive_message($1, 60)", {pipe});
        // The call has a time-out of 60 seconds, so a status of 1 within 20 seconds cannot come
        // from waiting it out. It shows that the end of the pipe itself woke the watcher.
        if (status != "1" || ms_since(t0) > 20000)
          return fail("the watcher of a terminated session's pipe got status " + status +
                      " after " + std::to_string(ms_since(t0)) + " ms");
        watcher_done = r;
      }
    } catch (const std::exception& e) {
      fail(std::string("watcher: ") + e.what());
    }
  });

  // Alerts of one name that every client registered for, committed one by one while the load
  // runs: none may be dropped.
  threads.emplace_back([&] {
    try {
      Conn c;
      await_go();
      for (int k = 1; k <= alerts && !failed; k++)
        c.run("SELECT dbms_alert.signal('scale_alert', $1)", {std::to_string(k)});
      // A dropped alert does not make the signal fail; it shows as a warning at commit, which the
      // connection counts. The clients would notice the gap too, but this names the cause.
      if (c.warnings() > 0) fail("signaller: " + c.last_warning());
    } catch (const std::exception& e) {
      fail(std::string("signaller: ") + e.what());
    }
  });

  long strikes = 0;
  try {
    await_start();
    const std::string pipes = control.value("SELECT count(*) FROM dbms_pipe.db_pipes");
    // With the defaults 1778 parked + 200 reply + 20 request + 2 victims' pipes = 2000. The check
    // runs before the gate opens, so the load is known to run beside a registry of the size asked
    // for.
    if (!failed && pipes != std::to_string(total_pipes))
      fail("the registry holds " + pipes + " pipes, not " + std::to_string(total_pipes));
    started = true;
    // Returns true once the session of round r sleeps in its wait. It returns false only when a
    // failure is recorded, by this call or by another thread, so the caller can simply leave its
    // loop.
    auto await_waiting = [&](std::atomic<int>& pid_of, std::atomic<int>& ready_round, int r) {
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (!failed && Clock::now() < until)
        if (ready_round.load() == r && is_waiting(control, pid_of.load()))
          return true;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!failed) fail("a victim never waited");
      return false;
    };
    for (int r = 1; r <= rounds && !failed; r++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!await_waiting(cancel_pid, cancel_ready, r)) break;
      control.run("SELECT pg_cancel_backend($1::int)", {std::to_string(cancel_pid.load())});
      // No token before the hit is confirmed, for the same reason as in the load test. Once the
      // deadline passes, fail() sets the flag that ends this loop.
      while (!failed && cancel_hit.load() < r) {
        if (Clock::now() > deadline) fail("the cancel did not reach the victim");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      std::string pipe;
      {
        std::lock_guard<std::mutex> g(pipe_names);
        pipe = cancel_pipe;
      }
      control.run("SELECT dbms_pipe.pack_message($1::int), dbms_pipe.send_message($2, 10)",
                  {std::to_string(r), pipe});
      strikes++;

      // Victim and watcher must both be asleep before the signal goes out. If the watcher came to
      // the pipe after the session had died, the run would say nothing about waking a receiver
      // that is already waiting.
      if (!await_waiting(terminate_pid, terminate_ready, r)) break;
      if (!await_waiting(watcher_pid, watcher_ready, r)) break;
      // Copied now, because the victim connects again and publishes a new pid as soon as it
      // notices its end. The wait for the exit below must follow the old backend.
      const int pid = terminate_pid.load();
      {
        std::lock_guard<std::mutex> g(pipe_names);
        pipe = terminate_pipe;
      }
      control.run("SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
      // The signal only asks the backend to end. The reply pipe goes when the session ends, so the
      // registry is looked at only after the backend has left the list of sessions.
      if (!await_exit(control, pid)) break;
      while (!failed && watcher_done.load() < r) {
        if (Clock::now() > deadline)
          fail("the watcher kept waiting on a terminated session's pipe");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (control.value("SELECT count(*) FROM dbms_pipe.db_pipes WHERE name = $1", {pipe}) != "0")
        fail("the terminated session's reply pipe " + pipe + " stayed");
      strikes++;
    }
  } catch (const std::exception& e) {
    fail(std::string("controller: ") + e.what());
  }
  // Opens the gate also when an exception left the block above before it did so, so that no thread
  // is held there while this one waits in the joins.
  started = true;
  if (failed) {
    // Victims would wait out their time-outs.
    for (int pid : {cancel_pid.load(), terminate_pid.load(), watcher_pid.load()})
      if (pid != 0)
        PQclear(PQexecParams(control.get(), "SELECT pg_cancel_backend($1::int)", 1, nullptr,
                             std::vector<const char*>{std::to_string(pid).c_str()}.data(), nullptr,
                             nullptr, 0));
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "scale test failed: %s\n", first_failure.c_str());
    return 1;
  }
  // Looks for a count of exactly 1, so a request that was lost and one that was served twice are
  // both found, even when the total of served requests happens to be right.
  for (int i = 0; i < clients; i++)
    for (int q = 1; q <= requests; q++)
      if (served[i][q] != 1) {
        std::fprintf(stderr, "request %d of client %d served %d times\n", q, i, served[i][q]);
        return 1;
      }
  if (replies.load() != expected || cancel_tokens.load() != rounds) {
    std::fprintf(stderr, "%ld of %ld replies, %d of %d tokens\n", replies.load(), expected,
                 cancel_tokens.load(), rounds);
    return 1;
  }

  // The largest message the settings allow is stored and arrives whole; a byte more is refused
  // when packed. Its block is of a class beyond the design's largest when the settings are.
  {
    // The text length leaves 48 bytes for the headers and is rounded down to a multiple of 8. A
    // limit of 100003 bytes, for example, leaves 99955, and 99955 / 8 * 8 = 99952 characters; one
    // character more would need the next step of 8 and no longer fit.
    const long largest = std::atol(
        control.value("SELECT max_message_bytes FROM zimpra.shared_memory_usage()").c_str());
    // What a packed message may take, less its header and the item's: the text, in steps of 8.
    const std::string text = std::to_string((largest - 16 - 16 - 16) / 8 * 8);
    const std::string sent = control.value(
        "SELECT dbms_pipe.pack_message(repeat('L', $1::int)) IS NOT NULL AND "
        "dbms_pipe.send_message('scale_largest', 0) = 0",
        {text});
    const std::string back = control.value(
        "SELECT dbms_pipe.receive_message('scale_largest', 0) = 0 AND "
        "dbms_pipe.unpack_message_text() = repeat('L', $1::int)",
        {text});
    if (sent != "t" || back != "t")
      return std::fprintf(stderr, "the largest message (%s bytes of text) did not travel\n",
                          text.c_str()),
             1;
    try {
      control.run("SELECT dbms_pipe.pack_message(repeat('L', $1::int + 1))", {text});
      std::fprintf(stderr, "a message above the largest was packed\n");
      return 1;
    } catch (const std::runtime_error&) {
      // 53200 is the SQLSTATE for running out of memory, the refusal expected here. Another error
      // is passed on, so that main reports it and the run fails.
      if (control.last_sqlstate() != "53200") throw;
    }
    control.exec("SELECT dbms_pipe.reset_buffer()");
  }

  // The parked messages, each once; their implicit pipes go with them.
  const std::string drained =
      control.value(("SELECT count(*) FROM generate_series(1, " + std::to_string(parked) +
                     ") i WHERE dbms_pipe.receive_message('scale_park_' || i, 0) = 0 AND "
                     "dbms_pipe.unpack_message_text() = 'parked ' || i")
                        .c_str());
  // The request pipes were created explicitly and would stay for good, unlike the parked ones,
  // which end with their message.
  for (int w = 0; w < workers; w++)
    control.run("SELECT dbms_pipe.remove_pipe($1)", {request_pipe(w)});
  // The clients' reply pipes went with their sessions.
  const auto until = Clock::now() + std::chrono::seconds(30);
  std::string left;
  // A client connection is closed before its backend has finished its clean-up, so the pipes may
  // vanish a little later. This loop and the next share one limit of 30 seconds; when it runs out
  // they go on, and a pipe that is still there fails the comparison below.
  while ((left = control.value("SELECT count(*) FROM dbms_pipe.db_pipes")) != "0" &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (control.value("SELECT events + session_locks FROM zimpra.shared_memory_usage()") != "0" &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PGresult* u = control.run(
      "SELECT bytes_free, total_bytes - table_bytes, consistent FROM zimpra.shared_memory_usage()");
  const std::string free_after = PQgetvalue(u, 0, 0), all_free = PQgetvalue(u, 0, 1),
                    consistent = PQgetvalue(u, 0, 2);
  PQclear(u);
  std::printf(
      "scale: %d clients with temporary private reply pipes, %d workers, %d pipes, %ld requests "
      "and replies of %d bytes and %d alerts to every client in %.1f s; %ld waits cancelled or "
      "terminated; %s of %d parked messages back\n",
      clients, workers, total_pipes, expected, bytes, alerts, seconds, strikes, drained.c_str(),
      parked);
  std::printf("after: %s pipes, %s bytes free (before %s, all %s), consistent %s\n", left.c_str(),
              free_after.c_str(), free_before.c_str(), all_free.c_str(), consistent.c_str());
  // Only the comparison with the whole free area counts here. The figure from before the run is
  // printed for the reader but does not decide the result.
  if (drained != std::to_string(parked) || left != "0" || free_after != all_free ||
      consistent != "t" || refused.load() != 0) {
    std::fprintf(stderr, "the segment was not left clean\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Bench

struct Stats {
  // Messages per second over the whole run. The two latencies are in nanoseconds from just before
  // the send to the return of the receive; in a run that is not paced they also contain the time a
  // message spent queued behind others.
  double per_second = 0;
  double p50_ns = 0;
  double p99_ns = 0;
};

// Waits for notifications on a LISTENing connection; returns the payloads' send stamps.
template <typename OnPayload>
void consume_notifications(PGconn* c, long count, OnPayload on_payload) {
  long seen = 0;
  // The 120 seconds are the limit for all `count` notifications together, not for each wait.
  const auto until = Clock::now() + std::chrono::seconds(120);
  for (;;) {
    // Notifications that came with a query's result are already in libpq's buffer.
    if (!PQconsumeInput(c)) throw std::runtime_error(PQerrorMessage(c));
    // Takes everything that has arrived before looking at the count, so one call may consume more
    // than `count`. Callers that go on to wait for further notifications must not have more than
    // `count` on the way. PQnotifies hands over ownership, so each one is freed here.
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
    // Wakes at least once a second, so that the time limit is tested even when nothing arrives.
    // The value is set anew in each round because select may change it on Linux. A result of 0, no
    // data yet, just leads into the next round.
    timeval tv{1, 0};
    if (select(sock + 1, &in, nullptr, nullptr, &tv) < 0) throw std::runtime_error("select failed");
  }
}

// One sender and one receiver session, one message per statement (one commit each).
// `paced`: the next message goes only after the previous one arrived, to time each trip alone.
Stats one_per_statement(bool pipe, long count, bool paced) {
  // Times the same traffic either over a pipe or over NOTIFY. The payload is the sender's clock
  // reading, and the receiver subtracts it from its own; that works because both sides are threads
  // of one process and read the same steady clock.
  Conn sender, receiver;
  std::atomic<long> arrived{0};
  std::vector<long long> lat;
  // Reserved in advance, so that growing the list does not disturb the times being measured. Only
  // the receiving thread writes to it, and it is read after the join.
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
          // Lets a paced sender go on. It is raised after the latency is stored, so the receiver's
          // bookkeeping for one message does not overlap with the next trip.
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
      // Message i, counted from 0, waits until i messages have arrived, so none is on its way when
      // it starts. The loop yields instead of sleeping, because a sleep would add its own delay
      // between the trips. The 30 seconds keep it from spinning for ever.
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (arrived.load() < i && !failed && Clock::now() < until) std::this_thread::yield();
    }
    // Read after the pacing wait and right before the send, so the wait is not counted as latency.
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
  // For 300 latencies the median is the sorted element 0.5 * 299 + 0.5 = 150, and the 99th
  // percentile is element 296, as 0.99 * 299 + 0.5 = 296.51 is cut to a whole number. The helper
  // sorts the list in place.
  s.p50_ns = percentile(lat, 0.5);
  s.p99_ns = percentile(lat, 0.99);
  return s;
}

// Runs `receive` on a thread of its own and `send` here, and returns the messages per second of
// the pair; the first failure of either side is raised once both are done.
template <typename Receive, typename Send>
double timed_pair(long count, Receive receive, Send send) {
  // The clock starts before the receiver's thread does, so starting it is part of the time. With
  // the large counts used here that share is small.
  const auto t0 = Clock::now();
  std::thread rt([&] {
    try {
      receive();
    } catch (const std::exception& e) {
      // An exception that left a thread would end the whole program, so it is turned into a
      // recorded failure and raised again in the calling thread after the join.
      fail(e.what());
    }
  });
  try {
    send();
  } catch (const std::exception& e) {
    // Caught here too, because leaving the function with the receiving thread still running would
    // end the program. The join comes first in all cases, then the failure is raised.
    fail(e.what());
  }
  rt.join();
  // The flag belongs to the whole process and is not reset, so after one failed case a later one
  // would raise the same failure instead of reporting a number.
  if (failed) throw std::runtime_error(first_failure);
  return count / std::chrono::duration<double>(Clock::now() - t0).count();
}

// NOTIFY on `channel`, committed 1000 at a time, received by `receiver`, which LISTENs on it.
double notify_in_batches(Conn& sender, Conn& receiver, const char* channel, long count) {
  // Each payload is a different number because PostgreSQL drops repeated notifications with the
  // same channel and payload within one transaction, and the receiver would then wait for messages
  // that never come. count() keeps the answer to one row instead of a thousand.
  const std::string sql = std::string("SELECT count(pg_notify('") + channel +
                          "', i::text)) FROM generate_series($1::int, $2::int) i";
  return timed_pair(
      count, [&] { consume_notifications(receiver.get(), count, [](const char*) {}); },
      [&] {
        // One statement is one commit. `last` is inclusive: a count of 2500 gives the ranges 0 to
        // 999, 1000 to 1999 and 2000 to 2499.
        for (long first = 0; first < count && !failed; first += 1000) {
          const long last = std::min(count, first + 1000) - 1;
          PQclear(sender.run(sql.c_str(), {std::to_string(first), std::to_string(last)}));
        }
      });
}

// A PL/pgSQL loop sends `count` messages to a receiving loop in another session.
double plpgsql_loops(long count) {
  Conn sender, receiver;
  sender.exec("SELECT dbms_pipe.purge('bench_loop')");
  const std::string n = std::to_string(count);
  // A DO block takes no parameters, so the count is written into the text. A receive that times
  // out raises an error instead of trying again, which ends the thread and fails the case.
  const std::string recv_sql =
      "DO $$ DECLARE n int := 0; BEGIN WHILE n < " + n +
      " LOOP IF dbms_pipe.receive_message('bench_loop', 30) = 0 THEN n := n + 1; "
      "PERFORM dbms_pipe.unpack_message_number(); ELSE RAISE 'receive timed out'; END IF; END "
      "LOOP; END $$";
  const std::string send_sql =
      "DO $$ BEGIN FOR i IN 1.." + n +
      " LOOP PERFORM dbms_pipe.pack_message(i); IF dbms_pipe.send_message('bench_loop', 30) <> 0 "
      "THEN RAISE 'send timed out'; END IF; END LOOP; END $$";
  return timed_pair(
      count, [&] { receiver.exec(recv_sql.c_str()); }, [&] { sender.exec(send_sql.c_str()); });
}

// NOTIFY batched 1000 per commit, received by a LISTENing session.
double notify_batched(long count) {
  Conn sender, receiver;
  // Must be in effect before the first notification is committed, since a session gets only those
  // committed after it began to listen. The statement has finished when exec returns, and the
  // sender starts after that.
  receiver.exec("LISTEN bench_batch");
  return notify_in_batches(sender, receiver, "bench_batch", count);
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
        // One statement waits for the ping and then answers it, without packing anything, as only
        // the arrival of the message matters. The select list must keep this order, or B would
        // answer before it was asked.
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
          // Waits for exactly one notification. That is enough because A does not send its next
          // ping before it has this round's answer.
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
    // The pipe statement sends and then waits for the answer before it ends, which works because a
    // pipe message reaches the other session before the sender's transaction commits. A
    // notification is delivered only at commit, so in the other case the wait has to come after
    // the statement.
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
      // Starts the query without waiting for its result, so one thread can keep many sessions
      // waiting at the same time. The connections must then stay untouched until their results are
      // fetched in the destructor.
      if (!PQsendQuery(conns_.back()->get(), sql.c_str()))
        throw std::runtime_error("idle waiter did not start");
    }
    Conn c;
    const auto until = Clock::now() + std::chrono::seconds(30);
    // Returns only when the server shows exactly n sessions asleep in such a wait. Otherwise a
    // bench could begin while some of them are still starting and measure that work as well.
    while (c.value("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Extension' "
                   "AND query LIKE '%bench_idle_%' AND state = 'active'") != std::to_string(n)) {
      if (Clock::now() > until) throw std::runtime_error("idle waiters did not wait");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~IdleWaiters() {
    Conn c;
    // An empty message to each pipe ends its receive at once; without it the results would come
    // only after the 600-second time-out. They are then read until there are no more, and the
    // connections close when the members are destroyed.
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
  // The quick counts only show that the cases work. Every case prints one line of JSON with its
  // result, the comparison value and their ratio.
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
  // Flushed after every case, so that the finished results are out even if a later case fails or
  // the reader takes them from a pipe.
  std::fflush(stdout);

  // Latency is measured in separate, paced runs with fewer messages; in the runs above, messages
  // may queue and their latency would mostly show the length of the queue. Here a ratio below 1 is
  // the better one, unlike in the cases that count messages per second.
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
    // The block ends the waiters before the next case runs. The comparison value is the pipe
    // result from just before, so the ratio shows what sleeping sessions cost the two active ones:
    // 0.8 would mean a fifth fewer round trips.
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
  // Each setting goes in a statement of its own, because ALTER SYSTEM cannot run inside a
  // transaction block and several statements in one string would form one. Resetting removes the
  // override, so turning durability off relies on the cluster's own configuration having these
  // settings off.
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
    // Opens a new session in each round, since a new one starts with the settings the server has
    // by then. The measurement must not begin before that, or part of it would run under the old
    // settings.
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
      // Done once before the cases, whose sessions all need the extension. The block closes the
      // session again, so that it does not sit beside the ones being measured.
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
        // Puts the cluster back before passing the error on. Otherwise a failed case would leave
        // the durable settings in place, and later runs labelled as having them off would measure
        // something else.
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

// ---------------------------------------------------------------------------------------------
// Bench at scale: the per-message cost of pipes as the registry grows and while many sessions
// hold reply pipes, beside NOTIFY on as many channels and with as many listening sessions. Run on
// a cluster whose segment is sized for 10,000 pipes and whose connections allow 200 more sessions.

// Two sessions: a PL/pgSQL loop sends `count` messages to bench_scale_0, one of the pipes of the
// registry, and another receives them and checks each. What changes from case to case is only
// what else the segment holds.
double pipes_loop(long count) {
  Conn sender, receiver;
  // Both loops run from 0 to count - 1 inclusive, which is `count` messages. The receiver compares
  // each number with its own loop counter, so a lost, repeated or swapped message raises an error
  // instead of giving a wrong rate.
  const std::string cs = std::to_string(count - 1);
  const std::string send_sql =
      "DO $$ BEGIN FOR i IN 0.." + cs +
      " LOOP PERFORM dbms_pipe.pack_message(i); IF dbms_pipe.send_message('bench_scale_0', 30) <> "
      "0 THEN RAISE 'send timed out'; END IF; END LOOP; END $$";
  const std::string recv_sql =
      "DO $$ BEGIN FOR i IN 0.." + cs +
      " LOOP IF dbms_pipe.receive_message('bench_scale_0', 30) <> 0 THEN RAISE 'receive timed "
      "out'; END IF; IF dbms_pipe.unpack_message_number() <> i THEN RAISE 'message % out of "
      "order', i; END IF; END LOOP; END $$";
  return timed_pair(
      count, [&] { receiver.exec(recv_sql.c_str()); }, [&] { sender.exec(send_sql.c_str()); });
}

// Nanoseconds that process `pid` has run on a CPU (the kernel's scheduler statistics): what a
// statement costs, whatever else the machine runs meanwhile.
double cpu_ns(int pid) {
  // Reads the local /proc, so the server must run on the same machine as the driver. The first
  // number in the file is the time spent running; only that one is read.
  const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) throw std::runtime_error("cannot read " + path);
  unsigned long long on_cpu = 0;
  const int got = std::fscanf(f, "%llu", &on_cpu);
  std::fclose(f);
  if (got != 1) throw std::runtime_error("cannot read " + path);
  return static_cast<double>(on_cpu);
}

// The cost of one message, sent and received in one session on bench_scale_0 in a PL/pgSQL
// loop: the backend's CPU time per message, in ns, without the scheduling of two sessions.
double pipe_cost(long count) {
  Conn c;
  c.exec("SELECT dbms_pipe.unique_session_name()");  // attached before the clock starts
  // Read after the first call into the extension, so that connecting and attaching are not charged
  // to the messages.
  const double t0 = cpu_ns(c.pid());
  // Both time-outs are 0, because the session is its own partner: the message it has just sent
  // must be there at once, and waiting for another session would be a mistake. The pipe must be
  // empty beforehand, or the comparison with i fails.
  c.exec(("DO $$ BEGIN FOR i IN 0.." + std::to_string(count - 1) +
          " LOOP PERFORM dbms_pipe.pack_message(i); IF dbms_pipe.send_message('bench_scale_0', 0) "
          "<> 0 OR dbms_pipe.receive_message('bench_scale_0', 0) <> 0 OR "
          "dbms_pipe.unpack_message_number() <> i THEN RAISE 'message % lost', i; END IF; END "
          "LOOP; END $$")
             .c_str());
  // The cost of starting and compiling the block is included but spread over `count` messages,
  // which is one reason for a large count.
  return (cpu_ns(c.pid()) - t0) / count;
}

// The same over NOTIFY: the receiver LISTENs on the channels bench_scale_0 .. bench_scale_<n-1>,
// as the pipes' registry holds n pipes, and the notifications go to bench_scale_0, committed 1000
// at a time.
double notify_loop(int n, long count) {
  Conn sender, receiver;
  std::string listen;
  // One string with a LISTEN for each channel, sent in a single call. Only the first channel gets
  // notifications; the others are there so that the listener has as many channels as the registry
  // has pipes.
  for (int i = 0; i < n; i++) listen += "LISTEN bench_scale_" + std::to_string(i) + ";";
  receiver.exec(listen.c_str());
  return notify_in_batches(sender, receiver, "bench_scale_0", count);
}

// Sessions that stay for as long as the object lives: each creates a private temporary reply
// pipe and waits on it (or, for NOTIFY, LISTENs on a channel of its own and stays idle).
class ReplySessions {
 public:
  ReplySessions(int n, bool pipe) : pipe_(pipe) {
    for (int i = 0; i < n; i++) {
      conns_.push_back(std::make_unique<Conn>());
      Conn& c = *conns_.back();
      if (pipe) {
        // The position in both lists is the same: names_[i] is the pipe of conns_[i]. In the
        // NOTIFY case the list of names stays empty.
        names_.push_back(reply_pipe(c));
        const std::string sql = "SELECT dbms_pipe.receive_message('" + names_.back() + "', 600)";
        if (!PQsendQuery(c.get(), sql.c_str()))
          throw std::runtime_error("a reply wait did not start");
      } else {
        c.exec(("LISTEN bench_reply_" + std::to_string(i)).c_str());
      }
    }
    // A LISTEN is complete when exec returns, so only the pipe sessions, whose queries were merely
    // started, have to be waited for.
    if (!pipe) return;
    Conn probe;
    const auto until = Clock::now() + std::chrono::seconds(60);
    // Finds the waits by the text of their query, which relies on unique_session_name giving names
    // that begin with PG$PIPE$. With another prefix the count would not reach n, and the
    // constructor would give up after 60 seconds.
    while (probe.value("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Extension' "
                       "AND query LIKE '%receive_message(''PG$PIPE$%' AND state = 'active'") !=
           std::to_string(n)) {
      if (Clock::now() > until) throw std::runtime_error("the reply sessions did not wait");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ReplySessions() {
    if (!pipe_) return;
    // An exception that left a destructor would end the program, so a problem here is only
    // printed. The empty messages end the waits; the pipes are temporary and go when the
    // connections close with the members.
    try {
      Conn c;
      for (const std::string& name : names_) c.run("SELECT dbms_pipe.send_message($1, 0)", {name});
      for (auto& w : conns_)
        while (PGresult* r = PQgetResult(w->get())) PQclear(r);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the reply sessions did not end cleanly: %s\n", e.what());
    }
  }

 private:
  bool pipe_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<std::string> names_;
};

// The median of `reps` runs of f.
template <typename F>
double median_of(int reps, F f) {
  // The results are cut to whole numbers, which is precise enough for messages per second. Seven
  // runs give element 0.5 * 6 + 0.5 = 3 of the sorted list, the middle one; a single run gives
  // that run.
  std::vector<long long> v;
  for (int i = 0; i < reps; i++) v.push_back(static_cast<long long>(f()));
  return percentile(v, 0.5);
}

// Measures in two parts. First the same traffic runs with 30, 1000 and 10000 pipes in the
// registry; then the registry goes back to 30 pipes and 200 waiting sessions are added. The cost
// per message among 30 pipes without those sessions is the base for both parts.
int run_scale_bench() {
  const bool quick = env_long("ZIMPRA_BENCH_QUICK", 0) == 1;
  const long count = quick ? 5000 : 100000;
  const int reps = quick ? 1 : 7;
  const int reply_sessions = 200;
  try {
    Conn setup;
    setup.exec("SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS zimpra");
    PGresult* u = setup.run("SELECT segment_bytes, pipe_slots FROM zimpra.shared_memory_usage()");
    const std::string segment = PQgetvalue(u, 0, 0), slots = PQgetvalue(u, 0, 1);
    PQclear(u);
    // The registry is grown and shrunk between the runs, which go round the three sizes in
    // turn, so that a drift of the machine's load over the run falls on all three alike.
    const int sizes[] = {30, 1000, 10000};
    std::vector<long long> pipe_runs[3], notify_runs[3], cost_runs[3];
    // How many pipes the registry holds now: bench_scale_0 up to bench_scale_<made - 1>. The
    // helper below changes only the difference.
    int made = 0;
    auto registry = [&](int n) {
      // From 30 to 1000 it creates the pipes 30 to 999; from 10000 to 30 it removes the pipes 30
      // to 9999; for an unchanged size it does nothing. As the smallest size used is 30,
      // bench_scale_0, which carries the traffic, stays throughout.
      if (n > made) {
        setup.run(
            "SELECT count(dbms_pipe.create_pipe('bench_scale_' || i)) FROM "
            "generate_series($1::int, $2::int - 1) i",
            {std::to_string(made), std::to_string(n)});
        // Every pipe but the one in use holds a small message, as a registry in use would.
        setup.exec(("DO $$ BEGIN FOR i IN " + std::to_string(std::max(made, 1)) + ".." +
                    std::to_string(n - 1) +
                    " LOOP PERFORM dbms_pipe.pack_message(i); PERFORM "
                    "dbms_pipe.send_message('bench_scale_' || i, 0); END LOOP; END $$")
                       .c_str());
      } else if (n < made) {
        setup.run(
            "SELECT count(dbms_pipe.remove_pipe('bench_scale_' || i)) FROM "
            "generate_series($1::int, $2::int - 1) i",
            {std::to_string(n), std::to_string(made)});
      }
      made = n;
    };
    for (int rep = 0; rep < reps; rep++)
      for (int k = 0; k < 3; k++) {
        registry(sizes[k]);
        pipe_runs[k].push_back(static_cast<long long>(pipes_loop(count)));
        // Stored as tenths of a nanosecond, because the list holds whole numbers: 1234.56 ns
        // becomes 12345 and is printed as 1234.5. The division by 10 further down belongs to this
        // line.
        cost_runs[k].push_back(static_cast<long long>(pipe_cost(count) * 10));
        notify_runs[k].push_back(static_cast<long long>(notify_loop(sizes[k], count)));
      }
    double cost_at_30 = 0;
    for (int k = 0; k < 3; k++) {
      const int n = sizes[k];
      const double pipe = percentile(pipe_runs[k], 0.5), notify = percentile(notify_runs[k], 0.5);
      std::printf(
          "{\"name\": \"dbms_pipe PL/pgSQL loops among %d pipes (segment %s bytes)\", "
          "\"zimpra\": %.0f, \"anchor\": %.0f, \"unit\": \"msg/s\", \"ratio\": %.3f, "
          "\"target\": null, \"detail\": {\"messages\": %ld, \"runs\": %d, \"pipe_slots\": %s, "
          "\"anchor_is\": \"NOTIFY to a listener of %d channels, batched 1000 per commit\"}}\n",
          n, segment.c_str(), pipe, notify, pipe / notify, count, reps, slots.c_str(), n);
      std::fflush(stdout);
      // The cost is the least of the runs: what the calls take when nothing else on the machine
      // gets in their way.
      const double cost = percentile(cost_runs[k], 0.0) / 10;
      // The sizes are handled in rising order, so the cost among 30 pipes is known when the case
      // of 10000 needs it as its base. The middle size gets a line for its loops but none for its
      // cost.
      if (n == 30) {
        cost_at_30 = cost;
      } else if (n == 10000) {
        std::printf(
            "{\"name\": \"dbms_pipe per-message cost among 10000 pipes against 30\", \"zimpra\": "
            "%.1f, \"anchor\": %.1f, \"unit\": \"ns\", \"ratio\": %.3f, \"target\": 1.2, "
            "\"detail\": {\"messages\": %ld, \"runs\": %d, \"measured_as\": \"least CPU time "
            "of pack, send and receive in one session's PL/pgSQL loop\", \"anchor_is\": \"the same "
            "among 30 "
            "pipes\"}}\n",
            cost, cost_at_30, cost / cost_at_30, count, reps);
        std::fflush(stdout);
      }
    }
    // The last round ended with 10000 pipes. The second part must start from the same 30 as the
    // base value, so that the waiting sessions are the only difference.
    registry(30);

    double pipe, notify, cost;
    {
      // The sessions live until the end of the block, so the rate and the cost are both measured
      // while they wait. They are gone before the NOTIFY sessions of the next block connect.
      ReplySessions sessions(reply_sessions, true);
      pipe = median_of(reps, [&] { return pipes_loop(count); });
      std::vector<long long> runs;
      for (int rep = 0; rep < reps; rep++)
        runs.push_back(static_cast<long long>(pipe_cost(count) * 10));
      cost = percentile(runs, 0.0) / 10;
    }
    {
      ReplySessions sessions(reply_sessions, false);
      // 30 channels match the 30 pipes of the other side, and the 200 further sessions listen on
      // channels of their own that get no notifications.
      notify = median_of(reps, [&] { return notify_loop(30, count); });
    }
    std::printf(
        "{\"name\": \"dbms_pipe PL/pgSQL loops among 30 pipes, %d sessions waiting on reply "
        "pipes\", \"zimpra\": %.0f, \"anchor\": %.0f, \"unit\": \"msg/s\", \"ratio\": %.3f, "
        "\"target\": null, \"detail\": {\"messages\": %ld, \"anchor_is\": \"NOTIFY to a listener "
        "of 30 channels, batched 1000 per commit, %d more sessions listening\"}}\n",
        reply_sessions, pipe, notify, pipe / notify, count, reply_sessions);
    std::printf(
        "{\"name\": \"dbms_pipe per-message cost with %d sessions waiting on reply pipes against "
        "none\", \"zimpra\": %.1f, \"anchor\": %.1f, \"unit\": \"ns\", \"ratio\": %.3f, "
        "\"target\": 1.2, \"detail\": {\"messages\": %ld, \"runs\": %d, \"measured_as\": \"least "
        "CPU "
        "time of pack, send and receive in one session's PL/pgSQL loop\", \"anchor_is\": \"the "
        "same without "
        "the reply sessions\"}}\n",
        reply_sessions, cost, cost_at_30, cost / cost_at_30, count, reps);
    std::fflush(stdout);
    // Removes the 30 pipes that are left. They are explicit and would otherwise stay after the
    // bench.
    setup.run(
        "SELECT count(dbms_pipe.remove_pipe('bench_scale_' || i)) FROM "
        "generate_series(0, 29) i");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s load|jobqueue|scale|bench|scale-bench [conninfo]\n", argv[0]);
    return 2;
  }
  // Set before a mode runs, because every Conn reads it when it connects, and the threads read it
  // without a lock. It must not change after this.
  conninfo = argc > 2 ? argv[2] : "";
  const std::string mode = argv[1];
  // Exceptions that a mode does not handle itself, such as a first connection that fails, end here
  // as exit status 1. Failed checks also give 1, while 2 stands for wrong arguments or sizes that
  // do not fit, so a calling script can tell them apart.
  try {
    if (mode == "load") return run_load();
    if (mode == "jobqueue") return run_jobqueue();
    if (mode == "scale") return run_scale();
    if (mode == "bench") return run_bench();
    if (mode == "scale-bench") return run_scale_bench();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s failed: %s\n", mode.c_str(), e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
