// Program keys and the GLSL ES 1.00 text of every program the renderer
// draws with, assembled from fixed fragments; the paint set-up that turns a
// paint and a transform state into a key, a current program and uniforms.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/mesh/Paint.h"

namespace qz::gl {
namespace {

// Vertex text for one textured box. The corner in a_position goes through two separate mappings:
// u_textureMatrix turns it into the texture coordinate, and the model transform and offset turn it
// into the place on the target. Either can therefore change without the vertices being rewritten.
constexpr const char* kQuadVertexDecl =
    "precision mediump float;\nattribute vec2 a_position;\nuniform vec4 u_viewTransform;\nuniform vec4 "
    "u_modelTransform;\nuniform vec4 u_modelOffset;\nuniform mat4 u_textureMatrix;\nvarying vec2 v_texCoord;\nuniform "
    "float u_screenDepth;\n";
constexpr const char* kQuadVertexBody =
    "vec4 object_pos = vec4(vec3(a_position,0.0),1.0);\nv_texCoord = (u_textureMatrix * object_pos).xy;\nvec4 world_pos "
    "= vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, "
    "0)+u_modelOffset.xyz,1.0);\ngl_Position = "
    "vec4(vec3(u_viewTransform.xy*world_pos.xy+u_viewTransform.zw,u_screenDepth),1.0);\n";
constexpr const char* kRectsVertexDecl =
    "precision mediump float;\nattribute vec4 a_position;\nuniform vec4 u_viewTransform;\nuniform vec4 "
    "u_modelTransform;\nuniform vec4 u_modelOffset;\nuniform mat4 u_textureMatrix;\nvarying vec2 v_texCoord;\nuniform "
    "float u_screenDepth;\n";
// Here each vertex carries two pairs. The zw pair is the corner, scaled by the model transform and
// also used for the texture coordinate. The xy pair is added where the quad text adds
// u_modelOffset, so it moves the corner on the target and leaves its texture coordinate alone.
constexpr const char* kRectsVertexBody =
    "vec4 object_pos = vec4(vec3(a_position.zw,0.0),1.0);\nv_texCoord = (u_textureMatrix * object_pos).xy;\nvec4 "
    "world_pos = vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, 0) + "
    "vec3(a_position.xy, 0.0),1.0);\ngl_Position = "
    "vec4(vec3(u_viewTransform.xy*world_pos.xy+u_viewTransform.zw,u_screenDepth),1.0);\n";
// Declares world_pos without giving it a value. The text appended next has to assign it, either
// kModelBody or the nine-slice block, before the stroke text adds to it and kGlPositionBody reads
// it.
constexpr const char* kPositionBody =
    "vec4 world_pos;\nvec4 object_pos;\nobject_pos = vec4(vec3(a_position, 0.0), 1.0);\n";
// With u_modelTransform holding (a, b, c, d) this gives x' = x*a + y*c and y' = y*d + x*b.
// gatherFill does the same sum on the CPU, and the two have to agree, or a batched fill would land
// elsewhere than the same fill drawn through setupPaint.
constexpr const char* kModelBody =
    "world_pos = vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, "
    "0)+u_modelOffset.xyz,1.0);\n";
// A software GL rounds every medium-precision value to half floats (two
// conversions in each pixel): the programs that shade most of a frame's
// pixels (glyphs, batched fills) ask for high precision where the
// fragment stage has it.
constexpr const char* kHighestFragmentPrecision =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n";
constexpr const char* kHighestSamplerPrecision =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp sampler2D;\n#endif\n";
// Reads the finished world_pos, so it is appended after every text that moves the vertex. The view
// transform is a scale in xy and an offset in zw. Depth comes from a uniform, so all vertices of a
// draw share one depth.
constexpr const char* kGlPositionBody =
    "gl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + u_viewTransform.zw,u_screenDepth),1.0);\n";

// The join-aware stroke programs (stroke kinds 4, 5, 6).
constexpr const char* kJoinDecl[3] = {
    "uniform float u_miterLimit;\nattribute vec2 a_angle;\nattribute float a_miterid;\n",
    "attribute vec2 a_angle;\nattribute float a_roundid;\nvarying vec2 v_rejectUV;\n",
    "attribute vec2 a_angle;\nattribute float a_squareid;\n",
};
// Indexed by stroke kind minus 4. These texts reuse `len` and `world_norm` from the normal block,
// so they compile only after it. The tangent is the normal turned a quarter circle and put through
// the model transform. A vertex whose id attribute is 0 stays at its plain offset. For the miter,
// a ratio of 5 under a limit of 3 is clamped, moving the vertex 3 half-widths along the tangent.
constexpr const char* kJoinBody[3] = {
    "float miterscale = a_miterid * clamp(a_angle.x/a_angle.y, -u_miterLimit, u_miterLimit);\nvec2 model_tang = "
    "vec2(a_normal.y, -a_normal.x);\nvec2 world_tang = model_tang.xy * u_modelTransform.xw\n                + "
    "model_tang.yx * u_modelTransform.zy;\nlen = dot(world_tang,world_tang);\nfloat invlen = "
    "inversesqrt(len+(0.000062));\nworld_tang *= (invlen * u_halfStrokeWidth * miterscale);\nworld_pos += "
    "vec4(world_tang,0.0,0.0);\n",
    "float roundscale = a_roundid * (1.0 - a_angle.y);\nvec2 model_tang = vec2(a_normal.y, -a_normal.x);\nvec2 "
    "world_tang = model_tang.xy * u_modelTransform.xw\n                + model_tang.yx * u_modelTransform.zy;\nlen = "
    "dot(world_tang,world_tang);\nfloat invlen = inversesqrt(len+(0.000062));\nworld_tang *= (invlen * "
    "u_halfStrokeWidth);\nworld_pos += vec4(roundscale * a_angle.x * world_tang, 0,0);\nworld_pos += vec4(roundscale "
    "* a_angle.y * world_norm, 0,0);\nv_rejectUV = vec2((a_roundid!=0.0)? 1.0 : a_angle.y,a_angle.x);\n",
    "vec2 model_tang = vec2(a_normal.y, -a_normal.x);\nvec2 world_tang = model_tang.xy * u_modelTransform.xw\n       "
    "         + model_tang.yx * u_modelTransform.zy;\nlen = dot(world_tang,world_tang);\nfloat invlen = "
    "inversesqrt(len+(0.000062));\nworld_tang *= (invlen * u_halfStrokeWidth);\nworld_pos += vec4(a_squareid * "
    "a_angle.x * world_tang, 0,0);\n",
};
// In the order of kJoinDecl and kJoinBody, since one index picks from all three arrays. A name
// that differs from its declaration would leave slot 5 bound to nothing the program reads.
constexpr const char* kJoinAttribute[3] = {"a_miterid", "a_roundid", "a_squareid"};

// Appends to a fragment that already holds a premultiplied cur_color, and leaves it premultiplied.
// `alphaOnly` counts only together with `colourTransform`; alone it adds nothing, which is why
// callers set both bits for a transform that merely scales alpha.
void addColourTransformFragment(GlslProgramBuilder& b, bool colourTransform, bool alphaOnly) {
  // Sources are premultiplied: a transformed texel is un-premultiplied,
  // transformed, clamped and premultiplied again.
  if (colourTransform && alphaOnly) {
    b.addDeclarations(1, "uniform float u_alpha_scale;\n");
    // In premultiplied form, scaling alpha means scaling all four channels alike, so this variant
    // needs neither the division nor the clamp of the general one.
    b.addBody(1, "  cur_color *= u_alpha_scale;\n");
  } else if (colourTransform) {
    b.addDeclarations(1, "uniform vec4 u_ct_scale;\nuniform vec4 u_ct_bias;\n");
    // The alpha test avoids dividing by zero, and a fully transparent texel also skips the bias,
    // so an offset cannot make it visible. Traced: red 0.25 at alpha 0.5 becomes 0.5, a red scale
    // of 0.5 makes it 0.25, and the multiplication below stores 0.125 if alpha is unchanged.
    b.addBody(1,
              "if ( cur_color.a!=0.0 ) {\n  cur_color.rgb *= 1.0/cur_color.a;\n  cur_color = clamp( ((cur_color * "
              "u_ct_scale) + u_ct_bias), 0.0, 1.0 );\n}\n");
    b.addBody(1, "cur_color.rgb *= cur_color.a;\n");
  }
}

}  // namespace

// Appends the text of one program to the builder, stage 0 being the vertex and stage 1 the
// fragment shader. Body pieces run in the order they are added, so every branch first fills
// cur_color, then transforms it, then blends and writes it. Whatever alters the text has to be
// told apart by the cache key too, or selectProgram would hand back a program built for another
// case. An unknown kind returns false.
bool GlDisplayListRenderer::generateProgram(const GlProgramKey& key, GlslProgramBuilder& b) const {
  const uint32_t o = key.options;
  const int32_t mode = key.blendMode();
  if (key.kind == GlProgramKey::kTexturedQuad || key.kind == GlProgramKey::kTexturedRects) {
    bool rects = key.kind == GlProgramKey::kTexturedRects;
    b.addDeclarations(0, rects ? kRectsVertexDecl : kQuadVertexDecl);
    b.bindAttribute(0, "a_position");
    b.addBody(0, rects ? kRectsVertexBody : kQuadVertexBody);
    b.addDeclarations(1, "precision mediump float;\nvarying vec2 v_texCoord;\nuniform sampler2D u_texture;\n");
    b.bindSampler(0, "u_texture", 1);
    b.addBody(1, "vec4 cur_color = texture2D(u_texture, v_texCoord );\n");
    // The transform comes before the blend text, so blending works on the transformed source
    // colour.
    addColourTransformFragment(b, o & GlProgramKey::kColourTransform, o & GlProgramKey::kAlphaOnly);
    if (o & GlProgramKey::kBackdrop)
      addBackdropBlendFragment(b, mode);
    else
      addBlendFragment(b, mode);
    b.addBody(1, "gl_FragColor = cur_color;\n");
    return true;
  }
  if (key.kind == GlProgramKey::kVertexColour || key.kind == GlProgramKey::kGlyphCoverage) {
    // The glyph program premultiplies once a vertex and multiplies once a
    // pixel: a software GL shades every pixel of every glyph quad.
    const bool glyph = key.kind == GlProgramKey::kGlyphCoverage;
    b.addDeclarations(0,
                      "uniform vec4 u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 "
                      "u_modelOffset;\nuniform float u_screenDepth;\nuniform mat4 u_textureMatrix;\nattribute vec2 "
                      "a_position;\nattribute vec2 a_texCoord;\nattribute vec4 a_color;\nvarying vec2 "
                      "v_texCoord;\nvarying vec4 v_color;\n");
    // Attribute slots are fixed by number so that drawing code can set arrays without asking the
    // program. Slot 0 holds the position in every program built here; the other slots change
    // meaning with the kind. Slot 2 is a texture coordinate here but the frame colour in a framed
    // batch.
    b.bindAttribute(0, "a_position");
    b.bindAttribute(2, "a_texCoord");
    b.bindAttribute(3, "a_color");
    b.addBody(0,
              "vec4 world_pos;\nvec4 object_pos;\nobject_pos = vec4(vec3(a_position, 0.0), 1.0);\nworld_pos = "
              "vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, "
              "0)+u_modelOffset.xyz,1.0);\nv_texCoord = (u_textureMatrix * vec4(vec3(a_texCoord, 0.0), "
              "1.0)).xy;\n");
    // The swizzle trades the first and third bytes, because packed colours reach the GL with blue
    // in the lowest byte. The glyph branch also multiplies by alpha here, which lets its fragment
    // text do with a single product.
    b.addBody(0, glyph ? "v_color = vec4(a_color.bgr * a_color.a, a_color.a);\n" : "v_color = a_color.bgra;\n");
    b.addBody(0,
              "gl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + "
              "u_viewTransform.zw,u_screenDepth),1.0);\n");
    // A GLSL ES fragment shader has no default precision for floats, so this has to come before
    // the first float declaration, the varyings below included.
    b.addDeclarations(1, glyph ? kHighestFragmentPrecision : "precision mediump float;\n");
    // A sampler's result is low precision unless asked: a software GL
    // rounds the coverage through half floats in every pixel.
    if (glyph) b.addDeclarations(1, kHighestSamplerPrecision);
    b.addDeclarations(1, "uniform sampler2D u_texture;\nvarying vec2 v_texCoord;\nvarying vec4 v_color;\n");
    // Both forms give the same colour. For (1, 0.5, 0) at alpha 0.5 under coverage 0.5, the glyph
    // form scales (0.5, 0.25, 0, 0.5) to (0.25, 0.125, 0, 0.25). The other form first makes alpha
    // 0.25 and then multiplies the straight colour by it, with the same outcome.
    if (glyph)
      b.addBody(1, "vec4 cur_color = v_color * texture2D(u_texture, v_texCoord).a;\n");
    else
      b.addBody(1,
                "vec4 cur_color;\ncur_color = v_color;\ncur_color.a *= texture2D(u_texture, "
                "v_texCoord).a;\ncur_color.rgb *= cur_color.a;\n");
    b.bindSampler(0, "u_texture", 1);
    addBlendFragment(b, mode);
    b.addBody(1, "gl_FragColor = cur_color;\n");
    return true;
  }
  if (key.kind == GlProgramKey::kBatchedSolid) {
    // Positions arrive in target sub-pixels; each vertex carries its fill's
    // straight colour, premultiplied here as the solid program's uniform is.
    b.addDeclarations(0,
                      "uniform vec4 u_viewTransform;\nuniform float u_screenDepth;\nattribute vec2 a_position;\n"
                      "attribute vec4 a_color;\nvarying vec4 v_color;\n");
    b.bindAttribute(0, "a_position");
    b.bindAttribute(3, "a_color");
    // No model transform appears here because gatherFill has already applied it. That is what lets
    // fills with different matrices share one draw.
    b.addBody(0, "vec4 world_pos = vec4(a_position, 0.0, 1.0);\nv_color = a_color.bgra;\n");
    b.addBody(0, kGlPositionBody);
    b.addDeclarations(1, kHighestFragmentPrecision);
    b.addDeclarations(1, "varying vec4 v_color;\n");
    if (o & GlProgramKey::kFramedFills) {
      // Where a framed fill's pixel lies across its inner box (-1 to 1 inside) is linear over the quad, so it
      // interpolates exactly: a pixel whose centre lies outside takes the frame's colour (near edges in, as a
      // quad's are).
      b.addDeclarations(0, "attribute vec2 a_edges;\nattribute vec4 a_frame;\nvarying vec2 v_edges;\n"
                           "varying vec4 v_frame;\n");
      // Slots 1 and 2 have to match the setAttribute calls in flushBatch, which passes the edges
      // and frame colours there only when the batch is framed.
      b.bindAttribute(1, "a_edges");
      b.bindAttribute(2, "a_frame");
      b.addBody(0, "v_edges = a_edges;\nv_frame = a_frame.bgra;\n");
      b.addDeclarations(1, "varying vec2 v_edges;\nvarying vec4 v_frame;\n");
      b.addBody(1,
                "bool inside = all(greaterThanEqual(v_edges, vec2(-1.0))) && all(lessThan(v_edges, vec2(1.0)));\n"
                "vec4 cur_color = inside ? v_color : v_frame;\ncur_color.rgb *= cur_color.a;\n");
    } else {
      b.addBody(1, "vec4 cur_color = v_color;\ncur_color.rgb *= cur_color.a;\n");
    }
    addBlendFragment(b, mode);
    b.addBody(1, "gl_FragColor = cur_color;\n");
    return true;
  }
  if (key.kind != GlProgramKey::kSolidPaint && key.kind != GlProgramKey::kBitmapPaint &&
      key.kind != GlProgramKey::kGradientPaint)
    return false;

  const bool nineSlice = o & GlProgramKey::kNineSlice;
  const bool mapping = o & GlProgramKey::kNineSliceMapping;
  const int32_t stroke = key.strokeKind();
  const bool projective = o & GlProgramKey::kProjective;
  const bool texCoords = key.kind != GlProgramKey::kSolidPaint;
  const bool uvt = o & GlProgramKey::kPerVertexUvt;
  // Tells whether texture coordinates are taken from world_pos or from object_pos. setupPaint
  // works out the same condition and passes it to the bitmap and gradient uniform setters. The two
  // tests have to change together, or the texture matrix would be made for the wrong space.
  const bool worldSpace = stroke >= 2 || nineSlice;

  // Vertex stage.
  if (nineSlice) {
    b.addDeclarations(0, "uniform vec4 u_viewTransform;\nuniform float u_screenDepth;\nattribute vec2 a_position;\n");
    b.bindAttribute(0, "a_position");
    b.addBody(0, kPositionBody);
    b.addDeclarations(
        0, "uniform\tvec4 s9_inner;\t\t\nuniform\tmat4 s9_slice[9];\t\nuniform\tmat4 s9_toRoot;\t\t\nuniform\tmat4 "
           "s9_composite;\t\n");
    // The slice number is 3 * row + column, counted with step(), which gives 1 from the edge
    // onwards, so a point on an edge belongs to the later slice. With s9_inner (10, 10, 90, 90)
    // the point (50, 95) passes both row edges and one column edge, giving 6 + 1 = slice 7. That
    // slice's matrix moves the point before s9_toRoot takes it to world space.
    b.addBody(0,
              "// <scale9>9  \nvec4 pt9 = s9_composite * vec4( a_position.x, a_position.y, 0.0, 1.0 );\t\t\nfloat "
              "slice = 3.0*step( s9_inner.y, pt9.y ) + 3.0*step( s9_inner.w, pt9.y );\t\nslice += step( s9_inner.x, "
              "pt9.x ) + step( s9_inner.z, pt9.x );\t\t\t\t\npt9 = s9_slice[int(slice)] * "
              "pt9;\t\t\t\t\t\t\t\t\t\t\t\nworld_pos = s9_toRoot * pt9;\t\t\t\t\t\n// </scale9> \n");
    if (mapping) b.addDeclarations(0, "uniform mat4 s9_mapping; \n");
    // The join programs read the model transform, which nine-slice
    // programs otherwise do without.
    if (stroke >= 4 && stroke <= 6) b.addDeclarations(0, "uniform vec4 u_modelTransform;\n");
  } else {
    b.addDeclarations(0,
                      "uniform vec4 u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 "
                      "u_modelOffset;\nuniform float u_screenDepth;\nattribute vec2 a_position;\n");
    b.bindAttribute(0, "a_position");
    b.addBody(0, kPositionBody);
    b.addBody(0, kModelBody);
  }
  // Pushes the vertex out along its normal. The normal is transformed, brought to unit length and
  // only then scaled, so the width added is u_halfStrokeWidth whatever the matrix does. A
  // transformed normal (3, 4) with half-width 2 adds about (1.2, 1.6). The small constant keeps
  // inversesqrt finite for a zero normal, which then adds nothing.
  if (stroke > 2) {
    b.addDeclarations(0, "uniform vec4 u_normalMatrix;\nuniform float u_halfStrokeWidth;\nattribute vec2 a_normal;\n");
    b.addBody(0,
              "vec2 world_norm = vec2(dot(u_normalMatrix.xy,a_normal), dot(u_normalMatrix.zw,a_normal));\nfloat len "
              "= dot(world_norm,world_norm);\nlen = inversesqrt(len+(0.000062));\nlen *= u_halfStrokeWidth;\nworld_norm "
              "*= len;\nworld_pos += vec4(vec3(world_norm,0.0),0.0);\n");
    b.bindAttribute(1, "a_normal");
  }
  // Follows the normal block, whose variables the join text reads; kinds 4 to 6 are above 2, so
  // that block has been added.
  if (stroke >= 4 && stroke <= 6) {
    b.addDeclarations(0, kJoinDecl[stroke - 4]);
    b.addBody(0, kJoinBody[stroke - 4]);
    b.bindAttribute(4, "a_angle");
    b.bindAttribute(5, kJoinAttribute[stroke - 4]);
  }
  if (texCoords) {
    b.addDeclarations(0, "uniform mat4 u_textureMatrix;\n");
    // The varying has four components here and two otherwise. The fragment stage picks its
    // declaration by the same option, and the types have to agree or the program does not link.
    if (projective) {
      b.addDeclarations(0, "varying highp vec4 v_texCoord;\n");
      if (worldSpace) {
        // Projective coordinates keep all four components in world space
        // too (the two-component lines would not match the varying).
        b.addBody(0, mapping && nineSlice ? "v_texCoord = u_textureMatrix * s9_mapping * world_pos;\n"
                             : "v_texCoord = u_textureMatrix * world_pos;\n");
      } else if (!uvt) {
        b.addBody(0, "v_texCoord = u_textureMatrix * object_pos;\n");
      } else {
        b.addDeclarations(0, "attribute vec3 a_uvt;\n");
        b.bindAttribute(2, "a_uvt");
        // u and v are multiplied by t so that they interpolate linearly across the triangle; the
        // bitmap lookup divides by the third component in each pixel. Under an identity texture
        // matrix, u = 0.5 with t = 0.25 is carried as 0.125 and comes back as 0.125 / 0.25 = 0.5.
        b.addBody(0, "vec4 tmpuvt = vec4(a_uvt,1.0);\ntmpuvt.xy *= tmpuvt.z;\nv_texCoord = u_textureMatrix * tmpuvt;\n");
      }
    } else {
      b.addDeclarations(0, "varying vec2 v_texCoord;\n");
      if (worldSpace)
        b.addBody(0, mapping && nineSlice ? "v_texCoord = ( u_textureMatrix * s9_mapping * world_pos).xy;\n"
                                          : "v_texCoord = (u_textureMatrix * world_pos).xy;\n");
      else
        b.addBody(0, "v_texCoord = (u_textureMatrix * object_pos).xy;\n");
    }
  }
  // By now the nine-slice, stroke and join texts have finished with world_pos. The framebuffer
  // position below reads gl_Position, so it has to come after this.
  b.addBody(0, kGlPositionBody);
  // The framebuffer position at full precision (the fragment's own may be
  // kept at half precision, too coarse on a frame twice the screen's size).
  const bool centred = o & GlProgramKey::kPixelCentreLookup;
  if (centred) {
    b.addDeclarations(0, "uniform highp vec4 u_viewport;\nvarying highp vec2 v_framebufferAt;\n");
    // Redoes the GL's viewport mapping: -1 to 1 becomes 0 to 1, then is scaled by the viewport's
    // size and moved to its origin. With a viewport of (0, 0, 800, 600) the clip-space centre
    // gives (400, 300).
    b.addBody(0, "v_framebufferAt = (gl_Position.xy / gl_Position.w * 0.5 + 0.5) * u_viewport.zw + u_viewport.xy;\n");
  }

  // Fragment stage.
  b.addDeclarations(1, "precision mediump float;\n");
  b.addBody(1, "vec4 cur_color;\n");
  if (key.kind == GlProgramKey::kSolidPaint) {
    b.addDeclarations(1, "uniform vec4 u_solidColor;\n");
    b.addBody(1, "cur_color = u_solidColor;\n");
  } else if (key.kind == GlProgramKey::kBitmapPaint) {
    const bool swap = o & GlProgramKey::kSwapRedBlue, repeat = o & GlProgramKey::kRepeat;
    b.addDeclarations(1, projective ? "varying highp vec4 v_texCoord;\n"
                                    : centred ? "varying highp vec2 v_texCoord;\n" : "varying vec2 v_texCoord;\n");
    if (o & (GlProgramKey::kVideoOpaque | GlProgramKey::kVideoAlpha)) {
      b.addDeclarations(1,
                        "uniform sampler2D u_ytexture;\nuniform sampler2D u_uvtexture;\nuniform mat3 "
                        "u_yuvtorgb;\nuniform vec3 u_yuvoffset;\n");
      b.bindSampler(0, "u_ytexture", 1);
      b.bindSampler(1, "u_uvtexture", 1);
      // Projective video coordinates are divided first.
      const char* at = projective ? "v_texCoord.xy/v_texCoord.w" : "v_texCoord";
      // Puts luma in red, leaving green and blue for the two chroma values read next from the .r
      // and .a of the second texture. The offset and matrix then turn the three into RGB together.
      // Opaque video sets alpha to 1, while the other kind reads alpha beside the luma.
      std::string y = (o & GlProgramKey::kVideoOpaque)
                          ? std::string("cur_color.r = texture2D(u_ytexture, ") + at + ").r;\ncur_color.a = 1.0;\n"
                          : std::string("cur_color.ra = texture2D(u_ytexture, ") + at + ").ra;\n";
      b.addBody(1, y.c_str());
      b.addBody(1, (std::string("cur_color.gb = texture2D(u_uvtexture, ") + at + ").ra;\n").c_str());
      b.addBody(1,
                "cur_color.rgb = (cur_color.rgb + u_yuvoffset) * u_yuvtorgb;\ncur_color.rgb = clamp( cur_color.rgb, "
                "0.0, 1.0 );\n");
    } else {
      b.addDeclarations(1, "uniform sampler2D u_texture;\n");
      b.bindSampler(0, "u_texture", 1);
      if (o & GlProgramKey::kPixelCentreLookup) {
        // The coordinates at the centre of the target's pixel this
        // fragment lies in, from their slopes over the framebuffer.
        b.addExtension(1, "#extension GL_OES_standard_derivatives : enable\n");
        b.addDeclarations(1, "uniform highp vec2 u_superSample;\nvarying highp vec2 v_framebufferAt;\n");
        b.addBody(1, projective ? "highp vec2 lookupAt = v_texCoord.xy/v_texCoord.z;\n"
                                : "highp vec2 lookupAt = v_texCoord;\n");
        // Finds how far the centre of the target pixel lies from this fragment and steps the
        // coordinate there along its slopes. With u_superSample (2, 0.5), the fragments at 4.5 and
        // 5.5 both find the centre 5, moving by +0.5 and -0.5, so they look up the same place. The
        // slopes have to be taken before any fract or clamp, whose jumps would make them useless
        // at a seam.
        b.addBody(1,
                  "highp vec2 toCentre = (floor(v_framebufferAt * u_superSample.y) + 0.5) * u_superSample.x - "
                  "v_framebufferAt;\nlookupAt += dFdx(lookupAt) * toCentre.x + dFdy(lookupAt) * toCentre.y;\n");
        if (projective && !repeat && (o & GlProgramKey::kClampedLookup)) {
          b.addDeclarations(1, "uniform vec4 u_texClamp;\n");
          b.addBody(1, "lookupAt = clamp(lookupAt, u_texClamp.xy, u_texClamp.zw);\n");
        } else if (repeat) {
          // Wraps into 0 to 1 by hand: 1.25 becomes 0.25, and -0.25 becomes 0.75.
          b.addBody(1, "lookupAt = fract(lookupAt);\n");
        }
        b.addBody(1, "cur_color = texture2D(u_texture, lookupAt);\n");
      } else if (projective && !repeat && (o & GlProgramKey::kClampedLookup)) {
        // The clamp has to come between the division and the lookup, which texture2DProj leaves no
        // room for, so this case is tested first. The projective lookup further down uses the xyz
        // form, which likewise divides by the third component.
        b.addDeclarations(1, "uniform vec4 u_texClamp;\n");
        b.addBody(1,
                  "vec2 tmptexCoord = clamp(v_texCoord.xy/v_texCoord.z, u_texClamp.xy, u_texClamp.zw);\n"
                  "cur_color = texture2D(u_texture, tmptexCoord);\n");
      } else if (projective && (repeat || !caps_.projectiveLookups))
        b.addBody(1,
                  "vec2 tmptexCoord = fract(v_texCoord.xy/v_texCoord.z);\ncur_color = texture2D(u_texture, "
                  "tmptexCoord);\n");
      else if (projective)
        b.addBody(1, "cur_color = texture2DProj(u_texture, v_texCoord.xyz);\n");
      else if (repeat)
        b.addBody(1, "vec2 tmptexCoord = fract(v_texCoord);\ncur_color = texture2D(u_texture, tmptexCoord);\n");
      else
        b.addBody(1, "cur_color = texture2D(u_texture, v_texCoord);\n");
    }
    // Comes before the colour transform, so that the red and blue factors meet the channels they
    // are meant for.
    if (swap) b.addBody(1, "cur_color = cur_color.zyxw;\n");
    addColourTransformFragment(b, o & GlProgramKey::kColourTransform, o & GlProgramKey::kAlphaOnly);
  } else {
    b.addDeclarations(1, "varying vec2 v_texCoord;\nuniform sampler2D u_texture;\n");
    b.bindSampler(0, "u_texture", 1);
    // Each kind reduces the position to a place along the colour ramp held in the texture. Kind 0
    // uses the coordinate as it is, kind 1 its distance from the origin, and kind 2 a distance
    // measured from a focal point on the x axis.
    switch (key.gradientKind()) {
      case 0: b.addBody(1, "cur_color = texture2D(u_texture, v_texCoord);\n"); break;
      case 1:
        b.addBody(1, "float len = length( v_texCoord );\ncur_color = texture2D(u_texture, vec2(len, 0.0));\n");
        break;
      case 2:
        b.addDeclarations(1, "uniform float u_focal;\nuniform float u_focalDenom;\n");
        // With u_focal 0 and u_focalDenom 1 this comes down to the plain length of kind 1. With
        // 0.5 and 0.75, the point (1, 0) gives x = 0.5, then (0.25 + 0.5) / 0.75 = 1, the end of
        // the ramp.
        b.addBody(1,
                  "float x = (v_texCoord.x - u_focal);\nx = ((x*u_focal) + sqrt( x*x + "
                  "(v_texCoord.y*v_texCoord.y)*u_focalDenom)) / u_focalDenom;\ncur_color = texture2D(u_texture, "
                  "vec2(x, 0.0));\n");
        break;
      default: break;
    }
  }
  addBlendFragment(b, mode);
  b.addBody(1, "gl_FragColor = cur_color;\n");
  return true;
}

// Returns the current program for the key, building it on first use, or null if it cannot be
// generated or linked. Failures are not stored, so the next request tries again. The table keeps
// ownership; the pointer stays good while the table grows, because growing relinks entries without
// moving their values. Gathered fills are flushed first, as they belong before whatever this
// program will draw.
GlProgramObject* GlDisplayListRenderer::selectProgram(const GlProgramKey& key) {
  flushBatch();
  ProgramCacheKey ck = key.cacheKey();
  // The same key blends in the program or in the GL's blender.
  if (fetchBlending()) ck.k1 |= kFetchBlendKeyBit;
  GlProgramObject* program = nullptr;
  if (auto* e = programs_.find(ck)) {
    program = e->value.get();
  } else {
    GlslProgramBuilder builder;
    if (!generateProgram(key, builder)) return nullptr;
    // Forgets the current program before linking, so the comparison below cannot match and use()
    // is called whatever the link leaves bound. If the link fails, the next selection binds afresh
    // as well.
    currentProgram_ = nullptr;
    std::unique_ptr<GlProgramObject> linked = builder.link();
    if (!linked) return nullptr;
    ++stats_.programsLinked;
    // The raw pointer is taken before the move, which empties `linked`.
    program = linked.get();
    programs_.insert(std::move(linked), ck);
  }
  if (program != currentProgram_) {
    program->use();
    currentProgram_ = program;
    ++stats_.programSwitches;
  }
  return program;
}

namespace {

// A multiplier of 256 stands for 1. Below that, or with a negative offset, even an opaque source
// can come out translucent, so the draw has to blend.
bool transformIsTranslucent(const ColorTransformRecord& ct) { return ct.alphaMultiplier < 256 || ct.alphaOffset < 0; }

bool onlyScalesAlpha(const ColorTransformRecord& ct) {
  // The cast turns a negative multiplier into a large number, -1 into 65535, so this one
  // comparison accepts just 0 to 256. Larger factors need the clamp in the general transform text.
  return uint16_t(ct.alphaMultiplier) <= 256 && ct.redMultiplier == 256 && ct.greenMultiplier == 256 &&
         ct.blueMultiplier == 256 && ct.alphaOffset == 0 && ct.redOffset == 0 && ct.greenOffset == 0 &&
         ct.blueOffset == 0;
}

}  // namespace

// True means the caller has nothing left to draw, which includes fills found hidden or already
// equal to the cleared background. False means the fill was not taken and has to be drawn another
// way.
bool GlDisplayListRenderer::batchSolidFill(const TransformState* state, const SolidPaint& paint,
                                           const float* positions, const uint16_t* indices, int32_t count) {
  return gatherFill(state, paint, positions, indices, count, false) != Gathered::kRefused;
}

// Decides what becomes of a solid fill and, on kAdded, appends its transformed vertices, colours
// and indices to the batch. `positions` holds x, y pairs and must reach the highest index used.
// The tests run before anything is appended, so every other result leaves no part of this fill in
// the arrays.
GlDisplayListRenderer::Gathered GlDisplayListRenderer::gatherFill(const TransformState* state,
                                                                  const SolidPaint& paint, const float* positions,
                                                                  const uint16_t* indices, int32_t count,
                                                                  bool framed) {
  if (!context_ || targets_.empty() || !canBatchFill() || count <= 0) return Gathered::kRefused;
  // 1. As setupPaint decides: nothing shows through an empty scissor, nor
  //    a fill the colour transform makes invisible.
  if (context_->scissorEmpty()) return Gathered::kHidden;
  const ColorTransformRecord* ct = state && state->colorTransform.flags ? &state->colorTransform : nullptr;
  const bool translucent = paint.translucent || (ct && transformIsTranslucent(*ct));
  const int32_t groups = effectiveBlendMode(state, 0);
  // 0 draws opaque, 1 blends source over, and other values come from the transform state's blend
  // mode, which takes precedence over translucency.
  const int32_t mode = groups != 0 ? groups : translucent ? 1 : 0;
  if (ct && mode == 1 && ct->alphaMultiplier + ct->alphaOffset < 1) return Gathered::kHidden;
  uint32_t solid = paint.colour;
  if (ct) solid = ColorTransformRecord::applyToColor(*ct, solid);
  if (mode == 1 && (solid >> 24) == 0) return Gathered::kHidden;
  // 2. A fill of another blend state, or one the 16-bit indices cannot
  //    reach with the batch's vertices, draws what is gathered first.
  int32_t highest = 0;
  for (int32_t i = 0; i < count; ++i) highest = std::max<int32_t>(highest, indices[i]);
  // A batch holds at most 65535 vertices, numbered 0 to 65534, so a fill that uses index 65535
  // would not fit even an empty one.
  if (highest >= 65535) return Gathered::kRefused;
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  const FixedMatrix& m = state ? state->matrix : identity;
  float a, b, c, d;
  if (m.isFloat()) {
    a = m.floatA(), b = m.floatB(), c = m.floatC(), d = m.floatD();
  } else {
    // The fixed-point form keeps 16 fraction bits, so 32768 becomes 0.5. Only the four factors are
    // scaled; tx and ty are converted as they stand in both forms.
    const float k = 1.0f / 65536.0f;
    a = float(m.a) * k, b = float(m.b) * k, c = float(m.c) * k, d = float(m.d) * k;
  }
  const float tx = float(m.tx), ty = float(m.ty);
  const int32_t used = highest + 1;
  // Starts inside out, so the first vertex sets all four sides. A NaN coordinate fails the
  // comparisons in min and max and leaves the box as it was. If no vertex sets a side, the box
  // stays inverted, and the overlap test below treats that as touching the deferred drawing.
  float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int32_t v = 0; v < used; ++v) {
    const float x = positions[2 * v], y = positions[2 * v + 1];
    const float px = x * a + y * c + tx, py = y * d + x * b + ty;
    box[0] = std::min(box[0], px), box[1] = std::min(box[1], py);
    box[2] = std::max(box[2], px), box[3] = std::max(box[3], py);
  }
  // An opaque fill of the cleared colour over nothing drawn there since changes no pixel.
  const bool onClear = mode <= 1 && (solid >> 24) == 0xFF && onClearedArea(box, solid);
  // A framed one there is declined: its caller leaves the fill out and draws the frame's thin rectangles,
  // fewer pixels for a software GL to shade than any quad over them.
  if (onClear && framed) return Gathered::kOnClear;
  // Has to follow the onClearedArea test, otherwise the fill would find its own area already drawn
  // on. The framed return above leaves before this, because its caller goes on to draw by other
  // means.
  markDrawn(box);
  if (onClear) {
    ++stats_.fillsOnClear;
    return Gathered::kOnClear;
  }
  // A fill over something deferred (text queued before it) draws after it:
  // both go first. A fill clear of it joins the batch, which draws first.
  if (deferred_ && (!(box[0] <= box[2] && box[1] <= box[3]) || deferred_->mayOverlap(box[0], box[1], box[2], box[3])))
    flushBatch();
  // Holds only until a flush. `first` is worked out again further down, because flushing here
  // empties the arrays and the new vertices then start at 0.
  const size_t base = batchPositions_.size() / 2;
  // An opaque fill drawn blended over gives the same pixels (source over
  // at full alpha replaces): opaque and translucent fills share a batch.
  const bool plainModes = mode <= 1 && batchMode_ >= 0 && batchMode_ <= 1;
  if (batchIndices_.empty()) {
    // An empty batch takes any mode: what is deferred still draws after it.
    batchMode_ = mode;
  } else if ((mode != batchMode_ && !plainModes) || base + size_t(highest) + 1 > 65535) {
    flushBatch();
    batchMode_ = mode;
  } else if (plainModes) {
    // The batch moves from opaque to blended once a translucent fill joins and does not move back:
    // modes 0, 1, 0 leave it at 1.
    batchMode_ = std::max(batchMode_, mode);
  }
  // 3. Its vertices to the target (the paint programs' model transform,
  //    done here), each with the fill's colour.
  const size_t first = batchPositions_.size() / 2;
  // Resized before the pointer is taken, since growing may move the storage.
  batchPositions_.resize(batchPositions_.size() + 2 * size_t(used));
  float* out = &batchPositions_[2 * first];
  for (int32_t v = 0; v < used; ++v) {
    const float x = positions[2 * v], y = positions[2 * v + 1];
    out[2 * v] = x * a + y * c + tx;
    out[2 * v + 1] = y * d + x * b + ty;
  }
  // Every vertex gets the same colour, so interpolation across the fill leaves it flat.
  batchColours_.insert(batchColours_.end(), size_t(used), solid);
  // Once the batch has a framed fill, the frame arrays have to keep pace with the vertices,
  // because all the arrays are read with the same indices.
  if (!batchFrameColours_.empty()) keepFramesAlong();
  // The cast loses nothing: the limit checked above keeps the sum at 65534 or less.
  for (int32_t i = 0; i < count; ++i) batchIndices_.push_back(uint16_t(first + indices[i]));
  ++stats_.batchedFills;
  return Gathered::kAdded;
}

