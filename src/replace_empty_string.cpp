// Row triggers that make a table follow one convention for character columns:
// replace_empty_strings stores NULL for empty strings, replace_null_strings stores '' for NULL.
#include "pg/pg.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "nodes/miscnodes.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
}

namespace {

enum class Report { none, warning, error };

// The last column type seen: most tables repeat a few types, and the catalog lookups are not free.
struct TypeCache {
  Oid type = InvalidOid;
  bool is_string = false;
  bool is_bpchar = false;
  bool is_domain = false;
  int32 base_typmod = -1;
};

// Only variable-length string types (text, varchar, bpchar and domains over them) qualify: a
// fixed-length one such as name cannot hold a varlena value.
const TypeCache& column_type(Oid type, TypeCache& cache) {
  if (type != cache.type) {
    int32 typmod = -1;
    const Oid base = getBaseTypeAndTypmod(type, &typmod);
    char category;
    bool preferred;
    get_type_category_preferred(base, &category, &preferred);
    cache.type = type;
    cache.is_string = category == TYPCATEGORY_STRING && get_typlen(base) == -1;
    cache.is_bpchar = base == BPCHAROID;
    cache.is_domain = base != type;
    cache.base_typmod = typmod;
  }
  return cache;
}

// The checks both triggers make, in order; returns the row to work on and the report level.
HeapTuple trigger_row(FunctionCallInfo fcinfo, const char* name, Report* report) {
  if (!CALLED_AS_TRIGGER(fcinfo))
    ereport(ERROR,
            (errcode(ERRCODE_INTERNAL_ERROR), errmsg("%s: not fired by trigger manager", name)));
  auto* data = reinterpret_cast<TriggerData*>(fcinfo->context);
  if (!TRIGGER_FIRED_FOR_ROW(data->tg_event))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("%s: must be fired for row", name)));
  if (!TRIGGER_FIRED_BEFORE(data->tg_event))
    ereport(ERROR,
            (errcode(ERRCODE_INTERNAL_ERROR), errmsg("%s: must be fired before event", name)));
  const Trigger* trigger = data->tg_trigger;
  if (trigger->tgnargs > 1)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("%s: only one trigger parameter is allowed", name)));
  *report = Report::none;
  if (trigger->tgnargs == 1) {
    const char* arg = trigger->tgargs[0];
    if (strcmp(arg, "on") == 0 || strcmp(arg, "true") == 0 || strcmp(arg, "warning") == 0)
      *report = Report::warning;
    else if (strcmp(arg, "error") == 0)
      *report = Report::error;
  }
  if (TRIGGER_FIRED_BY_INSERT(data->tg_event)) return data->tg_trigtuple;
  if (TRIGGER_FIRED_BY_UPDATE(data->tg_event)) return data->tg_newtuple;
  ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                  errmsg("remove_empty_string: cannot process DELETE events")));
}

void report_replacement(Report report, TupleDesc desc, int attnum, const char** relname,
                        Relation rel, bool empty_to_null) {
  if (report == Report::none) return;
  if (*relname == nullptr) *relname = SPI_getrelname(rel);
  const char* column = SPI_fname(desc, attnum);
  if (empty_to_null)
    ereport(report == Report::error ? ERROR : WARNING,
            (errcode(report == Report::error ? ERRCODE_INTERNAL_ERROR : ERRCODE_WARNING),
             errmsg("Field \"%s\" of table \"%s\" is empty string (replaced by NULL).", column,
                    *relname)));
  else
    ereport(report == Report::error ? ERROR : WARNING,
            (errcode(report == Report::error ? ERRCODE_INTERNAL_ERROR : ERRCODE_WARNING),
             errmsg("Field \"%s\" of table \"%s\" is NULL (replaced by '').", column, *relname)));
}

// The server checks a domain's constraints when a value is built, not on the row a BEFORE
// trigger returns: a replacement must pass them here, or the table would hold a value its own
// column type forbids (NULL in a NOT NULL domain, '' in one that refuses it).
//
// The domain's checking state is built once per column for the statement, in the trigger's own
// lookup record: rebuilding it for every replaced value costs more than the rest of the trigger.
struct DomainCache {
  int natts;
  void* extra[FLEXIBLE_ARRAY_MEMBER];  // domain_check's state, one per column
};

void** domain_state(FunctionCallInfo fcinfo, int natts, int attnum) {
  FmgrInfo* flinfo = fcinfo->flinfo;
  auto* cache = static_cast<DomainCache*>(flinfo->fn_extra);
  if (cache == nullptr || cache->natts < natts) {
    cache = static_cast<DomainCache*>(MemoryContextAllocZero(
        flinfo->fn_mcxt, offsetof(DomainCache, extra) + sizeof(void*) * natts));
    cache->natts = natts;
    flinfo->fn_extra = cache;
  }
  return &cache->extra[attnum - 1];
}

