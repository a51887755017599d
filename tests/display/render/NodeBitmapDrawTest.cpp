// BitmapData.draw of a display subtree: the subtree drawn into a bitmap
// equals a frame of the same tree, the node's own matrix and colour
// transform are left out, the draw's clip, colour transform, blend mode and
// visibility rules hold, filters, masks, clip layers and blend modes below
// the drawn node apply as in a frame, nodes in 3D below it are drawn
// projected as a frame draws them, and frames after a draw are those of a
// tree that was never drawn.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/api/BitmapNode.h"
#include "display/api/NodeEffects.h"
#include "display/list/DisplayList.h"
#include "display/render/Node3D.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "security/SecurityContext.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/raster/BlendModes.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using bitmap::BitmapDataCore;
using bitmap::CoreRef;
using bitmap::DrawMatrix;
using swf::Matrix;
using swf::Shape;

constexpr int32_t kW = test::StageScene::kW, kH = test::StageScene::kH;
constexpr uint32_t kBackground = test::StageScene::kBackground;

using Scene = test::StageScene;

CoreRef bitmapOf(uint32_t fill, int32_t w = kW, int32_t h = kH) {
  return CoreRef(BitmapDataCore::createBlank(w, h, true, fill, 13));
}

struct DrawArgs {
  const DrawMatrix* matrix = nullptr;
  const ColorTransformRecord* colorTransform = nullptr;
  const char* blendMode = nullptr;
  const bitmap::ScriptRect* clip = nullptr;
  const char* quality = nullptr;
  DrawEffectsLookup effects = nodeEffects;
};

SRECT draw(BitmapDataCore* dest, DisplayNode* node, const DrawArgs& a = {}) {
  auto subtree = drawableSubtree(node, a.effects);
  SRECT dirty{-1, -1, -1, -1};
  EXPECT_TRUE(bitmap::drawSubtree(dest, *subtree, a.matrix, a.colorTransform, a.blendMode, a.clip, false, a.quality,
                                  &dirty)
                  .ok());
  return dirty;
}

std::vector<uint32_t> pixelsOf(const BitmapDataCore* core) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < core->height(); y++) out.insert(out.end(), core->row(y), core->row(y) + core->width());
  return out;
}

void writePng(const std::vector<uint32_t>& px, int32_t w, int32_t h, const std::string& name) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) s->row32(y)[x] = px[size_t(y) * size_t(w) + size_t(x)];
  rastertest::writePng(*s, name);
}

// The largest difference of one channel between two pictures.
int worstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); i++)
    for (int sh = 0; sh < 32; sh += 8)
      worst = std::max(worst, std::abs(int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255)));
  return worst;
}

// Rectangles, a translucent curved shape and a scaled sprite holding a rectangle.
void defineScene(test::SwfBuilder& swf) {
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 800, 600, {200, 40, 40}), 1);
  Shape curved;
  curved.fills.push_back(swf::FillStyle::solid({30, 60, 200, 160}));
  curved.moveTo(0, 0).styles(1, {}, {}).lineBy(1200, 0).curveBy(400, 600, -400, 600).lineBy(-1200, 0).lineBy(0, -1200);
  swf.tags.defineShape(2, curved, 3);
  swf::TagStream sprite;
  sprite.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
  sprite.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(300, 700)});
  sprite.showFrame();
  swf.tags.defineSprite(3, 1, sprite);
}

const Matrix kSpritePlace{.hasScale = true, .scaleX = 0x8000, .scaleY = 0x18000, .tx = 1000, .ty = 200};

class NodeBitmapDrawTest : public test::TestGCFixture {
 protected:
  void TearDown() override;
};

TEST_F(NodeBitmapDrawTest, TheRootDrawnIntoABitmapEqualsAFrame) {
  test::SwfBuilder swf(10);
  defineScene(swf);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 300)});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(600, 500)});
  swf.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = kSpritePlace});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  s.frame();
  writePng(s.pixels, kW, kH, "bitmap_draw_frame");
  auto bmp = bitmapOf(kBackground);
  SRECT dirty = draw(bmp.get(), s.root());
  writePng(pixelsOf(bmp.get()), kW, kH, "bitmap_draw_root");
  // Translucent content over the bitmap's pixels rounds once more than over
  // a frame's freshly painted background.
  EXPECT_LE(worstDifference(pixelsOf(bmp.get()), s.pixels), 1);
  EXPECT_EQ(dirty, (SRECT{10, 110, 15, 120})) << "the subtree's bounds, clipped to the bitmap";
}

TEST_F(NodeBitmapDrawTest, TheNodesOwnMatrixAndColourTransformAreLeftOut) {
  // The sprite alone on the stage at its placement...
  test::SwfBuilder placed(10);
  defineScene(placed);
  placed.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = kSpritePlace});
  placed.tags.showFrame();
  Scene reference(gc(), placed);
  reference.frame();
  // ...equals the sprite drawn with that placement as the draw's matrix,
  // whatever its own matrix and tint.
  test::SwfBuilder elsewhere(10);
  defineScene(elsewhere);
  swf::ColorTransform tint{.hasMult = true, .mult = {64, 256, 256, 128}};
  elsewhere.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(-5000, 9000),
                               .colorTransform = tint});
  elsewhere.tags.showFrame();
  Scene s(gc(), elsewhere);
  DisplayNode* sprite = s.root()->childAtDepth(1);
  ASSERT_NE(sprite, nullptr);
  auto bmp = bitmapOf(kBackground);
  DrawMatrix m{0.5, 0, 0, 1.5, 50, 10};
  draw(bmp.get(), sprite, {.matrix = &m});
  writePng(pixelsOf(bmp.get()), kW, kH, "bitmap_draw_sprite");
  EXPECT_LE(worstDifference(pixelsOf(bmp.get()), reference.pixels), 1);
}

