#include "memory/heap/PageHeap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "memory/heap/EnterFrame.h"
#include "memory/platform/VmPlatform.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

using test::TestHeap;
using Change = std::pair<MemoryStatus, MemoryStatus>;
constexpr size_t kHeapPage = PageHeap::kPageSize;
constexpr Change kFreeRequest{MemoryStatus::None, MemoryStatus::None};

// Records every call; optionally runs an action (e.g. "free" external memory).
class RecordingListener : public MemoryStatusListener {
 public:
  explicit RecordingListener(std::vector<std::pair<int, Change>>* log = nullptr, int id = 0) : log_(log), id_(id) {}
  void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) override {
    changes.emplace_back(oldStatus, newStatus);
    if (log_) log_->emplace_back(id_, Change{oldStatus, newStatus});
    if (action && oldStatus == MemoryStatus::None) action();
  }
  std::vector<Change> changes;
  std::function<void()> action;

 private:
  std::vector<std::pair<int, Change>>* log_;
  int id_;
};

// Heap size in pages made up of the table pages plus external memory.
void growExternallyTo(PageHeap& heap, size_t pages) {
  heap.addExternalMemory((pages - heap.heapSize()) * kHeapPage);
}

class PageHeapTest : public test::TestHeapFixture {};

TEST_F(PageHeapTest, CreationExpandsByTheInitialSize) {
  EXPECT_EQ(heap().heapSize(), 256u);
  EXPECT_EQ(heap().status(), MemoryStatus::Normal);
  EXPECT_EQ(heap().enteredFrameCount(), 1);
  EXPECT_EQ(PageHeap::instance(), &heap());
  EXPECT_NE(heap().fixedMalloc(), nullptr);
}

TEST_F(PageHeapTest, AllocPagesHonoursZeroingAlignmentAndFree) {
  char* p = static_cast<char*>(heap().allocPages(3, PageHeap::kExpand | PageHeap::kZero, 4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (4 * kHeapPage), 0u);
  EXPECT_EQ(p[0] | p[3 * kHeapPage - 1], 0);
  std::memset(p, 0x77, 3 * kHeapPage);
  heap().lockHeap();
  EXPECT_EQ(heap().blockSize(p), 3u);
  heap().unlockHeap();
  size_t inUse = heap().pagesInUse();
  heap().freePages(p);
  EXPECT_EQ(heap().pagesInUse(), inUse - 3);
  char* q = static_cast<char*>(heap().allocPages(3, PageHeap::kExpand | PageHeap::kZero, 4));
  EXPECT_EQ(q[0] | q[kHeapPage + 5], 0);  // the freed pages come back zeroed
  heap().freePages(q);
  heap().freePages(nullptr);  // ignored
  EXPECT_EQ(heap().allocPages(0), nullptr);
}

TEST_F(PageHeapTest, RequestThatMayFailReturnsNullBeyondTheHardLimit) {
  heap().setHardLimit(300);
  void* most = heap().allocPages(200, PageHeap::kExpand | PageHeap::kCanFail);
  ASSERT_NE(most, nullptr);
  EXPECT_EQ(heap().allocPages(100, PageHeap::kExpand | PageHeap::kCanFail), nullptr);
  EXPECT_EQ(heap().allocPages(1000, PageHeap::kExpand | PageHeap::kCanFail), nullptr);
  EXPECT_EQ(heap().status(), MemoryStatus::Normal);
  void* p = heap().allocPages(20, PageHeap::kExpand | PageHeap::kCanFail);
  EXPECT_NE(p, nullptr);
  heap().freePages(p);
  heap().freePages(most);
}

TEST_F(PageHeapTest, HardLimitAsksListenersForTheShortfallDownToNineTenths) {
  heap().setHardLimit(1000);
  std::vector<std::pair<int, Change>> log;
  RecordingListener first(&log, 1), second(&log, 2), third(&log, 3);
  first.action = [&] { heap().removeExternalMemory(50 * kHeapPage); };
  second.action = [&] { heap().removeExternalMemory(60 * kHeapPage); };
  heap().addStatusListener(&first);
  heap().addStatusListener(&second);
  heap().addStatusListener(&third);
  // 1001 pages: the request is for 1 + 100 pages; 50 is not enough, 110 is.
  growExternallyTo(heap(), 1001);
  EXPECT_EQ(heap().heapSize(), 891u);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], std::make_pair(1, kFreeRequest));
  EXPECT_EQ(log[1], std::make_pair(2, kFreeRequest));
  EXPECT_EQ(heap().status(), MemoryStatus::Normal);
  for (auto* l : {&first, &second, &third}) heap().removeStatusListener(l);
}

