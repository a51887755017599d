// The draw walk's regions through a telemetry session that captures display
// objects, read back by the python receiver: each drawn object's area in
// stage pixels (moved by the cached or filtered surface it is drawn into),
// the surfaces' own regions when rendered and when composited from what
// they held, the scale-9 and clip-layer variants, and the modified marks a
// change (of a node or of its mask) sets for one frame; and a draw into a
// bitmap, whose objects lie in the bitmap's pixels under the draw's matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"
#include "display/api/NodeEffects.h"
#include "display/render/NodeBitmapDraw.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/filters/ColorMatrixFilter.h"
#include "support/memory/TestGC.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz::tlm {
namespace {

using swf::Matrix;
using swf::Shape;

// The effects the tests give nodes, as script would (the scene's tree reads them here).
std::map<const DisplayNode*, NodeEffects>& effectsTable() {
  static std::map<const DisplayNode*, NodeEffects> table;
  return table;
}
const NodeEffects* testEffects(const DisplayNode* node) {
  auto it = effectsTable().find(node);
  return it == effectsTable().end() ? nullptr : &it->second;
}

qz::TelemetrySession* gSession = nullptr;

struct Region {
  std::string span;  ///< The record's name.
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::string name;  ///< "null" when none.
  bool modified = false;
  bool operator==(const Region&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Region& r) {
  return o << r.span << " " << r.name << " {" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "}"
           << (r.modified ? " modified" : "");
}

class RenderRegionsTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    session.setEnabled(true);
    session.setDisplayObjectCapture(true);
    gSession = &session;
    setTelemetrySessionLookup([]() -> qz::TelemetrySession* { return gSession; });
  }
  void TearDown() override {
    setTelemetrySessionLookup(nullptr);
    gSession = nullptr;
    effectsTable().clear();
    test::TestGCFixture::TearDown();
  }
  /// The region records sent since the last call, as the receiver decodes them.
  std::vector<Region> regions() {
    session.flush();
    std::vector<uint8_t> bytes(transport.bytes.begin(), transport.bytes.end());
    const std::vector<std::string> lines = test::decodeWithReceiver(QZ_TELEMETRY_RECEIVER, bytes);
    static const std::regex region(
        R"re("name": "(\.rend\.[a-z0-9.]*)".*"value": \{"__class__": "\.region", "xmin": (-?\d+), "xmax": (-?\d+), )re"
        R"re("ymin": (-?\d+), "ymax": (-?\d+), "name": (null|"[^"]*"), "symbolname": (?:null|"[^"]*"), )re"
        R"re("modified": (true|false)\})re");
    std::vector<Region> out;
    for (size_t i = seenLines; i < lines.size(); i++) {
      std::smatch m;
      // The driver's own ".rend.update" (the painted area) is not an object's.
      if (!std::regex_search(lines[i], m, region) || m[1] == ".rend.update") continue;
      std::string name = m[6];
      if (name != "null") name = name.substr(1, name.size() - 2);
      out.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), name, m[7] == "true"});
    }
    seenLines = lines.size();
    return out;
  }
  static const Region* find(const std::vector<Region>& rs, const std::string& span, const std::string& name) {
    for (const Region& r : rs)
      if (r.span == span && r.name == name) return &r;
    return nullptr;
  }
  static int count(const std::vector<Region>& rs, const std::string& span) {
    return int(std::count_if(rs.begin(), rs.end(), [&](const Region& r) { return r.span == span; }));
  }

  test::VirtualTelemetryClock clock;
  test::RecordingTransport transport;
  TelemetrySession session{transport, clock.clock()};
  size_t seenLines = 0;
};

void moveTo(DisplayNode* node, int32_t txTwips, int32_t tyTwips) {
  FixedMatrix m = node->matrix();
  m.tx = txTwips;
  m.ty = tyTwips;
  node->setMatrix(m);
  node->invalidate();
}

