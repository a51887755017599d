// Corrupt and refused blocks: every section's errors, and every prefix of a
// block that uses every section failing cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/gc/ObjectQueries.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/vm/AbcBlockFixture.h"
#include "vm/abc/AbcPool.h"
#include "vm/core/VmCore.h"
#include "vm/text/TextWriter.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qz::test {
namespace {

using namespace qz::abcgen;

// Feeds the block parser broken input and checks the error code it raises, then checks that what a
// good parse makes outlives garbage collection. A small basic block is altered by one entry of
// kCases at a time, while richBlock() serves the tests that need every section: they cut it short,
// overwrite its bytes or parse it under a demanding collector. Data goes from AbcWriter through
// finish() into parseRecord(), usually inside errorOf(), where 0 means nothing was raised. The
// derived collector fixtures change only how the collector runs and reuse the same blocks. Callers
// of expectPoolWhole() run prebuildMultinames() first, because it reads the precomputed entries.
class AbcCorruptTest : public AbcBlockFixture {
 protected:
  /// What a rich block's pool made must still be there after collections.
  void expectPoolWhole(AbcPool* pool, uint32_t text, String* kept) {
    EXPECT_EQ(utf8(pool->stringAt(text)), "kept");
    // Compares pointers, not text: the pool has to hand back the very String it gave out before
    // the collections, not an equal one made afresh.
    EXPECT_EQ(pool->stringAt(text), kept);
    // Entry 0 of a constant pool is implied by the format and never written in the block, so both
    // this loop and the multiname loop start at 1.
    for (uint32_t i = 1; i < pool->namespaceCount(); ++i) ASSERT_NE(pool->namespaceAt(i)->uri(), nullptr);
    for (uint32_t i = 1; i < pool->multinameCount(); ++i) {
      const Multiname* m = pool->precomputedMultiname(i);
      ASSERT_NE(m, nullptr);
      // A multiname may carry no name of its own, as with the multinameL entry of the rich block,
      // which is given only a namespace set.
      if (m->name()) {
        // No real length fails this; the point is to read through the pointer, so that the String
        // itself is touched and not just the entry that refers to it.
        EXPECT_GE(m->name()->length(), 0);
      }
    }
    // Classes and methods have no implied entry, so these loops start at 0, unlike the constant
    // pools.
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
      Traits* it = pool->instanceTraitsAt(i);
      ASSERT_NE(it, nullptr);
      EXPECT_FALSE(utf8(it->name()).empty());
      // The class side and the instance side are separate Traits, and the link between them must
      // still lead to the same object.
      EXPECT_EQ(pool->classTraitsAt(i)->instanceTraits(), it);
    }
    for (uint32_t i = 0; i < pool->methodCount(); ++i) ASSERT_NE(pool->methodAt(i), nullptr);
    // Index 1 is the first constant written, so these two values tie the check to the doubleConst
    // and floatConst calls in richBlock().
    EXPECT_EQ(pool->doubleAt(1), 1.25);
    EXPECT_EQ(pool->floatAt(1), 2.5f);
    // Counts back from the end of the method table: after the constructor named "Shape",
    // richBlock() adds the getter, the setter, area and the static initialiser of the class, which
    // puts the constructor fifth from last. A method added after it there changes the 5 here.
    EXPECT_EQ(utf8(pool->methodName(pool->methodCount() - 5)), "Shape");
  }


