#include "text/fonts/DeviceText.h"

#include <cctype>
#include <cmath>

#include "platform/coregraphics/CoreTextFonts.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/GlyphMetrics.h"

namespace qz {

namespace {

bool equalsAsciiCaseless(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

uint32_t glyphOf(EngineFont* font, char16_t unit) {
  EngineStatus status = 0;
  uint32_t g = glyphForChar(&status, font, unit);
  return status == 0 && g < 0xFFFF ? g : 0;
}

}  // namespace

bool isDeviceWhiteSpace(char16_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

SystemDeviceFallback::SystemDeviceFallback(FontCache* cache, std::string language)
    : cache_(cache), language_(language.empty() ? preferredLanguage() : std::move(language)) {
  // The language tags of the script forms name the regions the font configuration knows.
  if (equalsAsciiCaseless(language_, "zh-Hans")) language_ = "zh-CN";
  else if (equalsAsciiCaseless(language_, "zh-Hant")) language_ = "zh-TW";
}

EngineFont* SystemDeviceFallback::fontFor(char16_t unit) {
  if (!cache_ || (unit >= 0xD800 && unit <= 0xDFFF)) return nullptr;
  const std::string name = fontNameForCharacter(unit, language_);
  if (name.empty()) return nullptr;
  std::u16string wide(name.begin(), name.end());  // PostScript names are ASCII
  const FontRequest request{wide.data(), int32_t(wide.size()), 0, 0};
  EngineStatus status = 0;
  EngineFont* font = FontCache::findOrCreate(&status, cache_, &request);
  return status == 0 && font && glyphOf(font, unit) != 0 ? font : nullptr;
}

DeviceRunLayout measureDeviceRun(EngineFont* font, double pixelSize, std::u16string_view text, double letterSpacing,
                                 int32_t swfVersion, DeviceFallbackSource* fallback) {
  DeviceRunLayout layout;
  if (!font || !(pixelSize > 0) || !std::isfinite(pixelSize) || text.empty()) return layout;
  EngineLockScope engine;
  const double spacing = swfVersion >= 8 && std::isfinite(letterSpacing) ? letterSpacing : 0;
  double origin = 0, pen = 0;
  EngineFont* current = nullptr;
  DeviceRunPiece* piece = nullptr;
  for (char16_t unit : text) {
    // 1. The glyph in the face, else in the first fallback font that has one.
    EngineFont* use = font;
    uint32_t glyph = glyphOf(font, unit);
    if (glyph == 0 && fallback) {
      if (EngineFont* other = fallback->fontFor(unit)) {
        use = other;
        glyph = glyphOf(other, unit);
      }
    }
    // 2. Another font ends the piece: the next one starts where the pen is.
    if (use != current) {
      origin += pen;
      pen = 0;
      current = use;
      layout.pieces.push_back(DeviceRunPiece{use, origin, {}, {}});
      piece = &layout.pieces.back();
    }
    const uint32_t em = unitsPerEm(use);
    const double scale = em ? pixelSize / em : 0;
    EngineStatus status = 0;
    const double advance = scale * double(advanceWidth(&status, use, glyph)) + spacing;
    piece->glyphs.push_back(uint16_t(glyph));
    piece->pens.push_back(pen);
    // 3. Spaces end on whole pixels.
    pen = isDeviceWhiteSpace(unit) ? std::ceil(pen + std::round(advance)) : pen + advance;
  }
  const double width = origin + pen;
  layout.width = std::isfinite(width) && std::fabs(width) < 2e9 ? int32_t(width) : 0;
  return layout;
}

DeviceFormatMetrics deviceFormatMetrics(CTFont* font) {
  DeviceFormatMetrics m;
  if (!font) return m;
  m.ascent = int32_t(CTFontGetAscent(font));
  m.descent = int32_t(CTFontGetDescent(font));
  m.tabUnit = int32_t(CTFontGetSize(font));
  return m;
}

}  // namespace qz
