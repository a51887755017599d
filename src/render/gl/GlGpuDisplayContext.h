#pragma once
// The display surface of rendering mode 3: the whole display list is drawn
// by the GPU renderer, which this context creates on first request, into
// the context's frame (its render target or the drawable's framebuffer).
// Presenting needs no copy: the base resolves the render target and
// presents. A scratch texture that only grows serves framebuffer reads.

#include <cstdint>
#include <memory>

#include "render/gl/GlBitmapSurface.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"

namespace qz::gl {

class GlGpuDisplayContext : public GlDisplayContext {
 public:
  GlGpuDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height);
  ~GlGpuDisplayContext() override;

  /// The renderer, made on first request; null when its initialisation
  /// fails (the frame then has no GPU renderer).
  GlDisplayListRenderer* renderer();
  GlDisplayListRenderer* displayListRenderer() override { return renderer(); }
  GlDisplayListRenderer* existingRenderer() const { return renderer_.get(); }
  bool hasRenderer() const { return renderer_ != nullptr; }
  /// What a frame is drawn into: the display's back buffer, a surface
  /// flagged renderable and back buffer (0x4800) whose drawing goes to the
  /// context's own frame, y up on screen, so the renderer draws flipped.
  GLBitmapSurface* backBuffer() { return backBuffer_.get(); }
  /// A GPU surface for bitmap data: null for video frames (flag 0x1000),
  /// for sides beyond the GL's texture limit, and where the texture cannot
  /// be made (the caller then makes a CPU surface, flag 0x100).
  std::unique_ptr<GLBitmapSurface> createBitmapSurface(int32_t width, int32_t height, uint32_t& flags);
  /// Video frames (flag 0x1000) of a non-empty size: planes the decoder
  /// writes and the renderer draws, released with the context's resources.
  std::unique_ptr<GlVideoFrameTextures> createVideoTexture(int32_t width, int32_t height, uint32_t flags) override;

  /// Makes the context current when the stage has a size.
  bool beginFrame();
  /// Stage video lies beneath the display list: while there are video
  /// planes the frame opens transparent (this answers 0 for `background`)
  /// and `afterRender` puts the planes and then the background beneath it.
  uint32_t frameClearColour(uint32_t background) const { return hasPlanes() ? 0u : background; }
  /// After the renderer's frame: the video planes drawn beneath it in the
  /// frame's framebuffer, the stage's background beneath all (unless the
  /// stage is transparent), the renderer's GL state set again. Whether any
  /// plane was drawn (none without planes or a renderer).
  bool afterRender();
  /// The common resize; a back buffer of another size is made again with
  /// its flags.
  bool resize(int32_t width, int32_t height);
  /// Grows the scratch texture to cover the request (never shrinking);
  /// false when the GL gives none.
  bool ensureScratchTexture(int32_t width, int32_t height) override;
  uint32_t scratchTexture() const override { return scratchTexture_; }
  int32_t scratchWidth() const { return scratchWidth_; }
  int32_t scratchHeight() const { return scratchHeight_; }
  /// The renderer goes (the next request makes a new one), the scratch
  /// texture too, then the base's resources.
  void releaseGlResources() override;
  bitmap::BitmapSurface* backingSurface() override { return backBuffer_.get(); }

 protected:
  // The back buffer is the display's frame, which the GL reads back.
  bool hasPixelReader() override { return backBuffer_ != nullptr; }
  bool readBackingPixels(uint8_t* destination, int32_t stride) override;

 private:
  void drawBackgroundBeneath();

  std::unique_ptr<GLBitmapSurface> backBuffer_;
  std::unique_ptr<GlDisplayListRenderer> renderer_;
  uint32_t scratchTexture_ = 0;
  uint32_t backgroundTexture_ = 0;  ///< One texel of the stage's background, put beneath the planes.
  float scratchTexelSize_[2] = {0, 0};
  int32_t scratchWidth_ = 0, scratchHeight_ = 0;
};

}  // namespace qz::gl
