#include "host/ios/HostMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/ios/AppController.h"
#include "host/ios/ExitSignals.h"
#include "host/ios/FileDialogHost.h"
#include "host/ios/InputScript.h"
#include "host/ios/MicrophoneHost.h"
#include "memory/heap/EnterFrame.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/avfoundation/Y4mReader.h"
#include "platform/corelocation/LocationManager.h"
#include "platform/coremotion/MotionManager.h"

namespace qz {

namespace {

constexpr size_t kMaxInputFile = 64u << 20;

// mkdir -p: false with `error` set when a part cannot be made.
bool makeFolders(const std::string& path, std::string& error) {
  std::string part;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    part = path.substr(0, pos);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot make the folder '" + part + "': " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "'" + path + "' is not a folder";
    return false;
  }
  return true;
}

// The data root made when missing and written to once: a file made, written and removed. False with `error` set
// when any step fails.
bool makeWritableFolder(const std::string& path, std::string& error) {
  if (!makeFolders(path, error)) return false;
  std::string probe = path + "/.qzhost-write-check-XXXXXX";
  int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write in the folder '" + path + "': " + std::strerror(errno);
    return false;
  }
  const char byte = 0;
  const bool written = write(fd, &byte, 1) == 1 && fsync(fd) == 0;
  const int writeErrno = errno;
  close(fd);
  unlink(probe.c_str());
  if (!written) {
    error = "cannot write in the folder '" + path + "': " + std::strerror(writeErrno);
    return false;
  }
  return true;
}

bool readInput(const std::string& path, std::vector<ScriptedInput>& events, std::string& error) {
  // A folder opens as a stream that reads nothing: it would pass for an empty script.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "the input file '" + path + "' is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the input file '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  if (s.size() > kMaxInputFile) {
    error = "the input file '" + path + "' is larger than 64 MiB";
    return false;
  }
  std::string why;
  if (!parseInputScript(s, events, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// The modifier flag a modifier key's usage holds (left and right alike), or null.
bool* modifierOf(KeyModifiers& held, int32_t usage) {
  switch (usage) {
    case 224: case 228: return &held.control;
    case 225: case 229: return &held.shift;
    case 226: case 230: return &held.alternate;
    case 227: case 231: return &held.command;
    default: return nullptr;
  }
}

// The run's sensors are the input script's alone: headless runs repeat,
// whatever the machine has.
void replaySensors() {
  platform::MotionManager::setReplayed(true);
  platform::LocationManager::setReplayed(true);
}

void replaySensor(AppController& app, const ScriptedInput& e) {
  const double now = double(app.clock().nowMillis()) / 1000;
  const std::vector<double>& v = e.values;
  auto at = [&](size_t i, double otherwise) { return i < v.size() ? v[i] : otherwise; };
  switch (e.kind) {
    case ScriptedInput::Kind::Accel: platform::MotionManager::replay(platform::AccelerometerReading{now, v[0], v[1], v[2]}); break;
    case ScriptedInput::Kind::Rotation:
      platform::MotionManager::replay(platform::AttitudeReading{now, v[0], v[1], v[2], v[3]});
      break;
    case ScriptedInput::Kind::Location: {
      platform::LocationReading r;
      r.timestamp = now;
      r.latitude = v[0], r.longitude = v[1], r.altitude = at(2, 0);
      r.horizontalAccuracy = at(3, 0), r.verticalAccuracy = at(4, -1), r.speed = at(5, -1);
      platform::LocationManager::replayLocation(r);
      break;
    }
    case ScriptedInput::Kind::Heading: platform::LocationManager::replayHeading(now, v[0]); break;
    case ScriptedInput::Kind::LocationError: platform::LocationManager::replayFailure(int32_t(v[0])); break;
    case ScriptedInput::Kind::LocationAuth: platform::LocationManager::replayAuthorization(int32_t(v[0])); break;
    default: break;
  }
}

// A replayed key carries the modifiers whose keys are held, as a keyboard reports them.
void deliver(AppController& app, const ScriptedInput& e, KeyModifiers& held) {
  bool* modifier = nullptr;
  switch (e.kind) {
    // Pointer 1 is the mouse pointer; the others are fingers of their own.
    case ScriptedInput::Kind::PointerDown:
      e.pointer == 1 ? app.pointerDown(e.x, e.y) : app.touchBegan(e.pointer, e.x, e.y);
      break;
    case ScriptedInput::Kind::PointerMove:
      e.pointer == 1 ? app.pointerMove(e.x, e.y) : app.touchMoved(e.pointer, e.x, e.y);
      break;
    case ScriptedInput::Kind::PointerUp:
      e.pointer == 1 ? app.pointerUp(e.x, e.y) : app.touchEnded(e.pointer, e.x, e.y);
      break;
    case ScriptedInput::Kind::SecondaryDown: app.secondaryButton(true, e.x, e.y); break;
    case ScriptedInput::Kind::SecondaryUp: app.secondaryButton(false, e.x, e.y); break;
    case ScriptedInput::Kind::Menu: app.chooseMenuItem(e.menuPath); break;
    case ScriptedInput::Kind::KeyDown:
      if ((modifier = modifierOf(held, e.usage))) *modifier = true;
      app.keyPress(e.usage, e.characters, held, true);
      break;
    case ScriptedInput::Kind::KeyUp:
      if ((modifier = modifierOf(held, e.usage))) *modifier = false;
      app.keyPress(e.usage, e.characters, held, false);
      break;
    case ScriptedInput::Kind::Compose: app.textComposition(e.characters, e.cursor, e.length); break;
    case ScriptedInput::Kind::Commit: app.textCommitted(e.characters); break;
    case ScriptedInput::Kind::Turn: app.turnDevice(e.orientation); break;
    // Sensor readings carry the tick's time, as the device stamps its own.
    case ScriptedInput::Kind::Accel:
    case ScriptedInput::Kind::Rotation:
    case ScriptedInput::Kind::Location:
    case ScriptedInput::Kind::Heading:
    case ScriptedInput::Kind::LocationError:
    case ScriptedInput::Kind::LocationAuth: replaySensor(app, e); break;
    // Game controllers as the window's reports them.
    case ScriptedInput::Kind::PadAdd: app.controllerConnected(e.pad, e.characters); break;
    case ScriptedInput::Kind::PadControl: app.controllerValue(e.pad, e.control, e.controlValue); break;
    case ScriptedInput::Kind::PadPause: app.controllerPaused(e.pad); break;
    case ScriptedInput::Kind::PadRemove: app.controllerDisconnected(e.pad); break;
    case ScriptedInput::Kind::DialogOpen:
    case ScriptedInput::Kind::DialogSave:
    case ScriptedInput::Kind::DialogCancel: {
      host::DialogAnswer answer;
      answer.kind = e.kind == ScriptedInput::Kind::DialogOpen   ? host::DialogAnswer::Kind::Open
                    : e.kind == ScriptedInput::Kind::DialogSave ? host::DialogAnswer::Kind::Save
                                                                : host::DialogAnswer::Kind::Cancel;
      if (!e.characters.empty()) answer.paths.push_back(e.characters);
      if (host::FileDialogHost* dialogs = app.fileDialogs()) dialogs->give(std::move(answer), e.frame);
      break;
    }
  }
}

std::string screenshotPath(const std::string& folder, int64_t frame) {
  char name[48];
  std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(frame));
  return folder + name;
}

}  // namespace

