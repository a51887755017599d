// Size classes, large objects and the address-to-object lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "memory/gc/GC.h"
#include "memory/gc/internal/Layout.h"
#include "memory/gc/internal/PageKindMap.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

// Checks where the collector places an object and how it finds its way back from an address inside
// one. The fixture's tests allocate on both sides of a size limit, then compare the usable size,
// the page offset, the header flags and what objectStartOf returns for chosen bytes. One test
// turns to marking, reading weak references after a collection to see which interior pointers kept
// their object. The last drives a PageKindMap directly, with no collector, through its change from
// one region to several.
class ObjectLookupTest : public test::TestGCFixture {};

struct SizeCase {
  size_t request;
  size_t usable;
};

TEST_F(ObjectLookupTest, RequestsRoundToTheSmallestClassOrWholePages) {
  // Each limit is tried at its exact size and one byte above: 1312 fits its class, while 1313 goes
  // up to 1968. Past 1968 the usable size is whole pages less a 48-byte header, so 4049 needs two
  // pages: 2 * 4096 - 48 = 8144.
  const SizeCase cases[] = {
      {1, 8}, {8, 8}, {9, 16}, {128, 128}, {129, 144}, {1312, 1312}, {1313, 1968}, {1968, 1968},
      {1969, 4048},  // one page of its own
      {4048, 4048}, {4049, 8144},
  };
  for (const SizeCase& c : cases) {
    void* p = gc()->alloc(c.request, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GC::sizeOf(p), c.usable) << "request " << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    bool large = c.request > GC::kMaxSmallSize;
    // Comparing with `large` tests both directions: a large object must start 48 bytes into its
    // page, and a small one must not.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096 == 48, large) << "request " << c.request;
  }
}

