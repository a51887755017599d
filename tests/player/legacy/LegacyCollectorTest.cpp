// The legacy layer's strings, interned names, boxed numbers and bound cells
// live in the player's collector: what a legacy place holds (an object's
// member value or name, an accessor record, a bound cell, the value stack, a
// registered root) survives its collections, uncounted temporaries survive
// until the legacy heap's next safe point, and a block nothing holds any
// more is freed. Run under the greedy collector, which collects at every
// allocation, so that a block missed by the trace is freed at once. Each
// block is watched through a weak reference of the collector.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"
#include "support/memory/TestGC.h"

namespace qz::test {
namespace {

using namespace qz::legacy;

class LegacyGreedyTest : public TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.mode = GCMode::Greedy;
    return c;
  }
  void SetUp() override {
    TestGCFixture::SetUp();
    // The weak cells are collected objects too: this root keeps them.
    watchRoot_ = std::make_unique<CollectorRoot>(gc(), watched_, sizeof watched_);
  }
  void TearDown() override {
    watchRoot_.reset();
    TestGCFixture::TearDown();
  }
  /// A whole collection that sees only the roots, not this thread's stack.
  void collectFromRoots() { gc()->collect(false, true); }
  /// The legacy heap's safe point, then the player's collector.
  void collectBoth(LegacyRuntime& rt) {
    rt.collect();
    collectFromRoots();
  }
  /// Watches the collected block behind `v`.
  GCWeakRef* watch(LegacyValue v) {
    const void* o = legacyCollectedObjectOf(v);
    EXPECT_NE(o, nullptr) << "not in the player's collector";
    if (!o || watchedCount_ == kWatchLimit) return nullptr;
    watched_[watchedCount_] = gc()->weakRefFor(o);
    return watched_[watchedCount_++];
  }
  static bool alive(GCWeakRef* w) { return w && w->get() != nullptr; }

 private:
  static constexpr size_t kWatchLimit = 64;
  GCWeakRef* watched_[kWatchLimit] = {};
  size_t watchedCount_ = 0;
  std::unique_ptr<CollectorRoot> watchRoot_;
};

std::string memberText(LegacyRuntime& rt, LegacyObject* o, const char* name) {
  LegacyValue v = kLegacyUndefined;
  if (!rt.getMemberByCString(o, name, &v)) return "(missing)";
  return rt.toText(v);
}

/// Makes `n` blocks nothing holds: under the greedy collector each one collects.
void churn(LegacyRuntime& rt, int n) {
  for (int i = 0; i < n; ++i) (void)rt.string("churn " + std::to_string(i));
}

// --- Strings -------------------------------------------------------------------------------

TEST_F(LegacyGreedyTest, AStringHeldOnlyByALegacyObjectSurvivesAndADroppedOneIsFreed) {
  LegacyRuntime rt(gc());
  LegacyObjectRef holder(rt.newObject());
  holder->setMemberByCString("kept", rt.string("held by the object"));
  holder->setMemberByCString("dropped", rt.string("held until deleted"));
  ASSERT_TRUE(legacyStringOf(holder->findMemberByCString("kept")->value)->collected)
      << "made while the collector is entered, so the collector's";
  EXPECT_EQ(rt.liveStrings(), 0u) << "none in the heap's own store";
  GCWeakRef* kept = watch(holder->findMemberByCString("kept")->value);
  GCWeakRef* dropped = watch(holder->findMemberByCString("dropped")->value);

  // The safe point ends the temporaries' grace; the members still hold both.
  collectBoth(rt);
  EXPECT_EQ(memberText(rt, holder.get(), "kept"), "held by the object");
  EXPECT_EQ(memberText(rt, holder.get(), "dropped"), "held until deleted");

  ASSERT_TRUE(holder->deleteMember(rt.intern("dropped")));
  collectFromRoots();
  EXPECT_FALSE(alive(dropped)) << "the deleted member's string is freed";
  EXPECT_TRUE(alive(kept));
  EXPECT_EQ(memberText(rt, holder.get(), "kept"), "held by the object");

  // The holder goes at the heap's next safe point, and its string with it.
  holder.reset(nullptr);
  collectFromRoots();
  EXPECT_TRUE(alive(kept)) << "until the safe point the heap has not dropped the holder";
  collectBoth(rt);
  EXPECT_FALSE(alive(kept));
}

