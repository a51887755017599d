#pragma once
// The OpenGL ES half of the 3D device: finds what the GPU can do and fixes the profile, keeps a cache of the GL
// state it last set, gives textures, buffers and programs their GL storage, and carries out the validated clears
// and draws into an offscreen back buffer (with multisampling and depth/stencil) or into textures.
//
// Every GL sequence runs between the layer's `acquire` and `releaseAcquire`, which say whether GL may be used now
// and whether another GL user came in between (then the whole state cache is forgotten). Player thread only.
// The header names no GL type: GL names are plain integers.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu3d/Device3D.h"
#include "render/driver/Stage3DDeviceInterface.h"
#include "gpu3d/ZeklGlsl.h"

#include "platform/eagl/EaglContext.h"

namespace qz::gl {
class ShareGroupUploadContext;
}

namespace qz::gpu3d {

class GlDevice3D;
class GlslProgram;

/// A layer over the calling thread's current context that shows nothing: headless runs, tests, benchmarks. Its
/// upload context is made in that context's share group on first use.
class OffscreenStage3DLayer : public Stage3DDeviceInterface {
 public:
  explicit OffscreenStage3DLayer(int apiLevel);
  ~OffscreenStage3DLayer() override;
  bool acquire(bool& forced) override;
  UploadContext3D* uploadContext() override;
  /// Lets the device submit from a worker thread: the calling thread's current context moves between the
  /// player's thread and the worker. Before the device is made.
  void enableThreadedSubmission();
  eagl::Context* movableContext() override { return context_; }
  int apiLevel() const override { return apiLevel_; }
  bool present(const Stage3DFrame&) override {
    ++presents;
    return true;
  }
  /// Another GL user touched the context: the next acquire reports it.
  void markForeignUse() { foreign_ = true; }
  /// Refuses GL from now on (a lost or background context), upload workers' included. Any thread: the
  /// submission worker reads it at every acquire.
  void setUsable(bool usable);
  /// Upload workers' runs through the upload context so far.
  int uploadRuns() const;
  int presents = 0;

 private:
  std::unique_ptr<gl::ShareGroupUploadContext> upload_;
  eagl::Context* context_ = nullptr;  ///< With threaded submission: the context that moves (not owned).
  int apiLevel_;
  bool foreign_ = true;
  std::atomic<bool> usable_{true};
};

/// What `initialize` reads of the GL (kept apart so the profile choice can be tested without a GPU).
struct GlCapabilities3D {
  std::string vendor, renderer, extensions;
  int apiLevel = 2;
  int32_t maxTextureSize = 0;
  int32_t maxCubeMapSize = 0;
  int32_t maxRenderbufferSize = 0;
  int32_t maxViewport[2] = {0, 0};
  int32_t maxVertexUniformVectors = 0;
  int32_t maxFragmentUniformVectors = 0;
  int32_t maxVertexAttribs = 0;
  bool hasExtension(const char* name) const;
};

/// GPU quirks found from the vendor and renderer strings.
struct GlQuirks3D {
  bool cubeFlush = false;
  bool tileBased = false;
  bool cubeMip = false;
  bool adreno = false;  ///< Client-memory buffers instead of GL buffers.
  ZeklGlslDevice zekl;  ///< What the ZEKL translation works around.
};

/// The profile `initialize` settles on: `requested` (-1 to choose) checked against the capabilities; -2 when the
/// device must be refused.
int32_t chooseProfile3D(const GlCapabilities3D& caps, int32_t requested);
GlQuirks3D detectQuirks3D(const GlCapabilities3D& caps);
/// The compressed-format word: 0x01 DXT1, 0x04 PVRTC RGB, 0x08 ETC2 RGB, 0x10 DXT5, 0x40 PVRTC RGBA, 0x80 ETC2 RGBA.
uint32_t compressedFormatWord3D(const GlCapabilities3D& caps);

/// GL internal format, pixel format and type of a texture format (0s: not supported).
struct GlFormat3D {
  uint32_t internalFormat = 0, format = 0, type = 0;
};

class GlProgram3D final : public DeviceProgram {
 public:
  explicit GlProgram3D(GlDevice3D* device);
  ~GlProgram3D() override;
  void deviceGone() override;
  bool hasGlProgram() const { return program_ != nullptr; }
  GlslProgram* glProgram() const { return program_.get(); }
  /// GL attribute location per attribute register (-1 unused), uniform location per constant register.
  int32_t attributeLocation(int reg) const { return attributeLocations_[reg]; }
  const int32_t* vertexLocations() const { return vertexLocations_; }
  const int32_t* fragmentLocations() const { return fragmentLocations_; }
  bool vertexArray() const { return vertexArray_; }
  /// The constants last sent (changes only are uploaded). Written by the submission worker: on lines of their
  /// own, apart from what the player's thread reads when it validates a draw.
  alignas(64) float sentVertex[250][4];
  float sentFragment[200][4];
  bool sentValid = false;
  float sentYflip = 0;

