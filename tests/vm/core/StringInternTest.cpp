// The core's intern table and constant strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/gc/GC.h"
#include "support/GcSchedule.h"
#include "support/vm/TestCore.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {
namespace {

// Checks that equal text leads to one shared String object, mostly by comparing pointers instead
// of contents. The tests reach the table through the intern and lookup calls of the fixture's
// core, with text that arrives as Latin-1, 16-bit units, UTF-8, numbers or ranges of other
// strings. Later tests fill the table, let the collector drop unreachable entries, and follow the
// capacity, the entry count and the deleted markers through it. A subclass switches the collector
// to its greedy mode and mixes appending, slicing and interning there.
class StringInternTest : public test::TestCoreFixture {
 protected:
  String* s8(const char* text) { return core()->makeStringFromLatin1(text, -1); }
  static std::u16string text(const String* s) {
    std::u16string out;
    for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charCodeAt(i));
    return out;
  }
};

TEST_F(StringInternTest, ConstantStringsAreInternedAndShared) {
  VmCore* c = core();
  EXPECT_EQ(text(c->constructorStr), u"constructor");
  EXPECT_TRUE(c->constructorStr->isInterned());
  EXPECT_EQ(text(c->xmlNamespaceUriStr), u"http://www.w3.org/XML/1998/namespace");
  EXPECT_EQ(text(c->vectorObjectStr), u"Vector.<*>");
  EXPECT_EQ(text(c->workerStateExceptionStr), u"exception");
  EXPECT_EQ(c->booleanString(true), c->trueStr);
  EXPECT_EQ(c->booleanString(false), c->falseStr);
  EXPECT_EQ(c->emptyStr->length(), 0);
  EXPECT_TRUE(c->emptyStr->isInterned());
  EXPECT_FALSE(c->anonymousStr->isInterned());
  EXPECT_TRUE(c->anonymousStr->isStatic());
  EXPECT_EQ(c->unusedStr, nullptr);
  EXPECT_EQ(c->charString('0'), c->zeroStr) << "\"0\" was interned before the one-unit strings";
  EXPECT_EQ(c->charString('*'), c->asteriskStr);
  // The letter A: interned at construction; a new one-letter A finds it.
  String* a = c->charString('A');
  EXPECT_TRUE(a->isInterned());
  // String::create makes a separate object even for a single letter, where charString would hand
  // out the shared one. That gives uniqueString an equal text in a different object to resolve.
  String* fresh = String::create(gc(), "A", 1, StringWidth::Bits8, true);
  EXPECT_EQ(c->uniqueString(fresh), a);
  EXPECT_FALSE(fresh->isInterned());
}

TEST_F(StringInternTest, EqualTextOfEitherWidthInternsToTheFirst) {
  String* narrow = s8("property");
  const char16_t units[] = u"property";
  // The last argument 1 forces 16-bit storage although the text would fit in 8 bits. Without it
  // both strings could have the same width and the test would not compare across widths.
  String* wide = core()->makeStringFrom16Bit(units, 8, 1);
  ASSERT_TRUE(wide->is16Bit());
  // The narrow string has to go in first: the first object interned for a text becomes its entry,
  // and the later calls must come back to that object whatever width or route they use.
  EXPECT_EQ(core()->uniqueString(narrow), narrow);
  EXPECT_TRUE(narrow->isInterned());
  EXPECT_EQ(core()->uniqueString(wide), narrow);
  EXPECT_EQ(core()->internUtf16Chars(units, -1), narrow);
  EXPECT_EQ(core()->internLatin1Chars("property"), narrow);
  EXPECT_EQ(core()->internStaticLatin1String("property"), narrow);
  EXPECT_EQ(core()->uniqueString(nullptr), nullptr);
  EXPECT_EQ(core()->internStringValue(stringToValue(wide)), narrow);
}

