/*
 * Divides one memory area into adjoining blocks and keeps the search structures for them in a
 * separate index. A descriptor table at the front of the area gives the address and size of each
 * block; the index holds two treaps of the free blocks, by size and by address, a hash of the
 * blocks in use and a chain of unused descriptors. An allocation takes a free block out of both
 * treaps, splits it when it is too large and enters the used part in the hash; freeing undoes this
 * and merges free neighbours. Links are descriptor numbers, but block addresses are absolute, so a
 * shared area must be mapped at the same address in every process that attaches. Nothing here
 * takes a lock, so calls that change the area must not overlap.
 */
#include "core/shm_allocator.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace zimpra::core::shm {

// The index is one flat piece of memory: this header, then one node per descriptor, then the hash
// slots. index_size and attach both rely on that order.
struct IndexHeader {
  std::int32_t class_count;
  std::int32_t capacity;
  // The slot count less one. The count is a power of two, so masking with this wraps a probe round
  // the table.
  std::uint32_t hash_mask;
  std::int32_t size_root;
  std::int32_t addr_root;
  std::int32_t unused_head;  // chain of unused descriptors, through Node::size_left
  std::int32_t blocks_in_use;
  std::int32_t reserved;
  std::uint64_t bytes_in_use;
};

// Node k belongs to descriptor k and sits in both treaps at once while the block is free. For an
// unused descriptor, size_left is the chain link instead.
struct IndexNode {
  std::int32_t size_left, size_right;
  std::int32_t addr_left, addr_right;
  std::uint64_t addr_max;  // the largest free block in this node's address subtree
};

namespace {

constexpr std::int32_t kNone = -1;

// The smallest power of two that is at least twice the capacity: 100 descriptors need 200, so 256
// slots. At most half the slots are ever filled, and the probe loops depend on this, as only an
// empty slot ends an unsuccessful search.
std::uint32_t hash_slots(int capacity) noexcept {
  std::uint32_t n = 2;
  while (n < 2u * static_cast<std::uint32_t>(capacity)) n <<= 1;
  return n;
}

// Treap priorities: a bijective mix of the descriptor number, so that they are distinct and the
// shape of a treap depends on nothing but what it holds.
std::uint32_t priority(std::int32_t k) noexcept {
  // Adding a constant, xor with a right shift and multiplying by an odd number can each be undone
  // modulo 2^32, so two descriptors cannot get equal priorities. A replacement step must keep this
  // property.
  std::uint32_t x = static_cast<std::uint32_t>(k) + 0x9e3779b9u;
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
  return x;
}

}  // namespace

// Adds classes to the default set until the last one holds `largest`, or until none are left; in
// the latter case size_class still answers 0 for such a request.
int class_count_for(std::size_t largest) noexcept {
  int n = kDefaultSizeClassCount;
  while (n < kMaxSizeClasses && kSizeClasses[n - 1] < largest) n++;
  return n;
}

// The first class that fits is the smallest only because the table ascends. 0 means that the
// request exceeds the last class; a request of 0 bytes gets the smallest class.
std::size_t size_class(std::size_t request, int class_count) noexcept {
  for (int i = 0; i < class_count; i++)
    if (kSizeClasses[i] >= request) return kSizeClasses[i];
  return 0;
}

std::size_t area_header_size(int capacity) noexcept {
  return sizeof(AreaHeader) + sizeof(Descriptor) * static_cast<std::size_t>(capacity);
}

std::size_t initial_block_size(std::size_t area_size, int capacity) noexcept {
  // The last 8 bytes stay unused, so that a block never reaches the segment's end.
  const std::size_t header = area_header_size(capacity);
  // Rounded down to a multiple of 8: with 1007 bytes after the header, 999 remain after the spare
  // 8, and the block gets 992. An area too small for its header gives 0 instead of wrapping below
  // zero.
  return area_size > header + 8 ? (area_size - header - 8) / 8 * 8 : 0;
}

