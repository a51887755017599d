#pragma once
// The display-list operations of one player on behalf of timelines: placing,
// moving and removing children at depths, naming instances, giving sprites
// their own timelines, and the merge that keeps old instances across a
// backward seek. NodeTimeline is a timeline whose frames change the children
// of its node.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/NodeScripts.h"
#include "display/swf/SwfContent.h"

namespace qz {

class NodeTimeline;
class ScriptCharacter;
struct TextFocusSnapshot;

class DisplayList {
 public:
  /// Depths at and above this (and negative ones) survive backward seeks.
  static constexpr int32_t kSeekKeptDepth = 0x4000;

  DisplayList(GC* gc, SwfPlayerLink* link)
      : gc_(gc), link_(link), rootsRoot_(gc, nullptr, 0), focusRoot_(gc, &focus_, sizeof focus_) {}
  ~DisplayList();
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;

  GC* collector() const { return gc_; }
  SwfPlayerLink* link() const { return link_; }

  /// A new node for `record` at its depth under `parent` (or detached), or
  /// null when the depth is taken (SWF 6 and later), the list is out of
  /// order, or the record has no character.
  DisplayNode* placeObject(DisplayNode* parent, PlaceRecord& record);
  /// Applies a move record to the timeline child at its depth; null when
  /// there is none or script has taken it over.
  DisplayNode* moveObject(DisplayNode* parent, PlaceRecord& record);
  /// Removes the timeline child at `depth`; the node removed, or null.
  DisplayNode* removeChildAtDepth(DisplayNode* parent, int32_t depth);
  /// Unlinks `node` from its parent and tears its subtree down.
  void removeTimelineNode(DisplayNode* node);
  /// Legacy content: the children of `node`, a timeline being unloaded,
  /// hear their unload clip event (sprites, depth first); those with
  /// nothing pending below or queued are torn down. True when some unload
  /// is pending in the subtree (those sprites stay, marked unloaded).
  bool unloadChildren(DisplayNode* node);
  /// A legacy sprite removed by its timeline was kept for its unload.
  bool unloadPending() const { return unloadPending_; }

  /// The root node of `movie`'s root timeline (created on first use).
  DisplayNode* rootNodeOf(NodeTimeline* movie);
  /// A detached node of `character` as the timeline places one (a sprite
  /// with its own timeline at its first frame, a button in its up state),
  /// made by script; null when the character cannot be placed.
  DisplayNode* newSymbolNode(CharacterRecord* character);

  /// A backward seek of `node`'s timeline: its children are set aside while
  /// the frames are replayed, then merged with what the replay placed.
  void beginRebuild(DisplayNode* node);
  void endRebuild(DisplayNode* node);

  /// Advances every playing timeline under `root` by one frame. Timelines
  /// created while doing so wait for the next frame.
  void advanceFrame(DisplayNode* root);

  // ---- Script changes -----------------------------------------------------------------------
  /// What a script change of the list came to.
  enum class ListResult : uint8_t {
    Done,
    AddsAncestor,  ///< the child is the parent or one of its ancestors (ArgumentError 2150)
    Recursion,     ///< the node is being removed already (Error 2094)
    Stopped,       ///< the content was stopped while the events ran, or the list was damaged
  };
  /// Script insertion of `child` under `parent` in front of the child at
  /// `index` (the end when there are fewer). A child with another parent is
  /// taken from it first ("removed", "removedFromStage"); with `sendEvents`
  /// "added" then, on stage, "addedToStage" to the subtree follow.
  ListResult insertChildAt(DisplayNode* child, DisplayNode* parent, int32_t index, bool sendEvents);
  /// Script removal of `node` from its parent: "removed", on stage
  /// "removedFromStage" to the subtree, then the unlink. The node lives on.
  ListResult removeDisplayNode(DisplayNode* node, bool sendEvents);
  /// Shows state `state` of button `node` (1 up, 2 over, 3 down, 4 out-down):
  /// a script button through its peer's state objects, a timeline button
  /// by removing the records of the old state and placing those of the new.
  void setButtonState(DisplayNode* node, int32_t state, bool force);
  static int32_t buttonState(const DisplayNode* node) {
    return int32_t((node->flags() & nodeflag::kButtonStateMask) >> nodeflag::kButtonStateShift);
  }

