// Screen and ScreenMode over the host's screen provider: snapshots filled
// from screen records, the list of screens (one here, the main display) and
// of display modes, and the choice of a mode in full-screen display, which
// records it and refreshes the snapshot without switching any mode.
#include "services/windows/ScreenObjects.h"

#include <cmath>

#include "apilib/Screen.h"
#include "apilib/ScreenMode.h"
#include "apilib_block.h"
#include "display/list/MainStage.h"
#include "memory/base/HostScreenProvider.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// The provider may already be gone when the host's teardown deleted every host service first.
void releaseProvider(HostScreenProvider* provider) {
  if (provider && HostService::isListed(provider)) delete provider;
}

ArrayObject* emptyArray(Toplevel* toplevel) {
  ClassClosure* array = toplevel->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

// The script list of display modes for the provider: one new ScreenMode per entry.
class ScreenModeArrays final : public ScreenModeArrayBuilder {
 public:
  ArrayObject* buildScreenModeArray(Toplevel* toplevel, const ScreenModeValues* modes, uint32_t count) override {
    auto* top = static_cast<PlayerToplevel*>(toplevel);
    if (!top->apiClasses()) return nullptr;
    ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_ScreenMode));
    if (!cls) return nullptr;
    ArrayObject* list = emptyArray(toplevel);
    for (uint32_t i = 0; i < count; ++i) {
      ScriptValue argv[1] = {objectToValue(cls)};
      auto* mode = static_cast<ScreenModeObject*>(valueObject(cls->construct(0, argv)));
      mode->width = modes[i].width;
      mode->height = modes[i].height;
      mode->refreshRate = modes[i].refreshRate;
      mode->colorDepth = modes[i].colorDepth;
      list->setByIndex(i, objectToValue(mode));
    }
    return list;
  }
};

}  // namespace

ScreenObject::ScreenObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate), provider_(HostScreenProvider::create()) {}

ScreenObject::~ScreenObject() { releaseProvider(provider_); }

ClassClosure* ScreenClass::create(DispatchTable* classTable) { return allocate<ScreenClass>(classTable); }

ScreenClass::ScreenClass(DispatchTable* classTable)
    : ClassClosure(classTable, &events::createNativeInstance<ScreenObject>), provider_(HostScreenProvider::create()) {
  createPrototypeObject();
  static ScreenModeArrays builder;
  if (!ScreenModeArrayBuilder::current()) ScreenModeArrayBuilder::install(&builder);
}

ScreenClass::~ScreenClass() { releaseProvider(provider_); }

}  // namespace qz

