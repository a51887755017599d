// The movie-clip methods and display properties of class 900 that act on
// the clip's own timeline and node: depth, play and stop, frame moves,
// removal, the depth queries, the SWF version, tab index, the display
// effects (cached bitmap, opaque background, scroll rectangle, filters) and
// the blend mode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/api/BitmapNode.h"
#include "display/api/DisplayTree.h"
#include "display/api/NodeEffects.h"
#include "player/legacy/LegacyClipActions.h"
#include "display/legacy/LegacyClipOperations.h"
#include "display/legacy/LegacyDisplayCalls.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/vector/VectorCommandList.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "render/filters/FilterRecord.h"

namespace qz {

namespace lg = legacy;

namespace {

// Serves the numbered native calls that script makes on movie clips of the older layer.
// movieClipDispatch converts the arguments in place, checks that the caller is still alive, and
// only then finds the clip's node and switches on the index. Small cases are answered in the
// switch; effects, filters, blend modes, bitmaps and duplicates go to helpers that change the
// node, its NodeEffects record or a DisplayList. legacyNodeFilters and legacyNodeDisplayProperty
// open some of these helpers to callers that hold a node but no clip. A script depth plus 16384 is
// the node depth, so script depth 5 is node depth 16389.
constexpr int32_t kDepthOffset = 16384;

// Null until setLegacyClipAudioHook is called; index 8 does nothing while it is null.
LegacyClipAudioHook gClipAudioHook = nullptr;
// With the offset of 16384 added this is node depth 2130706428, the limit index 22 uses too, so
// the addition in index 23 stays within int32_t.
constexpr int32_t kHighestScriptDepth = 2130690044;

// Pixels to twips at 20 to the pixel, cut towards zero: 10.37 gives 207 and -0.99 gives -19. The
// clamp comes before the cast because casting a double outside int32_t's range is undefined.
int32_t twipsOf(double pixels) {
  const double t = pixels * 20;
  // Only NaN differs from itself. The clamp would not stop it, so it becomes 0 here.
  if (!(t == t)) return 0;
  return int32_t(std::clamp(std::trunc(t), double(INT32_MIN), double(INT32_MAX)));
}

// Odd indices read and even ones write. Readers use nodeEffects, which may give null, and leave
// the result alone when an opaque background or scroll rectangle is not set; writers take
// writableNodeEffects, which gives a record in any case.
void effects(lg::LegacyNativeCall* call, DisplayNode* node) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  const NodeEffects* e = nodeEffects(node);
  const lg::LegacyValue arg = call->argc > 0 ? call->args[0] : lg::kLegacyUndefined;
  switch (index) {
    case 401: call->result = lg::legacyBooleanWord(e && (e->flags & NodeEffects::kCacheAsBitmap)); break;
    case 402: {
      NodeEffects& w = writableNodeEffects(node);
      const uint8_t before = w.flags;
      if (rt.toBoolean(arg)) w.flags |= NodeEffects::kCacheAsBitmap;
      else w.flags &= uint8_t(~NodeEffects::kCacheAsBitmap);
      // Setting the flag to the value it already has asks for no rebuild.
      if (w.flags != before) w.rebuild = true;
      break;
    }
    case 403:
      // The colour comes back as one number, red highest: red 255, green 128, blue 0 gives
      // 16744448. Without a background the result stays as it was.
      if (e && (e->flags & NodeEffects::kOpaqueBackground))
        call->result = rt.number(double(int32_t(e->red) << 16 | int32_t(e->green) << 8 | int32_t(e->blue)));
      break;
    case 404: {
      const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(arg));
      NodeEffects& w = writableNodeEffects(node);
      // The type of the argument decides: a number switches the background on, even 0 for black,
      // and anything else, such as undefined or a string, switches it off.
      if (tag == lg::LegacyTag::kInteger || tag == lg::LegacyTag::kBoxedDouble) {
        const int32_t rgb = rt.toIntStrict(arg);
        w.flags |= NodeEffects::kOpaqueBackground;
        // The casts keep one byte each, so bits above the low 24 are dropped: 0x12FF8000 gives
        // 255, 128, 0.
        w.red = uint8_t(rgb >> 16), w.green = uint8_t(rgb >> 8), w.blue = uint8_t(rgb);
      } else {
        w.flags &= uint8_t(~NodeEffects::kOpaqueBackground);
      }
      w.rebuild = true;
      break;
    }
    case 405:
      // The record holds twips and script sees pixels, so a stored 207 reads back as 10.35.
      if (e && (e->flags & NodeEffects::kScrollRect))
        call->result = lg::makeLegacyRectangle(rt, static_cast<SwfContent*>(call->callingMovie), e->scrollX / 20.0,
                                               e->scrollY / 20.0, e->scrollWidth / 20.0, e->scrollHeight / 20.0);
      break;
    case 406: {
      NodeEffects& w = writableNodeEffects(node);
      lg::LegacyObject* o = lg::legacyObjectOf(arg);
      // Anything but an object takes the scroll rectangle away. The area the node covers changes
      // with it, so the hit bounds are dropped as well as the picture.
      if (!o) {
        w.flags &= uint8_t(~NodeEffects::kScrollRect);
        w.rebuild = true;
        node->dropHitBounds();
        node->invalidate();
        break;
      }
      w.flags |= NodeEffects::kScrollRect;
      SRECT r{};
      if (!lg::SafeToRect(rt, arg, &r)) return;
      // The rectangle is in pixels here, despite its type holding twips elsewhere: xmin 10 and
      // xmax 110 give scrollX 200 and scrollWidth 2000. The subtraction is done in double so that
      // far-apart edges cannot overflow.
      w.scrollX = twipsOf(r.xmin), w.scrollY = twipsOf(r.ymin);
      w.scrollWidth = twipsOf(double(r.xmax) - r.xmin), w.scrollHeight = twipsOf(double(r.ymax) - r.ymin);
      w.rebuild = true;
      node->dropHitBounds();
      node->invalidate();
      break;
    }
    default: break;
  }
  displaytree::touch(node);
}

