// Library frame: module magic, initialisation, settings, shared-memory request and the
// transaction callback.
#include "shmmc.h"
#include "zimpra.h"

#include "file.h"

extern "C" {
#include "access/xact.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "utils/guc.h"
#include "utils/guc_hooks.h"

// Connects the library to the server. On load the server calls _PG_init, which chains the
// shared-memory hook, defines the settings and registers the transaction callback. After that the
// server drives the code: the hook reserves shared memory when the library is preloaded, the check
// and assign hooks keep the setting variables below current, and the transaction callback hands
// its events to the alert code. Those variables are plain globals that the server writes and SQL
// functions read, such as the concatenation of varchar2.
PG_MODULE_MAGIC;

PGDLLEXPORT void _PG_init(void);
}

char* zimpra_nls_date_format = nullptr;
char* zimpra_timezone = nullptr;
pg_tz* zimpra_timezone_tz = nullptr;
bool zimpra_varchar2_null_safe_concat = false;
char* zimpra_sys_guid_source = nullptr;
// An int, not the enum type, because the server writes an enum setting through an int pointer. The
// initial value agrees with the default given in _PG_init.
int zimpra_using_substring_zero_width_in_substr = ZERO_WIDTH_WARNING_DIALECT;
char* zimpra_umask = nullptr;
bool zimpra_dialect_compatibility_date_limit = true;

bool zimpra_initialized = false;
bool zimpra_shmem_reserved = false;

static shmem_request_hook_type prev_shmem_request_hook = nullptr;

// The server walks this table until it meets the null name, so new spellings go above that last
// row.
static const struct config_enum_entry zero_width_substr_options[] = {
    {"warning_dialect", ZERO_WIDTH_WARNING_DIALECT, false},
    {"warning_zimpra", ZERO_WIDTH_WARNING_ZIMPRA, false},
    {"dialect", ZERO_WIDTH_DIALECT, false},
    {"zimpra", ZERO_WIDTH_ZIMPRA, false},
    {nullptr, 0, false},
};

// The server runs this hook after the preloaded libraries have run their _PG_init and before it
// fixes the size of shared memory; RequestAddinShmemSpace is refused anywhere else.
static void zimpra_shmem_request(void) {
  zimpra::pg::run_guarded([] {
    // Without this call, libraries loaded earlier would lose their own reservations.
    if (prev_shmem_request_hook) prev_shmem_request_hook();
    RequestAddinShmemSpace(zimpra_shmem_size());
    // Set only once the request has gone through. In a library loaded later by a session the hook
    // does not run, so the flag stays false.
    zimpra_shmem_reserved = true;
  });
}

// Accepts the four generator names, in any case, and stores the lower-case spelling.
static bool check_sys_guid_source(char** newval, void** /*extra*/, GucSource /*source*/) {
  static const char* const names[] = {"uuid_generate_v1", "uuid_generate_v1mc", "uuid_generate_v4",
                                      "gen_random_uuid"};
  if (*newval == nullptr) return false;
  for (const char* name : names) {
    if (pg_strcasecmp(*newval, name) != 0) continue;
    char* copy = static_cast<char*>(guc_malloc(LOG, 32));
    if (copy == nullptr) return false;
    memcpy(copy, name, strlen(name) + 1);  // every name fits in 32 bytes
    guc_free(*newval);
    *newval = copy;
    return true;
  }
  return false;
}

// check_timezone leaves the zone it parsed in extra: sysdate uses that zone, so that the value the
// check accepted is the one applied, with the same sign convention.
static void assign_zimpra_timezone(const char* /*newval*/, void* extra) {
  // Runs also when the server restores an earlier value, as after a rollback or RESET, so the zone
  // follows the string. It only copies a pointer, since an assign hook must not fail.
  zimpra_timezone_tz = *static_cast<pg_tz**>(extra);
}

// The value a setting was given before the library defined it (postgresql.conf, the command
// line), or none.
static const char* given_at_start(const char* name) {
  const char* v = GetConfigOption(name, true, false);
  return v != nullptr ? pstrdup(v) : nullptr;
}

// The server answers a rejected value of a library's setting with a WARNING and the default. For
// the sizes of shared memory that would start the server with pipes and alerts in a segment
// other than the one configured, found out only when it fills: the start stops instead, as for
// the server's own settings read at start.
static void refuse_at_start(const char* name, const char* given, int min, int max) {
  if (given == nullptr) return;
  int value;
  const char* hint = nullptr;
  if (parse_int(given, &value, GUC_UNIT_BYTE, &hint) && value >= min && value <= max) return;
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("invalid value for parameter \"%s\": \"%s\"", name, given),
                  errdetail("The value must be a number of bytes from %d to %d.", min, max),
                  errhint("Correct the setting in postgresql.conf (or with ALTER SYSTEM) and "
                          "start the server again.")));
}

void zimpra_xact_cb(XactEvent event, void* /*arg*/) {
  zimpra::pg::run_guarded([event] {
    zimpra_pipe_xact_event(event);
    zimpra_alert_xact_event(event);
  });
}

