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
#include "apilib_block.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"
#include "display/events/InputEvents.h"
#include "display/events/TimerObject.h"
#include "display/api/DisplayObject.h"
#include "display/api/TimelineObjects.h"
#include "display/list/MainStage.h"
#include "memory/platform/VmPlatform.h"
#include "net/NetworkInformation.h"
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
#include "vm/exec/AotBody.h"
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
  // Handed to the ClassClosure constructor as the class's instance creator, so constructing the
  // class from script or from nativeApplication gets its storage here, with the dispatch table and
  // prototype of the class being constructed.
  return ClassClosure::allocate<NativeApplicationObject>(cls->instanceTable(), cls->prototype());
}

NativeApplicationObject::NativeApplicationObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

NativeApplicationObject::~NativeApplicationObject() { onNetworkChange_.clear(); }

namespace {
// The player's event host (below the services) notes each user input on the application object.
void noteUserInput(EventDispatcherObject* application, double seconds) {
  // The hook is typed for a plain EventDispatcherObject, so the cast filters: a null pointer or
  // another kind of dispatcher is ignored. The time is in seconds, the unit in which
  // _timeSinceLastMouseOrKeyboardEvent subtracts it from the wall clock.
  if (auto* app = dynamic_cast<NativeApplicationObject*>(application)) app->setLastUserInputTime(seconds);
}
// The constant exists for its initializer: the comma expression stores the hook while static
// objects are set up, then yields true. Without it the event host would have no function to report
// input to.
const bool gUserInputHooked = (events::playerEventHooks().userInput = &noteUserInput, true);
}  // namespace

// The closure is shaded at cursor 0 and not again when a long trace resumes at a later cursor.
// Whether more work remains is the base class's answer alone, since this class adds a single
// reference.
bool NativeApplicationObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0 && onNetworkChange_) gc->shadeObject(onNetworkChange_.get());
  return more;
}

ClassClosure* NativeApplicationClass::create(DispatchTable* classTable) {
  return allocate<NativeApplicationClass>(classTable);
}

NativeApplicationClass::NativeApplicationClass(DispatchTable* classTable)
    : ClassClosure(classTable, &NativeApplicationObject::create) {
  createPrototypeObject();
}

// The stored closure is what notifyNetworkChange calls; while none is stored, that function
// returns without doing anything.
void NativeApplicationObject::setNetworkChangeClosure(FunctionObject* closure) {
  onNetworkChange_.set(gc(), this, closure);
}

namespace {

// The byte count is passed along, so the conversion does not depend on a terminating zero. The
// text is expected to be UTF-8.
String* utf8(VmCore* core, const std::string& text) {
  return String::fromUtf8(core, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// The cast is unchecked: a toplevel passed here must really be a PlayerToplevel, as the API class
// table is reached through it.
PlayerToplevel* playerTop(Toplevel* toplevel) { return static_cast<PlayerToplevel*>(toplevel); }

ClassClosure* applicationClass(Toplevel* toplevel) {
  return playerTop(toplevel)->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_NativeApplication));
}

// Slot 0 of argv belongs to the receiver and is overwritten here; argc counts just the arguments
// after it. The caller therefore provides argc + 1 slots: dispatchInvokeOf passes argc 1 with an
// array of two. The lookup goes by public name, so a script-level override of the method is what
// runs.
ScriptValue callPublic(Toplevel* toplevel, ScriptValue object, const char* name, int32_t argc, ScriptValue* argv) {
  VmCore* core = toplevel->core();
  Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
  argv[0] = object;
  return toplevel->callProperty(object, &m, argc, argv, toplevel->dispatchTableOf(object));
}

}  // namespace

// Takes over the identity, then pushes the parts other subsystems need into the core and its
// security object. Without a player core the object still keeps the identity for its own getters.
void NativeApplicationObject::setIdentity(ApplicationIdentity identity) {
  identity_ = std::move(identity);
  // Read from the member, because the parameter has been moved from by now. The storage name
  // starts out equal to the application id.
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

// A pure lookup that creates nothing, and accepts a null toplevel. Code running while the class is
// still being initialized can use it where nativeApplication would start a construction.
NativeApplicationObject* existingNativeApplication(Toplevel* toplevel) {
  PlayerVmCore* core = toplevel ? PlayerVmCore::of(toplevel->core()) : nullptr;
  return core ? static_cast<NativeApplicationObject*>(core->nativeApplication()) : nullptr;
}

// Finds the core's object or makes it. The toplevel must not be null here: the lookup tolerates
// that, but the creation path reads the core from it.
NativeApplicationObject* nativeApplication(Toplevel* toplevel) {
  if (NativeApplicationObject* app = existingNativeApplication(toplevel)) return app;
  PlayerVmCore* core = PlayerVmCore::of(toplevel->core());
  if (!core) return nullptr;
  ClassClosure* cls = applicationClass(toplevel);
  // Slot 0 carries the class itself as the receiver of the construct call, which has no further
  // arguments.
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* app = static_cast<NativeApplicationObject*>(valueObject(cls->construct(0, argv)));
  // Recorded in the core at once, so that the next existingNativeApplication call, from this
  // toplevel or another of the same core, finds this object and no second one is made.
  core->setNativeApplication(app);
  // Content of the domain that made the object is the one a trusted creator domain admits.
  if (ApplicationSecurity* security = core->applicationSecurity())
    security->setApplicationCreator(static_cast<SecurityContext*>(app->creatorSecurityContext()));
  // The class's static field is filled too, so the script getter finds the object there and need
  // not go through _createSingleton.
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
  // Without a root security context there is nobody on whose behalf the File could be made, so the
  // event simply carries a null directory.
  if (!context) return kNullObjectValue;
  ScriptValue directory = kNullObjectValue;
  // The scope object lasts until the function returns, so the File constructor below runs with the
  // root content's rights, not with those of whatever code is current when the invoke arrives.
  CurrentSecurityContextScope scope(player, context);
  // A failing File constructor is swallowed here and turned into null. It is not reported as
  // uncaught, since the invoke event is still worth sending without its directory.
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
  // The whole job runs inside the frame, including the array, the filling and the event's
  // construction, so an error in any of these steps ends up in the same handler as a listener's
  // error.
  guardScript(
      app->core(), kTryFrameNative,
      [&] {
        ClassClosure* array = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
        ScriptValue none[1] = {objectToValue(array)};
        auto* list = static_cast<ArrayObject*>(valueObject(array->construct(0, none)));
        // The caller's callback writes into an array that is still private to this call; the event
        // receives it only once it is complete.
        fill(list);
        // currentDirectoryFile has a try frame of its own, so a bad path costs the event its
        // directory and does not abandon the dispatch.
        ScriptValue directory = currentDirectoryFile(app, currentDirectory);
        ClassClosure* cls = playerTop(toplevel)->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_InvokeEvent));
        // Seven slots for six arguments: the class, then the type, the bubbles and cancelable
        // flags (both false), the directory, the argument array and the reason. An empty reason is
        // passed as null, so the event gets no empty text in its place.
        ScriptValue argv[7] = {objectToValue(cls),
                               stringToValue(app->core()->internLatin1Chars("invoke")),
                               kFalseValue,
                               kFalseValue,
                               directory,
                               objectToValue(list),
                               reason.empty() ? kNullObjectValue : stringToValue(utf8(app->core(), reason))};
        ScriptValue event = cls->construct(6, argv);
        // The first slot is a placeholder that callPublic replaces with the application object.
        ScriptValue call[2] = {kUndefinedValue, event};
        // Called by name so that the application class's override runs. That override puts the
        // event into queuedEvents, from which listeners added later are served; a direct call to
        // the dispatcher's own method would bypass the queue.
        callPublic(toplevel, objectToValue(app), "dispatchEvent", 1, call);
        prevented = static_cast<EventObject*>(valueObject(event))->defaultPrevented;
      },
      [&](ThrownValue* exception) {
        // With no player core there is nobody to report to, and the error is dropped; the result
        // is false either way.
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
      // An absent argument becomes a null element at its own index, so later arguments keep their
      // positions: three arguments with the middle one absent give an array of length three with
      // null at index 1.
      list->setByIndex(i, arguments[i] ? stringToValue(utf8(app->core(), *arguments[i])) : kNullObjectValue);
    }
  });
}

