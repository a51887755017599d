/*
 * Does the arithmetic of 4x4 float matrices that act on row vectors: element (r, c) is m[4 * r +
 * c], the translation sits in m[12] to m[14], and in a product A·B it is A that acts first.
 * Builders that take a Build mode hand their matrix to apply, which stores it or multiplies it
 * onto the right of M. decompose splits a matrix into position, rotation and scale; canScale,
 * decomposeEuler, decomposeWithShear and lookAt build on it. interpolate blends rotations through
 * quaternions instead. The point functions at the end run coordinates through a finished matrix,
 * some of them with a divide by w.
 */
#include "display/geom/Matrix3D.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "display/swf/SwfRecords.h"

namespace qz {

namespace {

using Build = Matrix3D::Build;

Matrix3D zero() {
  Matrix3D z;
  std::memset(z.m, 0, sizeof z.m);
  return z;
}

// Any mode other than Replace appends: the built matrix becomes the right factor and so acts after
// what M already does.
void apply(Matrix3D& M, Build b, const Matrix3D& built) {
  if (b == Build::Replace)
    M = built;
  else
    Matrix3D::multiply(M, M, built);
}

float dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// |x - 1| below 0.001: exactly 1, so that unscaled axes read back as 1.
float snapToOne(float s) {
  const float eps = 0.001f;
  return (s - 1 < eps && 1 - s < eps) ? 1.0f : s;
}

// Normalises the first three floats' length into all four; the length.
float normaliseRow(float* r) {
  float sum = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  float s = sum > 0 ? std::sqrt(sum) : 0.0f;
  for (int i = 0; i < 4; ++i) r[i] /= s;
  // Only the reported length is snapped. The row was divided by the exact one, so a length of
  // 1.0005 gives a unit row and a scale of 1.
  return snapToOne(s);
}

// The results wait in locals, so out may be the same array as a or b.
void cross3(const float* a, const float* b, float* out) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Nearest integer, ties to even; NaN gives 0 and the ends of int32 hold.
int32_t roundHalfEven(float v) {
  if (std::isnan(v)) return 0;
  // nearbyint follows the current rounding mode, which is ties to even by default: 2.5 gives 2 and
  // 3.5 gives 4.
  float r = std::nearbyint(v);
  // INT32_MAX has no exact float, so the test is against 2^31, the first float too large for the
  // cast. -2^31 is itself a valid int32, hence the strict comparison below.
  if (r >= 2147483648.0f) return INT32_MAX;
  if (r < -2147483648.0f) return INT32_MIN;
  return int32_t(r);
}

}  // namespace

// ---- Quaternions -------------------------------------------------------------------------------

void Quaternion::toAxisAngle(float axis[3], double* angle) const {
  *angle = 2.0 * std::acos(double(w));
  // For a unit quaternion s is the length of (x, y, z), so dividing by it gives a unit axis. With
  // w = 0.5 the angle is 2π/3 and s is about 0.866. With w = 1 both are 0 and there is no axis to
  // report.
  double s = std::sin(*angle / 2.0);
  if (s == 0) {
    axis[0] = axis[1] = axis[2] = 0;
    return;
  }
  axis[0] = float(x / s);
  axis[1] = float(y / s);
  axis[2] = float(z / s);
}

Quaternion Quaternion::slerp(const Quaternion& q1, const Quaternion& in2, float t) {
  Quaternion q2 = in2;
  float dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
  // q and -q are the same rotation. Negating one when the dot product is negative makes the blend
  // take the shorter way round.
  if (dot < 0) {
    q2 = Quaternion{-q2.x, -q2.y, -q2.z, -q2.w};
    dot = -dot;
  }
  float w1 = 1 - t, w2 = t;
  // Above a dot product of 0.99 the plain linear weights stay, because sinTheta nears zero there
  // and the division would lose its precision. Otherwise, at a dot product of 0 and t = 0.5, both
  // weights are sin(π/4), about 0.707.
  if (1.0 - double(dot) > 0.01) {
    float theta = float(std::acos(double(dot)));
    double sinTheta = std::sin(double(theta));
    w1 = float(std::sin(double((1 - t) * theta)) / sinTheta);
    w2 = float(std::sin(double(t * theta)) / sinTheta);
  }
  return Quaternion{q1.x * w1 + q2.x * w2, q1.y * w1 + q2.y * w2, q1.z * w1 + q2.z * w2, q1.w * w1 + q2.w * w2};
}

// ---- Builders ----------------------------------------------------------------------------------

void Matrix3D::setDiagonal(Matrix3D& M, float v) {
  M = zero();
  M.m[0] = M.m[5] = M.m[10] = M.m[15] = v;
}

void Matrix3D::fromDoubles(Matrix3D& M, const double values[16]) {
  for (int i = 0; i < 16; ++i) M.m[i] = float(values[i]);
}

void Matrix3D::fromFixedMatrix(Matrix3D& M, const FixedMatrix& f, float zScale) {
  if (f.mode == MatrixMode::Fixed16) {
    // 16.16 fixed point: 98304 becomes 1.5.
    M.m[0] = float(f.a) / 65536.0f;
    M.m[1] = float(f.b) / 65536.0f;
    M.m[4] = float(f.c) / 65536.0f;
    M.m[5] = float(f.d) / 65536.0f;
  } else if (f.mode == MatrixMode::Float) {
    M.m[0] = f.floatA();
    M.m[1] = f.floatB();
    M.m[4] = f.floatC();
    M.m[5] = f.floatD();
  } else {
    // In any other mode M keeps its old contents.
    return;
  }
  M.m[2] = M.m[3] = M.m[6] = M.m[7] = M.m[8] = M.m[9] = M.m[11] = M.m[14] = 0;
  M.m[10] = zScale;
  // The translation is converted without scaling in both modes, so it stays in the units of f.tx
  // and f.ty.
  M.m[12] = float(f.tx);
  M.m[13] = float(f.ty);
  M.m[15] = 1;
}

void Matrix3D::multiply(Matrix3D& dst, const Matrix3D& A, const Matrix3D& B) {
  // The product is built aside because callers pass dst as one of the factors, as apply,
  // prependAxisRotation and lookAt do.
  Matrix3D out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[4 * r + c] = A.m[4 * r] * B.m[c] + A.m[4 * r + 1] * B.m[4 + c] + A.m[4 * r + 2] * B.m[8 + c] +
                         A.m[4 * r + 3] * B.m[12 + c];
  dst = out;
}

void Matrix3D::scaling(Matrix3D& M, Build b, float sx, float sy, float sz) {
  Matrix3D s = zero();
  s.m[0] = sx;
  s.m[5] = sy;
  s.m[10] = sz;
  s.m[15] = 1;
  apply(M, b, s);
}

void Matrix3D::translation(Matrix3D& M, Build b, float tx, float ty, float tz) {
  // Only the translation is set, so this relies on a default-constructed matrix being the
  // identity.
  Matrix3D t;
  t.m[12] = tx;
  t.m[13] = ty;
  t.m[14] = tz;
  apply(M, b, t);
}

void Matrix3D::axisRotation(Matrix3D& M, Build b, int axis, double radians) {
  // An axis other than 0 (x), 1 (y) or 2 (z) leaves M unchanged.
  if (axis < 0 || axis > 2) return;
  float c = float(std::cos(radians)), s = float(std::sin(radians));
  Matrix3D r = zero();
  r.m[15] = 1;
  if (axis == 0) {
    r.m[0] = 1;
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
  } else if (axis == 1) {
    r.m[0] = c;
    r.m[2] = -s;
    r.m[5] = 1;
    r.m[8] = s;
    r.m[10] = c;
  } else {
    // With row vectors the positive sine goes in row 0: at 90 degrees (1, 0, 0) becomes (0, 1, 0).
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    r.m[10] = 1;
  }
  apply(M, b, r);
}

void Matrix3D::prependAxisRotation(Matrix3D& M, int axis, double radians) {
  if (axis < 0 || axis > 2) return;
  Matrix3D r;
  axisRotation(r, Build::Replace, axis, radians);
  // The rotation is the left factor, so it acts before M, where Build::Append would make it act
  // after.
  multiply(M, r, M);
}

void Matrix3D::fromAxisAngle(Matrix3D& M, const Vector4& axis, Build b, double radians) {
  // The axis has to be of unit length; it is not normalised here, and another length would not
  // give a pure rotation. For the axis (0, 0, 1) the terms reduce to the z case of axisRotation:
  // m[0] = c, m[1] = s, m[4] = -s, m[10] = 1.
  double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  float x = axis.x, y = axis.y, z = axis.z;
  float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z;
  Matrix3D r = zero();
  r.m[0] = float((1 - xx) * c + xx);
  r.m[1] = float(xy * t + s * z);
  r.m[2] = float(xz * t - s * y);
  r.m[4] = float(xy * t - s * z);
  r.m[5] = float((1 - yy) * c + yy);
  r.m[6] = float(yz * t + s * x);
  r.m[8] = float(xz * t + s * y);
  r.m[9] = float(yz * t - s * x);
  r.m[10] = float((1 - zz) * c + zz);
  r.m[15] = 1;
  apply(M, b, r);
}

void Matrix3D::fromQuaternion(Matrix3D& M, const Quaternion& q, Build b) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix3D r = zero();
  // These terms assume a unit quaternion. (0, 0, 0.7071, 0.7071) gives m[0] = 0, m[1] = 1 and m[4]
  // = -1, a quarter turn about z.
  r.m[0] = 1 - 2 * (y * y + z * z);
  r.m[1] = 2 * x * y + 2 * w * z;
  r.m[2] = 2 * x * z - 2 * w * y;
  r.m[4] = 2 * x * y - 2 * w * z;
  r.m[5] = 1 - 2 * (x * x + z * z);
  r.m[6] = 2 * y * z + 2 * w * x;
  r.m[8] = 2 * x * z + 2 * w * y;
  r.m[9] = 2 * y * z - 2 * w * x;
  r.m[10] = 1 - 2 * (x * x + y * y);
  r.m[15] = 1;
  apply(M, b, r);
}

