// Calls and constructs through a binding (the Toplevel routines compiled
// code's callproperty, callproplex and constructprop go through): what each
// kind of binding receives as its receiver, and the errors of each kind.

#include <gtest/gtest.h>

#include "vm/core/BehaviorFlags.h"
#include "vm/core/CallFrame.h"
#include "support/vm/ToplevelTestWorld.h"
#include "vm/object/TraitsBindings.h"

namespace qz::test {
namespace {

// Filled by the overrides of Callable and read by the tests; it is a global because the objects
// are reached only through the VM. build() resets it, so counts start at zero in each test.
struct Seen {
  ScriptValue callReceiver = 0;
  int32_t constructs = 0;
};
Seen gSeen;

/// A callable, constructible object that is neither a class nor a function.
class Callable : public ScriptObject {
 public:
  explicit Callable(DispatchTable* table) : ScriptObject(table, nullptr) {}
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    gSeen.callReceiver = argv[0];
    // argc leaves out the receiver in argv[0], so a call with one argument answers 1.
    return intToValue(argc);
  }
  ScriptValue construct(int32_t, ScriptValue*) override {
    ++gSeen.constructs;
    // 100 cannot be confused with the 0 or 1 that call() answers in these tests, so the result
    // alone shows which operation ran.
    return intToValue(100);
  }
};

/// Host code's context carrying a behaviour-flag record.
class FlagsContext : public CodeContext {
 public:
  int32_t apiVersion() const override { return 0; }
};

class AotCallsTest : public ToplevelWorldFixture {
 protected:
  // Builds a Holder instance with three slots, a getter, a setter and a method, so that a test can
  // pick the kind of binding by name. Pass false where the method's body is not needed:
  // constructing "m" raises before a body would run.
  void build(bool withMethodEnv = true) {
    gSeen = Seen{};
    uint32_t fn = src->addName("fn", pub), nul = src->addName("nul", pub), num = src->addName("num", pub);
    uint32_t g = src->addName("g", pub), s = src->addName("s", pub), m = src->addName("m", pub);
    uint32_t gIx = src->addMethod(src->newMethod(nullptr)), sIx = src->addMethod(src->newMethod(nullptr));
    uint32_t mIx = src->addMethod(src->newMethod(nullptr));
    size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
    w.traitCount(6);
    w.slot(fn, 1, 0);
    w.slot(nul, 2, 0);
    w.slot(num, 3, intName);
    w.getter(g, gIx);
    w.setter(s, sIx);
    w.method(m, mIx);
    loadWorld();
    for (uint32_t i = 0; MethodInfo* mi = src->methodAt(i); ++i) TestMethod::of(mi)->receiver = object;
    makeToplevel();
    core()->setDebugger(&debugger);
    Traits* holderT = make(at, object, TraitsKind::Instance, "Holder");
    dt = table(holderT);
    Traits* callableT = make(emptyClass(), object, TraitsKind::Instance, "Callable");
    DispatchTable* ct = table(callableT);
    size_t size = callableT->instanceSize();
    // The instance size from the traits may exceed the C++ base object, so the difference is
    // requested as extra bytes. The comparison comes first because size_t is unsigned and a
    // smaller size would wrap to a huge request.
    callable = src->keep(new (gc(), ScriptObject::kAllocFlags, size > sizeof(ScriptObject) ? size - sizeof(ScriptObject) : 0)
                             Callable(ct));

    TraitsBindings* tb = holderT->getBindings();
    auto idOf = [&](const char* n) { return bindingId(tb->findBinding(src->str(n), pub)); };
    // The getter yields the same callable that slot "fn" holds, so calls and constructs through
    // "g" end in the same recorder.
    dt->setMethodEnv(idOf("g"), env([this](int32_t, ScriptValue*) { return objectToValue(callable); }));
    if (withMethodEnv) {
      dt->setMethodEnv(idOf("m"), env([this](int32_t argc, ScriptValue* argv) {
        methodReceiver = argv[0];
        return intToValue(argc);
      }));
    }
    holder = src->keep(ScriptObject::create(dt, nullptr));
    obj = objectToValue(holder);
    holder->setSlotValue(idOf("fn"), objectToValue(callable));
    holder->setSlotValue(idOf("nul"), kNullObjectValue);
    holder->setSlotValue(idOf("num"), intToValue(3));
  }

  // The true receiver goes in as obj, while receiverWord is only what lies in argv[0]. Keeping the
  // two apart lets a test see whether the routine rewrites argv[0].
  ScriptValue call(const char* name, ScriptValue receiverWord) {
    Multiname mn = publicName(name);
    ScriptValue argv[2] = {receiverWord, intToValue(1)};
    return toplevel->callPropertyWithBinding(obj, &mn, 1, argv, dt, toplevel->lookupBinding(dt, &mn));
  }
  ScriptValue construct(const char* name) {
    Multiname mn = publicName(name);
    ScriptValue argv[2] = {obj, intToValue(1)};
    return toplevel->constructPropertyWithBinding(&mn, 1, argv, dt);
  }

