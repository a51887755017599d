// The compiled bodies and natives of window.as: NativeWindowInitOptions,
// NativeWindow with its owner tree and ordering, the constant classes, and
// Stage's nativeWindow.
#include "services/windows/WindowClasses.h"

#include "services/windows/MenuClasses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "apilib/NativeWindow.h"
#include "apilib/NativeWindowDisplayStateEvent.h"
#include "apilib/NativeWindowDisplayState.h"
#include "apilib/NativeWindowInitOptions.h"
#include "apilib/NativeWindowRenderMode.h"
#include "apilib/NativeWindowResize.h"
#include "apilib/NativeWindowSystemChrome.h"
#include "apilib/NativeWindowType.h"
#include "apilib/Point.h"
#include "apilib/Rectangle.h"
#include "apilib/Security.h"
#include "apilib/Stage.h"
#include "apilib/window_script.h"
#include "apilib_block.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayObject.h"
#include "display/events/EventMethods.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/platform/PlatformFactory.h"
#include "render/driver/DisplayContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::host {

using events::EventDispatcherObject;
using events::EventMethods;

// ---- Options ------------------------------------------------------------------------------------

ScriptObject* WindowInitOptionsObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<WindowInitOptionsObject>(cls->instanceTable(), cls->prototype());
}

WindowInitOptionsObject::WindowInitOptionsObject(DispatchTable* table, ScriptObject* delegate)
    : ScriptObject(table, delegate) {}

WindowInitOptionsObject::~WindowInitOptionsObject() { owner_.clear(); }

bool WindowInitOptionsObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(owner_.get());
  return more;
}

ClassClosure* WindowInitOptionsClass::create(DispatchTable* classTable) {
  return allocate<WindowInitOptionsClass>(classTable);
}

WindowInitOptionsClass::WindowInitOptionsClass(DispatchTable* classTable)
    : NativeWindowInitOptionsClass(classTable, &WindowInitOptionsObject::create) {}

// ---- The window object --------------------------------------------------------------------------

ScriptObject* WindowObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<WindowObject>(cls->instanceTable(), cls->prototype());
}

WindowObject::WindowObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

WindowObject::~WindowObject() {
  detach();
  stage_.clear();
  owner_.clear();
  owned_.clear();
  menu_.clear();
}

bool WindowObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(stage_.get());
    gc->shadeObject(owner_.get());
    gc->shadeObject(owned_.get());
    gc->shadeObject(menu_.get());
  }
  return more;
}

void WindowObject::attach(PlatformWindow* window) {
  detach();
  platform_ = window;
  if (platform_) platform_->setScriptObject(this);
}

void WindowObject::detach() {
  if (platform_ && platform_->scriptObject() == this) platform_->setScriptObject(nullptr);
  platform_ = nullptr;
}

DisplayObject* WindowObject::stage() const { return dynamic_cast<DisplayObject*>(stage_.get()); }

bool WindowObject::dispatchWindowEvent(const std::string& type, bool cancelable) {
  return dispatchSimpleEvent(core()->internLatin1Chars(type.c_str()), false, cancelable);
}

bool WindowObject::dispatchBoundsEvent(const double before[4], const double after[4]) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  ClassClosure* cls = top ? top->apiClasses()->get(uint32_t(abc_apilib::kClass_Rectangle)) : nullptr;
  if (!cls) return false;
  auto make = [&](const double r[4]) {
    ScriptValue argv[5] = {objectToValue(cls), doubleToValue(core(), r[0]), doubleToValue(core(), r[1]),
                           doubleToValue(core(), r[2]), doubleToValue(core(), r[3])};
    return valueObject(cls->construct(4, argv));
  };
  ScriptObject* b = make(before);
  ScriptObject* a = make(after);
  return dispatchNativeWindowBoundsEvent(core()->internLatin1Chars("resize"), false, false, b, a);
}

bool WindowObject::dispatchDisplayStateEvent(const std::string& type, bool cancelable, const char* before,
                                             const char* after) {
  auto state = [&](const char* s) { return s ? stringToValue(core()->internLatin1Chars(s)) : kNullObjectValue; };
  String* name = core()->internLatin1Chars(type.c_str());
  return dispatchClassEvent(events::EventClassId::NativeWindowDisplayStateEvent, name, false, cancelable,
                            {state(before), state(after)});
}

ClassClosure* WindowClass::create(DispatchTable* classTable) { return allocate<WindowClass>(classTable); }

WindowClass::WindowClass(DispatchTable* classTable) : ClassClosure(classTable, &WindowObject::create) {
  createPrototypeObject();
}

// ---- The host's operations ----------------------------------------------------------------------

WindowObject* initialWindow(Toplevel* toplevel) {
  PlayerVmCore* core = toplevel ? PlayerVmCore::of(toplevel->core()) : nullptr;
  return core ? static_cast<WindowObject*>(core->initialWindow()) : nullptr;
}

WindowObject* createRootWindow(Toplevel* toplevel, const WindowOptions& options, const std::string& title) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  PlayerVmCore* core = PlayerVmCore::of(toplevel->core());
  WindowObject* window = nullptr;
  guardScript(
      toplevel->core(), kTryFrameNative,
      [&] {
        ClassClosure* optionsClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NativeWindowInitOptions));
        ScriptValue none[1] = {objectToValue(optionsClass)};
        auto* made = static_cast<WindowInitOptionsObject*>(valueObject(optionsClass->construct(0, none)));
        made->record = options;
        ClassClosure* windowClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NativeWindow));
        ScriptValue argv[2] = {objectToValue(windowClass), objectToValue(made)};
        window = static_cast<WindowObject*>(valueObject(windowClass->construct(1, argv)));
        if (window->platform()) window->platform()->setTitle(title);
      },
      [&](ThrownValue* exception) {
        window = nullptr;
        if (core) core->handleUncaughtException(exception, nullptr, toplevel, nullptr);
      });
  return window;
}

void activateWindow(WindowObject* window) {
  auto* top = window->toplevel();
  PlayerVmCore* core = PlayerVmCore::of(window->core());
  guardScript(
      window->core(), kTryFrameNative,
      [&] {
        Multiname m(window->core()->publicNamespaceForCurrentApi(), window->core()->internLatin1Chars("activate"));
        ScriptValue argv[1] = {objectToValue(window)};
        top->callProperty(objectToValue(window), &m, 0, argv, top->dispatchTableOf(objectToValue(window)));
      },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, window, top, nullptr);
      });
}

}  // namespace qz::host

