// dbms_output: the session's output buffer. Procedures write lines into it; the client reads
// them back with get_line/get_lines or, with server output on, receives each completed line at
// once as a notice.
//
// Buffer layout: the written bytes, each completed line followed by a NUL; one more NUL always
// follows the bytes in use, so a line still being written reads like a completed one.
#include "pg/pg.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "funcapi.h"
// libpq.h would pull in the GSSAPI headers, which the server's development files do not bring;
// nothing here uses them, and the connection record keeps its layout without them.
#undef ENABLE_GSS
#include "libpq/libpq.h"
#include "libpq/pqformat.h"
#include "libpq/protocol.h"
#include "tcop/tcopprot.h"
#include "utils/array.h"
}

namespace {

constexpr int32 kMinLimit = 2000;
constexpr int32 kMaxLimit = 1000000;
constexpr int32 kDefaultLimit = 20000;

bool serveroutput = false;
char* buffer = nullptr;  // limit + 2 bytes in TopMemoryContext
int32 buffer_limit = 0;
int32 buffer_fill = 0;
int32 read_position = 0;

void set_buffer_size(int32 n) {
  if (buffer == nullptr) {
    buffer = static_cast<char*>(MemoryContextAlloc(TopMemoryContext, n + 2));
    buffer[0] = '\0';
    buffer_limit = n;
    buffer_fill = 0;
    read_position = 0;
  } else if (n > buffer_fill) {
    buffer = static_cast<char*>(repalloc(buffer, n + 2));
    buffer_limit = n;
  }
}

void free_buffer() {
  if (buffer != nullptr) pfree(buffer);
  buffer = nullptr;
  buffer_limit = buffer_fill = read_position = 0;
}

// Adds len bytes; `reserve` more must fit as well (the terminator that put_line adds next), so a
// line that does not fit leaves the buffer as it was.
void add_str(const char* s, int len, int reserve = 0) {
  // The first write after a read starts afresh: lines not yet read are dropped.
  if (read_position > 0) {
    buffer_fill = read_position = 0;
    buffer[0] = '\0';
  }
  if (static_cast<int64>(buffer_fill) + len + reserve > buffer_limit)
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_RESOURCES), errmsg("buffer overflow"),
                    errdetail("Buffer overflow, limit of %d bytes", buffer_limit),
                    errhint("Increase buffer size in dbms_output.enable() next time")));
  memcpy(buffer + buffer_fill, s, len);
  buffer_fill += len;
  buffer[buffer_fill] = '\0';
}

// Sends the completed lines as one notice, NULs turned into line feeds. Only a remote client
// can take protocol messages: a background worker or a single-user backend has none, and there
// the lines stay in the buffer for get_line.
void send_buffer() {
  if (whereToSendOutput != DestRemote) return;
  const int len = buffer_fill - 1;  // without the terminator just added
  if (buffer[len] != '\0')
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("internal error"),
                    errdetail("Wrong message format detected")));
  // The buffer is emptied before the message is built: converting it to the client encoding
  // can fail, and lines left behind would fail again with every later line, so only the call
  // that completed them fails (they are lost with it).
  char* lines = static_cast<char*>(palloc(len + 1));
  for (int i = 0; i < len; i++) lines[i] = buffer[i] == '\0' ? '\n' : buffer[i];
  lines[len] = '\0';
  buffer_fill = 0;
  buffer[0] = '\0';
  StringInfoData msg;
  pq_beginmessage(&msg, PqMsg_NoticeResponse);
  pq_sendbyte(&msg, PG_DIAG_MESSAGE_PRIMARY);
  pq_sendstring(&msg, lines);
  pq_sendbyte(&msg, '\0');
  pfree(lines);
  pq_endmessage(&msg);
  pq_flush();
}

void end_line() {
  add_str("", 1);
  if (serveroutput && buffer_fill > 0) send_buffer();
}

// The next line, or nullptr when none is left.
text* next_line() {
  if (read_position >= buffer_fill) return nullptr;
  text* line = cstring_to_text(buffer + read_position);
  read_position += static_cast<int32>(strlen(buffer + read_position)) + 1;
  return line;
}

TupleDesc result_row_type(FunctionCallInfo fcinfo) {
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    elog(ERROR, "return type must be a row type");
  return BlessTupleDesc(desc);
}

}  // namespace

ZIMPRA_FUNCTION(dbms_output_enable) {
  int32 n = kMaxLimit;
  if (!PG_ARGISNULL(0)) {
    n = PG_GETARG_INT32(0);
    if (n > kMaxLimit) {
      n = kMaxLimit;
      ereport(WARNING, (errmsg("Limit decreased to %d bytes.", kMaxLimit)));
    } else if (n < kMinLimit) {
      n = kMinLimit;
      ereport(WARNING, (errmsg("Limit increased to %d bytes.", kMinLimit)));
    }
  }
  set_buffer_size(n);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_enable_default) {
  set_buffer_size(kDefaultLimit);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_disable) {
  free_buffer();
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_serveroutput) {
  serveroutput = PG_GETARG_BOOL(0);
  if (!serveroutput)
    free_buffer();
  else if (buffer == nullptr)
    set_buffer_size(kDefaultLimit);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_put) {
  if (buffer != nullptr) {
    const text* t = PG_GETARG_TEXT_PP(0);
    add_str(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
  }
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_put_line) {
  if (buffer != nullptr) {
    const text* t = PG_GETARG_TEXT_PP(0);
    add_str(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t), 1);
    end_line();
  }
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_new_line) {
  if (buffer != nullptr) end_line();
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_output_get_line) {
  TupleDesc desc = result_row_type(fcinfo);
  Datum values[2];
  bool nulls[2] = {false, false};
  if (text* line = next_line()) {
    values[0] = PointerGetDatum(line);
    values[1] = Int32GetDatum(0);
  } else {
    values[0] = 0;
    nulls[0] = true;
    values[1] = Int32GetDatum(1);
  }
  PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}

ZIMPRA_FUNCTION(dbms_output_get_lines) {
  TupleDesc desc = result_row_type(fcinfo);
  const int32 max_lines = PG_GETARG_INT32(0);
  ArrayBuildState* lines = nullptr;
  int32 count = 0;
  for (; count < max_lines; count++) {
    text* line = next_line();
    if (line == nullptr) break;
    lines = accumArrayResult(lines, PointerGetDatum(line), false, TEXTOID, CurrentMemoryContext);
  }
  Datum values[2];
  bool nulls[2] = {false, false};
  values[0] = count > 0 ? makeArrayResult(lines, CurrentMemoryContext)
                        : PointerGetDatum(construct_empty_array(TEXTOID));
  values[1] = Int32GetDatum(count);
  PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}
