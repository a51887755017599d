#pragma once
// Video decoded on the CPU reaches the GL display contexts as planes of
// luminance and chroma, or as RGB pixels, held here in GL textures:
//
// - GlVideoPlaneStore: the CPU planes (32-byte aligned, filled with 127 so
//   unwritten chroma is neutral) and their textures. YUV 4:2:0 is two
//   planes: luminance (with alpha interleaved when the frame has an alpha
//   plane) and the two chroma components interleaved at half size.
// - GlVideoFrameTextures: the store a display context hands a decoder; the
//   renderer binds its planes and converts them with blit program 9 (or 1
//   for RGBA). A GPU resource: a lost context keeps the CPU planes.
// - GlVideoPlaneTextures: the same store for one frame slot of a video
//   surface, guarded by a mutex (the decoder thread writes while the
//   player thread uploads).
// - GlVideoFrameBuffer: a double-buffered CPU RGBA frame drawn over the
//   stage in up to four rectangle pairs.
// - GlVideoTextureRenderer: converts the current slot's frame into one RGBA
//   texture through a framebuffer, so the renderer samples it like a bitmap.
//
// GL calls only on the player's thread with the context current.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "render/driver/VideoSurface.h"
#include "render/gl/BlitPrograms.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"

namespace qz::gl {

class GLPlatform;

/// One decoded picture's planes as a decoder hands them over.
struct VideoPlaneRecord {
  const uint8_t* luma = nullptr;
  const uint8_t* firstChroma = nullptr;   ///< Cb
  const uint8_t* secondChroma = nullptr;  ///< Cr
  const uint8_t* alpha = nullptr;         ///< Only for frames made with kVideoAlphaPlane.
};

/// Creation flag: the frame carries an alpha plane.
inline constexpr uint32_t kVideoAlphaPlane = 0x8000;

class GlVideoPlaneStore {
 public:
  enum Format : int32_t { kRgba = 1, kYuv420 = 3 };
  static constexpr int32_t kMaxPlanes = 3;
  static constexpr int32_t kPlanePadding = 34;

  struct Plane {
    uint32_t texture = 0;
    int32_t width = 0, height = 0;
    uint32_t glFormat = 0;
    int32_t bytesPerTexel = 0;
    int32_t stride = 0;            ///< Row stride in bytes.
    std::unique_ptr<uint8_t[]> raw;  ///< The allocation.
    uint8_t* pixels = nullptr;     ///< 32-byte aligned inside `raw`.
  };

  /// `platform` (not owned, may be null) says whether textures must be
  /// powers of two.
  GlVideoPlaneStore(const GLPlatform* platform, int32_t width, int32_t height, uint32_t flags);
  virtual ~GlVideoPlaneStore();
  GlVideoPlaneStore(const GlVideoPlaneStore&) = delete;
  GlVideoPlaneStore& operator=(const GlVideoPlaneStore&) = delete;

  /// Texture size and the planes' buffers; nothing when they exist.
  void allocatePlanes();
  /// The planes' GL textures; nothing once made. False on a GL error.
  virtual bool createTextures();
  /// Every plane's buffer into its texture; false at the first GL error.
  bool uploadPlanes();
  /// Plane i on unit `firstUnit` + i, uploaded first when written since.
  /// `quality` 2 makes the next bind filter linearly, others nearest.
  bool bindPlanes(int32_t firstUnit, int32_t quality);
  void unbindPlanes(int32_t firstUnit);
  /// The filter of the next bind (GL_NEAREST or GL_LINEAR).
  void setFilter(uint32_t filter) { filter_ = filter; }
  /// Deletes the textures; the buffers stay (and are uploaded again).
  void releaseTextures();
  /// Rows [first, first + count) of a YUV picture; strides in bytes.
  void writeYuvRows(const VideoPlaneRecord& frame, int32_t first, int32_t count, int32_t lumaStride,
                    int32_t chromaStride, int32_t alphaStride);
  /// Every frame row of 32-bit (or, `threeBytePixels`, 24-bit) pixels.
  void writeRgbRows(const uint8_t* pixels, int32_t stride, bool threeBytePixels);
  /// The store holds RGBA from now on (one plane of the texture size).
  void switchToRgba();
  /// The platform of the display the store now belongs to (its textures
  /// were released with the last one's).
  void setPlatform(const GLPlatform* platform) { platform_ = platform; }

