#pragma once
// The single-precision 4x4 matrix behind every 3D feature of the display
// list. Sixteen floats in the API's rawData order: element 4r + c is row r,
// column c. Points are row vectors multiplied from the left, so rows 0-2
// are the images of the axes and row 3 is the translation; A followed by B
// is the product A·B. Every function is pure over caller storage.

#include <cstddef>
#include <cstdint>

namespace qz {

struct FixedMatrix;

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
};

/// x, y, z and the scalar part w.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  /// Unit axis and angle (radians); the axis is (0, 0, 0) for no rotation.
  void toAxisAngle(float axis[3], double* angle) const;
  /// q1 at t = 0, q2 at t = 1, along the short arc; not renormalised.
  static Quaternion slerp(const Quaternion& q1, const Quaternion& q2, float t);
};

struct Matrix3D {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  /// Whether a builder replaces its target or is appended to it (M ← M·built).
  enum class Build : uint8_t { Append, Replace };

  static void setDiagonal(Matrix3D& M, float v);
  static void fromDoubles(Matrix3D& M, const double values[16]);
  /// The 2D matrix as the upper-left block and translation; z scaled by zScale.
  static void fromFixedMatrix(Matrix3D& M, const FixedMatrix& f, float zScale = 1.0f);
  /// dst = A·B; dst may be A or B.
  static void multiply(Matrix3D& dst, const Matrix3D& A, const Matrix3D& B);

  static void scaling(Matrix3D& M, Build b, float sx, float sy, float sz);
  static void translation(Matrix3D& M, Build b, float tx, float ty, float tz);
  /// Rotation about axis 0 (x), 1 (y) or 2 (z); other axes do nothing.
  static void axisRotation(Matrix3D& M, Build b, int axis, double radians);
  /// M ← axisRotation·M.
  static void prependAxisRotation(Matrix3D& M, int axis, double radians);
  /// Rodrigues rotation about `axis` (a rotation only for a unit axis).
  static void fromAxisAngle(Matrix3D& M, const Vector4& axis, Build b, double radians);
  static void fromQuaternion(Matrix3D& M, const Quaternion& q, Build b);
  /// The perspective of a field of view; returns the focal length in halfWidth's units.
  static float perspective(Matrix3D& M, Build b, float halfWidth, float halfHeight, double fieldOfView);

  /// Rows 0-2 times sx, sy, sz; with `check`, refused when canScale is false.
  static bool scaleRows(Matrix3D& M, bool check, float sx, float sy, float sz);
  static bool canScale(const Matrix3D& M, float sx, float sy, float sz);

  /// In place; false and M unchanged when a pivot is exactly 0.
  static bool invert(Matrix3D& M);
  static void transpose(Matrix3D& M);
  static float determinant(const Matrix3D& M);
  /// The negated determinant (the identity gives -1).
  static float determinantLegacy(const Matrix3D& M);

  /// Position, orthonormal rotation rows and scale; false when the 3x3 part is singular.
  static bool decompose(const Matrix3D& M, Vector4* position, Matrix3D* rotation, Vector4* scale);
  static bool decomposeEuler(const Matrix3D& M, Vector4* position, Vector4* euler, Vector4* scale);
  /// decompose, with the shears A and B such that S·R·B·A gives M's 3x3 part.
  static bool decomposeWithShear(const Matrix3D& M, Vector4* position, Matrix3D* A, Matrix3D* B, Matrix3D* rotation,
                                 Vector4* scale);
  static Vector4 eulerFromRotation(const Matrix3D& R);
  static Quaternion quaternionFromRotation(const Matrix3D& R, bool normalise);
  /// M (from) becomes the rotation slerped towards `to` and the translation blended.
  static void interpolate(Matrix3D& M, const Matrix3D& to, float t);
  /// Rebuilds M's rotation so that its +z axis points away from `target`.
  static bool lookAt(Matrix3D& M, const Vector4& target, const Vector4& up, int mode);

  static void normalizeVector(Vector4& v);
  static Vector4 transformPoint(const Matrix3D& M, float x, float y, float z);
  static Vector4 projectPoint(const Matrix3D& M, float x, float y, float z);
  /// Each (x, y, z) float triple `stride` bytes apart into consecutive Vector4s.
  static void transformPoints(const Matrix3D& M, size_t count, const void* source, size_t stride, Vector4* out);
  static void transformVectors4(const Matrix3D& M, const Vector4* in, Vector4* out, size_t count);
  /// Double triples, computed in double from the float elements; in place when in = out.
  static void transformTriples(const Matrix3D& M, const double* in, double* out, size_t count);
  /// (px, py, 0, 1)·M·E divided by w, rounded half to even.
  static void projectToDevicePoint(const Matrix3D& M, int32_t px, int32_t py, int32_t out[2],
                                   const Matrix3D* E = nullptr);
  static void projectToDevicePoint3D(const Matrix3D& M, const float point[3], int32_t out[3],
                                     const Matrix3D* E = nullptr);
};

}  // namespace qz