namespace qz::abc_apilib {

using events::EventDispatcherObject;
using events::EventMethods;
using host::WindowClass;
using host::WindowInitOptionsClass;
using host::WindowInitOptionsObject;
using host::WindowObject;
using host::WindowOptions;

namespace {

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

String* utf8(MethodEnv* env, const std::string& text) {
  return String::fromUtf8(env->core(), reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

PlayerVmCore* vmCore(MethodEnv* env) { return PlayerVmCore::of(env->core()); }

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = vmCore(env);
  return core ? core->player() : nullptr;
}

bool inRootPlayer(MethodEnv* env) {
  Player* player = playerOf(env);
  return player && player->isRootPlayer();
}

int32_t apiLevel(MethodEnv* env) {
  PlayerVmCore* core = vmCore(env);
  return core ? core->apiVersion() : 0;
}

[[noreturn]] void invalidParam(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }

// An Error with no number and `text` as its message.
[[noreturn]] void illegalSettings(MethodEnv* env, const char* text) {
  ClassClosure* error = builtinBaseClass(env, BuiltinClass::Error);
  ScriptValue argv[2] = {objectToValue(error), stringToValue(str(env, text))};
  env->core()->throwValue(error->construct(1, argv));
}

// The window privilege: application and runtime code hold it; other code
// gets a SecurityError naming it.
void demandWindowPrivilege(MethodEnv* env) {
  String* sandbox = env->core()->internString(Security_static_get_sandboxType(apiBaseClass(env, kClass_Security), env));
  if (sandbox == str(env, "application") || sandbox == str(env, "runtime")) return;
  ClassClosure* error = builtinBaseClass(env, BuiltinClass::SecurityError);
  ScriptValue argv[2] = {objectToValue(error), stringToValue(str(env, "window"))};
  env->core()->throwValue(error->construct(1, argv));
}

ScriptObject* newPoint(MethodEnv* env, double x, double y) {
  ClassClosure* cls = apiBaseClass(env, kClass_Point);
  ScriptValue argv[3] = {objectToValue(cls), doubleToValue(env->core(), x), doubleToValue(env->core(), y)};
  return valueObject(cls->construct(2, argv));
}

ScriptObject* newRectangle(MethodEnv* env, double x, double y, double w, double h) {
  ClassClosure* cls = apiBaseClass(env, kClass_Rectangle);
  ScriptValue argv[5] = {objectToValue(cls), doubleToValue(env->core(), x), doubleToValue(env->core(), y),
                         doubleToValue(env->core(), w), doubleToValue(env->core(), h)};
  return valueObject(cls->construct(4, argv));
}

// Rectangle edges in whole units, each kept within +-1073741823.
int32_t edge(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::lround(std::clamp(v, -1073741823.0, 1073741823.0)));
}

SRECT rectangleToSRECT(ScriptObject* r) {
  double x = Rectangle_::get_x(r), y = Rectangle_::get_y(r);
  double w = Rectangle_::get_width(r), h = Rectangle_::get_height(r);
  return SRECT{edge(x), edge(x + w), edge(y), edge(y + h)};
}

int32_t nearest(double v) { return edge(v); }

const char* optionsTypeName(const WindowOptions& o) { return o.type == 3 ? "modal" : o.typeName(); }

String* nameOrNull(MethodEnv* env, const char* name) { return name ? str(env, name) : nullptr; }

// The platform window, or null when the object has none.
host::PlatformWindow* pw(WindowObject* self) { return self ? self->platform() : nullptr; }

// `method` of `window`, bound to it, listens to (or leaves) the window's `type`.
void listen(WindowObject* window, const char* type, int32_t method, MethodEnv* env);
void unlisten(WindowObject* window, const char* type, int32_t method, MethodEnv* env);

bool stateIs(String* state, const char* name) { return state && utf8String(state) == name; }

void closedCheck(WindowObject* self, MethodEnv* env) {
  if (NativeWindow_get_closed(self, env)) playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 3200);
}

bool skipEnsureZOrder(MethodEnv* env) {
  return NativeWindow_::get_static__skipEnsureZOrder(apiBaseClass(env, kClass_NativeWindow));
}

// Raises the class's flag while a batch of native re-orderings runs.
struct SkipEnsureZOrder {
  explicit SkipEnsureZOrder(MethodEnv* env) : cls(apiBaseClass(env, kClass_NativeWindow)) {
    NativeWindow_::set_static__skipEnsureZOrder(cls, true);
  }
  ~SkipEnsureZOrder() { NativeWindow_::set_static__skipEnsureZOrder(cls, false); }
  ClassClosure* cls;
};

std::vector<WindowObject*> windowsOf(ScriptObject* list) {
  std::vector<WindowObject*> out;
  auto* array = list ? dynamic_cast<ArrayObject*>(list) : nullptr;
  for (uint32_t i = 0; array && i < array->getLength(); ++i) {
    ScriptValue v = array->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v)) out.push_back(static_cast<WindowObject*>(valueObject(v)));
  }
  return out;
}

std::vector<WindowObject*> owned(WindowObject* w) { return windowsOf(w->ownedWindows()); }

WindowObject* ownerOf(WindowObject* w) { return static_cast<WindowObject*>(w->owner()); }

ScriptObject* windowVector(MethodEnv* env, const std::vector<WindowObject*>& windows, bool fixed) {
  VectorBaseObject* v = VectorClass::createVector(env->toplevel(), apiBaseClass(env, kClass_NativeWindow),
                                                  uint32_t(windows.size()));
  for (uint32_t i = 0; i < windows.size(); ++i) v->setByIndex(i, objectToValue(windows[i]));
  v->setFixed(fixed);
  return v;
}

// The platform's displayed windows, front to back.
std::vector<WindowObject*> displayedFrontToBack(WindowObject* self, MethodEnv* env) {
  std::vector<WindowObject*> out;
  ScriptObject* list = NativeWindow__listDisplayedWindowsInFrontToBackZOrder(self, env);
  auto* v = list ? dynamic_cast<VectorBaseObject*>(list) : nullptr;
  for (uint32_t i = 0; v && i < v->getLength(); ++i) {
    ScriptValue e = v->getByIndex(i);
    if (isObjectValue(e) && !isNullValue(e)) out.push_back(static_cast<WindowObject*>(valueObject(e)));
  }
  return out;
}

int32_t zIndex(const std::vector<WindowObject*>& displayed, WindowObject* w) {
  auto it = std::find(displayed.begin(), displayed.end(), w);
  return it == displayed.end() ? -1 : int32_t(it - displayed.begin());
}

std::vector<WindowObject*> ownedOnScreenFrontToBack(WindowObject* w, const std::vector<WindowObject*>& displayed,
                                                    MethodEnv* env) {
  std::vector<WindowObject*> list;
  for (WindowObject* o : owned(w)) {
    if (NativeWindow__isDisplayed(o, env)) list.push_back(o);
  }
  std::stable_sort(list.begin(), list.end(),
                   [&](WindowObject* a, WindowObject* b) { return zIndex(displayed, a) < zIndex(displayed, b); });
  return list;
}

void buildTree(WindowObject* w, std::vector<WindowObject*>& list, const std::vector<WindowObject*>& displayed,
               MethodEnv* env) {
  list.push_back(w);
  std::vector<WindowObject*> children = ownedOnScreenFrontToBack(w, displayed, env);
  for (auto it = children.rbegin(); it != children.rend(); ++it) buildTree(*it, list, displayed, env);
}

bool isAncestor(WindowObject* a, WindowObject* of) {
  for (WindowObject* w = of; w; w = ownerOf(w)) {
    if (w == a) return true;
  }
  return false;
}

WindowObject* commonOwner(WindowObject* a, WindowObject* b) {
  if (a == b) return ownerOf(a);
  for (WindowObject* w = a; w; w = ownerOf(w)) {
    if (isAncestor(w, b)) return w;
  }
  return nullptr;
}

// w's ancestor (w included) whose owner is `top`.
WindowObject* lowestUnder(WindowObject* w, WindowObject* top) {
  while (w && ownerOf(w) != top) w = ownerOf(w);
  return w;
}

