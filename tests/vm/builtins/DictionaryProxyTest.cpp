// Dictionary (identity keys, weak keys) and Proxy (operations forwarded to
// the pryle_proxy methods, which raise IllegalOperationError until a
// subclass overrides them).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/DictionaryClass.h"
#include "vm/builtins/ProxyClass.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {
namespace {

class DictionaryProxyTest : public test::BuiltinWorld {
 protected:
  DictionaryObject* dictionary(bool weakKeys) {
    ScriptValue d = construct(BuiltinClass::Dictionary, {weakKeys ? kTrueValue : kFalseValue});
    return isObjectValue(d) ? dynamic_cast<DictionaryObject*>(valueObject(d)) : nullptr;
  }
  ScriptValue newObject() { return construct(BuiltinClass::Object); }
  // The keys a for-in over `d` yields.
  std::vector<ScriptValue> keys(ScriptObject* d) {
    std::vector<ScriptValue> out;
    inScript([&] {
      for (int32_t i = d->nextNameIndex(0); i != 0; i = d->nextNameIndex(i)) out.push_back(d->nextName(i));
    });
    return out;
  }
};

TEST_F(DictionaryProxyTest, ObjectKeysAreComparedByIdentity) {
  for (bool weak : {false, true}) {
    DictionaryObject* d = dictionary(weak);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->hasWeakKeys(), weak);
    ScriptValue a = newObject();
    ScriptValue b = newObject();  // equal contents, another key
    inScript([&] {
      d->setByValue(a, num(1));
      d->setByValue(b, num(2));
      d->setByValue(a, num(3));
    });
    EXPECT_EQ(keys(d).size(), 2u);
    EXPECT_EQ(number(d->getByValue(a)), 3.0);
    EXPECT_EQ(number(d->getByValue(b)), 2.0);
    EXPECT_TRUE(d->hasByValue(a));
    // An object key and its string form are two entries.
    EXPECT_FALSE(d->hasByValue(s("[object Object]")));
    // Deleting reports true, present or not.
    EXPECT_TRUE(d->deleteByValue(a));
    EXPECT_TRUE(d->deleteByValue(a));
    EXPECT_FALSE(d->hasByValue(a));
    EXPECT_EQ(keys(d).size(), 1u);
    EXPECT_EQ(keys(d)[0], b);
  }
}

TEST_F(DictionaryProxyTest, OtherKeysAreOrdinaryDynamicProperties) {
  for (bool weak : {false, true}) {
    DictionaryObject* d = dictionary(weak);
    ScriptValue dv = objectToValue(d);
    set(dv, "a", num(1));
    inScript([&] { d->setByIndex(7, num(7)); });
    EXPECT_EQ(number(d->getByValue(s("a"))), 1.0);
    EXPECT_EQ(number(get(dv, "a")), 1.0);
    EXPECT_EQ(number(get(dv, "7")), 7.0);
    EXPECT_EQ(number(d->getByIndex(7)), 7.0);
    EXPECT_TRUE(d->hasByValue(s("a")));
    EXPECT_EQ(keys(d).size(), 2u);
    EXPECT_TRUE(d->deleteByValue(s("a")));
    EXPECT_EQ(get(dv, "a"), kUndefinedValue);
  }
}

TEST_F(DictionaryProxyTest, AnUninitialisedDictionaryGetsAStrongTable) {
  ClassClosure* c = cls(BuiltinClass::Dictionary);
  ScriptObject* raw = DictionaryObject::create(c);
  auto* d = dynamic_cast<DictionaryObject*>(raw);
  ASSERT_NE(d, nullptr);
  ScriptValue key = newObject();
  inScript([&] { d->setByValue(key, num(5)); });
  EXPECT_FALSE(d->hasWeakKeys());
  EXPECT_EQ(number(d->getByValue(key)), 5.0);
}

TEST_F(DictionaryProxyTest, ToJsonOfTheDictionaryPrototypeIsHidden) {
  DictionaryObject* d = dictionary(false);
  EXPECT_EQ(text(call(objectToValue(d), "toJSON", {s("")})), "Dictionary");
  EXPECT_TRUE(keys(d).empty());
  std::vector<std::string> names;
  inScript([&] {
    ScriptValue cursor = objectToValue(d);
    int32_t index = 0;
    while (env()->hasNext2(&cursor, &index)) names.push_back(text(env()->nextName(cursor, index)));
  });
  EXPECT_TRUE(names.empty());
}

// Makes an object key held only by the dictionary, out of this frame.
__attribute__((noinline)) void addTemporaryKey(test::BuiltinWorld* world, DictionaryObject* d, ClassClosure* objectClass) {
  ScriptValue argv[1] = {objectToValue(objectClass)};
  ScriptValue key = objectClass->construct(0, argv);
  d->setByValue(key, intToValue(1));
  (void)world;
}

TEST_F(DictionaryProxyTest, WeakKeysDisappearAfterACollection) {
  DictionaryObject* d = dictionary(true);
  ScriptValue kept = newObject();
  inScript([&] {
    d->setByValue(kept, num(1));
    addTemporaryKey(this, d, cls(BuiltinClass::Object));
  });
  EXPECT_EQ(keys(d).size(), 2u);
  // Conservative stack scanning may keep a stray copy alive: collect a few
  // times with scrubbed frames before asking.
  for (int i = 0; i < 3; ++i) core()->gc()->collect();
  std::vector<ScriptValue> left = keys(d);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], kept);
}

// ---- Proxy ----------------------------------------------------------------------------------

TEST_F(DictionaryProxyTest, ProxyOperationsReachTheUnimplementedMethods) {
  ScriptValue p = construct(BuiltinClass::Proxy);
  ASSERT_TRUE(isObjectValue(p));
  ScriptObject* o = valueObject(p);
  ASSERT_NE(dynamic_cast<ProxyObject*>(o), nullptr);
  struct Case {
    const char* what;
    std::function<void()> op;
    int32_t id;
  };
  Multiname name(core()->publicNamespace(), str("a"));
  ScriptValue argv[2] = {p, num(1)};
  std::vector<Case> cases = {
      {"get by value", [&] { o->getByValue(s("a")); }, 2088},
      {"get by name", [&] { get(p, "a"); }, 2088},
      {"get by index", [&] { o->getByIndex(3); }, 2088},
      {"set", [&] { set(p, "a", num(1)); }, 2089},
      {"set by index", [&] { o->setByIndex(3, num(1)); }, 2089},
      {"call", [&] { o->callProperty(&name, 1, argv); }, 2090},
      {"has", [&] { o->hasByValue(s("a")); }, 2091},
      {"has by name", [&] { o->hasByMultiname(&name); }, 2091},
      {"delete", [&] { o->deleteByValue(s("a")); }, 2092},
      {"descendants", [&] { o->getDescendants(&name); }, 2093},
      {"next name index", [&] { o->nextNameIndex(0); }, 2105},
      {"next name", [&] { o->nextName(1); }, 2106},
      {"next value", [&] { o->nextValue(1); }, 2107},
  };
  for (const Case& c : cases) {
    Thrown t = thrown([&] { inScript(c.op); });
    EXPECT_EQ(t.className, "IllegalOperationError") << c.what;
    EXPECT_EQ(t.id, c.id) << c.what;
  }
}

}  // namespace
}  // namespace qz
