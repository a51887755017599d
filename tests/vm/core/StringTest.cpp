// String primitives: creation, appending, substrings, comparison, hashing,
// searching, index recognition, case mapping and the platform copies.
#include "vm/core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory/heap/EnterFrame.h"
#include "support/vm/TestCore.h"
#include "vm/core/VmCore.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/numbers/NumberParse.h"
#include "vm/text/StringBuilder.h"
#include "vm/text/Utf8Fixtures.h"

namespace qz {
namespace {

// Checks the String operations against expected texts, reference tables and the standard library,
// together with the storage behind them. Strings are built through helpers that pick the storage
// width, and their contents are read back unit by unit, so one expectation serves inline,
// buffered, static and dependent strings alike. Many tests also compare pointers or look at the
// master, because sharing and in-place growth must never change the text of an earlier result. The
// last group watches the collector's byte counts and keeps strings alive through stack words or
// through a dependent string alone.
class StringTest : public test::TestCoreFixture {
 protected:
  // The length -1 means up to the terminating zero, so this helper cannot build text that contains
  // a zero unit. Bytes are Latin-1: "\xE9" is one unit, not UTF-8.
  String* s8(const char* text) { return core()->makeStringFromLatin1(text, -1); }
  // The width argument 1 asks for 16-bit storage even for plain ASCII, which lets tests set equal
  // text of two widths side by side. One-unit ASCII text still comes back as the shared string.
  String* s16(const std::u16string& text) {
    return core()->makeStringFrom16Bit(text.data(), static_cast<int32_t>(text.size()), 1);
  }
  static std::u16string text(const String* s) {
    std::u16string out;
    for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charCodeAt(i));
    return out;
  }
};

// ---- creation --------------------------------------------------------------

TEST_F(StringTest, CreationSharesEmptyAndOneUnitStrings) {
  EXPECT_EQ(s8(""), core()->emptyStr);
  EXPECT_EQ(s8("A"), core()->charString('A'));
  EXPECT_EQ(s16(u"A"), core()->charString('A'));
  EXPECT_EQ(core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>("z"), 1), core()->charString('z'));
  // A unit of 128 or more is not shared.
  String* e = s8("\xE9");
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(e->length(), 1);
  EXPECT_EQ(e->charCodeAt(0), 0xE9);
}

TEST_F(StringTest, StaticStringsReferToTheCallersText) {
  static const char kText[] = "static text";
  // With the last argument true the string keeps the caller's pointer instead of copying. The text
  // must therefore outlive the string, which is why the arrays here are static.
  String* s = core()->makeStringFrom8Bit(kText, -1, 0, true);
  EXPECT_TRUE(s->isStatic());
  EXPECT_EQ(s->units8(), reinterpret_cast<const uint8_t*>(kText));
  // The text belongs to the caller, so only the object itself is counted.
  EXPECT_EQ(s->memorySize(), String::kObjectSize);
  static const char16_t kUnits[] = u"\u0100wide";
  String* w = core()->makeStringFrom16Bit(kUnits, -1, -1, true);
  EXPECT_TRUE(w->isStatic());
  EXPECT_TRUE(w->is16Bit());
  EXPECT_EQ(w->units16(), kUnits);
}

TEST_F(StringTest, SixteenBitWidthModes) {
  const char16_t latin[] = u"caf\u00E9";
  // Width -1 picks by content: the largest unit here is 0xE9, which fits in 8 bits, while 0x4E2D
  // below needs 16. Width 1 always gives 16-bit storage, and width 0 demands 8-bit storage and
  // yields null when a unit does not fit.
  String* narrow = core()->makeStringFrom16Bit(latin, 4, -1);
  EXPECT_TRUE(narrow->is8Bit());
  EXPECT_EQ(text(narrow), u"caf\u00E9");
  const char16_t wide[] = u"\u4E2D\u6587";
  EXPECT_TRUE(core()->makeStringFrom16Bit(wide, 2, -1)->is16Bit());
  EXPECT_EQ(core()->makeStringFrom16Bit(wide, 2, 0), nullptr) << "8-bit storage demanded";
  EXPECT_TRUE(core()->makeStringFrom16Bit(latin, 4, 1)->is16Bit());
  // 0xD800 is half of a surrogate pair with no partner. The final argument decides whether such
  // text is refused or kept as it stands; a complete pair passes the strict mode.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(core()->makeStringFrom16Bit(lone, 3, -1, false, true), nullptr);
  String* kept = core()->makeStringFrom16Bit(lone, 3, -1, false, false);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->charCodeAt(1), 0xD800);
  const char16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_NE(core()->makeStringFrom16Bit(pair, 2, -1, false, true), nullptr);
}

// The scan of 16-bit units and the copies between widths take blocks of units at a time: every length
// around the blocks, with the first unit that is not ASCII (Latin-1, wide, a pair, a lone surrogate) at
// every place, gives the width, the ASCII flag and the units a unit-by-unit reading gives.
TEST_F(StringTest, SixteenBitUnitsReadInBlocksGiveWhatUnitByUnitReadingGives) {
  struct Odd {
    std::u16string units;
    bool wide, strictRefuses;
  };
  const Odd odds[] = {{u"", false, false},         {u"\u00E9", false, false}, {u"\u00FF", false, false},
                      {u"\u0100", true, false},   {u"\u4E2D", true, false},  {u"\U0001F600", true, false},
                      {std::u16string(1, char16_t(0xD800)), true, true}};
  for (int32_t length = 0; length <= 40; ++length) {
    for (const Odd& odd : odds) {
      // Without an odd unit the position makes no difference, so the step length + 1 ends the loop
      // after one pass. Otherwise each position from 0 to length is tried.
      for (int32_t at = 0; at <= length; at += odd.units.empty() ? length + 1 : 1) {
        std::u16string units;
        for (int32_t i = 0; i < length; ++i) units.push_back(char16_t('a' + i % 26));
        units.insert(size_t(at), odd.units);
        // Taken after the insertion, because the emoji adds two units and the empty case none.
        const int32_t n = int32_t(units.size());
        String* made = core()->makeStringFrom16Bit(units.data(), n, -1);
        ASSERT_NE(made, nullptr);
        const std::string where = std::to_string(length) + " at " + std::to_string(at);
        EXPECT_EQ(text(made), units) << where;
        EXPECT_EQ(made->is16Bit(), odd.wide) << where;
        // Texts of one unit or none may come back as shared strings, so their ASCII flag is left
        // out of the comparison.
        if (n > 1) {
          EXPECT_EQ(made->isKnownAscii(), odd.units.empty()) << where;
        }
        EXPECT_EQ(core()->makeStringFrom16Bit(units.data(), n, -1, false, true) == nullptr, odd.strictRefuses)
            << where;
      }
    }
  }
  // The copies between widths, both ways, against a plain cast of every unit (16 to 8 keeps the low byte).
  std::mt19937 rng(7);
  // The fixed seed repeats the same data on each run, and the counts from 0 to 70 cover whole
  // blocks as well as the leftovers around them.
  for (size_t count = 0; count <= 70; ++count) {
    std::vector<uint8_t> bytes(count), narrowed(count);
    std::vector<char16_t> units(count), widened(count);
    for (size_t i = 0; i < count; ++i) {
      bytes[i] = uint8_t(rng());
      units[i] = char16_t(rng());
    }
    copyUnits(bytes.data(), false, widened.data(), true, count);
    // Narrowing drops the high byte without any check, so 0x4E2D becomes 0x2D. A caller that must
    // keep the text has to know beforehand that the units fit.
    copyUnits(units.data(), true, narrowed.data(), false, count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(widened[i], char16_t(bytes[i])) << count << " " << i;
      EXPECT_EQ(narrowed[i], uint8_t(units[i])) << count << " " << i;
    }
  }
}