void check_domain(FunctionCallInfo fcinfo, Datum value, bool isnull, Relation rel, int attnum,
                  const char* name, bool empty_to_null) {
  const TupleDesc desc = RelationGetDescr(rel);
  const Form_pg_attribute att = TupleDescAttr(desc, attnum - 1);
  ErrorSaveContext escontext = {T_ErrorSaveContext};
  escontext.details_wanted = true;
  // domain_check_safe rebuilds the state itself when it was made for another type.
  if (domain_check_safe(value, isnull, att->atttypid, domain_state(fcinfo, desc->natts, attnum),
                        fcinfo->flinfo->fn_mcxt, reinterpret_cast<Node*>(&escontext)))
    return;
  const ErrorData* e = escontext.error_data;
  ereport(ERROR, (errcode(e->sqlerrcode), errmsg("%s", e->message),
                  errdetail("%s would store %s in column \"%s\" of table \"%s\".", name,
                            empty_to_null ? "NULL" : "an empty string", NameStr(att->attname),
                            RelationGetRelationName(rel)),
                  errtablecol(rel, attnum)));
}

bool is_empty(Datum value, bool bpchar) {
  const text* t = reinterpret_cast<const text*>(PG_DETOAST_DATUM_PACKED(value));
  const size_t len = VARSIZE_ANY_EXHDR(t);
  if (len == 0) return true;
  if (!bpchar) return false;
  const char* p = VARDATA_ANY(t);
  for (size_t i = 0; i < len; i++)
    if (p[i] != ' ') return false;
  return true;
}

Datum replace_strings(FunctionCallInfo fcinfo, bool empty_to_null) {
  const char* name = empty_to_null ? "replace_empty_strings" : "replace_null_strings";
  Report report;
  HeapTuple row = trigger_row(fcinfo, name, &report);
  auto* data = reinterpret_cast<TriggerData*>(fcinfo->context);
  Relation rel = data->tg_relation;
  if (!empty_to_null && !HeapTupleHasNulls(row)) return PointerGetDatum(row);

  TupleDesc desc = RelationGetDescr(rel);
  const int natts = desc->natts;
  int* columns = nullptr;
  Datum* values = nullptr;
  bool* nulls = nullptr;
  int changed = 0;
  const char* relname = nullptr;
  TypeCache cache;

  for (int attnum = 1; attnum <= natts; attnum++) {
    const Form_pg_attribute att = TupleDescAttr(desc, attnum - 1);
    // Generated columns are computed after BEFORE triggers: what a trigger puts there is lost.
    if (att->attisdropped || att->attgenerated != '\0') continue;
    const TypeCache& type = column_type(att->atttypid, cache);
    if (!type.is_string) continue;
    bool isnull;
    const Datum value = SPI_getbinval(row, desc, attnum, &isnull);
    Datum replacement = 0;
    bool replacement_null;
    if (empty_to_null) {
      if (isnull || !is_empty(value, type.is_bpchar)) continue;
      replacement_null = true;
    } else {
      if (!isnull) continue;
      // A blank-padded column holds its declared length; a domain over char(n) declares it too.
      const int32 typmod = att->atttypmod != -1 ? att->atttypmod : type.base_typmod;
      if (type.is_bpchar && typmod > static_cast<int32>(VARHDRSZ)) {
        const int n = typmod - static_cast<int32>(VARHDRSZ);
        char* spaces = static_cast<char*>(palloc(n));
        memset(spaces, ' ', n);
        replacement = PointerGetDatum(cstring_to_text_with_len(spaces, n));
        pfree(spaces);
      } else {
        replacement = PointerGetDatum(cstring_to_text_with_len("", 0));
      }
      replacement_null = false;
    }
    if (type.is_domain)
      check_domain(fcinfo, replacement, replacement_null, rel, attnum, name, empty_to_null);
    report_replacement(report, desc, attnum, &relname, rel, empty_to_null);
    if (columns == nullptr) {
      columns = static_cast<int*>(palloc(sizeof(int) * natts));
      values = static_cast<Datum*>(palloc(sizeof(Datum) * natts));
      nulls = static_cast<bool*>(palloc(sizeof(bool) * natts));
    }
    columns[changed] = attnum;
    values[changed] = replacement;
    nulls[changed] = replacement_null;
    changed++;
  }

  if (changed > 0) {
    row = heap_modify_tuple_by_cols(row, desc, changed, columns, values, nulls);
    pfree(columns);
    pfree(values);
    pfree(nulls);
  }
  if (relname != nullptr) pfree(const_cast<char*>(relname));
  return PointerGetDatum(row);
}

}  // namespace

ZIMPRA_FUNCTION(zimpra_replace_empty_strings) { return replace_strings(fcinfo, true); }

ZIMPRA_FUNCTION(zimpra_replace_null_strings) { return replace_strings(fcinfo, false); }
