// Glyph run editing: substitutions, ligatures with their components,
// removals, moves, splices and their restoration, nesting; each checked on
// the entries, the character map and the blocks the run owns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;
using namespace GlyphBits;

// Builds small runs from letters, edits them through the static functions of GlyphRun and compares
// the results with hand-worked values. A fresh five-letter run is made before a test body and
// destroyed after it, when the allocator must hold no live block, so an edit that drops or keeps a
// block too many fails even if its glyphs are right. Results are read back as a string of glyphs
// and as a list of character positions. Runs that a test makes itself have to be destroyed by that
// test, while the fixture frees whatever its own pointer holds at the end.
struct EditFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  void SetUp() override { run = makeRun(u"abcde", 0); }
  GlyphRun* makeRun(std::u16string_view text, int32_t charIndex) {
    uint32_t error = 0;
    GlyphRun* r = GlyphRun::create(allocator, &error, 0);
    GlyphRun::appendText(r, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, charIndex);
    // The map has one slot more than the run has entries, the last for the end, hence the
    // inclusive bound. With the boundary bit set on each slot, every letter starts its own
    // cluster; tests that need a longer cluster clear the bit again.
    for (int32_t i = 0; i <= r->count; ++i) r->charMap[i].position |= kAtomBoundary;
    return r;
  }
  // Works because appended text leaves the code point in the glyph field, so ASCII letters read
  // back as themselves. Substituted glyphs must stay within char for the same reason.
  std::string glyphs(const GlyphRun* r = nullptr) const {
    if (r == nullptr) r = run;
    std::string s;
    for (int32_t i = 0; i < r->count; ++i) s += static_cast<char>(r->entries[i].glyph);
    return s;
  }
  // The mask drops the flag bits stored beside the index, so boundary bits are not compared here.
  // The list has count + 1 values, ending with the index past the last character.
  std::vector<uint32_t> positions() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i <= run->count; ++i) out.push_back(run->charMap[i].position & kCharIndexMask);
    return out;
  }
  void TearDown() override {
    GlyphRun::destroy(run);
    EXPECT_EQ(allocator.liveBlocks(), 0) << "the run leaked blocks";
  }
};

TEST_F(EditFixture, SubstituteMany) {
  const uint32_t one[] = {'X'};
  GlyphRun::substituteMany(run, 1, one, 1);
  EXPECT_EQ(glyphs(), "aXcde");
  EXPECT_EQ(run->count, 5);

  GlyphRun::setBaselineShift(run, 1, 77);
  GlyphRun::ligate(run, 0, 2, 'L');  // gives entry 0 components, kept off the copies below
  ASSERT_EQ(glyphs(), "Lcde");
  GlyphRun::setBaselineShift(run, 0, 55);
  const uint32_t three[] = {'P', 'Q', 'R'};
  // Two glyphs are added, so the map grows from five slots to seven. The first glyph keeps the
  // ligature's two characters (0 up to 2) and the other two stand for none.
  GlyphRun::substituteMany(run, 0, three, 3);
  EXPECT_EQ(glyphs(), "PQRcde");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 0, 0, 2, 3, 4, 5}));
  for (int32_t k = 1; k <= 2; ++k) {
    // Compared without the mask, so a boundary bit left on an inserted glyph would fail as well as
    // a nonzero index.
    EXPECT_EQ(run->charMap[k].position, 0u) << "no character, no boundary, not a character start";
    EXPECT_EQ(run->charMap[k].charFlags & 0x30, 0x10) << "no break";
    EXPECT_EQ(run->charMap[k].charFlags & 0xF, 0xF) << "every ligature";
    EXPECT_EQ((run->charMap[k].charFlags >> 7) & 3, 1) << "kerning on";
    EXPECT_EQ(run->charMap[k].charFlags & (1 << 9), 0);
    ASSERT_TRUE(GlyphRun::hasOwnExtras(run, k));
    EXPECT_EQ(run->entries[k].extras->baselineShift, 55) << "the extras' values are shared";
    EXPECT_EQ(run->entries[k].extras->components, nullptr) << "but not the components";
  }
  EXPECT_NE(run->entries[0].extras->components, nullptr);
}