void GlDisplayListRenderer::keepFramesAlong() {
  // Vertices of plain fills lie at the centre of their (absent) inner box: they keep their fill's colour.
  const size_t vertices = batchColours_.size();
  // Resizing fills only the new places, so frames already stored are kept. An edge value of (0, 0)
  // at every vertex interpolates to 0, which lies between -1 and 1, and so the shader never shows
  // the zero frame colour. The first framed fill in a batch pads all the plain fills before it in
  // this way.
  batchFrameColours_.resize(vertices, 0);
  batchEdges_.resize(2 * vertices, 0.0f);
}

// Draws a rectangle and its border as one quad, with the shader choosing between the two colours
// in each pixel. False tells the caller to draw fill and frame by other means. `outer` and `inner`
// are left, top, right, bottom in the space before the matrix, and `inner` needs a width and
// height above zero, as both are divisors below.
bool GlDisplayListRenderer::batchFramedFill(const TransformState* state, uint32_t fill, uint32_t frame,
                                            const float outer[4], const float inner[4]) {
  if (!context_ || targets_.empty() || !canBatchFill()) return false;
  // Only a frame that replaces what lies under it may be drawn in the place of the fill's pixels there.
  if (effectiveBlendMode(state, 0) != 0) return false;
  const ColorTransformRecord* ct = state && state->colorTransform.flags ? &state->colorTransform : nullptr;
  const uint32_t shownFrame = ct ? ColorTransformRecord::applyToColor(*ct, frame) : frame;
  if ((shownFrame >> 24) != 0xFF) return false;
  SolidPaint paint;
  paint.setColor(fill);
  const uint32_t shownFill = ct ? ColorTransformRecord::applyToColor(*ct, fill) : fill;
  // An invisible fill is left out of the batch: the frame is drawn as rectangles.
  if ((shownFill >> 24) == 0) return false;
  const float x0 = outer[0], y0 = outer[1], x1 = outer[2], y1 = outer[3];
  const float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  // Corners 0 to 3 run left to right, then on to the next row, so the two triangles share the
  // diagonal from 1 to 2. The highest index is 3, which makes gatherFill append exactly four
  // vertices.
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 1, 2, 3};
  const Gathered gathered = gatherFill(state, paint, positions, kIndices, 6, true);
  if (gathered == Gathered::kRefused || gathered == Gathered::kOnClear) return false;
  if (gathered == Gathered::kHidden) return true;  // nothing shows through the scissor
  keepFramesAlong();
  // Counted back from the end after gathering, because gatherFill may have flushed the batch and
  // started it again at 0.
  const size_t first = batchColours_.size() - 4;
  for (size_t v = 0; v < 4; ++v) {
    const float x = positions[2 * v], y = positions[2 * v + 1];
    batchFrameColours_[first + v] = shownFrame;
    float* e = &batchEdges_[2 * (first + v)];
    // Maps the inner box to -1 to 1. For an inner box from 10 to 90, x = 10 gives (20 - 100) / 80
    // = -1, x = 90 gives 1, and an outer corner at 0 gives -1.25, which is in the frame. The
    // values use untransformed coordinates, and the matrix does not upset them because they are
    // linear over the quad.
    e[0] = (2 * x - inner[0] - inner[2]) / (inner[2] - inner[0]);
    e[1] = (2 * y - inner[1] - inner[3]) / (inner[3] - inner[1]);
  }
  return true;
}

