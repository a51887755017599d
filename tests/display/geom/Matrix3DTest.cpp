// The 4x4 matrix arithmetic: products, determinants and inverses against
// exact rational references (matrix3d_ref.py), and the decompositions,
// quaternions, look-at and projections on hand-worked cases.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/geom/Matrix3D.h"
#include "display/swf/SwfRecords.h"

namespace qz {
namespace {

constexpr double kPi = 3.14159265358979323846;

Matrix3D fromList(std::initializer_list<float> v) {
  Matrix3D M;
  int i = 0;
  for (float f : v) M.m[i++] = f;
  return M;
}

std::string hexFloats(const Matrix3D& M) {
  std::string out;
  char buf[64];
  for (float f : M.m) {
    snprintf(buf, sizeof buf, " %a", double(f));
    out += buf;
  }
  return out;
}

/// Runs the rational reference over `input`; one output line per input line.
std::vector<std::string> reference(const std::string& input) {
  std::string path = ::testing::TempDir() + "m3d-" + std::to_string(::getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "w");
  fputs(input.c_str(), f);
  fclose(f);
  std::string cmd = std::string("python3 ") + QZ_MATRIX3D_REF + " < " + path;
  std::vector<std::string> lines;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
      std::string s = buf;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      lines.push_back(s);
    }
    pclose(p);
  }
  std::remove(path.c_str());
  return lines;
}

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

// Well-conditioned seeded matrices: random entries in [-1, 1] plus a
// dominant diagonal, some with a projective column.
std::vector<Matrix3D> seededMatrices(int count) {
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<Matrix3D> out;
  for (int i = 0; i < count; ++i) {
    Matrix3D M;
    for (float& f : M.m) f = u(rng);
    for (int d = 0; d < 4; ++d) M.m[5 * d] += d == 3 ? 3.0f : 4.0f;
    if (i % 3 == 0) M.m[3] = M.m[7] = M.m[11] = 0;
    out.push_back(M);
  }
  return out;
}

TEST(Matrix3DArithmetic, ProductsDeterminantsAndInversesAgainstExactReference) {
  std::vector<Matrix3D> ms = seededMatrices(40);
  std::string input;
  for (size_t i = 0; i < ms.size(); ++i) {
    input += "mul" + hexFloats(ms[i]) + hexFloats(ms[(i + 1) % ms.size()]) + "\n";
    input += "det" + hexFloats(ms[i]) + "\n";
    input += "inv" + hexFloats(ms[i]) + "\n";
  }
  std::vector<std::string> ref = reference(input);
  ASSERT_EQ(ref.size(), 3 * ms.size()) << "the reference did not run";
  for (size_t i = 0; i < ms.size(); ++i) {
    Matrix3D product;
    Matrix3D::multiply(product, ms[i], ms[(i + 1) % ms.size()]);
    std::vector<double> p = numbers(ref[3 * i]);
    ASSERT_EQ(p.size(), 16u);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(product.m[k], p[k], 1e-5 * (1 + std::fabs(p[k]))) << i << " " << k;

    double det = numbers(ref[3 * i + 1])[0];
    EXPECT_NEAR(Matrix3D::determinant(ms[i]), det, 1e-5 * std::fabs(det)) << i;
    EXPECT_NEAR(Matrix3D::determinantLegacy(ms[i]), -det, 1e-4 * std::fabs(det)) << i;

    Matrix3D inverse = ms[i];
    ASSERT_TRUE(Matrix3D::invert(inverse)) << i;
    std::vector<double> v = numbers(ref[3 * i + 2]);
    ASSERT_EQ(v.size(), 16u);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(inverse.m[k], v[k], 1e-5 * (1 + std::fabs(v[k]))) << i << " " << k;
  }
}

TEST(Matrix3DArithmetic, InversionEdgeCases) {
  // A zero column: refused, all sixteen floats unchanged.
  Matrix3D zeroColumn = fromList({1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 1, 0, 2, 1});
  Matrix3D copy = zeroColumn;
  EXPECT_FALSE(Matrix3D::invert(zeroColumn));
  EXPECT_EQ(std::memcmp(copy.m, zeroColumn.m, sizeof copy.m), 0);
  // No tolerance: a pivot of 1e-30 is still a pivot.
  Matrix3D tiny;
  tiny.m[0] = 1e-30f;
  ASSERT_TRUE(Matrix3D::invert(tiny));
  EXPECT_FLOAT_EQ(tiny.m[0], 1e30f);
  // Swapping needs the lower of equal rows: a permutation inverts to its transpose.
  Matrix3D perm = fromList({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0});
  Matrix3D inv = perm;
  ASSERT_TRUE(Matrix3D::invert(inv));
  Matrix3D t = perm;
  Matrix3D::transpose(t);
  EXPECT_EQ(std::memcmp(inv.m, t.m, sizeof t.m), 0);
  EXPECT_EQ(Matrix3D::determinant(Matrix3D{}), 1.0f);
  EXPECT_EQ(Matrix3D::determinantLegacy(Matrix3D{}), -1.0f);
}

