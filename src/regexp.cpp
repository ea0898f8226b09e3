// Regular expressions with the dialect's argument order, flags and defaults: the position of a
// match (regexp_instr) and replacement of every match unless an occurrence is given
// (regexp_replace). Compiling, caching and matching are the server engine's.
#include "core/regexp_flags.h"
#include "pg/pg.h"

extern "C" {
#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "regex/regex.h"
#include "utils/varlena.h"
}

namespace core = zimpra::core;

// parse_flags produces values in the core constants, and they go to the server's engine
// unconverted. A server whose bits differ stops the build here instead of changing what a flag
// means.
static_assert(core::kRegExtended == REG_EXTENDED && core::kRegAdvf == REG_ADVF &&
              core::kRegQuote == REG_QUOTE && core::kRegIcase == REG_ICASE &&
              core::kRegNosub == REG_NOSUB && core::kRegExpanded == REG_EXPANDED &&
              core::kRegNlstop == REG_NLSTOP && core::kRegNlanch == REG_NLANCH &&
              core::kRegAdvanced == REG_ADVANCED);

namespace {

// len counts bytes and p need not end in a NUL, hence the precision in the message. A null hint
// leaves the hint out.
[[noreturn]] void invalid_option(const char* p, int len, const char* hint) {
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("invalid regular expression option: \"%.*s\"", len, p),
                  hint != nullptr ? errhint("%s", hint) : 0));
  pg_unreachable();
}

[[noreturn]] void invalid_argument(const char* message) {
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
  pg_unreachable();
}

// The flags of a flags text (none: the initial set).
core::RegexFlags parse_flags(const text* opts) {
  core::RegexFlags flags;
  if (opts == nullptr) return flags;
  const char* p = VARDATA_ANY(opts);
  const int len = VARSIZE_ANY_EXHDR(opts);
  const std::size_t bad = core::parse_re_flags({p, static_cast<std::size_t>(len)}, flags);
  if (bad != std::string_view::npos) {
    const int at = static_cast<int>(bad);
    // Reports the whole multibyte character, not just its first byte; Min keeps the length inside
    // the text if its last character is cut short.
    const int charlen = Min(pg_mblen(p + at), len - at);
    invalid_option(p + at, charlen, nullptr);
  }
  return flags;
}

}  // namespace

