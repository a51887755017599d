#pragma once
// What the file classes for scripts reach of their player: its file system
// (files and streams) and the application's folders ("app:", "app-storage:").

#include <string>

namespace qz {
class Toplevel;
struct AppUrlFolders;
}  // namespace qz

namespace qz::storage {

class FileSystem;

/// The player's file system for content's files; null without a player.
FileSystem* scriptFileSystem(Toplevel* toplevel);
/// The application's folders; null without a player.
const AppUrlFolders* scriptAppFolders(Toplevel* toplevel);

}  // namespace qz::storage