TEST_F(NodeBitmapDrawTest, ClipColourTransformBlendAndVisibility) {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 400, {255, 0, 0}), 1);
  swf::TagStream two;
  two.placeObject2({.depth = 1, .characterId = 1});
  two.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(600, 0)});
  two.showFrame();
  swf.tags.defineSprite(2, 1, two);
  swf.tags.placeObject2({.depth = 1, .characterId = 2});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  DisplayNode* sprite = s.root()->childAtDepth(1);
  ASSERT_NE(sprite, nullptr);
  const uint32_t red = 0xFFFF0000;
  {
    // A clip outside the bitmap: nothing drawn, nothing dirty.
    auto bmp = bitmapOf(0);
    bitmap::ScriptRect away{200, 200, 10, 10};
    EXPECT_EQ(draw(bmp.get(), sprite, {.clip = &away}), (SRECT{0, 0, 0, 0}));
    EXPECT_EQ(worstDifference(pixelsOf(bmp.get()), std::vector<uint32_t>(size_t(kW) * kH, 0)), 0);
    // The squares are 20 pixels wide, 10 apart: a clip over part of the
    // first draws only that part.
    bitmap::ScriptRect part{5, 5, 20, 20};
    EXPECT_EQ(draw(bmp.get(), sprite, {.clip = &part}), (SRECT{5, 25, 5, 20}));
    EXPECT_EQ(bmp->getPixel32(10, 10), red);
    EXPECT_EQ(bmp->getPixel32(2, 2), 0u);
    EXPECT_EQ(bmp->getPixel32(32, 10), 0u) << "the second square, outside the clip";
  }
  {
    // Alpha multiplier 0.5 (128 in 8.8): half alpha (255 * 128 >> 8).
    auto bmp = bitmapOf(0);
    ColorTransformRecord half;
    half.alphaMultiplier = 128;
    draw(bmp.get(), sprite, {.colorTransform = &half});
    EXPECT_EQ(bmp->getPixel32(10, 10) >> 24, 127u);
    EXPECT_EQ(bmp->getPixel32(10, 10) & 0xFFFFFF, 0xFF0000u);
  }
  {
    // "difference" over a grey bitmap: each covered pixel is the blend
    // table's answer; uncovered ones keep the bitmap's.
    const uint32_t grey = 0xFF808080;
    auto bmp = bitmapOf(grey);
    draw(bmp.get(), sprite, {.blendMode = "difference"});
    uint64_t want = expandPixel(grey);
    blendPixel(expandPixel(red), want, 7);
    EXPECT_EQ(bmp->row(10)[10], packPixel(want));
    EXPECT_EQ(bmp->row(10)[25], grey);
  }
  {
    // An invisible node is drawn itself; its invisible children are not.
    sprite->clearFlags(nodeflag::kVisible);
    sprite->childAtDepth(2)->clearFlags(nodeflag::kVisible);
    auto bmp = bitmapOf(0);
    draw(bmp.get(), sprite);
    EXPECT_EQ(bmp->getPixel32(10, 10), red);
    EXPECT_EQ(bmp->getPixel32(40, 10), 0u);
  }
  {
    // Nothing to show: nothing dirty.
    DisplayNode* empty = DisplayNode::create(gc());
    CollectorRoot hold(gc(), &empty, sizeof empty);
    auto bmp = bitmapOf(0);
    EXPECT_EQ(draw(bmp.get(), empty), (SRECT{0, 0, 0, 0}));
  }
}

// Display effects of the nodes below the drawn one, as the tests give them.
std::map<const DisplayNode*, NodeEffects>& effectsTable();
std::map<const DisplayNode*, NodeEffects>& effectsTable() {
  static std::map<const DisplayNode*, NodeEffects> table;
  return table;
}
const NodeEffects* testEffects(const DisplayNode* node) {
  auto it = effectsTable().find(node);
  return it == effectsTable().end() ? nullptr : &it->second;
}

NodeEffects shadowed() {
  auto shadow = std::make_unique<filters::DropShadowFilterRecord>();
  shadow->color = 0xCC102030;
  shadow->blurX = shadow->blurY = 6;
  shadow->distance = 5;
  shadow->quality = 2;
  NodeEffects e;
  e.flags = NodeEffects::kFilters;
  e.filters.append(std::move(shadow));
  return e;
}

NodeEffects blurred() {
  auto blur = std::make_unique<filters::BlurFilterRecord>();
  blur->blurX = 9, blur->blurY = 3;
  blur->quality = 3;
  NodeEffects e;
  e.flags = NodeEffects::kFilters;
  e.filters.append(std::move(blur));
  return e;
}

