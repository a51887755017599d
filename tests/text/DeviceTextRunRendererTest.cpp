// The run renderer of device text: runs of a field measured with the engine
// font of the platform font (against the reference library's advances, with
// the whole-pixel spaces and letter spacing), characters the font lacks from
// the fallback lists by language, runs, lines and rectangles drawn into a
// bitmap surface with its y axis flipped (coverage against the reference
// rasteriser, PNGs for the eye), the clip, the begin/end brackets, and
// text-engine glyphs placed in 1/2048 pixel and turned by quarter turns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "render/bitmap/BitmapSurface.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/GreyPng.h"
#include "support/text/ReferenceFace.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fonts/DeviceEFont.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/Fallback.h"
#include "text/fonts/engine/FontCache.h"

#if QZ_HAVE_FREETYPE
#include FT_ADVANCES_H
#endif

namespace qz {
namespace {

using test::TestEngineAllocator;

// The renderer finds the font by the name "DejaVu Sans" while the reference library opens this
// file. The comparisons below hold as long as both lead to the same outlines and advances.
const char* const kDejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Makes one record per UTF-16 unit, not per character, so a character outside the BMP takes two
// records: u"a\U0001F600b" gives four. Counts and start arrays in the tests are in these units.
std::vector<CharRecord> recordsOf(std::u16string_view text) {
  std::vector<CharRecord> out;
  for (char16_t c : text) out.push_back({uint16_t(c), 0, 0});
  return out;
}

// A device-font field of SWF 10 whose twips map to pixels by 1/20 (float
// matrix), its renderer, and a locked surface to draw into.
struct DeviceWorld {
  // Declared first so that it is destroyed last. The engine font cache is built from it in the
  // constructor and destroyed in the destructor's body, while the allocator still lives.
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  FontCache* cache = nullptr;
  DeviceTextServices services;
  TextFieldCore field;
  DeviceTextRunRenderer* renderer = nullptr;
  std::unique_ptr<bitmap::MemoryBitmapSurface> surface;
  std::unique_ptr<SurfaceGraphicsContext> graphics;
  TextDrawTarget target;

  // The renderer is given the addresses of the field and the services, so both are set up first
  // and neither may move afterwards. Settings changed later through `w.services` or `w.field`, as
  // many tests do, reach the renderer through those pointers. If the surface cannot be made or
  // locked, the graphics and the target stay empty.
  explicit DeviceWorld(int32_t width = 96, int32_t height = 48) {
    cache = FontCache::create(alloc, &status);
    services.engineFonts = cache;
    services.fallbackLanguage = "en";
    field.swfVersion = 10;
    // 0.05 is 1/20, so a format size of -240 twips comes out as 12 pixels. The matrix is then
    // switched to its float form, which is the one that content from SWF 8 on rounds with.
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    renderer = static_cast<DeviceTextRunRenderer*>(field.renderer.get());
    surface = bitmap::MemoryBitmapSurface::create(width, height, bitmap::kFormatPremultiplied);
    // The lock is held for the whole life of the world, because the graphics context draws into
    // the locked pixels and the tests read them back directly. The destructor gives it up.
    if (surface && surface->lock(nullptr)) {
      surface->clearRect(nullptr);
      graphics = SurfaceGraphicsContext::create(surface.get());
      target.graphics = graphics.get();
      target.clip = graphics->clip();
    }
  }
  // Takes things down in the reverse order of their dependence: the renderer, which points at the
  // field and services, then the graphics context, then the lock on the pixels it drew into. The
  // cache goes last, after the services have let go of the last format.
  ~DeviceWorld() {
    field.renderer.reset();
    graphics.reset();
    if (surface && surface->lockCount() > 0) surface->unlock(false);
    services.lastFormat.reset();
    FontCache::destroy(cache);
  }

  // A negative size is in twips, as is the letter spacing. The defaults give 12 pixel opaque black
  // text with no extra spacing at the world's matrix.
  ECharFormat format(const char* face = "DejaVu Sans", int32_t size = -240, int32_t letterSpacing = 0,
                     uint32_t flags = 0) {
    ECharFormat f;
    f.init(face, size, flags, 0xFF000000, field.governingSwfVersion());
    f.letterSpacing = letterSpacing;
    return f;
  }
  // Rows count downwards from the top and a pixel reads as 0xAARRGGBB with its colours
  // premultiplied by alpha. The position must lie inside the surface.
  uint32_t pixel(int32_t x, int32_t y) const { return surface->row32(y)[x]; }
  uint8_t alpha(int32_t x, int32_t y) const { return uint8_t(pixel(x, y) >> 24); }
  // Row by row from the top, so pixel (x, y) is at y * width + x. The reference coverage uses the
  // same layout, which lets the two be compared index by index.
  std::vector<uint8_t> alphas() const {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < surface->height(); ++y)
      for (int32_t x = 0; x < surface->width(); ++x) out.push_back(alpha(x, y));
    return out;
  }
  void writePng(const std::string& name) const {
    test::writeGreyPng(name, surface->width(), surface->height(), alphas());
  }
};

#if QZ_HAVE_FREETYPE
// Sizes are negative twips, so the test negates them to get a positive pixel size for the
// reference sum.
struct WidthCase {
  std::u16string text;
  int32_t sizeTwips, letterSpacingTwips, swfVersion;
  uint32_t flags;
};

class DeviceRunWidthTest : public ::testing::TestWithParam<WidthCase> {};

// The reference: unscaled advances at the size, letter spacing per character,
// white space to whole pixels; the kerning flag does not change device widths.
TEST_P(DeviceRunWidthTest, RunsMeasureAsTheReferenceAdvancesSay) {
  const WidthCase& c = GetParam();
  DeviceWorld w;
  w.field.swfVersion = c.swfVersion;
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", c.sizeTwips, c.letterSpacingTwips, c.flags), c.swfVersion);
  ASSERT_NE(w.renderer->currentEngineFont(), nullptr);
  const std::vector<CharRecord> records = recordsOf(c.text);
  double height = 0;
  const int32_t width = w.renderer->measureDeviceRun(records.data(), int32_t(records.size()), c.swfVersion, &height);
  w.renderer->end();

  // Pixels: float matrices round from SWF 8, 16.16 ones truncate before.
  FixedMatrix fixed = w.field.deviceMatrix;
  // Only the copy is turned into 16.16, since the field's own matrix must keep its float form for
  // the other branch. In 16.16, 0.05 is held as 3276/65536, a little too small.
  FixedMatrix::toFixed(fixed);
  // The same size can differ by a pixel between versions: -400 twips is 20 pixels in SWF 10, but
  // 400 * 3276 / 65536 = 19.995 truncates to 19 in SWF 7.
  const double size = c.swfVersion >= 8 ? std::nearbyint(-c.sizeTwips * double(w.field.deviceMatrix.floatA()))
                                        : std::trunc(-c.sizeTwips * double(fixed.a) / 65536);
  const double spacing = c.swfVersion >= 8 ? std::nearbyint(c.letterSpacingTwips * 0.05) : 0;
  double pen = 0;
  // White space rounds its own advance and then moves the pen up to a whole pixel, while other
  // characters keep their fractions. With the pen at 7.3, a space of 3.8 counts as 4 and the pen
  // goes from 11.3 to 12.
  for (char16_t ch : c.text) {
    FT_Fixed advance = 0;
    // Without scaling the advance comes back in font units, so multiplying by the size and
    // dividing by the units per em gives a fractional width that no hinting has rounded.
    FT_Get_Advance(ref.face, FT_Get_Char_Index(ref.face, ch), FT_LOAD_NO_SCALE, &advance);
    const double a = size * double(advance) / ref.face->units_per_EM + spacing;
    pen = isDeviceWhiteSpace(ch) ? std::ceil(pen + std::round(a)) : pen + a;
  }
  // The measured width is in whole pixels with the last fraction cut off, not rounded: a pen at
  // 71.9 means 71.
  EXPECT_EQ(width, int32_t(pen));
  // The face's descender is negative, so the subtraction adds the part below the baseline to the
  // part above it.
  EXPECT_NEAR(height, size * (ref.face->ascender - ref.face->descender) / ref.face->units_per_EM, 1e-3);
  // The flag has to be reported even though the sum above adds no kerning, so the two facts are
  // tested apart.
  EXPECT_EQ(w.renderer->formatHasKerning(), (c.flags & ECharFormat::kKerning) != 0);
}

// "AVAWAY" is made of pairs that kerning would pull together, so a renderer that applied kerning
// to device widths would come out narrower than the plain sum of advances.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRunWidthTest,
    ::testing::Values(WidthCase{u"Hello, world", -240, 0, 10, 0}, WidthCase{u"ends in spaces   ", -270, 0, 10, 0},
                      WidthCase{u"a\u00A0b\u2003c\td", -340, 0, 10, 0},
                      WidthCase{u"spaced", -400, 40, 8, 0},   // 2 pixels after each character from SWF 8
                      WidthCase{u"spaced", -400, 40, 7, 0},   // none before
                      WidthCase{u"AVAWAY", -480, 0, 10, ECharFormat::kKerning}));
