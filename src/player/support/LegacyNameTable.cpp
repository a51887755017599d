#include "player/support/LegacyNameTable.h"

#include <cstring>

#include "memory/base/PlayerString.h"
#include "memory/gc/GC.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kTombstone = 1;

uintptr_t* allocateSlots(uint32_t capacity) {
  auto* slots = static_cast<uintptr_t*>(runtimeAlloc(sizeof(uintptr_t) * capacity));
  std::memset(slots, 0, sizeof(uintptr_t) * capacity);
  return slots;
}

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool sameText(PlayerString* a, PlayerString* b, bool ignoreCase) {
  if (a == b) return true;
  if (!ignoreCase) return playerStringEquals(a, b);
  if (a->length() != b->length()) return false;
  const char16_t* x = a->chars();
  const char16_t* y = b->chars();
  for (uint32_t i = 0; i < a->length(); ++i)
    if (foldAscii(x[i]) != foldAscii(y[i])) return false;
  return true;
}

// The low three bits of the first unit, without ASCII case: a cheap first
// test of a match.
uint32_t tagOf(PlayerString* s) { return s->length() ? uint32_t(foldAscii(s->chars()[0])) & 7u : 0u; }

}  // namespace

LegacyNameTable::LegacyNameTable() : slots_(allocateSlots(kInitialCapacity)) {}

LegacyNameTable::~LegacyNameTable() { runtimeFree(slots_); }

int32_t LegacyNameTable::hashOf(PlayerString* s) {
  int32_t h = 0;
  const char16_t* units = s->chars();
  // NOTE: over ASCII letters without case, so that names that differ only
  // in case share their probe sequence: lookups of content before SWF 6
  // ignore the case and must meet every spelling.
  for (uint32_t i = 0; i < s->length(); ++i) {
    h = int32_t(uint32_t(foldAscii(units[i])) ^ (uint32_t(h) << 4) ^ uint32_t(h >> 28));
  }
  return h;
}

void LegacyNameTable::rebuild(uint32_t capacity) {
  uintptr_t* old = slots_;
  const uint32_t oldCapacity = capacity_;
  slots_ = allocateSlots(capacity);
  capacity_ = capacity;
  count_ = 0;
  tombstones_ = 0;
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i] == kEmpty || old[i] == kTombstone) continue;
    auto* s = reinterpret_cast<PlayerString*>(old[i]);
    uint32_t index = uint32_t(hashOf(s)) & (capacity_ - 1) & 0x7FFFFFFFu;
    for (uint32_t step = 7; slots_[index] != kEmpty; ++step) index = (index + step) % capacity_;
    slots_[index] = old[i];
    ++count_;
  }
  runtimeFree(old);
}

PlayerString* LegacyNameTable::intern(PlayerString* s, bool ignoreCase) {
  if (!s) return nullptr;
  // Rebuilt once more than four fifths of the slots are used or dead.
  if (uint64_t{4} * capacity_ < uint64_t{5} * (count_ + tombstones_) + 5) {
    rebuild(capacity_ < 2 * count_ ? capacity_ * 2 : capacity_);
  }
  const uint32_t tag = tagOf(s);
  uint32_t index = uint32_t(hashOf(s)) & (capacity_ - 1) & 0x7FFFFFFFu;
  int64_t firstTombstone = -1;
  for (uint32_t step = 7;; ++step) {
    const uintptr_t slot = slots_[index];
    if (slot == kEmpty) break;
    if (slot == kTombstone) {
      if (firstTombstone < 0) firstTombstone = index;
    } else {
      auto* stored = reinterpret_cast<PlayerString*>(slot);
      if (tagOf(stored) == tag && sameText(stored, s, ignoreCase)) return stored;
    }
    index = (index + step) % capacity_;
  }
  if (firstTombstone >= 0) {
    index = uint32_t(firstTombstone);
    --tombstones_;
  }
  slots_[index] = reinterpret_cast<uintptr_t>(s);
  ++count_;
  return s;
}

void LegacyNameTable::pruneUnmarked() {
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (slots_[i] == kEmpty || slots_[i] == kTombstone) continue;
    if (GC::isMarked(reinterpret_cast<void*>(slots_[i]))) continue;
    slots_[i] = kTombstone;
    --count_;
    ++tombstones_;
  }
}

}  // namespace qz
