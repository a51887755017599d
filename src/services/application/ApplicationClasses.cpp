// The compiled bodies and natives of security.as and application.as:
// Security's sandbox type, and NativeApplication with its invoke replays,
// presence detection, network-change debouncing and descriptor queries.
#include "services/application/ApplicationClasses.h"
#include "services/windows/MenuClasses.h"
#include "services/windows/WindowClasses.h"

#include <climits>
#include <cstring>

#include "apilib/InvokeReplay.h"
#include "apilib/NativeApplication.h"
#include "apilib/Security.h"
#include "apilib/Timer.h"
#include "apilib/application_script.h"
#include "apilib/security_script.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"
#include "display/events/InputEvents.h"
#include "display/events/TimerObject.h"
#include "display/api/DisplayObject.h"
#include "display/api/TimelineObjects.h"
#include "display/list/MainStage.h"
#include "memory/platform/VmPlatform.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/ApplicationSecurity.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz::host {

using events::EventDispatcherObject;
using events::EventMethods;
using events::EventObject;
using events::TimerObject;

// ---- The application object --------------------------------------------------------------------

ScriptObject* NativeApplicationObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<NativeApplicationObject>(cls->instanceTable(), cls->prototype());
}

NativeApplicationObject::NativeApplicationObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

bool NativeApplicationObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0 && onNetworkChange_) gc->shadeObject(onNetworkChange_);
  return more;
}

ClassClosure* NativeApplicationClass::create(DispatchTable* classTable) {
  return allocate<NativeApplicationClass>(classTable);
}

NativeApplicationClass::NativeApplicationClass(DispatchTable* classTable)
    : ClassClosure(classTable, &NativeApplicationObject::create) {
  createPrototypeObject();
}

void NativeApplicationObject::setNetworkChangeClosure(FunctionObject* closure) {
  GC::storePointer(gc(), this, reinterpret_cast<void**>(&onNetworkChange_), closure);
}

namespace {

String* utf8(VmCore* core, const std::string& text) {
  return String::fromUtf8(core, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

PlayerToplevel* playerTop(Toplevel* toplevel) { return static_cast<PlayerToplevel*>(toplevel); }

ClassClosure* applicationClass(Toplevel* toplevel) {
  return playerTop(toplevel)->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_NativeApplication));
}

ScriptValue callPublic(Toplevel* toplevel, ScriptValue object, const char* name, int32_t argc, ScriptValue* argv) {
  VmCore* core = toplevel->core();
  Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
  argv[0] = object;
  return toplevel->callProperty(object, &m, argc, argv, toplevel->dispatchTableOf(object));
}

}  // namespace

void NativeApplicationObject::setIdentity(ApplicationIdentity identity) {
  identity_ = std::move(identity);
  storageName_ = identity_.applicationId;
  PlayerVmCore* core = PlayerVmCore::of(this->core());
  if (!core) return;
  core->setApplicationId(identity_.applicationId);
  core->setPublisherId(identity_.publisherId);
  core->setApplicationStorageName(storageName_);
  if (ApplicationSecurity* security = core->applicationSecurity()) {
    security->setApplicationVersion(identity_.version);
    security->setDescriptorXml(identity_.descriptorXml);
  }
}

NativeApplicationObject* existingNativeApplication(Toplevel* toplevel) {
  PlayerVmCore* core = toplevel ? PlayerVmCore::of(toplevel->core()) : nullptr;
  return core ? static_cast<NativeApplicationObject*>(core->nativeApplication()) : nullptr;
}

NativeApplicationObject* nativeApplication(Toplevel* toplevel) {
  if (NativeApplicationObject* app = existingNativeApplication(toplevel)) return app;
  PlayerVmCore* core = PlayerVmCore::of(toplevel->core());
  if (!core) return nullptr;
  ClassClosure* cls = applicationClass(toplevel);
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* app = static_cast<NativeApplicationObject*>(valueObject(cls->construct(0, argv)));
  core->setNativeApplication(app);
  // Content of the domain that made the object is the one a trusted creator domain admits.
  if (ApplicationSecurity* security = core->applicationSecurity())
    security->setApplicationCreator(static_cast<SecurityContext*>(app->creatorSecurityContext()));
  abc_apilib::NativeApplication_::set_static__instance(cls, app);
  return app;
}

namespace {

// A File for `path`, made as the root content would make it; null where no content may make one.
ScriptValue currentDirectoryFile(NativeApplicationObject* app, const std::string& path) {
  Toplevel* toplevel = app->toplevel();
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  Player* player = core ? core->player() : nullptr;
  SecurityContext* context = player ? player->rootSecurityContext() : nullptr;
  if (!context) return kNullObjectValue;
  ScriptValue directory = kNullObjectValue;
  CurrentSecurityContextScope scope(player, context);
  guardScript(
      app->core(), kTryFrameNative,
      [&] {
        ClassClosure* fileClass = playerTop(toplevel)->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_File));
        ScriptValue argv[2] = {objectToValue(fileClass), stringToValue(utf8(app->core(), path))};
        directory = fileClass->construct(1, argv);
      },
      [&](ThrownValue*) { directory = kNullObjectValue; });
  return directory;
}

