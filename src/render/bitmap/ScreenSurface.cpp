/*
 * Holds a screen's pixels in a backing bitmap and passes them to a ScreenGl, with an in-memory
 * ScreenGl that samples its texture on the CPU. When a backing that uploads on unlock is released
 * after writing, its flush sends the locked rows to the texture; present() then draws the used
 * part of that power-of-two texture. The backing points back to its screen to find the ScreenGl,
 * so the two are created and torn down together. Bitmaps made by createBitmapSurface() have no
 * screen and upload nothing.
 */
#include "render/bitmap/ScreenSurface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "memory/platform/Telemetry.h"

namespace qz::bitmap {

MemoryScreenGl::MemoryScreenGl(int32_t screenWidth, int32_t screenHeight)
    : screenWidth_(std::max(screenWidth, 0)), screenHeight_(std::max(screenHeight, 0)) {}

void MemoryScreenGl::createTexture(int32_t texWidth, int32_t texHeight) {
  texWidth_ = texWidth;
  texHeight_ = texHeight;
  texture_.assign(size_t(texWidth) * size_t(texHeight), 0);
}

void MemoryScreenGl::deleteTexture() {
  texWidth_ = texHeight_ = 0;
  texture_.clear();
}

void MemoryScreenGl::uploadRows(int32_t y, int32_t width, int32_t rows, const uint8_t* pixels, int32_t stride) {
  // The call is recorded before any range check, so rows outside the texture appear here although
  // they are skipped below.
  uploads.emplace_back(y, rows);
  for (int32_t r = 0; r < rows; r++) {
    if (y + r < 0 || y + r >= texHeight_) continue;
    std::memcpy(&texture_[size_t(y + r) * size_t(texWidth_)], pixels + int64_t(r) * stride,
                size_t(std::min(width, texWidth_)) * 4);
  }
}

void MemoryScreenGl::drawAndPresent(float u1, float v1) {
  presents++;
  // Without a texture the frame stays opaque black.
  frame_.assign(size_t(screenWidth_) * size_t(screenHeight_), 0xFF000000u);
  if (texWidth_ == 0 || texHeight_ == 0) return;
  // Nearest sampling of the texel under each screen pixel's centre.
  for (int32_t y = 0; y < screenHeight_; y++) {
    // The half picks the pixel's centre: in 320 columns with u1 = 0.625 and a 512-wide texture, x
    // = 319 gives 319.5 and so texel 319. The minimum keeps a result at the far edge inside the
    // texture.
    int32_t ty = std::min(int32_t((y + 0.5) / screenHeight_ * v1 * texHeight_), texHeight_ - 1);
    for (int32_t x = 0; x < screenWidth_; x++) {
      int32_t tx = std::min(int32_t((x + 0.5) / screenWidth_ * u1 * texWidth_), texWidth_ - 1);
      frame_[size_t(y) * size_t(screenWidth_) + size_t(x)] = texel(tx, ty) | 0xFF000000u;
    }
  }
}

CGBitmapSurface::CGBitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags,
                                 ScreenSurface* ownerScreen)
    : BitmapSurface(width, height, format, flags), ownerScreen_(ownerScreen) {}

CGBitmapSurface::~CGBitmapSurface() = default;

uint8_t* CGBitmapSurface::allocatePixels(int32_t height, int32_t stride) {
  // The 15 spare bytes leave room to round the start up to a multiple of 16: 0x1009 becomes
  // 0x1010. rawAllocation_ keeps the real start, which is the one that must be freed.
  size_t bytes = size_t(stride) * size_t(height) + 15;
  rawAllocation_.reset(new (std::nothrow) uint8_t[bytes]);
  if (!rawAllocation_) return nullptr;
  uintptr_t p = reinterpret_cast<uintptr_t>(rawAllocation_.get());
  return reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t(15));
}

bool CGBitmapSurface::createBacking() {
  int32_t bits = bitsPerPixel(format());
  if (bits == 16) {
    bitsPerComponent_ = 5;
  } else {
    bitsPerComponent_ = 8;
    bits = 32;  // 24-bit and unknown formats are held as 32
  }
  bitmapInfo_ = (format() == kFormatOpaque || format() == kFormatPremultiplied) ? 0x2006 : 0x1006;
  // No memory is allocated here; the window stays unset until setExternalPixels() supplies one.
  if (flags() & kSurfaceExternalPixels) return true;
  int64_t stride = int64_t(width()) * (bits / 8);
  int64_t bytes = stride * height();
  // 30000 x 30000 pixels of 4 bytes make 3,600,000,000 bytes, which is over the limit and refused.
  // Passing this test also means the stride fits the 32-bit casts below.
  if (width() <= 0 || height() <= 0 || bytes > INT32_MAX) return false;
  uint8_t* p = allocatePixels(height(), int32_t(stride));
  if (!p) return false;
  setPixelWindow(p, int32_t(stride), p + bytes);
  return true;
}

