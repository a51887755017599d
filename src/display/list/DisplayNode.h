#pragma once
// DisplayNode: the player-side node of the display list, one per placed
// character and per display object made by script. A parent's children are
// one singly linked list; children the timeline placed keep ascending
// positive depths, children script inserted carry kScriptDepth and sit where
// their index put them. Rarely used per-node state lives in a copy-on-write
// NodeInstanceRecord: every node reads the shared defaults until its first
// write of such a field.
//
// Nodes and instance records are collected objects of the player's GC with
// exact traces. The character and the timeline are not collected and not
// traced: the movie owns them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/swf/SwfRecords.h"
#include "memory/gc/GC.h"
#include "player/FrameBroadcasts.h"

namespace qz {

class BlendShader;
struct CharacterRecord;
struct NodeEffects;
class SwfContent;
class DisplayNode;
struct TimelineHandle;
class VectorCommandList;
class VectorListOwner;
struct ProjectionRecord;
class TextFieldCore;
struct Transform3DState;
struct TransformState;
class Scale9Mapping;
namespace gl {
class GlDisplayListRenderer;
}

/// One block of cached render data hung on a node (edges, fill styles,
/// other blocks); the renderer derives its records from it.
class NodeCacheBlock {
 public:
  virtual ~NodeCacheBlock() = default;
  NodeCacheBlock* next = nullptr;
};

/// A scroll rectangle as a frame took it: the scroll position and the
/// box's size, in twips.
struct DrawnScroll {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DrawnScroll&, const DrawnScroll&) = default;
};

/// A cached render object a node owns.
class NodeRenderObject {
 public:
  virtual ~NodeRenderObject() = default;
  /// For a node's layer: where its subtree was last composited on the
  /// target around it (sub-pixels); false when it was not.
  virtual bool compositedArea(SRECT* area) const {
    (void)area;
    return false;
  }
  /// For a node's layer: the scroll rectangle the last frame drew the node
  /// with; false when it drew none.
  virtual bool drawnScroll(DrawnScroll* out) const {
    (void)out;
    return false;
  }
};

/// Learns the device areas of drawn nodes that leave the tree below the
/// node it is set on (the stage's node), so the next frame repaints them.
class NodeAreaListener {
 public:
  virtual ~NodeAreaListener() = default;
  virtual void removedArea(const SRECT& deviceBounds) = 0;
};

/// The cacheAsBitmapMatrix record: the matrix (float mode) and a flag byte.
struct CacheMatrixRecord {
  FixedMatrix matrix;
  uint8_t flags = 0;
};

/// Node flag bits.
namespace nodeflag {
constexpr uint32_t kChanged = 0x1;
constexpr uint32_t kChildChanged = 0x2;
constexpr uint32_t kScripted = 0x4;
constexpr uint32_t kDrawn = 0x8;
constexpr uint32_t kVisible = 0x10;
constexpr uint32_t kConstructed = 0x20;
constexpr uint32_t kBusy = 0x40;  ///< removal or construction under way; depth lookups skip it
constexpr uint32_t kCarry = 0x80;
constexpr uint32_t kIsMask = 0x200;
constexpr uint32_t kFromScript = 0x400;
constexpr uint32_t kChildIndexStale = 0x800;
constexpr uint32_t kVisibleByPlace = 0x1000;
constexpr uint32_t kButtonStateMask = 0xE000;
constexpr int kButtonStateShift = 13;
constexpr uint32_t kDetached = 0x20000;
constexpr uint32_t kInsertedAtIndex = 0x40000;
constexpr uint32_t kGeneratedName = 0x80000;
constexpr uint32_t kPositionChanged = 0x100000;  ///< only the translation changed
constexpr uint32_t kCharacterFlag0 = 0x200000;
constexpr uint32_t kLoadedMovieRoot = 0x400000;
constexpr uint32_t kModified = 0x800000;  ///< changed this frame: telemetry's region reports it
/// A text line: the text engine's line renderer may draw its glyphs as glyph images instead of its drawing commands.
constexpr uint32_t kGlyphLine = 0x1000000;
constexpr uint32_t kWeakScriptObject = 0x2000000;
/// The node's drawing commands are made when first asked for, by the pending-drawing hook.
constexpr uint32_t kPendingDrawing = 0x4000000;
constexpr uint32_t kAreaChanged = 0x8000000;  ///< only part of the node's own content changed (changedArea)
constexpr uint32_t kRemoving = 0x10000000;
constexpr uint32_t kMaskChanged = 0x20000000;  ///< always with kChanged
constexpr uint32_t kKeepAlive = 0x40000000;
constexpr uint32_t kScriptTimeline = 0x80000000;
}  // namespace nodeflag