TEST_F(StringInternTest, IntegerKeys) {
  EXPECT_EQ(core()->uniqueIntString(-5), core()->internLatin1Chars("-5"));
  String* found = nullptr;
  // This has to run before uniqueIntString(77) creates the entry; afterwards the lookup succeeds.
  EXPECT_FALSE(core()->lookupIntString(77, &found)) << "never creates";
  String* s77 = core()->uniqueIntString(77);
  EXPECT_EQ(text(s77), u"77");
  EXPECT_TRUE(core()->lookupIntString(77, &found));
  EXPECT_EQ(found, s77);
  EXPECT_EQ(core()->internLatin1Chars("77"), s77);
  EXPECT_TRUE(core()->lookupIntString(7, &found)) << "one-digit strings exist from the start";
  EXPECT_EQ(found, core()->charString('7'));
  // The number is found only once its decimal text is in the table, even when that text was
  // interned as plain characters and not as a number.
  EXPECT_FALSE(core()->lookupIntString(-123, &found));
  core()->internLatin1Chars("-123");
  EXPECT_TRUE(core()->lookupIntString(-123, &found));
  // 3000000000 lies above INT32_MAX (2147483647), so treating it as signed would give the text of
  // -1294967296.
  EXPECT_EQ(text(core()->internUintString(3000000000u)), u"3000000000");
  EXPECT_EQ(core()->internUintString(12), core()->uniqueIntString(12));
  EXPECT_EQ(text(core()->internDoubleString(1.5)), u"1.5");
  EXPECT_EQ(core()->internDoubleString(42.0), core()->uniqueIntString(42));
  // "042" is not the decimal form of 42.
  String* padded = core()->internLatin1Chars("042");
  EXPECT_NE(core()->uniqueIntString(42), padded);
}

TEST_F(StringInternTest, InterningDetachesShortDependentStrings) {
  std::string big(1000, 'm');
  // Units 100 to 109 become the digits, so substring(100, 110) is exactly those ten units and
  // differs from the run of m around it.
  big.replace(100, 10, "0123456789");
  String* master = core()->makeStringFromLatin1(big.data(), 1000);
  String* piece = master->substring(100, 110);
  ASSERT_TRUE(piece->isDependent());
  // The piece itself becomes the entry, so its identity is kept while its units move out of the
  // master. Pointers to it stay valid.
  EXPECT_EQ(core()->uniqueString(piece), piece);
  EXPECT_FALSE(piece->isDependent()) << "the table must not keep the long master alive";
  EXPECT_EQ(text(piece), u"0123456789");
  String* sub = core()->internSubstring(master, 100, 110);
  EXPECT_EQ(sub, piece) << "found by its units without a new string";
  String* other = core()->internSubstring(master, 0, 3);
  EXPECT_EQ(text(other), u"mmm");
  EXPECT_FALSE(other->isDependent());
  // The range covers the whole master, so the master comes back instead of a second 1000-unit
  // string.
  EXPECT_EQ(core()->internSubstring(master, 0, 1000), master);
}

TEST_F(StringInternTest, Utf8AndByteSwappedKeys) {
  // 0xC3 0xA4 decodes to (0x03 << 6) | 0x24 = 0xE4, so seven bytes make six units.
  const uint8_t word[] = {'n', 0xC3, 0xA4, 'c', 'h', 's', 't'};
  EXPECT_EQ(core()->lookupUtf8Text(word, 7), nullptr) << "never creates";
  String* s = core()->internUtf8Text(word, 7);
  EXPECT_EQ(text(s), u"n\u00E4chst");
  EXPECT_EQ(core()->lookupUtf8Text(word, 7), s);
  // Long keys take the scratch buffer.
  std::string longText(5000, 'k');
  EXPECT_EQ(core()->lookupUtf8Text(reinterpret_cast<const uint8_t*>(longText.data()), 5000), nullptr);
  String* longS = core()->internUtf8Text(reinterpret_cast<const uint8_t*>(longText.data()), 5000);
  EXPECT_EQ(core()->lookupUtf8Text(reinterpret_cast<const uint8_t*>(longText.data()), 5000), longS);
  // 0xC3 announces a two-byte sequence, but 0x28 is not a continuation byte (0x80 to 0xBF). In the
  // strict mode asked for by the last argument the result is null.
  const uint8_t bad[] = {0xC3, 0x28};
  EXPECT_EQ(core()->internUtf8Text(bad, 2, false, true), nullptr);
  const char16_t swapped[] = {0x4100, 0x4200, 0x0E4E};  // "AB\u4E0E" in the other byte order
  String* ordered = core()->makeStringFromUtf16Ordered(false, swapped, 3);
  EXPECT_EQ(text(ordered), u"AB\u4E0E");
  EXPECT_EQ(core()->makeStringFromUtf16Ordered(false, nullptr, 0), core()->emptyStr);
  std::vector<char16_t> many(3000, 0x6100);
  EXPECT_EQ(text(core()->makeStringFromUtf16Ordered(false, many.data(), 3000)), std::u16string(3000, u'a'));
}