// Several substitutions at once leave the run as the same substitutions one at a time, from the back: the
// first and last entries, neighbours, one-for-one, two and three glyphs, entries with their own extras.
TEST_F(EditFixture, SubstituteSeveralIsSubstituteManyAtEach) {
  struct Case {
    std::vector<int32_t> indexes;
    std::vector<int32_t> counts;
  };
  const Case cases[] = {{{0}, {2}},          {{11}, {3}},          {{0, 11}, {3, 2}},      {{3, 4, 5}, {2, 3, 1}},
                        {{1, 6, 9}, {2, 2, 2}}, {{2, 7}, {1, 1}}, {{0, 1, 2, 3}, {3, 3, 3, 3}},
                        {{2, 4, 10}, {2, 3, 2}}};
  for (const Case& c : cases) {
    GlyphRun* runs[2] = {makeRun(u"abcdefghijkl", 0), makeRun(u"abcdefghijkl", 0)};
    for (GlyphRun* r : runs) {
      GlyphRun::setBaselineShift(r, 4, 40);
      GlyphRun::setSpaceBefore(r, 11, 7);
    }
    std::vector<uint32_t> parts;
    // Three glyph slots are reserved per substitution whatever its count: k = 0 gets A B C and k =
    // 1 gets D E F. With indexes {0, 11} and counts {3, 2}, F goes unused and the result is
    // "ABCbcdefghijkDE", 12 + 2 + 1 = 15 glyphs.
    for (size_t k = 0; k < c.indexes.size(); ++k)
      for (uint32_t j = 0; j < 3; ++j) parts.push_back('A' + 3 * static_cast<uint32_t>(k) + j);
    const int32_t added = GlyphRun::substituteSeveral(runs[0], c.indexes.data(), static_cast<int32_t>(c.indexes.size()),
                                                      parts.data(), c.counts.data());
    int32_t expectedAdded = 0;
    // Back to front, since a substitution that adds glyphs shifts the entries behind it; the
    // indexes still to be handled stay valid.
    for (size_t k = c.indexes.size(); k-- > 0;) {
      GlyphRun::substituteMany(runs[1], c.indexes[k], parts.data() + 3 * k, c.counts[k]);
      expectedAdded += c.counts[k] - 1;
    }
    EXPECT_EQ(added, expectedAdded);
    EXPECT_EQ(glyphs(runs[0]), glyphs(runs[1]));
    ASSERT_EQ(runs[0]->count, runs[1]->count);
    for (int32_t i = 0; i <= runs[0]->count; ++i) {
      EXPECT_EQ(runs[0]->charMap[i].position, runs[1]->charMap[i].position) << i;
      EXPECT_EQ(runs[0]->charMap[i].charFlags, runs[1]->charMap[i].charFlags) << i;
      // The end slot exists in the map only, so the loop leaves before it reads an entry at count.
      if (i == runs[0]->count) break;
      EXPECT_EQ(runs[0]->entries[i].flags, runs[1]->entries[i].flags) << i;
      EXPECT_EQ(GlyphRun::hasOwnExtras(runs[0], i), GlyphRun::hasOwnExtras(runs[1], i)) << i;
      EXPECT_EQ(runs[0]->entries[i].extras->baselineShift, runs[1]->entries[i].extras->baselineShift) << i;
      EXPECT_EQ(runs[0]->entries[i].extras->spaceBefore, runs[1]->entries[i].extras->spaceBefore) << i;
    }
    for (GlyphRun* r : runs) GlyphRun::destroy(r);
  }
}

TEST_F(EditFixture, LigateRecordsComponentsAtBoundaries) {
  run->charMap[4].position &= ~kAtomBoundary;  // entry 4 continues entry 3's cluster
  run->entries[3].flags |= kReplacedControl;
  // The end index is exclusive: c, d and e become one glyph that covers characters 2 up to 5.
  GlyphRun::ligate(run, 2, 5, 'L');
  EXPECT_EQ(glyphs(), "abL");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 1, 2, 5}));
  const uint32_t* components = run->entries[2].extras->components;
  ASSERT_NE(components, nullptr);
  // One boundary inside (before entry 3): d = 1; {visible c, position of d}, then d and e's visibility.
  ASSERT_EQ(components[0], 1u);
  EXPECT_EQ(components[1], 1u);
  EXPECT_EQ(components[2] & kCharIndexMask, 3u);
  EXPECT_EQ(components[3], 1u) << "d was a replaced control, e is visible";

  // A ligature over entries without inner boundaries records nothing.
  GlyphRun* plain = makeRun(u"xyz", 0);
  plain->charMap[1].position &= ~kAtomBoundary;
  plain->charMap[2].position &= ~kAtomBoundary;
  // Only one of the three entries is zero width, so the ligature must come out with the flag
  // cleared.
  plain->entries[0].flags |= kZeroWidth;
  GlyphRun::ligate(plain, 0, 3, 'W');
  EXPECT_EQ(plain->count, 1);
  EXPECT_FALSE(GlyphRun::hasOwnExtras(plain, 0));
  EXPECT_EQ(plain->entries[0].flags & kZeroWidth, 0u) << "zero width only when every component was";
  GlyphRun::destroy(plain);
}

