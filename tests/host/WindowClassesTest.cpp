// NativeWindowInitOptions and NativeWindow as content sees them: a player
// whose main stage gets the device's window from the player's platform
// factory, as the host gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "host/ios/NativeWindow.h"
#include "host/ios/PermissionManager.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlatformFactory.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "services/windows/MenuClasses.h"
#include "services/windows/WindowClasses.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_apilib;

// Stands in for the screen's window: 100 by 80 points, key as soon as it is made key, and with
// each display state request written down. Its size is what the device's window reports as its
// first bounds.
struct Screen : host::ScreenWindow {
  bool key = false;
  // A desktop's window answers later: the requests wait for the test's report.
  bool answersLater = false;
  std::vector<int32_t> requests;
  void requestDisplayState(int32_t state) override {
    requests.push_back(state);
    // The base class answers a request at once. With answersLater set the request is only noted,
    // and the window stays in its old state until the test calls reportDisplayState.
    if (!answersLater) ScreenWindow::requestDisplayState(state);
  }
  bool isKeyWindow() const override { return key; }
  void makeKeyAndVisible() override { key = true; }
  int32_t width() const override { return 100; }
  int32_t height() const override { return 80; }
  void setFrame(int32_t, int32_t) override {}
};

// The device's window, noting the edges a resize asked for and whether
// moves are listened for.
struct DeviceWindow : host::IosPlatformWindow {
  using IosPlatformWindow::IosPlatformWindow;
  std::vector<int32_t> edges;
  // One entry for each call from the window, so a test sees repeated reports as well as the last
  // value.
  std::vector<bool> moveListening;
  bool startResize(int32_t edge) override {
    edges.push_back(edge);
    return false;
  }
  void setMoveEventsWanted(bool wanted) override { moveListening.push_back(wanted); }
  // A platform that keeps the menu it is given, when asked to.
  bool keepsMenus = false;
  // Borrowed: the platform menu belongs to the script menu's side, and this pointer just remembers
  // which one was handed over.
  menus::PlatformMenu* kept = nullptr;
  menus::PlatformMenu* menu() const override { return kept; }
  void setMenu(menus::PlatformMenu* m) override {
    // Without keepsMenus the menu is dropped and menu() goes on giving null, which script reads as
    // no menu. With it, a null argument clears the kept one.
    if (keepsMenus) kept = m;
  }
};

// Gives the device's window to the first window script makes, as the host does.
struct DeviceFactory : PlatformFactory {
  // Borrowed from the fixture, which owns the window and sets this before the player's first tick.
  host::IosPlatformWindow* window = nullptr;
  NativeWindow* createNativeWindow(PlatformInterface*, WindowDisplay*, NativeWindow*) override {
    // A window that already has a script object is taken, so a second NativeWindow gets null here
    // and its constructor fails with 1001.
    return window && !window->scriptObject() ? window : nullptr;
  }
};

// The frame is in twips, 20 to the pixel: 2000 by 1600 is 100 by 80 pixels, the same size as the
// stage and the screen window.
test::SwfBuilder emptyMovie() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 2000, 0, 1600};
  swf.tags.showFrame();
  return swf;
}

// Builds a player with a 100 by 80 stage and gives it a factory that hands out one device window.
// The helpers reach script classes by index and members by name, so the tests read like content.
// They have to be used inside inPlayer, as they run script code.
class WindowClassesTest : public ::testing::Test {
 protected:
  WindowClassesTest() : stage(emptyMovie(), 100, 80) {
    host::WindowServices s;
    s.mainQueue = &queue;
    s.enterRuntime = [] { return true; };
    window = std::make_unique<DeviceWindow>(std::move(s), nullptr);
    window->setScreenWindow(&screen);
    // The player takes the factory over, but the factory only points at the window. It is
    // installed before the tick, so it is in place before any script can make a window.
    auto factory = std::make_unique<DeviceFactory>();
    factory->window = window.get();
    stage.world.player().setPlatformFactory(std::move(factory));
    stage.tick();
  }
  ~WindowClassesTest() override {
    // The host's window goes with the host, after the player's objects.
    if (auto* w = dynamic_cast<host::WindowObject*>(window->scriptObject())) w->detach();
  }

