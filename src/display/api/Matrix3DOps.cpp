/*
 * Works directly on the sixteen floats of a Matrix3D and leaves the matrix algebra itself to that
 * class. No state is kept between calls: results go back by value or into caller storage, and a
 * bool return reports an input that cannot be handled. Decomposition is the shared base, since
 * both the orientation styles and the rotation interpolation start from the separated rotation.
 * The percent-driven look-at turn builds a target matrix, then passes through clampPercent and
 * interpolateRotation.
 */
#include "display/api/Matrix3DOps.h"

#include <cmath>

namespace qz::geom {

namespace {

using Build = Matrix3D::Build;

constexpr double kDegreesToRadians = 0.017453292519943295;
// The same factor rounded to single precision, which prependRotation uses about a pivot.
constexpr double kDegreesToRadiansSingle = 0.01745329238474369;

}  // namespace

// The match is exact and case-sensitive, so "Quaternion" gives Unknown.
OrientationStyle orientationStyleOf(std::u16string_view name) {
  if (name == u"eulerAngles") return OrientationStyle::EulerAngles;
  if (name == u"axisAngle") return OrientationStyle::AxisAngle;
  if (name == u"quaternion") return OrientationStyle::Quaternion;
  return OrientationStyle::Unknown;
}

// Testing index first keeps the unsigned subtraction from wrapping, and subtracting avoids an
// overflow of index + 16. With length 20, index 4 leaves 16 values and fits, while index 5 leaves
// 15 and does not.
bool rawDataFits(uint32_t length, uint32_t index) { return index < length && length - index >= 16; }

void copyRawDataFrom(Matrix3D& M, const double* values, bool transpose) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) M.m[4 * r + c] = float(values[transpose ? 4 * c + r : 4 * r + c]);
}

// Uses the same index mapping as copyRawDataFrom, so writing and reading back with the same flag
// restores every element. Transposed, m[1] lands in values[4].
void copyRawDataTo(const Matrix3D& M, double* values, bool transpose) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) values[transpose ? 4 * c + r : 4 * r + c] = M.m[4 * r + c];
}

// The translation sits in m[12] to m[14], so the w of rows 0, 1 and 2 holds its x, y and z.
Vector4 rowOf(const Matrix3D& M, unsigned row) { return {M.m[row], M.m[row + 4], M.m[row + 8], M.m[row + 12]}; }

Vector4 columnOf(const Matrix3D& M, unsigned column) {
  const float* m = &M.m[4 * column];
  return {m[0], m[1], m[2], m[3]};
}

void setRow(Matrix3D& M, unsigned row, const Vector4& v) {
  M.m[row] = v.x;
  M.m[row + 4] = v.y;
  M.m[row + 8] = v.z;
  M.m[row + 12] = v.w;
}

void setColumn(Matrix3D& M, unsigned column, const Vector4& v) {
  float* m = &M.m[4 * column];
  m[0] = v.x;
  m[1] = v.y;
  m[2] = v.z;
  m[3] = v.w;
}

// Clamping comes before the narrowing to float, so a huge value such as 1e300 becomes 1 rather
// than infinity.
float clampPercent(double percent) {
  if (percent < 0) percent = 0;
  if (percent > 1) percent = 1;
  return float(percent);
}

Matrix3D rotationAbout(double degrees, Vector4 axis, const Vector4* pivot, bool normalizeAxis, bool forAppend) {
  axis.w = 1;
  if (normalizeAxis) Matrix3D::normalizeVector(axis);
  Matrix3D R;
  if (!pivot) {
    Matrix3D::fromAxisAngle(R, axis, Build::Replace, degrees * kDegreesToRadians);
    return R;
  }
  // The two directions round at different places, append in the angle and prepend in the factor,
  // so their results can differ in the last bits.
  double radians = forAppend ? double(float(degrees)) * kDegreesToRadians : degrees * kDegreesToRadiansSingle;
  // The pivot is moved to the origin, the turn is made there, and the pivot is moved back. A point
  // equal to the pivot becomes the origin, is unaffected by the rotation and returns to where it
  // was.
  Matrix3D::translation(R, Build::Replace, -pivot->x, -pivot->y, -pivot->z);
  Matrix3D::fromAxisAngle(R, axis, Build::Append, radians);
  Matrix3D::translation(R, Build::Append, pivot->x, pivot->y, pivot->z);
  return R;
}

