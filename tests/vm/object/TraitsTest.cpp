// Traits: supertypes and the subtype test, interfaces, slot layout, instance
// size, dynamic tables, synthetic initialisers, instance clean-up, builtins.
#include "vm/object/Traits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory/gc/AllocFlags.h"
#include "support/memory/TestGC.h"
#include "support/vm/AbcTraitWriter.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/text/TextWriter.h"

namespace qz {
namespace {


// Adds nothing to the fixture; it gives the tests their own suite name. The offsets asserted below
// assume a native part of 32 bytes, after which the first slot is placed.
class TraitsTest : public test::TraitsWorldFixture {};

// A primary type records its ancestors by depth, itself included. A type is therefore below a
// primary type exactly when its entry at that type's depth is that type: tb holds ta at depth 1,
// while ta holds nothing at depth 2.
TEST_F(TraitsTest, PrimaryChainGivesDepthsAndSubtypes) {
  size_t a = emptyClass();
  size_t b = emptyClass();
  loadWorld();
  Traits* ta = make(a, object);
  Traits* tb = make(b, ta);
  EXPECT_TRUE(object->isPrimary());
  EXPECT_EQ(object->primaryDepth(), 0u);
  EXPECT_EQ(ta->primaryDepth(), 1u);
  EXPECT_EQ(tb->primaryDepth(), 2u);
  EXPECT_EQ(tb->primarySupertype(0), object);
  EXPECT_EQ(tb->primarySupertype(1), ta);
  EXPECT_EQ(tb->primarySupertype(2), tb);
  // Asking beyond a type's own depth gives null and not garbage, so a shallow type can be compared
  // with a deeper one.
  EXPECT_EQ(ta->primarySupertype(2), nullptr);
  EXPECT_TRUE(tb->isSubtypeOf(ta));
  EXPECT_TRUE(tb->isSubtypeOf(object));
  EXPECT_TRUE(tb->isSubtypeOf(tb));
  EXPECT_FALSE(ta->isSubtypeOf(tb));
  EXPECT_FALSE(object->isSubtypeOf(ta));
  EXPECT_FALSE(ta->isSubtypeOf(intT));
  EXPECT_TRUE(tb->isSubclassOf(object));
  // A null type is the any type, and every type counts as a subclass of it.
  EXPECT_TRUE(tb->isSubclassOf(nullptr));
  EXPECT_FALSE(ta->isSubclassOf(tb));
}

// Levels 8 and deeper are secondary; the subtype test must still agree with
// a plain walk of the base chain for every pair.
TEST_F(TraitsTest, DeepHierarchyAgreesWithBaseChainWalk) {
  // Twelve classes below Object make thirteen levels, 0 to 12. Eight of them, 0 to 7, are primary,
  // which leaves enough secondary levels to compare with each other.
  std::vector<size_t> offsets;
  for (int i = 0; i < 12; ++i) offsets.push_back(emptyClass());
  loadWorld();
  std::vector<Traits*> chain{object};
  for (size_t off : offsets) chain.push_back(make(off, chain.back()));
  EXPECT_TRUE(chain[7]->isPrimary());
  EXPECT_FALSE(chain[8]->isPrimary()) << "the ninth level is secondary";
  EXPECT_FALSE(chain[11]->isPrimary());
  // Twice: the second round is answered from the caches.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < chain.size(); ++i) {
      for (size_t j = 0; j < chain.size(); ++j) {
        // isSubclassOf serves as the reference answer, and all 169 pairs are compared in both
        // rounds. A cache that remembered a hit or a miss for the wrong type would show up in the
        // second round.
        EXPECT_EQ(chain[i]->isSubtypeOf(chain[j]), chain[i]->isSubclassOf(chain[j])) << i << " <: " << j;
      }
    }
  }
  // The secondary levels are found through the interface arrays.
  bool found = false;
  // The array ends with a null entry. For a deep class it holds secondary base classes as well as
  // interfaces, so an entry in it need not be an interface.
  for (Traits* const* p = chain[10]->interfaces(); *p; ++p) found |= *p == chain[8];
  EXPECT_TRUE(found);
}