void zimpra_subxact_cb(SubXactEvent event, SubTransactionId mine, SubTransactionId parent,
                       void* /*arg*/) {
  zimpra::pg::run_guarded([=] {
    zimpra_pipe_subxact_event(event, mine, parent);
    zimpra_alert_subxact_event(event, mine, parent);
  });
}

void _PG_init(void) {
  zimpra::pg::run_guarded([] {
    prev_shmem_request_hook = shmem_request_hook;
    shmem_request_hook = zimpra_shmem_request;

    DefineCustomStringVariable(
        "zimpra.nls_date_format", "Emulate the dialect's date output behaviour.", nullptr,
        &zimpra_nls_date_format, nullptr, PGC_USERSET, 0, nullptr, nullptr, nullptr);
    DefineCustomStringVariable("zimpra.timezone", "Specify timezone used for sysdate function.",
                               nullptr, &zimpra_timezone, "GMT", PGC_USERSET, 0, check_timezone,
                               assign_zimpra_timezone, nullptr);
    DefineCustomBoolVariable(
        "zimpra.varchar2_null_safe_concat",
        "Specify whether empty string should be used instead of NULL in concat "
        "clauses with varchar2 and nvarchar2 data type.",
        nullptr, &zimpra_varchar2_null_safe_concat, false, PGC_USERSET, 0, nullptr, nullptr,
        nullptr);
    DefineCustomStringVariable("zimpra.sys_guid_source",
                               "Specify function from uuid-ossp extension used for making result.",
                               nullptr, &zimpra_sys_guid_source, "uuid_generate_v1", PGC_USERSET, 0,
                               check_sys_guid_source, nullptr, nullptr);
    DefineCustomEnumVariable("zimpra.using_substring_zero_width_in_substr",
                             "behaviour of substr function when substring_length argument is zero",
                             nullptr, &zimpra_using_substring_zero_width_in_substr,
                             ZERO_WIDTH_WARNING_DIALECT, zero_width_substr_options, PGC_USERSET, 0,
                             nullptr, nullptr, nullptr);
    DefineCustomStringVariable("zimpra.umask", "Specify umask used by utl_file.fopen.", nullptr,
                               &zimpra_umask, "0077", PGC_USERSET, 0, zimpra_check_umask,
                               zimpra_assign_umask, nullptr);
    DefineCustomBoolVariable("zimpra.dialect_compatibility_date_limit",
                             "Specify if an error is raised when the dialect's to_date() bug is "
                             "reached.",
                             nullptr, &zimpra_dialect_compatibility_date_limit, true, PGC_USERSET,
                             0, nullptr, nullptr, nullptr);

    // They size the shared memory of pipes and alerts. Preloaded, that memory is reserved at
    // server start and they are read then (the server takes postmaster settings only while it
    // preloads libraries). Loaded later, the memory is made on first use, from the values of the
    // process that makes it: they can be set in postgresql.conf and reloaded, and a change
    // applies to a segment made after it, which is after the next restart once one is made.
    const GucContext sizing =
        process_shared_preload_libraries_in_progress ? PGC_POSTMASTER : PGC_SIGHUP;
    const bool at_start = process_shared_preload_libraries_in_progress;
    const char* size_given = at_start ? given_at_start("zimpra.shared_memory_size") : nullptr;
    const char* message_given = at_start ? given_at_start("zimpra.max_message_size") : nullptr;
    DefineCustomIntVariable("zimpra.shared_memory_size",
                            "Size of the shared memory segment of pipes and alerts.",
                            "The pipe, event and session-lock tables are sized from it.",
                            &zimpra_shared_memory_size, DEFAULT_SEGMENT_SIZE, DEFAULT_SEGMENT_SIZE,
                            LARGEST_SEGMENT_SIZE, sizing, GUC_UNIT_BYTE, nullptr, nullptr, nullptr);
    DefineCustomIntVariable(
        "zimpra.max_message_size", "Largest message that a session packs and a pipe takes.",
        nullptr, &zimpra_max_message_size, DEFAULT_MAX_MESSAGE_SIZE, DEFAULT_MAX_MESSAGE_SIZE,
        LARGEST_MAX_MESSAGE_SIZE, sizing, GUC_UNIT_BYTE, nullptr, nullptr, nullptr);
    refuse_at_start("zimpra.shared_memory_size", size_given, DEFAULT_SEGMENT_SIZE,
                    LARGEST_SEGMENT_SIZE);
    refuse_at_start("zimpra.max_message_size", message_given, DEFAULT_MAX_MESSAGE_SIZE,
                    LARGEST_MAX_MESSAGE_SIZE);

    MarkGUCPrefixReserved("zimpra");

    RegisterXactCallback(zimpra_xact_cb, nullptr);
    RegisterSubXactCallback(zimpra_subxact_cb, nullptr);

    zimpra_initialized = true;
  });
}
