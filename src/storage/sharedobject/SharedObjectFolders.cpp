// Deleting and measuring the folders of shared-object files.
#include "storage/sharedobject/SharedObjectFolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qz {

namespace {

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The size test keeps "/" as it is; stripping it would leave an empty path.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The paths are compared as text: "/a/b/" equals "/a/b", but case counts. An empty protectedFolder
// protects nothing.
bool isProtected(const std::string& folder, const std::string& protectedFolder) {
  return !protectedFolder.empty() && withoutTrailingSlash(folder) == withoutTrailingSlash(protectedFolder);
}

/// The entries of a folder: files and sub-folders (links are files: a link
/// to a folder is removed, not followed).
void listFolder(const std::string& folder, std::vector<std::string>* files, std::vector<std::string>* folders) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened leaves both lists empty: it measures 0, and a deletion still
  // goes on to rmdir.
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    (S_ISDIR(st.st_mode) ? folders : files)->push_back(path);
  }
  ::closedir(dir);
}

}  // namespace

void deleteSharedObjectFolderTree(const std::string& folder, const std::string& protectedFolder, bool recursive) {
  if (folder.empty() || isProtected(folder, protectedFolder)) return;
  // The listing is complete and the directory closed before anything is removed, so unlinking does
  // not disturb readdir and the recursion holds no directory open.
  std::vector<std::string> files, folders;
  listFolder(folder, &files, &folders);
  if (recursive) {
    // Each level tests the protection again. A protected folder further down keeps its files, and
    // its parents stay too, because rmdir fails on a folder with entries.
    for (const std::string& sub : folders) deleteSharedObjectFolderTree(sub, protectedFolder, true);
  }
  for (const std::string& file : files) (void)::unlink(file.c_str());
  (void)::rmdir(folder.c_str());  // only when empty
}

uint64_t sharedObjectFolderDiskUsage(const std::string& folder, const std::string& protectedFolder,
                                     const std::string& excluded, bool recursive) {
  if (folder.empty() || isProtected(folder, protectedFolder)) return 0;
  std::vector<std::string> files, folders;
  listFolder(folder, &files, &folders);
  uint64_t total = 0;
  for (const std::string& file : files) {
    // `excluded` is matched against folder + "/" + name, so a bare file name never matches.
    if (!excluded.empty() && sameNoCase(file, excluded)) continue;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) continue;
    // Files of 0 or 100 bytes count as 1024, one of 5000 as 5000. A link counts with its own size,
    // as lstat does not follow it.
    total += st.st_size < 1024 ? 1024 : uint64_t(st.st_size);
  }
  if (recursive) {
    for (const std::string& sub : folders) total += sharedObjectFolderDiskUsage(sub, protectedFolder, excluded, true);
  }
  return total;
}

// The comparison comes before the cast: 3000000000 does not fit an int32_t and gives 2147483647.
int32_t clampDiskUsage(uint64_t bytes) { return bytes > 0x7FFFFFFFull ? 0x7FFFFFFF : int32_t(bytes); }

}  // namespace qz
