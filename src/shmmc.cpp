// The shared segment: its layout for the configured size, creation and attachment, the segment
// lock, session ids, and the server side of the block allocator.
#include "shmmc.h"
#include "zimpra.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include "access/htup_details.h"
#include "access/twophase.h"
#include "common/hashfn.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/dsm.h"
#include "storage/dsm_registry.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/shmem.h"
}

namespace shm = zimpra::core::shm;

int zimpra_shared_memory_size = DEFAULT_SEGMENT_SIZE;
int zimpra_max_message_size = DEFAULT_MAX_MESSAGE_SIZE;
static_assert(DEFAULT_SEGMENT_SIZE == shm::kDefaultSegmentSize);
shm_table_sizes shm_tables = {0, 0, 0};
int shm_max_message_size = 0;

LWLock* shmem_lockid = nullptr;
pipe_slot* pipes = nullptr;
alert_event* events = nullptr;
alert_lock* locks = nullptr;
ConditionVariable* pipe_cv = nullptr;
int32* pipe_space_waiters = nullptr;
shm_waitpoint* pipe_waits = nullptr;
int32* pipe_sessions = nullptr;
shm_ptr<alert_message_item>* event_tails = nullptr;
shm_ptr<message_echo>* lock_tails = nullptr;
shm::ChainIndex pipe_names;
shm::SlotBitmap pipe_free;
shm::ChainIndex event_names;
shm::SlotBitmap event_free;
shm::ChainIndex lock_sids;
shm::SlotBitmap lock_free;
ConditionVariable* alert_cv = nullptr;
int sid = 0;
sh_memory* shm_segment = nullptr;

int zimpra_shm_fail_countdown = 0;
bool zimpra_fail_local_copy = false;

static shm::Allocator allocator;
static bool tranche_registered = false;

// ---------------------------------------------------------------------------------------------
// Layout

// Where everything lies for the configured sizes, as offsets from the segment's start. The same
// settings give the same layout in every process.
struct segment_layout {
  Size segment_size;
  int max_message;
  shm::TableCounts counts;
  int nprocs;
  int class_count;
  Size area_size;
  Size pipe_table, event_table, lock_table;  // block sizes of the three tables
  Size allocator_index, pipe_waits, pipe_sessions, pipe_names, pipe_free, event_tails, event_names,
      event_free, lock_tails, lock_sids, lock_free, proc_sids;
  Size total;
};

// The layout of a segment of `segment_size` bytes whose largest message is `max_message` bytes.
static segment_layout compute_layout(Size segment_size, int max_message) {
  segment_layout l;
  l.segment_size = segment_size;
  l.max_message = max_message;
  l.counts = shm::table_counts(segment_size);
  // Every server process that can run a session, prepared transactions' dummies included.
  l.nprocs = MaxBackends + NUM_AUXILIARY_PROCS + max_prepared_xacts;
  // A message's block holds its queue item too when there is room.
  l.class_count = shm::class_count_for(static_cast<Size>(max_message) + sizeof(queue_item));
  l.area_size = segment_size - SEGMENT_HEADER_SIZE;
  // A table takes its class when it has one (as in the design's segment), else its bytes.
  auto table = [&](Size bytes) {
    const Size c = shm::size_class(bytes, l.class_count);
    return c != 0 ? c : TYPEALIGN(8, bytes);
  };
  l.pipe_table = table(sizeof(pipe_slot) * l.counts.pipes);
  l.event_table = table(sizeof(alert_event) * l.counts.events);
  l.lock_table = table(sizeof(alert_lock) * l.counts.session_locks);
  // Descriptors for the smallest blocks in every byte beside the tables; above the design's 512
  // the room is made a multiple of the smallest class, so that every block lies on its grid.
  const Size tables = l.pipe_table + l.event_table + l.lock_table;
  l.counts.descriptors = shm::descriptors_for(l.area_size, tables, 3);
  if (l.counts.descriptors > shm::kMinDescriptors)
    l.lock_table += shm::grid_padding(l.area_size, l.counts.descriptors, tables);

  Size at = TYPEALIGN(64, segment_size);
  auto place = [&](Size bytes) {
    const Size here = at;
    at = TYPEALIGN(64, at + bytes);
    return here;
  };
  l.allocator_index = place(shm::index_size(l.counts.descriptors));
  l.pipe_waits = place(sizeof(shm_waitpoint) * l.counts.pipes);
  l.pipe_sessions = place(sizeof(int32) * l.counts.pipes);
  l.pipe_names = place(shm::ChainIndex::bytes_for(l.counts.pipes));
  l.pipe_free = place(shm::SlotBitmap::bytes_for(l.counts.pipes));
  l.event_tails = place(sizeof(shm_ptr<alert_message_item>) * l.counts.events);
  l.event_names = place(shm::ChainIndex::bytes_for(l.counts.events));
  l.event_free = place(shm::SlotBitmap::bytes_for(l.counts.events));
  l.lock_tails = place(sizeof(shm_ptr<message_echo>) * l.counts.session_locks);
  l.lock_sids = place(shm::ChainIndex::bytes_for(l.counts.session_locks));
  l.lock_free = place(shm::SlotBitmap::bytes_for(l.counts.session_locks));
  l.proc_sids = place(sizeof(int32) * l.nprocs);
  l.total = at;
  return l;
}

