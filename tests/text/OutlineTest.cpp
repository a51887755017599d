// Glyph outline recording and conversions, and scan conversion: exact areas
// against polygon clipping, and gray coverage against the reference
// rasteriser on the same outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "support/text/ReferenceFace.h"
#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/ScanConverter.h"
#include "text/fonts/engine/internal/Flatten.h"

namespace qz {
namespace {

using test::TestEngineAllocator;

constexpr Fixed outlineFx(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }
constexpr FixedPoint pt(double x, double y) { return {outlineFx(x), outlineFx(y)}; }

// Drives any sink like a producer does: tracks the current point.
struct Pen {
  OutlineSink* sink;
  FixedPoint current{0, 0};
  void move(FixedPoint p) {
    PathSegment s{};
    s.kind = kSegmentMove, s.p0 = current, s.p1 = p;
    sink->moveTo(sink, s);
    current = p;
  }
  void line(FixedPoint p) {
    PathSegment s{};
    s.kind = kSegmentLine, s.p0 = current, s.p1 = p;
    sink->lineTo(sink, s);
    current = p;
  }
  void quad(FixedPoint c, FixedPoint p) {
    PathSegment s{};
    s.kind = kSegmentQuad, s.p0 = current, s.p1 = c, s.p2 = p;
    sink->quadTo(sink, s);
    current = p;
  }
  void cubic(FixedPoint c1, FixedPoint c2, FixedPoint p) {
    PathSegment s{};
    s.kind = kSegmentCubic, s.p0 = current, s.p1 = c1, s.p2 = c2, s.p3 = p;
    sink->cubicTo(sink, s);
    current = p;
  }
  void polygon(const std::vector<FixedPoint>& points) {
    move(points[0]);
    for (size_t i = 1; i < points.size(); ++i) line(points[i]);
    line(points[0]);
  }
};

struct Record {
  int32_t kind;
  std::vector<Fixed> words;
};

std::vector<Record> records(const EngineGlyphOutline& o) {
  std::vector<Record> out;
  for (uint32_t i = 0; i < o.wordCount;) {
    const int32_t kind = o.buffer[i];
    const uint32_t n = kind == kSegmentQuad ? 4 : kind == kSegmentCubic ? 6 : 2;
    out.push_back({kind, std::vector<Fixed>(o.buffer + i + 1, o.buffer + i + 1 + n)});
    i += 1 + n;
  }
  return out;
}

class OutlineRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { initOutlineRecorder(&recorder_, alloc_, &status_); }
  void TearDown() override {
    destroyOutlineRecorder(&recorder_);
    alloc_.get()->release(alloc_.get(), outline_.buffer);
    EXPECT_EQ(alloc_.liveBlocks(), 0);
  }
  void start(int32_t mode, uint64_t capacity = 1024) {
    if (outline_.buffer == nullptr && capacity > 0) {
      outline_.buffer = static_cast<int32_t*>(alloc_.get()->allocate(alloc_.get(), capacity));
      outline_.capacity = capacity;
    }
    startOutline(&recorder_, &outline_, mode);
  }
  void finish() { finishOutline(&recorder_, alloc_, &outline_); }

  TestEngineAllocator alloc_;
  EngineStatus status_ = 0;
  OutlineRecorder recorder_;
  EngineGlyphOutline outline_{};
  Pen pen_{&recorder_};
};

TEST_F(OutlineRecorderTest, MovesOnlyGiveCountsAndNoBounds) {
  start(kOutlineNative);
  pen_.move(pt(1, 2));
  pen_.move(pt(5, 6));
  pen_.move(pt(-3, 4));
  finish();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(outline_.moveCount, 3u);
  EXPECT_EQ(outline_.lineCount + outline_.quadCount + outline_.cubicCount, 0u);
  EXPECT_EQ(outline_.wordCount, 9u);
  EXPECT_EQ(outline_.xMin | outline_.yMin | outline_.xMax | outline_.yMax, 0);
}

TEST_F(OutlineRecorderTest, BoundsTakeEndAndControlPointsButNotMoves) {
  start(kOutlineNative);
  pen_.move(pt(0, 0));
  pen_.line(pt(10, 10));
  finish();
  EXPECT_EQ(outline_.xMin, outlineFx(10));
  EXPECT_EQ(outline_.yMax, outlineFx(10));
  start(kOutlineNative);
  pen_.move(pt(0, 0));
  pen_.line(pt(10, 10));
  pen_.line(pt(0, 0));
  pen_.cubic(pt(-5, 3), pt(4, 20), pt(0, 0));
  finish();
  EXPECT_EQ(outline_.xMin, outlineFx(-5));
  EXPECT_EQ(outline_.yMin, 0);
  EXPECT_EQ(outline_.xMax, outlineFx(10));
  EXPECT_EQ(outline_.yMax, outlineFx(20));
  auto r = records(outline_);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3].kind, kSegmentCubic);
  EXPECT_EQ(r[3].words, (std::vector<Fixed>{outlineFx(-5), outlineFx(3), outlineFx(4), outlineFx(20), 0, 0}));
}

TEST_F(OutlineRecorderTest, QuadraticModeSplitsCubicsByThirdDifference) {
  struct Case {
    FixedPoint p0, p1, p2, p3;
    size_t pieces;
  };
  // Third difference x3 - 3 x2 + 3 x1 - x0: 0 for a straight cubic, 81 pixels for the second.
  const Case cases[] = {
      {pt(0, 0), pt(10, 10), pt(20, 20), pt(30, 30), 1},
      {pt(0, 0), pt(0, 0), pt(0, 0), pt(81, 0), 3},
      {pt(0, 0), pt(0, 0), pt(0, 0), pt(80, 0), 2},
      {pt(0, 0), pt(0, 0), pt(0, 0), pt(30000, 0), 15},
  };
  for (const Case& c : cases) {
    start(kOutlineQuadratic);
    pen_.move(c.p0);
    pen_.cubic(c.p1, c.p2, c.p3);
    finish();
    auto r = records(outline_);
    ASSERT_EQ(r.size(), c.pieces + 1);
    EXPECT_EQ(outline_.quadCount, c.pieces);
    EXPECT_EQ(outline_.cubicCount, 0u);
    EXPECT_EQ(r.back().words[2], c.p3.x);  // the last piece ends exactly on p3
    EXPECT_EQ(r.back().words[3], c.p3.y);
  }
  // One piece (third difference within a pixel): the control point (3 (p1 + p2) - p0 - p3) / 4.
  start(kOutlineQuadratic);
  pen_.move(pt(0, 0));
  pen_.cubic(pt(0, 0.4), pt(0.4, 0.4), pt(0.4, 0));
  finish();
  auto r = records(outline_);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].words,
            (std::vector<Fixed>{(3 * outlineFx(0.4) - outlineFx(0.4)) / 4, 6 * outlineFx(0.4) / 4, outlineFx(0.4), 0}));
}

