#pragma once
// The OpenGL ES context stand-in: contexts of API 1, 2 or 3 made on the
// surfaceless display of the system's EGL (a software renderer where no
// GPU is present), current on the calling thread without a window
// surface. What a context draws into is a framebuffer made here.
//
// Callers never see a GL or EGL header: names are plain integers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::eagl {

/// Whoever took a context to another thread and gives it back on request.
class ContextLender {
 public:
  /// Makes the borrowing thread let go of the context; returns once it has (or at once when called on the
  /// borrowing thread itself). The lender ends the loan before the context is made current again here.
  virtual void reclaim() = 0;

 protected:
  ~ContextLender() = default;
};

/// One GL ES context. Contexts made with a `share` context share its
/// textures, buffers and renderbuffers (one share group).
///
/// A context is current on one thread at a time. It may move to another
/// thread on loan: the thread that lets go of it names the lender, and any
/// later `makeCurrent` of it first asks the lender to take it back, so
/// whoever uses it on the lending thread finds it there whatever moved it.
class Context {
 public:
  /// A context of `api` (1, 2 or 3) in the share group of `share` (null: a
  /// group of its own); null when the device has no such context.
  static std::unique_ptr<Context> create(int api, const Context* share);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  int api() const { return api_; }
  /// Makes this the calling thread's current context; false when refused.
  bool makeCurrent();
  /// The calling thread's current context made by this layer, or null.
  static Context* current();
  /// No context is current on the calling thread afterwards.
  static void clearCurrent();
  /// The renderer's name and version ("" when no context is current).
  static std::string describeCurrent();

  /// Puts the context on loan to `lender`'s borrowing thread; the caller lets go of it on its own thread first.
  void lend(ContextLender* lender) { loan_.store(lender, std::memory_order_release); }
  /// The context came back (the lender's side, before it is made current again on the lending thread).
  void endLoan() { loan_.store(nullptr, std::memory_order_release); }
  bool onLoan() const { return loan_.load(std::memory_order_acquire) != nullptr; }

 private:
  Context(void* display, void* context, int api) : display_(display), context_(context), api_(api) {}
  void* display_;
  void* context_;
  int api_;
  std::atomic<ContextLender*> loan_{nullptr};
};

/// A framebuffer with a colour renderbuffer (RGBA8) and a depth
/// renderbuffer (24 bits) of the size the colour storage really got.
/// Names are 0 when not made.
struct RenderTarget {
  uint32_t framebuffer = 0;
  uint32_t colour = 0;
  uint32_t depth = 0;
  int32_t width = 0;
  int32_t height = 0;
  /// The completeness answers after the colour and after the depth
  /// attachment (the GL's status numbers; 0x8CD5 is complete).
  uint32_t colourStatus = 0;
  uint32_t depthStatus = 0;
  bool complete() const { return colourStatus == 0x8CD5 && depthStatus == 0x8CD5; }
};

/// Makes and binds a render target of `width` x `height` in the current
/// context (which must be of API 2 or 3). The target is made even when it
/// is incomplete: the caller reads `complete()` and deletes it.
RenderTarget createRenderTarget(int32_t width, int32_t height);
/// Deletes what `target` names in the current context and zeroes its names.
void deleteRenderTarget(RenderTarget& target);

/// The stage view's drawable: the storage a colour renderbuffer gets from
/// it and the frames presented into it. Headless, a presented frame stays
/// in memory (top row first, 0xAARRGGBB words).
class Layer {
 public:
  Layer(int32_t width, int32_t height) : width_(width), height_(height) {}
  void setSize(int32_t width, int32_t height) { width_ = width, height_ = height; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool opaque() const { return opaque_; }
  /// The drawable properties: keep pixels between frames, 16-bit colour.
  void setDrawableProperties(bool retainedBacking, bool rgb565) { retained_ = retainedBacking, rgb565_ = rgb565; }
  bool retainedBacking() const { return retained_; }
  bool rgb565() const { return rgb565_; }
  /// The renderbuffer that holds this layer's storage (0 when none).
  uint32_t storageRenderbuffer() const { return storage_; }
  /// The part of the storage the next present changed (pixel edges, top
  /// row 0): only it is read back, the rest of the presented frame stays as
  /// the last present left it. A present without one, or of another size,
  /// reads the whole storage.
  void setChangedArea(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    changed_[0] = xmin, changed_[1] = xmax, changed_[2] = ymin, changed_[3] = ymax;
    hasChanged_ = true;
  }
  /// Pixels the presents so far read back.
  int64_t pixelsRead() const { return pixelsRead_; }
  /// Frames presented so far and the last of them.
  int presentCount() const { return presents_; }
  const std::vector<uint32_t>& presentedFrame() const { return frame_; }
  int32_t presentedWidth() const { return frameWidth_; }
  int32_t presentedHeight() const { return frameHeight_; }

 private:
  friend bool renderbufferStorageFromDrawable(Layer* layer);
  friend bool presentRenderbuffer(Layer* layer);
  int32_t width_, height_;
  bool opaque_ = false, retained_ = false, rgb565_ = false;
  uint32_t storage_ = 0;
  int presents_ = 0;
  bool hasChanged_ = false;
  int32_t changed_[4] = {};
  int64_t pixelsRead_ = 0;
  std::vector<uint32_t> frame_;
  std::vector<uint8_t> readBack_;  ///< The last read's GL rows (RGBA, bottom-up); reused.
  int32_t frameWidth_ = 0, frameHeight_ = 0;
};

/// Gives the bound renderbuffer storage of `layer`'s size and colour
/// format; null detaches (the storage shrinks to nothing). False when the
/// layer gives no storage (an empty size, a refused size) or no API 2/3
/// context is current.
bool renderbufferStorageFromDrawable(Layer* layer);
/// Presents the renderbuffer holding `layer`'s storage: its pixels become
/// the layer's presented frame. False without storage.
bool presentRenderbuffer(Layer* layer);
/// A GL function of the current API by name, or null.
void* procAddress(const char* name);

/// Reads the pixel at (x, y) of the bound framebuffer as RGBA bytes (tests).
uint32_t readPixel(int32_t x, int32_t y);
/// Clears the bound framebuffer to a colour (components 0 to 1).
void clearColour(float r, float g, float b, float a);

}  // namespace qz::eagl
