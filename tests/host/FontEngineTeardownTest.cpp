// The host's teardown takes the font engine's process-wide context with it:
// a context made while the content ran, with a face open, is gone once the
// application terminated; a second termination does nothing, and the next
// run in the process makes a context of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "SampleContent.h"
#include "host/ios/AppController.h"
#include "host/ios/HostOptions.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "text/fonts/engine/EngineContext.h"

namespace qz {
namespace {

class FontEngineTeardownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzfonts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    options_.bundle = dir_ + "/bundle";
    options_.headless = true;
    mkdir(options_.bundle.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(content::writeSampleBundle(options_.bundle, error)) << error;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The context the running content's player uses, with the engine's built-in face opened in it.
  static const FontEngineContext* openFace(AppController& app) {
    const FontEngineContext* made = nullptr;
    test::inPlayer(*app.player(), [&] {
      FontEngineContext* context = fontEngineContext(app.player()->vmCore());
      if (context && builtinFont(context)) made = context;
    });
    return made;
  }

  std::string dir_;
  HostOptions options_;
};

TEST_F(FontEngineTeardownTest, TheHostsTeardownEndsTheContextItsRunMade) {
  {
    AppController app(options_, true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    app.tick();
    const FontEngineContext* context = openFace(app);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(currentFontEngineContext(), context);
    EXPECT_NE(context->builtinFont, nullptr);
    app.willTerminate();
    EXPECT_EQ(app.player(), nullptr);
    EXPECT_EQ(currentFontEngineContext(), nullptr);
    // Terminating again (and the destruction after it) leaves nothing to tear down twice.
    app.willTerminate();
    EXPECT_EQ(currentFontEngineContext(), nullptr);
  }
  EXPECT_EQ(currentFontEngineContext(), nullptr);
  // The next run's context is new, and reports to that run's player, not the one that went.
  {
    AppController app(options_, true, [](const std::string&) {});
    ASSERT_TRUE(app.launch());
    app.tick();
    const FontEngineContext* context = openFace(app);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->owner, static_cast<EngineErrorOwner*>(app.player()->vmCore()));
    EXPECT_NE(context->builtinFont, nullptr);
  }
  EXPECT_EQ(currentFontEngineContext(), nullptr);
}

}  // namespace
}  // namespace qz
