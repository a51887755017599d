// The builtin pool and the Toplevel bootstrap over a small builtin library.
#include "support/vm/BootstrapWorld.h"

#include "vm/abc/ClassTable.h"
#include "vm/object/DispatchTable.h"
#include "vm/core/CallFrame.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using test::bootCounters;

// Boots a Toplevel over a small builtin library whose initializers count their runs in
// bootCounters(), so both the order and the number of runs can be checked. boot() first sets up
// the builtin pool and then creates the Toplevel; the tests reach scripts from there through the
// entry script's environment. The helper script is the one that has not run after the boot, which
// makes it the probe for lazy initialization, sharing between environments and survival of
// collections.
class BootstrapTest : public test::BootstrapFixture {
 protected:
  // Answers null when there is no builtin pool, so callers assert on the result before using it.
  Toplevel* boot() {
    if (!bootPool()) return nullptr;
    return core()->createToplevel(nullptr);
  }
  static ScriptEnv* entryOf(Toplevel* top) { return top->builtinClasses()->entryScript(); }
};

TEST_F(BootstrapTest, TheBuiltinPoolIsParsedIntoTheBuiltinDomainAndMarkedBuiltin) {
  AbcPool* pool = bootPool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->domain(), core()->builtinDomain());
  EXPECT_STREQ(core()->domainName(pool->domain()), "builtin");
  // The same bit, 0x800, is tested in the method flags and in the flags of the script Traits.
  for (uint32_t i = 0; i < pool->methodCount(); ++i) EXPECT_NE(pool->methodAt(i)->flags() & 0x800u, 0u) << i;
  for (uint32_t i = 0; i < pool->scriptCount(); ++i) EXPECT_TRUE(pool->scriptTraitsAt(i)->hasFlag(0x800));
  BuiltinTraits* bt = core()->builtinTraitsIfReady();
  ASSERT_NE(bt, nullptr);
  // The library must list Object first and Class second, because the core's builtin Traits are
  // compared by those class indices.
  EXPECT_EQ(bt->object_itraits, pool->instanceTraitsAt(0));
  EXPECT_EQ(bt->class_itraits, pool->instanceTraitsAt(1));
  EXPECT_EQ(bt->object_ctraits, pool->classTraitsAt(0));
  EXPECT_EQ(core()->rootTraits(), bt->object_itraits);
  ASSERT_NE(bt->void_itraits, nullptr);
}

TEST_F(BootstrapTest, ObjectAndClassAreBootstrappedWithTheirPrototypeChains) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ClassClosure* objectClass = top->builtinClassIfPresent(0);
  ClassClosure* classClass = top->builtinClassIfPresent(1);
  ASSERT_NE(objectClass, nullptr);
  ASSERT_NE(classClass, nullptr);
  ASSERT_NE(objectClass->prototype(), nullptr);
  ASSERT_NE(classClass->prototype(), nullptr);
  // Object class -> Class prototype -> Object prototype -> end.
  EXPECT_EQ(objectClass->delegate(), classClass->prototype());
  EXPECT_EQ(classClass->prototype()->delegate(), objectClass->prototype());
  EXPECT_EQ(objectClass->prototype()->delegate(), nullptr);
  EXPECT_EQ(classClass->delegate(), classClass->prototype());
  // Tables: Object instances at the root, Class instances under them.
  EXPECT_EQ(objectClass->instanceTable()->base(), nullptr);
  EXPECT_EQ(classClass->instanceTable()->base(), objectClass->instanceTable());
  // A class object is itself an instance of Class, so the Object class's own table derives from
  // the table of Class instances.
  EXPECT_EQ(objectClass->dispatchTable()->base(), classClass->instanceTable());
  EXPECT_EQ(top->registeredClass(static_cast<int32_t>(RegisteredClass::Object)), objectClass);
}

