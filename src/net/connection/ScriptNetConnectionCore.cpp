// The core of a connection an ActionScript 3 NetConnectionObject owns: its
// status goes out as netStatus events of that object, server calls reach
// the object's client, answers its Responders, and its calls carry the
// object's own values in its object encoding.
#include <cstring>

#include "memory/gc/GC.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/RemotingConnection.h"
#include "net/connection/Responder.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyBridge.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::net {

namespace lg = legacy;

namespace {

// Tells whether a looked-up property can be called. The two builtin types are tested first; other
// objects pass when their traits derive from the Function class. Null, undefined and non-objects
// answer false.
bool scriptCoreIsFunction(Toplevel* toplevel, ScriptValue v) {
  if (!isObjectValue(v) || isNullOrUndefined(v)) return false;
  Traits* t = valueObject(v)->traits();
  if (!t) return false;
  if (t->builtinType() == BuiltinType::Function || t->builtinType() == BuiltinType::MethodClosure) return true;
  ClassClosure* fn = toplevel->builtinClass(builtinClassIndex(BuiltinClass::Function));
  return fn && fn->instanceTraits() && t->isSubtypeOf(fn->instanceTraits());
}

// The loop stops at the shorter text's end, so the last comparison is true only when both ended
// together: "close" against "Closed" compares the terminator with "d" and fails.
bool scriptCoreSameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

}  // namespace

// The script object decides the kind of core: with one, status and answers go to ActionScript 3
// objects; without one, the base core handles them.
std::unique_ptr<NetConnectionCore> NetConnectionCore::createNetConnectionCore(Player* player, SecurityContext* context,
                                                                             NetConnectionObject* scriptObject) {
  if (scriptObject) return std::make_unique<ScriptNetConnectionCore>(player, context, scriptObject);
  return std::make_unique<NetConnectionCore>(player, context);
}

// Takes two holds on the object: a collector root and a reference count. The movie context is set
// only when the innermost script context belongs to a movie; otherwise movieCodeContext falls back
// to the object's toplevel.
ScriptNetConnectionCore::ScriptNetConnectionCore(Player* player, SecurityContext* context, NetConnectionObject* object)
    : NetConnectionCore(player, context), object_(object) {
  // Connect runs in the code of the movie that makes the connection.
  if (object && object->core())
    if (auto* movie = dynamic_cast<MovieScriptContext*>(innermostScriptContext(object->core()))) movieContext_ = movie;
  if (object) {
    // The root covers the field object_ itself, not a copy, so it has to be reset before this
    // core's memory goes; releaseObject does that.
    objectRoot_ = std::make_unique<CollectorRoot>(object->gc(), &object_, sizeof object_);
    RefCountedObject* counted = object;
    retainCountedRef(&counted);
    objectCounted_ = true;
  }
}

// Teardown runs while the object is still attached; the object is then told that its core goes,
// before the count that may be its last is released. After an earlier detach object_ is null, and
// only the base teardown has work left.
ScriptNetConnectionCore::~ScriptNetConnectionCore() {
  teardown();
  if (object_) object_->coreGone(this);
  releaseObject();
  object_ = nullptr;
}

// Drops both holds. The count is given back only while the root's collector is the current one,
// but the root is reset either way. The cleared flag makes a second call, as from the destructor
// after detach, release nothing.
void ScriptNetConnectionCore::releaseObject() {
  // A collector that is not entered (or already gone) keeps the count: its
  // sweep frees the object once nothing marks it.
  if (objectCounted_ && object_ && objectRoot_ && objectRoot_->gc() && GC::current() == objectRoot_->gc()) {
    RefCountedObject* counted = object_;
    releaseCountedRef(&counted);
  }
  objectCounted_ = false;
  objectRoot_.reset();
}

// For an object already being destroyed: clearing the flag first keeps the releaseObject inside
// detach from giving back a count on it.
void ScriptNetConnectionCore::objectGoing() {
  objectCounted_ = false;
  objectRoot_.reset();
  detach();
}

bool ScriptNetConnectionCore::callHandler(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args,
                                          int32_t count) {
  // Streams and shared objects answer through their own script objects,
  // whose floors are above this one.
  if (object && object->kind() == kNetStreamKind) return callStreamScript(object, name, args, count, nullptr);
  // Shared objects are reached through a hook; without a hook or a name the call counts as not
  // handled.
  if (object && object->kind() == kSharedObjectKind) {
    auto call = netConnectionSharedObjectHooks().callScript;
    return name && call && call(object, name, args, count);
  }
  lg::LegacyValue ignored = lg::kLegacyUndefined;
  return callClientMethod(object, name, args, count, &ignored);
}

bool ScriptNetConnectionCore::callStreamScript(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args,
                                               int32_t count, lg::LegacyValue* result) {
  // The stream is found by the identity of its legacy object; one that is no longer in the list
  // gets no call.
  if (!name) return false;
  for (NetConnectionStream* s : streams())
    if (s->legacyObject() == object) return s->callScript(name, args, count, result);
  return false;
}

