// The legacy object model: slots and the name index, enumeration order,
// case rules by SWF version, the member store's attribute, array-length,
// watcher and setter rules, prototypes, conversions that call methods,
// native functions, kind names and the heap's collection.

#include <gtest/gtest.h>

#include <iconv.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacySharedObjectData.h"

namespace qz::legacy {
namespace {

std::vector<std::string> memberNames(LegacyObject* o) {
  std::vector<std::string> names;
  LegacyPropertyIterator it;
  it.init(o);
  while (LegacySlot* s = it.next()) names.push_back(s->name->text);
  return names;
}

double numberMember(LegacyRuntime& rt, LegacyObject* o, const char* name) {
  LegacyValue v = kLegacyUndefined;
  rt.getMemberByCString(o, name, &v);
  return rt.toNumber(v);
}

// A native class for the tests: index 0 answers the number of calls and
// records its arguments; index 1 returns its first argument plus one.
std::vector<std::vector<LegacyValue>> gCalls;
void recordingDispatcher(LegacyNativeCall* call) {
  gCalls.emplace_back(call->args, call->args + call->argc);
  if (call->index == 0) call->result = legacyIntegerWord(int32_t(gCalls.size()));
  if (call->index == 1 && call->argc > 0) {
    call->result = call->runtime->number(call->runtime->toNumber(call->args[0]) + 1);
  }
}

LegacyValue nativeFunction(LegacyRuntime& rt, uint32_t index) {
  LegacyObject* f = rt.newObject();
  f->setNativeFunction(&recordingDispatcher);
  f->setNativeData(reinterpret_cast<void*>(uintptr_t(index)));
  return rt.fromObject(f);
}

TEST(LegacyObjectTest, SlotsGrowAnIndexPastEightAndEnumerateInCreationOrder) {
  LegacyRuntime rt;
  LegacyObjectRef small(rt.newObject(0));
  EXPECT_EQ(small->capacity(), 4u);
  EXPECT_FALSE(small->hasNameIndex());
  for (int i = 0; i < 8; ++i) small->setNumberMember(("m" + std::to_string(i)).c_str(), i);
  EXPECT_FALSE(small->hasNameIndex());
  small->setNumberMember("m8", 8);
  ASSERT_TRUE(small->hasNameIndex());
  EXPECT_EQ(small->nameIndexCapacity(), 16u);
  LegacyObjectRef sized(rt.newObject(8));
  EXPECT_TRUE(sized->hasNameIndex());

  // Deleting keeps the others in order; a member set again comes last.
  ASSERT_TRUE(small->deleteMemberByCString("m2"));
  EXPECT_FALSE(small->deleteMemberByCString("m2"));
  small->setNumberMember("m2", 22);
  const std::vector<std::string> expected{"m0", "m1", "m3", "m4", "m5", "m6", "m7", "m8", "m2"};
  EXPECT_EQ(memberNames(small.get()), expected);
  // Many members: every one is found through the index after its rebuilds.
  for (int i = 0; i < 200; ++i) small->setNumberMember(("k" + std::to_string(i)).c_str(), i);
  for (int i = 0; i < 200; i += 37) EXPECT_EQ(numberMember(rt, small.get(), ("k" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(numberMember(rt, small.get(), "m2"), 22);
}

TEST(LegacyObjectTest, AnIteratorStartedBeforeTheSlotsMoveStops) {
  LegacyRuntime rt;
  LegacyObjectRef o(rt.newObject());
  for (const char* n : {"a", "b", "c", "d"}) o->setNumberMember(n, 1);
  LegacyPropertyIterator it;
  it.init(o.get());
  ASSERT_NE(it.next(), nullptr);
  o->setNumberMember("e", 1);  // the fifth member replaces the slot array
  EXPECT_EQ(it.next(), nullptr);
  LegacyPropertyIterator back;
  back.init(o.get(), true);
  EXPECT_EQ(back.next()->name->text, "e");
}

TEST(LegacyObjectTest, NamesCompareWithoutCaseBelowSwfSeven) {
  const struct {
    int32_t version;
    size_t members;
  } rows[] = {{6, 1}, {7, 2}, {10, 2}};
  for (const auto& row : rows) {
    LegacyRuntime rt;
    rt.setRootVersion(row.version);
    LegacyObjectRef o(rt.newObject());
    o->setNumberMember("A", 1);
    o->setNumberMember("a", 2);
    EXPECT_EQ(memberNames(o.get()).size(), row.members) << row.version;
    EXPECT_EQ(numberMember(rt, o.get(), "a"), 2) << row.version;
  }
}

TEST(LegacyObjectTest, ReadOnlyDontDeleteAndTheOverrideFlag) {
  LegacyRuntime rt;
  LegacyObjectRef o(rt.newObject());
  o->setMemberByCString("fixed", legacyIntegerWord(1), LegacyAttribute::kReadOnly | LegacyAttribute::kDontDelete);
  EXPECT_EQ(o->setMemberByCString("fixed", legacyIntegerWord(2)), nullptr);
  EXPECT_EQ(numberMember(rt, o.get(), "fixed"), 1);
  EXPECT_NE(o->setMemberByCString("fixed", legacyIntegerWord(3), LegacyAttribute::kOverrideReadOnly), nullptr);
  EXPECT_EQ(numberMember(rt, o.get(), "fixed"), 3);
  EXPECT_FALSE(o->deleteMemberByCString("fixed"));
  // The override bit is never kept.
  EXPECT_EQ(o->findMemberByCString("fixed")->attributes & LegacyAttribute::kOverrideReadOnly, 0u);
}

TEST(LegacyObjectTest, VersionBitsByTheStoringCode) {
  // A member hidden from SWF 6 (0x400), written again by older or newer code.
  const struct {
    int32_t writer;
    bool keepsBit;
  } rows[] = {{5, false}, {6, true}, {7, true}};
  for (const auto& row : rows) {
    LegacyRuntime rt;
    LegacyObjectRef o(rt.newObject());
    o->setMemberByCString("late", legacyIntegerWord(1), LegacyAttribute::kVersion7);
    rt.version() = {row.writer, true, false, row.writer >= 7};
    o->setMemberByCString("late", legacyIntegerWord(2));
    EXPECT_EQ((o->findMemberExact(rt.intern("late"))->attributes & LegacyAttribute::kVersion7) != 0, row.keepsBit)
        << row.writer;
    rt.version() = {6, true, false, false};
    LegacyValue v = kLegacyUndefined;
    EXPECT_EQ(rt.getMemberByCString(o.get(), "late", &v), !row.keepsBit) << row.writer;
  }
}

TEST(LegacyObjectTest, ArraysKeepTheirLengthInStep) {
  LegacyRuntime rt;
  rt.setRootVersion(6);
  LegacyObjectRef a(rt.newArray());
  EXPECT_EQ(a->getLength(), 0);
  a->setMemberByCString("10", legacyIntegerWord(7));
  EXPECT_EQ(a->getLength(), 11);
  for (int i = 0; i < 5; ++i) a->setElement(i, legacyIntegerWord(i));
  a->setMemberByCString("length", legacyIntegerWord(3));
  EXPECT_EQ(a->getLength(), 3);
  LegacyValue v = kLegacyUndefined;
  EXPECT_FALSE(a->findMemberByCString("3"));
  EXPECT_FALSE(a->findMemberByCString("10"));
  EXPECT_TRUE(a->getElement(2, &v));
  // SWF 6 code: a name that starts with an integer lengthens the array; SWF 7 code does not.
  a->setMemberByCString("5x", legacyIntegerWord(1));
  EXPECT_EQ(a->getLength(), 6);
  rt.version() = {7, true, false, true};
  a->setMemberByCString("8y", legacyIntegerWord(1));
  EXPECT_EQ(a->getLength(), 6);
  // -1 deletes every element and is stored.
  a->setLength(-1, false);
  EXPECT_EQ(a->getLength(), -1);
  EXPECT_FALSE(a->findMemberByCString("0"));
  // Shift by -2 on five elements.
  LegacyObjectRef b(rt.newArray());
  for (int i = 0; i < 5; ++i) b->appendElement(legacyIntegerWord(i * 10));
  EXPECT_EQ(b->getLength(), 5);
  b->shiftElements(-2);
  EXPECT_EQ(b->getLength(), 3);
  ASSERT_TRUE(b->getElement(0, &v));
  EXPECT_EQ(rt.toNumber(v), 20);
  b->popElement(&v);
  EXPECT_EQ(rt.toNumber(v), 40);
  EXPECT_EQ(b->getLength(), 2);
}

TEST(LegacyObjectTest, WatchersChangeWhatIsStoredAndSettersTakeInheritedStores) {
  LegacyRuntime rt;
  gCalls.clear();
  LegacyObjectRef o(rt.newObject());
  o->setNumberMember("x", 1);
  // index 1 returns the first argument plus one: for a watcher that is the name, so NaN + 1.
  ASSERT_TRUE(o->watch(rt.name("x"), nativeFunction(rt, 0), rt.string("data")));
  o->setNumberMember("x", 5);
  ASSERT_EQ(gCalls.size(), 1u);
  // Arguments: name, old value, new value, user data.
  EXPECT_EQ(rt.toText(gCalls[0][0]), "x");
  EXPECT_EQ(rt.toNumber(gCalls[0][1]), 1);
  EXPECT_EQ(rt.toNumber(gCalls[0][2]), 5);
  EXPECT_EQ(rt.toText(gCalls[0][3]), "data");
  // The watcher's answer (its call count, 1) is what was stored.
  EXPECT_EQ(numberMember(rt, o.get(), "x"), 1);
  // A getter blocks unwatch.
  ASSERT_TRUE(o->addProperty(rt.name("x"), nativeFunction(rt, 0), nativeFunction(rt, 0)));
  EXPECT_FALSE(o->unwatch(rt.name("x")));

  // An inherited setter: the store calls it and makes no own member.
  LegacyObjectRef proto(rt.newObject());
  ASSERT_TRUE(proto->addProperty(rt.name("y"), nativeFunction(rt, 0), nativeFunction(rt, 1)));
  LegacyObjectRef child(rt.newObject());
  child->setPrototypeMember(rt.fromObject(proto.get()));
  gCalls.clear();
  child->setNumberMember("y", 41);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(rt.toNumber(gCalls[0][0]), 41);
  EXPECT_EQ(child->findMemberByCString("y"), nullptr);
  // The read goes to the getter with the child as this.
  EXPECT_EQ(numberMember(rt, child.get(), "y"), 2);
}

TEST(LegacyObjectTest, PrototypeLinksHandlersAndResolve) {
  LegacyRuntime rt;
  LegacyObjectRef proto(rt.newObject());
  proto->setNumberMember("inherited", 9);
  LegacyObjectRef o(rt.newObject());
  EXPECT_FALSE(rt.hasHandlers());
  o->setMemberByCString("onEnterFrame", nativeFunction(rt, 0));
  EXPECT_EQ(o->eventMask(), 1u << 1);
  EXPECT_TRUE(rt.hasHandlers());
  o->setPrototypeMember(rt.fromObject(proto.get()));
  EXPECT_EQ(o->prototypeLink(), proto.get());
  EXPECT_EQ(numberMember(rt, o.get(), "inherited"), 9);
  // "__proto__" marked for SWF 7 and above: hidden from SWF 6 code.
  LegacyObjectRef late(rt.newObject());
  late->setPrototypeMember(rt.fromObject(proto.get()), LegacyAttribute::kVersion7);
  rt.version().executingVersion = 6;
  EXPECT_EQ(late->getPrototype(), nullptr);
  rt.version().executingVersion = 7;
  EXPECT_EQ(late->getPrototype(), proto.get());
  // Flags only apply to a member the store creates.
  o->setPrototypeMember(rt.fromObject(proto.get()), LegacyAttribute::kVersion7);
  rt.version().executingVersion = 6;
  EXPECT_EQ(o->getPrototype(), proto.get());
  rt.version().executingVersion = 10;
  // "__resolve" answers misses only when asked.
  gCalls.clear();
  o->setMemberByCString("__resolve", nativeFunction(rt, 0));
  LegacyValue v = kLegacyUndefined;
  EXPECT_FALSE(rt.getMemberByCString(o.get(), "missing", &v));
  EXPECT_TRUE(rt.getMemberByCString(o.get(), "missing", &v, 1));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(rt.toText(gCalls[0][0]), "missing");
  o->deleteMemberByCString("onEnterFrame");
  EXPECT_EQ(o->eventMask(), 0u);
}

TEST(LegacyObjectTest, ConversionsCallToStringAndValueOf) {
  LegacyRuntime rt;
  // Without an interpreter, methods are native functions put there by hand.
  LegacyObjectRef o(rt.newObject());
  EXPECT_EQ(rt.toText(rt.fromObject(o.get())), "[type Object]");
  LegacyObjectRef f(legacyObjectOf(nativeFunction(rt, 0)));
  EXPECT_EQ(rt.toText(rt.fromObject(f.get())), "[type Function]");
  o->setMemberByCString("valueOf", nativeFunction(rt, 1));
  EXPECT_TRUE(std::isnan(rt.toNumber(rt.fromObject(o.get()))));  // undefined + 1
  // A toString that answers a number is not text.
  o->setMemberByCString("toString", nativeFunction(rt, 1));
  EXPECT_EQ(rt.toText(rt.fromObject(o.get())), "[type Object]");
  // Strict forms call nothing and warn.
  std::vector<std::string> warnings;
  rt.warningSink = [&](const std::string& w) { warnings.push_back(w); };
  EXPECT_EQ(rt.toNumberStrict(rt.fromObject(o.get())), 0);
  EXPECT_EQ(rt.toTextStrict(rt.fromObject(o.get())), "");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Parameters of type Object are no longer coerced into the required primitive type - number.\n");
  // Number and String objects from primitives.
  LegacyObject* n = rt.toObject(rt.number(2.5));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind(), LegacyKind::kNumber);
  EXPECT_EQ(rt.toNumberStrict(rt.fromObject(n)), 2.5);
  EXPECT_EQ(rt.toText(rt.fromObject(rt.toObject(rt.string("text")))), "text");
  EXPECT_EQ(rt.toObject(kLegacyUndefined), nullptr);
}

TEST(LegacyObjectTest, NativeFunctionsThroughTheClassTable) {
  LegacyRuntime rt;
  LegacyValue asNative = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(rt.global(), "ASnative", &asNative));
  const struct {
    std::vector<LegacyValue> args;
    bool made;
  } rows[] = {
      {{legacyIntegerWord(2107), legacyIntegerWord(3)}, true},
      {{legacyIntegerWord(1104), legacyIntegerWord(0)}, false},  // not in the table
      {{legacyIntegerWord(101)}, false},                        // one argument
      {{legacyIntegerWord(-1), legacyIntegerWord(0)}, false},   // truncates to class 0
  };
  for (const auto& row : rows) {
    const LegacyValue f = rt.callFunction(asNative, kLegacyUndefined, row.args.data(), int32_t(row.args.size()));
    EXPECT_EQ(legacyObjectOf(f) != nullptr, row.made);
    if (row.made) {
      EXPECT_TRUE(legacyObjectOf(f)->isCallable());
      EXPECT_EQ(legacyKindName(rt, legacyObjectOf(f)), "Function");
      EXPECT_EQ(rt.callFunction(f, kLegacyUndefined, nullptr, 0), kLegacyUndefined);
    }
  }
  EXPECT_EQ(rt.nativeClassPosition(1104), -1);
  EXPECT_EQ(rt.nativeClassPosition(2106), 18);
  // With a prototype whose constructor is the function.
  LegacyValue ctor = kLegacyUndefined;
  makeLegacyNativeFunction(rt, 2107, 0, true, &ctor);
  LegacyValue proto = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(legacyObjectOf(ctor), "prototype", &proto));
  LegacyValue back = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(legacyObjectOf(proto), "constructor", &back));
  EXPECT_EQ(back, ctor);
  // Three names from index 1: pairs 1/2, 3/4, 5/6, installed once.
  LegacyObjectRef holder(rt.newObject());
  LegacyObjectRef p(rt.newObject());
  holder->setPrototypeMember(rt.fromObject(p.get()));
  ASSERT_TRUE(holder->installNativeProperties("a\0b\0c\0", &recordingDispatcher, 1));
  EXPECT_FALSE(holder->installNativeProperties("a\0b\0c\0", &recordingDispatcher, 1));
  LegacyAccessorRecord* c = p->findAccessor(rt.intern("c"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(legacyObjectOf(c->getter)->nativeData()), 5u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(legacyObjectOf(c->setter)->nativeData()), 6u);
}

TEST(LegacyObjectTest, KindNames) {
  LegacyRuntime rt;
  const struct {
    uint8_t kind;
    const char* name;
  } rows[] = {{1, "XMLSocket"}, {40, "XMLSocket"}, {20, "SharedObjectData"}, {21, "Object"},
              {39, "Object"},   {42, "Object"},    {46, "LocalConnection"},   {47, "Object"}, {7, "Array"}};
  for (const auto& row : rows) {
    LegacyObjectRef o(rt.newObject());
    o->setKind(row.kind);
    EXPECT_EQ(legacyKindName(rt, o.get()), row.name) << int(row.kind);
  }
  LegacyObjectRef literal(rt.newObject());
  rt.linkToGlobalClass(literal.get(), "Object");
  EXPECT_EQ(legacyKindName(rt, literal.get()), "Object");
  // Its chain ends: a miss walks to the end without stopping scripts.
  LegacyValue missing = kLegacyUndefined;
  EXPECT_FALSE(rt.getMemberByCString(literal.get(), "missing", &missing));
  EXPECT_FALSE(rt.scriptStopped());
  // pkg.sub.Cls in the global object's tree.
  LegacyObject* pkg = rt.newObject();
  LegacyObject* sub = rt.newObject();
  LegacyValue cls = kLegacyUndefined;
  makeLegacyNativeFunction(rt, 2107, 0, true, &cls);
  sub->setMemberByCString("Cls", cls);
  pkg->setMemberByCString("sub", rt.fromObject(sub));
  rt.global()->setMemberByCString("pkg", rt.fromObject(pkg));
  LegacyValue proto = kLegacyUndefined;
  rt.getMemberByCString(legacyObjectOf(cls), "prototype", &proto);
  LegacyObjectRef instance(rt.newObject());
  instance->setPrototypeMember(proto);
  EXPECT_EQ(legacyKindName(rt, instance.get()), "pkg.sub.Cls");
}

TEST(LegacyObjectTest, CollectionFreesWhatNoRootReachesCyclesIncluded) {
  LegacyRuntime rt;
  rt.collect();
  const size_t base = rt.liveObjects();
  LegacyObjectRef kept(rt.newObject());
  {
    LegacyObject* a = rt.newObject();
    LegacyObject* b = rt.newObject();
    a->setMemberByCString("b", rt.fromObject(b));
    b->setMemberByCString("a", rt.fromObject(a));
    b->setMemberByCString("text", rt.string("kept only by the cycle"));
    LegacyObject* held = rt.newObject();
    held->setMemberByCString("n", rt.number(0.5));
    kept->setMemberByCString("held", rt.fromObject(held));
  }
  rt.collect();
  EXPECT_EQ(rt.liveObjects(), base + 2);
  LegacyValue held = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(kept.get(), "held", &held));
  EXPECT_EQ(numberMember(rt, legacyObjectOf(held), "n"), 0.5);
  kept.reset(nullptr);
  rt.collect();
  EXPECT_EQ(rt.liveObjects(), base);
}

TEST(LegacyObjectTest, ActionQueuesAreDroppedNotRun) {
  LegacyRuntime rt;
  bool ran = false;
  for (int q = 0; q < LegacyRuntime::kActionQueues; ++q) rt.queueAction(q, [&] { ran = true; });
  EXPECT_EQ(rt.queuedActions(), 4u);
  rt.requestActionFlush();
  EXPECT_EQ(rt.queuedActions(), 0u);
  EXPECT_FALSE(ran);
}

// --- Shared-object data ---------------------------------------------------------------------

struct Sink final : LegacySharedObjectSink {
  std::vector<std::string> changed;
  void sharedObjectDataChanged(LegacyString* member) override { changed.push_back(member->text); }
};

TEST(LegacyObjectTest, LookupsThatIgnoreTheCaseRuleAndTheResolveHandler) {
  LegacyRuntime rt;
  rt.setRootVersion(7);
  LegacyObjectRef o(rt.newObject());
  o->setMemberByCString("Mixed", legacyIntegerWord(1));
  EXPECT_EQ(o->findMemberByCString("mixed"), nullptr) << "SWF 7: case-sensitive";
  ASSERT_NE(o->findMemberByCStringCaseless("mixed"), nullptr);
  EXPECT_EQ(o->findMemberByCStringCaseless("MIXED")->value, legacyIntegerWord(1));
  EXPECT_EQ(o->resolveHandler(), nullptr);
  o->setMemberByCString("__resolve", rt.fromObject(rt.newObject()));
  ASSERT_NE(o->resolveHandler(), nullptr);
  EXPECT_EQ(o->resolveHandler()->name, rt.intern("__resolve"));
}

TEST(LegacyObjectTest, ASoundIdIsKeptOnlyBySoundObjectsAndSharedWithTheAudioSide) {
  LegacyRuntime rt;
  LegacyObjectRef plain(rt.newObject());
  plain->setSoundId(7);
  EXPECT_EQ(plain->soundId(), 0);
  EXPECT_FALSE(plain->hasOwnExtension()) << "nothing made for nothing";

  LegacyObjectRef sound(rt.newObject());
  sound->setKind(LegacyKind::kSound);
  EXPECT_EQ(sound->soundId(), 0);
  sound->setSoundId(0);
  EXPECT_EQ(sound->soundIdCell(), nullptr) << "the same value makes no cell";
  sound->setSoundId(12);
  std::shared_ptr<LegacySoundIdCell> cell = sound->soundIdCell();
  ASSERT_NE(cell, nullptr);
  // The audio thread adds while the player thread reads: no update is lost.
  std::thread audio([cell] {
    for (int i = 0; i < 10000; ++i) cell->add(1);
  });
  for (int i = 0; i < 10000; ++i) (void)sound->soundId();
  audio.join();
  EXPECT_EQ(sound->soundId(), 10012);
  // The audio side's cell outlives the object.
  sound.reset(nullptr);
  rt.collect();
  EXPECT_EQ(cell->get(), 10012);
}

TEST(LegacyObjectTest, AllocationsPastTheirLimitsAbortAsTooLarge) {
  // Each asks for one element past its limit; the abort comes before any allocation.
  EXPECT_DEATH(
      {
        LegacyRuntime rt;
        LegacyObject::create(rt, uint32_t(LegacyObject::kMaxCapacity + 1));
      },
      "slot array: 178956972 elements is too large");
  EXPECT_DEATH({ LegacyHashTable table(LegacyHashTable::kMaxSize + 1); }, "hash table: 268435457 elements is too large");
  EXPECT_DEATH(
      {
        LegacyValueStack stack;
        stack.reserve(LegacyValueStack::kMaxCapacity + 1);
      },
      "value stack: 536870912 elements is too large");
  // At the limits themselves nothing aborts (no allocation is tried here).
  EXPECT_EQ(LegacyObject::kMaxCapacity, 178956971u);
  EXPECT_EQ(LegacyHashTable::kMaxSize, 268435456u);
}

// The C-string copy of an 8-bit string is in the system code page; glibc's
// iconv is the reference for the characters that page has.
std::string iconvToWindows1252(const std::string& utf8) {
  iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
  std::string in = utf8, out(utf8.size() + 1, '\0');
  char* inp = in.data();
  char* outp = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  EXPECT_NE(r, size_t(-1)) << utf8;
  out.resize(out.size() - outLeft);
  return out;
}

TEST(LegacyValueTest, CStringCopiesAreInTheCodePageOfTheStringsOrigin) {
  LegacyRuntime rt;
  const std::string text = "Caf\xc3\xa9, \xc3\xbc\xc3\x9f \xe2\x82\xac 5 \xc2\xbd";
  rt.setRootVersion(5);
  const LegacyValue eightBit = rt.string(text);
  const LegacyValue eightBitName = rt.name(text + " name");
  rt.setRootVersion(6);
  const LegacyValue wide = rt.string(text);
  EXPECT_EQ(rt.toCStringCopy(eightBit), iconvToWindows1252(text));
  EXPECT_EQ(rt.toCStringCopy(eightBitName), iconvToWindows1252(text + " name"));
  EXPECT_EQ(rt.toUtf8Copy(eightBit), text);
  EXPECT_EQ(rt.toCStringCopy(wide), text);
  // A character the code page lacks.
  rt.setRootVersion(5);
  EXPECT_EQ(rt.toCStringCopy(rt.string("\xe4\xb8\xad!")), "?!");
  // The empty text gives none; other kinds give the empty text.
  EXPECT_EQ(rt.toCStringCopy(rt.string("")), std::nullopt);
  EXPECT_EQ(rt.toUtf8Copy(rt.string("")), std::nullopt);
  EXPECT_EQ(rt.toCStringCopy(legacyIntegerWord(3)), std::string());
  EXPECT_EQ(rt.toUtf8Copy(kLegacyNull), std::string());
  // Through a bound cell, the held string.
  EXPECT_EQ(rt.toUtf8Copy(rt.bind(wide, rt.name("a:b"))), text);
}

TEST(LegacyValueTest, AnObjectTheContextMayNotUseGivesUndefined) {
  LegacyRuntime rt;
  LegacyObjectRef mine(rt.newObject());
  LegacyObjectRef theirs(rt.newObject());
  rt.canAccess = [&](const LegacyObject* o) { return o != theirs.get(); };
  EXPECT_EQ(rt.fromObject(mine.get()), legacyWordOf(mine.get(), LegacyTag::kObject));
  EXPECT_EQ(rt.fromObject(theirs.get()), kLegacyUndefined);
  EXPECT_EQ(rt.fromObject(nullptr), kLegacyUndefined);
  rt.canAccess = nullptr;
  EXPECT_EQ(rt.fromObject(theirs.get()), legacyWordOf(theirs.get(), LegacyTag::kObject));
}

TEST(LegacyValueTest, ATracedPlaceStoresNothingForTheSameHeldValue) {
  LegacyRuntime rt;
  LegacyObjectRef held(rt.newObject());
  LegacyObjectRef other(rt.newObject());
  const LegacyValue plain = rt.fromObject(held.get());
  const LegacyValue cell = rt.bind(plain, rt.name("_level0:v"));
  const LegacyValue otherCell = rt.bind(plain, rt.name("_level0:w"));
  LegacyValue place = kLegacyUndefined;
  LegacyRuntime::assignTraced(&place, cell);
  const uint32_t counted = held->count();
  // The same object, bare or in another cell: the cell stays, counts unchanged.
  LegacyRuntime::assignTraced(&place, plain);
  EXPECT_EQ(place, cell);
  LegacyRuntime::assignTraced(&place, otherCell);
  EXPECT_EQ(place, cell);
  EXPECT_EQ(held->count(), counted);
  // Another value replaces it, releasing the cell's count.
  LegacyRuntime::assignTraced(&place, rt.fromObject(other.get()));
  EXPECT_EQ(legacyObjectOf(place), other.get());
  // A watcher's user data is such a place.
  const LegacyValue callback = rt.global()->findMemberByCString("Object")->value;
  ASSERT_TRUE(held->watch(rt.name("w"), callback, cell));
  ASSERT_TRUE(held->watch(rt.name("w"), callback, plain));
  EXPECT_EQ(held->findAccessor(rt.intern("w"))->watchUserData, cell);
}

TEST(LegacySharedObjectDataTest, ChangesTravelUpToTheDataMember) {
  LegacyRuntime rt;
  Sink sink;
  LegacyObjectRef data(makeSharedObjectData(rt, &sink));
  LegacyObject* progress = rt.newArray();
  LegacyObject* level = rt.newObject();
  progress->appendElement(rt.fromObject(level));
  data->setMemberByCString("gameProgress", rt.fromObject(progress));
  data->setNumberMember("totalNumberOfStars", 3);
  EXPECT_EQ(sink.changed, (std::vector<std::string>{"gameProgress", "totalNumberOfStars"}));
  clearSharedObjectStates(data.get());
  sink.changed.clear();

  // A store two levels down marks the data member it is reached through.
  level->setNumberMember("stars", 2);
  EXPECT_EQ(sink.changed, (std::vector<std::string>{"gameProgress"}));
  EXPECT_EQ(sharedObjectMemberState(data.get(), rt.intern("gameProgress")), 1);
  EXPECT_EQ(sharedObjectMemberState(data.get(), rt.intern("totalNumberOfStars")), 0);

  // A cycle is walked once; a removed reference stops reporting.
  level->setMemberByCString("back", rt.fromObject(progress));
  sink.changed.clear();
  progress->setNumberMember("extra", 1);
  EXPECT_EQ(sink.changed, (std::vector<std::string>{"gameProgress"}));
  data->deleteMemberByCString("gameProgress");
  sink.changed.clear();
  level->setNumberMember("stars", 3);
  progress->setNumberMember("extra", 2);
  EXPECT_TRUE(sink.changed.empty());
}

TEST(LegacySharedObjectDataTest, LoadedDataIsLinkedAndReleased) {
  LegacyRuntime rt;
  Sink sink;
  LegacyObjectRef data(rt.newObject());
  LegacyObject* nested = rt.newObject();
  data->setMemberByCString("settings", rt.fromObject(nested));
  data->setKind(LegacyKind::kSharedObjectData);
  data->setNativeData(&sink);
  trackSharedObjectData(data.get());
  nested->setBoolMember("sound", true);
  EXPECT_EQ(sink.changed, (std::vector<std::string>{"settings"}));
  releaseSharedObjectData(data.get());
  sink.changed.clear();
  nested->setBoolMember("sound", false);
  data->setNumberMember("x", 1);
  EXPECT_TRUE(sink.changed.empty());
  EXPECT_EQ(data->kind(), LegacyKind::kPlain);
}

}  // namespace
}  // namespace qz::legacy
