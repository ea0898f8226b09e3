/*
 * Fills a template in one pass: substitute finds the next keyword, copies the text before it,
 * appends one value and goes on just behind the match. Positions are byte offsets into the
 * template, which itself is never changed.
 */
#include "core/template_subst.h"

#include <cstring>

#include "core/error.h"

namespace zimpra::core {

std::size_t find_keyword(const Charset& cs, std::string_view t, std::size_t from,
                         std::string_view keyword) {
  for (std::size_t b = from; b < t.size(); b += cs.char_len(t, b)) {
    if (t.size() - b >= keyword.size() &&
        std::memcmp(t.data() + b, keyword.data(), keyword.size()) == 0)
      return b;
  }
  return kNoKeyword;
}

std::size_t after_keyword(const Charset& cs, std::string_view t, std::size_t at,
                          std::size_t keyword_chars) {
  return skip_chars(cs, t, at, static_cast<std::int64_t>(keyword_chars));
}

void throw_too_few_values() {
  throw Error("42601", "too few parameters specified for template string");
}

std::string substitute(const Charset& cs, std::string_view t, std::string_view keyword,
                       const std::vector<std::optional<std::string>>& values) {
  std::string out;
  const std::size_t keyword_chars = char_count(cs, keyword);
  std::size_t next_value = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = find_keyword(cs, t, pos, keyword);
    if (at == kNoKeyword) break;
    out.append(t.substr(pos, at - pos));
    // Checked only once a keyword is found, so a template with exactly as many keywords as values
    // passes.
    if (next_value == values.size()) throw_too_few_values();
    const auto& v = values[next_value++];
    out.append(v ? std::string_view(*v) : std::string_view("NULL"));
    pos = after_keyword(cs, t, at, keyword_chars);
  }
  // The text behind the last match; without a match pos is still 0 and the whole template is
  // copied.
  out.append(t.substr(pos));
  return out;
}

}  // namespace zimpra::core
