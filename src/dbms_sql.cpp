// Dynamic SQL cursors: the table of numbered cursors and their memory, parsing with named bind
// variables, binding values and arrays, execution through SPI and batched fetching. Column
// definitions, column values, describe and debug are in dbms_sql_column.cpp.
#include "core/bind_scan.h"
#include "dbms_sql.h"

extern "C" {
#include "access/xact.h"
#include "miscadmin.h"
#include "catalog/pg_type.h"
#include "lib/stringinfo.h"
#include "parser/scansup.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/hsearch.h"
#include "utils/lsyscache.h"
#include "utils/portal.h"
}

// Runs SQL statements through numbered slots that keep their state from one call to the next. A
// slot is opened, parsed into, bound, perhaps given column definitions, then executed and fetched
// from. Parse numbers the named variables, and execution fills its parameter arrays in that same
// order. With columns defined, execution opens a portal whose rows are read in blocks and handed
// out in batches; without them it runs a kept plan, once or per array element. Text, bindings and
// plan last as long as the parsed statement, while row buffers and descriptors end with the
// transaction at the latest.
static CursorSlot cursors[MAX_CURSORS];
static MemoryContext persist_context = nullptr;
// One value for the whole session, not one per cursor: an execute on any cursor sets it to 0 and a
// successful fetch on any cursor sets it to that fetch's batch size.
uint64 dbms_sql_last_row_count_value = 0;

// ---------------------------------------------------------------------------------------------
// Cursor table

void raise_cursor_busy() {
  ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("cursor is busy"),
                  errdetail("The cursor cannot be used by a call made while it runs its own "
                            "statement or conversion.")));
  pg_unreachable();
}

// Turns argument 0 into a slot, with ids running from 0 to MAX_CURSORS - 1. With require_open
// false, a closed slot is returned too, so the caller has to look at in_use. The busy test keeps a
// function called from inside the cursor's own statement from freeing or changing what that
// statement is using; only_look lifts it for a caller that merely reads.
CursorSlot* get_cursor(FunctionCallInfo fcinfo, bool require_open, bool only_look) {
  if (PG_ARGISNULL(0))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("cursor id is NULL")));
  const int32 id = PG_GETARG_INT32(0);
  if (id < 0 || id >= MAX_CURSORS)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("value of cursor id is out of range")));
  CursorSlot* c = &cursors[id];
  if (require_open && !c->in_use)
    ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_NAME), errmsg("cursor is not valid")));
  if (c->busy && !only_look) raise_cursor_busy();
  return c;
}

// The argument number n counts from 0, while the message counts from 1. The type comes from the
// call expression, so a call made without one ends in this error.
Oid dbms_sql_argtype(FunctionCallInfo fcinfo, int n) {
  const Oid t = get_fn_expr_argtype(fcinfo->flinfo, n);
  if (!OidIsValid(t))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("could not determine the type of argument %d", n + 1)));
  return t;
}

// Marks the cursor busy for the length of fn. The flag is cleared on the error path as well,
// before the error travels on; otherwise one failed statement would leave the cursor refusing
// calls for the rest of the session.
void run_busy(CursorSlot* c, void (*fn)(void*), void* arg) {
  c->busy = true;
  PG_TRY();
  { fn(arg); }
  PG_FINALLY();
  { c->busy = false; }
  PG_END_TRY();
}

// Runs when the transaction context is reset or deleted, which also happens at transaction end
// because its parent is the transaction's own context. It clears the pointers into that memory,
// and the counters and has_run with them, so a later fetch reports a cursor that is not executed
// instead of reading freed rows. The SQL text, bindings, column definitions and plan are
// untouched, so the cursor can be executed again in the next transaction.
static void transaction_cleanup(void* arg) {
  zimpra::pg::run_guarded([arg] {
    CursorSlot* c = static_cast<CursorSlot*>(arg);
    c->transaction_context = nullptr;
    c->scratch_context = nullptr;
    c->fetch_context = nullptr;
    c->fetched_rows = nullptr;
    c->fetched_count = 0;
    c->consumed_count = 0;
    c->batch_count = 0;
    c->has_run = false;
    c->fetched_descriptor = nullptr;
    c->column_descriptor = nullptr;
    c->cast_cache = nullptr;
    c->array_column_set = nullptr;
  });
}

// The callback record lives in the context it watches and is gone after one reset, so this has to
// be called again after each reset and not just after creation.
static void register_cleanup(CursorSlot* c) {
  auto* cb = static_cast<MemoryContextCallback*>(
      MemoryContextAlloc(c->transaction_context, sizeof(MemoryContextCallback)));
  cb->func = transaction_cleanup;
  cb->arg = c;
  MemoryContextRegisterResetCallback(c->transaction_context, cb);
}

static void set_portal_name(CursorSlot* c) {
  snprintf(c->portal_name, sizeof c->portal_name, "__zimpra_dbms_sql_cursor_%d", c->cursor_id);
}

