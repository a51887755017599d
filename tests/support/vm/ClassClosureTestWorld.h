#pragma once
// Test support for class objects: a small world of Traits and dispatch
// tables (Object, Class, Boolean, int, Point, Error and four of its
// subclasses, the File and window-option classes), a collected stand-in
// Toplevel whose class rows the class services read and write, and
// initialisers that run test code. Errors travel the real path: object
// operations and class closures raise through ClassClosure::throwErrorWithId
// and tests catch them under a try frame.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/vm/AbcTraitWriter.h"
#include "support/vm/TestCore.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz::test {

// Built from pointer and length, so text after an embedded zero character is kept.
inline std::string utf8Of(String* s) {
  if (!s) return "<null>";
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
}

/// The stand-in Toplevel: counted rows of registered and builtin classes.
struct WorldToplevel : FinalizableObject {
  // Indexed by RegisteredClass without a bounds check, so each role's value must stay below 8.
  ClassClosure* registered[8] = {};
  // Indexed by builtin class number. builtinClassOf repeats the 64 as its bound, so change both
  // together.
  ClassClosure* builtins[64] = {};
};

/// A collected stand-in for a method environment: code the test gives.
struct WorldEnv : FinalizableObject {
  std::function<ScriptValue(int32_t, ScriptValue*)>* body = nullptr;  ///< owned by the world
  // Null unless a test sets it; scopeForTest hands it out.
  ScopeChain* scope = nullptr;
  // The result is a handle, not a real MethodEnv. It may go just to code that passes it back to
  // services such as invokeForTest and scopeForTest, which undo the cast; reading MethodEnv fields
  // through it would read this object's memory.
  MethodEnv* asEnv() { return reinterpret_cast<MethodEnv*>(this); }
};

/// Names of the world's ABC records (multiname indexes, in order).
enum WorldName : uint32_t {
  // Starts at 1 and must keep the order of names[] in SetUp, where entry 0 is a filler: kWPoint is
  // 5 and names[5] is "Point". A new name goes into both lists at the same place, before
  // kWNameCount.
  kWObject = 1, kWClass, kWBoolean, kWInt, kWPoint, kWError, kWTypeError, kWArgumentError, kWVerifyError,
  kWReferenceError, kWFile, kWWindow, kWMessage, kWNameSlot, kWErrorId, kWNamespace, kWNameCount
};

class WorldSource : public PublicNameSource {
 public:
  WorldSource(GC* gc, VmCore* core) : PublicNameSource(gc, core) {}
};

/// One class of the world: instance and class Traits and tables.
struct WorldClass {
  Traits* itraits = nullptr;
  Traits* ctraits = nullptr;
  // Both tables stay null until resolve() has run.
  DispatchTable* ivt = nullptr;
  DispatchTable* cvt = nullptr;
};

class ClassWorldTest : public TestCoreFixture {
 protected:
  // The running fixture. The services are plain function pointers with no context argument, so
  // they find their world here; it is null outside SetUp to TearDown.
  static ClassWorldTest*& current() {
    static ClassWorldTest* world = nullptr;
    return world;
  }

  void SetUp() override {
    TestCoreFixture::SetUp();
    if (!core()->nullStr) core()->initStringTables();
    if (!core()->publicNamespace()) core()->initNamespaces();
    // Set before the services are installed, because they dereference it.
    current() = this;
    setObjectRuntimeServices(&kObjectServices);
    setClassRuntimeServices(core(), &classServices_);
    core()->setErrorMaker(nullptr);

    AbcTraitWriter w;
    // The writer calls give back positions in the record data, which makeClass later turns into
    // addresses with at(). The records must therefore all be written before load() below.
    emptyRecord_ = w.instanceHeader(0, 0, 0, 0, {}, 0);
    w.traitCount(0);
    errorRecord_ = w.instanceHeader(kWError, kWObject, 0, 0, {}, 0);
    w.traitCount(3);
    // Slot ids count from 1 while getSlotValue and setSlotValue count from 0: message is id 1 and
    // index 0, errorID is id 3 and index 2.
    w.slot(kWMessage, 1, 0);
    w.slot(kWNameSlot, 2, 0);
    w.slot(kWErrorId, 3, 0);
    classRecord_ = w.initHeader(0);
    w.traitCount(0);
    src_ = std::make_unique<WorldSource>(gc(), core());
    src_->load(w);
    const char* names[] = {"",      "Object",         "Class",       "Boolean",        "int",
                           "Point", "Error",          "TypeError",   "ArgumentError", "VerifyError",
                           "ReferenceError", "File", "NativeWindowInitOptions", "message", "name", "errorID",
                           "Namespace"};
    // Starts at 1 to skip the filler, so that each name gets the index its WorldName says.
    for (uint32_t i = 1; i < kWNameCount; ++i) src_->name(names[i]);

    toplevel_ = new (gc(), HoldsPointers) WorldToplevel();
    // The toplevel_ member alone would not hold the object, since the fixture is not on the stack
    // the collector scans.
    src_->keep(toplevel_);

    object_ = makeClass(kWObject, nullptr, BuiltinType::Object, sizeof(ObjectClass));
    // Set while the Traits are still unresolved, between makeClass and resolve.
    object_.itraits->setFlag(kTraitsDynamic, true);
    resolve(object_);
  }

