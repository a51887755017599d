// The block parser: constant pools, definitions, Traits and methods of a
// parsed block, the version checks and the errors of corrupt blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "support/vm/AbcBlockFixture.h"
#include "vm/abc/AbcPool.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"
#include "vm/text/TextWriter.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qz::test {
namespace {

using namespace qz::abcgen;

// Builds small blocks with AbcWriter, parses them and reads the resulting pool back through its
// accessors. Most tests start from basicBlock(), which holds the class Object, one script and
// three methods, and add entries before finish(). The index the writer answers for an entry is the
// one the pool is asked for afterwards. Settings that affect parsing, such as the verbose flags or
// an attached debugger, are put in place before parseRecord, because the dump and the debug
// records are made during that call.
class AbcParserTest : public AbcBlockFixture {};

TEST_F(AbcParserTest, ABasicBlockGivesItsClassesScriptsAndMethods) {
  AbcWriter w = basicBlock();
  AbcPool* pool = parseRecord(w.finish());
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->classCount(), 1u);
  EXPECT_EQ(pool->scriptCount(), 1u);
  EXPECT_EQ(pool->methodCount(), 3u);
  Traits* it = pool->instanceTraitsAt(objectClass);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(utf8(it->name()), "Object");
  EXPECT_EQ(it->builtinType(), BuiltinType::Object);
  EXPECT_TRUE(it->isDynamic());
  // One class yields two Traits: the instance side named "Object" and the class side named
  // "Object$", which links back to the instance side.
  Traits* ct = pool->classTraitsAt(objectClass);
  EXPECT_EQ(utf8(ct->name()), "Object$");
  EXPECT_EQ(ct->instanceTraits(), it);
  EXPECT_EQ(ct->kind(), TraitsKind::Class);
  Traits* st = pool->scriptTraitsAt(0);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->kind(), TraitsKind::Script);
  // The script's global object derives from Object, so the script Traits have the instance Traits
  // just checked as their base.
  EXPECT_EQ(st->base(), it);
  EXPECT_EQ(st->initializer(), pool->methodAt(scriptInit));
  EXPECT_TRUE(pool->methodAt(scriptInit)->hasFlag(kMethodInitializer));
  EXPECT_EQ(it->initializer()->declaringTraits(), it);
  // Lookup by name and namespace must give the same Traits object as lookup by class index, not an
  // equal copy.
  EXPECT_EQ(pool->poolTraits(it->name(), it->ns()), it);
  // Method numbers run on across the pools of a core, so the first pool parsed starts at 0.
  EXPECT_EQ(pool->methodNumberBase(), 0);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// Entry 0 of a pool is not written in the block but has a fixed value: 0 for integers, NaN for
// doubles and floats, the empty string for strings. Written constants therefore start at index 1.
// The block is 47.16 because it adds a float constant.
TEST_F(AbcParserTest, ConstantPoolsKeepTheirValuesAndMakeStringsOnce) {
  AbcWriter w = basicBlock(AbcWriter::kVersion47_16);
  uint32_t minusOne = w.intConst(-1);
  uint32_t small = w.intConst(127);
  uint32_t big = w.uintConst(0xFFFFFFFFu);
  uint32_t half = w.doubleConst(2.5);
  uint32_t quarter = w.floatConst(0.25f);
  uint32_t text = w.string("h\xC3\xA9llo");
  AbcPool* pool = parseRecord(w.finish());
  EXPECT_EQ(pool->intAt(0), 0);
  EXPECT_EQ(pool->intAt(minusOne), -1);
  EXPECT_EQ(pool->intAt(small), 127);
  EXPECT_EQ(pool->uintAt(big), 0xFFFFFFFFu);
  EXPECT_TRUE(std::isnan(pool->doubleAt(0)));
  EXPECT_EQ(pool->doubleAt(half), 2.5);
  EXPECT_TRUE(std::isnan(pool->floatAt(0)));
  EXPECT_EQ(pool->floatAt(quarter), 0.25f);
  String* s = pool->stringAt(text);
  EXPECT_EQ(utf8(s), "h\xC3\xA9llo");
  // The second read must answer the very same String, and interning the same text through the core
  // must find it too. The length 6 counts UTF-8 bytes: the text has five characters, one of them
  // two bytes long.
  EXPECT_EQ(pool->stringAt(text), s);
  EXPECT_EQ(s, core()->internUtf8Text(reinterpret_cast<const uint8_t*>("h\xC3\xA9llo"), 6));
  EXPECT_EQ(pool->stringAt(0), core()->emptyString());
}

