/*
 * Calls interface methods on script objects and checks both the result and what the receiver's
 * dispatch table then holds in the method's entry: a resolve stub at first, later an
 * implementation's environment or a conflict stub. The fixture first creates interface methods
 * whose entries are known to collide or not, then writes trait records, resolves the types and
 * links one table per class, bases before subclasses. Each fixture test calls from that fresh
 * state, mostly through callI, and compares entries with the environments the table itself gives
 * for a binding. A separate test checks the pair sort alone.
 */
#include "vm/exec/InterfaceDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/vm/ExecTestWorld.h"
#include "support/vm/AbcTraitWriter.h"
#include "vm/exec/NativeCall.h"

namespace qz::test {
namespace {

// Written by setP, and global, so a test must clear it before relying on it.
int32_t gSet = 0;
int32_t m1OfC(ScriptObject*, MethodEnv*) { return 1; }
int32_t m2OfC(ScriptObject*, MethodEnv*) { return 2; }
int32_t m1OfD(ScriptObject*, MethodEnv*) { return 11; }
int32_t getP(ScriptObject*, MethodEnv*) { return 5; }
void setP(ScriptObject*, int32_t v, MethodEnv*) { gSet = v; }
// Adding 7 shows that the argument arrived as well as which native ran: 2 gives 9.
int32_t kOfC(ScriptObject*, int32_t a, MethodEnv*) { return a + 7; }

// Consecutive from 40, in the same order as the names array in SetUp, which fills traitNames by
// offset: "m1" is entry 5 there and kNameM1 is 45. A new name must go to the same place in both.
enum : uint32_t { kNameI = 40, kNameJ, kNameC, kNameD, kNameE, kNameM1, kNameM2, kNameP, kNameK };
enum : uint32_t { kTypeI = 50, kTypeJ = 51, kTypeC = 52 };

/// Interfaces I {m1, m2, get/set p} and J {k}; C implements both; D extends
/// C and overrides m1; E implements J only. I.m1 and I.m2 share an entry.
class InterfaceDispatchTest : public ExecWorldFixture {
 protected:
  void SetUp() override {
    ExecWorldFixture::SetUp();
    ns = core()->publicNamespace();
    const char* names[] = {"I", "J", "C", "D", "E", "m1", "m2", "p", "k"};
    for (uint32_t i = 0; i < 9; ++i) src->traitNames[kNameI + i] = {str(names[i]), ns};
    // Must come before the records are written, since idx() below reads the chosen methods'
    // indices.
    pickInterfaceMethods();

    AbcTraitWriter w;
    // The header calls return offsets within the writer's bytes. They become addresses once the
    // whole buffer has been appended and its base is known.
    size_t iAt = w.instanceHeader(kNameI, 0, 0x04, 0, {}, 0);
    w.traitCount(4);
    w.method(kNameM1, idx(im1));
    w.method(kNameM2, idx(im2));
    w.getter(kNameP, idx(ipGet));
    w.setter(kNameP, idx(ipSet));
    size_t jAt = w.instanceHeader(kNameJ, 0, 0x04, 0, {}, 0);
    w.traitCount(1);
    w.method(kNameK, idx(ik));
    // Class methods first: the records name them by index.
    MethodInfo* cm1 = nativeUnbound("m1", {}, kIntType, &aotBridge<&m1OfC>);
    MethodInfo* cm2 = nativeUnbound("m2", {}, kIntType, &aotBridge<&m2OfC>);
    MethodInfo* cpGet = nativeUnbound("p", {}, kIntType, &aotBridge<&getP>);
    MethodInfo* cpSet = nativeUnbound("p", {kIntType}, kVoidType, &aotBridge<&setP>);
    MethodInfo* ck = nativeUnbound("k", {kIntType}, kIntType, &aotBridge<&kOfC>);
    MethodInfo* dm1 = nativeUnbound("m1", {}, kIntType, &aotBridge<&m1OfD>);
    // Runs the same native as C's k but needs its own MethodInfo, because makeType binds each
    // method to its one declaring type.
    MethodInfo* ek = nativeUnbound("k", {kIntType}, kIntType, &aotBridge<&kOfC>);
    size_t cAt = w.instanceHeader(kNameC, 0, 0, 0, {kTypeI, kTypeJ}, 0);
    w.traitCount(5);
    w.method(kNameM1, idx(cm1));
    w.method(kNameM2, idx(cm2));
    w.getter(kNameP, idx(cpGet));
    w.setter(kNameP, idx(cpSet));
    w.method(kNameK, idx(ck));
    size_t dAt = w.instanceHeader(kNameD, kTypeC, 0, 0, {}, 0);
    w.traitCount(1);
    w.method(kNameM1, idx(dm1), AbcTraitWriter::kOverride);
    size_t eAt = w.instanceHeader(kNameE, 0, 0, 0, {kTypeJ}, 0);
    w.traitCount(1);
    w.method(kNameK, idx(ek));
    const uint8_t* base = src->append(w.bytes());

    iT = makeType("I", nullptr, base + iAt, TraitsKind::Interface, {im1, im2, ipGet, ipSet});
    jT = makeType("J", nullptr, base + jAt, TraitsKind::Interface, {ik});
    // Filled in before C and E are made: their records name the interfaces by these indices, and
    // makeType resolves a type at once. C is entered below, before D, for the same reason.
    src->types[kTypeI] = iT;
    src->types[kTypeJ] = jT;
    cT = makeType("C", objectT, base + cAt, TraitsKind::Instance, {cm1, cm2, cpGet, cpSet, ck});
    src->types[kTypeC] = cT;
    dT = makeType("D", cT, base + dAt, TraitsKind::Instance, {dm1});
    eT = makeType("E", objectT, base + eAt, TraitsKind::Instance, {ek});
    cTable = linkedTable(cT, objectTable);
    dTable = linkedTable(dT, cTable);
    eTable = linkedTable(eT, objectTable);
    c = keep(ScriptObject::create(cTable, nullptr));
    d = keep(ScriptObject::create(dTable, nullptr));
    e = keep(ScriptObject::create(eTable, nullptr));
  }

