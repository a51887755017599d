#include <gtest/gtest.h>

#include <map>

#include "support/vm/MethodTestWorld.h"
#include "support/vm/AbcTraitWriter.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/TraitsBindings.h"

namespace qz::test {
namespace {

/// A stand-in block environment: its per-method environment table.
struct FakeAbc {
  std::map<uint32_t, MethodEnv*> envs;
  int registrations = 0;
};

FakeAbc* gAbc = nullptr;

/// A collected cell standing for the block environment (scope chains trace it).
struct AbcCell : CollectedObject {
  uint64_t word = 0;
};

MethodEnvServices abcServices() {
  MethodEnvServices s{};
  s.abcMethodEnv = [](LoadedAbc*, uint32_t index) -> MethodEnv* {
    // Uses find and not the index operator, because a lookup of an unknown method must not add a
    // null entry to the map.
    auto it = gAbc->envs.find(index);
    return it == gAbc->envs.end() ? nullptr : it->second;
  };
  s.setAbcMethodEnv = [](LoadedAbc*, uint32_t index, MethodEnv* env) {
    // Overwrites without a check and counts each store, so a second registration of one method
    // would show up both as a changed entry and as a higher count.
    gAbc->envs[index] = env;
    ++gAbc->registrations;
  };
  return s;
}

class DispatchTableLinkTest : public MethodWorldFixture {
 protected:
  void SetUp() override {
    MethodWorldFixture::SetUp();
    gAbc = &abc;
    services = abcServices();
    // Only the address is handed over, so the services live in the fixture and are withdrawn in
    // TearDown before it dies.
    setMethodEnvServices(core(), &services);
    setup = new CountingSetup;
    ExecManagerAccess::install(core(), setup);
    ns = core()->publicNamespace();
    abcCell = keep(new (gc(), 0) AbcCell);
    // The keys 10 to 13 are the name indexes that the trait records in buildClasses refer to.
    for (uint32_t i = 10; i < 14; ++i) src->traitNames[i] = {str(("m" + std::to_string(i)).c_str()), ns};
  }
  void TearDown() override {
    setMethodEnvServices(core(), nullptr);
    gAbc = nullptr;
    MethodWorldFixture::TearDown();
  }

  MethodInfo* addMethod(uint32_t index) {
    MethodInfo* m = keep(MethodInfo::create(gc(), static_cast<int32_t>(index), src.get(), src->methodRecord({}, 0, 0), 0));
    src->methods[index] = m;
    // Indexed by method number, not by name index. m11 appears twice because method 1 is A's
    // version and method 2 is B's override.
    static const char* const kNames[] = {"m10", "m11", "m11", "m12"};
    if (index < 4) src->methodNames[index] = str(kNames[index]);
    return m;
  }

  /// A with methods 0 (m10) and 1 (m11); B overrides m11 with method 2 and
  /// adds m12 as method 3.
  void buildClasses() {
    AbcTraitWriter w;
    size_t aAt = w.instanceHeader(1, 0, 0, 0, {}, 0);
    w.traitCount(2);
    w.method(10, 0);
    w.method(11, 1);
    size_t bAt = w.instanceHeader(1, 0, 0, 0, {}, 0);
    w.traitCount(2);
    w.method(11, 2, AbcTraitWriter::kOverride);
    w.method(12, 3);
    // aAt and bAt are offsets within the writer's bytes, so they turn into record addresses only
    // once append has given the base.
    const uint8_t* base = src->append(w.bytes());
    for (uint32_t i = 0; i < 4; ++i) addMethod(i);
    a = keep(Traits::create(src.get(), nullptr, kScriptObjectNativeSize, 0, base + aAt, TraitsKind::Instance));
    a->setName(ns, str("A"));
    b = keep(Traits::create(src.get(), a, kScriptObjectNativeSize, 0, base + bAt, TraitsKind::Instance));
    b->setName(ns, str("B"));
    // The binding fixes the declaring class of each method, which is what WrongDeclarerIsRejected
    // sets against the class of the scope.
    for (uint32_t i : {0u, 1u}) src->methods[i]->bindToTraits(a);
    for (uint32_t i : {2u, 3u}) src->methods[i]->bindToTraits(b);
    ASSERT_EQ(errorOf([&] {
                a->resolve(nullptr);
                b->resolve(nullptr);
              }),
              "");
  }

  DispatchTable* tableFor(Traits* t, DispatchTable* base) {
    return keep(DispatchTable::create(gc(), t, base, nullptr, t->getBindings()->methodCount()));
  }
  ScopeChain* scopeFor(DispatchTable* table) {
    ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), table->traits(), nullptr, 0, nullptr, nullptr, nullptr));
    // The cell is no real LoadedAbc. The cast works here because both service callbacks ignore
    // that argument and go to gAbc.
    return keep(ScopeChain::allocate(gc(), table, reinterpret_cast<LoadedAbc*>(abcCell), types, nullptr, nullptr));
  }

  FakeAbc abc;
  AbcCell* abcCell = nullptr;
  MethodEnvServices services{};
  CountingSetup* setup = nullptr;
  Namespace* ns = nullptr;
  Traits* a = nullptr;
  Traits* b = nullptr;
};

