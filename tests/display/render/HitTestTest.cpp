// Hit testing: shapes against an independent winding-number reference
// (python3), through matrices too; and the interactive target search over
// a tree with mouseEnabled, mouseChildren, clip layers, masks, invisible
// nodes, hit areas and buttons; scroll rectangles, hit where a frame
// draws their content.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/api/DisplayTree.h"
#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/render/HitTest.h"
#include "display/render/Node3D.h"
#include "display/render/NodeGeometry.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

std::vector<std::string> runReference(const std::string& input) {
  std::string path = ::testing::TempDir() + "winding-" + std::to_string(::getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "w");
  fputs(input.c_str(), f);
  fclose(f);
  std::string cmd = std::string("python3 ") + QZ_WINDING_REF + " < " + path;
  std::vector<std::string> lines;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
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

// A random shape of a few closed contours, straight and curved, each with
// one fill on one side (sometimes a second fill), written for the reference too.
struct RandomShape {
  swf::Shape shape;
  std::string reference;
  bool winding = false;
};

RandomShape makeShape(std::mt19937& rng, bool winding) {
  std::uniform_int_distribution<int> coord(0, 4000), count(3, 7), coin(0, 3);
  RandomShape out;
  out.winding = winding;
  out.shape.fills = {swf::FillStyle{.color = {255, 0, 0, 255}}, swf::FillStyle{.color = {0, 0, 255, 255}}};
  out.reference = std::string("shape ") + (winding ? "nonzero" : "evenodd") + "\n";
  int contours = 1 + coin(rng) % 3;
  for (int k = 0; k < contours; ++k) {
    int n = count(rng);
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < n; ++i) v.push_back({coord(rng), coord(rng)});
    // fill0 or fill1 (or both, two different fills) on this contour.
    int pick = coin(rng);
    uint32_t f0 = pick == 0 ? 1 : pick == 3 ? 2 : 0;
    uint32_t f1 = pick == 0 ? 0 : 1;
    out.shape.moveTo(v[0].first, v[0].second).styles(f0, f1, 0);
    for (int i = 0; i < n; ++i) {
      auto [sx, sy] = v[size_t(i)];
      auto [ax, ay] = v[size_t((i + 1) % n)];
      int cx, cy;
      if (coin(rng) < 2) {
        cx = coord(rng);
        cy = coord(rng);
        out.shape.curveBy(cx - sx, cy - sy, ax - cx, ay - cy);
      } else {
        cx = (sx + ax) / 2;
        cy = (sy + ay) / 2;
        out.shape.lineBy(ax - sx, ay - sy);
      }
      out.reference += "edge " + std::to_string(f0) + " " + std::to_string(f1) + " " + std::to_string(sx) + " " +
                       std::to_string(sy) + " " + std::to_string(cx) + " " + std::to_string(cy) + " " +
                       std::to_string(ax) + " " + std::to_string(ay) + "\n";
    }
  }
  return out;
}

TEST(ShapeHitTest, ShapesAgreeWithAWindingNumberReference) {
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<int> coord(-200, 4200);
  constexpr int kShapes = 24, kPoints = 150;
  test::SwfBuilder swf;
  std::vector<RandomShape> shapes;
  std::string input;
  std::vector<SPOINT> points;
  for (int s = 0; s < kShapes; ++s) {
    shapes.push_back(makeShape(rng, s % 3 == 2));
    // DefineShape4 with the winding flag for the non-zero ones, DefineShape3 else.
    if (shapes.back().winding) {
      swf.tags.defineShape(uint16_t(s + 1), shapes.back().shape, 4, std::nullopt, std::nullopt, 0x04);
    } else {
      swf.tags.defineShape(uint16_t(s + 1), shapes.back().shape, 3);
    }
    input += shapes.back().reference;
    for (int i = 0; i < kPoints; ++i) {
      SPOINT p{coord(rng), coord(rng)};
      points.push_back(p);
      input += "point " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    }
  }
  test::TestPlayerLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(swf.open(movie));
  test::runToStop(movie);
  std::vector<std::string> expected = runReference(input);
  ASSERT_EQ(expected.size(), points.size()) << "python3 reference failed";
  // The same points through a matrix: scaled by 1.5, turned a quarter, moved.
  FixedMatrix m{0, 0x18000, -0x18000, 0, 10000, -3000, MatrixMode::Fixed16};
  int compared = 0, inside = 0;
  for (int s = 0; s < kShapes; ++s) {
    const CharacterRecord* c = movie.findCharacter(uint16_t(s + 1));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < kPoints; ++i) {
      size_t k = size_t(s * kPoints + i);
      if (expected[k] == "near") continue;
      bool want = expected[k] == "1";
      SPOINT p = points[k];
      EXPECT_EQ(shapeContainsPoint(c, FixedMatrix{}, p), want) << "shape " << s << " point " << p.x << "," << p.y;
      SPOINT q;
      FixedMatrix::transformPoint(m, p, q);
      EXPECT_EQ(shapeContainsPoint(c, m, q), want) << "shape " << s << " mapped point " << p.x << "," << p.y;
      ++compared;
      inside += want;
    }
  }
  // The sample must exercise both answers.
  EXPECT_GT(inside, compared / 10);
  EXPECT_LT(inside, compared * 9 / 10);
  EXPECT_FALSE(link.aborted);
}

TEST(ShapeHitTest, DamagedShapeRecordsNeverReadPastTheirTag) {
  // A shape whose records are cut short at every length: no crash, no hit
  // outside what was read, and no read beyond the body (ASan watches).
  swf::Shape shape = swf::Shape::rectangle(0, 0, 1000, 1000, {255, 0, 0});
  swf::ByteWriter w;
  swf::writeShapeWithStyle(w, shape, 3);
  std::vector<uint8_t> full = w.data();
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    CharacterRecord r;
    r.init(nullptr, 1, CharacterKind::Shape, 32);
    std::vector<uint8_t> body(full.begin(), full.begin() + std::ptrdiff_t(cut));
    r.body = body.data();
    r.bodyLength = int32_t(body.size());
    bool inside = shapeContainsPoint(&r, FixedMatrix{}, SPOINT{500, 500});
    // What a prefix holds are edges of the rectangle: never a hit outside it.
    EXPECT_FALSE(shapeContainsPoint(&r, FixedMatrix{}, SPOINT{5000, 5000})) << cut;
    EXPECT_FALSE(shapeContainsPoint(&r, FixedMatrix{}, SPOINT{-500, 500})) << cut;
    if (cut == full.size()) {
      EXPECT_TRUE(inside) << "the whole shape holds its centre";
    }
  }
}

