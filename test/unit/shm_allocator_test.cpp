#include "core/shm_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace zimpra::core::shm;

namespace {

// The allocator area of the real segment: 30720 bytes less the segment header.
constexpr std::size_t kArea = 30632;

struct Fixture {
  std::vector<std::uint64_t> storage;
  Allocator a;
  explicit Fixture(std::size_t area = kArea) : storage(area / 8 + 1) {
    a.attach(storage.data(), area, true);
  }
  std::vector<Descriptor> sorted() const {
    const AreaHeader* h = a.header();
    std::vector<Descriptor> v(h->descriptors, h->descriptors + h->descriptor_count);
    std::sort(v.begin(), v.end(), [](auto& x, auto& y) { return x.address < y.address; });
    return v;
  }
  const Descriptor* find(const void* p) const {
    const AreaHeader* h = a.header();
    for (int i = 0; i < h->descriptor_count; i++)
      if (h->descriptors[i].address == p) return &h->descriptors[i];
    return nullptr;
  }
};

}  // namespace

TEST(ShmAllocator, SizeClassesRoundUpAndStopAtTheLargest) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {1, 32}, {32, 32}, {33, 64}, {65, 96}, {161, 256}, {7457, 12064}, {82688, 82688}, {82689, 0}};
  for (auto [request, cls] : cases) EXPECT_EQ(size_class(request), cls) << request;
  for (int i = 2; i < kSizeClassCount; i++)
    EXPECT_EQ(kSizeClasses[i], kSizeClasses[i - 1] + kSizeClasses[i - 2]);
}

TEST(ShmAllocator, FreshAreaIsOneFreeBlock) {
  Fixture f;
  EXPECT_EQ(initial_block_size(kArea), 18320u);
  EXPECT_EQ(f.a.header()->descriptor_count, 1);
  EXPECT_STREQ(f.a.check(), "");
  Usage u = f.a.usage();
  EXPECT_EQ(u.bytes_free, 18320u);
  EXPECT_EQ(u.largest_free_block, 18320u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.a.blocks_begin()) % 8, 0u);
}

TEST(ShmAllocator, FirstBlocksAreHandedOutInOrder) {
  Fixture f;
  // The pipe, event and session-lock tables of the segment.
  char* p = static_cast<char*>(f.a.allocate(56 * 30));
  char* e = static_cast<char*>(f.a.allocate(40 * 30));
  char* l = static_cast<char*>(f.a.allocate(16 * 256));
  EXPECT_EQ(p, f.a.blocks_begin());
  EXPECT_EQ(e, p + 1760);
  EXPECT_EQ(l, e + 1760);
  EXPECT_EQ(f.a.usage().bytes_free, 18320u - 1760 - 1760 - 4608);
  // What remains can never hold a 12064-byte block.
  EXPECT_EQ(f.a.allocate(7457), nullptr);
  EXPECT_STREQ(f.a.check(), "");
}

TEST(ShmAllocator, FreedBlockServesTheNextRequestOfItsClass) {
  Fixture f;
  void* a = f.a.allocate(100);
  void* b = f.a.allocate(100);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(f.a.free(a));
  EXPECT_EQ(static_cast<unsigned char*>(a)[0], kFreeFill);
  EXPECT_EQ(f.a.allocate(150), a);  // same class (160)
  EXPECT_STREQ(f.a.check(), "");
}

TEST(ShmAllocator, AdjacentFreeBlocksMergeWhenNothingElseFits) {
  Fixture f;
  std::vector<void*> blocks;
  while (void* p = f.a.allocate(1000)) blocks.push_back(p);  // 1088-byte blocks
  ASSERT_GT(blocks.size(), 4u);
  EXPECT_EQ(f.a.allocate(2000), nullptr);
  // Three neighbours free: together 3264 bytes, none large enough alone.
  for (int i = 1; i <= 3; i++) ASSERT_TRUE(f.a.free(blocks[i]));
  void* big = f.a.allocate(2848);
  EXPECT_EQ(big, blocks[1]);
  EXPECT_STREQ(f.a.check(), "");
}

TEST(ShmAllocator, FreeMergesWithFreeNeighboursInEveryOrder) {
  // Three neighbours a b c in the middle of the region, freed in each of the six orders: the
  // area ends as one free block each time, without a compaction.
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    Fixture f;
    void* b[3];
    for (void*& p : b) ASSERT_NE(p = f.a.allocate(100), nullptr);
    for (int i : order) {
      ASSERT_TRUE(f.a.free(b[i]));
      ASSERT_STREQ(f.a.check(), "");
      auto v = f.sorted();
      for (std::size_t k = 1; k < v.size(); k++) ASSERT_FALSE(v[k - 1].free && v[k].free);
    }
    EXPECT_EQ(f.a.header()->descriptor_count, 1);
    EXPECT_EQ(f.a.usage().largest_free_block, f.a.blocks_size());
  }
}

TEST(ShmAllocator, HighBlocksComeFromTheTopAndLeaveTheRestWhole) {
  Fixture f;
  void* tables = f.a.allocate(56 * 30);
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
  const Usage u = f.a.usage();
  EXPECT_EQ(u.largest_free_block, f.a.blocks_size() - 1760 - 64);
  EXPECT_EQ(f.a.header()->descriptor_count, 4);
  ASSERT_TRUE(f.a.free(name));
  ASSERT_TRUE(f.a.free(name2));
  ASSERT_TRUE(f.a.free(tables));
  EXPECT_EQ(f.a.header()->descriptor_count, 1);
  EXPECT_STREQ(f.a.check(), "");
}

