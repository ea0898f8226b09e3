// Dynamic SQL cursors: column definitions, reading converted column values after a fetch,
// describing a statement's result columns, and the debug output.
#include "dbms_sql.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/plancache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"
}

// ---------------------------------------------------------------------------------------------
// Column definitions

static int32 position_argument(FunctionCallInfo fcinfo) {
  if (PG_ARGISNULL(1))
    ereport(ERROR,
            (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("column position (number) is NULL")));
  const int32 position = PG_GETARG_INT32(1);
  // Only the lower end is checked here. The upper end depends on the statement's columns and is
  // checked by column_value when a value is read.
  if (position < 1)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("column position is out of range"),
             errdetail("Column positions are counted from 1.")));
  return position;
}

// Only the anonymous record type is refused. A named composite type has an OID of its own and
// passes.
static void check_not_record(Oid type) {
  if (type == RECORDOID)
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cannot to define a column of record type")));
}

// A list entry whose type_oid is still 0 does not count as a definition, so its position may still
// be defined.
static void check_not_defined(CursorSlot* c, int32 position) {
  foreach_ptr(ColumnDefinition, d, c->column_list) {
    if (d->position == position && OidIsValid(d->type_oid))
      ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN), errmsg("column is defined already")));
  }
}

// Every argument is checked before the cursor changes: a rejected definition leaves nothing.
ZIMPRA_FUNCTION(dbms_sql_define_column) {
  CursorSlot* c = get_cursor(fcinfo, true);
  const int32 position = position_argument(fcinfo);
  // The value of argument 2 is not read: its declared type alone defines the column, so a NULL of
  // the right type serves.
  Oid type = dbms_sql_argtype(fcinfo, 2);
  check_not_record(type);
  // An untyped literal such as 'x' reaches the call as type unknown, which is no use as a column
  // type.
  if (type == UNKNOWNOID) type = TEXTOID;
  check_not_defined(c, position);
  if (PG_ARGISNULL(3))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("column_size is NULL")));
  const int32 size = PG_GETARG_INT32(3);
  // The domain is looked through so that a domain over varchar obeys column_size too; the domain
  // itself is kept in type_oid for its constraints.
  const Oid base = getBaseType(type);
  // -1 means no length limit. A type outside the string category ignores column_size, so 0 passes
  // for an integer column.
  int32 typmod = -1;
  if (TypeCategory(base) == TYPCATEGORY_STRING && size != -1) {
    // Size 0 would cut every value to nothing: -1 is the way to ask for no limit.
    if (size < 1 || size > MaxAttrSize)
      ereport(ERROR,
              (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("column_size is out of range"),
               errdetail("The size must be -1 or from 1 to %d.", MaxAttrSize)));
    // Character types store their length with the 4-byte header added: size 10 becomes type
    // modifier 14. describe_columns subtracts the same 4 bytes.
    typmod = size + VARHDRSZ;
  }
  int16 length;
  bool by_value;
  get_typlenbyval(base, &length, &by_value);

  // With append set this may add an entry to the cursor's list, so it comes after the checks and
  // the catalog lookup, which may raise.
  ColumnDefinition* d = get_col(c, position, true);
  d->type_oid = type;
  d->type_modifier = typmod;
  d->type_length = length;
  d->by_value = by_value;
  d->array_type = InvalidOid;
  d->row_count = 1;
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_sql_define_array) {
  CursorSlot* c = get_cursor(fcinfo, true);
  const int32 position = position_argument(fcinfo);
  const Oid type = dbms_sql_argtype(fcinfo, 2);
  check_not_record(type);
  // A domain over an array type inherits the array category and passes; the element lookup below
  // therefore goes through its base type.
  if (TypeCategory(type) != TYPCATEGORY_ARRAY)
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("defined value is not array")));
  const Oid element = get_element_type(getBaseType(type));
  // The category is only a label that a type's creator may choose, so the type must also prove to
  // have an element type.
  if (!OidIsValid(element))
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("column is not a array")));
  check_not_defined(c, position);
  if (PG_ARGISNULL(3))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("cnt is NULL")));
  const int32 cnt = PG_GETARG_INT32(3);
  if (cnt < 1)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("cnt is less or equal to zero")));
  if (PG_ARGISNULL(4))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("lower_bnd is NULL")));
  const int32 lower_bnd = PG_GETARG_INT32(4);
  if (lower_bnd < 1)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("lower_bnd is less than one")));
  // Bounds below 1 are bad values, while those above 1 are valid but unsupported: column_value
  // builds its arrays with the lower bound fixed at 1.
  if (lower_bnd != 1)
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("lower_bnd can be only only \"1\"")));
  int16 length;
  bool by_value;
  get_typlenbyval(element, &length, &by_value);

  ColumnDefinition* d = get_col(c, position, true);
  // type_oid takes the element type, because conversion works on one element at a time. A nonzero
  // array_type is what marks the entry as an array column.
  d->array_type = type;
  d->type_oid = element;
  d->row_count = cnt;
  // There is no size argument for arrays, so elements are not cut, and an element type equal to
  // the fetched type needs no cast.
  d->type_modifier = -1;
  d->type_length = length;
  d->by_value = by_value;
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Column values