// The subtree of w's ancestor under `top`, front to back.
std::vector<WindowObject*> subtreeFrontToBack(WindowObject* w, WindowObject* top,
                                              const std::vector<WindowObject*>& displayed, MethodEnv* env) {
  std::vector<WindowObject*> list;
  if (WindowObject* root = lowestUnder(w, top)) buildTree(root, list, displayed, env);
  std::reverse(list.begin(), list.end());
  return list;
}

// The ordering lists: the tree from the topmost open owner, the marked
// window (on the chain to `self`) last among its siblings (front) or first (back).
void buildMarked(WindowObject* w, std::vector<WindowObject*>& list, const std::vector<WindowObject*>& displayed,
                 const std::vector<WindowObject*>& marks, bool toFront, MethodEnv* env) {
  list.push_back(w);
  std::vector<WindowObject*> children = ownedOnScreenFrontToBack(w, displayed, env);
  WindowObject* marked = nullptr;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (std::find(marks.begin(), marks.end(), *it) != marks.end()) {
      marked = *it;
      break;
    }
  }
  if (!toFront && marked) buildMarked(marked, list, displayed, marks, toFront, env);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (*it != marked) buildMarked(*it, list, displayed, marks, toFront, env);
  }
  if (toFront && marked) buildMarked(marked, list, displayed, marks, toFront, env);
}

std::vector<WindowObject*> orderingList(WindowObject* self, bool toFront, MethodEnv* env) {
  std::vector<WindowObject*> marks{self};
  WindowObject* top = self;
  for (WindowObject* o = ownerOf(self); o && !NativeWindow_get_closed(o, env); o = ownerOf(o)) {
    marks.push_back(o);
    top = o;
  }
  std::vector<WindowObject*> displayed = displayedFrontToBack(self, env);
  std::vector<WindowObject*> list;
  buildMarked(top, list, displayed, marks, toFront, env);
  return list;
}

bool isFullScreen(DisplayObject* stage, MethodEnv* env) {
  if (!stage) return false;
  std::string state = utf8String(Stage_get_displayState(stage, env));
  return state == "fullScreen" || state == "fullScreenInteractive";
}

void leaveFullScreen(WindowObject* self, MethodEnv* env) {
  DisplayObject* stage = self->stage();
  if (isFullScreen(stage, env)) Stage_set_displayState(stage, str(env, "normal"), env);
}

MainStage* mainStageOfPlayer(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    if (auto* stage = dynamic_cast<MainStage*>(s)) return stage;
  }
  return nullptr;
}

}  // namespace

// ---- Script and constant classes ----------------------------------------------------------------

void window_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_NativeWindowInitOptions, 0, {object});
  defineApiClass(self, env, kClass_NativeWindow, 1, {object, apiBaseClass(env, kClass_EventDispatcher)});
  defineApiClass(self, env, kClass_NativeWindowType, 2, {object});
  defineApiClass(self, env, kClass_NativeWindowSystemChrome, 3, {object});
  defineApiClass(self, env, kClass_NativeWindowRenderMode, 4, {object});
  defineApiClass(self, env, kClass_NativeWindowDisplayState, 5, {object});
  defineApiClass(self, env, kClass_NativeWindowResize, 6, {object});
}

void NativeWindowType_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void NativeWindowSystemChrome_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void NativeWindowRenderMode_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void NativeWindowDisplayState_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void NativeWindowResize_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

// ---- NativeWindowInitOptions --------------------------------------------------------------------

void NativeWindowInitOptions_ctor(WindowInitOptionsObject* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeWindowInitOptions_set_systemChrome(self, str(env, "standard"), env);
  NativeWindowInitOptions_set_transparent(self, false, env);
  NativeWindowInitOptions_set_resizable(self, true, env);
  NativeWindowInitOptions_set_maximizable(self, true, env);
  NativeWindowInitOptions_set_minimizable(self, true, env);
}

String* NativeWindowInitOptions_get_type(WindowInitOptionsObject* self, MethodEnv* env) {
  return nameOrNull(env, optionsTypeName(self->record));
}
void NativeWindowInitOptions_set_type(WindowInitOptionsObject* self, String* value_, MethodEnv* env) {
  if (!value_ || !self->record.setType(utf8String(value_))) invalidParam(env);
}
String* NativeWindowInitOptions_get_systemChrome(WindowInitOptionsObject* self, MethodEnv* env) {
  return str(env, self->record.systemChromeName());
}
void NativeWindowInitOptions_set_systemChrome(WindowInitOptionsObject* self, String* value_, MethodEnv* env) {
  if (!value_ || !self->record.setSystemChrome(utf8String(value_))) invalidParam(env);
}
String* NativeWindowInitOptions_get_renderMode(WindowInitOptionsObject* self, MethodEnv* env) {
  return nameOrNull(env, self->record.renderModeName());
}
void NativeWindowInitOptions_set_renderMode(WindowInitOptionsObject* self, String* value_, MethodEnv* env) {
  if (!value_ || !self->record.setRenderMode(utf8String(value_))) invalidParam(env);
}
bool NativeWindowInitOptions_get_transparent(WindowInitOptionsObject* self, MethodEnv*) {
  return self->record.transparent;
}
void NativeWindowInitOptions_set_transparent(WindowInitOptionsObject* self, bool value_, MethodEnv*) {
  self->record.transparent = value_;
}
bool NativeWindowInitOptions_get_minimizable(WindowInitOptionsObject* self, MethodEnv*) {
  return self->record.minimizable;
}
void NativeWindowInitOptions_set_minimizable(WindowInitOptionsObject* self, bool value_, MethodEnv*) {
  self->record.minimizable = value_;
}
bool NativeWindowInitOptions_get_maximizable(WindowInitOptionsObject* self, MethodEnv*) {
  return self->record.maximizable;
}
void NativeWindowInitOptions_set_maximizable(WindowInitOptionsObject* self, bool value_, MethodEnv*) {
  self->record.maximizable = value_;
}
bool NativeWindowInitOptions_get_resizable(WindowInitOptionsObject* self, MethodEnv*) {
  return self->record.resizable;
}
void NativeWindowInitOptions_set_resizable(WindowInitOptionsObject* self, bool value_, MethodEnv*) {
  self->record.resizable = value_;
}
WindowObject* NativeWindowInitOptions_get_owner(WindowInitOptionsObject* self, MethodEnv*) {
  return static_cast<WindowObject*>(self->owner());
}
void NativeWindowInitOptions_set_owner(WindowInitOptionsObject* self, WindowObject* value_, MethodEnv*) {
  self->setOwner(value_);
}

// ---- NativeWindow: class side -------------------------------------------------------------------

void NativeWindow_cinit(WindowClass* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeWindow_::set_static__supportsMenu(self, NativeWindow_static_initSupportsMenu(self, env));
  NativeWindow_::set_static__supportsNotifyUser(self, NativeWindow_static_initSupportsNotifyUser(self, env));
  NativeWindow_::set_static__systemMinSize(self, NativeWindow_static_initSystemMinSize(self, env));
  NativeWindow_::set_static__skipEnsureZOrder(self, false);
}

