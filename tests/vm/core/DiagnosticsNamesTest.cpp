// Type names in messages.
#include <gtest/gtest.h>

#include <string>

#include "support/vm/AbcTraitWriter.h"
#include "support/vm/TestCore.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

namespace qz {
namespace {

// Checks the text that diagnostics give for a type: `*` for null, a plain or dotted name for an
// instance type, a `class ` prefix for a class type, and `(null)` where there is no name. Types
// come from `make`, which hands them to `source_`, so `SetUp` creates the source before the first
// type and `TearDown` drops it before the base fixture shuts down.
class TraitsNameTest : public test::TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    source_ = std::make_unique<test::TestTraitsSource>(gc(), core());
    classType_ = make(nullptr);
    // A type whose base has this builtin type is printed as a class type.
    classType_->setBuiltinType(BuiltinType::Class);
  }
  void TearDown() override {
    source_.reset();
    TestCoreFixture::TearDown();
  }
  Traits* make(Traits* base) {
    return source_->keep(Traits::create(source_.get(), base, 0, 0, nullptr, TraitsKind::Singleton));
  }
  String* interned(const char* text) { return core()->internString(core()->newStringFromCString(text)); }
  bool named(const Traits* t, const char* text) { return formatTraitsName(core(), t)->equalsCString(text); }

  std::unique_ptr<test::TestTraitsSource> source_;
  Traits* classType_ = nullptr;
};

TEST_F(TraitsNameTest, NullIsAnyType) { EXPECT_TRUE(named(nullptr, "*")); }

TEST_F(TraitsNameTest, InstanceAndClassTypes) {
  Traits* foo = make(nullptr);
  foo->setName(core()->publicNamespace(), interned("Foo"));
  Traits* fooClass = make(classType_);
  // `fooClass` gets no name of its own; the text after `class ` is taken from the instance type
  // linked here.
  fooClass->setInstanceTraits(foo);
  EXPECT_TRUE(named(foo, "Foo"));
  EXPECT_TRUE(named(fooClass, "class Foo"));

  Traits* bar = make(nullptr);
  bar->setName(core()->makeNamespace(interned("pkg.sub"), 0, 0), interned("Bar"));
  EXPECT_TRUE(named(bar, "pkg.sub.Bar"));
}

TEST_F(TraitsNameTest, MissingPartsAreMarked) {
  Traits* nameless = make(nullptr);
  EXPECT_TRUE(named(nameless, "(null)"));
  Traits* lonelyClass = make(classType_);
  EXPECT_TRUE(named(lonelyClass, "class (null)"));
}

TEST_F(TraitsNameTest, WriterFormsOfTypesMethodsAndObjects) {
  Traits* foo = make(nullptr);
  foo->setName(core()->makeNamespace(interned("pkg"), 0, 0), interned("Foo"));
  StringBuilder sb(core());
  // The casts choose the overload, since a bare `nullptr` would fit more than one. The writer
  // joins namespace and name with `::`, unlike the dot of `formatTraitsName`.
  sb.write(static_cast<const Traits*>(nullptr)).writeChar(' ').write(foo).writeChar(' ');
  sb.write(static_cast<const MethodInfo*>(nullptr)).writeChar(' ').write(static_cast<const ScriptObject*>(nullptr));
  EXPECT_EQ(std::string(sb.text(), static_cast<size_t>(sb.length())), "* pkg::Foo null null");
  EXPECT_EQ(formatMethodName(core(), nullptr)->length(), 0);
}

}  // namespace
}  // namespace qz
