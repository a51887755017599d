// Font objects and their font-wide metrics (against the reference library's
// table records), damaged fonts, the system font provider and the font cache.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/ReferenceFace.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/SystemFont.h"
#include "text/fonts/engine/TableReader.h"

#if QZ_HAVE_FREETYPE
#include FT_TRUETYPE_TABLES_H
#endif

namespace qz {
namespace {

using test::BytesWriter;
using test::SfntBuilder;
using test::TestEngineAllocator;

// The system font layer finds the test face through a per-process configuration that adds a folder
// holding only that face to the system's (the fixture folder also holds subsets of installed families,
// which would compete with them); set before the first font query of the process.
struct FontconfigSetup {
  // The folder name carries the process id, so test processes running side by side don't share or
  // delete each other's configuration.
  std::filesystem::path dir;
  FontconfigSetup() {
    dir = std::filesystem::temp_directory_path() / ("qz-text-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "faces");
    // A folder left by an earlier process with the same id may already hold the face, and without
    // overwriting, the copy would throw during static initialisation.
    std::filesystem::copy_file(std::string(QZ_TEXT_TEST_DATA) + "/fonts/StyleAliasFace.ttf",
                               dir / "faces" / "StyleAliasFace.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    // The system's own configuration is included first, so installed fonts stay visible next to
    // the added face. With ignore_missing, a machine without that file still gets a valid
    // configuration.
    std::ofstream conf(dir / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
         << "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
         << "<dir>" << (dir / "faces").string() << "</dir>\n"
         << "<cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
    // Closing flushes the text, so the file is complete before the variable set next makes it
    // findable.
    conf.close();
    // The last argument replaces a value inherited from the environment. setenv copies the string,
    // so the temporary path may go away afterwards.
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  }
  // The overload taking an error code reports failure without throwing, which matters in a
  // destructor that runs at process exit.
  ~FontconfigSetup() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};
// Being a namespace-scope object, this is built before main runs the first test and removed after
// the last one.
const FontconfigSetup fontconfigSetup;

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A provider and font over bytes kept by the holder.
struct OpenedFont {
  // Members are destroyed in reverse order, so the allocator and the bytes outlive whatever the
  // destructor body still has to free through them.
  TestEngineAllocator allocator;
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  EngineStatus status = 0;

  // The provider is created over the member's bytes and not over the parameter, whose contents
  // have been moved away. When the provider can't be made, the font stays null and the status
  // keeps the provider's failure, so tests can look at one status for both steps.
  explicit OpenedFont(std::vector<uint8_t> data, const FontRequest* request = nullptr) : bytes(std::move(data)) {
    provider = MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 0, nullptr);
    if (provider != nullptr) font = EngineFont::create(allocator, &status, provider, 0, request);
  }
  // The font goes before the provider it reads from. Tests of damaged fonts come here with a null
  // font, which destroy has to accept, while the provider is checked first because release is a
  // member call. The block count makes every test using this holder a leak test as well.
  ~OpenedFont() {
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
};

std::vector<uint8_t> builtinBytes() {
  size_t length = 0;
  const uint8_t* data = builtinFontData(&length);
  return std::vector<uint8_t>(data, data + length);
}

// Pins the values derived from the built-in font's tables. Ascender and descender span 678 + 322 =
// 1000 units, exactly one em, and the line gap of 200 comes on top.
TEST(EngineFontTest, BuiltinFontDesignValues) {
  OpenedFont f(builtinBytes());
  ASSERT_NE(f.font, nullptr) << std::hex << f.status;
  EngineFont* font = f.font;
  EXPECT_EQ(f.bytes.size(), 724u);
  EXPECT_EQ(unitsPerEm(font), 1000u);
  EXPECT_TRUE(hasCffOutlines(font));
  EXPECT_TRUE(hasVerticalMetrics(font));
  EXPECT_FALSE(isSymbolFont(font));
  EXPECT_EQ(font->headFlags, 3u);
  FontBox box = fontBoxOf(font);
  EXPECT_EQ((std::array<int32_t, 4>{box.xMin, box.yMin, box.xMax, box.yMax}), (std::array<int32_t, 4>{0, 0, 500, 700}));
  LineMetrics line = lineMetrics(font);
  EXPECT_EQ(line.ascender, 678);
  EXPECT_EQ(line.descender, -322);
  EXPECT_EQ(line.lineGap, 200);
  EXPECT_EQ(font->xHeight, 395);
  EXPECT_EQ(font->capHeight, 615);
  EXPECT_EQ(weightClassOf(font), 400);
  EXPECT_EQ(font->embeddingFlags, 8);
  EXPECT_EQ(strikeoutMetrics(font).position, 237);
  EXPECT_EQ(strikeoutMetrics(font).thickness, 50);
  EXPECT_EQ(underlineMetrics(font).position, -75);
  EXPECT_EQ(underlineMetrics(font).thickness, 50);
  EXPECT_EQ(subscriptMetrics(font).yOffset, 75);
  EXPECT_EQ(superscriptMetrics(font).yOffset, 350);
  EXPECT_EQ(font->nameReader, nullptr);
  EngineStatus status = 0;
  // The vertical origin of glyph 0 lies at 700, the top of the font box, and the advance height
  // checked below is also 700, so the glyph fills its vertical cell.
  EXPECT_EQ(verticalOrigin(font->vorgReader, &status, 0), 700);
  // The font has a single glyph, so Latin, CJK and supplementary-plane characters alike must come
  // back as glyph 0, the missing glyph, and not as an error.
  for (uint32_t c : {0x20u, 0x41u, 0x4E00u, 0x1F600u}) EXPECT_EQ(glyphForChar(&status, font, c), 0u) << c;
  EXPECT_EQ(advanceWidth(&status, font, 0), 500u);
  EXPECT_EQ(advanceHeight(&status, font, 0), 700u);
  EXPECT_EQ(status, 0);
}

#if QZ_HAVE_FREETYPE
TEST(EngineFontTest, BuiltinFontOpensInTheReference) {
  std::vector<uint8_t> bytes = builtinBytes();
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  FT_Face face = ref.face;
  EXPECT_EQ(face->num_glyphs, 1);
  EXPECT_EQ(face->units_per_EM, 1000);
  EXPECT_EQ(FT_Get_Char_Index(face, 'A'), 0u);
  // Without scaling the reference reports font units, so the advance and the box compare directly
  // with the design values 500 and 700.
  ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE), 0);
  // The box and four triangles.
  EXPECT_EQ(face->glyph->outline.n_contours, 5);
  EXPECT_EQ(face->glyph->metrics.horiAdvance, 500);
  FT_BBox bbox;
  FT_Outline_Get_CBox(&face->glyph->outline, &bbox);
  EXPECT_EQ(bbox.xMax, 500);
  EXPECT_EQ(bbox.yMax, 700);
}

// Font-wide values of real fonts against the reference library's records of the same tables.
class RealFontTest : public ::testing::TestWithParam<const char*> {};

// Opens the same bytes with both libraries and compares field by field. Where the engine derives a
// value instead of copying it, the test repeats the derivation on the reference's raw records, so
// a change to such a rule in the engine has to be made here too.
TEST_P(RealFontTest, FontWideValuesMatchTheReference) {
  std::vector<uint8_t> bytes = test::readFileBytes(GetParam());
  if (bytes.empty()) GTEST_SKIP() << "missing " << GetParam();
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  FT_Face face = ref.face;
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  ASSERT_NE(head, nullptr);

  // Both bold and italic are requested so that the synthetic flags show exactly what the face
  // itself lacks.
  FontRequest request{u"x", 1, 1, 1};
  OpenedFont f(bytes, &request);
  ASSERT_NE(f.font, nullptr) << std::hex << f.status;
  EngineFont* font = f.font;
  EXPECT_EQ(font->unitsPerEm, head->Units_Per_EM);
  EXPECT_EQ(font->headFlags, head->Flags);
  EXPECT_EQ(font->macStyle, head->Mac_Style);
  EXPECT_EQ(static_cast<int32_t>(font->indexToLocFormat), head->Index_To_Loc_Format);
  EXPECT_EQ(font->fontBox.xMin, head->xMin);
  EXPECT_EQ(font->fontBox.yMax, head->yMax);
  // Bit 0 of the Mac style means bold and bit 1 italic. A face with style 3 therefore needs no
  // synthesis and gives 0 and 0, while a regular face with style 0 gives 1 and 1.
  EXPECT_EQ(font->syntheticBold, (head->Mac_Style & 1) == 0 ? 1 : 0);
  EXPECT_EQ(font->syntheticItalic, (head->Mac_Style & 2) == 0 ? 1 : 0);

  // Line metrics by the engine's rule over the reference's records.
  int32_t ascender = hhea->Ascender, descender = hhea->Descender, lineGap = hhea->Line_Gap;
  // The typographic values win only if the descender is strictly below the ascender; equal or
  // swapped values leave the horizontal header's numbers in place. Version 0xFFFF is how the
  // reference library marks a font without an OS/2 table.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->sTypoDescender < os2->sTypoAscender) {
    ascender = os2->sTypoAscender;
    descender = os2->sTypoDescender;
    lineGap = os2->sTypoLineGap;
    // A positive typographic descender is taken as a magnitude when the header's descender is
    // negative: 200 becomes -200. The header decides the sign convention here.
    if (os2->sTypoDescender >= 1 && hhea->Descender < 0) descender = -os2->sTypoDescender;
  }
  EXPECT_EQ(lineMetrics(font).ascender, ascender);
  EXPECT_EQ(lineMetrics(font).descender, descender);
  EXPECT_EQ(lineMetrics(font).lineGap, lineGap);
  // This accessor gives the header's own descender even when the line metrics above came from
  // OS/2.
  EXPECT_EQ(hheaDescenderOf(font), hhea->Descender);
  ASSERT_NE(os2, nullptr);
  EXPECT_EQ(weightClassOf(font), os2->usWeightClass);
  // The reference holds this field unsigned and the engine signed, so the cast brings both to the
  // same 16-bit pattern before comparing.
  EXPECT_EQ(font->embeddingFlags, static_cast<int16_t>(os2->fsType));
  EXPECT_EQ(font->serifStyle, os2->panose[1]);
  // Element 4 of the PANOSE array is the contrast digit. Values 5 to 9 count as high contrast, so
  // 4 gives 0 and 5 gives 1.
  EXPECT_EQ(font->highContrast, os2->panose[4] >= 5 && os2->panose[4] <= 9 ? 1u : 0u);
  EXPECT_EQ(font->subscript.xSize, os2->ySubscriptXSize);
  EXPECT_EQ(font->superscript.yOffset, os2->ySuperscriptYOffset);
  EXPECT_EQ(strikeoutMetrics(font).position, os2->yStrikeoutPosition);
  EXPECT_EQ(strikeoutMetrics(font).thickness, os2->yStrikeoutSize);
  // The x-height and cap height fields exist from OS/2 version 2 on. Reading them as 0 for older
  // versions sends both cases, absent and not positive, to the same fallback below.
  int32_t xHeight = os2->version >= 2 ? os2->sxHeight : 0;
  int32_t capHeight = os2->version >= 2 ? os2->sCapHeight : 0;
  // The fallback is stated for an em of 2048 units and scaled to the font's em: 2048 units give
  // 897 and 1333 unchanged, 1000 units give 438 and 651.
  EXPECT_EQ(font->xHeight, xHeight >= 1 ? xHeight : scaleFrom2048(897, head->Units_Per_EM));
  EXPECT_EQ(font->capHeight, capHeight >= 1 ? capHeight : scaleFrom2048(1333, head->Units_Per_EM));
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(underlineMetrics(font).position, post->underlinePosition);
  EXPECT_EQ(underlineMetrics(font).thickness, post->underlineThickness);
  // The angle is a 16.16 fixed-point number, and the shift keeps whole degrees, rounding
  // downwards: -12.5 becomes -13, not -12.
  EXPECT_EQ(font->italicAngle, static_cast<int32_t>(post->italicAngle) >> 16);
  EXPECT_EQ(font->isFixedPitch, post->isFixedPitch);

