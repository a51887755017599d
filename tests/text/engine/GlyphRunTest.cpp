// The glyph run store: creation, appending UTF-16 text, extras that stay
// shared until a value changes, cluster and run searches, and the boundary
// index behind atom and word navigation.

#include <gtest/gtest.h>

#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;
using namespace GlyphBits;

// Exercises the glyph run through its static functions and then reads the raw words of its entries
// and character map. The fixture gives each test a fresh run on a counting allocator, and its
// teardown destroys the run and expects no live blocks, so whatever a test hangs on the run must
// be freed along with it. Tests append text first, then poke flags or call setters, then search or
// read back. The character map holds one item more than the entries: the end entry at index count,
// which gives the character index just past the text.
struct RunFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  void SetUp() override {
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(error, 0u);
  }
  void TearDown() override {
    GlyphRun::destroy(run);
    EXPECT_EQ(allocator.liveBlocks(), 0) << "the run leaked blocks";
  }
  // Passes the whole view as the range from 0 to its size; charIndex is the index given to its
  // first unit. Nothing is checked here, so a failed append shows only in the run's error and
  // count.
  void append(std::u16string_view text, int32_t charIndex) {
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, charIndex);
  }
  // Marks atom boundaries (and word boundaries where `words` has a '|') before the given entries.
  void markBoundaries(const char* atoms, const char* words) {
    // The marks are OR-ed in and never cleared, and the position in the string is the map index. A
    // string as long as the text leaves the end entry unmarked; one character more marks it too,
    // as "||||||" does for five letters.
    for (int32_t i = 0; atoms[i] != '\0'; ++i)
      if (atoms[i] == '|') run->charMap[i].position |= kAtomBoundary;
    for (int32_t i = 0; words[i] != '\0'; ++i)
      if (words[i] == '|') run->charMap[i].position |= kWordBoundary;
  }
};

TEST_F(RunFixture, NewRunHasOnlyTheEndEntry) {
  EXPECT_EQ(run->count, 0);
  EXPECT_EQ(run->capacity, 1);
  EXPECT_EQ(run->charMap[0].position, 0u);
  EXPECT_EQ(run->charMap[0].charFlags, 0x103);
  EXPECT_EQ(run->lastSpliceIndex, -1);
  append(u"", 5);  // an empty range changes nothing, not even the end entry
  EXPECT_EQ(run->count, 0);
  EXPECT_EQ(run->charMap[0].position, 0u);
}

TEST_F(RunFixture, AppendTextMapsCodePointsToCharacterIndices) {
  // The emoji is one entry but two UTF-16 units, and indices count units: 'a' gets 10, the emoji
  // 11, and the end entry 11 + 2 = 13.
  append(u"a\U0001F600", 10);
  ASSERT_EQ(run->count, 2);
  EXPECT_EQ(run->entries[0].glyph, 0x61u);
  EXPECT_EQ(run->entries[1].glyph, 0x1F600u);
  EXPECT_EQ(run->charMap[0].position, kStartsCharacter | 10);
  EXPECT_EQ(run->charMap[1].position, kStartsCharacter | 11);
  EXPECT_EQ(run->charMap[2].position, kStartsCharacter | 13);
  for (int32_t i = 0; i < 2; ++i) {
    const GlyphEntry& e = run->entries[i];
    EXPECT_EQ(e.flags, 0u);
    EXPECT_EQ(e.pointSize, 2048u);
    EXPECT_EQ(e.flags2, 0x000FF003u);
    EXPECT_EQ(e.extras, &GlyphRun::defaultExtras());
    EXPECT_EQ(run->charMap[i].charFlags, 0x103);
  }
  // A second element continues after the first.
  append(u"bc", 13);
  ASSERT_EQ(run->count, 4);
  // 'b' took over map item 2, the former end entry at 13, so 'c' stands at 14 and the new end
  // entry at 15.
  EXPECT_EQ(run->charMap[3].position, kStartsCharacter | 14);
  EXPECT_EQ(run->charMap[4].position, kStartsCharacter | 15);
  EXPECT_EQ(run->capacity, 4) << "reserve grows to exactly what is needed";
}

