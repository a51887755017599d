// Traits bindings and metadata: binding words, accessors, overrides and their
// errors, slot ids across pools, interfaces, lookups, metadata positions.
#include "vm/object/TraitsBindings.h"

#include <gtest/gtest.h>

#include "support/vm/AbcTraitWriter.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsMetadata.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/NamespaceSet.h"
#include "vm/text/TextWriter.h"

namespace qz {
namespace {

using test::AbcTraitWriter;
using test::TestMethod;
using test::TestVerifyError;

// Tests write trait records through `w`, register names and methods with `src`, call loadWorld,
// then build Traits with make and resolve them. The helpers turn the outcome into a plain number,
// so a refused type can be compared against a table.
class TraitsBindingsTest : public test::TraitsWorldFixture {
 protected:
  /// Runs `fn`; gives the VerifyError number it raised, or 0.
  template <class Fn>
  uint32_t verifyErrorOf(Fn&& fn) {
    // Any exception other than TestVerifyError passes through and fails the test. 0 can stand for
    // success because every refusal expected here has a nonzero number.
    try {
      fn();
    } catch (const TestVerifyError& e) {
      return e.id;
    }
    return 0;
  }
  /// Resolves `t`; gives the VerifyError number, or 0. Methods made before
  /// the world existed get Object as their receiver first.
  uint32_t resolveError(Traits* t) {
    // The walk ends at the first index for which methodAt gives null. A receiver that is already
    // set stays, so tests that choose their own receivers are not disturbed.
    for (uint32_t i = 0; MethodInfo* m = src->methodAt(i); ++i)
      if (!TestMethod::of(m)->receiver) TestMethod::of(m)->receiver = object;
    // resolveBases runs inside the wrapper, so a failing type is left as resolution leaves it, and
    // callers can then check isResolved.
    return verifyErrorOf([&] { t->resolveBases(nullptr); });
  }
  // Gives the method's index in the pool, which is what the records store. Compare
  // `src->methodAt(index)` with a table entry to see which method won a dispatch id.
  uint32_t method(Traits* receiver = nullptr) { return src->addMethod(src->newMethod(receiver)); }
};

// Fixes the bit layout of the two packed words. A binding holds the id above three kind bits; a
// slot word holds the byte offset, in 4-byte units, above four bits of storage kind.
TEST(BindingWordTest, KindsAndIds) {
  // Id 3 becomes 24, and the Method kind adds 1, giving 25.
  EXPECT_EQ(makeBinding(BindingKind::Method, 3), (3u << 3) | 1u);
  EXPECT_EQ(bindingKind(makeBinding(BindingKind::GetSet, 9)), BindingKind::GetSet);
  EXPECT_EQ(bindingId(makeBinding(BindingKind::ConstSlot, 12)), 12u);
  // Id 0 is a valid slot, so the test for a slot has to look at the kind bits and not at whether
  // the id is nonzero.
  EXPECT_TRUE(isSlotBinding(makeBinding(BindingKind::VarSlot, 0)));
  EXPECT_TRUE(isSlotBinding(makeBinding(BindingKind::ConstSlot, 0)));
  EXPECT_FALSE(isSlotBinding(makeBinding(BindingKind::Getter, 0)));
  EXPECT_TRUE(hasSetter(makeBinding(BindingKind::Setter, 0)));
  EXPECT_FALSE(hasGetter(makeBinding(BindingKind::Setter, 0)));
  EXPECT_EQ(slotByteOffset(makeSlotWord(40, SlotStorageKind::Double)), 40u);
  EXPECT_EQ(slotStorageKind(makeSlotWord(40, SlotStorageKind::Double)), SlotStorageKind::Double);
  // Offset 40 is stored as 40 / 4 = 10, so the word is 160 + 8 = 168. Dropping the two low bits
  // works because slots lie on 4-byte boundaries.
  EXPECT_EQ(makeSlotWord(40, SlotStorageKind::Float), (10u << 4) | 8u);
}

// The storage kind decides how a slot's bytes are read, so each declared type must map to one
// fixed kind. Object, void and the any type share the Value kind, while Array and Other are stored
// as Object.
TEST_F(TraitsBindingsTest, StorageKindFollowsTheDeclaredType) {
  loadWorld();
  struct Row {
    BuiltinType type;
    SlotStorageKind kind;
  };
  const Row rows[] = {
      {BuiltinType::Object, SlotStorageKind::Value},     {BuiltinType::Void, SlotStorageKind::Value},
      {BuiltinType::Boolean, SlotStorageKind::Boolean},  {BuiltinType::Int, SlotStorageKind::Int},
      {BuiltinType::Uint, SlotStorageKind::Uint},        {BuiltinType::Number, SlotStorageKind::Double},
      {BuiltinType::Float, SlotStorageKind::Float},      {BuiltinType::Namespace, SlotStorageKind::Namespace},
      {BuiltinType::String, SlotStorageKind::String},    {BuiltinType::Array, SlotStorageKind::Object},
      {BuiltinType::Other, SlotStorageKind::Object},
  };
  // A null Traits pointer stands for the any type, which has no row of its own.
  EXPECT_EQ(slotStorageKindFor(nullptr), SlotStorageKind::Value);
  for (const Row& r : rows) {
    Traits* t = makeRoot("X", r.type);
    EXPECT_EQ(slotStorageKindFor(t), r.kind) << static_cast<int>(r.type);
  }
}

// The setter is written before the getter, yet the pair must come out in a fixed order: the getter
// at the binding's id and the setter at the id after it. Callers rely on that order to reach the
// setter as id + 1.
TEST_F(TraitsBindingsTest, GetterAfterSetterMakesOnePair) {
  uint32_t p = src->addName("p", pub);
  uint32_t m = src->addName("m", pub);
  uint32_t setterIx = method();
  uint32_t getterIx = method();
  uint32_t methodIx = method();
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(3);
  // Written first so that the pair does not start at 0; an id left at zero by mistake would
  // otherwise go unnoticed. Here `m` gets 0 and `p` gets 1 and 2, three entries in all.
  w.method(m, methodIx);
  w.setter(p, setterIx);
  w.getter(p, getterIx);
  loadWorld();
  Traits* t = make(at, object);
  t->resolveBases(nullptr);
  TraitsBindings* tb = t->getBindings();
  Binding b = tb->findBinding(src->str("p"), pub);
  EXPECT_EQ(bindingKind(b), BindingKind::GetSet);
  EXPECT_EQ(bindingKind(tb->findBinding(src->str("m"), pub)), BindingKind::Method);
  uint32_t id = bindingId(b);
  EXPECT_EQ(id, 1u) << "the method took id 0";
  ASSERT_EQ(tb->methodCount(), 3u);
  EXPECT_EQ(tb->method(id), src->methodAt(getterIx));
  EXPECT_EQ(tb->method(id + 1), src->methodAt(setterIx));
  EXPECT_EQ(tb->method(0), src->methodAt(methodIx));
}

// An override replaces the method under the inherited dispatch id, so a call compiled against the
// base reaches the subclass's method. The base numbers f 0 and g 1; the subclass puts its own f at
// 0, copies g at 1, and still has two entries.
TEST_F(TraitsBindingsTest, OverridesKeepTheInheritedIds) {
  uint32_t f = src->addName("f", pub);
  uint32_t g = src->addName("g", pub);
  uint32_t baseF = method();
  uint32_t baseG = method();
  uint32_t subF = method();
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.method(f, baseF);
  w.method(g, baseG);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, subF, AbcTraitWriter::kOverride);
  loadWorld();
  Traits* ta = make(a, object);
  Traits* tbt = make(b, ta);
  ASSERT_EQ(resolveError(tbt), 0u);
  TraitsBindings* bb = tbt->getBindings();
  EXPECT_EQ(bb->findBinding(src->str("f"), pub), makeBinding(BindingKind::Method, 0));
  EXPECT_EQ(bb->methodCount(), 2u);
  EXPECT_EQ(bb->method(0), src->methodAt(subF));
  EXPECT_EQ(bb->method(1), src->methodAt(baseG)) << "copied from the base";
  // The base's table must not change when a subclass overrides, or instances of the base would run
  // the subclass's method.
  EXPECT_EQ(ta->getBindings()->method(0), src->methodAt(baseF));
}

// Each row: what the base declares, what the subclass declares, and whether
// that is legal.
struct OverrideRow {
  // Printed with a failed expectation, since all rows share one test body.
  const char* what;
  AbcTraitWriter::Kind baseKind;  ///< kSlot: a variable
  // When false the base declares no trait at all and baseKind has no effect.
  bool baseHasIt;
  AbcTraitWriter::Kind subKind;
  uint8_t subAttrs;
  // The VerifyError number expected from resolution, or 0 when the subclass is legal.
  uint32_t error;
};

class OverrideLegalityTest : public TraitsBindingsTest, public ::testing::WithParamInterface<OverrideRow> {};

// Builds a base with at most one trait named `n` and a subclass with exactly one, then resolves
// the subclass. Both sides use the same public name, so only the kinds and the override attribute
// can decide the result.
TEST_P(OverrideLegalityTest, Table) {
  const OverrideRow& row = GetParam();
  uint32_t n = src->addName("n", pub);
  uint32_t m1 = method();
  uint32_t m2 = method();
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(row.baseHasIt ? 1 : 0);
  if (row.baseHasIt) {
    // A variable takes a different record from methods and accessors, so it is written separately;
    // type 0 makes it the any type.
    if (row.baseKind == AbcTraitWriter::kSlot) {
      w.slot(n, 0, 0);
    } else {
      w.method(n, m1, 0, row.baseKind);
    }
  }
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(n, m2, row.subAttrs, row.subKind);
  loadWorld();
  Traits* tb = make(b, make(a, object));
  EXPECT_EQ(resolveError(tb), row.error) << row.what;
}

constexpr uint8_t kOv = AbcTraitWriter::kOverride;
// The rule behind the rows is that the override attribute must be present exactly when the base
// has something of the same kind to override. Getter and setter count separately: a setter beside
// an inherited getter is new, so it passes unmarked and gives 1053 when marked. A method, an
// accessor and a variable cannot replace one another, even with the attribute.
INSTANTIATE_TEST_SUITE_P(
    Rows, OverrideLegalityTest,
    ::testing::Values(
        OverrideRow{"new method", AbcTraitWriter::kMethod, false, AbcTraitWriter::kMethod, 0, 0},
        OverrideRow{"new method marked override", AbcTraitWriter::kMethod, false, AbcTraitWriter::kMethod, kOv, 1053},
        OverrideRow{"override with attribute", AbcTraitWriter::kMethod, true, AbcTraitWriter::kMethod, kOv, 0},
        OverrideRow{"override without attribute", AbcTraitWriter::kMethod, true, AbcTraitWriter::kMethod, 0, 1053},
        OverrideRow{"getter over a method", AbcTraitWriter::kMethod, true, AbcTraitWriter::kGetter, kOv, 1053},
        OverrideRow{"method over a slot", AbcTraitWriter::kSlot, true, AbcTraitWriter::kMethod, kOv, 1053},
        OverrideRow{"getter over a getter", AbcTraitWriter::kGetter, true, AbcTraitWriter::kGetter, kOv, 0},
        OverrideRow{"setter beside a getter", AbcTraitWriter::kGetter, true, AbcTraitWriter::kSetter, 0, 0},
        OverrideRow{"setter beside a getter, marked", AbcTraitWriter::kGetter, true, AbcTraitWriter::kSetter, kOv,
                    1053},
        OverrideRow{"getter override over a setter only", AbcTraitWriter::kSetter, true, AbcTraitWriter::kGetter, kOv,
                    1053},
        OverrideRow{"getter beside a setter", AbcTraitWriter::kSetter, true, AbcTraitWriter::kGetter, 0, 0},
        OverrideRow{"method over a getter", AbcTraitWriter::kGetter, true, AbcTraitWriter::kMethod, kOv, 1053}));

// The base knows only a getter; the subclass adds the setter and gets a full pair. The getter
// keeps id 0, the setter stands at id 1, and the binding becomes GetSet, so code that reads
// through the base's id still finds the getter.
TEST_F(TraitsBindingsTest, AccessorAddedInSubclassCompletesThePair) {
  uint32_t p = src->addName("p", pub);
  uint32_t getterIx = method();
  uint32_t setterIx = method();
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.getter(p, getterIx);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.setter(p, setterIx);
  loadWorld();
  Traits* tb = make(b, make(a, object));
  ASSERT_EQ(resolveError(tb), 0u);
  TraitsBindings* bb = tb->getBindings();
  Binding bnd = bb->findBinding(src->str("p"), pub);
  EXPECT_EQ(bnd, makeBinding(BindingKind::GetSet, 0));
  EXPECT_EQ(bb->method(0), src->methodAt(getterIx));
  EXPECT_EQ(bb->method(1), src->methodAt(setterIx));
  // The type of an accessor binding comes from the getter's return type, and null is the any type.
  EXPECT_EQ(tb->bindingType(bnd), nullptr) << "the getter returns the any type";
}

// The override is marked correctly and has the same shape, so without the final flag it would be
// accepted, as the table row "override with attribute" shows. The flag is therefore the sole cause
// of the 1053.
TEST_F(TraitsBindingsTest, FinalMethodCannotBeReplaced) {
  uint32_t f = src->addName("f", pub);
  uint32_t baseF = method();
  uint32_t subF = method();
  TestMethod::of(src->methodAt(baseF))->flags |= kMethodFinal;
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, baseF);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, subF, kOv);
  loadWorld();
  EXPECT_EQ(resolveError(make(b, make(a, object))), 1053u);
}