 protected:
  bool uploadPlatform(const uint8_t* vertex, size_t vertexLength, const uint8_t* fragment, size_t fragmentLength,
                      ZeklValidationError& record) override;
  void discardPlatform() override { releaseGl(); }

 private:
  void releaseGl();
  GlDevice3D* gl_;
  std::unique_ptr<GlslProgram> program_;
  int32_t attributeLocations_[16];
  int32_t vertexLocations_[250];
  int32_t fragmentLocations_[200];
  bool vertexArray_ = false;
};

/// GL storage shared by the three texture kinds.
struct GlTextureStorage3D {
  uint32_t name = 0;
  GlFormat3D format;
  uint64_t cachedSampler = ~uint64_t(0);  ///< Sampler word last applied; reset at every storage change.
  bool mipmapsStale = false;
};

class GlTexture3D final : public DeviceTexture {
 public:
  GlTexture3D(GlDevice3D* device, uint32_t width, uint32_t height, int format, int streamingLevels);
  ~GlTexture3D() override;
  void deviceGone() override;
  /// Creates the GL storage with every level; false when the format has no GL form or GL fails.
  bool allocate();
  GlTextureStorage3D& storage() { return gl_; }

 protected:
  bool storeLevel(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
                  uint32_t height, bool bottomUp) override;
  bool storeCompressed(int face, int level, const uint8_t* data, size_t size) override;
  bool storeLevelOnWorker(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                          uint32_t width, uint32_t height) override;
  void storageChangedOnWorker() override;

 private:
  GlDevice3D* device3D_;
  GlTextureStorage3D gl_;
};

class GlCubeTexture3D final : public DeviceCubeTexture {
 public:
  GlCubeTexture3D(GlDevice3D* device, uint32_t size, int format, int streamingLevels);
  ~GlCubeTexture3D() override;
  void deviceGone() override;
  bool allocate();
  GlTextureStorage3D& storage() { return gl_; }
  /// Top levels dropped to fit the device's cube limit.
  int levelOffset() const { return levelOffset_; }

 protected:
  bool storeLevel(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
                  uint32_t height, bool bottomUp) override;
  bool storeCompressed(int face, int level, const uint8_t* data, size_t size) override;
  /// Cubes take no asynchronous pixel uploads.
  bool storeLevelOnWorker(int, int, const uint8_t*, int32_t, int, uint32_t, uint32_t) override { return false; }

 private:
  GlDevice3D* device3D_;
  GlTextureStorage3D gl_;
  int levelOffset_ = 0;
};

class GlRectangleTexture3D final : public DeviceRectangleTexture {
 public:
  GlRectangleTexture3D(GlDevice3D* device, uint32_t width, uint32_t height, int format);
  ~GlRectangleTexture3D() override;
  void deviceGone() override;
  bool allocate();
  GlTextureStorage3D& storage() { return gl_; }

 protected:
  bool storeLevel(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
                  uint32_t height, bool bottomUp) override;
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return false; }
  bool storeLevelOnWorker(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                          uint32_t width, uint32_t height) override;
  void storageChangedOnWorker() override;

 private:
  GlDevice3D* device3D_;
  GlTextureStorage3D gl_;
};