// The invoke event with the arguments `fill` puts into its array, dispatched through dispatchEvent inside a try
// frame; a listener's error is reported as uncaught and counts as not prevented.
template <class Fill>
bool dispatchInvokeOf(NativeApplicationObject* app, const std::string& reason, const std::string& currentDirectory,
                      Fill&& fill) {
  Toplevel* toplevel = app->toplevel();
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  bool prevented = false;
  guardScript(
      app->core(), kTryFrameNative,
      [&] {
        ClassClosure* array = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
        ScriptValue none[1] = {objectToValue(array)};
        auto* list = static_cast<ArrayObject*>(valueObject(array->construct(0, none)));
        fill(list);
        ScriptValue directory = currentDirectoryFile(app, currentDirectory);
        ClassClosure* cls = playerTop(toplevel)->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_InvokeEvent));
        ScriptValue argv[7] = {objectToValue(cls),
                               stringToValue(app->core()->internLatin1Chars("invoke")),
                               kFalseValue,
                               kFalseValue,
                               directory,
                               objectToValue(list),
                               reason.empty() ? kNullObjectValue : stringToValue(utf8(app->core(), reason))};
        ScriptValue event = cls->construct(6, argv);
        ScriptValue call[2] = {kUndefinedValue, event};
        callPublic(toplevel, objectToValue(app), "dispatchEvent", 1, call);
        prevented = static_cast<EventObject*>(valueObject(event))->defaultPrevented;
      },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, toplevel, nullptr);
        prevented = false;
      });
  return prevented;
}

}  // namespace

bool dispatchInvoke(NativeApplicationObject* app, const InvokeArguments& arguments, const std::string& reason,
                    const std::string& currentDirectory) {
  return dispatchInvokeOf(app, reason, currentDirectory, [&](ArrayObject* list) {
    for (uint32_t i = 0; i < arguments.size(); ++i) {
      list->setByIndex(i, arguments[i] ? stringToValue(utf8(app->core(), *arguments[i])) : kNullObjectValue);
    }
  });
}

bool dispatchInvokeWithObject(NativeApplicationObject* app,
                              const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& reason, const std::string& currentDirectory) {
  return dispatchInvokeOf(app, reason, currentDirectory, [&](ArrayObject* list) {
    Toplevel* toplevel = app->toplevel();
    ClassClosure* object = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Object));
    ScriptValue none[1] = {objectToValue(object)};
    ScriptValue payload = object->construct(0, none);
    VmCore* core = app->core();
    for (const auto& [key, value] : entries) {
      Multiname m(core->publicNamespaceForCurrentApi(), core->internString(utf8(core, key)));
      toplevel->setProperty(payload, &m, stringToValue(utf8(core, value)), toplevel->dispatchTableOf(payload));
    }
    list->setByIndex(0, payload);
  });
}

void dispatchPlainEvent(NativeApplicationObject* app, const char* type) {
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  guardScript(
      app->core(), kTryFrameNative,
      [&] { app->dispatchSimpleEvent(app->core()->internLatin1Chars(type), false, false); },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, app->toplevel(), nullptr);
      });
}

bool dispatchCancelableEvent(NativeApplicationObject* app, const char* type) {
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  bool prevented = false;
  guardScript(
      app->core(), kTryFrameNative,
      [&] { prevented = app->dispatchSimpleEvent(app->core()->internLatin1Chars(type), false, true); },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, app->toplevel(), nullptr);
      });
  return prevented;
}

void notifyNetworkChange(NativeApplicationObject* app) {
  FunctionObject* f = app->networkChangeClosure();
  if (!f) return;
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  guardScript(
      app->core(), kTryFrameNative,
      [&] {
        ScriptValue argv[1] = {kNullObjectValue};
        f->call(0, argv);
      },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, app->toplevel(), nullptr);
      });
}

}  // namespace qz::host

namespace qz::abc_apilib {

using events::EventDispatcherObject;
using events::EventMethods;
using events::EventObject;
using events::KeyboardEventObject;
using events::TimerObject;
using host::NativeApplicationClass;
using host::NativeApplicationObject;

namespace {

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

bool isType(MethodEnv* env, String* type, const char* name) {
  return type && env->core()->internString(type) == str(env, name);
}

TimerObject* newTimer(double delay, int32_t repeatCount, MethodEnv* env) {
  ClassClosure* cls = apiBaseClass(env, kClass_Timer);
  ScriptValue argv[3] = {objectToValue(cls), doubleToValue(env->core(), delay), intToValue(repeatCount)};
  return static_cast<TimerObject*>(valueObject(cls->construct(2, argv)));
}

void listen(EventDispatcherObject* target, const char* type, FunctionObject* listener, bool useCapture,
            int32_t priority, MethodEnv* env) {
  EventMethods<EventDispatcherObject>::addEventListener(target, str(env, type), listener, useCapture, priority, false,
                                                        env);
}

ScriptObject* newObjectOf(MethodEnv* env, BuiltinClass c) {
  ClassClosure* cls = builtinBaseClass(env, c);
  ScriptValue argv[1] = {objectToValue(cls)};
  return valueObject(cls->construct(0, argv));
}

[[noreturn]] void invalidParam(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }

}  // namespace

// ---- Security ------------------------------------------------------------------------------------

void security_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_Security, 0, {builtinBaseClass(env, BuiltinClass::Object)});
}

void Security_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

