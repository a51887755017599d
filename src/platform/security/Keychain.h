#pragma once
// The keychain stand-in: generic-password items (a service and an account
// naming a secret value) kept as files under the data root, one folder of
// mode 0700 holding one file of mode 0600 per item. Items are replaced
// whole through a temporary file and a rename, so a failed write never
// leaves half an item. One thread at a time per folder.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::platform {

class FileKeychain {
 public:
  enum class Status { Ok, NotFound, Failed };

  /// `folder` is made (mode 0700) on the first write.
  explicit FileKeychain(std::string folder) : folder_(std::move(folder)) {}

  Status get(const std::string& service, const std::string& account, std::vector<uint8_t>* value) const;
  /// Adds or replaces the item.
  Status put(const std::string& service, const std::string& account, const uint8_t* data, size_t length);
  /// NotFound when there was no such item.
  Status remove(const std::string& service, const std::string& account);
  /// Every item of the service.
  Status removeService(const std::string& service);
  const std::string& folder() const { return folder_; }
  /// The file of an item (its names hashed, so any text is a valid name).
  std::string itemPath(const std::string& service, const std::string& account) const;

 private:
  std::string folder_;
};

}  // namespace qz::platform
