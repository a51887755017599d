// Timelines over display nodes: frames place, move and remove children at
// depths, sprites run their own timelines, instances get their names, and a
// backward seek replays the frames and keeps the old instances the target
// frame places the same way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/list/DisplayList.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Place;
using swf::Shape;
using swf::TagStream;

// Each test writes SWF tags with a SwfBuilder, opens them through open(), steps the root with
// advanceFrame or gotoFrame, and then compares the children by depth, name, matrix and pointer.
// The fixture owns one display list and the movies opened on it, so movies in the same test share
// that list and its name counter. The collector comes from the base fixture and has to outlive
// both. Frame numbers count from 0, and open() already leaves a movie on frame 0, so the first
// advanceFrame shows the second frame.
class TimelineTest : public test::TestGCFixture {
 protected:
  // The base goes first because the display list is built on the collector that gc() returns.
  void SetUp() override {
    test::TestGCFixture::SetUp();
    list_ = std::make_unique<DisplayList>(gc(), &link_);
  }
  // Teardown runs against the order of construction: the movies hold a raw pointer to the list,
  // and the list holds one to the collector, so each goes before what it points to.
  void TearDown() override {
    movies_.clear();
    list_.reset();
    test::TestGCFixture::TearDown();
  }
  // Opens `swf` as a movie on the display list and shows its first frame.
  NodeTimeline& open(test::SwfBuilder& swf) {
    // Movies are held by pointer so that the reference returned for one stays valid when a later
    // open() makes the vector grow, as in the test that opens three.
    movies_.push_back(std::make_unique<NodeTimeline>(&link_, list_.get()));
    NodeTimeline& m = *movies_.back();
    // A fatal ASSERT needs a void function, and this one returns a reference, so a failed open is
    // only recorded and the test goes on.
    EXPECT_TRUE(swf.open(m));
    m.gotoFrame(0, false);
    return m;
  }
  // "depth:name" of each child, in list order.
  static std::string children(DisplayNode* parent) {
    // Nameless children show as "-", so a named child at depth 1 and a nameless one at depth 2
    // give "1:a 2:-". An empty parent gives an empty string.
    std::string out;
    for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling()) {
      if (!out.empty()) out += " ";
      out += std::to_string(c->depth()) + ":" + (c->hasName() ? c->name() : "-");
    }
    return out;
  }
  static Shape box() { return Shape::rectangle(0, 0, 200, 200, {255, 0, 0}); }

  // Declared before the list and the movies, which keep its address, so it is destroyed after
  // them.
  test::TestPlayerLink link_;
  std::unique_ptr<DisplayList> list_;
  std::vector<std::unique_ptr<NodeTimeline>> movies_;
};

TEST_F(TimelineTest, FramesPlaceMoveAndRemoveChildrenInDepthOrder) {
  test::SwfBuilder swf(10, false);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.defineShape(2, box(), 1);
  // Depth 3 is placed before depth 1 on purpose: the expected "1:a 3:c" then shows that the list
  // is sorted by depth and not by order of placement.
  swf.tags.placeObject2({.depth = 3, .characterId = 2, .name = "c"});
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .name = "a"});
  swf.tags.showFrame();
  // A move without a character id changes the node already at that depth; here only its matrix,
  // from no offset to (100, 40).
  swf.tags.placeObject2({.move = true, .depth = 1, .matrix = Matrix::translate(100, 40)});
  swf.tags.placeObject2({.depth = 2, .characterId = 1, .name = "b"});
  swf.tags.showFrame();
  swf.tags.removeObject2(3);
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* root = movie.node();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(movie.currentFrame(), 0);
  EXPECT_EQ(children(root), "1:a 3:c");
  DisplayNode* a = root->childAtDepth(1);
  EXPECT_EQ(a->kind(), 0);
  EXPECT_EQ(a->parent(), root);

  list_->advanceFrame(root);
  EXPECT_EQ(movie.currentFrame(), 1);
  EXPECT_EQ(children(root), "1:a 2:b 3:c");
  EXPECT_EQ(root->childAtDepth(1), a);  // moved, not replaced
  EXPECT_EQ(a->matrix().tx, 100);
  EXPECT_EQ(a->matrix().ty, 40);

  // Taken before the frame that removes it, since afterwards a lookup at depth 3 no longer finds
  // the node.
  DisplayNode* c = root->childAtDepth(3);
  list_->advanceFrame(root);
  EXPECT_EQ(children(root), "1:a 2:b");
  EXPECT_TRUE(c->tornDown());
  EXPECT_EQ(c->parent(), nullptr);
}