// Version 47.15 (0x002F000F) has no float section, so its count is 0, without even an entry 0. The
// 47.16 block counts 2: the implied entry 0 and the one constant written.
TEST_F(AbcParserTest, OnlyBlocksOf47_16HaveAFloatPool) {
  AbcWriter w = basicBlock(0x002F000F);
  AbcPool* pool = parseRecord(w.finish());
  EXPECT_EQ(pool->floatCount(), 0u);
  AbcWriter v = basicBlock(AbcWriter::kVersion47_16);
  v.floatConst(1.5f);
  EXPECT_EQ(parseRecord(v.finish())->floatCount(), 2u);
}

TEST_F(AbcParserTest, NamespacesAndMultinamesDecodeByKind) {
  AbcWriter w = basicBlock();
  // Two private entries with the same name stay two different namespaces; merging them by name
  // would let one scope see the private members of another.
  uint32_t priv1 = w.uniqueNs(NsKind::Private, "p");
  uint32_t priv2 = w.uniqueNs(NsKind::Private, "p");
  uint32_t pkg = w.ns(NsKind::Package, "pryle.geom");
  uint32_t internal = w.ns(NsKind::PackageInternal, "pryle.geom");
  uint32_t unnamed = w.nsWithoutName(NsKind::Protected);
  uint32_t set = w.nsSet({pkg, internal});
  uint32_t x = w.string("x");
  uint32_t attr = w.qname(pkg, x, true);
  uint32_t multi = w.multiname(x, set);
  uint32_t late = w.multinameL(set, true);
  uint32_t rt = w.rtqnameL();
  uint32_t vec = w.typeName(objectName, 0);
  AbcPool* pool = parseRecord(w.finish());

  EXPECT_NE(pool->namespaceAt(priv1), pool->namespaceAt(priv2));
  EXPECT_EQ(pool->namespaceAt(priv1)->kind(), NamespaceKind::Private);
  EXPECT_TRUE(pool->namespaceAt(priv1)->hasNullPrefix());
  // The Package kind of the block becomes the Public kind at run time, while the internal one
  // keeps a kind of its own.
  EXPECT_EQ(pool->namespaceAt(pkg)->kind(), NamespaceKind::Public);
  EXPECT_EQ(utf8(pool->namespaceAt(pkg)->uri()), "pryle.geom");
  EXPECT_EQ(pool->namespaceAt(internal)->kind(), NamespaceKind::PackageInternal);
  // A namespace entry written without a name still has a URI, the text "undefined", so callers get
  // a string and not null.
  EXPECT_EQ(utf8(pool->namespaceAt(unnamed)->uri()), "undefined");
  NamespaceSet* s = pool->namespaceSetAt(set);
  ASSERT_EQ(s->count(), 2u);
  EXPECT_EQ(s->namespaceAt(1), pool->namespaceAt(internal));

  // The same Multiname takes the result of one decode after another, so a decode has to replace
  // what the previous entry left in it.
  Multiname m;
  pool->multinameAt(attr, m);
  EXPECT_TRUE(m.isAttribute() && m.isQualified());
  EXPECT_EQ(m.singleNamespace(), pool->namespaceAt(pkg));
  pool->multinameAt(multi, m);
  EXPECT_EQ(m.namespaceSet(), s);
  EXPECT_EQ(utf8(m.name()), "x");
  pool->multinameAt(late, m);
  EXPECT_TRUE(m.isRuntimeName() && m.isAttribute() && m.isNamespaceSet());
  pool->multinameAt(rt, m);
  EXPECT_TRUE(m.isRuntimeName() && m.isRuntimeNamespace());
  // A type name decodes to the name of its base entry plus the parameter index, here "Object" with
  // index 0.
  pool->multinameAt(vec, m);
  EXPECT_TRUE(m.isTypeParameter());
  EXPECT_EQ(m.typeParameterIndex(), 0u);
  EXPECT_EQ(utf8(m.name()), "Object");

  // Prebuilt entries must agree with decoding on demand: they refer to the same NamespaceSet and
  // the same interned name strings, which is why pointers are compared.
  pool->prebuildMultinames();
  ASSERT_NE(pool->precomputedMultiname(multi), nullptr);
  EXPECT_EQ(pool->precomputedMultiname(multi)->namespaceSet(), s);
  EXPECT_EQ(pool->precomputedMultiname(objectName)->name(), pool->instanceTraitsAt(objectClass)->name());
}

