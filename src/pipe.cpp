// Pipes: the registry of named pipes in the shared segment, the session's message buffers with
// typed items, and sending and receiving with time-outs.
#include "shmmc.h"
// After shmmc.h, whose core headers come before the server's.
#include "pg/roles.h"
#include "zimpra.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/namespace.h"
#include "catalog/pg_authid.h"
#include "catalog/pg_type.h"
#include "common/shortest_dec.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "portability/instr_time.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "mb/pg_wchar.h"
#include "utils/date.h"
#include "utils/numeric.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"
#include "parser/parse_coerce.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"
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

// Pipes are found by name through chains of slots by the name's hash, and a new pipe takes the
// lowest free slot (so the listing keeps the order of creation where slots were not reused).
static pipe_slot* lookup_pipe(text* name) {
  const char* s = VARDATA_ANY(name);
  const size_t len = VARSIZE_ANY_EXHDR(name);
  const int i = pipe_names.find(shm_name_hash(s, len), [&](int slot) {
    return pipes[slot].is_valid && name_matches(&pipes[slot], s, len);
  });
  return i >= 0 ? &pipes[i] : nullptr;
}

static pipe_slot* free_slot() {
  const int i = pipe_free.first_free();
  return i >= 0 ? &pipes[i] : nullptr;
}

// What a send or receive call holds for its whole duration: the pipe it uses and where it is
// counted as waiting. A process runs one call at a time, so this is process-global, which lets
// an error or the end of the process take the call's counts back.
struct pipe_call {
  int32 identity;               // the pipe the call uses; -1 before the first lookup
  bool bound_explicit;          // that pipe was made by create_pipe
  int slot;                     // its slot, or -1
  int waiting_slot;             // slot whose waitpoint counts this call, or -1
  bool waiting_space;           // counted among the calls waiting for memory or a slot
  ConditionVariable* prepared;  // the condition variable this process is queued on, or none
  bool no_wait;                 // time-out 0: the first attempt that does not succeed ends the call
  bool finished;                // that attempt has already taken the call's counts back
};

static pipe_call current_call = {-1, false, -1, -1, false, nullptr, false, false};
static bool call_active = false;

static int slot_index(const pipe_slot* p) { return static_cast<int>(p - pipes); }