TEST_F(OutlineRecorderTest, QuadraticPiecesFollowTheCubic) {
  start(kOutlineQuadratic);
  const FixedPoint p[4] = {pt(0, 0), pt(-50, 300), pt(350, 300), pt(300, 0)};
  pen_.move(p[0]);
  pen_.cubic(p[1], p[2], p[3]);
  finish();
  auto r = records(outline_);
  ASSERT_GT(r.size(), 2u);
  // Every piece's end point lies on the cubic (within the half-unit rounding).
  auto bez = [&](double t, int axis) {
    auto c = [&](int i) { return (axis == 0 ? p[i].x : p[i].y) / 65536.0; };
    const double s = 1 - t;
    return s * s * s * c(0) + 3 * s * s * t * c(1) + 3 * s * t * t * c(2) + t * t * t * c(3);
  };
  const size_t n = r.size() - 1;
  for (size_t k = 1; k <= n; ++k) {
    const double t = double(k) / double(n);
    EXPECT_NEAR(r[k].words[2] / 65536.0, bez(t, 0), 0.01) << k;
    EXPECT_NEAR(r[k].words[3] / 65536.0, bez(t, 1), 0.01) << k;
  }
}

TEST_F(OutlineRecorderTest, CubicModeRaisesQuadratics) {
  start(kOutlineCubic);
  pen_.move(pt(0, 0));
  pen_.quad(pt(30, 60), pt(60, 0));
  finish();
  auto r = records(outline_);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].kind, kSegmentCubic);
  EXPECT_EQ(r[1].words, (std::vector<Fixed>{outlineFx(20), outlineFx(40), outlineFx(40), outlineFx(40), outlineFx(60), 0}));
  EXPECT_EQ(outline_.quadCount, 0u);
  EXPECT_EQ(outline_.cubicCount, 1u);
}

TEST_F(OutlineRecorderTest, LinesModeFlattensWithinTolerance) {
  start(kOutlineLines);
  const FixedPoint p[4] = {pt(0.25, 0), pt(0, 90), pt(200, 90), pt(100.5, -40)};
  pen_.move(p[0]);
  pen_.cubic(p[1], p[2], p[3]);
  pen_.quad(pt(0, -40), pt(0.25, 0));
  finish();
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(outline_.quadCount + outline_.cubicCount, 0u);
  auto r = records(outline_);
  ASSERT_GT(r.size(), 10u);
  // Vertices of the polyline lie on the cubic: the nearest sampled curve point is within a pixel.
  size_t k = 1;
  for (; k < r.size() && !(r[k].words[0] == p[3].x && r[k].words[1] == p[3].y); ++k) {
    double best = 1e9;
    for (int i = 0; i <= 4000; ++i) {
      const double t = i / 4000.0, s = 1 - t;
      auto c = [&](int axis) {
        auto v = [&](int j) { return (axis == 0 ? p[j].x : p[j].y) / 65536.0; };
        return s * s * s * v(0) + 3 * s * s * t * v(1) + 3 * s * t * t * v(2) + t * t * t * v(3);
      };
      best = std::min(best, std::hypot(c(0) - r[k].words[0] / 65536.0, c(1) - r[k].words[1] / 65536.0));
    }
    EXPECT_LT(best, 0.6) << k;
  }
  ASSERT_LT(k, r.size()) << "the cubic's end point is emitted exactly";
  EXPECT_EQ(r.back().words, (std::vector<Fixed>{outlineFx(0.25), 0}));
}

TEST_F(OutlineRecorderTest, HugeCurvesFlattenOrFailCleanly) {
  start(kOutlineLines);
  pen_.move(pt(-4000, -4000));
  pen_.cubic(pt(4000, 4000), pt(-4000, 4000), pt(4000, -4000));
  finish();
  EXPECT_EQ(status_, 0);
  auto r = records(outline_);
  EXPECT_EQ(r.back().words, (std::vector<Fixed>{outlineFx(4000), outlineFx(-4000)}));
  // Controls that still span 127 pixels after ten halvings fail the glyph.
  start(kOutlineLines);
  pen_.move(pt(-32000, -32000));
  pen_.cubic(pt(32000, 32000), pt(-32000, 32000), pt(32000, -32000));
  finish();
  EXPECT_EQ(engineStatusKind(status_), uint32_t(kEngineInvalidGlyph));
}

TEST_F(OutlineRecorderTest, SmallBufferGrowsOnceAtTheEnd) {
  // 28 bytes leave no room (more than seven words are needed), so everything arrives through the growth.
  start(kOutlineNative, 28);
  const int32_t* before = outline_.buffer;
  pen_.move(pt(1, 1));
  pen_.line(pt(2, 2));
  pen_.cubic(pt(3, 3), pt(4, 4), pt(5, 5));
  EXPECT_EQ(recorder_.cursor, before);
  finish();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(outline_.wordCount, 13u);
  EXPECT_EQ(outline_.capacity, 52u);
  EXPECT_EQ(records(outline_).size(), 3u);
  EXPECT_EQ(outline_.buffer[12], outlineFx(5));
}

TEST_F(OutlineRecorderTest, CapacityNotAWholeNumberOfWordsIsNeverOverrun) {
  // 42 bytes: ten whole words. Rounding the room up to 44 bytes would let a record end past the block.
  start(kOutlineNative, 42);
  for (int i = 0; i < 6; ++i) pen_.line(pt(i, i));
  finish();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(outline_.wordCount, 18u);
  auto r = records(outline_);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5].words, (std::vector<Fixed>{outlineFx(5), outlineFx(5)}));
}

