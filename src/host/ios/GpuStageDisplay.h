#pragma once
// The display of rendering mode 3 on this host: a GPU-mode display context
// on the player's main GL context, whose drawable is a layer the host
// presents into memory. Each frame the stage is drawn by the GPU frame
// driver into the context's back buffer and presented; the presented
// pixels become the host's stage surface, which the window shows and the
// headless run writes as screenshots.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "display/render/GpuTreePaint.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"

namespace qz {

class StageSurface;

namespace gl {
class GlGpuDisplayContext;
}

namespace host {

class GlContexts;

class GpuStageDisplay final : public GpuFrameTarget, public gl::GlDisplayOwner, public gl::EaglHost {
 public:
  /// The display for `surface`'s size on `contexts`' main context (which
  /// must be of API 2 or 3); null, with `error` set, when none can be made.
  /// `renderScale` is the stage's (sub-pixels a pixel).
  static std::unique_ptr<GpuStageDisplay> open(GlContexts* contexts, StageSurface* surface, int32_t renderScale,
                                               std::string& error);
  ~GpuStageDisplay() override;
  GpuStageDisplay(const GpuStageDisplay&) = delete;
  GpuStageDisplay& operator=(const GpuStageDisplay&) = delete;

  // GpuFrameTarget: the frame drawn, presented and copied to the surface.
  bool drawFrame(PlayerStage& stage, NodeStageTree& tree) override;
  /// Why the last frame failed ("" when none did).
  const std::string& lastError() const { return error_; }
  /// Hears the log line of a frame that failed (the stage's CPU path then takes over).
  std::function<void(const std::string&)> onFailure;
  int64_t framesDrawn() const { return frames_; }
  /// Meshes the last frame drew.
  int32_t lastShapes() const { return shapes_; }
  /// The area the last drawn frame drew and presented (surface pixels).
  const SRECT& lastArea() const { return lastArea_; }
  /// Pixels read back from the drawable so far.
  int64_t pixelsRead() const { return layer_.pixelsRead(); }
  /// The next frame is drawn whole (the surface was written by another).
  void invalidate() { needsWholeFrame_ = true; }

  // GlDisplayOwner.
  std::unique_ptr<gl::GLPlatform> createPlatformGl() override;
  int32_t integerRenderScale() override { return renderScale_; }
  // EaglHost.
  bool fillDisplayConfiguration(gl::DisplayConfiguration& out) override;
  eagl::Context* glContext() override;
  eagl::Layer* stageLayer() override { return &layer_; }

 private:
  GpuStageDisplay(GlContexts* contexts, StageSurface* surface, int32_t renderScale);
  /// The display context of the surface's size (made again after a resize).
  bool ensureDisplay(std::string& error);
  bool fail(const char* why);

  GlContexts* contexts_;
  StageSurface* surface_;
  int32_t renderScale_;
  eagl::Layer layer_;
  std::unique_ptr<gl::GlDisplayContext> display_;
  gl::EAGLPlatform* platform_ = nullptr;  ///< The display's; null before it.
  bool needsWholeFrame_ = true;
  std::string error_;
  int64_t frames_ = 0;
  int32_t shapes_ = 0;
  SRECT lastArea_ = emptyRect();
};

}  // namespace host
}  // namespace qz