bool dispatchInvokeWithObject(NativeApplicationObject* app,
                              const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& reason, const std::string& currentDirectory) {
  // The entries become public properties of one plain object, which is the sole element of the
  // event's argument array. For instance, the entry mode/open is read by a listener as
  // arguments[0].mode with the value "open".
  return dispatchInvokeOf(app, reason, currentDirectory, [&](ArrayObject* list) {
    Toplevel* toplevel = app->toplevel();
    ClassClosure* object = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Object));
    ScriptValue none[1] = {objectToValue(object)};
    ScriptValue payload = object->construct(0, none);
    VmCore* core = app->core();
    for (const auto& [key, value] : entries) {
      // The key is interned before it serves as a property name. A key that occurs twice sets the
      // same property twice, so its last value stays.
      Multiname m(core->publicNamespaceForCurrentApi(), core->internString(utf8(core, key)));
      toplevel->setProperty(payload, &m, stringToValue(utf8(core, value)), toplevel->dispatchTableOf(payload));
    }
    list->setByIndex(0, payload);
  });
}

// For notifications nobody can refuse: the event neither bubbles nor can be cancelled, and there
// is no result. A listener's error is reported here and does not travel into the native caller.
void dispatchPlainEvent(NativeApplicationObject* app, const char* type) {
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  guardScript(
      app->core(), kTryFrameNative,
      [&] { app->dispatchSimpleEvent(app->core()->internLatin1Chars(type), false, false); },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, app->toplevel(), nullptr);
      });
}

// Differs from dispatchPlainEvent in the last flag, which makes the event cancelable, and in
// handing back the answer.
bool dispatchCancelableEvent(NativeApplicationObject* app, const char* type) {
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  // Assigned only if the dispatch returns normally. An error thrown by a listener leaves it false,
  // so a broken listener does not count as a refusal.
  bool prevented = false;
  guardScript(
      app->core(), kTryFrameNative,
      [&] { prevented = app->dispatchSimpleEvent(app->core()->internLatin1Chars(type), false, true); },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, app->toplevel(), nullptr);
      });
  return prevented;
}

// Entry point for the network monitor, through the hook installed by the class initializer. It
// calls the script closure, which starts or restarts a delay and does not send the event itself.
void notifyNetworkChange(NativeApplicationObject* app) {
  FunctionObject* f = app->networkChangeClosure();
  if (!f) return;
  PlayerVmCore* core = PlayerVmCore::of(app->core());
  guardScript(
      app->core(), kTryFrameNative,
      [&] {
        // The receiver is passed as null because the closure registered by the constructor is
        // already bound to the application object.
        ScriptValue argv[1] = {kNullObjectValue};
        f->call(0, argv);
      },
      [&](ThrownValue* exception) {
        if (core) core->handleUncaughtException(exception, app, app->toplevel(), nullptr);
      });
}

}  // namespace qz::host

