/*
 * Checks a table that binds a pair of name and namespace to a pointer-sized value, with 0 standing
 * for no binding. The tests fill a table through put and read it back through a single namespace,
 * a namespace set, a Multiname, the name alone or slot enumeration. Public namespaces also match
 * by version, so one name can own several slots under one URI, and a set lookup can end in an
 * ambiguous result. Growth happens inside put and must keep every one of those slots. The last
 * test holds object pointers as values and runs the collector over them.
 */
#include "vm/names/MultinameHashtable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/memory/TestGC.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"

namespace qz {
namespace {

using Slot = MultinameHashtable::Slot;

// Strings and namespaces are compared by identity here, as interned ones
// are; the table never looks at their text.
class MultinameHashtableTest : public test::TestGCFixture {
 protected:
  // Since the table compares pointers, a test must look up with the very String it put, not with a
  // second one of equal text.
  String* str(const std::string& text) {
    return String::create(gc(), text.data(), static_cast<int32_t>(text.size()), StringWidth::Bits8, true);
  }
  Namespace* ns(String* uri, NamespaceKind kind = NamespaceKind::Public, int32_t version = 0) {
    return Namespace::create(gc(), kUndefinedValue, uri, kind, version);
  }
  // The set's size is fixed when it is created, and members keep the order of the list. An empty
  // list gives a set without members.
  NamespaceSet* setOf(std::initializer_list<Namespace*> members) {
    NamespaceSet* set = NamespaceSet::create(gc(), static_cast<uint32_t>(members.size()));
    uint32_t i = 0;
    for (Namespace* m : members) set->setNamespaceAt(i++, m);
    return set;
  }
};

TEST_F(MultinameHashtableTest, CapacityRoundsUpToAPowerOfTwoOfAtLeastTwo) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {1000, 1024}};
  for (auto [request, expected] : cases) {
    EXPECT_EQ(MultinameHashtable::create(gc(), request)->capacity(), expected) << request;
  }
}

TEST_F(MultinameHashtableTest, GrowsAtFourFifthsBeforeInserting) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 4);
  Namespace* pub = ns(str("u"));
  String* names[4] = {str("a"), str("b"), str("c"), str("d")};
  for (int i = 0; i < 3; ++i) t->put(names[i], pub, 8 + i);
  // The third put found size 2, and 5 * 2 + 5 = 15 is still below 4 * 4 = 16, so it did not grow
  // the table.
  EXPECT_EQ(t->capacity(), 4);
  EXPECT_EQ(t->size(), 3);
  // 5 * 3 + 5 >= 16: the fourth put doubles first.
  t->put(names[3], pub, 11);
  EXPECT_EQ(t->capacity(), 8);
  EXPECT_EQ(t->size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t->get(names[i], pub), uintptr_t(8 + i));
  // A put of a present key still grows when the load says so.
  MultinameHashtable* u = MultinameHashtable::create(gc(), 4);
  for (int i = 0; i < 3; ++i) u->put(names[i], pub, 1);
  // The load is tested before the key is looked for: size 3 gives 20 >= 16 and the capacity
  // doubles, though this put only overwrites and the size stays 3.
  u->put(names[0], pub, 2);
  EXPECT_EQ(u->capacity(), 8);
  EXPECT_EQ(u->size(), 3);
}

TEST_F(MultinameHashtableTest, PublicNamespaceOfALaterVersionSeesTheBinding) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 8);
  String* n = str("n");
  String* uri = str("");
  // A public binding made at version 5 is visible to a lookup with the same URI at version 5 or
  // above. Version 7 finds it, version 3 does not.
  t->put(n, ns(uri, NamespaceKind::Public, 5), 16);
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 7)), 16u);
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 5)), 16u);
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 3)), 0u);
  // A non-public kind matches only its own object.
  Namespace* prot = ns(uri, NamespaceKind::Protected, 5);
  t->put(n, prot, 24);
  EXPECT_EQ(t->get(n, prot), 24u);
  // The URI is the same and version 7 is later than 5, yet this is another object, and for a
  // protected namespace only the object itself counts.
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Protected, 7)), 0u);
}

TEST_F(MultinameHashtableTest, LowerVersionLowersTheSlotVersion) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 8);
  String* n = str("n");
  String* uri = str("");
  Namespace* v5 = ns(uri, NamespaceKind::Public, 5);
  t->put(n, v5, 16);
  // Version 3 does not match the slot of version 5: a second slot.
  t->put(n, ns(uri, NamespaceKind::Public, 3), 32);
  EXPECT_EQ(t->size(), 2);
  // Version 4 is below 5 but not below 3, so only the second slot matches. Version 2 is below both
  // and finds nothing.
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 4)), 32u);
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 2)), 0u);
}