// ---- The interactive target search -------------------------------------------------------

class TargetHooks : public NodeScriptHooks {
 public:
  uint8_t mouseFlags(DisplayNode* node) override {
    auto it = flags.find(node);
    return it == flags.end() ? uint8_t(mouseflag::kEnabled | mouseflag::kChildren) : it->second;
  }
  DisplayNode* hitArea(DisplayNode* node) override {
    auto it = areas.find(node);
    return it == areas.end() ? nullptr : it->second;
  }
  std::map<DisplayNode*, uint8_t> flags;
  std::map<DisplayNode*, DisplayNode*> areas;
};

class TargetSearchTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    previousHooks_ = &NodeScriptHooks::current();  // the script side's, put back after
    NodeScriptHooks::install(&hooks_);
    test::SwfBuilder swf;
    swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 1000, 1000, {255, 0, 0}), 1);
    // A triangle over (0,0) (1000,0) (0,1000): its bounds hold points its shape does not.
    swf::Shape tri;
    tri.fills = {swf::FillStyle{.color = {0, 255, 0, 255}}};
    tri.moveTo(0, 0).styles(0, 1, 0).lineBy(1000, 0).lineBy(-1000, 1000).lineBy(0, -1000);
    swf.tags.defineShape(2, tri, 1);
    // The square again, drawn the other way round.
    swf::Shape back;
    back.fills = {swf::FillStyle{.color = {0, 0, 255, 255}}};
    back.moveTo(0, 0).styles(0, 1, 0).lineBy(0, 1000).lineBy(1000, 0).lineBy(0, -1000).lineBy(-1000, 0);
    swf.tags.defineShape(3, back, 1);
    // Two squares overlapping by half, both drawn the same way, one fill.
    swf::Shape twice;
    twice.fills = {swf::FillStyle{.color = {0, 0, 255, 255}}};
    twice.moveTo(0, 0).styles(0, 1, 0).lineBy(1000, 0).lineBy(0, 1000).lineBy(-1000, 0).lineBy(0, -1000);
    twice.moveTo(500, 0).lineBy(1000, 0).lineBy(0, 1000).lineBy(-1000, 0).lineBy(0, -1000);
    swf.tags.defineShape(4, twice, 1);
    ASSERT_TRUE(swf.open(movie_));
    test::runToStop(movie_);
    stage_ = node(nullptr, "stage", 0, 0, 0);
  }
  void TearDown() override {
    NodeScriptHooks::install(previousHooks_);
    held_.clear();
    root_.reset();
    test::TestGCFixture::TearDown();
  }
  // A visible node of character `id` (0: a script container) under
  // `parent`, translated by (x, y), with a peer when `peer`.
  DisplayNode* node(DisplayNode* parent, const char* name, uint16_t id, int32_t x, int32_t y, bool peer = true) {
    DisplayNode* n = DisplayNode::create(gc(), id ? movie_.findCharacter(id) : nullptr);
    n->setFlags(nodeflag::kVisible);
    if (name) n->setName(name);
    FixedMatrix m;
    m.tx = x;
    m.ty = y;
    n->setMatrix(m);
    if (peer) n->setScriptObject(test::TestCounted::make(gc(), 1));
    if (parent) parent->linkChildBefore(n, nullptr);
    held_.push_back(n);
    root_ = std::make_unique<CollectorRoot>(gc(), held_.data(), held_.size() * sizeof(DisplayNode*));
    return n;
  }
  std::string targetAt(int32_t x, int32_t y) {
    DisplayNode* t = findInteractiveTarget(stage_, SPOINT{x, y});
    return t ? (t->hasName() ? t->name() : "?") : "-";
  }

  test::TestPlayerLink link_;
  SwfContent movie_{&link_};
  TargetHooks hooks_;
  NodeScriptHooks* previousHooks_ = nullptr;
  std::vector<DisplayNode*> held_;
  std::unique_ptr<CollectorRoot> root_;
  DisplayNode* stage_ = nullptr;
};

TEST_F(TargetSearchTest, TheTopmostSpriteOverContentIsTheTarget) {
  DisplayNode* a = node(stage_, "a", 0, 0, 0);
  node(a, nullptr, 1, 0, 0);  // square 0..1000
  DisplayNode* b = node(stage_, "b", 0, 500, 0);
  node(b, nullptr, 2, 0, 0);  // triangle from (500,0)
  struct Case {
    int32_t x, y;
    const char* target;
  };
  for (Case k : {Case{100, 100, "a"}, Case{600, 100, "b"}, Case{1400, 100, "b"}, Case{1400, 900, "-"},
                 Case{900, 900, "a"},  // inside b's bounds, outside its triangle
                 Case{2000, 2000, "-"}}) {
    EXPECT_EQ(targetAt(k.x, k.y), k.target) << k.x << "," << k.y;
  }
  // Invisible nodes are passed over.
  b->clearFlags(nodeflag::kVisible);
  EXPECT_EQ(targetAt(600, 100), "a");
}

TEST_F(TargetSearchTest, MouseChildrenAndMouseEnabledDecideWhoAnswers) {
  DisplayNode* outer = node(stage_, "outer", 0, 0, 0);
  DisplayNode* inner = node(outer, "inner", 0, 0, 0);
  node(inner, nullptr, 1, 0, 0);
  EXPECT_EQ(targetAt(10, 10), "inner");
  hooks_.flags[outer] = mouseflag::kEnabled;  // mouseChildren off: the outer sprite answers
  EXPECT_EQ(targetAt(10, 10), "outer");
  hooks_.flags[outer] = 0;  // neither: nothing below it answers
  EXPECT_EQ(targetAt(10, 10), "-");
  hooks_.flags[outer] = mouseflag::kChildren;  // children only
  EXPECT_EQ(targetAt(10, 10), "inner");
  hooks_.flags[inner] = mouseflag::kChildren;
  EXPECT_EQ(targetAt(10, 10), "-");
}

