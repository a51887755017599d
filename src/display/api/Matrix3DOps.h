#pragma once
// What the script classes Matrix3D and Utils3D do beyond the plain matrix
// arithmetic: raw-data copies, rotations about a pivot, decomposition into
// orientation styles and back, look-at turns and point projection. Pure over
// caller storage; argument checks and errors belong to the class natives,
// which call these after their checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display/geom/Matrix3D.h"

namespace qz::geom {

enum class OrientationStyle : uint8_t { Unknown = 0, EulerAngles = 1, AxisAngle = 2, Quaternion = 3 };

/// "eulerAngles", "axisAngle" or "quaternion"; Unknown for any other text.
OrientationStyle orientationStyleOf(std::u16string_view name);

/// Whether 16 values starting at `index` lie inside a vector of `length`.
bool rawDataFits(uint32_t length, uint32_t index);
/// The largest index the raw data may be copied to.
inline constexpr uint32_t kMaxRawDataIndex = 0x0FFFFFFF;
/// From 16 values (rounded to single precision); with `transpose` value
/// 4c + r goes to element 4r + c.
void copyRawDataFrom(Matrix3D& M, const double* values, bool transpose);
void copyRawDataTo(const Matrix3D& M, double* values, bool transpose);

/// The API's row i is m[i], m[i + 4], m[i + 8], m[i + 12]; its column j is
/// m[4j] .. m[4j + 3]. Indices above 3 are the natives' error.
Vector4 rowOf(const Matrix3D& M, unsigned row);
Vector4 columnOf(const Matrix3D& M, unsigned column);
void setRow(Matrix3D& M, unsigned row, const Vector4& v);
void setColumn(Matrix3D& M, unsigned column, const Vector4& v);

/// Percent held in [0, 1] (NaN passes), in single precision.
float clampPercent(double percent);

/// The rotation of appendRotation (`forAppend`) or prependRotation:
/// `degrees` about `axis` (its w is ignored), with the axis first made unit
/// length when `normalizeAxis`, and about `pivot` when it is given.
Matrix3D rotationAbout(double degrees, Vector4 axis, const Vector4* pivot, bool normalizeAxis, bool forAppend);

/// Position, rotation in `style` and scale; false (nothing written) for a
/// matrix whose 3x3 part is singular.
bool decomposeToStyle(const Matrix3D& M, OrientationStyle style, Vector4 out[3]);
/// Rebuilds M from position, rotation in `style` and scale; false (M
/// unchanged) for a quaternion that is not of unit length.
bool recomposeFromStyle(Matrix3D& M, OrientationStyle style, const Vector4 components[3]);

/// Turns M to look from `position` towards `at` (default (0, 1, 0)) with the
/// `up` (default (0, 0, 1)); false and M unchanged when a look-at fails.
bool pointAt(Matrix3D& M, const Vector4& position, const Vector4* at, const Vector4* up);

float determinantFor(const Matrix3D& M, bool current);
/// M becomes the rotation part of M and of `to` interpolated by `t`, with the
/// translations interpolated too. The rotations are read from the decomposed
/// matrices: rows that still carry their scale would turn a scaled rotation
/// into another angle. A matrix without a decomposition is taken as it is.
void interpolateRotation(Matrix3D& M, const Matrix3D& to, float t);
/// transformPoint without the translation row (all four components).
Vector4 deltaTransform(const Matrix3D& M, float x, float y, float z);

// ---- Utils3D ----
/// (x/w, y/w, z/w, w) of the transformed point; w = 0 is not guarded.
Vector4 projectVector(const Matrix3D& M, float x, float y, float z);
/// `count` vertex triples into `count` projected pairs and every third uvt
/// (1/w); the u and v entries of `uvts` are left as they are.
void projectVectors(const Matrix3D& M, const double* vertices, size_t count, double* projected, double* uvts);
/// `mat` turned towards `at` from `position` by `percent`; a plain copy of
/// `mat` when a look-at fails.
Matrix3D pointTowards(double percent, const Matrix3D& mat, const Vector4& position, const Vector4* at,
                      const Vector4* up);

}  // namespace qz::geom
