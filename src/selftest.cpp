// Entry points that only the tests and the bench declare (the extension script does not): they
// exercise the bridge between C++ and the server, and give the bench its call-cost floor. The
// Makefile compiles this file only into test builds (ZIMPRA_TEST=1).
#include <stdexcept>

#include "pg/pg.h"

extern "C" {
#include "executor/spi.h"
#include "tcop/tcopprot.h"

Datum dbms_utility_format_call_stack1(PG_FUNCTION_ARGS);
}

namespace {

int destructor_runs = 0;

struct CountsDestruction {
  ~CountsDestruction() { ++destructor_runs; }
};

}  // namespace

// zimpra_selftest_throw(sqlstate text, message text, detail text): raises through a C++ throw.
ZIMPRA_FUNCTION(zimpra_selftest_throw) {
  std::string state(zimpra::pg::text_view(PG_GETARG_TEXT_PP(0)));
  std::string message(zimpra::pg::text_view(PG_GETARG_TEXT_PP(1)));
  std::string detail(zimpra::pg::text_view(PG_GETARG_TEXT_PP(2)));
  throw zimpra::core::Error(state, message, detail);
}

ZIMPRA_FUNCTION(zimpra_selftest_throw_std) { throw std::runtime_error("plain C++ failure"); }

// zimpra_selftest_pg_call(int4 text): parses the text with the server's int4 input while a C++
// object is alive; a server error must unwind through its destructor and surface unchanged.
ZIMPRA_FUNCTION(zimpra_selftest_pg_call) {
  std::string input(zimpra::pg::text_view(PG_GETARG_TEXT_PP(0)));
  CountsDestruction guard;
  Datum value = zimpra::pg::pg_call(
      [&] { return DirectFunctionCall1(int4in, CStringGetDatum(input.c_str())); });
  PG_RETURN_DATUM(value);
}

// zimpra_selftest_pg_call_throws(): a C++ exception thrown inside pg_call, where the server's
// error stack points into pg_call's frame; it must come out as an ordinary error, and the next
// server error must still find a live frame to unwind to.
ZIMPRA_FUNCTION(zimpra_selftest_pg_call_throws) {
  zimpra::pg::pg_call([] { throw std::length_error("thrown inside a server call"); });
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(zimpra_selftest_destructor_runs) { PG_RETURN_INT32(destructor_runs); }

// The cheapest possible entry point: the floor that no function call can beat (declared strict).
ZIMPRA_FUNCTION(zimpra_bench_identity) { PG_RETURN_DATUM(PG_GETARG_DATUM(0)); }

// The floor of a non-strict function of any arity: its first argument, NULL as NULL. Declared by
// the bench with one to three arguments to match lnnvl, nvl and nvl2, which test null flags
// themselves and so take the executor's non-strict call path.
ZIMPRA_FUNCTION(zimpra_bench_first) {
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  PG_RETURN_DATUM(PG_GETARG_DATUM(0));
}

// zimpra_selftest_without_client(sql text): runs a statement as a backend without a client
// would (a background worker, a single-user backend): nothing may be sent over the protocol.
ZIMPRA_FUNCTION(zimpra_selftest_without_client) {
  const char* sql = text_to_cstring(PG_GETARG_TEXT_PP(0));
  const CommandDest saved = whereToSendOutput;
  whereToSendOutput = DestNone;
  PG_TRY();
  {
    SPI_connect();
    if (SPI_execute(sql, false, 0) < 0) elog(ERROR, "could not run %s", sql);
    SPI_finish();
  }
  PG_FINALLY();
  { whereToSendOutput = saved; }
  PG_END_TRY();
  PG_RETURN_VOID();
}

// zimpra_selftest_call_stack_in_handler(message text): raises the message, and while the error
// is being handled (before anything flushed it) takes the call stack, reports how many frames
// it has and raises the error again: the client must see the original error.
ZIMPRA_FUNCTION(zimpra_selftest_call_stack_in_handler) {
  const char* message = text_to_cstring(PG_GETARG_TEXT_PP(0));
  PG_TRY();
  { ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION), errmsg("%s", message))); }
  PG_CATCH();
  {
    const Datum stack =
        DirectFunctionCall1(dbms_utility_format_call_stack1, CStringGetTextDatum("s"));
    const char* listing = TextDatumGetCString(stack);
    int frames = *listing != '\0' ? 1 : 0;
    for (const char* c = listing; *c != '\0'; c++) frames += *c == '\n';
    ereport(NOTICE, (errmsg("call stack taken: %d frames", frames)));
    PG_RE_THROW();
  }
  PG_END_TRY();
  PG_RETURN_VOID();
}
