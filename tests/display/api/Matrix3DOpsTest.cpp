// The Matrix3D and Utils3D operations of the script classes: rotations about
// a pivot, projections and recomposition against python3-numpy products,
// decomposition round trips, and the stated edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/api/Matrix3DOps.h"

namespace qz::geom {
namespace {

// Checks the free matrix functions directly, with no player or script objects. One test compares
// them with reference numbers that a Python script computes at run time: numpyCases runs the
// script, numbersOf splits each printed line, and AgreesWithNumpy picks a branch by the line's
// kind and slices the numbers at fixed offsets. The print order in the script and those offsets
// must therefore change together. The other tests use values small enough to work out by hand, and
// cover round trips, refusals that must leave the matrix unchanged, and boundary inputs.
constexpr double kOpsPi = 3.141592653589793;

// Runs the numpy reference below; one line per case, "<kind> <numbers...>".
// The python3 of the distribution carries numpy.
std::vector<std::string> numpyCases(const char* script) {
  // The process id keeps test runs that share a temporary directory from overwriting each other's
  // script.
  std::string path = ::testing::TempDir() + "m3dops-" + std::to_string(::getpid()) + ".py";
  FILE* f = fopen(path.c_str(), "w");
  fputs(script, f);
  // Closing flushes the text to disk, which has to happen before the interpreter opens the file.
  fclose(f);
  std::vector<std::string> lines;
  // If the interpreter cannot run or stops early, the list is simply short or empty. The caller's
  // line count turns that into a failure.
  if (FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r")) {
    // The longest case prints 49 numbers, far below this size. A line that did not fit would be
    // split into two entries and upset both the count and the parsing.
    char buf[8192];
    while (fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
    // pclose waits for the child to end, so the script can be deleted afterwards.
    pclose(p);
  }
  std::remove(path.c_str());
  return lines;
}

// Row vectors: p' = p·M, so the column-vector rotation is transposed.
const char* kReference = R"(
import numpy as np
rng = np.random.default_rng(31)
def rod(axis, t):
    k = np.asarray(axis, dtype=float)
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    R = np.eye(4)
    R[:3, :3] = (np.cos(t) * np.eye(3) + np.sin(t) * K + (1 - np.cos(t)) * np.outer(k, k)).T
    return R
def tr(x, y, z):
    T = np.eye(4); T[3, :3] = [x, y, z]; return T
def f32(v): return np.float32(v).astype(float)
def out(kind, *groups):
    print(kind, ' '.join(repr(float(x)) for g in groups for x in np.ravel(g)))
for i in range(40):
    axis = rng.normal(size=3); axis /= np.linalg.norm(axis); axis = f32(axis)
    deg = rng.uniform(-400, 400); pivot = f32(rng.uniform(-50, 50, 3))
    append = i % 2 == 0
    rad = (float(np.float32(deg)) * 0.017453292519943295) if append else deg * 0.01745329238474369
    R = tr(*-pivot) @ rod(axis, rad) @ tr(*pivot)
    out('pivot', [1 if append else 0, deg], axis, pivot, R)
    out('nopivot', [deg], axis, rod(axis, deg * 0.017453292519943295))
for i in range(20):
    M = f32(rng.uniform(-2, 2, (4, 4))); M[3, 3] += 4; M[:3, 3] = f32(rng.uniform(-0.01, 0.01, 3))
    V = f32(rng.uniform(-100, 100, (5, 3)))
    H = np.hstack([V, np.ones((5, 1))]) @ M
    out('project', M, V, H[:, 0] / H[:, 3], H[:, 1] / H[:, 3], 1 / H[:, 3])
for i in range(20):
    pos = rng.uniform(-100, 100, 3); rot = rng.uniform(-1.5, 1.5, 3); scale = rng.uniform(0.2, 3, 3)
    Rx = rod([1, 0, 0], rot[0]); Ry = rod([0, 1, 0], rot[1]); Rz = rod([0, 0, 1], rot[2])
    S = np.diag([scale[0], scale[1], scale[2], 1])
    out('euler', pos, rot, scale, S @ Rx @ Ry @ Rz @ tr(*pos))
def quat(axis, t): return np.append(np.asarray(axis) * np.sin(t / 2), np.cos(t / 2))
def slerp(q1, q2, t):
    om = np.arccos(min(1.0, float(np.dot(q1, q2))))
    if om < 1e-9: return q1
    return (np.sin((1 - t) * om) * q1 + np.sin(t * om) * q2) / np.sin(om)
def qmat(q):
    n = np.linalg.norm(q[:3])
    return np.eye(4) if n == 0 else rod(q[:3] / n, 2 * np.arctan2(n, q[3]))
for i in range(10):
    a1 = rng.normal(size=3); a1 /= np.linalg.norm(a1); a2 = rng.normal(size=3); a2 /= np.linalg.norm(a2)
    t1, t2 = rng.uniform(-1.5, 1.5, 2)
    if i == 0: a1, t1 = np.array([0.0, 0.0, 1.0]), 0.5
    S1 = np.diag(np.append(rng.uniform(0.5, 3, 3), 1)); S2 = np.diag(np.append(rng.uniform(0.5, 3, 3), 1))
    if i == 0: S1 = np.diag([3.0, 3.0, 3.0, 1.0])
    p1 = rng.uniform(-100, 100, 3); p2 = rng.uniform(-100, 100, 3)
    pct = [0.0, 1.0][i] if i < 2 else float(np.float32(rng.uniform(0, 1)))
    M1 = f32(S1 @ rod(a1, t1) @ tr(*p1)); M2 = f32(S2 @ rod(a2, t2) @ tr(*p2))
    E = qmat(slerp(quat(a1, t1), quat(a2, t2), pct)); E[3, :3] = (1 - pct) * M1[3, :3] + pct * M2[3, :3]
    out('interp', [pct], M1, M2, E)
)";

std::vector<double> numbersOf(const std::string& line, std::string* kind) {
  std::istringstream in(line);
  in >> *kind;
  std::vector<double> v;
  // Stops at the first token that does not parse as a number, normally the end of the line.
  for (double d; in >> d;) v.push_back(d);
  return v;
}

// A plain copy suffices because numpy flattens row by row and the reference uses row vectors: its
// fourth row, the translation, falls on elements 12 to 14, where Matrix3D keeps it.
Matrix3D matrixOf(const double* v) {
  Matrix3D M;
  for (int i = 0; i < 16; ++i) M.m[i] = float(v[i]);
  return M;
}

// The allowance is absolute near zero and grows with the expected value: at a tolerance of 2e-5,
// an expected 50 may be off by about 0.001.
void expectNear(const Matrix3D& got, const double* want, double tolerance, const std::string& what) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(got.m[i], want[i], tolerance * (1 + std::fabs(want[i]))) << what << " element " << i;
}

TEST(Matrix3DOpsTest, AgreesWithNumpy) {
  std::vector<std::string> lines = numpyCases(kReference);
  // The script prints 40 pivot, 40 nopivot, 20 project, 20 euler and 10 interp lines. Changing a
  // loop count there means changing this sum.
  ASSERT_EQ(lines.size(), 130u) << "the numpy reference did not run";
  for (const std::string& line : lines) {
    std::string kind;
    std::vector<double> v = numbersOf(line, &kind);
    // Layout: append flag, degrees, axis at 2, pivot at 5, matrix at 8. The flag alternates
    // between lines, and the reference converts degrees differently for each value: it rounds them
    // to single precision when appending, and otherwise uses a slightly different factor.
    if (kind == "pivot") {
      Vector4 axis{float(v[2]), float(v[3]), float(v[4]), 0};
      Vector4 pivot{float(v[5]), float(v[6]), float(v[7]), 0};
      Matrix3D R = rotationAbout(v[1], axis, &pivot, false, v[0] != 0);
      expectNear(R, &v[8], 2e-5, line);
    } else if (kind == "nopivot") {
      // Without a pivot the matrix starts at 4. No element of a pure rotation exceeds 1 in size,
      // so the tolerance can be ten times tighter than with pivots of up to 50.
      Matrix3D R = rotationAbout(v[0], Vector4{float(v[1]), float(v[2]), float(v[3]), 0}, nullptr, false, true);
      expectNear(R, &v[4], 2e-6, line);
    } else if (kind == "project") {
      // Layout: matrix at 0, five points at 16, then five x at 31, five y at 36 and five values of
      // 1 / w at 41.
      Matrix3D M = matrixOf(&v[0]);
      double projected[10], uvts[15];
      // Recognisable filler, so that a write to a u or v slot is noticed. Only the third value of
      // each triple may change.
      for (int i = 0; i < 15; ++i) uvts[i] = 1000 + i;
      projectVectors(M, &v[16], 5, projected, uvts);
      for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(projected[2 * i], v[31 + i], 1e-4 * (1 + std::fabs(v[31 + i]))) << line;
        EXPECT_NEAR(projected[2 * i + 1], v[36 + i], 1e-4 * (1 + std::fabs(v[36 + i]))) << line;
        EXPECT_NEAR(uvts[3 * i + 2], v[41 + i], 1e-5 * (1 + std::fabs(v[41 + i]))) << line;
        // u and v are left as they were.
        EXPECT_EQ(uvts[3 * i], 1000 + 3 * i);
        EXPECT_EQ(uvts[3 * i + 1], 1001 + 3 * i);
      }
    } else if (kind == "euler") {
      // The parts are position, rotation in radians and scale, in that order, with the expected
      // matrix at 9. The reference multiplies scale, then x, y and z rotation, then translation.
      Vector4 parts[3] = {{float(v[0]), float(v[1]), float(v[2]), 0},
                          {float(v[3]), float(v[4]), float(v[5]), 0},
                          {float(v[6]), float(v[7]), float(v[8]), 0}};
      Matrix3D M;
      ASSERT_TRUE(recomposeFromStyle(M, OrientationStyle::EulerAngles, parts));
      expectNear(M, &v[9], 1e-5, line);
      // And back through the decomposition.
      Vector4 back[3];
      // Getting the same angles back is a fair demand because they stay within 1.5, below π/2, and
      // the scales are positive. Outside that range another set of angles can describe the same
      // matrix.
      ASSERT_TRUE(decomposeToStyle(M, OrientationStyle::EulerAngles, back));
      // Walks the three vectors as twelve consecutive floats, which needs Vector4 to be exactly x,
      // y, z, w without padding. The zero w values are compared as well.
      const float* want = &parts[0].x;
      const float* got = &back[0].x;
      for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], 1e-3 * (1 + std::fabs(want[i]))) << line << " " << i;
    } else if (kind == "interp") {
      // Scaled rotations interpolate as the rotations they are.
      Matrix3D M = matrixOf(&v[1]);
      // Overwrites M, which starts as the first matrix. Layout: percent at 0, matrices at 1 and
      // 17, expected result at 33. The first case has percent 0 and a uniform scale of 3, yet
      // expects the bare rotation: the scale is not carried over. The translation is blended
      // linearly.
      interpolateRotation(M, matrixOf(&v[17]), float(v[0]));
      expectNear(M, &v[33], 1e-4, line);
    } else {
      // A new kind of line in the script fails here until it gets its own branch.
      ADD_FAILURE() << line;
    }
  }
}

