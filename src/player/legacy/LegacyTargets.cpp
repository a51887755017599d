// Clips in the legacy layer: their movie objects and target handles, the
// target paths that name them, and the clip properties by index.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "player/Player.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"

namespace qz::legacy {

namespace {

// Links display clips to script objects and lets script name, find and change them. movieObject()
// makes a clip's object on first request and keeps it by clip address, checked against the
// timeline handle because addresses are reused. Script values hold a target handle instead of the
// object; it remembers the clip's path and walks it again once the clip is gone, so paths must be
// refreshed after a rename. Path walks move between clips and plain objects, and clip properties
// are read and written by their position in this table, with the clip host doing the display work.
constexpr const char* kClipPropertyNames[LegacyRuntime::kClipProperties] = {
    "_x",        "_y",          "_xscale",     "_yscale",   "_currentframe", "_totalframes", "_alpha",  "_visible",
    "_width",    "_height",     "_rotation",   "_target",   "_framesloaded", "_name",        "_droptarget",
    "_url",      "_highquality", "_focusrect", "_soundbuftime", "_quality",  "_xmouse",      "_ymouse"};

namespace Prop {
// These must equal the positions in kClipPropertyNames. Properties without a case of their own
// below, such as "_x" at 0, go to the host by the bare index.
constexpr int32_t kCurrentFrame = 4, kTotalFrames = 5, kVisible = 7, kTarget = 11, kFramesLoaded = 12, kName = 13,
                  kDropTarget = 14, kUrl = 15, kHighQuality = 16, kFocusRect = 17, kSoundBufTime = 18, kQuality = 19,
                  kXMouse = 20;
}

struct QualityName {
  const char* name;
  // The low three bits are the level; 8 adds automatic, 16 best and 32 linear. "AUTOHIGH" is 8 +
  // 2, and "16X16LINEAR" is 32 + 16 + 4.
  uint32_t code;
};
constexpr QualityName kQualityNames[] = {{"LOW", 0x00},      {"MEDIUM", 0x01},     {"HIGH", 0x02},
                                         {"AUTOLOW", 0x08},  {"AUTOMEDIUM", 0x09}, {"AUTOHIGH", 0x0a},
                                         {"BEST", 0x12},     {"8X8", 0x13},        {"16X16", 0x14},
                                         {"8X8LINEAR", 0x33}, {"16X16LINEAR", 0x34}};

bool sameKeyword(const std::string& a, const char* b, bool exact) {
  return exact ? a == b : strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

// --- Target handles ------------------------------------------------------------------------

LegacyObject* LegacyTargetHandle::resolve(bool skipAccessCheck) const {
  LegacyObject* o = object_;
  // A movie object whose clip went is as gone as a freed object: the path
  // finds the clip that stands there now.
  if (o && o->isMovieObject() && !o->movie()) o = nullptr;
  if (!o && runtime_ && !path_.empty()) {
    // Following the path can read members whose values are target handles, this one among them.
    // The flag makes such an inner call answer null instead of recursing without end.
    if (walking_) return nullptr;
    LegacyRuntime& rt = *runtime_;
    SwfContent* root = rt.currentRootClip();
    LegacyObject* start = root ? rt.movieObject(root) : nullptr;
    if (!start) return nullptr;
    // Clears the flag on whichever way the function is left, so that the handle can be resolved
    // again later.
    struct Walk {
      bool& flag;
      ~Walk() { flag = false; }
    } walk{walking_};
    walking_ = true;
    return rt.objectFromTargetPath(start, path_, LegacyRuntime::kPathNoAccessCheck);
  }
  if (!o) return nullptr;
  if (!skipAccessCheck && runtime_ && !runtime_->mayAccess(o)) return nullptr;
  return o;
}

LegacyTargetHandle* LegacyRuntime::newTargetHandle(LegacyObject* o) {
  auto* h = new LegacyTargetHandle();
  h->object_ = o;
  h->runtime_ = this;
  // The path is taken while the clip exists, since it is built from the clip's parents and names.
  // An object without a clip gets an empty path, and resolve() then never walks for it.
  if (SwfContent* clip = o->movie()) h->path_ = targetPathText(clip, '.');
  // The list owns the handle; sweepTargetHandles() is what deletes it.
  targetHandles_.push_back(h);
  return h;
}

void LegacyRuntime::refreshTargetPaths() {
  // Goes through every handle, because renaming one clip also changes the paths of the clips
  // inside it. A handle whose clip is gone keeps its last path, which resolve() still needs.
  for (LegacyTargetHandle* h : targetHandles_) {
    if (SwfContent* clip = h->object_ ? h->object_->movie() : nullptr) h->path_ = targetPathText(clip, '.');
  }
}

void LegacyRuntime::sweepTargetHandles() {
  size_t n = 0;
  for (LegacyTargetHandle* h : targetHandles_) {
    // A handle survives only if it was marked since the last sweep. Survivors are moved to the
    // front in their order and unmarked, ready for the next marking.
    if (h->marked_) {
      h->marked_ = false;
      targetHandles_[n++] = h;
    } else {
      // The object's link back is cleared before the delete, or it would point at freed memory.
      if (h->object_ && h->object_->extension_) h->object_->extension_->targetHandle = nullptr;
      delete h;
    }
  }
  targetHandles_.resize(n);
}

// --- Movie objects ---------------------------------------------------------------------------

void LegacyRuntime::dropMovieEntry(std::unordered_map<const SwfContent*, MovieEntry>::iterator at) {
  // Gives back the map's own reference; this must come before the erase, which destroys the entry
  // holding the pointer.
  TimelineHandle::release(at->second.handle);
  movieObjects_.erase(at);
}

void LegacyRuntime::pruneMovieObjects() {
  for (auto at = movieObjects_.begin(); at != movieObjects_.end();) {
    // The handle no longer names the clip used as the key, so that clip is gone.
    if (at->second.handle->timeline == at->first) {
      ++at;
    } else {
      // The iterator steps on before the erase, which invalidates only the erased position.
      auto gone = at++;
      dropMovieEntry(gone);
    }
  }
}

LegacyObject* LegacyRuntime::movieObject(SwfContent* clip) {
  if (!clip || !clipHost_) return nullptr;
  if (auto at = movieObjects_.find(clip); at != movieObjects_.end()) {
    if (at->second.handle->timeline == clip) return at->second.object.get();
    // Another timeline at the address of one that went.
    dropMovieEntry(at);
  }
  TimelineHandle* handle = clipHost_->handleOf(clip);
  // A handle that does not point back at this clip is refused: the lookup above would treat its
  // entry as stale at once.
  if (!handle || handle->timeline != clip) return nullptr;
  // A clip's object is of its holder's context: that of the clip it sits
  // in, unless it is the root of a movie of its own.
  SecurityContext* context = clipHost_->securityContextOf(clip);
  SwfContent* parent = context ? nullptr : clipHost_->parentClip(clip);
  if (!context) context = currentContext_;
  // The holder's object is made first when it has none yet, so that the
  // order in which objects are asked for does not change their context.
  if (parent) {
    // Recurses up the parents until one has an object or a context of its own.
    if (LegacyObject* p = movieObject(parent)) context = p->owningContext();
  }
  ContextScope scope(*this, context);
  LegacyObject* o = newObject(4);
  // Two references are taken: this one for the object's movieHandle_, the next for the map entry,
  // which dropMovieEntry() releases.
  handle->retain();
  o->movieHandle_ = handle;
  handle->retain();
  // The entry is looked up only after the recursion for the parent, which may itself add to the
  // map.
  MovieEntry& entry = movieObjects_[clip];
  entry.handle = handle;
  entry.object.reset(o);
  // Applies to clips that are levels. The entry is already stored, so a lookup of this clip during
  // the call finds this object and does not make a second.
  if (player_ && clipHost_->levelOf(clip) >= 0) player_->applyVersionString(clip);
  return o;
}

LegacyValue LegacyRuntime::valueOf(LegacyObject* o) {
  if (!o || !mayAccess(o)) return kLegacyUndefined;
  // A clip's object is handed out as its target handle, so the value can still find a clip by path
  // after this one goes.
  if (o->movie()) return legacyWordOf(o->targetHandle(), LegacyTag::kTarget);
  return legacyWordOf(o, LegacyTag::kObject);
}

LegacyValue LegacyRuntime::targetValue(SwfContent* clip) {
  LegacyObject* o = movieObject(clip);
  return o ? legacyWordOf(o->targetHandle(), LegacyTag::kTarget) : kLegacyUndefined;
}

LegacyObject* LegacyRuntime::objectOfValue(LegacyValue v) {
  v = legacyHeld(v);
  if (legacyTagOf(v) == LegacyTag::kTarget && v >= 8) {
    // Resolves with the access check on, so a clip that the running code may not reach reads as no
    // object.
    return static_cast<LegacyTargetHandle*>(legacyRawPointer(v))->resolve(false);
  }
  return legacyObjectOf(v);
}

SwfContent* LegacyRuntime::clipOfValue(LegacyValue v) {
  LegacyObject* o = objectOfValue(v);
  return o ? o->movie() : nullptr;
}

// --- Roots and levels --------------------------------------------------------------------------

SwfContent* LegacyRuntime::currentRootClip() {
  // The root clip of the context the layer runs for, else level 0's.
  for (SecurityContext* c : {currentContext_, callingContext_}) {
    if (SwfContent* root = c ? c->rootClip() : nullptr) return root;
  }
  return clipHost_ ? clipHost_->levelClip(0) : nullptr;
}

SwfContent* LegacyRuntime::rootClipOf(SwfContent* clip) {
  if (!clip || !clipHost_) return nullptr;
  // A clip of content whose context has a root clip of its own: that clip.
  if (LegacyObject* o = movieObject(clip); o && o->owningContext()) {
    if (SwfContent* root = o->owningContext()->rootClip()) return root;
  }
  SwfContent* root = currentRootClip();
  // Climbs until the current root, a clip that locks the root in content of version 7 or later, or
  // a clip without a parent. The clip itself is tested first, so a locked clip is its own root.
  // The count ends the climb if the parents are very deep.
  for (int n = 0; clip != root && n < 4096; ++n) {
    if (!ignoreLockRoot && clipHost_->swfVersion(clip) >= 7 && clipHost_->lockRoot(clip)) break;
    SwfContent* parent = clipHost_->parentClip(clip);
    if (!parent) break;
    clip = parent;
  }
  return clip;
}

// Answers -1 for text that is no level name. "_level12" gives 12 and a bare "_level" gives 0.
// Loose reading stops at the first odd character, so "_level5abc" is 5; strict reading refuses
// that, but takes "_level3.7" and "_level3/" as 3.
int32_t LegacyRuntime::levelNumberOfName(const std::string& text, bool strict) const {
  if (text.size() < 6) return -1;
  const std::string prefix = text.substr(0, 6);
  const bool exact = caseSensitive();
  if (!sameKeyword(prefix, "_level", exact) && !sameKeyword(prefix, "_pryle", exact)) return -1;
  size_t i = 6;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t n = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Digits stop counting once the value reaches the 32-bit limit, so the 64-bit sum cannot
      // overflow; the clamp below brings it back into range.
      if (!point && n < 0x7FFFFFFF) n = n * 10 + (c - '0');
      continue;
    }
    if (!strict) break;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c == '/' && i + 1 == text.size()) break;
    return -1;
  }
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  return int32_t(negative ? -n : n);
}

