// Randomised mutator against a shadow model of the object graph: many
// incremental slices, barriers, zero-count reaps, weak references, explicit
// frees and finalisers. Fails on any object freed while reachable, any
// corrupted object, and any leak once everything is dropped. Some cases cut
// reaps short and make pushes on the mark stack fail now and then.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

std::unordered_set<uint64_t>* gDestroyed = nullptr;
// When set, every finaliser allocates: garbage, and now and then a finalizable
// node of its own (made during the sweep, it must survive that sweep).
GC* gAllocatingFinalizers = nullptr;
uint64_t gFinalizerAllocations = 0;
void recordDestroy(uint64_t id) {
  if (gDestroyed) gDestroyed->insert(id);
  if (GC* gc = gAllocatingFinalizers) {
    std::memset(gc->alloc(24 + id % 200, (id & 1) ? uint32_t{HoldsPointers} : 0u), 0x5C, 24);
    if (id % 7 == 0) TestNode::make(gc, 0, id % 40);
    ++gFinalizerAllocations;
  }
}

// A plain, conservatively scanned box: two words, the second a node pointer.
struct PlainBox {
  uint64_t canary;
  TestNode* node;
};

struct ModelNode {
  TestNode* ptr;
  uint64_t left = 0, right = 0, counted = 0, box = 0;  // ids, 0 = none
  size_t payload = 0;
};
struct ModelCounted {
  TestCounted* ptr;
  uint64_t child = 0;
  size_t payload = 0;
};
struct ModelBox {
  PlainBox* ptr;
  uint64_t node = 0;
};

class Mutator {
 public:
  static constexpr size_t kRoots = 64;
  static constexpr size_t kWeak = 32;

  explicit Mutator(GC* gc, uint32_t seed, bool boundedReaps = false)
      : gc_(gc), rng_(seed), boundedReaps_(boundedReaps) {
    roots_ = new TestNode*[kRoots]();
    rootIds_.assign(kRoots, 0);
    weak_ = new GCWeakRef*[kWeak]();
    weakIds_.assign(kWeak, 0);
    rootRange_ = new CollectorRoot(gc, roots_, kRoots * sizeof(TestNode*));
    weakRange_ = new CollectorRoot(gc, weak_, kWeak * sizeof(GCWeakRef*));
  }
  ~Mutator() {
    delete rootRange_;
    delete weakRange_;
    delete[] roots_;
    delete[] weak_;
  }

  static void fill(void* p, size_t n, uint64_t id) {
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(id * 31 + i);
  }
  static bool check(const void* p, size_t n, uint64_t id) {
    auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
      if (b[i] != static_cast<uint8_t>(id * 31 + i)) return false;
    return true;
  }
  static uint8_t* payloadOf(TestNode* n) { return reinterpret_cast<uint8_t*>(n + 1); }
  static uint8_t* payloadOf(TestCounted* c) { return reinterpret_cast<uint8_t*>(c + 1); }

  size_t pickSize() {
    // Mostly small, sometimes past the small-object limit.
    int r = static_cast<int>(rng_() % 100);
    if (r < 70) return rng_() % 64;
    if (r < 95) return rng_() % 1500;
    return 2000 + rng_() % 9000;
  }

  uint64_t newNode() {
    uint64_t id = nextId_++;
    size_t payload = pickSize();
    TestNode* n = TestNode::make(gc_, id, payload);
    fill(payloadOf(n), payload, id);
    nodes_[id] = ModelNode{n, 0, 0, 0, 0, payload};
    return id;
  }
  uint64_t newCounted() {
    uint64_t id = nextId_++;
    size_t payload = rng_() % 200;
    TestCounted* c = TestCounted::make(gc_, id, payload);
    fill(payloadOf(c), payload, id);
    counted_[id] = ModelCounted{c, 0, payload};
    return id;
  }

