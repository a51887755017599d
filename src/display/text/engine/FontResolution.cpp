#include "display/text/engine/FontResolution.h"

#include <string>

#include "display/swf/SwfContent.h"
#include "display/text/EngineFontCharacters.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/SystemFont.h"

namespace qz::textengine::api {

namespace {

std::u16string unitsOf(const String* s) {
  std::u16string out;
  for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charCodeAt(i));
  return out;
}

std::string utf8Of(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) {
    if (u < 0x80) {
      out.push_back(char(u));
    } else if (u < 0x800) {
      out.push_back(char(0xC0 | (u >> 6)));
      out.push_back(char(0x80 | (u & 0x3F)));
    } else {
      out.push_back(char(0xE0 | (u >> 12)));
      out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(char(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

uint8_t styleBits(bool bold, bool italic) { return uint8_t((bold ? 1 : 0) | (italic ? 2 : 0)); }

// The engine font of the movie's DefineFont4 font of that name and style, or null. The face takes the engine lock
// itself when it is first made, so the caller must not hold it.
EngineFont* embeddedFont(const SwfContent* movie, std::u16string_view name, bool bold, bool italic, bool variants) {
  std::string utf8 = utf8Of(name);
  const CharacterRecord* record = movie->findFontByName(utf8.c_str(), styleBits(bold, italic), FontTable::Font4, variants);
  return record ? characterFontFace(record) : nullptr;
}

}  // namespace

const EngineFont* resolveFont(const String* fontNames, bool bold, bool italic, const SwfContent* embeddedFrom,
                              FontLookupKind lookup) {
  FontEngineContext* context = fontEngineContext(nullptr);
  if (!context) return nullptr;
  if (fontNames && (lookup == FontLookupKind::Device ? context->fontCache != nullptr : embeddedFrom != nullptr)) {
    std::u16string names = unitsOf(fontNames);
    size_t at = 0;
    while (at <= names.size()) {
      // 1. One name: leading spaces skipped, cut at the next comma, trailing spaces removed; empty names skipped.
      size_t comma = names.find(u',', at);
      if (comma == std::u16string::npos) comma = names.size();
      size_t begin = at, end = comma;
      while (begin < end && names[begin] == u' ') ++begin;
      while (end > begin && names[end - 1] == u' ') --end;
      at = comma + 1;
      if (begin == end) continue;
      std::u16string_view name(names.data() + begin, end - begin);
      // 2. The first name that gives a font wins: the movie's embedded fonts, or the platform's.
      if (lookup == FontLookupKind::EmbeddedCff) {
        if (EngineFont* font = embeddedFont(embeddedFrom, name, bold, italic, true)) return font;
        continue;
      }
      const FontRequest request{name.data(), int32_t(name.size()), bold ? 1 : 0, italic ? 1 : 0};
      EngineLockScope engine;
      EngineStatus status = 0;
      EngineFont* font = FontCache::findOrCreate(&status, context->fontCache, &request);
      if (status == 0 && font) return font;
    }
  }
  // 3. No name gave a font.
  EngineLockScope engine;
  return builtinFont(context);
}

bool hasDeviceFont(const String* fontName, bool bold, bool italic) {
  FontEngineContext* context = fontEngineContext(nullptr);
  if (!context || !fontName) return false;
  std::u16string name = unitsOf(fontName);
  const FontRequest request{name.data(), int32_t(name.size()), bold ? 1 : 0, italic ? 1 : 0};
  EngineLockScope engine;
  EngineStatus status = 0;
  SystemFontProvider* provider = SystemFontProvider::create(&context->allocator, &status, &request);
  // Only the answer is wanted: the provider goes at once.
  if (!provider) return false;
  provider->release();
  return true;
}

bool hasEmbeddedCffFont(const SwfContent* movie, const String* fontName, bool bold, bool italic) {
  if (!movie || !fontName) return false;
  return embeddedFont(movie, unitsOf(fontName), bold, italic, false) != nullptr;
}

}  // namespace qz::textengine::api
