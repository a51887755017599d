// Fixed-memory lists: size classes, number semantics, accounting and guards.
#include "vm/containers/FixedLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/platform/VmPlatform.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

class FixedListsTest : public test::TestGCFixture {};

template <class L>
auto contents(const L& list) {
  using T = std::remove_pointer_t<decltype(list.elements())>;
  return std::vector<T>(list.elements(), list.elements() + list.length());
}

TEST_F(FixedListsTest, CapacityFollowsTheSizeClass) {
  IntList ints(gc(), 0);
  EXPECT_EQ(ints.capacity(), 5u);  // 20 bytes asked, 24-byte class: 24 / 4 - 1
  // 251 doubles take 2008 bytes, and the header takes the room of one more element, 8 bytes.
  DoubleList inClass(gc(), 251);
  EXPECT_EQ(inClass.capacity(), 251u);  // 2016 bytes, the largest class
  // One double more needs 2024 bytes, past the largest class. A 4096-byte page holds 512 doubles,
  // less one for the header.
  DoubleList paged(gc(), 252);
  EXPECT_EQ(paged.capacity(), 511u);  // a whole page
  HeapPointerList pointers(nullptr, 0);
  EXPECT_EQ(pointers.capacity(), 4u);
}

TEST_F(FixedListsTest, ResizeZeroesAndRemoveAtLeavesACopyPastTheEnd) {
  int32_t init[] = {1, 2, 3, 4};
  IntList list(gc(), 4, init);
  // Shrinking keeps the block, so the slots past the new length can still be read and must hold
  // zero, not the old 3 and 4.
  list.resize(2);
  EXPECT_EQ(list.elements()[2], 0);
  EXPECT_EQ(list.elements()[3], 0);
  list.resize(6);
  EXPECT_EQ(contents(list), (std::vector<int32_t>{1, 2, 0, 0, 0, 0}));
  list.elements()[5] = 9;
  // The tail moves down one place and the vacated slot 5 isn't cleared, whereas removeLast below
  // does zero the slot it gives up.
  EXPECT_EQ(list.removeAt(1), 2);
  EXPECT_EQ(contents(list), (std::vector<int32_t>{1, 0, 0, 0, 9}));
  EXPECT_EQ(list.elements()[5], 9);  // the former last element, copied down
  EXPECT_EQ(list.removeLast(), 9);
  EXPECT_EQ(list.elements()[4], 0);
}

// NaN equals nothing, itself included, so it is never found, while 0.0 finds -0.0. A comparison of
// bytes would get both wrong.
TEST_F(FixedListsTest, FloatingIndexOfUsesIeeeEquality) {
  double init[] = {std::nan(""), -0.0, 2.5};
  DoubleList doubles(gc(), 3, init);
  EXPECT_EQ(doubles.indexOf(std::nan("")), 0xFFFFFFFFu);
  EXPECT_EQ(doubles.indexOf(0.0), 1u);
  EXPECT_EQ(doubles.indexOf(2.5), 2u);
  float finit[] = {0.0f, 1.5f};
  FloatList floats(gc(), 2, finit);
  EXPECT_EQ(floats.indexOf(-0.0f), 0u);
  EXPECT_EQ(floats.indexOf(std::numeric_limits<float>::quiet_NaN()), 0xFFFFFFFFu);
}

TEST_F(FixedListsTest, BlocksAreChargedToTheCollectorWhileHeld) {
  // The charge shows in the allocation budget; a large budget keeps
  // collection work (which would reset it) from running meanwhile.
  gc()->setBudgetForPolicy(1 << 30);
  const int32_t before = gc()->budgetForPolicy();
  {
    IntList list(gc(), 0);
    // The charge is the size of the 24-byte class, not the 20 bytes asked for.
    EXPECT_EQ(gc()->budgetForPolicy(), before - 24);
    for (uint32_t i = 0; i < 3000; ++i) list.insertMany(i, static_cast<int32_t>(i), 1);  // many growths
    // 3000 integers need 12000 bytes before the header, so the charge must be larger than that.
    EXPECT_LT(gc()->budgetForPolicy(), before - 3000 * 4);
    // The budget comes back to a charge of 48 only if the large block's charge is returned when
    // the small one replaces it.
    list.setCapacity(10);
    EXPECT_EQ(list.capacity(), 11u);  // 44 bytes asked, 48-byte class
    EXPECT_EQ(gc()->budgetForPolicy(), before - 48);
    // A list made without a collector leaves the budget alone.
    HeapPointerList uncharged(nullptr, 100);
    EXPECT_EQ(gc()->budgetForPolicy(), before - 48);
  }
  EXPECT_EQ(gc()->budgetForPolicy(), before);
}

