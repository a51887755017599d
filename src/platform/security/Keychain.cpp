/*
 * Keeps each secret in a file whose name is derived from hashes of its service and account, so
 * lookups need no index. Writing goes through a temporary file that is renamed over the old one,
 * while reading and removing work on the final path directly. Errors from the system are reduced
 * to the three states, with ENOENT told apart from real failures.
 */
#include "platform/security/Keychain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/security/Crypto.h"

namespace qz::platform {

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string nameHash(const std::string& text) {
  uint8_t digestBytes[32];
  if (!digest(DigestKind::Sha256, text.data(), text.size(), digestBytes)) return std::string();
  // Half of the SHA-256 digest is kept, which gives 32 hex digits.
  return hex(digestBytes, 16);
}

// The folder and any missing parents (the data root), all private.
bool makeFolder(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    // Stops at each slash after the first character and at the end: "/a/b" makes "/a", then
    // "/a/b".
    if (i != path.size() && path[i] != '/') continue;
    if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST is also what mkdir reports for a plain file, so the type is checked here. The chmod
  // narrows a folder that was there before with a wider mode.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::string FileKeychain::itemPath(const std::string& service, const std::string& account) const {
  // The service's hash leads, so that its items can be found together.
  return folder_ + "/" + nameHash(service) + "-" + nameHash(service + '\0' + account);
}

FileKeychain::Status FileKeychain::get(const std::string& service, const std::string& account,
                                       std::vector<uint8_t>* value) const {
  value->clear();
  const int fd = open(itemPath(service, account).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::NotFound : Status::Failed;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      // Bytes read before the error are dropped, so a failure never hands out part of a secret.
      value->clear();
      return Status::Failed;
    }
    if (n == 0) break;
    value->insert(value->end(), buf, buf + n);
  }
  close(fd);
  return Status::Ok;
}

FileKeychain::Status FileKeychain::put(const std::string& service, const std::string& account, const uint8_t* data,
                                       size_t length) {
  if (!makeFolder(folder_)) return Status::Failed;
  const std::string path = itemPath(service, account);
  const std::string temp = path + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Failed;
  // The mode given to open() counts only when the file is created; a temporary file left from
  // before gets its mode here.
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < length;) {
    const ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename makes it the item. Both calls stand left of the
  // && so that they run even after a failed write; otherwise the descriptor would leak.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return Status::Ok;
  unlink(temp.c_str());
  return Status::Failed;
}

FileKeychain::Status FileKeychain::remove(const std::string& service, const std::string& account) {
  if (unlink(itemPath(service, account).c_str()) == 0) return Status::Ok;
  return errno == ENOENT ? Status::NotFound : Status::Failed;
}

FileKeychain::Status FileKeychain::removeService(const std::string& service) {
  DIR* dir = opendir(folder_.c_str());
  // Without a folder there are no items, which is the wanted outcome, so this is Ok and not
  // NotFound.
  if (!dir) return errno == ENOENT ? Status::Ok : Status::Failed;
  const std::string prefix = nameHash(service) + "-";
  Status status = Status::Ok;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // One failed unlink does not stop the sweep; it only turns the final status to Failed.
    // Leftover ".new" files carry the same prefix and go too.
    if (name.compare(0, prefix.size(), prefix) == 0 && unlink((folder_ + "/" + name).c_str()) != 0) status = Status::Failed;
  }
  closedir(dir);
  return status;
}

}  // namespace qz::platform
