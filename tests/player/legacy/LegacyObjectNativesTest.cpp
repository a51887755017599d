// Classes 101 (Object), 1 (member attributes), 4 (native members by name)
// and 2 (the constructor-frame query) through the native function objects
// that ASnative makes, as content calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/legacy/LegacyGlobals.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/LegacyNativeTest.h"

namespace qz::legacy::object_natives_test {
namespace {

// Counts its calls and answers its first argument (or the receiver's
// "tag" member): stands for a script function, which this system cannot run.
int gRecorderCalls = 0;
std::vector<LegacyValue> gRecorderArgs;
LegacyValue gRecorderThis = kLegacyUndefined;
void recorder(LegacyNativeCall* call) {
  ++gRecorderCalls;
  gRecorderArgs.assign(call->args, call->args + call->argc);
  gRecorderThis = call->thisValue;
  call->result = call->argc > 0 ? call->args[0] : kLegacyUndefined;
}

struct ObjectRig {
  explicit ObjectRig(int32_t version = 8) {
    rt.setRootVersion(version);
    gRecorderCalls = 0;
    gRecorderArgs.clear();
  }
  LegacyValue native(int32_t cls, uint32_t index, bool construct = false) {
    return qz::test::legacyNativeFunction(rt, cls, index, construct, keep);
  }
  LegacyValue call(int32_t cls, uint32_t index, LegacyValue self, std::vector<LegacyValue> args,
                   bool construct = false) {
    return rt.callFunction(native(cls, index), self, args.data(), int32_t(args.size()), construct);
  }
  LegacyObject* object() {
    LegacyObject* o = rt.newObject();
    rt.linkToGlobalClass(o, "Object");
    keep.emplace_back(o);
    return o;
  }
  LegacyValue recorderFunction() {
    LegacyObject* f = rt.newObject();
    f->setNativeFunction(&recorder);
    keep.emplace_back(f);
    return rt.fromObject(f);
  }
  LegacyValue v(LegacyObject* o) { return rt.fromObject(o); }
  std::string text(LegacyValue value) { return rt.toText(value); }
  LegacyRuntime rt;
  std::vector<LegacyObjectRef> keep;
};

TEST(LegacyObjectNativesTest, ASnativeMakesBoundFunctionsAndRefusesUnknownClasses) {
  ObjectRig rig;
  LegacyObject* o = rig.object();
  EXPECT_EQ(rig.text(rig.call(101, 4, rig.v(o), {})), "[object Object]");
  EXPECT_EQ(rig.text(rig.call(101, 4, rig.native(101, 4), {})), "[type Function]");
  EXPECT_EQ(rig.native(1104, 0), kLegacyUndefined);
  EXPECT_EQ(rig.native(0, 0), kLegacyUndefined);
  // An array is an object to index 4.
  LegacyObject* a = rig.rt.newArray();
  rig.keep.emplace_back(a);
  EXPECT_EQ(rig.text(rig.call(101, 4, rig.v(a), {})), "[object Object]");
  // The constructor made by ASconstructor has a prototype pointing back.
  LegacyValue ctor = rig.native(101, 9, true);
  LegacySlot* proto = legacyObjectOf(ctor)->findMemberByCString("prototype");
  ASSERT_TRUE(proto);
  LegacySlot* back = legacyObjectOf(proto->value)->findMemberByCString("constructor");
  ASSERT_TRUE(back);
  EXPECT_EQ(legacyObjectOf(back->value), legacyObjectOf(ctor));
}

TEST(LegacyObjectNativesTest, MethodTable) {
  ObjectRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyObject* o = rig.object();
  o->setMemberByCString("shown", rt.number(1));
  o->setMemberByCString("hidden", rt.number(2), LegacyAttribute::kDontEnum);
  // A store clears the up-to-SWF-5 bit: it is set on the slot itself.
  o->setMemberByCString("old", rt.number(3))->attributes |= LegacyAttribute::kUpToVersion5;
  struct Row {
    const char* what;
    uint32_t index;
    std::vector<LegacyValue> args;
    LegacyValue expected;
  };
  const std::vector<Row> rows = {
      {"hasOwnProperty of a member", 5, {rt.string("shown")}, kLegacyTrue},
      {"hasOwnProperty of a DontEnum member", 5, {rt.string("hidden")}, kLegacyTrue},
      {"hasOwnProperty of a member visible up to SWF 5 only", 5, {rt.string("old")}, kLegacyFalse},
      {"hasOwnProperty of an absent member", 5, {rt.string("none")}, kLegacyFalse},
      {"hasOwnProperty without an argument", 5, {}, kLegacyFalse},
      {"propertyIsEnumerable", 7, {rt.string("shown")}, kLegacyTrue},
      {"propertyIsEnumerable of a DontEnum member", 7, {rt.string("hidden")}, kLegacyFalse},
      {"propertyIsEnumerable of an absent member", 7, {rt.string("none")}, kLegacyFalse},
      {"watch with one argument", 0, {rt.string("shown")}, kLegacyFalse},
      {"watch with a non-function", 0, {rt.string("shown"), rt.number(1)}, kLegacyFalse},
      {"unwatch of an unwatched name", 1, {rt.string("shown")}, kLegacyFalse},
      {"unwatch without an argument", 1, {}, kLegacyFalse},
      {"addProperty with two arguments", 2, {rt.string("p"), rig.recorderFunction()}, kLegacyFalse},
      {"addProperty with an empty name", 2, {rt.string(""), rig.recorderFunction(), kLegacyNull}, kLegacyFalse},
      {"registerClass with a number class", 8, {rt.string("sym"), rt.number(3)}, kLegacyFalse},
      {"registerClass with one argument", 8, {rt.string("sym")}, kLegacyFalse},
      {"index 13", 13, {rt.string("x")}, kLegacyUndefined},
  };
  for (const Row& r : rows) {
    std::vector<LegacyValue> args = r.args;
    EXPECT_EQ(rig.call(101, r.index, rig.v(o), args), r.expected) << r.what;
  }
  // valueOf answers the receiver; the receiver of a primitive becomes its object.
  EXPECT_EQ(legacyObjectOf(rig.call(101, 3, rig.v(o), {})), o);
  LegacyObject* boxed = legacyObjectOf(rig.call(101, 3, rt.number(5), {}));
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->kind(), LegacyKind::kNumber);
  // Undefined stays: no receiver, undefined result.
  EXPECT_EQ(rig.call(101, 3, kLegacyUndefined, {}), kLegacyUndefined);
  // An object name argument is read through its text.
  LegacyObject* nameObject = rig.object();
  nameObject->setMemberByCString("toString", rig.recorderFunction());
  EXPECT_EQ(rig.call(101, 5, rig.v(o), {rig.v(nameObject)}), kLegacyFalse);
  EXPECT_EQ(gRecorderCalls, 1);
}

TEST(LegacyObjectNativesTest, WatchAddPropertyAndUnwatch) {
  ObjectRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyObject* o = rig.object();
  const LegacyValue watcher = rig.recorderFunction();
  EXPECT_EQ(rig.call(101, 0, rig.v(o), {rt.string("w"), watcher, rt.string("data")}), kLegacyTrue);
  o->setMemberByCString("w", rt.number(4));
  EXPECT_EQ(gRecorderCalls, 1);
  // The watcher answers its first argument, the name: the stored value is it.
  ASSERT_EQ(gRecorderArgs.size(), 4u);
  EXPECT_EQ(rig.text(gRecorderArgs[3]), "data");
  EXPECT_EQ(rig.call(101, 1, rig.v(o), {rt.string("w")}), kLegacyTrue);
  o->setMemberByCString("w", rt.number(5));
  EXPECT_EQ(gRecorderCalls, 1);

  const LegacyValue getter = rig.recorderFunction();
  EXPECT_EQ(rig.call(101, 2, rig.v(o), {rt.string("p"), getter, kLegacyNull}), kLegacyTrue);
  LegacyValue read = kLegacyUndefined;
  EXPECT_TRUE(rt.getMemberByCString(o, "p", &read));
  EXPECT_EQ(gRecorderCalls, 2);
  // A getter that is no function is refused.
  EXPECT_EQ(rig.call(101, 2, rig.v(o), {rt.string("q"), rt.number(1), kLegacyNull}), kLegacyFalse);
}

TEST(LegacyObjectNativesTest, IsPrototypeOfWalksTheChain) {
  ObjectRig rig;
  LegacyObject* base = rig.object();
  LegacyObject* mid = rig.object();
  LegacyObject* leaf = rig.object();
  mid->setPrototypeMember(rig.v(base));
  leaf->setPrototypeMember(rig.v(mid));
  EXPECT_EQ(rig.call(101, 6, rig.v(base), {rig.v(leaf)}), kLegacyTrue);
  EXPECT_EQ(rig.call(101, 6, rig.v(leaf), {rig.v(base)}), kLegacyFalse);
  EXPECT_EQ(rig.call(101, 6, rig.v(leaf), {rig.v(leaf)}), kLegacyFalse);  // starts at the argument's prototype
  EXPECT_EQ(rig.call(101, 6, rig.v(base), {rig.rt.number(1)}), kLegacyFalse);
  EXPECT_EQ(rig.call(101, 6, rig.v(base), {}), kLegacyFalse);
}

TEST(LegacyObjectNativesTest, RegisterClassStoresInTheDomainTable) {
  ObjectRig rig;
  const LegacyValue cls = rig.recorderFunction();
  EXPECT_EQ(rig.call(101, 8, rig.v(rig.object()), {rig.rt.string("Ball"), cls}), kLegacyTrue);
  ASSERT_TRUE(rig.rt.registeredClassTable(false));
  EXPECT_EQ(rig.rt.registeredClassTable(false)->find("Ball"), legacyObjectOf(cls));
  EXPECT_EQ(rig.call(101, 8, rig.v(rig.object()), {rig.rt.string("Ball"), kLegacyNull}), kLegacyTrue);
  EXPECT_EQ(rig.rt.registeredClassTable(false)->find("Ball"), nullptr);
}

TEST(LegacyObjectNativesTest, ConstructorWithAndWithoutNew) {
  ObjectRig rig;
  LegacyRuntime& rt = rig.rt;
  // Without new: an argument becomes its object; none gives a new plain object.
  LegacyObject* n = legacyObjectOf(rig.call(101, 9, kLegacyUndefined, {rt.number(5)}));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind(), LegacyKind::kNumber);
  LegacyObject* plain = legacyObjectOf(rig.call(101, 9, kLegacyUndefined, {}));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->isBareObject());
  EXPECT_TRUE(legacyObjectOf(rig.call(101, 9, kLegacyUndefined, {kLegacyNull})));
  // With new: an object argument replaces the receiver; else the receiver stays.
  LegacyObject* fresh = rig.object();
  LegacyObject* given = rig.object();
  EXPECT_EQ(legacyObjectOf(rig.call(101, 9, rig.v(fresh), {rig.v(given)}, true)), given);
  EXPECT_EQ(legacyObjectOf(rig.call(101, 9, rig.v(fresh), {kLegacyUndefined}, true)), fresh);
}