TEST_F(TimelineTest, ATakenDepthRefusesASecondPlacementFromSwf6On) {
  // 5 and 6 lie on either side of the change in behaviour, and 10 checks that it holds for later
  // versions.
  for (uint8_t version : {5, 6, 10}) {
    SCOPED_TRACE(int(version));
    test::SwfBuilder swf(version, false);
    swf.tags.defineShape(1, box(), 1);
    swf.tags.defineShape(2, box(), 1);
    swf.tags.placeObject2({.depth = 4, .characterId = 1, .name = "first"});
    swf.tags.placeObject2({.depth = 4, .characterId = 2, .name = "second"});
    swf.tags.showFrame();
    NodeTimeline& movie = open(swf);
    // In version 5 both nodes stay at depth 4 and the newer one is linked in front of the older.
    // From version 6 the second placement leaves no node.
    EXPECT_EQ(children(movie.node()), version >= 6 ? "4:first" : "4:second 4:first");
  }
}

TEST_F(TimelineTest, GeneratedNamesCountAcrossMoviesAndRootsAreNamedInOrder) {
  test::SwfBuilder swf(10, true);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.defineSprite(2, 1, TagStream().showFrame());
  swf.tags.placeObject2({.depth = 1, .characterId = 2});
  swf.tags.placeObject2({.depth = 2, .characterId = 1});
  swf.tags.placeObject2({.depth = 3, .characterId = 2, .name = "named"});
  swf.tags.showFrame();
  // Both movies come from the same bytes, so differences in their names come from the shared
  // counter alone.
  NodeTimeline& first = open(swf);
  NodeTimeline& second = open(swf);
  EXPECT_EQ(first.node()->name(), "root1");
  EXPECT_EQ(second.node()->name(), "root2");
  EXPECT_TRUE(first.node()->hasFlag(nodeflag::kGeneratedName));
  // The placement with a name of its own uses up no number: the first movie takes 1 and 2, and the
  // second goes on with 3 and 4. Roots have a separate count.
  EXPECT_EQ(children(first.node()), "1:instance1 2:instance2 3:named");
  EXPECT_EQ(children(second.node()), "1:instance3 2:instance4 3:named");
  EXPECT_FALSE(first.node()->childAtDepth(3)->hasFlag(nodeflag::kGeneratedName));

  // Legacy content names sprites and buttons only, and no root.
  test::SwfBuilder legacy(8, false);
  legacy.tags.defineShape(1, box(), 1);
  legacy.tags.defineSprite(2, 1, TagStream().showFrame());
  legacy.tags.placeObject2({.depth = 1, .characterId = 2});
  legacy.tags.placeObject2({.depth = 2, .characterId = 1});
  legacy.tags.showFrame();
  NodeTimeline& old = open(legacy);
  EXPECT_FALSE(old.node()->hasName());
  // The sprite takes number 5, going on from the two movies before it. The shape stays nameless.
  EXPECT_EQ(children(old.node()), "1:instance5 2:-");
}

TEST_F(TimelineTest, AMoveReplacesTheCharacterOnlyBetweenKindsThatMaySwap) {
  test::SwfBuilder swf(10, false);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.defineShape(2, box(), 1);
  swf.tags.defineSprite(3, 1, TagStream().showFrame());
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.placeObject2({.depth = 2, .characterId = 1});
  swf.tags.showFrame();
  // The three moves cover a shape replaced by a shape, which is carried out, a shape by a sprite,
  // which is refused, and a move at an empty depth, which must not create a node.
  swf.tags.placeObject2({.move = true, .depth = 1, .characterId = 2});
  swf.tags.placeObject2({.move = true, .depth = 2, .characterId = 3});
  swf.tags.placeObject2({.move = true, .depth = 9, .characterId = 2});  // nothing there
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* root = movie.node();
  list_->advanceFrame(root);
  EXPECT_EQ(root->childAtDepth(1)->character()->id, 2);
  EXPECT_EQ(root->childAtDepth(2)->character()->id, 1);  // a shape never becomes a sprite
  EXPECT_EQ(root->childAtDepth(9), nullptr);
}

TEST_F(TimelineTest, AScriptedNodeIsNoLongerMovedByTheTimeline) {
  test::SwfBuilder swf(10, false);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.showFrame();
  swf.tags.placeObject2({.move = true, .depth = 1, .matrix = Matrix::translate(60, 0)});
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  // Set after frame 0 has placed the node and before frame 1 moves it. The move to 60 must then
  // have no effect, so tx stays at 0.
  movie.node()->childAtDepth(1)->setFlags(nodeflag::kScripted);
  list_->advanceFrame(movie.node());
  EXPECT_EQ(movie.node()->childAtDepth(1)->matrix().tx, 0);
}

