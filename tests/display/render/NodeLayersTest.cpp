// Nodes with display effects in frames: a cached subtree looks as it does
// drawn directly (also faded, where the fade applies to the whole) and a
// move composites the same surface elsewhere without rendering it again;
// scroll rectangles show their box of the content, opaque backgrounds fill
// the content's bounds, filters run over the subtree; changes inside a
// layer, an effect taken away and a layer removed repaint as a whole frame
// of the same tree would; and the stage's focus rectangle is a yellow
// frame three pixels wide over the tree.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "display/api/NodeEffects.h"
#include "support/swf/StageScene.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;
using Scene = test::StageScene;
constexpr int32_t kW = Scene::kW, kH = Scene::kH;
constexpr uint32_t kBackground = Scene::kBackground;

// The tests give nodes their effects here, as script would. Keyed by the
// node's address: a scene keeps the nodes it gave effects alive and takes
// their entries out when it goes, so a later node made at a freed node's
// address never finds that node's effects.
std::map<const DisplayNode*, NodeEffects>& effectsTable() {
  static std::map<const DisplayNode*, NodeEffects> table;
  return table;
}
const NodeEffects* testEffects(const DisplayNode* node) {
  auto it = effectsTable().find(node);
  return it == effectsTable().end() ? nullptr : &it->second;
}

class NodeLayersTest : public test::TestGCFixture {
 protected:
  void TearDown() override {
    effectsTable().clear();
    test::TestGCFixture::TearDown();
  }
};

// A scene whose tree reads the table's effects.
struct LayerScene : Scene {
  LayerScene(GC* gc, test::SwfBuilder& swf, int32_t screenFormat = kPixelPremultiplied32)
      : Scene(gc, swf, screenFormat), keepGiven_(gc, given_, sizeof given_) {
    tree().setEffectsLookup(testEffects);
  }
  ~LayerScene() {
    for (DisplayNode* n : given_) effectsTable().erase(n);
  }
  void setEffects(DisplayNode* node, const NodeEffects& e) {
    remember(node);
    effectsTable()[node] = e;
    node->invalidate();
  }
  void clearEffects(DisplayNode* node) {
    effectsTable().erase(node);
    node->invalidate();
  }
  // The sprite at depth 1 of the root.
  DisplayNode* sprite() const { return root()->childAtDepth(1); }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * kW + x]; }
  void png(const std::string& name) {
    auto s = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) s->row32(y)[x] = at(x, y);
    rastertest::writePng(*s, name);
  }

 private:
  void remember(DisplayNode* node) {
    for (DisplayNode*& n : given_) {
      if (n == node) return;
      if (!n) {
        n = node;
        return;
      }
    }
    FAIL() << "a scene gives effects to at most " << std::size(given_) << " nodes";
  }
  DisplayNode* given_[4] = {};  ///< The nodes given effects: a collector root.
  CollectorRoot keepGiven_;
};

void moveTo(DisplayNode* node, int32_t txTwips, int32_t tyTwips) {
  FixedMatrix m = node->matrix();
  m.tx = txTwips;
  m.ty = tyTwips;
  node->setMatrix(m);
  node->invalidate();
}

int worstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); i++)
    for (int sh = 0; sh < 32; sh += 8)
      worst = std::max(worst, std::abs(int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255)));
  return worst;
}

bool near(uint32_t got, uint32_t want, int slack = 2) {
  for (int sh = 0; sh < 32; sh += 8)
    if (std::abs(int((got >> sh) & 255) - int((want >> sh) & 255)) > slack) return false;
  return true;
}

// A sprite of an opaque red rectangle and a translucent blue one over it,
// with a gap of background between them and a green one, placed at
// (x, y) twips with an optional colour transform and blend mode.
struct SpriteMovie {
  int32_t x = 400, y = 300;
  std::optional<swf::ColorTransform> tint{};
  uint8_t blendMode = 1;
  swf::Rgba red{210, 30, 30}, blue{40, 60, 220, 150}, green{30, 170, 60};
  test::SwfBuilder build() const {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 800, red), 1);
    swf.tags.defineShape(2, Shape::rectangle(600, 400, 800, 700, blue), 3);
    swf.tags.defineShape(4, Shape::rectangle(1600, 0, 300, 1100, green), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.depth = 2, .characterId = 2});
    body.placeObject2({.depth = 3, .characterId = 4});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 3, .matrix = Matrix::translate(x, y),
                           .colorTransform = tint, .blendMode = blendMode});
    swf.tags.showFrame();
    return swf;
  }
};

