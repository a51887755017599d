// A broadcast to the listeners a global path names ("Stage", "a.b") reaches
// that object in the "_global" of every security domain, each listener
// called under its own domain's context.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

// Collects what the listeners hear, so the test can tell who was called and under which context.
// addListener plants one listener per path in a domain's global, a broadcast makes onEvent append
// one entry for each call, and the test then reads the entries back. The list outlives a single
// broadcast, so it has to be cleared before the next one is counted.
std::vector<std::pair<SecurityContext*, std::string>> gHeard;

// The context is read while the call runs, so the entry shows the one the broadcast had entered. A
// call without arguments records an empty text and leaves args unread.
void onEvent(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  gHeard.emplace_back(rt.currentContext(), call->argc > 0 ? rt.toText(call->args[0]) : std::string());
}

// `global.<path>` holds a broadcaster whose one listener hears `method`.
void addListener(LegacyRuntime& rt, LegacyObject* global, const std::vector<std::string>& path, const char* method) {
  LegacyObject* at = global;
  // Makes a plain object for each part of the path but the last. {"a", "b"} takes one pass and
  // puts the broadcaster at global.a.b; {"Stage"} takes none and puts it on the global itself. The
  // path must have at least one part, since back() is read below.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    LegacyObject* next = rt.newObject();
    at->setMemberByCString(path[i].c_str(), rt.fromObject(next));
    at = next;
  }
  LegacyObject* holder = rt.newObject();
  LegacyObject* listeners = rt.newArray();
  LegacyObject* listener = rt.newObject();
  LegacyObject* f = rt.newObject();
  f->setNativeFunction(&onEvent);
  listener->setMemberByCString(method, rt.fromObject(f));
  listeners->appendElement(rt.fromObject(listener));
  holder->setMemberByCString("_listeners", rt.fromObject(listeners));
  at->setMemberByCString(path.back().c_str(), rt.fromObject(holder));
}

TEST(LegacyGlobalListenersTest, EveryDomainsListenerHearsTheBroadcast) {
  test::PlayerWorld world;
  test::inPlayer(world.player(), [&] {
    Player& player = world.player();
    LegacyRuntime& rt = *player.legacyRuntime();
    SecurityContext* one = player.securityRegistry().contextForUrl("http://one.example/a.swf", 8, false);
    SecurityContext* two = player.securityRegistry().contextForUrl("http://two.example/b.swf", 8, false);
    for (SecurityContext* c : {one, two}) {
      LegacyRuntime::ContextScope scope(rt, c);
      addListener(rt, rt.globalOf(c), {"Stage"}, "onResize");
      addListener(rt, rt.globalOf(c), {"a", "b"}, "onDeep");
    }
    gHeard.clear();
    const uint64_t args[] = {rt.string("now")};
    EXPECT_TRUE(player.broadcastToGlobalListeners("Stage", "onResize", args, 1));
    ASSERT_EQ(gHeard.size(), 2u);
    // The contexts are compared as a list, so the order counts too: one's listener must be heard
    // before two's.
    std::vector<SecurityContext*> contexts;
    for (const auto& [context, arg] : gHeard) {
      contexts.push_back(context);
      EXPECT_EQ(arg, "now");
    }
    // Each under the context of its own domain's global.
    EXPECT_EQ(contexts, (std::vector<SecurityContext*>{rt.globalOf(one)->owningContext(), rt.globalOf(two)->owningContext()}));
    gHeard.clear();
    EXPECT_TRUE(player.broadcastToGlobalListeners("a.b", "onDeep", nullptr, 0));
    EXPECT_EQ(gHeard.size(), 2u);
    gHeard.clear();
    // Three ways to reach nobody: "a" exists but has no "c", the Stage listener has no onOther
    // member, and the path is empty. Each answers false and adds no entry.
    EXPECT_FALSE(player.broadcastToGlobalListeners("a.c", "onDeep", nullptr, 0));
    EXPECT_FALSE(player.broadcastToGlobalListeners("Stage", "onOther", nullptr, 0));
    EXPECT_FALSE(player.broadcastToGlobalListeners("", "onResize", nullptr, 0));
    EXPECT_TRUE(gHeard.empty());
  });
}

}  // namespace
}  // namespace qz::legacy
