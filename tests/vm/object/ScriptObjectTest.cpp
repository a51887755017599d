// Default behaviour of plain script objects: dynamic properties and their
// integer keys, sealed objects and their errors, delegates, enumeration,
// default values, declared slots of every storage kind, and the conversions
// of object values. The Toplevel's services are a test double: the core's
// error maker throws errors as TestObjectError (a debugger is attached, so
// messages carry their arguments), methods are dynamic properties holding
// TestFunction objects.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <algorithm>
#include <random>
#include <vector>
#include <iterator>
#include <string>

#include "support/GcSchedule.h"
#include "support/vm/AbcTraitWriter.h"
#include "support/vm/TestCore.h"
#include "memory/gc/ReapKinds.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/OwnPropertyWalk.h"
#include "vm/object/LaidOutMaker.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/text/TextBuffer.h"
#include "vm/text/TextWriter.h"

namespace qz::test {
namespace {

#define NOINLINE_FOR_TEST __attribute__((noinline))

struct TestObjectError {
  int32_t classNumber;
  int32_t id;
  std::string message;
};

std::string utf8(String* s) {
  if (!s) return "<null>";
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
}

/// A callable object: call() runs `fn` with the receiver (argv[0]).
class TestFunction : public ScriptObject {
 public:
  using Fn = ScriptValue (*)(ScriptObject* self, ScriptValue captured);
  TestFunction(DispatchTable* table, Fn fn, ScriptValue captured)
      : ScriptObject(table, nullptr), fn_(fn), captured_(captured) {}
  ScriptValue call(int32_t /*argc*/, ScriptValue* argv) override {
    ScriptObject* self = isObjectValue(argv[0]) ? valueObject(argv[0]) : nullptr;
    return fn_(self, captured_);
  }

 private:
  Fn fn_;
  ScriptValue captured_;  ///< plain word: tests keep what it refers to alive
};

ScriptValue raiseForTest(VmCore*, ClassClosure*, int32_t classNumber, const char* message, int32_t id) {
  throw TestObjectError{classNumber, id, message};
}

class ObjectQuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

constexpr int32_t kTypeError = builtinClassIndex(BuiltinClass::TypeError);
constexpr int32_t kReferenceError = builtinClassIndex(BuiltinClass::ReferenceError);

ScriptValue callPublicForTest(ScriptObject* object, String* name) {
  ScriptValue f = object->getByValue(stringToValue(name));
  if (!isObjectValue(f)) throw TestObjectError{kTypeError, 1006, utf8(name)};
  ScriptValue argv[1] = {object->toValue()};
  return valueObject(f)->call(0, argv);
}

ScriptValue getPublicForTest(ScriptObject* object, String* name) { return object->getByValue(stringToValue(name)); }
void setPublicForTest(ScriptObject* object, String* name, ScriptValue v) { object->setByValue(stringToValue(name), v); }

const ObjectRuntimeServices kTestServices = {callPublicForTest, getPublicForTest, setPublicForTest};

/// The public-name source over a writer's records.
class RealNameSource : public PublicNameSource {
 public:
  RealNameSource(GC* gc, const AbcTraitWriter& w, VmCore* core) : PublicNameSource(gc, core) { load(w); }
};

// ---- XML test doubles: just what the comparisons ask of the XML classes ----

struct TestXmlNode {
  uint32_t kind;  ///< bits 0x2, 0x4, 0x8: compared by text
  int id;         ///< nodes with equal ids are equal
};

class TestXml : public ScriptObject {
 public:
  TestXml(DispatchTable* table, TestXmlNode* node, bool simple, String* text)
      : ScriptObject(table, nullptr), node(node), simple(simple), text(text) {}
  String* toStringPrimitive() override { return text; }
  TestXmlNode* node;
  bool simple;
  String* text;  ///< interned, kept alive by the intern table
};

class TestXmlList : public ScriptObject {
 public:
  explicit TestXmlList(DispatchTable* table) : ScriptObject(table, nullptr) {}
  uint32_t count = 0;
  ScriptObject* items[4] = {};  ///< plain words: the test keeps the items alive
};

class TestQName : public ScriptObject {
 public:
  TestQName(DispatchTable* table, ScriptValue uri, String* local) : ScriptObject(table, nullptr), uri(uri), local(local) {}
  ScriptValue uri;
  String* local;
};

const XmlValueServices kTestXml = {
    [](ScriptObject* l) { return static_cast<TestXmlList*>(l)->count; },
    [](ScriptObject* l, uint32_t i) { return static_cast<TestXmlList*>(l)->items[i]; },
    [](ScriptObject* x) -> void* { return static_cast<TestXml*>(x)->node; },
    [](void* n) { return static_cast<TestXmlNode*>(n)->kind; },
    [](ScriptObject* x) { return static_cast<TestXml*>(x)->simple; },
    [](void* a, VmCore*, void* b) { return static_cast<TestXmlNode*>(a)->id == static_cast<TestXmlNode*>(b)->id; },
    [](ScriptObject* q) { return static_cast<TestQName*>(q)->uri; },
    [](ScriptObject* q) { return static_cast<TestQName*>(q)->local; },
};

// Multiname indexes of the fixture's ABC records (in the order they are named).
enum NameIx : uint32_t {
  kObject = 1, kPoint, kBag, kDict, kFunction, kInt, kUint, kBoolean, kNumber, kString, kNamespace, kFloat,
  kX, kU, kFlag, kD, kS, kNs, kAny, kObj, kPt, kF, kXml, kXmlList, kQName, kNameCount
};
const char* const kNames[] = {"", "Object", "Point", "Bag", "Dict", "Function", "int", "uint", "Boolean", "Number",
                              "String", "Namespace", "float", "x", "u", "flag", "d", "s", "ns", "any", "obj", "pt", "f",
                              "XML", "XMLList", "QName"};

class ScriptObjectTest : public TestCoreFixture {
 protected:
  void SetUp() override {
    TestCoreFixture::SetUp();
    setObjectRuntimeServices(&kTestServices);
    core()->setErrorMaker(&raiseForTest);
    core()->setDebugger(&debugger_);
    AbcTraitWriter w;
    size_t empty = w.instanceHeader(0, 0, 0, 0, {}, 0);
    emptyRecord_ = empty;
    w.traitCount(0);
    size_t point = w.instanceHeader(kPoint, kObject, 0x01, 0, {}, 0);
    const uint32_t slots[][2] = {{kX, kInt}, {kU, kUint},     {kFlag, kBoolean}, {kD, kNumber}, {kS, kString},
                                 {kNs, kNamespace}, {kAny, 0}, {kObj, kObject}, {kPt, kPoint}, {kF, kFloat}};
    w.traitCount(10);
    uint32_t id = 1;
    for (const auto& s : slots) w.slot(s[0], id++, s[1]);
    src_ = std::make_unique<RealNameSource>(gc(), w, core());
    for (uint32_t i = 1; i < kNameCount; ++i) src_->name(kNames[i]);

    auto make = [&](NameIx name, Traits* base, BuiltinType bt, size_t record, uint16_t native) {
      Traits* t = src_->keep(Traits::create(src_.get(), base, native, native, src_->at(record), TraitsKind::Instance));
      t->setBuiltinType(bt);
      t->setName(core()->publicNamespace(), core()->internLatin1Chars(kNames[name]));
      src_->setType(name, t);
      return t;
    };
    objectT_ = make(kObject, nullptr, BuiltinType::Object, empty, kScriptObjectNativeSize);
    objectT_->setFlag(kTraitsDynamic, true);
    const std::pair<NameIx, BuiltinType> builtins[] = {
        {kInt, BuiltinType::Int},       {kUint, BuiltinType::Uint},     {kBoolean, BuiltinType::Boolean},
        {kNumber, BuiltinType::Number}, {kString, BuiltinType::String}, {kNamespace, BuiltinType::Namespace},
        {kFloat, BuiltinType::Float}};
    for (auto [ix, bt] : builtins) make(ix, objectT_, bt, empty, kScriptObjectNativeSize)->setFlag(kTraitsFinal, true);
    pointT_ = make(kPoint, objectT_, BuiltinType::Other, point, kScriptObjectNativeSize);
    bagT_ = make(kBag, objectT_, BuiltinType::Other, empty, kScriptObjectNativeSize);
    bagT_->setFlag(kTraitsDynamic, true);
    dictT_ = make(kDict, objectT_, BuiltinType::Other, empty, kScriptObjectNativeSize);
    dictT_->setFlag(kTraitsDynamic, true);
    dictT_->setFlag(kTraitsTableByPointer, true);
    uint16_t fnSize = static_cast<uint16_t>((sizeof(TestFunction) + 7) & ~size_t{7});
    functionT_ = make(kFunction, objectT_, BuiltinType::Function, empty, fnSize);
    auto nativeSize = [](size_t n) { return static_cast<uint16_t>((n + 7) & ~size_t{7}); };
    xmlT_ = make(kXml, objectT_, BuiltinType::XML, empty, nativeSize(sizeof(TestXml)));
    xmlListT_ = make(kXmlList, objectT_, BuiltinType::XMLList, empty, nativeSize(sizeof(TestXmlList)));
    qnameT_ = make(kQName, objectT_, BuiltinType::QName, empty, nativeSize(sizeof(TestQName)));
    for (Traits* t : {objectT_, pointT_, bagT_, dictT_, functionT_, xmlT_, xmlListT_, qnameT_}) t->resolve(nullptr);

    objectTable_ = src_->keep(DispatchTable::create(gc(), objectT_, nullptr, nullptr, 1));
    pointTable_ = src_->keep(DispatchTable::create(gc(), pointT_, objectTable_, nullptr, 1));
    bagTable_ = src_->keep(DispatchTable::create(gc(), bagT_, objectTable_, nullptr, 1));
    dictTable_ = src_->keep(DispatchTable::create(gc(), dictT_, objectTable_, nullptr, 1));
    functionTable_ = src_->keep(DispatchTable::create(gc(), functionT_, objectTable_, nullptr, 1));
    xmlTable_ = src_->keep(DispatchTable::create(gc(), xmlT_, objectTable_, nullptr, 1));
    xmlListTable_ = src_->keep(DispatchTable::create(gc(), xmlListT_, objectTable_, nullptr, 1));
    qnameTable_ = src_->keep(DispatchTable::create(gc(), qnameT_, objectTable_, nullptr, 1));
  }
  template <class T, class... Args>
  T* newNative(DispatchTable* table, Args... args) {
    size_t extra = table->traits()->instanceSize() - sizeof(T);
    return static_cast<T*>(keep(new (gc(), ScriptObject::kAllocFlags, extra) T(table, args...)));
  }
  void TearDown() override {
    src_.reset();
    core()->setDebugger(nullptr);
    setObjectRuntimeServices(nullptr);
    TestCoreFixture::TearDown();
  }

