// The bridge between ActionScript 3 API objects and their legacy cores.
#include "display/events/LegacyBridgeObject.h"

#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyBridge.h"
#include "player/legacy/LegacyNatives.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace lg = legacy;

namespace {

// The player error of a callback that threw.
constexpr int32_t kCallbackFailedError = 2095;

String* latin1(VmCore* core, const char* text) { return core->internLatin1Chars(text); }

}  // namespace

// Each construction sets the same static function, so repeating it changes nothing. The legacy
// layer needs it to find the core behind a script object.
LegacyBridgeObject::LegacyBridgeObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {
  lg::setLegacyCoreResolver(&LegacyBridgeObject::coreOf);
}

LegacyBridgeObject::~LegacyBridgeObject() = default;

// The dynamic_cast gives null for a null pointer or a script object that is no bridge, and a
// bridge without a core answers null too.
lg::LegacyObject* LegacyBridgeObject::coreOf(ScriptObject* object) {
  auto* bridge = dynamic_cast<LegacyBridgeObject*>(object);
  return bridge ? bridge->legacyCore() : nullptr;
}

Player* LegacyBridgeObject::player() const {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  PlayerVmCore* core = top ? top->playerCore() : nullptr;
  return core ? core->player() : nullptr;
}

lg::LegacyRuntime* LegacyBridgeObject::legacyRuntime() const {
  Player* p = player();
  return p ? p->legacyRuntime() : nullptr;
}

// Gives one value per argument, in order, or an empty vector without a runtime. Each argument has
// its own map, so copies made for one are not looked up for the next.
std::vector<lg::LegacyValue> LegacyBridgeObject::convertArguments(const ScriptValue* args, int32_t count) {
  std::vector<lg::LegacyValue> out;
  lg::LegacyRuntime* rt = legacyRuntime();
  if (!rt) return out;
  out.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    lg::ScriptToLegacyMap map;
    out.push_back(lg::scriptValueToLegacyValue(toplevel(), *rt, args[i], copyObjects_ ? &map : nullptr));
  }
  return out;
}

bool LegacyBridgeObject::createCore(const char* constructorName, int32_t classId, const ScriptValue* args,
                                    int32_t count, const char* holderName) {
  lg::LegacyRuntime* rt = legacyRuntime();
  if (!rt) return false;
  // Runs before the arguments are converted, so this collection cannot reach values that only the
  // local vector holds.
  rt->maybeCollect();
  lg::LegacyRuntime::EntryScope entry(*rt);
  // Set before the constructor is looked up, so the class id changes even when no core is made.
  classId_ = classId;
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  // The constructor runs under the calling script's context, unlike invokeWithLast, which uses the
  // context that owns the core.
  lg::LegacyRuntime::ContextScope scope(*rt, top->callerSecurityContext());
  std::vector<lg::LegacyValue> converted = convertArguments(args, count);
  lg::LegacyObject* receiver = rt->global();
  if (holderName) {
    lg::LegacyValue holder = lg::kLegacyUndefined;
    // When the holder is missing or is no object, the lookup stays on the global object instead of
    // failing.
    if (rt->getMemberByCString(receiver, holderName, &holder) && lg::legacyObjectOf(holder)) receiver = lg::legacyObjectOf(holder);
  }
  lg::LegacyValue constructor = lg::kLegacyUndefined;
  lg::LegacyValue result = lg::kLegacyUndefined;
  if (rt->getMemberByCString(receiver, constructorName, &constructor) && lg::legacyObjectOf(constructor)) {
    lg::LegacyObject* made = rt->newObject();
    rt->linkToGlobalClass(made, constructorName);
    // The new object is passed as the receiver, but the core is taken from what the call returns.
    result = rt->callFunction(constructor, rt->fromObject(made), converted.data(), int32_t(converted.size()), true);
    rt->requestActionFlush();
  }
  // Also runs after a failed lookup, when the result is still undefined: a core held before is
  // then dropped and the answer is false.
  core_.reset(lg::legacyObjectOf(result));
  return core_.get() != nullptr;
}

// Replaces a core held before. The class id must be that of the core's own natives, since
// invokeWithLast finds the method by class id and index.
void LegacyBridgeObject::adoptCore(lg::LegacyObject* core, int32_t classId) {
  core_.reset(core);
  classId_ = classId;
}

lg::LegacyValue callLegacyWithContext(lg::LegacyRuntime& rt, lg::LegacyNativeDispatcher dispatcher, lg::LegacyObject* object,
                                  ScriptObject* scriptObject, uint32_t index, lg::LegacyValue* args, int32_t count) {
  // The object's context holds until the function returns; with a null object the current context
  // stays in force.
  lg::LegacyRuntime::ContextScope scope(rt, object ? object->securityContext() : rt.currentContext());
  lg::LegacyNativeCall call;
  call.runtime = &rt;
  call.argc = count;
  call.args = args;
  call.thisValue = rt.fromObject(object);
  call.index = index;
  call.scriptObject = scriptObject;
  dispatcher(&call);
  return call.result;
}

