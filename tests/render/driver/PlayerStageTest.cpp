// The stage's dirty region (adding, clipping, growing, merging, cutting
// overlaps apart), the presented list, the background priority rule and
// the view matrix that lays the content out in the view.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <set>

#include "memory/heap/FixedMalloc.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {
namespace {

// A stage whose record draws into a 100 x 100 surface at render scale s.
struct StageWithTarget {
  explicit StageWithTarget(int32_t s, int32_t w = 100, int32_t h = 100) {
    surface = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
    stage.renderContext().setRenderScale(s);
    stage.renderRecord().setTarget(surface.get(), true);
    stage.renderRecord().clearDirty();
  }
  std::unique_ptr<CpuBitmapSurface> surface;
  PlayerStage stage;
};

std::vector<SRECT> dirty(PlayerStage& stage) {
  RenderTargetRecord& r = stage.renderRecord();
  return std::vector<SRECT>(r.dirtyRects, r.dirtyRects + r.dirtyCount);
}

// Pixels covered by a list of rectangles.
std::set<std::pair<int, int>> cover(const std::vector<SRECT>& rects) {
  std::set<std::pair<int, int>> out;
  for (const SRECT& r : rects)
    if (!isEmptyRect(r))
      for (int y = r.ymin; y < r.ymax; y++)
        for (int x = r.xmin; x < r.xmax; x++) out.insert({x, y});
  return out;
}

// A snapshot still held when the stage goes is freed with it (the leak
// checker of the sanitizer build sees a lost name).
TEST(PlayerStageTest, AStageFreesTheFocusSnapshotItStillHolds) {
  auto stage = std::make_unique<PlayerStage>();
  EXPECT_TRUE(stage->textFocus.isEmpty());
  stage->textFocus.variableName = static_cast<char*>(runtimeAlloc(5));
  std::memcpy(stage->textFocus.variableName, "name", 5);
  stage->textFocus.depth = 3;
  stage.reset();
}

TEST(PlayerStageTest, InvalidationsWithoutATargetAreDropped) {
  PlayerStage stage;
  stage.invalidateRect(SRECT{0, 10, 0, 10});
  stage.invalidateAll();
  EXPECT_EQ(stage.renderRecord().dirtyCount, 0);
  EXPECT_TRUE(isEmptyRect(stage.renderRecord().dirtyUnion));
}

TEST(PlayerStageTest, AddedRectanglesAreGrownClippedOrDropped) {
  struct Case {
    const char* name;
    int32_t scale;
    SRECT in;
    bool kept;
    SRECT out;
  };
  // Full bounds are {0, 100 s, 0, 100 s}.
  const Case cases[] = {
      {"point at scale 4 grows by 8", 4, {40, 40, 40, 40}, true, {32, 48, 32, 48}},
      {"scale 1 grows by 2", 1, {10, 20, 10, 20}, true, {8, 22, 8, 22}},
      {"crossing the bounds is clipped", 2, {-50, 20, 190, 260}, true, {0, 24, 186, 200}},
      {"wholly outside is dropped", 2, {300, 400, 300, 400}, false, {}},
      {"empty is dropped", 2, emptyRect(), false, {}},
  };
  for (const Case& c : cases) {
    StageWithTarget t(c.scale);
    t.stage.invalidateRect(c.in);
    auto d = dirty(t.stage);
    ASSERT_EQ(d.size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_EQ(d[0], c.out) << c.name;
    }
  }
}

TEST(PlayerStageTest, AFourthRectangleMergesTheCheapestPair) {
  StageWithTarget t(1, 1000, 1000);
  RenderTargetRecord& r = t.stage.renderRecord();
  // No expansion: what is stored is what is given.
  r.addDirtyRect({0, 10, 0, 10}, false);
  r.addDirtyRect({900, 910, 900, 910}, false);
  r.addDirtyRect({0, 10, 900, 910}, false);
  EXPECT_EQ(r.dirtyCount, 3);
  r.addDirtyRect({20, 30, 0, 10}, false);  // nearest to the first
  ASSERT_EQ(r.dirtyCount, 3);
  EXPECT_EQ(r.dirtyRects[0], (SRECT{0, 30, 0, 10}));
  EXPECT_EQ(r.dirtyAreas[0], 300);
  EXPECT_EQ(r.dirtyUnion, (SRECT{0, 910, 0, 910}));
}

TEST(PlayerStageTest, ARectangleInsideAnotherMergesAtOnce) {
  StageWithTarget t(1, 1000, 1000);
  RenderTargetRecord& r = t.stage.renderRecord();
  r.addDirtyRect({100, 200, 100, 200}, false);
  r.addDirtyRect({120, 130, 120, 130}, false);
  ASSERT_EQ(r.dirtyCount, 1);
  EXPECT_EQ(r.dirtyRects[0], (SRECT{100, 200, 100, 200}));
  // Far apart rectangles stay apart below four.
  r.addDirtyRect({500, 510, 500, 510}, false);
  EXPECT_EQ(r.dirtyCount, 2);
}

TEST(PlayerStageTest, AreasOfLargeHighScaleTargetsDoNotOverflow) {
  // 8192 x 8192 pixels at scale 16: areas far beyond 32 bits. The pair
  // that wastes least must still be the one merged.
  StageWithTarget t(16, 8192, 8192);
  RenderTargetRecord& r = t.stage.renderRecord();
  const int32_t K = 16 * 1024;
  r.addDirtyRect({0, 4 * K, 0, 4 * K}, false);
  r.addDirtyRect({7 * K, 8 * K, 7 * K, 8 * K}, false);
  r.addDirtyRect({0, 4 * K, 4 * K + 16, 8 * K}, false);
  r.addDirtyRect({7 * K, 8 * K, 0, K}, false);
  ASSERT_EQ(r.dirtyCount, 3);
  // The two big halves touch: merging them wastes almost nothing.
  EXPECT_EQ(r.dirtyRects[0], (SRECT{0, 4 * K, 0, 8 * K}));
}

TEST(PlayerStageTest, OverlapsAreCutIntoRectanglesThatStillCoverEveryPixel) {
  const std::vector<std::vector<SRECT>> lists = {
      {{0, 40, 0, 10}, {0, 10, 0, 40}},            // L shape
      {{0, 30, 0, 30}, {20, 50, 20, 50}},          // corner overlap
      {{10, 20, 0, 50}, {0, 50, 20, 30}},          // cross
      {{0, 10, 0, 10}, {5, 15, 5, 15}, {8, 30, 2, 9}},  // three
  };
  for (const auto& list : lists) {
    SRECT rects[4];
    int64_t areas[4];
    int32_t n = int32_t(list.size());
    for (int i = 0; i < n; i++) rects[i] = list[i], areas[i] = rect::area(list[i]);
    dirtylist::resolveOverlaps(n, rects, areas);
    std::vector<SRECT> out(rects, rects + n);
    auto before = cover(list), after = cover(out);
    for (const auto& px : before) EXPECT_TRUE(after.count(px)) << "lost pixel " << px.first << "," << px.second;
    if (list.size() == 2 && list[0] == SRECT{0, 40, 0, 10}) {
      EXPECT_EQ(after, before);  // the L is cut exactly
    }
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        const SRECT &a = rects[i], &b = rects[j];
        if (!rect::hasArea(a) || !rect::hasArea(b)) continue;
        EXPECT_FALSE(a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax)
            << i << " and " << j << " overlap";
      }
  }
}