// The settings' layout, for a segment made now.
static segment_layout configured_layout() {
  return compute_layout(static_cast<Size>(zimpra_shared_memory_size), zimpra_max_message_size);
}

Size zimpra_shmem_size() { return configured_layout().total; }

// ---------------------------------------------------------------------------------------------
// Creation and attachment

// Process-local views of the index parts.
static void attach_views(sh_memory* seg, const segment_layout& l, bool reset) {
  char* base = reinterpret_cast<char*>(seg);
  allocator = shm::Allocator();
  allocator.attach(base + SEGMENT_HEADER_SIZE, l.area_size, base + l.allocator_index,
                   l.counts.descriptors, l.class_count, reset);
  pipe_names.attach(base + l.pipe_names, l.counts.pipes, reset);
  pipe_free.attach(base + l.pipe_free, l.counts.pipes, reset);
  event_names.attach(base + l.event_names, l.counts.events, reset);
  event_free.attach(base + l.event_free, l.counts.events, reset);
  lock_sids.attach(base + l.lock_sids, l.counts.session_locks, reset);
  lock_free.attach(base + l.lock_free, l.counts.session_locks, reset);
}

// The shared set-up of a new segment. Nothing here can fail: the tables always fit into a fresh
// area. The tranche id is stored last; until then other processes treat the segment as not yet
// built and build it themselves.
static void build_segment(sh_memory* seg, const segment_layout& l) {
  char* base = reinterpret_cast<char*>(seg);
  const int tranche = LWLockNewTrancheId();
  LWLockInitialize(&seg->shmem_lock, tranche);
  seg->size = l.area_size;
  seg->pipe_identity = 0;
  seg->npipes = l.counts.pipes;
  seg->nevents = l.counts.events;
  seg->nlocks = l.counts.session_locks;
  seg->nprocs = l.nprocs;
  seg->descriptors = l.counts.descriptors;
  seg->class_count = l.class_count;
  seg->pipes_in_use = seg->events_in_use = seg->locks_in_use = 0;
  seg->segment_size = l.segment_size;
  seg->max_message_size = l.max_message;
  seg->index_size = l.total - TYPEALIGN(64, l.segment_size);
  seg->table_bytes = l.pipe_table + l.event_table + l.lock_table;

  attach_views(seg, l, true);
  seg->allocator_index = base + l.allocator_index;
  seg->pipes = static_cast<pipe_slot*>(allocator.allocate_permanent(l.pipe_table));
  for (int i = 0; i < l.counts.pipes; i++) {
    pipe_slot* p = &seg->pipes[i];
    memset(p, 0, sizeof(*p));
    p->uid = static_cast<Oid>(-1);
    p->limit = -1;
  }
  seg->events = static_cast<alert_event*>(allocator.allocate_permanent(l.event_table));
  memset(seg->events, 0, sizeof(alert_event) * l.counts.events);
  seg->locks = static_cast<alert_lock*>(allocator.allocate_permanent(l.lock_table));
  for (int i = 0; i < l.counts.session_locks; i++) seg->locks[i] = alert_lock{-1, 0, nullptr};

  seg->pipe_waits = reinterpret_cast<shm_waitpoint*>(base + l.pipe_waits);
  seg->pipe_sessions = reinterpret_cast<int32*>(base + l.pipe_sessions);
  for (int i = 0; i < l.counts.pipes; i++) {
    ConditionVariableInit(&seg->pipe_waits[i].cv);
    seg->pipe_waits[i].waiters = 0;
    seg->pipe_sessions[i] = -1;
  }
  seg->pipe_names = base + l.pipe_names;
  seg->pipe_free = base + l.pipe_free;
  seg->event_tails = reinterpret_cast<shm_ptr<alert_message_item>*>(base + l.event_tails);
  for (int i = 0; i < l.counts.events; i++) seg->event_tails[i] = nullptr;
  seg->event_names = base + l.event_names;
  seg->event_free = base + l.event_free;
  seg->lock_tails = reinterpret_cast<shm_ptr<message_echo>*>(base + l.lock_tails);
  for (int i = 0; i < l.counts.session_locks; i++) seg->lock_tails[i] = nullptr;
  seg->lock_sids = base + l.lock_sids;
  seg->lock_free = base + l.lock_free;
  seg->proc_sids = reinterpret_cast<int32*>(base + l.proc_sids);
  for (int i = 0; i < l.nprocs; i++) seg->proc_sids[i] = 0;

  ConditionVariableInit(&seg->pipe_cv);
  seg->pipe_space_waiters = 0;
  ConditionVariableInit(&seg->alert_cv);
  seg->sid = 0;
  seg->tranche_id = tranche;
}

