// The player's file-system instances.
#include "storage/filesystem/PlayerFileSystems.h"

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"

namespace qz::storage {

namespace {

// An absent or empty application id becomes "qz". A data root in the globals replaces only
// dataRoot; the other folders stay as FileSystemConfig::defaults gave them.
FileSystemConfig configOf(Player* player) {
  const PlayerGlobals* globals = player->globals();
  const std::string id = globals && !globals->applicationId.empty() ? globals->applicationId : "qz";
  FileSystemConfig config = FileSystemConfig::defaults(id);
  if (globals && !globals->dataRoot.empty()) config.dataRoot = globals->dataRoot;
  return config;
}

}  // namespace

PlayerFileSystems::PlayerFileSystems(FileSystemConfig config)
    : config_(config), platformServices_(config), fileSystem_(config) {
  fileSystem_.initialize();
}

// The first set wins: when the player already has one, config is dropped and the kept set
// returned, so a host wanting its own folders must call this before anything calls of().
PlayerFileSystems* PlayerFileSystems::attach(Player* player, FileSystemConfig config) {
  if (!player) return nullptr;
  if (auto* kept = static_cast<PlayerFileSystems*>(player->files())) return kept;
  return static_cast<PlayerFileSystems*>(player->adoptFiles(std::make_unique<PlayerFileSystems>(std::move(config))));
}

PlayerFileSystems* PlayerFileSystems::of(Player* player) {
  if (!player) return nullptr;
  if (auto* kept = static_cast<PlayerFileSystems*>(player->files())) return kept;
  return attach(player, configOf(player));
}

// Each call builds a separate instance from the same config_. No pointer to it is kept here, so
// the caller must hand it to destroyInstance.
FileSystem* PlayerFileSystems::createInstance() {
  auto* made = new LinuxFileSystem(config_);
  made->initialize();
  return made;
}

void PlayerFileSystems::destroyInstance(FileSystem* instance) { delete instance; }

}  // namespace qz::storage
