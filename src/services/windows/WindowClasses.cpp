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
#include "vm/exec/AotBody.h"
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
  // The class object calls this for each script construction. The instance table and the prototype
  // come from the class passed in, so a script subclass gets its own table and still has the
  // native fields of WindowInitOptionsObject.
  return ClassClosure::allocate<WindowInitOptionsObject>(cls->instanceTable(), cls->prototype());
}

WindowInitOptionsObject::WindowInitOptionsObject(DispatchTable* table, ScriptObject* delegate)
    : ScriptObject(table, delegate) {}

WindowInitOptionsObject::~WindowInitOptionsObject() { owner_.clear(); }

// Reports the window held as owner to the collector. The base class decides through its return
// value whether more calls follow with a higher cursor.
bool WindowInitOptionsObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  // The owner is shaded on the first step alone. Later steps carry on the base object's work, so
  // shading it again would add nothing.
  if (cursor == 0) gc->shadeObject(owner_.get());
  return more;
}

ClassClosure* WindowInitOptionsClass::create(DispatchTable* classTable) {
  return allocate<WindowInitOptionsClass>(classTable);
}

// Passes the factory above to the generated base class, so that constructing the script class
// yields an object with a WindowOptions record in it.
WindowInitOptionsClass::WindowInitOptionsClass(DispatchTable* classTable)
    : NativeWindowInitOptionsClass(classTable, &WindowInitOptionsObject::create) {}

// ---- The window object --------------------------------------------------------------------------

ScriptObject* WindowObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<WindowObject>(cls->instanceTable(), cls->prototype());
}

WindowObject::WindowObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

// The platform window holds a plain pointer back to this object, so detach() has to run before the
// object goes, or a later platform event would reach a destroyed object.
WindowObject::~WindowObject() {
  detach();
  stage_.clear();
  owner_.clear();
  owned_.clear();
  menu_.clear();
}

bool WindowObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  // The fields are reported once, at the start of a trace in steps. A new field that refers to a
  // script object must be added here and to the destructor's clears.
  if (cursor == 0) {
    gc->shadeObject(stage_.get());
    gc->shadeObject(owner_.get());
    gc->shadeObject(owned_.get());
    gc->shadeObject(menu_.get());
  }
  return more;
}

// Ties this object and the platform window to each other. The former platform window is released
// first, so it no longer points here; passing null therefore just detaches.
void WindowObject::attach(PlatformWindow* window) {
  detach();
  platform_ = window;
  if (platform_) platform_->setScriptObject(this);
}

void WindowObject::detach() {
  // The back pointer is cleared only while it still names this object. If another WindowObject has
  // been attached to the same platform window since, its link stays intact.
  if (platform_ && platform_->scriptObject() == this) platform_->setScriptObject(nullptr);
  platform_ = nullptr;
}

// The slot holds a general script object; the cast gives null when no stage was set, as happens
// when _init finds no main stage.
DisplayObject* WindowObject::stage() const { return dynamic_cast<DisplayObject*>(stage_.get()); }

bool WindowObject::dispatchWindowEvent(const std::string& type, bool cancelable) {
  return dispatchSimpleEvent(core()->internLatin1Chars(type.c_str()), false, cancelable);
}

// Both arrays hold x, y, width and height, in the order of the Rectangle constructor. The event
// type is fixed to "resize". Without a toplevel or a Rectangle class nothing is dispatched and the
// result is false.
bool WindowObject::dispatchBoundsEvent(const double before[4], const double after[4]) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  ClassClosure* cls = top ? top->apiClasses()->get(uint32_t(abc_apilib::kClass_Rectangle)) : nullptr;
  if (!cls) return false;
  auto make = [&](const double r[4]) {
    // Slot 0 carries the class as receiver and is not counted: five values are stored, but
    // construct is told 4. The other construct calls in this code follow the same convention.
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
  // A null state name is passed on as script null, so a caller may leave out the state before or
  // after the change.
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
  // The cast rests on NativeWindow__init, which stores a WindowObject as the core's initial
  // window.
  return core ? static_cast<WindowObject*>(core->initialWindow()) : nullptr;
}