class GlVideoTexture3D final : public DeviceVideoTexture {
 public:
  explicit GlVideoTexture3D(GlDevice3D* device);
  ~GlVideoTexture3D() override;
  void deviceGone() override;
  bool allocate();
  GlTextureStorage3D& storage() { return gl_; }

 protected:
  bool storeLevel(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
                  uint32_t height, bool bottomUp) override;
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return false; }
  bool resizeStorage() override;

 private:
  GlDevice3D* device3D_;
  GlTextureStorage3D gl_;
};

/// Vertex and index storage: a GL buffer, or client memory where the device does not use GL buffers. Small
/// buffers on tile-based GPUs keep a shadow copy and send it at the next draw.
struct GlBufferStorage3D {
  uint32_t name = 0;
  std::vector<uint8_t> memory;  ///< The shadow copy in GL mode, the data itself otherwise.
  bool glBuffer = true;
  bool shadowed = false;
  uint64_t pending = 0;  ///< Bytes of the shadow from 0 not yet sent.
};

class GlIndexBuffer3D final : public DeviceIndexBuffer {
 public:
  GlIndexBuffer3D(GlDevice3D* device, uint32_t count, bool dynamic);
  ~GlIndexBuffer3D() override;
  void deviceGone() override;
  bool allocate();
  GlBufferStorage3D& storage() { return gl_; }

 protected:
  bool storeIndices(const uint16_t* indices, uint32_t first, uint32_t count) override;

 private:
  GlDevice3D* device3D_;
  GlBufferStorage3D gl_;
};

class GlVertexBuffer3D final : public DeviceVertexBuffer {
 public:
  GlVertexBuffer3D(GlDevice3D* device, uint32_t vertices, uint32_t data32, bool dynamic, uint32_t instances);
  ~GlVertexBuffer3D() override;
  void deviceGone() override;
  bool allocate();
  GlBufferStorage3D& storage() { return gl_; }

 protected:
  bool storeVertices(const uint8_t* data, uint32_t first, uint32_t count) override;

 private:
  GlDevice3D* device3D_;
  GlBufferStorage3D gl_;
};