TEST(PlayerStageTest, BackgroundColourFollowsPriority) {
  StageWithTarget t(1);
  PlayerStage& s = t.stage;
  s.setBackgroundColor(0xFF112233, 2);
  EXPECT_EQ(s.backgroundColor, 0xFF112233u);
  EXPECT_EQ(s.renderRecord().dirtyCount, 1);  // the whole stage
  s.setBackgroundColor(0xFF445566, 1);
  EXPECT_EQ(s.backgroundColor, 0xFF112233u);
  s.setBackgroundColor(0xFF778899, -1);
  EXPECT_EQ(s.backgroundColor, 0xFF778899u);
  EXPECT_EQ(s.backgroundPriority, 2);
}

struct FloatHost : StageHost {
  MatrixMode numberMode() override { return MatrixMode::Float; }
};

TEST(PlayerStageTest, ShowAllMapsTheFrameOntoTheView) {
  // 1280 x 800 pixels of content in a 2560 x 1600 view: two pixels per 20 twips.
  const SRECT frame{0, 25600, 0, 16000}, view{0, 2560, 0, 1600};
  {
    FloatHost host;
    PlayerStage s(&host);
    s.updateViewMatrix(frame, view, 0, 0);
    const FixedMatrix& m = s.rootTransform.matrix;
    EXPECT_TRUE(m.isFloat());
    EXPECT_FLOAT_EQ(m.floatA(), 0.1f);
    EXPECT_FLOAT_EQ(m.floatD(), 0.1f);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.ty, 0);
  }
  {
    PlayerStage s;
    s.updateViewMatrix(frame, view, 2, 0);  // scale 4
    const FixedMatrix& m = s.rootTransform.matrix;
    EXPECT_FALSE(m.isFloat());
    EXPECT_EQ(m.a, 26214);  // 0.4 in 16.16, rounded
    EXPECT_EQ(m.d, 26214);
    EXPECT_EQ(s.renderScale(), 4);
  }
}

