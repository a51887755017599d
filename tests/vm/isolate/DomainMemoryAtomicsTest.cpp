// The domain memory's compare-and-swap as scripts call it: alignment and
// range errors, and increments by several real threads that add up.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/isolate/ConcurrentClasses.h"
#include "vm/object/MethodEnv.h"

namespace qz {
namespace {

class DomainMemoryAtomicsTest : public test::BuiltinWorld {
 protected:
  DomainEnvironment* domain() { return env()->abc()->domainEnvironment(); }
  int32_t cas(uint32_t address, int32_t expected, int32_t value) {
    int32_t found = 0;
    inScript([&] { found = domainCompareAndSwap32(top(), domain(), address, expected, value); });
    return found;
  }
};

TEST_F(DomainMemoryAtomicsTest, SwapsOnlyWhatItExpectsAndAnswersWhatItFound) {
  const uint32_t size = domain()->domainMemorySize();
  ASSERT_GE(size, 8u);
  // The last whole word and the first.
  for (uint32_t address : {size - 4, 0u}) {
    EXPECT_EQ(cas(address, 0, 7), 0) << address;  // stored
    EXPECT_EQ(cas(address, 0, 9), 7) << address;  // refused: 7 was there
    EXPECT_EQ(cas(address, 7, -1), 7) << address;
    int32_t word;
    std::memcpy(&word, domain()->domainMemoryBase() + address, 4);
    EXPECT_EQ(word, -1) << address;
  }
}

TEST_F(DomainMemoryAtomicsTest, MisalignedOrOutsideAddressesAreRangeErrors) {
  const uint32_t size = domain()->domainMemorySize();
  for (uint32_t address : {2u, size - 3, size, 0xFFFFFFFCu}) {
    auto t = thrown([&] { (void)domainCompareAndSwap32(top(), domain(), address, 0, 1); });
    EXPECT_EQ(t.className, "RangeError") << address;
    EXPECT_EQ(t.id, 1506) << address;
  }
}

// Each thread adds one at a time through a compare-and-swap loop: an
// answer that claimed a swap the exchange did not make would lose counts.
TEST_F(DomainMemoryAtomicsTest, IncrementsOfSeveralThreadsAllCount) {
  constexpr int kThreads = 4, kEach = 20000;
  Toplevel* toplevel = top();
  DomainEnvironment* d = domain();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([=] {
      for (int i = 0; i < kEach; ++i) {
        for (;;) {
          const int32_t seen = __atomic_load_n(reinterpret_cast<int32_t*>(d->domainMemoryBase() + 16), __ATOMIC_SEQ_CST);
          if (domainCompareAndSwap32(toplevel, d, 16, seen, seen + 1) == seen) break;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  int32_t total;
  std::memcpy(&total, d->domainMemoryBase() + 16, 4);
  EXPECT_EQ(total, kThreads * kEach);
}

}  // namespace
}  // namespace qz