NodeEffects cached() {
  NodeEffects e;
  e.flags = NodeEffects::kCacheAsBitmap;
  return e;
}

TEST_F(NodeLayersTest, CachedSubtreesLookAsDrawnDirectlyAndMoveWithoutRenderingAgain) {
  const swf::ColorTransform half{.hasMult = true, .mult = {256, 256, 256, 128}};
  struct Case {
    const char* name;
    int32_t x, y;
    bool faded;
  } cases[] = {
      {"whole_pixels", 400, 300, false},
      {"quarter_pixels", 405, 301, false},  // a phase inside the sub-pixels
      {"faded", 400, 300, true},             // the fade applies to the whole subtree
  };
  for (const Case& c : cases) {
    SpriteMovie m{.x = c.x, .y = c.y};
    if (c.faded) m.tint = half;
    test::SwfBuilder swf = m.build();
    LayerScene s(gc(), swf);
    s.setEffects(s.sprite(), cached());
    s.frame();
    s.png(std::string("layers_cached_") + c.name);
    // Faded, the reference is the subtree composited as one group.
    SpriteMovie r = m;
    if (c.faded) r.blendMode = 2;
    test::SwfBuilder refSwf = r.build();
    LayerScene ref(gc(), refSwf);
    ref.frame();
    EXPECT_LE(worstDifference(s.pixels, ref.pixels), 2) << c.name;
    // Without the layer the fade shows the red through the blue.
    if (c.faded) {
      test::SwfBuilder plainSwf = m.build();
      LayerScene plain(gc(), plainSwf);
      plain.frame();
      EXPECT_GT(worstDifference(s.pixels, plain.pixels), 8) << c.name;
    }

    // Moved 30 pixels right and 10 down: the same surface composited there.
    DisplayNode* inner = s.sprite()->firstChild();
    const NodeRenderObject* renderData = inner->renderCache();
    ASSERT_NE(renderData, nullptr) << c.name;
    moveTo(s.sprite(), c.x + 600, c.y + 200);
    s.frame();
    EXPECT_EQ(inner->renderCache(), renderData) << c.name << ": the subtree was not rendered again";
    SpriteMovie movedRef = r;
    movedRef.x += 600, movedRef.y += 200;
    test::SwfBuilder movedSwf = movedRef.build();
    LayerScene moved(gc(), movedSwf);
    moved.frame();
    EXPECT_LE(worstDifference(s.pixels, moved.pixels), 2) << c.name;
  }
}