// Builds the host's window by the same path as script code: an options object, then the
// NativeWindow constructor, with its checks and _init. A script error on the way is reported as
// uncaught and the caller gets null, so the result must be tested.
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
        // The options constructor has just written its defaults into the record; the host's
        // options replace them as a whole. This must come before the window is constructed,
        // because the constructor and _init read the record.
        made->record = options;
        ClassClosure* windowClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NativeWindow));
        ScriptValue argv[2] = {objectToValue(windowClass), objectToValue(made)};
        window = static_cast<WindowObject*>(valueObject(windowClass->construct(1, argv)));
        // The title goes straight to the platform window, which exists only if the player's
        // platform factory made one during _init.
        if (window->platform()) window->platform()->setTitle(title);
      },
      [&](ThrownValue* exception) {
        // An error can also come after the assignment above, so the variable is reset to keep a
        // half-prepared window from being returned.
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
        // The method is looked up by its public name instead of being called directly, so a script
        // subclass that overrides activate() has its own version run. Errors it throws are
        // reported and do not reach the host.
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
using namespace as;

using events::EventDispatcherObject;
using events::EventMethods;
using host::WindowClass;
using host::WindowInitOptionsClass;
using host::WindowInitOptionsObject;
using host::WindowObject;
using host::WindowOptions;

namespace {

// For fixed Latin-1 texts. The result is interned, which lets demandWindowPrivilege compare
// strings by pointer.
String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// For text of the host's that may hold characters beyond Latin-1, such as the window title.
String* utf8(MethodEnv* env, const std::string& text) {
  return String::fromUtf8(env->core(), reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

PlayerVmCore* vmCore(MethodEnv* env) { return PlayerVmCore::of(env->core()); }

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = vmCore(env);
  return core ? core->player() : nullptr;
}

// Without a core or a player the answer is false, so the window features count as unavailable.
bool inRootPlayer(MethodEnv* env) {
  Player* player = playerOf(env);
  return player && player->isRootPlayer();
}

// With no core the level is 0, which selects the behaviour of the old API levels wherever the
// level is tested.
int32_t apiLevel(MethodEnv* env) {
  PlayerVmCore* core = vmCore(env);
  return core ? core->apiVersion() : 0;
}

// Does not return, so callers need no return statement after it and may use the tested value
// directly.
[[noreturn]] void invalidParam(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }

// throw new Error(text): an Error with no number.
[[noreturn]] void illegalSettings(AotBody& cx, const char* text) {
  cx.raise(cx.construct(cx.lex("Error"_name), str(cx.env(), text)));
}

// The window privilege: application and runtime code hold it; other code gets a SecurityError naming it.
void demandWindowPrivilege(MethodEnv* env) {
  // The sandbox type is interned so that the comparisons below, which compare pointers and not
  // characters, can succeed.
  String* sandbox = env->core()->internString(Security_static_get_sandboxType(apiBaseClass(env, kClass_Security), env));
  if (sandbox == str(env, "application") || sandbox == str(env, "runtime")) return;
  ClassClosure* error = builtinBaseClass(env, BuiltinClass::SecurityError);
  // The error's message is the bare privilege name, "window".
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
  // NaN has to be caught first: clamp would hand it on, and lround has no defined result for it.
  if (std::isnan(v)) return 0;
  // Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11, while 2e9 is cut to
  // 1073741823. With this limit the difference of two edges is at most 2147483646, which still
  // fits an int32_t.
  return int32_t(std::lround(std::clamp(v, -1073741823.0, 1073741823.0)));
}

// Converts position and size into edges; the SRECT order is xmin, xmax, ymin, ymax.
SRECT rectangleToSRECT(Rectangle r) {
  double x = r.x(), y = r.y();
  double w = r.width(), h = r.height();
  // The far edge is rounded from the sum, not from the size alone, so rectangles that touch still
  // touch afterwards. The size can thus differ from the rounded one: x 0.4 with width 0.4 gives
  // edges 0 and 1, a width of 1.
  return SRECT{edge(x), edge(x + w), edge(y), edge(y + h)};
}

// A single coordinate or length gets the same rounding and limits as the edges of a whole
// rectangle, NaN becoming 0. The public setters refuse NaN before it can get here.
int32_t nearest(double v) { return edge(v); }

// Type 3 is named here for the options object. The window's own _type getter does not come through
// this function but asks typeName() of the platform window.
const char* optionsTypeName(const WindowOptions& o) { return o.type == 3 ? "modal" : o.typeName(); }

String* nameOrNull(MethodEnv* env, const char* name) { return name ? str(env, name) : nullptr; }

// The platform window, or null when the object has none.
host::PlatformWindow* pw(WindowObject* self) { return self ? self->platform() : nullptr; }

// state == name
bool stateIs(AotBody& cx, String* state, PoolString name) { return state && state->equals(cx.str(name)); }

// if (closed) Error.throwError(IllegalOperationError, 3200);
void closedCheck(NativeWindow self, MethodEnv* env) {
  // An object without a platform window counts as closed too, so the members that call this throw
  // for it as well.
  if (self.closed()) playerTop(env)->throwPlayerError(ErrorId::WindowClosed);
}

// `method` of `window`, bound to it, listens to (or leaves) the window's `type` through the window's own
// addEventListener and removeEventListener.
void listen(AotBody& cx, NativeWindow window, PoolString type, int32_t method) {
  // The method is bound to the window that sends the event. In the owned-window handlers, self is
  // therefore the owned window, and its owner has to be looked up from there.
  window.addEventListener(cx.str(type), boundBlockMethod(window, method, cx.env()));
}
void unlisten(AotBody& cx, NativeWindow window, PoolString type, int32_t method) {
  // The window, type and method must be the ones given to listen, since together they identify the
  // listener to take off.
  window.removeEventListener(cx.str(type), boundBlockMethod(window, method, cx.env()));
}

// NativeWindow._skipEnsureZOrder = true while a batch of native re-orderings runs.
struct SkipEnsureZOrder {
  // Raises a flag on the class, shared by all windows, which makes _ensureZOrder do nothing. Tying
  // it to a scope lets the ordering methods return in the middle of a batch without leaving the
  // flag set.
  explicit SkipEnsureZOrder(AotBody& cx) : cls(NativeWindowClass::of(cx)) { cls._skipEnsureZOrder(true); }
  ~SkipEnsureZOrder() { cls._skipEnsureZOrder(false); }
  NativeWindowClass cls;
};

// Copies the script array into a vector, skipping null and non-object entries. Callers can then
// close windows or replace the owned list while they loop. The cast relies on the array holding
// windows alone, which addOwnedWindow's parameter type ensures.
std::vector<WindowObject*> windowsOf(ScriptObject* list) {
  std::vector<WindowObject*> out;
  auto* array = list ? dynamic_cast<ArrayObject*>(list) : nullptr;
  for (uint32_t i = 0; array && i < array->getLength(); ++i) {
    ScriptValue v = array->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v)) out.push_back(static_cast<WindowObject*>(valueObject(v)));
  }
  return out;
}

// A snapshot of the owned windows in the order they were added; empty when the window has no list
// yet.
std::vector<WindowObject*> owned(WindowObject* w) { return windowsOf(w->ownedWindows()); }

WindowObject* ownerOf(WindowObject* w) { return static_cast<WindowObject*>(w->owner()); }

// Makes a new Vector of NativeWindow, so script code that changes it does not touch the owner
// tree. With `fixed` set, its length cannot be changed either.
ScriptObject* windowVector(MethodEnv* env, const std::vector<WindowObject*>& windows, bool fixed) {
  VectorBaseObject* v = VectorClass::createVector(env->toplevel(), apiBaseClass(env, kClass_NativeWindow),
                                                  uint32_t(windows.size()));
  for (uint32_t i = 0; i < windows.size(); ++i) v->setByIndex(i, objectToValue(windows[i]));
  v->setFixed(fixed);
  return v;
}

// Asks through the script-level method, which combines closed, visible and minimized.
bool isDisplayed(WindowObject* w) { return NativeWindow(w)._isDisplayed(); }

// The platform's displayed windows, front to back.
std::vector<WindowObject*> displayedFrontToBack(NativeWindow self) {
  std::vector<WindowObject*> out;
  // The native behind this returns an empty vector, or null without a platform window. Both give
  // an empty result, and the ordering code below has to cope with that.
  ScriptObject* list = self._listDisplayedWindowsInFrontToBackZOrder();
  auto* v = list ? dynamic_cast<VectorBaseObject*>(list) : nullptr;
  for (uint32_t i = 0; v && i < v->getLength(); ++i) {
    ScriptValue e = v->getByIndex(i);
    if (isObjectValue(e) && !isNullValue(e)) out.push_back(static_cast<WindowObject*>(valueObject(e)));
  }
  return out;
}

// 0 is the frontmost window. A window that is not in the list gets -1 and so sorts before the
// listed ones.
int32_t zIndex(const std::vector<WindowObject*>& displayed, WindowObject* w) {
  auto it = std::find(displayed.begin(), displayed.end(), w);
  return it == displayed.end() ? -1 : int32_t(it - displayed.begin());
}

// The displayed windows that w owns directly, without those they own in turn.
std::vector<WindowObject*> ownedOnScreenFrontToBack(WindowObject* w, const std::vector<WindowObject*>& displayed) {
  std::vector<WindowObject*> list;
  for (WindowObject* o : owned(w)) {
    if (isDisplayed(o)) list.push_back(o);
  }
  // The sort is stable, so windows with equal index keep the order in which they were added. This
  // matters when the displayed list is empty and each index is -1.
  std::stable_sort(list.begin(), list.end(),
                   [&](WindowObject* a, WindowObject* b) { return zIndex(displayed, a) < zIndex(displayed, b); });
  return list;
}

// Appends w's displayed family from back to front: an owner stands before the windows it owns,
// since those belong in front of it.
void buildTree(WindowObject* w, std::vector<WindowObject*>& list, const std::vector<WindowObject*>& displayed) {
  list.push_back(w);
  std::vector<WindowObject*> children = ownedOnScreenFrontToBack(w, displayed);
  // Children come front to back and are walked backwards. If w owns A in front of B, the list
  // becomes w, B, A, with the windows each child owns right after that child.
  for (auto it = children.rbegin(); it != children.rend(); ++it) buildTree(*it, list, displayed);
}

// A window counts as its own ancestor here, and commonOwner depends on that.
bool isAncestor(WindowObject* a, WindowObject* of) {
  for (WindowObject* w = of; w; w = ownerOf(w)) {
    if (w == a) return true;
  }
  return false;
}

// Finds the level at which two windows can be reordered against each other. Two windows owned by O
// give O, and windows of unrelated families give null, the level of windows without owner.
WindowObject* commonOwner(WindowObject* a, WindowObject* b) {
  if (a == b) return ownerOf(a);
  // The walk starts at a itself, so if a owns b, directly or through others, a is the result; if b
  // is an owner of a, the result is b.
  for (WindowObject* w = a; w; w = ownerOf(w)) {
    if (isAncestor(w, b)) return w;
  }
  return nullptr;
}

// w's ancestor (w included) whose owner is `top`.
WindowObject* lowestUnder(WindowObject* w, WindowObject* top) {
  while (w && ownerOf(w) != top) w = ownerOf(w);
  // Null when `top` is not found above w, which includes the case where w is `top` itself. With a
  // null `top` the walk ends at the window that has no owner.
  return w;
}

// The subtree of w's ancestor under `top`, front to back.
std::vector<WindowObject*> subtreeFrontToBack(WindowObject* w, WindowObject* top,
                                              const std::vector<WindowObject*>& displayed) {
  std::vector<WindowObject*> list;
  if (WindowObject* root = lowestUnder(w, top)) buildTree(root, list, displayed);
  // buildTree lists back to front, so w, B, A becomes A, B, w. The first entry is then the
  // frontmost window of the family and the last its root.
  std::reverse(list.begin(), list.end());
  return list;
}

// The ordering lists: the tree from the topmost open owner, the marked
// window (on the chain to `self`) last among its siblings (front) or first (back).
void buildMarked(WindowObject* w, std::vector<WindowObject*>& list, const std::vector<WindowObject*>& displayed,
                 const std::vector<WindowObject*>& marks, bool toFront) {
  list.push_back(w);
  // Only displayed windows are descended into, so a hidden or minimized window keeps its whole
  // branch out of the list.
  std::vector<WindowObject*> children = ownedOnScreenFrontToBack(w, displayed);
  WindowObject* marked = nullptr;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    // The marks form one chain from `self` up to the topmost open owner, so at most one of these
    // siblings is marked. None is below `self`, and there the present order is kept.
    if (std::find(marks.begin(), marks.end(), *it) != marks.end()) {
      marked = *it;
      break;
    }
  }
  // The list runs back to front. If T owns A, B and C, front to back, and B is marked, sending to
  // the back gives T, B, C, A: B comes directly in front of its owner, behind its siblings.
  if (!toFront && marked) buildMarked(marked, list, displayed, marks, toFront);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (*it != marked) buildMarked(*it, list, displayed, marks, toFront);
  }
  // For the same windows, bringing to the front gives T, C, A, B, so B ends in front of its
  // siblings.
  if (toFront && marked) buildMarked(marked, list, displayed, marks, toFront);
}