TEST_F(OutlineRecorderTest, GrowthFailureIsReported) {
  start(kOutlineNative, 16);
  for (int i = 0; i < 3; ++i) pen_.line(pt(i, i));
  alloc_.failAfter(0);
  finish();
  EXPECT_EQ(engineStatusKind(status_), uint32_t(kEngineGrowthFailed));
  EXPECT_EQ(outline_.wordCount, 0u);
  alloc_.failAfter(-1);
}

// ---- scan conversion ----

class ScanConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { initScanConverter(&conv_, alloc_, &status_); }
  void TearDown() override {
    destroyScanConverter(&conv_);
    EXPECT_EQ(alloc_.liveBlocks(), 0);
  }
  // Renders what the pen drew; returns the coverage rows bottom first.
  void render() {
    finishConverter(&conv_);
    bytes_.assign(size_t(coverageBytes(&conv_)), 0xAA);
    bitmap_ = EngineGlyphBitmap{};
    bitmap_.buffer = bytes_.data();
    bitmap_.capacity = bytes_.size();
    renderCoverage(&conv_, &bitmap_);
  }
  int at(int x, int y) const { return bytes_[size_t(y - bitmap_.bottom) * bitmap_.stride + (x - bitmap_.left)]; }
  int64_t total() const {
    int64_t sum = 0;
    for (uint8_t b : bytes_) sum += b;
    return sum;
  }
  void rect(double x0, double y0, double x1, double y1, bool clockwise = false) {
    if (clockwise) {
      pen_.polygon({pt(x0, y0), pt(x0, y1), pt(x1, y1), pt(x1, y0)});
    } else {
      pen_.polygon({pt(x0, y0), pt(x1, y0), pt(x1, y1), pt(x0, y1)});
    }
  }

  TestEngineAllocator alloc_;
  EngineStatus status_ = 0;
  ScanConverter conv_;
  Pen pen_{&conv_};
  EngineGlyphBitmap bitmap_{};
  std::vector<uint8_t> bytes_;
};

