// The older layer's player service classes over a test player: Mouse (5),
// the redraw regions (1021), the host page query (2198), the cross-domain
// cache (2401), the IME (13) and updateAfterEvent (9), called through the
// class table as the player calls them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <stdlib.h>

#include "ApiPlayerTest.h"
#include "display/events/EventHost.h"
#include "display/events/LegacyKeyNatives.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/AssetCache.h"
#include "player/PlayerDebuggerLink.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"

namespace qz {
namespace {

// Keeps the trace lines a debugger would be sent.
std::vector<std::string> gDebuggerTraces;
// Stands in for a connected debugger: it reports itself attached, does nothing in poll and
// endOfFrame, and keeps the trace text in a global that the test can still read although the
// player owns the link.
class RecordingDebuggerLink final : public PlayerDebuggerLink {
 public:
  void setPassword(const std::string&) override {}
  bool poll() override { return false; }
  void endOfFrame() override {}
  void trace(const std::string& text) override { gDebuggerTraces.push_back(text); }
  bool isAttached() const override { return true; }
  void endSession() override {}
};

// The resolution events a listener heard: the event name and its URL.
std::vector<std::string> gResolved;
// The two listeners below are plain functions and need a runtime to turn their argument into text.
// The resolution test sets this before any event can arrive.
legacy::LegacyRuntime* gResolveRuntime = nullptr;
void resolvedSuccess(legacy::LegacyNativeCall* call) {
  // An event without arguments is still recorded, with an empty URL, so it shows up in the count.
  gResolved.push_back("success " + (call->argc > 0 ? gResolveRuntime->toText(call->args[0]) : std::string()));
}
void resolvedFailure(legacy::LegacyNativeCall* call) {
  gResolved.push_back("failure " + (call->argc > 0 ? gResolveRuntime->toText(call->args[0]) : std::string()));
}

class LegacyPlayerServiceNativesTest : public test::ApiPlayerTest {
 protected:
  // Finds the dispatcher by class number and lets it choose the method by index. The call carries
  // no this value, so classes that work on an object need a call built by hand, as the resolution
  // test does.
  legacy::LegacyValue call(int32_t cls, uint32_t index, std::vector<legacy::LegacyValue> args = {}) {
    // Both sets of classes are registered before the lookup, so that a test does not depend on
    // another one having run first.
    legacy::ensureLegacyPlayerNatives();
    events::ensureLegacyInputNatives();
    legacy::LegacyNativeCall c;
    c.runtime = world.player().legacyRuntime();
    c.index = index;
    c.argc = int32_t(args.size());
    c.args = args.data();
    legacy::legacyNativeDispatcher(cls)(&c);
    return c.result;
  }
  SecurityContext* context(const char* url) {
    return world.player().securityRegistry().contextForUrl(url, 10, true);
  }
};

TEST_F(LegacyPlayerServiceNativesTest, MouseRedrawRegionsImeAndUpdateAfterEvent) {
  test::inPlayer(world.player(), [&] {
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    // Hide twice: visible before the first, hidden before the second.
    EXPECT_EQ(rt.toNumber(call(5, 1)), 1);
    EXPECT_EQ(rt.toNumber(call(5, 1)), 0);
    EXPECT_FALSE(world.player().mouseVisible());
    // Show also answers with the state before the call: 0, because the pointer was hidden,
    // although it is visible afterwards.
    EXPECT_EQ(rt.toNumber(call(5, 0)), 0);
    EXPECT_TRUE(world.player().mouseVisible());
    EXPECT_EQ(call(5, 2), legacy::kLegacyUndefined);

    call(1021, 1, {legacy::kLegacyTrue, rt.number(0x00FF00)});
    EXPECT_TRUE(world.player().showsRedrawRegions());
    call(1021, 1, {legacy::kLegacyFalse});
    EXPECT_FALSE(world.player().showsRedrawRegions());
    // The flag is off and the argument is true, so the check below would fail if index 0 switched
    // the regions on.
    call(1021, 0, {legacy::kLegacyTrue});
    EXPECT_FALSE(world.player().showsRedrawRegions());

    // Index 2 is left out because it answers with text, checked on the next line. The others give
    // false even when passed true.
    for (uint32_t index : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(call(13, index, {legacy::kLegacyTrue}), legacy::kLegacyFalse);
    EXPECT_EQ(rt.toText(call(13, 2)), "UNKNOWN");

    PlayerVmCore* vm = world.player().vmCore();
    ASSERT_TRUE(vm);
    // Cleared first, so that the true found below can only come from the call.
    events::EventHost::of(vm)->setUpdateAfterEvent(vm, false);
    call(9, 0);
    EXPECT_TRUE(events::EventHost::of(vm)->updateAfterEventRequested(vm));
    events::EventHost::of(vm)->setUpdateAfterEvent(vm, false);
  });
}

TEST_F(LegacyPlayerServiceNativesTest, DebuggerTraceGoesToTheDebuggerLinkOnly) {
  test::inPlayer(world.player(), [&] {
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    gDebuggerTraces.clear();
    // Without a debugger the text goes nowhere.
    call(100, 4, {rt.string("lost")});
    // The factory is shared by all players, so the one found here is kept and put back.
    const PlayerDebuggerLink::Factory saved = PlayerDebuggerLink::installedFactory();
    PlayerDebuggerLink::installFactory([](Player&) -> std::unique_ptr<PlayerDebuggerLink> {
      return std::make_unique<RecordingDebuggerLink>();
    });
    const bool wasDebugger = world.player().globals()->isDebugger;
    world.player().globals()->isDebugger = true;
    world.player().enableDebugger("", false);
    // Put back as soon as the link has been made, and before the first check that can end the test
    // early, so that a failure does not leave the recording factory installed.
    PlayerDebuggerLink::installFactory(saved);
    world.player().globals()->isDebugger = wasDebugger;
    ASSERT_TRUE(world.player().debuggerLink());
    EXPECT_EQ(call(100, 4, {rt.string("to the debugger")}), legacy::kLegacyUndefined);
    // The earlier text is missing from the list: it was dropped and not held back for a debugger
    // that attaches later.
    EXPECT_EQ(gDebuggerTraces, (std::vector<std::string>{"to the debugger"}));
  });
}

TEST_F(LegacyPlayerServiceNativesTest, UrlResolutionTellsTheListeners) {
  // Declared outside the player call because the last resolution is still running when that call
  // returns. Its object and listeners must live through the ticks further down.
  std::vector<legacy::LegacyObjectRef> keep;
  test::inPlayer(world.player(), [&] {
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    gResolveRuntime = &rt;
    gResolved.clear();
    auto native = [&](legacy::LegacyNativeDispatcher d) {
      legacy::LegacyObject* f = rt.newObject();
      f->setNativeFunction(d);
      keep.emplace_back(f);
      return rt.fromObject(f);
    };
    // Makes an object that resolves URLs on behalf of content from the given URL, with a single
    // listener for both outcomes.
    auto resolver = [&](const char* url) {
      legacy::LegacyObject* o = rt.newObject();
      keep.emplace_back(o);
      // This context is the base for relative URLs and decides what the object may read.
      o->setSecurityContext(context(url));
      legacy::LegacyObject* listener = rt.newObject();
      keep.emplace_back(listener);
      listener->setMemberByCString("onResolveSuccess", native(&resolvedSuccess));
      listener->setMemberByCString("onResolveFailure", native(&resolvedFailure));
      legacy::LegacyObject* list = rt.newArray();
      keep.emplace_back(list);
      list->appendElement(rt.fromObject(listener));
      o->setMemberByCString("_listeners", rt.fromObject(list));
      return o;
    };
    auto resolve = [&](legacy::LegacyObject* o, legacy::LegacyValue url) {
      legacy::ensureLegacyPlayerNatives();
      legacy::LegacyNativeCall c;
      c.runtime = &rt;
      c.argc = 1;
      // Points at the parameter itself, which is enough because the dispatcher is called before
      // this function returns.
      c.args = &url;
      c.thisValue = rt.fromObject(o);
      legacy::legacyNativeDispatcher(15)(&c);
      return c.result;
    };
    // A relative URL of application content resolves against its own.
    EXPECT_EQ(resolve(resolver("app:/main.swf"), rt.string("data/list.txt")), legacy::kLegacyUndefined);
    // The answer is already there without a tick, unlike the network case at the end.
    ASSERT_EQ(gResolved.size(), 1u);
    EXPECT_EQ(gResolved[0], "success app:/data/list.txt");
    // No text, or an object without a security context: nothing starts.
    resolve(resolver("app:/main.swf"), rt.number(3));
    legacy::LegacyObject* bare = rt.newObject();
    keep.emplace_back(bare);
    resolve(bare, rt.string("x"));
    // Still the one event from before: neither call reported anything, not even a failure.
    EXPECT_EQ(gResolved.size(), 1u);
    // Network content may not read another site without its policy file:
    // the policy decision answers on a later tick.
    resolve(resolver("http://a.example.test/main.swf"), rt.string("http://b.example.test/x.txt"));
  });
  world.start();
  // Runs until the second event is heard, with a limit of 100 ticks so that a missing answer fails
  // the test instead of hanging it.
  for (int tick = 0; tick < 100 && gResolved.size() < 2; ++tick) world.run(1, 100);
  // Ends the test here if the count is wrong, since the next line reads the second entry.
  ASSERT_EQ(gResolved.size(), 2u);
  EXPECT_EQ(gResolved[1], "failure http://b.example.test/x.txt");
}

TEST_F(LegacyPlayerServiceNativesTest, ApplicationContentOnlyServices) {
  // Must be a writable array: mkdtemp replaces the X characters in place with the name it chose.
  char pattern[] = "/tmp/qz-legacy-cache-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  world.player().globals()->cacheFolder = base;
  test::inPlayer(world.player(), [&] {
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    {
      // The inner block ends this scope before the application one begins. The same calls are then
      // made under both contexts, and network content gets undefined from both classes.
      legacy::LegacyRuntime::ContextScope web(rt, context("http://a.example.test/main.swf"));
      EXPECT_EQ(call(2401, 207), legacy::kLegacyUndefined);
      EXPECT_EQ(call(2198, 101), legacy::kLegacyUndefined);
    }
    legacy::LegacyRuntime::ContextScope app(rt, context("app:/main.swf"));
    world.player().assetCache().addToSize(4096);
    EXPECT_EQ(rt.toNumber(call(2401, 207)), double(world.player().assetCache().currentSize()));
    // The comparison above would also hold if both sides were 0. This one makes sure that the
    // added 4096 are counted.
    EXPECT_GE(rt.toNumber(call(2401, 207)), 4096);
    EXPECT_EQ(call(2401, 206), legacy::kLegacyUndefined);
    EXPECT_EQ(call(2401, 5), legacy::kLegacyUndefined);
    // This device reports no host page: false.
    EXPECT_EQ(call(2198, 101), legacy::kLegacyFalse);
  });
  // The setting is cleared before the folder is deleted, so the player is not left pointing at a
  // folder that no longer exists.
  world.player().globals()->cacheFolder.clear();
  std::system(("rm -rf '" + base + "'").c_str());
}

}  // namespace
}  // namespace qz
