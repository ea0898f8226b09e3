#include "core/shm_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

using namespace zimpra::core::shm;

namespace {

// The allocator area of the design's segment: 30720 bytes less the segment header, with 512
// descriptors.
constexpr std::size_t kArea = 30144;
constexpr int kCapacity = 512;

// A segment as the server lays it out: a header, the allocator area, its index. The segment's
// start is the base of the offsets that the area stores, as in the server.
constexpr std::size_t kHeader = 576;

struct Fixture {
  std::size_t area_size, index_at;
  int capacity, classes;
  std::vector<std::uint64_t> segment;
  Allocator a;
  explicit Fixture(std::size_t area = kArea, int capacity = kCapacity,
                   int classes = kDefaultSizeClassCount)
      : area_size(area),
        index_at(kHeader + (area + 7) / 8 * 8),
        capacity(capacity),
        classes(classes),
        segment((index_at + index_size(capacity)) / 8 + 1) {
    segment_base = base();
    a.attach(base() + kHeader, area, base() + index_at, capacity, classes, true);
  }
  char* base() { return reinterpret_cast<char*>(segment.data()); }
  // The same segment as another process sees it: copied to a new address, attached without
  // reset, the old copy scribbled over.
  void move() {
    std::vector<std::uint64_t> elsewhere(segment.size());
    std::memcpy(elsewhere.data(), segment.data(), segment.size() * 8);
    std::memset(segment.data(), 0xa5, segment.size() * 8);
    segment.swap(elsewhere);
    segment_base = base();
    a = Allocator();
    a.attach(base() + kHeader, area_size, base() + index_at, capacity, classes, false);
  }
  // Every free block by address, as a model would have it.
  std::map<char*, std::size_t> free_blocks() const {
    std::map<char*, std::size_t> m;
    const Descriptor* d = a.descriptors();
    for (int k = 0; k < a.capacity(); k++)
      if (d[k].address != nullptr && d[k].free) m[d[k].address] = d[k].size;
    return m;
  }
  void expect_sound() const {
    EXPECT_STREQ(a.check(), "");
    EXPECT_STREQ(a.check_index(), "");
  }
};

}  // namespace

TEST(ShmAllocator, SizeClassesRoundUpAndContinueByTheirRule) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 32},       {1, 32},        {32, 32},
                                                       {33, 64},      {65, 96},       {161, 256},
                                                       {7457, 12064}, {82688, 82688}, {82689, 0}};
  for (auto [request, cls] : cases) EXPECT_EQ(size_class(request), cls) << request;
  for (int i = 2; i < kMaxSizeClasses; i++)
    EXPECT_EQ(kSizeClasses[i], kSizeClasses[i - 1] + kSizeClasses[i - 2]);
  EXPECT_EQ(kDefaultLargestClass, 82688u);
  // A segment whose largest message needs more takes the classes that follow, and only those.
  EXPECT_EQ(class_count_for(8192), kDefaultSizeClassCount);
  EXPECT_EQ(class_count_for(82688), kDefaultSizeClassCount);
  EXPECT_EQ(class_count_for(82689), kDefaultSizeClassCount + 1);
  EXPECT_EQ(size_class(82689, class_count_for(82689)), 133792u);
  EXPECT_EQ(size_class(65552, class_count_for(65552)), 82688u);
  const int n = class_count_for(std::size_t{1} << 30);
  EXPECT_GE(kSizeClasses[n - 1], std::size_t{1} << 30);
  EXPECT_LT(kSizeClasses[n - 2], std::size_t{1} << 30);
  EXPECT_EQ(size_class(std::size_t{1} << 29, n), kSizeClasses[n - 2]);
}

TEST(ShmAllocator, FreshAreaIsOneFreeBlock) {
  Fixture f;
  EXPECT_EQ(area_header_size(kCapacity), 12304u);
  EXPECT_EQ(initial_block_size(kArea, kCapacity), 17832u);
  EXPECT_EQ(f.a.header()->descriptor_count, 1);
  f.expect_sound();
  Usage u = f.a.usage();
  EXPECT_EQ(u.bytes_free, 17832u);
  EXPECT_EQ(u.largest_free_block, 17832u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.a.blocks_begin()) % 8, 0u);
}