// Each record breaks one rule about slots. All are written into one block and resolved separately,
// so an error in one type does not hide the next.
TEST_F(TraitsBindingsTest, SlotErrors) {
  uint32_t x = src->addName("x", pub);
  size_t dup = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.slot(x, 0, intName);
  w.slot(x, 0, stringName);
  size_t iface = w.instanceHeader(1, 0, 0x04, 0, {}, 0);
  w.traitCount(1);
  w.slot(x, 0, intName);
  size_t badId = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  // The type has a single record, so an id of 5 cannot belong to any slot it declares.
  w.slot(x, 5, intName);
  size_t base = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  // The base takes written id 1. `intoBase` then asks for the same id, which would put its `x`
  // over the inherited `y`.
  w.slot(src->addName("y", pub), 1, intName);
  size_t intoBase = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(x, 1, intName);
  size_t truncated = w.instanceHeader(1, 0, 0, 0, {}, 0);
  // The count promises two records but one follows. This must stay the last thing written: any
  // bytes after it would be read as the second record and the data would no longer run out.
  w.traitCount(2);
  w.slot(x, 0, intName);
  loadWorld();
  EXPECT_EQ(resolveError(make(dup, object)), 1107u) << "one name bound twice";
  EXPECT_EQ(resolveError(make(iface, nullptr, TraitsKind::Interface)), 1057u);
  EXPECT_EQ(resolveError(make(badId, object)), 1107u) << "id beyond the record count";
  EXPECT_EQ(resolveError(make(intoBase, make(base, object))), 1053u) << "id among the base's slots";
  Traits* cut = make(truncated, object);
  EXPECT_EQ(resolveError(cut), 1107u) << "records running past the end";
  // A type whose records could not be read must not count as resolved, or later code would use a
  // layout that was not finished.
  EXPECT_FALSE(cut->isResolved());
}