// Shared path of all native calls. Without a runtime or a core it answers undefined and runs
// nothing.
ScriptValue LegacyBridgeObject::invokeWithLast(uint32_t index, const ScriptValue* args, int32_t count,
                                               lg::LegacyValue last) {
  lg::LegacyRuntime* rt = legacyRuntime();
  if (!rt || !core_) return kUndefinedValue;
  rt->maybeCollect();
  lg::LegacyRuntime::EntryScope entry(*rt);
  std::vector<lg::LegacyValue> converted = convertArguments(args, count);
  // The last argument is converted like the others and then overwritten: arguments (a, b) with
  // `last` L reach the native as (converted a, L). With a count of 0 there is no slot to replace
  // and `last` is ignored.
  if (count > 0 && last != lg::kLegacyUndefined) converted.back() = last;
  lg::LegacyRuntime::ContextScope scope(*rt, core_->owningContext());
  lg::LegacyValue function = lg::kLegacyUndefined;
  // The function is made for this call from the class id and index. If none results, nothing runs
  // and the answer is undefined.
  lg::makeLegacyNativeFunction(*rt, classId_, index, false, &function);
  lg::LegacyValue result = lg::kLegacyUndefined;
  if (lg::legacyObjectOf(function)) {
    // The function runs with this object as the call's script side.
    result = rt->callFunction(function, rt->fromObject(core_.get()), converted.data(), int32_t(converted.size()), false,
                              this);
    rt->requestActionFlush();
  }
  return lg::legacyValueToScriptValue(toplevel(), result);
}

ScriptValue LegacyBridgeObject::invoke(uint32_t index, const ScriptValue* args, int32_t count) {
  // Undefined means there is no replacement, so the converted arguments go through as they are.
  return invokeWithLast(index, args, count, lg::kLegacyUndefined);
}

void LegacyBridgeObject::setLegacyMemberFromScript(const char* name, ScriptValue value) {
  lg::LegacyRuntime* rt = legacyRuntime();
  if (!rt || !core_) return;
  lg::ScriptToLegacyMap map;
  // The map lives for this one store; it is passed only when objects are to be copied.
  core_->setMemberByCString(name, lg::scriptValueToLegacyValue(toplevel(), *rt, value, copyObjects_ ? &map : nullptr), 0);
}

bool LegacyBridgeObject::callScriptMethodFromLegacy(const char* name, const lg::LegacyValue* args, int32_t count,
                                                    ScriptObject* receiver, lg::LegacyValue* result) {
  // Set first, so a missing method or a throw leaves the caller a defined value.
  if (result) *result = lg::kLegacyUndefined;
  if (!receiver) receiver = this;
  Toplevel* top = toplevel();
  VmCore* vm = top->core();
  lg::LegacyRuntime* rt = legacyRuntime();
  bool ran = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        String* method = latin1(vm, name);
        const ScriptValue function = top->getPublicProperty(objectToValue(receiver), method);
        // A missing method is no error: the answer is false and no event is sent.
        if (isUndefinedValue(function) || !isObjectValue(function)) return;
        // Each converted argument may be made anew, and making one may
        // collect: the ones before wait in the array, held by nothing else.
        // It is scanned as a stack is, since the zero-count reap frees what
        // only a plain root holds.
        std::vector<ScriptValue> argv(size_t(count) + 1, kUndefinedValue);
        // All slots start as undefined, so a collection during the loop below finds valid values
        // in those not yet filled.
        CollectorRoot root(vm->gc(), argv.data(), argv.size() * sizeof(ScriptValue), CollectorRoot::kStackLike);
        // Slot 0 is the receiver and is not counted: two arguments take three slots, yet the call
        // gets a count of 2.
        argv[0] = objectToValue(receiver);
        for (int32_t i = 0; i < count; ++i) argv[size_t(i) + 1] = lg::legacyValueToScriptValue(top, args[i]);
        const ScriptValue r = valueObject(function)->call(count, argv.data());
        if (result && rt) {
          lg::ScriptToLegacyMap map;
          *result = lg::scriptValueToLegacyValue(top, *rt, r, copyObjects_ ? &map : nullptr);
        }
        // Reached only after the result is converted, so a throw in that conversion also answers
        // false.
        ran = true;
      },
      [&](ThrownValue* thrown) {
        // The message names this object's class and the callback.
        const ScriptValue error = thrown ? thrown->value() : kUndefinedValue;
        // Dispatched on this object even when another receiver was called. With no thrown value
        // the event carries undefined.
        dispatchAsyncErrorEvent(latin1(vm, "asyncError"), false, false, kCallbackFailedError, latin1(vm, name), error);
      });
  return ran;
}

// With `info` given, code, level, description and details are all ignored.
bool LegacyBridgeObject::dispatchStatus(const char* code, const char* level, const char* description,
                                        const char* details, lg::LegacyValue info) {
  Toplevel* top = toplevel();
  VmCore* vm = top->core();
  bool dispatched = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptObject* object = nullptr;
        if (info != lg::kLegacyUndefined) {
          const ScriptValue converted = lg::legacyValueToScriptValue(top, info);
          // An `info` that does not convert to an object sends no event and answers false.
          if (!isObjectValue(converted)) return;
          object = valueObject(converted);
        } else {
          object = ObjectClass::createPlainObjectOf(top);
          top->setPublicProperty(objectToValue(object), latin1(vm, "code"), stringToValue(latin1(vm, code)));
          top->setPublicProperty(objectToValue(object), latin1(vm, "level"), stringToValue(latin1(vm, level)));
          // A null description or details leaves the property off the object altogether, rather
          // than setting it to null.
          if (description) {
            top->setPublicProperty(objectToValue(object), latin1(vm, "description"),
                                   stringToValue(latin1(vm, description)));
          }
          if (details) {
            top->setPublicProperty(objectToValue(object), latin1(vm, "details"), stringToValue(latin1(vm, details)));
          }
        }
        // The dispatch answers whether a listener prevented the default; it went either way.
        (void)dispatchNetStatusEvent(latin1(vm, "netStatus"), false, false, object);
        dispatched = true;
      },
      [&](ThrownValue*) { dispatched = false; });
  return dispatched;
}

}  // namespace qz