  // A node reachable from the roots: a root, then a few random steps.
  uint64_t randomReachable() {
    uint64_t id = rootIds_[rng_() % kRoots];
    for (int steps = static_cast<int>(rng_() % 4); id && steps > 0; --steps) {
      const ModelNode& m = nodes_.at(id);
      uint64_t next = (rng_() & 1) ? m.left : m.right;
      if (!next) break;
      id = next;
    }
    return id;
  }
  uint64_t randomReachableCounted() {
    uint64_t n = randomReachable();
    if (!n) return 0;
    uint64_t c = nodes_.at(n).counted;
    while (c && (rng_() & 1) && counted_.at(c).child) c = counted_.at(c).child;
    return c;
  }

  void step() {
    switch (rng_() % 14) {
      case 0:
      case 1: {  // new node into a root
        size_t slot = rng_() % kRoots;
        uint64_t id = newNode();
        roots_[slot] = nodes_[id].ptr;
        rootIds_[slot] = id;
        break;
      }
      case 2:
      case 3: {  // link a new node below a reachable one
        uint64_t parent = randomReachable();
        if (!parent) break;
        uint64_t id = newNode();
        linkChild(parent, id, rng_() & 1);
        break;
      }
      case 4: {  // relink to another reachable node or null
        uint64_t parent = randomReachable();
        if (!parent) break;
        uint64_t target = (rng_() % 3) ? randomReachable() : 0;
        linkChild(parent, target, rng_() & 1);
        break;
      }
      case 5: {  // drop a root
        size_t slot = rng_() % kRoots;
        roots_[slot] = nullptr;
        rootIds_[slot] = 0;
        break;
      }
      case 6: {  // counted object on a node
        uint64_t parent = randomReachable();
        if (!parent) break;
        uint64_t c = (rng_() % 4) ? newCounted() : randomReachableCounted();
        ModelNode& m = nodes_.at(parent);
        m.ptr->counted.set(gc_, m.ptr, c ? counted_.at(c).ptr : nullptr);
        m.counted = c;
        break;
      }
      case 7: {  // counted child chain, through the at-address barrier
        uint64_t c = randomReachableCounted();
        if (!c) break;
        uint64_t child = (rng_() % 3) ? newCounted() : 0;
        ModelCounted& m = counted_.at(c);
        m.ptr->child.setAt(child ? counted_.at(child).ptr : nullptr);
        m.child = child;
        break;
      }
      case 8: {  // clear a node's counted field
        uint64_t parent = randomReachable();
        if (!parent) break;
        nodes_.at(parent).ptr->counted.clear();
        nodes_.at(parent).counted = 0;
        break;
      }
      case 9: {  // weak reference to a reachable node (also while a sweep is unfinished)
        uint64_t id = randomReachable();
        if (!id) break;
        size_t slot = rng_() % kWeak;
        weak_[slot] = gc_->weakRefFor(nodes_.at(id).ptr);
        weakIds_[slot] = id;
        EXPECT_EQ(weak_[slot]->get(), nodes_.at(id).ptr) << "a live node's new weak reference reads null";
        break;
      }
      case 10: {  // plain conservatively scanned box between nodes
        uint64_t parent = randomReachable();
        if (!parent) break;
        uint64_t target = randomReachable();
        auto* box = static_cast<PlainBox*>(gc_->alloc(sizeof(PlainBox), HoldsPointers));
        box->canary = test::kTestCanary;
        GC::storePointer(gc_, box, &box->node, target ? nodes_.at(target).ptr : nullptr);
        uint64_t boxId = nextId_++;
        boxes_[boxId] = ModelBox{box, target};
        ModelNode& m = nodes_.at(parent);
        m.ptr->extra.set(gc_, m.ptr, box);
        m.box = boxId;
        break;
      }
      case 11: {  // explicit free of a never-linked node
        uint64_t id = newNode();
        TestNode* n = nodes_[id].ptr;
        nodes_.erase(id);
        delete n;
        break;
      }
      case 12: {  // garbage
        size_t n = pickSize() + 1;
        void* p = gc_->alloc(n, (rng_() & 1) ? uint32_t{HoldsPointers} : 0u);
        std::memset(p, 0xAB, n);
        break;
      }
      case 13:
        if (rng_() % 50 == 0) {
          // The collector's own reaps are cut short; a caller's never.
          if (boundedReaps_ && (rng_() & 1)) gc_->zct()->reap(true, ZeroCountTable::kBoundedReapNanos);
          else gc_->reap(true);
        }
        if (rng_() % 400 == 0) gc_->collect(true, true);
        break;
    }
  }

