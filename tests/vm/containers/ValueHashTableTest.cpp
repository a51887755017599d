// Value hash tables: sizing, growth, deletion markers, enumeration and marks.
#include "vm/containers/ValueHashTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/heap/EnterFrame.h"
#include "support/memory/TestGC.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/containers/internal/TableLimits.h"

namespace qz {
namespace {

using test::TestCounted;

class ValueHashTableTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    holder_ = ValueHashTableHolder::create(gc(), 2);
    root_ = std::make_unique<CollectorRoot>(gc(), &holder_, sizeof holder_);
  }
  void TearDown() override {
    root_.reset();
    setTableWordLimitForTesting(0);
    setTableErrorRaiser(nullptr);
    TestGCFixture::TearDown();
  }
  ValueHashTable& table() { return holder_->table(); }
  /// A fresh table of `capacity` pairs in the rooted holder.
  ValueHashTable& fresh(uint32_t capacity, bool marks = false) {
    table().destroy();
    if (marks) table().enableEnumerabilityMarks();
    table().init(gc(), capacity);
    return table();
  }
  // A counted object standing for an interned string key.
  ScriptValue stringKey(uint64_t id) {
    return reinterpret_cast<ScriptValue>(TestCounted::make(gc(), id)) | TAG_STRING;
  }
  static TestCounted* counted(ScriptValue v) { return reinterpret_cast<TestCounted*>(v & ~kTagMask); }

  // Keys in the order the two passes should yield them, read from the words.
  static std::vector<ScriptValue> referenceOrder(ValueHashTable& t, bool marks) {
    std::vector<ScriptValue> out;
    const ScriptValue* w = t.words();
    for (uint32_t i = 0; i < t.capacity(); i += 2)
      if (valueTag(w[i]) == TAG_INT) out.push_back(w[i]);
    for (uint32_t i = 0; i < t.capacity(); i += 2) {
      ScriptValue k = w[i];
      if (k == 0 || k == kUndefinedValue || valueTag(k) == TAG_INT || (marks && (k & 1))) continue;
      out.push_back(k);
    }
    return out;
  }
  static std::vector<ScriptValue> enumerate(ValueHashTable& t) {
    std::vector<ScriptValue> out;
    uint32_t expectIndex = 1;
    for (uint32_t i = t.nextIndex(0); i != 0; i = t.nextIndex(i)) {
      EXPECT_EQ(i, expectIndex++);
      out.push_back(t.keyAt(i));
    }
    return out;
  }

  ValueHashTableHolder* holder_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(ValueHashTableTest, InitRoundsToAPowerOfTwoOfAtLeastTwoPairs) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 8}, {4, 8}, {5, 16}, {100, 256}};
  for (auto [pairs, words] : cases) {
    EXPECT_EQ(fresh(pairs).capacity(), words) << pairs;
    EXPECT_EQ(table().logSize(), static_cast<uint32_t>(__builtin_ctz(words)) + 1);
  }
}

TEST_F(ValueHashTableTest, AddGrowsBeforeTheTableIsFourFifthsFull) {
  ValueHashTable& t = fresh(2);
  const uint32_t wordsAfter[] = {8, 8, 16, 16, 16, 32};  // 4 pairs, 8 at the third, 16 at the sixth
  for (int32_t k = 1; k <= 6; ++k) {
    t.add(intToValue(k), intToValue(k * 10), nullptr);
    EXPECT_EQ(t.capacity(), wordsAfter[k - 1]) << k;
  }
  for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(t.get(intToValue(k)), intToValue(k * 10));
  EXPECT_EQ(t.get(intToValue(7)), kUndefinedValue);
  t.add(intToValue(3), intToValue(33), nullptr);  // replaces
  EXPECT_EQ(t.get(intToValue(3)), intToValue(33));
  EXPECT_EQ(t.count(), 6u);
}