// Draws the gathered fills in one call and then the deferred drawing, leaving both empty.
// selectProgram calls this too, so the flag makes the nested call return at once; without it the
// batch would begin to flush itself again.
void GlDisplayListRenderer::flushBatch() {
  if (flushingBatch_) return;
  // Taken off the member before any drawing, so that this flush draws it once and a later flush
  // does not find it again.
  DeferredDraw* d = deferred_;
  deferred_ = nullptr;
  if (batchIndices_.empty()) {
    if (d) {
      flushingBatch_ = true;
      d->drawDeferred();
      flushingBatch_ = false;
    }
    return;
  }
  // The fills first: those gathered after the deferred drawing began touch none of it.
  flushingBatch_ = true;
  GlProgramKey key;
  key.owner = this;
  key.kind = GlProgramKey::kBatchedSolid;
  const bool framed = !batchFrameColours_.empty();
  // The framed option is set from the array itself, so a batch without frames uses the shorter
  // program and does without two attribute arrays.
  key.options = GlProgramKey::blendBits(batchMode_) | (framed ? GlProgramKey::kFramedFills : 0u);
  if (GlProgramObject* program = selectProgram(key)) {
    setViewUniforms(*program, false);
    program->setUniform1f("u_screenDepth", currentTarget() ? currentTarget()->depthValue : 0.999f);
    setGlBlendState(batchMode_);
    setAttribute(0, batchPositions_.data(), 2, GL_FLOAT, false, 0);
    // Each packed colour is passed as four bytes scaled to 0 to 1, lowest byte first, which is why
    // the vertex text reads a_color.bgra.
    setAttribute(3, batchColours_.data(), 4, GL_UNSIGNED_BYTE, true, 0);
    if (framed) {
      setAttribute(1, batchEdges_.data(), 2, GL_FLOAT, false, 0);
      setAttribute(2, batchFrameColours_.data(), 4, GL_UNSIGNED_BYTE, true, 0);
    }
    drawingBatch_ = true;
    issueDraw(GL_TRIANGLES, int32_t(batchIndices_.size()), batchIndices_.data());
    drawingBatch_ = false;
    // Arrays left enabled would still be read by later draws whose programs use those slots
    // differently or not at all. Slot 0 stays on, as every program here takes its position from
    // it.
    disableAttribute(3);
    if (framed) disableAttribute(1), disableAttribute(2);
    ++stats_.batches;
  }
  batchPositions_.clear();
  batchColours_.clear();
  batchFrameColours_.clear();
  batchEdges_.clear();
  batchIndices_.clear();
  // Marks the batch as having no mode, so the next fill sets its own. The arrays are emptied
  // before the deferred drawing runs, and the flag stays up until that is done, so its own program
  // selection does not flush again.
  batchMode_ = -1;
  if (d) d->drawDeferred();
  flushingBatch_ = false;
}