// Pixels below: the stage is 160 x 120, 20 twips and 4 sub-pixels a pixel.
// "cached" at (10, 10) holds "box", 20 x 10 at (5, 5) in it; "filtered" at
// (60, 10) holds "pane", 20 x 20 at (2, 3) in it; "outer" at (10, 80) holds
// "inner" at (10, 5), which holds "leaf", 20 x 10 at (3, 2): both cached,
// one surface inside the other.
test::SwfBuilder surfaceMovie() {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, {200, 40, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(0, 0, 400, 400, {40, 40, 200}), 1);
  swf::TagStream cached;
  cached.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100), .name = "box"});
  cached.showFrame();
  swf.tags.defineSprite(3, 1, cached);
  swf::TagStream filtered;
  filtered.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(40, 60), .name = "pane"});
  filtered.showFrame();
  swf.tags.defineSprite(4, 1, filtered);
  swf::TagStream inner;
  inner.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(60, 40), .name = "leaf"});
  inner.showFrame();
  swf.tags.defineSprite(5, 1, inner);
  swf::TagStream outer;
  outer.placeObject2({.depth = 1, .characterId = 5, .matrix = Matrix::translate(200, 100), .name = "inner"});
  outer.showFrame();
  swf.tags.defineSprite(6, 1, outer);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(200, 200), .name = "cached"});
  swf.tags.placeObject2({.depth = 2, .characterId = 4, .matrix = Matrix::translate(1200, 200), .name = "filtered"});
  swf.tags.placeObject2({.depth = 3, .characterId = 6, .matrix = Matrix::translate(200, 1600), .name = "outer"});
  swf.tags.showFrame();
  return swf;
}