// C lists I2, I2 extends I1, D adds I3, and E adds nothing. The order of the checks matters: hits
// and misses are repeated and interleaved so that answers from the caches are tested as well as
// first answers.
TEST_F(TraitsTest, InterfacesAreCollectedTransitivelyAndCached) {
  uint32_t i1Name = src->addName("I1", pub);
  uint32_t i2Name = src->addName("I2", pub);
  uint32_t i3Name = src->addName("I3", pub);
  size_t i1 = w.instanceHeader(i1Name, 0, 0x04, 0, {}, 0);
  w.traitCount(0);
  size_t i2 = w.instanceHeader(i2Name, 0, 0x04, 0, {i1Name}, 0);
  w.traitCount(0);
  size_t i3 = w.instanceHeader(i3Name, 0, 0x04, 0, {}, 0);
  w.traitCount(0);
  size_t c = emptyClass({i2Name});
  size_t d = emptyClass({i3Name});
  size_t e = emptyClass();
  loadWorld();
  Traits* ti1 = make(i1, nullptr, TraitsKind::Interface, "I1");
  // Registered before any type that lists I1 is asked for its interfaces; the lists hold name
  // indexes, and this is how an index leads to the type.
  src->setType(i1Name, ti1);
  Traits* ti2 = make(i2, nullptr, TraitsKind::Interface, "I2");
  src->setType(i2Name, ti2);
  Traits* ti3 = make(i3, nullptr, TraitsKind::Interface, "I3");
  src->setType(i3Name, ti3);
  Traits* tc = make(c, object);
  Traits* td = make(d, tc);
  Traits* te = make(e, td);
  EXPECT_FALSE(ti1->isPrimary());
  EXPECT_TRUE(ti2->isSubtypeOf(ti1));
  EXPECT_TRUE(tc->isSubtypeOf(ti2));
  EXPECT_TRUE(tc->isSubtypeOf(ti1)) << "interfaces of interfaces count";
  EXPECT_FALSE(tc->isSubtypeOf(ti3));
  EXPECT_FALSE(tc->isSubtypeOf(ti3)) << "a repeated miss answers the same";
  EXPECT_TRUE(td->isSubtypeOf(ti3));
  EXPECT_TRUE(td->isSubtypeOf(ti1)) << "inherited from the base";
  EXPECT_TRUE(td->isSubtypeOf(ti2));
  EXPECT_TRUE(td->isSubtypeOf(ti1)) << "a hit on another interface replaced the positive cache";
  EXPECT_TRUE(td->hasFlag(kTraitsOwnInterfaces));
  // A type that adds no interface shares its base's array.
  EXPECT_FALSE(te->hasFlag(kTraitsOwnInterfaces));
  // Sharing is checked by pointer equality. Since E uses the array of D, code that changes one
  // type's array would change the other's as well.
  EXPECT_EQ(te->interfaces(), td->interfaces());
  EXPECT_TRUE(te->isSubtypeOf(ti3));
  EXPECT_FALSE(ti1->isSubtypeOf(ti2));
  // No duplicates: C's array holds I2 and I1 once each.
  size_t n = 0;
  for (Traits* const* p = tc->interfaces(); *p; ++p) ++n;
  EXPECT_EQ(n, 2u);
  // A type without interfaces still has an array, holding just the end marker, so loops over it
  // need no null check.
  EXPECT_EQ(object->interfaces()[0], nullptr);
}

// The trait records begin behind a header whose length depends on the kind of type. Classes and
// scripts have the same short header, activations have none, and run-time types have no records
// whatever position they are given.
TEST_F(TraitsTest, TraitsRecordsSkipTheRecordHeaders) {
  uint32_t pns = src->addName("P", pub);
  // All the optional parts of the header are filled in, including a protected namespace and two
  // interfaces. Forgetting to step over one of them would leave the result short of the true
  // start.
  size_t inst = w.instanceHeader(1, 2, 0x08, pns, {3, 4}, 7);
  size_t instRecords = w.position();
  w.traitCount(0);
  size_t cls = w.initHeader(5);
  size_t clsRecords = w.position();
  w.traitCount(0);
  loadWorld();
  EXPECT_EQ(make(inst, object)->traitsRecords(), src->at(instRecords));
  EXPECT_EQ(make(cls, object, TraitsKind::Class)->traitsRecords(), src->at(clsRecords));
  EXPECT_EQ(make(cls, object, TraitsKind::Script)->traitsRecords(), src->at(clsRecords));
  // An activation's position already points at the records, so the offset behind the class header
  // is passed and must come back unchanged.
  EXPECT_EQ(make(clsRecords, nullptr, TraitsKind::Activation)->traitsRecords(), src->at(clsRecords));
  EXPECT_EQ(make(cls, object, TraitsKind::RunTime)->traitsRecords(), nullptr);
}

