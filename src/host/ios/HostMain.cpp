#include "host/ios/HostMain.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/ios/AppController.h"
#include "host/ios/InputScript.h"

namespace qz {

namespace {

constexpr const char* kApplicationId = "qzruntime";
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

bool readInput(const std::string& path, std::vector<ScriptedInput>& events, std::string& error) {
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

void deliver(AppController& app, const ScriptedInput& e) {
  switch (e.kind) {
    case ScriptedInput::Kind::PointerDown: app.pointerDown(e.x, e.y); break;
    case ScriptedInput::Kind::PointerMove: app.pointerMove(e.x, e.y); break;
    case ScriptedInput::Kind::PointerUp: app.pointerUp(e.x, e.y); break;
    case ScriptedInput::Kind::KeyDown: app.keyPress(e.usage, e.characters, {}, true); break;
    case ScriptedInput::Kind::KeyUp: app.keyPress(e.usage, e.characters, {}, false); break;
  }
}

std::string screenshotPath(const std::string& folder, int64_t frame) {
  char name[48];
  std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(frame));
  return folder + name;
}

}  // namespace

int runHeadless(AppController& app, const std::function<void(const std::string&)>& log) {
  const HostOptions& o = app.options();
  std::vector<ScriptedInput> events;
  std::string error;
  if (!o.inputFile.empty() && !readInput(o.inputFile, events, error)) {
    log(error);
    return kExitFiles;
  }
  std::string shots;
  if (o.screenshotEvery > 0 || !o.screenshotAt.empty()) {
    std::string root = dataRoot(o.dataDir, kApplicationId);
    if (root.empty()) {
      log("no data root: give --data-dir");
      return kExitFiles;
    }
    shots = root + "/screenshots";
    if (!makeFolders(shots, error)) {
      log(error);
      return kExitFiles;
    }
  }
  size_t next = 0;
  for (int64_t frame = 1; o.frames < 0 || frame <= o.frames; ++frame) {
    if (app.terminated()) break;
    while (next < events.size() && events[next].frame <= frame) deliver(app, events[next++]);
    app.tick();
    bool shoot = (o.screenshotEvery > 0 && frame % o.screenshotEvery == 0) ||
                 std::find(o.screenshotAt.begin(), o.screenshotAt.end(), frame) != o.screenshotAt.end();
    if (shoot) {
      std::string path = screenshotPath(shots, frame);
      if (!app.surface().writePng(path, error)) {
        log(error);
        return kExitFiles;
      }
      log("frame " + std::to_string(frame) + " written to " + path);
    }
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

  std::unique_ptr<HostWindow> window;
  if (!options.headless) {
    if (!hooks.makeWindow || (hooks.displayPresent && !hooks.displayPresent())) {
      log("no display: running headless");
    } else {
      window = hooks.makeWindow();
    }
  }
  AppController app(options, window == nullptr, log);
  if (!app.launch()) return kExitContent;
  if (window) {
    if (!window->open(app.surface().width(), app.surface().height(), "qzhost", error)) {
      log("cannot open a window (" + error + "): running headless");
      window.reset();
    }
  }
  if (!window) {
    // Without a window nothing else ends the run: a virtual clock never
    // waits, so the run needs its length.
    if (options.frames < 0 && options.screenshotEvery == 0 && options.screenshotAt.empty() && options.inputFile.empty()) {
      log("headless without --frames: running until the application ends");
    }
    int rc = runHeadless(app, log);
    app.willTerminate();
    return rc;
  }
  int rc = window->run(app);
  app.willTerminate();
  return rc;
}

}  // namespace qz
