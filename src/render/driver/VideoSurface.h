#pragma once
// Video surfaces: one rectangle of moving pictures composited with the
// stage outside the display list.
//
// VideoSurface, the base both renderers share, keeps the colour conversion
// (matrix, range, the YUV-to-RGB matrix and black level the GPU programs
// take), the current one of 24 frame slots and its size, and the geometry:
// from the viewport, insets, zoom, pan, z-order and the visible area it
// computes which part of the picture shows where, and applies it only when
// that changed.
//
// BufferedVideoSurface keeps a ring of up to 24 frame buffers that decoders
// take, fill and present in turn (FrameRingSurface chooses them), each
// buffer owned by the surface.
//
// SoftwareVideoSurface is the CPU path: decoded YUV 4:2:0 pictures converted
// into 32-bit frames (row bands shared with the render workers from 64 rows
// on), the current one fetched by the stage paint as a bitmap. A decoder
// thread delivers while the player's thread fetches: every operation takes
// the surface's lock, and a fetched bitmap stays alive until the next fetch
// whatever happens to its frame meanwhile.

#include <cstdint>
#include <memory>
#include <mutex>

#include "render/driver/Geometry.h"

namespace qz {

class CpuBitmapSurface;
class RenderWorkerPool;
class SoftwareVideoSurface;

/// Colour matrices of decoded video.
enum class VideoMatrix : int32_t { Bt601 = 0, Bt709 = 1, Smpte240m = 2 };

/// Which matrix a Cb-to-blue coefficient stands for; `lumaOffset` 16 marks
/// video range (the coefficient then carries the 255/224 range stretch).
VideoMatrix conversionModeFor(double cbToBlue, double lumaOffset);

/// The coefficients of a matrix at a range: what a picture's matrix id and
/// range flag are turned into.
struct VideoColorSpace {
  VideoMatrix matrix = VideoMatrix::Bt601;
  bool fullRange = true;
  double cbToBlue() const;
  double lumaOffset() const { return fullRange ? 0.0 : 16.0; }
};

/// One decoded picture: three planes, chroma at half width and height
/// (rounded up: an odd side's last sample has a chroma sample of its own).
struct YuvPlanes {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t yStride = 0;
  int32_t chromaStride = 0;
};

/// Integer tables of one matrix and range.
class YuvConversion {
 public:
  void build(VideoMatrix matrix, bool fullRange);
  VideoMatrix matrix() const { return matrix_; }
  bool fullRange() const { return fullRange_; }
  /// Opaque ARGB of one sample.
  uint32_t convert(uint8_t y, uint8_t u, uint8_t v) const;