/// What a node holds as its platform image (a timeline video's decoder):
/// counted, one reference held by the node's instance record.
class NodePlatformImage {
 public:
  virtual void addRef() = 0;
  virtual void release() = 0;

 protected:
  virtual ~NodePlatformImage() = default;
};

/// Per-node state most nodes never change. `defaults()` is what a node
/// without its own record reads.
struct NodeInstanceState {
  BarrierPointer<DisplayNode> maskLink;  ///< the mask of a masked node, or the masked node of a mask
  void* ownedBitmap = nullptr;
  void* staticText = nullptr;
  std::shared_ptr<TextFieldCore> textField;  ///< an edit text's field (text/fields), freed with the record
  std::shared_ptr<void> textSelection;  ///< static text's selection (display/text), freed with the record
  std::shared_ptr<void> legacyObject;  ///< the older layer's object of a button or video (display/legacy), freed with the record
  void* bitmapCache = nullptr;
  std::shared_ptr<ProjectionRecord> projection;  ///< the node's own perspective projection (display/render/Node3D)
  std::shared_ptr<Transform3DState> transform3D;  ///< set for a 3D node (display/render/Node3D)
  void* videoSource = nullptr;
  NodePlatformImage* platformImage = nullptr;  ///< one reference, released with the record
  std::shared_ptr<NodeEffects> effects;  ///< cached bitmap, background, scroll rectangle, filters (display/api)
  std::shared_ptr<BlendShader> blendShader;  ///< what blend mode "shader" runs (render/raster), freed with the record
  CountedBarrierPointer<RefCountedObject> instanceRef;  ///< script object handed in by the place record (counted)
  std::unique_ptr<CacheMatrixRecord> cacheMatrix;
  BarrierPointer<DisplayNode> dropTarget;  ///< what a drag of this node last dropped onto
  std::string dropTargetPath;              ///< the same as a slash path (the older script layer's)
  ColorTransformRecord colorTransform;
  SRECT scale9Grid = emptyRect();
  int32_t tabIndex = -1;
  uint32_t instanceFlags = 2;  ///< bits 0-1 focus rectangle (bit 1 = unset), bit 3 legacy flag, bit 4 forced
                               ///< advanced text, bit 6 root lock, bits 7-8 drag
  uint16_t clipDepth = 0;
  uint16_t ratio = 0;
  uint16_t videoFrameShown = 0xFFFF;  ///< a timeline video's frame shown last (0xFFFF: none)
  int16_t videoFlags = -1;  ///< a video's smoothing (bit 0) and deblocking (bits 1-3) set by script; -1: its character's
  uint8_t blendMode = 1;
  bool videoPaused = false;  ///< a Video node paused with the player's streams keeps its picture
};

class NodeInstanceRecord : public FinalizableObject {
 public:
  static NodeInstanceRecord* create(GC* gc);
  ~NodeInstanceRecord();
  bool trace(GC* gc, size_t cursor) override;
  /// The shared read-only defaults.
  static const NodeInstanceState& defaults();
  NodeInstanceState state;
};

class DisplayNode : public FinalizableObject, public QueuedNode {
 public:
  /// Depth of children script inserted or removed.
  static constexpr int32_t kScriptDepth = -61440;

