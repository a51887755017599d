#pragma once
// The paint of one region: a solid colour, gradient records or a bitmap as
// shape records give them, with the matrix and colour transform they were
// read with, plus what the rasteriser stamps on it when it is filed (depth,
// translucency) and what a gradient is prepared with (ramp, inverse
// mapping). Per-scanline state (inside flags, active-list links) lives in
// each painting thread, never here, so bands can share one fill.

#include <cstdint>
#include <memory>

#include "render/driver/Geometry.h"
#include "render/raster/ColorChannels.h"

namespace qz {

struct BitmapSource;
struct BitmapMipChain;
class GlyphRun;
struct GradientRamp;
struct ShaderFillSource;

struct FillStyle {
  enum class Kind : uint8_t {
    Solid = 0,
    Bitmap = 1,
    Gradient = 2,
    LcdGlyphs = 3,
    GreyGlyphs = 4,
    ClipMask = 5,  ///< Never painted; only toggles coverage.
    PerspectiveBitmap = 6,
    Shader = 7,
    Erase = 8,  ///< Paints transparent black.
  };
  int32_t globalIndex = 0;
  Kind kind = Kind::Solid;
  ColorChannels color{0, 0, 255, 255};  ///< Premultiplied; opaque red until set.
  bool transparent = false;
  // Gradients.
  uint8_t type = 0;                     ///< 0x10, 0x12, 0x13; bitmaps 0x40-0x43.
  FixedMatrix matrix;                   ///< Gradient or bitmap matrix.
  uint8_t recordCount = 0;              ///< Gradient records, at most 15.
  uint8_t ratios[16] = {};
  uint32_t colors[16] = {};             ///< Packed ARGB.
  uint8_t spreadInterpolation = 0;      ///< SpreadMode << 2 | InterpolationMode.
  int16_t focal = 0;                    ///< 8.8.
  // Bitmaps.
  const void* bitmap = nullptr;         ///< The content's bitmap character; opaque here.
  ColorTransformRecord colorTransform;
  // Stamped by the rasteriser.
  /// Layer number above the low 16 bits, order in the shape in them; larger
  /// is on top. 64 bits: a frame may file more than 32,768 layers.
  int64_t depth = 0;
  uint8_t translucent = 0;  ///< 0 opaque, 1 translucent.
  Kind savedKind = Kind::Solid;  ///< The kind before it became an eraser.
  // A prepared gradient: device pixels to gradient units (twips x 256), and its ramp.
  double gradientInverse[6] = {};
  std::shared_ptr<const GradientRamp> ramp;
  /// Painted at a render scale of 8 or more: the dithered float samplers.
  bool gradientDither = false;
  // A prepared bitmap: device pixels to texels, and the pixels (the caller's).
  double bitmapInverse[6] = {};
  const BitmapSource* bitmapSource = nullptr;
  bool bitmapPixelCentre = false;
  /// The mapping is a whole-texel translation: pixel (x, y) shows texel
  /// (x + bitmapOffsetX, y + bitmapOffsetY), edges clamped or repeated.
  bool bitmapExact = false;
  int32_t bitmapOffsetX = 0, bitmapOffsetY = 0;
  /// Half-size copies of a bitmap drawn at under half its size; the
  /// sampled one is `bitmapSource`.
  std::shared_ptr<const BitmapMipChain> bitmapMips;
  /// The filing context's quality flags (RenderContext::qualityFlags).
  uint8_t bitmapQuality = 1;
  // A perspective bitmap (textured triangles): planes over device pixels
  // giving u x t, v x t and t; texels are (u, v) in bitmap units (0..1).
  double texturePlanes[9] = {};
  // A shader fill: what it runs, and device pixels to shader space once prepared.
  std::shared_ptr<const ShaderFillSource> shader;
  double shaderInverse[6] = {};
  // Glyph fills (LcdGlyphs, GreyGlyphs): the run they paint (the caller's).
  const GlyphRun* glyphRun = nullptr;
};

}  // namespace qz