  /// Interface methods: m1 and m2 share an entry; p's pair and k use others.
  void pickInterfaceMethods() {
    std::vector<MethodInfo*> made;
    const uint8_t* noArgs = src->methodRecord({}, kIntType, 0);
    const uint8_t* record = noArgs;
    // Captures by reference, so assigning `record` further down changes the signature of the
    // methods made after it. Rejected candidates stay kept and registered too; each just uses up
    // an index.
    auto fresh = [&] {
      MethodInfo* m = keep(MethodInfo::create(gc(), static_cast<int32_t>(nextIndex_), src.get(), record, 0));
      src->methods[nextIndex_++] = m;
      made.push_back(m);
      return m;
    };
    // Creates methods until a new one falls on the entry of an earlier one. The entries are finite
    // in number, so a collision must come. im1 is the older of the two.
    while (!im2) {
      MethodInfo* m = fresh();
      for (MethodInfo* o : made) {
        if (o != m && interfaceSlotOf(o) == interfaceSlotOf(m)) {
          im1 = o;
          im2 = m;
          break;
        }
      }
    }
    // Makes methods of the current record until one shares no entry with those in `avoid`; null
    // ones are skipped.
    auto other = [&](std::initializer_list<MethodInfo*> avoid) {
      for (;;) {
        MethodInfo* m = fresh();
        bool clash = false;
        for (MethodInfo* a : avoid) clash |= a && interfaceSlotOf(a) == interfaceSlotOf(m);
        if (!clash) return m;
      }
    };
    // Avoiding im1 also avoids im2, which has the same entry.
    ipGet = other({im1});
    record = src->methodRecord({kIntType}, kVoidType, 0);
    ipSet = other({im1, ipGet});
    record = src->methodRecord({kIntType}, kIntType, 0);
    ik = other({im1, ipGet, ipSet});
  }

  uint32_t idx(MethodInfo* m) const { return static_cast<uint32_t>(m->methodIndex()); }

