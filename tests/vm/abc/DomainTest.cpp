// Domains: registration and lookup through pools, domain chains and
// environments, over stand-in pools and definitions.
#include <gtest/gtest.h>

#include <cstring>

#include "support/memory/TestGC.h"
#include "support/vm/TestCore.h"
#include "vm/abc/Domain.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"

namespace qz {
namespace {

/// A pool with its own four definition tables in a given domain.
class FakePool final : public DomainPool {
 public:
  // The pool has separate tables for definitions and for cached lookups, so a test can tell
  // whether a name was registered or only remembered.
  FakePool(GC* gc, DomainManager* domain) : domain_(domain) {
    for (MultinameHashtable*& t : tables_) t = MultinameHashtable::create(gc, 8, MultinameHashtable::ValueKind::ObjectPointer);
  }
  DomainManager* definitionDomain() const override { return domain_; }
  MultinameHashtable* poolNamedTraits() const override { return tables_[0]; }
  MultinameHashtable* poolTraitsCache() const override { return tables_[1]; }
  MultinameHashtable* poolNamedScripts() const override { return tables_[2]; }
  MultinameHashtable* poolScriptsCache() const override { return tables_[3]; }

 private:
  DomainManager* domain_;
  MultinameHashtable* tables_[4] = {};  // held by the test's stack
};

class DomainTest : public test::TestCoreFixture {
 protected:
  Namespace* ns(const char* uri, NamespaceKind kind = NamespaceKind::Public) {
    // Tests compare namespaces by pointer, as the check of the matched namespace does, so each one
    // is made unique before use.
    return core()->uniqueNamespace(
        core()->makeNamespace(core()->internLatin1Chars(uri), static_cast<uint32_t>(kind), 0));
  }
  String* name(const char* text) { return core()->internLatin1Chars(text); }
  /// A stand-in definition: a collected object the lookups only compare.
  template <class T>
  T* definition(uint64_t id) {
    // The result is a TestNode behind another pointer type. It may be stored and compared, but
    // calling a member of T on it would read the wrong layout. The id only tells nodes apart in a
    // test.
    return reinterpret_cast<T*>(test::TestNode::make(gc(), id));
  }
  NamespaceSet* set(Namespace* a, Namespace* b) {
    // The set is created with room for two, and both places are filled here before a lookup sees
    // it.
    NamespaceSet* s = NamespaceSet::create(gc(), 2);
    s->setNamespaceAt(0, a);
    s->setNamespaceAt(1, b);
    return s;
  }
};

TEST_F(DomainTest, ChainsListThemselvesFirstAndTheRootLast) {
  DomainManager* root = DomainManager::create(core(), nullptr);
  DomainManager* child = DomainManager::create(core(), root);
  DomainManager* grandchild = DomainManager::create(core(), child);
  EXPECT_EQ(root->chainLength(), 1u);
  EXPECT_EQ(root->base(), nullptr);
  // Three domains fill positions 0 to 2, so position 3 is the first one past the end and reads as
  // null.
  ASSERT_EQ(grandchild->chainLength(), 3u);
  EXPECT_EQ(grandchild->chainAt(0), grandchild);
  EXPECT_EQ(grandchild->chainAt(1), child);
  EXPECT_EQ(grandchild->chainAt(2), root);
  EXPECT_EQ(grandchild->chainAt(3), nullptr);
}

TEST_F(DomainTest, ABaseDefinitionCannotBeShadowedByAChild) {
  DomainManager* base = DomainManager::create(core(), nullptr);
  DomainManager* child = DomainManager::create(core(), base);
  FakePool basePool(gc(), base);
  FakePool childPool(gc(), child);
  Namespace* pub = ns("pryle.display");
  auto* baseSprite = definition<Traits>(1);
  auto* childSprite = definition<Traits>(2);
  // The order matters: the base must already hold the name when the child's pool adds its own,
  // because it is the add that gives way. Nothing is stored in the child, so lookups that start
  // there go on to the base.
  DomainManager::addDomainTraits(&basePool, name("Sprite"), pub, baseSprite);
  DomainManager::addDomainTraits(&childPool, name("Sprite"), pub, childSprite);
  EXPECT_EQ(child->namedTraits()->size(), 0);
  EXPECT_EQ(DomainManager::findDomainTraits(child, name("Sprite"), pub, true), baseSprite);
  EXPECT_EQ(DomainManager::findTraits(&childPool, name("Sprite"), pub, true), baseSprite);
}

TEST_F(DomainTest, TheFirstOfTwoPublicScriptDefinitionsStays) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  FakePool pool(gc(), domain);
  Namespace* pub = ns("");
  auto* first = definition<MethodInfo>(1);
  auto* second = definition<MethodInfo>(2);
  EXPECT_EQ(DomainManager::addNamedScript(&pool, name("trace"), pub, first), first);
  // The return value is the definition in force, not the one passed in. A caller learns that its
  // script was refused by comparing the two.
  EXPECT_EQ(DomainManager::addNamedScript(&pool, name("trace"), pub, second), first);
  EXPECT_EQ(DomainManager::findDomainScript(domain, name("trace"), pub, false), first);
}

TEST_F(DomainTest, APrivateScriptDefinitionIsSeenOnlyThroughItsPool) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  FakePool pool(gc(), domain);
  // Both pools sit in the same domain, so the null result for this one shows that the private
  // script was kept in the first pool and not in the domain they share.
  FakePool other(gc(), domain);
  Namespace* priv = ns("app:Main", NamespaceKind::Private);
  auto* script = definition<MethodInfo>(1);
  EXPECT_EQ(DomainManager::addNamedScript(&pool, name("helper"), priv, script), script);
  Multiname mn(priv, name("helper"));
  EXPECT_EQ(DomainManager::findScriptByMultiname(&pool, mn), script);
  EXPECT_EQ(DomainManager::findDomainScriptByMultiname(domain, mn, nullptr), nullptr);
  EXPECT_EQ(DomainManager::findScriptByMultiname(&other, mn), nullptr);
}

