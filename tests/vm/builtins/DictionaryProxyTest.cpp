// Dictionary (identity keys, weak keys) and Proxy (operations forwarded to
// the pryle_proxy methods, which raise IllegalOperationError until a
// subclass overrides them).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proxy/ProxyLog.h"
#include "proxytest/proxy_main_script.h"
#include "proxytest_block.h"
#include "support/GcSchedule.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/builtins/proxy/ProxyClass.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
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
  // The key dies in the collections below, not in one between the stores and the first count.
  test::keepBudgetedCollections(gc());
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

// ---- a subclass that overrides the proxy methods ----------------------------------------------

/// Loads the test block whose class Recorder overrides every forwarded
/// method: each notes its arguments in proxyLog() and answers from them.
class ProxySubclassTest : public DictionaryProxyTest {
 protected:
  void SetUp() override {
    DictionaryProxyTest::SetUp();
    if (HasFatalFailure()) return;
    root_ = std::make_unique<CollectorRoot>(gc(), &domainEnv_, sizeof domainEnv_ + sizeof global_);
    registerAotStubRecord(&qz_aot_proxytest_record);
    global_ = loadContentBlock(qz_aot_proxytest_stub, &domainEnv_);
    ASSERT_NE(global_, nullptr);
    test::proxyLog().clear();
  }
  void TearDown() override {
    root_.reset();
    unregisterAotStubRecord(&qz_aot_proxytest_record);
    DictionaryProxyTest::TearDown();
  }
  ScriptValue recorder() {
    ScriptValue v = kUndefinedValue;
    inScript([&] { v = objectToValue(abc_proxytest::proxy_main_script_::get_recorderClass(global_)->newInstanceChecked()); });
    return v;
  }

  DomainEnvironment* domainEnv_ = nullptr;
  ScriptObject* global_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;  ///< the two above: the fixture is not on the scanned stack
};

TEST_F(ProxySubclassTest, EachOperationReachesTheOverrideWithItsArgumentsAndResult) {
  ScriptValue p = recorder();
  ASSERT_TRUE(isObjectValue(p));
  ScriptObject* o = valueObject(p);
  ASSERT_NE(dynamic_cast<ProxyObject*>(o), nullptr);
  Multiname name(core()->publicNamespace(), str("a"));
  Multiname here(core()->publicNamespace(), str("here"));  // arrives as a QName, not as "here"
  ScriptValue argv[3] = {p, num(1), s("two")};
  struct Case {
    const char* what;
    std::function<ScriptValue()> op;
    std::string call;    // the override's log line
    std::string result;  // the operation's answer, as text
  };
  auto yes = [](bool b) { return b ? kTrueValue : kFalseValue; };
  std::vector<Case> cases = {
      // A name value arrives as it is, a compile-time name as a QName (which
      // prints as its local name), an index as its String.
      {"get by value", [&] { return o->getByValue(s("a")); }, "getProperty s:a", "got a"},
      {"get by name", [&] { return get(p, "a"); }, "getProperty q", "got a"},
      {"get by index", [&] { return o->getByIndex(3); }, "getProperty s:3", "got 3"},
      {"set by value", [&] { o->setByValue(s("a"), num(1)); return kUndefinedValue; }, "setProperty s:a n:1", "undefined"},
      {"set by name", [&] { set(p, "a", s("v")); return kUndefinedValue; }, "setProperty q s:v", "undefined"},
      {"set by index", [&] { o->setByIndex(4, kTrueValue); return kUndefinedValue; }, "setProperty s:4 b:true", "undefined"},
      {"call", [&] { return o->callProperty(&name, 2, argv); }, "callProperty q n:1 s:two", "called a with 2"},
      {"has (yes)", [&] { return yes(o->hasByValue(s("here"))); }, "hasProperty s:here", "true"},
      {"has by name", [&] { return yes(o->hasByMultiname(&here)); }, "hasProperty q", "true"},
      {"has (no)", [&] { return yes(o->hasByValue(s("a"))); }, "hasProperty s:a", "false"},
      {"has by index", [&] { return yes(o->hasByIndex(7)); }, "hasProperty s:7", "false"},
      {"delete (yes)", [&] { return yes(o->deleteByValue(s("here"))); }, "deleteProperty s:here", "true"},
      {"delete by name", [&] { return yes(o->deleteByMultiname(&name)); }, "deleteProperty q", "false"},
      {"delete by index", [&] { return yes(o->deleteByIndex(2)); }, "deleteProperty s:2", "false"},
      {"descendants", [&] { return o->getDescendants(&name); }, "getDescendants q", "below a"},
      {"next name index", [&] { return intToValue(o->nextNameIndex(1)); }, "nextNameIndex n:1", "2"},
      {"next name", [&] { return o->nextName(2); }, "nextName n:2", "p2"},
      {"next value", [&] { return o->nextValue(2); }, "nextValue n:2", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::proxyLog().clear();
    ScriptValue r = kUndefinedValue;
    Thrown t = thrown([&] { inScript([&] { r = c.op(); }); });
    ASSERT_FALSE(t.thrown) << t.className << " " << t.message;
    ASSERT_EQ(test::proxyLog().size(), 1u);
    EXPECT_EQ(test::proxyLog()[0], c.call);
    EXPECT_EQ(text(r), c.result);
  }
  // A for-in walks the override's enumeration: index, then name and value.
  test::proxyLog().clear();
  std::vector<std::string> seen;
  inScript([&] {
    for (int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) {
      seen.push_back(text(o->nextName(i)) + "=" + text(o->nextValue(i)));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"p1=10", "p2=20"}));
  EXPECT_EQ(test::proxyLog().size(), 7u);  // three index steps, two names, two values
}

}  // namespace
}  // namespace qz