TEST(LegacyObjectNativesTest, CallAndApplyPassArgumentsInOrder) {
  ObjectRig rig;
  LegacyRuntime& rt = rig.rt;
  const LegacyValue f = rig.recorderFunction();
  LegacyObject* target = rig.object();
  EXPECT_EQ(rt.toNumber(rig.call(101, 10, f, {rig.v(target), rt.number(1), rt.number(2)})), 1);
  ASSERT_EQ(gRecorderArgs.size(), 2u);
  EXPECT_EQ(rt.toNumber(gRecorderArgs[1]), 2);
  EXPECT_EQ(legacyObjectOf(gRecorderThis), target);
  LegacyObject* array = rt.newArray();
  rig.keep.emplace_back(array);
  array->setElement(0, rt.number(1));
  array->setElement(1, rt.number(2));
  EXPECT_EQ(rt.toNumber(rig.call(101, 11, f, {rig.v(target), rig.v(array)})), 1);
  ASSERT_EQ(gRecorderArgs.size(), 2u);
  EXPECT_EQ(rt.toNumber(gRecorderArgs[0]), 1);
  EXPECT_EQ(rt.toNumber(gRecorderArgs[1]), 2);
  // A missing target is the global object; a receiver that is no function does nothing.
  rig.call(101, 10, f, {});
  EXPECT_EQ(legacyObjectOf(gRecorderThis), rt.currentGlobalObject());
  const int calls = gRecorderCalls;
  EXPECT_EQ(rig.call(101, 10, rig.v(target), {rig.v(target)}), kLegacyUndefined);
  EXPECT_EQ(gRecorderCalls, calls);
}