TEST_F(RenderRegionsTest, ObjectsInSurfacesLieWhereTheSurfacesAreOnTheStage) {
  test::SwfBuilder swf = surfaceMovie();
  test::StageScene s(gc(), swf);
  s.tree().setEffectsLookup(testEffects);
  DisplayNode* cached = s.root()->childAtDepth(1);
  DisplayNode* filtered = s.root()->childAtDepth(2);
  DisplayNode* outer = s.root()->childAtDepth(3);
  DisplayNode* inner = outer->childAtDepth(1);
  effectsTable()[cached].flags = NodeEffects::kCacheAsBitmap;
  effectsTable()[outer].flags = NodeEffects::kCacheAsBitmap;
  effectsTable()[inner].flags = NodeEffects::kCacheAsBitmap;
  outer->invalidate();
  inner->invalidate();
  auto swap = std::make_unique<filters::ColorMatrixFilterRecord>();
  swap->matrix = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  swap->prepareMatrix();
  effectsTable()[filtered].flags = NodeEffects::kFilters;
  effectsTable()[filtered].filters.append(std::move(swap));
  cached->invalidate();
  filtered->invalidate();
  s.frame();
  const std::vector<Region> first = regions();
  // The objects drawn into the surfaces, in stage pixels, new this frame.
  const Region* box = find(first, ".rend.update.object", "box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(*box, (Region{".rend.update.object", 15, 35, 15, 25, "box", true}));
  const Region* pane = find(first, ".rend.update.object", "pane");
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(*pane, (Region{".rend.update.object", 62, 82, 13, 33, "pane", true}));
  // The surfaces rendered: where each lies (the cached one rounded out by the
  // pixel it keeps for its phase); the layers themselves have no object region.
  const Region* cachedSurface = find(first, ".rend.update.surface", "cached");
  ASSERT_NE(cachedSurface, nullptr);
  EXPECT_EQ(*cachedSurface, (Region{".rend.update.surface", 15, 36, 15, 26, "cached", true}));
  const Region* filteredSurface = find(first, ".rend.update.surface", "filtered");
  ASSERT_NE(filteredSurface, nullptr);
  EXPECT_EQ(*filteredSurface, (Region{".rend.update.surface", 62, 83, 13, 34, "filtered", true}));
  // Through both surfaces: the inner one's offset in the outer one added to the outer one's on the stage.
  const Region* leaf = find(first, ".rend.update.object", "leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(*leaf, (Region{".rend.update.object", 23, 43, 87, 97, "leaf", true}));
  const Region* innerSurface = find(first, ".rend.update.surface", "inner");
  ASSERT_NE(innerSurface, nullptr);
  EXPECT_EQ(*innerSurface, (Region{".rend.update.surface", 23, 44, 87, 98, "inner", true}));
  EXPECT_EQ(find(first, ".rend.update.object", "cached"), nullptr);
  EXPECT_EQ(find(first, ".rend.update.cached.surface", "cached"), nullptr);
  EXPECT_EQ(session.renderOffset(), (std::pair<int32_t, int32_t>{0, 0}));

  // Moved 30 pixels right: the same surface composited there; nothing in it drawn again and nothing modified but
  // the moved layer.
  moveTo(cached, 800, 200);
  s.frame();
  const std::vector<Region> moved = regions();
  const Region* composited = find(moved, ".rend.update.cached.surface", "cached");
  ASSERT_NE(composited, nullptr);
  EXPECT_EQ(*composited, (Region{".rend.update.cached.surface", 45, 66, 15, 26, "cached", true}));
  EXPECT_EQ(find(moved, ".rend.update.object", "box"), nullptr);
  EXPECT_EQ(count(moved, ".rend.update.surface"), 0);

  // Still: nothing is dirty, nothing is drawn.
  s.frame();
  EXPECT_EQ(regions(), std::vector<Region>{});
}

// "panel" at (10, 50), twice as wide, has a scaling grid and holds the shape
// "face"; "clipper" (a clip layer over depth 4) at (100, 10) clips "clipped";
// "masked" at (100, 60) holds "content" and is masked by "cover".
test::SwfBuilder shapesMovie() {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 600, 400, {200, 40, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(0, 0, 400, 400, {40, 160, 40}), 1);
  swf.tags.defineShape(3, Shape::rectangle(0, 0, 200, 200, {0, 0, 0}), 1);
  swf::TagStream panel;
  panel.placeObject2({.depth = 1, .characterId = 1, .name = "face"});
  panel.showFrame();
  swf.tags.defineSprite(10, 1, panel);
  swf.tags.defineScalingGrid(10, swf::Rect{100, 500, 100, 300});
  swf::TagStream masked;
  masked.placeObject2({.depth = 1, .characterId = 2, .name = "content"});
  masked.showFrame();
  swf.tags.defineSprite(11, 1, masked);
  const Matrix wide{.hasScale = true, .scaleX = 0x20000, .tx = 200, .ty = 1000};
  swf.tags.placeObject2({.depth = 1, .characterId = 10, .matrix = wide, .name = "panel"});
  swf.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = Matrix::translate(2000, 200), .name = "clipper",
                         .clipDepth = 4});
  swf.tags.placeObject2({.depth = 4, .characterId = 2, .matrix = Matrix::translate(1900, 100), .name = "clipped"});
  swf.tags.placeObject2({.depth = 5, .characterId = 11, .matrix = Matrix::translate(2000, 1200), .name = "masked"});
  swf.tags.placeObject2({.depth = 6, .characterId = 3, .matrix = Matrix::translate(2000, 1200), .name = "cover"});
  swf.tags.showFrame();
  return swf;
}