  // The debugger and the class services are members of this fixture, so the core must let go of
  // them before they are destroyed. current() is cleared after the services are gone, as they rely
  // on it.
  void TearDown() override {
    core()->setDebugger(nullptr);
    setClassRuntimeServices(core(), nullptr);
    setObjectRuntimeServices(nullptr);
    src_.reset();
    current() = nullptr;
    TestCoreFixture::TearDown();
  }

  // ---- building ----
  /// Instance and class Traits of `name` (unresolved); `closureSize` is the
  /// native size of its class object.
  WorldClass makeClass(WorldName name, WorldClass* base, BuiltinType type, size_t closureSize,
                       WorldSource* source = nullptr, size_t record = SIZE_MAX) {
    WorldSource* s = source ? source : src_.get();
    WorldClass c;
    // Rounds up to a multiple of 8: 52 becomes 56, and 56 stays as it is. The result must fit 16
    // bits, so closureSize may be at most 65528.
    uint16_t native = static_cast<uint16_t>((closureSize + 7) & ~size_t{7});
    size_t at = record == SIZE_MAX ? emptyRecord_ : record;
    c.itraits = s->keep(Traits::create(s, base ? base->itraits : nullptr, kScriptObjectNativeSize + 8,
                                       kScriptObjectNativeSize + 8, s->at(at), TraitsKind::Instance));
    c.itraits->setBuiltinType(type);
    String* n = core()->internLatin1Chars(nameText(name).c_str());
    c.itraits->setName(core()->publicNamespace(), n);
    // The class side gets no base, whatever `base` is; inheritance is chained through the instance
    // Traits alone. Its name is the class name with "$" added, as in "Point$".
    c.ctraits = s->keep(Traits::create(s, nullptr, native, native, s->at(classRecord_), TraitsKind::Class));
    c.ctraits->setName(core()->publicNamespace(), core()->internLatin1Chars((nameText(name) + "$").c_str()));
    c.ctraits->setInstanceTraits(c.itraits);
    s->setType(name, c.itraits);
    return c;
  }
  /// Resolves the Traits and makes the tables.
  void resolve(WorldClass& c, WorldClass* base = nullptr) {
    // Traits are resolved before the dispatch tables are made from them. `base` must have been
    // through resolve() already, otherwise its ivt is null and the new table gets no parent. Pass
    // the same base here as to makeClass.
    c.itraits->resolve(nullptr);
    c.ctraits->resolve(nullptr);
    Toplevel* tl = reinterpret_cast<Toplevel*>(toplevel_);
    c.ivt = src_->keep(DispatchTable::create(gc(), c.itraits, base ? base->ivt : nullptr, tl, 1));
    c.cvt = src_->keep(DispatchTable::create(gc(), c.ctraits, nullptr, tl, 1));
    c.cvt->setInstanceTable(c.ivt);
  }
  std::string nameText(WorldName n) {
    String* name = nullptr;
    Namespace* ns = nullptr;
    src_->traitName(n, &name, &ns);
    return utf8Of(name);
  }

