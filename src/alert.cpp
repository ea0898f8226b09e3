// Alerts: sessions register for named events, signal them inside a transaction, and receive
// them once that transaction has committed; waiting for any event or for one.
//
// Delivery runs in the committing process after its commit record is written, where an error
// would turn into a PANIC: it uses only non-raising allocation, builds every piece of an alert
// before linking any, and drops an alert that finds no room with a WARNING. To make drops rare,
// the blocks that delivery will need are reserved just before commit, where waiting and errors
// are still allowed.
#include <algorithm>

#include "shmmc.h"
#include "zimpra.h"

extern "C" {
#include "access/htup_details.h"
#include "access/xact.h"
#include "common/hashfn.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "portability/instr_time.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/wait_event.h"
}

namespace shm = zimpra::core::shm;

// How long a commit waits for room for its alerts before it delivers what fits (ms), and how
// long it waits when no receiver takes an alert meanwhile.
static constexpr int RESERVE_WAIT_MS = 10000;
static constexpr int STALL_MS = 500;
// Test-only: a different wait, or -1 to deliver without reserving.
static int reserve_wait_ms = RESERVE_WAIT_MS;

static alert_lock* session_lock = nullptr;  // this process's own slot, once it has one
static bool exit_callback_registered = false;

// ---------------------------------------------------------------------------------------------
// Errors

[[noreturn]] static void raise_null_event_name() {
  ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("event name is NULL"),
                  errdetail("Eventname may not be NULL.")));
  pg_unreachable();
}

[[noreturn]] static void raise_lock_request_error() {
  ereport(ERROR, (errcode(MAKE_SQLSTATE('3', '0', '0', '0', '1')), errmsg("lock request error"),
                  errdetail("Failed to create session lock."),
                  errhint("There are too many collaborating sessions. Increase MAX_LOCKS in "
                          "'pipe'.")));
  pg_unreachable();
}

// ---------------------------------------------------------------------------------------------
// Tables, all under the segment lock

static bool name_equals(const char* stored, const char* name, size_t len) {
  return strncmp(stored, name, len) == 0 && stored[len] == '\0';
}

static bool texts_equal(const char* stored, const char* msg, size_t len) {
  if (stored == nullptr || msg == nullptr) return stored == msg;
  return name_equals(stored, msg, len);
}

// Events are found by name and session-lock slots by session id through chains by hash; a new
// event or slot takes the lowest free one.
static int find_event(const char* name, size_t len) {
  return event_names.find(shm_name_hash(name, len), [&](int i) {
    return events[i].event_name != nullptr && name_equals(events[i].event_name, name, len);
  });
}

// The slot of a session, or with -1 the first free slot.
static alert_lock* slot_of(int32 session) {
  const int i = session == -1 ? lock_free.first_free()
                              : lock_sids.find(shm_sid_hash(session),
                                               [&](int s) { return locks[s].sid == session; });
  return i >= 0 ? &locks[i] : nullptr;
}

static int lock_index(const alert_lock* l) { return static_cast<int>(l - locks); }

static void occupy_lock(alert_lock* slot, int32 session, int32 pid) {
  const int i = lock_index(slot);
  *slot = alert_lock{session, pid, nullptr};
  lock_tails[i] = nullptr;
  lock_sids.insert(i, shm_sid_hash(session));
  lock_free.set_used(i);
  shm_segment->locks_in_use++;
}

// Frees a slot whose pending list is empty.
static void vacate_lock(alert_lock* slot) {
  const int i = lock_index(slot);
  lock_sids.remove(i, shm_sid_hash(slot->sid));
  lock_free.set_free(i);
  shm_segment->locks_in_use--;
  *slot = alert_lock{-1, 0, nullptr};
  lock_tails[i] = nullptr;
}

static void occupy_event(int event, char* name, int32* receivers, int capacity) {
  events[event] = alert_event{name, capacity, receivers, 0, nullptr};
  event_tails[event] = nullptr;
  event_names.insert(event, shm_name_hash(name, strlen(name)));
  event_free.set_used(event);
  shm_segment->events_in_use++;
}

// Frees an event slot, whose receiver array and name the caller frees.
static void vacate_event(int event) {
  alert_event* ev = &events[event];
  event_names.remove(event, shm_name_hash(ev->event_name, strlen(ev->event_name)));
  event_free.set_free(event);
  shm_segment->events_in_use--;
  *ev = alert_event{nullptr, 0, nullptr, 0, nullptr};
  event_tails[event] = nullptr;
}

// Whether this process freed shared memory during the current operation: calls that wait for
// room (senders, committing alerts) are woken once the lock is released.
static bool freed_shared = false;

static void wake_space_waiters() {
  const bool wake = freed_shared && *pipe_space_waiters > 0;
  freed_shared = false;
  LWLockRelease(shmem_lockid);
  if (wake) ConditionVariableBroadcast(pipe_cv);
}

struct taken_share {
  char* text;     // the shared text, to be freed by the caller once copied (when finished)
  bool finished;  // the session was the message's last receiver
};

// Takes the session's share of the message of pending entry `e` (after `prev`, or first) and
// unlinks the entry. The message goes when no receiver is left; its text is the caller's.
static taken_share take_entry(alert_lock* slot, message_echo* prev, message_echo* e) {
  alert_message_item* m = e->message;
  bool cleared = false, finished = true;
  for (int i = 0; i < m->receivers_number; i++) {
    if (!cleared && m->receivers[i] == slot->sid) {
      m->receivers[i] = -1;
      cleared = true;
    } else if (m->receivers[i] != -1) {
      finished = false;
    }
  }
  taken_share t{m->message, finished};
  if (finished) {
    alert_event* ev = &events[m->event_id];
    if (m->prev_message != nullptr)
      m->prev_message->next_message = m->next_message;
    else
      ev->messages = m->next_message;
    if (m->next_message != nullptr)
      m->next_message->prev_message = m->prev_message;
    else
      event_tails[m->event_id] = m->prev_message;
    zimpra_sfree(m->receivers);
    zimpra_sfree(m);
  }
  if (prev != nullptr)
    prev->next_echo = e->next_echo;
  else
    slot->echo = e->next_echo;
  if (e->next_echo == nullptr) lock_tails[lock_index(slot)] = prev;
  zimpra_sfree(e);
  freed_shared = true;
  return t;
}