namespace qz::abc_apilib {
using namespace as;

using events::EventDispatcherObject;
using events::EventMethods;
using events::EventObject;
using events::KeyboardEventObject;
using events::TimerObject;
using host::NativeApplicationObject;

namespace {

// Gives the interned string for a Latin-1 literal. requireApplicationSandbox relies on that when
// it compares strings by pointer.
String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// type == name, as the script compares strings.
bool isType(AotBody& cx, String* type, PoolString name) { return type && type->equals(cx.str(name)); }

// target.addEventListener(type, listener, useCapture, priority): EventDispatcher's own method, which the
// application's and the timers' listeners of their own go through.
void listen(AotBody& cx, EventDispatcherObject* target, PoolString type, FunctionObject* listener, bool useCapture,
            int32_t priority) {
  // The false is the weak-reference flag. The callers below pass bound closures that they keep
  // nowhere else, so the target has to hold them strongly or they could be collected before they
  // are called.
  EventMethods<EventDispatcherObject>::addEventListener(target, cx.str(type), listener, useCapture, priority, false,
                                                        cx.env());
}

}  // namespace

// ---- Security ------------------------------------------------------------------------------------

// public function Security() {}
void Security_ctor(Security, MethodEnv*) {}

// The calling code's sandbox: the player's current security context, else
// that of the movie whose code runs innermost. Code of no movie is the
// runtime's own.
String* Security_static_get_sandboxType(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  SecurityContext* context = player ? player->currentSecurityContext() : nullptr;
  if (!context && player) {
    // The cast gives null when the innermost script context is not a movie's; the context then
    // stays null and the answer below is "runtime".
    auto* code = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
    ScriptMovie* movie = code ? code->movie() : nullptr;
    if (movie) context = player->securityRegistry().contextOfScriptRecord(movie->exactDomainRecord(), movie->swfVersion());
  }
  const char* name = context ? context->sandboxTypeName() : "runtime";
  // Two different fallbacks: no context at all reads "runtime", while a context whose type has no
  // name reads "remote", a value that neither the nativeApplication getter nor the idle mode
  // accepts.
  return str(env, name ? name : "remote");
}

// ---- NativeApplication: class side --------------------------------------------------------------

// [ClassInit]: the declared constant, then what the platform supports, asked once.
void NativeApplication_cinit(host::NativeApplicationClass* cls, MethodEnv* env) {
  // The monitor knows the application just as a ScriptObject, so the hook casts it back unchecked:
  // whatever is passed to the monitor must be a NativeApplicationObject.
  net::NetworkChangeMonitor::setApplicationHook(
      [](ScriptObject* app) { host::notifyNetworkChange(static_cast<host::NativeApplicationObject*>(app)); });
  AotBody cx(env);
  NativeApplicationClass self(cls);
  self.kInvalidParamError(NativeApplication::kInvalidParamError);
  // From here on the answers are cached in static fields. The public getters read these fields and
  // do not ask the init functions again.
  self._supportsMenu(self.initSupportsMenu());
  self._supportsDockIcon(self.initSupportsDockIcon());
  self._supportsSystemTrayIcon(self.initSupportsSystemTrayIcon());
  self._thisApplicationPath(self.initThisApplicationPath());
}

// public static function get nativeApplication():NativeApplication {
//   var sandbox:String = Security.sandboxType;
//   if (sandbox != Security.APPLICATION && sandbox != "runtime")
//     throw new Error("Only Application content can access the NativeApplication object.");
//   if (!_instance) _createSingleton();
//   return _instance;
// }
NativeApplication NativeApplication_static_get_nativeApplication(host::NativeApplicationClass* cls, MethodEnv* env) {
  AotBody cx(env);
  NativeApplicationClass self(cls);
  String* sandbox = SecurityClass::of(cx).sandboxType();
  // A null sandbox string matches neither name, because isType is false for null, and so is
  // refused as well.
  if (!isType(cx, sandbox, "application"_str) && !isType(cx, sandbox, "runtime"_str)) {
    cx.raise(cx.construct(cx.lex("Error"_name),
                          "Only Application content can access the NativeApplication object."_str));
  }
  // The field belongs to this class closure, and is filled on the first access through it. Later
  // accesses return the same object.
  if (!self._instance().raw()) self._createSingleton();
  return self._instance();
}

// public static function get supportsMenu():Boolean { return _supportsMenu; } and the other two likewise
bool NativeApplication_static_get_supportsMenu(host::NativeApplicationClass* cls, MethodEnv*) {
  return NativeApplicationClass(cls)._supportsMenu();
}
bool NativeApplication_static_get_supportsDockIcon(host::NativeApplicationClass* cls, MethodEnv*) {
  return NativeApplicationClass(cls)._supportsDockIcon();
}
bool NativeApplication_static_get_supportsSystemTrayIcon(host::NativeApplicationClass* cls, MethodEnv*) {
  return NativeApplicationClass(cls)._supportsSystemTrayIcon();
}
// No default applications, login items, menus, dock or tray icons here.
bool NativeApplication_static_get_supportsDefaultApplication(host::NativeApplicationClass*, MethodEnv*) {
  // This answer also switches off the four default-application methods further down:
  // mayUseDefaultApplications asks for it first, and they return early on false.
  return false;
}
bool NativeApplication_static_get_supportsStartAtLogin(host::NativeApplicationClass*, MethodEnv*) { return false; }
// Called by the class initializer, whose cached copy is what the getter and the capture-phase key
// handler consult.
bool NativeApplication_static_initSupportsMenu(host::NativeApplicationClass*, MethodEnv*) { return false; }
bool NativeApplication_static_initSupportsDockIcon(host::NativeApplicationClass*, MethodEnv*) { return false; }
bool NativeApplication_static_initSupportsSystemTrayIcon(host::NativeApplicationClass*, MethodEnv*) { return false; }

String* NativeApplication_static_initThisApplicationPath(host::NativeApplicationClass* self, MethodEnv* env) {
  // Runs from the class initializer, so it looks up an existing object and makes none;
  // constructing one would need the very class being set up.
  NativeApplicationObject* app = host::existingNativeApplication(self->toplevel());
  std::string path = app && app->services() ? app->services()->applicationPath() : std::string();
  // Without an object, without services or without a path the result is a string, not null, so
  // script code can use it without a null test.
  return path.empty() ? str(env, "") : host::utf8(env->core(), path);
}

// The core's one object, made on first need, in the caller's class field.
void NativeApplication_static__createSingleton(host::NativeApplicationClass* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeApplicationObject* app = host::existingNativeApplication(self->toplevel());
  if (!app) app = host::nativeApplication(self->toplevel());
  // Needed when the object already existed, for example because another toplevel of the core made
  // it: nativeApplication fills the class field only when it creates the object.
  NativeApplication_::set_static__instance(self, app);
}

// ---- NativeApplication: construction, identity, natives ----------------------------------------

// public function NativeApplication() {
//   nPresenceIdleThreshold = 300;
//   queuedEvents = [];
//   timers = new Dictionary();   // keyed by identity: every running replay timer keeps its own entry
//   super();
//   registerClosures(onNetworkChange);
//   addEventListener(KeyboardEvent.KEY_DOWN, _onKeyDownCapture, true, int.MIN_VALUE);
//   addEventListener(KeyboardEvent.KEY_DOWN, _onKeyDownBubble, false, int.MIN_VALUE);
// }
// (The two listeners go to EventDispatcher's own method, not through the override.)
void NativeApplication_ctor(NativeApplication self, MethodEnv* env) {
  AotBody cx(env);
  // The fields come before the super call, in the order of the script constructor. The value is in
  // seconds (five minutes); addEventListener multiplies it by 1000 for the timer.
  self.nPresenceIdleThreshold(300);
  self.queuedEvents(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self.timers(cx.construct(builtinBaseClass(env, BuiltinClass::Dictionary)));
  cx.constructSuper(self.raw());
  // Passes a closure bound to this object, which notifyNetworkChange can call later without
  // knowing its receiver.
  self.registerClosures(boundBlockMethod(self, kMethod_NativeApplication_onNetworkChange, env));
  // The lowest possible priority lets other listeners of the same phase run first. If one of them
  // prevents the default, both key handlers see defaultPrevented and leave the key alone. The
  // listeners are added after the super call, once the dispatcher part is constructed.
  listen(cx, self, "keyDown"_str, boundBlockMethod(self, kMethod_NativeApplication__onKeyDownCapture, env), true,
         INT32_MIN);
  listen(cx, self, "keyDown"_str, boundBlockMethod(self, kMethod_NativeApplication__onKeyDownBubble, env), false,
         INT32_MIN);
}

XMLObject* NativeApplication_get_applicationDescriptor(NativeApplicationObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // No descriptor text means no XML: the answer is null, and knownFileType treats that as a
  // descriptor without file types.
  const std::string& text = self->identity().descriptorXml;
  if (text.empty()) return nullptr;
  // Each answer is a fresh tree: what one caller changes, another never sees.
  auto* xmlClass = builtinBaseClass(env, BuiltinClass::XML);
  return XMLObject::fromString(xmlClass, host::utf8(env->core(), text), nullptr);
}

// This and the next two getters convert the stored UTF-8 text on each call, so they reflect the
// identity most recently given to setIdentity.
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
  // Interned so that the next line may compare pointers. Comparing without this step could refuse
  // an equal string held in another object.
  String* sandbox = env->core()->internString(Security_static_get_sandboxType(security, env));
  if (sandbox != str(env, "application") && sandbox != str(env, "runtime")) {
    // Does not return: the throw unwinds through the caller, which is why the getter and setter
    // simply go on after calling this function.
    host::playerTop(env->toplevel())->throwPlayerError(BuiltinClass::SecurityError, 3205, {});
  }
}

}  // namespace

