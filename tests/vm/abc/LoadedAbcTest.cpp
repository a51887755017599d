// Loaded block environments: method-environment slots, definition cells,
// block loading and script preparation.
#include "support/vm/BootstrapWorld.h"

#include <cstdlib>

#include "memory/heap/EnterFrame.h"
#include "support/memory/TestGC.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ExecutionServices.h"
#include "vm/names/Multiname.h"
#include "vm/names/NamespaceSet.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using test::bootCounters;

/// A library block of `methods` native methods (at least one) whose last
/// method initialises its only script, defining "value<i>" for each of
/// `extraNames` names.
test::TestLibrary writeBlock(uint32_t methods, uint32_t extraNames = 0) {
  using namespace abcgen;
  test::TestLibrary lib;
  AbcWriter w;
  uint32_t pub = w.ns(NsKind::Package, "");
  // Writing the condition as i + 1 < methods avoids an unsigned wrap at zero. For methods = 1 the
  // loop makes nothing and the initialiser is the only method; for 4 it makes three and the
  // initialiser is the fourth.
  for (uint32_t i = 0; i + 1 < methods; ++i) {
    uint32_t m = w.method({.flags = kNative});
    lib.natives.push_back(test::nativeRecord(&test::bootNothing, m));
  }
  uint32_t init = w.method({.flags = kNative});
  // The initialiser gets a different native function from the other methods, because tests read
  // the otherInit counter to see whether a script has run.
  lib.natives.push_back(test::nativeRecord(&test::bootOtherInit, init));
  ScriptDesc script{.init = init};
  for (uint32_t i = 0; i < extraNames; ++i) {
    // Slot numbers start at 1, so value0 takes slot 1 and value1 takes slot 2.
    script.traits.push_back(Trait::slot(w.qname(pub, w.string("value" + std::to_string(i))), i + 1, 0));
  }
  w.script(script);
  // Sealing comes last, when all methods and scripts have been written. The bytes and counts that
  // tests pass to a linkage are read from the library after this.
  lib.seal(w);
  return lib;
}

/// Three scripts, each defining one public name ("s0", "s1", "s2").
test::TestLibrary writeThreeScripts() {
  using namespace abcgen;
  test::TestLibrary lib;
  AbcWriter w;
  uint32_t pub = w.ns(NsKind::Package, "");
  for (int i = 0; i < 3; ++i) {
    uint32_t init = w.method({.flags = kNative});
    lib.natives.push_back(test::nativeRecord(&test::bootOtherInit, init));
    // Each script has an initialiser of its own, so a test can tell from the method of an
    // environment which script it belongs to.
    w.script(ScriptDesc{.init = init, .traits = {Trait::slot(w.qname(pub, w.string("s" + std::to_string(i))), 1, 0)}});
  }
  lib.seal(w);
  return lib;
}

class LoadedAbcTest : public test::BootstrapFixture {
 protected:
  /// Parses `lib` as a library block into a new child of the builtin domain.
  AbcPool* parse(test::TestLibrary& lib) {
    NativeLinkage linkage(core(), nullptr, nullptr, lib.methodCount, lib.classCount);
    // The native functions go in before parsing, since the blocks handed to this helper declare
    // native methods that need an implementation.
    linkage.fillMethods(lib.natives.data());
    AbcPool* pool = nullptr;
    std::string error = errorOf([&] {
      // A new child domain keeps the names of the block out of the builtin domain, which stays
      // reachable as its base.
      pool = parseAbcBlock(core(), lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), nullptr,
                           DomainManager::create(core(), core()->builtinDomain()), &linkage,
                           NativeLinkage::kLibraryApiVersion);
    });
    // An ASSERT cannot be used in a function that returns a value. After a failed parse the pool
    // is null, and the callers stop on their own check.
    EXPECT_EQ(error, "");
    return pool;
  }
  void TearDown() override {
    // The record is a member of the fixture, so its registration must end before the fixture is
    // destroyed. This runs after every test here, also after those that never registered it, so
    // unregistering an unknown record has to do nothing.
    unregisterAotStubRecord(&app_.record);
    BootstrapFixture::TearDown();
  }

  test::TestLibrary recorded_;  ///< a block with a record, for the record tests
  test::TestLibrary app_;       ///< a content block reached through a stub
  test::TestLibrary dependent_; ///< a content block the app's record depends on

  /// A fresh environment on the pool's domain.
  DomainEnvironment* envFor(AbcPool* pool) { return DomainEnvironment::create(core(), pool->domain(), nullptr); }
};

