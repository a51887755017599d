// The player's drags: relative and lock-centre moves through the parent's
// transform, the constraint rectangle, pauses, nodes leaving the stage, the
// drop target, 3D nodes and touch drags.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/Player.h"
#include "player/PlayerDrag.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

struct FakeNode {
  bool onStage = true;
  bool is3D = false;
  DragMatrix parent;  ///< parent to device
  DragPoint t;
  bool dragging = false;
  bool lockCenter = false;
  std::vector<DragPoint> dropTargetAsks;
};

class FakeNodes : public DragNodeService {
 public:
  static FakeNode& of(void* n) { return *static_cast<FakeNode*>(n); }
  bool parentOnStage(void* n) override { return of(n).onStage; }
  bool uses3D(void* n) override { return of(n).is3D; }
  DragMatrix parentToDevice(void* n) override { return of(n).parent; }
  DragPoint translation(void* n) override { return of(n).t; }
  void setTranslation(void* n, DragPoint t) override { of(n).t = t; }
  // A 3D node's plane: device twips halved.
  DragPoint deviceToNode(void*, DragPoint p) override { return {p.x / 2, p.y / 2}; }
  void setDragFlags(void* n, bool dragging, bool lockCenter) override {
    of(n).dragging = dragging;
    of(n).lockCenter = lockCenter;
  }
  void updateDropTarget(void* n, DragPoint pointer) override { of(n).dropTargetAsks.push_back(pointer); }
  bool touchPosition(int32_t id, DragPoint* out) override {
    auto it = touches.find(id);
    if (it == touches.end()) return false;
    *out = it->second;
    return true;
  }
  std::map<int32_t, DragPoint> touches;
};

class PlayerDragTest : public ::testing::Test {
 protected:
  void SetUp() override { player().setDragNodeService(&nodes_); }
  Player& player() { return world_.player(); }
  // One pointer move; answers the pointer as the drag left it.
  DragPoint move(int32_t x, int32_t y) {
    DragPoint p{x, y};
    player().setMousePosition(p);
    player().updateDrag(&p);
    return p;
  }

  PlayerWorld world_;
  FakeNodes nodes_;
};

TEST_F(PlayerDragTest, BoundsInPixelsBecomeOrderedTwipRanges) {
  struct Case {
    double l, t, r, b;
    DragBounds want;
  };
  const Case cases[] = {
      {100, 50, 0, 0, {0, 2000, 0, 1000}},
      {0, 0, 100, 50, {0, 2000, 0, 1000}},
      {-1.5, 2.25, 3, -4, {-30, 60, -80, 45}},
  };
  for (const Case& c : cases) {
    DragBounds got = DragBounds::fromPixels(true, c.l, c.t, c.r, c.b);
    EXPECT_EQ(got.xmin, c.want.xmin) << c.l;
    EXPECT_EQ(got.xmax, c.want.xmax) << c.l;
    EXPECT_EQ(got.ymin, c.want.ymin) << c.l;
    EXPECT_EQ(got.ymax, c.want.ymax) << c.l;
  }
  EXPECT_FALSE(DragBounds::fromPixels(false, 1, 2, 3, 4).isSet());
}

TEST_F(PlayerDragTest, ARelativeDragMovesThroughTheParentsTransform) {
  FakeNode node;
  node.parent = DragMatrix{2, 0, 0, 2, 1000, 0};  // parent scaled 2x, offset 50 px
  node.t = {100, 100};
  player().setMousePosition({500, 500});
  player().startDrag(&node, false, false, 0, 0, 0, 0);
  EXPECT_TRUE(node.dragging);
  EXPECT_FALSE(node.lockCenter);
  move(540, 480);  // +40, -20 device twips: +20, -10 in the parent
  EXPECT_EQ(node.t, (DragPoint{120, 90}));
  move(540, 480);
  EXPECT_EQ(node.t, (DragPoint{120, 90}));
  EXPECT_EQ(player().dragState().last, (DragPoint{540, 480}));
  // Every move asks for the drop target at the pointer.
  ASSERT_EQ(node.dropTargetAsks.size(), 2u);
  EXPECT_EQ(node.dropTargetAsks.back(), (DragPoint{540, 480}));
}