// Makes the same sandbox check as the setter but no root-player test, so a worker's read is
// answered although its write has no effect.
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
  // Comes before the sandbox check, so a worker gets no error whatever value it passes. A call
  // without a player goes on to the checks.
  if (player && !player->isRootPlayer()) return;
  requireApplicationSandbox(env);
  // Must precede the conversion below, which needs a real string.
  if (!value_) host::playerTop(env->toplevel())->throwPlayerError(ErrorId::NullParameter, {str(env, "idleMode")});
  std::string mode = utf8String(value_);
  // Exact and case-sensitive: "keepAwake" is accepted, "KeepAwake" raises the error. Nothing has
  // been stored at this point, so a refused value leaves the old mode in force.
  if (mode != "normal" && mode != "keepAwake") {
    host::playerTop(env->toplevel())->throwPlayerError(ErrorId::ParameterNotAccepted, {str(env, "systemIdleMode")});
  }
  // Kept on the object first, so the getter reports the new mode even when there are no services
  // to apply it.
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
bool NativeApplication_static__hasBundleIdentifier(host::NativeApplicationClass*, MethodEnv*) { return false; }

// Whole seconds since the input dispatch last wrote the input time, by the wall clock; truncated.
int32_t NativeApplication__timeSinceLastMouseOrKeyboardEvent(NativeApplicationObject* self, MethodEnv*) {
  // Worked in seconds: with a last input at 1000.0 and a clock at 1012.9 the difference is 12.9,
  // and the result is 12.
  double seconds = currentTimeMillisDouble() / 1000.0 - self->lastUserInputTime();
  // Written as a negated comparison so that it catches not a number as well as zero and negative
  // differences, such as after the clock was set back.
  if (!(seconds > 0)) return 0;
  // Clamped before the cast, because converting a double outside the int range is undefined
  // behaviour.
  return seconds >= double(INT32_MAX) ? INT32_MAX : int32_t(seconds);
}

bool NativeApplication_get_executeInBackground(NativeApplicationObject* self, MethodEnv*) {
  return self->executeInBackground();
}
void NativeApplication_set_executeInBackground(NativeApplicationObject* self, bool value_, MethodEnv*) {
  self->setExecuteInBackground(value_);
}

int32_t NativeApplication_get_timeSinceLastUserInput(NativeApplicationObject* self, MethodEnv*) {
  // Uses the services' own count, not the input time stored on the object. Without services the
  // answer is 0, as if the user had just acted, so presence detection does not report an idle user
  // then.
  uint32_t s = self->services() ? self->services()->secondsSinceLastUserInput() : 0;
  // The count is unsigned while the script property is an int; larger values stop at the int
  // maximum and do not turn negative.
  return s > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(s);
}

// The device's one window while it is open.
ArrayObject* NativeApplication_get_openedWindows(NativeApplicationObject*, MethodEnv* env) {
  ArrayObject* list = newArray(env, 0);
  host::WindowObject* w = host::initialWindow(env->toplevel());
  // A window object can exist without a platform window, so that pointer is tested before use.
  // Once the window is closed the list is empty, and activate finds nothing to choose.
  if (w && w->platform() && !w->platform()->isClosed()) list->setByIndex(0, objectToValue(w));
  return list;
}

ScriptValue NativeApplication_get_activeWindow(NativeApplicationObject*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // Only the root player owns the window; a worker's call reads null.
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
  // Null, undefined, primitive values and objects that are not menus all end as a null pointer
  // here, and the assignment then has no effect.
  auto* menu = isObjectValue(value_) && !isNullValue(value_) ? dynamic_cast<menus::MenuObject*>(valueObject(value_)) : nullptr;
  if (menu) (void)menu->platformMenu();
}

void NativeApplication_exit(NativeApplicationObject* self, int32_t errorCode_, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = PlayerVmCore::playerOf(env);
  // A worker cannot end the application: its call returns silently.
  if (player && !player->isRootPlayer()) return;
  if (self->services()) self->services()->requestExit(errorCode_);
}

