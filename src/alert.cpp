// Alerts: sessions register for named events, signal them inside a transaction, and receive
// them once that transaction has committed; waiting for any event or for one.
//
// Delivery runs in the committing process after its commit record is written, where an error
// would turn into a PANIC: it uses only non-raising allocation, builds every piece of an alert
// before linking any, and drops an alert that finds no room with a WARNING. To make drops rare,
// the blocks that delivery will need are reserved just before commit, where waiting and errors
// are still allowed.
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

static int find_event(const char* name, size_t len) {
  for (int i = 0; i < MAX_EVENTS; i++)
    if (events[i].event_name != nullptr && name_equals(events[i].event_name, name, len)) return i;
  return -1;
}

static alert_lock* slot_of(int32 session) {
  for (int i = 0; i < MAX_LOCKS; i++)
    if (locks[i].sid == session) return &locks[i];
  return nullptr;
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
    if (m->next_message != nullptr) m->next_message->prev_message = m->prev_message;
    zimpra_sfree(m->receivers);
    zimpra_sfree(m);
  }
  if (prev != nullptr)
    prev->next_echo = e->next_echo;
  else
    slot->echo = e->next_echo;
  zimpra_sfree(e);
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

// Takes the session out of the event's receivers; the event goes with its last receiver. A
// session that is not a receiver changes nothing.
static void unregister(int event, int32 session) {
  alert_event* ev = &events[event];
  if (ev->event_name == nullptr || ev->receivers == nullptr) return;
  bool found = false;
  for (int i = 0; i < ev->max_receivers; i++)
    if (ev->receivers[i] == session) {
      ev->receivers[i] = -1;
      ev->receivers_number--;
      found = true;
      break;
    }
  if (!found || ev->receivers_number > 0) return;
  // Every receiver dropped its pending alerts of the event before leaving, so none is left.
  zimpra_sfree(ev->receivers);
  zimpra_sfree(ev->event_name);
  *ev = alert_event{nullptr, 0, nullptr, 0, nullptr};
}

// Everything of one session: its pending alerts, its registrations and its slot.
static void release_session(alert_lock* slot) {
  drop_pending(slot, -1);
  for (int i = 0; i < MAX_EVENTS; i++)
    if (events[i].event_name != nullptr) unregister(i, slot->sid);
  *slot = alert_lock{-1, 0, nullptr};
}

// Frees the slots of sessions whose process has ended. The process array is only read here;
// the clean-up runs after its lock is released.
static void reclaim_ended_sessions() {
  int ended[MAX_LOCKS];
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
  if (!held) LWLockRelease(shmem_lockid);
}

// The session's slot; with `create`, a new one when it has none (none when the table stays full
// after reclaiming).
static alert_lock* find_lock(bool create) {
  if (session_lock != nullptr) return session_lock;
  alert_lock* free_slot = nullptr;
  for (int i = 0; i < MAX_LOCKS; i++) {
    if (locks[i].sid == sid) return session_lock = &locks[i];
    if (free_slot == nullptr && locks[i].sid == -1) free_slot = &locks[i];
  }
  if (!create) return nullptr;
  if (free_slot == nullptr) {
    reclaim_ended_sessions();
    free_slot = slot_of(-1);
    if (free_slot == nullptr) return nullptr;
  }
  // A session that ends without removeall gives its slot back on the way out.
  if (!exit_callback_registered) {
    before_shmem_exit(alert_exit_callback, 0);
    exit_callback_registered = true;
  }
  *free_slot = alert_lock{sid, MyProcPid, nullptr};
  return session_lock = free_slot;
}

static constexpr int RECEIVERS_STEP = 16;

