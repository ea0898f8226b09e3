// Pipes: the registry of named pipes in the shared segment, the session's message buffers with
// typed items, and sending and receiving with time-outs.
#include "shmmc.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "portability/instr_time.h"
#include "storage/latch.h"
#include "utils/date.h"
#include "utils/numeric.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"
#include "utils/wait_event.h"
}

// ---------------------------------------------------------------------------------------------
// Registry

static constexpr Oid NO_OWNER = static_cast<Oid>(-1);

[[noreturn]] static void raise_insufficient_privilege() {
  ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("insufficient privilege"),
                  errdetail("Insufficient privilege to access pipe")));
  pg_unreachable();
}

[[noreturn]] static void raise_null_pipe_name() {
  ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("pipe name is NULL"),
                  errdetail("Pipename may not be NULL.")));
  pg_unreachable();
}

static void check_limit(int limit) {
  if (limit < -1 || limit > MAX_PIPE_LIMIT)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("pipe limit is out of range"),
             errdetail("The limit must be -1 (no count limit) or from 0 to %d.", MAX_PIPE_LIMIT)));
}

static bool name_matches(const pipe_slot* p, const char* name, size_t len) {
  return strncmp(p->pipe_name, name, len) == 0 && p->pipe_name[len] == '\0';
}

static pipe_slot* lookup_pipe(text* name) {
  const char* s = VARDATA_ANY(name);
  const size_t len = VARSIZE_ANY_EXHDR(name);
  for (int i = 0; i < MAX_PIPES; i++)
    if (pipes[i].is_valid && name_matches(&pipes[i], s, len)) return &pipes[i];
  return nullptr;
}

static pipe_slot* free_slot() {
  for (int i = 0; i < MAX_PIPES; i++)
    if (!pipes[i].is_valid) return &pipes[i];
  return nullptr;
}

// Fills a free slot; the names are already in the segment.
static void occupy_slot(pipe_slot* p, char* name, char* owner_name, Oid owner, bool registered,
                        int limit) {
  p->pipe_name = name;
  p->creator = owner_name;
  p->uid = owner;
  p->registered = registered;
  p->items = nullptr;
  p->last_item = nullptr;
  p->count = 0;
  p->size = 0;
  p->limit = static_cast<int16>(limit);
  p->is_valid = true;
}

static void free_queue(pipe_slot* p) {
  queue_item* q = p->items;
  while (q != nullptr) {
    queue_item* next = q->next_item;
    zimpra_sfree(q->ptr);
    zimpra_sfree(q);
    q = next;
  }
  p->items = nullptr;
  p->last_item = nullptr;
  p->count = 0;
  p->size = 0;
}

// Frees the slot of a pipe whose queue is empty.
static void remove_slot(pipe_slot* p) {
  char* name = p->pipe_name;
  char* owner = p->creator;
  p->is_valid = false;
  p->registered = false;
  p->pipe_name = nullptr;
  p->creator = nullptr;
  p->uid = NO_OWNER;
  p->limit = -1;
  zimpra_sfree(name);
  if (owner != nullptr) zimpra_sfree(owner);
}

// Looks a pipe up by name and, unless only looking, creates a missing one as an implicit pipe.
// With an identity, binds the caller to that very pipe: once the caller has seen a pipe, a
// different or missing one sets the replaced flag. Under the segment lock.
static pipe_slot* find_pipe(text* name, bool* created, bool only_check, int32* identity,
                            bool* replaced) {
  *created = false;
  if (replaced != nullptr) *replaced = false;

  if (pipe_slot* p = lookup_pipe(name)) {
    if (identity != nullptr && *identity >= 0 && *identity != p->identity) {
      *replaced = true;
      return nullptr;
    }
    if (p->creator != nullptr && p->uid != GetUserId()) raise_insufficient_privilege();
    if (identity != nullptr) *identity = p->identity;
    return p;
  }

  if (only_check) return nullptr;
  if (identity != nullptr && *identity >= 0) {
    *replaced = true;
    return nullptr;
  }
  pipe_slot* p = free_slot();
  if (p == nullptr) return nullptr;
  char* sname = zimpra_scstring(name);  // may raise; nothing is changed yet
  occupy_slot(p, sname, nullptr, NO_OWNER, false, -1);
  if (identity != nullptr) {
    p->identity = next_pipe_identity();
    *identity = p->identity;
  }
  *created = true;
  return p;
}