  // With a null buffer the reference only reports the table's length.
  auto tableLength = [face](const char* tag) -> int64_t {
    FT_ULong length = 0;
    // A missing table gives -1, so that 0 can mean a table that is present but empty. The kern
    // check below depends on that difference.
    if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]), 0, nullptr, &length) != 0) return -1;
    return static_cast<int64_t>(length);
  };
  // Table tags are four bytes long, so the trailing space belongs to the name; without it the tag
  // would contain the terminator and match nothing.
  bool cff = tableLength("CFF ") >= 0;
  bool glyf = tableLength("glyf") >= 0;
  EXPECT_EQ(hasCffOutlines(font), cff);
  EXPECT_EQ(font->glyfReader != nullptr, glyf);
  // The glyph count is compared only for fonts with a glyf table; CFF fonts skip this check.
  if (glyf) {
    EXPECT_EQ(font->glyphCount, face->num_glyphs);
  }
  for (const char* tag : {"GSUB", "GPOS", "kern", "vmtx"}) {
    bool present = tableLength(tag) >= 0;
    // The accessor is picked by single letters that tell these four tags apart: the second letter
    // S or P, then a leading k, and whatever remains is treated as vmtx. A tag added to the list
    // needs its own branch, or it will be checked against vertical metrics.
    bool ours = tag[1] == 'S'   ? hasSubstitutions(font)
                : tag[1] == 'P' ? hasPositioning(font)
                : tag[0] == 'k' ? hasKerning(font)
                                : hasVerticalMetrics(font);
    if (tag[0] == 'k') present = tableLength(tag) > 0;  // an empty kern table is let go
    EXPECT_EQ(ours, present) << tag;
  }
  // The cached ASCII glyphs come from the subtable the reference also picks.
  for (uint32_t c = 32; c < 128; ++c) EXPECT_EQ(font->asciiGlyphs[c - 32], FT_Get_Char_Index(face, c)) << c;
}

