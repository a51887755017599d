/*
 * Exercises the player's garbage-collected strings: lazy concatenation, comparison by origin,
 * ranges, conversion from and to bytes, and case folding. A fake player supplies the collector,
 * the shared empty string and the legacy name table, and keeps them reachable through a root. Most
 * tests build strings through the fixture's helpers and read them back with text(), which flattens
 * a chain, or take(), which frees a converted copy. Strings carry an eight-bit or UTF-16 origin,
 * and many expectations turn on that rather than on the units. A last fixture repeats the chain
 * and folding work with a collection at every allocation.
 */
#include "memory/base/PlayerString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "memory/base/CStringUtil.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/internal/EncodingAlloc.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

// A stand-in player: its GC, one shared empty string and a tiny legacy name
// table, all reachable through a collector root.
class StringTestPlayer : public PlayerStringHost {
 public:
  explicit StringTestPlayer(GC* gc) : gc_(gc), root_(gc, &slots_, sizeof slots_) {
    // Created in the body, when the root already covers slots_, so the string is reachable as soon
    // as it is stored.
    slots_.empty = PlayerString::create(gc, nullptr, 0, StringOrigin::Utf16);
  }
  GC* playerStringGC() const override { return gc_; }
  PlayerString* emptyPlayerString() const override { return slots_.empty; }
  // Returns the first stored string with equal text, so later spellings share one object, or
  // stores the given one. A seventeenth distinct name finds the table full and gets null.
  PlayerString* internLegacyName(PlayerString* name) override {
    // Counts calls, including those that find an existing name, so 0 proves that the table was not
    // consulted.
    ++interned;
    for (int i = 0; i < slots_.count; ++i)
      if (playerStringEquals(slots_.names[i], name)) return slots_.names[i];
    if (slots_.count == kMaxNames) return nullptr;
    slots_.names[slots_.count++] = name;
    return name;
  }
  int interned = 0;

 private:
  static constexpr int kMaxNames = 16;
  // The root spans this whole block, so a pointer added here is covered without further
  // registration.
  struct Slots {
    PlayerString* empty = nullptr;
    PlayerString* names[kMaxNames] = {};
    int count = 0;
  };
  GC* gc_;
  Slots slots_;
  // Must stay declared after slots_: members are initialized in order, so the slots are already
  // null when the root registers them, and the root is gone before they are.
  CollectorRoot root_;
};

class PlayerStringTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    player_ = std::make_unique<StringTestPlayer>(gc());
  }
  void TearDown() override {
    // The player's root refers to the collector, so the player has to go before the base fixture
    // is torn down.
    player_.reset();
    TestGCFixture::TearDown();
  }
  PlayerString* utf16(const char16_t* units) { return PlayerString::create(gc(), units, utf16Length(units), StringOrigin::Utf16); }
  PlayerString* eightBit(const char16_t* units) {
    return PlayerString::create(gc(), units, utf16Length(units), StringOrigin::EightBit);
  }
  // Reading chars() joins a chained string in place, so a test that checks isFlat() must do so
  // before calling this.
  static std::u16string text(PlayerString* s) { return std::u16string(s->chars(), s->length()); }
  // Takes ownership of a converted buffer: copies it, then releases it through strmem. A null
  // result becomes the visible text "<null>", which std::string could not be built from directly.
  static std::string take(char* p) {
    std::string s = p ? p : "<null>";
    strmem::release(p);
    return s;
  }
  StringTestPlayer& player() { return *player_; }

 private:
  std::unique_ptr<StringTestPlayer> player_;
};

TEST_F(PlayerStringTest, PiecesJoinOnFirstRead) {
  PlayerString* s = utf16(u"ab");
  concatPlayerStrings(&s, utf16(u"cd"));
  // Keeps the four-unit chain that becomes the left piece of the next concatenation, to see
  // whether joining the outer one alters it.
  PlayerString* inner = s;
  concatPlayerStrings(&s, utf16(u"ef"));
  ASSERT_FALSE(s->isFlat());
  // The length, 2 + 2 + 2, is known while the text is still in pieces.
  EXPECT_EQ(s->length(), 6u);
  EXPECT_FALSE(inner->isFlat());
  EXPECT_EQ(text(s), u"abcdef");
  EXPECT_TRUE(s->isFlat());
  EXPECT_FALSE(inner->isFlat());  // other pieces of the chain stay as they are
  EXPECT_EQ(text(inner), u"abcd");
}

