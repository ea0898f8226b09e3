// Byte-level checks of SQL names, for text about to be pasted into dynamic SQL: what the
// server's lexer would read as one identifier, or as identifiers joined by dots. Server-free.
#pragma once

#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

// One identifier: either in double quotes (at least one character inside, every inner double
// quote doubled) or a name-start byte (letter, "_", any byte 128-255) and name-part bytes
// (those, digits, "$"). Nothing around it, not even white space.
bool is_simple_sql_name(std::string_view s);

// Parts as above (a quoted part may be empty) joined by dots, with white space (space, TAB, LF,
// VT, FF, CR) allowed around parts and dots. A text of white space only passes; an empty one
// does not.
bool is_qualified_sql_name(std::string_view s);

// A qualified name as a statement can hold it where a relation name belongs: as
// is_qualified_sql_name, but with at least one part and no empty quoted part (the server's lexer
// refuses a zero-length quoted identifier), so white space alone does not pass.
bool is_statement_qualified_name(std::string_view s);

// The first part of a name, after any leading white space, when it is written without quotes
// (the run of name-part bytes from there); empty when it is quoted or missing. The caller looks
// it up among the server's keywords.
std::string_view leading_unquoted_part(std::string_view s);

}  // namespace zimpra::core