TEST_F(MultinameHashtableTest, NameUnderTwoUrisIsAmbiguousOnlyWithDifferentValues) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 8);
  String* n = str("n");
  Namespace* a = ns(str("a"));
  Namespace* b = ns(str("b"));
  t->put(n, a, 16);
  t->put(n, b, 24);
  NamespaceSet* both = setOf({a, b});
  const Slot* s = t->get(n, both);
  // The set lookup returns a slot pointer, and ambiguity is reported through one shared slot, so
  // it can be recognised by address as well as by value.
  EXPECT_EQ(s, MultinameHashtable::ambiguousSlot());
  EXPECT_EQ(s->value, MultinameHashtable::kAmbiguousValue);
  // Each slot carries the several-URIs bit; one namespace alone is fine.
  EXPECT_EQ(t->get(n, setOf({b}))->value, 24u);

  MultinameHashtable* same = MultinameHashtable::create(gc(), 8);
  same->put(n, a, 16);
  same->put(n, b, 16);
  const Slot* first = same->get(n, both);
  // Both members match, but with equal values there is nothing to choose between, so the lookup
  // succeeds and hands back the slot of a.
  EXPECT_EQ(first->value, 16u);
  EXPECT_EQ(reinterpret_cast<Namespace*>(first->ns), a);
}

TEST_F(MultinameHashtableTest, SetLookupMisses) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 8);
  String* n = str("n");
  Namespace* a = ns(str("a"));
  t->put(n, a, 16);
  // An empty set, a strange namespace and a strange name all end at the same shared slot. Its
  // value is 0, so a caller can read the value without testing for null.
  EXPECT_EQ(t->get(n, setOf({})), MultinameHashtable::notFoundSlot());
  EXPECT_EQ(t->get(n, setOf({ns(str("c"))})), MultinameHashtable::notFoundSlot());
  EXPECT_EQ(t->get(str("other"), setOf({a})), MultinameHashtable::notFoundSlot());
  EXPECT_EQ(MultinameHashtable::notFoundSlot()->value, 0u);
}

TEST_F(MultinameHashtableTest, MultinameLookupGivesValueAndNamespace) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 8);
  String* n = str("n");
  Namespace* a = ns(str("a"));
  Namespace* b = ns(str("b"));
  t->put(n, b, 40);
  Namespace* found = nullptr;
  EXPECT_EQ(t->get(Multiname(setOf({a, b}), n), &found), 40u);
  EXPECT_EQ(found, b);
  EXPECT_EQ(t->get(Multiname(b, n), &found), 40u);
  EXPECT_EQ(found, b);
  EXPECT_EQ(t->get(Multiname(a, n), &found), 0u);
  // The previous lookup left b in found, so this shows that a miss resets the output to null
  // instead of leaving it alone.
  EXPECT_EQ(found, nullptr);
  // getName takes no namespace: it finds the binding by name and reports the namespace it was made
  // under.
  EXPECT_EQ(t->getName(n, &found), 40u);
  EXPECT_EQ(found, b);
  EXPECT_EQ(t->getName(str("none"), &found), 0u);
  EXPECT_EQ(found, nullptr);
}

TEST_F(MultinameHashtableTest, EnumerationVisitsEveryOccupiedSlotOnce) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 2);
  Namespace* pub = ns(str(""));
  std::map<String*, uintptr_t> expected;
  for (int i = 0; i < 20; ++i) {
    String* s = str("k" + std::to_string(i));
    // The added 1 keeps the first value from being 0, which a lookup would report as missing.
    t->put(s, pub, 8 * i + 1);
    expected[s] = 8 * i + 1;
  }
  std::map<String*, uintptr_t> seen;
  // nextIndex returns a slot position plus one, so 0 can serve both as the start and as the end.
  // The accessors take the bare position, hence i - 1.
  for (int32_t i = t->nextIndex(0); i != 0; i = t->nextIndex(i)) {
    EXPECT_EQ(t->namespaceAt(i - 1), pub);
    // emplace reports false for a key already present, so a slot visited twice fails here.
    EXPECT_TRUE(seen.emplace(t->nameAt(i - 1), t->valueAt(i - 1)).second);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(t->nextIndex(t->capacity()), 0);
}

