#include "security/crypto/EncryptedStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "memory/base/XmlTagScanner.h"
#include "platform/security/Crypto.h"

namespace qz {

namespace {

constexpr uint8_t kMagic[4] = {0x45, 0x4C, 0x53, 0x0A};
constexpr uint32_t kVersion = 3;
constexpr uint32_t kUntaggedVersion = 2;
constexpr char kCheckPattern[17] = "ELS check v3 tag";
constexpr char kUntaggedCheckPattern[17] = "ELS check block\n";
constexpr size_t kHeader = 48;
constexpr size_t kTag = 32;
constexpr char kTagKeyLabel[] = "ELS data file authentication key";

// The tag's key: derived from the file key, so the cipher's key never serves as a MAC key too.
bool tagKey(const uint8_t fileKey[32], uint8_t out[32]) {
  return platform::hmacSha256(fileKey, 32, kTagKeyLabel, sizeof kTagKeyLabel - 1, out);
}

size_t up16(size_t x) { return (x + 15) & ~size_t{15}; }

uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

bool readFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), buf, buf + n);
  }
  close(fd);
  return true;
}

// The whole file through a temporary one and a rename: never half written.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool makeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string elsSafeName(const std::string& id) {
  const bool plain = !id.empty() && id.size() < 200 && id != "." && id != ".." &&
                     id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
  if (plain) return id;
  uint8_t d[32];
  platform::digest(platform::DigestKind::Sha256, id.data(), id.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out = "id-";
  for (uint8_t b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

ElsSettings ElsSettings::fromDescriptor(const std::string& descriptorXml) {
  ElsSettings settings;
  XmlTagScanner scanner;
  scanner.setText(descriptorXml.c_str(), 6, false, XmlTagScanner::CopyText::No, true);
  // The element's depth below the root, and the child of it being read.
  int depth = 0;
  int storeDepth = 0;
  std::string child;
  for (;;) {
    XmlTag tag;
    if (scanner.nextTag(&tag) != kXmlOk) break;
    if (tag.kind == kXmlElement && tag.text) {
      const bool closing = tag.text[0] == '/';
      if (closing) {
        if (storeDepth && depth == storeDepth) storeDepth = 0;
        child.clear();
        --depth;
        continue;
      }
      ++depth;
      if (!storeDepth && depth == 2 && std::strcmp(tag.text, "encryptedLocalStorage") == 0) storeDepth = depth;
      else if (storeDepth && depth == storeDepth + 1) child = tag.text;
      if (tag.selfClosing) {
        if (storeDepth == depth) storeDepth = 0;
        child.clear();
        --depth;
      }
      continue;
    }
    if ((tag.kind != kXmlText && tag.kind != kXmlCData) || !storeDepth || !tag.text) continue;
    std::string value(tag.text);
    const size_t a = value.find_first_not_of(" \t\r\n");
    const size_t b = value.find_last_not_of(" \t\r\n");
    value = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
    if (child == "fallbackMode") {
      settings.fallbackMode = value == "never" ? kNever : value == "once" ? kOnce : kDefault;
    } else if (child == "storageMode") {
      settings.fileStorage = value == "file";
    }
  }
  return settings;
}

// --- Keychain items ---

int32_t ElsKeychainStore::setItem(const std::string& name, const uint8_t* data, size_t length) {
  return keychain_->put(ElsStorage::kItemLabel, name, data, length) == platform::FileKeychain::Status::Ok ? 0 : 1;
}

int32_t ElsKeychainStore::getItem(const std::string& name, std::vector<uint8_t>* value, bool* found) {
  const auto status = keychain_->get(ElsStorage::kItemLabel, name, value);
  *found = status == platform::FileKeychain::Status::Ok;
  return status == platform::FileKeychain::Status::Failed ? 1 : 0;
}

int32_t ElsKeychainStore::removeItem(const std::string& name) {
  return keychain_->remove(ElsStorage::kItemLabel, name) == platform::FileKeychain::Status::Failed ? 1 : 0;
}

int32_t ElsKeychainStore::reset() {
  (void)keychain_->removeService(ElsStorage::kItemLabel);
  return 0;
}

// --- The data file ---

ElsDataFile::ElsDataFile(std::string dataRoot, std::string applicationId)
    : dataRoot_(std::move(dataRoot)), applicationId_(std::move(applicationId)) {
  const std::string name = elsSafeName(applicationId_);
  path_ = dataRoot_ + "/" + name + "/ELS/" + name + ".dat";
  earlierPath_ = dataRoot_ + "/Tavox/ZUL/ELS/" + name + ".dat";
}

bool ElsDataFile::preparePaths() {
  if (!makeFolders(path_.substr(0, path_.rfind('/')))) return false;
  if (fileExists(earlierPath_)) {
    if (fileExists(path_)) return unlink(earlierPath_.c_str()) == 0;
    return rename(earlierPath_.c_str(), path_.c_str()) == 0;
  }
  return true;
}

bool ElsDataFile::exists() const { return fileExists(path_); }

void ElsDataFile::fileKey(const uint8_t storeKey[32], uint8_t out[32]) const {
  std::memcpy(out, storeKey, 32);
  if (applicationId_.empty()) return;
  for (size_t i = 0; i < 100; ++i)
    out[i % 32] = static_cast<uint8_t>(out[i % 32] + static_cast<uint8_t>(applicationId_[i % applicationId_.size()]));
}

ElsLoad ElsDataFile::load(const uint8_t storeKey[32]) {
  if (loaded_) return ElsLoad::Loaded;
  preparePaths();
  std::vector<uint8_t> bytes;
  if (!readFile(path_, &bytes)) {
    drop();
    // Something there that cannot be read may hold items; a folder in the file's place holds none.
    struct stat st;
    return stat(path_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? ElsLoad::Damaged : ElsLoad::Missing;
  }
  return loadBytes(bytes, storeKey) ? ElsLoad::Loaded : ElsLoad::Damaged;
}

bool ElsDataFile::loadBytes(const std::vector<uint8_t>& bytes, const uint8_t storeKey[32]) {
  auto fail = [&] {
    image_.clear();
    loaded_ = false;
    return false;
  };
  if (bytes.empty() || bytes.size() % 16 != 0) return fail();
  uint8_t key[32];
  const uint8_t* iv;
  size_t areaStart;
  size_t areaEnd = bytes.size();
  if (bytes.size() >= kHeader && std::memcmp(bytes.data(), kMagic, 4) == 0) {
    const uint32_t version = get32(bytes.data() + 4);
    if (version != kVersion && version != kUntaggedVersion) return fail();
    fileKey(storeKey, key);
    if (version == kVersion) {
      // 1. The tag first: nothing of a file that fails it is decrypted or believed.
      if (bytes.size() < kHeader + kTag) return fail();
      areaEnd = bytes.size() - kTag;
      uint8_t macKey[32], tag[32];
      if (!tagKey(key, macKey) || !platform::hmacSha256(macKey, 32, bytes.data(), areaEnd, tag) ||
          !platform::equalInConstantTime(tag, bytes.data() + areaEnd, kTag))
        return fail();
    }
    // 2. The check block tells a file of another key (or layout) from ours.
    iv = bytes.data() + 16;
    uint8_t check[16];
    if (!platform::aesCbcNoPadding(platform::CipherOp::Decrypt, key, 32, iv, bytes.data() + 32, 16, check) ||
        std::memcmp(check, version == kVersion ? kCheckPattern : kUntaggedCheckPattern, 16) != 0)
      return fail();
    areaStart = kHeader;
  } else {
    // The earlier layout: the IV, then the area, under the store key itself.
    std::memcpy(key, storeKey, 32);
    iv = bytes.data();
    areaStart = 16;
  }
  image_.assign(areaEnd - areaStart, 0);
  if (!platform::aesCbcNoPadding(platform::CipherOp::Decrypt, key, 32, iv, bytes.data() + areaStart, image_.size(),
                                 image_.data()))
    return fail();
  // The records must cover the image exactly.
  for (size_t at = 0; at < image_.size();) {
    if (image_.size() - at < 16) return fail();
    uint8_t* r = image_.data() + at;
    const uint64_t v = get32(r);
    const uint64_t n = get32(r + 4);
    uint64_t s = get32(r + 8);
    if (s == 0 && v % 16 != 0) {
      s = up16(v) - v;
      put32(r + 8, static_cast<uint32_t>(s));
    }
    const uint64_t size = 16 + up16(n) + v + s;
    // No writer leaves V + S off the 16-byte grid: such a record would read another way once written again.
    if (size > image_.size() - at || (v + s) % 16 != 0) return fail();
    // A free record's whole area is V: a later item put into it takes V and must not drop the filler after it.
    if (n == 0 && s != 0 && v + s <= 0xFFFFFFFFu) {
      put32(r, static_cast<uint32_t>(v + s));
      put32(r + 8, 0);
    }
    at += size;
  }
  loaded_ = true;
  return true;
}

bool ElsDataFile::fileBytes(const uint8_t storeKey[32], std::vector<uint8_t>* out) const {
  uint8_t key[32], macKey[32];
  fileKey(storeKey, key);
  std::vector<uint8_t>& bytes = *out;
  bytes.assign(kHeader + image_.size() + kTag, 0);
  std::memcpy(bytes.data(), kMagic, 4);
  put32(bytes.data() + 4, kVersion);
  uint8_t* iv = bytes.data() + 16;
  const size_t areaEnd = kHeader + image_.size();
  return platform::secureRandomBytes(iv, 16) &&
         platform::aesCbcNoPadding(platform::CipherOp::Encrypt, key, 32, iv,
                                   reinterpret_cast<const uint8_t*>(kCheckPattern), 16, bytes.data() + 32) &&
         platform::aesCbcNoPadding(platform::CipherOp::Encrypt, key, 32, iv, image_.data(), image_.size(),
                                   bytes.data() + kHeader) &&
         tagKey(key, macKey) && platform::hmacSha256(macKey, 32, bytes.data(), areaEnd, bytes.data() + areaEnd);
}

bool ElsDataFile::save(const uint8_t storeKey[32]) {
  if (!preparePaths()) return false;
  std::vector<uint8_t> bytes;
  return fileBytes(storeKey, &bytes) && writeFile(path_, bytes);
}

bool ElsDataFile::findItem(const std::string& name, std::vector<uint8_t>* value) const {
  for (size_t at = 0; at + 16 <= image_.size();) {
    const uint8_t* r = image_.data() + at;
    const uint32_t v = get32(r), n = get32(r + 4), s = get32(r + 8);
    if (n == name.size() && n != 0 && std::memcmp(r + 16, name.data(), n) == 0) {
      const uint8_t* data = r + 16 + up16(n);
      value->assign(data, data + v);
      return true;
    }
    at += 16 + up16(n) + v + s;
  }
  return false;
}

bool ElsDataFile::removeItem(const std::string& name) {
  // Every record of the name: a file may hold the name twice, and the later one must not show once the first goes.
  bool found = false;
  for (size_t at = 0; at + 16 <= image_.size();) {
    uint8_t* r = image_.data() + at;
    const uint32_t v = get32(r), n = get32(r + 4), s = get32(r + 8);
    const size_t size = 16 + up16(n) + v + s;
    if (n == name.size() && n != 0 && std::memcmp(r + 16, name.data(), n) == 0) {
      const size_t area = size - 16;
      if (!platform::secureRandomBytes(r + 16, area)) std::memset(r + 16, 0, area);
      put32(r, static_cast<uint32_t>(area));
      put32(r + 4, 0);
      put32(r + 8, 0);
      found = true;
    }
    at += size;
  }
  return found;
}

bool ElsDataFile::putItem(const std::string& name, const uint8_t* value, size_t length) {
  const size_t n = name.size();
  if (n == 0 || n > 0xFFFFFF || length > 0x7FFFFFF0) return false;
  // 1. The same name in place when it fits; else it becomes free.
  for (size_t at = 0; at + 16 <= image_.size();) {
    uint8_t* r = image_.data() + at;
    const uint32_t v = get32(r), rn = get32(r + 4), s = get32(r + 8);
    if (rn == n && std::memcmp(r + 16, name.data(), n) == 0) {
      if (size_t{v} + s >= length) {
        uint8_t* data = r + 16 + up16(n);
        if (length) std::memcpy(data, value, length);  // an empty value may come without bytes
        if (!platform::secureRandomBytes(data + length, v + s - length)) return false;
        put32(r, static_cast<uint32_t>(length));
        put32(r + 8, static_cast<uint32_t>(v + s - length));
        return true;
      }
      removeItem(name);
      break;
    }
    at += 16 + up16(rn) + v + s;
  }
  // 2. The smallest free record that holds it (the earlier one on ties).
  const size_t need = up16(n) + up16(length);
  size_t best = SIZE_MAX;
  size_t bestArea = 0;
  for (size_t at = 0; at + 16 <= image_.size();) {
    const uint8_t* r = image_.data() + at;
    const uint32_t v = get32(r), rn = get32(r + 4), s = get32(r + 8);
    if (rn == 0 && v >= need && (best == SIZE_MAX || v < bestArea)) {
      best = at;
      bestArea = v;
    }
    at += 16 + up16(rn) + v + s;
  }
  size_t at = best;
  size_t area = bestArea;
  if (at == SIZE_MAX) {
    // 3. A new record at the end.
    at = image_.size();
    area = need;
    image_.resize(image_.size() + 16 + need);
  }
  uint8_t* r = image_.data() + at;
  // 4. Name, filler, value, filler.
  if (!platform::secureRandomBytes(r + 16, area)) {
    if (best == SIZE_MAX) image_.resize(at);
    return false;
  }
  put32(r, static_cast<uint32_t>(length));
  put32(r + 4, static_cast<uint32_t>(n));
  put32(r + 8, static_cast<uint32_t>(area - up16(n) - length));
  put32(r + 12, 0);
  std::memcpy(r + 16, name.data(), n);
  if (length) std::memcpy(r + 16 + up16(n), value, length);
  return true;
}

bool ElsDataFile::deleteFile() {
  drop();
  preparePaths();
  if (!exists()) return true;
  return unlink(path_.c_str()) == 0;
}

// --- The storage ---

ElsStorage::ElsStorage(platform::FileKeychain* keychain, std::string dataRoot, std::string applicationId,
                       const ElsSettings& settings)
    : settings_(settings), file_(std::move(dataRoot), std::move(applicationId)) {
  // The key comes from the keychain in both storage modes: a key file beside
  // the data would hand both to whoever can read the folder.
  keyReady_ = keychain && loadElsKey(keychain);
  if (!keychain) return;
  if (settings_.fallbackMode == ElsSettings::kDefault) {
    keychainStore_ = std::make_unique<ElsKeychainStore>(keychain);
  } else if (settings_.fallbackMode == ElsSettings::kOnce) {
    file_.preparePaths();
    if (!file_.exists()) {
      if (keyReady_) file_.save(key_);
      keychainStore_ = std::make_unique<ElsKeychainStore>(keychain);
    }
  }
}

bool ElsStorage::loadElsKey(platform::FileKeychain* keychain) {
  std::vector<uint8_t> value;
  const auto status = keychain->get(kKeyService, kKeyService, &value);
  if (status == platform::FileKeychain::Status::Ok) {
    if (value.size() != 32) return false;
    std::memcpy(key_, value.data(), 32);
    return true;
  }
  if (status != platform::FileKeychain::Status::NotFound) return false;
  // No key yet: a new one, unless the random source fails.
  if (!platform::secureRandomBytes(key_, 32)) return false;
  if (keychain->put(kKeyService, kKeyService, key_, 32) != platform::FileKeychain::Status::Ok) {
    std::memset(key_, 0, 32);
    return false;
  }
  return true;
}

int32_t ElsStorage::setItem(const std::string& name, const uint8_t* data, size_t length) {
  if (keychainStore_) keychainStore_->removeItem(name);
  if (!keyReady_) return kInternalFailure;
  file_.preparePaths();
  // A file that exists but does not load keeps its items: refuse the write.
  if (file_.exists() && file_.load(key_) != ElsLoad::Loaded) return kInternalFailure;
  if (!file_.putItem(name, data, length)) {
    // A put that stopped half way may have changed the image: read the file again next time.
    file_.drop();
    return kInternalFailure;
  }
  if (!file_.save(key_)) {
    // The image no longer matches the file: read the file again next time.
    file_.drop();
    return kInternalFailure;
  }
  return kOk;
}

int32_t ElsStorage::getItem(const std::string& name, std::vector<uint8_t>* value, bool* found) {
  *found = false;
  value->clear();
  const ElsLoad load = keyReady_ ? file_.load(key_) : ElsLoad::Missing;
  if (load == ElsLoad::Loaded && file_.findItem(name, value)) {
    *found = true;
    return kOk;
  }
  if (keychainStore_) {
    const int32_t result = keychainStore_->getItem(name, value, found);
    if (result != kOk || *found) return result;
  }
  // A damaged file may hold the item: that is an error, not "no such item".
  return load == ElsLoad::Damaged ? kNotAvailable : kOk;
}

int32_t ElsStorage::removeItem(const std::string& name) {
  if (keychainStore_) keychainStore_->removeItem(name);
  if (!keyReady_) return kOk;
  switch (file_.load(key_)) {
    case ElsLoad::Missing: return kOk;
    // The item may still be in it: a remove that removed nothing is not a success.
    case ElsLoad::Damaged: return kInternalFailure;
    case ElsLoad::Loaded: break;
  }
  if (file_.removeItem(name) && !file_.save(key_)) {
    file_.drop();
    return kInternalFailure;
  }
  return kOk;
}

int32_t ElsStorage::reset() {
  if (keychainStore_) keychainStore_->reset();
  return file_.deleteFile() ? kOk : kInternalFailure;
}

}  // namespace qz
