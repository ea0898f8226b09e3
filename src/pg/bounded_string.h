// What varchar2 and nvarchar2 share: the type modifier (declared length + VARHDRSZ, as varchar
// stores it) and building a value from bytes.
#pragma once

#include "pg/pg.h"

extern "C" {
#include "access/htup_details.h"
#include "utils/array.h"
}

namespace zimpra::pg {

// The longest declared length: a value of the type is stored as one varlena.
constexpr int32 kMaxDeclaredLength = 10 * 1024 * 1024;

// typmodin of a bounded string type: one length between 1 and kMaxDeclaredLength.
inline int32 bounded_typmod_in(ArrayType* ta, const char* type_name) {
  int n = 0;
  int32* tl = ArrayGetIntegerTypmods(ta, &n);
  if (n != 1)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid type modifier")));
  if (*tl < 1)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("length for type %s must be at least 1", type_name)));
  if (*tl > kMaxDeclaredLength)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("length for type %s cannot exceed %d", type_name, kMaxDeclaredLength)));
  return *tl + VARHDRSZ;
}

inline text* bytes_to_varlena(const char* data, std::size_t size) {
  text* result = static_cast<text*>(palloc(size + VARHDRSZ));
  SET_VARSIZE(result, size + VARHDRSZ);
  std::memcpy(VARDATA(result), data, size);
  return result;
}

}  // namespace zimpra::pg
