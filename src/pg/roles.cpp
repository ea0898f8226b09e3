// Roles that the library trusts by name; see roles.h.
#include "pg/roles.h"

extern "C" {
#include "access/htup_details.h"
#include "catalog/pg_auth_members.h"
#include "catalog/pg_authid.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/catcache.h"
#include "utils/syscache.h"
}

namespace zimpra::pg {

Oid trusted_role(const char* name) {
  const Oid role = get_role_oid(name, true);
  if (!OidIsValid(role)) return InvalidOid;
  HeapTuple tuple = SearchSysCache1(AUTHOID, ObjectIdGetDatum(role));
  if (!HeapTupleIsValid(tuple)) return InvalidOid;
  const bool can_login = reinterpret_cast<Form_pg_authid>(GETSTRUCT(tuple))->rolcanlogin;
  ReleaseSysCache(tuple);
  if (can_login) return InvalidOid;
  // Whoever holds ADMIN OPTION may grant the role: only superusers may.
  bool trusted = true;
  CatCList* grants = SearchSysCacheList1(AUTHMEMROLEMEM, ObjectIdGetDatum(role));
  for (int i = 0; i < grants->n_members && trusted; i++) {
    const auto* m = reinterpret_cast<Form_pg_auth_members>(GETSTRUCT(&grants->members[i]->tuple));
    if (m->admin_option && !superuser_arg(m->member)) trusted = false;
  }
  ReleaseSysCacheList(grants);
  return trusted ? role : InvalidOid;
}

}  // namespace zimpra::pg
