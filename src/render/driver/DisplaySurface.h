#pragma once
// The renderer of one stage view. The base holds what every screen
// renderer shares (the hardware backing handed over by a paint, rebuild
// requests, the surface lock) and gives each optional operation its
// default answer. SoftwareScreenSurface is the CPU renderer: the stage
// paints into its pixels and presenting copies rectangles of them into a
// caller's 32-bit premultiplied ARGB buffer.

#include <cstdint>
#include <memory>

#include "memory/heap/Locks.h"
#include "render/driver/Geometry.h"

namespace qz {

class CpuBitmapSurface;
class DisplayContext;
class VideoSurface;

/// Serialises the CPU paint against the renderer's own work. Recursive.
class SurfaceLock {
 public:
  static constexpr int32_t kIdle = 9;
  static constexpr int32_t kPainting = 1;
  static constexpr int32_t kStageVideoLayout = 20;

  void lock(int32_t state) {
    mutex_.lock();
    state_ = state;
  }
  void unlock() { mutex_.unlock(); }
  int32_t state() const { return state_; }

 private:
  TMutex mutex_;
  int32_t state_ = kIdle;
};

/// Width and height of a surface size request.
struct SurfaceSize {
  int32_t width = 0;
  int32_t height = 0;
};

/// A full-screen source rectangle's `fw` x `fh` fitted into a `W` x `H`
/// view and centred (the video surfaces' letterbox fit): `view` the fitted
/// part, `bars` the non-empty rest; answers the bar count.
int32_t fitFullScreenSource(double fw, double fh, int32_t W, int32_t H, SRECT& view, SRECT bars[2]);

class DisplaySurface {
 public:
  explicit DisplaySurface(DisplayContext* context);
  virtual ~DisplaySurface();
  DisplaySurface(const DisplaySurface&) = delete;
  DisplaySurface& operator=(const DisplaySurface&) = delete;

  /// The surface the stage renders into.
  virtual CpuBitmapSurface* screenSurface() = 0;
  /// 1: the stage collects the changed node areas for presenting.
  virtual int32_t presentationMode(const SRECT& bounds, int32_t flag) = 0;
  /// A rebuild was requested or the screen surface's size differs.
  virtual bool needsRebuild(SurfaceSize size);
  virtual bool rebuild(SurfaceSize size) = 0;
  virtual bool clearsEmptyBackground() { return true; }
  /// Content and view rectangles and letterbox bars for the display state;
  /// answers the number of bars (0 to 2, non-empty ones first).
  virtual int32_t fullScreenLayout(SRECT& content, SRECT& view, SRECT bars[2], SurfaceSize& size);
  /// Full screen with a source rectangle: `content` the part of the screen
  /// surface the stage drew the rectangle into (from the origin), `view`
  /// that part fitted into what the presents show and centred (as the video
  /// surfaces fit it), `bars` the letterbox left over; false otherwise.
  bool sourcePresentation(SRECT& content, SRECT& view, SRECT bars[2], int32_t& barCount);
  /// The size of what the presents show: the screen surface's, unless they
  /// show it elsewhere (a screen that holds a source rectangle larger than
  /// the view).
  virtual SurfaceSize presentSize();
  /// Whether the presents scale a full-screen source rectangle's part of
  /// the screen surface to the view (only then does the stage's host hand
  /// the rectangle on to the video surfaces).
  virtual bool presentsFullScreenSource() const { return false; }
  /// Shows one rectangle (pixels) of the screen surface.
  virtual void presentRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void presentFrame() = 0;
  /// 0 makes the stage repaint everything next frame.
  virtual bool acceptsFrame(int32_t /*renderScale*/) { return true; }
  virtual void frameRendered() {}
  /// 0 makes the display context mark the whole stage dirty before painting.
  virtual bool keepsPreviousFrame() { return true; }
  virtual std::unique_ptr<CpuBitmapSurface> createBitmapSurface(int32_t width, int32_t height, int32_t format,
                                                                uint32_t flags) = 0;
  /// A GPU renderer's context; the CPU path runs while this is null.
  virtual void* gpuContext() { return nullptr; }
  virtual bool hasPendingFrame() { return false; }
  virtual void beginFrame() {}
  /// Format codes by index 0..8; false beyond.
  virtual bool formatCode(int32_t index, int32_t& code);
  /// The renderer's own video surface (null: the CPU one is made).
  virtual std::unique_ptr<VideoSurface> createVideoSurface();
  /// A hardware plane of stage video `index` goes away (none here).
  virtual int32_t removeVideoPlane(int32_t /*kind*/, int32_t /*index*/) { return 0; }
  /// Hardware planes for stage video (none here: the CPU paint shows one).
  virtual int32_t stageVideoPlaneCount() { return 0; }
  virtual bool beginStageVideoLayout() { return true; }
  virtual void endStageVideoLayout() {}
  virtual int32_t surfaceMode() { return 1; }
  virtual bool requestSurfaceMode(int32_t) { return false; }

