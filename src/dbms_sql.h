// Dynamic SQL cursors: the per-session table of numbered cursors and the records that the
// parse/bind/execute/fetch module (dbms_sql.cpp) and the column module (dbms_sql_column.cpp)
// share.
#pragma once

#include "pg/pg.h"

extern "C" {
#include "access/tupdesc.h"
#include "executor/spi.h"
#include "nodes/bitmapset.h"
#include "nodes/pg_list.h"
#include "parser/parse_coerce.h"
#include "utils/portal.h"
}

constexpr int MAX_CURSORS = 100;
// Rows buffered by one refill of a cursor's row buffer, and so the largest batch.
constexpr int MAX_FETCHED_ROWS = 1000;

struct BindVariable {
  char* name;
  Datum value;
  Oid type_oid;  // 0: never bound
  bool by_value;
  int16 type_length;
  bool is_null;
  int32 number;
  bool is_array;
  Oid element_type;
  bool element_by_value;
  int16 element_length;
  int32 first_index;  // -1: no range
  int32 last_index;
};

struct ColumnDefinition {
  int32 position;
  Oid type_oid;  // scalar: the defined type; array column: the element type
  bool by_value;
  int16 type_length;
  int32 type_modifier;
  Oid array_type;  // 0 for a scalar column
  int64 row_count;
};

struct CastCacheEntry {
  bool valid;
  bool no_cast;
  Oid domain_type;
  Oid array_domain_type;
  int32 target_typmod;
  bool result_by_value;
  int16 result_length;
  bool is_array;
  Oid array_type;      // array column: the array type of the elements built
  Oid requested_type;  // array column: the requested type last checked
  int16 element_length;
  bool element_by_value;
  char element_align;
  CoercionPathType path;
  CoercionPathType typmod_path;
  int cast_nargs;
  int typmod_nargs;
  FmgrInfo cast_call;
  FmgrInfo typmod_call;
  FmgrInfo output_call;
  FmgrInfo input_call;
  Oid input_param;
  void* domain_extra;  // domain_check's caches
  void* array_domain_extra;
};

struct CursorSlot {
  int16 cursor_id;
  char* rewritten_sql;
  char* source_sql;
  int32 variable_count;
  int32 highest_column_position;
  List* variable_list;
  List* column_list;
  char portal_name[32];
  // The server cursor this cursor opened, or null. The server drops it on its own (transaction
  // end, subtransaction abort, an SQL CLOSE); a callback on the portal's memory clears this
  // then, so it never dangles, and a portal of the same name that someone else opened is never
  // taken for it.
  Portal portal;
  SPIPlanPtr saved_plan;
  Oid* plan_types;  // parameter types saved_plan was prepared with (cursor context)
  int plan_type_count;
  MemoryContext cursor_context;
  MemoryContext transaction_context;
  MemoryContext fetch_context;
  MemoryContext scratch_context;
  HeapTuple* fetched_rows;  // MAX_FETCHED_ROWS entries in fetch_context
  TupleDesc column_descriptor;
  TupleDesc fetched_descriptor;
  CastCacheEntry* cast_cache;
  uint64 fetched_count;
  uint64 consumed_count;
  uint64 batch_first_row;
  uint64 batch_count;  // rows the cursor's own last fetch handed out
  bool in_use;
  bool has_run;
  // Set while the cursor's own query or statement runs server code (fetch, execute, casts):
  // a nested call on the same cursor would free the memory that the outer one is using.
  bool busy;
  Bitmapset* array_column_set;
  uint64 rows_per_fetch;
};

extern uint64 dbms_sql_last_row_count_value;

// Resolves argument 0 to its slot: NULL, out-of-range and (with require_open) free slots are
// errors; a slot whose query is running is an error unless only looked at.
CursorSlot* get_cursor(FunctionCallInfo fcinfo, bool require_open, bool only_look = false);

[[noreturn]] void raise_cursor_busy();

// Runs fn(arg) with the cursor marked busy; the mark goes with an error too.
void run_busy(CursorSlot* c, void (*fn)(void*), void* arg);

template <typename F>
inline void while_busy(CursorSlot* c, F&& f) {
  run_busy(
      c, [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

ColumnDefinition* get_col(CursorSlot* c, int position, bool append);

// Type of argument n at the call site; an error when the call has no expression to tell.
Oid dbms_sql_argtype(FunctionCallInfo fcinfo, int n);
