// Frames of nodes with a scaling grid: timeline shapes inside a sprite with
// a grid and a node's own drawing commands keep their corners and stroke
// widths while the rest stretches (against cairo filling the expected
// outlines); fills inside a corner keep their own scale; grids that cannot
// apply draw as if there were none.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/render/NodeScale9.h"
#include "display/render/HitTest.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/CharacterRecord.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/vector/VectorCommandList.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;
using Scene = test::StageScene;

constexpr int32_t kScale9W = Scene::kW, kScale9H = Scene::kH;

// The grid owner's content: a red 1000 x 600 twip panel with a blue centre
// 200 twips in (the grid's lines) and a black 2-pixel line across the middle.
constexpr SRECT kGrid{200, 800, 200, 400};

std::unique_ptr<CpuBitmapSurface> scale9Surface(const std::vector<uint32_t>& px) {
  auto s = CpuBitmapSurface::create(kScale9W, kScale9H, kPixelPremultiplied32);
  for (int32_t y = 0; y < kScale9H; y++)
    for (int32_t x = 0; x < kScale9W; x++) s->row32(y)[x] = px[size_t(y) * kScale9W + x];
  return s;
}

FixedMatrix placement(double sx, double sy, int32_t tx, int32_t ty, double degrees = 0) {
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  const double r = degrees * std::acos(-1.0) / 180;
  FixedMatrix::set(m, tx, ty, sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r));
  return m;
}

test::SwfBuilder emptyMovie() {
  test::SwfBuilder swf(10);
  swf.tags.showFrame();
  return swf;
}

// A closed rectangle of drawing commands, in twips.
void drawRect(VectorCommandList& g, VectorListOwner* owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  g.moveTo(owner, x0, y0);
  g.lineTo(owner, x1, y0);
  g.lineTo(owner, x1, y1);
  g.lineTo(owner, x0, y1);
  g.lineTo(owner, x0, y0);
}

// A script-made node holding the panel as drawing commands.
DisplayNode* drawnPanel(GC* gc, bool line) {
  DisplayNode* n = DisplayNode::create(gc);
  n->setFlags(nodeflag::kVisible);
  VectorCommandList& g = n->graphics();
  VectorListOwner* owner = n->graphicsOwner();
  g.beginFill(owner, 0xC82828, false, 100);
  drawRect(g, owner, 0, 0, 1000, 600);
  g.beginFill(owner, 0x2828C8, false, 100);
  drawRect(g, owner, 200, 200, 800, 400);
  g.endFill(owner);
  if (line) {
    g.lineStyle(owner, 2, 0x000000, false, 0, 768, 100);
    g.moveTo(owner, 100, 300);
    g.lineTo(owner, 900, 300);
  }
  return n;
}

// The same panel as three timeline shapes in sprite 10, which has the grid.
test::SwfBuilder timelinePanel(const Matrix& place, bool withLine, const std::vector<Matrix>& moves = {}) {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 600, {200, 40, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(200, 200, 600, 200, {40, 40, 200}), 1);
  Shape line;
  line.lines.push_back(swf::LineStyle{.width = 40, .color = {0, 0, 0}});
  line.moveTo(100, 300).styles(0, 0, 1).lineBy(800, 0);
  swf.tags.defineShape(3, line, 1);
  swf::TagStream sprite;
  for (uint16_t id = 1; id <= (withLine ? 3 : 2); id++) sprite.placeObject2({.depth = id, .characterId = id});
  sprite.showFrame();
  swf.tags.defineSprite(10, 1, sprite);
  swf.tags.defineScalingGrid(10, swf::Rect{kGrid.xmin, kGrid.xmax, kGrid.ymin, kGrid.ymax});
  swf.tags.placeObject2({.depth = 1, .characterId = 10, .matrix = place});
  swf.tags.showFrame();
  for (const Matrix& m : moves) {
    swf.tags.placeObject2({.move = true, .depth = 1, .matrix = m});
    swf.tags.showFrame();
  }
  return swf;
}

