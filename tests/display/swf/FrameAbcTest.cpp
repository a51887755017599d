// A movie's frames hand their compiled blocks and symbol classes to the
// player's VM core: blocks load once, the document class binds to the root
// timeline, entry scripts run at the frame's end, and damaged or foreign
// tags change nothing they should not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/DisplayTestBlock.h"
#include "display/list/DisplayList.h"
#include "display/swf/PlayerSwfLink.h"
#include "displaytest_block.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::inPlayer;

std::vector<uint8_t> stub() { return {qz_aot_displaytest_stub, qz_aot_displaytest_stub + kAotStubLength}; }

class FrameAbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::displayTestBlockEntryRuns() = 0;
    registerAotStubRecord(&qz_aot_displaytest_record);
  }
  void TearDown() override { unregisterAotStubRecord(&qz_aot_displaytest_record); }
  test::TestPlayer& player() { return world_.player(); }

  // Reads tags until the frame counter moves or the stream stops.
  static void playFrame(SwfContent& movie) {
    int32_t frame = movie.currentFrame();
    while (movie.currentFrame() == frame) {
      if (movie.processNextTag() != SwfContent::kHandled) return;
    }
  }
  // The name of the class bound to `character`, or "" when none is.
  static std::string classOf(ScriptDomainRecord& domain, ScriptCharacter* character) {
    auto* top = static_cast<PlayerToplevel*>(domain.toplevel());
    ClassClosure* cls = top ? top->classForCharacter(character) : nullptr;
    return cls ? test::textOf(cls->instanceTraits()->name()) : "";
  }
  // Runs `body` with a movie of `swf` opened on the test player.
  template <class Body>
  void withMovie(test::SwfBuilder& swf, Body&& body) {
    inPlayer(player(), [&] {
      PlayerSwfLink link(&player());
      ScriptDomainRecord domain(player().collector());
      SwfContent movie(&link);
      ASSERT_TRUE(swf.open(movie));
      movie.setDomainRecord(&domain);
      body(movie, domain);
    });
  }

  test::PlayerWorld world_;
};

// The content's script-limits record reaches the player that plays it: the
// recursion limit as given, the time limit capped at 60 s (0 s and a cut
// record give the default).
TEST_F(FrameAbcTest, ScriptLimitsSetThePlayersRecursionAndTimeLimits) {
  struct Case {
    std::vector<uint8_t> body;
    int32_t depth;
    int32_t timeLimit;
  } cases[] = {
      {{0x00, 0x01, 0x0A, 0x00}, 256, 10000},
      {{0xE8, 0x03, 0x64, 0x00}, 1000, 60000},
      {{0x40, 0x00, 0x00, 0x00}, 64, 15000},
      {{0x00, 0x02, 0x0A}, 0, 15000},
  };
  EXPECT_EQ(player().maxScriptCallDepth(), 256);
  for (const Case& c : cases) {
    test::SwfBuilder swf;
    swf.tags.tag(65, c.body);
    inPlayer(player(), [&] {
      PlayerSwfLink link(&player());
      SwfContent movie(&link);
      ASSERT_TRUE(swf.open(movie));
      playFrame(movie);
    });
    EXPECT_EQ(player().maxScriptCallDepth(), c.depth) << c.body.size();
    EXPECT_EQ(player().scriptTimeLimit(), c.timeLimit) << c.body.size();
  }
}

