/*
 * Scans a folder's entries for one whose name begins the given path, and closes the directory
 * whether or not one matched.
 */
#include "platform/files/MountedVolumes.h"

#include <dirent.h>
#include <strings.h>

#include <cstring>

namespace qz::platform {

bool isPathOnMountedVolume(const std::string& path, const std::string& volumesFolder) {
  DIR* dir = opendir(volumesFolder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    if (n == 0 || e->d_name[0] == '.' || path.size() < n) continue;
    // Entry "USB" matches path "usb/a.txt"; shorter paths were skipped above.
    if (strncasecmp(path.c_str(), e->d_name, n) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace qz::platform