TEST(Matrix3DBuilders, RotationsAgreeWithEachOtherAndTheTrigonometry) {
  for (int axis = 0; axis < 3; ++axis) {
    for (double angle : {0.3, -1.2, kPi / 2, 2.5}) {
      Matrix3D a;
      Matrix3D::axisRotation(a, Matrix3D::Build::Replace, axis, angle);
      Vector4 unit{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 0};
      Matrix3D b;
      Matrix3D::fromAxisAngle(b, unit, Matrix3D::Build::Replace, angle);
      float half = float(angle / 2);
      Quaternion q{unit.x * std::sin(half), unit.y * std::sin(half), unit.z * std::sin(half), std::cos(half)};
      Matrix3D c;
      Matrix3D::fromQuaternion(c, q, Matrix3D::Build::Replace);
      for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(a.m[k], b.m[k], 1e-6) << axis << " " << angle << " " << k;
        EXPECT_NEAR(a.m[k], c.m[k], 1e-6) << axis << " " << angle << " " << k;
      }
    }
  }
  // A quarter turn about z takes the x axis to the y axis (row vectors).
  Matrix3D z;
  Matrix3D::axisRotation(z, Matrix3D::Build::Replace, 2, kPi / 2);
  Vector4 p = Matrix3D::transformPoint(z, 1, 0, 0);
  EXPECT_NEAR(p.x, 0, 1e-7);
  EXPECT_NEAR(p.y, 1, 1e-7);
  // Appending acts after: translate then scale doubles the translation.
  Matrix3D m;
  Matrix3D::translation(m, Matrix3D::Build::Replace, 1, 2, 3);
  Matrix3D::scaling(m, Matrix3D::Build::Append, 2, 2, 2);
  EXPECT_EQ(m.m[12], 2);
  EXPECT_EQ(m.m[14], 6);
  // Prepending acts before.
  Matrix3D n;
  Matrix3D::translation(n, Matrix3D::Build::Replace, 1, 0, 0);
  Matrix3D::prependAxisRotation(n, 2, kPi / 2);
  Vector4 q = Matrix3D::transformPoint(n, 1, 0, 0);
  EXPECT_NEAR(q.x, 1, 1e-7);
  EXPECT_NEAR(q.y, 1, 1e-7);
}

TEST(Matrix3DBuilders, PerspectiveAndFixedMatrices) {
  Matrix3D p;
  float focal = Matrix3D::perspective(p, Matrix3D::Build::Replace, 200, 100, kPi / 2);
  EXPECT_NEAR(focal, 200, 1e-4);
  EXPECT_NEAR(p.m[0], 1, 1e-7);
  EXPECT_NEAR(p.m[5], 2, 1e-6);
  EXPECT_EQ(p.m[11], 1);
  EXPECT_EQ(p.m[15], 0);
  FixedMatrix f{0x20000, 0x8000, -0x10000, 0x10000, 400, -20, MatrixMode::Fixed16};
  Matrix3D m;
  Matrix3D::fromFixedMatrix(m, f, 3);
  EXPECT_EQ(m.m[0], 2);
  EXPECT_EQ(m.m[1], 0.5f);
  EXPECT_EQ(m.m[4], -1);
  EXPECT_EQ(m.m[10], 3);
  EXPECT_EQ(m.m[12], 400);
  EXPECT_EQ(m.m[13], -20);
  EXPECT_EQ(m.m[15], 1);
}

