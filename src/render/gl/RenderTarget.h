#pragma once
// A place the GL draws into, hiding a chain of up to three framebuffers.
//
// On screen, without super-sampling: one framebuffer whose colour is the
// drawable's renderbuffer (or its multisample stand-in, which the platform
// resolves at present) with a packed depth-stencil buffer of the same size
// and sample count. With super-sampling the frame is drawn into a texture
// at the scaled size and drawn down into that framebuffer.
//
// Off screen: the chain follows the anti-aliasing mode of the requested
// level. A multisampled mode draws into a multisample renderbuffer that is
// blitted (or copied) into the result texture; a super-sampling mode draws
// at twice the size and is scaled down by a blit or by the fixed textured-
// quad program; a mode that does both is resolved at twice the size, then
// scaled down (a linear blit of a half is the mean of each 2 x 2 block).
// The result is the caller's texture when one is given.
//
// Every attachment is checked for completeness: an incomplete framebuffer
// fails the caller rather than drawing nowhere. `bind` rebuilds the chain
// when a setting changed; `resolve` carries the pixels to the result.

#include <cstdint>

namespace qz::gl {

class GLPlatform;
struct GlRect;

class RenderTarget {
 public:
  RenderTarget(GLPlatform* platform, bool onScreen);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  /// Resolve step kinds.
  enum StepKind : int32_t {
    kStepBlit = 0,
    kStepAppleResolve = 1,
    kStepCopyToTexture = 2,
    kStepScaledDraw = 3,
    kStepResolveBlit = 4,  ///< A multisampled frame resolved at its own (scaled) size.
  };
  struct Step {
    int32_t kind = 0;
    int32_t source = -1;       ///< framebuffer index, -1 none
    int32_t destination = -1;  ///< framebuffer index, -1 none
    int32_t texture = -1;      ///< texture index, -1 none
  };

  /// Attaches `renderbuffer` as the colour; re-attaches when forced or
  /// another one is attached. False on a GL error or an incomplete
  /// framebuffer (the attachment is then forgotten).
  bool attachDrawableRenderbuffer(uint32_t renderbuffer, bool force);
  /// The on-screen level-0 anti-aliasing entry gets `count` samples.
  void setScreenSamples(int32_t count);
  void markDrawableChanged(bool flag) { dirty_ = flag, drawableChanged_ = true; }
  /// Binds the first framebuffer, rebuilding the chain when a setting
  /// changed; false when it cannot be made or is incomplete. With
  /// `setViewport` the viewport becomes `rect` (or the render size).
  bool bind(const GlRect* rect = nullptr, bool setViewport = false);
  /// Carries the pixels of `rect` (null: the whole target) to the result:
  /// the screen, the result texture or the caller's texture. Only after a
  /// successful `bind`. `dirty` rectangles, when given, limit a copy into
  /// the caller's texture to what was drawn.
  bool resolve(const GlRect* rect = nullptr, const GlRect* dirtyRects = nullptr, int32_t dirtyCount = 0);
  /// Binds the result texture on `unit`; filter kind 2 is linear.
  bool bindResultTexture(int32_t unit, int32_t filterKind);

  // Settings: each marks the target dirty only when something changes.
  void setScreenSize(int32_t width, int32_t height);
  void setOffscreenSize(int32_t width, int32_t height);
  /// The target ends in the caller's texture of that size from now on.
  void setTexture(uint32_t texture, int32_t width, int32_t height, bool attachDirectly = false);
  void setPlain(bool plain);
  void setAntialiasLevel(int32_t level);
  void setDepthStencil(bool on);
  /// Layers always draw into textures.
  void setForceTextureAttachment(bool on);
  /// The screen's pixels of `rect` are copied back into the scaled frame
  /// before the next drawing (on-screen chains with a texture only).
  void requestCopyBack(const GlRect& rect);

  bool plain() const { return requestedPlain_; }
  bool onScreen() const { return onScreen_; }
  int32_t antialiasLevel() const { return requestedLevel_; }
  /// The result texture: the caller's, else the chain's last (0 on screen).
  uint32_t texture() const;
  /// Leaves the caller's texture: the target makes its own again.
  void detachTexture();
  void releaseGlObjects();