TEST_F(TargetSearchTest, AClipLayerHidesTheSiblingsItClipsOutsideItsShape) {
  DisplayNode* s = node(stage_, "s", 0, 0, 0);
  DisplayNode* clip = node(s, "clip", 2, 0, 0, false);  // the triangle clips depths up to 5
  clip->setDepth(1);
  clip->setClipDepth(5);
  DisplayNode* under = node(s, "under", 0, 0, 0);
  under->setDepth(3);
  node(under, nullptr, 1, 0, 0);
  DisplayNode* above = node(s, "above", 0, 2000, 0);
  above->setDepth(9);
  node(above, nullptr, 1, 0, 0);
  EXPECT_EQ(targetAt(100, 100), "under");  // inside the triangle
  EXPECT_EQ(targetAt(900, 900), "-");      // outside it: the clipped square is hidden
  EXPECT_EQ(targetAt(2100, 100), "above");  // past the clip depth
  clip->clearFlags(nodeflag::kVisible);     // a clip clips whether shown or not
  EXPECT_EQ(targetAt(100, 100), "under");
  EXPECT_EQ(targetAt(900, 900), "-");
}

// From SWF 6 a clip layer holds a point where the winding of all its
// one-sided edges, across its whole subtree, is not zero; SWF 5 content
// tests the clip's own shape by its fill rule.
TEST_F(TargetSearchTest, ClipLayersHoldWhereTheirWindingSumIsNotZero) {
  test::SwfBuilder old(5, false);
  test::TestPlayerLink oldLink;
  SwfContent oldMovie(&oldLink);
  ASSERT_TRUE(old.open(oldMovie));
  struct Case {
    const char* what;
    bool swf5;
    std::vector<std::pair<uint16_t, int32_t>> clipShapes;  // character, x
    int32_t x;
    const char* target;
  };
  const Case cases[] = {
      {"one square", false, {{1, 0}, {3, 500}}, 200, "under"},
      {"opposite squares cancel where they overlap", false, {{1, 0}, {3, 500}}, 700, "-"},
      {"the other square alone", false, {{1, 0}, {3, 500}}, 1200, "under"},
      {"same-way squares add up in their overlap", false, {{4, 0}}, 700, "under"},
      {"SWF 5: the overlap is a hole by the fill rule", true, {{4, 0}}, 700, "-"},
      {"SWF 5: outside the overlap", true, {{4, 0}}, 200, "under"},
  };
  for (const Case& c : cases) {
    DisplayNode* s = node(stage_, "s", 0, 0, 0);
    // A clip of its own shape (SWF 5 takes only that) or a container of shapes.
    DisplayNode* clip = c.swf5 ? node(s, "clip", c.clipShapes[0].first, 0, 0, false) : node(s, "clip", 0, 0, 0, false);
    if (c.swf5) clip->setTimeline(&oldMovie, false);
    for (const auto& [id, x] : c.swf5 ? decltype(c.clipShapes){} : c.clipShapes) node(clip, nullptr, id, x, 0, false);
    clip->setDepth(1);
    clip->setClipDepth(5);
    DisplayNode* under = node(s, "under", 0, 0, 0);
    under->setDepth(3);
    node(under, nullptr, 1, 0, 0);
    node(under, nullptr, 1, 1000, 0);
    EXPECT_EQ(targetAt(c.x, 500), c.target) << c.what;
    stage_->unlinkChild(s);
  }
}

TEST_F(TargetSearchTest, CollectedHitsAreEveryContentUnderThePointInOrder) {
  DisplayNode* a = node(stage_, "a", 0, 0, 0);
  node(a, "sq", 1, 0, 0);
  node(a, "tri", 2, 0, 0);
  DisplayNode* b = node(stage_, "b", 0, 500, 0);
  node(b, "sq2", 1, 0, 0);
  node(b, "hidden", 1, 0, 0)->clearFlags(nodeflag::kVisible);
  struct Case {
    int32_t x, y;
    const char* names;
  };
  for (Case k : {Case{100, 100, "sq tri"}, Case{700, 100, "sq tri sq2"}, Case{900, 900, "sq sq2"}, Case{1400, 100, "sq2"},
                 Case{3000, 3000, ""}}) {
    std::vector<DisplayNode*> hits;
    EXPECT_EQ(collectHits(stage_, FixedMatrix{}, SPOINT{k.x, k.y}, false, hits), *k.names != 0);
    std::string names;
    for (DisplayNode* n : hits) names += (names.empty() ? "" : " ") + n->name();
    EXPECT_EQ(names, k.names) << k.x << "," << k.y;
  }
}

// Touch tolerance: a small object near the point is found through its
// nearest outline vertex; a large one is not grown; inside a large exact
// target a small nearby one wins when it is close enough.
TEST_F(TargetSearchTest, TouchesFindSmallObjectsNearThePoint) {
  auto scaled = [&](DisplayNode* parent, const char* name, int32_t x, int32_t y, int32_t size) {
    DisplayNode* s = node(parent, name, 0, x, y);
    DisplayNode* shape = node(s, nullptr, 1, 0, 0, false);
    FixedMatrix m;
    m.a = m.d = int32_t(int64_t(size) * 0x10000 / 1000);
    shape->setMatrix(m);
    return s;
  };
  const SRECT everywhere{-100000, 100000, -100000, 100000};
  auto name = [](DisplayNode* n) { return n ? n->name() : std::string("-"); };
  DisplayNode* small = scaled(stage_, "small", 1000, 1000, 40);
  HitRecord record;
  record.init(SPOINT{1050, 1020}, 200, 200, everywhere);
  EXPECT_EQ(findInteractiveTarget(stage_, SPOINT{1050, 1020}, &record), nullptr);
  ASSERT_EQ(record.target, small);
  EXPECT_EQ(record.candidatePoint.x, 1040);
  EXPECT_NEAR(record.distance, 22, 1);  // to (1040, 1000) or (1040, 1040)
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{1050, 1020}, 200, 200, everywhere, 400, 10)), "small");
  // Outside the area the candidate is not taken.
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{1050, 1020}, 200, 200, SRECT{0, 1020, 0, 1020}, 400, 10)), "-");
  stage_->unlinkChild(small);
  // A large object's area does not grow.
  DisplayNode* large = scaled(stage_, "large", 0, 0, 4000);
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{4100, 1000}, 200, 200, everywhere, 400, 10)), "-");
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{3900, 1000}, 200, 200, everywhere, 400, 10)), "large");
  // A small button inside it, touched just beside: close enough, it wins.
  scaled(large, "button", 1000, 1000, 40);
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{1050, 1020}, 200, 200, everywhere, 400, 10)), "button");
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{1050, 1020}, 200, 200, everywhere, 10, 10)), "large");
  EXPECT_EQ(name(touchTarget(stage_, SPOINT{1020, 1020}, 200, 200, everywhere, 400, 10)), "button");  // exact
}