enum class CreateResult { created, no_slot };

// One attempt of create_pipe under the segment lock. Every shared block is had before the slot
// is marked in use, so a failure leaves no half-built pipe behind.
static CreateResult create_attempt(text* name, int limit, const char* owner_name) {
  if (pipe_slot* p = lookup_pipe(name)) {
    if (p->creator != nullptr && p->uid != GetUserId()) raise_insufficient_privilege();
    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("pipe creation error"),
                    errdetail("Pipe is registered.")));
  }
  pipe_slot* p = free_slot();
  if (p == nullptr) return CreateResult::no_slot;

  const size_t len = VARSIZE_ANY_EXHDR(name);
  char* sname = zimpra_sstrcpy_or_null(VARDATA_ANY(name), len);
  if (sname == nullptr) raise_shared_out_of_memory(len + 1);
  char* sowner = nullptr;
  if (owner_name != nullptr) {
    const size_t olen = strlen(owner_name);
    sowner = zimpra_sstrcpy_or_null(owner_name, olen);
    if (sowner == nullptr) {
      zimpra_sfree(sname);
      raise_shared_out_of_memory(olen + 1);
    }
  }
  occupy_slot(p, sname, sowner, owner_name != nullptr ? GetUserId() : NO_OWNER, true, limit);
  return CreateResult::created;
}

static int32 create_pipe(text* name, int limit, bool is_private) {
  check_limit(limit);
  // The role name is looked up before the lock is taken: catalogue access under it would stall
  // every session.
  char* owner_name = nullptr;
  if (is_private) {
    Datum n = DirectFunctionCall1(namein, CStringGetDatum(GetUserNameFromId(GetUserId(), false)));
    owner_name = NameStr(*DatumGetName(n));
  }

  const TimestampTz start = GetCurrentTimestamp();
  for (;;) {
    CHECK_FOR_INTERRUPTS();
    lock_shmem();
    const CreateResult r = create_attempt(name, limit, owner_name);
    LWLockRelease(shmem_lockid);
    if (r == CreateResult::created) return 0;

    long secs;
    int usecs;
    TimestampDifference(start, GetCurrentTimestamp(), &secs, &usecs);
    if (secs >= 10) return 1;
    (void)WaitLatch(MyLatch, WL_LATCH_SET | WL_TIMEOUT | WL_EXIT_ON_PM_DEATH, 10,
                    PG_WAIT_EXTENSION);
    ResetLatch(MyLatch);
  }
}

ZIMPRA_FUNCTION(dbms_pipe_create_pipe) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  text* name = PG_GETARG_TEXT_PP(0);
  const int limit = PG_ARGISNULL(1) ? -1 : PG_GETARG_INT32(1);
  const bool is_private = PG_ARGISNULL(2) ? false : PG_GETARG_BOOL(2);
  PG_RETURN_INT32(create_pipe(name, limit, is_private));
}

// The short forms report the full form's status, so a pipe that could not be created does not
// look like one that was.
ZIMPRA_FUNCTION(dbms_pipe_create_pipe_1) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  PG_RETURN_INT32(create_pipe(PG_GETARG_TEXT_PP(0), -1, false));
}

ZIMPRA_FUNCTION(dbms_pipe_create_pipe_2) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  PG_RETURN_INT32(
      create_pipe(PG_GETARG_TEXT_PP(0), PG_ARGISNULL(1) ? -1 : PG_GETARG_INT32(1), false));
}

static void remove_or_purge(text* name, bool purge) {
  lock_shmem();
  pipe_slot* p = lookup_pipe(name);
  if (p != nullptr) {
    if (p->creator != nullptr && p->uid != GetUserId()) raise_insufficient_privilege();
    free_queue(p);
    if (!(purge && p->registered)) remove_slot(p);
  }
  LWLockRelease(shmem_lockid);
  // Waiting senders may now find room, waiting receivers that their pipe has gone.
  if (p != nullptr) ConditionVariableBroadcast(pipe_cv);
}

