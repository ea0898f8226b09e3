// File access confined to registered directories: the session's table of open files, line I/O
// with encoding conversion, whole-file operations, the directory check and zimpra.umask.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file.h"

#include "zimpra.h"

extern "C" {
#include "access/htup_details.h"
#include "access/parallel.h"
#include "access/xact.h"
#include "catalog/pg_type.h"
#include "executor/spi.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/acl.h"
}

// ---------------------------------------------------------------------------------------------
// zimpra.umask

int zimpra_umask_value = 0077;

// Values from the defaults, the server's configuration files and command line, and ALTER ROLE
// ALL (superuser only) come from the administrator; everything else may come from the user
// who connects or from a database owner, so it needs the role's privileges.
static bool administrator_source(GucSource source) {
  switch (source) {
    case PGC_S_DEFAULT:
    case PGC_S_DYNAMIC_DEFAULT:
    case PGC_S_ENV_VAR:
    case PGC_S_FILE:
    case PGC_S_ARGV:
    case PGC_S_GLOBAL:
      return true;
    default:
      return false;
  }
}

static bool may_set_umask() {
  // Privileges can only be looked up inside a transaction; refusing outside one is safe, since
  // sessions apply client and role values inside one.
  if (!IsTransactionState()) return false;
  if (superuser()) return true;
  // Looked up each time: the role may have been dropped or re-created since the last check.
  const Oid role = get_role_oid("zimpra_set_umask", true);
  return OidIsValid(role) && has_privs_of_role(GetUserId(), role);
}

bool zimpra_check_umask(char** newval, void** extra, GucSource source) {
  // A parallel worker receives values its leader has already checked.
  if (!administrator_source(source) && !InitializingParallelWorker && !may_set_umask()) {
    GUC_check_errcode(ERRCODE_INSUFFICIENT_PRIVILEGE);
    GUC_check_errmsg("permission denied to set \"zimpra.umask\"");
    GUC_check_errdetail(
        "Only roles with privileges of the \"zimpra_set_umask\" can set \"zimpra.umask\".");
    return false;
  }

  const char* v = *newval ? *newval : "";
  int digits = 0;
  for (const char* p = v; *p; p++) {
    if (*p < '0' || *p > '7') {
      GUC_check_errdetail("invalid octal digit");
      return false;
    }
    if (++digits > 4) {
      GUC_check_errdetail("number is too big (only four digits are allowed");
      return false;
    }
  }

  int* mask = static_cast<int*>(guc_malloc(LOG, sizeof(int)));
  if (mask == nullptr) return false;
  *mask = static_cast<int>(strtol(v, nullptr, 8));
  *extra = mask;
  return true;
}

void zimpra_assign_umask(const char* /*newval*/, void* extra) {
  zimpra_umask_value = *static_cast<int*>(extra);
}

// ---------------------------------------------------------------------------------------------
// Errors

static constexpr int MAX_SLOTS = 50;
static constexpr int MAX_LINESIZE = 32767;

[[noreturn]] static void file_error(const char* name, const char* detail) {
  ereport(ERROR,
          (errcode(ERRCODE_RAISE_EXCEPTION), errmsg("%s", name), errdetail("%s", detail)));
  pg_unreachable();
}

[[noreturn]] static void invalid_filehandle() {
  file_error("UTL_FILE_INVALID_FILEHANDLE", "Used file handle isn't valid.");
}

[[noreturn]] static void null_argument(int position) {
  ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("null value not allowed"),
                  errhint("%dth argument is NULL.", position)));
  pg_unreachable();
}

[[noreturn]] static void empty_string() {
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid parameter"),
                  errdetail("Empty string isn't allowed.")));
  pg_unreachable();
}

[[noreturn]] static void invalid_maxlinesize() {
  file_error("UTL_FILE_INVALID_MAXLINESIZE", "maxlinesize is out of range");
}

