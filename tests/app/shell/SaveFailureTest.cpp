// A save of the progress that fails while the application runs (the disk is full): the file on the device stays as
// it was, the log says why, and the parent sees a notice on the screen until a later save succeeds; the star
// earned meanwhile reaches the device with that save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/Main.h"
#include "host/ios/AppController.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "storage/filesystem/LinuxFileSystem.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

std::atomic<bool> sfDiskFull{false};
// The disk as it answers the sync of a written file: full, or as the system says.
int sfSync(int fd) {
  if (sfDiskFull.load()) return ENOSPC;
  return ::fsync(fd) == 0 ? 0 : errno;
}

std::string sfContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sfStore(const std::string& root, const std::string& name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (e.path().filename() == name + ".sol") return e.path().string();
  }
  return {};
}

bool sfShows(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(SaveFailureTest, AFullDiskKeepsTheOldFileAndTellsTheParentOnTheScreenUntilASaveSucceeds) {
  AppRun run;
  ASSERT_TRUE(run.launched()) << run.log();
  run.tick(3);
  const std::string path = sfStore(run.dataDir(), "appData_25");
  ASSERT_FALSE(path.empty()) << "the first start stores the progress";
  const std::string before = sfContents(path);
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults(kApplicationId);
  config.dataRoot = run.dataDir();
  config.syncFile = sfSync;
  SharedObjectRegistry::of(run.controller().player())
      ->setFileSystem(std::make_unique<storage::LinuxFileSystem>(config));
  sfDiskFull = true;
  ASSERT_TRUE(run.enter([](AotBody&, ScriptObject* main) { abc_app::as::Main(main).mGameEngine().levelCompleted(0); }))
      << run.lastError();
  run.tick(2);
  EXPECT_EQ(sfContents(path), before) << "the old file stays";
  EXPECT_NE(run.log().find("GameEngine: the progress could not be saved"), std::string::npos) << run.log();
  const std::string notice = "The progress could not be saved";
  EXPECT_TRUE(sfShows(run.visibleTexts(), notice)) << "the notice is on the screen";
  EXPECT_FALSE(run.writeFrame("progress-not-saved").empty());
  // Space again: the next save writes the star earned meanwhile and the notice goes.
  sfDiskFull = false;
  ASSERT_TRUE(run.enter([](AotBody&, ScriptObject* main) { abc_app::as::Main(main).mGameEngine().levelCompleted(0); }))
      << run.lastError();
  run.tick(2);
  EXPECT_FALSE(sfShows(run.visibleTexts(), notice));
  EXPECT_NE(sfContents(path), before);
  ASSERT_TRUE(run.enter([](AotBody&, ScriptObject* main) {
    EXPECT_EQ(abc_app::as::Main(main).mGameEngine().getLevelNumberOfStars(0), 2);
  }));
  // Tapped away, the notice stays away until the next failed save.
  sfDiskFull = true;
  ASSERT_TRUE(run.enter([](AotBody&, ScriptObject* main) { abc_app::as::Main(main).mGameEngine().levelCompleted(0); }));
  run.tick(2);
  ASSERT_TRUE(sfShows(run.visibleTexts(), notice));
  ASSERT_TRUE(run.enter([](AotBody& cx, ScriptObject* main) {
    ScriptObject* shown = abc_app::as::Main(main).mSaveNotice();
    ASSERT_NE(shown, nullptr);
    ScriptValue click = stringToValue(cx.core()->internLatin1Chars("click"));
    ScriptValue e = constructPublic(cx, "pryle.events.MouseEvent", {click});
    callPublic(cx, objectToValue(shown), "dispatchEvent", {e});
  })) << run.lastError();
  run.tick(2);
  EXPECT_FALSE(sfShows(run.visibleTexts(), notice));
  sfDiskFull = false;
}

// The first start's defaults cannot be written (a folder stands where the progress file goes): the notice is
// there over the first screen, made while the screens were still being built.
TEST(SaveFailureTest, DefaultsThatCannotBeWrittenAtTheFirstStartShowTheNoticeOverTheFirstScreen) {
  char pattern[] = "/tmp/qzsavefail-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string data = pattern;
  std::error_code ec;
  std::filesystem::create_directories(data + "/Local Store/#SharedObjects/main.swf/appData_25.sol", ec);
  ASSERT_FALSE(ec) << ec.message();
  {
    AppRun run(AppRun::Options{}, data);
    ASSERT_TRUE(run.launched()) << run.log();
    run.tick(2);
    EXPECT_NE(run.log().find("GameEngine: the progress could not be saved"), std::string::npos) << run.log();
    EXPECT_TRUE(sfShows(run.visibleTexts(), "The progress could not be saved"));
    ASSERT_TRUE(run.enter([](AotBody& cx, ScriptObject* main) {
      // Above every screen: the last child of Main.
      ScriptValue root = objectToValue(main);
      int32_t n = cx.toInt(getPublic(cx, root, "numChildren"));
      ScriptValue top = callPublic(cx, root, "getChildAt", {cx.box(n - 1)});
      EXPECT_EQ(valueObject(top), abc_app::as::Main(main).mSaveNotice());
    })) << run.lastError();
    EXPECT_FALSE(run.writeFrame("progress-not-saved-at-start").empty());
  }
  std::filesystem::remove_all(data, ec);
}

}  // namespace
}  // namespace qz
