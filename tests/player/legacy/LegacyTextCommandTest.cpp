// Class 1066 of the legacy layer: a trusted caller's text reaches the
// platform's text command; an untrusted one's only the player's warning 101.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

// Records the texts the player asks for and the commands it hands on.
class CommandPlatform final : public HeadlessPlatform {
 public:
  CommandPlatform(std::vector<std::string>* commands, std::vector<int32_t>* texts)
      : HeadlessPlatform([](const std::string&) {}), commands_(commands), texts_(texts) {}
  std::string localizedText(int32_t id) override {
    texts_->push_back(id);
    return "text " + std::to_string(id);
  }
  void textCommand(const std::string& text) override { commands_->push_back(text); }

 private:
  std::vector<std::string>* commands_;
  std::vector<int32_t>* texts_;
};

TEST(LegacyTextCommandTest, TrustedTextsReachThePlatformOthersAWarning) {
  test::PlayerWorld world;
  Player& player = world.player();
  test::inPlayer(player, [&] {
    std::vector<std::string> commands;
    std::vector<int32_t> texts;
    player.setPlatform(std::make_unique<CommandPlatform>(&commands, &texts));
    PlayerGlobals* globals = player.globals();
    ASSERT_NE(globals, nullptr);
    const bool reporting = globals->config.errorReportingEnable;
    globals->config.errorReportingEnable = true;
    LegacyRuntime& rt = *player.legacyRuntime();
    auto call = [&](std::vector<LegacyValue> args) {
      LegacyNativeCall c;
      c.runtime = &rt;
      c.argc = int32_t(args.size());
      c.args = args.data();
      legacyNativeDispatcher(1066)(&c);
      EXPECT_EQ(c.result, kLegacyUndefined);
    };
    SecurityContext* app = player.securityRegistry().contextForUrl("app:/Main.swf", 8, false);
    SecurityContext* remote = player.securityRegistry().contextForUrl("http://remote.example/a.swf", 8, false);
    {
      LegacyRuntime::ContextScope scope(rt, app);
      call({legacyIntegerWord(12)});  // converted to its text
      call({rt.string("a"), rt.string("b")});  // two arguments: nothing
      call({});
    }
    EXPECT_EQ(commands, std::vector<std::string>{"12"});
    EXPECT_TRUE(texts.empty());
    {
      LegacyRuntime::ContextScope scope(rt, remote);
      call({rt.string("quit")});
    }
    EXPECT_EQ(commands, std::vector<std::string>{"12"});
    EXPECT_EQ(texts, (std::vector<int32_t>{101, 58}));
    // While a user input event is handled the same content is trusted.
    player.enterUserInput();
    {
      LegacyRuntime::ContextScope scope(rt, remote);
      call({rt.string("quit")});
    }
    player.leaveUserInput();
    EXPECT_EQ(commands, (std::vector<std::string>{"12", "quit"}));
    globals->config.errorReportingEnable = reporting;
    player.setPlatform(nullptr);
  });
}

}  // namespace
}  // namespace qz::legacy
