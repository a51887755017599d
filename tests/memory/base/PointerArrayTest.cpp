/*
 * Drives a growable array of untyped pointers through its public calls and checks growth, range
 * refusal, shifting inserts and first-match search. Contents are compared with item(i), a distinct
 * pointer for each index used, so a lost or misplaced entry shows up as a wrong value. The
 * randomized test replays the same inserts on a std::vector as the reference.
 */
#include "memory/base/PointerArray.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

namespace qz {
namespace {

// These pointers are compared but not dereferenced. The added 8 keeps item(0) non-null, so a
// stored entry differs from the nullptr of a refused get().
void* item(uintptr_t i) { return reinterpret_cast<void*>(i * 16 + 8); }

TEST(PointerArrayTest, NewArrayHasRoomFor24AndGrowsBySevenQuarters) {
  PointerArray a;
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.capacity(), 24);
  for (uintptr_t i = 0; i < 24; ++i) ASSERT_EQ(a.append(item(i)), int32_t(i));
  EXPECT_EQ(a.capacity(), 24);
  // 24 * 7 / 4 = 42, rounded down to 40, plus 8.
  EXPECT_EQ(a.append(item(24)), 24);
  EXPECT_EQ(a.capacity(), 48);
  for (uintptr_t i = 0; i < 25; ++i) EXPECT_EQ(a.get(int32_t(i)), item(i));
}

struct ReserveCase {
  int32_t start;  // capacity reached by appends before the reserve
  int32_t n;
  int32_t expected;
};

class PointerArrayReserveTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(PointerArrayReserveTest, RoundsToMultipleOfEightPlusEight) {
  PointerArray a;
  // Nothing is appended here, so start must equal the capacity of a new array or the case stops
  // before the reserve.
  ASSERT_EQ(a.capacity(), GetParam().start);
  a.reserve(GetParam().n);
  EXPECT_EQ(a.capacity(), GetParam().expected);
}

// Requests of 24 and 10 already fit and change nothing. Beyond that, 43 rounds down to 40 and
// gains 8, giving 48; 40 is already a multiple of eight but still gains 8.
INSTANTIATE_TEST_SUITE_P(Table, PointerArrayReserveTest,
                         ::testing::Values(ReserveCase{24, 100, 104}, ReserveCase{24, 24, 24},
                                           ReserveCase{24, 10, 24}, ReserveCase{24, 43, 48},
                                           ReserveCase{24, 41, 48}, ReserveCase{24, 40, 48}));

TEST(PointerArrayTest, ReserveKeepsItems) {
  PointerArray a;
  for (uintptr_t i = 0; i < 10; ++i) a.append(item(i));
  a.reserve(1000);
  ASSERT_EQ(a.count(), 10);
  for (uintptr_t i = 0; i < 10; ++i) EXPECT_EQ(a.get(int32_t(i)), item(i));
}

TEST(PointerArrayTest, OutOfRangeAccessIsRefused) {
  PointerArray a;
  a.append(item(1));
  EXPECT_EQ(a.get(-1), nullptr);
  EXPECT_EQ(a.get(1), nullptr);
  // set() returns the pointer it replaced, so nullptr means refusal here; the count below proves
  // that index 1 did not extend the array.
  EXPECT_EQ(a.set(1, item(2)), nullptr);
  EXPECT_EQ(a.set(-1, item(2)), nullptr);
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(a.set(0, item(3)), item(1));
  EXPECT_EQ(a.get(0), item(3));
}

TEST(PointerArrayTest, InsertAtShiftsAndChecksRange) {
  PointerArray a;
  EXPECT_FALSE(a.insertAt(1, item(0)));  // count + 1
  EXPECT_FALSE(a.insertAt(-1, item(0)));
  EXPECT_TRUE(a.insertAt(0, item(2)));   // at count: appends
  // The contents go from {2} to {0,2}, {0,1,2} and {0,1,2,3}, covering front, middle and end.
  EXPECT_TRUE(a.insertAt(0, item(0)));
  EXPECT_TRUE(a.insertAt(1, item(1)));
  EXPECT_TRUE(a.insertAt(3, item(3)));
  ASSERT_EQ(a.count(), 4);
  for (uintptr_t i = 0; i < 4; ++i) EXPECT_EQ(a.get(int32_t(i)), item(i));
}

TEST(PointerArrayTest, IndexOfFindsFirst) {
  PointerArray a;
  a.append(item(5));
  a.append(item(6));
  a.append(item(5));
  EXPECT_EQ(a.indexOf(item(5)), 0);
  EXPECT_EQ(a.indexOf(item(6)), 1);
  EXPECT_EQ(a.indexOf(item(7)), -1);
  EXPECT_EQ(a.indexOf(nullptr), -1);
}

TEST(PointerArrayTest, ManyInsertsMatchVector) {
  PointerArray a;
  std::vector<void*> ref;
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The modulus is size + 1, so inserting at the end can occur too. The shift drops the low
    // bits, which repeat quickly in this kind of generator.
    int32_t at = int32_t((seed >> 8) % uint32_t(ref.size() + 1));
    ASSERT_TRUE(a.insertAt(at, item(uintptr_t(i))));
    ref.insert(ref.begin() + at, item(uintptr_t(i)));
  }
  ASSERT_EQ(a.count(), int32_t(ref.size()));
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(a.get(int32_t(i)), ref[i]);
}

TEST(PointerArrayTest, LivesInRuntimeAllocator) {
  auto* a = new PointerArray();
  // The object's block is a system allocation (the sanitizer build refuses
  // the size query for any other block).
  EXPECT_GE(malloc_usable_size(a), sizeof(PointerArray));
  EXPECT_EQ(a->count(), 0);
  EXPECT_EQ(a->capacity(), 24);
  EXPECT_EQ(a->append(item(1)), 0);
  EXPECT_EQ(a->get(0), item(1));
  delete a;
}

}  // namespace
}  // namespace qz
