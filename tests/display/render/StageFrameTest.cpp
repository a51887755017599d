// Frames of a SWF's display tree through the stage: shapes, morph shapes,
// gradient and bitmap fills placed by the timeline are painted by the CPU
// rasteriser; against cairo filling the same outlines, identical whether
// painted whole or through the change pass's dirty rectangles (moves,
// removals, colour changes), and the edge builder's split and range rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/api/BitmapNode.h"
#include "display/api/DisplayTree.h"
#include "display/list/DisplayList.h"
#include "display/render/EdgeBuilder.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/DisplayBitmapCache.h"
#include "display/render/StageTreeNodes.h"
#include "image/BitmapCharacter.h"
#include "render/bitmap/BitmapOps.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/vector/VectorCommandList.h"
#include "support/memory/TestGC.h"
#include "support/image/JpegFixtures.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;

constexpr int32_t kFrameW = test::StageScene::kW, kFrameH = test::StageScene::kH;
constexpr uint32_t kFrameBackground = test::StageScene::kBackground;

using Scene = test::StageScene;

std::unique_ptr<CpuBitmapSurface> asSurface(const std::vector<uint32_t>& px) {
  auto s = CpuBitmapSurface::create(kFrameW, kFrameH, kPixelPremultiplied32);
  for (int32_t y = 0; y < kFrameH; y++)
    for (int32_t x = 0; x < kFrameW; x++) s->row32(y)[x] = px[size_t(y) * kFrameW + x];
  return s;
}

// Mean and worst channel difference against cairo's picture.
struct Difference {
  double mean = 0, worst = 0;
};
Difference against(const std::vector<uint32_t>& px, const std::vector<double>& ref) {
  Difference d;
  for (size_t i = 0; i < px.size(); i++) {
    uint32_t p = px[i];
    const int ours[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    for (int c = 0; c < 4; c++) {
      double v = std::fabs(ours[c] - ref[i * 4 + c]);
      d.mean += v;
      d.worst = std::max(d.worst, v);
    }
  }
  d.mean /= double(px.size() * 4);
  return d;
}

class StageFrameTest : public test::TestGCFixture {};

TEST_F(StageFrameTest, ShapesPlacedByTheTimelineMatchCairo) {
  // Solid rectangles, a translucent curved shape over them, and a sprite
  // holding a rectangle, placed scaled and moved.
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 800, 600, {200, 40, 40}), 1);
  Shape curved;
  curved.fills.push_back(swf::FillStyle::solid({30, 60, 200, 160}));
  curved.moveTo(0, 0).styles(1, {}, {}).lineBy(1200, 0).curveBy(400, 600, -400, 600).lineBy(-1200, 0).lineBy(0, -1200);
  swf.tags.defineShape(2, curved, 3);
  swf::TagStream sprite;
  sprite.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
  sprite.showFrame();
  swf.tags.defineSprite(3, 1, sprite);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 300)});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(600, 500)});
  swf.tags.placeObject2({.depth = 3, .characterId = 3,
                         .matrix = Matrix{.hasScale = true, .scaleX = 0x8000, .scaleY = 0x18000, .tx = 2000, .ty = 200}});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  s.frame();
  rastertest::writePng(*asSurface(s.pixels), "stage_frame_shapes");
  EXPECT_EQ(s.tree().nodesFiled(), 3);
  // The same outlines in pixels (twips / 20), in paint order.
  std::ostringstream job;
  job << "cairo " << kFrameW << " " << kFrameH << " evenodd\n";
  job << "#FFF0F0E0 M 0 0 L 160 0 L 160 120 L 0 120 Z\n";
  job << "#FFC82828 M 10 15 L 50 15 L 50 45 L 10 45 Z\n";
  job << "#A01E3CC8 M 30 25 L 90 25 Q 110 55 90 85 L 30 85 Z\n";
  job << "#FFC82828 M 102.5 17.5 L 122.5 17.5 L 122.5 62.5 L 102.5 62.5 Z\n";
  std::vector<double> ref = rastertest::runReference(job.str());
  ASSERT_EQ(ref.size(), size_t(kFrameW) * kFrameH * 4);
  Difference d = against(s.pixels, ref);
  EXPECT_LT(d.mean, 1.0);
  EXPECT_LE(d.worst, 256.0 / 4 + 2);
}

// Frame by frame through the dirty rectangles, each equal to a whole
// repaint of the same tree state.
TEST_F(StageFrameTest, DirtyRectangleFramesEqualWholeRepaints) {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 600, 400, {20, 120, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(0, 0, 300, 900, {200, 200, 20, 128}), 3);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(1200, 300)});
  swf.tags.placeObject2({.depth = 3, .characterId = 1, .matrix = Matrix::translate(2400, 1600)});
  swf.tags.showFrame();
  // Frame 2: a move. Frame 3: a removal. Frame 4: a colour change. Frame 5: nothing.
  swf.tags.placeObject2({.move = true, .depth = 1, .matrix = Matrix::translate(700, 1300)});
  swf.tags.showFrame();
  swf.tags.removeObject2(2);
  swf.tags.showFrame();
  swf::ColorTransform tint{.hasMult = true, .mult = {64, 256, 256, 256}};
  swf.tags.placeObject2({.move = true, .depth = 3, .colorTransform = tint});
  swf.tags.showFrame();
  swf.tags.showFrame();
  Scene live(gc(), swf);
  live.frame();
  for (int frame = 1; frame < 5; frame++) {
    live.advance();
    int64_t before = live.screen()->pixelsPresented();
    live.frame();
    int64_t presented = live.screen()->pixelsPresented() - before;
    if (frame == 4) {
      EXPECT_EQ(presented, 0) << "nothing changed, nothing presented";
    } else {
      EXPECT_GT(presented, 0) << frame;
      EXPECT_LT(presented, int64_t(kFrameW) * kFrameH) << frame;
    }
    Scene whole(gc(), swf);
    for (int i = 0; i < frame; i++) whole.advance();
    whole.frame();
    size_t differ = 0;
    for (size_t i = 0; i < live.pixels.size(); i++) differ += live.pixels[i] != whole.pixels[i];
    EXPECT_EQ(differ, 0u) << "frame " << frame;
    if (frame == 3) rastertest::writePng(*asSurface(live.pixels), "stage_frame_tinted");
  }
}

