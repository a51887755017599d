// Blend modes on the GPU: the fixed-function factors of each mode, the
// exact per-fragment blends where the framebuffer can be read back in the
// shader, and the effective mode of a draw's blend groups.

#include <algorithm>

#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/internal/Gles.h"

namespace qz::gl {
namespace {

struct FixedBlend {
  GLenum srcRgb, dstRgb, srcAlpha, dstAlpha, equation;
  int32_t id;
};

// Indexed by mode - 1. Rows with one id are one GL state.
constexpr FixedBlend kFixedBlends[14] = {
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1},                 // normal
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1},                 // layer
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2},           // multiply
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, 3},                                                 // screen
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

}  // namespace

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
  if (caps_.framebufferFetch) {
    if (mode == 0) return;
    builder.addDeclarations(1, "#extension GL_NV_shader_framebuffer_fetch : enable\n");
    if (mode >= 1 && mode <= 14) builder.addBody(1, kFetchBlends[mode - 1]);
    return;
  }
  if (mode == 10) builder.addBody(1, "cur_color.rgb = cur_color.aaa;\n");
}

void GlDisplayListRenderer::setGlBlendState(int32_t mode) {
  // 1. Opaque, or blended in the shader.
  if (mode == 0 || caps_.framebufferFetch) {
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