  ScriptValue s(const char* t) { return stringToValue(stage.str(t)); }
  // The null value is spelled out before the conversion, so a null and the string "null" look the
  // same in an expectation.
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(stage.core(), v)); }
  ScriptValue cls(int32_t index) { return objectToValue(stage.top()->apiClasses()->get(uint32_t(index))); }
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args = {}) {
    ClassClosure* c = stage.top()->apiClasses()->get(uint32_t(index));
    // Slot 0 holds the class and the arguments follow from slot 1, while argc counts the arguments
    // alone: a Rectangle is made with argc 4 and argv[1] to argv[4]. The array has room for seven
    // arguments.
    ScriptValue argv[8] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  ScriptValue options() { return make(kClass_NativeWindowInitOptions); }
  ScriptValue newWindow() { return make(kClass_NativeWindow, {options()}); }
  ScriptValue rect(double x, double y, double w, double h) {
    return make(kClass_Rectangle, {doubleToValue(stage.core(), x), doubleToValue(stage.core(), y),
                                   doubleToValue(stage.core(), w), doubleToValue(stage.core(), h)});
  }
  ScriptValue point(double x, double y) {
    return make(kClass_Point, {doubleToValue(stage.core(), x), doubleToValue(stage.core(), y)});
  }
  // Gives "x,y widthxheight", such as "5,6 50x40".
  std::string describe(ScriptValue r) {
    return text(get(r, "x")) + "," + text(get(r, "y")) + " " + text(get(r, "width")) + "x" + text(get(r, "height"));
  }
  ScriptValue get(ScriptValue o, const char* name) { return stage.get(o, name); }
  void set(ScriptValue o, const char* name, ScriptValue v) { stage.set(o, name, v); }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    return stage.call(o, name, args);
  }
  template <class Body>
  test::Thrown thrown(Body&& body) {
    return stage.thrown(std::forward<Body>(body));
  }
  ScriptValue stageObject() { return stage.object(stage.stage->stageNode()); }

  // Members are destroyed in reverse order, so the device's window goes before the stage and the
  // script objects that live with it. That is why the destructor detaches the script object first.
  test::StageWorld stage;
  host::MainThreadQueue queue;
  Screen screen;
  std::unique_ptr<DeviceWindow> window;
};

TEST_F(WindowClassesTest, OptionsStartAtTheirDefaultsAndTakeOnlyNamesOfTheirTables) {
  test::inPlayer(stage.world.player(), [&] {
    ScriptValue o = options();
    EXPECT_EQ(text(get(o, "type")), "normal");
    EXPECT_EQ(text(get(o, "systemChrome")), "standard");
    EXPECT_EQ(text(get(o, "renderMode")), "auto");
    EXPECT_EQ(text(get(o, "transparent")), "false");
    for (const char* flag : {"minimizable", "maximizable", "resizable"}) EXPECT_EQ(text(get(o, flag)), "true") << flag;
    EXPECT_EQ(text(get(o, "owner")), "null");
    struct Row {
      const char* property;
      const char* value;
      const char* reads;  // what it reads after; the value before stays on a refusal
      int32_t error;
    } rows[] = {
        {"type", "modal", "modal", 0},           {"type", "embedded", "embedded", 0},
        {"type", "Normal", "normal", 2004},      {"systemChrome", "utility", "utility", 0},
        {"systemChrome", "none", "none", 0},     {"systemChrome", "nothing", "standard", 2004},
        {"renderMode", "direct", "direct", 0},   {"renderMode", "GPU", "auto", 2004},
    };
    for (const Row& row : rows) {
      // New options for each row: a refused value then reads as the property's default, not as
      // what an earlier row set. The names are case-sensitive, so "Normal" and "GPU" are refused.
      ScriptValue fresh = options();
      test::Thrown t = thrown([&] { set(fresh, row.property, s(row.value)); });
      EXPECT_EQ(t.id, row.error) << row.property << " " << row.value;
      EXPECT_EQ(text(get(fresh, row.property)), row.reads) << row.property << " " << row.value;
    }
    // A null type counts as an unknown name, 2004, where null options given to the window's
    // constructor are 2007.
    EXPECT_EQ(thrown([&] { set(options(), "type", kNullObjectValue); }).id, 2004);
    // The constant classes name the values.
    EXPECT_EQ(text(get(cls(kClass_NativeWindowResize), "NONE")), "");
    EXPECT_EQ(text(get(cls(kClass_NativeWindowResize), "BOTTOM_RIGHT")), "BR");
    EXPECT_EQ(text(get(cls(kClass_NativeWindowType), "LIGHTWEIGHT")), "lightweight");
    EXPECT_EQ(text(get(cls(kClass_NativeWindowSystemChrome), "ALTERNATE")), "alternate");
    EXPECT_EQ(text(get(cls(kClass_NativeWindowRenderMode), "DIRECT")), "direct");
    EXPECT_EQ(text(get(cls(kClass_NativeWindowDisplayState), "MINIMIZED")), "minimized");
  });
}

