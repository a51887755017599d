// The file-system layer on POSIX calls.
#include "storage/filesystem/LinuxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/BackupMark.h"
#include "storage/filesystem/FileErrors.h"
#include "storage/filesystem/FilePaths.h"

namespace qz::storage {

namespace {

// Carries out the file operations with POSIX calls, taking its folders and two replaceable hooks
// from a configuration fixed at construction. Failing calls pass errno to the recording helpers of
// the base class, mostly directly after the call, since a later call may overwrite it. Queries
// follow symbolic links through stat, whereas deleting, moving and copying look at the item itself
// through lstat, so a link is handled as a link and its target is left alone. Opens go through
// openWithFlags, except for a shortcut in openForWrite, and end in a PlatformFile that takes over
// the descriptor and the known end of the file.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The block counts are in units of f_frsize. f_bavail is what an unprivileged process may use,
// which can be less than all free blocks. Multiplying as doubles avoids integer overflow on large
// volumes.
bool statVolume(const std::string& path, double* free, double* total) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return false;
  *free = double(vfs.f_bavail) * double(vfs.f_frsize);
  *total = double(vfs.f_blocks) * double(vfs.f_frsize);
  return true;
}

int syncToStorage(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

// Owns the DIR handle and closes it on destruction. It keeps the folder's path because readdir
// returns bare names, which stat could not find from another working directory.
class PosixDirectoryEnumerator final : public DirectoryEnumerator {
 public:
  PosixDirectoryEnumerator(DIR* dir, std::string path) : dir_(dir), path_(std::move(path)) {}
  ~PosixDirectoryEnumerator() override { ::closedir(dir_); }
  bool next(DirectoryEntry* entry) override {
    while (dirent* d = ::readdir(dir_)) {
      std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      // stat follows links, so a link to a folder is reported as kind 1. A dangling link makes
      // stat fail and is reported as a file, kind 0.
      entry->kind = ::stat((path_ + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
      entry->name = std::move(name);
      return true;
    }
    return false;
  }

 private:
  DIR* dir_;
  std::string path_;
};

}  // namespace

FileSystemConfig FileSystemConfig::defaults(const std::string& applicationId) {
  FileSystemConfig config;
  config.homeDirectory = environment("HOME");
  std::string base = environment("XDG_DATA_HOME");
  // With HOME "/home/u", no XDG_DATA_HOME and the id "qz", the data root becomes
  // "/home/u/.local/share/qz". With neither variable set it stays empty, and the locations below
  // it answer false.
  if (base.empty() && !config.homeDirectory.empty()) base = config.homeDirectory + "/.local/share";
  if (!base.empty()) config.dataRoot = base + "/" + applicationId;
  config.temporaryDirectory = environment("TMPDIR");
  if (config.temporaryDirectory.empty()) config.temporaryDirectory = "/tmp";
  // Other methods append "/" and a name, so "/tmp//" is cut to "/tmp". The size test keeps a lone
  // "/" from becoming empty.
  while (config.temporaryDirectory.size() > 1 && config.temporaryDirectory.back() == '/') {
    config.temporaryDirectory.pop_back();
  }
  return config;
}

// Hooks given by the caller are kept and only unset ones get the system versions. getVolumeSpace
// and syncDescriptor rely on this and call them without a test.
LinuxFileSystem::LinuxFileSystem(FileSystemConfig config) : config_(std::move(config)) {
  if (!config_.volumeSpace) config_.volumeSpace = statVolume;
  if (!config_.syncFile) config_.syncFile = syncToStorage;
}

LinuxFileSystem::LinuxFileSystem() : LinuxFileSystem(FileSystemConfig::defaults("qz")) {}

// --- Locations

bool LinuxFileSystem::getPlayerDataDirectory(std::string* out) {
  if (config_.dataRoot.empty()) return false;
  *out = config_.dataRoot + "/Documents";
  return true;
}

bool LinuxFileSystem::getPlayerTempDirectory(std::string* out) {
  if (config_.temporaryDirectory.empty()) return false;
  *out = config_.temporaryDirectory + "/.tavox/Pryle_Player";
  return true;
}

bool LinuxFileSystem::getApplicationDataRoot(std::string* out) {
  if (config_.dataRoot.empty()) return false;
  *out = config_.dataRoot;
  return true;
}

bool LinuxFileSystem::getApplicationSupportDirectory(std::string* out) {
  // The data root is "<this folder>/<application id>" ($XDG_DATA_HOME or ~/.local/share by default); one given
  // on its own (--data-dir) is taken as its application's folder all the same.
  const size_t cut = config_.dataRoot.find_last_of('/');
  // A root of "/data" gives cut 0 and the answer "/", while a bare name without a slash has no
  // parent to give.
  if (config_.dataRoot.empty() || cut == std::string::npos) return false;
  *out = cut == 0 ? "/" : config_.dataRoot.substr(0, cut);
  return true;
}

bool LinuxFileSystem::getCachesDirectory(std::string* out) {
  if (config_.dataRoot.empty()) return false;
  *out = config_.dataRoot + "/Caches";
  return true;
}

bool LinuxFileSystem::getHomeDirectory(std::string* out) {
  *out = config_.homeDirectory;
  return !out->empty();
}

bool LinuxFileSystem::getCurrentDirectory(std::string* out) {
  std::vector<char> buffer(4096);
  // getcwd fails when the path and its terminating zero do not fit the buffer, and nothing is
  // recorded then.
  if (!::getcwd(buffer.data(), buffer.size())) return false;
  *out = buffer.data();
  // A process whose working directory is the root is treated as working in the home folder, so
  // relative paths resolve there.
  if (*out == "/" && !config_.homeDirectory.empty()) *out = config_.homeDirectory;
  return true;
}

bool LinuxFileSystem::getTemporaryDirectory(std::string* out) {
  *out = config_.temporaryDirectory;
  return !out->empty();
}

bool LinuxFileSystem::getDocumentsDirectory(std::string* out) { return getPlayerDataDirectory(out); }

bool LinuxFileSystem::getDesktopDirectory(std::string* out) {
  if (config_.homeDirectory.empty()) return false;
  *out = config_.homeDirectory + "/Desktop";
  return true;
}

// --- Queries

bool LinuxFileSystem::exists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing here; callers that must notice one
  // also ask isSymbolicLink.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool LinuxFileSystem::isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LinuxFileSystem::isSymbolicLink(const std::string& path) {
  struct stat st;
  // lstat examines the link itself, which makes this true for dangling links as well.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool LinuxFileSystem::isHidden(const std::string& path) {
  if (!exists(path)) return record(FileError::kMissing);
  size_t slash = path.rfind('/');
  return slash != std::string::npos && slash + 1 < path.size() && path[slash + 1] == '.';
}

int32_t LinuxFileSystem::getAccessMode(const std::string& path) {
  if (!exists(path)) return 0;
  // access tests the real user and group of the process, not the effective ones that open uses.
  if (::access(path.c_str(), R_OK) != 0) return 1;
  return ::access(path.c_str(), W_OK) == 0 ? 3 : 2;
}

bool LinuxFileSystem::getFileSize(const std::string& path, int64_t* size) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  *size = st.st_size;
  return true;
}

bool LinuxFileSystem::getFileTimes(const std::string& path, double* creation, double* modification) {
  struct statx sx;
  // statx can succeed without supplying every requested field, so the mask is checked for the
  // modification time here and for the creation time below.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_MTIME)) {
    return record(FileError::kMissing);
  }
  // Whole seconds are scaled and the nanosecond part is left out: a time of 12.9 s gives 12000.
  auto millis = [](const statx_timestamp& t) { return double(t.tv_sec) * 1000.0; };
  *modification = millis(sx.stx_mtime);
  *creation = (sx.stx_mask & STATX_BTIME) ? millis(sx.stx_btime) : *modification;
  return true;
}