#endif

struct StartsCase {
  // Becomes part of the test's name through the generator at the instantiation, so it must be
  // unique in the table and hold only letters, digits and underscores.
  const char* name;
  std::u16string text;
  int32_t sizeTwips, letterSpacingTwips, swfVersion;
};

// Found by gtest through the type's namespace. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const StartsCase& c, std::ostream* out) { *out << c.name; }

class DeviceRunStartsTest : public ::testing::TestWithParam<StartsCase> {};

// Every start of a run measured in one pass is as wide as that start measured on its own:
// spaces on whole pixels, letter spacing either way, characters of a fallback font.
TEST_P(DeviceRunStartsTest, EveryStartMeasuresAsItsOwnRun) {
  const StartsCase& c = GetParam();
  DeviceWorld w;
  w.field.swfVersion = c.swfVersion;
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", c.sizeTwips, c.letterSpacingTwips), c.swfVersion);
  const std::vector<CharRecord> records = recordsOf(c.text);
  const int32_t n = int32_t(records.size());
  // Filled with -1, so that an entry left unwritten cannot pass for a width of zero.
  std::vector<int32_t> starts(size_t(n), -1);
  ASSERT_TRUE(w.renderer->measureRunStarts(records.data(), n, c.swfVersion, starts.data()));
  // Entry i covers the characters up to and including i, so it is compared with a separate
  // measurement of the first i + 1 records. A rounding error carried along in the single pass
  // would show at the first start where it matters.
  for (int32_t i = 0; i < n; ++i)
    EXPECT_EQ(starts[size_t(i)], w.renderer->measureDeviceRun(records.data(), i + 1, c.swfVersion)) << "start " << i;
  // The last start is the width of the whole run. Requiring it to be positive keeps two
  // measurements that both return zero from agreeing their way through.
  EXPECT_GT(starts.back(), 0);
  w.renderer->end();
}

// The tight cases take -90 twips, which is -4.5 pixels before rounding, so the pen moves back
// after each letter. The SWF 7 case checks the version whose letter spacing the width test expects
// to be zero. A single character is the shortest run, where the first start is also the last.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRunStartsTest,
    ::testing::Values(StartsCase{"words", u"Hello, wide world of words  and  spaces", -250, 0, 10},
                      StartsCase{"spaced", u"spaced out letters", -300, 60, 8},
                      StartsCase{"tight", u"tightly set letters  lllli", -300, -90, 10},
                      StartsCase{"tightBelow8", u"tightly set letters", -300, -90, 7},
                      StartsCase{"fallback", u"mixed \u4e00\u4e8c text \u4e09 and \u00e9", -240, -20, 9},
                      StartsCase{"oneCharacter", u"W", -240, 0, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceTextRunRendererTest, NoPlatformFontMeasuresZeroAndDrawsNothing) {
  DeviceWorld w;
  const std::vector<CharRecord> records = recordsOf(u"nothing");
  // A size no platform font can be made at.
  w.renderer->begin(&w.target);
  // 400000 twips at 1/20 is 20000 pixels.
  w.renderer->setFormat(w.format("DejaVu Sans", -400000), 10);
  EXPECT_EQ(w.renderer->currentPlatformFont(), nullptr);
  // Starts at -1 so that the zero checked below must have been written by the call. The ascent,
  // descent and tab values further down work the other way round: they start at 7 and must still
  // be 7.
  double height = -1;
  EXPECT_EQ(w.renderer->measureDeviceRun(records.data(), int32_t(records.size()), 10, &height), 0);
  EXPECT_EQ(height, 0);
  w.renderer->drawDeviceRun(records.data(), int32_t(records.size()), 0xFF000000, 10, 4, 30);
  int32_t a = 7, d = 7, t = 7;
  w.renderer->deviceFormatMetrics(&a, &d, &t);
  EXPECT_EQ(a, 7);  // outputs left as they were
  w.renderer->end();
  // A format set outside a bracket resolves no font either.
  w.renderer->setFormat(w.format(), 10);
  EXPECT_EQ(w.renderer->measureRun(records.data(), int32_t(records.size()), 10), 0);
  // Checked once at the end, so the draw made without a font is covered along with both
  // measurements.
  const std::vector<uint8_t> pixels = w.alphas();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0; }));
}

// The same format is set twice, first outside and then inside the bracket. Setting an equal format
// must still resolve the font the second time; skipping it as unchanged would leave the renderer
// without one and measure zero.
TEST(DeviceTextRunRendererTest, AFormatSetBeforeTheBracketIsResolvedInIt) {
  DeviceWorld w;
  const std::vector<CharRecord> records = recordsOf(u"x");
  w.renderer->setFormat(w.format(), 10);
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format(), 10);
  EXPECT_NE(w.renderer->currentPlatformFont(), nullptr);
  EXPECT_GT(w.renderer->measureRun(records.data(), 1, 10), 0);
  w.renderer->end();
}

