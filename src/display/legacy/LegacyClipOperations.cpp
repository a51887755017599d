// The movie-clip geometry of the older layer's dispatchers.
#include "display/legacy/LegacyClipOperations.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "display/api/DisplayTree.h"
#include "display/legacy/LegacyDisplayCalls.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/render/HitTest.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "display/swf/SwfContent.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyValueHelpers.h"

namespace qz {

namespace lclipops {
namespace {

using legacy::LegacyValue;

// The clip an argument names: a target, or a path from the calling clip.
DisplayNode* namedNode(legacy::LegacyNativeCall* call, LegacyValue v) {
  // Resolves a local copy of the value, so the caller's argument slot is not changed. Callers
  // check their guard afterwards, before they use the node.
  legacy::LegacyRuntime& rt = *call->runtime;
  legacy::legacyValueToTarget(rt, static_cast<SwfContent*>(call->callingMovie), &v);
  return legacyNodeOfValue(rt, v);
}

// Also counts inverted edges as empty, in addition to what isEmptyRect recognises. Rectangles must
// pass this test before mapping, since mapCorners would turn inverted edges into an
// ordinary-looking box.
bool isEmpty(const SRECT& r) { return isEmptyRect(r) || r.xmin > r.xmax || r.ymin > r.ymax; }

// The bounding box of the rectangle's corners taken from `from`'s space to
// the stage and, with `to`, on into its space.
SRECT mapCorners(const SRECT& r, const DisplayNode* from, const DisplayNode* to) {
  // All four corners are needed because a rotation can make any of them an extreme. Turning a box
  // of 100 by 40 by 45 degrees takes its left, right, top and bottom limits from four different
  // corners.
  const SPOINT corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmin, r.ymax}, {r.xmax, r.ymax}};
  // Starts fully inverted, so the first corner sets all four edges. The fields run xmin, xmax,
  // ymin, ymax.
  SRECT out{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (SPOINT p : corners) {
    // The stage is the common ground between the two nodes, which need not be related in the
    // display tree.
    p = displaytree::localToGlobal(from, p);
    if (to) p = displaytree::globalToLocal(to, p);
    out.xmin = std::min(out.xmin, p.x);
    out.xmax = std::max(out.xmax, p.x);
    out.ymin = std::min(out.ymin, p.y);
    out.ymax = std::max(out.ymax, p.y);
  }
  return out;
}

// An empty rectangle is returned unmapped, so callers can still recognise it with isEmpty.
SRECT stageBounds(const DisplayNode* node) {
  const SRECT local = displaytree::localBounds(node);
  return isEmpty(local) ? local : mapCorners(local, node, nullptr);
}

}  // namespace
}  // namespace lclipops

// Without an argument, or with one that names no clip, the bounds are given in the clip's own
// space. If `this` is not a clip the result is left untouched.
void legacyClipBounds(legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  LegacyCallerGuard guard(call);
  DisplayNode* node = legacyNodeOfValue(rt, call->thisValue);
  if (!node) return;
  DisplayNode* target = call->argc > 0 ? lclipops::namedNode(call, call->args[0]) : nullptr;
  if (!guard.alive()) return;
  SRECT r = displaytree::localBounds(node);
  // An empty clip answers its empty rectangle as it stands.
  if (target && target != node && !lclipops::isEmpty(r)) r = lclipops::mapCorners(r, node, target);
  legacy::LegacyObject* o = rt.newObject();
  // Keeps the new object alive while its members are being set.
  legacy::LegacyObjectRef keep(o);
  rt.linkToGlobalClass(o, "Object");
  // Bounds are held in twips, 20 to a pixel, so an edge at 250 is reported as 12.5.
  o->setNumberMember("xMin", r.xmin / 20.0);
  o->setNumberMember("xMax", r.xmax / 20.0);
  o->setNumberMember("yMin", r.ymin / 20.0);
  o->setNumberMember("yMax", r.ymax / 20.0);
  call->result = rt.fromObject(o);
}