// Forgets the cursor's portal when the server drops it: the portal's memory goes with it.
struct PortalWatch {
  MemoryContextCallback callback;
  CursorSlot* slot;
  Portal portal;
};

static void portal_dropped(void* arg) {
  auto* w = static_cast<PortalWatch*>(arg);
  // The comparison matters when the slot has moved on to another portal: dropping the older one
  // must not erase the pointer to the newer one.
  if (w->slot->portal == w->portal) w->slot->portal = nullptr;
}

// The watch is allocated in the portal's own context, so it exists exactly as long as the portal
// and needs no separate freeing. From here on c->portal is either a portal that still exists or
// null, even if the server drops it at a rollback.
static void keep_portal(CursorSlot* c, Portal p) {
  auto* w = static_cast<PortalWatch*>(MemoryContextAlloc(p->portalContext, sizeof(PortalWatch)));
  w->callback.func = portal_dropped;
  w->callback.arg = w;
  w->slot = c;
  w->portal = p;
  MemoryContextRegisterResetCallback(p->portalContext, &w->callback);
  c->portal = p;
}

// Closes the server cursor that this slot opened, if it is still there; one of the same name
// that it did not open is left alone.
static void close_portal(CursorSlot* c) {
  if (c->portal != nullptr) SPI_cursor_close(c->portal);
}

// Returns a slot to its all-zero closed state. Variables, column definitions and SQL text go with
// the cursor context, but a kept plan has memory of its own and must be freed by itself. Deleting
// the transaction context runs transaction_cleanup on this slot, so the memset has to come after
// it. The id is wiped too; a caller that wants to reuse the slot saves it first.
static void release(CursorSlot* c) {
  close_portal(c);  // first: it is the one step that can fail
  if (c->cursor_context) MemoryContextDelete(c->cursor_context);
  if (c->transaction_context) MemoryContextDelete(c->transaction_context);
  if (c->saved_plan) SPI_freeplan(c->saved_plan);
  memset(c, 0, sizeof *c);
}

// The slot must be zeroed on entry, since just three fields are set. in_use is set last, so if the
// context cannot be created the slot still counts as free.
static void initialise(CursorSlot* c, int16 id) {
  c->cursor_id = id;
  c->cursor_context =
      AllocSetContextCreate(persist_context, "dbms_sql cursor context", ALLOCSET_DEFAULT_SIZES);
  c->in_use = true;
}

ZIMPRA_FUNCTION(dbms_sql_open_cursor) {
  // The lowest free number is taken, so the id of a closed cursor can be given out again by the
  // next open. The search can run before the first set-up below because static storage starts out
  // zeroed.
  int id = 0;
  while (id < MAX_CURSORS && cursors[id].in_use) id++;
  if (id == MAX_CURSORS)
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many opened cursors"),
                    errdetail("There is not free slot for new dbms_sql's cursor."),
                    errhint("You should to close unused cursors")));
  if (persist_context == nullptr) {
    // Under the top context rather than without a parent, so that the session's memory
    // reports show it.
    persist_context =
        AllocSetContextCreate(TopMemoryContext, "dbms_sql persist context", ALLOCSET_DEFAULT_SIZES);
    memset(cursors, 0, sizeof cursors);
  }
  initialise(&cursors[id], static_cast<int16>(id));
  PG_RETURN_INT32(id);
}

// Closing a cursor that is already closed does nothing, whereas a NULL or out-of-range id or a
// busy cursor is still an error.
ZIMPRA_FUNCTION(dbms_sql_close_cursor) {
  CursorSlot* c = get_cursor(fcinfo, false);
  if (c->in_use) release(c);
  PG_RETURN_VOID();
}

// Asking is allowed even while the cursor is busy, because nothing in the slot is changed.
ZIMPRA_FUNCTION(dbms_sql_is_open) { PG_RETURN_BOOL(get_cursor(fcinfo, false, true)->in_use); }

// ---------------------------------------------------------------------------------------------
// Parsing and binding

static BindVariable* find_var(CursorSlot* c, const char* name) {
  foreach_ptr(BindVariable, v, c->variable_list) {
    if (strcmp(v->name, name) == 0) return v;
  }
  return nullptr;
}

// Numbers start at 1 and a new variable goes to the end of the list, so the variable at list index
// k has number k + 1. Both execution paths depend on this when they fill types[k] and values[k]
// for parameter $k+1; reordering or removing list entries would pair values with the wrong
// parameters. Parse appends unknown names, while binding passes append = false and gets an error
// for a name that the statement does not contain.
static BindVariable* get_var(CursorSlot* c, const char* name, bool append) {
  if (BindVariable* v = find_var(c, name)) return v;
  if (!append)
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_PARAMETER), errmsg("variable \"%s\" doesn't exists", name)));
  MemoryContext old = MemoryContextSwitchTo(c->cursor_context);
  auto* v = static_cast<BindVariable*>(palloc0(sizeof(BindVariable)));
  v->name = pstrdup(name);
  v->number = ++c->variable_count;
  c->variable_list = lappend(c->variable_list, v);
  MemoryContextSwitchTo(old);
  return v;
}

