// Native linkage: slots filled from the static lists, empty linkages,
// compiled entries and their bridges, record marks and versioned packages.
#include "vm/abc/NativeLinkage.h"

#include <gtest/gtest.h>

#include "support/vm/AbcTraitWriter.h"
#include "support/vm/TestCore.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"

namespace qz::test {
namespace {

// The tests compare these bridges by address and never call them, so the returned 0 has no
// meaning.
ScriptValue wordBridge(MethodEnv*, int32_t, ScriptValue*) { return 0; }
ScriptValue doubleBridge(MethodEnv*, int32_t, ScriptValue*) { return 0; }
void compiledA() {}
void compiledB() {}

// Stands in for the builtin Number type. It stays null until a test builds the type, and
// numberTraitsOf reads it on each call, so a test can make the type appear while a linkage already
// exists.
Traits* gNumber = nullptr;
Traits* numberTraitsOf(VmCore*) { return gNumber; }

class NativeLinkageTest : public TestCoreFixture {
 protected:
  // The base class must run first because the next lines use core(). Strings and namespaces are
  // set up only if the core lacks them, and strings come before namespaces.
  void SetUp() override {
    TestCoreFixture::SetUp();
    if (!core()->nullStr) core()->initStringTables();
    if (!core()->publicNamespace()) core()->initNamespaces();
    services_.wordBridge = wordBridge;
    services_.doubleBridge = doubleBridge;
    services_.builtinNumberTraits = numberTraitsOf;
    // The linkage code gets a pointer to a fixture member, so TearDown has to take it back before
    // the fixture is destroyed.
    setNativeLinkageServices(&services_);
    // Starts from an empty record and points it at the fixture's own arrays. A test that needs a
    // bridge table adds it to the record itself.
    record_ = AotAbcInfo{};
    record_.abcData = abc_;
    record_.abcLength = sizeof abc_;
    record_.compiledMethods = compiled_;
    record_.compiledMethodCount = 3;
    record_.methodMarks = marks_;
  }
  void TearDown() override {
    // Runs before the base teardown. Clearing gNumber as well lets the next test start without a
    // Number type.
    setNativeLinkageServices(nullptr);
    gNumber = nullptr;
    TestCoreFixture::TearDown();
  }