ZIMPRA_FUNCTION(dbms_pipe_remove_pipe) {
  remove_or_purge(PG_GETARG_TEXT_PP(0), false);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_purge) {
  remove_or_purge(PG_GETARG_TEXT_PP(0), true);
  PG_RETURN_VOID();
}

// The listing copies every row under the lock in one go and releases it before returning any:
// a listing cut short (LIMIT, a cursor left open) must not keep every session waiting.
ZIMPRA_FUNCTION(dbms_pipe_list_pipes) {
  struct Row {
    char* name;
    int32 items;
    int32 size;
    int32 limit;
    char* owner;
  };
  InitMaterializedSRF(fcinfo, 0);
  auto* rsinfo = reinterpret_cast<ReturnSetInfo*>(fcinfo->resultinfo);

  Row* rows = static_cast<Row*>(palloc(sizeof(Row) * MAX_PIPES));
  int n = 0;
  lock_shmem();
  for (int i = 0; i < MAX_PIPES; i++) {
    const pipe_slot* p = &pipes[i];
    if (!p->is_valid) continue;
    rows[n].name = pstrdup(p->pipe_name);
    rows[n].items = p->count;
    rows[n].size = p->size;
    rows[n].limit = p->limit;
    rows[n].owner = p->creator != nullptr ? pstrdup(p->creator) : nullptr;
    n++;
  }
  LWLockRelease(shmem_lockid);

  for (int i = 0; i < n; i++) {
    Datum values[6];
    bool nulls[6] = {};
    values[0] = PointerGetDatum(cstring_to_text(rows[i].name));
    values[1] = Int32GetDatum(rows[i].items);
    values[2] = Int32GetDatum(rows[i].size);
    values[3] = Int32GetDatum(rows[i].limit);
    nulls[3] = rows[i].limit == -1;
    values[4] = BoolGetDatum(rows[i].owner != nullptr);
    if (rows[i].owner != nullptr)
      values[5] = PointerGetDatum(cstring_to_text(rows[i].owner));
    else
      nulls[5] = true;
    tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, values, nulls);
  }
  return static_cast<Datum>(0);
}

ZIMPRA_FUNCTION(dbms_pipe_unique_session_name) {
  lock_shmem();
  char* s = psprintf("PG$PIPE$%d$%d", sid, MyProcPid);
  LWLockRelease(shmem_lockid);
  PG_RETURN_TEXT_P(cstring_to_text(s));
}

// ---------------------------------------------------------------------------------------------
// Message buffers

static message_buffer* output_buffer = nullptr;
static message_buffer* input_buffer = nullptr;

static message_data_item* first_item(message_buffer* b) {
  return reinterpret_cast<message_data_item*>(reinterpret_cast<char*>(b) + MESSAGE_HEADER_SIZE);
}

static char* item_data(message_data_item* item) {
  return reinterpret_cast<char*>(item) + ITEM_HEADER_SIZE;
}

static message_data_item* item_after(message_data_item* item) {
  return reinterpret_cast<message_data_item*>(item_data(item) + TYPEALIGN(8, item->size));
}

static void clear_output_buffer() {
  memset(output_buffer, 0, LOCALMSGSZ);
  output_buffer->size = MESSAGE_HEADER_SIZE;
  output_buffer->items_count = 0;
  output_buffer->next = first_item(output_buffer);
}

static void check_buffer() {
  if (output_buffer != nullptr) return;
  void* b = MemoryContextAllocExtended(TopMemoryContext, LOCALMSGSZ, MCXT_ALLOC_NO_OOM);
  if (b == nullptr)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("Failed while allocation block %d bytes in memory.", LOCALMSGSZ)));
  output_buffer = static_cast<message_buffer*>(b);
  clear_output_buffer();
}

