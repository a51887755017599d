#pragma once
// Mounted volumes: the entries of the platform's volumes folder. This
// machine mounts none there.

#include <string>

namespace qz::platform {

/// Whether `path` begins with the name of a mounted volume: an entry of
/// `volumesFolder` whose name does not start with ".", compared ignoring
/// ASCII case. False when the folder cannot be read (as on this system,
/// which mounts no "/Volumes/").
bool isPathOnMountedVolume(const std::string& path, const std::string& volumesFolder = "/Volumes/");

}  // namespace qz::platform
