// The application block end to end: declared in tests/vm/e2e/*.as, its
// bodies hand-written as compiled code, generated into an ABC block with a
// compiled-code record and a 24-byte stub, then loaded the way content
// reaches the VM (the stub through VmCore::loadAbc) over the real builtin
// library, and its entry script run.

#include <gtest/gtest.h>

// The application block is generated over the builtin library's
// declarations and runs over its block; a build without the builtin block
// has neither.
#if __has_include("builtin_block.h") && __has_include("e2eapp_block.h") && __has_include("e2emore_block.h")
#define QZ_E2E_HAVE_BLOCKS 1
#include "builtin_block.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "builtin/Error.h"
#include "e2eapp/Circle.h"
#include "e2eapp/Counter.h"
#include "e2eapp/ILabelled.h"
#include "e2eapp/Rect.h"
#include "e2eapp/app_script.h"
#include "e2eapp_block.h"
#include "e2emore/Square.h"
#include "e2emore/use_script.h"
#include "e2emore_block.h"
#endif

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory/gc/GC.h"
#include "support/GcSchedule.h"
#include "support/vm/TestCore.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/abc/ClassTable.h"
#include "vm/names/ApiVersionNumbers.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {
namespace {

#ifndef QZ_E2E_HAVE_BLOCKS
TEST(E2eAppTest, NeedsTheBuiltinBlock) { GTEST_SKIP() << "no builtin library block in this build"; }
#else

namespace app = abc_e2eapp::app_script_;

std::string text(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>"); }

class E2eAppTest : public test::TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    root_ = std::make_unique<CollectorRoot>(gc(), &toplevel_, sizeof toplevel_ + sizeof domainEnv_);
    block_.record = &qz_aot_builtin_record;
    block_.nativeMethods = qz_aot_builtin_nativeMethods;
    block_.nativeClasses = qz_aot_builtin_nativeClasses;
    block_.packages = qz_aot_builtin_packages;
    block_.methodCount = static_cast<uint32_t>(abc_builtin::kMethodCount);
    block_.classCount = static_cast<uint32_t>(abc_builtin::kClassCount);
    VmCore::setBuiltinBlock(&block_);
    core()->setToplevelFactory(
        [](test::TestVmCore* c, LoadedAbc* abc) -> Toplevel* { return Toplevel::create(c, abc, nullptr, nullptr); });
    registerAotStubRecord(&qz_aot_e2eapp_record);
    registerAotStubRecord(&qz_aot_e2emore_record);
    core()->initBuiltinPool(0);
    ASSERT_NE(core()->builtinPool(), nullptr);
    ASSERT_TRUE(noThrow([&] { toplevel_ = core()->createToplevel(nullptr); }));
    ASSERT_NE(toplevel_, nullptr);
    // Content gets a domain of its own under the builtin one.
    DomainEnvironment* builtinEnv = toplevel_->builtinAbc()->domainEnvironment();
    domainEnv_ = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()), builtinEnv);
  }
  void TearDown() override {
    root_.reset();
    unregisterAotStubRecord(&qz_aot_e2emore_record);
    unregisterAotStubRecord(&qz_aot_e2eapp_record);
    aotForgetCore(&qz_aot_e2emore_record, core());
    aotForgetCore(&qz_aot_e2eapp_record, core());
    aotForgetCore(&qz_aot_builtin_record, core());
    VmCore::setBuiltinBlock(nullptr);
    TestCoreFixture::TearDown();
  }

  /// Runs `body` under a try frame; the thrown value (0 when none).
  template <class Body>
  ScriptValue thrownBy(Body&& body) {
    ScriptValue thrown = 0;
    guardScript(core(), kTryFrameNative, [&] { body(); }, [&](ThrownValue* record) { thrown = record->value(); });
    return thrown;
  }
  template <class Body>
  bool noThrow(Body&& body) {
    ScriptValue v = thrownBy(std::forward<Body>(body));
    if (v) ADD_FAILURE() << "script error: " << describe(v);
    return v == 0;
  }
  /// The error number of a thrown Error (its slot), -1 for anything else.
  int32_t errorIdOf(ScriptValue v) {
    if (!ErrorObject::ofValue(v)) return -1;
    return abc_builtin::Error_::get__errorID(valueObject(v));
  }
  std::string describe(ScriptValue v) {
    if (isStringValue(v)) return text(valueString(v));
    if (!isObjectValue(v)) return "<not an object>";
    if (!ErrorObject::ofValue(v)) return text(valueObject(v)->toString());
    ScriptValue m = abc_builtin::Error_::get_message(valueObject(v));
    return std::to_string(errorIdOf(v)) + " " + (isStringValue(m) ? text(valueString(m)) : std::string("?"));
  }

  /// What app_init leaves in the script's globals.
  void expectTheApplicationRan(ScriptObject* global) {
    // Overrides, super calls, the static counter and an interface getter.
    EXPECT_EQ(text(app::get_summary(global)), "rect:6! rect:5! circle");
    EXPECT_EQ(app::get_shapesCreated(global), 2);
    // Interface dispatch to two unrelated classes (Circle's area reads a static const).
    EXPECT_EQ(app::get_interfaceArea(global), 9.0);
    // Setter, then getter.
    EXPECT_EQ(app::get_widthAfterSet(global), 4.0);
    // A closure over its activation, called three times.
    EXPECT_EQ(text(app::get_counterValues(global)), "11,12,13");
    // The null dereference became a TypeError caught by type in the callee,
    // which read it back from its catch scope.
    EXPECT_EQ(app::get_caughtError(global), -1009);
    std::string message = text(app::get_caughtMessage(global));
    EXPECT_NE(message.find("1009"), std::string::npos) << message;
    EXPECT_EQ(app::get_rectLabelLength(global), 4);
    // Rest parameters: boxed through the bridge, and handed over as the extra pair.
    EXPECT_EQ(app::get_restSum(global), 10.5);
    EXPECT_EQ(app::get_nativeSum(global), 3.5);
    // Declared initial values: a static const stored by the generated class
    // initialiser, an instance field by the constructor's field initialiser.
    EXPECT_EQ(app::get_rectSides(global), 4);
    EXPECT_EQ(text(app::get_rectUnit(global)), "cm");
    // try/finally: the finally block ran on the normal return and on the
    // raise, which the caller's handler then took.
    EXPECT_EQ(text(app::get_trail(global)), "try,finally,caught");
    // A nested try whose handler does not take the error passes it to the outer one.
    EXPECT_EQ(text(app::get_nestedResults(global)), "rect;|outer1009");
    // Closures made in a loop share the activation's one variable.
    EXPECT_EQ(text(app::get_loopValues(global)), "3,3,3");
    // get, set, in, delete and a call by name on a dynamic Object.
    EXPECT_EQ(text(app::get_dynamicResults(global)), "true,false,6");
    EXPECT_EQ(text(app::get_labelledText(global)), "rect:12!/12");
    EXPECT_EQ(text(app::get_closureLabel(global)), "rect");
    EXPECT_EQ(app::get_caughtLater(global), 1009);
  }

  ScriptEnv* load(const uint8_t* bytes, uint32_t length) {
    return core()->loadAbc(bytes, length, toplevel_, domainEnv_, nullptr, core()->embeddingApiVersion());
  }

  VmCore::BuiltinBlock block_;
  Toplevel* toplevel_ = nullptr;
  DomainEnvironment* domainEnv_ = nullptr;
  /// Keeps the two above alive: the fixture is not on the scanned stack.
  std::unique_ptr<CollectorRoot> root_;
};

