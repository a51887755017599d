#pragma once
// What the host's GL displays share (rendering modes 3 and 4): a display
// context of the mode on the player's main GL context, whose drawable is a
// layer the host presents into memory; the presented pixels become the
// host's stage surface, which the window shows and the headless run writes
// as screenshots. A display context that cannot be made, or a frame that
// fails, leaves the frames to the CPU with a log line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "render/driver/Geometry.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"

namespace qz {

class DisplayContext;
class StageSurface;
class VideoSurface;

namespace host {

class GlContexts;

class StageGlDisplay : public gl::GlDisplayOwner, public gl::EaglHost {
 public:
  ~StageGlDisplay() override;
  StageGlDisplay(const StageGlDisplay&) = delete;
  StageGlDisplay& operator=(const StageGlDisplay&) = delete;

  /// Why the last frame failed ("" when none did).
  const std::string& lastError() const { return error_; }
  /// Hears the log line of a frame that failed (the CPU then takes over).
  std::function<void(const std::string&)> onFailure;
  /// Hears the log line of a part the CPU takes over while the display
  /// goes on drawing (a stage video too large for its textures).
  std::function<void(const std::string&)> onNotice;
  int64_t framesDrawn() const { return frames_; }
  /// Pixels read back from the drawable so far.
  int64_t pixelsRead() const { return layer_.pixelsRead(); }
  /// The next frame is drawn whole (the surface was written by another).
  void invalidate() { needsWholeFrame_ = true; }
  /// The display contexts made from now on, and the one there is, use
  /// textures no larger than `side` (0: as large as the GL takes), as on a
  /// device whose GL takes no larger ones.
  void limitTextureSize(int32_t side);
  gl::GlDisplayContext* displayContext() const { return display_.get(); }
  /// A video surface of the display context for a stage video; null
  /// without one (the CPU surface is made instead).
  std::unique_ptr<VideoSurface> createVideoSurface();
  /// The display stopped and the CPU draws the stage: each of `context`'s
  /// stage videos a GL surface shows goes to a CPU surface carrying its
  /// current picture and colour space (the entry keeps its place), which
  /// its script side delivers to from now on. Player's thread, outside a
  /// paint.
  static void handStageVideosToCpu(DisplayContext& context);
  /// As that, for the stage videos alone whose pictures are wider or taller
  /// than the display context's largest texture (which would show nothing
  /// of them), each with a log line. Player's thread, outside a paint.
  void handOversizedStageVideosToCpu(DisplayContext& context);
  /// Why the first of `context`'s stage videos on a GL surface cannot be
  /// shown through it (its picture larger than the textures); empty when
  /// every one can.
  std::string oversizedStageVideo(DisplayContext& context);

  // GlDisplayOwner.
  std::unique_ptr<gl::GLPlatform> createPlatformGl() override;
  int32_t integerRenderScale() override { return renderScale_; }
  // EaglHost.
  bool fillDisplayConfiguration(gl::DisplayConfiguration& out) override;
  eagl::Context* glContext() override;
  eagl::Layer* stageLayer() override { return &layer_; }

 protected:
  /// `mode` 3 or 4; `keepsFrames`: the frames after the first draw only
  /// what changed over the last.
  StageGlDisplay(int32_t mode, bool keepsFrames, GlContexts* contexts, StageSurface* surface, int32_t renderScale);
  /// The first display context, made with the main context current; false
  /// with the log line in `error`.
  static bool openFirst(StageGlDisplay& display, GlContexts* contexts, std::string& error);
  /// The display context of the surface's size (made again after a resize).
  bool ensureDisplay(std::string& error);
  bool fail(const char* why);
  /// Rows of `area` (surface pixels) of the last presented frame into the surface.
  void copyPresented(const SRECT& area);
  /// Why `surface`'s picture cannot be a texture of the display context; empty when it can.
  std::string oversizedPicture(const gl::GlVideoSurface& surface);

  int32_t mode_;
  bool keepsFrames_;
  GlContexts* contexts_;
  StageSurface* surface_;
  int32_t renderScale_;
  eagl::Layer layer_;
  std::unique_ptr<gl::GlDisplayContext> display_;
  gl::EAGLPlatform* platform_ = nullptr;  ///< The display's; null before it.
  bool needsWholeFrame_ = true;
  std::string error_;
  int64_t frames_ = 0;
  int32_t textureSizeLimit_ = 0;
};

}  // namespace host
}  // namespace qz