// A size and trailer whose sum wraps, or reaches 4 GiB, take the too-large abort instead of a small object.
TEST_F(ObjectLookupTest, ATrailerSumThatWrapsOrReaches4GiBTakesTheTooLargeAbort) {
  struct TrailerCase {
    size_t size;
    size_t extra;
  };
  // With a 64-bit size_t the first sum wraps to 8 and the last to 63, both of which look like
  // small requests; the middle one is exactly 4 GiB.
  const TrailerCase cases[] = {{16, ~size_t{0} - 7}, {16, (size_t{1} << 32) - 16}, {64, ~size_t{0}}};
  for (const TrailerCase& c : cases) {
    SCOPED_TRACE(c.extra);
    // The statement runs in a child process. Exit code 3 is reached only through the AbortUnwind
    // handler, so a normal return, which exits with 0, fails the test.
    EXPECT_EXIT(
        {
          try {
            (void)gc()->allocWithTrailer(c.size, c.extra, 0);
          } catch (const AbortUnwind&) {
            std::_Exit(3);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");
  }
  // An ordinary sum still succeeds: 16 + 24 = 40.
  EXPECT_EQ(GC::sizeOf(gc()->allocWithTrailer(16, 24, 0)), 40u);
}

TEST_F(ObjectLookupTest, SmallObjectsAreZeroFilledAndRefCountedImpliesPointersAndFinalize) {
  auto* p = static_cast<unsigned char*>(gc()->alloc(200, 0));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(p[i], 0);
  void* counted = gc()->alloc(64, RefCounted);
  EXPECT_EQ(pageHeaderOf(counted)->holdsPointers, 1);
  EXPECT_EQ(pageHeaderOf(counted)->counted, 1);
  EXPECT_TRUE(*objectBitsOf(counted) & objbits::kFinalizable);
  void* leaf = gc()->alloc(64, 0);
  EXPECT_EQ(pageHeaderOf(leaf)->holdsPointers, 0);
}

TEST_F(ObjectLookupTest, EveryByteOfASmallItemMapsToItsStart) {
  char* objs[3];
  for (auto& o : objs) o = static_cast<char*>(gc()->alloc(144, HoldsPointers));
  for (char* o : objs)
    for (size_t i = 0; i < 144; ++i) ASSERT_EQ(gc()->objectStartOf(o + i), o) << "offset " << i;
  // Clearing the low 12 bits gives the start of the 4096-byte page, where the block's header lies.
  char* page = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(objs[0]) & ~uintptr_t{4095});
  EXPECT_EQ(gc()->objectStartOf(page), nullptr) << "block header";
  EXPECT_EQ(gc()->objectStartOf(page + 40), nullptr);
}

TEST_F(ObjectLookupTest, InteriorAddressesOfALargeObjectMapToItsStart) {
  size_t size = 3 * 4096 - 48;  // exactly three pages
  char* o = static_cast<char*>(gc()->alloc(size, HoldsPointers));
  char* page = o - 48;
  EXPECT_EQ(gc()->objectStartOf(page), nullptr) << "large header";
  EXPECT_EQ(gc()->objectStartOf(page + 47), nullptr);
  // The first byte of the object, both sides of a page boundary, the first byte of the third page
  // and the object's last byte.
  for (size_t off : {size_t{48}, size_t{100}, size_t{4096}, size_t{8191}, size_t{8192}, size_t{12287}})
    EXPECT_EQ(gc()->objectStartOf(page + off), o) << "offset " << off;
  int local = 0;
  EXPECT_EQ(gc()->objectStartOf(&local), nullptr) << "not a page of the GC";
  EXPECT_EQ(gc()->objectStartOf(nullptr), nullptr);
}

TEST_F(ObjectLookupTest, EveryPageOfLongLargeObjectsMapsToItsOwnStart) {
  // Lengths around the four pages of a kind byte and the 32 of a kind word,
  // side by side, and one longer than a 128 MB region of the kind map (not
  // zero-filled, so its pages are never touched).
  const size_t pages[] = {2, 4, 5, 31, 32, 33, 36, 64, 65, 97, 3, 140 * 256};
  char* starts[std::size(pages)];
  for (size_t i = 0; i < std::size(pages); ++i) {
    starts[i] = static_cast<char*>(gc()->alloc(pages[i] * 4096 - 48, 0));
    ASSERT_NE(starts[i], nullptr);
  }
  for (size_t i = 0; i < std::size(pages); ++i) {
    char* page = starts[i] - 48;
    // 97 leaves remainder 1 when divided by 4 or 32, so successive probes of the longest object
    // still visit each position in a kind byte and a kind word.
    const size_t step = pages[i] > 1000 ? 97 : 1;
    for (size_t k = 0; k < pages[i]; k += step) {
      // On the first page the object begins after the 48-byte header; on later pages offset 8 is
      // already inside it.
      ASSERT_EQ(gc()->objectStartOf(page + k * 4096 + (k ? 8 : 48)), starts[i]) << pages[i] << " pages, page " << k;
    }
    // Checked apart from the loop, because steps of 97 stop at page 35793 of the longest object,
    // short of its last page, 35839.
    ASSERT_EQ(gc()->objectStartOf(page + pages[i] * 4096 - 1), starts[i]) << pages[i] << " pages, last byte";
  }
}

TEST_F(ObjectLookupTest, InteriorPointersKeepObjectsOnlyFromTheStack) {
  // A root (exact mode) pointing 16 bytes in does not keep a small object;
  // 8 bytes in does.
  auto* a = static_cast<char*>(gc()->alloc(64, HoldsPointers));
  auto* b = static_cast<char*>(gc()->alloc(64, HoldsPointers));
  void* slots[2] = {a + 16, b + 8};
  CollectorRoot root(gc(), slots, sizeof slots);
  GCWeakRef* cells[2] = {gc()->weakRefFor(a), gc()->weakRefFor(b)};
  // The cells are rooted too, so that they can still be read after the collection whether or not
  // their referents died.
  CollectorRoot cellRoot(gc(), cells, sizeof cells);
  a = b = nullptr;
  gc()->collect(false, true);
  EXPECT_EQ(cells[0]->get(), nullptr);
  EXPECT_NE(cells[1]->get(), nullptr);
  // The same interior word from a stack-like range keeps the object.
  auto* c = static_cast<char*>(gc()->alloc(64, HoldsPointers));
  void* stackSlot = c + 40;
  CollectorRoot stackRoot(gc(), &stackSlot, sizeof stackSlot, CollectorRoot::kStackLike);
  GCWeakRef* wc = gc()->weakRefFor(c);
  CollectorRoot wcRoot(gc(), &wc, sizeof wc);
  c = nullptr;
  gc()->collect(false, true);
  EXPECT_EQ(wc->get(), nullptr) << "stack-like roots are scanned in exact mode";
  // A word on the thread's stack pointing inside keeps the object.
  auto* d = static_cast<char*>(gc()->alloc(64, HoldsPointers));
  GCWeakRef* wd = gc()->weakRefFor(d);
  CollectorRoot wdRoot(gc(), &wd, sizeof wd);
  // Volatile makes the compiler really store the interior address in this frame; with d cleared,
  // that word is what the stack scan has to find.
  char* volatile onStack = d + 40;
  d = nullptr;
  gc()->collect(true, true);
  EXPECT_NE(wd->get(), nullptr);
  EXPECT_NE(onStack, nullptr);
}

TEST(PageKindMapTest, LeavingTheFirstRegionSwitchesToTheTreeOnce) {
  test::TestHeap heap;
  PageKindMap map(heap.heap());
  // The addresses serve only as keys. Shifting by 27 aligns them to 128 MB, so a and b fall in
  // different regions.
  uintptr_t a = uintptr_t{0x7000} << 27;   // some 128 MB region
  uintptr_t b = a + (uintptr_t{5} << 27);  // another one
  map.set(a, 1, kPageSmall);
  map.set(a + 4096, 2, kPageLargeFirst);
  EXPECT_TRUE(map.singleRegion());
  map.set(b, 1, kPageSmall);
  EXPECT_FALSE(map.singleRegion());
  // What was recorded before the switch must still be found after it.
  ASSERT_NE(map.lookup(a), nullptr);
  EXPECT_EQ(PageKindMap::kindIn(map.lookup(a), a), kPageSmall);
  EXPECT_EQ(PageKindMap::kindIn(map.lookup(a + 4096), a + 4096), kPageLargeFirst);
  EXPECT_EQ(PageKindMap::kindIn(map.lookup(b), b), kPageSmall);
  map.clear(a, 1);
  EXPECT_EQ(PageKindMap::kindIn(map.lookup(a), a), kPageNone);
  // A region where nothing was set has no entry at all, unlike the cleared page above, which reads
  // kPageNone.
  EXPECT_EQ(map.lookup(a + (uintptr_t{40} << 27)), nullptr);
  map.destroy();
}

}  // namespace
}  // namespace qz