// Index 417 reads and any other index writes, so callers must set call->index first. Reading
// builds a new array in list order, empty when the node has no effects; pushing onto that array
// changes nothing on the node until the array is assigned again.
void filtersOf(lg::LegacyNativeCall* call, DisplayNode* node) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->index == 417) {
    lg::LegacyObject* out = rt.newArray();
    call->result = rt.fromObject(out);
    const NodeEffects* e = nodeEffects(node);
    for (filters::FilterRecord* f = e ? e->filters.first() : nullptr; f; f = f->nextFilter) {
      lg::LegacyValue v = lg::kLegacyUndefined;
      makeLegacyFilterObject(*f, rt, &v);
      out->appendElement(v);
    }
    return;
  }
  lg::LegacyObject* list = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
  // The new list is built completely before the node is touched. Its records are clones, so the
  // node does not share records with the script's filter objects.
  filters::FilterList made;
  // A missing argument or one that is no object counts as an empty list and so clears the filters.
  const int32_t n = list ? list->getLength() : 0;
  for (int32_t i = 0; i < n; ++i) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    if (!list->getElement(i, &v)) continue;
    // What is no filter object is left out.
    if (filters::FilterRecord* f = legacyFilterRecord(lg::legacyObjectOf(v))) made.append(f->clone());
  }
  // Clearing a node that has no effects record must not create one.
  if (made.count() == 0 && !nodeEffects(node)) return;
  NodeEffects& w = writableNodeEffects(node);
  w.filters = made;
  if (made.count() > 0) w.flags |= NodeEffects::kFilters;
  else w.flags &= uint8_t(~NodeEffects::kFilters);
  w.filtersChanged = true;
  displaytree::touch(node);
}