static void discard_entry(alert_lock* slot, message_echo* prev, message_echo* e) {
  const taken_share t = take_entry(slot, prev, e);
  if (t.finished && t.text != nullptr) zimpra_sfree(t.text);
}

// Discards the slot's pending alerts of one event (every event: -1); the others stay in order.
static void drop_pending(alert_lock* slot, int event) {
  message_echo* prev = nullptr;
  message_echo* e = slot->echo;
  while (e != nullptr) {
    message_echo* next = e->next_echo;
    if (event < 0 || e->message_id == event)
      discard_entry(slot, prev, e);
    else
      prev = e;
    e = next;
  }
}

// Takes the session out of the event's receivers; the event goes with its last receiver (true
// then). A session that is not a receiver changes nothing.
static bool unregister(int event, int32 session) {
  alert_event* ev = &events[event];
  if (ev->event_name == nullptr || ev->receivers == nullptr) return false;
  bool found = false;
  for (int i = 0; i < ev->max_receivers; i++)
    if (ev->receivers[i] == session) {
      ev->receivers[i] = -1;
      ev->receivers_number--;
      found = true;
      break;
    }
  if (!found || ev->receivers_number > 0) return false;
  // Every receiver dropped its pending alerts of the event before leaving, so none is left.
  int32* receivers = ev->receivers;
  char* name = ev->event_name;
  vacate_event(event);
  zimpra_sfree(receivers);
  zimpra_sfree(name);
  freed_shared = true;
  return true;
}

// Everything of one session: its pending alerts, its registrations and its slot.
static void release_session(alert_lock* slot) {
  drop_pending(slot, -1);
  const int32 session = slot->sid;
  for (int i = 0, seen = 0; i < MAX_EVENTS && seen < shm_segment->events_in_use; i++)
    if (events[i].event_name != nullptr) {
      seen++;
      // The event may go with its last receiver; the slots after it stay where they are.
      if (unregister(i, session)) seen--;
    }
  vacate_lock(slot);
}

// Frees the slots of sessions whose process has ended. The process array is only read here;
// the clean-up runs after its lock is released. `ended` has room for every slot.
static void reclaim_ended_sessions(int* ended) {
  int n = 0;
  LWLockAcquire(ProcArrayLock, LW_SHARED);
  for (int i = 0; i < MAX_LOCKS; i++) {
    const alert_lock* l = &locks[i];
    if (l->sid == -1) continue;
    // A slot with this process's pid but another session id was left by an earlier process.
    const bool gone =
        l->pid == MyProcPid ? l->sid != sid : BackendPidGetProcWithLock(l->pid) == nullptr;
    if (gone) ended[n++] = i;
  }
  LWLockRelease(ProcArrayLock);
  for (int i = 0; i < n; i++) release_session(&locks[ended[i]]);
}

static void alert_exit_callback(int /*code*/, Datum /*arg*/) {
  if (session_lock == nullptr || shmem_lockid == nullptr) return;
  // An exit raised while this process held the lock must not wait for itself.
  const bool held = LWLockHeldByMe(shmem_lockid);
  if (!held) LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  if (session_lock->sid == sid) release_session(session_lock);
  session_lock = nullptr;
  if (held)
    freed_shared = false;
  else
    wake_space_waiters();
}

// The session's slot; with `create`, a new one when it has none (none when the table stays full
// after reclaiming). Reclaiming needs room for a list of every slot, had before the lock.
static alert_lock* find_lock(bool create, int* reclaim_room = nullptr) {
  if (session_lock != nullptr) return session_lock;
  if (alert_lock* own = slot_of(sid)) return session_lock = own;
  if (!create) return nullptr;
  alert_lock* free_slot = slot_of(-1);
  if (free_slot == nullptr && reclaim_room != nullptr) {
    reclaim_ended_sessions(reclaim_room);
    free_slot = slot_of(-1);
  }
  if (free_slot == nullptr) return nullptr;
  // A session that ends without removeall gives its slot back on the way out.
  if (!exit_callback_registered) {
    before_shmem_exit(alert_exit_callback, 0);
    exit_callback_registered = true;
  }
  occupy_lock(free_slot, sid, MyProcPid);
  return session_lock = free_slot;
}

static constexpr int RECEIVERS_STEP = 16;

// A failed registration leaves the segment as it was: no event without receivers, no slot
// without registration. The slot comes first: reclaiming ended sessions may free events, the
// one being registered among them.
static void register_event(const char* name, size_t len, int* reclaim_room = nullptr) {
  const bool had_slot = session_lock != nullptr || slot_of(sid) != nullptr;
  alert_lock* slot = find_lock(true, reclaim_room);
  if (slot == nullptr) raise_lock_request_error();
  int event = find_event(name, len);
  bool created = false;
  auto undo_and_raise = [&](bool out_of_memory, size_t requested) {
    if (created) {
      int32* receivers = events[event].receivers;
      char* sname = events[event].event_name;
      vacate_event(event);
      zimpra_sfree(receivers);
      zimpra_sfree(sname);
    }
    if (!had_slot) {
      vacate_lock(slot);
      session_lock = nullptr;
    }
    if (out_of_memory) raise_shared_out_of_memory(requested);
    raise_lock_request_error();
  };
  if (event < 0) {
    event = event_free.first_free();
    if (event < 0) {
      if (!had_slot) {
        vacate_lock(slot);
        session_lock = nullptr;
      }
      ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("event registration error"),
                      errdetail("Too many registered events."),
                      errhint("There are too many collaborating sessions. Increase MAX_EVENTS in "
                              "'pipe'.")));
    }
    char* sname = zimpra_sstrcpy_or_null(name, len);
    if (sname == nullptr) undo_and_raise(true, len + 1);
    auto* receivers = static_cast<int32*>(salloc_or_null(sizeof(int32) * RECEIVERS_STEP));
    if (receivers == nullptr) {
      zimpra_sfree(sname);
      undo_and_raise(true, sizeof(int32) * RECEIVERS_STEP);
    }
    for (int i = 0; i < RECEIVERS_STEP; i++) receivers[i] = -1;
    occupy_event(event, sname, receivers, RECEIVERS_STEP);
    created = true;
  }

  alert_event* ev = &events[event];
  int empty = -1;
  for (int i = 0; i < ev->max_receivers; i++) {
    if (ev->receivers[i] == sid) return;
    if (empty < 0 && ev->receivers[i] == -1) empty = i;
  }
  if (empty < 0) {
    // Steps of 16 up to the design's 256 receivers; a larger array grows by half, so that
    // thousands of receivers do not copy it thousands of times. Never beyond the session locks.
    if (ev->max_receivers >= MAX_LOCKS) undo_and_raise(false, 0);
    const int step = ev->max_receivers < 256 ? RECEIVERS_STEP : ev->max_receivers / 2;
    const int capacity = Min(ev->max_receivers + step, MAX_LOCKS);
    auto* grown = static_cast<int32*>(salloc_or_null(sizeof(int32) * capacity));
    if (grown == nullptr) undo_and_raise(true, sizeof(int32) * capacity);
    memcpy(grown, ev->receivers, sizeof(int32) * ev->max_receivers);
    for (int i = ev->max_receivers; i < capacity; i++) grown[i] = -1;
    zimpra_sfree(ev->receivers);
    empty = ev->max_receivers;
    ev->receivers = grown;
    ev->max_receivers = capacity;
  }
  ev->receivers[empty] = sid;
  ev->receivers_number++;
}