  /// A detached node of `character` (null for script-made nodes without one).
  static DisplayNode* create(GC* gc, CharacterRecord* character = nullptr);
  ~DisplayNode() override;
  bool trace(GC* gc, size_t cursor) override;

  // ---- Identity --------------------------------------------------------------------------
  int32_t kind() const { return kind_; }
  CharacterRecord* character() const { return character_; }
  /// Sets the character and copies its kind and flag bit (bits 21, 22).
  void setCharacter(CharacterRecord* character);
  /// The movie whose character the node shows (its handle), or null.
  TimelineHandle* shownMovie() const { return shownMovie_; }
  /// Makes a character private to this placement the node's own: it goes
  /// with the node (or with the next character the node adopts).
  void adoptCharacter(std::unique_ptr<CharacterRecord> character);
  int32_t depth() const { return depth_; }
  void setDepth(int32_t depth) { depth_ = depth; }
  uint32_t flags() const { return flags_; }
  bool hasFlag(uint32_t bit) const { return (flags_ & bit) != 0; }
  void setFlags(uint32_t bits) { flags_ |= bits; }
  void clearFlags(uint32_t bits) { flags_ &= ~bits; }
  bool tornDown() const { return tornDown_ != 0; }
  SwfContent* timeline() const { return timeline_; }
  /// Stores the timeline; a timeline of script content sets bit 31.
  void setTimeline(SwfContent* timeline, bool scriptContent);
  /// Makes `timeline` the node's own (a sprite's): it goes with the node.
  void adoptTimeline(std::unique_ptr<SwfContent> timeline);
  bool ownsTimeline() const { return ownedTimeline_ != nullptr; }

  // ---- Names -----------------------------------------------------------------------------
  bool hasName() const { return hasName_; }
  const std::string& name() const { return name_; }
  void setName(std::string_view name);
  void clearName();

  // ---- Tree ------------------------------------------------------------------------------
  DisplayNode* parent() const { return parent_.get(); }
  DisplayNode* nextSibling() const { return nextSibling_.get(); }
  DisplayNode* firstChild() const { return firstChild_.get(); }
  /// Links `child` (detached) in front of `before` (a child of this node, or
  /// null for the end) and marks the child index stale.
  void linkChildBefore(DisplayNode* child, DisplayNode* before);
  /// Unlinks `child`: no parent, no next sibling, bit 17. False when it is
  /// not in this node's list.
  bool unlinkChild(DisplayNode* child);
  /// Where a timeline child of `depth` goes: `*at` is the first child of
  /// depth at least `depth` (children below 1 passed over), or null for the
  /// end. False when a positive depth lower than the one before it shows
  /// the list is out of order.
  bool findDepthSlot(int32_t depth, DisplayNode** at) const;
  /// The child at `depth` (depths below 1 and busy children passed over).
  DisplayNode* childAtDepth(int32_t depth) const;
  /// The first child named `name`; ASCII case ignored unless `exact`.
  DisplayNode* childByName(std::string_view name, bool exact) const;
  int32_t childCount() const;
  /// True when `node` is this node or one of its ancestors.
  bool isSelfOrAncestorOf(const DisplayNode* node) const;
  /// The children in list order for index access, rebuilt when stale.
  const std::vector<DisplayNode*>& scriptChildList();
  /// Valid leading entries of the child index (0 = none).
  int64_t childIndexCount() const { return childIndexCount_; }
  void markChildIndexStale() { flags_ |= nodeflag::kChildIndexStale; }