  int32_t frameWidth() const { return frameWidth_; }
  int32_t frameHeight() const { return frameHeight_; }
  int32_t frameFormat() const { return frameFormat_; }
  int32_t textureWidth() const { return textureWidth_; }
  int32_t textureHeight() const { return textureHeight_; }
  float texelScaleX() const { return texelScale_[0]; }
  float texelScaleY() const { return texelScale_[1]; }
  int32_t planeCount() const { return planeCount_; }
  const Plane& plane(int32_t i) const { return planes_[i]; }
  bool texturesCreated() const { return texturesCreated_; }
  bool planesDirty() const { return planesDirty_; }
  bool hasAlphaPlane() const { return (flags_ & kVideoAlphaPlane) != 0 && frameFormat_ == kYuv420; }
  /// Blit program type: 1 for RGBA (red and blue exchanged), 9 for YUV.
  int32_t programType() const { return frameFormat_ == kRgba ? 1 : 9; }

 protected:
  void freePlanes();
  /// Whether texels are defined from the buffers (plane textures) or set
  /// to 127 row by row (frame textures).
  virtual bool definesFromBuffers() const { return true; }

  const GLPlatform* platform_;
  int32_t frameWidth_, frameHeight_;
  int32_t frameFormat_ = kYuv420;
  int32_t textureWidth_ = 0, textureHeight_ = 0;
  float texelScale_[2] = {0, 0};
  Plane planes_[kMaxPlanes];
  int32_t planeCount_ = 0;
  bool texturesCreated_ = false;
  bool planesDirty_ = false;
  uint32_t filter_;
  uint32_t textureFlagsBase_ = 0x40;
  uint32_t flags_;
};

/// The video texture a display context creates for a decoder.
class GlVideoFrameTextures : public GlVideoPlaneStore, public GpuResource, public TextureSource {
 public:
  /// Registers with `display`'s resources (not owned; outlives this).
  GlVideoFrameTextures(GlDisplayContext& display, int32_t width, int32_t height, uint32_t flags);
  ~GlVideoFrameTextures() override;

  /// Planes and textures; false when they cannot be made.
  bool setUp();
  bool createTextures() override;
  void switchToRgba() {
    GlVideoPlaneStore::switchToRgba();
    createTextures();
  }

  // The texture interface the renderer samples through.
  void textureScale(float& sx, float& sy) const { sx = texelScale_[0], sy = texelScale_[1]; }
  bool bind(int32_t unit, int32_t quality) { return bindPlanes(unit, quality); }
  void unbind(int32_t unit) { unbindPlanes(unit); }
  int32_t width() const { return frameWidth_; }
  int32_t height() const { return frameHeight_; }
  uint32_t textureFlags() const { return textureFlagsBase_ | (hasAlphaPlane() ? 20u : 8u); }

  // The same as the renderer's bitmap paint samples it: the planes on units
  // `unit` and up, filtered linearly only when this draw is smoothed (filter
  // mode 2), not from the bind before.
  bool bind(GlDisplayListRenderer&, int32_t unit, int32_t, int32_t filterMode) override {
    setFilter(filterMode == 2 ? 0x2601u : 0x2600u);  // GL_LINEAR, GL_NEAREST
    return bindPlanes(unit, filterMode == 2 ? 2 : 1);
  }
  void unbind(GlDisplayListRenderer&, int32_t unit) override { unbindPlanes(unit); }
  int32_t allocWidth() const override { return textureWidth_; }
  int32_t allocHeight() const override { return textureHeight_; }
  int32_t contentWidth() const override { return frameWidth_; }
  int32_t contentHeight() const override { return frameHeight_; }
  uint32_t flags(GlDisplayListRenderer&) const override { return textureFlags(); }

  void release() override;
  bool restore() override;
  uint64_t gpuByteSize() const override { return uint64_t(frameWidth_) * uint64_t(frameHeight_) * 3 / 2; }

 protected:
  bool definesFromBuffers() const override { return false; }

 private:
  GlDisplayContext& display_;
};

class GlVideoTextureRenderer;

/// One frame slot's planes; writers lock it, the player thread uploads
/// under the same lock. A buffer of a GL video surface's ring.
class GlVideoPlaneTextures : public GlVideoPlaneStore, public VideoRingBuffer {
 public:
  GlVideoPlaneTextures(GlVideoTextureRenderer* owner, const GLPlatform* platform, int32_t width, int32_t height);

  /// Takes the mutex for a writer of `frame` (recorded).
  void lock(const void* frame);
  void unlock();
  bool locked() const { return locked_; }
  const void* lockedFrame() const { return lockedFrame_; }
  /// A new frame size: new planes, textures made again on the next bind.
  void resize(int32_t width, int32_t height);
  std::mutex& mutex() { return mutex_; }

  int32_t bufferWidth() const override { return frameWidth_; }
  int32_t bufferHeight() const override { return frameHeight_; }
  bool resizeBuffer(int32_t width, int32_t height) override {
    resize(width, height);
    return true;
  }