// --- Target paths ------------------------------------------------------------------------------

std::string LegacyRuntime::targetPathText(SwfContent* clip, char separator, bool lockRoot) {
  if (!clip || !clipHost_) return std::string();
  auto levelName = [](int32_t level) {
    return level == kLegacyGlobalLevel ? std::string("_global") : "_level" + std::to_string(level);
  };
  // A clip that is not on the display list has no chain of parents to name, so its level stands
  // for it, with a missing level taken as 0.
  if (!clipHost_->hasDisplayNode(clip)) {
    const int32_t level = std::max(clipHost_->levelOf(clip), 0);
    return separator == '/' && level == 0 ? std::string("/") : levelName(level);
  }
  SwfContent* root = currentRootClip();
  std::vector<SwfContent*> nodes;
  SwfContent* at = clip;
  // Collects the clip and its parents, innermost first. The clip where the climb stops is not
  // collected: it becomes the start of the path. At most 256 names are gathered.
  while (at && at != root && nodes.size() < 256) {
    if (clipHost_->displayKind(at) == LegacyDisplayKind::kLevelRoot) break;
    if (lockRoot && clipHost_->lockRoot(at)) break;
    nodes.push_back(at);
    at = clipHost_->parentClip(at);
  }
  std::string text;
  const int32_t level = at ? clipHost_->levelOf(at) : -1;
  // For clip b inside a on level 0, "." gives "_level0.a.b" and "/" gives "/a/b"; on level 2 the
  // slash form is "_level2/a/b". When the climb stops at a clip that is no level, the dotted form
  // starts with "_root" and the slash form with "/".
  if (level >= 0) {
    if (separator != '/' || level != 0) text = levelName(level);
  } else if (separator == '.') {
    text = "_root";
  }
  for (auto c = nodes.rbegin(); c != nodes.rend(); ++c) {
    std::string name;
    // A clip without a name still takes a place in the path.
    if (!clipHost_->clipName(*c, &name)) name = "?";
    if (!text.empty() || separator == '/') text += separator;
    text += name;
  }
  // Reached with a slash path that has no names and no level prefix: the clip is the starting
  // point itself, "/".
  if (text.empty()) text = separator == '/' ? "/" : "_root";
  return text;
}