// A script set to the value a node already has repaints nothing and keeps its
// matrix bit for bit; a set one step away (a twip, the least alpha) repaints,
// each frame equal to a whole repaint of the same state.
TEST_F(StageFrameTest, SetsToTheCurrentValueRepaintNothing) {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 600, 400, {20, 120, 40, 200}), 3);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(700, 500)});
  swf.tags.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(1900, 1300)});
  swf.tags.showFrame();
  using Set = std::function<void(DisplayNode*)>;
  // Rotated, scaled and translucent by script first: the stored values are
  // the setters', not the placed matrix's.
  const Set prepare = [](DisplayNode* n) {
    displaytree::setRotation(n, 33.3);
    displaytree::setScaleX(n, 1.37);
    displaytree::setScaleY(n, 0.81);
    displaytree::setAlpha(n, 0.7);
  };
  Scene live(gc(), swf);
  DisplayNode* n = live.root()->childAtDepth(1);
  DisplayNode* placed = live.root()->childAtDepth(2);
  prepare(n);
  live.frame();
  const FixedMatrix matrix = n->matrix();
  const ColorTransformRecord colour = n->instance().colorTransform;

  const std::pair<const char*, Set> same[] = {
      {"x", [](DisplayNode* d) { displaytree::setX(d, displaytree::x(d)); }},
      {"y", [](DisplayNode* d) { displaytree::setY(d, displaytree::y(d)); }},
      {"rotation", [](DisplayNode* d) { displaytree::setRotation(d, d->rotation()); }},
      {"rotation + 360", [](DisplayNode* d) { displaytree::setRotation(d, d->rotation() + 360); }},
      {"scaleX", [](DisplayNode* d) { displaytree::setScaleX(d, d->scaleX() / 100); }},
      {"scaleY", [](DisplayNode* d) { displaytree::setScaleY(d, d->scaleY() / 100); }},
      {"alpha", [](DisplayNode* d) { displaytree::setAlpha(d, displaytree::alpha(d)); }},
      {"alpha within a step", [](DisplayNode* d) { displaytree::setAlpha(d, displaytree::alpha(d) + 0.001); }},
  };
  for (const auto& [name, set] : same) {
    for (DisplayNode* d : {n, placed}) set(d);
    EXPECT_FALSE(n->hasFlag(nodeflag::kChanged)) << name;
    EXPECT_FALSE(placed->hasFlag(nodeflag::kChanged)) << name;
    EXPECT_FALSE(live.root()->hasFlag(nodeflag::kChildChanged)) << name;
    // The timeline's node is the script's from now on all the same.
    EXPECT_TRUE(placed->hasFlag(nodeflag::kScripted)) << name;
    placed->clearFlags(nodeflag::kScripted);
    int64_t before = live.screen()->pixelsPresented();
    live.frame();
    EXPECT_EQ(live.screen()->pixelsPresented() - before, 0) << name;
    EXPECT_TRUE(n->matrix() == matrix) << name;
    EXPECT_TRUE(n->instance().colorTransform == colour) << name;
  }

  const std::pair<const char*, Set> steps[] = {
      {"x one twip", [](DisplayNode* d) { displaytree::setX(d, displaytree::x(d) + 0.05); }},
      {"y one twip", [](DisplayNode* d) { displaytree::setY(d, displaytree::y(d) - 0.05); }},
      {"rotation", [](DisplayNode* d) { displaytree::setRotation(d, d->rotation() + 0.5); }},
      {"scaleX", [](DisplayNode* d) { displaytree::setScaleX(d, d->scaleX() / 100 + 0.01); }},
      {"alpha one step", [](DisplayNode* d) { displaytree::setAlpha(d, displaytree::alpha(d) - 1 / 256.0); }},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    steps[i].second(n);
    EXPECT_TRUE(n->hasFlag(nodeflag::kChanged)) << steps[i].first;
    int64_t before = live.screen()->pixelsPresented();
    live.frame();
    int64_t presented = live.screen()->pixelsPresented() - before;
    EXPECT_GT(presented, 0) << steps[i].first;
    EXPECT_LT(presented, int64_t(kFrameW) * kFrameH) << steps[i].first;
    Scene whole(gc(), swf);
    DisplayNode* w = whole.root()->childAtDepth(1);
    prepare(w);
    for (size_t k = 0; k <= i; k++) steps[k].second(w);
    whole.frame();
    size_t differ = 0;
    for (size_t p = 0; p < live.pixels.size(); p++) differ += live.pixels[p] != whole.pixels[p];
    EXPECT_EQ(differ, 0u) << steps[i].first;
  }
}

// A morph at a ratio draws what a plain shape of the interpolated outline draws.
TEST_F(StageFrameTest, MorphShapesDrawTheirOutlineAtTheRatio) {
  swf::MorphShape morph;
  swf::MorphFillStyle fill;
  fill.startColor = {200, 0, 0};
  fill.endColor = {0, 0, 200};
  morph.fills.push_back(fill);
  morph.start.moveTo(200, 200).styles({}, 1, {}).lineBy(800, 0).lineBy(0, 400).lineBy(-800, 0).lineBy(0, -400);
  morph.end.moveTo(1000, 600).lineBy(1600, 0).lineBy(0, 1200).lineBy(-1600, 0).lineBy(0, -1200);
  struct Case {
    uint16_t ratio;
    int32_t x, y, w, h;
    swf::Rgba colour;
  };
  const Case cases[] = {
      {0, 200, 200, 800, 400, {200, 0, 0}},
      {32768, 600, 400, 1200, 800, {100, 0, 100}},
      {65535, 1000, 600, 1600, 1200, {0, 0, 200}},
  };
  for (const Case& c : cases) {
    test::SwfBuilder swf(10);
    swf.tags.defineMorphShape(1, morph, 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 1, .ratio = c.ratio});
    swf.tags.showFrame();
    Scene m(gc(), swf);
    m.frame();
    // Its bounds (for dirty rectangles, hit tests and script) are those at the ratio too.
    SRECT b = nodeBounds(m.root()->childAtDepth(1), false, false);
    if (c.ratio != 65535) {
      EXPECT_EQ(b, (SRECT{c.x, c.x + c.w, c.y, c.y + c.h})) << c.ratio;
    }
    test::SwfBuilder plain(10);
    plain.tags.defineShape(1, Shape::rectangle(c.x, c.y, c.w, c.h, c.colour), 1);
    plain.tags.placeObject2({.depth = 1, .characterId = 1});
    plain.tags.showFrame();
    Scene p(gc(), plain);
    p.frame();
    size_t differ = 0;
    for (size_t i = 0; i < m.pixels.size(); i++) differ += m.pixels[i] != p.pixels[i];
    // Ratio 65535 stops one 65536th short of the end: at most an edge row differs.
    EXPECT_LE(differ, c.ratio == 65535 ? size_t(2 * (kFrameW + kFrameH)) : 0u) << c.ratio;
  }
}

// A bitmap fill at one texel per pixel shows the bitmap's own pixels; a
// gradient fill runs from its first colour to its last across the shape.
TEST_F(StageFrameTest, BitmapAndGradientFillsArePainted) {
  const int bw = 8, bh = 4;
  std::vector<uint32_t> texels;
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) texels.push_back(0xFF000000 | uint32_t(x * 30) << 16 | uint32_t(y * 60) << 8 | 0x40);
  test::SwfBuilder swf(10);
  swf.tags.defineBitsLossless(5, bw, bh, texels, false);
  Shape pic;
  swf::FillStyle bitmapFill{.type = 0x43, .matrix = Matrix{.hasScale = true, .scaleX = 20 << 16, .scaleY = 20 << 16}, .bitmapId = 5};
  pic.fills.push_back(bitmapFill);
  pic.moveTo(0, 0).styles({}, 1, {}).lineBy(bw * 20, 0).lineBy(0, bh * 20).lineBy(-bw * 20, 0).lineBy(0, -bh * 20);
  swf.tags.defineShape(1, pic, 1);
  Shape ramp;
  swf::FillStyle linear{.type = 0x10,
                        .matrix = Matrix{.hasScale = true, .scaleX = 0x10000 * 1600 / 32768, .scaleY = 0x10000 * 400 / 32768,
                                         .tx = 800, .ty = 200},
                        .gradient = {{0, {255, 0, 0}}, {255, {0, 0, 255}}}};
  ramp.fills.push_back(linear);
  ramp.moveTo(0, 0).styles({}, 1, {}).lineBy(1600, 0).lineBy(0, 400).lineBy(-1600, 0).lineBy(0, -400);
  swf.tags.defineShape(2, ramp, 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(400, 200)});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(400, 1200)});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  s.frame();
  rastertest::writePng(*asSurface(s.pixels), "stage_frame_fills");
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++)
      EXPECT_EQ(s.pixels[size_t(10 + y) * kFrameW + 20 + x], texels[size_t(y) * bw + x]) << x << "," << y;
  uint32_t left = s.pixels[size_t(70) * kFrameW + 21], right = s.pixels[size_t(70) * kFrameW + 98];
  EXPECT_GT((left >> 16) & 255, 230u);
  EXPECT_LT(left & 255, 25u);
  EXPECT_GT(right & 255, 230u);
  EXPECT_LT((right >> 16) & 255, 25u);
}