class LegacyBroadcastNativeTest : public testing::TestWithParam<int32_t> {};

TEST_P(LegacyBroadcastNativeTest, CallsOnlyObjectListeners) {
  ObjectRig rig(GetParam());
  LegacyRuntime& rt = rig.rt;
  LegacyObject* source = rig.object();
  LegacyObject* list = rt.newArray();
  rig.keep.emplace_back(list);
  source->setMemberByCString("_listeners", rig.v(list));
  list->setElement(0, rt.number(3));
  EXPECT_EQ(rig.call(101, 12, rig.v(source), {rt.string("onPing")}), kLegacyUndefined);
  LegacyObject* listener = rig.object();
  listener->setMemberByCString("onPing", rig.recorderFunction());
  list->setElement(1, rig.v(listener));
  EXPECT_EQ(rig.call(101, 12, rig.v(source), {rt.string("onPing"), rt.number(7)}), kLegacyTrue);
  EXPECT_EQ(gRecorderCalls, 1);
  ASSERT_EQ(gRecorderArgs.size(), 1u);
  EXPECT_EQ(rt.toNumber(gRecorderArgs[0]), 7);
  // Without a method name nothing is called.
  EXPECT_EQ(rig.call(101, 12, rig.v(source), {}), kLegacyUndefined);
  EXPECT_EQ(gRecorderCalls, 1);
}