TEST_F(RenderRegionsTest, GridClipLayerAndMaskRegionsAndTheirModifiedMarks) {
  test::SwfBuilder swf = shapesMovie();
  test::StageScene s(gc(), swf);
  DisplayNode* masked = s.root()->childAtDepth(5);
  DisplayNode* cover = s.root()->childAtDepth(6);
  masked->setMaskLink(cover);
  cover->setMaskLink(masked);
  cover->setFlags(nodeflag::kIsMask);
  masked->invalidate();
  cover->invalidate();
  s.frame();
  const std::vector<Region> first = regions();
  // The face drawn through its parent's grid: 30 x 20 pixels stretched to 60 wide.
  const Region* face = find(first, ".rend.update.object.scale9", "face");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(*face, (Region{".rend.update.object.scale9", 10, 70, 50, 70, "face", true}));
  EXPECT_EQ(find(first, ".rend.update.object", "face"), nullptr);
  // The clip layer's bracket over what it clips, the clip layer's area; the clipped shape drawn in it.
  const Region* bracket = find(first, ".rend.update.object.clipbracket", "clipper");
  ASSERT_NE(bracket, nullptr);
  EXPECT_EQ(*bracket, (Region{".rend.update.object.clipbracket", 100, 110, 10, 20, "clipper", true}));
  const Region* clipped = find(first, ".rend.update.object", "clipped");
  ASSERT_NE(clipped, nullptr);
  EXPECT_EQ(*clipped, (Region{".rend.update.object", 95, 115, 5, 25, "clipped", true}));
  EXPECT_EQ(find(first, ".rend.update.object", "cover"), nullptr);  // a mask is not drawn
  const Region* content = find(first, ".rend.update.object", "content");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(*content, (Region{".rend.update.object", 100, 120, 60, 80, "content", true}));

  // The mask moves: the masked sprite counts as modified through it; its content, unchanged, does not.
  moveTo(cover, 2100, 1300);
  s.frame();
  const std::vector<Region> second = regions();
  const Region* maskedRegion = find(second, ".rend.update.object", "masked");
  ASSERT_NE(maskedRegion, nullptr);
  EXPECT_TRUE(maskedRegion->modified);
  const Region* drawnAgain = find(second, ".rend.update.object", "content");
  ASSERT_NE(drawnAgain, nullptr);
  EXPECT_EQ(*drawnAgain, (Region{".rend.update.object", 100, 120, 60, 80, "content", false}));
  // Outside the dirty area: neither the grid's face nor the clip layer's bracket.
  EXPECT_EQ(find(second, ".rend.update.object.scale9", "face"), nullptr);
  EXPECT_EQ(find(second, ".rend.update.object.clipbracket", "clipper"), nullptr);

  // The pass cleared the marks it reported: drawn again with nothing changed, nothing is modified.
  s.stage().invalidateRect(SRECT{0, 160 * 4, 0, 120 * 4});
  s.frame();
  const std::vector<Region> third = regions();
  ASSERT_NE(find(third, ".rend.update.object.scale9", "face"), nullptr);
  for (const Region& r : third) EXPECT_FALSE(r.modified) << r;
}

TEST_F(RenderRegionsTest, NoRegionsWithoutDisplayObjectCapture) {
  session.setDisplayObjectCapture(false);
  test::SwfBuilder swf = shapesMovie();
  test::StageScene s(gc(), swf);
  s.frame();
  EXPECT_EQ(regions(), std::vector<Region>{});
  EXPECT_FALSE(s.root()->childAtDepth(1)->hasFlag(nodeflag::kModified));
}

// "holder" at (10, 10) holds "box", 20 x 10 at (5, 5) in it, and "tinted",
// 20 x 20 at (30, 0), filtered: drawn into a bitmap its pixels go through a
// surface of their own before they reach the bitmap.
test::SwfBuilder drawnMovie() {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, {200, 40, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(0, 0, 400, 400, {40, 40, 200}), 1);
  swf::TagStream holder;
  holder.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100), .name = "box"});
  holder.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(600, 0), .name = "tinted"});
  holder.showFrame();
  swf.tags.defineSprite(3, 1, holder);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(200, 200), .name = "holder"});
  swf.tags.showFrame();
  return swf;
}