namespace {

// The edit command's key press on the stage of the active window: the focused object gets the command's
// event (and a focused text field its editing). False outside the root player or without such a stage.
bool sendEditCommand(MethodEnv* env, uint32_t code) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->isRootPlayer()) return false;
  // The getter does not use its receiver, so null is passed for it. Going through it applies its
  // tests for an active, unclosed window here too.
  ScriptValue window = NativeApplication_get_activeWindow(nullptr, env);
  host::WindowObject* w = isNullValue(window) ? nullptr : static_cast<host::WindowObject*>(valueObject(window));
  qz::DisplayObject* stage = w ? w->stage() : nullptr;
  // Each step tolerates a null from the one before, so a missing window or stage is settled by the
  // single test below.
  MainStage* main = stage ? mainStageOf(player, stage->node()) : nullptr;
  if (!main) return false;
  events::KeyEventRecord record;
  record.code = code;
  record.isKeyType = true;
  // Sent through the ordinary key-press path, so focus handling and the focused object's event are
  // the same as for real input. Its answer becomes the result of the script method.
  return main->input().handleKeyPress(record, true);
}

}  // namespace

// The five edit commands differ only in the code they hand to sendEditCommand, and return true
// only if the input handler does.
bool NativeApplication_cut(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 9); }
bool NativeApplication_copy(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 10); }
bool NativeApplication_paste(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 11); }
bool NativeApplication_clear(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 6); }
bool NativeApplication_selectAll(NativeApplicationObject*, MethodEnv* env) { return sendEditCommand(env, 12); }

bool NativeApplication_get__isRootPlayer(NativeApplicationObject*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // No player counts as not root here, so methods guarded by this property do nothing then. The
  // idle mode setter and exit test the player themselves and carry on without one.
  return player && player->isRootPlayer();
}

// Called from the constructor with the bound onNetworkChange closure; calling it again replaces
// that closure.
void NativeApplication_registerClosures(NativeApplicationObject* self, FunctionObject* onNetworkChange_, MethodEnv*) {
  self->setNetworkChangeClosure(onNetworkChange_);
}

// The device's window comes to the front; menus and key equivalents do not exist here.
void NativeApplication__activate(NativeApplicationObject*, ScriptValue window_, MethodEnv*) {
  // Anything but a window is ignored, including the null that activate passes when it finds no
  // visible window.
  auto* w = isObjectValue(window_) && !isNullValue(window_) ? dynamic_cast<host::WindowObject*>(valueObject(window_)) : nullptr;
  if (w && w->platform()) w->platform()->activate();
}
// False tells the capture-phase key handler that no menu consumed the key, so the event goes on to
// its target.
bool NativeApplication__menuPerformKeyEquivalent(NativeApplicationObject*, ScriptValue, KeyboardEventObject*, MethodEnv*) {
  return false;
}
void NativeApplication_performKeyEquivalent(NativeApplicationObject*, KeyboardEventObject*, MethodEnv*) {}
// This and the three natives after it sit behind the mayUseDefaultApplications test in their
// public counterparts, and answer as a device without default applications.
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

// public function get idleThreshold():int { return nPresenceIdleThreshold; }
int32_t NativeApplication_get_idleThreshold(NativeApplication self, MethodEnv*) { return self.nPresenceIdleThreshold(); }

// public function set idleThreshold(value:int):void {
//   if (!_isRootPlayer) return;
//   if (value < 5 || value > 86400) Error.throwError(ArgumentError, kInvalidParamError);
//   nPresenceIdleThreshold = value;
// }
void NativeApplication_set_idleThreshold(NativeApplication self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._isRootPlayer()) return;
  // Both limits are allowed: 5 and 86400 (one day in seconds) pass, while 4 and 86401 raise the
  // error and leave the old threshold in place.
  if (value_ < 5 || value_ > 86400) throwError(env, ErrorId::InvalidParameter);
  // A presence timer that is already running is not rescheduled. onCheckForPresenceChange reads
  // the new threshold the next time it fires.
  self.nPresenceIdleThreshold(value_);
}

// 1. A late invoke listener hears the earlier invoke events once, from a replay of its own.
// 2. Presence detection runs while somebody listens.
// 3. super.addEventListener(...).
void NativeApplication_addEventListener(NativeApplication self, String* type_, FunctionObject* listener_,
                                        bool useCapture_, int32_t priority_, bool useWeakReference_, MethodEnv* env) {
  AotBody cx(env);
  if (isType(cx, type_, "invoke"_str) || isType(cx, type_, "browserInvoke"_str)) {
    // 1.
    Timer timer = Timer::make(cx, 0.0, 1);
    // The dictionary entry keeps the one-shot replay timer reachable until it has fired, as
    // nothing else on this object refers to it. InvokeReplay_onTimer deletes the entry at the end.
    valueObject(self.timers())->setByValue(timer.value(), timer.value());
    InvokeReplay replay = InvokeReplay::make(cx);
    ArrayObject* queued = self.queuedEvents();
    // A snapshot, not the live queue. The listener is also registered below, so an event arriving
    // before the timer fires reaches it directly. With two events queued and a third arriving in
    // between, the replay delivers the two; sharing the array would deliver the third twice.
    ArrayObject* copy = newArray(env, queued->getLength());
    for (uint32_t i = 0; i < queued->getLength(); ++i) copy->setByIndex(i, queued->getByIndex(i));
    replay.app(self);
    replay.timer(timer);
    replay.events(copy);
    // The copied queue may hold both invoke and browserInvoke events. The replay registers the
    // listener for this type alone, so events of the other type pass it by.
    replay.type(type_);
    replay.listener(listener_);
    replay.useCapture(useCapture_);
    replay.priority(priority_);
    replay.useWeakReference(useWeakReference_);
    listen(cx, timer, "timer"_str, boundBlockMethod(replay, kMethod_InvokeReplay_onTimer, env), false, 0);
    // Started last, when the replay has all its fields. Deferring to a timer also means the
    // listener is not called from inside addEventListener.
    timer.start();
  } else if (isType(cx, type_, "userIdle"_str)) {
    // 2.
    if (self.nPresenceListeners() == 0) {
      // The threshold is in seconds and the timer wants milliseconds: 300 becomes 300000. A repeat
      // count of 0 keeps the timer running until it is stopped.
      Timer timer = Timer::make(cx, double(self.idleThreshold()) * 1000.0, 0);
      self.presenceChangeTimer(timer);
      listen(cx, timer, "timer"_str, boundBlockMethod(self, kMethod_NativeApplication_onCheckForPresenceChange, env),
             false, 0);
      timer.start();
    }
    self.nPresenceListeners(self.nPresenceListeners() + 1);
  }
  // 3.
  EventMethods<EventDispatcherObject>::addEventListener(self, type_, listener_, useCapture_, priority_,
                                                        useWeakReference_, env);
}

