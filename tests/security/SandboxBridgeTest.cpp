// The sandbox bridge: values cross between two domains' toplevels only as
// copies (an AMF3 write in one and a read in the other), in both
// directions, and the proxy of a function copies its arguments in and its
// result out; the getter of System that says whether code carries debug
// information.
#include <string>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/gc/GC.h"
#include "net/loader/SandboxBridge.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

class SandboxBridgeTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    inPlayer(world.player(), [&] { other = core->makeToplevelForDomain(nullptr); });
  }
  ScriptValue security() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_Security))); }
  // A plain object made in `toplevel`: it names that side of the bridge.
  ScriptValue objectIn(Toplevel* toplevel) {
    ClassClosure* c = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::Object));
    ScriptValue argv[1] = {objectToValue(c)};
    return c->construct(0, argv);
  }
  // Whether `v` is an object of `toplevel`'s Object class.
  bool madeIn(ScriptValue v, Toplevel* toplevel) {
    return isObjectValue(v) && valueObject(v)->toplevel() == toplevel;
  }
  ScriptValue array(std::initializer_list<ScriptValue> values) {
    ClassClosure* c = top->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue a = c->construct(0, argv);
    for (ScriptValue v : values) call(a, "push", {v});
    return a;
  }

  PlayerToplevel* other = nullptr;
};

TEST_F(SandboxBridgeTest, ValuesCrossAsCopies) {
  inPlayer(world.player(), [&] {
    ScriptValue mine = object();
    set(mine, "n", intToValue(7));
    set(mine, "name", s("seven"));
    ScriptValue inner = object();
    set(inner, "x", intToValue(1));
    set(mine, "inner", inner);
    set(mine, "again", inner);
    // Into the other side: a new array of that side, holding copies in order.
    ScriptValue copies = call(security(), "duplicateSandboxBridgeInputArguments",
                              {objectIn(other), array({mine, s("text"), intToValue(3), kNullObjectValue})});
    ASSERT_TRUE(madeIn(copies, other));
    EXPECT_EQ(valueToNumber(get(copies, "length")), 4);
    ScriptValue copy = get(copies, "0");
    ASSERT_TRUE(madeIn(copy, other));
    EXPECT_NE(copy, mine);
    EXPECT_EQ(valueToNumber(get(copy, "n")), 7);
    EXPECT_EQ(text(get(copy, "name")), "seven");
    EXPECT_TRUE(madeIn(get(copy, "inner"), other));
    EXPECT_EQ(get(copy, "inner"), get(copy, "again")) << "one object stays one object";
    EXPECT_EQ(text(get(copies, "1")), "text");
    EXPECT_TRUE(isNullValue(get(copies, "3")));
    // Out of the other side into the caller's.
    ScriptValue theirs = objectIn(other);
    set(theirs, "k", s("v"));
    ScriptValue back = call(security(), "duplicateSandboxBridgeOutputArgument", {objectIn(other), theirs});
    ASSERT_TRUE(madeIn(back, top));
    EXPECT_NE(back, theirs);
    EXPECT_EQ(text(get(back, "k")), "v");
    // No side named: null.
    EXPECT_TRUE(isNullValue(call(security(), "duplicateSandboxBridgeInputArguments", {s("no object"), array({})})));
    EXPECT_TRUE(isNullValue(call(security(), "duplicateSandboxBridgeInputArguments", {objectIn(other), s("x")})));
    EXPECT_TRUE(isNullValue(call(security(), "duplicateSandboxBridgeOutputArgument", {kNullObjectValue, mine})));
  });
}

