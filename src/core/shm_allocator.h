// Block allocator of the shared segment: pure arithmetic over a byte region, with no server
// calls, so that it can be unit-tested and fuzzed outside the server.
//
// The region starts with a small header and a table of block descriptors; the blocks tile the
// rest. A block in use always has one of the size classes, but for the permanent blocks placed at
// set-up (the segment's tables); a free block may have any size (the initial block, the tail of
// a split, the sum of a merge). Freeing merges the block with its free neighbours at once, so free
// blocks are never adjacent and an area whose blocks are all freed is one free block again,
// whatever the order of the frees.
//
// Long-lived small blocks (names) are placed at the top of the region and everything else from
// the bottom, so that a name never splits the room left for messages.
//
// Finding blocks never scans the descriptor table: an index kept beside the area (not inside it,
// so that the room for blocks is what the area's size says) holds the free blocks in two treaps,
// one ordered by size for the best fit from the bottom and one ordered by address, with the
// largest size under each node, for the highest fit and for the neighbours that a free merges
// with; a hash table finds the block in use that starts at an address. Every operation takes a
// few dozen steps whatever the number of blocks.
//
// Every address stored in the region or its index is an offset from the segment's start
// (Offset): processes may map the segment at different addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/shm_offset.h"

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core::shm {

inline constexpr int kMaxSizeClasses = 48;
// The classes of the design's segment: 32 to 82688 bytes.
inline constexpr int kDefaultSizeClassCount = 17;

// 32, 64, and each class after the second the sum of the two before it. A segment uses the
// first class_count of them: the design's 17, continued as far as its largest message needs.
constexpr std::array<std::size_t, kMaxSizeClasses> make_size_classes() {
  std::array<std::size_t, kMaxSizeClasses> c{};
  c[0] = 32;
  c[1] = 64;
  for (int i = 2; i < kMaxSizeClasses; i++) c[i] = c[i - 1] + c[i - 2];
  return c;
}
inline constexpr std::array<std::size_t, kMaxSizeClasses> kSizeClasses = make_size_classes();
inline constexpr std::size_t kDefaultLargestClass = kSizeClasses[kDefaultSizeClassCount - 1];

// The byte that freed blocks are filled with, so that a use after free shows.
inline constexpr unsigned char kFreeFill = 0x23;

// The number of classes that serve requests of up to `largest` bytes: never fewer than the
// design's 17, at most kMaxSizeClasses.
int class_count_for(std::size_t largest) noexcept;

// The size class a request is served from, or 0 when the request exceeds the largest class.
std::size_t size_class(std::size_t request, int class_count = kDefaultSizeClassCount) noexcept;

struct Descriptor {
  std::uint64_t size;
  Offset<char> address;  // none: the descriptor is not in use
  bool free;
  bool permanent;  // placed at set-up, never freed, of any size
};

// The allocator area as it lies in the segment; `descriptor_capacity` descriptors follow it, then
// the blocks.
struct AreaHeader {
  std::int32_t descriptor_count;  // in use
  std::int32_t descriptor_capacity;
  std::uint64_t area_size;
};
static_assert(sizeof(AreaHeader) == 16 && sizeof(Descriptor) == 24);

// Bytes of the area before its first block.
std::size_t area_header_size(int capacity) noexcept;
// Bytes of the single block that a fresh area of this size holds.
std::size_t initial_block_size(std::size_t area_size, int capacity) noexcept;
// Bytes of the index of an area with `capacity` descriptors.
std::size_t index_size(int capacity) noexcept;

// The design's 512 descriptors: the fewest an area has.
inline constexpr int kMinDescriptors = 512;

// Descriptors enough that an area's bytes, not its descriptors, bound what it holds even when
// every block is of the smallest class: one for every 32 bytes of the block region beside its
// `permanent_blocks` permanent blocks of `permanent_bytes`, and one for each of those, at least
// kMinDescriptors. Free blocks count too, so the bound holds when every block starts on a 32-byte
// grid: the caller makes the room beside the permanent blocks a multiple of 32 (grid_padding).
int descriptors_for(std::size_t area_size, std::size_t permanent_bytes,
                    int permanent_blocks) noexcept;
// Bytes to add to the permanent blocks so that the room beside them is a multiple of 32.
std::size_t grid_padding(std::size_t area_size, int capacity, std::size_t permanent_bytes) noexcept;

struct Usage {
  std::size_t bytes_in_use = 0;
  std::size_t bytes_free = 0;
  std::size_t largest_free_block = 0;
  int descriptors_in_use = 0;
  int blocks_in_use = 0;
};

// The index's layout, private to the allocator.
struct IndexHeader;
struct IndexNode;

// A process's view of an allocator area and its index. The caller serialises every call (the
// segment lock).
class Allocator {
 public:
  Allocator() = default;

  // Takes the area at `area` of `area_size` bytes and its index at `index` (index_size(capacity)
  // bytes). With `reset`, makes the area one free block with room for `capacity` descriptors and
  // records `class_count`; without, both are read from what the creator recorded.
  void attach(void* area, std::size_t area_size, void* index, int capacity, int class_count,
              bool reset) noexcept;
  bool attached() const noexcept { return header_ != nullptr; }

  // A block of at least `size` bytes, or none when no free block can serve it (none either for
  // a request above the largest class: callers check size_class first). The smallest free block
  // that is large enough, the lowest of equal ones; a larger one is split and its bottom handed
  // out.
  void* allocate(std::size_t size) noexcept;
  // The same, from the highest free block that is large enough, and the top end of it.
  void* allocate_high(std::size_t size) noexcept;
  // A permanent block of exactly `size` bytes (rounded up to 8), as allocate places it; for the
  // tables that the segment's set-up lays out.
  void* allocate_permanent(std::size_t size) noexcept;

  // Marks the block in use that starts at `address` free, fills it and merges it with its free
  // neighbours; false when no block in use (but a permanent one) starts there.
  bool free(void* address) noexcept;

  Usage usage() const noexcept;

  std::size_t size_class(std::size_t request) const noexcept;
  std::size_t largest_class() const noexcept;
  int class_count() const noexcept;
  int capacity() const noexcept { return header_ ? header_->descriptor_capacity : 0; }

  // Start and size of the block region.
  char* blocks_begin() const noexcept;
  std::size_t blocks_size() const noexcept;
  const AreaHeader* header() const noexcept { return header_; }
  const Descriptor* descriptors() const noexcept { return desc_; }
  // The descriptor of the block (in use or free) that starts at `address`, or none.
  const Descriptor* find(const void* address) const noexcept;

  // Empty when the area is consistent: the blocks tile the region without gaps or overlaps,
  // every block in use but a permanent one has a class size, and no two free blocks are
  // neighbours. Otherwise a description of the first fault. Walks the blocks once.
  const char* check() const noexcept;
  // Empty when the index agrees with the descriptors: both treaps hold exactly the free blocks
  // in order, with their priorities and largest sizes right; the hash finds exactly the blocks in
  // use; the unused descriptors are chained.
  const char* check_index() const noexcept;

 private:
  using Node = IndexNode;

  void* take(int k, std::size_t size, bool high, bool permanent) noexcept;
  int new_descriptor() noexcept;
  void release_descriptor(int k) noexcept;

  // The size treap: free blocks by (size, address).
  bool size_less(int a, int b) const noexcept;
  void size_split(int t, int k, int& l, int& r) noexcept;
  int size_merge(int l, int r) noexcept;
  int size_erase(int t, int k) noexcept;
  void size_insert(int k) noexcept;
  int size_lower_bound(std::uint64_t size) const noexcept;
  // The address treap: free blocks by address, with the largest size under each node.
  void addr_pull(int t) noexcept;
  void addr_split(int t, const char* a, int& l, int& r) noexcept;
  int addr_merge(int l, int r) noexcept;
  int addr_erase(int t, int k) noexcept;
  void addr_insert(int k) noexcept;
  int addr_highest_fit(std::uint64_t size) const noexcept;
  int addr_below(const char* a) const noexcept;
  int addr_above(const char* a) const noexcept;
  int addr_find(const char* a) const noexcept;
  void insert_free(int k) noexcept;
  void erase_free(int k) noexcept;
  // The hash of the blocks in use.
  std::uint32_t hash_home(const char* a) const noexcept;
  void hash_insert(int k) noexcept;
  int hash_find(const char* a) const noexcept;
  void hash_erase(int k) noexcept;

  const char* check_treaps() const noexcept;

  AreaHeader* header_ = nullptr;
  Descriptor* desc_ = nullptr;
  IndexHeader* index_ = nullptr;
  Node* nodes_ = nullptr;
  std::int32_t* hash_ = nullptr;
  std::size_t area_size_ = 0;
};

}  // namespace zimpra::core::shm
