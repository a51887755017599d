// The Toplevel bootstrap from the builtin library compiled into the
// executable: the builtin classes at their indices, the error classes the
// VM raises through, and the builtin script's definitions.
#include <gtest/gtest.h>

#include <string>

#include "support/vm/TestCore.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

// Boots a Toplevel from the builtin block linked into the executable and checks classes, prototype
// links, error classes and global functions on it. SetUp parses the builtin pool and then creates
// the Toplevel, which the tests read through toplevel_. Calls that may run script code go through
// errorOf, which turns a thrown value into text, so an empty string stands for success. Without a
// builtin block the tests are skipped.
class BootstrapBuiltinTest : public test::TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    // Skipping here, like a failed ASSERT further down, keeps the test body from running, so the
    // tests can use toplevel_ without a null check.
    if (!VmCore::builtinBlock()) GTEST_SKIP() << "the build carries no builtin block";
    // The factory has to be installed before createToplevel, which uses it to make the Toplevel.
    core()->setToplevelFactory(
        [](test::TestVmCore* c, LoadedAbc* abc) -> Toplevel* { return Toplevel::create(c, abc, nullptr, nullptr); });
    core()->initBuiltinPool(0);
    ASSERT_NE(core()->builtinPool(), nullptr);
    std::string error = errorOf([&] { toplevel_ = core()->createToplevel(nullptr); });
    ASSERT_EQ(error, "");
    ASSERT_NE(toplevel_, nullptr);
  }

  // Runs the body in a native try frame and describes what it threw: a string gives its text, an
  // object the name of its Traits, other values a placeholder.
  template <class Body>
  std::string errorOf(Body&& body) {
    std::string text;
    guardScript(
        core(), kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          ScriptValue v = record->value();
          if (isStringValue(v)) {
            text = Utf8StringCopy(valueString(v)).c_str();
          } else if (isObjectValue(v) && v > kNullObjectValue) {
            ScriptObject* o = valueObject(v);
            Traits* t = o->dispatchTable() ? o->dispatchTable()->traits() : nullptr;
            text = t && t->name() ? std::string(Utf8StringCopy(t->name()).c_str()) : std::string("<object>");
          } else {
            text = "<value>";
          }
        });
    return text;
  }

  // Takes the name from the instance Traits, since a class's own Traits are named with a trailing
  // "$". A null class gives an empty string, which fails a comparison instead of crashing.
  static std::string nameOf(ClassClosure* cls) {
    Traits* t = cls ? cls->instanceTraits() : nullptr;
    return t && t->name() ? std::string(Utf8StringCopy(t->name()).c_str()) : std::string();
  }

  Toplevel* toplevel_ = nullptr;
};

TEST_F(BootstrapBuiltinTest, BuiltinClassesSitAtTheirIndices) {
  struct Row {
    BuiltinClass index;
    const char* name;
  };
  // Pairs an index with the name scripts see, which can differ in case: Int is "int". If the
  // library's class order and the BuiltinClass values drift apart, a row here fails.
  const Row rows[] = {
      {BuiltinClass::Object, "Object"},         {BuiltinClass::Class, "Class"},
      {BuiltinClass::Function, "Function"},     {BuiltinClass::Namespace, "Namespace"},
      {BuiltinClass::Boolean, "Boolean"},       {BuiltinClass::Number, "Number"},
      {BuiltinClass::Int, "int"},               {BuiltinClass::Uint, "uint"},
      {BuiltinClass::String, "String"},         {BuiltinClass::Array, "Array"},
      {BuiltinClass::MethodClosure, "MethodClosure"}, {BuiltinClass::Error, "Error"},
      {BuiltinClass::RangeError, "RangeError"}, {BuiltinClass::ReferenceError, "ReferenceError"},
      {BuiltinClass::TypeError, "TypeError"},   {BuiltinClass::VerifyError, "VerifyError"},
      {BuiltinClass::ArgumentError, "ArgumentError"},
  };
  ClassTable* table = toplevel_->builtinClasses();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count(), static_cast<uint32_t>(kBuiltinClassCount));
  for (const Row& row : rows) {
    // Reset for each row, so a lookup that throws leaves null and cannot pass with the class of
    // the row before.
    ClassClosure* cls = nullptr;
    EXPECT_EQ(errorOf([&] { cls = toplevel_->builtinClass(builtinClassIndex(row.index)); }), "") << row.name;
    EXPECT_EQ(nameOf(cls), row.name);
  }
  // Error was made during the bootstrap itself.
  EXPECT_NE(toplevel_->builtinClassIfPresent(builtinClassIndex(BuiltinClass::Error)), nullptr);
}

TEST_F(BootstrapBuiltinTest, ObjectAndClassKeepTheirBootstrapLinks) {
  // Indices 0 and 1 are Object and Class. Both must exist before any test asks for them, hence the
  // lookup that answers null for a class not yet made.
  ClassClosure* objectClass = toplevel_->builtinClassIfPresent(0);
  ClassClosure* classClass = toplevel_->builtinClassIfPresent(1);
  ASSERT_NE(objectClass, nullptr);
  ASSERT_NE(classClass, nullptr);
  EXPECT_EQ(objectClass->delegate(), classClass->prototype());
  EXPECT_EQ(classClass->prototype()->delegate(), objectClass->prototype());
  EXPECT_EQ(classClass->delegate(), classClass->prototype());
}

// The error id selects the class of the thrown object. errorOf answers that class's name and not
// the message, so these checks cover the class alone.
TEST_F(BootstrapBuiltinTest, ErrorsAreRaisedAsObjectsOfTheirClasses) {
  EXPECT_EQ(errorOf([&] { throwError(toplevel_, ErrorId::NullObjectReference); }), "TypeError");
  EXPECT_EQ(errorOf([&] { throwError(toplevel_, ErrorId::ArrayIndexNotInteger); }), "RangeError");
  EXPECT_EQ(errorOf([&] { throwError(toplevel_, ErrorId::NoEntryPoint); }), "VerifyError");
}

TEST_F(BootstrapBuiltinTest, TheBuiltinScriptDefinesTheGlobalFunctions) {
  ScriptEnv* entry = toplevel_->builtinClasses()->entryScript();
  // The name is qualified with the public namespace at the highest API version.
  Multiname isNaN(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion),
                  core()->internLatin1Chars("isNaN"));
  ScriptObject* global = nullptr;
  // Finding the defining global may run the script's initializer, so the lookup is guarded and a
  // throw shows up as text.
  EXPECT_EQ(errorOf([&] { global = entry->findDefiningGlobal(&isNaN); }), "");
  EXPECT_NE(global, nullptr);
}

}  // namespace
}  // namespace qz
