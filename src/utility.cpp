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

// The text that one context callback adds. GetErrorContextStack runs the callbacks on an
// error-data slot of its own, so an error being handled (a PG_CATCH block that has not flushed
// yet) keeps its data; given a stack of this one callback it yields this frame's entry alone.
char* context_entry(const ErrorContextCallback* callback) {
  ErrorContextCallback* const stack = error_context_stack;
  ErrorContextCallback one;
  one.previous = nullptr;
  one.callback = callback->callback;
  one.arg = callback->arg;
  char* entry = nullptr;
  // Set inside the block: PG_END_TRY puts back the stack that was current at PG_TRY.
  PG_TRY();
  {
    error_context_stack = &one;
    entry = GetErrorContextStack();
  }
  PG_FINALLY();
  { error_context_stack = stack; }
  PG_END_TRY();
  return entry;
}

// One context entry per frame, innermost first. The entries are read callback by callback, not
// split from the joined text: a statement whose text spans several lines (or holds a blank line,
// or a line that looks like a frame) is one frame, and the frames after it are all listed.
text* format_call_stack(CallStackMode mode) {
  StringInfoData buf;
  initStringInfo(&buf);
  const std::string_view header = zimpra::core::call_stack_header(mode);
  appendBinaryStringInfo(&buf, header.data(), static_cast<int>(header.size()));

  bool first = true;
  for (const ErrorContextCallback* callback = error_context_stack; callback != nullptr;
       callback = callback->previous) {
    char* entry = context_entry(callback);
    if (entry == nullptr || entry[0] == '\0') continue;  // a callback with nothing to add
    const zimpra::core::CallFrame frame = zimpra::core::parse_call_frame(entry);
    // A quoted name is shown with its doubled quotes undone.
    char* name = static_cast<char*>(palloc(frame.name.size() + 1));
    std::size_t length = 0;
    for (std::size_t i = 0; i < frame.name.size(); i++) {
      name[length++] = frame.name[i];
      if (frame.quoted && frame.name[i] == '"') i++;
    }
    name[length] = '\0';
    char* number = pnstrdup(frame.line.data(), frame.line.size());
    Oid id = InvalidOid;
    if (frame.resolve) {
      // A frame whose function is gone (dropped while it runs) is listed with id 0, not raised.
      ErrorSaveContext escontext = {T_ErrorSaveContext, false, false, nullptr};
      Datum oid;
      if (DirectInputFunctionCallSafe(regprocedurein, name, InvalidOid, -1,
                                      reinterpret_cast<Node*>(&escontext), &oid))
        id = DatumGetObjectId(oid);
    }
    if (!first) appendStringInfoChar(&buf, '\n');
    first = false;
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
    pfree(entry);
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
