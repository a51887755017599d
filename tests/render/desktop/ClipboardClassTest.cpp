// pryle.desktop:Clipboard in the root player and in a worker's: the root
// player constructs clipboards and keeps one general clipboard; a worker's
// player refuses construction with IllegalOperationError 3731 every time
// and answers null for the general clipboard.

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "render/bitmap/BitmapScript.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace {

using abc_apilib::kClass_Clipboard;
using abc_apilib::kClass_EventDispatcher;

ScriptValue general(BitmapScript& s) { return s.get(objectToValue(s.cls(kClass_Clipboard)), "generalClipboard"); }

TEST(ClipboardClassTest, TheRootPlayerMakesClipboardsAndKeepsOneGeneralClipboard) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue made = s.make(kClass_Clipboard, {});
    ASSERT_TRUE(isObjectValue(made) && !isNullValue(made));
    EXPECT_TRUE(s.cls(kClass_EventDispatcher)->isType(made)) << "a clipboard dispatches events";
    ScriptValue first = general(s);
    ASSERT_TRUE(isObjectValue(first) && !isNullValue(first));
    EXPECT_EQ(valueObject(general(s)), valueObject(first)) << "one general clipboard";
    EXPECT_NE(valueObject(first), valueObject(made)) << "a clipboard made with new is not the general one";
  });
}

TEST(ClipboardClassTest, AWorkersPlayerRefusesConstructionAndHasNoGeneralClipboard) {
  PlayerWorld world;
  Player* worker = world.makeWorkerPlayer();
  ASSERT_NE(worker, nullptr);
  ASSERT_FALSE(worker->isRootPlayer());
  inPlayer(*worker, [&] {
    PlayerVmCore* core = vmCoreOf(*worker);
    BitmapScript s{core, core->makeToplevelForDomain(nullptr)};
    // Refused every time: the guard keeps no state.
    for (int attempt = 0; attempt < 2; attempt++) {
      Thrown t = s.thrown([&] { s.make(kClass_Clipboard, {}); });
      EXPECT_TRUE(t.thrown);
      EXPECT_EQ(t.className, "IllegalOperationError");
      EXPECT_EQ(t.id, 3731);
    }
    EXPECT_TRUE(isNullValue(general(s)));
  });
  Player::destroy(worker);
}

}  // namespace
}  // namespace qz::test