// attachBitmap: the bitmap's pixels shown by a new child at a script depth,
// through a bitmap character of the child's own.
void attachBitmap(lg::LegacyNativeCall* call, SwfContent* clip, DisplayNode* node) {
  lg::LegacyRuntime& rt = *call->runtime;
  // The bitmap and the depth are required; the snapping and smoothing arguments may be left out.
  if (call->argc < 2 || !call->callingMovie) return;
  bitmap::BitmapDataCore* core = legacyBitmapCore(lg::legacyObjectOf(call->args[0]));
  if (!core || !core->hasPixels()) return;
  const int32_t depth = rt.toIntStrict(call->args[1]);
  // Script depth -16384 becomes node depth 0, the lowest accepted; anything lower would turn
  // negative.
  if (depth < -16384) return;
  DisplayList* list = static_cast<NodeTimeline*>(clip)->displayList();
  if (!list) return;
  // Owned here until the node adopts it near the end, so a failed placement frees it on return.
  auto own = std::make_unique<CharacterRecord>();
  own->init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
  own->flags |= 1;
  // Pixels to twips, multiplied in 64 bits and then limited: 100 gives 2000, while 7000000 would
  // give 140000000 and is held at 134217712.
  auto side = [](int32_t pixels) { return int32_t(std::clamp<int64_t>(int64_t(pixels) * 20, 0, 0x7FFFFF0)); };
  // The order is xmin, xmax, ymin, ymax, which is why the zeros alternate with the sizes.
  own->bounds = own->edgeBounds = SRECT{0, side(core->width()), 0, side(core->height())};
  PlaceRecord record;
  record.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kCreatedFromScript;
  record.character = own.get();
  record.depth = depth + 16384;
  // Whatever stands at this depth goes first, so the bitmap replaces it.
  list->removeChildAtDepth(node, record.depth);
  DisplayNode* made = list->placeObject(node, record);
  if (!made) return;
  // The source needs the placed node, so the character can get its body only after placeObject has
  // run.
  auto source = std::make_shared<BitmapNodeSource>(core, made);
  // The comparison is exact, so any text other than "always" or "never", including "Always", means
  // automatic snapping.
  const std::string snapping = call->argc > 2 ? rt.toText(call->args[2]) : std::string("auto");
  source->pixelSnapping = snapping == "always" ? BitmapNodeSource::kSnapAlways
                          : snapping == "never" ? BitmapNodeSource::kSnapNever
                                                : BitmapNodeSource::kSnapAuto;
  source->smoothing = call->argc > 3 && rt.toBoolean(call->args[3]) ? 1 : 0;
  // A plain pointer, kept valid by imageSource on the same character. It must be taken before the
  // move below leaves source empty.
  own->body = source.get();
  // The node's own character keeps the source as long as the node shows it.
  own->definition.imageSource = std::move(source);
  // Names the same character again now that its body is filled in. This has to come before
  // adoptCharacter, since own.get() is null once own has been moved from.
  made->setCharacter(own.get());
  made->adoptCharacter(std::move(own));
  made->invalidate();
  displaytree::touch(node);
}