TEST_F(TimelineTest, SpritesRunTheirOwnTimelinesFromTheFrameAfterTheirPlacement) {
  TagStream body;
  // The child's tx tells which sprite frame is showing: 0 in frame 0, 20 in frame 1 and 40 in
  // frame 2.
  body.placeObject2({.depth = 1, .characterId = 1});
  body.showFrame();
  body.placeObject2({.move = true, .depth = 1, .matrix = Matrix::translate(20, 0)});
  body.showFrame();
  body.placeObject2({.move = true, .depth = 1, .matrix = Matrix::translate(40, 0)});
  body.showFrame();
  body.end();
  test::SwfBuilder swf(10, false);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.defineSprite(5, 3, body);
  // An empty first frame, so that the clip is placed by an advance and not by open().
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 1, .characterId = 5, .name = "clip"});
  // Together with the empty frame this makes six frames. The four advances below reach frame 4, so
  // the root does not loop and place the clip anew while the clip's own loop is tested.
  for (int i = 0; i < 5; ++i) swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* root = movie.node();
  list_->advanceFrame(root);
  DisplayNode* clip = root->childByName("clip", true);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->timeline(), nullptr);
  EXPECT_EQ(clip->timeline()->currentFrame(), 0);  // placed this frame: at its first frame
  EXPECT_EQ(children(clip), "1:-");
  list_->advanceFrame(root);
  EXPECT_EQ(clip->timeline()->currentFrame(), 1);
  EXPECT_EQ(clip->firstChild()->matrix().tx, 20);
  // These two advances take the clip from frame 1 to frame 2 and then round to frame 0, whose
  // placement has no matrix, so the child must lose its offset of 40.
  list_->advanceFrame(root);
  list_->advanceFrame(root);  // the sprite loops back to its frame 0
  EXPECT_EQ(clip->timeline()->currentFrame(), 0);
  EXPECT_EQ(clip->firstChild()->matrix().tx, 0);
}

TEST_F(TimelineTest, ABackwardSeekKeepsTheInstancesTheTargetFramePlacesTheSameWay) {
  test::SwfBuilder swf(10, false);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.defineShape(2, box(), 1);
  swf.tags.defineSprite(3, 1, TagStream().showFrame().end());
  // Three cases for the seek: "same" is never moved, while "sprite" and "shape" are both moved to
  // 80 in frame 1 and so differ from what frame 0 places. Only their kind sets those two apart.
  swf.tags.placeObject2({.depth = 5, .characterId = 1, .name = "same"});
  swf.tags.placeObject2({.depth = 6, .characterId = 3, .matrix = Matrix::translate(0, 0), .name = "sprite"});
  swf.tags.placeObject2({.depth = 7, .characterId = 2, .matrix = Matrix::translate(0, 0), .name = "shape"});
  swf.tags.showFrame();
  swf.tags.placeObject2({.move = true, .depth = 6, .matrix = Matrix::translate(80, 0)});
  swf.tags.placeObject2({.move = true, .depth = 7, .matrix = Matrix::translate(80, 0)});
  swf.tags.placeObject2({.depth = 8, .characterId = 1, .name = "later"});
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* root = movie.node();
  list_->advanceFrame(root);
  ASSERT_EQ(movie.currentFrame(), 1);
  DisplayNode* same = root->childAtDepth(5);
  DisplayNode* sprite = root->childAtDepth(6);
  DisplayNode* shape = root->childAtDepth(7);
  DisplayNode* later = root->childAtDepth(8);
  // Script's own children: one at a high depth, one inserted at an index.
  DisplayNode* high = DisplayNode::create(gc(), nullptr);
  // Above the depths the tags use, so the node belongs at the end of the list, and the seek must
  // leave it there although no frame places it.
  high->setDepth(16384);
  root->linkChildBefore(high, nullptr);
  DisplayNode* inserted = DisplayNode::create(gc(), nullptr);
  inserted->setDepth(DisplayNode::kScriptDepth);
  root->linkChildBefore(inserted, root->firstChild());

  movie.gotoFrame(0, true);
  EXPECT_EQ(movie.currentFrame(), 0);
  // "later" is missing because frame 0 does not place it. Both script children keep their places
  // around the timeline's nodes.
  EXPECT_EQ(children(root), std::to_string(DisplayNode::kScriptDepth) + ":- 5:same 6:sprite 7:shape 16384:-");
  EXPECT_EQ(root->childAtDepth(5), same);
  EXPECT_EQ(root->childAtDepth(6), sprite);  // a sprite keeps its instance
  EXPECT_EQ(sprite->matrix().tx, 0);         // and takes the frame's matrix
  EXPECT_NE(root->childAtDepth(7), shape);   // a shape placed otherwise is a new instance
  EXPECT_TRUE(shape->tornDown());
  EXPECT_TRUE(later->tornDown());
  EXPECT_EQ(root->firstChild(), inserted);
  EXPECT_EQ(high->parent(), root);
  // The seek must leave no child in the list with a missing or wrong parent, whether it was kept,
  // replaced or added by script.
  for (DisplayNode* c = root->firstChild(); c; c = c->nextSibling()) EXPECT_EQ(c->parent(), root);

  // The kept nodes survive a collection: the list holds them.
  DisplayNode* slot[1] = {nullptr};
  GCWeakRef* ref = gc()->weakRefFor(sprite);
  // This root keeps the weak reference object alive through the collection, not the sprite. The
  // weak reference does not hold the sprite either, so it can still return it only if something
  // else does.
  CollectorRoot refRoot(gc(), &ref, sizeof(ref));
  (void)slot;
  gc()->collect(false, true);
  EXPECT_EQ(ref->get(), sprite);
}

