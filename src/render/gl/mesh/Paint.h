#pragma once
// Paints and stroke styles of GPU shapes: how a region or a line is filled
// (one colour, a bitmap under a matrix, a gradient ramp under a matrix), and
// the morph variants that hold a start and an end value and re-evaluate at a
// morph ratio. Plain data: no GL here; the renderer reads them when it sets
// up a draw.

#include <cstdint>

#include "render/driver/Geometry.h"

namespace qz {
class BitmapCharacter;
}

namespace qz::gl {

class TextureSource;

/// Base of every paint. `setRatio` is a no-op for the static kinds.
class Paint {
 public:
  enum Kind : int32_t { kSolid = 0, kBitmap = 1, kGradient = 2 };
  explicit Paint(int32_t kind) : kind(kind) {}
  virtual ~Paint() = default;
  /// Morph ratio from 0.0 to 1.0.
  virtual void setRatio(float ratio) { (void)ratio; }

  uint8_t translucent = 0;  ///< Some colour it produces has alpha below 255.
  int32_t kind;
};

class SolidPaint : public Paint {
 public:
  SolidPaint() : Paint(kSolid) {}
  /// Straight ARGB; translucent follows its alpha.
  void setColor(uint32_t argb);
  void assignColor(uint32_t argb) { setColor(argb); }

  uint32_t colour = 0xff000000u;
};

class BitmapPaint : public Paint {
 public:
  BitmapPaint() : Paint(kBitmap) {}
  /// a..d in 16.16, tx, ty in twips.
  void setMatrixFixed(const int32_t m[6]);
  void setMatrix(const FloatMatrix& m);
  /// A 4x4 matrix given as the texture mapping itself.
  void setMatrix3D(const float m[16]);
  /// The renderer caches the texture matrix it derived here.
  void setTextureMatrix(const float m[16]);

  const BitmapCharacter* bitmap = nullptr;  ///< Not owned.
  TextureSource* texture = nullptr;         ///< The GPU copy it samples; not owned.
  int32_t repeat = 0;
  uint8_t smooth = 0;
  uint8_t matrix3D = 0;
  uint8_t perVertexUvt = 0;  ///< Texture coordinates come with each vertex.
  uint8_t textureMatrixValid = 0;
  /// A projective lookup is held to `clampBox` (u0, v0, u1, v1: the centres
  /// of the first and last texels it may read), as a clamped bitmap's edge
  /// texels reach past the box where the texture holds more than it.
  uint8_t clamped = 0;
  float clampBox[4] = {0, 0, 1, 1};
  FloatMatrix matrix;  ///< Bitmap pixels to shape coordinates.
  float matrix4x4[16] = {};
};

class GradientPaint : public Paint {
 public:
  static constexpr uint32_t kMaxStops = 16;
  static constexpr float kMaxFocal = 0.9765625f;
  explicit GradientPaint(int32_t gradientKind) : Paint(kGradient), gradientKind(gradientKind) {}
  /// Keeps the first 16 stops.
  void setStops(uint32_t count, const uint32_t* colours, const uint8_t* ratios);
  void setSpread(int32_t mode);
  void setLinearRgb(int32_t flag);
  void setFocalRatio(float f);
  /// The SWF gradient matrix (16.16 and twips) to the unit-ramp mapping.
  void setMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty);
  void rehash();

  int32_t gradientKind;  ///< 0 linear, 1 radial, 2 focal radial.
  int32_t spread = 0;    ///< 0 pad, 1 repeat, 2 reflect.
  int32_t linearRgb = 0;
  float focalRatio = 0;
  uint32_t stopCount = 0;
  uint8_t ratios[kMaxStops] = {};
  uint32_t colours[kMaxStops] = {};
  uint32_t hash = 0;  ///< Digest of the ramp; keys the ramp-texture cache.
  FloatMatrix matrix{0, 0, 0, 0, 0, 0};
};

/// Six integers: a, b, c, d in 16.16, tx, ty in twips.
struct MorphMatrix {
  int32_t v[6] = {};
};

class MorphSolidPaint : public SolidPaint {
 public:
  void setRatio(float ratio) override;
  uint32_t startColour = 0xff000000u;
  uint32_t endColour = 0xff000000u;
};

class MorphBitmapPaint : public BitmapPaint {
 public:
  void setRatio(float ratio) override;
  MorphMatrix startMatrix, endMatrix;
};

class MorphGradientPaint : public GradientPaint {
 public:
  explicit MorphGradientPaint(int32_t gradientKind) : GradientPaint(gradientKind) {}
  void setMorphStops(uint32_t count, const uint32_t* startColours, const uint8_t* startRatios,
                     const uint32_t* endColours, const uint8_t* endRatios);
  void setRatio(float ratio) override;
  uint32_t morphStopCount = 0;
  uint32_t startColours[kMaxStops] = {};
  uint32_t endColours[kMaxStops] = {};
  uint8_t startRatios[kMaxStops] = {};
  uint8_t endRatios[kMaxStops] = {};
  MorphMatrix startMatrix, endMatrix;
  float lastRatio = -1.0f;  ///< So that the first setRatio always evaluates.
};

enum StrokeCap : int32_t { kCapRound = 0, kCapNone = 1, kCapSquare = 2 };
enum StrokeJoin : int32_t { kJoinRound = 0, kJoinBevel = 1, kJoinMiter = 2 };

/// The geometry of a line and the paint that fills it (owned).
class StrokeStyle {
 public:
  StrokeStyle() = default;
  StrokeStyle(const StrokeStyle&) = delete;
  StrokeStyle& operator=(const StrokeStyle&) = delete;
  virtual ~StrokeStyle();
  virtual void setRatio(float ratio) { (void)ratio; }
  /// Takes ownership; a previous paint is destroyed.
  void setPaint(Paint* p);
  void setWidth(uint32_t twips) { width = float(twips); }
  /// 8.8 fixed point; below 1.0 gives 1.0.
  void setMiterLimit(int32_t value8_8);

  Paint* paint = nullptr;
  float width = 0;  ///< Twips.
  float miterLimit = 4.0f;
  int32_t startCap = kCapRound;
  int32_t endCap = kCapRound;
  int32_t join = kJoinRound;
  int32_t scaleFlags = 0;  ///< 4: no horizontal scaling, 2: no vertical.
};

class MorphStrokeStyle : public StrokeStyle {
 public:
  void setRatio(float ratio) override;
  uint16_t startWidth = 1;
  uint16_t endWidth = 1;
};

/// Channel-wise interpolation, t in 16.16.
uint32_t lerpColor(uint32_t from, uint32_t to, int32_t t);
MorphMatrix lerpFixedMatrix(const MorphMatrix& from, const MorphMatrix& to, int32_t t);

/// a..d of `m` as 16.16 (truncating, saturating from float mode), tx, ty copied.
void copyAsFixed(int32_t out[6], const FixedMatrix& m);
/// `m` as floats (16.16 elements times 2^-16).
FloatMatrix copyAsFloat(const FixedMatrix& m);
/// In place; a singular matrix becomes the identity with zero translation.
void invertInPlace(FloatMatrix& m);

}  // namespace qz::gl