  ScriptObject* keep(ScriptObject* o) { return src_->keep(o); }
  ScriptObject* newPoint(ScriptObject* delegate = nullptr) { return keep(ScriptObject::create(pointTable_, delegate)); }
  ScriptObject* newBag(ScriptObject* delegate = nullptr, int32_t capacity = 0) {
    return keep(ScriptObject::create(bagTable_, delegate, capacity));
  }
  ScriptObject* newFunction(TestFunction::Fn fn, ScriptValue captured = kUndefinedValue) {
    size_t extra = functionT_->instanceSize() - sizeof(TestFunction);
    auto* f = new (gc(), ScriptObject::kAllocFlags, extra) TestFunction(functionTable_, fn, captured);
    return keep(f);
  }
  ScriptValue name(const char* text) { return stringToValue(core()->internLatin1Chars(text)); }
  ScriptValue uninterned(const char* text) { return stringToValue(core()->makeStringFromLatin1(text, -1)); }
  uint32_t slotOf(Traits* t, NameIx n) {
    Binding b = t->getBindings()->findBinding(core()->internLatin1Chars(kNames[n]), core()->publicNamespace());
    EXPECT_TRUE(isSlotBinding(b)) << kNames[n];
    return bindingId(b);
  }

  template <class Fn>
  TestObjectError expectError(Fn&& fn) {
    try {
      fn();
    } catch (const TestObjectError& e) {
      return e;
    }
    ADD_FAILURE() << "no error raised";
    return TestObjectError{kTypeError, 0, ""};
  }

