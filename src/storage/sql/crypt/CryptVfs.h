#pragma once
// Page encryption of SQL database files: a VFS of our own, layered over the
// engine's default VFS, that encrypts and authenticates every page of a keyed
// database file and of its rollback journal as they are written and read.
// Each page keeps its last 32 bytes for a MAC and a random IV (AES-128 as a
// keystream, CBC-MAC); bytes 16 to 23 of the file header stay plain.
//
// Keys live in a registry, one per file path, and never in SQL text. A file
// is keyed when the registry holds a key for its path at the moment the
// engine opens it; files without a key pass through untouched (WAL and
// memory mapping included), except a file laid out for keys (32 reserved
// bytes a page) opened without one, which keeps a rollback journal so that a
// re-key may encrypt it. Keyed files support rollback journals only.
//
// How a connection uses it:
//   1. setDatabaseKey(path, key) before sqlite3_open_v2(path, ..., kCryptVfsName)
//      or before "ATTACH ? AS ?" of that path;
//   2. keyDatabase(db, schema, key) after the open or attach: marks a new file's
//      pages with the 32 reserved bytes, keeps the connection's temporary
//      files in memory (while it has no temporary tables), and replaces the
//      key if it differs;
//   3. forgetDatabaseKey(path) once the file is closed (the key is wiped).
// A wrong key makes every page read as zeros, so the engine's first schema
// read fails with SQLITE_NOTADB.
//
// Every function may be called from any thread; the ones taking a handle are
// called on the thread that runs that handle's operations.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace qz::storage::sql::crypt {

/// Name the VFS is registered under (never the default VFS).
inline constexpr const char* kCryptVfsName = "qz-pagecrypt";

/// Bytes each page of an encrypted file reserves at its end (MAC and IV).
inline constexpr int kReservedBytes = 32;

/// Result of a re-key refused because the database is not encrypted.
inline constexpr int kResultNotEncrypted = 102;

/// Registers the VFS with the engine once (later calls do nothing);
/// SQLITE_OK or the engine's error. The other functions call it themselves.
int registerCryptVfs();

/// Sets or replaces the key of the database file at `path` (resolved the
/// way the engine resolves it, so relative paths and links name one file).
/// Only the first 16 bytes count; a shorter key repeats to 16 bytes. An
/// empty key forgets the path's key.
void setDatabaseKey(std::string_view path, const void* key, size_t length);

/// Wipes and drops the key of `path`, if any. Files still open on it keep
/// their own copy until they close.
void forgetDatabaseKey(std::string_view path);

/// setDatabaseKey for one more user of `path`'s key (a connection that opens
/// or attaches the file): the key stays registered until every user let it
/// go, so one connection's close leaves the key another is opening with.
void holdDatabaseKey(std::string_view path, const void* key, size_t length);

/// One user of `path`'s key lets it go; the last one wipes and drops it
/// (forgetDatabaseKey). Without a user held it forgets at once.
void releaseDatabaseKey(std::string_view path);

/// While one lives on a thread, the engine's opens of database files on that
/// thread take no key from the registry: a connection opening or attaching a
/// file without a key does not read it through a key another one registered.
class KeylessOpens {
 public:
  KeylessOpens();
  ~KeylessOpens();
  KeylessOpens(const KeylessOpens&) = delete;
  KeylessOpens& operator=(const KeylessOpens&) = delete;
};

/// Whether the registry holds a key for `path`.
bool hasDatabaseKey(std::string_view path);

/// The key entry of the engine for database `schema` ("main", an attach
/// name) of `db`, opened through this VFS with a registered key:
/// - SQLITE_OK: the file's key is now `key` (replacing the one it was opened
///   with, and the registry's), a new file reserves 32 bytes a page, and the
///   handle keeps its temporary files in memory unless it already holds
///   temporary tables;
/// - SQLITE_BUSY (5): that database is inside a transaction;
/// - SQLITE_NOMEM (7): the engine cannot be initialised;
/// - SQLITE_MISUSE (21): the database was not opened keyed through this VFS.
/// An empty key leaves the file's key as it is.
int keyDatabase(sqlite3* db, const char* schema, const void* key, size_t length);

/// Whether database `schema` of `db` is laid out for encryption: at least 32
/// reserved bytes a page, and the usable size a multiple of 16. A new, empty
/// file answers from the reserve the engine will write.
bool isEncrypted(sqlite3* db, const char* schema = "main");

/// Whether the file at `path` starts with the header of a database laid out
/// for encryption (reads bytes 16 to 23, which stay plain). False for a
/// missing, short or plain file.
bool fileIsEncrypted(std::string_view path);

/// Re-encrypts the main database of `db` in place under `key`, keeping every
/// page's content: each page is read under the old key and written under the
/// new one inside one write transaction, and the journal keeps the old key,
/// so a failure or a crash leaves the old key in force. Returns
/// SQLITE_OK, SQLITE_BUSY (a transaction is open), SQLITE_NOMEM,
/// SQLITE_READONLY, SQLITE_INTERRUPT (sqlite3_interrupt during the re-key;
/// old key kept), SQLITE_MISUSE (not opened through this VFS),
/// kResultNotEncrypted, or the engine's failure. A file laid out for keys but
/// opened without one is read as it is and written under `key`. The
/// registry's key for the file follows the file's key.
int rekeyDatabase(sqlite3* db, const void* key, size_t length);

}  // namespace qz::storage::sql::crypt