// The sprite of the scene (two rectangles, a curve) with a drop shadow, a
// blurred rectangle inside a second one, a rectangle masked by a triangle,
// a clip layer cutting a wide bar and a multiplied square over it all.
test::SwfBuilder effectsMovie() {
  test::SwfBuilder swf(10);
  defineScene(swf);
  Shape triangle;
  triangle.fills.push_back(swf::FillStyle::solid({0, 0, 0}));
  triangle.moveTo(0, 800).styles(1, {}, {}).lineBy(500, -800).lineBy(500, 800).lineBy(-1000, 0);
  swf.tags.defineShape(4, triangle, 1);
  swf.tags.defineShape(5, Shape::rectangle(0, 0, 1000, 800, {40, 160, 60}), 1);
  swf.tags.defineShape(6, Shape::rectangle(0, 0, 2800, 300, {90, 40, 160, 200}), 3);
  swf.tags.defineShape(7, Shape::rectangle(0, 0, 600, 600, {250, 200, 60}), 1);
  swf::TagStream outer;
  outer.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(0, 0)});
  outer.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(300, 300)});
  outer.showFrame();
  swf.tags.defineSprite(8, 1, outer);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(200, 100)});
  swf.tags.placeObject2({.depth = 2, .characterId = 8, .matrix = Matrix::translate(1800, 200)});
  swf.tags.placeObject2({.depth = 3, .characterId = 5, .matrix = Matrix::translate(300, 1300)});
  swf.tags.placeObject2({.depth = 4, .characterId = 4, .matrix = Matrix::translate(200, 1400)});
  swf.tags.placeObject2({.depth = 5, .characterId = 4, .matrix = Matrix::translate(1500, 1200), .clipDepth = 6});
  swf.tags.placeObject2({.depth = 6, .characterId = 6, .matrix = Matrix::translate(100, 1500)});
  swf.tags.placeObject2({.version = 3, .depth = 7, .characterId = 7, .matrix = Matrix::translate(2000, 1500),
                         .blendMode = 3});
  swf.tags.showFrame();
  return swf;
}

void NodeBitmapDrawTest::TearDown() {
  effectsTable().clear();
  test::TestGCFixture::TearDown();
}

void giveEffects(test::StageScene& s) {
  s.tree().setEffectsLookup(testEffects);
  effectsTable()[s.root()->childAtDepth(1)] = shadowed();
  DisplayNode* inner = s.root()->childAtDepth(2)->childAtDepth(2);
  effectsTable()[inner] = blurred();
  // The triangle masks the green rectangle.
  DisplayNode* masked = s.root()->childAtDepth(3);
  DisplayNode* mask = s.root()->childAtDepth(4);
  masked->setMaskLink(mask);
  mask->setMaskLink(masked);
  mask->setFlags(nodeflag::kIsMask);
  masked->invalidate(nodeflag::kChanged | nodeflag::kMaskChanged);
}

// Filters, masks, clip layers and blend modes below the drawn node: the
// root drawn equals a frame of the stage; the drawn node's own filter is
// left out with its matrix; a filter's spread reaches past the subtree's
// bounds into the bitmap.
TEST_F(NodeBitmapDrawTest, EffectsBelowTheDrawnNodeApplyAsInAFrame) {
  test::SwfBuilder swf = effectsMovie();
  Scene s(gc(), swf);
  giveEffects(s);
  s.frame();
  writePng(s.pixels, kW, kH, "bitmap_draw_effects_frame");
  auto bmp = bitmapOf(kBackground);
  draw(bmp.get(), s.root(), {.effects = testEffects});
  writePng(pixelsOf(bmp.get()), kW, kH, "bitmap_draw_effects");
  // Blending over the bitmap's pixels rounds apart from blending over a
  // frame's fresh background along a few edges of the multiplied square.
  const std::vector<uint32_t> drawn = pixelsOf(bmp.get());
  EXPECT_LE(worstDifference(drawn, s.pixels), 6);
  size_t apart = 0;
  for (size_t i = 0; i < drawn.size(); i++) apart += worstDifference({drawn[i]}, {s.pixels[i]}) > 2;
  EXPECT_LE(apart, drawn.size() / 500);
  // The same picture without effects differs: the effects were drawn.
  test::SwfBuilder plainSwf = effectsMovie();
  Scene plain(gc(), plainSwf);
  plain.frame();
  EXPECT_GT(worstDifference(plain.pixels, s.pixels), 40);

  // The shadowed sprite drawn itself: no shadow, as with no effects at all.
  DisplayNode* sprite = s.root()->childAtDepth(1);
  auto own = bitmapOf(0), none = bitmapOf(0);
  draw(own.get(), sprite, {.effects = testEffects});
  draw(none.get(), sprite, {.effects = nullptr});
  EXPECT_EQ(worstDifference(pixelsOf(own.get()), pixelsOf(none.get())), 0);

  // Its parent drawn 30 pixels left: the shadow lies 5 pixels right and
  // down of the rectangle, which ends at pixel 60 - 30 + 20 - 1 = 49 ...
  DrawMatrix left{1, 0, 0, 1, -30, 0};
  auto moved = bitmapOf(0);
  SRECT dirty = draw(moved.get(), s.root(), {.matrix = &left, .effects = testEffects});
  writePng(pixelsOf(moved.get()), kW, kH, "bitmap_draw_effects_moved");
  // ... and the outer sprite's second rectangle ends at 90 + 15 + 20 - 30 =
  // 95; its blur spreads 9 * 3 / 2 pixels further right, past the bounds.
  EXPECT_GT(moved->getPixel32(100, 27) >> 24, 0u) << "blur beyond the subtree's own bounds";
  EXPECT_GE(dirty.xmax, 101);
}

