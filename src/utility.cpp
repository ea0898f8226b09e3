// dbms_utility: the call stack of PL/pgSQL functions, read from the server's error-context
// callbacks, and a timer in hundredths of a second.
#include <sys/time.h>

#include "core/call_stack.h"
#include "pg/pg.h"

extern "C" {
#include "lib/stringinfo.h"
#include "nodes/miscnodes.h"
}

namespace {

using zimpra::core::CallStackMode;

// GetErrorContextStack runs the context callbacks on an error-data slot of its own, so an error
// being handled (a PG_CATCH block that has not flushed yet) keeps its data.
text* format_call_stack(CallStackMode mode) {
  StringInfoData buf;
  initStringInfo(&buf);
  const std::string_view header = zimpra::core::call_stack_header(mode);
  appendBinaryStringInfo(&buf, header.data(), static_cast<int>(header.size()));

  const char* context = GetErrorContextStack();
  const std::string_view stack = context != nullptr ? context : "";
  std::size_t pos = 0;
  while (pos < stack.size()) {
    const auto eol = stack.find('\n', pos);
    const std::string_view line =
        stack.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    if (line.empty() && pos > 0) break;  // an empty line ends the listing
    const zimpra::core::CallFrame frame = zimpra::core::parse_call_frame(line);
    char* name = pnstrdup(frame.name.data(), frame.name.size());
    char* number = pnstrdup(frame.line.data(), frame.line.size());
    Oid id = InvalidOid;
    if (frame.resolve) {
      // A frame whose function is gone (dropped while it runs) or a line that only looks like a
      // frame (a multi-line statement in the context) is listed with id 0, not raised.
      ErrorSaveContext escontext = {T_ErrorSaveContext, false, false, nullptr};
      Datum oid;
      if (DirectInputFunctionCallSafe(regprocedurein, name, InvalidOid, -1,
                                      reinterpret_cast<Node*>(&escontext), &oid))
        id = DatumGetObjectId(oid);
    }
    switch (mode) {
      case CallStackMode::original:
        appendStringInfo(&buf, "%8x    %5s  function %s", id, number, name);
        break;
      case CallStackMode::plain:
        appendStringInfo(&buf, "%8u    %5s  function %s", id, number, name);
        break;
      case CallStackMode::simple:
        appendStringInfo(&buf, "%u,%s,%s", id, number, name);
        break;
    }
    pfree(name);
    pfree(number);
    if (eol == std::string_view::npos) break;
    appendStringInfoChar(&buf, '\n');
    pos = eol + 1;
  }
  text* result = cstring_to_text_with_len(buf.data, buf.len);
  pfree(buf.data);
  return result;
}

}  // namespace

ZIMPRA_FUNCTION(dbms_utility_format_call_stack0) {
  PG_RETURN_TEXT_P(format_call_stack(CallStackMode::original));
}

ZIMPRA_FUNCTION(dbms_utility_format_call_stack1) {
  CallStackMode mode;
  if (!zimpra::core::call_stack_mode(zimpra::pg::text_view(PG_GETARG_TEXT_PP(0)), mode))
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid parameter"),
                    errdetail("Allowed only chars [ops].")));
  PG_RETURN_TEXT_P(format_call_stack(mode));
}

// Wall-clock hundredths of a second, wrapping around in 32 bits as the dialect's timer does.
ZIMPRA_FUNCTION(dbms_utility_get_time) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const std::int64_t centis =
      static_cast<std::int64_t>(tv.tv_sec) * 100 + static_cast<std::int64_t>(tv.tv_usec) / 10000;
  PG_RETURN_INT32(static_cast<std::int32_t>(static_cast<std::uint32_t>(centis)));
}