// The last "userIdle" listener ends presence detection; then super.removeEventListener(...).
void NativeApplication_removeEventListener(NativeApplication self, String* type_, FunctionObject* listener_,
                                           bool useCapture_, MethodEnv* env) {
  AotBody cx(env);
  if (isType(cx, type_, "userIdle"_str)) {
    // Removing one more than was added gives -1, which is stored as 0 below, so the next listener
    // added still counts as the first. The timer is stopped only on the step from 1 to 0.
    int32_t n = self.nPresenceListeners() - 1;
    if (n == 0) {
      Timer timer = self.presenceChangeTimer();
      if (timer.raw()) timer.stop();
      // Cleared as well as stopped: onCheckForPresenceChange takes a null field as the sign not to
      // set a new delay, which matters when a listener removes itself during that very dispatch.
      self.presenceChangeTimer(nullptr);
    }
    self.nPresenceListeners(n < 0 ? 0 : n);
  }
  EventMethods<EventDispatcherObject>::removeEventListener(self, type_, listener_, useCapture_, env);
}

// public override function dispatchEvent(event:Event):Boolean {
//   if (!inDispatchInvokeEvent && (event.type == InvokeEvent.INVOKE || event.type == BrowserInvokeEvent.BROWSER_INVOKE))
//     queuedEvents.push(event);
//   return super.dispatchEvent(event);
// }
bool NativeApplication_dispatchEvent(NativeApplication self, Event event_, MethodEnv* env) {
  AotBody cx(env);
  if (!event_.raw()) aotThrowNullReference(env);
  // The mark is up while InvokeReplay delivers old events. If a listener dispatches such an event
  // on the application again during that time, it is not queued a second time.
  if (!self.inDispatchInvokeEvent()) {
    // Read as a script property by name and converted to a string, as the script version does.
    String* type = cx.toStr(cx.get(event_, "type"_name));
    if (isType(cx, type, "invoke"_str) || isType(cx, type, "browserInvoke"_str)) {
      ArrayObject* queued = self.queuedEvents();
      // Setting the element at the current length appends it. The event is queued even when
      // listeners are already present, because one added later is owed it too.
      queued->setByIndex(queued->getLength(), event_.value());
    }
  }
  return self.super_dispatchEvent(env, event_);
}

// Sleeps as long as it can while the user is present and polls every 500 ms while idle. With a
// threshold of 300 and 120 seconds of idleness the next look comes after 180000 ms, the earliest
// moment the threshold can be reached. At 300 it sends userIdle and polls. When input brings the
// idle time to 0 it sends userPresent and waits 300000 ms.
void NativeApplication_onCheckForPresenceChange(NativeApplication self, TimerEvent, MethodEnv* env) {
  AotBody cx(env);
  // Both values are whole seconds and are read once, so the decision and the delay rest on the
  // same numbers even if a listener changes the threshold.
  int32_t threshold = self.idleThreshold();
  int32_t idleFor = self.timeSinceLastUserInput();
  // 1.
  double next = (double(threshold) - double(idleFor)) * 1000.0;
  // The first test needs both the idle flag and recent input. The next branch is therefore a user
  // who is still idle: no event is repeated, and polling goes on.
  if (self.bPresenceUserIsIdle() && idleFor < threshold) {
    // 2.
    self.bPresenceUserIsIdle(false);
    // The flag is changed before the event goes out, so the listeners run with the new state
    // already in place.
    self->dispatchSimpleEvent(cx.str("userPresent"_str), false, false);
  } else if (self.bPresenceUserIsIdle()) {
    // 3.
    next = 500;
  } else if (idleFor >= threshold) {
    // 4.
    self.bPresenceUserIsIdle(true);
    self->dispatchSimpleEvent(cx.str("userIdle"_str), false, false);
    // Half a second bounds how late the user's return is noticed; waiting a full threshold could
    // delay userPresent by minutes.
    next = 500;
  }
  // 5. A listener may have ended presence detection meanwhile.
  Timer timer = self.presenceChangeTimer();
  // Read again from the field after the dispatch, not taken from before it, so a timer dropped by
  // a listener is not started anew.
  if (timer.raw()) timer.delay(next < 0 ? double(threshold) * 1000.0 : next);
}

// Collapses a burst of notifications into one event, sent two seconds after the last of them.
// Changes at 0 s and 1.5 s lead to a single networkChange at about 3.5 s.
void NativeApplication_onNetworkChange(NativeApplication self, MethodEnv* env) {
  AotBody cx(env);
  Timer pending = self.networkChangeTimer();
  if (pending.raw()) {
    // Setting the delay starts the wait over.
    pending.delay(2000);
    return;
  }
  Timer timer = Timer::make(cx, 2000.0, 1);
  // The field marks a wait in progress; while it is set, further notifications take the branch
  // above and make no second timer.
  self.networkChangeTimer(timer);
  listen(cx, timer, "timer"_str, boundBlockMethod(self, kMethod_NativeApplication_onNetworkChangeTimer, env), false, 0);
  timer.start();
}

void NativeApplication_onNetworkChangeTimer(NativeApplication self, TimerEvent, MethodEnv* env) {
  AotBody cx(env);
  // Cleared before the dispatch, so a change reported while listeners run begins a new wait with a
  // new timer and does not reset the one that has just fired.
  self.networkChangeTimer(nullptr);
  self->dispatchSimpleEvent(cx.str("networkChange"_str), false, false);
}

// public function activate(window:Object = null):void {
//   if (!_isRootPlayer) return;
//   if (!window) for (var i:int = openedWindows.length - 1; i >= 0; --i)   // the last visible window, if any
//     if (openedWindows[i].visible) { window = openedWindows[i]; break; }
//   _activate(window);
// }
void NativeApplication_activate(NativeApplication self, ScriptValue window_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._isRootPlayer()) return;
  ScriptValue window = window_;
  // Script may pass null explicitly or undefined; both ask for the default choice.
  if (isNullValue(window) || window == kUndefinedValue) {
    window = kNullObjectValue;
    ArrayObject* windows = self.openedWindows();
    // The decrement sits in the test because the index is unsigned: a length of 3 visits 2, 1, 0,
    // and a length of 0 does not enter the loop.
    for (uint32_t i = windows->getLength(); i-- > 0;) {
      ScriptValue w = windows->getByIndex(i);
      if (valueToBoolean(cx.get(w, "visible"_name))) {
        window = w;
        break;
      }
    }
  }
  // Still null if no open window is visible, which the native ignores.
  self._activate(window);
}