  DispatchTable* dt = nullptr;
  ScriptObject* holder = nullptr;
  Callable* callable = nullptr;
  ScriptValue obj = 0;
  ScriptValue methodReceiver = 0;
};

TEST_F(AotCallsTest, OnlyAMethodBindingGetsTheReceiverBack) {
  build();
  // The lexical form leaves the null object in argv[0].
  EXPECT_EQ(call("m", kNullObjectValue), intToValue(1));
  // argv[0] went in as null, so the routine itself must have stored obj there before it entered
  // the method.
  EXPECT_EQ(methodReceiver, obj);
  EXPECT_EQ(call("fn", kNullObjectValue), intToValue(1));
  EXPECT_EQ(gSeen.callReceiver, kNullObjectValue);
  EXPECT_EQ(call("g", kNullObjectValue), intToValue(1));
  EXPECT_EQ(gSeen.callReceiver, kNullObjectValue);
  // The plain form has the receiver there already.
  EXPECT_EQ(call("fn", obj), intToValue(1));
  EXPECT_EQ(gSeen.callReceiver, obj);
  // Toplevel::callProperty puts the receiver in itself.
  Multiname fn = publicName("fn");
  // Starts as undefined, so finding obj as the receiver afterwards proves that callProperty wrote
  // it.
  ScriptValue argv[1] = {kUndefinedValue};
  EXPECT_EQ(toplevel->callProperty(obj, &fn, 0, argv, dt), intToValue(0));
  EXPECT_EQ(gSeen.callReceiver, obj);
}

TEST_F(AotCallsTest, CallingSlotsThatHoldNoObjectRaises1006) {
  build();
  // One slot holds the null object and the other the integer 3; both must fail in the same way.
  for (const char* name : {"nul", "num"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { call(name, obj); }), "Error #1006: value is not a function.");
    EXPECT_EQ(lastClass, 26);
  }
  EXPECT_EQ(errorOf([&] { call("s", obj); }), "Error #1077: Illegal read of write-only property s on Holder.");
}

TEST_F(AotCallsTest, ConstructingASlotValueThatIsNoClassNeedsBehaviourBit1) {
  build(false);
  EXPECT_EQ(errorOf([&] { construct("fn"); }), "Error #1115: fn is not a constructor.");
  EXPECT_EQ(gSeen.constructs, 0);

  // Content whose behaviour flags carry bit 1 constructs any non-null value.
  BehaviorFlags flags;
  flags.low = 1u << 1;
  FlagsContext context;
  context.behaviorFlags = &flags;
  CallFrame host;
  // The flags are found through the current frame's code context, so the frame must be entered
  // before the construct. It is a local, so it must also leave the core's chain before the test
  // returns.
  host.setCodeContext(&context);
  host.enter(core());
  EXPECT_EQ(errorOf([&] { EXPECT_EQ(construct("fn"), intToValue(100)); }), "");
  EXPECT_EQ(gSeen.constructs, 1);
  // The bit widens what may be constructed but does not cover null.
  EXPECT_EQ(errorOf([&] { construct("nul"); }), "Error #1007: Instantiation attempted on a non-constructor.");
  host.exit(core());
}

TEST_F(AotCallsTest, ConstructThroughOtherBindings) {
  build(false);
  EXPECT_EQ(construct("g"), intToValue(100));  // the getter's result is constructed
  EXPECT_EQ(gSeen.constructs, 1);
  // "Error #" and four digits make 11 characters, so the number is compared without the message.
  EXPECT_EQ(errorOf([&] { construct("m"); }).substr(0, 11), "Error #1064");
  EXPECT_EQ(errorOf([&] { construct("s"); }), "Error #1077: Illegal read of write-only property s on Holder.");
  // No binding: the receiver's own lookup decides (a sealed one raises).
  EXPECT_EQ(errorOf([&] { construct("missing"); }),
            "Error #1069: Property missing not found on Holder and there is no default value.");
  // Holder is sealed, but a plain Object takes "dyn" at run time. Its table has no binding for
  // that name, so the value must come from the object's own lookup.
  DispatchTable* plainTable = table(object);
  ScriptObject* plain = src->keep(ScriptObject::create(plainTable, nullptr));
  plain->setByValue(stringToValue(src->str("dyn")), objectToValue(callable));
  Multiname dyn = publicName("dyn"), missing = publicName("missing");
  ScriptValue argv[1] = {objectToValue(plain)};
  EXPECT_EQ(toplevel->constructPropertyWithBinding(&dyn, 0, argv, plainTable), intToValue(100));
  EXPECT_EQ(gSeen.constructs, 2);
  // On a dynamic object a missing name is no error in itself; the failure comes from constructing
  // what the lookup gave, hence 1007 and not the 1069 of the sealed Holder.
  EXPECT_EQ(errorOf([&] { toplevel->constructPropertyWithBinding(&missing, 0, argv, plainTable); }),
            "Error #1007: Instantiation attempted on a non-constructor.");
}

}  // namespace
}  // namespace qz::test