TEST_F(WindowClassesTest, TheFirstWindowTakesTheMainStageAndTheDevicesWindowAndNoOtherCanBeMade) {
  test::inPlayer(stage.world.player(), [&] {
    ScriptValue windowClass = cls(kClass_NativeWindow);
    EXPECT_EQ(text(get(windowClass, "isSupported")), "true");
    EXPECT_EQ(text(get(stageObject(), "nativeWindow")), "null") << "no window yet";
    // Settings a window cannot have are refused before anything is made.
    ScriptValue transparent = options();
    set(transparent, "transparent", kTrueValue);
    // The options keep their default "standard" chrome, so the transparent flag alone breaks the
    // rule; the lightweight type below does so in the same way.
    EXPECT_EQ(thrown([&] { make(kClass_NativeWindow, {transparent}); }).message,
              "Illegal window settings.  Transparent windows are only supported when systemChrome is set to "
              "\"none\".");
    ScriptValue light = options();
    set(light, "type", s("lightweight"));
    test::Thrown t = thrown([&] { make(kClass_NativeWindow, {light}); });
    EXPECT_EQ(t.message,
              "Illegal window settings.  Lightweight windows are only supported when systemChrome is set to "
              "\"none\".");
    // This error carries its message without a number.
    EXPECT_EQ(t.id, 0);
    EXPECT_EQ(thrown([&] { make(kClass_NativeWindow, {kNullObjectValue}); }).id, 2007);
    // The refusals have to come before the factory is asked. Had one of them taken the device's
    // window, the valid construction below would find it gone.
    EXPECT_EQ(window->scriptObject(), nullptr);

    ScriptValue w = newWindow();
    // Both sides are brought to the same interface type before they are compared, since the bases
    // of one object can lie at different addresses.
    EXPECT_EQ(window->scriptObject(), dynamic_cast<host::WindowScriptObject*>(valueObject(w)));
    EXPECT_EQ(get(w, "stage"), stageObject());
    EXPECT_EQ(get(stageObject(), "nativeWindow"), w);
    EXPECT_EQ(host::initialWindow(stage.top()), valueObject(w));
    EXPECT_EQ(text(get(w, "closed")), "false");
    // A second window: the render mode first, then the refusal.
    ScriptValue gpu = options();
    set(gpu, "renderMode", s("gpu"));
    // Any second window is refused, yet this one fails with 1508 and the one with default options
    // with 1001, which shows that the render mode is checked earlier.
    t = thrown([&] { make(kClass_NativeWindow, {gpu}); });
    EXPECT_EQ(t.id, 1508);
    EXPECT_EQ(t.className, "IllegalOperationError");
    t = thrown([&] { newWindow(); });
    EXPECT_EQ(t.id, 1001);
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(get(stageObject(), "nativeWindow"), w) << "the first window stays";
  });
}

