#pragma once
// The GPU filter classes, one per filter family; each renders its record
// through the pass loop of `GpuFilter` (render/gl/filters/GpuFilter.h).

#include "render/gl/filters/GpuFilter.h"

namespace qz::gl {

/// The colour matrix in one pass on straight colour.
class GpuColorMatrixFilter final : public GpuFilter {
 public:
  using GpuFilter::GpuFilter;
  int32_t passCount(const SRECT& rect, const FilterRectF& bounds) override;
  void setupPass(int32_t pass, const SRECT& rect, const SRECT& copy, GpuFilterPass& p) override;
  void addShaderCode(int32_t pass, const GpuFilterPass& p, GlslProgramBuilder& b) override;
  void setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float keepSx, float keepSy,
                   float sx, float sy) override;
};

/// The convolution in two passes: an unpremultiplying copy (with the edge
/// colour around it unless clamped), then at most 35 taps.
class GpuConvolutionFilter final : public GpuFilter {
 public:
  static constexpr int32_t kMaxTaps = 35;
  using GpuFilter::GpuFilter;
  int32_t passCount(const SRECT& rect, const FilterRectF& bounds) override;
  void setupPass(int32_t pass, const SRECT& rect, const SRECT& copy, GpuFilterPass& p) override;
  void addShaderCode(int32_t pass, const GpuFilterPass& p, GlslProgramBuilder& b) override;
  void setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float keepSx, float keepSy,
                   float sx, float sy) override;
  float halfWidth = 0, halfHeight = 0;

 private:
  int32_t taps() const;
};

/// The GPU blur kernel the blur and the shadow family share: the radius
/// from the blur size and quality, halvings until the radius is at most 4
/// texels, at most 9 Gaussian (or, at quality 1, box) taps per direction,
/// read in pairs through linear filtering.
struct GpuBlurKernel {
  float boundsWidth = 0, boundsHeight = 0;
  int32_t halvingsX = 0, halvingsY = 0;  ///< Still to do.
  float radiusX = 0, radiusY = 0;        ///< Pixels of the undownsampled image.
  float factorX = 1, factorY = 1;        ///< Total downsampling.
  int32_t tapsX = 0, tapsY = 0;
  int32_t passes = 0;
  bool box = false;

  /// Radii, plan and taps for an input of `width` x `height`.
  void plan(int32_t quality, double blurX, double blurY, float scaleX, float scaleY, float width, float height);
  /// One direction's halvings of radius `r` over `size` pixels.
  static void planDirection(float r, float size, float& factor, int32_t& halvings);
  static int32_t tapCount(float v);
  /// The folded weights (m + 1) and pair distances in texels (m), m = n / 2.
  static void foldedWeights(int32_t n, bool box, float r, float f, float weights[5], float distances[4]);
  static void addTapShaderCode(int32_t n, GlslProgramBuilder& b);
  static void setTapUniforms(int32_t n, bool horizontal, bool box, float r, float f, float texel,
                             GlProgramObject& program);
};

/// The blur: pass 0 copies (with a transparent frame), the image is halved
/// while the radius is large, blurred across and down, and scaled back up
/// grown by the radius.
class GpuBlurFilter final : public GpuFilter {
 public:
  using GpuFilter::GpuFilter;
  int32_t passCount(const SRECT& rect, const FilterRectF& bounds) override;
  void setupPass(int32_t pass, const SRECT& rect, const SRECT& copy, GpuFilterPass& p) override;
  void addShaderCode(int32_t pass, const GpuFilterPass& p, GlslProgramBuilder& b) override;
  void setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float keepSx, float keepSy,
                   float sx, float sy) override;
  GpuBlurKernel kernel;
  int32_t quality = 0;
};

/// Drop shadow, glow, bevel, gradient glow and gradient bevel: a copy of
/// the image is kept in scratch layer 0, its alpha becomes a mask that is
/// blurred with the blur kernel, and a two-texture pass composites shadow
/// and image by the record's kind and flags.
class GpuShadowFilter : public GpuFilter {
 public:
  using GpuFilter::GpuFilter;
  int32_t passCount(const SRECT& rect, const FilterRectF& bounds) override;
  void setupPass(int32_t pass, const SRECT& rect, const SRECT& copy, GpuFilterPass& p) override;
  void addShaderCode(int32_t pass, const GpuFilterPass& p, GlslProgramBuilder& b) override;
  void setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float keepSx, float keepSy,
                   float sx, float sy) override;
  void afterPass(int32_t pass) override;

  GpuBlurKernel kernel;
  float offsetX = 0, offsetY = 0;  ///< Target pixels.
  float imageWidth = 0, imageHeight = 0;
  SRECT keepRect{};
  FilterRectF maskRect;
  float growLeft = 0, growTop = 0, growRight = 0, growBottom = 0;
  TextureSource* rampTexture = nullptr;  ///< Bound on unit 2 in the final pass (gradient kinds).

 private:
  uint32_t kindBase() const;
  bool innerStyle() const;
};

// The four variants differ only in identity.
class GpuGlowFilter final : public GpuShadowFilter {
 public:
  using GpuShadowFilter::GpuShadowFilter;
};
class GpuBevelFilter final : public GpuShadowFilter {
 public:
  using GpuShadowFilter::GpuShadowFilter;
};
class GpuGradientFilter final : public GpuShadowFilter {
 public:
  using GpuShadowFilter::GpuShadowFilter;
};

}  // namespace qz::gl
