#include "display/swf/BitmapPixels.h"

#include <algorithm>
#include <memory>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "image/BitmapTagDecoder.h"

namespace qz {

namespace {

uint32_t premultiplied(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto ch = [a](uint32_t v) { return std::min(v, a); };
  return a << 24 | ch((argb >> 16) & 0xFF) << 16 | ch((argb >> 8) & 0xFF) << 8 | ch(argb & 0xFF);
}

// Lossless rows into words: palette indices, 5:5:5 words or ARGB words.
bool fromLossless(const BitmapBuffer& b, BitmapPixels& out) {
  out.words.resize(size_t(b.width) * b.height);
  for (uint32_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.bytes.data() + size_t(y) * b.rowBytes;
    uint32_t* dst = out.words.data() + size_t(y) * b.width;
    for (uint32_t x = 0; x < b.width; ++x) {
      uint32_t p = 0xFF000000;
      if (b.format == 5) {
        uint32_t w = uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x + 2]) << 16 |
                     uint32_t(row[4 * x + 3]) << 24;
        p = b.hasAlpha ? premultiplied(w) : (w | 0xFF000000);
      } else if (b.format == 4) {
        uint32_t w = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
        uint32_t r = (w >> 10) & 31, g = (w >> 5) & 31, bl = w & 31;
        p = 0xFF000000 | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (bl << 3 | bl >> 2);
      } else if (b.format == 3) {
        uint32_t i = row[x];
        p = i < b.palette.count ? premultiplied(b.palette.entries[i]) : 0;
      } else {
        return false;
      }
      dst[x] = p;
    }
  }
  return true;
}

std::shared_ptr<const BitmapPixels> decode(const CharacterRecord* c) {
  auto out = std::make_shared<BitmapPixels>();
  if (!c->body || c->bodyLength <= c->definition.headerLength) return out;
  BitmapTagOptions options;
  options.swfVersion = c->movie ? c->movie->swfVersion() : 10;
  options.sharedTables = c->movie ? c->movie->jpegTables() : nullptr;
  const auto* body = static_cast<const uint8_t*>(c->body) + c->definition.headerLength;
  uint32_t length = uint32_t(c->bodyLength - c->definition.headerLength);
  BitmapTagImage image = decodeBitmapTag(c->tagCode, body, length, options);
  // A tag corrupt beyond its one image stops the content that holds it.
  if (image.abortContent && c->movie && c->movie->playerLink()) c->movie->playerLink()->abortContent();
  if (image.failed || image.abortContent) return out;
  if (image.argb.holdsPixels()) {
    out->words = std::move(image.argb.pixels);
    out->source.width = int32_t(image.argb.width);
    out->source.height = int32_t(image.argb.height);
    out->hasAlpha = image.argb.hasAlpha;
  } else if (image.indexed.holdsPixels()) {
    // A GIF inside the tag: its palette's colours, index by index.
    const PaletteImage& gif = image.indexed;
    out->words.resize(size_t(gif.width) * gif.height);
    for (size_t i = 0; i < out->words.size() && i < gif.pixels.size(); ++i) {
      uint8_t index = gif.pixels[i];
      out->words[i] = index < gif.palette.count ? premultiplied(gif.palette.entries[index]) : 0;
    }
    out->source.width = int32_t(gif.width);
    out->source.height = int32_t(gif.height);
    out->hasAlpha = gif.hasAlpha;
  } else if (image.lossless.holdsPixels() && fromLossless(image.lossless, *out)) {
    out->source.width = int32_t(image.lossless.width);
    out->source.height = int32_t(image.lossless.height);
    out->hasAlpha = image.lossless.hasAlpha;
  } else {
    out->words.clear();
    return out;
  }
  out->source.pixels = reinterpret_cast<const uint8_t*>(out->words.data());
  out->source.stride = out->source.width * 4;
  return out;
}

}  // namespace

const BitmapPixels* bitmapPixelsOf(const CharacterRecord* bitmap) {
  if (!bitmap || bitmap->kind != CharacterKind::Bitmap) return nullptr;
  auto& cached = const_cast<CharacterRecord*>(bitmap)->definition.decodedPixels;
  if (!cached) cached = decode(bitmap);
  const auto* p = static_cast<const BitmapPixels*>(cached.get());
  return p->words.empty() ? nullptr : p;
}

}  // namespace qz