// duplicateMovieClip: a new clip of the same character beside this one,
// with its matrix, colour transform, clip depth, clip actions, drawing,
// scaling grid and cache and filter settings (its blend mode from SWF 9),
// at a script depth; its members come from the init object.
lg::LegacyValue duplicateClip(lg::LegacyNativeCall* call, SwfContent* clip, DisplayNode* node, const char* name) {
  lg::LegacyRuntime& rt = *call->runtime;
  DisplayNode* parent = node->parent();
  CharacterRecord* character = node->character();
  DisplayList* list = static_cast<NodeTimeline*>(clip)->displayList();
  // A clip without a parent, such as a root clip, has nowhere to put a copy beside it.
  if (!parent || !character || !list || call->argc < 2) return lg::kLegacyUndefined;
  const int32_t depth = rt.toIntStrict(call->args[1]) + 16384;
  const NodeInstanceState& source = node->instance();
  PlaceRecord record;
  // These parts go into every copy; clip depth and clip actions add their own flags below only
  // when the source has them.
  record.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform |
                      PlaceRecord::kHasName | PlaceRecord::kCreatedFromScript;
  record.character = character;
  record.matrix = node->matrix();
  record.colorTransform = source.colorTransform;
  record.name = name;
  record.depth = depth;
  if (source.clipDepth) {
    record.placeFlags |= PlaceRecord::kHasClipDepth;
    record.clipDepth = source.clipDepth;
  }
  record.carryFlag = node->hasFlag(nodeflag::kCarry) ? 1 : 0;
  // A clip without a movie counts as version 0 and so does not pass on its blend mode.
  const int32_t version = clip->movie() ? clip->movie()->swfVersion() : 0;
  if (version >= 9) record.blendMode = source.blendMode;
  // The block's SWF version travels with its bytes, because the copy has to read them by the rules
  // they were written for.
  if (lg::ClipActionList* actions = rt.clipActionsOf(clip)) {
    if (actions->placedBlock(&record.clipActions, &record.clipActionsLength, &record.clipActionsOffset)) {
      record.placeFlags |= PlaceRecord::kHasClipActions;
      record.clipActionsVersion = actions->swfVersion();
    }
  }
  // A node already at the target depth under the same parent makes way for the copy.
  list->removeChildAtDepth(parent, depth);
  DisplayNode* made = list->placeObject(parent, record);
  if (!made) return lg::kLegacyUndefined;
  // The commands are copied with the new node's graphics as owner, so drawing into one clip later
  // does not show in the other.
  if (VectorCommandList* drawing = node->graphicsIfAny())
    made->setGraphics(VectorCommandList::copy(*drawing, made->graphicsOwner()));
  if (!isEmptyRect(source.scale9Grid)) made->setScale9Grid(source.scale9Grid);
  // The whole record is taken over, flags included. Both change marks are then raised whatever
  // they were on the source, because nothing has been rendered for the new node yet.
  if (const NodeEffects* effects = nodeEffects(node)) {
    NodeEffects& copy = writableNodeEffects(made);
    copy = *effects;
    copy.rebuild = true;
    copy.filtersChanged = true;
    made->invalidate();
  }
  // A node's timeline may be that of the clip holding it. Only when the timeline's own node is the
  // new one is it the copy's clip.
  SwfContent* child =
      made->timeline() && static_cast<NodeTimeline*>(made->timeline())->node() == made ? made->timeline() : nullptr;
  if (!child) return lg::kLegacyUndefined;
  // The init object's members become the new clip's, clip properties
  // through their setters.
  lg::LegacyObject* init = call->argc > 2 ? rt.objectOfValue(call->args[2]) : nullptr;
  if (lg::LegacyObject* target = init ? rt.movieObject(child) : nullptr) {
    // Setters below may run script, so both objects are held until the members are set.
    lg::LegacyObjectRef keepInit(init), keepClip(target);
    // The members are gathered first and set afterwards, because a setter could change the init
    // object while the iterator is still walking it.
    std::vector<std::pair<lg::LegacyValue, lg::LegacyValue>> members;
    lg::LegacyPropertyIterator it;
    it.init(init);
    // Members marked as not enumerable are not copied.
    while (lg::LegacySlot* slot = it.next())
      if (!(slot->attributes & lg::LegacyAttribute::kDontEnum)) members.emplace_back(lg::legacyPropertyName(slot), slot->value);
    for (const auto& [memberName, value] : members) {
      // Index 0 is a valid property, so only a negative index means an ordinary member.
      const int32_t property = rt.clipPropertyIndex(lg::legacyStringOf(memberName));
      if (property >= 0) rt.setClipProperty(target, property, value);
      else target->setMember(memberName, value);
    }
  }
  const lg::LegacyVersionState& v = rt.version();
  // The clip has been made by now; only the return value depends on the version. Code running as
  // version 5 gets undefined, version 6 gets the clip.
  if (v.inActionContext && v.executingVersion < 6) return lg::kLegacyUndefined;
  return rt.targetValue(child);
}

