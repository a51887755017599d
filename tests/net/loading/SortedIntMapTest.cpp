// The sorted integer map against std::map, the plain reference.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "net/loading/SortedIntMap.h"

namespace qz {
namespace {

// Drives the map through small fixed cases, then through random sets mirrored in a std::map.
// Values are integers cast to pointers and compared, never dereferenced.
void* sortedMapValue(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(SortedIntMapTest, KeepsKeysSortedAndReplacesInPlace) {
  SortedIntMap map(2);
  // A null return means the key was new; replacing a key returns the value it held.
  EXPECT_EQ(map.set(5, sortedMapValue(50)), nullptr);
  EXPECT_EQ(map.set(1, sortedMapValue(10)), nullptr);
  EXPECT_EQ(map.set(3, sortedMapValue(30)), nullptr);  // grows past the capacity of 2
  ASSERT_EQ(map.count(), 3);
  EXPECT_EQ(map.keyAt(0), 1);
  EXPECT_EQ(map.keyAt(1), 3);
  EXPECT_EQ(map.keyAt(2), 5);
  EXPECT_EQ(map.set(3, sortedMapValue(31)), sortedMapValue(30));
  EXPECT_EQ(map.count(), 3);
  EXPECT_EQ(map.valueAt(1), sortedMapValue(31));
  EXPECT_TRUE(map.contains(5));
  EXPECT_FALSE(map.contains(4));
}

TEST(SortedIntMapTest, FloorCeilAndOutOfRangePositions) {
  SortedIntMap map;
  EXPECT_EQ(map.floorIndex(3), -1);
  EXPECT_EQ(map.ceilIndex(3), 0);
  for (int32_t k : {1, 3, 5}) map.set(k, sortedMapValue(k));
  struct Row {
    int32_t key, floor, ceil;
  };
  // With keys 1, 3, 5, key 4 has floor 1 (key 3) and ceil 2 (key 5). Below all keys the floor is
  // -1; above them the ceil is the count.
  for (const Row& row : {Row{4, 1, 2}, Row{0, -1, 0}, Row{6, 2, 3}, Row{3, 1, 1}, Row{1, 0, 0}}) {
    EXPECT_EQ(map.floorIndex(row.key), row.floor) << row.key;
    EXPECT_EQ(map.ceilIndex(row.key), row.ceil) << row.key;
  }
  // -1 could also be a stored key, so this result alone does not prove a position is out of range.
  EXPECT_EQ(map.keyAt(-1), -1);
  EXPECT_EQ(map.keyAt(3), -1);
  EXPECT_EQ(map.valueAt(map.count()), nullptr);
  EXPECT_EQ(map.valueAt(-1), nullptr);
}

TEST(SortedIntMapTest, ClearKeepsTheArrays) {
  SortedIntMap map(4);
  for (int32_t k = 0; k < 4; ++k) map.set(k, sortedMapValue(k + 1));
  map.clear();
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(map.capacity(), 4);
  map.set(9, sortedMapValue(9));
  EXPECT_EQ(map.capacity(), 4);
  EXPECT_EQ(map.keyAt(0), 9);
  map.destroy();
  EXPECT_EQ(map.capacity(), 0);
  map.set(2, sortedMapValue(2));  // a destroyed map grows from nothing
  EXPECT_EQ(map.capacity(), 4);
}

TEST(SortedIntMapTest, SeededRandomSetsAgreeWithStdMap) {
  std::mt19937 random(17);
  SortedIntMap map(0);
  std::map<int32_t, intptr_t> reference;
  for (int i = 0; i < 5000; ++i) {
    // Keys run from -1000 to 999, so 5000 draws must repeat some and exercise replacement.
    int32_t key = int32_t(random() % 2000) - 1000;
    // Starts at 1, since a stored null would look like a new key.
    intptr_t value = i + 1;
    auto it = reference.find(key);
    void* expected = it == reference.end() ? nullptr : sortedMapValue(it->second);
    ASSERT_EQ(map.set(key, sortedMapValue(value)), expected);
    reference[key] = value;
  }
  ASSERT_EQ(map.count(), int32_t(reference.size()));
  int32_t index = 0;
  for (const auto& [key, value] : reference) {
    ASSERT_EQ(map.keyAt(index), key);
    ASSERT_EQ(map.valueAt(index), sortedMapValue(value));
    ++index;
  }
  for (int32_t probe = -1100; probe <= 1100; probe += 7) {
    auto upper = reference.upper_bound(probe);
    // The floor sits just before the first greater key: with 1, 3, 5 and probe 4, upper_bound is
    // at 2, giving 1.
    int32_t floor = upper == reference.begin() ? -1 : int32_t(std::distance(reference.begin(), upper)) - 1;
    EXPECT_EQ(map.floorIndex(probe), floor) << probe;
    EXPECT_EQ(map.ceilIndex(probe), int32_t(std::distance(reference.begin(), reference.lower_bound(probe))));
  }
}

}  // namespace
}  // namespace qz