bool NativeWindow_static__checkSupported(WindowClass*, MethodEnv* env) { return inRootPlayer(env); }
bool NativeWindow_static__isRootPlayer(WindowClass*, MethodEnv* env) { return inRootPlayer(env); }
void NativeWindow_static__checkAccess(WindowClass*, MethodEnv* env) { demandWindowPrivilege(env); }
bool NativeWindow_static__restoreIsAsync(WindowClass*, MethodEnv* env) { return apiLevel(env) > 7; }
bool NativeWindow_static_initSupportsMenu(WindowClass*, MethodEnv*) { return false; }
bool NativeWindow_static_initSupportsNotifyUser(WindowClass*, MethodEnv*) { return false; }
bool NativeWindow_static__supportsTransparency(WindowClass*, MethodEnv*) { return true; }
ScriptObject* NativeWindow_static_initSystemMinSize(WindowClass*, MethodEnv* env) { return newPoint(env, 2, 2); }

ScriptObject* NativeWindow_static_get_systemMaxSize(WindowClass*, MethodEnv* env) {
  AotFrame frame(env);
  if (!inRootPlayer(env)) return nullptr;
  demandWindowPrivilege(env);
  double m = playerOf(env)->effectiveSwfVersion() > 12 ? 107374182 : apiLevel(env) >= 8 ? 4095 : 2880;
  return newPoint(env, m, m);
}

bool NativeWindow_static_get_isSupported(WindowClass* self, MethodEnv* env) {
  return NativeWindow_static__checkSupported(self, env);
}

bool NativeWindow_static_get_supportsMenu(WindowClass* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow_static__isRootPlayer(self, env)) return false;
  NativeWindow_static__checkAccess(self, env);
  return NativeWindow_::get_static__supportsMenu(self);
}

bool NativeWindow_static_get_supportsNotification(WindowClass* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow_static__isRootPlayer(self, env)) return false;
  NativeWindow_static__checkAccess(self, env);
  return NativeWindow_::get_static__supportsNotifyUser(self);
}

bool NativeWindow_static_get_supportsTransparency(WindowClass* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow_static__isRootPlayer(self, env)) return false;
  NativeWindow_static__checkAccess(self, env);
  return NativeWindow_static__supportsTransparency(self, env);
}

ScriptObject* NativeWindow_static_get_systemMinSize(WindowClass* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow_static__isRootPlayer(self, env)) return nullptr;
  NativeWindow_static__checkAccess(self, env);
  ScriptObject* p = NativeWindow_::get_static__systemMinSize(self);
  return newPoint(env, Point_::get_x(p), Point_::get_y(p));
}

// ---- NativeWindow: construction -----------------------------------------------------------------

void NativeWindow_ctor(WindowObject* self, WindowInitOptionsObject* initOptions_, MethodEnv* env) {
  AotFrame frame(env);
  // Windows are the root player's alone.
  if (!inRootPlayer(env)) playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, ErrorId::FeatureNotAvailableHere);
  NativeWindow_::NativeWindow_initFields(self);
  EventMethods<EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  if (!initOptions_) throwError(env, BuiltinClass::ArgumentError, ErrorId::NullParameter, "initOptions");
  const WindowOptions& o = initOptions_->record;
  if (o.transparent && o.systemChrome != 3) {
    illegalSettings(env,
                    "Illegal window settings.  Transparent windows are only supported when systemChrome is set to "
                    "\"none\".");
  }
  if (o.type == 1 && o.systemChrome != 3) {
    illegalSettings(env,
                    "Illegal window settings.  Lightweight windows are only supported when systemChrome is set to "
                    "\"none\".");
  }
  auto* owner = static_cast<WindowObject*>(initOptions_->owner());
  if (owner && NativeWindow_get_closed(owner, env)) {
    illegalSettings(env, "Illegal window settings.  Owner windows cannot be closed.");
  }
  NativeWindow__init(self, initOptions_, false, env);
  if (owner) {
    NativeWindow_set_alwaysInFront(self, NativeWindow_get_alwaysInFront(owner, env), env);
    NativeWindow_set__owner(self, owner, env);
    NativeWindow_addOwnedWindow(owner, self, env);
  }
}

void NativeWindow__init(WindowObject* self, WindowInitOptionsObject* initOptions_, bool reuseInitial_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerVmCore* core = vmCore(env);
  Player* player = core ? core->player() : nullptr;
  if (core && core->initialWindow()) {
    if (reuseInitial_) return;
    // The one window is all this device has.
    auto* first = static_cast<WindowObject*>(core->initialWindow());
    bool gpu = first->platform() && first->platform()->renderMode == 2;
    bool wantsGpu = initOptions_ && initOptions_->record.renderMode == 2;
    if (gpu != wantsGpu) {
      throwError(env, BuiltinClass::IllegalOperationError, ErrorId::InvalidArgumentValue, "renderMode");
    }
    demandWindowPrivilege(env);
    throwError(env, BuiltinClass::ArgumentError, ErrorId::MethodNotImplemented, "NativeWindow");
  }
  // The first window takes the player's main stage.
  MainStage* stage = mainStageOfPlayer(player);
  DisplayObject* stageObject = nullptr;
  if (stage && stage->stageNode()) {
    stageObject = DisplayObject::ofNode(stage->stageNode());
    if (!stageObject) stageObject = newStageObject(playerTop(env), stage->stageNode());
  }
  self->setOwnedWindows(newArray(env, 0));
  if (!initOptions_) throwError(env, ErrorId::NullParameter, "initOptions");
  self->setStage(stageObject);
  // The host's window for it, when the player has a platform.
  NativeWindow* made = player ? player->platformFactory().createNativeWindow(nullptr, nullptr, nullptr) : nullptr;
  // Every window a platform makes is a PlatformWindow.
  auto* platform = static_cast<host::PlatformWindow*>(made);
  core->setInitialWindow(self);
  if (stage) initOptions_->record.renderMode = stage->displayContext().renderMode();
  if (platform) {
    static_cast<WindowOptions&>(*platform) = initOptions_->record;
    self->attach(platform);
  }
}

// ---- NativeWindow: natives ----------------------------------------------------------------------

DisplayObject* NativeWindow_get_stage(WindowObject* self, MethodEnv*) { return self->stage(); }

void NativeWindow_close(WindowObject* self, MethodEnv*) {
  if (auto* p = pw(self)) p->close();
}

bool NativeWindow_get_closed(WindowObject* self, MethodEnv*) {
  auto* p = pw(self);
  return !p || p->isClosed();
}

bool NativeWindow_get__minimized(WindowObject* self, MethodEnv*) {
  auto* p = pw(self);
  return p && p->isMinimized();
}

String* NativeWindow_get__type(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  return p ? nameOrNull(env, p->typeName()) : nullptr;
}
String* NativeWindow_get__systemChrome(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  return p ? str(env, p->systemChromeName()) : nullptr;
}
String* NativeWindow_get__renderMode(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  return p ? nameOrNull(env, p->renderModeName()) : nullptr;
}
bool NativeWindow_get__transparent(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->transparent; }
bool NativeWindow_get__minimizable(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->minimizable; }
bool NativeWindow_get__maximizable(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->maximizable; }
bool NativeWindow_get__resizable(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->resizable; }

ScriptObject* NativeWindow_get__bounds(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  if (!p) return newRectangle(env, 0, 0, 0, 0);
  SRECT r = p->bounds();
  return newRectangle(env, r.xmin, r.ymin, double(r.xmax) - r.xmin, double(r.ymax) - r.ymin);
}

