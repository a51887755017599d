// The VM error table, message templates and the raise path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory/platform/Telemetry.h"
#include "support/vm/TestCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::TestCoreFixture;

// --- The table ---------------------------------------------------------------

TEST(ErrorTableTest, HoldsOneHundredSixtyNineSortedRows) {
  const ErrorTable& t = vmErrorTable();
  ASSERT_EQ(t.count, 169);
  EXPECT_EQ(t.languageCount, 1);
  EXPECT_EQ(t.rows[0].number, 1000);
  EXPECT_EQ(t.rows[168].number, 3807);
  for (int32_t i = 1; i < t.count; ++i) EXPECT_LT(t.rows[i - 1].number, t.rows[i].number);
  // Every row finds its own text.
  for (int32_t i = 0; i < t.count; ++i) {
    // Comparing `const char*` values compares addresses, so the lookup must return the stored text
    // itself, not an equal copy. `row` is the index into a language's texts and should not be
    // assumed equal to `i`.
    EXPECT_EQ(lookupErrorTextIn(t, t.rows[i].number, 0), t.languages[0][t.rows[i].row]) << t.rows[i].number;
  }
}

struct TextRow {
  int32_t number;
  const char* text;  ///< null: not in the table
};

class ErrorTextTest : public ::testing::TestWithParam<TextRow> {};

