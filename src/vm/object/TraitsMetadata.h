#pragma once
// TraitsMetadata: per slot index and per dispatch id of one Traits, where the
// metadata indexes of the declaring trait start in the ABC data. Lookups walk
// to the bases while the index lies below a level's counts.
//
// Held weakly by its Traits and rebuilt when collected.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"
#include "vm/core/MetadataCache.h"

namespace qz {

class TraitsSource;

class TraitsMetadata : public MetadataCacheItem {
 public:
  /// Builds the metadata of `traits` (building its bindings as needed) and
  /// stores the weak reference in the Traits.
  static TraitsMetadata* build(Traits* traits);
  bool trace(GC* gc, size_t cursor) override;

  /// Metadata position of a slot, with the pool it points into; null and a
  /// null pool when no level has any.
  const uint8_t* slotMetadata(uint32_t slotIndex, TraitsSource** pool) const;
  /// Same for a dispatch id (a setter's id is the getter's + 1).
  const uint8_t* methodMetadata(uint32_t dispatchId, TraitsSource** pool) const;

  TraitsMetadata* base() const { return base_; }
  uint32_t slotCount() const { return slotCount_; }
  uint32_t methodCount() const { return methodCount_; }
  /// Metadata position of the type's own declaring class trait.
  const uint8_t* typeMetadata() const { return typeMetadata_; }

 private:
  TraitsMetadata(TraitsMetadata* base, TraitsSource* pool, uint32_t slotCount, uint32_t methodCount,
                 const uint8_t* typeMetadata);
  const uint8_t** entries() const { return reinterpret_cast<const uint8_t**>(const_cast<TraitsMetadata*>(this) + 1); }

  TraitsMetadata* base_;       ///< traced
  TraitsSource* pool_;         ///< outlives its types
  uint32_t slotCount_;
  uint32_t methodCount_;
  const uint8_t* typeMetadata_;
  // Followed by const uint8_t*[slotCount_ + methodCount_] (positions in ABC data).
};

}  // namespace qz