class MethodSlotCount : public LoadedAbcTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(MethodSlotCount, OneSlotPerMethodIndex) {
  ASSERT_NE(bootPool(), nullptr);
  test::TestLibrary lib = writeBlock(GetParam());
  AbcPool* pool = parse(lib);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->methodCount(), GetParam());
  LoadedAbc* abc = LoadedAbc::create(core(), pool, envFor(pool), nullptr);
  EXPECT_EQ(abc->methodEnvCount(), GetParam());
  // Creating the environment makes the slots but fills none, so even the last valid index reads as
  // null until scripts are prepared.
  EXPECT_EQ(abc->methodEnv(GetParam() - 1), nullptr);
  EXPECT_EQ(abc->methodEnv(GetParam()), nullptr);  // out of range reads as empty
  // Cells are counted by multiname and not by method, so their number comes from another pool
  // table than the slots above.
  EXPECT_EQ(abc->definitionCells()->count(), pool->multinameCount());
}

// A block with one method is the smallest that writeBlock can make: just the script initialiser,
// at index 0.
INSTANTIATE_TEST_SUITE_P(Pools, MethodSlotCount, ::testing::Values(1u, 3235u));

TEST_F(LoadedAbcTest, TwoEnvironmentsOfOnePoolShareMultinamesButNotCellsOrSlots) {
  ASSERT_NE(bootPool(), nullptr);
  test::TestLibrary lib = writeBlock(2, 3);
  AbcPool* pool = parse(lib);
  ASSERT_NE(pool, nullptr);
  LoadedAbc* a = LoadedAbc::create(core(), pool, envFor(pool), nullptr);
  // The address is read between the two creations. If the second environment built its multinames
  // again, the comparison after it would see another address.
  const Multiname* name = pool->precomputedMultiname(1);
  LoadedAbc* b = LoadedAbc::create(core(), pool, envFor(pool), nullptr);
  EXPECT_EQ(pool->precomputedMultiname(1), name);
  EXPECT_NE(a->definitionCells(), b->definitionCells());
  EXPECT_NE(a->cellAddress(1), b->cellAddress(1));
  // Slots are filled once and independently.
  Toplevel* top = core()->createToplevel(nullptr);
  // Only a is prepared. Its initialiser slot is filled while the slot with the same index in b
  // stays null, so the slots belong to the environment and not to the pool.
  ScriptEnv* env = core()->prepareScripts(top, a);
  ASSERT_NE(env, nullptr);
  uint32_t init = static_cast<uint32_t>(env->method()->methodIndex());
  EXPECT_EQ(a->methodEnv(init), env);
  EXPECT_EQ(b->methodEnv(init), nullptr);
  // A filled slot also refuses null, so an environment cannot be removed again by clearing its
  // slot.
  a->setMethodEnv(init, nullptr);
  EXPECT_EQ(a->methodEnv(init), env);
}

TEST_F(LoadedAbcTest, WithoutADebuggerThereIsNoDebuggerTable) {
  ASSERT_NE(bootPool(), nullptr);
  ASSERT_EQ(core()->debugger(), nullptr);
  test::TestLibrary lib = writeBlock(4);
  AbcPool* pool = parse(lib);
  ASSERT_NE(pool, nullptr);
  LoadedAbc* abc = LoadedAbc::create(core(), pool, envFor(pool), nullptr);
  EXPECT_EQ(abc->debuggerMethodTable(), nullptr);
  // The collection checks that tracing the environment copes with a missing table and does not
  // create one.
  gc()->collect();
  EXPECT_EQ(abc->debuggerMethodTable(), nullptr);
}