TEST_F(PageHeapTest, HardLimitStillExceededIsTheAbort) {
  heap().setHardLimit(1000);
  RecordingListener listener;
  heap().addStatusListener(&listener);
  EXPECT_THROW(growExternallyTo(heap(), 1001), AbortUnwind);
  EXPECT_EQ(heap().status(), MemoryStatus::Aborted);
  EXPECT_EQ(listener.changes, std::vector<Change>{kFreeRequest});  // (3, 3) only when the frame is left
  testHeap().leave();
  EXPECT_EQ(listener.changes, (std::vector<Change>{kFreeRequest, {MemoryStatus::Aborted, MemoryStatus::Aborted}}));
  EXPECT_EQ(PageHeap::instance(), nullptr);  // the last frame out tore it down
}

TEST_F(PageHeapTest, SoftLimitAsksForTheExcessThenChangesStatusOnce) {
  heap().setSoftLimit(300);
  RecordingListener listener;
  size_t sizeAtRequest = 0;
  listener.action = [&] { sizeAtRequest = heap().heapSize(); };
  heap().addStatusListener(&listener);
  growExternallyTo(heap(), 310);
  EXPECT_EQ(sizeAtRequest, 310u);
  EXPECT_EQ(listener.changes, (std::vector<Change>{kFreeRequest, {MemoryStatus::Normal, MemoryStatus::SoftLimit}}));
  EXPECT_EQ(heap().status(), MemoryStatus::SoftLimit);
  // Further growth neither asks again nor repeats the status change.
  heap().addExternalMemory(5 * kHeapPage);
  EXPECT_EQ(listener.changes.size(), 2u);
  // A request that may fail is refused while at the soft limit.
  EXPECT_EQ(heap().allocPages(1, PageHeap::kExpand | PageHeap::kCanFail), nullptr);
  // Back under the limit: Normal again.
  heap().removeExternalMemory(20 * kHeapPage);
  EXPECT_EQ(heap().status(), MemoryStatus::Normal);
  EXPECT_EQ(listener.changes.back(), Change(MemoryStatus::SoftLimit, MemoryStatus::Normal));
  heap().removeStatusListener(&listener);
}

TEST_F(PageHeapTest, FreeRequestsRotateThroughListeners) {
  std::vector<std::pair<int, Change>> log;
  RecordingListener a(&log, 1), b(&log, 2), c(&log, 3);
  heap().addExternalMemory(100 * kHeapPage);
  a.action = [&] { heap().removeExternalMemory(10 * kHeapPage); };
  for (auto* l : {&a, &b, &c}) heap().addStatusListener(l);
  heap().lockHeap();
  heap().freeMemory(5);  // a frees 10 pages: satisfied
  heap().unlockHeap();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].first, 1);
  log.clear();
  heap().lockHeap();
  heap().freeMemory(1000);  // starts with b, walks c, wraps to a
  heap().unlockHeap();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].first, 2);
  EXPECT_EQ(log[1].first, 3);
  EXPECT_EQ(log[2].first, 1);
  log.clear();
  a.action = nullptr;
  heap().lockHeap();
  heap().freeMemory(1000);  // the wrapped walk ended after a: b is next
  heap().unlockHeap();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].first, 2);
  for (auto* l : {&a, &b, &c}) heap().removeStatusListener(l);
}

