/*
 * Raises the Unicode escape decoder's errors, all with code 42601; only a malformed escape also
 * lists the accepted forms.
 */
#include "core/unistr.h"

namespace zimpra::core {

void unistr_invalid_escape() {
  throw Error("42601", "invalid Unicode escape", {},
              "Unicode escapes must be \\XXXX, \\+XXXXXX, \\uXXXX or \\UXXXXXXXX.");
}

void unistr_invalid_value() { throw Error("42601", "invalid Unicode escape value"); }

void unistr_invalid_surrogate_pair() { throw Error("42601", "invalid Unicode surrogate pair"); }

}  // namespace zimpra::core
