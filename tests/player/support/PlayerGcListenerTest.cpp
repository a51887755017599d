#include "player/support/PlayerGcListener.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/support/IntegerNameCache.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestNode;

// Interns nothing: every name is a new collected node, so a test can tell
// a cached answer from a made one.
struct NodeInterner final : NameInterner {
  explicit NodeInterner(GC* gc) : gc(gc) {}
  String* internName(const char* text) override {
    texts.push_back(text);
    return reinterpret_cast<String*>(TestNode::make(gc, texts.size()));
  }
  GC* gc;
  std::vector<std::string> texts;
};

class PlayerGcListenerTest : public test::TestGCFixture {};

TEST_F(PlayerGcListenerTest, IntegerNamesAreCachedInRange) {
  NodeInterner interner(gc());
  IntegerNameCache cache(&interner);
  String* five = cache.nameOfInteger(5);
  CollectorRoot root(gc(), &five, sizeof five);
  EXPECT_EQ(cache.nameOfInteger(5), five);
  EXPECT_EQ(interner.texts, std::vector<std::string>{"5"});
  // Never cached: negative numbers and numbers past the cache's reach.
  for (int32_t n : {-3, -3, 1000000, 1000000}) {
    EXPECT_NE(cache.nameOfInteger(n), nullptr);
    EXPECT_EQ(cache.cached(n), nullptr);
  }
  EXPECT_EQ(interner.texts.size(), 5u);
  EXPECT_EQ(interner.texts[1], "-3");
  EXPECT_EQ(interner.texts[3], "1000000");
  // Just past the end the cache grows by a quarter; further on it does not.
  EXPECT_EQ(cache.capacity(), 100);
  cache.nameOfInteger(124);
  EXPECT_EQ(cache.capacity(), 125);
  EXPECT_NE(cache.cached(124), nullptr);
  cache.nameOfInteger(157);
  EXPECT_EQ(cache.capacity(), 125);
  EXPECT_EQ(cache.cached(5), five);
}

TEST_F(PlayerGcListenerTest, SweepsDropDeadNamesAndRunWeakCallbacks) {
  NodeInterner interner(gc());
  IntegerNameCache names(&interner);
  WeakCallbackList callbacks;
  PlayerGcListener listener(gc(), &names, &callbacks);
  TestNode* keep[3] = {};
  CollectorRoot root(gc(), keep, sizeof keep);
  keep[0] = reinterpret_cast<TestNode*>(names.nameOfInteger(1));
  names.nameOfInteger(2);  // held by nobody
  keep[1] = TestNode::make(gc(), 100);  // a live owner
  keep[2] = TestNode::make(gc(), 101);  // a live target
  std::vector<std::string> released;
  auto note = [](void* owner, void* target, void* data) {
    auto* log = static_cast<std::vector<std::string>*>(data);
    auto id = [](void* p) { return p ? std::to_string(static_cast<TestNode*>(p)->id) : std::string("null"); };
    log->push_back(id(owner) + ">" + id(target));
  };
  callbacks.add(keep[1], keep[2], note, &released);                    // both live: kept
  callbacks.add(keep[1], TestNode::make(gc(), 102), note, &released);  // dead target
  callbacks.add(keep[1], nullptr, note, &released);                    // no target
  const uint32_t sweeps = listener.sweepCount();
  gc()->collect(false, true);
  EXPECT_EQ(listener.sweepCount(), sweeps + 1);
  EXPECT_EQ(names.cached(1), reinterpret_cast<String*>(keep[0]));
  EXPECT_EQ(names.cached(2), nullptr);
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0], "100>102");
  EXPECT_EQ(released[1], "100>null");
  EXPECT_EQ(callbacks.size(), 1u);
  // A dead owner releases its entries too.
  TestNode* owner = TestNode::make(gc(), 103);
  callbacks.add(owner, keep[2], note, &released);
  owner = nullptr;
  gc()->collect(false, true);
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[2], "103>101");
  EXPECT_EQ(callbacks.size(), 1u);
}

