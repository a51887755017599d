// A byte array as a domain's memory: the 1024-byte floor, the memory
// following the array as it grows and moves, the errors while bound, and
// the own bytes coming back when it is unbound.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/vm/BuiltinWorld.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DomainMemory.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/object/MethodEnv.h"

namespace qz {
namespace {

class DomainMemoryTest : public test::BuiltinWorld {
 protected:
  DomainEnvironment* domain() { return env()->abc()->domainEnvironment(); }
  ScriptValue array(uint32_t length) {
    ScriptValue a = construct(BuiltinClass::ByteArray);
    set(a, "length", num(length));
    return a;
  }
  ByteArrayObject* object(ScriptValue a) { return ByteArrayObject::ofValue(a); }
  bool bind(ScriptValue a) {
    bool ok = false;
    inScript([&] { ok = bindDomainMemory(domain(), isObjectValue(a) ? object(a) : nullptr); });
    return ok;
  }
};

TEST_F(DomainMemoryTest, TooShortAnArrayIsRefusedAndStaysFreeToChange) {
  uint8_t* own = domain()->domainMemoryBase();
  ScriptValue a = array(1023);
  EXPECT_FALSE(bind(a));
  EXPECT_EQ(domain()->domainMemoryBase(), own);
  EXPECT_EQ(domain()->domainMemorySize(), 1024u);
  // A refused binding leaves no claim on the array.
  EXPECT_FALSE(object(a)->core().hasSubscribers());
  set(a, "length", num(10));
  call(a, "clear");
  EXPECT_EQ(number(get(a, "length")), 0);
}

TEST_F(DomainMemoryTest, TheMemoryFollowsTheArrayUntilItIsUnbound) {
  uint8_t* own = domain()->domainMemoryBase();
  ScriptValue a = array(1024);
  ASSERT_TRUE(bind(a));
  EXPECT_EQ(domain()->domainMemorySize(), 1024u);
  EXPECT_EQ(domain()->domainMemoryBase(), object(a)->core().bytes());
  domain()->domainMemoryBase()[1023] = 0x5A;
  EXPECT_EQ(object(a)->core().bytes()[1023], 0x5A);

  // Growth moves the bytes; the memory goes with them.
  set(a, "length", num(1 << 20));
  EXPECT_EQ(domain()->domainMemorySize(), 1u << 20);
  EXPECT_EQ(domain()->domainMemoryBase(), object(a)->core().bytes());
  EXPECT_EQ(domain()->domainMemoryBase()[1023], 0x5A);

  // While bound: no clear, no length below 1024, no compression.
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* className;
    int32_t id;
  } cases[] = {
      {"clear", [&] { call(a, "clear"); }, "RangeError", 1506},
      {"length 1023", [&] { set(a, "length", num(1023)); }, "RangeError", 1506},
      {"swap to 0", [&] { call(a, "atomicCompareAndSwapLength", {num(1 << 20), num(0)}); }, "Error", 1506},
      {"compress", [&] { call(a, "compress"); }, "ArgumentError", 3735},
  };
  for (const Case& c : cases) {
    std::function<void()> body = c.body;
    auto t = thrown([&] { body(); });
    EXPECT_EQ(t.className, c.className) << c.what;
    EXPECT_EQ(t.id, c.id) << c.what;
  }
  EXPECT_EQ(number(get(a, "length")), double(1 << 20));
  set(a, "length", num(1024));  // 1024 itself is allowed
  EXPECT_EQ(domain()->domainMemorySize(), 1024u);

  // Unbound: the own bytes again, the array free.
  ASSERT_TRUE(bind(kNullValue));
  EXPECT_EQ(domain()->domainMemoryBase(), own);
  EXPECT_EQ(domain()->domainMemorySize(), 1024u);
  call(a, "clear");
  EXPECT_EQ(number(get(a, "length")), 0);
}

TEST_F(DomainMemoryTest, BindingAnotherArrayReleasesTheFirst) {
  ScriptValue first = array(2048), second = array(4096);
  ASSERT_TRUE(bind(first));
  ASSERT_TRUE(bind(second));
  EXPECT_EQ(domain()->domainMemorySize(), 4096u);
  EXPECT_FALSE(object(first)->core().hasSubscribers());
  EXPECT_TRUE(object(second)->core().hasSubscribers());
  call(first, "clear");
  // Binding the same array twice keeps one claim: one unbind frees it.
  ASSERT_TRUE(bind(second));
  ASSERT_TRUE(bind(kNullValue));
  EXPECT_FALSE(object(second)->core().hasSubscribers());
}

// A native holding an array: a shareable one is refused, and while it is
// held it cannot become shareable.
TEST_F(DomainMemoryTest, AnArrayInExclusiveUseCannotBeShared) {
  ScriptValue a = array(16);
  ScriptValue shared = array(16);
  set(shared, "shareable", kTrueValue);
  auto refused = thrown([&] { ExclusiveByteArrayScope hold(object(shared)->core(), top()); });
  EXPECT_EQ(refused.className, "ArgumentError");
  EXPECT_EQ(refused.id, 3735);
  {
    ExclusiveByteArrayScope hold(object(a)->core(), top());
    {
      ExclusiveByteArrayScope inner(object(a)->core(), top());
    }
    auto t = thrown([&] { set(a, "shareable", kTrueValue); });
    EXPECT_EQ(t.id, 3735);
  }
  set(a, "shareable", kTrueValue);
  EXPECT_TRUE(object(a)->core().isShareable());
}

}  // namespace
}  // namespace qz
