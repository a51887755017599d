#pragma once
// Drop shadow, glow and bevel, and the gradient glow and gradient bevel:
// one algorithm. The source's alpha becomes an 8-bit mask, the mask is box
// blurred, sampled at a sub-pixel offset (a bevel at two opposite offsets,
// giving a signed value), coloured by strength and colour or a gradient
// ramp, and composited with the source by the inner, knockout, hide-object
// and bevel-type settings.

#include "render/filters/FilterRecord.h"
#include "render/raster/GradientRamp.h"

namespace qz::filters {

/// The offset of an effect: dx = ix + fx / 256, dy = iy + fy / 256.
struct EffectOffset {
  int64_t ix = 0, iy = 0;
  int32_t fx = 0, fy = 0;
};

class DropShadowFilterRecord : public FilterRecord {
 public:
  DropShadowFilterRecord();

  uint32_t color = 0xFF000000;        ///< Straight ARGB; a bevel's highlight.
  uint32_t secondColor = 0xFF000000;  ///< A bevel's shadow colour.
  double blurX = 4, blurY = 4;
  int32_t quality = 1;
  int32_t strength = 256;  ///< 8.8.
  double angle = 0.785398163;
  double distance = 4;
  bool inner = false;
  bool knockout = false;
  bool compositeSource = true;  ///< Not hideObject.
  bool twoSided = false;
  bool fullBevel = false;
  /// The content version of the source's player.
  int32_t effectiveSwfVersion = 10;

  EffectOffset offset(const FilterScale& scale, bool nanAsZero) const;

  int32_t filterKind() const override { return kDropShadow; }
  int32_t legacyObjectKind() const override { return 28; }
  const char* apiClassName() const override { return "pryle.filters.DropShadowFilter"; }
  bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                  const FilterScale& scale) override;
  bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  bool applyBand(const FilterBand& band) override;
  void placementShift(const SRECT& sourceBounds, const FilterScale& scale, int64_t* dx, int64_t* dy) override;
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;

 protected:
  bool sameShared(const DropShadowFilterRecord& o) const;
  /// The ramp of the gradient kinds; null for the plain colours.
  virtual const GradientRamp* colourRamp() const { return nullptr; }
};

class GlowFilterRecord final : public DropShadowFilterRecord {
 public:
  GlowFilterRecord();
  int32_t filterKind() const override { return kGlow; }
  int32_t legacyObjectKind() const override { return 30; }
  const char* apiClassName() const override { return "pryle.filters.GlowFilter"; }
  std::unique_ptr<FilterRecord> clone() const override;
};

class BevelFilterRecord final : public DropShadowFilterRecord {
 public:
  BevelFilterRecord();
  int32_t filterKind() const override { return kBevel; }
  int32_t legacyObjectKind() const override { return 31; }
  const char* apiClassName() const override { return "pryle.filters.BevelFilter"; }
  std::unique_ptr<FilterRecord> clone() const override;
};

/// Gradient glow (one-sided) or gradient bevel (two-sided).
class GradientFilterRecord final : public DropShadowFilterRecord {
 public:
  explicit GradientFilterRecord(bool bevel);
  GradientRecord gradient;
  GradientRamp ramp;
  /// Rebuilds `ramp` from `gradient`; run after every stop change.
  void rebuildRamp();

  int32_t filterKind() const override { return twoSided ? kGradientBevel : kGradientGlow; }
  int32_t legacyObjectKind() const override { return twoSided ? 33 : 32; }
  const char* apiClassName() const override {
    return twoSided ? "pryle.filters.GradientBevelFilter" : "pryle.filters.GradientGlowFilter";
  }
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;

 protected:
  const GradientRamp* colourRamp() const override { return &ramp; }
};

}  // namespace qz::filters
