#pragma once
// The host program: options, the bundle, then a window or a headless run.

#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class AppController;
class StageSurface;
struct HostOptions;

/// Exit codes: 0 done, 2 bad command line, 3 the content could not start,
/// 4 a file or folder of the run (input, screenshot, the data folder) failed.
enum HostExit : int { kExitOk = 0, kExitUsage = 2, kExitContent = 3, kExitFiles = 4 };

/// A window the host can present in, as the window stand-in offers it.
/// `run` drives the controller until the window closes or the frames are
/// done, and answers the exit code; false from `open` (with `error`) sends
/// the host headless.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual bool open(int width, int height, const std::string& title, std::string& error) = 0;
  virtual int run(AppController& app) = 0;
};

struct HostMainHooks {
  /// Output lines (the log); stderr when empty.
  std::function<void(const std::string&)> log;
  /// Standard output (usage text); stdout when empty.
  std::function<void(const std::string&)> out;
  /// Makes the window of a windowed run; none means headless only.
  std::function<std::unique_ptr<HostWindow>()> makeWindow;
  /// Whether a display is there to open a window on.
  std::function<bool()> displayPresent;
};

/// Runs the host with `args` (without the program name); answers the exit code.
int hostMain(const std::vector<std::string>& args, const HostMainHooks& hooks);

/// What a run does besides ticking, from its options: the replay file's
/// input at its frames and the screenshots asked for.
class RunPlan {
 public:
  using LogFn = std::function<void(const std::string&)>;
  RunPlan();
  ~RunPlan();
  /// Reads the replay file and makes the screenshot folder: 0, or the exit
  /// code after logging what failed.
  int prepare(const HostOptions& options, const LogFn& log);
  /// Hands on the input of every line up to `frame`.
  void deliverInput(AppController& app, int64_t frame);
  bool wantsShot(int64_t frame) const;
  /// Writes `shown` as frame `frame`'s PNG; false after logging a failure.
  bool writeShot(const StageSurface& shown, int64_t frame, const LogFn& log);

 private:
  struct Events;
  std::unique_ptr<Events> events_;
  size_t next_ = 0;
  int64_t every_ = 0;
  std::vector<int64_t> at_;
  std::string folder_;
};

/// The headless run of a launched controller: `frames` ticks on its virtual
/// clock with scripted input and screenshots from its options.
int runHeadless(AppController& app, const std::function<void(const std::string&)>& log);

}  // namespace qz