std::vector<WindowObject*> orderingList(NativeWindow self, bool toFront) {
  std::vector<WindowObject*> marks{self};
  WindowObject* top = self;
  // Stops below the first closed owner, which can no longer take part in the ordering. Each open
  // owner passed is marked, so at every level the branch that holds `self` is the one moved among
  // its siblings.
  for (WindowObject* o = ownerOf(self); o && !NativeWindow(o).closed(); o = ownerOf(o)) {
    marks.push_back(o);
    top = o;
  }
  std::vector<WindowObject*> displayed = displayedFrontToBack(self);
  std::vector<WindowObject*> list;
  buildMarked(top, list, displayed, marks, toFront);
  return list;
}

// False without a stage. Both the plain and the interactive full-screen state count.
bool isFullScreen(qz::DisplayObject* stage, MethodEnv* env) {
  if (!stage) return false;
  std::string state = utf8String(Stage_get_displayState(stage, env));
  return state == "fullScreen" || state == "fullScreenInteractive";
}

// if (stage.displayState is a full-screen one) stage.displayState = StageDisplayState.NORMAL;
void leaveFullScreen(NativeWindow self, MethodEnv* env) {
  // Called before changes of bounds or window state. When the stage is not in full screen its
  // display state is not written.
  qz::DisplayObject* stage = self.stage();
  if (isFullScreen(stage, env)) Stage_set_displayState(stage, str(env, "normal"), env);
}

// Takes the first of the player's stages that is a MainStage; null without a player or without
// such a stage.
MainStage* mainStageOfPlayer(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    if (auto* stage = dynamic_cast<MainStage*>(s)) return stage;
  }
  return nullptr;
}

}  // namespace

// ---- The constant classes -----------------------------------------------------------------------

// public function NativeWindowType() {} and the other constant classes likewise
void NativeWindowType_ctor(NativeWindowType, MethodEnv*) {}
void NativeWindowSystemChrome_ctor(NativeWindowSystemChrome, MethodEnv*) {}
void NativeWindowRenderMode_ctor(NativeWindowRenderMode, MethodEnv*) {}
void NativeWindowDisplayState_ctor(NativeWindowDisplayState, MethodEnv*) {}
void NativeWindowResize_ctor(NativeWindowResize, MethodEnv*) {}

// ---- NativeWindowInitOptions --------------------------------------------------------------------

// public function NativeWindowInitOptions() {
//   systemChrome = NativeWindowSystemChrome.STANDARD; transparent = false;
//   resizable = true; maximizable = true; minimizable = true;
// }
void NativeWindowInitOptions_ctor(NativeWindowInitOptions self, MethodEnv* env) {
  AotBody cx(env);
  // The defaults go through the property setters, so the name must be one that the record accepts,
  // or constructing the options would itself throw.
  self.systemChrome(cx.str("standard"_str));
  self.transparent(false);
  self.resizable(true);
  self.maximizable(true);
  self.minimizable(true);
}
String* NativeWindowInitOptions_get_type(WindowInitOptionsObject* self, MethodEnv* env) {
  // May give null, when the record has no name for its type.
  return nameOrNull(env, optionsTypeName(self->record));
}
void NativeWindowInitOptions_set_type(WindowInitOptionsObject* self, String* value_, MethodEnv* env) {
  // The record's own setter decides which names are known and returns false for others. A null or
  // unknown name throws, and the setters of systemChrome and renderMode work the same way.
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
  // Nothing is checked here. The NativeWindow constructor tests whether the owner is closed, so an
  // owner closed between this call and the construction is still refused.
  self->setOwner(value_);
}

// ---- NativeWindow: class side -------------------------------------------------------------------

// [ClassInit]: what the platform supports, asked once.
void NativeWindow_cinit(WindowClass* cls, MethodEnv* env) {
  AotBody cx(env);
  NativeWindowClass self(cls);
  // The answers are stored on the class, and the public getters read them after their access
  // checks.
  self._supportsMenu(self.initSupportsMenu());
  self._supportsNotifyUser(self.initSupportsNotifyUser());
  // This Point is shared by the whole class, which is why the public getter hands out copies.
  self._systemMinSize(Point(self.initSystemMinSize()));
  // Starts with z-order upkeep enabled; SkipEnsureZOrder turns it off for the length of a batch.
  self._skipEnsureZOrder(false);
}

bool NativeWindow_static__checkSupported(WindowClass*, MethodEnv* env) { return inRootPlayer(env); }
bool NativeWindow_static__isRootPlayer(WindowClass*, MethodEnv* env) { return inRootPlayer(env); }
void NativeWindow_static__checkAccess(WindowClass*, MethodEnv* env) { demandWindowPrivilege(env); }
// True from API level 8 on. The bounds setter then waits for a display-state event before it
// applies a rectangle to a minimized window.
bool NativeWindow_static__restoreIsAsync(WindowClass*, MethodEnv* env) { return apiLevel(env) > 7; }
bool NativeWindow_static_initSupportsMenu(WindowClass*, MethodEnv*) { return false; }
bool NativeWindow_static_initSupportsNotifyUser(WindowClass*, MethodEnv*) { return false; }
bool NativeWindow_static__supportsTransparency(WindowClass*, MethodEnv*) { return true; }
ScriptObject* NativeWindow_static_initSystemMinSize(WindowClass*, MethodEnv* env) { return newPoint(env, 2, 2); }

// Outside the root player the result is null and no error is thrown; inside it the privilege is
// demanded. The order of the two tests therefore decides what a caller sees.
ScriptObject* NativeWindow_static_get_systemMaxSize(WindowClass*, MethodEnv* env) {
  AotFrame frame(env);
  if (!inRootPlayer(env)) return nullptr;
  demandWindowPrivilege(env);
  // The SWF version is tested first, then the API level: version 13 gives 107374182 at any level,
  // version 12 gives 4095 at level 8 and 2880 at level 7. The player is not null here, because
  // inRootPlayer has just found it.
  double m = playerOf(env)->effectiveSwfVersion() > 12 ? 107374182 : apiLevel(env) >= 8 ? 4095 : 2880;
  return newPoint(env, m, m);
}

// public static function get isSupported():Boolean { return _checkSupported(); }
bool NativeWindow_static_get_isSupported(WindowClass* cls, MethodEnv* env) {
  AotBody cx(env);
  return NativeWindowClass(cls)._checkSupported();
}

// public static function get supportsMenu():Boolean {
//   if (!_isRootPlayer()) return false;
//   _checkAccess();
//   return _supportsMenu;
// }  (and the other two likewise)
bool NativeWindow_static_get_supportsMenu(WindowClass* cls, MethodEnv* env) {
  AotBody cx(env);
  NativeWindowClass self(cls);
  // This comes before the access check, so code outside the root player reads false instead of
  // getting a SecurityError.
  if (!self._isRootPlayer()) return false;
  self._checkAccess();
  return self._supportsMenu();
}