void NativeWindow_set__bounds(WindowObject* self, ScriptObject* rect_, MethodEnv* env) {
  if (!rect_) throwError(env, ErrorId::NullParameter, "rect");
  if (auto* p = pw(self)) p->setBounds(rectangleToSRECT(rect_));
}

void NativeWindow_set__x(WindowObject* self, double value_, MethodEnv*) {
  if (auto* p = pw(self)) p->setX(nearest(value_));
}
void NativeWindow_set__y(WindowObject* self, double value_, MethodEnv*) {
  if (auto* p = pw(self)) p->setY(nearest(value_));
}
void NativeWindow_set__width(WindowObject* self, double value_, MethodEnv*) {
  if (auto* p = pw(self)) p->setWidth(nearest(value_));
}
void NativeWindow_set__height(WindowObject* self, double value_, MethodEnv*) {
  if (auto* p = pw(self)) p->setHeight(nearest(value_));
}

void NativeWindow__minimize(WindowObject* self, MethodEnv*) {
  if (auto* p = pw(self)) p->minimize();
}
void NativeWindow__maximize(WindowObject* self, MethodEnv*) {
  if (auto* p = pw(self)) p->maximize();
}
void NativeWindow__restore(WindowObject* self, MethodEnv*) {
  if (auto* p = pw(self)) p->restore();
}
bool NativeWindow__startMove(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->startMove(); }

bool NativeWindow__startResize(WindowObject* self, String* edgeOrCorner_, MethodEnv* env) {
  if (!edgeOrCorner_) throwError(env, ErrorId::NullParameter, "value");
  std::string text = utf8String(edgeOrCorner_);
  int32_t bits = 0;
  auto bitOf = [](char c) { return c == 'L' ? 16 : c == 'R' ? 32 : c == 'T' ? 64 : c == 'B' ? 128 : 0; };
  if (apiLevel(env) <= 7) {
    for (char c : text) bits |= bitOf(uint8_t(c) > 96 ? char(c - 32) : c);
  } else {
    if (text.size() > 2) invalidParam(env);
    for (char c : text) {
      if (!bitOf(c)) invalidParam(env);
      bits |= bitOf(c);
    }
    if ((bits & 48) == 48 || (bits & 192) == 192) invalidParam(env);
  }
  return pw(self) && pw(self)->startResize(bits);
}

bool NativeWindow__orderToFront(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->orderToFront(); }
bool NativeWindow__orderToBack(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->orderToBack(); }

bool NativeWindow__orderInFrontOf(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  if (!window_ || !pw(window_)) invalidParam(env);
  return pw(self) && pw(self)->orderInFrontOf(pw(window_));
}
bool NativeWindow__orderInBackOf(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  if (!window_ || !pw(window_)) invalidParam(env);
  return pw(self) && pw(self)->orderInBackOf(pw(window_));
}

bool NativeWindow_get_alwaysInFront(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->isAlwaysInFront(); }

void NativeWindow_set_alwaysInFront(WindowObject* self, bool value_, MethodEnv* env) {
  auto* p = pw(self);
  if (!p) return;
  if (p->isClosed()) invalidParam(env);
  if (self->owner()) return;
  // This window, then depth first its owned windows.
  std::vector<WindowObject*> pending{self};
  while (!pending.empty()) {
    WindowObject* w = pending.back();
    pending.pop_back();
    if (auto* q = pw(w)) q->setAlwaysInFront(value_);
    std::vector<WindowObject*> children = owned(w);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

bool NativeWindow_get__active(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->isActive(); }
void NativeWindow__activate(WindowObject* self, MethodEnv*) {
  if (auto* p = pw(self)) p->activate();
}

void NativeWindow_notifyUser(WindowObject* self, String* type_, MethodEnv* env) {
  if (!type_) throwError(env, ErrorId::NullParameter, "value");
  if (auto* p = pw(self)) p->notifyUser(utf8String(type_) == "critical");
}

String* NativeWindow_get__title(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  return p ? utf8(env, p->title()) : nullptr;
}
void NativeWindow_set__title(WindowObject* self, String* value_, MethodEnv*) {
  if (auto* p = pw(self)) p->setTitle(utf8String(value_));
}

ScriptObject* NativeWindow_get__minSize(WindowObject* self, MethodEnv* env) {
  double w = 0, h = 0;
  if (auto* p = pw(self)) p->minSize(&w, &h);
  return newPoint(env, w, h);
}
void NativeWindow_set__minSize(WindowObject* self, ScriptObject* size_, MethodEnv* env) {
  if (!size_) throwError(env, ErrorId::NullParameter, "size");
  if (auto* p = pw(self)) p->setMinSize(Point_::get_x(size_), Point_::get_y(size_));
}
ScriptObject* NativeWindow_get__maxSize(WindowObject* self, MethodEnv* env) {
  double w = 0, h = 0;
  if (auto* p = pw(self)) p->maxSize(&w, &h);
  return newPoint(env, w, h);
}
void NativeWindow_set__maxSize(WindowObject* self, ScriptObject* size_, MethodEnv* env) {
  if (!size_) throwError(env, ErrorId::NullParameter, "size");
  if (auto* p = pw(self)) p->setMaxSize(Point_::get_x(size_), Point_::get_y(size_));
}

bool NativeWindow_get__visible(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->isVisible(); }
void NativeWindow_set__visible(WindowObject* self, bool value_, MethodEnv*) {
  if (auto* p = pw(self)) p->setVisible(value_);
}

String* NativeWindow_get__displayState(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  if (!p) return nullptr;
  switch (p->displayState()) {
    case 0: return str(env, "normal");
    case 1: return str(env, "minimized");
    case 2: return str(env, "maximized");
    default: return nullptr;
  }
}

ScriptObject* NativeWindow_globalToScreen(WindowObject* self, ScriptObject* globalPoint_, MethodEnv* env) {
  if (!globalPoint_) return nullptr;
  double x = Point_::get_x(globalPoint_), y = Point_::get_y(globalPoint_);
  if (auto* p = pw(self)) p->globalToScreen(&x, &y);
  return newPoint(env, x, y);
}

// The platform's menu back to script: the device's window gives none, so
// the getter reads null whatever was set.
ScriptValue NativeWindow_get_menu(WindowObject* self, MethodEnv*) {
  auto* p = pw(self);
  ScriptObject* menu = p ? menus::menuObjectForPlatformMenu(p->menu(), self) : nullptr;
  if (menu != self->menu()) self->setMenu(menu);
  return self->menu() ? objectToValue(self->menu()) : kNullObjectValue;
}
// NOTE: typed Object because window.as comes before the menu classes in the block.
void NativeWindow_set__menu(WindowObject* self, ScriptValue value_, MethodEnv*) {
  auto* menu = isObjectValue(value_) && !isNullValue(value_) ? dynamic_cast<menus::MenuObject*>(valueObject(value_)) : nullptr;
  self->setMenu(menu);
  if (auto* p = pw(self)) p->setMenu(menu ? menu->platformMenu() : nullptr);
}

WindowObject* NativeWindow_get__owner(WindowObject* self, MethodEnv*) { return ownerOf(self); }
void NativeWindow_set__owner(WindowObject* self, WindowObject* value_, MethodEnv*) { self->setOwner(value_); }
ScriptObject* NativeWindow_get__ownedWindows(WindowObject* self, MethodEnv* env) {
  return windowVector(env, owned(self), false);
}

ScriptObject* NativeWindow__listDisplayedWindowsInFrontToBackZOrder(WindowObject* self, MethodEnv* env) {
  // The device's window list is empty.
  return pw(self) ? windowVector(env, {}, false) : nullptr;
}

// ---- NativeWindow: compiled members -------------------------------------------------------------

String* NativeWindow_get_title(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  return NativeWindow_get__title(self, env);
}
void NativeWindow_set_title(WindowObject* self, String* value_, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  NativeWindow_set__title(self, value_ ? value_ : str(env, ""), env);
}

ScriptObject* NativeWindow_get_bounds(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  return NativeWindow_get__bounds(self, env);
}

void NativeWindow_set_bounds(WindowObject* self, ScriptObject* rect_, MethodEnv* env) {
  AotFrame frame(env);
  if (!rect_) throwError(env, ErrorId::NullParameter, "rect");
  double x = Rectangle_::get_x(rect_), y = Rectangle_::get_y(rect_);
  double w = Rectangle_::get_width(rect_), h = Rectangle_::get_height(rect_);
  if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h)) invalidParam(env);
  closedCheck(self, env);
  // A minimized window comes back first; from API level 8 on the rectangle
  // waits for the window's report that it came back.
  if (utf8String(NativeWindow_get_displayState(self, env)) == "minimized" && w != 0 && h != 0) {
    if (NativeWindow_static__restoreIsAsync(static_cast<WindowClass*>(apiBaseClass(env, kClass_NativeWindow)), env)) {
      NativeWindow_::set__pendingBounds(self, rect_);
      listen(self, "displayStateChange", kMethod_NativeWindow_restoredForBounds, env);
      NativeWindow_restore(self, env);
      return;
    }
    NativeWindow_restore(self, env);
  } else {
    leaveFullScreen(self, env);
  }
  NativeWindow_set__bounds(self, rect_, env);
}

