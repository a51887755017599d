#pragma once
// What the file classes for scripts reach of their player: its file system
// (files and streams) and the application's folders ("app:", "app-storage:").

#include <memory>
#include <string>

namespace qz {
class Player;
class Toplevel;
struct AppUrlFolders;
}  // namespace qz

namespace qz::storage {

class FileSystem;

/// The player's file system for content's files; null without a player.
FileSystem* scriptFileSystem(Toplevel* toplevel);
/// The player of content's code; null without one.
Player* scriptPlayer(Toplevel* toplevel);
/// A file system of its own for a worker thread, with the player's settings; null without a player.
std::unique_ptr<FileSystem> makeWorkerFileSystem(Toplevel* toplevel);
/// The application's folders; null without a player.
const AppUrlFolders* scriptAppFolders(Toplevel* toplevel);

}  // namespace qz::storage
