// Display nodes: defaults read from the shared instance record, copy on the
// first real write, depth-ordered child lists, names, the rotation and
// scale cache, the collector's view of the tree, and release of cached
// render data.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/text/StaticTextImages.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

// Nodes made here are held only by raw pointers, so the tests that run the collector first
// register what must survive with a CollectorRoot.
class DisplayNodeTest : public test::TestGCFixture {
 protected:
  DisplayNode* node(int32_t depth = 0) {
    // Created without a character, so its kind reads -1. The depth must be set before linking,
    // because place() sorts by it.
    DisplayNode* n = DisplayNode::create(gc());
    n->setDepth(depth);
    return n;
  }
  // Links at a depth the way the timeline does.
  void place(DisplayNode* parent, DisplayNode* child) {
    DisplayNode* at = nullptr;
    // The slot found is the sibling to insert before. ASSERT_TRUE returns only from this helper,
    // so after a failed search the child stays unlinked and the calling test goes on.
    ASSERT_TRUE(parent->findDepthSlot(child->depth(), &at));
    parent->linkChildBefore(child, at);
  }
  static std::vector<int32_t> depths(DisplayNode* parent) {
    std::vector<int32_t> out;
    // Reports the order of the sibling links as they stand; nothing is sorted, so a misplaced
    // child shows up in the result.
    for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling()) out.push_back(c->depth());
    return out;
  }
};

TEST_F(DisplayNodeTest, AFreshNodeReadsTheSharedDefaults) {
  DisplayNode* n = node();
  EXPECT_FALSE(n->hasOwnInstance());
  EXPECT_EQ(n->instance().tabIndex, -1);
  EXPECT_EQ(n->instance().blendMode, 1);
  EXPECT_EQ(n->instance().ratio, 0);
  EXPECT_EQ(n->instance().clipDepth, 0);
  EXPECT_EQ(n->instance().colorTransform, ColorTransformRecord{});
  EXPECT_EQ(n->instance().scale9Grid.xmin, kEmptyRectEdge);
  EXPECT_EQ(n->instance().scale9Grid.ymax, kEmptyRectEdge);
  EXPECT_EQ(n->focusRect(), -1);
  EXPECT_EQ(n->instance().maskLink.get(), nullptr);
  EXPECT_EQ(n->cacheAsBitmapMatrix(), nullptr);
  EXPECT_EQ(n->kind(), -1);
  EXPECT_TRUE(n->hasFlag(nodeflag::kDetached));
  EXPECT_FALSE(n->hasName());
  EXPECT_EQ(n->bounds().xmin, kEmptyRectEdge);
}

// One row per setter. The value written by `changed` must differ from the default, and
// `holdsChange` must be false for the default record, since it is also run on an untouched node
// and on the shared record itself.
struct InstanceWrite {
  const char* what;
  std::function<void(DisplayNode*)> same;     // writes the default again
  std::function<void(DisplayNode*)> changed;  // writes another value
  std::function<bool(const NodeInstanceState&)> holdsChange;
};