// Scroll rectangles below the drawn node, one with an opaque background
// and one under a filter: as in a frame, the scrolled content moving
// outside its own bounds (the drawn area follows). A background without a
// scroll rectangle fills the content's bounds exactly.
TEST_F(NodeBitmapDrawTest, ScrollRectanglesAndBackgroundsApplyAsInAFrame) {
  test::SwfBuilder swf(10);
  defineScene(swf);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(100, 100)});
  swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(1400, 1000)});
  swf.tags.placeObject2({.depth = 3, .characterId = 2, .matrix = Matrix::translate(1400, 200)});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  s.tree().setEffectsLookup(testEffects);
  NodeEffects scrolled;
  scrolled.flags = NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground;
  scrolled.scrollX = 500, scrolled.scrollY = 800, scrolled.scrollWidth = 1100, scrolled.scrollHeight = 700;
  scrolled.red = 250, scrolled.green = 230, scrolled.blue = 120;
  effectsTable()[s.root()->childAtDepth(1)] = scrolled;
  NodeEffects filteredScroll = blurred();
  filteredScroll.flags |= NodeEffects::kScrollRect;
  filteredScroll.scrollX = 200, filteredScroll.scrollY = 0, filteredScroll.scrollWidth = 900,
  filteredScroll.scrollHeight = 500;
  effectsTable()[s.root()->childAtDepth(2)] = filteredScroll;
  for (int d = 1; d <= 2; d++) s.root()->childAtDepth(d)->invalidate();
  s.frame();
  writePng(s.pixels, kW, kH, "bitmap_draw_boxes_frame");
  auto bmp = bitmapOf(kBackground);
  draw(bmp.get(), s.root(), {.effects = testEffects});
  writePng(pixelsOf(bmp.get()), kW, kH, "bitmap_draw_boxes");
  const std::vector<uint32_t> drawn = pixelsOf(bmp.get());
  EXPECT_LE(worstDifference(drawn, s.pixels), 6);
  size_t apart = 0;
  for (size_t i = 0; i < drawn.size(); i++) apart += worstDifference({drawn[i]}, {s.pixels[i]}) > 2;
  EXPECT_LE(apart, drawn.size() / 500);
  // The scrolled sprite's box shows its background where its content does
  // not reach: the box's top-right corner, beyond the curve.
  EXPECT_EQ(bmp->getPixel32(5 + 54, 5 + 1), 0xFFFAE678u);

  // The curved shape (bounds 1600 x 1200 twips at 70, 10 pixels) with a
  // background: the corner its curve leaves shows it, nothing beyond.
  NodeEffects background;
  background.flags = NodeEffects::kOpaqueBackground;
  background.red = 20, background.green = 120, background.blue = 200;
  effectsTable()[s.root()->childAtDepth(3)] = background;
  auto withBackground = bitmapOf(kBackground);
  draw(withBackground.get(), s.root(), {.effects = testEffects});
  writePng(pixelsOf(withBackground.get()), kW, kH, "bitmap_draw_background");
  EXPECT_EQ(withBackground->getPixel32(70 + 79, 10 + 1), 0xFF1478C8u) << "the corner beyond the curve";
  EXPECT_EQ(withBackground->getPixel32(70 + 80, 10 + 1), kBackground) << "right of the bounds";
  EXPECT_EQ(withBackground->getPixel32(70 + 75, 10 + 59), 0xFF1478C8u);
  EXPECT_EQ(withBackground->getPixel32(70 + 75, 10 + 60), kBackground) << "below the bounds";
}

