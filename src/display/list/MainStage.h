#pragma once
// The player's main stage on the display side: the stage's node with the
// root movie's timeline below it, the frame driver's stage drawing that
// tree through a display context, the stage's broadcast lists, and what the
// player's frame loop asks of a stage (render, reset, focus) and of its
// root movie (frame rate, advancing the timelines).
//
//   MainStage stage(gc, &link, std::make_unique<BufferStageView>(buffer));
//   stage.openRoot(image, length, width, height);   // the root SWF, first frame
//   player->addMovie(&stage); player->addStage(&stage);
//   // per tick: player->doPlay() advances and renders through the stage.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/events/StageInput.h"
#include "display/list/Buttons.h"
#include "display/list/DisplayList.h"
#include "player/FrameBroadcasts.h"
#include "player/PlayerHooks.h"
#include "render/driver/PlayerStage.h"

namespace qz {

class DisplayContext;
class DisplayScratchSurfaces;
class GpuFrameTarget;
class LegacyClipDisplay;
class NodeDrags;
class NodeStageTree;
class StageView;

class MainStage final : public PlayerStageHooks, public PlayerMovie, public BroadcastStage, private events::StageInputHost {
 public:
  /// Anti-aliasing of the stage: 1 << shift sub-pixels per pixel each way.
  static constexpr int32_t kDefaultQualityShift = 2;

  /// A stage for content reached through `link` (also the root movie's
  /// link), presenting its frames through `view`.
  MainStage(GC* gc, SwfPlayerLink* link, std::unique_ptr<StageView> view,
            int32_t qualityShift = kDefaultQualityShift);
  ~MainStage();
  MainStage(const MainStage&) = delete;
  MainStage& operator=(const MainStage&) = delete;

  /// Opens `image` (kept by the caller while the stage lives) as the root
  /// movie below the stage's node, shows its first frame and lays the
  /// stage out for a view of `viewWidth` x `viewHeight` pixels. The root's
  /// scripts run in the domain of the player's security context for `url`,
  /// which becomes the player's root context. False when the header is
  /// damaged or the root was opened already.
  bool openRoot(const uint8_t* image, int32_t length, int32_t viewWidth, int32_t viewHeight,
                const std::string& url = "app:/main.swf");
  /// A new view size in pixels (the view's buffer is the caller's); flags
  /// as PlayerStage::updateViewMatrix takes them (scale mode, alignment).
  /// Full screen with a source rectangle lays the stage out 1:1 with the
  /// rectangle's corner at the view's origin, whatever the flags.
  void layout(int32_t viewWidth, int32_t viewHeight, uint32_t flags = 0);
  /// The same view laid out with other flags: the stage's scale mode and
  /// alignment as script sets them.
  void setLayoutFlags(uint32_t flags);
  uint32_t layoutFlags() const { return layoutFlags_; }
  /// The stage's size in pixels after the last layout: the view's for a
  /// stage that does not scale (scale mode 3) or content before SWF 9, else
  /// the movie's frame; full screen with a source rectangle, that
  /// rectangle's size. A new view-sized size is broadcast as "resize".
  int32_t stageWidth() const { return stageWidth_; }
  int32_t stageHeight() const { return stageHeight_; }
  /// The player's full-screen source rectangle (view pixels, with area)
  /// while the stage is full screen: the stage shows only that part.
  bool fullScreenSource(SRECT& out) const;

  DisplayList& displayList() { return list_; }
  /// The clips the player's legacy layer sees (made by openRoot; level 0 is the root).
  LegacyClipDisplay* legacyClips() const { return legacyClips_.get(); }
  DisplayNode* stageNode() const { return stageNode_; }
  /// The root movie's node and timeline (null before openRoot): a movie
  /// loaded into level 0 once one was.
  DisplayNode* rootNode() const;
  NodeTimeline* rootTimeline() const;
  // ---- Levels above the root's (movies of the older script layer) ----------------------
  /// Level `level` (above 0) is `movie`'s from now on, with the security
  /// context of its content; the movie shown there before leaves the stage
  /// (null: the level is unloaded). The movie is kept by the stage's list
  /// and plays once shown. False for level 0 and below (the root's).
  bool setLevelMovie(int32_t level, NodeTimeline* movie, SecurityContext* context);
  /// Shows the level's movie from its first frame, above the root and
  /// every lower level; false when the movie has no frame to show yet.
  bool showLevel(int32_t level);
  /// `movie` becomes level 0, the root movie, from its first frame, in
  /// the place of what the root showed (which leaves the stage); the stage
  /// keeps its size and frame rate. False when the movie cannot be shown.
  bool replaceRootMovie(NodeTimeline* movie, SecurityContext* context);
  /// The movie of level `level` above 0, or null.
  NodeTimeline* levelMovie(int32_t level) const;
  /// The levels' movies, lowest level first.
  std::vector<NodeTimeline*> levelMovies() const {
    std::vector<NodeTimeline*> movies;
    for (const auto& level : levels_) movies.push_back(level.second);
    return movies;
  }
  /// `movie`'s root takes the place of clip node `clip` (its parent, depth,
  /// name and transform) and plays from its first frame; the clip's node
  /// leaves the stage. False when either cannot be shown.
  bool replaceClip(DisplayNode* clip, NodeTimeline* movie);
  /// The root content's stream failed (a file shorter than its header):
  /// once its first frame has run, its LoaderInfo hears "ioError" `errorId`.
  void failRootLoad(int32_t errorId) { rootLoadFailure_ = errorId; }
  PlayerStage& playerStage() { return stage_; }
  DisplayContext& displayContext() { return *context_; }
  NodeStageTree& tree() { return *tree_; }
  /// The older layer's Stage.showMenu: whether the host shows its menu.
  bool showMenu = true;
  /// The root movie's background (SetBackgroundColor), opaque ARGB; white until one is read.
  uint32_t backgroundColor() const { return stage_.backgroundColor; }

