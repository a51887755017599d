/*
 * Runs an object's filters on the GPU as a chain of quad draws. applyFilters collects the GPU form
 * of the records and calls apply on one after the other; apply lets the filter set up its passes,
 * gets their programs from programFor and draws them with drawPass. Results in between live in the
 * renderer's scratch layers: 1 holds the latest, 2 takes the next, 0 is an image kept for passes
 * with two textures. The last pass of the last filter draws to the current target with the
 * object's blend mode and colour transform.
 */
#include "render/gl/filters/GpuFilter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/filters/GpuDisplacementFilter.h"
#include "render/gl/filters/GpuFilters.h"
#include "render/gl/internal/Gles.h"

namespace qz::gl {

// Fully transparent pixels become 0 here, where a plain division would divide by zero.
const char* const kToStraightColour = "cur_color.rgb *= (cur_color.a == 0.0) ? 0.0 : (1.0 / cur_color.a);\n";

// Sets up a one to one copy: r is read whole and written at the origin, from where apply moves a
// final pass into place.
void copyGeometry(const SRECT& r, GpuFilterPass& p) {
  const float w = float(r.xmax - r.xmin), h = float(r.ymax - r.ymin);
  p.sourceRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
  p.destRect = {0, 0, w, h};
  p.outputRect = SRECT{0, int32_t(std::nearbyint(w)), 0, int32_t(std::nearbyint(h))};
}

namespace {

// Column-major: scale (sx, sy), then translation (tx, ty).
void scaleTranslate(float sx, float sy, float tx, float ty, float out[16]) {
  const float m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1};
  std::copy(std::begin(m), std::end(m), out);
}

// 256 is a factor of one. A transform that passes this test lets apply use the shorter program
// without colour transform code.
bool isIdentityTransform(const ColorTransformRecord& ct) {
  return ct.redMultiplier == 256 && ct.greenMultiplier == 256 && ct.blueMultiplier == 256 &&
         ct.alphaMultiplier == 256 && ct.redOffset == 0 && ct.greenOffset == 0 && ct.blueOffset == 0 &&
         ct.alphaOffset == 0;
}

bool scalesAlphaOnly(const ColorTransformRecord& ct) {
  // The cast turns a negative multiplier into a large value, -1 into 65535, so just 0..256 passes.
  // Within that range, scaling all four premultiplied channels by one factor needs no division and
  // no clamp.
  return uint16_t(ct.alphaMultiplier) <= 256 && ct.redMultiplier == 256 && ct.greenMultiplier == 256 &&
         ct.blueMultiplier == 256 && ct.alphaOffset == 0 && ct.redOffset == 0 && ct.greenOffset == 0 &&
         ct.blueOffset == 0;
}

constexpr const char* kPassVertexHead =
    "precision mediump float;\nattribute vec2 a_position;\nuniform vec4 u_viewTransform;\nuniform mat4 u_modelMatrix;\n";
constexpr const char* kPassVertexTail =
    "vec4 world_pos = u_modelMatrix * object_pos;\ngl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + "
    "u_viewTransform.zw,world_pos.z),1.0);\n";

// The key option bit of an alpha-only final colour transform: its program
// differs from the full transform's.
constexpr uint32_t kAlphaOnlyOption = 0x2000;

}  // namespace

int32_t GpuFilter::kind() const { return record->filterKind(); }