TEST_F(ValueHashTableTest, RemovalLeavesAMarkerUntilTheNextGrowth) {
  ValueHashTable& t = fresh(8);
  for (int32_t k = 0; k < 5; ++k) t.add(intToValue(k), intToValue(k), nullptr);
  uint32_t words = t.capacity();
  EXPECT_EQ(t.remove(intToValue(2)), intToValue(2));
  EXPECT_EQ(t.remove(intToValue(2)), kUndefinedValue);
  EXPECT_EQ(t.get(intToValue(2)), kUndefinedValue);
  EXPECT_FALSE(t.contains(intToValue(2)));
  EXPECT_EQ(t.count(), 5u);
  EXPECT_TRUE(t.flags() & ValueHashTable::kHasDeleted);
  t.grow(nullptr);
  EXPECT_EQ(t.capacity(), words);  // squeezed at the same size
  EXPECT_EQ(t.count(), 4u);
  EXPECT_FALSE(t.flags() & ValueHashTable::kHasDeleted);
  EXPECT_EQ(t.get(intToValue(4)), intToValue(4));
}

TEST_F(ValueHashTableTest, KeysAndValuesAreCounted) {
  ValueHashTable& t = fresh(2);
  ScriptValue k = stringKey(1);
  ScriptValue v = reinterpret_cast<ScriptValue>(TestCounted::make(gc(), 2)) | TAG_OBJECT;
  t.add(k, v, nullptr);
  EXPECT_EQ(counted(k)->refCount(), 1u);
  EXPECT_EQ(counted(v)->refCount(), 1u);
  for (int32_t i = 0; i < 20; ++i) t.add(intToValue(i), v, nullptr);  // growth keeps counts
  EXPECT_EQ(counted(v)->refCount(), 21u);
  EXPECT_EQ(t.remove(k), v);
  EXPECT_EQ(counted(k)->refCount(), 0u);
  EXPECT_EQ(counted(v)->refCount(), 20u);
  t.destroy();
  EXPECT_EQ(counted(v)->refCount(), 0u);
  EXPECT_EQ(t.capacity(), 0u);
  EXPECT_EQ(t.count(), 0u);
  t.init(gc(), 2);
}

// A dying table lets go of what each occupied pair holds, once, wherever its pairs and removal markers lie:
// the walk over its pairs ends at the last occupied one, so a pair past a marker or in the last slot must
// still be reached. Keys hidden by a mark are counted as the others.
TEST_F(ValueHashTableTest, DestroyLetsGoOfWhatEveryOccupiedPairHoldsOnce) {
  struct Case {
    uint32_t pairs;
    bool marks;
    int32_t keys;        // string keys added, each with an object value
    uint32_t removedMask;  // keys removed before the table dies (bit i: key i)
    uint32_t hiddenMask;   // keys marked not enumerable
    bool sharedValue;      // every key holds the same value
  };
  const Case cases[] = {
      {2, false, 0, 0, 0, false},    {2, false, 1, 0, 0, false},   {2, true, 1, 0, 1, false},
      {4, false, 3, 0x1, 0, false},  {4, true, 3, 0x2, 0x5, false}, {16, false, 12, 0x555, 0, false},
      {16, true, 12, 0x800, 0x3ff, true}, {16, false, 12, 0xfff, 0, false}, {32, false, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pairs << " pairs, " << c.keys << " keys, removed " << c.removedMask);
    ValueHashTable& t = fresh(c.pairs, c.marks);
    std::vector<ScriptValue> keys, values;
    const ScriptValue shared = reinterpret_cast<ScriptValue>(TestCounted::make(gc(), 999)) | TAG_OBJECT;
    for (int32_t i = 0; i < c.keys; ++i) {
      keys.push_back(stringKey(uint64_t(i) + 1));
      values.push_back(c.sharedValue ? shared
                                     : reinterpret_cast<ScriptValue>(TestCounted::make(gc(), uint64_t(i) + 100)) |
                                           TAG_OBJECT);
      t.add(keys.back(), values.back(), nullptr);
      t.add(intToValue(1000 + i), intToValue(i), nullptr);  // pairs that hold nothing counted
    }
    for (int32_t i = 0; i < c.keys; ++i) {
      if (c.hiddenMask & (1u << i)) t.setEnumerable(keys[size_t(i)], false);
      if (c.removedMask & (1u << i)) t.remove(keys[size_t(i)]);
    }
    for (int32_t i = 0; i < c.keys; ++i) {
      const bool removed = (c.removedMask & (1u << i)) != 0;
      EXPECT_EQ(counted(keys[size_t(i)])->refCount(), removed ? 0u : 1u) << i;
    }
    t.destroy();
    for (int32_t i = 0; i < c.keys; ++i) {
      EXPECT_EQ(counted(keys[size_t(i)])->refCount(), 0u) << i;
      EXPECT_EQ(counted(values[size_t(i)])->refCount(), 0u) << i;
    }
    EXPECT_EQ(counted(shared)->refCount(), 0u);
    EXPECT_EQ(t.capacity(), 0u);
  }
  fresh(2);
}

