// The Namespace class object: calling and constructing give namespace values.
#include "vm/builtins/primitives/NamespaceClass.h"

#include <gtest/gtest.h>

#include "vm/names/Namespace.h"
#include "support/vm/ClassClosureTestWorld.h"

namespace qz::test {
namespace {

class NamespaceClassTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    makeErrorClasses();
    namespace_ = makeClass(kWNamespace, &object_, BuiltinType::Namespace, sizeof(NamespaceClass));
    resolve(namespace_, &object_);
    cls_ = static_cast<NamespaceClass*>(keepClass(NamespaceClass::create(namespace_.cvt)));
  }
  ScriptValue str(const char* text) { return stringToValue(core()->internLatin1Chars(text)); }
  static std::string uriOf(ScriptValue v) { return utf8Of(valueNamespace(v)->uri()); }

  ObjectClass* objectClass_ = nullptr;
  WorldClass namespace_;
  NamespaceClass* cls_ = nullptr;
};

TEST_F(NamespaceClassTest, RegistersItselfWithAPlainPrototypeAndANullLength) {
  EXPECT_EQ(registeredClassIn(reinterpret_cast<Toplevel*>(toplevel_), RegisteredClass::Namespace), cls_);
  ASSERT_NE(cls_->prototype(), nullptr);
  EXPECT_EQ(cls_->prototype()->delegate(), objectClass_->prototype());
  EXPECT_EQ(cls_->length(), kNullObjectValue);
  cls_->setLength(intToValue(2));
  EXPECT_EQ(cls_->length(), intToValue(2));
}

TEST_F(NamespaceClassTest, ConstructFromNoneOneOrTwoArguments) {
  ScriptValue argv[3] = {kNullObjectValue, 0, 0};
  ScriptValue none = cls_->construct(0, argv);
  ASSERT_TRUE(isNamespaceValue(none));
  EXPECT_EQ(uriOf(none), "");

  argv[1] = str("http://a.example/");
  ScriptValue one = cls_->construct(1, argv);
  ASSERT_TRUE(isNamespaceValue(one));
  EXPECT_EQ(uriOf(one), "http://a.example/");
  EXPECT_EQ(valueNamespace(one)->prefix(), kUndefinedValue) << "a URI alone leaves the prefix unknown";

  argv[1] = str("p");
  argv[2] = str("http://b.example/");
  ScriptValue two = cls_->construct(2, argv);
  ASSERT_TRUE(isNamespaceValue(two));
  EXPECT_EQ(uriOf(two), "http://b.example/");
  EXPECT_EQ(utf8Of(valueString(valueNamespace(two)->prefix())), "p");

  argv[1] = intToValue(7);  // any value: its text is the URI
  EXPECT_EQ(uriOf(cls_->construct(1, argv)), "7");
}

TEST_F(NamespaceClassTest, APrefixWithoutAUriIsTypeError1098) {
  ScriptValue argv[3] = {kNullObjectValue, str("p"), str("")};
  ErrorSeen e = seen(thrown([&] { cls_->construct(2, argv); }));
  EXPECT_EQ(e.type, "TypeError");
  EXPECT_EQ(e.id, 1098);
  // The empty prefix with the empty URI is allowed.
  argv[1] = str("");
  EXPECT_TRUE(isNamespaceValue(cls_->construct(2, argv)));
}

TEST_F(NamespaceClassTest, CallPassesANamespaceThroughAndConstructsOtherwise) {
  ScriptValue argv[2] = {kNullObjectValue, str("http://c.example/")};
  ScriptValue made = cls_->call(1, argv);
  ASSERT_TRUE(isNamespaceValue(made));
  argv[1] = made;
  EXPECT_EQ(cls_->call(1, argv), made) << "the same namespace, not a copy";
  EXPECT_NE(cls_->construct(1, argv), made) << "constructing copies it";
}

}  // namespace
}  // namespace qz::test