// The bounds setter's listener: it goes with the first change and passes the rectangle on.
void NativeWindow_restoredForBounds(WindowObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  unlisten(self, "displayStateChange", kMethod_NativeWindow_restoredForBounds, env);
  ScriptObject* rect = NativeWindow_::get__pendingBounds(self);
  NativeWindow_::set__pendingBounds(self, nullptr);
  if (rect) NativeWindow_set__bounds(self, rect, env);
}

namespace {

double boundsField(WindowObject* self, MethodEnv* env, int which) {
  ScriptObject* r = NativeWindow_get_bounds(self, env);
  switch (which) {
    case 0: return Rectangle_::get_x(r);
    case 1: return Rectangle_::get_y(r);
    case 2: return Rectangle_::get_width(r);
    default: return Rectangle_::get_height(r);
  }
}

void setBoundsField(WindowObject* self, double value, MethodEnv* env, void (*setter)(WindowObject*, double, MethodEnv*)) {
  if (std::isnan(value)) invalidParam(env);
  closedCheck(self, env);
  ScriptObject* r = NativeWindow_get__bounds(self, env);
  if (utf8String(NativeWindow_get_displayState(self, env)) == "minimized" && Rectangle_::get_width(r) != 0 &&
      Rectangle_::get_height(r) != 0) {
    NativeWindow_restore(self, env);
  } else {
    leaveFullScreen(self, env);
  }
  setter(self, value, env);
}

}  // namespace

double NativeWindow_get_x(WindowObject* self, MethodEnv* env) { return boundsField(self, env, 0); }
double NativeWindow_get_y(WindowObject* self, MethodEnv* env) { return boundsField(self, env, 1); }
double NativeWindow_get_width(WindowObject* self, MethodEnv* env) { return boundsField(self, env, 2); }
double NativeWindow_get_height(WindowObject* self, MethodEnv* env) { return boundsField(self, env, 3); }
void NativeWindow_set_x(WindowObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  setBoundsField(self, value_, env, &NativeWindow_set__x);
}
void NativeWindow_set_y(WindowObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  setBoundsField(self, value_, env, &NativeWindow_set__y);
}
void NativeWindow_set_width(WindowObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  setBoundsField(self, value_, env, &NativeWindow_set__width);
}
void NativeWindow_set_height(WindowObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  setBoundsField(self, value_, env, &NativeWindow_set__height);
}

#define QZ_CHECKED_GETTER(R, name)                                  \
  R NativeWindow_get_##name(WindowObject* self, MethodEnv* env) {   \
    AotFrame frame(env);                                            \
    closedCheck(self, env);                                         \
    return NativeWindow_get__##name(self, env);                     \
  }
QZ_CHECKED_GETTER(String*, displayState)
QZ_CHECKED_GETTER(String*, systemChrome)
QZ_CHECKED_GETTER(bool, transparent)
QZ_CHECKED_GETTER(String*, type)
QZ_CHECKED_GETTER(bool, minimizable)
QZ_CHECKED_GETTER(bool, maximizable)
QZ_CHECKED_GETTER(bool, resizable)
QZ_CHECKED_GETTER(String*, renderMode)
QZ_CHECKED_GETTER(bool, active)
QZ_CHECKED_GETTER(ScriptObject*, minSize)
QZ_CHECKED_GETTER(ScriptObject*, maxSize)
#undef QZ_CHECKED_GETTER

void NativeWindow_set_minSize(WindowObject* self, ScriptObject* size_, MethodEnv* env) {
  AotFrame frame(env);
  if (!size_) throwError(env, ErrorId::NullParameter, "size");
  if (std::isnan(Point_::get_x(size_)) || std::isnan(Point_::get_y(size_))) invalidParam(env);
  closedCheck(self, env);
  NativeWindow_set__minSize(self, size_, env);
}

void NativeWindow_set_maxSize(WindowObject* self, ScriptObject* size_, MethodEnv* env) {
  AotFrame frame(env);
  if (!size_) throwError(env, ErrorId::NullParameter, "size");
  if (std::isnan(Point_::get_x(size_)) || std::isnan(Point_::get_y(size_))) invalidParam(env);
  closedCheck(self, env);
  NativeWindow_set__maxSize(self, size_, env);
  // A smaller largest size shrinks the bounds to fit.
  ScriptObject* max = NativeWindow_get__maxSize(self, env);
  ScriptObject* r = NativeWindow_get_bounds(self, env);
  double mx = Point_::get_x(max), my = Point_::get_y(max);
  double w = Rectangle_::get_width(r), h = Rectangle_::get_height(r);
  if (mx < w || my < h) {
    NativeWindow_set_bounds(self, newRectangle(env, Rectangle_::get_x(r), Rectangle_::get_y(r), std::min(w, mx),
                                               std::min(h, my)),
                            env);
  }
}

bool NativeWindow_get_visible(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  return NativeWindow_::get_bRequestedVisibility(self);
}

void NativeWindow_set_visible(WindowObject* self, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  NativeWindow_::set_bRequestedVisibility(self, value_);
  if (value_ == NativeWindow_get__visible(self, env)) return;
  bool target = value_;
  WindowObject* owner = ownerOf(self);
  if (value_ && owner && !NativeWindow__isDisplayed(owner, env)) target = false;
  if (target != NativeWindow_get__visible(self, env)) NativeWindow__showHide(self, target, env);
}

