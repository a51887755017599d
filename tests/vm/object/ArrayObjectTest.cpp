// Array storage: dense and sparse modes, indexed access, length and creation,
// the fast paths of the natives (checked against a plain model of the
// elements), enumeration and the sealed variant.
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/ReapKinds.h"
#include "support/GcSchedule.h"
#include "support/vm/ToplevelTestWorld.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::test {
namespace {

class ArrayObjectTest : public ToplevelWorldFixture {
 protected:
  void SetUp() override {
    ToplevelWorldFixture::SetUp();
    loadWorld();
    makeToplevel();
    uint16_t native = static_cast<uint16_t>((sizeof(ArrayObject) + 7) & ~size_t{7});
    arrayT = src->keep(Traits::create(src.get(), object, native, native, nullptr, TraitsKind::Instance));
    arrayT->setName(pub, src->str("Array"));
    arrayT->setBuiltinType(BuiltinType::Array);
    arrayT->setFlag(kTraitsDynamic, true);
    dt = table(arrayT);
  }
  ArrayObject* make(bool packed = true) { return src->keep(ArrayObject::create(dt, nullptr, 0, packed)); }
  static ScriptValue v(int32_t i) { return intToValue(i); }

  Traits* arrayT = nullptr;
  DispatchTable* dt = nullptr;
};

TEST_F(ArrayObjectTest, PushKeepsAPackedDenseStore) {
  ArrayObject* a = make();
  ScriptValue vals[3] = {v(1), v(2), v(3)};
  EXPECT_EQ(a->push(vals, 3), 3u);
  EXPECT_EQ(a->getLength(), 3u);
  EXPECT_EQ(a->denseLength(), 3u);
  EXPECT_TRUE(a->isPacked());
  EXPECT_EQ(a->packedLength(), 3u);
  EXPECT_EQ(a->getByIndex(1), v(2));
  EXPECT_EQ(a->getByIndex(3), kUndefinedValue);
  EXPECT_EQ(a->getByValue(stringToValue(src->str("2"))), v(3));
  EXPECT_EQ(a->getByValue(stringToValue(core()->lengthStr)), uintToValue(3));
}

TEST_F(ArrayObjectTest, AGapWithinTheDensityRuleStaysDense) {
  ArrayObject* a = make();
  a->setByIndex(0, v(1));
  a->setByIndex(5, v(6));
  EXPECT_FALSE(a->isSparse());
  EXPECT_FALSE(a->isPacked());
  EXPECT_EQ(a->denseLength(), 6u);
  EXPECT_EQ(a->denseFilled(), 2u);
  EXPECT_EQ(a->getLength(), 6u);
  EXPECT_FALSE(a->hasByIndex(3));
  EXPECT_EQ(a->getByIndex(3), kUndefinedValue);
  EXPECT_TRUE(a->hasByIndex(5));
}

TEST_F(ArrayObjectTest, AFarIndexTurnsTheArraySparseAndKeepsEveryElement) {
  ArrayObject* a = make();
  ScriptValue vals[3] = {v(1), v(2), v(3)};
  a->push(vals, 3);
  a->setByIndex(1000, v(9));
  EXPECT_TRUE(a->isSparse());
  EXPECT_EQ(a->denseLength(), 0u);
  EXPECT_EQ(a->getLength(), 1001u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(a->getByIndex(i), v(static_cast<int32_t>(i) + 1));
  EXPECT_EQ(a->getByIndex(1000), v(9));
  // Indexes from 2^28 on are stored under their decimal names.
  a->setByIndex(0x20000000u, v(5));
  EXPECT_EQ(a->getByValue(stringToValue(src->str("536870912"))), v(5));
  EXPECT_EQ(a->getLength(), 0x20000001u);
}

TEST_F(ArrayObjectTest, StoresBelowTheDenseBaseGrowDownward) {
  ArrayObject* a = make();
  a->setByIndex(10, v(10));
  EXPECT_EQ(a->denseBase(), 10);
  EXPECT_FALSE(a->isPacked());
  a->setByIndex(8, v(8));
  EXPECT_FALSE(a->isSparse());
  EXPECT_LE(a->denseBase(), 8);
  EXPECT_EQ(a->getByIndex(8), v(8));
  EXPECT_EQ(a->getByIndex(10), v(10));
  EXPECT_FALSE(a->hasByIndex(9));
  EXPECT_EQ(a->getLength(), 11u);
  EXPECT_EQ(a->denseBase() + static_cast<int32_t>(a->denseLength()), 11);
}

TEST_F(ArrayObjectTest, SetLengthCutsDenseAndSparseStores) {
  ArrayObject* a = make();
  ScriptValue vals[5] = {v(0), v(1), v(2), v(3), v(4)};
  a->push(vals, 5);
  a->setLength(2);
  EXPECT_EQ(a->getLength(), 2u);
  EXPECT_EQ(a->denseLength(), 2u);
  EXPECT_EQ(a->denseFilled(), 2u);
  EXPECT_EQ(a->getByIndex(3), kUndefinedValue);

  ArrayObject* s = make();
  s->push(vals, 5);
  s->setByIndex(5000, v(7));
  ASSERT_TRUE(s->isSparse());
  s->setByValue(stringToValue(core()->lengthStr), v(3));
  EXPECT_EQ(s->getLength(), 3u);
  EXPECT_TRUE(s->hasByIndex(2));
  EXPECT_FALSE(s->hasByIndex(3));
  EXPECT_FALSE(s->hasByIndex(5000));
  // Names that are not indexes stay.
  s->setByValue(stringToValue(src->str("name")), v(1));
  s->setLength(0);
  EXPECT_EQ(s->getByValue(stringToValue(src->str("name"))), v(1));
}

TEST_F(ArrayObjectTest, DeletingMostDenseSlotsTurnsTheArraySparse) {
  ArrayObject* a = make();
  std::vector<ScriptValue> vals;
  for (int32_t i = 0; i < 100; ++i) vals.push_back(v(i));
  a->push(vals.data(), 100);
  EXPECT_TRUE(a->deleteByIndex(50));
  EXPECT_FALSE(a->isPacked());
  EXPECT_FALSE(a->hasByIndex(50));
  EXPECT_FALSE(a->isSparse());
  for (uint32_t i = 0; i < 90; ++i) a->deleteByIndex(i);
  EXPECT_TRUE(a->isSparse());
  EXPECT_EQ(a->getLength(), 100u);
  EXPECT_EQ(a->getByIndex(95), v(95));
  EXPECT_FALSE(a->hasByIndex(10));
}

TEST_F(ArrayObjectTest, PopTakesTheLastElement) {
  ArrayObject* a = make();
  ScriptValue vals[2] = {v(1), v(2)};
  a->push(vals, 2);
  EXPECT_EQ(a->pop(), v(2));
  EXPECT_EQ(a->getLength(), 1u);
  EXPECT_EQ(a->packedLength(), 1u);
  EXPECT_EQ(a->pop(), v(1));
  EXPECT_EQ(a->pop(), kUndefinedValue);
  EXPECT_EQ(a->getLength(), 0u);
}

TEST_F(ArrayObjectTest, PopAfterALengthGapDoesNotLoseTheFirstElement) {
  ArrayObject* a = make();
  a->setLength(5);
  a->setByIndex(0, v(1));
  EXPECT_EQ(a->pop(), kUndefinedValue) << "index 4 is empty";
  EXPECT_EQ(a->getLength(), 4u);
  EXPECT_EQ(a->getByIndex(0), v(1));
}

TEST_F(ArrayObjectTest, SealedArraysRefuseIndexedStores) {
  ArrayObject* a = make(false);
  a->makeSealed();
  EXPECT_EQ(errorOf([&] { a->setByIndex(0, v(1)); }), "Error #1056");
  EXPECT_EQ(lastClass, 23);
  a->setLength(10);
  EXPECT_EQ(a->getLength(), 0u);
}

TEST_F(ArrayObjectTest, TheClassCreatesArraysFromValues) {
  uint16_t native = static_cast<uint16_t>((sizeof(ArrayClass) + 7) & ~size_t{7});
  Traits* ctraits = src->keep(Traits::create(src.get(), nullptr, native, native, nullptr, TraitsKind::Class));
  ctraits->setName(pub, src->str("Array$"));
  ctraits->setInstanceTraits(arrayT);
  DispatchTable* cvt = table(ctraits);
  cvt->setInstanceTable(dt);
  ClassClosure* cls = src->keep(ArrayClass::create(cvt));
  ArrayObject* proto = static_cast<ArrayObject*>(cls->prototype()->asArrayObject());
  ASSERT_NE(proto, nullptr);
  EXPECT_FALSE(proto->isPacked());
  EXPECT_EQ(proto->getLength(), 0u);
  ScriptValue vals[3] = {v(4), stringToValue(src->str("s")), kNullObjectValue};
  ArrayObject* a = src->keep(ArrayClass::createArrayFromValues(cls, vals, 3));
  EXPECT_EQ(a->delegate(), proto);
  EXPECT_TRUE(a->isPacked());
  EXPECT_EQ(a->getLength(), 3u);
  EXPECT_EQ(a->denseFilled(), 3u);
  EXPECT_EQ(a->getByIndex(1), vals[1]);
  EXPECT_EQ(a->readLength(), 3u);
  ArrayObject* e = src->keep(ArrayClass::createArray(cls, 16));
  EXPECT_TRUE(e->isPacked());
  EXPECT_EQ(e->getLength(), 0u);
}

// ---- the density rule at its edges ---------------------------------------------------------------

// Dense-mode invariants that every operation keeps.
void expectInvariants(ArrayObject* a) {
  if (a->isSparse() || a->isSealed()) return;
  uint32_t filled = 0;
  for (uint32_t k = 0; k < a->denseLength(); ++k) filled += a->denseAt(k) != 0;
  EXPECT_EQ(a->denseFilled(), filled);
  if (a->denseLength() != 0) {
    EXPECT_LE(uint64_t(uint32_t(a->denseBase())) + a->denseLength(), a->getLength());
  } else {
    EXPECT_EQ(a->denseBase(), 0);
  }
  if (a->isPacked()) {
    EXPECT_EQ(a->packedLength(), a->getLength());
    EXPECT_EQ(a->denseFilled(), a->getLength());
  }
}

// Appends whose references move in with the values (the JSON parser's
// runs) must leave the array as counted pushes of the same values do, and
// refuse arrays that are not dense up to their length.
TEST_F(ArrayObjectTest, AdoptedAppendsEqualPushes) {
  String* text = src->str("a string held by the appended values");
  std::vector<ScriptValue> run;
  for (int i = 0; i < 700; ++i) run.push_back(i % 3 ? v(i) : stringToValue(text));
  ArrayObject* pushed = make();
  ArrayObject* adopted = make();
  for (int round = 0; round < 4; ++round) {
    pushed->push(run.data(), static_cast<int32_t>(run.size()));
    // The counts an adopting caller hands over.
    for (ScriptValue x : run) {
      if (isStringValue(x)) retainCountedRef(&x);
    }
    ASSERT_TRUE(adopted->pushAdopted(run.data(), static_cast<uint32_t>(run.size())));
  }
  ASSERT_EQ(adopted->getLength(), pushed->getLength());
  for (uint32_t k = 0; k < pushed->getLength(); ++k) ASSERT_EQ(adopted->getByIndex(k), pushed->getByIndex(k)) << k;
  EXPECT_EQ(adopted->isPacked(), pushed->isPacked());
  EXPECT_EQ(adopted->denseFilled(), pushed->denseFilled());
  expectInvariants(adopted);
  // Holes before the end stay holes, as with push.
  ArrayObject* holey = make();
  ArrayObject* holeyPushed = make();
  for (ArrayObject* a : {holey, holeyPushed}) {
    a->setByIndex(0, v(1));
    a->setLength(10);
  }
  ASSERT_TRUE(holey->pushAdopted(run.data() + 1, 2));
  holeyPushed->push(run.data() + 1, 2);
  for (uint32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(holey->hasByIndex(k), holeyPushed->hasByIndex(k)) << k;
    EXPECT_EQ(holey->getByIndex(k), holeyPushed->getByIndex(k)) << k;
  }
  expectInvariants(holey);
  // A sparse array: the caller must take the counted path.
  ArrayObject* sparse = make();
  sparse->setByIndex(0, v(1));
  sparse->convertToSparse();
  EXPECT_FALSE(sparse->pushAdopted(run.data() + 1, 1));
  EXPECT_EQ(sparse->getLength(), 1u);
}

// An array made adopting its values holds each with the count its maker handed over and lets each go once when
// it dies, deleted or reaped: held in the array (one, two, as many as it holds in itself) or in a block of its
// own (one more), made with its maker's count or entering the zero-count table.
TEST_F(ArrayObjectTest, AnAdoptedValueIsLetGoOfOnceWhenItsArrayDies) {
  // The second time round a reaped array dies by its kind's release, not its destructor.
  for (bool kind : {false, true}) {
    if (kind) {
      ASSERT_TRUE(gcAddReapKind(gc(), src->keep(ArrayObject::create(dt, nullptr, 0, true)), &ArrayObject::reapArray));
    }
    for (uint32_t count : {1u, 2u, ArrayObject::kInlineSlots, ArrayObject::kInlineSlots + 1}) {
      for (bool reaped : {false, true}) {
        for (bool held : {false, true}) {
          SCOPED_TRACE(testing::Message() << count << " values, " << (reaped ? "reaped" : "deleted")
                                          << (held ? ", held by its maker" : "") << (kind ? ", by its kind" : ""));
          // On the stack, where the collector sees the texts once their array is gone (counts from the heap
          // keep nothing from a collection).
          ScriptValue values[ArrayObject::kInlineSlots + 1] = {};
          String* texts[ArrayObject::kInlineSlots + 1] = {};
          uint32_t textCount = 0;
          for (uint32_t i = 0; i < count; ++i) {
            if (i % 2) {
              values[i] = v(int32_t(i));
              continue;
            }
            String* t = core()->makeStringFromLatin1(("adopted " + std::to_string(i)).c_str(), -1);
            ScriptValue word = stringToValue(t);
            retainCountedRef(&word);  // the array's count, handed over
            retainCountedRef(&word);  // this test's, to see the array's go
            texts[textCount++] = t;
            values[i] = word;
          }
          ArrayObject* a = ArrayObject::createAdopting(dt, nullptr, values, count, held);
          ASSERT_EQ(a->getLength(), count);
          EXPECT_EQ(a->storeIsInline(), count <= ArrayObject::kInlineSlots);
          for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(a->getByIndex(i), values[i]) << i;
          for (uint32_t i = 0; i < textCount; ++i) EXPECT_EQ(texts[i]->refCount(), 2u);
          if (reaped) {
            if (held) GC::releaseMade(a);
            a = nullptr;
            gc()->reap(false);
          } else {
            a->deleteObject();
          }
          for (uint32_t i = 0; i < textCount; ++i) {
            EXPECT_EQ(texts[i]->refCount(), 1u);
            ScriptValue word = stringToValue(texts[i]);
            releaseCountedRef(&word);
          }
        }
      }
    }
  }
}

// An array made with its maker's count may take the memory of a dead object as the reap left it (here a text
// of the array's size, whose units lie where the array keeps its values): it holds its own values alone, and
// the slots past them read as holes when it grows in place over them.
TEST_F(ArrayObjectTest, AnArrayMadeInTheMemoryOfADeadObjectHoldsOnlyItsOwnValues) {
  ScriptValue first = v(1);
  ArrayObject* probe = ArrayObject::createAdopting(dt, nullptr, &first, 1, true);
  const size_t size = GC::sizeOf(probe);
  GC::releaseMade(probe);
  gc()->reap(false);
  for (uint32_t count : {1u, 2u, ArrayObject::kInlineSlots}) {
    SCOPED_TRACE(testing::Message() << count << " values");
    String* dead = core()->makeStringFromLatin1(std::string(size - String::kObjectSize, 'x').c_str(), -1);
    ASSERT_EQ(GC::sizeOf(dead), size) << "a text of the array's size class";
    void* const item = dead;
    dead = nullptr;
    gc()->reap(false);
    ScriptValue mine[ArrayObject::kInlineSlots];
    for (uint32_t i = 0; i < count; ++i) mine[i] = v(int32_t(100 + i));
    ArrayObject* a = ArrayObject::createAdopting(dt, nullptr, mine, count, true);
    ASSERT_EQ(static_cast<void*>(a), item) << "the dead text's memory";
    EXPECT_EQ(a->getLength(), count);
    EXPECT_EQ(a->denseFilled(), count);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(a->getByIndex(i), mine[i]) << i;
    expectInvariants(a);
    if (count < ArrayObject::kInlineSlots) {
      // Set past its end, the array keeps its store and reads holes where the text's units lay.
      a->setByIndex(ArrayObject::kInlineSlots - 1, v(7));
      EXPECT_TRUE(a->storeIsInline());
      EXPECT_EQ(a->getLength(), ArrayObject::kInlineSlots);
      for (uint32_t i = count; i + 1 < ArrayObject::kInlineSlots; ++i)
        EXPECT_EQ(a->getByIndex(i), kUndefinedValue) << i;
      expectInvariants(a);
    }
    GC::releaseMade(a);
    gc()->reap(false);
  }
}

// An array made filled is the one an empty array of that room and a push
// of the values make: elements, length, packing and counts.
TEST_F(ArrayObjectTest, FilledArraysEqualPushesIntoAnEmptyOne) {
  String* text = src->str("a string held by the values");
  for (uint32_t count : {0u, 1u, 4u, 17u, 300u}) {
    std::vector<ScriptValue> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(i % 3 == 1 ? stringToValue(text) : i % 5 == 2 ? kNullObjectValue : v(int32_t(i)));
    const uint32_t before = text->refCount();
    ArrayObject* pushed = src->keep(ArrayObject::create(dt, nullptr, count, true));
    pushed->push(values.data(), int32_t(count));
    const uint32_t afterPush = text->refCount();
    ArrayObject* filled = src->keep(ArrayObject::createFilled(dt, nullptr, values.data(), count));
    EXPECT_EQ(text->refCount() - afterPush, afterPush - before) << count;
    ASSERT_EQ(filled->getLength(), pushed->getLength());
    EXPECT_EQ(filled->isPacked(), pushed->isPacked());
    EXPECT_EQ(filled->packedLength(), pushed->packedLength());
    EXPECT_EQ(filled->denseFilled(), pushed->denseFilled());
    EXPECT_EQ(filled->denseBase(), pushed->denseBase());
    ASSERT_EQ(filled->denseLength(), pushed->denseLength());
    for (uint32_t k = 0; k < count; ++k) {
      EXPECT_EQ(filled->denseAt(k), pushed->denseAt(k)) << k;
      EXPECT_EQ(filled->hasByIndex(k), pushed->hasByIndex(k)) << k;
    }
    // Both go on alike.
    filled->push(values.data(), int32_t(count));
    pushed->push(values.data(), int32_t(count));
    EXPECT_EQ(filled->getLength(), pushed->getLength());
    expectInvariants(filled);
  }
}

TEST_F(ArrayObjectTest, TheFirstStoreOnlyMovesTheDenseBase) {
  ArrayObject* a = make();
  a->setByIndex(5, v(5));
  EXPECT_EQ(a->denseBase(), 5);
  EXPECT_EQ(a->denseFilled(), 1u);
  EXPECT_EQ(a->getLength(), 6u);
  a->setByIndex(0, v(0));
  EXPECT_FALSE(a->isSparse());
  EXPECT_EQ(a->denseBase(), 0);
  expectInvariants(a);

  ArrayObject* b = make();
  b->setByIndex(100, v(1));
  EXPECT_FALSE(b->isSparse());
  EXPECT_EQ(b->denseBase(), 100);
  b->setByIndex(0, v(0));  // S = 101 > 4 x 1 + 8
  EXPECT_TRUE(b->isSparse());
  EXPECT_EQ(b->getByIndex(100), v(1));
  EXPECT_EQ(b->getByIndex(0), v(0));
}

TEST_F(ArrayObjectTest, AGapPastTheEndStaysDenseUpToFourTimesTheFilledSlots) {
  struct Row {
    uint32_t index;
    bool dense;
  } rows[] = {{47, true}, {48, false}};
  for (const Row& r : rows) {
    ArrayObject* a = make();
    for (int32_t i = 0; i < 10; ++i) a->setByIndex(uint32_t(i), v(i));
    a->setByIndex(r.index, v(99));
    EXPECT_EQ(!a->isSparse(), r.dense) << r.index;
    EXPECT_EQ(a->getByIndex(r.index), v(99));
    EXPECT_EQ(a->getLength(), r.index + 1);
    expectInvariants(a);
  }
}

TEST_F(ArrayObjectTest, GrowingTheLengthAppliesTheDensityRule) {
  struct Row {
    uint32_t length;
    bool oneElement;
    bool sparse;
    uint32_t denseLength;
  } rows[] = {{40, false, false, 0}, {40, true, true, 0}, {8, true, false, 8}, {32, true, false, 32}};
  for (const Row& r : rows) {
    ArrayObject* a = make();
    if (r.oneElement) a->setByIndex(0, v(1));
    a->setLength(r.length);
    EXPECT_EQ(a->isSparse(), r.sparse) << r.length;
    EXPECT_EQ(a->denseLength(), r.denseLength) << r.length;
    EXPECT_EQ(a->getLength(), r.length);
    EXPECT_FALSE(a->isPacked());
    expectInvariants(a);
  }
  ArrayObject* a = make();
  ScriptValue vals[3] = {v(1), v(2), v(3)};
  a->push(vals, 3);
  a->setLength(0);
  EXPECT_EQ(a->denseLength(), 0u);
  EXPECT_EQ(a->getByIndex(0), kUndefinedValue);
}

TEST_F(ArrayObjectTest, DeletingTheOnlyElementEmptiesTheStoreAndPushFillsTheGap) {
  ArrayObject* a = make();
  a->setByIndex(3, v(3));
  EXPECT_TRUE(a->deleteByIndex(3));
  EXPECT_EQ(a->denseLength(), 0u);
  EXPECT_EQ(a->denseBase(), 0);
  EXPECT_EQ(a->getLength(), 4u);
  ScriptValue x = v(7);
  EXPECT_EQ(a->push(&x, 1), 5u);
  EXPECT_EQ(a->getByIndex(4), v(7));
  EXPECT_FALSE(a->hasByIndex(0));
  EXPECT_EQ(a->denseLength(), 5u);
  expectInvariants(a);
}

TEST_F(ArrayObjectTest, TheLargestIndexesAndNamesThatAreNotIndexes) {
  ArrayObject* a = make();
  a->setByIndex(0xFFFFFFFFu, v(1));
  EXPECT_EQ(a->getLength(), 0u);
  EXPECT_EQ(a->getByValue(stringToValue(src->str("4294967295"))), v(1));
  a->setByIndex(0xFFFFFFFEu, v(2));
  EXPECT_EQ(a->getLength(), 0xFFFFFFFFu);
  ArrayObject* b = make();
  b->setByValue(stringToValue(src->str("0100")), v(5));
  EXPECT_EQ(b->getLength(), 0u);
  EXPECT_FALSE(b->hasByIndex(100));
  EXPECT_EQ(b->getByValue(stringToValue(src->str("0100"))), v(5));
}

TEST_F(ArrayObjectTest, PopOfASparseArrayCutsTheLength) {
  ArrayObject* a = make();
  a->setByIndex(0, v(1));
  a->setByIndex(1000, v(2));
  ASSERT_TRUE(a->isSparse());
  EXPECT_EQ(a->pop(), v(2));
  EXPECT_EQ(a->getLength(), 1000u);
  EXPECT_FALSE(a->hasByIndex(1000));
}

TEST_F(ArrayObjectTest, EnumerationVisitsFilledSlotsThenNames) {
  ArrayObject* a = make();
  a->setByIndex(0, v(10));
  a->setByIndex(2, v(12));
  a->setByValue(stringToValue(src->str("name")), v(1));
  std::string names;
  std::string values;
  for (int32_t i = a->nextNameIndex(0); i != 0; i = a->nextNameIndex(i)) {
    ScriptValue n = a->nextName(i);
    names += isIntValue(n) ? std::to_string(valueIntPayload(n)) : "name";
    names += ' ';
    values += std::to_string(valueIntPayload(a->nextValue(i))) + ' ';
  }
  EXPECT_EQ(names, "0 2 name ");
  EXPECT_EQ(values, "10 12 1 ");
  EXPECT_TRUE(a->isEnumerableByValue(v(2)));
  EXPECT_FALSE(a->isEnumerableByValue(v(1)));
}

TEST_F(ArrayObjectTest, CopyDenseToBufferCopiesTheSlots) {
  ArrayObject* a = make();
  EXPECT_EQ(a->copyDenseToBuffer(), nullptr);
  ScriptValue vals[3] = {v(1), v(2), v(3)};
  a->push(vals, 3);
  a->deleteByIndex(1);
  ScriptValue* copy = a->copyDenseToBuffer();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], v(1));
  EXPECT_EQ(copy[1], ScriptValue{0});
  EXPECT_EQ(copy[2], v(3));
}