TEST_F(LegacyGreedyTest, ManyStringsInAnArrayAllSurviveCollectionsAtEveryAllocation) {
  LegacyRuntime rt(gc());
  LegacyObjectRef list(rt.newArray());
  // Each string made collects the heap; the ones made before stay held.
  for (int i = 0; i < 200; ++i) {
    const std::string text = "element " + std::to_string(i);
    list->setMemberByCString(std::to_string(i).c_str(), rt.string(text));
  }
  GCWeakRef* last = watch(list->findMemberByCString("199")->value);
  collectBoth(rt);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(memberText(rt, list.get(), std::to_string(i).c_str()), "element " + std::to_string(i));
  }
  list.reset(nullptr);
  collectBoth(rt);
  EXPECT_FALSE(alive(last));
}

// --- Every kind in every place -------------------------------------------------------------

/// The legacy places that hold a value, each with a way to let it go.
struct Holders {
  LegacyObjectRef object;
  LegacyValue root = kLegacyUndefined;
};

struct PlaceRow {
  const char* place;
  std::function<void(LegacyRuntime&, Holders&, LegacyValue)> put;
  std::function<void(LegacyRuntime&, Holders&)> drop;
  bool takesCells;  ///< a cell given to this place stays a cell
};

struct KindRow {
  const char* kind;
  std::function<LegacyValue(LegacyRuntime&, int)> make;
  std::function<bool(LegacyRuntime&, LegacyValue, int)> check;
};

std::string uniqueText(const char* what, int n) { return std::string(what) + " #" + std::to_string(n); }

TEST_F(LegacyGreedyTest, EveryKindSurvivesInEveryPlaceAndIsFreedOnceLetGo) {
  const std::vector<PlaceRow> places = {
      // A cell stored into a member that is not bound is stored as its held value.
      {"member value",
       [](LegacyRuntime&, Holders& h, LegacyValue v) { h.object->setMemberByCString("slot", v); },
       [](LegacyRuntime& rt, Holders& h) { h.object->deleteMember(rt.intern("slot")); }, false},
      {"value stack", [](LegacyRuntime& rt, Holders&, LegacyValue v) { rt.stack().push(v); },
       [](LegacyRuntime& rt, Holders&) { (void)rt.stack().pop(); }, true},
      {"registered root",
       [](LegacyRuntime& rt, Holders& h, LegacyValue v) {
         h.root = v;
         rt.addRoot(&h.root);
       },
       [](LegacyRuntime& rt, Holders& h) { rt.removeRoot(&h.root); }, true},
      {"watcher's user data",
       [](LegacyRuntime& rt, Holders& h, LegacyValue v) {
         const LegacyValue callback = rt.global()->findMemberByCString("Object")->value;
         ASSERT_TRUE(h.object->watch(rt.name("watched"), callback, v));
       },
       [](LegacyRuntime& rt, Holders& h) { h.object->unwatch(rt.name("watched")); }, true},
      {"bound member's cell",
       [](LegacyRuntime& rt, Holders& h, LegacyValue v) {
         LegacySlot* s = h.object->setMemberByCString("cell", v);
         ASSERT_NE(s, nullptr);
         rt.bindPlace(&s->value, rt.name("a.path:var"));
         ASSERT_EQ(legacyTagOf(s->value), LegacyTag::kBoundCell);
       },
       [](LegacyRuntime& rt, Holders& h) { h.object->deleteMember(rt.intern("cell")); }, false},
  };
  const std::vector<KindRow> kinds = {
      {"string", [](LegacyRuntime& rt, int n) { return rt.string(uniqueText("string", n)); },
       [](LegacyRuntime& rt, LegacyValue v, int n) { return rt.toText(v) == uniqueText("string", n); }},
      {"name", [](LegacyRuntime& rt, int n) { return rt.name(uniqueText("Name", n)); },
       [](LegacyRuntime& rt, LegacyValue v, int n) { return rt.toText(v) == uniqueText("Name", n); }},
      {"number", [](LegacyRuntime& rt, int n) { return rt.number(n + 0.25); },
       [](LegacyRuntime& rt, LegacyValue v, int n) { return rt.toNumber(v) == n + 0.25; }},
      {"cell",
       [](LegacyRuntime& rt, int n) { return rt.bind(rt.string(uniqueText("held", n)), rt.name(uniqueText("path", n))); },
       [](LegacyRuntime& rt, LegacyValue v, int n) {
         return rt.toText(v) == uniqueText("held", n) && rt.toText(legacyValueBoundName(v)) == uniqueText("path", n);
       }},
  };
  int n = 0;
  for (const KindRow& kind : kinds) {
    for (const PlaceRow& place : places) {
      if (std::string(kind.kind) == "cell" && !place.takesCells) continue;
      SCOPED_TRACE(std::string(kind.kind) + " in " + place.place);
      ++n;
      LegacyRuntime rt(gc());
      Holders h;
      h.object.reset(rt.newObject());
      const LegacyValue v = kind.make(rt, n);
      GCWeakRef* block = watch(v);
      // A cell's own name and held string go with it.
      GCWeakRef* inner = legacyTagOf(v) == LegacyTag::kBoundCell ? watch(legacyHeld(v)) : nullptr;
      GCWeakRef* innerName = inner ? watch(legacyValueBoundName(v)) : nullptr;
      place.put(rt, h, v);
      collectBoth(rt);
      churn(rt, 8);
      collectBoth(rt);
      ASSERT_TRUE(alive(block));
      EXPECT_TRUE(kind.check(rt, v, n));
      if (inner) {
        EXPECT_TRUE(alive(inner) && alive(innerName));
      }

      place.drop(rt, h);
      collectBoth(rt);
      EXPECT_FALSE(alive(block)) << "nothing holds it any more";
      if (inner) {
        EXPECT_FALSE(alive(inner) || alive(innerName));
      }
    }
  }
}

