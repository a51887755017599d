#pragma once
// Where the keys of encrypted databases go: the page-encryption layer's
// per-file key registry (storage/sql/crypt/CryptVfs.h). Keys never enter
// SQL text.

#include <array>
#include <cstddef>
#include <string>

struct sqlite3;

namespace qz::storage::sql {

/// A database key on its way from a script to the registry. Its bytes (16 at most: only those count) stay
/// inside the object, never in a heap block freed unwiped; they are wiped when it goes, when it is moved from,
/// and by wipe() as soon as the registry holds its own copy.
class SqlKey {
 public:
  SqlKey() = default;
  SqlKey(const void* bytes, size_t length);
  SqlKey(const std::string& bytes) : SqlKey(bytes.data(), bytes.size()) {}  // implicit: a key written as text
  SqlKey(const SqlKey& other) : SqlKey(other.data(), other.size()) {}
  SqlKey(SqlKey&& other) noexcept;
  SqlKey& operator=(const SqlKey& other);
  SqlKey& operator=(SqlKey&& other) noexcept;
  ~SqlKey() { wipe(); }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  const char* data() const { return bytes_.data(); }
  void wipe();
  /// No key, and every byte of its room zero.
  bool wiped() const;

 private:
  std::array<char, 16> bytes_{};
  size_t size_ = 0;
};

/// Whether the file at `path` holds a database laid out for encryption.
bool databaseIsEncrypted(const std::string& path);

/// The VFS a database file opens through: the page-encryption layer's (which
/// leaves files without a key as they are), or the engine's default for a
/// database held in memory. Registers the layer on first use.
const char* databaseVfs(const std::string& path);

/// Registers `key` (16 bytes) for the file at `path`, before the engine opens
/// or attaches it: one use of the key, each let go by forgetDatabaseKey.
void registerDatabaseKey(const std::string& path, const SqlKey& key);
/// Lets go of one use of `path`'s key once the connection's handle is gone;
/// the last use wipes and drops the registry's key.
void forgetDatabaseKey(const std::string& path);
/// Keys database `schema` ("main" or an attach name) of `db`, opened or
/// attached after registerDatabaseKey; the engine's result.
int applyDatabaseKey(sqlite3* db, const char* schema, const SqlKey& key);
/// Re-encrypts the main database of `db` under `key`; the engine's result,
/// or the refusal for a database that is not encrypted.
int rekeyDatabase(sqlite3* db, const SqlKey& key);

}  // namespace qz::storage::sql
