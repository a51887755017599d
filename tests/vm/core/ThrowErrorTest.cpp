// Errors by name: every id carries its row's number, class and text, and
// the one raising path throws the class, number and message scripts see.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

struct IdRow {
  ErrorId id;
  int32_t number;
  BuiltinClass errorClass;
  const char* text;  ///< null: the number has no row of the VM's table
};

const IdRow kIdRows[] = {
#define QZ_VM_ERROR(number, name, cls, text) {ErrorId::name, number, BuiltinClass::cls, text},
#define QZ_VM_ERROR_NUMBER(number, name, cls) {ErrorId::name, number, BuiltinClass::cls, nullptr},
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR_NUMBER
#undef QZ_VM_ERROR
};

TEST(ErrorIdTest, EveryIdGivesItsNumberClassAndText) {
  for (const IdRow& row : kIdRows) {
    EXPECT_EQ(errorNumber(row.id), row.number);
    EXPECT_EQ(errorClassOf(row.id), row.errorClass) << row.number;
    const char* text = VmCore::lookupErrorText(row.number);
    if (row.text) {
      EXPECT_STREQ(text, row.text) << row.number;
    } else {
      EXPECT_EQ(text, nullptr) << row.number;
    }
  }
}

// The class column only names error classes.
TEST(ErrorIdTest, ClassColumnNamesErrorClasses) {
  for (const IdRow& row : kIdRows) {
    int32_t c = builtinClassIndex(row.errorClass);
    EXPECT_GE(c, builtinClassIndex(BuiltinClass::Error)) << row.number;
    EXPECT_LE(c, builtinClassIndex(BuiltinClass::EOFError)) << row.number;
  }
}

class ThrowErrorTest : public test::BuiltinWorld {
 protected:
  void SetUp() override {
    BuiltinWorld::SetUp();
    showMessageTexts();
  }
};

struct RaiseRow {
  const char* label;
  std::function<void(Toplevel*, MethodEnv*, VmCore*)> raise;
  const char* className;
  int32_t number;
  const char* message;
};

const RaiseRow kRaiseRows[] = {
    {"own class, no argument", [](Toplevel* t, MethodEnv*, VmCore*) { throwError(t, ErrorId::NullObjectReference); },
     "TypeError", 1009, "Error #1009: Cannot access a property or method of a null object reference."},
    {"String and C-text arguments",
     [](Toplevel* t, MethodEnv*, VmCore* c) {
       throwError(t, ErrorId::TypeCoercionFailed, c->newStringFromCString("\xC3\xA9t\xC3\xA9"), "Sprite");
     },
     "TypeError", 1034, "Error #1034: Type Coercion failed: cannot convert \xC3\xA9t\xC3\xA9 to Sprite."},
    {"decimals through an environment",
     [](Toplevel*, MethodEnv* e, VmCore*) {
       throwError(e, ErrorId::ArgumentCountMismatch, "f", ErrorArg::decimal(2), ErrorArg::decimal(-3));
     },
     "ArgumentError", 1063, "Error #1063: Argument count mismatch on f. Expected 2, got -3."},
    {"class named by the raiser",
     [](Toplevel* t, MethodEnv*, VmCore*) {
       throwError(t, BuiltinClass::ReferenceError, ErrorId::AmbiguousBinding, "x");
     },
     "ReferenceError", 1008, "Error #1008: x is ambiguous; Found more than one matching binding."},
    {"public name",
     [](Toplevel* t, MethodEnv*, VmCore*) { throwError(t, ErrorId::NotAFunction, ErrorArg::publicName("foo")); },
     "TypeError", 1006, "Error #1006: foo is not a function."},
    {"null arguments write nothing",
     [](Toplevel* t, MethodEnv*, VmCore*) {
       throwError(t, ErrorId::TypeCoercionFailed, nullptr, static_cast<String*>(nullptr));
     },
     "TypeError", 1034, "Error #1034: Type Coercion failed: cannot convert  to ."},
    {"number without a VM row", [](Toplevel* t, MethodEnv*, VmCore*) {
       throwError(t, ErrorId::ParameterWrongType, "0", "uint");
     },
     "ArgumentError", 2005, "Error #2005"},
    {"class outside the core errors", [](Toplevel* t, MethodEnv*, VmCore*) { throwError(t, ErrorId::JsonInvalidInput); },
     "SyntaxError", 1132, "Error #1132: Invalid JSON parse input."},
};

TEST_F(ThrowErrorTest, RaisesTheClassNumberAndMessage) {
  for (const RaiseRow& row : kRaiseRows) {
    SCOPED_TRACE(row.label);
    Thrown t = thrown([&] { row.raise(top(), env(), core()); });
    ASSERT_TRUE(t.thrown);
    EXPECT_EQ(t.className, row.className);
    EXPECT_EQ(t.id, row.number);
    EXPECT_EQ(t.message, row.message);
  }
}

// Without a Toplevel the core's maker looks for the running code's; the
// test world runs none, so the message itself is thrown.
TEST_F(ThrowErrorTest, CoreWithoutToplevelThrowsTheMessage) {
  Thrown t = thrown([&] { throwError(core(), ErrorId::RadixOutOfRange, "99"); });
  ASSERT_TRUE(t.thrown);
  EXPECT_EQ(t.className, "");
  EXPECT_EQ(t.valueText, "Error #1003: The radix argument must be between 2 and 36; got 99.");
}

TEST_F(ThrowErrorTest, WithoutDebuggerTheMessageIsTheNumber) {
  core()->setDebugger(nullptr);
  Thrown t = thrown([&] { throwError(top(), ErrorId::TypeCoercionFailed, "a", "b"); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.message, "Error #1034");
}

TEST_F(ThrowErrorTest, MissingReceiverPicksNullOrUndefined) {
  EXPECT_EQ(thrown([&] { throwError(top(), missingReceiverError(kUndefinedValue)); }).id, 1010);
  EXPECT_EQ(thrown([&] { throwError(top(), missingReceiverError(kNullObjectValue)); }).id, 1009);
}

using ThrowErrorDeathTest = ThrowErrorTest;

// The exit option holds for every VerifyError, whoever raises it.
TEST_F(ThrowErrorDeathTest, VerifyErrorEndsTheProcessWhenAsked) {
  core()->setExitOnVerifyFailure(true);
  EXPECT_EXIT(thrown([&] { throwError(top(), ErrorId::CorruptAbc); }), ::testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(thrown([&] { throwError(top(), BuiltinClass::VerifyError, ErrorId::NullObjectReference); }),
              ::testing::ExitedWithCode(1), "");
  core()->setExitOnVerifyFailure(false);
  EXPECT_EQ(thrown([&] { throwError(top(), ErrorId::CorruptAbc); }).className, "VerifyError");
}

}  // namespace
}  // namespace qz