 private:
  VideoMatrix matrix_ = VideoMatrix::Bt601;
  bool fullRange_ = true;
  bool built_ = false;
  int32_t luma_[256] = {};   // 16.16
  int32_t crToR_[256] = {};
  int32_t cbToG_[256] = {};
  int32_t crToG_[256] = {};
  int32_t cbToB_[256] = {};
};

/// Converts rows [first, end) of `planes` into `pixels` (`stride` bytes a
/// row), `width` pixels wide.
void convertYuvRows(uint32_t* pixels, int32_t stride, int32_t width, const YuvConversion& conversion,
                    const YuvPlanes& planes, int32_t first, int32_t end);

/// A decoded picture as a decoder hands it over.
struct VideoPicture {
  YuvPlanes planes;
  int32_t width = 0, height = 0;
  VideoMatrix matrix = VideoMatrix::Bt601;
  bool fullRange = true;
};

/// One buffer of a ring surface: a picture's worth of storage a decoder
/// fills. The ring reads its size and asks it to take another in place.
class VideoRingBuffer {
 public:
  virtual ~VideoRingBuffer() = default;
  virtual int32_t bufferWidth() const = 0;
  virtual int32_t bufferHeight() const = 0;
  /// Takes a new size in place; false when it cannot (the ring makes
  /// another buffer instead).
  virtual bool resizeBuffer(int32_t width, int32_t height) = 0;
};

/// One frame: a 32-bit opaque bitmap the pictures are converted into.
class SoftwareVideoFrame final : public VideoRingBuffer {
 public:
  SoftwareVideoFrame(SoftwareVideoSurface* owner, int32_t width, int32_t height);
  ~SoftwareVideoFrame() override;
  SoftwareVideoFrame(const SoftwareVideoFrame&) = delete;
  SoftwareVideoFrame& operator=(const SoftwareVideoFrame&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// A new size: a new bitmap (the old one lives on while fetched). False
  /// when a non-zero size cannot be held.
  bool setSize(int32_t width, int32_t height);
  int32_t bufferWidth() const override { return width_; }
  int32_t bufferHeight() const override { return height_; }
  bool resizeBuffer(int32_t width, int32_t height) override { return setSize(width, height); }
  bool beginFrame(int64_t timestamp);
  /// Converts rows of a begun frame (nothing without one) from planes that
  /// cover the frame's width; in any case the frame counts as converted.
  bool convertRows(const YuvPlanes& planes, int32_t first, int32_t count);
  /// The pixels at `rect`'s top-left for a decoder to write; ends the
  /// pending frame. False without pixels or for a rectangle outside.
  bool lockRows(const SRECT& rect, uint8_t** pixels, int32_t* stride);
  bool cancelFrame();
  /// Whole rows of 32-bit (or, `threeBytePixels`, 24-bit) RGB.
  bool copyRgbRows(const uint8_t* source, int32_t sourceStride, bool threeBytePixels);
  void finishFrame(int64_t timestamp);
  /// The bitmap to show; null before a size.
  std::shared_ptr<const CpuBitmapSurface> fetchBitmap();
  /// Takes the picture's size, converts it and finishes the frame.
  bool deliver(const VideoPicture& picture);

  bool framePending() const { return framePending_; }
  bool converted() const { return converted_; }
  bool markerDrawn() const { return markerDrawn_; }
  /// Workers that shared the last conversion (0: the delivering thread alone).
  int32_t lastWorkers() const { return lastWorkers_; }

 private:
  SoftwareVideoSurface* owner_;
  int32_t width_ = 0, height_ = 0;
  bool framePending_ = false, markerDrawn_ = false, converted_ = false;
  int64_t timestamp_ = 0;
  int32_t lastWorkers_ = 0;
  YuvConversion conversion_;
  std::shared_ptr<CpuBitmapSurface> bitmap_;
};

/// What the geometry reads of the stage's display, set by the owner before
/// each computation.
struct VideoDisplayState {
  bool fullScreen = false;
  /// The player's full-screen source rectangle (stage pixels); empty: none.
  SRECT fullScreenSource = emptyRect();
  /// The stage is drawn by a display-list renderer, which places it (and
  /// the viewports taken from its matrix) in screen pixels itself.
  bool stageRenderer = false;
  /// The area the video planes show in, screen pixels, and an offset
  /// added to every destination.
  SRECT area = emptyRect();
  int32_t offsetX = 0, offsetY = 0;
  /// The visible area of the view outside full screen.
  SRECT viewBounds = emptyRect();
};

/// The part of a picture shown and where: screen pixels and picture pixels.
struct VideoGeometry {
  SRECT viewport = emptyRect();
  SRECT source = emptyRect();
  bool visible = false;
};

class VideoSurface {
 public:
  static constexpr int32_t kFrames = 24;
  /// What `layoutFlags` answers: keep the area's offset (no full-screen
  /// placement), clip the source with the destination, flip the destination
  /// vertically inside the visible area, and keep the viewport's size when a
  /// full-screen source rectangle is shown.
  static constexpr int32_t kKeepOffset = 1;
  static constexpr int32_t kClipSource = 2;
  static constexpr int32_t kFlipVertically = 4;
  static constexpr int32_t kKeepSize = 0x10;
  /// Kinds: the CPU surface 0, the GPU one 2.
  static constexpr int32_t kSoftwareKind = 0;
  static constexpr int32_t kGpuKind = 2;