// The folding of parse: ASCII upper case to lower, the server's rules for other bytes, cut to
// the identifier length limit.
static char* fold_name(const char* s, size_t len) {
  // The two flags mean no truncation warning and truncation switched on. Since parse and bind both
  // come through here, :Name in the statement and NAME in a bind call meet as name, and two names
  // that differ only past the length limit are one variable.
  return downcase_identifier(s, static_cast<int>(len), false, true);
}

// Names to numbers while one statement is parsed: a list is fastest for the usual handful of
// variables, a hash table keeps statements with thousands of them linear.
struct ParseNames {
  CursorSlot* cursor;
  HTAB* table;
};

struct NameEntry {
  // The key has to be the first member, because the hash table looks for it at the start of the
  // entry. Folded names are already cut to fit, so distinct names cannot collide through
  // truncation here.
  char name[NAMEDATALEN];
  int32 number;
};

// Gives a repeated name its earlier number: for :a, :b, :A the results are 1, 2, 1. While fewer
// than 16 variables are known the list is searched directly. The first call after the sixteenth
// variable builds the table and copies the 16 known names into it, without which they would be
// numbered a second time.
static int32 number_of(ParseNames* p, std::string_view raw) {
  char* name = fold_name(raw.data(), raw.size());
  if (p->table == nullptr && p->cursor->variable_count < 16)
    return get_var(p->cursor, name, true)->number;
  if (p->table == nullptr) {
    HASHCTL ctl;
    ctl.keysize = NAMEDATALEN;
    ctl.entrysize = sizeof(NameEntry);
    ctl.hcxt = CurrentMemoryContext;
    p->table =
        hash_create("dbms_sql parse names", 256, &ctl, HASH_ELEM | HASH_STRINGS | HASH_CONTEXT);
    foreach_ptr(BindVariable, v, p->cursor->variable_list) {
      auto* e = static_cast<NameEntry*>(hash_search(p->table, v->name, HASH_ENTER, nullptr));
      e->number = v->number;
    }
  }
  bool found;
  auto* e = static_cast<NameEntry*>(hash_search(p->table, name, HASH_ENTER, &found));
  // A new hash entry has no number yet, so it is filled in at once from get_var, which also adds
  // the variable to the cursor's list. The table just speeds up the lookup; the list remains what
  // binding and execution read.
  if (!found) e->number = get_var(p->cursor, name, true)->number;
  pfree(name);
  return e->number;
}

ZIMPRA_FUNCTION(dbms_sql_parse) {
  CursorSlot* c = get_cursor(fcinfo, true);
  if (PG_ARGISNULL(1))
    ereport(ERROR,
            (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("parsed query string is NULL")));
  text* sql = PG_GETARG_TEXT_PP(1);
  // Refused before the cursor changes: the variables are numbered $1, $2, ... in the rewritten
  // text, where a positional parameter of the caller's would silently take a variable's value,
  // and nothing could ever bind it.
  const std::string_view source = zimpra::pg::text_view(sql);
  if (const size_t at = zimpra::core::find_positional_parameter(source);
      at != std::string_view::npos) {
    const zimpra::core::BindToken t = zimpra::core::scan_bind_token(source, at);
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_PARAMETER),
             errmsg("positional parameter %.*s cannot be used in a dbms_sql statement",
                    static_cast<int>(Min(t.end - t.begin, static_cast<size_t>(16))),
                    source.data() + t.begin),
             errdetail("dbms_sql binds named variables only; nothing can give the parameter a "
                       "value."),
             errhint("Write a bind variable such as :p1 in its place.")));
  }
  // A cursor that already holds a statement is emptied and set up again under the same number, so
  // its old bindings, column definitions, plan and open portal do not carry over to the new text.
  // The id is read beforehand because release zeroes the slot.
  if (c->rewritten_sql != nullptr) {
    const int16 id = c->cursor_id;
    release(c);
    initialise(c, id);
  }
  StringInfoData out;
  initStringInfo(&out);
  ParseNames names{c, nullptr};
  zimpra::core::rewrite_bind_variables(
      source,
      [&out](std::string_view piece) {
        appendBinaryStringInfo(&out, piece.data(), static_cast<int>(piece.size()));
      },
      [&names](std::string_view raw) { return number_of(&names, raw); });
  c->source_sql = MemoryContextStrdup(c->cursor_context, text_to_cstring(sql));
  // This pointer is what marks the cursor as parsed, for execute as well as for the next parse, so
  // it is set last, after the rewriting has gone through.
  c->rewritten_sql = MemoryContextStrdup(c->cursor_context, out.data);
  PG_RETURN_VOID();
}

