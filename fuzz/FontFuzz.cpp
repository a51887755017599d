// The font engine over an sfnt file: face creation and its tables, the
// character map (variation selectors included), metrics and kerning, the
// layout tables run over a glyph run, and glyph outlines and coverage of
// TrueType and CFF glyphs, hinted and unhinted, in every render mode.
// The first two bytes choose the render mode, hinting, the size and a skew;
// the rest is the font file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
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

/// A glyph run over a vector, as the line composer's run behaves; indices
/// out of the run are a fault of the layout code, so they abort.
class FuzzRun final : public ComposerGlyphRun {
 public:
  struct Glyph {
    uint32_t id;
    uint32_t flags;
    GlyphPositioning pos;
    uint32_t component;
    uint32_t componentCount;
  };

  EngineStatus* errorWord() override { return &error_; }
  EngineAllocator* allocator() override { return &gAllocator; }
  int32_t count() override { return static_cast<int32_t>(glyphs_.size()); }
  uint32_t glyph(int32_t i) override { return at(i).id; }
  uint32_t flags(int32_t i) override { return at(i).flags; }
  int32_t bidiLevel(int32_t i) override { return at(i).id & 1; }
  GlyphPositioning positioning(int32_t i) override { return at(i).pos; }
  void addAdjustment(int32_t i, int32_t dxp, int32_t dyp, int32_t dxa, int32_t dya) override {
    GlyphPositioning& p = at(i).pos;
    p.xPlacement += dxp;
    p.yPlacement += dyp;
    p.xAdvance += dxa;
    p.yAdvance += dya;
  }
  void setPositioning(int32_t i, const GlyphPositioning& p) override { at(i).pos = p; }
  uint32_t ligatureComponent(int32_t i) override { return at(i).component; }
  void setLigatureComponent(int32_t i, uint32_t v) override { at(i).component = v; }
  uint32_t componentCount(int32_t i) override { return at(i).componentCount; }
  void setComponentCount(int32_t i, uint32_t v) override { at(i).componentCount = v; }
  void setGlyph(int32_t i, uint32_t id) override { at(i).id = id; }
  bool replaceGlyph(int32_t i, const uint16_t* ids, int32_t n) override {
    if (n < 1 || glyphs_.size() + static_cast<size_t>(n) > 4096) return false;
    Glyph g = at(i);
    glyphs_.erase(glyphs_.begin() + i);
    for (int32_t k = 0; k < n; ++k) {
      Glyph copy = g;
      copy.id = ids[k];
      if (k > 0) copy.flags &= ~kClusterStart;
      glyphs_.insert(glyphs_.begin() + i + k, copy);
    }
    return true;
  }
  void mergeRange(int32_t first, int32_t end, uint32_t id) override {
    if (first < 0 || end > count() || first >= end) std::abort();
    at(first).id = id;
    glyphs_.erase(glyphs_.begin() + first + 1, glyphs_.begin() + end);
  }
  void mergePositions(const int32_t* positions, int32_t n, uint32_t id) override {
    at(positions[0]).id = id;
    for (int32_t k = n - 1; k >= 1; --k) {
      at(positions[k]);
      glyphs_.erase(glyphs_.begin() + positions[k]);
    }
  }
  void clearFirstMarker(int32_t i) override { at(i); }
  void setSecondMarker(int32_t i) override { at(i); }

  void add(uint32_t id) { glyphs_.push_back(Glyph{id, kClusterStart, {0, 0, 0, 0}, 0, 1}); }

 private:
  Glyph& at(int32_t i) {
    if (i < 0 || i >= count()) std::abort();
    return glyphs_[static_cast<size_t>(i)];
  }
  std::vector<Glyph> glyphs_;
  EngineStatus error_ = 0;
};

constexpr uint32_t kChars[] = {0x20, 0x41, 0x56, 0x61, 0x66, 0x69, 0x6C, 0xE9, 0x416, 0x627, 0x4E00, 0x1F600};

void layOut(EngineFont* font, const std::vector<uint32_t>& glyphs) {
  static const uint32_t kGsubTags[] = {tableTag("ccmp"), tableTag("liga"), tableTag("init"), tableTag("vert")};
  static const uint32_t kGposTags[] = {tableTag("kern"), tableTag("mark"), tableTag("mkmk")};
  for (uint32_t script : {tableTag("latn"), tableTag("arab"), tableTag("DFLT")}) {
    FuzzRun run;
    for (uint32_t g : glyphs) run.add(g);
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
  }
  EngineFont::destroy(font);
  provider->release();
  return 0;
}
