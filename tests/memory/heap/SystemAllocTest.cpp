#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/MemProtect.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/internal/FixedBlock.h"
#include "support/memory/TestHeap.h"

// Impossible requests must come back as null rather than end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace qz {
namespace {

constexpr size_t kImpossible = size_t(1) << 62;

#if defined(QZ_SANITIZE)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class CountingListener : public MemoryStatusListener {
 public:
  void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) override {
    if (oldStatus == MemoryStatus::None && newStatus == MemoryStatus::None) ++freeRequests;
    if (onRequest) onRequest();
  }
  int freeRequests = 0;
  void (*onRequest)() = nullptr;
};

class SystemAllocTest : public test::TestHeapFixture {};

TEST_F(SystemAllocTest, RuntimeAllocBasics) {
  auto* p = static_cast<unsigned char*>(runtimeAlloc(300, kAllocZero));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  runtimeFree(p);
  void* empty = runtimeAlloc(0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(freeIfNotNull(empty), nullptr);
  EXPECT_EQ(freeIfNotNull(nullptr), nullptr);
  runtimeFree(nullptr);
}

TEST_F(SystemAllocTest, MayFailReturnsNullWithoutAskingListeners) {
  CountingListener listener;
  heap().addStatusListener(&listener);
  EXPECT_EQ(runtimeAlloc(kImpossible, kAllocMayFail), nullptr);
  EXPECT_EQ(listener.freeRequests, 0);
  heap().removeStatusListener(&listener);
}

TEST_F(SystemAllocTest, FailureAsksOnceThenAborts) {
  CountingListener listener;
  heap().addStatusListener(&listener);
  EXPECT_THROW(runtimeAlloc(kImpossible), AbortUnwind);
  EXPECT_EQ(listener.freeRequests, 1) << "exactly one free-memory request before the abort";
  EXPECT_EQ(heap().status(), MemoryStatus::Aborted);
  heap().removeStatusListener(&listener);
}

// Address space held back so that the listener can give it up.
void* gBallast = nullptr;
constexpr size_t kBallast = 64u << 20;

void dropBallast() {
  if (gBallast) munmap(gBallast, kBallast);
  gBallast = nullptr;
}

TEST_F(SystemAllocTest, RetrySucceedsAfterTheListenerFreesMemory) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not mix with the sanitizer's shadow memory";
  // A fresh process: address space reserved by earlier tests of this program
  // would serve the request without asking the listener.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CountingListener listener;
        listener.onRequest = dropBallast;
        heap().addStatusListener(&listener);
        gBallast = mmap(nullptr, kBallast, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (gBallast == MAP_FAILED) _exit(2);
        // Leave 32 MB of address space: a 48 MB request fails until the
        // 64 MB ballast goes.
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
        std::fclose(statm);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = size_t(pages) * size_t(sysconf(_SC_PAGESIZE)) + (32u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
        void* p = runtimeAlloc(48u << 20);
        _exit(p && listener.freeRequests == 1 && !gBallast ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(SystemAllocTest, MallocStyleFunctions) {
  // calloc of nothing is one byte: an 8-byte item.
  void* none = fixedCallocC(0, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(none), 8u);

  auto* zeroed = static_cast<unsigned char*>(fixedCallocC(10, 30));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0);

  auto* p = static_cast<unsigned char*>(fixedMallocC(100));
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  auto* smaller = static_cast<unsigned char*>(fixedReallocC(p, 50));
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(smaller), 56u);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(smaller[i], i);

  auto* larger = static_cast<unsigned char*>(fixedReallocC(smaller, 9000));
  EXPECT_EQ(FixedMalloc::instance()->pagedSize(larger), 12288u);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(larger[i], i);
  auto* back = static_cast<unsigned char*>(fixedReallocC(larger, 20));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(back[i], i);

  void* fresh = fixedReallocC(nullptr, 30);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(fresh), 32u);

  for (void* q : {none, static_cast<void*>(zeroed), static_cast<void*>(back), fresh}) fixedFreeC(q);
  fixedFreeC(nullptr);
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), 0u);
}

TEST_F(SystemAllocTest, ReallocFreeIsDeferredInsideAScope) {
  MemProtectScope scope;
  void* p = fixedMallocC(40);
  void* q = fixedReallocC(p, 80);
  EXPECT_EQ(MemProtectList::current()->pendingCount(), 1u);
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), 40u + 80u);
  fixedFreeC(q);
}

TEST_F(SystemAllocTest, CallocOverflowTakesTheTooLargeAbort) {
  EXPECT_THROW(fixedCallocC(size_t(1) << 40, size_t(1) << 40), AbortUnwind);
}

TEST_F(SystemAllocTest, FixedNewAndDelete) {
  void* p = fixedNew(24);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(p), 24u);
  fixedDelete(p);
  fixedDelete(nullptr);
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), 0u);
}

}  // namespace
}  // namespace qz