  /// A point of the view (pixels) in stage twips.
  SPOINT viewToStage(double x, double y) const;
  /// A stage rectangle (twips) in view pixels, corners rounded.
  SRECT stageToView(const SRECT& twips) const;

  // ---- Zoom (the host's zoom commands) ----
  // None of them does anything while the player is paused; each turns a
  // noScale stage (scale mode 3) into scale mode 0 first.
  /// The part of the root movie's frame the view shows (twips); xmin
  /// 0x7FFFFFF: none, the whole frame.
  const SRECT& zoomRect() const { return zoom_; }
  /// Shows `width` x `height` twips (at least the view's pixel size taken as
  /// twips) centred on `centre`, kept inside the frame; a rectangle that is
  /// empty or covers the whole frame resets the zoom.
  void zoomTo(int32_t width, int32_t height, SPOINT centre);
  void resetZoom();
  /// The visible area scaled by `factor` (16.16: 0x8000 zooms in twice,
  /// 0x20000 out) about the view point `viewPoint` (null: the area's centre).
  void zoomBy(int32_t factor, const SPOINT* viewPoint);
  /// "100%": actual size when the layout flags have 0x1000, otherwise the
  /// whole frame unscaled (no zoom, noScale).
  void showAll();
  /// The top-most interactive node under a stage point, or null (the stage).
  DisplayNode* targetAt(SPOINT stageTwips);
  /// The target of a touch at a view point: searched with a touch area 40
  /// view pixels wide and high, a small object nearby taken as the rules of
  /// touchTarget (display/render/HitTest.h) say; null for the stage.
  DisplayNode* touchTargetAt(double viewX, double viewY);

  /// The node that holds the keyboard focus (null: the stage); the display
  /// list keeps it, where Stage.focus finds it.
  DisplayNode* focus() const { return list_.focus(); }
  void setFocus(DisplayNode* node) { list_.setFocus(node); }
  /// The root movie's first frame was a preloader: the root's node leaves
  /// the stage, torn down with the preloader in it, and the root goes on to
  /// its next frame in a new node, stopped there (its object is queued for
  /// construction). False without a root node.
  bool endPreloader();
  /// The focus the stage had when the application resigned.
  DisplayNode* resignedFocus() const { return resignedFocus_; }

  // PlayerMovie: the root movie.
  double frameInterval() const override;
  int32_t currentFrame() const override;
  void advanceFrame(Player& player) override;
  /// The root timeline's stream sound, which may pace it.
  StreamSoundPacing* streamSound() override;

  // PlayerStageHooks.
  bool hasDisplayContext() const override { return true; }
  void render(Player& player) override;
  /// Nodes whose AVM1Movie was collected leave the tree.
  void preFrame() override;
  void purgeCaches() override;
  /// Every Video node of the display list paused or resumed; a resumed one
  /// is drawn again.
  void setVideosPaused(bool paused) override;
  void relayout() override;
  /// Shown through the source rectangle (full screen): laid out anew, all
  /// redrawn, full screen applied again.
  void fullScreenSourceChanged() override;
  BroadcastStage* broadcastStage() override { return this; }
  void resignFocus() override;
  void resetContent(bool clearDisplayList) override;

