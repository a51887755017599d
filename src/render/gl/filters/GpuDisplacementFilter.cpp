/*
 * Moves a pixel's read of the source by two channels of a map bitmap, or copies the image when
 * there is no usable map or channel. passCount prepares the record's outside colour and largest
 * offsets; setupPass then takes the map's texture, chooses the program key and works out the
 * growth and the map's matrix. addShaderCode and setUniforms rely on those fields, so setupPass
 * has to come before them. The map stays bound to unit 2 from setUniforms until afterPass releases
 * it.
 */
#include "render/gl/filters/GpuDisplacementFilter.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/gl/GlProgramObject.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/internal/Gles.h"

namespace qz::gl {

namespace {

constexpr uint32_t kDisplacementKind = 272;

// The cast is unchecked: createGpuFilter pairs this class with displacement records alone.
const filters::DisplacementMapFilterRecord& mapOf(const filters::FilterRecord* r) {
  return *static_cast<const filters::DisplacementMapFilterRecord*>(r);
}

// Zero and combined masks such as 3 select no channel.
bool singleChannel(int32_t c) { return c == 1 || c == 2 || c == 4 || c == 8; }

uint32_t channelCode(int32_t c) { return c == 1 ? 1 : c == 2 ? 2 : c == 4 ? 3 : c == 8 ? 4 : 0; }

int32_t roundedEdge(float v) { return int32_t(std::nearbyint(v)); }

}  // namespace

int32_t GpuDisplacementFilter::passCount(const SRECT&, const FilterRectF&) {
  auto& d = *static_cast<filters::DisplacementMapFilterRecord*>(record);
  // The shader writes this colour out unchanged into premultiplied output, so it has to be
  // premultiplied beforehand.
  d.premultipliedColor = bitmap::scalePixel(d.color | 0xFF000000u, d.color >> 24);
  if (!d.maxOffsetsKnown) d.computeMaxOffsets();
  return 1;
}

void GpuDisplacementFilter::setupPass(int32_t, const SRECT& r, const SRECT&, GpuFilterPass& p) {
  const auto& d = mapOf(record);
  const float w = float(r.xmax - r.xmin), h = float(r.ymax - r.ymin);
  // 1.-3. The kind; a copy when nothing moves.
  swapRedBlue = false;
  mapTexture_ = nullptr;
  // One valid channel is enough; the other axis then keeps its own coordinate.
  identity = !d.mapBitmap() || !(singleChannel(d.componentX) || singleChannel(d.componentY));
  if (!identity) {
    // 5. The map's own pixels, as a texture of the renderer's cache.
    bitmap::BitmapDataCore* map = d.mapBitmap();
    if (map->ensureOwnPixels()) mapTexture_ = renderer->bitmapTextures().textureFor(map);
    // A map without pixels or texture also ends in the plain copy. Past this block a filter that
    // isn't identity has a non-null mapTexture_, which setUniforms dereferences without a test.
    if (!mapTexture_) identity = true;
  }
  if (!identity) {
    // A swapped texture changes the channel letters in the shader and a map with alpha adds a
    // division, so both facts go into the program key.
    swapRedBlue = (mapTexture_->flags(*renderer) & TextureSource::kSwapRedBlue) != 0;
    mapHasAlpha_ = d.mapBitmap()->format() == bitmap::kFormatPremultiplied;
  }
  p.sourceRect = {float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax)};
  p.destRect = {0, 0, w, h};
  if (identity) {
    p.programKind = kDisplacementKind;
    p.outputRect = SRECT{0, roundedEdge(w), 0, roundedEdge(h)};
    return;
  }
  // The channels by their code (0 none, 1 to 4 red to alpha): the raw
  // values 8 (alpha) of x and 1 (red) of y would share a key otherwise.
  p.programKind = channelCode(d.componentX) << 19 | channelCode(d.componentY) << 22 | uint32_t(d.mode & 3) << 25 |
                  kDisplacementKind | (swapRedBlue ? 0x40000000u : 0u) | (mapHasAlpha_ ? 0x20000000u : 0u);
  // 4. The colour mode grows by the largest displacement the map makes.
  growX = growY = 0;
  if (d.mode == filters::kModeColor) {
    // Cut to whole pixels, so the image stays on the texel grid: d.scaleX = 100 at an apply scale
    // of 1 with maxOffsetX 128 gives 100 * 128 / 256 = 50.
    growX = std::fabs(std::trunc(d.scaleX * scaleX * float(d.maxOffsetX) / 256));
    growY = std::fabs(std::trunc(d.scaleY * scaleY * float(d.maxOffsetY) / 256));
    // The read area widens past the image and the output with it; the shader fills reads outside
    // the image with the constant colour. The negative offset makes apply place the larger output
    // further left, by 50 pixels in that example, so the image itself stays put.
    p.sourceRect = {p.sourceRect.x0 - growX, p.sourceRect.y0 - growY, p.sourceRect.x1 + growX,
                    p.sourceRect.y1 + growY};
    p.destRect = {0, 0, w + 2 * growX, h + 2 * growY};
    p.offset[0] = -growX, p.offset[1] = -growY;
  }
  p.outputRect = SRECT{roundedEdge(p.destRect.x0), roundedEdge(p.destRect.x1), roundedEdge(p.destRect.y0),
                       roundedEdge(p.destRect.y1)};
  sourceWidth = p.sourceRect.width(), sourceHeight = p.sourceRect.height();
  // 5. Linear reads between source texels.
  p.linearFilter = 1;
  // 6. The map's texture matrix.
  const float mw = scaleX * float(mapTexture_->allocWidth()), mh = scaleY * float(mapTexture_->allocHeight());
  // Takes the unit quad to the map's 0..1. A source 200 wide, a map 100 wide and mapPointX 50,
  // unscaled and without growth, give scale 2 and translation -0.5: pixel 50 reads the map's left
  // edge, pixel 150 its right one.
  mapMatrix[0] = sourceWidth / mw;
  mapMatrix[1] = sourceHeight / mh;
  mapMatrix[2] = -(float(d.mapPointX) * scaleX + growX) / mw;
  if (!renderer->flipY()) {
    mapMatrix[3] = -(float(d.mapPointY) * scaleY + growY) / mh;
  } else {
    mapMatrix[1] = -mapMatrix[1];
    mapMatrix[3] = (growY + h + float(d.mapPointY) * scaleY) / mh;
  }
}