// Whether a session id is held: by a live process attached to the segment, or by a session-lock
// slot (whose owner may not have given it back yet). Under the segment lock.
static bool session_id_taken(int32 id) {
  for (int i = 0; i < shm_segment->nprocs; i++)
    if (shm_segment->proc_sids[i] == id) return true;
  return lock_sids.find(shm_sid_hash(id), [&](int s) { return locks[s].sid == id; }) >= 0;
}

// The next session id: positive (-1 marks a free session-lock slot), and never one that a live
// session holds, also once the counter has wrapped. Under the segment lock.
static int32 new_session_id() {
  for (;;) {
    const int32 id = shm_segment->sid >= PG_INT32_MAX ? 1 : shm_segment->sid + 1;
    shm_segment->sid = id;
    if (!session_id_taken(id)) return id;
  }
}

static bool records_process() { return MyProcNumber >= 0 && MyProcNumber < shm_segment->nprocs; }

// Gives the session id back when the process ends. Registered when the process attaches, so it
// runs after the pipe and alert families have given back what the session held.
static void segment_exit_callback(int /*code*/, Datum /*arg*/) {
  if (shm_segment == nullptr || !records_process()) return;
  const bool held = LWLockHeldByMe(shmem_lockid);
  if (!held) LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  if (shm_segment->proc_sids[MyProcNumber] == sid) shm_segment->proc_sids[MyProcNumber] = 0;
  if (!held) LWLockRelease(shmem_lockid);
}

// ---------------------------------------------------------------------------------------------
// Without preloading: the segment from dynamic shared memory, found through the server's
// registry of named segments.
//
// The registry keeps the size of a name's first request, even when making that segment failed,
// so the name holds only a small root of fixed size; the root holds the handle of the real
// segment, which is made under the root's lock by the first call that needs it. A creation that
// fails (the settings ask for more than dynamic shared memory has) leaves the root without a
// handle, and a later call tries again with the settings it then reads.

constexpr const char* SEGMENT_REGISTRY_NAME = "zimpra";

struct shm_root {
  LWLock lock;  // guards making the segment
  int32 tranche_id;
  dsm_handle handle;  // DSM_HANDLE_INVALID until the segment is made
};

static void init_root(void* ptr) {
  zimpra::pg::run_guarded([ptr] {
    auto* root = static_cast<shm_root*>(ptr);
    root->tranche_id = LWLockNewTrancheId();
    LWLockInitialize(&root->lock, root->tranche_id);
    root->handle = DSM_HANDLE_INVALID;
  });
}