[[noreturn]] static void locality_error() {
  ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION), errmsg("UTL_FILE_INVALID_PATH"),
                  errdetail("you cannot access locality"),
                  errhint("locality is not found in utl_file_dir table")));
  pg_unreachable();
}

// A refusal of the operating system to open, remove, rename or copy.
[[noreturn]] static void io_exception(int err) {
  const bool path = err == ENOENT || err == EACCES || err == ENOTDIR || err == ENAMETOOLONG;
  file_error(path ? "UTL_FILE_INVALID_PATH" : "UTL_FILE_INVALID_OPERATION", strerror(err));
}

[[noreturn]] static void write_failure(int err) {
  if (err == EBADF)
    file_error("UTL_FILE_INVALID_OPERATION", "file descriptor isn't valid for writing");
  file_error("UTL_FILE_WRITE_ERROR", strerror(err));
}

// ---------------------------------------------------------------------------------------------
// Registered directories

// What a location and file name resolve to, with every symbolic link followed.
struct SafePath {
  char* target;  // the file itself: what open and stat use
  char* entry;   // the resolved directory and the last name: what unlink and rename use
  int error;     // errno when the file's directory could not be resolved; 0 otherwise
};

static SPIPlanPtr name_plan = nullptr;
static SPIPlanPtr path_plan = nullptr;

static SPIPlanPtr keep_plan(SPIPlanPtr* slot, const char* query) {
  if (*slot == nullptr) {
    Oid type = TEXTOID;
    SPIPlanPtr plan = SPI_prepare(query, 1, &type);
    if (plan == nullptr || SPI_keepplan(plan) != 0) elog(ERROR, "SPI_prepare_failed");
    *slot = plan;
  }
  return *slot;
}

// Runs one of the fixed queries and returns the dir values of up to `limit` rows (0: all) in
// the caller's memory context.
static List* registered_dirs(SPIPlanPtr* slot, const char* query, const char* arg, long limit) {
  MemoryContext caller = CurrentMemoryContext;
  if (SPI_connect() < 0) elog(ERROR, "SPI_connect failed");
  SPIPlanPtr plan = keep_plan(slot, query);
  Datum value = CStringGetTextDatum(arg);
  if (SPI_execute_plan(plan, &value, nullptr, false, limit) != SPI_OK_SELECT)
    elog(ERROR, "can't execute sql");
  List* dirs = NIL;
  for (uint64 i = 0; i < SPI_processed; i++) {
    char* dir = SPI_getvalue(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1);
    if (dir == nullptr) continue;
    MemoryContext old = MemoryContextSwitchTo(caller);
    dirs = lappend(dirs, pstrdup(dir));
    MemoryContextSwitchTo(old);
  }
  SPI_finish();
  return dirs;
}

static char* safe_named_location(const char* location) {
  List* dirs = registered_dirs(&name_plan, "SELECT dir FROM utl_file.utl_file_dir WHERE dirname = $1",
                               location, 1);
  return dirs == NIL ? nullptr : static_cast<char*>(linitial(dirs));
}

// Returns the registered directories that the path lies in; raises when there is none.
static List* check_secure_locality(const char* path) {
  List* dirs = registered_dirs(
      &path_plan,
      "SELECT dir FROM utl_file.utl_file_dir WHERE CASE WHEN substring(dir from '.$') = '/' THEN "
      " substring($1, 1, length(dir)) = dir ELSE  substring($1, 1, length(dir) + 1) = dir || '/' "
      "END",
      path, 0);
  if (dirs == NIL) locality_error();
  return dirs;
}

// Whether path is dir or lies below it; both canonical.
static bool path_within(const char* path, const char* dir, bool strictly) {
  size_t n = strlen(dir);
  if (n > 0 && dir[n - 1] == '/') n--;  // the root directory
  if (strncmp(path, dir, n) != 0) return false;
  if (path[n] == '\0') return !strictly;
  return path[n] == '/' && path[n + 1] != '\0';
}

