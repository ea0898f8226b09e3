// Template substitution (plvsubst): each occurrence of a keyword in a template is replaced by
// the next value. The template is walked character by character and the keyword is looked for
// at each character's start, so a keyword never matches inside a multibyte character and values
// put in are never scanned again. Server-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_chars.h"

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

inline constexpr std::size_t kNoKeyword = std::string_view::npos;

// Byte offset of the first character of t at or after byte `from` (a character start) where
// all bytes of keyword stand, or kNoKeyword. An empty keyword matches at every character.
std::size_t find_keyword(const Charset& cs, std::string_view t, std::size_t from,
                         std::string_view keyword);

// Byte offset just after a match at byte `at`: the keyword's character count of t's
// characters skipped.
std::size_t after_keyword(const Charset& cs, std::string_view t, std::size_t at,
                          std::size_t keyword_chars);

// The whole substitution, values in order (nullopt prints as NULL). Throws the "too few
// parameters" error (42601) when keywords outnumber values; values left over are ignored.
std::string substitute(const Charset& cs, std::string_view t, std::string_view keyword,
                       const std::vector<std::optional<std::string>>& values);

[[noreturn]] void throw_too_few_values();

}  // namespace zimpra::core