  /// Builds Object's class object (the first class of every world).
  ObjectClass* makeObjectClass() {
    return static_cast<ObjectClass*>(keepClass(ObjectClass::create(object_.cvt)));
  }
  /// The Error classes as builtin classes 19, 26, 30, 28 and 23, each with an
  /// initialiser that stores message and id.
  void makeErrorClasses() {
    error_ = makeClass(kWError, &object_, BuiltinType::Error, sizeof(ErrorClass), nullptr, errorRecord_);
    resolve(error_, &object_);
    // argc leaves out the receiver: argv[0] is the new object and the arguments start at argv[1].
    // With argc 2, argv[1] goes to the message slot and argv[2] to the id slot; with argc 0 both
    // slots are left alone.
    setInit(error_.ivt, [this](int32_t argc, ScriptValue* argv) {
      ScriptObject* self = valueObject(argv[0]);
      if (argc >= 1) self->setSlotValue(0, argv[1]);
      if (argc >= 2) self->setSlotValue(2, argv[2]);
      ++errorInits;
      return kUndefinedValue;
    });
    builtin(builtinClassIndex(BuiltinClass::Error), ErrorClass::createError(error_.cvt));
    const std::pair<WorldName, int32_t> subs[] = {{kWTypeError, builtinClassIndex(BuiltinClass::TypeError)},
                                                  {kWArgumentError, builtinClassIndex(BuiltinClass::ArgumentError)},
                                                  {kWVerifyError, builtinClassIndex(BuiltinClass::VerifyError)},
                                                  {kWReferenceError, builtinClassIndex(BuiltinClass::ReferenceError)}};
    for (auto [name, number] : subs) {
      // No record is given, so a subclass uses the empty one and adds no slots. Its message and id
      // sit in the slots inherited from Error, at the same indexes.
      WorldClass c = makeClass(name, &error_, BuiltinType::Other, sizeof(ErrorClass));
      resolve(c, &error_);
      // The subclasses share Error's initialiser, so errorInits counts their constructions as
      // well.
      c.ivt->setInitEnv(error_.ivt->initEnv());
      builtin(number, ErrorClass::createSubclass(c.cvt));
    }
  }
  ClassClosure* keepClass(ClassClosure* c) { return src_->keep(c); }
  void builtin(int32_t number, ClassClosure* cls) {
    // The rows are counted pointers, so they are written through the collector rather than by
    // plain assignment. `number` is not checked here and must lie in 0 to 63.
    GC::storeCountedPointer(gc(), toplevel_, &toplevel_->builtins[number], cls);
    keepClass(cls);
  }
  /// Makes `table`'s initialiser run `body`.
  WorldEnv* setInit(DispatchTable* table, std::function<ScriptValue(int32_t, ScriptValue*)> body) {
    WorldEnv* env = newEnv(std::move(body));
    table->setInitEnv(env->asEnv());
    return env;
  }
  WorldEnv* newEnv(std::function<ScriptValue(int32_t, ScriptValue*)> body) {
    // The function lives on the C++ heap and the collected WorldEnv holds a bare pointer to it.
    // The unique_ptr keeps its address fixed while bodies_ grows, and bodies_ keeps it alive until
    // the fixture is destroyed.
    bodies_.push_back(std::make_unique<std::function<ScriptValue(int32_t, ScriptValue*)>>(std::move(body)));
    auto* env = new (gc(), HoldsPointers) WorldEnv();
    env->body = bodies_.back().get();
    src_->keep(env);
    return env;
  }

  // ---- catching ----
  /// The value thrown by `body`, or 0 when it returned.
  template <class Body>
  ScriptValue thrown(Body body) {
    ScriptValue value = 0;
    guardScript(core(), kTryFrameNative, body, [&](ThrownValue* record) { value = record->value(); });
    return value;
  }
  /// Name of an error object's type and its message and id slots.
  struct ErrorSeen {
    std::string type;
    std::string message;
    int32_t id = 0;
  };
  ErrorSeen seen(ScriptValue v) {
    ErrorSeen e;
    ErrorObject* err = ErrorObject::ofValue(v);
    if (!err) {
      e.type = isStringValue(v) ? "<string>" : "<none>";
      if (isStringValue(v)) e.message = utf8Of(valueString(v));
      return e;
    }
    e.type = utf8Of(err->traits()->name());
    ScriptValue m = err->getSlotValue(0);
    e.message = isStringValue(m) ? utf8Of(valueString(m)) : "<not a string>";
    // Index 2 is the errorID slot; the name slot at index 1 is not read.
    e.id = valueToInt32(err->getSlotValue(2));
    return e;
  }

