/*
 * Turns SQL text into a vector of tokens in one pass from left to right. scan() builds a Scanner,
 * whose run() calls next() until the position p_ reaches the end; next() picks the kind of token
 * from one or two bytes of lookahead, and the method for that kind moves p_ past the token. After
 * an operator that was cut short, two more marks tell how far its leftover signs reach. Strings,
 * quoted names and block comments that never close still come back as tokens, with a mod that ends
 * in "u".
 */
#include "core/sqlscan.h"

#include <cstring>

namespace zimpra::core::sqlscan {

namespace {

// Vertical tab is not in the set, so next() returns it as a one-byte X_OTHERS token.
bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_newline(unsigned char c) { return c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 128 up count as letters, which keeps a multibyte UTF-8 character whole inside a word.
bool is_ident_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}
bool is_ident_part(unsigned char c) { return is_ident_start(c) || is_digit(c) || c == '$'; }
// No "$" here, unlike in identifiers: it has to end the tag of a dollar quote.
bool is_tag_part(unsigned char c) { return is_ident_start(c) || is_digit(c); }
// strchr also finds the terminating zero of its list; the test for 0 keeps at()'s end-of-input
// value out of the set.
bool is_self(unsigned char c) { return c != 0 && std::strchr(",()[].;:+-*/%^<>=", c) != nullptr; }
bool is_op_char(unsigned char c) {
  return c != 0 && std::strchr("~!@#^&|`?+-*/%<>=", c) != nullptr;
}
bool is_op_keeper(unsigned char c) { return c != 0 && std::strchr("~!@#^&|`?%", c) != nullptr; }
bool is_octal(unsigned char c) { return c >= '0' && c <= '7'; }
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
  // A mask of the low 14 bits: poll runs when 16383, 32767 and so on tokens are stored, not before
  // the first one.
  static constexpr std::size_t kPollEvery = (1u << 14) - 1;

 public:
  Scanner(std::string_view input, const Dialect& dialect) : s_(input), d_(dialect) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    while (p_ < s_.size()) {
      if (d_.poll != nullptr && (out.size() & kPollEvery) == kPollEvery) d_.poll(d_.context);
      // next() takes at least one byte whatever it finds, which is what ends this loop.
      out.push_back(next());
    }
    if (out.empty()) throw ScanError("syntax error", s_.size(), 0);
    return out;
  }

 private:
  // Reads past the end give 0, so lookahead needs no bounds check and a loop over a character
  // class stops there by itself. A loop that runs up to a stop character must test the size as
  // well.
  unsigned char at(std::size_t i) const {
    return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0;
  }

  Token make(int cls, std::string text, std::size_t start, int keycode = -1,
             const char* mod = nullptr) const {
    return Token{cls, std::move(text), keycode, static_cast<int>(start), std::nullopt, mod};
  }

  // Length of a line comment ("--" and what follows up to the line end) at i, or 0.
  std::size_t line_comment_at(std::size_t i) const {
    if (at(i) != '-' || at(i + 1) != '-') return 0;
    std::size_t j = i + 2;
    while (j < s_.size() && !is_newline(at(j))) ++j;
    return j - i;
  }

  // A continuation at the quote at i: the length up to and including the next quote, or 0.
  std::size_t continuation_at(std::size_t i) const {
    // For 'a', a newline and 'b', the quote at 2 is followed by a newline at 3 and a quote at 4:
    // the result is 4 + 1 - 2 = 3, and the caller goes on at the b as if the string had not
    // closed.
    std::size_t j = i + 1;
    for (;;) {  // horizontal white: space, tab, form feed, line comments
      const unsigned char c = at(j);
      if (c == ' ' || c == '\t' || c == '\f') {
        ++j;
      } else if (std::size_t n = line_comment_at(j)) {
        j += n;
      } else {
        break;
      }
    }
    // Without a line break the quote does close the string: 'a' 'b' on one line are two strings.
    if (!is_newline(at(j))) return 0;
    ++j;
    for (;;) {  // white-space runs and line comments with their newline
      if (is_space(at(j))) {
        ++j;
      } else if (std::size_t n = line_comment_at(j); n > 0 && is_newline(at(j + n))) {
        j += n + 1;
      } else {
        break;
      }
    }
    return at(j) == '\'' ? j + 1 - i : 0;
  }

