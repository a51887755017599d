// Table objects and the weak-key and weak-value tables.
#include "vm/containers/ValueHashTableObject.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;

// Test objects answer for themselves with the tag kept in their id.
ScriptValue testReferentValue(void* referent) {
  auto* o = static_cast<TestCounted*>(referent);
  return reinterpret_cast<ScriptValue>(o) | (o->id & kTagMask);
}

class ValueHashTableObjectTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    setCountedReferentValueHook(testReferentValue);
    root_ = std::make_unique<CollectorRoot>(gc(), roots_, sizeof roots_);
    keeper_ = rooted(ValueHashTableObject::create(gc(), 2));
  }
  void TearDown() override {
    root_.reset();
    setCountedReferentValueHook(nullptr);
    TestGCFixture::TearDown();
  }
  /// Keeps a table object alive across collections.
  template <class T>
  T* rooted(T* table) {
    for (auto& r : roots_) {
      if (!r) {
        r = table;
        return table;
      }
    }
    ADD_FAILURE() << "too many roots";
    return table;
  }
  /// A counted object whose value word carries `tag`.
  ScriptValue object(uint32_t tag, uint64_t serial = 0) {
    return reinterpret_cast<ScriptValue>(TestCounted::make(gc(), serial * 8 + tag)) | tag;
  }
  void collect() { gc()->collect(false, true); }
  /// A counted, strong reference: a root alone does not stop a reap of a
  /// zero-count object.
  void keepAlive(ScriptValue v) { keeper_->add(intToValue(keeperCount_++), v, nullptr); }

  ValueHashTableObject* keeper_ = nullptr;
  int32_t keeperCount_ = 0;

  void* roots_[8] = {};
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(ValueHashTableObjectTest, WeakFlagsOfTheThreeClasses) {
  ValueHashTableObject* plain = ValueHashTableObject::create(gc(), 2);
  WeakKeyTable* weakKeys = WeakKeyTable::create(gc(), 2);
  WeakValueTable* weakValues = WeakValueTable::create(gc(), 4);
  ValueHashTableObject* all[] = {plain, weakKeys, weakValues};
  const bool expect[][2] = {{false, false}, {true, false}, {false, true}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i]->hasWeakKeys(), expect[i][0]) << i;
    EXPECT_EQ(all[i]->hasWeakValues(), expect[i][1]) << i;
  }
  EXPECT_EQ(weakValues->table().capacity(), 8u);
  EXPECT_EQ(plain->memorySize(), GC::sizeOf(plain) + 4 * 8);
  plain->nextIndex(0);  // adds the cursor pair
  EXPECT_EQ(plain->memorySize(), GC::sizeOf(plain) + 6 * 8);
}

TEST_F(ValueHashTableObjectTest, PlainTableObjectMapsValues) {
  auto* t = rooted(ValueHashTableObject::create(gc(), 2));
  ScriptValue k = object(TAG_STRING, 1);
  ScriptValue v = object(TAG_OBJECT, 2);
  t->add(k, v, nullptr);
  collect();  // the table keeps both alive
  EXPECT_EQ(t->get(k), v);
  EXPECT_TRUE(t->contains(k));
  EXPECT_EQ(t->remove(k), v);
  EXPECT_FALSE(t->contains(k));
  EXPECT_EQ(t->get(k), kUndefinedValue);
}

