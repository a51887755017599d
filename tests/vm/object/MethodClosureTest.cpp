// Method closures: one closure per (environment, receiver), receiver-bound
// calls, the keep-alive list and its ageing, weak copies whose receiver or
// environment was collected, and the class object's call and construct.
#include "vm/object/MethodClosure.h"

#include <gtest/gtest.h>

#include <string>

#include "support/GcSchedule.h"
#include "support/vm/MethodTestWorld.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/ValueConversions.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/text/StringBuilder.h"

namespace qz::test {
namespace {

class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

// What the bound method saw on its last call.
struct Seen {
  int calls = 0;
  int32_t argc = -1;
  ScriptValue receiver = 0;
  ScriptValue firstArgument = 0;
};
Seen gSeen;
MethodClosureClass* gClass = nullptr;

ScriptValue recordCall(MethodEnv*, int32_t argc, ScriptValue* argv) {
  ++gSeen.calls;
  gSeen.argc = argc;
  gSeen.receiver = argv[0];
  gSeen.firstArgument = argc >= 1 ? argv[1] : 0;
  return intToValue(argc);
}

// Every case runs on the default collector and on one that collects at
// every allocation, so a missing count or barrier shows.
class MethodClosureTest : public MethodWorldFixture, public testing::WithParamInterface<GCMode> {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GetParam();
    return c;
  }
  void SetUp() override {
    MethodWorldFixture::SetUp();
    gSeen = Seen{};
    core()->setDebugger(&debugger);
    ASSERT_EQ(errorOf([&] { objectT->resolve(nullptr); }), "");
    toplevel = keep(Toplevel::create(core(), nullptr, nullptr, nullptr));
    keeper = keep(ValueHashTableObject::create(gc(), 2));
    classServices = *classRuntimeServices(core());
    classServices.builtinClass = [](Toplevel*, int32_t n) -> ClassClosure* { return n == 17 ? gClass : nullptr; };
    setClassRuntimeServices(core(), &classServices);
    objectTable = keep(DispatchTable::create(gc(), objectT, nullptr, toplevel, 1));
    // The MethodClosure class: instance and class Traits and tables.
    Traits* closureT = type("MethodClosure", BuiltinType::MethodClosure, objectT);
    Traits* closureClassT = type("MethodClosure$", BuiltinType::Other, nullptr, TraitsKind::Class);
    closureClassT->setInstanceTraits(closureT);
    ASSERT_EQ(errorOf([&] {
                closureT->resolve(nullptr);
                closureClassT->resolve(nullptr);
              }),
              "");
    DispatchTable* ivt = keep(DispatchTable::create(gc(), closureT, objectTable, toplevel, 1));
    DispatchTable* cvt = keep(DispatchTable::create(gc(), closureClassT, nullptr, toplevel, 1));
    cvt->setInstanceTable(ivt);
    cls = hold(static_cast<MethodClosureClass*>(MethodClosureClass::create(cvt)));
    gClass = cls;
    env = makeEnv("f", 0);
  }
  void TearDown() override {
    gClass = nullptr;
    core()->setDebugger(nullptr);
    setClassRuntimeServices(core(), nullptr);
    setMethodEnvServices(core(), nullptr);
    setObjectRuntimeServices(nullptr);
    MethodWorldFixture::TearDown();
  }

