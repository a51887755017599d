// Script insertion and removal of children: the events in their order
// (removal from the old parent first, "added" then "addedToStage" to the
// subtree; "removed", "removedFromStage", then the unlink), the refusal to
// add an ancestor, and the refusal of a removal re-entered from a handler.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/list/DisplayList.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

// Records "name:event" for each event and runs the handler the test gives.
class RecordingHooks : public NodeScriptHooks {
 public:
  void sendListEvent(DisplayNode* node, ListEvent event) override {
    // A node without a parent at the time of the call gets an "(unlinked)" suffix. The expected
    // logs below have no such suffix, so each comparison also proves the order: insertion links
    // before it sends, and removal sends before it unlinks.
    log.push_back(node->name() + ":" + listEventType(event) + (node->parent() ? "" : "(unlinked)"));
    // Runs after the entry is logged, so an event that triggers nested list calls stands ahead of
    // whatever those calls send.
    if (handler) handler(node, event);
  }
  std::vector<std::string> log;
  std::function<void(DisplayNode*, ListEvent)> handler;
};

class ScriptChildrenTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    list_ = std::make_unique<DisplayList>(gc(), &link_);
    // The hooks are process-wide, so the old pointer must be read before install replaces it.
    previousHooks_ = &NodeScriptHooks::current();  // the script side's, put back after
    NodeScriptHooks::install(&hooks_);
    stage_ = node("stage");
    // Nodes count as on stage once their parent chain reaches this node; a subtree linked
    // elsewhere gets no stage events.
    list_->setStageNode(stage_);
  }
  void TearDown() override {
    // Put back first, because hooks_ dies with the fixture and the global pointer must not outlive
    // it.
    NodeScriptHooks::install(previousHooks_);
    held_.clear();
    list_.reset();
    test::TestGCFixture::TearDown();
  }
  // A script-made node with a peer (any collected object will do here).
  DisplayNode* node(const char* name) {
    DisplayNode* n = DisplayNode::create(gc());
    n->setName(name);
    n->setScriptObject(test::TestCounted::make(gc(), 1));
    held_.push_back(n);
    // The root covers a raw address range. Each push_back changes the length and may move the
    // storage, so the range is registered anew for every node.
    holdRoot_ = std::make_unique<CollectorRoot>(gc(), held_.data(), held_.size() * sizeof(DisplayNode*));
    return n;
  }
  // Walks the sibling chain, so the string shows the children in index order, such as "w x z y".
  static std::string names(DisplayNode* parent) {
    std::string out;
    for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling()) out += (out.empty() ? "" : " ") + c->name();
    return out;
  }
  std::string log() const {
    std::string out;
    for (const std::string& s : hooks_.log) out += (out.empty() ? "" : " ") + s;
    return out;
  }
  using R = DisplayList::ListResult;

  test::TestPlayerLink link_;
  RecordingHooks hooks_;
  NodeScriptHooks* previousHooks_ = nullptr;
  std::unique_ptr<DisplayList> list_;
  // Keeps the test's nodes reachable for the collector even while no parent links them.
  std::vector<DisplayNode*> held_;
  std::unique_ptr<CollectorRoot> holdRoot_;
  DisplayNode* stage_ = nullptr;
};

// A frame of script content that removes a child: "removed", then on stage
// "removedFromStage" to its subtree, both while it is still linked.
TEST_F(ScriptChildrenTest, TimelineRemovalOfScriptContentSendsTheRemovalEvents) {
  test::SwfBuilder swf(10);
  swf::TagStream inner;
  inner.placeObject2({.depth = 1, .characterId = 1, .name = "leaf"});
  inner.showFrame();
  swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 20, 20, {1, 2, 3}), 1);
  swf.tags.defineSprite(2, 1, inner);
  swf.tags.placeObject2({.depth = 1, .characterId = 2, .name = "clip"});
  swf.tags.showFrame();
  swf.tags.removeObject2(1);
  swf.tags.showFrame();
  NodeTimeline movie(&link_, list_.get());
  ASSERT_TRUE(swf.open(movie));
  movie.gotoFrame(0, false);
  DisplayNode* root = movie.node();
  // Without this link the movie would be off stage, and the removal would send no
  // removedFromStage.
  stage_->linkChildBefore(root, nullptr);
  DisplayNode* clip = root->childAtDepth(1);
  ASSERT_NE(clip, nullptr);
  clip->setScriptObject(test::TestCounted::make(gc(), 1));
  clip->firstChild()->setScriptObject(test::TestCounted::make(gc(), 2));
  // Steps from the first frame, which placed the clip at depth 1, to the second, whose remove tag
  // takes it away.
  list_->advanceFrame(root);
  // The leaf gets no "removed": its link to the clip stays, and only its place on the stage is
  // lost.
  EXPECT_EQ(log(), "clip:removed clip:removedFromStage leaf:removedFromStage");
  EXPECT_EQ(root->firstChild(), nullptr);
}