// Finds the pass's program in the renderer's cache or builds it. On a hit addShaderCode isn't
// called, so programKind has to differ wherever a filter's text differs. Null means that linking
// failed; nothing is cached then, and the next call tries again.
GlProgramObject* GpuFilter::programFor(int32_t pass, const GpuFilterPass& p, bool final, int32_t blendMode,
                                       const TransformState* drawState, bool alphaOnly) {
  GlDisplayListRenderer& r = *renderer;
  const bool ct = drawState != nullptr;
  const bool fetch = r.fetchBlending() && final;
  GlProgramKey key;
  key.kind = p.programKind;
  key.options = uint32_t(p.flags) << 24 | (ct ? GlProgramKey::kColourTransform : 0u) |
                (ct && alphaOnly ? kAlphaOnlyOption : 0u) | (fetch ? GlProgramKey::blendBits(blendMode) : 0u);
  key.owner = &r;
  ProgramCacheKey ck = key.cacheKey();
  // Marks programs that carry blend code, so that the cache keeps them apart from those without
  // it.
  if (fetch) ck.k1 |= GlDisplayListRenderer::kFetchBlendKeyBit;
  if (auto* e = r.programs_.find(ck)) return e->value.get();

  GlslProgramBuilder b;
  const bool two = p.flags & GpuFilterPass::kTwoTextures;
  b.addDeclarations(0, kPassVertexHead);
  b.bindAttribute(0, "a_position");
  if (two) {
    b.addDeclarations(0, "varying vec2 v_texCoord0;\n");
    b.addDeclarations(0, "varying vec2 v_texCoord1;\n");
    b.addDeclarations(0, "uniform mat4 u_textureMatrix0;\n");
    b.addDeclarations(0, "uniform mat4 u_textureMatrix1;\n");
    b.addBody(0,
              "vec4 object_pos = vec4(a_position,0.0,1.0);\nv_texCoord0 = (u_textureMatrix0 * "
              "vec4(a_position,0.0,1.0) ).xy;\nv_texCoord1 = (u_textureMatrix1 * vec4(a_position,0.0,1.0) ).xy;\n");
  } else {
    b.addDeclarations(0, "varying vec2 v_texCoord;\n");
    // The source's matrix keeps the number 1 with a single texture as well, so drawPass can set it
    // by one name, although the sampler is then u_texture on unit 0.
    b.addDeclarations(0, "uniform mat4 u_textureMatrix1;\n");
    b.addBody(0,
              "vec4 object_pos = vec4(a_position,0.0,1.0);\nv_texCoord = (u_textureMatrix1 * "
              "vec4(a_position,0.0,1.0) ).xy;\n");
  }
  b.addBody(0, kPassVertexTail);
  b.addDeclarations(1, "precision mediump float;\n");
  if (two) {
    b.addDeclarations(1, "varying vec2 v_texCoord0;\n");
    b.addDeclarations(1, "varying vec2 v_texCoord1;\n");
    b.addDeclarations(1, "uniform sampler2D u_texture0;\n");
    b.addDeclarations(1, "uniform sampler2D u_texture1;\n");
    b.bindSampler(0, "u_texture0", 1);
    b.bindSampler(1, "u_texture1", 1);
    b.addBody(1, "vec4 cur_color = texture2D(u_texture0, v_texCoord0 );\n");
  } else {
    b.addDeclarations(1, "varying vec2 v_texCoord;\n");
    b.addDeclarations(1, "uniform sampler2D u_texture;\n");
    b.bindSampler(0, "u_texture", 1);
    b.addBody(1, "vec4 cur_color = texture2D(u_texture, v_texCoord );\n");
  }
  // The filter's code comes after the first read into cur_color and before colour transform and
  // blending. In a final pass it must therefore leave premultiplied colour there.
  addShaderCode(pass, p, b);
  if (ct && alphaOnly) {
    b.addDeclarations(1, "uniform float u_alpha_scale;\n");
    b.addBody(1, "  cur_color *= u_alpha_scale;\n");
  } else if (ct) {
    b.addDeclarations(1, "uniform vec4 u_ct_scale;\nuniform vec4 u_ct_bias;\n");
    // The transform works on straight colour. Pixels with zero alpha skip it, so an alpha offset
    // doesn't make them visible.
    b.addBody(1,
              "if ( cur_color.a!=0.0 ) {\n  cur_color.rgb *= 1.0/cur_color.a;\n  cur_color = clamp( ((cur_color * "
              "u_ct_scale) + u_ct_bias), 0.0, 1.0 );\n}\n");
    b.addBody(1, "cur_color.rgb *= cur_color.a;\n");
  }
  // Where the shader blends, the final pass blends like every other draw.
  if (fetch) r.addBlendFragment(b, blendMode);
  b.addBody(1, "gl_FragColor = cur_color;\n");
  // Forgotten before linking, so the next drawPass calls use() whatever is bound by then.
  r.currentProgram_ = nullptr;
  std::unique_ptr<GlProgramObject> linked = b.link();
  if (!linked) return nullptr;
  ++r.stats_.programsLinked;
  // Taken before the move: the cache owns the program and the caller borrows it.
  GlProgramObject* program = linked.get();
  r.programs_.insert(std::move(linked), ck);
  return program;
}