// The real path (every link followed) in the current memory context, or null with errno set.
static char* real_path(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return nullptr;
  char* copy = pstrdup(resolved);
  free(resolved);
  return copy;
}

static bool within_any(const char* path, List* real_dirs) {
  ListCell* lc;
  foreach (lc, real_dirs)
    if (path_within(path, static_cast<char*>(lfirst(lc)), false)) return true;
  return false;
}

static void check_name(const char* s, size_t len) {
  if (memchr(s, '\0', len) != nullptr)
    file_error("UTL_FILE_INVALID_PATH", "the name contains a null character");
}

// Turns a location (a registered name, or a directory path inside a registered directory) and
// a file name into the real path of the file, and refuses anything that leads outside the
// registered directory: names with "..", absolute file names, and links (of the file or of any
// directory on the way) that point elsewhere.
static SafePath get_safe_path(text* location_t, text* filename_t) {
  const size_t loc_len = VARSIZE_ANY_EXHDR(location_t);
  const size_t name_len = VARSIZE_ANY_EXHDR(filename_t);
  if (loc_len == 0 || name_len == 0) empty_string();
  check_name(VARDATA_ANY(location_t), loc_len);
  check_name(VARDATA_ANY(filename_t), name_len);
  char* location = text_to_cstring(location_t);
  char* filename = text_to_cstring(filename_t);
  if (filename[0] == '/') file_error("UTL_FILE_INVALID_PATH", "the file name must be relative");

  List* dirs;
  char* path;
  if (char* dir = safe_named_location(location)) {
    path = psprintf("%s/%s", dir, filename);
    canonicalize_path(path);
    canonicalize_path(dir);
    if (!path_within(path, dir, true)) locality_error();
    dirs = list_make1(dir);
  } else {
    path = psprintf("%s/%s", location, filename);
    canonicalize_path(path);
    dirs = check_secure_locality(path);
  }

  SafePath result{path, path, 0};

  // The registered directories as the file system sees them: a directory reached through a
  // link keeps working, and the containment test below compares real paths.
  List* real_dirs = NIL;
  int dir_error = 0;
  ListCell* lc;
  foreach (lc, dirs) {
    char* dir = static_cast<char*>(lfirst(lc));
    canonicalize_path(dir);
    if (char* real = real_path(dir))
      real_dirs = lappend(real_dirs, real);
    else
      dir_error = errno;
  }
  if (real_dirs == NIL) {
    result.error = dir_error;
    return result;
  }

  char* slash = strrchr(path, '/');
  if (slash == nullptr) locality_error();  // a relative registered directory and no slash
  char* parent = slash == path ? pstrdup("/") : pnstrdup(path, slash - path);
  const char* base = slash + 1;
  char* real_parent = real_path(parent);
  if (real_parent == nullptr) {
    result.error = errno;
    return result;
  }
  if (!within_any(real_parent, real_dirs)) locality_error();

  result.entry = strcmp(real_parent, "/") == 0 ? psprintf("/%s", base)
                                               : psprintf("%s/%s", real_parent, base);
  result.target = result.entry;
  struct stat st;
  if (lstat(result.entry, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* real = real_path(result.entry);
      if (real == nullptr) file_error("UTL_FILE_INVALID_PATH", strerror(errno));
      if (!within_any(real, real_dirs)) locality_error();
      result.target = real;
    }
  } else if (errno != ENOENT) {
    result.error = errno;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The file table

struct OpenFileEntry {
  FILE* stream;
  int32 max_linesize;
  int32 file_encoding;
  int32 handle;
};

static OpenFileEntry slots[MAX_SLOTS];
static int32 handle_counter = 0;

static OpenFileEntry* get_stream(FunctionCallInfo fcinfo) {
  if (PG_ARGISNULL(0)) invalid_filehandle();
  const int32 handle = PG_GETARG_INT32(0);
  if (handle == 0) invalid_filehandle();
  for (auto& e : slots)
    if (e.handle == handle) return &e;
  invalid_filehandle();
}

static OpenFileEntry* free_slot() {
  for (auto& e : slots)
    if (e.handle == 0) return &e;
  return nullptr;
}

// Closes a stream that its entry no longer refers to.
static void close_stream(FILE* f) {
  const int rc = fclose(f);
  const int err = errno;
  ReleaseExternalFD();
  if (rc != 0) {
    if (err == EBADF) file_error("UTL_FILE_INVALID_FILEHANDLE", "File is not an opened");
    file_error("UTL_FILE_WRITE_ERROR", strerror(err));
  }
}

ZIMPRA_FUNCTION(utl_file_fopen) {
  for (int i = 0; i < 4; i++)
    if (PG_ARGISNULL(i)) null_argument(i);
  text* location = PG_GETARG_TEXT_PP(0);
  text* filename = PG_GETARG_TEXT_PP(1);
  text* mode_t_ = PG_GETARG_TEXT_PP(2);
  const int32 max_linesize = PG_GETARG_INT32(3);

  if (VARSIZE_ANY_EXHDR(mode_t_) == 0) empty_string();
  if (max_linesize < 1 || max_linesize > MAX_LINESIZE) invalid_maxlinesize();

  int encoding = GetDatabaseEncoding();
  if (PG_NARGS() > 4 && !PG_ARGISNULL(4)) {
    const char* name = NameStr(*PG_GETARG_NAME(4));
    encoding = pg_char_to_encoding(name);
    if (encoding < 0)
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("invalid encoding name \"%s\"", name)));
  }

  int flags = 0;
  const char* stdio_mode = nullptr;
  if (VARSIZE_ANY_EXHDR(mode_t_) == 1) {
    switch (VARDATA_ANY(mode_t_)[0]) {
      case 'r':
      case 'R':
        flags = O_RDONLY;
        stdio_mode = "r";
        break;
      case 'w':
      case 'W':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        stdio_mode = "w";
        break;
      case 'a':
      case 'A':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        stdio_mode = "a";
        break;
    }
  }
  if (stdio_mode == nullptr)
    file_error("UTL_FILE_INVALID_MODE", "open mode is different than [R,W,A]");

  SafePath path = get_safe_path(location, filename);
  if (path.error != 0) io_exception(path.error);

  // The entry is taken before the file is opened: a full table must not truncate the file.
  OpenFileEntry* slot = free_slot();
  if (slot == nullptr)
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("program limit exceeded"),
                    errdetail("Too many files opened concurrently"),
                    errhint("You can only open a maximum of ten files for each session")));
  if (!AcquireExternalFD()) io_exception(EMFILE);

  // The target has no links left in it; O_NOFOLLOW refuses one put there since the check.
  const mode_t old_mask = umask(static_cast<mode_t>(zimpra_umask_value & 0777));
  const int fd = open(path.target, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int open_error = errno;
  umask(old_mask);
  if (fd < 0) {
    ReleaseExternalFD();
    io_exception(open_error);
  }
  // A directory opens for reading, as it does not for writing; refuse it the same way here
  // rather than at the first read.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    ReleaseExternalFD();
    io_exception(EISDIR);
  }
  FILE* f = fdopen(fd, stdio_mode);
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    ReleaseExternalFD();
    io_exception(err);
  }

  if (++handle_counter == 0) ++handle_counter;
  slot->stream = f;
  slot->max_linesize = max_linesize;
  slot->file_encoding = encoding;
  slot->handle = handle_counter;
  PG_RETURN_INT32(slot->handle);
}