  // A dollar-quote delimiter ("$$", "$tag$") at i: its length, or 0.
  std::size_t delimiter_at(std::size_t i) const {
    if (at(i) != '$') return 0;
    std::size_t j = i + 1;
    // A digit cannot start a tag, so "$1$" is no delimiter and next() reads "$1" as a parameter.
    if (is_ident_start(at(j))) {
      ++j;
      while (is_tag_part(at(j))) ++j;
    }
    return at(j) == '$' ? j + 1 - i : 0;
  }

  // The order of the tests matters: comments come before operators and prefixed strings before
  // words, because they begin with the same characters.
  Token next() {
    if (p_ < given_back_end_) return given_back();
    const std::size_t start = p_;
    const unsigned char c = at(p_);
    const unsigned char c1 = at(p_ + 1);

    if (is_space(c)) {
      while (p_ < s_.size() && is_space(at(p_))) ++p_;
      return make(X_WHITESPACE, std::string(s_.substr(start, p_ - start)), start);
    }
    if (std::size_t n = line_comment_at(p_)) {
      p_ += n;
      return make(X_COMMENT, std::string(s_.substr(start, n)), start, -1, "sc");
    }
    if (c == '/' && c1 == '*') return block_comment();
    if ((c == 'b' || c == 'B') && c1 == '\'') return bit_or_hex('b', "b", "bu");
    if ((c == 'x' || c == 'X') && c1 == '\'') return bit_or_hex('x', "x", "xu");
    if ((c == 'n' || c == 'N') && c1 == '\'') {
      // Only the letter is consumed. The quote stays for the next call, so N'a' gives two tokens,
      // nchar and an ordinary string.
      ++p_;
      const auto kw = d_.keyword(d_.context, "nchar");
      if (kw) return make(X_KEYWORD, kw->text, start, kw->code);
      return make(X_IDENT, "nchar", start);  // a server without the keyword: an identifier
    }
    if (c == '\'') return quoted_string(false, start);
    if ((c == 'e' || c == 'E') && c1 == '\'') {
      // p_ moves to the quote, where quoted_string expects it, while start stays at the letter.
      ++p_;
      return quoted_string(true, start);
    }
    if (c == '$') {
      if (std::size_t n = delimiter_at(p_)) return dollar_string(n);
      if (is_ident_start(c1)) {
        ++p_;
        return make(X_OTHERS, "$", start, -1, "dolqf");
      }
      if (is_digit(c1)) {
        ++p_;
        while (is_digit(at(p_))) ++p_;
        return make(X_PARAM, std::string(s_.substr(start, p_ - start)), start);
      }
    }
    if (c == '"') return quoted_identifier();
    if (c == ':' && c1 == ':') {
      p_ += 2;
      return make(X_OTHERS, "::", start, X_TYPECAST, "typecast");
    }
    if (is_digit(c) || (c == '.' && is_digit(c1))) return number();
    if (is_op_char(c)) {
      std::size_t n = 0;
      while (is_op_char(at(p_ + n))) ++n;
      // A lone "<" is left to the branch below, which gives it its byte value as keycode; op()
      // gets longer runs, and lone characters such as "@" that is_self lacks.
      if (n > 1 || !is_self(c)) return op(n);
    }
    if (is_self(c)) {
      ++p_;
      return make(X_OTHERS, std::string(1, static_cast<char>(c)), start, c, "self");
    }
    if (is_ident_start(c)) return word();
    ++p_;
    return make(X_OTHERS, std::string(1, static_cast<char>(c)), start, c);
  }

