// Reads typed values off a fuzzer's input, front to back; an exhausted input reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zimpra::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

  bool empty() const { return left_ == 0; }

  template <typename T>
  T take() {
    T v{};
    const std::size_t n = left_ < sizeof(T) ? left_ : sizeof(T);
    std::memcpy(&v, p_, n);
    p_ += n;
    left_ -= n;
    return v;
  }

  // A value in [lo, hi].
  std::int64_t in_range(std::int64_t lo, std::int64_t hi) {
    const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    const auto v = take<std::uint64_t>();
    return span == UINT64_MAX
               ? static_cast<std::int64_t>(v)
               : static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + v % (span + 1));
  }

  // Up to `max` bytes, length first.
  std::vector<char> bytes(std::size_t max) {
    std::size_t n = take<std::uint16_t>();
    if (n > max) n = max;
    if (n > left_) n = left_;
    std::vector<char> out(reinterpret_cast<const char*>(p_), reinterpret_cast<const char*>(p_) + n);
    p_ += n;
    left_ -= n;
    return out;
  }

  std::vector<char> rest() { return bytes(SIZE_MAX); }

 private:
  const std::uint8_t* p_;
  std::size_t left_;
};

// A heap copy of exactly the bytes, so that a read one past the end is an AddressSanitizer report.
class Exact {
 public:
  explicit Exact(const std::vector<char>& v)
      : size_(v.size()), data_(new char[v.size() ? v.size() : 1]) {
    if (size_) std::memcpy(data_, v.data(), size_);
  }
  ~Exact() { delete[] data_; }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  char* data_;
};

// A broken property: print it and abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace zimpra::fuzz

#define FUZZ_CHECK(cond)                      \
  do {                                        \
    if (!(cond)) ::zimpra::fuzz::fail(#cond); \
  } while (0)