// The string made with its maker's count holds what the general path's holds, in the same width, with the same
// room to grow; its one count is the maker's, out of the zero-count table, and letting it go leaves it there at
// zero. A shared string (one unit, none) takes one count more for the maker, which the release gives back.
TEST_F(StringTest, AStringMadeHeldIsTheGeneralOnesEqualWithOneCountOfItsMaker) {
  const std::u16string odds[] = {u"", u"\u00E9", u"\u00FF", u"\u0100", u"\u4E2D", u"\U0001F600",
                                 std::u16string(1, char16_t(0xD800)), u"\u007F", u"\u0080"};
  std::vector<std::u16string> texts;
  // Up to past 64 units, where short texts stop being narrowed in one pass on the maker's frame.
  for (int32_t length = 0; length <= 72; ++length)
    for (const std::u16string& odd : odds)
      for (int32_t at = 0; at <= length; at += odd.empty() ? length + 1 : 7) {
        std::u16string units;
        for (int32_t i = 0; i < length; ++i) units.push_back(char16_t('a' + i % 26));
        units.insert(size_t(at), odd);
        texts.push_back(units);
      }
  texts.push_back(std::u16string(3000, u'k'));  // past what lies behind the object
  texts.push_back(std::u16string(3000, u'\u00E9'));
  for (const std::u16string& units : texts) {
    const int32_t n = int32_t(units.size());
    String* general = core()->makeStringFromUtf16(units.data(), n);
    // Read before the held string is made: for a shared text both calls return one object, and the
    // count would then already include the maker's.
    const uint32_t generalCount = general->refCount();
    String* held = core()->makeHeldStringFromUtf16(units.data(), n);
    const std::string where = std::to_string(n) + " units, first " + std::to_string(n ? int(units[0]) : -1);
    ASSERT_NE(held, nullptr) << where;
    EXPECT_EQ(text(held), units) << where;
    EXPECT_EQ(held->is16Bit(), general->is16Bit()) << where;
    EXPECT_EQ(held->isKnownAscii(), general->isKnownAscii()) << where;
    EXPECT_EQ(held->spareCapacity(), general->spareCapacity()) << where;
    if (held == general) {
      // A shared string: the maker's count is one more on it, given back by the release.
      EXPECT_LE(n, 1) << where;
      // A sticky count is not expected to move, so the extra count is checked only on ordinary
      // strings.
      if (!held->isSticky()) {
        EXPECT_EQ(held->refCount(), generalCount + 1) << where;
      }
      GC::releaseMade(held);
      EXPECT_EQ(held->refCount(), generalCount) << where;
      continue;
    }
    // Both states matter: while the maker holds its count the string must stay out of the
    // zero-count table, and the release must enter it there so that a later reap can find it.
    EXPECT_EQ(held->refCount(), 1u) << where;
    EXPECT_FALSE(held->inZeroCountTable()) << where;
    GC::releaseMade(held);
    EXPECT_EQ(held->refCount(), 0u) << where;
    EXPECT_TRUE(held->inZeroCountTable()) << where;
  }
}

TEST_F(StringTest, EightBitWidenedOnRequest) {
  // 0xFF must widen to 0x00FF. Extending it as a signed char would give 0xFFFF.
  String* s = core()->makeStringFrom8Bit("ab\xFF", 3, 1);
  EXPECT_TRUE(s->is16Bit());
  EXPECT_EQ(text(s), u"ab\u00FF");
}

TEST_F(StringTest, NullSourceGivesZeroedUnitsNotAReferenceToNothing) {
  // A static string is asked for, but with a null source there is no text to refer to, so the
  // result owns three zero units.
  String* s = core()->makeStringFrom8Bit(nullptr, 3, 0, true);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->isStatic());
  EXPECT_EQ(s->length(), 3);
  EXPECT_EQ(s->charCodeAt(2), 0);
}

// ---- appending -------------------------------------------------------------