// Looks at the type tag only, so the string "5" is no number here.
bool isNumber(lg::LegacyValue v) {
  const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(v));
  return tag == lg::LegacyTag::kInteger || tag == lg::LegacyTag::kBoxedDouble;
}

// An unchecked cast: the clip passed in must really be a NodeTimeline.
NodeTimeline* timelineOf(SwfContent* clip) { return static_cast<NodeTimeline*>(clip); }

// Reading a mode that has no name leaves the result as it was, and writing a value that is no
// blend mode leaves the node's mode as it was.
void blendOf(lg::LegacyNativeCall* call, DisplayNode* node, bool set) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (!set) {
    if (const char* name = lg::legacyBlendModeName(node->instance().blendMode)) call->result = rt.string(name);
    return;
  }
  int32_t mode = 1;
  if (call->argc < 1 || !lg::legacyValueToBlendMode(rt, call->args[0], &mode)) return;
  node->setBlendMode(uint8_t(mode));
}

// Indices 6 and 7: while the clip's movie is still arriving, the bytes so
// far and the header's total; after, the movie's length for its root clip
// and the definition's for an inner clip.
int32_t clipBytes(SwfContent* clip, DisplayNode* node, bool total) {
  SwfContent* movie = clip->movie() ? clip->movie() : clip;
  int32_t declared = movie->dataLength();
  // Bytes 4 to 7 of a SWF header hold the file length, lowest byte first: 10 27 00 00 in hex is
  // 10000. Each byte is widened to unsigned before its shift, so a high last byte cannot overflow
  // a signed int.
  if (const uint8_t* image = movie->imageStart()) {
    declared = int32_t(uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 | uint32_t(image[7]) << 24);
  }
  // With 10000 declared and 4000 arrived, index 6 gives 4000 and index 7 gives 10000. A stream
  // that ended short does not count as loading and falls through.
  if (!movie->streamEnded() && movie->dataLength() < declared) return total ? declared : movie->dataLength();
  if (movie == clip) return movie->dataLength();
  // From here on both indices give the same number, 0 when there is no character or its length is
  // the 0x7FFFFFFF mark.
  const CharacterRecord* c = node->character();
  return c && c->bodyLength != 0x7FFFFFFF ? c->bodyLength : 0;
}

// Frames count from 0, so stepping back from the first frame asks for -1 and stays at 0. Play
// starts only after the move, so whether the clip runs afterwards depends on the argument and not
// on its earlier state.
void goTo(NodeTimeline* t, int32_t frame, bool play) {
  t->stop();
  t->gotoFrame(std::max(frame, 0), true);
  if (play) t->play();
}