// The engine font of an installed face by its PostScript name.
EngineFont* openFont(FontCache* cache, const std::u16string& name) {
  // The request only points at the characters of `name`, so the string has to live until the
  // lookup returns. The status is dropped, and callers test the returned pointer for null instead.
  const FontRequest request{name.data(), int32_t(name.size()), 0, 0};
  EngineStatus status = 0;
  return FontCache::findOrCreate(&status, cache, &request);
}

TEST(DeviceTextRunRendererTest, CharactersTheFontLacksComeFromTheFallbackListOfTheirLanguage) {
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  FontCache* cache = FontCache::create(alloc, &status);
  ASSERT_NE(cache, nullptr);
  FallbackRegistry* registry = FallbackRegistry::create(alloc, &status, nullptr);
  ASSERT_NE(registry, nullptr);
  // Installed fonts in the lists of the ideographs' script: the Chinese
  // mainland's face, Japan's, and the root's.
  static const char16_t kSc[] = u"NotoSansCJKsc-Regular", kJp[] = u"NotoSansCJKjp-Regular",
                        kTc[] = u"NotoSansCJKtc-Regular";
  // Lists are kept by script and locale together, so one ideograph is enough to name the script
  // under which the three fonts are registered.
  const uint32_t han = fallbackScriptCode(u'\u4E00');
  registry->registerScriptFont(&status, han, registry->internLocale(&status, "zh_CN"), kSc);
  registry->registerScriptFont(&status, han, registry->internLocale(&status, "ja"), kJp);
  // The empty locale is the root, which serves languages that have no list of their own. "de-CH"
  // ends here for that reason.
  registry->registerScriptFont(&status, han, registry->internLocale(&status, ""), kTc);
  ASSERT_EQ(status, 0);
  // These are opened through the same cache that the fallback uses, so the loop below can compare
  // font pointers instead of names.
  EngineFont* sc = openFont(cache, kSc);
  EngineFont* jp = openFont(cache, kJp);
  EngineFont* tc = openFont(cache, kTc);
  if (!sc || !jp || !tc) GTEST_SKIP() << "the CJK fonts are not installed";
  struct Case {
    const char* language;
    EngineFont* expected;
  } cases[] = {{"zh-Hans", sc}, {"ZH-hans", sc}, {"zh-CN", sc}, {"ja-JP", jp}, {"ja", jp}, {"de-CH", tc},
               {"zh-Hant", tc}, {"a-language-tag-too-long", tc}};
  // Covers a language whose script tag is mapped to a region, tags in other letter case, a region
  // that falls back to its bare language, and a tag beyond the length the fallback takes.
  // "zh-Hant" becomes "zh-TW", for which nothing is registered here, so it gets the root's font
  // and not the mainland's.
  for (const Case& c : cases) {
    EngineLockScope engine;
    RegistryDeviceFallback fallback(cache, registry, c.language);
    EXPECT_EQ(fallback.fontFor(u'\u4E00'), c.expected) << c.language;
  }
  EXPECT_EQ(RegistryDeviceFallback(cache, registry, "zh-Hans").language(), "zh-CN");
  EXPECT_EQ(RegistryDeviceFallback(cache, registry, "zh-Hant").language(), "zh-TW");
  FallbackRegistry::destroy(registry);
  FontCache::destroy(cache);
}

TEST(DeviceTextRunRendererTest, AnIdeographInALatinFontIsMeasuredWithAFallbackFont) {
  DeviceWorld w;
  // The engine's own lists name the device's fonts; where none is installed the platform's font for
  // the character ends the search.
  EngineStatus status = 0;
  FallbackRegistry* registry = FallbackRegistry::create(w.alloc, &status, nullptr);
  registerFallbackFonts(&status, registry);
  ASSERT_EQ(status, 0);
  // The renderer already exists, but it was given the address of the services, so a registry set
  // at this point is used from the next measurement on.
  w.services.fallbacks = registry;
  w.services.fallbackLanguage = "zh-Hans";
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", -400), 10);
  const std::vector<CharRecord> plain = recordsOf(u"ab"), mixed = recordsOf(u"a\u4E00b");
  // Both runs contain "ab", so the difference of the two widths is the ideograph alone. Each width
  // is cut to whole pixels on its own, which is why the check allows a pixel either way around 20.
  const int32_t without = w.renderer->measureDeviceRun(plain.data(), 2, 10);
  const int32_t with = w.renderer->measureDeviceRun(mixed.data(), 3, 10);
  w.renderer->end();
  // A full-width ideograph is about an em (20 pixels) wide, not DejaVu's missing-glyph box.
  EXPECT_GE(with - without, 19);
  EXPECT_LE(with - without, 21);
  // Destroyed by hand, because the world does not own it, and while `w.alloc`, which it was
  // created from, is still alive.
  FallbackRegistry::destroy(registry);
}

#if QZ_HAVE_FREETYPE
// The file of an installed font by its PostScript name, as fontconfig lists it; empty when none.
std::string fontFileOf(const std::string& postScript) {
  // The pointer's deleter is pclose, so the pipe is closed on each way out, including the return
  // from inside the loop. Error output is dropped: where the command is not there, no line is read
  // and the result is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("fc-list : postscriptname file 2>/dev/null", "r"), pclose);
  if (!pipe) return {};
  char line[1024];
  while (fgets(line, sizeof line, pipe.get())) {
    std::string l(line);
    // A line looks like "/path/Font.ttf: :postscriptname=Name". The path ends at the first colon
    // followed by a space, and the name starts 16 characters after the second marker, which is the
    // marker's own length. Lines that lack either are passed over.
    const size_t colon = l.find(": ");
    const size_t name = l.find(":postscriptname=");
    if (colon == std::string::npos || name == std::string::npos) continue;
    std::string found = l.substr(name + 16);
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    // The whole name must match, so asking for "DejaVuSans" does not return the file of
    // "DejaVuSans-Bold".
    if (found == postScript) return l.substr(0, colon);
  }
  return {};
}

