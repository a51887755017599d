#pragma once
// The software screen's graphics calls on OpenGL ES 1 (fixed function), in
// a context of the platform's GL layer: a framebuffer whose colour
// renderbuffer stands for the view's drawable, the power-of-two upload
// texture with nearest sampling, one textured strip without blending, the
// depth attachment discarded. A present finishes the frame and reads it
// back, which is what the host shows (there is no drawable of a layer to
// present on this platform). The context is current only during each call.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/bitmap/ScreenSurface.h"

namespace qz::eagl {
class Context;
}

namespace qz::bitmap {

class GlesScreenGl final : public ScreenGl {
 public:
  /// A screen of `screenWidth` x `screenHeight` pixels; null when no
  /// OpenGL ES 1 context can be had or it lacks framebuffer objects or
  /// BGRA textures.
  static std::unique_ptr<GlesScreenGl> create(int32_t screenWidth, int32_t screenHeight);
  ~GlesScreenGl() override;
  GlesScreenGl(const GlesScreenGl&) = delete;
  GlesScreenGl& operator=(const GlesScreenGl&) = delete;

  void makeCurrent() override;
  void createTexture(int32_t texWidth, int32_t texHeight) override;
  void deleteTexture() override;
  void uploadRows(int32_t y, int32_t width, int32_t rows, const uint8_t* pixels, int32_t stride) override;
  void drawAndPresent(float u1, float v1) override;

  /// The last presented frame: opaque 0xFFRRGGBB words, top row first.
  const std::vector<uint32_t>& frame() const { return frame_; }
  int32_t presents() const { return presents_; }
  int32_t screenWidth() const { return width_; }
  int32_t screenHeight() const { return height_; }

 private:
  struct Calls;
  GlesScreenGl(std::unique_ptr<eagl::Context> context, std::unique_ptr<Calls> calls, int32_t width, int32_t height);
  void setUpFramebuffer();

  std::unique_ptr<eagl::Context> context_;
  std::unique_ptr<Calls> calls_;
  int32_t width_, height_;
  uint32_t framebuffer_ = 0, colour_ = 0, texture_ = 0;
  std::vector<uint32_t> frame_;
  int32_t presents_ = 0;
};

}  // namespace qz::bitmap
