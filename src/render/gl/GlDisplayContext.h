#pragma once
// The OpenGL ES display surface both GPU modes share: the platform GL
// object, the choice of framebuffer configuration per anti-aliasing level,
// the render target the frame is drawn into, cached framebuffer, viewport
// and scissor state, clear, present, resize, the GPU resources released
// and restored with the GL context, the pool of render targets, the blit
// programs, and the GPU information published to telemetry.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/ScreenRecord.h"  // SRECT
#include "render/gl/BlitPrograms.h"
#include "render/gl/GlPlatform.h"
#include "render/gl/ProgramCache.h"
#include "render/gl/RenderTarget.h"
#include "render/gl/stage3d/GlContextScope.h"

namespace qz::bitmap {
class BitmapSurface;
}

namespace qz::gl {

class GlDisplayListRenderer;
class GlVideoSurface;
class GlVideoFrameTextures;

/// A rectangle of pixel edges.
struct GlRect {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool operator==(const GlRect& o) const {
    return xmin == o.xmin && xmax == o.xmax && ymin == o.ymin && ymax == o.ymax;
  }
};

/// A GL object that must be dropped and made again with the context.
class GpuResource {
 public:
  virtual ~GpuResource() = default;
  virtual void release() = 0;
  virtual bool restore() = 0;
  virtual uint64_t gpuByteSize() const { return 0; }
};

/// What the display context asks of its player, stage and view.
class GlDisplayOwner {
 public:
  virtual ~GlDisplayOwner() = default;
  /// The platform view's GL object for the player (null: the view has none).
  virtual std::unique_ptr<GLPlatform> createPlatformGl() = 0;
  virtual bool hasStage() { return true; }
  /// The stage's background as 0xRRGGBB.
  virtual uint32_t stageBackground() { return 0xFFFFFF; }
  /// The display context's render-mode value (5 clears to transparent).
  virtual int32_t renderModeValue() { return 0; }
  virtual int32_t integerRenderScale() { return 1; }
  /// The descriptor asks for depth and stencil buffers.
  virtual bool depthAndStencil() { return false; }
  virtual void stopAfterOutOfMemory() {}
  virtual void notifyGpuContextLost() {}
  virtual void notifyGpuContextRestored() {}
  virtual bool telemetryEnabled() { return false; }
  virtual void sendMetric(const char* /*name*/, const std::string& /*value*/) {}
};

class GlDisplayContext {
 public:
  /// `rendererKind`: 1 when the CPU renders into a texture (direct), 2
  /// when the GPU renderer draws.
  GlDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height, int32_t rendererKind);
  virtual ~GlDisplayContext();
  GlDisplayContext(const GlDisplayContext&) = delete;
  GlDisplayContext& operator=(const GlDisplayContext&) = delete;

  int32_t rendererKind() const { return rendererKind_; }
  /// The descriptor asked for depth and stencil buffers: the frame's framebuffer has them.
  bool depthAndStencil() { return owner_ && owner_->depthAndStencil(); }
  GLPlatform* platformGl() const { return platformGl_.get(); }

  /// Also the restore of the GL context: configuration, buffers, frame
  /// framebuffer, GPU information, resources restored.
  virtual bool initialize();
  bool makeCurrent();
  bool needsResize();
  /// The resize both modes start with.
  bool commonResize(int32_t width, int32_t height);
  /// Draws the frame's planes and back buffer and presents it.
  bool present();
  virtual void releaseGlResources();
  void clearFrame();
  void clearBuffers(bool depth, bool stencil, int32_t stencilValue, float r, float g, float b, float a,
                    float depthValue);
  void resetGlState();
  /// Reads every pending GL error; answers the last, 0 when none. Running
  /// out of memory stops the player, once.
  uint32_t checkGlError();
  std::string describeRenderer();
  /// The GL's largest texture side, no more than `limitTextureSize` allows.
  int32_t maxTextureSize();
  /// Lowers the largest texture side this context uses below what the GL
  /// answers (0 lifts it): a test stands in for a device with a smaller one.
  void limitTextureSize(int32_t side) { textureSizeLimit_ = side > 0 ? side : 0; }

  /// The mode's back buffer, the surface each frame is drawn into; null
  /// while it has none.
  virtual bitmap::BitmapSurface* backingSurface() { return nullptr; }
  /// A copy of the back buffer as a CPU surface (premultiplied, flag
  /// 0x100) where the mode can read its pixels back, else a view of `rect`
  /// (null: all) of the back buffer. Null without a back buffer, and when
  /// the read fails. Makes the context current; the next present starts
  /// from a clean GL state.
  std::unique_ptr<bitmap::BitmapSurface> snapshotBackingSurface(const SRECT* rect);

