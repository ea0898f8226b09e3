// File access confined to registered directories: the session's table of open files, line I/O
// with encoding conversion, whole-file operations, the directory check and zimpra.umask.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file.h"
#include "pg/roles.h"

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
#include "storage/ipc.h"
#include "storage/pmsignal.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/wait_event.h"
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
  // Looked up each time: the role may have been dropped or made again since the last check
  // (by someone else, who is then not trusted).
  const Oid role = zimpra::pg::trusted_role("zimpra_set_umask");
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
  ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION), errmsg("%s", name), errdetail("%s", detail)));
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

// A read or write of a FIFO or device that a cancel or termination stopped (EINTR) raises the
// cancel or termination itself.
static void raise_pending_interrupt(int err) {
  if (err == EINTR) CHECK_FOR_INTERRUPTS();
}

[[noreturn]] static void write_failure(int err) {
  raise_pending_interrupt(err);
  if (err == EBADF)
    file_error("UTL_FILE_INVALID_OPERATION", "file descriptor isn't valid for writing");
  file_error("UTL_FILE_WRITE_ERROR", strerror(err));
}

// ---------------------------------------------------------------------------------------------
// Registered directories

// A location and file name, checked by name: the registered directory that holds the file and
// the file's path below it. Nothing is looked up in the file system yet.
struct SafePath {
  char* root;      // the registered directory, canonical
  char* relative;  // below it: canonical, not empty, no "." or ".." component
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
  List* dirs = registered_dirs(
      &name_plan, "SELECT dir FROM utl_file.utl_file_dir WHERE dirname = $1", location, 1);
  return dirs == NIL ? nullptr : static_cast<char*>(linitial(dirs));
}

// Every registered directory, as its dir text (canonicalised by the caller).
static List* all_dirs() {
  return registered_dirs(&path_plan, "SELECT dir FROM utl_file.utl_file_dir WHERE $1 IS NOT NULL",
                         "", 0);
}

// The length of dir's prefix in path when path is dir or lies below it (both canonical), else
// -1; with `strictly`, path must lie below it.
static int path_within(const char* path, const char* dir, bool strictly) {
  size_t n = strlen(dir);
  if (n > 0 && dir[n - 1] == '/') n--;  // the root directory
  if (strncmp(path, dir, n) != 0) return -1;
  if (path[n] == '\0') return strictly ? -1 : static_cast<int>(n);
  return path[n] == '/' && path[n + 1] != '\0' ? static_cast<int>(n) : -1;
}

// Raises unless a registered directory, compared as canonical text, holds the path strictly.
static void check_secure_locality(const char* path, List* dirs) {
  ListCell* lc;
  foreach (lc, dirs) {
    char* candidate = pstrdup(static_cast<char*>(lfirst(lc)));
    canonicalize_path(candidate);
    if (path_within(path, candidate, true) >= 0) return;
  }
  locality_error();
}

static void check_name(const char* s, size_t len) {
  if (memchr(s, '\0', len) != nullptr)
    file_error("UTL_FILE_INVALID_PATH", "the name contains a null character");
}

// The outermost of the registered directories that hold path strictly, or keeps root and
// prefix as they are when none is further out. A directory holds the path when its canonical
// text is a prefix of it, or when it is the same directory (by real path) as a prefix of it:
// registrations spelt differently, or made through the administrator's links ('/x/a' and
// '/x/alink/n', '/x/alink' and '/x/a/n'), still nest, so the walk starts at the outer one and
// a link put in the inner one's place is met on the way.
static void outermost_root(const char* path, List* dirs, char** root, int* prefix) {
  const int len = static_cast<int>(strlen(path));
  // The real paths of path's directory prefixes, each found once, when first needed.
  char** real = static_cast<char**>(palloc0(sizeof(char*) * (len + 1)));
  bool* looked = static_cast<bool*>(palloc0(sizeof(bool) * (len + 1)));
  ListCell* lc;
  foreach (lc, dirs) {
    char* candidate = static_cast<char*>(lfirst(lc));
    canonicalize_path(candidate);
    int n = path_within(path, candidate, true);
    if (n < 0) {
      char* real_dir = realpath(candidate, nullptr);
      if (real_dir == nullptr) continue;
      // Prefixes end before a '/' that has a name after it, shortest (outermost) first.
      for (int i = 1; i < len && (*prefix < 0 || i < *prefix); i++) {
        if (path[i] != '/' || path[i + 1] == '\0') continue;
        if (!looked[i]) {
          looked[i] = true;
          char* q = pnstrdup(path, i);
          if (char* r = realpath(q, nullptr)) {
            real[i] = pstrdup(r);
            free(r);
          }
          pfree(q);
        }
        if (real[i] != nullptr && strcmp(real[i], real_dir) == 0) {
          n = i;
          break;
        }
      }
      free(real_dir);
    }
    if (n >= 0 && (*prefix < 0 || n < *prefix)) {
      *prefix = n;
      *root = candidate;
    }
  }
}

