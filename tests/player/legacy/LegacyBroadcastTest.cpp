// The player's broadcast of a listener event (a MovieClipLoader's, say) to
// the objects of a legacy object's "_listeners": which listeners a
// listener's own changes reach at each version, what an argument out of
// reach becomes, and a holder that broadcasts by itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using legacy::LegacyObject;
using legacy::LegacyRuntime;
using legacy::LegacyValue;

std::vector<std::string> gCalls;
LegacyObject* gLate = nullptr;  // what the first listener adds (kept on the global)

// Listener functions record their name (native data 0 "a", 1 "b", 2 "c")
// and arguments; "a" also adds "c" to the list and empties place 1.
void onEvent(legacy::LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  const char* name[] = {"a", "b", "c", "own"};
  std::string line = name[call->index];
  for (int32_t i = 0; i < call->argc; ++i) line += " " + rt.toText(call->args[i]);
  gCalls.push_back(line);
  if (call->index == 0) {
    LegacyValue list = legacy::kLegacyUndefined;
    LegacyObject* holder = legacy::legacyObjectOf(rt.global()->findMemberByCString("holder")->value);
    rt.getMemberByCString(holder, "_listeners", &list);
    LegacyObject* listeners = rt.objectOfValue(list);
    listeners->setMemberByCString("1", legacy::kLegacyUndefined);
    listeners->appendElement(rt.fromObject(gLate));
  }
  if (call->index == 3) call->result = legacy::kLegacyTrue;
}

LegacyObject* function(LegacyRuntime& rt, uint32_t index) {
  LegacyObject* f = rt.newObject();
  f->setNativeFunction(&onEvent);
  f->setNativeData(reinterpret_cast<void*>(uintptr_t(index)));
  return f;
}

LegacyObject* listener(LegacyRuntime& rt, uint32_t index) {
  LegacyObject* o = rt.newObject();
  o->setMemberByCString("onEvent", rt.fromObject(function(rt, index)));
  return o;
}

TEST(LegacyBroadcastTest, ListenersChangedByAListenerCountFromTheNextBroadcastFromSwf7) {
  struct Case {
    int32_t version;
    std::vector<std::string> calls;
  } cases[] = {
      // The listeners of the moment the broadcast began.
      {7, {"a 1 null", "b 1 null"}},
      // The list as it is when each place is read.
      {6, {"a 1 null", "c 1 null"}},
  };
  for (const Case& c : cases) {
    test::PlayerWorld world;
    LegacyRuntime* rt = world.player().legacyRuntime();
    rt->setRootVersion(c.version);
    gCalls.clear();
    LegacyObject* holder = rt->newObject();
    LegacyObject* listeners = rt->newArray();
    listeners->appendElement(rt->fromObject(listener(*rt, 0)));
    listeners->appendElement(rt->fromObject(listener(*rt, 1)));
    listeners->appendElement(legacy::legacyIntegerWord(5));  // no object: passed over
    holder->setMemberByCString("_listeners", rt->fromObject(listeners));
    rt->global()->setMemberByCString("holder", rt->fromObject(holder));
    gLate = listener(*rt, 2);
    rt->global()->setMemberByCString("late", rt->fromObject(gLate));
    // An object the current context may not use goes as null.
    LegacyObject* secret = rt->newObject();
    rt->global()->setMemberByCString("secret", rt->fromObject(secret));
    rt->canAccess = [secret](const LegacyObject* o) { return o != secret; };
    const LegacyValue args[] = {legacy::legacyIntegerWord(1), legacy::legacyWordOf(secret, legacy::LegacyTag::kObject)};
    EXPECT_TRUE(world.player().broadcastMessage(holder, "onEvent", args, 2)) << c.version;
    EXPECT_EQ(gCalls, c.calls) << c.version;
    rt->canAccess = nullptr;
    // Nobody listens for another event.
    EXPECT_FALSE(world.player().broadcastMessage(holder, "onOther", args, 1)) << c.version;
  }
}

// A holder with a "broadcastMessage" of its own gets the event name first;
// its answer true is what counts as handled.
TEST(LegacyBroadcastTest, AHolderThatBroadcastsByItselfGetsTheEventNameFirst) {
  test::PlayerWorld world;
  LegacyRuntime* rt = world.player().legacyRuntime();
  gCalls.clear();
  LegacyObject* holder = rt->newObject();
  holder->setMemberByCString("broadcastMessage", rt->fromObject(function(*rt, 3)));
  rt->global()->setMemberByCString("holder", rt->fromObject(holder));
  const LegacyValue args[] = {rt->string("x")};
  EXPECT_TRUE(world.player().broadcastMessage(holder, "onLoadInit", args, 1));
  EXPECT_EQ(gCalls, std::vector<std::string>{"own onLoadInit x"});
}

}  // namespace
}  // namespace qz