// Characters asked again and again, in a seeded order in which characters of one memo slot follow each
// other, get the reference's glyphs each time.
TEST_P(RealFontTest, CharacterGlyphsMatchTheReference) {
  std::vector<uint8_t> bytes = test::readFileBytes(GetParam());
  if (bytes.empty()) GTEST_SKIP() << "missing " << GetParam();
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  OpenedFont f(bytes);
  ASSERT_NE(f.font, nullptr) << std::hex << f.status;
  // A fixed seed makes a failure repeat on the next run.
  std::mt19937 rng(5);
  // Every block starts at a multiple of 256, so characters from different blocks agree in their
  // low byte, as 0x0041 and 0x0441 do. The ten blocks hold 2560 characters, and 6000 draws ask for
  // each more than twice on average.
  const uint32_t blocks[] = {0x0000, 0x0100, 0x0300, 0x0400, 0x0500, 0x0600, 0x2000, 0x2200, 0xFB00, 0x1F600};
  for (int k = 0; k < 6000; ++k) {
    const uint32_t c = blocks[rng() % std::size(blocks)] + rng() % 256;
    EngineStatus status = 0;
    // Many of the drawn characters may be absent from a font. Both libraries must then answer 0,
    // and the status must stay 0, because a missing character is not an error.
    ASSERT_EQ(glyphForChar(&status, f.font, c), FT_Get_Char_Index(ref.face, c)) << std::hex << c;
    ASSERT_EQ(status, 0);
  }
}

// Each path becomes a test instance of its own, so a font that isn't installed skips only itself.
// The list mixes regular, bold and slanted faces, fixed pitch, and both outline formats.
INSTANTIATE_TEST_SUITE_P(
    Fonts, RealFontTest,
    ::testing::Values(kDejaVuSans, "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
                      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
                      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf",
                      "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-bolditalic.otf"));
#endif  // QZ_HAVE_FREETYPE

// ---- hand-made fonts for the rules the real fonts do not reach ----

struct HandMade {
  std::vector<uint8_t> os2;  ///< Empty: no OS/2.
  // Governs hmtx as well as hhea: the two tables are added or left out together.
  bool hhea = true;
  uint32_t unitsPerEm = 1000;
  // The tests fill this struct by position, so the order of the fields is part of its use: {os2,
  // true, 2048, 1} is a 2048-unit font whose own style is bold.
  uint32_t macStyle = 0;
};

// Builds the smallest font that still opens. head and cmap are always written because creation
// fails without either; the other tables are added only when asked for, so that each fallback can
// be reached.
std::vector<uint8_t> handMadeFont(const HandMade& m) {
  SfntBuilder b;
  b.table("head", test::makeHeadTable(m.unitsPerEm, m.macStyle)).table("cmap", test::makeCmapTable(0x41, 0x5A));
  // The header announces one long metric, which needs four bytes of hmtx: 0x01F4 is an advance of
  // 500, followed by a side bearing of 0. Announcing more than the table holds would make creation
  // fail.
  if (m.hhea) b.table("hhea", test::makeHheaTable(900, -200, 90, 1)).table("hmtx", {0x01, 0xF4, 0, 0});
  if (!m.os2.empty()) b.table("OS/2", m.os2);
  return b.build();
}

