// The exception table the verifier keeps on a method: read once from the
// body, used by the interpreter's catch path and newcatch, reported by the
// core when a handler is entered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vm/ByteCodeWorld.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"
#include "vm/interp/Verifier.h"
#include "vm/object/ExceptionTable.h"
#include "vm/names/Multiname.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

class ExceptionTableTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    qname("x");
    qname("errorID");
    typeError_ = qname("TypeError");
  }
  /// try { null.x } catch (e:TypeError) { return e.errorID }, the caught
  /// value kept in the catch scope's slot as compiled catch blocks do.
  uint32_t catching(const char* name) {
    return function(name, {.handlers = {{"from", "to", "handler", typeError_, qname("e")}}}, R"(
        getlocal0
        pushscope
      from:
        pushnull
        getproperty x
      to:
        returnvalue
      handler:
        newcatch 0
        dup
        setlocal1
        swap
        setslot 1
        getlocal1
        getslot 1
        getproperty errorID
        returnvalue)");
  }
  uint32_t typeError_ = 0;
};

TEST_F(ExceptionTableTest, TheFirstVerificationKeepsTheHandlersOnTheMethod) {
  uint32_t f = catching("f");
  uint32_t plain = function("plain", {}, "returnvoid");
  test::Assembly a = test::assemble("getlocal0\npushscope\nfrom: pushnull\ngetproperty x\nto: returnvalue\nhandler:",
                                    symbols());
  load();
  EXPECT_EQ(methodAt(f)->exceptionTable(), nullptr);
  EXPECT_EQ(number(callGlobal("f")), 1009);
  ExceptionTable* table = methodAt(f)->exceptionTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count(), 1u);
  const ExceptionHandler& h = table->handler(0);
  EXPECT_EQ(h.start, static_cast<int32_t>(a.at("from")));
  EXPECT_EQ(h.end, static_cast<int32_t>(a.at("to")));
  EXPECT_EQ(h.target, static_cast<int32_t>(a.at("handler")));
  ASSERT_NE(h.type, nullptr);
  EXPECT_EQ(text(stringToValue(h.type->name())), "TypeError");
  // The catch scope is a type of its own, not Object.
  ASSERT_NE(table->catchScope(0), nullptr);
  EXPECT_NE(table->catchScope(0), h.type);
  EXPECT_NE(text(stringToValue(table->catchScope(0)->name())), "Object");
  // A later verification reuses the table; a method without handlers has none.
  Thrown t = thrown([&] { verifyMethodBody(methodAt(f), top(), nullptr); });
  EXPECT_FALSE(t.thrown) << t.valueText;
  EXPECT_EQ(methodAt(f)->exceptionTable(), table);
  callGlobal("plain");
  EXPECT_EQ(methodAt(plain)->exceptionTable(), nullptr);
}

TEST_F(ExceptionTableTest, EnteringAHandlerIsReportedWhenAnyVerboseFlagIsSet) {
  catching("f");
  load();
  core()->setVerboseFlags(kVerboseParse);
  clearConsole();
  EXPECT_EQ(number(callGlobal("f")), 1009);
  core()->setVerboseFlags(0);
  EXPECT_NE(consoleText().find("enter global/f catch TypeError\n"), std::string::npos) << consoleText();
  clearConsole();
  EXPECT_EQ(number(callGlobal("f")), 1009);
  EXPECT_EQ(consoleText().find("enter "), std::string::npos) << consoleText();
}

TEST_F(ExceptionTableTest, ABadHandlerAfterAGoodOneFailsAtEveryCall) {
  uint32_t f = function("f", {.handlers = {{"a", "b", "c"}, {"b", "a", "c"}}}, "a: nop\nb: returnvoid\nc: returnvoid");
  load();
  for (int call = 0; call < 2; ++call) {
    Thrown t = thrown([&] { callGlobal("f"); });
    EXPECT_EQ(t.id, 1054) << t.message;
  }
  EXPECT_EQ(methodAt(f)->exceptionTable(), nullptr);
}

/// Tells whether each exception was said to be caught.
class CatchRecordingDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool willBeCaught) override {
    answers.push_back(willBeCaught);
    return true;
  }
  std::vector<bool> answers;
};

TEST_F(ExceptionTableTest, TheDebuggerSeesWhetherAnInterpretedHandlerWillCatch) {
  // outer(catching): try { inner() } catch (e:<type>) {}, inner throws a
  // TypeError two frames down, so only the caller's table can answer.
  qname("inner");
  function("inner", {}, "pushnull\ngetproperty x\nreturnvalue");
  for (const char* name : {"catchesIt", "catchesOther"}) {
    uint32_t type = std::string(name) == "catchesIt" ? typeError_ : qname("RangeError");
    function(name, {.handlers = {{"from", "to", "handler", type}}}, R"(
        getlocal0
        pushscope
      from:
        findpropstrict inner
        callproperty inner 0
      to:
        returnvalue
      handler:
        returnvoid)");
  }
  load();
  CatchRecordingDebugger debugger;
  VmDebugger* saved = core()->debugger();
  core()->setDebugger(&debugger);
  core()->setReportCaughtExceptions(true);
  // From a host entry, as the player calls content: nothing outside the
  // script's own frames catches.
  bool escaped[2] = {false, false};
  inScript([&] {
    int call = 0;
    for (const char* name : {"catchesIt", "catchesOther"}) {
      guardScript(
          core(), kTryFrameHostEntry,
          [&] {
            Multiname mn(core()->publicNamespaceForCurrentApi(), str(name), Multiname::kQualified);
            ScriptValue receiver = scriptGlobal();
            top()->callProperty(receiver, &mn, 0, &receiver, valueObject(receiver)->dispatchTable());
          },
          [&](ThrownValue*) { escaped[call] = true; });
      ++call;
    }
  });
  core()->setReportCaughtExceptions(false);
  core()->setDebugger(saved);
  EXPECT_FALSE(escaped[0]);
  EXPECT_TRUE(escaped[1]);
  EXPECT_EQ(debugger.answers, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace qz
