// Verify-all mode: what a block's scripts reach is verified at load time,
// classes and inner functions included.

#include <gtest/gtest.h>

#include "support/vm/ExecTestWorld.h"
#include "support/vm/ByteCodeWorld.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/interp/VerifyAll.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using abcgen::Trait;

// Switches the execution manager to verifying at load and checks which methods that reaches. The
// mode must be set before load(), and the flag on a method then tells whether the load verified
// it. The tests follow references from a script through a class to an inner function, let one
// broken body fail the load, and look at verify-only mode. A separate fixture calls a method that
// no load has verified.
class VerifyAllTest : public test::ByteCodeWorld {
 protected:
  void verifyAll(bool verifyOnly = false) { AotExecutionManager::of(core())->setVerifyModes(true, verifyOnly); }
  // The modes are reset first, while the core that owns the manager is still there.
  void TearDown() override {
    AotExecutionManager::of(core())->setVerifyModes(false, false);
    ByteCodeWorld::TearDown();
  }
  bool verifiedAtLoad(uint32_t method) { return methodAt(method)->hasFlag(kMethodVerifiedByVerifyAll); }
};

TEST_F(VerifyAllTest, ClassesAndInnerFunctionsTheScriptsReachAreVerifiedAtLoad) {
  verifyAll();
  uint32_t object = qname("Object");
  uint32_t shape = qname("Shape");
  qname("area");
  // The method index becomes a symbol so that newfunction in area can refer to it. That
  // instruction is the only path to inner.
  uint32_t inner = method("inner", {}, "pushbyte 1\nreturnvalue");
  symbol("inner", inner);
  uint32_t area = method("area", {}, R"(
      getlocal0
      pushscope
      newfunction inner
      pop
      pushbyte 6
      returnvalue)");
  uint32_t iinit = method("Shape", {}, "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
  uint32_t cinit = method("Shape$cinit", {}, "getlocal0\npushscope\nreturnvoid");
  uint32_t unused = method("unused", {}, "pop\nreturnvoid");  // never referenced: never verified
  uint32_t cls = w.addClass({.name = shape, .base = object, .init = iinit, .traits = {Trait::method(qname("area"), area)}},
                            {.init = cinit});
  symbol("ShapeClass", cls);
  scriptTrait(Trait::classSlot(shape, 1, cls));
  // The first Object is pushed as a scope for the class to capture, the second is the base class
  // newclass takes from the stack. After popscope, the global object and the new class are left
  // for initproperty.
  scriptInit(R"(
      getlocal0
      pushscope
      getscopeobject 0
      getlex Object
      pushscope
      getlex Object
      newclass ShapeClass
      popscope
      initproperty Shape
      returnvoid)");
  load();
  for (uint32_t m : {iinit, cinit, area, inner}) EXPECT_TRUE(verifiedAtLoad(m)) << m;
  // The body of unused would underflow the stack, so verifying it would also have failed the load.
  EXPECT_FALSE(verifiedAtLoad(unused));
  // The verified class runs.
  ScriptValue c = get(scriptGlobal(), "Shape");
  ScriptValue made = 0;
  inScript([&] {
    // The class itself sits in slot 0 and is not counted, so the argument count passed is 0.
    ScriptValue argv[1] = {c};
    made = valueObject(c)->construct(0, argv);
  });
  EXPECT_EQ(number(call(made, "area")), 6);
}

TEST_F(VerifyAllTest, ABrokenReachableMethodFailsTheLoad) {
  verifyAll();
  // A valid method beside the bad one shows that a single broken body is enough to fail the whole
  // load.
  function("good", {}, "returnvoid");
  function("bad", {}, "pop\nreturnvoid");
  Thrown t = loadError();
  EXPECT_EQ(t.className, "VerifyError");
  EXPECT_EQ(t.id, 1024);
}

TEST_F(VerifyAllTest, InVerifyOnlyModeVerifiedMethodsReturnUndefined) {
  verifyAll(true);
  uint32_t five = function("five", {}, "pushbyte 5\nreturnvalue");
  load();
  EXPECT_TRUE(verifiedAtLoad(five));
  // Running the body would give 5, so undefined shows that the call did not deliver its result.
  EXPECT_TRUE(isUndefinedValue(callGlobal("five")));
}

class VerifyAllEntriesTest : public test::ExecWorldFixture {};

TEST_F(VerifyAllEntriesTest, AMethodLeftUnverifiedVerifiesWhenCalled) {
  manager->setVerifyModes(true, false);
  MethodInfo* m = byteCode("g", {}, test::kIntType);
  // The signature is resolved before the entry is looked at; the entry must then be the one that
  // verifies on the first call.
  m->resolveSignature(nullptr);
  EXPECT_EQ(m->boxedEntry(), &verifyThenCallBoxed);
  MethodEnv* env = envOf(m);
  // This world's methods come from no parsed block: verifying them fails.
  EXPECT_EQ(errorIdOf([&] { callBoxed(env, {objectToValue(foo)}); }), "1107");
  // This fixture has no TearDown of its own that resets the modes, so the test does it.
  manager->setVerifyModes(false, false);
}

}  // namespace
}  // namespace qz
