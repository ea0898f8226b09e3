// The shared-memory allocator against a model of its free blocks that makes the same choices by
// brute force: a run of allocations from the bottom and the top, frees, double frees and bogus
// frees over a small area whose descriptor table and size classes come from the input. After
// every step the allocator must have handed out exactly the block the model picked (or refused
// exactly when the model found none), its blocks must tile the region, its index must agree
// with its descriptors, blocks in use must keep their contents, and the usage figures must match
// the model. At the end everything is freed and the region is one block again. The area and its
// index lie inside a segment whose start is the offset base, and now and then the whole segment
// moves to another address, as it does between processes that map it elsewhere: every block
// must then be found at its old offset from the new base.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <type_traits>
#include <vector>

#include "core/shm_allocator.h"
#include "fuzz_input.h"

namespace shm = zimpra::core::shm;

namespace {

struct Block {
  std::size_t size;
  unsigned char fill;
};

void check_contents(const std::map<char*, Block>& live) {
  for (const auto& [addr, blk] : live)
    for (std::size_t i = 0; i < blk.size; i += 61)
      FUZZ_CHECK(static_cast<unsigned char>(addr[i]) == blk.fill);
}

// Adds a freed block to the model and merges it with its neighbours; returns the descriptors
// that the merges gave back.
int model_free(std::map<char*, std::size_t>& free_blocks, char* p, std::size_t size) {
  int merged = 0;
  auto at = free_blocks.emplace(p, size).first;
  auto next = std::next(at);
  if (next != free_blocks.end() && at->first + at->second == next->first) {
    at->second += next->second;
    free_blocks.erase(next);
    merged++;
  }
  if (at != free_blocks.begin()) {
    auto prev = std::prev(at);
    if (prev->first + prev->second == at->first) {
      prev->second += at->second;
      free_blocks.erase(at);
      merged++;
    }
  }
  return merged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zimpra::fuzz::Input in(data, size);
  const int capacity = static_cast<int>(in.in_range(2, 600));
  const int classes = static_cast<int>(in.in_range(shm::kDefaultSizeClassCount, 22));
  const std::size_t area_size =
      shm::area_header_size(capacity) + 8 * static_cast<std::size_t>(in.in_range(8, 60000));
  // A segment: a header, the area, the index.
  constexpr std::size_t kHeader = 64;
  const std::size_t index_at = kHeader + (area_size + 7) / 8 * 8;
  const std::size_t segment_words = (index_at + shm::index_size(capacity)) / 8 + 1;
  std::vector<std::uint64_t> segments[2] = {std::vector<std::uint64_t>(segment_words),
                                            std::vector<std::uint64_t>(segment_words)};
  int current = 0;
  auto base = [&] { return reinterpret_cast<char*>(segments[current].data()); };
  shm::segment_base = base();
  shm::Allocator a;
  a.attach(base() + kHeader, area_size, base() + index_at, capacity, classes, true);
  FUZZ_CHECK(*a.check() == '\0' && *a.check_index() == '\0');
  const std::size_t whole = shm::initial_block_size(area_size, capacity);

  std::map<char*, std::size_t> free_blocks{{a.blocks_begin(), whole}};
  std::map<char*, Block> live;
  std::vector<char*> freed;  // addresses freed since, for double frees
  int descriptors = 1;
  std::size_t permanent = 0;
  unsigned char next_fill = 1;
  for (int step = 0; step < 2000 && !in.empty(); ++step) {
    const auto op = in.take<std::uint8_t>() % 10;
    if (op < 5) {
      const bool high = op >= 3;
      const bool exact = op == 0 && step < 4;  // tables, at set-up
      const std::size_t request = static_cast<std::size_t>(
          in.in_range(0, static_cast<std::int64_t>(a.largest_class()) + 64));
      const std::size_t cls = exact ? (request + 7) / 8 * 8 : a.size_class(request);
      auto pick = free_blocks.end();
      if (cls != 0 && !(exact && request == 0))
        for (auto it = free_blocks.begin(); it != free_blocks.end(); ++it) {
          if (it->second < cls) continue;
          if (high)
            pick = it;
          else if (pick == free_blocks.end() || it->second < pick->second)
            pick = it;
        }
      const bool split = pick != free_blocks.end() && pick->second != cls;
      char* expected = nullptr;
      if (pick != free_blocks.end() && !(split && descriptors == capacity))
        expected = high ? pick->first + pick->second - cls : pick->first;
      char* p = static_cast<char*>(exact  ? a.allocate_permanent(request)
                                   : high ? a.allocate_high(request)
                                          : a.allocate(request));
      FUZZ_CHECK(p == expected);
      if (p == nullptr) continue;
      char* block = pick->first;
      const std::size_t got = pick->second;
      free_blocks.erase(pick);
      if (split) {
        descriptors++;
        free_blocks[high ? block : block + cls] = got - cls;
      }
      if (exact) {
        permanent += cls;
        FUZZ_CHECK(!a.free(p));
        continue;
      }
      std::memset(p, next_fill, cls);
      live[p] = Block{cls, next_fill};
      next_fill = static_cast<unsigned char>(next_fill % 250 + 1);
    } else if (op < 8 && !live.empty()) {
      auto it = live.begin();
      std::advance(it,
                   static_cast<long>(in.in_range(0, static_cast<std::int64_t>(live.size()) - 1)));
      FUZZ_CHECK(a.free(it->first));
      descriptors -= model_free(free_blocks, it->first, it->second.size);
      freed.push_back(it->first);
      live.erase(it);
    } else if (op == 8) {
      // Never the start of a block in use: an address inside a block, past the region, or a
      // block freed before and not handed out again.
      char* bogus = live.empty() ? a.blocks_begin() + a.blocks_size() + 8 : live.begin()->first + 8;
      FUZZ_CHECK(!a.free(bogus));
      if (!freed.empty() && live.count(freed.back()) == 0) FUZZ_CHECK(!a.free(freed.back()));
    } else if (in.take<std::uint8_t>() % 2 == 0) {
      FUZZ_CHECK(!a.free(nullptr));
    } else {
      // Another process's view: the segment elsewhere, the old place scribbled over.
      char* from = base();
      current = 1 - current;
      std::memcpy(base(), from, segment_words * 8);
      std::memset(from, 0xa5, segment_words * 8);
      shm::segment_base = base();
      a = shm::Allocator();
      a.attach(base() + kHeader, area_size, base() + index_at, capacity, classes, false);
      const std::ptrdiff_t delta = base() - from;
      auto moved = [&](auto& m) {
        std::remove_reference_t<decltype(m)> out;
        for (auto& [addr, v] : m) out.emplace(addr + delta, v);
        m.swap(out);
      };
      moved(free_blocks);
      moved(live);
      for (char*& f : freed) f += delta;
    }
    if (const char* fault = a.check(); *fault) zimpra::fuzz::fail(fault);
    if (const char* fault = a.check_index(); *fault) zimpra::fuzz::fail(fault);
    FUZZ_CHECK(a.header()->descriptor_count == descriptors);
    const shm::Usage u = a.usage();
    std::size_t in_use = permanent, largest = 0;
    for (const auto& [addr, blk] : live) in_use += blk.size;
    for (const auto& [addr, s] : free_blocks) largest = largest > s ? largest : s;
    FUZZ_CHECK(u.bytes_in_use == in_use && u.bytes_in_use + u.bytes_free == whole);
    FUZZ_CHECK(u.largest_free_block == largest);
    check_contents(live);
  }

  for (const auto& [addr, blk] : live) FUZZ_CHECK(a.free(addr));
  live.clear();
  FUZZ_CHECK(*a.check() == '\0' && *a.check_index() == '\0');
  if (permanent == 0) {
    FUZZ_CHECK(a.usage().largest_free_block == whole);
    FUZZ_CHECK(a.usage().descriptors_in_use == 1);
  }
  return 0;
}
