/*
 * Checks the constants of the Endian class and the trace levels and listener behind the Trace
 * class, reading and calling their public statics as script would. Each test starts a PlayerWorld,
 * enters the player and takes the class from a newly made toplevel. Trace is exercised twice:
 * first with no debugger set by the test, then with one whose record the same calls must write to
 * and read from.
 */
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

// A player toplevel and the means to read and call the public statics of
// one API class.
struct ApiClassFixture {
  PlayerVmCore* core;
  PlayerToplevel* top;
  // Tests assert that this is non-null before any get or call, because both use it as the
  // receiver.
  ClassClosure* cls;

  // A method's name yields its function as a value, which is how the tests obtain something to
  // pass to setListener.
  ScriptValue get(const char* name) {
    return top->getPublicProperty(objectToValue(cls), core->internLatin1Chars(name));
  }
  std::string text(const char* name) { return test::textOf(valueToString(core, get(name))); }
  // argv[0] is the receiver and the arguments follow from argv[1], while argc counts the arguments
  // alone: setLevel(4, 1) gives argc 2 with three slots filled. The array has four slots, so pass
  // at most three arguments.
  ScriptValue call(const char* name, std::initializer_list<ScriptValue> args) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    ScriptValue argv[4] = {objectToValue(cls)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(objectToValue(cls), &m, argc, argv, top->dispatchTableOf(objectToValue(cls)));
  }
};

ApiClassFixture apiClass(Player& player, int32_t blockIndex) {
  PlayerVmCore* core = test::vmCoreOf(player);
  PlayerToplevel* top = core->makeToplevelForDomain(nullptr);
  return {core, top, top->apiClasses()->get(static_cast<uint32_t>(blockIndex))};
}

TEST(ApiUtilityClassesTest, EndianNamesTheTwoByteOrders) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    ApiClassFixture endian = apiClass(world.player(), abc_apilib::kClass_Endian);
    ASSERT_NE(endian.cls, nullptr);
    EXPECT_EQ(endian.text("BIG_ENDIAN"), "bigEndian");
    EXPECT_EQ(endian.text("LITTLE_ENDIAN"), "littleEndian");
  });
}

TEST(ApiUtilityClassesTest, TraceConstantsAndLevelsPerTarget) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    ApiClassFixture trace = apiClass(world.player(), abc_apilib::kClass_Trace);
    ASSERT_NE(trace.cls, nullptr);
    // Levels run from 0 to 4 and targets are 1 and 2, so the numbers overlap: METHODS and FILE are
    // both 1. Position decides the meaning, since setLevel takes the level first and the target
    // second.
    const std::pair<const char*, double> constants[] = {
        {"OFF", 0}, {"METHODS", 1}, {"METHODS_WITH_ARGS", 2}, {"METHODS_AND_LINES", 3},
        {"METHODS_AND_LINES_WITH_ARGS", 4}, {"FILE", 1}, {"LISTENER", 2}};
    for (const auto& [name, value] : constants) EXPECT_EQ(valueToNumber(trace.get(name)), value) << name;
    // Without a target, both natives mean the listener (2).
    trace.call("setLevel", {intToValue(3)});
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {})), 3);
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {intToValue(2)})), 3);
    // Setting the listener's level to 3 left the file level at its initial 0.
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {intToValue(1)})), 0);
    trace.call("setLevel", {intToValue(4), intToValue(1)});
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {intToValue(1)})), 4);
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {})), 3);
    // An unknown target keeps nothing.
    trace.call("setLevel", {intToValue(2), intToValue(7)});
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {intToValue(7)})), 0);
    // The listener is kept as given.
    EXPECT_TRUE(isNullValue(trace.call("getListener", {})));
    ScriptValue listener = trace.get("getLevel");  // any function will do
    trace.call("setListener", {listener});
    EXPECT_EQ(trace.call("getListener", {}), listener);
  });
}

// The VM debugger's trace record as the core's debugger keeps it.
class TraceRecord final : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
  // The flag picks the field, true for listenerLevel and false for fileLevel, and traceLevel reads
  // by the same rule, so the two levels stay independent.
  void setTraceLevel(int32_t level, bool listener) override { (listener ? listenerLevel : fileLevel) = level; }
  int32_t traceLevel(bool listener) const override { return listener ? listenerLevel : fileLevel; }
  void setTraceListener(ScriptObject* f) override { listener = f; }
  ScriptObject* traceListener() const override { return listener; }
  int32_t fileLevel = 0, listenerLevel = 0;
  ScriptObject* listener = nullptr;  // the test's function, alive on its stack
};

// With a VM debugger the levels and the listener are its trace record's
// (which its method and line traces use): FILE is the console level, any
// other target the listener's.
TEST(ApiUtilityClassesTest, TraceLevelsAndListenerGoToTheDebuggersTraceRecord) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    ApiClassFixture trace = apiClass(world.player(), abc_apilib::kClass_Trace);
    ASSERT_NE(trace.cls, nullptr);
    TraceRecord record;
    trace.core->setDebugger(&record);
    trace.call("setLevel", {intToValue(3)});
    EXPECT_EQ(record.listenerLevel, 3);
    trace.call("setLevel", {intToValue(4), intToValue(1)});
    EXPECT_EQ(record.fileLevel, 4);
    // Target 7 is not FILE, so it replaces the listener's 3 with 2. The same call without a
    // debugger is dropped.
    trace.call("setLevel", {intToValue(2), intToValue(7)});
    EXPECT_EQ(record.listenerLevel, 2);
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {intToValue(1)})), 4);
    EXPECT_EQ(valueToNumber(trace.call("getLevel", {})), 2);
    ScriptValue listener = trace.get("getLevel");
    trace.call("setListener", {listener});
    EXPECT_EQ(objectToValue(record.listener), listener);
    EXPECT_EQ(trace.call("getListener", {}), listener);
    // A script null reaches the debugger as nullptr and reads back as null, which is how a
    // listener is removed.
    trace.call("setListener", {kNullObjectValue});
    EXPECT_EQ(record.listener, nullptr);
    EXPECT_TRUE(isNullValue(trace.call("getListener", {})));
    // The record lives on this stack, so the core has to let go of its pointer before the lambda
    // returns.
    trace.core->setDebugger(nullptr);
  });
}

}  // namespace
}  // namespace qz
