// The roles that the install script makes (zimpra_pipe_admin, zimpra_set_umask) and the library
// trusts by name.
#pragma once

#include "pg/pg.h"

namespace zimpra::pg {

// The role of that name, looked up now (it may have been dropped or made again since the last
// call), when it is as the install script makes it: it cannot log in and no role but a
// superuser holds ADMIN OPTION on it. A role of that name made by someone else (a role with
// CREATEROLE, who then administers it and may grant it to anyone) is not trusted: InvalidOid.
Oid trusted_role(const char* name);

}  // namespace zimpra::pg