// Chooses the program for a paint and sets its uniforms and blend state; the geometry is left to
// the caller. True with skipDraw_ set means success with nothing to draw, so callers have to look
// at both. False means that no draw can follow or that none would show.
bool GlDisplayListRenderer::setupPaint(const TransformState* state, const NineSliceRecord* nineSlice,
                                       int32_t strokeKind, Paint* paint, const StrokeStyle* stroke,
                                       int32_t blendMode, const FixedMatrix* nineSliceMapping) {
  (void)blendMode;
  // 1. Only inside a frame; nothing can show through an empty scissor.
  if (!context_ || targets_.empty()) return false;
  skipDraw_ = context_->scissorEmpty();
  if (skipDraw_) return true;
  // 2. Masks draw with the clear paint (their lines too: a mask covers them).
  if (drawingMask_ || maskMode_ == 1 || maskMode_ == 2 || !paint) paint = clearPaint_.get();
  const ColorTransformRecord* ct = state && state->colorTransform.flags ? &state->colorTransform : nullptr;
  // 3.-4. Translucency and the blend mode; an invisible draw stops here.
  bool translucent = paint->translucent || (ct && transformIsTranslucent(*ct));
  int32_t mode = 0;
  if (!drawingMask_) {
    int32_t groups = effectiveBlendMode(state, 0);
    mode = groups != 0 ? groups : translucent ? 1 : 0;
  }
  // Stops before a program is selected, which would needlessly flush the batch. A multiplier of
  // 128 with an offset of -128 sums to 0 and ends here.
  if (ct && mode == 1 && ct->alphaMultiplier + ct->alphaOffset < 1) return false;
  // 5. The key.
  GlProgramKey key;
  key.owner = this;
  // Turns the paint's kind into the program's kind by arithmetic, 0 into 0x10000 and so on. The
  // two enumerations have to keep the same order, since generateProgram compares the result with
  // its own constants.
  key.kind = uint32_t(paint->kind + 1) << 16;
  key.options = GlProgramKey::strokeBits(strokeKind);
  TextureSource* texture = nullptr;
  uint32_t solid = 0;
  if (paint->kind == Paint::kGradient) {
    key.options |= GlProgramKey::gradientBits(static_cast<const GradientPaint*>(paint)->gradientKind);
  } else if (paint->kind == Paint::kBitmap) {
    auto* bp = static_cast<BitmapPaint*>(paint);
    texture = textureForBitmap(*bp);
    if (!texture) return false;
    uint32_t f = texture->flags(*this);
    if (bp->matrix3D) key.options |= GlProgramKey::kProjective;
    // Repeating takes precedence over clamping. Only projective bitmaps get this option, since the
    // generator writes its clamp text for them alone.
    if (bp->matrix3D && bp->clamped && bp->repeat != 1) key.options |= GlProgramKey::kClampedLookup;
    // Drawn at twice the target's size, a bitmap is still looked up once a
    // pixel at its centre, as the CPU looks it up: four lookups a pixel
    // between texels would blur a bitmap drawn texel for pixel.
    if (context_->viewportScale() > 1 && caps_.standardDerivatives &&
        !(f & (TextureSource::kVideoOpaque | TextureSource::kVideoAlpha)))
      key.options |= GlProgramKey::kPixelCentreLookup;
    if (bp->perVertexUvt) key.options |= GlProgramKey::kPerVertexUvt;
    if (bp->repeat == 1) key.options |= GlProgramKey::kRepeat;
    if (f & TextureSource::kSwapRedBlue) key.options |= GlProgramKey::kSwapRedBlue;
    if (f & TextureSource::kVideoOpaque) key.options |= GlProgramKey::kVideoOpaque;
    if (f & TextureSource::kVideoAlpha) key.options |= GlProgramKey::kVideoAlpha;
    if (f & TextureSource::kFullRange) key.options |= GlProgramKey::kFullRangeVideo;
    // Both bits are set for a transform that only scales alpha: the first picks the short text,
    // the second makes the generator add a transform at all.
    if (ct) key.options |= onlyScalesAlpha(*ct) ? (GlProgramKey::kAlphaOnly | GlProgramKey::kColourTransform)
                                                : GlProgramKey::kColourTransform;
  } else {
    solid = static_cast<const SolidPaint*>(paint)->colour;
    // A solid colour is transformed here on the CPU, so solid programs need no colour transform
    // variant. Masks keep the clear paint's own colour.
    if (!drawingMask_ && ct) solid = ColorTransformRecord::applyToColor(*ct, solid);
    if (mode == 1 && (solid >> 24) == 0) return false;
  }
  if (nineSlice) key.options |= GlProgramKey::kNineSlice;
  if (nineSliceMapping) key.options |= GlProgramKey::kNineSliceMapping;
  key.options |= GlProgramKey::blendBits(mode);
  // 6. The program.
  GlProgramObject* program = selectProgram(key);
  if (!program) return false;
  // 7. Uniforms.
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  const FixedMatrix& model = state ? state->matrix : identity;
  // Uniforms go to the program in use, so this has to follow selectProgram. Selecting may also
  // flush a batch, which would switch to another program.
  setViewUniforms(*program, false);
  // Nine-slice programs place their vertices with the s9 matrices instead of the model transform.
  if (!nineSlice) setModelUniforms(*program, &model);
  program->setUniform1f("u_screenDepth", currentTarget() ? currentTarget()->depthValue : 0.999f);
  if (nineSlice) setNineSliceUniforms(*nineSlice, nineSliceMapping);
  if (strokeKind > 1 && stroke) setStrokeUniforms(model, *stroke, strokeKind);
  // The same test as `worldSpace` in generateProgram, where the stroke condition is written >= 2.
  const bool worldSpace = nineSlice || strokeKind > 1;
  if (paint->kind == Paint::kGradient) {
    if (!setGradientUniforms(*static_cast<const GradientPaint*>(paint), model, worldSpace, ct)) return false;
  } else if (paint->kind == Paint::kBitmap) {
    if (!setBitmapUniforms(*static_cast<BitmapPaint*>(paint), texture, model, worldSpace, ct)) return false;
  } else {
    float c[4];
    solidColourValues(solid, c);
    program->setUniform4fv("u_solidColor", c, 1);
  }
  // 8. The blend state.
  setGlBlendState(mode);
  return true;
}