bool NativeWindow_get_actualVisibility(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  return NativeWindow_get__visible(self, env);
}

void NativeWindow_set_menu(WindowObject* self, ScriptValue value_, MethodEnv* env) {
  AotFrame frame(env);
  if (utf8String(NativeWindow_get_systemChrome(self, env)) != "standard") {
    illegalSettings(env,
                    "Illegal window settings.  Window menus are only supported when systemChrome is set to "
                    "\"standard\".");
  }
  NativeWindow_set__menu(self, value_, env);
}

WindowObject* NativeWindow_get_owner(WindowObject* self, MethodEnv* env) { return NativeWindow_get__owner(self, env); }

bool NativeWindow_startMove(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  return NativeWindow__startMove(self, env);
}

bool NativeWindow_startResize(WindowObject* self, String* edgeOrCorner_, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  return NativeWindow__startResize(self, edgeOrCorner_, env);
}

void NativeWindow_minimize(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  leaveFullScreen(self, env);
  SkipEnsureZOrder skip(env);
  NativeWindow__minimize(self, env);
}

void NativeWindow_maximize(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  if (!NativeWindow__ownerChainIsDisplayed(self, env)) return;
  leaveFullScreen(self, env);
  NativeWindow__maximize(self, env);
}

void NativeWindow_restore(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  if (!NativeWindow__ownerChainIsDisplayed(self, env)) return;
  leaveFullScreen(self, env);
  NativeWindow__restore(self, env);
}

void NativeWindow_activate(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  closedCheck(self, env);
  if (!NativeWindow__ownerChainIsDisplayed(self, env)) return;
  NativeWindow__activate(self, env);
  if (!NativeWindow_::get_bRequestedVisibility(self)) {
    NativeWindow_::set_bRequestedVisibility(self, true);
    for (WindowObject* o : owned(self)) {
      if (utf8String(NativeWindow_get__displayState(o, env)) != "minimized") NativeWindow__showHide(o, true, env);
    }
  }
}

// The platform hears whether anybody listens for the window's moves.
namespace {
void updateMoveListening(WindowObject* self, String* type, MethodEnv* env) {
  String* t = type ? env->core()->internString(type) : nullptr;
  if (t != str(env, "move") && t != str(env, "moving")) return;
  bool wanted = EventMethods<EventDispatcherObject>::hasEventListener(self, str(env, "move"), env) ||
                EventMethods<EventDispatcherObject>::hasEventListener(self, str(env, "moving"), env);
  if (auto* p = pw(self)) p->setMoveEventsWanted(wanted);
}
}  // namespace

void NativeWindow_addEventListener(WindowObject* self, String* type_, FunctionObject* listener_, bool useCapture_,
                                   int32_t priority_, bool useWeakReference_, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventDispatcherObject>::addEventListener(self, type_, listener_, useCapture_, priority_,
                                                        useWeakReference_, env);
  updateMoveListening(self, type_, env);
}

void NativeWindow_removeEventListener(WindowObject* self, String* type_, FunctionObject* listener_, bool useCapture_,
                                      MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventDispatcherObject>::removeEventListener(self, type_, listener_, useCapture_, env);
  updateMoveListening(self, type_, env);
}

namespace {
void listen(WindowObject* window, const char* type, int32_t method, MethodEnv* env) {
  NativeWindow_addEventListener(window, str(env, type), boundBlockMethod(window, method, env), false, 0, false, env);
}
void unlisten(WindowObject* window, const char* type, int32_t method, MethodEnv* env) {
  NativeWindow_removeEventListener(window, str(env, type), boundBlockMethod(window, method, env), false, env);
}
}  // namespace

// ---- The owner tree and ordering ----------------------------------------------------------------

ScriptObject* NativeWindow_listOwnedWindows(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return windowVector(env, owned(self), true);
}

ScriptObject* NativeWindow_listOwnedWindowsOnScreen(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  std::vector<WindowObject*> list;
  for (WindowObject* o : owned(self)) {
    if (NativeWindow__isDisplayed(o, env)) list.push_back(o);
  }
  return windowVector(env, list, false);
}

bool NativeWindow_orderToFront(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!self->owner() && owned(self).empty()) return NativeWindow__orderToFront(self, env);
  NativeWindow__implOrderToFront(self, env);
  return true;
}

bool NativeWindow_orderToBack(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!self->owner() && owned(self).empty()) return NativeWindow__orderToBack(self, env);
  NativeWindow__implOrderToBack(self, env);
  return true;
}

bool NativeWindow_orderInFrontOf(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow__isDisplayed(self, env)) return false;
  if (!window_) aotThrowNullReference(env);
  if (!NativeWindow__isDisplayed(window_, env) || window_ == self) return false;
  // Nor in front of one of its own owned windows (searched breadth first).
  std::vector<WindowObject*> queue = owned(self);
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i] == window_) return false;
    for (WindowObject* o : owned(queue[i])) queue.push_back(o);
  }
  std::vector<WindowObject*> displayed = displayedFrontToBack(self, env);
  WindowObject* common = commonOwner(self, window_);
  std::vector<WindowObject*> theirs = subtreeFrontToBack(window_, common, displayed, env);
  WindowObject* target = theirs.empty() ? window_ : theirs.front();
  SkipEnsureZOrder skip(env);
  for (WindowObject* w : subtreeFrontToBack(self, common, displayed, env)) {
    if (!NativeWindow__orderInFrontOf(w, target, env)) return false;
  }
  return true;
}

bool NativeWindow_orderInBackOf(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow__isDisplayed(self, env)) return false;
  if (!window_) aotThrowNullReference(env);
  if (!NativeWindow__isDisplayed(window_, env)) return false;
  for (WindowObject* o = ownerOf(self); o; o = ownerOf(o)) {
    if (o == window_) return false;
  }
  std::vector<WindowObject*> displayed = displayedFrontToBack(self, env);
  WindowObject* common = commonOwner(self, window_);
  WindowObject* target = lowestUnder(window_, common);
  std::vector<WindowObject*> list = subtreeFrontToBack(self, common, displayed, env);
  std::reverse(list.begin(), list.end());
  SkipEnsureZOrder skip(env);
  for (WindowObject* w : list) {
    if (!NativeWindow__orderInBackOf(w, target ? target : window_, env)) return false;
  }
  return true;
}

// Owned windows follow their owner through listeners: the owner's own
// "close" and display-state changes, and each owned window's.
void NativeWindow_addOwnedWindow(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  AotFrame frame(env);
  auto* list = static_cast<ArrayObject*>(self->ownedWindows());
  if (!list) {
    list = newArray(env, 0);
    self->setOwnedWindows(list);
  }
  if (list->getLength() == 0) {
    listen(self, "close", kMethod_NativeWindow_closedOwnerWindow, env);
    listen(self, "displayStateChange", kMethod_NativeWindow_displayStateChangeForOwnerWindow, env);
  }
  listen(window_, "close", kMethod_NativeWindow_closedOwnedWindow, env);
  listen(window_, "displayStateChange", kMethod_NativeWindow_displayStateChangeForOwnedWindow, env);
  list->setByIndex(list->getLength(), objectToValue(window_));
}

