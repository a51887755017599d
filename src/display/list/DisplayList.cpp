#include "display/list/DisplayList.h"

#include <algorithm>
#include <bit>
#include <string>

#include "display/api/NodeEffects.h"
#include "display/swf/ButtonRecords.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "display/swf/SwfReader.h"
#include "display/swf/TimelineSounds.h"
#include "display/swf/TimelineVideo.h"
#include "display/text/TextFieldInput.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

// Sprites nest no deeper than this: content that nests further (or places a
// sprite inside itself) is refused rather than run out of stack.
constexpr int kMaxSpriteNesting = 64;

int32_t versionOf(const CharacterRecord* c) { return c && c->movie ? c->movie->swfVersion() : 0; }
bool scriptContent(const CharacterRecord* c) { return c && c->movie && c->movie->movie() && c->movie->movie()->usesActionScript3(); }

double element(const FixedMatrix& m, int32_t v) {
  return m.mode == MatrixMode::Float ? static_cast<double>(std::bit_cast<float>(v)) : v / 65536.0;
}

bool sameTransforms(DisplayNode* x, DisplayNode* y) {
  const FixedMatrix& a = x->matrix();
  const FixedMatrix& b = y->matrix();
  if (a.tx != b.tx || a.ty != b.ty) return false;
  if (element(a, a.a) != element(b, b.a) || element(a, a.b) != element(b, b.b) || element(a, a.c) != element(b, b.c) ||
      element(a, a.d) != element(b, b.d)) {
    return false;
  }
  return x->instance().colorTransform == y->instance().colorTransform;
}

bool isSpriteKind(int32_t kind) { return kind == 6 || kind == 97; }

// What PlaceObject3 says of a node's cached bitmap, opaque background,
// filters and visibility, for a placement or (`move`) a move, by the SWF
// version of the node's movie. Content before SWF 11 (12 for moves) that
// sets filters keeps no other effect.
void applyPlacedEffects(DisplayNode* node, const PlaceRecord& record, int32_t version, bool move) {
  const uint32_t f = record.placeFlags;
  if (f & PlaceRecord::kHasCacheAsBitmap) {
    NodeEffects& e = writableNodeEffects(node);
    if (record.cacheAsBitmap) {
      e.flags |= NodeEffects::kCacheAsBitmap;
    } else {
      e.flags &= uint8_t(~NodeEffects::kCacheAsBitmap);
    }
    e.rebuild = true;
  }
  if ((f & PlaceRecord::kHasOpaqueBackground) && version >= 11) {
    NodeEffects& e = writableNodeEffects(node);
    if (record.background >> 24) {
      e.flags |= NodeEffects::kOpaqueBackground;
      e.red = uint8_t(record.background >> 16);
      e.green = uint8_t(record.background >> 8);
      e.blue = uint8_t(record.background);
    } else {
      e.flags &= uint8_t(~NodeEffects::kOpaqueBackground);
    }
    e.rebuild = true;
  }
  if ((f & PlaceRecord::kHasFilterList) && (record.filters || move)) {
    NodeEffects& e = writableNodeEffects(node);
    e.flags = version < (move ? 12 : 11) ? NodeEffects::kFilters : uint8_t(e.flags | NodeEffects::kFilters);
    if (record.filters) {
      if (!move || !e.filters.equals(*record.filters)) {
        e.filters = *record.filters;
        e.filtersChanged = true;
      }
    } else if (e.filters.count() > 0) {
      e.filters.clear();
      e.filtersChanged = true;
    }
    e.rebuild = true;
  }
  if ((f & PlaceRecord::kHasVisible) && version >= 11) {
    if (record.visible) {
      node->setFlags(nodeflag::kVisible | nodeflag::kVisibleByPlace);
    } else {
      node->clearFlags(nodeflag::kVisible);
      node->setFlags(nodeflag::kVisibleByPlace);
    }
  }
}

// A kept node takes the cached bitmap and filters of the node a seek placed
// in its stead.
void takePlacedEffects(DisplayNode* kept, const DisplayNode* placed) {
  const NodeEffects* from = nodeEffects(placed);
  const NodeEffects* own = nodeEffects(kept);
  if (!from && !own) return;
  NodeEffects& e = writableNodeEffects(kept);
  constexpr uint8_t kTaken = NodeEffects::kCacheAsBitmap | NodeEffects::kFilters;
  const uint8_t flags = from ? uint8_t(from->flags & kTaken) : 0;
  if ((e.flags & kTaken) != flags) e.rebuild = true;
  e.flags = uint8_t((e.flags & ~kTaken) | flags);
  const filters::FilterList none;
  const filters::FilterList& list = from ? from->filters : none;
  if (!e.filters.equals(list)) {
    e.filters = list;
    e.filtersChanged = true;
    e.rebuild = true;
  }
}

// Kinds a move never swaps with another kind.
bool keepsItsKind(int32_t kind) { return kind == 14 || kind == 9 || kind == 2 || kind == 6; }