// The calling code's sandbox: the player's current security context, else
// that of the movie whose code runs innermost. Code of no movie is the
// runtime's own.
String* Security_static_get_sandboxType(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  SecurityContext* context = player ? player->currentSecurityContext() : nullptr;
  if (!context && player) {
    auto* code = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
    ScriptMovie* movie = code ? code->movie() : nullptr;
    if (movie) context = player->securityRegistry().contextOfScriptRecord(movie->exactDomainRecord(), movie->swfVersion());
  }
  const char* name = context ? context->sandboxTypeName() : "runtime";
  return str(env, name ? name : "remote");
}

// ---- NativeApplication: class side --------------------------------------------------------------

void application_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_NativeApplication, 0, {object, apiBaseClass(env, kClass_EventDispatcher)});
  defineApiClass(self, env, kClass_InvokeReplay, 1, {object});
}

void NativeApplication_cinit(NativeApplicationClass* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeApplication_::set_static_kInvalidParamError(self, 2004);
  NativeApplication_::set_static__supportsMenu(self, NativeApplication_static_initSupportsMenu(self, env));
  NativeApplication_::set_static__supportsDockIcon(self, NativeApplication_static_initSupportsDockIcon(self, env));
  NativeApplication_::set_static__supportsSystemTrayIcon(self,
                                                         NativeApplication_static_initSupportsSystemTrayIcon(self, env));
  NativeApplication_::set_static__thisApplicationPath(self, NativeApplication_static_initThisApplicationPath(self, env));
}

NativeApplicationObject* NativeApplication_static_get_nativeApplication(NativeApplicationClass* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* security = apiBaseClass(env, kClass_Security);
  String* sandbox = env->core()->internString(Security_static_get_sandboxType(security, env));
  if (sandbox != str(env, "application") && sandbox != str(env, "runtime")) {
    ClassClosure* error = builtinBaseClass(env, BuiltinClass::Error);
    ScriptValue argv[2] = {objectToValue(error),
                           stringToValue(str(env, "Only Application content can access the NativeApplication object."))};
    aotThrow(frame, error->construct(1, argv));
  }
  if (!NativeApplication_::get_static__instance(self)) NativeApplication_static__createSingleton(self, env);
  return NativeApplication_::get_static__instance(self);
}

bool NativeApplication_static_get_supportsMenu(NativeApplicationClass* self, MethodEnv*) {
  return NativeApplication_::get_static__supportsMenu(self);
}
bool NativeApplication_static_get_supportsDockIcon(NativeApplicationClass* self, MethodEnv*) {
  return NativeApplication_::get_static__supportsDockIcon(self);
}
bool NativeApplication_static_get_supportsSystemTrayIcon(NativeApplicationClass* self, MethodEnv*) {
  return NativeApplication_::get_static__supportsSystemTrayIcon(self);
}
// No default applications, login items, menus, dock or tray icons here.
bool NativeApplication_static_get_supportsDefaultApplication(NativeApplicationClass*, MethodEnv*) { return false; }
bool NativeApplication_static_get_supportsStartAtLogin(NativeApplicationClass*, MethodEnv*) { return false; }
bool NativeApplication_static_initSupportsMenu(NativeApplicationClass*, MethodEnv*) { return false; }
bool NativeApplication_static_initSupportsDockIcon(NativeApplicationClass*, MethodEnv*) { return false; }
bool NativeApplication_static_initSupportsSystemTrayIcon(NativeApplicationClass*, MethodEnv*) { return false; }

String* NativeApplication_static_initThisApplicationPath(NativeApplicationClass* self, MethodEnv* env) {
  NativeApplicationObject* app = host::existingNativeApplication(self->toplevel());
  std::string path = app && app->services() ? app->services()->applicationPath() : std::string();
  return path.empty() ? str(env, "") : host::utf8(env->core(), path);
}

// The core's one object, made on first need, in the caller's class field.
void NativeApplication_static__createSingleton(NativeApplicationClass* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeApplicationObject* app = host::existingNativeApplication(self->toplevel());
  if (!app) app = host::nativeApplication(self->toplevel());
  NativeApplication_::set_static__instance(self, app);
}

// ---- NativeApplication: construction, identity, natives ----------------------------------------

void NativeApplication_ctor(NativeApplicationObject* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeApplication_::NativeApplication_initFields(self);
  NativeApplication_::set_nPresenceIdleThreshold(self, 300);
  NativeApplication_::set_queuedEvents(self, newArray(env, 0));
  // Keyed by identity: every running replay timer keeps its own entry.
  NativeApplication_::set_timers(self, objectToValue(newObjectOf(env, BuiltinClass::Dictionary)));
  EventMethods<EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  NativeApplication_registerClosures(self, boundBlockMethod(self, kMethod_NativeApplication_onNetworkChange, env),
                                     env);
  listen(self, "keyDown", boundBlockMethod(self, kMethod_NativeApplication__onKeyDownCapture, env), true, INT32_MIN,
         env);
  listen(self, "keyDown", boundBlockMethod(self, kMethod_NativeApplication__onKeyDownBubble, env), false, INT32_MIN,
         env);
}

XMLObject* NativeApplication_get_applicationDescriptor(NativeApplicationObject* self, MethodEnv* env) {
  AotFrame frame(env);
  const std::string& text = self->identity().descriptorXml;
  if (text.empty()) return nullptr;
  // Each answer is a fresh tree: what one caller changes, another never sees.
  auto* xmlClass = builtinBaseClass(env, BuiltinClass::XML);
  return XMLObject::fromString(xmlClass, host::utf8(env->core(), text), nullptr);
}