// Finds the named function on the connection's client and calls it with converted arguments, all
// under a guard that reports a throw as an uncaught error. Streams go to their own script, and
// objects that are not this kind of connection go to the base core. True means a function was
// found and its call begun, not that it succeeded.
bool ScriptNetConnectionCore::callClientMethod(lg::LegacyObject* object, const char* name,
                                               const lg::LegacyValue* args, int32_t count, lg::LegacyValue* result) {
  // A name with a slash is refused before any property is looked up.
  if (!name || std::strchr(name, '/')) return false;
  if (object && object->kind() == kNetStreamKind) return callStreamScript(object, name, args, count, result);
  if (!object_ || !object || object->kind() != kNetConnectionKind)
    return NetConnectionCore::callClientMethod(object, name, args, count, result);
  NetConnectionObject* self = object_;
  Toplevel* top = self->toplevel();
  VmCore* core = self->core();
  lg::LegacyRuntime& rt = object->runtime();
  // Without a client set, the connection object receives the calls itself, and the second attempt
  // for "close" is then skipped.
  ScriptObject* client = self->client() ? self->client() : self;
  bool called = false;
  auto attempt = [&](ScriptObject* receiver) {
    guardScript(
        core, kTryFrameNative,
        [&] {
          String* n = core->internUtf8Text(reinterpret_cast<const uint8_t*>(name), int32_t(std::strlen(name)));
          ScriptValue fn = top->getPublicProperty(objectToValue(receiver), n);
          // A missing or non-function property leaves called false, which lets "close" go on to
          // the connection.
          if (!scriptCoreIsFunction(top, fn)) return;
          // Converting an argument may collect: the ones before wait where
          // the collector scans as it scans a stack.
          std::vector<ScriptValue> argv(size_t(count) + 1, kUndefinedValue);
          // Declared after argv, so the root goes first and never covers freed slots. With two
          // arguments it spans three slots: the receiver and both values.
          CollectorRoot root(core->gc(), argv.data(), argv.size() * sizeof(ScriptValue), CollectorRoot::kStackLike);
          argv[0] = objectToValue(receiver);
          for (int32_t i = 0; i < count; ++i) argv[size_t(i) + 1] = lg::legacyValueToScriptValue(top, args[i]);
          // Set after the conversions but before the call: a handler that throws still counts as
          // called, so a client's failing "close" is not repeated on the connection. A throw from
          // the lookup or a conversion leaves it false.
          called = true;
          ScriptValue r = valueObject(fn)->call(count, argv.data());
          // Converted inside the guard, so a throw here is reported too; result is left untouched
          // unless the call returned.
          if (result) *result = lg::scriptValueToLegacyValue(top, rt, r, nullptr);
        },
        [&](ThrownValue* thrown) {
          if (auto* player = dynamic_cast<PlayerVmCore*>(core)) player->handleUncaughtExceptionInContext(thrown, self, top);
        });
  };
  attempt(client);
  // A server's "close" reaches the connection itself when its client has none.
  if (!called && client != self && scriptCoreSameIgnoringCase(name, "close")) attempt(self);
  return called;
}

// The pending responder is a legacy object that wraps a script value; it is unwrapped and must
// prove to be a ResponderObject. False also comes back when the chosen function is null or throws.
bool ScriptNetConnectionCore::callResponder(lg::LegacyObject* responder, bool isResult, lg::LegacyValue value) {
  if (!object_ || !responder || responder->kind() != lg::LegacyKind::kScriptValue) return false;
  Toplevel* top = object_->toplevel();
  ScriptValue held = lg::legacyValueToScriptValue(top, responder->runtime().fromObject(responder));
  auto* r = isObjectValue(held) && !isNullOrUndefined(held) ? dynamic_cast<ResponderObject*>(valueObject(held)) : nullptr;
  if (!r) return false;
  ScriptValue converted = lg::legacyValueToScriptValue(top, value);
  return callResponderFunction(r, isResult ? r->resultFunction() : r->statusFunction(), converted);
}

// Object encoding 3 or above gives envelope version 3, anything lower gives 0; readRemotingAnswer
// later refuses answers above that version.
std::shared_ptr<RemotingConnection> ScriptNetConnectionCore::createRemoting(const std::string& url) {
  if (!object_) return nullptr;
  // Its status goes to the object, its answers to the Responders this core keeps.
  auto remoting = std::make_shared<RemotingConnection>(object_, this, player_, url, context_,
                                                       uint16_t(object_->objectEncoding() >= 3 ? 3 : 0));
  // The script object gets its own shared reference, besides the one returned to the caller.
  object_->setRemoting(remoting);
  return remoting;
}