void tearDownSubtree(DisplayNode* node) {
  while (DisplayNode* c = node->firstChild()) {
    node->unlinkChild(c);
    tearDownSubtree(c);
  }
  node->tearDown();
}

}  // namespace

DisplayNode* DisplayList::placeObject(DisplayNode* parent, PlaceRecord& record) {
  CharacterRecord* character = record.character;
  if (!character) return nullptr;
  DisplayNode* at = nullptr;
  if (parent) {
    if (!parent->findDepthSlot(record.depth, &at)) return nullptr;
    // A taken depth refuses a second placement from SWF 6 on; older content
    // stacks the new node in front of the old one.
    if (at && at->depth() == record.depth && at->character() && versionOf(at->character()) >= 6) return nullptr;
  }
  bool as3 = scriptContent(character);
  int32_t kind = static_cast<int32_t>(character->kind);
  // Sprites and buttons place their own children: one inside itself, or
  // nested too deep, is refused. The empty sprite script makes clips from
  // places nothing, so one inside another cannot recur.
  if (isSpriteKind(kind) || kind == 2) {
    if (nesting_ >= kMaxSpriteNesting) return nullptr;
    const bool emptyScriptSprite = character->tagCode == 255 && character->bodyLength == 0;
    for (DisplayNode* p = parent; p && !emptyScriptSprite; p = p->parent()) {
      if (p->character() == character) return nullptr;
    }
  }

  DisplayNode* node = DisplayNode::create(gc_, character);
  if (record.instanceRef) node->setInstanceRef(record.instanceRef);
  // A character made for this placement alone lives as long as its node.
  if (record.ownedCharacter && record.ownedCharacter.get() == character) node->adoptCharacter(std::move(record.ownedCharacter));
  node->setDepth(record.depth);
  node->setMatrix(record.matrix);
  node->setRatio(record.ratio);
  uint32_t flags = nodeflag::kVisible;
  if (record.placeFlags & PlaceRecord::kCreatedFromScript) flags |= nodeflag::kFromScript;
  if (record.scripted) flags |= nodeflag::kScripted;
  if (record.carryFlag) flags |= nodeflag::kCarry;
  node->setFlags(flags);
  if (parent) parent->linkChildBefore(node, at);

  if (character->scalingGrid && character->scalingGridLength > 0) {
    SwfReader grid;
    grid.attach(character->scalingGrid, 0, static_cast<int32_t>(character->scalingGridLength));
    SRECT r;
    grid.readRect(&r);
    if (!grid.hasError()) node->setScale9Grid(r);
  }
  node->setBlendMode(record.blendMode);
  applyPlacedEffects(node, record, versionOf(character), false);
  node->setColorTransform(record.colorTransform);

  if (record.name) {
    node->setName(record.name);
  } else if (as3 || isSpriteKind(kind) || kind == 2 || (kind == 9 && versionOf(character) >= 6)) {
    node->setName("instance" + std::to_string(++instanceCounter_));
    node->setFlags(nodeflag::kGeneratedName);
  }
  node->setTimeline(parent ? parent->timeline() : nullptr, as3);
  if (record.placeFlags & PlaceRecord::kHasClipDepth) node->setClipDepth(record.clipDepth);

  if (kind == 6) attachSpriteTimeline(node, character);
  // A legacy clip's clip actions, kept for its events; its object and load
  // event now, or for the nodes a seek builds once the merge kept them.
  SwfContent* placing = parent ? parent->timeline() : nullptr;
  if (kind == 6 && !as3 && link_ && node->timeline()) {
    if (record.clipActions) {
      link_->attachClipActions(node->timeline(), record.clipActions, record.clipActionsLength,
                               record.clipActionsOffset, record.clipActionsVersion);
    }
    if (!(placing && (placing->flags() & SwfContent::kSeeking)) && rebuilds_.empty()) {
      link_->constructLegacyClip(node->timeline(), character->exportName);
      node->timeline()->deliverClipEvent(0x1);
    }
  }
  if (kind == 9) node->createTextField();
  // A timeline button shows its up state from its records; a script
  // button's peer shows its state objects instead.
  if (kind == 2) {
    ++nesting_;
    setButtonState(node, 1, false);
    --nesting_;
  }
  // What a later frame places into a clip that has its object gets one in
  // the frame's execute-queued step (a clip's first frame is built by its
  // constructor). A seek builds nodes the merge may drop: none is queued.
  SwfContent* t = parent ? parent->timeline() : nullptr;
  if (as3 && !(t && (t->flags() & SwfContent::kSeeking)) && rebuilds_.empty()) queueConstruction(parent, node);
  return node;
}

void DisplayList::queueConstruction(DisplayNode* parent, DisplayNode* node) {
  if (!parent || !parent->hasScriptObject() || node->hasScriptObject() || !scriptContent(node->character())) return;
  Player* player = link_ ? link_->scriptPlayer() : nullptr;
  if (player && player->vmCore()) player->vmCore()->enqueueConstruct(node);
}