  // ---- Transform -------------------------------------------------------------------------
  const FixedMatrix& matrix() const { return matrix_; }
  void setMatrix(const FixedMatrix& m) {
    matrix_ = m;
    dropHitBounds();
  }
  /// Refreshes the cached rotation and scales from the matrix, which is
  /// switched to float mode for SWF 8 content and later, else to 16.16
  /// mode. Gives the rotation in degrees.
  double updateRotationAndScale(bool swf8OrLater);
  double rotation() const { return rotation_; }
  int32_t rotationX() const { return rotationX_; }
  int32_t rotationY() const { return rotationY_; }
  double scaleX() const { return scaleX_; }
  double scaleY() const { return scaleY_; }
  void setRotationAndScale(double rotation, double scaleX, double scaleY);
  const SRECT& bounds() const { return bounds_; }
  void setBounds(const SRECT& r) { bounds_ = r; }
  /// Where the node's own content lies on the stage's target (sub-pixels),
  /// as the last change pass found it.
  const SRECT& deviceBounds() const { return deviceBounds_; }
  void setDeviceBounds(const SRECT& r) { deviceBounds_ = r; }
  /// Set on the top node of a drawn tree; null for none.
  void setAreaListener(NodeAreaListener* listener) { areaListener_ = listener; }

  // ---- Target search bounds --------------------------------------------------------------
  /// What the target search keeps of the subtree: where its content lies in
  /// the node's own space, or that it may be hit anywhere. Dropped with
  /// every change of the node or below it; the search makes it anew.
  struct HitBounds {
    enum State : uint8_t { kUnknown, kBounded, kAnywhere };
    SRECT box = emptyRect();
    double reach = 0;  ///< sum over the levels of the largest coordinate (twips), for the rounding margin
    int32_t levels = 0;
    State state = kUnknown;
  };
  HitBounds& hitBounds() const { return hitBounds_; }
  /// Forgets the hit bounds of the node and of its ancestors.
  void dropHitBounds();

  // ---- Change marks ---------------------------------------------------------------------
  /// Records a change (kChanged, kPositionChanged, or kMaskChanged with
  /// kChanged) and marks the ancestors as holding a changed child.
  void invalidate(uint32_t bits = nodeflag::kChanged);
  /// Records that only `twips` (the node's own space) of its own content
  /// changed, its bounds and placement unchanged (kAreaChanged); the next
  /// change pass repaints that part alone. Areas add up until then.
  void invalidateArea(const SRECT& twips);
  /// What invalidateArea gathered since the last change pass.
  const SRECT& changedArea() const { return changedArea_; }
  /// Sets kChildChanged on the ancestors up to the first that has it.
  void propagateChildChanged();
  /// The mask that applies to this node: its mask link when that is a mask
  /// neither inside another mask nor this node or one of its ancestors.
  DisplayNode* maskNode() const;
  /// The SWF version of the movie of the node's timeline: 51 without a
  /// timeline, 0 for a timeline without movie.
  int32_t swfVersion() const;

  // ---- Instance record -------------------------------------------------------------------
  const NodeInstanceState& instance() const {
    return instance_ ? instance_->state : NodeInstanceRecord::defaults();
  }
  bool hasOwnInstance() const { return static_cast<bool>(instance_); }
  /// The node's own record, made from the defaults on first use.
  NodeInstanceState& writableInstance();
  void setClipDepth(uint16_t depth);
  void setBlendMode(uint8_t mode);
  /// Replaces the blend shader (not while a paint of the node runs).
  void setBlendShader(std::shared_ptr<BlendShader> shader);
  void setScale9Grid(const SRECT& grid);
  void setTabIndex(int32_t index);
  void clearTabIndex() { setTabIndex(-1); }
  /// -1 unset, 0 or 1.
  void setFocusRect(int32_t value);
  int32_t focusRect() const;
  void setRatio(uint16_t ratio);
  void setColorTransform(const ColorTransformRecord& cx);
  void setStaticTextRecords(void* records);
  /// An edit text's field: the node's own, released with the node.
  TextFieldCore* textField() const { return instance().textField.get(); }
  void setTextField(std::shared_ptr<TextFieldCore> field);
  /// Makes the field of an edit-text node from its DefineEditText character
  /// (display/text); false for a node of another kind.
  bool createTextField();
  void setVideoSource(void* source);
  /// Takes a reference to `image` and lets the previous one go; no invalidation.
  void setPlatformImage(NodePlatformImage* image);
  NodePlatformImage* platformImage() const { return instance().platformImage; }
  void setVideoFrameShown(uint16_t frame);
  uint16_t videoFrameShown() const { return instance().videoFrameShown; }
  /// A Video node paused with the player's streams (MainStage::setVideosPaused).
  void setVideoPaused(bool paused);
  bool videoPaused() const { return instance().videoPaused; }
  void setInstanceRef(RefCountedObject* object);
  void setLegacyFlag(bool on);
  /// The older script layer's root-scope flag: "_root" below the node names it.
  static constexpr uint32_t kLockRoot = 0x40;
  void setLockRoot(bool on);
  bool lockRoot() const { return (instance().instanceFlags & kLockRoot) != 0; }
  void setMaskLink(DisplayNode* node);
  /// Bits of instanceFlags a drag sets (0x10 is the forced advanced
  /// anti-aliasing of text, display/text).
  static constexpr uint32_t kBeingDragged = 0x80;
  static constexpr uint32_t kDragLockCenter = 0x100;
  void setDragFlags(bool dragging, bool lockCenter);
  bool beingDragged() const { return (instance().instanceFlags & kBeingDragged) != 0; }
  /// The drop target (null clears) and its slash path.
  void setDropTarget(DisplayNode* target, std::string path);
  const CacheMatrixRecord* cacheAsBitmapMatrix() const { return instance().cacheMatrix.get(); }
  void setCacheMatrix(const FixedMatrix& m);
  void clearCacheMatrix();