[[noreturn]] static void raise_unexpected_type(Oid requested, Oid expected) {
  ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                  errmsg("unexpected target type \"%s\" (expected type \"%s\")",
                         format_type_be(requested), format_type_be(expected))));
  pg_unreachable();
}

// For an array column, the requested type (or its base, when a domain) must be the array of the
// column's element type; checked on every read, as every read may request another type.
static void check_array_request(CastCacheEntry* e, Oid requested) {
  // Repeated reads into the same type skip the catalog lookup. A new cache entry holds 0 here, so
  // the first read is checked in full.
  if (requested == e->requested_type) return;
  const Oid base = getBaseType(requested);
  if (base != e->array_type) raise_unexpected_type(base, e->array_type);
  // Remembered only once the check has passed; otherwise a rejected type would be accepted on the
  // next read.
  e->requested_type = requested;
  // Nonzero only when a domain was asked for: column_value then checks the finished array against
  // it. The cached constraint state belongs to the former domain and is dropped with it.
  e->array_domain_type = base != requested ? requested : InvalidOid;
  e->array_domain_extra = nullptr;
}

// Works out once, on the first read of a column, how the fetched type becomes the defined one, and
// keeps the looked-up functions so that cast_value needs no catalog search for them per row.
static void init_cast_cache_entry(CursorSlot* c, CastCacheEntry* e, int position, Oid defined,
                                  int32 typmod) {
  // The function records and whatever the functions cache in them are used again by later reads,
  // so they must not live in the memory of the current call.
  MemoryContext cxt = c->transaction_context;
  const Oid fetched = SPI_gettypeid(c->fetched_descriptor, position);
  // Casts are looked up for the base type. The domain's own constraints are applied afterwards by
  // domain_check.
  const Oid base = getBaseType(defined);
  *e = CastCacheEntry{};
  e->domain_type = defined != base ? defined : InvalidOid;
  e->target_typmod = typmod;
  // A size forces the conversion even when the types agree: varchar fetched as varchar with size
  // 10 has modifier 14 and must still be cut.
  e->no_cast = fetched == defined && typmod == -1;
  if (!e->no_cast) {
    Oid func = InvalidOid;
    // Assignment rules decide what is allowed. An int4 column may be defined as text and goes
    // through the output and input functions, but a text column defined as int4 finds no path and
    // raises the error below.
    e->path = find_coercion_pathway(base, fetched, COERCION_ASSIGNMENT, &func);
    if (e->path == COERCION_PATH_NONE)
      ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                      errmsg("cannot to find cast from source type \"%s\" to target type \"%s\"",
                             format_type_be(fetched), format_type_be(base))));
    if (e->path == COERCION_PATH_FUNC) {
      fmgr_info_cxt(func, &e->cast_call, cxt);
      // A cast function may take one to three arguments; call_coercion passes this count on.
      e->cast_nargs = get_func_nargs(func);
    } else if (e->path == COERCION_PATH_COERCEVIAIO) {
      Oid out;
      bool varlena;
      getTypeOutputInfo(fetched, &out, &varlena);
      fmgr_info_cxt(out, &e->output_call, cxt);
      Oid in;
      getTypeInputInfo(base, &in, &e->input_param);
      fmgr_info_cxt(in, &e->input_call, cxt);
    }
    if (typmod != -1) {
      Oid tfunc = InvalidOid;
      // varchar and char have a length function of their own. A type without one leaves
      // typmod_path at none, and the value then keeps its length.
      e->typmod_path = find_typmod_coercion_function(base, &tfunc);
      if (e->typmod_path == COERCION_PATH_FUNC) {
        fmgr_info_cxt(tfunc, &e->typmod_call, cxt);
        e->typmod_nargs = get_func_nargs(tfunc);
      } else if (base == TEXTOID) {
        // text has no length coercion of its own; the dialect cuts every character value to
        // the defined size, as varchar's explicit coercion does.
        fmgr_info_cxt(F_VARCHAR_VARCHAR_INT4_BOOL, &e->typmod_call, cxt);
        // The arguments are value, modifier and explicit flag. With the flag true the excess is
        // cut without an error: size 3 gives modifier 7, and 'abcdef' becomes 'abc'.
        e->typmod_nargs = 3;
        e->typmod_path = COERCION_PATH_FUNC;
      }
    }
  }
  // The set holds column positions counted from 1, unlike the indexes of cast_cache, which start
  // at 0.
  e->is_array = bms_is_member(position, c->array_column_set);
  if (e->is_array) {
    e->array_type = get_array_type(defined);
    if (!OidIsValid(e->array_type))
      ereport(ERROR,
              (errcode(ERRCODE_UNDEFINED_OBJECT),
               errmsg("could not find array type for data type %s", format_type_be(defined))));
    // The elements have the defined type, so its length, passing mode and alignment are what
    // construct_md_array needs. The array itself is a variable-length value passed by reference.
    get_typlenbyvalalign(defined, &e->element_length, &e->element_by_value, &e->element_align);
    e->result_by_value = false;
    e->result_length = -1;
  } else {
    get_typlenbyval(base, &e->result_length, &e->result_by_value);
  }
  // Set last: if a lookup above raises, the entry stays invalid and the next read builds it anew
  // instead of using half of it.
  e->valid = true;
}

