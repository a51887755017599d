// Glyph data of fonts embedded in content (DefineFont, DefineFont2,
// DefineFont3): the cache key, the code table, every glyph's outline from
// its shape records, and the layout table with its kerning.
// Byte 0 picks the tag (low two bits); byte 1 is the font flags; bytes 2-3
// the glyph count (little-endian); the rest is the glyph data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/fonts/EmbeddedFont.h"

namespace {

struct Sink final : qz::FontDataOwner {
  void fontDataDamaged() override { ++reports; }
  int reports = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static constexpr uint16_t kTags[4] = {10, 48, 75, 75};
  Sink sink;
  qz::EmbeddedFont font;
  font.tagCode = kTags[data[0] & 3];
  font.flags = data[1];
  font.glyphCount = uint16_t(data[2] | data[3] << 8);
  font.glyphData = data + 4;
  font.glyphDataLength = uint32_t(size - 4);
  font.owner = &sink;
  if (font.tagCode == qz::EmbeddedFont::kDefineFont) {
    // The info tag's codes: the data read again.
    font.infoCodes = font.glyphData;
    font.infoCodesLength = font.glyphDataLength;
  }
  const qz::FontKey& key = font.key();
  if (key.words[0] != 1 && key.words[0] != 2) std::abort();
  int32_t codeTable = qz::codeTableOffset(font);
  if (codeTable > int32_t(font.glyphDataLength)) std::abort();
  // Every code the font names, and a few it may not.
  for (uint32_t code : {0u, 32u, 48u, 65u, 0xFFFFu}) (void)qz::glyphIndexForCode(font, code);
  uint32_t glyphs = font.glyphCount < 256 ? font.glyphCount : 256;
  for (uint32_t i = 0; i < glyphs; ++i) {
    uint32_t code = i;
    if (codeTable >= 0) {
      uint32_t width = font.wideCodes() ? 2 : 1;
      uint64_t at = uint64_t(codeTable) + uint64_t(i) * width;
      if (at + width > font.glyphDataLength) break;
      code = width == 2 ? uint32_t(font.glyphData[at] | font.glyphData[at + 1] << 8) : font.glyphData[at];
      int32_t index = qz::glyphIndexForCode(font, code);
      if (index >= int32_t(font.glyphCount)) std::abort();
    }
    std::optional<qz::GlyphOutline> outline = qz::shapeGlyphOutline(font, code);
    if (outline && (outline->elements.size() < 2 || outline->contourCount < 0)) std::abort();
  }
  if (std::optional<qz::FontLayout> layout = qz::readFontLayout(font)) {
    if (layout->advances.size() != font.glyphCount) std::abort();
    for (const auto& k : layout->kerning) (void)layout->kerningFor(k.first, k.second);
  }
  return 0;
}
