// Reference counts, object lists and sorted sets and maps of the peer-to-peer
// library: the handle and ownership rules, and the sets against std::multiset
// and std::map on seeded random sequences of operations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/SortedSet.h"

namespace qz::net::rtmfp {
namespace {

/// An item that counts its destructions.
class Probe : public RefObject {
 public:
  // The counter belongs to the test and must outlive the probe. Null is allowed, for probes that
  // serve as search keys and should not be counted.
  Probe(int value, int* destroyed) : value_(value), destroyed_(destroyed) {}
  ~Probe() override {
    if (destroyed_) ++*destroyed_;
  }
  int value() const { return value_; }

 private:
  int value_;
  int* destroyed_;
};

// The cast is unchecked, so the item must be a Probe and not null.
int probeValue(const RefObject* item) { return static_cast<const Probe*>(item)->value(); }

std::vector<int> listValues(const ObjectList& list) {
  std::vector<int> values;
  // Handle 0 stands for the list itself: next(0) gives the first item and the last item leads back
  // to 0. A bad handle gives -1, so h > 0 ends the loop in both cases.
  for (int32_t h = list.next(0); h > 0; h = list.next(h)) values.push_back(probeValue(list.itemAt(h)));
  return values;
}

TEST(RefObjectTest, CountsAndNullTolerantForms) {
  int destroyed = 0;
  // A new object starts with a count of 1, which belongs to its creator.
  auto* p = new Probe(1, &destroyed);
  EXPECT_EQ(p->refCount(), 1);
  EXPECT_EQ(retainRef(nullptr), nullptr);
  releaseRef(nullptr);
  EXPECT_EQ(retainRef(p), p);
  // release returns the object while references remain and null once the last one is gone. After
  // the null p must not be used, and the test reads just the counter.
  EXPECT_EQ(p->release(), p);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(p->release(), nullptr);
  EXPECT_EQ(destroyed, 1);
  // A member built in place with a count already run down only counts down.
  Probe inPlace(2, &destroyed);
  inPlace.retain();
  // The retain keeps this release from reaching 0, which must not happen to an object on the
  // stack: the end of the scope destroys it.
  EXPECT_EQ(inPlace.release(), &inPlace);
  EXPECT_EQ(inPlace.refCount(), 1);
}

TEST(RefObjectTest, AnItemInTwoRetainingContainersLivesUntilBothLetGo) {
  int destroyed = 0;
  // With these two callbacks a list takes a reference of its own for each item and drops it on
  // removal.
  ObjectList a(retainRef, releaseRef);
  ObjectList b(retainRef, releaseRef);
  auto* p = new Probe(7, &destroyed);
  int32_t ha = a.append(p);
  b.append(p);
  p->release();
  // The count was 1 for the creator and 1 for each list; the creator's is gone. Removal from a
  // leaves 1, and clearing b destroys the probe.
  EXPECT_EQ(p->refCount(), 2);
  a.remove(ha);
  EXPECT_EQ(destroyed, 0);
  b.clear();
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectListTest, HandlesGrowthAndFreeSlotOrder) {
  int destroyed = 0;
  ObjectList list(retainRef, releaseRef);
  std::vector<Probe*> probes;
  for (int i = 0; i < 40; ++i) probes.push_back(new Probe(i, &destroyed));
  // Four slots hold two items: the first item gets handle 2, since 0 is the list itself and 1 is
  // not handed out. The third append therefore has to grow the list.
  EXPECT_EQ(list.capacity(), 4);
  EXPECT_EQ(list.append(probes[0]), 2);
  EXPECT_EQ(list.append(probes[1]), 3);
  EXPECT_EQ(list.capacity(), 4);
  EXPECT_EQ(list.append(probes[2]), 4);
  EXPECT_EQ(list.capacity(), 16);
  // A removed handle comes back only after every slot that was free before:
  // the growth initialised 4 to 15, so 5 to 15 come first, then 2.
  ASSERT_TRUE(list.remove(2));
  // The handle was valid until the removal above. An insert at a removed handle fails and takes no
  // reference, or the destruction count further down would be off.
  EXPECT_EQ(list.insertBefore(probes[3], 2), -1);
  EXPECT_EQ(list.insertAfter(probes[3], 2), -1);
  for (int32_t expected = 5; expected <= 15; ++expected) {
    // Probe 3 gets handle 5 and probe 13 gets handle 15, so the values still rise in list order
    // although the handles will not.
    EXPECT_EQ(list.append(probes[static_cast<size_t>(expected - 2)]), expected);
  }
  EXPECT_EQ(list.capacity(), 16);
  EXPECT_EQ(list.append(probes[14]), 2);
  // Handle 2 was the last free slot, so this append grows the list and takes the first new slot.
  EXPECT_EQ(list.append(probes[15]), 16);
  EXPECT_EQ(list.capacity(), 26);
  EXPECT_EQ(list.count(), 15);
  std::vector<int> expected;
  for (int v = 1; v <= 15; ++v) expected.push_back(v);
  EXPECT_EQ(listValues(list), expected);
  for (Probe* p : probes) p->release();
  // Probe 0 was removed and the probes 16 to 39 were never added. These 25 die with the test's
  // references, and the other 15 live on in the list.
  EXPECT_EQ(destroyed, 40 - 15);
  list.clear();
  EXPECT_EQ(destroyed, 40);
  // 16 slots, then 26, 41, 63.
  ObjectList big;
  int growth[] = {16, 26, 41, 63};
  size_t seen = 0;
  int last = big.capacity();
  for (int i = 0; i < 60; ++i) {
    // A list without callbacks accepts null items, and each takes a slot. 60 items and the two
    // reserved slots need 62, so the fourth growth, to 63, is the last.
    big.append(nullptr);
    if (big.capacity() != last) {
      last = big.capacity();
      ASSERT_LT(seen, 4u);
      EXPECT_EQ(last, growth[seen++]);
    }
  }
  EXPECT_EQ(seen, 4u);
}

TEST(ObjectListTest, EmptyListAndBadHandles) {
  ObjectList list;
  // Two results must be told apart in this test: 0 is the end of the walk, and -1 is a handle that
  // is not in use.
  EXPECT_EQ(list.next(0), 0);
  EXPECT_EQ(list.prev(0), 0);
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
  EXPECT_FALSE(list.removeFirst());
  EXPECT_FALSE(list.removeLast());
  // Handle 0 is valid as a position but is not an item, so it can be neither removed nor read.
  // Moving or rotating it succeeds and does nothing.
  EXPECT_FALSE(list.remove(0));
  EXPECT_FALSE(list.remove(1));
  EXPECT_EQ(list.next(1), -1);
  EXPECT_EQ(list.next(99), -1);
  EXPECT_EQ(list.next(-3), -1);
  EXPECT_EQ(list.itemAt(0), nullptr);
  EXPECT_EQ(list.insert(nullptr, 7, ListSide::kAfter), -1);
  EXPECT_TRUE(list.isValidHandle(0));
  EXPECT_FALSE(list.isValidHandle(1));
  EXPECT_TRUE(list.moveToFront(0));
  EXPECT_FALSE(list.moveToFront(5));
  EXPECT_TRUE(list.rotateAfter(0));
  EXPECT_FALSE(list.appendAll(nullptr));
  ObjectList empty;
  EXPECT_TRUE(list.appendAll(&empty));
}

TEST(ObjectListTest, MovesRotationAndFind) {
  int destroyed = 0;
  ObjectList list(retainRef, releaseRef);
  int32_t h[4];
  for (int i = 0; i < 4; ++i) {
    auto* p = new Probe(i, &destroyed);
    h[i] = list.append(p);
    // The list now holds the sole reference, so removal further down destroys each probe at once.
    p->release();
  }
  // Rotation makes the given item the last one and lets the list start with its successor. Handles
  // survive this and the moves below, so h stays usable.
  ASSERT_TRUE(list.rotateAfter(h[0]));
  EXPECT_EQ(listValues(list), (std::vector<int>{1, 2, 3, 0}));
  ASSERT_TRUE(list.moveToFront(h[3]));
  EXPECT_EQ(listValues(list), (std::vector<int>{3, 1, 2, 0}));
  ASSERT_TRUE(list.moveToBack(h[1]));
  EXPECT_EQ(listValues(list), (std::vector<int>{3, 2, 0, 1}));
  EXPECT_EQ(list.find(list.itemAt(h[2])), h[2]);
  EXPECT_EQ(list.find(nullptr), -1);
  EXPECT_EQ(probeValue(list.first()), 3);
  EXPECT_EQ(probeValue(list.last()), 1);
  // Walking backwards, removing the item stood on.
  std::vector<int> seen;
  for (int32_t x = list.prev(0); x > 0;) {
    // The predecessor is read before the removal, because x is no valid handle afterwards and
    // prev(x) would not lead on.
    int32_t before = list.prev(x);
    seen.push_back(probeValue(list.itemAt(x)));
    list.remove(x);
    x = before;
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(destroyed, 4);
  // Appending a list to itself doubles it once.
  ObjectList twice;
  auto* a = new Probe(5, &destroyed);
  twice.append(a);
  // The copy must stop at the item that was last when the call began. Otherwise it would keep
  // finding the items it had just added.
  ASSERT_TRUE(twice.appendAll(&twice));
  EXPECT_EQ(twice.count(), 2);
  // This list took no reference, so it is emptied before the release that destroys the probe it
  // points to.
  twice.clear();
  a->release();
}

TEST(ObjectListTest, ListsWithoutCallbacksOwningListsAndSizedLists) {
  int destroyed = 0;
  {
    ObjectList plain;
    Probe kept(1, &destroyed);
    plain.append(&kept);
    // Without callbacks the list leaves counts alone, which makes it possible to list an object on
    // the stack. Such an item must outlive its place in the list.
    EXPECT_EQ(kept.refCount(), 1);
    plain.clear();
    EXPECT_EQ(kept.refCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);
  destroyed = 0;
  {
    OwningList owning;
    EXPECT_EQ(owning.appendRef(nullptr), nullptr);
    Probe* p = new Probe(2, &destroyed);
    // An owning list takes over the creator's reference instead of adding one, so the count stays
    // 1 and the caller must not release it.
    EXPECT_EQ(owning.appendRef(p), p);
    EXPECT_EQ(p->refCount(), 1);
    owning.appendRef(new Probe(3, &destroyed));
    EXPECT_TRUE(owning.removeFirst());
    EXPECT_EQ(destroyed, 1);
  }
  // The second probe was still in the list and died with it at the end of the scope.
  EXPECT_EQ(destroyed, 2);
  destroyed = 0;
  {
    // The function gives each item's size, here simply its value, and the list keeps the running
    // total: 10 + 20 + 30 is 60, and 50 after the first is gone.
    SizedList sized([](RefObject* item) { return static_cast<int32_t>(probeValue(item)); }, retainRef, releaseRef);
    for (int v : {10, 20, 30}) {
      auto* p = new Probe(v, &destroyed);
      sized.append(p);
      p->release();
    }
    EXPECT_EQ(sized.totalSize(), 60);
    EXPECT_TRUE(sized.remove(sized.next(0)));
    EXPECT_EQ(sized.totalSize(), 50);
    // The refused removal must leave the total alone as well.
    EXPECT_FALSE(sized.remove(0));
    sized.clear();
    EXPECT_EQ(sized.totalSize(), 0);
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(ObjectListTest, AFailedGrowthLeavesTheListAsItWas) {
  int destroyed = 0;
  ObjectList list(retainRef, releaseRef);
  auto* p = new Probe(1, &destroyed);
  list.append(p);
  // The same item may stand in a list twice, with one reference for each place.
  list.append(p);
  // Both usable slots are taken, so the next append has to allocate, and that is the allocation
  // made to fail.
  setBaseAllocFailureCountdown(0);
  EXPECT_EQ(list.append(p), -1);
  setBaseAllocFailureCountdown(-1);
  EXPECT_EQ(list.count(), 2);
  // One reference is the test's and two are the list's. A fourth would mean that the failed append
  // had retained the item and not let go.
  EXPECT_EQ(p->refCount(), 3);
  EXPECT_EQ(list.capacity(), 4);
  EXPECT_EQ(list.append(p), 4);
  list.clear();
  p->release();
  EXPECT_EQ(destroyed, 1);
  // An owning list that cannot take an item drops the reference handed in.
  OwningList owning;
  owning.appendRef(new Probe(2, &destroyed));
  owning.appendRef(new Probe(3, &destroyed));
  setBaseAllocFailureCountdown(0);
  // The caller has given its reference away even when the append fails. The list releases the
  // probe, which raises the counter from 1 to 2.
  EXPECT_EQ(owning.appendRef(new Probe(4, &destroyed)), nullptr);
  setBaseAllocFailureCountdown(-1);
  EXPECT_EQ(destroyed, 2);
}

// Keys are the probes' values; ties by value / 4 for the tie tests.
bool probeLess(const void* a, const void* b) {
  // The void pointer is cast back to RefObject first, the type the containers hold, and probeValue
  // goes on to Probe from there.
  return probeValue(static_cast<const RefObject*>(a)) < probeValue(static_cast<const RefObject*>(b));
}
bool probeEqual(const void* a, const void* b) {
  return probeValue(static_cast<const RefObject*>(a)) == probeValue(static_cast<const RefObject*>(b));
}
// Values with the same quotient tie, such as 4 to 7, while probeEqual still tells them apart.
// Searches must therefore look through a run of ties.
bool probeQuarterLess(const void* a, const void* b) {
  return probeValue(static_cast<const RefObject*>(a)) / 4 < probeValue(static_cast<const RefObject*>(b)) / 4;
}

// The callback has no captures, so the vector travels through the user pointer. Returning true
// keeps the walk going.
std::vector<int> setValues(const SortedSet& set) {
  std::vector<int> values;
  set.forEach(
      [](RefObject* item, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(probeValue(item));
        return true;
      },
      &values);
  return values;
}

// A plain set against std::multiset, a unique one against std::set, on the
// same seeded operations; with a coarse order the equal function must tell
// the ties apart.
class SortedSetModelTest : public testing::TestWithParam<int> {};

TEST_P(SortedSetModelTest, AgreesWithTheStandardSetsOnRandomOperations) {
  int destroyed = 0;
  int made = 0;
  std::mt19937 rng(static_cast<uint32_t>(GetParam()));
  // The parameter is both the seed and the choice of order: odd seeds use the coarse one, even
  // seeds the exact one.
  bool coarse = GetParam() % 2 == 1;
  KeyLessFn less = coarse ? probeQuarterLess : probeLess;
  SortedSet plain(less, probeEqual, retainRef, releaseRef);
  UniqueSortedSet unique(less, probeEqual, retainRef, releaseRef);
  std::multiset<int> plainModel;
  std::set<int> uniqueModel;
  for (int step = 0; step < 4000; ++step) {
    // With 300 values and 4000 steps, duplicates and successful removals are frequent.
    int value = static_cast<int>(rng() % 300);
    // The key is used for comparison alone and is never stored, so it can live on the stack. Its
    // null counter keeps it out of the count of destroyed probes.
    Probe key(value, nullptr);
    switch (rng() % 5) {
      case 0:
      case 1: {
        auto* p = new Probe(value, &destroyed);
        ++made;
        ASSERT_TRUE(plain.insert(p));
        // Both sets retain the same probe, so it lives until the later of them drops it. A unique
        // set drops its older equal item here.
        ASSERT_TRUE(unique.insert(p));
        p->release();
        plainModel.insert(value);
        uniqueModel.insert(value);
        break;
      }
      case 2: {
        bool removed = plain.removeKey(&key);
        auto it = plainModel.find(value);
        ASSERT_EQ(removed, it != plainModel.end());
        // Erasing through the iterator removes one copy, as removeKey does. Erasing by value would
        // remove all the equal ones from the multiset.
        if (it != plainModel.end()) plainModel.erase(it);
        ASSERT_EQ(unique.removeKey(&key), uniqueModel.erase(value) == 1);
        break;
      }
      case 3: {
        RefObject* found = plain.find(&key);
        ASSERT_EQ(found != nullptr, plainModel.count(value) > 0);
        if (found) {
          // In the coarse order a search for 5 also meets 4, 6 and 7, so a found item must have
          // the exact value and not just tie.
          ASSERT_EQ(probeValue(found), value);
        }
        ASSERT_EQ(unique.contains(&key), uniqueModel.count(value) > 0);
        break;
      }
      default:
        // This branch runs in about one step of 40 and touches the plain set alone.
        if (rng() % 8 == 0) {
          bool removed = plain.removeFirst();
          ASSERT_EQ(removed, !plainModel.empty());
          if (removed) {
            // With a coarse order the first item is the first of the
            // lowest run: some value of the smallest quarter.
            if (!coarse) plainModel.erase(plainModel.begin());
          }
          if (coarse && removed) {
            // The model cannot say which item of the lowest run went first, so it is refilled from
            // the set and later steps compare against that.
            std::vector<int> now = setValues(plain);
            std::multiset<int> rebuilt(now.begin(), now.end());
            plainModel = rebuilt;
          }
        }
        break;
    }
    // The counts are compared after each step, which pins a difference to the step that made it;
    // the contents are compared once, after the loop.
    ASSERT_EQ(plain.count(), static_cast<int32_t>(plainModel.size()));
    ASSERT_EQ(unique.count(), static_cast<int32_t>(uniqueModel.size()));
  }
  std::vector<int> got = setValues(plain);
  std::vector<int> gotUnique = setValues(unique);
  if (coarse) {
    std::multiset<int> asSet(got.begin(), got.end());
    EXPECT_EQ(asSet, plainModel);
    // The order within a run depends on insertion, so the coarse case checks that the quotients do
    // not fall and compares the contents as sets.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1] / 4, got[i] / 4);
    std::set<int> asUnique(gotUnique.begin(), gotUnique.end());
    EXPECT_EQ(asUnique, uniqueModel);
    // A std::set swallows repeats, so the size is needed to show that the unique set held none.
    EXPECT_EQ(gotUnique.size(), uniqueModel.size());
  } else {
    EXPECT_EQ(got, std::vector<int>(plainModel.begin(), plainModel.end()));
    EXPECT_EQ(gotUnique, std::vector<int>(uniqueModel.begin(), uniqueModel.end()));
  }
  plain.clear();
  EXPECT_EQ(plain.topLevel(), 0);
  EXPECT_EQ(plain.first(), nullptr);
  unique.clear();
  // Each probe must be destroyed exactly once: a lost reference would make this count too small.
  EXPECT_EQ(destroyed, made);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SortedSetModelTest, testing::Values(1, 2, 3, 4, 97, 98));

TEST(SortedSetTest, BuffersOfOneHashAreToldApartByContents) {
  // A leading zero byte adds nothing to the hash: {5} and {0, 5} tie.
  const uint8_t first[] = {0x05};
  const uint8_t second[] = {0x00, 0x05};
  auto* a = new ByteBuffer(first, 1);
  auto* b = new ByteBuffer(second, 2);
  ASSERT_EQ(a->hash(), b->hash());
  ASSERT_FALSE(a->equals(b));
  // The order looks at the hash alone and equality at the bytes, so the two buffers form one run
  // of ties.
  SortedSet set(bufferHashLess, bufferEqual, retainRef, releaseRef);
  ASSERT_TRUE(set.insert(a));
  ASSERT_TRUE(set.insert(b));
  EXPECT_EQ(set.count(), 2);
  // The key is a separate buffer with the same bytes, so finding b shows that contents are
  // compared and not addresses.
  ByteBuffer keyB(second, 2);
  EXPECT_EQ(set.find(&keyB), b);
  ByteBuffer keyA(a->data(), a->length());
  EXPECT_EQ(set.find(&keyA), a);
  // Removing one of two tied items must take the one that equals the key and leave the other
  // findable.
  EXPECT_TRUE(set.removeKey(&keyB));
  EXPECT_EQ(set.find(&keyB), nullptr);
  EXPECT_EQ(set.find(&keyA), a);
  a->release();
  b->release();
}

TEST(SortedSetTest, UniqueSetsReplacePlainSetsKeepTheNewerAfterTheOlder) {
  int destroyed = 0;
  auto* older = new Probe(5, &destroyed);
  auto* newer = new Probe(5, &destroyed);
  UniqueSortedSet unique(probeLess, probeEqual, retainRef, releaseRef);
  unique.insert(older);
  unique.insert(newer);
  EXPECT_EQ(unique.count(), 1);
  EXPECT_EQ(unique.first(), newer);
  // The set has dropped its reference to the replaced item, and the one left is the test's own.
  EXPECT_EQ(older->refCount(), 1);
  SortedSet plain(probeLess, probeEqual, retainRef, releaseRef);
  plain.insert(older);
  plain.insert(newer);
  ObjectList order(retainRef, releaseRef);
  ASSERT_TRUE(plain.toList(&order));
  ASSERT_EQ(order.count(), 2);
  EXPECT_EQ(order.first(), older);
  EXPECT_EQ(order.last(), newer);
  // removeItem goes by identity, not by key: both probes have the value 5, yet the older one
  // stays. The second attempt fails although an equal item is present.
  EXPECT_TRUE(plain.removeItem(newer));
  EXPECT_EQ(plain.first(), older);
  EXPECT_FALSE(plain.removeItem(newer));
  older->release();
  newer->release();
  // unique still holds newer and order holds both probes, so these must be emptied before the
  // counter can reach 2.
  unique.clear();
  plain.clear();
  order.clear();
  EXPECT_EQ(destroyed, 2);
}

// The user data of the callbacks below. The values in the sets are not negative, so -1 in clearAt
// or stopAt means that it does not happen.
struct SafeWalk {
  SortedSet* set;
  std::vector<int> visited;
  int clearAt = -1;
  int stopAt = -1;
};

TEST(SortedSetTest, SafeWalksSurviveRemovalsAndClearsAndStopOnFalse) {
  int destroyed = 0;
  SortedSet set(probeLess, probeEqual, retainRef, releaseRef);
  for (int v = 0; v < 10; ++v) {
    auto* p = new Probe(v, &destroyed);
    set.insert(p);
    p->release();
  }
  SafeWalk walk{&set, {}};
  set.forEachSafe(
      [](RefObject* item, void* user) {
        auto* w = static_cast<SafeWalk*>(user);
        w->visited.push_back(probeValue(item));
        // Removing the current item would break a walk that still has to step on from its node.
        // The retain and release functions passed to forEachSafe let the item outlive its removal.
        w->set->removeItem(item);
        return true;
      },
      &walk, retainRef, releaseRef);
  EXPECT_EQ(walk.visited, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(set.count(), 0);
  EXPECT_EQ(destroyed, 10);
  for (int v = 0; v < 6; ++v) {
    auto* p = new Probe(v, &destroyed);
    set.insert(p);
    p->release();
  }
  SafeWalk clearing{&set, {}, 2};
  set.forEachSafe(
      [](RefObject* item, void* user) {
        auto* w = static_cast<SafeWalk*>(user);
        w->visited.push_back(probeValue(item));
        if (probeValue(item) == w->clearAt) w->set->clear();
        return true;
      },
      &clearing, retainRef, releaseRef);
  // The set is emptied at 2, yet 3, 4 and 5 are still visited: the walk covers the items present
  // when it began and keeps them alive. It has let go of all of them by its end, as the count of
  // 16 shows.
  EXPECT_EQ(clearing.visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(destroyed, 16);
  for (int v = 0; v < 6; ++v) {
    auto* p = new Probe(v, &destroyed);
    set.insert(p);
    p->release();
  }
  SafeWalk stopping{&set, {}, -1, 3};
  auto stop = [](RefObject* item, void* user) {
    auto* w = static_cast<SafeWalk*>(user);
    w->visited.push_back(probeValue(item));
    // The value is recorded before the test, so the item that stops the walk is still in the list
    // of visits. Both kinds of walk must stop at the same place.
    return probeValue(item) != w->stopAt;
  };
  set.forEach(stop, &stopping);
  EXPECT_EQ(stopping.visited, (std::vector<int>{0, 1, 2, 3}));
  stopping.visited.clear();
  set.forEachSafe(stop, &stopping, retainRef, releaseRef);
  EXPECT_EQ(stopping.visited, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(set.count(), 6);
  // Copying into another set, and a set into itself.
  SortedSet other(probeLess, probeEqual, retainRef, releaseRef);
  EXPECT_FALSE(other.insertAllFromSet(nullptr));
  // A set copied into itself succeeds and must not loop over what it adds. Here it is still empty.
  EXPECT_TRUE(other.insertAllFromSet(&other));
  EXPECT_TRUE(other.insertAllFromSet(&set));
  EXPECT_EQ(setValues(other), setValues(set));
  ObjectList list(retainRef, releaseRef);
  ASSERT_TRUE(set.toList(&list));
  SortedSet third(probeLess, probeEqual, retainRef, releaseRef);
  EXPECT_TRUE(third.insertAllFromList(&list));
  EXPECT_EQ(third.count(), 6);
}

TEST(SortedSetTest, TheTopLevelFallsWithTheNodesOnIt) {
  int destroyed = 0;
  SortedSet set(probeLess, probeEqual, retainRef, releaseRef);
  std::vector<Probe*> probes;
  for (int v = 0; v < 2000; ++v) {
    probes.push_back(new Probe(v, &destroyed));
    set.insert(probes.back());
    // The set is now the sole owner. The pointers kept in probes are not followed once their items
    // are removed.
    probes.back()->release();
  }
  int32_t top = set.topLevel();
  // With 2000 items some nodes should reach above level 2, and the top has to stay below the fixed
  // maximum.
  EXPECT_GT(top, 2);
  EXPECT_LT(top, SortedSet::kMaxLevels);
  // Removing everything from the top down lowers the level step by step.
  for (int v = 1999; v >= 0; --v) {
    Probe key(v, nullptr);
    ASSERT_TRUE(set.removeKey(&key));
    ASSERT_LE(set.topLevel(), top);
  }
  // The level has to come down as the nodes go: an empty set that kept the old top would fail
  // here.
  EXPECT_EQ(set.topLevel(), 0);
  EXPECT_EQ(destroyed, 2000);
  // Allocation failure: false, and the set unchanged.
  auto* p = new Probe(1, &destroyed);
  setBaseAllocFailureCountdown(0);
  EXPECT_FALSE(set.insert(p));
  setBaseAllocFailureCountdown(-1);
  EXPECT_EQ(set.count(), 0);
  // The count of 1 shows that the failed insert kept no reference to the item.
  EXPECT_EQ(p->refCount(), 1);
  p->release();
}

TEST(SortedMapTest, MapsKeepOneEntryPerKeyAndIntMapsSortTheExtremes) {
  int destroyed = 0;
  SortedMap map(bufferHashLess, bufferEqual);
  auto* key = new ByteBuffer("peer", 4);
  auto* first = new Probe(1, &destroyed);
  auto* second = new Probe(2, &destroyed);
  // The value comes first and the key second. The key is compared by its bytes, so another buffer
  // that says "peer" reaches the same entry.
  ASSERT_TRUE(map.set(first, key));
  ByteBuffer sameKey("peer", 4);
  ASSERT_TRUE(map.set(second, &sameKey));
  EXPECT_EQ(map.count(), 1);
  EXPECT_EQ(map.get(key), second);
  // Replacing the value released the first probe, which leaves the test's own reference.
  EXPECT_EQ(first->refCount(), 1);
  first->release();
  EXPECT_EQ(destroyed, 1);
  ByteBuffer absent("none", 4);
  EXPECT_EQ(map.get(&absent), nullptr);
  EXPECT_FALSE(map.remove(&absent));
  EXPECT_TRUE(map.remove(key));
  EXPECT_EQ(second->refCount(), 1);
  key->release();
  second->release();
  EXPECT_EQ(destroyed, 2);

  IntMap ints;
  std::mt19937_64 rng(5);
  std::map<uint64_t, int> model;
  for (int i = 0; i < 500; ++i) {
    // The first two keys are the ends of the 64-bit range. The others fall in 0 to 199, so many of
    // them overwrite an earlier entry, in the map as in the model.
    uint64_t k = i == 0 ? UINT64_MAX : i == 1 ? 0 : rng() % 200;
    auto* v = new Probe(i, &destroyed);
    ASSERT_TRUE(ints.set(v, k));
    v->release();
    model[k] = i;
    if (i % 7 == 0) {
      uint64_t gone = rng() % 200;
      // Key 0 is spared, and UINT64_MAX cannot be drawn, so both extremes are still in the map for
      // the checks on its ends.
      if (gone != 0) {
        EXPECT_EQ(ints.remove(gone), model.erase(gone) == 1);
      }
    }
  }
  EXPECT_EQ(ints.get(12345), nullptr);
  EXPECT_EQ(ints.count(), static_cast<int32_t>(model.size()));
  std::vector<std::pair<uint64_t, int>> walked;
  ints.forEach(
      [](uint64_t k, RefObject* v, void* user) {
        static_cast<std::vector<std::pair<uint64_t, int>>*>(user)->emplace_back(k, probeValue(v));
        return true;
      },
      &walked);
  EXPECT_EQ(walked, (std::vector<std::pair<uint64_t, int>>(model.begin(), model.end())));
  EXPECT_EQ(walked.front().first, 0u);
  // Keys compared as signed numbers would put UINT64_MAX first, as -1, and a comparison by 32-bit
  // difference could misplace it too.
  EXPECT_EQ(walked.back().first, UINT64_MAX);
  // A safe walk may empty the map it walks.
  struct Drain {
    IntMap* map;
    int visits = 0;
  } drain{&ints};
  ints.forEachSafe(
      [](uint64_t k, RefObject*, void* user) {
        auto* d = static_cast<Drain*>(user);
        ++d->visits;
        // Each visit removes its own entry, and the walk must still reach every entry that was
        // there when it began.
        d->map->remove(k);
        return true;
      },
      &drain);
  EXPECT_EQ(drain.visits, static_cast<int>(model.size()));
  EXPECT_EQ(ints.count(), 0);
  // The 500 values of the integer map and the two of the first map are all gone, including those
  // that were overwritten.
  EXPECT_EQ(destroyed, 502);
}

}  // namespace
}  // namespace qz::net::rtmfp
