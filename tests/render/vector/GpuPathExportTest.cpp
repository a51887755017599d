// What a drawing's export sends to the GPU's path sink, and in which order:
// closing edges, where parts split, which styles each part gets, and the
// paints and line styles made from the commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/bitmap/BitmapDataCore.h"
#include "render/gl/mesh/GpuTriangleMesh.h"
#include "render/gl/mesh/Paint.h"
#include "render/vector/GpuPathSink.h"
#include "render/vector/VectorCommandList.h"

namespace qz {
namespace {

struct ExportOwner : VectorListOwner {
  void drawingChanged() override {}
};

// A part that keeps what it was given.
struct RecordedPart final : GpuShapePart {
  explicit RecordedPart(bool empty) : empty(empty) {}
  void setFill(uint32_t index, std::unique_ptr<gl::Paint> fill) override {
    fills.resize(std::max<size_t>(fills.size(), index));
    fills[index - 1] = std::move(fill);
  }
  void setLineStyle(uint32_t index, std::unique_ptr<gl::StrokeStyle> line) override {
    lines.resize(std::max<size_t>(lines.size(), index));
    lines[index - 1] = std::move(line);
  }
  bool isEmpty() const override { return empty; }
  size_t memorySize() const override { return 100; }
  bool draw(gl::GlDisplayListRenderer&, const TransformState&, const gl::NineSliceRecord*) override { return false; }
  bool empty;
  std::vector<std::unique_ptr<gl::Paint>> fills;
  std::vector<std::unique_ptr<gl::StrokeStyle>> lines;
};

// Writes every call as a word, parts separated by "|".
struct RecordingSink final : GpuPathSink {
  void beginPart() override {
    calls += "begin ";
    drew = false;
  }
  std::unique_ptr<GpuShapePart> finishPart() override {
    calls += "finish| ";
    return std::make_unique<RecordedPart>(!drew);
  }
  void selectFill(int32_t index, bool evenOdd) override {
    calls += "fill" + std::to_string(index) + (evenOdd ? "e " : "n ");
  }
  void selectLineStyle(int32_t index) override { calls += "line" + std::to_string(index) + " "; }
  void moveTo(int32_t x, int32_t y) override { calls += "M" + std::to_string(x) + "," + std::to_string(y) + " "; }
  void lineTo(int32_t x, int32_t y) override {
    calls += "L" + std::to_string(x) + "," + std::to_string(y) + " ";
    drew = true;
  }
  void curveTo(int32_t, int32_t, int32_t ax, int32_t ay) override {
    calls += "Q" + std::to_string(ax) + "," + std::to_string(ay) + " ";
    drew = true;
  }
  std::unique_ptr<GpuShapePart> makeTriangleMesh(const gl::GpuTriangleBatch& batch, gl::BitmapPaint**) override {
    calls += "mesh" + std::to_string(batch.vertexCount) + " ";
    return std::make_unique<RecordedPart>(false);
  }
  std::string calls;
  bool drew = false;
};

RecordedPart& partOf(GpuShapeList& list, size_t i) { return static_cast<RecordedPart&>(*list.parts[i]); }

TEST(GpuPathExportTest, AnOpenFilledRectangleIsClosedWithAFifthEdge) {
  ExportOwner n;
  VectorCommandList l(&n);
  l.beginFill(&n, 0x336699, false, 50);
  l.moveTo(&n, 0, 0);
  l.lineTo(&n, 100, 0);
  l.lineTo(&n, 100, 100);
  l.lineTo(&n, 0, 100);
  RecordingSink sink;
  std::unique_ptr<GpuShapeList> shapes = l.exportToGpuSink(sink);
  EXPECT_EQ(sink.calls, "begin M0,0 fill1e M0,0 L100,0 L100,100 L0,100 L0,0 finish| ");
  ASSERT_EQ(shapes->parts.size(), 1u);
  ASSERT_EQ(partOf(*shapes, 0).fills.size(), 1u);
  auto* solid = static_cast<gl::SolidPaint*>(partOf(*shapes, 0).fills[0].get());
  ASSERT_EQ(solid->kind, gl::Paint::kSolid);
  // Half alpha: 127 of 255 (the stored 12750 over 100).
  EXPECT_EQ(solid->colour, 0x7F336699u);
  EXPECT_EQ(solid->translucent, 1);
  EXPECT_EQ(shapes->size, 100u);
}

TEST(GpuPathExportTest, AnOpenStrokeIsLeftOpenWithoutAFill) {
  ExportOwner n;
  VectorCommandList l(&n);
  l.lineStyle(&n, 2, 0xFF0000, false, 0x20 | 0x140, 768, 100);
  l.moveTo(&n, 0, 0);
  l.lineTo(&n, 100, 0);
  l.lineTo(&n, 100, 100);
  RecordingSink sink;
  std::unique_ptr<GpuShapeList> shapes = l.exportToGpuSink(sink);
  EXPECT_EQ(sink.calls, "begin line1 line2 M0,0 L100,0 L100,100 finish| ");
  ASSERT_EQ(shapes->parts.size(), 1u);
  const gl::StrokeStyle& s = *partOf(*shapes, 0).lines[1];
  EXPECT_EQ(s.width, 40.0f);
  EXPECT_EQ(s.join, gl::kJoinMiter);
  EXPECT_EQ(s.startCap, gl::kCapNone);
  EXPECT_EQ(s.endCap, gl::kCapNone);
  EXPECT_FLOAT_EQ(s.miterLimit, 3.0f);
  EXPECT_EQ(static_cast<gl::SolidPaint*>(s.paint)->colour, 0xFFFF0000u);
}

// Plain commands close a fill's subpath with the line still drawn; a path
// command closes it with the line let go, so the closing edge is not stroked.
TEST(GpuPathExportTest, APathClosesItsFillWithoutTheLine) {
  ExportOwner n;
  VectorCommandList l(&n);
  l.lineStyle(&n, 1, 0, false, 0, 0, 100);
  l.beginFill(&n, 0x00FF00, false, 100);
  const int32_t commands[] = {1, 2, 2};
  const double data[] = {0, 0, 5, 0, 5, 5};
  l.drawPath(&n, commands, 3, data, 6, 2);
  l.endFill(&n);
  RecordingSink sink;
  l.exportToGpuSink(sink);
  // The path's part: its fill under the non-zero rule, the closing edge to (0, 0) between line0 and line1, then
  // the appended move to (0, 0) and the fill let go.
  EXPECT_NE(sink.calls.find("begin M0,0 fill1n line1 M0,0 L100,0 L100,100 line0 L0,0 line1 M0,0 fill0e"),
            std::string::npos)
      << sink.calls;
}

TEST(GpuPathExportTest, SixHundredSeparateLinesMakeTwoParts) {
  ExportOwner n;
  VectorCommandList l(&n);
  l.lineStyle(&n, 1, 0, false, 0, 0, 100);
  for (int i = 0; i < 600; ++i) {
    l.moveTo(&n, 0, i * 20);
    l.lineTo(&n, 200, i * 20);
  }
  RecordingSink sink;
  std::unique_ptr<GpuShapeList> shapes = l.exportToGpuSink(sink);
  ASSERT_EQ(shapes->parts.size(), 2u);
  // Every part is self-contained: each holds the line styles it selects.
  EXPECT_EQ(partOf(*shapes, 0).lines.size(), 514u);
  EXPECT_FALSE(partOf(*shapes, 1).lines.empty());
}

// A fill after a line (even one no longer current) goes in a part of its
// own: a part draws its fills under its lines.
TEST(GpuPathExportTest, AFillAfterALineStartsAPart) {
  ExportOwner n;
  VectorCommandList l(&n);
  l.lineStyle(&n, 4, 0, false, 0, 0, 100);
  l.beginFill(&n, 0xFFCC00, false, 100);
  l.moveTo(&n, 0, 0);
  l.lineTo(&n, 100, 0);
  l.lineTo(&n, 100, 100);
  l.endFill(&n);
  l.lineStyle(&n, 0, 0, true, 0, 0, 100);
  l.beginFill(&n, 0x0000FF, false, 100);
  l.moveTo(&n, 50, 50);
  l.lineTo(&n, 150, 50);
  l.lineTo(&n, 150, 150);
  l.endFill(&n);
  RecordingSink sink;
  std::unique_ptr<GpuShapeList> shapes = l.exportToGpuSink(sink);
  ASSERT_EQ(shapes->parts.size(), 2u);
  EXPECT_FALSE(partOf(*shapes, 0).lines.empty());
  EXPECT_TRUE(partOf(*shapes, 1).lines.empty());
  ASSERT_EQ(partOf(*shapes, 1).fills.size(), 1u);
  EXPECT_EQ(static_cast<gl::SolidPaint*>(partOf(*shapes, 1).fills[0].get())->colour, 0xFF0000FFu);
}

// Gradient fills: the kind from the type, the focal bits and the spread;
// the focal ratio of 255 steps; spread and interpolation codes.
TEST(GpuPathExportTest, GradientFillsBecomeGradientPaints) {
  struct Row {
    bool linear;
    int32_t flags;
    int32_t kind, spread, linearRgb;
    float focal;
  } rows[] = {
      {true, 0, 0, 0, 0, 0},
      {false, 0, 1, 0, 0, 0},
      {false, 0x800, 2, 2, 0, 0},          // radial with a spread: the focal program, focal 0
      {false, 0x1000 | 0x200, 2, 1, 1, 0},  // repeat, linear RGB
      {false, 255, 2, 0, 0, 1.0f},
      {false, 0x1ff, 2, 0, 0, -1.0f / 255},  // sign-extended
      {true, 128, 2, 0, 0, 128.0f / 255},    // a focal point makes even a linear gradient focal
  };
  for (const Row& r : rows) {
    ExportOwner n;
    VectorCommandList l(&n);
    const uint32_t ratios[2] = {0, 255}, colours[2] = {0xFF0000, 0x0000FF};
    float alphas[2] = {100, 100};
    FixedMatrix m;
    FixedMatrix::set(m, 100, 50, 0.5, 0, 0, 0.25);
    l.beginGradientFill(&n, r.linear, 2, ratios, alphas, colours, m, 0, r.flags, 0);
    std::unique_ptr<gl::Paint> p = VectorCommandList::makeGpuFill(l.first());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->kind, gl::Paint::kGradient);
    auto& g = static_cast<gl::GradientPaint&>(*p);
    SCOPED_TRACE(r.flags);
    EXPECT_EQ(g.gradientKind, r.kind);
    EXPECT_EQ(g.spread, r.spread);
    EXPECT_EQ(g.linearRgb, r.linearRgb);
    EXPECT_FLOAT_EQ(g.focalRatio, std::min(r.focal, gl::GradientPaint::kMaxFocal));
    EXPECT_EQ(g.stopCount, 2u);
    EXPECT_EQ(g.colours[0], 0xFFFF0000u);
  }
}

// Triangles under a solid fill: a closed three-edge path each, wound alike
// for the non-zero rule, until an index names no vertex; texture
// coordinates under a fill other than a bitmap's draw nothing.
TEST(GpuPathExportTest, TrianglesArePathsUntilAnIndexNamesNoVertex) {
  ExportOwner n;
  const double vertices[] = {0, 0, 10, 0, 0, 10, 20, 20, 20, 30, 30, 20};
  {
    VectorCommandList l(&n);
    l.beginFill(&n, 0xFF0000, false, 100);
    l.drawTriangles(&n, vertices, 12, nullptr, 0, nullptr, 0, 0);
    RecordingSink sink;
    l.exportToGpuSink(sink);
    // Six vertices, two triangles; the second (clockwise on screen as given) is sent the other way round.
    EXPECT_NE(sink.calls.find("fill1n M0,0 L200,0 L0,200 L0,0 M400,400 L600,400 L400,600 L400,400 "),
              std::string::npos)
        << sink.calls;
  }
  {
    VectorCommandList l(&n);
    l.beginFill(&n, 0xFF0000, false, 100);
    const int32_t indices[] = {0, 1, 2, 0, 1, 5};
    l.drawTriangles(&n, vertices, 10, indices, 6, nullptr, 0, 0);
    RecordingSink sink;
    l.exportToGpuSink(sink);
    EXPECT_NE(sink.calls.find("M0,0 L200,0 L0,200 L0,0 finish"), std::string::npos) << sink.calls;
  }
  {
    VectorCommandList l(&n);
    l.lineStyle(&n, 1, 0, false, 0, 0, 100);
    l.beginFill(&n, 0xFF0000, false, 100);
    const double uv[] = {0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1};
    l.drawTriangles(&n, vertices, 12, nullptr, 0, uv, 12, 0);
    RecordingSink sink;
    std::unique_ptr<GpuShapeList> shapes = l.exportToGpuSink(sink);
    EXPECT_EQ(sink.calls.find("L200,0"), std::string::npos) << sink.calls;
    EXPECT_TRUE(shapes->parts.empty());
  }
}

// A bitmap fill's hold on a bitmap data, as the drawing API's fill keeps it.
class HeldCore final : public VectorBitmapUse {
 public:
  explicit HeldCore(bitmap::BitmapDataCore* core) : core_(core) {}
  std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner*) const override { return std::make_unique<HeldCore>(core_); }
  const BitmapSource* pixels() const override { return nullptr; }
  bool hasAlpha() const override { return true; }
  bitmap::BitmapDataCore* core() const override { return core_; }