// Calls a cast or length-coercion function as the server's coercion does: the value, then the
// target type modifier and the explicit flag when the function takes them. A cast may yield
// NULL for a non-NULL input (time of an infinite timestamp), which the fixed-result call
// helpers would report as an internal error.
static Datum call_coercion(FmgrInfo* f, int nargs, Datum value, int32 typmod, bool* isnull) {
  // All three argument slots are filled whatever the function takes; nargs tells it how many
  // count. The value must not be NULL, since strictness is not checked here.
  LOCAL_FCINFO(fcinfo, 3);
  InitFunctionCallInfoData(*fcinfo, f, nargs, InvalidOid, nullptr, nullptr);
  fcinfo->args[0].value = value;
  fcinfo->args[0].isnull = false;
  fcinfo->args[1].value = Int32GetDatum(typmod);
  fcinfo->args[1].isnull = false;
  fcinfo->args[2].value = BoolGetDatum(true);
  fcinfo->args[2].isnull = false;
  Datum result = FunctionCallInvoke(fcinfo);
  *isnull = fcinfo->isnull;
  return fcinfo->isnull ? 0 : result;
}

// Converts one fetched value in a fixed order: cast, length coercion, domain check. isnull is both
// input and output, as a cast may turn a value into NULL.
static Datum cast_value(CursorSlot* c, CastCacheEntry* e, Datum value, bool* isnull) {
  if (!*isnull && !e->no_cast) {
    switch (e->path) {
      case COERCION_PATH_FUNC:
        value = call_coercion(&e->cast_call, e->cast_nargs, value, e->target_typmod, isnull);
        break;
      // The two types share one binary form, such as varchar and text, so the datum passes through
      // unchanged and may still point into the fetched row.
      case COERCION_PATH_RELABELTYPE:
        break;
      case COERCION_PATH_COERCEVIAIO: {
        // The input function gets no type modifier: the length coercion below applies it, as an
        // explicit cast, like the server's own conversion through text.
        char* s = OutputFunctionCall(&e->output_call, value);
        value = InputFunctionCall(&e->input_call, s, e->input_param, -1);
        break;
      }
      // Reached for paths that init_cast_cache_entry accepts without preparing, such as an array
      // cast element by element. The error comes with the first value that is not NULL.
      default:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("unsupported cast path yet %d", static_cast<int>(e->path))));
    }
    if (!*isnull && e->target_typmod != -1 && e->typmod_path == COERCION_PATH_FUNC)
      value = call_coercion(&e->typmod_call, e->typmod_nargs, value, e->target_typmod, isnull);
  }
  // Runs for NULL as well, since a domain may be declared NOT NULL, and also when no cast was
  // needed.
  if (OidIsValid(e->domain_type))
    domain_check(value, *isnull, e->domain_type, &e->domain_extra, c->transaction_context);
  return value;
}