  // `match` is the length of the whole run of operator characters at p_. In "*+-" there is no
  // keeper, so n falls from 3 to 1: "*" is returned here, and "+" and "-" come from given_back().
  // In "@-" the "@" keeps the sign and the token is "@-".
  Token op(std::size_t match) {
    const std::size_t start = p_;
    const std::string_view text = s_.substr(start, match);
    std::size_t n = match;
    const std::size_t comment = std::min(text.find("/*"), text.find("--"));
    if (comment != std::string_view::npos) n = comment;
    // A trailing + or - is dropped unless an operator-keeping character stands before it.
    bool keep = false;
    for (std::size_t i = 0; i + 1 < n && !keep; ++i) keep = is_op_keeper(text[i]);
    const std::size_t prefix = n;
    if (!keep) {
      while (n > 1 && (text[n - 1] == '+' || text[n - 1] == '-')) --n;
      // The dropped characters come back one at a time, each a single + or -; remembering
      // them keeps a long run of them linear instead of scanning its rest again for each.
      if (n < prefix) {
        // The leftover ends at prefix, where a comment may begin; match_end_ keeps the end of the
        // whole run, by which given_back() chooses the mod.
        given_back_end_ = start + prefix;
        match_end_ = start + match;
      }
    }
    p_ = start + n;
    const auto c = static_cast<unsigned char>(text[0]);
    if (n < match && n == 1 && is_self(c)) return make(X_OTHERS, std::string(1, text[0]), start, c);
    // Checked after the cuts, so dropped signs do not count: 63 bytes pass, 64 throw.
    if (n > kMaxIdentifier) throw ScanError("operator too long", start, n);
    if (text.substr(0, n) == "!=") return make(X_OP, "<>", start);
    return make(X_OP, std::string(text.substr(0, n)), start);
  }

  // A + or - that an earlier operator gave back: the operator from here would be all + and -
  // without a keeping character, so it comes down to this one character.
  Token given_back() {
    const std::size_t start = p_++;
    const auto c = at(start);
    // In "*+-" the "+" still has two bytes of the run ahead and gets no mod; the "-" is the last
    // one and gets "self", as a lone sign does in next().
    return make(X_OTHERS, std::string(1, static_cast<char>(c)), start, c,
                match_end_ - start > 1 ? nullptr : "self");
  }

  Token number() {
    const std::size_t start = p_;
    std::size_t j = p_;
    while (is_digit(at(j))) ++j;
    bool decimal = false;
    if (at(j) == '.') {  // digits "." digits, either side possibly empty
      decimal = true;
      ++j;
      while (is_digit(at(j))) ++j;
    }
    if (at(j) == 'e' || at(j) == 'E') {
      // k looks ahead so that j moves only if a digit follows. "12e+x" gives the token "12" with
      // mod "f", and the e starts the next token.
      std::size_t k = j + 1;
      if (at(k) == '+' || at(k) == '-') ++k;
      if (is_digit(at(k))) {
        while (is_digit(at(k))) ++k;
        j = k;
        decimal = true;
      } else {
        decimal = true;  // the letter (and sign) are given back; the number reads as "f"
      }
    }
    p_ = j;
    const std::string_view text = s_.substr(start, j - start);
    const char* mod = "f";
    if (!decimal) {
      int64_t value = 0;
      bool fits = true;
      for (const char d : text) {
        // Checking after each digit stops value long before int64_t could overflow. 2147483647 is
        // still "i", 2147483648 is "f".
        value = value * 10 + (d - '0');
        if (value > INT32_MAX) {
          fits = false;
          break;
        }
      }
      if (fits) mod = "i";
    }
    return make(X_NCONST, std::string(text), start, -1, mod);
  }

  Token word() {
    const std::size_t start = p_;
    while (p_ < s_.size() && is_ident_part(at(p_))) ++p_;
    const std::string_view w = s_.substr(start, p_ - start);
    if (const auto kw = d_.keyword(d_.context, w))
      return make(X_KEYWORD, kw->text, start, kw->code);
    return make(X_IDENT, d_.downcase(d_.context, w), start);
  }