// A bitmap the timeline places as an image (no script object in between)
// shows its pixels, one texel a pixel, at the placement's offset.
TEST_F(StageFrameTest, APlacedImageShowsItsBitmap) {
  const int bw = 6, bh = 3;
  std::vector<uint32_t> texels;
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) texels.push_back(0xFF000000 | uint32_t(x * 40) << 16 | uint32_t(y * 90) << 8 | 0x20);
  test::SwfBuilder swf(10);
  swf.tags.defineBitsLossless(5, bw, bh, texels, false);
  swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 5, .matrix = Matrix::translate(600, 400),
                         .hasImage = true});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  s.frame();
  rastertest::writePng(*asSurface(s.pixels), "stage_frame_placed_image");
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++)
      EXPECT_EQ(s.pixels[size_t(20 + y) * kFrameW + 30 + x], texels[size_t(y) * bw + x]) << x << "," << y;
  EXPECT_EQ(s.pixels[size_t(20) * kFrameW + 30 + bw], s.pixels[0]) << "nothing beyond the bitmap";
}

// A script-made node's drawing commands are painted like a shape of the
// same outline; a new drawing, a list handed in or a dropped one repaints the node.
TEST_F(StageFrameTest, DrawingCommandsOfANodeArePainted) {
  test::SwfBuilder shapes(10);
  shapes.tags.defineShape(1, Shape::rectangle(400, 300, 1200, 800, {20, 160, 90}), 1);
  shapes.tags.placeObject2({.depth = 1, .characterId = 1});
  shapes.tags.showFrame();
  Scene reference(gc(), shapes);
  reference.frame();

  test::SwfBuilder empty(10);
  empty.tags.showFrame();
  Scene s(gc(), empty);
  DisplayNode* drawn = DisplayNode::create(gc());
  CollectorRoot hold(gc(), &drawn, sizeof drawn);
  drawn->setFlags(nodeflag::kVisible);
  VectorCommandList& g = drawn->graphics();
  VectorListOwner* owner = drawn->graphicsOwner();
  g.beginFill(owner, 0x14A05A, false, 100);
  g.moveTo(owner, 400, 300);
  g.lineTo(owner, 1600, 300);
  g.lineTo(owner, 1600, 1100);
  g.lineTo(owner, 400, 1100);
  g.lineTo(owner, 400, 300);
  g.endFill(owner);
  s.root()->linkChildBefore(drawn, nullptr);
  s.frame();
  rastertest::writePng(*asSurface(s.pixels), "stage_frame_drawing");
  size_t differ = 0;
  for (size_t i = 0; i < s.pixels.size(); i++) differ += s.pixels[i] != reference.pixels[i];
  EXPECT_EQ(differ, 0u);
  // A list handed in (a copy of the drawing) replaces the node's and is
  // painted the same; dropping it and clearing give the background back.
  std::unique_ptr<VectorCommandList> copy = VectorCommandList::copy(g, owner);
  drawn->setGraphics(nullptr);
  EXPECT_EQ(drawn->graphicsIfAny(), nullptr);
  EXPECT_EQ(drawn->graphicsOwner(), owner) << "the owner copies hold stays";
  s.frame();
  EXPECT_EQ(s.pixels[size_t(40) * kFrameW + 50], kFrameBackground);
  drawn->setGraphics(std::move(copy));
  s.frame();
  differ = 0;
  for (size_t i = 0; i < s.pixels.size(); i++) differ += s.pixels[i] != reference.pixels[i];
  EXPECT_EQ(differ, 0u);
  VectorCommandList& now = drawn->graphics();
  EXPECT_EQ(&now, drawn->graphicsIfAny());
  now.clear(owner);
  s.frame();
  EXPECT_EQ(s.pixels[size_t(40) * kFrameW + 50], kFrameBackground);
}

// Masks and clip layers show their content only inside them: a triangle
// clipping a rectangle that covers it looks like the triangle filled with
// the rectangle's colour. A clip layer clips the siblings up to its clip
// depth and no further, one without content clips nothing; a mask set by
// script clips the node it masks, and moving it repaints what it uncovered.
TEST_F(StageFrameTest, MasksAndClipLayersClipTheirContent) {
  const swf::Rgba red{220, 30, 30}, blue{30, 30, 220};
  constexpr uint32_t kRed = 0xFFDC1E1E;
  Shape triangle;
  triangle.fills.push_back(swf::FillStyle::solid(red));
  triangle.moveTo(300, 1900).styles({}, 1, {}).lineBy(900, -1700).lineBy(900, 1700).lineBy(-1800, 0);
  // Shape 1: the triangle; 2: a rectangle covering it; 3: a rectangle
  // inside it; 4: a rectangle beside it; 5: a shape without content.
  enum class Kind { Reference, ClipLayer, EmptyClipLayer, Mask };
  auto movie = [&](Kind kind) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, triangle, 1);
    swf.tags.defineShape(2, Shape::rectangle(100, 100, 2400, 2000, red), 1);
    swf.tags.defineShape(3, Shape::rectangle(1000, 1200, 400, 400, blue), 1);
    swf.tags.defineShape(4, Shape::rectangle(2600, 400, 400, 400, blue), 1);
    swf.tags.defineShape(5, Shape{}, 1);
    switch (kind) {
      case Kind::Reference:
        swf.tags.placeObject2({.depth = 1, .characterId = 1});
        break;
      case Kind::ClipLayer:
      case Kind::EmptyClipLayer:
        swf.tags.placeObject2({.depth = 1, .characterId = uint16_t(kind == Kind::ClipLayer ? 1 : 5),
                               .clipDepth = uint16_t(3)});
        swf.tags.placeObject2({.depth = 2, .characterId = 2});
        break;
      case Kind::Mask:
        swf.tags.placeObject2({.depth = 2, .characterId = 2});
        swf.tags.placeObject2({.depth = 5, .characterId = 1});
        break;
    }
    swf.tags.placeObject2({.depth = 3, .characterId = 3});
    swf.tags.placeObject2({.depth = 4, .characterId = 4});
    swf.tags.showFrame();
    return swf;
  };
  // Script's mask: the triangle masks the covering rectangle.
  auto maskIt = [](Scene& s) {
    DisplayNode* masked = s.root()->childAtDepth(2);
    DisplayNode* mask = s.root()->childAtDepth(5);
    masked->setMaskLink(mask);
    mask->setMaskLink(masked);
    mask->setFlags(nodeflag::kIsMask);
    masked->invalidate(nodeflag::kChanged | nodeflag::kMaskChanged);
  };
  auto differing = [](const Scene& a, const Scene& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) {
      for (int sh = 0; sh < 32; sh += 8)
        if (std::abs(int((a.pixels[i] >> sh) & 255) - int((b.pixels[i] >> sh) & 255)) > 2) {
          ++n;
          break;
        }
    }
    return n;
  };
  test::SwfBuilder referenceSwf = movie(Kind::Reference), clipSwf = movie(Kind::ClipLayer),
                   emptySwf = movie(Kind::EmptyClipLayer), maskSwf = movie(Kind::Mask);
  Scene reference(gc(), referenceSwf), clipped(gc(), clipSwf), unclipped(gc(), emptySwf), masked(gc(), maskSwf);
  reference.frame();
  clipped.frame();
  unclipped.frame();
  maskIt(masked);
  masked.frame();
  rastertest::writePng(*asSurface(clipped.pixels), "stage_frame_clip_layer");
  rastertest::writePng(*asSurface(masked.pixels), "stage_frame_mask");
  EXPECT_EQ(differing(clipped, reference), 0u);
  EXPECT_EQ(differing(masked, reference), 0u);
  EXPECT_EQ(clipped.pixels[size_t(10) * kFrameW + 10], kFrameBackground) << "the rectangle outside the clip";
  EXPECT_EQ(unclipped.pixels[size_t(10) * kFrameW + 10], kRed) << "an empty clip layer clips nothing";

  // The mask moves 40 pixels right: through dirty rectangles as in a whole repaint.
  FixedMatrix right;
  right.tx = 800;
  masked.root()->childAtDepth(5)->setMatrix(right);
  masked.root()->childAtDepth(5)->invalidate();
  masked.frame();
  Scene whole(gc(), maskSwf);
  maskIt(whole);
  whole.root()->childAtDepth(5)->setMatrix(right);
  whole.frame();
  EXPECT_EQ(differing(masked, whole), 0u);
  EXPECT_EQ(masked.pixels[size_t(90) * kFrameW + 20], kFrameBackground) << "uncovered by the mask";
  EXPECT_EQ(masked.pixels[size_t(90) * kFrameW + 100], kRed);
}