namespace qz::abc_apilib {
using namespace as;

namespace {

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

Rectangle rectangleOf(MethodEnv* env, const SRECT& r) {
  return Rectangle(topOf(env)->createRectangle(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin));
}

// The snapshot's values from `record`; a screen that has no mode yet gets one of its own size.
void fill(AotBody& cx, Screen screen, const ScreenRecord& record) {
  MethodEnv* env = cx.env();
  screen._bounds(rectangleOf(env, record.bounds));
  screen._visibleBounds(rectangleOf(env, record.visibleBounds));
  screen._safeArea(rectangleOf(env, record.safeArea));
  screen->colorDepth = record.colorDepth;
  screen->contentsScaleFactor = record.contentsScaleFactor;
  screen->refreshRate = record.refreshRate;
  screen->screenId = record.screenId;
  screen->width = record.bounds.xmax - record.bounds.xmin;
  screen->height = record.bounds.ymax - record.bounds.ymin;
  if (screen._mode().raw()) return;
  ScreenMode mode = ScreenMode::make(cx);
  mode->width = screen->width;
  mode->height = screen->height;
  mode->refreshRate = screen->refreshRate;
  mode->colorDepth = screen->colorDepth;
  screen._mode(mode);
}

// A new Screen per record of the list, in order; the list and its records are freed.
ArrayObject* screensOf(AotBody& cx, ScreenRecord** records) {
  ArrayObject* list = emptyArray(cx.env()->toplevel());
  for (uint32_t i = 0; records && records[i]; ++i) {
    Screen screen = Screen::make(cx);
    fill(cx, screen, *records[i]);
    list->setByIndex(i, objectToValue(screen.raw()));
  }
  for (uint32_t i = 0; records && records[i]; ++i) runtimeFree(records[i]);
  runtimeFree(records);
  return list;
}

void demandScreen(MethodEnv* env) {
  if (PlayerVmCore* core = topOf(env)->playerCore()) core->demandPermission("screen", topOf(env));
}

MainStage* mainStageOf(MethodEnv* env) {
  PlayerVmCore* core = topOf(env)->playerCore();
  Player* player = core ? core->player() : nullptr;
  if (!player || player->stages().empty()) return nullptr;
  return dynamic_cast<MainStage*>(player->stages().front());
}

}  // namespace

// public function ScreenMode() {}
void ScreenMode_ctor(ScreenMode, MethodEnv*) {}
int32_t ScreenMode_get_width(ScreenModeObject* self, MethodEnv*) { return self->width; }
int32_t ScreenMode_get_height(ScreenModeObject* self, MethodEnv*) { return self->height; }
int32_t ScreenMode_get_refreshRate(ScreenModeObject* self, MethodEnv*) { return self->refreshRate; }
int32_t ScreenMode_get_colorDepth(ScreenModeObject* self, MethodEnv*) { return self->colorDepth; }

// public function Screen() { super(); }
void Screen_ctor(Screen self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// A fresh snapshot of the main display; null when the host has none.
ScreenObject* Screen_static_get_mainScreen(::qz::ScreenClass* self, MethodEnv* env) {
  AotBody cx(env);
  demandScreen(env);
  ScreenRecord* record = self->provider().mainScreen();
  if (!record) return nullptr;
  Screen screen = Screen::make(cx);
  fill(cx, screen, *record);
  runtimeFree(record);
  return screen.operator->();
}

ArrayObject* Screen_static_get_screens(::qz::ScreenClass* self, MethodEnv* env) {
  AotBody cx(env);
  demandScreen(env);
  return screensOf(cx, self->provider().allScreens());
}

// The screens the rectangle meets, its edges rounded to whole pixels (ties to even).
ArrayObject* Screen_static_getScreensForRectangle(::qz::ScreenClass* self, ScriptObject* rect_, MethodEnv* env) {
  AotBody cx(env);
  demandScreen(env);
  if (!rect_) topOf(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("rect")});
  auto whole = [&](PoolName n) { return int32_t(std::nearbyint(valueToNumber(cx.get(rect_, n)))); };
  int32_t x = whole("x"_name);
  int32_t y = whole("y"_name);
  int32_t width = whole("width"_name);
  int32_t height = whole("height"_name);
  return screensOf(cx, self->provider().screensIntersecting(SRECT{x, x + width, y, y + height}));
}

// public function get bounds():Rectangle { return _bounds; } and the other two rectangles likewise
Rectangle Screen_get_bounds(Screen self, MethodEnv*) { return self._bounds(); }
Rectangle Screen_get_visibleBounds(Screen self, MethodEnv*) { return self._visibleBounds(); }
Rectangle Screen_get_safeArea(Screen self, MethodEnv*) { return self._safeArea(); }
// public function get mode():ScreenMode { return _mode; }
ScreenMode Screen_get_mode(Screen self, MethodEnv*) { return self._mode(); }

int32_t Screen_get_colorDepth(ScreenObject* self, MethodEnv*) { return self->colorDepth; }
double Screen_get_contentsScaleFactor(ScreenObject* self, MethodEnv*) { return self->contentsScaleFactor; }

ArrayObject* Screen_get_modes(ScreenObject* self, MethodEnv* env) {
  return self->provider().fillScreenModes(env->toplevel(), self->screenId);
}

// Only in full-screen display: the mode is recorded and the snapshot refreshed; no display mode is switched.
void Screen_set_mode(ScreenObject* self, ScreenModeObject* value_, MethodEnv* env) {
  AotBody cx(env);
  MainStage* stage = mainStageOf(env);
  if (!stage) return;
  if (!stage->displayContext().isFullScreen()) topOf(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 3707);
  Screen screen(self);
  self->screenId = self->provider().resolveScreenId(self->screenId, value_);
  if (!value_ || !self->provider().canChangeMode(self->screenId)) {
    topOf(env)->throwPlayerError(ErrorId::InvalidArgumentValue, {env->core()->internLatin1Chars("screen mode")});
  }
  stage->displayContext().setFullScreen(true, stage->displayContext().isFullScreenInteractive());
  screen._mode(ScreenMode(value_));
  if (ScreenRecord* record = self->provider().screenById(self->screenId)) {
    fill(cx, screen, *record);
    runtimeFree(record);
  }
}

}  // namespace qz::abc_apilib