// Shared set-up of the two textured box drawings. `ct` and `mode` are outputs, needed by the
// caller for the colour uniforms and the blend state, which it sets once the texture matrix is in
// place.
GlProgramObject* GlDisplayListRenderer::texturedBoxProgram(uint32_t kind, const SRECT& box, const TransformState* state,
                                                           int32_t blendMode, const ColorTransformRecord*& ct,
                                                           int32_t& mode) {
  ct = state && state->colorTransform.flags ? &state->colorTransform : nullptr;
  GlProgramKey key;
  key.owner = this;
  key.kind = kind;
  if (ct) key.options |= onlyScalesAlpha(*ct) ? (GlProgramKey::kAlphaOnly | GlProgramKey::kColourTransform)
                                              : GlProgramKey::kColourTransform;
  mode = effectiveBlendMode(state, blendMode);
  key.options |= GlProgramKey::blendBits(mode) | (kind == GlProgramKey::kTexturedQuad ? quadOptions_ : 0u);
  GlProgramObject* program = selectProgram(key);
  if (!program) return nullptr;
  setViewUniforms(*program, true);
  // Scale and offset that stretch a unit square over the box: x from 10 to 50 gives scale 40 and
  // offset 10, so 0 lands on 10 and 1 on 50.
  const float modelT[4] = {float(box.xmax - box.xmin), 0, 0, float(box.ymax - box.ymin)};
  const float modelO[4] = {float(box.xmin), float(box.ymin), 0, 1};
  program->setUniform4fv("u_modelTransform", modelT, 1);
  program->setUniform4fv("u_modelOffset", modelO, 1);
  program->setUniform1f("u_screenDepth", currentTarget() ? currentTarget()->depthValue : 0.999f);
  return program;
}