TEST_F(PlayerStringTest, LongChainSurvivesCollection) {
  PlayerString* s = utf16(u"0");
  std::u16string expected = u"0";
  for (int i = 1; i < 2000; ++i) {
    // One unit and a terminator; i = 1 gives 'b', and i = 26 wraps round to 'a'.
    const char16_t piece[] = {static_cast<char16_t>(u'a' + i % 26), 0};
    concatPlayerStrings(&s, utf16(piece));
    expected += piece;
  }
  // Runs while s is still a chain of 1,999 concatenations, so the collector must follow the links
  // all the way down to keep the early pieces.
  gc()->collect(true, true);
  EXPECT_EQ(text(s), expected);
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(PlayerStringTest, EmptySidesOfAConcatenation) {
  PlayerString* x = utf16(u"x");
  PlayerString* a = player().emptyPlayerString();
  concatPlayerStrings(&a, x);
  EXPECT_EQ(a, x);  // the object itself
  PlayerString* b = x;
  concatPlayerStrings(&b, player().emptyPlayerString());
  // An empty right side likewise leaves the pointer as it was, with no new string wrapped around
  // it.
  EXPECT_EQ(b, x);
}

TEST_F(PlayerStringTest, EightBitOriginDecidesComparison) {
  const char16_t accented[] = {'c', 'a', 'f', 0xE9, 0};
  // The units are identical, but 0xE9 is above 0x7F, so differing origins make the strings
  // unequal; the ASCII pair below compares equal despite them.
  EXPECT_NE(PlayerString::compare(eightBit(accented), utf16(accented)), 0);
  EXPECT_EQ(PlayerString::compare(eightBit(u"caf"), utf16(u"caf")), 0);
  EXPECT_EQ(PlayerString::compare(eightBit(accented), eightBit(accented)), 0);
  EXPECT_LT(PlayerString::compare(utf16(u"abc"), utf16(u"abd")), 0);
  PlayerString* e = player().emptyPlayerString();
  EXPECT_EQ(PlayerString::compare(e, utf16(u"")), 0);
  EXPECT_NE(PlayerString::compare(e, utf16(u"a")), 0);
  // Against null the result is the length of the string, here 3.
  EXPECT_EQ(PlayerString::compare(utf16(u"abc"), nullptr), 3);
  PlayerString* s = eightBit(accented);
  EXPECT_EQ(s->compareChars(accented, StringOrigin::EightBit), 0);
  EXPECT_EQ(s->compareChars(accented, StringOrigin::Utf16), 1);
  EXPECT_EQ(s->compareChars(nullptr, StringOrigin::Utf16), -1);
  // For a non-empty string, null and empty text both give -1; the empty string against "a" gives
  // 1. The sign therefore does not follow the usual ordering.
  EXPECT_EQ(s->compareChars(u"", StringOrigin::Utf16), -1);
  EXPECT_EQ(e->compareChars(u"a", StringOrigin::Utf16), 1);
  // The string's own buffer compares equal even under the other origin, although a separate array
  // with the same units gave 1 above.
  EXPECT_EQ(s->compareChars(s->chars(), StringOrigin::Utf16), 0);
  EXPECT_TRUE(playerStringEquals(utf16(u"q"), utf16(u"q")));
}

TEST_F(PlayerStringTest, CharCodeAtPastTheEnd) {
  // An index equal to the length gives 0 for eight-bit origin but NaN for UTF-16; a negative index
  // gives NaN even for eight-bit.
  EXPECT_EQ(eightBit(u"abc")->charCodeAt(3), 0);
  EXPECT_TRUE(std::isnan(utf16(u"abc")->charCodeAt(3)));
  EXPECT_TRUE(std::isnan(eightBit(u"abc")->charCodeAt(-1)));
  // The highest unit must come back as a positive number, neither sign-extended to -1 nor mistaken
  // for a missing one.
  EXPECT_EQ(playerStringCharCodeAt(utf16(u"\xFFFF"), 0), 65535);
}

TEST_F(PlayerStringTest, IndexOfUnitAndAsciiPrefix) {
  EXPECT_EQ(PlayerString::indexOfUnit(utf16(u"a:b"), u':', 0), 1);
  EXPECT_EQ(PlayerString::indexOfUnit(utf16(u"ab:"), u':', 0), -1);  // last unit counts as absent
  // The match is at index 3 and the search starts at 2, so a caller needing an absolute index has
  // to add the start back.
  EXPECT_EQ(PlayerString::indexOfUnit(utf16(u"x:y:z"), u':', 2), 1);  // counted from start
  // A start outside the string, on either side, finds nothing; it is not clamped.
  EXPECT_EQ(PlayerString::indexOfUnit(utf16(u"a:b"), u':', -4), -1);
  EXPECT_EQ(PlayerString::indexOfUnit(utf16(u"a:b"), u':', 9), -1);
  EXPECT_TRUE(PlayerString::startsWithAscii(utf16(u"xmlns:a"), "xmlns"));
  EXPECT_FALSE(PlayerString::startsWithAscii(utf16(u"xml"), "xmlns"));
  EXPECT_FALSE(PlayerString::startsWithAscii(utf16(u"XMLNS"), "xmlns"));
}

TEST_F(PlayerStringTest, SubstringWithinAndOutsideTheString) {
  PlayerString* hello = utf16(u"hello");
  // An end of -1 stands for the end of the string.
  EXPECT_EQ(text(PlayerString::substring(player(), hello, 1, -1)), u"ello");
  EXPECT_EQ(PlayerString::substring(player(), hello, 2, 2), player().emptyPlayerString());
  // Reversed bounds yield the shared empty string; they are not swapped.
  EXPECT_EQ(PlayerString::substring(player(), hello, 4, 2), player().emptyPlayerString());
  EXPECT_EQ(PlayerString::substring(player(), hello, 5, -1), player().emptyPlayerString());
  // Bounds outside the string are clamped: nothing outside it is read.
  EXPECT_EQ(text(PlayerString::substring(player(), hello, -3, 2)), u"he");
  EXPECT_EQ(text(PlayerString::substring(player(), hello, 1, 99)), u"ello");
  EXPECT_EQ(PlayerString::substring(player(), hello, 99, 200), player().emptyPlayerString());
  PlayerString* e8 = PlayerString::substring(player(), eightBit(u"abc"), 1, -1);
  // The piece keeps the origin of its source, which later comparisons depend on.
  EXPECT_TRUE(e8->isEightBit());
}

TEST_F(PlayerStringTest, RegionEqualsChecksItsRange) {
  PlayerString* s = utf16(u"prefix:name");
  EXPECT_TRUE(PlayerString::regionEquals(s, 0, 6, utf16(u"prefix")));
  // The end is exclusive and -1 means the string's length, so 7 to 11 covers the four units of
  // "name".
  EXPECT_TRUE(PlayerString::regionEquals(s, 7, -1, utf16(u"name")));
  EXPECT_FALSE(PlayerString::regionEquals(s, 7, -1, utf16(u"nam")));
  EXPECT_TRUE(PlayerString::regionEquals(s, 3, 3, player().emptyPlayerString()));
  // Starting exactly at the end, 11, is a valid empty region; it equals the empty string and
  // nothing longer.
  EXPECT_TRUE(PlayerString::regionEquals(s, 11, -1, player().emptyPlayerString()));
  EXPECT_FALSE(PlayerString::regionEquals(s, 11, -1, utf16(u"x")));
  // Ranges that leave the string answer false instead of reading past it.
  EXPECT_FALSE(PlayerString::regionEquals(s, -2, 3, utf16(u"abcde")));
  EXPECT_FALSE(PlayerString::regionEquals(s, 7, 40, utf16(u"name")));
  EXPECT_FALSE(PlayerString::regionEquals(s, 5, 2, utf16(u"abc")));
  // Mixed origin: equal for ASCII, unequal once a unit is above 0x7F.
  const char16_t accented[] = {'c', 'a', 'f', 0xE9, 0};
  PlayerString* e8 = eightBit(u"xcaf\x00E9");
  EXPECT_TRUE(PlayerString::regionEquals(e8, 1, 4, utf16(u"caf")));
  EXPECT_FALSE(PlayerString::regionEquals(e8, 1, 5, utf16(accented)));
  EXPECT_TRUE(PlayerString::regionEquals(e8, 1, 5, eightBit(accented)));
}

TEST_F(PlayerStringTest, FromCStringByVersion) {
  PlayerString* s = nullptr;
  // The last argument is the version: 6, 7 and 9 decode the bytes as UTF-8 here, while 5 takes
  // them as code-page text and marks the string eight-bit.
  makePlayerStringFromCString(&s, player(), "a\xC3", 7);  // cut-off final sequence dropped
  EXPECT_EQ(text(s), u"a");
  makePlayerStringFromCString(&s, player(), "caf\xC3\xA9", 6);
  EXPECT_EQ(text(s), u"caf\x00E9");
  EXPECT_FALSE(s->isEightBit());
  EXPECT_EQ(take(s->toNewCString()), "caf\xC3\xA9");

  makePlayerStringFromCString(&s, player(), "caf\xE9", 5);
  EXPECT_TRUE(s->isEightBit());
  EXPECT_EQ(text(s), u"caf\x00E9");
  EXPECT_EQ(take(s->toNewCString()), "caf\xE9");  // the code-page bytes it came from
  EXPECT_EQ(take(s->toNewUtf8()), "caf\xC3\xA9");

  makePlayerStringFromCString(&s, player(), "", 7);
  EXPECT_EQ(s, player().emptyPlayerString());
  // An empty string converts to a null pointer, not to an allocated "", so callers must be ready
  // for null.
  EXPECT_EQ(s->toNewCString(), nullptr);
  makePlayerStringFromCString(&s, player(), nullptr, 7);
  EXPECT_EQ(s, player().emptyPlayerString());

  // Past the stack buffer: decoded through a heap buffer.
  std::string longText;
  std::u16string expected;
  // The comma joins both appends into the single loop statement. Three bytes a turn make 900
  // bytes, against 300 units expected.
  for (int i = 0; i < 300; ++i) longText += "\xE2\x82\xAC", expected += u'\x20AC';
  makePlayerStringFromCString(&s, player(), longText.c_str(), 9);
  EXPECT_EQ(text(s), expected);
  EXPECT_EQ(take(s->toNewUtf8()), longText);
}

TEST_F(PlayerStringTest, CodePageOriginUnderADoubleByteSystemEncoding) {
  setSystemTextEncoding(SystemTextEncoding::Japanese);
  PlayerString* s = nullptr;
  makePlayerStringFromCString(&s, player(), "A\x82\xA0", 5);
  // Restored before the checks, as the setting is global. The original bytes must still come back,
  // so they cannot depend on the encoding in force at conversion time.
  setSystemTextEncoding(SystemTextEncoding::SingleByte);
  EXPECT_EQ(text(s), std::u16string(u"A\x82A0"));
  EXPECT_EQ(take(s->toNewCString()), "A\x82\xA0");
}

TEST_F(PlayerStringTest, FromUtf16ByVersion) {
  PlayerString* s = nullptr;
  // The version decides the origin for UTF-16 input too: 5 gives eight-bit and 6 gives UTF-16,
  // even for the same ASCII text.
  makePlayerStringFromUtf16(&s, player(), u"abc", 5);
  EXPECT_TRUE(s->isEightBit());
  makePlayerStringFromUtf16(&s, player(), u"abc", 6);
  EXPECT_FALSE(s->isEightBit());
  // The count is an upper limit: 2 cuts "abcdef" to "ab".
  makePlayerStringFromUtf16N(&s, player(), u"abcdef", 2, 8);
  EXPECT_EQ(text(s), u"ab");
  makePlayerStringFromUtf16N(&s, player(), u"ab\0cd", 5, 8);  // stops at a 0 unit
  EXPECT_EQ(text(s), u"ab");
  makePlayerStringFromUtf16(&s, player(), nullptr, 8);
  EXPECT_EQ(s, player().emptyPlayerString());
  makePlayerStringFromString(&s, player(), nullptr);
  EXPECT_EQ(s, player().emptyPlayerString());
  makeEmptyPlayerString(&s, player());
  EXPECT_EQ(s, player().emptyPlayerString());
}

TEST_F(PlayerStringTest, FromVmString) {
  // A stand-in VM String: a record of UTF-16 text read through the hook.
  struct Fake {
    std::u16string text;
  };
  VmStringTextAccess access;
  access.utf16Copy = [](String* s, int32_t* count) {
    const std::u16string& t = reinterpret_cast<Fake*>(s)->text;
    *count = static_cast<int32_t>(t.size());
    // Room for one unit more than the text, zeroed, so the copy ends in a terminator that memcpy
    // does not write: (5 + 1) * 2 = 12 bytes for the first string.
    auto* units = static_cast<char16_t*>(strmem::allocZeroed((t.size() + 1) * sizeof(char16_t)));
    std::memcpy(units, t.data(), t.size() * sizeof(char16_t));
    return units;
  };
  setVmStringTextAccess(access);
  Fake hello{u"h\x00E9llo"}, empty{u""};
  PlayerString* s = nullptr;
  makePlayerStringFromString(&s, player(), reinterpret_cast<String*>(&hello));
  EXPECT_EQ(text(s), u"h\x00E9llo");
  EXPECT_FALSE(s->isEightBit());
  makePlayerStringFromString(&s, player(), reinterpret_cast<String*>(&empty));
  EXPECT_EQ(s, player().emptyPlayerString());
  // The hook is global; left in place, it would read any later String as a Fake.
  setVmStringTextAccess(VmStringTextAccess{});
}

TEST_F(PlayerStringTest, CaseMapping) {
  PlayerString* s = utf16(u"ABC\x00C9");
  EXPECT_EQ(text(PlayerString::toLowerCase(s)), u"abc\x00E9");
  EXPECT_EQ(text(PlayerString::toUpperCase(utf16(u"abc\x00E9x"))), u"ABC\x00C9X");
  PlayerString* e = player().emptyPlayerString();
  // With nothing to map, the same object is returned instead of a new empty string.
  EXPECT_EQ(PlayerString::toLowerCase(e), e);
  EXPECT_TRUE(PlayerString::toLowerCase(eightBit(u"AB"))->isEightBit());
  EXPECT_EQ(text(s), u"ABC\x00C9");  // the original is untouched
}

TEST_F(PlayerStringTest, FoldCaseInternsTheLowerCaseTwin) {
  PlayerString* lower = utf16(u"name");
  lower->foldCase(player());
  // Text that is already lower-case ASCII is its own twin, so the table is not asked.
  EXPECT_EQ(lower->folded(), lower);
  EXPECT_EQ(player().interned, 0);

  PlayerString* upper = utf16(u"NaMe");
  upper->foldCase(player());
  PlayerString* twin = upper->folded();
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(text(twin), u"name");
  // The twin points to itself, so folding it again leads nowhere else.
  EXPECT_EQ(twin->folded(), twin);
  PlayerString* other = utf16(u"NAME");
  other->foldCase(player());
  EXPECT_EQ(other->folded(), twin);  // one interned twin for every spelling

  PlayerString* accented = utf16(u"caf\x00E9");  // a unit above 0x7F always folds through the table
  accented->foldCase(player());
  // The text is already lower case, yet its twin is a separate object: the shortcut taken for
  // "name" covers ASCII alone.
  EXPECT_NE(accented->folded(), accented);
}

TEST_F(PlayerStringTest, BuilderAppendsFlattenedUnits) {
  PlayerString* s = utf16(u"ab");
  concatPlayerStrings(&s, utf16(u"cd"));
  Utf16Builder b(1);
  // s is still a chain here, so the builder has to flatten it before copying; the five units also
  // outgrow the size of 1 it was given.
  b.appendPlayerString(s);
  b.append(u'!');
  EXPECT_EQ(std::u16string(b.units(), b.count()), u"abcd!");
}

TEST_F(PlayerStringTest, Utf8FormIsCached) {
  PlayerString* s = utf16(u"\xD83D\xDE00");
  EXPECT_EQ(take(s->toNewUtf8()), "\xF0\x9F\x98\x80");
  // take() has already released the first result, so this call must return memory of its own. The
  // surrogate pair becomes one four-byte sequence, not two of three bytes.
  EXPECT_EQ(take(s->toNewCString()), "\xF0\x9F\x98\x80");
}

// Every allocation runs a full collection: pieces reachable only through
// their chain (and folded twins only through their strings) must survive.
class PlayerStringGreedyTest : public PlayerStringTest {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GCMode::Greedy;
    return c;
  }
};

TEST_F(PlayerStringGreedyTest, ChainsAndTwinsSurviveCollections) {
  PlayerString* s = utf16(u"start");
  std::u16string expected = u"start";
  for (int i = 0; i < 60; ++i) {
    const char16_t piece[] = {u'-', static_cast<char16_t>(u'A' + i % 26), 0};
    // The allocations here each trigger a collection while the older pieces hang on nothing but
    // the chain in s.
    concatPlayerStrings(&s, utf16(piece));
    expected += piece;
  }
  s->foldCase(player());
  (void)utf16(u"garbage");
  EXPECT_EQ(text(s), expected);
  PlayerString* twin = s->folded();
  (void)utf16(u"more garbage");
  // 5 units of "start" plus 60 pieces of 2 make 125. The twin is read after one more allocation,
  // and so after one more collection.
  EXPECT_EQ(twin->length(), expected.size());
  EXPECT_EQ(take(s->toNewUtf8()).substr(0, 7), "start-A");
  // Guards the test itself: without a collection per allocation, the loop would prove little.
  EXPECT_GT(stats().cycles, 60u);
}

}  // namespace
}  // namespace qz
