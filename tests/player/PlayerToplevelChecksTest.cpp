/*
 * Exercises the argument checks, enum lookups, array conversion and caller lookup of
 * PlayerToplevel against a real VM core. The fixture makes one toplevel, keeps it alive through a
 * collector root and runs each check inside the player, where scripts would call it. Failing
 * checks are caught and compared by class, id and message; passing ones are compared by the value
 * they answer. Whether a debugger is attached decides how much text a message carries, so tests
 * that compare full texts attach one first.
 */
#include "player/PlayerToplevel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "player/PlayerConstantStrings.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::textOf;
using test::Thrown;
using test::thrownIn;

// Attached, a debugger makes messages carry their texts and arguments.
class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

// Each test gets its own world, core and toplevel. No debugger is attached at the start, so a test
// that needs message texts calls attachDebugger itself.
class PlayerToplevelChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = test::vmCoreOf(world_.player());
    ASSERT_NE(core_, nullptr);
    // Making a toplevel allocates in the player's collector, so it happens inside the player like
    // the checks do.
    inPlayer(player(), [&] { top_ = core_->makeToplevelForDomain(nullptr); });
    ASSERT_NE(top_, nullptr);
    // The toplevel is named by a field of the fixture, not by a local on the stack. Registering
    // the bytes of that field as a root holds the toplevel from one entry into the player to the
    // next.
    root_ = new CollectorRoot(player().collector(), &top_, sizeof(top_));
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so debugger_ goes before world_; the core must let
    // go of it first.
    core_->setDebugger(nullptr);
    // Must go while the world, and with it the collector it was registered with, still exists.
    delete root_;
  }
  Player& player() { return world_.player(); }
  void attachDebugger() { core_->setDebugger(&debugger_); }
  String* str(const char* text) { return core_->newStringFromCString(text); }
  // Runs the body inside the player and hands back what it threw; the result's thrown flag stays
  // false if the body returned normally.
  template <class Body>
  Thrown thrown(Body&& body) {
    return thrownIn(player(), std::forward<Body>(body));
  }

  PlayerWorld world_;
  PlayerVmCore* core_ = nullptr;
  PlayerToplevel* top_ = nullptr;
  CollectorRoot* root_ = nullptr;
  QuietDebugger debugger_;
};

// The entry with the null name ends the table; its 0 is not a value of the enum.
const PlayerToplevel::EnumName kQualities[] = {{"low", 0}, {"medium", 1}, {"high", 2}, {nullptr, 0}};

TEST_F(PlayerToplevelChecksTest, FailedChecksRaiseThePlayersErrors) {
  attachDebugger();
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* className;
    int32_t id;
    const char* message;
  };
  // The bodies make their strings when they run, inside the player, and not while this table is
  // being built.
  const Case cases[] = {
      {"null argument", [&] { top_->checkNullArgument(kNullObjectValue, "target"); }, "TypeError", 2007,
       "Error #2007: Parameter target must be non-null."},
      {"negative", [&] { top_->checkNonNegative(-3, "index"); }, "RangeError", 2027,
       "Error #2027: Parameter index must be a non-negative number; got -3."},
      {"too few", [&] { top_->checkArgumentCount(1, 2); }, "ArgumentError", 2001,
       "Error #2001: Too few arguments were specified; got 1, 2 expected."},
      {"null enum", [&] { top_->checkEnumValue(kQualities, "quality", nullptr); }, "TypeError", 2007,
       "Error #2007: Parameter quality must be non-null."},
      {"unknown enum", [&] { top_->checkEnumValue(kQualities, "quality", str("best")); }, "ArgumentError", 2008,
       "Error #2008: Parameter quality must be one of the accepted values."},
      {"no name", [&] { top_->enumNameOf(kQualities, "quality", 7); }, "ArgumentError", 2008,
       "Error #2008: Parameter quality must be one of the accepted values."},
      {"blend mode", [&] { top_->blendModeIndex(str("glow")); }, "ArgumentError", 2008,
       "Error #2008: Parameter blendMode must be one of the accepted values."},
      {"no array", [&] {
         // The int 3 is not an array, so the call raises an error instead of filling the buffer.
         float out[2];
         top_->arrayToFloats(intToValue(3), out, 2);
       },
       "ArgumentError", 2005, "Error #2005: Parameter 0 is of the incorrect type. Should be type Array."},
      {"no player code", [&] { top_->currentScriptContext(); }, "SecurityError", 2000,
       "Error #2000: No active security context."},
  };
  // The first row that does not throw ends the test, since its other fields would mean nothing.
  for (const Case& c : cases) {
    Thrown t = thrown(c.body);
    ASSERT_TRUE(t.thrown) << c.what;
    EXPECT_EQ(t.className, c.className) << c.what;
    EXPECT_EQ(t.id, c.id) << c.what;
    EXPECT_EQ(t.message, c.message) << c.what;
  }
}

