#pragma once
// Where the keys of encrypted databases go: the page-encryption layer's
// per-file key registry (storage/sql/crypt/CryptVfs.h). Keys never enter
// SQL text.

#include <string>

struct sqlite3;

namespace qz::storage::sql {

/// Whether the file at `path` holds a database laid out for encryption.
bool databaseIsEncrypted(const std::string& path);

/// The VFS a database file opens through: the page-encryption layer's (which
/// leaves files without a key as they are), or the engine's default for a
/// database held in memory. Registers the layer on first use.
const char* databaseVfs(const std::string& path);

/// Registers `key` (16 bytes) for the file at `path`, before the engine opens
/// or attaches it: one use of the key, each let go by forgetDatabaseKey.
void registerDatabaseKey(const std::string& path, const std::string& key);
/// Lets go of one use of `path`'s key once the connection's handle is gone;
/// the last use wipes and drops the registry's key.
void forgetDatabaseKey(const std::string& path);
/// Keys database `schema` ("main" or an attach name) of `db`, opened or
/// attached after registerDatabaseKey; the engine's result.
int applyDatabaseKey(sqlite3* db, const char* schema, const std::string& key);
/// Re-encrypts the main database of `db` under `key`; the engine's result,
/// or the refusal for a database that is not encrypted.
int rekeyDatabase(sqlite3* db, const std::string& key);

}  // namespace qz::storage::sql