  /// The first framebuffer of the chain (the one drawn into).
  uint32_t framebuffer() const;
  /// The framebuffer the drawn pixels are read from once resolved (the
  /// chain's last; the first when there is one).
  uint32_t resultFramebuffer() const {
    return framebufferCount_ > 0 ? framebuffers_[framebufferCount_ - 1] : framebuffer();
  }
  /// The framebuffer of the screen's renderbuffer, where a resolve leaves
  /// the frame (0 off screen or before one is attached).
  uint32_t screenFramebuffer() const { return onScreen_ ? screenFramebuffer_ : 0; }
  uint32_t screenRenderbuffer() const { return screenRenderbuffer_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t renderWidth() const { return renderWidth_; }
  int32_t renderHeight() const { return renderHeight_; }
  int32_t outputWidth() const { return outputWidth_; }
  int32_t outputHeight() const { return outputHeight_; }
  float scale() const { return scale_; }
  bool dirty() const { return dirty_; }
  bool drawableChanged() const { return drawableChanged_; }
  /// The last completeness answer (the GL's status number).
  uint32_t status() const { return status_; }

  // The chain, for tests and the layers that sample it.
  int32_t framebufferCount() const { return framebufferCount_; }
  int32_t textureCount() const { return textureCount_; }
  int32_t stepCount() const { return stepCount_; }
  const Step& step(int32_t i) const { return steps_[i]; }
  uint32_t renderbuffer(int32_t slot) const { return renderbuffers_[slot]; }
  int32_t renderbufferWidth(int32_t slot) const { return renderbufferSizes_[slot][0]; }
  int32_t renderbufferHeight(int32_t slot) const { return renderbufferSizes_[slot][1]; }
  int32_t renderbufferSamples(int32_t slot) const { return renderbufferSamples_[slot]; }
  /// Recorded size of chain texture `i`.
  int32_t textureWidth(int32_t i) const { return textureSizes_[i][0]; }
  int32_t textureHeight(int32_t i) const { return textureSizes_[i][1]; }

  /// Renderbuffer slots.
  enum Slot : int32_t {
    kSlotColour = 0,
    kSlotScreen = 1,
    kSlotDepth = 2,
    kSlotStencil = 3,
    kSlotDepthStencil = 4,
    kSlotCoverage = 5,
    kSlotTextureColour = 6,
    kSlots = 7
  };

 private:
  bool rebuild();
  bool rebuildChain();
  bool makeRenderbuffer(int32_t slot, int32_t width, int32_t height, int32_t samples, int32_t coverage);
  bool framebufferEndsInCallerTexture(int32_t fb) const;
  uint32_t framebufferName(int32_t index) const;
  uint32_t textureName(int32_t index) const;
  bool texAttach() const;
  bool superSampled() const { return scale_ != 1.0f; }
  void copyIntoBoundTexture(const int32_t area[4], const GlRect* dirtyRects, int32_t dirtyCount);
  void drawScaled(const Step& step, const int32_t area[4], const int32_t scaled[4]);
  void releaseChain();

  GLPlatform* platform_;  ///< The display context's; not owned.
  bool onScreen_;
  bool dirty_ = true;
  bool drawableChanged_ = false;
  bool attachTextureDirectly_ = false;
  bool forceTextureAttachment_ = false;
  bool attachingDrawable_ = false;

  // The on-screen framebuffer that holds the drawable's renderbuffer, with
  // its own depth-stencil matched to the drawable's sample count.
  uint32_t screenFramebuffer_ = 0;
  uint32_t screenRenderbuffer_ = 0;
  uint32_t screenDepthStencil_ = 0;
  int32_t screenDepthSamples_ = -1;
  int32_t screenDepthWidth_ = 0, screenDepthHeight_ = 0;
  int32_t screenWidth_ = 0, screenHeight_ = 0;

  uint32_t callerTexture_ = 0;
  int32_t width_ = 0, height_ = 0;
  int32_t outputWidth_ = 0, outputHeight_ = 0;
  int32_t renderWidth_ = 0, renderHeight_ = 0;
  float scale_ = 1.0f;
  int32_t requestedLevel_ = 0, appliedLevel_ = 0;
  bool requestedPlain_ = true, appliedPlain_ = true;
  bool requestedDepthStencil_ = false, appliedDepthStencil_ = false;
  bool copyBackPending_ = false;
  int32_t copyBackRect_[4] = {0, 0, 0, 0};  ///< xmin, xmax, ymin, ymax

  int32_t framebufferCount_ = 0;
  int32_t textureCount_ = 0;
  int32_t framebufferTexture_[3] = {-1, -1, -1};
  uint32_t framebuffers_[3] = {0, 0, 0};
  uint32_t textures_[3] = {0, 0, 0};
  uint32_t renderbuffers_[kSlots] = {};
  int32_t textureSizes_[3][2] = {};
  int32_t renderbufferSizes_[kSlots][2] = {};
  int32_t renderbufferSamples_[kSlots] = {};
  int32_t renderbufferCoverage_[kSlots] = {};
  bool slotUsed_[kSlots] = {};
  int32_t stepCount_ = 0;
  Step steps_[2];
  uint32_t textureFilter_ = 0;
  uint32_t status_ = 0;

  uint32_t blitProgram_ = 0, blitVertexShader_ = 0, blitFragmentShader_ = 0;
  int32_t posAttrLocation_ = -1, texAttrLocation_ = -1, imgLocation_ = -1;
};

}  // namespace qz::gl