  ScopeChain* scope() {
    ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), objectT, nullptr, 0, nullptr, nullptr, nullptr));
    return keep(ScopeChain::allocate(gc(), objectTable, nullptr, types, nullptr, nullptr));
  }
  /// An environment of a method `name` declared by Object; kept alive unless `keepIt` is false.
  MethodEnv* makeEnv(const char* name, uint32_t index, bool keepIt = true) {
    MethodInfo* m = keep(MethodInfo::create(gc(), static_cast<int32_t>(index), src.get(),
                                            src->methodRecord({}, 0, 0), 0));
    src->methodNames[index] = str(name);
    m->bindToTraits(objectT);
    m->setInvoker(recordCall);
    MethodEnv* e = MethodEnv::create(gc(), m, scope());
    return keepIt ? keep(e) : e;
  }
  ScriptObject* object(bool keepIt = true) {
    ScriptObject* o = ScriptObject::create(objectTable, nullptr);
    return keepIt ? hold(o) : o;
  }
  /// A counted reference from a rooted table: a root alone does not stop
  /// the reap of a zero-count object.
  template <class T> T* hold(T* o) {
    keeper->add(intToValue(held++), o->toValue(), nullptr);
    return o;
  }
  void collect() { gc()->collect(false, true); }
  ScriptValue call(ScriptObject* f, ScriptValue thisArg, int32_t argc = 0, ScriptValue arg = kUndefinedValue) {
    ScriptValue argv[2] = {thisArg, arg};
    return f->call(argc, argv);
  }

  QuietDebugger debugger;
  ClassRuntimeServices classServices;
  Toplevel* toplevel = nullptr;
  DispatchTable* objectTable = nullptr;
  MethodClosureClass* cls = nullptr;
  MethodEnv* env = nullptr;
  ValueHashTableObject* keeper = nullptr;
  int32_t held = 0;
};

TEST_P(MethodClosureTest, OneClosurePerEnvironmentAndReceiver) {
  ScriptObject* a = object();
  ScriptObject* b = object();
  MethodClosure* c1 = cls->create(env, a->toValue());
  EXPECT_EQ(cls->create(env, a->toValue()), c1);
  MethodClosure* c2 = cls->create(env, b->toValue());
  EXPECT_NE(c2, c1);
  MethodEnv* other = makeEnv("g", 1);
  EXPECT_NE(cls->create(other, a->toValue()), c1);
  // Primitive receivers are keys too.
  MethodClosure* onInt = cls->create(env, intToValue(7));
  EXPECT_EQ(cls->create(env, intToValue(7)), onInt);
  EXPECT_EQ(cls->keepAliveCount(), 4u);
  // The keep-alive list holds them across a collection; the table still finds them.
  collect();
  EXPECT_EQ(cls->create(env, a->toValue()), c1);
  EXPECT_EQ(cls->create(env, intToValue(7)), onInt);
}

TEST_P(MethodClosureTest, EnvironmentsMakeTheirClosuresThroughTheClass) {
  ASSERT_NE(methodEnvServices(core()), nullptr);
  ASSERT_EQ(methodEnvServices(core())->newMethodClosure, &MethodClosureClass::newClosure);
  ScriptObject* a = object();
  ScriptObject* made = methodEnvServices(core())->newMethodClosure(env, a->toValue());
  EXPECT_EQ(made, cls->create(env, a->toValue()));
  EXPECT_EQ(env->methodClosureTable(), env->methodClosureTable());
}

TEST_P(MethodClosureTest, ClosureTableAndActivationTableShareTheEnvironment) {
  Traits* act = type("act", BuiltinType::Other, nullptr, TraitsKind::Activation);
  ASSERT_EQ(errorOf([&] { act->resolve(nullptr); }), "");
  auto activationEnv = [&](uint32_t index) {
    MethodInfo* m = keep(MethodInfo::create(gc(), static_cast<int32_t>(index), src.get(),
                                            src->methodRecord({}, 0, 0), kMethodNeedActivation));
    m->bindToTraits(objectT);
    m->setActivationTraits(act);
    MethodInfo::ensureActivationScope(core(), m);
    return keep(MethodEnv::create(gc(), m, env->scope()));
  };
  for (bool activationFirst : {true, false}) {
    SCOPED_TRACE(activationFirst);
    MethodEnv* e = activationEnv(activationFirst ? 5 : 6);
    DispatchTable* activation = nullptr;
    WeakKeyTable* closures = nullptr;
    ASSERT_EQ(errorOf([&] {
                if (activationFirst) activation = e->activationDispatchTable();
                closures = e->methodClosureTable();
                if (!activationFirst) activation = e->activationDispatchTable();
              }),
              "");
    ASSERT_NE(activation, nullptr);
    ASSERT_NE(closures, nullptr);
    collect();
    EXPECT_EQ(e->activationDispatchTable(), activation);
    EXPECT_EQ(e->methodClosureTable(), closures);
  }
}