// Written slot ids start at 1, while slot numbers in bindings start at 0. They are honoured when
// base and subclass come from one pool; across pools they are set aside and the new slots are
// numbered in record order.
TEST_F(TraitsBindingsTest, SlotIdsFromTheRecordsOrInOrder) {
  uint32_t a = src->addName("a", pub);
  uint32_t b = src->addName("b", pub);
  uint32_t c = src->addName("c", pub);
  size_t base = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.slot(a, 1, intName);
  size_t sub = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  // The ids are written in reverse, so b with id 3 becomes slot 2 and c with id 2 becomes slot 1.
  // Numbering by record order would swap them and be noticed.
  w.slot(b, 3, intName);
  w.slot(c, 2, intName);
  loadWorld();
  // Same pool: the written ids count.
  Traits* tbase = make(base, object);
  Traits* tsub = make(sub, tbase);
  ASSERT_EQ(resolveError(tsub), 0u);
  TraitsBindings* sb = tsub->getBindings();
  EXPECT_EQ(sb->findBinding(src->str("b"), pub), makeBinding(BindingKind::VarSlot, 2));
  EXPECT_EQ(sb->findBinding(src->str("c"), pub), makeBinding(BindingKind::VarSlot, 1));
  EXPECT_EQ(sb->slotCount(), 3u);

  // Another pool: the subclass numbers its slots after the base's.
  String* bName = src->str("b");
  String* cName = src->str("c");
  // The second pool names its traits with the first pool's name objects.
  struct Alias : test::TestTraitsSource {
    using TestTraitsSource::TestTraitsSource;
    test::TestTraitsSource* names = nullptr;
    // Traits are bound by String and Namespace objects, so the second pool must hand out the very
    // objects the lookups below use.
    bool traitName(uint32_t i, String** n, Namespace** ns) override { return names->traitName(i, n, ns); }
    Traits* resolveTypeName(uint32_t i, Toplevel* t) override { return names->resolveTypeName(i, t); }
  };
  Alias alias(gc(), core());
  // Loads the same bytes again, so the offset `sub` is valid in this pool too and both subclasses
  // are read from identical records.
  alias.load(w);
  alias.names = src.get();
  // The base belongs to the first pool and the new type to the second. That difference alone
  // changes the numbering: b, the first record, now gets slot 1 and c gets slot 2, just after the
  // base's slot 0.
  Traits* foreign = alias.keep(Traits::create(&alias, tbase, kScriptObjectNativeSize, 0, alias.at(sub),
                                              TraitsKind::Instance));
  ASSERT_EQ(resolveError(foreign), 0u);
  TraitsBindings* fb = foreign->getBindings();
  EXPECT_EQ(fb->findBinding(bName, pub), makeBinding(BindingKind::VarSlot, 1));
  EXPECT_EQ(fb->findBinding(cName, pub), makeBinding(BindingKind::VarSlot, 2));
}

