/*
 * Folds option letters into the compile flags and the global mark, one at a time, so that a later
 * letter overrides an earlier one on the same bits. An unknown letter ends the scan, and the
 * effects of the letters before it stay in flags.
 */
#include "core/regexp_flags.h"

namespace zimpra::core {

std::size_t parse_re_flags(std::string_view opts, RegexFlags& flags) noexcept {
  for (std::size_t k = 0; k < opts.size(); ++k) {
    int& f = flags.cflags;
    switch (opts[k]) {
      case 'b':
      case 'e':
        f &= ~(kRegExtended | kRegAdvf | kRegQuote);
        break;
      case 'c':
        f &= ~kRegIcase;
        break;
      case 'g':
        flags.global = true;
        break;
      case 'i':
        f |= kRegIcase;
        break;
      case 'm':
      case 'n':
        f |= kRegNewline;
        break;
      case 'p':
        // p and w each leave one of the two newline bits: "np" goes from 192 to 64.
        f = (f | kRegNlstop) & ~kRegNlanch;
        break;
      case 'q':
        f = (f & ~(kRegExtended | kRegAdvf)) | kRegQuote;
        break;
      case 's':
        f &= ~kRegNewline;
        break;
      case 't':
        f &= ~kRegExpanded;
        break;
      case 'w':
        f = (f | kRegNlanch) & ~kRegNlstop;
        break;
      case 'x':
        f |= kRegExpanded;
        break;
      default:
        return k;
    }
  }
  return std::string_view::npos;
}

}  // namespace zimpra::core