// A circle of radius r at (x, y) in cubic arcs, as the reference's path text.
std::string circle(double x, double y, double r) {
  const double k = 0.5522847498 * r;
  std::ostringstream p;
  p << "M " << x + r << " " << y << " C " << x + r << " " << y + k << " " << x + k << " " << y + r << " " << x << " "
    << y + r << " C " << x - k << " " << y + r << " " << x - r << " " << y + k << " " << x - r << " " << y << " C "
    << x - r << " " << y - k << " " << x - k << " " << y - r << " " << x << " " << y - r << " C " << x + k << " "
    << y - r << " " << x + r << " " << y - k << " " << x + r << " " << y << " Z";
  return p.str();
}

struct Scale9Difference {
  double mean = 0, worst = 0;
};

Scale9Difference scale9Against(const std::vector<uint32_t>& px, const std::vector<double>& ref) {
  Scale9Difference d;
  for (size_t i = 0; i < px.size(); i++) {
    const uint32_t p = px[i];
    const int ours[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    for (int c = 0; c < 4; c++) {
      const double v = std::fabs(ours[c] - ref[i * 4 + c]);
      d.mean += v;
      d.worst = std::max(d.worst, v);
    }
  }
  d.mean /= double(px.size() * 4);
  return d;
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

class Scale9FrameTest : public test::TestGCFixture, public ::testing::WithParamInterface<bool> {};

// Placed at (10, 15) pixels scaled 2.5 by 3: the panel spans 125 x 90
// pixels, its border stays 10 pixels wide and the line 2 pixels thick.
TEST_P(Scale9FrameTest, CornersAndStrokesKeepTheirSizeWhileTheRestStretches) {
  const bool timeline = GetParam();
  std::vector<uint32_t> pixels;
  if (timeline) {
    test::SwfBuilder swf =
        timelinePanel(Matrix{.hasScale = true, .scaleX = 0x28000, .scaleY = 0x30000, .tx = 200, .ty = 300}, true);
    Scene s(gc(), swf);
    s.frame();
    pixels = s.pixels;
  } else {
    test::SwfBuilder swf = emptyMovie();
    Scene s(gc(), swf);
    DisplayNode* panel = drawnPanel(gc(), true);
    CollectorRoot hold(gc(), &panel, sizeof panel);
    panel->setScale9Grid(kGrid);
    panel->setMatrix(placement(2.5, 3, 200, 300));
    s.root()->linkChildBefore(panel, nullptr);
    s.frame();
    pixels = s.pixels;
  }
  rastertest::writePng(*scale9Surface(pixels), timeline ? "scale9_timeline" : "scale9_drawing");
  std::ostringstream job;
  job << "cairo " << kScale9W << " " << kScale9H << " winding\n";
  job << "#FFF0F0E0 M 0 0 L 160 0 L 160 120 L 0 120 Z\n";
  job << "#FFC82828 M 10 15 L 135 15 L 135 105 L 10 105 Z\n";
  job << "#FF2828C8 M 20 25 L 125 25 L 125 95 L 20 95 Z\n";
  // The line from (15, 60) to (130, 60) with its round caps.
  job << "#FF000000 M 15 59 L 130 59 L 130 61 L 15 61 Z\n";
  job << "#FF000000 " << circle(15, 60, 1) << "\n";
  job << "#FF000000 " << circle(130, 60, 1) << "\n";
  const std::vector<double> ref = rastertest::runReference(job.str());
  ASSERT_EQ(ref.size(), size_t(kScale9W) * kScale9H * 4);
  const Scale9Difference d = scale9Against(pixels, ref);
  EXPECT_LT(d.mean, 1.0);
  EXPECT_LE(d.worst, 256.0 / 4 + 2);
}

INSTANTIATE_TEST_SUITE_P(Content, Scale9FrameTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TimelineShapes" : "DrawingCommands");
                         });

class Scale9FillTest : public test::TestGCFixture {};

// A timeline line through the stretched middle of the grid keeps the
// thickness it has unscaled: the same rows, the same coverage.
TEST_F(Scale9FillTest, TimelineStrokesKeepTheirWidth) {
  test::SwfBuilder stretchedSwf =
      timelinePanel(Matrix{.hasScale = true, .scaleX = 0x28000, .scaleY = 0x30000, .tx = 200, .ty = 300}, true);
  Scene stretched(gc(), stretchedSwf);
  stretched.frame();
  test::SwfBuilder unscaledSwf = timelinePanel(Matrix{.tx = 200, .ty = 300}, true);
  Scene unscaled(gc(), unscaledSwf);
  unscaled.frame();
  // Unscaled the line lies at y = 30 pixels, stretched at y = 60; both over the blue centre.
  int32_t dark = 0;
  for (int32_t dy = -4; dy < 4; dy++) {
    const uint32_t a = stretched.pixels[size_t(60 + dy) * kScale9W + 70];
    const uint32_t b = unscaled.pixels[size_t(30 + dy) * kScale9W + 40];
    EXPECT_EQ(a, b) << dy;
    dark += (a & 0xff) < 0x80;
  }
  EXPECT_EQ(dark, 2) << "two rows of line";
}

// A gradient filling the top-left corner cell keeps its own size there,
// as the corner does: the corner looks as it does unscaled.
TEST_F(Scale9FillTest, AGradientInACornerKeepsItsScale) {
  auto scene = [&](bool grid, double sx, double sy, std::vector<uint32_t>& out) {
    test::SwfBuilder swf = emptyMovie();
    Scene s(gc(), swf);
    DisplayNode* n = DisplayNode::create(gc());
    CollectorRoot hold(gc(), &n, sizeof n);
    n->setFlags(nodeflag::kVisible);
    VectorCommandList& g = n->graphics();
    VectorListOwner* owner = n->graphicsOwner();
    g.beginFill(owner, 0xC82828, false, 100);
    drawRect(g, owner, 0, 0, 1000, 600);
    // Red to blue across the 200-twip corner square.
    const uint32_t ratios[2] = {0, 255}, colours[2] = {0xFF0000, 0x0000FF};
    float alphas[2] = {100, 100};
    FixedMatrix box;
    FixedMatrix::set(box, 100, 100, 200.0 / 32768, 0, 0, 200.0 / 32768);
    g.beginGradientFill(owner, true, 2, ratios, alphas, colours, box, 0, 0, 0);
    drawRect(g, owner, 0, 0, 200, 200);
    g.endFill(owner);
    if (grid) n->setScale9Grid(kGrid);
    n->setMatrix(placement(sx, sy, 200, 300));
    s.root()->linkChildBefore(n, nullptr);
    s.frame();
    out = s.pixels;
  };
  std::vector<uint32_t> stretched, unscaled, plain;
  scene(true, 2.5, 3, stretched);
  scene(false, 1, 1, unscaled);
  scene(false, 2.5, 3, plain);
  rastertest::writePng(*scale9Surface(stretched), "scale9_corner_gradient");
  // The corner square: pixels 10..20 by 15..25.
  int32_t worst = 0, worstPlain = 0;
  for (int32_t y = 15; y < 25; y++) {
    for (int32_t x = 10; x < 20; x++) {
      const size_t i = size_t(y) * kScale9W + x;
      for (int sh = 0; sh < 32; sh += 8) {
        const int32_t a = int32_t((stretched[i] >> sh) & 255), b = int32_t((unscaled[i] >> sh) & 255);
        const int32_t c = int32_t((plain[i] >> sh) & 255);
        worst = std::max(worst, std::abs(a - b));
        worstPlain = std::max(worstPlain, std::abs(c - b));
      }
    }
  }
  EXPECT_LE(worst, 3);
  EXPECT_GT(worstPlain, 40) << "without the grid the corner is scaled, so the check can see a fault";
}

// Stretched, shrunk below its margins (the line keeps its thickness, wider
// than the shrunk panel's strokes would be) and moved: each frame through
// the dirty rectangles equals a whole repaint.
TEST_F(Scale9FillTest, DirtyRectangleFramesEqualWholeRepaints) {
  const std::vector<Matrix> moves = {
      Matrix{.hasScale = true, .scaleX = 0x4000, .scaleY = 0x3000, .tx = 1600, .ty = 1400},
      Matrix{.hasScale = true, .scaleX = 0x18000, .scaleY = 0x20000, .tx = 400, .ty = 200},
      Matrix{.hasScale = true, .scaleX = 0x10000, .scaleY = 0x10000, .tx = 1000, .ty = 900}};
  test::SwfBuilder swf =
      timelinePanel(Matrix{.hasScale = true, .scaleX = 0x28000, .scaleY = 0x30000, .tx = 200, .ty = 300}, true, moves);
  Scene live(gc(), swf);
  live.frame();
  for (int frame = 1; frame <= int(moves.size()); frame++) {
    live.advance();
    live.frame();
    Scene whole(gc(), swf);
    for (int i = 0; i < frame; i++) whole.advance();
    whole.frame();
    EXPECT_EQ(differing(live.pixels, whole.pixels), 0u) << "frame " << frame;
    if (frame == 1) rastertest::writePng(*scale9Surface(live.pixels), "scale9_shrunk");
  }
}

// A mask with a grid clips through its stretched outline: a ring whose
// border keeps its width, as the same ring drawn shows it.
TEST_F(Scale9FillTest, MasksClipThroughTheirGrid) {
  auto ring = [&](uint32_t colour) {
    DisplayNode* n = DisplayNode::create(gc());
    n->setFlags(nodeflag::kVisible);
    VectorCommandList& g = n->graphics();
    VectorListOwner* owner = n->graphicsOwner();
    g.beginFill(owner, int32_t(colour), false, 100);
    drawRect(g, owner, 0, 0, 1000, 600);
    drawRect(g, owner, 200, 200, 800, 400);
    g.endFill(owner);
    n->setScale9Grid(kGrid);
    n->setMatrix(placement(2.5, 3, 200, 300));
    return n;
  };
  test::SwfBuilder a = emptyMovie(), b = emptyMovie();
  Scene masked(gc(), a), drawn(gc(), b);
  DisplayNode* cover = DisplayNode::create(gc());
  CollectorRoot holdCover(gc(), &cover, sizeof cover);
  cover->setFlags(nodeflag::kVisible);
  {
    VectorCommandList& g = cover->graphics();
    VectorListOwner* owner = cover->graphicsOwner();
    g.beginFill(owner, 0x20A040, false, 100);
    drawRect(g, owner, 0, 0, 3200, 2400);
    g.endFill(owner);
  }
  DisplayNode* mask = ring(0x000000);
  CollectorRoot holdMask(gc(), &mask, sizeof mask);
  masked.root()->linkChildBefore(cover, nullptr);
  masked.root()->linkChildBefore(mask, nullptr);
  cover->setMaskLink(mask);
  mask->setMaskLink(cover);
  mask->setFlags(nodeflag::kIsMask);
  masked.frame();
  DisplayNode* shown = ring(0x20A040);
  CollectorRoot holdShown(gc(), &shown, sizeof shown);
  drawn.root()->linkChildBefore(shown, nullptr);
  drawn.frame();
  rastertest::writePng(*scale9Surface(masked.pixels), "scale9_mask");
  EXPECT_EQ(differing(masked.pixels, drawn.pixels), 0u);
  // The border is 10 pixels wide on the left: inside it green, past it the background.
  EXPECT_EQ(masked.pixels[size_t(60) * kScale9W + 15] & 0xffffff, 0x20A040u);
  EXPECT_EQ(masked.pixels[size_t(60) * kScale9W + 25], Scene::kBackground);
}

// Drawn into bitmap data, a subtree's grids apply as on the stage: a node
// holding the stretched panel draws what a frame shows.
TEST_F(Scale9FillTest, DrawsIntoBitmapDataFollowTheGrid) {
  test::SwfBuilder swf = emptyMovie();
  Scene s(gc(), swf);
  DisplayNode* holder = DisplayNode::create(gc());
  CollectorRoot holdHolder(gc(), &holder, sizeof holder);
  holder->setFlags(nodeflag::kVisible);
  DisplayNode* panel = drawnPanel(gc(), true);
  CollectorRoot holdPanel(gc(), &panel, sizeof panel);
  panel->setScale9Grid(kGrid);
  panel->setMatrix(placement(2.5, 3, 200, 300));
  holder->linkChildBefore(panel, nullptr);
  s.root()->linkChildBefore(holder, nullptr);
  s.frame();
  bitmap::CoreRef dest(bitmap::BitmapDataCore::createBlank(kScale9W, kScale9H, true, Scene::kBackground, 13));
  ASSERT_TRUE(dest && dest->hasPixels());
  auto subtree = drawableSubtree(holder);
  ASSERT_TRUE(bitmap::drawSubtree(dest.get(), *subtree, nullptr, nullptr, nullptr, nullptr, false, nullptr).ok());
  std::vector<uint32_t> drawn;
  for (int32_t y = 0; y < kScale9H; y++) drawn.insert(drawn.end(), dest->row(y), dest->row(y) + kScale9W);
  rastertest::writePng(*scale9Surface(drawn), "scale9_bitmap_draw");
  size_t far = 0;
  for (size_t i = 0; i < drawn.size(); i++)
    for (int sh = 0; sh < 32; sh += 8) far += std::abs(int((drawn[i] >> sh) & 255) - int((s.pixels[i] >> sh) & 255)) > 2;
  EXPECT_EQ(far, 0u);
}

// Hit tests follow the stretched outline: a ring whose border keeps its
// 10 pixels is hit at 5 pixels in and missed at 15, where the plainly
// scaled ring (25 pixels of border) would be hit.
TEST_F(Scale9FillTest, HitTestsFollowTheGrid) {
  for (bool grid : {true, false}) {
    test::SwfBuilder swf(10);
    Shape ring;
    ring.fills.push_back(swf::FillStyle::solid({200, 40, 40}));
    ring.moveTo(0, 0).styles(1, {}, {}).lineBy(1000, 0).lineBy(0, 600).lineBy(-1000, 0).lineBy(0, -600);
    ring.moveTo(200, 200).lineBy(600, 0).lineBy(0, 200).lineBy(-600, 0).lineBy(0, -200);
    swf.tags.defineShape(1, ring, 1);
    swf::TagStream sprite;
    sprite.placeObject2({.depth = 1, .characterId = 1});
    sprite.showFrame();
    swf.tags.defineSprite(10, 1, sprite);
    if (grid) swf.tags.defineScalingGrid(10, swf::Rect{kGrid.xmin, kGrid.xmax, kGrid.ymin, kGrid.ymax});
    swf.tags.placeObject2({.depth = 1, .characterId = 10,
                           .matrix = Matrix{.hasScale = true, .scaleX = 0x28000, .scaleY = 0x30000, .tx = 200, .ty = 300}});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    s.frame();
    const DisplayNode* panel = s.root()->childAtDepth(1);
    ASSERT_NE(panel, nullptr);
    // Pixels (15, 60) and (25, 60): 5 and 15 pixels inside the left edge.
    const SPOINT near{300, 1200}, inner{500, 1200};
    EXPECT_TRUE(hitTestPoint(panel, near, true)) << grid;
    EXPECT_EQ(hitTestPoint(panel, inner, true), !grid) << grid;
    // What is hit is what is drawn.
    const uint32_t shown = s.pixels[size_t(60) * kScale9W + 25];
    EXPECT_EQ(shown == Scene::kBackground, grid);
  }
}

// A child placed later widens what the grid measures: the shapes already
// drawn are stretched anew, and the frame through the dirty rectangles
// equals a whole repaint.
TEST_F(Scale9FillTest, ANewChildRestretchesItsSiblings) {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 600, {200, 40, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(200, 200, 600, 200, {40, 40, 200}), 1);
  swf.tags.defineShape(3, Shape::rectangle(0, 500, 1400, 100, {20, 160, 60}), 1);
  swf::TagStream sprite;
  sprite.placeObject2({.depth = 1, .characterId = 1});
  sprite.placeObject2({.depth = 2, .characterId = 2});
  sprite.showFrame();
  sprite.placeObject2({.depth = 3, .characterId = 3});
  sprite.showFrame();
  swf.tags.defineSprite(10, 2, sprite);
  swf.tags.defineScalingGrid(10, swf::Rect{kGrid.xmin, kGrid.xmax, kGrid.ymin, kGrid.ymax});
  swf.tags.placeObject2({.depth = 1, .characterId = 10,
                         .matrix = Matrix{.hasScale = true, .scaleX = 0x18000, .scaleY = 0x20000, .tx = 200, .ty = 300}});
  swf.tags.showFrame();
  swf.tags.showFrame();
  Scene live(gc(), swf);
  live.frame();
  live.advance();
  live.frame();
  Scene whole(gc(), swf);
  whole.advance();
  whole.frame();
  rastertest::writePng(*scale9Surface(live.pixels), "scale9_new_child");
  EXPECT_EQ(differing(live.pixels, whole.pixels), 0u);
}

// Each grid here cannot apply: the frame equals the one without a grid.
struct PlainCase {
  const char* name;
  SRECT grid;
  double degrees;
  double sx;
  bool childSprite;  ///< The panel is a child of the grid's owner.
};

class Scale9PlainTest : public test::TestGCFixture, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(Scale9PlainTest, DrawsAsWithoutAGrid) {
  const PlainCase& c = GetParam();
  auto scene = [&](bool grid, std::vector<uint32_t>& out) {
    test::SwfBuilder swf = emptyMovie();
    Scene s(gc(), swf);
    DisplayNode* panel = drawnPanel(gc(), true);
    DisplayNode* owner = panel;
    CollectorRoot hold(gc(), &panel, sizeof panel);
    if (c.childSprite) {
      owner = DisplayNode::create(gc());
      owner->setFlags(nodeflag::kVisible);
      owner->linkChildBefore(panel, nullptr);
    }
    CollectorRoot holdOwner(gc(), &owner, sizeof owner);
    if (grid) owner->setScale9Grid(c.grid);
    owner->setMatrix(placement(c.sx, 2, c.sx < 0 ? 2400 : 400, 300, c.degrees));
    s.root()->linkChildBefore(owner, nullptr);
    s.frame();
    out = s.pixels;
  };
  std::vector<uint32_t> withGrid, without;
  scene(true, withGrid);
  scene(false, without);
  EXPECT_EQ(differing(withGrid, without), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Scale9PlainTest,
    ::testing::Values(PlainCase{"GridTouchesTheContent", SRECT{0, 800, 200, 400}, 0, 2, false},
                      PlainCase{"GridWithoutWidth", SRECT{500, 500, 200, 400}, 0, 2, false},
                      PlainCase{"RotatedOneDegree", kGrid, 1, 2, false},
                      PlainCase{"Mirrored", kGrid, 0, -2, false},
                      PlainCase{"ASpritesChildrenAreNotStretched", kGrid, 0, 2, true}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A timeline button measures its grid by what its hit-test records draw:
// with an invisible hit area larger than the panel it shows, the frame is
// the one of a sprite holding the panel and that area, and not the one the
// panel alone would give.
TEST_F(Scale9FillTest, AButtonMeasuresItsGridByItsHitTestState) {
  enum class Holder { Button, SpriteWithArea, SpritePanelOnly };
  auto movie = [](Holder h) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 600, {200, 40, 40}), 1);
    swf.tags.defineShape(2, Shape::rectangle(200, 200, 600, 200, {40, 40, 200}), 1);
    swf.tags.defineShape(3, Shape::rectangle(-200, -100, 1400, 800, {0, 0, 0, 0}), 3);
    if (h == Holder::Button) {
      swf.tags.defineButton(10, 2, false,
                            {swf::ButtonRecord{.states = 0x01, .characterId = 1, .depth = 1},
                             swf::ButtonRecord{.states = 0x01, .characterId = 2, .depth = 2},
                             swf::ButtonRecord{.states = 0x08, .characterId = 3, .depth = 3}},
                            {});
    } else {
      swf::TagStream sprite;
      sprite.placeObject2({.depth = 1, .characterId = 1});
      sprite.placeObject2({.depth = 2, .characterId = 2});
      if (h == Holder::SpriteWithArea) sprite.placeObject2({.depth = 3, .characterId = 3});
      sprite.showFrame();
      swf.tags.defineSprite(10, 1, sprite);
    }
    swf.tags.defineScalingGrid(10, swf::Rect{kGrid.xmin, kGrid.xmax, kGrid.ymin, kGrid.ymax});
    swf.tags.placeObject2(
        {.depth = 1, .characterId = 10, .matrix = Matrix{.hasScale = true, .scaleX = 0x28000, .scaleY = 0x20000, .tx = 400, .ty = 300}});
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder buttonSwf = movie(Holder::Button), areaSwf = movie(Holder::SpriteWithArea),
                   panelSwf = movie(Holder::SpritePanelOnly);
  Scene button(gc(), buttonSwf), area(gc(), areaSwf), panel(gc(), panelSwf);
  for (Scene* s : {&button, &area, &panel}) s->frame();
  ASSERT_EQ(button.root()->firstChild()->kind(), int32_t(CharacterKind::Button));
  rastertest::writePng(*scale9Surface(button.pixels), "scale9_button");
  EXPECT_EQ(differing(button.pixels, area.pixels), 0u);
  EXPECT_GT(differing(button.pixels, panel.pixels), 100u);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// What a script side tells of buttons: which sprites are in button mode
// and which nodes a script button's states show.
class ButtonHooks : public NodeScriptHooks {
 public:
  uint8_t mouseFlags(DisplayNode* node) override {
    return uint8_t(mouseflag::kEnabled | mouseflag::kChildren | (buttonMode.count(node) ? mouseflag::kButtonMode : 0));
  }
  void buttonStateNodes(DisplayNode* node, DisplayNode* out[3]) override {
    auto it = states.find(node);
    for (int i = 0; i < 3; i++) out[i] = it == states.end() ? nullptr : it->second[i];
  }
  std::set<DisplayNode*> buttonMode;
  std::map<DisplayNode*, std::array<DisplayNode*, 3>> states;
};

// A sprite in button mode measures its grid by its whole subtree in its own
// coordinates; a script button by the own content of the nodes its up,
// over and down states show, each in its own coordinates; a timeline
// button by its hit-test records; other sprites by their direct children.
TEST_F(Scale9FillTest, ButtonsMeasureTheirGridsByWhatTheyShow) {
  ButtonHooks hooks;
  NodeScriptHooks* previous = &NodeScriptHooks::current();
  NodeScriptHooks::install(&hooks);
  {
    test::SwfBuilder swf(12);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 600, {200, 40, 40}), 1);
    swf.tags.defineShape(2, Shape::rectangle(0, 0, 200, 100, {40, 40, 200}), 1);
    swf::TagStream inner;
    inner.placeObject2({.depth = 1, .characterId = 2});
    inner.showFrame();
    swf.tags.defineSprite(12, 1, inner);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 50)});
    body.placeObject2({.depth = 2, .characterId = 12, .matrix = Matrix::translate(1500, 700)});
    body.showFrame();
    swf.tags.defineSprite(10, 1, body);
    swf.tags.defineButton(11, 2, false,
                          {swf::ButtonRecord{.states = 0x07, .characterId = 1, .depth = 1},
                           swf::ButtonRecord{.states = 0x08, .characterId = 2, .depth = 2}},
                          {});
    swf.tags.placeObject2({.depth = 1, .characterId = 10, .matrix = Matrix::translate(400, 300)});
    swf.tags.placeObject2({.depth = 2, .characterId = 11, .matrix = Matrix::translate(2000, 300)});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    s.frame();
    DisplayNode* sprite = s.root()->childAtDepth(1);
    DisplayNode* button = s.root()->childAtDepth(2);
    ASSERT_TRUE(sprite && button);
    DisplayNode* panel = sprite->childAtDepth(1);
    DisplayNode* nested = sprite->childAtDepth(2);
    ASSERT_TRUE(panel && nested && nested->firstChild());
    const SRECT children{100, 1100, 50, 650};
    EXPECT_EQ(scale9ContentBounds(sprite), children);
    sprite->setScriptObject(test::TestCounted::make(gc(), 1));
    hooks.buttonMode.insert(sprite);
    EXPECT_EQ(scale9ContentBounds(sprite), (SRECT{100, 1700, 50, 800})) << "the nested rectangle counts";
    hooks.buttonMode.clear();
    EXPECT_EQ(scale9ContentBounds(sprite), children);
    // A timeline button: its hit-test record's rectangle, not the panel it shows.
    EXPECT_EQ(scale9ContentBounds(button), (SRECT{0, 200, 0, 100}));
    // A script button: its states' nodes, untransformed.
    button->setScriptObject(test::TestCounted::make(gc(), 2));
    hooks.states[button] = {panel, nullptr, nested->firstChild()};
    EXPECT_EQ(scale9ContentBounds(button), (SRECT{0, 1000, 0, 600}));
    hooks.states[button] = {nullptr, nested, nullptr};
    EXPECT_TRUE(isEmptyRect(scale9ContentBounds(button))) << "a sprite state has no content of its own";
  }
  NodeScriptHooks::install(previous);
}

}  // namespace
}  // namespace qz