// Fills a free slot with a new pipe; the names are already in the segment. A temporary pipe
// goes with the session `session`; -1 for every other pipe.
static void occupy_slot(pipe_slot* p, char* name, char* owner_name, Oid owner, bool registered,
                        int limit, int32 session = -1) {
  const int slot = slot_index(p);
  pipe_names.insert(slot, shm_name_hash(name, strlen(name)));
  pipe_free.set_used(slot);
  pipe_sessions[slot] = session;
  shm_segment->pipes_in_use++;
  p->identity = next_pipe_identity();
  p->name_encoding = static_cast<int16>(GetDatabaseEncoding());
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

// A queue item lies in the spare tail of its message's block when the block's size class
// leaves room for it, so that most messages take one block and one allocator call, not two.
static bool item_fits_in_block(size_t message_size) {
  return message_size + sizeof(queue_item) <= shm_size_class(message_size);
}

// Frees a queued message and its queue item; the item first, since it may lie in the message.
static void free_queued(queue_item* q) {
  message_buffer* m = q->ptr;
  if (!item_fits_in_block(m->size)) zimpra_sfree(q);
  zimpra_sfree(m);
}

static void free_queue(pipe_slot* p) {
  queue_item* q = p->items;
  while (q != nullptr) {
    queue_item* next = q->next_item;
    free_queued(q);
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
  const int slot = slot_index(p);
  pipe_names.remove(slot, shm_name_hash(name, strlen(name)));
  pipe_free.set_free(slot);
  pipe_sessions[slot] = -1;
  shm_segment->pipes_in_use--;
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
// With a call, binds it to the pipe found or made. A call that used an explicit pipe gives up
// (sets the replaced flag) when that pipe has gone or another took its name: the remover meant
// it. A call on an implicit pipe goes on with whatever pipe the name has now, since implicit
// pipes come and go with their messages. Under the segment lock.
static pipe_slot* find_pipe(text* name, bool* created, bool only_check, pipe_call* call,
                            bool* replaced) {
  *created = false;
  if (replaced != nullptr) *replaced = false;
  const bool bound = call != nullptr && call->identity >= 0;

  if (pipe_slot* p = lookup_pipe(name)) {
    if (bound && call->bound_explicit && call->identity != p->identity) {
      *replaced = true;
      return nullptr;
    }
    if (p->creator != nullptr && p->uid != GetUserId()) raise_insufficient_privilege();
    if (call != nullptr) {
      call->identity = p->identity;
      call->bound_explicit = p->registered;
      call->slot = slot_index(p);
    }
    return p;
  }

  if (only_check) return nullptr;
  if (bound && call->bound_explicit) {
    *replaced = true;
    return nullptr;
  }
  pipe_slot* p = free_slot();
  if (p == nullptr) return nullptr;
  // No room for the name is a shortage like any other for a call, which waits for it, unless
  // no amount of freeing could make room. Nothing is changed yet.
  const size_t len = VARSIZE_ANY_EXHDR(name);
  char* sname = zimpra_sstrcpy_or_null(VARDATA_ANY(name), len);
  if (sname == nullptr) {
    if (call != nullptr && shared_name_can_fit(len)) return nullptr;
    raise_shared_out_of_memory(len + 1);
  }
  occupy_slot(p, sname, nullptr, NO_OWNER, false, -1);
  if (call != nullptr) {
    call->identity = p->identity;
    call->bound_explicit = false;
    call->slot = slot_index(p);
  }
  *created = true;
  return p;
}

enum class CreateResult { created, no_slot };

// One attempt of create_pipe under the segment lock. Every shared block is had before the slot
// is marked in use, so a failure leaves no half-built pipe behind. No room for the names at the
// moment is like no free slot: the caller waits for one; a name that could never be stored
// raises.
static CreateResult create_attempt(text* name, int limit, const char* owner_name, bool temporary) {
  if (pipe_slot* p = lookup_pipe(name)) {
    if (p->creator != nullptr && p->uid != GetUserId()) raise_insufficient_privilege();
    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("pipe creation error"),
                    errdetail("Pipe is registered.")));
  }
  pipe_slot* p = free_slot();
  if (p == nullptr) return CreateResult::no_slot;

  const size_t len = VARSIZE_ANY_EXHDR(name);
  const size_t olen = owner_name != nullptr ? strlen(owner_name) : 0;
  // (A name above the largest block class raises its own error when it is copied.)
  const size_t name_class = shm_size_class(len + 1);
  if (name_class != 0 &&
      name_class + (owner_name != nullptr ? shm_size_class(olen + 1) : 0) > shared_area_capacity())
    raise_shared_out_of_memory(len + 1);
  char* sname = zimpra_sstrcpy_or_null(VARDATA_ANY(name), len);
  if (sname == nullptr) return CreateResult::no_slot;
  char* sowner = nullptr;
  if (owner_name != nullptr) {
    sowner = zimpra_sstrcpy_or_null(owner_name, olen);
    if (sowner == nullptr) {
      zimpra_sfree(sname);
      return CreateResult::no_slot;
    }
  }
  occupy_slot(p, sname, sowner, owner_name != nullptr ? GetUserId() : NO_OWNER, true, limit,
              temporary ? sid : -1);
  return CreateResult::created;
}

static void remove_temporary_pipes(int, Datum);

static int32 create_pipe(text* name, int limit, bool is_private, bool temporary = false) {
  check_limit(limit);
  // A temporary pipe goes when its session ends, which the session sees to on its way out.
  static bool exit_callback = false;
  if (temporary && !exit_callback) {
    attach_shmem();
    before_shmem_exit(remove_temporary_pipes, 0);
    exit_callback = true;
  }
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
    const CreateResult r = create_attempt(name, limit, owner_name, temporary);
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
  const bool temporary = PG_NARGS() > 3 && !PG_ARGISNULL(3) && PG_GETARG_BOOL(3);
  PG_RETURN_INT32(create_pipe(name, limit, is_private, temporary));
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

// Superusers and members of zimpra_pipe_admin may purge and remove any pipe, private ones
// included, so that the slots of pipes whose owners are gone come back. Looked up before the
// segment lock is taken (catalogue access under it would stall every session), and each time:
// the role may have been granted, revoked, dropped or made again (by someone else, who is then
// not trusted) since the last call.
static bool may_administer_pipes() {
  if (superuser()) return true;
  const Oid role = zimpra::pg::trusted_role("zimpra_pipe_admin");
  return OidIsValid(role) && has_privs_of_role(GetUserId(), role);
}

// Empties a pipe and, unless `keep` (a purge of an explicit pipe), removes it; says which
// waitpoints to wake. Under the segment lock.
static void empty_pipe(pipe_slot* p, bool keep, bool* wake_pipe, bool* wake_space) {
  const bool had_messages = p->items != nullptr;
  free_queue(p);
  if (!keep) remove_slot(p);
  // Waiting senders may now find room, waiting receivers that their pipe has gone.
  *wake_pipe = pipe_waits[slot_index(p)].waiters > 0;
  *wake_space = (had_messages || !keep) && *pipe_space_waiters > 0;
}

static void remove_or_purge(text* name, bool purge) {
  const bool admin = may_administer_pipes();
  lock_shmem();
  pipe_slot* p = lookup_pipe(name);
  bool wake_pipe = false, wake_space = false;
  if (p != nullptr) {
    if (p->creator != nullptr && p->uid != GetUserId() && !admin) raise_insufficient_privilege();
    empty_pipe(p, purge && p->registered, &wake_pipe, &wake_space);
  }
  LWLockRelease(shmem_lockid);
  if (wake_pipe) ConditionVariableBroadcast(&pipe_waits[slot_index(p)].cv);
  if (wake_space) ConditionVariableBroadcast(pipe_cv);
}

// On the session's way out: removes the temporary pipes it created, messages and all, and wakes
// their waiters, which give up as for a removed pipe.
static void remove_temporary_pipes(int, Datum) {
  if (shmem_lockid == nullptr) return;
  const bool held = LWLockHeldByMe(shmem_lockid);
  if (!held) LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  bool wake_space = false;
  for (int i = 0; i < MAX_PIPES; i++) {
    if (!pipes[i].is_valid || pipe_sessions[i] != sid) continue;
    bool wake_pipe, space;
    empty_pipe(&pipes[i], false, &wake_pipe, &space);
    wake_space |= space;
    if (wake_pipe && !held) ConditionVariableBroadcast(&pipe_waits[i].cv);
  }
  if (!held) LWLockRelease(shmem_lockid);
  if (wake_space && !held) ConditionVariableBroadcast(pipe_cv);
}

ZIMPRA_FUNCTION(dbms_pipe_remove_pipe) {
  remove_or_purge(PG_GETARG_TEXT_PP(0), false);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_purge) {
  remove_or_purge(PG_GETARG_TEXT_PP(0), true);
  PG_RETURN_VOID();
}

// A pipe name as this database can show it: converted from the encoding of the database it came
// from, or, where that fails, with every byte outside ASCII written as \xNN. The listing never
// fails on a name and never returns invalid text.
static char* listed_name(char* name, int from) {
  const int to = GetDatabaseEncoding();
  const int len = static_cast<int>(strlen(name));
  bool ascii = true;
  for (int i = 0; i < len && ascii; i++) ascii = !IS_HIGHBIT_SET(name[i]);
  if (ascii || to == PG_SQL_ASCII) return name;
  if (from == to || from == PG_SQL_ASCII) {
    if (pg_verify_mbstr(to, name, len, true)) return name;
  } else {
    const Oid proc = FindDefaultConversionProc(from, to);
    if (OidIsValid(proc)) {
      const int size = len * MAX_CONVERSION_GROWTH + 1;
      auto* out = static_cast<unsigned char*>(palloc(size));
      const int done = pg_do_encoding_conversion_buf(
          proc, from, to, reinterpret_cast<unsigned char*>(name), len, out, size, true);
      if (done == len) return reinterpret_cast<char*>(out);
    }
  }
  StringInfoData buf;
  initStringInfo(&buf);
  for (int i = 0; i < len; i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IS_HIGHBIT_SET(c))
      appendStringInfo(&buf, "\\x%02X", c);
    else
      appendStringInfoChar(&buf, static_cast<char>(c));
  }
  return buf.data;
}

// The listing copies every row under the lock in one go and releases it before returning any:
// a listing cut short (LIMIT, a cursor left open) must not keep every session waiting.
ZIMPRA_FUNCTION(dbms_pipe_list_pipes) {
  struct Row {
    char* name;
    int name_encoding;
    int32 items;
    int32 size;
    int32 limit;
    char* owner;
  };
  InitMaterializedSRF(fcinfo, 0);
  auto* rsinfo = reinterpret_cast<ReturnSetInfo*>(fcinfo->resultinfo);

  lock_shmem();
  Row* rows = static_cast<Row*>(palloc(sizeof(Row) * Max(shm_segment->pipes_in_use, 1)));
  int n = 0;
  for (int i = 0; i < MAX_PIPES && n < shm_segment->pipes_in_use; i++) {
    const pipe_slot* p = &pipes[i];
    if (!p->is_valid) continue;
    rows[n].name = pstrdup(p->pipe_name);
    rows[n].name_encoding = p->name_encoding;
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
    values[0] = PointerGetDatum(cstring_to_text(listed_name(rows[i].name, rows[i].name_encoding)));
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
// Where the input buffer's message was sent from.
static message_origin input_origin = {InvalidOid, PG_SQL_ASCII};

static message_data_item* first_item(message_buffer* b) {
  return reinterpret_cast<message_data_item*>(reinterpret_cast<char*>(b) + MESSAGE_HEADER_SIZE);
}

static char* item_data(message_data_item* item) {
  return reinterpret_cast<char*>(item) + ITEM_HEADER_SIZE;
}

static message_data_item* item_after(message_data_item* item) {
  return reinterpret_cast<message_data_item*>(item_data(item) + TYPEALIGN(8, item->size));
}

// The output buffer starts at the design's 8192 bytes and grows as items are packed, up to the
// largest message; one that grew beyond a megabyte is given back after its message was sent.
static constexpr int32 OUTPUT_BUFFER_START = 8192;
static constexpr int32 OUTPUT_BUFFER_KEPT = 1 << 20;
static int32 output_capacity = 0;

[[noreturn]] static void raise_local_out_of_memory(int32 size) {
  ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                  errdetail("Failed while allocation block %d bytes in memory.", size)));
  pg_unreachable();
}

// Zeroes what the last message used: the rest of the buffer is zero already (it was zeroed when
// allocated, and every item lies within the message's size), so each send does not clear it all.
static void clear_output_buffer() {
  if (output_capacity > OUTPUT_BUFFER_KEPT) {
    pfree(output_buffer);
    output_buffer = nullptr;
    output_capacity = 0;
    void* b = MemoryContextAllocExtended(TopMemoryContext, OUTPUT_BUFFER_START,
                                         MCXT_ALLOC_NO_OOM | MCXT_ALLOC_ZERO);
    if (b == nullptr) raise_local_out_of_memory(OUTPUT_BUFFER_START);
    output_buffer = static_cast<message_buffer*>(b);
    output_capacity = OUTPUT_BUFFER_START;
  }
  memset(output_buffer, 0, Min(Max(output_buffer->size, MESSAGE_HEADER_SIZE), output_capacity));
  output_buffer->size = MESSAGE_HEADER_SIZE;
  output_buffer->items_count = 0;
  output_buffer->next = first_item(output_buffer);
}

static void check_buffer() {
  if (output_buffer != nullptr) return;
  const int32 size = Min(OUTPUT_BUFFER_START, LOCALMSGSZ);
  void* b = MemoryContextAllocExtended(TopMemoryContext, size, MCXT_ALLOC_NO_OOM | MCXT_ALLOC_ZERO);
  if (b == nullptr) raise_local_out_of_memory(size);
  output_buffer = static_cast<message_buffer*>(b);
  output_capacity = size;
  clear_output_buffer();
}

// Makes the output buffer hold at least `needed` bytes (at most the largest message); the new
// part is zero, and the items packed so far stay where they are relative to its start.
static message_buffer* grow_output_buffer(int64 needed) {
  const int64 size =
      Min(static_cast<int64>(LOCALMSGSZ), Max(needed, 2 * static_cast<int64>(output_capacity)));
  auto* b = static_cast<char*>(
      MemoryContextAllocExtended(TopMemoryContext, size, MCXT_ALLOC_NO_OOM | MCXT_ALLOC_HUGE));
  if (b == nullptr) raise_local_out_of_memory(static_cast<int32>(size));
  const ptrdiff_t next =
      output_buffer->next != nullptr
          ? reinterpret_cast<char*>(output_buffer->next) - reinterpret_cast<char*>(output_buffer)
          : MESSAGE_HEADER_SIZE;
  memcpy(b, output_buffer, output_capacity);
  memset(b + output_capacity, 0, size - output_capacity);
  pfree(output_buffer);
  output_buffer = reinterpret_cast<message_buffer*>(b);
  output_buffer->next = reinterpret_cast<message_data_item*>(b + next);
  output_capacity = static_cast<int32>(size);
  return output_buffer;
}

// Appends an item to `b`, the output buffer.
static void pack_field(message_buffer* b, message_data_type type, int32 size, const void* data,
                       Oid tupType, int32 encoding = 0) {
  const int64 item_len = static_cast<int64>(TYPEALIGN(8, size)) + ITEM_HEADER_SIZE;
  const int64 end = static_cast<int64>(TYPEALIGN(8, b->size)) + item_len;
  if (end > LOCALMSGSZ - MESSAGE_HEADER_SIZE)
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("Packed message is bigger than local buffer."),
                    errhint("Increase zimpra.max_message_size and restart the server.")));
  if (end > output_capacity) b = grow_output_buffer(end);
  if (b->next == nullptr) b->next = first_item(b);
  message_data_item* item = b->next;
  item->size = size;
  item->type = type;
  item->tupType = tupType;
  item->encoding = encoding;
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