TEST_F(TargetSearchTest, MasksHitAreasAndButtonHitStates) {
  DisplayNode* masked = node(stage_, "masked", 0, 0, 0);
  node(masked, nullptr, 1, 0, 0);
  DisplayNode* mask = node(stage_, "mask", 2, 0, 0, false);
  masked->setMaskLink(mask);
  mask->setMaskLink(masked);
  mask->setFlags(nodeflag::kIsMask);
  mask->clearFlags(nodeflag::kVisible);
  EXPECT_EQ(targetAt(100, 100), "masked");
  EXPECT_EQ(targetAt(900, 900), "-");

  // A hit area answers for its sprite, wherever it is and shown or not.
  DisplayNode* sprite = node(stage_, "sprite", 0, 5000, 0);
  node(sprite, nullptr, 1, 0, 0);
  DisplayNode* area = node(stage_, "area", 1, 8000, 0);
  area->clearFlags(nodeflag::kVisible);
  hooks_.areas[sprite] = area;
  hooks_.flags[sprite] = mouseflag::kEnabled;
  EXPECT_EQ(targetAt(5100, 100), "-");
  EXPECT_EQ(targetAt(8100, 100), "sprite");

  // A script button is hit through its hitTestState only; its shown state is no target.
  test::SwfBuilder bswf;
  bswf.tags.defineButton(7, 2, false, {swf::ButtonRecord{.characterId = 0}}, {});
  test::TestPlayerLink blink;
  SwfContent bmovie(&blink);
  ASSERT_TRUE(bswf.open(bmovie));
  test::runToStop(bmovie);
  DisplayNode* button = node(stage_, "button", 0, 0, 3000);
  button->setCharacter(bmovie.findCharacter(7));
  ASSERT_EQ(button->kind(), int32_t(CharacterKind::Button));
  node(button, "up", 1, 0, 0);
  DisplayNode* hit = node(nullptr, "hit", 2, 0, 0, false);
  EXPECT_EQ(targetAt(100, 3100), "-");  // no hitTestState yet
  hooks_.areas[button] = hit;
  EXPECT_EQ(targetAt(100, 3100), "button");
  EXPECT_EQ(targetAt(900, 3900), "-");  // in the up state's square, outside the hit triangle
}

TEST_F(TargetSearchTest, HitTestPointByBoundsOrByShape) {
  DisplayNode* s = node(stage_, "s", 0, 100, 100);
  node(s, nullptr, 2, 0, 0);
  struct Case {
    int32_t x, y;
    bool bounds, shape;
  };
  for (Case k : {Case{200, 200, true, true}, Case{1000, 1000, true, false}, Case{1100, 1100, true, false},
                 Case{1101, 100, false, false}}) {
    EXPECT_EQ(hitTestPoint(s, SPOINT{k.x, k.y}, false), k.bounds) << k.x << "," << k.y;
    EXPECT_EQ(hitTestPoint(s, SPOINT{k.x, k.y}, true), k.shape) << k.x << "," << k.y;
  }
}

TEST_F(TargetSearchTest, ADeepScriptTreeIsSearchedWithoutRunningOutOfStack) {
  DisplayNode* p = stage_;
  for (int i = 0; i < 5000; ++i) p = node(p, "deep", 0, 0, 0);
  node(p, nullptr, 1, 0, 0);
  EXPECT_EQ(targetAt(10, 10), "-");  // below the search's depth limit
  SRECT b = nodeBounds(stage_, true, false);
  EXPECT_EQ(b.xmax, 1000);
}

