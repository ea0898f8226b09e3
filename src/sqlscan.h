// The SQL lexer at the server boundary: keywords and identifier folding from the server, tokens
// in palloc'd memory, positioned syntax errors.
#pragma once

#include "pg/pg.h"

struct sql_token {
  int token_class;  // 258..266
  char* token;
  int token_len;
  int keycode;  // -1: none
  int start_pos;
  char* separator;  // none unless a closed dollar-quoted string
  const char* mod;  // static, or none
  const char* class_name;
};

// Scans text into tokens allocated in the current memory context. Raises the lexer's syntax
// errors (42601, positioned) and an escape string that yields bytes invalid in the database
// encoding (22021).
sql_token* zimpra_sql_scan(const char* text, int len, int* count);

// Raises "<message> at or near \"...\"" (or "... at end of input") at the byte start_pos of the
// scanned text.
[[noreturn]] void zimpra_sql_yyerror(const char* message, const char* text, int len, int start_pos,
                                     int near_len);