// A node with a blend mode is composited onto what lies below with it
// (per-channel formulas), and a layer with a colour transform is tinted as
// a whole: where its two opaque children overlap only the upper one shows,
// at the layer's alpha; without the layer the lower one shows through.
TEST_F(StageFrameTest, BlendModesCompositeNodesOntoWhatLiesBelow) {
  const swf::Rgba below{200, 100, 40}, above{100, 200, 250};
  auto close = [](uint32_t got, int r, int g, int b) {
    return std::abs(int((got >> 16) & 255) - r) <= 2 && std::abs(int((got >> 8) & 255) - g) <= 2 &&
           std::abs(int(got & 255) - b) <= 2;
  };
  struct Case {
    uint8_t mode;
    int r, g, b;
  };
  const Case cases[] = {{1, 100, 200, 250},  // normal
                        {3, 78, 78, 39},     // multiply
                        {4, 222, 222, 251},  // screen
                        {7, 100, 100, 210},  // difference
                        {2, 100, 200, 250}}; // a layer alone changes nothing
  for (const Case& c : cases) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(200, 200, 1600, 1200, below), 1);
    swf.tags.defineShape(2, Shape::rectangle(1000, 600, 1600, 1200, above), 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 1});
    swf.tags.placeObject2({.version = 3, .depth = 2, .characterId = 2, .blendMode = c.mode});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    s.frame();
    uint32_t overlap = s.pixels[size_t(50) * kFrameW + 70];
    EXPECT_TRUE(close(overlap, c.r, c.g, c.b)) << int(c.mode) << std::hex << " " << overlap;
    EXPECT_TRUE(close(s.pixels[size_t(20) * kFrameW + 20], 200, 100, 40)) << "below alone " << int(c.mode);
    if (c.mode == 3) rastertest::writePng(*asSurface(s.pixels), "stage_frame_multiply");
  }
  // A sprite of two overlapping opaque rectangles at half alpha, as a layer and not.
  for (uint8_t mode : {uint8_t(2), uint8_t(1)}) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(200, 200, 1600, 1200, below), 1);
    swf.tags.defineShape(2, Shape::rectangle(1000, 600, 1600, 1200, above), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.depth = 2, .characterId = 2});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf::ColorTransform half{.hasMult = true, .mult = {256, 256, 256, 128}};
    swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 3, .colorTransform = half, .blendMode = mode});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    s.frame();
    if (mode == 2) rastertest::writePng(*asSurface(s.pixels), "stage_frame_layer");
    uint32_t overlap = s.pixels[size_t(50) * kFrameW + 70];
    // The background is 0xF0F0E0; half of the upper colour over it, or over half of the lower.
    auto mix = [](int a, int b) { return (a + b) / 2; };
    if (mode == 2) {
      EXPECT_TRUE(close(overlap, mix(100, 240), mix(200, 240), mix(250, 224))) << std::hex << overlap;
    } else {
      EXPECT_TRUE(close(overlap, mix(100, mix(200, 240)), mix(200, mix(100, 240)), mix(250, mix(40, 224))))
          << std::hex << overlap;
    }
  }
}

// Width 0 is a hairline: one pixel wide whatever the scale, as cairo strokes
// the same centre lines 1 pixel wide. The same polyline is placed at scales
// 1, 1/4 and 4. It used to draw nothing.
TEST_F(StageFrameTest, HairlinesAreOnePixelWideAtAnyScale) {
  struct Placed {
    double scale;
    int32_t x;  // pixels
  } placed[] = {{1, 6}, {0.25, 56}, {4, 106}};
  // The polyline in device pixels from its origin, which lies on a pixel's
  // centre (lines along an axis are snapped there, whatever their width).
  const int32_t pts[][2] = {{0, 0}, {40, 0}, {40, 40}, {5, 90}};
  constexpr double kTop = 10.5, kLeft = 0.5;
  test::SwfBuilder swf(10);
  for (int i = 0; i < 3; i++) {
    const double k = placed[i].scale;
    Shape line;
    line.lines.push_back(swf::LineStyle{.width = 0, .color = {0, 0, 0}});
    line.moveTo(0, 0).styles({}, {}, 1);
    for (int j = 1; j < 4; j++)
      line.lineBy(int32_t((pts[j][0] - pts[j - 1][0]) * 20 / k), int32_t((pts[j][1] - pts[j - 1][1]) * 20 / k));
    swf.tags.defineShape(uint16_t(i + 1), line, 1);
    const int32_t fixedScale = int32_t(k * 65536);
    swf.tags.placeObject2({.depth = uint16_t(i + 1), .characterId = uint16_t(i + 1),
                           .matrix = Matrix{.hasScale = true, .scaleX = fixedScale, .scaleY = fixedScale,
                                            .tx = int32_t((placed[i].x + kLeft) * 20), .ty = int32_t(kTop * 20)}});
  }
  swf.tags.showFrame();
  Scene s(gc(), swf);
  s.frame();
  rastertest::writePng(*asSurface(s.pixels), "stage_frame_hairlines");
  std::ostringstream job;
  job << "stroke " << kFrameW << " " << kFrameH << " 1 round round 3\n";
  for (const Placed& p : placed) {
    for (int j = 0; j < 4; j++) job << (j ? " L " : "M ") << p.x + kLeft + pts[j][0] << " " << kTop + pts[j][1];
    job << "\n";
  }
  std::vector<double> ref = rastertest::runReference(job.str());
  ASSERT_EQ(ref.size(), size_t(kFrameW) * kFrameH);
  // The line's coverage from the red channel (black over 0xF0 red), per polyline.
  double ink[3] = {}, refInk[3] = {}, worst = 0, sum = 0;
  for (int32_t y = 0; y < kFrameH; y++)
    for (int32_t x = 0; x < kFrameW; x++) {
      const double red = double((s.pixels[size_t(y) * kFrameW + size_t(x)] >> 16) & 255);
      const double ours = (240 - red) * 255 / 240, theirs = ref[size_t(y) * kFrameW + size_t(x)];
      const int which = x < 53 ? 0 : x < 103 ? 1 : 2;
      ink[which] += ours / 255;
      refInk[which] += theirs / 255;
      worst = std::max(worst, std::fabs(ours - theirs));
      sum += std::fabs(ours - theirs);
    }
  for (int i = 0; i < 3; i++) {
    // About 140 pixels of ink each: the length of the polyline one pixel wide.
    EXPECT_GT(refInk[i], 130) << placed[i].scale;
    EXPECT_NEAR(ink[i], refInk[i], refInk[i] * 0.08) << "scale " << placed[i].scale;
  }
  std::printf("[ hairline ] worst %.0f, mean %.3f; ink %.1f, cairo's %.1f\n", worst, sum / double(kFrameW * kFrameH),
              ink[0], refInk[0]);
  // The worst pixels are at the bends, where the round joins differ a little.
  EXPECT_LE(worst, 256.0 / 4 + 40);
  EXPECT_LT(sum / double(kFrameW * kFrameH), 1.0);
}

