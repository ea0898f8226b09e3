// dbms_assert: quoting and checks for text that is about to be pasted into dynamic SQL. A check
// returns its argument unchanged or raises its own error of class 44.
#include "core/sql_name.h"

#include "pg/pg.h"

extern "C" {
#include "catalog/namespace.h"
#include "catalog/pg_namespace.h"
#include "common/keywords.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "utils/acl.h"
#include "utils/regproc.h"
#include "utils/syscache.h"
}

using zimpra::pg::text_view;

namespace {

[[noreturn]] void fail(int sqlstate, const char* message) {
  ereport(ERROR, (errcode(sqlstate), errmsg("%s", message)));
  pg_unreachable();
}

constexpr int kInvalidSchemaName = MAKE_SQLSTATE('4', '4', '0', '0', '1');
constexpr int kInvalidObjectName = MAKE_SQLSTATE('4', '4', '0', '0', '2');
constexpr int kNotSimpleSqlName = MAKE_SQLSTATE('4', '4', '0', '0', '3');
constexpr int kNotQualifiedSqlName = MAKE_SQLSTATE('4', '4', '0', '0', '4');

// The argument's text, or the error when it is NULL or empty.
text* required_arg(FunctionCallInfo fcinfo, int sqlstate, const char* message) {
  if (PG_ARGISNULL(0)) fail(sqlstate, message);
  text* t = PG_GETARG_TEXT_PP(0);
  if (VARSIZE_ANY_EXHDR(t) == 0) fail(sqlstate, message);
  return t;
}

// An unquoted word the server reads as a reserved keyword is no name to it: pasted where a name
// belongs, `current_user`, `true` or `null` would be evaluated, turning `WHERE owner = 'me'`
// into a test that every row passes. Keywords that may stand as column names stay names (and
// after a dot every keyword is one), so only the first part is looked at.
bool reserved_word(std::string_view word) {
  if (word.empty() || word.size() > static_cast<std::size_t>(ScanKeywords.max_kw_len)) return false;
  char buf[NAMEDATALEN];
  std::memcpy(buf, word.data(), word.size());
  buf[word.size()] = '\0';
  const int kwnum = ScanKeywordLookup(buf, &ScanKeywords);
  if (kwnum < 0) return false;
  const uint8 category = ScanKeywordCategories[kwnum];
  return category == RESERVED_KEYWORD || category == TYPE_FUNC_NAME_KEYWORD;
}

}  // namespace

ZIMPRA_FUNCTION(dbms_assert_enquote_literal) {
  return DirectFunctionCall1(quote_literal, PG_GETARG_DATUM(0));
}

// Quoting comes first, so lower only folds a name that is already safely quoted.
ZIMPRA_FUNCTION(dbms_assert_enquote_name) {
  Datum quoted = DirectFunctionCall1(quote_ident, PG_GETARG_DATUM(0));
  if (!PG_GETARG_BOOL(1)) return quoted;
  return DirectFunctionCall1Coll(lower, zimpra::pg::collation_or_default(fcinfo), quoted);
}

ZIMPRA_FUNCTION(dbms_assert_noop) { PG_RETURN_TEXT_P(PG_GETARG_TEXT_P_COPY(0)); }

ZIMPRA_FUNCTION(dbms_assert_simple_sql_name) {
  const char* message = "string is not simple SQL name";
  text* t = required_arg(fcinfo, kNotSimpleSqlName, message);
  const std::string_view s = text_view(t);
  if (!zimpra::core::is_simple_sql_name(s) || reserved_word(zimpra::core::leading_unquoted_part(s)))
    fail(kNotSimpleSqlName, message);
  PG_RETURN_DATUM(PG_GETARG_DATUM(0));
}

ZIMPRA_FUNCTION(dbms_assert_qualified_sql_name) {
  const char* message = "string is not qualified SQL name";
  text* t = required_arg(fcinfo, kNotQualifiedSqlName, message);
  const std::string_view s = text_view(t);
  if (!zimpra::core::is_qualified_sql_name(s) ||
      reserved_word(zimpra::core::leading_unquoted_part(s)))
    fail(kNotQualifiedSqlName, message);
  PG_RETURN_DATUM(PG_GETARG_DATUM(0));
}

// An existing schema on which the current user holds USAGE. Only one name as a statement would
// read it gets that far: the text is pasted as it stands, so anything the lookup would forgive
// (white space, a quote, a semicolon after a name that happens to exist) must not pass.
ZIMPRA_FUNCTION(dbms_assert_schema_name) {
  const char* message = "invalid schema name";
  text* t = required_arg(fcinfo, kInvalidSchemaName, message);
  const std::string_view s = text_view(t);
  if (!zimpra::core::is_simple_sql_name(s) || reserved_word(zimpra::core::leading_unquoted_part(s)))
    fail(kInvalidSchemaName, message);
  List* names = stringToQualifiedNameList(text_to_cstring(t), nullptr);
  if (list_length(names) != 1) fail(kInvalidSchemaName, message);
  const Oid schema = GetSysCacheOid1(NAMESPACENAME, Anum_pg_namespace_oid,
                                     CStringGetDatum(strVal(linitial(names))));
  if (!OidIsValid(schema)) fail(kInvalidSchemaName, message);
  if (object_aclcheck(NamespaceRelationId, schema, GetUserId(), ACL_USAGE) != ACLCHECK_OK)
    fail(kInvalidSchemaName, message);
  PG_RETURN_DATUM(PG_GETARG_DATUM(0));
}

// An existing relation (table, view, sequence, ...), found through search_path when unqualified.
// The lookup takes any run of characters up to a dot or a blank as one name, so
// `pg_class;drop/**/table/**/t;--` finds a table created under that very name, yet pasted it is
// three statements: the text must first be a qualified name that a statement reads as the same
// relation.
ZIMPRA_FUNCTION(dbms_assert_object_name) {
  const char* message = "invalid object name";
  text* t = required_arg(fcinfo, kInvalidObjectName, message);
  const std::string_view s = text_view(t);
  if (!zimpra::core::is_statement_qualified_name(s) ||
      reserved_word(zimpra::core::leading_unquoted_part(s)))
    fail(kInvalidObjectName, message);
  List* names = stringToQualifiedNameList(text_to_cstring(t), nullptr);
  RangeVar* rel = makeRangeVarFromNameList(names);
  const Oid relid = RangeVarGetRelidExtended(rel, NoLock, RVR_MISSING_OK, nullptr, nullptr);
  if (!OidIsValid(relid)) fail(kInvalidObjectName, message);
  PG_RETURN_DATUM(PG_GETARG_DATUM(0));
}