TEST(Matrix3DOpsTest, EveryStyleRecomposesWhatItDecomposed) {
  Matrix3D M;
  // The unequal scale comes first, before the rotations, which is the order a recomposition uses.
  // Appended after them it would shear the matrix and the round trip could not succeed.
  Matrix3D::scaling(M, Matrix3D::Build::Replace, 2, 0.5f, 3);
  Matrix3D::axisRotation(M, Matrix3D::Build::Append, 0, 0.4);
  Matrix3D::axisRotation(M, Matrix3D::Build::Append, 2, -1.1);
  // An angle of 2.5 about y is beyond π/2, so the decomposition may report other angles than those
  // used here. That is why the test compares matrices and not parts.
  Matrix3D::axisRotation(M, Matrix3D::Build::Append, 1, 2.5);
  Matrix3D::translation(M, Matrix3D::Build::Append, 7, -8, 9);
  for (OrientationStyle style : {OrientationStyle::EulerAngles, OrientationStyle::AxisAngle, OrientationStyle::Quaternion}) {
    Vector4 parts[3];
    ASSERT_TRUE(decomposeToStyle(M, style, parts));
    Matrix3D back;
    ASSERT_TRUE(recomposeFromStyle(back, style, parts)) << int(style);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], M.m[i], 1e-4 * (1 + std::fabs(M.m[i]))) << int(style) << " " << i;
  }
  // A singular matrix has no decomposition.
  Matrix3D flat;
  // Zeroing the z scale makes the determinant 0, so the call must return false.
  flat.m[10] = 0;
  Vector4 none[3];
  EXPECT_FALSE(decomposeToStyle(flat, OrientationStyle::EulerAngles, none));
}