TEST_F(PlayerDragTest, LockCentrePutsTheRegistrationPointUnderThePointerOnTheFirstMove) {
  FakeNode node;
  node.parent = DragMatrix{0, 1, -1, 0, 2000, 0};  // parent turned 90 degrees, at x 100 px
  node.t = {7, 7};
  player().setMousePosition({0, 0});
  player().startDrag(&node, true, false, 0, 0, 0, 0);
  EXPECT_TRUE(node.lockCenter);
  move(1800, 300);
  // The inverse of the parent's transform applied to the pointer.
  EXPECT_EQ(node.t, (DragPoint{300, 200}));
}

TEST_F(PlayerDragTest, TheConstraintHoldsTheNodeAndMovesThePointerAlong) {
  FakeNode node;
  node.t = {1000, 500};
  player().setMousePosition({0, 0});
  player().startDrag(&node, false, true, 100, 50, 0, 0);  // x 0..2000, y 0..1000 twips
  DragPoint p = move(3000, -800);
  EXPECT_EQ(node.t, (DragPoint{2000, 0}));
  // The pointer is moved by what the constraint took off (-2000, +300).
  EXPECT_EQ(p, (DragPoint{1000, -500}));
  EXPECT_EQ(player().dragState().last, p);
  // The next relative move starts from there.
  move(800, -200);
  EXPECT_EQ(node.t, (DragPoint{1800, 300}));
}

TEST_F(PlayerDragTest, NothingMovesWhileThePlayerIsPaused) {
  FakeNode node;
  player().startDrag(&node, false, false, 0, 0, 0, 0);
  player().setPaused(true);
  move(400, 400);
  player().updateDropTarget();
  EXPECT_EQ(node.t, (DragPoint{0, 0}));
  EXPECT_TRUE(node.dropTargetAsks.empty());
  player().setPaused(false);
  move(400, 400);
  EXPECT_EQ(node.t, (DragPoint{400, 400}));
}

TEST_F(PlayerDragTest, ANodeWhoseParentLeftTheStageEndsTheDrag) {
  FakeNode node;
  player().startDrag(&node, false, false, 0, 0, 0, 0);
  node.onStage = false;
  move(400, 400);
  EXPECT_EQ(player().dragState().node, nullptr);
  EXPECT_FALSE(node.dragging);
  EXPECT_EQ(node.t, (DragPoint{0, 0}));
}

TEST_F(PlayerDragTest, StoppingAsksForTheDropTargetOnceAndEndsTheDrag) {
  FakeNode node, other;
  player().setMousePosition({60, 80});
  player().startDrag(&node, false, false, 0, 0, 0, 0);
  // A second start replaces the first target.
  player().startDrag(&other, true, false, 0, 0, 0, 0);
  EXPECT_FALSE(node.dragging);
  EXPECT_TRUE(other.dragging);
  player().stopDrag();
  EXPECT_EQ(other.dropTargetAsks, (std::vector<DragPoint>{{60, 80}}));
  EXPECT_FALSE(other.dragging);
  EXPECT_EQ(player().dragState().node, nullptr);
  player().stopDrag();
  EXPECT_EQ(other.dropTargetAsks.size(), 1u);
  // No node, or no display side: nothing starts.
  player().startDrag(nullptr, false, false, 0, 0, 0, 0);
  EXPECT_EQ(player().dragState().node, nullptr);
}

TEST_F(PlayerDragTest, A3DNodeMovesInItsOwnPlaneAndKeepsAClampedAxissLastPointer) {
  FakeNode node;
  node.is3D = true;
  node.t = {0, 0};
  player().setMousePosition({0, 0});
  player().startDrag(&node, false, true, 0, 0, 10, 10);  // 0..200 twips each way
  move(100, 1000);  // the plane: +50, +500
  EXPECT_EQ(node.t, (DragPoint{50, 200}));
  // y was clamped: its last pointer stays, x moves on.
  EXPECT_EQ(player().dragState().last, (DragPoint{100, 0}));
}

