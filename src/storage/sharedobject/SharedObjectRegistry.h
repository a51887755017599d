#pragma once
// The open shared objects of one player, found again by
// their registry key (ignoring ASCII case). An exact root of the player's
// collector: a shared object stays alive while its player runs, so that it
// is written when the content goes whatever the script still holds.

#include <memory>
#include <string>
#include <vector>

#include "memory/gc/GC.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

class Player;
class SharedObjectObject;
class LegacyLocalSharedObject;
namespace storage {
class FileSystem;
}

class SecurityContext;

/// What the paths of the shared object `name` need of the content asking,
/// its sandbox policy's storage answers included.
SharedObjectOrigin sharedObjectOriginOf(SecurityContext* context, const std::string& name);

class SharedObjectRegistry final : public CollectorRoot, public PlayerSharedObjects {
 public:
  /// The player's registry, made on first use; null once the player closed.
  static SharedObjectRegistry* of(Player* player);
  explicit SharedObjectRegistry(Player* player);
  ~SharedObjectRegistry() override;

  /// The open local shared object of `key` (secure or plain), or null.
  SharedObjectObject* find(const std::string& key, bool secure) const;
  /// The open remote shared object of `key` and the trimmed URI `uri`,
  /// kept on the server or not, secure or plain; or null.
  SharedObjectObject* findRemote(const std::string& key, const std::string& uri, bool serverPersistence,
                                 bool secure) const;
  /// A shared-object message (type 15, 16 or 19) received on the connection
  /// `connection`: its events go to the shared object of its name bound to
  /// that connection; a malformed or foreign message is ignored. Runs
  /// script (handlers, "sync" and "netStatus" listeners).
  void deliverMessage(uint8_t type, const uint8_t* bytes, size_t length, const void* connection);
  /// The connection `connection` went: every shared object bound to it detaches.
  void detachConnection(const void* connection);
  void add(SharedObjectObject* object);
  void remove(SharedObjectObject* object);
  const std::vector<SharedObjectObject*>& entries() const { return entries_; }
  /// Shared objects of the legacy layer: their cores stay alive while registered.
  void addLegacy(LegacyLocalSharedObject* object);
  void removeLegacy(LegacyLocalSharedObject* object);
  LegacyLocalSharedObject* findLegacy(const std::string& key, bool secure) const;
  /// The open remote shared object of the legacy layer of `key` and `uri`, as findRemote.
  LegacyLocalSharedObject* findRemoteLegacy(const std::string& key, const std::string& uri, bool serverPersistence,
                                            bool secure) const;
  size_t legacyCount() const { return legacyEntries_.size(); }
  bool hasLegacyEntry(const LegacyLocalSharedObject* object) const;

  /// The storage roots of content other than application content, made
  /// once per player; null when they cannot be made.
  const SharedObjectRoots* nonApplicationRoots();
  /// The roots of content of `origin`: the application's storage folder for
  /// application content (made in `appRoots`), else nonApplicationRoots().
  const SharedObjectRoots* rootsFor(const SharedObjectOrigin& origin, SharedObjectRoots* appRoots);
  // PlayerSharedObjects
  void service(Player& player, bool flush) override;
  bool trace(GC* gc, size_t cursor) override;

  Player* player() const { return player_; }
  /// The file system the shared objects' files are read and written
  /// through: the player's file-system instance for application content,
  /// its platform services for other content.
  storage::FileSystem& fileSystemFor(bool applicationContent);
  /// Puts one file system in the place of both (tests: one whose volume is full).
  void setFileSystem(std::unique_ptr<storage::FileSystem> fileSystem);

 private:
  Player* player_;
  std::unique_ptr<storage::FileSystem> fileSystem_;  ///< owned; null: the player's instances
  std::unique_ptr<storage::FileSystem> ownFileSystem_;  ///< without a player's instances
  std::vector<SharedObjectObject*> entries_;  ///< newest last; each counted and traced
  struct LegacyEntry {
    LegacyLocalSharedObject* object;
    legacy::LegacyObjectRef core;
  };
  std::vector<LegacyEntry> legacyEntries_;  ///< newest last
  bool rootsMade_ = false;
  bool rootsFailed_ = false;
  SharedObjectRoots roots_;
};

}  // namespace qz