// A short array keeps its elements in its own words: made empty, made from
// values, filled by pushes and stores. Counts are those of a block store;
// the first operation past the inline words moves them out with their counts.
TEST_F(ArrayObjectTest, AShortArrayHoldsItsElementsInItselfUntilItOutgrowsThem) {
  String* texts[6];
  for (int i = 0; i < 6; ++i) texts[i] = src->keep(core()->makeStringFromLatin1(("t" + std::to_string(i)).c_str(), -1));
  auto counts = [&] {
    std::vector<uint32_t> out;
    for (String* t : texts) out.push_back(t->refCount());
    return out;
  };
  const std::vector<uint32_t> before = counts();
  ArrayObject* a = make();
  EXPECT_TRUE(a->storeIsInline());
  for (uint32_t i = 0; i < ArrayObject::kInlineSlots; ++i) {
    ScriptValue t = stringToValue(texts[i]);
    a->push(&t, 1);
  }
  EXPECT_TRUE(a->storeIsInline());
  for (uint32_t i = 0; i < ArrayObject::kInlineSlots; ++i) EXPECT_EQ(texts[i]->refCount(), before[i] + 1) << i;
  ScriptValue fifth = stringToValue(texts[4]);
  a->push(&fifth, 1);
  EXPECT_FALSE(a->storeIsInline());
  EXPECT_EQ(a->getLength(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a->getByIndex(i), stringToValue(texts[i])) << i;
    EXPECT_EQ(texts[i]->refCount(), before[i] + 1) << i;
  }

  // Pops, cuts and clears of the inline words release what they drop.
  ScriptValue three[3] = {stringToValue(texts[0]), stringToValue(texts[1]), stringToValue(texts[2])};
  ArrayObject* c = src->keep(ArrayObject::createFilled(dt, nullptr, three, 3));
  EXPECT_TRUE(c->storeIsInline());
  EXPECT_EQ(texts[2]->refCount(), before[2] + 2);
  EXPECT_EQ(c->pop(), stringToValue(texts[2]));
  EXPECT_EQ(texts[2]->refCount(), before[2] + 1);
  c->setLength(1);
  EXPECT_EQ(texts[1]->refCount(), before[1] + 1);
  EXPECT_EQ(c->getByIndex(0), stringToValue(texts[0]));
  c->deleteByIndex(0);
  EXPECT_EQ(texts[0]->refCount(), before[0] + 1);
  EXPECT_TRUE(c->storeIsInline());

  // Holes inside the inline words, then a store below the base: the elements stay where they were.
  ArrayObject* d = make();
  d->setByIndex(2, stringToValue(texts[5]));
  d->setByIndex(3, stringToValue(texts[4]));
  EXPECT_TRUE(d->storeIsInline());
  d->setByIndex(0, stringToValue(texts[3]));
  EXPECT_EQ(d->getLength(), 4u);
  EXPECT_EQ(d->getByIndex(0), stringToValue(texts[3]));
  EXPECT_FALSE(d->hasByIndex(1));
  EXPECT_EQ(d->getByIndex(2), stringToValue(texts[5]));
  EXPECT_EQ(d->getByIndex(3), stringToValue(texts[4]));
  EXPECT_EQ(texts[5]->refCount(), before[5] + 1);
  EXPECT_EQ(texts[3]->refCount(), before[3] + 2);  // held by a as well
  EXPECT_LT(d->memorySize(), a->memorySize());
}