// The walk of a path: in clip mode at a clip, in object mode at an object.
LegacyObject* LegacyRuntime::objectFromTargetPath(LegacyObject* start, const std::string& path, uint32_t flags) {
  if (path.empty() || !start) return nullptr;
  EntryScope entry(*this);
  const bool exact = caseSensitive();
  const bool colonIsText = (flags & kPathColonIsText) != 0;
  // "_global" is a keyword here outside running actions and from version 6 on; in older content it
  // is an ordinary name.
  const bool globalNamed = !version_.inActionContext || version_.executingVersion >= 6;
  // Exactly one of `clip` and `object` is set at the top of each step, and that tells which way
  // the next segment is followed.
  SwfContent* clip = start->movie();
  LegacyObject* object = clip ? nullptr : start;
  bool dots = true;
  size_t i = 0;
  bool first = true;
  // A leading slash starts at the root and makes dots plain text for the rest of the path.
  // Clearing `first` means "/_level1" looks for a child of that name, not for a level.
  if (clip && path[0] == '/') {
    clip = rootClipOf(clip);
    dots = false;
    i = 1;
    first = false;
  }
  const size_t n = path.size();
  while (i < n) {
    // 1. Read one segment (at most 127 characters).
    std::string seg;
    // A longer name is cut at the limit and its remainder is read as the next segment.
    while (i < n && seg.size() < 127) {
      const char c = path[i];
      if (c == '/') {
        ++i;
        dots = false;
        break;
      }
      if (c == ':' && !colonIsText) {
        // A colon before a slash stays part of the name; the slash then ends the segment.
        if (i + 1 < n && path[i + 1] == '/') {
          seg += c;
          ++i;
          continue;
        }
        ++i;
        // A colon with no name before it is passed over, so "::a" reads as "a".
        if (seg.empty()) continue;
        break;
      }
      if (c == '.' && dots) {
        // Two dots at the start of a segment mean the parent, and dots are plain text after them.
        // In "a..b" they first end "a" and stay unread, so the next round takes them as "..".
        if (i + 1 < n && path[i + 1] == '.') {
          if (!seg.empty()) break;
          seg = "..";
          i += 2;
          dots = false;
          break;
        }
        ++i;
        break;
      }
      seg += c;
      ++i;
    }
    // Empty segments are skipped: "../a" yields "..", then an empty one from the slash, then "a".
    if (seg.empty()) {
      first = false;
      continue;
    }
    // 2. Follow it.
    if (clip) {
      // A level name counts only as the first segment, and it may start from any clip because the
      // level replaces it.
      const int32_t level = first ? levelNumberOfName(seg, false) : -1;
      first = false;
      if (level >= 0) {
        // A hook that is not set counts as content that is not the application's, so the higher
        // levels are refused.
        if (level > kLegacyHighestContentLevel && !(currentIsApplicationContent && currentIsApplicationContent())) {
          return nullptr;
        }
        if (levelNamesBlocked && levelNamesBlocked()) return nullptr;
        clip = clipHost_->levelClip(level);
        if (!clip) return nullptr;
        continue;
      }
      if (sameKeyword(seg, "_root", exact)) {
        clip = rootClipOf(clip);
        continue;
      }
      if (seg == ".." || sameKeyword(seg, "_parent", exact)) {
        // The climb ends at the current root; a path that tries to go above it finds nothing.
        if (clip == currentRootClip()) return nullptr;
        clip = clipHost_->parentClip(clip);
        if (!clip) return nullptr;
        continue;
      }
      if (globalNamed && sameKeyword(seg, "_global", exact)) {
        object = currentGlobalObject();
        clip = nullptr;
        if (!object) return nullptr;
        continue;
      }
      SwfContent* child = nullptr;
      // A child clip is preferred to a member of the same name on the clip's object.
      if (clipHost_->childByName(clip, seg, exact, &child) && child) {
        clip = child;
        continue;
      }
      // No child matched, so the walk turns to the clip's object and the same segment is looked up
      // below as a member.
      object = movieObject(clip);
      clip = nullptr;
      if (!object) return nullptr;
    }
    first = false;
    // Any step that needs a member fails in this mode, including the first one from a start that
    // is no clip.
    if (flags & kPathClipsOnly) return nullptr;
    LegacyValue v = kLegacyUndefined;
    if (!getMember(object, intern(seg), &v)) return nullptr;
    // A primitive member ends the walk with null, even on the last segment: paths lead to objects,
    // not to values.
    LegacyObject* next = toObjectArgument(v);
    if (!next) return nullptr;
    // A member that holds a clip puts the walk back into clip mode, where "_parent" and child
    // names work again. The global object stays a plain object here even if it has a movie.
    if (SwfContent* c = next->movie(); c && next != currentGlobalObject()) {
      clip = c;
      object = nullptr;
    } else {
      object = next;
    }
  }
  LegacyObject* found = clip ? movieObject(clip) : object;
  if (!found || (!(flags & kPathNoAccessCheck) && !mayAccess(found))) return nullptr;
  return found;
}

