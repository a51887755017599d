#pragma once
// The colour matrix filter: straight channels through a 4 x 5 matrix. A
// 5.11 fixed-point copy is used when no row can overflow it, and a matrix
// that only scales alpha works on premultiplied pixels directly.

#include <array>

#include "render/filters/FilterRecord.h"

namespace qz::filters {

class ColorMatrixFilterRecord final : public FilterRecord {
 public:
  ColorMatrixFilterRecord();
  /// Row-major: red, green, blue, alpha rows of four multipliers and an offset.
  std::array<float, 20> matrix{};
  bool fixedReady = false;
  bool alphaOnly = false;
  std::array<int32_t, 20> fixedMatrix{};
  /// Recomputes the flags and the fixed copy; run after every matrix change.
  void prepareMatrix();

  int32_t filterKind() const override { return kColorMatrix; }
  int32_t legacyObjectKind() const override { return 35; }
  const char* apiClassName() const override { return "pryle.filters.ColorMatrixFilter"; }
  bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                  const FilterScale& scale) override;
  bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  bool applyBand(const FilterBand& band) override;
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;
};

}  // namespace qz::filters