/// Collectors the application also runs under: a whole collection at every
/// allocation (every value the bodies hold only in C++ locals is put to the
/// test), and incremental marking begun before the application runs (every
/// reference store into an already marked object needs its barrier).
struct CollectorCase {
  const char* name;
  GCMode mode;
};

const CollectorCase kCollectors[] = {
    {"Greedy", GCMode::Greedy},
    {"IncrementalMarkingUnderway", GCMode::Incremental},
};

/// What the second block's entry script finds using the first block's classes.
const char* const kMoreResults = "rect:12!|4|3|rect:25!#sq|25|2|4|3";

class E2eAppCollectorTest : public E2eAppTest, public ::testing::WithParamInterface<CollectorCase> {
 protected:
  // The library boots under full collections when its budget runs out, the
  // application's blocks under the mode of the case (the array tests put the
  // boot itself under a collection at every allocation).
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GetParam().mode == GCMode::Greedy ? GCMode::NonIncremental : GetParam().mode;
    return c;
  }
  void SetUp() override {
    E2eAppTest::SetUp();
    if (GetParam().mode == GCMode::Greedy) gcSetGreedyForTesting(gc());
    // The incremental case runs the application inside one cycle that it
    // begins and ends itself, which a collector stepped at every allocation
    // would end at once.
    if (GetParam().mode == GCMode::Incremental) test::keepBudgetedCollections(gc());
  }
  /// Ends a cycle the boot's allocations may have begun, then begins one,
  /// so that the application runs from the first slice of its marking.
  void beginFreshCycle() {
    while (gc()->isMarking()) gc()->collectionWork();
    gc()->collectionWork();
  }
};

TEST_F(E2eAppTest, TheStubLoadsTheCompiledBlockAndTheEntryScriptRunsIt) {
  ScriptEnv* entry = nullptr;
  ScriptObject* global = nullptr;
  ASSERT_TRUE(noThrow([&] {
    entry = load(qz_aot_e2eapp_stub, kAotStubLength);
    global = entry->ensureGlobal();
  }));
  ASSERT_NE(global, nullptr);
  // The pool was parsed from the record's bytes, not from the 24 stub bytes.
  AbcPool* pool = entry->abc()->pool();
  EXPECT_EQ(pool->aotInfo(), &qz_aot_e2eapp_record);
  EXPECT_EQ(pool->abcStart(), qz_abc_e2eapp_bytes);

  expectTheApplicationRan(global);
}