// ---------------------------------------------------------------------------------------------
// Signals of the current transaction

struct alert_signal {
  char* event;
  size_t event_len;
  char* message;  // none: a signal without message
  size_t message_len;
  uint32 hash;
  int dropped_event;  // the event whose delivery found no room, else -1
  alert_signal* next;
  alert_signal* next_in_bucket;
};

struct reserved_block {
  void* ptr;  // none once used
  size_t size_class;
};

// All of it lives in a child of the transaction's memory, and is forgotten whenever that goes.
static MemoryContext signal_context = nullptr;
static alert_signal* signals_first = nullptr;
static alert_signal* signals_last = nullptr;
// Equal signals merge, so each new one is looked up: a hash keeps that cheap for transactions
// that signal many times.
static alert_signal** buckets = nullptr;
static uint32 bucket_count = 0;
static uint32 signal_count = 0;
static reserved_block* reserve = nullptr;
static int reserve_count = 0;
static int reserve_capacity = 0;

static void forget_signals(void* /*arg*/ = nullptr) {
  signal_context = nullptr;
  signals_first = signals_last = nullptr;
  buckets = nullptr;
  bucket_count = signal_count = 0;
  reserve = nullptr;
  reserve_count = 0;
  reserve_capacity = 0;
}

static char* local_copy(const char* data, size_t len) {
  auto* p = static_cast<char*>(palloc(len + 1));
  memcpy(p, data, len);
  p[len] = '\0';
  return p;
}

// The blocks of one alert with `receivers` receivers and a message of `message_len` bytes
// (negative: none), as (size) requests.
static int alert_requests(int receivers, int64 message_len, size_t* out) {
  int n = 0;
  out[n++] = sizeof(alert_message_item);
  out[n++] = sizeof(int32) * receivers;
  if (message_len >= 0) out[n++] = static_cast<size_t>(message_len) + 1;
  for (int i = 0; i < receivers; i++) out[n++] = sizeof(message_echo);
  return n;
}