  VideoSurface();
  virtual ~VideoSurface();
  VideoSurface(const VideoSurface&) = delete;
  VideoSurface& operator=(const VideoSurface&) = delete;

  virtual int32_t surfaceKind() const = 0;
  /// Takes a decoded picture into frame slot `index` (made or resized to its
  /// size) and shows it from the next frame on. False for a slot out of
  /// range or a picture that cannot be held. Any thread.
  virtual bool deliverPicture(int32_t index, const VideoPicture& picture) = 0;

  /// The surface's colour space, from a picture's matrix and range; the
  /// matrix and black level follow.
  void setColorSpace(VideoMatrix matrix, bool fullRange);
  VideoColorSpace colorSpace() const;
  /// The YUV-to-RGB matrix row by row: rows red, green, blue; columns luma,
  /// Cr, Cb, each on 0..1 with chroma centred on 0 and luma less the black
  /// level. Video range carries the 255/219 and 255/224 stretches.
  void colorMatrix(float out[9]) const;
  /// 16 for video-range pictures, 0 for full range.
  float blackLevel() const;
  /// The colour spaces offered, by index 0 to 7: BT.601, BT.601 full range,
  /// BT.709, its full range, SMPTE 240M, its full range, FCC, its full
  /// range (codes 0, 16, 1, 17, 2, 18, 3, 19). False beyond.
  static bool colorSpaceAt(int32_t index, int32_t& code);

  /// The colour-space code of `setColorConversion` (0 BT.601, 1 BT.709,
  /// 2 SMPTE 240M, 3 FCC, each full range with 16 added) as a colour space
  /// 0 to 3, or -1 for any other code.
  static int32_t colorSpaceOfCode(int32_t code);
  /// A matrix and black level a decoder computed itself (null: zeros) with
  /// the code of its colour space; `colorSpaceCode` answers the space.
  void setColorConversion(const float* matrix, int32_t code, float blackLevel);
  /// The colour space a decoder gave (-1: none given).
  int32_t colorSpaceCode() const;
  /// Always true here: the surface can take pictures.
  virtual bool isUsable() const { return true; }

  /// The current frame's size.
  int32_t width() const;
  int32_t height() const;
  /// The size the owner shows the surface at (0 until set).
  void setDisplaySize(int32_t width, int32_t height);
  int32_t displayWidth() const;
  int32_t displayHeight() const;
  /// An integer the surface answers for its owner; always 1 here.
  int32_t attribute() const { return 1; }
  int32_t currentFrameIndex() const;
  bool frameSelected() const;
  /// Makes slot `index` current; a new size is stored and the geometry
  /// computed again. False for a slot out of range.
  bool setCurrentFrame(int32_t index, int32_t width, int32_t height);
  /// A new size for a surface whose pictures are not its frame slots' (a
  /// GPU surface drawing rectangles a decoder wrote): stored and the
  /// geometry computed again. False where the size is the frames' alone.
  virtual bool resize(int32_t width, int32_t height);
  /// Set when a frame was shown since the flag was last taken.
  bool takeRedraw();
  bool needsRedraw() const;