TEST_F(RunFixture, MalformedTextAppendsNothingAndSticks) {
  append(u"ab", 0);
  // A high surrogate followed by a letter instead of a low surrogate. The valid 'x' before it is
  // dropped as well, because the append takes all of the text or none of it.
  const char16_t bad[] = {u'x', char16_t(0xD800), u'y'};
  append(std::u16string_view(bad, 3), 2);
  EXPECT_EQ(run->error & 0xFF, 3u);
  EXPECT_EQ((run->error >> 8) & 0xFF, 29u);
  EXPECT_EQ(run->count, 2);
  // The end entry still closes "ab" at 2, so the earlier text stays consistent after the failure.
  EXPECT_EQ(run->charMap[2].position, kStartsCharacter | 2);
  uint32_t first = run->error;
  append(u"cd", 2);  // a failed run takes no more text
  EXPECT_EQ(run->count, 2);
  EXPECT_EQ(run->error, first);
}

TEST_F(RunFixture, ExtrasStaySharedUntilAValueChanges) {
  append(u"abcd", 0);
  // Taken after the append, so that the comparison below sees only blocks the setters allocate.
  int64_t before = allocator.liveBlocks();
  GlyphRun::setBaselineShift(run, 0, 0);
  GlyphRun::setPlacement(run, 0, 0, 0, 700, 0);  // advance lives in the entry
  // Both baselines travel in one 64-bit value, here 3 in byte 4 and 3 in byte 5. These equal the
  // defaults, so no own record is made.
  GlyphRun::setBaselines(run, 0, uint64_t(3) << 40 | uint64_t(3) << 32);
  GlyphRun::addPlacement(run, 0, 0, 0, 5, 0);
  GlyphRun::setTrackingLeft(run, 0, 0);
  EXPECT_EQ(allocator.liveBlocks(), before);
  EXPECT_FALSE(GlyphRun::hasOwnExtras(run, 0));
  // setPlacement stored 700 and addPlacement added 5 to it, both without needing a record of the
  // entry's own.
  EXPECT_EQ(run->entries[0].advance, 705);
  EXPECT_EQ(run->trackingSet, 0);

  GlyphRun::setPlacement(run, 1, 0, 0, 1, 0);
  GlyphRun::setBaselineOffset(run, 1, -40);  // a fresh record with every other field at its default
  ASSERT_TRUE(GlyphRun::hasOwnExtras(run, 1));
  const GlyphExtras& own = *run->entries[1].extras;
  EXPECT_EQ(own.baselineOffset, -40);
  EXPECT_EQ(own.alignmentBaseline, 3);
  EXPECT_EQ(own.dominantBaseline, 3);
  EXPECT_EQ(own.attachCount, 1);
  EXPECT_EQ(own.xOffset, 0);
  EXPECT_EQ(GlyphRun::defaultExtras().baselineOffset, 0) << "the shared record is never written";

  GlyphRun::addPlacement(run, 2, 0, 7, 0, 0);
  EXPECT_EQ(run->entries[2].extras->yOffset, 7);
  EXPECT_EQ(run->entries[2].flags2 & kChainAnchor, 0u);
}

TEST_F(RunFixture, TrackingMarksTheRunForAnyNonzeroValue) {
  append(u"ab", 0);
  GlyphRun::setTrackingRight(run, 0, 0);
  EXPECT_EQ(run->trackingSet, 0);
  GlyphRun::setTrackingRight(run, 0, 12);
  EXPECT_EQ(run->trackingSet, 1);
  // Cleared by hand while the stored tracking stays 12, so only the next call can set the mark
  // again.
  run->trackingSet = 0;
  GlyphRun::setTrackingRight(run, 0, 12);  // equal to the stored value: still marks
  EXPECT_EQ(run->trackingSet, 1);
}

TEST_F(RunFixture, AllocationFailureSetsOutOfMemoryAndKeepsTheValue) {
  append(u"ab", 0);
  // The next allocation fails. The setter needs one because 100 differs from the shared record's
  // 0; on failure the entry goes on pointing at the shared record.
  allocator.failAfter(0);
  GlyphRun::setSpaceBefore(run, 0, 100);
  EXPECT_EQ(run->error & 0xFF, 1u);
  EXPECT_FALSE(GlyphRun::hasOwnExtras(run, 0));
  EXPECT_EQ(run->entries[0].extras->spaceBefore, 0);
  append(u"cd", 2);
  EXPECT_EQ(run->count, 2);
  allocator.failAfter(-1);
}

