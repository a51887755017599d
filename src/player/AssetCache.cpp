/*
 * Keeps digest-named content files on disk and decides which of them go when space runs out. The
 * constructor settles on one folder; while folder_ is empty, lookups miss and the size methods do
 * nothing. lookup rewrites an entry's record at each hit, and the time it stores there is the key
 * by which evict later orders the entries. The number in cacheSize.txt saves a folder scan:
 * addToSize moves it along, and evict deletes it so that the next currentSize counts the files
 * again.
 */
#include "player/AssetCache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"

namespace qz {

namespace {

// 32 characters, so the low five bits of a random byte pick each one equally often.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kEntryNameLength = 44;  // 40 digits and ".swz" or ".heu"

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes each prefix that ends before a slash, then the whole path: "/a/b" makes "/a", then "/a/b".
// Starting at 1 skips the empty prefix of an absolute path. EEXIST also comes back for a plain
// file of that name, hence the folder test at the end.
bool makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return isFolder(path);
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// None for a missing path and for anything but a regular file, so callers use it as an existence
// test too.
std::optional<int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return int64_t(st.st_size);
}

std::string readHead(const std::string& path, size_t count) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    text.resize(count);
    text.resize(std::fread(text.data(), 1, count, f));
    std::fclose(f);
  }
  return text;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed after a short write as well; it flushes the
  // buffer, so its failure means lost bytes.
  return std::fclose(f) == 0 && ok;
}

// The NUL-terminated fields of a record.
std::vector<std::string> recordFields(const std::string& bytes) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    // A last field without its NUL still counts, while a NUL at the very end opens no extra empty
    // field.
    if (end == std::string::npos) end = bytes.size();
    fields.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::string hexOf(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string numberText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.0f", v);
  return buffer;
}

}  // namespace

std::string AssetCache::digestDigits(const uint8_t (&digest)[20]) { return hexOf(digest, 20); }

std::string AssetCache::sha256Digits(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Callers take a length of 64 as the sign of success, so a failure must give the empty string.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return hexOf(digest, length);
}

AssetCache::AssetCache(Player* player, const std::string& baseFolder) : player_(player) {
  if (baseFolder.empty()) return;
  const std::string root = baseFolder + "/AssetCache";
  if (!makeFolders(root)) return;
  for (const std::string& name : folderNames(root)) {
    // A folder from an earlier run is reused, the first in sorted order if several match;
    // otherwise its entries would be lost to lookups.
    if (name.size() == 8 && isFolder(root + "/" + name)) {
      folder_ = root + "/" + name;
      break;
    }
  }
  if (folder_.empty()) {
    // The name is unguessable, so that other content cannot name the files.
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) return;
    std::string name;
    for (unsigned char b : random) name += kAlphabet[b & 31];
    if (::mkdir((root + "/" + name).c_str(), 0700) != 0) return;
    folder_ = root + "/" + name;
  }
  // Built from folder_, so it can be set no earlier than here.
  sizeFile_ = path("cacheSize.txt");
}

int64_t AssetCache::limit() {
  PlayerGlobals* g = player_ ? player_->globals() : nullptr;
  if (g && g->isLocalFileReadDisabled(PlayerGlobals::SwitchAsker::NoContent)) return 0;
  // Widened to 64 bits before multiplying: 4096 MB is 4294967296 bytes, more than 32 bits hold.
  if (g && g->config.assetCacheSizeSet) return int64_t{g->config.assetCacheSizeMb} * 1048576;
  if (!player_) return kDefaultLimitBytes;
  const int32_t kilobytes = player_->settingsStore().getInt("secureCrossDomainCacheSize");
  return kilobytes == -1 ? kDefaultLimitBytes : int64_t{kilobytes} * 1024;
}

std::optional<std::string> AssetCache::lookup(const uint8_t (&digest)[20], const std::string& url) {
  if (folder_.empty() || limit() == 0) return std::nullopt;
  const std::string digits = digestDigits(digest);
  const std::string content = path(digits + ".swz");
  if (!fileSize(content)) return std::nullopt;
  // NOTE: the whole record is read: its stored URL hash lies past the first
  // 130 bytes, and a cut hash would never show that the URL changed.
  const std::string recordPath = path(digits + ".heu");
  const std::vector<std::string> old = recordFields(readHead(recordPath, 512));
  // The flag is sticky: once a use came from another URL, later uses carry the "1" on. It does not
  // stop the hit; it shields the entry from the first eviction round.
  const bool wasChanged = !old.empty() && old[0] == "1";
  const long counter = old.size() > 2 ? std::strtol(old[2].c_str(), nullptr, 10) : 0;
  const std::string oldHash = old.size() > 4 ? old[4] : std::string();
  const std::string newHash = sha256Digits(url);
  // Both hashes must be complete: a new entry without a record, or a failed hash, must not count
  // as a changed URL.
  const bool changed = wasChanged || (oldHash.size() == 64 && newHash.size() == 64 && oldHash != newHash);
  std::string record;
  record += changed ? "1" : "0";
  record += '\0';
  record += numberText(wallClockMillis());
  record += '\0';
  record += std::to_string(counter + 1);
  record += '\0';
  record += digits + std::string(24, '0');  // the 32-byte digest buffer
  record += '\0';
  // Without a hash the field is left out, and the next lookup finds nothing to compare with.
  if (newHash.size() == 64) {
    record += newHash;
    record += '\0';
  }
  (void)writeFile(recordPath, record);
  return content;
}