TEST_F(DomainTest, ASetNamingTwoClassesIsAmbiguousAndOneClassTwiceIsNot) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  FakePool pool(gc(), domain);
  Namespace* a = ns("pryle.a");
  Namespace* b = ns("pryle.b");
  auto* inA = definition<Traits>(1);
  auto* inB = definition<Traits>(2);
  DomainManager::addDomainTraits(&pool, name("Point"), a, inA);
  DomainManager::addDomainTraits(&pool, name("Point"), b, inB);
  // Rect is registered under both namespaces with the same class, whereas Point has a different
  // class in each.
  DomainManager::addDomainTraits(&pool, name("Rect"), a, inA);
  DomainManager::addDomainTraits(&pool, name("Rect"), b, inA);
  // Ambiguity depends on the definitions found, not on how many namespaces match. Point gives inA
  // and inB and so the marker, Rect gives inA twice and so plain inA, and Point with namespace a
  // alone has a single candidate.
  EXPECT_TRUE(isAmbiguousDefinition(DomainManager::findTraitsByMultiname(&pool, Multiname(set(a, b), name("Point")))));
  EXPECT_EQ(DomainManager::findTraitsByMultiname(&pool, Multiname(set(a, b), name("Rect"))), inA);
  EXPECT_EQ(DomainManager::findTraitsByMultiname(&pool, Multiname(a, name("Point"))), inA);
}

TEST_F(DomainTest, NamesThatCannotBeDefinitionsFindNothing) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  FakePool pool(gc(), domain);
  Namespace* pub = ns("");
  // Point really is defined in this namespace, so the null results below come from the form of
  // each name and not from a missing class.
  DomainManager::addDomainTraits(&pool, name("Point"), pub, definition<Traits>(1));
  Multiname attribute(pub, name("Point"), Multiname::kAttribute);
  Multiname runtimeName(pub, nullptr, Multiname::kRuntimeName);
  Multiname runtimeNs(pub, name("Point"));
  // Without this flag the name would be an ordinary one and would find Point.
  runtimeNs.setFlags(Multiname::kRuntimeNamespace);
  // A set without namespaces leaves the lookup nothing to try, although the local name exists.
  Multiname emptySet(NamespaceSet::create(gc(), 0u), name("Point"));
  for (const Multiname* mn : {&attribute, &runtimeName, &runtimeNs, &emptySet}) {
    EXPECT_EQ(DomainManager::findTraitsByMultiname(&pool, *mn), nullptr);
    EXPECT_EQ(DomainManager::findScriptByMultiname(&pool, *mn), nullptr);
  }
}