TEST_F(SandboxBridgeTest, AProxyCopiesArgumentsInAndTheResultOut) {
  inPlayer(world.player(), [&] {
    // The callee side's own array, reached only through proxies of its methods.
    ClassClosure* otherArrays = other->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(otherArrays)};
    ScriptValue theirs = otherArrays->construct(0, argv);
    ScriptValue proto = objectToValue(otherArrays->prototype());
    ScriptValue push = call(security(), "createSandboxBridgeProxyFunction",
                            {get(proto, "push"), theirs, objectIn(other), objectIn(top)});
    ScriptValue pop = call(security(), "createSandboxBridgeProxyFunction",
                           {get(proto, "pop"), theirs, objectIn(other), objectIn(top)});
    ASSERT_TRUE(isObjectValue(push));
    ScriptValue sent = object();
    set(sent, "answer", intToValue(42));
    EXPECT_EQ(valueToNumber(call(push, "call", {kNullObjectValue, sent})), 1);
    // The callee got a copy made on its side.
    ScriptValue kept = get(theirs, "0");
    ASSERT_TRUE(madeIn(kept, other));
    EXPECT_NE(kept, sent);
    EXPECT_EQ(valueToNumber(get(kept, "answer")), 42);
    set(sent, "answer", intToValue(0));
    EXPECT_EQ(valueToNumber(get(kept, "answer")), 42) << "the caller's object stays the caller's";
    // The caller gets a copy of the result made on its own side.
    ScriptValue result = call(pop, "call", {kNullObjectValue});
    ASSERT_TRUE(madeIn(result, top));
    EXPECT_NE(result, kept);
    EXPECT_EQ(valueToNumber(get(result, "answer")), 42);
    set(result, "answer", intToValue(1));
    EXPECT_EQ(valueToNumber(get(kept, "answer")), 42) << "changing the copy leaves the callee's object";
    // A proxy of nothing raises the null-reference error when called.
    ScriptValue empty = call(security(), "createSandboxBridgeProxyFunction",
                             {kNullObjectValue, kNullObjectValue, objectIn(other), objectIn(top)});
    EXPECT_EQ(thrown([&] { call(empty, "call", {kNullObjectValue}); }, Form::NameAndMessage),
              "TypeError: Error #1009: Cannot access a property or method of a null object reference.");
  });
}

// A call through a bridge's proxy with more arguments than its stack room holds: the copies wait in memory the
// zero-count reap sees, so a collection on the far side before it reads them frees none. Errors are made anew
// on the far side and held by nothing else until the call.
TEST_F(SandboxBridgeTest, AProxyCallWithManyArgumentsHandsOverLiveCopies) {
  constexpr int kArgs = 600;
  inPlayer(world.player(), [&] {
    ScriptValue bridge = objectIn(other);
    int good = -1;
    set(bridge, "check", method([&](const std::vector<ScriptValue>& a) {
          core->gc()->collect();
          good = 0;
          ClassClosure* errors = other->builtinClass(static_cast<int32_t>(BuiltinClass::Error));
          for (size_t i = 0; i < a.size(); ++i)
            if (errors->isType(a[i]) && valueToInt32(get(a[i], "code")) == int32_t(i)) ++good;
          return kUndefinedValue;
        }));
    ScriptObject* proxy = loader::makeSandboxBridgeProxy(top, valueObject(bridge));
    ASSERT_NE(proxy, nullptr);
    ScriptValue argv[kArgs + 1] = {objectToValue(proxy)};
    ClassClosure* errors = top->builtinClass(static_cast<int32_t>(BuiltinClass::Error));
    for (int i = 0; i < kArgs; ++i) {
      ScriptValue errorArgv[1] = {objectToValue(errors)};
      argv[i + 1] = errors->construct(0, errorArgv);
      set(argv[i + 1], "code", intToValue(i));
    }
    Multiname name(core->publicNamespaceForCurrentApi(), str("check"));
    top->callProperty(argv[0], &name, kArgs, argv, top->dispatchTableOf(argv[0]));
    EXPECT_EQ(good, kArgs);
  });
}

TEST_F(SandboxBridgeTest, CompiledCodeCarriesNoDebugInformation) {
  inPlayer(world.player(), [&] {
    ScriptValue system = objectToValue(top->apiClasses()->get(uint32_t(kClass_System)));
    EXPECT_EQ(get(system, "containsDebugInfo"), kFalseValue);
    core->setContainsDebugInfo(true);
    EXPECT_EQ(get(system, "containsDebugInfo"), kTrueValue);
    core->setContainsDebugInfo(false);
  });
}

}  // namespace
}  // namespace qz
