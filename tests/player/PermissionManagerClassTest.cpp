// pryle.permissions:PermissionManager: an event dispatcher that names no
// resource when made by script, so it has no type and no status, and a
// request for it is answered by nothing.
#include <string>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

using test::inPlayer;

class PermissionManagerClassTest : public test::ApiMessagesTest {};

TEST_F(PermissionManagerClassTest, AManagerMadeByScriptHasNoResourceAndAsksForNothing) {
  inPlayer(world.player(), [&] {
    ScriptValue manager = make(abc_apilib::kClass_PermissionManager);
    ASSERT_TRUE(isObjectValue(manager));
    EXPECT_TRUE(isNullValue(get(manager, "resourceType")));
    EXPECT_TRUE(isNullValue(get(manager, "permissionStatus")));
    int heard = 0;
    call(manager, "addEventListener", {s("permissionStatus"), listener([&](ScriptValue) { ++heard; })});
    call(manager, "requestPermission");
    EXPECT_EQ(heard, 0);
    // It dispatches what script gives it, as any event dispatcher.
    call(manager, "dispatchEvent", {make(abc_apilib::kClass_Event, {s("permissionStatus")})});
    EXPECT_EQ(heard, 1);
  });
}

}  // namespace
}  // namespace qz