float Matrix3D::perspective(Matrix3D& M, Build b, float halfWidth, float halfHeight, double fieldOfView) {
  // The cotangent of half the angle: 1 for a field of view of 90 degrees. With half sizes 250 and
  // 200, m[5] is then 1.25 and the method returns 250, the depth at which x = 250 and y = 200 both
  // project to 1.
  float f = float(std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2));
  Matrix3D p = zero();
  p.m[0] = f;
  p.m[5] = (halfWidth / halfHeight) * f;
  p.m[10] = 1;
  // Copies z into w, and m[15] stays 0, so a later divide by w is a divide by depth.
  p.m[11] = 1;
  apply(M, b, p);
  return f * halfWidth;
}

bool Matrix3D::scaleRows(Matrix3D& M, bool check, float sx, float sy, float sz) {
  if (check && !canScale(M, sx, sy, sz)) return false;
  // Scaling rows 0 to 2 equals multiplying by a scale matrix on the left: the scale acts before M,
  // and the translation in row 3 is not touched.
  const float s[3] = {sx, sy, sz};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) M.m[4 * r + c] *= s[r];
  return true;
}

bool Matrix3D::canScale(const Matrix3D& M, float sx, float sy, float sz) {
  const float tiny = 1e-5f;
  if (std::fabs(sx) < tiny || std::fabs(sy) < tiny || std::fabs(sz) < tiny) return false;
  // Factors that all exceed 1 in magnitude pass without looking at M. Anything else, even (1, 1,
  // 1), goes on to the decomposition.
  if (std::fabs(sx) > 1 && std::fabs(sy) > 1 && std::fabs(sz) > 1) return true;
  Vector4 position, scale;
  Matrix3D rotation;
  if (!decompose(M, &position, &rotation, &scale)) return false;
  // This tests the scale M already has, not that scale times the new factors.
  return !(std::fabs(scale.x) < tiny || std::fabs(scale.y) < tiny || std::fabs(scale.z) < tiny);
}