void GpuDisplacementFilter::addShaderCode(int32_t, const GpuFilterPass&, GlslProgramBuilder& b) {
  if (identity) return;
  const auto& d = mapOf(record);
  // 1.-3. The map's coordinate and its raw channels; nothing moves outside it.
  b.addDeclarations(0, "varying vec2 v_texCoord2;\n");
  b.addDeclarations(0, "uniform mat4 u_textureMatrix2;\n");
  b.addBody(0, "v_texCoord2 = (u_textureMatrix2 * vec4(a_position,0.0,1.0) ).xy;\n");
  b.addDeclarations(1, "varying vec2 v_texCoord2;\n");
  b.addDeclarations(1, "uniform sampler2D u_displacement;\n");
  b.addDeclarations(1, "uniform vec4 u_imageBounds;\n");
  b.addDeclarations(1, "uniform vec4 u_boundsScale;\n");
  b.bindSampler(2, "u_displacement", 1);
  b.addDeclarations(1, "uniform vec2 u_scale;\n");
  b.addBody(1, "vec4 rawdisp = texture2D(u_displacement,v_texCoord2);\n");
  // A translucent map's channels count as the script reads them: straight.
  if (mapHasAlpha_) b.addBody(1, "if( rawdisp.a > 0.0 ) rawdisp.rgb *= 1.0/rawdisp.a;\n");
  b.addBody(1, "vec2 disp;\n");
  // A local copy, since a uniform can't be written and the next step zeroes the scale outside the
  // map.
  b.addBody(1, "vec2 scale = u_scale;\n");
  b.addBody(1,
            "if( v_texCoord2.x>=1.0 ||  v_texCoord2.x<=0.0 || v_texCoord2.y>=1.0 ||  v_texCoord2.y<=0.0) \n  "
            "scale=vec2(0.0,0.0);\n");
  // 4. The two channels.
  auto letter = [&](int32_t c) -> char {
    switch (c) {
      // With red and blue swapped in the texture, the sampler's b holds red.
      case 1: return swapRedBlue ? 'b' : 'r';
      case 2: return 'g';
      case 4: return swapRedBlue ? 'r' : 'b';
      case 8: return 'a';
      default: return 0;
    }
  };
  char line[128];
  if (char l = letter(d.componentX)) {
    // 0.5 is the resting value: a channel at 1.0 moves the read by half the scale, one at 0.0 by
    // half the other way.
    std::snprintf(line, sizeof line, "disp.x = v_texCoord.x + ((rawdisp.%c-0.5) * scale.x);\n", l);
    b.addBody(1, line);
  } else {
    b.addBody(1, "disp.x = v_texCoord.x;\n");
  }
  if (char l = letter(d.componentY)) {
    std::snprintf(line, sizeof line, "disp.y = v_texCoord.y + ((rawdisp.%c-0.5) * scale.y);\n", l);
    b.addBody(1, line);
  } else {
    b.addBody(1, "disp.y = v_texCoord.y;\n");
  }
  // 5. The edge mode.
  switch (d.mode) {
    case filters::kModeClamp:
      // The edge texels' centres: a linear read at the image's very edge
      // would take half of the texel beside it, outside the image.
      b.addDeclarations(1, "uniform vec4 u_clampBounds;\n");
      b.addBody(1, "disp.xy = clamp(disp.xy,u_clampBounds.xy,u_clampBounds.zw);\n");
      b.addBody(1, "cur_color = texture2D(u_texture,disp.xy);\n");
      break;
    case filters::kModeIgnore:
      // A read that leaves the image falls back to the pixel's own position. The lower bounds
      // count as inside, the upper ones as outside.
      b.addBody(1,
                "if( disp.x>=u_imageBounds.z ||  disp.x<u_imageBounds.x ||    disp.y>=u_imageBounds.w ||  "
                "disp.y<u_imageBounds.y) \n  disp.xy=v_texCoord.xy;\n");
      b.addBody(1, "cur_color = texture2D(u_texture,disp.xy);\n");
      break;
    case filters::kModeColor:
      b.addDeclarations(1, "uniform vec4 u_constColor;\n");
      b.addBody(1, "cur_color = texture2D(u_texture,disp.xy);\n");
      b.addBody(1,
                "if( disp.x>=u_imageBounds.z ||  disp.x<u_imageBounds.x ||    disp.y>=u_imageBounds.w ||  "
                "disp.y<u_imageBounds.y) \n  cur_color=u_constColor;\n");
      break;
    default:
      // Wrapped within the image, then back at the image's place in the
      // source (which need not start at texel 0).
      b.addBody(1, "disp.xy = disp.xy-u_imageBounds.xy;\n");
      b.addBody(1, "disp.xy *= u_boundsScale.xy;\n");
      // floor keeps the fraction positive for reads left of the image as well. With the image at
      // 0.25..0.75, a read at 0.8 becomes 0.55, then 1.1, then 0.1, and lands at 0.3.
      b.addBody(1, "disp.xy = disp.xy-floor(disp.xy);\n");
      b.addBody(1, "disp.xy = disp.xy*u_boundsScale.zw + u_imageBounds.xy;\n");
      b.addBody(1, "cur_color = texture2D(u_texture,disp.xy);\n");
      break;
  }
}