TEST_F(WindowClassesTest, TheDevicesWindowAnswersWithItsFixedValues) {
  test::inPlayer(stage.world.player(), [&] {
    ScriptValue w = newWindow();
    set(w, "title", s("Sums"));
    // The title that was set is not kept: the getter answers with the string "NULL" in capitals,
    // unlike the lower-case "null" the helper writes for a null value.
    EXPECT_EQ(text(get(w, "title")), "NULL");
    EXPECT_EQ(describe(get(w, "bounds")), "0,0 100x80") << "the key window's size";
    set(w, "bounds", rect(5, 6, 50, 40));
    EXPECT_EQ(describe(get(w, "bounds")), "5,6 50x40");
    set(w, "x", doubleToValue(stage.core(), 20.6));
    // 20.6 is rounded to 21; cutting off the fraction would give 20.
    EXPECT_EQ(describe(get(w, "bounds")), "21,6 50x40") << "x moves the window, the width stays";
    set(w, "height", intToValue(30));
    EXPECT_EQ(text(get(w, "height")), "30");
    EXPECT_EQ(thrown([&] { set(w, "bounds", kNullObjectValue); }).id, 2007);
    // A rectangle that holds a NaN is a bad value, 2004, while a missing rectangle is a null
    // argument, 2007.
    EXPECT_EQ(thrown([&] { set(w, "bounds", rect(0, std::nan(""), 1, 1)); }).id, 2004);
    EXPECT_EQ(thrown([&] { set(w, "x", doubleToValue(stage.core(), std::nan(""))); }).id, 2004);
    EXPECT_EQ(text(get(w, "displayState")), "normal");
    EXPECT_EQ(text(call(w, "startMove")), "false");
    EXPECT_EQ(text(call(w, "orderToFront")), "true");
    EXPECT_EQ(text(call(w, "orderToBack")), "true");
    EXPECT_EQ(text(get(w, "alwaysInFront")), "true");
    EXPECT_EQ(text(get(get(w, "minSize"), "x")) + "," + text(get(get(w, "minSize"), "y")), "0,0");
    EXPECT_EQ(text(get(get(w, "maxSize"), "x")) + "," + text(get(get(w, "maxSize"), "y")), "320,480");
    // A largest size below the bounds shrinks them; a smallest size above them does not grow them.
    set(w, "bounds", rect(0, 0, 400, 500));
    set(w, "maxSize", point(1000, 1000));
    // The largest size asked for, 1000 by 1000, is not taken over. The limit stays at 320 by 480
    // and setting it still cuts the bounds from 400 by 500.
    EXPECT_EQ(describe(get(w, "bounds")), "0,0 320x480") << "the platform keeps its largest size";
    set(w, "minSize", point(900, 900));
    EXPECT_EQ(describe(get(w, "bounds")), "0,0 320x480");
    EXPECT_EQ(thrown([&] { set(w, "minSize", kNullObjectValue); }).id, 2007);
    // Requested visibility is the script's; the device always shows its window.
    EXPECT_EQ(text(get(w, "visible")), "false");
    EXPECT_EQ(text(get(w, "actualVisibility")), "true");
    set(w, "visible", kFalseValue);
    EXPECT_EQ(text(get(w, "actualVisibility")), "true");
    EXPECT_EQ(text(get(w, "type")), "normal");
    EXPECT_EQ(text(get(w, "systemChrome")), "standard");
    EXPECT_EQ(text(get(w, "renderMode")), "auto");
    // No menus here.
    set(w, "menu", objectToValue(stage.top()->builtinClass(int32_t(BuiltinClass::Object))->prototype()));
    EXPECT_EQ(text(get(w, "menu")), "null");
    // A null point gives null back instead of an error.
    EXPECT_EQ(text(call(w, "globalToScreen", {kNullObjectValue})), "null");
    EXPECT_EQ(text(get(call(w, "globalToScreen", {point(7, 8)}), "y")), "8");
    ScriptValue owned = call(w, "listOwnedWindows");
    EXPECT_EQ(text(get(owned, "length")), "0");
    EXPECT_EQ(thrown([&] { call(owned, "push", {w}); }).id, 1126) << "the list cannot grow";
    // Ordering against itself or nothing.
    EXPECT_EQ(text(call(w, "orderInFrontOf", {w})), "false");
    // Ordering against null throws 1009, not the 2007 that null bounds give.
    EXPECT_EQ(thrown([&] { call(w, "orderInFrontOf", {kNullObjectValue}); }).id, 1009);
    EXPECT_EQ(text(call(w, "orderInBackOf", {w})), "true") << "a window is not its own owner";
    ScriptValue windowClass = cls(kClass_NativeWindow);
    EXPECT_EQ(text(get(get(windowClass, "systemMinSize"), "x")), "2");
    EXPECT_EQ(text(get(windowClass, "supportsMenu")), "false");
    EXPECT_EQ(text(get(windowClass, "supportsTransparency")), "true");
  });
}

