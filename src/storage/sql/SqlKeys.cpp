#include "storage/sql/SqlKeys.h"

#include <sqlite3.h>

#include "storage/sql/SqlEngine.h"
#include "storage/sql/crypt/CryptVfs.h"

namespace qz::storage::sql {

bool databaseIsEncrypted(const std::string& path) { return crypt::fileIsEncrypted(path); }

const char* databaseVfs(const std::string& path) {
  if (path == ":memory:" || path.empty()) return nullptr;
  return crypt::registerCryptVfs() == SQLITE_OK ? crypt::kCryptVfsName : nullptr;
}

void registerDatabaseKey(const std::string& path, const std::string& key) {
  crypt::holdDatabaseKey(path, key.data(), key.size());
}

void forgetDatabaseKey(const std::string& path) { crypt::releaseDatabaseKey(path); }

int applyDatabaseKey(sqlite3* db, const char* schema, const std::string& key) {
  return crypt::keyDatabase(db, schema, key.data(), key.size());
}

int rekeyDatabase(sqlite3* db, const std::string& key) {
  // A database opened without a key is not encrypted: the refusal, as for a plain file opened keyed.
  if (!crypt::isEncrypted(db, "main")) return kResultNotEncrypted;
  const int rc = crypt::rekeyDatabase(db, key.data(), key.size());
  return rc == SQLITE_MISUSE ? kResultNotEncrypted : rc;
}

}  // namespace qz::storage::sql