TEST_F(ValueHashTableTest, EnumerationYieldsIntegersFirstInSlotOrder) {
  ValueHashTable& t = fresh(2);
  ScriptValue b = stringKey(1);
  t.add(b, intToValue(1), nullptr);
  t.add(intToValue(5), intToValue(2), nullptr);
  t.add(intToValue(3), intToValue(3), nullptr);
  std::vector<ScriptValue> keys = enumerate(t);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2], b);
  EXPECT_EQ(keys, referenceOrder(t, false));
  EXPECT_EQ(t.nextIndex(3), 0u);
  EXPECT_EQ(t.valueAt(3), intToValue(1));
  EXPECT_EQ(t.keyAt(0), kNullStringValue);
  EXPECT_EQ(t.keyAt(4), kNullStringValue);
  EXPECT_EQ(t.valueAt(4), kUndefinedValue);
  EXPECT_EQ(t.valueAt(0), kUndefinedValue);
  EXPECT_TRUE(t.flags() & ValueHashTable::kHasCursor);
}

TEST_F(ValueHashTableTest, RemovingDuringEnumerationContinuesAfterTheRemovedPair) {
  std::mt19937 rng(77);
  ValueHashTable& t = fresh(2);
  std::vector<ScriptValue> all;
  for (int i = 0; i < 40; ++i) {
    ScriptValue k = (i % 3 == 0) ? stringKey(i) : intToValue(static_cast<int32_t>(rng() % 1000));
    t.add(k, intToValue(i), nullptr);
  }
  std::vector<ScriptValue> order = referenceOrder(t, false);
  std::vector<ScriptValue> seen;
  for (uint32_t i = t.nextIndex(0); i != 0; i = t.nextIndex(i)) {
    seen.push_back(t.keyAt(i));
    if (seen.size() % 2) t.removeAt(i);
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(referenceOrder(t, false).size(), order.size() / 2);
  // The cursor survives growth.
  t.grow(nullptr);
  EXPECT_TRUE(t.flags() & ValueHashTable::kHasCursor);
  EXPECT_EQ(enumerate(t), referenceOrder(t, false));
}

TEST_F(ValueHashTableTest, NotEnumerableMarksHideKeys) {
  ValueHashTable& t = fresh(2, /*marks=*/true);
  ScriptValue s = stringKey(1);
  ScriptValue i = intToValue(42);
  t.add(s, intToValue(1), nullptr);
  t.add(i, intToValue(2), nullptr);
  t.setEnumerable(s, false);
  t.setEnumerable(i, false);
  EXPECT_FALSE(t.isEnumerable(s));
  EXPECT_FALSE(t.isEnumerable(i));
  EXPECT_EQ(t.get(s), kUndefinedValue);
  EXPECT_TRUE(t.contains(s));
  EXPECT_TRUE(enumerate(t).empty());
  EXPECT_EQ(counted(s)->refCount(), 1u);
  // A marked integer key reads tag 7: marking must not take it for a box.
  gc()->collect(false, true);
  t.setEnumerable(s, true);
  t.setEnumerable(i, true);
  EXPECT_TRUE(t.isEnumerable(s));
  EXPECT_EQ(t.get(s), intToValue(1));
  EXPECT_EQ(enumerate(t), (std::vector<ScriptValue>{i, s}));
}

// The one-walk copy readers of small tables take gives what enumeration by index gives, pair for pair: with
// integer keys among the others (which come first), and with none (read in a single walk).
TEST_F(ValueHashTableTest, OneWalkGivesThePairsOfEnumerationInItsOrder) {
  for (const bool integers : {true, false}) {
    std::mt19937 rng(91);
    ValueHashTable& t = fresh(2, /*marks=*/true);
    for (int i = 0; i < 30; ++i) {
      ScriptValue k = (i % 3 == 0 || !integers) ? stringKey(i) : intToValue(static_cast<int32_t>(rng() % 500));
      t.add(k, intToValue(i), nullptr);
      if (i % 7 == 3) t.setEnumerable(k, false);
      if (i % 11 == 5) t.remove(k);
    }
    std::vector<ScriptValue> byIndex;
    for (uint32_t i = t.nextIndex(0); i != 0; i = t.nextIndex(i)) {
      byIndex.push_back(t.keyAt(i));
      byIndex.push_back(t.valueAt(i));
    }
    ASSERT_GT(byIndex.size(), 8u);
    std::vector<ScriptValue> walked(byIndex.size());
    const uint32_t pairs = uint32_t(byIndex.size() / 2);
    EXPECT_EQ(t.enumerablePairs(walked.data(), pairs), pairs) << integers;
    EXPECT_EQ(walked, byIndex) << integers;
    // Too many for the room: the first ones, and a count past it.
    std::vector<ScriptValue> some(8);
    EXPECT_EQ(t.enumerablePairs(some.data(), 4), 5u) << integers;
    EXPECT_EQ(some, std::vector<ScriptValue>(byIndex.begin(), byIndex.begin() + 8)) << integers;
  }
  std::vector<ScriptValue> some(8);
  EXPECT_EQ(fresh(2).enumerablePairs(some.data(), 4), 0u);
}

// A walk of nextPair steps meets what the index steps (nextIndex, keyAt, valueAt) meet, pair for pair, when
// the table changes between its steps: two tables filled alike take the same change at the same step, one
// walked each way. The cursor ends where the index steps leave it.
TEST_F(ValueHashTableTest, PairStepsMeetWhatIndexStepsMeetWhileTheTableChanges) {
  // The second table, and one that counts every key made so none goes before its tables take it.
  ValueHashTableHolder* holders[2] = {ValueHashTableHolder::create(gc(), 2), ValueHashTableHolder::create(gc(), 2)};
  CollectorRoot holdersRoot(gc(), holders, sizeof holders);
  ValueHashTableHolder* other = holders[0];
  int32_t kept = 0;
  auto keptKey = [&](uint64_t id) {
    ScriptValue k = stringKey(id);
    holders[1]->table().add(intToValue(kept++), k, nullptr);
    return k;
  };
  enum Change { kNone, kRemoveCurrent, kRemoveLater, kAddUntilGrown, kHideLater, kRehash, kRemoveEarlier };
  const struct {
    const char* what;
    Change change;
    bool integers;
    bool marks;
  } rows[] = {
      {"unchanged", kNone, false, true},
      {"unchanged, integer keys first", kNone, true, true},
      {"the current pair removed", kRemoveCurrent, true, true},
      {"a later pair removed", kRemoveLater, false, true},
      {"an earlier pair removed", kRemoveEarlier, true, false},
      {"pairs added until the table grows", kAddUntilGrown, true, true},
      {"a later key hidden", kHideLater, false, true},
      {"rehashed in place", kRehash, true, false},
  };
  for (const auto& row : rows) {
    ValueHashTable* tables[2] = {&fresh(2, row.marks), &other->table()};
    tables[1]->destroy();
    if (row.marks) tables[1]->enableEnumerabilityMarks();
    tables[1]->init(gc(), 2);
    std::vector<ScriptValue> keys;
    std::mt19937 rng(17);
    for (int i = 0; i < 24; ++i) {
      keys.push_back(row.integers && i % 3 ? intToValue(static_cast<int32_t>(rng() % 400)) : keptKey(i));
    }
    std::vector<ScriptValue> added;
    for (int i = 0; i < 40; ++i) added.push_back(keptKey(100 + i));
    for (ValueHashTable* t : tables)
      for (size_t i = 0; i < keys.size(); ++i) t->add(keys[i], intToValue(int32_t(i)), nullptr);
    std::vector<ScriptValue> met[2];
    for (int side = 0; side < 2; ++side) {
      ValueHashTable& t = *tables[side];
      uint32_t index = 0;
      for (int step = 0;; ++step) {
        ScriptValue key = 0, value = 0;
        if (side == 0) {
          index = t.nextIndex(index);
          if (index == 0) break;
          key = t.keyAt(index);
          value = t.valueAt(index);
        } else {
          index = t.nextPair(index, &key, &value);
          if (index == 0) break;
        }
        met[side].insert(met[side].end(), {ScriptValue(index), key, value});
        if (step != 3) continue;
        switch (row.change) {
          case kNone: break;
          case kRemoveCurrent: t.remove(key); break;
          case kRemoveLater:
          case kHideLater: {
            // The last key the walk has not met yet.
            std::vector<ScriptValue> order = referenceOrder(t, row.marks);
            ScriptValue later = order.back();
            if (row.change == kRemoveLater) t.remove(later);
            else t.setEnumerable(later, false);
            break;
          }
          case kRemoveEarlier: t.remove(referenceOrder(t, row.marks).front()); break;
          case kAddUntilGrown: {
            const uint32_t before = t.capacity();
            for (size_t i = 0; i < added.size() && t.capacity() == before; ++i) t.add(added[i], intToValue(7), nullptr);
            EXPECT_GT(t.capacity(), before) << row.what;
            break;
          }
          case kRehash: t.remove(key); t.grow(nullptr); break;
        }
      }
    }
    EXPECT_GT(met[0].size(), 3u * 8) << row.what;
    EXPECT_EQ(met[1], met[0]) << row.what;
    EXPECT_EQ(tables[1]->cursor(), tables[0]->cursor()) << row.what;
  }
  for (ValueHashTableHolder* h : holders) h->table().destroy();
}

TEST_F(ValueHashTableTest, SetEnumerableWithoutTheMarksFlagDoesNothing) {
  ValueHashTable& t = fresh(2);
  t.add(intToValue(1), intToValue(1), nullptr);
  t.setEnumerable(intToValue(1), false);
  EXPECT_TRUE(t.isEnumerable(intToValue(1)));
  EXPECT_EQ(t.get(intToValue(1)), intToValue(1));
}

TEST_F(ValueHashTableTest, MarkingReachesEveryValueOfALargeTable) {
  ValueHashTable& t = fresh(512);
  // The weak references are collected objects too: rooted from the first one made.
  GCWeakRef* weak[400] = {};
  CollectorRoot weakRoot(gc(), weak, sizeof weak);
  for (int32_t k = 0; k < 400; ++k) {
    void* box = gc()->alloc(8, 0);
    t.add(intToValue(k), reinterpret_cast<ScriptValue>(box) | TAG_DOUBLE, nullptr);
    weak[k] = gc()->weakRefFor(box);
  }
  EXPECT_EQ(t.capacity(), 1024u);
  EXPECT_TRUE(t.block()->trace(gc(), 3));
  EXPECT_FALSE(t.block()->trace(gc(), 4));
  gc()->collect(false, true);
  for (GCWeakRef* w : weak) ASSERT_NE(w->get(), nullptr);
}

// A table growing one key at a time (an object given integer-keyed
// properties in a loop) while its allocations pay for marking in small
// slices: growths free the old block while its trace in steps is still on
// the mark stack. The marking that resumes drops that work instead of
// tracing a dead block, and every value stays reachable.
TEST_F(ValueHashTableTest, GrowingPastTheLargeSizeWhileMarkingRuns) {
  // The test counts growths while a cycle marks: a collector stepped at
  // every allocation would finish each cycle at once.
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  ValueHashTable& t = fresh(2);
  constexpr int32_t kKeys = 40000;
  std::vector<GCWeakRef*> weak(kKeys);
  CollectorRoot weakRoot(gc(), weak.data(), weak.size() * sizeof(GCWeakRef*));
  gcSetSliceItemLimitForTesting(gc(), 3);
  uint32_t growthsWhileMarking = 0;
  for (int32_t k = 0; k < kKeys; ++k) {
    void* box = gc()->alloc(8, 0);
    weak[static_cast<size_t>(k)] = gc()->weakRefFor(box);
    uint32_t before = t.capacity();
    t.add(intToValue(k), reinterpret_cast<ScriptValue>(box) | TAG_DOUBLE, nullptr);
    if (t.capacity() != before && gc()->isMarking() && before * 8 > GC::kMaxSmallSize) ++growthsWhileMarking;
  }
  gcSetSliceItemLimitForTesting(gc(), 0);
  EXPECT_GT(growthsWhileMarking, 0u);
  EXPECT_GT(size_t{t.capacity()} * 8, GC::kMaxSmallSize * 64);
  gc()->collect(false, true);
  for (int32_t k = 0; k < kKeys; ++k) {
    ASSERT_NE(weak[static_cast<size_t>(k)]->get(), nullptr) << k;
    ASSERT_EQ(t.get(intToValue(k)), reinterpret_cast<ScriptValue>(weak[static_cast<size_t>(k)]->get()) | TAG_DOUBLE);
  }
}

// The table against std::map under seeded random adds and removes.
TEST_F(ValueHashTableTest, MatchesAPlainMap) {
  std::mt19937 rng(1234);
  ValueHashTable& t = fresh(2);
  std::map<ScriptValue, ScriptValue> ref;
  for (int step = 0; step < 5000; ++step) {
    ScriptValue k = intToValue(static_cast<int32_t>(rng() % 300) - 100);
    if (rng() % 3) {
      ScriptValue v = intToValue(step);
      t.add(k, v, nullptr);
      ref[k] = v;
    } else {
      auto it = ref.find(k);
      EXPECT_EQ(t.remove(k), it == ref.end() ? kUndefinedValue : it->second);
      if (it != ref.end()) ref.erase(it);
    }
    if (rng() % 50 == 0) t.grow(nullptr);
  }
  for (auto [k, v] : ref) ASSERT_EQ(t.get(k), v);
  EXPECT_EQ(enumerate(t).size(), ref.size());
}

struct TableLimitError {
  Toplevel* toplevel;
  int32_t id;
};
[[noreturn]] void throwLimitError(Toplevel* toplevel, ErrorId id) { throw TableLimitError{toplevel, errorNumber(id)}; }

TEST_F(ValueHashTableTest, TooLargeRaisesError1000WithAToplevel) {
  ValueHashTable& t = fresh(4);
  setTableWordLimitForTesting(8);
  setTableErrorRaiser(throwLimitError);
  auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t{0x1000});
  try {
    for (int32_t k = 0; k < 10; ++k) t.add(intToValue(k), intToValue(k), toplevel);
    FAIL() << "no error";
  } catch (const TableLimitError& e) {
    EXPECT_EQ(e.toplevel, toplevel);
    EXPECT_EQ(e.id, 1000);
  }
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(t.get(intToValue(k)), intToValue(k));  // nothing lost
}

TEST_F(ValueHashTableTest, TooLargeWithoutAToplevelTakesTheTooLargeAbort) {
  ValueHashTable& t = fresh(4);
  setTableWordLimitForTesting(8);
  EXPECT_EXIT(
      {
        try {
          for (int32_t k = 0; k < 10; ++k) t.add(intToValue(k), intToValue(k), nullptr);
        } catch (const AbortUnwind&) {
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace qz