String* NativeApplication_get_applicationID(NativeApplicationObject* self, MethodEnv* env) {
  return host::utf8(env->core(), self->identity().applicationId);
}
String* NativeApplication_get_publisherID(NativeApplicationObject* self, MethodEnv* env) {
  return host::utf8(env->core(), self->identity().publisherId);
}
String* NativeApplication_get_runtimeVersion(NativeApplicationObject* self, MethodEnv* env) {
  return host::utf8(env->core(), self->identity().runtimeVersion);
}
uint32_t NativeApplication_get_runtimePatchLevel(NativeApplicationObject* self, MethodEnv*) {
  return self->identity().runtimePatchLevel;
}
bool NativeApplication_get_autoExit(NativeApplicationObject* self, MethodEnv*) { return self->autoExit(); }
void NativeApplication_set_autoExit(NativeApplicationObject* self, bool value_, MethodEnv*) { self->setAutoExit(value_); }

namespace {

// The idle mode is application content's (and the runtime's own code's): SecurityError 3205 for the rest.
void requireApplicationSandbox(MethodEnv* env) {
  ClassClosure* security = apiBaseClass(env, kClass_Security);
  String* sandbox = env->core()->internString(Security_static_get_sandboxType(security, env));
  if (sandbox != str(env, "application") && sandbox != str(env, "runtime")) {
    host::playerTop(env->toplevel())->throwPlayerError(BuiltinClass::SecurityError, 3205, {});
  }
}

}  // namespace

String* NativeApplication_get_systemIdleMode(NativeApplicationObject* self, MethodEnv* env) {
  AotFrame frame(env);
  requireApplicationSandbox(env);
  return str(env, self->systemIdleMode().c_str());
}

// 1. A worker's call does nothing. 2. Application content only (3205). 3. Not null (2007). 4. One of the two
// modes (2008). 5. The device applies it.
void NativeApplication_set_systemIdleMode(NativeApplicationObject* self, String* value_, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  if (player && !player->isRootPlayer()) return;
  requireApplicationSandbox(env);
  if (!value_) host::playerTop(env->toplevel())->throwPlayerError(ErrorId::NullParameter, {str(env, "idleMode")});
  std::string mode = utf8String(value_);
  if (mode != "normal" && mode != "keepAwake") {
    host::playerTop(env->toplevel())->throwPlayerError(ErrorId::ParameterNotAccepted, {str(env, "systemIdleMode")});
  }
  self->setSystemIdleMode(mode);
  if (self->services()) self->services()->applySystemIdleMode(mode);
}

// No login items on this device: the answer is false and a wish is not kept.
bool NativeApplication_get_startAtLogin(NativeApplicationObject*, MethodEnv*) { return false; }
void NativeApplication_set_startAtLogin(NativeApplicationObject*, bool, MethodEnv*) {}
bool NativeApplication_get_isCompiledAOT(NativeApplicationObject*, MethodEnv*) { return true; }
bool NativeApplication_get_isActive(NativeApplicationObject*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->isActive();
}
// The device shows no application icon that content could change.
ScriptValue NativeApplication_get_icon(NativeApplicationObject*, MethodEnv*) { return kNullObjectValue; }
bool NativeApplication_static__hasBundleIdentifier(NativeApplicationClass*, MethodEnv*) { return false; }

// Whole seconds since the input dispatch last wrote the input time, by the wall clock; truncated.
int32_t NativeApplication__timeSinceLastMouseOrKeyboardEvent(NativeApplicationObject* self, MethodEnv*) {
  double seconds = currentTimeMillisDouble() / 1000.0 - self->lastUserInputTime();
  if (!(seconds > 0)) return 0;
  return seconds >= double(INT32_MAX) ? INT32_MAX : int32_t(seconds);
}

bool NativeApplication_get_executeInBackground(NativeApplicationObject* self, MethodEnv*) {
  return self->executeInBackground();
}
void NativeApplication_set_executeInBackground(NativeApplicationObject* self, bool value_, MethodEnv*) {
  self->setExecuteInBackground(value_);
}

int32_t NativeApplication_get_timeSinceLastUserInput(NativeApplicationObject* self, MethodEnv*) {
  uint32_t s = self->services() ? self->services()->secondsSinceLastUserInput() : 0;
  return s > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(s);
}

// The device's one window while it is open.
ArrayObject* NativeApplication_get_openedWindows(NativeApplicationObject*, MethodEnv* env) {
  ArrayObject* list = newArray(env, 0);
  host::WindowObject* w = host::initialWindow(env->toplevel());
  if (w && w->platform() && !w->platform()->isClosed()) list->setByIndex(0, objectToValue(w));
  return list;
}

