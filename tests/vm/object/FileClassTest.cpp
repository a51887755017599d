// File and NativeWindowInitOptions class objects: fresh fields and the
// releases their destruction makes.
#include "vm/builtins/file/FileClass.h"

#include <gtest/gtest.h>

#include "support/vm/ClassClosureTestWorld.h"
#include "vm/builtins/window/NativeWindowInitOptionsClass.h"

namespace qz::test {
namespace {

class FileClassTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    file_ = makeClass(kWFile, &object_, BuiltinType::Other, sizeof(FileClassObject));
    resolve(file_, &object_);
    window_ = makeClass(kWWindow, &object_, BuiltinType::Other, sizeof(NativeWindowInitOptionsClass));
    resolve(window_, &object_);
  }
  void TearDown() override {
    setFileReferenceFieldsFiller(nullptr);
    ClassWorldTest::TearDown();
  }
  ObjectClass* objectClass_ = nullptr;
  WorldClass file_;
  WorldClass window_;
};

TEST_F(FileClassTest, FreshFileClassReadsNullFromEveryField) {
  auto* cls = static_cast<FileClassObject*>(keepClass(FileClassObject::create(file_.cvt)));
  for (int i = 0; i < FileClassObject::kValueFieldCount; ++i) {
    EXPECT_EQ(cls->valueField(i), kNullObjectValue) << i;  // the null object, not undefined
  }
  for (int i = 0; i < FileClassObject::kCountedFieldCount; ++i) EXPECT_EQ(cls->countedField(i), nullptr) << i;
  for (int i = 0; i < FileReferenceClassObject::kPermissionFieldCount; ++i) {
    EXPECT_EQ(cls->permissionField(i), kNullObjectValue) << i;
  }
  ASSERT_NE(cls->prototype(), nullptr);
  EXPECT_EQ(cls->prototype()->delegate(), objectClass_->prototype());
}

TEST_F(FileClassTest, TheFilesLayerFillsThePermissionFields) {
  setFileReferenceFieldsFiller([](FileReferenceClassObject* cls) {
    for (int i = 0; i < FileReferenceClassObject::kPermissionFieldCount; ++i) cls->setPermissionField(i, intToValue(i));
  });
  auto* cls = static_cast<FileClassObject*>(keepClass(FileClassObject::create(file_.cvt)));
  for (int i = 0; i < FileReferenceClassObject::kPermissionFieldCount; ++i) {
    EXPECT_EQ(cls->permissionField(i), intToValue(i));
  }
}

TEST_F(FileClassTest, DestroyingTheFileClassReleasesEachReferentOnce) {
  auto* cls = static_cast<FileClassObject*>(FileClassObject::create(file_.cvt));
  std::vector<ScriptObject*> held;
  for (int i = 0; i < FileClassObject::kCountedFieldCount; ++i) {
    ScriptObject* obj = src_->keep(objectClass_->createPlainObject());
    cls->setCountedField(i, obj);
    held.push_back(obj);
  }
  ScriptObject* v0 = src_->keep(objectClass_->createPlainObject());
  ScriptObject* v1 = src_->keep(objectClass_->createPlainObject());
  cls->setValueField(0, v0->toValue());
  cls->setValueField(1, v1->toValue());
  ScriptObject* proto = cls->prototype();
  src_->keep(proto);
  for (ScriptObject* o : held) EXPECT_EQ(o->refCount(), 1u);
  EXPECT_EQ(v0->refCount(), 1u);
  uint32_t protoCount = proto->refCount();

  cls->deleteObject();
  for (ScriptObject* o : held) EXPECT_EQ(o->refCount(), 0u);
  EXPECT_EQ(v0->refCount(), 0u);
  EXPECT_EQ(v1->refCount(), 0u);
  EXPECT_EQ(proto->refCount(), protoCount - 1);
}

TEST_F(FileClassTest, DestroyingTheWindowOptionsClassReleasesItsPrototypeOnce) {
  auto* cls = NativeWindowInitOptionsClass::create(window_.cvt);
  ScriptObject* proto = cls->prototype();
  ASSERT_NE(proto, nullptr);
  src_->keep(proto);
  EXPECT_EQ(proto->refCount(), 1u);
  cls->deleteObject();
  EXPECT_EQ(proto->refCount(), 0u);
}

}  // namespace
}  // namespace qz::test
