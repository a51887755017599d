// The bundle strip's drag threshold, by replayed pointer input on a window of twice the design size (a screen pixel is
// half a design unit): a finger that moves exactly 10 units and is lifted on the app button it went down on switches
// apps; one that moves 10.5 units is a drag and does not, and 17 ms after it a tap switches again.
#include <gtest/gtest.h>

#include <string>

#include "app/AppSettings.h"
#include "app/BitmapButton.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/SelectionView.h"
#include "host/ios/AppController.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

double scrNumber(AotBody& cx, ScriptValue o, const char* n) { return cx.toNumber(getPublic(cx, o, n)); }

TEST(SelectionScrollTest, AMoveOfTenUnitsIsATapAndOfTenAndAHalfADrag) {
  AppRun run(AppRun::Options{.width = 2560, .height = 1600});
  ASSERT_TRUE(run.launched());
  ScriptObject* made = nullptr;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    main.mSelectionView().disableInteractivity();
    settings.MULTI_APP_BUNDLE(true);
    settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING(true);
    for (int n = 2; n <= 8; ++n) {
      setPublic(cx, objectToValue(reinterpret_cast<ScriptObject*>(settings.raw())),
                ("APP" + std::to_string(n) + "_ENABLED").c_str(), cx.box(true));
    }
    // The apps switched to run this build's configuration.
    settings.mAppConfig2(settings.mCurrentAppConfig());
    settings.mAppConfig3(settings.mCurrentAppConfig());
    main.mGameEngine().setSelectedApp(1);
    settings.MULTI_APP_CURRENT_APP(1);
    as::SelectionView view = as::SelectionView::make(cx, main);
    setPublic(cx, main.mSelectionView().value(), "visible", cx.box(false));
    main.mMainView().disableInteractivity();
    callPublic(cx, objectToValue(root), "addChild", {view.value()});
    view.activate();
    made = view.raw();
  })) << run.lastError();
  run.tick(2);
  // A touch on app `app`'s button, moved by `units` design units down and lifted there.
  auto touch = [&](int app, double units) {
    double x = 0, y = 0;
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject*) {
      as::SelectionView view(made);
      as::BitmapButton buttons[] = {view.mApp2BundleButton(), view.mApp3BundleButton()};
      ScriptValue b = buttons[app - 2].value();
      ScriptValue box = callPublic(cx, b, "getBounds", {getPublic(cx, view.value(), "stage")});
      // The middle of the button in screen pixels, as a whole pixel.
      x = scrNumber(cx, box, "x") + scrNumber(cx, box, "width") / 2;
      y = scrNumber(cx, box, "y") + scrNumber(cx, box, "height") / 2;
    })) << run.lastError();
    float sx = float(int(x)), sy = float(int(y));
    AppController& c = run.controller();
    c.pointerDown(sx, sy);
    run.tick();
    c.pointerMove(sx, sy + float(units * 2));
    run.tick();
    c.pointerUp(sx, sy + float(units * 2));
    run.tick();
  };
  auto current = [&] {
    int32_t app = 0;
    EXPECT_TRUE(run.enter([&](AotBody& cx, ScriptObject*) { app = as::AppSettingsClass::of(cx).MULTI_APP_CURRENT_APP(); }));
    return app;
  };
  touch(2, 10);
  EXPECT_EQ(current(), 2) << "10 units: a tap";
  touch(3, 10.5);
  EXPECT_EQ(current(), 2) << "10.5 units: a drag, no tap";
  run.tick(2);  // 17 ms on
  touch(3, 0);
  EXPECT_EQ(current(), 3) << "taps work again";
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
    as::SelectionView(made).disableInteractivity();
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    settings.MULTI_APP_BUNDLE(false);
    settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING(false);
    (void)root;
  })) << run.lastError();
}

}  // namespace
}  // namespace qz
