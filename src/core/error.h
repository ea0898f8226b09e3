// Failures of server-free code: an SQLSTATE and the texts of an error report, carried as a C++
// exception until the bridge raises them in the server.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

class Error : public std::exception {
 public:
  // sqlstate: five characters from [0-9A-Z], e.g. "22023".
  Error(std::string_view sqlstate, std::string message, std::string detail = {},
        std::string hint = {});

  const char* what() const noexcept override { return message_.c_str(); }
  const char* sqlstate() const noexcept { return sqlstate_; }
  const std::string& message() const noexcept { return message_; }
  const std::string& detail() const noexcept { return detail_; }
  const std::string& hint() const noexcept { return hint_; }

 private:
  char sqlstate_[6];
  std::string message_;
  std::string detail_;
  std::string hint_;
};

// A plain, allocation-free copy of a failure. It outlives the exception it was taken from, so
// the error can be raised (with longjmp) after the catch block has closed.
struct ErrorReport {
  static constexpr std::size_t kMessageSize = 1024;
  static constexpr std::size_t kDetailSize = 1024;
  static constexpr std::size_t kHintSize = 512;

  char sqlstate[6] = "XX000";
  char message[kMessageSize] = {};
  char detail[kDetailSize] = {};
  char hint[kHintSize] = {};

  // Copies the exception being handled; call only inside a catch block.
  void capture_current() noexcept;
  void set(std::string_view state, std::string_view msg, std::string_view det = {},
           std::string_view hnt = {}) noexcept;
};

// Copies text into a fixed buffer, always NUL-terminated; a cut never splits a UTF-8 sequence.
void copy_truncated(char* dst, std::size_t size, std::string_view src) noexcept;

bool valid_sqlstate(std::string_view s) noexcept;

}  // namespace zimpra::core