// Comparing the whole vector checks order and count together: a repeated or missing initializer
// changes its length.
TEST_F(BootstrapTest, InitialisersRunOnceInOrderAndTheEntryScriptGetsTheGlobal) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  const std::vector<int> expected = {1, 2, 3};
  EXPECT_EQ(bootCounters().order, expected);
  ScriptEnv* entry = entryOf(top);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->global(), nullptr);
  // The receivers are compared by address: the entry initializer runs with the script's global,
  // Object's class initializer with the class object itself.
  EXPECT_EQ(receiverAddress(bootCounters().entryReceiver), reinterpret_cast<uintptr_t>(entry->global()));
  EXPECT_EQ(receiverAddress(bootCounters().objectClassReceiver),
            reinterpret_cast<uintptr_t>(top->builtinClassIfPresent(0)));
  // The global's delegate is the Object prototype; the other script waits.
  EXPECT_EQ(entry->global()->delegate(), top->builtinClassIfPresent(0)->prototype());
  EXPECT_EQ(bootCounters().helperInit, 0);
}

TEST_F(BootstrapTest, TheClassTableHoldsEveryBuiltinClassIndex) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ClassTable* table = top->builtinClasses();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count(), core()->builtinPool()->classCount());
  EXPECT_EQ(table->get(0), top->builtinClassIfPresent(0));
  EXPECT_EQ(table->get(1)->instanceTraits(), core()->builtinTraitsIfReady()->class_itraits);
  LoadedAbc* abc = top->builtinAbc();
  ASSERT_NE(abc, nullptr);
  // The environment and the Toplevel must lead to each other. The search along the chain starts
  // with the given environment, so it succeeds here at the first step.
  EXPECT_EQ(abc->domainEnvironment()->toplevel(), top);
  EXPECT_EQ(DomainEnvironment::findToplevelInEnvChain(abc->domainEnvironment()), top);
}

// The first lookup runs the helper's initializer and the second finds its global ready, so the
// counter stays at 1 and both answers are the same object.
TEST_F(BootstrapTest, AScriptRunsOnceOnTheFirstLookupOfItsDefinition) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptEnv* entry = entryOf(top);
  Multiname helper = publicName("helper");
  ScriptObject* first = nullptr;
  ScriptObject* second = nullptr;
  EXPECT_EQ(errorOf([&] { first = entry->findDefiningGlobal(&helper); }), "");
  EXPECT_EQ(errorOf([&] { second = entry->findDefiningGlobal(&helper); }), "");
  EXPECT_EQ(bootCounters().helperInit, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, entry->global());
  // The entry script's own definitions resolve to its global without a rerun.
  Multiname object = publicName("Object");
  EXPECT_EQ(entry->findDefiningGlobal(&object), entry->global());
  EXPECT_EQ(bootCounters().entryInit, 1);
}

TEST_F(BootstrapTest, AnUndefinedNameRaisesReferenceError1065) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  Multiname nowhere = publicName("nowhere");
  std::string error = errorOf([&] { entryOf(top)->findDefiningGlobal(&nowhere); });
  // Tests for a prefix, so the rest of the message may vary.
  EXPECT_EQ(error.rfind("Error #1065", 0), 0u) << error;
}

// A child domain has no scripts of its own here, so the helper is found through its base. The
// child must take over the base's ScriptEnv; a new one would give the script a second global and
// run it again.
TEST_F(BootstrapTest, AChildEnvironmentFindsTheBaseScriptAndCachesIt) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  DomainEnvironment* base = top->builtinAbc()->domainEnvironment();
  DomainManager* childDomain = DomainManager::create(core(), core()->builtinDomain());
  DomainEnvironment* child = DomainEnvironment::create(core(), childDomain, base);
  Multiname helper = publicName("helper");
  MethodInfo* script = DomainManager::findDomainScriptByMultiname(childDomain, helper, nullptr);
  ASSERT_NE(script, nullptr);
  // The lookup can answer a marker for an ambiguous name in place of a method, so this is ruled
  // out before the result is used as a script.
  ASSERT_FALSE(isAmbiguousDefinition(script));
  // Finding the script does not fill the child's table. Asking for its environment does, as the
  // same check after scriptEnvFor shows.
  EXPECT_FALSE(child->hasScriptEnvEntry(script));
  ScriptEnv* env = DomainManager::scriptEnvFor(child, script);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env, base->scriptEnv(script));
  EXPECT_TRUE(child->hasScriptEnvEntry(script));
  EXPECT_EQ(DomainManager::findScriptEnvInDomain(child, helper), env);
}

