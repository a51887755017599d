#pragma once
// Gradient paints are drawn by sampling a 256 x 1 RGBA texture of their
// colour ramp, with the draw's colour transform applied and premultiplied.
// The ramp cache keeps one such texture per (ramp, colour transform) in 512
// buckets, so a gradient drawn again under the same transform reuses it:
// a hit costs a hash, a comparison and a bind. Outside chained mode (the
// vendor class that asks for chains) the cache never holds more than 512.

#include <array>
#include <cstdint>
#include <memory>

#include "render/driver/Geometry.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlTexture.h"

namespace qz::gl {

/// The fields of a gradient that decide its ramp (and, for the cache, the
/// hash that picks the bucket).
struct GradientRampRecord {
  int32_t gradientKind = 0;
  int32_t spread = 0;
  int32_t linearRgb = 0;
  float focalRatio = 0;
  uint32_t stopCount = 0;
  uint8_t ratios[16] = {};
  uint32_t colours[16] = {};  ///< ARGB, straight alpha.
  uint32_t hash = 0;
  static GradientRampRecord of(const GradientPaint& paint);
};

/// 256 texels, R, G, B, A bytes each, premultiplied.
using RampTexels = std::array<uint8_t, 1024>;
/// The ramp of `gradient` under `ct`, in the texture's byte order.
void buildRampTexels(const GradientRampRecord& gradient, const ColorTransformRecord& ct, RampTexels& out);

/// One cached ramp: the texture interface the renderer samples and a
/// resource of its registry (a context loss releases the texture; the next
/// bind rebuilds it).
class GradientRampTexture final : public TextureSource, public GpuResource {
 public:
  GradientRampTexture(const GradientRampRecord& gradient, const ColorTransformRecord& ct)
      : gradient(gradient), colourTransform(ct) {}
  ~GradientRampTexture() override;

  /// Builds and uploads the ramp when dirty or lost; filterMode 0 is linear.
  bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) override;
  void unbind(GlDisplayListRenderer& renderer, int32_t unit) override;
  void releaseGpuData() override;
  int32_t allocWidth() const override { return 256; }
  int32_t allocHeight() const override { return 1; }
  uint32_t flags(GlDisplayListRenderer&) const override { return 0; }

  void release() override { releaseGpuData(); }
  bool restore() override { return true; }

  GradientRampTexture* next = nullptr;  ///< Bucket chain (chained mode only).
  GradientRampRecord gradient;
  ColorTransformRecord colourTransform;
  std::unique_ptr<GLTexture> texture;      ///< Made on first bind; owned.
  GlDisplayListRenderer* renderer = nullptr;  ///< The registry it is in.
  uint32_t home = 0;
  bool dirty = true;
  uint32_t uploads = 0;  ///< Ramps built and uploaded (tests read it).
};

/// The 512 buckets. Owned by whoever owns the renderer's paints; destroyed
/// before the renderer it registers with.
class GradientRampCache {
 public:
  static constexpr uint32_t kBuckets = 512;
  GradientRampCache() = default;
  ~GradientRampCache() { clear(); }
  GradientRampCache(const GradientRampCache&) = delete;
  GradientRampCache& operator=(const GradientRampCache&) = delete;

  /// The entry for `paint` under `ct` (null: identity), made or reused.
  /// `chained` is the renderer's vendor class 3.
  GradientRampTexture* lookup(const GradientPaint& paint, const ColorTransformRecord* ct, bool chained);
  GradientRampTexture* lookup(const GradientRampRecord& gradient, const ColorTransformRecord* ct, bool chained);
  /// Deletes every entry of every bucket.
  void clear();
  size_t entryCount() const;
  static uint32_t homeOf(const GradientRampRecord& gradient, const ColorTransformRecord& ct);
  static bool sameRamp(const GradientRampTexture& e, const GradientRampRecord& g, const ColorTransformRecord& ct);

 private:
  GradientRampTexture* lookupChained(uint32_t home, const GradientRampRecord& g, const ColorTransformRecord& ct);
  GradientRampTexture* lookupOpen(uint32_t home, const GradientRampRecord& g, const ColorTransformRecord& ct);
  void moveHome(uint32_t slot, uint32_t home);

  GradientRampTexture* buckets_[kBuckets] = {};  ///< Owned entries (chains in chained mode).
};

}  // namespace qz::gl