// ---- Inverse and determinants ------------------------------------------------------------------

bool Matrix3D::invert(Matrix3D& M) {
  // Row k of the system is (m_k, m_{4+k}, m_{8+k}, m_{12+k}), augmented with the identity.
  float s[4][8];
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) {
      // The system is the transpose of M. Its inverse is the transpose of M's inverse, so the copy
      // back at the end uses the same swapped indices.
      s[k][j] = M.m[4 * j + k];
      s[k][4 + j] = j == k ? 1.0f : 0.0f;
    }
  for (int c = 0; c < 4; ++c) {
    // From the last row upwards, replacing only when strictly greater: among
    // equal magnitudes the lower row wins.
    int best = 3;
    for (int r = 2; r >= c; --r)
      if (std::fabs(s[r][c]) > std::fabs(s[best][c])) best = r;
    if (best != c)
      for (int j = 0; j < 8; ++j) std::swap(s[c][j], s[best][j]);
    // Only a pivot of exactly zero counts as singular. M has not been written yet, so it is
    // unchanged when this returns false.
    if (s[c][c] == 0.0f) return false;
    for (int r = c + 1; r < 4; ++r) {
      float f = s[r][c] / s[c][c];
      if (f == 0) continue;
      // Starting at column c is enough: the entries to its left are already zero in both rows.
      for (int j = c; j < 8; ++j) s[r][j] -= f * s[c][j];
    }
  }
  for (int c = 3; c >= 0; --c) {
    for (int r = 0; r < c; ++r) {
      float f = s[r][c] / s[c][c];
      if (f == 0) continue;
      for (int j = c; j < 8; ++j) s[r][j] -= f * s[c][j];
    }
    // Kept in a local because the loop divides s[c][c] itself and would otherwise go on with a
    // pivot of 1.
    float pivot = s[c][c];
    for (int j = 0; j < 8; ++j) s[c][j] /= pivot;
  }
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) M.m[4 * j + k] = s[k][4 + j];
  return true;
}