bool NativeWindow_static_get_supportsNotification(WindowClass* cls, MethodEnv* env) {
  AotBody cx(env);
  NativeWindowClass self(cls);
  if (!self._isRootPlayer()) return false;
  self._checkAccess();
  return self._supportsNotifyUser();
}

bool NativeWindow_static_get_supportsTransparency(WindowClass* cls, MethodEnv* env) {
  AotBody cx(env);
  NativeWindowClass self(cls);
  if (!self._isRootPlayer()) return false;
  self._checkAccess();
  return self._supportsTransparency();
}

// A copy: the class's own point stays as it is.
Point NativeWindow_static_get_systemMinSize(WindowClass* cls, MethodEnv* env) {
  AotBody cx(env);
  NativeWindowClass self(cls);
  if (!self._isRootPlayer()) return nullptr;
  self._checkAccess();
  Point p = self._systemMinSize();
  // Script code may change the x and y of a Point it receives. Handing out the stored one would
  // let a caller alter the minimum for everybody.
  return Point::make(cx, p.x(), p.y());
}

// ---- NativeWindow: construction -----------------------------------------------------------------

// public function NativeWindow(initOptions:NativeWindowInitOptions) {
//   windows are the root player's alone (3731);
//   super();
//   the options: not null (2007), transparent and lightweight windows only without system chrome, no closed owner;
//   _init(initOptions, false);
//   with an owner: its alwaysInFront, then the owner tree.
// }
void NativeWindow_ctor(NativeWindow self, NativeWindowInitOptions initOptions_, MethodEnv* env) {
  AotBody cx(env);
  // Tested before the super constructor and before the options are looked at, so outside the root
  // player this error wins over any fault in the arguments.
  if (!inRootPlayer(env)) playerTop(env)->throwPlayerError(ErrorId::FeatureNotAvailableHere);
  cx.constructSuper(self.raw());
  if (!initOptions_.raw()) throwError(env, BuiltinClass::ArgumentError, ErrorId::NullParameter, "initOptions");
  const WindowOptions& o = initOptions_->record;
  // Value 3 of systemChrome is "none", as the messages below say. The options object takes any
  // combination; the settings are checked against each other here, when a window is made from
  // them.
  if (o.transparent && o.systemChrome != 3) {
    illegalSettings(cx,
                    "Illegal window settings.  Transparent windows are only supported when systemChrome is set to "
                    "\"none\".");
  }
  if (o.type == 1 && o.systemChrome != 3) {
    illegalSettings(cx,
                    "Illegal window settings.  Lightweight windows are only supported when systemChrome is set to "
                    "\"none\".");
  }
  NativeWindow owner(initOptions_.owner());
  // An owner object that has no platform window counts as closed and is refused too.
  if (owner.raw() && owner.closed()) illegalSettings(cx, "Illegal window settings.  Owner windows cannot be closed.");
  // Has to come before the steps below: it attaches the platform window, and without one the
  // alwaysInFront setter does nothing.
  self._init(initOptions_, false);
  if (owner.raw()) {
    // Must come before _owner is set, because the alwaysInFront setter ignores windows that have
    // an owner. From then on the value arrives through the topmost owner.
    self.alwaysInFront(owner.alwaysInFront());
    self._owner(owner);
    // Done last, when the link to the owner is in place: the listeners installed by this call find
    // the owner through it.
    owner.addOwnedWindow(self);
  }
}