 private:
  bitmap::BitmapDataCore* core_;
};

// Textured triangles while a line is current: the lines first, then each
// triangle as a path with a perspective fill of its own, no mesh; without
// the line, one mesh.
TEST(GpuPathExportTest, TexturedTrianglesWithALineArePathsWithAFillEach) {
  ExportOwner n;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(4, 4, true, 0, 10));
  ASSERT_TRUE(core->hasPixels());
  const double vertices[] = {0, 0, 10, 0, 0, 10, 20, 20, 30, 20, 20, 30};
  const double uvt[] = {0, 0, 1, 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1, 1, 0, 1, 0, 1, 0.25};
  for (bool lined : {true, false}) {
    VectorCommandList l(&n);
    if (lined) l.lineStyle(&n, 1, 0, false, 0, 0, 100);
    FixedMatrix m;
    l.beginBitmapFill(&n, std::make_unique<HeldCore>(core.get()), m, 0, 0, 0);
    l.drawTriangles(&n, vertices, 12, nullptr, 0, uvt, 18, 0);
    const double quad[] = {20, 10, 80, 10, 100, 70, 0, 70};
    const int32_t quadIndices[] = {0, 1, 2, 0, 2, 3};
    const double quadUvt[] = {0, 0, 1 / 3.0, 1, 0, 1 / 3.0, 1, 1, 1, 0, 1, 1};
    l.drawTriangles(&n, quad, 8, quadIndices, 6, quadUvt, 12, 0);
    l.endFill(&n);
    RecordingSink sink;
    std::unique_ptr<GpuShapeList> shapes = l.exportToGpuSink(sink);
    ASSERT_NE(shapes, nullptr);
    // The command after the first starts at the pen: no edge back to the first's last triangle.
    EXPECT_EQ(sink.calls.find("line1 L400,400"), std::string::npos) << sink.calls;
    if (!lined) {
      EXPECT_NE(sink.calls.find("mesh6"), std::string::npos) << sink.calls;
      continue;
    }
    EXPECT_EQ(sink.calls.find("mesh"), std::string::npos) << sink.calls;
    EXPECT_NE(sink.calls.find("fill1n M0,0 L200,0 L0,200 L0,0 fill2n M400,400 L600,400 L400,600 L400,400 "),
              std::string::npos)
        << sink.calls;
    // The lines and the fills of each command.
    ASSERT_EQ(shapes->parts.size(), 4u);
    RecordedPart& filled = partOf(*shapes, 1);
    ASSERT_EQ(filled.fills.size(), 2u);
    for (const auto& f : filled.fills) {
      ASSERT_EQ(f->kind, gl::Paint::kBitmap);
      EXPECT_EQ(static_cast<const gl::BitmapPaint&>(*f).matrix3D, 1);
    }
    // Each paint samples the bitmap data.
    EXPECT_EQ(shapes->bitmapFills.size(), 4u);
  }
}

