#pragma once
// Helpers of the page-encryption tests that look at single pages: a page of
// the file read or put past every layer, and a page as the encryption layer
// under a connection hands it to the engine.

#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/sql/SqlFileTestSupport.h"

namespace qz::storage::sql::filetest {

using Bytes = std::vector<uint8_t>;

/// Page `index` (0-based, `pageSize` bytes) of the file at `path`, read past any layer.
inline Bytes pageOnDisk(const std::string& path, size_t index, size_t pageSize) {
  Bytes all = readBytes(path);
  if (all.size() < (index + 1) * pageSize) return {};
  return Bytes(all.begin() + static_cast<long>(index * pageSize), all.begin() + static_cast<long>((index + 1) * pageSize));
}

/// Writes page `index` of the file at `path` in place, past any layer; false on failure.
inline bool putPageOnDisk(const std::string& path, size_t index, const Bytes& page) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool ok = pwrite(fd, page.data(), page.size(), static_cast<off_t>(index * page.size())) ==
                  static_cast<ssize_t>(page.size());
  ::close(fd);
  return ok;
}

/// The file of database "main" of `db` as the engine sees it.
inline sqlite3_file* mainFile(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
  return file;
}

/// A page as the layer under a connection hands it to the engine, and the result.
struct LayerRead {
  int rc = -1;
  Bytes bytes;
  bool operator==(const LayerRead& o) const { return rc == o.rc && bytes == o.bytes; }
};
inline LayerRead readThroughLayer(sqlite3* db, size_t index, size_t pageSize) {
  LayerRead r;
  sqlite3_file* file = mainFile(db);
  if (file == nullptr) return r;
  r.bytes.assign(pageSize, 0xEE);
  r.rc = file->pMethods->xRead(file, r.bytes.data(), static_cast<int>(pageSize),
                               static_cast<sqlite3_int64>(index * pageSize));
  return r;
}

}  // namespace qz::storage::sql::filetest