  /// A block that uses every section: all constant pools, type names,
  /// methods with options and parameter names, metadata, an interface, a
  /// class with every trait kind, a script, bodies with exception tables
  /// and activation traits.
  AbcWriter richBlock() {
    // The float constant needs this version. In the 46.16 blocks written out by hand further down,
    // the string pool follows directly on the doubles, with no float pool between.
    AbcWriter w = basicBlock(AbcWriter::kVersion47_16);
    w.intConst(-5);
    w.uintConst(70000);
    w.doubleConst(1.25);
    w.floatConst(2.5f);
    uint32_t geom = w.ns(NsKind::Package, "pryle.geom");
    uint32_t priv = w.uniqueNs(NsKind::Private, "");
    uint32_t set = w.nsSet({pubNs, geom});
    uint32_t x = w.string("x");
    uint32_t xName = w.qname(geom, x);
    uint32_t yName = w.qname(pubNs, w.string("y"));
    // Uses the private namespace, so that the pool also has a trait name that is not in a package
    // namespace.
    uint32_t zName = w.qname(priv, w.string("z"));
    w.multiname(x, set);
    w.rtqname(x);
    w.multinameL(set);
    w.typeName(objectName, objectName);
    uint32_t meta = w.metadata({.name = w.string("Meta"), .items = {{x, x}}});
    uint32_t ifaceName = w.qname(geom, w.string("IShape"));
    // Method indices follow the order of the w.method() calls, including those nested in
    // addClass() arguments, so moving a call renumbers the methods after it.
    uint32_t ifaceInit = w.method({});
    uint32_t ifaceMethod = w.method({.paramTypes = {objectName}, .returnType = objectName});
    uint32_t iface = w.addClass({.name = ifaceName, .flags = kInterface, .init = ifaceInit,
                                 .traits = {Trait::method(xName, ifaceMethod)}},
                                {.init = w.method({})});
    uint32_t shapeName = w.qname(geom, w.string("Shape"));
    // Two parameters with one option: the format applies options to the last parameters, so the
    // second one, of type 0 (any), defaults to 3 and the first stays required.
    uint32_t ctor = w.method({.paramTypes = {objectName, 0},
                              .name = w.string("Shape"),
                              .options = {{w.intConst(3), ConstKind::Int}},
                              .paramNames = {x, x}});
    uint32_t getter = w.method({.returnType = objectName});
    uint32_t setter = w.method({.paramTypes = {objectName}});
    // The flag goes with the slot trait on this method's body below, which is what gives the
    // parser activation traits to build.
    uint32_t area = w.method({.flags = kNeedActivation});
    Trait withMeta = Trait::slot(yName, 0, objectName, {w.intConst(7), ConstKind::Int});
    withMeta.metadata = {meta};
    // The getter and setter share xName, the name that the interface declares as a method, so one
    // name is met as three trait kinds across the two classes.
    uint32_t shape = w.addClass({.name = shapeName,
                                 .base = objectName,
                                 .flags = kSealed,
                                 .protectedNs = w.ns(NsKind::Protected, "pryle.geom:Shape"),
                                 .interfaces = {ifaceName},
                                 .init = ctor,
                                 .traits = {withMeta, Trait::constant(zName, 0, 0),
                                            Trait::getter(xName, getter), Trait::setter(xName, setter),
                                            Trait::method(w.qname(geom, w.string("area")), area, kFinal)}},
                                {.init = w.method({}), .traits = {Trait::slot(w.qname(pubNs, w.string("count")), 1, 0)}});
    w.scriptAt(0).traits.push_back(Trait::classSlot(ifaceName, 2, iface));
    w.scriptAt(0).traits.push_back(Trait::classSlot(shapeName, 3, shape));
    // Three locals hold the receiver and the two parameters. The handler covers the single byte of
    // code, from 0 up to but not including 1.
    w.body({.method = ctor, .maxStack = 2, .localCount = 3, .code = {0x47},
            .exceptions = {{.from = 0, .to = 1, .target = 1, .type = objectName, .name = yName}}});
    w.body({.method = area, .code = {0x47}, .traits = {Trait::slot(yName, 1, 0)}});
    w.body({.method = scriptInit, .code = {0x47}});
    return w;
  }
};

// Shows that the rich block is valid in itself, which the prefix, changed-byte and collector tests
// rely on: without it, an error there could come from the block and not from what the test did.
TEST_F(AbcCorruptTest, TheRichBlockParses) {
  AbcPool* pool = parseRecord(richBlock().finish());
  ASSERT_EQ(pool->classCount(), 3u);
  // The rich block appends the interface and then the class to the one class of the basic block,
  // so they land at indices 1 and 2.
  Traits* shape = pool->instanceTraitsAt(2);
  EXPECT_FALSE(shape->isDynamic());
  EXPECT_EQ(shape->base(), pool->instanceTraitsAt(objectClass));
  EXPECT_TRUE(shape->isSubtypeOf(pool->instanceTraitsAt(1)));
  EXPECT_EQ(pool->instanceTraitsAt(1)->kind(), TraitsKind::Interface);
}

