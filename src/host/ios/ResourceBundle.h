#pragma once
// The bundle's resource folder as the host looks files up in it: a file of
// the folder itself, else of the folder of the first preferred language
// that has it ("<language>_<REGION>.lproj"), else of "en.lproj".

#include <string>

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

 private:
  std::string resourcePath_;
};

}  // namespace qz::host