// A textured triangle drawn as a path gets a perspective copy of the fill
// whose texture matrix takes each vertex to its triple (u t, v t, t); a
// triangle without area gets none.
TEST(GpuPathExportTest, ATriangleBitmapFillMapsItsVerticesToTheirTriples) {
  gl::BitmapPaint fill;
  fill.repeat = 1;
  fill.smooth = 1;
  const FloatPoint triangle[3] = {{200, 100}, {1800, 300}, {600, 1500}};
  const double triples[9] = {0, 0, 1, 2 * 0.25, 0, 0.25, 0, 0.6 * 0.6, 0.6};
  std::unique_ptr<gl::BitmapPaint> p = VectorCommandList::makeTriangleGpuBitmapFill(fill, triangle, triples);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->matrix3D, 1);
  EXPECT_EQ(p->repeat, 1);
  EXPECT_EQ(p->smooth, 1);
  const float* m = p->matrix4x4;
  for (int k = 0; k < 3; ++k) {
    const double x = triangle[k].x, y = triangle[k].y;
    for (int row = 0; row < 3; ++row)
      EXPECT_NEAR(m[row] * x + m[4 + row] * y + m[12 + row], triples[3 * k + row], 1e-5) << k << " row " << row;
    // No z column, and w stays 1.
    EXPECT_EQ(m[8 + k], 0.0f);
  }
  EXPECT_EQ(m[15], 1.0f);
  const FloatPoint flat[3] = {{0, 0}, {100, 100}, {300, 300}};
  EXPECT_EQ(VectorCommandList::makeTriangleGpuBitmapFill(fill, flat, triples), nullptr);
}

}  // namespace
}  // namespace qz