TEST_F(ScanConverterTest, WholePixelSquare) {
  rect(2, 2, 4, 4);
  render();
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(bitmap_.left, 2);
  EXPECT_EQ(bitmap_.bottom, 2);
  EXPECT_EQ(bitmap_.width, 2);
  EXPECT_EQ(bitmap_.height, 2);
  EXPECT_EQ(bytes_, (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(ScanConverterTest, HalfPixelOffsetSquare) {
  rect(0.5, 0, 1.5, 1);
  render();
  EXPECT_EQ(bitmap_.width, 2);
  EXPECT_EQ(bytes_, (std::vector<uint8_t>{128, 128}));
}

TEST_F(ScanConverterTest, OverlapFollowsTheNonzeroRule) {
  rect(0, 0, 4, 2);
  rect(2, 0, 6, 2);
  render();
  EXPECT_EQ(bytes_, std::vector<uint8_t>(12, 255));
  resetConverter(&conv_);
  rect(0, 0, 4, 2);
  rect(2, 0, 6, 2, /*clockwise=*/true);
  render();
  EXPECT_EQ(bytes_, (std::vector<uint8_t>{255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 255, 255}));
}

TEST_F(ScanConverterTest, OverlapInsideOneCellIsExact) {
  // Two slanted strips cross inside pixel (0, 0); same winding, so the union counts once.
  pen_.polygon({pt(0, 0), pt(0.5, 0), pt(1, 1), pt(0.5, 1)});  // area 0.5
  pen_.polygon({pt(0.5, 0), pt(1, 0), pt(0.5, 1), pt(0, 1)});  // area 0.5, union 0.75
  render();
  ASSERT_EQ(bytes_.size(), 1u);
  EXPECT_EQ(bytes_[0], (49152 - 49152 / 256 + 128) >> 8);
}

TEST_F(ScanConverterTest, EmptyGlyphHasNoSize) {
  pen_.move(pt(3, 3));
  pen_.move(pt(7, 1));
  render();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(bitmap_.width, 0);
  EXPECT_EQ(bitmap_.height, 0);
}

TEST_F(ScanConverterTest, UnclosedContourIsClosed) {
  pen_.move(pt(0, 0));
  pen_.line(pt(2, 0));
  pen_.line(pt(2, 2));
  pen_.line(pt(0, 2));
  render();
  EXPECT_EQ(bytes_, std::vector<uint8_t>(4, 255));
}

TEST_F(ScanConverterTest, TooSmallBufferFails) {
  rect(0, 0, 3, 3);
  finishConverter(&conv_);
  std::vector<uint8_t> small(8);
  EngineGlyphBitmap b{};
  b.buffer = small.data();
  b.capacity = small.size();
  renderCoverage(&conv_, &b);
  EXPECT_EQ(engineStatusKind(status_), uint32_t(kEngineInvalidGlyph));
}

// Exact area of polygon ∩ unit cell by clipping: an independent reference for simple polygons.
double cellArea(const std::vector<std::pair<double, double>>& poly, int cx, int cy) {
  std::vector<std::pair<double, double>> p = poly;
  auto clip = [&](auto inside, auto cross) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < p.size(); ++i) {
      auto a = p[i], b = p[(i + 1) % p.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    p = out;
  };
  auto atX = [](double x) {
    return [x](std::pair<double, double> a, std::pair<double, double> b) {
      const double t = (x - a.first) / (b.first - a.first);
      return std::make_pair(x, a.second + t * (b.second - a.second));
    };
  };
  auto atY = [](double y) {
    return [y](std::pair<double, double> a, std::pair<double, double> b) {
      const double t = (y - a.second) / (b.second - a.second);
      return std::make_pair(a.first + t * (b.first - a.first), y);
    };
  };
  clip([&](auto q) { return q.first >= cx; }, atX(cx));
  clip([&](auto q) { return q.first <= cx + 1; }, atX(cx + 1));
  clip([&](auto q) { return q.second >= cy; }, atY(cy));
  clip([&](auto q) { return q.second <= cy + 1; }, atY(cy + 1));
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    auto u = p[i], v = p[(i + 1) % p.size()];
    a += u.first * v.second - v.first * u.second;
  }
  return std::fabs(a) / 2;
}

TEST_F(ScanConverterTest, CoverageIsTheExactAreaOfSeededStarPolygons) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 12; ++round) {
    resetConverter(&conv_);
    const double cx = 6 + (rng() % 1000) / 997.0, cy = 7 + (rng() % 1000) / 991.0;
    const int n = 3 + int(rng() % 14);
    std::vector<FixedPoint> points;
    std::vector<std::pair<double, double>> poly;
    for (int i = 0; i < n; ++i) {
      const double angle = (i + (rng() % 100) / 200.0) * 2 * M_PI / n;
      const double radius = 1 + (rng() % 5000) / 1000.0;
      const FixedPoint p = pt(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
      points.push_back(p);
      poly.push_back({p.x / 65536.0, p.y / 65536.0});
    }
    if (round % 2 == 1) {  // both windings
      std::reverse(points.begin(), points.end());
      std::reverse(poly.begin(), poly.end());
    }
    pen_.polygon(points);
    render();
    ASSERT_EQ(status_, 0);
    for (int y = bitmap_.bottom; y < bitmap_.bottom + bitmap_.height; ++y) {
      for (int x = bitmap_.left; x < bitmap_.left + bitmap_.width; ++x) {
        const double a = cellArea(poly, x, y) * 65536.0;
        const int expected =
            a >= 65536 ? 255 : int((int64_t(std::lround(a)) - int64_t(std::lround(a)) / 256 + 128) >> 8);
        EXPECT_NEAR(at(x, y), expected, 1) << "round " << round << " pixel " << x << "," << y;
      }
    }
  }
}

// Self-crossing contours: the covered area under the nonzero rule, also inside cells where edges cross,
// against a fine point-sampling of the winding number.
TEST_F(ScanConverterTest, CrossingEdgesCoverTheNonzeroArea) {
  std::mt19937 rng(5);
  for (int round = 0; round < 6; ++round) {
    resetConverter(&conv_);
    std::vector<std::pair<double, double>> poly;
    std::vector<FixedPoint> points;
    const int n = 4 + int(rng() % 4);
    for (int i = 0; i < n; ++i) {
      const FixedPoint p{Fixed(rng() % (6 << 16)), Fixed(rng() % (6 << 16))};
      points.push_back(p);
      poly.push_back({p.x / 65536.0, p.y / 65536.0});
    }
    pen_.polygon(points);
    render();
    ASSERT_EQ(status_, 0);
    auto winding = [&](double x, double y) {
      int w = 0;
      for (size_t i = 0; i < poly.size(); ++i) {
        auto [x0, y0] = poly[i];
        auto [x1, y1] = poly[(i + 1) % poly.size()];
        if ((y0 <= y && y < y1) || (y1 <= y && y < y0)) {
          if (x0 + (y - y0) / (y1 - y0) * (x1 - x0) > x) w += y1 > y0 ? 1 : -1;
        }
      }
      return w;
    };
    constexpr int kSamples = 96;
    for (int y = bitmap_.bottom; y < bitmap_.bottom + bitmap_.height; ++y) {
      for (int x = bitmap_.left; x < bitmap_.left + bitmap_.width; ++x) {
        int inside = 0;
        for (int i = 0; i < kSamples; ++i) {
          for (int j = 0; j < kSamples; ++j) inside += winding(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples) != 0;
        }
        EXPECT_NEAR(at(x, y), 255.0 * inside / (kSamples * kSamples), 4) << round << " " << x << "," << y;
      }
    }
  }
}

// Cells whose pieces do not overlap in height skip the sweep; the full sweep must give the same bytes.
// Seeded outlines with short edges (vertices inside cells), horizontal and vertical runs, curves, and
// overlapping contours of both windings.
TEST_F(ScanConverterTest, ShortcutCellsMatchTheFullSweepExactly) {
  struct Step {
    int kind;  // 1 move, 2 line, 3 quadratic
    FixedPoint control, end;
  };
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    const uint32_t span = 1 + rng() % 5;
    auto coord = [&] {
      Fixed v = Fixed(rng() % (span << 16));
      if (rng() % 3 == 0) v &= ~0x3FFF;  // on quarter pixels, often on cell edges
      return v;
    };
    std::vector<Step> path;
    const int contours = 1 + int(rng() % 3);
    for (int c = 0; c < contours; ++c) {
      FixedPoint prev{coord(), coord()};
      path.push_back({1, prev, prev});
      const int n = 3 + int(rng() % 10);
      for (int i = 0; i < n; ++i) {
        FixedPoint p{coord(), coord()};
        switch (rng() % 6) {
          case 0:
            p.y = prev.y;
            break;
          case 1:
            p.x = prev.x;
            break;
          case 2:
            p = {prev.x + Fixed(rng() % 0x6000) - 0x3000, prev.y + Fixed(rng() % 0x6000) - 0x3000};
            break;
          default:
            break;
        }
        path.push_back({rng() % 5 == 0 ? 3 : 2, FixedPoint{coord(), coord()}, p});
        prev = p;
      }
    }
    std::vector<uint8_t> results[2];
    for (int sweepAll = 0; sweepAll < 2; ++sweepAll) {
      resetConverter(&conv_);
      conv_.sweepAllCells = sweepAll == 1;
      for (const Step& step : path) {
        if (step.kind == 1) pen_.move(step.end);
        if (step.kind == 2) pen_.line(step.end);
        if (step.kind == 3) pen_.quad(step.control, step.end);
      }
      render();
      ASSERT_EQ(status_, 0);
      results[sweepAll] = bytes_;
    }
    EXPECT_EQ(results[0], results[1]) << "round " << round;
  }
}

