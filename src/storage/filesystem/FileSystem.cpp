// The parts of the file-system layer common to every implementation:
// logs, parent folders, item sizes, enumeration helpers.
#include "storage/filesystem/FileSystem.h"

#include <cstdio>
#include <memory>

#include "storage/filesystem/FileErrors.h"
#include "storage/filesystem/FilePaths.h"

namespace qz::storage {

// Builds the shared file operations out of the virtual calls that a platform class supplies, so an
// implementation provides the primitives and inherits the sequences. The recording helpers store
// the failure in the instance and return false, which lets a caller record and leave in one
// statement. Files opened here are held by unique_ptr and so close on return, while a directory
// enumerator belongs to the caller until closeDirectory deletes it.
bool FileSystem::recordErrno(int error) { return record(errnoToFileError(error), error); }

bool isValidOpenFlags(uint32_t flags) {
  using namespace OpenFlags;
  if ((flags & (kRead | kWrite)) == 0) return false;
  if ((flags & (kCreate | kTruncate | kAppend | kTemporary)) && !(flags & kWrite)) return false;
  // 0xF3 is the defined flags together: 0x01 + 0x02 + 0x10 + 0x20 + 0x40 + 0x80. A set with 0x04
  // or 0x08 is refused.
  return (flags & ~uint32_t{0xF3}) == 0;
}

bool FileSystem::getLogsDirectory(std::string* out) {
  out->clear();
  if (!getPlayerDataDirectory(out)) return false;
  *out += "/Logs";
  return createDirectory(*out);
}

bool FileSystem::createParentDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  // The root keeps its slash: "/a" asks for "/", not for an empty path, while "/a/b" asks for
  // "/a".
  return createDirectory(slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool FileSystem::getItemSize(const std::string& path, int64_t* size) {
  std::unique_ptr<PlatformFile> file(openForRead(path));
  if (file) return file->getSize(size);
  if (isDirectory(path)) {
    *size = 0;
    return true;
  }
  return false;
}

bool FileSystem::getSpaceAvailable(const std::string& path, double* free) {
  double total = 0;
  return getVolumeSpace(path, free, &total);
}

bool FileSystem::nextDirectoryEntry(DirectoryEnumerator* enumerator, DirectoryEntry* entry) {
  // A null enumerator, as openDirectory gives for an empty folder, simply reads as having no more
  // entries.
  return enumerator && enumerator->next(entry);
}

void FileSystem::closeDirectory(DirectoryEnumerator* enumerator) { delete enumerator; }

namespace {

class RootDirectoryIterator final : public DirectoryEnumerator {
 public:
  bool next(DirectoryEntry*) override { return false; }
};

}  // namespace

// The single entry is handed out here, so the iterator has nothing left to give and its next
// answers false at once.
DirectoryEnumerator* FileSystem::openRootDirectories(DirectoryEntry* entry) {
  entry->kind = 1;
  entry->name = "/";
  return new RootDirectoryIterator();
}

bool FileSystem::pathToUrl(const std::string& path, std::string* url) {
  std::string home;
  (void)getHomeDirectory(&home);
  *url = pathToFileUrl(path, home);
  return true;
}

bool FileSystem::pathToUrlLegacy(const std::string& path, std::string* url) {
  std::string home, current;
  (void)getHomeDirectory(&home);
  (void)getCurrentDirectory(&current);
  *url = pathToFileUrlLegacy(path, home, current);
  return true;
}

bool FileSystem::urlToPath(const std::string& url, std::string* path) { return fileUrlToPath(url, path); }

bool FileSystem::urlToPathLegacy(const std::string& url, std::string* path) { return fileUrlToPathLegacy(url, path); }

bool FileSystem::canonicalizePath(std::string* path) {
  std::string walked = *path;
  // The path is settled when a step returns it unchanged, so a link to a plain path takes two
  // steps. The limit ends link loops, where a and b would alternate for good; *path is written
  // only on success.
  for (int step = 0; step < 30; ++step) {
    std::string next = walked;
    if (!canonicalStep(&next)) return false;
    if (next == walked) {
      *path = walked;
      return true;
    }
    walked = std::move(next);
  }
  return false;
}

bool FileSystem::moveToTrash(const std::string& path) {
  // The link test comes first because exists follows links and would call a dangling one missing.
  if (!isSymbolicLink(path) && !exists(path)) return record(FileError::kMissing);
  if (isDirectory(path) && !isSymbolicLink(path)) (void)deleteDirectoryTree(path);
  else (void)deleteFile(path);
  // The delete results are dropped above; what is still on disk decides the answer.
  return !exists(path) && !isSymbolicLink(path);
}

uint32_t FileSystem::getCreatorCode(const std::string&) {
  (void)record(FileError::kMissing);
  return 0;
}

bool FileSystem::writeLogFile(const std::string& name, const std::string& text, int mode) {
  std::string path;
  if (!getLogsDirectory(&path)) return false;
  path += "/" + name;
  if (mode != 1 && text.empty()) return false;
  std::unique_ptr<PlatformFileWriter> writer(openForWrite(path, mode));
  if (!writer) return false;
  return writer->appendChecked(text.data(), text.size());
}

bool FileSystem::redirectStandardError(const std::string& path, bool truncate) {
  // freopen closes the old stream even when the new file cannot be opened, so after a false answer
  // standard error is no longer usable.
  return std::freopen(path.c_str(), truncate ? "w" : "a", stderr) != nullptr;
}

}  // namespace qz::storage