std::size_t index_size(int capacity) noexcept {
  return sizeof(IndexHeader) + sizeof(IndexNode) * static_cast<std::size_t>(capacity) +
         sizeof(std::int32_t) * hash_slots(capacity);
}

namespace {

// What ordinary blocks can use once the permanent ones are placed; 0 when those do not fit, since
// the subtraction is unsigned.
std::size_t room_beside(std::size_t area_size, int capacity, std::size_t permanent_bytes) {
  const std::size_t blocks = initial_block_size(area_size, capacity);
  return blocks > permanent_bytes ? blocks - permanent_bytes : 0;
}

}  // namespace

// Finds a table size that covers the worst case, in which all the room is cut into blocks of the
// smallest class. With 1000 bytes of room, a smallest class of 32 and 2 permanent blocks, that is
// 32 + 2 = 34 descriptors. The table takes its own space from the room, so the answer has to be
// searched for.
int descriptors_for(std::size_t area_size, std::size_t permanent_bytes,
                    int permanent_blocks) noexcept {
  const std::size_t smallest = kSizeClasses[0];
  auto enough = [&](int capacity) {
    const std::size_t room = room_beside(area_size, capacity, permanent_bytes);
    return static_cast<std::size_t>(capacity) >=
           (room + smallest - 1) / smallest + static_cast<std::size_t>(permanent_blocks);
  };
  // More descriptors leave less room, so `enough` turns true once and stays: the first capacity
  // where it does, by bisection.
  int lo = kMinDescriptors;
  if (enough(lo)) return lo;
  // Unless the cap applies, a table of this many descriptors is larger than the area itself and
  // leaves no room to describe. The cap keeps the value within int.
  int hi = static_cast<int>(std::min<std::size_t>(area_size / sizeof(Descriptor) + 1, 1u << 30));
  while (lo + 1 < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (enough(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

// The bytes left over when the room is cut into smallest-class blocks: 1000 bytes with a class of
// 32 leave 8. Using them up permanently makes the rest an exact multiple of that class.
std::size_t grid_padding(std::size_t area_size, int capacity,
                         std::size_t permanent_bytes) noexcept {
  return room_beside(area_size, capacity, permanent_bytes) % kSizeClasses[0];
}

// With `reset` the area and index are built afresh; without it, existing ones are joined, and the
// capacity and class count come from what they store, not from the arguments. `area_size` must
// then equal the size given at the reset, because blocks_size computes from it. A second call on
// an attached object does nothing.
void Allocator::attach(void* area, std::size_t area_size, void* index, int capacity,
                       int class_count, bool reset) noexcept {
  if (header_ != nullptr) return;
  header_ = static_cast<AreaHeader*>(area);
  desc_ = reinterpret_cast<Descriptor*>(header_ + 1);
  index_ = static_cast<IndexHeader*>(index);
  area_size_ = area_size;
  if (reset) {
    header_->descriptor_capacity = capacity;
    header_->area_size = area_size;
    index_->class_count = std::clamp(class_count, kDefaultSizeClassCount, kMaxSizeClasses);
    index_->capacity = capacity;
    index_->hash_mask = hash_slots(capacity) - 1;
  }
  nodes_ = reinterpret_cast<Node*>(index_ + 1);
  // Placed by the stored capacity, so the reset branch above must already have written it.
  hash_ = reinterpret_cast<std::int32_t*>(nodes_ + index_->capacity);
  if (!reset) return;

  // A null address marks a descriptor as unused, which the checks rely on. The descriptors are
  // chained in ascending order.
  for (int k = 0; k < capacity; k++) {
    desc_[k] = Descriptor{0, nullptr, false, false};
    nodes_[k] = Node{k + 1 < capacity ? k + 1 : kNone, kNone, kNone, kNone, 0};
  }
  for (std::uint32_t i = 0; i <= index_->hash_mask; i++) hash_[i] = kNone;
  index_->size_root = index_->addr_root = kNone;
  index_->unused_head = 0;
  index_->blocks_in_use = 0;
  index_->bytes_in_use = 0;
  header_->descriptor_count = 0;
  // The chain starts at 0, so the whole region becomes one free block under descriptor 0. The
  // capacity must be at least 1.
  const int k = new_descriptor();
  desc_[k] = Descriptor{initial_block_size(area_size, capacity), blocks_begin(), true, false};
  insert_free(k);
}

char* Allocator::blocks_begin() const noexcept {
  return reinterpret_cast<char*>(header_) + area_header_size(header_->descriptor_capacity);
}

std::size_t Allocator::blocks_size() const noexcept {
  return initial_block_size(area_size_, header_->descriptor_capacity);
}

int Allocator::class_count() const noexcept {
  return index_ ? index_->class_count : kDefaultSizeClassCount;
}

std::size_t Allocator::size_class(std::size_t request) const noexcept {
  return shm::size_class(request, class_count());
}

std::size_t Allocator::largest_class() const noexcept { return kSizeClasses[class_count() - 1]; }

// Pops the unused chain and gives kNone when it is empty. The caller must fill in desc_[k], which
// still has a null address.
int Allocator::new_descriptor() noexcept {
  const int k = index_->unused_head;
  if (k == kNone) return kNone;
  index_->unused_head = nodes_[k].size_left;
  nodes_[k] = Node{kNone, kNone, kNone, kNone, 0};
  header_->descriptor_count++;
  return k;
}

// The node's links are overwritten by the chain, so k must have left the treaps and the hash
// before this call.
void Allocator::release_descriptor(int k) noexcept {
  desc_[k] = Descriptor{0, nullptr, false, false};
  nodes_[k] = Node{index_->unused_head, kNone, kNone, kNone, 0};
  index_->unused_head = k;
  header_->descriptor_count--;
}

// ---------------------------------------------------------------------------------------------
// Size treap

bool Allocator::size_less(int a, int b) const noexcept {
  // The address settles equal sizes, so distinct blocks never compare equal and size_erase has a
  // single path to follow.
  if (desc_[a].size != desc_[b].size) return desc_[a].size < desc_[b].size;
  return desc_[a].address < desc_[b].address;
}

// Splits treap t into the nodes before node k (l) and the others (r).
void Allocator::size_split(int t, int k, int& l, int& r) noexcept {
  if (t == kNone) {
    l = r = kNone;
  } else if (size_less(t, k)) {
    // The link of t is both the subtree to split and the place for its lower part. This works
    // because `t` is passed by value and the result by reference.
    size_split(nodes_[t].size_right, k, nodes_[t].size_right, r);
    l = t;
  } else {
    size_split(nodes_[t].size_left, k, l, nodes_[t].size_left);
    r = t;
  }
}

// Everything in l must come before everything in r. The root with the higher priority stays on
// top, which keeps the heap order that check_treaps tests.
int Allocator::size_merge(int l, int r) noexcept {
  if (l == kNone) return r;
  if (r == kNone) return l;
  if (priority(l) > priority(r)) {
    nodes_[l].size_right = size_merge(nodes_[l].size_right, r);
    return l;
  }
  nodes_[r].size_left = size_merge(l, nodes_[r].size_left);
  return r;
}

// Finds k by comparing its present size and address, so neither may change between insertion and
// removal. Callers therefore erase a block first and resize it afterwards.
int Allocator::size_erase(int t, int k) noexcept {
  if (t == kNone) return kNone;
  if (t == k) return size_merge(nodes_[t].size_left, nodes_[t].size_right);
  if (size_less(k, t))
    nodes_[t].size_left = size_erase(nodes_[t].size_left, k);
  else
    nodes_[t].size_right = size_erase(nodes_[t].size_right, k);
  return t;
}

void Allocator::size_insert(int k) noexcept {
  nodes_[k].size_left = nodes_[k].size_right = kNone;
  int l, r;
  size_split(index_->size_root, k, l, r);
  index_->size_root = size_merge(size_merge(l, k), r);
}

// The smallest free block of at least `size` bytes, the lowest of equal ones.
int Allocator::size_lower_bound(std::uint64_t size) const noexcept {
  // Each fit is remembered and the search goes on to the left for a smaller one. With 128 at the
  // root, 64 on its left and 256 on its right, a request for 100 notes 128, finds 64 too small and
  // returns 128.
  int best = kNone;
  for (int t = index_->size_root; t != kNone;) {
    if (desc_[t].size >= size) {
      best = t;
      t = nodes_[t].size_left;
    } else {
      t = nodes_[t].size_right;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Address treap

void Allocator::addr_pull(int t) noexcept {
  // Reads the children's maxima, so they must be right already; callers work from the bottom up.
  std::uint64_t m = desc_[t].size;
  if (nodes_[t].addr_left != kNone) m = std::max(m, nodes_[nodes_[t].addr_left].addr_max);
  if (nodes_[t].addr_right != kNone) m = std::max(m, nodes_[nodes_[t].addr_right].addr_max);
  nodes_[t].addr_max = m;
}

// Splits treap t into the nodes below address a (l) and the others (r).
void Allocator::addr_split(int t, const char* a, int& l, int& r) noexcept {
  if (t == kNone) {
    l = r = kNone;
    return;
  }
  if (desc_[t].address < a) {
    addr_split(nodes_[t].addr_right, a, nodes_[t].addr_right, r);
    l = t;
  } else {
    addr_split(nodes_[t].addr_left, a, l, nodes_[t].addr_left);
    r = t;
  }
  // One of t's links has changed in either branch, so its maximum is taken again after the
  // recursion.
  addr_pull(t);
}

int Allocator::addr_merge(int l, int r) noexcept {
  if (l == kNone) return r;
  if (r == kNone) return l;
  if (priority(l) > priority(r)) {
    nodes_[l].addr_right = addr_merge(nodes_[l].addr_right, r);
    addr_pull(l);
    return l;
  }
  nodes_[r].addr_left = addr_merge(l, nodes_[r].addr_left);
  addr_pull(r);
  return r;
}

// Only the nodes on the path to k can lose their maximum, and each is recomputed as the recursion
// returns.
int Allocator::addr_erase(int t, int k) noexcept {
  if (t == kNone) return kNone;
  if (t == k) return addr_merge(nodes_[t].addr_left, nodes_[t].addr_right);
  if (desc_[k].address < desc_[t].address)
    nodes_[t].addr_left = addr_erase(nodes_[t].addr_left, k);
  else
    nodes_[t].addr_right = addr_erase(nodes_[t].addr_right, k);
  addr_pull(t);
  return t;
}

void Allocator::addr_insert(int k) noexcept {
  nodes_[k].addr_left = nodes_[k].addr_right = kNone;
  // The merges below may read this maximum before any pull reaches k, so it must be set first.
  nodes_[k].addr_max = desc_[k].size;
  int l, r;
  addr_split(index_->addr_root, desc_[k].address, l, r);
  index_->addr_root = addr_merge(addr_merge(l, k), r);
}

// The highest free block of at least `size` bytes.
int Allocator::addr_highest_fit(std::uint64_t size) const noexcept {
  // While the walk runs, t's subtree holds a fitting block, and higher addresses are tried first:
  // right, then t itself, then left. With sizes 512, 64 and 128 in address order and 64 at the
  // root, a request for 100 goes right to 128; one for 200 finds neither 128 nor 64 enough and
  // goes left to 512.
  int t = index_->addr_root;
  if (t == kNone || nodes_[t].addr_max < size) return kNone;
  for (;;) {
    const int r = nodes_[t].addr_right;
    if (r != kNone && nodes_[r].addr_max >= size) {
      t = r;
    } else if (desc_[t].size >= size) {
      return t;
    } else {
      // The largest size that qualified t's subtree is in its left part.
      t = nodes_[t].addr_left;
      if (t == kNone) return kNone;
    }
  }
}

// The free block just below address a, and the one just above it.
int Allocator::addr_below(const char* a) const noexcept {
  // The comparison is strict, so a block at `a` itself is not returned. The result need not touch
  // `a`; free tests that separately.
  int best = kNone;
  for (int t = index_->addr_root; t != kNone;) {
    if (desc_[t].address < a) {
      best = t;
      t = nodes_[t].addr_right;
    } else {
      t = nodes_[t].addr_left;
    }
  }
  return best;
}

int Allocator::addr_above(const char* a) const noexcept {
  int best = kNone;
  for (int t = index_->addr_root; t != kNone;) {
    if (desc_[t].address > a) {
      best = t;
      t = nodes_[t].addr_left;
    } else {
      t = nodes_[t].addr_right;
    }
  }
  return best;
}

// Matches only the start of a free block, not an address inside one.
int Allocator::addr_find(const char* a) const noexcept {
  for (int t = index_->addr_root; t != kNone;) {
    if (desc_[t].address == a) return t;
    t = a < desc_[t].address ? nodes_[t].addr_left : nodes_[t].addr_right;
  }
  return kNone;
}

// The size and address of k must be final, as both treaps order or summarise by them.
void Allocator::insert_free(int k) noexcept {
  size_insert(k);
  addr_insert(k);
}

void Allocator::erase_free(int k) noexcept {
  index_->size_root = size_erase(index_->size_root, k);
  index_->addr_root = addr_erase(index_->addr_root, k);
}

// ---------------------------------------------------------------------------------------------
// Hash of the blocks in use: open addressing with linear probing, deletion by backward shift.

std::uint32_t Allocator::hash_home(const char* a) const noexcept {
  // Hashes the offset within the area. Block sizes are kept to multiples of 8, so the low three
  // bits are the same for all blocks and are dropped; the upper half of the product is used
  // because it depends on more of the input bits.
  std::uint64_t x = static_cast<std::uint64_t>(a - reinterpret_cast<char*>(header_)) >> 3;
  x *= 0x9e3779b97f4a7c15ull;
  return static_cast<std::uint32_t>(x >> 32) & index_->hash_mask;
}

// Does not look for an existing entry: the block must not be in the table yet.
void Allocator::hash_insert(int k) noexcept {
  std::uint32_t i = hash_home(desc_[k].address);
  while (hash_[i] != kNone) i = (i + 1) & index_->hash_mask;
  hash_[i] = k;
}

int Allocator::hash_find(const char* a) const noexcept {
  for (std::uint32_t i = hash_home(a); hash_[i] != kNone; i = (i + 1) & index_->hash_mask)
    if (desc_[hash_[i]].address == a) return hash_[i];
  return kNone;
}

// The home slot is computed from desc_[k].address, so the descriptor must still be intact here.
void Allocator::hash_erase(int k) noexcept {
  const std::uint32_t mask = index_->hash_mask;
  std::uint32_t i = hash_home(desc_[k].address);
  while (hash_[i] != k) {
    if (hash_[i] == kNone) return;
    i = (i + 1) & mask;
  }
  // Entries after the gap move into it unless their home lies cyclically after the gap and up
  // to their own place.
  for (std::uint32_t j = (i + 1) & mask; hash_[j] != kNone; j = (j + 1) & mask) {
    const std::uint32_t home = hash_home(desc_[hash_[j]].address);
    // In a table of 8 with the gap at 6 and an entry at 1, home 7 stays, as its probe starts after
    // the gap. Home 5 moves into slot 6, because a lookup from 5 would stop at the empty slot and
    // miss it.
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    hash_[i] = hash_[j];
    i = j;
  }
  hash_[i] = kNone;
}

// ---------------------------------------------------------------------------------------------
// Allocation

// Hands out `size` bytes of free block k, which the caller has taken out of the treaps: all of
// it, or its bottom (its top when `high`) with the rest staying free. None, with k back in the
// treaps, when a split needs a descriptor and none is left.
void* Allocator::take(int k, std::size_t size, bool high, bool permanent) noexcept {
  int used = k;
  if (desc_[k].size != size) {
    const int rest = new_descriptor();
    if (rest == kNone) {
      // Putting k back unchanged leaves the failed call without effect on the free blocks.
      insert_free(k);
      return nullptr;
    }
    Descriptor& d = desc_[k];
    if (high) {
      // The new descriptor takes the top and k keeps its address with a smaller size. Taking 256
      // from a block of 1000 hands out offset 744 and leaves 744 bytes free below; the other
      // branch hands out offset 0 and leaves 744 bytes from offset 256.
      desc_[rest] = Descriptor{size, d.address + d.size - size, false, false};
      d.size -= size;
      insert_free(k);
      used = rest;
    } else {
      desc_[rest] = Descriptor{d.size - size, d.address + size, true, false};
      d.size = size;
      insert_free(rest);
    }
  }
  Descriptor& u = desc_[used];
  u.free = false;
  u.permanent = permanent;
  hash_insert(used);
  index_->blocks_in_use++;
  index_->bytes_in_use += u.size;
  return u.address;
}

// Best fit: the smallest sufficient block is used, from its bottom. Null means not attached, a
// request above the largest class, no single block large enough, or no descriptor left for the
// split.
void* Allocator::allocate(std::size_t size) noexcept {
  if (header_ == nullptr) return nullptr;
  const std::size_t rounded = size_class(size);
  if (rounded == 0) return nullptr;
  const int k = size_lower_bound(rounded);
  if (k == kNone) return nullptr;
  erase_free(k);
  return take(k, rounded, false, false);
}

// Chooses by position instead of tightness: the top of the highest block that fits is used even
// when a lower one matches exactly.
void* Allocator::allocate_high(std::size_t size) noexcept {
  if (header_ == nullptr) return nullptr;
  const std::size_t rounded = size_class(size);
  if (rounded == 0) return nullptr;
  const int k = addr_highest_fit(rounded);
  if (k == kNone) return nullptr;
  erase_free(k);
  return take(k, rounded, true, false);
}

// Rounds to 8 bytes and not to a class, so 13 becomes 16 and a request may exceed the largest
// class. Such a block cannot be given back, since free refuses it.
void* Allocator::allocate_permanent(std::size_t size) noexcept {
  if (header_ == nullptr || size == 0) return nullptr;
  const std::size_t rounded = (size + 7) / 8 * 8;
  const int k = size_lower_bound(rounded);
  if (k == kNone) return nullptr;
  erase_free(k);
  return take(k, rounded, false, true);
}

// False, with nothing changed, for null, a permanent block, or an address that does not start a
// block in use, which includes one already freed.
bool Allocator::free(void* address) noexcept {
  if (header_ == nullptr || address == nullptr) return false;
  char* a = static_cast<char*>(address);
  int k = hash_find(a);
  if (k == kNone || desc_[k].permanent) return false;
  hash_erase(k);
  Descriptor& d = desc_[k];
  index_->blocks_in_use--;
  index_->bytes_in_use -= d.size;
  d.free = true;
  // Filled before the merges, while d.size still covers this block alone.
  std::memset(d.address, kFreeFill, d.size);

  // Free blocks never touch each other, so one neighbour on each side is enough. Freeing 64 bytes
  // at offset 128 between free blocks at 0 to 128 and 192 to 256 first grows it to 128, then the
  // lower block to 256, and two descriptors go back to the chain.
  const int above = addr_above(a);
  if (above != kNone && desc_[above].address == d.address + d.size) {
    erase_free(above);
    d.size += desc_[above].size;
    release_descriptor(above);
  }
  const int below = addr_below(a);
  if (below != kNone && desc_[below].address + desc_[below].size == d.address) {
    erase_free(below);
    desc_[below].size += d.size;
    release_descriptor(k);
    // The lower block has absorbed k, so its number is the one to insert.
    k = below;
  }
  insert_free(k);
  return true;
}

Usage Allocator::usage() const noexcept {
  Usage u;
  if (header_ == nullptr) return u;
  u.bytes_in_use = index_->bytes_in_use;
  u.bytes_free = blocks_size() - index_->bytes_in_use;
  // The root's maximum covers the whole treap, so no walk is needed.
  u.largest_free_block = index_->addr_root != kNone ? nodes_[index_->addr_root].addr_max : 0;
  u.descriptors_in_use = header_->descriptor_count;
  u.blocks_in_use = index_->blocks_in_use;
  return u;
}

// Looks among the blocks in use first, then the free ones; an address inside a block gives null.
const Descriptor* Allocator::find(const void* address) const noexcept {
  if (header_ == nullptr) return nullptr;
  const char* a = static_cast<const char*>(address);
  int k = hash_find(a);
  if (k == kNone) k = addr_find(a);
  return k == kNone ? nullptr : &desc_[k];
}

// Steps from each block to the address where it ends and expects another to start there, until the
// region is used up. An empty string means no fault. Lookups go through the index, so a damaged
// index can also show up here as a gap.
const char* Allocator::check() const noexcept {
  if (header_ == nullptr) return "not attached";
  const int count = header_->descriptor_count;
  if (count < 1 || count > header_->descriptor_capacity) return "descriptor count out of range";
  const char* p = blocks_begin();
  const char* end = p + blocks_size();
  int visited = 0;
  bool previous_free = false;
  while (p < end) {
    const Descriptor* d = find(p);
    if (d == nullptr) return "gap between blocks";
    if (d->size == 0) return "empty block";
    if (d->size % 8 != 0) return "block size not a multiple of 8";
    // Free and permanent blocks may have any multiple of 8 as their size; only ordinary ones must
    // match a class.
    if (!d->free && !d->permanent && size_class(d->size) != d->size)
      return "block in use without a class size";
    if (d->free && previous_free) return "free neighbours left unmerged";
    previous_free = d->free;
    p += d->size;
    if (++visited > count) return "blocks overlap";
  }
  if (p != end) return "blocks do not cover the region";
  // Fewer visits than descriptors means that some descriptor was never reached by the walk.
  if (visited != count) return "blocks overlap";
  return "";
}

// ---------------------------------------------------------------------------------------------
// Index verification

const char* Allocator::check_treaps() const noexcept {
  // Unlike check, the answer for sound treaps is null. The first fault found stops the rest of the
  // walk.
  struct Walk {
    const Allocator& a;
    int nodes = 0;
    const char* fault = nullptr;
    // Size treap: every node within (lo, hi) in key order, priorities falling downwards.
    void size(int t, int lo, int hi, int depth) {
      if (t == kNone || fault) return;
      // A cycle would otherwise recurse without end.
      if (depth > 4096)
        fault = "size treap too deep (a cycle)";
      else if (!a.desc_[t].free || a.desc_[t].address == nullptr)
        fault = "size treap holds a block in use";
      else if ((lo != kNone && !a.size_less(lo, t)) || (hi != kNone && !a.size_less(t, hi)))
        fault = "size treap out of order";
      if (fault) return;
      for (int c : {a.nodes_[t].size_left, a.nodes_[t].size_right})
        if (c != kNone && priority(c) > priority(t)) fault = "size treap priorities out of order";
      nodes++;
      // The bounds narrow on the way down, so a node is compared with the ancestors that limit it
      // and not just with its parent.
      size(a.nodes_[t].size_left, lo, t, depth + 1);
      size(a.nodes_[t].size_right, t, hi, depth + 1);
    }
    std::uint64_t addr(int t, const char* lo, const char* hi, int depth) {
      if (t == kNone || fault) return 0;
      const Descriptor& d = a.desc_[t];
      if (depth > 4096)
        fault = "address treap too deep (a cycle)";
      else if (!d.free || d.address == nullptr)
        fault = "address treap holds a block in use";
      else if ((lo && d.address <= lo) || (hi && d.address >= hi))
        fault = "address treap out of order";
      if (fault) return 0;
      for (int c : {a.nodes_[t].addr_left, a.nodes_[t].addr_right})
        if (c != kNone && priority(c) > priority(t))
          fault = "address treap priorities out of order";
      nodes++;
      // The maximum is worked out again from the block sizes and then compared with the stored
      // one.
      std::uint64_t m = d.size;
      m = std::max(m, addr(a.nodes_[t].addr_left, lo, d.address, depth + 1));
      m = std::max(m, addr(a.nodes_[t].addr_right, d.address, hi, depth + 1));
      if (!fault && a.nodes_[t].addr_max != m) fault = "address treap largest size wrong";
      return m;
    }
  };
  int free_blocks = 0;
  // Counted from the descriptors alone, so that a free block absent from a treap shows up as a
  // difference.
  for (int k = 0; k < header_->descriptor_capacity; k++)
    if (desc_[k].address != nullptr && desc_[k].free) free_blocks++;
  Walk ws{*this};
  ws.size(index_->size_root, kNone, kNone, 0);
  if (ws.fault) return ws.fault;
  if (ws.nodes != free_blocks) return "size treap misses free blocks";
  Walk wa{*this};
  wa.addr(index_->addr_root, nullptr, nullptr, 0);
  if (wa.fault) return wa.fault;
  if (wa.nodes != free_blocks) return "address treap misses free blocks";
  return nullptr;
}

// Compares the descriptors with the hash, the counters and the unused chain, in that order, after
// the treaps. An empty string means no fault.
const char* Allocator::check_index() const noexcept {
  if (header_ == nullptr) return "not attached";
  const int capacity = header_->descriptor_capacity;
  if (index_->capacity != capacity) return "index and area disagree on the descriptors";
  if (const char* fault = check_treaps()) return fault;
  int used = 0, unused = 0;
  std::uint64_t bytes = 0;
  for (int k = 0; k < capacity; k++) {
    const Descriptor& d = desc_[k];
    if (d.address == nullptr) {
      unused++;
    } else if (!d.free) {
      used++;
      bytes += d.size;
      if (hash_find(d.address) != k) return "hash misses a block in use";
    }
  }
  int hashed = 0;
  for (std::uint32_t i = 0; i <= index_->hash_mask; i++)
    if (hash_[i] != kNone) {
      hashed++;
      if (desc_[hash_[i]].address == nullptr || desc_[hash_[i]].free)
        return "hash holds a block that is not in use";
    }
  // Each block in use was found above, so a surplus entry can only be a repeat.
  if (hashed != used) return "hash holds a block twice";
  if (used != index_->blocks_in_use || bytes != index_->bytes_in_use)
    return "usage counters out of step";
  int chained = 0;
  for (int k = index_->unused_head; k != kNone; k = nodes_[k].size_left) {
    if (k < 0 || k >= capacity || desc_[k].address != nullptr) return "unused chain broken";
    // The unused count limits the walk, so a looped chain ends here.
    if (++chained > unused) return "unused chain has a cycle";
  }
  if (chained != unused) return "unused chain misses descriptors";
  if (capacity - unused != header_->descriptor_count) return "descriptor count out of step";
  return "";
}

}  // namespace zimpra::core::shm