// Makes `self` the core's one window: it takes the main stage, gets a platform window if the
// player's factory makes one, and is registered with the core. Once a window is registered,
// further calls end in an error or, with reuseInitial_, return without touching `self`.
void NativeWindow__init(WindowObject* self, WindowInitOptionsObject* initOptions_, bool reuseInitial_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerVmCore* core = vmCore(env);
  Player* player = core ? core->player() : nullptr;
  if (core && core->initialWindow()) {
    if (reuseInitial_) return;
    // The one window is all this device has.
    auto* first = static_cast<WindowObject*>(core->initialWindow());
    // A first window without a platform window counts as not using render mode 2. A differing
    // render mode is reported before the privilege is demanded, so the kind of error depends on
    // this order.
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
  qz::DisplayObject* stageObject = nullptr;
  if (stage && stage->stageNode()) {
    // A script object that already stands for the stage node is reused, so that comparing stages
    // by identity, as Stage_get_nativeWindow does, works. A new one is made only if there is none.
    stageObject = qz::DisplayObject::ofNode(stage->stageNode());
    if (!stageObject) stageObject = newStageObject(playerTop(env), stage->stageNode());
  }
  // Gives the window an empty owned list of its own, which addOwnedWindow later fills.
  self->setOwnedWindows(newArray(env, 0));
  // The constructor has already refused null; this guards other callers of _init, since the record
  // is read below.
  if (!initOptions_) throwError(env, ErrorId::NullParameter, "initOptions");
  self->setStage(stageObject);
  // The host's window for it, when the player has a platform.
  ::qz::NativeWindow* made = player ? player->platformFactory().createNativeWindow(nullptr, nullptr, nullptr) : nullptr;
  // Every window a platform makes is a PlatformWindow.
  auto* platform = static_cast<host::PlatformWindow*>(made);
  // From here on another construction takes the branch at the top of this method.
  core->setInitialWindow(self);
  // The stage's display context already has a render mode, and it replaces the requested one. The
  // change is made in the options object itself, so its renderMode reads the real mode afterwards
  // too.
  if (stage) initOptions_->record.renderMode = stage->displayContext().renderMode();
  if (platform) {
    // Copies the option fields into the platform window, whose base they are. The type, chrome and
    // flag getters read this copy, so later changes to the options object do not affect the
    // window.
    static_cast<WindowOptions&>(*platform) = initOptions_->record;
    // Done after the copy, so the platform window has its options before it can reach the script
    // object.
    self->attach(platform);
  }
}

// ---- NativeWindow: natives ----------------------------------------------------------------------

qz::DisplayObject* NativeWindow_get_stage(WindowObject* self, MethodEnv*) { return self->stage(); }

void NativeWindow_close(WindowObject* self, MethodEnv*) {
  // Without a platform window there is nothing to close and the call is ignored, as in the other
  // natives below that pass an action on.
  if (auto* p = pw(self)) p->close();
}

bool NativeWindow_get_closed(WindowObject* self, MethodEnv*) {
  auto* p = pw(self);
  // No platform window means closed. This is the test behind closedCheck and _isDisplayed, so code
  // that gets past them can count on a platform window.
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
  // The subtraction is done in double, because the difference of two far-apart int32_t edges could
  // overflow.
  return newRectangle(env, r.xmin, r.ymin, double(r.xmax) - r.xmin, double(r.ymax) - r.ymin);
}

void NativeWindow_set__bounds(WindowObject* self, ScriptObject* rect_, MethodEnv* env) {
  if (!rect_) throwError(env, ErrorId::NullParameter, "rect");
  // The edges are rounded to whole units here; the public bounds setter passes fractions through
  // unchanged.
  if (auto* p = pw(self)) p->setBounds(rectangleToSRECT(Rectangle(rect_)));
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

// Turns the letters for edges into a set of bits, L 16, R 32, T 64 and B 128, and hands it to the
// platform. How strictly the text is read depends on the API level.
bool NativeWindow__startResize(WindowObject* self, String* edgeOrCorner_, MethodEnv* env) {
  if (!edgeOrCorner_) throwError(env, ErrorId::NullParameter, "value");
  std::string text = utf8String(edgeOrCorner_);
  int32_t bits = 0;
  auto bitOf = [](char c) { return c == 'L' ? 16 : c == 'R' ? 32 : c == 'T' ? 64 : c == 'B' ? 128 : 0; };
  if (apiLevel(env) <= 7) {
    // Up to level 7 small letters are raised to capitals and unknown characters add nothing: "tl"
    // gives 64 | 16 = 80, and "x" gives 0.
    for (char c : text) bits |= bitOf(uint8_t(c) > 96 ? char(c - 32) : c);
  } else {
    // From level 8 on the text has at most two characters, and each must be one of the four
    // capitals. "TL" gives 80, while "tl" throws.
    if (text.size() > 2) invalidParam(env);
    for (char c : text) {
      if (!bitOf(c)) invalidParam(env);
      bits |= bitOf(c);
    }
    // 48 is left with right and 192 is top with bottom. Opposite edges cannot be dragged together,
    // so "LR" and "TB" throw, while "LL" passes as 16.
    if ((bits & 48) == 48 || (bits & 192) == 192) invalidParam(env);
  }
  return pw(self) && pw(self)->startResize(bits);
}

bool NativeWindow__orderToFront(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->orderToFront(); }
bool NativeWindow__orderToBack(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->orderToBack(); }

bool NativeWindow__orderInFrontOf(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  // The other window must have a platform window, even if this one has none; otherwise the call
  // throws instead of returning false.
  if (!window_ || !pw(window_)) invalidParam(env);
  return pw(self) && pw(self)->orderInFrontOf(pw(window_));
}
bool NativeWindow__orderInBackOf(WindowObject* self, WindowObject* window_, MethodEnv* env) {
  if (!window_ || !pw(window_)) invalidParam(env);
  return pw(self) && pw(self)->orderInBackOf(pw(window_));
}

bool NativeWindow_get_alwaysInFront(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->isAlwaysInFront(); }

// Without a platform window the call is ignored, but on a closed one it throws.
void NativeWindow_set_alwaysInFront(WindowObject* self, bool value_, MethodEnv* env) {
  auto* p = pw(self);
  if (!p) return;
  if (p->isClosed()) invalidParam(env);
  // An owned window takes this setting from its owner, so setting it directly has no effect.
  if (self->owner()) return;
  // This window, then depth first its owned windows.
  std::vector<WindowObject*> pending{self};
  while (!pending.empty()) {
    WindowObject* w = pending.back();
    pending.pop_back();
    // Writes to the platform window directly. The property setter would return at once for the
    // owned windows, because they have an owner.
    if (auto* q = pw(w)) q->setAlwaysInFront(value_);
    std::vector<WindowObject*> children = owned(w);
    // Children are pushed in reverse, so the one added first is popped first.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

bool NativeWindow_get__active(WindowObject* self, MethodEnv*) { return pw(self) && pw(self)->isActive(); }
void NativeWindow__activate(WindowObject* self, MethodEnv*) {
  if (auto* p = pw(self)) p->activate();
}

void NativeWindow_notifyUser(WindowObject* self, String* type_, MethodEnv* env) {
  if (!type_) throwError(env, ErrorId::NullParameter, "value");
  // Compares the exact text; a type other than "critical" is passed on as not critical.
  if (auto* p = pw(self)) p->notifyUser(utf8String(type_) == "critical");
}

String* NativeWindow_get__title(WindowObject* self, MethodEnv* env) {
  auto* p = pw(self);
  return p ? utf8(env, p->title()) : nullptr;
}
void NativeWindow_set__title(WindowObject* self, String* value_, MethodEnv*) {
  // The public title setter replaces null before it calls this one.
  if (auto* p = pw(self)) p->setTitle(utf8String(value_));
}

ScriptObject* NativeWindow_get__minSize(WindowObject* self, MethodEnv* env) {
  double w = 0, h = 0;
  // Without a platform window both values stay 0, so the caller gets the point (0, 0) and not
  // null.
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

// What the platform shows now, in contrast to bRequestedVisibility, which keeps what script code
// asked for.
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
    // A state with no name reads as null, which stateIs treats as no match.
    default: return nullptr;
  }
}

ScriptObject* NativeWindow_globalToScreen(WindowObject* self, ScriptObject* globalPoint_, MethodEnv* env) {
  if (!globalPoint_) return nullptr;
  double x = Point_::get_x(globalPoint_), y = Point_::get_y(globalPoint_);
  // Works on local copies, so the caller's point is not changed. Without a platform window the
  // result is a new point with the same coordinates.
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
  // A value that is not a menu object counts as null, and so removes the menu.
  auto* menu = isObjectValue(value_) && !isNullValue(value_) ? dynamic_cast<menus::MenuObject*>(valueObject(value_)) : nullptr;
  // The script object is stored as well, so that the collector reaches it through trace().
  self->setMenu(menu);
  if (auto* p = pw(self)) p->setMenu(menu ? menu->platformMenu() : nullptr);
}

WindowObject* NativeWindow_get__owner(WindowObject* self, MethodEnv*) { return ownerOf(self); }
void NativeWindow_set__owner(WindowObject* self, WindowObject* value_, MethodEnv*) { self->setOwner(value_); }
ScriptObject* NativeWindow_get__ownedWindows(WindowObject* self, MethodEnv* env) {
  // A copy, so changing it does not change who is owned; addOwnedWindow and removeOwnedWindow do
  // that.
  return windowVector(env, owned(self), false);
}

ScriptObject* NativeWindow__listDisplayedWindowsInFrontToBackZOrder(WindowObject* self, MethodEnv* env) {
  // The device's window list is empty.
  return pw(self) ? windowVector(env, {}, false) : nullptr;
}

// ---- NativeWindow: compiled members -------------------------------------------------------------

// public function get title():String { closedCheck(); return _title; }
String* NativeWindow_get_title(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._title();
}
// public function set title(value:String):void { closedCheck(); _title = value ? value : ""; }
void NativeWindow_set_title(NativeWindow self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  self._title(value_ ? value_ : cx.str(""_str));
}

Rectangle NativeWindow_get_bounds(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return Rectangle(self._bounds());
}

// Not null (2007), no NaN (2004), not closed; a minimized window comes back first, and from API level 8 on
// the rectangle waits for the window's report that it came back; otherwise full screen ends first.
void NativeWindow_set_bounds(NativeWindow self, Rectangle rect_, MethodEnv* env) {
  AotBody cx(env);
  if (!rect_.raw()) throwError(env, ErrorId::NullParameter, "rect");
  double x = rect_.x(), y = rect_.y();
  double w = rect_.width(), h = rect_.height();
  if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h)) invalidParam(env);
  closedCheck(self, env);
  // A rectangle with no width or height does not bring a minimized window back; it takes the other
  // branch and is set at once.
  if (stateIs(cx, self.displayState(), "minimized"_str) && w != 0 && h != 0) {
    if (NativeWindowClass::of(cx)._restoreIsAsync()) {
      // The rectangle and the listener must be in place before restore(), or a state change
      // reported during that call would be missed. A second call while the first still waits
      // replaces the rectangle, so the latest one counts.
      self._pendingBounds(rect_);
      listen(cx, self, "displayStateChange"_str, kMethod_NativeWindow_restoredForBounds);
      self.restore();
      return;
    }
    // Below API level 8 the restore is not awaited, and the bounds follow directly.
    self.restore();
  } else {
    leaveFullScreen(self, env);
  }
  self._bounds(rect_);
}

// The bounds setter's listener: it goes with the first change and passes the rectangle on.
void NativeWindow_restoredForBounds(NativeWindow self, NativeWindowDisplayStateEvent, MethodEnv* env) {
  AotBody cx(env);
  // The listener is removed first, so that state changes caused by setting the bounds do not come
  // back here.
  unlisten(cx, self, "displayStateChange"_str, kMethod_NativeWindow_restoredForBounds);
  Rectangle rect = self._pendingBounds();
  // Cleared before the bounds are set: the rectangle is used once and is not kept alive by the
  // window.
  self._pendingBounds(nullptr);
  if (rect.raw()) self._bounds(rect);
}

// public function get x():Number { return bounds.x; } and y, width and height likewise
double NativeWindow_get_x(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  // Reads the public bounds, so the closed check is made there and the value comes from a fresh
  // rectangle.
  return self.bounds().x();
}
double NativeWindow_get_y(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  return self.bounds().y();
}
double NativeWindow_get_width(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  return self.bounds().width();
}
double NativeWindow_get_height(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  return self.bounds().height();
}

namespace {

// The x, y, width and height setters: no NaN (2004), not closed; a minimized window comes back first,
// otherwise full screen ends first; then the one edge.
void prepareBoundsField(AotBody& cx, NativeWindow self, double value) {
  MethodEnv* env = cx.env();
  if (std::isnan(value)) invalidParam(env);
  closedCheck(self, env);
  // Unlike the bounds setter, this looks at the window's present size, not at the value being set,
  // to decide whether a minimized window is brought back.
  Rectangle r(self._bounds());
  if (stateIs(cx, self.displayState(), "minimized"_str) && r.width() != 0 && r.height() != 0) {
    // The caller sets its field right after this, at every API level; there is no waiting for the
    // state change as in the bounds setter.
    self.restore();
  } else {
    leaveFullScreen(self, env);
  }
}

}  // namespace

void NativeWindow_set_x(NativeWindow self, double value_, MethodEnv* env) {
  AotBody cx(env);
  prepareBoundsField(cx, self, value_);
  self._x(value_);
}
void NativeWindow_set_y(NativeWindow self, double value_, MethodEnv* env) {
  AotBody cx(env);
  prepareBoundsField(cx, self, value_);
  self._y(value_);
}
void NativeWindow_set_width(NativeWindow self, double value_, MethodEnv* env) {
  AotBody cx(env);
  prepareBoundsField(cx, self, value_);
  self._width(value_);
}
void NativeWindow_set_height(NativeWindow self, double value_, MethodEnv* env) {
  AotBody cx(env);
  prepareBoundsField(cx, self, value_);
  self._height(value_);
}

// public function get displayState():String { closedCheck(); return _displayState; } and the other
// read-only properties likewise
String* NativeWindow_get_displayState(NativeWindow self, MethodEnv* env) {
  // This getter and those that follow call closedCheck before the private native. A closed window
  // therefore throws, where the native alone would give a value or null.
  AotBody cx(env);
  closedCheck(self, env);
  return self._displayState();
}
String* NativeWindow_get_systemChrome(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._systemChrome();
}
bool NativeWindow_get_transparent(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._transparent();
}
String* NativeWindow_get_type(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._type();
}
bool NativeWindow_get_minimizable(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._minimizable();
}
bool NativeWindow_get_maximizable(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._maximizable();
}
bool NativeWindow_get_resizable(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._resizable();
}
String* NativeWindow_get_renderMode(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._renderMode();
}
bool NativeWindow_get_active(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._active();
}
Point NativeWindow_get_minSize(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return Point(self._minSize());
}
Point NativeWindow_get_maxSize(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return Point(self._maxSize());
}

// Not null (2007), no NaN (2004), not closed.
void NativeWindow_set_minSize(NativeWindow self, Point size_, MethodEnv* env) {
  AotBody cx(env);
  if (!size_.raw()) throwError(env, ErrorId::NullParameter, "size");
  if (std::isnan(size_.x()) || std::isnan(size_.y())) invalidParam(env);
  closedCheck(self, env);
  self._minSize(size_);
}

// As minSize; a smaller largest size then shrinks the bounds to fit.
void NativeWindow_set_maxSize(NativeWindow self, Point size_, MethodEnv* env) {
  AotBody cx(env);
  if (!size_.raw()) throwError(env, ErrorId::NullParameter, "size");
  if (std::isnan(size_.x()) || std::isnan(size_.y())) invalidParam(env);
  closedCheck(self, env);
  self._maxSize(size_);
  // Read back from the platform instead of using size_, so the comparison is with the limit that
  // is really in force.
  Point max(self._maxSize());
  Rectangle r = self.bounds();
  double mx = max.x(), my = max.y();
  double w = r.width(), h = r.height();
  // The position stays and only the side that is too long shrinks: bounds of 800 x 600 with a
  // limit of 640 x 700 become 640 x 600. The public setter is used, so its handling of minimized
  // and full-screen windows applies.
  if (mx < w || my < h) self.bounds(Rectangle::make(cx, r.x(), r.y(), std::min(w, mx), std::min(h, my)));
}

// public function get visible():Boolean { closedCheck(); return bRequestedVisibility; }
bool NativeWindow_get_visible(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self.bRequestedVisibility();
}

// The wish is kept; an owned window whose owner does not show stays hidden until it does.
void NativeWindow_set_visible(NativeWindow self, bool value_, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  // Stored before anything else, because _showHide reads it and would refuse to show a window that
  // is not wished for. It is kept even if the window has to stay hidden now, so that the owner can
  // show it later.
  self.bRequestedVisibility(value_);
  if (value_ == self._visible()) return;
  bool target = value_;
  NativeWindow owner(ownerOf(self));
  if (value_ && owner.raw() && !owner._isDisplayed()) target = false;
  // Tested again, since the owner may have turned the target to hidden, which a hidden window
  // already meets.
  if (target != self._visible()) self._showHide(target);
}

bool NativeWindow_get_actualVisibility(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._visible();
}

// Window menus only with standard system chrome.
void NativeWindow_set_menu(NativeWindow self, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  // The public getter is used here, so a closed window throws its own error before the chrome is
  // compared.
  if (!stateIs(cx, self.systemChrome(), "standard"_str)) {
    illegalSettings(cx,
                    "Illegal window settings.  Window menus are only supported when systemChrome is set to "
                    "\"standard\".");
  }
  self._menu(value_);
}

// public function get owner():NativeWindow { return _owner; }
NativeWindow NativeWindow_get_owner(NativeWindow self, MethodEnv*) { return NativeWindow(self._owner()); }

bool NativeWindow_startMove(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  return self._startMove();
}

bool NativeWindow_startResize(NativeWindow self, String* edgeOrCorner_, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  // A null argument is passed on; the native refuses it.
  return self._startResize(edgeOrCorner_);
}

void NativeWindow_minimize(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  leaveFullScreen(self, env);
  // Minimizing must not let _ensureZOrder bring the window and its family to the front again in
  // the meantime.
  SkipEnsureZOrder skip(cx);
  self._minimize();
}

void NativeWindow_maximize(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  // While an owner up the chain is closed, hidden or minimized the call is silently ignored, since
  // an owned window is not shown without its owners. restore() and activate() make the same test.
  if (!self._ownerChainIsDisplayed()) return;
  leaveFullScreen(self, env);
  self._maximize();
}

void NativeWindow_restore(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  if (!self._ownerChainIsDisplayed()) return;
  leaveFullScreen(self, env);
  self._restore();
}

// The first activation shows the window and its owned windows that are not minimized.
void NativeWindow_activate(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  closedCheck(self, env);
  if (!self._ownerChainIsDisplayed()) return;
  self._activate();
  // Also true again after visible was set to false, so activating such a window repeats this step.
  // If the window was already wished for, its owned windows are left as they are.
  if (!self.bRequestedVisibility()) {
    self.bRequestedVisibility(true);
    for (WindowObject* w : owned(self)) {
      NativeWindow o(w);
      // The private state is read because the public getter would throw for a closed window.
      // _showHide still honours each owned window's own wish, so one that was never made visible
      // stays hidden.
      if (!stateIs(cx, o._displayState(), "minimized"_str)) o._showHide(true);
    }
  }
}

// The platform hears whether anybody listens for the window's moves.
namespace {
void updateMoveListening(AotBody& cx, NativeWindow self, String* type) {
  // Listeners of other types cannot change the answer, so the platform is not bothered for them.
  if (!stateIs(cx, type, "move"_str) && !stateIs(cx, type, "moving"_str)) return;
  MethodEnv* env = cx.env();
  // Both types are asked for, whichever was just changed: with the last "move" listener gone but a
  // "moving" one left, the events are still wanted.
  bool wanted = EventMethods<EventDispatcherObject>::hasEventListener(self, cx.str("move"_str), env) ||
                EventMethods<EventDispatcherObject>::hasEventListener(self, cx.str("moving"_str), env);
  if (auto* p = pw(self)) p->setMoveEventsWanted(wanted);
}
}  // namespace

// super.addEventListener(...), then the platform hears whether anybody listens for moves.
void NativeWindow_addEventListener(NativeWindow self, String* type_, FunctionObject* listener_, bool useCapture_,
                                   int32_t priority_, bool useWeakReference_, MethodEnv* env) {
  AotBody cx(env);
  EventMethods<EventDispatcherObject>::addEventListener(self, type_, listener_, useCapture_, priority_,
                                                        useWeakReference_, env);
  // Must follow the base call, because the listeners are counted as they stand after the change.
  updateMoveListening(cx, self, type_);
}

void NativeWindow_removeEventListener(NativeWindow self, String* type_, FunctionObject* listener_, bool useCapture_,
                                      MethodEnv* env) {
  AotBody cx(env);
  EventMethods<EventDispatcherObject>::removeEventListener(self, type_, listener_, useCapture_, env);
  updateMoveListening(cx, self, type_);
}

// ---- The owner tree and ordering ----------------------------------------------------------------

ScriptObject* NativeWindow_listOwnedWindows(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  // A fixed vector in the order the windows were added, hidden ones included.
  return windowVector(env, owned(self), true);
}

ScriptObject* NativeWindow_listOwnedWindowsOnScreen(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  std::vector<WindowObject*> list;
  for (WindowObject* o : owned(self)) {
    // Keeps the order of adding; this is not the z-order.
    if (isDisplayed(o)) list.push_back(o);
  }
  return windowVector(env, list, false);
}

bool NativeWindow_orderToFront(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  // A window with no family is moved by the platform directly, and its answer is returned.
  // Otherwise the whole owner tree is reordered and the result is true, whether or not anything
  // moved.
  if (!self->owner() && owned(self).empty()) return self._orderToFront();
  self._implOrderToFront();
  return true;
}

bool NativeWindow_orderToBack(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  if (!self->owner() && owned(self).empty()) return self._orderToBack();
  self._implOrderToBack();
  return true;
}

// Not in front of a window that is not displayed, of itself or of one of its own owned windows (searched
// breadth first); the window's subtree goes in front of the other's, front to back.
bool NativeWindow_orderInFrontOf(NativeWindow self, NativeWindow window_, MethodEnv* env) {
  AotBody cx(env);
  // Tested before the argument, so a window that is not displayed returns false even for null.
  if (!self._isDisplayed()) return false;
  if (!window_.raw()) aotThrowNullReference(env);
  if (!window_._isDisplayed() || window_.raw() == self.raw()) return false;
  std::vector<WindowObject*> queue = owned(self);
  // The queue grows while it is read, so it is walked by index; iterators would not survive the
  // push_back.
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i] == window_.raw()) return false;
    for (WindowObject* o : owned(queue[i])) queue.push_back(o);
  }
  std::vector<WindowObject*> displayed = displayedFrontToBack(self);
  // Neither window may leave its owner's family, so the branches that hold them below the common
  // owner are moved as wholes.
  WindowObject* common = commonOwner(self, window_);
  std::vector<WindowObject*> theirs = subtreeFrontToBack(window_, common, displayed);
  // The target is the frontmost window of the other branch. If window_ is itself an owner of this
  // window, it is the common owner, its branch is empty, and the window itself is the target.
  WindowObject* target = theirs.empty() ? static_cast<WindowObject*>(window_) : theirs.front();
  SkipEnsureZOrder skip(cx);
  for (WindowObject* w : subtreeFrontToBack(self, common, displayed)) {
    // Each window goes in front of the same target, so a later one lands between the earlier ones
    // and the target. For A2, A1, A and target T the result is A2, A1, A, T: owned windows stay in
    // front of their owner. On a failure the windows already moved stay where they are.
    if (!NativeWindow(w)._orderInFrontOf(target)) return false;
  }
  return true;
}