// Rows are summed where the winding keeps to 0 and one sign, and swept otherwise; both must give the
// bytes of sweeping every row. Each case says whether some row has to be swept.
TEST_F(ScanConverterTest, SummedRowsMatchTheSweptRowsExactly) {
  auto ring = [](Pen& pen, double cx, double cy, double r, bool reverse) {
    std::vector<FixedPoint> p;
    for (int i = 0; i < 40; ++i) {
      const double a = (reverse ? -1 : 1) * i * 2 * M_PI / 40;
      p.push_back(pt(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    pen.polygon(p);
  };
  struct Case {
    const char* name;
    bool swept;
    std::function<void(Pen&)> draw;
  };
  const Case cases[] = {
      {"ring", false, [&](Pen& p) { ring(p, 5.3, 5.1, 4.7, false), ring(p, 5.3, 5.1, 2.9, true); }},
      {"hairlines", false,
       [](Pen& p) {
         p.polygon({pt(0.1, 0.2), pt(0.4, 0.2), pt(3.7, 6.9), pt(3.45, 6.9)});
         p.polygon({pt(5.05, 0.3), pt(5.25, 0.3), pt(5.3, 6.6), pt(5.1, 6.6)});
       }},
      {"zigzagInOneCell", false,
       [](Pen& p) {
         p.polygon({pt(0.1, 0.1), pt(0.9, 0.2), pt(0.3, 0.35), pt(0.8, 0.5), pt(0.2, 0.7), pt(0.85, 0.9), pt(0.05, 0.95)});
       }},
      {"spikeThereAndBack", false, [](Pen& p) { p.polygon({pt(0.5, 0.5), pt(3.3, 2.7), pt(0.5, 0.5), pt(0.2, 3.1), pt(2.1, 3.9)}); }},
      {"curves", false,
       [](Pen& p) {
         p.move(pt(0.3, 0.2));
         p.quad(pt(6.1, 0.4), pt(5.7, 5.9));
         p.quad(pt(0.2, 7.3), pt(0.3, 0.2));
       }},
      {"oppositeWindingsSideBySide", true,
       [](Pen& p) {
         p.polygon({pt(0.2, 0.1), pt(1.4, 0.1), pt(1.4, 2.7), pt(0.2, 2.7)});
         p.polygon({pt(1.6, 0.3), pt(1.6, 2.2), pt(3.3, 2.2), pt(3.3, 0.3)});
       }},
      {"overlappingRectangles", true,
       [](Pen& p) {
         p.polygon({pt(0.3, 0.2), pt(4.7, 0.2), pt(4.7, 2.6), pt(0.3, 2.6)});
         p.polygon({pt(2.5, 1.3), pt(6.4, 1.3), pt(6.4, 3.8), pt(2.5, 3.8)});
       }},
      {"overlappingContours", true, [&](Pen& p) { ring(p, 3.2, 3.4, 2.9, false), ring(p, 5.1, 3.3, 2.6, false); }},
      {"selfCrossing", true, [](Pen& p) { p.polygon({pt(0.3, 0.2), pt(4.6, 3.9), pt(4.7, 0.4), pt(0.2, 4.1)}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> results[2];
    for (int sweepAll = 0; sweepAll < 2; ++sweepAll) {
      resetConverter(&conv_);
      conv_.sweepAllCells = sweepAll == 1;
      c.draw(pen_);
      render();
      ASSERT_EQ(status_, 0);
      if (sweepAll == 0) {
        EXPECT_EQ(itemCount(&conv_.sweptRows) > 0, c.swept);
      }
      results[sweepAll] = bytes_;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_GT(total(), 0);
    // Summed straight from the lines: a case the rows must sweep is sent the exact way whole, to the
    // same bytes; the others are the summed rows' bytes but for rounding in cells of pieces overlapping
    // in height.
    resetConverter(&conv_);
    conv_.linesFirst = true;
    c.draw(pen_);
    render();
    conv_.linesFirst = false;
    ASSERT_EQ(status_, 0);
    if (c.swept) {
      EXPECT_EQ(bytes_, results[0]);
    } else {
      for (size_t i = 0; i < bytes_.size(); ++i) ASSERT_NEAR(bytes_[i], results[0][i], 1) << "byte " << i;
    }
  }
  conv_.sweepAllCells = false;
}

// The lines' grid walks a glyph's lines only when they all lie inside the bounds. A contour still open keeps
// its start out of the box until it closes: drawn after the bounds were taken, from a start far outside
// them, its lines are cut the checked way, which drops what lies outside (as the exact way does), and
// nothing is written past the grid.
TEST_F(ScanConverterTest, AnOpenContourFromOutsideTheBoundsIsCutTheCheckedWay) {
  std::vector<uint8_t> results[2];
  for (bool lines : {false, true}) {
    resetConverter(&conv_);
    conv_.linesFirst = lines;
    rect(0, 0, 4, 4);
    finishConverter(&conv_);
    pen_.move(pt(-40, 2.25));
    pen_.line(pt(2.5, 2.75));
    pen_.line(pt(2.5, 1.25));
    bytes_.assign(size_t(coverageBytes(&conv_)), 0xAA);
    bitmap_ = EngineGlyphBitmap{};
    bitmap_.buffer = bytes_.data();
    bitmap_.capacity = bytes_.size();
    renderCoverage(&conv_, &bitmap_);
    ASSERT_EQ(status_, 0);
    ASSERT_EQ(bitmap_.width, 4);
    ASSERT_EQ(bitmap_.height, 4);
    results[lines] = bytes_;
  }
  conv_.linesFirst = false;
  EXPECT_EQ(results[1], results[0]);
}

// The lines' grid against the exact way on seeded glyph-like outlines (curved rings with holes, hairlines,
// vertices inside cells) at several scales: at most one level apart, and the same bytes on most pixels.
TEST_F(ScanConverterTest, LinesFirstMatchesTheExactWayOnPlainOutlines) {
  std::mt19937 rng(31);
  int64_t pixels = 0, differing = 0;
  for (int round = 0; round < 200; ++round) {
    const double scale = 0.3 + (rng() % 1000) / 40.0;
    const double cx = (rng() % 256) / 64.0 - 2, cy = (rng() % 256) / 64.0 - 2;
    const int n = 3 + int(rng() % 9);
    std::vector<FixedPoint> outer, inner;
    for (int i = 0; i < n; ++i) {
      const double angle = (i + (rng() % 100) / 200.0) * 2 * M_PI / n;
      const double r = 0.8 + (rng() % 200) / 1000.0;
      outer.push_back(pt(cx + scale * r * std::cos(angle), cy + scale * r * std::sin(angle)));
      inner.push_back(pt(cx + scale * 0.4 * r * std::cos(-angle), cy + scale * 0.4 * r * std::sin(-angle)));
    }
    const bool hole = round % 2 == 0, curved = round % 3 == 0;
    auto draw = [&] {
      if (curved) {
        pen_.move(outer[0]);
        for (int i = 0; i < n; ++i) {
          // The control point bulges out of the chord by a quarter of its length.
          const FixedPoint a = outer[size_t(i)], b = outer[size_t((i + 1) % n)];
          const int64_t mx = (int64_t(a.x) + b.x) / 2, my = (int64_t(a.y) + b.y) / 2;
          pen_.quad(FixedPoint{Fixed(mx + (int64_t(b.y) - a.y) / 4), Fixed(my - (int64_t(b.x) - a.x) / 4)}, b);
        }
      } else {
        pen_.polygon(outer);
      }
      if (hole) pen_.polygon(inner);
    };
    std::vector<uint8_t> exact;
    for (bool lines : {false, true}) {
      resetConverter(&conv_);
      conv_.linesFirst = lines;
      draw();
      render();
      ASSERT_EQ(status_, 0);
      if (!lines) exact = bytes_;
    }
    conv_.linesFirst = false;
    ASSERT_EQ(bytes_.size(), exact.size());
    for (size_t i = 0; i < exact.size(); ++i) {
      ASSERT_NEAR(bytes_[i], exact[i], 1) << "round " << round << " byte " << i;
      differing += bytes_[i] != exact[i];
    }
    pixels += int64_t(exact.size());
  }
  EXPECT_LT(double(differing) / double(pixels), 0.01);
}

// Quadratics the scan converter flattens on their own: seeded curves in a box under 127 pixels, bent
// little and much, against the curve sampled densely in doubles. The lines end at the curve's end, stay
// within the bend bound of it, pass through points of it, and reach its extremes on both axes.
TEST(QuadraticFlattenTest, LinesFollowTheCurveAndReachItsTurningPoints) {
  std::mt19937 rng(62);
  std::uniform_int_distribution<int32_t> coord(-60 * 65536, 60 * 65536);
  for (int trial = 0; trial < 600; ++trial) {
    const int32_t scale = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 16 : 256;  // whole box, a few pixels, a pixel
    auto draw = [&] { return FixedPoint{Fixed(coord(rng) / scale), Fixed(coord(rng) / scale)}; };
    const FixedPoint p0 = draw(), c = draw(), p2 = draw();
    ASSERT_TRUE(flatten::isSmallQuadratic(p0, c, p2));
    std::vector<FixedPoint> points{p0};
    auto emit = [&](FixedPoint p) { points.push_back(p); };
    flatten::flattenSmallQuadratic(emit, p0, c, p2);
    ASSERT_EQ(points.back(), p2);
    ASSERT_LE(points.size(), 32u + 3u);
    // The curve in pixels, sampled.
    constexpr int kSamples = 2000;
    std::vector<std::pair<double, double>> curve;
    for (int i = 0; i <= kSamples; ++i) {
      const double t = double(i) / kSamples, u = 1 - t;
      curve.push_back({(u * u * p0.x + 2 * t * u * c.x + t * t * p2.x) / 65536.0,
                       (u * u * p0.y + 2 * t * u * c.y + t * t * p2.y) / 65536.0});
    }
    auto segmentDistance = [](double px, double py, double ax, double ay, double bx, double by) {
      const double vx = bx - ax, vy = by - ay, len = vx * vx + vy * vy;
      const double t = len > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len, 0.0, 1.0) : 0.0;
      return std::hypot(px - ax - t * vx, py - ay - t * vy);
    };
    double worst = 0;
    for (const auto& [x, y] : curve) {
      double nearest = 1e9;
      for (size_t k = 1; k < points.size(); ++k) {
        nearest = std::min(nearest, segmentDistance(x, y, points[k - 1].x / 65536.0, points[k - 1].y / 65536.0,
                                                    points[k].x / 65536.0, points[k].y / 65536.0));
      }
      worst = std::max(worst, nearest);
    }
    EXPECT_LE(worst, 0.2) << "trial " << trial;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& [x, y] : curve) {
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    double pMinX = 1e9, pMaxX = -1e9, pMinY = 1e9, pMaxY = -1e9;
    for (const FixedPoint& p : points) {
      double nearest = 1e9;
      for (size_t i = 1; i < curve.size(); ++i) {
        nearest = std::min(nearest, segmentDistance(p.x / 65536.0, p.y / 65536.0, curve[i - 1].first,
                                                    curve[i - 1].second, curve[i].first, curve[i].second));
      }
      EXPECT_LE(nearest, 1e-3) << "trial " << trial;
      pMinX = std::min(pMinX, p.x / 65536.0), pMaxX = std::max(pMaxX, p.x / 65536.0);
      pMinY = std::min(pMinY, p.y / 65536.0), pMaxY = std::max(pMaxY, p.y / 65536.0);
    }
    // Sampling alone comes within 1/1000 of the curve's extremes; the points are rounded to 1/65536.
    EXPECT_NEAR(pMinX, minX, 1e-3) << "trial " << trial;
    EXPECT_NEAR(pMaxX, maxX, 1e-3) << "trial " << trial;
    EXPECT_NEAR(pMinY, minY, 1e-3) << "trial " << trial;
    EXPECT_NEAR(pMaxY, maxY, 1e-3) << "trial " << trial;
  }
}

TEST_F(ScanConverterTest, CurvedCoverageEqualsItsFlattenedPolygon) {
  // A circle of radius 10 from four cubics: the coverage sums to the area of the polyline the
  // flattener makes of it, which lies within the flatness tolerance of 100 pi.
  const double k = 0.5522847498 * 10;
  auto draw = [&](Pen& pen) {
    pen.move(pt(20, 10));
    pen.cubic(pt(20, 10 + k), pt(10 + k, 20), pt(10, 20));
    pen.cubic(pt(10 - k, 20), pt(0, 10 + k), pt(0, 10));
    pen.cubic(pt(0, 10 - k), pt(10 - k, 0), pt(10, 0));
    pen.cubic(pt(10 + k, 0), pt(20, 10 - k), pt(20, 10));
  };
  draw(pen_);
  render();
  ASSERT_EQ(status_, 0);
  OutlineRecorder recorder;
  initOutlineRecorder(&recorder, alloc_, &status_);
  EngineGlyphOutline outline{};
  startOutline(&recorder, &outline, kOutlineLines);
  Pen linePen{&recorder};
  draw(linePen);
  finishOutline(&recorder, alloc_, &outline);
  double area = 0, px = 20, py = 10;
  for (uint32_t i = 0; i < outline.wordCount; i += 3) {
    const double x = outline.buffer[i + 1] / 65536.0, y = outline.buffer[i + 2] / 65536.0;
    area += px * y - x * py;
    px = x, py = y;
  }
  area /= 2;
  destroyOutlineRecorder(&recorder);
  alloc_.get()->release(alloc_.get(), outline.buffer);
  EXPECT_NEAR(double(total()) / 255.0, area, 0.3);
  EXPECT_NEAR(area, M_PI * 100, 3);
}

TEST_F(ScanConverterTest, LcdFiltersSpreadOneSubpixel) {
  std::vector<uint8_t> row(9, 0);
  row[4] = 36 * 7;  // 252: weights 1, 11, 12, 11, 1 of 36 give 7, 77, 84, 77, 7
  EngineGlyphBitmap b{};
  b.width = 3, b.height = 1, b.stride = 9, b.buffer = row.data(), b.capacity = 9;
  lcdFilter(&b);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 7, 77, 84, 77, 7, 0, 0}));
  std::fill(row.begin(), row.end(), 0);
  row[4] = 255;
  lcdFilterLight(&b);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 85, 85, 85, 0, 0, 0}));
}