TEST_F(BootstrapTest, FrameAnswersComeFromTheMethodsBlock) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  MethodFrameServices services;
  // Fills in the functions through which a frame learns about the code it runs. For the entry
  // script of the builtin library they answer library code, no code context and the library API
  // version.
  LoadedAbc::fillFrameServices(services);
  ScriptEnv* entry = entryOf(top);
  EXPECT_TRUE(services.isLibraryCode(entry));
  EXPECT_EQ(services.codeContextOf(entry), nullptr);
  EXPECT_EQ(services.apiVersionOf(entry), NativeLinkage::kLibraryApiVersion);
}

TEST_F(BootstrapTest, TheDomainRemembersSpecialisedVectorClassesByElementClass) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  DomainManager* domain = core()->builtinDomain();
  ClassClosure* element = top->builtinClassIfPresent(0);
  ClassClosure* vector = top->builtinClassIfPresent(1);  // any class object stands in
  // The key is the element class. After the store the lookup works in that direction alone: asking
  // with the vector class as the key still gives null.
  EXPECT_EQ(domain->vectorClass(element), nullptr);
  domain->setVectorClass(element, vector);
  EXPECT_EQ(domain->vectorClass(element), vector);
  EXPECT_EQ(domain->vectorClass(vector), nullptr);
  // A null element class is not remembered, so the lookup with null stays empty after the store.
  domain->setVectorClass(nullptr, vector);
  EXPECT_EQ(domain->vectorClass(nullptr), nullptr);
}

TEST_F(BootstrapTest, EachToplevelOfACoreHasItsOwnBuiltinClassesAndGlobal) {
  Toplevel* first = boot();
  ASSERT_NE(first, nullptr);
  Toplevel* second = nullptr;
  // The builtin pool is already set up, so the second Toplevel is created directly and shares it.
  // Classes, globals and environments are made anew, which is why the entry initializer has run
  // twice.
  EXPECT_EQ(errorOf([&] { second = core()->createToplevel(nullptr); }), "");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->builtinClassIfPresent(0), first->builtinClassIfPresent(0));
  EXPECT_NE(entryOf(second)->global(), entryOf(first)->global());
  EXPECT_NE(second->builtinAbc()->domainEnvironment(), first->builtinAbc()->domainEnvironment());
  EXPECT_EQ(second->builtinAbc()->pool(), first->builtinAbc()->pool());
  EXPECT_EQ(bootCounters().entryInit, 2);
  EXPECT_EQ(second->builtinClassIfPresent(0)->delegate(), second->builtinClassIfPresent(1)->prototype());
  // Each resolves the helper script in its own environment.
  Multiname helper = publicName("helper");
  ScriptObject* a = nullptr;
  ScriptObject* b = nullptr;
  EXPECT_EQ(errorOf([&] { a = entryOf(first)->findDefiningGlobal(&helper); }), "");
  EXPECT_EQ(errorOf([&] { b = entryOf(second)->findDefiningGlobal(&helper); }), "");
  EXPECT_NE(a, b);
  // One run for each Toplevel: a script's state belongs to its environment, not to the shared
  // pool.
  EXPECT_EQ(bootCounters().helperInit, 2);
}

TEST_F(BootstrapTest, WithoutABuiltinPoolNoToplevelIsMade) {
  VmCore::BuiltinBlock none;
  // Set before initBuiltinPool, so that the pool setup sees a block without content. The builtin
  // domain is still created, but createToplevel has no classes to start from and raises 1107.
  VmCore::setBuiltinBlock(&none);
  core()->initBuiltinPool(0);
  EXPECT_EQ(core()->builtinPool(), nullptr);
  EXPECT_NE(core()->builtinDomain(), nullptr);
  std::string error = errorOf([&] { core()->createToplevel(nullptr); });
  EXPECT_EQ(error.rfind("Error #1107", 0), 0u) << error;
}

TEST_F(BootstrapTest, TheBootstrapSurvivesCollections) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  for (int i = 0; i < 3; ++i) gc()->collect();
  ScriptEnv* entry = entryOf(top);
  Multiname helper = publicName("helper");
  // The helper has not run before the collections, so this lookup needs its method, its
  // environment and the domain's tables to have stayed alive through them.
  EXPECT_EQ(errorOf([&] { entry->findDefiningGlobal(&helper); }), "");
  // The prototype chain must still hold the same objects after three collections.
  EXPECT_EQ(top->builtinClassIfPresent(1)->prototype()->delegate(), top->builtinClassIfPresent(0)->prototype());
}

}  // namespace
}  // namespace qz