TEST_F(PageHeapTest, FullWalkFromTheFirstListenerLeavesTheCursorThere) {
  std::vector<std::pair<int, Change>> log;
  RecordingListener a(&log, 1), b(&log, 2), c(&log, 3);
  for (auto* l : {&a, &b, &c}) heap().addStatusListener(l);
  heap().freeMemoryBytes(0xFFFFFFFFu);
  heap().freeMemoryBytes(0xFFFFFFFFu);
  ASSERT_EQ(log.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(log[i].first, static_cast<int>(i % 3) + 1) << i;
  for (auto* l : {&a, &b, &c}) heap().removeStatusListener(l);
}

TEST_F(PageHeapTest, ListenerRemovingItselfDoesNotDisturbTheWalk) {
  std::vector<std::pair<int, Change>> log;
  RecordingListener a(&log, 1), b(&log, 2), c(&log, 3);
  b.action = [&] { heap().removeStatusListener(&b); };
  for (auto* l : {&a, &b, &c}) heap().addStatusListener(l);
  heap().freeMemoryBytes(0xFFFFFFFFu);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].first, 3);
  log.clear();
  heap().freeMemoryBytes(0xFFFFFFFFu);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].first, 1);
  EXPECT_EQ(log[1].first, 3);
  heap().removeStatusListener(&a);
  heap().removeStatusListener(&c);
}

TEST_F(PageHeapTest, ReleaseMemoryForAbortsOnTheSecondAttempt) {
  RecordingListener listener;
  heap().addStatusListener(&listener);
  heap().releaseMemoryFor(10000, 0);
  EXPECT_EQ(listener.changes, std::vector<Change>{kFreeRequest});
  EXPECT_THROW(heap().releaseMemoryFor(10000, 1), AbortUnwind);
  EXPECT_EQ(heap().status(), MemoryStatus::Aborted);
  EXPECT_FALSE(heap().heapLockHeldByThisThread());
  heap().removeStatusListener(&listener);
}

TEST_F(PageHeapTest, AbortLogsAndRunsTheFramesUnwinds) {
  static std::string captured;
  captured.clear();
  setLogOutputHook([](const char* text) { captured += text; });
  heap().setHardLimit(300);
  EXPECT_THROW(heap().allocPages(1000), AbortUnwind);
  setLogOutputHook(nullptr);
  EXPECT_EQ(captured, "error: out of memory\n");
  EXPECT_FALSE(heap().heapLockHeldByThisThread());
}

TEST_F(PageHeapTest, TooLargeAndInconsistentHeapWriteTheirTextThenAbort) {
  static std::string captured;
  captured.clear();
  setLogOutputHook([](const char* text) { captured += text; });
  EXPECT_THROW(heap().abortInconsistentHeap("Failed to abort"), AbortUnwind);
  setLogOutputHook(nullptr);
  EXPECT_EQ(captured, "Inconsistent heap state: Failed to abort\nerror: out of memory\n");
}