// --- Names ---------------------------------------------------------------------------------

TEST_F(LegacyGreedyTest, InterningGivesTheSameNameAgainOnlyWhileItLives) {
  LegacyRuntime rt(gc());
  LegacyObjectRef holder(rt.newObject());
  ASSERT_TRUE(holder->setMemberByCString("Held Member", legacyIntegerWord(1)));
  LegacyString* held = rt.intern("Held Member");
  ASSERT_TRUE(held->collected);
  GCWeakRef* heldName = watch(legacyWordOf(held, LegacyTag::kName));
  GCWeakRef* heldPartner = watch(legacyWordOf(held->partner, LegacyTag::kName));
  LegacyString* lonely = rt.intern("Lonely Name");
  GCWeakRef* lonelyName = watch(legacyWordOf(lonely, LegacyTag::kName));
  GCWeakRef* lonelyPartner = watch(legacyWordOf(lonely->partner, LegacyTag::kName));

  collectBoth(rt);
  churn(rt, 8);
  collectBoth(rt);
  // The member's name and its case-folded partner live: the same name again.
  ASSERT_TRUE(alive(heldName) && alive(heldPartner));
  EXPECT_EQ(rt.intern("Held Member"), held);
  EXPECT_EQ(rt.intern("held member"), held->partner);
  rt.setRootVersion(6);
  EXPECT_NE(holder->findMemberByCString("HELD MEMBER"), nullptr) << "found through the partner";
  // Nothing held the other one: the table forgot it, and with it its partner.
  EXPECT_FALSE(alive(lonelyName));
  EXPECT_FALSE(alive(lonelyPartner));
  EXPECT_FALSE(rt.names().contains("Lonely Name"));
  EXPECT_FALSE(rt.names().contains("lonely name"));
  LegacyString* again = rt.intern("Lonely Name");
  EXPECT_TRUE(again->collected);
  EXPECT_EQ(again->partner, rt.intern("lonely name"));

  // Deleted, the member's name goes too.
  ASSERT_TRUE(holder->deleteMember(held));
  collectBoth(rt);
  EXPECT_FALSE(alive(heldName));
  EXPECT_FALSE(rt.names().contains("Held Member"));
}

TEST_F(LegacyGreedyTest, ANamePartnerLivesWhileTheNameDoesEvenWhenNothingElseHoldsIt) {
  LegacyRuntime rt(gc());
  LegacyValue root = rt.name("MixedCase");
  rt.addRoot(&root);
  GCWeakRef* partner = watch(legacyWordOf(legacyStringOf(root)->partner, LegacyTag::kName));
  collectBoth(rt);
  churn(rt, 8);
  collectBoth(rt);
  ASSERT_TRUE(alive(partner));
  EXPECT_EQ(rt.intern("mixedcase"), legacyStringOf(root)->partner);
  rt.removeRoot(&root);
  collectBoth(rt);
  EXPECT_FALSE(alive(partner));
}