// An emoji outside the BMP in a face without it: one character of the device's font for it, as wide as the
// reference library's advance of that font's glyph, its low half drawing nothing; and drawn in the line.
TEST(DeviceTextRunRendererTest, AnEmojiOutsideTheBmpIsMeasuredAndDrawnWithTheDevicesFontForIt) {
  const uint32_t emoji = 0x1F600;
  const std::string other = fontNameForCharacter(emoji, "en");
  const std::string otherFile = fontFileOf(other);
  // Which font has the emoji depends on the machine, so the expected width is taken from whichever
  // one the platform names, and the test is skipped where there is none.
  if (other.empty() || otherFile.empty()) GTEST_SKIP() << "no installed font has the emoji";
  std::vector<uint8_t> bytes = test::readFileBytes(otherFile);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok()) << otherFile;
  const uint32_t glyph = FT_Get_Char_Index(ref.face, emoji);
  // Index 0 is the missing glyph, so this makes sure that the file found really has the emoji
  // before its advance is used as the expected value.
  ASSERT_NE(glyph, 0u);
  FT_Fixed advance = 0;
  FT_Get_Advance(ref.face, glyph, FT_LOAD_NO_SCALE, &advance);
  // 20 is the pixel size of the -400 twips format set below.
  const double emojiWidth = 20.0 * double(advance) / ref.face->units_per_EM;

  DeviceWorld w(120, 40);
  EngineStatus status = 0;
  FallbackRegistry* registry = FallbackRegistry::create(w.alloc, &status, nullptr);
  registerFallbackFonts(&status, registry);
  ASSERT_EQ(status, 0);
  w.services.fallbacks = registry;
  w.renderer->begin(&w.target);
  // Noto Sans has no emoji.
  w.renderer->setFormat(w.format("Noto Sans", -400), 10);
  const std::vector<CharRecord> plain = recordsOf(u"ab"), mixed = recordsOf(u"a\U0001F600b");
  // "a", the two halves of the surrogate pair, and "b".
  ASSERT_EQ(mixed.size(), 4u);
  const int32_t without = w.renderer->measureDeviceRun(plain.data(), 2, 10);
  const int32_t with = w.renderer->measureDeviceRun(mixed.data(), 4, 10);
  EXPECT_NEAR(with - without, emojiWidth, 1.0) << other;
  // Each start measures to its character's end; the high half starts the pair at the pen before it.
  int32_t starts[4] = {};
  // starts[0] is the end of "a". starts[1] belongs to the high half and adds nothing, and
  // starts[2] belongs to the low half and has the whole emoji in it, so starts[2] - starts[0] is
  // the emoji's width.
  ASSERT_TRUE(w.renderer->measureDeviceRunStarts(mixed.data(), 4, 10, starts));
  EXPECT_EQ(starts[1], starts[0]);
  EXPECT_NEAR(starts[2] - starts[0], emojiWidth, 1.0);
  EXPECT_EQ(starts[3], with);
  // The pair is one glyph of the other font.
  {
    RegistryDeviceFallback fallback(w.cache, registry, "en");
    EngineFont* face = w.renderer->currentEngineFont();
    ASSERT_NE(face, nullptr);
    // Measures the same text below the renderer, at 20 pixels with no letter spacing, because the
    // layout shows which font and glyphs were chosen while the renderer's calls return only
    // widths.
    const DeviceRunLayout layout = measureDeviceRun(face, 20, u"a\U0001F600b", 0, 10, &fallback);
    // The text is split where the font changes: "a" in the format's font, the pair in the fallback
    // font, then "b".
    ASSERT_EQ(layout.pieces.size(), 3u);
    EXPECT_NE(layout.pieces[1].font, face);
    // The pair keeps two entries so that glyphs stay in step with the text units. The second is
    // the marker for no glyph and shares the first one's pen.
    EXPECT_EQ(layout.pieces[1].glyphs, (std::vector<uint16_t>{uint16_t(glyph), kNoDeviceGlyph}));
    EXPECT_EQ(layout.pieces[1].pens[0], layout.pieces[1].pens[1]);
  }
  EXPECT_EQ(fallbackScriptCode(emoji), 97u);
  w.renderer->drawDeviceRun(mixed.data(), 4, 0xFF000000, 10, 4, 30);
  w.renderer->end();
  w.writePng("device_run_emoji.png");
  // Ink in the emoji's own columns, between the letters.
  int64_t ink = 0;
  // The run is drawn from x = 4, so the emoji's columns are shifted by that much. Two columns are
  // left out at each side to keep the soft edges of "a" and "b" from counting as emoji ink.
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 4 + starts[0] + 2; x < 4 + starts[2] - 2; ++x) ink += w.alpha(x, y);
  // As much ink as 40 fully covered pixels, more than a few stray edge pixels could give.
  EXPECT_GT(ink, 255 * 40);
  FallbackRegistry::destroy(registry);
}

#endif

#if QZ_HAVE_FREETYPE
// The reference coverage of glyphs at surface pixels (x right, y down), unhinted,
// turned by `turns` quarter turns clockwise on the screen.
std::vector<uint8_t> referenceCoverage(FT_Face face, double size, const std::vector<uint32_t>& glyphs,
                                       const std::vector<std::pair<double, double>>& at, int32_t w, int32_t h,
                                       int turns = 0) {
  std::vector<uint8_t> out(size_t(w) * size_t(h), 0);
  // The size goes in as 1/64 points, and at 72 dots per inch a point is a pixel: 18 becomes 1152.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
  // Angles run the other way in the library's y-up space, so one clockwise turn has sine -1. The
  // matrix then takes the direction (1, 0) to (0, -1), which is right turned to down.
  static const FT_Fixed kCos[4] = {0x10000, 0, -0x10000, 0}, kSin[4] = {0, -0x10000, 0, 0x10000};
  FT_Matrix m{kCos[turns], -kSin[turns], kSin[turns], kCos[turns]};
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Surface rows count downwards and the library's y upwards, so the height is subtracted from:
    // row 28 of a 40 pixel surface is y = 12.
    const double x = at[i].first, yUp = h - at[i].second;
    // The position is split into whole pixels, added when the bitmap is copied, and a fraction
    // given to the rasteriser in 1/64 pixel. For x = 54.5 that is 54 and 32/64. Rounding the
    // fraction away would shift the antialiased edges and fail the comparison.
    const double wx = std::floor(x), wy = std::floor(yUp);
    FT_Vector delta{FT_Pos(std::lround((x - wx) * 64)), FT_Pos(std::lround((yUp - wy) * 64))};
    FT_Set_Transform(face, &m, &delta);
    if (FT_Load_Glyph(face, glyphs[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned col = 0; col < bm.width; ++col) {
        const int32_t px = int32_t(wx) + face->glyph->bitmap_left + int32_t(col);
        // The bitmap's top is measured upwards from the baseline, so it is turned back into a
        // surface row. With h = 40, wy = 12 and a top of 13, the first bitmap row lands on row 15.
        const int32_t py = h - (int32_t(wy) + face->glyph->bitmap_top) + int32_t(r);
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        uint8_t& o = out[size_t(py) * size_t(w) + size_t(px)];
        // Keeps the larger value where the boxes of neighbouring glyphs overlap, so the empty
        // corner of one bitmap does not wipe out the ink of another.
        o = std::max(o, bm.buffer[size_t(r) * size_t(bm.pitch) + col]);
      }
  }
  // The face keeps its transform between calls, so it is cleared here. Otherwise a later load from
  // the same face would still be turned and shifted.
  FT_Set_Transform(face, nullptr, nullptr);
  return out;
}

// Compares in three ways: no pixel may differ by more than 24 of 255, and the total ink must agree
// to 1 percent, which catches many small differences in one direction. The reference must also
// hold more ink than ten full pixels, so that two blank images do not pass.
void expectCoverageNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  int maxDiff = 0;
  int64_t inkGot = 0, inkWant = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    maxDiff = std::max(maxDiff, std::abs(int(got[i]) - int(want[i])));
    inkGot += got[i], inkWant += want[i];
  }
  EXPECT_GT(inkWant, 255 * 10) << what;
  EXPECT_LE(maxDiff, 24) << what;  // fixed-point scaling of the outlines differs a little
  EXPECT_NEAR(double(inkGot), double(inkWant), double(inkWant) * 0.01) << what;
}