  Token block_comment() {
    const std::size_t start = p_;
    std::string literal = "/*";
    p_ += 2;
    int depth = 0;
    while (p_ < s_.size()) {
      const unsigned char c = at(p_);
      if (c == '/' && at(p_ + 1) == '*') {
        ++depth;
        literal += "/*";
        p_ += 2;
      } else if (c == '*') {
        std::size_t j = p_;
        while (at(j) == '*') ++j;
        if (at(j) == '/') {  // one star recorded, however many stood before the slash
          literal += "*/";
          p_ = j + 1;
          if (depth == 0) return make(X_COMMENT, std::move(literal), start, -1, "ec");
          --depth;
        } else {
          literal.append(s_.substr(p_, j - p_));
          p_ = j;
        }
      } else if (c == '/') {
        literal += '/';
        ++p_;
      } else {
        std::size_t j = p_;
        while (j < s_.size() && at(j) != '*' && at(j) != '/') ++j;
        literal.append(s_.substr(p_, j - p_));
        p_ = j;
      }
    }
    return make(X_COMMENT, std::move(literal), start, -1, "ecu");
  }

  // The digits are not checked, and the letter goes in front in lower case: B'01' gives "b01". A
  // doubled quote has no meaning here; its first half closes the literal.
  Token bit_or_hex(char letter, const char* mod, const char* unterminated) {
    const std::size_t start = p_;
    std::string literal(1, letter);
    p_ += 2;
    while (p_ < s_.size()) {
      if (at(p_) == '\'') {
        if (std::size_t n = continuation_at(p_)) {
          p_ += n;
          continue;
        }
        ++p_;
        return make(X_NCONST, std::move(literal), start, -1, mod);
      }
      std::size_t j = p_;
      while (j < s_.size() && at(j) != '\'') ++j;
      literal.append(s_.substr(p_, j - p_));
      p_ = j;
    }
    return make(X_NCONST, std::move(literal), start, -1, unterminated);
  }

  // Collects the value, not the spelling: 'it''s' gives it's. p_ must be at the opening quote.
  Token quoted_string(bool escape, std::size_t start) {
    std::string literal;
    ++p_;  // the opening quote
    while (p_ < s_.size()) {
      const unsigned char c = at(p_);
      if (c == '\'') {
        if (at(p_ + 1) == '\'') {
          literal += '\'';
          p_ += 2;
        } else if (std::size_t n = continuation_at(p_)) {
          p_ += n;
        } else {
          ++p_;
          return make(X_SCONST, std::move(literal), start, -1, escape ? "es" : "qs");
        }
      } else if (escape && c == '\\') {
        // This takes the byte after the backslash too, so \' does not end the string.
        escape_sequence(literal);
      } else {
        std::size_t j = p_;
        while (j < s_.size() && at(j) != '\'' && !(escape && at(j) == '\\')) ++j;
        literal.append(s_.substr(p_, j - p_));
        p_ = j;
      }
    }
    return make(X_SCONST, std::move(literal), start, -1, escape ? "esu" : "qsu");
  }

  void escape_sequence(std::string& literal) {
    const unsigned char c = at(p_ + 1);
    if (p_ + 1 >= s_.size()) {  // a lone backslash at the end
      literal += '\\';
      ++p_;
      return;
    }
    if (is_octal(c)) {
      // \101 gives 1 * 64 + 0 * 8 + 1 = 65, "A". Three digits can reach 511 (\777), which the mask
      // brings down to 255.
      int value = 0;
      std::size_t j = p_ + 1;
      for (int k = 0; k < 3 && is_octal(at(j)); ++k, ++j) value = value * 8 + (at(j) - '0');
      literal += static_cast<char>(value & 0xFF);
      p_ = j;
      return;
    }
    // Takes one or two digits: \x41 gives 4 * 16 + 1 = 65. Without a digit the switch below yields
    // a plain x.
    if (c == 'x' && hex_value(at(p_ + 2)) >= 0) {
      int value = hex_value(at(p_ + 2));
      std::size_t j = p_ + 3;
      if (hex_value(at(j)) >= 0) value = value * 16 + hex_value(at(j++));
      literal += static_cast<char>(value);
      p_ = j;
      return;
    }
    char out;
    switch (c) {
      case 'b':
        out = '\b';
        break;
      case 'f':
        out = '\f';
        break;
      case 'n':
        out = '\n';
        break;
      case 'r':
        out = '\r';
        break;
      case 't':
        out = '\t';
        break;
      default:
        out = static_cast<char>(c);
    }
    literal += out;
    p_ += 2;
  }

