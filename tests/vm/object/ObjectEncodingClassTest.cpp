// The ObjectEncoding class object: the dynamic-property writer setting and
// the refusal to make instances.
#include "vm/builtins/amf/ObjectEncodingClass.h"

#include <gtest/gtest.h>

#include "support/vm/ClassClosureTestWorld.h"

namespace qz::test {
namespace {

class ObjectEncodingClassTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    auto name = static_cast<WorldName>(src_->name("ObjectEncoding"));
    encoding_ = makeClass(name, &object_, BuiltinType::Other, sizeof(ObjectEncodingClass));
    resolve(encoding_, &object_);
    cls_ = static_cast<ObjectEncodingClass*>(ObjectEncodingClass::create(encoding_.cvt));
    builtin(50, cls_);  // a counted reference, so collections keep it
  }
  ObjectClass* objectClass_ = nullptr;
  WorldClass encoding_;
  ObjectEncodingClass* cls_ = nullptr;
};

TEST_F(ObjectEncodingClassTest, WriterStartsNullAndCanBeClearedAgain) {
  EXPECT_EQ(cls_->dynamicPropertyWriter(), nullptr);
  ScriptObject* writer = objectClass_->createPlainObject();
  cls_->setDynamicPropertyWriter(writer);
  EXPECT_EQ(cls_->dynamicPropertyWriter(), writer);
  cls_->setDynamicPropertyWriter(nullptr);
  EXPECT_EQ(cls_->dynamicPropertyWriter(), nullptr);
}

TEST_F(ObjectEncodingClassTest, TheSettingKeepsItsWriterAlive) {
  cls_->setDynamicPropertyWriter(objectClass_->createPlainObject());
  gc()->collect(false, true);
  ASSERT_NE(cls_->dynamicPropertyWriter(), nullptr);
  EXPECT_EQ(cls_->dynamicPropertyWriter()->delegate(), objectClass_->prototype());
}

TEST_F(ObjectEncodingClassTest, HasAPlainPrototypeAndTheEncodingConstants) {
  ASSERT_NE(cls_->prototype(), nullptr);
  EXPECT_EQ(cls_->prototype()->delegate(), objectClass_->prototype());
  EXPECT_EQ(ObjectEncodingClass::kAmf0, 0u);
  EXPECT_EQ(ObjectEncodingClass::kAmf3, 3u);
  EXPECT_EQ(ObjectEncodingClass::kDefault, ObjectEncodingClass::kAmf3);
}

TEST_F(ObjectEncodingClassTest, InstancesCannotBeCreated) {
  makeErrorClasses();
  attachDebugger();
  ScriptValue argv[1] = {kNullObjectValue};
  ErrorSeen e = seen(thrown([&] { cls_->construct(0, argv); }));
  EXPECT_EQ(e.type, "ArgumentError");
  EXPECT_EQ(e.id, 2012);
  // The class object's Traits are named; this world's print as their plain name.
  EXPECT_EQ(e.message, "Error #2012: ObjectEncoding$ class cannot be instantiated.");
}

}  // namespace
}  // namespace qz::test