bool CGBitmapSurface::setExternalPixels(uint8_t* pixels, int32_t stride) {
  // The memory is borrowed: the caller keeps it alive until it is cleared or replaced.
  externalPixels_ = pixels;
  setPixelWindow(pixels, stride, pixels ? pixels + int64_t(stride) * height() : nullptr);
  return true;
}

void CGBitmapSurface::clearExternalPixels() {
  externalPixels_ = nullptr;
  if (flags() & kSurfaceExternalPixels) setPixelWindow(nullptr, 0, nullptr);
}

void CGBitmapSurface::flush(bool discard) {
  // Runs inside the last unlock(), with the spin lock held. A discard means the caller only read,
  // so the texture is already up to date.
  if (discard || !(flags() & kSurfaceUploadsOnUnlock) || !rawPixels()) return;
  ScreenGl* gl = ownerScreen_ ? ownerScreen_->gl() : nullptr;
  if (!gl) return;
  gl->makeCurrent();
  SRECT r = lockRect();
  // Whole rows are sent whatever the rectangle's columns: a lock of rows 5 to 8 (end excluded)
  // uploads 3 full rows starting 5 strides in.
  gl->uploadRows(r.ymin, width(), r.ymax - r.ymin, rawPixels() + int64_t(stride()) * r.ymin, stride());
}

int32_t ScreenSurface::textureSize(int32_t n) {
  // Doubles until it covers n: 480 gives 512, 512 stays 512, and 0 or less gives 1. The cap at
  // 2^30 keeps the result positive.
  uint32_t s = 1;
  while (s < uint32_t(std::max(n, 0)) && s < 0x40000000u) s <<= 1;
  return int32_t(s);
}

ScreenSurface::ScreenSurface(ScreenGl* gl, int32_t width, int32_t height, int32_t format) : gl_(gl) {
  // This sets only the geometry; pixel memory comes from createBacking(), which resize() calls
  // itself.
  backing_ = std::make_unique<CGBitmapSurface>(width, height, format, kScreenBackingFlags, this);
  setUpGl(width, height);
}

ScreenSurface::~ScreenSurface() {
  backing_.reset();
  releaseGl();
}

void ScreenSurface::setUpGl(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  // Without a ScreenGl the screen still has a size and a backing, and present() does nothing.
  if (!gl_) return;
  gl_->makeCurrent();
  gl_->createTexture(textureSize(width), textureSize(height));
  haveTexture_ = true;
}

void ScreenSurface::releaseGl() {
  if (gl_ && haveTexture_) gl_->deleteTexture();
  haveTexture_ = false;
}

bool ScreenSurface::resize(int32_t width, int32_t height) {
  // Read before the reset, which destroys the surface holding it.
  int32_t format = backing_->format();
  backing_.reset();
  backing_ = std::make_unique<CGBitmapSurface>(width, height, format, kScreenBackingFlags, this);
  // The old texture goes before the new one is made, since the ScreenGl holds one at a time. If
  // createBacking() then fails, the new size and texture remain but the backing has no pixels.
  releaseGl();
  setUpGl(width, height);
  return backing_->createBacking();
}

void ScreenSurface::present(const SRECT*) {
  TelemetrySpan span(".rend.screen", telemetry_);
  if (!gl_) return;
  gl_->makeCurrent();
  gl_->drawAndPresent(float(width_) / float(textureSize(width_)), float(height_) / float(textureSize(height_)));
}

std::unique_ptr<CGBitmapSurface> ScreenSurface::createBitmapSurface(int32_t width, int32_t height, int32_t format,
                                                                    uint32_t flags) {
  if (!(flags & kSurfaceCpu)) return nullptr;
  auto s = std::make_unique<CGBitmapSurface>(width, height, format, flags, nullptr);
  if (!s->createBacking()) return nullptr;
  return s;
}

}  // namespace qz::bitmap
