// System.setClipboard on the host: the text reaches the clipboard every
// general clipboard reads (the desktop's in a window, the process's one
// headless), the one Clipboard.generalClipboard reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "SampleContent.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "player/Player.h"
#include "player/platform/HeadlessPlatform.h"
#include "services/clipboard/PlatformClipboard.h"

namespace qz {
namespace {

class SystemClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzclip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string bundle = dir_ + "/bundle";
    mkdir(bundle.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(content::writeSampleBundle(bundle, error)) << error;
    options_.bundle = bundle;
    options_.dataDir = dir_ + "/data";
    options_.headless = true;
    // The clipboard is reached through a global function and outlasts one test, so it is emptied
    // before and after; text left by another test could otherwise satisfy the expectations.
    clipboard::systemTextClipboard()->setText("");
  }
  void TearDown() override {
    // The application goes before the directory that holds its bundle and data is deleted.
    app_.reset();
    clipboard::systemTextClipboard()->setText("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string dir_;
  HostOptions options_;
  std::unique_ptr<AppController> app_;
  test::ApiCalls calls;
};

TEST_F(SystemClipboardTest, SetClipboardReachesTheGeneralClipboard) {
  app_ = std::make_unique<AppController>(options_, true, [](const std::string&) {});
  ASSERT_TRUE(app_->launch());
  for (int i = 0; i < 2; ++i) app_->tick();
  Player& player = *app_->player();
  // The multiplication sign takes two bytes in UTF-8, so these 10 characters are 11 bytes. The
  // length passed below is the byte count, and a conversion that mixed up the two would lose the
  // last digit or garble the sign.
  const std::string utf8 = "6 \xC3\x97 7 = 42";
  test::inPlayer(player, [&] {
    DisplayObject* root = DisplayObject::ofNode(app_->mainStage()->rootNode());
    // Inside the lambda a failed assertion returns from the lambda alone; the clipboard checks
    // after it still run.
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    const ScriptValue system = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_System)));
    // The script call runs between entering and leaving user input, so it counts as the user's
    // doing. The two calls have to stay paired.
    player.enterUserInput();
    calls.call(system, "setClipboard",
               {stringToValue(calls.core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(utf8.data()),
                                                             int32_t(utf8.size())))});
    player.leaveUserInput();
  });
  // What Clipboard.generalClipboard's text is read from.
  EXPECT_EQ(clipboard::systemTextClipboard()->text(), utf8);
  // The cast also proves that the player really runs on the headless platform, whose own copy of
  // the text is then compared.
  auto* platform = dynamic_cast<HeadlessPlatform*>(&player.platform());
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->clipboardText(), utf8);
}

}  // namespace
}  // namespace qz