TEST_F(DisplayNodeTest, OnlyARealChangeGivesTheNodeItsOwnRecord) {
  // Declared ahead of the table because two of its lambdas capture it by reference.
  ColorTransformRecord tinted;
  tinted.flags = 1;
  tinted.redMultiplier = 128;
  const std::vector<InstanceWrite> writes = {
      {"blend mode", [](DisplayNode* n) { n->setBlendMode(1); }, [](DisplayNode* n) { n->setBlendMode(3); },
       [](const NodeInstanceState& s) { return s.blendMode == 3; }},
      {"clip depth", [](DisplayNode* n) { n->setClipDepth(0); }, [](DisplayNode* n) { n->setClipDepth(7); },
       [](const NodeInstanceState& s) { return s.clipDepth == 7; }},
      {"ratio", [](DisplayNode* n) { n->setRatio(0); }, [](DisplayNode* n) { n->setRatio(65535); },
       [](const NodeInstanceState& s) { return s.ratio == 65535; }},
      {"tab index", [](DisplayNode* n) { n->clearTabIndex(); }, [](DisplayNode* n) { n->setTabIndex(0); },
       [](const NodeInstanceState& s) { return s.tabIndex == 0; }},
      {"focus rect", [](DisplayNode* n) { n->setFocusRect(-1); }, [](DisplayNode* n) { n->setFocusRect(0); },
       [](const NodeInstanceState& s) { return (s.instanceFlags & 3) == 0; }},
      {"scale-9 grid", [](DisplayNode* n) { n->setScale9Grid(emptyRect()); },
       [](DisplayNode* n) { n->setScale9Grid(SRECT{0, 100, 0, 100}); },
       [](const NodeInstanceState& s) { return s.scale9Grid.xmax == 100; }},
      {"colour transform", [](DisplayNode* n) { n->setColorTransform(ColorTransformRecord{}); },
       [&](DisplayNode* n) { n->setColorTransform(tinted); },
       [&](const NodeInstanceState& s) { return s.colorTransform == tinted; }},
      {"mask link", [](DisplayNode* n) { n->setMaskLink(nullptr); }, [](DisplayNode* n) { n->setMaskLink(n); },
       [](const NodeInstanceState& s) { return s.maskLink.get() != nullptr; }},
  };
  for (const InstanceWrite& w : writes) {
    SCOPED_TRACE(w.what);
    DisplayNode* a = node();
    DisplayNode* b = node();
    // A setter has to compare before it copies: writing the value already held must not cost the
    // node a record of its own.
    w.same(a);
    EXPECT_FALSE(a->hasOwnInstance());
    w.changed(a);
    EXPECT_TRUE(a->hasOwnInstance());
    EXPECT_TRUE(w.holdsChange(a->instance()));
    // The other node still reads the untouched defaults.
    EXPECT_FALSE(b->hasOwnInstance());
    EXPECT_FALSE(w.holdsChange(b->instance()));
    // A setter that wrote through to the shared record would change every node that has no record
    // of its own, so the record itself is checked besides the second node.
    EXPECT_FALSE(w.holdsChange(NodeInstanceRecord::defaults()));
  }
}

TEST_F(DisplayNodeTest, FocusRectangleIsATriState) {
  DisplayNode* n = node();
  // Visits all three states and ends by leaving -1 for 1, so stale bits from an earlier state
  // would show. The state sits in the two low flag bits, yet -1 must read back as a negative
  // number.
  for (int32_t v : {1, 0, -1, 1}) {
    n->setFocusRect(v);
    EXPECT_EQ(n->focusRect(), v);
  }
  n->setLegacyFlag(true);
  EXPECT_EQ(n->focusRect(), 1);  // the legacy bit lives beside it
  EXPECT_EQ(n->instance().instanceFlags & 8u, 8u);
}

// Every user of the instance flags owns bits no other user sets: a drag once
// shared the forced advanced anti-aliasing bit of static text.
TEST_F(DisplayNodeTest, InstanceFlagUsersHaveBitsOfTheirOwn) {
  // These are masks, and the first is two bits wide, so overlap is tested with AND: 3 and 1 differ
  // as numbers but share a bit. The inner loop starts at i + 1, so each pair is compared once. A
  // new user of the flags belongs in this list.
  const uint32_t owned[] = {3u /* focus rectangle */, 8u /* legacy flag */, DisplayNode::kLockRoot,
                            DisplayNode::kBeingDragged, DisplayNode::kDragLockCenter, kForcedAdvancedAntiAlias};
  for (size_t i = 0; i < std::size(owned); ++i)
    for (size_t j = i + 1; j < std::size(owned); ++j) EXPECT_EQ(owned[i] & owned[j], 0u) << i << " and " << j;
  DisplayNode* n = node();
  n->setFocusRect(0);
  n->setLockRoot(true);
  // Setting the drag bits must leave the focus state, the lock and the anti-aliasing bit as they
  // were. Below, the drag is cleared and the anti-aliasing bit set directly, which must not read
  // as a drag.
  n->setDragFlags(true, true);
  EXPECT_TRUE(n->beingDragged());
  EXPECT_EQ(n->instance().instanceFlags & kForcedAdvancedAntiAlias, 0u);
  EXPECT_EQ(n->focusRect(), 0);
  EXPECT_TRUE(n->lockRoot());
  n->setDragFlags(false, false);
  n->writableInstance().instanceFlags |= kForcedAdvancedAntiAlias;
  EXPECT_FALSE(n->beingDragged());
  EXPECT_TRUE(n->lockRoot());
}