TEST_P(E2eAppCollectorTest, TheApplicationRunsWhileItsHeapIsCollected) {
  uint64_t cyclesBefore = gc()->stats().cycles;
  // Incremental: the cycle is marking while the application runs.
  if (gc()->isIncremental()) {
    beginFreshCycle();
    ASSERT_TRUE(gc()->isMarking());
  }
  ScriptObject* global = nullptr;
  ScriptObject* moreGlobal = nullptr;
  ASSERT_TRUE(noThrow([&] {
    global = load(qz_aot_e2eapp_stub, kAotStubLength)->ensureGlobal();
    // A second block using the first one's classes, in the same cycle.
    moreGlobal = load(qz_aot_e2emore_stub, kAotStubLength)->ensureGlobal();
  }));
  ASSERT_NE(global, nullptr);
  // Finish the cycle: whatever marking missed is swept now.
  while (gc()->isMarking()) gc()->collectionWork();
  EXPECT_GT(gc()->stats().cycles, cyclesBefore);
  expectTheApplicationRan(global);
  EXPECT_EQ(text(abc_e2emore::use_script_::get_results(moreGlobal)), kMoreResults);
}

INSTANTIATE_TEST_SUITE_P(Collectors, E2eAppCollectorTest, ::testing::ValuesIn(kCollectors),
                         [](const ::testing::TestParamInfo<CollectorCase>& i) { return std::string(i.param.name); });

TEST_F(E2eAppTest, EveryCompiledMethodIsBoundToItsFunctionAndBridge) {
  ScriptEnv* entry = nullptr;
  ASSERT_TRUE(noThrow([&] { entry = load(qz_aot_e2eapp_stub, kAotStubLength); }));
  AbcPool* pool = entry->abc()->pool();
  ASSERT_EQ(pool->methodCount(), static_cast<uint32_t>(abc_e2eapp::kMethodCount));
  for (uint32_t i = 0; i < pool->methodCount(); ++i) {
    MethodInfo* m = pool->methodAt(i);
    ASSERT_NE(m, nullptr) << i;
    if (!qz_aot_e2eapp_methods[i]) {
      EXPECT_EQ(m->nativeEntry().function, nullptr) << i;  // interface members have no code
      continue;
    }
    EXPECT_EQ(m->nativeEntry().function, qz_aot_e2eapp_methods[i]) << i;
    EXPECT_EQ(m->genericEntry(), qz_aot_e2eapp_bridges[i]) << i;
    EXPECT_TRUE(m->isNative()) << i;
  }
}

TEST_F(E2eAppTest, TheStubNamesTheRecordByItsDigest) {
  EXPECT_TRUE(isAotStub(qz_aot_e2eapp_stub, kAotStubLength));
  EXPECT_EQ(std::memcmp(qz_aot_e2eapp_stub + kAotStubDigestOffset, qz_aot_e2eapp_record.digest, kAotDigestLength), 0);
  EXPECT_EQ(findAotStubRecord(qz_aot_e2eapp_stub + kAotStubDigestOffset), &qz_aot_e2eapp_record);
  EXPECT_EQ(qz_aot_e2eapp_record.abcData, qz_abc_e2eapp_bytes);
  EXPECT_EQ(qz_aot_e2eapp_record.abcLength, qz_abc_e2eapp_length);
  EXPECT_EQ(qz_aot_e2eapp_record.compiledMethodCount, static_cast<uint64_t>(abc_e2eapp::kMethodCount));
}

TEST_F(E2eAppTest, ACoreParsesTheBlockOnceHoweverOftenItsStubArrives) {
  ScriptEnv* first = nullptr;
  ScriptEnv* second = nullptr;
  ASSERT_TRUE(noThrow([&] {
    first = load(qz_aot_e2eapp_stub, kAotStubLength);
    second = load(qz_aot_e2eapp_stub, kAotStubLength);
  }));
  EXPECT_EQ(first->abc()->pool(), second->abc()->pool());
  EXPECT_EQ(aotFindLoadedPool(&qz_aot_e2eapp_record, core()), first->abc()->pool());
}

/// Calls into the application that fail, and the error each raises. The
/// error leaves every compiled frame: the core's frame chain is as before.
struct FailingCall {
  const char* name;
  const char* function;
  int32_t argc;
  ScriptValue (*arg)(ScriptObject* global, int32_t i);
  int32_t errorId;
};

