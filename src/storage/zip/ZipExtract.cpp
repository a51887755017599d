// Extraction below a folder through descriptors: see ZipExtract.h.
#include "storage/zip/ZipExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

namespace qz::storage::zip {

namespace {

// The components of a relative name, "" and "." dropped; false for a name that would leave the folder.
bool splitName(std::string_view name, std::vector<std::string>* parts) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = name.find('/', i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(i, end - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->emplace_back(part);
    i = end + 1;
  }
  return true;
}

// Whether a link at depth `depth` below the folder (the folders above it) names something inside the folder, by
// its text: relative, and no ".." climbing above the folder at any point.
bool linkStaysInside(std::string_view target, size_t depth) {
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
  int64_t level = int64_t(depth);
  size_t i = 0;
  while (i <= target.size()) {
    size_t end = target.find('/', i);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(i, end - i);
    if (part == "..") {
      if (--level < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++level;
    }
    i = end + 1;
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool isLink(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the folder `name` inside `folder`, never through a link; a missing one is made with the permission bits
// of the folder it is made in (not its set-id or sticky bits), less the umask.
ZipError openFolder(int folder, const std::string& name, Fd* out) {
  struct stat parent;
  const mode_t mode = ::fstat(folder, &parent) == 0 ? (parent.st_mode & 0777) : 0755;
  if (::mkdirat(folder, name.c_str(), mode) != 0 && errno != EEXIST) return ZipError::CreateFailed;
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return isLink(folder, name) ? ZipError::ThroughLink : ZipError::CreateFailed;
  *out = Fd(fd);
  return ZipError::None;
}

void setTimes(int folder, const std::string& name, int fd, const ExtractEntry& entry) {
  if (!entry.hasModified || !std::isfinite(entry.modifiedMs)) return;
  struct timespec times[2];
  times[0].tv_sec = time_t(std::floor(entry.modifiedMs / 1000));
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // Failures are ignored: the entry is there, only its time is not.
  if (fd >= 0)
    (void)::futimens(fd, times);
  else
    (void)::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

Extractor::Extractor(const std::string& destination) {
  root_ = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Extractor::~Extractor() {
  if (root_ >= 0) ::close(root_);
}

ExtractResult Extractor::extract(const ExtractEntry& entry) {
  ExtractResult result;
  auto fail = [&](ZipError e) {
    result.error = e;
    return result;
  };
  if (root_ < 0) return fail(ZipError::CreateFailed);
  // 1. The name: relative, without "..".
  if (entry.name.empty()) return fail(ZipError::NoName);
  std::vector<std::string> parts;
  if (!splitName(entry.name, &parts)) return fail(ZipError::UnsafeName);
  if (parts.empty()) return fail(ZipError::NoName);
  const uint32_t type = entry.flags & kTypeMask;
  const bool hasData = entry.size > 0;
  // 2. The folders on the way, each opened inside the one before it.
  Fd folder(::dup(root_));
  if (folder.get() < 0) return fail(ZipError::CreateFailed);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next;
    if (ZipError e = openFolder(folder.get(), parts[i], &next); e != ZipError::None) return fail(e);
    folder = std::move(next);
  }
  const std::string& leaf = parts.back();
  // 3. What the entry is: a folder by its type or its name's last "/"; an empty link (no destination) writes
  // nothing; an empty file is written as an empty file, as other tools extract it.
  const bool folderEntry = type == kTypeDirectory || entry.name.back() == '/';
  if (!hasData && type == kTypeLink) return result;
  if (hasData && type == kTypeLink) {
    const std::string target(reinterpret_cast<const char*>(entry.data), entry.size);
    if (!linkStaysInside(target, parts.size() - 1)) return fail(ZipError::UnsafeLinkTarget);
    if (::symlinkat(target.c_str(), folder.get(), leaf.c_str()) != 0) return fail(ZipError::LinkFailed);
    setTimes(folder.get(), leaf, -1, entry);
    return result;  // a link does not count
  }
  if (!hasData && folderEntry) {
    Fd made;
    if (ZipError e = openFolder(folder.get(), leaf, &made); e != ZipError::None) return fail(e);
    setTimes(folder.get(), leaf, made.get(), entry);
    result.counted = true;
    return result;
  }
  Fd file(::openat(folder.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return fail(isLink(folder.get(), leaf) ? ZipError::ThroughLink : ZipError::WriteFailed);
  if (hasData && !writeAll(file.get(), entry.data, entry.size)) return fail(ZipError::WriteFailed);
  (void)::fchmod(file.get(), mode_t((entry.flags >> 16) & 0777));
  setTimes(folder.get(), leaf, file.get(), entry);
  if (::close(file.release()) != 0) return fail(ZipError::WriteFailed);
  result.counted = true;
  return result;
}

}  // namespace qz::storage::zip