ScriptValue NativeApplication_get_activeWindow(NativeApplicationObject*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  host::WindowObject* w = player && player->isRootPlayer() ? host::initialWindow(env->toplevel()) : nullptr;
  // A closed window stays the device's key window, but is no window of the application's.
  return w && w->platform() && w->platform()->isActive() && !w->platform()->isClosed() ? objectToValue(w)
                                                                                          : kNullObjectValue;
}
// The device has no application menu: the platform gives none back (the getter reads null), and a menu given
// to it gets its platform menu, which the platform does not keep.
ScriptValue NativeApplication_get_menu(NativeApplicationObject* self, MethodEnv*) {
  ScriptObject* menu = menus::menuObjectForPlatformMenu(nullptr, self);
  return menu ? objectToValue(menu) : kNullObjectValue;
}
void NativeApplication_set_menu(NativeApplicationObject*, ScriptValue value_, MethodEnv*) {
  auto* menu = isObjectValue(value_) && !isNullValue(value_) ? dynamic_cast<menus::MenuObject*>(valueObject(value_)) : nullptr;
  if (menu) (void)menu->platformMenu();
}

void NativeApplication_exit(NativeApplicationObject* self, int32_t errorCode_, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  if (player && !player->isRootPlayer()) return;
  if (self->services()) self->services()->requestExit(errorCode_);
}

namespace {

// The edit command's key press on the stage of the active window: the focused object gets the command's
// event (and a focused text field its editing). False outside the root player or without such a stage.
bool sendEditCommand(MethodEnv* env, uint32_t code) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->isRootPlayer()) return false;
  ScriptValue window = NativeApplication_get_activeWindow(nullptr, env);
  host::WindowObject* w = isNullValue(window) ? nullptr : static_cast<host::WindowObject*>(valueObject(window));
  DisplayObject* stage = w ? w->stage() : nullptr;
  MainStage* main = stage ? mainStageOf(player, stage->node()) : nullptr;
  if (!main) return false;
  events::KeyEventRecord record;
  record.code = code;
  record.isKeyType = true;
  return main->input().handleKeyPress(record, true);
}

}  // namespace

bool NativeApplication_cut(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 9); }
bool NativeApplication_copy(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 10); }
bool NativeApplication_paste(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 11); }
bool NativeApplication_clear(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 6); }
bool NativeApplication_selectAll(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 12); }

bool NativeApplication_get__isRootPlayer(NativeApplicationObject*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->isRootPlayer();
}

void NativeApplication_registerClosures(NativeApplicationObject* self, FunctionObject* onNetworkChange_, MethodEnv*) {
  self->setNetworkChangeClosure(onNetworkChange_);
}

// The device's window comes to the front; menus and key equivalents do not exist here.
void NativeApplication__activate(NativeApplicationObject*, ScriptValue window_, MethodEnv*) {
  auto* w = isObjectValue(window_) && !isNullValue(window_) ? dynamic_cast<host::WindowObject*>(valueObject(window_)) : nullptr;
  if (w && w->platform()) w->platform()->activate();
}
bool NativeApplication__menuPerformKeyEquivalent(NativeApplicationObject*, ScriptValue, KeyboardEventObject*, MethodEnv*) {
  return false;
}
void NativeApplication_performKeyEquivalent(NativeApplicationObject*, KeyboardEventObject*, MethodEnv*) {}
String* NativeApplication__getDefaultApplication(NativeApplicationObject*, String*, String*, MethodEnv*) {
  return nullptr;
}
bool NativeApplication__isSetAsDefaultApplication(NativeApplicationObject*, String*, String*, MethodEnv*) {
  return false;
}
void NativeApplication__setAsDefaultApplication(NativeApplicationObject*, String*, String*, String*, ArrayObject*,
                                                MethodEnv*) {}
void NativeApplication__removeAsDefaultApplication(NativeApplicationObject*, String*, String*, MethodEnv*) {}

// ---- NativeApplication: compiled methods ---------------------------------------------------------

int32_t NativeApplication_get_idleThreshold(NativeApplicationObject* self, MethodEnv*) {
  return NativeApplication_::get_nPresenceIdleThreshold(self);
}

void NativeApplication_set_idleThreshold(NativeApplicationObject* self, int32_t value_, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeApplication_get__isRootPlayer(self, env)) return;
  if (value_ < 5 || value_ > 86400) invalidParam(env);
  NativeApplication_::set_nPresenceIdleThreshold(self, value_);
}

void NativeApplication_addEventListener(NativeApplicationObject* self, String* type_, FunctionObject* listener_,
                                        bool useCapture_, int32_t priority_, bool useWeakReference_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. A late invoke listener hears the earlier invoke events once, from a replay of its own.
  if (isType(env, type_, "invoke") || isType(env, type_, "browserInvoke")) {
    TimerObject* timer = newTimer(0, 1, env);
    ScriptObject* timers = valueObject(NativeApplication_::get_timers(self));
    timers->setByValue(objectToValue(timer), objectToValue(timer));
    ClassClosure* replayClass = apiBaseClass(env, kClass_InvokeReplay);
    ScriptValue argv[1] = {objectToValue(replayClass)};
    ScriptObject* replay = valueObject(replayClass->construct(0, argv));
    ArrayObject* queued = NativeApplication_::get_queuedEvents(self);
    ArrayObject* copy = newArray(env, queued->getLength());
    for (uint32_t i = 0; i < queued->getLength(); ++i) copy->setByIndex(i, queued->getByIndex(i));
    InvokeReplay_::set_app(replay, self);
    InvokeReplay_::set_timer(replay, timer);
    InvokeReplay_::set_events(replay, copy);
    InvokeReplay_::set_type(replay, type_);
    InvokeReplay_::set_listener(replay, listener_);
    InvokeReplay_::set_useCapture(replay, useCapture_);
    InvokeReplay_::set_priority(replay, priority_);
    InvokeReplay_::set_useWeakReference(replay, useWeakReference_);
    listen(timer, "timer", boundBlockMethod(replay, kMethod_InvokeReplay_onTimer, env), false, 0, env);
    as::Timer(timer).start();
  } else if (isType(env, type_, "userIdle")) {
    // 2. Presence detection runs while somebody listens.
    if (NativeApplication_::get_nPresenceListeners(self) == 0) {
      TimerObject* timer = newTimer(double(NativeApplication_get_idleThreshold(self, env)) * 1000.0, 0, env);
      NativeApplication_::set_presenceChangeTimer(self, timer);
      listen(timer, "timer", boundBlockMethod(self, kMethod_NativeApplication_onCheckForPresenceChange, env), false,
             0, env);
      as::Timer(timer).start();
    }
    NativeApplication_::set_nPresenceListeners(self, NativeApplication_::get_nPresenceListeners(self) + 1);
  }
  // 3.
  EventMethods<EventDispatcherObject>::addEventListener(self, type_, listener_, useCapture_, priority_,
                                                        useWeakReference_, env);
}

