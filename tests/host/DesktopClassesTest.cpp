// The host's pryle.desktop classes as content sees them.
#include <gtest/gtest.h>

#include "player/workers/WorkerWorld.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

TEST(DesktopClassesTest, SystemIdleModeNamesTheTwoModes) {
  test::PlayerWorld world;
  PlayerVmCore* core = test::vmCoreOf(world.player());
  std::string keepAwake, normal, qualified;
  // The class lives in the API block: content finds it by its number.
  test::inPlayer(world.player(), [&] {
    test::WorkerScript s;
    s.core = core;
    s.top = core->makeToplevelForDomain(nullptr);
    ClassClosure* mode = s.api(abc_apilib::kClass_SystemIdleMode);
    ASSERT_NE(mode, nullptr);
    keepAwake = s.text(s.get(objectToValue(mode), "KEEP_AWAKE"));
    normal = s.text(s.get(objectToValue(mode), "NORMAL"));
    qualified = test::textOf(mode->instanceTraits()->name());
    EXPECT_TRUE(isObjectValue(s.make(mode)));
  });
  EXPECT_EQ(keepAwake, "keepAwake");
  EXPECT_EQ(normal, "normal");
  EXPECT_EQ(qualified, "SystemIdleMode");
}

}  // namespace
}  // namespace qz
