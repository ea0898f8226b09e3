// The one place where C++ meets the server: server headers, the entry-point macro, the error
// bridge in both directions, and small datum helpers.
//
// Server errors unwind with longjmp, which skips C++ destructors; C++ exceptions that reach a
// server frame terminate the process. So: every SQL-callable function is defined with
// ZIMPRA_FUNCTION, which catches any exception and raises it as a server error only after the
// catch block has closed; core code that must call the server goes through pg_call, which turns
// a server error into a C++ exception at the innermost call.
#pragma once

// Standard headers first: the server's port.h redefines snprintf and friends as macros.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.h"

extern "C" {
#include "postgres.h"

#include "catalog/pg_collation.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "varatt.h"
}

#if PG_VERSION_NUM < 170000 || PG_VERSION_NUM >= 190000
#error \
    "zimpra supports PostgreSQL 17 and 18 only: build it against the development files of one of them"
#endif

namespace zimpra::pg {

// Raises the report as a server ERROR. Never returns.
[[noreturn]] void raise(const core::ErrorReport& report);

// The report that a caught exception is copied into before it is raised: static, because the
// copy must not allocate, and backends run one call at a time.
core::ErrorReport& pending_report() noexcept;

template <Datum (*Body)(FunctionCallInfo)>
inline Datum call_guarded(FunctionCallInfo fcinfo) {
  try {
    return Body(fcinfo);
  } catch (...) {
    pending_report().capture_current();
  }
  raise(pending_report());
}

// Runs a callback that the server invokes (init, hooks, transaction callbacks) under the same
// rule as an entry point.
template <typename F>
inline void run_guarded(F&& f) {
  try {
    std::forward<F>(f)();
    return;
  } catch (...) {
    pending_report().capture_current();
  }
  raise(pending_report());
}

// Builds a C++ exception from the server's current error and clears the server's error state.
// Call only in a PG_CATCH block, with the memory context to switch back to.
[[noreturn]] void rethrow_server_error(MemoryContext context);

// Throws the pending report again as a core::Error.
[[noreturn]] void rethrow_pending_report();

// Calls into the server from C++ code that holds live C++ objects: a server error becomes a
// core::Error thrown from here, so destructors on the way out run. Wrap the innermost call only.
template <typename F>
inline auto pg_call(F&& f) -> decltype(f()) {
  using R = decltype(f());
  MemoryContext context = CurrentMemoryContext;
  bool failed = false;
  // A C++ exception from f must not leave through PG_TRY: the server's error stack would still
  // point into this frame. It is copied here and thrown again once PG_END_TRY has run.
  volatile bool thrown = false;
  if constexpr (std::is_void_v<R>) {
    PG_TRY();
    {
      try {
        f();
      } catch (...) {
        pending_report().capture_current();
        thrown = true;
      }
    }
    PG_CATCH();
    { failed = true; }
    PG_END_TRY();
    if (failed) rethrow_server_error(context);
    if (thrown) rethrow_pending_report();
  } else {
    std::optional<R> result;
    PG_TRY();
    {
      try {
        result.emplace(f());
      } catch (...) {
        pending_report().capture_current();
        thrown = true;
      }
    }
    PG_CATCH();
    { failed = true; }
    PG_END_TRY();
    if (failed) rethrow_server_error(context);
    if (thrown) rethrow_pending_report();
    return std::move(*result);
  }
}

// Read-only view of a detoasted varlena's bytes; valid while the value lives.
inline std::string_view text_view(const text* t) {
  return {VARDATA_ANY(t), static_cast<std::size_t>(VARSIZE_ANY_EXHDR(t))};
}

inline text* make_text(std::string_view s) {
  return cstring_to_text_with_len(s.data(), static_cast<int>(s.size()));
}

// What a call site works out once from a constant (an argument's bytes, a setting's text) and
// keeps in its lookup record's fn_extra, worked out again only when that constant changes. T is
// plain data with a `key` member (a SiteKey); it lives in fn_mcxt. A call without a lookup
// record (a direct call) gets a fresh T in the current memory context.
struct SiteKey {
  char* bytes;
  Size len;
  Size room;
  Oid collation;
  bool set;

  bool matches(std::string_view k, Oid coll = InvalidOid) const {
    return set && collation == coll && k.size() == len && memcmp(bytes, k.data(), len) == 0;
  }
  // Records k as the key; `set` stays false until the caller has worked out the rest, so a
  // failure on the way leaves no key that claims the rest.
  void store(MemoryContext cxt, std::string_view k, Oid coll = InvalidOid) {
    set = false;
    if (room < k.size() || bytes == nullptr) {
      if (bytes != nullptr) pfree(bytes);
      bytes = static_cast<char*>(MemoryContextAlloc(cxt, k.size() + 1));
      room = k.size();
    }
    memcpy(bytes, k.data(), k.size());
    len = k.size();
    collation = coll;
  }
};

template <typename T>
inline T* site_cache(FunctionCallInfo fcinfo, MemoryContext* cxt) {
  static_assert(std::is_trivially_copyable_v<T>, "a site cache holds plain data only");
  FmgrInfo* flinfo = fcinfo->flinfo;
  if (flinfo == nullptr) {
    *cxt = CurrentMemoryContext;
    return static_cast<T*>(palloc0(sizeof(T)));
  }
  *cxt = flinfo->fn_mcxt;
  if (flinfo->fn_extra == nullptr) flinfo->fn_extra = MemoryContextAllocZero(*cxt, sizeof(T));
  return static_cast<T*>(flinfo->fn_extra);
}

// The call's collation, or the database default when the call has none: functions that need one
// (lower, upper, comparisons of text) raise when given 0.
inline Oid collation_or_default(FunctionCallInfo fcinfo) {
  Oid c = PG_GET_COLLATION();
  return OidIsValid(c) ? c : DEFAULT_COLLATION_OID;
}

}  // namespace zimpra::pg

// Defines an SQL-callable entry point `name` with its pg_finfo_ companion; the body that follows
// sees `fcinfo` as usual and may throw.
#define ZIMPRA_FUNCTION(name)                                                              \
  extern "C" {                                                                             \
  PG_FUNCTION_INFO_V1(name);                                                               \
  }                                                                                        \
  static Datum name##_body(FunctionCallInfo);                                              \
  Datum name(PG_FUNCTION_ARGS) { return ::zimpra::pg::call_guarded<name##_body>(fcinfo); } \
  static Datum name##_body([[maybe_unused]] FunctionCallInfo fcinfo)
