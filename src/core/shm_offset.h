// Addresses kept inside the shared segment. A segment that comes from the server's dynamic
// shared memory may be mapped at a different address in every process, so the segment stores
// the distance from its own start and each process adds the address where it mapped it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::shm {

// Where this process maps the segment; set once when the process attaches. Tests and the fuzz
// target point it at their own buffer.
inline char* segment_base = nullptr;

// An address inside the segment as its offset from segment_base; 0 is none (the segment's
// header lies at offset 0, and nothing stored points to it). Converts to and from a plain
// pointer, so that code reads as it would with pointers; as wide as one, so that the records
// keep their sizes.
template <typename T>
class Offset {
 public:
  Offset() = default;
  Offset(std::nullptr_t) noexcept : off_(0) {}  // NOLINT: converts like a pointer
  Offset(T* p) noexcept                         // NOLINT: converts like a pointer
      : off_(p == nullptr ? 0 : reinterpret_cast<std::uintptr_t>(p) - base()) {}

  T* get() const noexcept { return off_ == 0 ? nullptr : reinterpret_cast<T*>(base() + off_); }
  operator T*() const noexcept { return get(); }  // NOLINT: converts like a pointer
  T* operator->() const noexcept { return get(); }
  std::uint64_t offset() const noexcept { return off_; }

 private:
  static std::uintptr_t base() noexcept { return reinterpret_cast<std::uintptr_t>(segment_base); }

  std::uint64_t off_;  // left unset like a pointer, so that records stay trivial
};

static_assert(sizeof(Offset<char>) == sizeof(char*));
static_assert(std::is_trivial_v<Offset<char>>);

}  // namespace zimpra::core::shm
