#pragma once
// The convolution filter: a matrixX x matrixY weighted sum of straight
// pixels in single precision, divided and biased, with the source's edge
// pixels repeated or a fixed edge colour outside it.

#include <vector>

#include "render/filters/FilterRecord.h"

namespace qz::filters {

class ConvolutionFilterRecord final : public FilterRecord {
 public:
  int32_t matrixX = 0;
  int32_t matrixY = 0;
  std::vector<float> matrix;  ///< Row by row; size is the capacity.
  float divisor = 1;
  float bias = 0;
  bool preserveAlpha = true;
  bool clamp = true;
  uint32_t edgeColor = 0;  ///< Straight ARGB.

  /// Sets the size; grows the array (keeping elements by index, new ones 0)
  /// when it holds fewer than columns x rows. False for a negative or
  /// oversized count (the caller raises its allocation-size error).
  [[nodiscard]] bool resizeMatrix(int32_t columns, int32_t rows);
  int32_t matrixCapacity() const { return int32_t(matrix.size()); }

  int32_t filterKind() const override { return kConvolution; }
  int32_t legacyObjectKind() const override { return 34; }
  const char* apiClassName() const override { return "pryle.filters.ConvolutionFilter"; }
  bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                  const FilterScale& scale) override;
  bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  bool applyBand(const FilterBand& band) override;
  void placementShift(const SRECT& sourceBounds, const FilterScale& scale, int64_t* dx, int64_t* dy) override;
  /// The per-tap path the fast one must match pixel for pixel; taken for
  /// kernels too wide for the fast path's row buffer, and by tests.
  bool applyBandPlain(const FilterBand& band);
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;
};

}  // namespace qz::filters