bool LinuxFileSystem::getVolumeSpace(const std::string& path, double* free, double* total) {
  // The hook fills locals, so the caller's values stay untouched even if it fails after writing
  // one of them.
  double f = 0, t = 0;
  if (!config_.volumeSpace(path, &f, &t)) return false;
  *free = f;
  *total = t;
  return true;
}

int LinuxFileSystem::syncDescriptor(int fd) { return config_.syncFile(fd); }

bool LinuxFileSystem::readSymbolicLink(const std::string& path, std::string* target) {
  // One byte more than the longest accepted target. readlink cuts long targets silently, so a
  // result of 1025 shows that the target is over 1024 bytes.
  char buffer[1025];
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n < 0) return recordErrno(errno);
  if (n > 1024) return recordErrno(ENAMETOOLONG);
  // readlink adds no terminating zero, so the length has to be passed.
  target->assign(buffer, size_t(n));
  return true;
}

// --- Changes

bool LinuxFileSystem::createDirectory(const std::string& path) {
  // 1. Nothing to make, or something there already.
  if (path.empty()) return false;
  struct stat st;
  // noteOsError returns false, so something other than a folder answers false with the errno kept
  // but no file error number recorded.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || noteOsError(ENOTDIR);
  // 2. Walk the components, building the path one level at a time.
  std::string built;
  size_t at = 0;
  if (path[0] == '/') {
    built = "/";
    at = 1;
  }
  // For "/a//b" the path grows from "/" to "/a" to "/a/b"; the empty component between the slashes
  // has end == at and is skipped.
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) {
      // Taken before the new name is appended, since the level's owner and mode are copied from
      // it. The first level of a relative path has the working directory as parent.
      const std::string parent = built.empty() ? "." : built;
      if (!built.empty() && built.back() != '/') built += '/';
      built.append(path, at, end - at);
      // 3. A missing level is made and given its parent's owner and permissions.
      if (::stat(built.c_str(), &st) != 0) {
        // EEXIST counts as success because another process may make the folder between the stat
        // and the mkdir.
        if (::mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return recordErrno(errno);
        struct stat up;
        // Both calls are best effort, as giving a folder to another owner usually needs
        // privileges. chmod sets the mode explicitly because the one passed to mkdir is reduced by
        // the umask.
        if (::stat(parent.c_str(), &up) == 0) {
          (void)::chown(built.c_str(), up.st_uid, up.st_gid);
          (void)::chmod(built.c_str(), up.st_mode & 07777);
        }
      } else if (!S_ISDIR(st.st_mode)) {
        return noteOsError(ENOTDIR);
      }
    }
    at = end + 1;
  }
  // 4. Every level is there.
  return true;
}

