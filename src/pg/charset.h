// The database encoding as the core string routines see it.
#pragma once

#include "core/text_chars.h"

#include "pg/pg.h"

extern "C" {
#include "mb/pg_wchar.h"
}

namespace zimpra::pg {

inline int other_encoding_length(int encoding, const char* s, std::size_t remaining) {
  return pg_encoding_mblen_or_incomplete(encoding, s, remaining);
}

// The database encoding never changes within a backend: work it out once.
inline const core::Charset& db_charset() {
  static core::Charset cs;
  static bool known = false;
  if (!known) {
    if (pg_database_encoding_max_length() == 1) {
      cs = core::single_byte_charset();
    } else if (GetDatabaseEncoding() == PG_UTF8) {
      cs = core::utf8_charset();
    } else {
      cs.mode = core::CharMode::other;
      cs.encoding = GetDatabaseEncoding();
      cs.length_of = other_encoding_length;
    }
    known = true;
  }
  return cs;
}

}  // namespace zimpra::pg