const FailingCall kFailingCalls[] = {
    // a Circle is no Shape: coerced before the body runs
    {"ArgumentOfAnotherClass", "labelLength", 1,
     [](ScriptObject* g, int32_t) { return objectToValue(app::get_aCircle(g)); }, 1034},
    // sum needs its first parameter
    {"TooFewArguments", "sum", 0, nullptr, 1063},
    {"TooManyArguments", "interfaceTotal", 3,
     [](ScriptObject* g, int32_t) { return objectToValue(app::get_aRect(g)); }, 1063},
    // the body dereferences null; nobody catches it on the way out
    {"NullInsideTheBody", "interfaceTotal", 2,
     [](ScriptObject* g, int32_t i) { return i == 1 ? objectToValue(app::get_aRect(g)) : kNullObjectValue; }, 1009},
};

class E2eAppFailingCallTest : public E2eAppTest, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(E2eAppFailingCallTest, RaisesItsErrorToTheCaller) {
  const FailingCall& c = GetParam();
  ScriptEnv* entry = nullptr;
  ScriptObject* global = nullptr;
  ASSERT_TRUE(noThrow([&] {
    entry = load(qz_aot_e2eapp_stub, kAotStubLength);
    global = entry->ensureGlobal();
  }));
  std::vector<ScriptValue> argv(static_cast<size_t>(c.argc) + 1);
  argv[0] = objectToValue(global);
  for (int32_t i = 1; i <= c.argc; ++i) argv[static_cast<size_t>(i)] = c.arg(global, i);
  Multiname name(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion),
                 core()->internLatin1Chars(c.function));
  CallFrame* before = core()->currentCallFrame();
  // Called by name from the entry script's code, as its compiled body would.
  ScriptValue thrown = thrownBy([&] {
    AotFrame frame(entry);
    aotCallProperty(frame, &name, c.argc + 1, argv.data());
  });
  ASSERT_NE(thrown, 0u) << "the call succeeded";
  EXPECT_EQ(errorIdOf(thrown), c.errorId) << describe(thrown);
  EXPECT_EQ(core()->currentCallFrame(), before);
}

INSTANTIATE_TEST_SUITE_P(Calls, E2eAppFailingCallTest, ::testing::ValuesIn(kFailingCalls),
                         [](const ::testing::TestParamInfo<FailingCall>& i) { return std::string(i.param.name); });

// ---- the typed handles -----------------------------------------------------------

/// The dispatch ids the generator fixed for the typed calls of one class
/// side, and the Traits they must match once the block is loaded.
struct DispatchIdCase {
  const char* name;
  const TypedDispatchId* ids;
  size_t count;
  /// The Traits of the side, from the loaded script's global.
  Traits* (*traits)(ScriptEnv* entry, ScriptObject* global);
};

/// A class of the block, from the global of the script that defines it.
ClassClosure* classNamed(ScriptEnv* entry, PoolName name) {
  const Multiname* m = entry->abc()->pool()->precomputedMultiname(name.index);
  AotFrame frame(entry);
  ScriptObject* global = entry->findDefiningGlobal(m);
  return static_cast<ClassClosure*>(valueObject(aotGetProperty(frame, objectToValue(global), m)));
}

template <class H>
Traits* instanceTraitsOf(ScriptEnv* entry, ScriptObject*) {
  return classNamed(entry, H::kName)->instanceTable()->traits();
}
template <class H>
Traits* classTraitsOf(ScriptEnv* entry, ScriptObject*) {
  return classNamed(entry, H::kName)->traits();
}

template <size_t N>
constexpr size_t countOf(const TypedDispatchId (&)[N]) {
  return N;
}

namespace as = abc_e2eapp::as;
const DispatchIdCase kDispatchIdCases[] = {
    {"Shape", abc_e2eapp::Shape_::kDispatchIds, countOf(abc_e2eapp::Shape_::kDispatchIds),
     &instanceTraitsOf<as::Shape>},
    {"Rect", abc_e2eapp::Rect_::kDispatchIds, countOf(abc_e2eapp::Rect_::kDispatchIds), &instanceTraitsOf<as::Rect>},
    {"Circle", abc_e2eapp::Circle_::kDispatchIds, countOf(abc_e2eapp::Circle_::kDispatchIds),
     &instanceTraitsOf<as::Circle>},
    {"Counter", abc_e2eapp::Counter_::kDispatchIds, countOf(abc_e2eapp::Counter_::kDispatchIds),
     &instanceTraitsOf<as::Counter>},
    {"CounterClass", abc_e2eapp::Counter_::kStaticDispatchIds, countOf(abc_e2eapp::Counter_::kStaticDispatchIds),
     &classTraitsOf<as::Counter>},
    {"AppGlobal", abc_e2eapp::app_script_::kDispatchIds, countOf(abc_e2eapp::app_script_::kDispatchIds),
     [](ScriptEnv*, ScriptObject* global) { return global->traits(); }},
};

class E2eAppDispatchIdTest : public E2eAppTest, public ::testing::WithParamInterface<DispatchIdCase> {};