void NativeApplication_removeEventListener(NativeApplicationObject* self, String* type_, FunctionObject* listener_,
                                           bool useCapture_, MethodEnv* env) {
  AotFrame frame(env);
  if (isType(env, type_, "userIdle")) {
    int32_t n = NativeApplication_::get_nPresenceListeners(self) - 1;
    if (n == 0) {
      if (TimerObject* timer = NativeApplication_::get_presenceChangeTimer(self)) Timer_stop(timer, env);
      NativeApplication_::set_presenceChangeTimer(self, nullptr);
    }
    NativeApplication_::set_nPresenceListeners(self, n < 0 ? 0 : n);
  }
  EventMethods<EventDispatcherObject>::removeEventListener(self, type_, listener_, useCapture_, env);
}

bool NativeApplication_dispatchEvent(NativeApplicationObject* self, EventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  if (!event_) aotThrowNullReference(env);
  if (!NativeApplication_::get_inDispatchInvokeEvent(self)) {
    String* type = EventMethods<EventObject>::get_type(event_, env);
    if (isType(env, type, "invoke") || isType(env, type, "browserInvoke")) {
      ArrayObject* queued = NativeApplication_::get_queuedEvents(self);
      queued->setByIndex(queued->getLength(), objectToValue(event_));
    }
  }
  return EventMethods<EventDispatcherObject>::dispatchEvent(self, event_, env);
}

void NativeApplication_onCheckForPresenceChange(NativeApplicationObject* self, EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  int32_t threshold = NativeApplication_get_idleThreshold(self, env);
  int32_t idleFor = NativeApplication_get_timeSinceLastUserInput(self, env);
  // 1.
  double next = (double(threshold) - double(idleFor)) * 1000.0;
  if (NativeApplication_::get_bPresenceUserIsIdle(self) && idleFor < threshold) {
    // 2.
    NativeApplication_::set_bPresenceUserIsIdle(self, false);
    self->dispatchSimpleEvent(str(env, "userPresent"), false, false);
  } else if (NativeApplication_::get_bPresenceUserIsIdle(self)) {
    // 3.
    next = 500;
  } else if (idleFor >= threshold) {
    // 4.
    NativeApplication_::set_bPresenceUserIsIdle(self, true);
    self->dispatchSimpleEvent(str(env, "userIdle"), false, false);
    next = 500;
  }
  // 5. A listener may have ended presence detection meanwhile.
  if (TimerObject* timer = NativeApplication_::get_presenceChangeTimer(self)) {
    as::Timer(timer).delay(next < 0 ? double(threshold) * 1000.0 : next);
  }
}

void NativeApplication_onNetworkChange(NativeApplicationObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (TimerObject* timer = NativeApplication_::get_networkChangeTimer(self)) {
    // Setting the delay starts the wait over.
    as::Timer(timer).delay(2000);
    return;
  }
  TimerObject* timer = newTimer(2000, 1, env);
  NativeApplication_::set_networkChangeTimer(self, timer);
  listen(timer, "timer", boundBlockMethod(self, kMethod_NativeApplication_onNetworkChangeTimer, env), false, 0,
         env);
  as::Timer(timer).start();
}

void NativeApplication_onNetworkChangeTimer(NativeApplicationObject* self, EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  NativeApplication_::set_networkChangeTimer(self, nullptr);
  self->dispatchSimpleEvent(str(env, "networkChange"), false, false);
}

void NativeApplication_activate(NativeApplicationObject* self, ScriptValue window_, MethodEnv* env) {
  AotFrame frame(env);
  if (!NativeApplication_get__isRootPlayer(self, env)) return;
  ScriptValue window = window_;
  if (isNullValue(window) || window == kUndefinedValue) {
    // The last visible window, none when no window shows.
    window = kNullObjectValue;
    ArrayObject* windows = NativeApplication_get_openedWindows(self, env);
    Toplevel* top = env->toplevel();
    for (uint32_t i = windows->getLength(); i-- > 0;) {
      ScriptValue w = windows->getByIndex(i);
      if (valueToBoolean(top->getPublicProperty(w, str(env, "visible")))) {
        window = w;
        break;
      }
    }
  }
  NativeApplication__activate(self, window, env);
}