bool LinuxFileSystem::deleteFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  // A folder: "Not a file." whatever this kernel's errno for it.
  return errno == EISDIR ? record(FileError::kNotAFile, EISDIR) : recordErrno(errno);
}

bool LinuxFileSystem::deleteEmptyDirectory(const std::string& path) {
  struct stat st;
  // rmdir refuses a symbolic link, even one to a folder, so a link is unlinked and its target
  // stays.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) == 0) return true;
    return recordErrno(errno);
  }
  if (::rmdir(path.c_str()) == 0) return true;
  // POSIX allows both EEXIST and ENOTEMPTY for a folder that still has entries. The first is
  // mapped here, the second goes through the general errno mapping.
  return errno == EEXIST ? record(FileError::kNotEmpty, EEXIST) : recordErrno(errno);
}

// Removes depth first, since rmdir needs an empty folder. The first failure ends the whole
// removal, and what was deleted before it is not restored.
bool LinuxFileSystem::removeTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return recordErrno(errno);
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return recordErrno(errno);
    // The names are collected and the handle closed before descending. This avoids deleting from a
    // folder while it is being read and keeps no descriptor open per level.
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    for (const std::string& name : names) {
      if (!removeTree(path + "/" + name)) return false;
    }
    if (::rmdir(path.c_str()) != 0) return recordErrno(errno);
    return true;
  }
  if (::unlink(path.c_str()) != 0) return recordErrno(errno);
  return true;
}

