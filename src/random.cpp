// dbms_random: one pseudo-random generator per session, and uniform, normal and string draws
// from it.
#include "core/random.h"
#include "pg/pg.h"

extern "C" {
#include "common/hashfn.h"
#include "miscadmin.h"
}

namespace {

// Each function below draws from this one object, so what a call returns after seeding depends on
// all the draws made before it, whichever function made them.
zimpra::core::RandomGenerator generator;

// The longest string a text can hold.
constexpr int32 kMaxStringLength = MaxAllocSize - VARHDRSZ;

}  // namespace

// Also exported as dbms_random_seed_int: one body, two names.
ZIMPRA_FUNCTION(dbms_random_initialize) {
  // The cast keeps the bits, so negative seeds are accepted: -1 becomes 4294967295.
  generator.seed(static_cast<uint32>(PG_GETARG_INT32(0)));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_random_seed_int) { return dbms_random_initialize_body(fcinfo); }

ZIMPRA_FUNCTION(dbms_random_seed_varchar) {
  const text* key = PG_GETARG_TEXT_PP(0);
  // The key is reduced to 32 bits over its raw bytes: "a" and "A" are different keys, and two
  // different keys may share a seed.
  generator.seed(
      hash_bytes(reinterpret_cast<const unsigned char*>(VARDATA_ANY(key)), VARSIZE_ANY_EXHDR(key)));
  PG_RETURN_VOID();
}

ZIMPRA_FUNCTION(dbms_random_value) {
  PG_RETURN_FLOAT8(zimpra::core::random_unit(generator.draw()));
}

ZIMPRA_FUNCTION(dbms_random_value_range) {
  PG_RETURN_FLOAT8(
      zimpra::core::random_value_range(generator.draw(), PG_GETARG_FLOAT8(0), PG_GETARG_FLOAT8(1)));
}

ZIMPRA_FUNCTION(dbms_random_random) {
  PG_RETURN_INT32(zimpra::core::random_integer(generator.draw()));
}

ZIMPRA_FUNCTION(dbms_random_normal) {
  PG_RETURN_FLOAT8(zimpra::core::random_normal(generator.draw()));
}

ZIMPRA_FUNCTION(dbms_random_string) {
  if (PG_ARGISNULL(0) || PG_ARGISNULL(1))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("an argument is NULL")));
  const text* option = PG_GETARG_TEXT_PP(0);
  const int32 length = PG_GETARG_INT32(1);
  // The length is in bytes, so a single multibyte character is refused too.
  if (VARSIZE_ANY_EXHDR(option) != 1)
    ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                    errmsg("this first parameter value is more than 1 characters long")));
  // Checked before the allocation, so VARHDRSZ + n can neither overflow nor pass the palloc limit.
  if (length > kMaxStringLength)
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
  const std::string_view alphabet = zimpra::core::random_alphabet(*VARDATA_ANY(option));
  // A negative length counts as zero and gives an empty string.
  const int32 n = length > 0 ? length : 0;
  text* result = static_cast<text*>(palloc(VARHDRSZ + n));
  SET_VARSIZE(result, VARHDRSZ + n);
  char* out = VARDATA(result);
  for (int32 i = 0; i < n; i++) {
    // True once in 1048576 characters, first at i = 1048575, so a long string can be cancelled at
    // little cost per character.
    if ((i & 0xFFFFF) == 0xFFFFF) CHECK_FOR_INTERRUPTS();
    // One draw per character: a string of length 10 moves the generator on by ten draws.
    out[i] = zimpra::core::random_char(alphabet, generator.draw());
  }
  PG_RETURN_TEXT_P(result);
}

// Nothing to release: the generator is a few bytes of process memory.
ZIMPRA_FUNCTION(dbms_random_terminate) { PG_RETURN_VOID(); }