bool GpuFilter::drawPass(GlProgramObject* program, TextureSource* keep, TextureSource* source,
                         RenderTargetState* target, int32_t pass, bool final, const GpuFilterPass& p,
                         int32_t blendMode, const TransformState* drawState) {
  GlDisplayListRenderer& r = *renderer;
  // 1. The program.
  if (program != r.currentProgram_) {
    // Uniform calls act on the program in use, so this comes before the first of them.
    program->use();
    r.currentProgram_ = program;
    ++r.stats_.programSwitches;
  }
  // 2. Intermediate passes replace what they cover; the final one blends.
  r.setGlBlendState(final ? blendMode : 0);
  if (final && drawState) r.setColorTransformUniforms(drawState->colorTransform);
  // 3. Uniforms.
  const bool two = p.flags & GpuFilterPass::kTwoTextures;
  float m[16];
  scaleTranslate(p.destRect.width(), p.destRect.height(), p.destRect.x0, p.destRect.y0, m);
  program->setUniformMatrix4("u_modelMatrix", m);
  // Takes pixels to clip space: with a target 200 wide, x = 50 gives 50 * 0.01 - 1 = -0.5.
  const float view[4] = {2.0f / float(target->width()), 2.0f / float(target->height()), -1, -1};
  program->setUniform4fv("u_viewTransform", view, 1);
  // Texture coordinates span the whole allocation, not the content: 100 texels in a width of 128
  // end at 0.78125.
  const float w = float(source->allocWidth()), h = float(source->allocHeight());
  scaleTranslate(p.sourceRect.width() / w, p.sourceRect.height() / h, p.sourceRect.x0 / w, p.sourceRect.y0 / h, m);
  program->setUniformMatrix4("u_textureMatrix1", m);
  float keepSx = 0, keepSy = 0;
  if (two) {
    const float kw = float(keep->allocWidth()), kh = float(keep->allocHeight());
    keepSx = 1 / kw, keepSy = 1 / kh;
    scaleTranslate(p.keepRect.width() / kw, p.keepRect.height() / kh, p.keepRect.x0 / kw, p.keepRect.y0 / kh, m);
    program->setUniformMatrix4("u_textureMatrix0", m);
  }
  // Runs before the source and keep textures are bound. The displacement filter binds its map to
  // unit 2 in here, and afterPass undoes that.
  setUniforms(pass, p, *program, keepSx, keepSy, 1 / w, 1 / h);
  // 4. Clears, by scissor bands where only a frame is cleared.
  if (p.flags & GpuFilterPass::kClear) {
    glClearColor(p.clearColor[0], p.clearColor[1], p.clearColor[2], p.clearColor[3]);
    if (!(p.flags & GpuFilterPass::kClearOutside)) {
      glClear(GL_COLOR_BUFFER_BIT);
      ++r.stats_.clears;
    } else {
      const SRECT& in = p.innerRect;
      const SRECT& out = p.outerRect;
      SRECT bands[4];
      int n = 0;
      if (final) {
        bands[n++] = out;
      } else {
        // The left and right bands take the full height, the other two just the inner width, so no
        // corner is cleared twice. An inner 1..101 by 1..51 within 102 by 52 gives bands one pixel
        // thick.
        if (out.ymax > out.ymin) {
          bands[n++] = SRECT{out.xmin, in.xmin, out.ymin, out.ymax};
          bands[n++] = SRECT{in.xmax, out.xmax, out.ymin, out.ymax};
        }
        if (in.xmax > in.xmin) {
          bands[n++] = SRECT{in.xmin, in.xmax, out.ymin, in.ymin};
          bands[n++] = SRECT{in.xmin, in.xmax, in.ymax, out.ymax};
        }
      }
      GlDisplayContext* c = r.displayContext();
      for (int i = 0; i < n; ++i) {
        const SRECT& s = bands[i];
        // A band of no area (or inverted) clears nothing and must not reach the GL.
        if (s.xmax <= s.xmin || s.ymax <= s.ymin) continue;
        GlRect g{s.xmin, s.xmax, s.ymin, s.ymax};
        c->setScissor(&g);
        glClear(GL_COLOR_BUFFER_BIT);
        ++r.stats_.clears;
      }
      // The target's own clip again.
      if (final && !target->clips.empty())
        r.applyScissor(&target->clips.back());
      else
        c->setScissor(nullptr);
    }
  }
  // 5. Textures, clamped at their edges.
  const int32_t mode = p.linearFilter == 1 ? 2 : 3;
  auto bindClamped = [&](TextureSource* t, int32_t unit) {
    if (!t->bind(r, unit, 0, mode)) return false;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    GLint f = mode == 2 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
  };
  // A failed bind skips the draw but not the unbinding and afterPass below, so the units are
  // released either way.
  bool ok = two ? bindClamped(keep, 0) && bindClamped(source, 1) : bindClamped(source, 0);
  // 6. The quad, then the bindings go again.
  if (ok) r.drawUnitQuad();
  if (two) {
    source->unbind(r, 1);
    keep->unbind(r, 0);
  } else {
    source->unbind(r, 0);
  }
  afterPass(pass);
  return ok;
}

