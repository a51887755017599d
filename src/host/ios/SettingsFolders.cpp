#include "host/ios/SettingsFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace qz::host {

namespace {

// Makes every missing folder of `path`; true when it exists afterwards.
bool makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool SettingsFolders::configurationFolder(std::string& folder) {
  if (bundle_.empty()) return false;
  folder = bundle_;
  return true;
}

bool SettingsFolders::logFolder(std::string& folder) {
  if (dataRoot_.empty()) return false;
  const std::string logs = dataRoot_ + "/Logs";
  if (!makeFolders(logs)) return false;
  folder = logs;
  return true;
}

}  // namespace qz::host