TEST_F(FrameAbcTest, BlocksLoadAndClassesBindFrameByFrameAndOnlyOnce) {
  test::SwfBuilder swf;
  swf.tags.doAbc(stub());
  swf.tags.symbolClass({{0, "displaytest.Doc"}});
  swf.tags.showFrame();
  swf.tags.defineSprite(5, 1, swf::TagStream().showFrame().end());
  swf.tags.symbolClass({{5, "displaytest.Plain"}});
  swf.tags.showFrame();
  swf.tags.showFrame();
  withMovie(swf, [&](SwfContent& movie, ScriptDomainRecord& domain) {
    EXPECT_EQ(player().vmCore(), nullptr);
    playFrame(movie);
    EXPECT_EQ(movie.currentFrame(), 0);
    ASSERT_NE(player().vmCore(), nullptr);
    EXPECT_EQ(test::displayTestBlockEntryRuns(), 1);
    EXPECT_TRUE(movie.rootCharacter()->hasClass());
    EXPECT_EQ(classOf(domain, movie.rootCharacter()), "Doc");
    CharacterRecord* sprite = movie.findCharacter(5);
    EXPECT_EQ(sprite, nullptr);  // defined in the next frame

    playFrame(movie);
    sprite = movie.findCharacter(5);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->hasClass());
    EXPECT_EQ(classOf(domain, sprite), "Plain");
    playFrame(movie);
    EXPECT_EQ(movie.currentFrame(), 2);
    EXPECT_EQ(test::displayTestBlockEntryRuns(), 1);

    // Reading the frames again loads and binds nothing twice.
    movie.rewindToStart();
    playFrame(movie);
    playFrame(movie);
    EXPECT_EQ(test::displayTestBlockEntryRuns(), 1);
    EXPECT_EQ(player().vmCore()->queuedEntryScripts(), 0u);
  });
  EXPECT_TRUE(player().traceLines.empty()) << player().traceLines.front();
  EXPECT_FALSE(player().isContentAborted());
}

TEST_F(FrameAbcTest, AnEntryForAMissingCharacterDoesNotRebindTheDocumentClass) {
  // Binding the document class a second time to a class that is no Sprite
  // would abort the content; an entry for a character that does not exist
  // names no document class at all.
  test::SwfBuilder swf;
  swf.tags.doAbc(stub());
  swf.tags.symbolClass({{0, "displaytest.Doc"}, {99, "displaytest.Plain"}});
  swf.tags.showFrame();
  withMovie(swf, [&](SwfContent& movie, ScriptDomainRecord& domain) {
    playFrame(movie);
    EXPECT_EQ(classOf(domain, movie.rootCharacter()), "Doc");
    EXPECT_EQ(test::displayTestBlockEntryRuns(), 1);
  });
  EXPECT_FALSE(player().isContentAborted());
  ASSERT_EQ(player().traceLines.size(), 1u);
  EXPECT_NE(player().traceLines[0].find("99"), std::string::npos) << player().traceLines[0];
}

TEST_F(FrameAbcTest, LazyBlocksWaitAndByteCodeIsSkipped) {
  std::vector<uint8_t> byteCode = {0x10, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x00, 0x00};
  test::SwfBuilder swf;
  swf.tags.doAbc(byteCode);
  swf.tags.doAbc2(1, "lazy", stub());
  swf.tags.showFrame();
  withMovie(swf, [&](SwfContent& movie, ScriptDomainRecord& domain) {
    playFrame(movie);
    EXPECT_EQ(test::displayTestBlockEntryRuns(), 0);
    PlayerVmCore* core = player().vmCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->queuedEntryScripts(), 0u);
    // The lazy block's classes are there all the same.
    EXPECT_NE(core->findClass(domain.toplevel(), movie.scriptState().domainEnvironment(), "displaytest.Doc"),
              nullptr);
  });
  EXPECT_FALSE(player().isContentAborted());
}

TEST_F(FrameAbcTest, ContentWithoutActionScript3LoadsNothing) {
  test::SwfBuilder swf(9, false);
  swf.tags.doAbc(stub());
  swf.tags.symbolClass({{0, "displaytest.Doc"}});
  swf.tags.showFrame();
  withMovie(swf, [&](SwfContent& movie, ScriptDomainRecord&) {
    playFrame(movie);
    EXPECT_EQ(movie.currentFrame(), 0);
    EXPECT_FALSE(movie.rootCharacter()->hasClass());
  });
  EXPECT_EQ(player().vmCore(), nullptr);
  EXPECT_EQ(test::displayTestBlockEntryRuns(), 0);
}

