#pragma once
// The class object of pryle.data:EncryptedLocalStore: it owns the store of
// the running application (security/crypto/EncryptedStore.h), made when the
// class is first used with the descriptor's settings and the key from the
// keychain folder under the data root. Its natives run on the player's
// thread; instances carry nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "vm/object/ClassClosure.h"

namespace qz {

class ElsStorage;
class MethodEnv;
namespace platform {
class FileKeychain;
}

class EncryptedLocalStoreClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit EncryptedLocalStoreClass(DispatchTable* classTable);
  ~EncryptedLocalStoreClass() override;

  /// The store; null when the player keeps no data on the device (no data root).
  ElsStorage* storage() const { return storage_.get(); }
  /// The folder of the application's private store data, made on first use
  /// ("<support folder>/<id>[.<publisher>]/ELS" and "PrivateEncryptedData").
  const std::string& storeDirectoryPath(const std::string& publisherId);
  /// Step 5 of the natives: the publisher identifier they pass on, and 0;
  /// or 5 when a launch handed over a publisher identifier the application
  /// may not use. May run script code (the identity object).
  static uint32_t checkPublisher(MethodEnv* env, std::string* publisherId);
  /// The privilege the natives demand ("fileAppstore").
  static constexpr const char kPrivilege[] = "fileAppstore";

 private:
  std::unique_ptr<platform::FileKeychain> keychain_;  ///< Owned; the store's key and second source.
  std::unique_ptr<ElsStorage> storage_;               ///< Owned.
  std::string storeDirectory_;                        ///< Empty until first needed.
};

}  // namespace qz