  ObjectQuietDebugger debugger_;
  std::unique_ptr<RealNameSource> src_;
  size_t emptyRecord_ = 0;
  Traits* objectT_ = nullptr;
  Traits* pointT_ = nullptr;
  Traits* bagT_ = nullptr;
  Traits* dictT_ = nullptr;
  Traits* functionT_ = nullptr;
  DispatchTable* objectTable_ = nullptr;
  DispatchTable* pointTable_ = nullptr;
  DispatchTable* bagTable_ = nullptr;
  DispatchTable* dictTable_ = nullptr;
  DispatchTable* functionTable_ = nullptr;
  Traits* xmlT_ = nullptr;
  Traits* xmlListT_ = nullptr;
  Traits* qnameT_ = nullptr;
  DispatchTable* xmlTable_ = nullptr;
  DispatchTable* xmlListTable_ = nullptr;
  DispatchTable* qnameTable_ = nullptr;
};

// Without error classes or a maker the core throws the message itself.
TEST_F(ScriptObjectTest, WithoutAnErrorMakerTheCoreThrowsTheMessage) {
  core()->setErrorMaker(nullptr);
  ScriptObject* point = newPoint();
  std::string message;
  guardScript(
      core(), kTryFrameNative, [&] { point->getByValue(name("nope")); },
      [&](ThrownValue* record) {
        ScriptValue v = record->value();
        message = isStringValue(v) ? utf8(valueString(v)) : utf8(valueToString(core(), v));
      });
  EXPECT_EQ(message.rfind("Error #1069", 0), 0u) << message;
  core()->setErrorMaker(&raiseForTest);
}

// ---- dynamic properties --------------------------------------------------------------

TEST_F(ScriptObjectTest, DynamicPropertiesReadWriteDelete) {
  ScriptObject* bag = newBag();
  EXPECT_EQ(bag->getByValue(name("missing")), kUndefinedValue);
  bag->setByValue(name("a"), intToValue(1));
  EXPECT_EQ(bag->getByValue(name("a")), intToValue(1));
  EXPECT_TRUE(bag->hasByValue(name("a")));
  EXPECT_TRUE(bag->deleteByValue(name("a")));
  EXPECT_FALSE(bag->hasByValue(name("a")));
  EXPECT_EQ(bag->getByValue(name("a")), kUndefinedValue);
  // Deleting an absent name still answers true.
  EXPECT_TRUE(bag->deleteByValue(name("never")));
}

TEST_F(ScriptObjectTest, CanonicalIndexNamesShareTheIntegerKey) {
  ScriptObject* bag = newBag();
  bag->setByValue(name("7"), intToValue(70));
  EXPECT_EQ(bag->getByIndex(7), intToValue(70));
  EXPECT_TRUE(bag->hasByIndex(7));
  bag->setByIndex(8, intToValue(80));
  EXPECT_EQ(bag->getByValue(name("8")), intToValue(80));
  bag->setByValue(name("0"), intToValue(1));
  EXPECT_EQ(bag->getByIndex(0), intToValue(1));
  // Not canonical, or too large: string keys, distinct from the integers.
  bag->setByValue(name("07"), intToValue(2));
  bag->setByValue(name("-1"), intToValue(3));
  EXPECT_EQ(bag->getByIndex(7), intToValue(70));
  EXPECT_EQ(bag->getByValue(name("07")), intToValue(2));
  bag->setByIndex(268435456u, intToValue(4));
  EXPECT_EQ(bag->getByValue(name("268435456")), intToValue(4));
  EXPECT_EQ(bag->getByIndex(268435456u), intToValue(4));
  bag->setByIndex(4000000000u, intToValue(5));
  EXPECT_EQ(bag->getByValue(name("4000000000")), intToValue(5));
  EXPECT_TRUE(bag->deleteByIndex(4000000000u));
  EXPECT_FALSE(bag->hasByIndex(4000000000u));
  // The key enumerated for "7" is the integer.
  bool sawSeven = false;
  for (int32_t i = bag->nextNameIndex(0); i != 0; i = bag->nextNameIndex(i)) sawSeven |= bag->nextName(i) == intToValue(7);
  EXPECT_TRUE(sawSeven);
}

TEST_F(ScriptObjectTest, LargeIndexNeverInternedReadsUndefined) {
  ScriptObject* bag = newBag();
  EXPECT_EQ(bag->getByIndex(3999999999u), kUndefinedValue);
  ScriptObject* point = newPoint();
  EXPECT_EQ(point->getByIndex(123456789u), kUndefinedValue);
}

TEST_F(ScriptObjectTest, HasByValueOfAStringNeverInternedIsFalse) {
  ScriptObject* bag = newBag();
  bag->setByValue(name("key"), kTrueValue);
  EXPECT_TRUE(bag->hasByValue(name("key")));
  EXPECT_FALSE(bag->hasByValue(uninterned("key")));
  EXPECT_FALSE(bag->hasByValue(kNullStringValue));
}

TEST_F(ScriptObjectTest, StoringByAStringNeverInternedStaysReachable) {
  ScriptObject* bag = newBag();
  bag->setByValue(uninterned("late"), intToValue(9));
  EXPECT_EQ(bag->getByValue(name("late")), intToValue(9));
}

TEST_F(ScriptObjectTest, TableIsMadeLazilyWithRoomForTwo) {
  ScriptObject* bag = newBag();
  size_t bare = bag->memorySize();
  EXPECT_EQ(bare, bagT_->instanceSize());
  (void)bag->getByValue(name("x"));
  // Two pairs: four words.
  EXPECT_EQ(bag->memorySize(), bare + 8 * 4);
  ScriptObject* sized = newBag(nullptr, 7);
  EXPECT_EQ(sized->memorySize(), bare + 8 * 16);
}

// Objects made with room for their properties carry the table's pairs in
// their own memory: the pairs are traced with the object, a store into an
// object the collector has already marked still reaches the barrier, and
// the pairs move to a block of their own when the table grows.
TEST_F(ScriptObjectTest, ObjectsMadeWithRoomCarryTheirTable) {
  // The test drives the cycle itself: a collector stepped at every
  // allocation would never be marking between its stores.
  test::keepBudgetedCollections(gc());
  ScriptObject* owners[32] = {};
  CollectorRoot root(gc(), owners, sizeof owners);
  // Rooted and counted for good: the collections below do not scan the
  // stack, so only the tables themselves hold the values.
  for (ScriptObject*& o : owners) {
    o = ScriptObject::create(bagTable_, nullptr, 4);
    o->makeSticky();
  }
  EXPECT_GE(GC::sizeOf(owners[0]), bagT_->instanceSize() + ValueHashTable::embeddedBytes(4));
  // Values held by the tables only, stored while a cycle marks.
  auto text = [&](int round, int owner) { return "value " + std::to_string(round) + " of " + std::to_string(owner); };
  auto valueToStdString = [](ScriptValue v) {
    std::string out;
    for (int32_t i = 0; i < valueString(v)->length(); ++i) out.push_back(static_cast<char>(valueString(v)->charCodeAt(i)));
    return out;
  };
  int rounds = 0;
  gc()->collectionWork();
  for (; gc()->isMarking() && rounds < 2000; ++rounds) {
    for (size_t i = 0; i < std::size(owners); ++i) {
      std::string t = text(rounds, static_cast<int>(i));
      owners[i]->setByValue(name(("k" + std::to_string(rounds % 3)).c_str()), uninterned(t.c_str()));
    }
    gc()->collectionWork();
  }
  gc()->collect(false);
  gc()->collect(false);
  ASSERT_GT(rounds, 0);
  for (size_t i = 0; i < std::size(owners); ++i) {
    for (int k = 0; k < 3 && k < rounds; ++k) {
      int last = rounds - 1 - ((rounds - 1 - k) % 3);
      ScriptValue v = owners[i]->getByValue(name(("k" + std::to_string(k)).c_str()));
      ASSERT_TRUE(isStringValue(v));
      EXPECT_EQ(valueToStdString(v), text(last, static_cast<int>(i)));
    }
  }
  // Past its room the table moves out; enumeration, marks and removal work
  // on both sides of the move.
  ScriptObject* bag = owners[0];
  int32_t before = 0;
  for (int32_t e = 0; (e = bag->nextNameIndex(e)) != 0;) ++before;
  EXPECT_EQ(before, std::min(rounds, 3));
  for (int k = 0; k < 40; ++k) bag->setByValue(name(("m" + std::to_string(k)).c_str()), uninterned(text(k, 0).c_str()));
  bag->setEnumerableByValue(name("m7"), false);
  bag->deleteByValue(name("m8"));
  gc()->collect(false);
  int32_t after = 0;
  for (int32_t e = 0; (e = bag->nextNameIndex(e)) != 0;) ++after;
  EXPECT_EQ(after, before + 38);
  EXPECT_EQ(valueToStdString(bag->getByValue(name("m39"))), text(39, 0));
  EXPECT_EQ(bag->getByValue(name("m8")), kUndefinedValue);
}

// An object made holding its pairs is the one the stores make: the same
// words in the same places (so the same enumeration), counts and values,
// for every count it takes, with repeated names, index names and names
// whose hashes meet; only the tables it grew through are missing.
TEST_F(ScriptObjectTest, AnObjectMadeHoldingItsPairsIsTheOneItsStoresMake) {
  std::mt19937 random(62);
  // On the stack and rooted: the collector sees every name and value.
  constexpr size_t kPool = 45;
  ScriptValue pool[kPool] = {};
  ScriptValue pairs[2 * ScriptObject::kMaxHeldPairs + 2] = {};
  CollectorRoot poolRoot(gc(), pool, sizeof pool);
  CollectorRoot pairsRoot(gc(), pairs, sizeof pairs);
  for (size_t i = 0; i < 40; ++i) pool[i] = name(("p" + std::to_string(i)).c_str());
  const int indexNames[] = {0, 7, 64, 4096, 123456};
  for (size_t i = 0; i < 5; ++i) pool[40 + i] = name(std::to_string(indexNames[i]).c_str());
  for (int round = 0; round < 400; ++round) {
    const int32_t count = 1 + static_cast<int32_t>(round % ScriptObject::kMaxHeldPairs);
    for (int32_t i = 0; i < count; ++i) {
      // Repeats one time in five: the last value stands.
      pairs[2 * i] = ScriptObject::dynamicKeyOf(pool[random() % (random() % 5 ? kPool : 4)]);
      pairs[2 * i + 1] = random() % 2 ? intToValue(static_cast<int32_t>(random() % 1000))
                                   : uninterned(("value " + std::to_string(round * 100 + i)).c_str());
    }
    ScriptObject* plain = newBag(nullptr, count);
    for (int32_t i = 0; i < count; ++i) plain->setByValue(pairs[2 * i], pairs[2 * i + 1]);
    ScriptObject* held = keep(ScriptObject::createHolding(bagTable_, nullptr, count, pairs, count));
    ASSERT_NE(held, nullptr) << count;
    ValueHashTable* a = plain->dynamicTable();
    ValueHashTable* b = held->dynamicTable();
    ASSERT_EQ(a->capacity(), b->capacity()) << count;
    EXPECT_EQ(a->count(), b->count());
    for (uint32_t w = 0; w < a->capacity(); ++w) ASSERT_EQ(a->words()[w], b->words()[w]) << count << " word " << w;
    std::vector<ScriptValue> namesA, namesB;
    for (int32_t e = 0; (e = plain->nextNameIndex(e)) != 0;) namesA.push_back(plain->nextName(e));
    for (int32_t e = 0; (e = held->nextNameIndex(e)) != 0;) namesB.push_back(held->nextName(e));
    EXPECT_EQ(namesA, namesB);
    // Each held value is counted once by each object.
    for (int32_t i = 0; i < count; ++i) {
      ScriptValue v = held->getByValue(pairs[2 * i]);
      if (isStringValue(v)) {
        EXPECT_EQ(valueString(v)->refCount(), 2u) << count;
      }
    }
  }
  // Nothing is made where the table is not laid out in the object, or for
  // more pairs than the stack layout takes.
  ScriptValue one[2] = {name("k"), intToValue(1)};
  EXPECT_EQ(ScriptObject::createHolding(dictTable_, nullptr, 1, one, 1), nullptr);
  EXPECT_EQ(ScriptObject::createHolding(pointTable_, nullptr, 1, one, 1), nullptr);
  for (int32_t i = 0; i <= ScriptObject::kMaxHeldPairs; ++i) {
    pairs[2 * i] = pool[static_cast<size_t>(i)];
    pairs[2 * i + 1] = intToValue(i);
  }
  EXPECT_EQ(ScriptObject::createHolding(bagTable_, nullptr, ScriptObject::kMaxHeldPairs + 1, pairs,
                                        ScriptObject::kMaxHeldPairs + 1),
            nullptr);
}

TEST_F(ScriptObjectTest, ObjectsMadeFromOneLayoutWithOtherValuesAreTheOnesTheirPairsMake) {
  constexpr int32_t kMax = ScriptObject::kMaxHeldPairs;
  ScriptValue pairs[2 * kMax] = {};
  CollectorRoot pairsRoot(gc(), pairs, sizeof pairs);
  for (int32_t count = 1; count <= kMax; ++count) {
    for (int32_t i = 0; i < count; ++i) {
      pairs[2 * i] = ScriptObject::dynamicKeyOf(name(("c" + std::to_string(i * 13)).c_str()));
      pairs[2 * i + 1] = intToValue(i);
    }
    ScriptValue layout[ScriptObject::kHeldLayoutWords];
    uint32_t live = 0;
    const uint32_t words = ScriptObject::layOutHeld(bagTable_, count, pairs, count, layout, &live);
    ASSERT_NE(words, 0u) << count;
    EXPECT_EQ(live, uint32_t(count));
    // The next object's values, where the layout put their keys.
    ScriptValue next[ScriptObject::kHeldLayoutWords];
    std::copy_n(layout, words, next);
    for (int32_t i = 0; i < count; ++i) {
      pairs[2 * i + 1] = uninterned(("row 2 value " + std::to_string(i)).c_str());
      for (uint32_t w = 0; w < words; w += 2)
        if (layout[w] == pairs[2 * i]) next[w + 1] = pairs[2 * i + 1];
    }
    ScriptObject* made = keep(ScriptObject::createLaidOut(bagTable_, nullptr, next, words, live));
    ScriptObject* held = keep(ScriptObject::createHolding(bagTable_, nullptr, count, pairs, count));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(held, nullptr);
    ValueHashTable* a = held->dynamicTable();
    ValueHashTable* b = made->dynamicTable();
    ASSERT_EQ(a->capacity(), b->capacity()) << count;
    EXPECT_EQ(a->count(), b->count());
    for (uint32_t w = 0; w < a->capacity(); ++w) ASSERT_EQ(a->words()[w], b->words()[w]) << count << " word " << w;
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(valueString(made->getByValue(pairs[2 * i]))->refCount(), 2u);
  }
  // Objects that do not hold their table's words are not made from a layout.
  ScriptValue one[2] = {name("k"), intToValue(1)};
  ScriptValue layout[ScriptObject::kHeldLayoutWords];
  uint32_t live = 0;
  const uint32_t words = ScriptObject::layOutHeld(bagTable_, 1, one, 1, layout, &live);
  EXPECT_EQ(ScriptObject::layOutHeld(dictTable_, 1, one, 1, layout, &live), 0u);
  EXPECT_EQ(ScriptObject::createLaidOut(dictTable_, nullptr, layout, words, 1), nullptr);
  EXPECT_EQ(ScriptObject::createLaidOut(pointTable_, nullptr, layout, words, 1), nullptr);
}

// An object made from words its caller counted for it (createLaidOutCounted) is the one create and the stores
// of its pairs make: the same allocation size, table capacity, pairs in the same words, one count of each
// value (the caller's, taken over) and one of its own, its maker's, outside the zero-count table. For every
// layout the held pairs give (tables in the object) and for a table past the object's room (a block of its
// own); idle and while a marking runs, which must still find the values only the new object holds. A maker that
// sized the layout once makes the same object from another object's words and this one's values.
TEST_F(ScriptObjectTest, AnObjectMadeFromCountedWordsIsTheOneItsPairsMake) {
  // Half the rounds run while a cycle marks, which the test starts and ends itself.
  test::keepBudgetedCollections(gc());
  constexpr int32_t kLargest = 40;
  ScriptValue pairs[2 * kLargest] = {};
  CollectorRoot pairsRoot(gc(), pairs, sizeof pairs);
  std::vector<std::pair<int32_t, int32_t>> shapes;  // pairs, room the layout starts from
  for (int32_t count = 1; count <= ScriptObject::kMaxHeldPairs; ++count) shapes.emplace_back(count, count);
  shapes.emplace_back(kLargest, 64);
  for (bool marking : {false, true}) {
    for (auto [count, room] : shapes) {
      const std::string where = std::to_string(count) + " pairs" + (marking ? ", marking" : "");
      for (int32_t i = 0; i < count; ++i) {
        pairs[2 * i] = ScriptObject::dynamicKeyOf(name(("k" + std::to_string(i * 7)).c_str()));
        pairs[2 * i + 1] = uninterned(("value " + std::to_string(i) + " of " + where).c_str());
      }
      ScriptValue words[128] = {};
      uint32_t live = 0;
      const uint32_t wordCount =
          ValueHashTable::layOutAdds(pairs, uint32_t(count), uint32_t(room), true, words, 128, &live);
      ASSERT_NE(wordCount, 0u) << where;
      // What the pairs make: laid out by their adds where they are held, else stored one by one into room that
      // does not grow.
      ScriptObject* plain = count <= ScriptObject::kMaxHeldPairs
                                ? keep(ScriptObject::createHolding(bagTable_, nullptr, room, pairs, count))
                                : keep(ScriptObject::create(bagTable_, nullptr, room));
      if (count > ScriptObject::kMaxHeldPairs)
        for (int32_t i = 0; i < count; ++i) plain->setByValue(pairs[2 * i], pairs[2 * i + 1]);
      if (marking && !gc()->isMarking()) gc()->collectionWork();
      ASSERT_EQ(gc()->isMarking(), marking) << where;
      // The caller's count of each value, which the object takes over; the names are interned (sticky).
      for (int32_t i = 0; i < count; ++i) GC::countUp(uintptr_t(pairs[2 * i + 1]));
      ScriptObject* made = ScriptObject::createLaidOutCounted(bagTable_, nullptr, words, wordCount, live);
      ASSERT_NE(made, nullptr) << where;
      EXPECT_EQ(made->refCount(), 1u) << where;
      EXPECT_FALSE(made->inZeroCountTable()) << where;
      keep(made);
      GC::releaseMade(made);
      // The same object from a maker that took the layout's sizes once (LaidOutMaker, where the layout fits
      // one allocation): the words as another object of the layout left them, with other values, and this
      // object's values put in where their keys are; half of them with the caller's count handed over.
      LaidOutMaker maker;
      const bool oneAllocation = (wordCount & (wordCount - 1)) == 0 && wordCount / 2 >= 2 &&
                                 wordCount / 2 <= uint32_t(ScriptObject::kMaxEmbeddedPairs);
      uint32_t at[kLargest];
      size_t n = 0;
      for (int32_t i = 0; i < count; ++i)
        for (uint32_t w = 0; w < wordCount; w += 2)
          if (words[w] == pairs[2 * i]) at[n++] = w + 1;
      ASSERT_EQ(n, size_t(count)) << where;
      ASSERT_EQ(maker.take(bagTable_, wordCount, words, at, n), oneAllocation) << where;
      EXPECT_EQ(maker.makes(bagTable_, wordCount), oneAllocation) << where;
      EXPECT_FALSE(maker.makes(bagTable_, 2 * wordCount)) << where;
      EXPECT_FALSE(maker.makes(dictTable_, wordCount)) << where;
      EXPECT_FALSE(LaidOutMaker().take(dictTable_, wordCount, words, at, n)) << where;
      EXPECT_FALSE(LaidOutMaker().take(pointTable_, wordCount, words, at, n)) << where;
      ScriptObject* fromMaker = nullptr;
      if (oneAllocation) {
        ScriptValue layout[128] = {};
        std::copy_n(words, wordCount, layout);
        ScriptValue values[kLargest];
        bool held[kLargest];
        for (size_t k = 0; k < n; ++k) {
          layout[at[k]] = intToValue(1000 + int32_t(k));
          values[k] = words[at[k]];
          held[k] = k % 2 == 0;
          if (held[k]) GC::countUp(uintptr_t(values[k]));
        }
        fromMaker = maker.make(nullptr, layout, live, values, at, held, n);
        EXPECT_EQ(fromMaker->refCount(), 1u) << where;
        EXPECT_FALSE(fromMaker->inZeroCountTable()) << where;
        keep(fromMaker);
        GC::releaseMade(fromMaker);
      }
      // The values live on in the objects alone.
      for (int32_t i = 0; i < count; ++i) pairs[2 * i + 1] = 0;
      if (marking) gc()->collect();
      for (ScriptObject* other : {made, fromMaker}) {
        if (!other) continue;
        const std::string which = where + (other == made ? " (counted words)" : " (maker)");
        EXPECT_EQ(GC::sizeOf(other), GC::sizeOf(plain)) << which;
        EXPECT_EQ(other->memorySize(), plain->memorySize()) << which;
        ValueHashTable* a = plain->dynamicTable();
        ValueHashTable* b = other->dynamicTable();
        ASSERT_EQ(a->capacity(), b->capacity()) << which;
        EXPECT_EQ(a->count(), b->count()) << which;
        EXPECT_EQ(a->flags(), b->flags()) << which;
        for (uint32_t w = 0; w < a->capacity(); ++w)
          ASSERT_EQ(a->words()[w], b->words()[w]) << which << " word " << w;
        for (int32_t i = 0; i < count; ++i) {
          ScriptValue value = other->getByValue(pairs[2 * i]);
          ASSERT_TRUE(isStringValue(value)) << which;
          EXPECT_EQ(valueString(value)->refCount(), fromMaker ? 3u : 2u) << which;
          EXPECT_EQ(value, plain->getByValue(pairs[2 * i])) << which;
        }
      }
      // Grown past its room, a made object's table moves to a block of its own as the plain one's does.
      for (int32_t i = 0; i < 2 * count + 4; ++i) {
        made->setByValue(name(("more" + std::to_string(i)).c_str()), intToValue(i));
        if (fromMaker) fromMaker->setByValue(name(("more" + std::to_string(i)).c_str()), intToValue(i));
        plain->setByValue(name(("more" + std::to_string(i)).c_str()), intToValue(i));
      }
      EXPECT_EQ(made->memorySize(), plain->memorySize()) << where;
      EXPECT_EQ(made->getByValue(name("more3")), intToValue(3)) << where;
      if (fromMaker) {
        EXPECT_EQ(fromMaker->memorySize(), plain->memorySize()) << where;
        EXPECT_EQ(fromMaker->getByValue(name("more3")), intToValue(3)) << where;
      }
    }
  }
}

// A maker counts each key at a value's word for every object it makes, but where every such key's count is
// fixed (sticky) when it takes the layout: then the objects' counts of them never move.
TEST_F(ScriptObjectTest, AMakerCountsTheLayoutsKeysUnlessTheirCountsAreFixed) {
  for (const bool stickyKeys : {true, false}) {
    ScriptValue pairs[4] = {};
    CollectorRoot pairsRoot(gc(), pairs, sizeof pairs);
    pairs[0] = ScriptObject::dynamicKeyOf(name("first"));
    reinterpret_cast<RefCountedObject*>(pairs[0] & ~kTagMask)->makeSticky();
    pairs[2] = uninterned(stickyKeys ? "second, fixed" : "second, counted");
    if (stickyKeys) reinterpret_cast<RefCountedObject*>(pairs[2] & ~kTagMask)->makeSticky();
    pairs[1] = intToValue(1);
    pairs[3] = intToValue(2);
    ScriptValue words[128] = {};
    uint32_t live = 0;
    const uint32_t wordCount = ValueHashTable::layOutAdds(pairs, 2, 2, true, words, 128, &live);
    ASSERT_NE(wordCount, 0u) << stickyKeys;
    uint32_t at[2];
    size_t n = 0;
    for (int32_t i = 0; i < 2; ++i)
      for (uint32_t w = 0; w < wordCount; w += 2)
        if (words[w] == pairs[2 * i]) at[n++] = w + 1;
    ASSERT_EQ(n, 2u);
    auto* key = reinterpret_cast<RefCountedObject*>(pairs[2] & ~kTagMask);
    EXPECT_EQ(key->isSticky(), stickyKeys);
    const uint32_t keyCount = key->refCount();
    LaidOutMaker maker;
    ASSERT_TRUE(maker.take(bagTable_, wordCount, words, at, n));
    ScriptObject* made[3] = {};
    CollectorRoot madeRoot(gc(), made, sizeof made);
    const ScriptValue values[2] = {intToValue(10), intToValue(20)};
    const bool held[2] = {false, false};
    for (ScriptObject*& o : made) o = maker.make(nullptr, words, live, values, at, held, n);
    EXPECT_EQ(key->refCount(), stickyKeys ? keyCount : keyCount + 3);
    for (ScriptObject* o : made) {
      const ScriptValue* own = o->dynamicTable()->words();
      for (size_t k = 0; k < n; ++k) {
        EXPECT_EQ(own[at[k] - 1], words[at[k] - 1]) << stickyKeys;
        EXPECT_EQ(own[at[k]], values[k]) << stickyKeys;
      }
    }
    EXPECT_EQ(made[0]->getByValue(pairs[0]), intToValue(10)) << stickyKeys;
    for (ScriptObject*& o : made) {
      o->deleteObject();
      o = nullptr;
    }
    EXPECT_EQ(key->refCount(), keyCount) << stickyKeys;
  }
}

// An object without a table made with its maker's count is sized as create sizes it, the first time (when its
// table learns the size class) and every time after, for sealed, dynamic and pointer-held layouts alike.
TEST_F(ScriptObjectTest, AnObjectMadeHeldWithoutATableIsTheSizeCreateMakes) {
  for (DispatchTable* table : {pointTable_, bagTable_, dictTable_}) {
    ScriptObject* plain = keep(ScriptObject::create(table, nullptr));
    for (int round = 0; round < 3; ++round) {
      ScriptObject* held = ScriptObject::createHeld(table, nullptr);
      EXPECT_EQ(GC::sizeOf(held), GC::sizeOf(plain)) << round;
      EXPECT_EQ(held->dispatchTable(), table) << round;
      EXPECT_EQ(held->refCount(), 1u) << round;
      keep(held);
      GC::releaseMade(held);
    }
  }
  ScriptObject* point = keep(ScriptObject::createHeld(pointTable_, nullptr));
  point->setSlotValue(slotOf(pointT_, kAny), intToValue(7));
  EXPECT_EQ(point->getSlotValue(slotOf(pointT_, kAny)), intToValue(7));
  GC::releaseMade(point);
}

TEST_F(ScriptObjectTest, PointerHeldTableWorksLikeTheInlineOne) {
  ScriptObject* dict = keep(ScriptObject::create(dictTable_, nullptr));
  dict->setByValue(name("k"), intToValue(1));
  dict->setByIndex(3, intToValue(2));
  EXPECT_EQ(dict->getByValue(name("k")), intToValue(1));
  EXPECT_EQ(dict->getByValue(name("3")), intToValue(2));
  EXPECT_GT(dict->memorySize(), dictT_->instanceSize());
  EXPECT_TRUE(valueTakesObjectKeys(dict->toValue()));
  EXPECT_FALSE(valueTakesObjectKeys(newBag()->toValue()));
}

TEST_F(ScriptObjectTest, DelegateChainServesLookups) {
  ScriptObject* proto = newBag();
  proto->setByValue(name("shared"), intToValue(5));
  proto->setByIndex(2, intToValue(6));
  ScriptObject* bag = newBag(proto);
  EXPECT_EQ(bag->getByValue(name("shared")), intToValue(5));
  EXPECT_EQ(bag->getByIndex(2), intToValue(6));
  bag->setByValue(name("shared"), intToValue(7));
  EXPECT_EQ(bag->getByValue(name("shared")), intToValue(7));
  EXPECT_EQ(proto->getByValue(name("shared")), intToValue(5));
  // A sealed object reads its dynamic delegates too.
  ScriptObject* point = newPoint(proto);
  EXPECT_EQ(point->getByValue(name("shared")), intToValue(5));
  EXPECT_EQ(point->getByIndex(2), intToValue(6));
}

// ---- sealed objects -------------------------------------------------------------------

TEST_F(ScriptObjectTest, SealedObjectsRefuseNewProperties) {
  ScriptObject* point = newPoint();
  TestObjectError e = expectError([&] { point->getByValue(name("nope")); });
  EXPECT_EQ(e.id, 1069);
  EXPECT_EQ(e.classNumber, kReferenceError);
  EXPECT_EQ(e.message, "Error #1069: Property nope not found on Point and there is no default value.");
  e = expectError([&] { point->setByValue(name("nope"), kTrueValue); });
  EXPECT_EQ(e.id, 1056);
  EXPECT_EQ(e.message, "Error #1056: Cannot create property nope on Point.");
  e = expectError([&] { point->setByIndex(3, kTrueValue); });
  EXPECT_EQ(e.id, 1056);
  EXPECT_EQ(e.message, "Error #1056: Cannot create property 3 on Point.");
  e = expectError([&] { point->setEnumerableByValue(name("x"), false); });
  EXPECT_EQ(e.id, 1056);
  EXPECT_FALSE(point->deleteByValue(name("x")));
  EXPECT_FALSE(point->deleteByIndex(1));
  EXPECT_FALSE(point->hasByValue(name("x")));
  EXPECT_FALSE(point->hasByIndex(1));
  EXPECT_FALSE(point->isEnumerableByValue(name("x")));
  // An index whose string was interned reaches the delegate search and fails there.
  (void)core()->internUintString(5);
  e = expectError([&] { point->getByIndex(5); });
  EXPECT_EQ(e.id, 1069);
}

TEST_F(ScriptObjectTest, MultinameAccessNeedsAPublicPlainName) {
  ScriptObject* bag = newBag();
  String* key = core()->internLatin1Chars("m");
  Multiname pub(core()->publicNamespace(), key);
  bag->setByMultiname(&pub, intToValue(3));
  EXPECT_EQ(bag->getByMultiname(&pub), intToValue(3));
  EXPECT_TRUE(bag->hasByMultiname(&pub));
  Namespace* priv = core()->makeNamespace(core()->internLatin1Chars("private:x"), 3 /*private*/, 0);
  Multiname hidden(priv, key);
  TestObjectError e = expectError([&] { bag->setByMultiname(&hidden, kTrueValue); });
  EXPECT_EQ(e.id, 1056);
  e = expectError([&] { bag->getByMultiname(&hidden); });
  EXPECT_EQ(e.id, 1069);
  EXPECT_FALSE(bag->hasByMultiname(&hidden));
  EXPECT_FALSE(bag->deleteByMultiname(&hidden));
  // A namespace set without a public namespace: 1081.
  NamespaceSet* set = NamespaceSet::create(gc(), priv);
  Multiname inSet(set, key);
  e = expectError([&] { bag->getByMultiname(&inSet); });
  EXPECT_EQ(e.id, 1081);
  // Attribute names are never plain.
  Multiname attr(core()->publicNamespace(), key, Multiname::kAttribute);
  EXPECT_FALSE(bag->hasByMultiname(&attr));
  EXPECT_TRUE(bag->deleteByMultiname(&pub));
  EXPECT_FALSE(bag->hasByMultiname(&pub));
  ScriptObject* point = newPoint();
  e = expectError([&] { point->setByMultiname(&pub, kTrueValue); });
  EXPECT_EQ(e.id, 1056);
}

// ---- enumeration ----------------------------------------------------------------------

TEST_F(ScriptObjectTest, EnumerationYieldsIntegersFirstAndHonoursMarks) {
  ScriptObject* point = newPoint();
  EXPECT_EQ(point->nextNameIndex(0), 0);
  EXPECT_EQ(point->nextName(1), kNullStringValue);
  EXPECT_EQ(point->nextValue(1), kUndefinedValue);

  ScriptObject* bag = newBag();
  bag->setByValue(name("b"), intToValue(2));
  bag->setByIndex(4, intToValue(4));
  bag->setByValue(name("hidden"), intToValue(0));
  bag->setEnumerableByValue(name("hidden"), false);
  EXPECT_FALSE(bag->isEnumerableByValue(name("hidden")));
  EXPECT_TRUE(bag->isEnumerableByValue(name("b")));
  EXPECT_EQ(bag->getByValue(name("hidden")), intToValue(0));
  std::vector<ScriptValue> keys, values;
  int32_t last = 0;
  for (int32_t i = bag->nextNameIndex(0); i != 0; i = bag->nextNameIndex(i)) {
    keys.push_back(bag->nextName(i));
    values.push_back(bag->nextValue(i));
    last = i;
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], intToValue(4));
  EXPECT_EQ(values[0], intToValue(4));
  EXPECT_EQ(keys[1], name("b"));
  EXPECT_EQ(values[1], intToValue(2));
  // Past the last index: the null string for both.
  EXPECT_EQ(bag->nextName(last + 5), kNullStringValue);
  EXPECT_EQ(bag->nextValue(last + 5), kNullStringValue);
  bag->setEnumerableByValue(name("hidden"), true);
  EXPECT_TRUE(bag->isEnumerableByValue(name("hidden")));
}

/// A bag of a class of its own (so not walked in its table) that counts the
/// names and values asked of it. No fields: its Traits lay out a bag's.
int gNamesAsked = 0;
int gValuesAsked = 0;
class CountingBag : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  ScriptValue nextName(int32_t index) override {
    ++gNamesAsked;
    return ScriptObject::nextName(index);
  }
  ScriptValue nextValue(int32_t index) override {
    ++gValuesAsked;
    return ScriptObject::nextValue(index);
  }
};