SwfContent* LegacyRuntime::clipFromTargetPath(SwfContent* start, const std::string& path) {
  if (path.empty()) return nullptr;
  if (!start) start = currentRootClip();
  LegacyObject* from = movieObject(start);
  if (!from) return nullptr;
  LegacyObject* found = objectFromTargetPath(from, path);
  // A path that ends at an object without a clip answers null.
  return found ? found->movie() : nullptr;
}

LegacyObject* LegacyRuntime::toObjectArgument(LegacyValue v) {
  const uint32_t kind = legacyWordKind(legacyHeld(v));
  // Undefined and null are not in this list, so they bring no warning.
  const bool primitive = kind == LegacyTag::kInteger || kind == LegacyTag::kBoxedDouble || kind == LegacyTag::kString ||
                         kind == LegacyTag::kName || legacyHeld(v) == kLegacyTrue || legacyHeld(v) == kLegacyFalse;
  if (primitive) {
    if (warningSink) warningSink("Parameters of primitive types are no longer coerced into the required type - Object.\n");
    return nullptr;
  }
  return objectOfValue(v);
}

// --- Clip properties ---------------------------------------------------------------------------

// The pre-made names are the player's script strings, letter case kept.
LegacyString* LegacyRuntime::scriptName(ScriptStringId id) {
  const int32_t i = static_cast<int32_t>(id);
  if (i < 0 || i >= kScriptStringCount) return nullptr;
  // Interned on first use and then kept, so later calls give the same string without a lookup.
  if (!scriptNames_[i]) scriptNames_[i] = names_.intern(scriptStringText(id));
  return scriptNames_[i];
}