bool LinuxFileSystem::deleteDirectoryTree(const std::string& path) {
  struct stat st;
  // lstat lets a dangling link through to be removed. Despite the name, a plain file is accepted
  // too, and removeTree unlinks it.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return record(FileError::kMissing);
  return removeTree(path);
}

bool LinuxFileSystem::renameItem(const std::string& newPath, const std::string& path) {
  if (newPath.empty() || path.empty()) return false;
  std::string target = newPath;
  // Renaming "/x/a" to "b" gives "/x/b", and "/a" to "b" gives "/b". A new name that contains a
  // slash is used as it stands.
  if (newPath.find('/') == std::string::npos && path.find('/') != std::string::npos) {
    target = path.substr(0, path.rfind('/')) + "/" + newPath;
  }
  // rename replaces a file at the target in one step: a crash leaves the
  // old file or the new one, never neither.
  if (::rename(path.c_str(), target.c_str()) != 0) return recordErrno(errno);
  return true;
}

bool LinuxFileSystem::prepareTransfer(const std::string& from, const std::string& to, bool overwrite) {
  // 1. and 2. Both paths, and something to move or copy.
  if (from.empty() || to.empty()) return false;
  struct stat st;
  // The source is checked before the destination is cleared, so a missing source does not cost the
  // caller the existing destination.
  if (::lstat(from.c_str(), &st) != 0) return record(FileError::kMissing);
  // 3. The destination cleared when overwriting; one still there refuses.
  if (overwrite && ::lstat(to.c_str(), &st) == 0) {
    // A link to a folder is not S_ISDIR under lstat, so it goes to deleteFile and the folder
    // behind it survives.
    if (S_ISDIR(st.st_mode)) (void)deleteDirectoryTree(to);
    else (void)deleteFile(to);
  }
  // This one check covers two cases: overwriting was not asked for, or the removal above did not
  // succeed.
  if (::lstat(to.c_str(), &st) == 0) return record(FileError::kCannotDelete);
  // 4. Its folder made.
  (void)createParentDirectory(to);
  // A parent that could not be made is not reported here; the rename or copy that follows fails
  // and records the error.
  return true;
}

bool LinuxFileSystem::moveItem(const std::string& from, const std::string& to, bool overwrite) {
  if (!prepareTransfer(from, to, overwrite)) return false;
  // rename works within one file system. Across two it fails with EXDEV, which is recorded, and no
  // copy is tried.
  if (::rename(from.c_str(), to.c_str()) != 0) return recordErrno(errno);
  return true;
}

bool LinuxFileSystem::copyTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return recordErrno(errno);
  if (S_ISLNK(st.st_mode)) {
    std::string target;
    // The link is rebuilt with the same target text, so a relative target is then resolved from
    // the new place.
    return readSymbolicLink(from, &target) && createSymbolicLink(target, to);
  }
  if (S_ISDIR(st.st_mode)) {
    // The folder must be new: mkdir fails on an existing one, so a copy is not merged into it. The
    // mode is that of the source, less the umask.
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return recordErrno(errno);
    DIR* dir = ::opendir(from.c_str());
    if (!dir) return recordErrno(errno);
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    // A failing entry ends the copy, and the entries copied before it stay at the destination.
    for (const std::string& name : names) {
      if (!copyTree(from + "/" + name, to + "/" + name)) return false;
    }
    return true;
  }
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return recordErrno(errno);
  // O_EXCL refuses a file that has appeared at the destination since prepareTransfer looked,
  // instead of overwriting it.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    // Saved first because close may change errno.
    const int error = errno;
    ::close(in);
    return recordErrno(error);
  }
  char buffer[65536];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    // write may take fewer bytes than asked. If 40000 of 65536 are taken, the next round writes
    // the other 25536 from offset 40000.
    for (ssize_t done = 0; done < n && !error;) {
      ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that takes nothing is turned into EIO, as the loop would otherwise repeat without
      // progress.
      if (w <= 0) error = w < 0 ? errno : EIO;
      else done += w;
    }
    if (error) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts unless an earlier
  // error is already held.
  if (::close(out) != 0 && !error) error = errno;
  // The incomplete file is removed, so a failed copy leaves no shortened file under the
  // destination's name.
  if (error) {
    (void)::unlink(to.c_str());
    return recordErrno(error);
  }
  return true;
}