TEST(DeviceTextRunRendererTest, ARunDrawsTheShapedGlyphsOfItsFontAtItsBaseline) {
  DeviceWorld w(120, 40);
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", -360), 10);  // 18 pixels
  const std::u16string text = u"Hi 42";
  const std::vector<CharRecord> records = recordsOf(text);
  // Drawn with its start at x = 6 and its baseline at row 28. The same two numbers are added to
  // the reference positions below.
  w.renderer->drawDeviceRun(records.data(), int32_t(records.size()), 0xFF000000, 10, 6, 28);
  w.renderer->end();
  w.writePng("device_run.png");

  CTFont* font = CTFontCreateWithName("DejaVu Sans", 18);
  ASSERT_NE(font, nullptr);
  double advance = 0;
  // The expected glyphs and positions come from the platform's line layout, so shaping is
  // included, and another rasteriser then draws them. The font can be released right after, as the
  // glyph list is read without it.
  std::vector<CTLineGlyph> line = CTLineCreateGlyphs(font, text.data(), text.size(), &advance);
  CTFontRelease(font);
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  std::vector<uint32_t> glyphs;
  std::vector<std::pair<double, double>> at;
  for (const CTLineGlyph& g : line) {
    glyphs.push_back(g.glyph);
    at.push_back({6 + g.x, 28 + g.y});
  }
  const std::vector<uint8_t> want = referenceCoverage(ref.face, 18, glyphs, at, 120, 40);
  test::writeGreyPng("device_run_reference.png", 120, 40, want);
  expectCoverageNear(w.alphas(), want, "Hi 42");
}

TEST(DeviceTextRunRendererTest, LetterSpacedRunsDrawEachCharacterAtItsMeasuredPen) {
  DeviceWorld w(140, 40);
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", -360, 80), 10);  // 18 pixels, 4 pixels spacing
  const std::u16string text = u"ab1";
  const std::vector<CharRecord> records = recordsOf(text);
  w.renderer->drawDeviceRun(records.data(), int32_t(records.size()), 0xFF000000, 10, 5, 30);
  std::vector<double> pens;
  double pen = 5;
  // Finds the pens from single-character measurements. Each one is a whole number of pixels and
  // already includes the 4 pixels of spacing, so the expected glyphs all start on whole pixels.
  // This has to happen before the bracket ends, because the format goes with it.
  for (size_t i = 0; i < records.size(); ++i) {
    pens.push_back(pen);
    pen += w.renderer->measureDeviceRun(&records[i], 1, 10);
  }
  w.renderer->end();
  w.writePng("device_spaced_run.png");
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  std::vector<uint32_t> glyphs;
  std::vector<std::pair<double, double>> at;
  for (size_t i = 0; i < text.size(); ++i) {
    glyphs.push_back(FT_Get_Char_Index(ref.face, text[i]));
    at.push_back({pens[i], 30});
  }
  expectCoverageNear(w.alphas(), referenceCoverage(ref.face, 18, glyphs, at, 140, 40), "spaced");
}

// What a run draws, as the alpha of every pixel.
std::vector<uint8_t> drawnRun(const std::vector<CharRecord>& records, int32_t swfVersion, uint32_t flags,
                              uint32_t color = 0xFF000000, bool gpu = false, uint32_t* mostInk = nullptr) {
  // Each call builds a new world, so two calls differ only in their arguments and their results
  // can be compared directly.
  DeviceWorld w(120, 40);
  w.field.swfVersion = swfVersion;
  w.services.gpuRenderMode = gpu;
  w.field.colorTransform.flags = 1;
  // Removes green from colours that go through the transform. The black used by default has none,
  // so its runs are not affected.
  w.field.colorTransform.greenMultiplier = 0;
  // A scale both matrix forms hold exactly: 16 twips a pixel, 20 pixels.
  w.field.deviceMatrix = FixedMatrix{};
  // With the usual 0.05, -320 twips would be 16 pixels in SWF 10 but 15.996, cut to 15, in SWF 5,
  // and runs of the two versions could not be compared pixel by pixel.
  FixedMatrix::set(w.field.deviceMatrix, 0, 0, 0.0625, 0, 0, 0.0625);
  FixedMatrix::toFloat(w.field.deviceMatrix);
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", -320, 0, flags), swfVersion);
  w.renderer->drawDeviceRun(records.data(), int32_t(records.size()), color, swfVersion, 4, 30);
  w.renderer->end();
  // Picks the pixel with the highest alpha, the first of them on a tie, and leaves 0 if nothing
  // was drawn.
  if (mostInk) {
    *mostInk = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 120; ++x)
        if ((w.pixel(x, y) >> 24) > (*mostInk >> 24)) *mostInk = w.pixel(x, y);
  }
  return w.alphas();
}

struct LegacyCase {
  std::vector<CharRecord> records;
  uint32_t flags;
  std::u16string text;  ///< What SWF 10 content with the same look stores.
};

class LegacyRunTest : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyRunTest, ContentBeforeSwf6DrawsItsCodePageBytesAsTheirCharacters) {
  const LegacyCase& c = GetParam();
  // The code page bytes drawn as SWF 5 must match the Unicode text drawn as SWF 10 exactly, since
  // both use the same font and size. The check for dark pixels after it rules out two empty
  // pictures.
  const std::vector<uint8_t> legacy = drawnRun(c.records, 5, c.flags);
  EXPECT_EQ(legacy, drawnRun(recordsOf(c.text), 10, c.flags));
  EXPECT_TRUE(std::any_of(legacy.begin(), legacy.end(), [](uint8_t v) { return v > 128; }));
}

// In the first case byte 0xE9 is U+00E9 and 0x80 is the euro sign. In the second, the single
// record 0x82A0 gives U+3042, while the records 0x82 and 0xA2 must be joined to give U+3044, so
// four records draw three characters.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyRunTest,
    ::testing::Values(LegacyCase{{{'c', 0, 0}, {0xE9, 0, 0}, {0x80, 0, 0}}, 0, u"c\u00E9\u20AC"},  // Windows Latin-1
                      // Shift-JIS: one record of two bytes, and two records of one byte each.
                      LegacyCase{{{0x82A0, 0, 0}, {0x82, 0, 0}, {0xA2, 0, 0}, {'A', 0, 0}},
                                 ECharFormat::kDoubleByte, u"\u3042\u3044A"}));

TEST(DeviceTextRunRendererTest, RunColoursGoThroughTheColourTransformUnlessTheGpuDrawsTheApplication) {
  const std::vector<CharRecord> records = recordsOf(u"Ix");
  uint32_t cpuInk = 0, gpuInk = 0;
  drawnRun(records, 10, 0, 0xFF20C040, false, &cpuInk);
  drawnRun(records, 10, 0, 0xFF20C040, true, &gpuInk);
  // The most covered pixels, back to straight colour.
  auto straight = [](uint32_t p, int shift) { return p >> 24 ? int(((p >> shift) & 0xFF) * 255 / (p >> 24)) : -1; };
  ASSERT_GT(cpuInk >> 24, 200u);
  ASSERT_GT(gpuInk >> 24, 200u);
  EXPECT_NEAR(straight(cpuInk, 16), 0x20, 3);
  EXPECT_EQ(straight(cpuInk, 8), 0);  // green multiplier 0
  EXPECT_NEAR(straight(cpuInk, 0), 0x40, 3);
  EXPECT_NEAR(straight(gpuInk, 8), 0xC0, 3);
}