// Blocks a thread inside its frame until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool open = false;
  void enterAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
  }
  void waitInside() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(PageHeapAbortTest, AbortedHeapGoesWithTheLastFrameAndRefusesNewEntries) {
  TestHeap testHeap(TestHeap::config(/*hardLimit=*/400));
  RecordingListener listener;
  testHeap.heap()->addStatusListener(&listener);
  Gate gate;
  bool waiterResult = false;
  std::thread waiter([&] { waiterResult = runEntered([&] { gate.enterAndWait(); }); });
  gate.waitInside();
  EXPECT_EQ(testHeap.heap()->enteredFrameCount(), 2);

  bool aborterResult = true;
  std::thread aborter([&] { aborterResult = runEntered([] { PageHeap::instance()->allocPages(1000); }); });
  aborter.join();
  EXPECT_FALSE(aborterResult);
  // The aborting thread's frame was the first left: listeners told once,
  // after the free-memory requests that came before the abort.
  ASSERT_FALSE(listener.changes.empty());
  EXPECT_EQ(listener.changes.back(), Change(MemoryStatus::Aborted, MemoryStatus::Aborted));
  const size_t changesAtAbort = listener.changes.size();
  ASSERT_NE(PageHeap::instance(), nullptr);

  // A thread without a frame is refused.
  bool ran = false;
  std::thread late([&] { EXPECT_FALSE(runEntered([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);

  gate.release();
  waiter.join();
  EXPECT_TRUE(waiterResult);  // its work finished normally
  ASSERT_NE(PageHeap::instance(), nullptr);  // the test thread is still inside
  EXPECT_EQ(PageHeap::instance()->enteredFrameCount(), 1);
  testHeap.leave();
  EXPECT_EQ(PageHeap::instance(), nullptr);
  EXPECT_EQ(listener.changes.size(), changesAtAbort);
}

TEST(PageHeapAbortTest, SettingsHolderKeepsAnAbortedHeapAlive) {
  TestHeap testHeap(TestHeap::config(/*hardLimit=*/400));
  testHeap.heap()->addSettingsHolder();
  EXPECT_THROW(testHeap.heap()->allocPages(1000), AbortUnwind);
  testHeap.leave();
  ASSERT_NE(PageHeap::instance(), nullptr);
  PageHeap::instance()->removeSettingsHolder();
}

// What must still happen after an abort (a player shut down, its objects freed) is let in where ordinary work is
// refused: the shut-down entry registers a frame of its own, and the last frame out still tears the heap down.
TEST(PageHeapAbortTest, AShutDownEntryIsLetInAfterTheAbortAndItsFrameIsTheLastOut) {
  TestHeap testHeap(TestHeap::config(/*hardLimit=*/400));
  testHeap.heap()->addSettingsHolder();
  EXPECT_THROW(testHeap.heap()->allocPages(1000), AbortUnwind);
  testHeap.leave();
  ASSERT_NE(PageHeap::instance(), nullptr);
  ASSERT_TRUE(isHeapUnavailable());
  bool ordinary = false, shutDown = false;
  EXPECT_FALSE(runEntered([&] { ordinary = true; }));
  EXPECT_TRUE(runEntered(
      [&] {
        shutDown = true;
        EXPECT_TRUE(EnterFrame::current() && EnterFrame::current()->isRegistered());
        EXPECT_EQ(PageHeap::instance()->enteredFrameCount(), 1);
        void* block = PageHeap::instance()->allocPages(1);
        PageHeap::instance()->freePages(block);
        PageHeap::instance()->removeSettingsHolder();
      },
      HeapEntry::Mode::ShutDown));
  EXPECT_FALSE(ordinary);
  EXPECT_TRUE(shutDown);
  EXPECT_EQ(PageHeap::instance(), nullptr);
  // With no heap there is nothing to shut down in.
  EXPECT_FALSE(runEntered([&] { shutDown = false; }, HeapEntry::Mode::ShutDown));
  EXPECT_TRUE(shutDown);
}

TEST(PageHeapAbortTest, NoHeapMeansNoEntry) {
  ASSERT_EQ(PageHeap::instance(), nullptr);
  EXPECT_TRUE(isHeapUnavailable());
  bool ran = false;
  EXPECT_FALSE(runEntered([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

// Death tests read standard error; the log goes to standard output.
void logToStderr(const char* text) { std::fputs(text, stderr); }

using PageHeapDeathTest = ::testing::Test;

TEST_F(PageHeapDeathTest, AbortWithoutAFrameEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setLogOutputHook(logToStderr);
        initMemorySystemGlobals();
        PageHeapConfig config = TestHeap::config(/*hardLimit=*/300);
        PageHeap* heap = PageHeap::create(config);
        heap->allocPages(1000);  // no EnterFrame on this thread
      },
      "error: out of memory");
}

TEST_F(PageHeapDeathTest, ConfiguredExitCodeEndsTheProcessWithIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setLogOutputHook(logToStderr);
        PageHeapConfig config = TestHeap::config(/*hardLimit=*/300);
        config.oomExitCode = 128;
        TestHeap testHeap(config);  // even with a frame
        testHeap.heap()->allocPages(1000);
      },
      ::testing::ExitedWithCode(128), "error: out of memory");
}

TEST(PageHeapFiguresTest, PrivateResidentPagesCountsTouchedMemory) {
  size_t before = privateResidentPages();
  EXPECT_GT(before, 0u);
  // A fresh mapping, so that no allocator can hand back pages that were
  // resident already. The figure also holds the clean file pages of the
  // program and of the shared runtime library (about 45 MB of them in the
  // sanitizer build), which turn shared while another process maps the same
  // files and which the kernel may drop, so the mapping is large against
  // that drift: its quarter is more than all of them.
  const size_t pages = 65536;
  const size_t bytes = pages * kHeapPage;
  void* fresh = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(fresh, MAP_FAILED);
  std::memset(fresh, 1, bytes);
  EXPECT_GE(privateResidentPages() + pages / 4, before + pages);
  ::munmap(fresh, bytes);
}

}  // namespace
}  // namespace qz