// Each class has its own protected namespace, so the two `f` names differ as written. The
// inherited protected names must also be bound under the subclass's namespace, or an override
// would look like a new method and be refused with 1053.
TEST_F(TraitsBindingsTest, ProtectedNamesAreSeenUnderTheSubclassNamespace) {
  Namespace* protA = src->nsNamed("A", 1);
  Namespace* protB = src->nsNamed("B", 1);
  uint32_t fa = src->addName("f", protA);
  uint32_t fb = src->addName("f", protB);
  uint32_t baseF = method();
  uint32_t subF = method();
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(fa, baseF);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(fb, subF, kOv);
  size_t c = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(0);
  loadWorld();
  Traits* ta = make(a, object);
  // The protected namespaces are set before resolution, since the binding tables are built from
  // them.
  ta->setProtectedNamespace(protA);
  Traits* tb = make(b, ta);
  tb->setProtectedNamespace(protB);
  Traits* tc = make(c, ta);
  tc->setProtectedNamespace(protB);
  ASSERT_EQ(resolveError(tb), 0u) << "overrides the base's protected method";
  EXPECT_EQ(tb->getBindings()->method(0), src->methodAt(subF));
  ASSERT_EQ(resolveError(tc), 0u);
  // This subclass declares nothing, yet finds the base's `f` under its own namespace and with the
  // base's id.
  EXPECT_EQ(tc->getBindings()->findBinding(src->str("f"), protB), makeBinding(BindingKind::Method, 0));
}

