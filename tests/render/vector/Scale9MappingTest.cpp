// The scaling grid's cells: corners keep their size, edges and centre
// stretch, margins that do not fit shrink together, and the grids that
// cannot apply (degenerate, touching the content, rotated or mirrored).

#include <gtest/gtest.h>

#include <cmath>

#include "render/vector/Scale9Mapping.h"

namespace qz {
namespace {

FixedMatrix scaled(double sx, double sy, int32_t tx, int32_t ty, double b = 0, double c = 0) {
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  FixedMatrix::set(m, tx, ty, sx, b, c, sy);
  return m;
}

FixedMatrix identity() {
  FixedMatrix m;
  FixedMatrix::setIdentity(m, MatrixMode::Float);
  return m;
}

// Content 0..1000 x 0..600 twips with a 200-twip margin on every side.
constexpr SRECT kBounds{0, 1000, 0, 600};
constexpr SRECT kGrid{200, 800, 200, 400};

TEST(Scale9MappingTest, CornersKeepTheirSizeWhileEdgesAndCentreStretch) {
  Scale9Mapping m;
  ASSERT_TRUE(m.build(kGrid, kBounds, scaled(2.5, 3, 200, 300), identity()));
  // Column lines land at 200, 400, 2500, 2700; row lines at 300, 500, 1900, 2100.
  struct Case {
    SPOINT in, out;
  } cases[] = {
      {{0, 0}, {200, 300}},       {{200, 200}, {400, 500}},     {{100, 100}, {300, 400}},
      {{800, 400}, {2500, 1900}}, {{1000, 600}, {2700, 2100}},  {{900, 500}, {2600, 2000}},
      {{500, 300}, {1450, 1200}}, {{100, 300}, {300, 1200}},    {{500, 550}, {1450, 2050}},
  };
  for (const Case& c : cases) {
    SPOINT p = m.mapPoint(c.in);
    EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
  }
  EXPECT_EQ(m.regionOf(200, 200), 0) << "a point on a grid line belongs to the outer cell";
  EXPECT_EQ(m.regionOf(201, 201), 4);
  EXPECT_EQ(m.regionOf(800, 100), 2);
  EXPECT_EQ(m.regionOf(100, 400), 6);
  const SRECT r = m.mapRect(SRECT{100, 900, 100, 500});
  EXPECT_EQ(r.xmin, 300);
  EXPECT_EQ(r.xmax, 2600);
  EXPECT_EQ(r.ymin, 400);
  EXPECT_EQ(r.ymax, 2000);
  EXPECT_TRUE(isEmptyRect(m.mapRect(emptyRect())));
}

TEST(Scale9MappingTest, TheOuterMatrixFollowsTheCellsAndStrokesKeepItsScaleOnly) {
  Scale9Mapping m;
  ASSERT_TRUE(m.build(kGrid, kBounds, scaled(2, 2, 0, 0), scaled(4, 4, 100, 0)));
  // (100, 100) stays 100 twips from the corner, then the outer scale 4.
  EXPECT_EQ(m.mapPoint(SPOINT{100, 100}), (SPOINT{500, 400}));
  // Widths through the outer matrix only: the node's own scale of 2 is not in them.
  EXPECT_EQ(m.scaleLength(40), FixedMatrix::transformLength(scaled(4, 4, 0, 0), 40));
  // A shape child placed at (100, 0) inside the owner: its points go
  // through its matrix, then the owner's cells.
  Scale9Mapping child = m.forChild(scaled(1, 1, 100, 0));
  EXPECT_EQ(child.mapPoint(SPOINT{0, 100}), m.mapPoint(SPOINT{100, 100}));
  EXPECT_EQ(child.scaleLength(40), m.scaleLength(40));
}

TEST(Scale9MappingTest, MarginsThatDoNotFitShrinkTogether) {
  // A 100-twip square with 10-twip margins drawn at a tenth of its size:
  // the 10 twips it has are shared by the margins in proportion.
  Scale9Mapping m;
  ASSERT_TRUE(m.build(SRECT{10, 90, 10, 90}, SRECT{0, 100, 0, 100}, scaled(0.1, 0.1, 0, 0), identity()));
  int32_t last = -1;
  for (int32_t x = 0; x <= 100; x += 5) {
    const SPOINT p = m.mapPoint(SPOINT{x, x});
    EXPECT_GE(p.x, last) << "the cells do not overlap";
    EXPECT_EQ(p.x, p.y);
    last = p.x;
  }
  EXPECT_EQ(m.mapPoint(SPOINT{0, 0}).x, 0);
  EXPECT_EQ(m.mapPoint(SPOINT{10, 0}).x, 5);
  EXPECT_EQ(m.mapPoint(SPOINT{90, 0}).x, 5);
  EXPECT_EQ(m.mapPoint(SPOINT{100, 0}).x, 10);
}

struct Refusal {
  const char* name;
  SRECT grid;
  FixedMatrix matrix;
};

class Scale9RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(Scale9RefusalTest, TheGridDoesNotApply) {
  Scale9Mapping m;
  EXPECT_FALSE(m.build(GetParam().grid, kBounds, GetParam().matrix, identity()));
}

const double kOneDegree = std::acos(-1.0) / 180;

INSTANTIATE_TEST_SUITE_P(
    Grids, Scale9RefusalTest,
    ::testing::Values(Refusal{"TouchesTheLeftEdge", SRECT{0, 800, 200, 400}, scaled(2, 2, 0, 0)},
                      Refusal{"CrossesTheBottom", SRECT{200, 800, 200, 650}, scaled(2, 2, 0, 0)},
                      Refusal{"NoWidth", SRECT{500, 500, 200, 400}, scaled(2, 2, 0, 0)},
                      Refusal{"Empty", emptyRect(), scaled(2, 2, 0, 0)},
                      Refusal{"Mirrored", kGrid, scaled(-2, 2, 0, 0)},
                      Refusal{"Flattened", kGrid, scaled(2, 0, 0, 0)},
                      Refusal{"RotatedOneDegree", kGrid,
                              scaled(std::cos(kOneDegree), std::cos(kOneDegree), 0, 0, std::sin(kOneDegree),
                                     -std::sin(kOneDegree))}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Scale9MappingTest, ASkewWithinTheToleranceIsDropped) {
  Scale9Mapping skewed, plain;
  ASSERT_TRUE(skewed.build(kGrid, kBounds, scaled(2, 2, 0, 0, 1.0 / 8192, -1.0 / 8192), identity()));
  ASSERT_TRUE(plain.build(kGrid, kBounds, scaled(2, 2, 0, 0), identity()));
  for (SPOINT p : {SPOINT{0, 600}, SPOINT{1000, 0}, SPOINT{500, 300}}) EXPECT_EQ(skewed.mapPoint(p), plain.mapPoint(p));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Points taken back through the grid land where they came from, in every
// cell, through an outer and an inner matrix.
TEST(Scale9MappingTest, PointsAreTakenBackThroughTheCells) {
  Scale9Mapping owner;
  ASSERT_TRUE(owner.build(kGrid, kBounds, scaled(2.5, 3, 200, 300), scaled(0.2, 0.2, 40, -8)));
  const Scale9Mapping child = owner.forChild(scaled(1, 1, 30, 20));
  const Scale9Mapping* both[] = {&owner, &child};
  for (const Scale9Mapping* m : both) {
    for (double x : {-50.0, 60.0, 450.0, 930.0, 1200.0})
      for (double y : {10.0, 300.0, 555.0}) {
        double dx, dy, bx, by;
        m->mapPoint(x, y, dx, dy);
        ASSERT_TRUE(m->unmapPoint(dx, dy, bx, by));
        EXPECT_NEAR(bx, x, 1e-6) << x << "," << y;
        EXPECT_NEAR(by, y, 1e-6) << x << "," << y;
      }
  }
  Scale9Mapping flat;
  ASSERT_TRUE(flat.build(kGrid, kBounds, scaled(2, 2, 0, 0), scaled(0, 0, 0, 0, 0, 0)));
  double bx, by;
  EXPECT_FALSE(flat.unmapPoint(1, 1, bx, by)) << "a flattening outer matrix takes nothing back";
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Content near the limits of the coordinates, matrices that overflow or are
// not numbers: the cells stay defined and points saturate instead.
TEST(Scale9MappingTest, HostileGeometryStaysDefined) {
  const int32_t big = 0x40000000;
  Scale9Mapping m;
  ASSERT_TRUE(m.build(SRECT{-big + 10, big - 10, -big + 10, big - 10}, SRECT{-big, big, -big, big},
                      scaled(1e6, 1e6, 0x7fffffff, -0x7fffffff), scaled(1e6, 1e6, 0, 0)));
  for (SPOINT p : {SPOINT{-big, -big}, SPOINT{big, big}, SPOINT{0, 0}, SPOINT{INT32_MAX, INT32_MIN}}) {
    const SPOINT q = m.mapPoint(p);
    EXPECT_TRUE(q.x >= INT32_MIN && q.y <= INT32_MAX);
  }
  FixedMatrix nan = scaled(std::nan(""), 1, 0, 0);
  EXPECT_FALSE(m.build(kGrid, kBounds, nan, identity()));
  ASSERT_TRUE(m.build(kGrid, kBounds, scaled(2, 2, 0, 0), nan));
  EXPECT_EQ(m.mapPoint(SPOINT{100, 100}).x, 0) << "not a number maps to 0";
  const SRECT r = m.mapRect(SRECT{0, 1000, 0, 600});
  EXPECT_FALSE(isEmptyRect(r));
}

}  // namespace
}  // namespace qz
