// Blend modes on the GPU: the fixed-function factors of each mode, the
// exact per-fragment blends where the framebuffer can be read back in the
// shader, and the effective mode of a draw's blend groups.

#include <algorithm>
#include <cmath>
#include <string>

#include "render/gl/GlPlatform.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/internal/Gles.h"

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {
namespace {

struct FixedBlend {
  GLenum srcRgb, dstRgb, srcAlpha, dstAlpha, equation;
  int32_t id;
};

// Indexed by mode - 1. Rows with one id are one GL state. Screen is exact;
// the rows of the modes that read the destination are what a draw gets
// when it is not composed through `drawLayerOverBackdrop`.
constexpr FixedBlend kFixedBlends[14] = {
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1},                 // normal
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1},                 // layer
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2},           // multiply
    {GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 9},               // screen
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, 3},                                                 // lighten
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2},           // darken
    {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 5}, // difference
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, 3},                                                 // add
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, 4},                                    // subtract
    {GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 6}, // invert
    {GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_FUNC_ADD, 8},                                   // alpha
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 7},               // erase
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2},           // overlay
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1},                 // hardlight
};

// With framebuffer fetch: `cur_color` the premultiplied source,
// `gl_LastFragColor` the premultiplied destination.
const char* const kFetchBlends[14] = {
    "float a = 1.0 - cur_color.a;\ncur_color = gl_LastFragColor * a + cur_color;\n",
    "float a = 1.0 - cur_color.a;\ncur_color = gl_LastFragColor * a + cur_color;\n",
    "float sa = 1.0 - cur_color.a;\nfloat da = 1.0 - gl_LastFragColor.a;\ncur_color = sa * gl_LastFragColor + (da + "
    "gl_LastFragColor) * cur_color;\n",
    "cur_color = ( gl_LastFragColor + cur_color ) - ( gl_LastFragColor * cur_color );\n",
    "vec4 t = gl_LastFragColor + cur_color;\nvec4 k1 = t - gl_LastFragColor * cur_color.a;\nvec4 k0 = t - cur_color * "
    "gl_LastFragColor.a;\nk0.a = k1.a;\ncur_color = max(k0,k1);\n",
    "vec4 t = gl_LastFragColor + cur_color;\nvec4 k1 = t - gl_LastFragColor * cur_color.a;\nvec4 k0 = t - cur_color * "
    "gl_LastFragColor.a;\nk0.a = k1.a;\ncur_color = min(k0,k1);\n",
    "vec4 k1 = cur_color * gl_LastFragColor.a;\nvec4 k0 = gl_LastFragColor * cur_color.a;\nvec4 t = min(k0,k1);\nt.a = "
    "k1.a;\nt.rgb += t.rgb;\ncur_color = gl_LastFragColor + cur_color - t;\n",
    "cur_color += gl_LastFragColor;\n",
    "cur_color.rgb = gl_LastFragColor.rgb - cur_color.rgb;\ncur_color.a += gl_LastFragColor.a;\n",
    "{\n    vec4 tf = gl_LastFragColor * cur_color.a;\n    tf.rgb += tf.rgb;\n    cur_color = gl_LastFragColor + "
    "cur_color.a - tf;\n}\n",
    "cur_color = gl_LastFragColor * cur_color.a;\n",
    "cur_color = gl_LastFragColor * ( 1.0 - cur_color.a );\n",
    "vec4 k0 = (1.0 - cur_color.a)*gl_LastFragColor + ( (1.0-gl_LastFragColor.a) + 2.0*gl_LastFragColor   ) * "
    "cur_color;\nvec4 k1 = gl_LastFragColor + cur_color - ( gl_LastFragColor * ( 2.0 * cur_color - cur_color.a ) + "
    "gl_LastFragColor.a * ( cur_color.a - cur_color) );\nbvec4 selk = lessThanEqual ( gl_LastFragColor, "
    "vec4(gl_LastFragColor.a*0.5) );\ncur_color = mix ( k1,k0,vec4(selk) );\n",
    "vec4 k0 = (1.0 - cur_color.a)*gl_LastFragColor + ( (1.0-gl_LastFragColor.a) + 2.0*gl_LastFragColor   ) * "
    "cur_color;\nvec4 k1 = gl_LastFragColor + cur_color - ( gl_LastFragColor * ( 2.0 * cur_color - cur_color.a ) + "
    "gl_LastFragColor.a * ( cur_color.a - cur_color) );\nbvec4 selk = lessThanEqual ( cur_color, vec4(cur_color.a*0.5) "
    ");\ncur_color = mix ( k1,k0,vec4(selk) );\n",
};