ZIMPRA_FUNCTION(utl_file_is_open) {
  if (PG_ARGISNULL(0)) PG_RETURN_BOOL(false);
  const int32 handle = PG_GETARG_INT32(0);
  for (const auto& e : slots)
    if (e.handle == handle) PG_RETURN_BOOL(e.stream != nullptr);
  PG_RETURN_BOOL(false);
}

ZIMPRA_FUNCTION(utl_file_fclose) {
  const int32 handle = PG_ARGISNULL(0) ? 0 : PG_GETARG_INT32(0);
  for (auto& e : slots) {
    if (e.handle != handle) continue;
    FILE* f = e.stream;
    e.stream = nullptr;
    e.handle = 0;
    // Handle 0 (or NULL) matches a free entry, which has nothing to close.
    if (f != nullptr) close_stream(f);
    PG_RETURN_NULL();
  }
  invalid_filehandle();
}

ZIMPRA_FUNCTION(utl_file_fclose_all) {
  for (auto& e : slots) {
    if (e.handle == 0) continue;
    FILE* f = e.stream;
    e.stream = nullptr;
    e.handle = 0;
    if (f != nullptr) close_stream(f);
  }
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Reading

// One line's bytes; a few bytes beyond the longest line so that a character's length can be
// read from its first bytes at the end.
static char* line_buffer = nullptr;

// Reads one line of at most `limit` bytes (a single character longer than that is read whole)
// and returns it in the database encoding; null at end of file.
static text* read_line(FILE* f, int limit, int encoding) {
  if (line_buffer == nullptr)
    line_buffer = static_cast<char*>(MemoryContextAllocZero(TopMemoryContext, MAX_LINESIZE + 8));
  char* buf = line_buffer;
  clearerr(f);
  errno = 0;
  int n = 0;
  bool any = false, full = false;
  for (;;) {
    const int c = getc_unlocked(f);
    if (c == EOF) break;
    any = true;
    if (c == '\r') {
      const int next = getc_unlocked(f);
      if (next != '\n' && next != EOF) ungetc(next, f);
      break;
    }
    if (c == '\n') break;
    buf[n++] = static_cast<char>(c);
    if (n >= limit) {
      full = true;
      break;
    }
  }
  if (ferror(f)) {
    const int err = errno;
    if (err == EBADF)
      file_error("UTL_FILE_INVALID_OPERATION", "file descriptor isn't valid for reading");
    file_error("UTL_FILE_READ_ERROR", strerror(err));
  }
  if (!any) return nullptr;

  // A line cut at the limit ends at the last whole character; the rest is read next time.
  // SQL_ASCII bytes reach the database unconverted, so there the database's characters count.
  const int db = GetDatabaseEncoding();
  const int chars = encoding == PG_SQL_ASCII ? db : encoding;
  if (full && pg_encoding_max_length(chars) > 1) {
    memset(buf + n, 0, 4);
    int whole = 0;
    while (whole < n) {
      const int len = Max(pg_encoding_mblen(chars, buf + whole), 1);
      if (whole + len > n) break;
      whole += len;
    }
    if (whole == 0) {
      // Not even one character fits: take it whole, or the reader could never move on.
      while (n < pg_encoding_mblen(chars, buf) && n < MAX_LINESIZE + 4) {
        const int c = getc_unlocked(f);
        if (c == EOF) break;
        if (c == '\r' || c == '\n') {
          ungetc(c, f);
          break;
        }
        buf[n++] = static_cast<char>(c);
        buf[n] = '\0';
      }
    } else {
      for (int k = n - 1; k >= whole; k--)
        if (ungetc(static_cast<unsigned char>(buf[k]), f) == EOF)
          file_error("UTL_FILE_READ_ERROR", strerror(errno));
      n = whole;
    }
  }

  pg_verify_mbstr(encoding, buf, n, false);
  if (encoding == db) return cstring_to_text_with_len(buf, n);
  char* converted = reinterpret_cast<char*>(
      pg_do_encoding_conversion(reinterpret_cast<unsigned char*>(buf), n, encoding, db));
  return converted == buf ? cstring_to_text_with_len(buf, n) : cstring_to_text(converted);
}

ZIMPRA_FUNCTION(utl_file_get_line) {
  OpenFileEntry* e = get_stream(fcinfo);
  int limit = e->max_linesize;
  if (PG_NARGS() > 1 && !PG_ARGISNULL(1)) {
    const int32 len = PG_GETARG_INT32(1);
    if (len < 1 || len > MAX_LINESIZE) invalid_maxlinesize();
    limit = Min(limit, len);
  }
  text* line = read_line(e->stream, limit, e->file_encoding);
  if (line == nullptr)
    ereport(ERROR, (errcode(ERRCODE_NO_DATA_FOUND), errmsg("no data found")));
  PG_RETURN_TEXT_P(line);
}

ZIMPRA_FUNCTION(utl_file_get_nextline) {
  OpenFileEntry* e = get_stream(fcinfo);
  text* line = read_line(e->stream, e->max_linesize, e->file_encoding);
  if (line == nullptr) PG_RETURN_NULL();
  PG_RETURN_TEXT_P(line);
}

// ---------------------------------------------------------------------------------------------
// Writing

// Converts text of the database encoding to the file's and writes it whole, or raises before
// writing anything when it is longer than limit bytes.
static void do_write(OpenFileEntry* e, const char* data, int len, int limit) {
  const char* bytes = data;
  const int db = GetDatabaseEncoding();
  if (e->file_encoding != db && len > 0) {
    bytes = reinterpret_cast<const char*>(pg_do_encoding_conversion(
        reinterpret_cast<unsigned char*>(const_cast<char*>(data)), len, db, e->file_encoding));
    if (bytes != data) len = static_cast<int>(strlen(bytes));
  }
  if (len > limit) file_error("UTL_FILE_VALUE_ERROR", "buffer is too short");
  if (len > 0 && fwrite_unlocked(bytes, 1, len, e->stream) != static_cast<size_t>(len))
    write_failure(errno);
}

static void do_new_line(FILE* f, int lines) {
  for (int i = 0; i < lines; i++) {
    if ((i & 1023) == 1023) CHECK_FOR_INTERRUPTS();
    if (putc_unlocked('\r', f) == EOF || putc_unlocked('\n', f) == EOF) write_failure(errno);
  }
}

static void do_flush(FILE* f) {
  if (fflush(f) != 0) {
    const int err = errno;
    if (err == EBADF)
      file_error("UTL_FILE_INVALID_OPERATION", "File is not an opened, or is not open for writing");
    file_error("UTL_FILE_WRITE_ERROR", strerror(err));
  }
}

static void write_text_arg(FunctionCallInfo fcinfo, OpenFileEntry* e) {
  if (PG_ARGISNULL(1)) null_argument(1);
  text* t = PG_GETARG_TEXT_PP(1);
  do_write(e, VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)), e->max_linesize);
}

