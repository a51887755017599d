// The API block as subsystems build it: files of several folders on one
// ordered list, numbered classes, a class of one file extending another's.
// An example block (apiblock/) stands in for the subsystems' files.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apiexample/Gauge.h"
#include "apiexample_block.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiClasses.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

// Installs the example block as the API library for the test's lifetime.
struct ExampleBlock {
  PlayerVmCore::ApiBlock block;
  ExampleBlock() {
    block.record = &qz_aot_apiexample_record;
    block.nativeMethods = qz_aot_apiexample_nativeMethods;
    block.nativeClasses = qz_aot_apiexample_nativeClasses;
    block.packages = qz_aot_apiexample_packages;
    block.methodCount = static_cast<uint32_t>(abc_apiexample::kMethodCount);
    block.classCount = static_cast<uint32_t>(abc_apiexample::kClassCount);
    block.numberedClasses = qz_aot_apiexample_numberedClasses;
    PlayerVmCore::setApiBlock(&block);
  }
  ~ExampleBlock() { PlayerVmCore::setApiBlock(nullptr); }
};

// Runs `body` in a new player's toplevel, the example block installed as the API library.
template <class Body>
void inExampleToplevel(Body&& body) {
  ExampleBlock example;
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    body(core, core->makeToplevelForDomain(nullptr));
  });
}

TEST(ApiBlockTest, ClassesFollowTheListAndNumbersFollowTheDeclarations) {
  EXPECT_EQ(abc_apiexample::kClass_Counter, 0);
  EXPECT_EQ(abc_apiexample::kClass_Doubler, 1);
  ExampleBlock example;
  EXPECT_EQ(apiClassBlockIndex(5), abc_apiexample::kClass_Counter);
  EXPECT_EQ(apiClassBlockIndex(0), -1);  // the real block's number 0 is not in this one
  PlayerVmCore::setApiBlock(nullptr);
  EXPECT_EQ(apiClassBlockIndex(ApiClass::StackOverflowError), abc_apilib::kClass_StackOverflowError);
  EXPECT_EQ(apiClassBlockIndex(5), -1);
}

TEST(ApiBlockTest, AnUpperFilesClassExtendsALowerFilesAndCallsItsNatives) {
  inExampleToplevel([&](PlayerVmCore* core, PlayerToplevel* top) {
    // The upper class first: defining it defines its base from the other file.
    ClassClosure* doubler = top->apiClasses()->get(abc_apiexample::kClass_Doubler);
    ClassClosure* counter = top->apiClasses()->peek(abc_apiexample::kClass_Counter);
    ASSERT_NE(doubler, nullptr);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(top->apiClass(5), counter);
    EXPECT_EQ(doubler->instanceTraits()->base(), counter->instanceTraits());

    auto bump = [&](ScriptValue obj, int32_t by) {
      Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("bump"));
      ScriptValue argv[2] = {obj, intToValue(by)};
      return valueToNumber(top->callProperty(obj, &m, 1, argv, top->dispatchTableOf(obj)));
    };
    auto field = [&](ScriptValue obj, const char* name) {
      return valueToNumber(top->getPublicProperty(obj, core->internLatin1Chars(name)));
    };
    ScriptValue receiver[1] = {};
    ScriptValue c = counter->construct(0, receiver);
    ScriptValue d = doubler->construct(0, receiver);
    // Declared initial values: the base's through the subclass constructor too.
    EXPECT_EQ(field(c, "count"), 1);
    EXPECT_EQ(field(d, "count"), 1);
    EXPECT_EQ(bump(c, 3), 4);
    EXPECT_EQ(bump(d, 3), 7);  // the override, dispatched through the base's method
    EXPECT_EQ(field(d, "steps"), 1);
  });
}

// A getter marked as only returning its field is read as the field, with the getter's answer; an override of it
// is another method, unmarked, and is called.
TEST(ApiBlockTest, AGetterThatOnlyReturnsAFieldIsReadAsTheFieldAndItsOverrideIsCalled) {
  inExampleToplevel([&](PlayerVmCore* core, PlayerToplevel* top) {
    ClassClosure* gauge = top->apiClasses()->get(abc_apiexample::kClass_Gauge);
    ClassClosure* half = top->apiClasses()->get(abc_apiexample::kClass_HalfGauge);
    ASSERT_NE(gauge, nullptr);
    ASSERT_NE(half, nullptr);
    Multiname level(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("level"));
    // The getter's method as the object's table holds it, and the read through the getter's own call.
    auto getterOf = [&](ScriptValue obj) {
      DispatchTable* table = top->dispatchTableOf(obj);
      return table->methodEnv(bindingId(top->getBinding(table->traits(), &level)))->method();
    };
    auto called = [&](ScriptValue obj) {
      DispatchTable* table = top->dispatchTableOf(obj);
      ScriptValue receiver[1] = {obj};
      return table->methodEnv(bindingId(top->getBinding(table->traits(), &level)))->call(0, receiver);
    };
    for (int32_t value : {0, -7, 41, 0x7FFFFFFF}) {
      SCOPED_TRACE(value);
      ScriptValue argv[2] = {kUndefinedValue, intToValue(value)};
      ScriptValue g = gauge->construct(1, argv);
      ScriptValue h = half->construct(1, argv);
      EXPECT_NE(getterOf(g)->fieldReader(), nullptr);
      EXPECT_EQ(getterOf(h)->fieldReader(), nullptr);
      EXPECT_EQ(top->getProperty(g, &level, top->dispatchTableOf(g)), intToValue(value));
      EXPECT_EQ(top->getProperty(g, &level, top->dispatchTableOf(g)), called(g));
      EXPECT_EQ(top->getProperty(h, &level, top->dispatchTableOf(h)), intToValue(value / 2));
      EXPECT_EQ(top->getProperty(h, &level, top->dispatchTableOf(h)), called(h));
    }
  });
}