// The segment stays mapped until the process ends. Before it is unmapped, a condition-variable
// sleep still prepared on it must be cancelled and its lock let go: the server does both only
// later, when the mapping is gone.
static void segment_detach_callback(dsm_segment* /*seg*/, Datum /*arg*/) {
  ConditionVariableCancelSleep();
  if (shmem_lockid != nullptr && LWLockHeldByMe(shmem_lockid)) LWLockRelease(shmem_lockid);
}

// Maps the segment, making it first when no process has; the process's view of it is set up.
static sh_memory* attach_dynamic() {
  bool found = false;
  auto* root = static_cast<shm_root*>(
      GetNamedDSMSegment(SEGMENT_REGISTRY_NAME, sizeof(shm_root), init_root, &found));
  LWLockRegisterTranche(root->tranche_id, "zimpra");
  LWLockAcquire(&root->lock, LW_EXCLUSIVE);
  dsm_segment* dsm;
  sh_memory* seg;
  if (root->handle == DSM_HANDLE_INVALID) {
    // Sized by this process's settings, read now. dsm_create raises when the memory cannot be
    // had; the error releases the root's lock and nothing is left behind.
    const segment_layout l = configured_layout();
    dsm = dsm_create(l.total, 0);
    dsm_pin_segment(dsm);
    dsm_pin_mapping(dsm);
    seg = static_cast<sh_memory*>(dsm_segment_address(dsm));
    shm::segment_base = reinterpret_cast<char*>(seg);
    build_segment(seg, l);
    root->handle = dsm_segment_handle(dsm);
  } else {
    dsm = dsm_attach(root->handle);
    if (dsm == nullptr)
      ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                      errmsg("could not map the shared memory segment of pipes and alerts")));
    dsm_pin_mapping(dsm);
    seg = static_cast<sh_memory*>(dsm_segment_address(dsm));
    shm::segment_base = reinterpret_cast<char*>(seg);
    // The sizes the segment was made with, whatever this process's settings say now.
    attach_views(seg, compute_layout(seg->segment_size, seg->max_message_size), false);
  }
  on_dsm_detach(dsm, segment_detach_callback, 0);
  LWLockRelease(&root->lock);
  return seg;
}

// With preloading: the segment in the main shared memory that the server reserved at start.
static sh_memory* attach_reserved() {
  const segment_layout l = configured_layout();
  LWLockAcquire(AddinShmemInitLock, LW_EXCLUSIVE);
  bool found = false;
  auto* seg = static_cast<sh_memory*>(ShmemInitStruct("dbms_pipe", l.total, &found));
  shm::segment_base = reinterpret_cast<char*>(seg);
  if (!found || seg->tranche_id == 0)
    build_segment(seg, l);
  else
    attach_views(seg, l, false);
  LWLockRelease(AddinShmemInitLock);
  return seg;
}

void attach_shmem() {
  if (shm_segment != nullptr) return;
  sh_memory* seg = zimpra_shmem_reserved ? attach_reserved() : attach_dynamic();
  shmem_lockid = &seg->shmem_lock;
  pipes = seg->pipes;
  events = seg->events;
  locks = seg->locks;
  pipe_cv = &seg->pipe_cv;
  pipe_space_waiters = &seg->pipe_space_waiters;
  pipe_waits = seg->pipe_waits;
  pipe_sessions = seg->pipe_sessions;
  event_tails = seg->event_tails;
  lock_tails = seg->lock_tails;
  alert_cv = &seg->alert_cv;
  shm_tables = shm_table_sizes{seg->npipes, seg->nevents, seg->nlocks};
  shm_max_message_size = seg->max_message_size;
  shm_segment = seg;

  // The session id, under the segment lock, which guards the tables it must not collide with.
  LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  sid = new_session_id();
  if (records_process()) seg->proc_sids[MyProcNumber] = sid;
  LWLockRelease(shmem_lockid);
  before_shmem_exit(segment_exit_callback, 0);

  // Local work that may fail comes last, after the shared set-up is complete: a name for the
  // lock in this process's wait events.
  if (!tranche_registered) {
    LWLockRegisterTranche(seg->tranche_id, "zimpra");
    tranche_registered = true;
  }
}

