// The service tables of environments and class objects belong to the core
// whose Toplevel, blocks and classes installed them: a world made after
// another, in the same process, finds none of the earlier world's entries.
#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "support/vm/MethodTestWorld.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScopeChain.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {
namespace {

/// The real library: its Toplevel, Function and MethodClosure classes and
/// blocks install their entries.
class LibraryWorld : public BuiltinWorld {
 public:
  void TestBody() override {}
  void open() { SetUp(); }
  void close() { TearDown(); }
  using BuiltinWorld::cls;
  using BuiltinWorld::core;
};

/// A hand-made world with a Toplevel of no classes, as the compiled code's
/// support tests use: arrays stand in as plain objects.
class SmallWorld : public MethodWorldFixture {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    gSmall = this;
    ASSERT_EQ(errorOf([&] { objectT->resolve(nullptr); }), "");
    builtins.object_itraits = objectT;
    toplevel = keep(Toplevel::create(core(), nullptr, nullptr, &builtins));
    objectTable = keep(DispatchTable::create(gc(), objectT, nullptr, toplevel, 1));
    if (const MethodEnvServices* cur = methodEnvServices(core())) services = *cur;
    services.newArray = [](Toplevel*, int32_t count, const ScriptValue* values) {
      ScriptObject* a = ScriptObject::create(gSmall->objectTable, nullptr);
      for (int32_t i = 0; i < count; ++i) a->setByIndex(static_cast<uint32_t>(i), values[i]);
      return a;
    };
    setMethodEnvServices(core(), &services);
    MethodInfo* m = keep(MethodInfo::create(gc(), 0, src.get(), src->methodRecord({}, 0, 0), 0));
    src->methodNames[0] = str("f");
    m->bindToTraits(objectT);
    ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), objectT, nullptr, 0, nullptr, nullptr, nullptr));
    ScopeChain* scope = keep(ScopeChain::allocate(gc(), objectTable, nullptr, types, nullptr, nullptr));
    env = keep(MethodEnv::create(gc(), m, scope));
  }
  void close() {
    gSmall = nullptr;
    TearDown();
  }
  using MethodWorldFixture::core;
  using MethodWorldFixture::errorOf;

  static SmallWorld* gSmall;
  BuiltinTraits builtins;
  Toplevel* toplevel = nullptr;
  DispatchTable* objectTable = nullptr;
  MethodEnvServices services{};
  MethodEnv* env = nullptr;
};

SmallWorld* SmallWorld::gSmall = nullptr;

TEST(WorldServicesTest, ASmallWorldAfterTheLibraryMakesNoClosureThroughTheLibrarysClass) {
  {
    LibraryWorld library;
    library.open();
    // Both classes exist: their constructors installed their entries.
    ASSERT_NE(library.cls(BuiltinClass::Function), nullptr);
    ASSERT_NE(library.cls(BuiltinClass::MethodClosure), nullptr);
    const MethodEnvServices* installed = methodEnvServices(library.core());
    ASSERT_NE(installed, nullptr);
    EXPECT_NE(installed->newMethodClosure, nullptr);
    EXPECT_NE(installed->functionInstanceTable, nullptr);
    EXPECT_NE(installed->abcMethodEnv, nullptr);
    library.close();
  }
  SmallWorld small;
  small.open();
  // This world's Toplevel installed its own entries, and nothing else did.
  const MethodEnvServices* own = methodEnvServices(small.core());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->newMethodClosure, nullptr);
  EXPECT_EQ(own->functionInstanceTable, nullptr);
  EXPECT_EQ(own->abcMethodEnv, nullptr);
  EXPECT_EQ(own->findScriptEnv, nullptr);
  // A method's arguments object has no callee closure here: there is no
  // MethodClosure class to make one (the library's would raise Error #1107).
  ScriptValue argv[3] = {objectToValue(ScriptObject::create(small.objectTable, nullptr)), intToValue(1),
                         intToValue(2)};
  ScriptObject* args = nullptr;
  EXPECT_EQ(small.errorOf([&] { args = small.env->createArgumentsObject(argv, 2); }), "");
  if (args) {
    EXPECT_EQ(args->getByIndex(1), intToValue(2));
    EXPECT_EQ(args->getByValue(stringToValue(small.core()->calleeStr)), kNullObjectValue);
  }
  small.close();
}

}  // namespace
}  // namespace qz::test
