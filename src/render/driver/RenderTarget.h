#pragma once
// The part every render target shares: the surface drawn into, its bounds
// in sub-pixels and the list of dirty rectangles collected between paints
// (at most three; a fourth merges the cheapest pair). The stage's record
// holds the stage's dirty region; a layer's record the layer's.

#include <cstdint>

#include "render/driver/Geometry.h"
#include "render/raster/RenderContext.h"

namespace qz {

class CpuBitmapSurface;
class PlayerStage;

/// A rectangle list with areas, as the dirty and presented lists keep it.
namespace dirtylist {
/// Merges the pair whose union wastes the least area. Without `force`
/// only a pair whose union is smaller than their summed areas merges.
bool mergeBestPair(bool force, int32_t& count, SRECT* rects, int64_t* areas);
/// Merges what overlaps heavily, then cuts the remaining overlapping pairs
/// into bands so that no two rectangles overlap with positive area.
void resolveOverlaps(int32_t& count, SRECT* rects, int64_t* areas);
}  // namespace dirtylist

class RenderTargetRecord {
 public:
  static constexpr int kMaxDirty = 3;
  static constexpr int32_t kNoTargetFormat = 3;

  RenderTargetRecord(PlayerStage* stage);
  virtual ~RenderTargetRecord();
  RenderTargetRecord(const RenderTargetRecord&) = delete;
  RenderTargetRecord& operator=(const RenderTargetRecord&) = delete;

  void retain() { refCount_++; }
  /// Deletes the record when the last reference goes.
  void release();
  int32_t refCount() const { return refCount_; }
  /// Counted assignment into `slot`.
  static void assign(RenderTargetRecord*& slot, RenderTargetRecord* record);

  /// {0, w, 0, h} of a valid target (2000 x 2000 pixels without one) times
  /// the render scale.
  void updateFullBounds();
  /// Attaches `surface` (null: none); the whole target becomes dirty.
  void setTarget(CpuBitmapSurface* surface, bool borrowed);
  /// Empties the dirty list.
  void clearDirty();
  /// Empties the dirty list and adds fullBounds.
  void invalidateAll();
  /// Adds `rect` (sub-pixels), grown by two pixels when `expand`.
  void addDirtyRect(SRECT rect, bool expand);
  void resolveOverlaps() { dirtylist::resolveOverlaps(dirtyCount, dirtyRects, dirtyAreas); }

  PlayerStage* stage = nullptr;
  RenderContext context;
  uint8_t borrowedTarget = 0;
  uint8_t dirtyTracking = 0;
  CpuBitmapSurface* target = nullptr;
  int32_t targetFormat = kNoTargetFormat;
  SRECT fullBounds = emptyRect();
  SRECT dirtyUnion = emptyRect();
  int32_t dirtyCount = 0;
  int64_t dirtyAreas[kMaxDirty + 1] = {};
  SRECT dirtyRects[kMaxDirty + 1] = {};
  uint8_t recordChanged = 1;
  uint8_t ignoreInvalidations = 0;

 private:
  int32_t refCount_ = 1;
};

}  // namespace qz