TEST_F(ScriptChildrenTest, InsertionSendsAddedThenAddedToStageToTheWholeSubtree) {
  DisplayNode* a = node("a");
  DisplayNode* b = node("b");
  DisplayNode* c = node("c");
  // The child comes first, then the parent. The last argument asks for events; with false the
  // set-up calls in later tests leave the log empty.
  ASSERT_EQ(list_->insertChildAt(b, a, 0, true), R::Done);
  ASSERT_EQ(list_->insertChildAt(c, b, 0, true), R::Done);
  EXPECT_EQ(log(), "b:added c:added");  // off stage: no stage events
  hooks_.log.clear();
  ASSERT_EQ(list_->insertChildAt(a, stage_, 0, true), R::Done);
  EXPECT_EQ(log(), "a:added a:addedToStage b:addedToStage c:addedToStage");
  EXPECT_EQ(a->parent(), stage_);
  EXPECT_EQ(a->depth(), DisplayNode::kScriptDepth);
  EXPECT_TRUE(a->hasFlag(nodeflag::kInsertedAtIndex));
  EXPECT_FALSE(a->hasFlag(nodeflag::kDetached));
  EXPECT_TRUE(stage_->hasFlag(nodeflag::kChildChanged));
}

TEST_F(ScriptChildrenTest, IndicesPlaceChildrenAndAMoveToAnotherParentRemovesFirst) {
  DisplayNode* p = node("p");
  DisplayNode* q = node("q");
  ASSERT_EQ(list_->insertChildAt(p, stage_, 0, true), R::Done);
  ASSERT_EQ(list_->insertChildAt(q, stage_, 1, true), R::Done);
  struct Case {
    const char* name;
    int32_t index;
    const char* after;
  };
  // An index past the end appends: y at 5, with only x present, gives "x y". Index 1 then puts z
  // between them, and 0 puts w in front.
  for (Case k : {Case{"x", 0, "x"}, Case{"y", 5, "x y"}, Case{"z", 1, "x z y"}, Case{"w", 0, "w x z y"}}) {
    EXPECT_EQ(list_->insertChildAt(node(k.name), p, k.index, false), R::Done) << k.name;
    EXPECT_EQ(names(p), k.after) << k.name;
  }
  DisplayNode* z = p->firstChild()->nextSibling()->nextSibling();
  ASSERT_EQ(z->name(), "z");
  hooks_.log.clear();
  ASSERT_EQ(list_->insertChildAt(z, q, 0, true), R::Done);
  EXPECT_EQ(log(), "z:removed z:removedFromStage z:added z:addedToStage");
  EXPECT_EQ(names(p), "w x y");
  EXPECT_EQ(names(q), "z");
  // Within the same parent nothing is sent.
  hooks_.log.clear();
  // After z has left, the order is w x y, so the third child is y.
  DisplayNode* y = p->firstChild()->nextSibling()->nextSibling();
  ASSERT_EQ(list_->insertChildAt(y, p, 0, true), R::Done);
  EXPECT_EQ(names(p), "y w x");
  // A move to the front of its own parent skips the removal pair but still sends the insertion
  // events.
  EXPECT_EQ(log(), "y:added y:addedToStage");
}