// A pixel (x, y) of the holder's space under the draw's matrix.
std::pair<double, double> underMatrix(const bitmap::DrawMatrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

// The bitmap pixels a rectangle of the holder's space covers under `m`.
Region drawnRegion(const bitmap::DrawMatrix& m, const char* name, double x0, double y0, double x1, double y1) {
  const std::pair<double, double> corners[4] = {underMatrix(m, x0, y0), underMatrix(m, x1, y0),
                                                underMatrix(m, x1, y1), underMatrix(m, x0, y1)};
  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (auto [x, y] : corners) {
    xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  }
  return Region{".rend.update.object", int32_t(xmin), int32_t(xmax), int32_t(ymin), int32_t(ymax), name, false};
}

TEST_F(RenderRegionsTest, ABitmapDrawsObjectsAreInTheBitmapsPixelsUnderTheDrawsMatrix) {
  test::SwfBuilder swf = drawnMovie();
  test::StageScene s(gc(), swf);
  s.tree().setEffectsLookup(testEffects);
  DisplayNode* holder = s.root()->childAtDepth(1);
  DisplayNode* tinted = holder->childAtDepth(2);
  auto swap = std::make_unique<filters::ColorMatrixFilterRecord>();
  swap->matrix = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  swap->prepareMatrix();
  effectsTable()[tinted].flags = NodeEffects::kFilters;
  effectsTable()[tinted].filters.append(std::move(swap));
  tinted->invalidate();
  s.frame();
  (void)regions();  // the frame's own
  const struct {
    const char* what;
    bitmap::DrawMatrix matrix;
  } draws[] = {
      {"doubled and moved", {2, 0, 0, 2, 7, 3}},
      {"turned a quarter", {0, 1, -1, 0, 40, 2}},
  };
  for (const auto& d : draws) {
    SCOPED_TRACE(d.what);
    bitmap::CoreRef dest(bitmap::BitmapDataCore::createBlank(120, 120, true, 0, 13));
    auto subtree = drawableSubtree(holder, testEffects);
    ASSERT_TRUE(bitmap::drawSubtree(dest.get(), *subtree, &d.matrix, nullptr, nullptr, nullptr, false, nullptr).ok());
    const std::vector<Region> drawn = regions();
    // The drawn node's own place on the stage is left out, its children's kept.
    const Region* box = find(drawn, ".rend.update.object", "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(*box, drawnRegion(d.matrix, "box", 5, 5, 25, 15));
    // The bitmap agrees: its corner pixels inside are the box's, the one left of it untouched.
    auto alpha = [&](int32_t x, int32_t y) { return dest->row(y)[x] >> 24; };
    EXPECT_EQ(alpha(box->xmin, box->ymin), 255u);
    EXPECT_EQ(alpha(box->xmax - 1, box->ymax - 1), 255u);
    EXPECT_EQ(alpha(box->xmin - 1, box->ymin), 0u);
    // Filtered through a surface of its own: that surface's place in the bitmap added back.
    const Region* filtered = find(drawn, ".rend.update.object", "tinted");
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(*filtered, drawnRegion(d.matrix, "tinted", 30, 0, 50, 20));
    const Region* whole = find(drawn, ".rend.update.object", "holder");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(*whole, drawnRegion(d.matrix, "holder", 5, 0, 50, 20));
    EXPECT_EQ(session.renderOffset(), (std::pair<int32_t, int32_t>{0, 0}));
  }
  // Without capture the draw sends none.
  session.setDisplayObjectCapture(false);
  bitmap::CoreRef dest(bitmap::BitmapDataCore::createBlank(120, 120, true, 0, 13));
  auto subtree = drawableSubtree(holder, testEffects);
  const bitmap::DrawMatrix plain;
  ASSERT_TRUE(bitmap::drawSubtree(dest.get(), *subtree, &plain, nullptr, nullptr, nullptr, false, nullptr).ok());
  EXPECT_EQ(regions(), std::vector<Region>{});
}

}  // namespace
}  // namespace qz::tlm
