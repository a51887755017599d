#pragma once
// The captions of the default edit menu (cut, copy, paste, delete, select
// all) by key, read from the runtime's "ContentUIText" XML resource: every
// "asf" element's "str" children name a key, the first text of each of
// their "val" children is its caption (the last "val" read wins). The file
// is read at the first lookup; a load that fails is tried again at the next.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qz {

class EditStringTable {
 public:
  /// The resource file's path; empty when the runtime has none.
  using PathSource = std::function<std::string()>;

  /// The process-wide table, made on first use with `source` (later calls keep the first source).
  static EditStringTable& instance(PathSource source);
  /// Drops the process-wide table (the host's clean-up at exit).
  static void releaseInstance();

  explicit EditStringTable(PathSource source) : source_(std::move(source)) {}

  /// The caption of `key` (UTF-8), loading the file first while no load succeeded; empty when missing.
  std::string lookup(std::string_view key);
  const std::string* find(std::string_view key) const;
  void insertOrAssign(std::string key, std::string text);
  bool loaded() const { return loaded_; }

  /// Reads the captions of a resource file's bytes (any byte-order mark, else UTF-8); false when the
  /// text is not well-formed enough to read.
  bool loadText(std::string_view bytes);

 private:
  bool load();

  PathSource source_;
  bool loaded_ = false;
  std::map<std::string, std::string, std::less<>> captions_;  ///< Byte order of the names.
};

}  // namespace qz