// The variable argument 1 names: one leading colon dropped, folded as in parse.
static BindVariable* named_variable(FunctionCallInfo fcinfo, CursorSlot* c) {
  if (PG_ARGISNULL(1))
    ereport(ERROR,
            (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("name of bind variable is NULL")));
  std::string_view name = zimpra::pg::text_view(PG_GETARG_TEXT_PP(1));
  if (!name.empty() && name[0] == ':') name.remove_prefix(1);
  return get_var(c, fold_name(name.data(), name.size()), false);
}

// A copy of the value in the cursor's context that needs nothing outside it: varlena values are
// detoasted and expanded objects flattened, since the bound value outlives the transaction that
// the argument came from.
static Datum copy_value(CursorSlot* c, Datum value, bool by_value, int16 length) {
  // A by-value datum holds no pointer and can be kept as it is. Length -1 means varlena, which
  // must be detoasted; other by-reference types are copied at their own length.
  if (by_value) return value;
  MemoryContext old = MemoryContextSwitchTo(c->cursor_context);
  Datum copy = length == -1 ? PointerGetDatum(pg_detoast_datum_copy(
                                  reinterpret_cast<struct varlena*>(DatumGetPointer(value))))
                            : datumCopy(value, false, length);
  MemoryContextSwitchTo(old);
  return copy;
}

// The type test comes before the others for a reason: a variable that was never bound is
// zero-filled, so by_value and is_null are both false and its value is a null pointer, which pfree
// must not be given.
static void drop_value(BindVariable* v) {
  if (v->type_oid != InvalidOid && !v->by_value && !v->is_null) pfree(DatumGetPointer(v->value));
  v->value = 0;
  v->is_null = true;
}

static void raise_record_bind() {
  ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                  errmsg("cannot to bind a value of record type")));
}

static Datum bind_variable(FunctionCallInfo fcinfo) {
  CursorSlot* c = get_cursor(fcinfo, true);
  BindVariable* v = named_variable(fcinfo, c);
  const Oid argtype = dbms_sql_argtype(fcinfo, 2);
  if (argtype == RECORDOID) raise_record_bind();
  // A bare string literal arrives with type unknown and is bound as text; a domain is bound as its
  // base type. The type recorded here becomes the parameter type in the plan, so binding the same
  // variable later with another type leads to a new plan.
  const Oid type = argtype == UNKNOWNOID ? TEXTOID : getBaseType(argtype);

  bool by_value = false;
  int16 length = -1;
  Datum value = 0;
  const bool is_null = PG_ARGISNULL(2);
  if (!is_null) {
    get_typlenbyval(type, &length, &by_value);
    if (argtype == UNKNOWNOID) {
      MemoryContext old = MemoryContextSwitchTo(c->cursor_context);
      // An unknown-type argument is a C string and not a varlena, so it is converted here instead
      // of going through copy_value. The text is built in the cursor's context because it must
      // outlive this call.
      value = CStringGetTextDatum(DatumGetCString(PG_GETARG_DATUM(2)));
      MemoryContextSwitchTo(old);
    } else {
      value = copy_value(c, PG_GETARG_DATUM(2), by_value, length);
    }
  }
  // The old value is dropped only once the new copy exists. If copying fails, the earlier binding
  // is still whole.
  drop_value(v);
  v->type_oid = type;
  v->is_array = false;
  v->element_type = InvalidOid;
  v->first_index = v->last_index = -1;
  v->by_value = by_value;
  v->type_length = length;
  v->value = value;
  v->is_null = is_null;
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_sql_bind_variable) { return bind_variable(fcinfo); }
ZIMPRA_FUNCTION(dbms_sql_bind_variable_f) { return bind_variable(fcinfo); }

// Index bounds of -1 mean that no range was given. Nothing is run here: the whole array is copied,
// and execute_statement walks it later, passing one element per run with the element type as the
// parameter type.
static Datum bind_array(FunctionCallInfo fcinfo, int32 index1, int32 index2) {
  CursorSlot* c = get_cursor(fcinfo, true);
  BindVariable* v = named_variable(fcinfo, c);
  const Oid argtype = dbms_sql_argtype(fcinfo, 2);
  if (argtype == RECORDOID) raise_record_bind();
  const Oid type = getBaseType(argtype);
  const Oid element = get_element_type(type);
  if (!OidIsValid(element))
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("value is not a array")));

  int16 element_length;
  bool element_by_value;
  get_typlenbyval(element, &element_length, &element_by_value);
  Datum value = 0;
  const bool is_null = PG_ARGISNULL(2);
  // An array is varlena whatever its element type, hence the fixed false and -1 in place of a type
  // lookup; the same two values are stored below so that drop_value frees the copy.
  if (!is_null) value = copy_value(c, PG_GETARG_DATUM(2), false, -1);
  drop_value(v);
  v->is_array = true;
  v->type_oid = type;
  v->element_type = element;
  v->element_length = element_length;
  v->element_by_value = element_by_value;
  v->by_value = false;
  v->type_length = -1;
  v->value = value;
  v->is_null = is_null;
  v->first_index = index1;
  v->last_index = index2;
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_sql_bind_array_3) { return bind_array(fcinfo, -1, -1); }

