#pragma once
// The scans of the signed-component cache folder: its size in whole blocks
// and the index of its record files. A content file "<digits>.swz" has an
// index file "<digits>.heu" beside it; "cacheSize.txt" remembers the size.
// Player's thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace qz {

/// Every size is counted in whole blocks of this many bytes.
constexpr int64_t blockSize() { return 4096; }

/// The cache's size in bytes: the number kept in "cacheSize.txt" when that
/// file exists; otherwise a scan of the content files (each counts its
/// blocks and one more for its index file), which is written back.
int64_t computeCacheSize(const std::string& cacheFolder);

/// One index file as its first 130 bytes give it.
struct CacheIndexRecord {
  double ageKey = 0;      ///< The leading digits of the second field.
  int64_t next = 0;       ///< The third field.
  uint8_t baseName[40] = {};  ///< Raw; NUL-terminated when shorter.
};

struct CacheIndexArray {
  static constexpr uint32_t kInitialCapacity = 2000;
  /// Element 0 is left zero; the records start at element 1.
  std::unique_ptr<CacheIndexRecord[]> records;
  uint32_t capacity = 0;
};

/// The index files of the folder, leaving out the entries marked not
/// evictable unless `includeAll`; `*outCount` gets the number of records
/// plus one (element 0). Null when `outCount` is null.
std::unique_ptr<CacheIndexArray> scanCacheIndex(const std::string& cacheFolder, bool includeAll,
                                                int32_t* outCount);

}  // namespace qz
