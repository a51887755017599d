// Legacy clips removed by their timeline: the subtree hears its unload
// clip events depth first, and a clip whose unload (or a child's) is queued
// stays at depth ~depth, marked unloaded, until the next frame.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/list/DisplayList.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Place;
using swf::Shape;
using swf::TagStream;

// Hears the unload events by clip name; clips named in `handlers` queue actions for them.
class LegacyUnloadLink : public test::TestPlayerLink {
 public:
  bool clipEvent(SwfContent* clip, uint32_t bit) override {
    if (bit != 0x4) return false;
    auto* t = dynamic_cast<NodeTimeline*>(clip);
    const std::string name = t && t->node() && t->node()->hasName() ? t->node()->name() : "?";
    unloaded.push_back(name);
    return handlers.count(name) != 0;
  }
  std::set<std::string> handlers;
  std::vector<std::string> unloaded;
};

class LegacyUnloadTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    list_ = std::make_unique<DisplayList>(gc(), &link_);
  }
  void TearDown() override {
    movie_.reset();
    list_.reset();
    test::TestGCFixture::TearDown();
  }
  // SWF 6: "outer" (a shape at 1, "inner" at 2) at depth 1 and "plain" at 2;
  // the second frame removes both, the third shows nothing new.
  DisplayNode* open() {
    TagStream innerBody;
    innerBody.placeObject2({.depth = 1, .characterId = 1});
    innerBody.showFrame();
    innerBody.end();
    TagStream outerBody;
    outerBody.placeObject2({.depth = 1, .characterId = 1});
    outerBody.placeObject2({.depth = 2, .characterId = 6, .name = "inner"});
    outerBody.showFrame();
    outerBody.end();
    swf_.tags.defineShape(1, Shape::rectangle(0, 0, 200, 200, {255, 0, 0}), 1);
    swf_.tags.defineSprite(6, 1, innerBody);
    swf_.tags.defineSprite(5, 1, outerBody);
    swf_.tags.placeObject2({.depth = 1, .characterId = 5, .name = "outer"});
    swf_.tags.placeObject2({.depth = 2, .characterId = 6, .name = "plain"});
    swf_.tags.showFrame();
    swf_.tags.removeObject2(1);
    swf_.tags.removeObject2(2);
    swf_.tags.showFrame();
    swf_.tags.showFrame();
    swf_.tags.showFrame();
    movie_ = std::make_unique<NodeTimeline>(&link_, list_.get());
    EXPECT_TRUE(swf_.open(*movie_));
    movie_->gotoFrame(0, false);
    return movie_->node();
  }
  static std::string children(DisplayNode* parent) {
    std::string out;
    for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling()) {
      if (!out.empty()) out += " ";
      out += std::to_string(c->depth()) + ":" + (c->hasName() ? c->name() : "-");
    }
    return out;
  }

  test::SwfBuilder swf_{6, false};
  LegacyUnloadLink link_;
  std::unique_ptr<DisplayList> list_;
  std::unique_ptr<NodeTimeline> movie_;
};

TEST_F(LegacyUnloadTest, ARemovedClipsSubtreeHearsItsUnloadDepthFirst) {
  struct Row {
    std::set<std::string> handlers;
    std::string kept;       // the root's children once the frame removed both
    std::string keptInner;  // outer's children then ("" when outer went)
    bool pending;
  } rows[] = {
      {{}, "", "", false},
      // Only the handler's clip stays: its children without one go.
      {{"outer"}, "-2:outer", "", true},
      // A child's queued unload keeps its parent chain; the shape beside it goes.
      {{"inner"}, "-2:outer", "2:inner", true},
      {{"plain"}, "-3:plain", "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.handlers.empty() ? std::string("none") : *r.handlers.begin());
    link_.handlers = r.handlers;
    link_.unloaded.clear();
    DisplayNode* root = open();
    ASSERT_NE(root, nullptr);
    list_->advanceFrame(root);
    ASSERT_EQ(movie_->currentFrame(), 1);
    EXPECT_EQ(link_.unloaded, (std::vector<std::string>{"inner", "outer", "plain"}));
    EXPECT_EQ(children(root), r.kept);
    EXPECT_EQ(list_->unloadPending(), r.pending);
    if (DisplayNode* outer = root->firstChild(); outer && outer->hasName() && outer->name() == "outer") {
      EXPECT_EQ(children(outer), r.keptInner);
      EXPECT_TRUE(outer->timeline()->flags() & SwfContent::kRemoved);
      // Marked unloaded: its timeline stands still.
      const int32_t frame = outer->timeline()->currentFrame();
      list_->advanceFrame(root);
      EXPECT_EQ(outer->timeline() ? outer->timeline()->currentFrame() : frame, frame);
    } else {
      list_->advanceFrame(root);
    }
    // The actions queued for the unload were flushed with that frame: the kept clips go.
    EXPECT_EQ(children(root), "");
    EXPECT_FALSE(list_->unloadPending());
    EXPECT_EQ(link_.unloaded.size(), 3u) << "each clip hears its unload once";
    movie_.reset();
    list_ = std::make_unique<DisplayList>(gc(), &link_);
    swf_ = test::SwfBuilder(6, false);
  }
}

}  // namespace
}  // namespace qz
