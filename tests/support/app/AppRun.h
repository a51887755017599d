#pragma once
// A headless run of the application from its built bundle, for the application's tests: the host's controller
// on a virtual clock, a data root of its own, and entry into the running player for work on its objects.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vm/exec/AotBody.h"

namespace qz {

class AppController;
class ScriptObject;

namespace abc_app::as {
struct Main;
}

/// Late-bound access by a public name, for test code that names what no body of the block names (the pool
/// literals `"x"_name` exist only for names the bodies use). Each may run script code.
ScriptValue getPublic(AotBody& cx, ScriptValue object, const char* name);
void setPublic(AotBody& cx, ScriptValue object, const char* name, ScriptValue value);
ScriptValue callPublic(AotBody& cx, ScriptValue object, const char* name, std::initializer_list<ScriptValue> args = {});
/// A new object of the class `qualified` ("pryle.display.Sprite").
ScriptValue constructPublic(AotBody& cx, const char* qualified, std::initializer_list<ScriptValue> args = {});

class AppRun {
 public:
  /// Which product's bundle is launched: this build's, or the drag-and-drop build's beside it.
  enum class Product { Multiplication, DragAndDrop };
  struct Options {
    int width = 1280, height = 800;
    int warmTicks = 3;  ///< Frames played before the constructor returns.
    Product product = Product::Multiplication;
    std::string bundle = {};  ///< A bundle folder of the test's own; empty: the product's built one.
  };
  /// Launches the bundle with a fresh data root (or `dataDir` when given, so that a second run reads what the
  /// first stored). Check launched() before anything else.
  AppRun();
  explicit AppRun(const Options& options, const std::string& dataDir = "");
  ~AppRun();
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  /// The product's bundle folder as the build writes it.
  static std::string builtBundle(Product product = Product::Multiplication);

  bool launched() const { return launched_; }
  const std::string& dataDir() const { return dataDir_; }
  AppController& controller() { return *app_; }
  /// The document object, Main.
  ScriptObject* root() const;
  /// Plays `n` frames.
  void tick(int n = 1);
  /// Plays frames until `done` answers true (asked before each frame) or `seconds` of wall time passed, for what the
  /// application waits on a thread for (the worker's file is read on one): no frame count is long enough on every
  /// machine. False when `done` never answered true.
  bool tickUntil(const std::function<bool()>& done, double seconds = 60);
  /// Runs `work` inside the player with a frame of the application block; false when it did not run to its end
  /// (a script error escaped it).
  bool enter(const std::function<void(AotBody& cx, ScriptObject* main)>& work);
  /// Every line the application logged (its traces included), in order.
  const std::string& log() const { return log_; }
  /// The text of the script error that ended the last enter(), empty when none did.
  const std::string& lastError() const { return lastError_; }
  /// The texts of every text field the child can see: shown, with every sprite above it shown, from Main down.
  std::vector<std::string> visibleTexts();
  /// The last presented frame as PNG under the test output folder ($QZ_TEST_OUTPUT_DIR, else a temporary folder
  /// of this run's, removed with it); answers the path, empty on failure.
  std::string writeFrame(const std::string& name);
  /// Design point (x, y) of the 1280 x 800 area in screen pixels, after the application's scale and margins.
  void screenPoint(double x, double y, float& sx, float& sy) const;
  /// A touch at a design point: down and up on the next frames.
  void tap(double x, double y);

 private:
  Options options_;
  std::string dataDir_;
  bool ownsDir_ = false;
  std::string frameDir_;  ///< Made at the first frame written without an output folder.
  bool launched_ = false;
  std::unique_ptr<AppController> app_;
  std::string lastError_;
  std::string log_;
};

}  // namespace qz