// Values held only by inline words survive collections that do not scan the
// stack, also when stored into an array the marker has already visited and
// when a store moves them out while a cycle marks.
TEST_F(ArrayObjectTest, InlineElementsAreTracedAndBarriered) {
  // The stores below run inside a cycle the test begins and ends itself.
  test::keepBudgetedCollections(gc());
  ArrayObject* owners[32] = {};
  CollectorRoot root(gc(), owners, sizeof owners);
  for (ArrayObject*& o : owners) {
    o = ArrayObject::create(dt, nullptr, 0, true);
    o->makeSticky();
  }
  auto text = [](int round, int owner) { return "value " + std::to_string(round) + " of " + std::to_string(owner); };
  auto toStd = [](ScriptValue v) {
    std::string out;
    for (int32_t i = 0; i < valueString(v)->length(); ++i) out.push_back(static_cast<char>(valueString(v)->charCodeAt(i)));
    return out;
  };
  // Each round stores one uninterned string per array: the first rounds fill
  // the inline words, the fifth moves them out; with the incremental
  // collector all of it happens while a cycle marks (a collector that
  // collects at every allocation has no marking phase to store into).
  const int rounds = 8;
  gc()->collectionWork();
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < std::size(owners); ++i) {
      const std::string t = text(r, static_cast<int>(i));
      owners[i]->setByIndex(uint32_t(r), stringToValue(core()->makeStringFromLatin1(t.c_str(), -1)));
    }
    gc()->collectionWork();
  }
  gc()->collect(false);
  gc()->collect(false);
  for (size_t i = 0; i < std::size(owners); ++i) {
    EXPECT_FALSE(owners[i]->storeIsInline());
    ASSERT_EQ(owners[i]->getLength(), uint32_t(rounds));
    for (int r = 0; r < rounds; ++r) {
      ScriptValue v = owners[i]->getByIndex(uint32_t(r));
      ASSERT_TRUE(isStringValue(v));
      EXPECT_EQ(toStd(v), text(r, static_cast<int>(i)));
    }
  }
  // Made from values while a cycle marks: adopted and copied words alike, and one value adopted by an array that
  // comes with its maker's count (a one-row page).
  gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking());
  ArrayObject* made[3] = {};
  CollectorRoot madeRoot(gc(), made, sizeof made);
  {
    ScriptValue one = stringToValue(core()->makeStringFromLatin1("adopted alone", -1));
    retainCountedRef(&one);
    made[2] = ArrayObject::createAdopting(dt, nullptr, &one, 1, true);
    EXPECT_EQ(made[2]->refCount(), 1u);
    EXPECT_FALSE(made[2]->inZeroCountTable());
    ScriptValue vals[2] = {stringToValue(core()->makeStringFromLatin1("adopted 0", -1)),
                           stringToValue(core()->makeStringFromLatin1("adopted 1", -1))};
    for (ScriptValue& v : vals) retainCountedRef(&v);  // the counts the array adopts
    made[0] = ArrayObject::createAdopting(dt, nullptr, vals, 2);
    ScriptValue copied[2] = {stringToValue(core()->makeStringFromLatin1("copied 0", -1)),
                             stringToValue(core()->makeStringFromLatin1("copied 1", -1))};
    made[1] = ArrayObject::createFilled(dt, nullptr, copied, 2);
    for (ArrayObject* m : made) m->makeSticky();
  }
  gc()->collect(false);
  gc()->collect(false);
  EXPECT_EQ(toStd(made[0]->getByIndex(1)), "adopted 1");
  EXPECT_EQ(toStd(made[1]->getByIndex(0)), "copied 0");
  EXPECT_TRUE(made[0]->storeIsInline());
  EXPECT_EQ(toStd(made[2]->getByIndex(0)), "adopted alone");
  EXPECT_EQ(valueString(made[2]->getByIndex(0))->refCount(), 1u);
  EXPECT_EQ(made[2]->getLength(), 1u);
  EXPECT_TRUE(made[2]->isPacked());
  EXPECT_EQ(made[2]->denseFilled(), 1u);
  EXPECT_EQ(made[2]->packedLength(), 1u);
  expectInvariants(made[2]);
  GC::releaseMade(made[2]);
}