TEST(Matrix3DOpsTest, QuaternionsAndAxisAngles) {
  // A rotation scaled by 2 reports a unit quaternion and scale 2.
  Matrix3D M;
  Matrix3D::axisRotation(M, Matrix3D::Build::Replace, 2, 0.7);
  // The scale has to be divided out before the quaternion is read, or its length would be wrong.
  // For a turn of 0.7 about z, the quaternion's z is sin(0.35).
  Matrix3D::scaleRows(M, false, 2, 2, 2);
  Vector4 parts[3];
  ASSERT_TRUE(decomposeToStyle(M, OrientationStyle::Quaternion, parts));
  const Vector4& q = parts[1];
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-6);
  EXPECT_NEAR(q.z, std::sin(0.35), 1e-6);
  EXPECT_FLOAT_EQ(parts[2].x, 2);
  EXPECT_FLOAT_EQ(parts[2].z, 2);
  EXPECT_EQ(parts[0].w, 0);
  EXPECT_EQ(parts[2].w, 0);

  // Unit length is checked in single precision with a small allowance.
  struct Case {
    // The quaternion below has only a w, the square root of this value, so this is its squared
    // length. The accepted cases lie 0.000009 from 1 and the refused ones 0.00002, on either side.
    float squared;
    bool accepted;
  } cases[] = {{1.00002f, false}, {1.000009f, true}, {0.999991f, true}, {0.99998f, false}};
  for (const Case& c : cases) {
    Vector4 components[3] = {{1, 2, 3, 0}, {0, 0, 0, std::sqrt(c.squared)}, {1, 1, 1, 0}};
    Matrix3D target;
    // A marker that a successful recomposition would replace, so finding 42 afterwards proves that
    // nothing was written.
    target.m[3] = 42;
    EXPECT_EQ(recomposeFromStyle(target, OrientationStyle::Quaternion, components), c.accepted) << c.squared;
    if (!c.accepted) {
      EXPECT_EQ(target.m[3], 42);  // unchanged on refusal
    }
  }
  // Comparisons with NaN are false, so a check that asks only whether the error is too large would
  // let this through. It has to be refused like any other quaternion that is not of unit length.
  Vector4 nanQ[3] = {{0, 0, 0, 0}, {NAN, 0, 0, 1}, {1, 1, 1, 0}};
  Matrix3D target;
  EXPECT_FALSE(recomposeFromStyle(target, OrientationStyle::Quaternion, nanQ));

  // The axis-angle w is divided by the axis length too: (0, 0, 2), π turns by π/2.
  Vector4 axisAngle[3] = {{0, 0, 0, 0}, {0, 0, 2, float(kOpsPi)}, {1, 1, 1, 0}};
  ASSERT_TRUE(recomposeFromStyle(target, OrientationStyle::AxisAngle, axisAngle));
  // The quarter turn about z takes (1, 0, 0) to (0, 1, 0). A half turn, from using the angle
  // undivided, would give (-1, 0, 0).
  Vector4 x = Matrix3D::transformPoint(target, 1, 0, 0);
  EXPECT_NEAR(x.x, 0, 1e-6);
  EXPECT_NEAR(x.y, 1, 1e-6);
}