void GpuDisplacementFilter::setUniforms(int32_t, const GpuFilterPass& p, GlProgramObject& program, float, float,
                                        float sx, float sy) {
  if (identity) return;
  const auto& d = mapOf(record);
  // 1. The map on unit 2, linear, clamped.
  if (!mapTexture_->bind(*renderer, 2, 0, 2)) return;
  // glTexParameteri acts on the active unit, so unit 2 is selected first and unit 0 restored
  // afterwards. Clamping is also what core GLES 2 demands of textures whose sizes are no powers of
  // two.
  glActiveTexture(GL_TEXTURE2);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
  // 2. Its matrix.
  const float m[16] = {mapMatrix[0], 0, 0, 0, 0, mapMatrix[1], 0, 0, 0, 0, 1, 0, mapMatrix[2], mapMatrix[3], 0, 1};
  program.setUniformMatrix4("u_textureMatrix2", m);
  // 3. How far a channel moves the read.
  program.setUniform2f("u_scale", d.scaleX * scaleX * sx,
                       (renderer->flipY() ? -1.0f : 1.0f) * d.scaleY * scaleY * sy);
  // 4. The colour outside.
  if (d.mode == filters::kModeColor) {
    const uint32_t c = d.premultipliedColor;
    const float v[4] = {float(c >> 16 & 255) / 255, float(c >> 8 & 255) / 255, float(c & 255) / 255,
                        float(c >> 24) / 255};
    program.setUniform4fv("u_constColor", v, 1);
  }
  // 5. The image's own region in the source texture.
  const float bounds[4] = {(p.sourceRect.x0 + growX) * sx, (p.sourceRect.y0 + growY) * sy,
                           (p.sourceRect.x1 - growX) * sx, (p.sourceRect.y1 - growY) * sy};
  // The growth is taken off again, so the bounds mark the image and not the widened read area:
  // -50..250 with growX 50 gives 0..200 texels.
  program.setUniform4fv("u_imageBounds", bounds, 1);
  if (d.mode == filters::kModeClamp) {
    const float inside[4] = {bounds[0] + 0.5f * sx, bounds[1] + 0.5f * sy, bounds[2] - 0.5f * sx, bounds[3] - 0.5f * sy};
    program.setUniform4fv("u_clampBounds", inside, 1);
  }
  // 6. Wrapping.
  if (d.mode == filters::kModeWrap) {
    const float bw = bounds[2] - bounds[0], bh = bounds[3] - bounds[1];
    // The shader multiplies by the reciprocals to make the image one unit wide and high, then by
    // the sizes to go back.
    const float scale[4] = {1 / bw, 1 / bh, bw, bh};
    program.setUniform4fv("u_boundsScale", scale, 1);
  }
}

void GpuDisplacementFilter::afterPass(int32_t) {
  // The identity copy bound nothing to unit 2, so there is nothing to release.
  if (identity || !mapTexture_) return;
  mapTexture_->unbind(*renderer, 2);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace qz::gl