TEST_F(PlayerDragTest, TouchDragsMoveTheirOwnNodesAndLeaveTheMousesDragAlone) {
  FakeNode mouseNode, a, b;
  nodes_.touches = {{1, {0, 0}}, {2, {1000, 1000}}};
  player().setMousePosition({5, 5});
  player().startDrag(&mouseNode, false, false, 0, 0, 0, 0);
  // An unknown touch point drags nothing.
  player().startTouchDrag(9, &a, false, false, 0, 0, 0, 0);
  EXPECT_FALSE(a.dragging);
  EXPECT_FALSE(player().updateTouchDrag(9, {1, 1}));
  player().startTouchDrag(1, &a, false, false, 0, 0, 0, 0);
  player().startTouchDrag(2, &b, true, true, 0, 0, 10, 10);
  EXPECT_TRUE(player().updateTouchDrag(1, {100, 40}));
  EXPECT_TRUE(player().updateTouchDrag(2, {150, 900}));
  EXPECT_EQ(a.t, (DragPoint{100, 40}));
  EXPECT_EQ(b.t, (DragPoint{150, 200}));  // lock-centre, clamped to 0..200
  EXPECT_EQ(player().touchDragNode(1), &a);
  // The mouse's drag is as it was.
  EXPECT_EQ(player().dragState().node, &mouseNode);
  EXPECT_EQ(player().dragState().last, (DragPoint{5, 5}));
  EXPECT_EQ(player().mousePosition(), (DragPoint{5, 5}));
  player().stopTouchDrag(1);
  EXPECT_EQ(a.dropTargetAsks.back(), (DragPoint{100, 40}));
  EXPECT_FALSE(a.dragging);
  EXPECT_EQ(player().touchDragNode(1), nullptr);
  EXPECT_FALSE(player().updateTouchDrag(1, {0, 0}));
  EXPECT_EQ(player().touchDragNode(2), &b);
}

TEST_F(PlayerDragTest, ASingularParentTransformMovesNothing) {
  FakeNode node;
  node.parent = DragMatrix{0, 0, 0, 0, 0, 0};  // scaled to nothing
  node.t = {3, 4};
  player().startDrag(&node, true, false, 0, 0, 0, 0);
  move(1 << 30, -(1 << 30));
  EXPECT_EQ(node.t, (DragPoint{3, 4}));
}

TEST_F(PlayerDragTest, AContentResetEndsEveryDrag) {
  FakeNode node, touched;
  nodes_.touches = {{1, {0, 0}}};
  player().startDrag(&node, false, false, 0, 0, 0, 0);
  player().startTouchDrag(1, &touched, false, false, 0, 0, 0, 0);
  player().resetContent(false);
  EXPECT_EQ(player().dragState().node, nullptr);
  EXPECT_EQ(player().touchDragNode(1), nullptr);
  move(10, 10);
  EXPECT_EQ(node.t, (DragPoint{0, 0}));
}

// A collected node that only a touch drag holds survives a collection.
struct DraggedProbe : public FinalizableObject {
  explicit DraggedProbe(bool* alive) : alive(alive) { *alive = true; }
  ~DraggedProbe() override { *alive = false; }
  bool* alive;
};

TEST_F(PlayerDragTest, ATouchDragKeepsItsNodeAlive) {
  // A display side that never reads the node; the stack is not scanned.
  struct Inert : FakeNodes {
    void setDragFlags(void*, bool, bool) override {}
  } inert;
  inert.touches = {{4, {0, 0}}};
  player().setDragNodeService(&inert);
  bool alive = false;
  inPlayer(player(), [&] {
    auto* probe = new (player().collector(), 0) DraggedProbe(&alive);
    player().startTouchDrag(4, probe, false, false, 0, 0, 0, 0);
  });
  inPlayer(player(), [&] { player().collector()->collect(false); });
  EXPECT_TRUE(alive);
  player().resetContent(false);
  inPlayer(player(), [&] { player().collector()->collect(false); });
  EXPECT_FALSE(alive);
}

}  // namespace
}  // namespace qz