TEST_F(LegacyGreedyTest, MemberNamesAndAccessorNamesAreHeldByTheirObject) {
  LegacyRuntime rt(gc());
  LegacyObjectRef holder(rt.newObject());
  // Past eight members: the name index keys through the partners.
  for (int i = 0; i < 12; ++i) holder->setMemberByCString(("Member" + std::to_string(i)).c_str(), legacyIntegerWord(i));
  const LegacyValue callback = rt.global()->findMemberByCString("Object")->value;
  ASSERT_TRUE(holder->watch(rt.name("Watched Only"), callback, kLegacyUndefined));
  GCWeakRef* member = watch(legacyWordOf(rt.intern("Member11"), LegacyTag::kName));
  GCWeakRef* accessor = watch(legacyWordOf(rt.intern("Watched Only"), LegacyTag::kName));
  collectBoth(rt);
  churn(rt, 8);
  collectBoth(rt);
  ASSERT_TRUE(alive(member) && alive(accessor));
  rt.setRootVersion(6);
  for (int i = 0; i < 12; ++i) {
    LegacySlot* s = holder->findMemberByCString(("MEMBER" + std::to_string(i)).c_str());
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->value, legacyIntegerWord(i));
  }
  EXPECT_NE(holder->findAccessor(rt.intern("watched only")), nullptr);
  holder.reset(nullptr);
  collectBoth(rt);
  EXPECT_FALSE(alive(member));
  EXPECT_FALSE(alive(accessor));
}

class LegacyIncrementalTest : public TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.mode = GCMode::Incremental;
    return c;
  }
};

// Names made one after another in the collector lie at evenly spaced
// addresses, so most of them hash to a few entries of a small name index or
// accessor table: the probe must still reach every entry.
TEST_F(LegacyIncrementalTest, EvenlySpacedNamesAreAllFoundInTheNameIndexAndTheAccessorTable) {
  LegacyRuntime rt(gc());
  rt.setRootVersion(6);
  LegacyObjectRef holder(rt.newObject());
  const LegacyValue callback = rt.global()->findMemberByCString("Object")->value;
  auto text = [](int k) { return "Member number " + std::to_string(k) + " of the holder"; };
  for (int k = 0; k < 40; ++k) {
    holder->setMemberByCString(text(k).c_str(), legacyIntegerWord(k));
    ASSERT_TRUE(holder->watch(rt.name(text(k)), callback, kLegacyUndefined));
  }
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(text(k));
    LegacySlot* slot = holder->findMemberByCString(text(k).c_str());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->value, legacyIntegerWord(k));
    EXPECT_NE(holder->findAccessor(rt.intern(text(k))), nullptr);
  }
}

// --- Cells ---------------------------------------------------------------------------------

TEST_F(LegacyGreedyTest, ACellDiesAtTheSafePointAfterItsMemberIsOverwrittenAndLetsGoOfItsObject) {
  LegacyRuntime rt(gc());
  LegacyObjectRef holder(rt.newObject());
  LegacyObjectRef target(rt.newObject());
  const uint32_t countBefore = target->count();
  LegacySlot* slot = holder->setMemberByCString("bound", rt.fromObject(target.get()));
  rt.bindPlace(&slot->value, rt.name("_level0:bound"));
  const LegacyValue cell = holder->findMemberByCString("bound")->value;
  ASSERT_EQ(legacyTagOf(cell), LegacyTag::kBoundCell);
  EXPECT_EQ(rt.liveCells(), 0u) << "none in the heap's own store";
  EXPECT_EQ(target->count(), countBefore + 1) << "the cell counts its object, and the member only the cell";
  GCWeakRef* w = watch(cell);
  collectBoth(rt);
  ASSERT_TRUE(alive(w));

  // A plain value stored over the cell keeps its bound name in a new cell:
  // the old one is held by nothing.
  holder->setMemberByCString("bound", rt.string("plain"));
  const LegacyValue now = holder->findMemberByCString("bound")->value;
  EXPECT_NE(now, cell);
  EXPECT_EQ(rt.toText(legacyValueBoundName(now)), "_level0:bound");
  EXPECT_EQ(rt.toText(now), "plain");
  collectBoth(rt);
  EXPECT_FALSE(alive(w));
  EXPECT_EQ(target->count(), countBefore) << "the dead cell's count on its object went";
  EXPECT_EQ(rt.liveCollectedCells(), 1u);
}

