#pragma once
// The player's cache of gradient colour ramps, shared by its renderers: a
// ramp is built once per distinct gradient and counted by its users. The
// ramp builder itself is the renderer's; the cache only keys and counts.

#include <cstdint>

#include "memory/base/HashTable.h"

namespace qz {

/// A gradient as the ramp depends on it. Stops past `stopCount` are not
/// part of the key.
struct GradientKey {
  static constexpr int kMaxStops = 15;
  uint8_t ratios[kMaxStops] = {};
  uint32_t colors[kMaxStops] = {};
  uint8_t stopCount = 0;
  uint8_t mode = 0;  ///< Bits 0-1: spread and interpolation.
};

/// (mode << 30) + (stop count << 26), OR the low 30 bits of the first
/// colour XOR the last one.
uint32_t gradientKeyHash(const GradientKey& key);
/// Same mode and stop count, and (with stops) the same first colour and
/// the same ratio and colour stop by stop.
bool gradientKeysEqual(const GradientKey& a, const GradientKey& b);

/// One cached ramp. Owned by the cache; users hold it between acquire and
/// release.
struct CachedGradientRamp {
  uint32_t colors[256];  ///< Made by the ramp builder.
  GradientKey key;       ///< The record's own copy; the table's key.
  int32_t useCount;
};

/// The renderer's ramp builder.
class GradientRampBuilder {
 public:
  /// Fills the 256 entries of `ramp` for the stops and mode of `key`.
  virtual void buildRamp(const GradientKey& key, uint32_t* ramp) = 0;

 protected:
  ~GradientRampBuilder() = default;
};

/// Gradient key to counted ramp. Player's thread only.
class GradientRampCache final : public PointerHashTable {
 public:
  /// `builder` is not owned and must outlive the cache.
  explicit GradientRampCache(GradientRampBuilder* builder);
  ~GradientRampCache() override;

  /// The ramp of an equal key with one more use, or a new one built for
  /// `key` with one use.
  CachedGradientRamp* acquire(const GradientKey& key);
  /// One use less; the ramp is freed when none is left. Null and ramps the
  /// cache does not hold are ignored.
  void release(CachedGradientRamp* ramp);

 protected:
  uintptr_t hash(const void* key) const override;
  bool keysEqual(const void* storedKey, const void* key) const override;
  void disposeEntry(void* key, void* value) override;

 private:
  GradientRampBuilder* builder_;  ///< Not owned.
};

}  // namespace qz