void NativeApplication__onKeyDownCapture(NativeApplication self, KeyboardEvent event_, MethodEnv* env) {
  AotBody cx(env);
  // A key whose default was already prevented belongs to whoever prevented it, so no menu gets to
  // act on it.
  if (!event_.raw() || event_->defaultPrevented) return;
  // No application menu here; an active window's menu needs windows with menus.
  ScriptValue menu = NativeApplicationClass::of(cx)._supportsMenu() ? self.menu() : kNullObjectValue;
  if (!isNullValue(menu) && self._menuPerformKeyEquivalent(menu, event_)) {
    // Both marks are set once a menu has consumed the key: no further listener sees it, and its
    // default action does not happen on top of the menu command.
    event_->stopImmediatePropagation = true;
    event_->preventDefault();
  }
}

void NativeApplication__onKeyDownBubble(NativeApplication self, KeyboardEvent event_, MethodEnv* env) {
  AotBody cx(env);
  if (!event_.raw() || event_->defaultPrevented) return;
  // Runs in the bubble phase at the lowest priority, so the key is offered here after other
  // listeners on this object have had the chance to prevent it.
  self.performKeyEquivalent(event_);
}

// ---- NativeApplication: the descriptor's file types -------------------------------------------

namespace {

// The element children of `parent` named `name` in the namespace `uri`.
std::vector<XmlTreeNode*> childElements(XmlTreeNode* parent, String* uri, const char* name, VmCore* core) {
  // A null parent gives an empty list, so callers can chain lookups and test just the last result.
  // Matches keep document order, which the callers that take the first one depend on.
  std::vector<XmlTreeNode*> out;
  // Names and URIs are interned on both sides, so the comparisons below are pointer comparisons.
  String* local = core->internLatin1Chars(name);
  for (uint32_t i = 0; parent && i < parent->childCount(); ++i) {
    XmlTreeNode* c = parent->childAt(i);
    if (!c || !c->isElement() || !c->localName() || core->internString(c->localName()) != local) continue;
    Namespace* ns = c->nameNamespace(nullptr);
    String* childUri = ns ? ns->uri() : nullptr;
    // An element without a namespace and a missing uri argument are mapped to the same interned
    // string, so descriptors that declare no namespace still match.
    String* a = childUri ? core->internString(childUri) : core->internLatin1Chars("");
    String* b = uri ? core->internString(uri) : core->internLatin1Chars("");
    if (a == b) out.push_back(c);
  }
  return out;
}

// The descriptor's element (a document parsed whole has it as its child).
XmlTreeNode* rootElement(XMLObject* descriptor) {
  // Skips whatever precedes the element in a parsed document, such as comments, and returns the
  // first element. Null comes back for a null descriptor or a document without any element.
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
  // Joins the direct text and CDATA children without trimming: text x followed by a CDATA section
  // y gives xy. Text inside nested elements is left out, and a null element gives an empty string.
  std::string text;
  for (uint32_t i = 0; e && i < e->childCount(); ++i) {
    XmlTreeNode* c = e->childAt(i);
    if (c && !c->isElement() && c->value() && (c->kind() == XmlNodeKind::Text || c->kind() == XmlNodeKind::CData)) {
      text += utf8String(c->value());
    }
  }
  return text;
}

// A found entry together with the namespace it was found in, so that fileTypePart and
// fileTypeIcons search its children under the same URI.
struct FileType {
  XmlTreeNode* node = nullptr;
  String* uri = nullptr;
};

// The descriptor's fileType for `extension` (lower-cased by the caller), in
// the descriptor's default namespace. ArgumentError 2004 when none declares it
// and for the runtime's own package extension.
FileType knownFileType(NativeApplication self, String* extension, MethodEnv* env) {
  if (!extension) aotThrowNullReference(env);
  // Lower-cased here too, so verifyKnownExtension and the getKnownExtension methods may pass their
  // argument as given: "TXT" finds a declared "txt". The declared text is compared as written.
  std::string ext = utf8String(extension->toLowerCase());
  if (ext == "zul") throwError(env, ErrorId::InvalidParameter);
  // The property parses the descriptor anew for each call. If it is null, the root and the URI are
  // null too, the loops find nothing, and the call ends in the error below.
  XMLObject* descriptor = self.applicationDescriptor();
  XmlTreeNode* root = rootElement(descriptor);
  Namespace* ns = root ? root->nameNamespace(nullptr) : nullptr;
  String* uri = ns ? ns->uri() : nullptr;
  for (XmlTreeNode* types : childElements(root, uri, "fileTypes", env->core())) {
    for (XmlTreeNode* type : childElements(types, uri, "fileType", env->core())) {
      for (XmlTreeNode* e : childElements(type, uri, "extension", env->core())) {
        // The first match in document order wins; a second fileType declaring the same extension
        // is not reached.
        if (textContent(e) == ext) return FileType{type, uri};
      }
    }
  }
  // Throws and does not return, so callers can use the result without testing its node.
  throwError(env, ErrorId::InvalidParameter);
}

String* fileTypePart(const FileType& t, const char* part, MethodEnv* env) {
  std::vector<XmlTreeNode*> found = childElements(t.node, t.uri, part, env->core());
  // A part the descriptor leaves out reads as an empty string, not null, and of several elements
  // with the same name the first counts.
  return host::utf8(env->core(), found.empty() ? std::string() : textContent(found.front()));
}

ArrayObject* fileTypeIcons(const FileType& t, MethodEnv* env) {
  ArrayObject* icons = newArray(env, 0);
  for (XmlTreeNode* icon : childElements(t.node, t.uri, "icon", env->core())) {
    // Every element child of an icon counts as one image, whatever its name. White space and
    // comments between them are skipped, and the list keeps the descriptor's order.
    for (uint32_t i = 0; i < icon->childCount(); ++i) {
      XmlTreeNode* image = icon->childAt(i);
      if (!image || !image->isElement()) continue;
      icons->setByIndex(icons->getLength(), stringToValue(host::utf8(env->core(), textContent(image))));
    }
  }
  return icons;
}

// NativeApplication.supportsDefaultApplication && _isRootPlayer
bool mayUseDefaultApplications(AotBody& cx, NativeApplication self) {
  // The platform's answer comes first, so the player is not asked where default applications are
  // unsupported.
  return NativeApplicationClass::of(cx).supportsDefaultApplication() && self._isRootPlayer();
}

}  // namespace