// Slot numbers follow the records, while byte positions are grouped by size so that no gap is
// needed between small and large slots. The Boolean goes to 32, the int to 36, the String to 40,
// the any-typed slot to 48 and the Number to 56, ending at 64.
TEST_F(TraitsTest, SlotsAreGroupedFourByteThenPointerThenNumber) {
  uint32_t s = src->addName("s", pub);
  uint32_t b = src->addName("b", pub);
  uint32_t n = src->addName("n", pub);
  uint32_t i = src->addName("i", pub);
  uint32_t any = src->addName("any", pub);
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(5);
  // The records mix the groups on purpose: a layout in record order would put the String at 32 and
  // fail at once.
  w.slot(s, 0, stringName);
  w.slot(b, 0, boolName);
  w.slot(n, 0, numberName);
  w.slot(i, 0, intName);
  w.slot(any, 0, 0);
  loadWorld();
  Traits* t = make(at, object);
  t->resolveBases(nullptr);
  ASSERT_TRUE(t->isResolved());
  ASSERT_TRUE(object->isResolved());
  TraitsBindings* tb = t->getBindings();
  ASSERT_TRUE(tb->hasArrays());
  ASSERT_EQ(tb->slotCount(), 5u);
  // Slots are numbered in record order; positions follow the groups.
  EXPECT_EQ(slotStorageKind(tb->slotBinding(0)), SlotStorageKind::String);
  EXPECT_EQ(slotStorageKind(tb->slotBinding(1)), SlotStorageKind::Boolean);
  EXPECT_EQ(slotStorageKind(tb->slotBinding(2)), SlotStorageKind::Double);
  EXPECT_EQ(slotStorageKind(tb->slotBinding(3)), SlotStorageKind::Int);
  EXPECT_EQ(slotStorageKind(tb->slotBinding(4)), SlotStorageKind::Value);
  EXPECT_EQ(slotByteOffset(tb->slotBinding(1)), 32u) << "the Boolean comes first";
  EXPECT_EQ(slotByteOffset(tb->slotBinding(3)), 36u);
  EXPECT_EQ(slotByteOffset(tb->slotBinding(0)), 40u) << "pointers after the 4-byte slots";
  EXPECT_EQ(slotByteOffset(tb->slotBinding(4)), 48u);
  EXPECT_EQ(slotByteOffset(tb->slotBinding(2)), 56u) << "Numbers last";
  EXPECT_EQ(tb->slotType(1), boolT);
  EXPECT_EQ(tb->slotType(4), nullptr);
  EXPECT_EQ(tb->slotAreaSize(), 32u);
  // 32 bytes of native part plus a slot area of 32 bytes.
  EXPECT_EQ(t->instanceSize(), 64u);
  // Position 0 means that the type has no dynamic table.
  EXPECT_EQ(t->dynamicTablePosition(), 0u) << "sealed subclass of Object";
  EXPECT_EQ(bindingKind(tb->findBinding(src->str("b"), pub)), BindingKind::VarSlot);
  EXPECT_EQ(bindingId(tb->findBinding(src->str("n"), pub)), 2u);
  EXPECT_TRUE(t->hasReferenceSlots());
  EXPECT_EQ(t->bindingType(tb->findBinding(src->str("i"), pub)), intT);
}

// The base's 4-byte slot ends at 36 and its size is rounded up to 40. The subclass starts from
// that rounded size, so `y` lies at 40 and not in the gap at 36, and its own size becomes 44
// rounded to 48.
TEST_F(TraitsTest, SubclassSlotsFollowTheBaseAndAlignTo8) {
  uint32_t x = src->addName("x", pub);
  uint32_t y = src->addName("y", pub);
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(x, 0, intName);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(y, 0, intName);
  loadWorld();
  Traits* ta = make(a, object);
  Traits* tbt = make(b, ta);
  // Resolving the subclass resolves the base as well; the base's size is read right afterwards
  // without a call of its own.
  tbt->resolveBases(nullptr);
  EXPECT_EQ(ta->instanceSize(), 40u) << "4-byte slot area rounded to 8";
  TraitsBindings* bb = tbt->getBindings();
  EXPECT_EQ(bb->slotCount(), 2u);
  EXPECT_EQ(slotByteOffset(bb->slotBinding(0)), 32u) << "copied from the base";
  EXPECT_EQ(slotByteOffset(bb->slotBinding(1)), 40u);
  EXPECT_EQ(tbt->instanceSize(), 48u);
  EXPECT_FALSE(tbt->hasReferenceSlots());
  // The low bit marks a bitmap kept in the word itself. No other bit is set because neither slot
  // holds a reference.
  EXPECT_EQ(tbt->slotBitmapWord(), 1u);
}

// A type without base never lays slots over its own native part.
TEST_F(TraitsTest, BaselessTypeSlotsStartAfterTheNativePart) {
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(src->addName("x", pub), 0, stringName);
  loadWorld();
  Traits* t = make(at, nullptr);
  t->resolveBases(nullptr);
  // With no base there is no inherited size to start from, so the native size must be used;
  // starting at 0 would let the slot overwrite the object's own fields.
  EXPECT_EQ(slotByteOffset(t->getBindings()->slotBinding(0)), 32u);
  EXPECT_EQ(t->instanceSize(), 40u);
}