// Runs one filter. On entry rect is the region of source to read and bounds its place on the
// target; both are moved on to an intermediate result, so that the next filter can start from it.
// False stops the whole chain.
bool GpuFilter::apply(TextureSource* source, bool isLastFilter, SRECT& rect, FilterRectF& bounds,
                      const TransformState* drawState, float sx, float sy) {
  GlDisplayListRenderer& r = *renderer;
  // 1. The apply's scale and the pass count.
  scaleX = sx, scaleY = sy;
  // Comes before setupPass because filters leave values for it here, such as the convolution's
  // half sizes.
  const int32_t n = passCount(rect, bounds);
  const ColorTransformRecord* ct =
      drawState && drawState->colorTransform.flags && !isIdentityTransform(drawState->colorTransform)
          ? &drawState->colorTransform
          : nullptr;
  const TransformState* finalState = ct ? drawState : nullptr;
  const bool alphaOnly = ct && scalesAlphaOnly(*ct);
  const int32_t blendMode = drawState ? GlDisplayListRenderer::effectiveBlendMode(drawState, 1) : 1;
  GpuFilterPass last;
  TextureSource* from = source;
  // 2. Every pass.
  for (int32_t i = 0; i < n; ++i) {
    const SRECT copy = rect;
    GpuFilterPass p;
    setupPass(i, rect, copy, p);
    // In a filter that isn't the last one, even the last pass goes to a scratch layer.
    const bool final = i == n - 1 && isLastFilter;
    GlProgramObject* program = programFor(i, p, final, blendMode, final ? finalState : nullptr, alphaOnly);
    if (!program) return false;
    if (final) {
      // setupPass places the output relative to the origin; here it moves to its place on the
      // target, with the offset for filters that grow.
      const float dx = bounds.x0 + p.offset[0], dy = bounds.y0 + p.offset[1];
      p.destRect = {p.destRect.x0 + dx, p.destRect.y0 + dy, p.destRect.x1 + dx, p.destRect.y1 + dy};
      RenderTargetState* target = r.currentTarget();
      if (!target) return false;
      const bool ok = drawPass(program, r.scratchLayer(0), from, target, i, true, p, blendMode, finalState);
      r.currentProgram_ = nullptr;
      bounds = {dx, dy, dx + p.destRect.width(), dy + p.destRect.height()};
      return ok;
    }
    const bool keep = p.flags & GpuFilterPass::kIntoKeepLayer;
    GpuLayer* target = r.scratchLayer(keep ? 0 : 2);
    // An empty output has nothing to draw into: the filter ends here.
    if (p.outputRect.xmax <= 0 || p.outputRect.ymax <= 0) return false;
    // Size first, then prepare, then push, since the draw goes to the pushed target. popTarget
    // gives the previous one back before a failed draw is reported.
    target->setSize(p.outputRect.xmax, p.outputRect.ymax);
    if (!target->prepare(r, false, 0) || !r.pushTarget(target)) return false;
    const bool ok = drawPass(program, r.scratchLayer(0), from, target, i, false, p, 0, nullptr);
    r.popTarget();
    target->finish();
    if (!ok) return false;
    // The layer just drawn becomes number 1 and the next pass writes to the other, so it doesn't
    // read the texture it draws to. A keep pass leaves both alone, and its layer 0 is the next
    // source.
    if (!keep) std::swap(r.scratch_[1], r.scratch_[2]);
    rect = p.outputRect;
    r.currentProgram_ = nullptr;
    from = keep ? r.scratchLayer(0) : r.scratchLayer(1);
    last = p;
  }
  // 3. Where the output lies (empty at the origin without passes).
  if (n == 0) {
    bounds.x1 = bounds.x0, bounds.y1 = bounds.y0;
    return true;
  }
  // The last pass alone moves the bounds: x0 = 10, an offset of -50 and a width of 300 give
  // -40..260.
  bounds.x0 += last.offset[0], bounds.y0 += last.offset[1];
  bounds.x1 = bounds.x0 + last.destRect.width(), bounds.y1 = bounds.y0 + last.destRect.height();
  return true;
}

