#pragma once
// Folder-wide operations on shared-object files: deleting the files of a
// domain and measuring the disk they take. The application's own
// "#SharedObjects" folder is protected: neither is applied to it (they do
// act on the folders below it).

#include <cstdint>
#include <string>

namespace qz {

/// Removes the files of `folder` (and, when recursive, its sub-folders
/// first), then the folder itself when it is empty. Nothing for a protected
/// folder; failures to remove are ignored.
void deleteSharedObjectFolderTree(const std::string& folder, const std::string& protectedFolder, bool recursive);

/// The bytes the files of `folder` take, each at least 1024; `excluded`
/// (compared ignoring ASCII case) is not counted; sub-folders are added
/// when recursive. 0 for a protected or missing folder.
uint64_t sharedObjectFolderDiskUsage(const std::string& folder, const std::string& protectedFolder,
                                     const std::string& excluded, bool recursive);

/// The count as the script API answers it: clamped to 0 ... 2^31 - 1.
int32_t clampDiskUsage(uint64_t bytes);

}  // namespace qz