TEST_F(ValueHashTableObjectTest, WeakKeyOfACollectedObjectIsSkippedAndRemoved) {
  auto* t = rooted(WeakKeyTable::create(gc(), 2));
  ScriptValue live = object(TAG_OBJECT, 1);
  keepAlive(live);
  t->add(live, intToValue(1), nullptr);
  t->add(object(TAG_OBJECT, 2), intToValue(2), nullptr);  // held only weakly
  t->add(intToValue(9), intToValue(3), nullptr);
  t->add(kTrueValue, intToValue(4), nullptr);
  collect();
  std::vector<ScriptValue> values;
  for (uint32_t i = t->nextIndex(0); i; i = t->nextIndex(i)) values.push_back(t->table().valueAt(i));
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(std::count(values.begin(), values.end(), intToValue(2)), 0);
  EXPECT_TRUE(t->table().flags() & ValueHashTable::kHasDeleted);  // the dead pair was removed
  EXPECT_EQ(t->get(live), intToValue(1));
  EXPECT_EQ(t->get(object(TAG_OBJECT, 3)), kUndefinedValue);
  // Integer and boolean keys are stored as they are.
  EXPECT_EQ(t->get(intToValue(9)), intToValue(3));
  EXPECT_EQ(t->get(kTrueValue), intToValue(4));
  EXPECT_TRUE(t->contains(live));
  EXPECT_EQ(t->remove(live), intToValue(1));
  EXPECT_FALSE(t->contains(live));
  // Enumeration hands out weak forms, whose cell leads to the referent.
  t->add(live, intToValue(5), nullptr);
  bool found = false;
  for (uint32_t i = t->nextIndex(0); i; i = t->nextIndex(i)) {
    ScriptValue k = t->table().keyAt(i);
    if (valueTag(k) == TAG_DOUBLE) {
      EXPECT_EQ(reinterpret_cast<GCWeakRef*>(k & ~kTagMask)->get(), valuePointer(live));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ValueHashTableObjectTest, WeakValuesComeBackAsTheValuesThatWereAdded) {
  auto* t = rooted(WeakValueTable::create(gc(), 2));
  ScriptValue obj = object(TAG_OBJECT, 1);
  ScriptValue str = object(TAG_STRING, 2);
  void* doubleBox = gc()->alloc(8, 0);
  void* floatBox = gc()->allocFrom(gc()->boxAllocator8());
  ScriptValue dbl = reinterpret_cast<ScriptValue>(doubleBox) | TAG_DOUBLE;
  ScriptValue flt = reinterpret_cast<ScriptValue>(floatBox) | TAG_SPECIAL;
  ASSERT_TRUE(isFloatValue(flt));
  keepAlive(obj);
  keepAlive(str);
  void* keep[] = {doubleBox, floatBox};
  CollectorRoot keepRoot(gc(), keep, sizeof keep);
  const ScriptValue values[] = {obj, str, dbl, flt, intToValue(7), kFalseValue, kUndefinedValue, kNullObjectValue};
  for (int i = 0; i < 8; ++i) t->add(intToValue(i), values[i], nullptr);
  collect();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t->get(intToValue(i)), values[i]) << i;
  // Stored, the pointer values are weak forms; only enumeration sees those.
  EXPECT_EQ(valueTag(t->table().get(intToValue(0))), static_cast<uint32_t>(TAG_DOUBLE));
  EXPECT_EQ(t->remove(intToValue(2)), dbl);  // a boxed number, not its weak form
  EXPECT_EQ(t->remove(intToValue(3)), flt);
  EXPECT_EQ(t->remove(intToValue(1)), str);
}

TEST_F(ValueHashTableObjectTest, ReadingACollectedValueRemovesTheEntry) {
  auto* t = rooted(WeakValueTable::create(gc(), 2));
  t->add(intToValue(1), object(TAG_OBJECT, 1), nullptr);
  t->add(intToValue(2), reinterpret_cast<ScriptValue>(gc()->alloc(8, 0)) | TAG_DOUBLE, nullptr);
  collect();
  EXPECT_EQ(t->get(intToValue(1)), kUndefinedValue);
  EXPECT_FALSE(t->contains(intToValue(1)));
  EXPECT_EQ(t->get(intToValue(1)), kUndefinedValue);
  EXPECT_EQ(t->remove(intToValue(2)), kUndefinedValue);
}

TEST_F(ValueHashTableObjectTest, GrowthWithHalfTheEntriesDeadRehashesAtTheSameSize) {
  auto* keys = rooted(WeakKeyTable::create(gc(), 8));
  auto* values = rooted(WeakValueTable::create(gc(), 8));
  // 16 words: the load limit is reached when the sixth pair goes in.
  for (int i = 0; i < 5; ++i) {
    ScriptValue o = object(TAG_OBJECT, i);
    if (i % 2 == 0) keepAlive(o);
    keys->add(o, intToValue(i), nullptr);
    values->add(intToValue(i), o, nullptr);
  }
  collect();
  ASSERT_EQ(keys->table().capacity(), 16u);
  ScriptValue sixth = object(TAG_OBJECT, 9);
  keepAlive(sixth);
  keys->add(sixth, intToValue(5), nullptr);
  values->add(intToValue(5), sixth, nullptr);
  for (ValueHashTableObject* t : {static_cast<ValueHashTableObject*>(keys), static_cast<ValueHashTableObject*>(values)}) {
    EXPECT_EQ(t->table().capacity(), 16u);
    EXPECT_EQ(t->table().count(), 4u);  // three kept plus the sixth
  }
  EXPECT_EQ(values->get(intToValue(5)), sixth);
  EXPECT_EQ(keys->get(sixth), intToValue(5));
}

TEST_F(ValueHashTableObjectTest, UnreachableTablesAreFinalizedWithTheirContents) {
  // The tables are unreachable as soon as they are made: a collector
  // stepped at every allocation would free them before their counts are read.
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  ScriptValue v = object(TAG_OBJECT, 1);
  keepAlive(v);
  uint64_t finalizedBefore = stats().finalized;
  for (int n = 0; n < 20; ++n) {
    ValueHashTableObject* t = (n % 2) ? ValueHashTableObject::create(gc(), 2) : WeakKeyTable::create(gc(), 2);
    for (int32_t k = 0; k < 10; ++k) t->add(intToValue(k), v, nullptr);
    t->nextIndex(0);
  }
  EXPECT_EQ(reinterpret_cast<TestCounted*>(valuePointer(v))->refCount(), 1u + 20 * 10);  // counts are 8 bits wide
  collect();
  collect();
  EXPECT_GE(stats().finalized, finalizedBefore + 20);
  EXPECT_EQ(reinterpret_cast<TestCounted*>(valuePointer(v))->refCount(), 1u);  // released by the destructors
}

}  // namespace
}  // namespace qz