// Rewrites the caller's point object in place and returns nothing through the result on success.
// Direction 0 goes from the clip to the stage, any other value goes back.
void convertLegacyPoint(legacy::LegacyNativeCall* call, int32_t direction) {
  legacy::LegacyRuntime& rt = *call->runtime;
  if (call->argc != 1) return;
  DisplayNode* node = legacyNodeOfValue(rt, call->thisValue);
  legacy::LegacyObject* point = rt.objectOfValue(call->args[0]);
  if (!node || !point) return;
  legacy::LegacyObjectRef keep(point);
  legacy::LegacyValue x = legacy::kLegacyUndefined, y = legacy::kLegacyUndefined;
  rt.getMemberByCString(point, "x", &x);
  // A coordinate that is not a number is handed back as the result, and the point is left
  // unchanged. Both are checked before anything is written, so the point is not half converted.
  if (!legacy::legacyIsNumber(x)) {
    call->result = x;
    return;
  }
  rt.getMemberByCString(point, "y", &y);
  if (!legacy::legacyIsNumber(y)) {
    call->result = y;
    return;
  }
  // The mapping works in whole twips, so x = 10.5 enters as 210 and the answers are multiples of
  // 0.05 pixel.
  SPOINT p{displaytree::toTwips(legacy::legacyNumberOf(x)), displaytree::toTwips(legacy::legacyNumberOf(y))};
  p = direction == 0 ? displaytree::localToGlobal(node, p) : displaytree::globalToLocal(node, p);
  point->setNumberMember("x", p.x / 20.0);
  point->setNumberMember("y", p.y / 20.0);
}

void hitTestLegacyClip(legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  // Set first, so each early return below answers false.
  call->result = legacy::kLegacyFalse;
  LegacyCallerGuard guard(call);
  if (call->argc >= 2) {
    // The arguments are converted before the clip is looked up, because a conversion can run
    // script that removes it. The guard is then checked before the node is used.
    const double x = rt.toNumber(call->args[0]);
    const double y = rt.toNumber(call->args[1]);
    const bool shape = call->argc > 2 && rt.toBoolean(call->args[2]);
    DisplayNode* node = legacyNodeOfValue(rt, call->thisValue);
    if (!guard.alive() || !node) return;
    SPOINT p{displaytree::toTwips(x), displaytree::toTwips(y)};
    // The point is in the root movie's space.
    legacy::LegacyClipHost* host = rt.clipHost();
    // Level 0 supplies the transform that takes the point to the stage, where hitTestPoint expects
    // it. Without a host or a node for that level, the point is used as it is.
    SwfContent* root = host ? host->levelClip(0) : nullptr;
    if (DisplayNode* rootNode = LegacyClipDisplay::nodeOf(root)) p = displaytree::localToGlobal(rootNode, p);
    call->result = legacy::legacyBooleanWord(hitTestPoint(node, p, shape));
    return;
  }
  if (call->argc != 1) return;
  DisplayNode* node = legacyNodeOfValue(rt, call->thisValue);
  DisplayNode* other = lclipops::namedNode(call, call->args[0]);
  if (!guard.alive() || !node || !other) return;
  // Both boxes are taken to the stage so that clips under different parents can be compared. This
  // form compares bounding boxes only, not shapes.
  const SRECT a = lclipops::stageBounds(node), b = lclipops::stageBounds(other);
  if (lclipops::isEmpty(a) || lclipops::isEmpty(b)) return;
  // The comparisons include the edges, so boxes that merely touch count as a hit: one ending at x
  // = 200 meets one starting at 200.
  const bool meet = a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
  call->result = legacy::legacyBooleanWord(meet);
}