ZIMPRA_FUNCTION(dbms_sql_bind_array_5) {
  if (PG_ARGISNULL(3) || PG_ARGISNULL(4))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("index is NULL")));
  const int32 index1 = PG_GETARG_INT32(3);
  const int32 index2 = PG_GETARG_INT32(4);
  // Negative bounds have to be refused, as -1 is the internal mark for an array bound without a
  // range.
  if (index1 < 0 || index2 < 0)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("index is below zero")));
  if (index1 > index2)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("index1 is greater than index2")));
  return bind_array(fcinfo, index1, index2);
}

// ---------------------------------------------------------------------------------------------
// Execution

[[noreturn]] static void raise_unbound(const BindVariable* v) {
  ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER),
                  errmsg("variable \"%s\" has not a value", v->name)));
  pg_unreachable();
}

static void connect_spi() {
  if (SPI_connect() != SPI_OK_CONNECT)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("SPI_connact failed")));
}

static void finish_spi() {
  if (SPI_finish() != SPI_OK_FINISH)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("SPI_finish failed")));
}

// Keeps one definition per position, which lets execute_query compare the list length with the
// highest position to detect gaps. An appended definition is zero-filled, so it has no type until
// the caller sets one.
ColumnDefinition* get_col(CursorSlot* c, int position, bool append) {
  foreach_ptr(ColumnDefinition, d, c->column_list) {
    if (d->position == position) return d;
  }
  if (!append)
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column no %d is not defined", position)));
  auto* d = static_cast<ColumnDefinition*>(
      MemoryContextAllocZero(c->cursor_context, sizeof(ColumnDefinition)));
  d->position = position;
  MemoryContext old = MemoryContextSwitchTo(c->cursor_context);
  c->column_list = lappend(c->column_list, d);
  MemoryContextSwitchTo(old);
  if (position > c->highest_column_position) c->highest_column_position = position;
  return d;
}

// The definition of every position from 1 to the highest; the first gap is an error, and so is
// a position that is registered without a type.
static ColumnDefinition* defined_column(CursorSlot* c, int position) {
  ColumnDefinition* d = get_col(c, position, false);
  if (!OidIsValid(d->type_oid))
    ereport(ERROR,
            (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column no %d is not defined", position)));
  return d;
}

// Also for more defined columns than any query can have.
[[noreturn]] static void raise_column_count_mismatch() {
  ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
                  errmsg("number of defined columns is different than number of query's columns")));
  pg_unreachable();
}

// Opens the statement as a portal and leaves its rows to refill. The defined columns must be
// numbered 1 to highest without a gap, and their count must equal the query's column count.
// Parameters and descriptor are put in the transaction context, which the next execute resets.
static void execute_query(CursorSlot* c) {
  const int n = c->variable_count;
  MemoryContext txn = c->transaction_context;
  // One spare element keeps the sizes above zero for a statement without variables; the arrays of
  // execute_statement do the same.
  Oid* types = static_cast<Oid*>(MemoryContextAlloc(txn, sizeof(Oid) * (n + 1)));
  Datum* values = static_cast<Datum*>(MemoryContextAlloc(txn, sizeof(Datum) * (n + 1)));
  char* nulls = static_cast<char*>(MemoryContextAlloc(txn, n + 1));
  int k = 0;
  foreach_ptr(BindVariable, v, c->variable_list) {
    if (v->is_array)
      ereport(ERROR,
              (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
               errmsg("a array (bulk) variable can be used only when no column is defined")));
    if (!OidIsValid(v->type_oid)) raise_unbound(v);
    types[k] = v->type_oid;
    values[k] = v->is_null ? 0 : v->value;
    nulls[k] = v->is_null ? 'n' : ' ';
    k++;
  }

  // A gap below the highest position is found without walking up to a huge position.
  const int highest = c->highest_column_position;
  if (highest > MaxTupleAttributeNumber) raise_column_count_mismatch();
  if (highest > list_length(c->column_list)) {
    // The loop needs no end condition. Positions are distinct, so fewer definitions than the
    // highest position means that one is missing, and defined_column raises there. With columns 1
    // and 1500 defined, p = 1 passes and p = 2 raises the error.
    for (int p = 1;; p++) (void)defined_column(c, p);
  }
  MemoryContext old = MemoryContextSwitchTo(txn);
  TupleDesc desc = CreateTemplateTupleDesc(highest);
  uint64 batch = 0;
  for (int p = 1; p <= highest; p++) {
    ColumnDefinition* d = defined_column(c, p);
    char name[32];
    snprintf(name, sizeof name, "col%d", p);
    TupleDescInitEntry(desc, static_cast<AttrNumber>(p), name, d->type_oid, d->type_modifier, 0);
    if (OidIsValid(d->array_type)) {
      const uint64 rows = static_cast<uint64>(d->row_count);
      // The batch is the smallest row count among the array columns, so columns defined for 10 and
      // 4 rows give batches of 4. One scalar column brings the batch down to 1 whatever the order,
      // because a later array column can only take the minimum with that 1.
      batch = batch == 0 ? rows : Min(batch, rows);
      c->array_column_set = bms_add_member(c->array_column_set, p);
    } else {
      batch = 1;
    }
  }
  MemoryContextSwitchTo(old);
  c->column_descriptor = desc;
  // The row buffer holds at most one refill, so no batch can be larger.
  c->rows_per_fetch = Min(batch, static_cast<uint64>(MAX_FETCHED_ROWS));
  c->cast_cache = static_cast<CastCacheEntry*>(
      MemoryContextAllocZero(txn, sizeof(CastCacheEntry) * Max(highest, 1)));

  set_portal_name(c);
  // A server cursor of this name that the cursor did not open belongs to someone else.
  if (SPI_cursor_find(c->portal_name) != nullptr)
    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_CURSOR),
                    errmsg("cursor \"%s\" already exists", c->portal_name),
                    errdetail("dbms_sql cursor %d opens its query under that name; the server "
                              "cursor that has it now was not opened by dbms_sql and is left "
                              "alone.",
                              c->cursor_id)));
  while_busy(c, [&] {
    connect_spi();
    Portal portal = SPI_cursor_open_with_args(c->portal_name, c->rewritten_sql, n, types, values,
                                              nulls, false, 0);
    if (portal == nullptr)
      ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                      errmsg("could not open cursor for query \"%s\": %s", c->rewritten_sql,
                             SPI_result_code_string(SPI_result))));
    // Recorded before the column check, so that the slot knows its portal even if the check
    // raises, and is told when the server drops it.
    keep_portal(c, portal);
    if (portal->tupDesc != nullptr) {
      int live = 0;
      // Dropped attributes still occupy places in a descriptor, so natts alone could be higher
      // than the number of columns the query delivers.
      for (int i = 0; i < portal->tupDesc->natts; i++)
        if (!TupleDescAttr(portal->tupDesc, i)->attisdropped) live++;
      if (live != highest) raise_column_count_mismatch();
    }
    finish_spi();
  });
  // Reached only when the portal is open and the columns match. fetch_rows relies on this flag,
  // and any error above leaves it false.
  c->has_run = true;
}