  /// Kind 0..3 gives its own code, or 16 + kind with the variant flag; other kinds 5.
  static int32_t formatForKind(int32_t kind, bool variant);

  void setBacking(void* backing, int32_t renderScale, const SRECT* rect);
  void requestRebuild(bool requested, bool forced);

  DisplayContext* displayContext() const { return context_; }
  SurfaceLock& lock() { return lock_; }
  void* backing() const { return backing_; }
  const SRECT& backingRect() const { return backingRect_; }
  int32_t backingScale() const { return backingScale_; }
  bool backingRectValid() const { return backingRectValid_; }
  bool rebuildRequested() const { return rebuildRequested_; }
  bool rebuildForced() const { return rebuildForced_; }

 protected:
  DisplayContext* context_;

 private:
  void* backing_ = nullptr;
  SRECT backingRect_ = emptyRect();
  int32_t backingScale_ = 0;
  bool backingRectValid_ = false;
  bool rebuildRequested_ = false;
  bool rebuildForced_ = false;
  SurfaceLock lock_;
};

/// Where presented pixels go: 32-bit premultiplied ARGB words, `stride`
/// words from one row to the next.
struct PresentBuffer {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

/// The CPU screen renderer: a premultiplied ARGB screen surface the size
/// of the view (or of a larger full-screen source rectangle); presentRect
/// copies the rectangle into the present buffer (clipped to both).
class SoftwareScreenSurface : public DisplaySurface {
 public:
  /// `screenFormat` kPixelRgb555 paints a 16-bit screen (a 16-bit display),
  /// widened to ARGB as it is presented; any other value a premultiplied one.
  SoftwareScreenSurface(DisplayContext* context, SurfaceSize size, PresentBuffer out, int32_t screenFormat = 2);
  ~SoftwareScreenSurface() override;

  CpuBitmapSurface* screenSurface() override { return screen_.get(); }
  int32_t presentationMode(const SRECT&, int32_t) override { return 0; }
  bool rebuild(SurfaceSize size) override;
  /// Through a full-screen source rectangle the painted rectangles are
  /// only noted: presentFrame scales the whole part to the view (nearest).
  void presentRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void presentFrame() override;
  bool presentsFullScreenSource() const override { return true; }
  std::unique_ptr<CpuBitmapSurface> createBitmapSurface(int32_t width, int32_t height, int32_t format,
                                                        uint32_t flags) override;

  void setPresentBuffer(PresentBuffer out) { out_ = out; }
  /// The present buffer's size (the screen's without one).
  SurfaceSize presentSize() override;
  int32_t framesPresented() const { return framesPresented_; }
  int64_t pixelsPresented() const { return pixelsPresented_; }

 private:
  std::unique_ptr<CpuBitmapSurface> screen_;
  PresentBuffer out_;
  int32_t screenFormat_;
  int32_t framesPresented_ = 0;
  int64_t pixelsPresented_ = 0;
  bool scaledPending_ = false;  ///< A rectangle was painted through the source since the last frame.
  void presentScaled(const SRECT& content, const SRECT& view, const SRECT* bars, int32_t barCount);
};

}  // namespace qz
