// The Namespace class object: calling and constructing give namespace values.
#include "vm/builtins/primitives/NamespaceClass.h"

#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Namespace.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {
namespace {

class NamespaceClassTest : public BuiltinWorld {
 protected:
  // The downcast is unchecked: it relies on cls returning a NamespaceClass for
  // BuiltinClass::Namespace.
  NamespaceClass* nsClass() const { return static_cast<NamespaceClass*>(cls(BuiltinClass::Namespace)); }
  // Runs construct inside inScript and hands the result out through a captured local. argv[0] is
  // the receiver slot and argc counts only what follows it, so make(1, argv) passes argv[1] and
  // make(2, argv) passes argv[1] and argv[2].
  ScriptValue make(int32_t argc, ScriptValue* argv) {
    ScriptValue out = 0;
    inScript([&] { out = nsClass()->construct(argc, argv); });
    return out;
  }
  // Expects v to be a namespace value already, which is why most uses follow an ASSERT on
  // isNamespaceValue.
  std::string uriOf(ScriptValue v) const { return text(valueNamespace(v)->uri()); }
};

TEST_F(NamespaceClassTest, RegistersItselfWithAPlainPrototypeAndItsLength) {
  EXPECT_EQ(top()->registeredClass(static_cast<int32_t>(RegisteredClass::Namespace)), nsClass());
  ASSERT_NE(nsClass()->prototype(), nullptr);
  EXPECT_EQ(nsClass()->prototype()->delegate(), cls(BuiltinClass::Object)->prototype());
  // The library's class initialiser stores the length script reads.
  EXPECT_EQ(nsClass()->length(), intToValue(2));
  EXPECT_EQ(number(get(classValue(BuiltinClass::Namespace), "length")), 2);
  nsClass()->setLength(intToValue(3));
  EXPECT_EQ(nsClass()->length(), intToValue(3));
}

TEST_F(NamespaceClassTest, ConstructFromNoneOneOrTwoArguments) {
  ScriptValue argv[3] = {kNullObjectValue, 0, 0};
  // With argc 0 the zero words left in argv[1] and argv[2] are not arguments, and the URI comes
  // out empty.
  ScriptValue none = make(0, argv);
  ASSERT_TRUE(isNamespaceValue(none));
  EXPECT_EQ(uriOf(none), "");

  argv[1] = s("http://a.example/");
  ScriptValue one = make(1, argv);
  ASSERT_TRUE(isNamespaceValue(one));
  EXPECT_EQ(uriOf(one), "http://a.example/");
  EXPECT_EQ(valueNamespace(one)->prefix(), kUndefinedValue) << "a URI alone leaves the prefix unknown";

  // The meaning of argv[1] depends on argc: alone it is the URI, but with two arguments it is the
  // prefix and argv[2] is the URI.
  argv[1] = s("p");
  argv[2] = s("http://b.example/");
  ScriptValue two = make(2, argv);
  ASSERT_TRUE(isNamespaceValue(two));
  EXPECT_EQ(uriOf(two), "http://b.example/");
  EXPECT_EQ(text(valueString(valueNamespace(two)->prefix())), "p");

  argv[1] = intToValue(7);  // any value: its text is the URI
  EXPECT_EQ(uriOf(make(1, argv)), "7");
}

TEST_F(NamespaceClassTest, APrefixWithoutAUriIsTypeError1098) {
  ScriptValue argv[3] = {kNullObjectValue, s("p"), s("")};
  // thrown wraps inScript and not the reverse, so the error leaves the script scope before it is
  // caught.
  Thrown t = thrown([&] { inScript([&] { nsClass()->construct(2, argv); }); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1098);
  // The empty prefix with the empty URI is allowed.
  argv[1] = s("");
  EXPECT_TRUE(isNamespaceValue(make(2, argv)));
}

TEST_F(NamespaceClassTest, CallPassesANamespaceThroughAndConstructsOtherwise) {
  ScriptValue argv[2] = {kNullObjectValue, s("http://c.example/")};
  ScriptValue made = 0, passed = 0, copied = 0;
  inScript([&] { made = nsClass()->call(1, argv); });
  ASSERT_TRUE(isNamespaceValue(made));
  // Both calls below receive the same existing namespace, so the only difference between them is
  // call against construct.
  argv[1] = made;
  inScript([&] {
    passed = nsClass()->call(1, argv);
    copied = nsClass()->construct(1, argv);
  });
  // The comparison is on the value words themselves, so equality here means the same object and
  // not merely an equal URI.
  EXPECT_EQ(passed, made) << "the same namespace, not a copy";
  EXPECT_NE(copied, made) << "constructing copies it";
}

}  // namespace
}  // namespace qz::test
