/*
 * Checks when a probing hash map from 64-bit keys to 64-bit values grows, reuses deleted entries
 * and shrinks. The first four tests pin capacities or counts at the thresholds; the last runs
 * random puts and removals beside a std::map and compares the results. An absent key reads as 0.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "memory/gc/AtomMap.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

class AtomMapTest : public test::TestHeapFixture {};

// Distinct multiples of 8 from 0x10000 up, so key(1) is 0x10008 and no key is 0.
uint64_t key(int i) { return 0x10000 + uint64_t(i) * 8; }

TEST_F(AtomMapTest, AMapBuiltEmptyGetsEightEntriesAtItsFirstPut) {
  AtomMap m(0);
  EXPECT_EQ(m.capacity(), 4u);
  EXPECT_EQ(m.get(key(1)), 0u);
  m.put(key(1), 11);
  EXPECT_EQ(m.capacity(), 8u);
  EXPECT_EQ(m.get(key(1)), 11u);
}

TEST_F(AtomMapTest, AThirteenthKeyDoublesSixteenEntries) {
  AtomMap m(16);
  // Twelve of sixteen entries is three quarters full, the most this capacity takes.
  for (int i = 0; i < 12; ++i) m.put(key(i), uint64_t(i) + 1);
  EXPECT_EQ(m.capacity(), 16u);
  m.put(key(12), 13);
  EXPECT_EQ(m.capacity(), 32u);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(m.get(key(i)), uint64_t(i) + 1);
}

TEST_F(AtomMapTest, PutReusesADeletedEntryOnItsProbe) {
  AtomMap m(16);
  // Two keys with the same start index: the second probes past the first.
  uint64_t a = key(0), b = 0;
  // The search runs while the table is still empty, so findSlot gives each key's start index; b
  // stays 0 until a match is found.
  for (int i = 1; i < 1000 && !b; ++i)
    if (AtomMap::findSlot(key(i), m.table(), 16) == AtomMap::findSlot(a, m.table(), 16)) b = key(i);
  ASSERT_NE(b, 0u);
  m.put(a, 1);
  EXPECT_EQ(m.remove(a, false), 1u);
  EXPECT_EQ(m.deleted(), 1u);
  m.put(b, 2);
  EXPECT_EQ(m.deleted(), 0u);
  EXPECT_EQ(m.count(), 1u);
  EXPECT_EQ(m.get(b), 2u);
  EXPECT_EQ(m.remove(key(999), true), 0u) << "absent keys read 0";
}

TEST_F(AtomMapTest, RemovalWithShrinkHalvesAboveSixteen) {
  AtomMap m(64);
  for (int i = 0; i < 20; ++i) m.put(key(i), 1);
  EXPECT_EQ(m.capacity(), 64u);
  int i = 0;
  while (m.live() > 13) m.remove(key(i++), true);
  // 5 x 13 = 65 is not below 64, so 13 live entries still keep the capacity.
  EXPECT_EQ(m.capacity(), 64u);
  m.remove(key(i++), true);  // 12 live: 5 x 12 < 64
  EXPECT_EQ(m.capacity(), 32u);
  AtomMap small(16);
  for (int k = 0; k < 4; ++k) small.put(key(k), 1);
  // The first removal leaves 3 live, and 5 x 3 < 16 would already halve a larger map.
  for (int k = 0; k < 4; ++k) small.remove(key(k), true);
  EXPECT_EQ(small.capacity(), 16u) << "a map of 16 never halves";
}

TEST_F(AtomMapTest, MatchesAReferenceMapUnderRandomOperations) {
  AtomMap m(0);
  std::map<uint64_t, uint64_t> ref;
  std::mt19937 rng(42);
  for (int step = 0; step < 20000; ++step) {
    uint64_t k = key(static_cast<int>(rng() % 500));
    switch (rng() % 3) {
      case 0:
      case 1: {
        // The low bit keeps values nonzero, so a 0 from remove can only mean an absent key.
        uint64_t v = rng() | 1;
        m.put(k, v);
        ref[k] = v;
        break;
      }
      case 2: {
        auto it = ref.find(k);
        uint64_t expect = it == ref.end() ? 0 : it->second;
        ASSERT_EQ(m.remove(k, rng() & 1), expect);
        if (it != ref.end()) ref.erase(it);
        break;
      }
    }
  }
  EXPECT_EQ(m.live(), ref.size());
  for (auto& [k, v] : ref) EXPECT_EQ(m.get(k), v);
}

}  // namespace
}  // namespace qz