// regexp_instr(source, pattern [, position [, occurrence [, return_opt [, flags [, group]]]]])
ZIMPRA_FUNCTION(zimpra_regexp_instr) {
  const int nargs = PG_NARGS();
  if (PG_ARGISNULL(0) || PG_ARGISNULL(1)) PG_RETURN_NULL();
  // These defaults stand for arguments beyond nargs. A NULL in a given argument makes the result
  // NULL, except for the flags, where NULL means the initial set.
  int position = 1, occurrence = 1, return_opt = 0, group = 0;
  const text* opts = nullptr;
  if (nargs >= 3) {
    if (PG_ARGISNULL(2)) PG_RETURN_NULL();
    position = PG_GETARG_INT32(2);
    if (position < 1) invalid_argument("argument 'position' must be a number greater than 0");
  }
  if (nargs >= 4) {
    if (PG_ARGISNULL(3)) PG_RETURN_NULL();
    occurrence = PG_GETARG_INT32(3);
    if (occurrence < 1) invalid_argument("argument 'occurence' must be a number greater than 0");
  }
  if (nargs >= 5) {
    if (PG_ARGISNULL(4)) PG_RETURN_NULL();
    return_opt = PG_GETARG_INT32(4);
    if (return_opt < 0) invalid_argument("argument 'return_opt' is out of range");
    // Values above 1 act as 1, the end of the match.
    if (return_opt > 1) return_opt = 1;
  }
  if (nargs >= 6 && !PG_ARGISNULL(5)) opts = PG_GETARG_TEXT_PP(5);
  if (nargs >= 7) {
    if (PG_ARGISNULL(6)) PG_RETURN_NULL();
    group = PG_GETARG_INT32(6);
    if (group < 0) invalid_argument("argument 'group' must be a positive number");
  }
  core::RegexFlags flags = parse_flags(opts);
  flags.global = true;  // occurrences are counted whatever the flags say

  text* source = PG_GETARG_TEXT_PP(0);
  text* pattern = PG_GETARG_TEXT_PP(1);
  const int len = VARSIZE_ANY_EXHDR(source);
  // Each character takes at least one byte, so len wide characters plus a terminator are enough.
  pg_wchar* data = static_cast<pg_wchar*>(palloc(sizeof(pg_wchar) * (static_cast<Size>(len) + 1)));
  const int wlen = pg_mb2wchar_with_len(VARDATA_ANY(source), data, len);

  int cflags = flags.cflags;
  // Group 0 needs only the bounds of the whole match, so the engine need not track the
  // subexpressions.
  if (group == 0) cflags |= REG_NOSUB;
  regex_t* re = RE_compile_and_cache(pattern, cflags, PG_GET_COLLATION());
  const int nsub = group > 0 ? static_cast<int>(re->re_nsub) : 0;
  // A group beyond the pattern's finds nothing; for a pattern without groups, group 1 is the
  // whole match.
  if (group > (nsub > 0 ? nsub : 1)) PG_RETURN_INT32(0);
  // Index into pmatch, where slot 0 is the whole match. With group 1, "a(b)" reads slot 1, while
  // "ab" has no groups and reads slot 0.
  const int wanted = nsub > 0 ? group : 0;
  const Size nmatch = static_cast<Size>(nsub) + 1;
  regmatch_t* pmatch = static_cast<regmatch_t*>(palloc(sizeof(regmatch_t) * nmatch));

  // Only the wanted occurrence matters, so the search stops there.
  int start = position - 1;
  int found = 0;
  // start may equal wlen, so an empty match at the very end is found. For "abc", position 4 is
  // still searched and position 5 gives 0.
  while (start <= wlen) {
    // The full text is passed with an offset, not a shortened text, so ^ does not match merely
    // because the search starts there, and the offsets returned count from the beginning of the
    // source.
    const int rc = pg_regexec(re, data, wlen, start, nullptr, nmatch, pmatch, 0);
    if (rc == REG_NOMATCH) break;
    if (rc != REG_OKAY) {
      char msg[100];
      // A cancelled query can surface as an engine failure; checking first reports the
      // cancellation instead of a regular expression error.
      CHECK_FOR_INTERRUPTS();
      pg_regerror(rc, re, msg, sizeof msg);
      ereport(ERROR, (errcode(ERRCODE_INVALID_REGULAR_EXPRESSION),
                      errmsg("regular expression failed: %s", msg)));
    }
    if (++found == occurrence) {
      // Offsets are zero-based and rm_eo lies just past the match. For "aba", pattern "a" and
      // occurrence 2, the match spans 2 to 3: the result is 3, or 4 with return_opt 1.
      const regoff_t loc = return_opt == 1 ? pmatch[wanted].rm_eo : pmatch[wanted].rm_so;
      // A group that took no part in the match has offset -1, as group 1 of "(x)|b" does when b
      // matches; the result is then 0.
      PG_RETURN_INT32(loc < 0 ? 0 : static_cast<int32>(loc) + 1);
    }
    // An empty match moves on by one character.
    start = static_cast<int>(pmatch[0].rm_eo) + (pmatch[0].rm_so == pmatch[0].rm_eo ? 1 : 0);
  }
  PG_RETURN_INT32(0);
}

// Each of these entry points hands on its own fcinfo, so the argument count seen by
// zimpra_regexp_instr is that of the original call.
ZIMPRA_FUNCTION(zimpra_regexp_instr_no_start) { return zimpra_regexp_instr(fcinfo); }
ZIMPRA_FUNCTION(zimpra_regexp_instr_no_n) { return zimpra_regexp_instr(fcinfo); }
ZIMPRA_FUNCTION(zimpra_regexp_instr_no_endoption) { return zimpra_regexp_instr(fcinfo); }
ZIMPRA_FUNCTION(zimpra_regexp_instr_no_flags) { return zimpra_regexp_instr(fcinfo); }
ZIMPRA_FUNCTION(zimpra_regexp_instr_no_subexpr) { return zimpra_regexp_instr(fcinfo); }