TEST(ShmAllocator, TablesComeFirstAndTheRestStaysOneBlock) {
  Fixture f;
  // The pipe, event and session-lock tables of the design's segment, rounded to their classes.
  char* p = static_cast<char*>(f.a.allocate_permanent(size_class(56 * 30)));
  char* e = static_cast<char*>(f.a.allocate_permanent(size_class(40 * 30)));
  char* l = static_cast<char*>(f.a.allocate_permanent(size_class(16 * 256)));
  EXPECT_EQ(p, f.a.blocks_begin());
  EXPECT_EQ(e, p + 1760);
  EXPECT_EQ(l, e + 1760);
  EXPECT_EQ(f.a.usage().bytes_free, 17832u - 8128);
  EXPECT_EQ(f.a.usage().largest_free_block, 17832u - 8128);
  // What remains can never hold a 12064-byte block; tables are never freed.
  EXPECT_EQ(f.a.allocate(7457), nullptr);
  EXPECT_FALSE(f.a.free(p));
  // Tables of a larger segment have any size, beyond the classes.
  char* big = static_cast<char*>(f.a.allocate_permanent(1000));
  EXPECT_EQ(big, l + 4608);
  EXPECT_EQ(f.a.find(big)->size, 1000u);
  f.expect_sound();
}

TEST(ShmAllocator, BestFitFromTheBottomLowestFirst) {
  Fixture f;
  // Holes of 160, 96 and 96 bytes between blocks in use.
  std::vector<char*> b;
  for (std::size_t s : {160, 32, 96, 32, 96, 32}) b.push_back(static_cast<char*>(f.a.allocate(s)));
  for (int i : {0, 2, 4}) ASSERT_TRUE(f.a.free(b[i]));
  EXPECT_EQ(static_cast<unsigned char>(b[2][0]), kFreeFill);
  EXPECT_EQ(f.a.allocate(90), b[2]);   // the lower of the two exact holes
  EXPECT_EQ(f.a.allocate(40), b[4]);   // the smallest that fits, split
  EXPECT_EQ(f.a.allocate(150), b[0]);  // the 160-byte hole
  f.expect_sound();
}

TEST(ShmAllocator, FreeMergesWithFreeNeighboursInEveryOrder) {
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    Fixture f;
    void* b[3];
    for (void*& p : b) ASSERT_NE(p = f.a.allocate(100), nullptr);
    for (int i : order) {
      ASSERT_TRUE(f.a.free(b[i]));
      f.expect_sound();
    }
    EXPECT_EQ(f.a.header()->descriptor_count, 1);
    EXPECT_EQ(f.a.usage().largest_free_block, f.a.blocks_size());
  }
}

TEST(ShmAllocator, HighBlocksComeFromTheTopAndLeaveTheRestWhole) {
  Fixture f;
  void* tables = f.a.allocate_permanent(1760);
  char* name = static_cast<char*>(f.a.allocate_high(2));
  EXPECT_EQ(name, f.a.blocks_begin() + f.a.blocks_size() - 32);
  // A message and its queue item, a second name, the message taken: the free room below the
  // names stays one block.
  void* msg = f.a.allocate(4100);
  void* item = f.a.allocate(16);
  char* name2 = static_cast<char*>(f.a.allocate_high(2));
  EXPECT_EQ(name2, name - 32);
  ASSERT_TRUE(f.a.free(item));
  ASSERT_TRUE(f.a.free(msg));
  EXPECT_EQ(f.a.usage().largest_free_block, f.a.blocks_size() - 1760 - 64);
  EXPECT_EQ(f.a.header()->descriptor_count, 4);
  // A name's hole at the top is the next name's place.
  ASSERT_TRUE(f.a.free(name));
  EXPECT_EQ(f.a.allocate_high(20), name);
  ASSERT_TRUE(f.a.free(name));
  ASSERT_TRUE(f.a.free(name2));
  EXPECT_EQ(f.a.header()->descriptor_count, 2);
  EXPECT_EQ(tables, f.a.blocks_begin());
  f.expect_sound();
}

