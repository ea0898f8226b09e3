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

}  // namespace

CallFrame parse_call_frame(std::string_view text) {
  CallFrame frame;
  if (!text.starts_with(kPlpgsqlPrefix)) return frame;
  std::string_view searched = text;
  if (const auto quote = text.find("function \""); quote != std::string_view::npos) {
    const auto start = quote + 10;
    if (const auto close = text.find('"', start); close != std::string_view::npos) {
      frame.name = text.substr(start, close - start);
      searched = text.substr(close + 1);
    }
  } else {
    const auto start = text.find("function ") + 9;
    if (const auto paren = text.find(')', start); paren != std::string_view::npos) {
      frame.name = text.substr(start, paren + 1 - start);
      frame.resolve = true;
      searched = text.substr(paren + 1);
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
