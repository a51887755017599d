#pragma once
// What the physics games' tests share: starting a game of a kind on the exercise screen as the level map does,
// replaying pointer input from a replay file, and frames of a layer without drawing them.

#include <fstream>
#include <functional>
#include <string>

#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "host/ios/HostOptions.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz::physics_test {

using namespace abc_app;  // the block's literals

inline as::GameView screenOf(ScriptObject* main) { return as::Main(main).mGameView(); }

/// Switches the configuration to the game `enable` selects and activates `level` of it, as the level map does.
inline void startLevel(AotBody& cx, ScriptObject* main, void (*enable)(as::AppSettingsClass), uint32_t level) {
  as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
  enable(settings);
  as::AppConfig::cast(cx, objectToValue(settings.mCurrentAppConfig())).onBundleBtn1Click();
  setPublic(cx, getPublic(cx, objectToValue(main), "mSelectionView"), "visible", kFalseValue);
  as::GameView gv = screenOf(main);
  gv.mTaskManager().step2Start(settings.GAME_MODE(), as::Main(main).mGameEngine().getGameTaskType());
  gv.activate(level);
}

/// Plays the pointer lines of a replay file (frames counted from 1 at the call), one tick per frame up to `frames`.
inline bool replay(AppRun& run, const std::string& lines, int64_t frames) {
  std::string path = run.dataDir() + "/replay.txt";
  std::ofstream(path) << lines;
  HostOptions o;
  o.inputFile = path;
  RunPlan plan;
  if (plan.prepare(o, [](const std::string&) {}) != kExitOk) return false;
  for (int64_t frame = 1; frame <= frames; ++frame) {
    plan.deliverInput(run.controller(), frame);
    run.tick();
  }
  return true;
}

/// A drag of the bird from `from` to `to` in design pixels of a 1280 x 800 screen: down, `steps` moves, up.
inline std::string drag(double fromX, double fromY, double toX, double toY, int steps = 4) {
  std::string lines = "# drag the bird\n1 down " + std::to_string(fromX) + " " + std::to_string(fromY) + "\n";
  for (int i = 1; i <= steps; ++i) {
    double t = double(i) / steps;
    lines += std::to_string(1 + i) + " move " + std::to_string(fromX + (toX - fromX) * t) + " " +
             std::to_string(fromY + (toY - fromY) * t) + "\n";
  }
  lines += std::to_string(2 + steps) + " up " + std::to_string(toX) + " " + std::to_string(toY) + "\n";
  return lines;
}

inline double num(AotBody& cx, ScriptObject* o, const char* name) {
  return cx.toNumber(getPublic(cx, objectToValue(o), name));
}
inline bool visible(AotBody& cx, ScriptObject* o) { return getPublic(cx, objectToValue(o), "visible") == kTrueValue; }
inline int32_t children(AotBody& cx, ScriptObject* o) { return int32_t(num(cx, o, "numChildren")); }
inline bool listens(AotBody& cx, ScriptObject* o, const char* type) {
  return callPublic(cx, objectToValue(o), "hasEventListener",
                    {stringToValue(cx.core()->internLatin1Chars(type))}) == kTrueValue;
}

}  // namespace qz::physics_test
