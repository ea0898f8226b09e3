// The shared segment of pipes and alerts: its header, the three fixed tables, the segment lock,
// the condition variables, the session id and the block allocator's wrappers.
//
// Everything in the segment is touched only while holding the segment lock (lock_shmem), which
// is always exclusive and never held across a sleep.
#pragma once

#include "core/shm_allocator.h"
#include "pipe.h"

extern "C" {
#include "storage/condition_variable.h"
#include "storage/lwlock.h"
}

// Alert tables. The segment lays them out and initialises them; the alert family fills them.
struct alert_message_item {
  char* message;  // none for a signal without message
  alert_message_item* next_message;
  alert_message_item* prev_message;
  uint8 event_id;
  int16 encoding;  // of the signalling database, which the text is in
  int32* receivers;
  int32 receivers_number;
};

struct alert_event {
  char* event_name;  // none: the slot is free
  int32 max_receivers;
  int32* receivers;  // -1 marks an empty entry
  int32 receivers_number;
  alert_message_item* messages;
};

struct message_echo {
  alert_message_item* message;
  uint8 message_id;
  message_echo* next_echo;
};

struct alert_lock {
  int32 sid;  // -1: free
  int32 pid;
  message_echo* echo;
};

// A condition variable with the number of sessions that wait on it, kept under the segment lock,
// so that a change is broadcast only when someone listens. A waiter counts itself in before it
// releases the lock to sleep and out when it stops waiting; the changer reads the count under
// the lock and broadcasts after releasing it.
struct shm_waitpoint {
  ConditionVariable cv;
  int32 waiters;
};

// The segment header; the allocator area follows it.
struct sh_memory {
  int32 tranche_id;  // 0 until the creator has finished the shared set-up
  LWLock shmem_lock;
  pipe_slot* pipes;
  alert_event* events;
  alert_lock* locks;
  ConditionVariable pipe_cv;
  ConditionVariable alert_cv;
  uint64 size;
  int32 sid;            // the last session id handed out
  int32 pipe_identity;  // the identity of the next pipe
  // Calls waiting on pipe_cv: for shared memory or a free pipe slot.
  int32 pipe_space_waiters;
  // One per pipe slot: the calls waiting for that slot's pipe to change.
  shm_waitpoint pipe_waits[MAX_PIPES];
};

// Set on the first lock_shmem of the process and kept for its life.
extern LWLock* shmem_lockid;
extern pipe_slot* pipes;
extern alert_event* events;
extern alert_lock* locks;
extern ConditionVariable* pipe_cv;
extern int32* pipe_space_waiters;
extern shm_waitpoint* pipe_waits;
extern ConditionVariable* alert_cv;
extern int sid;

// Attaches to (or creates) the segment on the first call, then takes the segment lock in
// exclusive mode. Never reports failure.
bool lock_shmem();
// Attaches without taking the lock, so that the condition variables can be used.
void attach_shmem();

// The identity for a new pipe: never negative, wraps to 0. Under the segment lock.
int32 next_pipe_identity();

void* salloc(size_t size);
void* salloc_or_null(size_t size);
// From the top of the block region, for names that live long: they never split the room that
// messages are taken from.
void* salloc_high_or_null(size_t size);
void zimpra_sfree(void* ptr);
char* zimpra_sstrcpy(const char* str);
char* zimpra_scstring(text* str);
// Like zimpra_sstrcpy and zimpra_scstring but report failure as none, for callers that must undo.
char* zimpra_sstrcpy_or_null(const char* str, size_t len);
[[noreturn]] void raise_shared_out_of_memory(size_t requested);
// Frees without raising, for alert delivery after commit: false when no block starts there.
bool zimpra_sfree_or_false(void* ptr);
// Bytes of the block region beyond the three tables: what all shared data together can take.
size_t shared_area_capacity();

// Blocks that a message of `size` bytes, its queue item and the name of its pipe take: false
// when they could never be had in this segment, however much is freed.
bool shared_message_can_fit(size_t size, size_t name_len);
// False when a pipe name of `name_len` bytes could never be stored in this segment.
bool shared_name_can_fit(size_t name_len);

// Test-only fault injection: the n-th following shared allocation fails (0: none).
extern int zimpra_shm_fail_countdown;
// Test-only: the next received message's local copy fails as if out of memory.
extern bool zimpra_fail_local_copy;

// The time-out argument of a pipe or alert wait in seconds: NULL is the longest wait; negative or
// over the maximum is an error.
int zimpra_check_timeout(FunctionCallInfo fcinfo, int arg);
