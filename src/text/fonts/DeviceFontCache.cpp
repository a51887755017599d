#include "text/fonts/DeviceFontCache.h"

#include "platform/coregraphics/CoreTextFonts.h"
#include "text/fonts/DeviceFonts.h"
#include "text/fonts/engine/FontCache.h"

namespace qz {

namespace {

// One name through the cache, then the platform (the style's face by the engine's style names).
CTFont* lookUp(DeviceFontCache& cache, const std::string& name, const DeviceFaceRequest& r) {
  const float size = float(r.pixelSize);
  const uint32_t style = (r.bold ? DeviceFontCache::kBold : 0) | (r.italic ? DeviceFontCache::kItalic : 0);
  if (CTFont* hit = cache.find(name, size, style)) return hit;
  if (name.empty() || !isValidUtf8(name)) return nullptr;
  const std::string face = aliasStyleName(name.c_str(), r.bold, r.italic);
  CTFont* font = CTFontCreateWithName(face, r.pixelSize, r.bold, r.italic);
  if (!font && face != name) font = CTFontCreateWithName(name, r.pixelSize, r.bold, r.italic);
  if (font) cache.insert(name, size, style, font);
  return font;
}

// The faces a field's language falls back to when none of its own is installed.
// (Japanese fields first try two faces whose names are Shift-JIS bytes, which
// no lookup by UTF-8 name can find: they are left out.)
std::vector<std::string> languageFaces(const DeviceFaceRequest& r) {
  if (r.swfVersion < 6) return {r.doubleByte ? "Hiragino Kaku Gothic ProN" : "Times New Roman"};
  switch (r.languageCode) {
    case 2: return {"Hiragino Kaku Gothic ProN"};
    case 3: return {"AppleGothic"};
    case 4: return {"Heiti SC"};
    case 5: return {"Heiti TC"};
    default: return {"Times New Roman"};
  }
}

// The language the device's own font is chosen for.
const char* languageTag(const DeviceFaceRequest& r) {
  if (r.swfVersion < 6) return r.doubleByte ? "ja" : "";
  switch (r.languageCode) {
    case 2: return "ja";
    case 3: return "ko";
    case 4: return "zh-cn";
    case 5: return "zh-tw";
    default: return "";
  }
}

}  // namespace

DeviceFontCache::~DeviceFontCache() {
  for (Entry& e : entries_) CTFontRelease(e.font);
}

CTFont* DeviceFontCache::find(std::string_view name, float size, uint32_t style) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].size != size || entries_[i].style != style || entries_[i].name != name) continue;
    Entry hit = std::move(entries_[i]);
    entries_.erase(entries_.begin() + ptrdiff_t(i));
    entries_.insert(entries_.begin(), std::move(hit));
    return entries_.front().font;
  }
  return nullptr;
}

void DeviceFontCache::insert(std::string name, float size, uint32_t style, CTFont* font) {
  if (!font) return;
  if (entries_.size() == kEntries) {
    CTFontRelease(entries_.back().font);
    entries_.pop_back();
  }
  entries_.insert(entries_.begin(), Entry{font, std::move(name), size, style, nullptr});
}

EngineFont* DeviceFontCache::engineFont(const CTFont* font, float size, uint32_t style) const {
  for (const Entry& e : entries_)
    if (e.font == font && e.size == size && e.style == style) return e.engine;
  return nullptr;
}

void DeviceFontCache::setEngineFont(const CTFont* font, float size, uint32_t style, EngineFont* engine) {
  for (Entry& e : entries_) {
    if (e.font == font && e.size == size && e.style == style) {
      e.engine = engine;
      return;
    }
  }
}

CTFont* resolvePlatformFont(DeviceFontCache& cache, const DeviceFaceRequest& r) {
  if (!(r.pixelSize > 0 && r.pixelSize < 10000)) return nullptr;
  // 1. The pieces of the face list in order (generic names mapped, the whole
  // list first); each at most 255 bytes, not trimmed.
  // NOTE: a piece that is not installed once gave the system font at once, so
  // the pieces after it were never tried: the next piece is tried instead.
  std::string_view list = mapGenericFontName(r.faceList, GenericNames::TextFields);
  while (true) {
    const size_t comma = list.find(',');
    std::string_view piece = list.substr(0, comma);
    if (piece.size() > 255) piece = piece.substr(0, 255);
    piece = mapGenericFontName(piece, GenericNames::TextFields);
    if (CTFont* font = lookUp(cache, std::string(piece), r)) return font;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // 2. The faces of the field's language, then the device's own font.
  for (const std::string& name : languageFaces(r))
    if (CTFont* font = lookUp(cache, name, r)) return font;
  const float size = float(r.pixelSize);
  const uint32_t style = (r.bold ? DeviceFontCache::kBold : 0) | (r.italic ? DeviceFontCache::kItalic : 0);
  // Not a name content can give: no face list piece finds it in the cache.
  const std::string system = std::string(".system:") + languageTag(r);
  if (CTFont* hit = cache.find(system, size, style)) return hit;
  CTFont* font = CTFontCreateSystemFont(r.pixelSize, r.bold, r.italic, languageTag(r));
  if (font) cache.insert(system, size, style, font);
  return font;
}

}  // namespace qz