// The search passes over what cannot hold a target, over subtrees whose
// bounds lie away from the point, and searches children top down; on random
// scenes, before and after they change, it must name what the plain walk
// over every node names, touch candidates included.
TEST_F(TargetSearchTest, TheSearchAgreesWithThePlainWalkOnRandomScenes) {
  test::SwfBuilder bswf;
  bswf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 300, 300, {0, 0, 255}), 1);
  bswf.tags.defineButton(7, 2, false, {swf::ButtonRecord{.characterId = 1, .matrix = swf::Matrix::translate(50, 0)}}, {});
  test::TestPlayerLink blink;
  SwfContent bmovie(&blink);
  ASSERT_TRUE(bswf.open(bmovie));
  test::runToStop(bmovie);
  std::mt19937 rng(20261219);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const SRECT everywhere{-100000, 100000, -100000, 100000};
  // A frame's calculation step over the scene: scroll rectangles count
  // from the frame that draws them.
  PlayerStage frameStage;
  NodeStageTree frameTree(stage_, nullptr);  // goes first: its layers hold the stage's records
  frameStage.setTree(&frameTree);
  auto drawFrame = [&] {
    frameTree.noteChanges(frameStage);
    frameStage.calculate();
  };
  for (int round = 0; round < 25; ++round) {
    DisplayNode* top = node(stage_, "top", 0, pick(400), pick(400));
    std::vector<DisplayNode*> containers{top}, all{top};
    for (int i = 0; i < 40; ++i) {
      DisplayNode* parent = containers[size_t(pick(int(containers.size())))];
      int what = pick(10);
      std::string name = "n" + std::to_string(i);
      DisplayNode* n;
      if (what < 4) {
        n = node(parent, name.c_str(), 0, pick(3000) - 1000, pick(3000) - 1000);
        containers.push_back(n);
      } else if (what == 4) {
        n = node(parent, name.c_str(), 0, pick(3000) - 1000, pick(3000) - 1000, pick(2) == 0);
        n->setCharacter(bmovie.findCharacter(7));  // a button: by its records, or by a hit state with a peer
        if (n->scriptObject()) hooks_.areas[n] = all[size_t(pick(int(all.size())))];
      } else {
        n = node(parent, name.c_str(), uint16_t(1 + pick(4)), pick(2000) - 1000, pick(2000) - 1000, false);
      }
      FixedMatrix m = n->matrix();
      double angle = pick(4) == 0 ? pick(360) * 3.14159265358979 / 180 : 0, scale = 0.25 + pick(8) * 0.25;
      m.a = m.d = int32_t(std::lround(std::cos(angle) * scale * 65536));
      m.b = int32_t(std::lround(std::sin(angle) * scale * 65536));
      m.c = -m.b;
      n->setMatrix(m);
      switch (pick(12)) {
        case 0: n->clearFlags(nodeflag::kVisible); break;
        case 1: hooks_.flags[n] = uint8_t(pick(4)); break;
        case 2: {  // a clip layer over the siblings after it
          n->setDepth(1 + pick(3));
          n->setClipDepth(uint16_t(n->depth() + pick(3)));
          break;
        }
        case 3: {  // masked by another node of the scene
          DisplayNode* mask = all[size_t(pick(int(all.size())))];
          if (mask->isSelfOrAncestorOf(n) || mask->hasFlag(nodeflag::kIsMask)) break;
          n->setMaskLink(mask);
          mask->setMaskLink(n);
          mask->setFlags(nodeflag::kIsMask);
          break;
        }
        case 4: {  // turned in 3D
          Transform3DState* t = make3D(n);
          Matrix3D::prependAxisRotation(t->local, pick(2), (pick(120) - 60) * 3.14159265358979 / 180);
          t->local.m[14] += float(pick(2000));
          break;
        }
        case 5:
          if (!containers.empty()) hooks_.areas[n] = all[size_t(pick(int(all.size())))];
          break;
        case 6: {  // scrolled: a box of its content
          NodeEffects& e = writableNodeEffects(n);
          e.flags |= NodeEffects::kScrollRect;
          e.scrollX = pick(1000) - 500, e.scrollY = pick(1000) - 500;
          e.scrollWidth = pick(1500), e.scrollHeight = pick(1500);
          break;
        }
        default: break;
      }
      if (n->depth() == 0) n->setDepth(1 + pick(8));
      all.push_back(n);
    }
    auto agree = [&](int points, int phase) {
      for (int k = 0; k < points; ++k) {
        SPOINT p{pick(5000) - 1000, pick(5000) - 1000};
        DisplayNode* quick = findInteractiveTarget(stage_, p);
        DisplayNode* full = findInteractiveTargetByFullWalk(stage_, p);
        ASSERT_EQ(quick, full) << "round " << round << "." << phase << " at " << p.x << "," << p.y;
        HitRecord a, b;
        a.init(p, 200, 150, everywhere);
        b.init(p, 200, 150, everywhere);
        ASSERT_EQ(findInteractiveTarget(stage_, p, &a), findInteractiveTargetByFullWalk(stage_, p, &b));
        ASSERT_EQ(a.target, b.target) << "round " << round << "." << phase << " at " << p.x << "," << p.y;
        ASSERT_EQ(a.distance, b.distance);
      }
    };
    drawFrame();
    agree(200, 0);
    // The scene changes after it was searched: moved, scaled, moved to
    // another parent, turned 3D, given a grid or new content.
    for (int phase = 1; phase <= 3 && !HasFatalFailure(); ++phase) {
      for (int change = 0; change < 4; ++change) {
        DisplayNode* n = all[size_t(1 + pick(int(all.size()) - 1))];
        switch (pick(6)) {
          case 0: {
            FixedMatrix m = n->matrix();
            m.tx += pick(2000) - 1000;
            m.a = int32_t(int64_t(m.a) * (1 + pick(3)) / 2);
            n->setMatrix(m);
            break;
          }
          case 1: {
            DisplayNode* to = containers[size_t(pick(int(containers.size())))];
            if (n->isSelfOrAncestorOf(to) || !n->parent()) break;
            n->parent()->unlinkChild(n);
            to->linkChildBefore(n, nullptr);
            break;
          }
          case 2: make3D(n)->local.m[14] += float(pick(1000)); break;
          case 3: n->setScale9Grid(SRECT{100, 300, 100, 300}); break;
          case 4: {  // scrolled elsewhere, as script does it
            NodeEffects& e = writableNodeEffects(n);
            e.flags |= NodeEffects::kScrollRect;
            e.scrollX += pick(1000) - 500;
            e.scrollWidth = pick(1500), e.scrollHeight = pick(1500);
            n->invalidate();
            break;
          }
          default:
            node(containers[size_t(pick(int(containers.size())))], "late", uint16_t(1 + pick(4)), pick(3000) - 1000,
                 pick(3000) - 1000, false);
            break;
        }
      }
      // Before the frame that draws the changes, and after it.
      agree(30, phase);
      drawFrame();
      agree(100, phase);
    }
    hooks_.flags.clear();
    hooks_.areas.clear();
    frameTree.releaseRenderData();
    stage_->unlinkChild(top);
  }
}

// A sprite scrolled by (300, 200) twips with a 600 x 400 box, at (200, 0)
// inside a parent scaled 2 at (1000, 0): a point in the sprite's space is
// (stage - (1400, 0)) / 2, its content lies at that point plus the scroll.
// Its child d, a green square 0..1000 at (-400, -500), shows its lower
// right corner in the box's top left; c, a blue one at (700, 400), its
// upper left corner in the box's lower right; the rest of the box and
// everything outside it shows the background.
class ScrollRectHitTest : public test::TestGCFixture {
 protected:
  void buildScene() {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 1000, 1000, {40, 60, 220}), 1);
    swf.tags.defineShape(2, swf::Shape::rectangle(0, 0, 1000, 1000, {30, 170, 60}), 1);
    for (uint16_t id : {1, 2}) {
      swf::TagStream square;
      square.placeObject2({.depth = 1, .characterId = id});
      square.showFrame();
      swf.tags.defineSprite(uint16_t(10 + id), 1, square);
    }
    swf::TagStream scrolled;
    scrolled.placeObject2({.depth = 1, .characterId = 11, .matrix = swf::Matrix::translate(700, 400)});
    scrolled.placeObject2({.depth = 2, .characterId = 12, .matrix = swf::Matrix::translate(-400, -500)});
    scrolled.showFrame();
    swf.tags.defineSprite(20, 1, scrolled);
    swf::TagStream parent;
    parent.placeObject2({.depth = 1, .characterId = 20, .matrix = swf::Matrix::translate(200, 0)});
    parent.showFrame();
    swf.tags.defineSprite(30, 1, parent);
    swf.tags.placeObject2(
        {.depth = 1, .characterId = 30, .matrix = swf::Matrix{.hasScale = true, .scaleX = 0x20000, .scaleY = 0x20000, .tx = 1000}});
    swf.tags.showFrame();
    scene = std::make_unique<test::StageScene>(gc(), swf, kPixelPremultiplied32);
    stage = scene->root()->parent();
    sprite = scene->root()->childAtDepth(1)->childAtDepth(1);
    ASSERT_NE(sprite, nullptr);
    c = sprite->childAtDepth(1);
    d = sprite->childAtDepth(2);
    ASSERT_TRUE(c && d);
    NodeEffects& e = writableNodeEffects(sprite);
    e.flags |= NodeEffects::kScrollRect;
    e.scrollX = 300, e.scrollY = 200, e.scrollWidth = 600, e.scrollHeight = 400;
    sprite->dropHitBounds();
    sprite->invalidate();
    scene->frame();
  }

  // The scene goes before the collector it lives in.
  void TearDown() override {
    scene.reset();
    test::TestGCFixture::TearDown();
  }

  std::unique_ptr<test::StageScene> scene;
  DisplayNode* stage = nullptr;
  DisplayNode* sprite = nullptr;
  DisplayNode* c = nullptr;
  DisplayNode* d = nullptr;
};