// A child with blend mode "erase" or "alpha" in a sprite composed as a layer
// cuts that layer by its alpha (erase keeps 1 - alpha of it, alpha keeps
// alpha), as cairo's DEST_OUT and DEST_IN do to a group; the layer then
// shows over the stage. They used to draw nothing on the CPU.
TEST_F(StageFrameTest, EraseAndAlphaChildrenCutTheirLayer) {
  for (uint8_t mode : {uint8_t(12), uint8_t(11)}) {
    const char* name = mode == 12 ? "erase" : "alpha";
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(400, 400, 1600, 1200, {200, 40, 40}), 1);
    swf.tags.defineShape(2, Shape::rectangle(1000, 800, 1600, 1200, {20, 60, 200, 153}), 3);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.version = 3, .depth = 2, .characterId = 2, .blendMode = mode});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 3, .blendMode = 2});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    s.frame();
    rastertest::writePng(*asSurface(s.pixels), std::string("stage_frame_layer_") + name);
    std::ostringstream job;
    job << "cairo " << kFrameW << " " << kFrameH << " winding\n";
    job << "#FFF0F0E0 M 0 0 L 160 0 L 160 120 L 0 120 Z\n";
    job << "group\n#FFC82828 M 20 20 L 100 20 L 100 80 L 20 80 Z\n";
    // The child changes the layer only where it lies.
    job << "clip M 50 40 L 130 40 L 130 100 L 50 100 Z\ngroup\n";
    job << "#99143CC8 M 50 40 L 130 40 L 130 100 L 50 100 Z\n";
    job << "endgroup " << name << " 1\nnoclip\nendgroup layer 1\n";
    std::vector<double> ref = rastertest::runReference(job.str());
    ASSERT_EQ(ref.size(), size_t(kFrameW) * kFrameH * 4);
    Difference d = against(s.pixels, ref);
    EXPECT_LT(d.mean, 0.5) << name;
    EXPECT_LE(d.worst, 3.0) << name;
    // Where the two overlap: 40% of the red left by erase, 60% by alpha, over the stage colour.
    const uint32_t overlap = s.pixels[size_t(60) * kFrameW + 70];
    const double keep = mode == 12 ? 0.4 : 0.6;
    EXPECT_NEAR(double((overlap >> 16) & 255), 200 * keep + 240 * (1 - keep), 2) << name << std::hex << " " << overlap;
  }
}

// A Bitmap node shows its bitmap data one pixel to one when its matrix maps
// it so: "auto" and "always" snap a translation of 10.3 pixels to 10,
// "never" keeps it (the first column then blends with the background).
TEST_F(StageFrameTest, BitmapNodesDrawTheirPixels) {
  constexpr int32_t kBw = 6, kBh = 4;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, false, 0xFF000000, 10));
  ASSERT_TRUE(core->hasPixels());
  auto texel = [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(40 * x) << 16 | uint32_t(60 * y) << 8 | 0x80u; };
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++) core->row(y)[x] = texel(x, y);
  struct Case {
    int32_t snapping;
    int32_t txTwips;
    bool onePixelToOne;
    const char* png;
  };
  const Case cases[] = {{BitmapNodeSource::kSnapAuto, 200, true, "stage_frame_bitmap"},
                        {BitmapNodeSource::kSnapAuto, 206, true, nullptr},
                        {BitmapNodeSource::kSnapAlways, 206, true, nullptr},
                        {BitmapNodeSource::kSnapNever, 206, false, "stage_frame_bitmap_unsnapped"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.snapping);
    test::SwfBuilder empty(10);
    empty.tags.showFrame();
    Scene s(gc(), empty);
    CharacterRecord character;
    character.init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
    character.bounds = character.edgeBounds = SRECT{0, kBw * 20, 0, kBh * 20};
    DisplayNode* node = DisplayNode::create(gc(), &character);
    CollectorRoot hold(gc(), &node, sizeof node);
    BitmapNodeSource source(core.get(), node);
    source.pixelSnapping = k.snapping;
    character.body = &source;
    node->setFlags(nodeflag::kVisible);
    FixedMatrix m;
    m.tx = k.txTwips;
    m.ty = 100;
    node->setMatrix(m);
    s.root()->linkChildBefore(node, nullptr);
    s.frame();
    if (k.png) rastertest::writePng(*asSurface(s.pixels), k.png);
    size_t exact = 0;
    for (int32_t y = 0; y < kBh; y++)
      for (int32_t x = 0; x < kBw; x++) exact += s.pixels[size_t(5 + y) * kFrameW + size_t(10 + x)] == texel(x, y);
    if (k.onePixelToOne) {
      EXPECT_EQ(exact, size_t(kBw * kBh));
      EXPECT_EQ(s.pixels[size_t(5) * kFrameW + 9], kFrameBackground);
      EXPECT_EQ(s.pixels[size_t(5) * kFrameW + 16], kFrameBackground);
    } else {
      EXPECT_LT(exact, size_t(kBw * kBh));
      uint32_t edge = s.pixels[size_t(5) * kFrameW + 10];
      EXPECT_NE(edge, texel(0, 0));
      EXPECT_NE(edge, kFrameBackground);
    }
    node->tearDown();
  }
}

// A Bitmap node on a scene's root, showing `core` through `m`; torn down with the holder.
struct PlacedBitmap {
  PlacedBitmap(GC* gc, Scene& scene, bitmap::BitmapDataCore* core, const FixedMatrix& m, bool smoothing) {
    character.init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
    character.bounds = character.edgeBounds = SRECT{0, core->width() * 20, 0, core->height() * 20};
    node = DisplayNode::create(gc, &character);
    hold = std::make_unique<CollectorRoot>(gc, &node, sizeof node);
    source = std::make_unique<BitmapNodeSource>(core, node);
    source->smoothing = smoothing;
    character.body = source.get();
    node->setFlags(nodeflag::kVisible);
    node->setMatrix(m);
    scene.root()->linkChildBefore(node, nullptr);
  }
  ~PlacedBitmap() {
    node->tearDown();
    source.reset();
  }
  CharacterRecord character;
  DisplayNode* node = nullptr;
  std::unique_ptr<CollectorRoot> hold;
  std::unique_ptr<BitmapNodeSource> source;
};