int32_t LegacyRuntime::clipPropertyIndex(const char* name) {
  if (!name || name[0] != '_') return -1;
  for (int32_t i = 0; i < kClipProperties; ++i) {
    if (strcasecmp(name, kClipPropertyNames[i]) == 0) return i;
  }
  return -1;
}

int32_t LegacyRuntime::clipPropertyIndex(const LegacyString* name) {
  if (!name || name->text.empty() || name->text[0] != '_') return -1;
  // The table is filled in one go, so its first entry shows whether all of it is ready.
  if (!clipPropertyNames_[0]) {
    for (int32_t i = 0; i < kClipProperties; ++i) clipPropertyNames_[i] = names_.intern(kClipPropertyNames[i]);
  }
  // Interned names share their case-folded partner: one comparison each, at every version.
  for (int32_t i = 0; i < kClipProperties; ++i) {
    if (legacySameNameCaseless(name, clipPropertyNames_[i])) return i;
  }
  return -1;
}

bool LegacyRuntime::qualityOfName(const char* name, QualityState* out) {
  if (!name) return false;
  for (const QualityName& q : kQualityNames) {
    if (strcasecmp(name, q.name) != 0) continue;
    out->level = int32_t(q.code & 7);
    out->automatic = (q.code & 8) != 0;
    out->best = (q.code & 16) != 0;
    out->linear = (q.code & 32) != 0;
    return true;
  }
  return false;
}

