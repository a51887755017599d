#pragma once
// The files of a folder tree as a zip archive takes them in, through the
// file layer: entry names relative to the top folder, folders and links
// told apart, and whole files read. Used on the player's thread (building an
// archive from a folder) and on the background worker (adding a folder
// asynchronously), each with a file system of its own thread.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::storage {
class FileSystem;
}

namespace qz::storage::zip {

/// What an add asks for (the bits of the archive's add options).
struct FolderOptions {
  bool recursive = true;
  bool includeDirectories = false;
  /// Links are read through (a linked folder walked, once) instead of kept as links.
  bool followLinks = false;
};

struct FolderItem {
  std::string path;        ///< native path
  std::string name;        ///< entry name: relative, "/" between components, a folder's ending in "/"
  uint32_t flags = 0;      ///< entry flags: the default file flags, the folder or the link flags
  bool directory = false;
  std::string linkTarget;  ///< a kept link's destination text (at most 4096 bytes)
};

/// The entries below `folder` in the order its listings give them: each
/// item, then (recursive) the items of a folder right after it. A folder is
/// an item only with includeDirectories; a link (not followed) is always a
/// link item and never walked into, and a followed link to a folder already
/// walked is not walked again, so a link cycle ends.
void listFolder(FileSystem& files, const std::string& folder, const FolderOptions& options,
                std::vector<FolderItem>* out);

/// The whole file at `path`; false (nothing appended) when it cannot be read.
bool readWholeFile(FileSystem& files, const std::string& path, std::vector<uint8_t>* out);

/// The modification time of `path` in milliseconds since 1970; false when unknown.
bool modificationTime(FileSystem& files, const std::string& path, double* ms);

}  // namespace qz::storage::zip
