#include "display/text/engine/FontResolution.h"

#include <string>

#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/SystemFont.h"

namespace qz::textengine::api {

const EngineFont* resolveFont(const String* fontNames, bool bold, bool italic, bool embeddedCff) {
  FontEngineContext* context = fontEngineContext(nullptr);
  if (!context) return nullptr;
  // FIXME: embedded CFF fonts come from the running movie's font table, which this layer does not reach yet;
  // such a description falls back to the built-in font.
  if (fontNames && !embeddedCff && context->fontCache) {
    std::u16string names;
    for (int32_t i = 0; i < fontNames->length(); ++i) names.push_back(fontNames->charCodeAt(i));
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
      // 2. The first name the engine opens wins.
      const FontRequest request{names.data() + begin, int32_t(end - begin), bold ? 1 : 0, italic ? 1 : 0};
      EngineStatus status = 0;
      EngineFont* font = FontCache::findOrCreate(&status, context->fontCache, &request);
      if (status == 0 && font) return font;
    }
  }
  // 3. No name gave a font.
  return builtinFont(context);
}

bool hasDeviceFont(const String* fontName, bool bold, bool italic) {
  FontEngineContext* context = fontEngineContext(nullptr);
  if (!context || !fontName) return false;
  std::u16string name;
  for (int32_t i = 0; i < fontName->length(); ++i) name.push_back(fontName->charCodeAt(i));
  const FontRequest request{name.data(), int32_t(name.size()), bold ? 1 : 0, italic ? 1 : 0};
  EngineLockScope engine;
  EngineStatus status = 0;
  SystemFontProvider* provider = SystemFontProvider::create(&context->allocator, &status, &request);
  // Only the answer is wanted: the provider goes at once.
  if (!provider) return false;
  provider->release();
  return true;
}

}  // namespace qz::textengine::api
