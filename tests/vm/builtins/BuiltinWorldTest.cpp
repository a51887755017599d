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
