#pragma once
// The host's file dialogs, installed in the player's file-reference manager:
// every browse, save and list request of content asks them. Answers given
// ahead (the replay file's dialog lines, the command line's --open-answer
// and --save-answer) are taken first, one per dialog, in the order given;
// without one, a run in a window asks at the terminal (a path typed at a
// prompt: Debian's SDL 2 has no file dialog of its own), and a headless run
// cancels. A prompt takes the user's time, so it is asked on the browse
// request's own thread while the player runs on; the answers given ahead are
// guarded for that.

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "storage/api/BrowseRequest.h"

namespace qz::host {

/// One answer given ahead: the files of an open dialog, the destination of
/// a save dialog, or a dialog cancelled (whichever kind it is).
struct DialogAnswer {
  enum class Kind : uint8_t { Open, Save, Cancel };
  Kind kind = Kind::Cancel;
  std::vector<std::string> paths;  ///< Open: one or more; Save: one; Cancel: none.
};

class FileDialogHost final : public storage::FileDialogs {
 public:
  using LogFn = std::function<void(const std::string&)>;
  /// `prompt` in and out: the terminal of a run in a window, or null (headless, or no terminal): a dialog
  /// without an answer given ahead is then cancelled.
  FileDialogHost(std::istream* promptIn, std::ostream* promptOut, LogFn log);

  /// Appends an answer for a later dialog. An open answer given with `joinGroup` equal to the last one's joins
  /// it (several files of one dialog: the replay file's open lines of one tick).
  void give(DialogAnswer answer, int64_t joinGroup = -1);
  size_t pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return answers_.size();
  }

  /// True when the next dialog would prompt: no answer given ahead, and a terminal to ask at.
  bool answersLater() override;

  /// The next answer, or the prompt's. Paths are made absolute against the current folder; a save destination
  /// that is a folder gets the default name. An answer for the other kind cancels the dialog (and is used up).
  std::vector<std::string> openFiles(bool multiple, const std::vector<storage::FileDialogFilter>& filters,
                                     const std::string& initialPath) override;
  std::string saveDestination(const std::string& defaultName, const std::string& initialPath) override;

 private:
  bool next(DialogAnswer::Kind kind, DialogAnswer* out);
  std::string prompt(const std::string& question);

  mutable std::mutex lock_;  ///< guards the answers: a prompting dialog runs on the request's thread
  std::deque<DialogAnswer> answers_;
  int64_t lastGroup_ = -1;
  std::istream* in_;
  std::ostream* out_;
  LogFn log_;
};

/// An answer of the command line (--open-answer PATH, --save-answer PATH): an empty path cancels.
DialogAnswer commandLineAnswer(bool save, const std::string& path);

}  // namespace qz::host
