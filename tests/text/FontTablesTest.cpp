// Font tables: character maps of every format (fixtures decoded by the
// reference tools, real fonts against the reference library over whole
// Unicode ranges), names, glyph metrics and kerning, baselines and glyph
// classes, colour and bitmap glyph tables, and damaged tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "support/text/ReferenceFace.h"
#include "text/fixtures/TableFixtureTypes.h"
#include "text/fonts/engine/Baseline.h"
#include "text/fonts/engine/BitmapGlyph.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/ColorGlyph.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/Kerning.h"
#include "text/fonts/engine/NameTable.h"
#include "text/fonts/engine/TableReader.h"

#ifdef QZ_HAVE_FREETYPE
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#endif
#ifdef QZ_HAVE_HARFBUZZ
#include <hb-ot.h>
#include <hb.h>
#endif

namespace qz {
namespace {

using namespace test;  // fixture row types

#include "text/fixtures/TableFixtures.inc"

using test::BytesWriter;
using test::SfntBuilder;
using test::TestEngineAllocator;

// The tests that open these installed fonts skip when no provider can be made for one of them, as
// happens when its bytes come back empty. The skip ends the whole test, so the paths after a
// missing one in a loop are not compared either.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kAdventor = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-regular.otf";
const char* const kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

/// A reader over bytes the test keeps.
struct BytesReader {
  // The bytes are copied into `data` and the reader is made over that copy, so a caller can pass a
  // temporary or change its own vector afterwards. To read changed bytes a test has to make a new
  // BytesReader.
  BytesReader(TestEngineAllocator& alloc, const std::vector<uint8_t>& bytes) : data(bytes) {
    reader = makeMemoryTableReader(alloc, &status, data.data(), static_cast<int64_t>(data.size()));
  }
  // Releasing here is why many tests open an inner block: the reader has to be gone before
  // `alloc.liveBlocks()` is compared with 0, or its own allocation would be counted.
  ~BytesReader() {
    if (reader != nullptr) reader->release();
  }
  std::vector<uint8_t> data;
  EngineStatus status = 0;
  TableReader* reader = nullptr;
};

/// One face of a font file through the in-memory provider.
struct FontFile {
  // With empty bytes no provider is made and `ok()` stays false. The provider is made over the
  // member copy of the bytes, which lives as long as this object.
  FontFile(TestEngineAllocator& alloc, const std::vector<uint8_t>& data) : allocator(alloc), bytes(data) {
    if (!bytes.empty()) provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
  }
  FontFile(TestEngineAllocator& alloc, const char* path) : FontFile(alloc, test::readFileBytes(path)) {}
  // The table readers came from the provider, so they are released first and the provider last.
  ~FontFile() {
    for (auto& [tag, r] : readers)
      if (r != nullptr) r->release();
    if (provider != nullptr) provider->release();
  }
  // The first request for a tag makes the reader and the map keeps it; later requests get the same
  // pointer. The map also remembers a null result, so a failed tag is not tried again. Callers
  // must not release what they get, because the destructor does. The parameter type accepts only a
  // four-letter literal with its terminator, and `provider` must not be null.
  TableReader* table(const char (&tag)[5]) {
    uint32_t t = tableTag(tag);
    auto it = readers.find(t);
    if (it != readers.end()) return it->second;
    return readers[t] = provider->makeTableReader(allocator, &status, 0, t);
  }
  bool ok() const { return provider != nullptr; }