// The statements that SPI refuses to run are SQL's to write, so they get the condition's
// SQLSTATE; the server's code name stays in the detail.
static void raise_execute_failed(int rc) {
  const char* why = nullptr;
  if (rc == SPI_ERROR_TRANSACTION)
    why = "Transaction control statements cannot run through dbms_sql";
  else if (rc == SPI_ERROR_COPY)
    why = "COPY to or from the client cannot run through dbms_sql";
  if (why != nullptr)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot to execute a query"),
                    errdetail("%s (%s).", why, SPI_result_code_string(rc))));
  ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("cannot to execute a query"),
                  errdetail("%s", SPI_result_code_string(rc))));
}

// Prepares the statement with the current parameter types, unless the kept plan has them: a
// value is never handed to a plan as another type than its own.
static void ensure_plan(CursorSlot* c, const Oid* types, int n) {
  // A kept plan is reused while the number of parameters and each type are the same, so repeated
  // executions with new values skip the preparation. Types are compared as raw Oid arrays in
  // variable order. The pointer is cleared right after the free, so a failing SPI_prepare cannot
  // leave a freed plan in the slot.
  if (c->saved_plan != nullptr &&
      (c->plan_type_count != n || (n > 0 && memcmp(c->plan_types, types, sizeof(Oid) * n) != 0))) {
    SPI_freeplan(c->saved_plan);
    c->saved_plan = nullptr;
  }
  if (c->saved_plan != nullptr) return;
  SPIPlanPtr plan = SPI_prepare(c->rewritten_sql, n, const_cast<Oid*>(types));
  if (plan == nullptr)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("cannot to prepare plan")));
  // The type list is copied before the plan is kept. If this allocation fails, the plan still
  // belongs to the SPI connection and goes away with it.
  Oid* kept = static_cast<Oid*>(MemoryContextAlloc(c->cursor_context, sizeof(Oid) * (n + 1)));
  if (n > 0) memcpy(kept, types, sizeof(Oid) * n);
  if (c->plan_types) pfree(c->plan_types);
  c->plan_types = kept;
  c->plan_type_count = n;
  SPI_keepplan(plan);
  c->saved_plan = plan;
}