// The recent-name cache answers a name's remembered binding or nothing, never another name's or another
// space's; the two names remembered last are both held, whatever entries their addresses fall on. Spaces are
// namespaces and namespace sets, a set holding the namespace that is another space (lookups name either). A
// seeded run of stores and lookups against the last binding remembered for each pair.
TEST_F(TraitsTest, RecentBindingsAnswerTheLastRememberedOrNothing) {
  loadWorld();
  Traits* t = make(emptyClass(), object);
  t->resolveBases(nullptr);
  ASSERT_TRUE(t->isResolved());
  Namespace* pub = core()->publicNamespace();
  Namespace* other = src->keep(core()->makeNamespace(core()->internLatin1Chars("urn:other"), 0, 0));
  NamespaceSet* justPublic = src->keep(NamespaceSet::create(core()->gc(), pub));
  NamespaceSet* both = src->keep(NamespaceSet::create(core()->gc(), 2));
  both->setNamespaceAt(0, other);
  both->setNamespaceAt(1, pub);
  // Exactly one of the two pointers is set. The cache is filled with the pair but asked with a
  // single address, so key() has to pick the set whenever there is one.
  struct Space {
    Namespace* ns;
    NamespaceSet* set;
    const void* key() const { return set ? static_cast<const void*>(set) : static_cast<const void*>(ns); }
  };
  // The public namespace and the set holding only that namespace are two different spaces here,
  // and a binding remembered for one must not answer for the other.
  const Space spaces[] = {{pub, nullptr}, {other, nullptr}, {nullptr, justPublic}, {nullptr, both}};
  std::vector<String*> names;
  // Twelve names in four spaces give 48 keys, enough for stores to push each other out while
  // lookups still often hit.
  for (int i = 0; i < 12; ++i) names.push_back(src->keep(core()->internLatin1Chars(("n" + std::to_string(i)).c_str())));
  // The reference model: the last value stored for each pair, with nothing ever dropped.
  std::map<std::pair<String*, const void*>, uint32_t> last;
  // A fixed seed, so a failure comes back at the same step on every run.
  std::mt19937 random(57);
  std::pair<String*, const void*> previous{nullptr, nullptr};
  for (int step = 0; step < 4000; ++step) {
    const Space& space = spaces[random() % std::size(spaces)];
    std::pair<String*, const void*> key{names[random() % names.size()], space.key()};
    if (random() % 3 == 0) {
      // One store in four remembers that the name has no binding; the others use a multiple of 16
      // between 16 and 16000.
      const uint32_t binding = random() % 4 == 0 ? 0 : 16 * (1 + random() % 1000);
      t->rememberBinding(key.first, space.ns, space.set, binding);
      // A lookup that returns 0 means nothing is remembered, so a remembered miss needs a value of
      // its own to be told apart from it.
      last[key] = binding ? binding : Traits::kNoBindingHit;
      EXPECT_EQ(t->recentBinding(key.first, key.second), last[key]) << "step " << step;
      if (previous.first && previous != key) {
        // Checked straight after the store, when a cache with a single place per address would
        // already have lost the earlier name. Lookups between two stores leave `previous` alone,
        // so they must not push it out either.
        EXPECT_EQ(t->recentBinding(previous.first, previous.second), last[previous]) << "the one before stays";
      }
      previous = key;
      continue;
    }
    const uint32_t got = t->recentBinding(key.first, key.second);
    if (got) {
      // For a pair that was never stored, indexing the map creates a 0, so any nonzero answer from
      // the cache fails here. An answer of 0 is accepted, since entries may be dropped.
      EXPECT_EQ(got, last[key]) << "step " << step;
    }
  }
}

// A dynamic table follows the native part. A type keeps the table when it is dynamic itself or
// extends a dynamic class, but being dynamic does not pass from Object to its sealed subclasses.
TEST_F(TraitsTest, DynamicTablePositions) {
  size_t a = emptyClass();
  size_t b = emptyClass();
  size_t c = emptyClass();
  loadWorld();
  Traits* dynA = make(a, object);
  // Set before resolution, because the position of the table is part of the layout worked out
  // there.
  dynA->setFlag(kTraitsDynamic, true);
  Traits* sealedB = make(b, dynA);
  Traits* sealedC = make(c, object);
  sealedB->resolveBases(nullptr);
  sealedC->resolveBases(nullptr);
  EXPECT_EQ(object->dynamicTablePosition(), 32u);
  EXPECT_EQ(object->instanceSize(), 32u + kDynamicTableInlineSize);
  EXPECT_EQ(dynA->dynamicTablePosition(), 32u);
  EXPECT_EQ(sealedB->dynamicTablePosition(), 32u) << "a sealed subclass of a dynamic class keeps a table";
  EXPECT_EQ(sealedC->dynamicTablePosition(), 0u) << "a sealed subclass of Object has none";
  // Smaller than Object itself, which is larger by the size of its table. Code must not assume
  // that a subclass instance is at least as large as its base's.
  EXPECT_EQ(sealedC->instanceSize(), 32u);
}

