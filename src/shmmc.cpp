// The shared segment: creation and attachment, the segment lock, session ids, and the server
// side of the block allocator.
#include "shmmc.h"
#include "zimpra.h"

extern "C" {
#include "access/htup_details.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/shmem.h"
}

namespace shm = zimpra::core::shm;

LWLock* shmem_lockid = nullptr;
pipe_slot* pipes = nullptr;
alert_event* events = nullptr;
alert_lock* locks = nullptr;
ConditionVariable* pipe_cv = nullptr;
int32* pipe_space_waiters = nullptr;
shm_waitpoint* pipe_waits = nullptr;
ConditionVariable* alert_cv = nullptr;
int sid = 0;

int zimpra_shm_fail_countdown = 0;
bool zimpra_fail_local_copy = false;

static sh_memory* segment = nullptr;
static shm::Allocator allocator;
static bool tranche_registered = false;
// Bytes of the block region that the three tables never give back.
static size_t tables_size = 0;

static constexpr size_t AREA_SIZE = SHMEMMSGSZ - sizeof(sh_memory);

static void compute_tables_size() {
  tables_size = shm::size_class(sizeof(pipe_slot) * MAX_PIPES) +
                shm::size_class(sizeof(alert_event) * MAX_EVENTS) +
                shm::size_class(sizeof(alert_lock) * MAX_LOCKS);
}

// The shared set-up of a new segment. Nothing here can fail: the tables always fit into a fresh
// area. The tranche id is stored last; until then other processes treat the segment as not yet
// built and build it themselves.
static void build_segment(sh_memory* seg) {
  const int tranche = LWLockNewTrancheId();
  LWLockInitialize(&seg->shmem_lock, tranche);
  seg->size = AREA_SIZE;
  seg->pipe_identity = 0;

  allocator = shm::Allocator();
  allocator.attach(reinterpret_cast<char*>(seg) + sizeof(sh_memory), AREA_SIZE, true);

  seg->pipes = static_cast<pipe_slot*>(allocator.allocate(sizeof(pipe_slot) * MAX_PIPES));
  for (int i = 0; i < MAX_PIPES; i++) {
    pipe_slot* p = &seg->pipes[i];
    memset(p, 0, sizeof(*p));
    p->uid = static_cast<Oid>(-1);
    p->limit = -1;
  }
  seg->events = static_cast<alert_event*>(allocator.allocate(sizeof(alert_event) * MAX_EVENTS));
  memset(seg->events, 0, sizeof(alert_event) * MAX_EVENTS);
  seg->locks = static_cast<alert_lock*>(allocator.allocate(sizeof(alert_lock) * MAX_LOCKS));
  for (int i = 0; i < MAX_LOCKS; i++) seg->locks[i] = alert_lock{-1, 0, nullptr};

  ConditionVariableInit(&seg->pipe_cv);
  seg->pipe_space_waiters = 0;
  for (shm_waitpoint& w : seg->pipe_waits) {
    ConditionVariableInit(&w.cv);
    w.waiters = 0;
  }
  ConditionVariableInit(&seg->alert_cv);
  seg->sid = 1;
  seg->tranche_id = tranche;
}

void attach_shmem() {
  if (segment != nullptr) return;
  // Taking the segment from the server's spare shared memory would work until that runs out and
  // then starve the server's own lock tables: refuse instead.
  if (!zimpra_shmem_reserved)
    ereport(ERROR,
            (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
             errmsg("zimpra is not loaded through shared_preload_libraries"),
             errdetail("Pipes and alerts live in shared memory that is reserved at server start."),
             errhint("Add zimpra to shared_preload_libraries in postgresql.conf and restart the "
                     "server.")));

  LWLockAcquire(AddinShmemInitLock, LW_EXCLUSIVE);
  bool found = false;
  auto* seg = static_cast<sh_memory*>(ShmemInitStruct("dbms_pipe", SHMEMMSGSZ, &found));
  int my_sid;
  if (!found || seg->tranche_id == 0) {
    build_segment(seg);
    my_sid = 1;
  } else {
    allocator = shm::Allocator();
    allocator.attach(reinterpret_cast<char*>(seg) + sizeof(sh_memory), seg->size, false);
    // Session ids stay positive: -1 marks a free session-lock slot.
    my_sid = seg->sid >= PG_INT32_MAX ? 1 : seg->sid + 1;
    seg->sid = my_sid;
  }
  shmem_lockid = &seg->shmem_lock;
  pipes = seg->pipes;
  events = seg->events;
  locks = seg->locks;
  pipe_cv = &seg->pipe_cv;
  pipe_space_waiters = &seg->pipe_space_waiters;
  pipe_waits = seg->pipe_waits;
  alert_cv = &seg->alert_cv;
  sid = my_sid;
  compute_tables_size();
  segment = seg;
  LWLockRelease(AddinShmemInitLock);

  // Local work that may fail comes last, after the shared set-up is complete: a name for the
  // lock in this process's wait events.
  if (!tranche_registered) {
    LWLockRegisterTranche(seg->tranche_id, "zimpra");
    tranche_registered = true;
  }
}

