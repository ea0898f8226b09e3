// File access confined to registered directories: the zimpra.umask setting.
#include "file.h"

#include "zimpra.h"

extern "C" {
#include "access/xact.h"
#include "miscadmin.h"
#include "utils/acl.h"
}

int zimpra_umask_value = 0077;

static Oid set_umask_role = InvalidOid;

bool zimpra_check_umask(char** newval, void** extra, GucSource /*source*/) {
  if (zimpra_initialized && IsNormalProcessingMode() && IsTransactionState() && !superuser()) {
    if (!OidIsValid(set_umask_role)) set_umask_role = get_role_oid("zimpra_set_umask", false);
    if (!has_privs_of_role(GetUserId(), set_umask_role)) {
      GUC_check_errcode(ERRCODE_INSUFFICIENT_PRIVILEGE);
      GUC_check_errmsg("permission denied to set \"zimpra.umask\"");
      GUC_check_errdetail(
          "Only roles with privileges of the \"zimpra_set_umask\" can set \"zimpra.umask\".");
      return false;
    }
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
