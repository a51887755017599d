// Compiled bodies of Main, the document class: the application's start-up,
// the fit of the 1280 x 800 design to the screen and the recogniser worker.
#include "app/Main.h"

#include <memory>
#include <string>

#include "app/AppConfig.h"
#include "app/AppConfigDragAndDrop.h"
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/DragAndDropTaskView.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/InfoView.h"
#include "app/MainView.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/AppUrls.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/object/ScriptObject.h"
#include "vm/core/String.h"

namespace qz::abc_app {
using namespace as;

namespace {

// A display object made by a constructor of the API library.
DisplayObject* displayObject(ScriptValue v) { return static_cast<DisplayObject*>(valueObject(v)); }

bool languageIs(String* language, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    if (language && language->equalsCString(code)) return true;
  }
  return false;
}

// A background layer: smoothing on, its top-left corner at (-300, -100) unless moved, added hidden or shown.
void addLayer(AotBody& cx, Main self, DisplayObject* layer, bool visible) {
  ScriptValue v = cx.box(static_cast<ScriptObject*>(layer));
  cx.set(v, "smoothing"_name, true);
  cx.set(v, "x"_name, -300);
  cx.set(v, "y"_name, -100);
  cx.set(v, "visible"_name, visible);
  cx.call(self, "addChild"_name, v);
}

// The application id of the drag-and-drop product's bundle (content/app/bundle/).
bool isDragAndDropProduct(AotBody& cx) {
  ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
  ScriptValue id = cx.get(nativeApp, "applicationID"_name);
  return isStringValue(id) && cx.toStr(id)->equalsCString("org.qz.dragdrop");
}

void trace(AotBody& cx, PoolString line) { cx.callValue(cx.lex("trace"_name), line); }

}  // namespace

