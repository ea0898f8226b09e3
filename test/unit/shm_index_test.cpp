#include "core/shm_index.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace zimpra::core::shm;

TEST(ShmIndex, TablesKeepTheDesignsProportions) {
  const TableCounts d = table_counts(kDefaultSegmentSize);
  EXPECT_EQ(d.pipes, 30);
  EXPECT_EQ(d.events, 30);
  EXPECT_EQ(d.session_locks, 256);
  EXPECT_EQ(d.descriptors, 512);
  const TableCounts m = table_counts(64 << 20);
  EXPECT_EQ(m.pipes, 65536);
  EXPECT_EQ(m.events, 65536);
  EXPECT_EQ(m.session_locks, 256 + ((64 << 20) - 30720) / 4096);
  EXPECT_EQ(m.descriptors, 512);
}

// The lowest free slot, against a set of the free slots, for sizes around word and level edges.
TEST(ShmIndex, BitmapFindsTheLowestFreeSlot) {
  for (int n : {1, 2, 63, 64, 65, 4095, 4096, 4097, 300000}) {
    std::vector<std::uint64_t> mem(SlotBitmap::bytes_for(n) / 8 + 1, 0xdeadbeefull);
    SlotBitmap b;
    b.attach(mem.data(), n, true);
    std::set<int> free_slots;
    for (int i = 0; i < n; i++) free_slots.insert(i);
    std::mt19937 rng(n);
    for (int step = 0; step < 20000; step++) {
      ASSERT_EQ(b.first_free(), free_slots.empty() ? -1 : *free_slots.begin()) << n;
      if (rng() % 2 && !free_slots.empty()) {
        // Mostly the lowest, as a table fills up; sometimes any.
        const int i = rng() % 4 ? *free_slots.begin() : static_cast<int>(rng() % n);
        b.set_used(i);
        free_slots.erase(i);
      } else {
        const int i = static_cast<int>(rng() % n);
        b.set_free(i);
        free_slots.insert(i);
      }
      const int probe = static_cast<int>(rng() % n);
      ASSERT_EQ(b.is_free(probe), free_slots.count(probe) == 1);
    }
    for (int i = 0; i < n; i++) b.set_used(i);
    EXPECT_EQ(b.first_free(), -1);
    b.set_free(n - 1);
    EXPECT_EQ(b.first_free(), n - 1);
    // A second view sees the same set, also of a copy at another address (a process that maps
    // the segment elsewhere): the bitmap holds no addresses.
    SlotBitmap view;
    view.attach(mem.data(), n, false);
    EXPECT_EQ(view.first_free(), n - 1);
    std::vector<std::uint64_t> elsewhere(mem);
    SlotBitmap moved;
    moved.attach(elsewhere.data(), n, false);
    EXPECT_EQ(moved.first_free(), n - 1);
    EXPECT_TRUE(moved.is_free(n - 1));
  }
}

TEST(ShmIndex, ChainsFindEachSlotByItsHash) {
  const int n = 1000;
  std::vector<std::int32_t> mem(ChainIndex::bytes_for(n) / 4 + 1);
  ChainIndex c;
  c.attach(mem.data(), n, true);
  // Slot i has key i % 300: many slots share a hash, and the caller's match tells them apart.
  auto hash = [](int key) { return static_cast<std::uint32_t>(key) * 7u; };
  for (int i = 0; i < n; i++) c.insert(i, hash(i % 300));
  for (int i = 0; i < n; i++) EXPECT_EQ(c.find(hash(i % 300), [&](int s) { return s == i; }), i);
  for (int i = 0; i < n; i += 2) c.remove(i, hash(i % 300));
  c.remove(0, hash(0));  // not in its chain any more: nothing happens
  // A view of a copy at another address (a process that maps the segment elsewhere) finds the
  // same slots: the chains hold slot numbers, not addresses.
  std::vector<std::int32_t> elsewhere(mem);
  ChainIndex moved;
  moved.attach(elsewhere.data(), n, false);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(c.find(hash(i % 300), [&](int s) { return s == i; }), i % 2 ? i : -1);
    EXPECT_EQ(moved.find(hash(i % 300), [&](int s) { return s == i; }), i % 2 ? i : -1);
  }
  EXPECT_EQ(c.find(hash(12345), [](int) { return true; }) >= -1, true);
}

// Removing a slot from the head, the middle or the tail of a chain keeps every other slot of the
// chain findable: the links after the removed slot are taken over, not cut.
TEST(ShmIndex, ChainsKeepTheRestWhereverASlotIsRemoved) {
  const int n = 16;
  for (int removed = 0; removed < 5; removed++) {
    std::vector<std::int32_t> mem(ChainIndex::bytes_for(n) / 4 + 1);
    ChainIndex c;
    c.attach(mem.data(), n, true);
    for (int s = 0; s < 5; s++) c.insert(s, 42u);  // one chain of five
    c.remove(removed, 42u);
    for (int s = 0; s < 5; s++)
      EXPECT_EQ(c.find(42u, [&](int x) { return x == s; }), s == removed ? -1 : s)
          << "slot " << s << " after removing " << removed;
  }
}