TEST_F(PlayerGcListenerTest, FreeingAnObjectRunsTheCallbacksThatNameIt) {
  WeakCallbackList callbacks;
  PlayerGcListener listener(gc(), nullptr, &callbacks);
  int owner = 0, target = 0, other = 0;
  int runs = 0;
  auto count = [](void*, void*, void* data) { ++*static_cast<int*>(data); };
  callbacks.add(&owner, &target, count, &runs);
  callbacks.add(&other, &other, count, &runs);
  // An operation may change the list while the list runs it.
  callbacks.add(&target, &other, [](void*, void*, void* data) {
    auto* list = static_cast<WeakCallbackList*>(data);
    list->add(nullptr, nullptr, nullptr, nullptr);
  }, &callbacks);
  listener.reapingObject(&target);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(callbacks.size(), 2u);
  callbacks.remove(&other, &other);
  listener.reapingObject(&other);
  EXPECT_EQ(runs, 1);
}

// In a real reap the listener hears the objects freed only while its list has callbacks, as the reap starts:
// a callback naming a freed object runs before the object's destructor, and a reap after the list emptied
// calls the listener for none.
TEST_F(PlayerGcListenerTest, AReapRunsTheCallbacksOfItsObjectsWhileTheListHasAny) {
  WeakCallbackList callbacks;
  PlayerGcListener listener(gc(), nullptr, &callbacks);
  std::vector<uint64_t> ran;
  auto note = [](void* owner, void*, void* data) {
    auto* o = static_cast<test::TestCounted*>(owner);
    static_cast<std::vector<uint64_t>*>(data)->push_back(o->canary == test::kTestCanary ? o->id : 0);
  };
  test::TestCounted::make(gc(), 1);
  gc()->reap(false);
  EXPECT_FALSE(listener.hearsReapedObjects());
  EXPECT_EQ(counters().destroyed, 1u);
  callbacks.add(test::TestCounted::make(gc(), 2), nullptr, note, &ran);
  test::TestCounted::make(gc(), 3);
  gc()->reap(false);
  EXPECT_EQ(ran, std::vector<uint64_t>{2}) << "run once, before the destructor";
  EXPECT_EQ(callbacks.size(), 0u);
  EXPECT_EQ(counters().destroyed, 3u);
  test::TestCounted::make(gc(), 4);
  gc()->reap(false);
  EXPECT_FALSE(listener.hearsReapedObjects()) << "the emptied list is heard by no reap";
  EXPECT_EQ(counters().destroyed, 4u);
}

// The list answers most frees by the page of the object alone: objects on
// every page, two named ones sharing that answer with others (pages 64 apart).
TEST_F(PlayerGcListenerTest, EveryNamedObjectIsReleasedWhicheverPageItIsOn) {
  alignas(4096) static char pages[130 * 4096];
  auto at = [](int page) { return static_cast<void*>(pages + page * 4096 + 8); };
  WeakCallbackList callbacks;
  std::vector<int> ran;
  struct Note {
    std::vector<int>* ran;
    int page;
  };
  Note notes[3] = {{&ran, 3}, {&ran, 67}, {&ran, 100}};
  auto note = [](void*, void*, void* data) {
    auto* n = static_cast<Note*>(data);
    n->ran->push_back(n->page);
  };
  callbacks.add(at(3), nullptr, note, &notes[0]);
  callbacks.add(at(67), at(1), note, &notes[1]);  // page 67 shares page 3's answer
  callbacks.add(at(2), at(100), note, &notes[2]);
  callbacks.remove(at(2), at(100));
  callbacks.add(at(2), at(100), note, &notes[2]);
  for (int page = 4; page < 130; ++page)
    if (page != 67 && page != 100) callbacks.releaseFor(at(page));
  EXPECT_TRUE(ran.empty());
  callbacks.releaseFor(at(3));
  callbacks.releaseFor(at(3));  // dropped after its run
  EXPECT_EQ(ran, std::vector<int>{3});
  callbacks.releaseFor(at(67));
  callbacks.releaseFor(at(100));
  EXPECT_EQ(ran, (std::vector<int>{3, 67, 100}));
  EXPECT_EQ(callbacks.size(), 0u);
}

// The legacy layer's pins are set for exactly the length of a reap.
TEST_F(PlayerGcListenerTest, PinsHoldAcrossTheReap) {
  struct Pins final : PlayerReapPins {
    void pinHeldObjects(bool on) override { log += on ? "pin " : "unpin "; }
    std::string log;
  } pins;
  PlayerGcListener listener(gc(), nullptr, nullptr);
  listener.setReapPins(&pins);
  listener.prereap();
  listener.postreap();
  EXPECT_EQ(pins.log, "pin unpin ");
}

}  // namespace
}  // namespace qz