  void linkChild(uint64_t parent, uint64_t child, bool left) {
    ModelNode& m = nodes_.at(parent);
    TestNode* c = child ? nodes_.at(child).ptr : nullptr;
    if (left) {
      m.ptr->left.set(gc_, m.ptr, c);
      m.left = child;
    } else {
      m.ptr->right.setAt(c);
      m.right = child;
    }
  }

  // Walks everything reachable in the model and checks the heap agrees.
  void verify() {
    if (gc_->isSweeping()) ++verifiedWhileSweeping_;
    ASSERT_NE(gcLargeObjectsForTesting(gc_), -1) << "the large objects' list is linked one way only";
    std::unordered_set<uint64_t> seen, seenCounted;
    std::vector<uint64_t> work;
    for (size_t i = 0; i < kRoots; ++i) {
      ASSERT_EQ(roots_[i], rootIds_[i] ? nodes_.at(rootIds_[i]).ptr : nullptr);
      if (rootIds_[i]) work.push_back(rootIds_[i]);
    }
    while (!work.empty()) {
      uint64_t id = work.back();
      work.pop_back();
      if (!seen.insert(id).second) continue;
      ASSERT_EQ(gDestroyed->count(id), 0u) << "node " << id << " freed while reachable";
      const ModelNode& m = nodes_.at(id);
      ASSERT_EQ(m.ptr->canary, test::kTestCanary) << "node " << id;
      ASSERT_EQ(m.ptr->id, id);
      ASSERT_TRUE(check(payloadOf(m.ptr), m.payload, id)) << "payload of node " << id;
      ASSERT_EQ(m.ptr->left.get(), m.left ? nodes_.at(m.left).ptr : nullptr);
      ASSERT_EQ(m.ptr->right.get(), m.right ? nodes_.at(m.right).ptr : nullptr);
      if (m.left) work.push_back(m.left);
      if (m.right) work.push_back(m.right);
      if (m.box) {
        const ModelBox& b = boxes_.at(m.box);
        ASSERT_EQ(m.ptr->extra.get(), b.ptr);
        ASSERT_EQ(b.ptr->canary, test::kTestCanary);
        ASSERT_EQ(b.ptr->node, b.node ? nodes_.at(b.node).ptr : nullptr);
        if (b.node) work.push_back(b.node);
      }
      for (uint64_t c = m.counted; c && seenCounted.insert(c).second; c = counted_.at(c).child) {
        ASSERT_EQ(gDestroyed->count(c), 0u) << "counted " << c << " freed while reachable";
        const ModelCounted& mc = counted_.at(c);
        ASSERT_EQ(mc.ptr->canary, test::kTestCanary);
        ASSERT_EQ(mc.ptr->id, c);
        ASSERT_TRUE(check(payloadOf(mc.ptr), mc.payload, c));
        ASSERT_GE(mc.ptr->refCount(), 1u);
        ASSERT_EQ(mc.ptr->child.get(), mc.child ? counted_.at(mc.child).ptr : nullptr);
      }
      ASSERT_EQ(m.ptr->counted.get(), m.counted ? counted_.at(m.counted).ptr : nullptr);
    }
    for (size_t i = 0; i < kWeak; ++i) {
      if (!weak_[i]) continue;
      void* r = weak_[i]->get();
      uint64_t id = weakIds_[i];
      if (seen.count(id)) {
        ASSERT_EQ(r, nodes_.at(id).ptr) << "weak reference to live node " << id << " cleared";
      }
      if (r) {
        ASSERT_EQ(gDestroyed->count(id), 0u);
        ASSERT_EQ(static_cast<TestNode*>(r)->canary, test::kTestCanary);
      }
    }
    // Forget model entries that can no longer be reached.
    for (auto it = nodes_.begin(); it != nodes_.end();) it = seen.count(it->first) ? std::next(it) : nodes_.erase(it);
    for (auto it = counted_.begin(); it != counted_.end();)
      it = seenCounted.count(it->first) ? std::next(it) : counted_.erase(it);
  }