// Reads the rows of the last fetch: an array column yields one array of the whole batch, a scalar
// column the value of the batch's first row. The checks go from execution to fetch to rows, so the
// error names the earliest step that is lacking.
static Datum column_value(CursorSlot* c, int32 position, Oid requested, bool* isnull) {
  if (!c->has_run) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE), errmsg("cursor is not executed")));
  }
  if (c->fetch_context == nullptr)
    ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE), errmsg("cursor is not fetched")));
  if (c->batch_count == 0 || c->fetched_rows == nullptr)
    ereport(ERROR, (errcode(ERRCODE_NO_DATA_FOUND), errmsg("no data found")));
  if (c->column_descriptor == nullptr)
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("no column is defined")));
  const int natts = c->column_descriptor->natts;
  if (position < 1 || position > natts)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("column position is of of range [1, %d]", natts)));
  const Form_pg_attribute a = TupleDescAttr(c->column_descriptor, position - 1);
  // This is the type the column was defined with; the type the query delivered is in
  // fetched_descriptor and may differ.
  const Oid defined = a->atttypid;
  CastCacheEntry* e = &c->cast_cache[position - 1];
  if (!e->valid) init_cast_cache_entry(c, e, position, defined, a->atttypmod);

  // Casts, input functions and domain checks may run user code, which must not use this cursor
  // while its rows are being read.
  const bool runs_code = !e->no_cast || OidIsValid(e->domain_type);
  Datum result = 0;
  if (e->is_array) {
    check_array_request(e, requested);
    const int n = static_cast<int>(c->batch_count);
    Datum* values = static_cast<Datum*>(palloc(sizeof(Datum) * n));
    bool* nulls = static_cast<bool*>(palloc(sizeof(bool) * n));
    auto read_all = [&] {
      for (int i = 0; i < n; i++) {
        // The batch is a window in the row buffer: with batch_first_row 20 and 10 rows, buffer
        // entries 20 to 29 are read.
        HeapTuple row = c->fetched_rows[c->batch_first_row + i];
        values[i] = SPI_getbinval(row, c->fetched_descriptor, position, &nulls[i]);
        values[i] = cast_value(c, e, values[i], &nulls[i]);
      }
      // The array is as long as the batch, which may be shorter than the count given to
      // define_array. A NULL value becomes a NULL element.
      int dims[1] = {n};
      int lbs[1] = {1};
      // The elements are copied into the new array, so the result does not depend on the row
      // buffer.
      result = PointerGetDatum(construct_md_array(values, nulls, 1, dims, lbs, defined,
                                                  e->element_length, e->element_by_value,
                                                  e->element_align));
      if (OidIsValid(e->array_domain_type))
        domain_check(result, false, e->array_domain_type, &e->array_domain_extra,
                     c->transaction_context);
    };
    // A requested domain over the array type can run code through its constraints even when the
    // elements need no cast, so it also needs the busy mark.
    if (runs_code || OidIsValid(e->array_domain_type)) {
      while_busy(c, read_all);
    } else {
      read_all();
    }
    *isnull = false;
    return result;
  }

  // A scalar must be requested as exactly the defined type, domain included; nothing is converted
  // to the requested type at this point.
  if (requested != defined) raise_unexpected_type(requested, defined);
  HeapTuple row = c->fetched_rows[c->batch_first_row];
  bool null;
  Datum value = SPI_getbinval(row, c->fetched_descriptor, position, &null);
  // Kept to tell whether the cast made a new value. After a relabelling from varchar to text the
  // pointer is the same and the value must be copied; int4 to text yields fresh memory and needs
  // no copy.
  const Datum raw = value;
  if (runs_code) while_busy(c, [&] { value = cast_value(c, e, value, &null); });
  // The row buffer is refilled by the next fetch; the result must not point into it.
  if (!null && !e->result_by_value && value == raw)
    value = datumCopy(value, false, e->result_length);
  *isnull = null;
  return null ? 0 : value;
}