bool LinuxFileSystem::copyItem(const std::string& from, const std::string& to, bool overwrite) {
  // 5. The copy, a folder with all it holds.
  return prepareTransfer(from, to, overwrite) && copyTree(from, to);
}

bool LinuxFileSystem::createSymbolicLink(const std::string& target, const std::string& link) {
  // The target is stored as text and need not exist. An item already at the link's path makes the
  // call fail.
  if (::symlink(target.c_str(), link.c_str()) != 0) return recordErrno(errno);
  return true;
}

// mkstemp and mkdtemp choose an unused name and create the item in the same step, so two callers
// cannot receive the same one. They create it for the owner alone; the closing chmod widens that
// to 0644 or 0755 whatever the umask is.
bool LinuxFileSystem::createTempItem(const std::string& directory, std::string* out, bool isDirectory) {
  // 1. The template in the folder.
  std::string pattern = directory;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "PryleTmp.XXXXXX";
  // The functions replace the X characters in place, so they need a writable, zero-terminated
  // buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // 2. The item itself.
  if (isDirectory) {
    if (!::mkdtemp(buffer.data())) return record(FileError::kIoError, errno);
  } else {
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) return record(FileError::kIoError, errno);
    ::close(fd);
  }
  // 3. Its path and permissions.
  *out = buffer.data();
  (void)::chmod(out->c_str(), isDirectory ? 0755 : 0644);
  return true;
}

bool LinuxFileSystem::createTempFile(std::string* out) {
  std::string folder;
  return getTemporaryDirectory(&folder) && createTempItem(folder, out, false);
}

bool LinuxFileSystem::createTempDirectory(std::string* out) {
  std::string folder;
  return getTemporaryDirectory(&folder) && createTempItem(folder, out, true);
}

bool LinuxFileSystem::createTempFileIn(const std::string& directory, std::string* out) {
  return createDirectory(directory) && createTempItem(directory, out, false);
}

bool LinuxFileSystem::createTempDirectoryIn(const std::string& directory, std::string* out) {
  // The folder is not made here, unlike in createTempFileIn, so a missing one records kIoError.
  return createTempItem(directory, out, true);
}

bool LinuxFileSystem::makeTempFilePath(std::string* out) {
  // In the application's temporary folder, not a fixed system one; nothing recorded.
  std::string folder;
  if (!getTemporaryDirectory(&folder)) return false;
  // createTempItem records its failures. Putting the old number back hides that from getLastError,
  // while lastOsError keeps the new errno.
  const int32_t kept = getLastError();
  std::string made;
  bool ok = createTempItem(folder, &made, false);
  setLastError(kept);
  if (ok) *out = made;
  return ok;
}

// --- Open files