  // StageInputHost.
  DisplayNode* stageNode() override { return stageNode_; }
  DisplayNode* focusNode() override { return list_.focus(); }
  bool dropsInput() override;
  int32_t clockMillis() override;
  int32_t swfVersion() override;
  void viewToStage(int32_t x, int32_t y, int32_t* sx, int32_t* sy) override;
  /// The buttons under the pointer follow it (pointer tracker from SWF 9),
  /// the mouse's drag moves and mouseX and mouseY see the point.
  void pointerAt(int32_t x, int32_t y, bool buttonDown) override;
  /// Touch drags follow their touch points.
  void touchAt(int32_t id, float x, float y, bool ended) override;
  /// Keyboard navigation moves the focus: "focusOut" goes to the object
  /// that had it, then "focusIn" to the new one, each naming the other.
  void setFocusNode(DisplayNode* node) override;
  /// The input method is the view's.
  bool nativeTextInputActive() override;
  void endComposition(int32_t how) override;
  /// A zoomed stage pans from a press that no button takes: its visible
  /// part follows the pointer, kept inside the movie's frame.
  bool startPanning(int32_t x, int32_t y) override;
  void panTo(int32_t x, int32_t y) override;
  /// The soft keyboard is the view's; the player hears what it must keep in view.
  bool softKeyboardAvailable() override;
  void showSoftKeyboardForTextField(DisplayNode* field) override;
  void showSoftKeyboardForFocus(DisplayNode* focus) override;
  void hideSoftKeyboard() override;
  /// Legacy content's key clip events and Key listeners.
  bool legacyKeyEvent(bool down, bool clipEvent) override;
  /// Bit 0 of the running content's player behaviour bits.
  bool softKeyboardFollowsButtonPoint() override;

  // BroadcastStage.
  ScriptObject* stageObject() override;
  bool isOnStage(ScriptObject* dispatcher) override;
  bool frameLabelIsCurrent(ScriptObject* frameLabel) override;

  /// The input sink the host hands touches, mouse and keys to (made with
  /// the stage; runs listeners on the player's thread).
  events::StageInput& input() { return *input_; }
  /// The stage's button trackers (pointer and focus).
  ButtonTrackers& buttons() { return buttons_; }

  /// Frames rendered so far.
  int32_t framesRendered() const { return framesRendered_; }
  /// Frames are drawn on the GPU by `target` from now on (null: by the
  /// CPU). A frame the target cannot draw ends that: the CPU draws it, and
  /// every later one, whole.
  void setGpuFrames(GpuFrameTarget* target) { gpuFrames_ = target; }
  GpuFrameTarget* gpuFrames() const { return gpuFrames_; }

 private:
  class RootTimeline;
  /// What the display context asks of the player.
  class ContextHost;

  GC* gc_;
  SwfPlayerLink* link_;
  int32_t qualityShift_;
  int32_t viewWidth_ = 0, viewHeight_ = 0;
  uint32_t layoutFlags_ = 0;
  int32_t stageWidth_ = -1, stageHeight_ = -1;  ///< -1 before the first layout.
  void updateStageSize();
  /// The display context's notice: laid out again once a root is open.
  void viewResized();
  /// One frame step of the timelines under `root`, across which the
  /// focused text field's editing state is kept.
  void stepTimelines(DisplayNode* root);
  SRECT zoom_{0x7FFFFFF, 0, 0, 0};  ///< Content twips the view shows; 0x7FFFFFF: none.
  int32_t panAnchorX_ = 0, panAnchorY_ = 0;  ///< The view point a pan last moved to.
  /// Zoom commands run (not paused); a noScale stage becomes scale mode 0.
  bool prepareZoom();
  /// The layout again and the whole view redrawn.
  void zoomChanged();
  DisplayList list_;
  ButtonTrackers buttons_;
  DisplayNode* stageNode_ = nullptr;  ///< Kept alive by the list.
  std::unique_ptr<RootTimeline> root_;
  std::unique_ptr<LegacyClipDisplay> legacyClips_;  ///< goes before the root timeline
  std::map<int32_t, NodeTimeline*> levels_;  ///< above 0; kept by list_
  NodeTimeline* level0_ = nullptr;  ///< a movie loaded into level 0 (kept by list_), else null
  DisplayNode* resignedFocus_ = nullptr;
  CollectorRoot focusRoot_;
  PlayerStage stage_;
  std::unique_ptr<NodeStageTree> tree_;
  std::unique_ptr<ContextHost> contextHost_;
  std::unique_ptr<DisplayContext> context_;
  std::unique_ptr<DisplayScratchSurfaces> scratchSurfaces_;  ///< Over context_; the player lets go of it first.  ///< After stage_ and contextHost_: it goes first.
  std::unique_ptr<events::StageInput> input_;
  std::unique_ptr<NodeDrags> drags_;  ///< Installed on the player while the stage lives.
  int32_t framesRendered_ = 0;
  GpuFrameTarget* gpuFrames_ = nullptr;  ///< Not owned.
  int32_t rootLoadFailure_ = 0;  ///< error id due to the root's LoaderInfo, 0 for none
  int32_t framesAdvanced_ = 0;
};

}  // namespace qz
