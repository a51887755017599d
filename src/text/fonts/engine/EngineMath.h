#pragma once
// Fixed-point arithmetic of the font engine. Hinting and rasterising depend on
// the exact rounding and saturation of these routines, so every device gives
// the same pixels. Formats: 16.16 (coordinates, scales), 2.30 (font matrix),
// 2.14 (unit vectors), 26.6 (interpreter coordinates), 21.11 (font units
// scaled by 2048), 32.32 (64-bit intermediates).
//
// Saturation: a result that does not fit becomes 0x7FFFFFFF or 0x80000000 by
// its sign; division by 0 gives 0x7FFFFFFF for a non-negative dividend and
// 0x80000000 for a negative one.

#include <cstddef>
#include <cstdint>

namespace qz {

using Fixed = int32_t;    ///< 16.16
using Fract = int32_t;    ///< 2.30
using F26Dot6 = int32_t;  ///< 26.6

constexpr Fixed kFixedOne = 0x10000;
constexpr Fract kFractOne = 0x40000000;
constexpr int32_t kSaturatedMax = 0x7FFFFFFF;
constexpr int32_t kSaturatedMin = INT32_MIN;

// ---- 16.16, 2.30, 2.14 and 26.6 ----

/// a*b/2^16, +2^15 before the shift; |product| >= 2^47 saturates.
/// Inline: outline scaling and rasterising call it per point.
inline Fixed fixedMul(Fixed a, Fixed b) {
  const int64_t p = int64_t{a} * b;
  if (p >= (int64_t{1} << 47)) return kSaturatedMax;
  if (p <= -(int64_t{1} << 47)) return kSaturatedMin;
  return static_cast<int32_t>((p + (int64_t{1} << 15)) >> 16);
}
/// a*2^16/b rounded to nearest, ties towards plus infinity; saturates.
Fixed fixedDiv(Fixed a, Fixed b);
/// a*b/c with a 64-bit product, rounded as fixedDiv; saturates.
int32_t mulDiv(int32_t a, int32_t b, int32_t c);
/// a*b/2^30, +2^29; |product| >= 2^61 saturates.
Fract fracMul(int32_t a, int32_t b);
/// a*2^30/b rounded as fixedDiv; saturates.
Fract fracDiv(int32_t a, int32_t b);
/// 64-bit n / 32-bit d rounded as fixedDiv; saturates, also when |n| >= 2^62.
int32_t divide64(int64_t n, int32_t d);
/// Square root of a 2.30 value as 2.30, rounded to nearest; negative gives 0x80000000.
Fract fracSqrt(Fract a);
/// Square root of a 32.32 value as 16.16, rounded; negative gives 0x80000000, results >= 2^31 saturate.
Fixed sqrt64(int64_t v);
/// a*b/c with the full 64-bit product, rounded to nearest, ties away from zero; saturates by sign.
int32_t mulDiv64(int32_t a, int32_t b, int32_t c);

struct Int64Words {
  int32_t high;
  uint32_t low;
};
/// Exact signed 64-bit product as (high, low) words.
Int64Words mul64(int32_t a, int32_t b);

/// a*b/2^14 from the 64-bit product, +2^13, arithmetic shift. Inline: every projection and move uses it.
inline int32_t mul2Dot14(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} * b + 8192) >> 14); }
/// ((a*b + 8192) << 2) >> 16 in 32 bits, for 16-bit operands.
int32_t mulShort2Dot14(int32_t a, int32_t b);
/// a*b/64 rounded (+32).
F26Dot6 mul26Dot6(F26Dot6 a, F26Dot6 b);
/// a*64/b, truncated magnitude with the sign applied; saturates.
F26Dot6 div26Dot6(F26Dot6 a, F26Dot6 b);
/// (a*2^14)/b as a signed 16-bit value; b = 0 gives 0.
int16_t div2Dot14(int32_t a, int32_t b);

/// v rounded down / up to a multiple of 3 (towards minus / plus infinity).
int32_t floorToThree(int32_t v);
int32_t ceilToThree(int32_t v);
/// max(|a|, |b|) as an unsigned value (|INT32_MIN| fits).
uint32_t maxAbs(int32_t a, int32_t b);
/// n when v = 2^n, else -1.
int32_t log2Exact(uint32_t v);
/// Number of trailing zero bits; v must not be 0 (0 answers 32).
int32_t trailingZeros(uint32_t v);

