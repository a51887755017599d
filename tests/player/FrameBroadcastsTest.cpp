// The frame and stage broadcasts and the execute-queued step, with a
// recording event dispatch and stage in place of the events code and the
// display list.
#include "player/FrameBroadcasts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "player/PlayerConstantStrings.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

// Records "name:type" per dispatch; a listener's action may run first.
struct RecordingDispatch final : PlayerEventDispatch {
  void dispatchPlainEvent(ScriptObject* target, String* type) override {
    record(target, test::textOf(type));
  }
  void dispatchAllComplete(ScriptObject* listener, ScriptObject* content) override {
    record(listener, "allComplete@" + names[content]);
  }
  void dispatchThrottleEvent(ScriptObject* target, String* state, double rate) override {
    record(target, "throttle(" + test::textOf(state) + "," + std::to_string(static_cast<int>(rate)) + ")");
  }
  void dispatchFullScreenEvent(ScriptObject* target, bool on, bool interactive) override {
    record(target, std::string("fullScreen(") + (on ? "1" : "0") + (interactive ? "1" : "0") + ")");
  }
  void record(ScriptObject* target, const std::string& what) {
    log.push_back(names[target] + ":" + what);
    auto it = actions.find(target);
    if (it != actions.end()) it->second();
  }
  std::string text() const {
    std::string s;
    for (const auto& l : log) s += (s.empty() ? "" : " ") + l;
    return s;
  }
  std::map<ScriptObject*, std::string> names;
  std::map<ScriptObject*, std::function<void()>> actions;
  std::vector<std::string> log;
};

struct TestStage final : BroadcastStage, PlayerStageHooks {
  explicit TestStage(GC* gc) : BroadcastStage(gc) {}
  ScriptObject* stageObject() override { return object; }
  bool isOnStage(ScriptObject* d) override { return !offStage.count(d); }
  // The stand-in contexts are script objects: one context reaches only itself.
  bool mayAccessBothWays(void* a, void* b) override { return a == b; }
  bool frameLabelIsCurrent(ScriptObject* label) override { return currentLabels.count(label) != 0; }
  void render(Player&) override {}
  BroadcastStage* broadcastStage() override { return this; }
  ScriptObject* object = nullptr;
  std::set<ScriptObject*> offStage;
  std::set<ScriptObject*> currentLabels;
};

// A display node of the test: its own script object stands for the node's
// collected object; children in order.
struct TestNode final : QueuedNode {
  TestNode(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
  void* collectedObject() override { return holder; }
  QueuedNode* parentNode() override { return parent; }
  QueuedNode* firstChildNode() override { return children.empty() ? nullptr : children.front(); }
  QueuedNode* nextSiblingNode() override {
    if (!parent) return nullptr;
    auto& sib = parent->children;
    for (size_t i = 0; i + 1 < sib.size(); ++i)
      if (sib[i] == this) return sib[i + 1];
    return nullptr;
  }
  bool isTimelineRoot() override { return timelineRoot; }
  bool hasScriptObject() override { return constructed; }
  bool hasFrameScripts() override { return frameScripts; }
  void runFrameScripts() override {
    log->push_back("script:" + name);
    if (onScript) onScript();
  }
  bool constructScriptObject() override {
    log->push_back("construct:" + name);
    constructed = true;
    if (onConstruct) onConstruct();
    return loadedRoot;
  }
  void completeLoadedMovie() override { log->push_back("complete:" + name); }
  void setQueuedForConstruction(bool on) override { queued = on; }
  void add(TestNode* child) {
    child->parent = this;
    children.push_back(child);
  }

  std::string name;
  std::vector<std::string>* log;
  ScriptObject* holder = nullptr;
  TestNode* parent = nullptr;
  std::vector<TestNode*> children;
  bool timelineRoot = false;
  bool constructed = false;
  bool frameScripts = true;
  bool loadedRoot = false;
  bool queued = false;
  std::function<void()> onScript;
  std::function<void()> onConstruct;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += (s.empty() ? "" : " ") + l;
  return s;
}

class FrameBroadcastsTest : public ::testing::Test {
 protected:
  // Runs `body` in the player with a toplevel, the recording dispatch and a
  // main stage (made inside the player's GC).
  template <class Body>
  void run(Body&& body) {
    inPlayer(world.player(), [&] {
      // Stack-like: the zero-count reaps pin only through such roots, and the objects have no count.
      CollectorRoot keepHeld(world.player().collector(), held, sizeof held, CollectorRoot::kStackLike);
      // The toplevel too: this member is memory the collector does not see otherwise.
      CollectorRoot keepTop(world.player().collector(), &top, sizeof top, CollectorRoot::kStackLike);
      heldCount = 0;
      core = test::vmCoreOf(world.player());
      top = core->makeToplevelForDomain(nullptr);
      core->setEventDispatch(&dispatch);
      // The stage lives in memory the collector scans without the stack:
      // tests collect without scanning it.
      alignas(TestStage) static unsigned char storage[sizeof(TestStage)];
      CollectorRoot keepStage(world.player().collector(), storage, sizeof storage);
      TestStage* made = new (storage) TestStage(world.player().collector());
      made->object = object("stage");
      this->stage = made;
      world.player().addStage(made);
      body();
      world.player().removeStage(made);
      made->~TestStage();
      core->setEventDispatch(nullptr);
    });
  }
  ScriptObject* object(const std::string& name) {
    ScriptValue receiver[1] = {};
    ScriptObject* o = valueObject(top->builtinClass(builtinClassIndex(BuiltinClass::Object))->construct(0, receiver));
    dispatch.names[o] = name;
    if (heldCount < kHeld) held[heldCount++] = o;  // alive for the test unless it lets them go
    return o;
  }
  String* str(const char* text) { return core->internLatin1Chars(text); }