TEST_F(EditFixture, LigatingALigatureMergesItsComponents) {
  GlyphRun::ligate(run, 0, 2, 'F');  // f i
  // The first ligature holds one inner boundary, at character 1; joining c adds the one at
  // character 2. The merged record therefore counts two, with positions in words 2 and 4 and a
  // visibility word after each.
  GlyphRun::ligate(run, 0, 2, 'G');  // (f i) c
  const uint32_t* components = run->entries[0].extras->components;
  ASSERT_NE(components, nullptr);
  ASSERT_EQ(components[0], 2u);
  EXPECT_EQ(components[2] & kCharIndexMask, 1u);
  EXPECT_EQ(components[4] & kCharIndexMask, 2u);
  EXPECT_EQ(glyphs(), "Gde");
}

TEST_F(EditFixture, LigateSparseKeepsTheGlyphsBetween) {
  const int32_t indexes[] = {2, 4};
  // The ligature takes the slot of the first index, and d, which lies between the members, follows
  // it with its own position 3.
  GlyphRun::ligateSparse(run, indexes, 2, 'S');
  EXPECT_EQ(glyphs(), "abSd");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 1, 2, 3, 5}));
  const uint32_t* components = run->entries[2].extras->components;
  ASSERT_NE(components, nullptr);
  EXPECT_EQ(components[0], 2u) << "the span 2-4 holds two boundaries";
}

TEST_F(EditFixture, SparseLigaturesRefuseComponentRecordsPastTheLimit) {
  // Each sparse ligature counts the components of the glyphs between its
  // members again; a record past 65,536 components is refused, not wrapped.
  ASSERT_TRUE(GlyphRun::materializeExtras(run, 1));
  const uint32_t d = 1u << 16;
  // A record of d boundaries takes 2d + 2 words: the count, the first visibility, then a position
  // and a visibility for each boundary. It comes from the run's allocator because the run frees
  // it.
  auto* components = static_cast<uint32_t*>(engineAllocateArray(allocator, 2 * d + 2, sizeof(uint32_t)));
  ASSERT_NE(components, nullptr);
  components[0] = d;
  for (uint32_t k = 1; k < 2 * d + 2; ++k) components[k] = 1;
  run->entries[1].extras->components = components;
  // Entry 1 lies between the two members, so its 65,536 components are counted on top of the
  // span's own boundaries.
  const int32_t indexes[] = {0, 2};
  GlyphRun::ligateSparse(run, indexes, 2, 'S');
  EXPECT_EQ(run->error & 0xFF, 1u);
  EXPECT_EQ(run->count, 5) << "nothing was removed";
}

TEST_F(EditFixture, RemoveGlyph) {
  GlyphRun::removeGlyph(run, 0);
  EXPECT_EQ(glyphs(), "bcde");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 2, 3, 4, 5})) << "the run keeps its first character index";
  // Index 2 is now d, as the first removal shifted the entries down.
  GlyphRun::removeGlyph(run, 2);
  EXPECT_EQ(glyphs(), "bce");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 2, 4, 5})) << "d's character joins c";
}

TEST_F(EditFixture, MoveGlyphs) {
  GlyphRun::moveGlyphs(run, 1, 2, 1);
  GlyphRun::moveGlyphs(run, 1, 3, 2);
  EXPECT_EQ(glyphs(), "abcde") << "a target inside the range changes nothing";
  // Slots do not simply carry their glyph's old index along: the first slot of the disturbed
  // stretch keeps its index, 1 here and 0 in the move below, and the slots after the stretch are
  // untouched.
  GlyphRun::moveGlyphs(run, 3, 4, 1);  // d before b
  EXPECT_EQ(glyphs(), "adbce");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 1, 2, 2, 4, 5}));
  // The old run has to go before the pointer is overwritten, or its blocks would still be live at
  // the end.
  GlyphRun::destroy(run);
  run = makeRun(u"abcde", 0);
  // The target is counted in the run before the move: 4 means before e, so a and b end up in slots
  // 2 and 3.
  GlyphRun::moveGlyphs(run, 0, 2, 4);  // a b before e
  EXPECT_EQ(glyphs(), "cdabe");
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 3, 2, 1, 4, 5}));
}