  // ---- Script peer -----------------------------------------------------------------------
  /// The peer; null when there is none or a weakly held peer was collected.
  void* scriptObject() const;
  /// Holds `object` (or null) strongly, counted: a peer only its node
  /// holds is not reaped at a zero count.
  void setScriptObject(RefCountedObject* object);
  /// Holds `object` through its weak cell (bit 25): the peer owns the node.
  void setScriptObjectWeak(void* object);

  // ---- Drawing commands ------------------------------------------------------------------
  /// The node's drawing commands (Graphics), made on first use. A change
  /// of the drawing invalidates the node and drops its render data.
  VectorCommandList& graphics();
  /// The drawing commands, or null when the node never drew.
  /// Runs the pending-drawing hook first when the node is marked kPendingDrawing.
  VectorCommandList* graphicsIfAny() const;
  /// What makes a kPendingDrawing node's drawing commands (the text engine's lines draw their glyphs this way,
  /// when a frame or a bounds query first needs them rather than at every line creation).
  using PendingDrawing = void (*)(DisplayNode* node);
  static void setPendingDrawingHook(PendingDrawing hook);
  /// The owner the list's operations take; the node keeps it while it lives.
  VectorListOwner* graphicsOwner();
  /// Replaces the drawing commands (null drops them); a list made for the
  /// node takes graphicsOwner(). Invalidates the node and drops its render data.
  void setGraphics(std::unique_ptr<VectorCommandList> list);
  /// Draws `list` (the node's) through `renderer` under `state`: its shape
  /// for the renderer's mesh cache, kept in the list until the drawing
  /// changes, else built now. Under a scaling grid (`scale9`, the mapping
  /// the CPU's paint takes) the renderer maps the shape's points through it.
  /// False when nothing drew (no renderer).
  bool renderGraphicsGpu(VectorCommandList& list, gl::GlDisplayListRenderer* renderer, const TransformState& state,
                         const Scale9Mapping* scale9 = nullptr);

  // ---- Render data -----------------------------------------------------------------------
  enum class Cache { Edges, Edges2, Fills, Blocks };
  /// Pushes a block on one of the cache chains; the node owns it.
  void addCacheBlock(Cache chain, NodeCacheBlock* block);
  NodeCacheBlock* cacheChain(Cache chain) const;
  void setRenderCache(std::unique_ptr<NodeRenderObject> object) { renderCache_ = std::move(object); }
  NodeRenderObject* renderCache() const { return renderCache_.get(); }
  /// The node's layer (its subtree's cached surface), or null. It outlives
  /// the node's render data and goes when the node leaves its tree.
  NodeRenderObject* layer() const { return layer_.get(); }
  void setLayer(std::unique_ptr<NodeRenderObject> layer) { layer_ = std::move(layer); }
  /// Frees the node's cached render data. A button goes on to the node its
  /// script peer shows: when that is outside this node's ancestry its whole
  /// tree is released, when it is this node or an ancestor, only its own data.
  void releaseRenderData(bool playerClosing);
  /// Releases the data of the node and of every descendant.
  void releaseRenderDataTree(bool playerClosing);
  /// The node a button's script peer shows now; set once by the script layer.
  using ButtonStateNodeQuery = DisplayNode* (*)(DisplayNode* button);
  static void setButtonStateNodeQuery(ButtonStateNodeQuery query);

