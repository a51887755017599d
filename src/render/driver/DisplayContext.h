#pragma once
// Joins one stage to its platform view: creates the screen surface through
// the view, keeps it the view's size, and once per frame renders the
// stage's dirty rectangles into it and presents them.
//
// The host supplies a StageView. BufferStageView is a ready one for an
// in-memory 32-bit premultiplied ARGB buffer: with it, renderFrame paints
// the stage and presents the changed rectangles into that buffer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memory/heap/Locks.h"
#include "render/driver/DisplaySurface.h"
#include "render/driver/Geometry.h"

namespace qz {

class CpuBitmapSurface;
class PlayerStage;
class SoftwareVideoSurface;
class VideoSurface;
struct VideoDisplayState;

/// A 3D context of the stage as the stage paint sees it (the GPU 3D API
/// builds the context itself): a CPU-composited one shows its back buffer
/// below the display list; a GPU-presented one has its rectangle cut out.
class StageContext3D {
 public:
  virtual ~StageContext3D() = default;
  virtual bool active() const = 0;
  virtual bool presentedByGpu() const = 0;
  /// Device pixels of the stage.
  virtual SRECT viewport() const = 0;
  /// What the CPU composites; null before the first frame.
  virtual const CpuBitmapSurface* backBuffer() const = 0;
  /// Lets go of the GPU side; called before the context is replaced.
  virtual void dispose() {}
  /// After a layout change.
  virtual void refresh() {}
  virtual void present() {}
};

/// A video shown on the stage, below the display list: the stage paint cuts
/// its rectangle out of the background and shows its current frame there.
struct StageVideo {
  StageVideo();
  ~StageVideo();
  const void* key = nullptr;    ///< What its script side knows it by.
  const void* owner = nullptr;  ///< The content that made it.
  std::unique_ptr<VideoSurface> surface;
  /// The surface when it is the CPU one (null otherwise).
  SoftwareVideoSurface* cpuSurface() const;
  SRECT viewport = emptyRect();  ///< Device pixels.
  bool visible = true;
  /// Zoom (1 to 16, above 8 read as 8) and pan (-1 to 1) of the picture
  /// shown, and the order among the planes (lower further back).
  float zoom[2] = {1, 1};
  float pan[2] = {0, 0};
  int32_t depth = 0;
  /// The part of a `width` x `height` picture the zoom and pan show.
  SRECT sourceRect(int32_t width, int32_t height) const;
  /// The frames the paint shows, held from one frame's update to the next.
  std::shared_ptr<const CpuBitmapSurface> current, delivered;
};

/// Render modes: what the application asks for, and two the host sets.
enum RenderMode : int32_t {
  kRenderAuto = 0,
  kRenderCpu = 1,
  kRenderGpu = 2,
  kRenderDirect = 3,
  kRenderWindowless = 4,
  kRenderTransparent = 5,
};

/// The platform view of a stage, as far as rendering uses it. Defaults are
/// neutral answers; createSurface has none.
class StageView {
 public:
  virtual ~StageView() = default;
  /// Makes the screen renderer of surface type `type` (0 software, 1 GPU)
  /// for `size`; null when the view cannot.
  virtual std::unique_ptr<DisplaySurface> createSurface(DisplayContext* context, int32_t type, int32_t mode,
                                                        SurfaceSize size, SurfaceSize fullSize) = 0;
  /// The area for the surface and the visible area of the view, in pixels.
  virtual void surfaceBounds(SRECT& out) = 0;
  virtual void viewBounds(SRECT& out) { surfaceBounds(out); }
  virtual bool mayRender() { return true; }
  /// A video surface of a renderer that draws the stage without a screen
  /// surface (a host's GPU display); null: the screen's or the CPU's.
  virtual std::unique_ptr<VideoSurface> createVideoSurface();
  virtual bool presentFinished() { return true; }
  /// True only the first time it is asked when the view renders its first
  /// frame itself through createAndRender.
  virtual bool isFirstFrame() { return false; }
  virtual void createAndRender() {}
  virtual void beginFrame() {}
  /// Paints the stage's area itself while there is no surface.
  virtual void paintWithoutSurface(const SRECT&) {}
  virtual void invalidateRect(const SRECT&) {}
  virtual bool isFullScreen() { return false; }
  /// Where stage video planes show, screen pixels, and the offset added to
  /// their destinations; by default the surface's bounds from the origin.
  virtual void stageVideoArea(int32_t& offsetX, int32_t& offsetY, SRECT& area);
  /// Whether a display-list renderer of the view draws the stage (it then
  /// places the stage in screen pixels itself, full screen included).
  virtual bool rendersDisplayList() { return false; }
  /// Answers whether the view went full screen (or left it).
  virtual bool setFullScreen(bool on, bool /*interactive*/) { return !on; }
  /// Whether the view turns with its device. A view that does not keeps no
  /// orientation: the stage keeps what script sets.
  virtual bool turns() { return false; }
  /// The stage's orientation names ("default", "rotatedLeft", ...).
  virtual std::string orientation() { return {}; }
  virtual void setOrientation(const std::string&) {}
  /// "portrait", "landscape" or "any".
  virtual void setAspectRatio(const std::string&) {}
  virtual std::string deviceOrientation() { return {}; }
  virtual bool autoOrients() { return false; }
  virtual void setAutoOrients(bool) {}
  virtual std::vector<std::string> supportedOrientations() { return {}; }
  /// The view's input method lets go of the composition under way (0: it
  /// is dropped, nothing committed).
  virtual void endComposition(int32_t /*how*/) {}
  /// A native text control of the view has the keyboard and composes itself.
  virtual bool nativeTextInputActive() { return false; }
  /// Whether the device has a keyboard on its screen to show.
  virtual bool softKeyboardAvailable() { return false; }
  /// Shows (or hides) the on-screen keyboard; whether it now does.
  virtual bool showSoftKeyboard(bool /*show*/) { return false; }
  /// The on-screen keyboard's layout for the text being edited (0 default,
  /// 1 punctuation, 2 url, 3 number, 4 contact, 5 email, 6 phone, 7 decimal pad).
  virtual void setSoftKeyboardType(int32_t /*type*/) {}
};

/// A view over an in-memory buffer of `buffer.width` x `buffer.height`
/// pixels: the screen surface has that size and presents into it. A view
/// of a 16-bit display (`screenFormat` kPixelRgb555) paints a 16-bit screen.
class BufferStageView : public StageView {
 public:
  explicit BufferStageView(PresentBuffer buffer, int32_t screenFormat = 2) : buffer_(buffer), screenFormat_(screenFormat) {}
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext* context, int32_t type, int32_t mode, SurfaceSize size,
                                                SurfaceSize fullSize) override;
  void surfaceBounds(SRECT& out) override { out = SRECT{0, buffer_.width, 0, buffer_.height}; }
  /// A new buffer (after the host resized its own): the next frame rebuilds.
  void setBuffer(PresentBuffer buffer);