static void pack_field(message_buffer* b, message_data_type type, int32 size, const void* data,
                       Oid tupType) {
  const int64 item_len = static_cast<int64>(TYPEALIGN(8, size)) + ITEM_HEADER_SIZE;
  if (static_cast<int64>(TYPEALIGN(8, b->size)) + item_len > LOCALMSGSZ - MESSAGE_HEADER_SIZE)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("Packed message is bigger than local buffer."),
                    errhint("Increase LOCALMSGSZ in 'pipe' and recompile library.")));
  if (b->next == nullptr) b->next = first_item(b);
  message_data_item* item = b->next;
  item->size = size;
  item->type = type;
  item->tupType = tupType;
  item->reserved = 0;
  memcpy(item_data(item), data, size);
  b->size += static_cast<int32>(item_len);
  b->items_count++;
  b->next = item_after(item);
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_text) {
  text* t = PG_GETARG_TEXT_PP(0);
  check_buffer();
  pack_field(output_buffer, IT_VARCHAR, VARSIZE_ANY_EXHDR(t), VARDATA_ANY(t), InvalidOid);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_bytea) {
  bytea* t = PG_GETARG_BYTEA_PP(0);
  check_buffer();
  pack_field(output_buffer, IT_BYTEA, VARSIZE_ANY_EXHDR(t), VARDATA_ANY(t), InvalidOid);
  PG_RETURN_VOID();
}

static void pack_numeric(Numeric n) {
  check_buffer();
  pack_field(output_buffer, IT_NUMBER, VARSIZE(n) - VARHDRSZ, VARDATA(n), InvalidOid);
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_number) {
  pack_numeric(PG_GETARG_NUMERIC(0));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_integer) {
  pack_numeric(DatumGetNumeric(DirectFunctionCall1(int4_numeric, PG_GETARG_DATUM(0))));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_bigint) {
  pack_numeric(DatumGetNumeric(DirectFunctionCall1(int8_numeric, PG_GETARG_DATUM(0))));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_date) {
  DateADT d = PG_GETARG_DATEADT(0);
  check_buffer();
  pack_field(output_buffer, IT_DATE, sizeof(d), &d, InvalidOid);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_timestamp) {
  Timestamp t = PG_GETARG_TIMESTAMP(0);
  check_buffer();
  pack_field(output_buffer, IT_TIMESTAMP, sizeof(t), &t, InvalidOid);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_record) {
  HeapTupleHeader rec = PG_GETARG_HEAPTUPLEHEADER(0);
  const Oid tupType = HeapTupleHeaderGetTypeId(rec);

  LOCAL_FCINFO(info, 3);
  InitFunctionCallInfoData(*info, fcinfo->flinfo, 3, InvalidOid, nullptr, nullptr);
  info->args[0].value = PointerGetDatum(rec);
  info->args[0].isnull = false;
  info->args[1].value = ObjectIdGetDatum(tupType);
  info->args[1].isnull = false;
  info->args[2].value = Int32GetDatum(-1);
  info->args[2].isnull = false;
  bytea* data = DatumGetByteaP(record_send(info));

  check_buffer();
  pack_field(output_buffer, IT_RECORD, VARSIZE(data) - VARHDRSZ, VARDATA(data), tupType);
  PG_RETURN_VOID();
}

// Takes the next item of the input buffer if it has the expected type; none when no item is
// left. A wrong type consumes nothing.
static message_data_item* take_item(message_data_type expected) {
  message_buffer* b = input_buffer;
  if (b == nullptr || b->items_count <= 0 || b->next == nullptr || b->next->type == 0)
    return nullptr;
  message_data_item* item = b->next;
  if (item->type != expected)
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("datatype mismatch"),
                    errdetail("unpack unexpected type: %d", item->type)));
  b->items_count--;
  b->next = b->items_count > 0 ? item_after(item) : nullptr;
  return item;
}

static void release_input_if_empty() {
  if (input_buffer != nullptr && input_buffer->items_count <= 0) {
    pfree(input_buffer);
    input_buffer = nullptr;
  }
}