TEST(DeviceTextRunRendererTest, CharactersTheFontLacksAreDrawnWithTheDevicesFontForThem) {
  const std::u16string text = u"a\u4E2D";
  const std::string other = fontNameForCharacter(0x4E2D, "");
  if (other.empty()) GTEST_SKIP() << "no installed font has the ideograph";
  uint32_t unused = 0;
  const std::vector<uint8_t> drawn = drawnRun(recordsOf(text), 10, 0, 0xFF000000, false, &unused);
  // The same two characters, each drawn with its own font one after the other.
  std::vector<uint32_t> pixels(120 * 40, 0);
  // The context draws straight into the vector's memory, so the vector must not be resized or
  // destroyed before the context is released.
  CGContextRef c = CGBitmapContextCreateOverPixels(pixels.data(), 120, 40, 120);
  CTFont* latin = CTFontCreateWithName("DejaVu Sans", 20);
  CTFont* han = CTFontCreateWithName(other, 20);
  ASSERT_NE(han, nullptr);
  // The context's origin is at the bottom left. A baseline on row 30 of 40 is therefore 10 pixels
  // up.
  CGContextTranslateCTM(c, 4, 40 - 30);
  const uint32_t black = 0xFF000000;
  // The advance of the first character is where the second one starts, as the two are separate
  // lines in separate fonts.
  const double advance = CTLineDrawInContext(c, latin, text.data(), 1, &black);
  CGContextSetTextPosition(c, advance, 0);
  CTLineDrawInContext(c, han, text.data() + 1, 1, &black);
  CTFontRelease(han);
  CTFontRelease(latin);
  CGContextRelease(c);
  std::vector<uint8_t> want;
  for (uint32_t p : pixels) want.push_back(uint8_t(p >> 24));
  test::writeGreyPng("device_run_fallback.png", 120, 40, drawn);
  // Exact equality is asked for here, unlike in the comparisons with the reference library,
  // because the expected picture comes from the platform's own text drawing.
  EXPECT_EQ(drawn, want);
}

TEST(DeviceTextRunRendererTest, MeasuringIntoAContextDrawsTheMeasuredGlyphsAtTheirPens) {
  DeviceWorld w(100, 40);
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  const std::u16string text = u"Tab 7";
  const std::vector<CharRecord> records = recordsOf(text);
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", -400), 10);  // 20 pixels
  CGContext* c = w.graphics->context();
  // The shift below would otherwise stay in the world's context and move whatever is drawn later
  // in the bracket.
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, 4, 40 - 30);
  // Given a context, the measurement also draws, starting at the context's origin, so the shift to
  // x = 4 and row 30 has to be made beforehand.
  const int32_t width = w.renderer->measureDeviceRun(records.data(), int32_t(records.size()), 10, nullptr, c);
  CGContextRestoreGState(c);
  w.renderer->end();
  w.writePng("device_measured_run.png");
  std::vector<uint32_t> glyphs;
  std::vector<std::pair<double, double>> at;
  double pen = 0;
  for (char16_t ch : text) {
    FT_Fixed advance = 0;
    const uint32_t g = FT_Get_Char_Index(ref.face, ch);
    FT_Get_Advance(ref.face, g, FT_LOAD_NO_SCALE, &advance);
    glyphs.push_back(g);
    // The start of 4 is added to the positions only. The pen itself counts from 0, so that it can
    // be compared with the returned width.
    at.push_back({4 + pen, 30});
    const double a = 20.0 * double(advance) / ref.face->units_per_EM;
    pen = isDeviceWhiteSpace(ch) ? std::ceil(pen + std::round(a)) : pen + a;
  }
  EXPECT_EQ(width, int32_t(pen));
  expectCoverageNear(w.alphas(), referenceCoverage(ref.face, 20, glyphs, at, 100, 40), "measured");
}

TEST(DeviceTextRunRendererTest, AFaceListWithNoInstalledPieceDrawsWithTheFontItMeasuresWith) {
  DeviceWorld w(100, 40);
  w.field.languageCode = 2;  // Japanese: the device's font for Japanese
  const std::u16string text = u"Ag";
  const std::vector<CharRecord> records = recordsOf(text);
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("No Such Face,Nor This", -400), 10);
  // This font belongs to the current format, which the outermost end clears. The expected picture
  // is therefore drawn with it before the bracket is closed.
  CTFont* measured = w.renderer->currentPlatformFont();
  ASSERT_NE(measured, nullptr);
  w.renderer->drawDeviceRun(records.data(), 2, 0xFF000000, 10, 4, 30);
  std::vector<uint32_t> pixels(100 * 40, 0);
  CGContextRef c = CGBitmapContextCreateOverPixels(pixels.data(), 100, 40, 100);
  CGContextTranslateCTM(c, 4, 40 - 30);
  const uint32_t black = 0xFF000000;
  CTLineDrawInContext(c, measured, text.data(), text.size(), &black);
  CGContextRelease(c);
  w.renderer->end();
  std::vector<uint8_t> want;
  for (uint32_t p : pixels) want.push_back(uint8_t(p >> 24));
  EXPECT_EQ(w.alphas(), want);
  EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](uint8_t v) { return v > 128; }));
}

class EngineGlyphRotationTest : public ::testing::TestWithParam<int> {};