// Sends one of three forms: with undefined info and names, an object built here; with undefined
// info alone, the plain texts; otherwise the given info, converted. Nothing is sent once the
// object is detached.
void ScriptNetConnectionCore::sendStatus(const char* code, const char* level, const char* description,
                                         const char* details, lg::LegacyValue info, const char* const* names,
                                         const ScriptValue* values) {
  if (!object_) return;
  if (info == lg::kLegacyUndefined && names && names[0]) {
    // The named values (the stream or group a status is about) go beside
    // the code and level.
    Toplevel* top = object_->toplevel();
    VmCore* vm = object_->core();
    ScriptObject* made = ObjectClass::createPlainObjectOf(top);
    auto put = [&](const char* name, ScriptValue value) {
      top->setPublicProperty(objectToValue(made), vm->internLatin1Chars(name), value);
    };
    auto text = [&](const char* t) {
      return stringToValue(vm->internUtf8Text(reinterpret_cast<const uint8_t*>(t), int32_t(std::strlen(t))));
    };
    put("code", text(code));
    put("level", text(level));
    if (description) put("description", text(description));
    if (details) put("details", text(details));
    // The list of names ends with a null entry, and values runs parallel to it. These go in last,
    // so a name such as "code" would replace the text set above.
    for (int32_t i = 0; names[i]; ++i) put(names[i], values[i]);
    object_->sendStatusInfo(made);
    return;
  }
  if (info == lg::kLegacyUndefined) {
    object_->sendStatus(code, level, description, details);
    return;
  }
  ScriptValue v = lg::legacyValueToScriptValue(object_->toplevel(), info);
  // Info that converts to a number, a string or null is dropped, since a status event needs an
  // object to carry.
  if (isObjectValue(v) && !isNullOrUndefined(v)) object_->sendStatusInfo(valueObject(v));
}

// Lets go of the object while the core lives on. The base part runs last, when object_ is already
// null, so a status sent from there reaches no script.
void ScriptNetConnectionCore::detach() {
  if (object_) {
    // Saved while the object can still be asked, because objectEncoding answers from this copy
    // afterwards.
    detachedEncoding_ = object_->objectEncoding();
    object_->coreGone(this);
  }
  releaseObject();
  object_ = nullptr;
  NetConnectionCore::detach();
}

CodeContext* ScriptNetConnectionCore::movieCodeContext() const {
  if (MovieScriptContext* movie = movieContext_.get()) return movie;
  // Made outside any movie's code: the object's domain's context.
  auto* top = object_ ? dynamic_cast<PlayerToplevel*>(object_->toplevel()) : nullptr;
  return top ? top->scriptContext() : nullptr;
}

uint32_t ScriptNetConnectionCore::objectEncoding() const {
  return object_ ? object_->objectEncoding() : detachedEncoding_;
}

// Appends the arguments back to back, each as a value of its own, unlike remotingCallBody, which
// packs them into one array. Each is encoded before the next is converted, so no converted value
// has to wait across a collection.
void ScriptNetConnectionCore::appendCallArguments(std::vector<uint8_t>* out, const lg::LegacyValue* args,
                                                  int32_t count) {
  if (!object_) return NetConnectionCore::appendCallArguments(out, args, count);
  Toplevel* top = object_->toplevel();
  // The encoding of the message decides here, whereas the remoting methods below use the object's
  // encoding.
  const uint32_t encoding = messageEncoding();
  for (int32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> bytes = encodeRemotingValue(top, encoding, lg::legacyValueToScriptValue(top, args[i]));
    out->insert(out->end(), bytes.begin(), bytes.end());
  }
}

std::vector<uint8_t> ScriptNetConnectionCore::remotingCallBody(const lg::LegacyValue* args, int32_t count) {
  if (!object_) return NetConnectionCore::remotingCallBody(args, count);
  Toplevel* top = object_->toplevel();
  // Converting a value may collect: the ones before wait where the collector
  // scans as it scans a stack.
  std::vector<ScriptValue> values(size_t(count) + 1, kUndefinedValue);
  // The spare slot keeps the vector non-empty for a call without arguments, so the root has memory
  // to cover; only count values are encoded.
  CollectorRoot root(object_->gc(), values.data(), values.size() * sizeof(ScriptValue), CollectorRoot::kStackLike);
  for (int32_t i = 0; i < count; ++i) values[size_t(i)] = lg::legacyValueToScriptValue(top, args[i]);
  return encodeRemotingArguments(top, object_->objectEncoding(), values.data(), uint32_t(count));
}

// A header carries a single value, so it is encoded bare, without the array that wraps call
// arguments.
std::vector<uint8_t> ScriptNetConnectionCore::remotingHeaderValue(lg::LegacyValue value) {
  if (!object_) return NetConnectionCore::remotingHeaderValue(value);
  Toplevel* top = object_->toplevel();
  return encodeRemotingValue(top, object_->objectEncoding(), lg::legacyValueToScriptValue(top, value));
}

}  // namespace qz::net