// Two variables share the name `x` in different namespaces: slot 0 in `other`, slot 1 in the
// public one. The subclass is empty, so everything it answers is inherited.
TEST_F(TraitsBindingsTest, Lookups) {
  Namespace* other = src->nsNamed("other");
  uint32_t x1 = src->addName("x", other);
  uint32_t x2 = src->addName("x", pub);
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.slot(x1, 0, intName);
  w.slot(x2, 0, intName);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(0);
  loadWorld();
  Traits* tb = make(b, make(a, object));
  // Name lookups work on a table built before resolution, but the per-slot and per-method arrays
  // need the finished layout.
  TraitsBindings* bb = tb->getBindings();  // before resolution: no arrays
  EXPECT_FALSE(bb->hasArrays());
  String* x = src->str("x");
  EXPECT_EQ(bb->findBinding(x, pub), makeBinding(BindingKind::VarSlot, 1));
  EXPECT_EQ(bb->findBinding(x, src->nsNamed("nowhere")), 0u);
  Namespace* matched = nullptr;
  // The first entry in table order, whichever namespace it has.
  Binding first = bb->findByName(x, &matched);
  EXPECT_TRUE(matched == other || matched == pub);
  // The test accepts either namespace, but the binding returned has to be the one that belongs to
  // the namespace reported.
  EXPECT_EQ(first, bb->findBinding(x, matched));
  EXPECT_EQ(bb->findByName(src->str("y"), &matched), 0u);
  // The first namespace matches nothing and the next two both have an `x`. The public one stands
  // earlier in the array, so slot 1 is the answer and not slot 0.
  Namespace* set[] = {src->nsNamed("nowhere"), pub, other};
  EXPECT_EQ(bb->findInSet(x, set, 3, &matched), makeBinding(BindingKind::VarSlot, 1));
  EXPECT_EQ(matched, pub);
  EXPECT_EQ(bb->findInSet(src->str("y"), set, 3, &matched), 0u);
  // A miss clears the out parameter, so a caller does not go on with the namespace of an earlier
  // hit; here it still held `pub`.
  EXPECT_EQ(matched, nullptr);
  tb->resolveBases(nullptr);
  // getBindings is called again here because `bb` is the table from before resolution and has no
  // arrays.
  EXPECT_TRUE(tb->getBindings()->hasArrays()) << "rebuilt with arrays once resolved";
}