TEST_P(ErrorTextTest, LookupGivesTheStoredText) {
  const char* text = VmCore::lookupErrorText(GetParam().number);
  // The null rows cover gaps between numbers, such as 1036, values below the first number 1000,
  // including a negative one, and 4000 above the last number 3807.
  if (!GetParam().text) {
    EXPECT_EQ(text, nullptr);
  } else {
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorTextTest,
    ::testing::Values(
        TextRow{1000, "The system is out of memory."},
        TextRow{1009, "Cannot access a property or method of a null object reference."},
        TextRow{1034, "Type Coercion failed: cannot convert %1 to %2."},
        TextRow{1042, "Not an ABC file.  major_version=%1 minor_version=%2."},
        TextRow{1083, "The prefix \"%1\" for element \"%2\" is not bound."},
        TextRow{1112, "Argument count mismatch on class coercion.  Expected 1, got %1."},
        TextRow{1513, "Worker has terminated.\""}, TextRow{2007, "Parameter %1 must be non-null."},
        TextRow{2161, "An internal error occured while laying out the text."},
        TextRow{2173,
                "Unable to read object in stream.  The class %1 does not implement pryle.utils.IExternalizable but "
                "is aliased to an externalizable class."},
        TextRow{3735, "This API cannot accept shared ByteArrays."}, TextRow{1036, nullptr}, TextRow{999, nullptr},
        TextRow{1522, nullptr}, TextRow{4000, nullptr}, TextRow{-1, nullptr}));

TEST(ErrorTableTest, HelpPageTextsEndWithAnAddress) {
  for (int32_t n : {3806, 3807}) {
    const char* text = VmCore::lookupErrorText(n);
    ASSERT_NE(text, nullptr);
    // Only the lead-in is compared, so the rest of the address can change without breaking this
    // test.
    const char* at = std::strstr(text, "Learn more at https://");
    ASSERT_NE(at, nullptr) << n;
  }
}

// --- Messages ---------------------------------------------------------------

struct FakeDebugger : VmDebugger {
  // The return value says whether the debugger has taken the exception. True leads to the record
  // being flagged as told, so a rethrow stays quiet; false leaves the flag off, and the next raise
  // asks again.
  bool onException(ThrownValue* record, bool willBeCaught) override {
    ++calls;
    lastRecord = record;
    lastWillBeCaught = willBeCaught;
    return takes;
  }
  int calls = 0;
  ThrownValue* lastRecord = nullptr;
  bool lastWillBeCaught = false;
  bool takes = true;
};

class ErrorMessageTest : public TestCoreFixture {
 protected:
  void TearDown() override {
    // The core was given a pointer to `debugger_`, so it is withdrawn here, before the base
    // fixture shuts down and the member is destroyed.
    core()->setDebugger(nullptr);
    TestCoreFixture::TearDown();
  }
  FakeDebugger debugger_;
};

TEST_F(ErrorMessageTest, WithoutDebuggerOnlyTheNumber) {
  EXPECT_EQ(core()->errorMessageTemplate(1009), "Error #1009");
  // The arguments leave no trace here, because without the text there are no placeholders to fill.
  EXPECT_EQ(core()->errorMessageUtf8(1034, "a", "b"), "Error #1034");
}

TEST_F(ErrorMessageTest, WithDebuggerTheTextFollows) {
  core()->setDebugger(&debugger_);
  EXPECT_EQ(core()->errorMessageTemplate(1009),
            "Error #1009: Cannot access a property or method of a null object reference.");
  EXPECT_EQ(core()->errorMessageUtf8(1034, "x", "Foo"), "Error #1034: Type Coercion failed: cannot convert x to Foo.");
  // A null argument writes nothing.
  EXPECT_EQ(core()->errorMessageUtf8(1034, "x"), "Error #1034: Type Coercion failed: cannot convert x to .");
  // Not in the table: the number only.
  EXPECT_EQ(core()->errorMessageTemplate(1036), "Error #1036");
  EXPECT_EQ(core()->errorMessageUtf8(1063, "f", "2", "3"), "Error #1063: Argument count mismatch on f. Expected 2, got 3.");
}

TEST_F(ErrorMessageTest, BuildsTheMessageStringFromStringArguments) {
  core()->setDebugger(&debugger_);
  String* value = core()->newStringFromCString("\xC3\xA9t\xC3\xA9");  // non-ASCII survives
  String* type = core()->newStringFromCString("Sprite");
  String* m = core()->buildErrorMessage(1034, value, type);
  ASSERT_NE(m, nullptr);
  auto utf8 = [&](const char* text) { return core()->newStringFromCString(text); };
  EXPECT_TRUE(m->equals(utf8("Error #1034: Type Coercion failed: cannot convert \xC3\xA9t\xC3\xA9 to Sprite.")));
  // Length counts characters, not UTF-8 bytes: 13 for the number part, 37 up to the value, 3 for
  // the value, 4 for ` to ` and 7 for `Sprite.` make 64. In UTF-8 the same text has 66 bytes.
  EXPECT_EQ(m->length(), 64);
  String* partial = core()->buildErrorMessage(1034, value, nullptr);
  EXPECT_TRUE(partial->equals(utf8("Error #1034: Type Coercion failed: cannot convert \xC3\xA9t\xC3\xA9 to .")));
  // Removing the debugger takes effect with the next message, which is again the bare number, and
  // the argument passed along is ignored.
  core()->setDebugger(nullptr);
  EXPECT_TRUE(core()->buildErrorMessage(1009, value)->equalsCString("Error #1009"));
}

TEST_F(ErrorMessageTest, MessageLanguageStartsAtZero) {
  EXPECT_EQ(core()->messageLanguage(), 0);
}

// --- Raising ---------------------------------------------------------------

struct MadeError {
  // Null when the error is raised by class number; set when a class object is given.
  ClassClosure* errorClass;
  int32_t classNumber;
  std::string message;
  int32_t errorId;
};
std::vector<MadeError>& madeErrors() {
  // A function-local static, because the maker is a plain function with no object to keep its
  // records in. It outlives a single test, so `RaiseTest::SetUp` empties it.
  static std::vector<MadeError> made;
  return made;
}

ScriptValue makeTestError(VmCore*, ClassClosure* errorClass, int32_t classNumber, const char* message, int32_t id) {
  madeErrors().push_back({errorClass, classNumber, message, id});
  // Ten times the number makes the maker's result recognisable: error 1009 is thrown as 10090, so
  // a test seeing that value knows the maker ran.
  return intToValue(id * 10);
}

class RaiseTest : public ErrorMessageTest {
 protected:
  void SetUp() override {
    ErrorMessageTest::SetUp();
    madeErrors().clear();
    core()->setErrorMaker(makeTestError);
  }
  // The value thrown by `body`, or 0 when it returned.
  template <class Body>
  ScriptValue caught(Body body, int32_t kind = kTryFrameNative) {
    ScriptValue value = 0;
    // A native frame, the default kind, takes whatever the body throws. The handler copies the
    // value out, so tests that need just the value never hold the record.
    guardScript(core(), kind, body, [&](ThrownValue* record) { value = record->value(); });
    return value;
  }
};

TEST_F(RaiseTest, BuiltinErrorGoesThroughTheMaker) {
  core()->setDebugger(&debugger_);
  ScriptValue v = caught([&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::TypeError), 1009); });
  EXPECT_EQ(v, intToValue(10090));
  ASSERT_EQ(madeErrors().size(), 1u);
  EXPECT_EQ(madeErrors()[0].classNumber, builtinClassIndex(BuiltinClass::TypeError));
  EXPECT_EQ(madeErrors()[0].errorClass, nullptr);
  EXPECT_EQ(madeErrors()[0].errorId, 1009);
  EXPECT_EQ(madeErrors()[0].message, "Error #1009: Cannot access a property or method of a null object reference.");
}

