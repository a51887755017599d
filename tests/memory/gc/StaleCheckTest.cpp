// The stale-object check's build (QZ_GC_STALE_CHECK): an object kept only where the collector cannot see it is
// freed, and the first use of the stale pointer ends the process with the place that made the object.
#include <gtest/gtest.h>

#include <memory>

#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

#if defined(QZ_GC_STALE_CHECK)

// Made in a function of its own, so that the record's stack names it.
[[gnu::noinline]] TestNode* makeNodeForStaleHolder(GC* gc) { return TestNode::make(gc, 41); }
[[gnu::noinline]] TestCounted* makeCountedForStaleHolder(GC* gc) { return TestCounted::make(gc, 42); }

// Where the record's stack can be read by name: the sanitizer's symboliser names functions; the plain build
// names only the allocation's number.
#if defined(QZ_SANITIZE)
constexpr const char* kMadeAtNode = "allocation #[0-9]+, made at:(.|\n)*makeNodeForStaleHolder";
constexpr const char* kMadeAtCounted = "allocation #[0-9]+, made at:(.|\n)*makeCountedForStaleHolder";
#else
constexpr const char* kMadeAtNode = "stale collected object: .*allocation #[0-9]+, made at:";
constexpr const char* kMadeAtCounted = kMadeAtNode;
#endif

// A plain collected object held in a heap record the collector does not scan dies at the next collection that
// scans no stack; the call on it stops in the trap.
TEST(StaleCheckDeathTest, ACallOnAnObjectTheSweepFreedNamesWhereItWasMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        test::TestGC world;
        // A live neighbour keeps the block, so that the dead one's slot is freed in it, not its page returned.
        Rooted<TestNode*> neighbour(world.gc(), TestNode::make(world.gc(), 40));
        auto stale = std::make_unique<TestNode*>(makeNodeForStaleHolder(world.gc()));
        world.gc()->collect(false);
        (*stale)->trace(world.gc(), 0);
      },
      kMadeAtNode);
}

// A counted object of no count held by a plain root is freed by the reap at once; a read of it names its maker.
TEST(StaleCheckDeathTest, AReadOfAnObjectTheReapFreedNamesWhereItWasMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        test::TestGC world;
        Rooted<TestCounted*> neighbour(world.gc(), TestCounted::make(world.gc(), 40));
        auto holder = std::make_unique<TestCounted*>(makeCountedForStaleHolder(world.gc()));
        CollectorRoot plain(world.gc(), holder.get(), sizeof(TestCounted*));
        world.gc()->reap(false);
        (*holder)->trace(world.gc(), 0);
      },
      kMadeAtCounted);
}

// A rooted holder keeps the same object through the same reap, and its reads pass the check.
TEST(StaleCheckTest, ARootedHolderKeepsWhatAPlainRootLoses) {
  test::TestGC world;
  auto held = std::make_unique<Rooted<TestCounted*>>();
  *held = makeCountedForStaleHolder(world.gc());
  world.gc()->reap(false);
  world.gc()->collect(false);
  EXPECT_EQ(held->get()->id, 42u);
  EXPECT_EQ(held->get()->canary, test::kTestCanary);
}

#else

TEST(StaleCheckTest, NeedsTheCheckedBuild) { GTEST_SKIP() << "built without QZ_GC_STALE_CHECK"; }

#endif

}  // namespace
}  // namespace qz