TEST_F(AbcParserTest, ACountOfZeroOrOneLeavesEntryZero) {
  // version, then every pool count 0 and no definitions
  std::vector<uint8_t> bytes = {0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Each empty section still has an entry 0, hence counts of 1 for a written 0. For methods that
  // entry is null, so a caller walking the methods of such a pool has to expect a null.
  AbcPool* pool = parseRecord(bytes);
  EXPECT_EQ(pool->intCount(), 1u);
  EXPECT_EQ(pool->intAt(0), 0);
  EXPECT_EQ(pool->methodCount(), 1u);
  EXPECT_EQ(pool->methodAt(0), nullptr);
  // Byte 4 follows the four version bytes and is the integer count. A written count of 1 also
  // means just the implied entry, so it gives the same pool size as 0.
  bytes[4] = 1;
  EXPECT_EQ(parseRecord(bytes)->intCount(), 1u);
}

// Checks how an optional parameter's constant is matched to its declared type. The basic block
// defines just Object, so the other types are made by hand and given their builtin type directly.
TEST_F(AbcParserTest, DefaultValuesFollowTheDeclaredType) {
  AbcWriter w = basicBlock();
  uint32_t five = w.intConst(5);
  uint32_t minus = w.intConst(-1);
  uint32_t three = w.doubleConst(3.0);
  uint32_t threeHalf = w.doubleConst(3.5);
  AbcPool* pool = parseRecord(w.finish());
  Traits* intT = keep(Traits::create(pool, nullptr, 32, 0, nullptr, TraitsKind::Instance));
  intT->setBuiltinType(BuiltinType::Int);
  Traits* uintT = keep(Traits::create(pool, nullptr, 32, 0, nullptr, TraitsKind::Instance));
  uintT->setBuiltinType(BuiltinType::Uint);
  Traits* numberT = keep(Traits::create(pool, nullptr, 32, 0, nullptr, TraitsKind::Instance));
  numberT->setBuiltinType(BuiltinType::Number);
  Traits* stringT = keep(Traits::create(pool, nullptr, 32, 0, nullptr, TraitsKind::Instance));
  stringT->setBuiltinType(BuiltinType::String);
  Traits* object = pool->instanceTraitsAt(objectClass);

  // Index 0 means that no constant was given, and the type decides: 0 for int, NaN for Number,
  // null for Object and undefined for an untyped parameter.
  EXPECT_EQ(pool->defaultValue(nullptr, 0, 0, intT), intToValue(0));
  EXPECT_TRUE(std::isnan(valueDouble(pool->defaultValue(nullptr, 0, 0, numberT))));
  EXPECT_EQ(pool->defaultValue(nullptr, 0, 0, object), kNullObjectValue);
  EXPECT_EQ(pool->defaultValue(nullptr, 0, 0, nullptr), kUndefinedValue);
  // An int constant suits uint when its value fits, so 5 passes where -1 is refused below. A
  // double suits int when it is integral: 3.0 passes and comes back as the pool's own double
  // value, 3.5 is refused.
  EXPECT_EQ(pool->defaultValue(nullptr, five, kConstInt, uintT), intToValue(5));
  EXPECT_EQ(pool->defaultValue(nullptr, three, kConstDouble, intT), pool->doubleValueAt(three));

  struct Refused { uint32_t index; uint8_t kind; Traits* type; int32_t error; };
  // Error 1102 reports a constant that does not suit the type, 1032 an index beyond the pool. The
  // unknown kind 0x33 gives 1102 when a type is declared and 1107 when there is none.
  const Refused refused[] = {
      {1, kConstTrue, stringT, 1102},
      {1, kConstNull, intT, 1102},
      {minus, kConstInt, uintT, 1102},
      {threeHalf, kConstDouble, intT, 1102},
      {99, kConstInt, intT, 1032},
      {1, 0x33, intT, 1102},
      {1, 0x33, nullptr, 1107},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(errorOf([&] { pool->defaultValue(nullptr, r.index, r.kind, r.type); }), r.error);
  }
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// Collects what the core prints in one string, so a test can search the whole dump afterwards.
struct ParserConsole : OutputStream {
  std::string text;
  void writeText(const char* t) override { text += t; }
  void writeBytes(const char* b, size_t n) override { text.append(b, n); }
};

TEST_F(AbcParserTest, TheParseCategoryDumpsTheVersionSectionsAndDefinitions) {
  ParserConsole console;
  core()->setConsoleOutput(&console);
  core()->setVerboseFlags(kVerboseParse);
  AbcWriter w = basicBlock();
  w.intConst(-3);
  w.doubleConst(0.5);
  parseRecord(w.finish());
  // The console is a local of this test, so the core has to let go of it before the function
  // returns.
  core()->setVerboseFlags(0);
  core()->setConsoleOutput(nullptr);
  // rfind with position 0 tests for a prefix: the version line must open the dump.
  EXPECT_EQ(console.text.rfind("major=46 minor=16\n", 0), 0u) << console.text;
  // The number before the colon is the entry's position within its section. The empty string at
  // index 1 takes one length byte, so "Object" at index 2 stands at 1.
  for (const char* line : {"    0:cpool_int[1]=int -3\n", "    0:cpool_double[1]=double 0.5\n",
                           "    0:cpool_string[1]=utf8 \n", "    1:cpool_string[2]=utf8 Object\n",
                           ":cpool_ns[1]=namespace ", ":cpool_mn[1]=qname Object\n", "method_count=3\n", "metadata_count=0\n", "class_count=1\n", "script_count=1\n",
                           "bodies_count=0\n"}) {
    EXPECT_NE(console.text.find(line), std::string::npos) << line;
  }
  for (const char* line : {"    4:method[1]\n        returnType=*\n        param_count=0\n",
                           "        name_index=2 \"Object\"\n        flags=0\n",
                           "    0:instance[0] Object interface_count=0 iinit_index=0\n        trait_count=0\n",
                           "    0:script[0] init_index=2\n        trait_count=1\n            class name=Object slot_id=0"}) {
    EXPECT_NE(console.text.find(line), std::string::npos) << line << "\nin:\n" << console.text;
  }
}

TEST_F(AbcParserTest, WithADebuggerEveryBodyGetsARecord) {
  // Attached before the parse, because the debug records are made while the bodies are read.
  attachQuietDebugger();
  AbcWriter w = basicBlock();
  w.body({.method = scriptInit, .localCount = 4, .code = {0x47, 0x47}});
  AbcPool* pool = parseRecord(w.finish());
  MethodDebugRecord* record = pool->debugRecord(scriptInit);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->localCount(), 4u);
  // The size is that of the body's code, the two bytes given above. Method 0 has no body in this
  // block, so it has no record.
  EXPECT_EQ(record->size, 2);
  EXPECT_EQ(pool->methodAt(scriptInit)->debugRecord(), record);
  EXPECT_EQ(pool->debugRecord(0), nullptr);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// The print view reads the pool through the same indices as the pool's accessors. writeMethodName
// answers whether the method has a name: method 0 is called Object, the script initializer has
// none.
TEST_F(AbcParserTest, ThePrintViewReadsThePool) {
  AbcWriter w = basicBlock();
  uint32_t seven = w.intConst(7);
  AbcPool* pool = parseRecord(w.finish());
  const PoolPrintView& view = pool->printView();
  EXPECT_EQ(view.intCount(), pool->intCount());
  EXPECT_EQ(view.intAt(seven), 7);
  EXPECT_EQ(view.multinameCount(), pool->multinameCount());
  StringBuilder sb(core());
  printMultinameAt(sb, objectName, view);
  EXPECT_EQ(utf8(sb.toString()), "Object");
  StringBuilder name(core());
  EXPECT_TRUE(view.writeMethodName(name, 0));
  EXPECT_EQ(utf8(name.toString()), "Object");
  StringBuilder none(core());
  EXPECT_FALSE(view.writeMethodName(none, scriptInit));
}

}  // namespace
}  // namespace qz::test