  TestEngineAllocator& allocator;
  std::vector<uint8_t> bytes;
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  std::map<uint32_t, TableReader*> readers;
};

// ---- Character maps ----

TEST(CmapTest, EveryFormatReadsAsTheReferenceDecodes) {
  TestEngineAllocator alloc;
  {
    BytesReader cmap(alloc, std::vector<uint8_t>(kCmapFormatsTable, kCmapFormatsTable + sizeof(kCmapFormatsTable)));
    EngineStatus status = 0;
    CharacterMap* map = CharacterMap::create(alloc, &status, cmap.reader);
    ASSERT_NE(map, nullptr);
    // The fixture rows are regrouped as record, then code, then glyph. Codes without a row are
    // expected to give 0, so the scan below also catches mappings that should not exist.
    std::map<int32_t, std::map<uint32_t, uint16_t>> expected;
    for (const auto& e : kCmapExpected) expected[e.record][e.code] = e.glyph;
    ASSERT_EQ(expected.size(), 7u);
    for (auto& [record, mapping] : expected) {
      CmapSubtable* sub = CmapSubtable::create(map, &status, record);
      ASSERT_NE(sub, nullptr) << "record " << record;
      int format = map->records[record].format;
      // Formats up to 6 take 16-bit codes at most, so 0x10000 codes cover them completely. The
      // later formats take 32-bit codes and are scanned up to 0x10FFFF, the last Unicode code
      // point.
      uint32_t limit = format <= 6 ? 0x10000 : 0x110000;
      int mismatches = 0;
      // The scan gives up after five mismatches, since one wrong segment could otherwise report
      // thousands of codes.
      for (uint32_t code = 0; code < limit && mismatches < 5; ++code) {
        auto it = mapping.find(code);
        uint32_t want = it == mapping.end() ? 0 : it->second;
        uint32_t got = sub->glyphFor(&status, code);
        if (got != want) {
          ++mismatches;
          ADD_FAILURE() << "format " << format << " code 0x" << std::hex << code << ": " << std::dec << got
                        << " != " << want;
        }
      }
      EXPECT_EQ(status, 0) << "format " << format;
      CmapSubtable::destroy(sub);
    }
    // Format 13 is refused as unsupported.
    int32_t last = map->recordCount - 1;
    // The fixture keeps its format 13 record last. Creation gives null and leaves the reason in
    // `status`, which was still 0 after the loop above, so the kind checked below comes from this
    // call.
    EXPECT_EQ(map->records[last].format, 13);
    EXPECT_EQ(CmapSubtable::create(map, &status, last), nullptr);
    EXPECT_EQ(engineStatusKind(status), kEngineUnsupported);
    CharacterMap::destroy(map);
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(CmapTest, VariationSequences) {
  TestEngineAllocator alloc;
  {
    BytesReader cmap(alloc, std::vector<uint8_t>(kCmapFormatsTable, kCmapFormatsTable + sizeof(kCmapFormatsTable)));
    EngineStatus status = 0;
    CharacterMap* map = CharacterMap::create(alloc, &status, cmap.reader);
    ASSERT_NE(map, nullptr);
    // Platform 3 with encoding 10 is the full Unicode map, and platform 0 with encoding 5 holds
    // the variation sequences. The second needs the first, because a default sequence stores no
    // glyph of its own and is answered from the ordinary map.
    CmapSubtable* unicode = CmapSubtable::create(map, &status, map->findRecord(&status, 3, 10));
    int32_t record = map->findRecord(&status, 0, 5);
    ASSERT_GE(record, 0);
    EXPECT_EQ(VariationSubtable::create(map, &status, 0), nullptr);  // not format 14: no status
    EXPECT_EQ(status, 0);
    VariationSubtable* vs = VariationSubtable::create(map, &status, record);
    ASSERT_NE(vs, nullptr);
    for (const auto& e : kCmapVariations) {
      // A negative glyph in the fixture marks a default sequence: the expected answer is then
      // whatever the Unicode subtable gives for the bare code. Other rows name their glyph
      // directly.
      uint32_t want = e.glyph < 0 ? unicode->glyphFor(&status, e.code) : static_cast<uint32_t>(e.glyph);
      // Without this check a row where both lookups give 0 would pass and prove nothing.
      EXPECT_NE(want, 0u);
      EXPECT_EQ(vs->glyphFor(&status, unicode, e.code, e.selector), want) << std::hex << e.code << " " << e.selector;
    }
    // A selector the font does not list, and a code no selector lists.
    EXPECT_EQ(vs->glyphFor(&status, unicode, 0x41, 0xFE00), 0u);
    EXPECT_EQ(vs->glyphFor(&status, unicode, 0x44, 0xFE0E), 0u);
    // Enumeration visits every selector that lists the code, and stops when asked.
    std::vector<std::pair<uint32_t, int32_t>> seen;
    // The visitor returns 1 to go on and 0 to stop, and gets its state through the untyped
    // `context`, here the `seen` vector. The lambda captures nothing, so it converts to a plain
    // function pointer.
    auto visitor = [](uint32_t selector, uint32_t, int32_t isDefault, void* context) -> int32_t {
      static_cast<std::vector<std::pair<uint32_t, int32_t>>*>(context)->push_back({selector, isDefault});
      return 1;
    };
    // The result tells how the walk ended: 1 when it ran through, 0 when the visitor stopped it,
    // as the call with `stop` shows. Code 0x41 is a default sequence under 0xFE0E and has its own
    // glyph under 0xFE0F.
    EXPECT_EQ(vs->enumerate(&status, unicode, 0x41, visitor, &seen), 1);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int32_t>>{{0xFE0E, 1}, {0xFE0F, 0}}));
    auto stop = [](uint32_t, uint32_t, int32_t, void*) -> int32_t { return 0; };
    EXPECT_EQ(vs->enumerate(&status, unicode, 0x41, stop, nullptr), 0);
    EXPECT_EQ(status, 0);
    VariationSubtable::destroy(vs);
    CmapSubtable::destroy(unicode);
    CharacterMap::destroy(map);
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// Hand-made subtables for the cases the fixture tools cannot write.
std::vector<uint8_t> cmapWith(const std::vector<uint8_t>& subtable, uint32_t platform = 3, uint32_t encoding = 1) {
  BytesWriter w;
  // The header takes 4 bytes and the single record 8, so the subtable starts at offset 12. Tests
  // that patch bytes count from there: `12 + 3` is byte 3 of the subtable.
  w.u16(0).u16(1).u16(platform).u16(encoding).u32(12);
  std::vector<uint8_t> out = w.bytes();
  out.insert(out.end(), subtable.begin(), subtable.end());
  return out;
}

// Builds a format 4 subtable from segments that the caller lists in ascending order and ends with
// the 0xFFFF segment; nothing is sorted or added here. The length is a 14-byte header, a 2-byte
// pad, four 2-byte arrays and the glyph ids, so three segments without ids make 16 + 24 = 40
// bytes. The three search fields stay 0, so these tests also need a lookup that does not rely on
// them.
std::vector<uint8_t> format4(const std::vector<std::array<int32_t, 4>>& segments,
                             const std::vector<uint16_t>& glyphIds = {}) {
  // Each segment: start, end, idDelta, idRangeOffset.
  BytesWriter w;
  uint32_t n = static_cast<uint32_t>(segments.size());
  w.u16(4).u16(static_cast<uint32_t>(16 + 8 * n + 2 * glyphIds.size())).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (auto& s : segments) w.u16(static_cast<uint32_t>(s[1]));
  w.u16(0);
  for (auto& s : segments) w.u16(static_cast<uint32_t>(s[0]));
  for (auto& s : segments) w.s16(s[2]);
  // A range offset counts from its own position in this array. In a table of two segments, 4 in
  // the first entry steps over both entries and lands on `glyphIds[0]`; 0 means that the glyph
  // comes from the delta alone.
  for (auto& s : segments) w.u16(static_cast<uint32_t>(s[3]));
  for (uint16_t g : glyphIds) w.u16(g);
  return w.bytes();
}

// Opens the table, looks up one code in record 0 and frees everything again. A result of 0 can
// mean an unmapped code or a failure at any stage, so tests of damage pass `createStatus`. It is
// written after the lookup and thus carries read errors of the lookup too, and it replaces
// whatever the caller's variable held.
uint32_t lookupIn(TestEngineAllocator& alloc, const std::vector<uint8_t>& table, uint32_t code,
                  EngineStatus* createStatus = nullptr) {
  BytesReader cmap(alloc, table);
  EngineStatus status = 0;
  CharacterMap* map = CharacterMap::create(alloc, &status, cmap.reader);
  CmapSubtable* sub = map != nullptr ? CmapSubtable::create(map, &status, 0) : nullptr;
  uint32_t glyph = sub != nullptr ? sub->glyphFor(&status, code) : 0;
  if (createStatus != nullptr) *createStatus = status;
  // After a failed creation `sub` or `map` is null here, so both destroy functions are called with
  // null by the damage tests. The subtable goes before the map it was made from, and the reader
  // goes last, when `cmap` leaves scope.
  CmapSubtable::destroy(sub);
  CharacterMap::destroy(map);
  return glyph;
}

TEST(CmapTest, FormatFourEdgeCases) {
  TestEngineAllocator alloc;
  // Segments [0x0D], [0x20, 0x17F], [0xFFFF]: 0xE9 is found through the second one.
  auto t = cmapWith(format4({{0x0D, 0x0D, -12, 0}, {0x20, 0x17F, -29, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  EXPECT_EQ(lookupIn(alloc, t, 0xE9), 0xE9u - 29);
  // 'A' is 65, and 65 - 29 = 36. The carriage return below has its own segment, where 13 - 12 = 1.
  EXPECT_EQ(lookupIn(alloc, t, 'A'), 36u);
  EXPECT_EQ(lookupIn(alloc, t, 0x0D), 1u);
  // 0x180 lies just behind the second segment. The next segment that ends at or after it starts at
  // 0xFFFF, so the code falls into a gap and has no glyph.
  EXPECT_EQ(lookupIn(alloc, t, 0x180), 0u);
  // A glyph index entry of 0 stays 0 even with a delta; others get the delta.
  auto r = cmapWith(format4({{0x41, 0x42, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {0, 7}));
  EXPECT_EQ(lookupIn(alloc, r, 0x41), 0u);
  // 0x42 is the second code of its segment, so it reads `glyphIds[1]`, which is 7, and the delta 5
  // makes 12. The entry for 0x41 is 0, which means no glyph and must not become 5.
  EXPECT_EQ(lookupIn(alloc, r, 0x42), 12u);
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(CmapTest, DamagedTablesFailCleanly) {
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  // Version 1.
  BytesWriter v1;
  v1.u16(1).u16(1).u16(3).u16(1).u32(12);
  EXPECT_EQ(lookupIn(alloc, v1.bytes(), 'A', &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineBadFontData);
  // A subtable whose length runs past the table.
  auto longer = cmapWith(format4({{0x41, 0x41, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  // This is the low byte of the subtable's length. It turns 32 into 240, while the whole table has
  // only 12 + 32 = 44 bytes.
  longer[12 + 3] = 0xF0;
  EXPECT_EQ(lookupIn(alloc, longer, 'A', &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // A segment count that points the arrays past the subtable: reads fail, nothing is read outside.
  auto wide = cmapWith(format4({{0x41, 0x41, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  // This is the low byte of the doubled segment count. It turns 4 into 254, so 127 segments are
  // claimed and the arrays after the end codes would start far behind the 32-byte subtable.
  wide[12 + 7] = 0xFE;
  EXPECT_EQ(lookupIn(alloc, wide, 0x4000, &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // Records promised but missing.
  BytesWriter shortTable;
  // Forty records would need 320 bytes after the header, and only one record of 8 bytes follows.
  shortTable.u16(0).u16(40).u16(3).u16(1).u32(12);
  EXPECT_EQ(lookupIn(alloc, shortTable.bytes(), 'A', &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // A format 12 group count far beyond the data.
  BytesWriter f12;
  // The length field is right for one group, 16 + 12 bytes, but the count claims 0x10000000 groups
  // of 12 bytes. The test asks only for some status here, not for a particular kind.
  f12.u16(12).u16(0).u32(16 + 12).u32(0).u32(0x10000000).u32(0x41).u32(0x5A).u32(0x1FFFE);
  EXPECT_EQ(lookupIn(alloc, cmapWith(f12.bytes()), 0x41, &status), 0u);
  EXPECT_NE(status, 0);
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(CmapTest, GroupResultsAreSixteenBits) {
  TestEngineAllocator alloc;
  BytesWriter f12;
  // Two groups: 0x41 to 0x5A starting at glyph 0xFFFE, and 0x100 alone as glyph 9. Code 0x44 is
  // three places into the first, and 0xFFFE + 3 = 0x10001 keeps its low 16 bits, which gives 1.
  f12.u16(12).u16(0).u32(16 + 24).u32(0).u32(2).u32(0x41).u32(0x5A).u32(0xFFFE).u32(0x100).u32(0x100).u32(9);
  auto t = cmapWith(f12.bytes(), 3, 10);
  EXPECT_EQ(lookupIn(alloc, t, 0x41), 0xFFFEu);
  EXPECT_EQ(lookupIn(alloc, t, 0x43), 0u);  // 0x10000 truncated
  EXPECT_EQ(lookupIn(alloc, t, 0x44), 1u);
  EXPECT_EQ(lookupIn(alloc, t, 0x5B), 0u);  // end + 1, no later group
  EXPECT_EQ(lookupIn(alloc, t, 0x100), 9u);
}

TEST(CmapTest, SymbolCodePointsAndFontQueries) {
  TestEngineAllocator alloc;
  // A symbol font mapping only 0xF041..0xF05A, and 0x20 itself.
  auto table =
      cmapWith(format4({{0x20, 0x20, -0x1F, 0}, {0xF041, 0xF05A, -0xF041 + 2, 0}, {0xFFFF, 0xFFFF, 1, 0}}), 3, 0);
  // The deltas work modulo 65536. The one for 0xF041 is chosen so that this code becomes glyph 2
  // and 0xF042 glyph 3, while 0x20 becomes glyph 1.
  BytesReader cmap(alloc, table);
  EngineStatus status = 0;
  CharacterMap* map = CharacterMap::create(alloc, &status, cmap.reader);
  ASSERT_NE(map, nullptr);
  // The font is a plain local with all fields zero, and the test fills in only what the queries
  // need. It owns nothing: whatever is created for it has to be destroyed by hand at the end, in
  // the reverse order of creation.
  EngineFont font{};
  font.unicodeSubtable = CmapSubtable::create(map, &status, 0);
  ASSERT_NE(font.unicodeSubtable, nullptr);
  // The code itself is not mapped but 0xF000 + 0x41 is, so the shifted code is returned. For 'a'
  // the shifted code 0xF061 lies behind the last mapped code 0xF05A, and so the input comes back
  // unchanged.
  EXPECT_EQ(symbolCodePoint(&status, &font, 'A'), 0xF041u);
  EXPECT_EQ(symbolCodePoint(&status, &font, 0x20), 0x20u);    // mapped as it is
  EXPECT_EQ(symbolCodePoint(&status, &font, 'a'), 'a' + 0u);  // nothing maps it
  EXPECT_EQ(symbolCodePoint(&status, &font, 0x141), 0x141u);  // above 255: unchanged
  // Characters above the ASCII cache come from the subtable; the cache answers 32 to 127.
  EXPECT_EQ(glyphForChar(&status, &font, 0xF042), 3u);
  font.asciiGlyphs['A' - 32] = 77;
  // The subtable has no glyph for 0x41 itself, so 77 can only have come from the cache. A cache
  // slot is the character minus 32, which puts 'A' into slot 33.
  EXPECT_EQ(glyphForChar(&status, &font, 'A'), 77u);
  EXPECT_EQ(variantGlyph(&status, &font, 'A', 0xFE0F), 0u);  // no variation subtable
  EXPECT_EQ(status, 0);
  CmapSubtable::destroy(font.unicodeSubtable);
  CharacterMap::destroy(map);
}

#ifdef QZ_HAVE_FREETYPE

TEST(CmapTest, RealFontsMatchTheReferenceLibrary) {
  for (const char* path : {kDejaVu, kLiberation, kAdventor, kEmoji}) {
    TestEngineAllocator alloc;
    FontFile font(alloc, path);
    if (!font.ok()) {
      GTEST_SKIP() << "missing " << path;
    }
    test::ReferenceFace ft(font.bytes);
    ASSERT_NE(ft.face, nullptr);
    EngineStatus status = 0;
    // The `cmap` reader belongs to `font`, which outlives the map in each round of the loop. Only
    // the map and its subtables need to be destroyed here.
    CharacterMap* map = CharacterMap::create(alloc, &status, font.table("cmap"));
    ASSERT_NE(map, nullptr) << path;
    int compared = 0;
    for (int i = 0; i < ft.face->num_charmaps; ++i) {
      FT_CharMap cm = ft.face->charmaps[i];
      int32_t record = map->findRecord(&status, cm->platform_id, cm->encoding_id);
      if (record < 0 && cm->platform_id == 7) continue;  // the library's own charmaps of CFF fonts
      ASSERT_GE(record, 0);
      // Format 14 does not map single codes to glyphs, so it cannot be compared in this loop. Its
      // sequences are checked separately below.
      if (map->records[record].format == 14) continue;
      CmapSubtable* sub = CmapSubtable::create(map, &status, record);
      ASSERT_NE(sub, nullptr) << path << " record " << record;
      // `FT_Get_Char_Index` answers from the selected charmap, so it has to be the one that
      // belongs to the record opened above.
      FT_Set_Charmap(ft.face, cm);
      // Every 16-bit code; for 32-bit subtables the planes in use, then a sample of the rest.
      uint32_t limit = map->records[record].format == 12 ? 0x110000 : 0x10000;
      int mismatches = 0;
      for (uint32_t code = 0; code < limit && mismatches < 5; code += code < 0x30000 ? 1 : 13) {
        uint32_t want = FT_Get_Char_Index(ft.face, code);
        uint32_t got = sub->glyphFor(&status, code);
        if (want != got) {
          ++mismatches;
          ADD_FAILURE() << path << " format " << map->records[record].format << " code 0x" << std::hex << code
                        << std::dec << ": " << got << " != " << want;
        }
      }
      ++compared;
      CmapSubtable::destroy(sub);
    }
    // Charmaps can be passed over by the two `continue` lines above; this makes sure that at least
    // one was really compared for the font.
    EXPECT_GE(compared, 1);
    // Variation sequences of the emoji font.
    int32_t uvs = map->findRecord(&status, 0, 5);
    if (uvs >= 0) {
      CmapSubtable* unicode = CmapSubtable::create(map, &status, map->findRecord(&status, 3, 10));
      VariationSubtable* vs = VariationSubtable::create(map, &status, uvs);
      ASSERT_NE(vs, nullptr);
      // The library reuses one buffer for both lists: copy the selectors first.
      std::vector<FT_UInt32> selectors;
      // FreeType ends both the selector list and the character list with a 0 entry, and gives null
      // when there is no list.
      for (FT_UInt32* s = FT_Face_GetVariantSelectors(ft.face); s != nullptr && *s != 0; ++s) selectors.push_back(*s);
      int checked = 0;
      for (FT_UInt32 selector : selectors) {
        FT_UInt32* chars = FT_Face_GetCharsOfVariant(ft.face, selector);
        std::vector<FT_UInt32> codes;
        for (FT_UInt32* c = chars; c != nullptr && *c != 0; ++c) codes.push_back(*c);
        for (FT_UInt32 code : codes) {
          EXPECT_EQ(vs->glyphFor(&status, unicode, code, selector),
                    FT_Face_GetCharVariantIndex(ft.face, code, selector))
              << std::hex << code << " " << selector;
          ++checked;
        }
      }
      EXPECT_GT(checked, 0);
      VariationSubtable::destroy(vs);
      CmapSubtable::destroy(unicode);
    }
    EXPECT_EQ(status, 0);
    CharacterMap::destroy(map);
  }
}
#endif

// ---- A font's tables wired up as font creation wires them ----

/// One face opened as an engine font.
struct TestFont {
  // The provider and the font report into the same `file.status`, so a problem while either is
  // made shows in `ok()`. Without a provider the font stays null.
  TestFont(TestEngineAllocator& alloc, const std::vector<uint8_t>& bytes) : file(alloc, bytes) {
    if (file.ok()) font = EngineFont::create(alloc, &file.status, file.provider, 0, nullptr);
  }
  TestFont(TestEngineAllocator& alloc, const char* path) : TestFont(alloc, test::readFileBytes(path)) {}
  TestFont(TestEngineAllocator& alloc, const unsigned char* bytes, size_t size)
      : TestFont(alloc, std::vector<uint8_t>(bytes, bytes + size)) {}
  // The destructor body runs before the members are destroyed, so the font goes first and the
  // provider and readers in `file` after it. Keep the font's destruction here in the body for that
  // order.
  ~TestFont() { EngineFont::destroy(font); }
  // Stricter than `file.ok()`: the font must exist and no status may be recorded. Tests use
  // `file.ok()` to skip a font that is not installed and this one to fail when an installed or
  // built-in font does not open.
  bool ok() const { return font != nullptr && file.status == 0; }
  EngineFont* get() { return font; }

  FontFile file;
  EngineFont* font = nullptr;
};

// ---- Names ----

int32_t collectName(void* context, const uint16_t* text, int32_t length, int32_t, int32_t, int32_t capacity) {
  // The visitor is told how large the name buffer is, in 16-bit units. A name of 600 units does
  // not fit and is skipped, as the test of long names shows.
  EXPECT_EQ(capacity, 512);
  // The text is copied by its length into a string of its own, so the result does not depend on a
  // terminator or on how long the passed buffer stays valid.
  static_cast<std::vector<std::u16string>*>(context)->emplace_back(text, text + length);
  return 1;
}

TEST(NameTableTest, FamilyNamesInDeliveryOrder) {
  TestEngineAllocator alloc;
  {
    TestFont font(alloc, kTablesFont, sizeof(kTablesFont));
    ASSERT_TRUE(font.ok());
    EngineStatus status = 0;
    std::vector<std::u16string> names;
    EXPECT_EQ(enumerateFamilyNames(&status, font.get(), collectName, &names), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names, kFamilyNamesExpected);
    // A visitor that stops after the first name.
    int calls = 0;
    auto stop = [](void* context, const uint16_t*, int32_t, int32_t, int32_t, int32_t) -> int32_t {
      ++*static_cast<int*>(context);
      return 0;
    };
    // A stop gives 0 and the visitor is not called again. The counter proves the second point,
    // which the result alone would not.
    EXPECT_EQ(enumerateFamilyNames(&status, font.get(), stop, &calls), 0);
    EXPECT_EQ(calls, 1);
    // A visitor answering something else than 0 or 1 is a bad argument, and counts as going on.
    auto odd = [](void*, const uint16_t*, int32_t, int32_t, int32_t, int32_t) -> int32_t { return 7; };
    EXPECT_EQ(enumerateFamilyNames(&status, font.get(), odd, nullptr), 1);
    EXPECT_EQ(engineStatusKind(status), kEngineBadArgument);
    // The reader must be unlocked after all three walks: the complete one, the one stopped early
    // and the one with the bad answer.
    EXPECT_EQ(font.font->nameReader->lockCount, 0);
  }
  {
    TestFont font(alloc, kMacNamesFont, sizeof(kMacNamesFont));
    ASSERT_TRUE(font.ok());
    EngineStatus status = 0;
    std::vector<std::u16string> names;
    EXPECT_EQ(enumerateFamilyNames(&status, font.get(), collectName, &names), 1);
    EXPECT_EQ(names, std::vector<std::u16string>{kMacFamilyExpected});
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// Builds a name table from rows of platform, encoding, language, name id and string bytes. The
// strings are packed one after another behind the records, and each record holds its offset from
// the start of that storage. With two records the storage starts at 6 + 2 * 12 = 30.
std::vector<uint8_t> nameTable(const std::vector<std::tuple<int, int, int, int, std::vector<uint8_t>>>& records) {
  BytesWriter w;
  w.u16(0).u16(static_cast<uint32_t>(records.size())).u16(static_cast<uint32_t>(6 + 12 * records.size()));
  uint32_t offset = 0;
  for (auto& [p, e, l, id, bytes] : records) {
    w.u16(p).u16(e).u16(l).u16(id).u16(static_cast<uint32_t>(bytes.size())).u16(offset);
    offset += static_cast<uint32_t>(bytes.size());
  }
  std::vector<uint8_t> out = w.bytes();
  for (auto& r : records) out.insert(out.end(), std::get<4>(r).begin(), std::get<4>(r).end());
  return out;
}

// Name strings for the Windows platform are stored with the high byte first, so 'x' becomes 0x00
// 0x78 whatever the byte order of the machine.
std::vector<uint8_t> utf16(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c & 0xFF));
  }
  return out;
}

TEST(NameTableTest, LongNamesAreSkippedAndDamageIsReported) {
  TestEngineAllocator alloc;
  {
    std::u16string longName(600, u'x');
    // Both records carry name id 1, the family name. The Windows one has 600 units in 1200 bytes;
    // the Macintosh one has three bytes above 0x7F, which can only come out right if they are
    // decoded through the Macintosh character set.
    auto table = nameTable({{1, 0, 0, 1, {'M', 'a', 'c', 0xBD, 0xF0, 0xDB}}, {3, 1, 0x409, 1, utf16(longName)}});
    BytesReader reader(alloc, table);
    EngineFont font{};
    font.nameReader = reader.reader;
    font.productionMarker = -1;
    EngineStatus status = 0;
    std::vector<std::u16string> names;
    EXPECT_EQ(enumerateFamilyNames(&status, &font, collectName, &names), 1);
    // The long Windows name was skipped, so the Macintosh one is delivered, decoded.
    EXPECT_EQ(names, std::vector<std::u16string>{u"Mac\u2126\ue0f0\u00a4"});
    // A count larger than the table.
    table[2] = 0x10;
    // The patched byte is the high half of the record count and turns 2 into 0x1002, or 4098
    // records. The first reader keeps its own copy of the intact bytes, so a new reader is needed
    // to see the change.
    BytesReader damaged(alloc, table);
    font.nameReader = damaged.reader;
    names.clear();
    // The result is 1 although nothing was delivered, since it only tells that no visitor stopped
    // the walk. Damage is visible in `status` alone.
    EXPECT_EQ(enumerateFamilyNames(&status, &font, collectName, &names), 1);
    EXPECT_EQ(engineStatusKind(status), kEngineBadFontData);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(damaged.reader->lockCount, 0);
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(NameTableTest, ProductionMarker) {
  // The rows differ in small ways on purpose: with the same layout, 1.0.35 is marked while 1.0.22
  // and 1.0.41 are not, so finding the Core part is not enough. The last row breaks off in the
  // middle of that word, and the length passed with the text ends there too.
  struct Case {
    const char* text;
    int32_t marked;
  } cases[] = {
      {"OTF 1.006;PS 001.006;Core 1.0.35", 1},
      {"OTF 1.006;PS 001.006;Core 1.0.41", 0},
      {"OTF;PS 1;Core 1.0.22", 0},
      {"OTF 1.0;PS 1;Core 1.0.2", 0},
      {"Version 2.0;Core 12;OTFKitLib 1.4", 1},
      {"Version 2.0;Core 12;OTFKitLib 1", 0},
      {"OTF 1.0;PS 1;Co", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(versionStringMarksProduction(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.marked)
        << c.text;
  TestEngineAllocator alloc;
  {
    TestFont font(alloc, kTablesFont, sizeof(kTablesFont));
    ASSERT_TRUE(font.ok());
    EXPECT_EQ(isProductionMarked(font.get()), 1);
    // Computed once: the table is not read again.
    TableReader* name = font.font->nameReader;
    // Without a reader a second parse could not find the marker, so another 1 has to come from the
    // stored answer. The reader is put back afterwards, so that the font is whole again when it is
    // destroyed.
    font.font->nameReader = nullptr;
    EXPECT_EQ(isProductionMarked(font.get()), 1);
    font.font->nameReader = name;
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// ---- Glyph metrics, locations and kerning ----

#if defined(QZ_HAVE_FREETYPE) && defined(QZ_HAVE_HARFBUZZ)
TEST(GlyphMetricsTest, AdvancesBearingsAndBoxesMatchTheReferenceLibrary) {
  for (const char* path : {kDejaVu, kAdventor, kEmoji}) {
    TestEngineAllocator alloc;
    TestFont font(alloc, path);
    if (!font.file.ok()) GTEST_SKIP() << "missing " << path;
    ASSERT_TRUE(font.ok());
    test::ReferenceFace ft(font.file.bytes);
    ASSERT_NE(ft.face, nullptr);
    EngineStatus status = 0;
    // Only fonts with a glyph location table have boxes to compare. For the others the loop checks
    // advances alone, and no HarfBuzz font is made.
    bool outlines = font.font->glyphLocations != nullptr;
    // The blob refers to the font bytes without copying them, and no destroy callback is given.
    // The bytes must therefore stay in place until the blob is destroyed at the end of this round.
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(font.file.bytes.data()),
                       static_cast<unsigned>(font.file.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, 0);
    hb_font_t* hbFont = outlines ? hb_font_create(hbFace) : nullptr;
    // The comparison of `path` with `kEmoji` compares pointers, which works because the loop runs
    // over the same constants. That font is sampled at every 97th glyph, the others glyph by
    // glyph.
    for (FT_Long g = 0; g < ft.face->num_glyphs; g += path == kEmoji ? 97 : 1) {
      FT_Fixed advance = 0;
      // Without scaling FreeType gives the advance in font units, the unit `advanceWidth` answers
      // in.
      ASSERT_EQ(FT_Get_Advance(ft.face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &advance), 0);
      ASSERT_EQ(advanceWidth(&status, font.get(), static_cast<uint32_t>(g)), static_cast<uint32_t>(advance)) << g;
      if (font.font->verticalMetrics != nullptr) {
        FT_Get_Advance(ft.face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_VERTICAL_LAYOUT, &advance);
        ASSERT_EQ(advanceHeight(&status, font.get(), static_cast<uint32_t>(g)), static_cast<uint32_t>(advance)) << g;
      }
      if (!outlines || g % 5 != 0 || hbFont == nullptr) continue;
      // Glyph boxes as the reference shaper reads them from the glyph headers.
      int32_t box[4];
      GlyphLocationIndex::glyphBox(font.font->glyphLocations, &status, font.font->indexToLocFormat == 1,
                                   static_cast<uint32_t>(g), box);
      hb_glyph_extents_t extents;
      // Glyphs for which HarfBuzz has no extents, or a width of 0, are left out, because there is
      // no box to compare.
      if (!hb_font_get_glyph_extents(hbFont, static_cast<hb_codepoint_t>(g), &extents)) continue;
      if (extents.width == 0) continue;
      // HarfBuzz gives the top edge and a height that runs downwards, so its height is negative. A
      // box of -10, -20, 300, 400 has top 400, width 310 and height -20 - 400 = -420.
      EXPECT_EQ(box[3], extents.y_bearing) << g;
      EXPECT_EQ(box[2] - box[0], extents.width) << g;
      EXPECT_EQ(box[1] - box[3], extents.height) << g;
      EXPECT_EQ(leftSideBearing(&status, font.get(), static_cast<uint32_t>(g)), extents.x_bearing) << g;
    }
    if (hbFont != nullptr) hb_font_destroy(hbFont);
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
    EXPECT_EQ(status, 0);
  }
}
#endif

#ifdef QZ_HAVE_FREETYPE
TEST(KerningTest, PairsMatchTheReferenceLibrary) {
  for (const char* path : {kDejaVu, kLiberation}) {
    TestEngineAllocator alloc;
    TestFont font(alloc, path);
    if (!font.file.ok()) GTEST_SKIP() << "missing " << path;
    ASSERT_NE(font.font->kerning, nullptr);
    test::ReferenceFace ft(font.file.bytes);
    EngineStatus status = 0;
    int kerned = 0;
    // All pairs are tried, so the work grows with the square of this number: 420 glyphs already
    // make 176400 pairs.
    FT_Long count = std::min<FT_Long>(ft.face->num_glyphs, 420);
    for (FT_Long l = 0; l < count; ++l) {
      for (FT_Long r = 0; r < count; ++r) {
        FT_Vector want;
        FT_Get_Kerning(ft.face, static_cast<FT_UInt>(l), static_cast<FT_UInt>(r), FT_KERNING_UNSCALED, &want);
        // Both values start at 1, so a call that leaves them untouched for an unkerned pair fails
        // the comparison with 0.
        int32_t x = 1, y = 1;
        kerningPair(&status, font.get(), static_cast<uint32_t>(l), static_cast<uint32_t>(r), &x, &y);
        ASSERT_EQ(x, want.x) << l << " " << r;
        ASSERT_EQ(y, 0);
        kerned += x != 0;
      }
    }
    // Most pairs could be 0 on both sides without proving much, so a minimum of really kerned
    // pairs is asked for.
    EXPECT_GT(kerned, 50);
    EXPECT_EQ(status, 0);
  }
}
#endif

/// A `kern` table of the version-0 layout from subtables {coverage, body}.
std::vector<uint8_t> kernTable(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& subtables) {
  BytesWriter w;
  w.u16(0).u16(static_cast<uint32_t>(subtables.size()));
  std::vector<uint8_t> out = w.bytes();
  for (auto& [coverage, body] : subtables) {
    BytesWriter h;
    // The length in a subtable header includes the header's own 6 bytes. The reader needs it to
    // find the next subtable, so it must match the body that follows.
    h.u16(0).u16(static_cast<uint32_t>(6 + body.size())).u16(coverage);
    auto bytes = h.bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// Builds the body of a pair list: the pair count, three search fields left at 0, then 6 bytes for
// each pair. The format wants pairs in ascending order of left and then right glyph; nothing is
// sorted here, so the caller has to list them that way. Two pairs make 8 + 12 = 20 bytes.
std::vector<uint8_t> format0Pairs(const std::vector<std::array<int32_t, 3>>& pairs) {
  BytesWriter w;
  w.u16(static_cast<uint32_t>(pairs.size())).u16(0).u16(0).u16(0);
  for (auto& p : pairs) w.u16(static_cast<uint32_t>(p[0])).u16(static_cast<uint32_t>(p[1])).s16(p[2]);
  return w.bytes();
}

TEST(KerningTest, SubtableKindsAndClassKerning) {
  TestEngineAllocator alloc;
  // Format 2 body: header 8 bytes {rowWidth, left table, right table, array}, class tables, values. Offsets are
  // relative to the subtable's start (6 header bytes before the body).
  BytesWriter f2;
  // The body is laid out as an 8-byte header, the left classes at 8, the right classes at 16 and
  // the values at 24. With the 6 header bytes in front, the stored offsets become 14, 22 and 30.
  f2.u16(4).u16(6 + 8).u16(6 + 8 + 8).u16(6 + 8 + 16);
  f2.u16(10).u16(2).u16(0).u16(4);      // left: glyphs 10, 11 -> rows 0 and 1 (offset from array)
  f2.u16(20).u16(2).u16(0).u16(2);      // right: glyphs 20, 21 -> columns 0 and 1
  f2.s16(-5).s16(-7).s16(-9).s16(-11);  // rows of two values
  // Values sit at start + left class value + right class value: make the class values absolute.
  std::vector<uint8_t> body = f2.bytes();
  // The class values sit at body bytes 12 and 14 for the left side and 20 and 22 for the right.
  // Only the left ones get the 30 bytes up to the value array added: they become 30 and 34, the
  // right ones stay 0 and 2. Glyphs 11 and 21 then give 34 + 2 = 36, where -11 is stored.
  for (size_t at : {size_t{12}, size_t{14}, size_t{20}, size_t{22}}) {
    uint32_t v = (uint32_t{body[at]} << 8 | body[at + 1]) + (at < 16 ? 6 + 24 : 0);
    body[at] = static_cast<uint8_t>(v >> 8);
    body[at + 1] = static_cast<uint8_t>(v);
  }
  // The high byte of the coverage word is the subtable format, so 0x0201 is a class table and the
  // rest are pair lists. In the low byte, bit 0 means horizontal kerning and bit 1 marks minimum
  // values.
  auto table = kernTable({{0x0001, format0Pairs({{1, 2, -40}, {3, 4, 25}})},
                          {0x0003, format0Pairs({{1, 2, -1000}})},  // minimum values: skipped
                          {0x0001, format0Pairs({{1, 2, -2}})},     // adds to the first
                          {0x0201, body}});
  BytesReader reader(alloc, table);
  EngineStatus status = 0;
  KernTable* kern = KernTable::create(alloc, &status, reader.reader);
  ASSERT_NE(kern, nullptr);
  // The matching subtables add up, -40 and -2. The -1000 of the minimum subtable must not take
  // part.
  EXPECT_EQ(kern->pairValue(&status, 1, 2), -42);
  EXPECT_EQ(kern->pairValue(&status, 3, 4), 25);
  EXPECT_EQ(kern->pairValue(&status, 2, 1), 0);
  EXPECT_EQ(kern->pairValue(&status, 10, 20), -5);
  EXPECT_EQ(kern->pairValue(&status, 11, 21), -11);
  EXPECT_EQ(kern->pairValue(&status, 11, 22), 0);  // right glyph outside its class range
  EXPECT_EQ(kern->pairValue(&status, 12, 20), 0);
  EXPECT_EQ(status, 0);
  KernTable::destroy(kern);
  // A version above 0xFFFF other than 1.0 is refused; a table without usable subtables gives nothing.
  BytesWriter bad;
  bad.u32(0x00020000).u32(0);
  BytesReader badReader(alloc, bad.bytes());
  EXPECT_EQ(KernTable::create(alloc, &status, badReader.reader), nullptr);
  EXPECT_EQ(engineStatusKind(status), kEngineBadFontData);
  // A recorded status stays until it is cleared, and the next case has to show that a table with
  // only vertical kerning gives null without any error.
  status = 0;
  BytesReader vertical(alloc, kernTable({{0x0000, format0Pairs({{1, 2, 5}})}}));
  EXPECT_EQ(KernTable::create(alloc, &status, vertical.reader), nullptr);
  EXPECT_EQ(status, 0);
  // A subtable that claims more pairs than the table holds: reads fail cleanly.
  auto truncated = kernTable({{0x0001, format0Pairs({{1, 2, 5}})}});
  // Byte 10 is the high byte of the pair count, behind 4 bytes of table header and 6 of subtable
  // header. One pair becomes 0x7F01, or 32513. Creation still succeeds, and the damage shows when
  // the lookup of the highest pair leads past the data.
  truncated[10] = 0x7F;
  BytesReader truncatedReader(alloc, truncated);
  KernTable* t = KernTable::create(alloc, &status, truncatedReader.reader);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->pairValue(&status, 0xFFFF, 0xFFFF), 0);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  KernTable::destroy(t);
}

TEST(GlyphMetricsTest, LongMetricsDeviceWidthsAndOrigins) {
  TestEngineAllocator alloc;
  // numberOfHMetrics 3 with advances 500, 600, 700, then bearings of glyphs 3 to 5.
  BytesWriter hmtx;
  hmtx.u16(500).s16(10).u16(600).s16(20).u16(700).s16(30).s16(-1).s16(-2).s16(-3);
  BytesReader hmtxReader(alloc, hmtx.bytes());
  EngineStatus status = 0;
  // The metrics table made for this font is destroyed by hand, once before it is replaced and once
  // at the end. The readers assigned to the font still belong to their BytesReader objects.
  EngineFont font{};
  font.unitsPerEm = 2048;
  font.horizontalMetrics = MetricsTable::create(alloc, &status, hmtxReader.reader, 3);
  ASSERT_NE(font.horizontalMetrics, nullptr);
  // Glyphs from 3 on have no advance of their own and repeat the last listed one.
  EXPECT_EQ(advanceWidth(&status, &font, 5), 700u);
  EXPECT_EQ(leftSideBearing(&status, &font, 5), -3);  // read at 2 * 5 + 2 * 3
  EXPECT_EQ(leftSideBearing(&status, &font, 1), 20);
  EXPECT_EQ(advanceHeight(&status, &font, 1), 2048u);  // no vmtx
  EXPECT_EQ(status, 0);
  // The bearing of glyph 6 would be at 2 * 6 + 2 * 3 = 18, which is exactly the size of the table,
  // so the first byte is already outside.
  EXPECT_EQ(leftSideBearing(&status, &font, 6), 0);  // past the table
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // Device advances: rounded scaled advance without hdmx; the listed width with it.
  status = 0;
  BytesWriter hmtx2;
  // One advance of 1229 units at 2048 units per em: at size 12 this is 1229 * 12 / 2048 = 7.2, at
  // size 11 it is 6.6, and both round to 7. The listed width 8 below therefore cannot be mistaken
  // for a scaled one.
  hmtx2.u16(1229).s16(0);
  BytesReader hmtx2Reader(alloc, hmtx2.bytes());
  MetricsTable::destroy(font.horizontalMetrics);
  font.horizontalMetrics = MetricsTable::create(alloc, &status, hmtx2Reader.reader, 1);
  EXPECT_EQ(deviceAdvance(&status, &font, 0, 12), 7u);
  BytesWriter hdmx;
  // The header gives version 0, two records and a record size of 4. A record holds the size, the
  // largest width and then one byte for each glyph, so only glyphs 0 and 1 fit; glyph 2 would need
  // byte 4.
  hdmx.u16(0).u16(2).u32(4);
  hdmx.u8(10).u8(6).u8(6).u8(0);
  hdmx.u8(12).u8(8).u8(8).u8(0);
  BytesReader hdmxReader(alloc, hdmx.bytes());
  font.hdmxReader = hdmxReader.reader;
  EXPECT_EQ(deviceAdvance(&status, &font, 0, 12), 8u);
  EXPECT_EQ(deviceAdvance(&status, &font, 0, 11), 7u);  // size not listed
  EXPECT_EQ(deviceAdvance(&status, &font, 2, 12), 7u);  // glyph beyond the record: scaled advance
  EXPECT_EQ(status, 0);
  MetricsTable::destroy(font.horizontalMetrics);
  // Vertical origins: from VORG (the default for unlisted glyphs), else the ideographic top.
  BytesWriter vorg;
  vorg.u16(1).u16(0).s16(880).u16(1).u16(7).s16(901);
  BytesReader vorgReader(alloc, vorg.bytes());
  EngineFont cff{};
  cff.baselines[0][0] = 777;
  EXPECT_EQ(verticalOriginY(&status, &cff, 3), 777);
  cff.vorgReader = vorgReader.reader;
  EXPECT_EQ(verticalOriginY(&status, &cff, 7), 901);
  EXPECT_EQ(verticalOriginY(&status, &cff, 8), 880);
  EXPECT_EQ(status, 0);
}

TEST(GlyphMetricsTest, GlyphLocations) {
  TestEngineAllocator alloc;
  BytesWriter loca;
  // Short entries store half of the real offset, so these mean 0, 0, 12 and 8. Glyph 2 would run
  // from 12 back to 8, and such a range must give length 0 instead of wrapping around to a huge
  // unsigned number.
  loca.u16(0).u16(0).u16(6).u16(4);  // short format: empty glyph 0, glyph 1 of 12 bytes, a decreasing entry
  BytesWriter glyf;
  glyf.s16(1).s16(-10).s16(-20).s16(300).s16(400).u16(0);
  BytesReader locaReader(alloc, loca.bytes()), glyfReader(alloc, glyf.bytes());
  EngineStatus status = 0;
  GlyphLocationIndex* index = GlyphLocationIndex::create(alloc, &status, locaReader.reader, glyfReader.reader);
  ASSERT_NE(index, nullptr);
  uint32_t offset, length;
  GlyphLocationIndex::glyphRange(index, &status, false, 1, &offset, &length);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(length, 12u);
  int32_t box[4];
  GlyphLocationIndex::glyphBox(index, &status, false, 1, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-10, -20, 300, 400}));
  GlyphLocationIndex::glyphBox(index, &status, false, 0, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  GlyphLocationIndex::glyphRange(index, &status, false, 2, &offset, &length);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(status, 0);
  // Read as 4-byte entries, the 8-byte table holds only entries 0 and 1. The range of glyph 1 also
  // needs entry 2, at byte 8.
  GlyphLocationIndex::glyphRange(index, &status, true, 1, &offset, &length);  // long format runs out
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  status = 0;
  // A null index is an accepted input with a defined outcome: it is reported as a bad argument,
  // and nothing is read.
  GlyphLocationIndex::glyphRange(nullptr, &status, false, 1, &offset, &length);
  EXPECT_EQ(engineStatusKind(status), kEngineBadArgument);
  GlyphLocationIndex::destroy(index);
}

// ---- Baselines and glyph classes ----

TEST(BaselineTest, BaseValuesAsTheReferenceDecodes) {
  TestEngineAllocator alloc;
  TestFont font(alloc, kTablesFont, sizeof(kTablesFont));
  ASSERT_TRUE(font.ok());
  TableReader* base = font.file.table("BASE");
  EngineStatus status = 0;
  // Packs four characters with the first in the highest byte, the order tags have in a font. The
  // casts to `uint8_t` stop a negative `char` from spreading its sign bits over the other
  // characters.
  auto tag = [](const char* t) {
    return (uint32_t{static_cast<uint8_t>(t[0])} << 24) | (uint32_t{static_cast<uint8_t>(t[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(t[2])} << 8) | uint32_t{static_cast<uint8_t>(t[3])};
  };
  for (const auto& e : kBaseExpected) {
    // Starting from a number that differs from the expected values shows that the call really
    // writes its result.
    int32_t value = 12345;
    EXPECT_EQ(BaseTable::value(alloc, &status, base, tag(e.script), tag(e.baseline), e.vertical != 0, &value), 1);
    EXPECT_EQ(value, e.value) << e.script << " " << e.baseline;
  }
  int32_t value = 1;
  // 'DFLT' reads the first record whatever its tag; an unknown script finds no 'DFLT' record horizontally.
  EXPECT_EQ(BaseTable::value(alloc, &status, base, tag("DFLT"), tag("ideo"), false, &value), 1);
  EXPECT_EQ(value, kBaseExpected[0].value);
  EXPECT_EQ(BaseTable::value(alloc, &status, base, tag("grek"), tag("ideo"), false, &value), 0);
  EXPECT_EQ(BaseTable::value(alloc, &status, base, tag("grek"), tag("idtp"), true, &value), 1);  // 'DFLT' record
  EXPECT_EQ(value, 880);
  EXPECT_EQ(BaseTable::value(alloc, &status, base, tag("latn"), tag("math"), false, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(status, 0);
  // Baselines at creation: horizontal from the first script record ('cyrl': ideo -120, romn 0), vertical from
  // 'DFLT' with 'idtp'.
  int32_t rows[2][kBaselineCount];
  computeBaselines(alloc, &status, base, 800, -200, 1000, rows);
  // The bottom edge -120 plus the em of 1000 gives the top 880, and the centre is halfway, (880 -
  // 120) / 2 = 380. The last two entries are the ascent and descent that were passed in.
  EXPECT_EQ(std::vector<int32_t>(rows[0], rows[0] + 6), (std::vector<int32_t>{880, 380, -120, 0, 800, -200}));
  // The vertical row counts from the ideographic bottom at 0. The ascent and descent are moved by
  // the Roman baseline at 120, so 800 becomes 920 and -200 becomes -80.
  EXPECT_EQ(std::vector<int32_t>(rows[1], rows[1] + 6), (std::vector<int32_t>{880, 440, 0, 120, 920, -80}));
  computeBaselines(alloc, &status, nullptr, 800, -200, 1000, rows);
  // Without a table the ascent and descent serve as the top and bottom edges, with the centre at
  // (800 - 200) / 2 = 300. Vertically the em box from 0 to 1000 is used, and the descent moves the
  // Roman baseline to 200.
  EXPECT_EQ(std::vector<int32_t>(rows[0], rows[0] + 6), (std::vector<int32_t>{800, 300, -200, 0, 800, -200}));
  EXPECT_EQ(std::vector<int32_t>(rows[1], rows[1] + 6), (std::vector<int32_t>{1000, 500, 0, 200, 1000, 0}));
  EXPECT_EQ(status, 0);
}

TEST(BaselineTest, DamagedBaseTables) {
  TestEngineAllocator alloc;
  // version 1.0, horizontal axis at 8: tag list at +4 {1, 'idtp'}, script list at +10 {1, 'DFLT', +8}, base
  // script {values +6, 0, 0}, base values {default 0, count 1, coord +6}, coord {format, -3}.
  BytesWriter w;
  // The pieces land at 8 for the axis, 12 for the tags, 18 for the scripts, 26 for the base
  // script, 32 for the base values and 38 for the coordinate, 42 bytes in all. The cases below
  // patch bytes counted from the end, so anything added behind the coordinate would move their
  // targets.
  w.u32(0x00010000).u16(8).u16(0);
  w.u16(4).u16(10);
  w.u16(1).tag("idtp");
  w.u16(1).tag("DFLT").u16(8);
  w.u16(6).u16(0).u16(0);
  w.u16(0).u16(1).u16(6);
  w.u16(1).s16(-3);
  auto table = w.bytes();
  EngineStatus status = 0;
  int32_t rows[2][kBaselineCount];
  {
    BytesReader base(alloc, table);
    computeBaselines(alloc, &status, base.reader, 0, 0, 1000, rows);
    EXPECT_EQ(rows[0][kBaselineIdeographicTop], -3);
    EXPECT_EQ(rows[0][kBaselineIdeographicCentre], -1);  // (-3 + 0) / 2 toward zero
    EXPECT_EQ(status, 0);
  }
  auto badFormat = table;
  badFormat[table.size() - 4 + 1] = 9;
  {
    BytesReader base(alloc, badFormat);
    int32_t value = 5;
    // The result is 1 because the coordinate was found, although its format 9 cannot be used. The
    // value becomes 0 and the status tells the difference from a real 0.
    EXPECT_EQ(BaseTable::value(alloc, &status, base.reader, tableTag("DFLT"), tableTag("idtp"), false, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(engineStatusKind(status), kEngineBadFontData);
  }
  status = 0;
  auto zeroCoord = table;
  // This is the low byte of the coordinate's offset, changed from 6 to 0. Unlike an unknown
  // coordinate format, this counts as not found and gives 0.
  zeroCoord[table.size() - 6 + 1] = 0;
  {
    BytesReader base(alloc, zeroCoord);
    int32_t value = 5;
    EXPECT_EQ(BaseTable::value(alloc, &status, base.reader, tableTag("DFLT"), tableTag("idtp"), false, &value), 0);
    EXPECT_EQ(engineStatusKind(status), kEngineBadFontData);
  }
  status = 0;
  auto version2 = table;
  version2[1] = 2;
  {
    BytesReader base(alloc, version2);
    int32_t value = 5;
    EXPECT_EQ(BaseTable::value(alloc, &status, base.reader, tableTag("DFLT"), tableTag("idtp"), false, &value), 0);
    EXPECT_EQ(engineStatusKind(status), kEngineBadFontData);
  }
  status = 0;
  // Twenty bytes end right behind the script count, so one script is promised but its record is
  // gone.
  auto truncated = std::vector<uint8_t>(table.begin(), table.begin() + 20);
  {
    BytesReader base(alloc, truncated);
    int32_t value = 5;
    EXPECT_EQ(BaseTable::value(alloc, &status, base.reader, tableTag("DFLT"), tableTag("idtp"), false, &value), 0);
    EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(GlyphClassTest, CaretsAndTheClassCache) {
  TestEngineAllocator alloc;
  {
    TestFont font(alloc, kTablesFont, sizeof(kTablesFont));
    ASSERT_TRUE(font.ok());
    EngineStatus status = 0;
    for (const auto& e : kCaretsExpected) {
      int32_t values[4] = {0, 0, 0, 0};
      ASSERT_EQ(ligatureCarets(&status, font.get(), e.glyph, values, 4), e.count);
      EXPECT_EQ(std::vector<int32_t>(values, values + e.count), std::vector<int32_t>(e.carets, e.carets + e.count));
      // When the array is too small the call still returns the full number of carets and writes
      // none of them. A caller can therefore learn the size it needs from a first call.
      if (e.count > 1) {
        int32_t one[1] = {99};
        EXPECT_EQ(ligatureCarets(&status, font.get(), e.glyph, one, 1), e.count);
        EXPECT_EQ(one[0], 99);  // nothing written
      }
    }
    EXPECT_EQ(ligatureCarets(&status, font.get(), 2, nullptr, 0), 0);  // not a ligature
    EXPECT_EQ(status, 0);
    // A glyph inside the cached first range gets its class without the table.
    GlyphClassCache* cache = font.font->glyphClassCache;
    ASSERT_NE(cache, nullptr);
    // The table reader is passed as null on purpose: inside the cached range the class must come
    // from the cache alone. One glyph behind the range there is nothing left to ask, and the
    // answer is class 0.
    EXPECT_EQ(glyphClassOf(nullptr, cache, &status, cache->firstGlyph), cache->glyphClass);
    EXPECT_EQ(glyphClassOf(nullptr, cache, &status, cache->lastGlyph + 1), 0u);
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

#ifdef QZ_HAVE_HARFBUZZ
TEST(GlyphClassTest, ClassesMatchTheReferenceShaper) {
  for (const char* path : {kDejaVu, kAdventor}) {
    TestEngineAllocator alloc;
    TestFont font(alloc, path);
    if (!font.file.ok()) GTEST_SKIP() << "missing " << path;
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(font.file.bytes.data()),
                       static_cast<unsigned>(font.file.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    EngineStatus status = 0;
    unsigned count = hb_face_get_glyph_count(face);
    int marks = 0;
    for (unsigned g = 0; g < count; ++g) {
      uint32_t ours = glyphClassOf(font.font->gdefReader, font.font->glyphClassCache, &status, g);
      // The numbers can be compared directly because HarfBuzz uses the class values of the font
      // table for its own enumeration.
      ASSERT_EQ(ours, static_cast<uint32_t>(hb_ot_layout_get_glyph_class(face, g))) << g;
      marks += ours == kGlyphClassMark;
    }
    EXPECT_EQ(status, 0);
    // A run in which every glyph has no class would also agree, so at least one mark must turn up.
    EXPECT_GT(marks, 0);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
}
#endif

// ---- Colour and bitmap glyphs ----

TEST(ColorGlyphTest, LayersAndPalette) {
  TestEngineAllocator alloc;
  TestFont font(alloc, kTablesFont, sizeof(kTablesFont));
  ASSERT_TRUE(font.ok());
  // The fixture has one row for each layer. Grouping them by base glyph gives the layer count that
  // `colorLayers` has to report.
  std::map<uint16_t, std::vector<LayerExpectation>> byGlyph;
  for (const auto& e : kLayersExpected) byGlyph[e.glyph].push_back(e);
  for (auto& [glyph, layers] : byGlyph) {
    uint32_t count = 0;
    uint32_t first = colorLayers(font.get(), glyph, &count);
    ASSERT_EQ(count, layers.size());
    for (const auto& e : layers) {
      // A layer comes back as one number with the glyph in the high 16 bits and the palette index
      // in the low 16, so 0x00050002 would be glyph 5 in palette entry 2. `first` is an index into
      // the layers of the whole font, and `e.layer` counts from it.
      uint32_t record = colorLayer(font.get(), first + e.layer);
      EXPECT_EQ(record >> 16, e.layerGlyph);
      EXPECT_EQ(record & 0xFFFF, e.paletteIndex);
    }
  }
  uint32_t count = 42;
  // For a glyph without layers the count is left as it was, so a caller has to set it to 0
  // beforehand, as `queryEverything` does.
  EXPECT_EQ(colorLayers(font.get(), 3, &count), 0u);
  EXPECT_EQ(count, 42u);
  for (uint32_t i = 0; i < std::size(kPaletteExpected); ++i)
    EXPECT_EQ(paletteColor(font.get(), i), kPaletteExpected[i]);
  EXPECT_EQ(paletteColor(font.get(), std::size(kPaletteExpected)), 0u);
  // A font without the tables finds nothing.
  EngineFont none{};
  EXPECT_EQ(colorLayers(&none, 2, &count), 0u);
  EXPECT_EQ(paletteColor(&none, 0), 0u);
}

#ifdef QZ_HAVE_FREETYPE
TEST(BitmapGlyphTest, EmojiStrikesMatchTheReferenceLibrary) {
  TestEngineAllocator alloc;
  TestFont font(alloc, kEmoji);
  if (!font.file.ok()) GTEST_SKIP() << "missing " << kEmoji;
  ASSERT_TRUE(font.ok());
  test::ReferenceFace ft(font.file.bytes);
  ASSERT_NE(ft.face, nullptr);
  ASSERT_GT(ft.face->num_fixed_sizes, 0);
  // The emoji are stored as bitmaps in fixed sizes, so FreeType needs one of them selected before
  // it can load a glyph. Index 0 is its first strike.
  ASSERT_EQ(FT_Select_Size(ft.face, 0), 0);
  EngineStatus status = 0;
  int checked = 0;
  for (uint32_t code : {0x1F600u, 0x1F601u, 0x1F680u, 0x2764u, 0x1F44Du, 0x1F3F3u}) {
    uint32_t glyph = glyphForChar(&status, font.get(), code);
    ASSERT_NE(glyph, 0u);
    uint32_t index = 0;
    uint32_t subtable = bitmapLocation(font.get(), glyph, &index);
    ASSERT_NE(subtable, 0u);
    BitmapGlyphInfo info;
    uint32_t image = bitmapGlyphInfo(font.get(), subtable, index, &info);
    ASSERT_NE(image, 0u);
    ASSERT_EQ(FT_Load_Glyph(ft.face, glyph, FT_LOAD_COLOR), 0);
    FT_GlyphSlot slot = ft.face->glyph;
    EXPECT_EQ(info.width, slot->bitmap.width);
    EXPECT_EQ(info.height, slot->bitmap.rows);
    EXPECT_EQ(info.bearingX, slot->bitmap_left);
    // `descent` is how far the image reaches below the baseline, so the height minus it is the top
    // edge FreeType reports.
    EXPECT_EQ(static_cast<int32_t>(info.height) - info.descent, slot->bitmap_top);
    EXPECT_EQ(info.imageFormat, 17u);
    // The data is a whole PNG.
    std::vector<uint8_t> png(info.dataLength);
    // The result is a status and not a length: 0 for a complete copy, and 7 for the buffer that is
    // one byte too short in the second call below.
    EXPECT_EQ(
        bitmapGlyphData(font.get(), image, info.width, info.height, info.imageFormat, png.data(), info.dataLength), 0);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_EQ(
        bitmapGlyphData(font.get(), image, info.width, info.height, info.imageFormat, png.data(), info.dataLength - 1),
        7);
    ++checked;
  }
  EXPECT_EQ(checked, 6);
  uint32_t index = 0;
  EXPECT_EQ(bitmapLocation(font.get(), 0xFFFF, &index), 0u);
}
#endif

// CBLC with two strikes: the first lists glyphs 1-3, the second 4-9. Index subtables of format 1 (first
// strike) and format 2 (second strike, image format 5 with shared big metrics).
constexpr uint32_t kArray1 = 8 + 2 * 48, kArray2 = kArray1 + 8 + 8 + 16;

std::vector<uint8_t> bitmapLocationTable() {
  BytesWriter cblc;
  cblc.u32(0x00030000).u32(2);
  // A strike record has to be exactly 48 bytes, since `kArray1` counts 8 + 2 * 48 = 104 bytes up
  // to the first array. It consists of four 32-bit fields, 24 bytes of line metrics left at 0, the
  // first and last glyph and four single bytes.
  auto strike = [&](uint32_t arrayOffset, uint32_t first, uint32_t last) {
    cblc.u32(arrayOffset).u32(0).u32(1).u32(0).zeros(24).u16(first).u16(last).u8(20).u8(20).u8(32).u8(1);
  };
  strike(kArray1, 1, 3);
  strike(kArray2, 4, 9);
  cblc.u16(1).u16(3).u32(8);                                                            // array 1: glyphs 1-3 at +8
  // The 4 is where the images start in the data table, and the four offsets that follow count from
  // there. Glyph 1 starts at byte 4, glyph 2 at 5004, which is behind the end of the 3004-byte
  // data table.
  cblc.u16(1).u16(17).u32(4).u32(0).u32(5000).u32(2008).u32(2008);                      // format 1 index of PNG images
  cblc.u16(4).u16(9).u32(8);                                                            // array 2: glyphs 4-9 at +8
  // In format 2 all images have the same size, here 2 bytes, so glyph 5 as the second of its range
  // is at 3000 + 2 = 3002. The height comes before the width in the metrics.
  cblc.u16(2).u16(5).u32(3000).u32(2).u8(4).u8(8).u8(1).u8(3).u8(9).u8(0).u8(0).u8(0);  // size 2, 8x4 bits
  return cblc.bytes();
}

std::vector<uint8_t> bitmapDataTable() {
  BytesWriter cbdt;
  cbdt.u32(0x00030000);
  cbdt.u8(10).u8(12).u8(1).u8(9).u8(12).u32(991).zeros(991);  // image format 17: small metrics, 991 bytes
  // The padding brings the table to exactly 3000 bytes, so the four bytes written next lie where
  // the second strike's index points and the table ends at 3004.
  cbdt.zeros(3000 - cbdt.size());
  cbdt.u8(0xAB).u8(0xCD).u8(0xEF).u8(0x01);
  return cbdt.bytes();
}

TEST(BitmapGlyphTest, StrikeChoiceFormatsAndDamage) {
  TestEngineAllocator alloc;
  uint32_t array1 = kArray1, array2 = kArray2;
  std::vector<uint8_t> cblcBytes = bitmapLocationTable(), cbdtBytes = bitmapDataTable();
  BytesReader cblcReader(alloc, cblcBytes), cbdtReader(alloc, cbdtBytes);
  EngineFont font{};
  font.cblcReader = cblcReader.reader;
  font.cbdtReader = cbdtReader.reader;
  uint32_t index = 0;
  uint32_t sub = bitmapLocation(&font, 2, &index);
  EXPECT_EQ(sub, array1 + 8);
  // The index counts from the first glyph of the range, so glyph 2 in 1 to 3 gives 1. The next
  // call asks for index 0 instead, because glyph 1 is the one with an image inside the table.
  EXPECT_EQ(index, 1u);
  BitmapGlyphInfo info;
  EXPECT_EQ(bitmapGlyphInfo(&font, sub, 0, &info), 4u);
  EXPECT_EQ(info.dataLength, 991u);
  EXPECT_EQ(info.width, 12u);
  EXPECT_EQ(info.height, 10u);
  // The metrics give a height of 10 and a top bearing of 9, which leaves one row below the
  // baseline.
  EXPECT_EQ(info.descent, 1);
  std::vector<uint8_t> data(991);
  EXPECT_EQ(bitmapGlyphData(&font, 4, 12, 10, 17, data.data(), 991), 0);
  EXPECT_EQ(bitmapGlyphData(&font, 4, 12, 10, 17, data.data(), 990), 7);
  // Glyph 1's image runs past the table: its data cannot be mapped.
  EXPECT_EQ(bitmapGlyphInfo(&font, sub, 1, &info), 0u);
  // The second strike, image format 5 with metrics from the index subtable.
  sub = bitmapLocation(&font, 5, &index);
  EXPECT_EQ(sub, array2 + 8);
  EXPECT_EQ(index, 1u);
  // The metrics and the data offset can be had although the image itself would end at 3006, two
  // bytes behind the table. Only the copy of the data from 3002 reports that, with 22.
  EXPECT_EQ(bitmapGlyphInfo(&font, sub, index, &info), 3002u);
  EXPECT_EQ(info.width, 8u);
  EXPECT_EQ(info.height, 4u);
  // Image format 5 is packed bit by bit, so 8 by 4 pixels of one bit take 4 bytes. The length
  // follows from the metrics and not from the 2-byte spacing in the index subtable.
  EXPECT_EQ(info.dataLength, 4u);
  uint8_t bits[4];
  EXPECT_EQ(bitmapGlyphData(&font, 3000, 8, 4, 5, bits, 4), 0);
  EXPECT_EQ(bitmapGlyphData(&font, 3002, 8, 4, 5, bits, 4), 22);  // runs past the table
  EXPECT_EQ(bitmapGlyphData(&font, 3000, 8, 4, 4, bits, 4), 7);   // unsupported format
  EXPECT_EQ(bitmapLocation(&font, 10, &index), 0u);
}

// ---- Damaged fonts: statuses, never crashes or stray reads ----

/// Runs every glyph-level query of this part over a font.
void queryEverything(EngineFont* font) {
  // Results and statuses are ignored here. The function only drives the calls, and the damage
  // tests judge the outcome by finishing and by the blocks still allocated afterwards.
  EngineStatus status = 0;
  for (uint32_t code : {0x20u, 0x41u, 0x61u, 0xE9u, 0x4E00u, 0x1F600u}) {
    glyphForChar(&status, font, code);
    symbolCodePoint(&status, font, code & 0xFF);
    variantGlyph(&status, font, code, 0xFE0F);
  }
  for (uint32_t glyph = 0; glyph < 24; ++glyph) {
    // The status is cleared for each glyph, so that an error of one glyph is not carried into the
    // queries of the next.
    status = 0;
    advanceWidth(&status, font, glyph);
    leftSideBearing(&status, font, glyph);
    advanceHeight(&status, font, glyph);
    topSideBearing(&status, font, glyph);
    verticalOriginY(&status, font, glyph);
    deviceAdvance(&status, font, glyph, 12);
    int32_t x, y;
    kerningPair(&status, font, glyph, glyph + 1, &x, &y);
    int32_t carets[8];
    ligatureCarets(&status, font, glyph, carets, 8);
    uint32_t count = 0;
    uint32_t first = colorLayers(font, glyph, &count);
    // The count may come from a damaged table, so at most 8 layers are followed.
    for (uint32_t l = 0; l < count && l < 8; ++l) colorLayer(font, first + l);
    paletteColor(font, glyph);
    uint32_t index = 0;
    if (uint32_t sub = bitmapLocation(font, glyph, &index)) {
      BitmapGlyphInfo info;
      if (uint32_t image = bitmapGlyphInfo(font, sub, index, &info)) {
        // The data length may be damaged as well and reach any 32-bit number, so the buffer is
        // held to 65536 bytes. The call gets the size of the buffer and not `info.dataLength`, or
        // the copy could run over its end.
        std::vector<uint8_t> data(std::min<uint32_t>(info.dataLength, 1 << 16));
        bitmapGlyphData(font, image, info.width, info.height, info.imageFormat, data.data(),
                        static_cast<uint32_t>(data.size()));
      }
    }
  }
  status = 0;
  std::vector<std::u16string> names;
  enumerateFamilyNames(&status, font, collectName, &names);
  isProductionMarked(font);
}

// Damages the table `tag` of a whole font in place: cut short in the directory, or `writes` of its bytes
// overwritten, drawing from the caller's generator so that each round is reproducible.
template <typename Next>
void damageTable(std::vector<uint8_t>& bytes, const char* tag, bool cutShort, int writes, Next& next) {
  // A font file starts with 12 header bytes, with the table count at byte 4, followed by directory
  // records of 16 bytes: tag, checksum, offset and length. The offset and length are used without
  // a check, so the function expects an intact font.
  uint32_t tables = (uint32_t{bytes[4]} << 8) | bytes[5];
  for (uint32_t i = 0; i < tables; ++i) {
    uint8_t* record = bytes.data() + 12 + 16 * i;
    if (std::memcmp(record, tag, 4) != 0) continue;
    uint32_t offset =
        (uint32_t{record[8]} << 24) | (uint32_t{record[9]} << 16) | (uint32_t{record[10]} << 8) | record[11];
    uint32_t length =
        (uint32_t{record[12]} << 24) | (uint32_t{record[13]} << 16) | (uint32_t{record[14]} << 8) | record[15];
    if (cutShort) {
      // The factor is 0 to 99 percent, so a table that is not empty gets shorter: 18 bytes and a
      // draw of 50 give 9. Only the length in the directory changes; the data and all other tables
      // stay where they are.
      length = length * (next() % 100) / 100;
      for (int b = 0; b < 4; ++b) record[12 + b] = static_cast<uint8_t>(length >> (24 - 8 * b));
    } else {
      for (int k = 0; k < writes && length > 0; ++k) {
        // The written value uses bits 13 to 20 of the draw, since the lowest bits of such a
        // generator repeat after a few steps. The test for `length > 0` in the loop also keeps the
        // remainder from dividing by 0.
        bytes[offset + next() % length] = static_cast<uint8_t>(next() >> 13);
      }
    }
  }
}

TEST(DamagedFontTest, SeededDamageGivesStatusesOnly) {
  uint32_t seed = 2024;
  // The multiplication wraps at 32 bits, which is defined for unsigned numbers and gives the same
  // sequence on each platform. The state runs on from round to round, so a failing round can only
  // be repeated by running the rounds before it as well.
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  std::vector<uint8_t> original(kTablesFont, kTablesFont + sizeof(kTablesFont));
  const char* tags[] = {"cmap", "name", "hmtx", "hhea", "BASE", "GDEF", "COLR", "CPAL", "OS/2", "head", "post"};
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bytes = original;
    // The table cycles with 11 and the kind of damage with 4. As these share no factor, each table
    // meets both kinds: `cmap` is cut short in rounds 0 and 44 and overwritten in rounds 11, 22
    // and 33.
    damageTable(bytes, tags[round % std::size(tags)], round % 4 == 0, 4, next);
    TestEngineAllocator alloc;
    {
      TestFont font(alloc, bytes);
      if (font.get() != nullptr) {
        queryEverything(font.get());
      } else {
        // Damage may stop a font from opening, but then there must be a status that says so.
        EXPECT_NE(font.file.status, 0) << "round " << round;
      }
    }
    EXPECT_EQ(alloc.liveBlocks(), 0) << "round " << round;
  }
}

TEST(DamagedFontTest, SeededDamageOfMetricKerningAndBitmapTables) {
  BytesWriter hmtx;
  hmtx.u16(500).s16(10).u16(600).s16(20).u16(700).s16(30).s16(-1).s16(-2).s16(-3);
  BytesWriter vhea;
  // The last field is the number of full vertical records, 2, which matches the two pairs in
  // `vmtx`; the single 70 after them is the bearing of glyph 2. The horizontal tables agree in the
  // same way on 3.
  vhea.u32(0x00011000).s16(500).s16(-500).s16(0).zeros(24).u16(2);
  BytesWriter vmtx;
  vmtx.u16(1000).s16(100).u16(900).s16(80).s16(70);
  BytesWriter hdmx;
  // The record size is 8 here, so each record has the size, the largest width and room for six
  // glyphs, padded with zeros.
  hdmx.u16(0).u16(2).u32(8).u8(10).u8(6).u8(6).u8(7).u8(8).u8(0).u8(0).u8(0);
  hdmx.u8(12).u8(8).u8(8).u8(9).u8(9).u8(0).u8(0).u8(0);
  BytesWriter vorg;
  vorg.u16(1).u16(0).s16(880).u16(2).u16(1).s16(901).u16(3).s16(870);
  auto kern = kernTable({{0x0001, format0Pairs({{1, 2, -40}, {3, 4, 25}})}, {0x0001, format0Pairs({{1, 2, -2}})}});
  std::vector<uint8_t> original = SfntBuilder()
                                      .table("head", test::makeHeadTable(1000))
                                      .table("hhea", test::makeHheaTable(800, -200, 0, 3))
                                      .table("hmtx", hmtx.bytes())
                                      .table("vhea", vhea.bytes())
                                      .table("vmtx", vmtx.bytes())
                                      .table("cmap", test::makeCmapTable(0x41, 0x48))
                                      .table("OS/2", test::makeOs2Table(3, 800, -200, 0))
                                      .table("kern", kern)
                                      .table("hdmx", hdmx.bytes())
                                      .table("VORG", vorg.bytes())
                                      .table("CBLC", bitmapLocationTable())
                                      .table("CBDT", bitmapDataTable())
                                      .build();
  {
    // The intact font is checked first. If one of these tables were not picked up at all, the
    // rounds below would damage bytes that nobody reads and still pass.
    TestEngineAllocator alloc;
    TestFont font(alloc, original);
    ASSERT_TRUE(font.ok());
    EngineStatus status = 0;
    int32_t x = 0, y = 0;
    kerningPair(&status, font.get(), 1, 2, &x, &y);
    EXPECT_EQ(x, -42);
    // Scaling would give 600 * 12 / 1000 = 7.2, rounded to 7, so 9 shows that the device width
    // table was used.
    EXPECT_EQ(deviceAdvance(&status, font.get(), 1, 12), 9u);
    EXPECT_EQ(verticalOriginY(&status, font.get(), 3), 870);
    // Glyph 4 is behind the two listed heights and repeats the last one.
    EXPECT_EQ(advanceHeight(&status, font.get(), 4), 900u);
    EXPECT_EQ(status, 0);
  }
  uint32_t seed = 77;
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  const char* tags[] = {"kern", "hdmx", "VORG", "CBLC", "CBDT", "hmtx", "vmtx", "vhea", "cmap"};
  for (int round = 0; round < 180; ++round) {
    std::vector<uint8_t> bytes = original;
    // Nine tables against a cycle of 4 repeat after 36 rounds, so the 180 rounds hit each table 20
    // times, and 5 of these cut it short.
    damageTable(bytes, tags[round % std::size(tags)], round % 4 == 0, 6, next);
    TestEngineAllocator alloc;
    {
      TestFont font(alloc, bytes);
      if (font.get() != nullptr) queryEverything(font.get());
    }
    // The allocator is new in each round and the font is gone by now, so a block still alive
    // belongs to this round's damage.
    EXPECT_EQ(alloc.liveBlocks(), 0) << "round " << round;
  }
}
}  // namespace
}  // namespace qz
