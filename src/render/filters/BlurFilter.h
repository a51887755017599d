#pragma once
// The box blur every blurring filter rests on: a window of fractional
// width (full-weight taps plus two partial end taps), repeated `quality`
// times along rows and written transposed, so one row routine does both
// directions. Integer arithmetic only: the tap weight is chosen so every
// weighted sum of 8-bit values stays below 65536.

#include <cstdint>
#include <optional>

#include "render/filters/FilterRecord.h"

namespace qz {
class RenderWorkerPool;
}

namespace qz::filters {

struct BoxKernel {
  uint32_t fullTaps = 0;     ///< c: 2c + 1 taps of full weight.
  uint32_t tapWeight = 0;    ///< a: 64 down to 1.
  uint32_t endWeight = 0;    ///< d: the two end taps at distance c + 1.
  uint32_t totalWeight = 0;  ///< g = a(2c + 1) + 2d.
  uint32_t multiplier = 0;   ///< floor(2^24 / g) + 1.
};

/// No kernel when the blur (capped at 254 and half the row) is at most 1.
std::optional<BoxKernel> boxKernelFor(int32_t rowLength, double blur);

/// Blurs each of `rowCount` rows of `rowLength` bytes and writes row r's
/// pixel k at dest[r + k * destColumnStride]. Nothing with passes <= 0.
void boxBlurMask(const uint8_t* source, int64_t sourceRowStride, uint8_t* dest, int64_t destColumnStride,
                 int32_t rowLength, int32_t rowCount, int32_t passes, double blur);
/// The same on premultiplied 32-bit pixels, strides in bytes: row r's pixel
/// k lands at dest + 4r + k * destColumnStride.
void boxBlurPixels(const uint8_t* source, int64_t sourceRowStride, uint8_t* dest, int64_t destColumnStride,
                   int32_t rowLength, int32_t rowCount, int32_t passes, double blur);

class BlurFilterRecord final : public FilterRecord {
 public:
  double blurX = 4;     ///< Unscaled pixels, 0 to 255.
  double blurY = 4;
  int32_t quality = 1;  ///< Passes.
  /// The content version of the source's player: below 10 always blurs in place.
  int32_t effectiveSwfVersion = 10;

  int32_t filterKind() const override { return kBlur; }
  int32_t legacyObjectKind() const override { return 29; }
  const char* apiClassName() const override { return "pryle.filters.BlurFilter"; }
  bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                  const FilterScale& scale) override;
  bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  bool applyBand(const FilterBand& band) override;
  void placementShift(const SRECT& sourceBounds, const FilterScale& scale, int64_t* dx, int64_t* dy) override;
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;

  /// Growth of each side at unit 1.
  void growth(const FilterScale& scale, int64_t* gx, int64_t* gy) const;
  /// Which strategy the last apply used (for tests): true in place.
  bool lastApplyInPlace = false;
  /// Whose idle workers the strategy choice counts; null: the process's pool.
  RenderWorkerPool* workerPool = nullptr;
};

/// Blurs `sourceRect` of `source` into `dest` at (x, y) with the record's
/// sizes and passes; source and dest may be one surface.
void blurRect(const BlurFilterRecord& record, BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest,
              int32_t x, int32_t y, const FilterScale& scale);

}  // namespace qz::filters