void Matrix3D::transpose(Matrix3D& M) {
  // Starting above the diagonal swaps each pair once; a full loop would swap everything back.
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) std::swap(M.m[4 * r + c], M.m[4 * c + r]);
}

float Matrix3D::determinant(const Matrix3D& M) {
  const float* m = M.m;
  // With the last column zero down to m[15], the determinant is m[15] times that of the upper 3x3
  // part.
  if (m[3] == 0 && m[7] == 0 && m[11] == 0)
    return float(double(m[15]) * det3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]));
  // Cofactor expansion along row 0.
  double sum = 0;
  for (int c = 0; c < 4; ++c) {
    double minor[9];
    int n = 0;
    for (int r = 1; r < 4; ++r)
      for (int k = 0; k < 4; ++k)
        if (k != c) minor[n++] = m[4 * r + k];
    double term = double(m[c]) * det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6],
                                      minor[7], minor[8]);
    // Cofactor signs alternate along the row, starting with plus at column 0.
    sum += (c & 1) ? -term : term;
  }
  return float(sum);
}

float Matrix3D::determinantLegacy(const Matrix3D& M) {
  const float* m = M.m;
  float result = 0;
  // Along m3, m7, m11, m15 with signs +, -, +, -.
  for (int r = 0; r < 4; ++r) {
    float e = m[4 * r + 3];
    // Skipping a zero entry also keeps an infinite minor out of the sum, where 0 times infinity
    // would give NaN.
    if (e == 0) continue;
    int rows[3], n = 0;
    for (int k = 0; k < 4; ++k)
      if (k != r) rows[n++] = k;
    // The 3x3 minor (columns 0-2) along its third row, signs +, -, +; the
    // 2x2 minors from its first two rows.
    const float* a = &m[4 * rows[0]];
    const float* b = &m[4 * rows[1]];
    const float* c = &m[4 * rows[2]];
    float minor = 0;
    if (c[0] != 0) minor += c[0] * (a[1] * b[2] - a[2] * b[1]);
    if (c[1] != 0) minor -= c[1] * (a[0] * b[2] - a[2] * b[0]);
    if (c[2] != 0) minor += c[2] * (a[0] * b[1] - a[1] * b[0]);
    result += (r & 1) ? -e * minor : e * minor;
  }
  return result;
}

