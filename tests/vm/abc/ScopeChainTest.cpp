/*
 * Checks how scope type chains are laid out, compared and cloned, and how the value chains built
 * on them carry their contents. A type chain lists traits with a flag for "with" scopes, starting
 * with the entries of its outer chain. A value chain is allocated from a type chain, which sets
 * its number of slots, and takes its leading values from an outer value chain. So the tests build
 * the types first, then the dispatch table and the outer values, and the inner chain last.
 */
#include "vm/object/ScopeChain.h"

#include <gtest/gtest.h>

#include "support/vm/MethodTestWorld.h"
#include "vm/object/DispatchTable.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::test {
namespace {

class ScopeChainTest : public MethodWorldFixture {
 protected:
  ScopeTypeChain* chain(Traits* t, const ScopeTypeChain* outer, std::initializer_list<ScopeTypeEntry> entries,
                        Traits* e1 = nullptr, Traits* e2 = nullptr) {
    return keep(ScopeTypeChain::create(gc(), t, outer, static_cast<uint32_t>(entries.size()), entries.begin(), e1, e2));
  }
};

TEST_F(ScopeChainTest, CreateCountsOuterEntriesAndExtras) {
  Traits* a = type("A");
  Traits* b = type("B");
  Traits* x1 = type("X1");
  Traits* x2 = type("X2");
  ScopeTypeChain* c = chain(a, nullptr, {{a, false}, {b, true}}, x1, x2);
  // The size is two own entries plus extra 1, which makes 3. Extra 2 counts only in the full size,
  // which makes 4.
  EXPECT_EQ(c->size(), 3u);
  EXPECT_EQ(c->fullSize(), 4u);
  EXPECT_EQ(c->traits(), a);
  EXPECT_EQ(c->scopeTraitsAt(1), b);
  EXPECT_TRUE(c->isWithAt(1));
  EXPECT_FALSE(c->isWithAt(0));
  // The extras follow the chain's own entries, at indexes 2 and 3.
  EXPECT_EQ(c->scopeTraitsAt(2), x1);
  EXPECT_EQ(c->scopeTraitsAt(3), x2);

  // An outer chain contributes its size entries, not its trailing extra.
  ScopeTypeChain* inner = chain(b, c, {{x1, false}});
  // Three entries from the outer chain plus one of its own. With no extras the two sizes are
  // equal.
  EXPECT_EQ(inner->size(), 4u);
  EXPECT_EQ(inner->fullSize(), 4u);
  EXPECT_EQ(inner->scopeTraitsAt(2), x1);  // outer's extra 1 counts in its size
  // The own entry takes index 3, where the outer chain held its extra 2.
  EXPECT_EQ(inner->scopeTraitsAt(3), x1);
}

TEST_F(ScopeChainTest, FromListFrameAndTypes) {
  Traits* a = type("A");
  Traits* b = type("B");
  // The null ends the list. Of the two types before it, the last counts in the full size only,
  // like an extra 2.
  Traits* list[] = {a, b, nullptr};
  ScopeTypeChain* l = keep(ScopeTypeChain::createFromList(gc(), a, list));
  EXPECT_EQ(l->size(), 1u);
  EXPECT_EQ(l->fullSize(), 2u);

  ScopeTypeEntry frameEntries[] = {{nullptr, false}, {a, false}, {b, true}};
  // Takes two entries beginning at index 1, so the null entry at 0 is left out and a becomes scope
  // 0.
  ScopeFrameState frame{2, 1, frameEntries};
  ScopeTypeChain* f = keep(ScopeTypeChain::createForFrame(gc(), a, nullptr, frame, nullptr, nullptr));
  EXPECT_EQ(f->size(), 2u);
  EXPECT_EQ(f->scopeTraitsAt(0), a);
  EXPECT_TRUE(f->isWithAt(1));
  // A default frame state has no entries, and creating a chain from it must still work.
  ScopeTypeChain* empty = keep(ScopeTypeChain::createForFrame(gc(), a, nullptr, ScopeFrameState{}, nullptr, nullptr));
  EXPECT_EQ(empty->size(), 0u);

  Traits* types[] = {a, b, a};
  // The 1 after the types is the number of "with" scopes, counted from the end: 3 - 1 = 2, so
  // index 2 is the first one flagged.
  ScopeTypeChain* t = keep(ScopeTypeChain::createFromTypes(gc(), a, nullptr, 3, types, 1, nullptr, nullptr));
  EXPECT_FALSE(t->isWithAt(0));
  EXPECT_FALSE(t->isWithAt(1));
  EXPECT_TRUE(t->isWithAt(2));
}

TEST_F(ScopeChainTest, DeepChainsUseTheScratchStack) {
  Traits* a = type("A");
  std::vector<Traits*> types(600, a);
  ScopeTypeChain* t =
      keep(ScopeTypeChain::createFromTypes(gc(), a, nullptr, 600, types.data(), 2, nullptr, nullptr));
  EXPECT_EQ(t->size(), 600u);
  // With two "with" scopes at the end of 600, the flag starts at 600 - 2 = 598. Index 597 checks
  // the near side of that edge.
  EXPECT_FALSE(t->isWithAt(597));
  EXPECT_TRUE(t->isWithAt(598));
  EXPECT_TRUE(t->isWithAt(599));
}

TEST_F(ScopeChainTest, EqualsAndClone) {
  Traits* a = type("A");
  Traits* b = type("B");
  ScopeTypeChain* c1 = chain(a, nullptr, {{a, false}}, b, a);
  ScopeTypeChain* c2 = chain(a, nullptr, {{a, false}}, b, a);
  ScopeTypeChain* c3 = chain(a, nullptr, {{a, false}}, b, b);  // differs only in extra 2
  EXPECT_TRUE(ScopeTypeChain::equals(c1, c1));
  // Two separate chains with the same contents are equal, so the comparison goes by contents and
  // not by address.
  EXPECT_TRUE(ScopeTypeChain::equals(c1, c2));
  EXPECT_FALSE(ScopeTypeChain::equals(c1, c3));
  EXPECT_FALSE(ScopeTypeChain::equals(c1, nullptr));
  // Asking for the traits the chain already has returns the chain itself, so a caller must not
  // assume it got a fresh object.
  EXPECT_EQ(ScopeTypeChain::cloneWithTraits(c1, a), c1);
  ScopeTypeChain* cb = keep(ScopeTypeChain::cloneWithTraits(c1, b));
  EXPECT_NE(cb, c1);
  EXPECT_EQ(cb->traits(), b);
  EXPECT_EQ(cb->fullSize(), c1->fullSize());
  // The entries match, but the chain's own traits take part in the comparison too.
  EXPECT_FALSE(ScopeTypeChain::equals(c1, cb));
}

TEST_F(ScopeChainTest, ScopeChainValuesAndClone) {
  Traits* a = type("A");
  ScopeTypeChain* outerTypes = chain(a, nullptr, {{a, false}});
  ScopeTypeChain* innerTypes = chain(a, outerTypes, {{a, false}, {a, true}});
  // Two tables over the same traits, so that cloning can change the table while the types stay
  // equal.
  DispatchTable* table = keep(DispatchTable::create(gc(), a, nullptr, nullptr, 1));
  DispatchTable* other = keep(DispatchTable::create(gc(), a, nullptr, nullptr, 1));
  String* s = str("v");
  ScopeChain* outer = keep(ScopeChain::allocate(gc(), table, nullptr, outerTypes, nullptr, nullptr));
  // Set before the inner chain is allocated, which must then show this value as its own scope 0.
  // The inner slots 1 and 2 start at zero.
  outer->setScope(0, stringToValue(s));
  ScopeChain* inner = keep(ScopeChain::allocate(gc(), table, nullptr, innerTypes, outer, core()->publicNamespace()));
  EXPECT_EQ(inner->size(), 3u);
  EXPECT_EQ(inner->scope(0), stringToValue(s));
  EXPECT_EQ(inner->scope(1), 0u);
  inner->setScope(2, intToValue(5));
  EXPECT_EQ(inner->scope(2), intToValue(5));
  EXPECT_EQ(inner->defaultXmlNamespace(), core()->publicNamespace());

  // The same table gives back the same chain; only a different table makes a copy.
  EXPECT_EQ(ScopeChain::cloneWithNewTable(inner, table, nullptr, nullptr), inner);
  ScopeChain* copy = keep(ScopeChain::cloneWithNewTable(inner, other, nullptr, nullptr));
  EXPECT_NE(copy, inner);
  EXPECT_EQ(copy->dispatchTable(), other);
  EXPECT_EQ(copy->scope(0), stringToValue(s));
  EXPECT_EQ(copy->scope(2), intToValue(5));
  EXPECT_EQ(copy->defaultXmlNamespace(), core()->publicNamespace());
  EXPECT_TRUE(ScopeTypeChain::equals(copy->scopeTypes(), innerTypes));  // same traits: same chain
  // After a collection the copied chain must still hold the string it took over.
  gc()->collect();
  EXPECT_EQ(copy->scope(0), stringToValue(s));
}

TEST_F(ScopeChainTest, ForDispatchTableUsesCurrentPublicNamespace) {
  Traits* a = type("A");
  ScopeTypeChain* types = chain(a, nullptr, {{a, false}});
  DispatchTable* table = keep(DispatchTable::create(gc(), a, nullptr, nullptr, 1));
  ScopeChain* c = keep(ScopeChain::createForDispatchTable(core(), nullptr, table, types));
  // No namespace is passed in, so the chain takes the core's public namespace for the current API.
  EXPECT_EQ(c->defaultXmlNamespace(), core()->publicNamespaceForCurrentApi());
  EXPECT_EQ(c->size(), 1u);
}

}  // namespace
}  // namespace qz::test
