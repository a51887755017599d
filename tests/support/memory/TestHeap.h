#pragma once
// Test support: a process page heap made for one test, with the test
// thread inside an EnterFrame for the heap's whole life.
//
//   TEST_F(MyTest, ...) uses qz::test::TestHeapFixture, or a test builds
//   `qz::test::TestHeap heap(qz::test::TestHeap::config(2000));` itself.
//
// An out-of-memory abort inside a test reaches the test as the exception
// qz::AbortUnwind (the fixture's frame is the outermost one): catch it with
// EXPECT_THROW, or run the work through qz::runEntered on another thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"

namespace qz::test {

class TestHeap {
 public:
  /// Defaults without the environment: initial size 256 pages, the given
  /// hard and soft limits (pages), unwind on out-of-memory (exit code 0).
  static PageHeapConfig config(uint64_t hardLimit = PageHeapConfig::kNoHardLimit, uint64_t softLimit = 0);

  /// Creates the heap (destroying a leftover one first) and enters a frame.
  /// While another TestHeap is alive (two test worlds at once), this one
  /// shares its heap and frame, and `config` is not used: the heap is the
  /// process's, and a new one would pull it from under the living one.
  explicit TestHeap(const PageHeapConfig& config = TestHeap::config());
  /// The last one alive leaves the frame, then destroys the heap if it
  /// still exists.
  ~TestHeap();
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;

  /// The heap; null after an abort tore it down.
  PageHeap* heap() const { return PageHeap::instance(); }
  /// The test thread's frame (valid while the heap was available at entry).
  EnterFrame& frame();
  /// Leaves the frame early (e.g. to see an aborted heap torn down); a
  /// shared frame is left for every TestHeap sharing it.
  void leave();
};

/// Fixture: one TestHeap per test. Override heapConfig() for limits.
class TestHeapFixture : public ::testing::Test {
 protected:
  virtual PageHeapConfig heapConfig() const { return TestHeap::config(); }
  void SetUp() override { testHeap_ = std::make_unique<TestHeap>(heapConfig()); }
  void TearDown() override { testHeap_.reset(); }

  PageHeap& heap() { return *testHeap_->heap(); }
  TestHeap& testHeap() { return *testHeap_; }

 private:
  std::unique_ptr<TestHeap> testHeap_;
};

}  // namespace qz::test