TEST_F(AbcCorruptTest, EveryPrefixOfABlockFailsCleanly) {
  std::vector<uint8_t> bytes = richBlock().finish();
  // Starts with the empty prefix and stops one byte short of the whole block, which is parsed
  // after the loop and has to succeed.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    AotAbcInfo* record = makeRecord(prefix);
    int32_t error = errorOf([&] { parseRecord(record); });
    // Every cut has to give 1107, even inside the version or between two sections, so running out
    // of bytes must be noticed before a half-read value can raise another error.
    ASSERT_EQ(error, 1107) << "prefix of " << n << " bytes: " << lastMessage();
  }
  EXPECT_EQ(errorOf([&] { parseRecord(bytes); }), 0);
}

// One refusal: a change to an otherwise valid basic block and the error it must raise. A case
// should have a single fault, since the parser reports the first it meets.
struct CorruptCase {
  // Also becomes the test's name once everything but letters and digits is removed, so two cases
  // must differ in more than spaces or punctuation.
  const char* what;
  int32_t error;
  // Runs before finish(), so it edits the writer's model of the block and not its bytes. The
  // fixture is passed in for indices such as objectName, pubNs and scriptInit.
  std::function<void(AbcWriter&, AbcCorruptTest&)> change;
};

class AbcCorruptCaseTest : public AbcCorruptTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(AbcCorruptCaseTest, RaisesItsError) {
  AbcWriter w = basicBlock();
  GetParam().change(w, *this);
  // finish() is called inside the lambda, after the change has been applied. A block that parses
  // gives 0 and so fails the case.
  EXPECT_EQ(errorOf([&] { parseRecord(w.finish()); }), GetParam().error) << lastMessage();
}

// Starts from a well-formed method trait and overwrites just the kind, so that the name is valid
// and the kind is what gets refused.
Trait traitOfKind(uint32_t name, uint8_t kind) {
  Trait t = Trait::method(name, 0);
  t.kind = kind;
  return t;
}

