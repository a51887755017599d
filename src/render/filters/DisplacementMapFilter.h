#pragma once
// The displacement map filter: each pixel is sampled bilinearly from the
// source at an offset read from two channels of a map bitmap (128 = no
// move), with four rules for positions outside the source.

#include "render/bitmap/BitmapDataCore.h"
#include "render/filters/FilterRecord.h"

namespace qz::filters {

enum DisplacementMode : int32_t { kModeWrap = 0, kModeClamp = 1, kModeIgnore = 2, kModeColor = 3 };
/// "clamp", "color", "ignore"; anything else is wrap.
int32_t modeFromString(const char* text);
/// "wrap", "clamp", "ignore", "color", or "unknown".
const char* modeName(int32_t mode);

class DisplacementMapFilterRecord final : public FilterRecord {
 public:
  DisplacementMapFilterRecord() = default;
  DisplacementMapFilterRecord(const DisplacementMapFilterRecord& other);
  DisplacementMapFilterRecord& operator=(const DisplacementMapFilterRecord&) = delete;
  ~DisplacementMapFilterRecord() override;

  /// Holds a reference to `map` (null for none); forgets the offsets.
  void setMapBitmap(bitmap::BitmapDataCore* map);
  bitmap::BitmapDataCore* mapBitmap() const { return map_; }
  int32_t mapPointX = 0, mapPointY = 0;
  int32_t componentX = 0, componentY = 0;  ///< 1 red, 2 green, 4 blue, 8 alpha.
  float scaleX = 0, scaleY = 0;            ///< Pixels per channel difference of 256.
  int32_t mode = kModeWrap;
  uint32_t color = 0;  ///< Straight ARGB.
  uint32_t premultipliedColor = 0;
  int32_t maxOffsetX = 0, maxOffsetY = 0;
  bool maxOffsetsKnown = false;
  /// The content version of the source's player: from 9 a self-filter reads a copy.
  int32_t effectiveSwfVersion = 10;
  /// Scans the map for the largest |channel - 128| of each component.
  void computeMaxOffsets();

  int32_t filterKind() const override { return kDisplacementMap; }
  int32_t legacyObjectKind() const override { return 36; }
  const char* apiClassName() const override { return "pryle.filters.DisplacementMapFilter"; }
  bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                  const FilterScale& scale) override;
  bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  bool applyBand(const FilterBand& band) override;
  void placementShift(const SRECT& sourceBounds, const FilterScale& scale, int64_t* dx, int64_t* dy) override;
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;

 private:
  bitmap::BitmapDataCore* map_ = nullptr;  ///< One reference held.
};

}  // namespace qz::filters