  // Geometry. The owner sets these once per stage update, then calls
  // updateGeometry.
  void setViewport(const SRECT& screenPixels);
  void setZoomAndPan(double zoomX, double zoomY, double panX, double panY);
  /// Crop of the picture, in picture pixels.
  void setInsets(int32_t left, int32_t top, int32_t right, int32_t bottom);
  /// Left, top, right, bottom.
  void insets(int32_t out[4]) const;
  /// The source rectangle (picture pixels) recorded as applied, for an
  /// owner that sizes the picture itself after `updateGeometry` (a 3D
  /// stage's back buffer).
  void setSourceRect(const SRECT& source);
  /// A visibility an owner keeps with the surface (a 3D stage's glue).
  void setShown(bool shown);
  bool shown() const;
  /// Place among the planes, 0 the bottom; -1 hides the surface.
  void setZOrder(int32_t z);
  int32_t zOrder() const;
  /// The visible area of the view, screen pixels (empty: nothing shows),
  /// outside full screen.
  void setClip(const SRECT& clip);
  void setDisplayState(const VideoDisplayState& state);
  VideoDisplayState displayState() const;
  /// Computes the geometry; applies it when anything changed or `force`.
  /// Answers what apply answered, or the visibility when nothing changed.
  /// `mapFull`: in full screen with a source rectangle the whole viewport
  /// is carried into the letterboxed picture (else only its origin, the
  /// size becoming the source rectangle's).
  bool updateGeometry(bool force, bool mapFull = true);
  /// Where a full-screen source rectangle shows inside `clip`: its aspect
  /// fitted and centred, relative to the clip's origin. False (out left
  /// alone) outside full screen or without a source rectangle.
  bool letterboxFullScreenSource(const SRECT& clip, SRECT& out) const;
  /// The last geometry applied.
  VideoGeometry geometry() const;
  /// How often the geometry was applied.
  int32_t geometryApplies() const;

  std::recursive_mutex& lock() const { return lock_; }

 protected:
  /// Flag bits of kClipSource and kFlipVertically.
  virtual int32_t layoutFlags() const { return kClipSource; }
  /// Shows the last computed geometry; answers its visibility.
  virtual bool apply(const VideoGeometry& geometry) { return geometry.visible; }
  bool computeGeometry(VideoGeometry& out, bool mapFull) const;
  /// Stores the size and, when it changed, computes the geometry again.
  void storeSize(int32_t width, int32_t height);
  /// No frame is current any more.
  void clearCurrentFrame();
  void markRedraw();

  mutable std::recursive_mutex lock_;

 private:
  VideoColorSpace colorSpace_;
  float colorMatrix_[9] = {};
  float blackLevel_ = 0;
  int32_t colorSpaceCode_ = -1;
  int32_t displayWidth_ = 0, displayHeight_ = 0;
  bool ownerShown_ = false;
  int32_t current_ = -1;
  bool frameSelected_ = false;
  bool redraw_ = false;
  int32_t width_ = 0, height_ = 0;
  SRECT viewport_ = emptyRect();
  VideoDisplayState display_;
  int32_t insets_[4] = {};
  float zoom_[2] = {1, 1}, pan_[2] = {0, 0};
  int32_t zOrder_ = 0, appliedZOrder_ = -1;
  VideoGeometry last_;
  bool applied_ = false;
  int32_t applies_ = 0;
};

/// A surface whose pictures are frame buffers of a ring: up to 24 slots,
/// each holding a buffer the surface owns, in use while a decoder holds
/// it; the current frame index is the slot shown. The ring grows one slot
/// at a time from 2 as decoders need more. Any thread, under the lock.
class BufferedVideoSurface : public VideoSurface {
 public:
  static constexpr int32_t kMaxBuffers = kFrames;
  static constexpr int32_t kFirstBufferCount = 2;

  /// Slots in use by the ring, at most 24.
  int32_t bufferCount() const;
  bool inUse(int32_t slot) const;
  /// The buffer a slot holds, or null.
  VideoRingBuffer* buffer(int32_t slot) const;

  /// Makes `buffer` (one of the first 24 slots') the one shown; a size of
  /// its own becomes the surface's and the geometry is computed again.
  /// False when it is none of them.
  virtual bool present(VideoRingBuffer* buffer);
  /// A slot's buffer: -1 the slot after the current one; null beyond.
  virtual VideoRingBuffer* bufferAt(int32_t index) = 0;
  /// A free buffer of that size, marked in use; null when none can be had.
  virtual VideoRingBuffer* acquireBuffer(int32_t width, int32_t height);
  /// Every slot holding `buffer` is free again (the buffer stays).
  void releaseBuffer(VideoRingBuffer* buffer);
  /// Lets go of the buffers no decoder holds.
  virtual void purgeUnusedBuffers() {}
  /// Every slot's buffer at a new size, none current; false when the
  /// surface cannot.
  virtual bool resizeAllBuffers(int32_t width, int32_t height);