// ---- Decomposition -----------------------------------------------------------------------------

bool Matrix3D::decompose(const Matrix3D& M, Vector4* position, Matrix3D* rotation, Vector4* scale) {
  // Gram-Schmidt on the rows of the 3x3 part: each row loses its part along the earlier ones, and
  // the length left over is its scale. Shear is dropped here; decomposeWithShear recovers it.
  const float* m = M.m;
  // 1. A singular 3x3 part has no decomposition.
  float d3 = m[0] * (m[5] * m[10] - m[6] * m[9]) + m[1] * (m[6] * m[8] - m[4] * m[10]) +
             m[2] * (m[4] * m[9] - m[5] * m[8]);
  // Nothing has been written to the outputs yet, so they keep their contents on failure.
  if (d3 == 0) return false;
  // 2.
  *position = Vector4{m[12], m[13], m[14], 0};
  Matrix3D R = zero();
  R.m[15] = 1;
  float* r0 = &R.m[0];
  float* r1 = &R.m[4];
  float* r2 = &R.m[8];
  // 3. Row 0.
  for (int i = 0; i < 4; ++i) r0[i] = m[i];
  float sx = normaliseRow(r0);
  // 4. Row 1, without its part along row 0.
  float d = dot4(&m[4], r0);
  // All four components are carried along, so nonzero m[3], m[7] or m[11] would enter the dot
  // products too, although normaliseRow measures only the first three.
  for (int i = 0; i < 4; ++i) r1[i] = m[4 + i] - d * r0[i];
  float sy = normaliseRow(r1);
  // 5. Row 2, both dot products with row 2 of M itself.
  float d0 = dot4(&m[8], r0), d1 = dot4(&m[8], r1);
  for (int i = 0; i < 4; ++i) r2[i] = m[8 + i] - d0 * r0[i] - d1 * r1[i];
  float sz = normaliseRow(r2);
  // 6. A left-handed frame keeps its rows and takes a negative z scale.
  float c[3];
  cross3(r1, r2, c);
  float t = r0[0] * c[0] + r0[1] * c[1] + r0[2] * c[2];
  // t is the determinant of three orthonormal rows, so it is close to either 1 or -1.
  if (t + 1 < 1e-5f && -1 - t < 1e-5f) {
    // Negating both the scale and the row leaves their product unchanged. Scales of (1, 1, -2)
    // come back as they were, but (-2, 1, 1) comes back as scale (2, 1, -1) with a half turn about
    // y, since x and y scales are never negative.
    sz = -sz;
    r2[0] = -r2[0];
    r2[1] = -r2[1];
    r2[2] = -r2[2];
  }
  *rotation = R;
  *scale = Vector4{sx, sy, sz, 0};
  return true;
}

Vector4 Matrix3D::eulerFromRotation(const Matrix3D& R) {
  // For a rotation about x, then y, then z, m[2] is -sin(y): -0.5 gives π/6. The other two angles
  // come from ratios in which cos(y) cancels.
  float y = float(-std::asin(double(R.m[2])));
  if (!std::isnan(std::cos(y)))
    return Vector4{float(std::atan2(R.m[6], R.m[10])), y, float(std::atan2(R.m[1], R.m[0])), 0};
  return Vector4{float(std::atan2(R.m[4], R.m[5])), y, 0, 0};
}

