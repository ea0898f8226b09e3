// Indexes of the shared segment's tables, over memory that the caller lays out: the rule that
// sizes the tables from the segment's size, a set of slots that finds the lowest free one, and
// chains of slots by hash. No server calls, so that they can be unit-tested outside the server.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::shm {

// The design's segment: 30720 bytes with 30 pipes, 30 events, 256 session locks and 512 block
// descriptors.
inline constexpr std::size_t kDefaultSegmentSize = 30720;

struct TableCounts {
  int pipes;
  int events;
  int session_locks;
  int descriptors;
};

// The tables of a segment of `segment_size` bytes: a pipe slot and an event slot for every 1024
// bytes; the design's 256 session-lock slots and one more for every 4096 bytes beyond its 30720
// (a slot serves one session, and sessions are bounded by the server's connections, not by
// memory); the design's 512 block descriptors, which the segment's layout raises to what its
// bytes need (descriptors_for).
TableCounts table_counts(std::size_t segment_size) noexcept;

// A set of n slots, each free or in use, that finds the lowest free slot in a few word reads: a
// bit per slot, and above it a bit per word that has a free slot, level after level.
class SlotBitmap {
 public:
  static std::size_t bytes_for(int n) noexcept;
  // With `reset`, every slot is free.
  void attach(void* memory, int n, bool reset) noexcept;
  int first_free() const noexcept;  // -1 when every slot is in use
  bool is_free(int i) const noexcept;
  void set_used(int i) noexcept;
  void set_free(int i) noexcept;
  int size() const noexcept { return n_; }

 private:
  static constexpr int kMaxLevels = 6;
  std::uint64_t* level_[kMaxLevels] = {};
  int words_[kMaxLevels] = {};
  int levels_ = 0;
  int n_ = 0;
};

// Chains of slots 0..n-1 by a 32-bit hash: a power-of-two array of chain heads and a next link
// per slot. The caller keeps the key and compares it; the hash only narrows the search.
class ChainIndex {
 public:
  static std::size_t bytes_for(int n) noexcept;
  void attach(void* memory, int n, bool reset) noexcept;
  void insert(int slot, std::uint32_t hash) noexcept;
  // Takes the slot out of its chain; nothing when it is not in it.
  void remove(int slot, std::uint32_t hash) noexcept;
  // The first slot of the hash's chain for which `match(slot)` holds, or -1.
  template <typename Match>
  int find(std::uint32_t hash, Match match) const noexcept {
    for (int s = heads_[hash & mask_]; s >= 0; s = next_[s])
      if (match(s)) return s;
    return -1;
  }

 private:
  std::int32_t* heads_ = nullptr;
  std::int32_t* next_ = nullptr;
  std::uint32_t mask_ = 0;
};

}  // namespace zimpra::core::shm