TEST_F(StringTest, AppendTwiceFromTheSameLeftKeepsBothResults) {
  // 40 units do not fit the first buffer: a new one of 80 units.
  String* left = String::concatenate(s8("abcdefghijklmnopqrst"), s8("ABCDEFGHIJKLMNOPQRST"));
  ASSERT_FALSE(left->isDependent());
  // The spare room is a precondition: 80 units less the 40 in use. Without it the first append
  // would copy, and the sharing below would not be tested.
  ASSERT_GE(left->spareCapacity(), 40u);
  String* first = String::concatenate(left, s8("XY"));
  EXPECT_TRUE(first->isDependent()) << "first append grows in place";
  EXPECT_EQ(first->master(), left);
  // The first append already wrote XY at units 40 and 41 of the buffer. Writing ZW there as well
  // would change the first result, so this append has to copy.
  String* second = String::concatenate(left, s8("ZW"));
  EXPECT_FALSE(second->isDependent()) << "the buffer is extended already: copy";
  EXPECT_EQ(text(left), u"abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(text(first), u"abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRSTXY");
  EXPECT_EQ(text(second), u"abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRSTZW");
}

TEST_F(StringTest, AppendingInALoopSharesOneDoublingBuffer) {
  String* s = s8("");
  std::u16string expect;
  int copies = 0;
  const String* lastMaster = nullptr;
  for (int i = 0; i < 5000; ++i) {
    const char16_t unit = static_cast<char16_t>('a' + i % 26);
    s = String::appendUnits(s, nullptr, &unit, 1, true);
    expect.push_back(unit);
    // The string that owns the buffer is the master, or the string itself if it is not dependent.
    // A change of owner from one round to the next therefore counts as one copy. Doubling from one
    // unit passes 5000 after 13 steps (8192), well under the limit of 20.
    const String* m = s->isDependent() ? s->master() : s;
    if (m != lastMaster) ++copies;
    lastMaster = m;
  }
  EXPECT_EQ(text(s), expect);
  EXPECT_LT(copies, 20) << "buffers double, so few copies";
}

TEST_F(StringTest, AppendWidensEightBitLeft) {
  String* s = String::concatenate(s8("ab"), s16(u"\u4E2D"));
  EXPECT_TRUE(s->is16Bit());
  EXPECT_EQ(text(s), u"ab\u4E2D");
  // A 16-bit unit never goes into an 8-bit buffer in place.
  String* grown = String::concatenate(s8("abc"), s8("d"));
  // The left side's buffer is 8-bit and U+0101 does not fit, so the result needs 16-bit storage of
  // its own and the left string keeps its text.
  String* wider = String::concatenate(grown, s16(u"\u0101"));
  EXPECT_EQ(text(grown), u"abcd");
  EXPECT_EQ(text(wider), u"abcd\u0101");
}

TEST_F(StringTest, AppendToDependentGrowsTheMaster) {
  String* base = String::concatenate(s8("hello, the whole wide"), s8(" world"));
  String* a = String::concatenate(base, s8("!"));
  String* b = String::concatenate(a, s8("?"));
  ASSERT_TRUE(b->isDependent());
  // The master is the first string, not the intermediate one: dependents refer straight to the
  // owner of the buffer and do not form chains.
  EXPECT_EQ(b->master(), base);
  EXPECT_EQ(text(b), u"hello, the whole wide world!?");
  EXPECT_EQ(text(a), u"hello, the whole wide world!");
}

TEST_F(StringTest, ConcatenateKeepsASideWhenTheOtherIsEmpty) {
  String* a = s8("abc");
  // The kept side comes back as the same object, so an append of nothing makes no new string.
  EXPECT_EQ(String::concatenate(nullptr, a), a);
  EXPECT_EQ(String::concatenate(core()->emptyStr, a), a);
  EXPECT_EQ(String::concatenateKeepLeft(a, nullptr), a);
  EXPECT_EQ(String::concatenateKeepLeft(a, core()->emptyStr), a);
  EXPECT_EQ(String::appendUnits(core()->emptyStr, nullptr, "x", 1, false), core()->charString('x'));
  // Joining treats null as the text "null", whereas concatenate treats it as empty.
  EXPECT_EQ(text(core()->joinStrings(nullptr, a)), u"nullabc");
}

TEST_F(StringTest, DebugPoisonCopiesInsteadOfSharing) {
  // This is a static setting that outlives the test, so it is switched off again at the end.
  // Otherwise later tests in the same process would get copies where they expect sharing.
  String::setDebugPoison(true);
  String* s = String::concatenate(s8("abc"), s8("def"));
  EXPECT_EQ(s->kind(), String::Kind::DynamicPoisoned);
  String* t = String::concatenate(s, s8("g"));
  EXPECT_FALSE(t->isDependent());
  EXPECT_FALSE(s->substring(1, 4)->isDependent());
  String::setDebugPoison(false);
}

// ---- substrings ------------------------------------------------------------

TEST_F(StringTest, SubstringSharesOrReturnsShared) {
  String* s = s8("abcdef");
  EXPECT_EQ(s->substring(0, 6), s);
  EXPECT_EQ(s->substring(1, 2), core()->charString('b'));
  // Reversed bounds give the empty string; they are not swapped.
  EXPECT_EQ(s->substring(4, 2), core()->emptyStr);
  String* mid = s->substring(1, 5);
  EXPECT_TRUE(mid->isDependent());
  EXPECT_EQ(mid->master(), s);
  EXPECT_EQ(text(mid), u"bcde");
  // Offsets add up: units 1 to 2 of mid, which starts at unit 1 of s, are units 2 to 3 of s, "cd".
  String* inner = mid->substring(1, 3);
  EXPECT_EQ(inner->master(), s) << "a dependent string's substring depends on the same master";
  EXPECT_EQ(text(inner), u"cd");
}

// One pair of arguments with the result of three methods. For substring and slice b is an end, for
// substr it is a count; negative values clamp to 0 in substring but count back from the end in
// slice.
struct RangeCase {
  const char* name;
  int32_t a, b;
  const char16_t* substring;
  const char16_t* substr;
  const char16_t* slice;
};

TEST_F(StringTest, SubstrSliceSubstringTable) {
  // Tracing (-2, 2) on the six units: substring clamps to 0..2 and gives "ab", substr starts at 4
  // and takes two for "ef", and slice runs from 4 to 2 and is empty. In the rows with a negative
  // count, substr runs to the end of the text.
  const RangeCase cases[] = {
      {"plain", 1, 3, u"bc", u"bcd", u"bc"},
      {"negative start", -2, 2, u"ab", u"ef", u""},
      {"negative end", 1, -1, u"", u"bcdef", u"bcde"},
      {"past the end", 4, 99, u"ef", u"ef", u"ef"},
      {"reversed", 4, 1, u"", u"e", u""},
      {"both negative", -4, -2, u"", u"cdef", u"cd"},
      {"start past end", 9, 2, u"", u"", u""},
  };
  String* s = s8("abcdef");
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(s->substring(c.a, c.b)), c.substring);
    EXPECT_EQ(text(s->substr(c.a, c.b)), c.substr);
    EXPECT_EQ(text(s->slice(c.a, c.b)), c.slice);
  }
}