int64_t AssetCache::scanSize() {
  int64_t total = 0;
  for (const std::string& name : folderNames(folder_)) {
    if (name == "cacheSize.txt") continue;
    // A file counts one block more than its full blocks: 5000 bytes give 4096 * (1 + 1) = 8192,
    // and an empty file gives 4096. evict has to subtract by the same formula.
    if (std::optional<int64_t> size = fileSize(path(name))) total += kBlockBytes * (*size / kBlockBytes + 1);
  }
  return total;
}

int64_t AssetCache::currentSize() {
  if (folder_.empty()) return 0;
  // An existing file is believed without a scan, so whoever removes cache files must delete it or
  // adjust it.
  if (fileSize(sizeFile_)) return std::strtoll(readHead(sizeFile_, 20).c_str(), nullptr, 10);
  const int64_t size = scanSize();
  std::string text = std::to_string(size);
  text += '\0';
  (void)writeFile(sizeFile_, text);
  return size;
}

void AssetCache::addToSize(int64_t bytes) {
  if (folder_.empty()) return;
  std::string text = std::to_string(currentSize() + bytes);
  text += '\0';
  (void)writeFile(sizeFile_, text);
}

std::vector<AssetCache::Entry> AssetCache::listEntries(bool withChanged) {
  std::vector<Entry> entries;
  if (folder_.empty()) return entries;
  for (const std::string& name : folderNames(folder_)) {
    if (name.size() != kEntryNameLength || name.compare(40, 4, ".heu") != 0) continue;
    const std::vector<std::string> fields = recordFields(readHead(path(name), 512));
    Entry e;
    e.changed = !fields.empty() && fields[0] == "1";
    // A record that is empty or has no time gets key 0 and so sorts as the oldest.
    e.key = fields.size() > 1 ? std::strtod(fields[1].c_str(), nullptr) : 0;
    e.digits = name.substr(0, 40);
    if (e.changed && !withChanged) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

void AssetCache::evict(int mode, int64_t size, int64_t limit) {
  std::vector<Entry> entries = listEntries(mode != 0);
  if (!entries.empty()) {
    // Frees down to 60% of the limit rather than just below it, so that the next few additions do
    // not evict again. With a limit of 20 MB and a size of 24 MB, the target is 24 - 12 = 12 MB. A
    // limit of 0 makes the target the whole size.
    double target = double(size) - 0.6 * double(limit);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (const Entry& e : entries) {
      if (target <= 0) break;
      const std::string content = path(e.digits + ".swz");
      // Measured before the unlink, since afterwards there is nothing left to measure.
      const std::optional<int64_t> contentSize = fileSize(content);
      // Space counts as freed only when the unlink succeeded; otherwise the loop goes on to newer
      // entries.
      if (::unlink(content.c_str()) == 0 && contentSize) target -= double(kBlockBytes * (*contentSize / kBlockBytes + 1));
      if (::unlink(path(e.digits + ".heu").c_str()) == 0) target -= double(kBlockBytes);
    }
  }
  ::unlink(sizeFile_.c_str());
}

void AssetCache::enforceLimit() {
  if (folder_.empty()) return;
  // 1.
  const int64_t cap = limit();
  int64_t size = currentSize();
  // A size equal to the limit is still within it.
  if (cap >= size) return;
  // 2. Entries whose URL changed are kept in the first round.
  evict(0, size, cap);
  // evict deleted the size file, so this is a fresh scan, and it writes the file again.
  size = currentSize();
  if (cap >= size) return;
  // 3. Files that belong to no entry go, then every entry may.
  for (const std::string& name : folderNames(folder_)) {
    // Entry files have 44-character names; the size file does not and goes here as well.
    if (name.size() != kEntryNameLength) ::unlink(path(name).c_str());
  }
  ::unlink(sizeFile_.c_str());
  // Must scan again: the number written by the previous currentSize predates the removals above.
  size = currentSize();
  if (cap < size) evict(1, size, cap);
}

}  // namespace qz
