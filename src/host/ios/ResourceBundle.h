#pragma once
// The bundle's resource folder as the host looks files up in it: a file of
// the folder itself, else of the folder of the first preferred language
// that has it ("<language>_<REGION>.lproj"), else of "en.lproj". Its
// string tables are read once and kept.

#include <string>
#include <string_view>

#include "host/ios/StringsTable.h"

namespace qz::host {

class ResourceBundle {
 public:
  explicit ResourceBundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {}

  /// The first existing file of the order above; empty when none exists.
  /// `preferredLanguages` is tags joined by ";" (preferredLanguages()).
  std::string pathForLocalizedResource(const std::string& name, const std::string& preferredLanguages) const;
  /// The same for `name` with the extension `type`.
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& preferredLanguages) const;
  const std::string& resourcePath() const { return resourcePath_; }

  /// The text of `key` in the string table `table` ("Localizable" when
  /// empty; the file "<table>.strings" found as above), else `value` when
  /// not empty, else `key` (an empty key is no key: the empty text). A
  /// table that cannot be read is logged through `log` when given and tried
  /// again on the next call; one that was read stays.
  std::string localizedStringForKey(std::string_view key, std::string_view value, std::string_view table,
                                    const std::string& preferredLanguages, std::string* log = nullptr);

 private:
  std::string resourcePath_;
  std::unordered_map<std::string, StringsTable> tables_;  ///< By file name; filled on first use.
};

}  // namespace qz::host