// The walk of a plain object's own properties meets what nextNameIndex, nextName and nextValue meet, when the
// object changes between its steps (as a getter of a value being written may change it): two bags filled
// alike take the same change at the same step, one walked each way.
TEST_F(ScriptObjectTest, TheOwnPropertyWalkMeetsWhatTheIndexStepsMeet) {
  enum Change { kNone, kDeleteCurrent, kDeleteLater, kAddMany, kHideLater, kAddInteger };
  const struct {
    const char* what;
    Change change;
  } rows[] = {
      {"unchanged", kNone},          {"the current property deleted", kDeleteCurrent},
      {"a later one deleted", kDeleteLater}, {"enough added to grow the table", kAddMany},
      {"a later one hidden", kHideLater},    {"an integer key added", kAddInteger},
  };
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (const auto& row : rows) {
    ScriptObject* bags[2] = {newBag(), newBag()};
    for (ScriptObject* bag : bags) {
      for (int i = 0; i < 10; ++i) bag->setByValue(name(names[i]), intToValue(i));
      bag->setByIndex(3, intToValue(30));
    }
    ASSERT_TRUE(bags[1]->enumeratesOwnTable());
    std::vector<ScriptValue> met[2];
    for (int side = 0; side < 2; ++side) {
      ScriptObject* bag = bags[side];
      OwnPropertyWalk walk(bag);
      int32_t index = 0;
      for (int step = 0;; ++step) {
        ScriptValue key, value;
        if (side == 0) {
          index = bag->nextNameIndex(index);
          if (index == 0) break;
          key = bag->nextName(index);
          value = bag->nextValue(index);
        } else {
          if (!walk.next()) break;
          index = walk.index();
          key = walk.name();
          value = walk.value();
        }
        met[side].insert(met[side].end(), {ScriptValue(index), key, value});
        if (step != 2) continue;
        switch (row.change) {
          case kNone: break;
          case kDeleteCurrent: bag->deleteByValue(key); break;
          case kDeleteLater: bag->deleteByValue(name("j")); break;
          case kAddMany:
            for (int i = 0; i < 40; ++i) bag->setByValue(name(("n" + std::to_string(i)).c_str()), intToValue(i));
            break;
          case kHideLater: bag->setEnumerableByValue(name("i"), false); break;
          case kAddInteger: bag->setByIndex(9, intToValue(90)); break;
        }
      }
    }
    EXPECT_GT(met[0].size(), 3u * 5) << row.what;
    EXPECT_EQ(met[1], met[0]) << row.what;
  }
  // Nothing to walk: a sealed object, and a dynamic one whose table was never made.
  EXPECT_FALSE(OwnPropertyWalk(newPoint()).next());
  EXPECT_FALSE(OwnPropertyWalk(newBag()).next());
}