ZIMPRA_FUNCTION(dbms_pipe_pack_message_smallint) {
  pack_numeric(DatumGetNumeric(DirectFunctionCall1(int2_numeric, PG_GETARG_DATUM(0))));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_bigint) {
  pack_numeric(DatumGetNumeric(DirectFunctionCall1(int8_numeric, PG_GETARG_DATUM(0))));
  PG_RETURN_VOID();
}

// Floating-point values travel as number items, read from the shortest text that gives the
// same float back: the server's float-to-numeric casts keep only 15 (double) or 6 (real)
// digits, and 0.1 + 0.2 would arrive as 0.3. The text is made here rather than by float8out,
// whose digits follow extra_float_digits (0 or less rounds as the casts do). NaN and the
// infinities are numbers too.
static void pack_float_text(const char* digits) {
  pack_numeric(DatumGetNumeric(DirectFunctionCall3(
      numeric_in, CStringGetDatum(digits), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1))));
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_float8) {
  char digits[DOUBLE_SHORTEST_DECIMAL_LEN];
  double_to_shortest_decimal_buf(PG_GETARG_FLOAT8(0), digits);
  pack_float_text(digits);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_float4) {
  char digits[FLOAT_SHORTEST_DECIMAL_LEN];
  float_to_shortest_decimal_buf(PG_GETARG_FLOAT4(0), digits);
  pack_float_text(digits);
  PG_RETURN_VOID();
}

