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

/// One frame: a 32-bit opaque bitmap the pictures are converted into.
class SoftwareVideoFrame {
 public:
  SoftwareVideoFrame(SoftwareVideoSurface* owner, int32_t width, int32_t height);
  ~SoftwareVideoFrame();
  SoftwareVideoFrame(const SoftwareVideoFrame&) = delete;
  SoftwareVideoFrame& operator=(const SoftwareVideoFrame&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// A new size: a new bitmap (the old one lives on while fetched). False
  /// when a non-zero size cannot be held.
  bool setSize(int32_t width, int32_t height);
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

  /// The current frame's size.
  int32_t width() const;
  int32_t height() const;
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
  void markRedraw();

  mutable std::recursive_mutex lock_;

 private:
  VideoColorSpace colorSpace_;
  float colorMatrix_[9] = {};
  float blackLevel_ = 0;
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

class SoftwareVideoSurface final : public VideoSurface {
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

 private:
  RenderWorkerPool* workers_;
  bool markers_ = false;
  std::unique_ptr<SoftwareVideoFrame> frames_[kFrames];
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
