/*
 * Keeps the tree of displayed nodes as singly linked, garbage-collected child lists, together with
 * the state and caches that drawing and script hang on each node. Rarely used properties sit in a
 * separate record that setters create only when a value departs from what is already there.
 * Changes flow upward: a node sets its own flag bits, then its ancestors lose their hit bounds and
 * are marked as having a changed child. Unlinking first reports the area the subtree last covered,
 * while its flags and layers still exist. Teardown runs once per node, either on request or from
 * the finalizer, and the finalizer must not touch partners that may die in the same sweep.
 */
#include "display/list/DisplayNode.h"

#include <bit>
#include <cmath>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "memory/base/NumericHelpers.h"
#include "memory/gc/SweepQueries.h"
#include "render/driver/RectOps.h"
#include "render/vector/VectorCommandList.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// Set through setButtonStateNodeQuery and shared by all nodes; while it is null, releaseRenderData
// stops at a button's own caches.
DisplayNode::ButtonStateNodeQuery gButtonStateNode = nullptr;

// 16.16 length of the 16.16 vector (x, y).
int32_t fixedVectorLength(int32_t x, int32_t y) {
  // Computed in double because the squares do not fit 32 bits. The vector (3.0, 4.0) is (196608,
  // 262144) and gives 327680, which is 5.0. Two components near the 32-bit limit give a length
  // beyond it, so the result is clamped before the cast.
  double len = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
  return len >= 2147483647.0 ? 0x7FFFFFFF : static_cast<int32_t>(std::lround(len));
}

