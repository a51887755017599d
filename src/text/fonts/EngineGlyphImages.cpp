#include "text/fonts/EngineGlyphImages.h"

#include <cmath>
#include <mutex>

#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace qz {

namespace {

constexpr uint32_t kEngineImage = 0x10000;  // image keys of engine glyphs: apart from the distance-field ones
constexpr uint32_t kEngineLcd = 0x100;

// A 16.16 value, saturated.
int32_t fixed16(double v) {
  const double f = std::round(v * 65536.0);
  if (!(f > -2147483648.0)) return INT32_MIN;
  if (f > 2147483647.0) return INT32_MAX;
  return int32_t(f);
}

// The engine's coverage (rows bottom up) as an image (rows top down); null when empty.
fonts::GlyphImage* imageOf(const EngineGlyphBitmap& b, bool lcd) {
  if (b.width <= 0 || b.height <= 0 || b.width > fonts::GlyphImage::kMaxSide ||
      b.height > fonts::GlyphImage::kMaxSide || !b.buffer)
    return nullptr;
  auto* image = new fonts::GlyphImage(lcd ? 1 : 0, uint16_t(b.width), uint16_t(b.height));
  for (int32_t row = 0; row < b.height; ++row) {
    const uint8_t* src = b.buffer + size_t(b.height - 1 - row) * size_t(b.stride);
    if (!lcd) {
      std::copy(src, src + b.width, image->row8(row));
      continue;
    }
    uint32_t* dst = image->row32(row);
    for (int32_t x = 0; x < b.width; ++x) {
      const uint32_t r = src[3 * x], g = src[3 * x + 1], bl = src[3 * x + 2];
      dst[x] = (r | g | bl) ? 0xFF000000u | r << 16 | g << 8 | bl : 0;
    }
  }
  if (lcd) {
    encodeSkipRuns(*image);
    packSkipRuns(*image);
  }
  return image;
}

}  // namespace

std::vector<EngineGlyphItem> FontEngineGlyphRenderer::drawRun(FontManager& manager, GlyphScaler* scaler,
                                                              EngineAllocator* allocator, const FontKey& key,
                                                              const EngineRunGlyph* glyphs, size_t count,
                                                              const EngineRunStyle& style) {
  std::vector<EngineGlyphItem> items;
  if (!scaler || !glyphs || count == 0) return items;
  items.reserve(count);
  const double* m = style.matrix;
  EngineLockScope engine;
  std::lock_guard<std::mutex> hold(manager.cacheLock());
  EngineStatus status = 0;
  setRenderMode(scaler, &status, style.lcd ? kRenderLcd : kRenderGray);
  EngineGlyphBitmap bitmap{};
  GlyphCache& cache = manager.imageCache();
  for (size_t i = 0; i < count; ++i) {
    EngineGlyphItem item;
    item.glyph = glyphs[i].glyph;
    // 1. The pen on the device, in quarters of a pixel (sixths with LCD).
    const double px = glyphs[i].x / 2048.0, py = glyphs[i].y / 2048.0;
    double dx = m[0] * px + m[2] * py + m[4], dy = m[1] * px + m[3] * py + m[5];
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e7 || std::fabs(dy) > 1e7) {
      items.push_back(item);
      continue;
    }
    dy = style.wholePixelY ? std::round(dy) : std::round(dy * 4) / 4;
    double whole = 0, fraction = 0;
    if (style.lcd) {
      // 2. LCD images start at a third of a pixel; the pen stays on the whole pixel.
      const double sixths = std::round(dx * 6);
      whole = std::floor(sixths / 6);
      item.phase = uint8_t(int64_t(sixths - whole * 6) / 2);
      fraction = item.phase / 3.0;
    } else {
      dx = std::round(dx * 4) / 4;
      whole = std::floor(dx);
      fraction = dx - whole;
    }
    const double wholeY = std::floor(dy), fractionY = dy - wholeY;
    item.x = fixed16(whole + fraction);
    item.y = fixed16(dy);
    // 3. What changes the pixels.
    const uint32_t fx = uint32_t(fixed16(fraction)) & 0xFFFF, fy = uint32_t(fixed16(fractionY)) & 0xFFFF;
    const uint32_t k[FontManager::kImageKeyWords] = {
        kEngineImage | (style.lcd ? kEngineLcd : 0) | (style.wholePixelY ? 1u : 0u),
        key.words[0], key.words[1], key.words[2], key.words[3], key.words[4],
        item.glyph,
        fx << 16 | fy,
        uint32_t(style.size[0]), uint32_t(style.size[1]), uint32_t(style.size[2]), uint32_t(style.size[3]),
        0,
        uint32_t(style.playerVersion) << 16 | uint32_t(style.movieVersion & 0xFFFF),
        0,
        0,
    };
    GlyphCache::Lookup hit = cache.find(k, true, manager.timeStamp());
    auto* image = static_cast<fonts::GlyphImage*>(hit.value);
    if (image) {
      image->addReference();
    } else {
      // 4. A miss: the engine renders the glyph at its fraction of a pixel (y up).
      status = 0;
      const GlyphTransform t{style.size[0], style.size[1], style.size[2], style.size[3], fixed16(fraction),
                             fixed16(-fractionY)};
      getGlyphBitmap(scaler, &status, item.glyph, t, &bitmap);
      image = status == 0 ? imageOf(bitmap, style.lcd) : nullptr;
      if (image) {
        // Where the image lies from the whole pixel of the pen, kept with it for every later use.
        image->extra[0] = uint32_t(bitmap.left);
        image->extra[1] = uint32_t(bitmap.bottom);
        image->addReference();  // the caller's
        cache.insert(hit.slot, k, image, manager.timeStamp());
      }
    }
    if (image) {
      // 5. The pixels it covers, y down.
      item.image = image;
      item.x0 = int32_t(whole) + int32_t(image->extra[0]);
      item.y0 = int32_t(wholeY) - int32_t(image->extra[1]) - int32_t(image->height);
      item.x1 = item.x0 + image->width;
      item.y1 = item.y0 + image->height;
    }
    items.push_back(item);
  }
  engineRelease(allocator, bitmap.buffer);
  status = 0;
  setRenderMode(scaler, &status, kRenderGray);
  return items;
}

}  // namespace qz