TEST_F(StringInternTest, TableGrowsAndKeepsEveryEntry) {
  const uint32_t before = core()->stringTableCapacity();
  std::vector<String*> kept;
  // The root below covers the address that data() returns now. Reserving all 3000 slots first
  // keeps push_back from moving the buffer, which would leave the root on freed memory and the
  // strings unprotected.
  kept.reserve(3000);
  CollectorRoot root(gc(), kept.data(), 3000 * sizeof(void*), CollectorRoot::kStackLike);
  for (int i = 0; i < 3000; ++i) kept.push_back(core()->internLatin1Chars(("name" + std::to_string(i)).c_str()));
  // Proves that the table did grow, so the loop below looks the names up after a move to a larger
  // table.
  EXPECT_GT(core()->stringTableCapacity(), before);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(core()->internLatin1Chars(("name" + std::to_string(i)).c_str()), kept[size_t(i)]) << i;
  // Load stays below 80 percent.
  EXPECT_LE(uint64_t(core()->internedStringCount() + core()->deletedStringMarkers()) * 5,
            uint64_t(core()->stringTableCapacity()) * 4);
}

// Names that differ only in their last digits (numbered keys, the decimal
// names of large indexes) share the low bits of their hash by the thousand:
// the table still finds each one in a few steps, and every one again.
TEST_F(StringInternTest, NumberedNamesSpreadOverTheTable) {
  constexpr uint32_t kNames = 60000;
  std::vector<String*> kept;
  // Reserved up front for the same reason as above: the root must keep covering the live buffer.
  // Even slots hold the decimal names and odd slots the "k" names, which the checking loop relies
  // on with 2 * i and 2 * i + 1.
  kept.reserve(2 * kNames);
  CollectorRoot root(gc(), kept.data(), 2 * kNames * sizeof(void*), CollectorRoot::kStackLike);
  for (uint32_t i = 0; i < kNames; ++i) {
    kept.push_back(core()->internUintString(0x10000000u + i));
    kept.push_back(core()->internLatin1Chars(("k" + std::to_string(i)).c_str()));
  }
  // Average probe steps per entry. The divisor also counts the strings interned before the loops,
  // such as the core's constants.
  const double mean = double(core()->stringTableProbeStepsForTesting()) / double(core()->internedStringCount());
  EXPECT_LT(mean, 2.0);
  for (uint32_t i = 0; i < kNames; ++i) {
    ASSERT_EQ(core()->internUintString(0x10000000u + i), kept[2 * i]) << i;
    ASSERT_EQ(core()->internLatin1Chars(("k" + std::to_string(i)).c_str()), kept[2 * i + 1]) << i;
    String* found = nullptr;
    // The largest value is 0x10000000 + 59999 = 268495455, still below INT32_MAX, so the cast
    // keeps it.
    ASSERT_TRUE(core()->lookupIntString(static_cast<int32_t>(0x10000000u + i), &found)) << i;
    ASSERT_EQ(found, kept[2 * i]) << i;
  }
}

// The results are dropped, and noinline keeps the temporary pointers in a frame that is gone on
// return, so that a collection can find the strings unreachable.
__attribute__((noinline)) void internGarbage(VmCore* core, int count) {
  for (int i = 0; i < count; ++i) core->internLatin1Chars(("garbage-" + std::to_string(i)).c_str());
}

// Overwrites 16 KB of stack where finished calls may have left String pointers, which a
// conservative scan would take for live references. The volatile array keeps the writes from being
// optimised away, and noinline keeps the array out of the caller's frame.
__attribute__((noinline)) void clobberStack() {
  volatile char pad[16384];
  for (size_t i = 0; i < sizeof pad; ++i) pad[i] = 0;
}

