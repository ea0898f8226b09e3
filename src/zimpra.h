// Process-wide state of the library frame: the settings the server writes and the flag that
// tells whether module initialisation has finished.
#pragma once

#include "pg/pg.h"

extern "C" {
#include "access/xact.h"
}

// Values of zimpra.using_substring_zero_width_in_substr.
enum ZeroWidthSubstrBehaviour {
  ZERO_WIDTH_WARNING_DIALECT = 0,
  ZERO_WIDTH_WARNING_ZIMPRA = 1,
  ZERO_WIDTH_DIALECT = 2,
  ZERO_WIDTH_ZIMPRA = 3,
};

extern char* zimpra_nls_date_format;  // null or empty: unset
extern char* zimpra_timezone;
// The zone that zimpra.timezone names, read as SET TimeZone reads it (a bare number is hours east
// of UTC). Set by the setting's assign hook.
struct pg_tz;
extern pg_tz* zimpra_timezone_tz;
extern bool zimpra_varchar2_null_safe_concat;
extern char* zimpra_sys_guid_source;
extern int zimpra_using_substring_zero_width_in_substr;
extern char* zimpra_umask;
extern bool zimpra_dialect_compatibility_date_limit;

extern bool zimpra_initialized;
// Set in the postmaster when the library was preloaded and its shared memory reserved; backends
// inherit it. Without it the segment of pipes and alerts is made on first use in dynamic shared
// memory.
extern bool zimpra_shmem_reserved;

// Transaction callback; alerts deliver their signals from here at commit.
void zimpra_xact_cb(XactEvent event, void* arg);
// The alert family's part of it: reserves room before commit, delivers after it, forgets the
// transaction's signals on abort and prepare.
void zimpra_alert_xact_event(XactEvent event);
// Subtransaction callback, and the parts of both callbacks that give back what a failed
// statement took: the alerts that waits took, the items that unpacks consumed.
void zimpra_subxact_cb(SubXactEvent event, SubTransactionId mine, SubTransactionId parent,
                       void* arg);
void zimpra_alert_subxact_event(SubXactEvent event, SubTransactionId mine, SubTransactionId parent);
void zimpra_pipe_xact_event(XactEvent event);
void zimpra_pipe_subxact_event(SubXactEvent event, SubTransactionId mine, SubTransactionId parent);
