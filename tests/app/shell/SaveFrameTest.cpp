// Screenshots on the "S" key in a build that enables them: the stage drawn at the picture size of the window's
// device class and written as PNG (read back by netpbm), numbered on from the pictures an earlier run left, which
// are kept; any other key writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AppSettings.h"
#include "app/Main.h"
#include "host/ios/AppController.h"
#include "player/Player.h"
#include "security/AppUrls.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

// Width and height of a PNG as netpbm reads it; 0 x 0 when it cannot.
std::pair<int, int> pngSize(const std::string& path) {
  FILE* p = popen(("pngtopnm '" + path + "' 2>/dev/null | head -c 64").c_str(), "r");
  if (!p) return {0, 0};
  int w = 0, h = 0;
  if (std::fscanf(p, "P%*d %d %d", &w, &h) != 2) w = h = 0;
  pclose(p);
  return {w, h};
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveFrameTest, TheSKeyWritesTheStageAtItsDeviceSizeNumberedAfterEarlierPictures) {
  struct Window {
    int width, height, pictureWidth, pictureHeight;
  };
  // A window of the table, and one that is not: its own size.
  for (const Window& w : {Window{1422, 800, 2208, 1242}, Window{1000, 700, 1000, 700}}) {
    AppRun run(AppRun::Options{.width = w.width, .height = w.height});
    ASSERT_TRUE(run.launched());
    const std::string folder = run.controller().player()->applicationFolders().storage + "/shots";
    std::filesystem::create_directories(folder);
    // A picture of an earlier run.
    std::ofstream(folder + "/screen1.png") << "an earlier run";
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
      // What Main does at its start when the build enables screenshots.
      as::AppSettingsClass::of(cx).enableScreenShots(cx.core()->newStringFromCString("shots"));
      ScriptValue app = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
      cx.call(app, "addEventListener"_name, "keyDown"_str, cx.get(as::Main(root), "saveFrame"_name), false, 0, false);
    })) << run.lastError();
    run.tick(2);
    // "A", then "S" twice, through the host as a keyboard gives them.
    for (auto [usage, text] : {std::pair{4, "a"}, std::pair{22, "s"}, std::pair{22, "s"}}) {
      run.controller().keyPress(usage, text, {}, true);
      run.controller().keyPress(usage, text, {}, false);
      run.tick();
    }
    EXPECT_EQ(contents(folder + "/screen1.png"), "an earlier run");
    for (const char* name : {"screen2.png", "screen3.png"}) {
      EXPECT_EQ(pngSize(folder + "/" + name), std::make_pair(w.pictureWidth, w.pictureHeight)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/screen4.png")) << "the A key wrote nothing";
    // To look at, beside the tests' other pictures.
    if (const char* out = std::getenv("QZ_TEST_OUTPUT_DIR"); out && *out) {
      std::error_code ec;
      std::filesystem::copy_file(folder + "/screen2.png",
                                 std::string(out) + "/saveframe-" + std::to_string(w.width) + "x" +
                                     std::to_string(w.height) + ".png",
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
}

}  // namespace
}  // namespace qz
