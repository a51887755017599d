#pragma once
// The software screen: CPU frames are drawn into a memory surface whose
// last unlock uploads the locked rows into the screen texture; present
// draws that texture over the whole screen. The graphics calls go through
// ScreenGl, a layer of our own: the host implements it for its window, and
// MemoryScreenGl keeps the texture and the presented frame in memory.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/bitmap/BitmapSurface.h"

namespace qz {
class TelemetrySession;
}

namespace qz::bitmap {

class ScreenSurface;

/// The graphics calls the screen makes. All on the player's thread except
/// uploadRows, which runs inside the last unlock of the backing.
class ScreenGl {
 public:
  virtual ~ScreenGl() = default;
  virtual void makeCurrent() {}
  /// A texture of texWidth x texHeight (powers of two), nearest sampling.
  virtual void createTexture(int32_t texWidth, int32_t texHeight) = 0;
  virtual void deleteTexture() = 0;
  /// Rows [y, y + rows) of the texture from BGRA pixels, full width.
  virtual void uploadRows(int32_t y, int32_t width, int32_t rows, const uint8_t* pixels, int32_t stride) = 0;
  /// Clears to opaque black, draws the texture's [0, u1] x [0, v1] over the
  /// screen (row 0 at the top, no blending) and shows it.
  virtual void drawAndPresent(float u1, float v1) = 0;
};

/// ScreenGl over memory: the texture and the last presented frame.
class MemoryScreenGl final : public ScreenGl {
 public:
  /// `screenWidth` x `screenHeight`: the presented frame's size.
  MemoryScreenGl(int32_t screenWidth, int32_t screenHeight);
  void createTexture(int32_t texWidth, int32_t texHeight) override;
  void deleteTexture() override;
  void uploadRows(int32_t y, int32_t width, int32_t rows, const uint8_t* pixels, int32_t stride) override;
  void drawAndPresent(float u1, float v1) override;

  int32_t textureWidth() const { return texWidth_; }
  int32_t textureHeight() const { return texHeight_; }
  uint32_t texel(int32_t x, int32_t y) const { return texture_[size_t(y) * size_t(texWidth_) + size_t(x)]; }
  /// Rows uploaded so far, in order: {y, rows}.
  std::vector<std::pair<int32_t, int32_t>> uploads;
  int32_t presents = 0;
  /// The presented frame, opaque 0xFFRRGGBB words.
  const std::vector<uint32_t>& frame() const { return frame_; }
  int32_t screenWidth() const { return screenWidth_; }
  int32_t screenHeight() const { return screenHeight_; }

 private:
  int32_t screenWidth_, screenHeight_;
  int32_t texWidth_ = 0, texHeight_ = 0;
  std::vector<uint32_t> texture_;
  std::vector<uint32_t> frame_;
};

/// Surface flags this kind reads.
enum ScreenSurfaceFlags : uint32_t {
  kSurfaceExternalPixels = 0x40,
  kSurfaceCpu = 0x100,
  kSurfaceUploadsOnUnlock = 0x800,
  kScreenBackingFlags = 0x4900,
};

/// A surface over 16-byte aligned memory of its own (or the caller's, with
/// flag 0x40). As a screen's backing (flag 0x800) its last unlock uploads
/// the locked rows.
class CGBitmapSurface final : public BitmapSurface {
 public:
  CGBitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags, ScreenSurface* ownerScreen);
  ~CGBitmapSurface() override;

  /// Sets the format fields and allocates the pixels; false when they cannot be held.
  bool createBacking();
  void releaseBacking() {}
  bool hasPixels() const override { return rawPixels() != nullptr; }
  uint8_t bitsPerComponent() const { return bitsPerComponent_; }
  uint32_t bitmapInfo() const { return bitmapInfo_; }
  /// Pixels the caller owns (flag 0x40 surfaces); the window covers `stride` bytes a row.
  bool setExternalPixels(uint8_t* pixels, int32_t stride);
  void clearExternalPixels();

 protected:
  void flush(bool discard) override;

 private:
  uint8_t* allocatePixels(int32_t height, int32_t stride);
  uint8_t* externalPixels_ = nullptr;
  uint8_t bitsPerComponent_ = 0;
  uint32_t bitmapInfo_ = 0;
  std::unique_ptr<uint8_t[]> rawAllocation_;
  ScreenSurface* ownerScreen_;
};

class ScreenSurface {
 public:
  /// `gl` is the host's and outlives the surface.
  ScreenSurface(ScreenGl* gl, int32_t width, int32_t height, int32_t format);
  ~ScreenSurface();
  ScreenSurface(const ScreenSurface&) = delete;
  ScreenSurface& operator=(const ScreenSurface&) = delete;

  bool createBacking() { return backing_->createBacking(); }
  void releaseBacking() { backing_->releaseBacking(); }
  CGBitmapSurface* backingSurface() const { return backing_.get(); }
  int32_t rendererKind() const { return 0; }
  int32_t surfaceKind() const { return 3; }
  /// A new backing of the new size in the old format.
  bool resize(int32_t width, int32_t height);
  SRECT presentRect(const SRECT& r) const { return r; }
  /// Shows the whole surface (the rectangle is not used).
  void present(const SRECT* rect);
  /// A CPU surface; null without flag 0x100 or when it cannot be held.
  std::unique_ptr<CGBitmapSurface> createBitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// The smallest power of two not below `n` (1 for 0 or less).
  static int32_t textureSize(int32_t n);
  ScreenGl* gl() const { return gl_; }
  /// The player's telemetry session (null: none); each present is a span
  /// ".rend.screen" in it.
  void setTelemetrySession(TelemetrySession* session) { telemetry_ = session; }

 private:
  void setUpGl(int32_t width, int32_t height);
  void releaseGl();
  ScreenGl* gl_;
  int32_t width_ = 0, height_ = 0;
  bool haveTexture_ = false;
  TelemetrySession* telemetry_ = nullptr;
  std::unique_ptr<CGBitmapSurface> backing_;
};

}  // namespace qz::bitmap
