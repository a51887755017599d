#pragma once
// A place the GL draws a frame into. This first form is the on-screen
// target: one framebuffer whose colour is the drawable's renderbuffer (or
// its multisample stand-in) with a packed depth-stencil buffer of the same
// size and sample count. Every attachment is checked for completeness: an
// incomplete framebuffer fails the caller rather than drawing nowhere.

#include <cstdint>

namespace qz::gl {

class GLPlatform;

class RenderTarget {
 public:
  RenderTarget(GLPlatform* platform, bool onScreen);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  /// Attaches `renderbuffer` as the colour; re-attaches when forced or
  /// another one is attached. False on a GL error or an incomplete
  /// framebuffer (the attachment is then forgotten).
  bool attachDrawableRenderbuffer(uint32_t renderbuffer, bool force);
  /// The on-screen level-0 anti-aliasing entry gets `count` samples.
  void setScreenSamples(int32_t count);
  void markDrawableChanged(bool flag) { dirty_ = flag, drawableChanged_ = true; }
  /// Binds the framebuffer; false when it has none or it is incomplete.
  bool bind();
  void releaseGlObjects();

  uint32_t framebuffer() const { return framebuffer_; }
  uint32_t screenRenderbuffer() const { return screenRenderbuffer_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool dirty() const { return dirty_; }
  bool drawableChanged() const { return drawableChanged_; }
  /// The last completeness answer (the GL's status number).
  uint32_t status() const { return status_; }

 private:
  GLPlatform* platform_;
  bool onScreen_;
  bool dirty_ = true;
  bool drawableChanged_ = false;
  uint32_t framebuffer_ = 0;
  uint32_t screenRenderbuffer_ = 0;
  uint32_t depthStencil_ = 0;
  int32_t depthSamples_ = -1;
  int32_t width_ = 0, height_ = 0;
  uint32_t status_ = 0;
};

}  // namespace qz::gl