// An initialiser is needed only when a slot's declared value differs from the default of its type.
// 0, false and null match the defaults of int, Boolean and String, so the first type gets none;
// the 7 in the second type forces one.
TEST_F(TraitsTest, SyntheticInitializerOnlyForNonDefaultValues) {
  uint32_t a = src->addName("a", pub);
  uint32_t b = src->addName("b", pub);
  uint32_t zeroInt = src->addConstant(intToValue(0));
  uint32_t falseV = src->addConstant(kFalseValue);
  uint32_t seven = src->addConstant(intToValue(7));
  uint32_t nullV = src->addConstant(kNullObjectValue);
  size_t defaults = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(3);
  w.slot(a, 0, intName, zeroInt, 3);
  w.slot(b, 0, boolName, falseV, 10);
  w.slot(src->addName("c", pub), 0, stringName, nullV, 12);
  size_t nonDefault = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  // A default value beside the 7, to show that the walk over non-default slots passes over it.
  w.slot(a, 0, intName, zeroInt, 3);
  w.slot(b, 0, intName, seven, 3);
  loadWorld();
  Traits* td = make(defaults, object);
  Traits* tn = make(nonDefault, object);
  td->resolveBases(nullptr);
  tn->resolveBases(nullptr);
  EXPECT_EQ(td->initializer(), nullptr);
  ASSERT_NE(tn->initializer(), nullptr);
  EXPECT_TRUE(test::TestMethod::of(tn->initializer())->synthetic);
  std::vector<std::pair<uint32_t, ScriptValue>> seen;
  // The callback takes a context pointer, so the lambda captures nothing and reaches the vector
  // through `ctx`.
  tn->forEachNonDefaultSlot(
      [](void* ctx, uint32_t slot, ScriptValue v) {
        static_cast<std::vector<std::pair<uint32_t, ScriptValue>>*>(ctx)->emplace_back(slot, v);
      },
      &seen);
  ASSERT_EQ(seen.size(), 1u);
  // Slot 1 is `b`; slot 0 was declared with the value 0 and is not reported.
  EXPECT_EQ(seen[0].first, 1u);
  EXPECT_EQ(seen[0].second, intToValue(7));
}

// Destruction has to tell references from plain data by the type's slot bitmap. The int beside the
// String checks that a number is not taken for a pointer and released.
TEST_F(TraitsTest, DestroyInstanceReleasesReferenceSlots) {
  uint32_t s = src->addName("s", pub);
  uint32_t i = src->addName("i", pub);
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.slot(i, 0, intName);
  w.slot(s, 0, stringName);
  loadWorld();
  Traits* t = make(at, object);
  t->resolveBases(nullptr);
  TraitsBindings* tb = t->getBindings();
  // The int is declared first and is slot 0, so the String is slot 1; with the 4-byte group in
  // front they lie at 32 and 40.
  uint32_t strOff = slotByteOffset(tb->slotBinding(1));
  uint32_t intOff = slotByteOffset(tb->slotBinding(0));
  // A stand-in object with one counted reference in its String slot.
  auto* holder = static_cast<uint8_t*>(gc()->alloc(t->instanceSize(), HoldsPointers | ZeroFill));
  src->keep(holder);
  test::TestCounted* target = test::TestCounted::make(gc(), 1);
  src->keep(target);
  void* field = holder + strOff;
  // The store adds the reference to the count, and the tag is set in the field afterwards. The
  // slot then looks like a real String slot, so destruction must strip the tag to find the object.
  GC::storeCountedPointer(gc(), holder, field, target);
  *reinterpret_cast<uint64_t*>(field) |= TAG_STRING;
  *reinterpret_cast<int32_t*>(holder + intOff) = 42;
  ASSERT_EQ(target->refCount(), 1u);
  t->destroyInstance(holder);
  EXPECT_EQ(target->refCount(), 0u);
  // The check starts at 16 and leaves the first 16 bytes out; from there on even the int slot has
  // to be zero.
  for (uint32_t k = 16; k < t->instanceSize(); ++k) EXPECT_EQ(holder[k], 0) << "byte " << k;
  // Left unzeroed (a reap frees the memory right after): the reference goes, once; the int slot beside it is
  // no reference and stays as it was; a null String slot lets go of nothing.
  for (bool null : {false, true}) {
    // In the second pass nothing is stored, so the slot is still null from the clearing at the end
    // of the first pass.
    if (!null) {
      GC::storeCountedPointer(gc(), holder, field, target);
      *reinterpret_cast<uint64_t*>(field) |= TAG_STRING;
    }
    *reinterpret_cast<int32_t*>(holder + intOff) = 42;
    t->destroyInstance(holder, false);
    EXPECT_EQ(target->refCount(), 0u) << null;
    EXPECT_EQ(*reinterpret_cast<int32_t*>(holder + intOff), 42) << null;
    // Destruction without zeroing leaves the old pointer in the slot. It has to be cleared by
    // hand, or the next pass would release the same reference a second time.
    std::memset(holder + 16, 0, t->instanceSize() - 16);
  }
}