bool LegacyRuntime::setQualityByName(const char* name) {
  QualityState q;
  if (!qualityOfName(name, &q)) return false;
  // A known name answers true even when no hook is there to take it.
  if (setQuality) setQuality(q);
  return true;
}

bool LegacyRuntime::getClipProperty(SwfContent* clip, int32_t index, LegacyValue* out) {
  // This failure leaves *out as it was, whereas an index out of range also sets it to undefined.
  if (!clip || !clipHost_ || !clipHost_->hasDisplayNode(clip)) return false;
  if (index < 0 || index >= kClipProperties) {
    *out = kLegacyUndefined;
    return false;
  }
  const int32_t kind = clipHost_->displayKind(clip);
  // Text fields and buttons (object kinds 2 and 3) have no timeline to read.
  const auto entry = movieObjects_.find(clip);
  const uint8_t objectKind = entry != movieObjects_.end() ? entry->second.object->kind() : 0;
  if ((kind == LegacyDisplayKind::kButton || kind == LegacyDisplayKind::kEditText || objectKind == 2 || objectKind == 3) &&
      (index == Prop::kCurrentFrame || index == Prop::kTotalFrames || index == Prop::kFramesLoaded ||
       index == Prop::kDropTarget)) {
    *out = kLegacyUndefined;
    return true;
  }
  const QualityState q = quality ? quality() : QualityState{};
  switch (index) {
    // The host counts frames from 0 and script from 1. The addition is done in 64 bits so it
    // cannot overflow.
    case Prop::kCurrentFrame:
      *out = integer(int64_t(clipHost_->currentFrame(clip)) + 1);
      break;
    case Prop::kTotalFrames:
      *out = integer(clipHost_->frameCount(clip));
      break;
    // Progress is reported for levels, capped at the frame count; other clips report all their
    // frames as loaded.
    case Prop::kFramesLoaded: {
      const int32_t count = clipHost_->frameCount(clip);
      *out = integer(clipHost_->levelOf(clip) >= 0 ? std::min(clipHost_->framesLoaded(clip), count) : count);
      break;
    }
    case Prop::kVisible:
      *out = legacyBooleanWord(clipHost_->visible(clip));
      break;
    case Prop::kTarget: {
      SwfContent* root = rootClipOf(clip);
      SwfContent* parent = root ? clipHost_->parentClip(root) : nullptr;
      // Version 8 content, in the root or the clip around it, gets a path that starts at the
      // nearest locked root instead of the level.
      const bool lockRoot = (root && clipHost_->swfVersion(root) >= 8) || (parent && clipHost_->swfVersion(parent) >= 8);
      *out = string(targetPathText(clip, '/', lockRoot));
      break;
    }
    case Prop::kName: {
      std::string name;
      *out = legacyWordOf(clipHost_->clipName(clip, &name) ? intern(name) : names_.empty(), LegacyTag::kName);
      break;
    }
    case Prop::kDropTarget:
      *out = string(clipHost_->dropTargetPath(clip));
      break;
    case Prop::kUrl:
      // FIXME: content that hides its URL from other domains shows them a reduced form.
      *out = string(clipHost_->url(clip));
      break;
    // Level 2 reads as 2 with best set and as 1 without; other levels, even those above it, read
    // as 0.
    case Prop::kHighQuality:
      *out = integer(q.level == 2 ? (q.best ? 2 : 1) : 0);
      break;
    // Below version 6 the stage's setting is given as 1 or 0, and for a level's root as a boolean.
    // Other clips have a setting of their own, where a negative number means none and reads as
    // null.
    case Prop::kFocusRect: {
      if (clipHost_->swfVersion(clip) < 6) {
        *out = integer(clipHost_->stageFocusRect() ? 1 : 0);
      } else if (kind == LegacyDisplayKind::kLevelRoot) {
        *out = legacyBooleanWord(clipHost_->stageFocusRect());
      } else {
        const int32_t own = clipHost_->focusRect(clip);
        *out = own < 0 ? kLegacyNull : legacyBooleanWord(own != 0);
      }
      break;
    }
    case Prop::kSoundBufTime:
      *out = number(soundBufferTime ? soundBufferTime() : 0);
      break;
    case Prop::kQuality: {
      static const char* const kNames[] = {"LOW", "MEDIUM", "HIGH", "8X8", "16X16"};
      // A level out of range reads as "HIGH". The automatic and linear flags do not show: after
      // "AUTOLOW" this answers "LOW".
      const int32_t level = q.level >= 0 && q.level <= 4 ? q.level : 2;
      *out = string(level == 2 && q.best ? "BEST" : kNames[level]);
      break;
    }
    default:
      *out = number(clipHost_->numericProperty(clip, index));
      break;
  }
  return true;
}