 private:
  PresentBuffer buffer_;
  int32_t screenFormat_;
  SoftwareScreenSurface* surface_ = nullptr;
};

/// What the display context needs of the player. Defaults: a running
/// player that draws on screen.
class DisplayContextHost {
 public:
  virtual ~DisplayContextHost() = default;
  virtual bool closing() { return false; }
  virtual bool contentAborted() { return false; }
  /// Hidden, in the background or force-paused: no frame is rendered.
  virtual bool suspended() { return false; }
  /// Sends the "render" event to the stage's script side.
  virtual void dispatchRenderEvent() {}
  /// Whether the player allows full screen now.
  virtual bool allowsFullScreen() { return false; }
  /// The stage's layout after the surface changed size.
  virtual void onViewResize() {}
  /// Logs "Creating display context type %d mode %d size %dx%d".
  virtual void log(const char*) {}
  /// Sends a SoftKeyboardEvent of `type` with `trigger` ("userTriggered"
  /// or "contentTriggered") to `target`, a text target of the context, or
  /// (null) to the stage's soft-keyboard focus object; answers the
  /// dispatch's result (false when nothing received it).
  virtual bool dispatchSoftKeyboardEvent(void* target, const char* type, const char* trigger, bool cancelable) {
    (void)target, (void)type, (void)trigger, (void)cancelable;
    return false;
  }
  /// Whether a text target takes soft-keyboard events.
  virtual bool acceptsSoftKeyboardEvents(void* target) { return target != nullptr; }
  /// Whether a text field (a text target of the context) takes typing.
  virtual bool textFieldEditable(void* field) { return field != nullptr; }
  /// Where a text field is for the soft keyboard raised for it: its bounds
  /// on the stage (pixels from SWF 8 on, twips before) and the box of the
  /// character at its caret (stage twips; the bounds when there is none).
  virtual void textFieldKeyboardArea(void* field, SRECT* bounds, SRECT* caret) {
    (void)field;
    *bounds = *caret = emptyRect();
  }
  /// The player hears what the keyboard just raised must leave in view.
  virtual void setSoftKeyboardArea(const SRECT& bounds, const SRECT& caret) { (void)bounds, (void)caret; }
  /// The player's full-screen source rectangle (stage pixels) while the
  /// stage is shown through it, fitted into the view; false otherwise.
  virtual bool fullScreenSourceRect(SRECT& out) {
    (void)out;
    return false;
  }
  /// Sends the full-screen event to the stage's script object.
  virtual void dispatchFullScreenEvent(bool on, bool interactive) { (void)on, (void)interactive; }
  /// Sends the stage's orientation event with the interface orientations
  /// before and after the turn: "orientationChanging" (cancelable) when
  /// `changing`, else "orientationChange". Answers whether a listener
  /// prevented the default; false without a stage object.
  virtual bool dispatchOrientationEvent(bool changing, int32_t before, int32_t after) {
    (void)changing, (void)before, (void)after;
    return false;
  }
};