// Runs the statement once if no array is bound, otherwise once per element, and returns the sum of
// the rows processed: three elements that each insert one row give 3. Several arrays advance in
// step, with scalar variables keeping the same value in each run. The work arrays live in the
// scratch context.
static uint64 execute_statement(CursorSlot* c) {
  const int n = c->variable_count;
  MemoryContext old = MemoryContextSwitchTo(c->scratch_context);
  Oid* types = static_cast<Oid*>(palloc(sizeof(Oid) * (n + 1)));
  Datum* values = static_cast<Datum*>(palloc0(sizeof(Datum) * (n + 1)));
  char* nulls = static_cast<char*>(palloc(n + 1));
  // Zero-filled, because a null iterator is how next_elements recognises a scalar variable and
  // leaves its value alone.
  ArrayIterator* iterators = static_cast<ArrayIterator*>(palloc0(sizeof(ArrayIterator) * (n + 1)));
  MemoryContextSwitchTo(old);

  int k = 0;
  foreach_ptr(BindVariable, v, c->variable_list) {
    if (!OidIsValid(v->type_oid)) raise_unbound(v);
    // An array variable is typed by its element, since the plan sees one element at a time.
    types[k++] = v->is_array ? v->element_type : v->type_oid;
  }

  uint64 count = 0;
  while_busy(c, [&] {
    connect_spi();
    ensure_plan(c, types, n);

    bool any_array = false, null_array = false, limited = false;
    int64 lo = 0, hi = 0;
    int i = 0;
    foreach_ptr(BindVariable, v, c->variable_list) {
      if (!v->is_array) {
        values[i] = v->is_null ? 0 : v->value;
        nulls[i] = v->is_null ? 'n' : ' ';
      } else if (v->is_null) {
        null_array = true;
      } else {
        any_array = true;
        MemoryContext o = MemoryContextSwitchTo(c->scratch_context);
        iterators[i] = array_create_iterator(DatumGetArrayTypeP(v->value), 0, nullptr);
        MemoryContextSwitchTo(o);
        if (v->first_index != -1) {
          if (!limited) {
            lo = v->first_index;
            hi = v->last_index;
            limited = true;
          } else {
            // Ranges of several arrays are intersected: 1 to 5 and 3 to 8 give 3 to 5. Ranges that
            // do not overlap leave lo above hi, for example 5 and 2.
            lo = Max(lo, static_cast<int64>(v->first_index));
            hi = Min(hi, static_cast<int64>(v->last_index));
          }
        }
      }
      i++;
    }

    auto run_once = [&] {
      const int rc = SPI_execute_plan(c->saved_plan, values, nulls, false, 0);
      if (rc < 0) raise_execute_failed(rc);
      count += SPI_processed;
      // Rows that the statement returned are not used on this path; freeing them after each run
      // keeps a long array from piling up results.
      SPI_freetuptable(SPI_tuptable);
    };
    // Takes the next element of every array variable; false when any has run out.
    auto next_elements = [&]() -> bool {
      for (int j = 0; j < n; j++) {
        if (iterators[j] == nullptr) continue;
        bool isnull;
        // The shortest array decides when the loop ends. Arrays earlier in the order may already
        // have moved on by then, which does no harm because nothing is taken from them afterwards.
        if (!array_iterate(iterators[j], &values[j], &isnull)) return false;
        nulls[j] = isnull ? 'n' : ' ';
      }
      return true;
    };

    if (null_array) {
      // a NULL array binding executes nothing
    } else if (!any_array) {
      run_once();
    } else {
      // 64-bit: hi - lo + 1 overflows 32 bits for lo = 0, hi = 2147483647.
      int64 remaining = limited ? hi - lo + 1 : -1;
      // Without a range, remaining stays at -1 and the loop ends when an array runs out. With one
      // it must be above 0 to start: for lo = 5 and hi = 2 it is -2, which would never count down
      // to 0, so more is false and nothing runs.
      bool more = !limited || remaining > 0;
      // Indexes count elements in storage order from 1, not by the array's own subscripts. For 2
      // to 4, one element is skipped and three are run; an array that ends during the skip means
      // no run at all.
      for (int64 skip = lo - 1; more && skip > 0; skip--) more = next_elements();
      while (more && remaining != 0) {
        CHECK_FOR_INTERRUPTS();
        if (!next_elements()) break;
        run_once();
        if (limited) remaining--;
      }
      // This frees the parameter arrays and iterators too, so nothing after it may touch them. The
      // count is a local variable and survives.
      MemoryContextReset(c->scratch_context);
    }
    finish_spi();
  });
  return count;
}

// The presence of column definitions, not the kind of statement, chooses the path. A query returns
// 0 here because its rows are counted by the fetches.
static uint64 execute(CursorSlot* c) {
  dbms_sql_last_row_count_value = 0;
  if (c->rewritten_sql == nullptr)
    ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE), errmsg("cannot to prepare plan"),
                    errdetail("Cursor %d has no parsed statement.", c->cursor_id)));
  // The server cursor of an earlier execute goes first, before any memory it refers to.
  close_portal(c);
  if (c->transaction_context != nullptr) {
    MemoryContext t = c->transaction_context;
    MemoryContextReset(t);  // runs the clean-up, which forgets the context
    // The clean-up has set this field to null although the context itself still exists, so the
    // saved pointer is put back for reuse.
    c->transaction_context = t;
  } else {
    c->transaction_context = AllocSetContextCreate(
        TopTransactionContext, "dbms_sql transaction context", ALLOCSET_DEFAULT_SIZES);
  }
  register_cleanup(c);
  c->scratch_context = AllocSetContextCreate(c->transaction_context, "dbms_sql short life context",
                                             ALLOCSET_DEFAULT_SIZES);
  if (c->column_list != NIL) {
    execute_query(c);
    return 0;
  }
  return execute_statement(c);
}