void LegacyRuntime::setClipProperty(LegacyObject* clipObject, int32_t index, LegacyValue value) {
  if (index < 0 || index >= kClipProperties || !clipObject || !clipHost_) return;
  EntryScope entry(*this);
  // 1. Convert first: a conversion may run script that removes the clip.
  if (index > Prop::kQuality) {
    objectToNumberInPlace(&value);
  } else if (index == Prop::kQuality) {
    objectToStringInPlace(&value);
  } else if (index != Prop::kTarget && index != Prop::kDropTarget && index != Prop::kUrl &&
             index != Prop::kFocusRect && index != Prop::kName) {
    objectToNumberInPlace(&value);
  }
  // 2. The clip must be alive; application content is set only by its own code.
  SwfContent* clip = clipObject->movie();
  if (!clip || !clipHost_->hasDisplayNode(clip)) return;
  if (SecurityContext* owner = clipObject->owningContext();
      owner && owner != currentContext_ && isApplicationContext && isApplicationContext(owner)) {
    return;
  }
  // 3. Store.
  switch (index) {
    case Prop::kTarget:
    case Prop::kDropTarget:
    case Prop::kUrl:
      return;
    case Prop::kName: {
      // A null name is ignored. The value was left unconverted above so that null can still be
      // told from the text "null".
      if (legacyWordKind(legacyHeld(value)) == kLegacyNull) return;
      clipHost_->renameClip(clip, toText(value));
      // The order matters: the paths are built from clip names, so they can be refreshed only
      // after the rename.
      refreshTargetPaths();
      rebindRenamedClip(clip);
      return;
    }
    case Prop::kFocusRect:
      // A clip's own setting has three states, with -1 for undefined or null. Level roots and
      // older content go on to the numeric store below.
      if (clipHost_->swfVersion(clip) >= 6 && clipHost_->displayKind(clip) != LegacyDisplayKind::kLevelRoot) {
        const uint32_t kind = legacyWordKind(legacyHeld(value));
        clipHost_->setFocusRect(clip, kind == kLegacyUndefined || kind == kLegacyNull ? -1 : (toBoolean(value) ? 1 : 0));
        return;
      }
      break;
    case Prop::kQuality:
      setQualityByName(toTextStrict(value, true).c_str());
      return;
    default:
      break;
  }
  const double d = toNumberStrict(value);
  // A value that is no number leaves the property unchanged.
  if (std::isnan(d)) return;
  switch (index) {
    case Prop::kHighQuality: {
      QualityState q = quality ? quality() : QualityState{};
      // Mirrors the reading: 0 gives low, 1 gives high and 2 gives best. The automatic and linear
      // flags of the old state are dropped.
      q.level = d != 0 ? 2 : 0;
      q.best = d > 1.5;
      q.automatic = q.linear = false;
      if (setQuality) setQuality(q);
      return;
    }
    case Prop::kSoundBufTime:
      if (setSoundBufferTime) setSoundBufferTime(d);
      return;
    default:
      // Also takes indexes without a case here, such as "_currentframe", so the host decides what
      // they do.
      clipHost_->setNumericProperty(clip, index, d);
      return;
  }
}

}  // namespace qz::legacy