// A protected member found through a subclass is declared by the highest
// base whose protected namespace yields the same binding.
TEST_F(TraitsBindingsTest, MultinameLookupsFindTheDeclarer) {
  Namespace* protA = src->nsNamed("A", 1);
  Namespace* protB = src->nsNamed("B", 1);
  uint32_t fa = src->addName("f", protA);
  uint32_t g = src->addName("g", pub);
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.method(fa, method());
  w.slot(g, 0, intName);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(0);
  loadWorld();
  Traits* ta = make(a, object);
  ta->setProtectedNamespace(protA);
  Traits* tb = make(b, ta);
  tb->setProtectedNamespace(protB);
  ASSERT_EQ(resolveError(tb), 0u);
  TraitsBindings* bb = tb->getBindings();
  Traits* declarer = nullptr;
  // The lookup names the subclass's protected namespace, while the method was declared under the
  // base's. Both names give method 0, and that equality is how the declarer is traced up to `ta`.
  EXPECT_EQ(bb->findByMultiname(Multiname(protB, src->str("f")), &declarer), makeBinding(BindingKind::Method, 0));
  EXPECT_EQ(declarer, ta);
  NamespaceSet* set = NamespaceSet::create(gc(), 2);
  set->setNamespaceAt(0, src->nsNamed("nowhere"));
  set->setNamespaceAt(1, pub);
  src->keep(set);
  // The set's first namespace has no `g`, so the search must go on to the second instead of
  // stopping at the first miss.
  EXPECT_EQ(bb->findByMultiname(Multiname(set, src->str("g")), &declarer), makeBinding(BindingKind::VarSlot, 0));
  EXPECT_EQ(declarer, ta);
  Namespace* matched = nullptr;
  EXPECT_EQ(bb->findInSet(src->str("g"), set, &matched), makeBinding(BindingKind::VarSlot, 0));
  EXPECT_EQ(matched, pub);
  // The same name and namespace do exist as a variable; the attribute flag alone turns the lookup
  // into a miss, and the declarer is cleared with it.
  EXPECT_EQ(bb->findByMultiname(Multiname(pub, src->str("g"), Multiname::kAttribute), &declarer), 0u)
      << "attributes are not bound";
  EXPECT_EQ(declarer, nullptr);
  EXPECT_EQ(bb->findByMultiname(Multiname(pub, src->str("h")), &declarer), 0u);
}

// Tables that have been built must be known to the core's caches, which is where this test looks
// for the very pointers the type hands out.
TEST_F(TraitsBindingsTest, BuiltTablesJoinTheCoreCaches) {
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(0);
  loadWorld();
  Traits* t = make(a, object);
  t->resolveBases(nullptr);
  EXPECT_TRUE(core()->bindingsCache().contains(t->getBindings()));
  EXPECT_TRUE(core()->metadataCache().contains(t->getMetadata()));
}

