#pragma once
// The value types every part of the renderer, the display list and the
// bitmap code pass around: rectangles, colours, 2x3 matrices in 16.16 fixed
// point or float, colour transforms, and the fixed-point scalar helpers they
// rest on. All plain values: copied, never owned. Coordinates are twips
// unless a caller says otherwise.
//
// Rounding, used throughout: round16(p) = (p + 0x8000) >> 16 on the 64-bit
// product (halves up); float results round to nearest even. Conversions of
// non-finite or huge floats to integers give 0, never undefined behaviour.

#include <bit>
#include <cstdint>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz {

/// Every edge of an empty rectangle (seven f digits, not eight).
constexpr int32_t kEmptyRectEdge = 0x7FFFFFF;
inline SRECT emptyRect() { return SRECT{kEmptyRectEdge, kEmptyRectEdge, kEmptyRectEdge, kEmptyRectEdge}; }
/// Empty is decided by xmin alone.
inline bool isEmptyRect(const SRECT& r) { return r.xmin == kEmptyRectEdge; }

/// An integer point.
struct SPOINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const SPOINT&, const SPOINT&) = default;
};

/// A float point.
struct FloatPoint {
  float x = 0;
  float y = 0;
};

namespace rect {
/// Corner or edge midpoint: 0 (xmin,ymax) 1 (xmax,ymax) 2 (xmax,ymin) 3 (xmin,ymin)
/// 4 (cx,ymax) 5 (xmax,cy) 6 (cx,ymin) 7 (xmin,cy); anything else the centre.
SPOINT anchorPoint(const SRECT& r, int index);
/// -4194304..4194303 on both axes.
void setMaximal(SRECT& r);
/// Moves each edge by the same edge's displacement from oldRef to newRef,
/// scaled by r's extent over oldRef's.
void adjustToReference(SRECT& r, const SRECT& oldRef, const SRECT& newRef);
}  // namespace rect

/// A 32-bit colour, ARGB when read as a word.
struct SRGB {
  uint32_t argb = 0;
  uint8_t alpha() const { return uint8_t(argb >> 24); }
  uint8_t red() const { return uint8_t(argb >> 16); }
  uint8_t green() const { return uint8_t(argb >> 8); }
  uint8_t blue() const { return uint8_t(argb); }
  friend bool operator==(const SRGB&, const SRGB&) = default;
};

/// How a FixedMatrix's a, b, c, d are stored. New matrices take the mode the
/// running content asks for (float from SWF 8 on); callers pass it in.
enum class MatrixMode : uint8_t { Fixed16 = 0, Float = 1 };

struct FloatMatrix;

/// 2D affine matrix: (x, y) -> (a x + c y + tx, b x + d y + ty). Scale and
/// skew in 16.16 (mode Fixed16) or as the bits of floats (mode Float),
/// translation in twips.
struct FixedMatrix {
  int32_t a = 0x10000;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0x10000;
  int32_t tx = 0;
  int32_t ty = 0;
  MatrixMode mode = MatrixMode::Fixed16;

  /// The float elements of a Float-mode matrix.
  float floatA() const { return std::bit_cast<float>(a); }
  float floatB() const { return std::bit_cast<float>(b); }
  float floatC() const { return std::bit_cast<float>(c); }
  float floatD() const { return std::bit_cast<float>(d); }
  bool isFloat() const { return (uint8_t(mode) & 1) != 0; }

  friend bool operator==(const FixedMatrix&, const FixedMatrix&) = default;

  // Element access as doubles, and stores (16.16: via float, nearest even).
  static double scaleX(const FixedMatrix& m);
  static double skewY(const FixedMatrix& m);
  static double skewX(const FixedMatrix& m);
  static double scaleY(const FixedMatrix& m);
  static void setScaleX(FixedMatrix& m, double v);
  static void setSkewY(FixedMatrix& m, double v);
  static void setSkewX(FixedMatrix& m, double v);
  static void setScaleY(FixedMatrix& m, double v);
  /// All six; 16.16 elements truncate toward zero and saturate.
  static void set(FixedMatrix& m, int32_t tx, int32_t ty, double a, double b, double c, double d);
  static void toDoubles(double out[6], const FixedMatrix& m);
  /// Mode conversions; neither checks the current mode.
  static void toFloat(FixedMatrix& m);
  static void toFixed(FixedMatrix& m);

  // Construction.
  static void setIdentity(FixedMatrix& m, MatrixMode mode);
  static void setTranslation(int32_t tx, int32_t ty, FixedMatrix& m, MatrixMode mode);
  static void setScaleFixed(int32_t sx, int32_t sy, FixedMatrix& m);
  static void setScaleFloat(FixedMatrix& m, float sx, float sy);
  /// Angle in degrees with 16 fraction bits.
  static void setRotationFixed(int32_t angle, FixedMatrix& m);
  static void setRotationDegrees(FixedMatrix& m, float degrees);
  static void mapRectToRect(const SRECT& src, const SRECT& dst, FixedMatrix& m, MatrixMode mode);