// ---- 21.11 (font units scaled by 2048) ----

/// a*b/2048, +1024 before the shift; |product| >= 2^42 saturates.
int32_t mul2048(int32_t a, int32_t b);
/// a*2048/b rounded as fixedDiv; saturates.
int32_t div2048(int32_t a, int32_t b);
/// a*b/c exactly as mulDiv.
int32_t mulDiv2048(int32_t a, int32_t b, int32_t c);
/// Design value in 1/2048 em scaled to a font's units per em, rounded to nearest.
int32_t scaleFrom2048(int32_t value, uint32_t unitsPerEm);

// ---- quarter-turn rotation ----

struct RotatedPoint {
  int32_t x;
  int32_t y;
};
/// (x, y) moved by (dx, dy) turned by `rotation` quarter turns (0 to 3; other values: no turn).
RotatedPoint offsetByRotation(int32_t x, int32_t y, int32_t rotation, int32_t dx, int32_t dy);
inline int32_t addRotation(int32_t a, int32_t b) { return (a + b) & 3; }
inline int32_t isOdd(int32_t v) { return v & 1; }
/// Turns the quad (a, b, c, d) in place by `rotation` quarter turns.
void rotateQuad(int32_t rotation, int32_t* a, int32_t* b, int32_t* c, int32_t* d);

// ---- byte strings with explicit lengths ----

/// Bytes before the first zero byte, at most `max`; null gives 0.
size_t boundedLength(const char* bytes, size_t max);
/// -1 when aLength < bLength, else the byte-wise comparison of the first bLength bytes (stops at a zero byte).
int32_t comparePrefix(const char* a, size_t aLength, const char* b, size_t bLength);
/// Copies `length` bytes: -1 for a null pointer, -2 when capacity < length (nothing copied), 0 on success.
int32_t boundedCopy(void* destination, size_t capacity, const void* source, size_t length);

// ---- matrices (16.16 unless stated) ----

struct EngineMatrix {
  Fixed xx, xy, yx, yy;
};
struct EngineMatrix2x3 {
  Fixed xx, xy, yx, yy, tx, ty;
};
/// Font matrix {a, b, c, d, tx, ty} in 2.30.
struct FontMatrix {
  Fract a, b, c, d, tx, ty;
};
struct EngineMatrix3x3 {
  int32_t m[3][3];
};

/// out = fontMatrix * m, row vectors; each product a fracMul.
void concatFontMatrix(EngineMatrix2x3* out, const FontMatrix& fontMatrix, const EngineMatrix& m);
/// Rows of v replaced by m times v (fixedMul products); the translation is left.
void multiply2x2by2x3(const EngineMatrix& m, EngineMatrix2x3* v);
bool isUniformPositiveScale(const EngineMatrix& m);
bool isIdentityMatrix(const EngineMatrix& m);
bool isPositiveAxisScale(const EngineMatrix& m);
bool isAxisFlipOnly(const EngineMatrix& m);
bool hasRotationOrSkew(const EngineMatrix& m);
/// 0 upright, 2 half turn, 1 and 3 quarter turns, 4 anything else.
int32_t quarterTurnClass(const EngineMatrix& m);
/// For either of two vectors, the larger and smaller coordinate magnitudes differ by less than 34.
bool isNearDiagonal(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
/// Folds the perspective column into the 2x2 part; row 2 becomes (0, 0, (m22 + 2) >> 14).
void foldPerspective(EngineMatrix3x3* m);
/// Transforms n points in place by m with the rows divided by sx and sy; zeroes them when sx or sy is 0.
void transformPoints(size_t n, Fixed* xs, Fixed* ys, const EngineMatrix& m, Fixed sx, Fixed sy, Fixed fx, Fixed fy);
/// Multiplies the x column of m by size*xRes/72 and the y column by size*yRes/72 (mulDiv64).
void scaleForResolution(Fixed size, int32_t xRes, int32_t yRes, EngineMatrix* m);

}  // namespace qz
