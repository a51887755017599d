#include "text/fonts/EngineGlyphImages.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "image/ImageBuffers.h"
#include "image/PngDecoder.h"
#include "text/fonts/engine/BitmapGlyph.h"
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

// A grey coverage image as premultiplied words of `tint` (straight ARGB) over the coverage.
void tintImage(fonts::GlyphImage& image, uint32_t tint) {
  const uint32_t a = tint >> 24, r = tint >> 16 & 0xFF, g = tint >> 8 & 0xFF, b = tint & 0xFF;
  std::vector<uint8_t> words(size_t(image.width) * image.height * 4);
  auto* out = reinterpret_cast<uint32_t*>(words.data());
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
    const uint32_t alpha = (image.pixels[i] * a + 127) / 255;
    out[i] = alpha << 24 | ((r * alpha + 127) / 255) << 16 | ((g * alpha + 127) / 255) << 8 | ((b * alpha + 127) / 255);
  }
  image.format = 1;
  image.pixels = std::move(words);
}

// A colour bitmap glyph of the font: where its PNG lies and the strike's size.
struct ColorBitmap {
  uint32_t imageOffset = 0;
  BitmapGlyphInfo info{};
  uint32_t ppem = 0;
};

bool colorBitmapOf(EngineFont* font, uint32_t glyph, ColorBitmap* out) {
  if (!font) return false;
  uint32_t index = 0;
  const uint32_t subtable = bitmapLocation(font, glyph, &index, &out->ppem);
  if (subtable == 0 || out->ppem == 0) return false;
  out->imageOffset = bitmapGlyphInfo(font, subtable, index, &out->info);
  const uint32_t f = out->info.imageFormat;
  return out->imageOffset != 0 && (f == 17 || f == 18 || f == 19) && out->info.dataLength > 0 &&
         out->info.dataLength < (1u << 26);
}

// The PNG of a colour glyph decoded and scaled by `scale` (bilinear, on
// premultiplied words), its alpha times `alpha` / 255; null when the data
// does not decode. The image's bearings (extra[0], extra[1]) scale with it.
fonts::GlyphImage* colorImageOf(EngineFont* font, const ColorBitmap& bitmap, double scale, uint32_t alpha) {
  std::vector<uint8_t> png(bitmap.info.dataLength);
  if (bitmapGlyphData(font, bitmap.imageOffset, bitmap.info.width, bitmap.info.height, bitmap.info.imageFormat,
                      png.data(), uint32_t(png.size())) != 0)
    return nullptr;
  ArgbImage decoded;
  PngDecoder decoder(png.data(), int32_t(png.size()), &decoded, 10);
  if (!decoder.readHeader() || !decoder.decode() || !decoded.holdsPixels()) return nullptr;
  const double w = std::round(decoded.width * scale), h = std::round(decoded.height * scale);
  if (!(w >= 1 && h >= 1) || w > fonts::GlyphImage::kMaxSide || h > fonts::GlyphImage::kMaxSide) return nullptr;
  auto* image = new fonts::GlyphImage(1, uint16_t(w), uint16_t(h));
  const double sx = double(decoded.width) / w, sy = double(decoded.height) / h;
  auto at = [&](int32_t x, int32_t y) {
    x = std::clamp<int32_t>(x, 0, int32_t(decoded.width) - 1);
    y = std::clamp<int32_t>(y, 0, int32_t(decoded.height) - 1);
    return decoded.pixels[size_t(y) * decoded.width + size_t(x)];
  };
  for (int32_t y = 0; y < image->height; ++y) {
    uint32_t* row = image->row32(y);
    const double fy = (y + 0.5) * sy - 0.5;
    const int32_t y0 = int32_t(std::floor(fy));
    const double ty = fy - y0;
    for (int32_t x = 0; x < image->width; ++x) {
      const double fx = (x + 0.5) * sx - 0.5;
      const int32_t x0 = int32_t(std::floor(fx));
      const double tx = fx - x0;
      const uint32_t p00 = at(x0, y0), p10 = at(x0 + 1, y0), p01 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
      uint32_t word = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const double v = ((p00 >> shift & 0xFF) * (1 - tx) + (p10 >> shift & 0xFF) * tx) * (1 - ty) +
                         ((p01 >> shift & 0xFF) * (1 - tx) + (p11 >> shift & 0xFF) * tx) * ty;
        word |= uint32_t(std::lround(v * alpha / 255.0)) << shift;
      }
      row[x] = word;
    }
  }
  image->extra[0] = uint32_t(int32_t(std::lround(bitmap.info.bearingX * scale)));
  image->extra[1] = uint32_t(int32_t(std::lround(-bitmap.info.descent * scale)));
  image->extra[2] = 1;
  return image;
}

}  // namespace