  /// The stage's node: nodes below it are on stage. Kept alive here.
  void setStageNode(DisplayNode* stage);
  DisplayNode* stageNode() const { return stage_; }
  bool isOnStage(const DisplayNode* node) const { return stage_ && node && stage_->isSelfOrAncestorOf(node); }
  /// The node with the keyboard focus on the stage (null: the stage itself);
  /// Stage.focus and the stage's key input share it. Kept alive here.
  DisplayNode* focus() const { return focus_; }
  /// Moves the keyboard focus; text fields losing and gaining it are told
  /// (their caret and selection show only with it).
  void setFocus(DisplayNode* node);
  /// Where the pointer was last seen on the stage (twips), for mouseX and
  /// mouseY; false before the first pointer input.
  bool pointer(SPOINT* at) const {
    if (!pointerSeen_) return false;
    *at = pointer_;
    return true;
  }
  void setPointer(SPOINT at) {
    pointer_ = at;
    pointerSeen_ = true;
  }

  /// How long the list keeps a movie it is given.
  enum class Keeping : uint8_t {
    ForTheList,     ///< as long as the list
    UntilRootGone,  ///< until its root node, once shown, is torn down (its level or clip replaced or unloaded)
    /// until its loader lets go of it, no node shows any of its characters
    /// (content script still holds stays) and nothing reaches its code
    UntilUnreferenced,
  };
  /// Keeps `movie` (one loaded while the content runs): its characters live
  /// as long as the nodes that show them may.
  NodeTimeline* keepMovie(std::unique_ptr<NodeTimeline> movie, Keeping keeping = Keeping::ForTheList);
  /// Lets go of each movie whose keeping has ended, but those in `inUse`
  /// and those another movie imported characters of. A movie that left
  /// its loader no longer has its root node kept alive here. `gone` hears
  /// of each just before it goes. Call it where no script runs.
  void releaseGoneMovies(const std::vector<NodeTimeline*>& inUse, void (*gone)(void*, NodeTimeline*),
                         void* context);
  size_t keptMovieCount() const { return keptMovies_.size(); }

  /// The focused text field's editing state that the stage keeps across a
  /// frame step, for the field the step makes again (null: none kept).
  TextFocusSnapshot* keptTextFocus() const { return keptTextFocus_; }
  void setKeptTextFocus(TextFocusSnapshot* kept) { keptTextFocus_ = kept; }

  /// Names given so far ("instance1" ...) and roots made ("root1" ...).
  int32_t instanceCount() const { return instanceCounter_; }

 private:
  struct Rebuild {
    explicit Rebuild(GC* gc) : root(gc, nullptr, 0) {}
    DisplayNode* node = nullptr;
    std::vector<DisplayNode*> saved;  ///< The children set aside, in list order.
    CollectorRoot root;               ///< Over the nodes the rebuild holds outside every list.
  };
  void attachSpriteTimeline(DisplayNode* node, CharacterRecord* character);
  bool keepsOldInstance(DisplayNode* oldNode, DisplayNode* newNode) const;
  /// Queues the construction of the script object of `node`, placed in
  /// `parent`, for the frame's execute-queued step (script content whose
  /// parent has its object).
  void queueConstruction(DisplayNode* parent, DisplayNode* node);
  void relink(DisplayNode* parent, const std::vector<DisplayNode*>& children);
  /// Re-links `node` (unlinked) under `parent` at depth ~depth, in order.
  static void reinsertAtUnloadDepth(DisplayNode* parent, DisplayNode* node);
  static constexpr uint32_t kUnloadClipEvent = 0x4;
  /// Tears down the clips under `node` kept at ~depth for their unload.
  void removeUnloadedClips(DisplayNode* node);
  void keepRoot(DisplayNode* node);
  /// "removed" (and on stage "removedFromStage" to the subtree) for a
  /// node about to leave its parent; false when the content stopped meanwhile.
  bool sendRemovalEvents(DisplayNode* node);
  void sendToSubtree(DisplayNode* node, ListEvent event);
  bool stopped() const { return link_ && link_->isContentAborted(); }