TEST_F(ScriptChildrenTest, AddingAnAncestorIsRefusedAfterTheRemovalEvents) {
  DisplayNode* a = node("a");
  DisplayNode* b = node("b");
  DisplayNode* c = node("c");
  ASSERT_EQ(list_->insertChildAt(a, stage_, 0, false), R::Done);
  ASSERT_EQ(list_->insertChildAt(b, a, 0, false), R::Done);
  ASSERT_EQ(list_->insertChildAt(c, b, 0, false), R::Done);
  // a into its grandchild c: "removed" goes out first, then the refusal.
  EXPECT_EQ(list_->insertChildAt(a, c, 0, true), R::AddsAncestor);
  EXPECT_EQ(log(), "a:removed a:removedFromStage b:removedFromStage c:removedFromStage");
  // The removal events were sent although a never left, so a handler can't take "removed" as proof
  // that the unlink follows.
  EXPECT_EQ(a->parent(), stage_);  // nothing changed
  // A node counts as its own ancestor, whether it has a parent, like b, or none, like lone.
  EXPECT_EQ(list_->insertChildAt(b, b, 0, true), R::AddsAncestor);
  EXPECT_EQ(b->parent(), a);
  DisplayNode* lone = node("lone");
  EXPECT_EQ(list_->insertChildAt(lone, lone, 0, true), R::AddsAncestor);
}

TEST_F(ScriptChildrenTest, RemovalSendsItsEventsBeforeTheUnlinkAndRefusesReentry) {
  DisplayNode* a = node("a");
  DisplayNode* b = node("b");
  ASSERT_EQ(list_->insertChildAt(a, stage_, 0, false), R::Done);
  ASSERT_EQ(list_->insertChildAt(b, a, 0, false), R::Done);
  // Starts as Done, so finding Recursion afterwards proves that the handler ran and its nested
  // call was refused.
  R inner = R::Done;
  hooks_.handler = [&](DisplayNode* n, ListEvent e) {
    if (n == a && e == ListEvent::Removed) inner = list_->removeDisplayNode(a, true);
  };
  EXPECT_EQ(list_->removeDisplayNode(a, true), R::Done);
  EXPECT_EQ(inner, R::Recursion);
  // One "a:removed" only: the refused call sent nothing of its own.
  EXPECT_EQ(log(), "a:removed a:removedFromStage b:removedFromStage");
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_TRUE(a->hasFlag(nodeflag::kDetached));
  // The mark that refuses re-entry lasts only as long as the removal, so the node can be removed
  // again later.
  EXPECT_FALSE(a->hasFlag(nodeflag::kRemoving));
  EXPECT_EQ(b->parent(), a);  // the subtree goes with it
  EXPECT_FALSE(a->tornDown());
  // Removing a node without a parent does nothing.
  hooks_.log.clear();
  EXPECT_EQ(list_->removeDisplayNode(a, true), R::Done);
  EXPECT_EQ(log(), "");
}

TEST_F(ScriptChildrenTest, AHandlerThatMovesTheNodeElsewhereWins) {
  DisplayNode* a = node("a");
  DisplayNode* other = node("other");
  ASSERT_EQ(list_->insertChildAt(a, stage_, 0, false), R::Done);
  ASSERT_EQ(list_->insertChildAt(other, stage_, 1, false), R::Done);
  bool moved = false;
  hooks_.handler = [&](DisplayNode* n, ListEvent e) {
    if (n == a && e == ListEvent::Removed && !moved) {
      moved = true;
      // Unlike a nested removal, an insertion is allowed here. The outer removal must then notice
      // the new parent and leave that link alone, yet it still reports Done.
      list_->insertChildAt(a, other, 0, false);
    }
  };
  EXPECT_EQ(list_->removeDisplayNode(a, true), R::Done);
  EXPECT_EQ(a->parent(), other);
}

TEST_F(ScriptChildrenTest, ContentStoppedByAHandlerStopsTheInsertion) {
  DisplayNode* a = node("a");
  DisplayNode* p = node("p");
  ASSERT_EQ(list_->insertChildAt(a, stage_, 0, false), R::Done);
  hooks_.handler = [&](DisplayNode*, ListEvent e) {
    if (e == ListEvent::Removed) link_.aborted = true;
  };
  EXPECT_EQ(list_->insertChildAt(a, p, 0, true), R::Stopped);
  EXPECT_EQ(a->parent(), stage_);
  // The abort is noticed right after the first event: no removedFromStage follows, and a keeps its
  // old parent.
  EXPECT_EQ(log(), "a:removed");
}

}  // namespace
}  // namespace qz