  Token dollar_string(std::size_t delimiter_length) {
    const std::size_t start = p_;
    const std::string_view delimiter = s_.substr(p_, delimiter_length);
    p_ += delimiter_length;
    std::string literal;
    while (p_ < s_.size()) {
      if (at(p_) != '$') {
        std::size_t j = p_;
        while (j < s_.size() && at(j) != '$') ++j;
        literal.append(s_.substr(p_, j - p_));
        p_ = j;
        continue;
      }
      if (std::size_t n = delimiter_at(p_)) {
        if (s_.substr(p_, n) == delimiter) {
          p_ += n;
          Token t = make(X_SCONST, std::move(literal), start, -1, "dolq");
          t.separator = std::string(delimiter);
          return t;
        }
        // In $a$x$b$a$ the "$b$" does not match: "$b" joins the text, p_ stops at the "$" after
        // it, and there "$a$" closes the string x$b.
        literal.append(s_.substr(p_, n - 1));  // its last "$" may open the real delimiter
        p_ += n - 1;
        continue;
      }
      std::size_t j = p_ + 1;  // "$" with tag parts but no closing "$", or a single "$"
      if (is_ident_start(at(j))) {
        ++j;
        while (is_tag_part(at(j))) ++j;
      }
      literal.append(s_.substr(p_, j - p_));
      p_ = j;
    }
    return make(X_SCONST, std::move(literal), start, -1, "dolqu");
  }

  Token quoted_identifier() {
    const std::size_t start = p_;
    std::string literal;
    ++p_;
    while (p_ < s_.size()) {
      if (at(p_) == '"') {
        if (at(p_ + 1) == '"') {
          literal += '"';
          p_ += 2;
          continue;
        }
        ++p_;
        // Only a closed name is checked and cut; a lone quote at the end of the input gives an
        // empty "dqu" token.
        if (literal.empty()) throw ScanError("zero-length delimited identifier", start, p_ - start);
        if (literal.size() > kMaxIdentifier) literal = d_.truncate(d_.context, literal);
        return make(X_IDENT, std::move(literal), start, -1, "dq");
      }
      std::size_t j = p_;
      while (j < s_.size() && at(j) != '"') ++j;
      literal.append(s_.substr(p_, j - p_));
      p_ = j;
    }
    return make(X_IDENT, std::move(literal), start, -1, "dqu");
  }

  // A view: the caller's text must live until the scan ends. The tokens hold copies.
  std::string_view s_;
  const Dialect& d_;
  std::size_t p_ = 0;
  // While p_ is below this offset, next() returns leftover signs. Passing it turns that off, so it
  // needs no reset.
  std::size_t given_back_end_ = 0;
  std::size_t match_end_ = 0;
};

}  // namespace

const char* class_name(int token_class) {
  // In the order of TokenClass from X_IDENT on, since the class minus X_IDENT is the index.
  static const char* const names[] = {"IDENT",   "NCONST",     "SCONST",  "OP",    "PARAM",
                                      "COMMENT", "WHITESPACE", "KEYWORD", "OTHERS"};
  if (token_class < X_IDENT || token_class > X_OTHERS) return "";
  return names[token_class - X_IDENT];
}

std::vector<Token> scan(std::string_view input, const Dialect& dialect) {
  return Scanner(input, dialect).run();
}

}  // namespace zimpra::core::sqlscan
