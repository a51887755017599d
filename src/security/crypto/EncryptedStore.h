#pragma once
// The encrypted local store's back end: the name/value items of one
// application in one encrypted data file under the data root, with the
// keychain as a second source that items leave as they are written.
//
// Data file (little-endian): "ELS\n", version 3, 8 reserved bytes, a 16-byte
// IV (fresh from the random source on every save), a 16-byte check block,
// then the item area, all AES-256-CBC under the file key from that IV, and
// last a 32-byte HMAC-SHA-256 over everything before it under a key derived
// from the file key (encrypt, then authenticate). The file key is the 32-byte
// store key with the application identifier's bytes added in; the store key
// is a keychain item, never kept beside the data.
// Item area: records of {value length V, name length N (0: free), slack S,
// 0} as 32-bit words, the name padded with random bytes to a multiple of 16,
// then V + S bytes whose first V are the value (the rest random). The whole
// area is encrypted once with the file key and the file's random IV; values
// carry no second layer.
//
// Files of version 2 (no tag) and of the earliest layout (no header: the IV,
// then the area under the store key itself) still read, and are written as
// version 3 on the next save. Version 3 encrypts another check pattern, so a
// version 3 file whose version field is damaged never reads as version 2.
//
// Every failure is reported: a save that cannot be written, random bytes
// that cannot be had, a damaged file (which is kept as it is: a write into
// it is refused rather than replacing the other items, and a read answers
// an error rather than a value or "no such item").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/security/Keychain.h"

namespace qz {

/// From the descriptor's encryptedLocalStorage element.
struct ElsSettings {
  enum Fallback : int32_t { kDefault = 0, kNever = 1, kOnce = 2 };
  int32_t fallbackMode = kDefault;
  bool fileStorage = false;  ///< storageMode "file" (the key still comes from the keychain).

  /// The children "fallbackMode" ("never", "once") and "storageMode"
  /// ("file") of the descriptor's "encryptedLocalStorage" element; the
  /// defaults where the element, a child or a known value is missing.
  static ElsSettings fromDescriptor(const std::string& descriptorXml);
};

/// An application identifier as one file name: as it stands when short and
/// plain, else "id-" and the hex of its SHA-256 (an identifier of 200 bytes
/// or more, or one holding '/', NUL, or naming "." or "..", is no file name).
std::string elsSafeName(const std::string& id);

/// Items held in the keychain (the second source).
class ElsKeychainStore {
 public:
  explicit ElsKeychainStore(platform::FileKeychain* keychain) : keychain_(keychain) {}
  /// 0, or 1 on a keychain failure.
  int32_t setItem(const std::string& name, const uint8_t* data, size_t length);
  /// 0 found (`found` set) or absent; 1 on another failure.
  int32_t getItem(const std::string& name, std::vector<uint8_t>* value, bool* found);
  int32_t removeItem(const std::string& name);
  int32_t reset();

 private:
  platform::FileKeychain* keychain_;
};

/// What a load of the data file found.
enum class ElsLoad : uint8_t {
  Loaded,   ///< the image is loaded (or was already)
  Missing,  ///< no data file: no items
  Damaged,  ///< a file that is damaged, cut short, of an unknown version or keyed otherwise
};

class ElsDataFile {
 public:
  ElsDataFile(std::string dataRoot, std::string applicationId);
  /// The data file's path (the identifier made a safe file name).
  const std::string& path() const { return path_; }
  /// Moves a file from the earlier location; makes the folder.
  bool preparePaths();
  bool exists() const;
  /// Loads once; the image is the authority afterwards.
  ElsLoad load(const uint8_t storeKey[32]);
  /// The same over a whole data file's bytes already read (false, nothing
  /// loaded, for a damaged or wrongly keyed file).
  bool loadBytes(const std::vector<uint8_t>& bytes, const uint8_t storeKey[32]);
  /// The image as a data file of the current layout under a fresh IV; false
  /// when the random source or the cipher fails.
  bool fileBytes(const uint8_t storeKey[32], std::vector<uint8_t>* out) const;
  bool save(const uint8_t storeKey[32]);
  bool findItem(const std::string& name, std::vector<uint8_t>* value) const;
  bool putItem(const std::string& name, const uint8_t* value, size_t length);
  bool removeItem(const std::string& name);
  bool deleteFile();
  /// Drops the image (a later load reads the file again).
  void drop() {
    image_.clear();
    loaded_ = false;
  }
  const std::vector<uint8_t>& image() const { return image_; }

 private:
  void fileKey(const uint8_t storeKey[32], uint8_t out[32]) const;
  std::string dataRoot_;
  std::string applicationId_;
  std::string path_;
  std::string earlierPath_;
  std::vector<uint8_t> image_;  ///< The decrypted item area.
  bool loaded_ = false;
};

class ElsStorage {
 public:
  /// kNotAvailable: a read from a data file that is there but cannot be
  /// read (IOError "database access error" in script).
  enum Result : int32_t { kOk = 0, kNotAvailable = 1, kInternalFailure = 2 };

  ElsStorage(platform::FileKeychain* keychain, std::string dataRoot, std::string applicationId,
             const ElsSettings& settings);
  int32_t setItem(const std::string& name, const uint8_t* data, size_t length);
  /// `found` false (and 0) when the item exists nowhere; kNotAvailable
  /// when the data file is damaged and the keychain lacks the item.
  int32_t getItem(const std::string& name, std::vector<uint8_t>* value, bool* found);
  /// kInternalFailure when the item may be in a data file that is damaged.
  int32_t removeItem(const std::string& name);
  int32_t reset();
  bool hasKey() const { return keyReady_; }
  ElsDataFile& dataFile() { return file_; }

  /// The store key's keychain item.
  static constexpr const char kKeyService[] = "Soedo_OTR_XKY";
  /// The label of store items in the keychain.
  static constexpr const char kItemLabel[] = "Tavox.APS";

 private:
  bool loadElsKey(platform::FileKeychain* keychain);
  uint8_t key_[32] = {};
  bool keyReady_ = false;
  ElsSettings settings_;
  ElsDataFile file_;
  std::unique_ptr<ElsKeychainStore> keychainStore_;
};

}  // namespace qz
