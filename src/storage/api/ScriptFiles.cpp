#include "storage/api/ScriptFiles.h"

#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/AppUrls.h"
#include "storage/filesystem/PlayerFileSystems.h"

namespace qz::storage {

namespace {

Player* playerOf(Toplevel* toplevel) {
  PlayerVmCore* core = toplevel ? static_cast<PlayerToplevel*>(toplevel)->playerCore() : nullptr;
  return core ? core->player() : nullptr;
}

}  // namespace

Player* scriptPlayer(Toplevel* toplevel) { return playerOf(toplevel); }

std::unique_ptr<FileSystem> makeWorkerFileSystem(Toplevel* toplevel) {
  PlayerFileSystems* files = PlayerFileSystems::of(playerOf(toplevel));
  return std::unique_ptr<FileSystem>(files ? files->createInstance() : nullptr);
}

FileSystem* scriptFileSystem(Toplevel* toplevel) {
  PlayerFileSystems* files = PlayerFileSystems::of(playerOf(toplevel));
  return files ? files->fileSystem() : nullptr;
}

const AppUrlFolders* scriptAppFolders(Toplevel* toplevel) {
  Player* player = playerOf(toplevel);
  return player ? &player->applicationFolders() : nullptr;
}

}  // namespace qz::storage