ZIMPRA_FUNCTION(utl_file_put) {
  OpenFileEntry* e = get_stream(fcinfo);
  write_text_arg(fcinfo, e);
  PG_RETURN_BOOL(true);
}

ZIMPRA_FUNCTION(utl_file_put_line) {
  OpenFileEntry* e = get_stream(fcinfo);
  write_text_arg(fcinfo, e);
  do_new_line(e->stream, 1);
  if (PG_NARGS() > 2 && !PG_ARGISNULL(2) && PG_GETARG_BOOL(2)) do_flush(e->stream);
  PG_RETURN_BOOL(true);
}

ZIMPRA_FUNCTION(utl_file_new_line) {
  OpenFileEntry* e = get_stream(fcinfo);
  const int lines = PG_NARGS() > 1 && !PG_ARGISNULL(1) ? PG_GETARG_INT32(1) : 1;
  do_new_line(e->stream, lines);
  PG_RETURN_BOOL(true);
}

// The format is expanded in the database encoding, whose ASCII bytes are always characters of
// their own, and written whole: a line that turns out too long leaves nothing in the file.
ZIMPRA_FUNCTION(utl_file_putf) {
  OpenFileEntry* e = get_stream(fcinfo);
  if (PG_ARGISNULL(1)) null_argument(1);
  text* format = PG_GETARG_TEXT_PP(1);
  const char* p = VARDATA_ANY(format);
  const int len = static_cast<int>(VARSIZE_ANY_EXHDR(format));
  if (len == 0) PG_RETURN_BOOL(true);

  StringInfoData out;
  initStringInfo(&out);
  int next_arg = 2;
  for (int i = 0; i < len; i++) {
    const char c = p[i];
    if (i == len - 1) {
      appendStringInfoChar(&out, c);
    } else if (c == '\\' && p[i + 1] == 'n') {
      appendStringInfoChar(&out, '\n');
      i++;
    } else if (c == '%' && p[i + 1] == '%') {
      appendStringInfoChar(&out, '%');
      i++;
    } else if (c == '%' && p[i + 1] == 's') {
      if (next_arg <= 6 && next_arg < PG_NARGS() && !PG_ARGISNULL(next_arg)) {
        text* arg = PG_GETARG_TEXT_PP(next_arg);
        appendBinaryStringInfo(&out, VARDATA_ANY(arg), static_cast<int>(VARSIZE_ANY_EXHDR(arg)));
      }
      next_arg++;
      i++;
    } else if (c == '%') {
      i++;
    } else {
      appendStringInfoChar(&out, c);
    }
    if (out.len > e->max_linesize * 4) file_error("UTL_FILE_VALUE_ERROR", "buffer is too short");
  }
  do_write(e, out.data, out.len, e->max_linesize);
  PG_RETURN_BOOL(true);
}

