/*
 * Answers the older script layer's questions about clips by going from a timeline to its display
 * node and reading or changing the tree there. Two maps hold the shared state: level numbers to
 * root timelines, and loaded movies to a retained handle with a security context. setLevel and
 * setMovieContext fill them, and forgetMovie has to run before a movie is destroyed, because the
 * level map holds bare pointers. Apart from the sorting flag, the clip methods accept a null clip,
 * and lookups then give a neutral value such as null, -1, 0 or false.
 */
#include "display/list/LegacyClipDisplay.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "display/api/DisplayTree.h"
#include "display/legacy/LegacyNodeObjects.h"
#include "display/list/DisplayList.h"
#include "display/text/LegacyTextField.h"
#include "player/Player.h"
#include "player/TimelineHandle.h"

namespace qz {

namespace {

// A clip's node is its own timeline's node: sprites and movie roots
// (other nodes name the timeline that placed them).
bool isClipNode(const DisplayNode* node) {
  return node && node->timeline() && static_cast<NodeTimeline*>(node->timeline())->node() == node;
}

}  // namespace

LegacyClipDisplay::~LegacyClipDisplay() {
  // Leaves the player first, so that it keeps no pointer to a host that is going away.
  install(nullptr);
  for (auto& [movie, entry] : contexts_) TimelineHandle::release(entry.handle);
}

void LegacyClipDisplay::putContext(SwfContent* movie, SecurityContext* context) {
  // An entry already there holds a retained handle; overwriting it without this drop would lose
  // that retain.
  dropContext(movie);
  TimelineHandle* handle = movie->timelineHandle();
  handle->retain();
  contexts_[movie] = MovieContext{handle, context};
}

void LegacyClipDisplay::dropContext(const SwfContent* movie) {
  auto at = contexts_.find(movie);
  if (at == contexts_.end()) return;
  TimelineHandle::release(at->second.handle);
  contexts_.erase(at);
}

SecurityContext* LegacyClipDisplay::contextOf(const SwfContent* movie) {
  auto at = contexts_.find(movie);
  if (at == contexts_.end()) return nullptr;
  // The map is keyed by address, and a new movie can be allocated where an old one stood. The
  // retained handle tells them apart: when it no longer points at this movie the entry is stale,
  // so it is dropped and the answer is null.
  if (at->second.handle->timeline != movie) {
    dropContext(movie);
    return nullptr;
  }
  return at->second.context;
}

bool LegacyClipDisplay::lockRoot(SwfContent* clip) {
  DisplayNode* node = nodeOf(clip);
  return node && node->lockRoot();
}

void LegacyClipDisplay::setSorting(SwfContent* clip, bool on) {
  const uint16_t f = clip->flags();
  clip->setFlags(on ? uint16_t(f | SwfContent::kInSort) : uint16_t(f & ~SwfContent::kInSort));
}

bool LegacyClipDisplay::sorting(SwfContent* clip) { return (clip->flags() & SwfContent::kInSort) != 0; }

void LegacyClipDisplay::install(Player* player) {
  // Clears the old player's host only while it is still this one; another host installed there
  // since stays in place.
  if (player_ && player_->legacyClipHost() == this) player_->setLegacyClipHost(nullptr);
  player_ = player;
  if (player_) player_->setLegacyClipHost(this);
}

void LegacyClipDisplay::setLevel(int32_t level, NodeTimeline* root, SecurityContext* context) {
  if (root) {
    levels_[level] = root;
    // A null context leaves one recorded earlier for this movie in place, and removing a level
    // does not drop its movie's context either; forgetMovie does.
    if (context) putContext(root, context);
  } else {
    levels_.erase(level);
  }
}

void LegacyClipDisplay::setMovieContext(SwfContent* movie, SecurityContext* context) {
  if (!movie) return;
  if (context) putContext(movie, context);
  else dropContext(movie);
}

// The pointer serves only as a key and is never read through. A movie may stand at several levels,
// and each such entry goes.
void LegacyClipDisplay::forgetMovie(const SwfContent* movie) {
  dropContext(movie);
  std::erase_if(levels_, [movie](const auto& level) { return level.second == movie; });
}

DisplayNode* LegacyClipDisplay::nodeOf(SwfContent* clip) {
  // The cast is unchecked: a clip handed to this host has to be a NodeTimeline.
  return clip ? static_cast<NodeTimeline*>(clip)->node() : nullptr;
}

TimelineHandle* LegacyClipDisplay::handleOf(SwfContent* clip) { return clip ? clip->timelineHandle() : nullptr; }

int32_t LegacyClipDisplay::swfVersion(SwfContent* clip) {
  SwfContent* movie = clip ? clip->movie() : nullptr;
  return movie ? movie->swfVersion() : 0;
}

int32_t LegacyClipDisplay::displayKind(SwfContent* clip) {
  // Tested first, so a movie at a level answers as a level root even when it has no node yet.
  if (levelOf(clip) >= 0) return legacy::LegacyDisplayKind::kLevelRoot;
  DisplayNode* node = nodeOf(clip);
  return node ? node->kind() : -1;
}

// Climbs past nodes that merely name the timeline that placed them until one owns its timeline. A
// level root answers null at once, although its node may have a parent in the stage tree.
SwfContent* LegacyClipDisplay::parentClip(SwfContent* clip) {
  if (levelOf(clip) >= 0) return nullptr;
  DisplayNode* node = nodeOf(clip);
  for (DisplayNode* p = node ? node->parent() : nullptr; p; p = p->parent()) {
    if (isClipNode(p)) return p->timeline();
  }
  return nullptr;
}

// The map is ordered, so a timeline standing at two levels answers the lower number.
int32_t LegacyClipDisplay::levelOf(SwfContent* clip) {
  for (const auto& [level, root] : levels_) {
    if (root == clip) return level;
  }
  return -1;
}

SwfContent* LegacyClipDisplay::levelClip(int32_t level) {
  auto at = levels_.find(level);
  return at == levels_.end() ? nullptr : at->second;
}

SwfContent* LegacyClipDisplay::movieHoldingCode(SwfContent* clip, const void* address) {
  SwfContent* movie = clip ? clip->movie() : nullptr;
  // A clip that names no movie is searched as if it were the movie itself.
  if (!movie) movie = clip;
  const uint8_t* start = movie ? movie->reader().data() : nullptr;
  const auto* at = static_cast<const uint8_t*>(address);
  // The first byte does not count as inside: with a data length of 100, offsets 1 to 99 match,
  // while 0 and 100 do not. A negative length is taken as 0, which matches nothing.
  return start && at > start && at < start + std::max(movie->dataLength(), 0) ? movie : nullptr;
}

SwfContent* LegacyClipDisplay::movieHoldingCode(const void* address) {
  for (const auto& level : levels_) {
    if (SwfContent* movie = movieHoldingCode(level.second, address)) return movie;
  }
  return nullptr;
}

namespace {

// The first child named `name` of a kind a path may name.
DisplayNode* namedChild(DisplayNode* node, const std::string& name, bool exact) {
  for (DisplayNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
    const int32_t kind = c->kind();
    if (!c->hasName() || c->tornDown()) continue;
    // A child of another kind is passed over rather than ending the search, so it cannot hide a
    // later sibling of the same name.
    if (kind != int32_t(CharacterKind::Button) && kind != int32_t(CharacterKind::Sprite) &&
        kind != int32_t(CharacterKind::EditText) && kind != int32_t(CharacterKind::LoadedMovieRoot) &&
        kind != int32_t(CharacterKind::Video)) {
      continue;
    }
    if (exact ? c->name() == name : strcasecmp(c->name().c_str(), name.c_str()) == 0) return c;
  }
  return nullptr;
}

}  // namespace

legacy::LegacyObject* LegacyClipDisplay::childObject(SwfContent* clip, const std::string& name, bool exact) {
  legacy::LegacyRuntime* rt = player_ ? player_->legacyRuntime() : nullptr;
  DisplayNode* c = rt ? namedChild(nodeOf(clip), name, exact) : nullptr;
  if (!c) return nullptr;
  return c->textField() ? display::legacyTextFieldObject(*rt, c) : legacyNodeObject(*rt, c);
}

bool LegacyClipDisplay::childByName(SwfContent* clip, const std::string& name, bool exact, SwfContent** child) {
  *child = nullptr;
  DisplayNode* c = namedChild(nodeOf(clip), name, exact);
  if (!c) return false;
  // A match that is no clip, such as a text field, leaves the child null while the answer is still
  // true, so callers have to check both.
  if (isClipNode(c)) *child = c->timeline();
  return true;
}

// Appends without clearing the vector. A null clip stands for the top and lists the level roots,
// lowest number first.
void LegacyClipDisplay::childClips(SwfContent* clip, std::vector<SwfContent*>* out) {
  if (!clip) {
    for (const auto& [level, root] : levels_) {
      if (root) out->push_back(root);
    }
    return;
  }
  DisplayNode* node = nodeOf(clip);
  for (DisplayNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
    if (!c->tornDown() && isClipNode(c) && c->timeline()) out->push_back(c->timeline());
  }
}

bool LegacyClipDisplay::clipName(SwfContent* clip, std::string* name) {
  DisplayNode* node = nodeOf(clip);
  if (!node || !node->hasName()) return false;
  *name = node->name();
  return true;
}

void LegacyClipDisplay::renameClip(SwfContent* clip, const std::string& name) {
  if (DisplayNode* node = nodeOf(clip)) {
    node->setName(name);
    node->clearFlags(nodeflag::kGeneratedName);
  }
}

int32_t LegacyClipDisplay::currentFrame(SwfContent* clip) { return clip ? clip->currentFrame() : -1; }
int32_t LegacyClipDisplay::frameCount(SwfContent* clip) { return clip ? clip->frameCount() : 0; }

int32_t LegacyClipDisplay::framesLoaded(SwfContent* clip) {
  return clip ? static_cast<NodeTimeline*>(clip)->framesArrived() : 0;
}

int32_t LegacyClipDisplay::frameOfLabel(SwfContent* clip, const std::string& label, bool exact) {
  return clip ? clip->findLabeledFrame(label.c_str(), 0, exact) : -1;
}

bool LegacyClipDisplay::visible(SwfContent* clip) {
  DisplayNode* node = nodeOf(clip);
  return node && node->hasFlag(nodeflag::kVisible);
}

double LegacyClipDisplay::numericProperty(SwfContent* clip, int32_t index) {
  DisplayNode* node = nodeOf(clip);
  if (!node) return 0;
  switch (index) {
    case 0: return displaytree::x(node);
    case 1: return displaytree::y(node);
    case 2: return node->scaleX();
    case 3: return node->scaleY();
    case 6: return displaytree::alpha(node) * 100;
    case 7: return node->hasFlag(nodeflag::kVisible) ? 1 : 0;
    case 8:
    case 9: {
      // The edges are in twips, 20 to a pixel: a box from 100 to 500 is 20 pixels wide. An empty
      // rectangle answers 0 before its edges are subtracted.
      const SRECT r = displaytree::boundsInParent(node);
      if (isEmptyRect(r)) return 0;
      return (index == 8 ? r.xmax - r.xmin : r.ymax - r.ymin) / 20.0;
    }
    case 10: {
      // Brings the angle into -180 to 180: 270 reads as -90, -200 as 160, and 540 leaves 180,
      // which stays.
      double r = std::fmod(node->rotation(), 360.0);
      if (r > 180) r -= 360;
      else if (r < -180) r += 360;
      return r;
    }
    case 20:
    case 21: {
      SPOINT p{};
      if (!displaytree::pointerIn(node, &p)) return 0;
      return (index == 20 ? p.x : p.y) / 20.0;
    }
    case 22: case 23: case 24: case 25: return 0;
    default: return 1;
  }
}

void LegacyClipDisplay::setNumericProperty(SwfContent* clip, int32_t index, double value) {
  DisplayNode* node = nodeOf(clip);
  // NaN is dropped here, so it reaches none of the setters below.
  if (!node || std::isnan(value)) return;
  switch (index) {
    case 0: displaytree::setX(node, value); break;
    case 1: displaytree::setY(node, value); break;
    case 2: displaytree::setScaleX(node, value / 100); break;
    case 3: displaytree::setScaleY(node, value / 100); break;
    case 6: displaytree::setAlpha(node, value / 100); break;
    case 7: {
      const bool on = value != 0;
      // Setting the visibility it already has returns here, without touching the node or marking
      // it scripted.
      if (node->hasFlag(nodeflag::kVisible) == on) return;
      if (on) node->setFlags(nodeflag::kVisible);
      else node->clearFlags(nodeflag::kVisible);
      displaytree::touch(node);
      break;
    }
    case 8: if (value >= 0) displaytree::setWidth(node, value); break;
    case 9: if (value >= 0) displaytree::setHeight(node, value); break;
    case 10: displaytree::setRotation(node, value); break;
    // This setting belongs to the stage, so it is stored in the host and the node stays unmarked.
    case 17: stageFocusRect_ = value != 0; return;
    default: return;
  }
  node->setFlags(nodeflag::kScripted);
}

std::string LegacyClipDisplay::dropTargetPath(SwfContent* clip) {
  DisplayNode* node = nodeOf(clip);
  return node ? node->instance().dropTargetPath : std::string();
}

int32_t LegacyClipDisplay::focusRect(SwfContent* clip) {
  DisplayNode* node = nodeOf(clip);
  return node ? node->focusRect() : -1;
}

void LegacyClipDisplay::setFocusRect(SwfContent* clip, int32_t value) {
  if (DisplayNode* node = nodeOf(clip)) node->setFocusRect(value);
}

std::string LegacyClipDisplay::url(SwfContent* clip) { return clip ? clip->url() : std::string(); }

// Looks for the clip's own entry first, then for the entry of the movie whose root it is.
SecurityContext* LegacyClipDisplay::securityContextOf(SwfContent* clip) {
  if (!player_ || !clip) return nullptr;
  if (SecurityContext* c = contextOf(clip)) return c;
  // The root timeline of a loaded movie is of that movie's context.
  if (DisplayNode* node = nodeOf(clip); node && node->isTimelineRoot() && clip->movie() && clip->movie() != clip) {
    if (SecurityContext* c = contextOf(clip->movie())) return c;
  }
  // Only level 0 falls back to the player's root context; any other clip without an entry answers
  // null.
  return levelOf(clip) == 0 ? player_->rootSecurityContext() : nullptr;
}

}  // namespace qz