ZIMPRA_FUNCTION(dbms_alert_signal) {
  if (PG_ARGISNULL(0)) raise_null_event_name();
  text* name = PG_GETARG_TEXT_PP(0);
  text* message = PG_ARGISNULL(1) ? nullptr : PG_GETARG_TEXT_PP(1);
  const char* nd = VARDATA_ANY(name);
  const size_t nlen = VARSIZE_ANY_EXHDR(name);
  const char* md = message != nullptr ? VARDATA_ANY(message) : nullptr;
  const size_t mlen = message != nullptr ? VARSIZE_ANY_EXHDR(message) : 0;

  // Attach now, so that commit finds the segment ready, and refuse a message that could never
  // be delivered with even one receiver.
  attach_shmem();
  if (message != nullptr) {
    size_t req[3 + 1];
    const int n = alert_requests(1, static_cast<int64>(mlen), req);
    size_t need = 0;
    for (int i = 0; i < n; i++) {
      const size_t cls = shm_size_class(req[i]);
      need = cls == 0 ? SIZE_MAX : need + cls;
      if (cls == 0) break;
    }
    if (need > shared_area_capacity()) raise_shared_out_of_memory(mlen + 1);
  }

  const uint32 hash =
      hash_bytes(reinterpret_cast<const unsigned char*>(nd), static_cast<int>(nlen)) ^
      (md != nullptr
           ? hash_bytes(reinterpret_cast<const unsigned char*>(md), static_cast<int>(mlen)) *
                 0x9e3779b1u
           : 0x5bd1e995u);
  if (buckets != nullptr)
    for (alert_signal* s = buckets[hash % bucket_count]; s != nullptr; s = s->next_in_bucket)
      if (s->hash == hash && s->event_len == nlen && memcmp(s->event, nd, nlen) == 0 &&
          (s->message == nullptr
               ? md == nullptr
               : md != nullptr && s->message_len == mlen && memcmp(s->message, md, mlen) == 0))
        PG_RETURN_VOID();

  if (signal_context == nullptr) {
    MemoryContext cxt = AllocSetContextCreate(TopTransactionContext, "dbms_alert local buffer", 0,
                                              1024, 8 * 1024 * 1024);
    auto* cb =
        static_cast<MemoryContextCallback*>(MemoryContextAlloc(cxt, sizeof(MemoryContextCallback)));
    cb->func = forget_signals;
    cb->arg = nullptr;
    MemoryContextRegisterResetCallback(cxt, cb);
    signal_context = cxt;
  }
  if (signal_count >= bucket_count) {
    const uint32 n = bucket_count == 0 ? 64 : bucket_count * 2;
    auto* grown = static_cast<alert_signal**>(
        MemoryContextAllocZero(signal_context, sizeof(alert_signal*) * n));
    for (alert_signal* s = signals_first; s != nullptr; s = s->next) {
      s->next_in_bucket = grown[s->hash % n];
      grown[s->hash % n] = s;
    }
    if (buckets != nullptr) pfree(buckets);
    buckets = grown;
    bucket_count = n;
  }
  MemoryContext old = MemoryContextSwitchTo(signal_context);
  auto* s = static_cast<alert_signal*>(palloc(sizeof(alert_signal)));
  s->event = local_copy(nd, nlen);
  s->event_len = nlen;
  s->message = md != nullptr ? local_copy(md, mlen) : nullptr;
  s->message_len = mlen;
  s->hash = hash;
  s->dropped_event = -1;
  s->next = nullptr;
  s->next_in_bucket = buckets[hash % bucket_count];
  MemoryContextSwitchTo(old);
  buckets[hash % bucket_count] = s;
  signal_count++;
  if (signals_last != nullptr)
    signals_last->next = s;
  else
    signals_first = s;
  signals_last = s;
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Delivery

// Room for the lists that delivery builds: the receivers of one alert and their pending entries,
// and the block requests of one alert. Kept for the session's life and grown before commit, where
// an error is still allowed; delivery after commit only tries to grow it and drops an alert that
// finds no room here, as one that finds no room in the segment.
struct delivery_scratch {
  int capacity;  // receivers
  alert_lock** targets;
  message_echo** echoes;
  size_t* requests;  // 3 + capacity
};
static delivery_scratch scratch = {0, nullptr, nullptr, nullptr};

static bool grow_scratch(int receivers, bool may_raise) {
  if (receivers <= scratch.capacity) return true;
  const int capacity = Max(receivers, Max(2 * scratch.capacity, 64));
  const int flags = MCXT_ALLOC_HUGE | (may_raise ? 0 : MCXT_ALLOC_NO_OOM);
  auto* targets = static_cast<alert_lock**>(
      MemoryContextAllocExtended(TopMemoryContext, sizeof(alert_lock*) * capacity, flags));
  auto* echoes = static_cast<message_echo**>(
      MemoryContextAllocExtended(TopMemoryContext, sizeof(message_echo*) * capacity, flags));
  auto* requests = static_cast<size_t*>(
      MemoryContextAllocExtended(TopMemoryContext, sizeof(size_t) * (3 + capacity), flags));
  if (targets == nullptr || echoes == nullptr || requests == nullptr) {
    if (targets != nullptr) pfree(targets);
    if (echoes != nullptr) pfree(echoes);
    if (requests != nullptr) pfree(requests);
    return false;
  }
  if (scratch.targets != nullptr) {
    pfree(scratch.targets);
    pfree(scratch.echoes);
    pfree(scratch.requests);
  }
  scratch = delivery_scratch{capacity, targets, echoes, requests};
  return true;
}

// The receivers of an event that have a session-lock slot, in registration order.
static int delivery_targets(const alert_event* ev, alert_lock** targets) {
  int n = 0;
  for (int i = 0; i < ev->max_receivers && n < ev->receivers_number; i++)
    if (ev->receivers[i] != -1)
      if (alert_lock* l = slot_of(ev->receivers[i])) targets[n++] = l;
  return n;
}

// The event a signal would be delivered to now, or -1 when it would be dropped.
static int delivery_event(const alert_signal* s) {
  const int event = find_event(s->event, s->event_len);
  if (event < 0 || events[event].receivers_number <= 0) return -1;
  for (const alert_message_item* m = events[event].messages; m != nullptr; m = m->next_message)
    if (texts_equal(m->message, s->message, s->message_len)) return -1;
  return event;
}

// Gives back the blocks that delivery did not use; runs on abort too, so it never raises.
static void release_reserve() {
  for (int i = 0; i < reserve_count; i++)
    if (reserve[i].ptr != nullptr) {
      zimpra_sfree_or_false(reserve[i].ptr);
      reserve[i].ptr = nullptr;
    }
  reserve_count = 0;
}

enum class Reserve { done, no_room, never_fits };

// One attempt to reserve every block that delivering the transaction's signals now would take,
// all or nothing, so that a waiting commit never holds part of the segment. The blocks are
// counted first: when the free bytes cannot hold them, nothing is allocated. Under the segment
// lock; `reserve` has room for the blocks (see reserve_for_commit).
static Reserve try_reserve() {
  int blocks = 0;
  size_t bytes = 0;
  for (const alert_signal* s = signals_first; s != nullptr; s = s->next) {
    const int event = delivery_event(s);
    if (event < 0) continue;
    const int receivers = events[event].receivers_number;
    if (receivers > scratch.capacity) return Reserve::no_room;  // grown before the next try
    const int n =
        alert_requests(receivers, s->message != nullptr ? s->message_len : -1, scratch.requests);
    for (int i = 0; i < n; i++) bytes += shm_size_class(scratch.requests[i]);
    blocks += n;
    if (blocks > shm_segment->descriptors || bytes > shared_area_capacity())
      return Reserve::never_fits;
  }
  if (blocks == 0) return Reserve::done;
  if (blocks > reserve_capacity) return Reserve::no_room;
  if (bytes > shared_bytes_free()) return Reserve::no_room;

  reserve_count = 0;
  for (const alert_signal* s = signals_first; s != nullptr; s = s->next) {
    const int event = delivery_event(s);
    if (event < 0) continue;
    const int n = alert_requests(events[event].receivers_number,
                                 s->message != nullptr ? s->message_len : -1, scratch.requests);
    for (int i = 0; i < n; i++) {
      void* p = salloc_or_null(scratch.requests[i]);
      if (p == nullptr) {
        release_reserve();
        return Reserve::no_room;
      }
      reserve[reserve_count++] = reserved_block{p, shm_size_class(scratch.requests[i])};
    }
  }
  return Reserve::done;
}

static int64 elapsed_ms(const instr_time& start) {
  instr_time now;
  INSTR_TIME_SET_CURRENT(now);
  INSTR_TIME_SUBTRACT(now, start);
  return static_cast<int64>(INSTR_TIME_GET_MILLISEC(now));
}

// The room that delivering now would need in session memory: the most receivers of an event
// signalled, and the blocks of all alerts. Under the segment lock.
static void delivery_needs(int* receivers, int* blocks) {
  *receivers = 0;
  *blocks = 0;
  for (const alert_signal* s = signals_first; s != nullptr; s = s->next) {
    const int event = delivery_event(s);
    if (event < 0) continue;
    const int n = events[event].receivers_number;
    *receivers = Max(*receivers, n);
    *blocks += 3 + n;
    if (*blocks > shm_segment->descriptors) break;  // never fits: no need to count on
  }
}

// Test-only: the attempts that the last commit of the session made to reserve its blocks.
static int reserve_attempts = 0;
// This session counts among the calls that wait for shared memory (pipe_space_waiters).
static bool reserve_waiting = false;

static void stop_reserve_waiting() {
  if (!reserve_waiting) return;
  (*pipe_space_waiters)--;
  reserve_waiting = false;
}

// Before commit: reserve the blocks, waiting for room as long as something frees shared memory.
// The wait sleeps without the segment lock and is woken by whatever frees memory (an alert
// taken, a message received, a pipe or registration removed); when nothing does for STALL_MS,
// nobody is taking alerts (receivers that do not wait, or only this session) and waiting longer
// would only hold up the commit. A cancel here aborts the transaction, and the abort gives the
// blocks back.
static void reserve_for_commit() {
  reserve_attempts = 0;
  if (reserve_wait_ms < 0) return;
  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  for (;;) {
    lock_shmem();
    stop_reserve_waiting();
    int receivers, blocks;
    delivery_needs(&receivers, &blocks);
    if (blocks > shm_segment->descriptors) {
      // More blocks than the segment can ever hold: deliver at once what fits.
      LWLockRelease(shmem_lockid);
      break;
    }
    if (receivers > scratch.capacity || blocks > reserve_capacity) {
      // Session memory first, without the lock.
      LWLockRelease(shmem_lockid);
      grow_scratch(receivers + 16, true);
      if (blocks > reserve_capacity) {
        const int capacity = Min(blocks, shm_segment->descriptors);
        reserve = static_cast<reserved_block*>(MemoryContextAllocExtended(
            signal_context, sizeof(reserved_block) * capacity, MCXT_ALLOC_HUGE));
        reserve_capacity = capacity;
      }
      continue;
    }
    reserve_attempts++;
    const Reserve r = try_reserve();
    if (r == Reserve::no_room) {
      // Counted in, and queued on the condition variable, before the lock is released: no
      // change after it can pass this session by.
      (*pipe_space_waiters)++;
      reserve_waiting = true;
      ConditionVariablePrepareToSleep(pipe_cv);
    }
    LWLockRelease(shmem_lockid);
    if (r != Reserve::no_room) break;
    const int64 left = reserve_wait_ms - elapsed_ms(start);
    if (left <= 0) break;
    if (ConditionVariableTimedSleep(pipe_cv, Min(left, STALL_MS), PG_WAIT_EXTENSION)) break;
  }
  ConditionVariableCancelSleep();
  if (reserve_waiting) {
    LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
    stop_reserve_waiting();
    LWLockRelease(shmem_lockid);
  }
}

// A block for delivery: a reserved one of the right size class, else a fresh one. Never raises:
// every size asked for here has a size class (messages are checked when signalled).
static void* delivery_block(size_t size) {
  const size_t cls = shm_size_class(size);
  for (int i = 0; i < reserve_count; i++)
    if (reserve[i].ptr != nullptr && reserve[i].size_class == cls) {
      void* p = reserve[i].ptr;
      reserve[i].ptr = nullptr;
      return p;
    }
  return salloc_or_null(size);
}

// Turns one committed signal, to be delivered to `event`, into a message and a pending entry for
// each receiver. False when there was no room; then nothing of it is left in the segment.
static bool create_message(const alert_signal* s, int event) {
  alert_event* ev = &events[event];
  if (!grow_scratch(ev->receivers_number, false)) return false;
  alert_lock** targets = scratch.targets;
  message_echo** echoes = scratch.echoes;
  const int n = delivery_targets(ev, targets);
  if (n == 0) return true;

  auto* m = static_cast<alert_message_item*>(delivery_block(sizeof(alert_message_item)));
  auto* receivers = static_cast<int32*>(delivery_block(sizeof(int32) * n));
  char* text =
      s->message != nullptr ? static_cast<char*>(delivery_block(s->message_len + 1)) : nullptr;
  int got = 0;
  bool ok = m != nullptr && receivers != nullptr && (s->message == nullptr || text != nullptr);
  for (; ok && got < n; got++) {
    echoes[got] = static_cast<message_echo*>(delivery_block(sizeof(message_echo)));
    if (echoes[got] == nullptr) ok = false;
  }
  if (!ok) {
    for (int i = 0; i < got; i++)
      if (echoes[i] != nullptr) zimpra_sfree_or_false(echoes[i]);
    if (text != nullptr) zimpra_sfree_or_false(text);
    if (receivers != nullptr) zimpra_sfree_or_false(receivers);
    if (m != nullptr) zimpra_sfree_or_false(m);
    return false;
  }

  if (text != nullptr) {
    memcpy(text, s->message, s->message_len);
    text[s->message_len] = '\0';
  }
  *m = alert_message_item{
      text, nullptr, nullptr, event, static_cast<int16>(GetDatabaseEncoding()), receivers, n};
  for (int i = 0; i < n; i++) {
    receivers[i] = targets[i]->sid;
    *echoes[i] = message_echo{m, event, nullptr};
    const int slot = lock_index(targets[i]);
    if (lock_tails[slot] != nullptr)
      lock_tails[slot]->next_echo = echoes[i];
    else
      targets[i]->echo = echoes[i];
    lock_tails[slot] = echoes[i];
  }
  alert_message_item* last = event_tails[event];
  m->prev_message = last;
  if (last != nullptr)
    last->next_message = m;
  else
    ev->messages = m;
  event_tails[event] = m;
  return true;
}

// After commit: nothing here may raise. An alert that finds no room is dropped; the others are
// still delivered, in signal order.
static void deliver_signals() {
  LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  int dropped = 0;
  for (alert_signal* s = signals_first; s != nullptr; s = s->next) {
    const int event = delivery_event(s);
    if (event < 0 || create_message(s, event)) continue;
    s->dropped_event = event;
    dropped++;
  }
  release_reserve();
  LWLockRelease(shmem_lockid);
  ConditionVariableBroadcast(alert_cv);
  if (dropped == 0) return;

  // One WARNING per event, in the order of the events' slots, once the lock is released: a slow
  // client must not hold up every session. Without memory to sort them, one per dropped signal.
  auto** list = static_cast<const alert_signal**>(MemoryContextAllocExtended(
      TopMemoryContext, sizeof(alert_signal*) * dropped, MCXT_ALLOC_HUGE | MCXT_ALLOC_NO_OOM));
  int n = 0;
  if (list != nullptr) {
    for (const alert_signal* s = signals_first; s != nullptr; s = s->next)
      if (s->dropped_event >= 0) list[n++] = s;
    std::stable_sort(list, list + n, [](const alert_signal* a, const alert_signal* b) {
      return a->dropped_event < b->dropped_event;
    });
  }
  for (int i = 0; list == nullptr || i < n;) {
    const alert_signal* first = nullptr;
    int count = 1;
    if (list != nullptr) {
      first = list[i];
      while (i + count < n && list[i + count]->dropped_event == first->dropped_event) count++;
      i += count;
    } else {
      for (first = signals_first; first != nullptr && first->dropped_event < 0;
           first = first->next) {
      }
      if (first == nullptr) break;
      const_cast<alert_signal*>(first)->dropped_event = -1;
    }
    ereport(WARNING,
            (errmsg("alert \"%s\" was not delivered", first->event),
             count == 1 ? errdetail("The shared memory segment had no room for it at commit.")
                        : errdetail("The shared memory segment had no room for %d of its signals "
                                    "at commit.",
                                    count)));
  }
  if (list != nullptr) pfree(list);
}

// ---------------------------------------------------------------------------------------------
// Alerts taken by the current transaction

struct wait_result {
  char* name;     // session memory; none when nothing came
  char* message;  // none for an alert without message
  int encoding;   // the message's
  struct kept_alert* kept;
};

// A wait takes its alert out of the segment at once, yet its statement may still fail after it
// took it: a cancel served once the row is formed, an error later in the transaction. The
// client never sees the alert then, so the session keeps a copy of every alert that the current
// transaction took until it commits. A subtransaction or transaction that aborts gives its
// alerts back, and the next waits return them first, in the order they were taken. Given-back
// alerts live in session memory: the segment does not see them again.
struct kept_alert {
  kept_alert* next;
  SubTransactionId subid;  // the level that took it
  bool doomed;             // not to be given back: its registration was removed, or its text
                           // cannot be had in this database
  char* name;
  char* message;  // none for an alert without message
  int encoding;
};
static kept_alert* taken = nullptr;  // by the current transaction, in the order taken
static kept_alert* taken_tail = nullptr;
// A transaction keeps the copies of the last alerts it took, not of every one: a loop that waits
// for alerts in one long transaction (a DO block) would otherwise hold them all until it ends.
static constexpr int KEPT_MAX = 1000;
static int taken_count = 0;
static kept_alert* given_back = nullptr;  // returned by the next waits, first to last

static void free_kept(kept_alert* k) {
  if (k->name != nullptr) pfree(k->name);
  if (k->message != nullptr) pfree(k->message);
  pfree(k);
}

static void keep_taken(kept_alert* k) {
  k->next = nullptr;
  k->subid = GetCurrentSubTransactionId();
  k->doomed = false;
  if (taken_tail != nullptr)
    taken_tail->next = k;
  else
    taken = k;
  taken_tail = k;
  if (++taken_count > KEPT_MAX) {
    kept_alert* oldest = taken;
    taken = oldest->next;
    free_kept(oldest);
    taken_count--;
  }
}

static void fill_result(kept_alert* k, wait_result* out) {
  out->name = k->name;
  out->message = k->message;
  out->encoding = k->encoding;
  out->kept = k;
}

// The first given-back alert, of the event named `name` (none: of any event).
static bool take_given_back(text* name, wait_result* out) {
  kept_alert* prev = nullptr;
  kept_alert* k = given_back;
  while (
      k != nullptr && name != nullptr &&
      !(k->name != nullptr && name_equals(k->name, VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name)))) {
    prev = k;
    k = k->next;
  }
  if (k == nullptr) return false;
  if (prev != nullptr)
    prev->next = k->next;
  else
    given_back = k->next;
  keep_taken(k);
  fill_result(k, out);
  return true;
}