TEST(EngineFontTest, LineMetricRules) {
  {
    // Typographic ascender 800 and a positive descender 200 with a negative header descender.
    OpenedFont f(handMadeFont({test::makeOs2Table(2, 800, 200, 50)}));
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(lineMetrics(f.font).ascender, 800);
    EXPECT_EQ(lineMetrics(f.font).descender, -200);
    EXPECT_EQ(lineMetrics(f.font).lineGap, 50);
    // These come from the version 2 table and differ from the scaled defaults of 438 and 651, so
    // they prove that the fields were read.
    EXPECT_EQ(f.font->xHeight, 480);
    EXPECT_EQ(f.font->capHeight, 700);
  }
  {
    // Equal typographic values fall back to the header.
    OpenedFont f(handMadeFont({test::makeOs2Table(2, 700, 700, 50)}));
    ASSERT_NE(f.font, nullptr);
    // With 700 against 700 the strict comparison fails, and all three values come from the header
    // together; the line gap of 50 is not mixed in.
    EXPECT_EQ(lineMetrics(f.font).ascender, 900);
    EXPECT_EQ(lineMetrics(f.font).descender, -200);
    EXPECT_EQ(lineMetrics(f.font).lineGap, 90);
  }
  {
    // No header and no OS/2: the defaults scaled to 1000 units.
    OpenedFont f(handMadeFont({{}, false}));
    ASSERT_NE(f.font, nullptr) << std::hex << f.status;
    EXPECT_EQ(lineMetrics(f.font).ascender, 723);
    EXPECT_EQ(lineMetrics(f.font).descender, -272);
    EXPECT_EQ(lineMetrics(f.font).lineGap, 200);
    // 897 / 2048 * 1000 is 437.99, so the result 438 also shows that scaling rounds instead of
    // truncating.
    EXPECT_EQ(f.font->xHeight, 438);
    EXPECT_EQ(f.font->capHeight, 651);
    // -1 tells an unknown weight from a real class such as 400.
    EXPECT_EQ(weightClassOf(f.font), -1);
    // Without a header this accessor falls back to the same scaled default as the line metrics.
    EXPECT_EQ(hheaDescenderOf(f.font), -272);
    // In 1000 units the default underline position is about -74.7 and the subscript offset on the
    // next line about 75.2, before rounding.
    EXPECT_EQ(underlineMetrics(f.font).position, scaleFrom2048(-153, 1000));
    EXPECT_EQ(subscriptMetrics(f.font).yOffset, scaleFrom2048(154, 1000));
  }
  {
    // OS/2 version 1 has no x-height: the defaults.
    OpenedFont f(handMadeFont({test::makeOs2Table(1, 800, -200, 0)}));
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(f.font->xHeight, scaleFrom2048(897, 1000));
    EXPECT_EQ(f.font->capHeight, scaleFrom2048(1333, 1000));
    // The sign change applies only to descenders of 1 or more, so one that is already negative
    // passes through as it is.
    EXPECT_EQ(lineMetrics(f.font).descender, -200);
  }
}

// Synthesis needs both a request for the style and a face without it. The cases cover a bold face
// asked for bold, an upright face asked for italic only, and a regular face asked for bold with
// normal and with high contrast.
TEST(EngineFontTest, SyntheticStylesAndEmboldening) {
  FontRequest bold{u"f", 1, 1, 0};
  FontRequest italic{u"f", 1, 0, 1};
  {
    // The Mac style says the face is already bold, so nothing is synthesised and the strength is
    // 0; emboldening again would thicken it twice.
    OpenedFont f(handMadeFont({{}, true, 2048, 1}), &bold);
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(syntheticBoldOf(f.font), 0);
    EXPECT_EQ(emboldenStrength(f.font), 0);
  }
  {
    OpenedFont f(handMadeFont({{}, true, 2048, 0}), &italic);
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(syntheticItalicOf(f.font), 1);
    // The face lacks bold too, but bold wasn't requested, so the flag stays 0.
    EXPECT_EQ(syntheticBoldOf(f.font), 0);
  }
  {
    OpenedFont f(handMadeFont({test::makeOs2Table(2, 800, -200, 0), true, 2048, 0}), &bold);
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(syntheticBoldOf(f.font), 1);
    // A strength of 40 at 2048 units is the normal-contrast result; the next case changes only the
    // contrast digit and gets half of it.
    EXPECT_EQ(emboldenStrength(f.font), 40);
    EXPECT_EQ(syntheticBoldOffset(f.font), 61);
  }
  {
    std::vector<uint8_t> os2 = test::makeOs2Table(2, 800, -200, 0);
    // PANOSE starts at byte 32 of the OS/2 table, so byte 36 is its element 4, and 7 lies within
    // the 5 to 9 range that counts as high contrast.
    os2[36] = 7;  // high-contrast PANOSE digit
    OpenedFont f(handMadeFont({os2, true, 2048, 0}), &bold);
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(emboldenStrength(f.font), 20);
  }
}

TEST(EngineFontTest, OutlineKindAndBaselineIndex) {
  // glyf and CFF without loca: a CFF font.
  std::vector<uint8_t> bytes = SfntBuilder()
                                   .table("head", test::makeHeadTable(1000))
                                   .table("cmap", test::makeCmapTable(0x41, 0x42))
                                   .table("glyf", {0, 0, 0, 0})
                                   .table("CFF ", {1, 0, 4, 1})
                                   .build();
  OpenedFont f(bytes);
  ASSERT_NE(f.font, nullptr);
  // Both outline tables are present, but glyf can't be used without loca to locate its glyphs, so
  // the font must count as CFF and keep no glyf data.
  EXPECT_TRUE(hasCffOutlines(f.font));
  EXPECT_EQ(glyfTable(f.font), nullptr);
  EXPECT_EQ(f.font->glyphLocations, nullptr);
  EngineStatus status = 0;
  // Index 6 is refused with a status of kind 3 and the neutral value 0, while index 5 below is
  // still accepted.
  EXPECT_EQ(baseline(&status, f.font, 6, false), 0);
  EXPECT_EQ(engineStatusKind(status), 3u);
  // The status is cleared so that the failure above can't be mistaken for a result of the next
  // call.
  status = 0;
  baseline(&status, f.font, 5, true);
  EXPECT_EQ(status, 0);
}