// The message format has no boolean item: a boolean travels as the text item "true" or
// "false", the same item a driver's untyped true or false becomes through the text form.
ZIMPRA_FUNCTION(dbms_pipe_pack_message_boolean) {
  static constexpr char yes[] = "true", no[] = "false";
  const bool b = PG_GETARG_BOOL(0);
  check_buffer();
  pack_field(output_buffer, IT_VARCHAR, b ? sizeof(yes) - 1 : sizeof(no) - 1, b ? yes : no,
             InvalidOid);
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

// A point in time travels as the local time of the session's time zone, as the cast to
// timestamp gives it: the item is the one timestamp item of the message format.
ZIMPRA_FUNCTION(dbms_pipe_pack_message_timestamptz) {
  Timestamp t = DatumGetTimestamp(DirectFunctionCall1(timestamptz_timestamp, PG_GETARG_DATUM(0)));
  check_buffer();
  pack_field(output_buffer, IT_TIMESTAMP, sizeof(t), &t, InvalidOid);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_pipe_pack_message_record) {
  HeapTupleHeader rec = PG_GETARG_HEAPTUPLEHEADER(0);
  const Oid tupType = HeapTupleHeaderGetTypeId(rec);
  // The receiver rebuilds the row from its type, which an anonymous row does not have.
  if (tupType == RECORDOID)
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
             errmsg("cannot pack a row of an anonymous record type"),
             errhint("Cast the row to a composite type, for example ROW(1, 'a')::my_type.")));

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
  pack_field(output_buffer, IT_RECORD, VARSIZE(data) - VARHDRSZ, VARDATA(data), tupType,
             pg_get_client_encoding());
  PG_RETURN_VOID();
}

// The next item of the input buffer if it has the expected type; none when no item is left. A
// wrong type raises and consumes nothing; the caller consumes the item once its value is built,
// so a value that cannot be built leaves the item too.
static message_data_item* peek_item(message_data_type expected) {
  message_buffer* b = input_buffer;
  if (b == nullptr || b->items_count <= 0 || b->next == nullptr || b->next->type == 0)
    return nullptr;
  message_data_item* item = b->next;
  if (item->type != expected)
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("datatype mismatch"),
                    errdetail("unpack unexpected type: %d", item->type)));
  return item;
}

// An unpack consumes its item when it returns, yet its statement may still fail after it: a
// cancel served once the value is formed, an error later in the transaction. The client never
// sees the value then, so the read position of the input buffer is restored when a transaction
// or subtransaction aborts: each level that changes the buffer first records where it stood. A
// message received within the aborted level is rewound to its first item; one discarded by
// reset_buffer stays discarded. An exhausted buffer is freed at commit rather than at its last
// unpack, so that there is something to restore.
struct unpack_mark {
  SubTransactionId subid;
  uint64 generation;  // of the input buffer the position belongs to
  int32 items_count;
  int32 next;  // offset of the next item in the buffer, -1 for none
};
static unpack_mark* marks = nullptr;  // one per open level that changed the buffer, outermost first
static int mark_count = 0;
static int mark_capacity = 0;
// Raised whenever the input buffer is replaced or discarded.
static uint64 input_generation = 0;
static int32 input_items = 0;  // items of the message as received