// The taken alerts of level `from` and the levels inside it (all: 0) go back before the
// given-back ones, in the order taken; doomed ones are dropped. Runs at abort: raises nothing.
static void give_back_taken(SubTransactionId from) {
  kept_alert* prev = nullptr;
  kept_alert* k = taken;
  while (k != nullptr && k->subid < from) {
    prev = k;
    k = k->next;
  }
  if (k == nullptr) return;
  if (prev != nullptr)
    prev->next = nullptr;
  else
    taken = nullptr;
  taken_tail = prev;
  kept_alert* head = nullptr;
  kept_alert* tail = nullptr;
  while (k != nullptr) {
    kept_alert* next = k->next;
    taken_count--;
    if (k->doomed) {
      free_kept(k);
    } else {
      k->next = nullptr;
      if (tail != nullptr)
        tail->next = k;
      else
        head = k;
      tail = k;
    }
    k = next;
  }
  if (tail != nullptr) {
    tail->next = given_back;
    given_back = head;
  }
}

static void forget_taken() {
  while (taken != nullptr) {
    kept_alert* next = taken->next;
    free_kept(taken);
    taken = next;
  }
  taken_tail = nullptr;
  taken_count = 0;
}

// The session no longer receives the event `name` (none: any event): its given-back alerts of it
// go, and those its transaction took are not given back.
static void drop_kept(const char* name, size_t len) {
  for (kept_alert* k = taken; k != nullptr; k = k->next)
    if (name == nullptr || (k->name != nullptr && name_equals(k->name, name, len)))
      k->doomed = true;
  kept_alert** link = &given_back;
  while (*link != nullptr) {
    kept_alert* k = *link;
    if (name == nullptr || (k->name != nullptr && name_equals(k->name, name, len))) {
      *link = k->next;
      free_kept(k);
    } else {
      link = &k->next;
    }
  }
}

