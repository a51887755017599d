// The System class's figures and requests: memory figures against the
// kernel's own accounting, the clipboard request's checks, the code-page
// switch and the debugger-only pause.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"

namespace qz {
namespace {

// Resident bytes as the kernel's status file states them (kB).
double statusResidentBytes() {
  // Words are read one at a time, so the key is matched whole and the next word is the number:
  // "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152.
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb * 1024;
    }
  }
  // Reached when the file did not open, which ends the loop at once, or had no such line; the
  // caller must check the sign before comparing.
  return -1;
}

// Records clipboard writes in a string the test owns, because the player takes the platform over.
// The string is only borrowed and has to outlive every setClipboardText call.
class ClipboardPlatform : public HeadlessPlatform {
 public:
  explicit ClipboardPlatform(std::string* sink) : sink_(sink) {}
  void setClipboardText(const std::string& text) override { *sink_ = text; }

 private:
  std::string* sink_;
};

class SystemClassTest : public test::ApiMessagesTest {
 protected:
  ScriptValue system() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_System))); }
  double number(ScriptValue v) { return valueToNumber(v); }
};

TEST_F(SystemClassTest, MemoryFiguresFollowTheHeapAndTheKernel) {
  test::inPlayer(world.player(), [&] {
    const double total = number(get(system(), "totalMemoryNumber"));
    EXPECT_GT(total, 0);
    EXPECT_EQ(std::fmod(total, 4096), 0);
    // totalMemory is the same total narrowed to uint32_t, so the two are equal below 2^32. Both
    // reads must see one heap size, so keep them together.
    EXPECT_EQ(number(get(system(), "totalMemory")), double(uint32_t(total)));
    EXPECT_GE(number(get(system(), "freeMemory")), 0);
    // Both readings are of the same resident set a moment apart.
    const double resident = number(get(system(), "privateMemory"));
    const double kernel = statusResidentBytes();
    ASSERT_GT(kernel, 0);
    // The 16 MiB of slack covers what the process maps or gives back between the two readings.
    EXPECT_NEAR(resident, kernel, 16.0 * 1024 * 1024);
  });
}

// The CPU figure is a diagnostic for root content of the maker's own
// domain; every other root, the application's too, reads 0.
TEST_F(SystemClassTest, OnlyTheMakersRootContentReadsTheCpuFigure) {
  test::inPlayer(world.player(), [&] {
    SecurityContextRegistry& registry = world.player().securityRegistry();
    SecurityContext* root = registry.rootContext();
    EXPECT_EQ(number(get(system(), "processCPUUsage")), 0);
    registry.setRootContext(registry.contextForUrl("app:/sums.swf", 30, true));
    EXPECT_EQ(number(get(system(), "processCPUUsage")), 0);
    // Only the URL differs from the application root above, so the change from 0 comes from where
    // the root was loaded.
    registry.setRootContext(registry.contextForUrl("https://games.qz.invalid/sums.swf", 30, true));
    EXPECT_GT(number(get(system(), "processCPUUsage")), 0);
    registry.setRootContext(root);
  });
}

TEST_F(SystemClassTest, ConstantAnswersAndConsoleMethods) {
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(system(), "vmVersion")), "2.1 sec cyclone");
    EXPECT_TRUE(isNullValue(call(system(), "input")));
    // An empty string means nothing was thrown. The calls share one check, so the first to throw
    // would skip the rest; null and NaN arguments have to be accepted too.
    EXPECT_EQ(thrown([&] {
                call(system(), "output", {s("anything")});
                call(system(), "error", {kNullObjectValue});
                call(system(), "pauseForGCIfCollectionImminent", {doubleToValue(core, std::nan(""))});
                call(system(), "disposeXML", {kNullObjectValue});
                set(system(), "poisonStrings", kTrueValue);
              }),
              "");
  });
}

TEST_F(SystemClassTest, UseCodePageIsThePlayersSwitch) {
  test::inPlayer(world.player(), [&] {
    EXPECT_FALSE(valueToBoolean(get(system(), "useCodePage")));
    set(system(), "useCodePage", kTrueValue);
    EXPECT_TRUE(world.player().useCodePage());
    EXPECT_TRUE(valueToBoolean(get(system(), "useCodePage")));
  });
}

TEST_F(SystemClassTest, SetClipboardNeedsTextAndTheUsersGesture) {
  std::string clipboard = "untouched";
  world.player().setPlatform(std::make_unique<ClipboardPlatform>(&clipboard));
  test::inPlayer(world.player(), [&] {
    // No gesture is active here either, so this call breaks both rules; getting #2007 shows that
    // the null check comes before the gesture check.
    EXPECT_EQ(thrown([&] { call(system(), "setClipboard", {kNullObjectValue}); }, Form::NameAndMessage),
              "TypeError: Error #2007: Parameter text must be non-null.");
    EXPECT_EQ(thrown([&] { call(system(), "setClipboard", {s("sum")}); }),
              "Error #2176: Certain actions, such as those that display a pop-up window, may "
              "only be invoked upon user interaction, for example by a mouse click or button press.");
    EXPECT_EQ(clipboard, "untouched");
    // Calls made between enterUserInput and leaveUserInput count as the user's own action, so the
    // pair has to enclose the request.
    world.player().enterUserInput();
    const std::string utf8 = "3 + 4 = 7 \xC3\xA9";
    call(system(), "setClipboard",
         {stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size())))});
    world.player().leaveUserInput();
    EXPECT_EQ(clipboard, "3 + 4 = 7 \xC3\xA9");
    // The administrator's switch lifts the gesture rule for every caller.
    world.player().globals()->config.overrideUserInvokedActions = true;
    // The gesture has ended by now, so only the config switch can let this call through.
    call(system(), "setClipboard", {s("again")});
    world.player().globals()->config.overrideUserInvokedActions = false;
    EXPECT_EQ(clipboard, "again");
  });
}

TEST_F(SystemClassTest, PauseAndResumeActOnlyUnderADebugger) {
  test::inPlayer(world.player(), [&] {
    // The fixture starts with a debugger attached, so this pause takes effect.
    call(system(), "pause");
    EXPECT_TRUE(world.player().isPaused());
    call(system(), "resume");
    EXPECT_FALSE(world.player().isPaused());
    core->setDebugger(nullptr);
    // Without a debugger the call is ignored quietly: no error, and the player keeps running.
    call(system(), "pause");
    EXPECT_FALSE(world.player().isPaused());
    core->setDebugger(&debugger_);
  });
}

}  // namespace
}  // namespace qz