// Texels written into a shown bitmap repaint only their part of the node, grown by what smoothing, shrinking and
// snapping let a texel reach, and the frame is the one a whole repaint of the same tree paints; a fill that
// changes no texel presents nothing.
TEST_F(StageFrameTest, ChangedTexelsRepaintOnlyTheirPartOfABitmapNode) {
  constexpr int32_t kBw = 40, kBh = 30;
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 1400, 900, {30, 90, 200}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(300, 200)});
  swf.tags.showFrame();
  auto matrix = [](double a, double b, double c, double d, int32_t tx, int32_t ty) {
    FixedMatrix m;
    FixedMatrix::set(m, tx, ty, a, b, c, d);
    return m;
  };
  const double turn = 30 * 3.14159265358979 / 180;
  struct Placement {
    const char* name;
    FixedMatrix m;
    bool smoothing;
  } placements[] = {
      {"pixel for pixel", matrix(1, 0, 0, 1, 200, 100), false},
      {"pixel for pixel, smoothed, between pixels", matrix(1, 0, 0, 1, 207, 113), true},
      {"enlarged 2.5 times, smoothed", matrix(2.5, 0, 0, 2.5, 100, 60), true},
      {"shrunk to 0.45, smoothed", matrix(0.45, 0, 0, 0.45, 400, 300), true},
      {"turned", matrix(2 * std::cos(turn), 2 * std::sin(turn), -2 * std::sin(turn), 2 * std::cos(turn), 1500, 0),
       false},
  };
  struct Change {
    const char* name;
    std::function<void(bitmap::BitmapDataCore*)> apply;
    bool presents;
  } changes[] = {
      {"one texel", [](bitmap::BitmapDataCore* c) { c->setPixel32(17, 11, 0xFFFF2000); }, true},
      {"a corner texel", [](bitmap::BitmapDataCore* c) { c->setPixel32(kBw - 1, 0, 0x80FFFFFF); }, true},
      {"a fill reaching past the bitmap",
       [](bitmap::BitmapDataCore* c) {
         bitmap::ScriptRect r{30, 20, 25, 40};
         EXPECT_TRUE(bitmap::fillRect(c, &r, 0x4000FF00).ok());
       },
       true},
      {"a fill over texels that already have its colour, but one",
       [](bitmap::BitmapDataCore* c) {
         bitmap::ScriptRect r{0, 0, kBw, 10};
         c->setPixel32(5, 8, 0xFF000000);
         c->setPixel32(5, 8, 0xFFFFFFFF);
         c->row(3)[9] = 0xFF000000;
         EXPECT_TRUE(bitmap::fillRect(c, &r, 0xFFFFFFFF).ok());
       },
       true},
      {"a fill that changes nothing",
       [](bitmap::BitmapDataCore* c) {
         bitmap::ScriptRect r{0, 0, kBw, 10};
         EXPECT_TRUE(bitmap::fillRect(c, &r, 0xFFFFFFFF).ok());
       },
       false},
  };
  for (const Placement& p : placements) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(p.name) + ": " + change.name);
      bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, true, 0, 10));
      ASSERT_TRUE(core->hasPixels());
      for (int32_t y = 0; y < kBh; y++)
        for (int32_t x = 0; x < kBw; x++)
          core->row(y)[x] = y < 10 ? 0xFFFFFFFF : (x + y) % 3 ? 0x60300000u * uint32_t((x / 8) % 2) : 0xFF10C060;
      Scene live(gc(), swf);
      PlacedBitmap shown(gc(), live, core.get(), p.m, p.smoothing);
      live.frame();
      live.frame();
      const int64_t before = live.screen()->pixelsPresented();
      change.apply(core.get());
      live.frame();
      const int64_t presented = live.screen()->pixelsPresented() - before;
      if (change.presents) {
        EXPECT_GT(presented, 0);
        EXPECT_LT(presented, int64_t(kFrameW) * kFrameH / 3);
      } else {
        EXPECT_EQ(presented, 0);
      }
      Scene whole(gc(), swf);
      PlacedBitmap again(gc(), whole, core.get(), p.m, p.smoothing);
      whole.frame();
      size_t differ = 0;
      for (size_t i = 0; i < live.pixels.size(); i++) differ += live.pixels[i] != whole.pixels[i];
      EXPECT_EQ(differ, 0u);
    }
  }
}

TEST(BitmapSnapTest, OnlyAxisAlignedPositiveScalesNearOnePixelAreExact) {
  // Matrices from twips to sub-pixels at render scale 4: 0.2 per twip is one pixel a pixel.
  auto matrix = [](double a, double b, double c, double d) {
    FixedMatrix m;
    FixedMatrix::set(m, 0, 0, a, b, c, d);
    return m;
  };
  const double r = 1 * 3.14159265358979 / 180, cs = 0.2 * std::cos(r), sn = 0.2 * std::sin(r);
  struct Case {
    FixedMatrix m;
    bool exact;
  };
  const Case cases[] = {{matrix(0.2, 0, 0, 0.2), true},          {matrix(0.2 + 0.0001, 0, 0, 0.2), true},
                        {matrix(0.2 + 0.0002, 0, 0, 0.2), false}, {matrix(-0.2, 0, 0, 0.2), false},
                        {matrix(cs, sn, -sn, cs), false},          {matrix(0.4, 0, 0, 0.4), false}};
  for (const Case& c : cases) EXPECT_EQ(bitmapMatrixIsPixelExact(c.m, 4), c.exact) << FixedMatrix::scaleX(c.m);
}

// A JPEG cut into its tables (quantisation and Huffman segments, between SOI
// and EOI) and the image without them.
void splitJpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& tables, std::vector<uint8_t>& image) {
  tables = {0xFF, 0xD8};
  image = {0xFF, 0xD8};
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    uint8_t marker = jpeg[i + 1];
    if (marker == 0xDA) {  // the scan runs to the end
      image.insert(image.end(), jpeg.begin() + std::ptrdiff_t(i), jpeg.end());
      break;
    }
    size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    std::vector<uint8_t>& to = marker == 0xDB || marker == 0xC4 ? tables : image;
    to.insert(to.end(), jpeg.begin() + std::ptrdiff_t(i), jpeg.begin() + std::ptrdiff_t(i + 2 + length));
    i += 2 + length;
  }
  tables.insert(tables.end(), {0xFF, 0xD9});
}