void swapLegacyClipDepths(legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1 || !call->callingMovie) return;
  LegacyCallerGuard guard(call);
  DisplayNode* node = legacyNodeOfValue(rt, call->thisValue);
  const legacy::LegacyValue arg = legacy::legacyHeld(call->args[0]);
  int32_t depth = 0;
  // A string is a path to another clip, which must share this clip's parent, and its depth is used
  // as stored. Any other value is a script depth and needs the offset added to become a stored
  // one.
  if (legacy::legacyStringOf(arg)) {
    legacy::LegacyObject* from = rt.movieObject(static_cast<SwfContent*>(call->callingMovie));
    legacy::LegacyObject* other = from ? rt.objectFromTargetPath(from, legacy::legacyStringOf(arg)->text) : nullptr;
    DisplayNode* otherNode = other ? LegacyClipDisplay::nodeOf(other->movie()) : nullptr;
    if (!guard.alive() || !node || !otherNode || otherNode->parent() != node->parent()) return;
    depth = otherNode->depth();
  } else {
    const double d = rt.toNumber(arg);
    if (!guard.alive() || !node) return;
    depth = legacy::legacyNumberToInt(d) + kLegacyDepthOffset;
  }
  DisplayNode* parent = node->parent();
  const int32_t old = node->depth();
  constexpr int32_t kReserved = 0x7EFFFFFD;
  // These cases leave the display list alone without an error: no parent, either depth in the
  // reserved range, a depth below the script range, or no change.
  if (!parent || old >= kReserved || depth >= kReserved || depth < 0 || depth == old) return;
  // Looked up before anything moves, since afterwards two children share this depth for a moment.
  DisplayNode* holder = parent->childAtDepth(depth);
  auto moveTo = [parent](DisplayNode* n, int32_t to) {
    // The node is unlinked before the slot search so that the search cannot find the node itself.
    // The new depth is set before relinking, which keeps the child list ordered by depth.
    parent->unlinkChild(n);
    n->setDepth(to);
    DisplayNode* at = nullptr;
    parent->findDepthSlot(to, &at);
    parent->linkChildBefore(n, at);
  };
  // With this clip at 5 and another at 8, the first move puts this clip at 8 and the second puts
  // the other at 5. If the target depth is vacant, only the first move happens.
  moveTo(node, depth);
  if (holder && holder != node) moveTo(holder, old);
}

legacy::LegacyValue setLegacyScale9Grid(DisplayNode* node, legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  if (!node) return legacy::kLegacyFalse;
  // The empty rectangle removes any grid. It stays in force for anything but exactly one object
  // readable as a rectangle with non-negative size.
  SRECT grid = emptyRect();
  SRECT r{};
  if (call->argc == 1 && rt.objectOfValue(call->args[0]) && legacy::legacyRectFromObject(rt, call->args[0], &r) &&
      r.xmax >= r.xmin && r.ymax >= r.ymin) {
    // Pixels to twips: an edge at 10 becomes 200.
    grid = SRECT{r.xmin * 20, r.xmax * 20, r.ymin * 20, r.ymax * 20};
  }
  node->setScale9Grid(grid);
  node->invalidate();
  // Newer content's timeline no longer moves a node script gave a grid.
  if (node->swfVersion() >= 9) node->setFlags(nodeflag::kScripted);
  const SRECT own = displaytree::localBounds(node);
  // The grid has already been set whatever the outcome here. The result only reports whether it
  // has area and lies strictly inside the clip's own bounds; a shared edge gives false.
  const bool inside = !lclipops::isEmpty(grid) && grid.xmax > grid.xmin && grid.ymax > grid.ymin && !lclipops::isEmpty(own) &&
                      grid.xmin > own.xmin && grid.xmax < own.xmax && grid.ymin > own.ymin && grid.ymax < own.ymax;
  return legacy::legacyBooleanWord(inside);
}

// Finds or creates one blank sprite per movie under a reserved id, so all clips created empty in
// that movie share the same definition.
CharacterRecord* legacyEmptyClip(SwfContent* movie) {
  if (!movie) return nullptr;
  CharacterRecord* character = movie->findCharacter(kLegacyEmptyClipCharacter);
  if (!character) {
    character = movie->addCharacter(kLegacyEmptyClipCharacter);
    if (character) {
      // One frame of no tags; made by script.
      character->kind = CharacterKind::Sprite;
      character->tagCode = 255;
      character->definition.frameCount = 1;
      character->definition.spriteLength = 0;
      // The body points into the movie's data with a length of 0, so there are no tags to read
      // from it.
      character->body = movie->imageStart();
      character->bodyLength = 0;
    }
  }
  // Null when the record could not be added, or when the id belongs to a character of another
  // kind.
  return character && character->kind == CharacterKind::Sprite ? character : nullptr;
}