TEST_F(ScanConverterTest, LcdPaddingRoundsToWholePixels) {
  rect(4, 0, 5, 1);  // subpixels 4..5
  finishConverter(&conv_);
  padForLcd(&conv_, kRenderLcd, 0);
  EXPECT_EQ(conv_.x0, 0);
  EXPECT_EQ(conv_.x1, 9);
  resetConverter(&conv_);
  rect(-4, 0, -3, 1);
  finishConverter(&conv_);
  padForLcd(&conv_, kRenderLcd, kRenderLightLcdFilter);
  EXPECT_EQ(conv_.x0, -6);
  EXPECT_EQ(conv_.x1, 0);
  resetConverter(&conv_);
  rect(-4, 0, -3, 1);
  finishConverter(&conv_);
  padForLcd(&conv_, kRenderGray, 0);
  EXPECT_EQ(conv_.x0, -4);
}

TEST_F(ScanConverterTest, MonoPacksRowsMostSignificantBitFirst) {
  rect(0, 0, 9, 2);
  render();
  bytes_[0] = 127;  // below the threshold
  toMono(128, &bitmap_);
  EXPECT_EQ(bitmap_.stride, 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 4), (std::vector<uint8_t>{0x7F, 0x80, 0xFF, 0x80}));
}

// Dropout control on 1-bit output: spans between pixel centres, across rows and across columns, for each
// scan type. Coverage alone (at most 0.3 of a pixel) reaches no threshold here.
TEST_F(ScanConverterTest, DropoutsSetThePixelTheScanTypeChooses) {
  struct Case {
    double x0, y0, x1, y1;
    int32_t scanType;
    std::vector<std::pair<int, int>> set;  // (x, y) of the pixels set
  };
  // Each case also draws the pixel (-2, 0), so that the pixels left of and below the thin shape are in the
  // bitmap.
  const Case cases[] = {
      // A thin stem: the smart rule takes the pixel nearest its middle, the simple one the pixel left of it.
      // Its ends are stubs, less than half a pixel wide: types 1 and 5 leave them out.
      {1.1, 0, 1.4, 3, 4, {{-2, 0}, {1, 0}, {1, 1}, {1, 2}}},
      {1.1, 0, 1.4, 3, 5, {{-2, 0}, {1, 1}}},
      {1.1, 0, 1.4, 3, 0, {{-2, 0}, {0, 0}, {0, 1}, {0, 2}}},
      {1.1, 0, 1.4, 3, 1, {{-2, 0}, {0, 1}}},
      {1.1, 0, 1.4, 3, 2, {{-2, 0}}},
      {1.1, 0, 1.4, 3, 3, {{-2, 0}}},
      // Half a pixel wide, an end that reaches the pixel's edge is kept.
      {0.95, 0, 1.45, 3, 5, {{-2, 0}, {1, 0}, {1, 1}, {1, 2}}},
      // A thin bar across, found on the columns' centre lines (its edges are horizontal).
      {0, 1.1, 2, 1.4, 4, {{-2, 0}, {0, 1}, {1, 1}}},
      {0, 1.1, 2, 1.4, 0, {{-2, 0}, {0, 0}, {1, 0}}},
      // A stub, ending before the next row's centre: kept with types 0 and 4, left out by 1 and 5.
      {1.1, 0, 1.4, 0.7, 4, {{-2, 0}, {1, 0}}},
      {1.1, 0, 1.4, 0.7, 5, {{-2, 0}}},
      {1.1, 0, 1.4, 0.7, 1, {{-2, 0}}},
  };
  for (const Case& c : cases) {
    resetConverter(&conv_);
    conv_.linesFirst = true;
    rect(-2, 0, -1, 1, true);
    rect(c.x0, c.y0, c.x1, c.y1, true);
    render();
    ASSERT_EQ(status_, 0);
    fillDropouts(&conv_, &bitmap_, 128, c.scanType);
    std::vector<std::pair<int, int>> set;
    for (int y = bitmap_.bottom; y < bitmap_.bottom + bitmap_.height; ++y) {
      for (int x = bitmap_.left; x < bitmap_.left + bitmap_.width; ++x) {
        if (at(x, y) >= 128) set.emplace_back(x, y);
      }
    }
    EXPECT_EQ(set, c.set) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1 << " type " << c.scanType;
  }
}
// Rows longer than the filters' chunks, of every width around a chunk's end: each output subpixel is its
// weighted neighbourhood of the originals (0 outside the row), whatever the row around it was.
TEST_F(ScanConverterTest, LcdFiltersWeighOriginalSubpixelsAcrossLongRows) {
  uint32_t seed = 7;
  for (int32_t n : {1, 2, 5, 63, 64, 65, 66, 127, 128, 130, 200}) {
    std::vector<uint8_t> original(size_t(n) * 2);
    for (uint8_t& v : original) {
      seed = seed * 1103515245u + 12345u;
      v = uint8_t(seed >> 24);
    }
    auto at = [&](int32_t row, int32_t j) { return j < 0 || j >= n ? 0 : int32_t(original[size_t(row * n + j)]); };
    for (bool light : {false, true}) {
      std::vector<uint8_t> rows = original;
      EngineGlyphBitmap b{};
      b.width = n, b.height = 2, b.stride = n, b.buffer = rows.data(), b.capacity = rows.size();
      light ? lcdFilterLight(&b) : lcdFilter(&b);
      for (int32_t row = 0; row < 2; ++row) {
        for (int32_t j = 0; j < n; ++j) {
          const int32_t expected =
              light ? (2 * at(row, j - 1) + 2 * at(row, j) + 2 * at(row, j + 1) + 3) / 6
                    : (at(row, j - 2) + 11 * at(row, j - 1) + 12 * at(row, j) + 11 * at(row, j + 1) + at(row, j + 2) +
                       18) / 36;
          ASSERT_EQ(rows[size_t(row * n + j)], expected) << "width " << n << " row " << row << " at " << j;
        }
      }
    }
  }
}

