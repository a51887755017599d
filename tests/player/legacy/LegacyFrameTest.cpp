// The legacy layer in a running player: the actions queued for it are
// dropped at the end of every frame (nothing runs them), and its heap is
// collected there.

#include <gtest/gtest.h>

#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyHeap.h"
#include "support/player/FakeClipHost.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

TEST(LegacyFrameTest, QueuedActionsAreDroppedAndGarbageFreedAtTheEndOfAFrame) {
  test::PlayerWorld world;
  legacy::LegacyRuntime* rt = world.player().legacyRuntime();
  ASSERT_NE(rt, nullptr);
  bool ran = false;
  for (int q = 0; q < legacy::LegacyRuntime::kActionQueues; ++q) rt->queueAction(q, [&] { ran = true; });
  // The set-up's own garbage (the capabilities query it deleted) goes first.
  rt->collect();
  const size_t base = rt->liveObjects();
  // Enough unreachable objects to call for a collection.
  for (int i = 0; i < 5000; ++i) rt->newObject();
  EXPECT_GE(rt->liveObjects(), base + 5000);
  test::inPlayer(world.player(), [&] { world.player().processFrame(); });
  EXPECT_EQ(rt->queuedActions(), 0u);
  EXPECT_FALSE(ran);
  EXPECT_EQ(rt->liveObjects(), base);
}

// Every level's root object carries the player's version text from its
// first use; clips inside a level do not.
TEST(LegacyFrameTest, EveryLevelsRootObjectHasTheVersionText) {
  test::PlayerWorld world;
  test::FakeClipHost host(6);
  world.player().setLegacyClipHost(&host);
  legacy::LegacyRuntime* rt = world.player().legacyRuntime();
  ASSERT_NE(rt, nullptr);
  SwfContent* level3 = host.addLevel(3);
  SwfContent* inner = host.add("inner", host.root());
  auto version = [&](SwfContent* clip) {
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    if (!rt->getMemberByCString(rt->movieObject(clip), "$version", &v)) return std::string("(none)");
    return rt->toText(v);
  };
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(version(host.root()), "RID 51,1,3,6");
    EXPECT_EQ(version(level3), "RID 51,1,3,6");
    EXPECT_EQ(version(inner), "(none)");
  });
  world.player().setLegacyClipHost(nullptr);
}

// A value's member name is an entry of the layer's name table: the same
// entry for equal texts, a name value being its own.
TEST(LegacyFrameTest, ValuesNameTheirTextInTheNameTable) {
  test::PlayerWorld world;
  Player& player = world.player();
  legacy::LegacyRuntime* rt = player.legacyRuntime();
  ASSERT_NE(rt, nullptr);
  test::inPlayer(player, [&] {
    auto text = [&](legacy::LegacyValue name) {
      EXPECT_EQ(legacy::legacyTagOf(name), legacy::LegacyTag::kName);
      return rt->toText(name);
    };
    rt->setRootVersion(7);
    const std::pair<legacy::LegacyValue, const char*> rows[] = {
        {rt->integer(42), "42"},          {rt->integer(-7), "-7"},
        {rt->number(0.1), "0.1"},         {rt->number(1e21), "1e+21"},
        {rt->string("sum"), "sum"},       {legacy::kLegacyNull, "null"},
        {legacy::kLegacyTrue, "true"},    {legacy::kLegacyFalse, "false"},
        {legacy::kLegacyUndefined, "undefined"}, {rt->fromObject(rt->newObject()), "[type Object]"},
    };
    for (auto [value, expected] : rows) {
      EXPECT_EQ(text(player.nameOfValue(value)), expected);
      EXPECT_EQ(text(player.displayNameOfValue(value)), expected);
    }
    EXPECT_EQ(player.nameOfValue(rt->string("sum")), rt->name("sum"));
    const legacy::LegacyValue name = rt->name("total");
    EXPECT_EQ(player.nameOfValue(name), name);
    rt->setRootVersion(6);
    EXPECT_EQ(text(player.nameOfValue(legacy::kLegacyUndefined)), "");
  });
}

}  // namespace
}  // namespace qz
