#pragma once
// The platform player's OpenGL ES contexts: the main context, made at the
// player's construction for the rendering engine the configuration asks
// for (falling back from API 3 to 2, then to the CPU), and the offscreen context in
// its share group with a small render target of its own.
//
// The CPU engine (type 1) makes no context; neither does a device that
// refuses every context, whose player runs with engine type 1 too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qz::eagl {
class Context;
}

namespace qz::host {

class GlContexts {
 public:
  /// Makes a context of `api` in the share group of `share`; null when the
  /// device has none. Tests replace it to play devices without API 3.
  using ContextMaker = std::function<std::unique_ptr<eagl::Context>(int api, const eagl::Context* share)>;
  static constexpr int32_t kOffscreenSize = 200;

  /// Uses the GL stand-in's contexts (none where the host is built without it).
  GlContexts();
  explicit GlContexts(ContextMaker maker);
  ~GlContexts();
  GlContexts(const GlContexts&) = delete;
  GlContexts& operator=(const GlContexts&) = delete;

  /// Makes the main context for `type` (4 direct, 3 gpu, else CPU) and
  /// answers the engine type obtained: 4 or 3 with an API 3 or 2 context
  /// (the display context then runs in mode 2), 1 with no context.
  int32_t createMain(int32_t type);
  /// The offscreen context and its render target of kOffscreenSize pixels.
  /// False when no context could be made, and when the target is
  /// incomplete: then nothing of it is kept.
  bool createOffscreen();
  /// Deletes the offscreen target and context; no context is current after.
  void releaseOffscreen();
  /// Makes the main context current again; false when there is none.
  bool makeMainCurrent();
  /// Leaves the calling thread with no current context. A thread holds one
  /// current context across every GL API: the host yields between GL work,
  /// so that nothing else on the thread finds it taken (the window itself
  /// makes no GL context).
  static void yieldCurrent();

  int32_t engineType() const { return engineType_; }
  /// The display context mode the main context allows: 2 with a GL ES 2 or
  /// 3 context, else 0.
  int32_t displayContextMode() const { return displayMode_; }
  /// The API of the main context, 0 when none.
  int32_t mainApi() const;
  /// The main context (null when none); owned here.
  eagl::Context* mainContext() const { return main_.get(); }
  int32_t offscreenApi() const;
  bool hasOffscreen() const { return offscreen_ != nullptr; }
  /// The size the offscreen colour storage got (0 when none).
  int32_t offscreenWidth() const { return offscreenWidth_; }
  int32_t offscreenHeight() const { return offscreenHeight_; }
  /// The offscreen target's side; tests set a size the GL refuses.
  void setOffscreenSize(int32_t side) { offscreenSide_ = side; }
  /// The last failure, for the log ("" when none).
  const std::string& lastError() const { return lastError_; }
  /// The renderer of the current context ("" when none).
  static std::string describeCurrent();

 private:
  struct Target;
  ContextMaker maker_;
  std::unique_ptr<eagl::Context> main_;       ///< Owned; current after createMain.
  std::unique_ptr<eagl::Context> offscreen_;  ///< Owned; shares the main context's group.
  std::unique_ptr<Target> target_;            ///< The offscreen context's framebuffer.
  int32_t engineType_ = 1;
  int32_t displayMode_ = 0;
  int32_t offscreenSide_ = kOffscreenSize;
  int32_t offscreenWidth_ = 0;
  int32_t offscreenHeight_ = 0;
  std::string lastError_;
};

/// Keeps the main context current for a stretch of GL work (a frame, a 3D
/// device's call), so the users inside switch nothing; at the end the thread
/// gets back what was current before (nothing: it yields). Scopes nest.
class MainContextScope {
 public:
  explicit MainContextScope(GlContexts* gl);
  ~MainContextScope();
  MainContextScope(const MainContextScope&) = delete;
  MainContextScope& operator=(const MainContextScope&) = delete;
  /// The main context is current.
  bool current() const { return current_; }

 private:
  eagl::Context* previous_;  ///< Not owned.
  bool current_ = false;
};

}  // namespace qz::host