/// Typed calls go to the dispatch id the generator computed from the
/// declarations: each must be the id the loaded Traits bind the name to.
TEST_P(E2eAppDispatchIdTest, GeneratedIdsAreTheLoadedBindings) {
  const DispatchIdCase& c = GetParam();
  ScriptEnv* entry = nullptr;
  ScriptObject* global = nullptr;
  Traits* traits = nullptr;
  ASSERT_TRUE(noThrow([&] {
    entry = load(qz_aot_e2eapp_stub, kAotStubLength);
    global = entry->ensureGlobal();
    traits = c.traits(entry, global);
  }));
  ASSERT_NE(traits, nullptr);
  ASSERT_GT(c.count, 0u);
  for (size_t i = 0; i < c.count; ++i) {
    const TypedDispatchId& id = c.ids[i];
    Multiname name(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion),
                   core()->internLatin1Chars(id.name));
    Binding b = bindingOf(traits, &name);
    ASSERT_NE(bindingKind(b), BindingKind::None) << id.name;
    EXPECT_EQ(bindingId(b) + id.setter, id.id) << id.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, E2eAppDispatchIdTest, ::testing::ValuesIn(kDispatchIdCases),
                         [](const ::testing::TestParamInfo<DispatchIdCase>& i) { return std::string(i.param.name); });

#if QZ_TYPED_CHECKS
/// Checked builds stop a typed access through a handle of the wrong class,
/// naming both classes, before it reads memory by the wrong layout.
TEST_F(E2eAppTest, AHandleOfTheWrongClassStopsWithAMessage) {
  ScriptEnv* entry = nullptr;
  ScriptObject* global = nullptr;
  ASSERT_TRUE(noThrow([&] {
    entry = load(qz_aot_e2eapp_stub, kAotStubLength);
    global = entry->ensureGlobal();
  }));
  ScriptObject* circle = app::get_aCircle(global);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(as::Circle(circle).r(), 1.0);
  EXPECT_DEATH(as::Rect{circle}, "e2e.Circle used as e2e.Rect");
  EXPECT_DEATH((void)as::Rect(circle, HandleUnchecked{}).w(), "e2e.Circle used as e2e.Rect");
  // Interface handles check that the class implements the interface, or one extending it.
  ScriptObject* rect = app::get_aRect(global);
  EXPECT_EQ(as::IShape(rect).raw(), rect);
  EXPECT_EQ(as::IShape(as::ILabelled(rect)).raw(), rect);
  EXPECT_EQ(as::IShape(circle).raw(), circle);
  EXPECT_DEATH(as::ILabelled{circle}, "e2e.Circle used as e2e.ILabelled, which it does not implement");
  EXPECT_DEATH(as::IShape{global}, "used as e2e.IShape, which it does not implement");
  // A class-object handle holds its own class's object: statics are not
  // inherited, so neither a subclass's nor a base's class object passes.
  ClassClosure* rectClass = nullptr;
  ClassClosure* shapeClass = nullptr;
  ASSERT_TRUE(noThrow([&] {
    rectClass = classNamed(entry, as::Rect::kName);
    shapeClass = classNamed(entry, as::Shape::kName);
  }));
  EXPECT_EQ(as::RectClass(rectClass).raw(), rectClass);
  EXPECT_DEATH(as::ShapeClass{rectClass}, "the class object of e2e.Rect used as the class object of e2e.Shape");
  EXPECT_DEATH(as::RectClass{shapeClass}, "the class object of e2e.Shape used as the class object of e2e.Rect");
  EXPECT_DEATH(as::RectClass{circle}, "an object of class e2e.Circle used as the class object of e2e.Rect");
}
#endif

/// super.m() and super(...) enter the base's body without a frame of its
/// own: past the stack limit each raises Error 1023, as a dispatched call does.
TEST_F(E2eAppTest, SuperCallsPastTheStackLimitRaiseStackOverflow) {
  ScriptObject* global = nullptr;
  ASSERT_TRUE(noThrow([&] { global = load(qz_aot_e2eapp_stub, kAotStubLength)->ensureGlobal(); }));
  ScriptObject* rect = app::get_aRect(global);
  ASSERT_NE(rect, nullptr);
  // Rect's own environments: super.area() from Rect.area, super(...) from Rect's constructor.
  uint32_t areaId = 0;
  for (const TypedDispatchId& id : abc_e2eapp::Rect_::kDispatchIds) {
    if (std::strcmp(id.name, "area") == 0) areaId = id.id;
  }
  ASSERT_NE(areaId, 0u);
  MethodEnv* areaEnv = rect->dispatchTable()->methodEnvAt(areaId);
  MethodEnv* ctorEnv = rect->dispatchTable()->initEnv();
  ASSERT_NE(areaEnv, nullptr);
  ASSERT_NE(ctorEnv, nullptr);
  // With room left both run Shape's bodies.
  double area = -1;
  ASSERT_TRUE(noThrow([&] { area = as::Rect(rect).super_area(areaEnv); }));
  EXPECT_EQ(area, 0.0);
  String* label = core()->internLatin1Chars("again");
  int32_t overflows = core()->stackOverflows;
  char here;
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) + 64 * 1024);  // no room at all
  ScriptValue bySuperCall = thrownBy([&] { (void)as::Rect(rect).super_area(areaEnv); });
  ScriptValue bySuperCtor = thrownBy([&] { as::Shape::constructSuper(ctorEnv, rect, label); });
  core()->setStackLimit(0);
  // Outside a script's frame the test core raises the overflow by its text.
  EXPECT_EQ(describe(bySuperCall), "Error #1023");
  EXPECT_EQ(describe(bySuperCtor), "Error #1023");
  EXPECT_EQ(core()->stackOverflows, overflows + 2);
}