  // Resolves the type before returning, so its base and the types its record names must be in
  // place. A failure is reported with the type's name but does not stop the setup.
  Traits* makeType(const char* name, Traits* base, const uint8_t* at, TraitsKind kind,
                   std::initializer_list<MethodInfo*> methods) {
    Traits* t = keep(Traits::create(src.get(), base, kScriptObjectNativeSize, 0, at, kind));
    t->setName(ns, str(name));
    for (MethodInfo* m : methods) m->bindToTraits(t);
    EXPECT_EQ(errorOf([&] { t->resolve(nullptr); }), "") << name;
    return t;
  }
  // Sized by the method count of the type's bindings, so the type must come from makeType first,
  // and `base` must already be linked.
  DispatchTable* linkedTable(Traits* t, DispatchTable* base) {
    DispatchTable* table = keep(DispatchTable::create(gc(), t, base, nullptr, t->getBindings()->methodCount()));
    EXPECT_EQ(errorOf([&] { table->link(scopeFor(table)); }), "");
    return table;
  }
  // For an accessor pair this is the getter's id; the setter's is one higher.
  uint32_t idOf(Traits* t, const char* name) { return bindingId(t->getBindings()->findBinding(str(name), ns)); }

  // Arguments are raw unboxed words, not tagged values. The receiver takes the first word of the
  // area and is not counted in argc. The low 32 bits of the result are read as a signed int; for a
  // void method they mean nothing. An unexpected throw is reported here and leaves 0.
  int64_t callI(MethodInfo* iid, ScriptObject* receiver, std::vector<uint64_t> args = {}) {
    std::vector<uint64_t> area{reinterpret_cast<uint64_t>(receiver)};
    area.insert(area.end(), args.begin(), args.end());
    uint64_t r = 0;
    std::string err = errorOf([&] { r = callInterfaceMethod(iid, static_cast<int32_t>(args.size()), area.data()); });
    EXPECT_EQ(err, "");
    return static_cast<int32_t>(r);
  }

