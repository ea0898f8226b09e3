/*
 * Derives table sizes from a segment's size and keeps two structures in memory the caller
 * supplies: a layered bitmap that finds the lowest free slot by reading one word per level, and
 * hash chains that link slot numbers through an array. For both, bytes_for gives the room needed
 * and attach sets the pointers into it. The first attach must pass reset to fill the memory; a
 * later one without it keeps the contents.
 */
#include "core/shm_index.h"

#include <algorithm>

namespace zimpra::core::shm {

TableCounts table_counts(std::size_t segment_size) noexcept {
  TableCounts c;
  c.pipes = static_cast<int>(segment_size / 1024);
  c.events = static_cast<int>(segment_size / 1024);
  // The comparison keeps the unsigned subtraction from wrapping when the segment is smaller than
  // the default.
  c.session_locks = static_cast<int>(
      256 + (segment_size > kDefaultSegmentSize ? (segment_size - kDefaultSegmentSize) / 4096 : 0));
  c.descriptors = 512;  // the least; the layout raises it to what the segment's bytes need
  return c;
}

namespace {

int words_for(int bits) { return (bits + 63) / 64; }

// A power of two, so that a mask can pick the chain: 100 slots get 128 heads, 0 slots get 1.
std::uint32_t heads_for(int n) {
  std::uint32_t h = 1;
  while (h < static_cast<std::uint32_t>(n)) h <<= 1;
  return h;
}

}  // namespace

// Must add up the same levels that attach lays out: 130 slots take 3 words and 1 above them, 32
// bytes.
std::size_t SlotBitmap::bytes_for(int n) noexcept {
  std::size_t words = 0;
  int bits = std::max(n, 1);
  for (;;) {
    const int w = words_for(bits);
    words += w;
    if (w == 1) break;
    bits = w;
  }
  return words * sizeof(std::uint64_t);
}

void SlotBitmap::attach(void* memory, int n, bool reset) noexcept {
  n_ = n;
  auto* p = static_cast<std::uint64_t*>(memory);
  int bits = std::max(n, 1);
  levels_ = 0;
  for (;;) {
    const int w = words_for(bits);
    level_[levels_] = p;
    words_[levels_] = w;
    p += w;
    levels_++;
    if (w == 1 || levels_ == kMaxLevels) break;
    bits = w;
  }
  if (!reset) return;
  // Level 0 has a bit per slot; each level above a bit per word of the level below.
  int count = n;
  for (int l = 0; l < levels_; l++) {
    for (int i = 0; i < words_[l]; i++) {
      // Bits past the last slot stay 0 so that they are never found free: with 130 slots the third
      // word has rest 2 and becomes 3. A full word is handled apart because a shift by 64 is
      // undefined.
      const int rest = count - i * 64;
      level_[l][i] = rest >= 64 ? ~0ull : rest > 0 ? (1ull << rest) - 1 : 0;
    }
    count = words_[l];
  }
  if (n == 0) level_[levels_ - 1][0] = 0;
}

int SlotBitmap::first_free() const noexcept {
  int i = 0;
  for (int l = levels_ - 1; l >= 0; l--) {
    const std::uint64_t w = level_[l][i];
    if (w == 0) return -1;
    // The bit found is the number of the word to read one level down; at level 0 it is the slot,
    // so bit 5 of word 2 is slot 133.
    i = i * 64 + __builtin_ctzll(w);
  }
  return i < n_ ? i : -1;
}

bool SlotBitmap::is_free(int i) const noexcept {
  return i >= 0 && i < n_ && (level_[0][i / 64] >> (i % 64) & 1) != 0;
}

void SlotBitmap::set_used(int i) noexcept {
  if (i < 0 || i >= n_) return;
  for (int l = 0; l < levels_; l++) {
    std::uint64_t& w = level_[l][i / 64];
    w &= ~(1ull << (i % 64));
    // A bit above is cleared only once its whole word below is 0.
    if (w != 0) return;  // the word still has a free slot: the levels above stay
    i /= 64;
  }
}

void SlotBitmap::set_free(int i) noexcept {
  if (i < 0 || i >= n_) return;
  for (int l = 0; l < levels_; l++) {
    std::uint64_t& w = level_[l][i / 64];
    // Only a word that was 0 has its bit above cleared, so the climb stops at the first that was
    // not.
    const bool was_empty = w == 0;
    w |= 1ull << (i % 64);
    if (!was_empty) return;
    i /= 64;
  }
}

std::size_t ChainIndex::bytes_for(int n) noexcept {
  return sizeof(std::int32_t) * (heads_for(n) + static_cast<std::size_t>(std::max(n, 0)));
}

void ChainIndex::attach(void* memory, int n, bool reset) noexcept {
  const std::uint32_t heads = heads_for(n);
  heads_ = static_cast<std::int32_t*>(memory);
  next_ = heads_ + heads;
  mask_ = heads - 1;
  if (!reset) return;
  std::fill(heads_, heads_ + heads, -1);
  std::fill(next_, next_ + std::max(n, 0), -1);
}

// The slot must not be in a chain already: its next link is overwritten.
void ChainIndex::insert(int slot, std::uint32_t hash) noexcept {
  std::int32_t& head = heads_[hash & mask_];
  next_[slot] = head;
  head = slot;
}

// Needs the hash given to insert, which selects the chain to search; a slot not found there
// changes nothing. Walking the links themselves lets the head be unlinked like any other entry.
void ChainIndex::remove(int slot, std::uint32_t hash) noexcept {
  for (std::int32_t* link = &heads_[hash & mask_]; *link >= 0; link = &next_[*link])
    if (*link == slot) {
      *link = next_[slot];
      next_[slot] = -1;
      return;
    }
}

}  // namespace zimpra::core::shm