TEST(ShmAllocator, RejectsAddressesThatDoNotStartABlock) {
  Fixture f;
  char* p = static_cast<char*>(f.a.allocate(64));
  EXPECT_FALSE(f.a.free(p + 8));
  EXPECT_FALSE(f.a.free(nullptr));
  EXPECT_TRUE(f.a.free(p));
}

TEST(ShmAllocator, LargestClassIsRefusedBySmallArea) {
  Fixture f;
  EXPECT_EQ(f.a.allocate(82688), nullptr);
  EXPECT_EQ(f.a.allocate(82689), nullptr);
  EXPECT_STREQ(f.a.check(), "");
}

TEST(ShmAllocator, DescriptorTableLimitsSplitting) {
  Fixture f(kAreaHeaderSize + 8 + 600 * 32);  // room for 600 of the smallest blocks
  int n = 0;
  while (f.a.allocate(1)) n++;
  // The last descriptor keeps the unsplit tail: 511 small blocks and the tail, which no class
  // matches exactly.
  EXPECT_EQ(f.a.header()->descriptor_count, kMaxDescriptors);
  EXPECT_EQ(n, kMaxDescriptors - 1);
  EXPECT_STREQ(f.a.check(), "");
}

// Random allocations and frees against a model of the blocks handed out: the area stays
// consistent, blocks in use never move or change, their contents survive every compaction, and
// a request is refused only when no free block could serve it.
TEST(ShmAllocator, FuzzAgainstModel) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    Fixture f;
    std::mt19937 rng(seed);
    std::map<char*, std::pair<std::size_t, unsigned char>> live;  // address -> (class, fill)
    const std::size_t max_request = seed % 2 ? 600 : 5000;
    for (int step = 0; step < 4000; step++) {
      const bool do_free = !live.empty() && (rng() % 100 < 45);
      if (do_free) {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        char* p = it->first;
        for (std::size_t i = 0; i < it->second.first; i++)
          ASSERT_EQ(static_cast<unsigned char>(p[i]), it->second.second) << "seed " << seed;
        ASSERT_TRUE(f.a.free(p));
        live.erase(it);
      } else if (rng() % 50 == 0) {
        const Usage before = f.a.usage();
        f.a.compact();
        const Usage after = f.a.usage();
        ASSERT_EQ(before.bytes_free, after.bytes_free);
        ASSERT_EQ(before.largest_free_block, after.largest_free_block);
        auto v = f.sorted();
        for (std::size_t i = 1; i < v.size(); i++)
          ASSERT_FALSE(v[i - 1].free && v[i].free) << "free neighbours left unmerged";
      } else {
        const std::size_t request = 1 + rng() % max_request;
        const std::size_t cls = size_class(request);
        const bool high = rng() % 4 == 0;
        char* p = static_cast<char*>(high ? f.a.allocate_high(request) : f.a.allocate(request));
        if (p == nullptr) {
          // After the failed request's compaction no free block could have served it.
          const AreaHeader* h = f.a.header();
          for (int i = 0; i < h->descriptor_count; i++) {
            const Descriptor& d = h->descriptors[i];
            if (!d.free) continue;
            ASSERT_NE(d.size, cls) << "seed " << seed;
            if (d.size > cls) {
              ASSERT_EQ(h->descriptor_count, kMaxDescriptors) << "seed " << seed;
            }
          }
        } else {
          ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
          ASSERT_EQ(live.count(p), 0u);
          const unsigned char fill = static_cast<unsigned char>(rng() % 200 + 1);
          std::memset(p, fill, cls);
          live[p] = {cls, fill};
        }
      }
      const char* fault = f.a.check();
      ASSERT_STREQ(fault, "") << "seed " << seed << " step " << step;
      // Every block of the model is in the table, in use, with its class size.
      std::size_t in_use = 0;
      for (auto& [p, m] : live) {
        const Descriptor* d = f.find(p);
        ASSERT_NE(d, nullptr);
        ASSERT_FALSE(d->free);
        ASSERT_EQ(d->size, m.first);
        in_use += m.first;
      }
      const Usage u = f.a.usage();
      ASSERT_EQ(u.bytes_in_use, in_use);
      ASSERT_EQ(u.blocks_in_use, static_cast<int>(live.size()));
      ASSERT_EQ(u.bytes_in_use + u.bytes_free, f.a.blocks_size());
    }
    // After freeing everything, in any order and without a compaction, the largest free block
    // is the whole region, and the largest message fits beside a name and a queue item.
    for (auto& [p, m] : live) ASSERT_TRUE(f.a.free(p));
    EXPECT_EQ(f.a.header()->descriptor_count, 1);
    EXPECT_EQ(f.a.usage().largest_free_block, f.a.blocks_size());
    ASSERT_NE(f.a.allocate_high(64), nullptr);
    ASSERT_NE(f.a.allocate(7456), nullptr);
    ASSERT_NE(f.a.allocate(16), nullptr);
  }
}