// Records the buffer's position for the current level, unless the level did so already. Called
// before every change; may raise (out of memory), and then nothing has changed.
static void mark_input() {
  const SubTransactionId subid = GetCurrentSubTransactionId();
  if (mark_count > 0 && marks[mark_count - 1].subid == subid) return;
  if (mark_count == mark_capacity) {
    const int capacity = Max(8, mark_capacity * 2);
    marks = static_cast<unpack_mark*>(
        marks == nullptr ? MemoryContextAlloc(TopMemoryContext, sizeof(unpack_mark) * capacity)
                         : repalloc(marks, sizeof(unpack_mark) * capacity));
    mark_capacity = capacity;
  }
  unpack_mark& m = marks[mark_count++];
  m.subid = subid;
  m.generation = input_generation;
  m.items_count = input_buffer != nullptr ? input_buffer->items_count : 0;
  m.next = input_buffer != nullptr && input_buffer->next != nullptr
               ? static_cast<int32>(reinterpret_cast<char*>(input_buffer->next) -
                                    reinterpret_cast<char*>(input_buffer))
               : -1;
}

// Back to the outermost mark of level `from` and the levels inside it (all levels: 0). Runs at
// abort: raises nothing.
static void restore_input(SubTransactionId from) {
  int i = mark_count;
  while (i > 0 && marks[i - 1].subid >= from) i--;
  if (i == mark_count) return;
  const unpack_mark& m = marks[i];
  mark_count = i;
  message_buffer* b = input_buffer;
  if (b == nullptr) return;
  char* base = reinterpret_cast<char*>(b);
  if (m.generation == input_generation) {
    b->items_count = m.items_count;
    b->next = m.next >= 0 ? reinterpret_cast<message_data_item*>(base + m.next) : nullptr;
  } else {
    b->items_count = input_items;
    b->next = input_items > 0 ? first_item(b) : nullptr;
  }
}

static void discard_input() {
  if (input_buffer != nullptr) pfree(input_buffer);
  input_buffer = nullptr;
  input_items = 0;
  input_generation++;
}

void zimpra_pipe_xact_event(XactEvent event) {
  switch (event) {
    case XACT_EVENT_COMMIT:
    case XACT_EVENT_PREPARE:
      mark_count = 0;
      if (input_buffer != nullptr && input_buffer->items_count <= 0) discard_input();
      break;
    case XACT_EVENT_ABORT:
      restore_input(0);
      break;
    default:
      break;
  }
}

void zimpra_pipe_subxact_event(SubXactEvent event, SubTransactionId mine, SubTransactionId parent) {
  if (event == SUBXACT_EVENT_ABORT_SUB) {
    restore_input(mine);
  } else if (event == SUBXACT_EVENT_COMMIT_SUB && mark_count > 0 &&
             marks[mark_count - 1].subid == mine) {
    // The parent's own mark, when it has one, is the earlier position.
    if (mark_count > 1 && marks[mark_count - 2].subid == parent)
      mark_count--;
    else
      marks[mark_count - 1].subid = parent;
  }
}

static void consume_item(message_data_item* item) {
  mark_input();
  message_buffer* b = input_buffer;
  b->items_count--;
  b->next = b->items_count > 0 ? item_after(item) : nullptr;
}

static bool all_ascii(const char* data, int len) {
  for (int i = 0; i < len; i++)
    if (IS_HIGHBIT_SET(data[i])) return false;
  return true;
}

// Text of a message from a database of another encoding, in this database's: the server's
// conversion error when a character has no equivalent, the validation error when the bytes are
// not text of this encoding (they came from a database that does not check its text). ASCII is
// the same in every server encoding, and encodings the server converts only through UTF-8 (say
// EUC_JP and LATIN1) are converted through it.
static text* text_from_message(const char* data, int len) {
  const int from = input_origin.encoding;
  const int to = GetDatabaseEncoding();
  if (from == to || to == PG_SQL_ASCII || all_ascii(data, len))
    return cstring_to_text_with_len(data, len);
  if (from == PG_SQL_ASCII) {
    (void)pg_verify_mbstr(to, data, len, false);
    return cstring_to_text_with_len(data, len);
  }
  auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
  int from_now = from;
  if (from != PG_UTF8 && to != PG_UTF8 && !OidIsValid(FindDefaultConversionProc(from, to))) {
    bytes = pg_do_encoding_conversion(bytes, len, from, PG_UTF8);
    if (bytes != reinterpret_cast<const unsigned char*>(data))
      len = static_cast<int>(strlen(reinterpret_cast<char*>(bytes)));
    from_now = PG_UTF8;
  }
  auto* converted = reinterpret_cast<char*>(pg_do_encoding_conversion(bytes, len, from_now, to));
  if (converted == reinterpret_cast<char*>(bytes)) return cstring_to_text_with_len(converted, len);
  return cstring_to_text(converted);
}

