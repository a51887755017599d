// Atomic replacement of shared-object files, through the file-system layer.
#include "storage/sharedobject/SharedObjectDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "storage/filesystem/FileErrors.h"
#include "storage/filesystem/LinuxFileSystem.h"

namespace qz {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull - 2;

/// "EACCES, file error 3001 (File or directory access denied.)"
std::string why(int osError, int32_t number) {
  std::string text;
  if (osError) {
    const char* name = strerrorname_np(osError);
    text = name ? name : "errno " + std::to_string(osError);
  }
  if (number) {
    if (!text.empty()) text += ", ";
    text += "file error " + std::to_string(number);
    if (const char* t = storage::fileErrorText(number)) text += std::string(" (") + t + ")";
  }
  return text.empty() ? "failed" : text;
}

bool fail(std::string* error, const char* step, const std::string& path, const std::string& reason) {
  if (error) *error = std::string(step) + " " + path + ": " + reason;
  return false;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// The rename is durable once its folder is synced.
bool syncFolder(const std::string& folder, int* osError) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *osError = errno;
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  if (!ok) *osError = errno;
  ::close(fd);
  return ok;
}

}  // namespace

std::string sharedObjectTemporaryPath(const std::string& target) {
  std::string temporary = target;
  if (temporary.size() >= 2) temporary.replace(temporary.size() - 2, 2, "xx");
  else temporary += "xx";
  return temporary;
}

bool writeSharedObjectImage(storage::FileSystem& fs, const std::string& target, const uint8_t* bytes,
                            size_t length, bool empty, std::string* error) {
  const std::string folder = folderOf(target);
  const std::string temporary = sharedObjectTemporaryPath(target);
  int osError = 0;
  if (empty) {
    // A leftover temporary file of an earlier crash goes too.
    (void)fs.deleteFile(temporary);
    if (!fs.deleteFile(target) && fs.getLastError() != storage::FileError::kMissing) {
      return fail(error, "remove", target, why(fs.lastOsError(), fs.getLastError()));
    }
    (void)syncFolder(folder, &osError);
    return true;
  }
  // 1. The temporary file beside the target, emptied; when its folder is
  // missing, the folder first, every missing level of it. (The folder is
  // looked at only when the open fails: a flush makes as few calls as a
  // plain safe write.)
  std::unique_ptr<storage::PlatformFileWriter> writer(fs.openForWrite(temporary, 1));
  if (!writer && !fs.isDirectory(folder)) {
    fs.setLastError(0);
    if (!fs.createDirectory(folder)) {
      return fail(error, "create folder", folder, why(fs.lastOsError(), fs.getLastError()));
    }
    writer.reset(fs.openForWrite(temporary, 1));
  }
  if (!writer) return fail(error, "create", temporary, why(fs.lastOsError(), fs.getLastError()));
  // 2. The bytes, behind the free-space guard, then synced.
  const char* step = nullptr;
  std::string reason;
  if (!writer->appendChecked(bytes, length)) {
    step = "write";
    reason = writer->refusedForSpace()
                 ? "refused: the volume has " + std::to_string(int64_t(storage::kWriteGuardBytes) >> 20) +
                       " MiB or less free"
                 : why(writer->lastOsError(), writer->getLastError());
  } else if (!writer->flush()) {
    step = "sync";
    reason = why(writer->lastOsError(), writer->getLastError());
  }
  writer.reset();
  if (step) {
    (void)fs.deleteFile(temporary);
    return fail(error, step, temporary, reason);
  }
  // 3. The new file replaces the old one in one step.
  if (!fs.renameItem(target, temporary)) {
    reason = why(fs.lastOsError(), fs.getLastError());
    (void)fs.deleteFile(temporary);
    return fail(error, "rename", target, reason);
  }
  if (!syncFolder(folder, &osError)) return fail(error, "sync folder", folder, why(osError, 0));
  return true;
}

bool writeSharedObjectImage(const std::string& target, const uint8_t* bytes, size_t length, bool empty,
                            std::string* error) {
  storage::LinuxFileSystem fs;
  return writeSharedObjectImage(fs, target, bytes, length, empty, error);
}

bool readSharedObjectImage(storage::FileSystem& fs, const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  std::unique_ptr<storage::PlatformFile> file(fs.openForRead(path));
  int64_t size = 0;
  if (!file || !file->getSize(&size) || uint64_t(size) > kMaxFileSize) return false;
  out->resize(size_t(size));
  uint64_t done = 0;
  while (done < out->size()) {
    uint64_t got = 0;
    if (!file->read(out->data() + done, out->size() - done, &got) || got == 0) break;
    done += got;
  }
  out->resize(size_t(done));
  return true;
}

bool readSharedObjectImage(const std::string& path, std::vector<uint8_t>* out) {
  storage::LinuxFileSystem fs;
  return readSharedObjectImage(fs, path, out);
}

}  // namespace qz
