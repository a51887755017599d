// The host's places of the settings files and logs: the bundle holds the
// settings files; the logs go to the file layer's "Logs" folder below the
// player's data folder, made when first asked, the one folder both use.
#include "host/ios/SettingsFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "memory/heap/PlayerGlobals.h"
#include "storage/filesystem/LinuxFileSystem.h"

namespace qz {
namespace {

class SettingsFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(SettingsFoldersTest, TheBundleHoldsTheSettingsAndTheDataRootTheLogs) {
  const std::string bundle = dir_ + "/bundle";
  ::mkdir(bundle.c_str(), 0755);
  std::ofstream(bundle + "/qzs.cfg") << "AssetCacheSize=3\nEnableFileLogging=1\n";
  host::SettingsFolders folders(bundle, dir_ + "/data/app");
  std::string folder;
  ASSERT_TRUE(folders.configurationFolder(folder));
  EXPECT_EQ(folder, bundle);
  ASSERT_TRUE(folders.logFolder(folder));
  EXPECT_EQ(folder, dir_ + "/data/app/Documents/Logs");
  struct stat st {};
  EXPECT_TRUE(::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  // The file layer's log files land in the same folder.
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults("qz");
  config.dataRoot = dir_ + "/data/app";
  storage::LinuxFileSystem files(config);
  ASSERT_TRUE(files.writeLogFile("player.log", "one line\n", 0));
  EXPECT_TRUE(::stat((folder + "/player.log").c_str(), &st) == 0 && S_ISREG(st.st_mode));
  // The settings read through them.
  PlayerGlobals settings;
  settings.fileSystem = &folders;
  loadConfigurationFiles(&settings);
  EXPECT_TRUE(settings.config.assetCacheSizeSet);
  EXPECT_EQ(settings.config.assetCacheSizeMb, 3);
  EXPECT_EQ(settings.configFolder, bundle);
  unloadConfigurationFiles(&settings);
}

TEST_F(SettingsFoldersTest, NoLogFolderWithoutADataRootOrWhereOneCannotBeMade) {
  host::SettingsFolders none("", "");
  std::string folder;
  EXPECT_FALSE(none.configurationFolder(folder));
  EXPECT_FALSE(none.logFolder(folder));
  std::ofstream(dir_ + "/file") << "x";
  host::SettingsFolders blocked(dir_, dir_ + "/file");
  EXPECT_FALSE(blocked.logFolder(folder));
}

}  // namespace
}  // namespace qz