  GC* gc_;
  SwfPlayerLink* link_;
  int32_t instanceCounter_ = 0;
  int32_t rootCounter_ = 0;
  int32_t nesting_ = 0;  ///< Sprites being placed inside one another.
  std::vector<std::unique_ptr<Rebuild>> rebuilds_;
  std::vector<DisplayNode*> roots_;  ///< Root nodes of the movies, kept alive here.
  CollectorRoot rootsRoot_;
  DisplayNode* stage_ = nullptr;  ///< Held through roots_.
  DisplayNode* focus_ = nullptr;
  CollectorRoot focusRoot_;
  SPOINT pointer_{};
  bool pointerSeen_ = false;
  bool unloadPending_ = false;
  TextFocusSnapshot* keptTextFocus_ = nullptr;
  struct KeptMovie {
    std::unique_ptr<NodeTimeline> movie;
    Keeping keeping = Keeping::ForTheList;
    bool rootLetGo = false;  ///< its root node left roots_
  };
  std::vector<KeptMovie> keptMovies_;  ///< Last: they go first.
};

/// A timeline whose frames change the children of its node.
class NodeTimeline : public SwfContent {
 public:
  NodeTimeline(SwfPlayerLink* link, DisplayList* list) : SwfContent(link), list_(list) {}

  DisplayNode* node() const { return node_; }
  void setNode(DisplayNode* node) { node_ = node; }
  void nodeGone(DisplayNode* node) override {
    if (node_ == node) node_ = nullptr;
  }
  /// A loader still holds the movie: it loads it, or its LoaderInfo
  /// describes it (movies of other producers have none).
  virtual bool heldByLoader() const { return false; }
  DisplayList* displayList() const { return list_; }
  /// The movie's root timeline node and everything under it draw again.
  void invalidateDisplayRoot() override;
  /// Frames whose tags have arrived: all of them, but while a loaded movie
  /// streams in.
  virtual int32_t framesArrived() { return frameCount(); }

  /// Reads tags until `frame` is the current frame; 0, or the first
  /// non-zero answer of a tag step.
  int32_t runToFrame(int32_t frame);
  /// Goes to `frame`: forward by reading on, backward (with `seek`) by
  /// replaying from the start and merging with the children there were.
  int32_t gotoFrame(int32_t frame, bool seek);
  /// One frame of play: on at the end when looping, else stopped.
  void advanceFrame();
  /// Plays on, and the embedded videos with it.
  void play();
  /// Stops playing, and the stream sound and the embedded videos with it.
  void stop();
  void setEmbeddedVideoPlaying(bool play) override;

  // ---- Script control (the MovieClip natives) ---------------------------------------------
  /// Where a goto leads: a frame index (-1 counts as frame 0), or an error
  /// number: 2108 scene not found, 2109 label not found.
  struct GotoTarget {
    int32_t frame = -1;
    int32_t error = 0;
  };
  /// The scene of `frame`: the last scene starting at or before it; 0
  /// without scene tables, -1 with tables but no scene.
  int32_t sceneIndexAt(int32_t frame) const;
  /// The first frame of scene `index` (0 without tables or out of range).
  int32_t sceneStart(int32_t index) const;
  /// The scene named `name` (exactly), or -1.
  int32_t sceneIndexByName(const char* name) const;
  /// Frame `frame` (1 is the scene's first) of the scene named `scene`, or
  /// of the current scene when `scene` is null.
  GotoTarget resolveFrame(int32_t frame, const char* scene) const;
  /// The frame labelled `label` in the named (or current) scene. Without
  /// scene tables the tag stream is searched (case counts); a label not
  /// found is then frame -1, or error 2109 when `strict`.
  GotoTarget resolveLabel(const char* label, const char* scene, bool strict);
  /// Stops, then goes to `frame` (below 0: frame 0; past the end: the
  /// last frame), backward by a seek.
  int32_t gotoAndStop(int32_t frame);
  /// With scene tables the last label at or before the current frame,
  /// else the label read with the frames so far; null for none.
  const char* currentLabel() const;
  /// The label of exactly `frame`, from the tag stream; empty for none.
  std::string frameLabelAt(int32_t frame);

 protected:
  /// Counts the frame, then queues the node's construction and frame
  /// scripts for the player core's execute-queued step (script content).
  void onShowFrame() override;
  void placeObject(PlaceRecord& record) override;
  void moveObject(PlaceRecord& record) override;
  void removeChildAtDepth(int32_t depth) override;
  /// Through the movie's application domain; an error of the lookup gives
  /// no character, reported as uncaught when `errors` says so.
  CharacterRecord* resolveClassCharacter(const char* name, LookupErrors errors) override;

 private:
  DisplayList* list_;
  DisplayNode* node_ = nullptr;  ///< Held by the tree (a root by its owner).
};

/// The node `new` of a class bound to `character` starts with (see
/// DisplayList::newSymbolNode), through the display list of the
/// character's movie; null when that movie has none.
DisplayNode* newSymbolNode(ScriptCharacter* character);

}  // namespace qz
