#pragma once
// A place the GL draws into. On screen: one framebuffer whose colour is
// the drawable's renderbuffer (or its multisample stand-in) with a packed
// depth-stencil buffer of the same size and sample count. Off screen: a
// colour texture of the requested size with the same depth-stencil. Every
// attachment is checked for completeness: an incomplete framebuffer fails
// the caller rather than drawing nowhere.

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
  /// Binds the framebuffer (an off-screen target is made first when
  /// needed); false when it has none or it is incomplete.
  bool bind();
  /// The drawn pixels reach their destination (the screen's resolve is
  /// the platform's present).
  bool resolve() { return framebuffer_ != 0 && !dirty_; }

  // Settings, compared with the applied ones.
  void setScreenSize(int32_t width, int32_t height) { screenWidth_ = width, screenHeight_ = height; }
  void setOffscreenSize(int32_t width, int32_t height);
  void setPlain(bool plain) { plain_ = plain; }
  void setAntialiasLevel(int32_t level) { level_ = level; }
  void setDepthStencil(bool on) { depthStencilWanted_ = on; }
  bool plain() const { return plain_; }
  bool onScreen() const { return onScreen_; }
  int32_t antialiasLevel() const { return level_; }
  /// The colour texture of an off-screen target (0 on screen).
  uint32_t texture() const { return callerTexture_ ? callerTexture_ : texture_; }
  /// The target ends in the caller's texture of that size from now on.
  void setTexture(uint32_t texture, int32_t width, int32_t height);
  /// Leaves the caller's texture: the target makes its own again.
  void detachTexture();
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
  int32_t screenWidth_ = 0, screenHeight_ = 0;
  bool plain_ = false;
  int32_t level_ = 0;
  bool depthStencilWanted_ = false;
  uint32_t texture_ = 0;
  uint32_t callerTexture_ = 0;
  bool rebuildOffscreen();
};

}  // namespace qz::gl
