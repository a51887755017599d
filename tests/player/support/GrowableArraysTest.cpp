/*
 * Checks pointer arrays that grow in steps of twice their present capacity, keep their entries
 * when they move and hand out null for slots not yet written. The locked variant is appended to by
 * several threads at once.
 */
#include "player/support/GrowableArrays.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/memory/TestHeap.h"

namespace qz {
namespace {

class GrowableArraysTest : public test::TestHeapFixture {};

TEST_F(GrowableArraysTest, GrowsToMultiplesOfTwiceTheCapacity) {
  struct Row {
    uint32_t reserved, request, capacity;
  };
  // The division rounds down and one step is always added, so a request of 16 on capacity 8 gives
  // 32 and not 16. Capacity 0 needs its own rule, as the formula would divide by zero.
  const Row rows[] = {
      {0, 5, 5},     // no storage yet: exactly the request
      {8, 8, 8},     // fits
      {8, 9, 16},    // 16 · (1 + 9 / 16)
      {8, 16, 32},   // 16 · (1 + 16 / 16)
      {8, 40, 48},   // 16 · (1 + 40 / 16)
      {3, 100, 102}, // 6 · (1 + 100 / 6)
  };
  for (const Row& row : rows) {
    GrowableArray array(row.reserved);
    EXPECT_EQ(array.capacity(), row.reserved);
    EXPECT_EQ(array.count(), 0u);
    array.setCount(row.request);
    EXPECT_EQ(array.capacity(), row.capacity) << row.reserved << " " << row.request;
    EXPECT_EQ(array.count(), row.request);
  }
}

TEST_F(GrowableArraysTest, EntriesSurviveGrowthAndNewOnesAreNull) {
  GrowableArray array(2);
  int a = 0, b = 0;
  array.append(&a);
  array.append(&b);
  array.append(&a);
  EXPECT_EQ(array.capacity(), 4u);
  EXPECT_EQ(array.at(0), &a);
  EXPECT_EQ(array.at(1), &b);
  EXPECT_EQ(array.at(2), &a);
  EXPECT_EQ(array.at(3), nullptr);
  // Shrinking and growing again must not bring back the old pointers: slots 1 and 2 held &b and
  // &a.
  array.setCount(1);
  array.setCount(3);
  EXPECT_EQ(array.at(1), nullptr);
  EXPECT_EQ(array.at(2), nullptr);
}

TEST_F(GrowableArraysTest, LockedArrayTakesAppendsFromManyThreads) {
  LockedPointerArray array;
  EXPECT_EQ(array.capacity(), 8u);
  int value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) array.append(&value);
    });
  for (std::thread& t : threads) t.join();
  // Read only after all joins. 4 x 500 appends far exceed the initial 8, so growth happens under
  // contention; a lost append would show in the count or as a wrong slot.
  EXPECT_EQ(array.count(), 2000u);
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(array.at(i), &value) << i;
}

}  // namespace
}  // namespace qz