// Turns a location (a registered name, or a directory path inside a registered directory) and
// a file name into the registered directory and the file's path below it; refuses names that
// lead outside it (absolute file names, ".." that climbs out). Links are dealt with when the
// path is walked (open_file_dir), from the outermost registered directory that holds the path:
// a directory registered below another is confined by the outer one too, so a link planted in
// its place (or anywhere on the way) is refused whichever location names the file.
static SafePath get_safe_path(text* location_t, text* filename_t) {
  const size_t loc_len = VARSIZE_ANY_EXHDR(location_t);
  const size_t name_len = VARSIZE_ANY_EXHDR(filename_t);
  if (loc_len == 0 || name_len == 0) empty_string();
  check_name(VARDATA_ANY(location_t), loc_len);
  check_name(VARDATA_ANY(filename_t), name_len);
  char* location = text_to_cstring(location_t);
  char* filename = text_to_cstring(filename_t);
  if (filename[0] == '/') file_error("UTL_FILE_INVALID_PATH", "the file name must be relative");

  char* root = nullptr;
  char* path;
  int prefix = -1;
  if (char* dir = safe_named_location(location)) {
    path = psprintf("%s/%s", dir, filename);
    canonicalize_path(path);
    canonicalize_path(dir);
    // The named directory confines the name; the walk may start further out.
    prefix = path_within(path, dir, true);
    if (prefix < 0) locality_error();
    root = dir;
    outermost_root(path, all_dirs(), &root, &prefix);
  } else {
    path = psprintf("%s/%s", location, filename);
    canonicalize_path(path);
    List* dirs = all_dirs();
    check_secure_locality(path, dirs);
    outermost_root(path, dirs, &root, &prefix);
  }
  if (prefix < 0) locality_error();
  if (strlen(path) >= MAXPGPATH) io_exception(ENAMETOOLONG);
  return SafePath{root, path + prefix + 1};
}

// A file's directory, opened by walking from the registered directory one name at a time
// without following links, and the file's name in it. The walk is the confinement: whatever
// is renamed or linked meanwhile, every name is looked up in a directory already reached.
struct FileDir {
  int fd;  // -1 when the walk failed
  const char* name;
  int error;  // the failure: an errno value or LINK_MET
};

// A symbolic link (or something put in place of one meanwhile) below the registered directory.
static constexpr int LINK_MET = -1;

static constexpr int DIR_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Why a name would not open as a directory without following links: ENOTDIR is a plain file;
// anything else there now was a link or has changed since.
static int walk_error(int dir, const char* name, int err) {
  if (err != ENOTDIR && err != ELOOP) return err;
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
      !S_ISDIR(st.st_mode))
    return ENOTDIR;
  return LINK_MET;
}

// Opens the registered directory by its real path (a link the administrator registered is
// followed once, here) and walks down to the file's directory.
static FileDir open_file_dir(const SafePath& p) {
  FileDir r{-1, nullptr, 0};
  char* name = pstrdup(p.relative);
  int dir = open(p.root, DIR_FLAGS);
  if (dir < 0) {
    r.error = errno;
    return r;
  }
  for (char* slash; (slash = strchr(name, '/')) != nullptr; name = slash + 1) {
    *slash = '\0';
    const int next = openat(dir, name, DIR_FLAGS | O_NOFOLLOW);
    if (next < 0) {
      r.error = walk_error(dir, name, errno);
      close(dir);
      return r;
    }
    close(dir);
    dir = next;
  }
  r.fd = dir;
  r.name = name;
  return r;
}

[[noreturn]] static void path_failure(int err) {
  if (err == LINK_MET)
    file_error("UTL_FILE_INVALID_PATH", "the path leads through a symbolic link");
  io_exception(err);
}