FixedMatrix fixedOf(double a, double b, double c, double d) {
  FixedMatrix m;
  // 16.16 fixed point, rounded to the nearest unit: 0.5 becomes 32768 and the square root of 2
  // becomes 92682. Translation keeps its default.
  m.a = static_cast<int32_t>(std::lround(a * 65536));
  m.b = static_cast<int32_t>(std::lround(b * 65536));
  m.c = static_cast<int32_t>(std::lround(c * 65536));
  m.d = static_cast<int32_t>(std::lround(d * 65536));
  return m;
}

FixedMatrix floatOf(double a, double b, double c, double d) {
  FixedMatrix m;
  // In float mode the integer fields hold the bits of a float, not a number. 1.0 is stored as
  // 0x3F800000, which read as 16.16 would be 16256, so the mode must always be set along with the
  // fields.
  m.mode = MatrixMode::Float;
  m.a = std::bit_cast<int32_t>(static_cast<float>(a));
  m.b = std::bit_cast<int32_t>(static_cast<float>(b));
  m.c = std::bit_cast<int32_t>(static_cast<float>(c));
  m.d = std::bit_cast<int32_t>(static_cast<float>(d));
  return m;
}

TEST_F(DisplayNodeTest, RotationAndScaleComeFromTheMatrixInBothModes) {
  const double r2 = std::sqrt(2.0);
  // The x axis is (a, b) and the y axis (c, d); scale is the axis length in percent and rotation
  // the angle of the x axis in degrees. For a = b = 1.414 the length is sqrt(2 + 2) = 2, giving
  // 200, and the angle is 45.
  struct Case {
    double a, b, c, d, rotation, scaleX, scaleY;
  };
  const Case cases[] = {
      {1, 0, 0, 1, 0, 100, 100},
      {0, 1, -1, 0, 90, 100, 100},
      {-1, 0, 0, -1, 180, 100, 100},
      {r2, r2, -r2, r2, 45, 200, 200},
      {0.5, 0, 0, 3, 0, 50, 300},
      {0, -2, 2, 0, -90, 200, 200},
  };
  // `fromFloat` picks the mode the matrix starts in and `swf8` the mode it must end in, so both
  // conversions and both cases without one are covered.
  for (bool swf8 : {false, true}) {
    for (bool fromFloat : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "swf8 " << swf8 << " float " << fromFloat << " a " << c.a << " b " << c.b);
        DisplayNode* n = node();
        n->setMatrix(fromFloat ? floatOf(c.a, c.b, c.c, c.d) : fixedOf(c.a, c.b, c.c, c.d));
        double rot = n->updateRotationAndScale(swf8);
        EXPECT_NEAR(rot, c.rotation, 0.01);
        // Exact on purpose: the returned angle and the cached one must be the same value. The
        // cache is filled by the update call, so the getters are read after it.
        EXPECT_EQ(rot, n->rotation());
        EXPECT_NEAR(n->scaleX(), c.scaleX, 0.01);
        EXPECT_NEAR(n->scaleY(), c.scaleY, 0.01);
        EXPECT_EQ(n->matrix().mode, swf8 ? MatrixMode::Float : MatrixMode::Fixed16);
        // The matrix keeps its value across the mode switch.
        double a = swf8 ? n->matrix().floatA() : n->matrix().a / 65536.0;
        // Rounding to 16.16 is off by at most half a unit, about 0.000008, well inside this
        // tolerance.
        EXPECT_NEAR(a, c.a, 1e-4);
      }
    }
  }
  // Identity is exactly 100 percent, not nearly.
  for (bool swf8 : {false, true}) {
    // No matrix is set here, so this also shows that a fresh node starts with the identity.
    DisplayNode* n = node();
    n->updateRotationAndScale(swf8);
    EXPECT_EQ(n->scaleX(), 100.0);
    EXPECT_EQ(n->scaleY(), 100.0);
    EXPECT_EQ(n->rotation(), 0.0);
  }
  // The y axis angle is kept apart from the x axis (a skew).
  DisplayNode* skew = node();
  // The x axis stays (1, 0), angle 0, while the y axis becomes (-1, 1), turned 45 degrees from
  // upright. The cached angles are 16.16 degrees, hence 45 * 65536.
  skew->setMatrix(fixedOf(1, 0, -1, 1));
  skew->updateRotationAndScale(false);
  EXPECT_EQ(skew->rotationX(), 0);
  EXPECT_EQ(skew->rotationY(), 45 * 65536);
}