  PlayerWorld world;
  PlayerVmCore* core = nullptr;
  PlayerToplevel* top = nullptr;
  TestStage* stage = nullptr;
  RecordingDispatch dispatch;
  static constexpr int kHeld = 32;
  ScriptObject* held[kHeld] = {};
  int heldCount = 0;
};

TEST_F(FrameBroadcastsTest, AListenerAddedDuringABroadcastIsCalledFromTheNextOne) {
  run([&] {
    ScriptObject* a = object("a");
    ScriptObject* b = object("b");
    ScriptObject* late = object("late");
    stage->enterFrame.add(a);
    stage->enterFrame.add(b);
    // a adds a listener and removes b: the running broadcast still calls b.
    dispatch.actions[a] = [&] {
      stage->enterFrame.add(late);
      stage->enterFrame.remove(b);
      EXPECT_EQ(core->currentEventTarget(), stage->object);
    };
    core->broadcastEnterFrame(stage);
    EXPECT_EQ(dispatch.text(), "a:enterFrame b:enterFrame");
    EXPECT_EQ(core->currentEventTarget(), nullptr);  // restored
    dispatch.log.clear();
    dispatch.actions.clear();
    core->broadcastEnterFrame(stage);
    EXPECT_EQ(dispatch.text(), "a:enterFrame late:enterFrame");
  });
}

TEST_F(FrameBroadcastsTest, AnErrorInOneListenerIsReportedAndTheOthersStillRun) {
  run([&] {
    ScriptObject* a = object("a");
    ScriptObject* b = object("b");
    stage->exitFrame.add(a);
    stage->exitFrame.add(b);
    dispatch.actions[a] = [&] { throwError(top, ErrorId::NullObjectReference); };
    core->broadcastExitFrame(stage);
    EXPECT_EQ(dispatch.text(), "a:exitFrame b:exitFrame");
    ASSERT_FALSE(world.player().traceLines.empty());
    EXPECT_NE(world.player().traceLines.back().find("1009"), std::string::npos) << world.player().traceLines.back();
    EXPECT_EQ(core->currentEventTarget(), nullptr);
  });
}

TEST_F(FrameBroadcastsTest, CollectedListenersLeaveTheListAtTheNextSnapshot) {
  run([&] {
    ScriptObject* kept = object("kept");
    // Listeners are held by counted references elsewhere: here by a counted list.
    alignas(RcPointerList) static unsigned char storage[sizeof(RcPointerList)];
    CollectorRoot keepList(world.player().collector(), storage, sizeof storage);
    auto* counted = new (storage) RcPointerList(world.player().collector(), 0);
    counted->add(kept);
    counted->add(stage->object);
    stage->enterFrame.add(kept);
    for (int i = 0; i < 8; ++i) stage->enterFrame.add(object("gone"));
    for (ScriptObject*& o : held) o = nullptr;
    world.player().collector()->collect(false);
    core->broadcastEnterFrame(stage);
    EXPECT_EQ(dispatch.text(), "kept:enterFrame");
    EXPECT_EQ(stage->enterFrame.size(), 1u);
    counted->~RcPointerList();
  });
}

TEST_F(FrameBroadcastsTest, RenderRegistrationsCountBySwfVersion) {
  struct Case {
    int32_t version;
    bool stillRegistered;
  };
  for (Case c : {Case{10, true}, Case{9, false}}) {
    run([&] {
      ScriptObject* sprite = object("sprite");
      ScriptObject* context = object("context");
      stage->renderListeners.add(sprite, context, c.version);
      stage->renderListeners.add(sprite, context, c.version);
      stage->renderListeners.remove(sprite, context, c.version);
      EXPECT_EQ(stage->renderListeners.size(), c.stillRegistered ? 1u : 0u) << c.version;
      // The same sprite from another context is another registration.
      ScriptObject* other = object("other");
      stage->renderListeners.add(sprite, other, c.version);
      EXPECT_EQ(stage->renderListeners.size(), c.stillRegistered ? 2u : 1u) << c.version;
    });
  }
}

TEST_F(FrameBroadcastsTest, RenderGoesOnlyAfterInvalidateToListenersOnStageThatMayAccessTheCaller) {
  run([&] {
    ScriptObject* on = object("on");
    ScriptObject* off = object("off");
    ScriptObject* stranger = object("stranger");
    ScriptObject* ctx = object("ctx");
    ScriptObject* otherCtx = object("otherCtx");
    stage->renderListeners.add(on, ctx, 10);
    stage->renderListeners.add(off, ctx, 10);
    stage->renderListeners.add(stranger, otherCtx, 10);
    stage->offStage.insert(off);
    // No invalidate since the last render: nothing.
    core->broadcastRenderEvent(stage);
    EXPECT_EQ(dispatch.text(), "");
    // Invalidated twice by the same context: once each, and the list is emptied.
    stage->invalidations.add(ctx);
    stage->invalidations.add(ctx);
    // A listener that renders again inside the broadcast does not nest.
    dispatch.actions[on] = [&] { core->broadcastRenderEvent(stage); };
    core->broadcastRenderEvent(stage);
    EXPECT_EQ(dispatch.text(), "on:render");
    EXPECT_EQ(stage->invalidations.length(), 0u);
  });
}

TEST_F(FrameBroadcastsTest, ResumeIsDeliveredOnceUntilThrottledAgain) {
  run([&] {
    ScriptObject* l = object("l");
    core->throttleListeners().add(l);
    String* resume = core->constantString(kStrResume);
    String* pause = core->constantString(kStrPause);
    core->broadcastThrottleEvent(resume, 60);  // the first resume after start is delivered
    core->broadcastThrottleEvent(resume, 60);
    core->broadcastThrottleEvent(pause, 0);
    core->broadcastThrottleEvent(resume, 30);
    EXPECT_EQ(dispatch.text(), "l:throttle(resume,60) l:throttle(pause,0) l:throttle(resume,30)");
    EXPECT_FALSE(core->throttled());
  });
}

TEST_F(FrameBroadcastsTest, ActivationNoticesReachTheirListsInOrder) {
  run([&] {
    ScriptObject* on = object("on");
    ScriptObject* off = object("off");
    core->activateListeners(true).add(on);
    core->activateListeners(false).add(off);
    world.player().setActive(false);
    world.player().setActive(true);
    EXPECT_EQ(dispatch.text(), "off:deactivate on:activate");
  });
}

// The holds' throttle tells scripts "throttle" at 4 frames a second, and
// "resume" at the root's rate; nothing while a media hold is held.
TEST_F(FrameBroadcastsTest, TheHoldThrottleTellsScripts) {
  world.start();
  run([&] {
    ScriptObject* l = object("l");
    core->throttleListeners().add(l);
    world.player().setMediaHold(true);
    world.player().setThrottled(true);
    world.player().setMediaHold(false);
    world.player().setThrottled(true);
    world.player().setThrottled(false);
    EXPECT_EQ(dispatch.text(), "l:throttle(throttle,4) l:throttle(resume,20)");
  });
}

TEST_F(FrameBroadcastsTest, QueuedNodesAreConstructedInTreeOrderAndScriptsQueueMore) {
  run([&] {
    std::vector<std::string> log;
    TestNode root("root", &log), clip("clip", &log), child("child", &log), late("late", &log);
    for (TestNode* n : {&root, &clip, &child, &late}) n->holder = object(n->name);
    root.timelineRoot = true;
    root.add(&clip);
    clip.add(&child);
    clip.add(&late);
    // Child queued before its parent: the parent is constructed first.
    core->enqueueConstruct(&child);
    core->enqueueConstruct(&clip);
    EXPECT_TRUE(child.queued);
    // clip's frame script places `late`, which is made in the same step, after the script.
    clip.onScript = [&] { core->enqueueConstruct(&late); };
    core->enqueueFrameScripts(&clip);
    core->enqueueFrameScripts(&child);
    child.frameScripts = false;  // no scripts: left out of pass 1
    core->runFrameScripts();
    EXPECT_EQ(joined(log), "construct:clip construct:child script:clip construct:late");
    EXPECT_FALSE(child.queued);
    EXPECT_EQ(core->queuedConstructions(), 0u);
    EXPECT_EQ(core->queuedFrameScripts(), 0u);
  });
}

TEST_F(FrameBroadcastsTest, TheStepBroadcastsAroundThePassesAndCompletesLoadedMovies) {
  run([&] {
    std::vector<std::string> log;
    TestNode movie("movie", &log);
    movie.holder = object("movieNode");
    movie.loadedRoot = true;
    ScriptObject* constructed = object("fc");
    ScriptObject* exit = object("exit");
    stage->frameConstructed.add(constructed);
    stage->exitFrame.add(exit);
    dispatch.actions[constructed] = [&] { log.push_back("frameConstructed"); };
    dispatch.actions[exit] = [&] { log.push_back("exitFrame"); };
    core->enqueueConstruct(&movie);
    core->enqueueFrameScripts(&movie);
    core->runFrameScripts();
    EXPECT_EQ(joined(log), "construct:movie frameConstructed script:movie exitFrame complete:movie");
  });
}

TEST_F(FrameBroadcastsTest, AfterAnUncaughtVerifyErrorFramesBroadcastButNoScriptRuns) {
  run([&] {
    std::vector<std::string> log;
    TestNode clip("clip", &log);
    clip.holder = object("clip");
    clip.constructed = true;
    ScriptObject* l = object("l");
    stage->enterFrame.add(l);
    clip.onScript = [&] { throwError(top, ErrorId::CorruptAbc); };
    core->enqueueFrameScripts(&clip);
    core->runFrameScripts();
    EXPECT_TRUE(core->verifyErrorSeen());
    core->enqueueFrameScripts(&clip);
    core->runFrameScripts();
    EXPECT_EQ(joined(log), "script:clip");
    core->broadcastEnterFrame(stage);
    EXPECT_EQ(dispatch.text(), "l:enterFrame");
  });
}

// The frame loop reaches the core's broadcast and step once the core exists.
TEST_F(FrameBroadcastsTest, TheFrameLoopRunsTheCoresBroadcastAndStep) {
  run([&] {
    std::vector<std::string> log;
    ScriptObject* l = object("l");
    TestNode clip("clip", &log);
    clip.holder = object("clip");
    clip.constructed = true;
    stage->enterFrame.add(l);
    world.player().setScriptHooks(core);
    core->enqueueFrameScripts(&clip);
    world.start();
    world.run(1, 50);
    EXPECT_EQ(dispatch.text(), "l:enterFrame");
    EXPECT_EQ(joined(log), "script:clip");
  });
}

}  // namespace
}  // namespace qz