PlatformFile* LinuxFileSystem::openWithFlags(const std::string& given, uint32_t flags, bool refuseDirectory) {
  using namespace OpenFlags;
  // 1. Invalid flags.
  if (!isValidOpenFlags(flags)) return nullptr;
  // 2. A temporary file replaces the path.
  std::string path = given;
  // The file is created here already, so the later steps find it existing and the caller's path
  // plays no part.
  if ((flags & kTemporary) && !makeTempFilePath(&path)) return nullptr;
  // 3. What is there. NOTE: a read of a missing path opens no other path
  // (a ":" is an ordinary name character here).
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode) && refuseDirectory) {
    record(FileError::kNotAFile);
    return nullptr;
  }
  // 4. Emptied, or made.
  if ((flags & kTruncate) && exists) (void)::truncate(path.c_str(), 0);
  if ((flags & kCreate) && !exists) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Any failure to create is recorded as kIoError with its errno, for example ENOENT when the
      // parent folder is missing.
      record(FileError::kIoError, errno);
      return nullptr;
    }
    ::close(fd);
    exists = true;
  }
  // 5. Nothing there.
  if (!exists) {
    record(FileError::kMissing);
    return nullptr;
  }
  // 6. The descriptor.
  const bool read = flags & kRead, write = flags & kWrite;
  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  int fd = ::open(path.c_str(), mode | O_CLOEXEC);
  // Checked again on the descriptor, because a folder can be opened for reading and the path may
  // have changed since the first stat.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    record(FileError::kNotAFile);
    return nullptr;
  }
  if (fd < 0) {
    // 7. Access refused records 3001; any other failure nothing.
    noteOsError(errno);
    // The errno was noted before these calls because access sets its own; lastOsError() then
    // passes the original on to record.
    if ((read && ::access(path.c_str(), R_OK) != 0) || (write && ::access(path.c_str(), W_OK) != 0)) {
      record(FileError::kAccessDenied, lastOsError());
    }
    return nullptr;
  }
  off_t end = ::lseek(fd, 0, SEEK_END);
  // A file that cannot seek, such as a pipe, is treated as empty.
  if (end < 0) end = 0;
  // The descriptor stays at the end: the open file takes that as where its handle stands, and moves it
  // from there for the first read or write at another position.
  return new PlatformFile(this, fd, path, end);
}

PlatformFile* LinuxFileSystem::openFile(const std::string& path, uint32_t flags) {
  return openWithFlags(path, flags, true);
}

PlatformFile* LinuxFileSystem::openForRead(const std::string& path) {
  return openWithFlags(path, OpenFlags::kRead, true);
}

PlatformFileWriter* LinuxFileSystem::openForWrite(const std::string& path, int mode) {
  using namespace OpenFlags;
  // One open where the general path looks, makes, closes and opens again
  // (five calls around every shared-object flush). Whatever this open
  // refuses (a folder, a missing folder, no access) goes the general way,
  // which records its number as before.
  const bool empty = mode == 1;
  // An empty path skips the direct open. A folder is refused by O_WRONLY with EISDIR, so no
  // separate type check is needed on this way.
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (empty ? O_TRUNC : 0), 0644);
  if (fd >= 0) {
    // After O_TRUNC the descriptor's offset 0 is also the end, so the seek is saved. Either way
    // the descriptor stands at the end, as PlatformFile expects.
    off_t end = empty ? 0 : ::lseek(fd, 0, SEEK_END);
    if (end < 0) end = 0;
    return new PlatformFile(this, fd, path, end);
  }
  uint32_t flags = kWrite | kCreate | kAppend | (empty ? kTruncate : 0);
  return openWithFlags(path, flags, true);
}

PlatformFile* LinuxFileSystem::openAnonymousTempFile() {
  using namespace OpenFlags;
  PlatformFile* file = openWithFlags(std::string(), kRead | kWrite | kCreate | kTemporary, true);
  // The mark makes the file vanish when the returned object is destroyed; a failed open has
  // nothing to mark.
  if (file) file->setDeleteOnClose(true);
  return file;
}

// --- Folders

DirectoryEnumerator* LinuxFileSystem::openDirectory(const std::string& path, DirectoryEntry* entry) {
  if (!exists(path)) return nullptr;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return nullptr;
  auto* enumerator = new PosixDirectoryEnumerator(dir, path);
  // The first entry is read at once. For an empty folder the enumerator is deleted, which closes
  // the handle, and null is returned, so the caller closes only what it received.
  if (!enumerator->next(entry)) {
    delete enumerator;
    return nullptr;
  }
  return enumerator;
}

// --- Canonical paths, backup marks, the legacy content folder