TEST_P(MethodClosureTest, CallBindsTheReceiver) {
  ScriptObject* a = object();
  MethodClosure* c = cls->create(env, a->toValue());
  EXPECT_EQ(call(c, kNullObjectValue, 1, intToValue(5)), intToValue(1));
  EXPECT_EQ(gSeen.receiver, a->toValue());
  EXPECT_EQ(gSeen.firstArgument, intToValue(5));
  // Whatever receiver the caller passes, the bound one is used.
  ScriptObject* b = object();
  call(c, b->toValue());
  EXPECT_EQ(gSeen.receiver, a->toValue());
  EXPECT_EQ(gSeen.calls, 2);
  EXPECT_EQ(c->boundEnv(), env);
  EXPECT_EQ(c->functionMethodEnv(), env);
  EXPECT_TRUE(c->isUsable());
}

TEST_P(MethodClosureTest, ConstructingAClosureOrTheClass) {
  ScriptObject* a = object();
  MethodClosure* c = cls->create(env, a->toValue());
  std::string error = errorOf([&] {
    ScriptValue argv[1] = {kUndefinedValue};
    c->construct(0, argv);
  });
  EXPECT_EQ(error.rfind("Error #1064: Cannot call method ", 0), 0u) << error;
  EXPECT_NE(error.find("f"), std::string::npos) << error;
  ScriptValue argv[2] = {kUndefinedValue, intToValue(1)};
  EXPECT_EQ(cls->construct(1, argv), kNullObjectValue);
  EXPECT_EQ(cls->call(1, argv), kNullObjectValue);
}

TEST_P(MethodClosureTest, ReuseMovesTheOldestToTheBack) {
  ScriptObject* a = object();
  ScriptObject* b = object();
  MethodClosure* ca = cls->create(env, a->toValue());
  MethodClosure* cb = cls->create(env, b->toValue());
  cls->create(env, a->toValue());
  ASSERT_EQ(cls->keepAliveCount(), 2u);
  EXPECT_EQ(cls->keepAliveAt(0), cb);
  EXPECT_EQ(cls->keepAliveAt(1), ca);
}

TEST_P(MethodClosureTest, KeepAliveListIsBounded) {
  MethodClosure* first = nullptr;
  for (uint32_t i = 0; i < MethodClosureClass::kKeepAliveCapacity + 44; ++i) {
    MethodClosure* c = cls->create(env, intToValue(static_cast<int32_t>(i)));
    if (i == 0) first = c;
    EXPECT_LE(cls->keepAliveCount(), MethodClosureClass::kKeepAliveCapacity);
  }
  EXPECT_EQ(cls->keepAliveCount(), MethodClosureClass::kKeepAliveCapacity);
  EXPECT_NE(cls->keepAliveAt(0), first);
}

TEST_P(MethodClosureTest, AgeingKeepsOnlyClosuresUsedSinceThePreviousPass) {
  ScriptObject* a = object();
  ScriptObject* b = object();
  MethodClosure* used = cls->create(env, a->toValue());
  MethodClosure* idle = cls->create(env, b->toValue());
  cls->ageKeepAliveList();  // both were marked at creation
  EXPECT_EQ(cls->keepAliveCount(), 2u);
  EXPECT_FALSE(used->used());
  call(used, kUndefinedValue);
  cls->ageKeepAliveList();
  ASSERT_EQ(cls->keepAliveCount(), 1u);
  EXPECT_EQ(cls->keepAliveAt(0), used);
  EXPECT_FALSE(used->used());
  (void)idle;
}

TEST_P(MethodClosureTest, DroppedClosuresAreCollectedAndMadeAgain) {
  ScriptObject* a = object();
  MethodClosure* first = cls->create(env, a->toValue());
  uintptr_t firstAddress = reinterpret_cast<uintptr_t>(first);
  first = nullptr;
  cls->ageKeepAliveList();
  cls->ageKeepAliveList();
  ASSERT_EQ(cls->keepAliveCount(), 0u);
  collect();
  // The table's weak reference died with the closure: a new one is made.
  MethodClosure* again = cls->create(env, a->toValue());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->receiver(), a->toValue());
  (void)firstAddress;
}

