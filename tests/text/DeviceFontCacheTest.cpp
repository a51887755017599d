// The platform font of a device-text format: the first installed piece of
// its face list (generic names mapped, bold and italic faces), the faces of
// its field's language, the device's own font; and the four most recently
// resolved fonts kept, most recent first.

#include <gtest/gtest.h>

#include <string>

#include "platform/coregraphics/CoreTextFonts.h"
#include "text/fonts/DeviceFontCache.h"

namespace qz {
namespace {

DeviceFaceRequest request(std::string_view faces, double size = 14) {
  DeviceFaceRequest r;
  r.faceList = faces;
  r.pixelSize = size;
  return r;
}

std::string postScriptOf(CTFont* font) { return font ? CTFontCopyPostScriptName(font) : "(none)"; }

struct FaceCase {
  const char* faces;
  bool bold, italic;
  const char* postScript;
};

class ResolveFaceTest : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ResolveFaceTest, TheFirstInstalledPieceWins) {
  const FaceCase& c = GetParam();
  DeviceFontCache cache;
  DeviceFaceRequest r = request(c.faces);
  r.bold = c.bold, r.italic = c.italic;
  EXPECT_EQ(postScriptOf(resolvePlatformFont(cache, r)), c.postScript) << c.faces;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveFaceTest,
    ::testing::Values(FaceCase{"DejaVu Sans", false, false, "DejaVuSans"},
                      // A piece that is not installed passes to the next, not to the system font.
                      FaceCase{"Surely Not Installed,DejaVu Serif", false, false, "DejaVuSerif"},
                      FaceCase{"\xFF\xFE,DejaVu Serif", false, false, "DejaVuSerif"},  // not UTF-8: skipped
                      FaceCase{" DejaVu Sans,Liberation Sans", false, false, "LiberationSans"},  // no trimming
                      FaceCase{"DejaVu Sans", true, false, "DejaVuSans-Bold"},
                      FaceCase{"DejaVu Serif", true, true, "DejaVuSerif-BoldItalic"},
                      FaceCase{"LIBERATION SERIF", false, true, "LiberationSerif-Italic"}));

TEST(DeviceFontCacheTest, WithoutAnInstalledPieceTheLanguageOrTheDevicesFontDraws) {
  DeviceFontCache cache;
  // "_sans" names the device's "Helvetica", which a face of its class stands in for here; a name nothing
  // answers gets the field's language's face, "Times New Roman" for a Latin one.
  CTFont* sans = resolvePlatformFont(cache, request("_sans"));
  ASSERT_NE(sans, nullptr);
  CTFont* helvetica = CTFontCreateWithName("Helvetica", 12);
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(postScriptOf(sans), postScriptOf(helvetica));
  CTFontRelease(helvetica);
  CTFont* none = resolvePlatformFont(cache, request("Surely Not Installed"));
  EXPECT_EQ(postScriptOf(none), "LiberationSerif");
  EXPECT_EQ(resolvePlatformFont(cache, request("Surely Not Installed")), none);  // kept once
  // A Japanese field gets a font with kana.
  DeviceFaceRequest ja = request("Surely Not Installed");
  ja.languageCode = 2;
  CTFont* japanese = resolvePlatformFont(cache, ja);
  ASSERT_NE(japanese, nullptr);
  double advance = 0;
  const std::u16string kana = u"\u3042";
  std::vector<CTLineGlyph> glyphs = CTLineCreateGlyphs(japanese, kana.data(), kana.size(), &advance);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_NE(glyphs[0].glyph, 0u);
  EXPECT_EQ(resolvePlatformFont(cache, request("DejaVu Sans", 0)), nullptr);
}

TEST(DeviceFontCacheTest, FourFontsMostRecentFirst) {
  DeviceFontCache cache;
  CTFont* first = resolvePlatformFont(cache, request("DejaVu Sans", 10));
  ASSERT_NE(first, nullptr);
  // The same request again: the kept font. Names are compared as given.
  EXPECT_EQ(resolvePlatformFont(cache, request("DejaVu Sans", 10)), first);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find("dejavu sans", 10, 0), nullptr);
  EXPECT_EQ(cache.find("DejaVu Sans", 10.5f, 0), nullptr) << "another size";
  for (double size : {11.0, 12.0, 13.0}) ASSERT_NE(resolvePlatformFont(cache, request("DejaVu Sans", size)), nullptr);
  EXPECT_EQ(cache.size(), 4u);
  // A hit moves to the front, so a fifth font drops the size 11 one, not size 10.
  EXPECT_EQ(cache.find("DejaVu Sans", 10, 0), first);
  ASSERT_NE(resolvePlatformFont(cache, request("DejaVu Sans", 14)), nullptr);
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_EQ(cache.find("DejaVu Sans", 11, 0), nullptr);
  EXPECT_EQ(cache.find("DejaVu Sans", 10, 0), first);
  EXPECT_EQ(cache.find("DejaVu Sans", 10, DeviceFontCache::kBold), nullptr);
  // An engine font is recorded per entry.
  auto* engine = reinterpret_cast<EngineFont*>(uintptr_t(0x1000));
  cache.setEngineFont(first, 10, 0, engine);
  EXPECT_EQ(cache.engineFont(first, 10, 0), engine);
  EXPECT_EQ(cache.engineFont(first, 12, 0), nullptr);
  cache.setEngineFont(first, 12, 0, engine);  // no such entry: nothing
  EXPECT_EQ(cache.engineFont(first, 12, 0), nullptr);
}

}  // namespace
}  // namespace qz