// Every coverage value against thresholds inside and outside the byte range: a bit is set exactly where
// the sample reaches the threshold, eight samples a byte and the last byte partly filled.
TEST_F(ScanConverterTest, MonoSetsTheSamplesThatReachTheThreshold) {
  for (int32_t threshold : {-3, 0, 1, 2, 37, 127, 128, 129, 200, 255, 256}) {
    constexpr int32_t kWidth = 259;  // every byte value, then three more
    std::vector<uint8_t> row(kWidth);
    for (int32_t x = 0; x < kWidth; ++x) row[size_t(x)] = uint8_t(x < 256 ? x : threshold + x - 257);
    const std::vector<uint8_t> original = row;
    EngineGlyphBitmap b{};
    b.width = b.stride = kWidth, b.height = 1, b.buffer = row.data(), b.capacity = row.size();
    toMono(threshold, &b);
    ASSERT_EQ(b.stride, (kWidth + 7) / 8);
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool set = ((row[size_t(x / 8)] >> (7 - x % 8)) & 1) != 0;
      ASSERT_EQ(set, original[size_t(x)] >= threshold) << "threshold " << threshold << " sample " << x;
    }
    EXPECT_EQ(row[size_t(kWidth / 8)] & 0x1F, 0) << "bits past the row stay clear";
  }
}

