// The flag letters of the dialect's regular-expression functions, applied left to right to the
// server engine's compile flags.
#pragma once

#include <cstddef>
#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

// The engine's compile flags (the server module checks them against its regex.h).
inline constexpr int kRegExtended = 1;
inline constexpr int kRegAdvf = 2;
inline constexpr int kRegQuote = 4;
inline constexpr int kRegIcase = 8;
inline constexpr int kRegNosub = 16;
inline constexpr int kRegExpanded = 32;
inline constexpr int kRegNlstop = 64;
inline constexpr int kRegNlanch = 128;
inline constexpr int kRegNewline = kRegNlstop | kRegNlanch;
inline constexpr int kRegAdvanced = kRegExtended | kRegAdvf;

struct RegexFlags {
  int cflags = kRegAdvanced;
  bool global = false;
};

// Applies the letters of opts to flags. Returns the byte offset of the first letter that is not
// a flag, or npos when all are.
std::size_t parse_re_flags(std::string_view opts, RegexFlags& flags) noexcept;

}  // namespace zimpra::core
