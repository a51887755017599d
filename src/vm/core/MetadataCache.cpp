/*
 * Keeps collected items in a singly linked list, newest first, and unlinks a pseudo-random one
 * when an add finds the list at capacity. The victim's position comes from a shift-register
 * generator seeded from the monotonic clock. Clearing and evicting both null an item's link before
 * its leftCache runs, so the item is already off the list by then.
 */
#include "vm/core/MetadataCache.h"

#include <ctime>

namespace qz {

namespace {

uint32_t clockLow32() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ticks = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  return static_cast<uint32_t>(ticks);
}

}  // namespace

MetadataCache::MetadataCache(uint32_t capacity, GC* gc) : gc_(gc), capacity_(capacity == 0 ? kUnlimited : capacity) {
  seed(static_cast<int32_t>(clockLow32()));
}

MetadataCache::~MetadataCache() { clear(); }

void MetadataCache::seed(int32_t value) {
  randomValue_ = value;
  randomMask_ = 0x48000000;
  randomLength_ = 0x7FFFFFFF;
}

int32_t MetadataCache::nextRandom() {
  // Zero is a state the shift below would never leave, so a clock value is loaded first.
  if (randomValue_ == 0) seed(static_cast<int32_t>(clockLow32()));
  uint32_t old = static_cast<uint32_t>(randomValue_);
  uint32_t b = old >> 1;
  if (old & 1) b ^= static_cast<uint32_t>(randomMask_);
  randomValue_ = static_cast<int32_t>(b);
  // Output hash in 32-bit wrapping arithmetic with arithmetic right shifts.
  auto sar = [](uint32_t x, int n) { return static_cast<uint32_t>(static_cast<int32_t>(x) >> n); };
  uint32_t s = b * 71u;
  s = ((s << 13) ^ s) - sar(s, 21);
  uint32_t r = (s * (s * s * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
  r = r + s;
  r = ((r << 13) ^ r) - sar(r, 21);
  return static_cast<int32_t>(r & 0x7FFFFFFFu);
}

// The draw has its sign bit masked off, so the remainder lies in 0 to n - 1.
int32_t MetadataCache::randomBelow(int32_t n) {
  if (n <= 0) return 0;
  return nextRandom() % n;
}

void MetadataCache::clear() {
  MetadataCacheItem* item = head_;
  head_ = nullptr;
  while (item) {
    // The successor is read before the link is nulled; otherwise the walk would end after one
    // item.
    MetadataCacheItem* next = item->cacheNext_;
    GC::storePointer(gc_, item, &item->cacheNext_, nullptr);
    item->leftCache();
    item = next;
  }
  count_ = 0;
}

void MetadataCache::setCapacity(uint32_t capacity) {
  clear();
  capacity_ = capacity == 0 ? kUnlimited : capacity;
}

bool MetadataCache::contains(const MetadataCacheItem* item) const {
  for (const MetadataCacheItem* p = head_; p; p = p->cacheNext_) {
    if (p == item) return true;
  }
  return false;
}

MetadataCacheItem* MetadataCache::add(MetadataCacheItem* item) {
  MetadataCacheItem* victim = nullptr;
  if (count_ > 0 && static_cast<uint32_t>(count_) >= capacity_) {
    int32_t position = randomBelow(count_);
    MetadataCacheItem* prev = nullptr;
    victim = head_;
    // With items C, B, A and position 1, prev stops at C and victim at B, so C is relinked to A.
    // Position 0 leaves prev null, and the head moves instead.
    for (int32_t i = 0; i < position && victim->cacheNext_; ++i) {
      prev = victim;
      victim = victim->cacheNext_;
    }
    if (prev) {
      GC::storePointer(gc_, prev, &prev->cacheNext_, victim->cacheNext_);
    } else {
      head_ = victim->cacheNext_;
    }
    GC::storePointer(gc_, victim, &victim->cacheNext_, nullptr);
    --count_;
    victim->leftCache();
  }
  // The head lives in the core (a root): a plain store; the item's link
  // is a field of a collected object and takes the barrier.
  GC::storePointer(gc_, item, &item->cacheNext_, head_);
  head_ = item;
  ++count_;
  return victim;
}

}  // namespace qz