// Arguments are converted before any clip or node pointer is taken, because a conversion may run
// script that removes the clip. A new index that accepts objects as text or numbers needs its
// conversion in the first block, not in its case.
void movieClipDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const uint32_t index = uint32_t(call->index);
  // Must exist before the first conversion, so that alive() can tell what the conversions did to
  // the caller.
  LegacyCallerGuard caller(call);
  if (call->argc > 0) {
    if (index == 16 || index == 17 || index == 11 || index == 5 || index == 26) rt.objectToStringInPlace(&call->args[0]);
    if (index == 23 || index == 201) rt.objectToNumberInPlace(&call->args[0]);
    // Index 1 takes either a number or text, so a number is kept as it is and not turned into a
    // string.
    if (index == 1 && !isNumber(call->args[0])) rt.objectToStringInPlace(&call->args[0]);
    if (index == 2 || index == 3) lg::legacyCoerceToObjectInPlace(rt, &call->args[0]);
    // The argument count picks the form: two or more are a pair of numbers, a single one is text.
    if (index == 4) {
      if (call->argc >= 2) {
        rt.objectToNumberInPlace(&call->args[0]);
        rt.objectToNumberInPlace(&call->args[1]);
      } else {
        rt.objectToStringInPlace(&call->args[0]);
      }
    }
    if (index == 18 && call->argc >= 2) {
      rt.objectToStringInPlace(&call->args[0]);
      rt.objectToNumberInPlace(&call->args[1]);
      if (call->argc > 2) lg::legacyCoerceToObjectInPlace(rt, &call->args[2]);
    }
    // Argument 0 is the lock flag, read later with toBoolean, so only the four edges after it are
    // converted.
    if (index == 20)
      for (int32_t i = 1; i <= 4 && i < call->argc; ++i) rt.objectToNumberInPlace(&call->args[i]);
    if (index == 25) {
      const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(call->args[0]));
      if (tag == lg::LegacyTag::kString || tag == lg::LegacyTag::kName)
        lg::legacyValueToTarget(rt, static_cast<SwfContent*>(call->callingMovie), &call->args[0]);
      if (call->argc > 1) rt.objectToNumberInPlace(&call->args[1]);
      if (call->argc > 2) rt.objectToStringInPlace(&call->args[2]);
    }
    if (index == 0 && call->argc >= 3) {
      rt.objectToStringInPlace(&call->args[0]);
      legacyToNameInPlace(rt, &call->args[1]);
      rt.objectToNumberInPlace(&call->args[2]);
      if (call->argc > 3) lg::legacyCoerceToObjectInPlace(rt, &call->args[3]);
    }
  }
  if (!caller.alive()) return;
  // The operations the dispatchers share find the clip themselves.
  switch (index) {
    case 1: swapLegacyClipDepths(call); return;
    case 2:
    case 3: convertLegacyPoint(call, int32_t(index) - 2); return;
    case 4: hitTestLegacyClip(call); return;
    case 5:
    case 26: legacyClipBounds(call); return;
    default: break;
  }
  // Looked up only now, so it reflects whatever the conversions changed. A this value that is no
  // clip ends the call with the result untouched.
  SwfContent* clip = rt.clipOfValue(call->thisValue);
  DisplayNode* node = LegacyClipDisplay::nodeOf(clip);
  if (!node) return;
  NodeTimeline* t = timelineOf(clip);
  lg::LegacyClipHost* host = rt.clipHost();
  switch (index) {
    case 0: call->result = createLegacyClip(call, true, clip); return;
    case 25: attachBitmap(call, clip, node); return;
    case 20: {
      Player* player = rt.player();
      if (!player) return;
      const bool lockCenter = call->argc > 0 && rt.toBoolean(call->args[0]);
      // An undefined first edge means dragging without bounds, the same as leaving the edges out.
      const bool bounded = call->argc > 1 && lg::legacyHeld(call->args[1]) != lg::kLegacyUndefined;
      double edge[4] = {0, 0, 0, 0};
      for (int32_t i = 0; bounded && i < 4; ++i) edge[i] = i + 1 < call->argc ? rt.toIntStrict(call->args[i + 1]) : 0;
      // The edges may come in either order: 100, 0, 50, 80 bounds x to 50 to 100 and y to 0 to 80.
      // Missing edges count as 0.
      player->startDrag(node, lockCenter, bounded, std::min(edge[0], edge[2]), std::min(edge[1], edge[3]),
                        std::max(edge[0], edge[2]), std::max(edge[1], edge[3]));
      return;
    }
    case 21:
      if (Player* player = rt.player()) player->stopDrag();
      return;
    case 18: {
      if (call->argc < 2) return;
      const std::string name = rt.toText(call->args[0]);
      call->result = duplicateClip(call, clip, node, name.c_str());
      return;
    }
    // Clips placed by the timeline below the offset read as negative: node depth 1 gives -16383.
    case 10: call->result = rt.number(node->depth() - kDepthOffset); return;
    case 12: t->play(); return;
    case 13: t->stop(); return;
    case 14: goTo(t, t->currentFrame() + 1, false); return;
    case 15: goTo(t, t->currentFrame() - 1, false); return;
    case 16:
    case 17: {
      if (call->argc < 1) return;
      const std::string text = rt.toTextStrict(call->args[0]);
      int32_t frame = -1;
      // The text may lead to a frame of another clip, so the move is made on the clip that comes
      // back. Index 16 plays from there and 17 stops.
      SwfContent* at = rt.frameFromText(text, clip, &frame);
      if (!at || frame < 0) return;
      goTo(timelineOf(at), frame, index == 16);
      return;
    }
    case 19: {
      const int32_t version = host ? host->swfVersion(clip) : 0;
      // Node depth 1064959 is script depth 1048575, the top of the removable range below version
      // 9. Clips under 16384 belong to the timeline and are left alone. Without a host the version
      // is 0 and the lower limit holds.
      const int32_t highest = version < 9 ? 1064959 : 2130706415;
      const int32_t depth = node->depth();
      DisplayNode* parent = node->parent();
      if (depth < kDepthOffset || depth > highest || !parent) return;
      t->displayList()->removeChildAtDepth(parent, depth);
      return;
    }
    case 22: {
      // INT32_MIN stands for no child counted. Children at 16384 and 16389 give 6; a single child
      // at timeline depth 3 would give -16380 and is raised to 0.
      int32_t largest = INT32_MIN;
      for (DisplayNode* c = node->firstChild(); c; c = c->nextSibling())
        if (c->depth() <= 2130706428) largest = std::max(largest, c->depth());
      // Never below 0: a clip made at a timeline depth would be one the
      // timeline replaces and removeMovieClip refuses.
      call->result = rt.number(largest == INT32_MIN ? 0 : std::max(0.0, 1 + double(largest) - kDepthOffset));
      return;
    }
    case 23: {
      if (call->argc < 1) return;
      const double d = rt.toNumber(call->args[0]);
      // Written as a negation so that NaN is turned away too.
      if (!(d <= kHighestScriptDepth)) return;
      const int32_t depth = lg::legacyNumberToInt(d) + kDepthOffset;
      for (DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) {
        // A child being torn down may still be in the list, so the search goes on to a live one at
        // the same depth.
        if (c->depth() != depth || c->tornDown()) continue;
        // A child at this depth that is no clip ends the search with the result untouched.
        SwfContent* child = c->timeline() && timelineOf(c->timeline())->node() == c ? c->timeline() : nullptr;
        if (child) call->result = rt.targetValue(child);
        return;
      }
      return;
    }
    case 24:
      // The version is given only once all frames are loaded; before that, or without a host, the
      // answer is -1.
      call->result = rt.number(host && host->framesLoaded(clip) >= host->frameCount(clip) ? host->swfVersion(clip) : -1);
      return;
    case 6:
    case 7: call->result = rt.number(clipBytes(clip, node, index == 7)); return;
    case 8:
      if (gClipAudioHook) {
        lg::LegacyObject* source = call->argc > 0 ? lg::legacyObjectOf(lg::legacyHeld(call->args[0])) : nullptr;
        gClipAudioHook(rt, clip, source, legacyCallVersion(call) > 7);
      }
      return;
    case 200: {
      // -1 marks a clip without a tab index, and the result then stays as it was.
      const int32_t tab = node->instance().tabIndex;
      if (tab != -1) call->result = rt.number(tab);
      return;
    }
    case 201: {
      if (call->argc < 1) return;
      // Only null removes the tab index here; undefined goes through the number conversion, unlike
      // in the button's setter.
      node->setTabIndex(lg::legacyHeld(call->args[0]) == lg::kLegacyNull ? -1
                                                                          : lg::legacyNumberToInt(rt.toNumber(call->args[0])));
      return;
    }
    case 11: {
      // False stands for every early return below; it becomes true only once a mask has been
      // paired or removed.
      call->result = lg::kLegacyFalse;
      const lg::LegacyValue held = call->argc > 0 ? lg::legacyHeld(call->args[0]) : lg::kLegacyUndefined;
      if (held == lg::kLegacyUndefined || held == lg::kLegacyNull) {
        displaytree::pairMask(node, nullptr);
        call->result = lg::kLegacyTrue;
        return;
      }
      SwfContent* maskClip = rt.clipFromTargetPath(nullptr, rt.toText(held));
      // The lookup may have run script: this clip must still be there.
      node = LegacyClipDisplay::nodeOf(rt.clipOfValue(call->thisValue));
      DisplayNode* mask = LegacyClipDisplay::nodeOf(maskClip);
      // A clip cannot be its own mask.
      if (!node || !mask || mask == node) return;
      displaytree::pairMask(node, mask);
      call->result = lg::kLegacyTrue;
      return;
    }
    // Builds a Transform for this clip by hand: the class is found by name from the clip, a new
    // object gets its prototype, and the constructor is then called with the clip as its one
    // argument. If the class is not found, the result stays as it was.
    case 419: {
      lg::LegacyValue cls = lg::kLegacyUndefined;
      lg::LegacyObject* from = rt.movieObject(clip);
      if (!from || !rt.getVariable(from, rt.string("pryle.geom.Transform"), &cls)) return;
      lg::LegacyObject* c = lg::legacyObjectOf(cls);
      if (!c) return;
      lg::LegacyObject* made = rt.newObject();
      // Holds the new object while the prototype lookup and the constructor run.
      lg::LegacyObjectRef keep(made);
      lg::LegacyValue proto = lg::kLegacyUndefined;
      if (rt.getMemberByCString(c, "prototype", &proto) && lg::legacyObjectOf(proto))
        made->setPrototypeMember(proto, lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
      const lg::LegacyValue target = rt.targetValue(clip);
      call->result = rt.callFunction(cls, rt.fromObject(made), &target, 1, true);
      return;
    }
    // Copies the matrix and colour transform once from the node the given object stands for; later
    // changes there do not follow. An argument that leads to no node changes nothing.
    case 420: {
      SwfContent* from = nullptr;
      DisplayNode* source = call->argc > 0 ? legacyTransformNode(lg::legacyObjectOf(call->args[0]), &from) : nullptr;
      if (!source) return;
      node->setMatrix(source->matrix());
      node->setColorTransform(source->instance().colorTransform);
      node->invalidate();
      return;
    }
    case 300: call->result = lg::legacyBooleanWord(node->lockRoot()); return;
    case 301: node->setLockRoot(call->argc > 0 && rt.toBoolean(call->args[0])); return;
    case 503: node->setLegacyFlag(call->argc > 0 && rt.toBoolean(call->args[0])); return;
    case 401: case 402: case 403: case 404: case 405: case 406: effects(call, node); return;
    case 417: case 418: filtersOf(call, node); return;
    case 500: case 501: blendOf(call, node, index == 501); return;
    default: return;
  }
}

}  // namespace