// Random puts and gets against a plain map. Keys are exact here: distinct
// URIs, non-public kinds, and one version of the public URI.
TEST_F(MultinameHashtableTest, RandomBindingsMatchAPlainMap) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  MultinameHashtable* t = MultinameHashtable::create(gc(), 2);
  std::vector<String*> names;
  for (int i = 0; i < 60; ++i) names.push_back(str("n" + std::to_string(i)));
  std::vector<Namespace*> spaces = {ns(str("")), ns(str("x")), ns(str("y"), NamespaceKind::PackageInternal),
                                    ns(str("y"), NamespaceKind::Private), ns(str("z"), NamespaceKind::Protected)};
  std::map<std::pair<String*, Namespace*>, uintptr_t> reference;
  for (int k = 0; k < 600; ++k) {
    String* n = names[rng() % names.size()];
    Namespace* s = spaces[rng() % spaces.size()];
    // Values run from 8 to 8000 and are never 0, which leaves 0 free to mean absent in the probe
    // below.
    uintptr_t value = (rng() % 1000 + 1) * 8;
    t->put(n, s, value);
    reference[{n, s}] = value;
    Namespace* probeNs = spaces[rng() % spaces.size()];
    String* probeName = names[rng() % names.size()];
    auto it = reference.find({probeName, probeNs});
    // Probing an unrelated pair after each put checks the table while it grows, not only at the
    // end.
    ASSERT_EQ(t->get(probeName, probeNs), it == reference.end() ? 0u : it->second);
  }
  // With 600 puts over at most 300 pairs, many puts must overwrite. An overwrite that added a slot
  // would make the size too large.
  EXPECT_EQ(t->size(), static_cast<int32_t>(reference.size()));
  for (auto& [key, value] : reference) EXPECT_EQ(t->get(key.first, key.second), value);
}

// Two slots of one name under one public URI with different versions both
// match a plain key search; growth must not merge them.
TEST_F(MultinameHashtableTest, GrowthKeepsSlotsOfOneUriUnderTwoVersions) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 4);
  String* n = str("n");
  String* uri = str("");
  t->put(n, ns(uri, NamespaceKind::Public, 5), 16);
  t->put(n, ns(uri, NamespaceKind::Public, 3), 32);
  EXPECT_EQ(t->size(), 2);
  // These fillers force several doublings. At capacity 32, for instance, the put that finds size
  // 25 grows the table, because 5 * 25 + 5 = 130 >= 128.
  for (int i = 0; i < 30; ++i) t->put(str("g" + std::to_string(i)), ns(uri), 8);
  EXPECT_GE(t->capacity(), 32);
  EXPECT_EQ(t->size(), 32);
  int slotsOfN = 0;
  // The comparison adds 0 or 1 per slot. Counting slots is needed since a lookup alone would not
  // show that both survived.
  for (int32_t i = t->nextIndex(0); i != 0; i = t->nextIndex(i)) slotsOfN += t->nameAt(i - 1) == n;
  EXPECT_EQ(slotsOfN, 2);
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 4)), 32u);
  EXPECT_EQ(t->get(n, ns(uri, NamespaceKind::Public, 2)), 0u);
}

TEST_F(MultinameHashtableTest, ObjectValuesAndKeysSurviveACollection) {
  MultinameHashtable* t = MultinameHashtable::create(gc(), 2, MultinameHashtable::ValueKind::ObjectPointer);
  test::TestNode* node = test::TestNode::make(gc(), 77);
  String* n = str("n");
  Namespace* pub = ns(str(""));
  t->put(n, pub, reinterpret_cast<uintptr_t>(node));
  // Starting from capacity 2, these puts make the table grow, so the first binding must also
  // survive being moved to larger storage.
  for (int i = 0; i < 10; ++i) t->put(str("f" + std::to_string(i)), pub, reinterpret_cast<uintptr_t>(node));
  // Only the table is held (a GCRef on the stack is found by the scan).
  volatile uintptr_t keep = reinterpret_cast<uintptr_t>(t);
  // Clears the local pointer so that the node is reached through the table's values, which the
  // ObjectPointer kind declares to be objects.
  node = nullptr;
  uint64_t destroyed = counters().destroyed;
  gc()->collect();
  gc()->collect();
  // Compared with the count taken just before, so objects destroyed earlier do not matter. Neither
  // of the two collections may destroy anything.
  EXPECT_EQ(counters().destroyed, destroyed);
  auto* table = reinterpret_cast<MultinameHashtable*>(keep);
  auto* back = reinterpret_cast<test::TestNode*>(table->get(n, pub));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, 77u);
  EXPECT_EQ(back->canary, test::kTestCanary);
}

}  // namespace
}  // namespace qz
