#include "core/call_stack.h"

namespace zimpra::core {

namespace {

constexpr std::string_view kPlpgsqlPrefix = "PL/pgSQL function ";

std::string_view line_number_in(std::string_view s) {
  const auto at = s.find("line ");
  if (at == std::string_view::npos) return {};
  const auto start = at + 5;
  auto end = start;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  return s.substr(start, end - start);
}

// The index after the quoted identifier that starts at s[at], or npos when it is not closed.
std::size_t after_quoted(std::string_view s, std::size_t at) {
  for (std::size_t i = at + 1; i < s.size(); i++) {
    if (s[i] != '"') continue;
    if (i + 1 < s.size() && s[i + 1] == '"') {
      i++;  // a doubled quote inside the identifier
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

CallFrame parse_call_frame(std::string_view text) {
  CallFrame frame;
  if (!text.starts_with(kPlpgsqlPrefix)) return frame;
  const std::size_t start = kPlpgsqlPrefix.size();
  std::string_view searched = text;
  if (start < text.size() && text[start] == '"') {
    const std::size_t end = after_quoted(text, start);
    if (end == std::string_view::npos) {
      frame.line = line_number_in(text);
      return frame;
    }
    // A quoted function name is shown alone; a quoted schema is followed by the signature.
    if (end >= text.size() || text[end] != '.') {
      frame.name = text.substr(start + 1, end - start - 2);
      frame.quoted = true;
      frame.line = line_number_in(text.substr(end));
      return frame;
    }
  }
  // The signature ends at the first ")" outside quoted identifiers (a type may be quoted).
  for (std::size_t i = start; i < text.size();) {
    if (text[i] == '"') {
      i = after_quoted(text, i);
      if (i == std::string_view::npos) break;
    } else if (text[i] == ')') {
      frame.name = text.substr(start, i + 1 - start);
      frame.resolve = true;
      searched = text.substr(i + 1);
      break;
    } else {
      i++;
    }
  }
  frame.line = line_number_in(searched);
  return frame;
}

bool call_stack_mode(std::string_view text, CallStackMode& mode) {
  if (text.size() != 1) return false;
  switch (text[0]) {
    case 'o':
    case 'p':
    case 's':
      mode = static_cast<CallStackMode>(text[0]);
      return true;
    default:
      return false;
  }
}

std::string_view call_stack_header(CallStackMode mode) {
  if (mode != CallStackMode::original) return {};
  return "----- PL/pgSQL Call Stack -----\n"
         "  object     line  object\n"
         "  handle   number  name\n";
}

}  // namespace zimpra::core