// public function verifyKnownExtension(extension:String):void, and the two that read the file type's parts:
// ArgumentError 2004 for an extension the descriptor does not declare.
void NativeApplication_verifyKnownExtension(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  // The result is dropped on purpose: returning at all means the extension is declared, since the
  // lookup throws otherwise.
  knownFileType(self, extension_, env);
}

String* NativeApplication_getKnownExtensionName(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  return fileTypePart(knownFileType(self, extension_, env), "name", env);
}

String* NativeApplication_getKnownExtensionContentType(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  return fileTypePart(knownFileType(self, extension_, env), "contentType", env);
}

ArrayObject* NativeApplication_getKnownExtensionIcons(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  return fileTypeIcons(knownFileType(self, extension_, env), env);
}

// The default-application queries: nothing where the device keeps no default applications; else the
// extension, lower-cased, must be a declared one.
String* NativeApplication_getDefaultApplication(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  // Comes before every check of the argument, so on a device without default applications even a
  // null or undeclared extension returns quietly instead of raising an error.
  if (!mayUseDefaultApplications(cx, self)) return nullptr;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  // Throws for an undeclared extension, so the native below is reached only with a known one, in
  // its lower-cased form.
  FileType t = knownFileType(self, ext, env);
  return self._getDefaultApplication(ext, fileTypePart(t, "name", env));
}

bool NativeApplication_isSetAsDefaultApplication(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  if (!mayUseDefaultApplications(cx, self)) return false;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  return self._isSetAsDefaultApplication(ext, fileTypePart(t, "name", env));
}

void NativeApplication_setAsDefaultApplication(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  if (!mayUseDefaultApplications(cx, self)) return;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  String* name = fileTypePart(t, "name", env);
  String* contentType = fileTypePart(t, "contentType", env);
  // Everything the registration needs is gathered from the descriptor: the name, the content type
  // and the icon paths.
  self._setAsDefaultApplication(ext, name, contentType, fileTypeIcons(t, env));
}

void NativeApplication_removeAsDefaultApplication(NativeApplication self, String* extension_, MethodEnv* env) {
  AotBody cx(env);
  if (!mayUseDefaultApplications(cx, self)) return;
  if (!extension_) aotThrowNullReference(env);
  String* ext = extension_->toLowerCase();
  FileType t = knownFileType(self, ext, env);
  self._removeAsDefaultApplication(ext, fileTypePart(t, "name", env));
}

// ---- InvokeReplay --------------------------------------------------------------------------------

// public function InvokeReplay() {}
void InvokeReplay_ctor(InvokeReplay, MethodEnv*) {}

// internal function onTimer(event:TimerEvent):void {
//   var dispatcher:EventDispatcher = new EventDispatcher(app);   // its events name the application as target
//   dispatcher.addEventListener(type, listener, useCapture, priority, useWeakReference);
//   for each (var e:Event in events) {
//     app.inDispatchInvokeEvent = true;
//     try { dispatcher.dispatchEvent(e); } finally { app.inDispatchInvokeEvent = false; }
//   }
//   dispatcher.removeEventListener(type, listener, useCapture);
//   delete app.timers[timer];
// }
void InvokeReplay_onTimer(InvokeReplay self, TimerEvent, MethodEnv* env) {
  AotBody cx(env);
  // The fields are copied into locals before any listener runs, so what a listener does cannot
  // change which registration is removed at the end.
  NativeApplication app = self.app();
  Timer timer = self.timer();
  String* type = self.type();
  FunctionObject* listener = self.listener();
  bool useCapture = self.useCapture();
  // A private dispatcher with one listener: replaying on the application itself would repeat old
  // events to the listeners that already heard them. Constructed with the application as its
  // target, it makes the events look as if the application had sent them.
  auto* dispatcher =
      static_cast<EventDispatcherObject*>(valueObject(cx.construct(apiBaseClass(env, kClass_EventDispatcher), app)));
  EventMethods<EventDispatcherObject>::addEventListener(dispatcher, type, listener, useCapture, self.priority(),
                                                        self.useWeakReference(), env);
  ArrayObject* events = self.events();
  for (uint32_t i = 0; events && i < events->getLength(); ++i) {
    ScriptValue e = events->getByIndex(i);
    // Elements that are not objects are passed over, since dispatchEvent needs an event.
    if (!isObjectValue(e) || isNullValue(e)) continue;
    // Raised separately for each event and lowered at the end of each pass by the destructor
    // below, so the mark is not left up between events.
    app.inDispatchInvokeEvent(true);
    // The finally: the mark clears also when a listener throws (the error ends the replay), and also for
    // an exception no script catches.
    struct Mark {
      NativeApplication app;
      ~Mark() { app.inDispatchInvokeEvent(false); }
    } mark{app};
    dispatcher->dispatchEvent(e);
  }
  EventMethods<EventDispatcherObject>::removeEventListener(dispatcher, type, listener, useCapture, env);
  // Gives up the hold that addEventListener took, so the finished timer and its replay can be
  // collected.
  valueObject(app.timers())->deleteByValue(timer.value());
}

}  // namespace qz::abc_apilib

namespace qz::host {

// Walks down from the descriptor's root one name at a time and returns the text of the element
// reached: the path a, b gives the text of the first b inside the first a. An empty descriptor, a
// missing step or a parse error gives an empty string.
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
        // The root's namespace is used at every step, so elements on the path must belong to the
        // same one.
        Namespace* ns = node ? node->nameNamespace(nullptr) : nullptr;
        String* uri = ns ? ns->uri() : nullptr;
        for (const char* name : path) {
          std::vector<XmlTreeNode*> found = abc_apilib::childElements(node, uri, name, app->core());
          // After a missing step the node stays null: childElements returns nothing for a null
          // parent, so the remaining names pass without effect.
          node = found.empty() ? nullptr : found.front();
        }
        if (node) text = abc_apilib::textContent(node);
      },
      // A descriptor that does not parse has no such element.
      [&](ThrownValue*) {});
  return text;
}

}  // namespace qz::host
