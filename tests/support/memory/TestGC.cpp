/*
 * Gives the test object kinds counted lives and builds the collector world they live in. make()
 * and the destructors report to one process-wide counter set, which SetUp() replaces with a fresh
 * one before it builds a world, so each fixture test starts from zero and without a hook.
 */
#include "support/memory/TestGC.h"

namespace qz::test {

TestGCCounters& testCounters() {
  static TestGCCounters c;
  return c;
}

TestNode* TestNode::make(GC* gc, uint64_t id, size_t extraBytes) {
  auto* n = new (gc, HoldsPointers | ExactTrace, extraBytes) TestNode();
  n->id = id;
  ++testCounters().constructed;
  return n;
}

TestNode::~TestNode() {
  if (canary != kTestCanary) ++testCounters().badCanary;
  canary = 0;
  counted.clear();
  ++testCounters().destroyed;
  if (testCounters().onDestroy) testCounters().onDestroy(id);
}

// Shades all four pointer fields because make() allocates with ExactTrace: a pointer field added
// to TestNode has to be shaded here as well.
bool TestNode::trace(GC* gc, size_t) {
  gc->shadeObject(left.get());
  gc->shadeObject(right.get());
  gc->shadeObject(extra.get());
  gc->shadeObject(counted.get());
  return false;
}

TestCounted* TestCounted::make(GC* gc, uint64_t id, size_t extraBytes) {
  auto* c = new (gc, ExactTrace, extraBytes) TestCounted();
  c->id = id;
  ++testCounters().constructed;
  return c;
}

TestCounted::~TestCounted() {
  if (canary != kTestCanary) ++testCounters().badCanary;
  canary = 0;
  child.clear();
  ++testCounters().destroyed;
  if (testCounters().onDestroy) testCounters().onDestroy(id);
}

bool TestCounted::trace(GC* gc, size_t) {
  gc->shadeObject(child.get());
  return false;
}

TestGC::TestGC(const GCConfig& config, const PageHeapConfig& heapConfig) : heap_(heapConfig) {
  gc_ = std::make_unique<GC>(heap_.heap(), config);
  scope_ = std::make_unique<GCEnterScope>(gc_.get());
}

TestGC::~TestGC() {
  // The scope holds a pointer to the collector, so it goes first; heap_, a member, is destroyed
  // after this body, once the collector is gone.
  scope_.reset();
  gc_.reset();
}

void TestGCFixture::SetUp() {
  testCounters() = TestGCCounters{};
  world_ = std::make_unique<TestGC>(gcConfig());
}

// A hook the test set reads the test's locals, which are gone here (a failed
// assertion returns before the test clears it): the teardown's finalizers run
// without it.
void TestGCFixture::TearDown() {
  testCounters().onDestroy = nullptr;
  world_.reset();
}

}  // namespace qz::test