bool decomposeToStyle(const Matrix3D& M, OrientationStyle style, Vector4 out[3]) {
  Vector4 position, scale;
  Matrix3D R;
  if (!Matrix3D::decompose(M, &position, &R, &scale)) return false;
  Vector4 rotation;
  switch (style) {
    case OrientationStyle::Quaternion: {
      Quaternion q = Matrix3D::quaternionFromRotation(R, false);
      rotation = {q.x, q.y, q.z, q.w};
      break;
    }
    case OrientationStyle::AxisAngle: {
      Quaternion q = Matrix3D::quaternionFromRotation(R, false);
      float axis[3];
      double angle;
      q.toAxisAngle(axis, &angle);
      rotation = {axis[0], axis[1], axis[2], float(angle)};
      break;
    }
    // Unknown lands here too and is treated as Euler angles.
    default:
      rotation = Matrix3D::eulerFromRotation(R);
      rotation.w = 0;
      break;
  }
  out[0] = {position.x, position.y, position.z, 0};
  out[1] = rotation;
  out[2] = {scale.x, scale.y, scale.z, 0};
  return true;
}

bool recomposeFromStyle(Matrix3D& M, OrientationStyle style, const Vector4 components[3]) {
  const Vector4& position = components[0];
  Vector4 rotation = components[1];
  const Vector4& scale = components[2];
  Matrix3D R;
  switch (style) {
    case OrientationStyle::Quaternion: {
      float n = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
      // n is the squared length, so (0, 0, 0, 2) gives 4 and is rejected. The negated form also
      // rejects NaN, and M has not been touched yet.
      if (!(n >= 0.99999f && n <= 1.00001f)) return false;
      Matrix3D::fromQuaternion(R, Quaternion{rotation.x, rotation.y, rotation.z, rotation.w}, Build::Replace);
      break;
    }
    case OrientationStyle::AxisAngle:
      Matrix3D::normalizeVector(rotation);
      // The angle in w is already in radians, unlike the degrees rotationAbout receives.
      Matrix3D::fromAxisAngle(R, rotation, Build::Replace, rotation.w);
      break;
    default:
      // A point turns about x first, then y, then z.
      Matrix3D::prependAxisRotation(R, 2, rotation.z);
      Matrix3D::prependAxisRotation(R, 1, rotation.y);
      Matrix3D::prependAxisRotation(R, 0, rotation.x);
      break;
  }
  // Scale, then rotation, then translation, so the position is neither scaled nor turned. With
  // scale 2, no rotation and position 10, x = 3 becomes 6 and then 16.
  Matrix3D::scaling(M, Build::Replace, scale.x, scale.y, scale.z);
  Matrix3D::multiply(M, M, R);
  Matrix3D::translation(M, Build::Append, position.x, position.y, position.z);
  return true;
}

bool pointAt(Matrix3D& M, const Vector4& position, const Vector4* at, const Vector4* up) {
  Vector4 pos{position.x, position.y, position.z, 1};
  Vector4 target = at ? Vector4{at->x, at->y, at->z, 1} : Vector4{0, 1, 0, 1};
  Vector4 upward = up ? Vector4{up->x, up->y, up->z, 1} : Vector4{0, 0, 1, 1};
  // Both look-ats work on copies, so a failure of either leaves M as it was.
  Matrix3D M1 = M;
  if (!Matrix3D::lookAt(M1, pos, Vector4{0, -1, 0, 0}, 0)) return false;
  Matrix3D M2;
  if (!Matrix3D::lookAt(M2, target, upward, 0)) return false;
  Matrix3D::transpose(M2);
  Matrix3D::multiply(M, M2, M1);
  return true;
}