// A parent p scaled 2 at (1000, 0) twips holds, at (200, 0), a sprite
// scrolled by (300, 200) with a 600 x 400 box and, above it at (0, 0), a
// sprite q. The scrolled sprite holds c, a blue square 0..1000 at
// (700, 400), and d, a green one at (500, 300) that masks either c or the
// red square 0..2000 inside q: the frame draws d at (400..1400, 100..1100) in p,
// moved back by the scroll, and the draw must clip where the frame does.
class ScrolledMaskDrawTest : public NodeBitmapDrawTest {
 protected:
  void build(bool masksC) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 1000, {40, 60, 220}), 1);
    swf.tags.defineShape(2, Shape::rectangle(0, 0, 1000, 1000, {30, 170, 60}), 1);
    swf.tags.defineShape(3, Shape::rectangle(0, 0, 2000, 2000, {210, 40, 30}), 1);
    for (uint16_t id : {1, 2, 3}) {
      swf::TagStream square;
      square.placeObject2({.depth = 1, .characterId = id});
      square.showFrame();
      swf.tags.defineSprite(uint16_t(10 + id), 1, square);
    }
    swf::TagStream scrolled;
    scrolled.placeObject2({.depth = 1, .characterId = 11, .matrix = Matrix::translate(700, 400)});
    scrolled.placeObject2({.depth = 2, .characterId = 12, .matrix = Matrix::translate(500, 300)});
    scrolled.showFrame();
    swf.tags.defineSprite(20, 1, scrolled);
    swf::TagStream parent;
    parent.placeObject2({.depth = 1, .characterId = 20, .matrix = Matrix::translate(200, 0)});
    parent.placeObject2({.depth = 2, .characterId = 13});
    parent.showFrame();
    swf.tags.defineSprite(30, 1, parent);
    swf.tags.placeObject2(
        {.depth = 1, .characterId = 30, .matrix = Matrix{.hasScale = true, .scaleX = 0x20000, .scaleY = 0x20000, .tx = 1000}});
    swf.tags.showFrame();
    scene = std::make_unique<Scene>(gc(), swf);
    p = scene->root()->childAtDepth(1);
    ASSERT_NE(p, nullptr);
    sprite = p->childAtDepth(1);
    q = p->childAtDepth(2);
    ASSERT_TRUE(sprite && q);
    c = sprite->childAtDepth(1);
    DisplayNode* d = sprite->childAtDepth(2);
    ASSERT_TRUE(c && d);
    NodeEffects& e = writableNodeEffects(sprite);
    e.flags |= NodeEffects::kScrollRect;
    e.scrollX = 300, e.scrollY = 200, e.scrollWidth = 600, e.scrollHeight = 400;
    // Only the masked content shows; a drawn node's own mask is left out,
    // so q's square is masked, not q.
    DisplayNode* masked = masksC ? c : q->firstChild();
    ASSERT_NE(masked, nullptr);
    (masksC ? q : c)->clearFlags(nodeflag::kVisible);
    masked->setMaskLink(d);
    d->setMaskLink(masked);
    d->setFlags(nodeflag::kIsMask);
    masked->invalidate(nodeflag::kChanged | nodeflag::kMaskChanged);
    sprite->invalidate();
    scene->frame();
  }

  void TearDown() override {
    scene.reset();
    NodeBitmapDrawTest::TearDown();
  }

  std::unique_ptr<Scene> scene;
  DisplayNode* p = nullptr;
  DisplayNode* sprite = nullptr;
  DisplayNode* q = nullptr;
  DisplayNode* c = nullptr;
};

// Each row draws a node through the matrix the stage gives it, or that
// moved `shift` pixels left: the picture is the frame's, moved, and what
// shows is the masked content inside d where it is drawn (and, for c,
// inside the box): pixels (110..130, 20..40) for c, (90..160, 10..110)
// for q's square, less the shift. Through the plain matrices d would lie
// 300 twips of p further right and 200 down. A mask outside the drawn node
// is placed for the draw, not where the frame last drew it, and the next
// frame draws it where it did.
TEST_F(ScrolledMaskDrawTest, AMaskBelowAScrolledSpriteClipsTheDrawWhereTheFrameDrawsIt) {
  enum class Drawn { Root, Parent, Q };
  struct Case {
    bool masksC;
    Drawn drawn;
    int32_t shift;  // pixels left of the stage's place
    SRECT shown;    // pixels of the bitmap
    const char* name;
  };
  const Case cases[] = {
      {true, Drawn::Root, 0, {110, 130, 20, 40}, "scrolled_mask_root"},
      {true, Drawn::Parent, 0, {110, 130, 20, 40}, "scrolled_mask_parent"},
      {true, Drawn::Parent, 30, {80, 100, 20, 40}, "scrolled_mask_parent_moved"},
      {false, Drawn::Q, 0, {90, kW, 10, 110}, "scrolled_mask_outside"},
      {false, Drawn::Q, 30, {60, kW, 10, 110}, "scrolled_mask_outside_moved"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    build(k.masksC);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint32_t> frame = scene->pixels;
    // The root sits at the stage's origin; p and q at p's place.
    const bool atRoot = k.drawn == Drawn::Root;
    const DrawMatrix place{atRoot ? 1.0 : 2.0, 0, 0, atRoot ? 1.0 : 2.0, (atRoot ? 0.0 : 50.0) - k.shift, 0};
    DisplayNode* node = atRoot ? scene->root() : k.drawn == Drawn::Parent ? p : q;
    auto bmp = bitmapOf(kBackground);
    draw(bmp.get(), node, {.matrix = &place});
    writePng(frame, kW, kH, std::string("bitmap_draw_") + k.name + "_frame");
    const std::vector<uint32_t> drawn = pixelsOf(bmp.get());
    writePng(drawn, kW, kH, std::string("bitmap_draw_") + k.name);
    // The frame's columns that the moved picture shows.
    std::vector<uint32_t> seen, fromFrame;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x + k.shift < kW; x++) {
        seen.push_back(drawn[size_t(y) * kW + size_t(x)]);
        fromFrame.push_back(frame[size_t(y) * kW + size_t(x + k.shift)]);
      }
    EXPECT_LE(worstDifference(seen, fromFrame), 1);
    std::string wrong;
    for (int32_t y = 0; y < kH && wrong.empty(); y++) {
      for (int32_t x = 0; x < kW && wrong.empty(); x++) {
        const bool inside = x >= k.shown.xmin && x < k.shown.xmax && y >= k.shown.ymin && y < k.shown.ymax;
        if ((drawn[size_t(y) * kW + size_t(x)] != kBackground) != inside)
          wrong = "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
    EXPECT_EQ(wrong, "") << "the first pixel shown where it should not, or not shown where it should";
    // The masked content painted again after the draw: the same frame.
    (k.masksC ? c : q->firstChild())->invalidate();
    scene->frame();
    EXPECT_EQ(worstDifference(scene->pixels, frame), 0) << "the frame after the draw";
    scene.reset();
  }
}

// The draw builds render data for its own matrix and drops them: the next
// frames (dirty rectangles over the change pass) equal whole repaints.
TEST_F(NodeBitmapDrawTest, FramesAfterADrawAreThoseOfAnUndrawnTree) {
  test::SwfBuilder swf(10);
  defineScene(swf);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = kSpritePlace});
  swf.tags.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(1800, 1200)});
  swf.tags.showFrame();
  swf.tags.placeObject2({.move = true, .depth = 2, .matrix = Matrix::translate(200, 1600)});
  swf.tags.showFrame();
  Scene live(gc(), swf);
  live.frame();
  auto bmp = bitmapOf(0, 300, 300);
  DrawMatrix twice{2, 0, 0, 2, 7, 3};
  draw(bmp.get(), live.root(), {.matrix = &twice, .quality = "low"});
  live.advance();
  live.frame();
  Scene whole(gc(), swf);
  whole.advance();
  whole.frame();
  EXPECT_EQ(worstDifference(live.pixels, whole.pixels), 0);
}