TEST_F(ScrollRectHitTest, ContentIsHitWhereTheFrameDrawsIt) {
  buildScene();
  ASSERT_FALSE(HasFatalFailure());
  auto s = CpuBitmapSurface::create(test::StageScene::kW, test::StageScene::kH, kPixelPremultiplied32);
  for (int32_t y = 0; y < test::StageScene::kH; y++)
    for (int32_t x = 0; x < test::StageScene::kW; x++) s->row32(y)[x] = scene->pixels[size_t(y) * test::StageScene::kW + x];
  rastertest::writePng(*s, "hit_scroll_rect");

  struct Case {
    int32_t x, y;  // stage twips
    const DisplayNode* target;
    const char* what;
  };
  const Case cases[] = {
      {1500, 100, d, "box (50,50), content (350,250) in d"},
      {1300, 100, nullptr, "left of the box; d's content there is clipped"},
      {1500, -100, nullptr, "above the box; d's content there is clipped"},
      {2100, 300, nullptr, "box (350,150), content (650,350) between d and c"},
      {2400, 600, c, "box (500,300), content (800,500) in c"},
      {2700, 600, nullptr, "right of the box; c's content there is clipped"},
      {2400, 900, nullptr, "below the box; c's content there is clipped"},
      {2580, 780, c, "box (590,390), its last pixel, content in c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const SPOINT p{k.x, k.y};
    EXPECT_EQ(findInteractiveTarget(stage, p), k.target);
    EXPECT_EQ(findInteractiveTargetByFullWalk(stage, p), k.target);
    EXPECT_EQ(hitTestPoint(c, p, true), k.target == c);
    EXPECT_EQ(hitTestPoint(d, p, true), k.target == d);
    EXPECT_EQ(hitTestPoint(sprite, p, true), k.target != nullptr);
    std::vector<DisplayNode*> hits;
    EXPECT_EQ(collectHits(stage, FixedMatrix{}, p, false, hits), k.target != nullptr);
    // The frame shows what is hit: the pixel the point lies in.
    if (k.y >= 0) {
      uint32_t px = scene->pixels[size_t(k.y / 20) * test::StageScene::kW + size_t(k.x / 20)];
      uint32_t want = k.target == c ? 0xFF283CDCu : k.target == d ? 0xFF1EAA3Cu : test::StageScene::kBackground;
      EXPECT_EQ(px & 0xFFFFFF, want & 0xFFFFFF) << std::hex << px;
    }
  }
}

// A point in the space of content inside the scrolled sprite goes to the
// stage where the frame draws it, and back. c's (u, v) is drawn at
// (2200 + 2u, 400 + 2v), d's at (2u, 2v - 1400); the sprite's own space
// is not moved by its scroll: (1400 + 2u, 2v). hitTestPoint without
// shapeFlag takes the drawn bounds, inside the sprite's box only.
// A mask inside a scrolled sprite clips where the frame draws the sprite's
// content: d, moved to (500, 300) in the sprite, masks c; what shows is c
// inside both d and the box, (700..900, 400..600) in the sprite, which is
// pixels (110..130, 20..40) of the stage.
TEST_F(ScrollRectHitTest, AMaskInsideAScrolledSpriteClipsWhereItIsDrawn) {
  buildScene();
  ASSERT_FALSE(HasFatalFailure());
  FixedMatrix moved;
  moved.tx = 500, moved.ty = 300;
  d->setMatrix(moved);
  c->setMaskLink(d);
  d->setMaskLink(c);
  d->setFlags(nodeflag::kIsMask);
  c->invalidate(nodeflag::kChanged | nodeflag::kMaskChanged);
  d->invalidate();
  scene->frame();
  auto s = CpuBitmapSurface::create(test::StageScene::kW, test::StageScene::kH, kPixelPremultiplied32);
  for (int32_t y = 0; y < test::StageScene::kH; y++)
    for (int32_t x = 0; x < test::StageScene::kW; x++) s->row32(y)[x] = scene->pixels[size_t(y) * test::StageScene::kW + x];
  rastertest::writePng(*s, "hit_scroll_rect_mask");
  const uint32_t background = scene->pixels[0];
  for (int32_t y = 0; y < 60; y++) {
    for (int32_t x = 90; x < 150; x++) {
      const bool inside = x >= 110 && x < 130 && y >= 20 && y < 40;
      const uint32_t px = scene->pixels[size_t(y) * test::StageScene::kW + size_t(x)];
      ASSERT_EQ(px != background, inside) << "pixel " << x << "," << y;
    }
  }
}

// What script does to the scroll rectangle counts from the frame that
// draws it: until then hit tests and bounds see the rectangle the last
// frame drew (or none). (2400, 600) is box (500, 300): content (800, 500)
// in c at scroll (300, 200), (500, 300) in d at scroll (0, 0). (3000, 1000)
// lies right of the box; without one it is (800, 500) in c. The sprite on
// the stage is its box, or its content (-400..1700, -500..1400 in it).
TEST_F(ScrollRectHitTest, AScrollRectangleCountsFromTheFrameThatDrawsIt) {
  buildScene();
  ASSERT_FALSE(HasFatalFailure());
  enum class Change { None, ScrollToOrigin, TakeAway, SetAgain, Narrow, Widen };
  struct Step {
    Change change;
    bool frame;
    SPOINT p;
    const DisplayNode* target;
    SRECT bounds;  // the sprite on the stage
    const char* what;
  };
  const SRECT box{1400, 2600, 0, 800}, content{600, 4800, -1000, 2800}, narrow{1400, 1800, 0, 800};
  const Step steps[] = {
      {Change::None, false, {2400, 600}, c, box, "drawn at scroll (300, 200)"},
      {Change::ScrollToOrigin, false, {2400, 600}, c, box, "scrolled to (0, 0), not drawn yet"},
      {Change::None, true, {2400, 600}, d, box, "drawn at (0, 0)"},
      {Change::TakeAway, false, {3000, 1000}, nullptr, box, "taken away, not drawn yet: still clipped"},
      {Change::None, true, {3000, 1000}, c, content, "drawn without"},
      {Change::SetAgain, false, {3000, 1000}, c, content, "set again, not drawn yet"},
      {Change::None, true, {3000, 1000}, nullptr, box, "drawn with it again"},
      // A search skips what lies outside the bounds it keeps: those taken
      // with a narrower box must not outlive the frame that widens it.
      {Change::Narrow, true, {2400, 600}, nullptr, narrow, "narrowed to 200 and drawn"},
      {Change::Widen, false, {2400, 600}, nullptr, narrow, "widened again, not drawn yet"},
      {Change::None, true, {2400, 600}, d, box, "drawn wide"},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.what);
    NodeEffects& e = writableNodeEffects(sprite);
    if (k.change == Change::ScrollToOrigin) e.scrollX = e.scrollY = 0;
    if (k.change == Change::TakeAway) e.flags &= uint8_t(~NodeEffects::kScrollRect);
    if (k.change == Change::SetAgain) e.flags |= NodeEffects::kScrollRect;
    if (k.change == Change::Narrow || k.change == Change::Widen) e.scrollWidth = k.change == Change::Narrow ? 200 : 600;
    if (k.change != Change::None) sprite->invalidate();
    if (k.frame) scene->frame();
    EXPECT_EQ(findInteractiveTarget(stage, k.p), k.target);
    EXPECT_EQ(findInteractiveTargetByFullWalk(stage, k.p), k.target);
    EXPECT_EQ(hitTestPoint(sprite, k.p, true), k.target != nullptr);
    const SRECT b = nodeBounds(sprite, true, false);
    EXPECT_TRUE(b.xmin == k.bounds.xmin && b.xmax == k.bounds.xmax && b.ymin == k.bounds.ymin &&
                b.ymax == k.bounds.ymax)
        << b.xmin << ".." << b.xmax << ", " << b.ymin << ".." << b.ymax;
    // After a frame it shows what is hit.
    if (k.frame) {
      uint32_t px = scene->pixels[size_t(k.p.y / 20) * test::StageScene::kW + size_t(k.p.x / 20)];
      uint32_t want = k.target == c ? 0xFF283CDCu : k.target == d ? 0xFF1EAA3Cu : test::StageScene::kBackground;
      EXPECT_EQ(px & 0xFFFFFF, want & 0xFFFFFF) << std::hex << px;
    }
  }
}