// Prepares program, matrix, blend state and texture for showing `src` in `dst`; no draw call is
// issued here. As in setupPaint, true with skipDraw_ set means there is nothing to draw.
bool GlDisplayListRenderer::drawTexturedRect(TextureSource* texture, const SRECT& src, const SRECT& dst,
                                             const TransformState* state, int32_t blendMode) {
  if (!context_ || targets_.empty()) return false;
  skipDraw_ = context_->scissorEmpty();
  if (skipDraw_) return true;
  if (!texture) return false;
  const ColorTransformRecord* ct = nullptr;
  int32_t mode = 0;
  GlProgramObject* program = texturedBoxProgram(GlProgramKey::kTexturedQuad, dst, state, blendMode, ct, mode);
  if (!program) return false;
  float w = float(texture->allocWidth()), h = float(texture->allocHeight()), ch = float(texture->contentHeight());
  float sw = float(src.xmax - src.xmin), sh = float(src.ymax - src.ymin);
  float m[16] = {};
  // Maps the unit square to the source box as fractions of the allocated size, which can be larger
  // than the content. In column-major order, 0 and 5 are the scales, 12 and 13 the offsets. A
  // source from 64 to 128 in a width of 256 gives 0.25 and 0.25, so x runs from 0.25 to 0.5.
  m[0] = sw / w;
  m[5] = sh / h;
  m[12] = float(src.xmin) / w;
  m[13] = float(src.ymin) / h;
  m[10] = m[15] = 1;
  if (flipY_) {
    m[5] = -sh / h;
    // The offset comes down to (ch - ymin) / h, counting rows from the end of the content and not
    // of the allocation. With h = 256, ch = 200 and rows 50 to 100, the coordinate runs from 150 /
    // 256 down to 100 / 256.
    m[13] = 1 - float(src.ymin) / h - (h - ch) / h;
  }
  program->setUniformMatrix4("u_textureMatrix", m);
  setGlBlendState(mode);
  if (ct) setColorTransformUniforms(*ct);
  return texture->bind(*this, 0, 0, 1);
}