// Nodes in 3D below the drawn one go through the projection that applies
// to them: the root drawn into a bitmap equals the frame for a sprite pushed
// back in depth, turned about y or tipped about x. The drawn node's own 3D
// transform is left out like its matrix.
TEST_F(NodeBitmapDrawTest, NodesInThreeDAreDrawnProjectedAsInAFrame) {
  struct Case {
    const char* name;
    int axis;
    double degrees;
    float depth;  // twips
  } cases[] = {{"back", -1, 0, 3000}, {"turned", 1, 30, 0}, {"tipped", 0, -40, 600}};
  for (const Case& c : cases) {
    test::SwfBuilder swf(10);
    defineScene(swf);
    swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 300)});
    swf.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = kSpritePlace});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    DisplayNode* sprite = s.root()->childAtDepth(3);
    ASSERT_NE(sprite, nullptr);
    Transform3DState* t = make3D(sprite);
    if (c.axis >= 0) Matrix3D::prependAxisRotation(t->local, c.axis, c.degrees * 3.14159265358979 / 180);
    t->local.m[14] += c.depth;
    s.frame();
    writePng(s.pixels, kW, kH, std::string("bitmap_draw_3d_frame_") + c.name);
    auto bmp = bitmapOf(kBackground);
    draw(bmp.get(), s.root());
    writePng(pixelsOf(bmp.get()), kW, kH, std::string("bitmap_draw_3d_") + c.name);
    EXPECT_LE(worstDifference(pixelsOf(bmp.get()), s.pixels), 1) << c.name;

    // Drawn itself, the sprite lies flat: as drawn once it is 2D again.
    auto own = bitmapOf(kBackground);
    DrawMatrix m{1, 0, 0, 1, 20, 10};
    draw(own.get(), sprite, {.matrix = &m});
    drop3D(sprite);
    auto flat = bitmapOf(kBackground);
    draw(flat.get(), sprite, {.matrix = &m});
    EXPECT_EQ(pixelsOf(own.get()), pixelsOf(flat.get())) << c.name;
  }
}

// A node in 3D inside a scrolled sprite below the drawn node is drawn where
// the scroll moves it, as in a frame: the root drawn into a bitmap equals the
// frame, the node turned about y or tipped about x.
TEST_F(NodeBitmapDrawTest, ANodeInThreeDInAScrolledSpriteIsDrawnWhereTheFrameDrawsIt) {
  // The node in 3D: the scrolled sprite's child, or the scrolled sprite
  // itself (its content scrolled in its plane).
  for (auto [axis, own] : {std::pair{1, false}, {0, false}, {1, true}, {0, true}}) {
    const std::string name = std::string(1, char('0' + axis)) + (own ? "_own" : "");
    SCOPED_TRACE(name);
    test::SwfBuilder swf(10);
    defineScene(swf);
    swf::TagStream holder;
    holder.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(600, 500)});
    holder.showFrame();
    swf.tags.defineSprite(4, 1, holder);
    swf.tags.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(200, 100)});
    swf.tags.showFrame();
    Scene s(gc(), swf);
    s.tree().setEffectsLookup(testEffects);
    DisplayNode* scrolled = s.root()->childAtDepth(1);
    NodeEffects scroll;
    scroll.flags = NodeEffects::kScrollRect;
    scroll.scrollX = 400, scroll.scrollY = 300, scroll.scrollWidth = 2400, scroll.scrollHeight = 1800;
    effectsTable()[scrolled] = scroll;
    scrolled->invalidate();
    Transform3DState* t = make3D(own ? scrolled : scrolled->childAtDepth(1));
    Matrix3D::prependAxisRotation(t->local, axis, 30 * 3.14159265358979 / 180);
    s.frame();
    writePng(s.pixels, kW, kH, "bitmap_draw_scrolled_3d_frame_" + name);
    auto bmp = bitmapOf(kBackground);
    draw(bmp.get(), s.root(), {.effects = testEffects});
    writePng(pixelsOf(bmp.get()), kW, kH, "bitmap_draw_scrolled_3d_" + name);
    EXPECT_LE(worstDifference(pixelsOf(bmp.get()), s.pixels), 1);
  }
}