TEST(Matrix3DOpsTest, RawDataCopies) {
  // A copy fits when at least 16 values remain from the index on. The last two cases guard against
  // 32-bit wraparound: 0xFFFFFFF0 + 16 wraps to 0 and would look valid although only 15 values
  // remain, while 0xFFFFFFEF leaves exactly 16.
  struct Fit {
    uint32_t length, index;
    bool fits;
  } fits[] = {{16, 0, true}, {16, 1, false}, {17, 1, true}, {15, 0, false}, {0, 0, false},
              {20, 20, false}, {0xFFFFFFFF, 0xFFFFFFF0, false}, {0xFFFFFFFF, 0xFFFFFFEF, true}};
  for (const Fit& f : fits) EXPECT_EQ(rawDataFits(f.length, f.index), f.fits) << f.length << " " << f.index;

  double values[17];
  for (int i = 0; i < 17; ++i) values[i] = i + 0.1;
  Matrix3D M;
  // The copy takes a bare pointer and no length, so the caller must know that 16 values follow.
  // The offset of 1 stands for a start index, and the array has 17 elements to allow it.
  copyRawDataFrom(M, values + 1, false);
  EXPECT_EQ(M.m[0], float(1.1));
  EXPECT_EQ(M.m[15], float(16.1));
  copyRawDataFrom(M, values, true);
  EXPECT_EQ(M.m[1], float(4.1));  // element 4c + r goes to 4r + c
  EXPECT_EQ(M.m[4], float(1.1));
  double outv[16];
  // M was filled transposed, so transposing again on the way out restores the source order. The
  // values have passed through float, hence the narrowing in the expected result.
  copyRawDataTo(M, outv, true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outv[i], double(float(values[i])));

  // Row r gathers elements r, r + 4, r + 8 and r + 12, so row 1 ends at m[13]. Column c is the
  // contiguous run from 4c, so column 3 starts at m[12].
  Vector4 row = rowOf(M, 1);
  EXPECT_EQ(row.x, M.m[1]);
  EXPECT_EQ(row.w, M.m[13]);
  Vector4 col = columnOf(M, 3);
  EXPECT_EQ(col.x, M.m[12]);
  // The w of row 2 goes to element 4 * 3 + 2 = 14, while the w of column 0 goes to element 3.
  setRow(M, 2, {1, 2, 3, 4});
  EXPECT_EQ(M.m[14], 4);
  setColumn(M, 0, {5, 6, 7, 8});
  EXPECT_EQ(M.m[3], 8);
}

