#pragma once
// A test player with a toplevel of the player's API block, and the calls the
// script-facing event tests make through it: construct, get, set, call, and
// listeners whose bodies are the test's.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "text/fonts/engine/EngineContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/runtime/TryFrame.h"

namespace qz::test {

// A listener whose body is the test's: its table and code are borrowed from
// a library function, so it adds no fields (the body sits in a side table).
class Listener : public FunctionObject {
 public:
  using Body = std::function<void(ScriptValue event)>;
  Listener(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    auto it = bodies().find(this);
    if (it != bodies().end()) it->second(argc >= 1 ? argv[1] : kUndefinedValue);
    return kUndefinedValue;
  }
  static std::map<const void*, Body>& bodies() {
    static std::map<const void*, Body> table;
    return table;
  }
};

// A function whose body is the test's and answers the call's result, for
// objects that script calls by name (the body gets the arguments only). Its
// code is a native method of its own, found by its environment, so that
// Function's apply and call, which run a function's code, run the body too.
class ScriptMethod : public FunctionObject {
 public:
  using Body = std::function<ScriptValue(const std::vector<ScriptValue>& args)>;
  ScriptMethod(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  // The body takes any receiver (its code is declared with the donor's).
  ScriptValue coercedReceiver(ScriptValue thisArg) override { return thisArg; }
  static ScriptValue invoke(MethodEnv* env, int32_t argc, ScriptValue* argv) {
    auto it = bodies().find(env);
    if (it == bodies().end()) return kUndefinedValue;
    return it->second(std::vector<ScriptValue>(argv + 1, argv + 1 + argc));
  }
  static std::map<const void*, Body>& bodies() {
    static std::map<const void*, Body> table;
    return table;
  }
};

/// The calls, over a core and a toplevel of the API block.
struct ApiCalls {
  String* str(const char* t) { return core->internLatin1Chars(t); }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  std::string text(ScriptValue v) { return textOf(valueToString(core, v)); }
  ScriptValue get(ScriptValue o, const char* name) { return top->getPublicProperty(o, str(name)); }
  void set(ScriptValue o, const char* name, ScriptValue v) { top->setPublicProperty(o, str(name), v); }
  /// The property, or undefined where the object's class has none.
  ScriptValue optional(ScriptValue o, const char* name) {
    ScriptValue v = kUndefinedValue;
    guardScript(core, kTryFrameNative, [&] { v = get(o, name); }, [](ThrownValue*) {});
    return v;
  }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[16] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }
  /// A new instance of the API block's class `index`.
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args = {}) {
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    ScriptValue argv[24] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  ScriptValue listener(Listener::Body body) {
    ScriptValue proto = objectToValue(top->builtinClass(static_cast<int32_t>(BuiltinClass::Array))->prototype());
    auto* donor = valueObject(get(proto, "push"))->asFunctionObject();
    Listener* f = ClassClosure::allocate<Listener>(donor->dispatchTable(), donor->methodEnv());
    Listener::bodies()[f] = std::move(body);
    return objectToValue(f);
  }
  ScriptValue method(ScriptMethod::Body body) {
    ScriptValue proto = objectToValue(top->builtinClass(static_cast<int32_t>(BuiltinClass::Array))->prototype());
    auto* donor = valueObject(get(proto, "push"))->asFunctionObject();
    MethodEnv* donorEnv = donor->methodEnv();
    MethodInfo* code = MethodInfo::createNative(core->gc(), donorEnv->method()->declaringTraits(),
                                                &ScriptMethod::invoke, NativeFormEntry{}, -1);
    MethodEnv* env = MethodEnv::create(core->gc(), code, donorEnv->scope());
    // Every road into the code ends at its boxed entry: the body.
    code->setBoxedEntry(&ScriptMethod::invoke);
    code->setUnboxedEntry(nullptr);
    env->setEntry(nullptr);
    ScriptMethod::bodies()[env] = std::move(body);
    ScriptMethod* f = ClassClosure::allocate<ScriptMethod>(donor->dispatchTable(), env);
    f->setDelegate(donor->delegate());  // Function.prototype: apply and call
    return objectToValue(f);
  }
  /// A new plain Object.
  ScriptValue object() {
    ClassClosure* c = top->builtinClass(static_cast<int32_t>(BuiltinClass::Object));
    ScriptValue argv[1] = {objectToValue(c)};
    return c->construct(0, argv);
  }

  PlayerVmCore* core = nullptr;
  PlayerToplevel* top = nullptr;
};

class ApiPlayerTest : public ::testing::Test, public ApiCalls {
 protected:
  void SetUp() override {
    inPlayer(world.player(), [&] {
      core = vmCoreOf(world.player());
      // The fixture is no memory the collector scans: a root keeps the toplevel.
      keepTop = std::make_unique<CollectorRoot>(world.player().collector(), &top, sizeof top);
      top = core->makeToplevelForDomain(nullptr);
    });
  }
  void TearDown() override {
    keepTop.reset();
    Listener::bodies().clear();
    ScriptMethod::bodies().clear();
    // NOTE: the font engine's context lives in the world's heap, which goes with the world; a context left
    // behind would hand the next test's fonts out of freed blocks.
    destroyFontEngineContext();
  }

  PlayerWorld world;
  std::unique_ptr<CollectorRoot> keepTop;  ///< Goes before the world.
};

// With a debugger attached, errors carry their message texts.
class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

/// An ApiPlayerTest whose errors carry their messages.
class ApiMessagesTest : public ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    core->setDebugger(&debugger_);
  }
  void TearDown() override {
    // A test that destroyed the player took its core with it.
    if (core && world.hasPlayer()) core->setDebugger(nullptr);
    ApiPlayerTest::TearDown();
  }
  /// The message of the IllegalOperationError that `body` throws; "not raised" for anything else.
  std::string illegal(const std::function<void()>& body) {
    std::string out = "not raised";
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      if (top->builtinClass(builtinClassIndex(BuiltinClass::IllegalOperationError))->isType(t->value()))
        out = text(get(t->value(), "message"));
    });
    return out;
  }
  enum class Form : uint8_t { Message, NameAndMessage };
  /// What `body` throws ("Error #id: text", or "Name: " before it); empty when nothing.
  std::string thrown(const std::function<void()>& body, Form form = Form::Message) {
    std::string out;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      out = text(get(t->value(), "message"));
      if (form == Form::NameAndMessage) out = text(get(t->value(), "name")) + ": " + out;
    });
    return out;
  }

  QuietDebugger debugger_;
};

}  // namespace qz::test