// A bound class's cores share the symbol's decoded pixels themselves, kept
// alive with them; other characters have none to share.
TEST_F(NodeBitmapDrawTest, ABitmapSymbolsDecodedPixelsAreWhatBoundCoresShare) {
  std::vector<uint32_t> texels;
  for (uint32_t i = 0; i < 8; i++) texels.push_back(0xFF000000 | i * 0x102030);
  test::SwfBuilder swf(10);
  swf.tags.defineBitsLossless(5, 4, 2, texels, false);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 400, {255, 0, 0}), 1);
  swf.tags.showFrame();
  Scene s(gc(), swf);
  installBitmapDataResolvers();
  SwfContent* movie = s.root()->timeline();
  ASSERT_NE(movie, nullptr);
  CharacterRecord* symbol = movie->findCharacter(5);
  ASSERT_NE(symbol, nullptr);
  bitmap::SharedPixels shared = bitmap::symbolPixelsOf(static_cast<const ScriptCharacter*>(symbol));
  std::shared_ptr<const BitmapPixels> decoded = holdBitmapPixels(symbol);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(shared.words, decoded->words());
  EXPECT_EQ(shared.width, 4);
  EXPECT_EQ(shared.height, 2);
  EXPECT_FALSE(shared.hasAlpha);
  CoreRef core(BitmapDataCore::createShared(shared));
  EXPECT_EQ(core->format(), bitmap::kFormatOpaque);
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(core->getPixel32(i % 4, i / 4), texels[size_t(i)]) << i;
  EXPECT_EQ(bitmap::symbolPixelsOf(static_cast<const ScriptCharacter*>(movie->findCharacter(1))).words, nullptr);
}


// A Bitmap node whose bitmap shares a symbol's decoded pixels is drawn from
// them where they are: drawing is no write, and a copy would keep every
// picture shown twice in memory.
TEST_F(NodeBitmapDrawTest, ABitmapSharingDecodedPixelsIsDrawnWithoutACopy) {
  auto texels = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0});
  bitmap::SharedPixels shared{texels, texels->data(), 2, 2, false};
  CoreRef core(BitmapDataCore::createShared(shared));
  test::SwfBuilder empty(10);
  empty.tags.showFrame();
  Scene s(gc(), empty);
  CharacterRecord character;
  character.init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
  character.bounds = character.edgeBounds = SRECT{0, 40, 0, 40};
  DisplayNode* node = DisplayNode::create(gc(), &character);
  CollectorRoot hold(gc(), &node, sizeof node);
  BitmapNodeSource source(core.get(), node);
  character.body = &source;
  node->setFlags(nodeflag::kVisible);
  s.root()->linkChildBefore(node, nullptr);
  DrawMatrix ten{10, 0, 0, 10, 0, 0};
  auto bmp = bitmapOf(0, 20, 20);
  draw(bmp.get(), s.root(), {.matrix = &ten});
  EXPECT_TRUE(core->sharesPixels()) << "the draw copied the shared pixels";
  EXPECT_EQ(core->readRow(0), texels->data());
  EXPECT_EQ(bmp->getPixel32(5, 5), 0xFF102030u);
  EXPECT_EQ(bmp->getPixel32(15, 15), 0xFFA0B0C0u);
}

// The "best" quality smooths every bitmap of the drawn subtree: an
// unsmoothed Bitmap node of a black and a white texel scaled ten times
// shows a hard edge at "high", a ramp at "best".
TEST_F(NodeBitmapDrawTest, BestQualitySmoothsTheSubtreesBitmaps) {
  CoreRef core(BitmapDataCore::createBlank(2, 1, false, 0xFF000000, 10));
  core->row(0)[1] = 0xFFFFFFFF;
  test::SwfBuilder empty(10);
  empty.tags.showFrame();
  Scene s(gc(), empty);
  CharacterRecord character;
  character.init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
  character.bounds = character.edgeBounds = SRECT{0, 40, 0, 20};
  DisplayNode* node = DisplayNode::create(gc(), &character);
  CollectorRoot hold(gc(), &node, sizeof node);
  BitmapNodeSource source(core.get(), node);
  ASSERT_FALSE(source.smoothing);
  character.body = &source;
  node->setFlags(nodeflag::kVisible);
  s.root()->linkChildBefore(node, nullptr);
  DrawMatrix ten{10, 0, 0, 10, 0, 0};
  auto row = [&](const char* quality) {
    auto bmp = bitmapOf(0, 20, 10);
    draw(bmp.get(), s.root(), {.matrix = &ten, .quality = quality});
    std::vector<int> reds;
    for (int32_t x = 0; x < 20; x++) reds.push_back(int((bmp->getPixel32(x, 5) >> 16) & 255));
    return reds;
  };
  // "best" first: the fills it smoothed were the draw's own, dropped after it.
  std::vector<int> best = row("best"), high = row("high");
  for (int32_t x = 0; x < 20; x++) EXPECT_EQ(high[size_t(x)], x < 10 ? 0 : 255) << x;
  EXPECT_GT(best[8], 0);
  EXPECT_LT(best[11], 255);
  for (int32_t x = 6; x < 14; x++) EXPECT_LE(best[size_t(x)], best[size_t(x) + 1]) << "a ramp at " << x;
}

