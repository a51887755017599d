#pragma once
// Shader fills: a pixel shader run for every pixel the fill covers, its
// output coordinates the pixel's centre taken back through the fill's
// matrix, its input images the fill's own. Each painting thread runs the
// program in an execution state of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/raster/FillStyle.h"
#include "render/shaders/ShaderInterpreter.h"

namespace qz {

/// What a shader fill runs: the program and the images of its input slots
/// (slot 1 on; pixels the caller's, alive while the fill paints).
struct ShaderFillSource {
  std::shared_ptr<const shaders::ShaderProgram> program;
  std::vector<shaders::ImageSlot> inputs;
};

/// The calling thread's execution state for `program`, kept for the few
/// programs a picture paints with (shader fills and blend shaders); null
/// when the program has no code. Its slots are the caller's to set.
shaders::ShaderExecutionState* threadShaderState(const std::shared_ptr<const shaders::ShaderProgram>& program);

/// Makes `fill` a shader fill of `source` through `matrix` (shader space to
/// the shape's twips), coloured by `colorTransform` when given.
void setShaderFill(FillStyle& fill, std::shared_ptr<const ShaderFillSource> source, const FixedMatrix& matrix,
                   const ColorTransformRecord* colorTransform);

/// Readies a shader fill: `toPixels` (a, b, c, d, tx, ty) maps shader space
/// to device pixels. False when the fill has no program with code or the
/// mapping is singular or not finite.
bool prepareShaderFill(FillStyle& fill, const double toPixels[6]);

/// Expanded premultiplied colour of a prepared shader fill at device pixel
/// (x, y); transparent when the program stops early.
uint64_t sampleShader(const FillStyle& fill, int32_t x, int32_t y);

}  // namespace qz
