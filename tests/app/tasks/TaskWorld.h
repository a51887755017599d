// A headless start of the application, in whose exercise screen the task managers and displays run as the screen
// drives them: a manager is installed as the screen's pair before its level starts.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app_block.h"

namespace qz::apptest {
using namespace abc_app;  // the block's literals

class TaskWorld {
 public:
  explicit TaskWorld(uint64_t seed = 7, int width = 1280, int height = 800) {
    char pattern[] = "/tmp/qztasks-XXXXXX";
    dir_ = mkdtemp(pattern) ? pattern : "/tmp";
    registerAotStubRecord(&qz_aot_app_record);
    // The bundle without the recogniser worker: the tasks take their answers from the tests, not from writing.
    std::error_code ec;
    std::filesystem::copy(QZ_APP_BUNDLE_DIR, dir_ + "/bundle", std::filesystem::copy_options::recursive, ec);
    std::filesystem::remove_all(dir_ + "/bundle/workers", ec);
    HostOptions o;
    o.bundle = dir_ + "/bundle";
    o.headless = true;
    o.width = width;
    o.height = height;
    o.seed = seed;
    o.seedGiven = true;
    o.dataDir = dir_;
    app_ = std::make_unique<AppController>(o, true, [this](const std::string& line) { log_ += line + "\n"; });
    launched_ = app_->launch();
    for (int i = 0; launched_ && i < 3; ++i) app_->tick();
    if (launched_) root_ = static_cast<ScriptObject*>(app_->mainStage()->rootNode()->scriptObject());
    // The tests' answers stand in for the recogniser the bundle leaves out: the screen keeps its boards.
    if (root_) {
      (void)runEntered([&] {
        GCEnterScope enter(app_->player()->collector());
        abc_app::as::Main(root_).mGameView().mRecogniserMissing(false);
      });
    }
  }
  ~TaskWorld() {
    app_.reset();
    unregisterAotStubRecord(&qz_aot_app_record);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  bool ready() const { return launched_ && root_ != nullptr; }
  const std::string& log() const { return log_; }
  AppController& app() { return *app_; }
  const std::string& dir() const { return dir_; }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) app_->tick();
  }
  /// The last presented frame as PNG under $QZ_TEST_OUTPUT_DIR (else this world's own folder); its path.
  std::string writeFrame(const std::string& name) {
    const char* out = std::getenv("QZ_TEST_OUTPUT_DIR");
    std::string path = (out && *out ? std::string(out) : dir_) + "/" + name + ".png", error;
    return app_->surface().writePng(path, error) ? path : std::string();
  }

  /// Runs `work` entered, in a frame of the application block's own.
  void run(const std::function<void(AotBody&, abc_app::as::Main)>& work) {
    if (!root_) return;
    ASSERT_TRUE(runEntered([&] {
      GCEnterScope enter(app_->player()->collector());
      AotBody cx(root_->dispatchTable()->initEnv());
      work(cx, abc_app::as::Main(root_));
    }));
  }

  /// Installs `manager` and its display in the exercise screen, as the registry does, and starts its level:
  /// the screen's setNextTask then generates the first task.
  template <class M>
  static void start(AotBody& cx, abc_app::as::Main main, M manager, int32_t mode, int32_t type) {
    ScriptValue view = cx.box(main.mGameView());
    cx.set(view, "mTaskManager"_name, cx.box(manager));
    cx.set(view, "mTaskRenderer"_name, cx.box(manager.mNativeTaskRenderer()));
    manager.step2Start(mode, type);
  }

  /// Configures a manager for a level as the standard start does, without asking the screen for a task: for
  /// runs of the generator alone, which spare the display's work of a start.
  template <class M>
  static void configure(abc_app::as::Main main, M manager, int32_t mode, int32_t type) {
    manager.mConfigTaskMode(mode);
    manager.mTaskMode(mode);
    manager.mConfigTaskType(type);
    manager.mTaskType(type);
    manager.mTaskRange(main.mGameEngine().getGameTaskRange());
    manager.resetDontRepeatArray();
  }

  /// A definition by its qualified name, through the application domain.
  ScriptValue definition(AotBody& cx, const char* name) {
    ScriptValue domain = cx.get(cx.lex("pryle.system::ApplicationDomain"_name), "currentDomain"_name);
    return cx.call(domain, "getDefinition"_name, root_->core()->newStringFromCString(name));
  }

  /// An answer array: status 0, six positions, minus flag, comma position.
  static ScriptValue answer(AotBody& cx, std::initializer_list<int32_t> positions, int32_t minus = -1,
                            int32_t comma = -1) {
    ScriptValue a = cx.newArray();
    cx.setAt(a, 0, 0);
    uint32_t i = 1;
    for (int32_t p : positions) cx.setAt(a, i++, p);
    while (i <= 6) cx.setAt(a, i++, -1);
    cx.setAt(a, 7, minus);
    cx.setAt(a, 8, comma);
    return a;
  }
  /// The answer array of a written number: its digits, a minus sign before a negative one, a comma where
  /// the text has one ("12,5").
  static ScriptValue written(AotBody& cx, const std::string& text) {
    ScriptValue a = cx.newArray();
    cx.setAt(a, 0, 0);
    uint32_t i = 1;
    int32_t minus = -1, comma = -1, digits = 0;
    for (char c : text) {
      if (c == '-') minus = 1;
      if (c == ',') comma = digits;
      if (c >= '0' && c <= '9') {
        cx.setAt(a, i++, int32_t(c - '0'));
        ++digits;
      }
    }
    while (i <= 6) cx.setAt(a, i++, -1);
    cx.setAt(a, 7, minus);
    cx.setAt(a, 8, comma);
    return a;
  }
  static ArrayObject* array(ScriptValue v) { return static_cast<ArrayObject*>(valueObject(v)); }

 private:
  std::string dir_, log_;
  std::unique_ptr<AppController> app_;
  bool launched_ = false;
  ScriptObject* root_ = nullptr;
};

}  // namespace qz::apptest