// The renderer's side.

GpuLayer* GlDisplayListRenderer::scratchLayer(int i) {
  // Made on first use. The index names a role and not a fixed layer, since apply swaps the
  // pointers of 1 and 2; a layer pointer taken before a swap still points to the same layer.
  std::unique_ptr<GpuLayer>& l = scratch_[i];
  if (!l) {
    l = std::make_unique<GpuLayer>(context_ ? context_->platformGl() : nullptr);
    l->renderTarget().setPlain(true);
    l->renderTarget().setDepthStencil(false);
  }
  return l.get();
}

// The object works on the record through its address, so the record has to outlive its use. Kinds
// without a class give null.
std::unique_ptr<filters::GpuFilterObject> GlDisplayListRenderer::createGpuFilter(filters::FilterRecord& record) {
  switch (record.filterKind()) {
    case filters::kColorMatrix: return std::make_unique<GpuColorMatrixFilter>(this, &record);
    case filters::kConvolution: return std::make_unique<GpuConvolutionFilter>(this, &record);
    case filters::kBlur: return std::make_unique<GpuBlurFilter>(this, &record);
    case filters::kDropShadow: return std::make_unique<GpuShadowFilter>(this, &record);
    case filters::kGlow: return std::make_unique<GpuGlowFilter>(this, &record);
    case filters::kBevel: return std::make_unique<GpuBevelFilter>(this, &record);
    case filters::kGradientGlow:
    case filters::kGradientBevel: return std::make_unique<GpuGradientFilter>(this, &record);
    case filters::kDisplacementMap: return std::make_unique<GpuDisplacementFilter>(this, &record);
    default: return nullptr;
  }
}

// Returns true when the filtered object is drawn or has no area to show, false when the filters
// weren't applied in full.
bool GlDisplayListRenderer::applyFilters(TextureSource* source, const SRECT& srcRect, const SRECT& dstRect,
                                         const filters::FilterList& list, const TransformState* drawState,
                                         float scaleX, float scaleY) {
  // Draws still waiting in the batch come before this object, and filter passes change targets and
  // programs, so the batch goes out first.
  flushBatch();
  skipDraw_ = false;
  if (!source || !list.first() || targets_.empty()) return false;
  // Every record needs its GPU form before anything is drawn: a list that
  // stops half way would leave the object drawn without its filters.
  std::vector<GpuFilter*> chain;
  for (filters::FilterRecord* rec = list.first(); rec; rec = rec->nextFilter) {
    auto* f = static_cast<GpuFilter*>(rec->gpuFilterFor(*this));
    if (!f) return false;
    chain.push_back(f);
  }
  auto empty = [](const SRECT& s) { return isEmptyRect(s) || s.xmin >= s.xmax || s.ymin >= s.ymax; };
  if (empty(srcRect) || empty(dstRect)) return true;
  SRECT rect = srcRect, dst = dstRect;
  if (flipY_) {
    const int32_t sh = source->contentHeight(), th = currentTarget()->height();
    // Flipped surfaces count rows from the bottom: rows 10..30 of a source 100 high become 70..90.
    // The two rectangles lie on different surfaces, so each is turned by the height of its own.
    rect = SRECT{rect.xmin, rect.xmax, sh - rect.ymax, sh - rect.ymin};
    dst = SRECT{dst.xmin, dst.xmax, th - dst.ymax, th - dst.ymin};
  }
  FilterRectF bounds{float(dst.xmin), float(dst.ymin), float(dst.xmax), float(dst.ymax)};
  TextureSource* from = source;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!chain[i]->apply(from, i + 1 == chain.size(), rect, bounds, drawState, scaleX, scaleY)) return false;
    from = scratchLayer(1);
  }
  std::swap(scratch_[1], scratch_[2]);
  return true;
}

}  // namespace qz::gl