// More than 62 slot units: the bitmap moves out of line.
TEST_F(TraitsTest, WideSlotAreasUseAnOutOfLineBitmap) {
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(40);
  for (int i = 0; i < 40; ++i) w.slot(src->addName(("v" + std::to_string(i)).c_str(), pub), 0, stringName);
  loadWorld();
  Traits* t = make(at, object);
  t->resolveBases(nullptr);
  // The low bit is set for a bitmap inside the word and clear for a pointer, so it has to be
  // tested before the word is used either way.
  EXPECT_EQ(t->slotBitmapWord() & 1, 0u) << "a pointer to the bitmap words";
  EXPECT_TRUE(t->hasReferenceSlots());
  TraitsBindings* tb = t->getBindings();
  // The last slot is used because its bits lie beyond what the inline form could hold; it sits at
  // 32 + 312 = 344.
  uint32_t lastOff = slotByteOffset(tb->slotBinding(39));
  EXPECT_EQ(lastOff, 32u + 39 * 8);
  auto* holder = static_cast<uint8_t*>(gc()->alloc(t->instanceSize(), HoldsPointers | ZeroFill));
  src->keep(holder);
  test::TestCounted* target = test::TestCounted::make(gc(), 2);
  src->keep(target);
  GC::storeCountedPointer(gc(), holder, holder + lastOff, target);
  *reinterpret_cast<uint64_t*>(holder + lastOff) |= TAG_STRING;
  t->traceInstanceSlots(gc(), holder);  // shading outside a mark is harmless
  gc()->collect(false);
  // Neither tracing the holder nor the collection may change the count, since tracing visits
  // references without taking or dropping them.
  ASSERT_EQ(target->refCount(), 1u);
  t->destroyInstance(holder);
  EXPECT_EQ(target->refCount(), 0u);
  EXPECT_EQ(*reinterpret_cast<uint64_t*>(holder + lastOff), 0u);
}

// Destruction releases every reference slot, whether the bitmap is one word (up to 62 units: 31 pointer slots)
// or out of line, and across the boundary of its words (the 32nd pointer slot is the first of the second word).
TEST_F(TraitsTest, DestroyInstanceReleasesEveryReferenceSlotOfAnyWidth) {
  // The widths surround the limit: 31 slots need 62 units and are the last to fit in the word, 32
  // need 64 and are the first that do not. 1 is the smallest case, and 70 needs 140 units.
  const int widths[] = {1, 30, 31, 32, 40, 70};
  std::vector<size_t> headers;
  // All types are written before the world is loaded, and each header's offset is kept so that the
  // second loop can build them one by one.
  for (int n : widths) {
    headers.push_back(w.instanceHeader(1, 0, 0, 0, {}, 0));
    w.traitCount(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i)
      w.slot(src->addName(("w" + std::to_string(n) + "_" + std::to_string(i)).c_str(), pub), 0, stringName);
  }
  loadWorld();
  for (size_t row = 0; row < headers.size(); ++row) {
    const uint32_t n = static_cast<uint32_t>(widths[row]);
    Traits* t = make(headers[row], object);
    t->resolveBases(nullptr);
    TraitsBindings* tb = t->getBindings();
    ASSERT_EQ(tb->slotCount(), n);
    auto* holder = static_cast<uint8_t*>(gc()->alloc(t->instanceSize(), HoldsPointers | ZeroFill));
    src->keep(holder);
    std::vector<test::TestCounted*> targets;
    for (uint32_t i = 0; i < n; ++i) {
      // Every slot gets a target of its own, so a failure names the slot that was skipped or
      // released twice.
      test::TestCounted* target = src->keep(test::TestCounted::make(gc(), i));
      void* field = holder + slotByteOffset(tb->slotBinding(i));
      GC::storeCountedPointer(gc(), holder, field, target);
      *reinterpret_cast<uint64_t*>(field) |= TAG_STRING;
      targets.push_back(target);
    }
    t->destroyInstance(holder);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(targets[i]->refCount(), 0u) << n << " slots, slot " << i;
    for (uint32_t k = 16; k < t->instanceSize(); ++k) ASSERT_EQ(holder[k], 0) << n << " slots, byte " << k;
    // Left unzeroed (memory a reap frees right after), every reference is still released.
    for (uint32_t i = 0; i < n; ++i) {
      void* field = holder + slotByteOffset(tb->slotBinding(i));
      GC::storeCountedPointer(gc(), holder, field, targets[i]);
      *reinterpret_cast<uint64_t*>(field) |= TAG_STRING;
    }
    t->destroyInstance(holder, false);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(targets[i]->refCount(), 0u) << n << " slots unzeroed, slot " << i;
  }
}