DisplayNode* DisplayList::newSymbolNode(CharacterRecord* character) {
  if (!character) return nullptr;
  PlaceRecord record;
  record.character = character;
  record.depth = DisplayNode::kScriptDepth;
  record.placeFlags = PlaceRecord::kCreatedFromScript;
  return placeObject(nullptr, record);
}

DisplayNode* newSymbolNode(ScriptCharacter* character) {
  auto* view = dynamic_cast<CharacterScriptView*>(character);
  auto* record = view ? static_cast<CharacterRecord*>(view) : nullptr;
  auto* movie = record ? dynamic_cast<NodeTimeline*>(record->movie) : nullptr;
  DisplayList* list = movie ? movie->displayList() : nullptr;
  return list ? list->newSymbolNode(record) : nullptr;
}

void DisplayList::attachSpriteTimeline(DisplayNode* node, CharacterRecord* character) {
  auto timeline = std::make_unique<NodeTimeline>(link_, this);
  if (!timeline->attachSprite(character->movie, character)) return;
  NodeTimeline* t = timeline.get();
  t->setNode(node);
  node->adoptTimeline(std::move(timeline));
  node->setTimeline(t, scriptContent(character));
  node->updateRotationAndScale(versionOf(character) >= 8);
  ++nesting_;
  t->gotoFrame(0, false);
  --nesting_;
}

DisplayNode* DisplayList::moveObject(DisplayNode* parent, PlaceRecord& record) {
  if (!parent) return nullptr;
  DisplayNode* node = nullptr;
  if (!parent->findDepthSlot(record.depth, &node) || !node || node->depth() != record.depth) return nullptr;
  // A node script has taken over is no longer the timeline's to move.
  if (node->hasFlag(nodeflag::kScripted)) return nullptr;
  node->invalidate(nodeflag::kChanged);
  if ((record.placeFlags & PlaceRecord::kHasCharacter) && record.character) {
    int32_t oldKind = node->kind();
    int32_t newKind = static_cast<int32_t>(record.character->kind);
    if (oldKind == newKind || (!keepsItsKind(oldKind) && !keepsItsKind(newKind))) {
      node->setCharacter(record.character);
      if (record.ownedCharacter && record.ownedCharacter.get() == record.character)
        node->adoptCharacter(std::move(record.ownedCharacter));
    }
  }
  if (record.placeFlags & PlaceRecord::kHasMatrix) {
    node->setMatrix(record.matrix);
    node->updateRotationAndScale(versionOf(node->character()) >= 8);
  }
  if (record.placeFlags & PlaceRecord::kHasColorTransform) node->setColorTransform(record.colorTransform);
  if (record.placeFlags & PlaceRecord::kHasRatio) node->setRatio(record.ratio);
  if (record.placeFlags & PlaceRecord::kHasBlendMode) node->setBlendMode(record.blendMode);
  applyPlacedEffects(node, record, versionOf(node->character()), true);
  return node;
}

DisplayNode* DisplayList::removeChildAtDepth(DisplayNode* parent, int32_t depth) {
  if (!parent) return nullptr;
  DisplayNode* node = nullptr;
  if (!parent->findDepthSlot(depth, &node) || !node || node->depth() != depth || node->hasFlag(nodeflag::kBusy)) {
    return nullptr;
  }
  node->setFlags(nodeflag::kBusy);
  // Script content hears "removed" (and on stage "removedFromStage") before the unlink.
  if (scriptContent(node->character())) {
    DisplayNode* held[2] = {node, parent};
    CollectorRoot hold(gc_, held, sizeof held);
    sendRemovalEvents(node);
    // A handler that moved the node elsewhere took it over.
    if (node->parent() != parent) {
      node->clearFlags(nodeflag::kBusy);
      return nullptr;
    }
  }
  // A legacy sprite hears its unload first; one whose unload (or a child's)
  // is queued stays, out of the depth range, until it ran.
  if (isSpriteKind(node->kind()) && node->timeline() && !scriptContent(node->character()) && !stopped()) {
    SwfContent* timeline = node->timeline();
    if (timeline->flags() & SwfContent::kRemoved) {
      node->clearFlags(nodeflag::kBusy);
      return nullptr;
    }
    DisplayNode* held[2] = {node, parent};
    CollectorRoot hold(gc_, held, sizeof held);
    const bool below = unloadChildren(node);
    const bool queued = node->timeline() == timeline && timeline->deliverClipEvent(kUnloadClipEvent);
    if (node->parent() != parent) {
      node->clearFlags(nodeflag::kBusy);
      return nullptr;
    }
    timeline->setFlags(timeline->flags() | SwfContent::kRemoved);
    if (below || queued) {
      parent->unlinkChild(node);
      reinsertAtUnloadDepth(parent, node);
      node->clearFlags(nodeflag::kBusy);
      unloadPending_ = true;
      return nullptr;
    }
  }
  removeTimelineNode(node);
  return node;
}

void DisplayList::reinsertAtUnloadDepth(DisplayNode* parent, DisplayNode* node) {
  const int32_t depth = ~node->depth();
  node->setDepth(depth);
  DisplayNode* before = parent->firstChild();
  while (before && before->depth() < depth) before = before->nextSibling();
  parent->linkChildBefore(node, before);
}

