#include "display/swf/BitmapPixels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "display/swf/CharacterRecord.h"
#include "display/swf/DisplayBitmapCache.h"
#include "display/swf/SwfContent.h"
#include "image/BitmapCharacter.h"
#include "image/BitmapDecodeRequest.h"

namespace qz {

namespace {

// What decoding a movie's bitmap asks: the movie's cache, version and abort.
class MovieBitmapHost final : public BitmapDecodeHost {
 public:
  MovieBitmapHost(SwfContent* movie, std::shared_ptr<DisplayBitmapCache> cache)
      : movie_(movie), cache_(std::move(cache)) {}
  BitmapPixelCache* pixelCache() override { return cache_ ? cache_->pixelCache() : nullptr; }
  int32_t swfVersion() override { return movie_ ? movie_->swfVersion() : 10; }
  void abortContent() override {
    if (movie_ && movie_->playerLink()) movie_->playerLink()->abortContent();
  }

 private:
  SwfContent* movie_;
  std::shared_ptr<DisplayBitmapCache> cache_;  ///< Outlives the character's source.
};

// The character of one bitmap record and the hold drawings share.
// NOTE: the host (and with it the cache) is declared before the character,
// so the character's pixel source leaves the cache before the cache goes.
struct BitmapStore {
  BitmapStore(SwfContent* movie, std::shared_ptr<DisplayBitmapCache> cache, uint16_t tagCode, const uint8_t* body,
              uint32_t length)
      : host(movie, std::move(cache)), character(nullptr, tagCode, body, length) {}
  MovieBitmapHost host;
  BitmapCharacter character;
  std::weak_ptr<const BitmapPixels> hold;  ///< The one hold while any drawing keeps it.
  bool failed = false;  ///< The tag gave no pixels once; it will not on a second try.
  bool fixed = false;   ///< setBitmapPixels gave the pixels; there is no tag to decode.
};

uint32_t clampedToAlpha(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  auto ch = [a](uint32_t v) { return std::min(v, a); };
  return a << 24 | ch((p >> 16) & 0xFF) << 16 | ch((p >> 8) & 0xFF) << 8 | ch(p & 0xFF);
}

// Fresh pixels of any format become what fills read: premultiplied 32-bit
// words, opaque where the image has no alpha, no channel above its alpha
// (a producer's premultiplied data is not trusted to be). Runs once per
// decode, before the first hold reads them.
void normalise(BitmapCharacter& c) {
  if (c.format() != kBitmapArgb32) {
    // Palette and 5:5:5 pixels through the character's own readers.
    ArgbImage image;
    const bool alpha = c.hasAlpha;
    if (!image.allocate(uint32_t(c.width()), uint32_t(c.height()))) {
      c.purgePixels(false);
      return;
    }
    c.lockPixels(false);
    for (int32_t y = 0; y < c.height(); ++y) {
      uint32_t* row = image.pixels.data() + size_t(y) * uint32_t(c.width());
      for (int32_t x = 0; x < c.width(); ++x) {
        const WidePixel p = c.readPixel(x, y);
        row[x] = uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
      }
    }
    c.unlockPixels();
    image.hasAlpha = alpha;
    BitmapCacheItem* source = c.pixelSource();
    const bool accounted = source && source->registered();
    if (accounted) source->unregisterFromCache();
    c.adoptPixels(std::move(image));
    // The cache counts the size the pixels have now.
    if (accounted) source->registerWithCache();
  }
  auto* words = reinterpret_cast<uint32_t*>(c.pixels());
  if (!words) return;
  const size_t n = size_t(uint32_t(c.rowBytes()) / 4) * uint32_t(c.height());
  if (c.hasAlpha) {
    for (size_t i = 0; i < n; ++i) words[i] = clampedToAlpha(words[i]);
  } else {
    for (size_t i = 0; i < n; ++i) words[i] |= 0xFF000000u;
  }
}

// One hold; the last holder lets the character go back to the cache,
// used now. NOTE: the store is a member, not captured by a deleter: a
// deleter lives as long as the store's weak reference to the hold does.
struct Hold final : BitmapPixels {
  explicit Hold(std::shared_ptr<BitmapStore> s) : store(std::move(s)) {}
  ~Hold() {
    store->character.unlockPixels();
    if (BitmapCacheItem* source = store->character.pixelSource()) source->touch();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  std::shared_ptr<BitmapStore> store;
};

const char* bitmapTagName(uint16_t code) {
  switch (code) {
    case 6: return "DefineBits";
    case 20: return "DefineBitsLossless";
    case 21: return "DefineBitsJPEG2";
    case 35: return "DefineBitsJPEG3";
    case 36: return "DefineBitsLossless2";
    case 90: return "DefineBitsJPEG4";
    default: return "bitmap";
  }
}

// The tag gave no pixels: said once, as nothing else shows why its fills
// are drawn without the image.
void noteUndecodable(const CharacterRecord* bitmap, BitmapStore& store) {
  store.failed = true;
  SwfContent* movie = bitmap->movie;
  if (!movie || !movie->playerLink()) return;
  movie->playerLink()->log("bitmap character " + std::to_string(bitmap->id) + " (" + bitmapTagName(bitmap->tagCode) +
                           ", " + std::to_string(store.character.tagLength()) +
                           " bytes) holds no image that can be decoded; what it fills is drawn without it");
}

std::shared_ptr<BitmapStore> storeOf(const CharacterRecord* bitmap, bool create) {
  auto& slot = const_cast<CharacterRecord*>(bitmap)->definition.decodedPixels;
  if (!slot && create) {
    SwfContent* movie = bitmap->movie;
    std::shared_ptr<DisplayBitmapCache> cache = movie && movie->playerLink() ? movie->playerLink()->bitmapCache() : nullptr;
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    if (bitmap->body && bitmap->bodyLength != 0x7FFFFFFF && bitmap->bodyLength > bitmap->definition.headerLength) {
      body = static_cast<const uint8_t*>(bitmap->body) + bitmap->definition.headerLength;
      length = uint32_t(bitmap->bodyLength - bitmap->definition.headerLength);
    }
    slot = std::make_shared<BitmapStore>(movie, std::move(cache), bitmap->tagCode, body, length);
  }
  return std::static_pointer_cast<BitmapStore>(std::const_pointer_cast<void>(slot));
}

}  // namespace

std::shared_ptr<const BitmapPixels> holdBitmapPixels(const CharacterRecord* bitmap) {
  if (!bitmap || bitmap->kind != CharacterKind::Bitmap) return nullptr;
  std::shared_ptr<BitmapStore> store = storeOf(bitmap, true);
  if (auto held = store->hold.lock()) return held;
  BitmapCharacter& c = store->character;
  if (!c.holdsPixels()) {
    if (store->failed || store->fixed || !c.tagBody()) return nullptr;
    JpegDecoder* tables = bitmap->movie ? bitmap->movie->jpegTables() : nullptr;
    c.ensureDecoded(&store->host, tables, false);
    if (!c.holdsPixels()) {
      noteUndecodable(bitmap, *store);
      return nullptr;
    }
    normalise(c);
    if (!c.holdsPixels() || c.format() != kBitmapArgb32) return nullptr;
  }
  c.lockPixels(false);
  auto held = std::make_shared<Hold>(store);
  held->source.pixels = c.guardedPixels();
  held->source.width = c.width();
  held->source.height = c.height();
  held->source.stride = c.rowBytes();
  held->hasAlpha = c.hasAlpha;
  if (BitmapCacheItem* source = c.pixelSource()) source->touch();
  store->hold = held;
  return held;
}

BitmapCharacter* bitmapCharacterOf(const CharacterRecord* bitmap) {
  if (!bitmap || bitmap->kind != CharacterKind::Bitmap) return nullptr;
  std::shared_ptr<BitmapStore> store = storeOf(bitmap, false);
  return store ? &store->character : nullptr;
}

BitmapCharacter* prepareBitmapDecode(const CharacterRecord* bitmap) {
  if (!bitmap || bitmap->kind != CharacterKind::Bitmap) return nullptr;
  std::shared_ptr<BitmapStore> store = storeOf(bitmap, true);
  BitmapCharacter& c = store->character;
  if (store->failed || store->fixed || !c.tagBody()) return nullptr;
  // The pixel source comes from the content's own host, so the pixels are
  // accounted where every other decode of this record accounts them.
  if (!c.pixelSource()) {
    BitmapDecodeRequest request(&c, &store->host, nullptr);
    request.prepare(true);
  }
  return &c;
}

void finishBitmapDecode(const CharacterRecord* bitmap) {
  if (!bitmap || bitmap->kind != CharacterKind::Bitmap) return;
  std::shared_ptr<BitmapStore> store = storeOf(bitmap, false);
  if (!store) return;
  BitmapCharacter& c = store->character;
  if (!c.holdsPixels()) {
    noteUndecodable(bitmap, *store);
    return;
  }
  normalise(c);
}

void setBitmapPixels(CharacterRecord& bitmap, const uint32_t* words, int32_t width, int32_t height, bool hasAlpha) {
  bitmap.definition.decodedPixels.reset();
  std::shared_ptr<BitmapStore> store = storeOf(&bitmap, true);
  store->fixed = true;
  BitmapCharacter& c = store->character;
  if (!words || !c.allocatePixels(kBitmapArgb32, width, height, nullptr, false, false)) return;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(c.pixels() + size_t(y) * uint32_t(c.rowBytes()), words + size_t(y) * uint32_t(width),
                size_t(width) * 4);
  c.hasAlpha = hasAlpha;
}

}  // namespace qz
