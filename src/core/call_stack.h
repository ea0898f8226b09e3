// Reading the server's error-context lines as call-stack frames, and the modes of the listing,
// free of the server. Frames are views into the context text: nothing is allocated.
#pragma once

#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

struct CallFrame {
  // The function's name, its signature (when `resolve`), or "anonymous object".
  std::string_view name = "anonymous object";
  // True when `name` is a signature such as f(integer) whose object id the caller looks up.
  bool resolve = false;
  // True when `name` is a quoted identifier as it stands between its quotes: a doubled quote
  // in it stands for one.
  bool quoted = false;
  std::string_view line;  // the digits of the line number; empty when unknown
};

// One context entry, e.g. `PL/pgSQL function f(integer) line 5 at RETURN`.
CallFrame parse_call_frame(std::string_view context_line);

// 'o' (the default, with a header), 'p' (ids in decimal) or 's' (comma-separated).
enum class CallStackMode : char { original = 'o', plain = 'p', simple = 's' };

// The mode a text names: exactly one of the three bytes.
bool call_stack_mode(std::string_view text, CallStackMode& mode);

std::string_view call_stack_header(CallStackMode mode);

}  // namespace zimpra::core