// A failed registration leaves the segment as it was: no event without receivers, no slot
// without registration. The slot comes first: reclaiming ended sessions may free events, the
// one being registered among them.
static void register_event(const char* name, size_t len) {
  const bool had_slot = session_lock != nullptr || slot_of(sid) != nullptr;
  alert_lock* slot = find_lock(true);
  if (slot == nullptr) raise_lock_request_error();
  int event = find_event(name, len);
  bool created = false;
  auto undo_and_raise = [&](bool out_of_memory, size_t requested) {
    if (created) {
      zimpra_sfree(events[event].receivers);
      zimpra_sfree(events[event].event_name);
      events[event] = alert_event{nullptr, 0, nullptr, 0, nullptr};
    }
    if (!had_slot) {
      *slot = alert_lock{-1, 0, nullptr};
      session_lock = nullptr;
    }
    if (out_of_memory) raise_shared_out_of_memory(requested);
    raise_lock_request_error();
  };
  if (event < 0) {
    for (int i = 0; i < MAX_EVENTS && event < 0; i++)
      if (events[i].event_name == nullptr) event = i;
    if (event < 0) {
      if (!had_slot) {
        *slot = alert_lock{-1, 0, nullptr};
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
    events[event] = alert_event{sname, RECEIVERS_STEP, receivers, 0, nullptr};
    created = true;
  }

  alert_event* ev = &events[event];
  int empty = -1;
  for (int i = 0; i < ev->max_receivers; i++) {
    if (ev->receivers[i] == sid) return;
    if (empty < 0 && ev->receivers[i] == -1) empty = i;
  }
  if (empty < 0) {
    if (ev->max_receivers + RECEIVERS_STEP > MAX_LOCKS) undo_and_raise(false, 0);
    const int capacity = ev->max_receivers + RECEIVERS_STEP;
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
      const size_t cls = shm::size_class(req[i]);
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

// The receivers of an event that have a session-lock slot, in registration order.
static int delivery_targets(const alert_event* ev, alert_lock** targets) {
  int n = 0;
  for (int i = 0; i < ev->max_receivers && n < MAX_LOCKS; i++)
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
// all or nothing, so that a waiting commit never holds part of the segment.
static Reserve try_reserve() {
  static size_t requests[3 + MAX_LOCKS];
  int blocks = 0;
  size_t bytes = 0;
  for (const alert_signal* s = signals_first; s != nullptr; s = s->next) {
    const int event = delivery_event(s);
    if (event < 0) continue;
    const int receivers = events[event].receivers_number;
    const int n = alert_requests(receivers, s->message != nullptr ? s->message_len : -1, requests);
    for (int i = 0; i < n; i++) bytes += shm::size_class(requests[i]);
    blocks += n;
    if (blocks > shm::kMaxDescriptors || bytes > shared_area_capacity()) return Reserve::never_fits;
  }
  if (blocks == 0) return Reserve::done;

  if (blocks > reserve_capacity) {
    reserve = static_cast<reserved_block*>(
        MemoryContextAlloc(signal_context, sizeof(reserved_block) * shm::kMaxDescriptors));
    reserve_capacity = shm::kMaxDescriptors;
  }
  reserve_count = 0;
  for (const alert_signal* s = signals_first; s != nullptr; s = s->next) {
    const int event = delivery_event(s);
    if (event < 0) continue;
    const int n = alert_requests(events[event].receivers_number,
                                 s->message != nullptr ? s->message_len : -1, requests);
    for (int i = 0; i < n; i++) {
      void* p = salloc_or_null(requests[i]);
      if (p == nullptr) {
        release_reserve();
        return Reserve::no_room;
      }
      reserve[reserve_count++] = reserved_block{p, shm::size_class(requests[i])};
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

// Whether any receiver has taken an alert since the last look: some session's first pending
// entry is not the one seen then. `heads` keeps what was seen. Under the segment lock.
static bool receivers_moved(message_echo** heads) {
  bool moved = false;
  for (int i = 0; i < MAX_LOCKS; i++) {
    message_echo* head = locks[i].sid != -1 ? locks[i].echo : nullptr;
    if (head != heads[i]) moved = true;
    heads[i] = head;
  }
  return moved;
}

// Before commit: reserve the blocks, waiting for receivers to make room as long as they take
// alerts. A cancel here aborts the transaction, and the abort gives the blocks back.
static void reserve_for_commit() {
  if (reserve_wait_ms < 0) return;
  static message_echo* heads[MAX_LOCKS];
  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  int64 last_move = 0;
  for (;;) {
    lock_shmem();
    const Reserve r = try_reserve();
    const bool moved = r == Reserve::no_room && receivers_moved(heads);
    LWLockRelease(shmem_lockid);
    if (r != Reserve::no_room) break;
    const int64 now = elapsed_ms(start);
    if (moved) last_move = now;
    // Nobody takes alerts (receivers that do not wait, or only this session): waiting longer
    // would only hold up the commit.
    if (now - last_move > STALL_MS || now >= reserve_wait_ms) break;
    // Receivers free blocks without telling anyone: look again soon.
    (void)ConditionVariableTimedSleep(alert_cv, 2, PG_WAIT_EXTENSION);
  }
  ConditionVariableCancelSleep();
}

// A block for delivery: a reserved one of the right size class, else a fresh one. Never raises:
// every size asked for here has a size class (messages are checked when signalled).
static void* delivery_block(size_t size) {
  const size_t cls = shm::size_class(size);
  for (int i = 0; i < reserve_count; i++)
    if (reserve[i].ptr != nullptr && reserve[i].size_class == cls) {
      void* p = reserve[i].ptr;
      reserve[i].ptr = nullptr;
      return p;
    }
  return salloc_or_null(size);
}

// Turns one committed signal, to be delivered to `event`, into a message and a pending entry for
// each receiver. False when the segment had no room; then nothing of it is left in the segment.
static bool create_message(const alert_signal* s, int event) {
  alert_event* ev = &events[event];
  static alert_lock* targets[MAX_LOCKS];
  static message_echo* echoes[MAX_LOCKS];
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
  *m = alert_message_item{text,
                          nullptr,
                          nullptr,
                          static_cast<uint8>(event),
                          static_cast<int16>(GetDatabaseEncoding()),
                          receivers,
                          n};
  for (int i = 0; i < n; i++) {
    receivers[i] = targets[i]->sid;
    *echoes[i] = message_echo{m, static_cast<uint8>(event), nullptr};
    message_echo** tail = &targets[i]->echo;
    while (*tail != nullptr) tail = &(*tail)->next_echo;
    *tail = echoes[i];
  }
  alert_message_item** tail = &ev->messages;
  alert_message_item* last = nullptr;
  while (*tail != nullptr) {
    last = *tail;
    tail = &last->next_message;
  }
  m->prev_message = last;
  *tail = m;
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

  // One WARNING per event, once the lock is released: a slow client must not hold up every
  // session.
  int counts[MAX_EVENTS] = {};
  const alert_signal* first[MAX_EVENTS] = {};
  for (const alert_signal* s = signals_first; s != nullptr; s = s->next)
    if (s->dropped_event >= 0) {
      if (counts[s->dropped_event]++ == 0) first[s->dropped_event] = s;
    }
  for (int i = 0; i < MAX_EVENTS; i++)
    if (counts[i] > 0)
      ereport(WARNING,
              (errmsg("alert \"%s\" was not delivered", first[i]->event),
               counts[i] == 1
                   ? errdetail("The shared memory segment had no room for it at commit.")
                   : errdetail("The shared memory segment had no room for %d of its signals at "
                               "commit.",
                               counts[i])));
}

void zimpra_alert_xact_event(XactEvent event) {
  switch (event) {
    case XACT_EVENT_PRE_COMMIT:
      if (signals_first != nullptr) reserve_for_commit();
      break;
    case XACT_EVENT_COMMIT:
      if (signals_first != nullptr) deliver_signals();
      forget_signals();
      break;
    case XACT_EVENT_ABORT:
    case XACT_EVENT_PARALLEL_ABORT:
      if (reserve_count > 0) {
        LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
        release_reserve();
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
  lock_shmem();
  register_event(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name));
  LWLockRelease(shmem_lockid);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_alert_remove) {
  text* name = PG_GETARG_TEXT_PP(0);
  lock_shmem();
  const int event = find_event(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name));
  if (event >= 0) {
    if (alert_lock* slot = find_lock(false)) drop_pending(slot, event);
    unregister(event, sid);
  }
  LWLockRelease(shmem_lockid);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_alert_removeall) {
  lock_shmem();
  if (alert_lock* slot = find_lock(false))
    release_session(slot);
  else
    for (int i = 0; i < MAX_EVENTS; i++)
      if (events[i].event_name != nullptr) unregister(i, sid);
  session_lock = nullptr;
  LWLockRelease(shmem_lockid);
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

struct wait_result {
  char* name;     // session memory; none when nothing came
  char* message;  // none for an alert without message
  int encoding;   // the message's
};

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
  out->name = name != nullptr ? pstrdup(name) : nullptr;
  out->message = e->message->message != nullptr ? pstrdup(e->message->message) : nullptr;
  out->encoding = e->message->encoding;
  discard_entry(slot, prev, e);
  return true;
}

// Waits up to `timeout` seconds for an alert of `name` (none: of any event). The segment lock is
// held only during each attempt; a cancel or termination while asleep leaves nothing held.
static bool wait_for_alert(text* name, int timeout, wait_result* out) {
  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  bool found;
  for (;;) {
    lock_shmem();
    int event = -1;
    bool wanted = true;
    if (name != nullptr) {
      event = find_event(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name));
      wanted = event >= 0;
    }
    found = wanted && take_first(event, out);
    LWLockRelease(shmem_lockid);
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
  values[i] = nulls[i] ? static_cast<Datum>(0) : message_datum(r);
  i++;
  values[i] = Int32GetDatum(found ? 0 : 1);
  desc = BlessTupleDesc(desc);
  Datum row = HeapTupleGetDatum(heap_form_tuple(desc, values, nulls));
  if (r.name != nullptr) pfree(r.name);
  if (r.message != nullptr) pfree(r.message);
  return row;
}

ZIMPRA_FUNCTION(dbms_alert_waitany) {
  const int timeout = zimpra_check_timeout(fcinfo, 0);
  wait_result r{nullptr, nullptr, 0};
  const bool found = wait_for_alert(nullptr, timeout, &r);
  return wait_row(fcinfo, true, found, r);
}

ZIMPRA_FUNCTION(dbms_alert_waitany_maxwait) {
  wait_result r{nullptr, nullptr, 0};
  const bool found = wait_for_alert(nullptr, MAX_PIPE_TIMEOUT, &r);
  return wait_row(fcinfo, true, found, r);
}

ZIMPRA_FUNCTION(dbms_alert_waitone) {
  if (PG_ARGISNULL(0)) raise_null_event_name();
  text* name = PG_GETARG_TEXT_PP(0);
  const int timeout = zimpra_check_timeout(fcinfo, 1);
  wait_result r{nullptr, nullptr, 0};
  const bool found = wait_for_alert(name, timeout, &r);
  return wait_row(fcinfo, false, found, r);
}

ZIMPRA_FUNCTION(dbms_alert_waitone_maxwait) {
  if (PG_ARGISNULL(0)) raise_null_event_name();
  text* name = PG_GETARG_TEXT_PP(0);
  wait_result r{nullptr, nullptr, 0};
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
    *slot = alert_lock{next, pid, nullptr};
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