TEST_F(StringTest, FlattenAndCompact) {
  std::string big(1000, 'x');
  big[500] = 'y';
  String* master = core()->makeStringFromLatin1(big.data(), 1000);
  String* piece = master->substring(495, 505);
  ASSERT_TRUE(piece->isDependent());
  // The ten units keep a master of 1000 alive, far more than the 40 bytes allowed, so the piece
  // gets storage of its own. The same object changes in place, and callers' pointers stay valid.
  // The 990-unit piece below wastes only 10 and is left alone.
  piece->compactIfWasteful(40);
  EXPECT_FALSE(piece->isDependent());
  EXPECT_EQ(piece->kind(), String::Kind::Dynamic);
  EXPECT_EQ(text(piece), u"xxxxxyxxxx");
  String* near = master->substring(0, 990);
  near->compactIfWasteful(40);
  EXPECT_TRUE(near->isDependent()) << "within 40 bytes of its master";
}

// ---- comparison and hashing ------------------------------------------------

TEST_F(StringTest, CompareToGivesRawDifferences) {
  String* abc = s8("abc");
  // The result is the argument's unit minus this string's, so it is positive when this string
  // sorts first: 'd' - 'c' = 1. That is the reverse of strcmp, so a caller must not swap the sign.
  EXPECT_EQ(abc->compareTo(s8("abd")), 1);
  EXPECT_EQ(s8("abd")->compareTo(abc), -1);
  EXPECT_EQ(abc->compareTo(s8("abz")), 'z' - 'c');
  EXPECT_EQ(abc->compareTo(s8("ab")), -1) << "this is longer";
  EXPECT_EQ(s8("ab")->compareTo(abc), 1) << "this is shorter";
  EXPECT_EQ(abc->compareTo(abc), 0);
  EXPECT_EQ(abc->compareTo(s16(u"abc")), 0);
  EXPECT_EQ(abc->compareTo(nullptr), -1);
  // The start applies to the argument, not to this string: "bc" is compared with "abc" from unit
  // 1.
  EXPECT_EQ(s8("bc")->compareTo(abc, 1), 0) << "from a start";
  EXPECT_EQ(abc->compareTo(abc, 3), 0) << "the same object";
  // Starting at the end leaves nothing of the argument, so this string counts as the longer one
  // and the answer is -1.
  EXPECT_EQ(s8("x")->compareTo(abc, 3), -1) << "start at the end";
  EXPECT_EQ(s8("a")->compareTo(abc, 0, 1), 0) << "limited to one unit";
}

TEST_F(StringTest, EqualityAcrossWidthsAndNulls) {
  EXPECT_TRUE(String::equals(s8("caf\xE9"), s16(u"caf\u00E9")));
  EXPECT_FALSE(String::equals(s8("abc"), s8("abd")));
  EXPECT_FALSE(String::equals(s8("abc"), nullptr));
  EXPECT_TRUE(String::equalsAllowingNull(nullptr, nullptr));
  EXPECT_FALSE(String::equalsAllowingNull(s8("a"), nullptr));
  EXPECT_TRUE(s8("h\xE9llo")->equalsCString("h\xE9llo"));
  EXPECT_FALSE(s8("hello")->equalsCString("hell"));
  EXPECT_TRUE(s16(u"\u4E2D")->equalsUnits16(u"\u4E2D", 1));
}

// A plain version of the hash to check the real one against: shift left by four, mix in the top
// bits, then the unit. For "12" that is 49, then (49 << 4) ^ 50 = 802. The right shift works on
// the signed value and so carries the sign along, and the left shift is unsigned to avoid signed
// overflow.
int32_t referenceHash(const std::u16string& units) {
  int32_t h = 0;
  for (char16_t u : units) h = static_cast<int32_t>((static_cast<uint32_t>(h >> 28)) ^ (static_cast<uint32_t>(h) << 4) ^ u);
  return h;
}

TEST_F(StringTest, HashIsWidthIndependentAndMatchesDecimalHash) {
  EXPECT_EQ(core()->emptyStr->hashCode(), 0);
  // Hashing a number directly must give the hash of its decimal text, or a number and its text
  // would not meet in a table keyed by this hash. For 0 that is the single unit '0', 48.
  EXPECT_EQ(s8("123")->hashCode(), String::hashOfUintDecimal(123));
  EXPECT_EQ(String::hashOfUintDecimal(0), 48);
  EXPECT_EQ(s8("4294967295")->hashCode(), String::hashOfUintDecimal(4294967295u));
  std::mt19937 rng(20261216);
  for (int i = 0; i < 200; ++i) {
    std::u16string t;
    const int n = static_cast<int>(rng() % 40);
    // Units below 0x3000 fall on both sides of 0xFF, and lengths from 0 to 39 include the empty
    // text.
    for (int k = 0; k < n; ++k) t.push_back(static_cast<char16_t>(rng() % 0x3000));
    String* s = s16(t);
    EXPECT_EQ(s->hashCode(), referenceHash(t));
    EXPECT_EQ(String::hashUnits16(t.data(), t.size()), referenceHash(t));
  }
  // Bytes of 0x80 and above must enter the hash as unsigned values, otherwise the two widths would
  // disagree.
  EXPECT_EQ(s8("\xFF\xFE")->hashCode(), s16(u"\u00FF\u00FE")->hashCode());
}

// ---- searching -------------------------------------------------------------

TEST_F(StringTest, SearchesAgreeWithTheStandardLibrary) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::u16string hay, needle;
    const int n = static_cast<int>(rng() % 30), m = static_cast<int>(rng() % 4);
    // Three letters and needles of at most three units make matches frequent, including repeated
    // and overlapping ones. The starts run from -2 to 31 and so pass both ends of the text.
    for (int k = 0; k < n; ++k) hay.push_back(static_cast<char16_t>('a' + rng() % 3));
    for (int k = 0; k < m; ++k) needle.push_back(static_cast<char16_t>('a' + rng() % 3));
    const int32_t start = static_cast<int32_t>(rng() % 34) - 2;
    // The haystack alternates between 16-bit and 8-bit storage while the needle comes from s16, so
    // searches across widths are covered too.
    String* h = i % 2 ? s16(hay) : core()->makeStringFrom16Bit(hay.data(), static_cast<int32_t>(hay.size()), 0);
    String* nd = s16(needle);
    // The standard find takes an unsigned start, where a negative value would become huge.
    // Clamping it first expresses the rule that indexOf treats a negative start as 0.
    const size_t from = static_cast<size_t>(std::clamp(start, 0, static_cast<int32_t>(hay.size())));
    const size_t f = hay.find(needle, from);
    EXPECT_EQ(h->indexOf(nd, start), f == std::u16string::npos ? -1 : static_cast<int32_t>(f));
    if (start >= 0) {
      const size_t l = hay.rfind(needle, static_cast<size_t>(start));
      EXPECT_EQ(h->lastIndexOf(nd, start), l == std::u16string::npos ? -1 : static_cast<int32_t>(l));
    } else {
      // A backward search from a negative start finds nothing, even for an empty needle.
      EXPECT_EQ(h->lastIndexOf(nd, start), -1);
    }
  }
}

