#pragma once
// The application's defaults: a key file under the data root, one
// "key = value" a line ("#" starts a comment line). Only read here.

#include <map>
#include <string>

namespace qz::platform {

class UserDefaults {
 public:
  /// Reads `path`; a missing file is an empty set of defaults. False, with
  /// the reason in `error`, for a file that cannot be read or a line that
  /// is not "key = value" (the lines before it are kept).
  bool load(const std::string& path, std::string* error);
  /// Parses the text of such a file.
  bool parse(const std::string& text, std::string* error);

  /// A text's truth: after a sign and leading zeros, a Y, a T (either
  /// case) or a digit 1-9 ("YES", "true", "1"); NO otherwise and when absent.
  bool boolForKey(const std::string& key) const;
  /// The value, or null when absent.
  const std::string* stringForKey(const std::string& key) const;
  size_t size() const { return values_.size(); }
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace qz::platform