bool DisplayList::unloadChildren(DisplayNode* node) {
  bool pending = false;
  // node, the child and its next sibling: handlers queued here may not run
  // before the walk ends, but a removal tears down subtrees under it.
  DisplayNode* held[3] = {node, node->firstChild(), nullptr};
  CollectorRoot hold(gc_, held, sizeof held);
  while (DisplayNode* child = held[1]) {
    held[2] = child->nextSibling();
    const bool below = unloadChildren(child);
    if (child->parent() != node || node->tornDown() || child->tornDown()) return false;
    bool remove;
    SwfContent* timeline = isSpriteKind(child->kind()) ? child->timeline() : nullptr;
    if (timeline) {
      if (timeline->flags() & SwfContent::kRemoved) {
        remove = false;
      } else {
        const bool queued = timeline->deliverClipEvent(kUnloadClipEvent);
        if (child->parent() != node) return false;
        timeline->setFlags(timeline->flags() | SwfContent::kRemoved);
        remove = !below && !queued && !pending;
      }
      pending = !remove;
    } else if (!below && !pending) {
      remove = true;
    } else {
      // An edit text whose children wait keeps its place; anything else goes.
      remove = !(below && child->kind() == 9);
      pending = true;
    }
    if (remove) {
      node->unlinkChild(child);
      tearDownSubtree(child);
    }
    held[1] = held[2];
    if (held[1] && held[1]->parent() != node) break;
  }
  node->markChildIndexStale();
  return pending;
}

void DisplayList::removeTimelineNode(DisplayNode* node) {
  if (DisplayNode* parent = node->parent()) parent->unlinkChild(node);
  tearDownSubtree(node);
}

DisplayList::~DisplayList() = default;

NodeTimeline* DisplayList::keepMovie(std::unique_ptr<NodeTimeline> movie, Keeping keeping) {
  keptMovies_.push_back({std::move(movie), keeping});
  return keptMovies_.back().movie.get();
}

void DisplayList::releaseGoneMovies(const std::vector<NodeTimeline*>& inUse, void (*gone)(void*, NodeTimeline*),
                                    void* context) {
  std::vector<std::unique_ptr<NodeTimeline>> released;
  bool rootsChanged = false;
  for (auto at = keptMovies_.begin(); at != keptMovies_.end();) {
    NodeTimeline* movie = at->movie.get();
    // One whose characters another movie imported stays with that one.
    bool keep = at->keeping == Keeping::ForTheList || movie->lendsCharacters() ||
                std::find(inUse.begin(), inUse.end(), movie) != inUse.end();
    if (!keep && at->keeping == Keeping::UntilRootGone) {
      // One whose node is torn down is shown by nothing: teardown cleared
      // every node's character and timeline. One without a node yet goes
      // once no load holds it (its load failed).
      DisplayNode* node = movie->node();
      keep = node ? !node->tornDown() : movie->handleHeld();
    } else if (!keep) {
      keep = movie->heldByLoader();
      if (!keep && !at->rootLetGo) {
        // Its root lives on while anything holds it; once it goes, it
        // leaves the movie (nodeGone).
        at->rootLetGo = true;
        if (DisplayNode* node = movie->node()) {
          if (auto root = std::find(roots_.begin(), roots_.end(), node); root != roots_.end()) {
            roots_.erase(root);
            rootsChanged = true;
          }
          if (node->tornDown()) movie->setNode(nullptr);
        }
        // Its code, classes and domain live on while anything reaches them.
        movie->holdScriptsWeakly();
      }
      // Script may hold its content, and code or classes of it may make
      // more: a movie whose code can still run stays.
      if (!keep) keep = movie->scriptsReachable();
    }
    // Whatever the keeping, no node may show a character of a movie gone.
    if (keep || movie->nodesShowing() > 0) {
      ++at;
      continue;
    }
    if (DisplayNode* node = movie->node()) {
      if (auto root = std::find(roots_.begin(), roots_.end(), node); root != roots_.end()) {
        roots_.erase(root);
        rootsChanged = true;
      }
    }
    movie->setNode(nullptr);
    released.push_back(std::move(at->movie));
    at = keptMovies_.erase(at);
  }
  if (rootsChanged) rootsRoot_.setRange(roots_.data(), roots_.size() * sizeof(DisplayNode*));
  for (auto& movie : released) {
    if (gone) gone(context, movie.get());
    movie.reset();
  }
}

DisplayNode* DisplayList::rootNodeOf(NodeTimeline* movie) {
  if (movie->node()) return movie->node();
  auto* character = static_cast<CharacterRecord*>(static_cast<CharacterScriptView*>(movie->rootCharacter()));
  if (!character) return nullptr;
  DisplayNode* node = DisplayNode::create(gc_, character);
  node->setFlags(nodeflag::kVisible);
  bool as3 = movie->usesActionScript3();
  if (as3) {
    node->setName("root" + std::to_string(++rootCounter_));
    node->setFlags(nodeflag::kGeneratedName);
  }
  node->setTimeline(movie, as3);
  movie->setNode(node);
  movie->setFlags(movie->flags() | SwfContent::kRootByGoto);
  keepRoot(node);
  return node;
}