int segment_max_message_size() {
  attach_shmem();
  return shm_max_message_size;
}

bool lock_shmem() {
  attach_shmem();
  LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  return true;
}

int32 next_pipe_identity() {
  const int32 id = shm_segment->pipe_identity;
  shm_segment->pipe_identity = id >= PG_INT32_MAX ? 0 : id + 1;
  return id;
}

uint32 shm_name_hash(const char* name, size_t len) {
  return hash_bytes(reinterpret_cast<const unsigned char*>(name), static_cast<int>(len));
}

uint32 shm_sid_hash(int32 session) { return murmurhash32(static_cast<uint32>(session)); }

// ---------------------------------------------------------------------------------------------
// Allocation

size_t shm_size_class(size_t size) {
  attach_shmem();
  return allocator.size_class(size);
}

void* salloc_or_null(size_t size) {
  if (allocator.size_class(size) == 0)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("too much large memory block request"),
                    errdetail("Failed while allocation block %lu bytes in shared memory.",
                              static_cast<unsigned long>(size)),
                    errhint("Increase zimpra.max_message_size and restart the server.")));
  if (zimpra_shm_fail_countdown > 0 && --zimpra_shm_fail_countdown == 0) return nullptr;
  return allocator.allocate(size);
}

void* salloc_high_or_null(size_t size) {
  if (allocator.size_class(size) == 0) return salloc_or_null(size);  // raises
  if (zimpra_shm_fail_countdown > 0 && --zimpra_shm_fail_countdown == 0) return nullptr;
  return allocator.allocate_high(size);
}

void* salloc(size_t size) {
  void* p = salloc_or_null(size);
  if (p == nullptr)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("Failed while allocation block %lu bytes in shared memory.",
                              static_cast<unsigned long>(size)),
                    errhint("Increase zimpra.shared_memory_size and restart the server.")));
  return p;
}

void raise_shared_out_of_memory(size_t requested) {
  ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                  errdetail("Failed while allocation block %d bytes in shared memory.",
                            static_cast<int>(requested)),
                  errhint("Increase zimpra.shared_memory_size and restart the server.")));
  pg_unreachable();
}

void zimpra_sfree(void* ptr) {
  if (!allocator.free(ptr))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("corrupted pointer"),
                    errdetail("Failed while reallocating memory block in shared memory."),
                    errhint("Please report this bug to the package authors.")));
}

bool zimpra_sfree_or_false(void* ptr) { return allocator.free(ptr); }

size_t shared_area_capacity() {
  attach_shmem();
  return allocator.blocks_size() - shm_segment->table_bytes;
}

size_t shared_bytes_free() { return allocator.usage().bytes_free; }

char* zimpra_sstrcpy_or_null(const char* str, size_t len) {
  auto* p = static_cast<char*>(salloc_high_or_null(len + 1));
  if (p != nullptr) {
    memcpy(p, str, len);
    p[len] = '\0';
  }
  return p;
}

char* zimpra_sstrcpy(const char* str) {
  const size_t len = strlen(str);
  char* p = zimpra_sstrcpy_or_null(str, len);
  if (p == nullptr) raise_shared_out_of_memory(len + 1);
  return p;
}

char* zimpra_scstring(text* str) {
  const size_t len = VARSIZE_ANY_EXHDR(str);
  char* p = zimpra_sstrcpy_or_null(VARDATA_ANY(str), len);
  if (p == nullptr) raise_shared_out_of_memory(len + 1);
  return p;
}

bool shared_message_can_fit(size_t size, size_t name_len) {
  attach_shmem();
  const size_t cls = allocator.size_class(size);
  const size_t name_cls = allocator.size_class(name_len + 1);
  const size_t room = shared_area_capacity();
  // A name that could never be stored is reported by its own copy ("out of memory").
  if (name_cls == 0 || name_cls > room) return true;
  const size_t needed = cls + allocator.size_class(sizeof(queue_item)) + name_cls;
  return cls != 0 && needed <= room;
}