struct RunPlan::Events {
  std::vector<ScriptedInput> list;
  KeyModifiers held;
};

RunPlan::RunPlan() : events_(std::make_unique<Events>()) {}
RunPlan::~RunPlan() = default;

int RunPlan::prepare(const HostOptions& o, const LogFn& log) {
  std::string error;
  if (!o.inputFile.empty() && !readInput(o.inputFile, events_->list, error)) {
    log(error);
    return kExitFiles;
  }
  if (hasSensorInput(events_->list)) replaySensors();
  // The camera clip must read before the run starts: a damaged one is a file error.
  if (!o.cameraClip.empty()) {
    platform::Y4mReader clip;
    if (!clip.openFile(o.cameraClip)) {
      log("--camera " + o.cameraClip + ": " + clip.error());
      return kExitFiles;
    }
    platform::setCameraClip(o.cameraClip);
  }
  every_ = o.screenshotEvery;
  at_ = o.screenshotAt;
  if (every_ > 0 || !at_.empty()) {
    std::string root = dataRoot(o.dataDir, kApplicationId);
    if (root.empty()) {
      log("no data root: give --data-dir");
      return kExitFiles;
    }
    folder_ = root + "/screenshots";
    if (!makeFolders(folder_, error)) {
      log(error);
      return kExitFiles;
    }
  }
  return kExitOk;
}

void RunPlan::deliverInput(AppController& app, int64_t frame) {
  const std::vector<ScriptedInput>& list = events_->list;
  while (next_ < list.size() && list[next_].frame <= frame) deliver(app, list[next_++], events_->held);
}

bool RunPlan::wantsShot(int64_t frame) const {
  return (every_ > 0 && frame % every_ == 0) || std::find(at_.begin(), at_.end(), frame) != at_.end();
}