  NativeLinkageServices services_;
  AotAbcInfo record_{};
  const uint8_t abc_[4] = {16, 0, 46, 0};
  // Method 1 has no compiled function, which gives the tests a hole inside the table as well as an
  // index past its end.
  void* const compiled_[3] = {reinterpret_cast<void*>(&compiledA), nullptr, reinterpret_cast<void*>(&compiledB)};
  // Only method 1 is marked: 0 and -1 both count as unmarked.
  const int32_t marks_[3] = {0, 1, -1};
};

// The third field is the method index, so list order and slot order differ: entry 0 goes to slot 2
// and entry 1 to slot 0. Index -1 ends the list.
const NativeMethodInfo kMethods[] = {
    {{nullptr, 0}, wordBridge, 2, 0},
    {{nullptr, 0}, doubleBridge, 0, 0},
    {{nullptr, 0}, wordBridge, 99, 0},  // outside the block: skipped
    {{nullptr, 0}, nullptr, -1, 0},
};
// The entry for slot 1 comes after the end entry. It would fill a valid slot if the scan did not
// stop at -1.
const NativeMethodInfo kNoMethods[] = {{{nullptr, 0}, wordBridge, -1, 0}, {{nullptr, 0}, wordBridge, 1, 0}};
const NativeClassInfo kClasses[] = {
    {nullptr, 1, 56, 48, 32, 0, 1, 0, 0, 0},
    {nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0},
};

TEST_F(NativeLinkageTest, FillsSlotsByIndexAndCopiesTheRecord) {
  // Four method slots and two class slots, so slots 1 and 3 and class 0 stay empty after filling.
  NativeLinkage link(core(), nullptr, &record_, 4, 2);
  EXPECT_EQ(link.abcData(), abc_);
  EXPECT_EQ(link.abcLength(), 4u);
  EXPECT_FALSE(link.hasNatives());
  link.fillClasses(kClasses);
  link.fillMethods(kMethods);
  // A slot holds the address of the static list entry, not a copy, so the list must outlive the
  // linkage.
  EXPECT_EQ(link.nativeMethod(0), &kMethods[1]);
  EXPECT_EQ(link.nativeMethod(1), nullptr);
  EXPECT_EQ(link.nativeMethod(2), &kMethods[0]);
  EXPECT_EQ(link.nativeMethod(3), nullptr);
  // A lookup past the block gives null, just as filling skipped the entry with that index.
  EXPECT_EQ(link.nativeMethod(99), nullptr);
  EXPECT_EQ(link.nativeClass(0), nullptr);
  EXPECT_EQ(link.nativeClass(1), &kClasses[0]);
  EXPECT_EQ(link.nativeClass(1)->classNativeSize, 56);
  EXPECT_TRUE(link.hasNatives());
  link.release();
  EXPECT_EQ(link.nativeMethod(0), nullptr);
}

TEST_F(NativeLinkageTest, AListStartingWithTheEndEntryFillsNothing) {
  NativeLinkage link(core(), nullptr, &record_, 3, 1);
  link.fillMethods(kNoMethods);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(link.nativeMethod(i), nullptr);
  EXPECT_FALSE(link.hasNatives());
}

TEST_F(NativeLinkageTest, AStubLinkageHasNoSlotsAndIsNoLibrary) {
  // With zero slots of both kinds, each index in the lists is out of range and filling has no
  // effect.
  NativeLinkage link(core(), nullptr, &record_, 0, 0);
  link.fillMethods(kMethods);
  link.fillClasses(kClasses);
  EXPECT_EQ(link.nativeMethod(0), nullptr);
  EXPECT_EQ(link.nativeClass(0), nullptr);
  EXPECT_FALSE(link.hasNatives());
}

ScriptValue recordBridge(MethodEnv*, int32_t, ScriptValue*) { return 0; }

TEST_F(NativeLinkageTest, TheRecordsOwnBridgeWinsOverTheReturnTypeChoice) {
  // Only method 0 brings a bridge. Method 2 has a null entry, so it falls back to the choice by
  // return type.
  MethodInvoker const bridges[3] = {&recordBridge, nullptr, nullptr};
  record_.bridgeTable = bridges;
  NativeLinkage link(core(), nullptr, &record_, 3, 0);
  CompiledEntry entry;
  void* fn = nullptr;
  ASSERT_TRUE(link.compiledEntry(&entry, &fn, nullptr, 0));
  EXPECT_EQ(entry.genericEntry, &recordBridge);
  EXPECT_EQ(fn, reinterpret_cast<void*>(&compiledA));
  // Without a bridge of its own the return type chooses.
  ASSERT_TRUE(link.compiledEntry(&entry, &fn, nullptr, 2));
  EXPECT_EQ(entry.genericEntry, &wordBridge);
}

TEST_F(NativeLinkageTest, CompiledEntriesChooseTheirBridgeByReturnType) {
  AbcTraitWriter w;
  // The smallest instance record, with no traits. Its position is kept so that the Number traits
  // can be built from it later.
  size_t rec = w.instanceHeader(0, 0, 0, 0, {}, 0);
  w.traitCount(0);
  TestTraitsSource src(gc(), core());
  src.load(w);
  String* numberName = core()->internLatin1Chars("Number");
  Multiname returnsNumber(core()->publicNamespace(), numberName);
  Multiname returnsInt(core()->publicNamespace(), core()->internLatin1Chars("int"));

  NativeLinkage link(core(), nullptr, &record_, 3, 0);
  CompiledEntry entry;
  void* fn = nullptr;
  // Before the builtin Number type exists every method gets the word bridge.
  ASSERT_TRUE(link.compiledEntry(&entry, &fn, &returnsNumber, 0));
  EXPECT_EQ(fn, reinterpret_cast<void*>(&compiledA));
  // The function is reported twice, through the out pointer and inside the entry, and both must
  // agree.
  EXPECT_EQ(entry.entry.function, fn);
  EXPECT_EQ(entry.entry.adjustment, 0);
  EXPECT_EQ(entry.genericEntry, &wordBridge);

  // Created only now, after the first lookup. The same linkage then answers differently for method
  // 0, so the bridge is chosen at lookup time and not when the linkage is built.
  gNumber = src.keep(Traits::create(&src, nullptr, 32, 32, src.at(rec), TraitsKind::Instance));
  gNumber->setName(core()->publicNamespace(), numberName);
  ASSERT_TRUE(link.compiledEntry(&entry, &fn, &returnsNumber, 0));
  EXPECT_EQ(entry.genericEntry, &doubleBridge);
  ASSERT_TRUE(link.compiledEntry(&entry, &fn, &returnsInt, 2));
  EXPECT_EQ(fn, reinterpret_cast<void*>(&compiledB));
  EXPECT_EQ(entry.genericEntry, &wordBridge);

  // No function, or past the table: none.
  EXPECT_FALSE(link.compiledEntry(&entry, &fn, &returnsNumber, 1));
  // A failed lookup also clears its outputs. Without that, compiledB and wordBridge from the
  // lookup before would still be there.
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(entry.genericEntry, nullptr);
  EXPECT_FALSE(link.compiledEntry(&entry, &fn, &returnsNumber, 3));
}

TEST_F(NativeLinkageTest, RecordMarksArePositiveEntriesInRange) {
  NativeLinkage link(core(), nullptr, &record_, 3, 0);
  EXPECT_FALSE(link.hasRecordMark(0));
  EXPECT_TRUE(link.hasRecordMark(1));
  EXPECT_FALSE(link.hasRecordMark(2));
  EXPECT_FALSE(link.hasRecordMark(3));
  // A linkage without a record has slots but neither marks nor compiled entries, and asking for
  // them must simply fail.
  NativeLinkage none(core(), nullptr, nullptr, 1, 1);
  EXPECT_FALSE(none.hasRecordMark(0));
  CompiledEntry entry;
  void* fn = nullptr;
  EXPECT_FALSE(none.compiledEntry(&entry, &fn, nullptr, 0));
}

TEST_F(NativeLinkageTest, PackagesBecomeVersionedUris) {
  static const char* const kPackages[] = {"pryle.test.linkage", nullptr};
  String* uri = core()->internLatin1Chars("pryle.test.linkage");
  EXPECT_FALSE(core()->isVersionedUri(uri));
  // Building the linkage is enough to register the packages; no fill call is needed. The check
  // before it shows that the URI was not versioned already.
  NativeLinkage link(core(), kPackages, &record_, 1, 1);
  EXPECT_TRUE(core()->isVersionedUri(uri));
}

}  // namespace
}  // namespace qz::test
