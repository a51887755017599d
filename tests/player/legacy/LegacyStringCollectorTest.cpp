// String values of the legacy layer live in the player's collector: what a
// legacy place holds (an object's member, a bound cell, the value stack, a
// registered root) survives its collections, uncounted temporaries survive
// until the legacy heap's next safe point, and a string nothing holds any
// more is freed. Run under the greedy collector, which collects at every
// allocation, so that a string missed by the trace is freed at once (and
// the address sanitizer reports its next read).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"
#include "support/memory/TestGC.h"

namespace qz::test {
namespace {

using namespace qz::legacy;

class LegacyStringGreedyTest : public TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.mode = GCMode::Greedy;
    return c;
  }
  /// A whole collection that sees only the roots, not this thread's stack.
  void collectFromRoots() { gc()->collect(false, true); }
  uint64_t finalized() const { return stats().finalized; }
};

std::string memberText(LegacyRuntime& rt, LegacyObject* o, const char* name) {
  LegacyValue v = kLegacyUndefined;
  if (!rt.getMemberByCString(o, name, &v)) return "(missing)";
  return rt.toText(v);
}

TEST_F(LegacyStringGreedyTest, AStringHeldOnlyByALegacyObjectSurvivesAndADroppedOneIsFreed) {
  LegacyRuntime rt(gc());
  LegacyObjectRef holder(rt.newObject());
  holder->setMemberByCString("kept", rt.string("held by the object"));
  holder->setMemberByCString("dropped", rt.string("held until deleted"));
  ASSERT_TRUE(legacyStringOf(holder->findMemberByCString("kept")->value)->collected)
      << "made while the collector is entered, so the collector's";
  EXPECT_EQ(rt.liveStrings(), 0u) << "none in the heap's own store";

  // The safe point ends the temporaries' grace; the members still hold both.
  rt.collect();
  collectFromRoots();
  EXPECT_EQ(memberText(rt, holder.get(), "kept"), "held by the object");
  EXPECT_EQ(memberText(rt, holder.get(), "dropped"), "held until deleted");

  const uint64_t before = finalized();
  ASSERT_TRUE(holder->deleteMember(rt.intern("dropped")));
  collectFromRoots();
  EXPECT_EQ(finalized(), before + 1) << "the deleted member's string is freed";
  EXPECT_EQ(memberText(rt, holder.get(), "kept"), "held by the object");

  // The holder goes at the heap's next safe point, and its string with it.
  holder.reset(nullptr);
  rt.collect();
  collectFromRoots();
  EXPECT_EQ(finalized(), before + 2);
}

TEST_F(LegacyStringGreedyTest, EveryLegacyPlaceKeepsItsStringsThroughCollectionsAtEveryAllocation) {
  LegacyRuntime rt(gc());
  LegacyObjectRef list(rt.newArray());
  LegacyValue rooted = kLegacyUndefined;
  rt.addRoot(&rooted);
  // Each string made collects the heap; the ones made before stay held.
  for (int i = 0; i < 200; ++i) {
    const std::string text = "element " + std::to_string(i);
    list->setMemberByCString(std::to_string(i).c_str(), rt.string(text));
  }
  rooted = rt.string("in a registered root");
  rt.stack().push(rt.string("on the value stack"));
  LegacyObjectRef named(rt.newObject());
  named->setMemberByCString("cell", rt.bind(rt.string("in a bound cell"), rt.name("path.to.var")));
  rt.collect();
  collectFromRoots();
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(memberText(rt, list.get(), std::to_string(i).c_str()), "element " + std::to_string(i));
  }
  EXPECT_EQ(rt.toText(rooted), "in a registered root");
  EXPECT_EQ(memberText(rt, named.get(), "cell"), "in a bound cell");
  EXPECT_EQ(rt.toText(rt.stack().pop()), "on the value stack");

  // Popped, unrooted and dropped: all of them go.
  const uint64_t before = finalized();
  rt.removeRoot(&rooted);
  list.reset(nullptr);
  named.reset(nullptr);
  rt.collect();
  collectFromRoots();
  EXPECT_EQ(finalized(), before + 200 + 3);
}

TEST_F(LegacyStringGreedyTest, TemporariesHeldOnlyByCppCodeSurviveUntilTheNextSafePoint) {
  LegacyRuntime rt(gc());
  // A vector's block is not scanned: only the heap's young list keeps these.
  std::vector<LegacyValue> arguments;
  for (int i = 0; i < 50; ++i) arguments.push_back(rt.string("argument " + std::to_string(i)));
  collectFromRoots();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(rt.toText(arguments[size_t(i)]), "argument " + std::to_string(i));
  const uint64_t before = finalized();
  arguments.clear();
  rt.collect();
  collectFromRoots();
  EXPECT_EQ(finalized(), before + 50);
}

// Without the collector entered (a layer made for a player whose collector
// this thread has not entered), strings stay in the heap's own store.
TEST(LegacyStringStoreTest, WithoutTheCollectorStringsAreTheHeapsOwn) {
  LegacyRuntime rt;
  LegacyObjectRef holder(rt.newObject());
  holder->setMemberByCString("kept", rt.string("own store"));
  (void)rt.string("dropped");
  rt.collect();
  EXPECT_EQ(rt.liveStrings(), 1u);
  EXPECT_FALSE(legacyStringOf(holder->findMemberByCString("kept")->value)->collected);
  EXPECT_EQ(memberText(rt, holder.get(), "kept"), "own store");
}

}  // namespace
}  // namespace qz::test