bool Matrix3D::decomposeEuler(const Matrix3D& M, Vector4* position, Vector4* euler, Vector4* scale) {
  Matrix3D R;
  if (!decompose(M, position, &R, scale)) return false;
  *euler = eulerFromRotation(R);
  return true;
}

Quaternion Matrix3D::quaternionFromRotation(const Matrix3D& R, bool normalise) {
  const float* m = R.m;
  Quaternion q;
  float trace = m[0] + m[5] + m[10];
  if (trace > 0) {
    // s is twice w, so the identity, with a trace of 3, gives s = 2 and w = 1.
    float s = std::sqrt(trace + 1);
    float f = 0.5f / s;
    q = Quaternion{f * (m[6] - m[9]), f * (m[8] - m[2]), f * (m[1] - m[4]), s / 2};
  } else {
    int i = 0;
    // Picks the largest diagonal element, so that the square root below is taken well away from
    // zero. For the diagonal (1, -1, -1) i is 0 and s is 2, which gives x = 1 and the rest 0: a
    // half turn about x.
    if (m[5] > m[0]) i = 1;
    if (m[10] > m[5 * i]) i = 2;
    // j and k follow i in cyclic order, which keeps the sign of the w term right for each i.
    int j = (i + 1) % 3, k = (j + 1) % 3;
    float s = std::sqrt(m[5 * i] - (m[5 * j] + m[5 * k]) + 1);
    float g = s == 0 ? 0.0f : 0.5f / s;
    float v[3];
    v[i] = s / 2;
    v[j] = (m[4 * i + j] + m[4 * j + i]) * g;
    v[k] = (m[4 * i + k] + m[4 * k + i]) * g;
    q = Quaternion{v[0], v[1], v[2], (m[4 * j + k] - m[4 * k + j]) * g};
  }
  if (normalise) {
    float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // An all-zero quaternion is left as it is, since it has no length to divide by.
    if (n != 0 && n != 1) {
      float f = 1 / std::sqrt(n);
      q = Quaternion{q.x * f, q.y * f, q.z * f, q.w * f};
    }
  }
  return q;
}

void Matrix3D::interpolate(Matrix3D& M, const Matrix3D& to, float t) {
  Quaternion q = Quaternion::slerp(quaternionFromRotation(M, true), quaternionFromRotation(to, true), t);
  // The translation is saved because fromQuaternion replaces the whole of M. The translation of
  // `to` is read after that, so `to` must be a different matrix. Scale is not interpolated: the
  // result is a rotation and a translation.
  float tx = M.m[12], ty = M.m[13], tz = M.m[14];
  fromQuaternion(M, q, Build::Replace);
  M.m[12] = (1 - t) * tx + t * to.m[12];
  M.m[13] = (1 - t) * ty + t * to.m[13];
  M.m[14] = (1 - t) * tz + t * to.m[14];
  M.m[15] = 1;
}

bool Matrix3D::decomposeWithShear(const Matrix3D& M, Vector4* position, Matrix3D* A, Matrix3D* B, Matrix3D* rotation,
                                  Vector4* scale) {
  if (!decompose(M, position, rotation, scale)) return false;
  const float* r0 = &rotation->m[0];
  const float* r1 = &rotation->m[4];
  const float* r2 = &rotation->m[8];
  // How far row 1 leans along row 0, in units of the y scale. Rows (1, 0, 0) and (2, 3, 0) give a
  // y scale of 3 and k = 2/3, which lands in B's m[4]. The upper 3x3 part of M is then scale ·
  // rotation · B · A.
  float k = dot4(&M.m[4], r0) / scale->y;
  *B = Matrix3D{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) B->m[4 * a + b] += k * r1[a] * r0[b];
  float d0 = dot4(&M.m[8], r0), d1 = dot4(&M.m[8], r1);
  // len only tells whether row 2 leans at all; its sign, which follows scale->z, does not matter.
  // Without a lean A stays the identity.
  float len = std::sqrt(d0 * d0 + d1 * d1) / scale->z;
  *A = Matrix3D{};
  if (len != 0)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) A->m[4 * a + b] += r2[a] * (d0 * r0[b] + d1 * r1[b]) / scale->z;
  return true;
}