[[noreturn]] static void raise_not_executed() {
  ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE), errmsg("cursor is not executed")));
  pg_unreachable();
}

// Replaces the row buffer with the next block from the portal. The new rows become visible through
// the slot only after they have been copied, so an error on the way leaves an empty buffer.
static void refill(CursorSlot* c, bool exact) {
  uint64 size = MAX_FETCHED_ROWS;
  if (exact)
    size = 2;
  else if (!bms_is_empty(c->array_column_set))
    size = (MAX_FETCHED_ROWS / c->rows_per_fetch) * c->rows_per_fetch;

  // Forget the old rows before anything can fail, so that no read sees freed memory.
  c->fetched_rows = nullptr;
  c->fetched_descriptor = nullptr;
  c->fetched_count = c->consumed_count = c->batch_count = 0;
  if (c->fetch_context != nullptr)
    MemoryContextReset(c->fetch_context);
  else
    c->fetch_context = AllocSetContextCreate(c->transaction_context, "dbms_sql tuples context",
                                             ALLOCSET_DEFAULT_SIZES);

  while_busy(c, [&] {
    connect_spi();
    // A portal that failed inside a rolled-back subtransaction stays behind, but can never run
    // again: to the caller it is as gone as a dropped one.
    Portal portal = c->portal;
    if (portal == nullptr || portal->status == PORTAL_FAILED) {
      finish_spi();
      // With has_run cleared, later fetches fail at the first test in fetch_rows until the cursor
      // is executed again.
      c->has_run = false;
      raise_not_executed();
    }
    SPI_cursor_fetch(portal, true, static_cast<long>(size));
    SPITupleTable* table = SPI_tuptable;
    if (table == nullptr)
      ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("cannot fetch data")));
    const uint64 got = SPI_processed;
    if (exact && got > 1)
      ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ROWS), errmsg("too many rows"),
                      errdetail("In exact mode only one row is expected")));
    if (exact && got == 0)
      ereport(ERROR, (errcode(ERRCODE_NO_DATA_FOUND), errmsg("no data found"),
                      errdetail("In exact mode only one row is expected")));
    MemoryContext old = MemoryContextSwitchTo(c->fetch_context);
    // The descriptor and tuples are copied because SPI frees its table below; the fetch context
    // keeps the copies until the next refill or the end of the transaction.
    TupleDesc desc = CreateTupleDescCopy(table->tupdesc);
    HeapTuple* rows = static_cast<HeapTuple*>(palloc(sizeof(HeapTuple) * MAX_FETCHED_ROWS));
    for (uint64 i = 0; i < got; i++) rows[i] = heap_copytuple(table->vals[i]);
    MemoryContextSwitchTo(old);
    SPI_freetuptable(table);
    finish_spi();
    c->fetched_descriptor = desc;
    c->fetched_rows = rows;
    c->fetched_count = got;
  });
}

// Moves a window of up to rows_per_fetch rows over the buffer and refills once it is used up. With
// 6 rows and batches of 4, the calls return 4, then 2 starting at row 4, then 0 after an empty
// refill. has_run is set by execute_query alone, so a cursor executed without column definitions
// cannot be fetched from.
static int32 fetch_rows(CursorSlot* c, bool exact) {
  if (!c->has_run) raise_not_executed();
  if (c->consumed_count == c->fetched_count) refill(c, exact);
  const uint64 batch = Min(c->fetched_count - c->consumed_count, c->rows_per_fetch);
  c->batch_first_row = c->consumed_count;
  c->batch_count = batch;
  c->consumed_count += batch;
  dbms_sql_last_row_count_value = batch;
  return static_cast<int32>(batch);
}

ZIMPRA_FUNCTION(dbms_sql_execute) {
  PG_RETURN_INT64(static_cast<int64>(execute(get_cursor(fcinfo, true))));
}

ZIMPRA_FUNCTION(dbms_sql_fetch_rows) {
  PG_RETURN_INT32(fetch_rows(get_cursor(fcinfo, true), false));
}

ZIMPRA_FUNCTION(dbms_sql_execute_and_fetch) {
  CursorSlot* c = get_cursor(fcinfo, true);
  if (PG_ARGISNULL(1))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("exact option is NULL")));
  // The option is read before the statement runs, so a NULL is refused without side effects. It
  // takes effect because execute has just emptied the buffer, which forces the fetch below to
  // refill.
  const bool exact = PG_GETARG_BOOL(1);
  (void)execute(c);
  PG_RETURN_INT32(fetch_rows(c, exact));
}

ZIMPRA_FUNCTION(dbms_sql_last_row_count) {
  PG_RETURN_INT32(static_cast<int32>(dbms_sql_last_row_count_value));
}