void Main_ctor(Main self, MethodEnv* env) {
  AotBody cx(env);
  // 1. The declared field values are in place; the Sprite constructor runs.
  cx.constructSuper(self);
  // 2. The application object, for every screen.
  AppSettingsClass settings = AppSettingsClass::of(cx);
  settings.mApp(self);
  // The shared text formats of the embedded fonts. NOTE: made here, before any screen, rather than in the
  // settings' class initialiser, which would have to store every key's default itself.
  cx.set(settings, "mTextFormat"_name, cx.construct(cx.lex("pryle.text::TextFormat"_name), "MainAppFont"_str));
  cx.set(settings, "mTextFormatRu"_name, cx.construct(cx.lex("pryle.text::TextFormat"_name), "MainAppFontRu"_str));
  // 3. This build's configuration, or the drag-and-drop build's when the bundle is that product's: one block
  // serves both products, and the bundle's descriptor names which one runs.
  AppConfig config = isDragAndDropProduct(cx) ? AppConfigDragAndDrop::make(cx) : AppConfig::make(cx);
  settings.mCurrentAppConfig(config);
  settings.mAppConfig1(config);
  config.config();
  // 4. Stage colour.
  ScriptValue stage = cx.get(self, "stage"_name);
  cx.set(stage, "color"_name, settings.PROMO_IMAGE_MODE() ? settings.PROMO_IMAGE_BG_COLOR()
                                                            : settings.DESIGN_MAIN_BG_COLOR());
  // 5. The first screen's code.
  self.mCurrentView(settings.BUNDLE_MODE() ? self.VIEW_SELECTION() : self.VIEW_MAIN());
  // 6. Stage set-up.
  cx.set(stage, "scaleMode"_name, "noScale"_str);
  cx.set(stage, "align"_name, "TL"_str);
  cx.call(stage, "addEventListener"_name, "resize"_str, cx.get(self, "onStageResize"_name), false, 0,
          false);
  cx.set(stage, "frameRate"_name, 60);
  // 7. Sign convention and decimal separator from the device language.
  String* language = cx.toStr(cx.get(cx.lex("pryle.system::Capabilities"_name), "language"_name));
  if (languageIs(language, {"de", "ru"})) self.mMathLocalization(AppSettings::LOCALIZATION_EU);
  if (languageIs(language, {"de", "ru", "cs", "es", "fr", "it", "nl", "pl", "pt", "tr", "sv", "da", "nb", "no"})) {
    // NOTE: the language code names Norwegian "no" and never "nb"; both write the comma.
    self.mDecimalLocalization(AppSettings::DECIMAL_LOCALIZATION_COMMA);
  }
  // 8. Leaving the application.
  ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
  if (!settings.PROMO_IMAGE_MODE()) {
    cx.call(nativeApp, "addEventListener"_name, "deactivate"_str, cx.get(self, "appDeactivate"_name), false,
            0, false);
  }
  // 9, 10. Progress store (it may replace both localisation fields) and sound player.
  self.mGameEngine(GameEngine::make(cx, cx.box(self)));
  self.mSoundManager(SoundManager::make(cx));
  // 11. Background layers.
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // The plain colour is one texel over the background's area (a bitmap of that size would hold 7.5 MB of it).
  ScriptValue plain = cx.construct(cx.lex("pryle.display::BitmapData"_name), 1, 1, false, settings.DESIGN_MAIN_BG_COLOR());
  self.mImgBgColor(displayObject(cx.construct(cx.lex("pryle.display::Bitmap"_name), plain, "auto"_str, false)));
  addLayer(cx, self, self.mImgBgColor(), false);
  ScriptValue plainLayer = cx.box(static_cast<ScriptObject*>(self.mImgBgColor()));
  cx.set(plainLayer, "scaleX"_name, settings.DESIGN_BG_IMAGE_WIDTH());
  cx.set(plainLayer, "scaleY"_name, settings.DESIGN_BG_IMAGE_HEIGHT());
  if (settings.DESIGN_USE_CUTOM_BITMAP_BACKGROUND()) {
    self.mImgBgCustom(settings.DESIGN_CUSTOM_BITMAP_BACKGROUND());
    addLayer(cx, self, self.mImgBgCustom(), true);
  } else {
    cx.set(cx.box(static_cast<ScriptObject*>(self.mImgBgColor())), "visible"_name, true);
  }
  if (settings.PROMO_IMAGE_MODE()) {
    self.mImgBgSky(displayObject(cx.construct(objectToValue(assets.ImgBgPromo()))));
  } else {
    self.mImgBgSky(displayObject(cx.construct(objectToValue(assets.ImgBg()))));
    if (settings.DESIGN_ENABLE_COLOR_TRANSFORM_OF_SKY_BG()) {
      ScriptValue sky = cx.box(static_cast<ScriptObject*>(self.mImgBgSky()));
      ScriptValue area = cx.construct(cx.lex("pryle.geom::Rectangle"_name), 0, 0, cx.get(sky, "width"_name),
                                      cx.get(sky, "height"_name));
      cx.call(cx.get(sky, "bitmapData"_name), "colorTransform"_name, area,
              cx.get(settings, "DEISGN_SKY_BG_COLOR_TRANSFORM"_name));
    }
  }
  addLayer(cx, self, self.mImgBgSky(), false);
  self.mImgBgBottom(displayObject(cx.construct(objectToValue(assets.ImgBgBottom()))));
  settings.updateColor(self.mImgBgBottom(), settings.DESIGN_BUTTON_COLOR());
  addLayer(cx, self, self.mImgBgBottom(), false);
  cx.set(cx.box(static_cast<ScriptObject*>(self.mImgBgBottom())), "y"_name, 780);
  // 12. The screens, built once for the whole run; the exercise screens hidden until a level starts.
  if (settings.BUNDLE_MODE()) {
    self.mSelectionView(SelectionView::make(cx, self));
    cx.call(self, "addChild"_name, self.mSelectionView());
  }
  self.mMainView(MainView::make(cx, self));
  cx.call(self, "addChild"_name, self.mMainView());
  self.mInfoView(InfoView::make(cx, self));
  cx.call(self, "addChild"_name, self.mInfoView());
  self.mGameView(GameView::make(cx, self));
  cx.call(self, "addChild"_name, self.mGameView());
  if (settings.ENABLE_DRAG_N_DROP_MODE()) {
    self.mDragAndDropView(DragAndDropTaskView::make(cx, self));
    cx.call(self, "addChild"_name, self.mDragAndDropView());
  }
  // 13.
  self.mMainView().addStats();
  self.setScalingAndPosition();
  // 14. The first screen: the selection screen of a bundle (on the app chosen last in a multi-app one), else the
  // level map.
  if (settings.BUNDLE_MODE()) {
    if (settings.MULTI_APP_BUNDLE()) self.mSelectionView().switchToApp(self.mGameEngine().getSelectedApp());
    self.mSelectionView().activate();
  } else {
    self.mMainView().activate();
  }
  // 15. The recogniser worker: from the packaged file on this build, else from the embedded copy.
  if (settings.IS_IOS()) {
    ScriptValue loader = cx.construct(cx.lex("pryle.display::Loader"_name));
    ScriptValue info = cx.get(loader, "contentLoaderInfo"_name);
    cx.call(info, "addEventListener"_name, "complete"_str, cx.get(self, "workerLoadComplete"_name), false,
            0, false);
    // A worker file that cannot be read is reported too (workerLoadFailed), not only a completed load.
    cx.call(info, "addEventListener"_name, "ioError"_str, cx.get(self, "workerLoadFailed"_name), false, 0,
            false);
    ScriptValue request = cx.construct(cx.lex("pryle.net::URLRequest"_name), "workers/vecl.swf"_str);
    ScriptValue domain = cx.get(cx.lex("pryle.system::ApplicationDomain"_name), "currentDomain"_name);
    ScriptValue context = cx.construct(cx.lex("pryle.system::LoaderContext"_name), false, domain, kNullObjectValue);
    cx.call(loader, "load"_name, request, context);
  } else {
    self.loadVC();
  }
  // A save that failed while the screens were built is shown over them.
  if (self.mSaveNotice() && cx.get(self.mSaveNotice(), "visible"_name) == kTrueValue) self.showSaveNotice(true);
  // 16. Screenshots on the "S" key.
  if (settings.ENABLE_SCREEN_SHOTS()) {
    cx.call(nativeApp, "addEventListener"_name, "keyDown"_str, cx.get(self, "saveFrame"_name), false, 0,
            false);
  }
}