namespace {

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root is kept, so "/a" gives "/". A name without a slash gives an empty text, which callers
// can tell apart from the root.
std::string withoutLastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the letters A to Z are folded. Other bytes must match exactly, so accented letters in
    // UTF-8 that differ in case are different names.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Does one kind of work per call: either it follows the link at the end of the path or it corrects
// the case of the names. canonicalizePath repeats it, because a link's destination may be another
// link or may need correcting itself.
bool LinuxFileSystem::canonicalStep(std::string* path) {
  // 1. A link gives its destination.
  if (isSymbolicLink(*path)) {
    std::string target;
    if (!readSymbolicLink(*path, &target)) return false;
    *path = !target.empty() && target[0] == '/' ? target : withoutLastComponent(*path) + "/" + target;
    return true;
  }
  // 2. Each component as it is named on disk.
  const std::string standard = standardizePath(*path, config_.homeDirectory);
  if (standard.empty()) return false;
  std::vector<std::string> parts;
  for (size_t i = 0; i <= standard.size();) {
    size_t slash = standard.find('/', i);
    if (slash == std::string::npos) slash = standard.size();
    if (slash > i) parts.push_back(standard.substr(i, slash - i));
    i = slash + 1;
  }
  // An absolute path is walked from "/" with all its parts. A relative one starts from its first
  // part, which is taken as given, so the loop begins at 1.
  std::string walked = standard[0] == '/' ? "/" : parts.empty() ? std::string() : parts.front();
  for (size_t k = standard[0] == '/' ? 0 : 1; k < parts.size(); ++k) {
    std::string candidate = walked == "/" ? "/" + parts[k] : walked + "/" + parts[k];
    struct stat st;
    // The exact name is tried first and wins over others that differ in case; the folder is read
    // only when it is missing. With "home" on disk, "/Home/u" becomes "/home", and "u" is then
    // looked up there.
    if (::lstat(candidate.c_str(), &st) != 0) {
      std::string found;
      if (DIR* dir = ::opendir(walked.c_str())) {
        while (dirent* d = ::readdir(dir)) {
          if (sameIgnoringCase(d->d_name, parts[k])) {
            found = d->d_name;
            break;
          }
        }
        ::closedir(dir);
      }
      // This also covers a folder that could not be opened: found stays empty and *path is not
      // changed.
      if (found.empty()) return false;
      candidate = walked == "/" ? "/" + found : walked + "/" + found;
    }
    walked = std::move(candidate);
  }
  *path = walked;
  return true;
}

bool LinuxFileSystem::setExcludedFromBackup(const std::string& path, bool excluded) {
  // The "~" is expanded here, as in the URL methods, because file calls take it as an ordinary
  // character.
  return platform::setBackupExclusion(expandTilde(path, config_.homeDirectory), excluded);
}

bool LinuxFileSystem::isExcludedFromBackup(const std::string& path) {
  return platform::backupExclusion(expandTilde(path, config_.homeDirectory));
}

bool LinuxFileSystem::linkLegacyContentFolder(const char* pathText) {
  if (!pathText) return false;
  const std::string folder = withoutLastComponent(pathText);
  // Anything already at the folder's place is left alone. The link test is needed for a dangling
  // link, which exists does not see and which would make the symlink call fail.
  if (folder.empty() || exists(folder) || isSymbolicLink(folder)) return false;
  // Content the descriptor names under another name keeps its own folder.
  if (!config_.initialWindowContent.empty() && lastComponent(config_.initialWindowContent) != lastComponent(folder)) {
    return false;
  }
  std::string executable = config_.executablePath;
  if (executable.empty() && !readSymbolicLink("/proc/self/exe", &executable)) return false;
  // For "/d/New.swf/x" and an executable "/opt/app" the folder is "/d/New.swf" and the old one
  // "/d/app.swf". If the old one exists, "/d/New.swf" becomes a link to it.
  const std::string legacy = withoutLastComponent(folder) + "/" + lastComponent(executable) + ".swf";
  if (!exists(legacy)) return false;
  return createSymbolicLink(legacy, folder);
}

}  // namespace qz::storage