static FileDir resolved_dir(FunctionCallInfo fcinfo, int first) {
  SafePath p = get_safe_path(PG_GETARG_TEXT_PP(first), PG_GETARG_TEXT_PP(first + 1));
  FileDir d = open_file_dir(p);
  if (d.fd < 0) path_failure(d.error);
  return d;
}

// The status of the file itself, never of what a link points to; a link is LINK_MET.
static int file_status(const FileDir& d, struct stat* st) {
  if (fstatat(d.fd, d.name, st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return S_ISLNK(st->st_mode) ? LINK_MET : 0;
}

// ---------------------------------------------------------------------------------------------
// Pipes and devices
//
// Every file is opened without blocking: opening a FIFO for reading or writing would otherwise
// wait, in the kernel, for a process at its other end, and a backend waiting there can be
// neither cancelled nor terminated. A regular file goes back to blocking I/O at once (it never
// waits); a FIFO or a device keeps non-blocking I/O, and a read or write that would block waits
// here instead, reported as the wait event UtlFileFifo.
//
// A wait inside stdio (the stream functions below) may not raise: it leaves on any pending
// interrupt, and the caller, back outside stdio, serves the interrupt (CHECK_FOR_INTERRUPTS:
// a cancel or termination raises, a signal barrier is absorbed) and carries on. Bytes that a
// write could not hand over before leaving are kept with the stream and written first. Once the
// process is exiting, nothing waits: what a device does not take at once is dropped.

// The device's descriptor and what a write left behind; malloc'd, since stdio owns it.
struct DeviceStream {
  int fd;
  bool interrupted;  // a wait inside stdio left for an interrupt not yet served
  bool give_up;      // the stream is being closed after an error: write what goes, drop the rest
  bool for_writing;
  char* kept;  // bytes accepted from stdio but not yet written, in order
  size_t kept_len;
  size_t kept_cap;
};

static uint32 fifo_wait_event = 0;

// Whether the library itself is writing through stdio now. A device's write called otherwise
// comes from a flush of every stream that is not the library's (the server's fflush(NULL) when
// a FATAL error ends the session, before proc_exit): it never waits, and what the device does
// not take at once is kept for the library's next write (or dropped when the stream is closed
// at exit).
static bool own_io = false;

template <typename Call>
static inline auto own_stdio(Call call) {
  own_io = true;
  auto r = call();
  own_io = false;
  return r;
}

static uint32 device_wait_event() {
  // Registered by name in the server's shared table; outside stdio, since it may raise.
  if (fifo_wait_event == 0) fifo_wait_event = WaitEventExtensionNew("UtlFileFifo");
  return fifo_wait_event;
}

// Whether a wait must stop now: an interrupt that CHECK_FOR_INTERRUPTS would serve, an exiting
// process, or the postmaster gone.
static bool must_leave_wait() {
  return (INTERRUPTS_PENDING_CONDITION() && INTERRUPTS_CAN_BE_PROCESSED()) ||
         proc_exit_inprogress || !PostmasterIsAlive();
}

// Waits until fd is ready for `events`; false when the wait must stop (must_leave_wait). The
// check and the wait are one step for the signals that set the flags (they are blocked in
// between and let through by ppoll only), so a signal that comes just before the wait ends it.
static bool wait_ready(int fd, short events) {
  sigset_t all, old;
  sigfillset(&all);
  for (;;) {
    sigprocmask(SIG_BLOCK, &all, &old);
    if (must_leave_wait()) {
      sigprocmask(SIG_SETMASK, &old, nullptr);
      return false;
    }
    struct pollfd p = {fd, events, 0};
    const struct timespec second = {1, 0};  // the postmaster is looked at once a second
    pgstat_report_wait_start(fifo_wait_event != 0 ? fifo_wait_event : PG_WAIT_EXTENSION);
    const int rc = ppoll(&p, 1, &second, &old);
    const int err = errno;
    pgstat_report_wait_end();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // Ready, or an error that the next read or write reports itself.
    if (rc > 0 || (rc < 0 && err != EINTR)) return true;
  }
}

// Waits for a FIFO or device outside stdio, where raising is allowed: every interrupt is
// served, and the wait goes on after those that do not end the call.
static void wait_serving_interrupts(int fd, short events) {
  while (!wait_ready(fd, events)) {
    if (proc_exit_inprogress || !PostmasterIsAlive()) io_exception(EINTR);
    CHECK_FOR_INTERRUPTS();
    // An interrupt that stays pending would end every wait at once.
    if (InterruptPending) pg_usleep(1000L);
  }
}

// Turns a descriptor opened with O_NONBLOCK back to blocking I/O when it is a regular file;
// true when it stays non-blocking (a FIFO or a device).
static bool keeps_waiting_io(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return true;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return false;
}

static bool keep_bytes(DeviceStream* d, const char* buf, size_t len) {
  if (d->kept_len + len > d->kept_cap) {
    const size_t cap = Max(d->kept_len + len, 2 * d->kept_cap);
    char* grown = static_cast<char*>(realloc(d->kept, cap));
    if (grown == nullptr) return false;
    d->kept = grown;
    d->kept_cap = cap;
  }
  memcpy(d->kept + d->kept_len, buf, len);
  d->kept_len += len;
  return true;
}

// Writes what it can of buf without waiting past must_leave_wait; returns the bytes written
// and sets *err on a failure of the device (0 when it only had to stop waiting).
static size_t write_some(DeviceStream* d, const char* buf, size_t len, int* err) {
  size_t done = 0;
  *err = 0;
  while (done < len) {
    const ssize_t n = write(d->fd, buf + done, len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *err = errno;
      break;
    }
    if (n == 0) {
      *err = ENOSPC;
      break;
    }
    if (d->give_up || !own_io || !wait_ready(d->fd, POLLOUT)) break;
  }
  return done;
}

static void drop_kept(DeviceStream* d, size_t n) {
  memmove(d->kept, d->kept + n, d->kept_len - n);
  d->kept_len -= n;
}

// The stream functions of a FIFO or device: stdio over a non-blocking descriptor. They run
// inside stdio, so they report failures through errno, never by raising.
static ssize_t device_read(void* cookie, char* buf, size_t size) {
  auto* d = static_cast<DeviceStream*>(cookie);
  for (;;) {
    const ssize_t n = read(d->fd, buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!wait_ready(d->fd, POLLIN)) {
      d->interrupted = !proc_exit_inprogress;
      errno = EINTR;
      return -1;
    }
  }
}

static ssize_t device_write(void* cookie, const char* buf, size_t size) {
  auto* d = static_cast<DeviceStream*>(cookie);
  int err = 0;
  if (d->kept_len > 0) {
    drop_kept(d, write_some(d, d->kept, d->kept_len, &err));
    if (err != 0) {
      errno = err;
      return -1;
    }
  }
  const size_t done = d->kept_len > 0 ? 0 : write_some(d, buf, size, &err);
  if (err != 0 || (done < size && (d->give_up || proc_exit_inprogress || !PostmasterIsAlive()))) {
    // Short on failure, as stdio expects of a cookie's write.
    errno = err != 0 ? err : EINTR;
    return static_cast<ssize_t>(done);
  }
  if (done < size) {
    // Left for an interrupt: stdio takes the bytes as written, and they go out first next time.
    if (!keep_bytes(d, buf + done, size - done)) {
      errno = ENOMEM;
      return static_cast<ssize_t>(done);
    }
    if (own_io) d->interrupted = true;
  }
  return static_cast<ssize_t>(size);
}

static int device_close(void* cookie) {
  auto* d = static_cast<DeviceStream*>(cookie);
  const int rc = close(d->fd);
  free(d->kept);
  free(d);
  return rc;
}

static FILE* open_device_stream(int fd, const char* stdio_mode, DeviceStream** device) {
  (void)device_wait_event();
  auto* d = static_cast<DeviceStream*>(calloc(1, sizeof(DeviceStream)));
  if (d == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  d->fd = fd;
  d->for_writing = stdio_mode[0] != 'r';
  const cookie_io_functions_t io = {device_read, device_write, nullptr, device_close};
  // The descriptor already appends where asked; stdio need not seek a pipe.
  FILE* f = fopencookie(d, stdio_mode[0] == 'a' ? "w" : stdio_mode, io);
  if (f == nullptr) {
    free(d);
    return nullptr;
  }
  *device = d;
  return f;
}

// Outside stdio, after a write or flush through it: serves the interrupt a wait inside stdio
// left for, and writes out what it kept, waiting as long as the statement may run.
static void settle_device(DeviceStream* d) {
  while (d->interrupted || d->kept_len > 0) {
    d->interrupted = false;
    CHECK_FOR_INTERRUPTS();
    if (d->kept_len == 0) break;
    int err = 0;
    const size_t n = write_some(d, d->kept, d->kept_len, &err);
    drop_kept(d, n);
    if (err != 0) {
      d->kept_len = 0;
      write_failure(err);
    }
    if (d->kept_len > 0) wait_serving_interrupts(d->fd, POLLOUT);
  }
}

// ---------------------------------------------------------------------------------------------
// The file table

struct OpenFileEntry {
  FILE* stream;
  int32 max_linesize;
  int32 file_encoding;
  int32 handle;
  DeviceStream* device;  // a FIFO's or device's stream functions' state; null for a file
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

// Closes a stream that its entry no longer refers to. A FIFO's or device's output is written
// out first, serving interrupts while it waits; one that raises (a cancel) closes the stream
// all the same, with what the device does not take at once dropped.
static void close_stream(FILE* f, DeviceStream* device) {
  volatile int flush_error = 0;
  if (device != nullptr && device->for_writing) {
    PG_TRY();
    {
      if (own_stdio([&] { return fflush(f); }) != 0)
        flush_error = errno;
      else
        settle_device(device);
    }
    PG_CATCH();
    {
      device->give_up = true;
      (void)fclose(f);
      ReleaseExternalFD();
      PG_RE_THROW();
    }
    PG_END_TRY();
    device->give_up = true;
  }
  int rc = fclose(f);
  int err = errno;
  if (rc == 0 && flush_error != 0) {
    rc = EOF;
    err = flush_error;
  }
  ReleaseExternalFD();
  if (rc != 0) {
    raise_pending_interrupt(err);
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

  FileDir dir = open_file_dir(path);
  if (dir.fd < 0) path_failure(dir.error);
  // The entry is taken before the file is opened: a full table must not truncate the file.
  OpenFileEntry* slot = free_slot();
  if (slot == nullptr) {
    close(dir.fd);
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("program limit exceeded"),
                    errdetail("Too many files opened concurrently"),
                    errhint("You can only open a maximum of ten files for each session")));
  }
  if (!AcquireExternalFD()) {
    close(dir.fd);
    io_exception(EMFILE);
  }

  // O_NOFOLLOW: a link in the file's place is refused, never followed.
  const mode_t old_mask = umask(static_cast<mode_t>(zimpra_umask_value & 0777));
  const int fd = openat(dir.fd, dir.name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  const int open_error = errno;
  umask(old_mask);
  close(dir.fd);
  if (fd < 0) {
    ReleaseExternalFD();
    path_failure(open_error == ELOOP ? LINK_MET : open_error);
  }
  // A directory opens for reading, as it does not for writing; refuse it the same way here
  // rather than at the first read.
  struct stat st;
  const int stat_error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (stat_error != 0) {
    const int err = stat_error;
    close(fd);
    ReleaseExternalFD();
    io_exception(err);
  }
  DeviceStream* device = nullptr;
  FILE* f = keeps_waiting_io(fd, st) ? open_device_stream(fd, stdio_mode, &device)
                                     : fdopen(fd, stdio_mode);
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
  slot->device = device;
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
    DeviceStream* device = e.device;
    e.stream = nullptr;
    e.device = nullptr;
    e.handle = 0;
    // Handle 0 (or NULL) matches a free entry, which has nothing to close.
    if (f != nullptr) close_stream(f, device);
    PG_RETURN_NULL();
  }
  invalid_filehandle();
}

ZIMPRA_FUNCTION(utl_file_fclose_all) {
  for (auto& e : slots) {
    if (e.handle == 0) continue;
    FILE* f = e.stream;
    DeviceStream* device = e.device;
    e.stream = nullptr;
    e.device = nullptr;
    e.handle = 0;
    if (f != nullptr) close_stream(f, device);
  }
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Reading

// One line's bytes; a few bytes beyond the longest line so that a character's length can be
// read from its first bytes at the end.
static char* line_buffer = nullptr;

// A byte of the stream; a FIFO's wait that left for an interrupt is served here (a cancel
// raises) and the read goes on where it was.
static int next_byte(FILE* f, DeviceStream* d) {
  for (;;) {
    const int c = getc_unlocked(f);
    if (c != EOF || d == nullptr || !d->interrupted) return c;
    d->interrupted = false;
    clearerr(f);
    CHECK_FOR_INTERRUPTS();
    if (InterruptPending) pg_usleep(1000L);
  }
}

// Reads one line of at most `limit` bytes (a single character longer than that is read whole)
// and returns it in the database encoding; null at end of file.
static text* read_line(OpenFileEntry* e, int limit) {
  FILE* f = e->stream;
  const int encoding = e->file_encoding;
  if (line_buffer == nullptr)
    line_buffer = static_cast<char*>(MemoryContextAllocZero(TopMemoryContext, MAX_LINESIZE + 8));
  char* buf = line_buffer;
  clearerr(f);
  errno = 0;
  int n = 0;
  bool any = false, full = false;
  for (;;) {
    const int c = next_byte(f, e->device);
    if (c == EOF) break;
    any = true;
    if (c == '\r') {
      const int next = next_byte(f, e->device);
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
    raise_pending_interrupt(err);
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
        const int c = next_byte(f, e->device);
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
  text* line = read_line(e, limit);
  if (line == nullptr) ereport(ERROR, (errcode(ERRCODE_NO_DATA_FOUND), errmsg("no data found")));
  PG_RETURN_TEXT_P(line);
}

ZIMPRA_FUNCTION(utl_file_get_nextline) {
  OpenFileEntry* e = get_stream(fcinfo);
  text* line = read_line(e, e->max_linesize);
  if (line == nullptr) PG_RETURN_NULL();
  PG_RETURN_TEXT_P(line);
}

// ---------------------------------------------------------------------------------------------
// Writing

// After a write through stdio: a FIFO's or device's wait that left for an interrupt goes on here.
static inline void settle(OpenFileEntry* e) {
  DeviceStream* d = e->device;
  if (d != nullptr && (d->interrupted || d->kept_len > 0)) settle_device(d);
}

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
  if (len > 0 && own_stdio([&] { return fwrite_unlocked(bytes, 1, len, e->stream); }) !=
                     static_cast<size_t>(len))
    write_failure(errno);
  settle(e);
}

static void do_new_line(OpenFileEntry* e, int lines) {
  FILE* f = e->stream;
  for (int i = 0; i < lines; i++) {
    if ((i & 1023) == 1023) CHECK_FOR_INTERRUPTS();
    if (own_stdio([&] { return putc_unlocked('\r', f) == EOF || putc_unlocked('\n', f) == EOF; }))
      write_failure(errno);
    settle(e);
  }
}

static void do_flush(OpenFileEntry* e) {
  FILE* f = e->stream;
  const int rc = own_stdio([&] { return fflush(f); });
  if (rc == 0) settle(e);
  if (rc != 0) {
    const int err = errno;
    raise_pending_interrupt(err);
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
  do_new_line(e, 1);
  if (PG_NARGS() > 2 && !PG_ARGISNULL(2) && PG_GETARG_BOOL(2)) do_flush(e);
  PG_RETURN_BOOL(true);
}

ZIMPRA_FUNCTION(utl_file_new_line) {
  OpenFileEntry* e = get_stream(fcinfo);
  const int lines = PG_NARGS() > 1 && !PG_ARGISNULL(1) ? PG_GETARG_INT32(1) : 1;
  do_new_line(e, lines);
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
      // The pair is % and the whole character after it, however many bytes it takes.
      i += Min(pg_mblen(p + i + 1), len - i - 1);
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
  do_flush(e);
  PG_RETURN_VOID();
}

// ---------------------------------------------------------------------------------------------
// Whole-file operations

static void check_path_args(FunctionCallInfo fcinfo, int count) {
  for (int i = 0; i < count; i++)
    if (PG_ARGISNULL(i)) null_argument(i);
}

static void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t w = write(fd, data, len);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_serving_interrupts(fd, POLLOUT);
      continue;
    }
    if (w <= 0) file_error("UTL_FILE_WRITE_ERROR", strerror(w < 0 ? errno : ENOSPC));
    data += w;
    len -= static_cast<size_t>(w);
  }
}

// The copy being written, so that a session that ends in the middle of one (a terminated
// backend exits without unwinding) removes it too.
static struct {
  int dir;
  char name[64];
} pending_copy = {-1, ""};

static void remove_pending_copy() {
  if (pending_copy.dir < 0) return;
  unlinkat(pending_copy.dir, pending_copy.name, 0);
  pending_copy.dir = -1;
}

static void remove_pending_copy_at_exit(int, Datum) { remove_pending_copy(); }

#ifdef ZIMPRA_TEST
// Names a test may give the next copy files instead of random ones, in order.
static char test_copy_names[4][32];
static int test_copy_names_left = 0;
#endif

// A name for a copy file that another user of the directory cannot foresee.
static void copy_file_name(char* name, size_t size) {
#ifdef ZIMPRA_TEST
  if (test_copy_names_left > 0) {
    snprintf(name, size, ".zimpra-fcopy-%s.tmp", test_copy_names[4 - test_copy_names_left--]);
    return;
  }
#endif
  uint8 bits[8];
  if (!pg_strong_random(bits, sizeof bits))
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("could not generate random bits")));
  snprintf(name, size, ".zimpra-fcopy-%02x%02x%02x%02x%02x%02x%02x%02x.tmp", bits[0], bits[1],
           bits[2], bits[3], bits[4], bits[5], bits[6], bits[7]);
}

// Creates the file that a copy is written to, in the destination's directory under a name of
// its own (with zimpra.umask, as fopen creates files); the destination is replaced only by
// renaming it over once the copy is whole. O_EXCL: a file already there under that name, left
// or planted, is never written into; another name is tried.
static int create_copy_file(int dir, const struct stat* old_dest) {
  static bool exit_hook = false;
  if (!exit_hook) {
    on_proc_exit(remove_pending_copy_at_exit, 0);
    exit_hook = true;
  }
  for (int attempt = 0;; attempt++) {
    copy_file_name(pending_copy.name, sizeof pending_copy.name);
    const mode_t old_mask = umask(static_cast<mode_t>(zimpra_umask_value & 0777));
    const int fd =
        openat(dir, pending_copy.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int err = errno;
    umask(old_mask);
    if (fd >= 0) {
      pending_copy.dir = dir;
      // A replaced file keeps its permissions.
      if (old_dest != nullptr) (void)fchmod(fd, old_dest->st_mode & 0777);
      return fd;
    }
    if (err != EEXIST || attempt == 100) io_exception(err);
  }
}

#ifdef ZIMPRA_TEST
// zimpra_selftest_fcopy_names(text[]): the names (up to four) of the next copy files, so that a
// test can put a file in the way of one.
ZIMPRA_FUNCTION(zimpra_selftest_fcopy_names) {
  ArrayType* names = PG_GETARG_ARRAYTYPE_P(0);
  Datum* values;
  bool* nulls;
  int n;
  deconstruct_array_builtin(names, TEXTOID, &values, &nulls, &n);
  n = Min(n, 4);
  for (int i = 0; i < n; i++)
    snprintf(test_copy_names[4 - n + i], sizeof test_copy_names[0], "%s",
             TextDatumGetCString(values[i]));
  test_copy_names_left = n;
  PG_RETURN_VOID();
}
#endif

ZIMPRA_FUNCTION(utl_file_fcopy) {
  check_path_args(fcinfo, 4);
  SafePath src = get_safe_path(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1));
  SafePath dst = get_safe_path(PG_GETARG_TEXT_PP(2), PG_GETARG_TEXT_PP(3));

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

  constexpr size_t CHUNK = 65536;
  char* buf = static_cast<char*>(palloc(CHUNK));
  // Descriptors and the copy file are given back on every way out, a cancel included.
  volatile int src_dir = -1, dst_dir = -1, in = -1, out = -1;
  PG_TRY();
  {
    FileDir s = open_file_dir(src);
    src_dir = s.fd;
    if (s.fd < 0) path_failure(s.error);
    in = openat(s.fd, s.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) path_failure(errno == ELOOP ? LINK_MET : errno);
    struct stat in_st;
    if (fstat(in, &in_st) != 0) io_exception(errno);
    // A directory opens for reading but fails at the first read: refuse it before the
    // destination is touched.
    if (S_ISDIR(in_st.st_mode)) io_exception(EISDIR);
    if (keeps_waiting_io(in, in_st)) (void)device_wait_event();

    FileDir d = open_file_dir(dst);
    dst_dir = d.fd;
    if (d.fd < 0) path_failure(d.error);
    struct stat out_st;
    const int status = file_status(d, &out_st);
    if (status != 0 && status != ENOENT) path_failure(status);
    const bool exists = status == 0;
    if (exists && S_ISDIR(out_st.st_mode)) io_exception(EISDIR);
    if (exists && out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
      file_error("UTL_FILE_INVALID_OPERATION", "source and destination are the same file");
    // A device or a pipe cannot be replaced: it is written to as it is.
    const bool replace = !exists || S_ISREG(out_st.st_mode);
    if (replace) {
      out = create_copy_file(d.fd, exists ? &out_st : nullptr);
    } else {
      // A FIFO without a reader is refused (ENXIO) rather than waited for.
      out = openat(d.fd, d.name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (out < 0) path_failure(errno == ELOOP ? LINK_MET : errno);
      (void)device_wait_event();
    }

    int64 line = 1;
    while (line <= end_line) {
      CHECK_FOR_INTERRUPTS();
      const ssize_t got = read(in, buf, CHUNK);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          wait_serving_interrupts(in, POLLIN);
          continue;
        }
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
    const int rc = close(out);
    out = -1;
    if (rc != 0) file_error("UTL_FILE_WRITE_ERROR", strerror(errno));
    if (replace) {
      if (renameat(d.fd, pending_copy.name, d.fd, d.name) != 0) io_exception(errno);
      pending_copy.dir = -1;
    }
  }
  PG_FINALLY();
  {
    remove_pending_copy();
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    if (dst_dir >= 0) close(dst_dir);
    if (src_dir >= 0) close(src_dir);
  }
  PG_END_TRY();
  pfree(buf);
  PG_RETURN_VOID();
}

// Renames without replacing, atomically: a file that appears at the destination in between is
// never overwritten.
static int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
  if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without the flag: a hard link also fails when the name exists.
  if (linkat(from_dir, from, to_dir, to, 0) != 0) return -1;
  if (unlinkat(from_dir, from, 0) != 0) {
    const int err = errno;
    unlinkat(to_dir, to, 0);
    errno = err;
    return -1;
  }
  return 0;
}

ZIMPRA_FUNCTION(utl_file_frename) {
  check_path_args(fcinfo, 4);
  const bool overwrite = PG_NARGS() > 4 && !PG_ARGISNULL(4) && PG_GETARG_BOOL(4);
  SafePath src = get_safe_path(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1));
  SafePath dst = get_safe_path(PG_GETARG_TEXT_PP(2), PG_GETARG_TEXT_PP(3));
  FileDir s = open_file_dir(src);
  if (s.fd < 0) path_failure(s.error);
  FileDir d = open_file_dir(dst);
  if (d.fd < 0) {
    close(s.fd);
    path_failure(d.error);
  }
  // Links are neither moved nor replaced. One put in place after this check is renamed or
  // replaced itself, never followed.
  struct stat st;
  int err = file_status(s, &st);
  if (err == 0 && file_status(d, &st) == LINK_MET) err = LINK_MET;
  if (err == 0) {
    const int rc = overwrite ? renameat(s.fd, s.name, d.fd, d.name)
                             : rename_noreplace(s.fd, s.name, d.fd, d.name);
    if (rc != 0) err = errno;
  }
  close(s.fd);
  close(d.fd);
  if (err == EEXIST) file_error("UTL_FILE_WRITE_ERROR", "File exists");
  if (err != 0) path_failure(err);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(utl_file_fremove) {
  check_path_args(fcinfo, 2);
  FileDir d = resolved_dir(fcinfo, 0);
  struct stat st;
  int err = file_status(d, &st);
  if (err == 0 && unlinkat(d.fd, d.name, 0) != 0) err = errno;
  close(d.fd);
  if (err != 0) path_failure(err);
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(utl_file_fgetattr) {
  check_path_args(fcinfo, 2);
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE)
    elog(ERROR, "return type must be a row type");
  desc = BlessTupleDesc(desc);

  SafePath path = get_safe_path(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1));
  FileDir d = open_file_dir(path);
  struct stat st;
  int err = d.error;
  if (d.fd >= 0) {
    err = file_status(d, &st);
    close(d.fd);
  }
  // A missing file or directory is an answer; a link on the way is a refusal.
  if (err == LINK_MET) path_failure(err);
  Datum values[3] = {BoolGetDatum(false), 0, 0};
  bool nulls[3] = {false, true, true};
  if (err == 0) {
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