TEST_F(EditFixture, SpliceAndRestore) {
  GlyphRun* hyphenated = makeRun(u"XY-", 10);
  GlyphRun::setBaselineShift(hyphenated, 0, 9);
  // Three entries replace b and c, and the return value is the change in count, 3 - 2 = 1. Indexes
  // past the splice must be shifted by it, which is why d and e are entries 4 and 5 below.
  int32_t delta = GlyphRun::spliceRange(run, 1, 3, hyphenated, 0, 3);
  EXPECT_EQ(delta, 1);
  EXPECT_EQ(glyphs(), "aXY-de");
  EXPECT_EQ(run->lastSpliceIndex, 1);
  EXPECT_EQ(run->entries[1].extras->spliceLength, 3);
  EXPECT_EQ(run->entries[1].extras->baselineShift, 9) << "the moved entry owns its extras now";
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 1, 11, 12, 3, 4, 5})) << "map[at] keeps its position";
  GlyphRun::destroy(hyphenated);

  // A second splice later in the run, then both undone from the start.
  GlyphRun* second = makeRun(u"Z", 20);
  EXPECT_EQ(GlyphRun::spliceRange(run, 4, 6, second, 0, 1), -1);
  GlyphRun::destroy(second);
  EXPECT_EQ(glyphs(), "aXY-Z");
  EXPECT_EQ(run->lastSpliceIndex, 4);
  EXPECT_EQ(GlyphRun::restoreSplice(run, 4, false), 1);
  EXPECT_EQ(glyphs(), "aXY-de");
  EXPECT_EQ(run->lastSpliceIndex, 1) << "falls back to the nearest earlier splice";
  // Puts back b and c for the three spliced entries, hence -1. With no splice left, the last
  // splice index becomes -1.
  EXPECT_EQ(GlyphRun::restoreSplicesFrom(run, 0), -1);
  EXPECT_EQ(glyphs(), "abcde");
  EXPECT_EQ(run->count, 5);
  EXPECT_EQ(run->lastSpliceIndex, -1);
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(EditFixture, NestRange) {
  GlyphRun::setBaselineShift(run, 1, 4);
  // Three entries turn into one, so 5 - 3 + 1 = 3 remain. The nested run keeps character indexes
  // of the whole text, its end slot being 4, not 3.
  GlyphRun::nestRange(run, 1, 4);
  EXPECT_EQ(run->count, 3);
  ASSERT_EQ(GlyphRun::kind(run, 1), kKindNested);
  GlyphRun* nested = GlyphRun::nestedRun(run, 1);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(glyphs(nested), "bcd");
  EXPECT_EQ(nested->charMap[3].position & kCharIndexMask, 4u);
  EXPECT_EQ(GlyphRun::nestedCount(run, 1), 3);
  EXPECT_EQ(run->entries[1].extras->baselineShift, 4) << "a copy of the first nested entry's extras";
  // The two runs must not point to the same extras, as each releases its own.
  EXPECT_NE(run->entries[1].extras, nested->entries[0].extras);
  EXPECT_EQ(positions(), (std::vector<uint32_t>{0, 1, 4, 5}));
}

TEST_F(EditFixture, FailedRunIsNotEdited) {
  GlyphRun::setError(run, 0x0103);
  const uint32_t two[] = {'P', 'Q'};
  GlyphRun::substituteMany(run, 0, two, 2);
  GlyphRun::ligate(run, 0, 3, 'L');
  GlyphRun::removeGlyph(run, 0);
  GlyphRun::nestRange(run, 0, 2);
  EXPECT_EQ(glyphs(), "abcde");
}

TEST_F(EditFixture, OutOfMemoryStopsWithTheRunWhole) {
  // Without extras of its own on entry 0 there would be nothing to copy for the two added glyphs,
  // and the failure would not be reached.
  GlyphRun::setBaselineShift(run, 0, 3);
  allocator.failAfter(3);  // the room (two blocks) and one copy of the extras are had, the second copy is not
  const uint32_t three[] = {'P', 'Q', 'R'};
  GlyphRun::substituteMany(run, 0, three, 3);
  EXPECT_EQ(run->error & 0xFF, 1u);
  // The two entries were already added when the copy failed and they stay, so each must still
  // point to some extras for later reads and for the destruction of the run.
  EXPECT_EQ(run->count, 7);
  for (int32_t i = 0; i < run->count; ++i) EXPECT_NE(run->entries[i].extras, nullptr);
  allocator.failAfter(-1);
}

}  // namespace
}  // namespace qz::textengine