// Field values below 0x80 are one u30 byte each.
const CorruptCase kCases[] = {
    {"unknown namespace kind", 1033, [](AbcWriter& w, auto&) { w.ns(static_cast<NsKind>(0x33), "x"); }},
    {"unknown multiname kind", 1033, [](AbcWriter& w, auto&) { w.rawMultiname({0x42}); }},
    {"namespace set with entry 0", 1080, [](AbcWriter& w, auto&) { w.nsSet({0}); }},
    {"namespace set entry past the pool", 1032, [](AbcWriter& w, auto&) { w.nsSet({100}); }},
    {"qname namespace past the pool", 1032, [](AbcWriter& w, auto&) { w.rawMultiname({0x07, 100, 0}); }},
    {"qname name past the pool", 1032, [](AbcWriter& w, auto&) { w.rawMultiname({0x07, 0, 120}); }},
    {"multiname with set 0", 1032, [](AbcWriter& w, auto&) { w.rawMultiname({0x09, 0, 0}); }},
    {"late multiname set past the pool", 1032, [](AbcWriter& w, auto&) { w.rawMultiname({0x1B, 9}); }},
    {"type name with base 0", 1032, [](AbcWriter& w, auto&) { w.rawMultiname({0x1D, 0, 1, 0}); }},
    {"type name with two parameters", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The base is valid and both parameters are 0, which is accepted when there is one
       // parameter, so the count of 2 is the only fault.
       w.rawMultiname({0x1D, static_cast<uint8_t>(t.objectName), 2, 0, 0});
     }},
    {"type name parameter past the pool", 1032,
     [](AbcWriter& w, AbcCorruptTest& t) {
       w.rawMultiname({0x1D, static_cast<uint8_t>(t.objectName), 1, 100});
     }},
    {"type name of a type name", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) { w.typeName(w.typeName(t.objectName, 0), 0); }},
    {"type parameters in a cycle", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The count is the index the next entry will get. If it is 6, entry 6 takes 7 as its
       // parameter and entry 7 takes 6, so neither can be resolved first.
       auto a = static_cast<uint8_t>(w.multinameCount());
       auto base = static_cast<uint8_t>(t.objectName);
       w.rawMultiname({0x1D, base, 1, static_cast<uint8_t>(a + 1)});
       w.rawMultiname({0x1D, base, 1, a});
     }},
    {"u30 with bit 30 set", 1107,
     [](AbcWriter& w, auto&) { w.rawMultiname({0x07, 0x80, 0x80, 0x80, 0x80, 0x04, 0}); }},
    {"native method without a native", 1079, [](AbcWriter& w, auto&) { w.method({.flags = kNative}); }},
    {"option count of 0", 1107, [](AbcWriter& w, auto&) { w.method({.flags = kHasOptional}); }},
    {"more options than parameters", 1107,
     [](AbcWriter& w, auto&) { w.method({.options = {{w.intConst(1), ConstKind::Int}}}); }},
    {"return type past the multinames", 1032, [](AbcWriter& w, auto&) { w.method({.returnType = 100}); }},
    {"method name past the strings", 1032, [](AbcWriter& w, auto&) { w.method({.name = 100}); }},
    {"metadata name past the strings", 1032, [](AbcWriter& w, auto&) { w.metadata({.name = 100}); }},
    {"trait kind 5", 1045, [](AbcWriter& w, AbcCorruptTest& t) { w.scriptAt(0).traits.push_back(traitOfKind(t.objectName, 5)); }},
    {"trait kind 7", 1045, [](AbcWriter& w, AbcCorruptTest& t) { w.scriptAt(0).traits.push_back(traitOfKind(t.objectName, 7)); }},
    {"trait kind 15", 1045, [](AbcWriter& w, AbcCorruptTest& t) { w.scriptAt(0).traits.push_back(traitOfKind(t.objectName, 15)); }},
    {"trait name not a qname", 1033,
     [](AbcWriter& w, auto&) { w.scriptAt(0).traits.push_back(Trait::slot(w.rtqname(w.string("q")), 0, 0)); }},
    {"trait name 0", 1032, [](AbcWriter& w, auto&) { w.scriptAt(0).traits.push_back(Trait::slot(0, 0, 0)); }},
    {"trait metadata past the metadata", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) {
       Trait s = Trait::slot(w.qname(t.pubNs, w.string("m")), 0, 0);
       // The trait's name is a proper qname, so the metadata index is what fails.
       s.metadata = {3};
       w.scriptAt(0).traits.push_back(s);
     }},
    {"class trait past the class count", 1060,
     [](AbcWriter& w, AbcCorruptTest& t) { w.scriptAt(0).traits.push_back(Trait::classSlot(t.objectName, 0, 5)); }},
    {"class trait before its class exists", 1059,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // Class index 0 is in range, unlike the 5 of the case before, hence 1059 and not 1060.
       // Instances come before classes in a block, so while this trait is read the class has not
       // been made yet.
       w.instance(t.objectClass).traits.push_back(Trait::classSlot(w.qname(t.pubNs, w.string("c")), 0, 0));
     }},
    {"script initialiser past the methods", 1027, [](AbcWriter& w, auto&) { w.scriptAt(0).init = 99; }},
    {"initialiser bound twice", 1071,
     [](AbcWriter& w, AbcCorruptTest& t) { w.scriptAt(0).init = w.instance(t.objectClass).init; }},
    {"method bound to two traits", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The two traits differ in name and in owner, so the shared method is their only conflict.
       // Instances are read before scripts, which makes the script's trait the second to claim it.
       uint32_t m = w.method({});
       w.scriptAt(0).traits.push_back(Trait::method(w.qname(t.pubNs, w.string("f")), m));
       w.instance(t.objectClass).traits.push_back(Trait::method(w.qname(t.pubNs, w.string("g")), m));
     }},
    {"interface with a base", 1110,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // AnInterfaceWithoutABaseParses has the same class without the base and expects 0, so the
       // base alone is what causes the error.
       w.addClass({.name = w.qname(t.pubNs, w.string("I")), .base = t.objectName, .flags = kInterface,
                   .init = w.method({})},
                  {.init = w.method({})});
     }},
    {"base that is an interface", 1110,
     [](AbcWriter& w, AbcCorruptTest& t) {
       uint32_t i = w.qname(t.pubNs, w.string("I"));
       w.addClass({.name = i, .flags = kInterface, .init = w.method({})}, {.init = w.method({})});
       w.addClass({.name = w.qname(t.pubNs, w.string("C")), .base = i, .init = w.method({})}, {.init = w.method({})});
     }},
    {"implementing a class", 1111,
     [](AbcWriter& w, AbcCorruptTest& t) {
       w.addClass({.name = w.qname(t.pubNs, w.string("C")), .base = t.objectName, .interfaces = {t.objectName},
                   .init = w.method({})},
                  {.init = w.method({})});
     }},
    {"final base", 1103,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The final class is valid by itself; the error belongs to the second class, which extends
       // it.
       uint32_t f = w.qname(t.pubNs, w.string("F"));
       w.addClass({.name = f, .base = t.objectName, .flags = kFinalClass, .init = w.method({})},
                  {.init = w.method({})});
       w.addClass({.name = w.qname(t.pubNs, w.string("G")), .base = f, .init = w.method({})}, {.init = w.method({})});
     }},
    {"unknown base", 1014,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // "Nope" is a well-formed qname in the pool that no class declares, so the failure comes
       // from looking up the base and not from a bad index.
       w.addClass({.name = w.qname(t.pubNs, w.string("C")), .base = w.qname(t.pubNs, w.string("Nope")),
                   .init = w.method({})},
                  {.init = w.method({})});
     }},
    {"class name without a namespace", 1033,
     [](AbcWriter& w, auto&) {
       // Namespace index 0 means any namespace in the format. That is legal for a name being
       // looked up, but a class has to be defined in a particular one.
       w.addClass({.name = w.qname(0, w.string("C")), .init = w.method({})}, {.init = w.method({})});
     }},
    {"duplicate body", 1121,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The rich block gives scriptInit one body and parses, so the first body here is fine and
       // the second is the duplicate.
       w.body({.method = t.scriptInit, .code = {0x47}});
       w.body({.method = t.scriptInit, .code = {0x47}});
     }},
    {"body of an interface method", 1122,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The method is ordinary until an interface trait binds it. Traits are read before bodies,
       // so the parser already knows the owner when it reaches this body.
       uint32_t m = w.method({});
       w.addClass({.name = w.qname(t.pubNs, w.string("I")), .flags = kInterface, .init = w.method({}),
                   .traits = {Trait::method(w.qname(t.pubNs, w.string("f")), m)}},
                  {.init = w.method({})});
       w.body({.method = m, .code = {0x47}});
     }},
    {"body method past the methods", 1027, [](AbcWriter& w, auto&) { w.body({.method = 90, .code = {0x47}}); }},
    {"exception name past the multinames", 1032,
     [](AbcWriter& w, AbcCorruptTest& t) {
       w.body({.method = t.scriptInit, .code = {0x47}, .exceptions = {{.name = 100}}});
     }},
    {"ExecPolicy OSR that is not an integer", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // The metadata is well formed as strings; the fault is that "soon" is not a number. It is
       // attached to a method's trait because the policy applies to a method.
       uint32_t policy = w.metadata({.name = w.string("ExecPolicy"), .items = {{w.string("OSR"), w.string("soon")}}});
       Trait m = Trait::method(w.qname(t.pubNs, w.string("f")), w.method({}));
       m.metadata = {policy};
       w.scriptAt(0).traits.push_back(m);
     }},
    {"ExecPolicy item past the strings", 1107,
     [](AbcWriter& w, AbcCorruptTest& t) {
       // Here a string index of 100 gives 1107, while the same index as a metadata name gives
       // 1032, so the two checks are not interchangeable.
       uint32_t policy = w.metadata({.name = w.string("ExecPolicy"), .items = {{w.string("OSR"), 100}}});
       Trait m = Trait::method(w.qname(t.pubNs, w.string("f")), w.method({}));
       m.metadata = {policy};
       w.scriptAt(0).traits.push_back(m);
     }},
};