// Any other object is walked through its own operations, each asked only when the caller asks for it (a
// Proxy's run script).
TEST_F(ScriptObjectTest, TheOwnPropertyWalkOfAnyOtherObjectAsksItsOperations) {
  size_t extra = bagT_->instanceSize() - sizeof(CountingBag);
  ScriptObject* bag = keep(new (gc(), ScriptObject::kAllocFlags, extra) CountingBag(bagTable_, nullptr));
  EXPECT_FALSE(bag->enumeratesOwnTable());
  bag->setByValue(name("x"), intToValue(1));
  bag->setByValue(name("y"), intToValue(2));
  gNamesAsked = gValuesAsked = 0;
  std::vector<ScriptValue> values;
  for (OwnPropertyWalk walk(bag); walk.next();) values.push_back(walk.value());
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(gValuesAsked, 2);
  EXPECT_EQ(gNamesAsked, 0);
  std::vector<ScriptValue> walkedNames;
  for (OwnPropertyWalk walk(bag); walk.next();) walkedNames.push_back(walk.name());
  std::vector<ScriptValue> expected;
  for (int32_t i = bag->nextNameIndex(0); i != 0; i = bag->nextNameIndex(i)) expected.push_back(bag->nextName(i));
  EXPECT_EQ(walkedNames, expected);
  EXPECT_EQ(gNamesAsked, 4);
}

// ---- calls, conversions ---------------------------------------------------------------

TEST_F(ScriptObjectTest, PlainObjectsAreNotCallable) {
  ScriptObject* bag = newBag();
  ScriptValue argv[2] = {bag->toValue(), kUndefinedValue};
  TestObjectError e = expectError([&] { bag->call(0, argv); });
  EXPECT_EQ(e.id, 1006);
  EXPECT_EQ(e.message, "Error #1006: value is not a function.");
  EXPECT_EQ(expectError([&] { bag->construct(0, argv); }).id, 1007);
  EXPECT_EQ(expectError([&] { bag->applyTypeArgs(0, argv); }).id, 1127);
  EXPECT_EQ(expectError([&] { bag->getDescendants(nullptr); }).id, 1016);
  Multiname missing(core()->publicNamespace(), core()->internLatin1Chars("nothing"));
  e = expectError([&] { bag->callProperty(&missing, 0, argv); });
  EXPECT_EQ(e.id, 1006);
  EXPECT_EQ(e.message, "Error #1006: nothing is not a function.");
  EXPECT_EQ(expectError([&] { newPoint()->throwCannotInstantiate(); }).id, 2012);
}

TEST_F(ScriptObjectTest, CallPropertyPassesTheReceiver) {
  ScriptObject* bag = newBag();
  bag->setByValue(name("self"), newFunction([](ScriptObject* self, ScriptValue) { return self->toValue(); })->toValue());
  Multiname m(core()->publicNamespace(), core()->internLatin1Chars("self"));
  ScriptValue argv[1] = {kUndefinedValue};
  EXPECT_EQ(bag->callProperty(&m, 0, argv), bag->toValue());
}

TEST_F(ScriptObjectTest, DefaultValueTriesValueOfThenToString) {
  auto giveCaptured = [](ScriptObject*, ScriptValue captured) { return captured; };
  ScriptObject* other = newBag();
  ScriptValue text = name("text");
  ScriptObject* bag = newBag();
  bag->setByValue(name("valueOf"), newFunction(giveCaptured, other->toValue())->toValue());
  bag->setByValue(name("toString"), newFunction(giveCaptured, text)->toValue());
  EXPECT_EQ(bag->defaultValue(), text);
  EXPECT_EQ(bag->toStringPrimitive(), valueString(text));
  EXPECT_EQ(valueToPrimitive(bag->toValue()), text);
  // A null object result counts as an object.
  bag->setByValue(name("toString"), newFunction(giveCaptured, kNullObjectValue)->toValue());
  TestObjectError e = expectError([&] { bag->defaultValue(); });
  EXPECT_EQ(e.id, 1050);
  EXPECT_EQ(e.message, "Error #1050: Cannot convert Bag to primitive.");
  EXPECT_EQ(expectError([&] { bag->toStringPrimitive(); }).id, 1050);
  // valueOf first for the number hint, toString first for the string hint.
  ScriptObject* both = newBag();
  both->setByValue(name("valueOf"), newFunction(giveCaptured, intToValue(42))->toValue());
  both->setByValue(name("toString"), newFunction(giveCaptured, name("str"))->toValue());
  EXPECT_EQ(both->defaultValue(), intToValue(42));
  EXPECT_EQ(utf8(both->toStringPrimitive()), "str");
  EXPECT_EQ(valueToNumber(both->toValue()), 42.0);
  EXPECT_EQ(utf8(valueToString(core(), both->toValue())), "str");
  EXPECT_EQ(valueEquals(core(), both->toValue(), intToValue(42)), kTrueValue);
  EXPECT_EQ(valueEquals(core(), both->toValue(), name("42")), kTrueValue);
  EXPECT_EQ(valueEquals(core(), both->toValue(), newBag()->toValue()), kFalseValue);
  EXPECT_EQ(valueLessThan(both->toValue(), intToValue(43)), kTrueValue);
  EXPECT_EQ(valueStrictEquals(both->toValue(), intToValue(42)), kFalseValue);
}

