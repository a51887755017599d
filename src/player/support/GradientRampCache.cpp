/*
 * Hands out gradient ramps counted by use and builds one only when the table finds no equal key.
 * The table's keys point into the ramp records themselves, so a record must stay in place while it
 * is listed, and freeing it frees its key too. Each successful acquire needs one release.
 */
#include "player/support/GradientRampCache.h"

#include "memory/heap/FixedMalloc.h"

namespace qz {

uint32_t gradientKeyHash(const GradientKey& key) {
  // The clamp keeps the colour index in range and the count within bits 26 to 29. Mode 1 with two
  // stops, 0xFF0000 and 0x0000FF, gives 0x48000000 | 0xFF00FF = 0x48FF00FF.
  const uint32_t count = key.stopCount > GradientKey::kMaxStops ? GradientKey::kMaxStops : key.stopCount;
  const uint32_t colors = count ? key.colors[0] ^ key.colors[count - 1] : key.colors[0];
  return ((static_cast<uint32_t>(key.mode & 3) << 30) + (count << 26)) | (colors & 0x3FFFFFFFu);
}

bool gradientKeysEqual(const GradientKey& a, const GradientKey& b) {
  if ((a.mode & 3) != (b.mode & 3) || a.stopCount != b.stopCount) return false;
  if (a.stopCount == 0) return true;
  if (a.colors[0] != b.colors[0]) return false;
  const int count = a.stopCount > GradientKey::kMaxStops ? GradientKey::kMaxStops : a.stopCount;
  for (int i = 0; i < count; ++i)
    if (a.ratios[i] != b.ratios[i] || a.colors[i] != b.colors[i]) return false;
  return true;
}

GradientRampCache::GradientRampCache(GradientRampBuilder* builder) : PointerHashTable(16), builder_(builder) {}

// Done here because in the base destructor virtual calls would no longer reach this class's
// disposeEntry.
GradientRampCache::~GradientRampCache() { destroy(); }

CachedGradientRamp* GradientRampCache::acquire(const GradientKey& key) {
  void* found = nullptr;
  if (get(const_cast<GradientKey*>(&key), &found)) {
    auto* ramp = static_cast<CachedGradientRamp*>(found);
    ++ramp->useCount;
    return ramp;
  }
  auto* ramp = static_cast<CachedGradientRamp*>(runtimeAlloc(sizeof(CachedGradientRamp), kAllocZero));
  ramp->key = key;
  if (builder_) builder_->buildRamp(ramp->key, ramp->colors);
  ramp->useCount = 1;
  // Entered under the record's own key copy, so the caller's key may go.
  if (!put(&ramp->key, ramp)) {
    // The table did not take the record, so it is freed here and the caller gets null.
    runtimeFree(ramp);
    return nullptr;
  }
  return ramp;
}

void GradientRampCache::release(CachedGradientRamp* ramp) {
  if (!ramp) return;
  void* found = nullptr;
  if (!get(&ramp->key, &found) || found != ramp) return;
  if (--ramp->useCount <= 0) remove(&ramp->key);
}

uintptr_t GradientRampCache::hash(const void* key) const { return gradientKeyHash(*static_cast<const GradientKey*>(key)); }

bool GradientRampCache::keysEqual(const void* storedKey, const void* key) const {
  return gradientKeysEqual(*static_cast<const GradientKey*>(storedKey), *static_cast<const GradientKey*>(key));
}

void GradientRampCache::disposeEntry(void*, void* value) { runtimeFree(value); }

}  // namespace qz