// The first listener puts a third one in the second's place: below SWF 7
// the broadcast reads each element when it comes to it, from SWF 7 on it
// calls the listeners the list held when it began.
std::vector<LegacyObject*> gCalledOn;
LegacyObject* gList = nullptr;
LegacyValue gReplacement = kLegacyUndefined;
void replacingListener(LegacyNativeCall* call) {
  LegacyObject* self = legacyObjectOf(call->thisValue);
  gCalledOn.push_back(self);
  if (gCalledOn.size() == 1) gList->setElement(1, gReplacement);
}

TEST_P(LegacyBroadcastNativeTest, ListChangedDuringTheBroadcast) {
  ObjectRig rig(GetParam());
  LegacyRuntime& rt = rig.rt;
  LegacyObject* f = rt.newObject();
  f->setNativeFunction(&replacingListener);
  rig.keep.emplace_back(f);
  LegacyObject* listeners[3];
  for (LegacyObject*& l : listeners) {
    l = rig.object();
    l->setMemberByCString("onPing", rt.fromObject(f));
  }
  LegacyObject* source = rig.object();
  gList = rt.newArray();
  rig.keep.emplace_back(gList);
  gList->setElement(0, rig.v(listeners[0]));
  gList->setElement(1, rig.v(listeners[1]));
  gReplacement = rig.v(listeners[2]);
  source->setMemberByCString("_listeners", rig.v(gList));
  gCalledOn.clear();
  EXPECT_EQ(rig.call(101, 12, rig.v(source), {rt.string("onPing")}), kLegacyTrue);
  const std::vector<LegacyObject*> expected = {listeners[0], GetParam() >= 7 ? listeners[1] : listeners[2]};
  EXPECT_EQ(gCalledOn, expected);
  gList = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BelowAndFromSeven, LegacyBroadcastNativeTest, testing::Values(6, 7));

