/*
 * Keeps key bytes in a fixed buffer inside the object and passes them by pointer and length to the
 * page-encryption layer. An open with a key registers it, opens through databaseVfs, then applies
 * it to the handle. Failed opens and closes let the registered use go.
 */
#include "storage/sql/SqlKeys.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "storage/sql/SqlEngine.h"
#include "storage/sql/crypt/CryptVfs.h"

namespace qz::storage::sql {

SqlKey::SqlKey(const void* bytes, size_t length) {
  // Longer input is cut, not refused: 20 bytes keep the first 16.
  size_ = std::min(length, bytes_.size());
  if (size_ != 0) std::memcpy(bytes_.data(), bytes, size_);
}

SqlKey::SqlKey(SqlKey&& other) noexcept : SqlKey(other.data(), other.size()) { other.wipe(); }

SqlKey& SqlKey::operator=(const SqlKey& other) {
  if (this == &other) return *this;
  // Clears the whole buffer first: a 4-byte key over a 16-byte one leaves no old tail.
  wipe();
  size_ = other.size_;
  std::memcpy(bytes_.data(), other.bytes_.data(), size_);
  return *this;
}

SqlKey& SqlKey::operator=(SqlKey&& other) noexcept {
  // Without this check, a self-move would reach other.wipe() and erase the key.
  if (this == &other) return *this;
  *this = static_cast<const SqlKey&>(other);
  other.wipe();
  return *this;
}

void SqlKey::wipe() {
  // Unlike a plain memset, this is not optimized away before destruction.
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  size_ = 0;
}

bool SqlKey::wiped() const {
  return size_ == 0 && std::all_of(bytes_.begin(), bytes_.end(), [](char b) { return b == 0; });
}

bool databaseIsEncrypted(const std::string& path) { return crypt::fileIsEncrypted(path); }

const char* databaseVfs(const std::string& path) {
  // Null makes sqlite3_open_v2 use the default VFS.
  if (path == ":memory:" || path.empty()) return nullptr;
  return crypt::registerCryptVfs() == SQLITE_OK ? crypt::kCryptVfsName : nullptr;
}

void registerDatabaseKey(const std::string& path, const SqlKey& key) {
  crypt::holdDatabaseKey(path, key.data(), key.size());
}

void forgetDatabaseKey(const std::string& path) { crypt::releaseDatabaseKey(path); }

int applyDatabaseKey(sqlite3* db, const char* schema, const SqlKey& key) {
  return crypt::keyDatabase(db, schema, key.data(), key.size());
}

int rekeyDatabase(sqlite3* db, const SqlKey& key) {
  // A database opened without a key is not encrypted: the refusal, as for a plain file opened keyed.
  if (!crypt::isEncrypted(db, "main")) return kResultNotEncrypted;
  const int rc = crypt::rekeyDatabase(db, key.data(), key.size());
  return rc == SQLITE_MISUSE ? kResultNotEncrypted : rc;
}

}  // namespace qz::storage::sql