TEST(ShmAllocator, RejectsAddressesThatDoNotStartABlockInUse) {
  Fixture f;
  char* p = static_cast<char*>(f.a.allocate(64));
  char* q = static_cast<char*>(f.a.allocate(64));
  EXPECT_FALSE(f.a.free(p + 8));
  EXPECT_FALSE(f.a.free(nullptr));
  EXPECT_TRUE(f.a.free(p));
  EXPECT_FALSE(f.a.free(p));       // twice
  EXPECT_FALSE(f.a.free(q + 64));  // the free rest of the region
  f.expect_sound();
}

TEST(ShmAllocator, LargestClassIsRefusedBySmallArea) {
  Fixture f;
  EXPECT_EQ(f.a.allocate(82688), nullptr);
  EXPECT_EQ(f.a.allocate(82689), nullptr);
  // A segment with more classes still serves only what fits.
  Fixture g(1 << 20, 4096, class_count_for(200000));
  EXPECT_NE(g.a.allocate(200000), nullptr);
  EXPECT_EQ(g.a.allocate(400000), nullptr);
  g.expect_sound();
}

TEST(ShmAllocator, DescriptorCapacityLimitsSplittingOnly) {
  Fixture f(area_header_size(64) + 8 + 100 * 32, 64);
  std::vector<void*> blocks;
  while (void* p = f.a.allocate(1)) blocks.push_back(p);
  // 63 small blocks and the unsplit tail, which no request but an exact one could take.
  EXPECT_EQ(f.a.header()->descriptor_count, 64);
  EXPECT_EQ(blocks.size(), 63u);
  EXPECT_EQ(f.a.allocate_high(1), nullptr);
  // A freed block goes back whole and is taken again; freeing never needs a descriptor.
  ASSERT_TRUE(f.a.free(blocks[10]));
  EXPECT_EQ(f.a.allocate(20), blocks[10]);
  for (void* p : blocks) ASSERT_TRUE(f.a.free(p));
  EXPECT_EQ(f.a.header()->descriptor_count, 1);
  f.expect_sound();
}