ZIMPRA_FUNCTION(utl_file_fflush) {
  OpenFileEntry* e = get_stream(fcinfo);
  do_flush(e->stream);
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Whole-file operations

static void check_path_args(FunctionCallInfo fcinfo, int count) {
  for (int i = 0; i < count; i++)
    if (PG_ARGISNULL(i)) null_argument(i);
}

static SafePath resolved_path(FunctionCallInfo fcinfo, int first) {
  SafePath p = get_safe_path(PG_GETARG_TEXT_PP(first), PG_GETARG_TEXT_PP(first + 1));
  if (p.error != 0) io_exception(p.error);
  return p;
}

static void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t w = write(fd, data, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) file_error("UTL_FILE_WRITE_ERROR", strerror(w < 0 ? errno : ENOSPC));
    data += w;
    len -= static_cast<size_t>(w);
  }
}

ZIMPRA_FUNCTION(utl_file_fcopy) {
  check_path_args(fcinfo, 4);
  SafePath src = resolved_path(fcinfo, 0);
  SafePath dst = resolved_path(fcinfo, 2);

  int64 start_line = 1, end_line = PG_INT32_MAX;
  if (PG_NARGS() > 4 && !PG_ARGISNULL(4)) {
    start_line = PG_GETARG_INT32(4);
    if (start_line < 1)
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("start_line must be positive (%d passed)", PG_GETARG_INT32(4))));
  }
  if (PG_NARGS() > 5 && !PG_ARGISNULL(5)) {
    end_line = PG_GETARG_INT32(5);
    if (end_line < 1)
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("end_line must be positive (%d passed)", PG_GETARG_INT32(5))));
  }

  // Transient files are closed by the server if the copy is cancelled or fails.
  const int in = OpenTransientFile(src.target, O_RDONLY | O_NOFOLLOW | PG_BINARY);
  if (in < 0) io_exception(errno);
  struct stat in_st;
  if (fstat(in, &in_st) != 0) io_exception(errno);
  // A directory opens for reading but fails at the first read: refuse it before the
  // destination is created.
  if (S_ISDIR(in_st.st_mode)) io_exception(EISDIR);

  // Opened without truncating, so that a copy onto the source itself is caught first.
  const int out = OpenTransientFile(dst.target, O_WRONLY | O_CREAT | O_NOFOLLOW | PG_BINARY);
  if (out < 0) {
    const int err = errno;
    CloseTransientFile(in);
    io_exception(err);
  }
  struct stat out_st;
  if (fstat(out, &out_st) != 0) io_exception(errno);
  if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
    file_error("UTL_FILE_INVALID_OPERATION", "source and destination are the same file");
  if (S_ISREG(out_st.st_mode) && ftruncate(out, 0) != 0)
    file_error("UTL_FILE_WRITE_ERROR", strerror(errno));

  constexpr size_t CHUNK = 65536;
  char* buf = static_cast<char*>(palloc(CHUNK));
  int64 line = 1;
  while (line <= end_line) {
    CHECK_FOR_INTERRUPTS();
    const ssize_t got = read(in, buf, CHUNK);
    if (got < 0) {
      if (errno == EINTR) continue;
      io_exception(errno);
    }
    if (got == 0) break;
    const char* p = buf;
    const char* end = buf + got;
    while (p < end && line <= end_line) {
      const char* nl = static_cast<const char*>(memchr(p, '\n', end - p));
      const char* stop = nl ? nl + 1 : end;
      if (line >= start_line) write_all(out, p, stop - p);
      if (nl) line++;
      p = stop;
    }
  }
  pfree(buf);
  if (CloseTransientFile(out) != 0) file_error("UTL_FILE_WRITE_ERROR", strerror(errno));
  CloseTransientFile(in);
  PG_RETURN_VOID();
}

