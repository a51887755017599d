#pragma once
// The display of rendering mode 4 on this host: a direct-mode display
// context on the player's main GL context. The CPU rasterises the stage as
// in mode 1; each rectangle it paints is uploaded into the display's back
// buffer, and each stage frame is composed on the GPU (the Stage3D layer's
// last frame beneath, the back buffer blended over it) and presented. A
// Stage3D's device draws through a layer of this display and presents the
// composed frame itself. The presented pixels become the stage surface.
// The drawable keeps its frames: while nothing beneath the stage changed,
// a frame composes, reads back and copies only the area the CPU painted;
// a new drawable or a change beneath gets a whole frame.

#include <cstdint>
#include <memory>
#include <string>

#include "host/ios/StageGlDisplay.h"
#include "render/driver/DisplaySurface.h"

namespace qz {

class CpuBitmapSurface;

namespace gl {
class GlDirectDisplayContext;
class GlStage3DLayer;
}  // namespace gl

namespace host {

class DirectStageDisplay final : public StageGlDisplay {
 public:
  /// The display for `surface`'s size on `contexts`' main context (API 2 or
  /// 3); null, with the fallback's log line in `error`, when none can be made.
  static std::unique_ptr<DirectStageDisplay> open(GlContexts* contexts, StageSurface* surface, int32_t renderScale,
                                                  std::string& error);
  ~DirectStageDisplay() override;

  gl::GlDirectDisplayContext* direct() const;
  /// The CPU painted `rect` (pixels) of its raster `screen`: uploaded.
  void rasterPainted(const CpuBitmapSurface& screen, const SRECT& rect);
  /// The stage's frame ends: composed and presented when anything was
  /// painted; with `scaled`, the raster's `content` part whole into
  /// `destination`, the bars black.
  struct Scaled {
    SRECT content, destination, bars[2];
    int32_t barCount = 0;
  };
  void stageFrameEnded(const Scaled* scaled = nullptr);
  /// The last presented frame (the stage's or a Stage3D's) into the surface.
  void showPresented();
  /// The layer a 3D device draws and presents through.
  std::unique_ptr<gl::GlStage3DLayer> makeStage3DLayer();
  /// False once a frame failed: the CPU's raster is what shows.
  bool drawing() const { return !failed_; }
  /// The area the last stage frame composed and read back (surface pixels).
  const SRECT& lastArea() const { return lastArea_; }

 private:
  DirectStageDisplay(GlContexts* contexts, StageSurface* surface, int32_t renderScale);
  bool stop(const char* why);

  bool painted_ = false;
  bool failed_ = false;
  int presentsShown_ = 0;
  SRECT paintedArea_ = emptyRect();  ///< What the CPU painted since the last present (surface pixels).
  int partialPresents_ = 0;          ///< Presents of an area alone since the last shown.
  SRECT presentedArea_ = emptyRect();  ///< Their union.
  /// Pixels the last stage frame composed and read back (its area or the whole drawable).
  SRECT lastArea_ = emptyRect();

};

/// The CPU screen of mode 4: each rectangle presented to the stage surface
/// goes to the display's back buffer too, and the frame's end composes it.
class DirectScreenSurface final : public SoftwareScreenSurface {
 public:
  DirectScreenSurface(DisplayContext* context, SurfaceSize size, PresentBuffer out, DirectStageDisplay* display)
      : SoftwareScreenSurface(context, size, out), display_(display) {}
  void presentRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void presentFrame() override;
  /// A stage video's pictures go to the display's planes, composed
  /// beneath the CPU's frame; the CPU surface once the display stopped.
  std::unique_ptr<VideoSurface> createVideoSurface() override;

 private:
  DirectStageDisplay* display_;  ///< Not owned; outlives the stage.
};

}  // namespace host
}  // namespace qz