  // Framebuffer configuration.
  bool setAntialiasLevel(int32_t value, bool rebuild);
  bool rebuild(bool choose, bool releaseFirst);
  bool chooseConfigurations();
  /// Index of the best candidate for a level and variant, or -1.
  int32_t bestConfig(int32_t level, int32_t variant, const FramebufferConfig* configs, int count);
  bool applyConfiguration();
  bool bindRenderFramebuffer(bool resize, const GlRect* viewport, bool setViewport, bool attach);
  std::unique_ptr<RenderTarget> acquireRenderTarget(bool plain, int32_t width, int32_t height);
  void releaseRenderTarget(std::unique_ptr<RenderTarget> target);
  /// The display-list renderer, made on request where the mode has one; null otherwise.
  virtual GlDisplayListRenderer* displayListRenderer() { return nullptr; }
  /// The texture framebuffer copies go through, grown to at least this size; false where the mode has none.
  virtual bool ensureScratchTexture(int32_t width, int32_t height) {
    (void)width, (void)height;
    return false;
  }
  virtual uint32_t scratchTexture() const { return 0; }

  // Cached GL state.
  void bindFramebuffer(uint32_t name);
  void forgetFramebuffer(uint32_t name);
  void markStateDirty() { dirtyState_ = 15; }
  void setViewport(const GlRect& rect, float scale);
  void setScissor(const GlRect* rect);
  void setLogicalSize(int32_t width, int32_t height, bool on);

  // Resources.
  void addResource(GpuResource* r) { resources_.push_back(r); }
  void removeResource(GpuResource* r);
  void releaseAll();
  bool restoreAll();
  uint64_t byteSize() const;

  // Video planes: the stage's videos shown by GPU video surfaces.
  /// A GPU video surface of this context; null without a platform GL
  /// object (the caller then makes a CPU one).
  std::unique_ptr<GlVideoSurface> createVideoSurface();
  /// A decoder's frame store (flag 0x1000); none here, the modes make one.
  virtual std::unique_ptr<GlVideoFrameTextures> createVideoTexture(int32_t width, int32_t height, uint32_t flags);
  /// A surface is a plane while `shown` (its geometry shows it).
  void setPlane(GlVideoSurface* plane, bool shown);
  void removePlane(GlVideoSurface* plane);
  /// A surface made here goes (the context no longer detaches it).
  void forgetVideoSurface(GlVideoSurface* surface);
  /// The context is about to go for one made in its place: every video
  /// surface is detached (textures released, the context made current)
  /// and handed to the caller, for `adoptVideoSurfaces` of the new one.
  std::vector<GlVideoSurface*> takeVideoSurfaces();
  /// Detached surfaces join this context as if made here.
  void adoptVideoSurfaces(const std::vector<GlVideoSurface*>& surfaces);
  int32_t planeCount() const;
  bool hasPlanes() const { return planeCount() > 0; }
  /// A plane showed a new frame since it was last drawn.
  bool planesNeedRedraw() const;
  /// Draws the planes bottom first, each over its viewport; `beneath` puts
  /// them under what the frame holds (top first). Whether any was drawn.
  bool drawPlanes(bool beneath = false);
  /// The screen rectangles of the planes, bottom first.
  std::vector<GlRect> planeAreas() const;