static Datum unpack_varlena(FunctionCallInfo fcinfo, message_data_type type) {
  message_data_item* item = take_item(type);
  if (item == nullptr) PG_RETURN_NULL();
  Datum result = PointerGetDatum(cstring_to_text_with_len(item_data(item), item->size));
  release_input_if_empty();
  return result;
}

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_text) { return unpack_varlena(fcinfo, IT_VARCHAR); }
ZIMPRA_FUNCTION(dbms_pipe_unpack_message_bytea) { return unpack_varlena(fcinfo, IT_BYTEA); }
ZIMPRA_FUNCTION(dbms_pipe_unpack_message_number) { return unpack_varlena(fcinfo, IT_NUMBER); }

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_date) {
  message_data_item* item = take_item(IT_DATE);
  if (item == nullptr) PG_RETURN_NULL();
  DateADT d;
  memcpy(&d, item_data(item), sizeof(d));
  release_input_if_empty();
  PG_RETURN_DATEADT(d);
}

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_timestamp) {
  message_data_item* item = take_item(IT_TIMESTAMP);
  if (item == nullptr) PG_RETURN_NULL();
  Timestamp t;
  memcpy(&t, item_data(item), sizeof(t));
  release_input_if_empty();
  PG_RETURN_TIMESTAMP(t);
}

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_record) {
  message_data_item* item = take_item(IT_RECORD);
  if (item == nullptr) PG_RETURN_NULL();
  const Oid tupType = item->tupType;
  StringInfoData buf;
  initStringInfo(&buf);
  appendBinaryStringInfo(&buf, item_data(item), item->size);
  release_input_if_empty();

  LOCAL_FCINFO(info, 3);
  InitFunctionCallInfoData(*info, fcinfo->flinfo, 3, InvalidOid, nullptr, nullptr);
  info->args[0].value = PointerGetDatum(&buf);
  info->args[0].isnull = false;
  info->args[1].value = ObjectIdGetDatum(tupType);
  info->args[1].isnull = false;
  info->args[2].value = Int32GetDatum(-1);
  info->args[2].isnull = false;
  Datum result = record_recv(info);
  if (info->isnull) PG_RETURN_NULL();
  PG_RETURN_DATUM(result);
}

ZIMPRA_FUNCTION(dbms_pipe_next_item_type) {
  message_buffer* b = input_buffer;
  if (b == nullptr || b->items_count <= 0 || b->next == nullptr) PG_RETURN_INT32(0);
  PG_RETURN_INT32(b->next->type);
}

