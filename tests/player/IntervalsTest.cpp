// setInterval, setTimeout and their clears on the virtual clock: a movie's
// script sets them up with the test block's tick function, the player's
// timer passes fire them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "apilib/SetIntervalTimer.h"
#include "apilib_classes.h"
#include "player/PlayerTimers.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "playertest_block.h"
#include "support/player/PlayerTestBlock.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::TestScriptMovie;
using test::Thrown;

class IntervalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::playerTestBlockHooks() = test::PlayerTestBlockHooks{};
    registerAotStubRecord(&qz_aot_playertest_record);
    core = test::vmCoreOf(world.player());
    world.start();
    inPlayer(world.player(), [&] {
      domain = std::make_unique<ScriptDomainRecord>(world.player().collector());
      movie = std::make_unique<TestScriptMovie>(world.player().collector(), &world.player(), domain.get());
      core->loadAbcBlock(qz_aot_playertest_stub, kAotStubLength, movie.get(), false);
    });
  }
  void TearDown() override {
    inPlayer(world.player(), [&] {
      movie.reset();
      domain.reset();
    });
    unregisterAotStubRecord(&qz_aot_playertest_record);
  }

  // Runs `body` as the movie's script; answers what it threw.
  template <class Body>
  Thrown fromMovie(Body&& body) {
    Thrown thrown;
    inPlayer(world.player(), [&] {
      CallFrame frame;
      frame.setCodeContext(core->movieScriptContext(movie.get()));
      frame.enter(core);
      guardScript(
          core, kTryFrameNative, [&] { body(); },
          [&](ThrownValue* record) { thrown = test::describeThrown(core, record->value()); });
      frame.exit(core);
    });
    return thrown;
  }
  // The definition `name` of package `package` as the movie sees it.
  ScriptValue definition(const char* package, const char* name, ScriptObject** global) {
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(
        core->internLatin1Chars(package), static_cast<uint32_t>(NamespaceKind::Public), core->apiVersion()));
    Multiname mn(ns, core->internLatin1Chars(name));
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(movie->scriptState().domainEnvironment(), mn);
    EXPECT_NE(script, nullptr) << name;
    *global = script->ensureGlobal();
    return domain->toplevel()->getProperty(objectToValue(*global), &mn, (*global)->dispatchTable());
  }
  ScriptValue call(const char* name, std::initializer_list<ScriptValue> args) {
    ScriptObject* global = nullptr;
    ScriptValue fn = definition("pryle.utils", name, &global);
    ScriptValue argv[6] = {kNullObjectValue};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return valueObject(fn)->call(argc, argv);
  }
  ScriptValue tick() {
    ScriptObject* global = nullptr;
    return definition("playertest", "tick", &global);
  }
  ScriptValue str(const char* text) { return stringToValue(core->newStringFromCString(text)); }
  // setInterval (or setTimeout) of tick with `args` (texts; "#n" is the
  // integer n); the id.
  uint32_t set(const char* function, double delay, std::initializer_list<const char*> args) {
    uint32_t id = 0;
    Thrown t = fromMovie([&] {
      ScriptObject* global = nullptr;
      ScriptValue fn = definition("pryle.utils", function, &global);
      ScriptValue argv[8] = {kNullObjectValue, tick(), doubleToValue(core, delay)};
      int32_t argc = 2;
      for (const char* a : args) argv[++argc] = a[0] == '#' ? intToValue(std::atoi(a + 1)) : str(a);
      id = static_cast<uint32_t>(valueToNumber(valueObject(fn)->call(argc, argv)));
    });
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
    return id;
  }
  void clear(const char* function, uint32_t id) {
    Thrown t = fromMovie([&] { call(function, {uintToValue(id)}); });
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  }
  // Advances the clock and runs one full timer pass.
  void advance(int32_t ms) {
    world.player().clock += ms;
    inPlayer(world.player(), [&] { world.player().intervalTimers().runTimers(world.player()); });
  }
  std::string ticks() {
    std::string s;
    for (const std::string& t : test::playerTestBlockHooks().ticks) s += (s.empty() ? "" : " ") + ("[" + t + "]");
    test::playerTestBlockHooks().ticks.clear();
    return s;
  }
  // Whether the intervals list still holds an entry for `id`.
  bool listed(uint32_t id) {
    bool held = false;
    inPlayer(world.player(), [&] {
      auto* top = static_cast<PlayerToplevel*>(domain->toplevel());
      ClassClosure* cls = top->apiClasses()->get(abc_apilib::kClass_SetIntervalTimer);
      ArrayObject* intervals = abc_apilib::SetIntervalTimer_::get_static_intervals(cls);
      held = intervals && isObjectValue(intervals->getByIndex(id - 1));
    });
    return held;
  }

  PlayerWorld world;
  PlayerVmCore* core = nullptr;
  std::unique_ptr<ScriptDomainRecord> domain;
  std::unique_ptr<TestScriptMovie> movie;
};

TEST_F(IntervalsTest, IntervalsRepeatTimeoutsRunOnceAndIdsAreNeverReused) {
  uint32_t every = set("setInterval", 100, {"a", "#1"});
  uint32_t once = set("setTimeout", 50, {"b"});
  EXPECT_EQ(every, 1u);
  EXPECT_EQ(once, 2u);
  advance(50);
  EXPECT_EQ(ticks(), "[b]");
  EXPECT_FALSE(listed(once));  // a timeout leaves the list once it has run
  advance(50);
  EXPECT_EQ(ticks(), "[a,1]");
  advance(100);
  EXPECT_EQ(ticks(), "[a,1]");
  clear("clearInterval", every);
  clear("clearInterval", every);  // a second clear does nothing
  clear("clearTimeout", 99);      // nor does an id nobody holds
  advance(100);
  EXPECT_EQ(ticks(), "");
  EXPECT_FALSE(listed(every));
  EXPECT_EQ(set("setTimeout", 10, {}), 3u);
}

TEST_F(IntervalsTest, ClearTimeoutBeforeItRunsAndTheTwoClearsAreOne) {
  uint32_t once = set("setTimeout", 30, {"never"});
  uint32_t every = set("setInterval", 30, {"gone"});
  clear("clearTimeout", once);
  clear("clearTimeout", every);  // clears an interval as well
  advance(60);
  EXPECT_EQ(ticks(), "");
}

// A closure that throws is reported as uncaught and the other timers go on;
// the timeout's entry stays (the deletion after its call did not run).
TEST_F(IntervalsTest, AThrowingClosureIsReportedAndOtherTimersGoOn) {
  uint32_t failing = set("setTimeout", 20, {"x"});
  test::playerTestBlockHooks().tickThrows = true;
  advance(20);
  test::playerTestBlockHooks().tickThrows = false;
  EXPECT_EQ(ticks(), "[x]");
  EXPECT_TRUE(listed(failing));
  bool reported = false;
  for (const std::string& line : world.player().traceLines) reported |= line.find("1065") != std::string::npos;
  EXPECT_TRUE(reported);
  uint32_t every = set("setInterval", 40, {"y"});
  advance(40);
  EXPECT_EQ(ticks(), "[y]");  // the timeout ran once
  clear("clearInterval", every);
  clear("clearTimeout", failing);
}

TEST_F(IntervalsTest, ATimerWithoutOtherReferencesStillFires) {
  set("setInterval", 25, {"kept"});
  inPlayer(world.player(), [&] { world.player().collector()->collect(); });
  advance(25);
  EXPECT_EQ(ticks(), "[kept]");
}

}  // namespace
}  // namespace qz