  void dropAll() {
    for (size_t i = 0; i < kRoots; ++i) {
      roots_[i] = nullptr;
      rootIds_[i] = 0;
    }
  }
  void checkWeakCleared() {
    for (size_t i = 0; i < kWeak; ++i) {
      if (weak_[i]) {
        EXPECT_EQ(weak_[i]->get(), nullptr) << "weak reference " << weakIds_[i];
      }
    }
  }

 private:
  GC* gc_;
  std::mt19937 rng_;
  bool boundedReaps_;
  uint64_t nextId_ = 1;
  TestNode** roots_;
  std::vector<uint64_t> rootIds_;
  GCWeakRef** weak_;
  std::vector<uint64_t> weakIds_;
  CollectorRoot* rootRange_;
  CollectorRoot* weakRange_;
  std::unordered_map<uint64_t, ModelNode> nodes_;
  std::unordered_map<uint64_t, ModelCounted> counted_;
  std::unordered_map<uint64_t, ModelBox> boxes_;

 public:
  uint64_t verifiedWhileSweeping_ = 0;
};

struct StressCase {
  const char* name;
  GCMode mode;
  uint32_t initialPages;
  uint32_t seed;
  int steps;
  size_t sliceItems;  // 0: slices end by time only
  bool allocatingFinalizers = false;
  // Expect verifications while a sweep is unfinished and finishes that left
  // marking to slices (the mutator's barriers racing the finish).
  bool expectSplitFinish = false;
  uint32_t reapLimit = 0;       // bounded reaps stop after this many objects (0: by time)
  int failPushesEvery = 0;      // every so many steps while marking, a few pushes fail (0: never)
};
void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

class MutatorStressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(MutatorStressTest, ShadowModelHoldsAcrossCycles) {
  const StressCase& c = GetParam();
  test::testCounters() = test::TestGCCounters{};
  std::unordered_set<uint64_t> destroyed;
  gDestroyed = &destroyed;
  test::testCounters().onDestroy = recordDestroy;
  {
    GCConfig config;
    config.mode = c.mode;
    config.initialPages = c.initialPages;
    test::TestGC world(config);
    GC* gc = world.gc();
    gcSetSliceItemLimitForTesting(gc, c.sliceItems);
    gFinalizerAllocations = 0;
    if (c.allocatingFinalizers) gAllocatingFinalizers = gc;
    {
      if (c.reapLimit) gc->zct()->setReapLimitForTesting(c.reapLimit);
      Mutator m(gc, c.seed, c.reapLimit != 0);
      uint64_t sweepChecked = ~uint64_t{0};  // the cycle whose unfinished sweep was checked
      // Whether a sweep outlasts its first step depends on the machine's speed:
      // a split-finish case runs on (up to ten times longer) until one has.
      auto moreSteps = [&](int i) {
        if (i < c.steps) return true;
        return c.expectSplitFinish && i < 10 * c.steps &&
               (m.verifiedWhileSweeping_ == 0 || gc->stats().sweepSteps == 0);
      };
      for (int i = 0; moreSteps(i); ++i) {
        m.step();
        if (c.failPushesEvery && i % c.failPushesEvery == 0 && gc->isMarking() && !gc->isSweeping())
          gcFailMarkPushesForTesting(gc, 1 + static_cast<size_t>(i) % 5);
        bool sweepUnchecked = gc->isSweeping() && gc->stats().cycles != sweepChecked;
        if (sweepUnchecked) sweepChecked = gc->stats().cycles;
        if (i % 250 == 249 || sweepUnchecked) {
          m.verify();
          if (::testing::Test::HasFatalFailure()) break;
        }
      }
      m.verify();
      // A hunt's full collections end every cycle before its slices, rescans and steps, and empty the table
      // before a reap has more than its limit: the model above is what it checks then.
      const bool paced = gcNewCollectorWorkForTesting() == GCAllocationWork::Budgeted;
      if (paced && c.mode == GCMode::Incremental && c.sliceItems > 0) {
        EXPECT_GT(gc->stats().slices, 3 * gc->stats().cycles) << "cycles should span many incremental slices";
        EXPECT_GT(gc->stats().barrierRequeues, 0u);
      }
      EXPECT_GT(gc->stats().cycles, 2u);
      EXPECT_GT(gc->stats().reaped, 0u);
      if (c.allocatingFinalizers) {
        EXPECT_GT(gFinalizerAllocations, 0u);
      }
      if (paced && c.reapLimit) {
        EXPECT_GT(gcReapsCutForTesting(gc), 0u);
      }
      if (paced && c.failPushesEvery) {
        EXPECT_GT(gcRescanStepsForTesting(gc), 0u);
      }
      gcFailMarkPushesForTesting(gc, 0);
      if (paced && c.expectSplitFinish) {
        EXPECT_GT(m.verifiedWhileSweeping_, 0u) << "no check ran while a sweep was unfinished";
        EXPECT_GT(gc->stats().sweepSteps, 0u);
        EXPECT_GT(gc->stats().finishRetries, 0u);
      }
      gAllocatingFinalizers = nullptr;
      // Everything unreachable now: no leak once collected without the stack.
      m.dropAll();
      gc->collect(false, true);
      gc->reap(false);
      gc->collect(false, true);
      m.checkWeakCleared();
      EXPECT_EQ(test::testCounters().destroyed, test::testCounters().constructed) << "leaked objects";
    }
    EXPECT_EQ(test::testCounters().badCanary, 0u);
  }
  EXPECT_EQ(test::testCounters().badCanary, 0u);
  EXPECT_EQ(test::testCounters().destroyed, test::testCounters().constructed);
  test::testCounters().onDestroy = nullptr;
  gDestroyed = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, MutatorStressTest,
                         ::testing::Values(StressCase{"incremental", GCMode::Incremental, 32, 1, 40000, 16},
                                           StressCase{"incremental_seed2", GCMode::Incremental, 16, 7, 40000, 4},
                                           StressCase{"incremental_timed", GCMode::Incremental, 64, 11, 30000, 0},
                                           StressCase{"nonincremental", GCMode::NonIncremental, 32, 3, 15000, 0},
                                           StressCase{"greedy", GCMode::Greedy, 16, 5, 1500, 0},
                                           StressCase{"split_finish", GCMode::Incremental, 32, 13, 40000, 2, false, true},
                                           StressCase{"split_finish_allocating_finalizers", GCMode::Incremental, 32,
                                                      17, 40000, 3, true, true},
                                           StressCase{"allocating_finalizers_timed", GCMode::Incremental, 64, 19,
                                                      30000, 0, true, false},
                                           StressCase{"cut_reaps_failed_pushes", GCMode::Incremental, 32, 23, 40000,
                                                      4, true, false, 8, 400},
                                           StressCase{"failed_pushes_timed", GCMode::Incremental, 64, 29, 30000, 0,
                                                      false, false, 0, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