void DisplayList::keepRoot(DisplayNode* node) {
  roots_.push_back(node);
  rootsRoot_.setRange(roots_.data(), roots_.size() * sizeof(DisplayNode*));
}

void DisplayList::setStageNode(DisplayNode* stage) {
  stage_ = stage;
  if (stage) keepRoot(stage);
}

// ---- Buttons --------------------------------------------------------------------------------

void DisplayList::setButtonState(DisplayNode* node, int32_t state, bool force) {
  if (!node || node->kind() != int32_t(CharacterKind::Button)) return;
  int32_t old = buttonState(node);
  if (old == state && !force) return;
  if (node->scriptObject()) {
    NodeScriptHooks::current().showButtonState(node, state);
  } else {
    std::vector<ButtonRecordEntry> records;
    readButtonRecords(node->character(), records);
    uint8_t oldMask = buttonStateMask(old), newMask = buttonStateMask(state);
    for (const ButtonRecordEntry& r : records) {
      if ((r.flags & oldMask) && !(r.flags & newMask)) removeChildAtDepth(node, node->depth() + r.depth);
    }
    SwfContent* movie = node->character()->movie;
    for (const ButtonRecordEntry& r : records) {
      if (!(r.flags & newMask) || (r.flags & oldMask)) continue;
      if (stopped()) return;
      CharacterRecord* c = movie ? movie->findCharacter(r.characterId) : nullptr;
      if (!c || c == node->character()) continue;
      PlaceRecord place;
      place.character = c;
      place.depth = node->depth() + r.depth;
      place.matrix = r.matrix;
      place.colorTransform = r.colorTransform;
      place.blendMode = r.blendMode;
      place.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
      if (r.filters) {
        place.filters = r.filters;
        place.placeFlags |= PlaceRecord::kHasFilterList;
      }
      placeObject(node, place);
    }
  }
  node->clearFlags(nodeflag::kButtonStateMask);
  node->setFlags((uint32_t(state) << nodeflag::kButtonStateShift) & nodeflag::kButtonStateMask);
}

// ---- Script changes -----------------------------------------------------------------------