TEST_F(ScrollRectHitTest, PointsConvertWhereTheFrameDrawsThem) {
  buildScene();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const DisplayNode* node;
    SPOINT local, stage;
    const DisplayNode* shown;  // what the frame shows at the stage point
    const char* what;
  };
  const Case cases[] = {
      {c, {100, 100}, {2400, 600}, c, "c near its top left, inside the box"},
      {c, {190, 190}, {2580, 780}, c, "c in the box's last pixel"},
      {c, {400, 300}, {3000, 1000}, nullptr, "c right of and below the box: clipped"},
      {d, {750, 750}, {1500, 100}, d, "d inside the box"},
      {d, {950, 950}, {1900, 500}, d, "d near its lower right corner"},
      {d, {300, 800}, {600, 200}, nullptr, "d left of the box: clipped"},
      {sprite, {50, 50}, {1500, 100}, d, "the sprite's own space, d drawn there"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SPOINT g = displaytree::localToGlobal(k.node, k.local);
    EXPECT_EQ(g.x, k.stage.x);
    EXPECT_EQ(g.y, k.stage.y);
    SPOINT back = displaytree::globalToLocal(k.node, g);
    EXPECT_EQ(back.x, k.local.x);
    EXPECT_EQ(back.y, k.local.y);
    uint32_t px = scene->pixels[size_t(k.stage.y / 20) * test::StageScene::kW + size_t(k.stage.x / 20)];
    uint32_t want = k.shown == c ? 0xFF283CDCu : k.shown == d ? 0xFF1EAA3Cu : test::StageScene::kBackground;
    EXPECT_EQ(px & 0xFFFFFF, want & 0xFFFFFF) << std::hex << px;
    if (k.node != sprite) {
      EXPECT_EQ(hitTestPoint(k.node, k.stage, false), k.shown == k.node);
      EXPECT_EQ(hitTestPoint(k.node, k.stage, true), k.shown == k.node);
    }
  }
}

// Float points keep their fractions through the same matrices, scroll
// included; a device matrix is undone first; a matrix that cannot be
// inverted leaves the point as it was.
TEST_F(ScrollRectHitTest, FloatPointsConvertUnrounded) {
  buildScene();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const DisplayNode* node;
    double stageX, stageY, localX, localY;
  };
  const Case cases[] = {
      {sprite, 1500.5, 100.25, 50.25, 50.125},
      {d, 1500.5, 100.25, 750.25, 750.125},
      {c, 2400.75, 600.5, 100.375, 100.25},
      {nullptr, 3.5, -7.25, 3.5, -7.25},
  };
  FixedMatrix device;
  FixedMatrix::set(device, 10, 20, 2.0, 0, 0, 2.0);
  for (const Case& k : cases) {
    double x = k.stageX, y = k.stageY;
    ASSERT_TRUE(displaytree::globalToLocalFloat(k.node, &x, &y));
    EXPECT_DOUBLE_EQ(x, k.localX);
    EXPECT_DOUBLE_EQ(y, k.localY);
    x = 2 * k.stageX + 10, y = 2 * k.stageY + 20;
    ASSERT_TRUE(displaytree::globalToLocalFloat(k.node, &x, &y, &device));
    EXPECT_DOUBLE_EQ(x, k.localX);
    EXPECT_DOUBLE_EQ(y, k.localY);
  }
  // Whole twips agree with the rounded mapping.
  double x = 2580, y = 780;
  ASSERT_TRUE(displaytree::globalToLocalFloat(c, &x, &y));
  SPOINT whole = displaytree::globalToLocal(c, SPOINT{2580, 780});
  EXPECT_EQ(x, whole.x);
  EXPECT_EQ(y, whole.y);

  FixedMatrix flat;
  FixedMatrix::set(flat, 0, 0, 0, 0, 0, 0);
  x = 1500.5, y = 100.25;
  EXPECT_FALSE(displaytree::globalToLocalFloat(d, &x, &y, &flat));
  EXPECT_EQ(x, 1500.5);
  EXPECT_EQ(y, 100.25);

  // In 3D: the stage point of a local point comes back to it.
  make3D(c)->local.m[14] += 500;
  double sx = 0, sy = 0;
  ASSERT_TRUE(nodePointToStage(c, 100.5, 50.25, 0, &sx, &sy));
  x = sx, y = sy;
  ASSERT_TRUE(displaytree::globalToLocalFloat(c, &x, &y));
  EXPECT_NEAR(x, 100.5, 1e-3);
  EXPECT_NEAR(y, 50.25, 1e-3);
  drop3D(c);
}

