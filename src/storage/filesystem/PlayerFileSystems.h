#pragma once
// The player's two file-system instances: the platform services (settings
// and log files, caches, URL loading, the shared objects of other content)
// and the file system (files, streams, databases, the application's shared
// objects), and the instances made for the background worker's threads.
// Owned by the player from the first use (or from the host's attach) to its end.

#include <memory>

#include "player/PlayerHooks.h"
#include "storage/filesystem/LinuxFileSystem.h"

namespace qz {
class Player;
}

namespace qz::storage {

class PlayerFileSystems final : public PlayerFiles {
 public:
  /// The player's instances, made with the defaults of its settings on first use; null without a player.
  static PlayerFileSystems* of(Player* player);
  /// Makes the player's instances with `config` unless it has them already.
  static PlayerFileSystems* attach(Player* player, FileSystemConfig config);
  explicit PlayerFileSystems(FileSystemConfig config);

  FileSystem* platformServices() override { return &platformServices_; }
  FileSystem* fileSystem() override { return &fileSystem_; }
  FileSystem* createInstance() override;
  void destroyInstance(FileSystem* instance) override;
  const FileSystemConfig& config() const { return config_; }

 private:
  FileSystemConfig config_;
  LinuxFileSystem platformServices_;
  LinuxFileSystem fileSystem_;
};

}  // namespace qz::storage