// Works like drawTexturedRect, except that one box serves as both the place on the target and the
// region of the texture.
bool GlDisplayListRenderer::drawTexturedRects(TextureSource* texture, const SRECT& rect, const TransformState* state,
                                              int32_t blendMode) {
  if (!context_ || targets_.empty()) return false;
  skipDraw_ = context_->scissorEmpty();
  if (skipDraw_) return true;
  if (!texture) return false;
  const ColorTransformRecord* ct = nullptr;
  int32_t mode = 0;
  GlProgramObject* program = texturedBoxProgram(GlProgramKey::kTexturedRects, rect, state, blendMode, ct, mode);
  if (!program) return false;
  const float rw = float(rect.xmax - rect.xmin), rh = float(rect.ymax - rect.ymin);
  float w = float(texture->allocWidth()), h = float(texture->allocHeight());
  float m[16] = {};
  m[0] = rw / w;
  m[5] = rh / h;
  m[12] = float(rect.xmin) / w;
  m[13] = float(rect.ymin) / h;
  m[10] = m[15] = 1;
  // Turns each coordinate v into 1 - v. The offset has to be mirrored along with the scale, or the
  // region would slide off its rows.
  if (flipY_) m[5] = -m[5], m[13] = 1 - m[13];
  if (texture->flags(*this) & TextureSource::kContentSmaller) {
    // Multiplies the whole coordinate, scale and offset alike, so that 1 falls half a texel short
    // of the content's end. With content 200 in an allocation of 256 the factor is 199.5 / 256,
    // about 0.78, and filtering at the far edge stays off the unused texels.
    float kx = (float(texture->contentWidth()) - 0.5f) / w, ky = (float(texture->contentHeight()) - 0.5f) / h;
    m[0] *= kx, m[12] *= kx, m[5] *= ky, m[13] *= ky;
  }
  program->setUniformMatrix4("u_textureMatrix", m);
  setGlBlendState(mode);
  if (ct) setColorTransformUniforms(*ct);
  return texture->bind(*this, 0, 0, 1);
}

