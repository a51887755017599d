#pragma once
// The platform GL object the system makes: the player's GL context, the
// stage view's layer and the colour renderbuffer whose storage is that
// layer, optional multisample renderbuffers with their resolve, the
// drawable properties from a framebuffer configuration, the discard of
// depth and stencil at the end of a frame, and the present.

#include "platform/eagl/EaglContext.h"
#include "render/gl/GlPlatform.h"

namespace qz::gl {

/// What the host hands the platform object: its configuration, the
/// player's context and the stage view's layer.
class EaglHost : public DisplayConfigurationSource {
 public:
  virtual eagl::Context* glContext() = 0;
  virtual eagl::Layer* stageLayer() = 0;
  /// The system version as a number (6.0 and later are not "pre 6").
  virtual double systemVersion() { return 17.0; }
};

class EAGLPlatform : public GLPlatform {
 public:
  explicit EAGLPlatform(EaglHost* host);
  ~EAGLPlatform() override;

  bool willDestroy() override { return false; }
  const FramebufferConfig* framebufferConfigs(int kind, int& count) override;
  bool setDrawableConfig(int index, int configId) override;
  bool ensureBuffers() override;
  void releaseBuffers() override;
  bool makeCurrent() override;
  bool providesScreenTarget() override { return true; }
  bool attachRenderTarget(RenderTarget* target) override;
  void requestSamples(int count) override;
  void applySamples(int count) override;
  bool present() override;
  bool drawableSize(int32_t& width, int32_t& height) override;

  /// The 32 configurations, in id order.
  static const FramebufferConfig kConfigs[32];
  static bool configIsRetained(int id);
  static bool configIsRgb565(int id);

  int32_t samples() const { return samples_; }
  /// The samples the drawable has after its next present.
  int32_t pendingSamples() const { return samplesChangePending_ ? pendingSamples_ : samples_; }
  uint32_t colorRenderbuffer() const { return colorRenderbuffer_; }
  uint32_t msaaFramebuffer() const { return msaaFramebuffer_; }
  uint32_t msaaColorRenderbuffer() const { return msaaColorRenderbuffer_; }
  uint32_t resolveFramebuffer() const { return resolveFramebuffer_; }
  bool discardOnPresent() const { return discardOnPresent_; }
  eagl::Layer* layer() const { return layer_; }
  int drawableConfigId(int index) const { return index >= 0 && index < 4 ? drawableConfigIds_[index] : -1; }
  /// Sets the sample count at once (for a context that starts multisampled).
  void setSamples(int32_t count) { samples_ = count, storageDirty_ = true; }
  /// The drawable keeps each frame for the next, which draws only what
  /// changed: a present resolves and reads back only the area the frame
  /// changed, and the multisample buffers are not cleared after it.
  void setKeepsFrames(bool keep) { keepsFrames_ = keep; }
  /// The area the next present changed (pixel edges, top row 0); without
  /// one the whole drawable is presented.
  void setPresentArea(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    presentArea_[0] = xmin, presentArea_[1] = xmax, presentArea_[2] = ymin, presentArea_[3] = ymax;
    hasPresentArea_ = true;
  }
  bool keptFrameChange(int32_t area[4]) const override {
    if (!keepsFrames_ || !hasPresentArea_) return false;
    for (int i = 0; i < 4; ++i) area[i] = presentArea_[i];
    return true;
  }

 protected:
  bool attachLayer() override;
  bool applyPlatformRules() override;
  void* entryPoint(const char* name) override;

 private:
  void detachStorage();
  EaglHost* host_;
  int drawableConfigIds_[4] = {-1, -1, -1, -1};
  eagl::Context* context_ = nullptr;
  eagl::Layer* layer_ = nullptr;
  bool storageDirty_ = false;
  uint32_t colorRenderbuffer_ = 0;
  RenderTarget* renderTarget_ = nullptr;
  int32_t samples_ = 0;
  int32_t pendingSamples_ = 0;
  bool samplesChangePending_ = false;
  int32_t drawableWidth_ = 0, drawableHeight_ = 0;
  uint32_t msaaFramebuffer_ = 0;
  uint32_t resolveFramebuffer_ = 0;
  uint32_t msaaColorRenderbuffer_ = 0;
  uint32_t msaaDepthStencilRenderbuffer_ = 0;
  bool storageAttached_ = false;
  bool discardOnPresent_ = false;
  bool keepsFrames_ = false;
  bool hasPresentArea_ = false;
  int32_t presentArea_[4] = {};  ///< xmin, xmax, ymin, ymax.
};

}  // namespace qz::gl