// Serves two script methods. With attachForm the arguments are symbol, name, depth and an optional
// init object; otherwise they are name and depth, and the clip starts blank.
legacy::LegacyValue createLegacyClip(legacy::LegacyNativeCall* call, bool attachForm, SwfContent* movie) {
  legacy::LegacyRuntime& rt = *call->runtime;
  if (!movie || call->argc < (attachForm ? 3 : 2)) return legacy::kLegacyUndefined;
  // The dictionary is the movie's that holds the timeline.
  if (movie->movie()) movie = movie->movie();
  LegacyCallerGuard guard(call);
  const legacy::LegacyVersionState& version = rt.version();
  // Code running as version 5 or lower is excused from the lower depth limit. It also gets
  // undefined back even though its clip is made.
  const bool swf5Code = version.inActionContext && version.executingVersion <= 5;
  legacy::LegacyValue nameValue = attachForm ? call->args[1] : call->args[0];
  std::string name;
  int32_t depth = 0;
  CharacterRecord* character = nullptr;
  if (attachForm) {
    const std::string symbol = rt.toTextStrict(call->args[0], true);
    depth = rt.toIntStrict(call->args[2]);
    if (!guard.alive() || !legacy::legacyValueIsName(legacy::legacyHeld(nameValue))) return legacy::kLegacyUndefined;
    if ((depth < -kLegacyDepthOffset && !swf5Code) || depth > kLegacyHighestDepth) return legacy::kLegacyUndefined;
    character = movie->findCharacterByName(symbol.c_str());
  } else {
    // The name must already be a string here; other values are refused and not converted.
    const uint32_t kind = legacy::legacyValueKind(nameValue);
    if (kind != legacy::LegacyTag::kString && kind != legacy::LegacyTag::kName) return legacy::kLegacyUndefined;
    depth = rt.toInt(call->args[1]);
    if (!guard.alive()) return legacy::kLegacyUndefined;
    character = legacyEmptyClip(movie);
  }
  if (!character) return legacy::kLegacyUndefined;
  // Kept in a local for the rest of the function because the record below stores only a pointer to
  // its characters.
  name = rt.toText(nameValue);
  SwfContent* parentClip = rt.clipOfValue(call->thisValue);
  DisplayNode* parent = LegacyClipDisplay::nodeOf(parentClip);
  DisplayList* list = parentClip ? static_cast<NodeTimeline*>(parentClip)->displayList() : nullptr;
  if (!parent || !list) return legacy::kLegacyUndefined;
  PlaceRecord record;
  record.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kHasName | PlaceRecord::kCreatedFromScript;
  record.character = character;
  record.name = name.c_str();
  record.depth = depth + kLegacyDepthOffset;
  // The new clip blends as its parent does.
  if (parent->instance().blendMode > 1) {
    record.placeFlags |= PlaceRecord::kHasBlendMode;
    record.blendMode = parent->instance().blendMode;
  }
  // Whatever already occupies the depth is removed first, so the new clip replaces it.
  list->removeChildAtDepth(parent, record.depth);
  DisplayNode* made = list->placeObject(parent, record);
  if (!made || swf5Code) return legacy::kLegacyUndefined;
  SwfContent* child = made->timeline();
  if (!child || child == parentClip) return legacy::kLegacyUndefined;
  // The init object's members become the new clip's, clip properties
  // through their setters.
  legacy::LegacyObject* clipObject = rt.movieObject(child);
  // Only the attach form takes an init object. It is not applied for version 5 code, which has
  // returned by now.
  legacy::LegacyObject* init = attachForm && call->argc > 3 ? rt.objectOfValue(call->args[3]) : nullptr;
  if (clipObject && init) {
    legacy::LegacyObjectRef keepInit(init), keepClip(clipObject);
    legacy::LegacyPropertyIterator it;
    it.init(init);
    std::vector<std::pair<legacy::LegacyValue, legacy::LegacyValue>> members;
    // The members are gathered into a list before any is applied, because a setter can run script
    // that alters the init object while it is being walked.
    while (legacy::LegacySlot* slot = it.next()) {
      if (!(slot->attributes & legacy::LegacyAttribute::kDontEnum)) members.emplace_back(legacy::legacyPropertyName(slot), slot->value);
    }
    for (const auto& [memberName, value] : members) {
      // Names of built-in clip properties go through setClipProperty so they take effect on the
      // display. An index below 0 means an ordinary member, stored on the clip object.
      const int32_t property = rt.clipPropertyIndex(legacy::legacyStringOf(memberName));
      if (property >= 0) rt.setClipProperty(clipObject, property, value);
      else clipObject->setMember(memberName, value);
    }
  }
  return rt.targetValue(child);
}

}  // namespace qz