  Namespace* ns = nullptr;
  uint32_t nextIndex_ = 500;
  // The null im2 is what keeps the search in pickInterfaceMethods going.
  MethodInfo *im1 = nullptr, *im2 = nullptr, *ipGet = nullptr, *ipSet = nullptr, *ik = nullptr;
  Traits *iT = nullptr, *jT = nullptr, *cT = nullptr, *dT = nullptr, *eT = nullptr;
  DispatchTable *cTable = nullptr, *dTable = nullptr, *eTable = nullptr;
  ScriptObject *c = nullptr, *d = nullptr, *e = nullptr;
};

TEST_F(InterfaceDispatchTest, TablesStartWithOneResolveStubInEveryEntry) {
  uintptr_t stub = cTable->interfaceSlot(0);
  ASSERT_NE(stub, 0u);
  for (uint32_t i = 0; i < DispatchTable::kInterfaceSlots; ++i) EXPECT_EQ(cTable->interfaceSlot(i), stub);
  // The stub points back to its table, which is why D's table cannot share C's.
  EXPECT_EQ(reinterpret_cast<InterfaceResolveStub*>(stub)->table(), cTable);
  EXPECT_NE(dTable->interfaceSlot(0), stub);
  // The stub lives as long as its table (the receiver, reference counted,
  // is held from the stack).
  ScriptObject* volatile held = c;
  gc()->collect();
  gc()->collect();
  // The first call of ik on this table, so its entry still holds the stub after both collections:
  // 1 + 7 = 8.
  EXPECT_EQ(callI(ik, held, {1}), 8);
}

TEST_F(InterfaceDispatchTest, AnEnvironmentsSecondWordIsItsEntry) {
  MethodEnv* env = cTable->methodEnv(idOf(cT, "m1"));
  // An entry can hold an environment directly in place of a stub, so the word a caller reads from
  // it must be the address to call.
  EXPECT_EQ(interfaceEntryCallWord(reinterpret_cast<uintptr_t>(env)), env->entry());
}

TEST_F(InterfaceDispatchTest, ASingleImplementationBecomesTheEntry) {
  EXPECT_EQ(callI(ik, e, {2}), 9);
  MethodEnv* impl = eTable->methodEnv(idOf(eT, "k"));
  // E implements J alone, so no other interface method competes for this entry, and the first call
  // replaces the stub with the implementation's environment. The second call then starts from that
  // entry: 3 + 7 = 10.
  EXPECT_EQ(eTable->interfaceSlot(interfaceSlotOf(ik)), reinterpret_cast<uintptr_t>(impl));
  EXPECT_EQ(callI(ik, e, {3}), 10);
  EXPECT_EQ(aotFindInterfaceMethod(nullptr, ik, e), impl);
}

TEST_F(InterfaceDispatchTest, MethodsSharingAnEntryGetAConflictStub) {
  EXPECT_EQ(callI(im1, c), 1);
  EXPECT_EQ(callI(im2, c), 2);
  uintptr_t entry = cTable->interfaceSlot(interfaceSlotOf(im1));
  // The cast holds only because im1 and im2 share this entry and C implements both; an entry with
  // a single method would hold an environment.
  auto* stub = reinterpret_cast<InterfaceConflictStub*>(entry);
  ASSERT_EQ(stub->count(), 2u);
  // Pairs are ordered by the method's address, which need not follow the order of creation, so the
  // expected order is worked out here.
  uintptr_t lo = std::min(reinterpret_cast<uintptr_t>(im1), reinterpret_cast<uintptr_t>(im2));
  uintptr_t hi = std::max(reinterpret_cast<uintptr_t>(im1), reinterpret_cast<uintptr_t>(im2));
  EXPECT_EQ(stub->pair(0).iid, lo);
  EXPECT_EQ(stub->pair(1).iid, hi);
  EXPECT_EQ(callI(im1, c), 1);
  EXPECT_EQ(aotFindInterfaceMethod(nullptr, im2, c), cTable->methodEnv(idOf(cT, "m2")));
}

TEST_F(InterfaceDispatchTest, ASubclassEntryMapsToItsOverride) {
  // D does not declare I; its entries come from C's, used with D's table.
  EXPECT_EQ(callI(im1, d), 11);
  // m2 is inherited, so D's table answers with C's native, while m1 above gives D's 11.
  EXPECT_EQ(callI(im2, d), 2);
  EXPECT_EQ(aotFindInterfaceMethod(nullptr, im1, d), dTable->methodEnv(idOf(dT, "m1")));
  EXPECT_EQ(callI(ik, d, {0}), 7);
  EXPECT_EQ(dTable->interfaceSlot(interfaceSlotOf(ik)), reinterpret_cast<uintptr_t>(dTable->methodEnv(idOf(dT, "k"))));
  // The base resolved on the way keeps its own implementations.
  EXPECT_EQ(callI(im1, c), 1);
}

TEST_F(InterfaceDispatchTest, TheSetterOfAPropertyIsOneAboveItsGetter) {
  EXPECT_EQ(callI(ipGet, c), 5);
  // Cleared so that 42 can only come from the call below; the setter's own result says nothing.
  gSet = 0;
  callI(ipSet, c, {42});
  EXPECT_EQ(gSet, 42);
  uint32_t getter = idOf(cT, "p");
  EXPECT_EQ(aotFindInterfaceMethod(nullptr, ipSet, c), cTable->methodEnv(getter + 1));
  EXPECT_EQ(aotFindInterfaceMethod(nullptr, ipGet, c), cTable->methodEnv(getter));
}

TEST(InterfacePairSortTest, ShellSortOverTokudaGapsMatchesAReferenceSort) {
  // The fixed seed gives the same keys on each run.
  std::mt19937_64 rng(7);
  // Besides the trivial sizes, 2, 5, 10, 21, 47 and 104 are each one more than a Tokuda gap (1, 4,
  // 9, 20, 46, 103), the smallest size at which that gap compares a pair.
  for (uint32_t n : {0u, 1u, 2u, 3u, 5u, 9u, 10u, 21u, 47u, 104u, 300u, 1200u}) {
    std::vector<InterfaceConflictStub::Pair> pairs(n);
    // Keys are multiples of 8 with 97 possible values, so sizes from 104 up are certain to contain
    // duplicates.
    for (uint32_t i = 0; i < n; ++i) pairs[i] = {static_cast<uintptr_t>(rng() % 97) * 8, i};
    std::vector<InterfaceConflictStub::Pair> expected = pairs;
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.iid < b.iid; });
    sortInterfacePairs(pairs.data(), n);
    // Compares keys alone: Shell sort is not stable, so pairs with equal keys may come out in
    // another order than in the reference.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(pairs[i].iid, expected[i].iid) << n << " at " << i;
  }
}

}  // namespace
}  // namespace qz::test