TEST(GlyphRunCreateTest, FailedCreateReportsOutOfMemoryOnce) {
  TestEngineAllocator allocator;
  // Each n lets that many allocations succeed before one fails, so creation is stopped at its
  // first, second and third allocation, and the blocks already obtained must be given back.
  for (int64_t n = 0; n < 3; ++n) {
    allocator.failAfter(n);
    uint32_t error = 0;
    EXPECT_EQ(GlyphRun::create(allocator, &error, 0), nullptr);
    EXPECT_EQ(error & 0xFF, 1u);
    uint32_t earlier = 0x1234;
    // The returned pointer is dropped, so the zero block count below also relies on this second
    // creation failing and cleaning up.
    GlyphRun::create(allocator, &earlier, 0);
    EXPECT_EQ(earlier, 0x1234u) << "an earlier error is kept";
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
}

TEST_F(RunFixture, ClusterAndRunSearches) {
  append(u"abcdef", 0);
  // Clusters start at entries 0, 3 and 5, giving [0, 3), [3, 5) and [5, 6). The end entry is
  // unmarked, so the last cluster ends at the limit.
  markBoundaries("|..|.|", "");
  // Two distinct addresses are enough here: the expected font runs, [0, 4) and [4, 6), follow from
  // which entries hold the same pointer.
  int dummyFontA = 0, dummyFontB = 0;
  for (int32_t i = 0; i < 6; ++i) run->entries[i].attachment2 = i < 4 ? &dummyFontA : &dummyFontB;
  run->entries[2].pointSize = 4096;
  struct Row {
    int32_t index, limit, start, end, fontEnd, sizeEnd;
  };
  // The limit cuts the ends but not the start: {1, 2} still starts at 0 while its three ends stop
  // at 2. A result is always past the index, so {4, 4} gives 5 although the limit is 4.
  const Row rows[] = {
      {0, 6, 0, 3, 4, 2}, {1, 6, 0, 3, 4, 2}, {2, 6, 0, 3, 4, 3}, {3, 6, 3, 5, 4, 6},
      {4, 6, 3, 5, 6, 6}, {5, 6, 5, 6, 6, 6}, {1, 2, 0, 2, 2, 2}, {4, 4, 3, 5, 5, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index * 10 + r.limit);
    EXPECT_EQ(GlyphRun::clusterStart(run, r.index), r.start);
    EXPECT_EQ(GlyphRun::clusterEnd(run, r.index, r.limit), r.end);
    EXPECT_EQ(GlyphRun::fontRunEnd(run, r.index, r.limit), r.fontEnd);
    EXPECT_EQ(GlyphRun::sizeRunEnd(run, r.index, r.limit), r.sizeEnd);
  }
  run->charMap[0].position &= ~kAtomBoundary;
  EXPECT_EQ(GlyphRun::clusterStart(run, 2), 0) << "the walk stops at the first entry";
}

TEST_F(RunFixture, BoundarySearches) {
  // "ab cd" at character index 100: atoms before every character and the end, words at 0, 3 and the end.
  append(u"ab cd", 100);
  // Six marks for five characters: the sixth falls on the end entry, which makes 105 a boundary as
  // well.
  markBoundaries("||||||", "|..|.|");
  struct Row {
    int32_t charIndex;
    bool words;
    int32_t next, previous;
  };
  // Both searches are strict, so a boundary never finds itself: from 103 by words the answers are
  // 105 and 100. Indices outside 100 to 105 give -1 both ways, even though 99 has boundaries after
  // it.
  const Row rows[] = {
      {100, false, 101, -1}, {101, false, 102, 100}, {104, false, 105, 103}, {105, false, -1, 104},
      {99, false, -1, -1},   {106, false, -1, -1},   {100, true, 103, -1},   {101, true, 103, 100},
      {103, true, 105, 100}, {104, true, 105, 103},  {105, true, -1, 103},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.charIndex * 2 + r.words);
    EXPECT_EQ(GlyphRun::nextBoundary(run, r.charIndex, r.words), r.next);
    EXPECT_EQ(GlyphRun::previousBoundary(run, r.charIndex, r.words), r.previous);
  }
}