TEST_P(EngineGlyphRotationTest, GlyphsSitAtTheirPositionsTurnedByTheRunsRotation) {
  const int turns = GetParam();
  DeviceWorld w(96, 96);
  EngineFont* font = openFont(w.cache, u"DejaVuSans");
  ASSERT_NE(font, nullptr);
  std::vector<uint8_t> bytes = test::readFileBytes(kDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  const uint32_t l = FT_Get_Char_Index(ref.face, 'L'), b = FT_Get_Char_Index(ref.face, 'b');
  // Positions in 1/2048 pixel from the line's origin (y up): 'L' at the origin,
  // 'b' 14.5 pixels right of it and 1.25 above.
  const int32_t entries[] = {0, 0, int32_t(l), 29 * 1024, 5 * 512, int32_t(b)};
  EngineGlyphBatch batch;
  batch.font = font;
  // The size uses the same 1/2048 pixel unit as the positions, so this is 20 pixels.
  batch.size = 20 * 2048;
  batch.color = 0xFF000000;
  batch.rotation = turns;
  batch.entries = entries;
  batch.count = 2;
  // Twips to rasteriser units at render scale 4: 4/20 per twip; the origin at (40, 48) pixels.
  batch.renderScale = 4;
  const double k = 4.0 / 20;
  batch.lineMatrix[0] = k, batch.lineMatrix[3] = k;
  // The line's origin is in rasteriser units as well, so the pixel position (40, 48) is multiplied
  // by the render scale of 4.
  batch.lineMatrix[4] = 40 * 4, batch.lineMatrix[5] = 48 * 4;
  w.renderer->begin(&w.target);
  w.renderer->drawEngineGlyphRun(batch);
  w.renderer->end();
  w.writePng("engine_glyphs_turn" + std::to_string(turns) + ".png");
  // The positions are the same for each of the four rotations: a turn applies to a glyph about its
  // own origin and does not swing "b" around "L". Moving up by 1.25 means a smaller row, 46.75.
  const std::vector<uint8_t> want =
      referenceCoverage(ref.face, 20, {l, b}, {{40, 48}, {54.5, 48 - 1.25}}, 96, 96, turns);
  test::writeGreyPng("engine_glyphs_turn" + std::to_string(turns) + "_reference.png", 96, 96, want);
  expectCoverageNear(w.alphas(), want, "turned");
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, EngineGlyphRotationTest, ::testing::Values(0, 1, 2, 3));
#endif

TEST(DeviceTextRunRendererTest, RectanglesAndLinesLandOnTheRowsTheyNameWithTheYAxisFlipped) {
  DeviceWorld w(16, 12);
  w.renderer->begin(&w.target);
  // Left, top, right, bottom, with the right and bottom edges left out: columns 2 to 5 and rows 3
  // and 4 are filled.
  w.renderer->fillDeviceRect(2, 3, 6, 5, 0xFFFF0000);
  w.renderer->drawLine(1, 8, 9, 8, 0xFF0000FF, 1);   // horizontal, row 8
  w.renderer->drawLine(12, 1, 12, 10, 0xFF00FF00, 1);  // vertical, column 12
  w.renderer->end();
  w.writePng("device_rects.png");
  // The two lines and the rectangle do not touch, so each pixel has one expected value. The last
  // branch requires the rest to be untouched, which catches a shape landing on a mirrored row.
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t p = w.pixel(x, y);
      if (x >= 2 && x < 6 && y >= 3 && y < 5) {
        EXPECT_EQ(p, 0xFFFF0000u) << x << "," << y;
      } else if (y == 8 && x >= 2 && x <= 8) {
        EXPECT_EQ(p, 0xFF0000FFu) << x << "," << y;
      } else if (y == 8 && (x == 1 || x == 9)) {
        EXPECT_NEAR(int(p >> 24), 128, 2) << x << "," << y;  // butt ends half a pixel into the end pixels
      } else if (x == 12 && y >= 2 && y <= 9) {
        EXPECT_EQ(p, 0xFF00FF00u) << x << "," << y;
      } else if (x == 12 && (y == 1 || y == 10)) {
        EXPECT_NEAR(int(p >> 24), 128, 2) << x << "," << y;
      } else {
        EXPECT_EQ(p, 0u) << x << "," << y;
      }
    }
}

TEST(DeviceTextRunRendererTest, ColoursGoThroughTheFieldsColourTransformAndAWindowSurfaceIsPlaced) {
  DeviceWorld w(32, 32);
  w.field.colorTransform.flags = 3;
  // Worked through for the colour 0xFF0080FE used below: red is 0 * 0 + 300, held at 255; green
  // stays 0x80; blue is 254 * 128 / 256 = 127. The result is 0xFFFF807F.
  w.field.colorTransform.redMultiplier = 0;
  w.field.colorTransform.redOffset = 300;
  w.field.colorTransform.blueMultiplier = 128;
  // A window of the surface at (10, 20): coordinates are given in the whole surface's.
  const SRECT window{10, 26, 20, 30};
  bitmap::SurfaceView view(w.surface.get(), &window);
  ASSERT_TRUE(view.lock(nullptr));
  std::unique_ptr<SurfaceGraphicsContext> g = SurfaceGraphicsContext::create(&view);
  ASSERT_NE(g->context(), nullptr);
  EXPECT_EQ(g->originX(), 10);
  EXPECT_EQ(g->originY(), 20);
  TextDrawTarget target{g.get(), g->clip()};
  w.renderer->begin(&target);
  // In the window's own pixels this is column 2, row 3. If the origin were not subtracted, the
  // fill would land 10 columns and 20 rows too far, and if it were subtracted twice, too near.
  w.renderer->fillDeviceRect(12, 23, 14, 24, 0xFF0080FE);
  w.renderer->end();
  // The context goes before the view is unlocked, as it draws into the pixels that the lock
  // provides.
  g.reset();
  view.unlock(false);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      EXPECT_EQ(w.pixel(x, y), x >= 12 && x < 14 && y == 23 ? 0xFFFF807Fu : 0u) << x << "," << y;
}

TEST(DeviceTextRunRendererTest, TheClipHoldsUntilTheBracketEnds) {
  DeviceWorld w(12, 12);
  w.renderer->begin(&w.target);
  // Left, top, right, bottom again: columns 2 to 4 and rows 1 to 3 stay open. The fill after it
  // covers the whole surface, so whatever is missing was cut by the clip.
  w.renderer->setClip(2, 1, 5, 4);
  w.renderer->fillDeviceRect(0, 0, 12, 12, 0xFF000000);
  w.renderer->end();
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x)
      EXPECT_EQ(w.alpha(x, y), x >= 2 && x < 5 && y >= 1 && y < 4 ? 255 : 0) << x << "," << y;
  // The next bracket draws everywhere again.
  w.renderer->begin(&w.target);
  w.renderer->fillDeviceRect(0, 0, 12, 12, 0xFF000000);
  w.renderer->end();
  // This corner lay outside the earlier clip, so it is filled only if the end of the first bracket
  // took the clip away.
  EXPECT_EQ(w.alpha(11, 11), 255);
}

TEST(DeviceTextRunRendererTest, BracketsNestSaveTheStateOnceAndClearTheFormatAtTheOutermostEnd) {
  DeviceWorld w;
  CGContext* c = w.graphics->context();
  // Later depths are compared with this starting value, so the test does not depend on how many
  // states creating the context has saved.
  const size_t depth = CGContextGetGStateDepth(c);
  EXPECT_EQ(w.renderer->bracketMode(), TextRunRenderer::kOutside);
  w.renderer->begin(&w.target);
  EXPECT_EQ(w.renderer->bracketMode(), TextRunRenderer::kDevice);
  EXPECT_EQ(CGContextGetGStateDepth(c), depth + 1);
  w.renderer->setFormat(w.format(), 10);
  EXPECT_NE(w.renderer->currentPlatformFont(), nullptr);
  // An inner begin needs no target: it raises the depth and goes on with the outer one's. The
  // graphics state is not saved again, so the matching end must not restore it either, and the
  // format and its font stay.
  w.renderer->begin(nullptr);
  EXPECT_EQ(w.renderer->bracketDepth(), 2);
  EXPECT_EQ(CGContextGetGStateDepth(c), depth + 1);
  w.renderer->end();
  EXPECT_EQ(w.renderer->bracketMode(), TextRunRenderer::kDevice);
  EXPECT_NE(w.renderer->currentPlatformFont(), nullptr);
  w.renderer->end();
  EXPECT_EQ(w.renderer->bracketMode(), TextRunRenderer::kOutside);
  EXPECT_EQ(CGContextGetGStateDepth(c), depth);
  EXPECT_EQ(w.renderer->currentPlatformFont(), nullptr);
  // An end without its begin changes nothing.
  w.renderer->end();
  EXPECT_EQ(w.renderer->bracketDepth(), 0);
  EXPECT_EQ(CGContextGetGStateDepth(c), depth);
  // A field with embedded fonts brackets in embedded mode and draws nothing as a device.
  w.field.flags |= TextFieldCore::kUseOutlines;
  w.renderer->begin(&w.target);
  EXPECT_EQ(w.renderer->bracketMode(), TextRunRenderer::kEmbedded);
  // Embedded mode saves no graphics state, so the context is left as it was found.
  EXPECT_EQ(CGContextGetGStateDepth(c), depth);
  w.renderer->fillRect(0, 0, 10, 10, 0xFF000000);
  w.renderer->end();
  EXPECT_EQ(w.alpha(1, 1), 0);
}