// The fetch blend of `mode` with the destination read as `destination`.
std::string blendWithDestination(int32_t mode, const char* destination) {
  std::string text = kFetchBlends[mode - 1];
  const std::string from = "gl_LastFragColor";
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
    text.replace(at, from.size(), destination);
  return text;
}

}  // namespace

bool GlDisplayListRenderer::blendReadsDestination(int32_t mode) {
  return mode == 3 || mode == 5 || mode == 6 || mode == 7 || mode == 13 || mode == 14;
}

int32_t GlDisplayListRenderer::effectiveBlendMode(const TransformState* state, int32_t defaultMode) {
  // 1.-2. No groups: the default; one group: its mode.
  if (!state || state->groupDepth == 0) return defaultMode;
  int32_t count = state->groupDepth;
  if (count > kBlendGroupDepth) count = kBlendGroupDepth;
  if (count == 1) return state->groupBlendModes[0];
  // 3. The trailing run of groups with the innermost key; a non-zero key
  //    skips its first entry.
  uint16_t last = uint16_t(state->groupIds[count - 1]);
  int32_t r = count - 1;
  while (r > 0 && uint16_t(state->groupIds[r - 1]) == last) --r;
  int32_t start = last != 0 ? r + 1 : r;
  // 4. Nothing left, or a default above normal.
  if (start >= count || defaultMode > 1) return defaultMode;
  // 5. The strongest mode of the rest, up to the first that needs a layer.
  int32_t v = defaultMode;
  for (int32_t i = start; i < count; ++i) {
    v = std::max<int32_t>(v, state->groupBlendModes[i]);
    if (v >= 2) break;
  }
  return v;
}

bool GlDisplayListRenderer::blendNeedsLayer(const TransformState* state, int32_t defaultMode, bool force) const {
  if (force) return true;
  int32_t m = effectiveBlendMode(state, defaultMode);
  return m > 2 && m != 11 && m != 12;
}

void GlDisplayListRenderer::addBlendFragment(GlslProgramBuilder& builder, int32_t mode) const {
  if (fetchBlending()) {
    if (mode == 0) return;
    if (caps_.framebufferFetchExt) {
      builder.addExtension(1, "#extension GL_EXT_shader_framebuffer_fetch : require\n");
      if (mode >= 1 && mode <= 14) builder.addBody(1, blendWithDestination(mode, "gl_LastFragData[0]").c_str());
      return;
    }
    builder.addExtension(1, "#extension GL_NV_shader_framebuffer_fetch : enable\n");
    if (mode >= 1 && mode <= 14) builder.addBody(1, kFetchBlends[mode - 1]);
    return;
  }
  if (mode == 10) builder.addBody(1, "cur_color.rgb = cur_color.aaa;\n");
}

void GlDisplayListRenderer::addBackdropBlendFragment(GlslProgramBuilder& builder, int32_t mode) const {
  if (mode < 1 || mode > 14) return;
  // The copy holds the target's pixels where this fragment lies.
  builder.addDeclarations(1, "uniform sampler2D u_backdrop;\nuniform vec2 u_backdropScale;\n");
  builder.bindSampler(1, "u_backdrop", 1);
  builder.addBody(1, "vec4 dst_color = texture2D(u_backdrop, gl_FragCoord.xy * u_backdropScale);\n");
  builder.addBody(1, blendWithDestination(mode, "dst_color").c_str());
}