TEST_F(LoadedAbcTest, WithADebuggerTheTableHasOneZeroWordPerMethod) {
  struct QuietDebugger : VmDebugger {
    bool onException(ThrownValue*, bool) override { return false; }
  } debugger;
  ASSERT_NE(bootPool(), nullptr);
  test::TestLibrary lib = writeBlock(300);
  AbcPool* pool = parse(lib);
  ASSERT_NE(pool, nullptr);
  // The debugger is attached only while the environment is created, because that is when the table
  // is allocated. It is a local object, so it must be detached before the test returns, and the
  // table has to stay usable without it.
  core()->setDebugger(&debugger);
  LoadedAbc* abc = LoadedAbc::create(core(), pool, envFor(pool), nullptr);
  core()->setDebugger(nullptr);
  void** table = abc->debuggerMethodTable();
  ASSERT_NE(table, nullptr);
  // The table must keep both its address and its zero contents through a collection, with nothing
  // but the environment to answer for it.
  gc()->collect();
  ASSERT_EQ(abc->debuggerMethodTable(), table);
  for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(table[i], nullptr) << i;
}

TEST_F(LoadedAbcTest, CellsAreFoundByAddressAndSurviveCollection) {
  DefinitionCells* cells = DefinitionCells::create(gc(), 600);
  ASSERT_EQ(cells->count(), 600u);
  std::vector<test::TestNode*> globals;
  // The sample takes both ends of the 600 cells, 0 and 599, and three neighbours around 250. Each
  // index is turned into an address and back before a node is stored there.
  for (uint32_t i : {0u, 1u, 249u, 250u, 251u, 599u}) {
    EXPECT_EQ(cells->indexOfCell(cells->cellAddress(i)), i);
    EXPECT_EQ(cells->cell(i), nullptr);
    auto* g = test::TestNode::make(gc(), i);
    globals.push_back(g);
    cells->setCell(i, reinterpret_cast<ScriptObject*>(g));
  }
  ScriptObject* outside = nullptr;
  // An address that is no cell gives the count, 600. That can never be a valid index, so callers
  // compare with count() to detect a miss.
  EXPECT_EQ(cells->indexOfCell(&outside), 600u);
  EXPECT_EQ(cells->cell(600), nullptr);
  cells->setCell(600, reinterpret_cast<ScriptObject*>(globals[0]));  // ignored
  uint32_t indices[] = {0, 1, 249, 250, 251, 599};
  std::vector<uintptr_t> hidden;
  // Flipping the lowest bit hides the address from a collector that scans for pointers, so this
  // list does not keep the nodes alive. An address 0x1000 is kept as 0x1001, and the second flip
  // below gives 0x1000 back.
  for (test::TestNode* g : globals) hidden.push_back(reinterpret_cast<uintptr_t>(g) ^ 1);
  globals.clear();
  for (int i = 0; i < 3; ++i) gc()->collect();
  for (size_t k = 0; k < hidden.size(); ++k) {
    auto* g = reinterpret_cast<test::TestNode*>(cells->cell(indices[k]));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(g), hidden[k] ^ 1);
    EXPECT_EQ(g->canary, test::kTestCanary);
    // Each node was made with its cell index as id, so this shows that no cell ended up with the
    // node of another.
    EXPECT_EQ(g->id, indices[k]);
  }
}