 protected:
  /// A new buffer for `slot`; null when it cannot be made.
  virtual std::unique_ptr<VideoRingBuffer> createBuffer(int32_t slot, int32_t width, int32_t height) = 0;
  /// The slot's buffer goes.
  virtual void destroyBuffer(int32_t slot);
  /// The slot's buffer at this size: kept when it has the size, else asked
  /// to resize, else destroyed and made anew. Null when none can be made.
  VideoRingBuffer* reuseBuffer(int32_t slot, int32_t width, int32_t height);

  int32_t bufferCount_ = kFirstBufferCount;
  bool inUse_[kMaxBuffers] = {};
  std::unique_ptr<VideoRingBuffer> buffers_[kMaxBuffers];
};

/// The ring that chooses its buffers: an acquire takes the first free slot
/// after the one shown, and a full ring grows by a slot up to 24.
class FrameRingSurface : public BufferedVideoSurface {
 public:
  VideoRingBuffer* bufferAt(int32_t index) override;
  VideoRingBuffer* acquireBuffer(int32_t width, int32_t height) override;
  void purgeUnusedBuffers() override;
  bool resizeAllBuffers(int32_t width, int32_t height) override;
};

class SoftwareVideoSurface final : public FrameRingSurface {
 public:
  static constexpr int32_t kLockCache = 4;
  static constexpr int32_t kMaxPlanes = 4;

  /// `workers` shares conversions of 64 rows or more (null: none).
  explicit SoftwareVideoSurface(RenderWorkerPool* workers = nullptr);
  ~SoftwareVideoSurface() override;

  int32_t surfaceKind() const override { return kSoftwareKind; }
  bool deliverPicture(int32_t index, const VideoPicture& picture) override;

  /// Markers (two 4 x 4 patches) on each finished frame.
  void setMarkers(bool on);
  bool markers() const;

  SoftwareVideoFrame* createFrame(int32_t index, int32_t width, int32_t height);
  void deleteFrame(int32_t index);
  /// Frame `index` of this size: as it is, resized, or made anew.
  SoftwareVideoFrame* frameOfSize(int32_t index, int32_t width, int32_t height);
  SoftwareVideoFrame* frame(int32_t index) const;
  /// Makes `frame` (one of the 24) the one shown; false when it is none of them.
  bool selectFrame(SoftwareVideoFrame* frame);
  void forgetFrame(SoftwareVideoFrame* frame);
  /// The current frame's bitmap (null: none); the last one fetched is let go.
  std::shared_ptr<const CpuBitmapSurface> fetchCurrentBitmap();

  // Frame delivery by decoders that write pixels themselves.
  bool setFrameSize(int32_t width, int32_t height);
  bool lockFrame(const SRECT& rect, uint8_t** pixels, int32_t* stride);
  void commitFrame();
  void setPlanes(const SRECT* destination, const SRECT* source, int32_t count);
  void releaseFrames();
  std::shared_ptr<const CpuBitmapSurface> fetchDeliveredBitmap();
  int32_t planes(SRECT* destination, SRECT* source) const;

  RenderWorkerPool* workers() const { return workers_; }

 protected:
  std::unique_ptr<VideoRingBuffer> createBuffer(int32_t slot, int32_t width, int32_t height) override;
  void destroyBuffer(int32_t slot) override;

 private:
  RenderWorkerPool* workers_;
  bool markers_ = false;
  bool shown_[kFrames] = {};
  std::unique_ptr<SoftwareVideoFrame> lockCache_[kLockCache];
  int32_t currentLock_ = 0;
  int32_t frameWidth_ = 0, frameHeight_ = 0;
  SRECT planeDst_[kMaxPlanes] = {}, planeSrc_[kMaxPlanes] = {};
  int32_t planeCount_ = 0;
  std::shared_ptr<const CpuBitmapSurface> fetched_;
  std::shared_ptr<const CpuBitmapSurface> fetchedDelivered_;
};

}  // namespace qz