// Random allocations and frees against a model of the free blocks that makes the same choices
// by brute force: the allocator must hand out exactly the block the model picks, refuse exactly
// when the model finds none, keep its blocks' contents, and keep its index in step. Seeds with a
// small descriptor table exercise refused splits; others a large area with deep treaps.
TEST(ShmAllocator, ChoicesMatchABruteForceModel) {
  for (unsigned seed = 1; seed <= 24; seed++) {
    const bool large = seed % 3 == 0;
    const int capacity = large ? 6000 : seed % 3 == 1 ? 512 : 40;
    const std::size_t area = large ? (1 << 21) : kArea;
    const int classes = large ? class_count_for(300000) : kDefaultSizeClassCount;
    Fixture f(area, capacity, classes);
    std::mt19937 rng(seed);
    std::map<char*, std::size_t> model_free{{f.a.blocks_begin(), f.a.blocks_size()}};
    std::map<char*, std::pair<std::size_t, unsigned char>> live;
    int descriptors = 1;
    const std::size_t max_request = large ? 300000 : seed % 2 ? 600 : 8000;
    for (int step = 0; step < (large ? 20000 : 3000); step++) {
      if (!live.empty() && rng() % 100 < 45) {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        char* p = it->first;
        const std::size_t size = it->second.first;
        for (std::size_t i = 0; i < size; i += 37)
          ASSERT_EQ(static_cast<unsigned char>(p[i]), it->second.second) << "seed " << seed;
        ASSERT_TRUE(f.a.free(p));
        live.erase(it);
        auto [at, inserted] = model_free.emplace(p, size);
        ASSERT_TRUE(inserted);
        auto next = std::next(at);
        if (next != model_free.end() && at->first + at->second == next->first) {
          at->second += next->second;
          model_free.erase(next);
          descriptors--;
        }
        if (at != model_free.begin()) {
          auto prev = std::prev(at);
          if (prev->first + prev->second == at->first) {
            prev->second += at->second;
            model_free.erase(at);
            descriptors--;
          }
        }
      } else {
        // Mostly small requests, so that a large area holds thousands of blocks.
        const std::size_t request = 1 + rng() % (!large || rng() % 10 == 0 ? max_request : 600);
        const std::size_t cls = size_class(request, classes);
        const bool high = rng() % 4 == 0;
        auto pick = model_free.end();
        for (auto it = model_free.begin(); it != model_free.end(); ++it) {
          if (it->second < cls) continue;
          if (high)
            pick = it;  // the highest that fits
          else if (pick == model_free.end() || it->second < pick->second)
            pick = it;  // the smallest, the lowest of equal ones
        }
        const bool split = pick != model_free.end() && pick->second != cls;
        char* expected = nullptr;
        if (pick != model_free.end() && !(split && descriptors == capacity))
          expected = high ? pick->first + pick->second - cls : pick->first;
        char* p = static_cast<char*>(high ? f.a.allocate_high(request) : f.a.allocate(request));
        ASSERT_EQ(p, expected) << "seed " << seed << " step " << step << " request " << request;
        if (p == nullptr) continue;
        char* block = pick->first;
        const std::size_t size = pick->second;
        model_free.erase(pick);
        if (split) {
          descriptors++;
          if (high)
            model_free[block] = size - cls;
          else
            model_free[block + cls] = size - cls;
        }
        const unsigned char fill = static_cast<unsigned char>(rng() % 200 + 1);
        std::memset(p, fill, cls);
        live[p] = {cls, fill};
      }
      ASSERT_EQ(f.free_blocks(), model_free) << "seed " << seed << " step " << step;
      ASSERT_EQ(f.a.header()->descriptor_count, descriptors);
      if (step % 97 == 0 || !large) {
        ASSERT_STREQ(f.a.check(), "") << "seed " << seed << " step " << step;
        ASSERT_STREQ(f.a.check_index(), "") << "seed " << seed << " step " << step;
      }
      std::size_t in_use = 0, largest = 0;
      for (auto& [p, m] : live) in_use += m.first;
      for (auto& [p, s] : model_free) largest = std::max(largest, s);
      const Usage u = f.a.usage();
      ASSERT_EQ(u.bytes_in_use, in_use);
      ASSERT_EQ(u.blocks_in_use, static_cast<int>(live.size()));
      ASSERT_EQ(u.bytes_in_use + u.bytes_free, f.a.blocks_size());
      ASSERT_EQ(u.largest_free_block, largest);
    }
    // After freeing everything, in any order, the region is one free block again.
    for (auto& [p, m] : live) ASSERT_TRUE(f.a.free(p));
    EXPECT_EQ(f.a.header()->descriptor_count, 1);
    EXPECT_EQ(f.a.usage().largest_free_block, f.a.blocks_size());
    f.expect_sound();
  }
}