TEST(PlayerStageTest, ScaleModesAndAlignment) {
  struct Case {
    const char* name;
    SRECT view;
    uint32_t flags;
    int32_t p;
    double sx, sy;
    int32_t tx, ty;
  };
  // A 400 x 300 pixel frame (8000 x 6000 twips).
  const SRECT frame{0, 8000, 0, 6000};
  const Case cases[] = {
      {"show all, wider view: letterboxed, centred", {0, 800, 0, 300}, 0, 0, 0.05, 0.05, 200, 0},
      {"no border, wider view: cropped", {0, 800, 0, 300}, 1, 0, 0.1, 0.1, 0, -150},
      {"exact fit", {0, 800, 0, 300}, 2, 0, 0.1, 0.05, 0, 0},
      {"no scale, top left", {0, 800, 0, 300}, 3 | 0x10 | 0x40, 0, 0.05, 0.05, 0, 0},
      {"no scale, right bottom", {0, 800, 0, 300}, 3 | 0x20 | 0x80, 0, 0.05, 0.05, 400, 0},
      {"show all, aspect within two pixels: independent", {0, 401, 0, 300}, 0, 0, 401.0 / 8000, 0.05, 0, 0},
      {"show all at scale 4: translation a multiple of 4", {0, 803, 0, 301}, 0, 2, 301 * 4.0 / 6000,
       301 * 4.0 / 6000, (803 * 4 / 2 - 4000 * 301 * 4 / 6000) & ~3, 0},
  };
  for (const Case& c : cases) {
    FloatHost host;
    PlayerStage s(&host);
    s.updateViewMatrix(frame, c.view, c.p, c.flags);
    const FixedMatrix& m = s.rootTransform.matrix;
    EXPECT_NEAR(m.floatA(), c.sx, 1e-6) << c.name;
    EXPECT_NEAR(m.floatD(), c.sy, 1e-6) << c.name;
    EXPECT_EQ(m.tx, c.tx) << c.name;
    EXPECT_EQ(m.ty, c.ty) << c.name;
    EXPECT_EQ(m.tx % (1 << c.p), 0) << c.name;
  }
}

TEST(PlayerStageTest, AnUnchangedLayoutDoesNotInvalidate) {
  StageWithTarget t(2);
  const SRECT frame{0, 2000, 0, 2000}, view{0, 100, 0, 100};
  t.stage.updateViewMatrix(frame, view, 1, 0);
  EXPECT_GT(t.stage.renderRecord().dirtyCount, 0);
  t.stage.renderRecord().clearDirty();
  t.stage.needsUpdatePass = 0;
  t.stage.updateViewMatrix(frame, view, 1, 0);
  EXPECT_EQ(t.stage.renderRecord().dirtyCount, 0);
  EXPECT_EQ(t.stage.needsUpdatePass, 0);
  // Locked with the same scale: nothing even when the view changes.
  t.stage.layoutLocked = 1;
  t.stage.updateViewMatrix(frame, SRECT{0, 50, 0, 50}, 1, 0);
  EXPECT_EQ(t.stage.renderRecord().dirtyCount, 0);
}

TEST(PlayerStageTest, PresentedRectanglesMergeAtFiveAndClipToTheView) {
  PlayerStage s;
  auto view = std::make_unique<BufferStageView>(PresentBuffer{nullptr, 100, 100, 100});
  DisplayContext ctx(&s, std::move(view));
  s.addPresentedRect({0, 10, 0, 10});
  s.addPresentedRect({80, 90, 80, 90});
  s.addPresentedRect({0, 10, 80, 90});
  s.addPresentedRect({80, 90, 0, 10});
  EXPECT_EQ(s.presentedCount, 4);
  s.addPresentedRect({12, 20, 0, 10});  // the fifth: the cheapest pair of the four merges first
  EXPECT_EQ(s.presentedCount, 4);
  EXPECT_EQ(s.presentedRects[0], (SRECT{0, 10, 0, 90}));
  s.resetPresented();
  s.addPresentedRect({200, 300, 0, 10});  // wholly outside the view
  s.addPresentedRect({90, 120, 90, 120});  // crossing it
  s.addPresentedRect({100, 120, 0, 10});  // touching it only
  ASSERT_EQ(s.presentedCount, 2);
  EXPECT_EQ(s.presentedRects[0], (SRECT{90, 100, 90, 100}));
  EXPECT_EQ(s.presentedRects[1], (SRECT{100, 100, 0, 10}));
}

}  // namespace
}  // namespace qz