TEST(Matrix3DOpsTest, SmallRules) {
  EXPECT_EQ(clampPercent(2), 1);
  EXPECT_EQ(clampPercent(-0.5), 0);
  // NaN is passed on, not turned into either limit.
  EXPECT_TRUE(std::isnan(clampPercent(NAN)));
  // The result is single precision, so it equals 0.1f and not the double 0.1.
  EXPECT_EQ(clampPercent(0.1), 0.1f);

  Matrix3D I;
  EXPECT_EQ(determinantFor(I, true), 1);
  // The flag only chooses the sign here: the identity gives 1 or -1.
  EXPECT_EQ(determinantFor(I, false), -1);

  struct Style {
    // Names must match exactly. A different capital or a trailing space already makes the style
    // Unknown.
    const char16_t* name;
    OrientationStyle style;
  } styles[] = {{u"eulerAngles", OrientationStyle::EulerAngles}, {u"axisAngle", OrientationStyle::AxisAngle},
                {u"quaternion", OrientationStyle::Quaternion},   {u"EulerAngles", OrientationStyle::Unknown},
                {u"", OrientationStyle::Unknown},                {u"quaternion ", OrientationStyle::Unknown}};
  for (const Style& s : styles) EXPECT_EQ(orientationStyleOf(s.name), s.style);

  // Projection does not guard w = 0.
  Matrix3D flatW;
  flatW.m[15] = 0;
  // The divisions by zero keep their signs: 3 / 0 is positive and -2 / 0 negative infinity.
  Vector4 p = projectVector(flatW, 3, -2, 0);
  EXPECT_EQ(p.x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(p.y, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(p.w, 0);

  Matrix3D T;
  Matrix3D::translation(T, Matrix3D::Build::Replace, 10, 20, 30);
  T.m[3] = 0.5f;
  // The translation (10, 20, 30) is ignored, but w is still computed from the projective element:
  // 1 * 0.5 = 0.5.
  Vector4 d = deltaTransform(T, 1, 2, 3);
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.z, 3);
  EXPECT_EQ(d.w, 0.5f);
}

TEST(Matrix3DOpsTest, PointAtTurnsTheAtAxisTowardsThePosition) {
  Matrix3D M;
  Matrix3D::translation(M, Matrix3D::Build::Replace, 10, 0, 5);
  Matrix3D before = M;
  // At its own position there is nothing to turn to.
  EXPECT_FALSE(pointAt(M, Vector4{10, 0, 5, 0}, nullptr, nullptr));
  // A false result also promises an untouched matrix, so the comparison is exact.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M.m[i], before.m[i]);

  // Straight along the fixed up axis (0, -1, 0) there is no turn either.
  EXPECT_FALSE(pointAt(M, Vector4{10, 90, 5, 0}, nullptr, nullptr));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(M.m[i], before.m[i]);

  // The last target is only 1 unit off the up axis over a height of 90. It is nearly the refused
  // case, but still has to turn.
  const Vector4 targets[] = {{50, 20, -5, 0}, {-3, 4, 100, 0}, {11, 90, 5, 0}};
  const Vector4 ats[] = {{0, 1, 0, 0}, {1, 0, 0, 0}};
  for (const Vector4& target : targets)
    for (const Vector4& at : ats) {
      Matrix3D A = before;
      ASSERT_TRUE(pointAt(A, target, &at, nullptr));
      // Sends the at axis through the new matrix as a direction, which should now lead from the
      // position (10, 0, 5) to the target. Both vectors are divided by their lengths, so only the
      // direction is judged.
      Vector4 dir = deltaTransform(A, at.x, at.y, at.z);
      double want[3] = {target.x - 10.0, target.y - 0.0, target.z - 5.0};
      double wl = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
      double gl = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
      EXPECT_NEAR(dir.x / gl, want[0] / wl, 1e-5);
      EXPECT_NEAR(dir.y / gl, want[1] / wl, 1e-5);
      EXPECT_NEAR(dir.z / gl, want[2] / wl, 1e-5);
      EXPECT_EQ(A.m[12], 10);  // the position stays
      EXPECT_EQ(A.m[14], 5);
    }
}

TEST(Matrix3DOpsTest, PointTowardsAtZeroKeepsRotationAndPositionButNotScale) {
  // The rotation is taken from the decomposed matrix, the scale dropped.
  Matrix3D turned;
  Matrix3D::axisRotation(turned, Matrix3D::Build::Replace, 2, 0.5);
  Matrix3D::translation(turned, Matrix3D::Build::Append, 1, 2, 3);
  Matrix3D r = pointTowards(0, turned, Vector4{40, 50, 60, 0}, nullptr, nullptr);
  // This matrix has no scale to lose, so percent 0 has to give it back within rounding.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i], turned.m[i], 1e-6) << i;
  Matrix3D mat;
  // Here there is no rotation, so once the scale (3, 2, 3) is dropped only the translation
  // remains, which is what unit holds.
  Matrix3D::scaling(mat, Matrix3D::Build::Replace, 3, 2, 3);
  Matrix3D::translation(mat, Matrix3D::Build::Append, 1, 2, 3);
  r = pointTowards(0, mat, Vector4{40, 50, 60, 0}, nullptr, nullptr);
  Matrix3D unit;
  Matrix3D::translation(unit, Matrix3D::Build::Replace, 1, 2, 3);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i], unit.m[i], 1e-6) << i;
  // At 1 the at axis points at the target.
  Matrix3D full = pointTowards(1, mat, Vector4{40, 50, 60, 0}, nullptr, nullptr);
  Vector4 dir = deltaTransform(full, 0, 1, 0);
  // Target minus position: (40, 50, 60) - (1, 2, 3). dir is not normalised before the comparison,
  // so the check also fails if the y scale of 2 is still in the result.
  double want[3] = {39, 48, 57};
  double wl = std::sqrt(39.0 * 39 + 48 * 48 + 57 * 57);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((&dir.x)[k], want[k] / wl, 1e-4) << k;
  // A failed look-at leaves a plain copy.
  Matrix3D same = pointTowards(0.5, mat, Vector4{1, 2, 3, 0}, nullptr, nullptr);
  // The target equals the position (1, 2, 3), so there is no direction to turn to. This path
  // returns the input with its scale intact, unlike percent 0 above.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(same.m[i], mat.m[i]);
}

}  // namespace
}  // namespace qz::geom