// Bounds as the frame shows them. The sprite's box is 600 x 400 at its
// origin, (1400, 0) to (2600, 800) on the stage, and all it draws lies in
// it: the sprite, and its parent p (scale 2 at 1000), measure as the box
// whatever their children. c and d measure through the matrices they are
// drawn with (c's (u, v) at (2200 + 2u, 400 + 2v), d's at (2u, 2v - 1400)),
// in their own parent's space by their own matrices as before.
TEST_F(ScrollRectHitTest, BoundsAreWhereTheFrameDrawsTheContent) {
  buildScene();
  ASSERT_FALSE(HasFatalFailure());
  DisplayNode* p = sprite->parent();
  struct Case {
    const DisplayNode* node;
    const DisplayNode* space;  // null: the node's parent (width and height)
    SRECT want;
    const char* what;
  };
  const Case cases[] = {
      {sprite, sprite, {0, 600, 0, 400}, "the sprite in its own space: its box"},
      {sprite, nullptr, {200, 800, 0, 400}, "the sprite in p: the box at its place"},
      {sprite, stage, {1400, 2600, 0, 800}, "the sprite on the stage"},
      {p, p, {200, 800, 0, 400}, "p in its own space: only the box"},
      {p, nullptr, {1400, 2600, 0, 800}, "p in the root: the box scaled"},
      {p, stage, {1400, 2600, 0, 800}, "p on the stage"},
      {c, c, {0, 1000, 0, 1000}, "c in its own space"},
      {c, nullptr, {700, 1700, 400, 1400}, "c in the sprite by its own matrix"},
      {c, sprite, {400, 1400, 200, 1200}, "c in the sprite's space, moved back by the scroll"},
      {c, p, {600, 1600, 200, 1200}, "c in p"},
      {c, stage, {2200, 4200, 400, 2400}, "c on the stage"},
      {d, stage, {0, 2000, -1400, 600}, "d on the stage"},
      {d, c, {-1100, -100, -900, 100}, "d in c's space: both drawn moved"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SRECT got = k.space ? displaytree::boundsIn(k.node, k.space) : displaytree::boundsInParent(k.node);
    EXPECT_EQ(got.xmin, k.want.xmin);
    EXPECT_EQ(got.xmax, k.want.xmax);
    EXPECT_EQ(got.ymin, k.want.ymin);
    EXPECT_EQ(got.ymax, k.want.ymax);
    // The shapes have no strokes: the rectangle without them is the same.
    if (k.space) {
      SRECT edges = displaytree::boundsIn(k.node, k.space, true);
      EXPECT_TRUE(edges.xmin == got.xmin && edges.xmax == got.xmax && edges.ymin == got.ymin && edges.ymax == got.ymax);
    }
    if (k.space == stage) {
      SRECT g = displaytree::globalBounds(k.node);
      EXPECT_TRUE(g.xmin == got.xmin && g.xmax == got.xmax && g.ymin == got.ymin && g.ymax == got.ymax);
      SRECT n = nodeBounds(k.node, true, false);
      EXPECT_TRUE(n.xmin == got.xmin && n.xmax == got.xmax && n.ymin == got.ymin && n.ymax == got.ymax);
    }
  }

  // The concatenated matrix is the one each node is drawn with.
  struct MatrixCase {
    const DisplayNode* node;
    int32_t tx, ty;
  };
  for (const MatrixCase& k : {MatrixCase{sprite, 1400, 0}, MatrixCase{c, 2200, 400}, MatrixCase{d, 0, -1400}}) {
    double e[6];
    FixedMatrix::toDoubles(e, drawnConcatenatedMatrix(k.node));
    EXPECT_DOUBLE_EQ(e[0], 2);
    EXPECT_DOUBLE_EQ(e[1], 0);
    EXPECT_DOUBLE_EQ(e[2], 0);
    EXPECT_DOUBLE_EQ(e[3], 2);
    EXPECT_DOUBLE_EQ(e[4], k.tx);
    EXPECT_DOUBLE_EQ(e[5], k.ty);
  }

  // The frame: c fills its stage bounds inside the box, pixels (110, 20) to
  // (130, 40); d from the box's corner to (100, 30); nothing is drawn
  // outside the box (70, 0) to (130, 40).
  auto at = [&](int32_t x, int32_t y) {
    return scene->pixels[size_t(y) * test::StageScene::kW + size_t(x)] & 0xFFFFFF;
  };
  const uint32_t blue = 0x283CDC, green = 0x1EAA3C, none = test::StageScene::kBackground & 0xFFFFFF;
  EXPECT_EQ(at(110, 20), blue);
  EXPECT_EQ(at(129, 39), blue);
  EXPECT_EQ(at(109, 20), none);
  EXPECT_EQ(at(110, 19), none);
  EXPECT_EQ(at(70, 0), green);
  EXPECT_EQ(at(99, 29), green);
  EXPECT_EQ(at(100, 29), none);
  EXPECT_EQ(at(99, 30), none);
  for (int32_t y = 0; y < test::StageScene::kH; y++)
    for (int32_t x = 0; x < test::StageScene::kW; x++)
      if (x < 70 || x >= 130 || y >= 40) {
        ASSERT_EQ(at(x, y), none) << x << "," << y;
      }
}

}  // namespace
}  // namespace qz