TEST_F(RaiseTest, ClassObjectIsHandedToTheMaker) {
  // A made-up address that can be compared but not read through, so the raise path has to pass the
  // class on untouched.
  auto* cls = reinterpret_cast<ClassClosure*>(uintptr_t{0x4000});
  ScriptValue v = caught([&] { core()->throwErrorOfClass(cls, 1010); });
  EXPECT_EQ(v, intToValue(10100));
  ASSERT_EQ(madeErrors().size(), 1u);
  EXPECT_EQ(madeErrors()[0].errorClass, cls);
  EXPECT_EQ(madeErrors()[0].message, "Error #1010");
}

TEST_F(RaiseTest, WithoutMakerTheMessageStringIsThrown) {
  // With no maker to build an error object, the message string itself becomes the thrown value.
  // The debugger is set so that the full text, with its argument, can be checked.
  core()->setErrorMaker(nullptr);
  core()->setDebugger(&debugger_);
  ScriptValue v = caught([&] {
    core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::RangeError), 1003,
                                     core()->newStringFromCString("99"));
  });
  ASSERT_TRUE(isStringValue(v));
  EXPECT_TRUE(valueString(v)->equalsCString("Error #1003: The radix argument must be between 2 and 36; got 99."));
}

// What the font engine's failures become: raised by name with class Error.
TEST_F(RaiseTest, EngineFailuresAreRaisedByNameWithClassError) {
  core()->setDebugger(&debugger_);
  for (ErrorId id : {ErrorId::OutOfMemory, ErrorId::TextLayoutFailed}) {
    // Emptied in each round so that the size check sees one error. The second round's record
    // remains after the loop for the final message check.
    madeErrors().clear();
    ScriptValue v = caught([&] { throwError(core(), BuiltinClass::Error, id); });
    EXPECT_EQ(v, intToValue(errorNumber(id) * 10));
    ASSERT_EQ(madeErrors().size(), 1u);
    EXPECT_EQ(madeErrors()[0].classNumber, builtinClassIndex(BuiltinClass::Error));
    EXPECT_EQ(madeErrors()[0].errorId, errorNumber(id));
  }
  EXPECT_EQ(madeErrors()[0].message, "Error #2161: An internal error occured while laying out the text.");
}

TEST_F(RaiseTest, ThrownValueArrivesUnchanged) {
  EXPECT_EQ(caught([&] { core()->throwValue(intToValue(42)); }), intToValue(42));
  EXPECT_EQ(caught([&] { core()->throwValue(kUndefinedValue); }), kUndefinedValue);
}