TEST(LegacyObjectNativesTest, MemberAttributesTable) {
  ObjectRig rig;
  LegacyRuntime& rt = rig.rt;
  auto attributesOf = [&](LegacyObject* o, const char* name) {
    LegacySlot* s = o->findMemberByCString(name);
    return s ? s->attributes : 0xFFFFFFFFu;
  };
  LegacyObject* o = rig.object();
  o->setMemberByCString("a", rt.number(1), LegacyAttribute::kDontEnum);
  o->setMemberByCString("b", rt.number(2));
  o->setMemberByCString("c", rt.number(3));
  // Set DontDelete on a and b (c not named; "zz" absent), clear DontEnum.
  rig.call(1, 0, kLegacyUndefined, {rig.v(o), rt.string("a,b,zz"), rt.number(2), rt.number(1)});
  EXPECT_EQ(attributesOf(o, "a"), LegacyAttribute::kDontDelete);
  EXPECT_EQ(attributesOf(o, "b"), LegacyAttribute::kDontDelete);
  EXPECT_EQ(attributesOf(o, "c"), 0u);
  // Null names every member; the masks are 16 bits.
  rig.call(1, 0, kLegacyUndefined, {rig.v(o), kLegacyNull, rt.number(0x10004), rt.number(0)});
  EXPECT_EQ(attributesOf(o, "c"), LegacyAttribute::kReadOnly);
  // Fewer than three arguments: nothing.
  rig.call(1, 0, kLegacyUndefined, {rig.v(o), kLegacyNull});
  EXPECT_EQ(attributesOf(o, "c"), LegacyAttribute::kReadOnly);
  // Both masks zero empty an array.
  LegacyObject* a = rt.newArray();
  rig.keep.emplace_back(a);
  for (int i = 0; i < 3; ++i) a->setElement(i, rt.number(i));
  rig.call(1, 0, kLegacyUndefined, {rig.v(a), kLegacyNull, rt.number(0), rt.number(0)});
  EXPECT_EQ(a->getLength(), 0);
  EXPECT_EQ(a->findMemberByCString("0"), nullptr);
  // The clear mask is ignored on objects of a native class (kind not 0).
  LegacyObject* sound = rig.object();
  sound->setKind(LegacyKind::kSound);
  sound->setMemberByCString("m", rt.number(1), LegacyAttribute::kDontEnum);
  rig.call(1, 0, kLegacyUndefined, {rig.v(sound), rt.string("m"), rt.number(2), rt.number(1)});
  EXPECT_EQ(attributesOf(sound, "m"), LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
}

TEST(LegacyObjectNativesTest, NativeMembersByNameWithVersionPrefixes) {
  ObjectRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyObject* o = rig.object();
  rig.call(4, 0, kLegacyUndefined, {rig.v(o), rt.number(101), rt.string("6a,b,10c"), rt.number(5)});
  struct Expect {
    const char* name;
    uint32_t index;
    uint32_t attributes;
  };
  for (const Expect& e : {Expect{"a", 5, LegacyAttribute::kVersion6}, Expect{"b", 6, 0u},
                          Expect{"c", 7, LegacyAttribute::kVersion10}}) {
    LegacySlot* s = o->findMemberByCString(e.name);
    ASSERT_TRUE(s) << e.name;
    EXPECT_EQ(s->attributes, e.attributes) << e.name;
    LegacyObject* f = legacyObjectOf(s->value);
    ASSERT_TRUE(f && f->isCallable()) << e.name;
    EXPECT_EQ(uintptr_t(f->nativeData()), e.index) << e.name;
    EXPECT_FALSE(f->findMemberByCString("prototype")) << e.name;
  }
  // "1" not followed by "0" is dropped; 7, 8 and 9 prefixes.
  rig.call(4, 0, kLegacyUndefined, {rig.v(o), rt.number(101), rt.string("1d,7e,8f,9g,xh")});
  EXPECT_EQ(o->findMemberByCString("d")->attributes, 0u);
  EXPECT_EQ(o->findMemberByCString("e")->attributes, LegacyAttribute::kVersion7);
  EXPECT_EQ(o->findMemberByCString("f")->attributes, LegacyAttribute::kVersion8);
  EXPECT_EQ(o->findMemberByCString("g")->attributes, LegacyAttribute::kVersion9);
  EXPECT_TRUE(o->findMemberByCString("xh"));
  EXPECT_EQ(uintptr_t(legacyObjectOf(o->findMemberByCString("d")->value)->nativeData()), 0u);
  // Accessor form: getter first + 2k, setter first + 2k + 1. Class 106's
  // getter 0 is valueOf, which answers nothing on a plain object.
  rig.call(4, 1, kLegacyUndefined, {rig.v(o), rt.number(106), rt.string("p,q"), rt.number(1)});
  LegacyAccessorRecord* q = o->findAccessor(rt.intern("q"));
  ASSERT_TRUE(q);
  EXPECT_EQ(uintptr_t(legacyObjectOf(q->getter)->nativeData()), 3u);
  EXPECT_EQ(uintptr_t(legacyObjectOf(q->setter)->nativeData()), 4u);
  // A non-object first argument defines nothing.
  rig.call(4, 0, kLegacyUndefined, {kLegacyUndefined, rt.number(101), rt.string("z")});
  // Class 2: no action frame runs, so never a constructor frame.
  EXPECT_EQ(rig.call(2, 0, kLegacyUndefined, {}), kLegacyFalse);
}

TEST(LegacyObjectNativesTest, BareObjectTest) {
  ObjectRig rig;
  EXPECT_TRUE(rig.object()->isBareObject());
  LegacyObject* a = rig.rt.newArray();
  rig.keep.emplace_back(a);
  EXPECT_FALSE(a->isBareObject());
  // A native function of index 0 carries no native data word, yet is no bare object.
  EXPECT_FALSE(legacyObjectOf(rig.native(101, 0))->isBareObject());
}

}  // namespace
}  // namespace qz::legacy::object_natives_test
