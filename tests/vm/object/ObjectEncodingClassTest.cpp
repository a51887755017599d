// The ObjectEncoding class object: the dynamic-property writer setting and
// the refusal to make instances.
#include "vm/builtins/amf/ObjectEncodingClass.h"

#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ScriptObject.h"

namespace qz::test {
namespace {

// Covers the writer setting held by the ObjectEncoding class object, its prototype and constants,
// and its refusal to be instantiated. The setting belongs to the class object, so the tests reach
// it through encoding() and never need an instance.
class ObjectEncodingClassTest : public BuiltinWorld {
 protected:
  ObjectEncodingClass* encoding() const {
    // The cast is unchecked, so it holds only while this class table entry is an
    // ObjectEncodingClass.
    return static_cast<ObjectEncodingClass*>(cls(BuiltinClass::ObjectEncoding));
  }
};

TEST_F(ObjectEncodingClassTest, WriterStartsNullAndCanBeClearedAgain) {
  EXPECT_EQ(encoding()->dynamicPropertyWriter(), nullptr);
  ScriptValue writer = construct(BuiltinClass::Object);
  encoding()->setDynamicPropertyWriter(valueObject(writer));
  EXPECT_EQ(encoding()->dynamicPropertyWriter(), valueObject(writer));
  encoding()->setDynamicPropertyWriter(nullptr);
  EXPECT_EQ(encoding()->dynamicPropertyWriter(), nullptr);
}

TEST_F(ObjectEncodingClassTest, TheSettingKeepsItsWriterAlive) {
  // The object is made inside the lambda so that no local of the test body refers to it during the
  // collection; the setting is the reference under test.
  inScript([&] {
    ScriptValue argv[1] = {classValue(BuiltinClass::Object)};
    ScriptObject* plain = valueObject(cls(BuiltinClass::Object)->construct(0, argv));
    encoding()->setDynamicPropertyWriter(plain);
  });
  gc()->collect(false, true);
  ASSERT_NE(encoding()->dynamicPropertyWriter(), nullptr);
  // A non-null pointer alone would not show that the object survived, so its delegate is read as
  // well.
  EXPECT_EQ(encoding()->dynamicPropertyWriter()->delegate(), cls(BuiltinClass::Object)->prototype());
}

TEST_F(ObjectEncodingClassTest, HasAPlainPrototypeAndTheEncodingConstants) {
  ASSERT_NE(encoding()->prototype(), nullptr);
  EXPECT_EQ(encoding()->prototype()->delegate(), cls(BuiltinClass::Object)->prototype());
  EXPECT_EQ(ObjectEncodingClass::kAmf0, 0u);
  EXPECT_EQ(ObjectEncodingClass::kAmf3, 3u);
  EXPECT_EQ(ObjectEncodingClass::kDefault, ObjectEncodingClass::kAmf3);
}

TEST_F(ObjectEncodingClassTest, InstancesCannotBeCreated) {
  // Comes before the throw because the last check compares the full message text, including the
  // class name filled into it.
  showMessageTexts();
  Thrown t = thrown([&] { construct(BuiltinClass::ObjectEncoding); });
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 2012);
  // A class's Traits print as "class " and the qualified instance name.
  EXPECT_EQ(t.message, "Error #2012: class pryle.net.ObjectEncoding class cannot be instantiated.");
}

}  // namespace
}  // namespace qz::test