TEST_F(DisplayNodeTest, TimelineChildrenKeepDepthOrder) {
  DisplayNode* p = node();
  // This order covers an empty list (5), the front (1), the middle (3 and 2) and the end (9).
  for (int32_t d : {5, 1, 3, 9, 2}) place(p, node(d));
  EXPECT_EQ(depths(p), (std::vector<int32_t>{1, 2, 3, 5, 9}));
  for (DisplayNode* c = p->firstChild(); c; c = c->nextSibling()) {
    EXPECT_EQ(c->parent(), p);
    EXPECT_FALSE(c->hasFlag(nodeflag::kDetached));
  }
  // A script child at the front is passed over by depth searches.
  DisplayNode* scripted = node(DisplayNode::kScriptDepth);
  // Linked directly, since place() would look for a slot by depth. Such a child cannot be found by
  // depth either, even when asked for with its own value.
  p->linkChildBefore(scripted, p->firstChild());
  place(p, node(4));
  EXPECT_EQ(depths(p), (std::vector<int32_t>{DisplayNode::kScriptDepth, 1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(p->childAtDepth(4)->depth(), 4);
  EXPECT_EQ(p->childAtDepth(DisplayNode::kScriptDepth), nullptr);
  EXPECT_EQ(p->childAtDepth(6), nullptr);
  // A child being removed or constructed is skipped.
  p->childAtDepth(3)->setFlags(nodeflag::kBusy);
  EXPECT_EQ(p->childAtDepth(3), nullptr);
  // Counts every linked child: five from the loop, the script child and depth 4. The busy one is
  // hidden from the depth search but still counted.
  EXPECT_EQ(p->childCount(), 7);
}

TEST_F(DisplayNodeTest, AnOutOfOrderListRefusesDepthSearches) {
  DisplayNode* p = node();
  for (int32_t d : {1, 2, 3}) place(p, node(d));
  // Changing the depth of a linked child does not move it, which is how the list gets out of
  // order.
  p->firstChild()->nextSibling()->setDepth(7);  // 1, 7, 3
  DisplayNode* at = nullptr;
  EXPECT_FALSE(p->findDepthSlot(8, &at));  // walks past 7 into 3
  EXPECT_TRUE(p->findDepthSlot(5, &at));   // stops at 7 before the fault
  EXPECT_EQ(at->depth(), 7);
  // A search that stops before the fault still answers.
  EXPECT_TRUE(p->findDepthSlot(1, &at));
  // The slot is the first sibling whose depth is not below the one asked for, so an occupied depth
  // yields its occupant.
  EXPECT_EQ(at, p->firstChild());
}

TEST_F(DisplayNodeTest, UnlinkingDetachesAndStalesTheIndex) {
  DisplayNode* p = node();
  DisplayNode* kids[3];
  for (int i = 0; i < 3; ++i) place(p, kids[i] = node(i + 1));
  // The list is asked for first, so the count and the stale flag below are read with the index up
  // to date.
  EXPECT_EQ(p->scriptChildList().size(), 3u);
  EXPECT_EQ(p->childIndexCount(), 3);
  EXPECT_FALSE(p->hasFlag(nodeflag::kChildIndexStale));

  ASSERT_TRUE(p->unlinkChild(kids[1]));
  // Unlinking only marks the index; the next request for the list, below, has to leave the removed
  // child out.
  EXPECT_TRUE(p->hasFlag(nodeflag::kChildIndexStale));
  EXPECT_EQ(kids[1]->parent(), nullptr);
  EXPECT_EQ(kids[1]->nextSibling(), nullptr);
  EXPECT_TRUE(kids[1]->hasFlag(nodeflag::kDetached));
  EXPECT_EQ(kids[0]->nextSibling(), kids[2]);
  EXPECT_FALSE(p->unlinkChild(kids[1]));
  EXPECT_EQ(p->scriptChildList(), (std::vector<DisplayNode*>{kids[0], kids[2]}));

  // Head and tail.
  ASSERT_TRUE(p->unlinkChild(kids[0]));
  // By now this child is both the head and the tail of the list.
  ASSERT_TRUE(p->unlinkChild(kids[2]));
  EXPECT_EQ(p->firstChild(), nullptr);
  EXPECT_TRUE(p->scriptChildList().empty());
}

TEST_F(DisplayNodeTest, NamesAreFoundExactlyOrIgnoringAsciiCase) {
  DisplayNode* p = node();
  DisplayNode* a = node(1);
  DisplayNode* b = node(2);
  place(p, a);
  place(p, b);
  a->setName("Ball");
  b->setName("ball");
  EXPECT_EQ(p->childByName("ball", true), b);
  // Both names match when case is ignored; the first in list order, at depth 1, wins.
  EXPECT_EQ(p->childByName("BALL", false), a);
  EXPECT_EQ(p->childByName("BALL", true), nullptr);
  EXPECT_EQ(p->childByName("", false), nullptr);
  a->setName("");  // an empty name is still a name
  EXPECT_EQ(p->childByName("", true), a);
  a->clearName();
  // A cleared name differs from an empty one: a nameless child must not match a search for "".
  EXPECT_EQ(p->childByName("", true), nullptr);
}

TEST_F(DisplayNodeTest, TheCollectorKeepsTheTreeAndTakesWhatLeftIt) {
  DisplayNode* slot[1] = {node()};
  // Declared after the array it covers, so it is destroyed before that memory goes away.
  CollectorRoot root(gc(), slot, sizeof(slot));
  DisplayNode* kept = node(1);
  DisplayNode* dropped = node(2);
  DisplayNode* grandchild = node(1);
  place(slot[0], kept);
  place(slot[0], dropped);
  place(dropped, grandchild);
  dropped->setMaskLink(kept);  // an instance record pointing back into the tree
  GCWeakRef* refs[3] = {gc()->weakRefFor(kept), gc()->weakRefFor(dropped), gc()->weakRefFor(grandchild)};
  CollectorRoot refRoot(gc(), refs, sizeof(refs));
  GCWeakRef* keptRef = refs[0];
  GCWeakRef* droppedRef = refs[1];
  GCWeakRef* grandRef = refs[2];

  // With everything still linked, the grandchild is reachable only through its parent, so this
  // pass shows that the collector follows child links down the tree.
  gc()->collect(false, true);
  EXPECT_EQ(keptRef->get(), kept);
  EXPECT_EQ(grandRef->get(), grandchild);

  slot[0]->unlinkChild(dropped);
  // The local copies are cleared so that these variables no longer point at the nodes about to be
  // collected.
  dropped = grandchild = nullptr;
  gc()->collect(false, true);
  EXPECT_EQ(keptRef->get(), kept);
  EXPECT_EQ(droppedRef->get(), nullptr);
  // Still linked below the dropped node, but that node is no longer reachable, so the whole branch
  // goes. The mask link from the branch to the kept node holds nothing in the other direction.
  EXPECT_EQ(grandRef->get(), nullptr);
  EXPECT_EQ(slot[0]->firstChild(), kept);
  EXPECT_EQ(kept->nextSibling(), nullptr);
}

TEST_F(DisplayNodeTest, AWeaklyHeldPeerReadsNullOnceCollected) {
  DisplayNode* slot[2] = {node(), node()};
  CollectorRoot root(gc(), slot, sizeof(slot));
  test::TestNode* weakPeer = test::TestNode::make(gc(), 1);
  test::TestCounted* strongPeer = test::TestCounted::make(gc(), 2);
  slot[0]->setScriptObjectWeak(weakPeer);
  slot[1]->setScriptObject(strongPeer);
  GCWeakRef* strongRef = gc()->weakRefFor(strongPeer);
  CollectorRoot refRoot(gc(), &strongRef, sizeof(strongRef));
  EXPECT_EQ(slot[0]->scriptObject(), weakPeer);
  EXPECT_TRUE(slot[0]->hasFlag(nodeflag::kWeakScriptObject));
  weakPeer = nullptr;
  strongPeer = nullptr;
  gc()->collect(false, true);
  // The node must answer null here, not hand out a pointer to the freed peer.
  EXPECT_EQ(slot[0]->scriptObject(), nullptr);
  EXPECT_NE(slot[1]->scriptObject(), nullptr);
  EXPECT_EQ(strongRef->get(), slot[1]->scriptObject());
  // Going back to a strong link clears the weak bit.
  auto* again = static_cast<test::TestCounted*>(slot[1]->scriptObject());
  // The peer is now shared by both nodes; the slot that held a dead weak link must read as an
  // ordinary strong one.
  slot[0]->setScriptObject(again);
  EXPECT_FALSE(slot[0]->hasFlag(nodeflag::kWeakScriptObject));
  EXPECT_EQ(slot[0]->scriptObject(), again);
}

// Counts its own destruction through a borrowed pointer, so a missed release and a repeated one
// both change the total. The counter has to outlive the block.
struct CountedBlock : NodeCacheBlock {
  explicit CountedBlock(int* freed) : freed(freed) {}
  ~CountedBlock() override { ++*freed; }
  int* freed;
};

struct CountedRender : NodeRenderObject {
  explicit CountedRender(int* freed) : freed(freed) {}
  ~CountedRender() override { ++*freed; }
  int* freed;
};

// The node that every button reports as its shown state; the query installed in SetUp ignores its
// argument and returns this.
DisplayNode* gShownState = nullptr;

class DisplayNodeReleaseTest : public DisplayNodeTest {
 protected:
  void SetUp() override {
    DisplayNodeTest::SetUp();
    button.init(nullptr, 1, CharacterKind::Button, 34);
    DisplayNode::setButtonStateNodeQuery([](DisplayNode*) { return gShownState; });
  }
  void TearDown() override {
    // Removed before the base teardown, so that nodes released there cannot be led through the
    // query to a node already gone.
    DisplayNode::setButtonStateNodeQuery(nullptr);
    gShownState = nullptr;
    DisplayNodeTest::TearDown();
  }
  // Gives `n` one block on every chain and a render object; counts into freed[n's slot].
  void fill(DisplayNode* n, int* freed) {
    // Two blocks on this chain show that the release walks past the head. With one on each of the
    // other three chains and the render object, a full release counts 6.
    n->addCacheBlock(DisplayNode::Cache::Edges, new CountedBlock(freed));
    n->addCacheBlock(DisplayNode::Cache::Edges, new CountedBlock(freed));
    n->addCacheBlock(DisplayNode::Cache::Edges2, new CountedBlock(freed));
    n->addCacheBlock(DisplayNode::Cache::Fills, new CountedBlock(freed));
    n->addCacheBlock(DisplayNode::Cache::Blocks, new CountedBlock(freed));
    n->setRenderCache(std::make_unique<CountedRender>(freed));
  }
  CharacterRecord button;
  // Outlives the nodes: the collector frees what a test left at teardown.
  int freed[4] = {};
};

TEST_F(DisplayNodeReleaseTest, ReleasingFreesEveryChainOnce) {
  DisplayNode* n = node();
  fill(n, &freed[0]);
  n->releaseRenderData(false);
  EXPECT_EQ(freed[0], 6);
  EXPECT_EQ(n->cacheChain(DisplayNode::Cache::Edges), nullptr);
  EXPECT_EQ(n->renderCache(), nullptr);
  // Filled again to show that a released node can take new data. The second tearDown() must add
  // nothing: 6 + 6 = 12.
  fill(n, &freed[0]);
  n->tearDown();
  n->tearDown();
  EXPECT_EQ(freed[0], 12);
  EXPECT_TRUE(n->tornDown());
}

TEST_F(DisplayNodeReleaseTest, AButtonShowingItsAncestorReleasesOnlyThatAncestorsOwnData) {
  DisplayNode* sprite = node();
  DisplayNode* btn = DisplayNode::create(gc(), &button);
  DisplayNode* sibling = node(2);
  btn->setDepth(1);
  place(sprite, btn);
  place(sprite, sibling);
  fill(sprite, &freed[0]);
  fill(btn, &freed[1]);
  fill(sibling, &freed[2]);
  // The shown state is the button's own parent, so releasing that whole subtree would lead back
  // into the button and also strip the sibling.
  gShownState = sprite;
  btn->releaseRenderData(false);
  EXPECT_EQ(freed[0], 6);
  EXPECT_EQ(freed[1], 6);
  EXPECT_EQ(freed[2], 0);  // not the ancestor's subtree
}

TEST_F(DisplayNodeReleaseTest, AButtonShowingAnotherNodeReleasesThatNodesTree) {
  DisplayNode* btn = DisplayNode::create(gc(), &button);
  DisplayNode* state = node();
  DisplayNode* stateChild = node(1);
  // The state node is not linked to the button at all; only the query leads to it, and its child
  // must be released with it.
  place(state, stateChild);
  fill(btn, &freed[0]);
  fill(state, &freed[1]);
  fill(stateChild, &freed[2]);
  gShownState = state;
  btn->releaseRenderData(false);
  EXPECT_EQ(freed[0], 6);
  EXPECT_EQ(freed[1], 6);
  EXPECT_EQ(freed[2], 6);
}

TEST_F(DisplayNodeReleaseTest, AButtonShowingItselfOrAClosingPlayerStopsAtTheNode) {
  DisplayNode* btn = DisplayNode::create(gc(), &button);
  DisplayNode* state = node();
  fill(btn, &freed[0]);
  fill(state, &freed[1]);
  // A button that is its own state must be released once, without recursing into itself.
  gShownState = btn;
  btn->releaseRenderData(false);
  EXPECT_EQ(freed[0], 6);
  gShownState = state;
  // With true passed, the shown state is not followed, so its six objects are still alive at the
  // check below.
  btn->releaseRenderData(true);
  EXPECT_EQ(freed[1], 0);
}

// The node's strong link is counted: a peer nothing but its node holds
// lives through a zero-count reap, and goes once the node lets go.
TEST_F(DisplayNodeTest, APeerOnlyItsNodeHoldsSurvivesAZeroCountReap) {
  DisplayNode* slot[1] = {node()};
  CollectorRoot root(gc(), slot, sizeof(slot));
  GCWeakRef* ref = nullptr;
  // The root covers the variable's address while it is still null, so the reference stored later
  // by the lambda is rooted too.
  CollectorRoot refRoot(gc(), &ref, sizeof(ref));
  // A lambda keeps the raw peer pointer out of the test body, leaving the node's link as the only
  // holder.
  auto make = [&] {
    test::TestCounted* peer = test::TestCounted::make(gc(), 7);
    ref = gc()->weakRefFor(peer);
    slot[0]->setScriptObject(peer);
  };
  make();
  gc()->reap(false);
  // ASSERT, because the lines below dereference the peer.
  ASSERT_NE(ref->get(), nullptr);
  EXPECT_EQ(slot[0]->scriptObject(), ref->get());
  EXPECT_EQ(static_cast<test::TestCounted*>(ref->get())->id, 7u);
  slot[0]->setScriptObject(nullptr);
  gc()->reap(false);
  EXPECT_EQ(ref->get(), nullptr);
}

}  // namespace
}  // namespace qz
