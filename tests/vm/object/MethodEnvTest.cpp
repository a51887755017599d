/*
 * Exercises the runtime operations of MethodEnv against a small hand-built world: calls, property
 * access, scope lookup, script start-up, enumeration, super access, closures and activation
 * objects. The fixture builds one environment for a two-parameter method bound to Object and
 * registers a table of service callbacks with the core. Those callbacks and the script entry share
 * the World behind gWorld, so a test steers them by writing its fields and reads back what they
 * counted. SetUp publishes gWorld and the services before a test body runs, and TearDown detaches
 * them before the base fixture is torn down.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/vm/MethodTestWorld.h"
#include "support/vm/AbcTraitWriter.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/TraitsBindings.h"

namespace qz::test {
namespace {

/// Turns every message into its full text (the core adds the table text
/// only while a debugger is attached).
class MethodEnvQuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

// State shared between a test body and the callbacks it triggers. The pointers do not own
// anything; the tests root the objects through keep() before storing them here.
struct World {
  DispatchTable* functionTable = nullptr;
  ScriptObject* functionProto = nullptr;
  DispatchTable* objectTable = nullptr;
  ScriptObject* objectProto = nullptr;
  ScriptEnv* script = nullptr;
  int scriptRuns = 0;
  int failRuns = 0;  ///< the script entry throws while this is above 0
  uint64_t counters[8] = {};
};
// The service callbacks capture nothing and scriptEntry is a plain function, so this pointer is
// their way to the running test's World. It is valid only between SetUp and TearDown.
World* gWorld = nullptr;

/// A collected cell standing for a block environment.
struct ScopeTypeCellStandIn : CollectedObject {
  uint64_t word = 0;
};

// Builds the callback table by value. The fixture stores the result in a member because
// setMethodEnvServices is given its address.
MethodEnvServices worldServices() {
  MethodEnvServices s{};
  s.objectInstanceTable = [](Toplevel*) { return gWorld->objectTable; };
  s.objectPrototype = [](Toplevel*) { return gWorld->objectProto; };
  s.toPrototype = [](Toplevel*, ScriptValue) { return gWorld->objectProto; };
  // Stays null until a test fills in functionTable, so a test that creates closures must do that
  // first.
  s.functionInstanceTable = [](Toplevel*) { return gWorld->functionTable; };
  // Arrays stand in as plain objects with index properties.
  s.newArray = [](Toplevel*, int32_t count, const ScriptValue* values) {
    ScriptObject* a = ScriptObject::create(gWorld->objectTable, gWorld->objectProto);
    for (int32_t i = 0; i < count; ++i) a->setByIndex(static_cast<uint32_t>(i), values[i]);
    // The element count is kept under the key 1000, where the tests read it back as the array's
    // length. Test arrays must stay shorter than that, or an element would share the key.
    a->setByValue(ScriptObject::dynamicKeyOf(intToValue(1000)), intToValue(count));
    return a;
  };
  s.abcInvocationCounter = [](LoadedAbc*, uint32_t index) -> uint64_t* {
    // An index of 8 or more gets null instead of a pointer past the array.
    return index < 8 ? &gWorld->counters[index] : nullptr;
  };
  s.functionPrototype = [](Toplevel*) { return gWorld->functionProto; };
  // Gives three outcomes by name: "defined" yields the script environment, "twice" yields null
  // with the ambiguous flag set, and other names yield plain null. The flag is cleared first, so
  // the caller's old value cannot leak through.
  s.findScriptEnv = [](MethodEnv*, const Multiname* name, bool* ambiguous) -> ScriptEnv* {
    *ambiguous = false;
    // A multiname may carry no name, and this has to be caught before the string is copied.
    if (!name->name()) return nullptr;
    std::string n = Utf8StringCopy(name->name()).c_str();
    if (n == "twice") *ambiguous = true;
    return n == "defined" ? gWorld->script : nullptr;
  };
  return s;
}

// Counts the run before it may fail, so a throwing run is included: with failRuns at 1, two runs
// leave scriptRuns at 2 and failRuns at 0.
ScriptValue scriptEntry(MethodEnv* env, int32_t, ScriptValue*) {
  ++gWorld->scriptRuns;
  if (gWorld->failRuns > 0) {
    // Must drop before the throw leaves the function, otherwise each later run would fail as well.
    --gWorld->failRuns;
    env->core()->throwErrorOfBuiltinClass(19, 1502);
  }
  return kUndefinedValue;
}

// Answering the argument count lets a test see which count reached the invoker.
ScriptValue returnsArgc(MethodEnv*, int32_t argc, ScriptValue*) { return intToValue(argc); }

class MethodEnvTest : public MethodWorldFixture {
 protected:
  void SetUp() override {
    MethodWorldFixture::SetUp();
    // Set before the services are registered, since their callbacks dereference it without a
    // check.
    gWorld = &world;
    services = worldServices();
    setMethodEnvServices(core(), &services);
    debugger = new MethodEnvQuietDebugger;
    core()->setDebugger(debugger);
    ns = core()->publicNamespace();
    // A failed assertion here makes gtest skip the test body, so no test runs on an unresolved
    // Object type.
    ASSERT_EQ(errorOf([&] { objectT->resolve(nullptr); }), "");
    world.objectTable = keep(DispatchTable::create(gc(), objectT, nullptr, nullptr, 1));
    // Created with no delegate, so the prototype chain of objects made by plain() ends here.
    world.objectProto = keep(ScriptObject::create(world.objectTable, nullptr));
    // A plain environment of a method declared by Object.
    MethodInfo* m = keep(MethodInfo::create(gc(), 0, src.get(), src->methodRecord({2, 2}, 0, 0), 0));
    // Entry 0 belongs to method index 0; together with the binding to objectT it produces the name
    // "Object/f" in error messages.
    src->methodNames[0] = str("f");
    m->bindToTraits(objectT);
    env = keep(MethodEnv::create(gc(), m, scopeFor(world.objectTable)));
  }
  void TearDown() override {
    // The core must let go of the debugger before it is deleted, and of the services before gWorld
    // becomes null. The base teardown comes last because core() is still needed here.
    core()->setDebugger(nullptr);
    delete debugger;
    setMethodEnvServices(core(), nullptr);
    gWorld = nullptr;
    MethodWorldFixture::TearDown();
  }

  // Builds a scope type chain and a value chain of the same length. Values are given outermost
  // first: {a, b} puts a at scope 0 and b at scope 1.
  ScopeChain* scopeFor(DispatchTable* table, std::initializer_list<ScriptValue> values = {}) {
    std::vector<ScopeTypeEntry> entries;
    // A primitive value has no traits to offer, so its type entry is null.
    for (ScriptValue v : values) entries.push_back({isObjectValue(v) ? valueObject(v)->traits() : nullptr, false});
    ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), table->traits(), nullptr,
                                                        static_cast<uint32_t>(entries.size()), entries.data(), nullptr,
                                                        nullptr));
    ScopeChain* chain = keep(ScopeChain::allocate(gc(), table, nullptr, types, nullptr, nullptr));
    uint32_t i = 0;
    for (ScriptValue v : values) chain->setScope(i++, v);
    return chain;
  }
  ScriptObject* plain() { return keep(ScriptObject::create(world.objectTable, world.objectProto)); }
  ScriptValue s(const char* text) { return stringToValue(str(text)); }
  Multiname pubName(const char* text) { return Multiname(ns, str(text)); }

  World world;
  // The core holds the address of this member, so it must stay in place until TearDown has
  // unregistered it.
  MethodEnvServices services{};
  MethodEnvQuietDebugger* debugger = nullptr;
  Namespace* ns = nullptr;
  MethodEnv* env = nullptr;
};

TEST_F(MethodEnvTest, CallUsesTheInvoker) {
  // Slot 0 is the receiver and is not counted: argc 2 covers the values 1 and 2.
  ScriptValue argv[3] = {kUndefinedValue, intToValue(1), intToValue(2)};
  // No invoker has been set yet, so the call raises error 1107 instead of running anything.
  EXPECT_NE(errorOf([&] { env->call(2, argv); }).find("1107"), std::string::npos);
  env->method()->setInvoker(returnsArgc);
  EXPECT_EQ(env->call(2, argv), intToValue(2));

  // A synthetic initialiser can be called without setInvoker and answers undefined.
  MethodInfo* init = keep(MethodInfo::createSyntheticInitializer(gc(), objectT));
  MethodEnv* ie = keep(MethodEnv::create(gc(), init, env->scope()));
  EXPECT_EQ(ie->call(0, argv), kUndefinedValue);
}

TEST_F(MethodEnvTest, ArgumentCountAndNullErrors) {
  EXPECT_EQ(errorOf([&] { env->argcError(5); }),
            "Error #1063: Argument count mismatch on Object/f. Expected 2, got 5.");
  // The two missing receivers are told apart: undefined maps to error 1010 and null to 1009.
  EXPECT_EQ(errorOf([&] { throwError(env, missingReceiverError(kUndefinedValue)); }),
            "Error #1010: A term is undefined and has no properties.");
  EXPECT_EQ(errorOf([&] { throwError(env, missingReceiverError(kNullObjectValue)); }),
            "Error #1009: Cannot access a property or method of a null object reference.");
}

TEST_F(MethodEnvTest, IndexedAccessOnObjects) {
  ScriptObject* o = plain();
  ScriptValue ov = objectToValue(o);
  // A negative number is no array index, so the value ends up under the string name "-1".
  env->setIntIndexedProperty(ov, -1, intToValue(7));
  EXPECT_EQ(o->getByValue(s("-1")), intToValue(7));
  EXPECT_EQ(env->getIntIndexedProperty(ov, -1), intToValue(7));
  // A double with an integral value reaches the same property as the integer: 2.0 is read back
  // through index 2. The fractional 2.5 below becomes the name "2.5" instead.
  env->setDoubleIndexedProperty(ov, 2.0, intToValue(8));
  EXPECT_EQ(o->getByIndex(2), intToValue(8));
  EXPECT_EQ(env->getUintIndexedProperty(ov, 2), intToValue(8));
  env->setDoubleIndexedProperty(ov, 2.5, intToValue(9));
  EXPECT_EQ(o->getByValue(s("2.5")), intToValue(9));
  EXPECT_EQ(env->getDoubleIndexedProperty(ov, 2.5), intToValue(9));
}

TEST_F(MethodEnvTest, IndexedWritesOnNonObjectsRaise) {
  ScriptValue number = intToValue(3);
  // The first 11 characters are exactly "Error #" plus four digits, so only the error number is
  // compared, not the wording.
  EXPECT_EQ(errorOf([&] { env->setIntIndexedProperty(number, 1, kTrueValue); }).substr(0, 11), "Error #1056");
  EXPECT_EQ(errorOf([&] { env->setIntIndexedProperty(kNullObjectValue, 1, kTrueValue); }).substr(0, 11),
            "Error #1009");
  EXPECT_EQ(errorOf([&] { env->setUintIndexedProperty(kUndefinedValue, 1, kTrueValue); }).substr(0, 11),
            "Error #1010");
  // Reads of a primitive go to its class prototype.
  world.objectProto->setByValue(s("5"), intToValue(55));
  // The toPrototype service answers objectProto, so index 5 on the number 3 finds the property
  // stored there under "5".
  EXPECT_EQ(env->getIntIndexedProperty(number, 5), intToValue(55));
}

TEST_F(MethodEnvTest, ScopeLookup) {
  ScriptObject* global = plain();
  ScriptObject* with = plain();
  with->setByValue(s("w"), intToValue(1));
  global->setByValue(s("g"), intToValue(2));
  // Outermost scope first. The names w and g each exist on one object only, so the test checks
  // which object is answered, not which scope wins for a shared name.
  ScriptValue scopes[2] = {objectToValue(global), objectToValue(with)};
  Multiname w = pubName("w");
  Multiname g = pubName("g");
  Multiname none = pubName("none");
  EXPECT_EQ(env->findProperty(nullptr, scopes, 2, &w, false, 1), scopes[1]);
  EXPECT_EQ(env->findProperty(nullptr, scopes, 2, &g, false, 1), scopes[0]);
  // Not found: the global object unless strict.
  EXPECT_EQ(env->findProperty(nullptr, scopes, 2, &none, false, 1), scopes[0]);
  // The same lookup that fell back to the global object above throws once the strict argument is
  // true.
  EXPECT_EQ(errorOf([&] { env->findProperty(nullptr, scopes, 2, &none, true, 1); }),
            "Error #1065: Variable none is not defined.");
  // Attribute names stop before the global object.
  Multiname attr = pubName("none");
  attr.setAttribute(true);
  // The same missing name now answers undefined, because the fallback to scopes[0] does not apply
  // to attributes.
  EXPECT_EQ(env->findProperty(nullptr, scopes, 2, &attr, false, 1), kUndefinedValue);
}

// A script's global object is created on first lookup by running the script entry. If that run
// throws, no global may remain, since a leftover one would make the next lookup take the script
// for initialised.
TEST_F(MethodEnvTest, LazyScriptInitialisationRunsAgainAfterAThrow) {
  Traits* scriptT = type("global", BuiltinType::Other, nullptr, TraitsKind::Script);
  ASSERT_EQ(errorOf([&] { scriptT->resolve(nullptr); }), "");
  DispatchTable* table = keep(DispatchTable::create(gc(), scriptT, nullptr, nullptr, 1));
  MethodInfo* entry = keep(MethodInfo::create(gc(), 1, src.get(), src->methodRecord({}, 0, 0), 0));
  entry->bindToTraits(scriptT);
  entry->setInvoker(scriptEntry);
  world.script = keep(ScriptEnv::create(gc(), entry, scopeFor(table)));
  // Only the first run fails; scriptEntry counts this down to 0 before it throws.
  world.failRuns = 1;
  Multiname defined = pubName("defined");
  EXPECT_EQ(errorOf([&] { env->findDefiningGlobal(&defined); }).substr(0, 11), "Error #1502");
  EXPECT_EQ(world.script->global(), nullptr);
  ScriptObject* g = nullptr;
  ASSERT_EQ(errorOf([&] { g = env->findDefiningGlobal(&defined); }), "");
  // One failed run plus one successful run.
  EXPECT_EQ(world.scriptRuns, 2);
  EXPECT_EQ(world.script->global(), g);
  EXPECT_EQ(g->delegate(), world.objectProto);
  EXPECT_EQ(env->findDefiningGlobal(&defined), g);  // no third run
  EXPECT_EQ(world.scriptRuns, 2);

  Multiname twice = pubName("twice");
  Multiname missing = pubName("missing");
  // The finder reports both names without a script environment, but the ambiguous flag turns the
  // first into error 1008, while the second becomes 1065.
  EXPECT_EQ(errorOf([&] { env->findDefiningGlobal(&twice); }).substr(0, 11), "Error #1008");
  EXPECT_EQ(errorOf([&] { env->findDefiningGlobal(&missing); }),
            "Error #1065: Variable missing is not defined.");
  // findproperty reaches the defining script's global.
  ScriptValue scopes[1] = {objectToValue(plain())};
  // The only local scope is an empty object, so the lookup passes it by and answers the global
  // found through findScriptEnv, even in strict mode.
  EXPECT_EQ(env->findProperty(nullptr, scopes, 1, &defined, true, -1), objectToValue(g));
}

TEST_F(MethodEnvTest, EnumerationWalksThePrototypeChain) {
  ScriptObject* proto = plain();
  // Each object holds one name, so both appear only if the walk continues from o into its
  // prototype.
  proto->setByValue(s("b"), intToValue(2));
  ScriptObject* o = keep(ScriptObject::create(world.objectTable, proto));
  o->setByValue(s("a"), intToValue(1));
  ScriptValue value = objectToValue(o);
  int32_t index = 0;
  std::set<std::string> names;
  // hasNext2 updates both arguments: when o is exhausted, value moves on to the prototype.
  // nextName must therefore get the updated value and not o.
  while (env->hasNext2(&value, &index)) {
    ScriptValue n = env->nextName(value, index);
    ASSERT_TRUE(isStringValue(n));
    names.insert(utf8(valueString(n)));
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(value, kNullObjectValue);
  EXPECT_EQ(index, 0);

  ScriptValue undef = kUndefinedValue;
  // Starts at a nonzero index to show that it is reset to 0 when there is nothing to enumerate.
  int32_t i = 3;
  EXPECT_FALSE(env->hasNext2(&undef, &i));
  EXPECT_EQ(undef, kNullObjectValue);
  EXPECT_EQ(i, 0);
  // Index 0 means no current entry: the name is the null string, the value undefined.
  EXPECT_EQ(env->nextName(value, 0), kNullStringValue);
  EXPECT_EQ(env->nextValue(value, 0), kUndefinedValue);
  EXPECT_EQ(env->nextNameIndex(kUndefinedValue, 1), 0);
}

TEST_F(MethodEnvTest, NewObjectTakesPairsFromTheStackTop) {
  ScriptValue stack[4] = {s("x"), intToValue(1), s("y"), intToValue(2)};
  ScriptObject* o = nullptr;
  // The pointer addresses the last stack element and the pairs lie below it: with count 2,
  // stack[3] and stack[2] are y's value and name, stack[1] and stack[0] those of x.
  ASSERT_EQ(errorOf([&] { o = env->newObject(&stack[3], 2); }), "");
  EXPECT_EQ(o->getByValue(s("x")), intToValue(1));
  EXPECT_EQ(o->getByValue(s("y")), intToValue(2));
  EXPECT_EQ(o->delegate(), world.objectProto);
  // The name position holds an integer, which is rejected with error 1009.
  ScriptValue bad[2] = {intToValue(1), intToValue(2)};
  EXPECT_EQ(errorOf([&] { env->newObject(&bad[1], 1); }).substr(0, 11), "Error #1009");
}

TEST_F(MethodEnvTest, DeleteAndFilterAndNamespaces) {
  ScriptObject* o = plain();
  o->setByValue(s("d"), kTrueValue);
  Multiname d = pubName("d");
  // A dynamic property really goes away and the answer is true; a declared one, tested in
  // MethodEnvClassTest, answers false.
  EXPECT_EQ(env->deleteProperty(objectToValue(o), &d), kTrueValue);
  EXPECT_FALSE(o->hasByValue(s("d")));
  EXPECT_EQ(errorOf([&] { env->deleteProperty(intToValue(1), &d); }).substr(0, 11), "Error #1120");
  EXPECT_EQ(errorOf([&] { env->deleteProperty(kUndefinedValue, &d); }).substr(0, 11), "Error #1010");
  EXPECT_EQ(errorOf([&] { env->checkFilter(objectToValue(o)); }).substr(0, 11), "Error #1123");
  EXPECT_EQ(errorOf([&] { env->internNamespaceValue(intToValue(1)); }),
            "Error #1080: Illegal value for namespace.");
  // An existing namespace value comes back as the same object, so it can be compared by pointer.
  EXPECT_EQ(env->internNamespaceValue(namespaceToValue(ns)), ns);
}

// Adds a class C, parsed from hand-written trait bytes, with a linked dispatch table and one
// instance.
class MethodEnvClassTest : public MethodEnvTest {
 protected:
  /// C with a const slot k (slot 1), a variable v (slot 2), method m and an
  /// initialiser; D extends C.
  void SetUp() override {
    MethodEnvTest::SetUp();
    // The indexes 20 to 22 are the name references used by the trait writer below and must match
    // them.
    src->traitNames[20] = {str("k"), ns};
    src->traitNames[21] = {str("v"), ns};
    src->traitNames[22] = {str("m"), ns};
    AbcTraitWriter w;
    // Remembers where the header starts as an offset, because append() returns a new base address
    // for the copied bytes.
    size_t cAt = w.instanceHeader(1, 0, 0, 0, {}, 0);
    w.traitCount(3);
    w.constant(20, 1, 0);
    w.slot(21, 2, 0);
    w.method(22, 10);
    const uint8_t* base = src->append(w.bytes());
    // Index 10 has to agree with the method trait written above and with the entry in
    // src->methods.
    m = keep(MethodInfo::create(gc(), 10, src.get(), src->methodRecord({}, 0, 0), 0));
    src->methods[10] = m;
    c = keep(Traits::create(src.get(), objectT, kScriptObjectNativeSize, 0, base + cAt, TraitsKind::Instance));
    c->setName(ns, str("C"));
    init = keep(MethodInfo::create(gc(), 11, src.get(), src->methodRecord({}, 0, 0), 0));
    c->setInitializer(init);
    m->bindToTraits(c);
    init->bindToTraits(c);
    ASSERT_EQ(errorOf([&] { c->resolve(nullptr); }), "");
    // The method count comes from the bindings, so the table is created only after c has been
    // resolved.
    table = keep(DispatchTable::create(gc(), c, world.objectTable, nullptr, c->getBindings()->methodCount()));
    ASSERT_EQ(errorOf([&] { table->link(scopeFor(table)); }), "");
    obj = keep(ScriptObject::create(table, nullptr));
  }
  MethodInfo* m = nullptr;
  MethodInfo* init = nullptr;
  Traits* c = nullptr;
  DispatchTable* table = nullptr;
  ScriptObject* obj = nullptr;
};

TEST_F(MethodEnvClassTest, ConstsAreWrittenOnlyByTheInitialiser) {
  Multiname k = pubName("k");
  MethodEnv* menv = table->methodEnv(0);
  ASSERT_NE(menv, nullptr);
  // The same write is tried from two environments. Method m is refused, while the class's
  // initialiser below may store 4 in the const slot.
  EXPECT_EQ(errorOf([&] { menv->initProperty(objectToValue(obj), &k, intToValue(1), table); }),
            "Error #1074: Illegal write to read-only property k on C.");
  MethodEnv* ienv = table->initEnv();
  ASSERT_NE(ienv, nullptr);
  ASSERT_EQ(errorOf([&] { ienv->initProperty(objectToValue(obj), &k, intToValue(4), table); }), "");
  Binding b = bindingOf(c, &k);
  EXPECT_EQ(obj->getSlotValue(bindingId(b)), intToValue(4));
}

TEST_F(MethodEnvClassTest, DeletingADeclaredPropertyAnswersFalse) {
  Multiname v = pubName("v");
  EXPECT_EQ(env->deleteProperty(objectToValue(obj), &v), kFalseValue);
}

TEST_F(MethodEnvClassTest, SuperAccessThroughTheBaseTable) {
  // D extends C; D's method reaches C's slot and method through super.
  Traits* dT = keep(Traits::create(src.get(), c, kScriptObjectNativeSize, 0, nullptr, TraitsKind::Instance));
  dT->setName(ns, str("D"));
  ASSERT_EQ(errorOf([&] { dT->resolve(nullptr); }), "");
  // Passing C's table as the base links the two classes; super lookups from D start there, which
  // is why the errors below name C and not D.
  DispatchTable* dTable = keep(DispatchTable::create(gc(), dT, table, nullptr, dT->getBindings()->methodCount()));
  ASSERT_EQ(errorOf([&] { dTable->link(scopeFor(dTable)); }), "");
  MethodInfo* dm = keep(MethodInfo::create(gc(), 12, src.get(), src->methodRecord({}, 0, 0), 0));
  dm->bindToTraits(dT);
  MethodEnv* denv = keep(MethodEnv::create(gc(), dm, scopeFor(dTable)));
  ScriptObject* d = keep(ScriptObject::create(dTable, nullptr));
  Multiname v = pubName("v");
  Multiname mName = pubName("m");
  Multiname k = pubName("k");
  Multiname missing = pubName("missing");
  denv->setSuper(objectToValue(d), &v, intToValue(6));
  EXPECT_EQ(denv->getSuper(objectToValue(d), &v), intToValue(6));
  // The invoker is set on the MethodInfo after C's table was linked, and the super call still
  // reaches it.
  m->setInvoker(returnsArgc);
  // argv[0] is the receiver, so callSuper passes a count of 1 for the single real argument.
  ScriptValue argv[2] = {objectToValue(d), kTrueValue};
  EXPECT_EQ(denv->callSuper(&mName, 1, argv), intToValue(1));
  EXPECT_EQ(errorOf([&] { denv->setSuper(objectToValue(d), &mName, kTrueValue); }),
            "Error #1037: Cannot assign to a method m on C.");
  EXPECT_EQ(errorOf([&] { denv->setSuper(objectToValue(d), &k, kTrueValue); }).substr(0, 11), "Error #1074");
  EXPECT_EQ(errorOf([&] { denv->callSuper(&missing, 0, argv); }), "Error #1070: Method missing not found on C");
}

TEST_F(MethodEnvTest, NewFunctionClosesOverTheScopeStack) {
  // Instances are FunctionObjects, so the traits carry that size instead of the plain script
  // object size.
  Traits* fnT = keep(Traits::create(src.get(), objectT, static_cast<uint16_t>(sizeof(FunctionObject)), 0, nullptr,
                                    TraitsKind::Instance));
  fnT->setName(ns, str("Function"));
  fnT->setBuiltinType(BuiltinType::Function);
  ASSERT_EQ(errorOf([&] { fnT->resolve(nullptr); }), "");
  // Both Function entries of the world must be filled before newFunction asks the services for
  // them.
  world.functionTable = keep(DispatchTable::create(gc(), fnT, world.objectTable, nullptr, 1));
  world.functionProto = plain();
  // The verifier types a function's scope as captured by Function.
  ScopeTypeEntry entry{objectT, false};
  ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), fnT, env->scope()->scopeTypes(), 1, &entry, nullptr, nullptr));
  MethodInfo* fm = keep(MethodInfo::create(gc(), 4, src.get(), src->methodRecord({}, 0, 0), 0));
  // A null toplevel leaves out the lenient arity rule that a non-null one enables for closures.
  ASSERT_EQ(errorOf([&] { fm->bindToScope(nullptr, types); }), "");
  fm->setInvoker(returnsArgc);
  ScriptValue stackTop[1] = {objectToValue(plain())};
  FunctionObject* f = nullptr;
  ASSERT_EQ(errorOf([&] { f = env->newFunction(fm, stackTop, 1); }), "");
  EXPECT_EQ(f->delegate(), world.functionProto);
  EXPECT_EQ(world.functionTable->instanceTable(), world.objectTable);
  MethodEnv* fenv = f->functionMethodEnv();
  ASSERT_NE(fenv, nullptr);
  // The closure's environment points back to its function object, and its scope holds the one
  // value taken from the stack.
  EXPECT_EQ(fenv->callee(), f);
  EXPECT_EQ(fenv->scope()->size(), 1u);
  EXPECT_EQ(fenv->scope()->scope(0), stackTop[0]);
  ScriptObject* proto = f->prototype();
  ASSERT_NE(proto, nullptr);
  // The new prototype refers back to the function through "constructor", hidden from enumeration.
  EXPECT_EQ(proto->getByValue(stringToValue(core()->constructorStr)), objectToValue(f));
  EXPECT_FALSE(proto->isEnumerableByValue(stringToValue(core()->constructorStr)));
  ScriptValue argv[3] = {kUndefinedValue, kTrueValue, kTrueValue};
  EXPECT_EQ(f->call(2, argv), intToValue(2));
}

TEST_F(MethodEnvTest, RestArgumentsAndLexicalScopes) {
  // f declares two parameters: the rest array holds the third and fourth.
  ScriptValue argv[5] = {kUndefinedValue, intToValue(1), intToValue(2), intToValue(3), intToValue(4)};
  ScriptObject* rest = nullptr;
  // Four arguments minus two declared parameters leave a count of 2.
  ASSERT_EQ(errorOf([&] { rest = env->createRestArray(argv, 4); }), "");
  EXPECT_EQ(rest->getByIndex(0), intToValue(3));
  EXPECT_EQ(rest->getByIndex(1), intToValue(4));
  EXPECT_EQ(rest->getByValue(intToValue(1000)), intToValue(2));
  // With fewer arguments than parameters the count is 0, not 1 - 2 = -1.
  ScriptObject* none = env->createRestArray(argv, 1);
  EXPECT_EQ(none->getByValue(intToValue(1000)), intToValue(0));

  // Unlike the rest array, this one starts at the first argument and holds all four; only the
  // receiver in argv[0] is left out.
  ScriptObject* args = env->createArgumentsObject(argv, 4);
  EXPECT_EQ(args->getByIndex(0), intToValue(1));
  EXPECT_EQ(args->getByIndex(3), intToValue(4));
  ScriptValue callee = stringToValue(core()->calleeStr);
  EXPECT_TRUE(args->hasByValue(callee));
  EXPECT_FALSE(args->isEnumerableByValue(callee));

  ScriptObject* a = plain();
  ScriptObject* b = plain();
  MethodEnv* scoped = keep(MethodEnv::create(gc(), env->method(), scopeFor(world.objectTable, {objectToValue(a), objectToValue(b)})));
  ScriptObject* scopes = scoped->lexicalScopesArray();
  EXPECT_EQ(scopes->getByIndex(0), objectToValue(b));  // innermost first
  EXPECT_EQ(scopes->getByIndex(1), objectToValue(a));
}

TEST_F(MethodEnvTest, InvocationCounting) {
  // Environments without a block environment count nothing.
  env->countInvocation();
  EXPECT_EQ(env->invocationCount(), 0u);
  DispatchTable* table = world.objectTable;
  auto* cell = keep(new (gc(), 0) ScopeTypeCellStandIn);
  ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), objectT, nullptr, 0, nullptr, nullptr, nullptr));
  // The cell is passed off as a LoadedAbc only to be non-null. The counter service ignores that
  // argument and picks the counter by index alone.
  ScopeChain* chain = keep(ScopeChain::allocate(gc(), table, reinterpret_cast<LoadedAbc*>(cell), types, nullptr, nullptr));
  MethodEnv* counted = keep(MethodEnv::create(gc(), env->method(), chain));
  counted->countInvocation();
  counted->countInvocation();
  EXPECT_EQ(counted->invocationCount(), 2u);
  // The method has index 0, so both calls landed in the first counter.
  EXPECT_EQ(world.counters[0], 2u);
}

TEST_F(MethodEnvTest, CatchAndActivationObjects) {
  // A catch scope of type Object is a plain object.
  ScriptObject* plainCatch = env->newCatchObject(objectT);
  EXPECT_EQ(plainCatch->dispatchTable(), world.objectTable);

  Traits* act = type("act", BuiltinType::Other, nullptr, TraitsKind::Activation);
  ASSERT_EQ(errorOf([&] { act->resolve(nullptr); }), "");
  // Without this flag activationDispatchTable() answers null, as the fixture's own environment
  // shows at the end.
  MethodInfo* am = keep(MethodInfo::create(gc(), 3, src.get(), src->methodRecord({}, 0, 0), kMethodNeedActivation));
  am->bindToTraits(objectT);
  am->setActivationTraits(act);
  // Prepares the activation's scope types from the traits set just above, before newActivation
  // needs them.
  MethodInfo::ensureActivationScope(core(), am);
  MethodEnv* aenv = keep(MethodEnv::create(gc(), am, env->scope()));
  ScriptObject* a1 = nullptr;
  ASSERT_EQ(errorOf([&] { a1 = aenv->newActivation(); }), "");
  EXPECT_EQ(a1->traits(), act);
  EXPECT_EQ(a1->delegate(), nullptr);
  EXPECT_EQ(aenv->activationDispatchTable(), a1->dispatchTable());  // cached
  EXPECT_EQ(env->activationDispatchTable(), nullptr);  // no NEED_ACTIVATION
}

}  // namespace
}  // namespace qz::test
