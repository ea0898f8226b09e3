// Block allocator of the shared segment: pure arithmetic over a byte region, with no server
// calls, so that it can be unit-tested and fuzzed outside the server.
//
// The region starts with a small header and a table of block descriptors; the blocks tile the
// rest. A block in use always has one of the size classes; a free block may have any size (the
// initial block, the tail of a split, the sum of a merge). Freeing merges the block with its free
// neighbours in the same scan that finds it, so free blocks are never adjacent and an area whose
// blocks are all freed is one free block again, whatever the order of the frees.
//
// Long-lived small blocks (names) are placed at the top of the region and everything else from
// the bottom, so that a name never splits the room left for messages.
//
// Every address stored in the region is a plain pointer: the server maps the segment at the
// same address in every process.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::shm {

inline constexpr int kMaxDescriptors = 512;
inline constexpr int kSizeClassCount = 17;
// Each class after the second is the sum of the two before it.
inline constexpr std::size_t kSizeClasses[kSizeClassCount] = {
    32,   64,   96,   160,   256,   416,   672,   1088, 1760,
    2848, 4608, 7456, 12064, 19520, 31584, 51104, 82688};
inline constexpr std::size_t kMaxRequest = kSizeClasses[kSizeClassCount - 1];
// The byte that freed blocks are filled with, so that a use after free shows.
inline constexpr unsigned char kFreeFill = 0x23;

struct Descriptor {
  std::uint64_t size;
  char* address;
  bool free;
};

// The allocator area as it lies in the segment; the blocks follow the descriptor table.
struct AreaHeader {
  std::int32_t descriptor_count;
  std::uint64_t area_size;
  Descriptor descriptors[kMaxDescriptors];
};

inline constexpr std::size_t kAreaHeaderSize = sizeof(AreaHeader);

// The size class a request is served from, or 0 when the request exceeds the largest class.
std::size_t size_class(std::size_t request) noexcept;

// Bytes of the single block that a fresh area of this size holds.
std::size_t initial_block_size(std::size_t area_size) noexcept;

struct Usage {
  std::size_t bytes_in_use = 0;
  std::size_t bytes_free = 0;
  std::size_t largest_free_block = 0;  // counting adjacent free blocks as one (as after compaction)
  int descriptors_in_use = 0;
  int blocks_in_use = 0;
};

// A process's view of an allocator area. The caller serialises every call (the segment lock).
class Allocator {
 public:
  Allocator() = default;

  // Takes the area at `area` of `area_size` bytes; with `reset`, makes it one free block.
  void attach(void* area, std::size_t area_size, bool reset) noexcept;
  bool attached() const noexcept { return header_ != nullptr; }

  // A block of at least `size` bytes (1..kMaxRequest), or nullptr when none can be found after
  // compaction. Requests above kMaxRequest also give nullptr; callers check size_class first.
  void* allocate(std::size_t size) noexcept;
  // The same, from the free block highest in the region and the top end of it.
  void* allocate_high(std::size_t size) noexcept;

  // Marks the block that starts at `address` free, fills it and merges it with free
  // neighbours; false when no block starts there.
  bool free(void* address) noexcept;

  // Sorts the descriptors by address and merges free neighbours (left only where the
  // descriptor table was full when a block was split).
  void compact() noexcept;

  Usage usage() const noexcept;

  // Start and size of the block region.
  char* blocks_begin() const noexcept;
  std::size_t blocks_size() const noexcept;
  const AreaHeader* header() const noexcept { return header_; }

  // Empty when the area is consistent: the blocks tile the region without gaps or overlaps and
  // every block in use has a class size. Otherwise a description of the first fault.
  const char* check() const noexcept;

 private:
  void* allocate_at(std::size_t size, bool high) noexcept;

  AreaHeader* header_ = nullptr;
  std::size_t area_size_ = 0;
};

}  // namespace zimpra::core::shm