bool GlDisplayListRenderer::setupVertexColorProgram(const TransformState* state, TextureSource* alphaTexture) {
  return setupVertexColourKind(GlProgramKey::kVertexColour, state, alphaTexture);
}

bool GlDisplayListRenderer::setupGlyphProgram(const TransformState* state, TextureSource* coverageTexture) {
  return setupVertexColourKind(GlProgramKey::kGlyphCoverage, state, coverageTexture);
}

// Common set-up for drawing with a colour in each vertex and the texture's alpha as coverage.
// Unlike setupPaint, it takes the blend mode from blendMode_ and does not apply the state's colour
// transform, so the vertex colours have to arrive already transformed.
bool GlDisplayListRenderer::setupVertexColourKind(uint32_t kind, const TransformState* state,
                                                  TextureSource* alphaTexture) {
  if (!context_ || targets_.empty()) return false;
  skipDraw_ = context_->scissorEmpty();
  if (skipDraw_) return true;
  if (!alphaTexture) return false;
  GlProgramKey key;
  key.owner = this;
  key.kind = kind;
  key.options = GlProgramKey::blendBits(blendMode_);
  GlProgramObject* program = selectProgram(key);
  if (!program) return false;
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  const FixedMatrix& model = state ? state->matrix : identity;
  setViewUniforms(*program, false);
  setModelUniforms(*program, &model);
  program->setUniform1f("u_screenDepth", currentTarget() ? currentTarget()->depthValue : 0.999f);
  // A temporary paint lets the bitmap uniform code serve here as well. It lives only for that
  // call. The arguments after it ask for object space and no colour transform, matching the
  // program just selected.
  BitmapPaint paint;
  paint.translucent = 1;
  paint.texture = alphaTexture;
  if (!setBitmapUniforms(paint, alphaTexture, model, false, nullptr)) return false;
  setGlBlendState(blendMode_);
  return true;
}

}  // namespace qz::gl