TEST_F(PlayerToplevelChecksTest, WithoutADebuggerTheMessageIsTheNumberAlone) {
  // One argument is missing here just as in the full-text row of the test above, but with no
  // debugger the counts 0 and 1 do not appear in the message.
  Thrown t = thrown([&] { top_->checkArgumentCount(0, 1); });
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.message, "Error #2001");
  inPlayer(player(), [&] {
    // The arguments fill the message in order: the first follows "got", the second comes before
    // "expected".
    String* args[2] = {str("1"), str("2")};
    EXPECT_EQ(textOf(core_->buildErrorMessage(2001, args, 2)), "Error #2001");
    // The same number and arguments as just before: attaching the debugger is all that changes the
    // text.
    attachDebugger();
    EXPECT_EQ(textOf(core_->buildErrorMessage(2001, args, 2)),
              "Error #2001: Too few arguments were specified; got 1, 2 expected.");
    // Missing arguments write nothing; the VM's table answers numbers the player's lacks.
    EXPECT_EQ(textOf(core_->buildErrorMessage(2001, args, 1)),
              "Error #2001: Too few arguments were specified; got 1,  expected.");
    EXPECT_EQ(textOf(core_->buildErrorMessage(1009, nullptr, 0)),
              "Error #1009: Cannot access a property or method of a null object reference.");
  });
}

TEST_F(PlayerToplevelChecksTest, PassingChecksAnswer) {
  inPlayer(player(), [&] {
    // The integer 0 is a value like others and must not be taken for null.
    top_->checkNullArgument(intToValue(0), "x");
    top_->checkNullArgument(kUndefinedValue, "x");  // undefined is not null
    // Zero is the lowest number that passes; the failing row uses -3.
    top_->checkNonNegative(0, "x");
    top_->checkArgumentCount(2, 2);
    EXPECT_EQ(top_->checkEnumValue(kQualities, "quality", str("high")), 2);
    EXPECT_EQ(textOf(top_->enumNameOf(kQualities, "quality", 1)), "medium");
    // Names made at run time are interned before they are compared.
    String* made = core_->joinStrings(str("hard"), str("light"));
    // Shows that the joined "hardlight" is a separate String from the constant of that text, so
    // comparing pointers without interning would miss the match and refuse a valid name.
    EXPECT_NE(made, core_->constantString(260));
    EXPECT_EQ(top_->blendModeIndex(made), 14);
    EXPECT_EQ(top_->blendModeIndex(str("opaque")), 0);
    EXPECT_EQ(top_->blendModeIndex(str("shader")), 15);
    // Each row pairs the number of a constant string with the value to answer, and {0, 0} ends the
    // table. The joined "shader" matches kStrBlendModeLast in the second row, so the answer is 20
    // and not 10.
    const PlayerToplevel::EnumConstant modes[] = {{kStrBlendModeFirst + 1, 10}, {kStrBlendModeLast, 20}, {0, 0}};
    EXPECT_EQ(top_->checkEnumConstant(modes, "mode", core_->joinStrings(str("sha"), str("der"))), 20);
  });
  // "normal" is not the text of the table's single constant, so the search reaches the end and
  // raises. The id is checked and not the text, since no debugger is attached.
  Thrown t = thrown([&] {
    const PlayerToplevel::EnumConstant modes[] = {{kStrBlendModeFirst, 1}, {0, 0}};
    top_->checkEnumConstant(modes, "mode", str("normal"));
  });
  EXPECT_EQ(t.id, 2008);
}

TEST_F(PlayerToplevelChecksTest, ArraysGiveTheirNumbersAndZerosPastTheirEnd) {
  inPlayer(player(), [&] {
    ClassClosure* arrayClass = top_->builtinClass(builtinClassIndex(BuiltinClass::Array));
    // One number and one numeric string: the second must be converted, so "2" comes out as 2.0f.
    ScriptValue values[2] = {doubleToValue(core_, 1.5), stringToValue(str("2"))};
    ArrayObject* array = ArrayClass::createArrayFromValues(arrayClass, values, 2);
    EXPECT_EQ(top_->asArray(objectToValue(array)), array);
    EXPECT_EQ(top_->asArray(intToValue(1)), nullptr);
    // A class closure is an object too, so being an object is not enough to count as an array,
    // even for the Array class itself.
    EXPECT_EQ(top_->asArray(objectToValue(arrayClass)), nullptr);
    // The 9s tell a written zero from an untouched slot. The array has two elements and four are
    // asked for, so out[2] and out[3] must be overwritten with 0.
    float out[4] = {9, 9, 9, 9};
    top_->arrayToFloats(objectToValue(array), out, 4);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
  });
}

TEST_F(PlayerToplevelChecksTest, TheCallersContextIsTheInnermostPlayerCode) {
  inPlayer(player(), [&] {
    MovieScriptContext* context = top_->scriptContext();
    ASSERT_NE(context, nullptr);
    // Stands in for running player code. Without such a frame the same lookup raises error 2000,
    // as the "no player code" row shows.
    CallFrame frame;
    // Set before the frame is entered, so the core never sees it without its context.
    frame.setCodeContext(context);
    frame.enter(core_);
    EXPECT_EQ(top_->currentScriptContext(), context);
    EXPECT_EQ(top_->currentMovie(), nullptr);  // the toplevel's own context has no movie
    EXPECT_EQ(top_->currentDomainEnvironment(), context->domainEnvironment());
    // The frame is a local, so it must leave the core before this body returns.
    frame.exit(core_);
  });
}

}  // namespace
}  // namespace qz