// Damaged fonts fail with the kind the rules give, and leave nothing allocated.
TEST(EngineFontTest, DamagedFontsFailCleanly) {
  // The expected kinds follow a pattern: 7 for a required table that is missing or of an
  // unsupported version, or a cmap without a usable subtable, and 6 for a table too short for what
  // has to be read from it.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t kind;
  };
  std::vector<uint8_t> badHhea = test::makeHheaTable(900, -200, 0, 1);
  // The version starts with a big-endian 16-bit major number, so byte 1 is its low byte.
  badHhea[1] = 2;  // version 2.0
  std::vector<uint8_t> shortHhea = test::makeHheaTable(900, -200, 0, 1);
  shortHhea.resize(30);
  // vhea has the same layout as hhea, so the horizontal helper can build it.
  std::vector<uint8_t> badVhea = test::makeHheaTable(900, -200, 0, 1);
  badVhea[1] = 3;
  std::vector<uint8_t> shortOs2 = test::makeOs2Table(0, 800, -200, 0);
  shortOs2.resize(68);
  // The case using this table has no cmap either, yet expects kind 6 and not 7: the damage in head
  // is reported before the missing cmap is.
  std::vector<uint8_t> shortHead = test::makeHeadTable(1000);
  shortHead.resize(40);
  // 400 long metrics need 1600 bytes of hmtx, and the case using this header supplies only 4.
  std::vector<uint8_t> longOnlyMetrics = test::makeHheaTable(900, -200, 0, 400);
  std::vector<Case> cases = {
      {"no head", SfntBuilder().table("cmap", test::makeCmapTable(0x41, 0x42)).build(), 7},
      {"head version 2",
       SfntBuilder()
           .table("head", test::makeHeadTable(1000, 0, 0x00020000))
           .table("cmap", test::makeCmapTable(65, 66))
           .build(),
       7},
      {"short head", SfntBuilder().table("head", shortHead).build(), 6},
      {"hhea version 2",
       SfntBuilder()
           .table("head", test::makeHeadTable(1000))
           .table("hhea", badHhea)
           .table("cmap", test::makeCmapTable(65, 66))
           .build(),
       7},
      {"vhea version 3",
       SfntBuilder()
           .table("head", test::makeHeadTable(1000))
           .table("vhea", badVhea)
           .table("cmap", test::makeCmapTable(65, 66))
           .build(),
       7},
      {"short hhea",
       SfntBuilder()
           .table("head", test::makeHeadTable(1000))
           .table("hhea", shortHhea)
           .table("cmap", test::makeCmapTable(65, 66))
           .build(),
       6},
      {"metrics past hmtx",
       SfntBuilder()
           .table("head", test::makeHeadTable(1000))
           .table("hhea", longOnlyMetrics)
           .table("hmtx", {1, 2, 3, 4})
           .table("cmap", test::makeCmapTable(65, 66))
           .build(),
       6},
      {"short OS/2",
       SfntBuilder()
           .table("head", test::makeHeadTable(1000))
           .table("OS/2", shortOs2)
           .table("cmap", test::makeCmapTable(65, 66))
           .build(),
       6},
      {"no cmap", SfntBuilder().table("head", test::makeHeadTable(1000)).build(), 7},
      {"only a Mac cmap",
       SfntBuilder().table("head", test::makeHeadTable(1000)).table("cmap", test::makeCmapTable(65, 66, 1, 0)).build(),
       7},
  };
  // The holder's destructor runs at the end of each round, so blocks left over from a failed
  // creation are reported for the case that caused them.
  for (const Case& c : cases) {
    OpenedFont f(c.bytes);
    EXPECT_EQ(f.font, nullptr) << c.what;
    EXPECT_EQ(engineStatusKind(f.status), c.kind) << c.what << " " << std::hex << f.status;
  }
}

// Repeats creation with the allocator failing a little later in each round, until a round gets
// through. This reaches the failure path behind each allocation without the test having to know
// how many there are.
TEST(EngineFontTest, EveryAllocationFailureIsReported) {
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuSans);
  if (bytes.empty()) bytes = builtinBytes();
  for (int64_t n = 0;; ++n) {
    // A new allocator for each round keeps the countdown and the block count separate from the
    // previous one.
    TestEngineAllocator allocator;
    allocator.failAfter(n);
    EngineStatus status = 0;
    MemoryFontProvider* provider =
        MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 0, nullptr);
    EngineFont* font = provider != nullptr ? EngineFont::create(allocator, &status, provider, 0, nullptr) : nullptr;
    bool done = font != nullptr;
    if (!done) {
      // Kind 1 is the out-of-memory status. Another kind here would mean that a failed allocation
      // was reported as a damaged font.
      EXPECT_EQ(engineStatusKind(status), 1u) << n;
    }
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
    EXPECT_EQ(allocator.liveBlocks(), 0) << n;
    // The loop leaves only after the cleanup and the block count, so the successful round is
    // checked for leaks as well.
    if (done) break;
    // The loop has no condition of its own, so this bound stops it if creation never succeeds.
    ASSERT_LT(n, 200);
  }
}

// Truncated copies of a real font never read outside the buffer; each opens or fails with a status.
TEST(EngineFontTest, TruncatedFontsNeverReadOutside) {
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuSans);
  if (bytes.empty()) GTEST_SKIP();
  TestEngineAllocator allocator;
  // Beyond the first 4096 bytes the cuts are a ninety-seventh of the file apart, which keeps the
  // number of copies small for a large font.
  size_t step = bytes.size() / 97;
  // The first 4096 bytes, which include the table directory, are cut more finely. 61 shares no
  // factor with the 16-byte directory records, so successive cuts fall at different places within
  // a record.
  for (size_t cut = 0; cut < bytes.size(); cut += (cut < 4096 ? 61 : step)) {
    // The copy has exactly the length of the cut, so a memory checker can notice a read just past
    // it; passing a shorter length over the full buffer would hide such reads. The first round
    // uses an empty copy.
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EngineStatus status = 0;
    MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, part.data(), part.size(), 0, nullptr);
    EngineFont* font = provider != nullptr ? EngineFont::create(allocator, &status, provider, 0, nullptr) : nullptr;
    // A null font with a zero status would leave the caller without a reason, so one of the two
    // must be set.
    EXPECT_TRUE(font != nullptr || status != 0) << cut;
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
  }
  // One allocator serves all the cuts, so a leak in any of them shows up here, though without
  // naming the cut.
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