// filtersOf tells reading from writing by call->index, so the index is lent to it and put back for
// the caller.
void legacyNodeFilters(lg::LegacyNativeCall* call, DisplayNode* node, bool set) {
  const uint64_t index = call->index;
  call->index = set ? 418 : 417;
  filtersOf(call, node);
  call->index = index;
}

// Takes movie clip indices, not those of the caller's own class, and restores the caller's index
// at the end. Indices other than the six listed do nothing, so a new one must be added here as
// well as in its helper.
void legacyNodeDisplayProperty(lg::LegacyNativeCall* call, DisplayNode* node, uint32_t clipIndex) {
  const uint64_t index = call->index;
  call->index = clipIndex;
  switch (clipIndex) {
    case 401: case 402: effects(call, node); break;
    case 417: case 418: filtersOf(call, node); break;
    case 500: case 501: blendOf(call, node, clipIndex == 501); break;
    default: break;
  }
  call->index = index;
}

// Replaces any earlier hook; null switches index 8 off again.
void setLegacyClipAudioHook(LegacyClipAudioHook hook) { gClipAudioHook = hook; }

void registerLegacyMovieClipNatives() {
  lg::registerLegacyNativeDispatcher(LegacyDisplayClass::kMovieClip, &movieClipDispatch);
}

}  // namespace qz