void zimpra_alert_subxact_event(SubXactEvent event, SubTransactionId mine,
                                SubTransactionId parent) {
  if (event == SUBXACT_EVENT_ABORT_SUB) {
    give_back_taken(mine);
  } else if (event == SUBXACT_EVENT_COMMIT_SUB) {
    for (kept_alert* k = taken; k != nullptr; k = k->next)
      if (k->subid >= mine) k->subid = parent;
  }
}

void zimpra_alert_xact_event(XactEvent event) {
  switch (event) {
    case XACT_EVENT_PRE_COMMIT:
      if (signals_first != nullptr) reserve_for_commit();
      break;
    case XACT_EVENT_COMMIT:
      forget_taken();
      if (signals_first != nullptr) deliver_signals();
      forget_signals();
      break;
    case XACT_EVENT_ABORT:
      give_back_taken(0);
      [[fallthrough]];
    case XACT_EVENT_PARALLEL_ABORT:
      if (reserve_count > 0 || reserve_waiting) {
        LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
        release_reserve();
        stop_reserve_waiting();
        LWLockRelease(shmem_lockid);
      }
      forget_signals();
      break;
    case XACT_EVENT_PRE_PREPARE:
      // Delivery belongs to the signalling session's commit, which a prepared transaction never
      // has: refuse it, as the server refuses NOTIFY, rather than lose the signals unseen.
      if (signals_first != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot PREPARE a transaction that has signalled an alert"),
                        errdetail("Alerts are delivered when the signalling session commits; a "
                                  "prepared transaction would never deliver them."),
                        errhint("Signal in a transaction that commits without PREPARE "
                                "TRANSACTION.")));
      break;
    case XACT_EVENT_PREPARE:
      forget_taken();
      forget_signals();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Registration

ZIMPRA_FUNCTION(dbms_alert_register) {
  text* name = PG_GETARG_TEXT_PP(0);
  // A new session that finds every session-lock slot taken reclaims those of ended sessions,
  // which needs a list of them: made before the lock is taken again.
  int* reclaim_room = nullptr;
  for (;;) {
    lock_shmem();
    if (reclaim_room != nullptr || session_lock != nullptr || slot_of(sid) != nullptr ||
        slot_of(-1) != nullptr)
      break;
    LWLockRelease(shmem_lockid);
    reclaim_room = static_cast<int*>(palloc(sizeof(int) * MAX_LOCKS));
  }
  register_event(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name), reclaim_room);
  wake_space_waiters();
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_alert_remove) {
  text* name = PG_GETARG_TEXT_PP(0);
  lock_shmem();
  drop_kept(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name));
  const int event = find_event(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name));
  if (event >= 0) {
    if (alert_lock* slot = find_lock(false)) drop_pending(slot, event);
    unregister(event, sid);
  }
  wake_space_waiters();
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_alert_removeall) {
  drop_kept(nullptr, 0);
  lock_shmem();
  if (alert_lock* slot = find_lock(false))
    release_session(slot);
  else
    for (int i = 0; i < MAX_EVENTS; i++)
      if (events[i].event_name != nullptr) unregister(i, sid);
  session_lock = nullptr;
  wake_space_waiters();
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_alert_set_defaults) {
  ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("feature not supported"),
                  errdetail("Sensitivity isn't supported.")));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_alert_defered_signal) { PG_RETURN_NULL(); }