  struct QuietDebugger : VmDebugger {
    // False means the debugger does not take the exception, so it goes on to the try frame.
    bool onException(ThrownValue*, bool) override { return false; }
  };
  void attachDebugger() { core()->setDebugger(&debugger_); }

  // ---- the services ----
  static ClassClosure* builtinClassOf(Toplevel* tl, int32_t number) {
    // A number out of range answers null, just as an empty row does.
    if (number < 0 || number >= 64) return nullptr;
    return reinterpret_cast<WorldToplevel*>(tl)->builtins[number];
  }
  static Toplevel* currentToplevelOf(VmCore*) {
    // A test clears hasToplevel to run code as if no Toplevel were current.
    return current()->hasToplevel ? reinterpret_cast<Toplevel*>(current()->toplevel_) : nullptr;
  }
  static void registerClassIn(Toplevel* tl, RegisteredClass role, ClassClosure* cls) {
    auto* w = reinterpret_cast<WorldToplevel*>(tl);
    GC::storeCountedPointer(GC::of(w), w, &w->registered[static_cast<int>(role)], cls);
  }
  static ClassClosure* registeredClassIn(Toplevel* tl, RegisteredClass role) {
    return reinterpret_cast<WorldToplevel*>(tl)->registered[static_cast<int>(role)];
  }
  static ScriptValue coerceForTest(Toplevel*, ScriptValue v, Traits* t) {
    // Each requested type is logged, so a test can check which coercions took place and in what
    // order. Int is the one type converted; for another type the value comes back unchanged.
    current()->coercions.push_back(t);
    if (t->builtinType() == BuiltinType::Int) return intToValue(valueToInt32(v));
    return v;
  }
  static ScriptValue invokeForTest(MethodEnv* env, int32_t argc, ScriptValue* argv) {
    auto* e = reinterpret_cast<WorldEnv*>(env);
    // The body is called without a null check, so the env must come from newEnv or setInit. argv
    // is passed through as it is, receiver first.
    return (*e->body)(argc, argv);
  }
  static ScopeChain* scopeForTest(MethodEnv* env) { return reinterpret_cast<WorldEnv*>(env)->scope; }

  static ScriptValue noCall(ScriptObject*, String*) { return kUndefinedValue; }
  static ScriptValue noGet(ScriptObject*, String*) { return kUndefinedValue; }
  static void noSet(ScriptObject*, String*, ScriptValue) {}
  // Static, because SetUp hands out its address and the runtime keeps using it after SetUp
  // returns.
  static constexpr ObjectRuntimeServices kObjectServices = {noCall, noGet, noSet};

  ClassRuntimeServices classServices_ = [] {
    ClassRuntimeServices s;
    s.builtinClass = builtinClassOf;
    s.currentToplevel = currentToplevelOf;
    s.registerClass = registerClassIn;
    s.registeredClass = registeredClassIn;
    s.coerce = coerceForTest;
    s.invokeEnv = invokeForTest;
    s.scopeOfEnv = scopeForTest;
    // Answers null for each env, so code under test must cope with an environment that has no
    // method.
    s.methodOfEnv = [](MethodEnv*) -> MethodInfo* { return nullptr; };  // the stand-ins run no MethodInfo
    return s;
  }();

  std::unique_ptr<WorldSource> src_;
  WorldToplevel* toplevel_ = nullptr;
  bool hasToplevel = true;
  size_t emptyRecord_ = 0;
  size_t errorRecord_ = 0;
  size_t classRecord_ = 0;
  WorldClass object_;
  WorldClass error_;
  // Filled by coerceForTest and not emptied by the fixture; clear it before the step whose
  // coercions are to be checked.
  std::vector<Traits*> coercions;
  int32_t errorInits = 0;
  QuietDebugger debugger_;
  std::vector<std::unique_ptr<std::function<ScriptValue(int32_t, ScriptValue*)>>> bodies_;
};

}  // namespace qz::test