TEST(Matrix3DDecompose, ScalesSnapsAndHandedness) {
  Vector4 pos, scale;
  Matrix3D R;
  ASSERT_TRUE(Matrix3D::decompose(fromList({1.0005f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}), &pos, &R, &scale));
  EXPECT_EQ(scale.x, 1.0f);
  EXPECT_EQ(scale.y, 2.0f);
  EXPECT_EQ(pos.x, 5);
  EXPECT_EQ(pos.z, 7);
  ASSERT_TRUE(Matrix3D::decompose(fromList({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1}), &pos, &R, &scale));
  EXPECT_EQ(scale.z, -2.0f);
  EXPECT_EQ(R.m[8], 0);
  EXPECT_EQ(R.m[9], 0);
  EXPECT_EQ(R.m[10], 1);
  Matrix3D keep;
  keep.m[0] = 42;
  EXPECT_FALSE(Matrix3D::decompose(fromList({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1}), &pos, &keep, &scale));
  EXPECT_EQ(keep.m[0], 42);
}

TEST(Matrix3DDecompose, ShearsRebuildTheMatrix) {
  // Without a projective column (the dot products run over all four floats,
  // so only then are the rows orthonormal in x, y, z).
  for (const Matrix3D& M : seededMatrices(60)) {
    if (M.m[3] != 0 || M.m[7] != 0 || M.m[11] != 0) continue;
    Vector4 P, S;
    Matrix3D A, B, R;
    ASSERT_TRUE(Matrix3D::decomposeWithShear(M, &P, &A, &B, &R, &S));
    Matrix3D X = R;
    Matrix3D::scaleRows(X, false, S.x, S.y, S.z);
    Matrix3D::multiply(X, X, B);
    Matrix3D::multiply(X, X, A);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(X.m[4 * r + c], M.m[4 * r + c], 2e-5) << r << c;
    // The rotation rows are orthonormal.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        float d = R.m[4 * a] * R.m[4 * b] + R.m[4 * a + 1] * R.m[4 * b + 1] + R.m[4 * a + 2] * R.m[4 * b + 2];
        EXPECT_NEAR(d, a == b ? 1 : 0, 1e-5);
      }
  }
}

TEST(Matrix3DRotations, EulerQuaternionsAndSlerp) {
  // Recomposed from Euler angles (x first, then y, then z) and read back.
  for (double y : {0.4, kPi / 2, -kPi / 2}) {
    Matrix3D m;
    Matrix3D::prependAxisRotation(m, 2, 0.3);
    Matrix3D::prependAxisRotation(m, 1, y);
    Matrix3D::prependAxisRotation(m, 0, -0.7);
    Vector4 e = Matrix3D::eulerFromRotation(m);
    EXPECT_NEAR(e.y, y, 1e-3) << y;
    if (std::fabs(y) < 1) {
      EXPECT_NEAR(e.x, -0.7, 1e-5);
      EXPECT_NEAR(e.z, 0.3, 1e-5);
    }
  }
  // A half turn about y: trace -1, the branch of the largest diagonal (y).
  Matrix3D half;
  Matrix3D::axisRotation(half, Matrix3D::Build::Replace, 1, kPi);
  Quaternion q = Matrix3D::quaternionFromRotation(half, true);
  EXPECT_NEAR(std::fabs(q.y), 1, 1e-6);
  EXPECT_NEAR(q.x, 0, 1e-6);
  EXPECT_NEAR(q.w, 0, 1e-6);
  float axis[3];
  double angle;
  q.toAxisAngle(axis, &angle);
  EXPECT_NEAR(angle, kPi, 1e-3);
  // slerp of q and -q takes the short path and gives q.
  Quaternion a{0.2f, 0.3f, 0.1f, 0.927f};
  Quaternion r = Quaternion::slerp(a, Quaternion{-a.x, -a.y, -a.z, -a.w}, 0.5f);
  EXPECT_NEAR(r.x, a.x, 1e-6);
  EXPECT_NEAR(r.w, a.w, 1e-6);
  // Nearly equal: the linear blend.
  Quaternion b{0.21f, 0.3f, 0.1f, 0.927f};
  Quaternion l = Quaternion::slerp(a, b, 0.25f);
  EXPECT_FLOAT_EQ(l.x, 0.75f * a.x + 0.25f * b.x);
}

