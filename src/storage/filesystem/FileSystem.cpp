// The parts of the file-system layer common to every implementation:
// logs, parent folders, item sizes, enumeration helpers.
#include "storage/filesystem/FileSystem.h"

#include <cstdio>
#include <memory>

#include "storage/filesystem/FileErrors.h"

namespace qz::storage {

bool FileSystem::recordErrno(int error) { return record(errnoToFileError(error), error); }

bool isValidOpenFlags(uint32_t flags) {
  using namespace OpenFlags;
  if ((flags & (kRead | kWrite)) == 0) return false;
  if ((flags & (kCreate | kTruncate | kAppend | kTemporary)) && !(flags & kWrite)) return false;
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
  return enumerator && enumerator->next(entry);
}

void FileSystem::closeDirectory(DirectoryEnumerator* enumerator) { delete enumerator; }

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
  return std::freopen(path.c_str(), truncate ? "w" : "a", stderr) != nullptr;
}

}  // namespace qz::storage