class DisplayContext {
 public:
  DisplayContext(PlayerStage* stage, std::unique_ptr<StageView> view, DisplayContextHost* host = nullptr);
  ~DisplayContext();
  DisplayContext(const DisplayContext&) = delete;
  DisplayContext& operator=(const DisplayContext&) = delete;

  void setView(std::unique_ptr<StageView> view);
  StageView* view() const { return view_.get(); }
  PlayerStage* stage() const { return stage_; }
  DisplaySurface* surface() const { return surface_.get(); }
  /// Counts the renderers made: a change tells the stage's script side
  /// that what the device offers may have changed.
  int32_t rendererChanges() const { return rendererChanges_; }

  /// One frame: the render event, the dirty rectangles painted and presented.
  void renderFrame();
  /// Creates, checks or resizes the surface; with `render` paints the
  /// stage's dirty regions. Answers the view's present result.
  bool ensureSurface(bool render);
  void releaseSurface();
  /// Paints `count` rectangles (pixels) and presents when any was painted.
  void paintDirtyRects(int32_t count, const SRECT* rects);
  /// One rectangle clipped to the screen surface; false when nothing was painted.
  bool paintRect(SRECT rect, bool presentAfter);
  void present();
  /// The stage's dirty rectangles go to the view's invalidateRect.
  void invalidateView();

  /// A bitmap surface from the renderer; without one, a CPU surface only
  /// when flags has 0x100.
  std::unique_ptr<CpuBitmapSurface> createBitmapSurface(int32_t width, int32_t height, int32_t format, uint32_t flags);
  /// A video surface for decoded pictures: the renderer's when it makes
  /// one (the GPU modes: the screen's, else the view's), else the CPU one.
  std::unique_ptr<VideoSurface> createVideoSurface();
  /// The CPU video surface, converting on the stage's render workers.
  std::unique_ptr<SoftwareVideoSurface> createSoftwareVideoSurface();
  // Stage video. The first entry is the context's stage video, the one the
  // CPU paint shows; the rectangles of every visible one are cut out of
  // the background.
  static constexpr int32_t kMaxStageVideoRects = 128;
  /// Takes `surface` (made by createVideoSurface) into the list; the entry
  /// lives until removed or released.
  StageVideo* addStageVideo(std::unique_ptr<VideoSurface> surface, const SRECT& viewport,
                            const void* key = nullptr, const void* owner = nullptr);
  int32_t stageVideoCount() const { return int32_t(stageVideos_.size()); }
  /// The n-th entry; null beyond.
  StageVideo* stageVideoAt(int32_t n) const;
  StageVideo* findStageVideo(const void* key) const;
  StageVideo* findStageVideoByOwner(const void* owner) const;
  void removeStageVideo(StageVideo* entry);
  /// Puts `order` (entries of the list) first, in that order; the bottom
  /// one is the stage video the CPU paint shows. The stage is repainted.
  void orderStageVideos(const std::vector<StageVideo*>& order);
  void releaseStageVideos();
  /// Each stage video takes its current frames for the paint, and its
  /// surface the viewport, zoom, pan, order (hidden ones -1) and the display
  /// state (the view's visible area, full screen and its source rectangle),
  /// its geometry computed again.
  void updateStageVideoFrames();
  /// What the video surfaces' geometry reads of the display now.
  VideoDisplayState videoDisplayState() const;

