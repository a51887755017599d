#pragma once
// Where the keys of encrypted databases go: the page-encryption layer's
// per-file key registry. Keys never enter SQL text.

#include <string>

struct sqlite3;

namespace qz::storage::sql {

/// Whether the file at `path` holds a database whose pages are encrypted
/// (it exists, is not empty and does not start with the plain header).
bool databaseIsEncrypted(const std::string& path);

/// Hands `key` (16 bytes) for the database `path` open on `db` to the page
/// encryption layer. False when it refuses the key or no such layer is
/// built into this runtime.
bool applyDatabaseKey(sqlite3* db, const std::string& path, const std::string& key);

}  // namespace qz::storage::sql