// Uniform scale of the design area to the full screen, centred on the other axis.
void Main_setScalingAndPosition(Main self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stage = cx.get(self, "stage"_name);
  double width = double(uint32_t(cx.toInt(cx.get(stage, "fullScreenWidth"_name))));
  double height = double(uint32_t(cx.toInt(cx.get(stage, "fullScreenHeight"_name))));
  self.mScale(width / self.GAME_WIDTH());
  if (self.mScale() > height / self.GAME_HEIGHT()) {
    self.mScale(height / self.GAME_HEIGHT());
    self.mXOffset((width - self.GAME_WIDTH() * self.mScale()) * 0.5);
    self.mYOffset(0);
    cx.set(self, "x"_name, self.mXOffset());
    cx.set(self, "y"_name, 0);
  } else {
    self.mXOffset(0);
    self.mYOffset((height - self.GAME_HEIGHT() * self.mScale()) * 0.5);
    cx.set(self, "x"_name, 0);
    cx.set(self, "y"_name, self.mYOffset());
  }
  cx.set(self, "scaleX"_name, self.mScale());
  cx.set(self, "scaleY"_name, self.mScale());
  // 5.
  if (self.mSelectionView().raw()) self.mSelectionView().updateOffset();
  if (self.mInfoView().raw()) self.mInfoView().updateOffset();
  if (self.mGameView().raw()) self.mGameView().updateOffset();
  if (AppSettingsClass::of(cx).ENABLE_DRAG_N_DROP_MODE() && self.mDragAndDropView().raw())
    self.mDragAndDropView().updateOffset();
}

