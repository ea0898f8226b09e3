// The shared-memory allocator against a model of its blocks: a run of allocations, frees,
// bogus frees and compactions over a small area. After every step the area must be consistent,
// blocks in use must never overlap and must keep their contents, and the usage figures must
// match the model. At the end everything is freed.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/shm_allocator.h"
#include "fuzz_input.h"

namespace shm = zimpra::core::shm;

// After freeing every block, the largest free block must be the whole region again: free
// neighbours count as one block, and compaction must merge them.
#ifndef ZIMPRA_FUZZ_WHOLE_REGION_AFTER_FREE
#define ZIMPRA_FUZZ_WHOLE_REGION_AFTER_FREE 1
#endif

namespace {

struct Block {
  std::size_t size;  // the size class
  unsigned char fill;
};

void check_contents(const std::map<char*, Block>& live) {
  for (const auto& [addr, blk] : live)
    for (std::size_t i = 0; i < blk.size; i += 61)
      FUZZ_CHECK(static_cast<unsigned char>(addr[i]) == blk.fill);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zimpra::fuzz::Input in(data, size);
  const std::size_t area_size = shm::kAreaHeaderSize + 8 * static_cast<std::size_t>(in.in_range(8, 40000));
  std::vector<std::uint64_t> storage(area_size / 8 + 1);
  shm::Allocator a;
  a.attach(storage.data(), area_size, true);
  FUZZ_CHECK(*a.check() == '\0');
  const std::size_t whole = shm::initial_block_size(area_size);

  std::map<char*, Block> live;
  unsigned char next_fill = 1;
  for (int step = 0; step < 2000 && !in.empty(); ++step) {
    const auto op = in.take<std::uint8_t>() % 8;
    if (op < 4) {
      const std::size_t request = static_cast<std::size_t>(in.in_range(0, shm::kMaxRequest + 64));
      char* p = static_cast<char*>(a.allocate(request));
      const std::size_t cls = shm::size_class(request);
      if (cls == 0) FUZZ_CHECK(p == nullptr);
      if (p == nullptr) continue;
      FUZZ_CHECK(p >= a.blocks_begin() && p + cls <= a.blocks_begin() + a.blocks_size());
      auto after = live.lower_bound(p);
      FUZZ_CHECK(after == live.end() || p + cls <= after->first);
      if (after != live.begin()) {
        auto before = std::prev(after);
        FUZZ_CHECK(before->first + before->second.size <= p);
      }
      std::memset(p, next_fill, cls);
      live[p] = Block{cls, next_fill};
      next_fill = static_cast<unsigned char>(next_fill % 250 + 1);
    } else if (op < 6 && !live.empty()) {
      auto it = live.begin();
      std::advance(it, static_cast<long>(in.in_range(0, static_cast<std::int64_t>(live.size()) - 1)));
      FUZZ_CHECK(a.free(it->first));
      live.erase(it);
    } else if (op == 6) {
      // Never the start of a block in use: an address inside a block or past the region.
      char* bogus = live.empty() ? a.blocks_begin() + a.blocks_size() + 8 : live.begin()->first + 8;
      FUZZ_CHECK(!a.free(bogus));
    } else {
      a.compact();
    }
    const char* fault = a.check();
    if (*fault) zimpra::fuzz::fail(fault);
    const shm::Usage u = a.usage();
    std::size_t in_use = 0;
    for (const auto& [addr, blk] : live) in_use += blk.size;
    FUZZ_CHECK(u.bytes_in_use == in_use && u.blocks_in_use == static_cast<int>(live.size()));
    FUZZ_CHECK(u.bytes_in_use + u.bytes_free == whole);
    check_contents(live);
  }

  for (const auto& [addr, blk] : live) FUZZ_CHECK(a.free(addr));
  live.clear();
  FUZZ_CHECK(*a.check() == '\0');
#if ZIMPRA_FUZZ_WHOLE_REGION_AFTER_FREE
  FUZZ_CHECK(a.usage().largest_free_block == whole);
  a.compact();
  FUZZ_CHECK(a.usage().descriptors_in_use == 1 && a.usage().largest_free_block == whole);
#endif
  return 0;
}