std::vector<EngineGlyphItem> FontEngineGlyphRenderer::drawRun(FontManager& manager, GlyphScaler* scaler,
                                                              EngineAllocator* allocator, const FontKey& key,
                                                              const EngineRunGlyph* glyphs, size_t count,
                                                              const EngineRunStyle& style, EngineFont* font) {
  std::vector<EngineGlyphItem> items;
  if ((!scaler && !font) || !glyphs || count == 0) return items;
  items.reserve(count);
  const double* m = style.matrix;
  EngineLockScope engine;
  std::lock_guard<std::mutex> hold(manager.cacheLock());
  EngineStatus status = 0;
  if (scaler) setRenderMode(scaler, &status, style.lcd ? kRenderLcd : kRenderGray);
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
    ColorBitmap colorBitmap;
    const bool colorGlyph = colorBitmapOf(font, item.glyph, &colorBitmap);
    const uint32_t fx = uint32_t(fixed16(fraction)) & 0xFFFF, fy = uint32_t(fixed16(fractionY)) & 0xFFFF;
    const uint32_t k[FontManager::kImageKeyWords] = {
        kEngineImage | (style.lcd ? kEngineLcd : 0) | (style.wholePixelY ? 1u : 0u),
        key.words[0], key.words[1], key.words[2], key.words[3], key.words[4],
        item.glyph,
        fx << 16 | fy,
        uint32_t(style.size[0]), uint32_t(style.size[1]), uint32_t(style.size[2]), uint32_t(style.size[3]),
        colorGlyph ? 0 : style.tint,
        uint32_t(style.playerVersion) << 16 | uint32_t(style.movieVersion & 0xFFFF),
        colorGlyph ? style.color : 0,
        0,
    };
    GlyphCache::Lookup hit = cache.find(k, true, manager.timeStamp());
    auto* image = static_cast<fonts::GlyphImage*>(hit.value);
    if (image) {
      image->addReference();
    } else if (colorGlyph) {
      // 4. A colour glyph: its picture at the run's size, whatever the strike's.
      const double scale = std::fabs(style.size[3] / 65536.0) / colorBitmap.ppem;
      image = colorImageOf(font, colorBitmap, scale, style.color >> 24);
      if (image) {
        image->addReference();  // the caller's
        cache.insert(hit.slot, k, image, manager.timeStamp());
      }
    } else if (scaler) {
      // 5. A miss: the engine renders the glyph at its fraction of a pixel (y up).
      status = 0;
      const GlyphTransform t{style.size[0], style.size[1], style.size[2], style.size[3], fixed16(fraction),
                             fixed16(-fractionY)};
      getGlyphBitmap(scaler, &status, item.glyph, t, &bitmap);
      image = status == 0 ? imageOf(bitmap, style.lcd) : nullptr;
      if (image) {
        // Where the image lies from the whole pixel of the pen, kept with it for every later use.
        image->extra[0] = uint32_t(bitmap.left);
        image->extra[1] = uint32_t(bitmap.bottom);
        if (style.tint != 0 && !style.lcd) {
          tintImage(*image, style.tint);
          image->extra[2] = 1;
        }
        image->addReference();  // the caller's
        cache.insert(hit.slot, k, image, manager.timeStamp());
      }
    }
    if (image) {
      // 6. The pixels it covers, y down.
      item.image = image;
      item.colored = image->extra[2] != 0;
      item.x0 = int32_t(whole) + int32_t(image->extra[0]);
      item.y0 = int32_t(wholeY) - int32_t(image->extra[1]) - int32_t(image->height);
      item.x1 = item.x0 + image->width;
      item.y1 = item.y0 + image->height;
    }
    items.push_back(item);
  }
  engineRelease(allocator, bitmap.buffer);
  status = 0;
  if (scaler) setRenderMode(scaler, &status, kRenderGray);
  return items;
}

}  // namespace qz
