/*
 * Runs the application headless inside a test process and lets the test reach its live script
 * objects. The constructor settles the data folder, registers the compiled script records,
 * launches the controller and plays the warm-up frames; the destructor takes these down again.
 * Work on script objects goes through enter(), which hands its callback an AotBody, and the
 * late-bound helpers at the top need that AotBody to read, write, call or construct by name. After
 * construction this class plays frames only in tick(), tickUntil() and tap().
 */
#include "support/app/AppRun.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"
#include "vm/core/String.h"
#include "app_block.h"
#ifdef QZ_APP_RECOGNISER_WORKER
#include "vecl_block.h"
#endif

namespace qz {

namespace {

Multiname publicName(AotBody& cx, const char* text, const char* package = "") {
  VmCore* core = cx.core();
  Namespace* ns = core->uniqueNamespace(
      core->makeNamespace(core->internLatin1Chars(package), static_cast<uint32_t>(NamespaceKind::Public), 0));
  return Multiname(core->versionNamespace(ns, kApiMaxVersion), core->internLatin1Chars(text));
}

}  // namespace

ScriptValue getPublic(AotBody& cx, ScriptValue object, const char* name) {
  Multiname n = publicName(cx, name);
  return aotGetProperty(cx, object, &n);
}

void setPublic(AotBody& cx, ScriptValue object, const char* name, ScriptValue value) {
  Multiname n = publicName(cx, name);
  aotSetProperty(cx, object, &n, value);
}

ScriptValue callPublic(AotBody& cx, ScriptValue object, const char* name, std::initializer_list<ScriptValue> args) {
  Multiname n = publicName(cx, name);
  RootedList<ScriptValue> argv;
  // Slot 0 is the receiver and the count includes it, so getChildAt with one argument passes 2.
  // The list is rooted because the call may run script code, and that may collect.
  argv.push_back(object);
  for (ScriptValue a : args) argv.push_back(a);
  return aotCallProperty(cx, &n, int32_t(argv.size()), argv.data());
}

ScriptValue constructPublic(AotBody& cx, const char* qualified, std::initializer_list<ScriptValue> args) {
  std::string text(qualified);
  // Split at the last dot: "pryle.display.Sprite" gives package "pryle.display" and name "Sprite".
  // Without a dot, npos + 1 wraps to 0 and the whole text is the name, in the empty package.
  size_t dot = text.rfind('.');
  std::string package = dot == std::string::npos ? "" : text.substr(0, dot);
  Multiname n = publicName(cx, text.substr(dot + 1).c_str(), package.c_str());
  ScriptValue cls = aotGetProperty(cx, aotFindPropertyStrict(cx, &n, nullptr, 0, -1), &n);
  RootedList<ScriptValue> argv;
  argv.push_back(cls);
  for (ScriptValue a : args) argv.push_back(a);
  return aotConstructValue(cx, cls, int32_t(argv.size()), argv.data());
}

std::string AppRun::builtBundle(Product product) {
  return product == Product::DragAndDrop ? QZ_APP_BUNDLE_DIR "-dragdrop" : QZ_APP_BUNDLE_DIR;
}

AppRun::AppRun() : AppRun(Options{}) {}

AppRun::AppRun(const Options& options, const std::string& dataDir) : options_(options), dataDir_(dataDir) {
  if (dataDir_.empty()) {
    char pattern[] = "/tmp/qzapprun-XXXXXX";
    // Without a folder app_ stays null and launched_ false, so a test has to ask launched() before
    // it calls anything that goes through app_.
    if (!mkdtemp(pattern)) return;
    dataDir_ = pattern;
    ownsDir_ = true;
  }
  registerAotStubRecord(&qz_aot_app_record);
#ifdef QZ_APP_RECOGNISER_WORKER
  registerAotStubRecord(&qz_aot_vecl_record);
#endif
  HostOptions o;
  o.bundle = options.bundle.empty() ? builtBundle(options.product) : options.bundle;
  o.headless = true;
  o.width = options.width;
  o.height = options.height;
  o.dataDir = dataDir_;
  app_ = std::make_unique<AppController>(o, true, [this](const std::string& line) { log_ += line + "\n"; });
  launched_ = app_->launch();
  if (launched_) tick(options.warmTicks);
}

AppRun::~AppRun() {
  // Reset by hand, and first: log_ is declared after app_, so it would be destroyed before the
  // controller whose log callback appends to it. The records and folders below also have to
  // outlast the controller.
  app_.reset();
  unregisterAotStubRecord(&qz_aot_app_record);
#ifdef QZ_APP_RECOGNISER_WORKER
  unregisterAotStubRecord(&qz_aot_vecl_record);
#endif
  std::error_code ec;
  // A folder the caller passed stays, so that a second run can read it. The error code keeps a
  // failed removal from throwing out of the destructor.
  if (ownsDir_) std::filesystem::remove_all(dataDir_, ec);
  if (!frameDir_.empty()) std::filesystem::remove_all(frameDir_, ec);
}

ScriptObject* AppRun::root() const {
  return static_cast<ScriptObject*>(app_->mainStage()->rootNode()->scriptObject());
}

void AppRun::tick(int n) {
  for (int i = 0; i < n; ++i) app_->tick();
}

bool AppRun::tickUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // The deadline is checked before a frame, not during it, so one slow frame can overrun it. A
    // condition met by that last frame still counts, since `done` is asked again first.
    if (std::chrono::steady_clock::now() > end) return false;
    app_->tick();
  }
  return true;
}