int32_t toFixed16(float v) {
  double scaled = std::nearbyint(static_cast<double>(v) * 65536.0);
  // Only NaN differs from itself; it becomes 0. This test and the clamps below come before the
  // cast because converting NaN or an out-of-range double to an integer is undefined. For example
  // 0.5 becomes 32768, and 40000.0 clamps to 0x7FFFFFFF.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0) return 0x7FFFFFFF;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// Converts the four linear elements in place. In Float mode the integer fields hold the bit
// pattern of a float, so 1.5 is stored as 98304 in fixed mode and as the bits of 1.5f in float
// mode. Going back and forth can lose low bits.
void switchMode(FixedMatrix& m, MatrixMode mode) {
  // This is more than a shortcut: converting twice would read float bits as a 16.16 number, or the
  // reverse, and wreck the matrix.
  if (m.mode == mode) return;
  int32_t* elems[4] = {&m.a, &m.b, &m.c, &m.d};
  for (int32_t* e : elems) {
    if (mode == MatrixMode::Float) {
      *e = std::bit_cast<int32_t>(static_cast<float>(*e / 65536.0));
    } else {
      *e = toFixed16(std::bit_cast<float>(*e));
    }
  }
  m.mode = mode;
}

bool rectEqual(const SRECT& a, const SRECT& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// Folds only A to Z, independent of the locale; bytes of 128 and above must match exactly, so
// accented letters in UTF-8 names stay case-sensitive.
bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Moves the head on before deleting each block and leaves it null, so freeing an empty or already
// freed chain does nothing.
void freeChain(NodeCacheBlock*& head) {
  while (NodeCacheBlock* b = head) {
    head = b->next;
    delete b;
  }
}

}  // namespace

// ---- NodeInstanceRecord -------------------------------------------------------------------

NodeInstanceRecord* NodeInstanceRecord::create(GC* gc) { return new (gc, ExactTrace) NodeInstanceRecord(); }

NodeInstanceRecord::~NodeInstanceRecord() {
  // An object dying in the same sweep may be finalised already: its count is not touched.
  if (state.instanceRef && !gcIsDyingInSweep(gc(), state.instanceRef.get())) state.instanceRef.clear();
  // The image is reference counted and is not shaded by trace, so the reference that
  // setPlatformImage took has to be given back here.
  if (state.platformImage) state.platformImage->release();
}

// The record is allocated with ExactTrace, so the collector learns of its pointers from this
// method. A collected pointer added to the state must be shaded here too, or its target can be
// swept while still in use.
bool NodeInstanceRecord::trace(GC* gc, size_t) {
  gc->shadeObject(state.maskLink.get());
  gc->shadeObject(state.dropTarget.get());
  gc->shadeObject(state.instanceRef.get());
  return false;
}

const NodeInstanceState& NodeInstanceRecord::defaults() {
  static const NodeInstanceState kDefaults;
  return kDefaults;
}

// ---- DisplayNode --------------------------------------------------------------------------

DisplayNode* DisplayNode::create(GC* gc, CharacterRecord* character) {
  auto* node = new (gc, ExactTrace) DisplayNode();
  if (character) node->setCharacter(character);
  return node;
}

// The drawing commands with the owner the list reports its changes to.
// The owner outlives the lists it is given: lists made elsewhere (copies)
// hold it, so a replaced list never leaves them an owner that went away.
struct DisplayNode::Drawing final : VectorListOwner {
  explicit Drawing(DisplayNode* n) : node(n) {}
  void drawingChanged() override {
    // Caches built from the old commands go before the node is marked changed. Passing false lets
    // a button also release what its peer shows.
    node->releaseRenderData(false);
    node->invalidate();
  }
  int32_t swfVersion() const override { return node->swfVersion(); }
  DisplayNode* node;
  std::unique_ptr<VectorCommandList> list;
};

DisplayNode::DisplayNode() = default;

// The owner is fetched first because the list is constructed with it. The reference is good until
// setGraphics replaces the list or tearDown drops it. A pending drawing is not made here;
// graphicsIfAny runs that hook.
VectorCommandList& DisplayNode::graphics() {
  VectorListOwner* owner = graphicsOwner();
  if (!drawing_->list) drawing_->list = std::make_unique<VectorCommandList>(owner);
  return *drawing_->list;
}

namespace {
DisplayNode::PendingDrawing gPendingDrawing = nullptr;
}  // namespace

void DisplayNode::setPendingDrawingHook(PendingDrawing hook) { gPendingDrawing = hook; }

// Although const, this may create the drawing through the hook. While no hook is set the pending
// mark stays, so a hook installed later can still make it.
VectorCommandList* DisplayNode::graphicsIfAny() const {
  if ((flags_ & nodeflag::kPendingDrawing) != 0 && gPendingDrawing != nullptr) {
    // The drawing is made once; the hook sees the node unmarked, so asking again inside it returns the list.
    auto* self = const_cast<DisplayNode*>(this);
    self->flags_ &= ~nodeflag::kPendingDrawing;
    gPendingDrawing(self);
  }
  return drawing_ ? drawing_->list.get() : nullptr;
}

VectorListOwner* DisplayNode::graphicsOwner() {
  if (!drawing_) drawing_ = std::make_unique<Drawing>(this);
  return drawing_.get();
}

// Replaces the list but keeps the owner, and reports the change by hand since swapping lists runs
// no drawing command. A null list removes the drawing, after which graphicsIfAny answers null.
void DisplayNode::setGraphics(std::unique_ptr<VectorCommandList> list) {
  graphicsOwner();
  drawing_->list = std::move(list);
  drawing_->drawingChanged();
}

// The collector may have swept the mask partner in the same pass: a
// finalised node touches nothing but itself.
DisplayNode::~DisplayNode() {
  // A movie whose root this was no longer names it.
  if (shownMovie_ && shownMovie_->timeline) shownMovie_->timeline->nodeGone(this);
  // Has to follow the nodeGone call above, because teardown ends in showMovieOf(nullptr) and
  // forgets the movie. False keeps it away from the mask partner.
  tearDown(false);
  // A peer dying in the same sweep may be finalised already: its count is not touched.
  if (peer_ && !gcIsDyingInSweep(gc(), peer_.get())) peer_.clear();
}

bool DisplayNode::trace(GC* gc, size_t) {
  gc->shadeObject(scriptObject_.get());
  gc->shadeObject(peer_.get());
  gc->shadeObject(nextSibling_.get());
  gc->shadeObject(firstChild_.get());
  gc->shadeObject(instance_.get());
  gc->shadeObject(parent_.get());
  // The index holds raw pointers and may be stale, still naming children that were unlinked.
  // Shading them keeps those pointers valid until scriptChildList rebuilds it.
  for (DisplayNode* child : childIndex_) gc->shadeObject(child);
  // Its movie's timeline may make the movie's symbols while it shows one.
  if (shownMovie_ && shownMovie_->timeline) shownMovie_->timeline->shadeScripts(gc);
  return false;
}

void DisplayNode::setCharacter(CharacterRecord* character) {
  showMovieOf(character);
  character_ = character;
  dropHitBounds();
  // With no character the kind is -1, which matches no CharacterKind cast to an integer in
  // releaseRenderData.
  kind_ = character ? static_cast<int32_t>(character->kind) : -1;
  // Both flags are cleared before being derived again, so replacing one character by another
  // leaves nothing over from the first.
  flags_ &= ~(nodeflag::kCharacterFlag0 | nodeflag::kLoadedMovieRoot);
  if (!character) return;
  if (character->flags & 1) flags_ |= nodeflag::kCharacterFlag0;
  if (character->kind == CharacterKind::LoadedMovieRoot) flags_ |= nodeflag::kLoadedMovieRoot;
}

// Moves this node's share in a movie's timeline handle: a reference that keeps the handle alive,
// and the separate nodes count of how many nodes show the movie.
void DisplayNode::showMovieOf(const CharacterRecord* character) {
  SwfContent* movie = character ? character->movie : nullptr;
  TimelineHandle* next = movie ? movie->timelineHandle() : nullptr;
  // Changing between two characters of the same movie leaves both counts alone.
  if (next == shownMovie_) return;
  if (next) {
    next->retain();
    ++next->nodes;
  }
  if (TimelineHandle* old = shownMovie_) {
    // The count goes down before the release, since that may be the last reference and the handle
    // must not be touched afterwards.
    --old->nodes;
    TimelineHandle::release(old);
  }
  shownMovie_ = next;
}

// Takes ownership only; setCharacter is what makes the node show the record. A record adopted
// earlier is freed here, so character_ must not go on naming it.
void DisplayNode::adoptCharacter(std::unique_ptr<CharacterRecord> character) {
  ownedCharacter_ = std::move(character);
  dropHitBounds();
}

// Stores a plain pointer without owning it. Ownership is passed separately through adoptTimeline,
// so a timeline held elsewhere can be attached as well.
void DisplayNode::setTimeline(SwfContent* timeline, bool scriptContent) {
  timeline_ = timeline;
  if (timeline && scriptContent) flags_ |= nodeflag::kScriptTimeline;
}

void DisplayNode::adoptTimeline(std::unique_ptr<SwfContent> timeline) { ownedTimeline_ = std::move(timeline); }

// The flag tells an empty name from no name: childByName passes over nodes without the flag, but
// can find one named with an empty string.
void DisplayNode::setName(std::string_view name) {
  name_.assign(name);
  hasName_ = true;
}

void DisplayNode::clearName() {
  name_.clear();
  hasName_ = false;
}

// ---- Tree ---------------------------------------------------------------------------------

void DisplayNode::linkChildBefore(DisplayNode* child, DisplayNode* before) {
  GC* g = gc();
  // A null `before` means the end, and with an empty list it equals firstChild_, so the child
  // becomes the first. Otherwise `before` must be a child of this node, or the walk below runs off
  // the list. Depth order is not checked; the caller picks the position, for instance with
  // findDepthSlot.
  if (firstChild_.get() == before) {
    child->nextSibling_.set(g, child, before);
    firstChild_.set(g, this, child);
  } else {
    DisplayNode* prev = firstChild_.get();
    while (prev->nextSibling_.get() != before) prev = prev->nextSibling_.get();
    child->nextSibling_.set(g, child, before);
    prev->nextSibling_.set(g, prev, child);
  }
  child->storeParent(this);
  child->flags_ &= ~nodeflag::kDetached;
  flags_ |= nodeflag::kChildIndexStale;
  // The newcomer is drawn in the next frame.
  child->invalidate(nodeflag::kChanged);
}

// Tells the listener on the topmost node which areas the removed subtree leaves behind. Also
// clears the drawn flag and destroys the layer of each node in it, whether or not an area is
// reported. `this` is the parent the child is leaving.
void DisplayNode::reportRemovedArea(DisplayNode* child) {
  const DisplayNode* top = this;
  // Inside a layer the area is the layer's, which redraws as a whole.
  bool inLayer = false;
  for (const DisplayNode* p = this; p; p = p->parent_.get()) {
    SRECT unused;
    if (p->layer_ && p->layer_->compositedArea(&unused)) inLayer = true;
    top = p;
  }
  struct Item {
    DisplayNode* node;
    bool inSurface;  // drawn into a layer of the removed subtree
  };
  std::vector<Item> stack{{child, false}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    DisplayNode* n = it.node;
    SRECT area = n->deviceBounds_;
    bool drawn = (n->flags_ & nodeflag::kDrawn) != 0;
    // The area starts as the node's device bounds; a composited layer gets the chance to replace
    // it with its own.
    bool composited = n->layer_ && n->layer_->compositedArea(&area);
    n->flags_ &= ~nodeflag::kDrawn;
    // A layer leaving its tree takes its surface along.
    n->layer_.reset();
    // A node counts if it was drawn directly or its layer was. If a removed clip has a composited
    // layer and two drawn children, one area is reported, the layer's; the children were pushed
    // with inSurface set and stay silent. Without that layer each drawn node reports its own.
    if ((drawn || composited) && !it.inSurface && !inLayer && top->areaListener_) top->areaListener_->removedArea(area);
    for (DisplayNode* c = n->firstChild_.get(); c; c = c->nextSibling_.get())
      stack.push_back({c, it.inSurface || composited});
  }
}

bool DisplayNode::unlinkChild(DisplayNode* child) {
  GC* g = gc();
  DisplayNode* prev = nullptr;
  for (DisplayNode* c = firstChild_.get(); c; prev = c, c = c->nextSibling_.get()) {
    if (c != child) continue;
    // Must come before the links are cut and relies on the drawn flags and layers the subtree
    // still has.
    reportRemovedArea(c);
    dropHitBounds();
    propagateChildChanged();
    // propagateChildChanged starts at the parent, so this node's own mark is set separately.
    flags_ |= nodeflag::kChildChanged;
    if (prev) {
      prev->nextSibling_.set(g, prev, c->nextSibling_.get());
    } else {
      firstChild_.set(g, this, c->nextSibling_.get());
    }
    // A link left in place would keep the former siblings reachable from the detached node, since
    // trace shades it.
    c->nextSibling_.set(g, c, nullptr);
    c->storeParent(nullptr);
    c->flags_ |= nodeflag::kDetached;
    flags_ |= nodeflag::kChildIndexStale;
    return true;
  }
  return false;
}

// Finds the first child at `depth` or above; null in `at` means append. With children at 1, 5 and
// 9, asking for 5 gives the child at 5, so the caller must check whether the depth is taken; 6
// gives the one at 9 and 10 gives null. Children below depth 1 are ignored. False means descending
// depths were met before the slot, and `at` is then not written.
bool DisplayNode::findDepthSlot(int32_t depth, DisplayNode** at) const {
  int32_t last = INT32_MIN;
  for (DisplayNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) {
    if (c->depth_ >= 1) {
      if (c->depth_ < last) return false;
      last = c->depth_;
      if (c->depth_ >= depth) {
        *at = c;
        return true;
      }
    }
  }
  *at = nullptr;
  return true;
}

DisplayNode* DisplayNode::childAtDepth(int32_t depth) const {
  for (DisplayNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) {
    // Clips kept for their unload sit at ~depth, so one from depth 3 is at -4 and is not found
    // here. Asking for a depth below 1 therefore gives null, and busy nodes are passed over as
    // well.
    if (c->depth_ < 1 || (c->flags_ & nodeflag::kBusy)) continue;
    if (c->depth_ == depth) return c;
  }
  return nullptr;
}

DisplayNode* DisplayNode::childByName(std::string_view name, bool exact) const {
  for (DisplayNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) {
    if (!c->hasName_) continue;
    // With duplicate names the first in list order wins.
    if (exact ? c->name_ == name : asciiEqualNoCase(c->name_, name)) return c;
  }
  return nullptr;
}

int32_t DisplayNode::childCount() const {
  int32_t n = 0;
  for (DisplayNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) ++n;
  return n;
}

bool DisplayNode::isSelfOrAncestorOf(const DisplayNode* node) const {
  for (; node; node = node->parent_.get()) {
    if (node == this) return true;
  }
  return false;
}

const std::vector<DisplayNode*>& DisplayNode::scriptChildList() {
  // Rebuilt only when the list changed or the count disagrees. The returned reference is to the
  // member itself, so a later rebuild changes it under a caller that still iterates over it.
  if ((flags_ & nodeflag::kChildIndexStale) || childIndexCount_ != static_cast<int64_t>(childIndex_.size())) {
    // The entries are children already reachable through the list; the
    // barrier keeps a node marked earlier in this cycle consistent.
    GC::barrierAt(gc(), this);
    childIndex_.clear();
    for (DisplayNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) childIndex_.push_back(c);
    childIndexCount_ = static_cast<int64_t>(childIndex_.size());
    flags_ &= ~nodeflag::kChildIndexStale;
  }
  return childIndex_;
}

// ---- Transform ----------------------------------------------------------------------------

double DisplayNode::updateRotationAndScale(bool swf8OrLater) {
  dropHitBounds();  // the mode switch rounds the matrix
  if (swf8OrLater) {
    switchMode(matrix_, MatrixMode::Float);
    double a = matrix_.floatA(), b = matrix_.floatB(), c = matrix_.floatC(), d = matrix_.floatD();
    scaleX_ = std::sqrt(a * a + b * b) * 100;
    scaleY_ = std::sqrt(c * c + d * d) * 100;
    rotationX_ = fixedAtan2(static_cast<int32_t>(std::lround(b * 65536)), static_cast<int32_t>(std::lround(a * 65536)),
                            16, 16);
    rotationY_ = fixedAtan2(static_cast<int32_t>(std::lround(-c * 65536)), static_cast<int32_t>(std::lround(d * 65536)),
                            16, 16);
  } else {
    switchMode(matrix_, MatrixMode::Fixed16);
    // With a = 32768 and b = 0 the length is 32768, and the scale comes out as 50.
    scaleX_ = fixedVectorLength(matrix_.a, matrix_.b) * 100.0 / 65536;
    scaleY_ = fixedVectorLength(matrix_.c, matrix_.d) * 100.0 / 65536;
    rotationX_ = fixedAtan2(matrix_.b, matrix_.a, 16, 16);
    rotationY_ = fixedAtan2(-matrix_.c, matrix_.d, 16, 16);
  }
  rotation_ = rotationX_ / 65536.0;
  return rotation_;
}

// Records the values as given and leaves the matrix and the two axis angles alone; the next
// updateRotationAndScale overwrites them from the matrix.
void DisplayNode::setRotationAndScale(double rotation, double scaleX, double scaleY) {
  rotation_ = rotation;
  scaleX_ = scaleX;
  scaleY_ = scaleY;
}

// ---- Instance record ----------------------------------------------------------------------

NodeInstanceState& DisplayNode::writableInstance() {
  // Created on first write. Most setters compare against instance() first, so writing a value that
  // is already in effect allocates nothing.
  if (!instance_) instance_.set(gc(), this, NodeInstanceRecord::create(gc()));
  return instance_->state;
}

void DisplayNode::setClipDepth(uint16_t depth) {
  if (instance().clipDepth != depth) writableInstance().clipDepth = depth;
}

void DisplayNode::setBlendMode(uint8_t mode) {
  if (instance().blendMode == mode) return;
  writableInstance().blendMode = mode;
  invalidate();
}

void DisplayNode::setBlendShader(std::shared_ptr<BlendShader> shader) {
  if (instance().blendShader != shader) writableInstance().blendShader = std::move(shader);
}

void DisplayNode::setScale9Grid(const SRECT& grid) {
  if (rectEqual(instance().scale9Grid, grid)) return;
  writableInstance().scale9Grid = grid;
  dropHitBounds();
}

void DisplayNode::setTabIndex(int32_t index) {
  if (instance().tabIndex != index) writableInstance().tabIndex = index;
}

void DisplayNode::setFocusRect(int32_t value) {
  // Three states share the low two bits: negative is 2, zero is 0, anything else is 1. The other
  // bits are kept, so flags of 9 with value -1 become 10. Reading back normalises: -5 returns as
  // -1 and 7 as 1.
  uint32_t bits = value < 0 ? 2u : (value ? 1u : 0u);
  if ((instance().instanceFlags & 3u) == bits) return;
  NodeInstanceState& s = writableInstance();
  s.instanceFlags = (s.instanceFlags & ~3u) | bits;
}

int32_t DisplayNode::focusRect() const {
  uint32_t f = instance().instanceFlags;
  return (f & 2u) ? -1 : static_cast<int32_t>(f & 1u);
}

void DisplayNode::setRatio(uint16_t ratio) {
  if (instance().ratio == ratio) return;
  writableInstance().ratio = ratio;
  invalidate();
}

void DisplayNode::setColorTransform(const ColorTransformRecord& cx) {
  if (instance().colorTransform == cx) return;
  writableInstance().colorTransform = cx;
  invalidate();
}

void DisplayNode::setStaticTextRecords(void* records) {
  if (instance().staticText != records) writableInstance().staticText = records;
}

void DisplayNode::setTextField(std::shared_ptr<TextFieldCore> field) {
  if (instance().textField == field) return;
  NodeInstanceState& s = writableInstance();
  // The back pointer is cleared only if it still names this node, because the shared field may
  // already have been given to another one.
  if (s.textField && s.textField->node == this) s.textField->node = nullptr;
  s.textField = std::move(field);
  if (s.textField) s.textField->node = this;
}

void DisplayNode::setVideoSource(void* source) { writableInstance().videoSource = source; }

void DisplayNode::setPlatformImage(NodePlatformImage* image) {
  if (instance().platformImage == image) return;
  NodeInstanceState& s = writableInstance();
  if (image) image->addRef();
  NodePlatformImage* old = s.platformImage;
  s.platformImage = image;
  // Released last, when the state already names the new image, so nothing reached from the release
  // finds the old one here.
  if (old) old->release();
}

void DisplayNode::setVideoFrameShown(uint16_t frame) {
  if (instance().videoFrameShown != frame) writableInstance().videoFrameShown = frame;
}

void DisplayNode::setVideoPaused(bool paused) {
  if (instance().videoPaused != paused) writableInstance().videoPaused = paused;
}

void DisplayNode::setInstanceRef(RefCountedObject* object) {
  if (instance().instanceRef.get() == object) return;
  NodeInstanceState& s = writableInstance();
  // The pointer lives in the instance record, so the store names the record, not the node, as its
  // container. writableInstance has to run first, as it may create that record.
  s.instanceRef.set(gc(), instance_.get(), object);
}

void DisplayNode::setLegacyFlag(bool on) {
  NodeInstanceState& s = writableInstance();
  s.instanceFlags = on ? (s.instanceFlags | 8u) : (s.instanceFlags & ~8u);
}

void DisplayNode::setLockRoot(bool on) {
  if (lockRoot() == on) return;
  NodeInstanceState& s = writableInstance();
  s.instanceFlags = on ? (s.instanceFlags | kLockRoot) : (s.instanceFlags & ~kLockRoot);
}

// Sets one direction only; a mask and what it masks each need their own link. tearDown undoes the
// partner's side only when that link points back.
void DisplayNode::setMaskLink(DisplayNode* node) {
  if (instance().maskLink.get() == node) return;
  NodeInstanceState& s = writableInstance();
  s.maskLink.set(gc(), instance_.get(), node);
}

void DisplayNode::setDragFlags(bool dragging, bool lockCenter) {
  // Centre locking counts only during a drag, so (false, true) clears both bits.
  uint32_t want = (dragging ? kBeingDragged : 0u) | (dragging && lockCenter ? kDragLockCenter : 0u);
  if ((instance().instanceFlags & (kBeingDragged | kDragLockCenter)) == want) return;
  NodeInstanceState& s = writableInstance();
  s.instanceFlags = (s.instanceFlags & ~(kBeingDragged | kDragLockCenter)) | want;
}

void DisplayNode::setDropTarget(DisplayNode* target, std::string path) {
  if (instance().dropTarget.get() == target && instance().dropTargetPath == path) return;
  NodeInstanceState& s = writableInstance();
  s.dropTarget.set(gc(), instance_.get(), target);
  s.dropTargetPath = std::move(path);
}

void DisplayNode::setCacheMatrix(const FixedMatrix& m) {
  NodeInstanceState& s = writableInstance();
  if (!s.cacheMatrix) s.cacheMatrix = std::make_unique<CacheMatrixRecord>();
  s.cacheMatrix->matrix = m;
}

void DisplayNode::clearCacheMatrix() {
  if (instance().cacheMatrix) writableInstance().cacheMatrix.reset();
}

// ---- Script peer --------------------------------------------------------------------------

void* DisplayNode::scriptObject() const {
  // The object is held in one of two ways, told apart by the flag: counted in peer_, or through a
  // weak cell in scriptObject_. The weak form answers null once the object has been collected.
  if (!(flags_ & nodeflag::kWeakScriptObject)) return peer_.get();
  void* p = scriptObject_.get();
  return p ? static_cast<GCWeakRef*>(p)->get() : nullptr;
}

void DisplayNode::setScriptObject(RefCountedObject* object) {
  flags_ &= ~nodeflag::kWeakScriptObject;
  scriptObject_.set(gc(), this, nullptr);
  peer_.set(gc(), this, object);
}

void DisplayNode::setScriptObjectWeak(void* object) {
  if (!object) {
    setScriptObject(nullptr);
    return;
  }
  // The counted reference has to go, or it would keep the object alive and defeat the weak one.
  peer_.clear();
  GCWeakRef* cell = gc()->weakRefFor(object);
  scriptObject_.set(gc(), this, cell);
  flags_ |= nodeflag::kWeakScriptObject;
}

// ---- Render data --------------------------------------------------------------------------

void DisplayNode::addCacheBlock(Cache chain, NodeCacheBlock* block) {
  // The chain takes ownership and later deletes the block, so it must come from new and belong to
  // no other chain. The newest block is first.
  NodeCacheBlock*& head = caches_[static_cast<int>(chain)];
  block->next = head;
  head = block;
}

NodeCacheBlock* DisplayNode::cacheChain(Cache chain) const { return caches_[static_cast<int>(chain)]; }

void DisplayNode::freeOwnCaches() {
  for (NodeCacheBlock*& head : caches_) freeChain(head);
  renderCache_.reset();
}

void DisplayNode::setButtonStateNodeQuery(ButtonStateNodeQuery query) { gButtonStateNode = query; }

void DisplayNode::releaseRenderData(bool playerClosing) {
  DisplayNode* node = this;
  // A button whose peer shows this node or an ancestor loops back to it;
  // each node is released once.
  for (int guard = 0; node && guard < 64; ++guard) {
    node->freeOwnCaches();
    // Only a button has more to release than its own caches, and while the player closes its peer
    // is not asked.
    if (!node->character_ || node->kind_ != static_cast<int32_t>(CharacterKind::Button) || playerClosing ||
        !gButtonStateNode) {
      return;
    }
    DisplayNode* shown = gButtonStateNode(node);
    if (!shown || shown == node) return;
    // Releasing a whole tree that contains this button would come back to it and recurse without
    // end. An ancestor is therefore handled by the loop, which frees its own caches only; the
    // guard also bounds longer cycles.
    if (!shown->isSelfOrAncestorOf(node)) {
      shown->releaseRenderDataTree(playerClosing);
      return;
    }
    node = shown;
  }
}

void DisplayNode::releaseRenderDataTree(bool playerClosing) {
  releaseRenderData(playerClosing);
  for (DisplayNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) c->releaseRenderDataTree(playerClosing);
}

// ---- Lifetime -----------------------------------------------------------------------------

void DisplayNode::invalidate(uint32_t bits) {
  // The given bits mark this node alone; ancestors learn only that something below them changed.
  flags_ |= bits;
  dropHitBounds();
  propagateChildChanged();
}

void DisplayNode::invalidateArea(const SRECT& twips) {
  if (isEmptyRect(twips)) return;
  // changedArea_ means something only while the flag is set, so the first report after the flag
  // was cleared starts from empty. Later ones widen it: x ranges 0 to 100 and 50 to 200 become 0
  // to 200.
  if (!(flags_ & nodeflag::kAreaChanged)) changedArea_ = emptyRect();
  rect::unionWith(changedArea_, changedArea_, twips);
  flags_ |= nodeflag::kAreaChanged;
  dropHitBounds();
  propagateChildChanged();
}

// An ancestor whose bounds are already unknown has unknown ancestors too,
// or ones that may be hit anywhere: the walk ends there.
void DisplayNode::dropHitBounds() {
  hitBounds_.state = HitBounds::kUnknown;
  for (DisplayNode* p = parent_.get(); p && p->hitBounds_.state != HitBounds::kUnknown; p = p->parent_.get())
    p->hitBounds_.state = HitBounds::kUnknown;
}

void DisplayNode::propagateChildChanged() {
  // Stopping at the first marked ancestor assumes that everything above it is marked too. Clearing
  // the mark on an ancestor but not on a node below it would hide later changes from the top.
  for (DisplayNode* p = parent_.get(); p && !(p->flags_ & nodeflag::kChildChanged); p = p->parent_.get())
    p->flags_ |= nodeflag::kChildChanged;
}

// The link runs both ways between mask and masked node, and kIsMask on the linked node decides
// which side this is.
DisplayNode* DisplayNode::maskNode() const {
  DisplayNode* mask = instance().maskLink.get();
  if (!mask) return nullptr;
  if (!mask->hasFlag(nodeflag::kIsMask)) return mask;  // this node is the mask; the link names what it masks
  for (const DisplayNode* p = mask->parent(); p; p = p->parent()) {
    // A mask that lies inside another mask's subtree is not applied.
    if (p->hasFlag(nodeflag::kIsMask)) return nullptr;
  }
  // A node inside its own mask would need itself to be drawn first, so it counts as unmasked.
  if (mask->isSelfOrAncestorOf(this)) return nullptr;
  return mask;
}

int32_t DisplayNode::swfVersion() const {
  // The two fallbacks differ: 51 without a timeline, 0 when the timeline has no movie.
  if (!timeline_) return 51;
  const SwfContent* movie = timeline_->movie();
  return movie ? movie->swfVersion() : 0;
}

void DisplayNode::tearDown() { tearDown(true); }

void DisplayNode::tearDown(bool releasePartner) {
  if (tornDown_) return;
  // Set before anything else, so a call that comes back here during the teardown returns at once.
  // The script object and the instance record, apart from its text field and mask link, are left
  // in place.
  tornDown_ = 1;
  // A mask and the node it masks let go of each other: the partner must not
  // go on being masked by (or masking for) a node that is gone.
  if (DisplayNode* partner = releasePartner ? instance().maskLink.get() : nullptr) {
    // A partner that has since been paired with another node keeps that pairing.
    if (partner->instance().maskLink.get() == this) {
      partner->setMaskLink(nullptr);
      partner->clearFlags(nodeflag::kIsMask);
      if (!partner->tornDown_) partner->invalidate(nodeflag::kChanged | nodeflag::kMaskChanged);
    }
    setMaskLink(nullptr);
  }
  freeOwnCaches();
  layer_.reset();
  drawing_.reset();
  // The text field goes with its node (a record dying in the same sweep frees it itself).
  if (instance_ && instance_->state.textField && !gcIsDyingInSweep(gc(), instance_.get())) {
    // Others may share the field and outlive this node, so its back pointer is cleared before the
    // reference is dropped.
    instance_->state.textField->node = nullptr;
    instance_->state.textField.reset();
  }
  // Finalizers run outside marking; plain stores are enough there, and the
  // barrier stores keep an explicit teardown during marking sound.
  GC* g = gc();
  // Cleared before the owned timeline is destroyed, so nothing running in its destructor reaches
  // it through this node.
  timeline_ = nullptr;
  ownedTimeline_.reset();
  // The character goes after the timeline that may read it.
  showMovieOf(nullptr);
  character_ = nullptr;
  ownedCharacter_.reset();
  childIndex_.clear();
  childIndex_.shrink_to_fit();
  childIndexCount_ = 0;
  clearName();
  // Children are not torn down from here. A caller that means the whole subtree has to read them
  // first, because the links are gone afterwards.
  parent_.set(g, this, nullptr);
  nextSibling_.set(g, this, nullptr);
  firstChild_.set(g, this, nullptr);
}

}  // namespace qz