TEST_F(StringInternTest, SweepLeavesDeletedMarkersThatLaterInternsReuse) {
  test::keepBudgetedCollections(gc());
  const uint32_t live = core()->internedStringCount();
  internGarbage(core(), 200);
  // The exact sum needs all 200 texts to be new and none to be dropped before the explicit
  // collection below.
  EXPECT_EQ(core()->internedStringCount(), live + 200);
  clobberStack();
  gc()->collect();
  const uint32_t dropped = live + 200 - core()->internedStringCount();
  EXPECT_GT(dropped, 150u) << "unreachable entries are dropped (a few may stay conservatively)";
  // Each dropped entry leaves one marker. If 195 of the 200 go, the table must hold 195 markers,
  // which also requires that it held none before.
  EXPECT_EQ(core()->deletedStringMarkers(), dropped);
  // Constant strings stay.
  EXPECT_TRUE(core()->constructorStr->isInterned());
  EXPECT_EQ(core()->internLatin1Chars("constructor"), core()->constructorStr);
  // The same texts again: each finds the marker its old entry left on its
  // probe path (or an earlier one) and re-uses it.
  const uint32_t markers = core()->deletedStringMarkers();
  const uint32_t count = core()->internedStringCount();
  // Texts that survived the sweep are found again and add nothing, so the number added may be
  // below 100. Each one added uses up a marker: with 195 markers and 98 added, 97 remain.
  internGarbage(core(), 100);
  const uint32_t added = core()->internedStringCount() - count;
  EXPECT_GT(added, 50u);
  EXPECT_EQ(core()->deletedStringMarkers(), markers - added);
}

TEST_F(StringInternTest, ManyDeletedMarkersRebuildAtTheSameSize) {
  // Fill and sweep until markers force a rebuild; the capacity must not run
  // away while the live count stays small.
  for (int round = 0; round < 12; ++round) {
    // The rounds intern the same 300 texts, so the live count stays small and only a table that
    // mishandles its markers would keep growing.
    internGarbage(core(), 300);
    clobberStack();
    gc()->collect();
  }
  EXPECT_LE(core()->stringTableCapacity(), 4096u);
  // The 80 percent limit in whole numbers: at capacity 4096, entries and markers together may
  // reach 3276, since 3276 * 5 = 16380 and 4096 * 4 = 16384.
  EXPECT_LE(uint64_t(core()->internedStringCount() + core()->deletedStringMarkers()) * 5,
            uint64_t(core()->stringTableCapacity()) * 4);
  EXPECT_EQ(core()->internLatin1Chars("length"), core()->lengthStr);
}

TEST_F(StringInternTest, PinnedStringsKeepTheirCount) {
  String* s = core()->internAndPinString(s8("pinned constant"));
  EXPECT_TRUE(s->isInterned());
  EXPECT_TRUE(s->isSticky());
}

// Every allocation runs a whole collection: strings, their buffers and
// masters, and the table's entries must survive being only on the stack.
class StringGreedyTest : public StringInternTest {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.mode = GCMode::Greedy;
    return c;
  }
};

TEST_F(StringGreedyTest, StringsSurviveCollectionsAtEveryAllocation) {
  // From here on the strings are held only by locals, while each append may allocate and so
  // collect.
  String* s = s8("");
  std::u16string expect;
  for (int i = 0; i < 150; ++i) {
    const char unit = static_cast<char>('a' + i % 26);
    s = String::appendUnits(s, nullptr, &unit, 1, false);
    expect.push_back(static_cast<char16_t>(unit));
  }
  EXPECT_EQ(text(s), expect);
  String* piece = s->substring(5, 120);
  String* interned = core()->uniqueString(piece);
  EXPECT_EQ(interned, piece);
  EXPECT_FALSE(piece->isDependent());
  // The std::u16string call takes a count, not an end: units 5 to 119 are 115 units.
  EXPECT_EQ(text(piece), expect.substr(5, 115));
  EXPECT_EQ(core()->internSubstring(s, 5, 120), piece);
  String* upper = s->toUpperCase();
  // These allocations trigger collections while upper is referenced only from this frame; its text
  // is checked afterwards.
  for (int i = 0; i < 40; ++i) core()->internLatin1Chars(("greedy" + std::to_string(i)).c_str());
  EXPECT_EQ(text(upper->toLowerCase()), expect);
  EXPECT_EQ(core()->internLatin1Chars("toString"), core()->toStringStr);
  // Confirms that collections really ran. Without this the test would also pass in a mode that
  // never collects.
  EXPECT_GT(gc()->stats().cycles, 100u);
}

}  // namespace
}  // namespace qz