bool RunPlan::writeShot(const StageSurface& shown, int64_t frame, const LogFn& log) {
  std::string path = screenshotPath(folder_, frame), error;
  if (!shown.writePng(path, error)) {
    log(error);
    return false;
  }
  log("frame " + std::to_string(frame) + " written to " + path);
  return true;
}

namespace {

// The host's frame is the controller's, held from its launch to its exit
// sequence: an out-of-memory abort anywhere in the runtime unwinds to here,
// where the controller shuts the player down and the run ends with 128.
template <class F>
void untilOutOfMemory(AppController& app, F&& work) {
  try {
    std::forward<F>(work)();
  } catch (const AbortUnwind&) {
    app.outOfMemory();
  }
}

}  // namespace

int runHeadless(AppController& app, const std::function<void(const std::string&)>& log) {
  RunPlan plan;
  if (int rc = plan.prepare(app.options(), log)) return rc;
  const HostOptions& o = app.options();
  for (int64_t frame = 1; o.frames < 0 || frame <= o.frames; ++frame) {
    if (app.terminated()) break;
    plan.deliverInput(app, frame);
    app.tick();
    if (plan.wantsShot(frame) && !plan.writeShot(app.presented(), frame, log)) return kExitFiles;
  }
  return kExitOk;
}

int hostMain(const std::vector<std::string>& args, const HostMainHooks& hooks) {
  auto log = [&](const std::string& line) {
    if (hooks.log) {
      hooks.log(line);
    } else {
      std::fprintf(stderr, "qzhost: %s\n", line.c_str());
    }
  };
  auto out = [&](const std::string& text) {
    if (hooks.out) {
      hooks.out(text);
    } else {
      std::fputs(text.c_str(), stdout);
    }
  };
  HostOptions options;
  std::string error;
  if (!parseHostOptions(args, options, error)) {
    log(error + " (--help lists the options)");
    return kExitUsage;
  }
  if (options.help) {
    out(hostUsage());
    return kExitOk;
  }

  // Headless, nothing but --frames (or the application) ends the run.
  auto headlessCheck = [&]() {
    if (options.frames < 0 && options.screenshotEvery > 0) {
      log("--screenshot-every needs --frames when running headless: the run would never end (--help lists the "
          "options)");
      return false;
    }
    return true;
  };
  // What the application keeps (the child's progress) lives under the data root: one that cannot be made or
  // written ends the run here, before a window opens, rather than losing every save with only log lines to say so.
  if (const std::string root = dataRoot(options.dataDir, kApplicationId); !root.empty()) {
    if (!makeWritableFolder(root, error)) {
      log("the data folder cannot be used: " + error + " (give --data-dir a folder that can be written)");
      return kExitFiles;
    }
  }
  // A microphone file that cannot be heard ends the run before it starts.
  if (!options.microphoneFile.empty()) {
    if (!host::makeFileMicrophone(options.microphoneFile, nullptr, error)) {
      log("the microphone file '" + options.microphoneFile + "' cannot be used: " + error);
      return kExitFiles;
    }
  }
  const bool displayMissing = !hooks.makeWindow || (hooks.displayPresent && !hooks.displayPresent());
  if ((options.headless || displayMissing) && !headlessCheck()) return kExitUsage;
  std::unique_ptr<HostWindow> window;
  if (!options.headless) {
    if (displayMissing) {
      log("no display: running headless");
    } else {
      window = hooks.makeWindow();
    }
  }
  // From here on SIGINT and SIGTERM end the run as the application's own exit does.
  host::ExitSignalScope signals;
  if (!window) replaySensors();
  AppController app(options, window == nullptr, log);
  bool launched = false;
  untilOutOfMemory(app, [&] { launched = app.launch(); });
  if (app.ranOutOfMemory()) return kOutOfMemoryExit;
  if (!launched) return kExitContent;
  if (window) {
    if (!window->open(app.surface().width(), app.surface().height(), "qzhost", error)) {
      log("cannot open a window (" + error + "): running headless");
      window.reset();
      if (!headlessCheck()) return kExitUsage;
      replaySensors();
      app.clock().makeVirtual();
    }
  }
  if (!window) {
    // Without a window nothing else ends the run: a virtual clock never
    // waits, so the run needs its length.
    if (options.frames < 0 && options.screenshotEvery == 0 && options.screenshotAt.empty() && options.inputFile.empty()) {
      log("headless without --frames: running until the application ends");
    }
    int rc = kExitOk;
    untilOutOfMemory(app, [&] {
      rc = runHeadless(app, log);
      app.willTerminate();
    });
    return app.exitRequested() ? app.exitCode() : rc;
  }
  int rc = kExitOk;
  untilOutOfMemory(app, [&] {
    rc = window->run(app);
    app.willTerminate();
  });
  return app.exitRequested() ? app.exitCode() : rc;
}

}  // namespace qz