  // ---- Execute-queued step (QueuedNode; the scripts through NodeScriptHooks) ----------------
  /// A new counted holder that keeps the node alive while a queue holds it.
  void* collectedObject() override;
  QueuedNode* parentNode() override { return parent(); }
  QueuedNode* firstChildNode() override { return firstChild(); }
  QueuedNode* nextSiblingNode() override { return nextSibling(); }
  /// The root node of a movie (its root timeline or a loaded movie's root).
  bool isTimelineRoot() override;
  bool hasScriptObject() override { return scriptObject() != nullptr; }
  bool hasFrameScripts() override;
  void runFrameScripts() override;
  bool constructScriptObject() override;
  void completeLoadedMovie() override;
  /// Kept alive while queued: a removal does not tear it down meanwhile.
  void setQueuedForConstruction(bool on) override;

  // ---- Lifetime --------------------------------------------------------------------------
  /// Runs once: frees the render data and clears the links.
  void tearDown();

 private:
  DisplayNode();
  void tearDown(bool releasePartner);
  void freeOwnCaches();
  void storeParent(DisplayNode* p) { parent_.set(gc(), this, p); }
  /// Tells the top node's listener where `child`'s drawn subtree was.
  void reportRemovedArea(DisplayNode* child);
  /// Holds the handle of `character`'s movie in place of the one held.
  void showMovieOf(const CharacterRecord* character);

  uint8_t tornDown_ = 0;
  bool hasName_ = false;
  int32_t kind_ = -1;
  BarrierPointer<DisplayNode> parent_;
  BarrierPointer<DisplayNode> nextSibling_;
  BarrierPointer<DisplayNode> firstChild_;
  std::string name_;
  CharacterRecord* character_ = nullptr;
  /// The handle of the movie whose character the node shows, one reference
  /// and one node of it held (a movie goes only once no node shows it).
  TimelineHandle* shownMovie_ = nullptr;
  int32_t depth_ = 0;
  uint32_t flags_ = nodeflag::kDetached;
  std::vector<DisplayNode*> childIndex_;
  FixedMatrix matrix_;
  int64_t childIndexCount_ = 0;
  NodeCacheBlock* caches_[4] = {};
  std::unique_ptr<NodeRenderObject> renderCache_;
  std::unique_ptr<NodeRenderObject> layer_;
  struct Drawing;
  std::unique_ptr<Drawing> drawing_;
  double rotation_ = 0;
  int32_t rotationX_ = 0;
  int32_t rotationY_ = 0;
  double scaleX_ = 100;
  double scaleY_ = 100;
  SRECT bounds_ = emptyRect();
  SRECT deviceBounds_ = emptyRect();
  SRECT changedArea_ = emptyRect();  ///< Meaningful while kAreaChanged is set.
  mutable HitBounds hitBounds_;
  NodeAreaListener* areaListener_ = nullptr;
  SwfContent* timeline_ = nullptr;
  std::unique_ptr<SwfContent> ownedTimeline_;
  std::unique_ptr<CharacterRecord> ownedCharacter_;
  BarrierPointer<NodeInstanceRecord> instance_;
  BarrierPointer<void> scriptObject_;  ///< the weak peer's GCWeakRef cell (kWeakScriptObject)
  CountedBarrierPointer<RefCountedObject> peer_;  ///< the strong peer
};

}  // namespace qz