  // The stage's 3D contexts; the first is the one the paint shows.
  static constexpr int32_t kContext3DSlots = 4;
  StageContext3D* context3D(int32_t index) const;
  /// Replacing a context disposes the previous one first.
  void setContext3D(int32_t index, std::unique_ptr<StageContext3D> context);
  /// With a surface: the first context refreshes.
  void refreshContext3D();
  /// With a surface: every context presents.
  void presentContext3D();
  /// The first context's viewport as the view shows it: scaled from the
  /// forced stage size to the view in full screen.
  SRECT context3DRect() const;
  void markStageChanged(bool invalidate);
  bool stageChanged() const { return stageChanged_; }
  void renderScaleChanged();
  /// The visible area of the view in pixels (empty: no clipping).
  void viewBounds(SRECT& out) const;
  /// Where the stage's presented rectangles may lie: the view's bounds, or
  /// the part of the screen surface a full-screen source rectangle fills
  /// when the surface scales it to the view.
  void presentedBounds(SRECT& out) const;

  bool isFullScreen() const { return fullScreen_; }
  /// Full screen with keyboard input, as asked for.
  bool isFullScreenInteractive() const { return fullScreen_ && fullScreenInteractive_; }
  /// The host's notice that the view entered or left full screen.
  void onFullScreenChanged(bool on, bool interactive);

  // The soft keyboard. Kinds: 0 hidden (to the text target when one is set),
  // 1 shown over (x, y, width, height), 2 about to show.
  bool onSoftKeyboard(int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height, bool userInitiated);
  bool onSoftKeyboardHidden();
  /// The view's keyboard for an editable text field (null: nothing): once
  /// the view shows it, the player is told the field's bounds and caret.
  void showSoftKeyboardForTextField(void* field);
  /// The text object that raised the keyboard (the caller clears it before it goes).
  void setSoftKeyboardTarget(void* target) { softKeyboardTarget_ = target; }
  void* softKeyboardTarget() const { return softKeyboardTarget_; }
  /// Where the keyboard covers the stage (empty: nowhere).
  const SRECT& softKeyboardRect() const { return softKeyboardRect_; }
  void setSoftKeyboardRect(const SRECT& rect) { softKeyboardRect_ = rect; }
  /// Asks the view for full screen or back. The view may call back into
  /// the player (the host's notice, whose event runs script) before it
  /// returns; the context is busy meanwhile.
  void setFullScreen(bool on, bool interactive);
  /// The host's full-screen source rectangle (with area) while full screen.
  bool fullScreenSource(SRECT& out) const {
    if (!fullScreen_ || !host_ || !host_->fullScreenSourceRect(out)) return false;
    return out.xmax > out.xmin && out.ymax > out.ymin;
  }
  /// Full screen asked for again in its present kind (the view fits the
  /// stage's new source anew); nothing when not full screen.
  void reapplyFullScreen() {
    if (fullScreen_) setFullScreen(true, fullScreenInteractive_);
  }
  /// True while the view carries out a full-screen change asked for here:
  /// script may not change the full-screen state then.
  bool busy() const { return busy_; }
  /// The host view controller's notices of a turn (interface orientations),
  /// inside the host entry sequence; nothing (false) while the player closes.
  /// The first answers whether content prevented the turn.
  bool dispatchOrientationChanging(int32_t before, int32_t after);
  bool dispatchOrientationChange(int32_t before, int32_t after);
  /// Full-screen size and the player's forced stage size (zero: none).
  SurfaceSize fullScreenSize;
  SurfaceSize forcedStageSize;

  int32_t renderMode() const { return renderMode_; }
  /// A new mode releases the surface; the next frame creates one.
  void setRenderMode(int32_t mode);
  void setEnabled(bool on) { enabled_ = on; }
  /// Whether GPU surfaces may be tried; false by configuration.
  bool gpuAllowed = true;
  bool preferGpu = false;

 private:
  bool createSurface(const SRECT& bounds);
  /// `size` grown to hold a full-screen source rectangle the surface
  /// scales to the view: the stage draws the rectangle whole, 1:1.
  SurfaceSize surfaceSizeFor(SurfaceSize size) const;
  void attachSurface(std::unique_ptr<DisplaySurface> surface);

  PlayerStage* stage_;
  DisplayContextHost defaultHost_;
  DisplayContextHost* host_;
  TMutex surfaceLock_;
  std::unique_ptr<DisplaySurface> surface_;
  std::unique_ptr<StageView> view_;
  std::vector<std::unique_ptr<StageVideo>> stageVideos_;
  std::unique_ptr<StageContext3D> contexts3D_[kContext3DSlots];
  int32_t renderMode_ = kRenderAuto;
  int32_t rendererChanges_ = 0;
  bool enabled_ = true;
  bool stageChanged_ = false;
  bool fullScreen_ = false;
  bool fullScreenInteractive_ = false;
  bool busy_ = false;  ///< Raised around the view's setFullScreen.
  void* softKeyboardTarget_ = nullptr;
  SRECT softKeyboardRect_ = emptyRect();
};

}  // namespace qz