void Matrix3D::normalizeVector(Vector4& v) {
  // The length is of x, y and z only, but w is divided by it as well: (3, 4, 0, 10) becomes (0.6,
  // 0.8, 0, 2).
  float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0) return;
  v = Vector4{v.x / length, v.y / length, v.z / length, v.w / length};
}

bool Matrix3D::lookAt(Matrix3D& M, const Vector4& target, const Vector4& up, int mode) {
  // 1. NOTE: a matrix without a decomposition (singular 3x3 part) has no
  // position, shear or scale to keep; it is left as it is.
  Vector4 P, S;
  Matrix3D A, B, R;
  if (!decomposeWithShear(M, &P, &A, &B, &R, &S)) return false;
  // 2.
  if (target.x == P.x && target.y == P.y && target.z == P.z) return false;
  // 3. The direction away from the target.
  float dir[4] = {P.x - target.x, P.y - target.y, P.z - target.z, P.w - target.w};
  float n = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
  if (n != 0) {
    float f = float(1.0 / std::sqrt(double(n)));
    for (float& v : dir) v *= f;
  }
  // 4.
  float upv[3] = {up.x, up.y, up.z};
  float side[3];
  cross3(upv, dir, side);
  n = side[0] * side[0] + side[1] * side[1] + side[2] * side[2];
  if (n != 0) {
    float f = float(1.0 / std::sqrt(double(n)));
    for (float& v : side) v *= f;
  }
  // side is still zero here when up is zero or parallel to the viewing direction. No frame can be
  // built then, and M is left as it was.
  if (side[0] * side[0] + side[1] * side[1] + side[2] * side[2] < 1e-5f) return false;
  // 5.
  float up2[3];
  cross3(dir, side, up2);
  Matrix3D L;
  for (int i = 0; i < 3; ++i) {
    // Row 2 points away from the target, so the target lies on the local negative z axis.
    L.m[i] = side[i];
    L.m[4 + i] = up2[i];
    L.m[8 + i] = dir[i];
  }
  // 6. Restricted rotations.
  if (mode != 0) {
    float y = float(-std::asin(double(L.m[2])));
    float x, z;
    // Near a quarter turn about y the elements used for x and z both shrink towards zero, so x is
    // read from m[4] and m[5] and z is fixed at 0.
    if (std::fabs(std::cos(y)) >= 1e-5f) {
      x = float(std::atan2(L.m[6], L.m[10]));
      z = float(std::atan2(L.m[1], L.m[0]));
    } else {
      x = float(std::atan2(L.m[4], L.m[5]));
      z = 0;
    }
    // Append needs an identity to start from; an unlisted mode leaves it at that, with no
    // rotation.
    L = Matrix3D{};
    switch (mode) {
      case 1:
        axisRotation(L, Build::Append, 1, y);
        axisRotation(L, Build::Append, 2, z);
        break;
      case 2:
        axisRotation(L, Build::Append, 0, x);
        axisRotation(L, Build::Append, 2, z);
        break;
      case 3:
        axisRotation(L, Build::Append, 0, x);
        axisRotation(L, Build::Append, 1, y);
        break;
      case 4: axisRotation(L, Build::Append, 2, z); break;
      case 5: axisRotation(L, Build::Append, 1, y); break;
      case 6: axisRotation(L, Build::Append, 0, x); break;
      default: break;
    }
  }
  // 7. M = S·L·B·A·T(P).
  Matrix3D out;
  // Built from the right: each step puts its matrix on the left of out, so the translation acts
  // last and the scale first.
  translation(out, Build::Replace, P.x, P.y, P.z);
  multiply(out, A, out);
  multiply(out, B, out);
  multiply(out, L, out);
  // The check is off because this restores the scale M already had, which canScale could refuse if
  // a factor is tiny.
  scaleRows(out, false, S.x, S.y, S.z);
  M = out;
  return true;
}

