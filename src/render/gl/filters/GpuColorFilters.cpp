// The colour matrix and the convolution on the GPU: per-pixel programs on
// straight colour (the textures hold premultiplied colour, so each program
// divides by alpha first and multiplies again at its end).

#include <cmath>
#include <cstdio>
#include <vector>

#include "render/filters/ColorMatrixFilter.h"
#include "render/gl/GlRenderer.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/gl/GlProgramObject.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/filters/GpuFilters.h"
#include "render/gl/internal/Gles.h"

#ifdef QZ_HAVE_GLES2
#define QZ_FILTER_UNIFORM1FV(loc, n, v) glUniform1fv(loc, n, v)
#define QZ_FILTER_UNIFORM2FV(loc, n, v) glUniform2fv(loc, n, v)
#else
#define QZ_FILTER_UNIFORM1FV(loc, n, v) ((void)(loc), (void)(n), (void)(v))
#define QZ_FILTER_UNIFORM2FV(loc, n, v) ((void)(loc), (void)(n), (void)(v))
#endif

namespace qz::gl {

namespace {
// The program cache tells shader texts apart by the kind, so two passes with different text need
// different kinds. kUnpremultiplyKind is 258 with bit 16 added; the convolution puts its own
// options from bit 16 up.
constexpr uint32_t kColorMatrixKind = 257, kEmptyKernelKind = 258, kUnpremultiplyKind = 0x10102,
                   kConvolutionKind = 259;
}

// Colour matrix.

int32_t GpuColorMatrixFilter::passCount(const SRECT&, const FilterRectF&) { return 1; }

void GpuColorMatrixFilter::setupPass(int32_t, const SRECT& rect, const SRECT&, GpuFilterPass& p) {
  copyGeometry(rect, p);
  p.programKind = kColorMatrixKind;
}

void GpuColorMatrixFilter::addShaderCode(int32_t, const GpuFilterPass&, GlslProgramBuilder& b) {
  b.addDeclarations(1, "uniform mat4 u_colorFilterMatrix;\nuniform vec4 u_colorFilterBias;\n");
  b.addBody(1, kToStraightColour);
  // The vector stands left of the matrix, so an output channel is the dot product of the colour
  // with one column. The clamp has to come before the multiplication by alpha: a straight red of
  // 1.5 would otherwise end up above its alpha.
  b.addBody(1,
            "cur_color = cur_color*u_colorFilterMatrix + u_colorFilterBias;\ncur_color = clamp(cur_color, 0.0, "
            "1.0);\ncur_color.rgb = cur_color.rgb * cur_color.aaa;\n");
}

void GpuColorMatrixFilter::setUniforms(int32_t, const GpuFilterPass&, GlProgramObject& program, float, float, float,
                                       float) {
  // Twenty values in four rows of five: four multipliers, then the row's offset. A mat4 has no
  // room for the fifth column, so the offsets travel as a separate vector.
  const auto& m = static_cast<const filters::ColorMatrixFilterRecord*>(record)->matrix;
  // Column j of the GL matrix holds the four multipliers of output channel j.
  const float cols[16] = {m[0], m[1], m[2], m[3], m[5], m[6], m[7], m[8], m[10], m[11], m[12], m[13],
                          m[15], m[16], m[17], m[18]};
  program.setUniformMatrix4("u_colorFilterMatrix", cols);
  const float bias[4] = {m[4] / 256, m[9] / 256, m[14] / 256, m[19] / 256};
  program.setUniform4fv("u_colorFilterBias", bias, 1);
}

// Convolution.

int32_t GpuConvolutionFilter::taps() const {
  const auto* c = static_cast<const filters::ConvolutionFilterRecord*>(record);
  // Both sides are tested, not the product: -3 by -3 would give 9 taps. Zero stands for an empty
  // kernel in the other methods.
  if (c->matrixX <= 0 || c->matrixY <= 0) return 0;
  return c->matrixX * c->matrixY;
}

int32_t GpuConvolutionFilter::passCount(const SRECT&, const FilterRectF&) {
  const auto* c = static_cast<const filters::ConvolutionFilterRecord*>(record);
  if (taps() == 0) return 1;
  // The reach of the kernel left of and above its centre, in whole texels: a width of 3 gives 1, a
  // width of 4 gives ceil(1.5) = 2. setupPass and setUniforms read both values, so passCount has
  // to run first.
  halfWidth = std::ceil(float(c->matrixX - 1) * 0.5f);
  halfHeight = std::ceil(float(c->matrixY - 1) * 0.5f);
  return 2;
}

void GpuConvolutionFilter::setupPass(int32_t pass, const SRECT& r, const SRECT&, GpuFilterPass& p) {
  const auto* c = static_cast<const filters::ConvolutionFilterRecord*>(record);
  const int32_t n = taps();
  copyGeometry(r, p);
  // An empty kernel copies the image in one pass, still premultiplied, since addShaderCode adds
  // nothing to the plain read.
  if (n == 0) {
    p.programKind = kEmptyKernelKind;
    return;
  }
  const float w = float(r.xmax - r.xmin), h = float(r.ymax - r.ymin);
  if (pass == 0) {
    p.programKind = kUnpremultiplyKind;
    if (!c->clamp) {
      // The edge colour around the image feeds the edge pixels.
      p.destRect = {halfWidth, halfHeight, halfWidth + w, halfHeight + h};
      // The image gets a frame as wide as the half kernel on all four sides: 100 by 50 with a 3 by
      // 3 kernel lands at 1..101 by 1..51 in an output of 102 by 52.
      p.outputRect.xmax = int32_t(std::nearbyint(w)) + int32_t(2 * halfWidth);
      p.outputRect.ymax = int32_t(std::nearbyint(h)) + int32_t(2 * halfHeight);
      p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
      const int32_t ix0 = int32_t(std::ceil(p.destRect.x0)), ix1 = int32_t(std::floor(p.destRect.x1));
      const int32_t iy0 = int32_t(std::ceil(p.destRect.y0)), iy1 = int32_t(std::floor(p.destRect.y1));
      p.innerRect = SRECT{std::min(ix0, ix1), std::max(ix0, ix1), std::min(iy0, iy1), std::max(iy0, iy1)};
      p.outerRect = p.outputRect;
      // The edge colour isn't multiplied by its alpha, because this layer holds straight colour
      // for the taps to sum.
      const uint32_t e = c->edgeColor;
      p.clearColor[0] = float(e >> 16 & 255) / 255, p.clearColor[1] = float(e >> 8 & 255) / 255;
      p.clearColor[2] = float(e & 255) / 255, p.clearColor[3] = float(e >> 24) / 255;
    }
    return;
  }
  // Taps land on texel centres: nearest reads them exactly, linear only adds rounding.
  p.linearFilter = 0;
  // Whatever changes the text from addShaderCode has to be in the key, the tap count included,
  // since it sizes the arrays and the loop. Nine taps with no options give 0x480103.
  p.programKind = kConvolutionKind | (c->bias != 0 ? 0x10000u : 0u) | (c->clamp ? 0x20000u : 0u) |
                  (c->preserveAlpha ? 0x40000u : 0u) | uint32_t(n) << 19;
  if (!c->clamp) {
    // The padded image one to one, shifted by the half kernel.
    p.sourceRect = {float(r.xmin) + halfWidth, float(r.ymin) + halfHeight, float(r.xmax) + halfWidth,
                    float(r.ymax) + halfHeight};
  }
}

void GpuConvolutionFilter::addShaderCode(int32_t pass, const GpuFilterPass&, GlslProgramBuilder& b) {
  const auto* c = static_cast<const filters::ConvolutionFilterRecord*>(record);
  const int32_t n = taps();
  if (n == 0) return;
  if (pass == 0) {
    b.addBody(1, kToStraightColour);
    return;
  }
  // A kernel of more than kMaxTaps gets no loop: the pass reads one texel and premultiplies it, so
  // the image comes out unconvolved. setUniforms leaves by the same limit because the arrays don't
  // exist then.
  if (n <= kMaxTaps) {
    char line[96];
    std::snprintf(line, sizeof line, "uniform vec2 u_offsets[%d];\n", n);
    b.addDeclarations(1, line);
    std::snprintf(line, sizeof line, "uniform float u_weights[%d];\n", n);
    b.addDeclarations(1, line);
    if (c->bias != 0) b.addDeclarations(1, "uniform float u_bias;\n");
    if (c->clamp) b.addDeclarations(1, "uniform vec2 u_texMinBound;\nuniform vec2 u_texMaxBound;\n");
    // Taken before the sum starts from zero, while cur_color still holds the pixel's own read. It
    // is put back after the bias, which is added to alpha too.
    if (c->preserveAlpha) b.addBody(1, "float alpha = cur_color.a;\n");
    b.addBody(1, "cur_color = vec4(0.0);\n");
    std::snprintf(line, sizeof line, "for( int i = 0; i<%d; ++i ){\n", n);
    b.addBody(1, line);
    b.addBody(1, c->clamp ? "  vec2 texPos = clamp(v_texCoord + u_offsets[i],u_texMinBound,u_texMaxBound);"
                          : "  vec2 texPos = v_texCoord + u_offsets[i];");
    b.addBody(1, "  cur_color += vec4(u_weights[i]) * texture2D(u_texture,texPos);\n}\n");
    if (c->bias != 0) b.addBody(1, "cur_color += vec4(u_bias);\n");
    if (c->preserveAlpha) b.addBody(1, "cur_color.a = alpha;\n");
    // Straight channels past 0..1 would premultiply to other colours.
    b.addBody(1, "cur_color = clamp(cur_color, 0.0, 1.0);\n");
  }
  b.addBody(1, "cur_color.rgb = cur_color.rgb * cur_color.aaa;\n");
}

void GpuConvolutionFilter::setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float,
                                       float, float sx, float sy) {
  const auto* c = static_cast<const filters::ConvolutionFilterRecord*>(record);
  const int32_t n = taps();
  if (pass != 1 || n < 1 || n > kMaxTaps) return;
  std::vector<float> offsets(size_t(n) * 2);
  std::vector<float> weights(static_cast<size_t>(n));
  // A zero divisor leaves the sum undivided instead of making the weights infinite.
  const float q = c->divisor != 0 ? 1 / c->divisor : 1.0f;
  for (int32_t row = 0; row < c->matrixY; ++row)
    for (int32_t col = 0; col < c->matrixX; ++col) {
      const size_t k = size_t(row * c->matrixX + col);
      // Texels from the centre, turned into texture coordinates by sx: three columns give -1, 0
      // and 1, four give -2 to 1.
      offsets[2 * k] = (float(col) - halfWidth) * sx;
      // Kernel rows run down the picture: up the texture when drawn flipped.
      offsets[2 * k + 1] = (renderer->flipY() ? -1.0f : 1.0f) * (float(row) - halfHeight) * sy;
      // A matrix shorter than its stated size counts as zero past its end.
      weights[k] = (k < c->matrix.size() ? c->matrix[k] : 0.0f) * q;
    }
  QZ_FILTER_UNIFORM2FV(program.location("u_offsets"), n, offsets.data());
  QZ_FILTER_UNIFORM1FV(program.location("u_weights"), n, weights.data());
  // The bias is on the 0 to 255 scale: 51 becomes about 0.2.
  if (c->bias != 0) program.setUniform1f("u_bias", c->bias * 0.003921569f);
  if (c->clamp) {
    // Edge texel centres: a linear read at the rectangle's very edge would
    // take half of the texel beyond it.
    program.setUniform2f("u_texMinBound", (p.sourceRect.x0 + 0.5f) * sx, (p.sourceRect.y0 + 0.5f) * sy);
    program.setUniform2f("u_texMaxBound", (p.sourceRect.x1 - 0.5f) * sx, (p.sourceRect.y1 - 0.5f) * sy);
  }
}

}  // namespace qz::gl
