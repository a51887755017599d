#pragma once
// Writing archive entries below a destination folder without ever leaving
// it: names are checked (no absolute path, no ".." component), every folder
// on the way is opened relative to the one before it without following a
// link, the file itself is opened without following one, and a link an
// entry makes must name something inside the folder. So neither a link
// already in the destination nor one made earlier by the same archive can
// send a write elsewhere.
//
// One Extractor serves one extraction on one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/zip/ZipFormat.h"

namespace qz::storage::zip {

/// One entry as extraction sees it: its bytes already decoded.
struct ExtractEntry {
  std::string_view name;         ///< UTF-8, "/" between components
  uint32_t flags = kDefaultFileFlags;
  const uint8_t* data = nullptr;
  size_t size = 0;               ///< 0: no data (folders, empty files)
  bool hasModified = false;
  double modifiedMs = 0;         ///< milliseconds since 1970, whole seconds kept
};

struct ExtractResult {
  /// A file written whole or a folder made: what extraction counts.
  bool counted = false;
  /// Why nothing (or not all) was written; None also for entries that write
  /// nothing by their kind (an empty file) and for links made.
  ZipError error = ZipError::None;
};

class Extractor {
 public:
  /// The destination folder's path; it must exist (ready() says whether it opened).
  explicit Extractor(const std::string& destination);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  bool ready() const { return root_ >= 0; }
  /// Writes one entry: a folder (no data, folder flags or a name ending in "/"), a symbolic link
  /// (link flags, the data its destination) or a file (the data; mode from
  /// the flags' permission bits), then its time when it has one.
  [[nodiscard]] ExtractResult extract(const ExtractEntry& entry);

 private:
  int root_ = -1;  ///< the destination folder, open; owned
};

}  // namespace qz::storage::zip