TEST_F(RaiseTest, DebuggerIsToldOnceAndNotAboutCaughtExceptionsUnlessAsked) {
  core()->setDebugger(&debugger_);
  // A native frame catches everything: not reported by default.
  caught([&] { core()->throwValue(intToValue(1)); });
  EXPECT_EQ(debugger_.calls, 0);
  core()->setReportCaughtExceptions(true);
  // Kept past the first guard so that the very same record, with its flag, can be raised a second
  // time.
  ThrownValue* record = nullptr;
  guardScript(
      core(), kTryFrameNative, [&] { core()->throwValue(intToValue(2)); }, [&](ThrownValue* r) { record = r; });
  EXPECT_EQ(debugger_.calls, 1);
  EXPECT_TRUE(debugger_.lastWillBeCaught);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->hasFlag(ThrownValue::kDebuggerTold));
  // A rethrow of the same record is not reported again.
  guardScript(
      core(), kTryFrameNative, [&] { core()->raiseException(record); }, [](ThrownValue*) {});
  EXPECT_EQ(debugger_.calls, 1);
}

TEST_F(RaiseTest, DebuggerThatDeclinesIsAskedAgainOnRethrow) {
  core()->setDebugger(&debugger_);
  debugger_.takes = false;
  ThrownValue* record = nullptr;
  // A host entry frame ends the search: the exception counts as uncaught.
  guardScript(
      core(), kTryFrameHostEntry, [&] { core()->throwValue(intToValue(3)); }, [&](ThrownValue* r) { record = r; });
  EXPECT_EQ(debugger_.calls, 1);
  // No call to `setReportCaughtExceptions` is needed in this test: an exception that nothing will
  // catch is reported anyway.
  EXPECT_FALSE(debugger_.lastWillBeCaught);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->hasFlag(ThrownValue::kDebuggerTold));
  guardScript(
      core(), kTryFrameHostEntry, [&] { core()->raiseException(record); }, [](ThrownValue*) {});
  EXPECT_EQ(debugger_.calls, 2);
}

struct RecordingSession : TelemetrySession {
  int64_t currentTime() override { return 0; }
  void sendSpan(const char*, int64_t, bool) override {}
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char* name, const char* text) override { metrics.emplace_back(name, text); }
  std::vector<std::pair<std::string, std::string>> metrics;
};

TEST_F(RaiseTest, ActiveTelemetrySessionHearsOfEveryException) {
  RecordingSession session;
  core()->setTelemetrySession(&session);
  caught([&] { core()->throwValue(intToValue(1)); });
  EXPECT_TRUE(session.metrics.empty());  // inactive
  session.setActive(true);
  caught([&] { core()->throwValue(intToValue(1)); });
  ASSERT_EQ(session.metrics.size(), 1u);
  EXPECT_EQ(session.metrics[0].first, ".as.exception");
  // No method frames have been entered yet, so the text is just the value and a newline.
  EXPECT_EQ(session.metrics[0].second, "1\n");
  // The text lists the frames' methods after the value.
  MethodFrameServices services;
  // The environment and method pointers are bare addresses, 0x100 and 0x200, converted from one
  // type to the other and told apart by value. Nothing may read through them.
  services.methodOf = [](MethodEnv* env) { return reinterpret_cast<MethodInfo*>(env); };
  services.methodName = [](MethodInfo* m) { return m == reinterpret_cast<MethodInfo*>(uintptr_t{0x100}) ? "outer" : "inner"; };
  setMethodFrameServices(&services);
  CallFrame outer;
  outer.setMethodEnv(reinterpret_cast<MethodEnv*>(uintptr_t{0x100}));
  outer.enter(core());
  CallFrame inner;
  inner.setMethodEnv(reinterpret_cast<MethodEnv*>(uintptr_t{0x200}));
  inner.enter(core());
  caught([&] { core()->throwValue(intToValue(7)); });
  inner.exit(core());
  outer.exit(core());
  // `services` is a local, so the registered pointer to it is withdrawn before the test ends.
  setMethodFrameServices(nullptr);
  ASSERT_EQ(session.metrics.size(), 2u);
  // The value comes first, then the methods from the innermost frame outwards.
  EXPECT_EQ(session.metrics[1].second, "7\ninner\nouter\n");
  // Brings the count back to one, so the silent raise below must leave it at one.
  session.metrics.pop_back();
  // A record marked for no report stays silent.
  ThrownValue* record = ThrownValue::create(core(), intToValue(5));
  record->setFlags(ThrownValue::kNoTelemetry);
  guardScript(
      core(), kTryFrameNative, [&] { core()->raiseException(record); }, [](ThrownValue*) {});
  EXPECT_EQ(session.metrics.size(), 1u);
  // The session dies with this test, so the core has to let go of it first.
  core()->setTelemetrySession(nullptr);
}

