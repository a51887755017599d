// The shadow family on the GPU. Passes: the image into scratch layer 0
// with a one-pixel transparent frame (clamped reads outside it give
// transparent); its alpha as a mask (inverted for inner shadows) in a
// 16-pixel frame; halvings while the radius is large; the blur across and
// down; then one pass reading the kept image and the blurred mask together
// that colours the mask and composites it by the record's flags.

#include <algorithm>
#include <cmath>

#include "render/filters/DropShadowFilter.h"
#include "render/gl/GlProgramObject.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/GradientRampTexture.h"
#include "render/gl/filters/GpuFilters.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/mesh/Paint.h"

namespace qz::gl {

namespace {
// Builds glows, shadows and bevels by blurring an image's alpha and recombining the tinted result
// with a kept copy of the image. passCount turns the record into offsets, growth margins and a
// blur plan, which the other methods then read from the object. setupPass lays out one pass at a
// time and consumes the plan's halving counters, so passes must be set up once each, in ascending
// order, after passCount. addShaderCode and setUniforms recognise the blur and composite passes by
// their distance from the last pass. The composite's uniforms also need the mask rectangle that
// its setupPass stored.
constexpr uint32_t kKeepPass = 267, kMaskPass = 268, kHalvePass = 269, kBlurPass = 270, kFinalPass = 271;
// The frame is used up in two halves: the across blur trims 8 pixels from each side, and the
// composite skips the other 8 to find the mask. The integer 16, 32 and 8 in the rectangles below
// repeat these values, so they must change together.
constexpr float kMaskBorder = 16, kRing = 8;

int32_t roundEdge(float v) { return int32_t(std::nearbyint(v)); }
int32_t ceilEdge(float v) { return int32_t(std::ceil(v)); }

// The cast is unchecked: the record must be a DropShadowFilterRecord or a type derived from it.
const filters::DropShadowFilterRecord& shadowOf(const filters::FilterRecord* r) {
  return *static_cast<const filters::DropShadowFilterRecord*>(r);
}
}  // namespace

// Packs the record's choices that addShaderCode branches on into one number. The kind starts at
// bit 16 and the flags at bit 24, so the pass constants, 267 to 271, fit into the low 16 bits.
uint32_t GpuShadowFilter::kindBase() const {
  const auto& s = shadowOf(record);
  return uint32_t(s.filterKind()) * 65536u | (s.compositeSource ? 1u << 24 : 0u) | (s.knockout ? 1u << 25 : 0u) |
         (s.inner ? 1u << 26 : 0u) | (s.twoSided ? 1u << 27 : 0u) | (s.fullBevel ? 1u << 28 : 0u);
}

// Tells whether the mask is inverted. The mask shader and the clear colour must both follow this
// answer, or the frame would not match the mask's outside. A gradient glow keeps the plain alpha
// even when inner.
bool GpuShadowFilter::innerStyle() const {
  const auto& s = shadowOf(record);
  return s.inner && s.filterKind() != filters::kGradientGlow;
}

// Must run at the start of each apply, because it refills the halving counters that setupPass
// counts down to zero. An image without width or height gives 0 passes.
int32_t GpuShadowFilter::passCount(const SRECT& rect, const FilterRectF& bounds) {
  const auto& s = shadowOf(record);
  // 1. The offset in target pixels.
  const float angle = float(s.angle);
  // Rounds to whole pixels with halves going up: 2.5 becomes 3 and -2.5 becomes -2. The angle is
  // in radians.
  offsetX = float(std::floor(std::cos(double(angle)) * double(float(scaleX * float(s.distance))) + 0.5));
  offsetY = float(std::floor(std::sin(double(angle)) * double(float(scaleY * float(s.distance))) + 0.5));
  // Rows are mirrored when the renderer draws flipped, so a downward shift has to change sign to
  // stay downward on screen.
  if (renderer->flipY()) offsetY = -offsetY;
  // 2. Sizes.
  kernel.boundsWidth = bounds.width();
  kernel.boundsHeight = bounds.height();
  imageWidth = float(rect.xmax - rect.xmin);
  imageHeight = float(rect.ymax - rect.ymin);
  if (imageWidth <= 0 || imageHeight <= 0) return 0;
  // 3. The blur.
  kernel.plan(s.quality, s.blurX, s.blurY, scaleX, scaleY, imageWidth, imageHeight);
  // 4. How far the output reaches past the image.
  const float ex = std::ceil(kernel.radiusX), ey = std::ceil(kernel.radiusY);
  // A two-sided filter reads the mask at both plus and minus the offset, so opposite sides grow
  // equally. A radius of 3.5 with an offset of -3 gives 4 + 3 = 7 pixels on the left and on the
  // right.
  if (s.twoSided) {
    growLeft = growRight = ex + std::fabs(offsetX);
    growTop = growBottom = ey + std::fabs(offsetY);
  } else {
    growLeft = growTop = growRight = growBottom = 0;
    // A side grows only if the shifted blur passes the image's edge there. With radius 4 and
    // offset 3 the left grows by 1 and the right by 7; with offset 10 the left stays 0 and the
    // right grows by 14. The tests keep the growth from going negative.
    if (offsetX - kernel.radiusX < 0) growLeft = ex - offsetX;
    if (offsetY - kernel.radiusY < 0) growTop = ey - offsetY;
    if (kernel.radiusX + offsetX > 0) growRight = ex + offsetX;
    if (kernel.radiusY + offsetY > 0) growBottom = ey + offsetY;
  }
  // The fixed five are keep, mask, across, down and composite. Both directions can halve in the
  // same pass, so the larger count decides: 2 and 1 halvings give 7 passes, with halving in passes
  // 2 and 3.
  kernel.passes = std::max(kernel.halvingsX, kernel.halvingsY) + 5;
  return kernel.passes;
}

// The rectangle r is the previous pass's output, so each branch relies on the frame its
// predecessor left around the image.
void GpuShadowFilter::setupPass(int32_t pass, const SRECT& r, const SRECT&, GpuFilterPass& p) {
  const float w = float(r.xmax - r.xmin), h = float(r.ymax - r.ymin);
  const uint32_t base = kindBase();
  const int32_t last = kernel.passes - 1;
  // Outside the image alpha is 0, which an inverted mask turns into 1. The cleared surroundings
  // need that same value, or the blur would draw a false edge along the image's bounds.
  const float clear = innerStyle() ? 1.0f : 0.0f;
  auto setClearColour = [&] { p.clearColor[0] = p.clearColor[1] = p.clearColor[2] = p.clearColor[3] = clear; };
  const float fx = kernel.factorX, fy = kernel.factorY;

  if (pass == 0) {
    // The image kept in scratch layer 0 inside a transparent frame.
    p.programKind = base + kKeepPass;
    p.flags = GpuFilterPass::kIntoKeepLayer | GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
    p.sourceRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
    // The image moves in by one pixel: 100 x 50 lands at (1, 1) to (101, 51) in an output of 102 x
    // 52.
    p.destRect = {1, 1, imageWidth + 1, imageHeight + 1};
    keepRect = SRECT{1, roundEdge(imageWidth + 1), 1, roundEdge(imageHeight + 1)};
    p.outputRect = SRECT{0, roundEdge(imageWidth + 2), 0, roundEdge(imageHeight + 2)};
    // Rounded inwards, so that pixels the quad covers only in part are cleared too.
    p.innerRect = SRECT{ceilEdge(p.destRect.x0), int32_t(std::floor(p.destRect.x1)), ceilEdge(p.destRect.y0),
                        int32_t(std::floor(p.destRect.y1))};
    p.outerRect = SRECT{-ceilEdge(growLeft), p.outputRect.xmax + ceilEdge(growRight), -ceilEdge(growTop),
                        p.outputRect.ymax + ceilEdge(growBottom)};
    return;
  }
  if (pass == 1) {
    // The mask, in a 16-pixel frame when nothing is halved.
    p.programKind = base + kMaskPass;
    // Strips the one-pixel frame of the kept copy; the 2 taken from the sizes below is that frame.
    p.sourceRect = {float(r.xmin) + 1, float(r.ymin) + 1, float(r.xmax) - 1, float(r.ymax) - 1};
    p.destRect = {0, 0, w - 2, h - 2};
    p.outputRect = SRECT{0, roundEdge(w - 2), 0, roundEdge(h - 2)};
    // The blur needs the frame in its input. If halvings follow, the last of them adds it instead,
    // so that it measures 16 pixels at the reduced size.
    if (kernel.halvingsX == 0 && kernel.halvingsY == 0) {
      p.destRect = {kMaskBorder, kMaskBorder, w - 2 + kMaskBorder, h - 2 + kMaskBorder};
      p.outputRect.xmax += 32, p.outputRect.ymax += 32;
      p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
      p.innerRect = SRECT{16, int32_t(std::floor(p.destRect.x1)), 16, int32_t(std::floor(p.destRect.y1))};
      p.outerRect = SRECT{-ceilEdge(growLeft / fx), p.outputRect.xmax + ceilEdge(growRight / fx), -ceilEdge(growTop / fy),
                          p.outputRect.ymax + ceilEdge(growBottom / fy)};
      setClearColour();
    }
    return;
  }
  // From here on passes read between texels: halving averages neighbours, the blur reads taps in
  // pairs, and the composite scales the mask back up. The two passes above copy one to one.
  p.linearFilter = 1;
  if (pass < last - 2) {
    // Halving, one direction at a time as its count allows.
    p.programKind = base + kHalvePass;
    p.sourceRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
    float w2 = w, h2 = h;
    // Rounding up keeps the last column of an odd width: 101 becomes 51. The counter drops here,
    // so the test below sees both at zero during the last halving pass and adds the frame there.
    if (kernel.halvingsX != 0) w2 = std::ceil(w * 0.5f), --kernel.halvingsX;
    if (kernel.halvingsY != 0) h2 = std::ceil(h * 0.5f), --kernel.halvingsY;
    p.destRect = {0, 0, w2, h2};
    p.outputRect = SRECT{0, roundEdge(w2), 0, roundEdge(h2)};
    if (kernel.halvingsX == 0 && kernel.halvingsY == 0) {
      p.destRect = {kMaskBorder, kMaskBorder, w2 + kMaskBorder, h2 + kMaskBorder};
      p.outputRect = SRECT{0, roundEdge(w2) + 32, 0, roundEdge(h2) + 32};
      p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
      p.innerRect = SRECT{16, int32_t(std::floor(w2 + kMaskBorder)), 16, int32_t(std::floor(h2 + kMaskBorder))};
      p.outerRect = p.outputRect;
      setClearColour();
    }
    return;
  }
  if (pass == last - 2) {
    // Across, 8 pixels in from the frame's edge, the ring around it cleared.
    const FilterRectF s{float(r.xmin) + kRing, float(r.ymin) + kRing, float(r.xmax) - kRing, float(r.ymax) - kRing};
    p.programKind = base + kBlurPass + (uint32_t(kernel.tapsX) << 28);
    p.sourceRect = p.destRect = s;
    p.outputRect = SRECT{roundEdge(s.x0), roundEdge(s.x1), roundEdge(s.y0), roundEdge(s.y1)};
    p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
    p.innerRect = p.outputRect;
    // The down pass reads above and below the rectangle drawn here, so this ring must hold the
    // mask's outside value and not leftovers in the scratch layer.
    p.outerRect = SRECT{p.outputRect.xmin - 8, p.outputRect.xmax + 8, p.outputRect.ymin - 8, p.outputRect.ymax + 8};
    setClearColour();
    return;
  }
  if (pass == last - 1) {
    // Down, in place.
    p.programKind = base + kBlurPass + (uint32_t(kernel.tapsY) << 28);
    p.sourceRect = p.destRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
    p.outputRect = r;
    p.flags = GpuFilterPass::kClear | GpuFilterPass::kClearOutside;
    // Equal rectangles leave no area between them to clear.
    p.innerRect = p.outerRect = r;
    return;
  }
  // The composite of the kept image (u_texture0) and the blurred mask.
  p.programKind = base + kFinalPass;
  p.flags = GpuFilterPass::kTwoTextures;
  // As large as destRect, so the image is read one to one; the 1 skips its transparent frame.
  p.keepRect = {1 - growLeft, 1 - growTop, imageWidth + 1 + growRight, imageHeight + 1 + growBottom};
  // Growth is in full-size pixels and has to be divided by the downsampling. For a 200-pixel image
  // halved once and grown by 7 on each side, r spans 8 to 124 and the source 12.5 to 119.5: 107
  // texels spread over 214 pixels.
  p.sourceRect = {float(r.xmin) + kRing - growLeft / fx, float(r.ymin) + kRing - growTop / fy,
                  float(r.xmax) - kRing + growRight / fx, float(r.ymax) - kRing + growBottom / fy};
  // Kept for setUniforms, which limits the mask reads to it.
  maskRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
  p.destRect = {0, 0, imageWidth + growLeft + growRight, imageHeight + growTop + growBottom};
  p.outputRect = SRECT{0, roundEdge(p.destRect.x1), 0, roundEdge(p.destRect.y1)};
  // The output starts left of and above the image by the growth, so its origin shifts by that
  // much.
  p.offset[0] = -growLeft, p.offset[1] = -growTop;
}

// The keep and halving passes add nothing, as they only copy the sampled colour.
void GpuShadowFilter::addShaderCode(int32_t pass, const GpuFilterPass&, GlslProgramBuilder& b) {
  const auto& s = shadowOf(record);
  const int32_t last = kernel.passes - 1;
  if (pass == 1) {
    // Every channel gets the mask value, so the composite may read it as r, x or a whole vector.
    b.addBody(1, innerStyle() ? "cur_color.rgba = vec4(1.0-cur_color.a);\n" : "cur_color = vec4(cur_color.a);\n");
    return;
  }
  if (pass == last - 2) return GpuBlurKernel::addTapShaderCode(kernel.tapsX, b);
  if (pass == last - 1) return GpuBlurKernel::addTapShaderCode(kernel.tapsY, b);
  if (pass != last) return;
  // 1. The mask read at the offset, kept inside the mask.
  const int32_t kind = s.filterKind();
  b.addDeclarations(1, "uniform float strength;\n");
  b.addDeclarations(1, "uniform vec2 dropShadowOffset;\n");
  b.addDeclarations(1, "uniform vec2 minDropShadowBounds;\n");
  b.addDeclarations(1, "uniform vec2 maxDropShadowBounds;\n");
  // The grown output and the offset can both lead outside the mask, hence the clamp after each
  // shift.
  b.addBody(1, "vec2 clampedPos =  v_texCoord1+dropShadowOffset;\n");
  b.addBody(1, "clampedPos = clamp(clampedPos,minDropShadowBounds,maxDropShadowBounds);\n");
  // 2. The shadow's colour.
  if (s.twoSided) {
    // The difference of the two reads is signed: it is positive on one side of an edge, negative
    // on the other and zero in flat areas.
    b.addBody(1,
              "vec4 dropShadow = texture2D(u_texture1, clampedPos );\nclampedPos =  "
              "v_texCoord1-dropShadowOffset;\nclampedPos = "
              "clamp(clampedPos,minDropShadowBounds,maxDropShadowBounds);\ndropShadow -= texture2D(u_texture1, "
              "clampedPos );\ndropShadow *= vec4(strength);\n");
    if (kind == filters::kGradientBevel) {
      b.addDeclarations(1, "uniform sampler2D u_ramp;\n");
      b.bindSampler(2, "u_ramp", 1);
      // Maps -1 to 1 onto the ramp's 0 to 1, with flat areas at the middle, 0.5. An inverted mask
      // already flips the difference, so only the outer form negates it: 0.8 - 0.2 negated and 0.2
      // - 0.8 both give -0.6.
      b.addBody(1, s.inner ? "vec2 UV = vec2(( dropShadow.x)*0.5 + 0.5,0.5);\n"
                           : "vec2 UV = vec2((-dropShadow.x)*0.5 + 0.5,0.5);\n");
      b.addBody(1, "UV.x = clamp(UV.x,0.0,1.0);\n");
      b.addBody(1, "dropShadow = texture2D(u_ramp,UV);\n");
    } else {
      if (!s.inner) b.addBody(1, "dropShadow = -dropShadow;\n");
      b.addDeclarations(1, "uniform vec4 constColor0;\n");
      b.addDeclarations(1, "uniform vec4 constColor1;\n");
      b.addBody(1,
                "if( dropShadow.r > 0.0 )\n\tdropShadow = constColor0*min(1.0,dropShadow.r);\nelse\n\tdropShadow = "
                "constColor1*min(1.0,-dropShadow.r);\n");
    }
  } else {
    // Strength can push the mask above 1, so it saturates: 0.6 at strength 2 gives 1.
    b.addBody(1, "vec4 dropShadow = vec4(min(1.0,texture2D(u_texture1, clampedPos ).r * strength));\n");
    if (kind == filters::kGradientGlow) {
      b.addDeclarations(1, "uniform sampler2D u_ramp;\n");
      b.bindSampler(2, "u_ramp", 1);
      b.addBody(1, "dropShadow = texture2D(u_ramp,vec2(dropShadow.x,0.5));\n");
    } else {
      b.addDeclarations(1, "uniform vec4 constColor0;\n");
      b.addBody(1, "dropShadow *= constColor0;\n");
    }
  }
  // 3. The composite.
  const bool bevelLike = kind == filters::kBevel || kind == filters::kGradientGlow || kind == filters::kGradientBevel;
  // Colours here are premultiplied. A factor of cur_color.a keeps the shadow inside the image, and
  // 1.0-cur_color.a puts it behind. The inner composite divides by alpha, blends, and multiplies
  // back, leaving alpha and so the outline unchanged. For colour 0.4 at alpha 0.5 and shadow 0.25
  // at alpha 0.5: 0.8 * 0.5 + 0.25 = 0.65, stored as 0.325. Its zero-alpha test discards the
  // result of dividing by zero.
  const char* body;
  if (s.knockout && s.inner)
    body = "cur_color = dropShadow * vec4(cur_color.a);\n";
  else if (s.knockout)
    body = bevelLike && s.fullBevel ? "cur_color = dropShadow;\n" : "cur_color = dropShadow * vec4(1.0-cur_color.a);\n";
  else if (s.inner)
    body = s.compositeSource ? "cur_color.rgb = cur_color.rgb * vec3(1.0/cur_color.a);\nif( cur_color.a == 0.0 ) "
                               "cur_color.rgb = vec3(0.0);\ncur_color.rgb = cur_color.rgb*vec3(1.0-dropShadow.a) + "
                               "dropShadow.rgb;\ncur_color.rgb *= vec3(cur_color.a);\n"
                             : "cur_color = dropShadow * vec4(cur_color.a);\n";
  else if (bevelLike)
    body = s.fullBevel ? "cur_color = cur_color*vec4(1.0-dropShadow.a) + dropShadow;\n"
                       : "cur_color = cur_color + dropShadow*vec4(1.0-cur_color.a);\n";
  else
    body = s.compositeSource ? "cur_color = cur_color +dropShadow*vec4(1.0-cur_color.a);\n"
                             : "cur_color = dropShadow;\n";
  b.addBody(1, body);
}

void GpuShadowFilter::setUniforms(int32_t pass, const GpuFilterPass&, GlProgramObject& program, float, float,
                                  float sx, float sy) {
  const auto& s = shadowOf(record);
  const int32_t last = kernel.passes - 1;
  if (pass == last - 2)
    return GpuBlurKernel::setTapUniforms(kernel.tapsX, true, kernel.box, kernel.radiusX, kernel.factorX, sx,
                                         program);
  if (pass == last - 1)
    return GpuBlurKernel::setTapUniforms(kernel.tapsY, false, kernel.box, kernel.radiusY, kernel.factorY, sy,
                                         program);
  if (pass != last) return;
  // Reading at minus the offset moves the shadow by plus the offset. An offset of 3 at
  // downsampling 2 is 1.5 mask texels, which sx turns into texture coordinates.
  program.setUniform2f("dropShadowOffset", -offsetX / kernel.factorX * sx, -offsetY / kernel.factorY * sy);
  // Edge texel centres: a linear read at the mask's very edge would take
  // half of a texel outside it, which no pass wrote.
  program.setUniform2f("minDropShadowBounds", (maskRect.x0 + 0.5f) * sx, (maskRect.y0 + 0.5f) * sy);
  program.setUniform2f("maxDropShadowBounds", (maskRect.x1 - 0.5f) * sx, (maskRect.y1 - 0.5f) * sy);
  const int32_t kind = s.filterKind();
  // Stays null unless the bind below succeeds, so afterPass undoes only a binding that was made.
  rampTexture = nullptr;
  if (kind == filters::kGradientGlow || kind == filters::kGradientBevel) {
    const auto& g = static_cast<const filters::GradientFilterRecord&>(s).gradient;
    GradientPaint paint(0);
    // No stop draws nothing: one transparent stop (the record stays as it is).
    const uint8_t noRatio = 255;
    const uint32_t noColour = 0;
    if (g.count == 0)
      paint.setStops(1, &noColour, &noRatio);
    else
      paint.setStops(g.count, g.colors, g.ratios);
    paint.rehash();
    ColorTransformRecord identity;
    rampTexture = renderer->rampTextureFor(paint, identity);
    if (rampTexture && rampTexture->bind(*renderer, 2, 0, 3)) {
      // glTexParameteri acts on the texture of the active unit, so unit 2, the one u_ramp samples,
      // has to be selected first.
      glActiveTexture(GL_TEXTURE2);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      // Without clamping, a coordinate of exactly 1.0 could wrap round to the ramp's first colour.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
      rampTexture = nullptr;
    }
  } else {
    float c[4];
    GlDisplayListRenderer::solidColourValues(s.color, c);
    program.setUniform4fv("constColor0", c, 1);
    if (kind == filters::kBevel) {
      GlDisplayListRenderer::solidColourValues(s.secondColor, c);
      program.setUniform4fv("constColor1", c, 1);
    }
  }
  // Strength is stored in 256ths: 256 means 1.0 and 384 means 1.5.
  program.setUniform1f("strength", float(s.strength) / 256);
}

// Forgetting the texture after the unbind keeps the pointer from outliving the pass that used it.
void GpuShadowFilter::afterPass(int32_t pass) {
  if (pass == kernel.passes - 1 && rampTexture) {
    rampTexture->unbind(*renderer, 2);
    rampTexture = nullptr;
  }
}

}  // namespace qz::gl