// DefineBits images take the movie's JPEGTables: a cjpeg picture cut into
// its tables and its image fills a shape pixel for pixel as djpeg decodes
// it. Tables that do not read leave room for the next JPEGTables; once
// tables have read, later ones are ignored.
TEST_F(StageFrameTest, DefineBitsImagesUseTheMoviesJpegTables) {
  constexpr uint32_t kJw = 16, kJh = 12;
  std::vector<uint32_t> samples;
  for (uint32_t y = 0; y < kJh; ++y)
    for (uint32_t x = 0; x < kJw; ++x) samples.insert(samples.end(), {x * 15, y * 20, 255 - x * 10});
  std::vector<uint8_t> fine = test::cjpeg(test::makePnm(kJw, kJh, 3, 255, samples), "-quality 90");
  std::vector<uint8_t> coarse = test::cjpeg(test::makePnm(kJw, kJh, 3, 255, samples), "-quality 5");
  ASSERT_FALSE(fine.empty()) << "cjpeg failed";
  std::vector<uint32_t> expected = test::opaqueWords(test::djpeg(fine, ""));
  ASSERT_EQ(expected.size(), size_t(kJw) * kJh);
  std::vector<uint8_t> tables, image, coarseTables, coarseImage;
  splitJpeg(fine, tables, image);
  splitJpeg(coarse, coarseTables, coarseImage);
  ASSERT_NE(tables, coarseTables);

  struct Case {
    std::vector<std::vector<uint8_t>> tableTags;
    bool decodes;
  };
  const Case cases[] = {{{tables}, true},
                        {{{0x01, 0x02, 0x03}, tables}, true},
                        {{tables, coarseTables}, true},
                        {{}, false}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    test::SwfBuilder swf(10);
    for (const auto& t : cases[k].tableTags) swf.tags.jpegTables(t);
    swf.tags.defineBits(1, image);
    // A 16 x 12 pixel rectangle at (10, 5) showing the image one texel a pixel, unsmoothed.
    Shape s;
    swf::FillStyle f;
    f.type = 0x43;
    f.bitmapId = 1;
    f.matrix = Matrix{.hasScale = true, .scaleX = 20 << 16, .scaleY = 20 << 16, .tx = 200, .ty = 100};
    s.fills.push_back(f);
    s.moveTo(200, 100).styles({}, 1, {}).lineBy(kJw * 20, 0).lineBy(0, kJh * 20).lineBy(-int32_t(kJw) * 20, 0).lineBy(0, -int32_t(kJh) * 20);
    swf.tags.defineShape(2, s, 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 2});
    swf.tags.showFrame();
    Scene scene(gc(), swf);
    scene.frame();
    if (k == 0) rastertest::writePng(*asSurface(scene.pixels), "stage_frame_define_bits");
    size_t same = 0;
    for (uint32_t y = 0; y < kJh; y++)
      for (uint32_t x = 0; x < kJw; x++)
        same += scene.pixels[size_t(5 + y) * kFrameW + 10 + x] == expected[y * kJw + x];
    if (cases[k].decodes) {
      EXPECT_EQ(same, size_t(kJw) * kJh);
    } else {
      EXPECT_LT(same, size_t(kJw) * kJh / 4);
    }
  }
}