// Not behind a window that is not displayed or behind one of its own owners.
bool NativeWindow_orderInBackOf(NativeWindow self, NativeWindow window_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._isDisplayed()) return false;
  if (!window_.raw()) aotThrowNullReference(env);
  if (!window_._isDisplayed()) return false;
  // An owned window belongs in front of its owners, so going behind one of them is refused at any
  // distance up the chain.
  for (WindowObject* o = ownerOf(self); o; o = ownerOf(o)) {
    if (o == window_.raw()) return false;
  }
  std::vector<WindowObject*> displayed = displayedFrontToBack(self);
  WindowObject* common = commonOwner(self, window_);
  // The root of the other branch is its rearmost window, so going behind it clears the whole
  // branch.
  WindowObject* target = lowestUnder(window_, common);
  std::vector<WindowObject*> list = subtreeFrontToBack(self, common, displayed);
  // Here the rearmost window goes first. Placing A, then A1, then A2 directly behind T gives T,
  // A2, A1, A, which keeps the branch in its order.
  std::reverse(list.begin(), list.end());
  SkipEnsureZOrder skip(cx);
  for (WindowObject* w : list) {
    if (!NativeWindow(w)._orderInBackOf(target ? target : static_cast<WindowObject*>(window_))) return false;
  }
  return true;
}