ZIMPRA_FUNCTION(dbms_pipe_reset_buffer) {
  if (output_buffer != nullptr) pfree(output_buffer);
  output_buffer = nullptr;
  if (input_buffer != nullptr) pfree(input_buffer);
  input_buffer = nullptr;
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Sending and receiving

static int check_timeout(FunctionCallInfo fcinfo, int arg) {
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

static int64 elapsed_ms(const instr_time& start) {
  instr_time now;
  INSTR_TIME_SET_CURRENT(now);
  INSTR_TIME_SUBTRACT(now, start);
  return static_cast<int64>(INSTR_TIME_GET_MILLISEC(now));
}

// After an attempt that did not succeed: sleeps until the pipes change or a second has passed.
// False when the call gives up. The segment lock is never held here.
static bool wait_for_pipes(int timeout, const instr_time& start, bool replaced) {
  if (replaced || timeout == 0) return false;
  int64 remaining = static_cast<int64>(timeout) * 1000 - elapsed_ms(start);
  if (remaining <= 0) return false;
  if (!ConditionVariableTimedSleep(pipe_cv, Min(remaining, 1000), PG_WAIT_EXTENSION)) return true;
  remaining = static_cast<int64>(timeout) * 1000 - elapsed_ms(start);
  return remaining > 0;
}

static bool pipe_accepts(const pipe_slot* p, int32 size) {
  if (p->limit >= 0) return p->count < p->limit;
  return p->count == 0 || static_cast<int64>(p->size) + size + 16 <= LOCALMSGSZ;
}

// One attempt to queue the output buffer on the pipe.
static bool add_to_pipe(text* name, bool has_limit, int limit, int32* identity, bool* replaced) {
  lock_shmem();
  bool created;
  pipe_slot* p = find_pipe(name, &created, false, identity, replaced);
  if (p == nullptr) {
    LWLockRelease(shmem_lockid);
    return false;
  }
  if (has_limit && (created || p->limit < limit)) p->limit = static_cast<int16>(limit);

  bool queued = false;
  const int32 size = output_buffer->size;
  if (pipe_accepts(p, size)) {
    if (auto* copy = static_cast<message_buffer*>(salloc_or_null(size))) {
      if (auto* q = static_cast<queue_item*>(salloc_or_null(sizeof(queue_item)))) {
        memcpy(copy, output_buffer, size);
        q->ptr = copy;
        q->next_item = nullptr;
        if (p->items == nullptr)
          p->items = q;
        else
          p->last_item->next_item = q;
        p->last_item = q;
        p->count++;
        p->size += size;
        queued = true;
      } else {
        zimpra_sfree(copy);
      }
    }
  }
  if (!queued && created) {
    // The pipe made for this message goes again, and with it the call's pipe: no waiting.
    remove_slot(p);
    *replaced = true;
  }
  LWLockRelease(shmem_lockid);
  return queued;
}

ZIMPRA_FUNCTION(dbms_pipe_send_message) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  text* name = PG_GETARG_TEXT_PP(0);
  check_buffer();
  const int timeout = check_timeout(fcinfo, 1);
  const bool has_limit = !PG_ARGISNULL(2);
  const int limit = has_limit ? PG_GETARG_INT32(2) : -1;
  if (has_limit) check_limit(limit);

  // A message whose blocks no amount of waiting could free gives up at once.
  if (!shared_message_can_fit(output_buffer->size)) {
    clear_output_buffer();
    PG_RETURN_INT32(1);
  }

  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  int32 identity = -1;
  bool replaced = false;
  int status;
  for (;;) {
    if (add_to_pipe(name, has_limit, limit, &identity, &replaced)) {
      status = 0;
      break;
    }
    if (!wait_for_pipes(timeout, start, replaced)) {
      status = 1;
      break;
    }
  }
  ConditionVariableCancelSleep();
  if (status == 0) ConditionVariableBroadcast(pipe_cv);
  clear_output_buffer();
  PG_RETURN_INT32(status);
}

// One attempt to take the oldest message of the pipe. The local copy is made before the shared
// message is unlinked, so running out of local memory loses nothing.
static message_buffer* take_from_pipe(text* name, int32* identity, bool* replaced) {
  lock_shmem();
  bool created;
  pipe_slot* p = find_pipe(name, &created, false, identity, replaced);
  message_buffer* local = nullptr;
  if (p != nullptr && !created && p->items != nullptr) {
    queue_item* q = p->items;
    message_buffer* shared = q->ptr;
    if (zimpra_fail_local_copy) {
      zimpra_fail_local_copy = false;
      ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    local = static_cast<message_buffer*>(MemoryContextAlloc(TopMemoryContext, shared->size));
    memcpy(local, shared, shared->size);

    p->items = q->next_item;
    if (p->items == nullptr) p->last_item = nullptr;
    p->count--;
    p->size -= shared->size;
    zimpra_sfree(q);
    zimpra_sfree(shared);
    if (p->items == nullptr && !p->registered) remove_slot(p);
  }
  LWLockRelease(shmem_lockid);
  return local;
}

ZIMPRA_FUNCTION(dbms_pipe_receive_message) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  text* name = PG_GETARG_TEXT_PP(0);
  const int timeout = check_timeout(fcinfo, 1);
  if (input_buffer != nullptr) {
    pfree(input_buffer);
    input_buffer = nullptr;
  }

  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  int32 identity = -1;
  bool replaced = false;
  int status;
  for (;;) {
    if (message_buffer* m = take_from_pipe(name, &identity, &replaced)) {
      m->next = first_item(m);
      input_buffer = m;
      status = 0;
      break;
    }
    if (!wait_for_pipes(timeout, start, replaced)) {
      status = 1;
      break;
    }
  }
  ConditionVariableCancelSleep();
  if (status == 0) ConditionVariableBroadcast(pipe_cv);
  PG_RETURN_INT32(status);
}