bool shared_name_can_fit(size_t name_len) {
  attach_shmem();
  const size_t name_cls = allocator.size_class(name_len + 1);
  return name_cls != 0 && name_cls <= shared_area_capacity();
}

// zimpra.shared_memory_usage(): a snapshot of the segment for operators and tests: what it was
// laid out for and what is in use. Copied under the segment lock, which is released before the
// row is built. The row follows the function's declaration, column by column and by name: a
// database whose extension is older than the library (1.0 declares the first ten columns) gets
// the columns it declares; a column the library does not know refuses with the way forward.
ZIMPRA_FUNCTION(zimpra_shared_memory_usage) {
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function returning record called in context that cannot accept type "
                           "record")));
  lock_shmem();
  const sh_memory* seg = shm_segment;
  const shm::Usage u = allocator.usage();
  const size_t total = allocator.blocks_size();
  int sessions = 0;
  for (int i = 0; i < seg->nprocs; i++) sessions += seg->proc_sids[i] != 0 ? 1 : 0;
#ifdef ZIMPRA_TEST
  // The walk covers every block and descriptor while every pipe and alert call waits for the
  // lock: at the largest segment that is millions of them, so only test builds make it.
  const bool consistent = allocator.check()[0] == '\0' && allocator.check_index()[0] == '\0';
#endif
  const sh_memory copy = *seg;
  LWLockRelease(shmem_lockid);

  struct Column {
    const char* name;
    Oid type;
    Datum value;
    bool null;
  };
  const Column known[] = {
      {"total_bytes", INT8OID, Int64GetDatum(static_cast<int64>(total))},
      {"bytes_in_use", INT8OID, Int64GetDatum(static_cast<int64>(u.bytes_in_use))},
      {"bytes_free", INT8OID, Int64GetDatum(static_cast<int64>(u.bytes_free))},
      {"largest_free_block", INT8OID, Int64GetDatum(static_cast<int64>(u.largest_free_block))},
      {"table_bytes", INT8OID, Int64GetDatum(static_cast<int64>(copy.table_bytes))},
      {"descriptors_in_use", INT4OID, Int32GetDatum(u.descriptors_in_use)},
      {"pipes", INT4OID, Int32GetDatum(copy.pipes_in_use)},
      {"events", INT4OID, Int32GetDatum(copy.events_in_use)},
      {"session_locks", INT4OID, Int32GetDatum(copy.locks_in_use)},
#ifdef ZIMPRA_TEST
      {"consistent", BOOLOID, BoolGetDatum(consistent), false},
#else
      {"consistent", BOOLOID, 0, true},
#endif
      {"segment_bytes", INT8OID, Int64GetDatum(static_cast<int64>(copy.segment_size))},
      {"index_bytes", INT8OID, Int64GetDatum(static_cast<int64>(copy.index_size))},
      {"max_message_bytes", INT4OID, Int32GetDatum(copy.max_message_size)},
      {"pipe_slots", INT4OID, Int32GetDatum(copy.npipes)},
      {"event_slots", INT4OID, Int32GetDatum(copy.nevents)},
      {"session_lock_slots", INT4OID, Int32GetDatum(copy.nlocks)},
      {"descriptor_slots", INT4OID, Int32GetDatum(copy.descriptors)},
      {"sessions", INT4OID, Int32GetDatum(sessions)},
      // Which way the segment was made: reserved at server start, or on first use.
      {"made_in", TEXTOID,
       CStringGetTextDatum(zimpra_shmem_reserved ? "main shared memory" : "dynamic shared memory")},
      // The share of the descriptors in use against the share of the bytes.
      {"nearer_limit", TEXTOID,
       CStringGetTextDatum(static_cast<double>(u.descriptors_in_use) * total >
                                   static_cast<double>(u.bytes_in_use) * copy.descriptors
                               ? "descriptors"
                               : "bytes")},
  };
  Datum* values = static_cast<Datum*>(palloc0(sizeof(Datum) * Max(desc->natts, 1)));
  bool* nulls = static_cast<bool*>(palloc0(sizeof(bool) * Max(desc->natts, 1)));
  for (int i = 0; i < desc->natts; i++) {
    const Form_pg_attribute att = TupleDescAttr(desc, i);
    if (att->attisdropped) {
      nulls[i] = true;
      continue;
    }
    const Column* col = nullptr;
    for (const Column& c : known)
      if (strcmp(c.name, NameStr(att->attname)) == 0) col = &c;
    if (col == nullptr || col->type != att->atttypid)
      ereport(ERROR,
              (errcode(ERRCODE_DATATYPE_MISMATCH),
               errmsg("zimpra.shared_memory_usage() is declared with a column \"%s\" of type %s "
                      "that this library does not give",
                      NameStr(att->attname), format_type_be(att->atttypid)),
               errhint("The extension's declarations and the installed library differ: run ALTER "
                       "EXTENSION zimpra UPDATE, or install the library of this version.")));
    values[i] = col->value;
    nulls[i] = col->null;
  }
  desc = BlessTupleDesc(desc);
  PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}