void NativeApplication__onKeyDownCapture(NativeApplicationObject* self, KeyboardEventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  if (!event_ || event_->defaultPrevented) return;
  // No application menu here; an active window's menu needs windows with menus.
  ScriptValue menu = NativeApplication_::get_static__supportsMenu(apiBaseClass(env, kClass_NativeApplication))
                         ? NativeApplication_get_menu(self, env)
                         : kNullObjectValue;
  if (!isNullValue(menu) && NativeApplication__menuPerformKeyEquivalent(self, menu, event_, env)) {
    event_->stopImmediatePropagation = true;
    event_->preventDefault();
  }
}

void NativeApplication__onKeyDownBubble(NativeApplicationObject* self, KeyboardEventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  if (!event_ || event_->defaultPrevented) return;
  NativeApplication_performKeyEquivalent(self, event_, env);
}

// ---- NativeApplication: the descriptor's file types -------------------------------------------

namespace {

// The element children of `parent` named `name` in the namespace `uri`.
std::vector<XmlTreeNode*> childElements(XmlTreeNode* parent, String* uri, const char* name, VmCore* core) {
  std::vector<XmlTreeNode*> out;
  String* local = core->internLatin1Chars(name);
  for (uint32_t i = 0; parent && i < parent->childCount(); ++i) {
    XmlTreeNode* c = parent->childAt(i);
    if (!c || !c->isElement() || !c->localName() || core->internString(c->localName()) != local) continue;
    Namespace* ns = c->nameNamespace(nullptr);
    String* childUri = ns ? ns->uri() : nullptr;
    String* a = childUri ? core->internString(childUri) : core->internLatin1Chars("");
    String* b = uri ? core->internString(uri) : core->internLatin1Chars("");
    if (a == b) out.push_back(c);
  }
  return out;
}

// The descriptor's element (a document parsed whole has it as its child).
XmlTreeNode* rootElement(XMLObject* descriptor) {
  XmlTreeNode* root = descriptor ? descriptor->node() : nullptr;
  if (root && !root->isElement()) {
    for (uint32_t i = 0; i < root->childCount(); ++i) {
      if (root->childAt(i) && root->childAt(i)->isElement()) return root->childAt(i);
    }
    return nullptr;
  }
  return root;
}

// The text of an element's simple content.
std::string textContent(XmlTreeNode* e) {
  std::string text;
  for (uint32_t i = 0; e && i < e->childCount(); ++i) {
    XmlTreeNode* c = e->childAt(i);
    if (c && !c->isElement() && c->value() && (c->kind() == XmlNodeKind::Text || c->kind() == XmlNodeKind::CData)) {
      text += utf8String(c->value());
    }
  }
  return text;
}

struct FileType {
  XmlTreeNode* node = nullptr;
  String* uri = nullptr;
};

// The descriptor's fileType for `extension` (lower-cased by the caller), in
// the descriptor's default namespace. ArgumentError 2004 when none declares it
// and for the runtime's own package extension.
FileType knownFileType(NativeApplicationObject* self, String* extension, MethodEnv* env) {
  if (!extension) aotThrowNullReference(env);
  std::string ext = utf8String(extension->toLowerCase());
  if (ext == "zul") invalidParam(env);
  XMLObject* descriptor = NativeApplication_get_applicationDescriptor(self, env);
  XmlTreeNode* root = rootElement(descriptor);
  Namespace* ns = root ? root->nameNamespace(nullptr) : nullptr;
  String* uri = ns ? ns->uri() : nullptr;
  for (XmlTreeNode* types : childElements(root, uri, "fileTypes", env->core())) {
    for (XmlTreeNode* type : childElements(types, uri, "fileType", env->core())) {
      for (XmlTreeNode* e : childElements(type, uri, "extension", env->core())) {
        if (textContent(e) == ext) return FileType{type, uri};
      }
    }
  }
  invalidParam(env);
}

String* fileTypePart(const FileType& t, const char* part, MethodEnv* env) {
  std::vector<XmlTreeNode*> found = childElements(t.node, t.uri, part, env->core());
  return host::utf8(env->core(), found.empty() ? std::string() : textContent(found.front()));
}

ArrayObject* fileTypeIcons(const FileType& t, MethodEnv* env) {
  ArrayObject* icons = newArray(env, 0);
  for (XmlTreeNode* icon : childElements(t.node, t.uri, "icon", env->core())) {
    for (uint32_t i = 0; i < icon->childCount(); ++i) {
      XmlTreeNode* image = icon->childAt(i);
      if (!image || !image->isElement()) continue;
      icons->setByIndex(icons->getLength(), stringToValue(host::utf8(env->core(), textContent(image))));
    }
  }
  return icons;
}

bool mayUseDefaultApplications(NativeApplicationObject* self, MethodEnv* env) {
  return NativeApplication_static_get_supportsDefaultApplication(static_cast<NativeApplicationClass*>(apiBaseClass(env, kClass_NativeApplication)), env) &&
         NativeApplication_get__isRootPlayer(self, env);
}

}  // namespace

void NativeApplication_verifyKnownExtension(NativeApplicationObject* self, String* extension_, MethodEnv* env) {
  AotFrame frame(env);
  knownFileType(self, extension_, env);
}