TEST_F(ScriptObjectTest, ToStringNamesTheType) {
  EXPECT_EQ(utf8(newPoint()->toString()), "[object Point]");
  EXPECT_EQ(utf8(core()->typeOf(newPoint()->toValue())), "object");
  EXPECT_EQ(utf8(core()->typeOf(newFunction([](ScriptObject*, ScriptValue v) { return v; })->toValue())), "function");
}

TEST_F(ScriptObjectTest, DebugPrintShowsTypeAndAddress) {
  ScriptObject* p = newPoint();
  TextBuffer buffer(gc());
  TextWriter writer(&buffer);
  p->debugPrint(writer);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Point@%llx", static_cast<unsigned long long>(p->toValue()));
  EXPECT_STREQ(buffer.text(), expected);
}

TEST_F(ScriptObjectTest, LengthGoesThroughThePublicProperty) {
  ScriptObject* bag = newBag();
  bag->writeLength(3000000000u);
  EXPECT_EQ(bag->getByValue(name("length")), uintToValue(3000000000u));
  EXPECT_EQ(bag->readLength(), 3000000000u);
}

// ---- declared slots ---------------------------------------------------------------------

TEST_F(ScriptObjectTest, SlotsConvertToTheirStorageKind) {
  ScriptObject* p = newPoint();
  p->setSlotValue(slotOf(pointT_, kX), doubleToValue(core(), -1.5));
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kX)), intToValue(-1));
  p->setSlotValue(slotOf(pointT_, kU), intToValue(-1));
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kU)), uintToValue(0xFFFFFFFFu));
  p->setSlotValue(slotOf(pointT_, kFlag), name("yes"));
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kFlag)), kTrueValue);
  p->setSlotValue(slotOf(pointT_, kD), name("2.5"));
  ScriptValue d = p->getSlotValue(slotOf(pointT_, kD));
  EXPECT_EQ(valueToNumber(d), 2.5);
  p->setSlotValue(slotOf(pointT_, kD), intToValue(4));
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kD)), intToValue(4));
  p->setSlotValue(slotOf(pointT_, kS), intToValue(12));
  EXPECT_EQ(utf8(valueString(p->getSlotValue(slotOf(pointT_, kS)))), "12");
  p->setSlotValue(slotOf(pointT_, kS), kUndefinedValue);
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kS)), kNullStringValue);
  p->setSlotValue(slotOf(pointT_, kF), doubleToValue(core(), 0.1));
  ScriptValue f = p->getSlotValue(slotOf(pointT_, kF));
  ASSERT_TRUE(isFloatValue(f));
  EXPECT_EQ(valueFloat(f), 0.1f);
  p->setSlotValue(slotOf(pointT_, kNs), namespaceToValue(core()->publicNamespace()));
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kNs)), namespaceToValue(core()->publicNamespace()));
}

TEST_F(ScriptObjectTest, UndefinedInValueSlotsDependsOnTheDeclaredType) {
  ScriptObject* p = newPoint();
  p->setSlotValue(slotOf(pointT_, kAny), kUndefinedValue);
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kAny)), kUndefinedValue);
  p->setSlotValue(slotOf(pointT_, kObj), kUndefinedValue);
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kObj)), kNullObjectValue);
  p->setSlotValue(slotOf(pointT_, kObj), name("str"));
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kObj)), name("str"));
}

TEST_F(ScriptObjectTest, ReferenceSlotsCheckTheirType) {
  ScriptObject* p = newPoint();
  TestObjectError e = expectError([&] { p->setSlotValue(slotOf(pointT_, kNs), name("notANamespace")); });
  EXPECT_EQ(e.id, 1034);
  EXPECT_EQ(e.classNumber, kTypeError);
  EXPECT_EQ(e.message, "Error #1034: Type Coercion failed: cannot convert \"notANamespace\" to Namespace.");
  ScriptObject* q = newPoint();
  p->setSlotValue(slotOf(pointT_, kPt), q->toValue());
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kPt)), q->toValue());
  EXPECT_EQ(p->getSlotObject(slotOf(pointT_, kPt)), q);
  e = expectError([&] { p->setSlotValue(slotOf(pointT_, kPt), newBag()->toValue()); });
  EXPECT_EQ(e.id, 1034);
  // The object is described by its class and address.
  EXPECT_EQ(e.message.rfind("Error #1034: Type Coercion failed: cannot convert Bag@", 0), 0u) << e.message;
  EXPECT_NE(e.message.find(" to Point.", e.message.size() - 10), std::string::npos) << e.message;
  e = expectError([&] { p->setSlotValue(slotOf(pointT_, kPt), intToValue(1)); });
  EXPECT_EQ(e.id, 1034);
  p->setSlotValue(slotOf(pointT_, kPt), kNullObjectValue);
  EXPECT_EQ(p->getSlotValue(slotOf(pointT_, kPt)), kNullObjectValue);
  EXPECT_EQ(p->getSlotObject(slotOf(pointT_, kPt)), nullptr);
  EXPECT_EQ(p->getSlotObject(slotOf(pointT_, kX)), nullptr);
}

TEST_F(ScriptObjectTest, SlotStoresKeepCounts) {
  ScriptObject* p = newPoint();
  ScriptObject* q = newPoint();
  uint32_t before = q->refCount();
  p->setSlotValue(slotOf(pointT_, kPt), q->toValue());
  EXPECT_EQ(q->refCount(), before + 1);
  p->setSlotValue(slotOf(pointT_, kAny), q->toValue());
  EXPECT_EQ(q->refCount(), before + 2);
  p->setSlotValue(slotOf(pointT_, kPt), kNullObjectValue);
  p->setSlotValue(slotOf(pointT_, kAny), intToValue(0));
  EXPECT_EQ(q->refCount(), before);
}