bool lock_shmem() {
  attach_shmem();
  LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  return true;
}

int32 next_pipe_identity() {
  const int32 id = segment->pipe_identity;
  segment->pipe_identity = id >= PG_INT32_MAX ? 0 : id + 1;
  return id;
}

void* salloc_or_null(size_t size) {
  if (shm::size_class(size) == 0)
    ereport(ERROR,
            (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("too much large memory block request"),
             errdetail("Failed while allocation block %lu bytes in shared memory.",
                       static_cast<unsigned long>(size)),
             errhint("Increase MAX_SIZE constant, fill table a_size and recompile package.")));
  if (zimpra_shm_fail_countdown > 0 && --zimpra_shm_fail_countdown == 0) return nullptr;
  return allocator.allocate(size);
}

void* salloc_high_or_null(size_t size) {
  if (shm::size_class(size) == 0) return salloc_or_null(size);  // raises
  if (zimpra_shm_fail_countdown > 0 && --zimpra_shm_fail_countdown == 0) return nullptr;
  return allocator.allocate_high(size);
}

void* salloc(size_t size) {
  void* p = salloc_or_null(size);
  if (p == nullptr)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("Failed while allocation block %lu bytes in shared memory.",
                              static_cast<unsigned long>(size)),
                    errhint("Increase SHMEMMSGSZ and recompile package.")));
  return p;
}

void raise_shared_out_of_memory(size_t requested) {
  ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                  errdetail("Failed while allocation block %d bytes in shared memory.",
                            static_cast<int>(requested)),
                  errhint("Increase SHMEMMSGSZ and recompile package.")));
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
  return allocator.blocks_size() - tables_size;
}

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
  const size_t cls = shm::size_class(size);
  const size_t name_cls = shm::size_class(name_len + 1);
  const size_t room = allocator.blocks_size() - tables_size;
  // A name that could never be stored is reported by its own copy ("out of memory").
  if (name_cls == 0 || name_cls > room) return true;
  const size_t needed = cls + shm::size_class(sizeof(queue_item)) + name_cls;
  return cls != 0 && needed <= room;
}

bool shared_name_can_fit(size_t name_len) {
  attach_shmem();
  const size_t name_cls = shm::size_class(name_len + 1);
  return name_cls != 0 && name_cls <= allocator.blocks_size() - tables_size;
}

// zimpra.shared_memory_usage(): a snapshot of the segment for operators and tests. Copied under
// the segment lock, which is released before the row is built.
ZIMPRA_FUNCTION(zimpra_shared_memory_usage) {
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("function returning record called in context that cannot accept type "
                           "record")));
  lock_shmem();
  const shm::Usage u = allocator.usage();
  const size_t total = allocator.blocks_size();
  int npipes = 0, nevents = 0, nlocks = 0;
  for (int i = 0; i < MAX_PIPES; i++) npipes += pipes[i].is_valid ? 1 : 0;
  for (int i = 0; i < MAX_EVENTS; i++) nevents += events[i].event_name != nullptr ? 1 : 0;
  for (int i = 0; i < MAX_LOCKS; i++) nlocks += locks[i].sid != -1 ? 1 : 0;
  const char* fault = allocator.check();
  const bool consistent = fault[0] == '\0';
  LWLockRelease(shmem_lockid);

  Datum values[10];
  bool nulls[10] = {};
  values[0] = Int64GetDatum(static_cast<int64>(total));
  values[1] = Int64GetDatum(static_cast<int64>(u.bytes_in_use));
  values[2] = Int64GetDatum(static_cast<int64>(u.bytes_free));
  values[3] = Int64GetDatum(static_cast<int64>(u.largest_free_block));
  values[4] = Int64GetDatum(static_cast<int64>(tables_size));
  values[5] = Int32GetDatum(u.descriptors_in_use);
  values[6] = Int32GetDatum(npipes);
  values[7] = Int32GetDatum(nevents);
  values[8] = Int32GetDatum(nlocks);
  values[9] = BoolGetDatum(consistent);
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
  segment->sid = PG_GETARG_INT32(0);
  segment->pipe_identity = PG_GETARG_INT32(1);
  LWLockRelease(shmem_lockid);
  PG_RETURN_VOID();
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