// ---- Points ------------------------------------------------------------------------------------

Vector4 Matrix3D::transformPoint(const Matrix3D& M, float x, float y, float z) {
  // The point has an implied w of 1, so the translation applies in full. The returned w is 1 for
  // an affine matrix and otherwise still has to be divided out.
  const float* m = M.m;
  return Vector4{x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                 x * m[2] + y * m[6] + z * m[10] + m[14], x * m[3] + y * m[7] + z * m[11] + m[15]};
}

Vector4 Matrix3D::projectPoint(const Matrix3D& M, float x, float y, float z) {
  Vector4 v = transformPoint(M, x, y, z);
  // Only x and y are divided; z and w come back as transformed. With w = 0 nothing is divided.
  if (v.w != 0) {
    v.x /= v.w;
    v.y /= v.w;
  }
  return v;
}

void Matrix3D::transformPoints(const Matrix3D& M, size_t count, const void* source, size_t stride, Vector4* out) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; ++i) {
    float p[3];
    // stride is in bytes and each record starts with three floats. Copying them out puts no
    // alignment demand on source.
    std::memcpy(p, bytes + i * stride, sizeof p);
    out[i] = transformPoint(M, p[0], p[1], p[2]);
  }
}

void Matrix3D::transformVectors4(const Matrix3D& M, const Vector4* in, Vector4* out, size_t count) {
  const float* m = M.m;
  for (size_t i = 0; i < count; ++i) {
    // The copy lets in and out be the same array. Here w weighs the translation, so a vector with
    // w = 0 is not moved by it.
    Vector4 v = in[i];
    out[i] = Vector4{v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12],
                     v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
                     v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
                     v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]};
  }
}

void Matrix3D::transformTriples(const Matrix3D& M, const double* in, double* out, size_t count) {
  const float* m = M.m;
  for (size_t i = 0; i < count; ++i) {
    // The triple is read in full before any of it is written, so in and out may be the same array.
    // The w result is not computed and no divide takes place.
    double x = in[3 * i], y = in[3 * i + 1], z = in[3 * i + 2];
    out[3 * i] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[3 * i + 1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[3 * i + 2] = x * m[2] + y * m[6] + z * m[10] + m[14];
  }
}

void Matrix3D::projectToDevicePoint(const Matrix3D& M, int32_t px, int32_t py, int32_t out[2], const Matrix3D* E) {
  Matrix3D K = M;
  // E is the right factor and acts after M; a null E means M alone.
  if (E) multiply(K, M, *E);
  Vector4 v = transformPoint(K, float(px), float(py), 0);
  if (v.w != 0) {
    v.x /= v.w;
    v.y /= v.w;
  }
  // With w = 0 the undivided values are rounded, and values beyond int32 are clamped to its ends.
  out[0] = roundHalfEven(v.x);
  out[1] = roundHalfEven(v.y);
}

void Matrix3D::projectToDevicePoint3D(const Matrix3D& M, const float point[3], int32_t out[3], const Matrix3D* E) {
  Matrix3D K = M;
  if (E) multiply(K, M, *E);
  Vector4 v = transformPoint(K, point[0], point[1], point[2]);
  if (v.w != 0) {
    v.x /= v.w;
    v.y /= v.w;
    // Unlike projectPoint, this divides the depth as well, before rounding it with the others.
    v.z /= v.w;
  }
  out[0] = roundHalfEven(v.x);
  out[1] = roundHalfEven(v.y);
  out[2] = roundHalfEven(v.z);
}

}  // namespace qz