void Main_onStageResize(Main self, events::EventObject*, MethodEnv*) { self.setScalingAndPosition(); }

// Leaving the application: a physics game goes back to the level map; a scrolling bundle strip stops.
void Main_appDeactivate(Main self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  if (self.mCurrentView() == self.VIEW_GAME() && settings.USE_MATH_SHOT()) {
    self.mGameView().goBackToMainMenu();
  } else if (self.mCurrentView() == self.VIEW_SELECTION() && settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING()) {
    SelectionView view = self.mSelectionView();
    for (ScriptValue timer : {cx.get(view, "mScrollUpTimer"_name), cx.get(view, "mScrollDownTimer"_name)}) {
      if (cx.toInt(cx.get(timer, "running"_name))) cx.call(timer, "stop"_name);
    }
  }
}

void Main_loadVC(Main self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).loadVC();
  self.mGameView().setupWorker();
}

void Main_workerLoadComplete(Main self, events::EventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  // A worker that cannot be made (its bytes refused for memory, a file that is no worker) is as good as none: the
  // exercise screen says so instead of waiting for answers.
  bool started = false;
  cx.tryCatch(
      [&] {
        ScriptValue bytes = cx.get(cx.get(cx.box(static_cast<ScriptObject*>(e_)), "target"_name), "bytes"_name);
        ScriptValue domain = cx.get(cx.lex("pryle.system::WorkerDomain"_name), "current"_name);
        cx.set(self, "mVCWorker"_name, cx.call(domain, "createWorker"_name, bytes, false));
        self.mGameView().setupWorker();
        started = true;
      },
      catchAs("Error"_name, [&](ScriptValue e) {
        cx.callValue(cx.lex("trace"_name),
                     cx.box(cx.concat({"Main: the recogniser worker workers/vecl.swf could not be started: "_str, e})));
      }));
  if (!started) self.mGameView().recogniserUnavailable();
}

// A worker file that cannot be read is reported, and the exercise screen shows it in the board's place instead of
// leaving the child writing answers nobody reads.
void Main_workerLoadFailed(Main self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  trace(cx, "Main: the recogniser worker workers/vecl.swf could not be loaded; answers are not recognised"_str);
  self.mGameView().recogniserUnavailable();
}

// What the child earns is lost with the run when the progress cannot be saved (a full disk): the parent is told on
// the screen, over every screen, until a later save succeeds or the notice is tapped away.
void Main_showSaveNotice(Main self, bool shown_, MethodEnv* env) {
  AotBody cx(env);
  if (!shown_) {
    if (self.mSaveNotice()) cx.set(self.mSaveNotice(), "visible"_name, false);
    return;
  }
  if (!self.mSaveNotice()) {
    AppSettingsClass settings = AppSettingsClass::of(cx);
    String* text = cx.concat({"The progress could not be saved: the device may be full. "_str,
                              "Free some space; the app saves again with the next star. (Tap to close.)"_str});
    self.mSaveNotice(settings.drawNotice(text, 800, 26));
    ScriptValue notice = cx.box(static_cast<ScriptObject*>(self.mSaveNotice()));
    cx.set(notice, "x"_name, (self.GAME_WIDTH() - 800) * 0.5);
    cx.set(notice, "y"_name, self.GAME_HEIGHT() - cx.toNumber(cx.get(notice, "height"_name)) - 12);
    cx.call(notice, "addEventListener"_name, "click"_str, cx.get(self, "onSaveNoticeClick"_name), false, 0, false);
  }
  cx.set(self.mSaveNotice(), "visible"_name, true);
  // On top of whatever screen shows.
  cx.call(self, "addChild"_name, self.mSaveNotice());
}

