#pragma once
// The mark that keeps a file or folder out of device backups. This machine
// has no such resource value: the mark is a user extended attribute
// ("user.qz.excluded-from-backup", the text "1"), which the volume may not
// support.

#include <string>

namespace qz::platform {

/// Sets (`excluded`) or removes the mark; false when the volume refuses it
/// or the path is missing. Removing a mark that is not there succeeds.
bool setBackupExclusion(const std::string& path, bool excluded);
/// Whether the path carries the mark; false when unknown.
bool backupExclusion(const std::string& path);

}  // namespace qz::platform