// What the window class tells of the platform is the application's to know:
// other content gets a SecurityError naming the privilege.
TEST_F(WindowClassesTest, TheWindowPrivilegeIsTheApplications) {
  struct Row {
    const char* url;
    bool allowed;
  } rows[] = {{"app:/main.swf", true}, {"http://example.test/a.swf", false}, {"/tmp/local.swf", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    test::inPlayer(stage.world.player(), [&] {
      SecurityContext* context = stage.world.player().securityRegistry().contextForUrl(row.url, 30, true);
      // The context is current until the end of the block, so the next row starts from the
      // player's former one again.
      CurrentSecurityContextScope scope(&stage.world.player(), context);
      ScriptValue windowClass = cls(kClass_NativeWindow);
      for (const char* member : {"supportsMenu", "supportsTransparency", "systemMinSize", "systemMaxSize"}) {
        test::Thrown t = thrown([&] { get(windowClass, member); });
        // An allowed row has to read all four members without an error; a refused row has to fail
        // on each of them, not just on the first.
        EXPECT_EQ(t.thrown, !row.allowed) << member;
        if (!row.allowed) {
          EXPECT_EQ(t.className, "SecurityError") << member;
        }
      }
      // Asked in the same context that was refused above, so this member is shown to skip the
      // privilege check.
      EXPECT_EQ(text(get(windowClass, "isSupported")), "true") << "asking whether windows exist needs nothing";
    });
  }
}

TEST_F(WindowClassesTest, ResizeEdgesAreReadByTheContentsApiVersion) {
  // The letters are bits: L 16, R 32, T 64, B 128, so "TL" is 64 + 16 = 80 and "BR" is 128 + 32 =
  // 160. At level 7 they are gathered one by one in either case and unknown letters are skipped:
  // "xB" gives 128, and even the opposite edges "LR" give 48. At level 8 only proper edge names
  // pass.
  struct Row {
    int32_t level;
    const char* edge;
    int32_t bits;  // -1: refused with 2004
  } rows[] = {{7, "LR", 48}, {7, "tl", 80}, {7, "xB", 128}, {7, "", 0},  {8, "LR", -1}, {8, "tl", -1},
              {8, "TB", -1}, {8, "BRT", -1}, {8, "TL", 80}, {8, "BR", 160}, {8, "", 0}};
  test::inPlayer(stage.world.player(), [&] {
    ScriptValue w = newWindow();
    // The level is set on the core the whole test shares, so it is kept here and put back before
    // the default edge is checked.
    int32_t before = stage.core()->apiVersion();
    for (const Row& row : rows) {
      stage.core()->setApiVersion(row.level);
      window->edges.clear();
      test::Thrown t = thrown([&] { call(w, "startResize", {s(row.edge)}); });
      if (row.bits < 0) {
        EXPECT_EQ(t.id, 2004) << row.level << " " << row.edge;
        // A refused edge never gets as far as the platform.
        EXPECT_TRUE(window->edges.empty());
      } else {
        EXPECT_FALSE(t.thrown) << row.level << " " << row.edge << " " << t.message;
        EXPECT_EQ(window->edges, std::vector<int32_t>{row.bits}) << row.level << " " << row.edge;
      }
    }
    stage.core()->setApiVersion(before);
    window->edges.clear();
    call(w, "startResize");
    EXPECT_EQ(window->edges, std::vector<int32_t>{160}) << "bottom right by default";
    // Null is told apart from an unknown name: 2007 here, 2004 in the table.
    EXPECT_EQ(thrown([&] { call(w, "startResize", {kNullObjectValue}); }).id, 2007);
  });
}

// The window hands its menu's platform menu to the platform and reads the
// platform's menu back as script: the device's window keeps none (null);
// a platform that keeps it gives back the very NativeMenu that was set. The
// native application's menu makes the platform menu and reads null.
TEST_F(WindowClassesTest, AWindowsMenuGoesToThePlatformAndComesBackAsItsScriptMenu) {
  ScriptValue w = 0, m = 0;
  // The values outlive the block that fills them and sit in plain C++ variables, so their memory
  // is registered with the collector. They start at 0 because the roots are in force before
  // anything is assigned.
  CollectorRoot held(stage.world.player().collector(), &w, sizeof w);
  CollectorRoot heldMenu(stage.world.player().collector(), &m, sizeof m);
  test::inPlayer(stage.world.player(), [&] {
    w = newWindow();
    m = make(kClass_NativeMenu);
    auto* native = dynamic_cast<menus::MenuObject*>(valueObject(m));
    ASSERT_NE(native, nullptr);
    set(w, "menu", m);
    EXPECT_EQ(text(get(w, "menu")), "null") << "the device's window keeps no menu";
    // The script menu makes its platform menu when it is first handed over, even if the platform
    // then drops it. The next hand-over uses the same one.
    EXPECT_NE(native->existingPlatformMenu(), nullptr) << "made when handed over";
    window->keepsMenus = true;
    set(w, "menu", m);
    EXPECT_EQ(window->kept, native->existingPlatformMenu());
    EXPECT_EQ(get(w, "menu"), m);
    set(w, "menu", kNullObjectValue);
    // A null script menu reaches the platform as a null pointer, which clears what it kept.
    EXPECT_EQ(window->kept, nullptr);
    EXPECT_EQ(text(get(w, "menu")), "null");
    ScriptValue other = make(kClass_NativeMenu);
    ScriptValue app = get(cls(kClass_NativeApplication), "nativeApplication");
    set(app, "menu", other);
    EXPECT_EQ(text(get(app, "menu")), "null");
    EXPECT_NE(dynamic_cast<menus::MenuObject*>(valueObject(other))->existingPlatformMenu(), nullptr);
  });
}

TEST_F(WindowClassesTest, ActivationAndClosingReachTheWindowsListenersOnce) {
  ScriptValue w = 0, heard = 0;
  CollectorRoot held(stage.world.player().collector(), &w, sizeof w);
  CollectorRoot heldLog(stage.world.player().collector(), &heard, sizeof heard);
  test::inPlayer(stage.world.player(), [&] {
    w = newWindow();
    heard = stage.listen(w, {"activate", "deactivate", "closing", "close"});
    call(w, "activate");
    EXPECT_TRUE(screen.key);
    EXPECT_EQ(text(get(w, "active")), "true");
    EXPECT_EQ(text(get(w, "visible")), "true") << "activation shows the window";
    window->deactivateFromHost();
    window->activateFromHost();
    // Reading the log also empties it, so the later checks see only what came after this one. The
    // host's two calls raise the same events as script's activate.
    EXPECT_EQ(stage.heard(heard), "activate deactivate activate");
    // The platform hears whether moves are listened for, while any listener of either kind stays.
    ScriptValue f = stage.pushOf(heard);
    call(w, "addEventListener", {s("move"), f});
    call(w, "addEventListener", {s("moving"), f});
    call(w, "removeEventListener", {s("move"), f});
    call(w, "removeEventListener", {s("moving"), f});
    call(w, "addEventListener", {s("resize"), f});
    // Adding "move" and then "moving" reports true twice. Removing "move" reports true, since
    // "moving" is still heard, and removing that reports false. The "resize" listener adds no
    // entry.
    EXPECT_EQ(window->moveListening, (std::vector<bool>{true, true, true, false}));
    // Closing: the events come at the next turn, once, and cannot be held back.
    call(w, "close");
    call(w, "close");
    // Closing has just been queued, so neither event has come and the window still reads as open.
    EXPECT_EQ(stage.heard(heard), "");
    EXPECT_EQ(text(get(w, "closed")), "false");
  });
  // Two calls to close left one task, so the events come once.
  EXPECT_EQ(queue.drain(), 1u);
  test::inPlayer(stage.world.player(), [&] {
    EXPECT_EQ(stage.heard(heard), "closing close");
    EXPECT_EQ(text(get(w, "closed")), "true");
    test::Thrown t = thrown([&] { get(w, "title"); });
    EXPECT_EQ(t.id, 3200);
    EXPECT_EQ(t.className, "IllegalOperationError");
    // The closed window refuses this setter with 2004, not with the 3200 that title and activate
    // give.
    EXPECT_EQ(thrown([&] { set(w, "alwaysInFront", kTrueValue); }).id, 2004);
    EXPECT_EQ(thrown([&] { call(w, "activate"); }).id, 3200);
  });
  // The refused calls on the closed window queued nothing.
  EXPECT_EQ(queue.drain(), 0u);
}


// The headless window is virtual: a state script asks for comes at once,
// after a "displayStateChanging" a listener may refuse, then
// "displayStateChange" with the same states. A change the window system
// made itself cannot be refused.
TEST_F(WindowClassesTest, DisplayStatesChangeWithTheirEventsInOrder) {
  ScriptValue w = 0, heard = 0;
  CollectorRoot held(stage.world.player().collector(), &w, sizeof w);
  CollectorRoot heldListener(stage.world.player().collector(), &heard, sizeof heard);
  test::inPlayer(stage.world.player(), [&] {
    test::ApiCalls api;
    api.core = stage.core();
    api.top = stage.top();
    w = newWindow();
    std::vector<std::string> seen;
    bool prevent = false;
    // The listener holds these locals by reference, so the window must not raise a display state
    // event once this block has ended.
    heard = api.listener([&](ScriptValue e) {
      // Writes "type before>after", the flags that are set, then the state the window reads at
      // that moment. The last part shows the order: the old state during "displayStateChanging",
      // the new one during "displayStateChange".
      seen.push_back(api.text(api.get(e, "type")) + " " + api.text(api.get(e, "beforeDisplayState")) + ">" +
                     api.text(api.get(e, "afterDisplayState")) +
                     (valueToBoolean(api.get(e, "cancelable")) ? " cancelable" : "") +
                     (valueToBoolean(api.get(e, "bubbles")) ? " bubbles" : "") + " reads " +
                     api.text(api.get(w, "displayState")));
      // Refusing works for script's own request. In the step reported by the window system this
      // call is made too, but the event is not cancelable and the change goes through.
      if (prevent) api.call(e, "preventDefault");
    });
    for (const char* type : {"displayStateChanging", "displayStateChange"}) {
      call(w, "addEventListener", {s(type), heard});
    }
    struct Step {
      const char* call;  // null: the window system changes to `reported` itself
      // The states are numbered 0 normal, 1 minimized and 2 maximized.
      int32_t reported;
      bool prevent;
      const char* reads;
      std::vector<std::string> events;
    } steps[] = {
        {"maximize", 0, false, "maximized",
         {"displayStateChanging normal>maximized cancelable reads normal",
          "displayStateChange normal>maximized reads maximized"}},
        {"maximize", 0, false, "maximized", {}},
        {"minimize", 0, false, "minimized",
         {"displayStateChanging maximized>minimized cancelable reads maximized",
          "displayStateChange maximized>minimized reads minimized"}},
        {"restore", 0, true, "minimized", {"displayStateChanging minimized>normal cancelable reads minimized"}},
        {"restore", 0, false, "normal",
         {"displayStateChanging minimized>normal cancelable reads minimized",
          "displayStateChange minimized>normal reads normal"}},
        {"restore", 0, false, "normal", {}},
        {nullptr, 2, true, "maximized",
         {"displayStateChanging normal>maximized reads normal", "displayStateChange normal>maximized reads maximized"}},
        {nullptr, 2, false, "maximized", {}},
        {nullptr, 7, false, "maximized", {}},
    };
    // The steps share one window and each starts in the state the step before left, so their order
    // matters. A change to the present state raises no event, and neither does the unknown state
    // 7.
    for (const Step& step : steps) {
      seen.clear();
      prevent = step.prevent;
      if (step.call) {
        call(w, step.call);
      } else {
        screen.reportDisplayState(step.reported);
      }
      std::string what = step.call ? step.call : "reported " + std::to_string(step.reported);
      EXPECT_EQ(seen, step.events) << what;
      EXPECT_EQ(text(get(w, "displayState")), step.reads) << what;
    }
    // Six script calls make three requests: the repeated maximize, the refused restore and the
    // repeated restore stop before the window is asked.
    EXPECT_EQ(screen.requests, (std::vector<int32_t>{2, 1, 0})) << "a refused change asks nothing of the window";
  });
}

// Bounds given to a minimized window restore it first. From API level 8 on
// the restore is the window system's to report, and the bounds wait for it;
// below, they are set at once. A rectangle without area leaves the window
// minimized.
TEST_F(WindowClassesTest, BoundsGivenToAMinimizedWindowFollowItsRestore) {
  // Three cases: level 8 waits for the report, level 7 sets the bounds at once, and a width of 0
  // at level 8 sets them at once without asking for a restore.
  struct Row {
    int32_t level;
    double width;
    bool restores;
    const char* beforeReport;
  } rows[] = {{8, 50, true, "0,0 100x80"}, {7, 50, true, "5,6 50x40"}, {8, 0, false, "5,6 0x40"}};
  test::inPlayer(stage.world.player(), [&] {
    ScriptValue w = newWindow();
    int32_t level = stage.core()->apiVersion();
    for (const Row& row : rows) {
      std::string what = std::to_string(row.level) + " " + std::to_string(int(row.width));
      // While the row is prepared the window answers at once, so restore and minimize are complete
      // before the bounds are given. Only then are the level changed and the answers held back.
      screen.answersLater = false;
      call(w, "restore");
      set(w, "bounds", rect(0, 0, 100, 80));
      call(w, "minimize");
      ASSERT_EQ(text(get(w, "displayState")), "minimized");
      stage.core()->setApiVersion(row.level);
      screen.answersLater = true;
      screen.requests.clear();
      set(w, "bounds", rect(5, 6, row.width, 40));
      EXPECT_EQ(screen.requests, row.restores ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << what;
      // At level 8 the old bounds still stand here, since the new ones wait. The other two rows
      // already read theirs, though the window is still minimized in all three.
      EXPECT_EQ(describe(get(w, "bounds")), row.beforeReport) << what;
      EXPECT_EQ(text(get(w, "displayState")), "minimized") << what;
      // The awaited report of the normal state: at level 8 it applies the waiting bounds, and in
      // the other rows it changes the state and leaves the bounds alone.
      screen.reportDisplayState(0);
      EXPECT_EQ(describe(get(w, "bounds")), "5,6 " + std::to_string(int(row.width)) + "x40") << what;
      // The waiting bounds hang on a "displayStateChange" listener, which has to remove itself
      // once it has run.
      EXPECT_EQ(text(call(w, "hasEventListener", {s("displayStateChange")})), "false") << what << ": the listener went";
      // Another restore sets nothing again.
      set(w, "bounds", rect(1, 1, 10, 10));
      // The window is minimized and restored by reports alone. A listener left over from before
      // would bring back "5,6 50x40" here.
      screen.reportDisplayState(1);
      screen.reportDisplayState(0);
      EXPECT_EQ(describe(get(w, "bounds")), "1,1 10x10") << what;
    }
    stage.core()->setApiVersion(level);
  });
}

// A closed window refuses the state members and hears no later report.
TEST_F(WindowClassesTest, AClosedWindowKeepsItsDisplayState) {
  ScriptValue w = 0, heard = 0;
  CollectorRoot held(stage.world.player().collector(), &w, sizeof w);
  CollectorRoot heldLog(stage.world.player().collector(), &heard, sizeof heard);
  test::inPlayer(stage.world.player(), [&] {
    w = newWindow();
    heard = stage.listen(w, {"displayStateChanging", "displayStateChange"});
    call(w, "close");
  });
  // The close takes effect in this drain; before it the window is still open and would accept the
  // state members.
  queue.drain();
  test::inPlayer(stage.world.player(), [&] {
    for (const char* member : {"minimize", "maximize", "restore"}) {
      EXPECT_EQ(thrown([&] { call(w, member); }).id, 3200) << member;
    }
    screen.reportDisplayState(1);
    EXPECT_EQ(stage.heard(heard), "");
    // The refusals come before the screen's window is asked, so no request was noted.
    EXPECT_TRUE(screen.requests.empty());
  });
}
}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The native application's edit commands press their keys on the active window's stage: the focused
// object hears each command's event (clear included, which presses delete); no active window, no command.
TEST_F(WindowClassesTest, EditCommandsReachTheFocusedObjectOfTheActiveWindowsStage) {
  ScriptValue w = 0, heard = 0, app = 0;
  // All three values are kept as roots for the whole test, as script runs many times between their
  // first and last use.
  CollectorRoot held(stage.world.player().collector(), &w, sizeof w);
  CollectorRoot heldLog(stage.world.player().collector(), &heard, sizeof heard);
  CollectorRoot heldApp(stage.world.player().collector(), &app, sizeof app);
  test::inPlayer(stage.world.player(), [&] {
    w = newWindow();
    app = get(cls(kClass_NativeApplication), "nativeApplication");
    ScriptValue sprite = make(kClass_Sprite);
    call(stageObject(), "addChild", {sprite});
    set(stageObject(), "focus", sprite);
    heard = stage.listen(sprite, {"cut", "copy", "paste", "clear", "selectAll"});
    const char* const commands[] = {"cut", "copy", "paste", "clear", "selectAll"};
    // The sprite already has the focus in this round, so the missing active window alone makes the
    // commands answer false and raise no event.
    for (const char* c : commands) EXPECT_EQ(text(call(app, c)), "false") << c << ": no active window";
    EXPECT_EQ(stage.heard(heard), "");
    call(w, "activate");
    // The same commands with the same focus now answer true; activating the window is the one
    // thing that changed.
    for (const char* c : commands) EXPECT_EQ(text(call(app, c)), "true") << c;
    // Each command gave exactly one event, in the order the commands were called.
    EXPECT_EQ(stage.heard(heard), "cut copy paste clear selectAll");
  });
}

}  // namespace
}  // namespace qz