// SpriteMovie's sprite at (20, 15) pixels holds red at 0..50 x 0..40,
// blue at 30..70 x 20..55 and green at 80..95 x 0..55 (its pixels).
TEST_F(NodeLayersTest, ScrollRectanglesShowTheirBoxAndBackgroundsFillTheBounds) {
  constexpr uint32_t kRed = 0xFFD21E1E, kGreen = 0xFF1EAA3C, kYellowish = 0xFFC8B400;
  struct Probe {
    int x, y;
    uint32_t want;
  };
  NodeEffects scroll;
  scroll.flags = NodeEffects::kScrollRect;
  // The box from (70, 0) of the sprite's content, 40 x 30 pixels, shows at the sprite's place.
  scroll.scrollX = 1400, scroll.scrollY = 0, scroll.scrollWidth = 800, scroll.scrollHeight = 600;
  NodeEffects cachedScroll = scroll;
  cachedScroll.flags |= NodeEffects::kCacheAsBitmap;
  NodeEffects background;
  background.flags = NodeEffects::kOpaqueBackground;
  background.red = 0xC8, background.green = 0xB4, background.blue = 0;
  NodeEffects cachedBackground = background;
  cachedBackground.flags |= NodeEffects::kCacheAsBitmap;
  struct Case {
    const char* name;
    NodeEffects effects;
    std::vector<Probe> probes;
  } cases[] = {
      // Content x 70..110, y 0..30 of the sprite lands at 20..60, 15..45:
      // the gap (70..80), green (80..95), the gap again; the green below
      // the box and the red left of it do not show.
      {"scroll", scroll, {{25, 20, kBackground}, {35, 20, kGreen}, {35, 55, kBackground}, {55, 20, kBackground}}},
      {"cached_scroll",
       cachedScroll,
       {{25, 20, kBackground}, {35, 20, kGreen}, {35, 55, kBackground}, {55, 20, kBackground}}},
      // The bounds (20..115, 15..75) take the colour where nothing covers them.
      {"background", background, {{25, 20, kRed}, {95, 20, kYellowish}, {25, 65, kYellowish}, {120, 20, kBackground}}},
      {"cached_background",
       cachedBackground,
       {{25, 20, kRed}, {95, 20, kYellowish}, {25, 65, kYellowish}, {120, 20, kBackground}}},
  };
  for (const Case& c : cases) {
    test::SwfBuilder swf = SpriteMovie{}.build();
    LayerScene s(gc(), swf);
    s.setEffects(s.sprite(), c.effects);
    s.frame();
    s.png(std::string("layers_") + c.name);
    for (const Probe& p : c.probes)
      EXPECT_TRUE(near(s.at(p.x, p.y), p.want)) << c.name << " at " << p.x << "," << p.y << std::hex << ": "
                                                << s.at(p.x, p.y);
  }
}

// A colour matrix that swaps red and blue gives the subtree in those colours.
TEST_F(NodeLayersTest, FiltersRunOverTheCachedSubtree) {
  auto swap = std::make_unique<filters::ColorMatrixFilterRecord>();
  swap->matrix = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  swap->prepareMatrix();
  NodeEffects e;
  e.flags = NodeEffects::kFilters;
  e.filters.append(std::move(swap));
  SpriteMovie m;
  test::SwfBuilder swf = m.build();
  LayerScene s(gc(), swf);
  s.setEffects(s.sprite(), e);
  s.frame();
  s.png("layers_filtered");
  SpriteMovie swapped = m;
  for (swf::Rgba* c : {&swapped.red, &swapped.blue, &swapped.green}) std::swap(c->r, c->b);
  test::SwfBuilder refSwf = swapped.build();
  LayerScene ref(gc(), refSwf);
  ref.frame();
  EXPECT_LE(worstDifference(s.pixels, ref.pixels), 2);
}

// Frame by frame through the dirty rectangles, each equal to a whole
// repaint of a scene brought to the same state.
TEST_F(NodeLayersTest, ChangesAroundLayersRepaintAsWholeFramesWould) {
  NodeEffects faded = cached();
  using Step = std::function<void(LayerScene&)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"layer", [](LayerScene& s) { s.setEffects(s.sprite(), cached()); }},
      {"child moved", [](LayerScene& s) { moveTo(s.sprite()->firstChild(), 200, 100); }},
      {"child removed",
       [](LayerScene& s) {
         DisplayNode* blue = s.sprite()->childAtDepth(2);
         s.sprite()->unlinkChild(blue);
       }},
      {"layer moved", [](LayerScene& s) { moveTo(s.sprite(), 1000, 700); }},
      {"scroll box",
       [](LayerScene& s) {
         NodeEffects e = cached();
         e.flags |= NodeEffects::kScrollRect;
         e.scrollX = 200, e.scrollY = 100, e.scrollWidth = 1200, e.scrollHeight = 600;
         s.setEffects(s.sprite(), e);
       }},
      {"effects gone", [](LayerScene& s) { s.clearEffects(s.sprite()); }},
      {"layer again", [](LayerScene& s) { s.setEffects(s.sprite(), cached()); }},
      // A background alone fills its box on the target, with no surface; taken away, the box goes too.
      {"background only",
       [](LayerScene& s) {
         NodeEffects e;
         e.flags = NodeEffects::kOpaqueBackground;
         e.red = 240, e.green = 200, e.blue = 40;
         s.setEffects(s.sprite(), e);
       }},
      {"background gone", [](LayerScene& s) { s.clearEffects(s.sprite()); }},
      {"layer removed", [](LayerScene& s) { s.root()->unlinkChild(s.sprite()); }},
  };
  test::SwfBuilder swf = SpriteMovie{}.build();
  LayerScene live(gc(), swf);
  live.frame();
  for (size_t i = 0; i < steps.size(); i++) {
    steps[i].second(live);
    live.frame();
    test::SwfBuilder again = SpriteMovie{}.build();
    LayerScene whole(gc(), again);
    for (size_t k = 0; k <= i; k++) steps[k].second(whole);
    whole.frame();
    EXPECT_EQ(worstDifference(live.pixels, whole.pixels), 0) << steps[i].first;
    if (i == 4) live.png("layers_scroll_box");
  }
}