// --- Temporaries ---------------------------------------------------------------------------

TEST_F(LegacyGreedyTest, TemporariesHeldOnlyByCppCodeSurviveUntilTheNextSafePoint) {
  LegacyRuntime rt(gc());
  // A vector's block is not scanned: only the heap's young lists keep these.
  std::vector<LegacyValue> arguments;
  for (int i = 0; i < 20; ++i) {
    arguments.push_back(rt.string("argument " + std::to_string(i)));
    arguments.push_back(rt.name("Argument name " + std::to_string(i)));
    arguments.push_back(rt.number(i + 0.5));
    arguments.push_back(rt.bind(rt.number(i + 0.75), rt.name("cell path " + std::to_string(i))));
  }
  std::vector<GCWeakRef*> watched;
  for (size_t i = 0; i < 8; ++i) watched.push_back(watch(arguments[i]));
  collectFromRoots();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(rt.toText(arguments[size_t(4 * i)]), "argument " + std::to_string(i));
    ASSERT_EQ(rt.toText(arguments[size_t(4 * i + 1)]), "Argument name " + std::to_string(i));
    ASSERT_EQ(rt.toNumber(arguments[size_t(4 * i + 2)]), i + 0.5);
    ASSERT_EQ(rt.toNumber(arguments[size_t(4 * i + 3)]), i + 0.75);
  }
  arguments.clear();
  collectBoth(rt);
  for (GCWeakRef* w : watched) EXPECT_FALSE(alive(w));
  EXPECT_EQ(rt.liveCollectedCells(), 0u);
}

// A name looked up again after the safe point that ended its first grace is
// young again: C++ code may hold it across allocations.
TEST_F(LegacyGreedyTest, ANameInternedAgainIsHeldUntilTheNextSafePoint) {
  LegacyRuntime rt(gc());
  LegacyString* first = rt.intern("Looked Up Twice");
  rt.collect();  // nothing holds it, but the collector has not run
  LegacyString* second = rt.intern("Looked Up Twice");
  ASSERT_EQ(first, second);
  GCWeakRef* w = watch(legacyWordOf(second, LegacyTag::kName));
  churn(rt, 4);
  collectFromRoots();
  ASSERT_TRUE(alive(w));
  EXPECT_EQ(second->text, "Looked Up Twice");
  EXPECT_EQ(second->partner->text, "looked up twice");
  collectBoth(rt);
  EXPECT_FALSE(alive(w));
}

// --- String values reused ----------------------------------------------------------------

TEST_F(LegacyGreedyTest, SmallIntegerStringsAreMadeOnceAndLiveInTheCacheForTheirCodePage) {
  LegacyRuntime rt(gc());
  rt.setRootVersion(6);
  const LegacyValue fortyTwo = rt.toStringValue(legacyIntegerWord(42));
  ASSERT_EQ(rt.toText(fortyTwo), "42");
  GCWeakRef* cached = watch(fortyTwo);
  collectBoth(rt);
  churn(rt, 8);
  collectBoth(rt);
  ASSERT_TRUE(alive(cached)) << "the cache holds it";
  EXPECT_EQ(rt.toStringValue(legacyIntegerWord(42)), fortyTwo);
  EXPECT_NE(rt.toStringValue(legacyIntegerWord(100)), rt.toStringValue(legacyIntegerWord(100))) << "past the cache: new";
  EXPECT_NE(rt.toStringValue(legacyIntegerWord(-1)), rt.toStringValue(legacyIntegerWord(-1)));

  // Strings and names are used as they are while their origin fits.
  const LegacyValue text = rt.string("as it is");
  EXPECT_EQ(rt.toStringValue(text), text);
  const LegacyValue name = rt.name("A Name");
  EXPECT_EQ(rt.toStringValue(name), name);
  // Code of SWF 5 gets strings of 8-bit origin: the cached one is replaced.
  rt.setRootVersion(5);
  const LegacyValue old = rt.toStringValue(legacyIntegerWord(42));
  EXPECT_NE(old, fortyTwo);
  EXPECT_TRUE(legacyStringOf(old)->eightBit);
  EXPECT_NE(rt.toStringValue(text), text);
  EXPECT_EQ(rt.toText(rt.toStringValue(text)), "as it is");
  collectBoth(rt);
  EXPECT_FALSE(alive(cached)) << "replaced, and nothing else held it";
  EXPECT_EQ(rt.toStringValue(legacyIntegerWord(42)), old);
}