// Unlike position_argument this lets values below 1 through: column_value rejects them with a
// message that gives the full range.
static int32 read_position(FunctionCallInfo fcinfo) {
  if (PG_ARGISNULL(1))
    ereport(ERROR,
            (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("column position (number) is NULL")));
  return PG_GETARG_INT32(1);
}

// Returns the value itself; argument 2 serves only to tell the wanted type, which the result must
// have.
ZIMPRA_FUNCTION(dbms_sql_column_value_f) {
  CursorSlot* c = get_cursor(fcinfo, true);
  const int32 position = read_position(fcinfo);
  bool isnull;
  Datum v = column_value(c, position, dbms_sql_argtype(fcinfo, 2), &isnull);
  if (isnull) PG_RETURN_NULL();
  PG_RETURN_DATUM(v);
}

ZIMPRA_FUNCTION(dbms_sql_column_value) {
  CursorSlot* c = get_cursor(fcinfo, true);
  const int32 position = read_position(fcinfo);
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("unexpected function result type")));
  // The single value and its null flag are passed below as arrays of one element, so a row type
  // with more fields would read past them.
  if (desc->natts != 1)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("unexpected number of result composite fields")));
  bool isnull;
  Datum v = column_value(c, position, dbms_sql_argtype(fcinfo, 2), &isnull);
  // Registers the anonymous row type, so that whoever receives the row can find its description. A
  // NULL column value gives a row with a NULL field, not a NULL result.
  desc = BlessTupleDesc(desc);
  HeapTuple t = heap_form_tuple(desc, &v, &isnull);
  PG_RETURN_DATUM(HeapTupleGetDatum(t));
}

// ---------------------------------------------------------------------------------------------
// Describe

static constexpr int DESCRIPTION_FIELDS = 13;

