// A folder tree through the file layer, for zip archives; see ZipFolder.h.
#include "storage/zip/ZipFolder.h"

#include <set>

#include "storage/filesystem/FileSystem.h"
#include "storage/zip/ZipFormat.h"

namespace qz::storage::zip {

namespace {

constexpr size_t kMaxLinkText = 4096;

// `base` stays the top folder through the whole recursion and is what item names are cut against,
// while `folder` is the one listed at this level. `walked` is shared by all levels.
void walk(FileSystem& files, const std::string& base, const std::string& folder, const FolderOptions& options,
          std::set<std::string>* walked, std::vector<FolderItem>* out) {
  // Only this copy is made canonical, so the items keep the spelling of the path they were reached
  // by.
  std::string canonical = folder;
  (void)files.canonicalizePath(&canonical);
  if (!walked->insert(canonical).second) return;
  DirectoryEntry entry;
  // Opening already fills `entry` with the first entry, hence the do-while below.
  DirectoryEnumerator* listing = files.openDirectory(folder, &entry);
  if (!listing) return;
  std::vector<std::string> names;
  do {
    if (entry.kind == 0 || entry.kind == 1) names.push_back(entry.name);
  } while (files.nextDirectoryEntry(listing, &entry));
  // The names are gathered and the listing closed before any recursion, so a deep tree does not
  // hold one open listing per level.
  files.closeDirectory(listing);
  // Without this, entries of "/" would get paths such as "//a".
  const std::string prefix = folder == "/" ? "" : folder;
  for (const std::string& leaf : names) {
    FolderItem item;
    item.path = prefix + "/" + leaf;
    // 1. The name: the path below the base, "\" made "/", a folder's ending in "/".
    item.name = item.path.substr(base.size() + (base.empty() || base.back() == '/' ? 0 : 1));
    for (char& c : item.name) c = c == '\\' ? '/' : c;
    // Tested before isDirectory, so a link that is not followed cannot be taken for the folder it
    // names.
    const bool link = !options.followLinks && files.isSymbolicLink(item.path);
    item.directory = !link && files.isDirectory(item.path);
    if (item.directory && (item.name.empty() || item.name.back() != '/')) item.name += '/';
    // 2. The entry, with its kind's flags.
    if (link) {
      item.flags = kLinkFlags;
      if (!files.readSymbolicLink(item.path, &item.linkTarget)) item.linkTarget.clear();
      if (item.linkTarget.size() > kMaxLinkText) item.linkTarget.resize(kMaxLinkText);
    } else {
      item.flags = item.directory ? kDirectoryFlags : kDefaultFileFlags;
    }
    const bool walkInto = item.directory && options.recursive;
    // Copied first because `item` may be moved from on the next line, and the recursion still
    // needs the path.
    const std::string path = item.path;
    if (!item.directory || options.includeDirectories) out->push_back(std::move(item));
    // 3. A folder's own entries right after it.
    if (walkInto) walk(files, base, path, options, walked, out);
  }
}

}  // namespace

void listFolder(FileSystem& files, const std::string& folder, const FolderOptions& options,
                std::vector<FolderItem>* out) {
  std::set<std::string> walked;
  walk(files, folder, folder, options, &walked, out);
}

// Appends after what `out` already holds. Short reads are continued; a read that gives no bytes
// before the recorded size is reached counts as failure.
bool readWholeFile(FileSystem& files, const std::string& path, std::vector<uint8_t>* out) {
  PlatformFile* file = files.openForRead(path);
  if (!file) return false;
  const size_t had = out->size();
  int64_t size = 0;
  bool ok = file->getSize(&size) && size >= 0;
  if (ok) {
    out->resize(had + size_t(size));
    size_t at = 0;
    while (ok && at < size_t(size)) {
      uint64_t count = 0;
      ok = file->read(out->data() + had + at, uint64_t(size) - at, &count) && count > 0;
      at += size_t(count);
    }
  }
  delete file;
  // Drops a partly read file while keeping the bytes the caller had before.
  if (!ok) out->resize(had);
  return ok;
}

bool modificationTime(FileSystem& files, const std::string& path, double* ms) {
  double created = 0;
  return files.getFileTimes(path, &created, ms);
}

}  // namespace qz::storage::zip
