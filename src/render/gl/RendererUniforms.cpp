// Uniform values of the renderer's programs, set by name on the current
// program (names a program lacks are skipped by the GL). Matrices go
// column-major: the affine (a, b, c, d, tx, ty) is the columns (a, b, 0, 0),
// (c, d, 0, 0), (0, 0, 1, 0), (tx, ty, 0, 1).

#include <bit>
#include <cmath>
#include <cstring>

#include "render/gl/GlRenderer.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/mesh/Paint.h"

#ifdef QZ_HAVE_GLES2
// Transpose is GL_FALSE because toColumns already lays its data out by columns. Both macros write
// to the program in use, so the location has to come from that same program.
#define QZ_UNIFORM_MATRIX4(loc, n, m) glUniformMatrix4fv(loc, n, GL_FALSE, m)
#define QZ_UNIFORM_MATRIX3(loc, m) glUniformMatrix3fv(loc, 1, GL_FALSE, m)
#else
// Without GLES2 the arguments are still evaluated and cast to void, so the locals built for the
// call do not become unused variables.
#define QZ_UNIFORM_MATRIX4(loc, n, m) ((void)(loc), (void)(m))
#define QZ_UNIFORM_MATRIX3(loc, m) ((void)(loc), (void)(m))
#endif

namespace qz::gl {
namespace {

// Maps a point as x' = a*x + c*y + tx and y' = b*x + d*y + ty. The helpers below all keep this
// convention, in which b and c are easy to swap by mistake.
struct Affine {
  float a, b, c, d, tx, ty;
};

Affine affineOf(const FixedMatrix& m) {
  // The translation is taken as it stands in both forms; the fixed-point scale below applies to
  // the four linear terms alone.
  if (m.isFloat()) return {m.floatA(), m.floatB(), m.floatC(), m.floatD(), float(m.tx), float(m.ty)};
  // 16.16 fixed point: 65536 becomes 1.0 and 32768 becomes 0.5.
  const float k = 1.0f / 65536.0f;
  return {float(m.a) * k, float(m.b) * k, float(m.c) * k, float(m.d) * k, float(m.tx), float(m.ty)};
}

void toColumns(const Affine& m, float out[16]) {
  const float v[16] = {m.a, m.b, 0, 0, m.c, m.d, 0, 0, 0, 0, 1, 0, m.tx, m.ty, 0, 1};
  std::memcpy(out, v, sizeof v);
}

// The identity stays where the matrix cannot be inverted.
Affine invertForTexture(const Affine& m) {
  Affine r{1, 0, 0, 1, 0, 0};
  // Without rotation or skew each axis inverts on its own. With a = 2 and tx = 10 the result is a
  // = 0.5 and tx = -5, so position 10 maps back to 0.
  if (m.b == 0 && m.c == 0) {
    if (m.a != 0 && m.d != 0) r = {1 / m.a, 0, 0, 1 / m.d, -m.tx / m.a, -m.ty / m.d};
    return r;
  }
  float det = m.a * m.d - m.b * m.c;
  if (det == 0) return r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  // The inverse translation is the old one sent through the inverted linear part and negated, so
  // r.a to r.d must be set first. A quarter turn (0, 1, -1, 0) with tx = 5 gives r = (0, -1, 1, 0)
  // with translation (0, 5), which takes (5, 0) back to the origin.
  r.tx = -(r.a * m.tx + r.c * m.ty);
  r.ty = -(r.b * m.tx + r.d * m.ty);
  return r;
}

// First `second`, then `first`: (first x second).
Affine compose(const Affine& first, const Affine& second) {
  // The translation of `second` passes through the linear part of `first`. A scale of 2 with tx =
  // 10 composed with a plain shift of 3 gives 2 * 3 + 10 = 16, while the reverse order would give
  // 13.
  return {first.a * second.a + first.c * second.b,
          first.b * second.a + first.d * second.b,
          first.a * second.c + first.c * second.d,
          first.b * second.c + first.d * second.d,
          first.a * second.tx + first.c * second.ty + first.tx,
          first.b * second.tx + first.d * second.ty + first.ty};
}

}  // namespace

void GlDisplayListRenderer::solidColourValues(uint32_t argb, float out[4]) {
  // Premultiplies: one division by 255 normalises alpha, the other the colour channel. 0x80FF0000
  // gives red 255 * k = 0.502, equal to its alpha.
  float k = (float(argb >> 24) / 255.0f) / 255.0f;
  out[0] = float(argb >> 16 & 255) * k;
  out[1] = float(argb >> 8 & 255) * k;
  out[2] = float(argb & 255) * k;
  out[3] = float(argb >> 24) / 255.0f;
}

// Packs a scale (x, y) and an offset (z, w) that take positions to the GL's -1..1 range. Without a
// current target nothing is set.
void GlDisplayListRenderer::setViewUniforms(GlProgramObject& program, bool quad) {
  RenderTargetState* t = currentTarget();
  if (!t) return;
  float v[4];
  if (quad) {
    float w = float(t->width()), h = float(t->height());
    // Quad positions are in target pixels: at a width of 200, x = 0 goes to -1 and x = 200 to 1.
    // The flip turns y = 0 into 1 and y = h into -1.
    v[0] = 2 / w, v[1] = 2 / h, v[2] = -1, v[3] = -1;
    if (flipY_) v[1] = -2 / h, v[3] = 1;
  } else {
    const SRECT& b = t->bounds;
    float wb = float(b.xmax - b.xmin), hb = float(b.ymax - b.ymin), s = float(renderScale_ > 0 ? renderScale_ : 1);
    // Positions here are already multiplied by the render scale, while the bounds are not. For
    // bounds 10..110 at scale 2 the factor is 0.01 and the offset -1.2, so x = 20 lands on -1 and
    // x = 220 on 1.
    v[0] = 2 / (wb * s);
    v[1] = 2 / (hb * s);
    v[2] = -1 - 2 * float(b.xmin) / wb;
    v[3] = -1 - 2 * float(b.ymin) / hb;
    if (flipY_) {
      v[1] = -v[1];
      v[3] = -1 - 2 * (float(b.ymin) - float(t->height())) / hb;
    }
  }
  program.setUniform4fv("u_viewTransform", v, 1);
}

void GlDisplayListRenderer::setModelUniforms(GlProgramObject& program, const FixedMatrix* matrix) {
  // A null matrix means identity, so both uniforms are written on every call and no earlier draw's
  // transform stays behind.
  Affine m = matrix ? affineOf(*matrix) : Affine{1, 0, 0, 1, 0, 0};
  const float t[4] = {m.a, m.b, m.c, m.d};
  const float o[4] = {m.tx, m.ty, 0, 1};
  program.setUniform4fv("u_modelTransform", t, 1);
  program.setUniform4fv("u_modelOffset", o, 1);
}

void GlDisplayListRenderer::setColorTransformUniforms(const ColorTransformRecord& ct) {
  if (!currentProgram_) return;
  // The cast to uint16_t rejects negative multipliers along with those above 256: -1 becomes
  // 65535. What passes is a plain fade from 0 to 1, with 256 as 1.0, and needs just one float.
  bool alphaOnly = uint16_t(ct.alphaMultiplier) <= 256 && ct.redMultiplier == 256 && ct.greenMultiplier == 256 &&
                   ct.blueMultiplier == 256 && ct.alphaOffset == 0 && ct.redOffset == 0 && ct.greenOffset == 0 &&
                   ct.blueOffset == 0;
  if (alphaOnly) {
    currentProgram_->setUniform1f("u_alpha_scale", float(ct.alphaMultiplier) / 256.0f);
    return;
  }
  float scale[4] = {1, 1, 1, 1}, bias[4] = {0, 0, 0, 0};
  // With no flags set the multipliers and offsets are ignored, and the identity scale and bias go
  // out.
  if (ct.flags) {
    scale[0] = float(ct.redMultiplier) / 256, scale[1] = float(ct.greenMultiplier) / 256;
    scale[2] = float(ct.blueMultiplier) / 256, scale[3] = float(ct.alphaMultiplier) / 256;
    // Offsets over 256, not 255.
    bias[0] = float(ct.redOffset) / 256, bias[1] = float(ct.greenOffset) / 256;
    bias[2] = float(ct.blueOffset) / 256, bias[3] = float(ct.alphaOffset) / 256;
  }
  currentProgram_->setUniform4fv("u_ct_scale", scale, 1);
  currentProgram_->setUniform4fv("u_ct_bias", bias, 1);
}

void GlDisplayListRenderer::setNineSliceUniforms(const NineSliceRecord& s9, const FixedMatrix* mapping) {
  if (!currentProgram_) return;
  // Corner order is xmin, ymin, xmax, ymax, unlike SRECT's own xmin, xmax, ymin, ymax, so the
  // rectangle cannot be copied in as it is.
  const float inner[4] = {float(s9.inner.xmin), float(s9.inner.ymin), float(s9.inner.xmax), float(s9.inner.ymax)};
  currentProgram_->setUniform4fv("s9_inner", inner, 1);
  float slices[9 * 16];
  // The nine matrices lie end to end for a single array upload; slice 4 starts at float 64.
  for (int i = 0; i < 9; ++i) toColumns(affineOf(s9.slices[i]), slices + 16 * i);
  QZ_UNIFORM_MATRIX4(currentProgram_->location("s9_slice"), 9, slices);
  float m[16];
  toColumns(affineOf(s9.toRoot), m);
  currentProgram_->setUniformMatrix4("s9_toRoot", m);
  toColumns(affineOf(s9.composite), m);
  currentProgram_->setUniformMatrix4("s9_composite", m);
  // Without a mapping the uniform is not written, so the program keeps the value it had.
  if (mapping) {
    toColumns(affineOf(*mapping), m);
    currentProgram_->setUniformMatrix4("s9_mapping", m);
  }
}

void GlDisplayListRenderer::setStrokeUniforms(const FixedMatrix& matrix, const StrokeStyle& style, int32_t strokeKind) {
  if (!currentProgram_) return;
  Affine m = affineOf(matrix);
  float s = float(renderScale_ > 0 ? renderScale_ : 1);
  // 1. The width's scale under the matrix.
  float k;
  // Kinds 2 and 4 follow one axis, and kind 6 ignores the matrix. The default averages both axes:
  // a uniform scale of 2 gives sqrt(2 * (4 + 4)) * 0.5 = 2, and a pure quarter turn gives 1.
  switch (style.scaleFlags) {
    case 2: k = m.a + m.c; break;
    case 4: k = m.d + m.b; break;
    case 6: k = s * 0.05f; break;
    default: k = std::sqrt(2 * ((m.d + m.b) * (m.d + m.b) + (m.a + m.c) * (m.a + m.c))) * 0.5f; break;
  }
  // 2. Hairlines are GL lines.
  if (strokeKind == 2) {
    // At least one pixel wide. The early return leaves the normal matrix and half width unset, as
    // a GL line has no widened outline to use them.
    glLineWidth(std::max(1.0f, k * style.width / s));
    return;
  }
  // 3. The inverse transpose keeps normals perpendicular.
  float det = m.a * m.d - m.b * m.c;
  // A flattened matrix has no inverse; a determinant of 1 avoids dividing by zero and keeps the
  // values finite.
  if (det == 0) det = 1;
  const float n[4] = {m.d / det, -m.b / det, -m.c / det, m.a / det};
  currentProgram_->setUniform4fv("u_normalMatrix", n, 1);
  // The floor keeps thin strokes visible: at s = 2, k = 2 and width 0.5 the half width would be
  // 0.5 and is raised to 1.
  currentProgram_->setUniform1f("u_halfStrokeWidth", std::max(s * 0.5f, k * style.width * 0.5f));
  if (strokeKind == 4) currentProgram_->setUniform1f("u_miterLimit", style.miterLimit);
}

// False means there is no ramp to draw with; by then the focal and matrix uniforms may already
// have been written.
bool GlDisplayListRenderer::setGradientUniforms(const GradientPaint& paint, const FixedMatrix& model, bool worldSpace,
                                                const ColorTransformRecord* ct) {
  if (!currentProgram_) return false;
  // 1. Focal gradients.
  if (paint.gradientKind == 2) {
    currentProgram_->setUniform1f("u_focal", paint.focalRatio);
    currentProgram_->setUniform1f("u_focalDenom", 1 - paint.focalRatio * paint.focalRatio);
  }
  // 2. The gradient's matrix, in world space for nine-slice and strokes;
  //    degenerate axes made invertible.
  const FloatMatrix& g = paint.matrix;
  Affine m{g.a, g.b, g.c, g.d, g.tx, g.ty};
  // World-space positions already include the model matrix, so it has to be part of what is
  // inverted below.
  if (worldSpace) m = compose(affineOf(model), m);
  // With b or c at zero the determinant is just a * d, so a zero on the diagonal would make
  // invertForTexture fall back to the identity. Kind 0 gets a unit second axis. Kind 1 gets a tiny
  // scale, whose inverse of a million pushes positions off the centre far outside the ramp.
  if (m.b == 0 || m.c == 0) {
    if (paint.gradientKind == 0 && m.d == 0) m.d = 1.0f;
    if (paint.gradientKind == 1) {
      if (m.a == 0) m.a = 0.000001f;
      if (m.d == 0) m.d = 0.000001f;
    }
  }
  // 3. Its inverse maps positions to ramp coordinates.
  float cols[16];
  toColumns(invertForTexture(m), cols);
  currentProgram_->setUniformMatrix4("u_textureMatrix", cols);
  // 4. The ramp on unit 0.
  ColorTransformRecord identity;
  // The colour transform is handed to the ramp lookup and not sent as uniforms, so the ramp has to
  // match both the paint and the transform.
  TextureSource* ramp = rampTextureFor(paint, ct ? *ct : identity);
  if (!ramp || !ramp->bind(*this, 0, 0, 2)) return false;
  GLint wrap = paint.spread == 2 ? GL_MIRRORED_REPEAT : paint.spread == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  // Wrap modes belong to the texture bound to the active unit, hence after the bind.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return true;
}

bool GlDisplayListRenderer::setBitmapUniforms(BitmapPaint& paint, TextureSource* texture, const FixedMatrix& model,
                                              bool worldSpace, const ColorTransformRecord* ct) {
  // 1. A texture to sample.
  if (!texture || !currentProgram_) return false;
  if (ct) setColorTransformUniforms(*ct);
  uint32_t f = texture->flags(*this);
  float w = float(texture->allocWidth()), h = float(texture->allocHeight());
  // Stops half a texel short of the content's end, so linear sampling does not blend in the unused
  // part of the allocation. For 100 texels of content in 128, kx = 99.5 / 128 = 0.777.
  float kx = (float(texture->contentWidth()) - 0.5f) / w, ky = (float(texture->contentHeight()) - 0.5f) / h;
  int32_t lodBias = 0;
  if (paint.matrix3D || paint.perVertexUvt) {
    // 2. The paint's own 4x4 mapping.
    float m[16];
    std::memcpy(m, paint.matrix4x4, sizeof m);
    if (f & TextureSource::kContentSmaller)
      for (int c = 0; c < 4; ++c) m[4 * c] *= kx, m[4 * c + 1] *= ky;
    currentProgram_->setUniformMatrix4("u_textureMatrix", m);
    if (paint.matrix3D && paint.clamped && paint.repeat != 1)
      currentProgram_->setUniform4fv("u_texClamp", paint.clampBox, 1);
  } else {
    Affine t = affineOf(model);
    const FloatMatrix& pm = paint.matrix;
    // 3a. The level-of-detail bias: about scaleLevel - log2 of the
    //     texel-to-pixel scale.
    if (f & TextureSource::kLodBias) {
      float x1 = pm.c * t.b + t.a * pm.a, y1 = t.b * pm.d + t.a * pm.b;
      float x2 = pm.c * t.d + t.c * pm.a, y2 = pm.d * t.d + t.c * pm.b;
      float s = std::max(x1 * x1, y2 * y2) + std::max(x2 * x2, y1 * y1);
      // The bits of a positive float, read as an integer, grow roughly with its log2. As s is a
      // squared scale, shifting by 24 and not 23 also takes the square root. With scaleLevel_ at
      // 0, s = 4 (a scale of 2) gives (0x3f800000 - 0x40800000) >> 24 = -1. The sum is 64-bit so
      // that the shifted level cannot overflow an int.
      int32_t bits = std::bit_cast<int32_t>(std::fabs(s));
      lodBias = int32_t((int64_t(scaleLevel_) * (1 << 24) - bits + 0x3f800000) >> 24);
    }
    // 3b. Video planes.
    if (f & (TextureSource::kVideoOpaque | TextureSource::kVideoAlpha)) {
      bool full = f & TextureSource::kFullRange;
      float y = full ? 1.0f : 1.164383f;
      currentProgram_->setUniform3f("u_yuvoffset", full ? 0.0f : -0.0625f, -0.5f, -0.5f);
      float r[3], g[3], b[3];
      // The first matching flag wins, and the last set serves when none is present. Each triple
      // holds one output channel's weights for luma and the two chroma values.
      if (f & 0x80) {
        float rr[3] = {y, 0, 1.792741f}, gg[3] = {y, -0.213249f, -0.532909f}, bb[3] = {y, 2.112402f, 0};
        std::memcpy(r, rr, 12), std::memcpy(g, gg, 12), std::memcpy(b, bb, 12);
      } else if (f & 0x100) {
        float rr[3] = {y, 0, 1.794107f}, gg[3] = {y, -0.257984f, -0.542583f}, bb[3] = {y, 2.078705f, 0};
        std::memcpy(r, rr, 12), std::memcpy(g, gg, 12), std::memcpy(b, bb, 12);
      } else if (f & 0x200) {
        float rr[3] = {y, 0, 1.59375f}, gg[3] = {y, -0.377792f, -0.810381f}, bb[3] = {y, 2.026339f, 0};
        std::memcpy(r, rr, 12), std::memcpy(g, gg, 12), std::memcpy(b, bb, 12);
      } else {
        float rr[3] = {y, 0, 1.596027f}, gg[3] = {y, -0.391762f, -0.812967f}, bb[3] = {y, 2.01723f, 0};
        std::memcpy(r, rr, 12), std::memcpy(g, gg, 12), std::memcpy(b, bb, 12);
      }
      // Sent untransposed, so each channel's weights form a column: red is the dot product of the
      // YUV vector with column 0.
      const float m3[9] = {r[0], r[1], r[2], g[0], g[1], g[2], b[0], b[1], b[2]};
      QZ_UNIFORM_MATRIX3(currentProgram_->location("u_yuvtorgb"), m3);
    }
    // The model matrix can change between draws of one paint, so a world-space result is neither
    // kept on the paint nor taken from it.
    if (!worldSpace && paint.textureMatrixValid) {
      currentProgram_->setUniformMatrix4("u_textureMatrix", paint.matrix4x4);
    } else {
      // Texture coordinates 0..1 onto the shape, then inverted.
      Affine m{pm.a * w, pm.b * w, pm.c * h, pm.d * h, pm.tx, pm.ty};
      if (worldSpace) m = compose(t, m);
      float cols[16];
      toColumns(invertForTexture(m), cols);
      if (f & TextureSource::kContentSmaller)
        for (int c = 0; c < 4; ++c) cols[4 * c] *= kx, cols[4 * c + 1] *= ky;
      // Kept after the content scaling, because the branch above sends the paint's matrix without
      // applying kx or ky.
      if (!worldSpace) paint.setTextureMatrix(cols);
      currentProgram_->setUniformMatrix4("u_textureMatrix", cols);
    }
  }
  // Written just when the viewport is magnified and derivatives are available; otherwise both
  // uniforms keep their values.
  if (const float k = context_->viewportScale(); k > 1 && caps_.standardDerivatives) {
    const GlRect& v = context_->viewport();
    const float viewport[4] = {float(v.xmin), float(v.ymin), float(v.xmax - v.xmin), float(v.ymax - v.ymin)};
    currentProgram_->setUniform2f("u_superSample", k, 1 / k);
    currentProgram_->setUniform4fv("u_viewport", viewport, 1);
  }
  // 4. The texture on unit 0. A repeated fill wraps in the sampler where the
  //    texture is the bitmap alone and the GL wraps any size, so a smoothed
  //    one blends across the seam of its tiles (the coordinates' fract
  //    alone clamps there); everything else clamps.
  if (!texture->bind(*this, 0, lodBias, paint.smooth ? 2 : 3)) return false;
  // With 100 texels of content in 128, GL_REPEAT would wrap at 128 and show the unused 28 between
  // tiles, so such a texture clamps.
  const bool wraps = paint.repeat == 1 && caps_.repeatAnySize && !(f & TextureSource::kContentSmaller) &&
                     texture->contentWidth() == texture->allocWidth() &&
                     texture->contentHeight() == texture->allocHeight();
  const GLint wrap = wraps ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return true;
}

}  // namespace qz::gl
