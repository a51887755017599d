// The blur on the GPU and the kernel the shadow family shares. Instead of
// repeated box passes the image is halved until the radius is at most 4
// texels; one horizontal and one vertical pass of at most 9 taps (5 reads,
// each pair of taps one linear read between them) then blur it, and the
// final pass scales it back up.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/filters/BlurFilter.h"
#include "render/filters/FilterRecord.h"
#include "render/gl/GlProgramObject.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/filters/GpuFilters.h"
#include "render/gl/internal/Gles.h"

#ifdef QZ_HAVE_GLES2
// Array uploads for the tap weights and offsets; n counts array elements, so the vec2 form reads 2
// * n floats.
#define QZ_BLUR_UNIFORM1FV(loc, n, v) glUniform1fv(loc, n, v)
#define QZ_BLUR_UNIFORM2FV(loc, n, v) glUniform2fv(loc, n, v)
#else
#define QZ_BLUR_UNIFORM1FV(loc, n, v) ((void)(loc), (void)(n), (void)(v))
#define QZ_BLUR_UNIFORM2FV(loc, n, v) ((void)(loc), (void)(n), (void)(v))
#endif

namespace qz::gl {

namespace {
// Kinds fit in the low 16 bits, which leaves the bits above free for the tap count that setupPass
// adds to kBlurTapsKind.
constexpr uint32_t kBlurCopyKind = 260, kBlurFirstKind = 261, kBlurHalveKind = 262, kBlurTapsKind = 263,
                   kBlurFinalKind = 264;
// Must exceed the reach of the taps, which is under 8 texels. The final pass takes the same border
// off again.
constexpr float kBorder = 16;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t nearest(float v) { return int32_t(std::nearbyint(v)); }

// The image at (16, 16) in a transparent frame 16 pixels wide.
void addBorder(GpuFilterPass& p, float w, float h) {
  p.destRect = {kBorder, kBorder, w + kBorder, h + kBorder};
  // The 32 is twice kBorder and has to change with it. An image 100 wide lands at 16..116 in an
  // output of 0..132.
  p.outputRect = SRECT{0, nearest(w) + 32, 0, nearest(h) + 32};
  p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
  p.innerRect = SRECT{16, int32_t(std::floor(w + kBorder)), 16, int32_t(std::floor(h + kBorder))};
  p.outerRect = p.outputRect;
}
}  // namespace

// The kernel.

void GpuBlurKernel::planDirection(float r, float size, float& factor, int32_t& halvings) {
  // Finds how often one direction is halved and by how much it really shrinks. Sizes round up, so
  // factor can be less than 2 to the power of halvings: radius 10 on 101 pixels goes 101, 51, 26,
  // giving 2 halvings and a factor of 101 / 26 = 3.885.
  factor = 1, halvings = 0;
  float s = size;
  // NOTE: an empty input has nothing to halve (0 / 0 otherwise).
  while (r > 4 && s > 0) {
    r *= 0.5f;
    const float half = std::ceil(s * 0.5f);
    factor = factor * s / half;
    ++halvings;
    if (half < 1) break;
    s = half;
  }
}

// Takes the radius in shrunken texels. Continuing the example, 10 / 3.885 = 2.57 gives 5. The
// count is odd or zero, which the pairing in foldedWeights relies on.
int32_t GpuBlurKernel::tapCount(float v) {
  if (v == 0) return 0;
  if (v <= 2) return 3;
  if (v <= 4) return 5;
  if (v <= 6) return 7;
  return 9;
}

void GpuBlurKernel::plan(int32_t quality, double blurX, double blurY, float sx, float sy, float width,
                         float height) {
  box = quality == 1;
  // Quality 0 leaves both radii at zero, which plans no halvings and no taps.
  radiusX = radiusY = 0;
  if (quality != 0) {
    const float f = float(filters::qualityExtentFactor(quality));
    // Only the part of the blur beyond one pixel is scaled, so a blur of 1 stays one pixel wide at
    // any scale. A blur of 5 at scale 2 gives (5 - 1) * 2 + 1 = 9, then times f / 2.
    radiusX = std::max(float(blurX - 1) * sx + 1, 1.0f) * f * 0.5f;
    radiusY = std::max(float(blurY - 1) * sy + 1, 1.0f) * f * 0.5f;
    // Half a texel or less is no blur (the CPU's box of one pixel); a radius
    // up to 1 is the CPU's box of up to two pixels, three taps here.
    if (radiusX <= 0.5f) radiusX = 0;
    if (radiusY <= 0.5f) radiusY = 0;
  }
  planDirection(radiusX, width, factorX, halvingsX);
  planDirection(radiusY, height, factorY, halvingsY);
  // Uses the factors planDirection has just set, so the order matters.
  tapsX = tapCount(radiusX / factorX);
  tapsY = tapCount(radiusY / factorY);
}

// Computes weights for the centre and n - 1 texels to one side, then folds neighbouring pairs into
// single linear reads that the shader mirrors to the other side. Here r is in unshrunk pixels and
// f converts from texels.
void GpuBlurKernel::foldedWeights(int32_t n, bool boxWeights, float r, float f, float weights[5],
                                  float distances[4]) {
  n = std::min(n, 9);
  float w[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  if (boxWeights) {
    // Full weight inside the box and a fraction at its edge: r / f = 3 gives c = 2.5, so the side
    // weights are 1, 1, 0.5, 0 and the sum is 1 + 2 * 2.5 = 6, the full box width.
    const float c = std::max(r / f - 0.5f, 0.0f);
    for (int k = 1; k < n; ++k) w[k] = c >= float(k) ? 1.0f : c > float(k - 1) ? c - float(k - 1) : 0.0f;
  } else {
    // The radius covers three standard deviations; distances are multiplied by f to be in the same
    // unit as r.
    const float sigma = r * 0.33333334f;
    for (int k = 1; k < n; ++k) {
      const float d = float(k) * f;
      w[k] = std::exp(-(d * d) / (2 * sigma * sigma));
    }
  }
  // Side weights count twice because each is used on both sides; after the division the blur keeps
  // overall brightness.
  float sum = w[0];
  for (int k = 1; k < n; ++k) sum += 2 * w[k];
  for (int k = 0; k < n; ++k) w[k] *= 1 / sum;
  weights[0] = w[0];
  for (int j = 0; j < (n - 1) / 2; ++j) {
    const float a = w[2 * j + 1], b = w[2 * j + 2];
    weights[j + 1] = a + b;
    // A linear read between two texels returns their weighted mix when placed at b / (a + b) from
    // the nearer one. Weights 1 and 1 at distances 1 and 2 give a read at 1.5; an empty pair gets
    // distance 0 with weight 0.
    distances[j] = a + b == 0 ? 0.0f : b / (a + b) + float(2 * j + 1);
  }
}

void GpuBlurKernel::addTapShaderCode(int32_t n, GlslProgramBuilder& b) {
  if (n < 3) return;
  // Pairs per side, as in foldedWeights: 9 taps give 4 offsets, 5 weights and 8 varyings. Stage 0
  // computes the coordinates and stage 1 reads them, so the varyings are declared in both.
  const int32_t m = n >> 1;
  char line[160];
  std::snprintf(line, sizeof line, "uniform float weight[%d];\n", m + 1);
  b.addDeclarations(1, line);
  std::snprintf(line, sizeof line, "uniform vec2 offset[%d];\n", m);
  b.addDeclarations(0, line);
  for (int32_t i = 0; i <= n - 2; ++i) {
    std::snprintf(line, sizeof line, "varying vec2 v_tapCoord%d;\n", i);
    b.addDeclarations(1, line);
    b.addDeclarations(0, line);
  }
  // Expects cur_color to hold the centre sample already; the side reads are then added to it.
  b.addBody(1, "cur_color *= weight[0];\n");
  for (int32_t j = 0; j < m; ++j) {
    std::snprintf(line, sizeof line,
                  "  cur_color += (texture2D(u_texture, v_tapCoord%d)+\n\t\t\t\t   texture2D(u_texture, "
                  "v_tapCoord%d))*weight[%d];\n",
                  2 * j, 2 * j + 1, j + 1);
    b.addBody(1, line);
    std::snprintf(line, sizeof line, "  v_tapCoord%d = v_texCoord + offset[%d];\n  v_tapCoord%d = v_texCoord - offset[%d];\n",
                  2 * j, j, 2 * j + 1, j);
    b.addBody(0, line);
  }
}

// Needs the same n as addTapShaderCode, since that sized the arrays. The texel argument turns
// distances in texels into texture coordinates along the blurred axis.
void GpuBlurKernel::setTapUniforms(int32_t n, bool horizontal, bool boxWeights, float r, float f, float texel,
                                   GlProgramObject& program) {
  if (n < 3) return;
  n = std::min(n, 9);
  const int32_t m = n >> 1;
  float weights[5] = {}, distances[4] = {};
  foldedWeights(n, boxWeights, r, f, weights, distances);
  float offsets[8] = {};
  for (int32_t j = 0; j < m; ++j) {
    offsets[2 * j] = horizontal ? distances[j] * texel : 0.0f;
    offsets[2 * j + 1] = horizontal ? 0.0f : distances[j] * texel;
  }
  QZ_BLUR_UNIFORM1FV(program.location("weight"), m + 1, weights);
  QZ_BLUR_UNIFORM2FV(program.location("offset"), m, offsets);
}

// The blur filter.

int32_t GpuBlurFilter::passCount(const SRECT& rect, const FilterRectF& bounds) {
  const auto* b = static_cast<const filters::BlurFilterRecord*>(record);
  quality = b->quality;
  if (quality == 0) return 1;
  kernel.boundsWidth = bounds.width();
  kernel.boundsHeight = bounds.height();
  kernel.plan(quality, b->blurX, b->blurY, scaleX, scaleY, float(rect.xmax - rect.xmin), float(rect.ymax - rect.ymin));
  // One first pass, the halvings, one across, one down and the final one: halvings of 2 and 0 make
  // 6 passes, numbered 0 to 5.
  kernel.passes = std::max(kernel.halvingsX, kernel.halvingsY) + 4;
  return kernel.passes;
}

// Passes must run in order after passCount, because halving uses up the counters in the kernel. A
// second run needs a new plan.
void GpuBlurFilter::setupPass(int32_t pass, const SRECT& r, const SRECT&, GpuFilterPass& p) {
  const float w = float(r.xmax - r.xmin), h = float(r.ymax - r.ymin);
  GpuBlurKernel& k = kernel;
  if (pass == 0) {
    copyGeometry(r, p);
    p.programKind = quality == 0 ? kBlurCopyKind : kBlurFirstKind;
    // The border is added once: here if nothing is halved, otherwise with the last halving.
    if (quality != 0 && k.halvingsX == 0 && k.halvingsY == 0) addBorder(p, w, h);
    return;
  }
  // The folded taps depend on linear filtering, since they read between texels.
  p.linearFilter = 1;
  const int32_t last = k.passes - 1;
  if (pass < last - 2) {
    // Halving, one direction at a time as its count allows.
    p.programKind = kBlurHalveKind;
    p.sourceRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
    float w2 = w, h2 = h;
    // A direction that has run out of halvings keeps its size while the other goes on.
    if (k.halvingsX != 0) w2 = std::ceil(w * 0.5f), --k.halvingsX;
    if (k.halvingsY != 0) h2 = std::ceil(h * 0.5f), --k.halvingsY;
    p.destRect = {0, 0, w2, h2};
    p.outputRect = SRECT{0, nearest(w2), 0, nearest(h2)};
    if (k.halvingsX == 0 && k.halvingsY == 0) addBorder(p, w2, h2);
    return;
  }
  if (pass < last) {
    // Across, then down, in place.
    const bool across = pass == last - 2;
    // The tap count is part of the kind because the shader text differs with it: 5 taps give 263 +
    // 5 * 65536 = 327943.
    p.programKind = kBlurTapsKind + uint32_t(across ? k.tapsX : k.tapsY) * 65536u;
    p.sourceRect = p.destRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
    p.outputRect = r;
    p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
    p.innerRect = p.outerRect = r;
    return;
  }
  // Back to the object's size, grown by the radius on every side.
  p.programKind = kBlurFinalKind;
  const float ex = std::ceil(k.radiusX), ey = std::ceil(k.radiusY);
  // Converts the growth into shrunken texels: with 26 texels of content for a width of 101 and ex
  // = 10, kx = 26 * 10 / 101 = 2.57. An empty width skips the division.
  const float kx = k.boundsWidth > 0 ? (w - 32) * ex / k.boundsWidth : 0;
  const float ky = k.boundsHeight > 0 ? (h - 32) * ey / k.boundsHeight : 0;
  p.sourceRect = {float(r.xmin) + kBorder - kx, float(r.ymin) + kBorder - ky, float(r.xmax) - kBorder + kx,
                  float(r.ymax) - kBorder + ky};
  p.destRect = {0, 0, k.boundsWidth + 2 * ex, k.boundsHeight + 2 * ey};
  p.outputRect = SRECT{0, nearest(p.destRect.x1), 0, nearest(p.destRect.y1)};
  // The result starts ex and ey before the object, so this shift keeps the image in place.
  p.offset[0] = -ex, p.offset[1] = -ey;
}

void GpuBlurFilter::addShaderCode(int32_t pass, const GpuFilterPass&, GlslProgramBuilder& b) {
  if (quality == 0 || pass == 0) return;
  const int32_t last = kernel.passes - 1;
  // These pass numbers must agree with setupPass and setUniforms. With zero taps nothing is added
  // and the pass is a plain copy.
  if (pass == last - 2) GpuBlurKernel::addTapShaderCode(kernel.tapsX, b);
  if (pass == last - 1) GpuBlurKernel::addTapShaderCode(kernel.tapsY, b);
}

void GpuBlurFilter::setUniforms(int32_t pass, const GpuFilterPass&, GlProgramObject& program, float, float,
                                float sx, float sy) {
  if (quality == 0 || pass == 0) return;
  const int32_t last = kernel.passes - 1;
  if (pass == last - 2)
    GpuBlurKernel::setTapUniforms(kernel.tapsX, true, kernel.box, kernel.radiusX, kernel.factorX, sx, program);
  if (pass == last - 1)
    GpuBlurKernel::setTapUniforms(kernel.tapsY, false, kernel.box, kernel.radiusY, kernel.factorY, sy, program);
}

}  // namespace qz::gl