// Interface methods: implemented under the public name, checked at
// resolution, and bound under the interface's own name.
TEST_F(TraitsBindingsTest, InterfaceMethodsMustBeImplemented) {
  Namespace* ins = src->nsNamed("I");
  uint32_t iName = src->addName("I", pub);
  uint32_t iRun = src->addName("run", ins);
  uint32_t run = src->addName("run", pub);
  uint32_t ifaceRun = method();
  uint32_t implRun = method();
  size_t i = w.instanceHeader(iName, 0, 0x04, 0, {}, 0);
  w.traitCount(1);
  w.method(iRun, ifaceRun);
  size_t good = w.instanceHeader(1, 0, 0, 0, {iName}, 0);
  w.traitCount(1);
  w.method(run, implRun);
  size_t bad = w.instanceHeader(1, 0, 0, 0, {iName}, 0);
  w.traitCount(0);
  loadWorld();
  Traits* ti = make(i, nullptr, TraitsKind::Interface, "I");
  // The implementing classes list the interface by this name index, so the index must lead to the
  // interface before either class is resolved.
  src->setType(iName, ti);
  Traits* tg = make(good, object);
  Traits* tbad = make(bad, object);
  ASSERT_EQ(resolveError(tg), 0u);
  EXPECT_TRUE(ti->isResolved()) << "interfaces resolve first";
  TraitsBindings* gb = tg->getBindings();
  // Both names lead to one binding, so a call through the interface and a call on the class use
  // the same dispatch id and the same method.
  EXPECT_EQ(gb->findBinding(src->str("run"), ins), gb->findBinding(src->str("run"), pub));
  // The class lists the interface but declares no `run`, so nothing can be bound for the
  // interface's method.
  EXPECT_EQ(resolveError(tbad), 1053u);
  EXPECT_FALSE(tbad->isResolved());
}

struct SignatureRow {
  const char* what;
  // Selects the one way in which the pair of methods differs from two identical signatures.
  int change;  ///< 0 none, 1 return type, 2 optional added, 3 param type, 4 geom optional, 5 geom required
  uint32_t error;
};

class OverrideSignatureTest : public TraitsBindingsTest, public ::testing::WithParamInterface<SignatureRow> {};

// Both methods start as f(int) returning int, and a row changes one thing about them. The override
// itself is marked and legal, so a 1053 can only come from comparing the signatures.
TEST_P(OverrideSignatureTest, Table) {
  const SignatureRow& row = GetParam();
  uint32_t f = src->addName("f", pub);
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  // The records name methods 0 and 1 before those methods exist. The methods need the world's
  // types, so they are added after loadWorld, base method first, to land on these indexes.
  w.method(f, 0);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, 1, kOv);
  loadWorld();
  Traits* ta = make(a, object);
  Traits* tb = make(b, ta);
  TestMethod* virt = src->newMethod(ta, intT, {intT});
  TestMethod* over = src->newMethod(tb, intT, {intT});
  switch (row.change) {
    case 1: over->returnType = stringT; break;
    // The parameter is appended and also counted as optional. Case 5 appends it without that
    // count, which makes it required.
    case 2: over->params[over->paramCount++] = intT; over->optionalCount = 1; break;
    case 3: over->params[0] = numberT; break;
    // The allowance for an extra parameter depends on the overridden method's `geom` flag and
    // covers optional ones; a required one is refused in case 5 even with the flag.
    case 4: virt->geom = true; over->params[over->paramCount++] = intT; over->optionalCount = 1; break;
    case 5: virt->geom = true; over->params[over->paramCount++] = intT; break;
    default: break;
  }
  src->addMethod(virt);
  src->addMethod(over);
  EXPECT_EQ(resolveError(tb), row.error) << row.what;
}

// An override must repeat the signature exactly: even an added optional parameter, which old
// callers could leave out, gives 1053. The one exception is the row for pryle.geom.
INSTANTIATE_TEST_SUITE_P(Rows, OverrideSignatureTest,
                         ::testing::Values(SignatureRow{"same signature", 0, 0},
                                           SignatureRow{"other return type", 1, 1053},
                                           SignatureRow{"optional parameter added", 2, 1053},
                                           SignatureRow{"other parameter type", 3, 1053},
                                           SignatureRow{"optional added in pryle.geom", 4, 0},
                                           SignatureRow{"required added in pryle.geom", 5, 1053}));