// Seeded byte damage to the directory and the font-wide tables: each copy opens or fails with a status,
// and whatever opens answers glyph queries without reading outside its buffer.
TEST(EngineFontTest, DamagedBytesNeverReadOutside) {
  std::vector<std::vector<uint8_t>> sources = {builtinBytes()};
  std::vector<uint8_t> dejavu = test::readFileBytes(kDejaVuSans);
  if (!dejavu.empty()) sources.push_back(dejavu);
  std::mt19937 rng(2024);
  for (const std::vector<uint8_t>& source : sources) {
    // Damage lands in the directory and in the tables creation reads (all but the large outline tables).
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0, 12 + 16 * ((uint32_t{source[4]} << 8) | source[5])}};
    // The directory range above is 12 header bytes plus 16 for each table, whose count is stored
    // big-endian in bytes 4 and 5: 10 tables give 172 bytes. The ranges of the tables themselves
    // are looked up in the undamaged source.
    for (const char* tag : {"head", "hhea", "OS/2", "post", "cmap", "vhea", "maxp", "kern", "VORG", "hmtx"}) {
      TestEngineAllocator scratch;
      EngineStatus status = 0;
      MemoryFontProvider* p = MemoryFontProvider::create(scratch, &status, source.data(), source.size(), 0, nullptr);
      uint32_t length = 0;
      // The tag is packed with its first letter highest, so "head" becomes 0x68656164. Each letter
      // passes through uint8_t first because plain char may be signed and would spread its sign
      // bit over the other letters.
      uint32_t t = (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                   (uint32_t(uint8_t(tag[2])) << 8) | uint8_t(tag[3]);
      const uint8_t* table = p->tableData(&status, 0, t, &length);
      // An empty range must not get into the list, since the length is later used as a divisor
      // when picking a position.
      if (table != nullptr && length > 0) {
        // The memory provider returns pointers into the buffer it was given, so the difference is
        // the table's offset in the source. The limit of 4096 keeps the damage near the start of
        // long tables.
        ranges.emplace_back(static_cast<uint32_t>(table - source.data()), std::min<uint32_t>(length, 4096));
      }
      p->release();
    }
    // Every iteration copies the whole font, so large sources get fewer of them.
    int iterations = source.size() > 10000 ? 60 : 400;
    for (int i = 0; i < iterations; ++i) {
      std::vector<uint8_t> bytes = source;
      // Each copy takes one to eight hits. Ranges are chosen with equal chance whatever their
      // size, so small tables are hit as often as large ones.
      for (int hits = 1 + static_cast<int>(rng() % 8); hits > 0; --hits) {
        const auto& range = ranges[rng() % ranges.size()];
        uint32_t at = range.first + static_cast<uint32_t>(rng() % range.second);
        // About one hit in three writes 0xFF, which drives counts, lengths and offsets towards
        // their largest values. The others write a random byte, which may equal the old one, so a
        // copy can stay intact and must then simply open.
        bytes[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
      }
      TestEngineAllocator allocator;
      EngineStatus status = 0;
      MemoryFontProvider* provider =
          MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 0, nullptr);
      EngineFont* font = provider != nullptr ? EngineFont::create(allocator, &status, provider, 0, nullptr) : nullptr;
      EXPECT_TRUE(font != nullptr || status != 0);
      if (font != nullptr) {
        // The characters range from ASCII through accented Latin, Cyrillic and CJK to one above
        // 0xFFFF, which takes the lookup to different parts of the character map.
        for (uint32_t c : {0x41u, 0xE9u, 0x416u, 0x4E00u, 0x1F600u}) {
          EngineStatus query = 0;
          // The glyph number may come from a damaged map and exceed the font's glyph count. It is
          // passed on unchecked because the metric lookups have to cope with that. The answers are
          // ignored; only where they are read from matters.
          uint32_t glyph = glyphForChar(&query, font, c);
          advanceWidth(&query, font, glyph);
          leftSideBearing(&query, font, glyph);
          advanceHeight(&query, font, glyph);
        }
      }
      EngineFont::destroy(font);
      if (provider != nullptr) provider->release();
      EXPECT_EQ(allocator.liveBlocks(), 0);
    }
  }
}

