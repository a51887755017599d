#pragma once
// The host program's command line.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz {

struct HostOptions {
  std::string bundle;        ///< Bundle folder or root SWF file.
  bool headless = false;     ///< Asked for; a display that cannot open also leads here.
  int32_t width = 0;         ///< 0: the content's own size.
  int32_t height = 0;
  int64_t frames = -1;       ///< Display-link ticks to run; -1: until the application ends.
  int64_t screenshotEvery = 0;
  std::vector<int64_t> screenshotAt;
  std::string inputFile;
  uint64_t seed = 0;         ///< Seed of the random draws: headless always, in a window when given.
  bool seedGiven = false;
  std::string dataDir;       ///< Empty: the default data root.
  std::string microphoneFile;  ///< A WAV file the one microphone hears (headless runs and tests).
  /// --open-answer PATH and --save-answer PATH in their order: answers of the file dialogs content opens (true
  /// for a save dialog's); an empty path cancels that dialog.
  std::vector<std::pair<bool, std::string>> dialogAnswers;
  /// --camera FILE: a Y4M clip that stands in for the cameras (empty: the machine's).
  std::string cameraClip;
  /// --deny camera,microphone: the kinds whose permission this run refuses.
  bool denyCamera = false;
  bool denyMicrophone = false;
  bool help = false;
  /// --debugger: the player allows a remote debugger; --debug-port N (listen
  /// for it on N, 0 for its default port) and --debug-host HOST (connect to
  /// it there) imply it.
  bool debugger = false;
  int32_t debugPort = -1;
  std::string debugHost;
  /// Stage3D devices submit their clears and draws from a worker thread (the platform's choice; runs that
  /// compare the two ways turn it off).
  bool threadedSubmission3D = true;
  /// What follows the first "--": the application's own arguments, given to
  /// content with its launch.
  std::vector<std::string> contentArgs;
};

/// Reads `args` (without the program name). False with `error` set to one
/// line saying what is wrong.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);

/// The usage text of --help.
const char* hostUsage();

/// The data root: `dataDir` when given, else $XDG_DATA_HOME/<appId>, else
/// $HOME/.local/share/<appId>; empty when none can be named.
std::string dataRoot(const std::string& dataDir, const std::string& appId);
/// The application id the data root is named after.
constexpr const char* kApplicationId = "qzruntime";

}  // namespace qz