TEST_F(TimelineTest, ALoopingMovieReturnsToItsFirstFrameWithTheSameInstances) {
  test::SwfBuilder swf(10, false);
  swf.tags.defineShape(1, box(), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 2, .characterId = 1});
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* first = movie.node()->childAtDepth(1);
  // Frame 1 adds depth 2, so the next advance, which wraps to frame 0, has one node to remove and
  // one to keep.
  list_->advanceFrame(movie.node());
  EXPECT_EQ(children(movie.node()), "1:- 2:-");
  list_->advanceFrame(movie.node());
  EXPECT_EQ(movie.currentFrame(), 0);
  EXPECT_EQ(children(movie.node()), "1:-");
  EXPECT_EQ(movie.node()->childAtDepth(1), first);
  // Without loop the movie stops at its end.
  movie.setFlags(movie.flags() & uint16_t(~SwfContent::kLoop));
  // From frame 0 the first advance reaches frame 1, the last. The second finds no further frame,
  // stays there and clears the playing flag.
  list_->advanceFrame(movie.node());
  list_->advanceFrame(movie.node());
  EXPECT_EQ(movie.currentFrame(), 1);
  EXPECT_FALSE(movie.flags() & SwfContent::kPlaying);
}

TEST_F(TimelineTest, ASpriteThatPlacesItselfIsRefused) {
  test::SwfBuilder swf(10, false);
  TagStream body;
  // Sprite 7 places character 7 inside itself; if that were carried out, each new instance would
  // create another without end.
  body.placeObject2({.depth = 1, .characterId = 7});
  body.showFrame();
  body.end();
  swf.tags.defineSprite(7, 1, body);
  swf.tags.placeObject2({.depth = 1, .characterId = 7});
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* clip = movie.node()->childAtDepth(1);
  ASSERT_NE(clip, nullptr);
  // The outer clip exists and only the placement inside it is dropped. The player must not abort
  // over it.
  EXPECT_EQ(clip->firstChild(), nullptr);
  EXPECT_FALSE(link_.aborted);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Adds nothing to the fixture; it reuses open() and the teardown order under a suite name of its
// own.
class TimelineImageTest : public TimelineTest {};

TEST_F(TimelineImageTest, AnImagePlacementsPrivateCharacterLivesAsLongAsItsNode) {
  // Each image placement makes a character of its own; the node keeps it,
  // so a later placement or move at that depth reads a live record.
  test::SwfBuilder swf(10, false);
  swf.tags.defineBitsLossless(1, 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, false);
  swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 1, .hasImage = true});
  swf.tags.showFrame();
  // Frame 1 first places at the taken depth, which version 10 refuses, and then moves the node
  // there. Both steps meet the node left by frame 0 and its private character.
  swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 1, .hasImage = true});
  swf.tags.placeObject2({.version = 3, .move = true, .depth = 1, .characterId = 1, .hasImage = true});
  swf.tags.showFrame();
  NodeTimeline& movie = open(swf);
  DisplayNode* image = movie.node()->childAtDepth(1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind(), static_cast<int32_t>(CharacterKind::BitmapData));
  list_->advanceFrame(movie.node());
  // The same node must remain, and the checks after it read its character to show that the record
  // is still a private bitmap.
  EXPECT_EQ(movie.node()->childAtDepth(1), image);  // the depth was taken
  ASSERT_NE(image->character(), nullptr);
  EXPECT_EQ(image->character()->kind, CharacterKind::BitmapData);
  EXPECT_EQ(image->character()->flags & CharacterRecord::kPrivate, CharacterRecord::kPrivate);
  // Back to the first frame: a new placement, a new private character.
  movie.gotoFrame(0, true);
  ASSERT_NE(movie.node()->childAtDepth(1), nullptr);
  EXPECT_EQ(movie.node()->childAtDepth(1)->character()->kind, CharacterKind::BitmapData);
}

}  // namespace
}  // namespace qz