static Datum unpack_varlena(FunctionCallInfo fcinfo, message_data_type type) {
  message_data_item* item = peek_item(type);
  if (item == nullptr) PG_RETURN_NULL();
  Datum result = type == IT_VARCHAR
                     ? PointerGetDatum(text_from_message(item_data(item), item->size))
                     : PointerGetDatum(cstring_to_text_with_len(item_data(item), item->size));
  consume_item(item);
  return result;
}

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_text) { return unpack_varlena(fcinfo, IT_VARCHAR); }
ZIMPRA_FUNCTION(dbms_pipe_unpack_message_bytea) { return unpack_varlena(fcinfo, IT_BYTEA); }
ZIMPRA_FUNCTION(dbms_pipe_unpack_message_number) { return unpack_varlena(fcinfo, IT_NUMBER); }

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_date) {
  message_data_item* item = peek_item(IT_DATE);
  if (item == nullptr) PG_RETURN_NULL();
  DateADT d;
  memcpy(&d, item_data(item), sizeof(d));
  consume_item(item);
  PG_RETURN_DATEADT(d);
}

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_timestamp) {
  message_data_item* item = peek_item(IT_TIMESTAMP);
  if (item == nullptr) PG_RETURN_NULL();
  Timestamp t;
  memcpy(&t, item_data(item), sizeof(t));
  consume_item(item);
  PG_RETURN_TIMESTAMP(t);
}

static Datum call_record_recv(FunctionCallInfo fcinfo, StringInfo buf, Oid tupType, bool* isnull) {
  *isnull = false;
  LOCAL_FCINFO(info, 3);
  InitFunctionCallInfoData(*info, fcinfo->flinfo, 3, InvalidOid, nullptr, nullptr);
  info->args[0].value = PointerGetDatum(buf);
  info->args[0].isnull = false;
  info->args[1].value = ObjectIdGetDatum(tupType);
  info->args[1].isnull = false;
  info->args[2].value = Int32GetDatum(-1);
  info->args[2].isnull = false;
  Datum result = record_recv(info);
  *isnull = info->isnull;
  return result;
}

// record_recv with the client encoding set to `sent_in` for the call.
static Datum record_recv_in(FunctionCallInfo fcinfo, StringInfo buf, Oid tupType, int sent_in,
                            int client, bool* isnull) {
  Datum result = 0;
  SetClientEncoding(sent_in);
  PG_TRY();
  { result = call_record_recv(fcinfo, buf, tupType, isnull); }
  PG_CATCH();
  {
    SetClientEncoding(client);
    PG_RE_THROW();
  }
  PG_END_TRY();
  SetClientEncoding(client);
  return result;
}

// A call with a column list (FROM unpack_message_record() AS r(...)) gets the row checked
// against the list only after it returns: the item would be gone by then. So the check is made
// here first, as the server makes it, and a row that does not match stays for another try.
static void check_column_list(FunctionCallInfo fcinfo, Oid tupType) {
  TupleDesc expected;
  if (get_call_result_type(fcinfo, nullptr, &expected) != TYPEFUNC_COMPOSITE) return;
  TupleDesc row = lookup_rowtype_tupdesc(tupType, -1);
  const int natts = row->natts;
  int mismatch = -1;
  Oid returned = InvalidOid, wanted = InvalidOid;
  if (natts == expected->natts) {
    for (int i = 0; i < natts && mismatch < 0; i++) {
      const Form_pg_attribute r = TupleDescAttr(row, i);
      const Form_pg_attribute e = TupleDescAttr(expected, i);
      if (IsBinaryCoercible(r->atttypid, e->atttypid)) continue;
      mismatch = i;
      returned = r->atttypid;
      wanted = e->atttypid;
    }
  }
  ReleaseTupleDesc(row);
  if (natts != expected->natts)
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("function return row and query-specified return row do not match"),
                    errdetail_plural("Returned row contains %d attribute, but query expects %d.",
                                     "Returned row contains %d attributes, but query expects %d.",
                                     natts, natts, expected->natts)));
  if (mismatch >= 0)
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("function return row and query-specified return row do not match"),
                    errdetail("Returned type %s at ordinal position %d, but query expects %s.",
                              format_type_be(returned), mismatch + 1, format_type_be(wanted))));
}

ZIMPRA_FUNCTION(dbms_pipe_unpack_message_record) {
  message_data_item* item = peek_item(IT_RECORD);
  if (item == nullptr) PG_RETURN_NULL();
  const Oid tupType = item->tupType;
  // The row type is looked up in this database: it may have been dropped since the message was
  // sent, or the message may come from another database.
  if (get_typtype(tupType) != TYPTYPE_COMPOSITE)
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("the row type of the received record does not exist"),
                    input_origin.database != MyDatabaseId
                        ? errdetail("The record was sent from another database.")
                        : 0));
  check_column_list(fcinfo, tupType);

  StringInfoData buf;
  initStringInfo(&buf);
  appendBinaryStringInfo(&buf, item_data(item), item->size);

  // The text fields travel in the encoding the sender's client used; the receive functions
  // convert from this session's client encoding, so for the call that is the sender's.
  const int sent_in = item->encoding;
  const int client = pg_get_client_encoding();
  bool isnull;
  Datum result;
  if (sent_in == client) {
    result = call_record_recv(fcinfo, &buf, tupType, &isnull);
  } else {
    if (PrepareClientEncoding(sent_in) < 0)
      ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                      errmsg("conversion between %s and %s is not supported",
                             pg_encoding_to_char(sent_in), GetDatabaseEncodingName())));
    result = record_recv_in(fcinfo, &buf, tupType, sent_in, client, &isnull);
  }
  consume_item(item);
  if (isnull) PG_RETURN_NULL();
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
  output_capacity = 0;
  mark_input();
  discard_input();
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Sending and receiving

static int64 elapsed_ms(const instr_time& start) {
  instr_time now;
  INSTR_TIME_SET_CURRENT(now);
  INSTR_TIME_SUBTRACT(now, start);
  return static_cast<int64>(INSTR_TIME_GET_MILLISEC(now));
}