// A catch scope has no trait records. Its position leads to nothing but the index of the
// exception's type, and the factory returns the type already resolved, with its name bound to slot
// 0.
TEST_F(TraitsTest, CatchScopeHoldsOneSlotOfTheExceptionType) {
  size_t typeAt = w.position();
  w.u30(intName);
  size_t anyAt = w.position();
  // Type index 0 is the any type, whose slot can hold a reference and must therefore be traced and
  // released.
  w.u30(0);
  loadWorld();
  Traits* c = src->keep(Traits::makeCatchScopeTraits(nullptr, src.get(), src->at(typeAt), src->str("e"), pub));
  EXPECT_EQ(c->kind(), TraitsKind::Catch);
  EXPECT_TRUE(c->isResolved());
  EXPECT_TRUE(c->isFinal());
  TraitsBindings* tb = c->getBindings();
  EXPECT_EQ(tb->findBinding(src->str("e"), pub), makeBinding(BindingKind::VarSlot, 0));
  EXPECT_EQ(tb->slotType(0), intT);
  EXPECT_EQ(slotByteOffset(tb->slotBinding(0)), 32u);
  // The int needs 4 bytes, and the area is rounded up to 8, which gives an instance of 32 + 8 =
  // 40.
  EXPECT_EQ(tb->slotAreaSize(), 8u);
  EXPECT_EQ(c->instanceSize(), 40u);
  Traits* a = src->keep(Traits::makeCatchScopeTraits(nullptr, src.get(), src->at(anyAt), src->str("e"), pub));
  EXPECT_EQ(slotStorageKind(a->getBindings()->slotBinding(0)), SlotStorageKind::Value);
  EXPECT_TRUE(a->hasReferenceSlots());
}

// A parameterised type is below another when its parameter is: since B extends A, Vector.<B>
// passes as Vector.<A>, but not the other way round. Both also count as the plain vector type.
TEST_F(TraitsTest, ParameterizedTypesCompareTheirParameters) {
  size_t vecAt = emptyClass();
  size_t a = emptyClass();
  size_t b = emptyClass();
  loadWorld();
  Traits* vec = make(vecAt, object);
  Traits* ta = make(a, object);
  Traits* tb = make(b, ta);
  Traits* vecA = src->keep(vec->makeParameterizedTraits(src->str("Vector.<A>"), pub, vec, ta));
  Traits* vecB = src->keep(vec->makeParameterizedTraits(src->str("Vector.<B>"), pub, vec, tb));
  EXPECT_EQ(vecA->kind(), TraitsKind::RunTime);
  EXPECT_EQ(vecA->typeParameter(), ta);
  EXPECT_TRUE(vecB->isSubtypeOf(vecA));
  EXPECT_FALSE(vecA->isSubtypeOf(vecB));
  EXPECT_TRUE(vecA->isSubtypeOf(vec));
}

// Two types are compatible when a value of one can be used as the other without changing its
// representation. The any type, Object and void share one form, int and Number each have their
// own, and String and Date are compatible with each other but not with Object.
TEST_F(TraitsTest, PointerCompatibility) {
  loadWorld();
  size_t a = emptyClass();
  (void)a;
  Traits* voidT = makeRoot("void", BuiltinType::Void);
  EXPECT_TRUE(Traits::isPointerCompatible(nullptr, nullptr));
  EXPECT_TRUE(Traits::isPointerCompatible(object, voidT));
  EXPECT_TRUE(Traits::isPointerCompatible(nullptr, object));
  EXPECT_TRUE(Traits::isPointerCompatible(intT, intT));
  EXPECT_FALSE(Traits::isPointerCompatible(intT, numberT));
  EXPECT_FALSE(Traits::isPointerCompatible(stringT, object));
  EXPECT_TRUE(Traits::isPointerCompatible(stringT, makeRoot("Date", BuiltinType::Date)));
  EXPECT_FALSE(Traits::isPointerCompatible(stringT, nullptr));
}

// Builtins are recognised by the names they have in the source, then given their type number and,
// where needed, the name users see. The null and void types are not in the source and are made
// during initialisation.
TEST_F(TraitsTest, BuiltinTypesAreNumberedAndRenamed) {
  loadWorld();
  Traits* vd = makeRoot("Vector$double", BuiltinType::Other);
  Traits* xml = makeRoot("XML", BuiltinType::Other);
  // Set so that the test can see initInstanceTypes take the flag away again.
  xml->setFlag(kTraitsDynamic, true);
  src->addInstance("Object", object);
  src->addInstance("int", intT);
  src->addInstance("Vector$double", vd);
  src->addInstance("XML", xml);
  Traits* objectClass = makeRoot("Object$", BuiltinType::Other);
  src->addClassByName("Object$", objectClass);
  BuiltinTraits bt;
  bt.initInstanceTypes(src.get());
  bt.initClassTypes(src.get());
  ASSERT_NE(bt.null_itraits, nullptr);
  ASSERT_NE(bt.void_itraits, nullptr);
  EXPECT_EQ(bt.null_itraits->builtinType(), BuiltinType::Null);
  EXPECT_EQ(bt.void_itraits->builtinType(), BuiltinType::Void);
  EXPECT_EQ(bt.null_itraits->kind(), TraitsKind::Singleton);
  EXPECT_TRUE(bt.void_itraits->isResolved());
  EXPECT_TRUE(bt.void_itraits->isFinal());
  EXPECT_EQ(bt.void_itraits->name(), src->str("void"));
  // The entry is the very Traits object from the source and not a copy, so existing pointers to it
  // stay valid.
  EXPECT_EQ(bt.int_itraits, intT);
  EXPECT_EQ(bt.vectordouble_itraits->builtinType(), BuiltinType::VectorDouble);
  EXPECT_EQ(bt.vectordouble_itraits->name(), src->str("Vector.<Number>"));
  EXPECT_EQ(bt.xml_itraits->builtinType(), BuiltinType::XML);
  EXPECT_FALSE(bt.xml_itraits->isDynamic());
  // A builtin that the source does not have stays null, so a partial set like this one does not
  // make initialisation fail. The same holds for the class types.
  EXPECT_EQ(bt.array_itraits, nullptr);
  EXPECT_EQ(bt.object_ctraits, objectClass);
  EXPECT_EQ(bt.math_ctraits, nullptr);
  EXPECT_EQ(builtinTypeOf(nullptr), BuiltinType::None);
}