// Renames without replacing, atomically: a file that appears at the destination in between is
// never overwritten.
static int rename_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without the flag: a hard link also fails when the name exists.
  if (link(from, to) != 0) return -1;
  if (unlink(from) != 0) {
    const int err = errno;
    unlink(to);
    errno = err;
    return -1;
  }
  return 0;
}

ZIMPRA_FUNCTION(utl_file_frename) {
  check_path_args(fcinfo, 4);
  const bool overwrite = PG_NARGS() > 4 && !PG_ARGISNULL(4) && PG_GETARG_BOOL(4);
  SafePath src = resolved_path(fcinfo, 0);
  SafePath dst = resolved_path(fcinfo, 2);
  const int rc = overwrite ? rename(src.entry, dst.entry) : rename_noreplace(src.entry, dst.entry);
  if (rc != 0) {
    if (errno == EEXIST) file_error("UTL_FILE_WRITE_ERROR", "File exists");
    io_exception(errno);
  }
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(utl_file_fremove) {
  check_path_args(fcinfo, 2);
  SafePath path = resolved_path(fcinfo, 0);
  if (unlink(path.entry) != 0) io_exception(errno);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(utl_file_fgetattr) {
  check_path_args(fcinfo, 2);
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    elog(ERROR, "return type must be a row type");
  desc = BlessTupleDesc(desc);

  SafePath path = get_safe_path(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1));
  Datum values[3] = {BoolGetDatum(false), 0, 0};
  bool nulls[3] = {false, true, true};
  struct stat st;
  if (path.error == 0 && stat(path.target, &st) == 0) {
    values[0] = BoolGetDatum(true);
    values[1] = Int64GetDatum(static_cast<int64>(st.st_size));
    values[2] = Int32GetDatum(512);
    nulls[1] = nulls[2] = false;
  }
  PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}

ZIMPRA_FUNCTION(utl_file_tmpdir) {
  const char* env = getenv("TMPDIR");
  char* dir = pstrdup(env != nullptr && env[0] == '/' ? env : P_tmpdir);
  canonicalize_path(dir);
  PG_RETURN_TEXT_P(cstring_to_text(dir));
}