// The bitmaps of placed shapes decode through their characters' pixel
// store, accounted in the content's bitmap cache: a PNG and a JPEG (from
// netpbm's pnmtopng and cjpeg) inside DefineBitsJPEG2 and a colour-mapped
// lossless tag show pixel for pixel as pngtopam and djpeg read them. While
// shapes draw them the cache cannot take them; once nothing draws them a
// purge, or 300 frames unused, gives the pixels back, and the next frame
// decodes the same pixels again.
TEST_F(StageFrameTest, PlacedBitmapsArePurgedOnceUndrawnAndDecodedAgain) {
  constexpr uint32_t kBw = 16, kBh = 12;
  std::vector<uint32_t> rgb;
  for (uint32_t y = 0; y < kBh; ++y)
    for (uint32_t x = 0; x < kBw; ++x) rgb.insert(rgb.end(), {255 - x * 12, 40 + y * 16, (x * y * 3) & 255});
  const std::vector<uint8_t> pnm = test::makePnm(kBw, kBh, 3, 255, rgb);
  const std::vector<uint8_t> png = test::pnmToPng(pnm, "");
  const std::vector<uint8_t> jpeg = test::cjpeg(pnm, "-quality 85");
  ASSERT_FALSE(png.empty()) << "pnmtopng failed";
  ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
  const std::vector<swf::Rgba> table = {{230, 40, 40}, {40, 160, 60}, {250, 210, 30}, {30, 60, 200}};
  std::vector<uint8_t> indices;
  const uint32_t paddedWidth = (kBw + 3) & ~3u;
  for (uint32_t y = 0; y < kBh; ++y)
    for (uint32_t x = 0; x < paddedWidth; ++x) indices.push_back(uint8_t(((x / 4) + (y / 3)) % 4));

  struct Picture {
    const char* name;
    uint16_t id;
    int32_t left;  ///< Stage pixels.
    std::vector<uint32_t> expected;
  };
  std::vector<Picture> pictures = {{"png", 10, 10, test::opaqueWords(test::pngToPam(png))},
                                   {"jpeg", 11, 40, test::opaqueWords(test::djpeg(jpeg, ""))},
                                   {"lossless", 12, 70, {}}};
  for (uint32_t y = 0; y < kBh; ++y)
    for (uint32_t x = 0; x < kBw; ++x) {
      const swf::Rgba& c = table[indices[y * paddedWidth + x]];
      pictures[2].expected.push_back(0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    }
  test::SwfBuilder swf(10);
  swf.tags.defineBitsJpeg(10, png);
  swf.tags.defineBitsJpeg(11, jpeg);
  swf.tags.defineBitsLosslessMapped(12, kBw, kBh, indices, table, false);
  uint16_t depth = 1;
  for (const Picture& p : pictures) {
    ASSERT_EQ(p.expected.size(), size_t(kBw) * kBh) << p.name;
    // A kBw x kBh pixel rectangle at (left, 5), one texel a pixel, unsmoothed.
    Shape s;
    swf::FillStyle f;
    f.type = 0x43;
    f.bitmapId = p.id;
    f.matrix = Matrix{.hasScale = true, .scaleX = 20 << 16, .scaleY = 20 << 16, .tx = p.left * 20, .ty = 100};
    s.fills.push_back(f);
    s.moveTo(p.left * 20, 100).styles({}, 1, {}).lineBy(kBw * 20, 0).lineBy(0, kBh * 20).lineBy(-int32_t(kBw) * 20, 0).lineBy(0, -int32_t(kBh) * 20);
    swf.tags.defineShape(uint16_t(p.id + 10), s, 1);
    swf.tags.placeObject2({.depth = depth++, .characterId = uint16_t(p.id + 10)});
  }
  swf.tags.showFrame();
  Scene scene(gc(), swf);
  auto bitmaps = std::make_shared<DisplayBitmapCache>();
  scene.link().bitmaps = bitmaps;
  SwfContent* movie = scene.root()->timeline();
  ASSERT_NE(movie, nullptr);
  auto character = [&](const Picture& p) { return bitmapCharacterOf(movie->findCharacter(p.id)); };
  auto showsAll = [&](const char* when) {
    for (const Picture& p : pictures) {
      size_t same = 0;
      for (uint32_t y = 0; y < kBh; y++)
        for (uint32_t x = 0; x < kBw; x++)
          same += scene.pixels[size_t(5 + y) * kFrameW + uint32_t(p.left) + x] == p.expected[y * kBw + x];
      EXPECT_EQ(same, size_t(kBw) * kBh) << p.name << " " << when;
    }
  };
  const int64_t allBytes = int64_t(3 * kBw * kBh * 4);

  scene.frame();
  rastertest::writePng(*asSurface(scene.pixels), "stage_frame_bitmap_characters");
  showsAll("at first");
  for (const Picture& p : pictures) {
    ASSERT_NE(character(p), nullptr) << p.name;
    EXPECT_TRUE(character(p)->holdsPixels()) << p.name;
    EXPECT_EQ(character(p)->format(), kBitmapArgb32) << p.name;
    EXPECT_GT(character(p)->lockCount(), 0) << p.name << " is held while the shape draws it";
  }
  EXPECT_EQ(bitmaps->bytes(), allBytes);
  EXPECT_EQ(bitmaps->purgeUnheld(), 0) << "drawn bitmaps stay";
  for (const Picture& p : pictures) EXPECT_TRUE(character(p)->holdsPixels()) << p.name;

  // Nothing draws them: a purge takes every one back to its tag.
  scene.tree().releaseRenderData();
  for (const Picture& p : pictures) EXPECT_EQ(character(p)->lockCount(), 0) << p.name;
  EXPECT_EQ(bitmaps->purgeUnheld(), allBytes);
  EXPECT_EQ(bitmaps->bytes(), 0);
  for (const Picture& p : pictures) {
    EXPECT_FALSE(character(p)->holdsPixels()) << p.name;
    EXPECT_EQ(character(p)->width(), int32_t(kBw)) << p.name << " keeps its description";
  }
  std::fill(scene.pixels.begin(), scene.pixels.end(), 0xDEADBEEF);
  scene.stage().invalidateAll();
  scene.frame();
  showsAll("decoded again after a purge");
  for (const Picture& p : pictures) EXPECT_TRUE(character(p)->holdsPixels()) << p.name;
  EXPECT_EQ(bitmaps->bytes(), allBytes);

  // Undrawn for more frames than the cache keeps anything unused.
  scene.tree().releaseRenderData();
  for (uint32_t i = 0; i < RenderCacheManager::kMaxAge; i++) bitmaps->tick();
  for (const Picture& p : pictures) EXPECT_TRUE(character(p)->holdsPixels()) << p.name << " within the age";
  bitmaps->tick();
  for (const Picture& p : pictures) EXPECT_FALSE(character(p)->holdsPixels()) << p.name << " past the age";
  scene.stage().invalidateAll();
  scene.frame();
  showsAll("decoded again after ageing out");
}

// ---- The edge builder ---------------------------------------------------------------------

TEST(EdgeBuilderTest, SplitAndRangeRules) {
  struct Case {
    const char* what;
    int32_t version;
    CurveSegment segment;
    size_t edges;  // records made
    int32_t x;     // x of the first record's start, or INT32_MIN to skip
  };
  const Case cases[] = {
      {"control 2 above the top: clamped", 10, {0, 100, 50, 98, 100, 200, 0}, 1, 0},
      {"control 3 above the top: split at the extreme (its first piece is flat)", 10, {0, 100, 50, 97, 100, 200, 0},
       1, INT32_MIN},
      {"control 60 above the top: split at the extreme", 10, {0, 100, 50, 40, 100, 200, 0}, 2, INT32_MIN},
      {"a line 40000 tall, SWF 12: split", 12, {0, -20000, 0, 0, 0, 20000, 1}, 2, INT32_MIN},
      {"a line 40000 tall, SWF 13: one edge", 13, {0, -20000, 0, 0, 0, 20000, 1}, 1, 0},
      {"right of the range, SWF 10: vertical at the boundary", 10, {40000, 0, 40050, 50, 40100, 100, 1}, 1, 32639},
      {"left of the range, SWF 10: vertical at the boundary", 10, {-40000, 0, -40050, 50, -40100, 100, 1}, 1, -32640},
      {"below the range: dropped", 10, {0, 40000, 0, 40050, 0, 40100, 1}, 0, INT32_MIN},
      {"flat: nothing", 10, {0, 10, 50, 10, 100, 10, 1}, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    std::vector<EdgeRecord> out;
    FillStyle fill;
    VectorEdgeBuilder b(out, c.version);
    b.leftFill = &fill;
    b.addCurve(c.segment);
    // Curves are also split where taller than 256 units; count the pieces of the rule under test.
    EXPECT_EQ(out.size(), c.edges) << c.what;
    if (!out.empty() && c.x != INT32_MIN) {
      EXPECT_EQ(out[0].x0, c.x) << c.what;
    }
    for (const EdgeRecord& e : out) {
      EXPECT_LE(e.y0, e.y1) << c.what << ": records run downwards";
      EXPECT_TRUE(e.cy >= e.y0 && e.cy <= e.y1) << c.what << ": monotone in y";
    }
  }
}

TEST(EdgeBuilderTest, UpwardEdgesAreFlippedWithTheirDirectionAndDepthIsBounded) {
  std::vector<EdgeRecord> out;
  FillStyle fill;
  VectorEdgeBuilder b(out, 10);
  b.leftFill = &fill;
  b.sideByte = 2;
  b.addCurve({0, 100, 0, 50, 0, 0, 1});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].direction, -1);
  EXPECT_EQ(out[0].y0, 0);
  EXPECT_EQ(out[0].rule, kRuleNonZero);
  // A curve that must be split far past the limit keeps only pieces at
  // depth 16 or less and the builder's depth comes back to 0.
  out.clear();
  b.addCurve({0, 0, 2000000000, 1000000000, 0, 2000000000, 0});
  EXPECT_EQ(b.depth(), 0);
  EXPECT_LE(out.size(), size_t(1) << 17);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A Video placed by the timeline shows the current frame of the video
// surface it is given, stretched over its bounds (a 32 x 24 video drawn
// 64 x 48 pixels: each texel a 2 x 2 block); a new frame shows once the
// node is invalidated; without a frame nothing is drawn.
TEST_F(StageFrameTest, VideoNodesShowTheirSurfacesCurrentFrame) {
  test::SwfBuilder swf(10);
  swf.tags.tag(60, {5, 0, 2, 0, 32, 0, 24, 0, 0, 2});  // DefineVideoStream: 2 frames of 32 x 24
  swf.tags.placeObject2({.depth = 1, .characterId = 5,
                         .matrix = Matrix{.hasScale = true, .scaleX = 0x20000, .scaleY = 0x20000, .tx = 400, .ty = 300}});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  DisplayNode* video = s.root()->childAtDepth(1);
  ASSERT_TRUE(video);
  ASSERT_EQ(video->kind(), int32_t(CharacterKind::Video));
  s.frame();
  EXPECT_EQ(s.pixels[size_t(30) * kFrameW + 40], kFrameBackground) << "no surface, nothing drawn";
  SoftwareVideoSurface surface;
  SoftwareVideoFrame* frame = surface.frameOfSize(0, 32, 24);
  ASSERT_TRUE(surface.selectFrame(frame));
  video->setVideoSource(&surface);
  for (uint8_t shade : {40, 200}) {
    std::vector<uint8_t> rgb(size_t(32) * 24 * 4);
    for (int32_t y = 0; y < 24; y++)
      for (int32_t x = 0; x < 32; x++) {
        const uint32_t c = 0xFF000000u | uint32_t(shade) << 16 | uint32_t(x * 8) << 8 | uint32_t(y * 10);
        std::memcpy(&rgb[size_t(y * 32 + x) * 4], &c, 4);
      }
    ASSERT_TRUE(frame->copyRgbRows(rgb.data(), 32 * 4, false));
    video->invalidate();
    s.frame();
    int wrong = 0;
    for (int32_t y = 15; y < 15 + 48; y++)
      for (int32_t x = 20; x < 20 + 64; x++) {
        const int32_t tx = (x - 20) / 2, ty = (y - 15) / 2;
        const uint32_t want = 0xFF000000u | uint32_t(shade) << 16 | uint32_t(tx * 8) << 8 | uint32_t(ty * 10);
        wrong += s.pixels[size_t(y) * kFrameW + x] != want;
      }
    EXPECT_EQ(wrong, 0) << int(shade);
    EXPECT_EQ(s.pixels[size_t(14) * kFrameW + 30], kFrameBackground);
    EXPECT_EQ(s.pixels[size_t(30) * kFrameW + 84], kFrameBackground);
    if (shade == 200) rastertest::writePng(*asSurface(s.pixels), "stage_frame_video");
  }
  video->setVideoSource(nullptr);
  video->invalidate();
  s.frame();
}

}  // namespace
}  // namespace qz