/// Blocks the loader refuses, and the error each gets.
struct RefusedBlock {
  const char* name;
  std::vector<uint8_t> (*bytes)();
  int32_t errorId;
};

std::vector<uint8_t> stubBytes() { return {qz_aot_e2eapp_stub, qz_aot_e2eapp_stub + kAotStubLength}; }

const RefusedBlock kRefused[] = {
    {"ShortStub", [] { auto b = stubBytes(); b.pop_back(); return b; }, 1107},
    {"LongStub", [] { auto b = stubBytes(); b.push_back(0); return b; }, 1107},
    {"UnknownDigest", [] { auto b = stubBytes(); b[kAotStubDigestOffset + 7] ^= 0x40; return b; }, 1107},
    {"PlainByteCode", [] { return std::vector<uint8_t>(qz_abc_e2eapp_bytes, qz_abc_e2eapp_bytes + qz_abc_e2eapp_length); },
     1107},
    {"VersionOnly", [] { return std::vector<uint8_t>{0, 0, 0}; }, 1107},
    {"OtherVersion", [] { auto b = stubBytes(); b[0] = 17; return b; }, 1042},
};

class E2eAppRefusedTest : public E2eAppTest, public ::testing::WithParamInterface<RefusedBlock> {};

TEST_P(E2eAppRefusedTest, IsAVerifyErrorAndLoadsNothing) {
  std::vector<uint8_t> bytes = GetParam().bytes();
  ScriptValue thrown = thrownBy([&] { load(bytes.data(), static_cast<uint32_t>(bytes.size())); });
  ASSERT_NE(thrown, 0u) << "the block was accepted";
  EXPECT_EQ(errorIdOf(thrown), GetParam().errorId) << describe(thrown);
  EXPECT_EQ(aotFindLoadedPool(&qz_aot_e2eapp_record, core()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Blocks, E2eAppRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedBlock>& i) { return std::string(i.param.name); });

// ---- API versions ---------------------------------------------------------------

/// The builtin library's unmarked public names belong to its base API
/// version, so content of every version sees them; a name marked with a
/// later version is hidden from content below it.
TEST_F(E2eAppTest, BuiltinNamesAreVisibleFromTheirApiVersionOn) {
  ScriptEnv* builtin = toplevel_->builtinClasses()->entryScript();
  auto publicAt = [&](int32_t index) { return core()->versionNamespace(core()->publicNamespace(), index); };
  Multiname number(publicAt(0), core()->internLatin1Chars("Number"));
  ScriptValue cls = 0;
  ASSERT_TRUE(noThrow([&] {
    AotFrame frame(builtin);
    ScriptObject* global = builtin->findDefiningGlobal(&number);
    ASSERT_NE(global, nullptr);
    cls = aotGetProperty(frame, objectToValue(global), &number);
  }));
  ASSERT_TRUE(isObjectValue(cls));
  Traits* statics = valueObject(cls)->traits();
  const int32_t pi = apiVersionIndexOfNumber(680);  // Number.PI is marked 680
  struct Case {
    const char* name;
    int32_t index;
    bool visible;
  };
  const Case cases[] = {
      {"MAX_VALUE", 0, true}, {"PI", 0, false}, {"PI", pi - 1, false}, {"PI", pi, true}, {"PI", kApiMaxVersion, true},
  };
  for (const Case& c : cases) {
    Multiname name(publicAt(c.index), core()->internLatin1Chars(c.name));
    EXPECT_EQ(bindingKind(bindingOf(statics, &name)) != BindingKind::None, c.visible) << c.name << " at " << c.index;
  }
}

// ---- closures made by methods of a class --------------------------------------

/// Counter's constructor keeps a closure over its parameter; its instance
/// method and static method each return one over their activation (a local
/// and a parameter). The closures are called by value, the methods by name
/// through their bridges.
class E2eAppClassClosures {
 public:
  E2eAppClassClosures(ScriptEnv* entry) : entry_(entry), frame_(entry) {}

  ScriptValue counterClass() {
    const Multiname* name = entry_->abc()->pool()->precomputedMultiname(abc_e2eapp::as::Counter::kName.index);
    ScriptObject* global = entry_->findDefiningGlobal(name);
    return aotGetProperty(frame_, objectToValue(global), name);
  }
  ScriptValue newCounter(int32_t start) {
    ScriptValue cls = counterClass();
    ScriptValue argv[2] = {cls, intToValue(start)};
    return aotConstructValue(frame_, cls, 2, argv);
  }
  ScriptValue call(ScriptValue receiver, const char* method, int32_t arg) {
    ScriptValue argv[2] = {receiver, intToValue(arg)};
    Multiname name = publicName(method);
    return aotCallProperty(frame_, &name, 2, argv);
  }
  ScriptValue get(ScriptValue object, const char* property) {
    Multiname name = publicName(property);
    return aotGetProperty(frame_, object, &name);
  }
  int32_t callClosure(ScriptValue fn) {
    ScriptValue argv[1] = {kNullObjectValue};
    return aotValueToInt32(aotCallValue(frame_, fn, 1, argv));
  }

 private:
  Multiname publicName(const char* local) {
    VmCore* core = entry_->core();
    return Multiname(core->versionNamespace(core->publicNamespace(), kApiMaxVersion), core->internLatin1Chars(local));
  }
  ScriptEnv* entry_;
  AotFrame frame_;
};

/// Calls the closures in an interleaved order: each sees its own activation.
/// The values it got, in call order.
std::vector<int32_t> runClassClosures(ScriptEnv* entry) {
  E2eAppClassClosures app(entry);
  std::vector<int32_t> seen;
  ScriptValue counter = app.newCounter(10);
  ScriptValue byThree = app.call(counter, "counter", 3);
  ScriptValue byFive = app.call(counter, "counter", 5);
  ScriptValue fromFour = app.call(app.counterClass(), "countdown", 4);
  for (int i = 0; i < 3; ++i) seen.push_back(app.callClosure(byThree));
  seen.push_back(app.callClosure(byFive));
  for (int i = 0; i < 3; ++i) seen.push_back(app.callClosure(fromFour));
  seen.push_back(app.callClosure(byThree));
  seen.push_back(app.callClosure(byFive));
  ScriptValue other = app.newCounter(7);
  seen.push_back(app.callClosure(app.get(counter, "again")));
  seen.push_back(app.callClosure(app.get(other, "again")));
  return seen;
}

const std::vector<int32_t> kClassClosureValues = {13, 16, 19, 15, 3, 2, 1, 22, 20, 10, 7};

TEST_F(E2eAppTest, ClosuresOfClassMethodsKeepTheirActivations) {
  std::vector<int32_t> seen;
  ASSERT_TRUE(noThrow([&] { seen = runClassClosures(load(qz_aot_e2eapp_stub, kAotStubLength)); }));
  EXPECT_EQ(seen, kClassClosureValues);
}

TEST_P(E2eAppCollectorTest, ClosuresOfClassMethodsKeepTheirActivationsWhileCollected) {
  if (gc()->isIncremental()) {
    beginFreshCycle();
    ASSERT_TRUE(gc()->isMarking());
  }
  std::vector<int32_t> seen;
  ASSERT_TRUE(noThrow([&] { seen = runClassClosures(load(qz_aot_e2eapp_stub, kAotStubLength)); }));
  while (gc()->isMarking()) gc()->collectionWork();
  EXPECT_EQ(seen, kClassClosureValues);
}

// ---- a second block using the first one's classes --------------------------------

namespace more = abc_e2emore::use_script_;

/// The second block's entry script, loaded after the application block
/// into the same domain; its global (null when either raised).
class E2eMoreTest : public E2eAppTest {
 protected:
  ScriptObject* loadBoth() {
    ScriptObject* global = nullptr;
    if (!noThrow([&] {
          app_ = load(qz_aot_e2eapp_stub, kAotStubLength)->ensureGlobal();
          more_ = load(qz_aot_e2emore_stub, kAotStubLength);
          global = more_->ensureGlobal();
        }))
      return nullptr;
    return global;
  }
  /// Calls function `fn` of the second block's entry script with `arg`.
  ScriptValue call(const char* fn, ScriptValue arg, ScriptValue* thrown) {
    ScriptValue argv[2] = {objectToValue(more_->ensureGlobal()), arg};
    Multiname name(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion), core()->internLatin1Chars(fn));
    ScriptValue result = 0;
    CallFrame* before = core()->currentCallFrame();
    *thrown = thrownBy([&] {
      AotFrame frame(more_);
      result = aotCallProperty(frame, &name, 2, argv);
    });
    EXPECT_EQ(core()->currentCallFrame(), before);
    return result;
  }
  ScriptObject* app_ = nullptr;
  ScriptEnv* more_ = nullptr;
};