// A Bitmap node in the drawn subtree shows its pixels as a frame does, also
// when they are the destination's own: then it is drawn from them as they
// were before the draw (painting in place would smear them along the row).
TEST_F(NodeBitmapDrawTest, BitmapNodesAreDrawnAlsoFromTheDestinationItself) {
  constexpr int32_t kBw = 6, kBh = 4;
  auto texel = [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(40 * x) << 16 | uint32_t(60 * y) << 8 | 0x80u; };
  CoreRef core(BitmapDataCore::createBlank(kBw, kBh, false, 0xFF000000, 10));
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++) core->row(y)[x] = texel(x, y);
  test::SwfBuilder empty(10);
  empty.tags.showFrame();
  Scene s(gc(), empty);
  CharacterRecord character;
  character.init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
  character.bounds = character.edgeBounds = SRECT{0, kBw * 20, 0, kBh * 20};
  DisplayNode* node = DisplayNode::create(gc(), &character);
  CollectorRoot hold(gc(), &node, sizeof node);
  BitmapNodeSource source(core.get(), node);
  character.body = &source;
  node->setFlags(nodeflag::kVisible);
  FixedMatrix at;
  at.tx = 200, at.ty = 100;  // 10 and 5 pixels
  node->setMatrix(at);
  s.root()->linkChildBefore(node, nullptr);

  auto other = bitmapOf(0, 20, 12);
  EXPECT_EQ(draw(other.get(), s.root()), (SRECT{10, 16, 5, 9}));
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++) ASSERT_EQ(other->row(5 + y)[10 + x], texel(x, y)) << x << "," << y;
  EXPECT_EQ(other->row(5)[9], 0u);

  // Into its own pixels, two right and one down: the first row and the
  // first two columns keep theirs.
  DrawMatrix shift{1, 0, 0, 1, -8, -4};
  draw(core.get(), s.root(), {.matrix = &shift});
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++)
      ASSERT_EQ(core->row(y)[x], y < 1 || x < 2 ? texel(x, y) : texel(x - 2, y - 1)) << x << "," << y;
  node->tearDown();
}

// Content another domain defined may be drawn only by code that may script
// that domain; code without a security context draws none.
TEST_F(NodeBitmapDrawTest, ContentOfADomainTheCallerMayNotAccessIsRefused) {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 400, {255, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.showFrame();
  Scene s(gc(), swf);
  SecurityContextRegistry registry(nullptr);
  SecurityContext* owner = registry.contextForUrl("http://media.example.test/pictures.swf", 10, true);
  SecurityContext* sameSite = registry.contextForUrl("http://media.example.test/app.swf", 10, true);
  SecurityContext* stranger = registry.contextForUrl("http://elsewhere.test/app.swf", 10, true);
  SecurityContext* allowed = registry.contextForUrl("http://friend.test/app.swf", 10, true);
  owner->addAllowEntry("http://friend.test/", false);
  s.root()->timeline()->setDomainRecord(&owner->exactRecord()->script());
  struct Case {
    SecurityContext* caller;
    bitmap::BitmapErrorId result;
  } cases[] = {{owner, bitmap::BitmapErrorId::None},
               {sameSite, bitmap::BitmapErrorId::None},
               {allowed, bitmap::BitmapErrorId::None},
               {stranger, bitmap::BitmapErrorId::SandboxViolation},
               {nullptr, bitmap::BitmapErrorId::NoSecurityContext}};
  for (const Case& c : cases) {
    auto bmp = bitmapOf(0);
    auto subtree = drawableSubtree(s.root());
    bitmap::DrawReader reader;
    reader.context = c.caller, reader.registry = &registry;
    bitmap::BitmapStatus st =
        bitmap::drawSubtree(bmp.get(), *subtree, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, &reader);
    EXPECT_EQ(st.id, c.result) << (c.caller ? c.caller->url() : "none");
    // A refused draw leaves the bitmap as it was.
    EXPECT_EQ(bmp->getPixel32(5, 5), st.ok() ? 0xFFFF0000u : 0u);
    if (c.result == bitmap::BitmapErrorId::SandboxViolation) {
      EXPECT_EQ(reader.code, 2);
      EXPECT_EQ(reader.url, "http://media.example.test/pictures.swf");
    }
  }
  // Content whose movie has no domain record carries no context: it passes.
  s.root()->timeline()->setDomainRecord(nullptr);
  auto bmp = bitmapOf(0);
  auto subtree = drawableSubtree(s.root());
  bitmap::DrawReader reader;
  reader.context = stranger, reader.registry = &registry;
  EXPECT_TRUE(
      bitmap::drawSubtree(bmp.get(), *subtree, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, &reader)
          .ok());
}

}  // namespace
}  // namespace qz
