#pragma once
// The displacement map on the GPU: one pass that reads the source at a
// position moved by two channels of the map bitmap (bound as a third
// texture), with the four edge modes in GLSL.

#include "render/gl/filters/GpuFilter.h"

namespace qz::gl {

class GpuDisplacementFilter final : public GpuFilter {
 public:
  using GpuFilter::GpuFilter;
  int32_t passCount(const SRECT& rect, const FilterRectF& bounds) override;
  void setupPass(int32_t pass, const SRECT& rect, const SRECT& copy, GpuFilterPass& p) override;
  void addShaderCode(int32_t pass, const GpuFilterPass& p, GlslProgramBuilder& b) override;
  void setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float keepSx, float keepSy,
                   float sx, float sy) override;
  void afterPass(int32_t pass) override;

  bool swapRedBlue = false;  ///< The map's texture holds red and blue swapped.
  bool identity = true;      ///< Nothing to displace: the pass copies.
  float growX = 0, growY = 0;
  float sourceWidth = 0, sourceHeight = 0;
  float mapMatrix[4] = {1, 1, 0, 0};  ///< Scale x, scale y, translation x, translation y.

 private:
  TextureSource* mapTexture_ = nullptr;  ///< The map's in the renderer's bitmap texture cache.
  bool mapHasAlpha_ = false;             ///< Format 2: its channels are read unpremultiplied.
};

}  // namespace qz::gl