TEST_F(RunFixture, BoundarySearchNeedsTwoValues) {
  append(u"a", 0);
  run->charMap[0].position |= kAtomBoundary;  // the end entry carries no boundary: one value
  EXPECT_EQ(GlyphRun::nextBoundary(run, 0, false), -1);
  // Boundary 0 does lie before 1, yet the answer is -1, since a single value is not enough for a
  // search in either direction.
  EXPECT_EQ(GlyphRun::previousBoundary(run, 1, false), -1);
}

TEST_F(RunFixture, BoundariesInsideLigaturesAndNestedRuns) {
  // Entry 0 "f", entry 1 a ligature standing for 1..3 with a component boundary at 2,
  // entry 2 a nested run over 3..5, end at 5.
  append(u"fx", 0);
  markBoundaries("|||", "");
  // Replaces the position outright, moving the start of the next entry from 2 to 3 so that entry 1
  // spans characters 1 and 2.
  run->charMap[2].position = kStartsCharacter | kAtomBoundary | 3;
  // The entry needs a record of its own before components is assigned, otherwise the write would
  // land in the record shared by all default entries.
  ASSERT_TRUE(GlyphRun::materializeExtras(run, 1));
  auto* components = static_cast<uint32_t*>(engineAllocateArray(allocator, 4, sizeof(uint32_t)));
  components[0] = 1;
  components[1] = 1;
  components[2] = kAtomBoundary | 2;
  components[3] = 1;
  // The run owns the array from here on. It must come from the run's allocator, because destroying
  // the run has to free it for the teardown count to reach zero.
  run->entries[1].extras->components = components;

  uint32_t error = 0;
  GlyphRun* nested = GlyphRun::create(allocator, &error, 0);
  const char16_t inner[] = u"yz";
  GlyphRun::appendText(nested, reinterpret_cast<const uint16_t*>(inner), 0, 2, decodeUtf16, 3);
  // Includes the nested end entry, so the nested run offers boundaries 3, 4 and 5. It is never
  // destroyed here: the outer run releases it.
  for (int32_t i = 0; i <= 2; ++i) nested->charMap[i].position |= kAtomBoundary;
  // Room has to exist before entry 2 and map item 3 are written directly; count is raised only
  // once both are filled in.
  GlyphRun::reserve(run, 3);
  // Copying entry 0 supplies valid defaults. It still points at the shared extras, so the two
  // entries do not end up owning one record.
  GlyphEntry group = run->entries[0];
  group.flags = kKindNested;
  group.attachment = nested;
  run->entries[2] = group;
  run->charMap[3] = CharMapEntry{kStartsCharacter | kAtomBoundary | 5, 0x103};
  run->count = 3;

  EXPECT_EQ(GlyphRun::nestedRun(run, 2), nested);
  EXPECT_EQ(GlyphRun::nestedCount(run, 2), 2);
  EXPECT_EQ(GlyphRun::nestedRun(run, 1), nullptr);
  std::vector<int32_t> forward;
  for (int32_t c = 0; c >= 0; c = GlyphRun::nextBoundary(run, c, false)) forward.push_back(c);
  EXPECT_EQ(forward, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // 3 and 5 are marked in both the outer and the nested map but counted once; 2 comes only from
  // the ligature and 4 only from the nested run.
  EXPECT_EQ(run->boundaryCount, 6);
}

TEST_F(RunFixture, PropertySummaryCollectsEntriesAndInnerJunctions) {
  append(u"abcd", 0);
  run->entries[1].flags2 |= (3u << 2) | (2u << 6);  // smallCaps, oldStyle digits
  // Map item i describes the junction between entries i - 1 and i, so item 2 is the one junction
  // inside [1, 3).
  run->charMap[2].charFlags = 0x000F;                // exotic ligatures, kerning off
  run->charMap[1].charFlags = 0x0001;                // outside [1, 3): the range's first junction
  uint32_t summary[2];
  GlyphRun::propertySummary(run, 1, 3, summary);
  struct Row {
    int32_t property, value;
    bool has;
  };
  // A property can hold several values at once. Entry 1 has case value 3 and entry 2 has 0, so
  // property 0 reports both 0 and 3 but not 2; property 3 does the same with digit values 2 and 0.
  const Row rows[] = {
      {0, 0, true},  {0, 3, true},  {0, 2, false}, {3, 2, true},  {3, 0, true},  {3, 1, false},
      {4, 0, true},  {4, 1, false}, {6, 0, true},  {6, 2, false}, {7, 1, true},  {7, 0, false},
      {10, 1, true}, {10, 0, false}, {11, 0, true}, {16, 0, true}, {16, 1, false}, {17, 0, false},
  };
  for (const Row& r : rows) EXPECT_EQ(GlyphRun::summaryHas(summary, r.property, r.value), r.has) << r.property << "/" << r.value;
}

// A range of alike entries where two neighbours differ from the rest in one bit of one field: the summary of
// the range is the union of the summaries of its single entries and neighbouring pairs (each of which reads
// every entry and junction it holds).
TEST_F(RunFixture, PropertySummaryIsTheUnionOfItsPairs) {
  append(u"abcdefghij", 0);
  for (int32_t bit = 0; bit < 10; ++bit) {
    for (bool junction : {false, true}) {
      // Leaves out the entry bits 0 and 1, which hold the orientation class, and junction bit 9,
      // the cursive link.
      if (junction ? bit > 8 : bit < 2) continue;
      // Undoes the previous round's flips, so exactly one bit differs in each round.
      for (int32_t i = 0; i < run->count; ++i) {
        run->entries[i].flags2 = 0x000FF003;
        run->charMap[i].charFlags = kDefaultCharFlags;
      }
      // The odd pair sits in the middle of ten entries, where looking only at the ends of the
      // range would miss it.
      for (int32_t i : {5, 6}) {
        if (junction)
          run->charMap[i].charFlags = static_cast<uint16_t>(run->charMap[i].charFlags ^ (1u << bit));
        else
          run->entries[i].flags2 ^= 1u << bit;
      }
      uint32_t whole[2], pairs[2] = {0, 0}, part[2];
      GlyphRun::propertySummary(run, 0, run->count, whole);
      GlyphRun::propertySummary(run, 0, 1, pairs);
      for (int32_t i = 1; i < run->count; ++i) {
        // Neighbouring pairs overlap by one entry, so junction i is read in exactly one of them,
        // the pair (i - 1, i).
        GlyphRun::propertySummary(run, i - 1, i + 1, part);
        pairs[0] |= part[0];
        pairs[1] |= part[1];
      }
      EXPECT_EQ(whole[0], pairs[0]) << bit << (junction ? " junction" : " entry");
      EXPECT_EQ(whole[1], pairs[1]) << bit << (junction ? " junction" : " entry");
    }
  }
}

TEST_F(RunFixture, DisplayLevelOfTrailingWhitespaceIsTheParagraphDirection) {
  append(u"ab", 0);
  run->entries[0].flags = (3u << kLevelShift) | kRightToLeft;
  // Same level 3 as entry 0 with only the trailing bit added, so the display level 1 comes from
  // the right-to-left bit and not from the stored level.
  run->entries[1].flags = (3u << kLevelShift) | kRightToLeft | kTrailing;
  EXPECT_EQ(GlyphRun::displayLevel(run, 0), 3u);
  EXPECT_EQ(GlyphRun::displayLevel(run, 1), 1u);
}

TEST_F(RunFixture, GraphicBoxesAndGroupMetricsAreCopied) {
  append(u"ab", 0);
  run->entries[0].flags = kKindGraphic;
  // Filled with 9 so that the 0 read back proves the call writes the box even when none was set.
  int32_t box[4] = {9, 9, 9, 9};
  GlyphRun::graphicBox(run, 0, box);
  EXPECT_EQ(box[1], 0);
  GlyphRun::setGraphicBox(run, 0, 0, 20480, 0, -10240);
  GlyphRun::graphicBox(run, 0, box);
  EXPECT_EQ(box[1], 20480);
  EXPECT_EQ(box[3], -10240);
  run->entries[1].flags = kKindNested;
  uint32_t metrics[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
  EXPECT_FALSE(GlyphRun::groupMetrics(run, 1, out));
  GlyphRun::setGroupMetrics(run, 1, metrics);
  ASSERT_TRUE(GlyphRun::groupMetrics(run, 1, out));
  EXPECT_EQ(out[7], 8u);
}

// Every bit field of an entry and its map entry: a value wider than the field is cut to the field's width, and
// the field's neighbours keep their bits whether the field is set to all ones or cleared.
TEST_F(RunFixture, BitFieldSettersKeepToTheirFieldsWidth) {
  append(u"ab", 0);
  using Get = uint32_t (*)(const GlyphRun*, int32_t);
  using Set = void (*)(GlyphRun*, int32_t, uint32_t);
  enum Word { kFlags, kFlags2, kPosition, kCharFlags };
  // Each mask is the field's place within its word, and the loop derives width and shift from it.
  // A new row needs a non-zero mask, or the search for its lowest bit would not end.
  const struct {
    const char* name;
    Get get;
    Set set;
    Word word;
    uint32_t mask;
  } fields[] = {
      {"kind", GlyphRun::kind, GlyphRun::setKind, kFlags, 0x7},
      {"rightToLeft", GlyphRun::rightToLeft, GlyphRun::setRightToLeft, kFlags, 1u << 3},
      {"bidiLevel", GlyphRun::bidiLevel, GlyphRun::setBidiLevel, kFlags, 0x7Fu << 4},
      {"trailing", GlyphRun::trailing, GlyphRun::setTrailing, kFlags, 1u << 11},
      {"decimalTabSide", GlyphRun::decimalTabSide, GlyphRun::setDecimalTabSide, kFlags, 3u << 12},
      {"rotation", GlyphRun::rotation, GlyphRun::setRotation, kFlags, 7u << 14},
      {"compositionClass", GlyphRun::compositionClass, GlyphRun::setCompositionClass, kFlags, 0x7Fu << 17},
      {"zeroWidth", GlyphRun::zeroWidth, GlyphRun::setZeroWidth, kFlags, 1u << 24},
      {"replacedControl", GlyphRun::replacedControl, GlyphRun::setReplacedControl, kFlags, 1u << 25},
      {"fallbackFont", GlyphRun::fallbackFont, GlyphRun::setFallbackFont, kFlags, 1u << 26},
      {"orientationClass", GlyphRun::orientationClass, GlyphRun::setOrientationClass, kFlags2, 3},
      {"caseFeature", GlyphRun::caseFeature, GlyphRun::setCaseFeature, kFlags2, 7u << 2},
      {"digitCase", GlyphRun::digitCase, GlyphRun::setDigitCase, kFlags2, 3u << 6},
      {"digitWidth", GlyphRun::digitWidth, GlyphRun::setDigitWidth, kFlags2, 3u << 8},
      {"chainAnchor", GlyphRun::chainAnchor, GlyphRun::setChainAnchor, kFlags2, 1u << 11},
      {"scriptCode", GlyphRun::scriptCode, GlyphRun::setScriptCode, kFlags2, 0xFFu << 12},
      {"shapingClass", GlyphRun::shapingClass, GlyphRun::setShapingClass, kFlags2, 0xFFu << 20},
      {"charIndex", GlyphRun::charIndex, GlyphRun::setCharIndex, kPosition, 0x0FFFFFFF},
      {"atomBoundary", GlyphRun::atomBoundary, GlyphRun::setAtomBoundary, kPosition, 1u << 29},
      {"wordBoundary", GlyphRun::wordBoundary, GlyphRun::setWordBoundary, kPosition, 1u << 30},
      {"startsCharacter", GlyphRun::startsCharacter, GlyphRun::setStartsCharacter, kPosition, 1u << 31},
      {"ligatureMask", GlyphRun::ligatureMask, GlyphRun::setLigatureMask, kCharFlags, 0xF},
      {"breakOpportunity", GlyphRun::breakOpportunity, GlyphRun::setBreakOpportunity, kCharFlags, 3u << 4},
      {"lineEnd", GlyphRun::lineEnd, GlyphRun::setLineEnd, kCharFlags, 1u << 6},
      {"kerning", GlyphRun::kerning, GlyphRun::setKerning, kCharFlags, 3u << 7},
      {"cursiveLink", GlyphRun::cursiveLink, GlyphRun::setCursiveLink, kCharFlags, 1u << 9},
  };
  // Reads entry 1 afresh on each call. It sits between entry 0 and the end entry, so a write that
  // strays to either side is caught by the checks after the loop.
  auto word = [&](Word w) -> uint32_t {
    switch (w) {
      case kFlags: return run->entries[1].flags;
      case kFlags2: return run->entries[1].flags2;
      case kPosition: return run->charMap[1].position;
      case kCharFlags: return run->charMap[1].charFlags;
    }
    return 0;
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    uint32_t shift = 0;
    while (!((f.mask >> shift) & 1)) ++shift;
    // For scriptCode the mask 0xFF << 12 gives shift 12 and ones 255; the value one past it, 256,
    // has its low eight bits clear and so must store 0.
    const uint32_t ones = f.mask >> shift;
    const uint32_t before = word(f.word);
    f.set(run, 1, 0xFFFFFFFFu);
    EXPECT_EQ(f.get(run, 1), ones);
    // Compares the whole word, not just the field, so a setter that spills into a neighbouring
    // field fails here.
    EXPECT_EQ(word(f.word), before | f.mask);
    f.set(run, 1, ones + 1);  // one past the field: its bits are all clear
    EXPECT_EQ(f.get(run, 1), 0u);
    EXPECT_EQ(word(f.word), before & ~f.mask);
    // Puts the old field value back, so later rows and the template checks below start from the
    // untouched word.
    f.set(run, 1, (before & f.mask) >> shift);
    EXPECT_EQ(word(f.word), before);
  }
  // The other entry and the end entry were not touched.
  EXPECT_EQ(run->entries[0].flags2, 0x000FF003u);
  EXPECT_EQ(GlyphRun::charIndex(run, 2), 2u);
  EXPECT_EQ(GlyphRun::startsCharacter(run, 2), 1u);
  // Template values read through the getters.
  EXPECT_EQ(GlyphRun::orientationClass(run, 0), 3u);
  // From the template word 0x000FF003, bits 12 to 19 are all set, giving 255.
  EXPECT_EQ(GlyphRun::scriptCode(run, 0), 255u);
  // From 0x103, bit 8 is the upper bit of the two-bit field at bit 7, giving 2; the low four bits
  // give the ligature mask 3.
  EXPECT_EQ(GlyphRun::kerning(run, 0), 2u);
  EXPECT_EQ(GlyphRun::ligatureMask(run, 0), 3u);
  EXPECT_EQ(GlyphRun::pointSize(run, 0), 2048u);
  EXPECT_EQ(GlyphRun::alignmentBaseline(run, 0), 3);
  EXPECT_EQ(GlyphRun::attachCount(run, 0), 1);
}

// The mark-attachment pair compares before it writes: its defaults allocate nothing.
TEST_F(RunFixture, AttachmentSettersMaterialiseOnlyForNewValues) {
  append(u"a", 0);
  GlyphRun::setAttachIndex(run, 0, 0);
  GlyphRun::setAttachCount(run, 0, 1);
  EXPECT_FALSE(GlyphRun::hasOwnExtras(run, 0));
  GlyphRun::setAttachCount(run, 0, 3);
  ASSERT_TRUE(GlyphRun::hasOwnExtras(run, 0));
  EXPECT_EQ(GlyphRun::attachCount(run, 0), 3);
  // The fields that were not set read their defaults from the new record, just as they did from
  // the shared one.
  EXPECT_EQ(GlyphRun::attachIndex(run, 0), 0);
  EXPECT_EQ(GlyphRun::baselineShift(run, 0), 0);
  EXPECT_EQ(GlyphRun::dominantBaseline(run, 0), 3);
}

}  // namespace
}  // namespace qz::textengine
