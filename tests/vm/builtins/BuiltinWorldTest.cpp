// The builtin test world: calls by public and AS3 name, construction and
// error capture reach the real library.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ScriptValue.h"

namespace qz {
namespace {

class BuiltinWorldTest : public test::BuiltinWorld {};

TEST_F(BuiltinWorldTest, GlobalFunctionsAndConstructorsAnswer) {
  EXPECT_EQ(number(call(global(), "parseInt", {s("ff"), num(16)})), 255.0);
  ScriptValue a = construct(BuiltinClass::Array, {num(3)});
  EXPECT_EQ(number(get(a, "length")), 3.0);
  ScriptValue b = array({num(7)});
  EXPECT_EQ(number(get(b, "length")), 1.0);
  EXPECT_EQ(text(get(s("abc"), "length")), "3");
}

TEST_F(BuiltinWorldTest, ThrownErrorsAreDescribed) {
  Thrown t = thrown([&] { construct(BuiltinClass::Array, {num(-1)}); });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.className, "RangeError");
  EXPECT_EQ(t.id, 1005);
  Thrown none = thrown([&] { construct(BuiltinClass::Array, {num(1)}); });
  EXPECT_FALSE(none.thrown);
}

// The world survives full collections: the Toplevel is rooted, and the
// library's objects that die in a sweep die cleanly.
TEST_F(BuiltinWorldTest, TheLibraryAnswersAfterFullCollections) {
  for (int i = 0; i < 3; ++i) {
    core()->gc()->collect();
    EXPECT_EQ(number(call(global(), "parseInt", {s("10")})), 10.0);
  }
}

// Objects and their table blocks that die in the same sweep: the sweep may
// finalize a block before its owner, whose destructor must not free it again.
TEST_F(BuiltinWorldTest, ADroppedLibraryDiesInOneSweep) {
  releaseWorld();
  uint64_t before = core()->gc()->stats().finalized;
  core()->gc()->collect();
  core()->gc()->collect();
  EXPECT_GT(core()->gc()->stats().finalized, before);
}

// The library's byte arrays carry objects in AMF without an embedding.
TEST_F(BuiltinWorldTest, ByteArraysReadBackTheObjectsTheyWrote) {
  ScriptValue bytes = construct(BuiltinClass::ByteArray);
  call(bytes, "writeObject", {array({num(1), s("two")})});
  set(bytes, "position", num(0));
  ScriptValue back = call(bytes, "readObject");
  EXPECT_EQ(text(call(back, "join", {s("+")})), "1+two");
}

TEST_F(BuiltinWorldTest, AnUncaughtErrorFailsTheTestAndAnswersUndefined) {
  ScriptValue v = 0;
  EXPECT_NONFATAL_FAILURE(v = construct(BuiltinClass::Array, {num(-1)}), "RangeError 1005");
  EXPECT_EQ(v, kUndefinedValue);
  bool ran = false;
  inScript([&] { ran = true; });
  EXPECT_TRUE(ran);
}
}  // namespace
}  // namespace qz