// ---- the fast paths against a plain model ---------------------------------------------------------

// The elements of an array as a map from index to value, with its length.
struct Model {
  std::map<uint32_t, int32_t> elements;
  uint32_t length = 0;
};

class ArrayFastPathTest : public ArrayObjectTest {
 protected:
  void expectSame(ArrayObject* a, const Model& m) {
    ASSERT_EQ(a->getLength(), m.length);
    for (uint32_t i = 0; i < std::min<uint32_t>(m.length, 400); ++i) {
      auto it = m.elements.find(i);
      ASSERT_EQ(a->hasByIndex(i), it != m.elements.end()) << i;
      if (it != m.elements.end()) {
        ASSERT_EQ(a->getByIndex(i), v(it->second)) << i;
      }
    }
    expectInvariants(a);
  }
  static Model fromValues(std::initializer_list<int32_t> values) {
    Model m;
    for (int32_t x : values) m.elements[m.length++] = x;
    return m;
  }
  ArrayObject* build(const Model& m) {
    ArrayObject* a = make();
    a->setLength(m.length);
    for (auto& [i, x] : m.elements) a->setByIndex(i, v(x));
    return a;
  }
  // A random model: a dense run, holes, perhaps far elements.
  Model randomModel(std::mt19937& rng) {
    Model m;
    uint32_t n = rng() % 40;
    uint32_t lead = rng() % 4 == 0 ? rng() % 10 : 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (rng() % 5 != 0) m.elements[lead + i] = int32_t(rng() % 1000);
    }
    m.length = lead + n;
    if (rng() % 6 == 0) {
      uint32_t far = m.length + 100 + rng() % 500;
      m.elements[far] = 7;
      m.length = far + 1;
    }
    if (rng() % 5 == 0) m.length += rng() % 20;
    return m;
  }
};