/// The framebuffers of one device: the back buffer (an offscreen one with colour texture, optional multisample
/// colour renderbuffer and depth/stencil, or the layer's own framebuffer) and the framebuffer that textures are
/// attached to for render to texture.
class GlRenderTargets3D final : public Stage3DRenderTargets {
 public:
  explicit GlRenderTargets3D(GlDevice3D* device) : device_(device) {}
  ~GlRenderTargets3D() override;
  /// Later configurations make the layer's framebuffer the back buffer where the layer has one (set by the
  /// device). Off by default: the back buffer is offscreen and presented as a texture.
  bool nativeWanted = false;
  /// The back buffer is the layer's framebuffer.
  bool native() const { return native_; }
  /// The samples the layer's framebuffer was asked for (native only).
  int32_t nativeSamples() const { return nativeSamples_; }
  bool readBackRows(uint32_t* pixels, int32_t width, int32_t height, int32_t stride, bool opaque) override;
  /// Sizes rounded as `create` would round them (powers of two where the layer needs them, else multiples of 32).
  void roundedSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight) const;
  bool configure(int32_t width, int32_t height, int32_t antialias, bool depth);
  /// Binds the back buffer, or the texture targets of `c`, as the draw target.
  bool bind(const Device3DCommand& c);
  /// `bind` of the back buffer would do nothing: it is bound (`boundFramebuffer` is the GL cache's) and nothing
  /// waits to be resolved. Checked before every draw without a call.
  bool backBufferBound(uint32_t boundFramebuffer) const {
    const bool bound = native_ ? boundFramebuffer == nativeFramebuffer_ : framebuffer_ && boundFramebuffer == framebuffer_;
    return bound && !firstBind_ && !pendingAny_;
  }
  /// The back buffer's visible pixels, top row first, 0xAARRGGBB.
  bool readBack(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
  /// Resolves multisampling into the colour texture (before present and read-back).
  void resolve();
  /// Resolves multisampled drawing into textures into them (before they are sampled, presented or replaced).
  void resolveTextures();
  /// True while `texture` (a GL name) has multisampled drawing not yet resolved into it.
  bool resolvePending(uint32_t texture) const;
  /// A texture is being deleted: forget it as an attachment and as a resolve target.
  void dropTexture(uint32_t texture);
  void release();
  uint32_t colourTexture() const { return colour_; }
  int32_t samples() const { return samples_; }
  int32_t visibleWidth() const { return visibleWidth_; }
  int32_t visibleHeight() const { return visibleHeight_; }
  int32_t configuredWidth() const { return width_; }
  int32_t configuredHeight() const { return height_; }
  bool hasStencil() const { return depthStencil_ != 0 || stencil_ != 0; }
  /// Round sizes to multiples of 32 (set by the device).
  bool roundTo32 = true;

 private:
  bool create(int32_t width, int32_t height, int32_t antialias, bool depth);
  bool createNative(int32_t width, int32_t height, int32_t antialias, bool depth);
  bool useNative() const;
  GlDevice3D* device_;
  bool native_ = false;
  uint32_t nativeFramebuffer_ = 0;  ///< The layer's, as bound (not owned).
  int32_t nativeSamples_ = 0;
  uint32_t framebuffer_ = 0, colour_ = 0, multisample_ = 0, depthStencil_ = 0, depth_ = 0, stencil_ = 0;
  uint32_t resolveFramebuffer_ = 0;
  int32_t samples_ = 0;
  int32_t width_ = 0, height_ = 0, antialias_ = -1;
  bool depthWanted_ = false;
  int32_t visibleWidth_ = 0, visibleHeight_ = 0;
  bool firstBind_ = true;
  // Render to texture: one framebuffer, textures attached to it, its own depth/stencil of the target's size.
  uint32_t textureFramebuffer_ = 0, textureDepthStencil_ = 0;
  int32_t textureDepthWidth_ = 0, textureDepthHeight_ = 0;
  uint32_t attached_[4] = {0, 0, 0, 0};
  uint32_t attachedTargets_[4] = {0, 0, 0, 0};
  // Multisampled render to texture (OpenGL ES 3): drawing goes to renderbuffers that are resolved into the
  // textures, through a single-sampled renderbuffer of the same format (a multisampled blit must not convert).
  bool bindMultisampled(const Device3DCommand& c, int32_t samples);
  uint32_t msaaFramebuffer_ = 0, msaaColour_[4] = {0, 0, 0, 0}, msaaDepth_ = 0;
  uint32_t resolveColour_ = 0, resolveRead_ = 0, resolveDraw_ = 0;
  int32_t msaaWidth_ = 0, msaaHeight_ = 0, msaaSamples_ = 0;
  struct PendingResolve {
    uint32_t texture = 0, target = 0;
  };
  PendingResolve pending_[4];
  bool pendingAny_ = false;
};

class GlDevice3D : public Device3D, private eagl::ContextLender {
 public:
  GlDevice3D(Stage3DDeviceInterface* layer, int32_t profile, int32_t appVersion);
  ~GlDevice3D() override;

  bool initialize() override;
  std::string driverInfo() const override;