TEST_F(FixedListsTest, HeapPointerListClearSwapsALargeBlock) {
  // Raw storage lets the test run the destructor by hand and look at the object afterwards; an
  // ordinary local would be destroyed a second time at the end of the scope.
  alignas(HeapPointerList) unsigned char storage[sizeof(HeapPointerList)];
  auto& list = *new (storage) HeapPointerList(gc(), 0);
  int x = 0;
  for (int i = 0; i < 20; ++i) list.add(&x);
  EXPECT_EQ(list.indexOf(&x), 0u);
  const void* before = list.data();
  list.clear();
  EXPECT_EQ(list.length(), 0u);
  // Clearing trades the grown block for one of the starting capacity, 4, instead of emptying it in
  // place.
  EXPECT_NE(list.data(), before);
  EXPECT_EQ(list.capacity(), 4u);
  list.~HeapPointerList();
  EXPECT_TRUE(std::launder(reinterpret_cast<HeapPointerList*>(storage))->isDestroyed());
}

TEST_F(FixedListsTest, GuardMismatchEndsTheProcess) {
  IntList list(gc(), 0);
  list.add(1);
  // Flips one bit in the first word of the block, which the next length() call must notice. The
  // death test runs this in a child process, so the list here stays intact.
  EXPECT_DEATH(
      {
        *static_cast<uint32_t*>(const_cast<void*>(list.data())) ^= 4;
        (void)list.length();
      },
      "");
}

TEST_F(FixedListsTest, TooLongTakesTheTooLargeAbort) {
  IntList list(gc(), 0);
  // The longest length accepted: with the 4-byte header it comes to exactly 512 MiB. It must pass
  // here, so that the abort below is due to the one extra element.
  list.setLength((1u << 27) - 1);
  list.setLength(0);
  EXPECT_EXIT(
      {
        try {
          // Exit code 3 is reached only through AbortUnwind; a call that returns normally ends
          // with 0 and fails the test.
          list.setLength(1u << 27);
        } catch (const AbortUnwind&) {
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

// Seeded random edits of an IntList against a plain vector.
TEST_F(FixedListsTest, IntListEditsMatchAPlainVector) {
  // The fixed seed repeats the same edits on each run, so a failing step number can be reproduced.
  std::mt19937 rng(4242);
  IntList list(gc(), 0);
  int32_t src[] = {100, 101, 102, 103, 104};
  IntList other(nullptr, 5, src);
  std::vector<int32_t> ref;
  for (int step = 0; step < 3000; ++step) {
    uint32_t n = static_cast<uint32_t>(ref.size());
    int32_t v = static_cast<int32_t>(rng() % 50);
    switch (rng() % 8) {
      case 0:
        list.add(v);
        ref.push_back(v);
        break;
      case 1: {
        // The position may lie up to two past the end, where insertMany appends: with n = 3,
        // position 5 acts as 3, hence the min for the vector.
        uint32_t at = rng() % (n + 3), count = rng() % 4;
        list.insertMany(at, v, count);
        ref.insert(ref.begin() + std::min(at, n), count, v);
        break;
      }
      case 2: {
        // The delete count d never reaches past the end, as it is at most n - s.
        uint32_t s = rng() % (n + 1), d = rng() % (n - s + 1), k = rng() % 5;
        std::vector<int32_t> vs(k, v);
        // A null source asks splice to insert zeros.
        bool zeros = rng() % 3 == 0;
        list.splice(s, k, d, zeros ? nullptr : vs.data());
        ref.erase(ref.begin() + s, ref.begin() + s + d);
        ref.insert(ref.begin() + s, k, zeros ? 0 : v);
        break;
      }
      case 3: {
        // from is at most 1 and k at most 3, so the read stays within the five source elements.
        uint32_t s = rng() % (n + 1), d = rng() % (n - s + 1), k = rng() % 4, from = rng() % 2;
        list.spliceFrom(s, k, d, other, from);
        ref.erase(ref.begin() + s, ref.begin() + s + d);
        ref.insert(ref.begin() + s, src + from, src + from + k);
        break;
      }
      case 4:
        // Guards the modulo, which is undefined for n = 0.
        if (n) {
          uint32_t at = rng() % n;
          EXPECT_EQ(list.removeAt(at), ref[at]);
          ref.erase(ref.begin() + at);
        }
        break;
      case 5: {
        uint32_t m = rng() % (n + 5);
        list.resize(m);
        ref.resize(m, 0);
        break;
      }
      case 6:
        list.reverse();
        std::reverse(ref.begin(), ref.end());
        break;
      case 7:
        // Never below the length, so the contents must stay as they are.
        list.setCapacity(n + rng() % 3);
        break;
    }
    // Stops at the first difference, since later steps would build on lists that no longer agree.
    ASSERT_EQ(contents(list), ref) << "step " << step;
  }
}

}  // namespace
}  // namespace qz