TEST_F(E2eMoreTest, ItsBodiesUseTheFirstBlocksClassesThroughTheirHandles) {
  ScriptObject* global = loadBoth();
  ASSERT_NE(global, nullptr);
  // Construction, a field store, a dispatched call, an accessor, an
  // interface call, a subclass of Rect whose override Rect's code reaches
  // and whose super call enters it, static fields and a static method.
  EXPECT_EQ(text(more::get_results(global)), kMoreResults);
  // The Square is a Rect of the first block, its own field after Rect's.
  ScriptObject* square = more::get_aSquare(global);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(as::Rect(square).w(), 5.0);
  EXPECT_EQ(text(as::Rect(square).unit()), "cm");
  EXPECT_EQ(text(abc_e2emore::as::Square(square).tag()), "sq");
  EXPECT_EQ(abc_e2emore::Square_::kSlot_tag, abc_e2eapp::Rect_::kSlot_unit + 1);
}

/// The classes of the first block the second one's bodies name are names
/// of its own pool: its frame finds them through its own definition cells,
/// filled on first use.
TEST_F(E2eMoreTest, ItFindsTheFirstBlocksClassesThroughItsOwnCells) {
  ScriptObject* global = loadBoth();
  ASSERT_NE(global, nullptr);
  LoadedAbc* abc = more_->abc();
  const PoolName rect = abc_e2emore::kUsedClassName<as::Rect>;
  const PoolName shape = abc_e2emore::kUsedClassName<as::Shape>;
  const PoolName counter = abc_e2emore::kUsedClassName<as::Counter>;
  const std::pair<PoolName, const char*> names[] = {{rect, "Rect"}, {shape, "Shape"}, {counter, "Counter"}};
  for (const auto& [n, text] : names) {
    ASSERT_NE(n.index, 0u) << text;
    EXPECT_TRUE(abc->pool()->precomputedMultiname(n.index)->name()->equalsCString(text)) << text;
  }
  EXPECT_EQ(abc_e2emore::kUsedClassName<as::ILabelled>.index, 0u);  // named by no body
  AotFrame frame(more_);
  ScriptObject* rectGlobal = more_->findDefiningGlobal(abc->pool()->precomputedMultiname(rect.index));
  EXPECT_EQ(abc->definitionCells()->cell(rect.index), rectGlobal);
  EXPECT_NE(abc->definitionCells()->cell(shape.index), nullptr);
  EXPECT_NE(abc->definitionCells()->cell(counter.index), nullptr);
}

