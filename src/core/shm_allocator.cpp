#include "core/shm_allocator.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zimpra::core::shm {

static_assert(kAreaHeaderSize % 8 == 0, "blocks must start on an 8-byte boundary");

std::size_t size_class(std::size_t request) noexcept {
  for (std::size_t c : kSizeClasses)
    if (c >= request) return c;
  return 0;
}

std::size_t initial_block_size(std::size_t area_size) noexcept {
  // The last 8 bytes stay unused, so that a block never reaches the segment's end.
  return area_size > kAreaHeaderSize + 8 ? area_size - kAreaHeaderSize - 8 : 0;
}

void Allocator::attach(void* area, std::size_t area_size, bool reset) noexcept {
  if (header_ != nullptr) return;
  header_ = static_cast<AreaHeader*>(area);
  area_size_ = area_size;
  header_->area_size = area_size;
  if (reset) {
    header_->descriptor_count = 1;
    header_->descriptors[0] = Descriptor{initial_block_size(area_size), blocks_begin(), true};
  }
}

char* Allocator::blocks_begin() const noexcept {
  return reinterpret_cast<char*>(header_) + kAreaHeaderSize;
}

std::size_t Allocator::blocks_size() const noexcept { return initial_block_size(area_size_); }

void* Allocator::allocate(std::size_t size) noexcept { return allocate_at(size, false); }

void* Allocator::allocate_high(std::size_t size) noexcept { return allocate_at(size, true); }

void* Allocator::allocate_at(std::size_t size, bool high) noexcept {
  const std::size_t rounded = size_class(size);
  if (rounded == 0 || header_ == nullptr) return nullptr;

  for (int pass = 0; pass < 2; pass++) {
    Descriptor* d = header_->descriptors;
    const int count = header_->descriptor_count;
    int best = -1;
    for (int i = 0; i < count; i++) {
      if (!d[i].free || d[i].size < rounded) continue;
      if (high) {
        // The highest block that can serve; its top end is handed out.
        if (best < 0 || d[i].address > d[best].address) best = i;
        continue;
      }
      if (d[i].size == rounded) {
        d[i].free = false;
        return d[i].address;
      }
      if (d[i].size < area_size_ && (best < 0 || d[i].size < d[best].size)) best = i;
    }
    if (best >= 0 && d[best].size == rounded) {
      d[best].free = false;
      return d[best].address;
    }
    if (best >= 0 && count < kMaxDescriptors) {
      const std::uint64_t rest = d[best].size - rounded;
      if (high) {
        d[count] = Descriptor{rounded, d[best].address + rest, false};
        d[best].size = rest;
      } else {
        d[count] = Descriptor{rest, d[best].address + rounded, true};
        d[best].size = rounded;
        d[best].free = false;
      }
      header_->descriptor_count = count + 1;
      return high ? d[count].address : d[best].address;
    }
    compact();
  }
  return nullptr;
}

bool Allocator::free(void* address) noexcept {
  if (header_ == nullptr) return false;
  Descriptor* d = header_->descriptors;
  const int count = header_->descriptor_count;
  const char* target = static_cast<const char*>(address);
  // One scan finds the block and its neighbours: the blocks tile the region, so the block just
  // below starts at the highest address under this one and the block just above at the lowest
  // address over it.
  int self = -1, below = -1, above = -1;
  for (int i = 0; i < count; i++) {
    const char* a = d[i].address;
    if (a == target)
      self = i;
    else if (a < target) {
      if (below < 0 || a > d[below].address) below = i;
    } else if (above < 0 || a < d[above].address) {
      above = i;
    }
  }
  if (self < 0) return false;
  d[self].free = true;
  std::memset(d[self].address, kFreeFill, d[self].size);
  if (below >= 0 && !d[below].free) below = -1;
  if (above >= 0 && !d[above].free) above = -1;

  // Merged descriptors go; removing the higher index first keeps the lower one valid when the
  // last descriptor moves into the gap.
  int gone[2], ngone = 0;
  if (above >= 0) {
    d[self].size += d[above].size;
    gone[ngone++] = above;
  }
  if (below >= 0) {
    d[below].size += d[self].size;
    gone[ngone++] = self;
  }
  if (ngone == 2 && gone[0] < gone[1]) std::swap(gone[0], gone[1]);
  int n = count;
  for (int k = 0; k < ngone; k++) {
    n--;
    if (gone[k] != n) d[gone[k]] = d[n];
  }
  header_->descriptor_count = n;
  return true;
}

void Allocator::compact() noexcept {
  Descriptor* d = header_->descriptors;
  const int count = header_->descriptor_count;
  std::sort(d, d + count,
            [](const Descriptor& a, const Descriptor& b) { return a.address < b.address; });
  int kept = 0;
  for (int i = 0; i < count; i++) {
    if (kept > 0 && d[kept - 1].free && d[i].free)
      d[kept - 1].size += d[i].size;
    else
      d[kept++] = d[i];
  }
  header_->descriptor_count = kept;
}

Usage Allocator::usage() const noexcept {
  Usage u;
  if (header_ == nullptr) return u;
  const int count = header_->descriptor_count;
  Descriptor sorted[kMaxDescriptors];
  std::copy(header_->descriptors, header_->descriptors + count, sorted);
  std::sort(sorted, sorted + count,
            [](const Descriptor& a, const Descriptor& b) { return a.address < b.address; });
  std::size_t run = 0;
  for (int i = 0; i < count; i++) {
    if (sorted[i].free) {
      u.bytes_free += sorted[i].size;
      run += sorted[i].size;
      u.largest_free_block = std::max(u.largest_free_block, run);
    } else {
      u.bytes_in_use += sorted[i].size;
      u.blocks_in_use++;
      run = 0;
    }
  }
  u.descriptors_in_use = count;
  return u;
}

const char* Allocator::check() const noexcept {
  if (header_ == nullptr) return "not attached";
  const int count = header_->descriptor_count;
  if (count < 1 || count > kMaxDescriptors) return "descriptor count out of range";
  Descriptor sorted[kMaxDescriptors];
  std::copy(header_->descriptors, header_->descriptors + count, sorted);
  std::sort(sorted, sorted + count,
            [](const Descriptor& a, const Descriptor& b) { return a.address < b.address; });
  char* expected = blocks_begin();
  for (int i = 0; i < count; i++) {
    if (sorted[i].address < expected) return "blocks overlap";
    if (sorted[i].address > expected) return "gap between blocks";
    if (sorted[i].size == 0) return "empty block";
    if (sorted[i].size % 8 != 0) return "block size not a multiple of 8";
    if (!sorted[i].free && size_class(sorted[i].size) != sorted[i].size)
      return "block in use without a class size";
    expected += sorted[i].size;
  }
  if (expected != blocks_begin() + blocks_size()) return "blocks do not cover the region";
  return "";
}

}  // namespace zimpra::core::shm
