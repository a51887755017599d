// Backup marks as user extended attributes.
#include "platform/files/BackupMark.h"

#include <sys/xattr.h>

#include <cerrno>

namespace qz::platform {

namespace {

constexpr const char* kBackupMarkName = "user.qz.excluded-from-backup";

}  // namespace

// An empty path fails before any system call, and flags 0 lets setxattr create or overwrite, so
// marking twice succeeds.
bool setBackupExclusion(const std::string& path, bool excluded) {
  if (path.empty()) return false;
  if (excluded) return ::setxattr(path.c_str(), kBackupMarkName, "1", 1, 0) == 0;
  // ENODATA means the mark was already absent.
  return ::removexattr(path.c_str(), kBackupMarkName) == 0 || errno == ENODATA;
}

bool backupExclusion(const std::string& path) {
  char value[2] = {};
  // A value longer than one byte never returns 1.
  return !path.empty() && ::getxattr(path.c_str(), kBackupMarkName, value, sizeof value) == 1 && value[0] == '1';
}

}  // namespace qz::platform