// The inline slot paths against the general ones on the same inputs: every
// storage kind, values that take the inline store and values that need a
// conversion, a barrier or a type check. `p` goes through the public
// (inline) calls, `q` through the general paths only.
TEST_F(ScriptObjectTest, TheInlineSlotPathsAgreeWithTheGeneralOnes) {
  ScriptObject* p = newPoint();
  ScriptObject* q = newPoint();
  ScriptObject* other = newPoint();
  const ScriptValue wideInt = (static_cast<ScriptValue>(int64_t{4294967297}) << 3) | TAG_INT;
  const ScriptValue wideNegative = (static_cast<ScriptValue>(int64_t{-4294967297}) << 3) | TAG_INT;
  const ScriptValue inputs[] = {intToValue(0),
                                intToValue(-1),
                                intToValue(2147483647),
                                intToValue(-2147483647 - 1),
                                wideInt,
                                wideNegative,
                                doubleToValue(core(), 0.5),
                                doubleToValue(core(), -3e9),
                                doubleToValue(core(), std::nan("")),
                                kTrueValue,
                                kFalseValue,
                                kUndefinedValue,
                                kNullObjectValue,
                                name("7"),
                                name(""),
                                namespaceToValue(core()->publicNamespace()),
                                other->toValue()};
  const NameIx kinds[] = {kX, kU, kFlag, kD, kS, kNs, kAny, kObj, kPt, kF};
  // Converting an object to a number or text would call its methods: those
  // rows are left to the conversion tests.
  auto converts = [](NameIx k) { return k == kX || k == kU || k == kD || k == kS || k == kF; };
  auto errorOf = [&](auto&& fn) -> int32_t {
    try {
      fn();
    } catch (const TestObjectError& e) {
      return e.id;
    }
    return 0;
  };
  auto same = [&](ScriptValue a, ScriptValue b) {
    if (isDoubleValue(a) && isDoubleValue(b)) {
      double x = valueDouble(a), y = valueDouble(b);
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (isFloatValue(a) && isFloatValue(b)) {
      return std::bit_cast<uint32_t>(valueFloat(a)) == std::bit_cast<uint32_t>(valueFloat(b));
    }
    if (isStringValue(a) && isStringValue(b) && valueString(a) && valueString(b)) {
      return utf8(valueString(a)) == utf8(valueString(b));
    }
    return a == b;
  };
  // `r`'s table points at the copy but keeps no words of its own: the
  // inline paths of slots past the table's own words.
  ScriptObject* r = nullptr;
  auto run = [&] {
    for (NameIx k : kinds) {
      uint32_t slot = slotOf(pointT_, k);
      for (ScriptValue in : inputs) {
        if (converts(k) && isObjectValue(in)) continue;
        for (ScriptObject* o : {p, r}) {
          if (!o) continue;
          // The general calls below would give `r`'s table its words.
          if (o == r) r->dispatchTable()->cacheSlotEntries(pointT_->copiedSlotEntries(), 0);
          uint32_t before = other->refCount();
          int32_t inlineError = errorOf([&] { o->setSlotValue(slot, in); });
          int32_t generalError = errorOf([&] { q->setSlotValueSlow(slot, in); });
          ASSERT_EQ(inlineError, generalError) << kNames[k];
          EXPECT_TRUE(same(o->getSlotValue(slot), q->getSlotValueSlow(slot))) << kNames[k];
          EXPECT_TRUE(same(o->getSlotValue(slot), o->getSlotValueSlow(slot))) << kNames[k];
          // Both stores counted the held object alike (the barrier ran on both).
          o->setSlotValueSlow(slot, kNullObjectValue);
          q->setSlotValueSlow(slot, kNullObjectValue);
          EXPECT_EQ(other->refCount(), before) << kNames[k];
        }
      }
    }
  };
  run();
  // The general path fills the table's pointer at the copy and the table's
  // own words: from then on every object of the class takes the inline read.
  const SlotEntry* copy = pointT_->copiedSlotEntries();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(pointTable_->slotEntries(), copy);
  for (uint32_t i = 0; i < pointT_->copiedSlotEntryCount(); ++i) {
    EXPECT_EQ(pointTable_->inlineSlotWord(i), i < DispatchTable::kInlineSlotWords ? slotAccessWord(copy[i].binding) : 0u) << i;
  }
  EXPECT_EQ(pointTable_->inlineSlotWord(DispatchTable::kInlineSlotWords), 0u);
  DispatchTable* wordless = src_->keep(DispatchTable::create(gc(), pointT_, objectTable_, nullptr, 1));
  wordless->cacheSlotEntries(copy, 0);
  r = keep(ScriptObject::create(wordless, nullptr));
  EXPECT_EQ(wordless->inlineSlotWord(slotOf(pointT_, kX)), 0u);
  run();
}

// ---- type tests on objects -------------------------------------------------------------

TEST_F(ScriptObjectTest, ValueIsTypeFollowsTheTraits) {
  ScriptObject* p = newPoint();
  EXPECT_TRUE(valueIsType(p->toValue(), pointT_));
  EXPECT_TRUE(valueIsType(p->toValue(), objectT_));
  EXPECT_TRUE(valueIsType(p->toValue(), nullptr));
  EXPECT_FALSE(valueIsType(p->toValue(), bagT_));
  EXPECT_FALSE(valueIsType(kUndefinedValue, objectT_));
  EXPECT_FALSE(valueIsType(kNullObjectValue, objectT_));
  EXPECT_TRUE(valueIsType(name("s"), objectT_));
  Traits* intT = src_->resolveTypeName(kInt, nullptr);
  Traits* uintT = src_->resolveTypeName(kUint, nullptr);
  Traits* numberT = src_->resolveTypeName(kNumber, nullptr);
  Traits* floatT = src_->resolveTypeName(kFloat, nullptr);
  EXPECT_FALSE(valueIsType(intToValue(-1), uintT));
  EXPECT_TRUE(valueIsType(intToValue(-1), intT));
  ScriptValue big = int53ToValue(int64_t{1} << 32);
  EXPECT_FALSE(valueIsType(big, intT));
  EXPECT_FALSE(valueIsType(big, uintT));
  EXPECT_TRUE(valueIsType(big, numberT));
  EXPECT_TRUE(valueIsType(doubleToValue(core(), 3000000000.0), uintT));
  EXPECT_FALSE(valueIsType(doubleToValue(core(), 3000000000.0), intT));
  EXPECT_FALSE(valueIsType(doubleToValue(core(), 0.5), intT));
  EXPECT_TRUE(valueIsType(newFloatValue(gc(), 1.0f), floatT));
  EXPECT_FALSE(valueIsType(newFloatValue(gc(), 1.0f), numberT));
  EXPECT_TRUE(valueIsBuiltinType(newFunction([](ScriptObject*, ScriptValue v) { return v; })->toValue(), 7));
  EXPECT_TRUE(valueBuiltinTypeInSet(p->toValue(), 1u << 28));
  EXPECT_FALSE(valueBuiltinTypeInSet(intToValue(1), ~0u));
  EXPECT_EQ(asXMLObject(p->toValue()), nullptr);
}

// Deleted or reaped (the reap's free zeroes what the destructor leaves), an object lets go of its slots, its
// delegate and what its table holds, whether the table was never used, lies in the object or grew a block of its
// own.
TEST_F(ScriptObjectTest, DestructionReleasesSlotsTableAndDelegate) {
  enum class Table { Unused, InTheObject, OwnBlock };
  // The second time round a reaped plain object dies by its kind's release, not its destructor.
  for (bool kind : {false, true}) {
    if (kind) {
      ASSERT_TRUE(gcAddReapKind(gc(), newPoint(), &ScriptObject::reapPlainObject));
    }
    for (bool reaped : {false, true}) {
      for (Table table : {Table::Unused, Table::InTheObject, Table::OwnBlock}) {
        SCOPED_TRACE(testing::Message() << (reaped ? "reaped" : "deleted") << ", table " << int(table)
                                        << (kind ? ", by its kind" : ""));
        ScriptObject* q = newPoint();
        uint32_t before = q->refCount();
        ScriptObject* p = ScriptObject::create(pointTable_, q);
        p->setSlotValue(slotOf(pointT_, kAny), q->toValue());
        p->setSlotValue(slotOf(pointT_, kPt), q->toValue());  // a bare-pointer slot
        ScriptObject* bag = ScriptObject::create(bagTable_, q, table == Table::Unused ? 0 : 4);
        const int stores = table == Table::Unused ? 0 : table == Table::InTheObject ? 1 : 40;
        for (int k = 0; k < stores; ++k) bag->setByValue(name(("held" + std::to_string(k)).c_str()), q->toValue());
        EXPECT_EQ(q->refCount(), before + 4 + uint32_t(stores));
        if (reaped) {
          p = bag = nullptr;
          gc()->reap(false);
        } else {
          p->deleteObject();
          bag->deleteObject();
        }
        EXPECT_EQ(q->refCount(), before);
      }
    }
  }
}

namespace {
int gNotedDeaths = 0;
// A plain object's subclass with a destructor of its own.
class NotedObject : public ScriptObject {
 public:
  NotedObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~NotedObject() override { ++gNotedDeaths; }
};
}  // namespace

// A reap names a kind by its C++ type's virtual table: a subclass with a destructor of its own is never taken for
// its base's kind, and its destructor runs, base part and all; an object of exactly the kind's type dies by the
// kind's release. Both let go of their delegate and slots.
TEST_F(ScriptObjectTest, OnlyAnObjectOfExactlyAKindsTypeDiesByTheKindsRelease) {
  ASSERT_TRUE(gcAddReapKind(gc(), newPoint(), &ScriptObject::reapPlainObject));
  ScriptObject* q = newPoint();
  // This test's count keeps the delegate alive from row to row.
  ScriptValue hold = q->toValue();
  retainCountedRef(&hold);
  const uint32_t before = q->refCount();
  for (bool subclass : {false, true}) {
    SCOPED_TRACE(subclass ? "subclass" : "plain");
    gNotedDeaths = 0;
    const size_t size = pointT_->instanceSize();
    ScriptObject* p = subclass ? new (gc(), ScriptObject::kAllocFlags, size > sizeof(NotedObject) ? size - sizeof(NotedObject) : 0)
                                     NotedObject(pointTable_, q)
                               : ScriptObject::create(pointTable_, q);
    p->setSlotValue(slotOf(pointT_, kAny), q->toValue());
    EXPECT_EQ(q->refCount(), before + 2);
    GCWeakRef* pRef = gc()->weakRefFor(p);
    p = nullptr;
    gc()->reap(false);
    EXPECT_EQ(pRef->get(), nullptr);
    EXPECT_EQ(gNotedDeaths, subclass ? 1 : 0);
    EXPECT_EQ(q->refCount(), before);
  }
  releaseCountedRef(&hold);
}

// A reaped object's table that holds one pair lets go of its key and value wherever the pair lies in the block;
// a removed pair (let go of when removed) is not let go of again, beside a live one or alone.
TEST_F(ScriptObjectTest, AReapedTableLetsGoOfItsPairsWhereverTheyLie) {
  ScriptObject* q = newPoint();
  // This test's count keeps the value alive from row to row.
  ScriptValue hold = q->toValue();
  retainCountedRef(&hold);
  const uint32_t valueCount = q->refCount();
  // Keys that land in the block's first pair and in another.
  ScriptValue keyAt[2] = {0, 0};
  for (int k = 0; (!keyAt[0] || !keyAt[1]) && k < 64; ++k) {
    const ScriptValue key = name(("pair" + std::to_string(k)).c_str());
    ScriptObject* probe = ScriptObject::create(bagTable_, nullptr, 4);
    probe->setByValue(key, kTrueValue);
    keyAt[probe->tableIfPresent()->words()[0] == 0 ? 1 : 0] = key;
    probe->deleteObject();
  }
  ASSERT_TRUE(keyAt[0] && keyAt[1]);
  const struct {
    const char* what;
    ScriptValue stored[2];
    ScriptValue removed;
    uint32_t held;  // references to q the table holds at the reap
  } rows[] = {
      {"one pair, first", {keyAt[0], 0}, 0, 1},
      {"one pair, not the first", {keyAt[1], 0}, 0, 1},
      {"one removed pair", {keyAt[1], 0}, keyAt[1], 0},
      {"a removed pair and a live one", {keyAt[0], keyAt[1]}, keyAt[0], 1},
      {"two pairs", {keyAt[0], keyAt[1]}, 0, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t keyCounts[2];
    for (int i = 0; i < 2; ++i) keyCounts[i] = valueString(keyAt[i])->refCount();
    ScriptObject* bag = ScriptObject::create(bagTable_, nullptr, 4);
    for (ScriptValue key : r.stored)
      if (key) bag->setByValue(key, q->toValue());
    if (r.removed) {
      EXPECT_TRUE(bag->deleteByValue(r.removed));
    }
    ASSERT_TRUE(bag->tableIfPresent()->block()->embedded());
    EXPECT_EQ(q->refCount(), valueCount + r.held);
    GCWeakRef* bagRef = gc()->weakRefFor(bag);
    bag = nullptr;
    gc()->reap(false);
    EXPECT_EQ(bagRef->get(), nullptr);
    EXPECT_EQ(q->refCount(), valueCount);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(valueString(keyAt[i])->refCount(), keyCounts[i]);
  }
  releaseCountedRef(&hold);
}

// Whether a reaped object lets go of all it holds in line is known from its type once resolved and linked: a
// type's own or inherited reference slots are named by its bitmap; a table held by pointer sends it the general way.
TEST_F(ScriptObjectTest, ATypeKnowsWhetherItsReapedObjectsReleaseInLine) {
  auto subclassOf = [&](Traits* base) {
    const auto slotsStart = static_cast<uint16_t>(base->instanceSize());
    Traits* t = src_->keep(Traits::create(src_.get(), base, base->nativePartSize(), slotsStart, src_->at(emptyRecord_),
                                          TraitsKind::Instance));
    t->setFlag(kTraitsDynamic, base->isDynamic());
    t->resolve(nullptr);
    return t;
  };
  Traits* pointSub = subclassOf(pointT_);
  EXPECT_EQ(pointSub->slotBitmapWord(), pointT_->slotBitmapWord());  // the inherited slots stay named
  const struct {
    const char* what;
    Traits* type;
    bool inLine;
  } rows[] = {
      {"sealed, no slots", objectT_, true},      {"dynamic, no slots", bagT_, true},
      {"reference slots", pointT_, true},        {"table by pointer", dictT_, false},
      {"inherited slots", pointSub, true},       {"inherits nothing", subclassOf(bagT_), true},
  };
  for (const auto& r : rows) EXPECT_EQ(r.type->releasesInLine(), r.inLine) << r.what;
}

// What only a reaped object holds dies in the same reap, through the hand-over to the reap's next turn: an object
// held by a dying object's slot and a text held by that object's table; the dying object's delegate, held
// elsewhere, keeps its count.
TEST_F(ScriptObjectTest, WhatOnlyAReapedObjectHoldsDiesInTheSameReap) {
  ScriptObject* keptDelegate = newPoint();
  const uint32_t delegateCount = keptDelegate->refCount();
  const ScriptValue key = name("text");
  ScriptObject* p = ScriptObject::create(pointTable_, keptDelegate);
  ScriptObject* bag = ScriptObject::create(bagTable_, nullptr, 4);
  p->setSlotValue(slotOf(pointT_, kAny), bag->toValue());
  const ScriptValue text = uninterned("held by the bag alone");
  bag->setByValue(key, text);
  ASSERT_EQ(bag->refCount(), 1u);
  ASSERT_EQ(valueString(text)->refCount(), 1u);
  GCWeakRef* bagRef = gc()->weakRefFor(bag);
  GCWeakRef* textRef = gc()->weakRefFor(valueString(text));
  GCWeakRef* pRef = gc()->weakRefFor(p);
  p = bag = nullptr;
  gc()->reap(false);
  EXPECT_EQ(pRef->get(), nullptr);
  EXPECT_EQ(bagRef->get(), nullptr);
  EXPECT_EQ(textRef->get(), nullptr);
  EXPECT_EQ(keptDelegate->refCount(), delegateCount);
}

// An object that dies in the same sweep as its dispatch table: the sweep
// finalizes small blocks before large objects, so the table's destructor has
// run when the large object's runs. Destroying the object must not read it.
ScriptObject* NOINLINE_FOR_TEST makeLargeSelfHeldObject(GC* gc, Traits* traits, DispatchTable* base, ScriptValue key) {
  DispatchTable* dying = DispatchTable::create(gc, traits, base, nullptr, 1);
  ScriptObject* o = ScriptObject::create(dying, nullptr);
  o->setByValue(key, o->toValue());  // a count of its own: only the sweep frees it
  return nullptr;
}

TEST_F(ScriptObjectTest, AnObjectDyingWithItsTableInOneSweepDoesNotReadTheTable) {
  const uint16_t native = 48 * 1024;  // well past the largest size class
  Traits* big = src_->keep(Traits::create(src_.get(), objectT_, native, native, src_->at(emptyRecord_),
                                          TraitsKind::Instance));
  big->setFlag(kTraitsDynamic, true);
  big->resolve(nullptr);
  uint64_t finalizedBefore = gc()->stats().finalized;
  for (int i = 0; i < 4; ++i) makeLargeSelfHeldObject(gc(), big, objectTable_, name("self"));
  gc()->collect(false);
  EXPECT_GE(gc()->stats().finalized - finalizedBefore, 8u);  // each object and its table
}

// ---- dispatch tables ---------------------------------------------------------------------

ScriptObject* creatorA(ClassClosure*) { return nullptr; }

TEST_F(ScriptObjectTest, DispatchTablesInheritTheCreatorAndTraceInSteps) {
  InstanceCreator saved = DispatchTable::genericInstanceCreator();
  DispatchTable::setGenericInstanceCreator(creatorA);
  DispatchTable* root = DispatchTable::create(gc(), nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(root->methodCount(), 1u);
  EXPECT_EQ(root->instanceCreator(), &creatorA);
  EXPECT_FALSE(root->isLinked());
  EXPECT_EQ(root->initEnv(), nullptr);
  EXPECT_EQ(root->instanceTable(), nullptr);
  DispatchTable::setGenericInstanceCreator(nullptr);
  DispatchTable* derived = DispatchTable::create(gc(), nullptr, root, nullptr, 600);
  EXPECT_EQ(derived->instanceCreator(), &creatorA);
  EXPECT_EQ(derived->base(), root);
  EXPECT_EQ(derived->methodEnv(599), nullptr);
  // 600 environments: steps 0 and 1 leave more, step 2 ends.
  EXPECT_TRUE(derived->trace(gc(), 0));
  EXPECT_TRUE(derived->trace(gc(), 1));
  EXPECT_FALSE(derived->trace(gc(), 2));
  EXPECT_FALSE(root->trace(gc(), 0));
  derived->setLinked();
  EXPECT_TRUE(derived->isLinked());
  DispatchTable::setGenericInstanceCreator(saved);
}

// ---- XML operands of the comparisons ---------------------------------------------------

TEST_F(ScriptObjectTest, XmlOperandsFollowTheE4XRules) {
  setXmlValueServices(&kTestXml);
  TestXmlNode element1{0x1, 1}, element1b{0x1, 1}, element2{0x1, 2}, text5{0x4, 5};
  String* five = core()->internLatin1Chars("5");
  auto* a = newNative<TestXml>(xmlTable_, &element1, true, five);
  auto* b = newNative<TestXml>(xmlTable_, &element1b, false, core()->internLatin1Chars("<a/>"));
  auto* c = newNative<TestXml>(xmlTable_, &element2, false, core()->internLatin1Chars("<b/>"));
  auto* t = newNative<TestXml>(xmlTable_, &text5, true, five);
  auto* empty = newNative<TestXmlList>(xmlListTable_);
  auto* one = newNative<TestXmlList>(xmlListTable_);
  one->items[one->count++] = a;
  auto* two = newNative<TestXmlList>(xmlListTable_);
  two->items[two->count++] = a;
  two->items[two->count++] = c;
  auto* twoAgain = newNative<TestXmlList>(xmlListTable_);
  twoAgain->items[twoAgain->count++] = b;
  twoAgain->items[twoAgain->count++] = c;

  EXPECT_EQ(valueEquals(core(), empty->toValue(), kUndefinedValue), kTrueValue);
  EXPECT_EQ(valueEquals(core(), kUndefinedValue, one->toValue()), kFalseValue);
  // A one-item list compares as its item; simple content compares as text.
  EXPECT_EQ(valueEquals(core(), one->toValue(), stringToValue(five)), kTrueValue);
  EXPECT_EQ(valueEquals(core(), one->toValue(), intToValue(5)), kTrueValue);
  EXPECT_EQ(valueEquals(core(), two->toValue(), stringToValue(five)), kFalseValue);
  EXPECT_EQ(valueEquals(core(), two->toValue(), twoAgain->toValue()), kTrueValue);
  EXPECT_EQ(valueEquals(core(), two->toValue(), one->toValue()), kFalseValue);
  // Two XML objects: node equality, or text when a text-like node meets simple content.
  EXPECT_EQ(valueEquals(core(), a->toValue(), b->toValue()), kTrueValue);
  EXPECT_EQ(valueEquals(core(), a->toValue(), c->toValue()), kFalseValue);
  EXPECT_EQ(valueEquals(core(), t->toValue(), a->toValue()), kTrueValue);
  // Strict equality: the same node only.
  EXPECT_EQ(valueStrictEquals(a->toValue(), b->toValue()), kFalseValue);
  auto* alias = newNative<TestXml>(xmlTable_, &element1, false, five);
  EXPECT_EQ(valueStrictEquals(a->toValue(), alias->toValue()), kTrueValue);
  EXPECT_EQ(xmlNodeOfValue(a->toValue()), &element1);
  EXPECT_EQ(xmlNodeOfValue(one->toValue()), nullptr);
  EXPECT_EQ(asXMLListObject(one->toValue()), one);
  EXPECT_EQ(utf8(core()->typeOf(one->toValue())), "xml");
  EXPECT_EQ(utf8(core()->typeOf(a->toValue())), "xml");
  // QNames: the same interned URI and local name.
  ScriptValue uri = name("http://example.org");
  auto* q1 = newNative<TestQName>(qnameTable_, uri, core()->internLatin1Chars("n"));
  auto* q2 = newNative<TestQName>(qnameTable_, uri, core()->internLatin1Chars("n"));
  auto* q3 = newNative<TestQName>(qnameTable_, uri, core()->internLatin1Chars("m"));
  EXPECT_EQ(valueEquals(core(), q1->toValue(), q2->toValue()), kTrueValue);
  EXPECT_EQ(valueEquals(core(), q1->toValue(), q3->toValue()), kFalseValue);
  EXPECT_EQ(asQNameObject(q1->toValue()), q1);
  setXmlValueServices(nullptr);
}

TEST_F(ScriptObjectTest, SealedSlotsAndTablesSurviveACollection) {
  ScriptObject* bag = newBag();
  for (int i = 0; i < 64; ++i) bag->setByIndex(static_cast<uint32_t>(i), intToValue(i * 2));
  bag->setByValue(name("s"), stringToValue(core()->newStringFromCString("held by the table")));
  gc()->collect();
  EXPECT_EQ(bag->getByIndex(63), intToValue(126));
  EXPECT_EQ(utf8(valueString(bag->getByValue(name("s")))), "held by the table");
}

// An object made with its maker's count while a cycle marks takes its prototype with a count and keeps it through
// the cycle, with no table and with one made inside it: the prototype is held by nothing else, and the
// collections below do not scan the stack.
TEST_F(ScriptObjectTest, AnObjectMadeWithItsMakersCountWhileACycleMarksKeepsItsPrototype) {
  test::keepBudgetedCollections(gc());
  for (const int32_t capacity : {0, 4}) {
    ScriptObject* made[1] = {};
    CollectorRoot root(gc(), made, sizeof made);
    gc()->collectionWork();
    ASSERT_TRUE(gc()->isMarking()) << capacity;
    {
      ScriptObject* prototype = ScriptObject::create(bagTable_, nullptr);
      prototype->setByValue(name("inherited"), uninterned("from the prototype"));
      made[0] = ScriptObject::createHeld(bagTable_, prototype, capacity);
      EXPECT_EQ(made[0]->refCount(), 1u) << capacity;
      EXPECT_FALSE(made[0]->inZeroCountTable()) << capacity;
      EXPECT_EQ(prototype->refCount(), 1u) << capacity;
      EXPECT_EQ(made[0]->delegate(), prototype) << capacity;
    }
    gc()->collect(false);
    gc()->collect(false);
    ASSERT_NE(made[0]->delegate(), nullptr) << capacity;
    EXPECT_EQ(made[0]->delegate()->refCount(), 1u) << capacity;
    EXPECT_EQ(utf8(valueString(made[0]->getByValue(name("inherited")))), "from the prototype") << capacity;
    made[0]->setByValue(name("own"), intToValue(capacity));
    EXPECT_EQ(made[0]->getByValue(name("own")), intToValue(capacity));
    GC::releaseMade(made[0]);
  }
}

}  // namespace
}  // namespace qz::test