TEST_F(FrameAbcTest, ACutSymbolClassTagAbortsTheContentAndRunsNoEntryScript) {
  swf::ByteWriter body;
  body.u16(2);  // two entries promised, one given
  body.u16(0);
  body.string("displaytest.Doc");
  test::SwfBuilder swf;
  swf.tags.doAbc(stub());
  swf.tags.tag(76, body.data());
  swf.tags.showFrame();
  withMovie(swf, [&](SwfContent& movie, ScriptDomainRecord& domain) {
    playFrame(movie);
    // The entry before the cut is bound; the queued script waits.
    EXPECT_EQ(classOf(domain, movie.rootCharacter()), "Doc");
    EXPECT_EQ(test::displayTestBlockEntryRuns(), 0);
  });
  EXPECT_TRUE(player().isContentAborted());
}

// The execute-queued step: each ShowFrame of the root timeline queues the
// construction of a root without a script object and its frame scripts;
// later frames queue the frame scripts of a peer that has them; a seek's
// replayed frames queue nothing.
class QueueHooks : public NodeScriptHooks {
 public:
  explicit QueueHooks(GC* gc) : gc_(gc) {}
  bool hasFrameScripts(DisplayNode*) override { return withScripts; }
  void runFrameScripts(DisplayNode* node) override { log += "frame" + std::to_string(node->timeline()->currentFrame()) + " "; }
  bool constructScriptObject(DisplayNode* node) override {
    log += "construct ";
    node->setScriptObject(test::TestCounted::make(gc_, 1));
    return false;
  }
  GC* gc_;
  bool withScripts = true;
  std::string log;
};

TEST_F(FrameAbcTest, ShowFrameQueuesTheRootsConstructionAndFrameScripts) {
  test::SwfBuilder swf;
  swf.tags.showFrame();
  swf.tags.showFrame();
  swf.tags.showFrame();
  inPlayer(player(), [&] {
    PlayerSwfLink link(&player());
    ScriptDomainRecord domain(player().collector());
    DisplayList list(player().collector(), &link);
    NodeTimeline movie(&link, &list);
    ASSERT_TRUE(swf.open(movie));
    movie.setDomainRecord(&domain);
    QueueHooks hooks(player().collector());
    NodeScriptHooks* previous = &NodeScriptHooks::current();  // the script side's, put back after
    NodeScriptHooks::install(&hooks);
    PlayerVmCore* core = player().ensureVmCore();
    movie.gotoFrame(0, false);
    EXPECT_EQ(core->queuedConstructions(), 1u);
    EXPECT_EQ(core->queuedFrameScripts(), 1u);
    EXPECT_TRUE(movie.node()->hasFlag(nodeflag::kKeepAlive));
    core->runFrameScripts();
    EXPECT_EQ(hooks.log, "construct frame0 ");
    EXPECT_FALSE(movie.node()->hasFlag(nodeflag::kKeepAlive));

    movie.advanceFrame();
    EXPECT_EQ(core->queuedConstructions(), 0u);
    EXPECT_EQ(core->queuedFrameScripts(), 1u);
    core->runFrameScripts();
    EXPECT_EQ(hooks.log, "construct frame0 frame1 ");

    // A backward seek queues only the frame it lands on.
    movie.gotoFrame(2, false);
    core->runFrameScripts();
    hooks.log.clear();
    movie.gotoFrame(1, true);
    EXPECT_EQ(core->queuedFrameScripts(), 1u);
    core->runFrameScripts();
    EXPECT_EQ(hooks.log, "frame1 ");

    hooks.withScripts = false;
    movie.advanceFrame();
    EXPECT_EQ(core->queuedFrameScripts(), 0u);
    NodeScriptHooks::install(previous);
  });
  EXPECT_FALSE(player().isContentAborted());
}

}  // namespace
}  // namespace qz