// Prepares the cursor's statement without running it and turns the plan's result description into
// a column count and an array with one row per column.
static Datum describe_columns(FunctionCallInfo fcinfo) {
  TupleDesc result_desc;
  if (get_call_result_type(fcinfo, nullptr, &result_desc) != TYPEFUNC_COMPOSITE)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("return type must be a row type")));
  if (result_desc->natts != 2)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("return type must be a row type")));
  const Oid rec_type = get_element_type(TupleDescAttr(result_desc, 1)->atttypid);
  if (!OidIsValid(rec_type))
    ereport(ERROR,
            (errcode(ERRCODE_INTERNAL_ERROR), errmsg("second output field must be an array")));
  TupleDesc rec_desc = lookup_rowtype_tupdesc_copy(rec_type, -1);
  // The field array f below has exactly this many entries, and heap_form_tuple reads as many as
  // the row type has fields.
  if (rec_desc->natts != DESCRIPTION_FIELDS)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("the description row type must have %d fields", DESCRIPTION_FIELDS)));

  CursorSlot* c = get_cursor(fcinfo, true);
  if (c->rewritten_sql == nullptr)
    ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE), errmsg("plan is not valid"),
                    errdetail("Cursor %d has no parsed statement.", c->cursor_id)));
  const int n = c->variable_count;
  Oid* types = static_cast<Oid*>(palloc(sizeof(Oid) * (n + 1)));
  int k = 0;
  // SPI_prepare takes the types by parameter number, so the list must be in the order of the
  // parameters in rewritten_sql.
  foreach_ptr(BindVariable, v, c->variable_list) {
    if (!OidIsValid(v->type_oid))
      ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER),
                      errmsg("variable \"%s\" has not a value", v->name)));
    // An array variable stands for one element at a time in the statement, so its parameter has
    // the element type.
    types[k++] = v->is_array ? v->element_type : v->type_oid;
  }

  // Only a CALL that may control transactions carries a non-atomic CallContext; any other call
  // connects to SPI in the ordinary way.
  const bool nonatomic = fcinfo->context != nullptr && IsA(fcinfo->context, CallContext) &&
                         !castNode(CallContext, fcinfo->context)->atomic;
  MemoryContext caller = CurrentMemoryContext;
  const int rc = SPI_connect_ext(nonatomic ? SPI_OPT_NONATOMIC : 0);
  if (rc != SPI_OK_CONNECT)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("SPI_connect failed: %s", SPI_result_code_string(rc))));
  SPIPlanPtr plan = SPI_prepare(c->rewritten_sql, n, types);
  if (plan == nullptr || !SPI_plan_is_valid(plan))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("plan is not valid")));
  List* sources = SPI_plan_get_plan_sources(plan);
  // Several statements (or none) in one text is the server's syntax error for a prepared
  // statement too.
  if (list_length(sources) != 1)
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("plan is not single execution plany"),
                    errdetail("The statement text holds %d statements; describe takes exactly one.",
                              list_length(sources))));
  TupleDesc desc = static_cast<CachedPlanSource*>(linitial(sources))->resultDesc;

  // The rows are built in the caller's memory, which outlives the SPI connection.
  MemoryContext spi = MemoryContextSwitchTo(caller);
  // A statement that returns no rows, such as an UPDATE without RETURNING, has no result
  // description and gives count 0 with an empty array.
  const int count = desc != nullptr ? desc->natts : 0;
  Datum* rows = static_cast<Datum*>(palloc(sizeof(Datum) * (count + 1)));
  for (int i = 0; i < count; i++) {
    const Form_pg_attribute a = TupleDescAttr(desc, i);
    HeapTuple tp = SearchSysCache1(TYPEOID, ObjectIdGetDatum(a->atttypid));
    if (!HeapTupleIsValid(tp))
      ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                      errmsg("cache lookup failed for type %u", a->atttypid)));
    const Form_pg_type t = reinterpret_cast<Form_pg_type>(GETSTRUCT(tp));
    const int32 typmod = a->atttypmod;
    // Fixed-length types report their storage size, so int4 gives 4. varchar(10) has modifier 14
    // and gives 10; a variable-length type without a limit, such as text, stays at 0.
    int32 max_len = 0;
    if (t->typlen != -1)
      max_len = t->typlen;
    else if (t->typcategory == TYPCATEGORY_STRING && typmod > VARHDRSZ)
      max_len = typmod - VARHDRSZ;
    int32 precision = 0, scale = 0;
    if (a->atttypid == NUMERICOID && typmod > VARHDRSZ) {
      // The precision sits in the upper 16 bits and the scale in the low 11. For numeric(10,2) the
      // modifier is 655366, m is 655362, the precision 10 and the scale 2.
      const int32 m = typmod - VARHDRSZ;
      precision = (m >> 16) & 0xffff;
      // Extends the sign of the 11-bit scale: for numeric(3,-2) the bits are 2046, the exclusive
      // or gives 1022, and subtracting 1024 gives -2.
      scale = ((m & 0x7ff) ^ 1024) - 1024;
    }
    const char* col_name = NameStr(a->attname);
    char* schema = get_namespace_name(t->typnamespace);
    // The schema lookup yields null when the schema is gone, and the text conversion below needs a
    // string.
    if (schema == nullptr) schema = pstrdup("");
    const char* type_name = NameStr(t->typname);
    // A domain declared NOT NULL rules out NULL just as a column constraint does.
    const bool nullable = !a->attnotnull && !t->typnotnull;

    Datum f[DESCRIPTION_FIELDS];
    bool nulls[DESCRIPTION_FIELDS] = {};
    // The order must match the fields of the description row type. The name lengths count
    // characters, not bytes.
    f[0] = ObjectIdGetDatum(a->atttypid);
    f[1] = Int32GetDatum(max_len);
    f[2] = CStringGetTextDatum(col_name);
    f[3] = Int32GetDatum(pg_mbstrlen(col_name));
    f[4] = CStringGetTextDatum(schema);
    f[5] = Int32GetDatum(pg_mbstrlen(schema));
    f[6] = Int32GetDatum(precision);
    f[7] = Int32GetDatum(scale);
    f[8] = Int32GetDatum(0);
    f[9] = Int32GetDatum(0);
    f[10] = BoolGetDatum(nullable);
    f[11] = CStringGetTextDatum(type_name);
    f[12] = Int32GetDatum(pg_mbstrlen(type_name));
    // type_name points into this catalog tuple, so the tuple is released only after the name has
    // been copied and measured.
    ReleaseSysCache(tp);
    rows[i] = HeapTupleGetDatum(heap_form_tuple(rec_desc, f, nulls));
  }
  MemoryContextSwitchTo(spi);
  // desc belongs to the plan, so the plan is freed only after the last column has been read.
  SPI_freeplan(plan);
  const int frc = SPI_finish();
  if (frc != SPI_OK_FINISH)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("SPI_finish failed: %s", SPI_result_code_string(frc))));

  int16 len;
  bool byval;
  char align;
  get_typlenbyvalalign(rec_type, &len, &byval, &align);
  int dims[1] = {count};
  int lbs[1] = {1};
  Datum array = PointerGetDatum(
      count > 0 ? construct_md_array(rows, nullptr, 1, dims, lbs, rec_type, len, byval, align)
                : construct_empty_array(rec_type));
  Datum out[2] = {Int32GetDatum(count), array};
  bool out_nulls[2] = {false, false};
  result_desc = BlessTupleDesc(result_desc);
  PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(result_desc, out, out_nulls)));
}