#if QZ_HAVE_FREETYPE

// The same polyline through the reference rasteriser: points on the 1/64 grid that both read exactly.
class ReferenceCoverageTest : public ScanConverterTest {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(FT_Init_FreeType(&library_), 0); }
  static void TearDownTestSuite() { FT_Done_FreeType(library_); }

  // Renders contours of 26.6 points with the reference into rows bottom first, over our bounds.
  std::vector<uint8_t> reference(const std::vector<std::vector<FT_Vector>>& contours) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const auto& c : contours) {
      for (FT_Vector v : c) {
        v.x -= bitmap_.left * 64, v.y -= bitmap_.bottom * 64;
        points.push_back(v);
        tags.push_back(FT_CURVE_TAG_ON);
      }
      ends.push_back(short(points.size() - 1));
    }
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    std::vector<uint8_t> top(size_t(bitmap_.width) * bitmap_.height);
    FT_Bitmap bm{};
    bm.rows = unsigned(bitmap_.height);
    bm.width = unsigned(bitmap_.width);
    bm.pitch = bitmap_.width;
    bm.buffer = top.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library_, &outline, &bm), 0);
    std::vector<uint8_t> rows(top.size());
    for (int r = 0; r < bitmap_.height; ++r) {
      std::memcpy(&rows[size_t(r) * bitmap_.width], &top[size_t(bitmap_.height - 1 - r) * bitmap_.width],
                  size_t(bitmap_.width));
    }
    return rows;
  }

  static FT_Library library_;
};
FT_Library ReferenceCoverageTest::library_ = nullptr;

// Star-shaped contours, some with a hole wound the other way: no edges cross, where the reference's
// signed-area accumulation is exact too.
TEST_F(ReferenceCoverageTest, SeededContoursMatchTheReference) {
  for (bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "lines first" : "pieces");
    conv_.linesFirst = lines;
    std::mt19937 rng(77);
    int maxDiff = 0;
    int64_t diffSum = 0, pixels = 0;
    for (int round = 0; round < 40; ++round) {
      resetConverter(&conv_);
      std::vector<std::vector<FT_Vector>> contours;
      const int contourCount = 1 + int(rng() % 3);
      for (int c = 0; c < contourCount; ++c) {
        const double cx = 6 + 14 * c + (rng() % 64) / 64.0, cy = 8 + (rng() % 64) / 64.0;
        const bool hole = rng() % 2 == 0;
        const int n = (hole ? 6 : 3) + int(rng() % 10);  // holes stay clear of the outer ring
        const double outer = hole ? 6 : 1 + (rng() % 500) / 100.0;
        for (int ring = 0; ring < (hole ? 2 : 1); ++ring) {
          std::vector<FT_Vector> poly;
          for (int i = 0; i < n; ++i) {
            const double angle = (i + (rng() % 100) / 200.0) * 2 * M_PI / n * (ring == 0 ? 1 : -1);
            const double radius = ring == 0 ? outer - (rng() % 100) / 100.0 : 1 + (rng() % 150) / 100.0;
            poly.push_back({FT_Pos(std::lround((cx + radius * std::cos(angle)) * 64)),
                            FT_Pos(std::lround((cy + radius * std::sin(angle)) * 64))});
          }
          contours.push_back(poly);
          std::vector<FixedPoint> ours;
          for (const FT_Vector& v : poly) ours.push_back({Fixed(v.x * 1024), Fixed(v.y * 1024)});
          pen_.polygon(ours);
        }
      }
      render();
      ASSERT_EQ(status_, 0);
      const std::vector<uint8_t> expected = reference(contours);
      for (size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int(bytes_[i]) - int(expected[i]));
        maxDiff = std::max(maxDiff, d);
        diffSum += d;
        ++pixels;
      }
    }
    // Ours is the exact area rounded to a byte; the reference rounds positions inside its cells to
    // 1/256 pixel and truncates, which costs it up to about 2 levels on slanted edges.
    EXPECT_LE(maxDiff, 3);
    EXPECT_LT(double(diffSum) / double(pixels), 0.25);
  }
  conv_.linesFirst = false;
}

#endif  // QZ_HAVE_FREETYPE

}  // namespace
}  // namespace qz