  // Mapping. `in` and `out` may be the same.
  static void transformPoint(const FixedMatrix& m, const SPOINT& in, SPOINT& out);
  /// A zero tx or ty keeps the matrix's own.
  static void transformPointAt(const FixedMatrix& m, int32_t tx, int32_t ty, const SPOINT& in, SPOINT& out);
  static void deltaTransformPoint(const FixedMatrix& m, const SPOINT& in, SPOINT& out);
  static void transformFloatPoint(const FixedMatrix& m, const FloatPoint& in, FloatPoint& out);
  static void transformRectCorners(const FixedMatrix& m, const SRECT& r, SPOINT& p0, SPOINT& p1, SPOINT& p2);
  static void transformRect(const FixedMatrix& m, const SRECT& in, SRECT& out);
  /// A line width n mapped by the matrix.
  static int32_t transformLength(const FixedMatrix& m, int32_t n);

  // Products: out = m2 after m1. concat turns both operands to float mode
  // when either is float; concatFloat leaves them alone.
  static void concat(FixedMatrix& m1, FixedMatrix& m2, FixedMatrix& out);
  static void concatFloat(const FixedMatrix& m1, const FixedMatrix& m2, FixedMatrix& out, bool roundHalfUp);
  /// False and the identity (in `mode`) when m is singular.
  static bool invert(const FixedMatrix& m, FixedMatrix& out, MatrixMode mode);

  // Tests.
  static bool isIdentity(const FixedMatrix& m);
  static bool isIdentityWithin(const FixedMatrix& m);
  static bool isPositiveScaleOnly(const FixedMatrix& m);
  static bool isOffAxis(const FixedMatrix& m);
  static bool nearlyEqualFixed(const FixedMatrix& m1, const FixedMatrix& m2, int32_t tol);
  static bool nearlyEqualFloat(const FixedMatrix& m1, const FixedMatrix& m2, double tol);
  /// Converts m2 to m1's mode in place.
  static bool nearlyEqual(const FixedMatrix& m1, FixedMatrix& m2, int32_t tol);
  /// Converts both to `mode` in place; compares a..d only.
  static bool equalsInPlayerMode(FixedMatrix& m1, FixedMatrix& m2, int32_t tol, MatrixMode mode);
  /// Scale (16.16 vector lengths), angle (degrees, 16 fraction bits) and
  /// whether the matrix holds a skew.
  static void decompose(const FixedMatrix& m, SPOINT& scale, int32_t& angle, bool* notRigid, int swfVersion);
};

/// Six floats; translation unrounded. Triangle mapping only.
struct FloatMatrix {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static void invert(const FloatMatrix& m, FloatMatrix& out);
  static FloatMatrix concat(const FloatMatrix& m1, const FloatMatrix& m2);
  /// The float-mode matrix taking triangle `from` onto `to`.
  static void mapTriangle(const SPOINT from[3], const SPOINT to[3], FixedMatrix& out);
};

/// Colour transform: flags bit 0 multipliers present, bit 1 offsets present;
/// multipliers 8.8 (256 = 1), offsets in channel units.
struct ColorTransformRecord {
  int32_t flags = 0;
  int16_t alphaMultiplier = 256;
  int16_t alphaOffset = 0;
  int16_t redMultiplier = 256;
  int16_t redOffset = 0;
  int16_t greenMultiplier = 256;
  int16_t greenOffset = 0;
  int16_t blueMultiplier = 256;
  int16_t blueOffset = 0;

  friend bool operator==(const ColorTransformRecord&, const ColorTransformRecord&) = default;

  static uint32_t applyToColor(const ColorTransformRecord& ct, uint32_t argb);
  static void updateFlags(ColorTransformRecord& ct);
  /// self becomes "other, then self".
  static void concat(ColorTransformRecord& self, const ColorTransformRecord& other);
};

/// Depth limit of the rasteriser's blend group stack.
constexpr int kBlendGroupDepth = 24;

/// A matrix, a colour transform and the blend groups they are painted in.
struct TransformState {
  FixedMatrix matrix;
  ColorTransformRecord colorTransform;
  uint8_t groupDepth = 0;
  uint8_t groupLevel = 0;
  int32_t groupIds[kBlendGroupDepth] = {};
  uint8_t groupBlendModes[kBlendGroupDepth] = {};
  const ColorTransformRecord* groupColorTransforms[kBlendGroupDepth] = {};
  const void* groupShaders[kBlendGroupDepth] = {};

  static void setIdentity(TransformState& ts, MatrixMode mode);
};

// Fixed-point scalars.
int32_t round16(int64_t p);
/// Nearest even, then to 64 bits and kept to 32; non-finite gives 0.
int32_t roundToInt(double x);
/// x / y in 16.16, nearest with halves away from zero, saturated.
int32_t fixedDivide(int32_t x, int32_t y);
/// Length of (x, y) in the same units.
int32_t fixedVectorLength(const SPOINT& v);
int32_t approxVectorLength(const SPOINT& v);
int32_t approxPointDistance(const SPOINT& p, const SPOINT& q);
int32_t pointDistance(const SPOINT& p, const SPOINT& q);
/// Degrees with 16 fraction bits.
int32_t pointAngle(const SPOINT& p, const SPOINT& q);
void pointAtPolar(SPOINT& out, int32_t r, int32_t angle, const SPOINT& origin);
void setVectorLength(SPOINT& v, int32_t len);
/// How far a blur of n passes spreads.
float blurPassSpread(int n);

}  // namespace qz