// Owned windows follow their owner through listeners: the owner's own
// "close" and display-state changes, and each owned window's.
void NativeWindow_addOwnedWindow(NativeWindow self, NativeWindow window_, MethodEnv* env) {
  AotBody cx(env);
  auto* list = static_cast<ArrayObject*>(self->ownedWindows());
  if (!list) {
    list = newArray(env, 0);
    self->setOwnedWindows(list);
  }
  // The owner's own listeners are added with its first owned window; removeOwnedWindow takes them
  // off again with the last.
  if (list->getLength() == 0) {
    listen(cx, self, "close"_str, kMethod_NativeWindow_closedOwnerWindow);
    listen(cx, self, "displayStateChange"_str, kMethod_NativeWindow_displayStateChangeForOwnerWindow);
  }
  // These are set on the owned window and bound to it, so each owned window brings its own pair.
  listen(cx, window_, "close"_str, kMethod_NativeWindow_closedOwnedWindow);
  listen(cx, window_, "displayStateChange"_str, kMethod_NativeWindow_displayStateChangeForOwnedWindow);
  list->setByIndex(list->getLength(), window_.value());
}

void NativeWindow_removeOwnedWindow(NativeWindow self, NativeWindow window_, MethodEnv* env) {
  AotBody cx(env);
  std::vector<WindowObject*> list = owned(self);
  auto it = std::find(list.begin(), list.end(), static_cast<WindowObject*>(window_));
  if (it != list.end()) {
    list.erase(it);
    // The list is rebuilt as a new array instead of being edited, which also closes the gap. When
    // the window is not in the list, the old array stays.
    ArrayObject* next = newArray(env, 0);
    for (uint32_t i = 0; i < list.size(); ++i) next->setByIndex(i, objectToValue(list[i]));
    self->setOwnedWindows(next);
  }
  if (window_.raw()) {
    unlisten(cx, window_, "displayStateChange"_str, kMethod_NativeWindow_displayStateChangeForOwnedWindow);
  }
  // With nobody left to follow it, the owner needs no listeners; addOwnedWindow installs them
  // again if a new window comes.
  if (list.empty()) {
    unlisten(cx, self, "close"_str, kMethod_NativeWindow_closedOwnerWindow);
    unlisten(cx, self, "displayStateChange"_str, kMethod_NativeWindow_displayStateChangeForOwnerWindow);
  }
}

// The owner's "close": its owned windows close too.
void NativeWindow_closedOwnerWindow(NativeWindow self, Event, MethodEnv* env) {
  AotBody cx(env);
  // The loop runs over a copy, because each close can lead to closedOwnedWindow, which replaces
  // the list.
  for (WindowObject* o : owned(self)) NativeWindow(o).close();
}

// An owned window's "close": it leaves its owner's list.
void NativeWindow_closedOwnedWindow(NativeWindow self, Event, MethodEnv* env) {
  AotBody cx(env);
  NativeWindow owner(ownerOf(self));
  if (owner.raw()) owner.removeOwnedWindow(self);
}