TEST_F(NodeLayersTest, TheFocusRectangleIsAYellowFrameOverTheTree) {
  constexpr uint32_t kYellow = 0xFFFFFF00;
  test::SwfBuilder swf = SpriteMovie{}.build();
  LayerScene s(gc(), swf);
  s.frame();
  const std::vector<uint32_t> plain = s.pixels;
  // 10..70 x 10..50 pixels, over the red rectangle's corner.
  s.tree().setFocusRect(SRECT{200, 1400, 200, 1000});
  s.frame();
  s.png("layers_focus_rect");
  struct Probe {
    int x, y;
    bool yellow;
  } probes[] = {{40, 10, true}, {40, 12, true}, {40, 13, false}, {40, 49, true}, {40, 47, true}, {40, 46, false},
                {10, 30, true}, {12, 30, true}, {13, 30, false}, {69, 30, true}, {66, 30, false}, {9, 30, false},
                {40, 9, false}};
  for (const Probe& p : probes) {
    if (p.yellow) {
      EXPECT_EQ(s.at(p.x, p.y), kYellow) << p.x << "," << p.y;
    } else {
      EXPECT_EQ(s.at(p.x, p.y), plain[size_t(p.y) * kW + p.x]) << p.x << "," << p.y;
    }
  }
  // Gone again: the frame is what it was.
  s.tree().setFocusRect(emptyRect());
  s.frame();
  EXPECT_EQ(worstDifference(s.pixels, plain), 0);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// On a 16-bit screen the stage shows what a 32-bit screen shows, each
// channel within the ordered dither's reach (a 5-bit step and the dither
// value: 14), whether drawn directly, through an opaque cached layer (a
// 16-bit surface of its own) or through a translucent one composited over
// the 16-bit pixels.
TEST_F(NodeLayersTest, ASixteenBitScreenShowsWhatAThirtyTwoBitOneShows) {
  struct Case {
    const char* name;
    uint8_t flags;
  } const cases[] = {
      {"plain", 0},
      {"opaque_layer", NodeEffects::kCacheAsBitmap | NodeEffects::kOpaqueBackground},
      {"translucent_layer", NodeEffects::kCacheAsBitmap},
  };
  const int slack = 14;
  for (const Case& c : cases) {
    SpriteMovie m{.x = 405, .y = 301};
    test::SwfBuilder swf = m.build(), wideSwf = m.build();
    LayerScene narrow(gc(), swf, kPixelRgb555), wide(gc(), wideSwf);
    NodeEffects e;
    e.flags = c.flags;
    e.red = 250, e.green = 230, e.blue = 90;
    for (LayerScene* s : {&narrow, &wide}) {
      if (c.flags) s->setEffects(s->sprite(), e);
      s->frame();
    }
    ASSERT_EQ(narrow.screen()->screenSurface()->format(), kPixelRgb555);
    EXPECT_LE(worstDifference(narrow.pixels, wide.pixels), slack) << c.name;
    narrow.png(std::string("layers_rgb555_") + c.name);
    // A move composites the cached surface again, as on the 32-bit screen.
    for (LayerScene* s : {&narrow, &wide}) {
      moveTo(s->sprite(), 1005, 501);
      s->frame();
    }
    EXPECT_LE(worstDifference(narrow.pixels, wide.pixels), slack) << c.name << " moved";
  }
}

}  // namespace
}  // namespace qz
