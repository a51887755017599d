// The font engine over an sfnt file: face creation and its tables, the
// character map (variation selectors included), metrics and kerning, the
// layout tables run over a glyph run, and glyph outlines and coverage of
// TrueType and CFF glyphs, hinted and unhinted, in every render mode, and
// the glyph images of a run (colour bitmap glyphs decoded from their PNGs).
// The first two bytes choose the render mode, hinting, the size and a skew;
// the rest is the font file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "tests/support/text/VectorGlyphRun.h"
#include "text/fonts/EngineGlyphImages.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/GlyphScaler.h"
#include "text/fonts/engine/Kerning.h"
#include "text/fonts/engine/OtLayout.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {
namespace {

void* mallocAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* mallocReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void mallocRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t noSwitches(EngineAllocator*, int32_t) { return 0; }

EngineAllocator gAllocator{&mallocAllocate, &mallocReallocate, &mallocRelease, &noSwitches, nullptr};

// Substitutions may grow a run, but not without bound.
constexpr size_t kMaxRunGlyphs = 4096;

constexpr uint32_t kChars[] = {0x20, 0x41, 0x56, 0x61, 0x66, 0x69, 0x6C, 0xE9, 0x416, 0x627, 0x4E00, 0x1F600};

void layOut(EngineFont* font, const std::vector<uint32_t>& glyphs) {
  static const uint32_t kGsubTags[] = {tableTag("ccmp"), tableTag("liga"), tableTag("init"), tableTag("vert")};
  static const uint32_t kGposTags[] = {tableTag("kern"), tableTag("mark"), tableTag("mkmk")};
  for (uint32_t script : {tableTag("latn"), tableTag("arab"), tableTag("DFLT")}) {
    test::VectorGlyphRun run(&gAllocator, kMaxRunGlyphs);
    // Odd glyphs right to left, so mixed levels reach the layout code.
    for (uint32_t g : glyphs) run.add(g, ComposerGlyphRun::kClusterStart, 0, static_cast<int32_t>(g & 1));
    EngineStatus status = 0;
    (void)hasScript(&status, font, true, script);
    int32_t end = applyFeatures(font, tableTag("GSUB"), script, tableTag("dflt"), kGsubTags, 4, &run, 0, 0,
                                run.count(), nullptr, nullptr);
    if (end < 0 || end > run.count()) std::abort();
    end = applyFeatures(font, tableTag("GPOS"), script, tableTag("dflt"), kGposTags, 3, &run, 0, 0, end, nullptr,
                        nullptr);
    if (end < 0 || end > run.count()) std::abort();
  }
}

void drawGlyphs(EngineFont* font, const std::vector<uint32_t>& glyphs, uint8_t mode, uint8_t size) {
  EngineStatus status = 0;
  const int32_t renderMode = mode % 3;
  const int32_t flags = (mode >> 2) & 15;
  GlyphScaler* scaler = createGlyphScaler(&gAllocator, &status, font, &gAllocator, renderMode, flags);
  if (scaler == nullptr) return;
  // Sizes from 1 to 128 pixels per em; a skew when asked.
  const Fixed ppem = static_cast<Fixed>((1 + (size & 127)) << 16);
  const Fixed skew = (size & 128) ? ppem / 4 : 0;
  const GlyphTransform transform{ppem, 0, skew, ppem, 0, 0};
  EngineGlyphOutline outline{};
  EngineGlyphBitmap bitmap{};
  for (uint32_t g : glyphs) {
    EngineStatus glyphStatus = 0;
    getGlyphOutline(scaler, &glyphStatus, g, transform, &outline);
    glyphStatus = 0;
    getGlyphBitmap(scaler, &glyphStatus, g, transform, &bitmap);
  }
  std::free(outline.buffer);
  std::free(bitmap.buffer);
  destroyGlyphScaler(scaler);
}

// The images of a run: outline glyphs through a scaler when the font has
// outlines, colour bitmap glyphs from the font's own pictures.
void drawImages(EngineFont* font, const std::vector<uint32_t>& glyphs, uint8_t mode, uint8_t size) {
  EngineStatus status = 0;
  GlyphScaler* scaler = createGlyphScaler(&gAllocator, &status, font, &gAllocator, 1, 0);
  FontManager manager(10);
  std::vector<EngineRunGlyph> run;
  for (size_t i = 0; i < glyphs.size(); ++i)
    run.push_back(EngineRunGlyph{int32_t(i) * 20 * 2048, 30 * 2048, uint16_t(glyphs[i])});
  EngineRunStyle style;
  style.size[0] = style.size[3] = static_cast<Fixed>((1 + (size & 127)) << 16);
  style.lcd = mode & 1;
  style.tint = (mode & 2) ? 0x80FF2000 : 0;
  FontKey key;
  key.words[0] = 1;
  std::vector<EngineGlyphItem> items =
      FontEngineGlyphRenderer::drawRun(manager, scaler, &gAllocator, key, run.data(), run.size(), style, font);
  for (EngineGlyphItem& item : items) {
    if (!item.image) continue;
    if (item.x1 - item.x0 != item.image->width || item.y1 - item.y0 != item.image->height) std::abort();
    item.image->release();
  }
  destroyGlyphScaler(scaler);
}

}  // namespace
}  // namespace qz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (4u << 20)) return -1;
  fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  const uint8_t pixels = in.byte();
  EngineStatus status = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(&gAllocator, &status, in.rest(), in.restSize(), 0, nullptr);
  if (provider == nullptr) return 0;
  EngineFont* font = EngineFont::create(&gAllocator, &status, provider, 0, nullptr);
  if (font != nullptr) {
    std::vector<uint32_t> glyphs;
    for (uint32_t c : kChars) {
      EngineStatus query = 0;
      const uint32_t glyph = glyphForChar(&query, font, c);
      (void)variantGlyph(&query, font, c, 0xFE0F);
      (void)advanceWidth(&query, font, glyph);
      (void)leftSideBearing(&query, font, glyph);
      (void)advanceHeight(&query, font, glyph);
      glyphs.push_back(glyph);
    }
    // A few glyphs the character map may not reach, composites among them.
    for (uint32_t g = 1; g < 6; ++g) glyphs.push_back(g);
    for (size_t i = 1; i < glyphs.size(); ++i) {
      EngineStatus query = 0;
      int32_t x = 0, y = 0;
      kerningPair(&query, font, glyphs[i - 1], glyphs[i], &x, &y);
    }
    layOut(font, glyphs);
    drawGlyphs(font, glyphs, mode, pixels);
    drawImages(font, glyphs, mode, pixels);
  }
  EngineFont::destroy(font);
  provider->release();
  return 0;
}