TEST(EngineFontTest, UserDataAndPurge) {
  OpenedFont f(builtinBytes());
  ASSERT_NE(f.font, nullptr);
  // The callback captures nothing, so that it can be passed as a plain function pointer, and a
  // static counter is what it can still reach. Resetting it separately keeps repeated runs in one
  // process correct.
  static int released = 0;
  released = 0;
  int first = 1, second = 2;
  EngineFont::setUserData(f.font, &first, [](void*) { released += 1; });
  // Replacing the data runs the callback registered with the old value, once. The new value has no
  // callback, so destroying the font later leaves the counter and the local variables alone.
  EngineFont::setUserData(f.font, &second, nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(EngineFont::userDataOf(f.font), &second);
  EngineStatus status = 0;
  EXPECT_EQ(advanceWidth(&status, f.font, 0), 500u);
  EngineFont::purgeTableData(f.font);  // memory readers keep their bytes
  EXPECT_EQ(advanceWidth(&status, f.font, 0), 500u);
  EXPECT_EQ(status, 0);
}

// ---- system fonts and the font cache ----

FontRequest requestFor(const std::u16string& name, int32_t bold = 0, int32_t italic = 0) {
  // The request points at the string's characters without copying them, so the string must outlive
  // it; callers therefore keep the name in a variable. The length counts UTF-16 units.
  return FontRequest{name.data(), static_cast<int32_t>(name.size()), bold, italic};
}

// The engine opens a system font by name again at every table it reads: a name is searched for among the installed
// fonts once, found or not, and opens each time as that search found it.
TEST(SystemFontTest, ANameIsSearchedForAmongTheInstalledFontsOnce) {
  const std::u16string found = u"DejaVuSans-Bold", missing = u"Surely Not An Installed Face";
  CFStringRef name = CFStringCreateWithCharacters(found.data(), found.size());
  CFStringRef none = CFStringCreateWithCharacters(missing.data(), missing.size());
  CGFontRef first = CGFontCreateWithFontName(name);
  // The skip returns from the test at once, so the two strings are released before it.
  if (first == nullptr) {
    CFRelease(name);
    CFRelease(none);
    GTEST_SKIP() << "DejaVu Sans Bold is not installed";
  }
  EXPECT_EQ(CGFontCreateWithFontName(none), nullptr);
  // The count is taken after both names have been asked for once, one found and one not, so any
  // later increase would be a repeated search.
  const uint64_t searches = platformFontSearches();
  CFArrayRef tags = CGFontCopyTableTags(first);
  ASSERT_GT(CFArrayGetCount(tags), 0u);
  for (int i = 0; i < 3; ++i) {
    CGFontRef again = CGFontCreateWithFontName(name);
    ASSERT_NE(again, nullptr);
    CFArrayRef same = CGFontCopyTableTags(again);
    // Stopping on a different count keeps the loop below from indexing past the end of the shorter
    // array.
    ASSERT_EQ(CFArrayGetCount(same), CFArrayGetCount(tags));
    for (size_t k = 0; k < CFArrayGetCount(tags); ++k)
      EXPECT_EQ(CFArrayGetTagAtIndex(same, k), CFArrayGetTagAtIndex(tags, k));
    // Objects from Create and Copy functions belong to the caller, so each round releases its own
    // array and font.
    CFRelease(same);
    CGFontRelease(again);
    EXPECT_EQ(CGFontCreateWithFontName(none), nullptr);
  }
  EXPECT_EQ(platformFontSearches(), searches);
  CFRelease(tags);
  CGFontRelease(first);
  CFRelease(name);
  CFRelease(none);
}

TEST(SystemFontTest, TablesComeFromThePlatformOnceUntilPurged) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  std::u16string name = u"DejaVuSans";
  FontRequest request = requestFor(name);
  SystemFontProvider* provider = SystemFontProvider::create(allocator, &status, &request);
  // Only an unknown name counts as not installed; another failure goes on to the assertion and
  // fails the test.
  if (provider == nullptr && status == kSystemFontUnknown) GTEST_SKIP() << "DejaVu Sans is not installed";
  ASSERT_NE(provider, nullptr) << std::hex << status;
  EXPECT_EQ(provider->isSystemFont, 1);
  std::vector<uint8_t> file = test::readFileBytes(kDejaVuSans);
  // The counter belongs to the process and other tests may have raised it, so only differences
  // from this value are compared.
  uint64_t copies = platformFontTableCopies();
  uint32_t length = 0, again = 0;
  const uint8_t* glyf = provider->tableData(&status, 0, tableTag("glyf"), &length);
  const uint8_t* glyf2 = provider->tableData(&status, 0, tableTag("glyf"), &again);
  // The same pointer and a single new copy show that the second request was answered from the
  // provider's list.
  EXPECT_EQ(glyf, glyf2);
  EXPECT_EQ(length, again);
  EXPECT_EQ(platformFontTableCopies(), copies + 1);
  // The bytes are the file's table.
  OpenedFont direct(file);
  ASSERT_NE(direct.provider, nullptr);
  uint32_t fileLength = 0;
  const uint8_t* fileGlyf = direct.provider->tableData(&direct.status, 0, tableTag("glyf"), &fileLength);
  ASSERT_EQ(length, fileLength);
  EXPECT_EQ(std::memcmp(glyf, fileGlyf, length), 0);
  // An absent table adds no node.
  EXPECT_EQ(provider->tableData(&status, 0, tableTag("CFF "), &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(provider->hasTable(&status, 0, tableTag("CFF ")));
  EXPECT_TRUE(provider->hasTable(&status, 0, tableTag("GPOS")));
  // One node remains, for glyf. Asking for the absent CFF table and testing for GPOS have added
  // nothing, so a presence test doesn't cache a table.
  EXPECT_EQ(provider->tables->next, nullptr);
  // Pointers obtained before the purge must not be used after it, which is why the bytes were
  // compared with the file earlier. The next request copies the table anew and brings the count to
  // two.
  provider->purge();
  EXPECT_EQ(provider->tables, nullptr);
  EXPECT_NE(provider->tableData(&status, 0, tableTag("glyf"), &length), nullptr);
  EXPECT_EQ(platformFontTableCopies(), copies + 2);
  EXPECT_EQ(status, 0);

  // A font over it answers like one over the file.
  EngineFont* font = EngineFont::create(allocator, &status, provider, 0, &request);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(isSystemFont(font));
  EXPECT_EQ(unitsPerEm(font), unitsPerEm(direct.font));
  EXPECT_EQ(glyphForChar(&status, font, 0x416), glyphForChar(&status, direct.font, 0x416));
  CGFont* platformFont = nullptr;
  EXPECT_EQ(systemCGFont(font, &platformFont), 1);
  // A successful call hands the caller a font that it must release.
  CGFontRelease(platformFont);
  EXPECT_EQ(systemCGFont(direct.font, &platformFont), 0);
  {
    // Memory data marked as a system font has no platform name to open.
    EngineStatus own = 0;
    // The fifth argument marks the data as a system font. The flag alone isn't enough to get a
    // platform font, which needs a name to open.
    MemoryFontProvider* marked = MemoryFontProvider::create(allocator, &own, file.data(), file.size(), 1, nullptr);
    EngineFont* markedFont = EngineFont::create(allocator, &own, marked, 0, nullptr);
    ASSERT_NE(markedFont, nullptr);
    EXPECT_TRUE(isSystemFont(markedFont));
    EXPECT_EQ(systemCGFont(markedFont, &platformFont), 0);
    // The variable was last filled with the font released above, so null here shows that a refused
    // call clears its output instead of leaving a stale pointer.
    EXPECT_EQ(platformFont, nullptr);
    EngineFont::destroy(markedFont);
    marked->release();
  }
  // The character map's subtable pins `cmap`; everything else goes.
  EXPECT_GT(test::cachedTableTags(provider).size(), 1u);
  EngineFont::purgeTableData(font);
  EXPECT_EQ(test::cachedTableTags(provider), std::vector<std::string>{"cmap"});
  // The lookup still works after the purge because the character map reads the bytes that were
  // kept.
  EXPECT_EQ(glyphForChar(&status, font, 0x416), glyphForChar(&status, direct.font, 0x416));
  EngineFont::destroy(font);
  provider->release();
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(SystemFontTest, UnknownBadAndOutlineLessFonts) {
  TestEngineAllocator allocator;
  struct Case {
    std::u16string name;
    EngineStatus expected;
  };
  // A lone high surrogate isn't valid UTF-16 and is reported as a bad name, while an empty name is
  // well-formed and merely matches no font.
  std::vector<Case> cases = {{u"NoSuchFace-Regular", kSystemFontUnknown},
                             {std::u16string(1, char16_t(0xD800)), kSystemFontBadName},
                             {u"", kSystemFontUnknown}};
  if (std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")) {
    cases.push_back({u"NotoColorEmoji", kSystemFontNoOutlines});  // bitmap glyphs only
  }
  for (const Case& c : cases) {
    EngineStatus status = 0;
    // The request borrows its characters from the case in the list, which stays alive for the
    // whole loop.
    FontRequest request = requestFor(c.name);
    EXPECT_EQ(SystemFontProvider::create(allocator, &status, &request), nullptr);
    EXPECT_EQ(status, c.expected) << std::hex << status;
  }
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

TEST(FontCacheTest, StyleNames) {
  EXPECT_STREQ(aliasStyleName("Verdana", true, true), "Verdana-BoldItalic");
  EXPECT_STREQ(aliasStyleName("Trebuchet MS", true, true), "Trebuchet-BoldItalic");
  // The alias function returns an unlisted name as it came in, so its result can be used directly.
  // The lookup beneath it returns null instead, for a missing style as well as for a missing
  // family.
  EXPECT_STREQ(aliasStyleName("Unlisted", true, false), "Unlisted");
  EXPECT_STREQ(FontStyleNames::find("American Typewriter", false, false), "AmericanTypewriter");
  EXPECT_STREQ(FontStyleNames::find("Verdana", false, false), "Verdana");
  EXPECT_STREQ(FontStyleNames::find("SFUIText", false, true), ".SFUIText-Italic");
  EXPECT_EQ(FontStyleNames::find("Heiti TC", false, true), nullptr);
  // Names are matched case-sensitively: the next test finds a bold face for "Arial", whereas
  // "arial" finds none.
  EXPECT_EQ(FontStyleNames::find("arial", true, false), nullptr);
}

TEST(FontCacheTest, AliasedRequestsShareEntries) {
  TestEngineAllocator allocator;
  EngineStatus status = 0;
  FontCache* cache = FontCache::create(allocator, &status);
  ASSERT_NE(cache, nullptr);
  // The family with bold opens the face whose name the style table gives.
  std::u16string family = u"Arial", face = u"Arial-BoldMT";
  FontRequest boldFamily = requestFor(family, 1, 0);
  EngineFont* first = FontCache::findOrCreate(&status, cache, &boldFamily);
  if (first == nullptr && status == kSystemFontUnknown) GTEST_SKIP() << "fixture face not found";
  ASSERT_NE(first, nullptr) << std::hex << status;
  // The fixture face is regular by its own tables despite the bold name, so the bold request still
  // has to be synthesised after the name was replaced.
  EXPECT_EQ(syntheticBoldOf(first), 1);  // the face's own style is regular
  ASSERT_NE(cache->entries, nullptr);
  // The entry stores the resolved face name, not the family asked for, and its length is kept
  // beside it.
  EXPECT_EQ(std::u16string(cache->entries->name, static_cast<size_t>(cache->entries->length)), face);
  EXPECT_EQ(FontCache::findOrCreate(&status, cache, &boldFamily), first);
  // This asks for the same face name without bold. The entry must be a different one although the
  // names agree, because sharing it would return the synthetic bold font.
  FontRequest faceRegular = requestFor(face);
  EngineFont* second = FontCache::findOrCreate(&status, cache, &faceRegular);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(syntheticBoldOf(second), 0);
  EXPECT_EQ(std::u16string(cache->entries->name, static_cast<size_t>(cache->entries->length)), face);

  // A style the table lacks keeps the request and synthesises.
  std::u16string dejavu = u"DejaVuSans";
  FontRequest italic = requestFor(dejavu, 0, 1);
  EngineFont* slanted = FontCache::findOrCreate(&status, cache, &italic);
  // The cache may return null here if the font isn't installed, so the check is optional, the
  // status is reset afterwards, and the entry count below allows for both outcomes.
  if (slanted != nullptr) {
    EXPECT_EQ(syntheticItalicOf(slanted), 1);
  }
  status = 0;

  // Failures are not cached; a name of 32 units or a non-ASCII one passes unchanged.
  std::u16string unknown = u"NoSuchFace";
  FontRequest missing = requestFor(unknown);
  EXPECT_EQ(FontCache::findOrCreate(&status, cache, &missing), nullptr);
  EXPECT_EQ(status, kSystemFontUnknown);
  status = 0;
  std::u16string longName(32, u'A');
  FontRequest longRequest = requestFor(longName);
  EXPECT_EQ(FontCache::findOrCreate(&status, cache, &longRequest), nullptr);
  status = 0;
  int entries = 0;
  for (FontCacheEntry* e = cache->entries; e != nullptr; e = e->next) ++entries;
  // There are two entries under the bold face's name, one for each style, and a third for the
  // slanted font if it opened. The repeated request and the two failed ones add none.
  EXPECT_EQ(entries, slanted != nullptr ? 3 : 2);

  FontCache::purge(cache);
  // The cache owns the fonts it handed out. The test destroys none of them itself, and the block
  // count must still come to zero.
  FontCache::destroy(cache);
  EXPECT_EQ(allocator.liveBlocks(), 0);
}

}  // namespace
}  // namespace qz