String* NativeApplication_getKnownExtensionName(NativeApplicationObject* self, String* extension_, MethodEnv* env) {
  AotFrame frame(env);
  return fileTypePart(knownFileType(self, extension_, env), "name", env);
}

String* NativeApplication_getKnownExtensionContentType(NativeApplicationObject* self, String* extension_,
                                                       MethodEnv* env) {
  AotFrame frame(env);
  return fileTypePart(knownFileType(self, extension_, env), "contentType", env);
}

ArrayObject* NativeApplication_getKnownExtensionIcons(NativeApplicationObject* self, String* extension_,
                                                      MethodEnv* env) {
  AotFrame frame(env);
  return fileTypeIcons(knownFileType(self, extension_, env), env);
}

String* NativeApplication_getDefaultApplication(NativeApplicationObject* self, String* extension_, MethodEnv* env) {
  AotFrame frame(env);
  if (!mayUseDefaultApplications(self, env)) return nullptr;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  return NativeApplication__getDefaultApplication(self, ext, fileTypePart(t, "name", env), env);
}

bool NativeApplication_isSetAsDefaultApplication(NativeApplicationObject* self, String* extension_, MethodEnv* env) {
  AotFrame frame(env);
  if (!mayUseDefaultApplications(self, env)) return false;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  return NativeApplication__isSetAsDefaultApplication(self, ext, fileTypePart(t, "name", env), env);
}

void NativeApplication_setAsDefaultApplication(NativeApplicationObject* self, String* extension_, MethodEnv* env) {
  AotFrame frame(env);
  if (!mayUseDefaultApplications(self, env)) return;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  NativeApplication__setAsDefaultApplication(self, ext, fileTypePart(t, "name", env),
                                             fileTypePart(t, "contentType", env), fileTypeIcons(t, env), env);
}

void NativeApplication_removeAsDefaultApplication(NativeApplicationObject* self, String* extension_, MethodEnv* env) {
  AotFrame frame(env);
  if (!mayUseDefaultApplications(self, env)) return;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  NativeApplication__removeAsDefaultApplication(self, ext, fileTypePart(t, "name", env), env);
}

// ---- InvokeReplay --------------------------------------------------------------------------------

void InvokeReplay_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  InvokeReplay_::InvokeReplay_initFields(self);
}

void InvokeReplay_onTimer(ScriptObject* self, EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  auto* app = InvokeReplay_::get_app(self);
  TimerObject* timer = InvokeReplay_::get_timer(self);
  String* type = InvokeReplay_::get_type(self);
  FunctionObject* listener = InvokeReplay_::get_listener(self);
  bool useCapture = InvokeReplay_::get_useCapture(self);
  // A dispatcher of its own, whose events name the application as target.
  ClassClosure* cls = apiBaseClass(env, kClass_EventDispatcher);
  ScriptValue argv[2] = {objectToValue(cls), objectToValue(app)};
  auto* dispatcher = static_cast<EventDispatcherObject*>(valueObject(cls->construct(1, argv)));
  EventMethods<EventDispatcherObject>::addEventListener(dispatcher, type, listener, useCapture,
                                                        InvokeReplay_::get_priority(self),
                                                        InvokeReplay_::get_useWeakReference(self), env);
  // The mark clears also when a listener throws; the error ends the replay.
  struct Mark {
    NativeApplicationObject* app;
    ~Mark() { NativeApplication_::set_inDispatchInvokeEvent(app, false); }
  };
  ArrayObject* events = InvokeReplay_::get_events(self);
  for (uint32_t i = 0; events && i < events->getLength(); ++i) {
    ScriptValue e = events->getByIndex(i);
    if (!isObjectValue(e) || isNullValue(e)) continue;
    NativeApplication_::set_inDispatchInvokeEvent(app, true);
    Mark mark{app};
    dispatcher->dispatchEvent(e);
  }
  EventMethods<EventDispatcherObject>::removeEventListener(dispatcher, type, listener, useCapture, env);
  ScriptObject* timers = valueObject(NativeApplication_::get_timers(app));
  timers->deleteByValue(objectToValue(timer));
}

}  // namespace qz::abc_apilib

namespace qz::host {

std::string descriptorText(NativeApplicationObject* app, std::initializer_list<const char*> path) {
  std::string text;
  const std::string& xml = app->identity().descriptorXml;
  if (xml.empty()) return text;
  guardScript(
      app->core(), kTryFrameNative,
      [&] {
        auto* xmlClass = app->toplevel()->builtinClass(static_cast<int32_t>(BuiltinClass::XML));
        XMLObject* descriptor = XMLObject::fromString(xmlClass, utf8(app->core(), xml), nullptr);
        XmlTreeNode* node = abc_apilib::rootElement(descriptor);
        Namespace* ns = node ? node->nameNamespace(nullptr) : nullptr;
        String* uri = ns ? ns->uri() : nullptr;
        for (const char* name : path) {
          std::vector<XmlTreeNode*> found = abc_apilib::childElements(node, uri, name, app->core());
          node = found.empty() ? nullptr : found.front();
        }
        if (node) text = abc_apilib::textContent(node);
      },
      // A descriptor that does not parse has no such element.
      [&](ThrownValue*) {});
  return text;
}

}  // namespace qz::host