// How an attempt ended.
enum class Outcome {
  done,        // sent or received
  wait_pipe,   // the pipe has to change: a message, room in it, or its removal
  wait_space,  // shared memory or a free slot has to become available
  gone,        // the explicit pipe the call used was removed or replaced
};

// What the attempt's changes call for, decided under the lock, done after it is released.
struct Wakeups {
  int pipe = -1;  // broadcast the waitpoint of this slot
  bool space = false;
};

static void leave_waits(pipe_call* call) {
  if (call->waiting_slot >= 0) pipe_waits[call->waiting_slot].waiters--;
  if (call->waiting_space) (*pipe_space_waiters)--;
  call->waiting_slot = -1;
  call->waiting_space = false;
}

static void leave_call(pipe_call* call, Wakeups* w);

// Counts the call in where it will wait and queues it on that condition variable while the
// lock is still held, so that no broadcast after the lock is released can pass it by. A call
// that will not wait ends here instead, under the same lock. Under the segment lock; the first
// call of every attempt's end.
static void settle_waits(pipe_call* call, Outcome outcome, Wakeups* w) {
  leave_waits(call);
  if (call->no_wait && (outcome == Outcome::wait_pipe || outcome == Outcome::wait_space)) {
    leave_call(call, w);
    call->finished = true;
    return;
  }
  ConditionVariable* cv = nullptr;
  if (outcome == Outcome::wait_pipe && call->slot >= 0) {
    call->waiting_slot = call->slot;
    pipe_waits[call->slot].waiters++;
    cv = &pipe_waits[call->slot].cv;
  } else if (outcome == Outcome::wait_pipe || outcome == Outcome::wait_space) {
    call->waiting_space = true;
    (*pipe_space_waiters)++;
    cv = pipe_cv;
  }
  if (cv != nullptr && cv != call->prepared) {
    ConditionVariablePrepareToSleep(cv);
    call->prepared = cv;
  }
}

static void wake(const Wakeups& w) {
  if (w.pipe >= 0) ConditionVariableBroadcast(&pipe_waits[w.pipe].cv);
  if (w.space) ConditionVariableBroadcast(pipe_cv);
}

// Under the segment lock, at the end of a call that did not succeed: takes the call's waiting
// counts back, and removes the empty implicit pipe it used unless another call waits on it, so
// that giving up leaves no slot behind.
static void leave_call(pipe_call* call, Wakeups* w) {
  leave_waits(call);
  if (call->slot < 0) return;
  pipe_slot* p = &pipes[call->slot];
  if (p->is_valid && p->identity == call->identity && !p->registered && p->items == nullptr &&
      pipe_waits[call->slot].waiters == 0) {
    remove_slot(p);
    w->space = *pipe_space_waiters > 0;
  }
}

static void cancel_prepared(pipe_call* call) {
  if (call->prepared != nullptr) ConditionVariableCancelSleep();
  call->prepared = nullptr;
}

// An error or the end of the process in the middle of a call: the call's counts go back.
static void abandon_call() {
  if (!call_active) return;
  call_active = false;
  const bool held = LWLockHeldByMe(shmem_lockid);
  if (!held) LWLockAcquire(shmem_lockid, LW_EXCLUSIVE);
  Wakeups w;
  leave_call(&current_call, &w);
  if (!held) LWLockRelease(shmem_lockid);
  ConditionVariableCancelSleep();
  current_call.prepared = nullptr;
  if (!held) wake(w);
}

static void pipe_exit_callback(int, Datum) { abandon_call(); }

static void begin_call() {
  static bool exit_callback = false;
  attach_shmem();
  if (!exit_callback) {
    before_shmem_exit(pipe_exit_callback, 0);
    exit_callback = true;
  }
  current_call = pipe_call{-1, false, -1, -1, false, nullptr, false, false};
  call_active = true;
}

// After an attempt that did not succeed: sleeps until the awaited change is broadcast or a
// second has passed. False when the call gives up. The segment lock is never held here.
static bool wait_for_change(int timeout, const instr_time& start, const pipe_call* call) {
  if (timeout == 0) return false;
  int64 remaining = static_cast<int64>(timeout) * 1000 - elapsed_ms(start);
  if (remaining <= 0) return false;
  if (!ConditionVariableTimedSleep(call->prepared, Min(remaining, 1000), PG_WAIT_EXTENSION))
    return true;
  remaining = static_cast<int64>(timeout) * 1000 - elapsed_ms(start);
  return remaining > 0;
}

// Runs attempts until one succeeds, the time-out passes or the call's explicit pipe has gone.
// An error on the way (a cancel while waiting, an error of an attempt) takes the call's counts
// back before it propagates.
template <typename Attempt>
static int run_call(int timeout, Attempt attempt) {
  begin_call();
  pipe_call* call = &current_call;
  call->no_wait = timeout == 0;
  instr_time start;
  INSTR_TIME_SET_CURRENT(start);
  int status = 1;
  PG_TRY();
  {
    for (;;) {
      Wakeups w;
      const Outcome o = attempt(call, &w);
      wake(w);
      if (o == Outcome::done) {
        status = 0;
        break;
      }
      if (call->finished || o == Outcome::gone || !wait_for_change(timeout, start, call)) break;
    }
    if (status != 0 && !call->finished) {
      Wakeups w;
      lock_shmem();
      leave_call(call, &w);
      LWLockRelease(shmem_lockid);
      wake(w);
    }
    call_active = false;
    cancel_prepared(call);
  }
  PG_CATCH();
  {
    abandon_call();
    PG_RE_THROW();
  }
  PG_END_TRY();
  return status;
}

