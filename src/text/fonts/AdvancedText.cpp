#include "text/fonts/AdvancedText.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "text/fonts/ZoneAnalysis.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz {

namespace {

uint32_t fixed16(float v) { return uint32_t(int32_t(std::lround(double(v) * 65536.0))); }

// The size DefineFont4 outlines come from the engine at: 1024 pixels per em,
// but a grid-fitted glyph at a multiple of 90 degrees takes its own size on
// the device (its scale along the em times the point size), so that the
// engine hints it for the pixels it lands on. 0 for shape-record fonts.
float engineOutlineSize(const EmbeddedFont& font, const GlyphDrawParams& d) {
  if (font.tagCode != EmbeddedFont::kDefineFont4) return 0;
  const long degrees = std::lrint(d.rotation / 3.141 * 180);
  if (d.gridFit == 0 || degrees % 90 != 0) return 1024;
  const float own = (degrees % 180 == 0 ? d.yScale : d.xScale) * d.pointSize;
  // The engine makes outlines up to 2000 pixels per em.
  return own > 0 && own <= 2000 ? own : 1024;
}

// Glyph ids and character codes share the keys' code word: character codes stay below this bit.
constexpr uint32_t kGlyphIdBit = 0x80000000u;

uint32_t codeWord(const GlyphImageRequest& r) { return r.name == GlyphName::GlyphId ? r.code | kGlyphIdBit : r.code; }

// The font's outline of the request's glyph at `engineSize` from the outline cache, built on a miss; null
// without one.
const NormalizedOutline* cachedOutline(FontManager& manager, const GlyphImageRequest& r, float size) {
  EmbeddedFont& font = *r.font;
  const bool engine = font.tagCode == EmbeddedFont::kDefineFont4;
  if (r.name == GlyphName::GlyphId && (!engine || r.code >= 0xFFFF)) return nullptr;
  const FontKey& k = font.key();
  const uint32_t engineSize = engine ? uint32_t(std::lround(double(size) * 65536.0)) : 0;
  uint32_t key[FontManager::kOutlineKeyWords] = {k.words[0], k.words[1], k.words[2], k.words[3], k.words[4],
                                                 codeWord(r), engineSize};
  GlyphCache& cache = manager.outlineCache();
  GlyphCache::Lookup hit = cache.find(key, true, manager.timeStamp());
  if (hit.value) return static_cast<const NormalizedOutline*>(hit.value);
  std::optional<GlyphOutline> outline;
  if (engine) {
    EngineLockScope hold;
    const bool italic = font.engineFont && font.engineFont->syntheticItalic;
    outline = r.name == GlyphName::GlyphId ? engineGlyphOutlineById(font, r.code, size, italic)
                                           : engineGlyphOutline(font, r.code, size, italic);
  } else {
    outline = shapeGlyphOutline(font, r.code);
  }
  if (!outline) return nullptr;
  NormalizedOutline* n = normalizeOutline(*outline);
  if (!cache.insert(hit.slot, key, n, manager.timeStamp())) {
    delete n;
    return nullptr;
  }
  return n;
}

}  // namespace

bool isHanOrHiragana(uint32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || c == 0x3005 || c == 0x3007 || (c >= 0x3021 && c <= 0x3029) ||
         (c >= 0x3038 && c <= 0x303B) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x309D && c <= 0x309F) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3134F);
}

bool glyphFit(FontManager& manager, const GlyphImageRequest& request, GlyphFit* out) {
  if (!request.font || !out) return false;
  std::lock_guard<std::mutex> hold(manager.cacheLock());
  if (manager.automaticZones && !request.font->zonesAnalysed) computeAutomaticZones(*request.font);
  const GlyphDrawParams& d = request.draw;
  const NormalizedOutline* outline = cachedOutline(manager, request, engineOutlineSize(*request.font, d));
  if (!outline || outline->elements.size() < 2) return false;
  const GlyphPlacement place = GlyphPlacement::setup(*outline, d, request.movieVersion > 8);
  uint32_t reference = place.summary[8], fitted = place.summary[10];
  float r = 0, f = 0;
  std::memcpy(&r, &reference, sizeof r);
  std::memcpy(&f, &fitted, sizeof f);
  if (!(r > 0) || !std::isfinite(f) || !std::isfinite(place.zoneShiftX)) return false;
  out->reference = r;
  out->fitted = f;
  out->offset = place.zoneShiftX;
  return true;
}

PlacedGlyphImage glyphImage(FontManager& manager, const GlyphImageRequest& request) {
  PlacedGlyphImage out;
  if (!request.font) return out;
  std::lock_guard<std::mutex> hold(manager.cacheLock());
  // Zones measured from the outlines, once per font, before its key is taken.
  if (manager.automaticZones && !request.font->zonesAnalysed) computeAutomaticZones(*request.font);
  const GlyphDrawParams& d = request.draw;
  const bool halfPixel = request.movieVersion > 8;
  const FontKey& fk = request.font->key();
  auto fraction = [](float v) { return uint32_t(fixed16(v - std::floor(v)) & 0xFFFF); };
  uint32_t key[FontManager::kImageKeyWords] = {
      d.displayMode << 8 | d.gridFit,
      fk.words[0], fk.words[1], fk.words[2], fk.words[3], fk.words[4],
      codeWord(request),
      fraction(d.x) << 16 | fraction(d.y),
      fixed16(d.pointSize),
      fixed16(d.xScale),
      fixed16(d.yScale),
      fixed16(d.insideCutoff),
      fixed16(d.outsideCutoff),
      uint32_t(request.playerVersion) << 16 | uint32_t(request.movieVersion & 0xFFFF),
      0,
      fixed16(d.rotation),
  };
  GlyphCache& images = manager.imageCache();
  GlyphCache::Lookup hit = images.find(key, true, manager.timeStamp());
  if (hit.value) {
    // A cached image goes where its placement summary puts it for this origin: no outline needed.
    out.image = static_cast<fonts::GlyphImage*>(hit.value);
    out.image->addReference();
    const GlyphPlacement::Reused at = GlyphPlacement::reuse(d, out.image->extra, halfPixel);
    out.x0 = at.x0;
    out.y0 = at.y0;
    out.lcdPhase = at.lcdPhase;
    return out;
  }
  const NormalizedOutline* outline = cachedOutline(manager, request, engineOutlineSize(*request.font, d));
  if (!outline || outline->elements.size() < 2) return out;
  GlyphPlacement place = GlyphPlacement::setup(*outline, d, halfPixel);
  out.x0 = place.x0;
  out.y0 = place.y0;
  out.lcdPhase = place.lcdPhase;
  if (place.width > fonts::GlyphImage::kMaxSide || place.height > fonts::GlyphImage::kMaxSide) {
    out.tooLarge = true;
    return out;
  }
  auto* image = new fonts::GlyphImage(d.displayMode == 1 ? 1 : 0, place.width, place.height);
  rasterizeGlyph(outline, place.params, *image);
  encodeSkipRuns(*image);
  packSkipRuns(*image);
  for (int i = 0; i < 12; ++i) image->extra[i] = place.summary[i];
  image->addReference();  // the caller's
  images.insert(hit.slot, key, image, manager.timeStamp());
  out.image = image;
  return out;
}

}  // namespace qz