TEST_F(StringTest, SearchEdgeCases) {
  String* s = s8("hello world");
  EXPECT_EQ(s->indexOf(nullptr), -1);
  // An empty needle matches at the start position, limited here to the length 11.
  EXPECT_EQ(s->indexOf(core()->emptyStr, 99), 11);
  EXPECT_EQ(s->lastIndexOf(core()->emptyStr, 99), 11);
  EXPECT_EQ(s->lastIndexOf(s8("a very long needle here")), -1);
  // The arguments after the text are its length, a start and an end. The first "o" at 4 lies
  // before the start 5, so the one at 7 is found.
  EXPECT_EQ(s->indexOfCString("o", -1, 5, 11), 7);
  // The word begins at 6 and needs the end at 11, but the search stops at 10.
  EXPECT_EQ(s->indexOfCString("world", -1, 0, 10), -1) << "must fit before the end";
  EXPECT_EQ(s->indexOfCString("", -1, 3, 5), 3);
  EXPECT_EQ(s->indexOfUnit('o', 5, 99), 7);
  EXPECT_EQ(s->indexOfUnit('z'), -1);
  EXPECT_TRUE(s->matchesCStringAt("world", -1, 6));
  EXPECT_TRUE(s->matchesCStringAt("hell", -1, -3)) << "a negative index counts as 0";
  EXPECT_FALSE(s->matchesCStringAt("d", -1, 11));
  EXPECT_FALSE(s->matchesCStringAt("world!", -1, 6));
  EXPECT_TRUE(s->matchesCStringAtCaseless("WORLD", -1, 6));
  EXPECT_TRUE(s8(" \t\r\n")->isAllWhitespace());
  EXPECT_TRUE(core()->emptyStr->isAllWhitespace());
  EXPECT_FALSE(s8(" x ")->isAllWhitespace());
}

// ---- indexes ---------------------------------------------------------------

struct IndexCase {
  const char* text;
  bool arrayIndex;
  uint32_t value;
  bool smallIndex;
};

TEST_F(StringTest, ArrayAndSmallIndexes) {
  const IndexCase cases[] = {
      {"0", true, 0, true},
      {"7", true, 7, true},
      {"268435455", true, 268435455, true},
      {"268435456", true, 268435456, false},
      {"4294967294", true, 4294967294u, false},
      {"4294967295", false, 0, false},
      {"01", false, 0, false},
      {"-1", false, 0, false},
      {"12345678901", false, 0, false},
      {"", false, 0, false},
      {"1a", false, 0, false},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.text);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the caches
      String* s = pass == 0 ? core()->makeStringFromLatin1(c.text, -1) : nullptr;
      if (!s) continue;
      // Asking the same object twice checks that an answer remembered by the first call is still
      // right in the second.
      for (int again = 0; again < 2; ++again) {
        uint32_t v = 99;
        EXPECT_EQ(s->toArrayIndex(&v), c.arrayIndex);
        if (c.arrayIndex) {
          EXPECT_EQ(v, c.value);
        }
        const ScriptValue small = s->toSmallIndexValue();
        // kNullValue is the answer for text that is no small index. The limit is 268435455 (2^28 -
        // 1): one more is still an array index but no longer a small one.
        EXPECT_EQ(small != kNullValue, c.smallIndex);
        if (c.smallIndex) {
          EXPECT_EQ(small, uintToValue(c.value));
        }
      }
    }
  }
}

TEST_F(StringTest, DependentStringsCacheOnlyTheNegativeAnswer) {
  String* master = s8("x12345");
  String* digits = master->substring(1, 6);
  ASSERT_TRUE(digits->isDependent());
  uint32_t v = 0;
  EXPECT_TRUE(digits->toArrayIndex(&v));
  EXPECT_EQ(v, 12345u);
  // Checked after a successful toArrayIndex on purpose: a dependent string needs this word for its
  // master, so a positive answer must not be cached over it.
  EXPECT_EQ(digits->master(), master) << "the master word is intact";
  EXPECT_EQ(digits->toSmallIndexValue(), uintToValue(12345));
  EXPECT_EQ(text(digits), u"12345");
}

TEST_F(StringTest, IntegerIndexAndToNumber) {
  int32_t v = 0;
  EXPECT_TRUE(s8("-5")->isIntegerIndex(&v));
  EXPECT_EQ(v, -5);
  EXPECT_TRUE(s8("-2147483648")->isIntegerIndex(&v));
  EXPECT_EQ(v, INT32_MIN);
  // One more than INT32_MAX, so it is refused, while INT32_MIN above still fits. "-0" is refused
  // too, as it is not the decimal form of any integer.
  EXPECT_FALSE(s8("2147483648")->isIntegerIndex(&v));
  EXPECT_FALSE(s8("-0")->isIntegerIndex(&v));
  EXPECT_DOUBLE_EQ(s8(" 12.5 ")->toNumber(), 12.5);
  EXPECT_DOUBLE_EQ(core()->emptyStr->toNumber(), 0.0);
  EXPECT_TRUE(std::isnan(s8("12x")->toNumber()));
  EXPECT_DOUBLE_EQ(s16(u"0x1F")->toNumber(), 31.0);
}