void Main_onSaveNoticeClick(Main self, events::MouseEventObject*, MethodEnv*) { self.showSaveNotice(false); }

// Screenshots on the "S" key: the whole stage drawn at the picture size of the window's device class and written
// as PNG to screen<n>.png through File and FileStream, in the folder SCREEN_SHOT_PATH names below the application
// storage folder (an absolute path stands for itself). Every run numbers its pictures from 1; a number an earlier
// run's picture holds is skipped, so those pictures are kept.
void Main_saveFrame(Main self, events::KeyboardEventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  if (cx.toInt(cx.get(cx.box(static_cast<ScriptObject*>(e_)), "keyCode"_name)) != 83) return;
  // 2. The picture size by window size.
  ScriptValue stage = cx.get(self, "stage"_name);
  uint32_t width = uint32_t(cx.toInt(cx.get(stage, "fullScreenWidth"_name)));
  uint32_t height = uint32_t(cx.toInt(cx.get(stage, "fullScreenHeight"_name)));
  struct Target {
    uint32_t width, height, pictureWidth, pictureHeight;
  };
  const Target targets[] = {{1280, 960, 2732, 2048}, {1422, 800, 2208, 1242}, {1731, 800, 2688, 1242}};
  uint32_t pictureWidth = width, pictureHeight = height;
  ScriptValue matrix = cx.construct(cx.lex("pryle.geom::Matrix"_name));
  for (const Target& t : targets) {
    if (t.width != width || t.height != height) continue;
    pictureWidth = t.pictureWidth;
    pictureHeight = t.pictureHeight;
    cx.call(matrix, "scale"_name, double(t.pictureWidth) / t.width, double(t.pictureHeight) / t.height);
  }
  // 3, 4.
  ScriptValue picture = cx.construct(cx.lex("pryle.display::BitmapData"_name), int32_t(pictureWidth),
                                     int32_t(pictureHeight), true, 0xFFFFFFFFu);
  cx.call(picture, "draw"_name, stage, matrix, kNullObjectValue, kNullObjectValue, kNullObjectValue, true);
  ScriptValue area = cx.construct(cx.lex("pryle.geom::Rectangle"_name), 0, 0, int32_t(pictureWidth),
                                  int32_t(pictureHeight));
  ScriptValue bytes = cx.construct(cx.lex("pryle.utils::ByteArray"_name));
  cx.call(picture, "encode"_name, area, cx.construct(cx.lex("pryle.display::PNGEncoderOptions"_name), true), bytes);
  ByteArrayObject* png = ByteArrayObject::ofValue(bytes);
  // 5. File.applicationStorageDirectory.resolvePath(SCREEN_SHOT_PATH).resolvePath("screen" + n + ".png"),
  // opened in "write" mode (its folder made), all bytes written, closed; errors propagate.
  if (!png) return;
  ScriptValue folder = cx.get(cx.lex("pryle.filesystem::File"_name), "applicationStorageDirectory"_name);
  String* configured = AppSettingsClass::of(cx).SCREEN_SHOT_PATH();
  if (configured && configured->length() != 0) folder = cx.call(folder, "resolvePath"_name, configured);
  int32_t number = self.mScreenShotCounter();
  ScriptValue file = kNullObjectValue;
  do {
    file = cx.call(folder, "resolvePath"_name, cx.concat({"screen"_str, number, ".png"_str}));
  } while (cx.get(file, "exists"_name) == kTrueValue && ++number > 0);
  ScriptValue stream = cx.construct(cx.lex("pryle.filesystem::FileStream"_name));
  cx.call(stream, "open"_name, file, "write"_str);
  cx.call(stream, "writeBytes"_name, bytes, 0, 0);
  cx.call(stream, "close"_name);
  self.mScreenShotCounter(number + 1);
}

}  // namespace qz::abc_app