TEST_F(RaiseTest, WillBeCaughtFollowsFrameKinds) {
  ThrownValue* record = ThrownValue::create(core(), intToValue(1));
  EXPECT_FALSE(core()->willBeCaught(record));  // no frames
  bool inner = false;
  bool outer = false;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        guardScript(
            core(), kTryFrameMethod, [&] { inner = core()->willBeCaught(record); }, [](ThrownValue*) {});
      },
      [](ThrownValue*) {});
  guardScript(
      core(), kTryFrameHostEntry,
      [&] {
        guardScript(
            core(), kTryFrameMethod, [&] { outer = core()->willBeCaught(record); }, [](ThrownValue*) {});
      },
      [](ThrownValue*) {});
  EXPECT_TRUE(inner);   // the method frame passes, the native one catches
  EXPECT_FALSE(outer);  // the host entry ends the search
}

// --- Exception tables ----------------------------------------------------------

// Fake methods: a record with flags and a table, read through the services.
struct FakeMethod {
  uint32_t flags;
  const ExceptionHandler* table;
  int32_t count;
};
// A `MethodInfo*` here really points to a `FakeMethod`. It must be read through the registered
// services alone, since treating it as a real method would read the wrong layout.
FakeMethod* fakeOf(MethodInfo* m) { return reinterpret_cast<FakeMethod*>(m); }
MethodInfo* asMethod(FakeMethod* m) { return reinterpret_cast<MethodInfo*>(m); }

// Static storage keeps the services valid for as long as they are registered. The lambda lets the
// object be const although its fields are assigned one by one.
const MethodFrameServices kMethodServices = [] {
  MethodFrameServices s;
  s.methodFlags = [](MethodInfo* m) { return fakeOf(m)->flags; };
  s.exceptionTable = [](MethodInfo* m, int32_t* count) {
    *count = fakeOf(m)->count;
    return fakeOf(m)->table;
  };
  s.methodName = [](MethodInfo*) { return "f"; };
  return s;
}();

class HandlerTest : public RaiseTest {
 protected:
  void SetUp() override {
    RaiseTest::SetUp();
    setMethodFrameServices(&kMethodServices);
  }
  void TearDown() override {
    setMethodFrameServices(nullptr);
    RaiseTest::TearDown();
  }
  // The ranges overlap: 15 lies in both, so order decides; 20 is the first entry's excluded end
  // and falls to the second; 50 is outside both.
  const ExceptionHandler table_[2] = {{10, 20, 100, nullptr}, {0, 50, 200, nullptr}};
  FakeMethod method_{0, table_, 2};
};