// The console lines of a refused override name both methods.
TEST_F(TraitsBindingsTest, SignatureMismatchLinesNameBothMethods) {
  struct Capture : OutputStream {
    std::string text;
    void writeText(const char* t) override { text += t; }
    void writeBytes(const char* b, size_t n) override { text.append(b, n); }
  };
  const struct {
    bool receiver;  ///< false: other return type; true: a receiver the owner does not fit
    const char* line;
  } rows[] = {
      {false, "return types dont match\n   virt A/f()\n   over B/f()\n"},
      {true, "param 0 incompatible\n   virt A/f()\n   over B/f()\n"},
  };
  uint32_t f = src->addName("f", pub);
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, 0);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, 1, kOv);
  // The second subclass names method 2, which has the same shape as the base's, so its only
  // mismatch can be the receiver that is swapped in below.
  size_t c = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(1);
  w.method(f, 2, kOv);
  loadWorld();
  Traits* ta = make(a, object);
  // The methods are added in the order the records expect: 0 for the base, 1 for the other return
  // type, 2 for the same shape. Their names are set by hand because the console lines quote them.
  TestMethod* virt = src->newMethod(ta, intT, {intT});
  virt->name = "A/f()";
  src->addMethod(virt);
  TestMethod* otherReturn = src->newMethod(nullptr, stringT, {intT});
  otherReturn->name = "B/f()";
  src->addMethod(otherReturn);
  TestMethod* sameShape = src->newMethod(nullptr, intT, {intT});
  sameShape->name = "B/f()";
  src->addMethod(sameShape);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // The overridden method's receiver is a type the new class does not derive from.
    virt->receiver = row.receiver ? stringT : ta;
    // A new type for each row, because the receiver has just changed and the check runs while the
    // type resolves. The receiver counts as parameter 0, hence the text of the second row.
    Traits* tb = make(row.receiver ? c : b, ta);
    Capture out;
    core()->setConsoleOutput(&out);
    uint32_t error = resolveError(tb);
    // The stream is a local of this loop, so the core must let go of it before it is destroyed.
    core()->setConsoleOutput(nullptr);
    EXPECT_EQ(error, 1053u);
    // The expected lines are searched for, not compared whole, so other console text around them
    // does no harm.
    EXPECT_NE(out.text.find(row.line), std::string::npos) << out.text;
  }
}

// Metadata is found by slot number for variables and by dispatch id for methods and accessors. The
// answer is a position in the pool's data together with the pool that holds it, because an
// inherited member may come from another one.
TEST_F(TraitsBindingsTest, MetadataPositionsBySlotAndDispatchId) {
  uint32_t x = src->addName("x", pub);
  uint32_t y = src->addName("y", pub);
  uint32_t p = src->addName("p", pub);
  uint32_t getterIx = method();
  uint32_t setterIx = method();
  size_t a = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.slot(x, 0, intName, 0, 0, AbcTraitWriter::kMetadata, {4, 5});
  // Must be taken right after the record for `x`, while its metadata is the last thing written.
  // The values 2, 4 and 5 take one byte each, so the list starts three bytes back; for the setter
  // below, 1 and 7 take two.
  size_t xMeta = w.position() - 3;  // count and two indexes
  w.slot(y, 0, intName);
  size_t b = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(2);
  w.getter(p, getterIx);
  w.method(p, setterIx, AbcTraitWriter::kMetadata, AbcTraitWriter::kSetter, {7});
  size_t pMeta = w.position() - 2;
  loadWorld();
  Traits* ta = make(a, object);
  Traits* tb = make(b, ta);
  tb->resolveBases(nullptr);
  TraitsMetadata* md = tb->getMetadata();
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md, tb->getMetadata());
  TraitsSource* pool = nullptr;
  EXPECT_EQ(md->slotMetadata(0, &pool), src->at(xMeta)) << "found in the base's metadata";
  EXPECT_EQ(pool, src.get());
  EXPECT_EQ(md->slotMetadata(1, &pool), nullptr);
  // A member without metadata clears the pool as well, so the pool from the previous hit is not
  // mistaken for an answer. Slot 9 is beyond the type's two slots and is answered as a miss.
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(md->slotMetadata(9, &pool), nullptr);
  Binding bp = tb->getBindings()->findBinding(src->str("p"), pub);
  EXPECT_EQ(md->methodMetadata(bindingId(bp) + 1, &pool), src->at(pMeta)) << "the setter's id";
  // Only the setter of the pair carries metadata, so the getter's id must not answer with its
  // partner's.
  EXPECT_EQ(md->methodMetadata(bindingId(bp), &pool), nullptr);
}

}  // namespace
}  // namespace qz