float determinantFor(const Matrix3D& M, bool current) {
  return current ? Matrix3D::determinant(M) : Matrix3D::determinantLegacy(M);
}

Vector4 deltaTransform(const Matrix3D& M, float x, float y, float z) {
  Vector4 r = Matrix3D::transformPoint(M, x, y, z);
  // The translation is added and then subtracted in single precision, so a large translation can
  // cost small results some digits.
  return {r.x - M.m[12], r.y - M.m[13], r.z - M.m[14], r.w - M.m[15]};
}

Vector4 projectVector(const Matrix3D& M, float x, float y, float z) {
  Vector4 r = Matrix3D::transformPoint(M, x, y, z);
  float q = 1 / r.w;
  return {r.x * q, r.y * q, r.z * q, r.w};
}

void projectVectors(const Matrix3D& M, const double* vertices, size_t count, double* projected, double* uvts) {
  // A small window instead of temporaries sized by the vertex count.
  constexpr size_t kWindow = 64;
  Vector4 in[kWindow], out[kWindow];
  // A count of 100 runs as windows of 64 and 36; a count of 0 does nothing.
  for (size_t base = 0; base < count; base += kWindow) {
    size_t n = count - base < kWindow ? count - base : kWindow;
    for (size_t i = 0; i < n; ++i) {
      const double* v = &vertices[3 * (base + i)];
      in[i] = Vector4{float(v[0]), float(v[1]), float(v[2]), 1};
    }
    Matrix3D::transformVectors4(M, in, out, n);
    for (size_t i = 0; i < n; ++i) {
      size_t k = base + i;
      projected[2 * k] = out[i].x / out[i].w;
      projected[2 * k + 1] = out[i].y / out[i].w;
      // The reciprocal is taken in double precision, whereas the projected pairs are divided as
      // floats.
      uvts[3 * k + 2] = 1.0 / double(out[i].w);
    }
  }
}

namespace {
// The orthonormal rotation of M with M's translation row.
Matrix3D rotationPart(const Matrix3D& M) {
  Vector4 position, scale;
  Matrix3D R;
  // Without a decomposition the matrix is used whole, scale included.
  if (!Matrix3D::decompose(M, &position, &R, &scale)) return M;
  for (int i = 12; i < 16; ++i) R.m[i] = M.m[i];
  return R;
}
}  // namespace

void interpolateRotation(Matrix3D& M, const Matrix3D& to, float t) {
  Matrix3D from = rotationPart(M);
  // M is assigned only after both rotation parts are taken, so `to` may refer to M itself. t is
  // not clamped here.
  Matrix3D::interpolate(from, rotationPart(to), t);
  M = from;
}

Matrix3D pointTowards(double percent, const Matrix3D& mat, const Vector4& position, const Vector4* at,
                      const Vector4* up) {
  Matrix3D output = mat;
  Vector4 pos{position.x, position.y, position.z, 1};
  Vector4 target = at ? Vector4{at->x, at->y, at->z, 1} : Vector4{0, 1, 0, 1};
  Vector4 upward = up ? Vector4{up->x, up->y, up->z, 1} : Vector4{0, 0, 1, 1};
  Matrix3D T;
  for (int i = 12; i < 16; ++i) T.m[i] = output.m[i];
  if (!Matrix3D::lookAt(T, pos, Vector4{0, -1, 0, 0}, 0)) return output;
  Matrix3D M2;
  if (!Matrix3D::lookAt(M2, target, upward, 0)) return output;
  Matrix3D::transpose(M2);
  Matrix3D::multiply(T, M2, T);
  // The multiplication also changes the last four elements, so those of mat are put back. Both
  // ends of the interpolation then share one translation, and the percent affects only the turn.
  for (int i = 12; i < 16; ++i) T.m[i] = output.m[i];
  interpolateRotation(output, T, clampPercent(percent));
  return output;
}

}  // namespace qz::geom