  GlBlitProgramSet& blitPrograms() { return blitPrograms_; }
  const float* projection() const { return projection_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool usingRenderTarget() const { return usingRenderTarget_; }
  RenderTarget* renderTarget() const { return renderTarget_.get(); }
  int32_t configKind() const { return configKind_; }
  int32_t chosenConfig(int i) const { return chosenConfig_[i]; }
  int32_t antialiasLevel() const { return antialiasLevel_; }
  /// Framebuffer pixels a target's pixel along each side: 2 where the bound
  /// target draws at twice its size, else 1.
  float viewportScale() const { return viewportScale_; }
  /// The viewport last set, framebuffer pixels.
  const GlRect& viewport() const { return viewport_; }
  int32_t levelInUse() const { return levelInUse_; }
  bool keepsContents() const { return keepsContents_; }
  void setKeepsContents(bool k) { keepsContents_ = k; }
  const DisplayConfiguration& configuration() const { return configuration_; }
  uint32_t boundFramebuffer() const { return boundFramebuffer_; }
  uint32_t dirtyState() const { return dirtyState_; }
  const GlRect& scissor() const { return scissor_; }
  /// The scissor is on and encloses nothing: no draw can show.
  bool scissorEmpty() const { return scissorEnabled_ && scissorEmpty_; }
  size_t pooledTargets() const { return renderTargetPool_.size(); }

  /// The lock every GL user of this surface holds while it works (the
  /// display itself, its renderer, a Stage3D layer and its device); it
  /// records who used the GL last and for what (0 set-up or release, 1 the
  /// renderer's frame, 4 rendering and presenting, 5 3D drawing, 14
  /// describing the renderer, 16 the scratch texture).
  GlUsageLock& usageLock() { return usageLock_; }
  /// Records `user` and `usage` under the lock.
  void takeUsage(const void* user, int32_t usage) {
    ScopedCriticalSection hold(usageLock_);
    usageLock_.take(usage, user);
  }

 protected:
  /// Whether the back buffer's pixels can be read back.
  virtual bool hasPixelReader() { return false; }
  /// Reads the whole back buffer into `destination` (its rows top first,
  /// `stride` bytes apart, as premultiplied BGRA words); context current.
  virtual bool readBackingPixels(uint8_t* destination, int32_t stride) {
    (void)destination, (void)stride;
    return false;
  }
  /// Rows of the bound framebuffer's (0, 0, `width`, `height`), GL's
  /// bottom-up rows, into `destination` from its last row up as BGRA
  /// words; false on a GL error.
  bool readBoundFramebuffer(uint8_t* destination, int32_t stride, int32_t width, int32_t height);
  /// A plane came, went or moved.
  virtual void planesChanged() {}
  /// The mode's two present steps.
  virtual bool presentPlanes() { return true; }
  virtual bool presentBackBuffer() { return true; }

  GlDisplayOwner* owner_;
  std::unique_ptr<GLPlatform> platformGl_;
  DisplayConfiguration configuration_{};
  std::unique_ptr<RenderTarget> renderTarget_;
  bool needsRenderTarget_ = false;
  bool usingRenderTarget_ = false;
  /// The render target draws the screen's frame at twice its size (the
  /// level's mode super-samples): it draws into a plain drawable.
  bool superSampledScreen_ = false;
  int32_t configKind_ = -1;
  int32_t chosenConfig_[5] = {-1, -1, -1, -1, -1};
  FramebufferConfig chosenConfigRecords_[5]{};
  int32_t antialiasLevel_ = 0;
  int32_t levelInUse_ = 0;
  bool keepsContents_ = false;
  bool coverageSampling_ = false;
  float projection_[4] = {0, 0, -1, 1};
  int32_t width_ = 0, height_ = 0;
  int32_t logicalWidth_ = 0, logicalHeight_ = 0;
  bool scaleScissor_ = false;
  uint32_t dirtyState_ = 15;
  uint32_t boundFramebuffer_ = 0;
  float viewportScale_ = 1;
  GlRect viewport_;
  GlRect scissor_;
  bool scissorEmpty_ = false;
  bool scissorEnabled_ = false;
  std::vector<std::unique_ptr<RenderTarget>> renderTargetPool_;
  GlBlitProgramSet blitPrograms_;
  int32_t maxTextureSize_ = 0;
  int32_t textureSizeLimit_ = 0;
  int32_t rendererKind_;
  std::vector<GpuResource*> resources_;
  GlUsageLock usageLock_;
  bool toldOutOfMemory_ = false;
  /// Decoder threads show frames (and so planes) while the player's draws.
  mutable std::mutex planesLock_;
  std::vector<GlVideoSurface*> planes_;
  /// Every video surface made here, detached when the context goes first.
  std::vector<GlVideoSurface*> videoSurfaces_;

 private:
  void setProjection();
  void stopOnce();
  void detachVideoSurfaces();
  std::vector<GlVideoSurface*> planesNow() const;
};

/// A display context for rendering mode 3 or 4, initialised; null with a
/// line for the log when none can be made (no platform GL object, no
/// configuration, an incomplete framebuffer): the caller renders on the CPU.
/// The GL modes' video texture: null without flag 0x1000, for a side not
/// above zero, or when its planes or textures cannot be made; otherwise
/// registered with `display`'s resources.
std::unique_ptr<GlVideoFrameTextures> makeVideoFrameTextures(GlDisplayContext& display, int32_t width, int32_t height,
                                                             uint32_t flags);

std::unique_ptr<GlDisplayContext> openGlDisplayContext(int32_t mode, GlDisplayOwner* owner, int32_t width,
                                                       int32_t height, std::string& log);

/// The rendering mode a descriptor's renderMode gives: "direct" 4, "gpu" 3,
/// anything else 1.
int32_t renderingModeFor(const std::string& renderMode);

}  // namespace qz::gl
