// What the host's platform player does over the sample bundle, headless:
// System.setClipboard reaches the clipboard every general clipboard reads
// (the desktop's in a window, the process's one headless); console messages
// are named by their symbolic names; touches that begin together are taken
// by their timestamps; notification subscriptions register their types; and
// a turn of the stage view is recorded as the interface's, its notifications
// posted in order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SampleContent.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/InputRecords.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/StandaloneViewController.h"
#include "player/Player.h"
#include "player/platform/HeadlessPlatform.h"
#include "services/clipboard/PlatformClipboard.h"

namespace qz {
namespace {

class PlatformPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzplat-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string bundle = dir_ + "/bundle";
    mkdir(bundle.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(content::writeSampleBundle(bundle, error)) << error;
    options_.bundle = bundle;
    options_.dataDir = dir_ + "/data";
    options_.headless = true;
    clipboard::systemTextClipboard()->setText("");
  }
  void TearDown() override {
    app_.reset();
    clipboard::systemTextClipboard()->setText("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void launch() {
    app_ = std::make_unique<AppController>(options_, true, [](const std::string&) {});
    ASSERT_TRUE(app_->launch());
    for (int i = 0; i < 2; ++i) app_->tick();
  }

  std::string dir_;
  HostOptions options_;
  std::unique_ptr<AppController> app_;
  test::ApiCalls calls;
};

TEST_F(PlatformPlayerTest, SetClipboardReachesTheGeneralClipboard) {
  launch();
  Player& player = *app_->player();
  const std::string utf8 = "6 \xC3\x97 7 = 42";
  test::inPlayer(player, [&] {
    DisplayObject* root = DisplayObject::ofNode(app_->mainStage()->rootNode());
    ASSERT_NE(root, nullptr);
    calls.core = static_cast<PlayerVmCore*>(root->core());
    calls.top = static_cast<PlayerToplevel*>(root->toplevel());
    const ScriptValue system = objectToValue(calls.top->apiClasses()->get(uint32_t(abc_apilib::kClass_System)));
    player.enterUserInput();
    calls.call(system, "setClipboard",
               {stringToValue(calls.core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(utf8.data()),
                                                             int32_t(utf8.size())))});
    player.leaveUserInput();
  });
  // What Clipboard.generalClipboard's text is read from.
  EXPECT_EQ(clipboard::systemTextClipboard()->text(), utf8);
  auto* platform = dynamic_cast<HeadlessPlatform*>(&player.platform());
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->clipboardText(), utf8);
}

TEST_F(PlatformPlayerTest, ConsoleMessagesGoByTheirSymbolicNames) {
  launch();
  PlayerPlatformOperations& platform = app_->player()->platform();
  EXPECT_EQ(platform.localizedText(1), "IDS_CONSOLE_CASE");
  EXPECT_EQ(platform.localizedText(58), "IDS_CONSOLE_PREFIX_WARNING");
  EXPECT_EQ(platform.localizedText(101), "IDS_CONSOLE_USER_ACTION_REQUIRED");
  for (int32_t id : {0, 79, 102, -1}) EXPECT_EQ(platform.localizedText(id), "IDS_<?>") << id;
}

// The device offers its three notification styles; a subscription registers
// the types of the styles named (every type for none), one naming another
// style registers nothing, and an unsubscription registers no types.
TEST_F(PlatformPlayerTest, NotificationSubscriptionsRegisterTheirTypes) {
  launch();
  PlayerPlatformOperations& platform = app_->player()->platform();
  EXPECT_EQ(platform.remoteNotificationStyles(), (std::vector<std::string>{"alert", "sound", "badge"}));
  EXPECT_EQ(app_->registeredNotificationTypes(), -1);
  struct Row {
    std::vector<std::string> styles;
    int32_t types;
  };
  const Row rows[] = {{{"alert", "badge"}, 5}, {{"sound"}, 2}, {{}, 7}, {{"alert", "ring"}, 7}};
  for (const Row& r : rows) {
    platform.subscribeRemoteNotifications(r.styles);
    EXPECT_EQ(app_->registeredNotificationTypes(), r.types) << r.styles.size();
  }
  platform.unsubscribeRemoteNotifications();
  EXPECT_EQ(app_->registeredNotificationTypes(), 0);
}

class TouchSink final : public events::StageInputSink {
 public:
  void handleTouch(const TouchEventData& r) override {
    if (r.stage & TouchEventData::kBegan) began.push_back(std::to_string(r.id) + (r.primaryPoint ? " primary" : ""));
  }
  void handleMouse(int, int32_t x, int32_t) override { mouse.push_back(x); }
  void keyDown(const KeyEventRecord&, bool*) override {}
  void keyUp(const KeyEventRecord&) override {}
  std::vector<std::string> began;
  std::vector<int32_t> mouse;
};

// The earliest of the touches that began together is the first to begin,
// so it is the mouse touch; those of one time keep the order given.
TEST_F(PlatformPlayerTest, TouchesThatBeganTogetherGoByTheirTimestamps) {
  launch();
  TouchSink sink;
  app_->setInputSink(&sink);
  app_->touchesBegan({{11, 30, 10, 2.5}, {12, 40, 10, 1.0}, {13, 50, 10, 2.5}, {14, 60, 10, 1.0}});
  ASSERT_EQ(sink.began.size(), 4u);
  // Ids count up in the order the touches began: 12, 14, 11, 13.
  const int first = std::stoi(sink.began[0]);
  EXPECT_EQ(sink.began[0], std::to_string(first) + " primary");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(sink.began[size_t(i)], std::to_string(first + i));
  EXPECT_EQ(sink.mouse, std::vector<int32_t>{40});
  for (int64_t key : {11, 12, 13, 14}) app_->touchEnded(key, 0, 0);
  EXPECT_EQ(app_->touchesDown(), 0u);
  app_->setInputSink(nullptr);
}

// A turn the content asks for: the stage view's turn is the interface's,
// which the host utilities record on the run loop's next turn.
TEST_F(PlatformPlayerTest, AStageTurnIsRecordedAsTheInterfacesWithItsNotifications) {
  launch();
  std::vector<std::string> posted;
  app_->addNotificationObserver([&](const std::string& name) { posted.push_back(name); });
  host::StandaloneViewController* controller = app_->rootController();
  ASSERT_NE(controller, nullptr);
  for (int i = 0; i < 120 && !controller->isStageLoaded(); ++i) app_->tick();
  ASSERT_TRUE(controller->isStageLoaded());
  posted.clear();
  EXPECT_EQ(app_->interfaceOrientation().orientation(), 1);
  controller->setOrientation(3);
  for (int i = 0; i < 3; ++i) app_->tick();
  // The view's own notifications come from its controller; the interface's
  // are told before the view's turn ends and recorded after it.
  std::vector<std::string> interface, view;
  for (const std::string& name : posted) (name.rfind("CTUtilities", 0) == 0 ? interface : view).push_back(name);
  EXPECT_EQ(interface, (std::vector<std::string>{"CTUtilitiesInterfaceWillRotateNotification",
                                                  "CTUtilitiesInterfaceDidRotateNotification"}));
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.back(), "CTViewDidRotateNotification");
  EXPECT_EQ(posted.back(), "CTUtilitiesInterfaceDidRotateNotification");
  EXPECT_EQ(app_->interfaceOrientation().orientation(), 3);
  EXPECT_TRUE(app_->interfaceOrientation().orientationIsLandscape());
  // The sample's descriptor asks for no high resolution: the view draws at 1.
  EXPECT_EQ(app_->stageViewScale(), 1.0);
}

}  // namespace
}  // namespace qz
