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

}  // namespace qz::gl
