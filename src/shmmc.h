// The shared segment of pipes and alerts: its header, the three tables, the segment lock, the
// condition variables, the session id and the block allocator's wrappers.
//
// The segment is zimpra.shared_memory_size bytes: a fixed header, then the allocator's area
// with the three tables as its first blocks. It lies in main shared memory when the library is
// preloaded, else in dynamic shared memory made on first use; either way it is followed by the
// indexes that keep lookups fast at any size: the allocator's, chains of pipes, events and
// sessions by name or id, the sets of free slots, each pipe's waitpoint and the session id of
// each attached process.
//
// Everything in the segment is touched only while holding the segment lock (lock_shmem), which
// is always exclusive and never held across a sleep.
#pragma once

#include "core/shm_allocator.h"
#include "core/shm_index.h"
#include "core/shm_offset.h"
#include "pipe.h"

extern "C" {
#include "storage/condition_variable.h"
#include "storage/lwlock.h"
}

// Alert tables. The segment lays them out and initialises them; the alert family fills them.
// Every address in them is an offset (shm::Offset), as everywhere in the segment.
struct alert_message_item {
  shm_ptr<char> message;  // none for a signal without message
  shm_ptr<alert_message_item> next_message;
  shm_ptr<alert_message_item> prev_message;
  int32 event_id;
  int16 encoding;  // of the signalling database, which the text is in
  shm_ptr<int32> receivers;
  int32 receivers_number;
};

struct alert_event {
  shm_ptr<char> event_name;  // none: the slot is free
  int32 max_receivers;
  shm_ptr<int32> receivers;  // -1 marks an empty entry
  int32 receivers_number;
  shm_ptr<alert_message_item> messages;
};

struct message_echo {
  shm_ptr<alert_message_item> message;
  int32 message_id;
  shm_ptr<message_echo> next_echo;
};

struct alert_lock {
  int32 sid;  // -1: free
  int32 pid;
  shm_ptr<message_echo> echo;
};

// The tables keep their sizes of the design's segment, so that its room for messages stays.
static_assert(sizeof(alert_message_item) == 48 && sizeof(message_echo) == 24);
static_assert(sizeof(alert_event) == 40 && sizeof(alert_lock) == 16);

// A condition variable with the number of sessions that wait on it, kept under the segment lock,
// so that a change is broadcast only when someone listens. A waiter counts itself in before it
// releases the lock to sleep and out when it stops waiting; the changer reads the count under
// the lock and broadcasts after releasing it.
struct shm_waitpoint {
  ConditionVariable cv;
  int32 waiters;
};

// The segment header; the allocator area follows it at SEGMENT_HEADER_SIZE. Its addresses are
// offsets from the segment's start, so that any process can map the segment anywhere.
struct sh_memory {
  int32 tranche_id;  // 0 until the creator has finished the shared set-up
  LWLock shmem_lock;
  shm_ptr<pipe_slot> pipes;
  shm_ptr<alert_event> events;
  shm_ptr<alert_lock> locks;
  ConditionVariable pipe_cv;
  ConditionVariable alert_cv;
  uint64 size;          // of the allocator area
  int32 sid;            // the last session id handed out
  int32 pipe_identity;  // the identity of the next pipe
  // Calls waiting on pipe_cv: for shared memory or a free pipe slot.
  int32 pipe_space_waiters;
  // What the segment was laid out for.
  int32 npipes;
  int32 nevents;
  int32 nlocks;
  int32 nprocs;
  int32 descriptors;
  int32 class_count;
  int32 pipes_in_use;
  int32 events_in_use;
  int32 locks_in_use;
  uint64 segment_size;
  uint64 index_size;
  uint64 table_bytes;
  // Beside the segment.
  shm_ptr<char> allocator_index;
  shm_ptr<shm_waitpoint>
      pipe_waits;                // one per pipe slot: the calls waiting for that pipe to change
  shm_ptr<int32> pipe_sessions;  // per pipe slot: the session a temporary pipe goes with, else -1
  shm_ptr<char> pipe_names;      // chains of pipe slots by name
  shm_ptr<char> pipe_free;       // the free pipe slots
  shm_ptr<shm_ptr<alert_message_item>> event_tails;  // per event: the last of its messages
  shm_ptr<char> event_names;
  shm_ptr<char> event_free;
  shm_ptr<shm_ptr<message_echo>> lock_tails;  // per session-lock slot: its last pending entry
  shm_ptr<char> lock_sids;                    // chains of session-lock slots by session id
  shm_ptr<char> lock_free;
  shm_ptr<int32> proc_sids;  // per server process (by its number): its session id, 0 when none
  int32 max_message_size;    // the largest message, as the creator's setting said
};

// The header keeps the place it has always had, so that a segment of a given size keeps its room
// for blocks from release to release.
constexpr Size SEGMENT_HEADER_SIZE = 576;
static_assert(sizeof(sh_memory) <= SEGMENT_HEADER_SIZE);

// Set on the first lock_shmem of the process and kept for its life.
extern LWLock* shmem_lockid;
extern pipe_slot* pipes;
extern alert_event* events;
extern alert_lock* locks;
extern ConditionVariable* pipe_cv;
extern int32* pipe_space_waiters;
extern shm_waitpoint* pipe_waits;
extern int32* pipe_sessions;
extern shm_ptr<alert_message_item>* event_tails;
extern shm_ptr<message_echo>* lock_tails;
extern zimpra::core::shm::ChainIndex pipe_names;
extern zimpra::core::shm::SlotBitmap pipe_free;
extern zimpra::core::shm::ChainIndex event_names;
extern zimpra::core::shm::SlotBitmap event_free;
extern zimpra::core::shm::ChainIndex lock_sids;
extern zimpra::core::shm::SlotBitmap lock_free;
extern ConditionVariable* alert_cv;
extern int sid;
extern sh_memory* shm_segment;

// Shared memory that the library asks the server for: the segment and its indexes.
Size zimpra_shmem_size();

// Attaches to (or creates) the segment on the first call, then takes the segment lock in
// exclusive mode. Never reports failure.
bool lock_shmem();
// Attaches without taking the lock, so that the condition variables can be used.
void attach_shmem();

// The identity for a new pipe: never negative, wraps to 0. Under the segment lock.
int32 next_pipe_identity();

// The chain hash of a name or of a session id.
uint32 shm_name_hash(const char* name, size_t len);
uint32 shm_sid_hash(int32 session);

// The block size class a request is served from in this segment, 0 above the largest class.
size_t shm_size_class(size_t size);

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
// Bytes that are free in the block region now. Under the segment lock.
size_t shared_bytes_free();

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