TEST_F(ArrayFastPathTest, RandomOperationsAgreeWithTheModel) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 300; ++round) {
    Model m = randomModel(rng);
    ArrayObject* a = build(m);
    SCOPED_TRACE(round);
    expectSame(a, m);
    switch (rng() % 8) {
      case 0: {  // unshift of two values
        ScriptValue vals[2] = {v(-1), v(-2)};
        Model n;
        n.length = m.length + 2;
        n.elements[0] = -1;
        n.elements[1] = -2;
        for (auto& [i, x] : m.elements) n.elements[i + 2] = x;
        EXPECT_EQ(a->unshift(vals, 2), n.length);
        // Holes read as undefined values in sparse mode; compare values only.
        if (!a->isSparse()) {
          expectSame(a, n);
        } else {
          for (auto& [i, x] : n.elements) EXPECT_EQ(a->getByIndex(i), v(x));
        }
        break;
      }
      case 1: {  // reverse
        if (!a->reverseDense()) break;
        Model n;
        n.length = m.length;
        for (auto& [i, x] : m.elements) n.elements[m.length - 1 - i] = x;
        expectSame(a, n);
        break;
      }
      case 2: {  // shift
        ScriptValue out;
        if (!a->shiftDense(&out)) break;
        auto first = m.elements.find(0);
        EXPECT_EQ(out, first != m.elements.end() ? v(first->second) : kUndefinedValue);
        Model n;
        n.length = m.length - 1;
        for (auto& [i, x] : m.elements)
          if (i > 0) n.elements[i - 1] = x;
        expectSame(a, n);
        break;
      }
      case 3: {  // concat of another random array
        Model other = randomModel(rng);
        ArrayObject* b = build(other);
        if (!a->appendArrayDense(b)) break;
        Model n = m;
        for (auto& [i, x] : other.elements) n.elements[m.length + i] = x;
        n.length = m.length + other.length;
        expectSame(a, n);
        break;
      }
      case 4: {  // unshift of another random array
        Model other = randomModel(rng);
        ArrayObject* b = build(other);
        if (!a->unshiftArrayDense(b)) break;
        Model n = other;
        for (auto& [i, x] : m.elements) n.elements[other.length + i] = x;
        n.length = m.length + other.length;
        expectSame(a, n);
        break;
      }
      case 5: {  // splice
        uint32_t start = m.length ? rng() % (m.length + 1) : 0;
        uint32_t del = m.length > start ? rng() % (m.length - start + 1) : 0;
        ArrayObject* args = make();
        ScriptValue ins[3] = {v(501), v(502), v(503)};
        args->push(ins, 3);
        uint32_t insertCount = rng() % 2;
        ArrayObject* removed = a->spliceDense(start, insertCount, del, args, 2);
        if (!removed) break;
        Model r;
        r.length = del;
        for (auto& [i, x] : m.elements)
          if (i >= start && i < start + del) r.elements[i - start] = x;
        expectSame(removed, r);
        Model n;
        n.length = m.length - del + insertCount;
        for (auto& [i, x] : m.elements) {
          if (i < start) n.elements[i] = x;
          if (i >= start + del) n.elements[i - del + insertCount] = x;
        }
        if (insertCount) n.elements[start] = 503;
        expectSame(a, n);
        break;
      }
      case 6: {  // insertAt / removeAt
        uint32_t at = m.length ? rng() % (m.length + 1) : 0;
        if (rng() % 2) {
          if (!a->insertDense(at, v(77))) break;
          Model n;
          n.length = m.length + 1;
          for (auto& [i, x] : m.elements) n.elements[i < at ? i : i + 1] = x;
          n.elements[at] = 77;
          expectSame(a, n);
        } else {
          ScriptValue out;
          if (!a->removeDense(at, &out)) break;
          auto it = m.elements.find(at);
          EXPECT_EQ(out, it != m.elements.end() ? v(it->second) : kUndefinedValue);
          Model n;
          n.length = m.length - 1;
          for (auto& [i, x] : m.elements)
            if (i != at) n.elements[i < at ? i : i - 1] = x;
          expectSame(a, n);
        }
        break;
      }
      default: {  // push and pop
        ScriptValue x = v(42);
        a->push(&x, 1);
        Model n = m;
        n.elements[n.length++] = 42;
        expectSame(a, n);
        EXPECT_EQ(a->pop(), v(42));
        expectSame(a, m);
        break;
      }
    }
  }
}