TEST_F(LoadedAbcTest, TooManyCellsTakeTheTooLargeAbort) {
  // The statement runs in a child process and reports by exit code: 3 when the abort unwinds as
  // expected, 0 when the creation returns normally. An accepted size thus fails the test instead
  // of passing unnoticed.
  EXPECT_EXIT(
      {
        try {
          DefinitionCells::create(gc(), DefinitionCells::kMaxCells + 1);
        } catch (const AbortUnwind&) {
          // Ends the child at once, without destructors or exit handlers, so that no teardown can
          // change the exit code.
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(LoadedAbcTest, LoadingPreparesTheEntryScriptFirstWithoutRunningAny) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  test::TestLibrary lib = writeThreeScripts();
  NativeLinkage linkage(core(), nullptr, nullptr, lib.methodCount, lib.classCount);
  linkage.fillMethods(lib.natives.data());
  DomainManager* domain = DomainManager::create(core(), core()->builtinDomain());
  // The environment chain mirrors the domain chain: the new domain sits on the builtin domain, and
  // its environment sits on the environment of the builtin block.
  DomainEnvironment* env = DomainEnvironment::create(core(), domain, top->builtinAbc()->domainEnvironment());
  ScriptEnv* entry = nullptr;
  EXPECT_EQ(errorOf([&] {
              entry = core()->loadAbc(lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), top, env, nullptr,
                                      NativeLinkage::kLibraryApiVersion, &linkage);
            }),
            "");
  ASSERT_NE(entry, nullptr);
  AbcPool* pool = entry->abc()->pool();
  // The entry script is the last one in the block, which is index 2 of three.
  EXPECT_EQ(entry->method(), pool->scriptTraitsAt(2)->initializer());
  EXPECT_EQ(bootCounters().otherInit, 0);
  // Each script is registered for the names it defines.
  for (uint32_t i = 0; i < 3; ++i) {
    Multiname name = publicName(("s" + std::to_string(i)).c_str());
    ScriptEnv* found = DomainManager::findScriptEnv(entry->abc(), name);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->method(), pool->scriptTraitsAt(i)->initializer());
    // A null global marks a script that is prepared but has not run.
    EXPECT_EQ(found->global(), nullptr);
  }
  // Running one happens on the first lookup.
  Multiname s0 = publicName("s0");
  // The lookup starts from the entry script, but s0 belongs to the first script, so that is the
  // one whose initialiser runs. All three initialisers share one counter, and a value of 1 shows
  // that the other two were left alone.
  EXPECT_EQ(errorOf([&] { entry->findDefiningGlobal(&s0); }), "");
  EXPECT_EQ(bootCounters().otherInit, 1);
}

TEST_F(LoadedAbcTest, ABlockWithoutScriptsHasNoEntryPoint) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  abcgen::AbcWriter w;
  // The only method is not native, so the linkage needs no functions. The block holds a method but
  // no script, and loading must report that as an error.
  w.method({});
  test::TestLibrary lib;
  lib.seal(w);
  NativeLinkage linkage(core(), nullptr, nullptr, lib.methodCount, 0);
  DomainEnvironment* env = DomainEnvironment::create(core(), core()->builtinDomain(), nullptr);
  std::string error = errorOf([&] {
    core()->loadAbc(lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), top, env, nullptr,
                    NativeLinkage::kLibraryApiVersion, &linkage);
  });
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // ignores the rest of the message.
  EXPECT_EQ(error.rfind("Error #1047", 0), 0u) << error;
}

TEST_F(LoadedAbcTest, ResolvingADefinitionFillsItsCellOnce) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  test::TestLibrary lib = writeBlock(1, 2);
  NativeLinkage linkage(core(), nullptr, nullptr, lib.methodCount, 0);
  linkage.fillMethods(lib.natives.data());
  DomainEnvironment* env = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()),
                                                     top->builtinAbc()->domainEnvironment());
  ScriptEnv* entry = nullptr;
  ASSERT_EQ(errorOf([&] {
              entry = core()->loadAbc(lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), top, env, nullptr,
                                      NativeLinkage::kLibraryApiVersion, &linkage);
            }),
            "");
  LoadedAbc* abc = entry->abc();
  AbcPool* pool = abc->pool();
  // Find the multiname index of "value1".
  uint32_t index = 0;
  for (uint32_t i = 1; i < pool->multinameCount(); ++i) {
    const Multiname* mn = pool->precomputedMultiname(i);
    // Names are compared by pointer, which relies on str giving the same interned string that the
    // pool holds.
    if (mn->name() == str("value1")) index = i;
  }
  ASSERT_NE(index, 0u);
  ScriptObject* global = nullptr;
  // The first resolution runs the script initialiser and leaves the global object in the cell. The
  // second must be answered without running it again, so the counter stays at 1.
  EXPECT_EQ(errorOf([&] { global = abc->resolveDefinition(index, entry); }), "");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(*abc->cellAddress(index), global);
  EXPECT_EQ(errorOf([&] { abc->resolveDefinition(index, entry); }), "");
  EXPECT_EQ(bootCounters().otherInit, 1);
  // The block has a single script, so the object that defines value1 is the global of the entry
  // script itself.
  EXPECT_EQ(global, entry->global());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST_F(LoadedAbcTest, LoadingOneCompiledRecordTwiceParsesItOnce) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  // The record outlives the core: its pools leave its list as they die.
  test::TestLibrary& lib = recorded_;
  lib = writeThreeScripts();
  // Set after the assignment, so that the record points at the bytes held by the fixture member
  // and not at those of the temporary.
  lib.record.abcData = lib.bytes.data();
  DomainEnvironment* env = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()),
                                                     top->builtinAbc()->domainEnvironment());
  ScriptEnv* first = nullptr;
  ScriptEnv* second = nullptr;
  for (ScriptEnv** out : {&first, &second}) {
    // Each round makes a new linkage, and both name the same record. The record is therefore what
    // links the two loads.
    NativeLinkage linkage(core(), nullptr, &lib.record, lib.methodCount, lib.classCount);
    linkage.fillMethods(lib.natives.data());
    EXPECT_EQ(errorOf([&] {
                *out = core()->loadAbc(lib.record.abcData, static_cast<uint32_t>(lib.record.abcLength), top, env,
                                       nullptr, NativeLinkage::kLibraryApiVersion, &linkage);
              }),
              "");
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->abc()->pool(), second->abc()->pool());
  // Only the parsed pool is shared. Each load still gets its own environment, with separate slots
  // and cells.
  EXPECT_NE(first->abc(), second->abc());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