 private:
  std::mutex mutex_;
  GlVideoTextureRenderer* owner_;  ///< Not owned.
  const void* lockedFrame_ = nullptr;
  bool locked_ = false;
};

/// A rectangle of pixel edges, as the decoder and the stage give them.
struct VideoRect {
  int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

class GlVideoFrameBuffer {
 public:
  static constexpr int32_t kMaxRects = 4;
  GlVideoFrameBuffer() = default;
  ~GlVideoFrameBuffer();

  void setSize(int32_t width, int32_t height);
  /// The hidden buffer's pixel at `rect`'s top-left and its stride, for a
  /// decoder to write into (made at the requested size when smaller).
  /// Null for a rectangle that does not lie inside the frame.
  uint8_t* pixelsFor(const VideoRect& rect, int32_t& stride);
  /// The written buffer is shown from now on with `count` rectangle pairs
  /// (at most four: more are ignored).
  void commit(const VideoRect* sources, const VideoRect* destinations, int32_t count);
  void clear();
  /// One quad per rectangle pair, blended over what is drawn (or beneath
  /// it). Player thread.
  void draw(float offsetX, float offsetY, GlBlitProgramSet& programs, const float projection[4],
            GlBlitProgramSet::Blend blend = GlBlitProgramSet::Blend::kOver);
  /// Whether rectangles are shown.
  bool hasRects();
  /// Whether a committed frame has not been drawn yet.
  bool changed();
  /// Deletes the textures (the pixels stay).
  void releaseGl();
  int32_t rectCount() const { return rectCount_; }
  int32_t shownBuffer() const { return shownBuffer_; }

 private:
  struct Buffer {
    std::vector<uint8_t> pixels;
    bool sizeChanged = false;
    bool dirty = false;
    int32_t width = 0, height = 0, stride = 0;
    uint32_t texture = 0;
  };
  Buffer buffers_[2];
  int32_t shownBuffer_ = 0;
  int32_t rectCount_ = 0;
  VideoRect sources_[kMaxRects], destinations_[kMaxRects];
  int32_t requestedWidth_ = 0, requestedHeight_ = 0;
  std::mutex mutex_;
};

class GlVideoTextureRenderer {
 public:
  static constexpr int32_t kSlots = 24;
  /// `display` (not owned) gives the platform and the viewport state.
  explicit GlVideoTextureRenderer(GlDisplayContext& display);
  ~GlVideoTextureRenderer();
  /// The surface moved to another display (its GL objects went with the
  /// last one's): the slots take its platform.
  void setDisplay(GlDisplayContext& display);

  /// Plane textures for frame slot `index` of the frame's size; false for a
  /// slot out of range.
  bool createSlot(int32_t index, int32_t width, int32_t height);
  void destroySlot(int32_t index);
  /// Slot `index` shows `planes`, which another owns (a surface's ring
  /// buffer) and which stays alive until `detachSlot`.
  void attachSlot(int32_t index, GlVideoPlaneTextures* planes);
  /// The slot's textures go and the slot forgets its planes (deleted only
  /// when the slot made them).
  void detachSlot(int32_t index);
  GlVideoPlaneTextures* slot(int32_t index) const;
  /// The slot shown from now on; its next conversion runs.
  void selectSlot(int32_t index);
  /// A new frame arrived: the next conversion runs.
  void markStale() { renderStale_ = true; }
  /// Converts the current slot's YUV frame into `renderedTexture` with
  /// `colour`'s matrix and black level. False when there is nothing to
  /// convert into or GL objects cannot be made.
  bool renderToTexture(const PlaneColourRecord& colour, int32_t quality);
  /// The converted texture on `unit`, else the current slot's first plane.
  uint32_t currentTexture(int32_t unit);
  uint32_t currentTarget() const { return 0x0DE1; }  // GL_TEXTURE_2D
  void releaseGl();

  uint32_t renderedTexture() const { return renderedTexture_; }
  int32_t renderedWidth() const { return renderedWidth_; }
  int32_t renderedHeight() const { return renderedHeight_; }

 private:
  GlDisplayContext* display_;
  int32_t renderedWidth_ = 0, renderedHeight_ = 0;
  int32_t width_ = 0, height_ = 0;
  std::unique_ptr<GlBlitProgramSet> programs_;
  uint32_t renderedTexture_ = 0, framebuffer_ = 0;
  bool renderStale_ = true;
  GlVideoPlaneTextures* slots_[kSlots] = {};
  std::unique_ptr<GlVideoPlaneTextures> owned_[kSlots];
  int32_t currentSlot_ = -1;
  int32_t slotCount_ = 0;
};

}  // namespace qz::gl
