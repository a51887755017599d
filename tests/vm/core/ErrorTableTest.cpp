// The VM error table, message templates and the raise path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory/platform/Telemetry.h"
#include "support/vm/TestCore.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"
#include "vm/names/TryFrame.h"

namespace qz {
namespace {

using test::TestCoreFixture;

// --- The table ---------------------------------------------------------------

TEST(ErrorTableTest, HoldsOneHundredSixtyEightSortedRows) {
  const ErrorTable& t = vmErrorTable();
  ASSERT_EQ(t.count, 168);
  EXPECT_EQ(t.languageCount, 1);
  EXPECT_EQ(t.rows[0].number, 1000);
  EXPECT_EQ(t.rows[167].number, 3807);
  for (int32_t i = 1; i < t.count; ++i) EXPECT_LT(t.rows[i - 1].number, t.rows[i].number);
  // Every row finds its own text.
  for (int32_t i = 0; i < t.count; ++i) {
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
        TextRow{2173,
                "Unable to read object in stream.  The class %1 does not implement pryle.utils.IExternalizable but "
                "is aliased to an externalizable class."},
        TextRow{3735, "This API cannot accept shared ByteArrays."}, TextRow{1036, nullptr}, TextRow{999, nullptr},
        TextRow{1522, nullptr}, TextRow{4000, nullptr}, TextRow{-1, nullptr}));

TEST(ErrorTableTest, HelpPageTextsEndWithAnAddress) {
  for (int32_t n : {3806, 3807}) {
    const char* text = VmCore::lookupErrorText(n);
    ASSERT_NE(text, nullptr);
    const char* at = std::strstr(text, "Learn more at https://");
    ASSERT_NE(at, nullptr) << n;
  }
}

// --- Messages ---------------------------------------------------------------

struct FakeDebugger : VmDebugger {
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
    core()->setDebugger(nullptr);
    TestCoreFixture::TearDown();
  }
  FakeDebugger debugger_;
};

TEST_F(ErrorMessageTest, WithoutDebuggerOnlyTheNumber) {
  EXPECT_EQ(core()->errorMessageTemplate(1009), "Error #1009");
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

TEST_F(ErrorMessageTest, MessageLanguageStartsAtZero) {
  EXPECT_EQ(core()->messageLanguage(), 0);
}

// --- Raising ---------------------------------------------------------------

struct MadeError {
  ClassClosure* errorClass;
  int32_t classNumber;
  std::string message;
  int32_t errorId;
};
std::vector<MadeError>& madeErrors() {
  static std::vector<MadeError> made;
  return made;
}

ScriptValue makeTestError(VmCore*, ClassClosure* errorClass, int32_t classNumber, const char* message, int32_t id) {
  madeErrors().push_back({errorClass, classNumber, message, id});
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
    guardScript(core(), kind, body, [&](ThrownValue* record) { value = record->value(); });
    return value;
  }
};

TEST_F(RaiseTest, BuiltinErrorGoesThroughTheMaker) {
  core()->setDebugger(&debugger_);
  ScriptValue v = caught([&] { core()->throwErrorOfBuiltinClass(kErrorClassTypeError, 1009); });
  EXPECT_EQ(v, intToValue(10090));
  ASSERT_EQ(madeErrors().size(), 1u);
  EXPECT_EQ(madeErrors()[0].classNumber, kErrorClassTypeError);
  EXPECT_EQ(madeErrors()[0].errorClass, nullptr);
  EXPECT_EQ(madeErrors()[0].errorId, 1009);
  EXPECT_EQ(madeErrors()[0].message, "Error #1009: Cannot access a property or method of a null object reference.");
}

TEST_F(RaiseTest, ClassObjectIsHandedToTheMaker) {
  auto* cls = reinterpret_cast<ClassClosure*>(uintptr_t{0x4000});
  ScriptValue v = caught([&] { core()->throwErrorOfClass(cls, 1010); });
  EXPECT_EQ(v, intToValue(10100));
  ASSERT_EQ(madeErrors().size(), 1u);
  EXPECT_EQ(madeErrors()[0].errorClass, cls);
  EXPECT_EQ(madeErrors()[0].message, "Error #1010");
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
  // A record marked for no report stays silent.
  ThrownValue* record = ThrownValue::create(core(), intToValue(5));
  record->setFlags(ThrownValue::kNoTelemetry);
  guardScript(
      core(), kTryFrameNative, [&] { core()->raiseException(record); }, [](ThrownValue*) {});
  EXPECT_EQ(session.metrics.size(), 1u);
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

using RaiseDeathTest = RaiseTest;

TEST_F(RaiseDeathTest, RaiseWithoutTryFrameEndsTheProcess) {
  EXPECT_DEATH(core()->throwValue(intToValue(1)), "");
}

TEST_F(RaiseDeathTest, VerifyErrorExitsWhenAsked) {
  core()->setExitOnVerifyFailure(true);
  EXPECT_EXIT(caught([&] { core()->throwErrorOfBuiltinClass(kErrorClassVerifyError, 1107); }),
              ::testing::ExitedWithCode(1), "");
}

TEST_F(RaiseTest, VerifyErrorIsThrownNormallyByDefault) {
  ScriptValue v = caught([&] { core()->throwErrorOfBuiltinClass(kErrorClassVerifyError, 1107); });
  EXPECT_EQ(v, intToValue(11070));
}

}  // namespace
}  // namespace qz