void DisplayList::sendToSubtree(DisplayNode* node, ListEvent event) {
  // The nodes are fixed before the first handler runs: handlers that change
  // the subtree change who hears the next frame's events, not these.
  std::vector<DisplayNode*> order;
  std::vector<DisplayNode*> stack{node};
  while (!stack.empty()) {
    DisplayNode* n = stack.back();
    stack.pop_back();
    order.push_back(n);
    size_t mark = stack.size();
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  CollectorRoot hold(gc_, order.data(), order.size() * sizeof(DisplayNode*));
  NodeScriptHooks& hooks = NodeScriptHooks::current();
  for (DisplayNode* n : order) {
    if (stopped()) return;
    if (n->scriptObject()) hooks.sendListEvent(n, event);
  }
}

bool DisplayList::sendRemovalEvents(DisplayNode* node) {
  if (node->scriptObject()) NodeScriptHooks::current().sendListEvent(node, ListEvent::Removed);
  if (!stopped() && isOnStage(node)) sendToSubtree(node, ListEvent::RemovedFromStage);
  return !stopped();
}

DisplayList::ListResult DisplayList::insertChildAt(DisplayNode* child, DisplayNode* parent, int32_t index,
                                                   bool sendEvents) {
  if (!child || !parent) return ListResult::Done;
  // The child and its old parent stay alive while handlers run.
  DisplayNode* held[3] = {child, parent, child->parent()};
  CollectorRoot hold(gc_, held, sizeof held);
  if (DisplayNode* old = child->parent(); old && old != parent) {
    if (sendEvents && !sendRemovalEvents(child)) return ListResult::Stopped;
  }
  if (child->isSelfOrAncestorOf(parent)) return ListResult::AddsAncestor;
  if (DisplayNode* old = child->parent()) {
    if (!old->unlinkChild(child)) {
      // A node its parent does not list: the tree is damaged.
      if (link_) link_->abortContent();
      return ListResult::Stopped;
    }
    old->markChildIndexStale();
  }
  DisplayNode* before = parent->firstChild();
  for (int32_t i = 0; i < index && before; ++i) before = before->nextSibling();
  parent->linkChildBefore(child, before);
  child->setDepth(DisplayNode::kScriptDepth);
  child->setFlags(nodeflag::kChanged | nodeflag::kScripted | nodeflag::kInsertedAtIndex);
  parent->setFlags(nodeflag::kChildChanged);
  if (sendEvents) {
    if (child->scriptObject()) NodeScriptHooks::current().sendListEvent(child, ListEvent::Added);
    if (!stopped() && isOnStage(child)) sendToSubtree(child, ListEvent::AddedToStage);
  }
  return stopped() ? ListResult::Stopped : ListResult::Done;
}

DisplayList::ListResult DisplayList::removeDisplayNode(DisplayNode* node, bool sendEvents) {
  if (!node || !node->parent()) return ListResult::Done;
  if (node->hasFlag(nodeflag::kRemoving)) return ListResult::Recursion;
  DisplayNode* parent = node->parent();
  DisplayNode* held[2] = {node, parent};
  CollectorRoot hold(gc_, held, sizeof held);
  node->setFlags(nodeflag::kRemoving);
  struct ClearOnExit {
    DisplayNode* n;
    ~ClearOnExit() { n->clearFlags(nodeflag::kRemoving); }
  } clear{node};
  if (sendEvents && !sendRemovalEvents(node)) return ListResult::Stopped;
  // A handler may have moved or removed it already.
  if (node->parent() != parent || !parent->unlinkChild(node)) return ListResult::Done;
  node->setDepth(DisplayNode::kScriptDepth);
  node->setFlags(nodeflag::kChanged | nodeflag::kScripted);
  parent->markChildIndexStale();
  parent->setFlags(nodeflag::kChildChanged);
  return ListResult::Done;
}

void DisplayList::beginRebuild(DisplayNode* node) {
  auto rebuild = std::make_unique<Rebuild>(gc_);
  rebuild->node = node;
  while (DisplayNode* c = node->firstChild()) {
    node->unlinkChild(c);
    rebuild->saved.push_back(c);
  }
  rebuild->root.setRange(rebuild->saved.data(), rebuild->saved.size() * sizeof(DisplayNode*));
  rebuilds_.push_back(std::move(rebuild));
}

bool DisplayList::keepsOldInstance(DisplayNode* o, DisplayNode* n) const {
  if (o->instance().ratio != n->instance().ratio || o->hasFlag(nodeflag::kFromScript) != n->hasFlag(nodeflag::kFromScript))
    return false;
  if (o->character() == n->character() && o->instance().clipDepth == n->instance().clipDepth) {
    if (sameTransforms(o, n) || o->kind() == 6) return true;
    int32_t k = o->kind();
    if (versionOf(o->character()) >= 6 && (k == 2 || k == 9 || k == 10)) return true;
  }
  return isSpriteKind(o->kind()) && isSpriteKind(n->kind());
}

void DisplayList::endRebuild(DisplayNode* node) {
  if (rebuilds_.empty() || rebuilds_.back()->node != node) return;
  std::unique_ptr<Rebuild> rebuild = std::move(rebuilds_.back());
  rebuilds_.pop_back();
  std::vector<DisplayNode*>& saved = rebuild->saved;
  std::vector<DisplayNode*> placed;
  while (DisplayNode* c = node->firstChild()) {
    node->unlinkChild(c);
    placed.push_back(c);
  }
  // Both lists stay visible to the collector until relinked.
  std::vector<DisplayNode*> all(saved);
  all.insert(all.end(), placed.begin(), placed.end());
  rebuild->root.setRange(all.data(), all.size() * sizeof(DisplayNode*));

  std::vector<DisplayNode*> result;
  std::vector<DisplayNode*> dropped;
  size_t j = 0;
  for (DisplayNode* o : saved) {
    if (o->depth() == DisplayNode::kScriptDepth) {
      result.push_back(o);
      continue;
    }
    while (j < placed.size() && placed[j]->depth() < o->depth()) result.push_back(placed[j++]);
    if (j == placed.size() || o->depth() < placed[j]->depth()) {
      // Timeline depths the replay did not place go; script depths stay.
      if (static_cast<uint32_t>(o->depth()) < static_cast<uint32_t>(kSeekKeptDepth)) {
        dropped.push_back(o);
      } else {
        result.push_back(o);
      }
      continue;
    }
    DisplayNode* n = placed[j++];
    if (keepsOldInstance(o, n)) {
      if (!o->hasFlag(nodeflag::kScripted)) {
        if (!sameTransforms(o, n)) {
          o->setMatrix(n->matrix());
          o->setColorTransform(n->instance().colorTransform);
          o->updateRotationAndScale(versionOf(o->character()) >= 8);
          o->invalidate(nodeflag::kChanged);
        }
        o->setBlendMode(n->instance().blendMode);
        takePlacedEffects(o, n);
      }
      result.push_back(o);
      dropped.push_back(n);
    } else {
      result.push_back(n);
      dropped.push_back(o);
    }
  }
  while (j < placed.size()) result.push_back(placed[j++]);
  relink(node, result);
  for (DisplayNode* d : dropped) tearDownSubtree(d);
  // The replay's own nodes that stay get their objects as a frame's new
  // placements do (the replay queued none, since the merge might drop them).
  for (DisplayNode* n : placed) {
    if (n->tornDown()) continue;
    queueConstruction(node, n);
    if (n->timeline() && n->kind() == 6 && !scriptContent(n->character()) && link_) {
      link_->constructLegacyClip(n->timeline(), n->character() ? n->character()->exportName : nullptr);
      n->timeline()->deliverClipEvent(0x1);
    }
  }
}

void DisplayList::relink(DisplayNode* parent, const std::vector<DisplayNode*>& children) {
  // In front of the first child, last to first: each link is one store.
  for (auto it = children.rbegin(); it != children.rend(); ++it) parent->linkChildBefore(*it, parent->firstChild());
}

void DisplayList::removeUnloadedClips(DisplayNode* node) {
  DisplayNode* c = node->firstChild();
  while (c) {
    DisplayNode* next = c->nextSibling();
    SwfContent* t = c->timeline();
    if (c->depth() < 0 && isSpriteKind(c->kind()) && t && (t->flags() & SwfContent::kRemoved)) {
      removeTimelineNode(c);
    } else {
      removeUnloadedClips(c);
    }
    c = next;
  }
}

void DisplayList::advanceFrame(DisplayNode* root) {
  if (!root) return;
  // The unload actions of the clips kept for them were flushed with the
  // frame before: they go now.
  if (unloadPending_) {
    unloadPending_ = false;
    removeUnloadedClips(root);
  }
  // The timelines to advance are fixed before any of them moves: those
  // created on the way wait for the next frame, and a node removed on the
  // way (torn down, no timeline) is passed over.
  std::vector<DisplayNode*> order;
  std::vector<DisplayNode*> stack{root};
  while (!stack.empty()) {
    DisplayNode* n = stack.back();
    stack.pop_back();
    if (n->timeline() && (n->timeline()->movie() == n->timeline() || n->ownsTimeline())) order.push_back(n);
    std::vector<DisplayNode*> kids;
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  CollectorRoot hold(gc_, order.data(), order.size() * sizeof(DisplayNode*));
  for (DisplayNode* n : order) {
    if (n->tornDown()) continue;
    auto* t = dynamic_cast<NodeTimeline*>(n->timeline());
    if (t && t->node() == n) t->advanceFrame();
  }
}

// ---- NodeTimeline -------------------------------------------------------------------------

void NodeTimeline::invalidateDisplayRoot() {
  // A change of the node reaches every node below it in the next frame.
  if (node_) node_->invalidate();
}

int32_t NodeTimeline::runToFrame(int32_t frame) {
  while (currentFrame() < frame) {
    int32_t r = processNextTag();
    if (r != kHandled) return r;
  }
  return kHandled;
}

int32_t NodeTimeline::gotoFrame(int32_t frame, bool seek) {
  if (frameActionState() != 0) return frameActionState();
  if (!node_ && movie() == this) list_->rootNodeOf(this);
  if (seek && frame < currentFrame()) {
    rewindToStart();
    list_->beginRebuild(node_);
    setFlags(flags() | kSeeking);
    runToFrame(frame - 1);
    setFlags(flags() & uint16_t(~kSeeking));
    int32_t r = runToFrame(frame);
    list_->endRebuild(node_);
    return r;
  }
  return runToFrame(frame);
}

void NodeTimeline::advanceFrame() {
  if (flags() & kSkipNextAdvance) {
    setFlags(flags() & uint16_t(~kSkipNextAdvance));
    return;
  }
  if (flags() & kRemoved) return;
  // Every frame, playing or not, legacy clips hear enterFrame.
  if (movie() && !movie()->usesActionScript3()) deliverClipEvent(0x2);
  if (!(flags() & kPlaying)) return;
  int32_t r = gotoFrame(currentFrame() + 1, false);
  if (r == kStreamEnded) {
    if (TimelineSoundHost* host = timelineSoundHost()) host->stopStreamSound(*this);
    if ((flags() & kLoop) && currentFrame() != 0) {
      gotoFrame(0, true);
    } else {
      stop();
    }
  } else if (r < 0) {
    stop();
  }
}

// ---- Script control ----------------------------------------------------------------------------

int32_t NodeTimeline::sceneIndexAt(int32_t frame) const {
  const SceneAndLabelData* d = sceneData();
  if (!d) return 0;
  int32_t index = -1;
  for (size_t i = 0; i < d->scenes.size(); ++i) {
    if (int64_t(d->scenes[i].frameOffset) <= frame) index = int32_t(i);
  }
  return index;
}

int32_t NodeTimeline::sceneStart(int32_t index) const {
  const SceneAndLabelData* d = sceneData();
  if (!d || index < 0 || size_t(index) >= d->scenes.size()) return 0;
  return int32_t(std::min<uint32_t>(d->scenes[size_t(index)].frameOffset, 0x7FFFFFFF));
}

int32_t NodeTimeline::sceneIndexByName(const char* name) const {
  const SceneAndLabelData* d = sceneData();
  if (!d || !name) return -1;
  for (size_t i = 0; i < d->scenes.size(); ++i) {
    if (d->scenes[i].name == name) return int32_t(i);
  }
  return -1;
}

NodeTimeline::GotoTarget NodeTimeline::resolveFrame(int32_t frame, const char* scene) const {
  int32_t base;
  if (scene) {
    int32_t index = sceneIndexByName(scene);
    if (index < 0) return {-1, 2108};
    base = sceneStart(index);
  } else {
    base = sceneStart(sceneIndexAt(currentFrame()));
  }
  int64_t target = int64_t(base) + frame - 1;
  return {int32_t(std::clamp<int64_t>(target, -1, 0x7FFFFFFF)), 0};
}

NodeTimeline::GotoTarget NodeTimeline::resolveLabel(const char* label, const char* scene, bool strict) {
  if (!label) return {-1, 2109};
  const SceneAndLabelData* d = sceneData();
  if (!d) {
    if (scene) return {-1, 2108};
    int32_t frame = findLabeledFrame(label, 0, true);
    if (frame < 0 && strict) return {-1, 2109};
    return {frame, 0};
  }
  int32_t index = scene ? sceneIndexByName(scene) : sceneIndexAt(currentFrame());
  if (scene && index < 0) return {-1, 2108};
  if (index < 0) return {-1, 2109};
  const SceneAndLabelData::Scene& s = d->scenes[size_t(index)];
  for (const SceneAndLabelData::Label& l : d->labels) {
    if (l.frame >= s.frameOffset && int64_t(l.frame) < int64_t(s.frameOffset) + s.frameCount && l.name == label)
      return {int32_t(std::min<uint32_t>(l.frame, 0x7FFFFFFF)), 0};
  }
  return {-1, 2109};
}

void NodeTimeline::play() {
  setFlags(flags() | kPlaying);
  setEmbeddedVideoPlaying(true);
}

void NodeTimeline::stop() {
  setFlags(flags() & uint16_t(~kPlaying));
  if (TimelineSoundHost* host = timelineSoundHost()) host->stopStreamSound(*this);
  setEmbeddedVideoPlaying(false);
}

void NodeTimeline::setEmbeddedVideoPlaying(bool play) { qz::setEmbeddedVideoPlaying(node_, play); }

int32_t NodeTimeline::gotoAndStop(int32_t frame) {
  stop();
  int32_t last = std::max(frameCount(), 1) - 1;
  return gotoFrame(std::clamp(frame, 0, last), true);
}

const char* NodeTimeline::currentLabel() const {
  const SceneAndLabelData* d = sceneData();
  if (!d) return frameLabel();
  const char* found = nullptr;
  for (const SceneAndLabelData::Label& l : d->labels) {
    if (int64_t(l.frame) <= currentFrame()) found = l.name.c_str();
  }
  return found;
}

std::string NodeTimeline::frameLabelAt(int32_t frame) {
  for (auto& [f, text] : streamLabels()) {
    if (f == frame) return text;
  }
  return {};
}

void NodeTimeline::onShowFrame() {
  SwfContent::onShowFrame();
  if ((flags() & kSeeking) || !node_ || !movie() || !movie()->usesActionScript3()) return;
  Player* player = playerLink() ? playerLink()->scriptPlayer() : nullptr;
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  if (!core) return;
  if (movie() == this && !node_->hasScriptObject()) {
    core->enqueueConstruct(node_);
    core->enqueueFrameScripts(node_);
  } else if (node_->hasFrameScripts()) {
    core->enqueueFrameScripts(node_);
  }
}

CharacterRecord* NodeTimeline::resolveClassCharacter(const char* name, LookupErrors errors) {
  Player* player = playerLink() ? playerLink()->scriptPlayer() : nullptr;
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  SwfContent* root = movie();
  if (!name || !core || !root || !root->usesActionScript3()) return nullptr;
  DomainEnvironment* env = root->scriptState().domainEnvironment();
  auto* top = static_cast<PlayerToplevel*>(core->toplevelForMovie(this));
  if (!env || !top) return nullptr;
  // A name that defines no class, or whose script fails, binds nothing.
  ScriptCharacter* found = nullptr;
  guardScript(
      core, kTryFrameNative,
      [&] {
        if (ClassClosure* cls = core->findClass(top, env, name)) found = top->findSymbolCharacter(cls->instanceTraits(), -1);
      },
      [&](ThrownValue* thrown) {
        if (errors == LookupErrors::Report) core->handleUncaughtException(thrown, nullptr, top, this);
      });
  return found ? const_cast<CharacterRecord*>(static_cast<const CharacterRecord*>(static_cast<const CharacterScriptView*>(found)))
               : nullptr;
}

void NodeTimeline::placeObject(PlaceRecord& record) {
  if (node_) list_->placeObject(node_, record);
}

void NodeTimeline::moveObject(PlaceRecord& record) {
  if (node_) list_->moveObject(node_, record);
}

void NodeTimeline::removeChildAtDepth(int32_t depth) {
  if (node_) list_->removeChildAtDepth(node_, depth);
}

void DisplayList::setFocus(DisplayNode* node) {
  DisplayNode* old = focus_;
  focus_ = node;
  if (old == node) return;
  textFieldFocusChanged(old, false);
  textFieldFocusChanged(node, true);
}

}  // namespace qz
