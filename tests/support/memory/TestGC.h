#pragma once
// Test support: a small known collector world (page heap, GC, entered
// scope) and object kinds that exist only for tests, with counters.
//
//   class MyTest : public qz::test::TestGCFixture {};
//   TEST_F(MyTest, X) { auto* n = TestNode::make(gc()); ... stats().finalized ... }

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "memory/gc/GC.h"
#include "support/memory/TestHeap.h"

namespace qz::test {

/// Counters the test object kinds bump; reset by the fixture.
struct TestGCCounters {
  uint64_t constructed = 0;
  uint64_t destroyed = 0;
  uint64_t badCanary = 0;  ///< destructor saw a broken canary (freed-while-live or double finalize)
  void (*onDestroy)(uint64_t id) = nullptr;  ///< called by every test object's destructor
};
TestGCCounters& testCounters();

constexpr uint64_t kTestCanary = 0x5AFEC0DE5AFEC0DEull;

/// Finalizable, exactly traced node with two pointer fields and a payload.
struct TestNode : FinalizableObject {
  static TestNode* make(GC* gc, uint64_t id, size_t extraBytes = 0);
  ~TestNode() override;
  bool trace(GC* gc, size_t cursor) override;
  uint64_t canary = kTestCanary;
  uint64_t id = 0;
  BarrierPointer<TestNode> left;
  BarrierPointer<TestNode> right;
  BarrierPointer<void> extra;                ///< any collected object (traced by shadeObject)
  CountedBarrierPointer<struct TestCounted> counted;
};

/// Reference-counted object with one counted child.
struct TestCounted : RefCountedObject {
  static TestCounted* make(GC* gc, uint64_t id, size_t extraBytes = 0);
  ~TestCounted() override;
  bool trace(GC* gc, size_t cursor) override;
  uint64_t canary = kTestCanary;
  uint64_t id = 0;
  CountedBarrierPointer<TestCounted> child;
};

/// A collector over a fresh test page heap, entered for its lifetime.
class TestGC {
 public:
  explicit TestGC(const GCConfig& config = GCConfig::defaults(), const PageHeapConfig& heapConfig = TestHeap::config());
  ~TestGC();
  GC* gc() const { return gc_.get(); }

 private:
  TestHeap heap_;
  std::unique_ptr<GC> gc_;
  std::unique_ptr<GCEnterScope> scope_;
};

/// Fixture: one TestGC per test. Override gcConfig() for another mode.
class TestGCFixture : public ::testing::Test {
 protected:
  virtual GCConfig gcConfig() const { return GCConfig::defaults(); }
  void SetUp() override;
  void TearDown() override;
  GC* gc() const { return world_->gc(); }
  const GCStats& stats() const { return gc()->stats(); }
  TestGCCounters& counters() { return testCounters(); }

 private:
  std::unique_ptr<TestGC> world_;
};

}  // namespace qz::test
