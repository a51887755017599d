// The player's security notices and trace lines reach an attached remote
// debugger as trace messages, and nothing reaches one that is not attached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/debugger/PlayerDebugger.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/PlayerSettingsStore.h"
#include "player/platform/HeadlessPlatform.h"
#include "support/diagnostics/DebuggerClientProcess.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

// Supplies the few localized texts a notice is built from, so the expected output can be worked
// out by hand. Ids 57 to 59 give a prefix showing which one was picked, and 88 gives a template
// with %2 before %1, so swapped arguments would show. Any other id gives an empty string.
class NumberedTexts final : public HeadlessPlatform {
 public:
  std::string localizedText(int32_t id) override {
    if (id == 57 || id == 58 || id == 59) return "[" + std::to_string(id) + "] ";
    return id == 88 ? "denied %2 <- %1" : std::string();
  }
};

TEST(DebuggerNoticeTest, SecurityNoticesAndTracesReachTheAttachedDebugger) {
  test::PlayerWorld world;
  Player& player = world.player();
  PlayerGlobals* globals = player.globals();
  ASSERT_NE(globals, nullptr);
  // Both flags live in globals that outlast the player, so their values are kept here and put back
  // at the end.
  const bool wasDebugger = globals->isDebugger;
  const bool reporting = globals->config.errorReportingEnable;
  globals->isDebugger = true;
  globals->config.errorReportingEnable = false;
  player.setPlatform(std::make_unique<NumberedTexts>());
  installRemoteDebugger();
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"serve-traces", "2"});
  // The leading "0" turns an empty line from the client into port 0, which fails the check below
  // instead of making stoi throw.
  const int port = std::stoi("0" + client.line());
  ASSERT_GT(port, 0);
  debuggerEndpoints().connectPort = port;
  test::inPlayer(player, [&] {
    // Not attached yet: the notice goes nowhere, as error reporting is off.
    EXPECT_EQ(player.logSecurityMessage(2, 88, PolicyLog::No, {"a", "b"}), "");
    player.settingsStore().setBool("debuggerLocalhost", false);
    player.settingsStore().setValue("debuggerMachine", SettingValue::ofText("127.0.0.1"));
    ASSERT_TRUE(player.enableDebugger("pw", true, "app:/main.swf"));
    PlayerDebuggerLink* link = player.debuggerLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->isAttached());
    // Kind 2 picks prefix 58; "a" fills %1 and "b" fills %2, giving "denied b <- a".
    EXPECT_EQ(player.logSecurityMessage(2, 88, PolicyLog::No, {"a", "b"}), "[58] denied b <- a\n");
    player.trace("a trace line");
    auto* debugger = dynamic_cast<PlayerDebugger*>(link);
    ASSERT_NE(debugger, nullptr);
    // The client closes after two traces, and polling is what lets the link notice that. A wait
    // that times out ends the loop, so a silent client cannot hang the test.
    for (int i = 0; i < 100000 && link->isAttached(); ++i) {
      if (!debugger->session().queue().waitForMessage(test::kDebuggerDeadlineMs)) break;
      (void)link->poll();
    }
    EXPECT_FALSE(link->isAttached());
  });
  EXPECT_EQ(client.lines(), (std::vector<std::string>{"5 [58] denied b <- a", "5 a trace line", "closed"}));
  EXPECT_EQ(client.wait(), 0);
  debuggerEndpoints() = DebuggerEndpoints{};
  PlayerDebuggerLink::installFactory(nullptr);
  // The player goes first, while the globals still hold the values it ran with.
  world.destroyPlayer();
  globals->isDebugger = wasDebugger;
  globals->config.errorReportingEnable = reporting;
}

}  // namespace
}  // namespace qz