TEST_F(DispatchTableLinkTest, SubclassSharesInheritedEnvironments) {
  buildClasses();
  DispatchTable* at = tableFor(a, nullptr);
  DispatchTable* bt = tableFor(b, at);
  ASSERT_EQ(errorOf([&] { at->link(scopeFor(at)); }), "");
  ASSERT_EQ(errorOf([&] { bt->link(scopeFor(bt)); }), "");
  EXPECT_TRUE(at->isLinked());
  EXPECT_TRUE(bt->isLinked());
  TraitsBindings* tb = b->getBindings();
  ASSERT_EQ(tb->methodCount(), 3u);
  EXPECT_EQ(bt->methodCount(), 3u);
  // Inherited m10 shares A's environment; the override and the new method get their own.
  EXPECT_EQ(bt->methodEnv(0), at->methodEnv(0));
  EXPECT_NE(bt->methodEnv(1), at->methodEnv(1));
  EXPECT_EQ(bt->methodEnv(1)->method(), src->methods[2]);
  EXPECT_EQ(bt->methodEnv(2)->method(), src->methods[3]);
  // Two environments for A plus two for B make 4. B has three slots, but slot 0 is borrowed from
  // A.
  EXPECT_EQ(setup->environments, 4);
  EXPECT_EQ(setup->tablesFilled, 2);
  // Each method is registered once in the block environment.
  EXPECT_EQ(abc.registrations, 4);
  EXPECT_EQ(abc.envs[0], at->methodEnv(0));

  // A second link does nothing.
  bt->link(scopeFor(bt));
  EXPECT_EQ(setup->environments, 4);
  EXPECT_EQ(setup->tablesFilled, 2);
}

TEST_F(DispatchTableLinkTest, ReRegistrationKeepsFirstAndWarns) {
  buildClasses();
  DispatchTable* at = tableFor(a, nullptr);
  ScopeChain* scope = scopeFor(at);
  at->link(scope);
  MethodEnv* first = abc.envs[1];
  core()->setVerboseFlags(kVerboseTraits);
  MethodEnv* again = nullptr;
  // Linking has already registered method 1, so this creates a second environment for it. The
  // caller gets the new one while the block keeps the first. The flag is on for this call only,
  // which leaves exactly one line on the console.
  ASSERT_EQ(errorOf([&] { again = DispatchTable::createMethodEnv(at, src->methods[1], scope); }), "");
  core()->setVerboseFlags(0);
  EXPECT_NE(again, first);
  EXPECT_EQ(abc.envs[1], first);
  EXPECT_EQ(console.text_, "WARNING: tried to re-register global MethodEnv for A/m11()\n");
}

TEST_F(DispatchTableLinkTest, WrongDeclarerIsRejected) {
  buildClasses();
  DispatchTable* at = tableFor(a, nullptr);
  ScopeChain* scope = scopeFor(at);
  // Method 2 is declared by B but the scope belongs to A, so creation must fail. The console line
  // names the method, then its declarer, then the class of the scope.
  std::string err = errorOf([&] { MethodEnv::create(gc(), src->methods[2], scope); });
  EXPECT_NE(err.find("1107"), std::string::npos);
  EXPECT_EQ(console.text_, "ERROR B/m11() B A\n");
}

TEST_F(DispatchTableLinkTest, BytesUsedCountsOwnMethods) {
  buildClasses();
  DispatchTable* at = tableFor(a, nullptr);
  DispatchTable* bt = tableFor(b, at);
  at->link(scopeFor(at));
  bt->link(scopeFor(bt));
  size_t method = src->methods[0]->memorySize();  // every test method has no parameters
  // Two slots of 8 bytes give A 136 + 16 = 152 plus two methods. B has three slots, so 136 + 24 =
  // 160, and also two methods, since the inherited m10 is already counted with A.
  EXPECT_EQ(at->bytesUsed(), 136u + 8u * 2u + 2u * method);
  EXPECT_EQ(bt->bytesUsed(), 136u + 8u * 3u + 2u * method);  // the override and m12 only
  // A class table adds its instance table.
  DispatchTable* ct = keep(DispatchTable::create(gc(), objectT, nullptr, nullptr, 1));
  ct->setInstanceTable(at);
  EXPECT_EQ(ct->bytesUsed(), 136u + 8u + at->bytesUsed());
}

}  // namespace
}  // namespace qz::test
