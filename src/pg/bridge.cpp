/*
 * Carries errors both ways: a report filled from a caught exception is raised as a server ERROR,
 * and a caught server error is thrown as a core::Error.
 */
#include "pg/pg.h"

namespace zimpra::pg {

core::ErrorReport& pending_report() noexcept {
  static core::ErrorReport report;
  return report;
}

void raise(const core::ErrorReport& r) {
  const char* s = r.sqlstate;
  // Texts go in as %s arguments, so a percent sign in them stays literal.
  ereport(ERROR,
          (errcode(MAKE_SQLSTATE(s[0], s[1], s[2], s[3], s[4])), errmsg_internal("%s", r.message),
           r.detail[0] ? errdetail_internal("%s", r.detail) : 0,
           r.hint[0] ? errhint("%s", r.hint) : 0));
  pg_unreachable();
}

void rethrow_server_error(MemoryContext context) {
  // PG_CATCH starts in ErrorContext, where CopyErrorData must not allocate: FlushErrorState resets
  // it.
  MemoryContextSwitchTo(context);
  ErrorData* e = CopyErrorData();
  FlushErrorState();
  char state[6];
  int code = e->sqlerrcode;
  // Six bits per character, first character lowest: 22023 unpacks as 2, 2, 0, 2, 3.
  for (int i = 0; i < 5; i++) {
    state[i] = static_cast<char>(PGUNSIXBIT(code));
    code >>= 6;
  }
  state[5] = '\0';
  std::string message = e->message ? e->message : "";
  std::string detail = e->detail ? e->detail : "";
  std::string hint = e->hint ? e->hint : "";
  FreeErrorData(e);
  throw core::Error(state, std::move(message), std::move(detail), std::move(hint));
}

void rethrow_pending_report() {
  const core::ErrorReport& r = pending_report();
  throw core::Error(r.sqlstate, r.message, r.detail, r.hint);
}

}  // namespace zimpra::pg
