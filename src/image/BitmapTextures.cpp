/*
 * Draws bitmaps through renderer textures and fills their pixel stores from platform images, frame
 * sources and video frames. Drawing picks a level of the half-size chain, uploads its pixels if
 * the texture is out of date, then draws. The filling functions share one pattern: a store that no
 * longer fits is purged and allocated again as dynamic content, otherwise it is reused. Pixel
 * pointers are fetched only between lockPixels and unlockPixels, so each exit after a lock has to
 * unlock.
 */
#include "image/BitmapTextures.h"

#include <algorithm>

#include "image/BitmapSampling.h"
#include "image/ztf/ZtfDecoder.h"

namespace qz {

bool uploadLevelTexture(BitmapCharacter& level, BitmapTextureOwner* renderer, void* drawArg, void* drawArg2,
                        int32_t formatCode) {
  if (!renderer) return false;
  if (!level.textureOwner) {
    level.textureOwner = renderer;
    renderer->registerCharacter(&level);
  }
  if (!level.texture) level.texture = renderer->createTexture(&level);
  if (!level.texture) return false;
  // Touched before the early return below, so drawing from a current texture still counts as use
  // of the cached pixels.
  if (BitmapCacheItem* source = level.pixelSource()) source->touch();
  if (level.texture->isCurrentFor(renderer)) return level.texture->draw(renderer, drawArg, drawArg2);
  level.lockPixels(false);
  const uint8_t* pixels = level.guardedPixels();
  if (!pixels) {
    level.unlockPixels();
    return false;
  }
  const int32_t w = level.width(), h = level.height();
  const PaletteBlock* palette = level.palette();
  // The storage takes the caller's formatCode while the upload describes the level's own format;
  // prepareTexture passes the full-size character's code for every level, so the two can differ.
  // The && order keeps an upload from running without storage.
  const bool stored = level.texture->allocateStorage(renderer, w, h, formatCode) &&
                      level.texture->upload(renderer, 0, 0, w, h, pixels, level.rowBytes(),
                                            rendererFormatCode(level.format()), palette ? palette->entries : nullptr);
  level.unlockPixels();
  return stored && level.texture->draw(renderer, drawArg, drawArg2);
}

bool prepareTexture(BitmapCharacter& character, BitmapTextureOwner* renderer, void* drawArg, int levelsDown,
                    void* drawArg2) {
  BitmapDecodeHost* host = renderer ? renderer->decodeHost() : nullptr;
  const int32_t code = rendererFormatCode(character.format());
  BitmapCharacter* level = &character;
  // Stops at the last level that could be made, so a large levelsDown yields the smallest one
  // available; zero keeps the character itself.
  for (int i = 0; i < levelsDown; ++i) {
    BitmapCharacter* next = halfSizeLevel(*level, host);
    if (!next) break;
    level = next;
  }
  if (uploadLevelTexture(*level, renderer, drawArg, drawArg2, code)) return true;
  // The level failed: the character itself, then each smaller level.
  for (BitmapCharacter* c = &character; c; c = halfSizeLevel(*c, host))
    if (c != level && uploadLevelTexture(*c, renderer, drawArg, drawArg2, code)) return true;
  return false;
}

uint32_t renderFlags(BitmapCharacter& c, BitmapTextureOwner* renderer) {
  uint32_t flags = renderer ? renderer->formatFlags(rendererFormatCode(c.format())) : 0;
  // With noMipChain set, the renderer's own halvable bit passes through untouched. Otherwise the
  // size decides: 6x4 sets the bit, 5x4 clears it.
  if (!c.noMipChain) {
    const bool even = (c.width() & 1) == 0 && (c.height() & 1) == 0;
    flags = even ? flags | kRenderFlagHalvable : flags & ~uint32_t(kRenderFlagHalvable);
  }
  if (c.hasAlpha) flags |= kRenderFlagAlpha;
  return flags;
}

void notifyChainChanged(BitmapCharacter& character) {
  // Follows the existing halfSize links and creates no level, unlike the walk in prepareTexture.
  for (BitmapCharacter* c = &character; c; c = c->halfSize) c->pixelsChanged(c->textureOwner, 0);
}

void syncChainTextures(BitmapCharacter& character, const void* change) {
  for (BitmapCharacter* c = &character; c; c = c->halfSize) {
    if (!c->textureOwner || !c->texture) continue;
    if (c->texture->takesChange(change)) {
      c->texture->updateInPlace(c->textureOwner, change);
    } else {
      c->texture->refresh(c->textureOwner);
    }
  }
}

bool attachPlatformImageSource(BitmapCharacter& c, BitmapPlatformImage* image) {
  int32_t w = 0, h = 0;
  if (image) image->size(&w, &h);
  // A null image counts as 0x0, so a character of any other size is described anew as empty.
  if (!(w == c.width() && h == c.height() && c.pixelSource())) {
    c.purgePixels(true);
    c.allocatePixels(kBitmapPlatform, w, h, nullptr, false, c.noMipChain);
    c.dynamicContent = true;
  }
  c.setPlatformImage(image);
  return true;
}

bool copyFromFrameSource(BitmapCharacter& c, BitmapFrameSource* source, bool hasMainRenderer) {
  if (!source) return false;
  const int32_t w = source->width(), h = source->height();
  BitmapPlatformImage* image = hasMainRenderer ? nullptr : source->platformImage();
  if (w != c.width() || h != c.height() || !c.pixelSource()) {
    c.purgePixels(true);
    c.allocatePixels(image ? kBitmapPlatform : kBitmapArgb32, w, h, nullptr, false, c.noMipChain);
    c.dynamicContent = true;
  }
  if (image) return attachPlatformImageSource(c, image);
  c.lockPixels(false);
  if (uint8_t* px = c.guardedPixels()) source->copyFrame(px, c.rowBytes(), w, h);
  c.unlockPixels();
  return true;
}

namespace {

// One band of rows, first up to but not including end, passed to a worker as an untyped record.
struct VideoBand {
  uint8_t* pixels;
  int32_t rowBytes, width;
  BitmapVideoFrame* frame;
  int32_t first, end;
};

void convertBand(void* record) {
  auto* b = static_cast<VideoBand*>(record);
  b->frame->convertRows(b->pixels, b->rowBytes, b->width, b->first, b->end);
}

}  // namespace

bool convertVideoFrame(BitmapCharacter& c, BitmapVideoFrame* frame, ZtfWorkers* workers, bool stageHasRenderer) {
  if (!frame) return false;
  const int32_t w = frame->width(), h = frame->height();
  // 1. A fresh 32-bit store when the size or kind changed.
  if (w != c.width() || h != c.height() || c.isProxy || !c.holdsPixels() || stageHasRenderer) {
    c.purgePixels(true);
    c.allocatePixels(kBitmapArgb32, w, h, nullptr, false, c.noMipChain);
    c.dynamicContent = true;
  }
  // 2. The frame's facts.
  c.hasAlpha = frame->alphaKind() == 2;
  frame->frameInfo(c.frameInfo, c.frameScale);
  // 3. Pixels.
  c.lockPixels(true);
  uint8_t* px = c.guardedPixels();
  if (!px) {
    c.unlockPixels();
    return false;
  }
  // 4. Bands of at least 64 rows on borrowed workers, the rest here.
  const int32_t rowBytes = c.rowBytes();
  // With 200 rows and 7 idle workers, 200 / 8 = 25 is under 64, so the band becomes 64 and planned
  // drops to min(7, 4 - 1) = 3. Workers then take rows 0-63, 64-127 and 128-191, and this thread
  // takes 192-199. Fifty rows leave planned at 0.
  int32_t planned = 0, band = h;
  if (workers && h > 0) {
    const int idle = std::min(std::max(workers->idleWorkers(), 0), 15);
    planned = idle;
    band = h / (planned + 1);
    if (band < 64) {
      band = 64;
      planned = std::min(planned, std::max(1, (h + 63) / 64) - 1);
    }
  }
  const int claimed = planned > 0 ? std::max(0, workers->acquire(planned)) : 0;
  VideoBand bands[16];
  for (int i = 0; i < claimed; ++i) {
    bands[i] = {px, rowBytes, w, frame, i * band, std::min(h, (i + 1) * band)};
    workers->post(i, &convertBand, &bands[i]);
  }
  // Starts where the claimed bands end, so rows are covered even when acquire grants fewer workers
  // than planned.
  VideoBand mine{px, rowBytes, w, frame, std::min(h, claimed * band), h};
  convertBand(&mine);
  // The wait must come before anything below: the levels are built from finished rows, the workers
  // still use the frame, and their records live on this stack.
  for (int i = 0; i < claimed; ++i) workers->wait(i);
  // 5. The levels follow, the frame is released.
  updateMipChain(c, LevelRect{0, w - 1, 0, h - 1});
  c.unlockPixels();
  frame->releaseUse();
  return true;
}

void resetAsSurfaceProxy(BitmapCharacter& c, BitmapSurfaceView* surface, int32_t width, int32_t height) {
  c.resetAsSurfaceProxy(surface, width, height);
}

}  // namespace qz