// Test-only entry points (not in the extension script), compiled only into test builds.
#ifdef ZIMPRA_TEST

// zimpra_selftest_shm_fault(n integer, local boolean) makes the n-th following shared allocation
// fail, and with `local` the next received message's local copy.
ZIMPRA_FUNCTION(zimpra_selftest_shm_fault) {
  zimpra_shm_fail_countdown = PG_GETARG_INT32(0);
  zimpra_fail_local_copy = PG_GETARG_BOOL(1);
  PG_RETURN_VOID();
}

// zimpra_selftest_shm_counters(session integer, pipe_identity integer) sets the last session id
// handed out and the next pipe identity, so that tests can watch both wrap.
ZIMPRA_FUNCTION(zimpra_selftest_shm_counters) {
  lock_shmem();
  shm_segment->sid = PG_GETARG_INT32(0);
  shm_segment->pipe_identity = PG_GETARG_INT32(1);
  LWLockRelease(shmem_lockid);
  PG_RETURN_VOID();
}

// zimpra_selftest_segment_address() is where this process maps the segment (after attaching),
// so that tests can see two sessions map it at different addresses.
ZIMPRA_FUNCTION(zimpra_selftest_segment_address) {
  attach_shmem();
  PG_RETURN_INT64(static_cast<int64>(reinterpret_cast<uintptr_t>(shm_segment)));
}

// zimpra_selftest_map_other_segment(bytes integer) maps another named segment of the registry
// in this process, as another library would, so that zimpra's segment, mapped after it, lands
// at another address than in sessions that did not.
ZIMPRA_FUNCTION(zimpra_selftest_map_other_segment) {
  bool found = false;
  const int32 bytes = PG_GETARG_INT32(0);
  if (bytes <= 0)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("size must be positive")));
  const char* name = psprintf("zimpra_selftest_%d", bytes);
  void* p = GetNamedDSMSegment(
      name, bytes, [](void*) {}, &found);
  PG_RETURN_INT64(static_cast<int64>(reinterpret_cast<uintptr_t>(p)));
}

// zimpra_selftest_occupy_page(address bigint) maps a page of nothing at the address where
// another session mapped the segment (it may already be taken here), so that this session,
// attaching after, cannot map the segment there.
ZIMPRA_FUNCTION(zimpra_selftest_occupy_page) {
  const auto address = reinterpret_cast<void*>(static_cast<uintptr_t>(PG_GETARG_INT64(0)));
  const long page = sysconf(_SC_PAGESIZE);
  void* p =
      mmap(address, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != MAP_FAILED && p != address) munmap(p, page);  // a kernel that took it as a hint
  PG_RETURN_BOOL(p == address || (p == MAP_FAILED && errno == EEXIST));
}

#endif  // ZIMPRA_TEST

int zimpra_check_timeout(FunctionCallInfo fcinfo, int arg) {
  if (PG_ARGISNULL(arg)) return MAX_PIPE_TIMEOUT;
  const int timeout = PG_GETARG_INT32(arg);
  if (timeout < 0)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("negative timeout is not allowed")));
  if (timeout > MAX_PIPE_TIMEOUT)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("timeout is too large (maximum: %d)", MAX_PIPE_TIMEOUT)));
  return timeout;
}