TEST_P(MethodClosureTest, EqualityAndHash) {
  ScriptObject* a = object();
  ScriptObject* b = object();
  MethodClosure* ca = cls->create(env, a->toValue());
  MethodClosure* cb = cls->create(env, b->toValue());
  MethodClosure* weak = hold(ca->makeWeak());
  EXPECT_TRUE(ca->equals(ca));
  EXPECT_TRUE(ca->equals(weak));
  EXPECT_TRUE(weak->equals(ca));
  EXPECT_FALSE(ca->equals(cb));
  EXPECT_FALSE(ca->equals(nullptr));
  EXPECT_EQ(ca->hashCode(), (a->toValue() >> 3) | (reinterpret_cast<uint64_t>(env) << 8));
  EXPECT_EQ(weak->hashCode(), ca->hashCode());
}

TEST_P(MethodClosureTest, WeakCopies) {
  ScriptObject* a = object();
  MethodClosure* strong = cls->create(env, a->toValue());
  MethodClosure* weak = strong->makeWeak();
  ASSERT_NE(weak, strong);
  EXPECT_TRUE(weak->isWeak());
  EXPECT_EQ(weak->makeWeak(), weak);
  EXPECT_EQ(weak->receiver(), a->toValue());
  EXPECT_EQ(weak->boundEnv(), env);
  EXPECT_TRUE(weak->isUsable());
  call(weak, kUndefinedValue);
  EXPECT_EQ(gSeen.receiver, a->toValue());
  // A closure over a primitive receiver has no weak form.
  MethodClosure* onInt = cls->create(env, intToValue(3));
  EXPECT_EQ(onInt->makeWeak(), onInt);
}

TEST_P(MethodClosureTest, WeakCopyAfterItsReceiverDied) {
  MethodClosure* weak = nullptr;
  {
    ScriptObject* a = object(/*keepIt=*/false);
    weak = hold(cls->create(env, a->toValue())->makeWeak());
  }
  cls->ageKeepAliveList();
  cls->ageKeepAliveList();
  collect();
  EXPECT_FALSE(weak->isUsable());
  EXPECT_EQ(weak->receiver(), kNullObjectValue);
  call(weak, kUndefinedValue);
  EXPECT_EQ(gSeen.calls, 1);
  EXPECT_EQ(gSeen.receiver, kNullObjectValue);
}

TEST_P(MethodClosureTest, WeakCopyAfterItsEnvironmentDiedRaisesInsteadOfCrashing) {
  test::keepBudgetedCollections(gc());
  ScriptObject* a = object();
  MethodClosure* weak = nullptr;
  {
    MethodEnv* transient = makeEnv("h", 2, /*keepIt=*/false);
    weak = hold(cls->create(transient, a->toValue())->makeWeak());
  }
  cls->ageKeepAliveList();
  cls->ageKeepAliveList();
  collect();
  ASSERT_EQ(weak->boundEnv(), nullptr);
  EXPECT_FALSE(weak->isUsable());
  std::string error = errorOf([&] { call(weak, kUndefinedValue); });
  EXPECT_EQ(error.rfind("Error #1006", 0), 0u) << error;
  EXPECT_EQ(gSeen.calls, 0);
  std::string constructError = errorOf([&] {
    ScriptValue argv[1] = {kUndefinedValue};
    weak->construct(0, argv);
  });
  EXPECT_EQ(constructError.rfind("Error #1064", 0), 0u) << constructError;
}

TEST_P(MethodClosureTest, DebugPrint) {
  ScriptObject* a = object();
  MethodClosure* c = cls->create(env, a->toValue());
  StringBuilder out(core());
  c->debugPrint(out);
  std::string text = out.text();
  EXPECT_EQ(text.rfind("MC{", 0), 0u) << text;
  std::string hex;
  {
    StringBuilder h(core());
    h.writeHexLower(c->toValue());
    hex = h.text();
  }
  EXPECT_NE(text.find(" Object/f()}@"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - hex.size() - 2), "}@" + hex) << text;
}

INSTANTIATE_TEST_SUITE_P(Collectors, MethodClosureTest, testing::Values(GCMode::Incremental, GCMode::Greedy),
                         [](const testing::TestParamInfo<GCMode>& info) {
                           return info.param == GCMode::Greedy ? std::string("Greedy") : std::string("Incremental");
                         });

}  // namespace
}  // namespace qz::test
