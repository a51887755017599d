/*
 * Checks the growth, lookup and release rules of the program cache's hash table and of the
 * growable array, with no GL context involved. Values that count their destruction stand in for
 * programs, so a leak or a double release shows up as a wrong number. The sizes asserted are
 * exact, so a change of growth policy has to change these tests too.
 */
#include <gtest/gtest.h>

#include <memory>

#include "render/gl/ProgramCache.h"

namespace qz::gl {
namespace {

// A cached value that counts its own destruction, as a program would be
// deleted with its entry.
struct CountedProgram {
  explicit CountedProgram(int* d) : deaths(d) {}
  // Taking the counter from the source means a value moved through temporaries or a rehash counts
  // one death, when its last holder goes.
  CountedProgram(CountedProgram&& o) noexcept : deaths(o.deaths) { o.deaths = nullptr; }
  ~CountedProgram() {
    if (deaths) ++*deaths;
  }
  int* deaths;
};

ProgramCacheKey cacheKey(uint32_t a, uint32_t b, uint32_t c) { return ProgramCacheKey{a, b, c, false, {}}; }

TEST(ProgramCacheTable, GrowsAtHalfLoadBeforeStoring) {
  int deaths = 0;
  ProgramCacheTable<CountedProgram> table;
  EXPECT_EQ(table.bucketCount(), 16u);
  EXPECT_EQ(table.find(cacheKey(1, 2, 3)), nullptr);
  for (uint32_t i = 0; i < 17; ++i) {
    uint64_t before = table.bucketCount();
    ASSERT_TRUE(table.insert(CountedProgram(&deaths), cacheKey(i, i * 7, 0)));
    // The 9th insert doubles to 32, the 17th to 64.
    uint64_t expected = i < 8 ? 16 : i < 16 ? 32 : 64;
    EXPECT_EQ(table.bucketCount(), expected) << i << " from " << before;
  }
  EXPECT_EQ(table.bucketCount(), 64u);
  EXPECT_EQ(table.entryCount(), 17u);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_NE(table.find(cacheKey(i, i * 7, 0)), nullptr) << i;
  // The emptied temporaries are gone by now and the table has grown twice, yet no live value may
  // have been destroyed.
  EXPECT_EQ(deaths, 0);
  table.clear();
  EXPECT_EQ(deaths, 17);
  EXPECT_EQ(table.bucketCount(), 16u);
  EXPECT_EQ(table.entryCount(), 0u);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(table.find(cacheKey(i, i * 7, 0)), nullptr);
}

TEST(ProgramCacheTable, KeysHashAlikeButDiffer) {
  ProgramCacheKey a = cacheKey(1, 2, 3), b = cacheKey(3, 2, 1);
  // Swapping words 1 and 3 leaves the hash unchanged, so a lookup can't rely on the hash and must
  // compare whole keys.
  EXPECT_EQ(hashProgramKey(a), hashProgramKey(b));
  EXPECT_FALSE(programKeysEqual(a, b));
  ProgramCacheKey one{1, 2, 3, true, {5}}, two{1, 2, 3, true, {5, 0}};
  EXPECT_FALSE(programKeysEqual(one, two));
  EXPECT_TRUE(programKeysEqual(one, ProgramCacheKey{1, 2, 3, true, {5}}));
  // A stored key without extra words answers only queries without them.
  EXPECT_FALSE(programKeysEqual(a, one));
  EXPECT_FALSE(programKeysEqual(one, a));
  // Word 0 unshifted cancels itself; word 1 is shifted by one both ways.
  EXPECT_EQ(hashProgramKey(ProgramCacheKey{0, 0, 0, true, {1, 1}}), (1u >> 1) ^ (1u << 1));

  int deaths = 0;
  ProgramCacheTable<CountedProgram> table;
  table.insert(CountedProgram(&deaths), a);
  EXPECT_EQ(table.find(one), nullptr);
  table.insert(CountedProgram(&deaths), one);
  EXPECT_NE(table.find(one), nullptr);
  EXPECT_EQ(table.find(two), nullptr);
  EXPECT_NE(table.find(a), table.find(one));
}

TEST(GrowableArray, ReservesSixteenThenDoubles) {
  GrowableArray<uint16_t> a;
  a.append(uint16_t(7));
  EXPECT_EQ(a.capacity(), 16u);
  EXPECT_EQ(a.count(), 1u);
  // With these 15 the count is 16, which would just fit, but the array has doubled already. Adding
  // 40 more makes 56, hence 64.
  for (uint16_t i = 0; i < 15; ++i) a.append(i);
  EXPECT_EQ(a.capacity(), 32u);
  EXPECT_EQ(a[0], 7);
  EXPECT_EQ(a[15], 14);
  std::vector<uint16_t> many(40, 3);
  a.append(many.data(), 40);
  EXPECT_EQ(a.capacity(), 64u);
  EXPECT_EQ(a.count(), 56u);
  a.clear();
  EXPECT_EQ(a.capacity(), 0u);
  EXPECT_EQ(a.count(), 0u);
  EXPECT_THROW(a.reserve(0x1'0000'0000ull), std::length_error);
}

}  // namespace
}  // namespace qz::gl