bool GlDisplayListRenderer::drawLayerOverBackdrop(GpuLayer* layer, const SRECT& rect, const TransformState* state,
                                                  int32_t blendMode) {
#ifdef QZ_HAVE_GLES2
  RenderTargetState* t = currentTarget();
  if (!context_ || !t || !layer || !blendReadsDestination(blendMode)) return false;
  if (context_->scissorEmpty()) return true;
  flushBatch();
  // 1. The rectangle in the bound framebuffer's pixels (scaled when the
  //    target super-samples, bottom-up when the renderer flips).
  GLint bound = 0, viewport[4] = {};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (t->width() <= 0 || t->height() <= 0 || viewport[2] <= 0 || viewport[3] <= 0) return false;
  const double sx = double(viewport[2]) / t->width(), sy = double(viewport[3]) / t->height();
  const int32_t top = flipY_ ? t->height() - rect.ymax : rect.ymin;
  const int32_t bottom = flipY_ ? t->height() - rect.ymin : rect.ymax;
  const int32_t x0 = viewport[0] + int32_t(std::floor(rect.xmin * sx));
  const int32_t x1 = viewport[0] + int32_t(std::ceil(rect.xmax * sx));
  const int32_t y0 = viewport[1] + int32_t(std::floor(top * sy)), y1 = viewport[1] + int32_t(std::ceil(bottom * sy));
  if (x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0) return false;
  // 2. The copy, at the same place in a texture as large as what is drawn.
  if (!backdrop_) {
    backdrop_ = std::make_unique<GpuLayer>(context_->platformGl());
    backdrop_->renderTarget().setPlain(true);
    backdrop_->renderTarget().setDepthStencil(false);
  }
  backdrop_->setSize(viewport[0] + viewport[2], viewport[1] + viewport[3]);
  if (!backdrop_->bind(*this, 1, 0, 3)) {
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  const GLuint copy = backdrop_->renderTarget().framebuffer();
  const GLPlatform* platform = context_->platformGl();
  const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
  if (scissored) glDisable(GL_SCISSOR_TEST);
  if (platform && platform->framebufferBlit_ && copy) {
    // A multisampled target is resolved on the way.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy);
    GLPlatform::callBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
  if (scissored) glEnable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  if (glGetError() != GL_NO_ERROR) {
    backdrop_->unbind(*this, 1);
    glActiveTexture(GL_TEXTURE0);
    return false;
  }
  // 3. The layer over it, blended in the program, written as it comes.
  quadOptions_ = GlProgramKey::kBackdrop;
  const bool set = drawTexturedRect(layer, rect, rect, state, blendMode);
  quadOptions_ = 0;
  bool ok = set && currentProgram_ && !skipDraw_;
  if (ok) {
    currentProgram_->setUniform2f("u_backdropScale", 1.0f / float(backdrop_->allocWidth()),
                                  1.0f / float(backdrop_->allocHeight()));
    setGlBlendState(0);
    ok = backdrop_->bind(*this, 1, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    if (ok) ok = drawUnitQuad();
  }
  backdrop_->unbind(*this, 1);
  glActiveTexture(GL_TEXTURE0);
  return ok || (set && skipDraw_);
#else
  (void)layer, (void)rect, (void)state, (void)blendMode;
  return false;
#endif
}

void GlDisplayListRenderer::setGlBlendState(int32_t mode) {
  // 1. Opaque, or blended in the shader.
  if (mode == 0 || fetchBlending()) {
    if (blendEnabled_) glDisable(GL_BLEND);
    blendEnabled_ = false;
    return;
  }
  // 2.-3. The wanted state.
  FixedBlend want{GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_FUNC_ADD, 0};
  if (mode > 14 || mode < 0) {
    if (blendEnabled_) glDisable(GL_BLEND);
    blendEnabled_ = false;
  } else {
    if (!blendEnabled_) glEnable(GL_BLEND);
    blendEnabled_ = true;
    want = kFixedBlends[mode - 1];
  }
  // 4. Only a different state reaches the GL.
  if (want.id != blendStateId_) {
    glBlendEquationSeparate(want.equation, GL_FUNC_ADD);
    glBlendFuncSeparate(want.srcRgb, want.dstRgb, want.srcAlpha, want.dstAlpha);
    blendStateId_ = want.id;
    ++stats_.blendStateChanges;
  }
}

}  // namespace qz::gl