// ---------------------------------------------------------------------------------------------
// Waiting

// Takes the first pending alert of the session, of `event` only when it is not negative. Its
// texts are copied before anything in the segment changes, so running out of session memory
// loses nothing.
static bool take_first(int event, wait_result* out) {
  alert_lock* slot = find_lock(false);
  if (slot == nullptr) return false;
  message_echo* prev = nullptr;
  message_echo* e = slot->echo;
  while (e != nullptr && event >= 0 && e->message_id != event) {
    prev = e;
    e = e->next_echo;
  }
  if (e == nullptr) return false;
  const char* name = events[e->message_id].event_name;
  auto* k = static_cast<kept_alert*>(MemoryContextAllocZero(TopMemoryContext, sizeof(kept_alert)));
  k->name = name != nullptr ? MemoryContextStrdup(TopMemoryContext, name) : nullptr;
  k->message = e->message->message != nullptr
                   ? MemoryContextStrdup(TopMemoryContext, e->message->message)
                   : nullptr;
  k->encoding = e->message->encoding;
  discard_entry(slot, prev, e);
  keep_taken(k);
  fill_result(k, out);
  return true;
}

// Waits up to `timeout` seconds for an alert of `name` (none: of any event). The segment lock is
// held only during each attempt; a cancel or termination while asleep leaves nothing held.
static bool wait_for_alert(text* name, int timeout, wait_result* out) {
  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  bool found;
  for (;;) {
    if (take_given_back(name, out)) {
      found = true;
      break;
    }
    lock_shmem();
    int event = -1;
    bool wanted = true;
    if (name != nullptr) {
      event = find_event(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name));
      wanted = event >= 0;
    }
    found = wanted && take_first(event, out);
    wake_space_waiters();
    if (found || timeout == 0) break;
    int64 remaining = static_cast<int64>(timeout) * 1000 - elapsed_ms(start);
    if (remaining <= 0) break;
    if (!ConditionVariableTimedSleep(alert_cv, Min(remaining, 1000), PG_WAIT_EXTENSION)) continue;
    remaining = static_cast<int64>(timeout) * 1000 - elapsed_ms(start);
    if (remaining <= 0) break;
  }
  ConditionVariableCancelSleep();
  return found;
}

// A message signalled in a database of another encoding, in this database's: the server's
// conversion error when a character has no equivalent, the validation error when the bytes are
// not text of this encoding (they came from a database that does not check its text).
static Datum message_datum(const wait_result& r) {
  const int to = GetDatabaseEncoding();
  const int len = static_cast<int>(strlen(r.message));
  if (r.encoding == to || to == PG_SQL_ASCII) return CStringGetTextDatum(r.message);
  if (r.encoding == PG_SQL_ASCII) {
    (void)pg_verify_mbstr(to, r.message, len, false);
    return CStringGetTextDatum(r.message);
  }
  return CStringGetTextDatum(reinterpret_cast<char*>(
      pg_do_encoding_conversion(reinterpret_cast<unsigned char*>(r.message), len, r.encoding, to)));
}

