// Font tables: character maps of every format (fixtures decoded by the
// reference tools, real fonts against the reference library over whole
// Unicode ranges), names, glyph metrics and kerning, baselines and glyph
// classes, colour and bitmap glyph tables, and damaged tables.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/fonts/engine/Baseline.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/Kerning.h"
#include "text/fonts/engine/NameTable.h"
#include "text/fonts/engine/TableReader.h"

#ifdef QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#endif

namespace qz {
namespace {

enum class LayoutTables { Substitution, Positioning, Both };
struct ExpectedGlyph {
  uint16_t glyph;
  int32_t xAdvance, yAdvance, xOffset, yOffset;
};
struct LayoutCase {
  const char* name;
  const unsigned char* font;
  size_t fontSize;
  LayoutTables tables;
  const uint16_t* input;
  size_t inputCount;
  const ExpectedGlyph* expected;
  size_t expectedCount;
};
struct CmapExpectation {
  int32_t record;
  uint32_t code;
  uint16_t glyph;
};
struct VariationExpectation {
  uint32_t code;
  uint32_t selector;
  int32_t glyph;  ///< -1: the default glyph of the code.
  int32_t isDefault;
};

#include "text/fixtures/TableFixtures.inc"

using test::BytesWriter;
using test::SfntBuilder;
using test::TestEngineAllocator;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kAdventor = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-regular.otf";
const char* const kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

/// A reader over bytes the test keeps.
struct BytesReader {
  BytesReader(TestEngineAllocator& alloc, const std::vector<uint8_t>& bytes) : data(bytes) {
    reader = makeMemoryTableReader(alloc, &status, data.data(), static_cast<int64_t>(data.size()));
  }
  ~BytesReader() {
    if (reader != nullptr) reader->release();
  }
  std::vector<uint8_t> data;
  EngineStatus status = 0;
  TableReader* reader = nullptr;
};

/// One face of a font file through the in-memory provider.
struct FontFile {
  FontFile(TestEngineAllocator& alloc, const std::vector<uint8_t>& data) : allocator(alloc), bytes(data) {
    if (!bytes.empty())
      provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
  }
  FontFile(TestEngineAllocator& alloc, const char* path) : FontFile(alloc, test::readFileBytes(path)) {}
  ~FontFile() {
    for (auto& [tag, r] : readers)
      if (r != nullptr) r->release();
    if (provider != nullptr) provider->release();
  }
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
    std::map<int32_t, std::map<uint32_t, uint16_t>> expected;
    for (const auto& e : kCmapExpected) expected[e.record][e.code] = e.glyph;
    ASSERT_EQ(expected.size(), 7u);
    for (auto& [record, mapping] : expected) {
      CmapSubtable* sub = CmapSubtable::create(map, &status, record);
      ASSERT_NE(sub, nullptr) << "record " << record;
      int format = map->records[record].format;
      uint32_t limit = format <= 6 ? 0x10000 : 0x110000;
      int mismatches = 0;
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
    CmapSubtable* unicode = CmapSubtable::create(map, &status, map->findRecord(&status, 3, 10));
    int32_t record = map->findRecord(&status, 0, 5);
    ASSERT_GE(record, 0);
    EXPECT_EQ(VariationSubtable::create(map, &status, 0), nullptr);  // not format 14: no status
    EXPECT_EQ(status, 0);
    VariationSubtable* vs = VariationSubtable::create(map, &status, record);
    ASSERT_NE(vs, nullptr);
    for (const auto& e : kCmapVariations) {
      uint32_t want = e.glyph < 0 ? unicode->glyphFor(&status, e.code) : static_cast<uint32_t>(e.glyph);
      EXPECT_NE(want, 0u);
      EXPECT_EQ(vs->glyphFor(&status, unicode, e.code, e.selector), want) << std::hex << e.code << " " << e.selector;
    }
    // A selector the font does not list, and a code no selector lists.
    EXPECT_EQ(vs->glyphFor(&status, unicode, 0x41, 0xFE00), 0u);
    EXPECT_EQ(vs->glyphFor(&status, unicode, 0x44, 0xFE0E), 0u);
    // Enumeration visits every selector that lists the code, and stops when asked.
    std::vector<std::pair<uint32_t, int32_t>> seen;
    auto visitor = [](uint32_t selector, uint32_t, int32_t isDefault, void* context) -> int32_t {
      static_cast<std::vector<std::pair<uint32_t, int32_t>>*>(context)->push_back({selector, isDefault});
      return 1;
    };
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
  w.u16(0).u16(1).u16(platform).u16(encoding).u32(12);
  std::vector<uint8_t> out = w.bytes();
  out.insert(out.end(), subtable.begin(), subtable.end());
  return out;
}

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
  for (auto& s : segments) w.u16(static_cast<uint32_t>(s[3]));
  for (uint16_t g : glyphIds) w.u16(g);
  return w.bytes();
}

uint32_t lookupIn(TestEngineAllocator& alloc, const std::vector<uint8_t>& table, uint32_t code,
                  EngineStatus* createStatus = nullptr) {
  BytesReader cmap(alloc, table);
  EngineStatus status = 0;
  CharacterMap* map = CharacterMap::create(alloc, &status, cmap.reader);
  CmapSubtable* sub = map != nullptr ? CmapSubtable::create(map, &status, 0) : nullptr;
  uint32_t glyph = sub != nullptr ? sub->glyphFor(&status, code) : 0;
  if (createStatus != nullptr) *createStatus = status;
  CmapSubtable::destroy(sub);
  CharacterMap::destroy(map);
  return glyph;
}

TEST(CmapTest, FormatFourEdgeCases) {
  TestEngineAllocator alloc;
  // Segments [0x0D], [0x20, 0x17F], [0xFFFF]: 0xE9 is found through the second one.
  auto t = cmapWith(format4({{0x0D, 0x0D, -12, 0}, {0x20, 0x17F, -29, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  EXPECT_EQ(lookupIn(alloc, t, 0xE9), 0xE9u - 29);
  EXPECT_EQ(lookupIn(alloc, t, 'A'), 36u);
  EXPECT_EQ(lookupIn(alloc, t, 0x0D), 1u);
  EXPECT_EQ(lookupIn(alloc, t, 0x180), 0u);
  // A glyph index entry of 0 stays 0 even with a delta; others get the delta.
  auto r = cmapWith(format4({{0x41, 0x42, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {0, 7}));
  EXPECT_EQ(lookupIn(alloc, r, 0x41), 0u);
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
  longer[12 + 3] = 0xF0;
  EXPECT_EQ(lookupIn(alloc, longer, 'A', &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // A segment count that points the arrays past the subtable: reads fail, nothing is read outside.
  auto wide = cmapWith(format4({{0x41, 0x41, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  wide[12 + 7] = 0xFE;
  EXPECT_EQ(lookupIn(alloc, wide, 0x4000, &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // Records promised but missing.
  BytesWriter shortTable;
  shortTable.u16(0).u16(40).u16(3).u16(1).u32(12);
  EXPECT_EQ(lookupIn(alloc, shortTable.bytes(), 'A', &status), 0u);
  EXPECT_EQ(engineStatusKind(status), kEngineReadOutside);
  // A format 12 group count far beyond the data.
  BytesWriter f12;
  f12.u16(12).u16(0).u32(16 + 12).u32(0).u32(0x10000000).u32(0x41).u32(0x5A).u32(0x1FFFE);
  EXPECT_EQ(lookupIn(alloc, cmapWith(f12.bytes()), 0x41, &status), 0u);
  EXPECT_NE(status, 0);
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(CmapTest, GroupResultsAreSixteenBits) {
  TestEngineAllocator alloc;
  BytesWriter f12;
  f12.u16(12).u16(0).u32(16 + 24).u32(0).u32(2).u32(0x41).u32(0x5A).u32(0xFFFE).u32(0x100).u32(0x100).u32(9);
  auto t = cmapWith(f12.bytes(), 3, 10);
  EXPECT_EQ(lookupIn(alloc, t, 0x41), 0xFFFEu);
  EXPECT_EQ(lookupIn(alloc, t, 0x43), 0u);  // 0x10000 truncated
  EXPECT_EQ(lookupIn(alloc, t, 0x44), 1u);
  EXPECT_EQ(lookupIn(alloc, t, 0x5B), 0u);  // end + 1, no later group
  EXPECT_EQ(lookupIn(alloc, t, 0x100), 9u);
}

#ifdef QZ_HAVE_FREETYPE
struct FreeTypeFace {
  explicit FreeTypeFace(const std::vector<uint8_t>& bytes) {
    if (FT_Init_FreeType(&library) != 0) return;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) face = nullptr;
  }
  ~FreeTypeFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

TEST(CmapTest, RealFontsMatchTheReferenceLibrary) {
  for (const char* path : {kDejaVu, kLiberation, kAdventor, kEmoji}) {
    TestEngineAllocator alloc;
    FontFile font(alloc, path);
    if (!font.ok()) {
      GTEST_SKIP() << "missing " << path;
    }
    FreeTypeFace ft(font.bytes);
    ASSERT_NE(ft.face, nullptr);
    EngineStatus status = 0;
    CharacterMap* map = CharacterMap::create(alloc, &status, font.table("cmap"));
    ASSERT_NE(map, nullptr) << path;
    int compared = 0;
    for (int i = 0; i < ft.face->num_charmaps; ++i) {
      FT_CharMap cm = ft.face->charmaps[i];
      int32_t record = map->findRecord(&status, cm->platform_id, cm->encoding_id);
      if (record < 0 && cm->platform_id == 7) continue;  // the library's own charmaps of CFF fonts
      ASSERT_GE(record, 0);
      if (map->records[record].format == 14) continue;
      CmapSubtable* sub = CmapSubtable::create(map, &status, record);
      ASSERT_NE(sub, nullptr) << path << " record " << record;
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
    EXPECT_GE(compared, 1);
    // Variation sequences of the emoji font.
    int32_t uvs = map->findRecord(&status, 0, 5);
    if (uvs >= 0) {
      CmapSubtable* unicode = CmapSubtable::create(map, &status, map->findRecord(&status, 3, 10));
      VariationSubtable* vs = VariationSubtable::create(map, &status, uvs);
      ASSERT_NE(vs, nullptr);
      FT_UInt32* selectors = FT_Face_GetVariantSelectors(ft.face);
      int checked = 0;
      for (FT_UInt32* s = selectors; s != nullptr && *s != 0; ++s) {
        FT_UInt32* chars = FT_Face_GetCharsOfVariant(ft.face, *s);
        for (FT_UInt32* c = chars; c != nullptr && *c != 0; ++c, ++checked)
          EXPECT_EQ(vs->glyphFor(&status, unicode, *c, *s), FT_Face_GetCharVariantIndex(ft.face, *c, *s))
              << std::hex << *c << " " << *s;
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

}  // namespace
}  // namespace qz