static bool pipe_accepts(const pipe_slot* p, int32 size) {
  if (p->limit >= 0) return p->count < p->limit;
  return p->count == 0 || static_cast<int64>(p->size) + size + 16 <= LOCALMSGSZ;
}

// One attempt to queue the output buffer on the pipe.
static Outcome add_to_pipe(text* name, bool has_limit, int limit, pipe_call* call, Wakeups* w) {
  lock_shmem();
  bool created, replaced;
  pipe_slot* p = find_pipe(name, &created, false, call, &replaced);
  Outcome o;
  if (p == nullptr) {
    o = replaced ? Outcome::gone : Outcome::wait_space;
  } else {
    if (has_limit && (created || p->limit < limit)) p->limit = static_cast<int16>(limit);
    const int32 size = output_buffer->size;
    o = Outcome::wait_pipe;
    if (pipe_accepts(p, size)) {
      // Message sizes are multiples of 8, so an item in the block's tail is aligned.
      const bool inside = item_fits_in_block(size);
      auto* copy =
          static_cast<message_buffer*>(salloc_or_null(inside ? size + sizeof(queue_item) : size));
      queue_item* q = nullptr;
      if (copy != nullptr)
        q = inside ? reinterpret_cast<queue_item*>(reinterpret_cast<char*>(copy) + size)
                   : static_cast<queue_item*>(salloc_or_null(sizeof(queue_item)));
      if (q != nullptr) {
        memcpy(copy, output_buffer, size);
        copy->origin = message_origin{MyDatabaseId, GetDatabaseEncoding()};
        q->ptr = copy;
        q->next_item = nullptr;
        if (p->items == nullptr)
          p->items = q;
        else
          p->last_item->next_item = q;
        p->last_item = q;
        p->count++;
        p->size += size;
        o = Outcome::done;
      } else {
        // A brief shortage: the room comes back as receivers take messages. A pipe made for
        // this message goes again meanwhile; the next attempt makes it afresh.
        if (copy != nullptr) zimpra_sfree(copy);
        if (created) {
          remove_slot(p);
          call->slot = -1;
        }
        o = Outcome::wait_space;
      }
    }
  }
  settle_waits(call, o, w);
  if (o == Outcome::done) w->pipe = pipe_waits[call->slot].waiters > 0 ? call->slot : -1;
  LWLockRelease(shmem_lockid);
  return o;
}

ZIMPRA_FUNCTION(dbms_pipe_send_message) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  text* name = PG_GETARG_TEXT_PP(0);
  check_buffer();
  const int timeout = zimpra_check_timeout(fcinfo, 1);
  const bool has_limit = !PG_ARGISNULL(2);
  const int limit = has_limit ? PG_GETARG_INT32(2) : -1;
  if (has_limit) check_limit(limit);

  // A message whose blocks no amount of waiting could free gives up at once.
  if (!shared_message_can_fit(output_buffer->size, VARSIZE_ANY_EXHDR(name))) {
    clear_output_buffer();
    PG_RETURN_INT32(1);
  }
  const int status = run_call(timeout, [&](pipe_call* call, Wakeups* w) {
    return add_to_pipe(name, has_limit, limit, call, w);
  });
  clear_output_buffer();
  PG_RETURN_INT32(status);
}

// One attempt to take the oldest message of the pipe. The local copy is made before the shared
// message is unlinked, so running out of local memory loses nothing.
static Outcome take_from_pipe(text* name, pipe_call* call, Wakeups* w, message_buffer** out) {
  lock_shmem();
  bool created, replaced;
  pipe_slot* p = find_pipe(name, &created, false, call, &replaced);
  Outcome o;
  if (p == nullptr) {
    o = replaced ? Outcome::gone : Outcome::wait_space;
  } else if (p->items == nullptr) {
    o = Outcome::wait_pipe;
  } else {
    queue_item* q = p->items;
    message_buffer* shared = q->ptr;
    if (zimpra_fail_local_copy) {
      zimpra_fail_local_copy = false;
      ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }
    auto* local = static_cast<message_buffer*>(MemoryContextAlloc(TopMemoryContext, shared->size));
    memcpy(local, shared, shared->size);

    p->items = q->next_item;
    if (p->items == nullptr) p->last_item = nullptr;
    p->count--;
    p->size -= shared->size;
    free_queued(q);
    o = Outcome::done;
    *out = local;
  }
  settle_waits(call, o, w);
  if (o == Outcome::done) {
    // An implicit pipe goes with its last message, unless other calls wait on it: they would
    // only make it again.
    const bool waiters = pipe_waits[call->slot].waiters > 0;
    if (p->items == nullptr && !p->registered && !waiters) remove_slot(p);
    w->pipe = waiters ? call->slot : -1;
    w->space = *pipe_space_waiters > 0;
  }
  LWLockRelease(shmem_lockid);
  return o;
}

ZIMPRA_FUNCTION(dbms_pipe_receive_message) {
  if (PG_ARGISNULL(0)) raise_null_pipe_name();
  text* name = PG_GETARG_TEXT_PP(0);
  const int timeout = zimpra_check_timeout(fcinfo, 1);
  mark_input();
  message_buffer* m = nullptr;
  const int status = run_call(
      timeout, [&](pipe_call* call, Wakeups* w) { return take_from_pipe(name, call, w, &m); });
  // The previous message goes only now: a receive cancelled while it waits takes nothing.
  discard_input();
  if (status == 0) {
    input_origin = m->origin;
    m->next = m->items_count > 0 ? first_item(m) : nullptr;
    input_items = m->items_count;
    input_buffer = m;
  }
  PG_RETURN_INT32(status);
}
