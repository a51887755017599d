#pragma once
// The user's Pictures folder, where the camera roll picks images and saves
// them: the XDG user directory PICTURES, read as `xdg-user-dir PICTURES`
// reads it: the XDG_PICTURES_DIR line of user-dirs.dirs (in
// $XDG_CONFIG_HOME, else ~/.config), else the environment's
// XDG_PICTURES_DIR, else the home folder.

#include <functional>
#include <string>

namespace qz {
class Player;
}

namespace qz::media {

/// The value the last well-formed XDG_PICTURES_DIR line of a user-dirs.dirs
/// text gives ("$HOME/yyy" with `home` put in, or an absolute "/yyy", shell
/// escapes undone); false when no line gives one. Lines of any other form
/// are skipped.
bool picturesDirFromUserDirs(const std::string& text, const std::string& home, std::string* out);

/// The Pictures folder of this user now (not made when missing).
std::string picturesFolder();

/// Asks the player's file dialog for one file, opened at `initialPath` and
/// showing the files `patterns` name ("*.png;*.jpg") as `description`:
/// `done` hears the chosen path, or null when nothing was chosen, at a later
/// frame. False, and nothing asked, while another browse of the player is
/// open. The player's file references own its one browse and install this.
using OneFileBrowser = bool (*)(Player* player, const std::string& description, const std::string& patterns,
                                const std::string& initialPath, std::function<void(const std::string* path)> done);
void setOneFileBrowser(OneFileBrowser browser);
/// The installed browser, or null (no file dialogs: every pick is cancelled).
OneFileBrowser oneFileBrowser();

}  // namespace qz::media
