#pragma once
// A bitmap surface whose pixels live in a GL texture of its display
// context: CPU code locks a rectangle and writes it into a staging buffer,
// the last unlock uploads exactly that rectangle. The render-texture form
// lets the GL draw into the texture through a pooled render target and
// reads the pixels back.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/bitmap/BitmapSurface.h"
#include "render/gl/GlDisplayContext.h"

namespace qz {
class BitmapCharacter;
}

namespace qz::gl {

/// Creation flags read here.
enum GlSurfaceFlags : uint32_t {
  kSurfaceSixteenBitTexels = 0x8,
  kSurfaceNoCpuBacking = 0x10,
  kSurfaceBackBuffer = 0x800,
  kSurfaceSampleContent = 0x2000,
  kSurfaceRenderable = 0x4000,
};

class GlTextureSurface : public bitmap::BitmapSurface, public GpuResource {
 public:
  GlTextureSurface(GlDisplayContext* owner, int32_t width, int32_t height, uint32_t flags);
  ~GlTextureSurface() override;

  bool hasPixels() const override { return texture_ != 0; }
  virtual bool createTexture();
  virtual void releaseTexture();
  void release() override { releaseTexture(); }
  bool restore() override { return createTexture(); }

  /// Binds the texture on `unit` with filter mode 2 linear, else nearest;
  /// false (nothing bound) without a texture.
  bool bindTexture(int32_t unit, int32_t filterMode);
  void unbindTexture(int32_t unit);
  /// The texture interface's release of GPU data: the texture goes unless `keep`.
  void releaseUnlessKept(bool keep) {
    if (!keep) releaseTexture();
  }
  uint32_t texture() const { return texture_; }
  int32_t textureWidth() const { return textureWidth_; }
  int32_t textureHeight() const { return textureHeight_; }
  /// 4, plus 0x40 when the texture is larger than the surface.
  uint32_t textureFlags() const;
  uint32_t uploadFormat() const { return uploadFormat_; }
  /// Whether a space-separated extension list names the BGRA upload extension.
  static bool hasBgraUploadToken(const std::string& extensions);
  /// The rectangle the last flush uploaded (empty when none).
  const SRECT& lastUpload() const { return lastUpload_; }

  /// The texture size of a surface size: a power of two where the GL
  /// needs one, then a multiple of 32.
  static int32_t textureSide(int32_t side, bool powerOfTwo);

 protected:
  bool lockHook() override;
  void flush(bool discard) override;
  GlDisplayContext* owner_;
  uint32_t texture_ = 0;
  int32_t textureWidth_ = 0, textureHeight_ = 0;
  uint32_t uploadFormat_ = 0x1908;  // GL_RGBA
  uint32_t filter_ = 0x2600;        // GL_NEAREST
  std::vector<uint8_t> staging_;
  bool staged_ = false;
  SRECT lastUpload_{0, 0, 0, 0};
  int32_t surfaceWidth_, surfaceHeight_;
};

class GlRenderTextureSurface : public GlTextureSurface {
 public:
  GlRenderTextureSurface(GlDisplayContext* owner, int32_t width, int32_t height, uint32_t flags);
  ~GlRenderTextureSurface() override;
  int64_t byteSize() const override { return int64_t(width()) * height() * 4; }
  bool hasPixels() const override { return (flags() & kSurfaceBackBuffer) || texture_ != 0; }
  bool createTexture() override;
  void releaseTexture() override;

  /// Binds a framebuffer ending in the texture (null: the whole surface).
  bool bindRenderTarget(const GlRect* rect, int32_t option);
  /// The drawn pixels are in the texture; the target goes back to the pool.
  bool finishRenderTarget();
  /// `height` rows of `width` pixels at (x, y) (GL's bottom-up rows) into
  /// `destination` from its last row up, as the surface's BGRA words.
  bool readPixels(uint8_t* destination, int32_t stride, int32_t x, int32_t y, int32_t width, int32_t height);
  bool bindForSampling();
  /// Copies what was drawn in `rect` (clamped to the surface) into the owner's scratch texture, at the same place;
  /// false where the owner has none.
  bool copyToScratch(const SRECT& rect);
  /// The owner's renderer fills `rect` of its current target with premultiplied ARGB `colour`, or clears the whole
  /// target without a rectangle; false without a renderer.
  bool fillWithRenderer(const SRECT* rect, uint32_t colour);
  /// Moves what was drawn by (dx, dy), y down as the picture runs; what nothing moves into keeps its pixels.
  /// Nothing when the move leaves the surface.
  bool scroll(int32_t dx, int32_t dy);
  /// Readies drawing into the surface in `rect` (null: all of it), recording `option`. Answers the owner's
  /// renderer where it has one (which then draws); otherwise the render target is bound on the rectangle
  /// (GL's rows bottom-up) with `viewMatrix` mapping its pixels to clip space, and null is answered (`ok` tells).
  GlDisplayListRenderer* beginRender(int32_t option, const SRECT* rect, bool& ok);
  /// Scale x, y and offset x, y from surface pixels to clip space of the last `beginRender` without a renderer.
  const float* viewMatrix() const { return viewMatrix_; }
  /// Whether that `beginRender` covered a part of the surface only.
  bool partialRender() const { return partialRender_; }
  /// The read-back into a bitmap character: its pixels (format 5, the surface's size, made when it has none)
  /// become what was drawn, unless it holds pixels already and nothing was drawn since. False when they could not
  /// be made or read.
  bool describeToBitmapCharacter(BitmapCharacter& record);
  bool pixelsStale() const { return pixelsStale_; }
  void clearPixelsStale() { pixelsStale_ = false; }
  uint32_t sampleTexture() const { return sampleTexture_; }
  void textureScaleFor(float& x, float& y) const;

 private:
  bool pixelsStale_ = true;
  std::unique_ptr<RenderTarget> renderTarget_;
  int32_t renderTargetOption_ = 0;
  uint32_t sampleTexture_ = 0;
  float textureScale_[2] = {0, 0};
  float sampleTextureScale_[2] = {0, 0};
  float viewMatrix_[4] = {0, 0, 0, 0};
  bool partialRender_ = false;
  int32_t renderOption_ = 0;  ///< The option of the last `beginRender`.
};

}  // namespace qz::gl
