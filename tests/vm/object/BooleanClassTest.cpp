// The Boolean class object: call and construct both give a Boolean value.
#include "vm/builtins/primitives/BooleanClass.h"

#include <gtest/gtest.h>

#include "support/vm/ClassClosureTestWorld.h"

namespace qz::test {
namespace {

class BooleanClassTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    boolean_ = makeClass(kWBoolean, &object_, BuiltinType::Boolean, sizeof(BooleanClass));
    resolve(boolean_, &object_);
    cls_ = keepClass(BooleanClass::create(boolean_.cvt));
  }
  ObjectClass* objectClass_ = nullptr;
  WorldClass boolean_;
  ClassClosure* cls_ = nullptr;
};

TEST_F(BooleanClassTest, RegistersItselfWithAPlainPrototype) {
  EXPECT_EQ(registeredClassIn(reinterpret_cast<Toplevel*>(toplevel_), RegisteredClass::Boolean), cls_);
  ASSERT_NE(cls_->prototype(), nullptr);
  EXPECT_EQ(cls_->prototype()->delegate(), objectClass_->prototype());
}

TEST_F(BooleanClassTest, NoArgumentGivesFalse) {
  ScriptValue argv[1] = {kNullObjectValue};
  EXPECT_EQ(cls_->call(0, argv), kFalseValue);
  EXPECT_EQ(cls_->construct(0, argv), kFalseValue);
}

TEST_F(BooleanClassTest, OneArgumentGivesItsBooleanValue) {
  ScriptObject* o = objectClass_->createPlainObject();
  const struct {
    ScriptValue v;
    ScriptValue expected;
  } rows[] = {
      {intToValue(0), kFalseValue},
      {intToValue(1), kTrueValue},
      {stringToValue(core()->emptyStr), kFalseValue},
      {stringToValue(core()->internLatin1Chars("false")), kTrueValue},
      {stringToValue(core()->internLatin1Chars("x")), kTrueValue},
      {kNullObjectValue, kFalseValue},
      {kUndefinedValue, kFalseValue},
      {doubleToValue(core(), 0.5), kTrueValue},
      {o->toValue(), kTrueValue},
      {kTrueValue, kTrueValue},
  };
  for (const auto& r : rows) {
    ScriptValue argv[2] = {kNullObjectValue, r.v};
    EXPECT_EQ(cls_->call(1, argv), r.expected) << std::hex << r.v;
    ScriptValue cargv[2] = {kNullObjectValue, r.v};
    EXPECT_EQ(cls_->construct(1, cargv), r.expected) << std::hex << r.v;
  }
}

TEST_F(BooleanClassTest, ExtraArgumentsAreIgnoredWithoutCountError) {
  ScriptValue argv[3] = {kNullObjectValue, intToValue(0), kTrueValue};
  ScriptValue out = 0;
  ScriptValue error = thrown([&] { out = cls_->call(2, argv); });
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(out, kFalseValue);
}

TEST_F(BooleanClassTest, ConstructingTrueGivesTheWordItself) {
  ScriptValue argv[2] = {kNullObjectValue, kTrueValue};
  ScriptValue out = cls_->construct(1, argv);
  EXPECT_EQ(out, ScriptValue{13});
  EXPECT_FALSE(isObjectValue(out));
}

TEST_F(BooleanClassTest, InstancesCannotBeCreated) {
  makeErrorClasses();
  attachDebugger();
  ScriptValue argv[1] = {kNullObjectValue};
  ErrorSeen e = seen(thrown([&] { cls_->constructWithCreator(nullptr, 0, argv); }));
  EXPECT_EQ(e.type, "VerifyError");
  EXPECT_EQ(e.message, "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
}

}  // namespace
}  // namespace qz::test