bool AppRun::enter(const std::function<void(AotBody&, ScriptObject*)>& work) {
  ScriptObject* main = root();
  if (!main) return false;
  // Set only after `work` returns. A script error jumps to the handler below and leaves it false,
  // even when runEntered() itself reports success.
  bool finished = false;
  lastError_.clear();
  bool ran = runEntered([&] {
    GCEnterScope enter(app_->player()->collector());
    VmCore* core = main->core();
    guardScript(
        core, kTryFrameNative,
        [&] {
          AotBody cx(main->dispatchTable()->initEnv());
          work(cx, main);
          finished = true;
        },
        [&](ThrownValue* thrown) {
          ScriptValue v = thrown->value();
          // A thrown string is the message itself. An object is replaced by its string form, then
          // by its stack trace if that is a string. Any other value, such as a number, keeps the
          // fixed text.
          lastError_ = isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : "a script error";
          if (isObjectValue(v)) {
            AotBody cx(main->dispatchTable()->initEnv());
            lastError_ = Utf8StringCopy(cx.toStr(v)).c_str();
            // The stack, where the runtime keeps one, shows which body raised it.
            ScriptValue stack = callPublic(cx, v, "getStackTrace");
            if (isStringValue(stack)) lastError_ = Utf8StringCopy(valueString(stack)).c_str();
          }
        });
  });
  return ran && finished;
}

std::vector<std::string> AppRun::visibleTexts() {
  std::vector<std::string> texts;
  // The result of enter() is dropped: if a script error ends the walk, the texts gathered so far
  // are returned and lastError() tells why.
  enter([&](AotBody& cx, ScriptObject* main) {
    using namespace abc_app;  // the block's literals
    ScriptValue textField = cx.lex("pryle.text::TextField"_name), sprite = cx.lex("pryle.display::Sprite"_name);
    std::function<void(ScriptValue)> walk = [&](ScriptValue o) {
      // A hidden object ends its branch, so its children are never asked. Text fields are leaves,
      // and an object that is neither a text field nor a sprite is passed over with all it holds.
      if (getPublic(cx, o, "visible") != kTrueValue) return;
      if (aotInstanceOf(cx.env(), o, textField)) {
        texts.push_back(Utf8StringCopy(cx.toStr(getPublic(cx, o, "text"))).c_str());
        return;
      }
      if (!aotInstanceOf(cx.env(), o, sprite)) return;
      int32_t n = cx.toInt(getPublic(cx, o, "numChildren"));
      for (int32_t i = 0; i < n; ++i) walk(callPublic(cx, o, "getChildAt", {cx.box(i)}));
    };
    walk(objectToValue(main));
  });
  return texts;
}

std::string AppRun::writeFrame(const std::string& name) {
  // A folder of this run's own unless the looker names one: runs at once never read each other's picture.
  const char* dir = std::getenv("QZ_TEST_OUTPUT_DIR");
  std::string folder;
  if (dir && *dir) {
    folder = dir;
  } else {
    // Made once and kept for later frames; the destructor removes it.
    if (frameDir_.empty()) {
      char pattern[] = "/tmp/qzframes-XXXXXX";
      if (!mkdtemp(pattern)) return std::string();
      frameDir_ = pattern;
    }
    folder = frameDir_;
  }
  // Written aside and renamed into place, so that a reader of the name finds a whole picture.
  std::string path = folder + "/" + name + ".png";
  // The process id keeps two runs that share an output folder from writing the same partial file.
  // It sits beside its target because a rename cannot cross file systems.
  std::string aside = path + ".part-" + std::to_string(getpid());
  std::string error;
  if (!app_->surface().writePng(aside, error)) return std::string();
  std::error_code ec;
  std::filesystem::rename(aside, path, ec);
  return ec ? std::string() : path;
}

void AppRun::screenPoint(double x, double y, float& sx, float& sy) const {
  // The smaller ratio fits the whole design area, and the space left over is halved into margins.
  // On a 1000 x 800 screen the scale is 0.78125, the picture is 625 high and starts at 87.5, so
  // design point (640, 400) lands on (500, 400).
  double scale = std::min(options_.width / 1280.0, options_.height / 800.0);
  sx = float((options_.width - 1280.0 * scale) * 0.5 + x * scale);
  sy = float((options_.height - 800.0 * scale) * 0.5 + y * scale);
}

void AppRun::tap(double x, double y) {
  float sx = 0, sy = 0;
  screenPoint(x, y, sx, sy);
  app_->pointerDown(sx, sy);
  // A frame between press and release lets the application see them apart; the one after the
  // release plays its effect before tap() returns.
  tick();
  app_->pointerUp(sx, sy);
  tick();
}

}  // namespace qz