TEST_F(ArrayFastPathTest, FastPathsRefuseWhatTheyCannotHold) {
  ArrayObject* sparse = make();
  sparse->setByIndex(0, v(1));
  sparse->setByIndex(5000, v(2));
  ASSERT_TRUE(sparse->isSparse());
  ScriptValue out;
  EXPECT_FALSE(sparse->reverseDense());
  EXPECT_FALSE(sparse->shiftDense(&out));
  ArrayObject* dense = build(fromValues({1, 2, 3}));
  EXPECT_FALSE(dense->appendArrayDense(sparse));
  EXPECT_FALSE(dense->unshiftArrayDense(sparse));
  EXPECT_EQ(sparse->spliceDense(0, 0, 1, dense, 0), nullptr);
  EXPECT_EQ(dense->spliceDense(0, 0, 1, nullptr, 0), nullptr);
  expectSame(dense, fromValues({1, 2, 3}));
  // Appending an array to itself copies its elements first.
  EXPECT_TRUE(dense->appendArrayDense(dense));
  expectSame(dense, fromValues({1, 2, 3, 1, 2, 3}));
}

// ---- sealed arrays ---------------------------------------------------------------------------------

TEST_F(ArrayObjectTest, InstancesOfASealedClassStartSealed) {
  uint16_t native = static_cast<uint16_t>((sizeof(ArrayObject) + 7) & ~size_t{7});
  Traits* sealedT = src->keep(Traits::create(src.get(), object, native, native, nullptr, TraitsKind::Instance));
  sealedT->setName(pub, src->str("SealedList"));
  DispatchTable* sdt = table(sealedT);
  ArrayObject* a = src->keep(ArrayObject::create(sdt, nullptr, 0, false));
  EXPECT_TRUE(a->isSealed());
  EXPECT_EQ(errorOf([&] { a->setByIndex(0, v(1)); }), "Error #1056");

  SealedArrayObject* s = src->keep(SealedArrayObject::create(sdt, nullptr));
  EXPECT_EQ(s->denseBase(), 0);
  EXPECT_EQ(errorOf([&] { s->setByIndex(3, v(1)); }), "Error #1056");
  EXPECT_EQ(lastClass, 23);
  EXPECT_FALSE(s->hasByIndex(0));
  EXPECT_FALSE(s->deleteByIndex(0));
  EXPECT_FALSE(s->hasByValue(v(0)));
  EXPECT_EQ(s->getByIndex(123456), kUndefinedValue);
  s->setLength(5);
  EXPECT_EQ(s->getLength(), 0u);
  ArrayObject* args = make();
  EXPECT_EQ(errorOf([&] { s->spliceDense(0, 0, 1, args, 0); }), "Error #1069");
  EXPECT_EQ(lastClass, 23);
}

}  // namespace
}  // namespace qz::test