// The field reader a read keeps next to a getter's binding goes when the table's environment at the getter's id is
// set again: the read then answers what the new environment's getter does (another field's), and the old again.
TEST(ApiBlockTest, AKeptFieldReaderGoesWhenTheTablesGetterIsSetAgain) {
  inExampleToplevel([&](PlayerVmCore* core, PlayerToplevel* top) {
    ClassClosure* gauge = top->apiClasses()->get(abc_apiexample::kClass_Gauge);
    ASSERT_NE(gauge, nullptr);
    ScriptValue argv[2] = {kUndefinedValue, intToValue(41)};
    ScriptValue g = gauge->construct(1, argv);
    abc_apiexample::as::Gauge(valueObject(g))._count(9);
    DispatchTable* table = top->dispatchTableOf(g);
    Multiname level(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("level"));
    Multiname count(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("count"));
    const uint32_t levelId = bindingId(top->getBinding(table->traits(), &level));
    MethodEnv* levelEnv = table->methodEnv(levelId);
    MethodEnv* countEnv = table->methodEnv(bindingId(top->getBinding(table->traits(), &count)));
    ASSERT_NE(levelEnv->method()->fieldReader(), nullptr);
    ASSERT_NE(countEnv->method()->fieldReader(), levelEnv->method()->fieldReader());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(top->getProperty(g, &level, table), intToValue(41)) << i;
    table->setMethodEnv(levelId, countEnv);
    ScriptValue receiver[1] = {g};
    const ScriptValue counted = countEnv->call(0, receiver);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(top->getProperty(g, &level, table), counted) << i;
    table->setMethodEnv(levelId, levelEnv);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(top->getProperty(g, &level, table), intToValue(41)) << i;
  });
}

// The reader of a getter that only returns a field tags the field by its declared type: for every kind a field
// holds (nulls and the ends of each range among them) a read by name answers what the getter's own call does.
TEST(ApiBlockTest, AFieldsReaderAnswersWhatItsGetterDoesForEveryKind) {
  inExampleToplevel([&](PlayerVmCore* core, PlayerToplevel* top) {
    ClassClosure* gauge = top->apiClasses()->get(abc_apiexample::kClass_Gauge);
    ASSERT_NE(gauge, nullptr);
    ScriptValue argv[2] = {kUndefinedValue, intToValue(3)};
    ScriptValue g = gauge->construct(1, argv);
    ScriptValue other = gauge->construct(1, argv);
    abc_apiexample::as::Gauge h(valueObject(g));
    String* text = core->internLatin1Chars("text");
    struct Case {
      const char* getter;
      std::function<void()> store;
    };
    const Case cases[] = {
        {"label", [&] { h._label(text); }},
        {"label", [&] { h._label(nullptr); }},
        {"open", [&] { h._open(true); }},
        {"open", [&] { h._open(false); }},
        {"count", [&] { h._count(0xFFFFFFFFu); }},
        {"count", [&] { h._count(0); }},
        {"tag", [&] { h._tag(kUndefinedValue); }},
        {"tag", [&] { h._tag(intToValue(-5)); }},
        {"tag", [&] { h._tag(stringToValue(text)); }},
        {"tag", [&] { h._tag(other); }},
        {"note", [&] { h._note(kNullObjectValue); }},
        {"note", [&] { h._note(other); }},
        {"next", [&] { h._next(abc_apiexample::as::Gauge(valueObject(other))); }},
        {"next", [&] { h._next(nullptr); }},
        {"kind", [&] { h._kind(gauge); }},
        {"kind", [&] { h._kind(nullptr); }},
        {"scale", [&] { h._scale(0.25); }},
        {"scale", [&] { h._scale(-1e300); }},
        {"level", [&] { h._level(-0x7FFFFFFF - 1); }},
    };
    DispatchTable* table = top->dispatchTableOf(g);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.getter);
      c.store();
      Multiname name(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(c.getter));
      MethodEnv* env = table->methodEnv(bindingId(top->getBinding(table->traits(), &name)));
      EXPECT_NE(env->method()->fieldReader(), nullptr);
      ScriptValue receiver[1] = {g};
      const ScriptValue called = env->call(0, receiver);
      const ScriptValue read = top->getProperty(g, &name, table);
      if (std::string(c.getter) == "scale") {
        EXPECT_EQ(valueToNumber(read), valueToNumber(called));
      } else {
        EXPECT_EQ(read, called);
      }
    }
  });
}

}  // namespace
}  // namespace qz
