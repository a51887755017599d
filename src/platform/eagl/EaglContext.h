#pragma once
// The OpenGL ES context stand-in: contexts of API 1, 2 or 3 made on the
// surfaceless display of the system's EGL (a software renderer where no
// GPU is present), current on the calling thread without a window
// surface. What a context draws into is a framebuffer made here.
//
// Callers never see a GL or EGL header: names are plain integers.

#include <cstdint>
#include <memory>
#include <string>

namespace qz::eagl {

/// One GL ES context. Contexts made with a `share` context share its
/// textures, buffers and renderbuffers (one share group).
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

 private:
  Context(void* display, void* context, int api) : display_(display), context_(context), api_(api) {}
  void* display_;
  void* context_;
  int api_;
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

/// Reads the pixel at (x, y) of the bound framebuffer as RGBA bytes (tests).
uint32_t readPixel(int32_t x, int32_t y);
/// Clears the bound framebuffer to a colour (components 0 to 1).
void clearColour(float r, float g, float b, float a);

}  // namespace qz::eagl