TEST(Matrix3DRotations, InterpolateDropsScale) {
  Matrix3D from, to;
  Matrix3D::scaling(from, Matrix3D::Build::Replace, 2, 2, 2);
  Matrix3D::translation(from, Matrix3D::Build::Append, 10, 0, 0);
  Matrix3D::scaling(to, Matrix3D::Build::Replace, 2, 2, 2);
  Matrix3D::axisRotation(to, Matrix3D::Build::Append, 2, kPi / 2);
  Matrix3D::translation(to, Matrix3D::Build::Append, 20, 40, 0);
  Matrix3D::interpolate(from, to, 0.5f);
  Vector4 pos, scale;
  Matrix3D R;
  ASSERT_TRUE(Matrix3D::decompose(from, &pos, &R, &scale));
  EXPECT_FLOAT_EQ(scale.x, 1);
  EXPECT_FLOAT_EQ(scale.y, 1);
  EXPECT_FLOAT_EQ(pos.x, 15);
  EXPECT_FLOAT_EQ(pos.y, 20);
  // The rotations are read from the scaled matrices as they are (no scale
  // removed), so halfway is half of the 106.26 degrees read from `to`.
  EXPECT_NEAR(Matrix3D::eulerFromRotation(R).z, std::acos(0.6), 1e-5);
}

TEST(Matrix3DLookAt, FacesAwayAndRefusesDegenerateCases) {
  Matrix3D m;
  Matrix3D::scaling(m, Matrix3D::Build::Replace, 3, 3, 3);
  Matrix3D::translation(m, Matrix3D::Build::Append, 0, 0, 10);
  ASSERT_TRUE(Matrix3D::lookAt(m, Vector4{0, 0, 0, 0}, Vector4{0, 1, 0, 0}, 0));
  // Row 2 (the z axis, scaled by 3) points from the target to the position.
  EXPECT_NEAR(m.m[8], 0, 1e-6);
  EXPECT_NEAR(m.m[10], 3, 1e-5);
  EXPECT_NEAR(m.m[14], 10, 1e-5);
  Vector4 pos, scale;
  Matrix3D R;
  ASSERT_TRUE(Matrix3D::decompose(m, &pos, &R, &scale));
  EXPECT_NEAR(scale.x, 3, 1e-5);
  Matrix3D same = m;
  EXPECT_FALSE(Matrix3D::lookAt(m, Vector4{0, 0, 10, 0}, Vector4{0, 1, 0, 0}, 0));  // at the position
  EXPECT_FALSE(Matrix3D::lookAt(m, Vector4{0, 0, 0, 0}, Vector4{0, 0, 1, 0}, 0));   // up along the direction
  EXPECT_EQ(std::memcmp(same.m, m.m, sizeof m.m), 0);
  Matrix3D singular = fromList({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_FALSE(Matrix3D::lookAt(singular, Vector4{1, 1, 1, 0}, Vector4{0, 1, 0, 0}, 0));
}

TEST(Matrix3DPoints, TransformsAndDeviceRounding) {
  Matrix3D m;
  Matrix3D::translation(m, Matrix3D::Build::Replace, 0.5f, 1.5f, 0);
  int32_t out[2];
  Matrix3D::projectToDevicePoint(m, 2, 2, out);  // 2.5 and 3.5: ties to even
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 4);
  Matrix3D p;
  p.m[15] = 2;  // w = 2 halves x and y
  Matrix3D::projectToDevicePoint(p, 10, 7, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 4);  // 3.5 to even
  Vector4 v = Matrix3D::projectPoint(p, 8, 6, 4);
  EXPECT_EQ(v.x, 4);
  EXPECT_EQ(v.z, 4);
  // Strided points, in-place vectors, double triples.
  struct Point {
    float x, y, z, pad;
  } pts[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  Vector4 res[2];
  Matrix3D t;
  Matrix3D::translation(t, Matrix3D::Build::Replace, 1, 1, 1);
  Matrix3D::transformPoints(t, 2, pts, sizeof(Point), res);
  EXPECT_EQ(res[1].z, 7);
  EXPECT_EQ(res[1].w, 1);
  Matrix3D::transformVectors4(t, res, res, 2);
  EXPECT_EQ(res[0].x, 3);
  double triples[3] = {1, 2, 3};
  Matrix3D::transformTriples(t, triples, triples, 1);
  EXPECT_EQ(triples[2], 4);
  Vector4 n{3, 0, 4, 5};
  Matrix3D::normalizeVector(n);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_FLOAT_EQ(n.w, 1.0f);
  EXPECT_TRUE(Matrix3D::canScale(Matrix3D{}, 2, 2, 2));
  EXPECT_FALSE(Matrix3D::canScale(Matrix3D{}, 0, 1, 1));
  Matrix3D flat;
  flat.m[10] = 0;
  EXPECT_FALSE(Matrix3D::scaleRows(flat, true, 0.5f, 1, 1));
}

}  // namespace
}  // namespace qz
