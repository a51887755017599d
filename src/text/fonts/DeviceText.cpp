#include "text/fonts/DeviceText.h"

#include <cctype>
#include <cmath>

#include "platform/coregraphics/CoreTextFonts.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/Fallback.h"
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

bool isSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

uint32_t glyphOf(EngineFont* font, uint32_t code) {
  EngineStatus status = 0;
  uint32_t g = glyphForChar(&status, font, code);
  return status == 0 && g < 0xFFFF ? g : 0;
}

}  // namespace

bool isDeviceWhiteSpace(char16_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string fallbackLanguageFor(const std::string& language) {
  // The language tags of the script forms name the regions the fallback lists know.
  if (equalsAsciiCaseless(language, "zh-Hans")) return "zh-CN";
  if (equalsAsciiCaseless(language, "zh-Hant")) return "zh-TW";
  return language;
}

const std::string& deviceFallbackLanguage() {
  static const std::string language = fallbackLanguageFor(preferredLanguage());
  return language;
}

SystemDeviceFallback::SystemDeviceFallback(FontCache* cache, std::string language)
    : cache_(cache), language_(fallbackLanguageFor(language.empty() ? deviceFallbackLanguage() : language)) {}

uint32_t fallbackScriptCode(uint32_t c) {
  struct Range {
    uint32_t first, last;
    uint32_t script;
  };
  // The scripts the registry lists fonts for, by block.
  static constexpr Range kRanges[] = {
      {0x0041, 0x024F, 1},  {0x0370, 0x03FF, 2},  {0x0400, 0x052F, 5},  {0x0530, 0x058F, 6},
      {0x0900, 0x097F, 10}, {0x0980, 0x09FF, 11}, {0x0A00, 0x0A7F, 12}, {0x0A80, 0x0AFF, 13},
      {0x0B00, 0x0B7F, 14}, {0x0B80, 0x0BFF, 15}, {0x0C00, 0x0C7F, 16}, {0x0C80, 0x0CFF, 17},
      {0x0D00, 0x0D7F, 18}, {0x0E00, 0x0E7F, 20}, {0x0E80, 0x0EFF, 21}, {0x1100, 0x11FF, 46},
      {0x2600, 0x27BF, 97}, {0x2E80, 0x2FDF, 44}, {0x3000, 0x303F, 45}, {0x3040, 0x309F, 53},
      {0x30A0, 0x30FF, 58}, {0x3100, 0x312F, 57}, {0x3130, 0x318F, 46}, {0x31A0, 0x31BF, 57},
      {0x31F0, 0x31FF, 58}, {0x3200, 0x33FF, 45}, {0x3400, 0x4DBF, 44}, {0x4E00, 0x9FFF, 44},
      {0xAC00, 0xD7AF, 47}, {0xF900, 0xFAFF, 44}, {0xFE30, 0xFE4F, 45}, {0xFF00, 0xFFEF, 45},
      // Past the BMP: the emoji and symbol blocks, the supplementary ideographs.
      {0x1F000, 0x1FAFF, 97}, {0x20000, 0x3134F, 44},
  };
  for (const Range& r : kRanges)
    if (c >= r.first && c <= r.last) return r.script;
  return 0;
}

RegistryDeviceFallback::RegistryDeviceFallback(FontCache* cache, FallbackRegistry* registry, std::string language)
    : cache_(cache), registry_(registry), platform_(cache, std::move(language)) {}

namespace {

struct FallbackWalk {
  FontCache* cache;
  uint32_t code;
  EngineFont* found;
};

bool tryFallback(const FontRequest& request, void* context) {
  auto* walk = static_cast<FallbackWalk*>(context);
  EngineStatus status = 0;
  EngineFont* font = FontCache::findOrCreate(&status, walk->cache, &request);
  if (status != 0 || !font || glyphOf(font, walk->code) == 0) return true;
  walk->found = font;
  return false;
}

// The registry's locale of a language tag: "zh-CN" is "zh_CN"; a tag it cannot hold is the root.
const FallbackLocale* registryLocale(FallbackRegistry* registry, const std::string& language) {
  std::string name = language;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  EngineStatus status = 0;
  const FallbackLocale* locale = registry->internLocale(&status, name.c_str());
  if (locale) return locale;
  status = 0;
  return registry->internLocale(&status, "");
}

}  // namespace

EngineFont* RegistryDeviceFallback::fontFor(uint32_t code) {
  if (!cache_ || isSurrogate(code) || code > 0x10FFFF) return nullptr;
  if (registry_) {
    FallbackWalk walk{cache_, code, nullptr};
    if (const FallbackLocale* locale = registryLocale(registry_, platform_.language())) {
      // Class codes past the table leave the class lists out: device text walks scripts only.
      registry_->forEachFallback(FallbackRegistry::kClassCount, fallbackScriptCode(code), locale, tryFallback, &walk);
      if (walk.found) return walk.found;
    }
  }
  return platform_.fontFor(code);
}

EngineFont* SystemDeviceFallback::fontFor(uint32_t code) {
  if (!cache_ || isSurrogate(code) || code > 0x10FFFF) return nullptr;
  const std::string name = fontNameForCharacter(code, language_);
  if (name.empty()) return nullptr;
  std::u16string wide(name.begin(), name.end());  // PostScript names are ASCII
  const FontRequest request{wide.data(), int32_t(wide.size()), 0, 0};
  EngineStatus status = 0;
  EngineFont* font = FontCache::findOrCreate(&status, cache_, &request);
  return status == 0 && font && glyphOf(font, code) != 0 ? font : nullptr;
}

DeviceRunLayout measureDeviceRun(EngineFont* font, double pixelSize, std::u16string_view text, double letterSpacing,
                                 int32_t swfVersion, DeviceFallbackSource* fallback) {
  DeviceRunLayout layout;
  if (!font || !(pixelSize > 0) || !std::isfinite(pixelSize) || text.empty()) return layout;
  EngineLockScope engine;
  const double spacing = swfVersion >= 8 && std::isfinite(letterSpacing) ? letterSpacing : 0;
  double origin = 0, pen = 0;
  EngineFont* current = nullptr;
  // Glyphs and pens of the whole run, handed to each piece at its end: a push per glyph into the piece's lists ran
  // the unoptimised copy of the lists' growth code in the sanitizer build, a seventh of a text field's layout.
  std::vector<uint16_t> glyphs(text.size());
  std::vector<double> pens(text.size());
  uint16_t* glyphAt = glyphs.data();
  double* penAt = pens.data();
  size_t pieceStart = 0;
  auto endPiece = [&](size_t end) {
    if (layout.pieces.empty()) return;
    DeviceRunPiece& piece = layout.pieces.back();
    piece.glyphs.assign(glyphs.begin() + long(pieceStart), glyphs.begin() + long(end));
    piece.pens.assign(pens.begin() + long(pieceStart), pens.begin() + long(end));
    pieceStart = end;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // 1. The character (a surrogate pair is one), its glyph in the face, else in the first fallback font that has one.
    uint32_t code = unit;
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    if (pair) code = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
    EngineFont* use = font;
    uint32_t glyph = isSurrogate(code) ? 0 : glyphOf(font, code);
    if (glyph == 0 && fallback) {
      if (EngineFont* other = fallback->fontFor(code)) {
        use = other;
        glyph = glyphOf(other, code);
      }
    }
    // 2. Another font ends the piece: the next one starts where the pen is.
    if (use != current) {
      endPiece(i);
      origin += pen;
      pen = 0;
      current = use;
      layout.pieces.push_back(DeviceRunPiece{use, origin, {}, {}});
    }
    const uint32_t em = unitsPerEm(use);
    const double scale = em ? pixelSize / em : 0;
    EngineStatus status = 0;
    const double advance = scale * double(advanceWidth(&status, use, glyph)) + spacing;
    glyphAt[i] = uint16_t(glyph);
    penAt[i] = pen;
    // The pair's low half draws nothing and stays at the pair's pen.
    if (pair) {
      ++i;
      glyphAt[i] = kNoDeviceGlyph;
      penAt[i] = pen;
    }
    // 3. Spaces end on whole pixels.
    pen = isDeviceWhiteSpace(unit) ? std::ceil(pen + std::round(advance)) : pen + advance;
  }
  endPiece(text.size());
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