TEST_F(StringTest, FormattedNumbersBecomeStrings) {
  String* s = String::fromNumberText(core(), formatDouble(NumberFormatMode::Fixed, 2, 3.14159, 0));
  EXPECT_EQ(text(s), u"3.14");
  EXPECT_EQ(text(String::fromDouble(core(), 0.1 + 0.2, NumberFormatMode::Shortest, 15)), u"0.30000000000000004");
  EXPECT_EQ(text(String::fromInteger(core(), -255, 16)), u"-ff");
  // The radix must lie between 2 and 36; anything else gives null and no string.
  EXPECT_EQ(String::fromInteger(core(), 5, 37), nullptr);
  // Only the whole part is written: 10.75 becomes 10, which is 1010 in binary.
  EXPECT_EQ(text(String::fromDoubleRadix(core(), 2, 10.75)), u"1010");
  EXPECT_EQ(String::fromDoubleRadix(core(), 1, 10.0), nullptr);
  double d = 0;
  // Lenient parsing stops at the first character that does not belong and keeps 2.5e3 = 2500.
  // Strict parsing refuses the whole text because of the rest.
  EXPECT_TRUE(s8("2.5e3xyz")->parseDecimal(ParseMode::Lenient, 0, &d));
  EXPECT_DOUBLE_EQ(d, 2500.0);
  EXPECT_FALSE(s8("2.5e3xyz")->parseDecimal(ParseMode::Strict, 0, &d));
  EXPECT_DOUBLE_EQ(s16(u"7f")->parseInteger(16, ParseMode::Lenient), 127.0);
  // INT_MIN is written as a difference because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(text(core()->decimalStringOfInt(-2147483647 - 1)), u"-2147483648");
  EXPECT_EQ(text(core()->decimalStringOfUint(4294967295u)), u"4294967295");
}

// ---- case mapping ----------------------------------------------------------

struct CaseRow {
  // The two mappings expected for one unit. The value 0xFFFF means that this direction is not
  // compared.
  uint16_t unit, upper, lower;
};
const CaseRow kCaseRows[] = {
#include "vm/text/CaseFixtures.inc"
};

TEST_F(StringTest, CaseMappingOfEveryUnitMatchesTheReference) {
  // Each unit first maps to itself and the rows then replace the exceptions, so a unit without a
  // row is checked to stay unchanged.
  std::vector<CaseRow> expect(0x10000);
  for (uint32_t u = 0; u < 0x10000; ++u) expect[u] = {static_cast<uint16_t>(u), static_cast<uint16_t>(u), static_cast<uint16_t>(u)};
  for (const CaseRow& r : kCaseRows) expect[r.unit] = r;
  int failures = 0;
  // The counter is wider than a unit because a 16-bit one would wrap at 0xFFFF and never end the
  // loop. Stopping after 20 failures keeps a wrong table from flooding the output.
  for (uint32_t u = 0; u < 0x10000 && failures < 20; ++u) {
    const char16_t up = toUpperUnit(static_cast<char16_t>(u)), low = toLowerUnit(static_cast<char16_t>(u));
    const bool upOk = expect[u].upper == 0xFFFF || up == expect[u].upper;
    const bool lowOk = expect[u].lower == 0xFFFF || low == expect[u].lower;
    if (!upOk || !lowOk) {
      ++failures;
      ADD_FAILURE() << std::hex << "unit " << u << ": upper " << int(up) << " (want " << expect[u].upper
                    << "), lower " << int(low) << " (want " << expect[u].lower << ")";
    }
  }
}

TEST_F(StringTest, CaseMappingOfStrings) {
  String* y = s8("\xFF");
  String* upper = y->toUpperCase();
  // The upper-case form of 0xFF is U+0178, which does not fit in 8 bits, so the result changes
  // width. Code that converts an 8-bit string must not assume that the result is 8-bit too.
  EXPECT_TRUE(upper->is16Bit());
  EXPECT_EQ(text(upper), u"\u0178");
  String* micro = s8("\xB5");
  EXPECT_EQ(micro->toUpperCase(), micro) << "nothing changed: the same object";
  String* mixed = s8("Hello, World");
  EXPECT_EQ(text(mixed->toUpperCase()), u"HELLO, WORLD");
  EXPECT_EQ(text(mixed->toLowerCase()), u"hello, world");
  EXPECT_TRUE(mixed->toLowerCase()->is8Bit());
  EXPECT_EQ(text(s16(u"\u0391\u03A3\u10A0")->toLowerCase()), u"\u03B1\u03C3\u10D0");
  EXPECT_EQ(core()->emptyStr->toUpperCase(), core()->emptyStr);
  EXPECT_EQ(toLowerUnit(0x2126), 0x3C9);
  EXPECT_EQ(toLowerUnit(0x212A), 'k');
  EXPECT_EQ(toLowerUnit(0x212B), 0xE5);
  // The mapping is one-way here: U+10A0 lowers to U+10D0 above, but U+10D0 does not map back.
  EXPECT_EQ(toUpperUnit(0x10D0), 0x10D0) << "Georgian small letters do not upper-case";
}

// ---- UTF-8 -----------------------------------------------------------------