static Datum wait_row(FunctionCallInfo fcinfo, bool with_name, bool found, const wait_result& r) {
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function returning record called in context that cannot accept type "
                           "record")));
  Datum values[3];
  bool nulls[3] = {};
  int i = 0;
  if (with_name) {
    nulls[i] = !found || r.name == nullptr;
    values[i++] = nulls[0] ? static_cast<Datum>(0) : CStringGetTextDatum(r.name);
  }
  nulls[i] = !found || r.message == nullptr;
  if (!nulls[i]) {
    // An alert whose text this database cannot hold would fail every wait again: it is gone.
    r.kept->doomed = true;
    values[i] = message_datum(r);
    r.kept->doomed = false;
  }
  i++;
  values[i] = Int32GetDatum(found ? 0 : 1);
  desc = BlessTupleDesc(desc);
  return HeapTupleGetDatum(heap_form_tuple(desc, values, nulls));
}

ZIMPRA_FUNCTION(dbms_alert_waitany) {
  const int timeout = zimpra_check_timeout(fcinfo, 0);
  wait_result r{nullptr, nullptr, 0, nullptr};
  const bool found = wait_for_alert(nullptr, timeout, &r);
  return wait_row(fcinfo, true, found, r);
}

ZIMPRA_FUNCTION(dbms_alert_waitany_maxwait) {
  wait_result r{nullptr, nullptr, 0, nullptr};
  const bool found = wait_for_alert(nullptr, MAX_PIPE_TIMEOUT, &r);
  return wait_row(fcinfo, true, found, r);
}

ZIMPRA_FUNCTION(dbms_alert_waitone) {
  if (PG_ARGISNULL(0)) raise_null_event_name();
  text* name = PG_GETARG_TEXT_PP(0);
  const int timeout = zimpra_check_timeout(fcinfo, 1);
  wait_result r{nullptr, nullptr, 0, nullptr};
  const bool found = wait_for_alert(name, timeout, &r);
  return wait_row(fcinfo, false, found, r);
}

ZIMPRA_FUNCTION(dbms_alert_waitone_maxwait) {
  if (PG_ARGISNULL(0)) raise_null_event_name();
  text* name = PG_GETARG_TEXT_PP(0);
  wait_result r{nullptr, nullptr, 0, nullptr};
  const bool found = wait_for_alert(name, MAX_PIPE_TIMEOUT, &r);
  return wait_row(fcinfo, false, found, r);
}

// ---------------------------------------------------------------------------------------------
// Test-only entry points (not in the extension script), compiled only into test builds
#ifdef ZIMPRA_TEST

// Fake sessions take ids from this range, far from the ids that real sessions get.
static constexpr int32 FAKE_SID_BASE = 1 << 30;
static constexpr int32 FAKE_SID_END = FAKE_SID_BASE + (1 << 20);

static bool is_fake(int32 session) { return session >= FAKE_SID_BASE && session < FAKE_SID_END; }

// zimpra_selftest_alert_reserve_wait(ms integer): how long commits wait for room; -1 delivers
// without reserving, so that delivery itself meets a full segment.
ZIMPRA_FUNCTION(zimpra_selftest_alert_reserve_wait) {
  reserve_wait_ms = PG_GETARG_INT32(0);
  PG_RETURN_VOID();
}

// Registers `name` as the session that owns `slot`, then becomes this session again, also when
// registration raises. Everything that lives across the setjmp of PG_TRY is volatile, and the
// caller's loop stays out of it.
static void register_as(alert_lock* slot, int32 fake_sid, text* name) {
  alert_lock* volatile const own = session_lock;
  volatile const int32 own_sid = sid;
  const char* volatile const event = VARDATA_ANY(name);
  volatile const size_t len = VARSIZE_ANY_EXHDR(name);
  session_lock = slot;
  sid = fake_sid;
  PG_TRY();
  { register_event(event, len); }
  PG_FINALLY();
  {
    session_lock = own;
    sid = own_sid;
  }
  PG_END_TRY();
}

// zimpra_selftest_alert_reserve_attempts(): how many times the session's last commit with
// alerts tried to reserve room for them; a commit that waits for room tries again only when
// something was freed.
ZIMPRA_FUNCTION(zimpra_selftest_alert_reserve_attempts) { PG_RETURN_INT32(reserve_attempts); }

// zimpra_selftest_alert_sessions(event text, n integer, pid integer): takes n free session-lock
// slots for sessions that do not exist, owned by process `pid`, each registered for `event`
// (when not NULL). Returns the number of fake sessions now in the table.
ZIMPRA_FUNCTION(zimpra_selftest_alert_sessions) {
  const int n = PG_ARGISNULL(1) ? 0 : PG_GETARG_INT32(1);
  const int32 pid = PG_ARGISNULL(2) ? MyProcPid : PG_GETARG_INT32(2);
  text* name = PG_ARGISNULL(0) ? nullptr : PG_GETARG_TEXT_PP(0);
  lock_shmem();
  int32 next = FAKE_SID_BASE;
  for (int i = 0; i < MAX_LOCKS; i++)
    if (is_fake(locks[i].sid)) next = Max(next, locks[i].sid + 1);
  for (int k = 0; k < n; k++) {
    alert_lock* slot = slot_of(-1);
    if (slot == nullptr || next >= FAKE_SID_END) break;
    occupy_lock(slot, next, pid);
    if (name != nullptr) register_as(slot, next, name);
    next++;
  }
  int fakes = 0;
  for (int i = 0; i < MAX_LOCKS; i++) fakes += is_fake(locks[i].sid) ? 1 : 0;
  LWLockRelease(shmem_lockid);
  PG_RETURN_INT32(fakes);
}

// zimpra_selftest_alert_drop_sessions(): releases every fake session.
ZIMPRA_FUNCTION(zimpra_selftest_alert_drop_sessions) {
  lock_shmem();
  for (int i = 0; i < MAX_LOCKS; i++)
    if (is_fake(locks[i].sid)) release_session(&locks[i]);
  LWLockRelease(shmem_lockid);
  PG_RETURN_VOID();
}

#endif  // ZIMPRA_TEST