TEST_F(DomainTest, TwoPrivateScriptDefinitionsOfOneSetAreAmbiguous) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  FakePool pool(gc(), domain);
  Namespace* p1 = ns("app:A", NamespaceKind::Private);
  Namespace* p2 = ns("app:B", NamespaceKind::Private);
  DomainManager::addNamedScript(&pool, name("x"), p1, definition<MethodInfo>(1));
  DomainManager::addNamedScript(&pool, name("x"), p2, definition<MethodInfo>(2));
  // The result has the type of a method but can be the ambiguity marker, so it has to be tested
  // before it is used as one.
  MethodInfo* found = DomainManager::findScriptByMultiname(&pool, Multiname(set(p1, p2), name("x")));
  EXPECT_TRUE(isAmbiguousDefinition(found));
  // The marker passes through the environment step unchanged, however long
  // the environment chain.
  DomainEnvironment* root = DomainEnvironment::create(core(), domain, nullptr);
  // The nested create puts an environment between root and leaf, so the marker is tried with
  // chains of length 1 and 3.
  DomainEnvironment* leaf = DomainEnvironment::create(core(), domain, DomainEnvironment::create(core(), domain, root));
  EXPECT_TRUE(isAmbiguousDefinition(DomainManager::scriptEnvFor(root, found)));
  EXPECT_TRUE(isAmbiguousDefinition(DomainManager::scriptEnvFor(leaf, found)));
}

TEST_F(DomainTest, AHitDeepInTheChainIsCachedWhereFoundAndWhereAsked) {
  DomainManager* root = DomainManager::create(core(), nullptr);
  DomainManager* middle = DomainManager::create(core(), root);
  DomainManager* leaf = DomainManager::create(core(), middle);
  FakePool rootPool(gc(), root);
  Namespace* pub = ns("");
  auto* script = definition<MethodInfo>(1);
  // Only the root defines the script, two steps up from the leaf where the lookup starts.
  DomainManager::addNamedScript(&rootPool, name("main"), pub, script);
  Namespace* matched = nullptr;
  EXPECT_EQ(DomainManager::findDomainScriptByName(leaf, name("main"), &matched), script);
  EXPECT_EQ(matched, pub);
  // Caches store definitions as pointer bits, hence the casts in these checks. A missing entry
  // reads as 0, which is how the middle domain shows that it was passed over.
  EXPECT_EQ(leaf->scriptsCache()->get(name("main"), pub), reinterpret_cast<uintptr_t>(script));
  // Copied into the cache of the domain that defines it, not those between.
  EXPECT_EQ(root->scriptsCache()->get(name("main"), pub), reinterpret_cast<uintptr_t>(script));
  EXPECT_EQ(middle->scriptsCache()->get(name("main"), pub), 0u);
  // A lookup without caching leaves the caches alone.
  auto* cls = definition<Traits>(2);
  DomainManager::addDomainTraits(&rootPool, name("Main"), pub, cls);
  EXPECT_EQ(DomainManager::findDomainTraits(middle, name("Main"), pub, false), cls);
  EXPECT_EQ(middle->traitsCache()->size(), 0);
  // The last argument decides about caching. The same lookup with false left the size at 0, and
  // with true it adds the entry.
  EXPECT_EQ(DomainManager::findDomainTraits(middle, name("Main"), pub, true), cls);
  EXPECT_EQ(middle->traitsCache()->get(name("Main"), pub), reinterpret_cast<uintptr_t>(cls));
}