void NativeWindow_removeOwnedWindow(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  AotFrame frame(env);
  std::vector<WindowObject*> list = owned(self);
  auto it = std::find(list.begin(), list.end(), window_);
  if (it != list.end()) {
    list.erase(it);
    ArrayObject* next = newArray(env, 0);
    for (uint32_t i = 0; i < list.size(); ++i) next->setByIndex(i, objectToValue(list[i]));
    self->setOwnedWindows(next);
  }
  if (window_) unlisten(window_, "displayStateChange", kMethod_NativeWindow_displayStateChangeForOwnedWindow, env);
  if (list.empty()) {
    unlisten(self, "close", kMethod_NativeWindow_closedOwnerWindow, env);
    unlisten(self, "displayStateChange", kMethod_NativeWindow_displayStateChangeForOwnerWindow, env);
  }
}

void NativeWindow_closedOwnerWindow(WindowObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  for (WindowObject* o : owned(self)) NativeWindow_close(o, env);
}

// An owned window's "close": it leaves its owner's list.
void NativeWindow_closedOwnedWindow(WindowObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  if (WindowObject* owner = ownerOf(self)) NativeWindow_removeOwnedWindow(owner, self, env);
}

// The owner's state changed: its owned windows come back with it, or hide while it is minimized.
void NativeWindow_displayStateChangeForOwnerWindow(WindowObject* self, events::EventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  as::NativeWindowDisplayStateEvent event(event_);
  if (stateIs(event.beforeDisplayState(), "minimized")) {
    WindowObject* owner = ownerOf(self);
    bool ownerShows = !owner || NativeWindow_get_closed(owner, env) ||
                      (NativeWindow_get__visible(owner, env) && !NativeWindow_get__minimized(owner, env));
    if (!ownerShows) return;
    for (WindowObject* o : owned(self)) {
      if (stateIs(NativeWindow_get_displayState(o, env), "minimized")) {
        NativeWindow_minimize(o, env);
      } else {
        NativeWindow__showHide(o, true, env);
      }
    }
  } else if (stateIs(event.afterDisplayState(), "minimized")) {
    for (WindowObject* o : owned(self)) NativeWindow__showHide(o, false, env);
  }
}

// An owned window came back while its owner does not show: it stays hidden.
void NativeWindow_displayStateChangeForOwnedWindow(WindowObject* self, events::EventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  if (!stateIs(as::NativeWindowDisplayStateEvent(event_).beforeDisplayState(), "minimized")) return;
  WindowObject* owner = ownerOf(self);
  if (owner && !NativeWindow_get_closed(owner, env) &&
      (!NativeWindow_get__visible(owner, env) || NativeWindow_get__minimized(owner, env))) {
    NativeWindow__showHide(self, false, env);
  }
}

// Debugging aids: the prefix, then " | " and the title of each window, as one line of trace.
void NativeWindow__traceWindowList(WindowObject*, ScriptObject* list_, String* prefix_, MethodEnv* env) {
  AotFrame frame(env);
  std::string line = prefix_ ? utf8String(prefix_) : "null";
  auto* v = list_ ? dynamic_cast<VectorBaseObject*>(list_) : nullptr;
  for (uint32_t i = 0; v && i < v->getLength(); ++i) {
    ScriptValue e = v->getByIndex(i);
    auto* w = isObjectValue(e) && !isNullValue(e) ? static_cast<WindowObject*>(valueObject(e)) : nullptr;
    String* title = w ? NativeWindow_get__title(w, env) : nullptr;
    line += " | " + (title ? utf8String(title) : std::string("null"));
  }
  line += '\n';
  env->core()->console(line.c_str());
}

void NativeWindow__traceZOrderWindowList(WindowObject* self, String* prefix_, MethodEnv* env) {
  AotFrame frame(env);
  NativeWindow__traceWindowList(self, NativeWindow__listDisplayedWindowsInFrontToBackZOrder(self, env), prefix_, env);
}

bool NativeWindow__isDisplayed(WindowObject* self, MethodEnv* env) {
  return !NativeWindow_get_closed(self, env) && NativeWindow_get__visible(self, env) &&
         !NativeWindow_get__minimized(self, env);
}

bool NativeWindow__ownerChainIsDisplayed(WindowObject* self, MethodEnv* env) {
  for (WindowObject* o = ownerOf(self); o; o = ownerOf(o)) {
    if (!NativeWindow__isDisplayed(o, env)) return false;
  }
  return true;
}

void NativeWindow__showHide(WindowObject* self, bool show_, MethodEnv* env) {
  AotFrame frame(env);
  bool value = NativeWindow_::get_bRequestedVisibility(self) ? show_ : false;
  if (value == NativeWindow_get__visible(self, env)) return;
  WindowObject* owner = ownerOf(self);
  WindowObject* inFrontOf = owner;
  if (owner && value) {
    std::vector<WindowObject*> onScreen =
        ownedOnScreenFrontToBack(owner, displayedFrontToBack(self, env), env);
    if (!onScreen.empty()) inFrontOf = onScreen.front();
  }
  NativeWindow_set__visible(self, value, env);
  if (NativeWindow_get__visible(self, env) && owner && inFrontOf) NativeWindow__orderInFrontOf(self, inFrontOf, env);
  for (WindowObject* o : owned(self)) {
    if (utf8String(NativeWindow_get__displayState(o, env)) != "minimized") NativeWindow__showHide(o, value, env);
  }
}

void NativeWindow__ensureZOrder(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!skipEnsureZOrder(env)) NativeWindow__implOrderToFront(self, env);
}

void NativeWindow__implOrderToFront(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow__isDisplayed(self, env)) return;
  std::vector<WindowObject*> list = orderingList(self, true, env);
  std::vector<WindowObject*> displayed = displayedFrontToBack(self, env);
  int32_t n = -1;
  for (WindowObject* w : list) n += NativeWindow__isDisplayed(w, env) ? 1 : 0;
  n = std::min(n, int32_t(displayed.size()) - 1);
  SkipEnsureZOrder skip(env);
  bool mismatch = false;
  // Windows already in the right relative order are left alone.
  for (WindowObject* w : list) {
    if (n < 0) break;
    if (!NativeWindow__isDisplayed(w, env)) continue;
    if (!mismatch && displayed[size_t(n)] == w) {
      --n;
      continue;
    }
    mismatch = true;
    NativeWindow__orderToFront(w, env);
    --n;
  }
}

void NativeWindow__implOrderToBack(WindowObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeWindow__isDisplayed(self, env)) return;
  std::vector<WindowObject*> list = orderingList(self, false, env);
  std::reverse(list.begin(), list.end());
  SkipEnsureZOrder skip(env);
  for (WindowObject* w : list) {
    if (NativeWindow__isDisplayed(w, env)) NativeWindow__orderToBack(w, env);
  }
}

// ---- Stage --------------------------------------------------------------------------------------

// The window of the stage: the core's window when it stands on this stage.
WindowObject* Stage_get_nativeWindow(DisplayObject* self, MethodEnv* env) {
  PlayerVmCore* core = vmCore(env);
  auto* window = core ? static_cast<WindowObject*>(core->initialWindow()) : nullptr;
  return window && window->stage() == self ? window : nullptr;
}

}  // namespace qz::abc_apilib