// A process that maps the segment elsewhere finds every block at its offset: the blocks in use
// with their contents, the free ones where they were, and it frees and allocates exactly as the
// process that laid them out would have.
TEST(ShmAllocator, ASegmentMappedElsewhereKeepsItsBlocks) {
  Fixture f;
  std::vector<std::size_t> used;  // offsets from the segment's start
  for (std::size_t s : {160, 32, 96, 32, 1000, 64, 7000})
    used.push_back(static_cast<char*>(f.a.allocate(s)) - f.base());
  const std::size_t name = static_cast<char*>(f.a.allocate_high(10)) - f.base();
  for (std::size_t i = 0; i < used.size(); i++) std::memset(f.base() + used[i], int(i + 1), 32);
  ASSERT_TRUE(f.a.free(f.base() + used[1]));
  ASSERT_TRUE(f.a.free(f.base() + used[4]));
  auto offsets = [&f] {
    std::map<std::size_t, std::size_t> m;
    for (auto [p, size] : f.free_blocks()) m[p - f.base()] = size;
    return m;
  };
  const auto free_before = offsets();
  const Usage before = f.a.usage();

  f.move();
  f.expect_sound();
  EXPECT_EQ(offsets(), free_before);
  EXPECT_EQ(f.a.usage().bytes_in_use, before.bytes_in_use);
  for (std::size_t i : {0, 2, 3, 5, 6}) {
    EXPECT_EQ(f.base()[used[i]], char(i + 1)) << i;
    const Descriptor* d = f.a.find(f.base() + used[i]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<char*>(d->address), f.base() + used[i]);
  }
  // The freed 32-byte block is taken again at its offset; the others free where they lie.
  EXPECT_EQ(static_cast<char*>(f.a.allocate(20)), f.base() + used[1]);
  EXPECT_FALSE(f.a.free(f.base() + used[4]));
  for (std::size_t i : {0, 1, 2, 3, 5, 6}) ASSERT_TRUE(f.a.free(f.base() + used[i]));
  ASSERT_TRUE(f.a.free(f.base() + name));
  EXPECT_EQ(f.a.header()->descriptor_count, 1);
  f.expect_sound();
}

// With the descriptors that descriptors_for gives and the room on the grid, the bytes run out
// before the descriptors: blocks of the smallest class, or a mix with frees between (free blocks
// beside blocks in use), from the bottom and the top, fill the room to its last byte.
TEST(ShmAllocator, DescriptorsNeverRunOutBeforeTheBytes) {
  EXPECT_EQ(descriptors_for(kArea, 8136, 3), kMinDescriptors);  // the design's segment as it was
  auto room = [](std::size_t area, int capacity, std::size_t tables) {
    return initial_block_size(area, capacity) - tables;
  };
  for (std::size_t area : {std::size_t{1} << 18, std::size_t{3} << 20}) {
    const std::size_t tables = 40000;
    const int capacity = descriptors_for(area, tables, 3);
    ASSERT_GT(capacity, kMinDescriptors);
    // The fewest that are enough.
    EXPECT_GE(static_cast<std::size_t>(capacity), (room(area, capacity, tables) + 31) / 32 + 3);
    EXPECT_LT(static_cast<std::size_t>(capacity - 1),
              (room(area, capacity - 1, tables) + 31) / 32 + 3);
    const std::size_t pad = grid_padding(area, capacity, tables);
    EXPECT_EQ((room(area, capacity, tables) - pad) % 32, 0u);
    for (int pattern = 0; pattern < 2; pattern++) {
      Fixture f(area, capacity);
      // Three tables of whole 8 bytes, as the segment's are.
      ASSERT_NE(f.a.allocate_permanent(13336), nullptr);
      ASSERT_NE(f.a.allocate_permanent(13336), nullptr);
      ASSERT_NE(f.a.allocate_permanent(tables - 2 * 13336 + pad), nullptr);
      std::mt19937 rng(7);
      std::vector<void*> held;
      for (long n = 1;; n++) {
        const std::size_t size = pattern == 0 ? 32 : kSizeClasses[rng() % 4];
        const bool high = rng() % 2;
        void* p = high ? f.a.allocate_high(size) : f.a.allocate(size);
        if (p == nullptr) p = high ? f.a.allocate_high(32) : f.a.allocate(32);
        if (p == nullptr) break;
        held.push_back(p);
        // Every third block of the mix goes again.
        if (pattern == 1 && n % 3 == 0 && f.a.usage().bytes_free > area / 4) {
          ASSERT_TRUE(f.a.free(held[held.size() - 2]));
          held.erase(held.end() - 2);
        }
      }
      const Usage u = f.a.usage();
      EXPECT_EQ(u.bytes_free, 0u) << "refused with bytes free: the descriptors ran out first";
      EXPECT_LE(u.descriptors_in_use, capacity);
      f.expect_sound();
    }
  }
}