// --- Under incremental collection ---------------------------------------------------------

// Names stored, deleted and interned again while the collector marks and
// sweeps in steps: a live member's name is always the one interning gives,
// and no member's name is ever a freed block (the texts are long enough to
// live in the C++ heap, where the address sanitizer sees a read after free).
TEST_F(LegacyIncrementalTest, MembersKeepTheirNamesWhileCollectionRunsInSteps) {
  LegacyRuntime rt(gc());
  rt.setRootVersion(6);
  LegacyObjectRef holder(rt.newObject());
  auto text = [](int k) { return "Member number " + std::to_string(k) + " of the holder"; };
  for (int k = 0; k < 40; ++k) holder->setMemberByCString(text(k).c_str(), rt.number(k + 0.5));
  rt.collect();
  for (int round = 0; round < 6; ++round) {
    // One whole cycle in steps; only the first ten members change meanwhile.
    const uint64_t cycles = stats().cycles;
    for (int i = 0; stats().cycles == cycles; ++i) {
      ASSERT_LT(i, 100000) << "the cycle does not end";
      const int k = i % 10;
      if ((i + round) % 3 == 0) holder->deleteMemberByCString(text(k).c_str());
      else holder->setMemberByCString(text(k).c_str(), rt.string("value " + std::to_string(i)));
      gc()->collectionWork();
    }
    // Past the safe point nothing but the members holds their names.
    rt.collect();
    for (int k = 0; k < 40; ++k) {
      LegacySlot* slot = holder->findMemberByCString(text(k).c_str());
      if (!slot) continue;
      ASSERT_EQ(slot->name, rt.intern(text(k))) << round << " " << k;
      ASSERT_EQ(slot->name->text, text(k));
      ASSERT_EQ(slot->name->partner, rt.intern("member number " + std::to_string(k) + " of the holder"));
    }
    rt.collect();
  }
  for (int k = 10; k < 40; ++k) ASSERT_EQ(rt.toNumber(holder->findMemberByCString(text(k).c_str())->value), k + 0.5);
}

// --- Without the collector -----------------------------------------------------------------

// Without the collector entered (a layer made for a player whose collector
// this thread has not entered), every block is the heap's own.
TEST(LegacyOwnStoreTest, WithoutTheCollectorEveryBlockIsTheHeapsOwn) {
  LegacyRuntime rt;
  // What the global object holds of its own (its numbers and texts).
  rt.collect();
  const size_t strings = rt.liveStrings(), doubles = rt.liveDoubles(), cells = rt.liveCells();
  LegacyObjectRef holder(rt.newObject());
  holder->setMemberByCString("kept", rt.string("own store"));
  holder->setMemberByCString("Number", rt.number(0.5));
  rt.bindPlace(&holder->setMemberByCString("cell", rt.string("held"))->value, rt.name("a:b"));
  (void)rt.string("dropped");
  (void)rt.number(1.5);
  (void)rt.bind(kLegacyNull, rt.name("dropped:cell"));
  (void)rt.intern("Dropped Name");
  rt.collect();
  EXPECT_EQ(rt.liveStrings(), strings + 2u);
  EXPECT_EQ(rt.liveDoubles(), doubles + 1u);
  EXPECT_EQ(rt.liveCells(), cells + 1u);
  EXPECT_FALSE(rt.names().contains("Dropped Name"));
  EXPECT_FALSE(rt.names().contains("dropped name"));
  EXPECT_TRUE(rt.names().contains("Number"));
  EXPECT_TRUE(rt.names().contains("number")) << "a kept name keeps its partner";
  EXPECT_FALSE(legacyStringOf(holder->findMemberByCString("kept")->value)->collected);
  EXPECT_FALSE(rt.intern("Number")->collected);
  EXPECT_EQ(legacyCollectedObjectOf(holder->findMemberByCString("cell")->value), nullptr);
  EXPECT_EQ(memberText(rt, holder.get(), "kept"), "own store");
  EXPECT_EQ(memberText(rt, holder.get(), "cell"), "held");
  EXPECT_EQ(rt.toNumber(holder->findMemberByCString("Number")->value), 0.5);
}

}  // namespace
}  // namespace qz::test