// regexp_replace(source, pattern, replacement): every match.
ZIMPRA_FUNCTION(zimpra_textregexreplace_noopt) {
  // A NULL pattern returns the source unchanged. It is tested before the replacement, so a NULL
  // pattern wins over a NULL replacement.
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  if (PG_ARGISNULL(0) || PG_ARGISNULL(2)) PG_RETURN_NULL();
  PG_RETURN_TEXT_P(replace_text_regexp(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1),
                                       PG_GETARG_TEXT_PP(2), REG_ADVANCED, PG_GET_COLLATION(), 0,
                                       0));
}

// regexp_replace(source, pattern, replacement, flags): every match, g or not.
ZIMPRA_FUNCTION(zimpra_textregexreplace) {
  // Here NULL flags make the result NULL, unlike in the extended form, where they mean the initial
  // set.
  if (PG_ARGISNULL(3)) PG_RETURN_NULL();
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  if (PG_ARGISNULL(0) || PG_ARGISNULL(2)) PG_RETURN_NULL();
  const text* opts = PG_GETARG_TEXT_PP(3);
  if (VARSIZE_ANY_EXHDR(opts) > 0) {
    const char* p = VARDATA_ANY(opts);
    // A quoted number in fourth place can resolve to this text variant, so a leading digit gets an
    // error with a hint about the cast.
    if (*p >= '0' && *p <= '9')
      invalid_option(p, 1,
                     "If you meant to use regexp_replace() with a start parameter, cast the "
                     "fourth argument to integer explicitly.");
  }
  const core::RegexFlags flags = parse_flags(opts);
  // Only cflags is passed on; flags.global is not consulted, and the final 0 asks for every match.
  PG_RETURN_TEXT_P(replace_text_regexp(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1),
                                       PG_GETARG_TEXT_PP(2), flags.cflags, PG_GET_COLLATION(), 0,
                                       0));
}

// regexp_replace(source, pattern, replacement, position [, occurrence [, flags]]): from
// position on, the given occurrence, or every match when it is 0 or not given.
ZIMPRA_FUNCTION(zimpra_textregexreplace_extended) {
  const int nargs = PG_NARGS();
  // These NULL tests come before the pattern's, so a NULL position gives NULL even with a NULL
  // pattern. The range checks come after it: a NULL pattern with position 0 returns the source
  // without an error.
  if (nargs >= 4 && PG_ARGISNULL(3)) PG_RETURN_NULL();
  if (nargs >= 5 && PG_ARGISNULL(4)) PG_RETURN_NULL();
  if (PG_ARGISNULL(1)) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    PG_RETURN_DATUM(PG_GETARG_DATUM(0));
  }
  if (PG_ARGISNULL(0) || PG_ARGISNULL(2)) PG_RETURN_NULL();
  const int position = nargs >= 4 ? PG_GETARG_INT32(3) : 1;
  const int occurrence = nargs >= 5 ? PG_GETARG_INT32(4) : 0;
  if (position < 1) invalid_argument("argument 'position' must be a number greater than 0");
  if (occurrence < 0) invalid_argument("argument 'occurrence' must be a positive number");
  const core::RegexFlags flags =
      parse_flags(nargs >= 6 && !PG_ARGISNULL(5) ? PG_GETARG_TEXT_PP(5) : nullptr);
  // The occurrence argument decides how many matches are replaced, so g is refused even when
  // occurrence is 0.
  if (flags.global) invalid_argument("modifier 'g' is not supported by this function");
  // The engine's start is a zero-based character offset, hence position - 1.
  PG_RETURN_TEXT_P(replace_text_regexp(PG_GETARG_TEXT_PP(0), PG_GETARG_TEXT_PP(1),
                                       PG_GETARG_TEXT_PP(2), flags.cflags, PG_GET_COLLATION(),
                                       position - 1, occurrence));
}

ZIMPRA_FUNCTION(zimpra_textregexreplace_extended_no_n) {
  return zimpra_textregexreplace_extended(fcinfo);
}
ZIMPRA_FUNCTION(zimpra_textregexreplace_extended_no_flags) {
  return zimpra_textregexreplace_extended(fcinfo);
}
