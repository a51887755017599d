// The Number class object (call and construct convert), and the qualified
// superclass name of values.
#include "vm/builtins/primitives/NumberClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "support/vm/ClassClosureTestWorld.h"
#include "vm/builtins/global/DescribeTypeClass.h"

namespace qz::test {
namespace {

class NumberClassTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    auto name = static_cast<WorldName>(src_->name("Number"));
    number_ = makeClass(name, &object_, BuiltinType::Number, sizeof(NumberClass));
    resolve(number_, &object_);
    cls_ = keepClass(NumberClass::create(number_.cvt));
  }
  ObjectClass* objectClass_ = nullptr;
  WorldClass number_;
  ClassClosure* cls_ = nullptr;
};

TEST_F(NumberClassTest, RegistersItselfWithAPlainPrototype) {
  EXPECT_EQ(registeredClassIn(reinterpret_cast<Toplevel*>(toplevel_), RegisteredClass::Number), cls_);
  ASSERT_NE(cls_->prototype(), nullptr);
  EXPECT_EQ(cls_->prototype()->delegate(), objectClass_->prototype());
}

TEST_F(NumberClassTest, NoArgumentGivesTheIntegerZero) {
  ScriptValue argv[1] = {kNullObjectValue};
  EXPECT_EQ(cls_->call(0, argv), intToValue(0));
  EXPECT_EQ(cls_->construct(0, argv), intToValue(0));
}

TEST_F(NumberClassTest, OneArgumentGivesItsNumberValue) {
  const double nan = std::nan("");
  const struct {
    ScriptValue v;
    double expected;
    bool integer;  // an integer value word
  } rows[] = {
      {kUndefinedValue, nan, false},
      {kNullObjectValue, 0, true},
      {stringToValue(core()->internLatin1Chars("12")), 12, true},
      {stringToValue(core()->internLatin1Chars(" 0x10 ")), 16, true},
      {stringToValue(core()->internLatin1Chars("1.5")), 1.5, false},
      {stringToValue(core()->internLatin1Chars("abc")), nan, false},
      {stringToValue(core()->emptyStr), 0, true},
      {kTrueValue, 1, true},
      {kFalseValue, 0, true},
      {intToValue(-7), -7, true},
      {doubleToValue(core(), 2.25), 2.25, false},
      {doubleToValue(core(), 3e9), 3e9, false},
  };
  for (const auto& r : rows) {
    for (bool construct : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << r.v << (construct ? " construct" : " call"));
      ScriptValue argv[3] = {kNullObjectValue, r.v, intToValue(99)};
      ScriptValue out = construct ? cls_->construct(2, argv) : cls_->call(2, argv);
      EXPECT_EQ(isIntValue(out), r.integer);
      double d = valueToNumber(out);
      if (std::isnan(r.expected)) {
        EXPECT_TRUE(std::isnan(d));
      } else {
        EXPECT_EQ(d, r.expected);
      }
    }
  }
}

// ---- qualified superclass names --------------------------------------------------

class SuperclassNameTest : public NumberClassTest {
 protected:
  void SetUp() override {
    NumberClassTest::SetUp();
    builtins_.object_itraits = object_.itraits;
    builtins_.number_itraits = number_.itraits;
    builtins_.int_itraits = number_.itraits;  // int's base is Object too
    top_ = src_->keep(Toplevel::create(core(), nullptr, nullptr, &builtins_));
    // The Toplevel installs its own services; the world keeps its stand-ins.
    setObjectRuntimeServices(&kObjectServices);
    setClassRuntimeServices(&classServices_);
    point_ = makeClass(kWPoint, &object_, BuiltinType::Other, sizeof(ClassClosure));
    resolve(point_, &object_);
  }
  String* superOf(ScriptValue v) { return DescribeTypeClass::getQualifiedSuperclassName(top_, v); }

  BuiltinTraits builtins_;
  Toplevel* top_ = nullptr;
  WorldClass point_;
};

TEST_F(SuperclassNameTest, ObjectHasNoSuperclass) {
  ScriptObject* plain = objectClass_->createPlainObject();
  EXPECT_EQ(superOf(plain->toValue()), nullptr);
}

TEST_F(SuperclassNameTest, DirectSubclassOfObjectNamesObject) {
  ScriptObject* p = ScriptObject::create(point_.ivt, nullptr);
  EXPECT_EQ(utf8Of(superOf(p->toValue())), "Object");
  // A class object is described by its instance type.
  ClassClosure* pointClass = keepClass(ClassClosure::allocate<ClassClosure>(point_.cvt));
  EXPECT_EQ(utf8Of(superOf(pointClass->toValue())), "Object");
  // An integer is an int.
  EXPECT_EQ(utf8Of(superOf(intToValue(3))), "Object");
}

TEST_F(SuperclassNameTest, ClassAsBaseGivesNull) {
  WorldClass klass = makeClass(kWClass, &object_, BuiltinType::Class, sizeof(ClassClosure));
  resolve(klass, &object_);
  WorldClass sub = makeClass(kWFile, &klass, BuiltinType::Other, sizeof(ClassClosure));
  resolve(sub, &klass);
  ScriptObject* s = ScriptObject::create(sub.ivt, nullptr);
  EXPECT_EQ(superOf(s->toValue()), nullptr);
}

}  // namespace
}  // namespace qz::test