/// Square's dispatch ids, fixed by the generator over Rect's declarations,
/// are the bindings the loaded Traits give.
TEST_F(E2eMoreTest, ItsSubclassDispatchIdsAreTheLoadedBindings) {
  ScriptObject* global = loadBoth();
  ASSERT_NE(global, nullptr);
  Traits* traits = more::get_aSquare(global)->traits();
  size_t checked = 0;
  for (const TypedDispatchId& id : abc_e2emore::Square_::kDispatchIds) {
    Multiname name(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion),
                   core()->internLatin1Chars(id.name));
    Binding b = bindingOf(traits, &name);
    ASSERT_NE(bindingKind(b), BindingKind::None) << id.name;
    EXPECT_EQ(bindingId(b) + id.setter, id.id) << id.name;
    ++checked;
  }
  EXPECT_EQ(checked, 2u);  // area and describe
}

/// Typed access to the first block's classes from the second raises what
/// compiled code raises: the cast TypeError 1034, a null receiver 1009.
TEST_F(E2eMoreTest, ItsCastsAndNullReceiversRaiseTheirErrors) {
  ScriptObject* global = loadBoth();
  ASSERT_NE(global, nullptr);
  ScriptValue square = objectToValue(more::get_aSquare(global));
  ScriptValue circle = objectToValue(app::get_aCircle(app_));
  ScriptValue thrown = 0;
  EXPECT_EQ(call("castToRect", square, &thrown), square);
  EXPECT_EQ(thrown, 0u) << describe(thrown);
  EXPECT_EQ(call("castToRect", kNullObjectValue, &thrown), kNullObjectValue);
  EXPECT_EQ(thrown, 0u) << describe(thrown);
  struct Case {
    const char* fn;
    ScriptValue arg;
    int32_t errorId;
  };
  const Case cases[] = {
      {"castToRect", circle, 1034},
      {"castToRect", intToValue(3), 1034},
      {"labelOf", kNullObjectValue, 1009},
      {"areaOf", kNullObjectValue, 1009},
  };
  for (const Case& c : cases) {
    call(c.fn, c.arg, &thrown);
    ASSERT_NE(thrown, 0u) << c.fn << " succeeded";
    EXPECT_EQ(errorIdOf(thrown), c.errorId) << c.fn << ": " << describe(thrown);
  }
}

/// Without the first block in the core the second one cannot load: an
/// error of the script, not a crash.
TEST_F(E2eMoreTest, WithoutTheFirstBlockItsUseIsAnError) {
  ScriptValue thrown = thrownBy([&] { load(qz_aot_e2emore_stub, kAotStubLength)->ensureGlobal(); });
  ASSERT_NE(thrown, 0u) << "the second block ran without the first";
  // Square's base class is not found.
  EXPECT_EQ(errorIdOf(thrown), 1014) << describe(thrown);
}

#endif  // QZ_E2E_HAVE_BLOCKS

}  // namespace
}  // namespace qz
