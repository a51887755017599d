#include "host/ios/SettingsFolders.h"

#include "storage/filesystem/LinuxFileSystem.h"

namespace qz::host {

bool SettingsFolders::configurationFolder(std::string& folder) {
  if (bundle_.empty()) return false;
  folder = bundle_;
  return true;
}

// The file layer's logs folder, so that the host and the player write their
// logs in one place.
bool SettingsFolders::logFolder(std::string& folder) {
  if (dataRoot_.empty()) return false;
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults("qz");
  config.dataRoot = dataRoot_;
  storage::LinuxFileSystem files(config);
  std::string logs;
  if (!files.getLogsDirectory(&logs)) return false;
  folder = logs;
  return true;
}

}  // namespace qz::host