/// A content block: one script whose initialiser has no code of its own.
test::TestLibrary writeContentBlock(const char* defined) {
  using namespace abcgen;
  test::TestLibrary lib;
  AbcWriter w;
  uint32_t pub = w.ns(NsKind::Package, "");
  // The method is not marked native, so the block needs no native records and can be loaded
  // without a linkage.
  uint32_t init = w.method({});
  w.script(ScriptDesc{.init = init, .traits = {Trait::slot(w.qname(pub, w.string(defined)), 1, 0)}});
  lib.seal(w);
  return lib;
}

TEST_F(LoadedAbcTest, DependentRecordsOfContentPoolsAreLoadedOncePerCore) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  app_ = writeContentBlock("app");
  dependent_ = writeContentBlock("dependency");
  // As with any stored pointer into a fixture member, this has to follow the assignments above,
  // because assigning the library again would replace its record and bytes.
  app_.record.abcData = app_.bytes.data();
  dependent_.record.abcData = dependent_.bytes.data();
  AotAbcInfo* deps[1] = {&dependent_.record};
  app_.record.dependents = deps;
  app_.record.dependentCount = 1;
  // The two digests are filled with different bytes, since the stub must select the app's record
  // and not the one it depends on.
  std::memset(app_.record.digest, 0xA5, sizeof app_.record.digest);
  std::memset(dependent_.record.digest, 0x5A, sizeof dependent_.record.digest);
  registerAotStubRecord(&app_.record);
  uint8_t stub[kAotStubLength] = {};
  // Apart from the digest the stub is left zeroed. The load can reach the real block only because
  // a record with this digest was registered before.
  std::memcpy(stub + kAotStubDigestOffset, app_.record.digest, kAotDigestLength);
  DomainEnvironment* env = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()),
                                                     top->builtinAbc()->domainEnvironment());
  ScriptEnv* entry = nullptr;
  EXPECT_EQ(errorOf([&] {
              entry = core()->loadAbc(stub, kAotStubLength, top, env, nullptr, core()->embeddingApiVersion());
            }),
            "");
  ASSERT_NE(entry, nullptr);
  // Loading the app does not pull in what it depends on. The count stays at 0 until
  // loadDependentBlocks is called.
  EXPECT_EQ(aotLoadedPoolCount(&dependent_.record), 0u);
  // The second round repeats the same request and must find the dependency already loaded, so the
  // count stays at 1 instead of rising to 2.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(errorOf([&] { core()->loadDependentBlocks(top, env, nullptr); }), "");
    EXPECT_EQ(aotLoadedPoolCount(&dependent_.record), 1u) << round;
  }
  // The name is looked up from the environment passed in, which shows that the scripts of the
  // dependency were registered there too.
  EXPECT_NE(DomainManager::findScriptEnvInDomain(env, publicName("dependency")), nullptr);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST_F(LoadedAbcTest, TwoPrivateDefinitionsOfOneNameAreAmbiguousThroughASet) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  using namespace abcgen;
  test::TestLibrary lib;
  AbcWriter w;
  uint32_t p1 = w.ns(NsKind::Private, "app:A");
  uint32_t p2 = w.ns(NsKind::Private, "app:B");
  uint32_t x = w.string("x");
  // Both scripts use the same string index for x, so their names differ only in the private
  // namespace.
  for (uint32_t ns : {p1, p2}) {
    uint32_t init = w.method({.flags = kNative});
    lib.natives.push_back(test::nativeRecord(&test::bootOtherInit, init));
    w.script(ScriptDesc{.init = init, .traits = {Trait::slot(w.qname(ns, x), 1, 0)}});
  }
  lib.seal(w);
  NativeLinkage linkage(core(), nullptr, nullptr, lib.methodCount, 0);
  linkage.fillMethods(lib.natives.data());
  DomainEnvironment* env = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()),
                                                     top->builtinAbc()->domainEnvironment());
  ScriptEnv* entry = nullptr;
  ASSERT_EQ(errorOf([&] {
              entry = core()->loadAbc(lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), top, env, nullptr,
                                      NativeLinkage::kLibraryApiVersion, &linkage);
            }),
            "");
  AbcPool* pool = entry->abc()->pool();
  Namespace* ns1 = pool->namespaceAt(p1);
  Namespace* ns2 = pool->namespaceAt(p2);
  // If the two namespaces were one, the set would hold it twice and the ambiguity below would not
  // be tested.
  ASSERT_NE(ns1, ns2);
  NamespaceSet* both = NamespaceSet::create(gc(), 2u);
  both->setNamespaceAt(0, ns1);
  both->setNamespaceAt(1, ns2);
  Multiname either(both, str("x"));
  EXPECT_TRUE(isAmbiguousDefinition(DomainManager::findScriptEnv(entry->abc(), either)));
  // The plain lookup returns the marker, while this path has to turn it into an error. Neither
  // script may run on the way, which the counter at the end confirms.
  std::string error = errorOf([&] { entry->findDefiningGlobal(&either); });
  EXPECT_EQ(error.rfind("Error #1008", 0), 0u) << error;
  // Each alone names its own script; neither is visible through the domain.
  Multiname first(ns1, str("x"));
  ScriptEnv* found = DomainManager::findScriptEnv(entry->abc(), first);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->method(), pool->scriptTraitsAt(0)->initializer());
  // The search begins at the domain and not at the pool, so a private name gives null even though
  // its script is loaded.
  EXPECT_EQ(DomainManager::findScriptEnvInDomain(env, first), nullptr);
  EXPECT_EQ(bootCounters().otherInit, 0);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST_F(LoadedAbcTest, ScriptFunctionsThatNeedAnActivationGetItsScopeWhenPrepared) {
  ASSERT_NE(bootPool(), nullptr);
  Toplevel* top = core()->createToplevel(nullptr);
  ASSERT_NE(top, nullptr);
  using namespace abcgen;
  test::TestLibrary lib;
  AbcWriter w;
  uint32_t pub = w.ns(NsKind::Package, "");
  uint32_t fn = w.method({.flags = kNeedActivation});
  // The captured slot is a trait of the method body, not of the script. It gives the activation
  // object something to hold when the function needs one.
  w.body(BodyDesc{.method = fn, .traits = {Trait::slot(w.qname(pub, w.string("captured")), 1, 0)}});
  uint32_t init = w.method({.flags = kNative});
  lib.natives.push_back(test::nativeRecord(&test::bootOtherInit, init));
  // The function is attached to the script as a method trait. That ties it to the script whose
  // preparation has to give it an activation scope.
  w.script(ScriptDesc{.init = init, .traits = {Trait::method(w.qname(pub, w.string("withActivation")), fn)}});
  lib.seal(w);
  NativeLinkage linkage(core(), nullptr, nullptr, lib.methodCount, 0);
  linkage.fillMethods(lib.natives.data());
  DomainEnvironment* env = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()),
                                                     top->builtinAbc()->domainEnvironment());
  ScriptEnv* entry = nullptr;
  ASSERT_EQ(errorOf([&] {
              entry = core()->loadAbc(lib.bytes.data(), static_cast<uint32_t>(lib.bytes.size()), top, env, nullptr,
                                      NativeLinkage::kLibraryApiVersion, &linkage);
            }),
            "");
  MethodInfo* method = entry->abc()->pool()->methodAt(fn);
  ASSERT_NE(method, nullptr);
  // The function has not been called, so these traits and the scope below must come from loading
  // alone.
  ASSERT_NE(method->frameObjectTraits(), nullptr);
  ScopeTypeChain* chain = method->activationScope();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->traits(), method->frameObjectTraits());
  EXPECT_EQ(chain->size(), 1u);  // the script's (empty) scopes plus the activation
  // The scope exists although the script has not run, so it cannot depend on the initialiser.
  EXPECT_EQ(bootCounters().otherInit, 0);
}

}  // namespace
}  // namespace qz