ZIMPRA_FUNCTION(dbms_sql_describe_columns) { return describe_columns(fcinfo); }
ZIMPRA_FUNCTION(dbms_sql_describe_columns_f) { return describe_columns(fcinfo); }

// ---------------------------------------------------------------------------------------------
// Debug

ZIMPRA_FUNCTION(dbms_sql_debug_cursor) {
  // A free slot and a cursor whose query is running are both accepted, because the slot is only
  // looked at.
  CursorSlot* c = get_cursor(fcinfo, false, true);
  if (!c->in_use) {
    ereport(NOTICE, errmsg("cursor is not assigned"));
    PG_RETURN_VOID();
  }
  if (c->source_sql) ereport(NOTICE, errmsg("orig query: \"%s\"", c->source_sql));
  if (c->rewritten_sql) ereport(NOTICE, errmsg("parsed query: \"%s\"", c->rewritten_sql));
  foreach_ptr(BindVariable, v, c->variable_list) {
    if (!OidIsValid(v->type_oid)) {
      ereport(NOTICE, errmsg("variable \"%s\" is not assigned", v->name));
    } else if (v->is_null) {
      ereport(NOTICE, errmsg("variable \"%s\" is NULL", v->name));
    } else {
      Oid out;
      bool varlena;
      getTypeOutputInfo(v->type_oid, &out, &varlena);
      ereport(NOTICE, errmsg("variable \"%s\" is assigned to \"%s\"", v->name,
                             OidOutputFunctionCall(out, v->value)));
    }
  }
  foreach_ptr(ColumnDefinition, d, c->column_list) {
    // Entries without a type are positions that have not been defined.
    if (!OidIsValid(d->type_oid)) continue;
    // For an array column type_oid is the element type, so a column defined with int4[] is shown
    // as integer.
    ereport(NOTICE, errmsg("column definition for position %d is %s", d->position,
                           format_type_with_typemod(d->type_oid, d->type_modifier)));
  }
  PG_RETURN_VOID();
}