TEST_F(HandlerTest, FirstCoveringEntryIsTheHandler) {
  ThrownValue* record = ThrownValue::create(core(), intToValue(1));
  // Starts at a value that is neither a valid index nor -1, so the first check shows that the call
  // really wrote it.
  int32_t index = 99;
  EXPECT_EQ(core()->findExceptionHandler(asMethod(&method_), 15, record, &index), &table_[0]);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(core()->findExceptionHandler(asMethod(&method_), 20, record, &index), &table_[1]);  // end excluded
  EXPECT_EQ(index, 1);
  EXPECT_EQ(core()->findExceptionHandler(asMethod(&method_), 50, record, &index), nullptr);
  EXPECT_EQ(index, -1);
  // Position 15 found a handler above, so the flag alone accounts for the null result now.
  record->setFlags(ThrownValue::kUncatchable);
  EXPECT_EQ(core()->findExceptionHandler(asMethod(&method_), 15, record, &index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST_F(HandlerTest, WithoutHandlerTheRecordGoesToTheNextOuterFrame) {
  ThrownValue* outerGot = nullptr;
  bool innerHandled = false;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        guardScript(
            core(), kTryFrameMethod, [&] { core()->throwValue(intToValue(5)); },
            [&](ThrownValue* record) {
              int32_t index = -1;
              // Position 70 lies outside both ranges, so this call does not return: it raises the
              // record again, the inner frame is passed over, and the native frame outside
              // receives it. The next line would run only if a handler had been found.
              core()->findHandlerOrRethrow(asMethod(&method_), 70, record, &index);
              innerHandled = true;
            });
      },
      [&](ThrownValue* record) { outerGot = record; });
  EXPECT_FALSE(innerHandled);
  ASSERT_NE(outerGot, nullptr);
  EXPECT_EQ(outerGot->value(), intToValue(5));
}

TEST_F(HandlerTest, WillBeCaughtAsksTheMethodsOfAMethodFrame) {
  ThrownValue* record = ThrownValue::create(core(), intToValue(1));
  // The nodes below all point at this one variable, so changing it moves every entered method at
  // once: first 15, later 70.
  intptr_t position = 15;
  FakeMethod native{kMethodFlagNative, table_, 2};
  // Has no table, so the flag by itself must make `willBeCaught` answer true.
  FakeMethod catchAll{kMethodFlagCatchAll, nullptr, 0};
  // Each of the three results starts as the opposite of what is expected, so a query that never
  // ran would fail the test.
  bool covered = false;
  bool uncovered = true;
  bool viaCatchAll = false;
  guardScript(
      core(), kTryFrameHostEntry,
      [&] {
        guardScript(
            core(), kTryFrameMethod,
            [&] {
              StackTraceNode m;
              m.enterMethod(core(), nullptr, asMethod(&method_), nullptr, nullptr, &position);
              StackTraceNode n;
              n.enterMethod(core(), nullptr, asMethod(&native), nullptr, nullptr, &position);
              covered = core()->willBeCaught(record);
              position = 70;
              uncovered = core()->willBeCaught(record);
              StackTraceNode c;
              c.enterMethod(core(), nullptr, asMethod(&catchAll), nullptr, nullptr, &position);
              viaCatchAll = core()->willBeCaught(record);
              c.exit();
              n.exit();
              m.exit();
            },
            [](ThrownValue*) {});
      },
      [](ThrownValue*) {});
  EXPECT_TRUE(covered);     // the native node is skipped, the method's table covers 15
  EXPECT_FALSE(uncovered);  // nothing covers 70; the host entry ends the search
  EXPECT_TRUE(viaCatchAll);
}

using RaiseDeathTest = RaiseTest;

TEST_F(RaiseDeathTest, RaiseWithoutTryFrameEndsTheProcess) {
  // Called without `caught`, which would supply a try frame. The statement runs in a child
  // process, so its end does not stop the other tests, and the empty pattern accepts any output.
  EXPECT_DEATH(core()->throwValue(intToValue(1)), "");
}

TEST_F(RaiseDeathTest, VerifyErrorExitsWhenAsked) {
  core()->setExitOnVerifyFailure(true);
  // The process exits with code 1 even though `caught` puts a try frame in place, so the switch
  // takes effect before the error can reach a handler.
  EXPECT_EXIT(caught([&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::VerifyError), 1107); }),
              ::testing::ExitedWithCode(1), "");
}

TEST_F(RaiseTest, VerifyErrorIsThrownNormallyByDefault) {
  ScriptValue v = caught([&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::VerifyError), 1107); });
  // 1107 times ten: the error passed through the maker and reached the handler like the other
  // builtin errors.
  EXPECT_EQ(v, intToValue(11070));
}

}  // namespace
}  // namespace qz