TEST(DeviceTextRunRendererTest, MetricsOfTheCurrentFormatComeFromItsPlatformFontAndAreCached) {
  DeviceWorld w;
  w.renderer->begin(&w.target);
  w.renderer->setFormat(w.format("DejaVu Sans", -600), 10);  // 30 pixels
  CTFont* font = w.renderer->currentPlatformFont();
  ASSERT_NE(font, nullptr);
  w.renderer->currentFormatMetrics(10);
  // Taken as a copy, because computing the metrics of another format below changes the renderer's
  // current one.
  const ECharFormat f = w.renderer->format();
  EXPECT_TRUE(f.flags & ECharFormat::kMetricsValid);
  // The font's fractional metrics are cut to whole pixels first, and the half height is then
  // worked out from the cut values.
  EXPECT_EQ(f.ascent, int32_t(CTFontGetAscent(font)));
  EXPECT_EQ(f.descent, int32_t(CTFontGetDescent(font)));
  EXPECT_EQ(f.halfHeight, (f.ascent + f.descent) / 2);
  int32_t a = 0, d = 0, tab = 0;
  w.renderer->deviceFormatMetrics(&a, &d, &tab);
  // The tab value equals the pixel size: 600 twips at 1/20 is 30.
  EXPECT_EQ(tab, 30);
  // A table format's metrics go through the renderer too.
  ECharFormat other = w.format("DejaVu Sans", -200);
  // Computing another format's metrics makes the renderer resolve that format's font, which is why
  // the next check reads the current platform font again and does not use `font`.
  other.computeMetrics(*w.renderer, 10);
  EXPECT_EQ(other.ascent, int32_t(CTFontGetAscent(w.renderer->currentPlatformFont())));
  EXPECT_LT(other.ascent, f.ascent);
  w.renderer->end();
}

struct PixelSizeCase {
  int32_t size;
  bool floatMatrix;
  double scale;
  int32_t swfVersion;
  double expected;
};

class PixelSizeTest : public ::testing::TestWithParam<PixelSizeCase> {};

TEST_P(PixelSizeTest, FormatSizesBecomeDevicePixels) {
  const PixelSizeCase& c = GetParam();
  TextFieldCore field;
  field.swfVersion = c.swfVersion;
  FixedMatrix::set(field.deviceMatrix, 0, 0, c.scale, 0, 0, c.scale);
  // Left as it was set, the matrix counts as a 16.16 one. The flag is what separates the
  // truncating cases from the rounding ones.
  if (c.floatMatrix) FixedMatrix::toFloat(field.deviceMatrix);
  ECharFormat f;
  f.size = c.size;
  // A format that was only constructed, with no face set, already has a device font object, and
  // the size calculation needs no more than that object and the field.
  EXPECT_EQ(static_cast<DeviceEFont*>(f.font)->platformPixelSize(field), c.expected);
}

// In 16.16, 240 * 3276 / 65536 is 11.997, which truncates to 11. SWF 7 gets the same 11 even from
// a float matrix. A size of 2400 tenths is 240 twips, so 12 pixels. For -5 twips the result is
// 0.25, which becomes 0, and from SWF 8 on that is raised to 1.
INSTANTIATE_TEST_SUITE_P(Table, PixelSizeTest,
                         ::testing::Values(PixelSizeCase{-240, true, 0.05, 10, 12},
                                           PixelSizeCase{-250, true, 0.05, 10, 12},     // 12.5 to even
                                           PixelSizeCase{-240, false, 0.05, 10, 11},    // 16.16 truncates
                                           PixelSizeCase{-240, true, 0.05, 7, 11},      // floats from SWF 8
                                           PixelSizeCase{2400, true, 0.05, 10, 12},     // positive: tenths
                                           PixelSizeCase{-5, true, 0.05, 10, 1},        // 0 is 1 from SWF 8
                                           PixelSizeCase{-5, false, 0.05, 7, 0}));

TEST(DeviceEFontTest, ThePlatformFontIsKeptWhileTheFlagsStayAndOutlivesTheCache) {
  TextFieldCore field;
  field.swfVersion = 10;
  FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
  FixedMatrix::toFloat(field.deviceMatrix);
  DeviceFontCache cache;
  ECharFormat f;
  f.init("DejaVu Sans", -240, 0, 0xFF000000, 10);
  auto* face = static_cast<DeviceEFont*>(f.font);
  CTFont* first = face->resolvePlatformFont(cache, field, 10);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(face->resolvePlatformFont(cache, field, 10), first);
  // Four other fonts push it out of the cache; the face still holds it.
  for (int32_t size : {-260, -280, -300, -320}) {
    ECharFormat other;
    other.init("DejaVu Sans", size, 0, 0xFF000000, 10);
    static_cast<DeviceEFont*>(other.font)->resolvePlatformFont(cache, field, 10);
  }
  // The cache holds four fonts, so the four other sizes have displaced this one. Reading its size
  // still works because the face keeps a hold of its own.
  EXPECT_EQ(CTFontGetSize(face->platformFont), 12);
  // Other flags resolve again (and the metrics computed with the old font go).
  f.ascent = 9, f.flags |= ECharFormat::kMetricsValid;
  // The face compares the format's flags with those it last resolved for, so changing one flag is
  // enough to replace the font. The ascent set to 9 shows that the old metrics are dropped too, as
  // it must come back as -1.
  f.flags |= ECharFormat::kBold;
  CTFont* bold = face->resolvePlatformFont(cache, field, 10);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(CTFontCopyPostScriptName(bold), "DejaVuSans-Bold");
  EXPECT_EQ(face->resolvedFlags, f.flags);
  EXPECT_EQ(f.ascent, -1);
  // A new face drops it.
  f.setFace("DejaVu Serif", 10);
  EXPECT_EQ(face->platformFont, nullptr);
}

}  // namespace
}  // namespace qz