TEST_F(StringTest, Utf8DecodingModes) {
  const uint8_t bad[] = {0xC3, 0x28};
  EXPECT_EQ(core()->makeStringFromUtf8(bad, 2, true), nullptr);
  String* lenient = core()->makeStringFromUtf8(bad, 2, false);
  ASSERT_NE(lenient, nullptr);
  // In lenient mode the stray lead byte becomes a unit of its own with the same value, and
  // decoding goes on with the next byte.
  EXPECT_EQ(text(lenient), u"\u00C3(");
  EXPECT_TRUE(lenient->is8Bit());
  const uint8_t accented[] = {'c', 'a', 'f', 0xC3, 0xA9};
  String* cafe = core()->makeStringFromUtf8(accented, 5);
  EXPECT_TRUE(cafe->is8Bit());
  EXPECT_EQ(text(cafe), u"caf\u00E9");
  const uint8_t yuml[] = {0xC3, 0xBF};
  EXPECT_TRUE(core()->makeStringFromUtf8(yuml, 2)->is16Bit()) << "0xFF takes 16-bit storage";
  // The sequence decodes to (3 << 6) | 0x3F = 0xFF. The decoder stores that in 16 bits, so a
  // demand for 8-bit storage fails with null, as it does for the emoji below.
  EXPECT_EQ(core()->decodeUtf8String(yuml, 2, 0), nullptr);
  const uint8_t emoji[] = {0xF0, 0x9F, 0x98, 0x80};
  String* e = core()->makeStringFromUtf8(emoji, 4);
  // U+1F600 less 0x10000 is 0xF600. Its top ten bits, 0x3D, give 0xD83D and its low ten bits,
  // 0x200, give 0xDE00.
  EXPECT_EQ(text(e), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(core()->decodeUtf8String(emoji, 4, 0), nullptr);
  EXPECT_EQ(text(core()->decodeUtf8String(accented, 5, 1)), u"caf\u00E9");
  EXPECT_TRUE(core()->decodeUtf8String(accented, 5, 1)->is16Bit());
  static const char kAscii[] = "plain ascii";
  // Referring to the caller's bytes is possible here because ASCII bytes are the same in UTF-8 and
  // in 8-bit units.
  String* st = core()->decodeUtf8String(reinterpret_cast<const uint8_t*>(kAscii), -1, -1, true);
  EXPECT_TRUE(st->isStatic());
  EXPECT_EQ(core()->newStringFromCString(nullptr), core()->emptyStr);
}

using test::DecodeCase;
using test::EncodeCase;

TEST_F(StringTest, Utf8StringsMatchTheCodecReference) {
  for (const DecodeCase& c : test::utf8DecodeCases()) {
    const auto n = static_cast<int32_t>(c.bytes.size());
    String* lenient = core()->makeStringFromUtf8(c.bytes.data(), n, false);
    ASSERT_NE(lenient, nullptr);
    EXPECT_EQ(text(lenient), std::u16string(c.lenient.begin(), c.lenient.end()));
    String* strict = core()->makeStringFromUtf8(c.bytes.data(), n, true);
    EXPECT_EQ(strict != nullptr, c.strictOk);
    // Both conditions are needed: if the two disagree, the check above has already reported it,
    // and a null string must not be read.
    if (strict && c.strictOk) {
      EXPECT_EQ(text(strict), std::u16string(c.strict.begin(), c.strict.end()));
    }
  }
  for (const EncodeCase& c : test::utf8EncodeCases()) {
    String* s = core()->makeStringFrom16Bit(c.units.data(), static_cast<int32_t>(c.units.size()), -1);
    Utf8StringCopy copy(s);
    EXPECT_EQ(std::vector<uint8_t>(copy.bytes(), copy.bytes() + copy.length()), c.bytes);
    // The byte after the counted length is zero, so the copy also works as a C string.
    EXPECT_EQ(copy.bytes()[copy.length()], 0);
  }
}

TEST_F(StringTest, Utf8CopyOfEightBitTextSetsTheAsciiFlag) {
  // Made directly through create so that the ASCII flag starts out unset. The copy has to look at
  // each byte anyway and records on the string what it learned.
  String* plain = String::create(gc(), "abc", 3, StringWidth::Bits8, false);
  EXPECT_FALSE(plain->isKnownAscii());
  {
    Utf8StringCopy copy(plain);
    EXPECT_STREQ(copy.c_str(), "abc");
  }
  EXPECT_TRUE(plain->isKnownAscii());
  Utf8StringCopy high(s8("\xE9t\xE9"));
  EXPECT_STREQ(high.c_str(), "\xC3\xA9t\xC3\xA9");
  // A null string gives an empty copy whose text pointer is still usable.
  Utf8StringCopy none(nullptr);
  EXPECT_EQ(none.length(), 0);
  EXPECT_STREQ(none.c_str(), "");
  Utf16StringCopy wide(s8("h\xE9"));
  EXPECT_EQ(wide.length(), 2);
  EXPECT_EQ(std::u16string(wide.units()), u"h\u00E9");
}

TEST_F(StringTest, Utf8IndexMapCountsPairsAsTwoUnits) {
  // Byte layout: the pair takes bytes 0 to 3, 'a' is byte 4, the e-acute takes 5 and 6, and 'b' is
  // byte 7. That makes five units and eight bytes.
  String* s = s16(std::u16string({0xD83D, 0xDE00, u'a', 0xE9, u'b'}));
  Utf8IndexMap map(s);
  EXPECT_FALSE(map.isAscii());
  EXPECT_EQ(map.byteToUnit(4), 2);
  EXPECT_EQ(map.unitToByte(2), 4);
  EXPECT_EQ(map.unitToByte(3), 5);
  EXPECT_EQ(map.unitToByte(4), 7) << "after the two-byte e-acute";
  EXPECT_EQ(map.byteToUnit(7), 4);
  EXPECT_EQ(map.unitToByte(0), 0);
  // Indexes far outside the text come back unchanged, in both directions.
  EXPECT_EQ(map.byteToUnit(-3), -3);
  EXPECT_EQ(map.unitToByte(99), 99);
  // The end maps to the end; an index past the end (but below the byte
  // length) stays past the last byte.
  EXPECT_EQ(map.unitToByte(5), 8);
  // Past the end each further unit adds one byte: 8 + (6 - 5) = 9.
  EXPECT_EQ(map.unitToByte(6), 9);
  EXPECT_EQ(map.unitToByte(7), 10);
  EXPECT_EQ(map.unitToByte(8), 11);
  Utf8IndexMap ascii(s8("abc"));
  EXPECT_TRUE(ascii.isAscii());
  EXPECT_EQ(ascii.unitToByte(2), 2);
}

TEST_F(StringTest, WritesToATextWriterAsUtf8) {
  StringBuilder out(core());
  s8("plain ")->writeTo(out);
  s8("\xE9 ")->printTo(out);
  s16(std::u16string({0xD83D, 0xDE00, u'!'}))->writeTo(out);
  // Unit by unit: each half of a pair is its own three-byte sequence.
  EXPECT_STREQ(out.text(), "plain \xC3\xA9 \xED\xA0\xBD\xED\xB8\x80!");
}

// ---- memory and the collector ---------------------------------------------

TEST_F(StringTest, MemorySizeCountsTheOwnedBuffer) {
  String* s = core()->makeStringFromLatin1("abcdefgh", 8);
  // At least, not exactly, because the allocator may round the size up.
  EXPECT_GE(s->memorySize(), String::kObjectSize + 8);
  // A dependent string owns no units, so the master's buffer is not counted again.
  EXPECT_EQ(s->substring(1, 5)->memorySize(), String::kObjectSize);
  EXPECT_EQ(sizeof(String), String::kObjectSize);
  EXPECT_EQ(s->toValue(), stringToValue(s));
}

// Short text lives behind the object, so a string is one allocation; past
// the small-object limit the units get a buffer of their own. Table over
// both widths and both sides of the limit.
TEST_F(StringTest, ShortTextSharesTheStringsAllocation) {
  struct Case {
    size_t bytes;
    bool wide;
    bool inlineUnits;
  };
  // The sizes are in bytes, so 16-bit rows hold half as many units. The smallest row has two units
  // because a single ASCII letter would be a shared string and allocate nothing.
  const Case cases[] = {{2, false, true},
                        {41, false, true},
                        {String::kMaxInlineBytes, false, true},
                        {String::kMaxInlineBytes + 1, false, false},
                        {String::kMaxInlineBytes, true, true},
                        {String::kMaxInlineBytes + 2, true, false},
                        {5000, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << (c.wide ? " bytes of 16-bit text" : " bytes of 8-bit text"));
    const int32_t units = static_cast<int32_t>(c.wide ? c.bytes / 2 : c.bytes);
    std::u16string expect;
    for (int32_t i = 0; i < units; ++i) expect.push_back(char16_t((c.wide ? 0x4E00 : 'a') + i % 26));
    gc()->collect();  // nothing left for a lazy sweep to take off the count below
    const size_t before = gc()->bytesInUse();
    String* s = c.wide ? s16(expect) : core()->makeStringFrom16Bit(expect.data(), units, 0);
    const size_t used = gc()->bytesInUse() - before;
    ASSERT_EQ(s->is16Bit(), c.wide);
    EXPECT_EQ(s->hasInlineUnits(), c.inlineUnits);
    EXPECT_EQ(text(s), expect);
    const auto* first = static_cast<const char*>(s->unitsPtr());
    if (c.inlineUnits) {
      EXPECT_EQ(first, reinterpret_cast<const char*>(s) + String::kObjectSize);
      EXPECT_EQ(gc()->objectStartOf(first + c.bytes - 1), s) << "the last unit lies in the string's allocation";
      EXPECT_EQ(used, GC::sizeOf(s)) << "one allocation";
      EXPECT_EQ(s->memorySize(), GC::sizeOf(s));
      // The spare room is what the size class leaves behind the units.
      EXPECT_EQ(s->spareCapacity(), (GC::sizeOf(s) - String::kObjectSize - c.bytes) / (c.wide ? 2 : 1));
    } else {
      EXPECT_NE(gc()->objectStartOf(first), s);
      // The units pointer is the start of a separate allocation here, so the collector can give
      // its size.
      EXPECT_EQ(s->memorySize(), String::kObjectSize + GC::sizeOf(first));
    }
  }
}

// Appending grows into the spare room behind the units in place, then
// moves to a buffer of its own once the text outgrows a small object; each
// intermediate result keeps its text.
TEST_F(StringTest, AppendingCrossesFromInlineUnitsToABuffer) {
  String* steps[300];  // on the stack, which the reaps scan
  std::u16string expect;
  String* s = s8("");
  for (int i = 0; i < 300; ++i) {
    const char chunk[8] = {char('a' + i % 26), 'b', 'c', 'd', 'e', 'f', 'g', 0};
    s = String::appendUnits(s, nullptr, chunk, 7, false);
    // The letter goes in front of the six units just appended. This relies on append running
    // before expect.size() is evaluated, which C++17 guarantees for chained calls; with the old
    // size the letter would land in the wrong place.
    expect.append(u"bcdefg").insert(expect.size() - 6, 1, char16_t('a' + i % 26));
    steps[i] = s;
  }
  const String* m = s->isDependent() ? s->master() : s;
  EXPECT_FALSE(m->hasInlineUnits()) << "2100 units outgrow a small object";
  // Four steps make 28 units, which still fit behind the object.
  EXPECT_TRUE((steps[3]->isDependent() ? steps[3]->master() : steps[3])->hasInlineUnits());
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(text(steps[i]), expect.substr(0, 7 * (i + 1))) << i;
}

// A string nothing counts goes at the next reap with its units, unless a
// stack word points into them (a pointer to the units alone keeps it).
__attribute__((noinline)) String* makeUncounted(VmCore* core, const char* text) {
  return core->makeStringFromLatin1(text, -1);
}

TEST_F(StringTest, ReapFreesAnInlineStringWholeAndPinsItByItsUnits) {
  // Clears what the set-up left behind, so that the baseline is steady and the 2000 strings must
  // bring the byte count back to exactly that value.
  gc()->reap(false);
  const size_t before = gc()->bytesInUse();
  for (int i = 0; i < 2000; ++i) (void)makeUncounted(core(), "twenty-four units of te");
  gc()->reap(false);
  EXPECT_EQ(gc()->bytesInUse(), before) << "units freed with their strings";
  String* held = makeUncounted(core(), "held by a pointer to its units");
  // Points five units in, at "by a pointer", so only an interior pointer remains once held is
  // cleared. The string must survive on that alone.
  volatile const uint8_t* units = held->units8() + 5;
  held = nullptr;
  gc()->reap();
  EXPECT_EQ(std::memcmp(const_cast<const uint8_t*>(units), "by a pointer", 12), 0);
}

// Returns only the dependent string. Through noinline the pointer to the master disappears with
// this frame, leaving the dependent's own reference to keep the master alive.
__attribute__((noinline)) String* makeDependentOnly(VmCore* core) {
  std::string big(300, 'q');
  String* master = core->makeStringFromLatin1(big.data(), 300);
  return master->substring(10, 250);
}

TEST_F(StringTest, DependentKeepsItsMasterAliveAcrossCollections) {
  String* dep = makeDependentOnly(core());
  for (int i = 0; i < 3; ++i) gc()->collect();
  gc()->reap();
  EXPECT_EQ(dep->length(), 240);
  EXPECT_EQ(text(dep), std::u16string(240, u'q'));
  uint32_t v;
  EXPECT_FALSE(dep->toArrayIndex(&v));
}

TEST_F(StringTest, TooLongTextEndsWithTheLimitAbort) {
  // At two bytes a unit this length needs almost 4 GB, more than a signed 32-bit size can hold.
  EXPECT_THROW((void)String::create(gc(), nullptr, 0x7FFFFFFF, StringWidth::Bits16, true), AbortUnwind);
  // The length alone still fits, but with the 0x20 extra it becomes 0x80000010 and passes
  // INT32_MAX, so the sum must be checked and not just the length.
  EXPECT_THROW((void)String::create(gc(), nullptr, 0x7FFFFFF0, StringWidth::Bits8, true, 0x20), AbortUnwind);
}

}  // namespace
}  // namespace qz