// The type refers to its table weakly, so a collection may take the table away, and getBindings
// then builds another from the records. Callers should ask for it again and not keep a pointer
// across collections.
TEST_F(TraitsTest, BindingsAreRebuiltAfterCollection) {
  uint32_t x = src->addName("x", pub);
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(x, 0, intName);
  loadWorld();
  Traits* t = make(at, object);
  t->resolveBases(nullptr);
  EXPECT_EQ(t->getBindings(), t->getBindings()) << "served from the weak reference";
  for (int i = 0; i < 3; ++i) gc()->collect(false);
  TraitsBindings* again = t->getBindings();
  // The pointer is not compared with the earlier one, because either a surviving or a rebuilt
  // table is correct. What must agree is the content: the offset has to be 32 again, since
  // existing instances were laid out with it.
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->hasArrays());
  EXPECT_EQ(again->findBinding(src->str("x"), pub), makeBinding(BindingKind::VarSlot, 0));
  EXPECT_EQ(slotByteOffset(again->slotBinding(0)), 32u);
}

/// Collects console text.
struct CaptureStream : OutputStream {
  std::string text;
  void writeText(const char* t) override { text += t; }
  void writeBytes(const char* b, size_t n) override { text.append(b, n); }
};

// Uses the stored length, so the result does not depend on a terminating zero, and it owns its
// characters after `copy` is gone.
std::string utf8Of(String* s) {
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
}

// The types share one or two records and differ by name alone. The display name drops one trailing
// $ from a class name and puts the namespace in front when there is one.
TEST_F(TraitsTest, NamesForDisplay) {
  size_t a = emptyClass();
  size_t cls = w.initHeader(0);
  w.traitCount(0);
  loadWorld();
  Traits* plain = make(a, object, TraitsKind::Instance, "Point");
  Traits* klass = make(cls, object, TraitsKind::Class, "Point$");
  Traits* geom = make(a, object, TraitsKind::Instance, "Rect");
  geom->setName(src->nsNamed("pryle.geom"), src->str("Rect"));
  // A $ in the middle and two at the end: cutting at the first $ would give "a", and cutting every
  // trailing one would give "a$b".
  Traits* dollars = make(a, object, TraitsKind::Instance, "a$b$$");
  EXPECT_EQ(utf8Of(plain->nameString()), "Point");
  EXPECT_EQ(utf8Of(klass->nameString()), "Point") << "the class shows its instance name";
  EXPECT_EQ(utf8Of(geom->nameString()), "pryle.geom::Rect");
  EXPECT_EQ(utf8Of(dollars->nameString()), "a$b$") << "one trailing $ only";
  EXPECT_EQ(klass->nameString(), klass->nameString()) << "cached";
  CaptureStream out;
  TextWriter writer(&out);
  geom->print(writer);
  writer.write("|");
  // The second argument turns the namespace off, so the same type prints as plain Rect.
  geom->print(writer, false);
  writer.write("|");
  Traits* anon = src->keep(Traits::create(src.get(), nullptr, kScriptObjectNativeSize, 0, nullptr, TraitsKind::RunTime));
  anon->print(writer);
  // Searching backwards from position 0 makes this a prefix check. A type without a name prints as
  // Traits@ followed by text that differs between runs, so the comparison ends there.
  EXPECT_EQ(out.text.rfind("pryle.geom::Rect|Rect|Traits@", 0), 0u) << out.text;
  EXPECT_EQ(anon->nameString(), nullptr);
}

TEST_F(TraitsTest, VerboseTraitsLinesGoToTheConsole) {
  uint32_t x = src->addName("x", pub);
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(x, 0, intName);
  loadWorld();
  Traits* t = make(at, object, TraitsKind::Instance, "Shape");
  CaptureStream out;
  // The stream and the flag are set before resolution, which is when the lines are written, and
  // both are reset before the checks so that no later output goes to a local stream.
  core()->setConsoleOutput(&out);
  core()->setVerboseFlags(kVerboseTraits);
  t->resolveBases(nullptr);
  core()->setVerboseFlags(0);
  core()->setConsoleOutput(nullptr);
  EXPECT_NE(out.text.find("Generate TraitsBindings for Shape\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("Shape bindings\nx:2\nShape end bindings \n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("Resolved ::Shape, type:instance,domain:"), std::string::npos) << out.text;
}

}  // namespace
}  // namespace qz
