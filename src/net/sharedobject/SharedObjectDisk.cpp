// Atomic replacement of shared-object files.
#include "net/sharedobject/SharedObjectDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qz {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull - 2;

std::string errnoName(int e) {
  const char* name = strerrorname_np(e);
  return name ? name : "errno " + std::to_string(e);
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(std::string* error, const char* step, const std::string& path, int e) {
  if (error) *error = std::string(step) + " " + path + ": " + errnoName(e);
  return false;
}

// "a/b.sol" gives "a", "/b.sol" gives "/" and "b.sol" gives ".".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& folder, int* e) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *e = ENOTDIR;
    return false;
  }
  // Parents are made first by recursion, which ends at the first path that exists or at one with
  // no slash beyond its start.
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash), e)) return false;
  // EEXIST counts as success because someone else may create the folder between the stat and this
  // call.
  if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *e = errno;
  return false;
}

bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// "game.sol" gives "game.sxx". The name stays in the target's folder, hence normally on the same
// file system, which rename needs.
std::string sharedObjectTemporaryPath(const std::string& target) {
  std::string temporary = target;
  if (temporary.size() >= 2) temporary.replace(temporary.size() - 2, 2, "xx");
  else temporary += "xx";
  return temporary;
}

bool writeSharedObjectImage(const std::string& target, const uint8_t* bytes, size_t length, bool empty,
                            std::string* error) {
  const std::string folder = folderOf(target);
  const std::string temporary = sharedObjectTemporaryPath(target);
  if (empty) {
    // A leftover temporary file of an earlier crash goes too.
    ::unlink(temporary.c_str());
    // A target that is already missing counts as removed.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(error, "remove", target, errno);
    syncFolder(folder);
    return true;
  }
  int e = 0;
  if (!makeFolders(folder, &e)) return fail(error, "create folder", folder, e);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error, "create", temporary, errno);
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from done; an interrupted call is
  // repeated.
  while (done < length) {
    ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error is saved before close and unlink, which may overwrite errno.
      e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(error, "write", temporary, e);
    }
    done += static_cast<size_t>(n);
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd) != 0) {
    e = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(error, "sync", temporary, e);
  }
  if (::close(fd) != 0) {
    e = errno;
    ::unlink(temporary.c_str());
    return fail(error, "close", temporary, e);
  }
  // rename swaps the file in one step, so a reader opening the target finds either the old image
  // or the new one.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    e = errno;
    ::unlink(temporary.c_str());
    return fail(error, "rename", target, e);
  }
  // The rename itself is durable once the folder is synced.
  if (!syncFolder(folder)) return fail(error, "sync folder", folder, errno);
  return true;
}

bool readSharedObjectImage(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Opening a folder for reading succeeds, so the type is checked here, and the size before any
  // memory is taken for it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out->size()) {
    ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // If the file shrank after fstat, this cuts off the zero bytes that were never filled.
  out->resize(done);
  return true;
}

}  // namespace qz