INSTANTIATE_TEST_SUITE_P(Sections, AbcCorruptCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorruptCase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and needs them unique: "trait kind 5" becomes "traitkind5".
                             // The cast matters because passing a negative char to isalnum is
                             // undefined.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A pool count is one more than its entries, so 2 announces one string, and its length of 2 takes
// in both 'a' and 'b'. The string is complete, but a namespace count has to follow it and no bytes
// are left.
TEST_F(AbcCorruptTest, AStringEndingAtTheBlocksEndIsRefused) {
  // version 46.16, empty int/uint/double pools, one string of 2 bytes "ab"
  std::vector<uint8_t> bytes = {0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 2, 2, 'a', 'b'};
  EXPECT_EQ(errorOf([&] { parseRecord(bytes); }), 1107);
}

// The block also ends right after this namespace, so getting 1032 and not 1107 shows that the name
// index is checked before the next section is read.
TEST_F(AbcCorruptTest, ANamespaceNamePastTheStringsIsRefused) {
  // version 46.16, empty int/uint/double/string pools, one namespace named by string 5
  std::vector<uint8_t> bytes = {0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 0, 2, 0x16, 5};
  EXPECT_EQ(errorOf([&] { parseRecord(bytes); }), 1032);
}

TEST_F(AbcCorruptTest, ATypeNameWithParameterZeroIsAccepted) {
  AbcWriter w = basicBlock();
  // Parameter 0 stands for any type and is allowed, whereas a base of 0 is refused with 1032 in
  // the table above.
  w.typeName(objectName, 0);
  EXPECT_EQ(errorOf([&] { parseRecord(w.finish()); }), 0);
}

// An integer OSR threshold parses; with no OSR policy in the core it changes
// nothing about the method.
TEST_F(AbcCorruptTest, AnExecPolicyThresholdParsesAndIsNotApplied) {
  AbcWriter w = basicBlock();
  uint32_t policy = w.metadata({.name = w.string("ExecPolicy"), .items = {{w.string("OSR"), w.string("100")}}});
  uint32_t plain = w.method({});
  uint32_t marked = w.method({});
  Trait a = Trait::method(w.qname(pubNs, w.string("f")), marked);
  a.metadata = {policy};
  w.scriptAt(0).traits.push_back(a);
  w.scriptAt(0).traits.push_back(Trait::method(w.qname(pubNs, w.string("g")), plain));
  // Assigned inside the lambda, so it stays null if the parse raises, and the assertion below
  // stops the test before it is dereferenced.
  AbcPool* pool = nullptr;
  EXPECT_EQ(errorOf([&] { pool = parseRecord(w.finish()); }), 0) << lastMessage();
  ASSERT_NE(pool, nullptr);
  // The two methods are declared alike and only the trait of the marked one carries the policy, so
  // equal flags mean that the threshold left no trace there.
  EXPECT_EQ(pool->methodAt(marked)->flags(), pool->methodAt(plain)->flags());
}

TEST_F(AbcCorruptTest, AnInterfaceWithoutABaseParses) {
  AbcWriter w = basicBlock();
  w.addClass({.name = w.qname(pubNs, w.string("I")), .flags = kInterface, .init = w.method({})},
             {.init = w.method({})});
  EXPECT_EQ(errorOf([&] { parseRecord(w.finish()); }), 0);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

TEST_F(AbcCorruptTest, ChangedBytesNeverCrashTheParser) {
  // Seeded byte changes anywhere in a block that uses every section: each
  // either parses or raises one of the parser's errors.
  const std::vector<uint8_t> bytes = richBlock().finish();
  // A fixed seed makes the rounds repeat exactly, so the round number in a failure is enough to
  // find it again. It must not be 0, since xorshift would then yield 0 for ever.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // 0 stands for a block that still parses after its changes. Any code not listed fails the test,
  // so an error newly raised by the parser has to be added here.
  const int32_t allowed[] = {0,    1008, 1014, 1022, 1027, 1032, 1033, 1045, 1046, 1059, 1060,
                             1071, 1079, 1080, 1102, 1103, 1107, 1110, 1111, 1121, 1122};
  // Half the rounds with the parse dump on: it runs up to every failure.
  struct Sink : OutputStream {
    // Keeps only a total and drops the text, enough to show at the end that the dump really wrote
    // something.
    size_t bytes = 0;
    void writeText(const char* t) override { bytes += std::strlen(t); }
    void writeBytes(const char*, size_t n) override { bytes += n; }
  } sink;
  core()->setConsoleOutput(&sink);
  for (int round = 0; round < 1500; ++round) {
    core()->setVerboseFlags(round % 2 ? kVerboseParse : 0);
    std::vector<uint8_t> changed = bytes;
    // One to three edits. They may hit the same byte or write the value already there, so some
    // rounds parse an unchanged block.
    int edits = 1 + static_cast<int>(next() % 3);
    for (int e = 0; e < edits; ++e) {
      // Leaves the four version bytes alone, so that every round goes on to the sections behind
      // them. For a block of 100 bytes the position runs from 4 to 99.
      size_t at = 4 + next() % (changed.size() - 4);
      changed[at] = static_cast<uint8_t>(next());
    }
    int32_t error = errorOf([&] { parseRecord(makeRecord(changed)); });
    bool known = false;
    for (int32_t a : allowed) known = known || a == error;
    ASSERT_TRUE(known) << "round " << round << ": " << lastMessage();
  }
  core()->setVerboseFlags(0);
  core()->setConsoleOutput(nullptr);
  EXPECT_GT(sink.bytes, 0u);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

/// Every allocation runs a full collection: whatever the pool forgets to
/// trace or to count is gone by the time it is read.
class AbcGreedyCollectorTest : public AbcCorruptTest {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    // Only the mode differs from the defaults, so a failure here that the base fixture does not
    // show points to when collections happen.
    c.mode = GCMode::Greedy;
    return c;
  }
};

TEST_F(AbcGreedyCollectorTest, APoolKeepsEverythingItMadeAlive) {
  AbcWriter w = richBlock();
  // Added before finish(), and its index is kept so that the string can be looked up in the parsed
  // pool.
  uint32_t text = w.string("kept");
  std::vector<uint8_t> bytes = w.finish();
  AbcPool* pool = parseRecord(makeRecord(bytes));
  String* kept = pool->stringAt(text);
  // Fills the entries that expectPoolWhole() reads through precomputedMultiname(). Its own
  // allocations collect too, so entries already made must survive the making of the next.
  pool->prebuildMultinames();
  for (int i = 0; i < 3; ++i) gc()->collect();
  expectPoolWhole(pool, text, kept);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// The count of 3 announces two entries, "ab" and the malformed one. The five length bytes decode
// to 0xFFFFFFFF, above the U30 limit of 0x3FFFFFFF, so the parse stops with the first string read.
TEST_F(AbcGreedyCollectorTest, AMalformedStringLengthCollectsWithoutTakingReadStringsForObjects) {
  // version 46.16, empty int/uint/double pools, three strings: "ab", then a
  // length that is no U30. The error collects while the pool still holds
  // "ab" as a place in the block.
  const std::vector<uint8_t> bytes = {0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 3, 2, 'a', 'b', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  // The block sits behind zeroed bytes at the start of a page, where a
  // collector that took a place in it for an object would read its header.
  constexpr size_t kPage = 4096;
  // aligned_alloc wants a size that is a multiple of the alignment, which one whole page is, and
  // its memory is released with free, hence the custom deleter.
  std::unique_ptr<uint8_t, void (*)(void*)> page(static_cast<uint8_t*>(std::aligned_alloc(kPage, kPage)), std::free);
  std::memset(page.get(), 0, kPage);
  std::memcpy(page.get() + 256, bytes.data(), bytes.size());
  AotAbcInfo* record = makeRecord(bytes);
  // Only the pointer is redirected: the copy in the page has the same bytes and size, so the rest
  // of the record still fits it.
  record->abcData = page.get() + 256;
  EXPECT_EQ(errorOf([&] { parseRecord(record); }), 1107);
  gc()->collect();
}

TEST_F(AbcGreedyCollectorTest, ALargePoolIsTracedInStepsAndKeepsEveryEntry) {
  AbcWriter w = basicBlock();
  constexpr uint32_t kMethods = 700;
  std::vector<uint32_t> methods;
  for (uint32_t i = 0; i < kMethods; ++i) {
    methods.push_back(w.method({.name = w.string("m" + std::to_string(i))}));
    // Values such as 0.5 and 1.5 are all different, so an entry that moved or was overwritten
    // would show.
    w.doubleConst(i + 0.5);
  }
  AbcPool* pool = parseRecord(w.finish());
  // Asks for each name once before collecting, so the loop after the collections checks names that
  // the pool has already given out.
  for (uint32_t i = 0; i < kMethods; ++i) ASSERT_NE(pool->methodName(methods[i]), nullptr);
  for (int i = 0; i < 3; ++i) gc()->collect();
  for (uint32_t i = 0; i < kMethods; ++i) {
    ASSERT_EQ(utf8(pool->methodName(methods[i])), "m" + std::to_string(i));
    // Each method must report the index it was written with, which catches an entry that is alive
    // but in the wrong place.
    ASSERT_EQ(pool->methodAt(methods[i])->methodIndex(), static_cast<int32_t>(methods[i]));
  }
  // The count includes the implied entry 0, so the last double is at count - 1 and holds 699 +
  // 0.5, the same as 700 - 0.5.
  EXPECT_EQ(pool->doubleAt(pool->doubleCount() - 1), kMethods - 0.5);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

/// Every allocation tries to finish the cycle's marking, and the tries fall
/// short: a pool is found on the stack and blackened between the
/// allocations of its own making, so each store it makes in its tables and
/// fields must keep the cycle's invariant (no black object points at a
/// white one), or what it stored dies with the cycle.
class AbcSteppedCollectorTest : public AbcCorruptTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because gc() is used straight after it. TearDown() runs the
    // other way round and resets both hooks while the collector still exists.
    AbcCorruptTest::SetUp();
    gcSetSliceItemLimitForTesting(gc(), 1);
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::FinishTries);
  }
  void TearDown() override {
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
    gcSetSliceItemLimitForTesting(gc(), 0);
    AbcCorruptTest::TearDown();
  }
  /// Overwrites the stack below the caller, where the words of the calls
  /// just made would keep what they pointed at alive.
  static __attribute__((noinline)) void scrubStack() {
    // volatile keeps the compiler from dropping writes that nothing reads, and noinline gives the
    // array a frame of its own below the caller, over the words left by earlier calls.
    volatile char area[32 * 1024];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = 0;
  }
  /// Runs steps until the cycle under way and the next one have ended.
  void endTwoCycles() {
    // One cycle is not enough: the one under way may have marked an object before its last
    // reference went, and would then keep it. The next begins its marking afresh.
    for (int cycle = 0; cycle < 2; ++cycle) {
      uint64_t done = gc()->stats().cycles;
      while (gc()->stats().cycles == done) gc()->collectionWork();
    }
  }
};

TEST_F(AbcSteppedCollectorTest, PoolsMadeWhileMarkingKeepTheirTablesAndEntries) {
  AbcWriter w = richBlock();
  uint32_t text = w.string("kept");
  std::vector<uint8_t> bytes = w.finish();
  // Each pool meets the cycle at another point of its making.
  for (int round = 0; round < 12; ++round) {
    AotAbcInfo* record = makeRecord(bytes);
    AbcPool* pool = parseRecord(record);
    String* kept = pool->stringAt(text);
    pool->prebuildMultinames();
    // Has to come after the last call that handled the pool's tables and before the cycles. A
    // stale pointer on the stack would keep a table alive and hide a store that the collector
    // missed.
    scrubStack();
    endTwoCycles();
    // These tables are reached through the pool, so one whose store was missed during marking
    // would have been freed by now. They are checked before anything else is read from the pool.
    for (MultinameHashtable* table : {pool->namedTraits(), pool->traitsCache(), pool->namedScripts(),
                                      pool->scriptsCache()})
      ASSERT_TRUE(gcIsLiveObject(gc(), table)) << "round " << round;
    expectPoolWhole(pool, text, kept);
    // Adds no allocation after round 0, one after round 1 and so on, and each does marking work,
    // so the shift grows from pool to pool.
    for (int i = 0; i < round; ++i) gc()->alloc(64, 0);  // moves the next pool's making along the cycle
  }
}

}  // namespace
}  // namespace qz::test