TEST_F(DomainTest, PoolTraitsStayInThePoolAndAreFoundByLocalName) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  FakePool pool(gc(), domain);
  Namespace* internal = ns("app", NamespaceKind::PackageInternal);
  auto* cls = definition<Traits>(1);
  DomainManager::addPoolTraits(&pool, name("Hidden"), internal, cls);
  // A second class under the same name and namespace is ignored: the size stays at 1 and the later
  // lookups still give the first class.
  DomainManager::addPoolTraits(&pool, name("Hidden"), internal, definition<Traits>(2));
  EXPECT_EQ(pool.poolNamedTraits()->size(), 1);
  EXPECT_EQ(DomainManager::findPoolTraitsByName(&pool, name("Hidden")), cls);
  // Finding the class this way also copies it into the pool's traits cache, which the next check
  // reads directly.
  EXPECT_EQ(DomainManager::findTraitsCached(&pool, name("Hidden"), internal), cls);
  EXPECT_EQ(pool.poolTraitsCache()->get(name("Hidden"), internal), reinterpret_cast<uintptr_t>(cls));
  // The class was added to the pool alone, so a lookup that starts at the domain has no path to
  // it.
  EXPECT_EQ(DomainManager::findDomainTraits(domain, name("Hidden"), internal, true), nullptr);
}

TEST_F(DomainTest, ANewEnvironmentHasOneKilobyteOfZeroedDomainMemory) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  DomainEnvironment* env = DomainEnvironment::create(core(), domain, nullptr);
  // This stops the test when the size is wrong, since the comparison below reads a full 1024 bytes
  // from the base.
  ASSERT_EQ(env->domainMemorySize(), 1024u);
  const uint8_t* memory = env->domainMemoryBase();
  ASSERT_NE(memory, nullptr);
  uint8_t zeros[1024] = {};
  EXPECT_EQ(std::memcmp(memory, zeros, sizeof zeros), 0);
  EXPECT_EQ(env->domain(), domain);
  // Without a base environment the chain holds just the environment itself.
  EXPECT_EQ(env->chainLength(), 1u);
}

TEST_F(DomainTest, TheToplevelIsFoundUpTheEnvironmentChain) {
  DomainManager* domain = DomainManager::create(core(), nullptr);
  DomainEnvironment* root = DomainEnvironment::create(core(), domain, nullptr);
  DomainEnvironment* child = DomainEnvironment::create(core(), domain, root);
  // No environment in the chain has a toplevel yet, so the search runs off the end and gives null
  // instead of failing.
  EXPECT_EQ(DomainEnvironment::findToplevelInEnvChain(child), nullptr);
  auto* toplevel = reinterpret_cast<Toplevel*>(test::TestNode::make(gc(), 7));
  // Set on the root only. The child must find it one step up, at position 1 of its chain, without
  // having a copy of its own.
  root->setToplevel(toplevel);
  EXPECT_EQ(DomainEnvironment::findToplevelInEnvChain(child), toplevel);
  EXPECT_EQ(child->chainAt(1), root);
}

TEST_F(DomainTest, EnvironmentsAndDomainsSurviveCollectionsWithTheirTables) {
  DomainManager* root = DomainManager::create(core(), nullptr);
  DomainManager* child = DomainManager::create(core(), root);
  FakePool pool(gc(), child);
  Namespace* pub = ns("pryle.kept");
  auto* cls = definition<Traits>(42);
  DomainManager::addDomainTraits(&pool, name("Kept"), pub, cls);
  // Repeated collections give a table that was not traced several chances to lose its contents.
  for (int i = 0; i < 3; ++i) gc()->collect();
  EXPECT_EQ(DomainManager::findDomainTraits(child, name("Kept"), pub, true), cls);
  // An equal pointer alone could still refer to memory that has been freed, so the canary is read
  // to show that the object behind it is intact.
  EXPECT_EQ(reinterpret_cast<test::TestNode*>(cls)->canary, test::kTestCanary);
}

}  // namespace
}  // namespace qz