  DeviceTexture* createTexture(uint32_t width, uint32_t height, int format, bool renderTarget,
                               int streamingLevels) override;
  DeviceCubeTexture* createCubeTexture(uint32_t size, int format, bool renderTarget, int streamingLevels) override;
  DeviceVideoTexture* createVideoTexture() override;
  DeviceRectangleTexture* createRectangleTexture(uint32_t width, uint32_t height, int format,
                                                 bool renderTarget) override;
  DeviceProgram* createProgram() override;
  DeviceIndexBuffer* createIndexBuffer(uint32_t count, bool dynamic) override;
  DeviceVertexBuffer* createVertexBuffer(uint32_t vertices, uint32_t data32, bool dynamic,
                                         uint32_t instancesPerElement) override;
  int32_t maxTextureSize() const override;
  int32_t maxBackBufferDimension() const override { return maxSize_ ? maxSize_ : 2048; }
  uint32_t compressedFormats() const override { return compressedFormats_; }
  UploadContext3D* uploadContext() override { return layer_ ? layer_->uploadContext() : nullptr; }
  bool presentsDirectly() const override { return layer_ && layer_->presentsDirectly(); }
  void setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) override {
    if (layer_) layer_->setStageRect(xmin, xmax, ymin, ymax);
  }

  Stage3DDeviceInterface* layer() const { return layer_; }
  /// Back buffers configured from now on are the layer's framebuffer where it has one.
  void useLayerFramebuffer(bool use) { targets_->nativeWanted = use; }
  /// The layer's copy of the back buffer into a 32-bit surface, after the checks of a read-back; false when it
  /// could not be made.
  bool drawToBitmapData(bitmap::BitmapSurface& surface, Device3DErrors* errors);
  using Device3D::drawToBitmapData;
  int apiLevel() const { return apiLevel_; }
  const GlCapabilities3D& capabilities() const { return caps_; }
  const GlQuirks3D& quirks() const { return quirks_; }
  /// Replaces the detected quirks (tests of the other GPUs' paths); before any buffer is made.
  void overrideQuirks(const GlQuirks3D& quirks) {
    quirks_ = quirks;
    glBuffers_ = !quirks.adreno;
  }
  bool usesGlBuffers() const { return glBuffers_; }
  int32_t maxCubeSize() const { return maxCubeSize_; }
  /// Lowers the cube limit (tests of cubes larger than the GPU takes); before cubes are made.
  void limitCubeSize(int32_t size) { maxCubeSize_ = std::min(maxCubeSize_, size); }
  /// The GL form of a texture format (compressed formats by the chosen encoding); zeros when unsupported.
  GlFormat3D glFormat(int format, uint8_t encoding) const;
  GlRenderTargets3D& renderTargets() { return *targets_; }
  /// bgra textures are stored and uploaded as BGRA (the GL has a BGRA8888 texture format): bitmaps need no swap.
  bool bgraTextures() const { return bgraTextures_; }
  /// A buffer for converted pixels, kept between uploads.
  std::vector<uint8_t>& scratch() { return scratch_; }

  /// Enters GL use (the layer's acquire); false when GL may not be used. Forgets the cache when forced.
  bool enterGl();
  void leaveGl();

  /// The GL state cache (defined in GlDevice3D.cpp); resources forget what they change behind it.
  struct Cache;
  Cache& cache() { return *cache_; }
  void forgetBoundBuffers();
  void forgetTexture(uint32_t name);
  /// Texture unit 0 is active and its binding unknown (uploads and storage creation bind there).
  void forgetUnitZero();
  void forgetProgram();
  void forgetFramebuffer();

 protected:
  bool execute(const Device3DCommand& command) override;
  bool configurePlatform(const Device3DCommand::Target& target) override;
  bool presentPlatform() override;
  bool readBackPlatform(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override;
  void programChanged() override {}
  bool takeSubmissionContext() override;
  void releaseSubmissionContext() override;
  bool queueAllowed() override { return layer_ && layer_->workAllowed(); }

 private:
  /// The layer's context lent to the submission worker is wanted back on the player's thread.
  void reclaim() override { reclaimSubmissionContext(); }
  bool clearTarget(const Device3DCommand& c, bool toTexture);
  bool drawCommand(const Device3DCommand& c, bool toTexture);
  void applySampler(GlTextureStorage3D& t, uint32_t target, uint64_t state, bool cube);

  Stage3DDeviceInterface* layer_;
  GlCapabilities3D caps_;
  GlQuirks3D quirks_;
  int apiLevel_ = 2;
  int32_t maxSize_ = 0, maxCubeSize_ = 0;
  uint32_t compressedFormats_ = 0;
  bool glBuffers_ = true;
  bool bgraTextures_ = false;
  std::vector<uint8_t> scratch_;
  bool initialised_ = false;
  bool contextFailed_ = false;
  uint64_t glEntries_ = 0;  ///< GL entries so far (of whichever thread holds the context).
  std::unique_ptr<Cache> cache_;
  std::unique_ptr<GlRenderTargets3D> targets_;
};

}  // namespace qz::gpu3d
