/*
 * Raises the size error that plan_pad reports for results over max_bytes.
 */
#include "core/display_pad.h"

namespace zimpra::core {

void throw_pad_too_long() { throw Error("54000", "requested length too large"); }

}  // namespace zimpra::core