// The owner's state changed: its owned windows come back with it, or hide while it is minimized.
void NativeWindow_displayStateChangeForOwnerWindow(NativeWindow self, NativeWindowDisplayStateEvent event_,
                                                   MethodEnv* env) {
  AotBody cx(env);
  // `self` is the owner here, the window whose state changed. Leaving the minimized state is
  // tested first, then entering it; other changes, such as normal to maximized, do nothing.
  if (stateIs(cx, event_.beforeDisplayState(), "minimized"_str)) {
    NativeWindow owner(ownerOf(self));
    // `owner` is the owner's own owner. If that one is hidden or minimized, this window does not
    // really show, and its owned windows must not appear either. No owner, or a closed one, does
    // not stand in the way.
    bool ownerShows = !owner.raw() || owner.closed() || (owner._visible() && !owner._minimized());
    if (!ownerShows) return;
    for (WindowObject* w : owned(self)) {
      NativeWindow o(w);
      // Windows that were minimized themselves stay so; the others are shown again, as far as they
      // are wished for.
      if (stateIs(cx, o.displayState(), "minimized"_str)) {
        o.minimize();
      } else {
        o._showHide(true);
      }
    }
  } else if (stateIs(cx, event_.afterDisplayState(), "minimized"_str)) {
    // Hides them without touching bRequestedVisibility, which is how the branch above knows to
    // bring them back.
    for (WindowObject* o : owned(self)) NativeWindow(o)._showHide(false);
  }
}

// An owned window came back while its owner does not show: it stays hidden.
void NativeWindow_displayStateChangeForOwnedWindow(NativeWindow self, NativeWindowDisplayStateEvent event_,
                                                   MethodEnv* env) {
  AotBody cx(env);
  if (!stateIs(cx, event_.beforeDisplayState(), "minimized"_str)) return;
  NativeWindow owner(ownerOf(self));
  // Applies only when the window leaves the minimized state. Its wish is kept, so it appears once
  // its owner shows again. A closed owner no longer holds it back.
  if (owner.raw() && !owner.closed() && (!owner._visible() || owner._minimized())) self._showHide(false);
}

// Debugging aids: the prefix, then " | " and the title of each window, as one line of trace.
void NativeWindow__traceWindowList(NativeWindow, ScriptObject* list_, String* prefix_, MethodEnv* env) {
  AotBody cx(env);
  // With prefix "z" and windows titled A and B the line reads "z | A | B". A missing list gives
  // the prefix alone, and a null entry or title prints as "null".
  std::string line = prefix_ ? utf8String(prefix_) : "null";
  auto* v = list_ ? dynamic_cast<VectorBaseObject*>(list_) : nullptr;
  for (uint32_t i = 0; v && i < v->getLength(); ++i) {
    ScriptValue e = v->getByIndex(i);
    NativeWindow w(isObjectValue(e) && !isNullValue(e) ? valueObject(e) : nullptr);
    // Uses the private title, because the public getter would throw for a closed window and break
    // off the trace.
    String* title = w.raw() ? w._title() : nullptr;
    line += " | " + (title ? utf8String(title) : std::string("null"));
  }
  line += '\n';
  env->core()->console(line.c_str());
}

void NativeWindow__traceZOrderWindowList(NativeWindow self, String* prefix_, MethodEnv* env) {
  AotBody cx(env);
  self._traceWindowList(self._listDisplayedWindowsInFrontToBackZOrder(), prefix_);
}

// private function _isDisplayed():Boolean { return !closed && _visible && !_minimized; }
bool NativeWindow__isDisplayed(NativeWindow self, MethodEnv*) {
  return !self.closed() && self._visible() && !self._minimized();
}

bool NativeWindow__ownerChainIsDisplayed(NativeWindow self, MethodEnv*) {
  // Starts at the owner: the window itself is not tested, and one without an owner passes.
  for (WindowObject* o = ownerOf(self); o; o = ownerOf(o)) {
    if (!NativeWindow(o)._isDisplayed()) return false;
  }
  return true;
}

// Shown only while wished for; a window shown comes in front of its owner's frontmost shown window, and
// its owned windows that are not minimized follow it.
void NativeWindow__showHide(NativeWindow self, bool show_, MethodEnv* env) {
  AotBody cx(env);
  // Hiding always goes through, but showing needs the wish. A window nobody asked to see therefore
  // stays hidden when its owner appears.
  bool value = self.bRequestedVisibility() ? show_ : false;
  // Nothing to change here means that the owned windows are not visited either.
  if (value == self._visible()) return;
  WindowObject* owner = ownerOf(self);
  WindowObject* inFrontOf = owner;
  if (owner && value) {
    // Collected before this window becomes visible, so the list holds its displayed siblings and
    // not the window itself. With none displayed, it goes in front of the owner.
    std::vector<WindowObject*> onScreen = ownedOnScreenFrontToBack(owner, displayedFrontToBack(self));
    if (!onScreen.empty()) inFrontOf = onScreen.front();
  }
  self._visible(value);
  // Read again instead of trusting `value`, since the platform may not have followed the request.
  if (self._visible() && owner && inFrontOf) self._orderInFrontOf(inFrontOf);
  for (WindowObject* w : owned(self)) {
    NativeWindow o(w);
    // The call repeats down the tree, so a whole family shows or hides together. Minimized windows
    // are passed over in both directions.
    if (!stateIs(cx, o._displayState(), "minimized"_str)) o._showHide(value);
  }
}

void NativeWindow__ensureZOrder(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  // During a batch this must do nothing, or each single move could start another reordering of the
  // same family.
  if (!NativeWindowClass::of(cx)._skipEnsureZOrder()) self._implOrderToFront();
}

void NativeWindow__implOrderToFront(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  if (!self._isDisplayed()) return;
  // The family from back to front. Raising the windows in this order leaves the last, which lies
  // on this window's branch, in front.
  std::vector<WindowObject*> list = orderingList(self, true);
  std::vector<WindowObject*> displayed = displayedFrontToBack(self);
  int32_t n = -1;
  // n becomes the place in the displayed list where the family's rearmost window should stand if
  // the family fills the front: four displayed windows give 3.
  for (WindowObject* w : list) n += isDisplayed(w) ? 1 : 0;
  // Keeps n inside the list. With an empty displayed list it becomes -1, and the loop below ends
  // without moving anything.
  n = std::min(n, int32_t(displayed.size()) - 1);
  SkipEnsureZOrder skip(cx);
  bool mismatch = false;
  // Windows already in the right relative order are left alone.
  for (WindowObject* w : list) {
    if (n < 0) break;
    if (!isDisplayed(w)) continue;
    // Take the wanted order T, C, A, B, back to front. With A, C, B, T, X displayed front to back,
    // n is 3 and T matches. At 2 stands B instead of C, so C, A and B are raised in turn, giving
    // B, A, C, T, X.
    if (!mismatch && displayed[size_t(n)] == w) {
      --n;
      continue;
    }
    // After the first window out of place the rest are raised too, since a raised window covers
    // those that should lie in front of it.
    mismatch = true;
    NativeWindow(w)._orderToFront();
    --n;
  }
}

void NativeWindow__implOrderToBack(NativeWindow self, MethodEnv* env) {
  AotBody cx(env);
  if (!self._isDisplayed()) return;
  std::vector<WindowObject*> list = orderingList(self, false);
  // Now front to back. Each window is sent behind all before it, so the topmost owner, sent last,
  // ends at the very back with this window's branch just in front of it.
  std::reverse(list.begin(), list.end());
  SkipEnsureZOrder skip(cx);
  for (WindowObject* w : list) {
    // There is no test for windows already in place, as there is when ordering to the front: each
    // displayed one is sent back.
    if (isDisplayed(w)) NativeWindow(w)._orderToBack();
  }
}

// ---- Stage --------------------------------------------------------------------------------------

// The window of the stage: the core's window when it stands on this stage.
WindowObject* Stage_get_nativeWindow(qz::DisplayObject* self, MethodEnv* env) {
  PlayerVmCore* core = vmCore(env);
  auto* window = core ? static_cast<WindowObject*>(core->initialWindow()) : nullptr;
  // The stage objects are compared by identity; a stage other than the window's own reads null.
  return window && window->stage() == self ? window : nullptr;
}

}  // namespace qz::abc_apilib
