// Classes 105 (Button) and 667 (Video) of the older layer over the nodes
// their objects stand for.
#include "display/legacy/LegacyNodeObjects.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "display/legacy/LegacyClipOperations.h"
#include "display/legacy/LegacyDisplayCalls.h"
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/TimelineVideo.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {

namespace lg = legacy;

namespace lnode {
namespace {

// Gives placed buttons and videos their script objects and answers the native calls made on them.
// The node owns an Anchor that holds the object strongly, while the object's native data, a
// Holder, points back weakly. legacyNodeObject goes from node to object and builds this link on
// first use; legacyNodeOfObject goes back and gives null once the node is torn down or keeps
// another anchor. Both dispatchers look the node up before converting arguments and again
// afterwards, because a conversion may run script that removes it.
constexpr int32_t kDepthOffset = 16384;

// What the node keeps (its object, a root of the older layer's heap while
// the node lives) and what the object names weakly.
struct Anchor {
  // Not owned: the node keeps the anchor, not the other way round. Read it through
  // legacyNodeOfObject, which checks that the node is still live.
  DisplayNode* node = nullptr;
  lg::LegacyObjectRef object;
  // Members are destroyed in reverse order, so this one has to stay last to go before the object.
  std::shared_ptr<void> media;  ///< The media floor's, freed first.
};

// The link is weak because a strong one would close a ring from anchor to object to holder and
// back, and none of them would be freed.
struct Holder {
  std::weak_ptr<Anchor> anchor;
};

// Frees the holder and also serves as its mark: legacyNodeOfObject knows such an object by this
// function's address.
void finalizeHolder(lg::LegacyObject*, void* data) { delete static_cast<Holder*>(data); }

LegacyVideoAttachHook gAttachHook = nullptr;

bool isButtonNode(const DisplayNode* node) {
  return node->character() && node->character()->kind == CharacterKind::Button;
}

bool isVideoNode(const DisplayNode* node) {
  return node->character() && node->character()->kind == CharacterKind::Video;
}

const char kButtonProperties[] = "tabIndex\0";
// Names end in a zero byte, and the literal's own closing zero ends the list. Each name takes a
// reading and a writing index from the base on: with base 32, height is 34 and 35, deblocking 38
// and 39. Reordering the names would shift the cases in video.
const char kVideoProperties[] = "width\0height\0smoothing\0deblocking\0";

// The kind set here is what button checks before it serves any index but the constructor's.
void setUpButton(lg::LegacyObject* o) {
  o->setKind(LegacyNodeKind::kButton);
  o->installNativeProperties(kButtonProperties, &legacyButtonDispatcher, 1);
}

void setUpVideo(lg::LegacyObject* o) {
  o->setKind(LegacyNodeKind::kVideo);
  o->installNativeProperties(kVideoProperties, &legacyVideoDispatcher, 32);
}

bool isVoid(lg::LegacyValue v) {
  v = lg::legacyHeld(v);
  return v == lg::kLegacyUndefined || v == lg::kLegacyNull;
}

// Index 0 is the constructor and works without a node, so script can make a button object of its
// own. The other indices need one and end with the result untouched when there is none.
void button(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (call->index == 0) {
    // A bare object, or a placed button's object not yet set up.
    if (call->construct && self && (self->isBareObject() || (self->kind() == 0 && legacyNodeOfObject(self))))
      setUpButton(self);
    return;
  }
  DisplayNode* node = self && self->kind() == LegacyNodeKind::kButton ? legacyNodeOfObject(self) : nullptr;
  if (!node) return;
  LegacyCallerGuard caller(call);
  if (call->argc > 0 && call->index == 2) rt.objectToNumberInPlace(&call->args[0]);
  if (call->argc > 0 && call->index == 5) lg::legacySnapshotRect(rt, &call->args[0]);
  // The node must be the very one found before the conversions, since they may have removed the
  // button.
  if (!caller.alive() || legacyNodeOfObject(self) != node) return;
  const int32_t version = legacyCallVersion(call);
  switch (call->index) {
    case 1:
      if (node->instance().tabIndex != -1) call->result = rt.number(node->instance().tabIndex);
      return;
    case 2:
      if (call->argc < 1) return;
      // Null and undefined both remove the tab index.
      node->setTabIndex(isVoid(call->args[0]) ? -1 : lg::legacyNumberToInt(rt.toNumberStrict(call->args[0])));
      return;
    case 3: call->result = rt.number(node->depth() - kDepthOffset); return;
    case 4: {
      const SRECT& g = node->instance().scale9Grid;
      if (version < 8 || isEmptyRect(g)) return;
      // Twips to pixels: xmin 200 and xmax 1200 give x 10 and width 50. The subtraction is done in
      // double so that it cannot overflow.
      call->result = lg::makeLegacyRectangle(rt, static_cast<SwfContent*>(call->callingMovie), g.xmin / 20.0,
                                             g.ymin / 20.0, (double(g.xmax) - g.xmin) / 20.0,
                                             (double(g.ymax) - g.ymin) / 20.0);
      return;
    }
    case 5:
      if (version >= 8) call->result = setLegacyScale9Grid(node, call);
      return;
    // From here on the button's indices are mapped to the movie clip's: 6 and 7 to the filters, 8
    // and 9 to the cached bitmap, 10 and 11 to the blend mode.
    case 6: legacyNodeDisplayProperty(call, node, 417); return;
    case 7: legacyNodeDisplayProperty(call, node, 418); return;
    case 8: legacyNodeDisplayProperty(call, node, 401); return;
    case 9: legacyNodeDisplayProperty(call, node, 402); return;
    case 10: legacyNodeDisplayProperty(call, node, 500); return;
    case 11: legacyNodeDisplayProperty(call, node, 501); return;
    default: return;
  }
}

// The picture the node shows, as its paint takes it: a timeline video's
// decoded frame, else its video surface's current one; null before the first.
std::shared_ptr<const CpuBitmapSurface> shownFrame(DisplayNode* node) {
  if (TimelineVideoDecoder* decoder = timelineVideoDecoder(node)) return decoder->currentBitmap();
  if (auto* surface = static_cast<SoftwareVideoSurface*>(node->instance().videoSource)) {
    return surface->fetchCurrentBitmap();
  }
  return nullptr;
}

// A negative value on the node means none has been set, and the character's definition decides.
// The node must have a character, which video has checked.
int32_t videoFlags(DisplayNode* node) {
  const int32_t own = node->instance().videoFlags;
  return own >= 0 ? own : node->character()->definition.videoFlags;
}

// Bit 0 is smoothing and bits 1 to 3 are the deblocking level. The comparison is with the value in
// effect, so setting what the definition already says leaves the node without a value of its own.
void setVideoFlags(DisplayNode* node, int32_t flags) {
  if (flags == videoFlags(node)) return;
  node->writableInstance().videoFlags = int16_t(flags & 0xF);
  // The cached picture was made with the old flags and would go on showing.
  node->setRenderCache(nullptr);
  node->invalidate();
}

// Unlike a button, a video object needs its node even for the constructor. The lookup accepts a
// null self, so once a node is found self is known to be an object.
void video(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  DisplayNode* node = legacyNodeOfObject(self);
  if (!node || !isVideoNode(node)) return;
  // The constructor makes the node's object, bare until then, a Video object.
  if (call->index == 0) {
    if (call->construct && self->kind() == 0) setUpVideo(self);
    return;
  }
  if (self->kind() != LegacyNodeKind::kVideo) return;
  LegacyCallerGuard caller(call);
  if (call->argc > 0 && call->index == 39) rt.objectToNumberInPlace(&call->args[0]);
  if (!caller.alive() || legacyNodeOfObject(self) != node) return;
  switch (call->index) {
    case 1: {
      lg::LegacyObject* source = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
      // Without a hook the call does nothing. A source that is no object is passed as null.
      if (gAttachHook) gAttachHook(rt, node, source, legacyCallVersion(call) > 7);
      return;
    }
    case 2:
      if (TimelineVideoDecoder* decoder = timelineVideoDecoder(node)) {
        decoder->clearPicture();
      } else if (auto* surface = static_cast<SoftwareVideoSurface*>(node->instance().videoSource)) {
        surface->forgetFrame(surface->frame(0));
      }
      // Needed as well as clearing the frame, or the cached picture would stay on screen.
      node->setRenderCache(nullptr);
      node->invalidate();
      return;
    case 32:
    case 34: {
      std::shared_ptr<const CpuBitmapSurface> frame = shownFrame(node);
      // Both sizes are 0 until there is a frame to show.
      call->result = rt.number(frame ? (call->index == 32 ? frame->width() : frame->height()) : 0);
      return;
    }
    case 36: call->result = lg::legacyBooleanWord(videoFlags(node) & 1); return;
    case 37:
      if (call->argc < 1) return;
      // Only bit 0 changes: flags 5, smoothing with level 2, become 4 when switched off.
      setVideoFlags(node, rt.toBoolean(call->args[0]) ? videoFlags(node) | 1 : videoFlags(node) & ~1);
      return;
    case 38: call->result = rt.number((videoFlags(node) >> 1) & 7); return;
    case 39: {
      if (call->argc < 1) return;
      // Levels outside 0 to 7 are pulled in: 9 becomes 7, and with smoothing on the flags are 1 |
      // 14 = 15.
      const int32_t level = std::clamp(lg::legacyNumberToInt(rt.toNumberStrict(call->args[0])), 0, 7);
      setVideoFlags(node, (videoFlags(node) & 1) | level << 1);
      return;
    }
    default: return;
  }
}

}  // namespace
}  // namespace lnode

// Gives null for a node that is torn down or is neither button nor video, and also when the
// constructor's script removes the node.
lg::LegacyObject* legacyNodeObject(lg::LegacyRuntime& rt, DisplayNode* node) {
  if (!node || node->tornDown() || !(lnode::isButtonNode(node) || lnode::isVideoNode(node))) return nullptr;
  // The same object comes back each time, so script can compare it. One made by another runtime is
  // not reused; the new anchor then replaces the old one, and the earlier object no longer leads
  // to the node.
  if (auto* kept = static_cast<lnode::Anchor*>(node->instance().legacyObject.get()); kept && kept->object) {
    if (&kept->object->runtime() == &rt) return kept->object.get();
  }
  ensureLegacyNodeNatives();
  lg::LegacyObject* o = rt.newObject();
  // Of its holder's context, as the holder clip's object is.
  if (lg::LegacyObject* holder = node->timeline() ? rt.movieObject(node->timeline()) : nullptr) {
    o->setSecurityContext(holder->owningContext());
  }
  auto anchor = std::make_shared<lnode::Anchor>();
  anchor->node = node;
  anchor->object.reset(o);
  // An instance of the global class, whose constructor then sets it up as
  // it sets up a script-made one; without that constructor it is set up here.
  const bool isButton = lnode::isButtonNode(node);
  const char* className = isButton ? "Button" : "Video";
  rt.linkToGlobalClass(o, className, true);
  // The finalizer set on the next line frees this holder.
  o->setNativeData(new lnode::Holder{anchor});
  o->setNativeDataFinalizer(&lnode::finalizeHolder);
  // Must come before the constructor runs, because index 0 finds the node through
  // legacyNodeOfObject, which asks that the node already keep this anchor.
  node->writableInstance().legacyObject = anchor;
  // The constructor may remove the node and with it the anchor's hold on the object; this one
  // lasts until the return.
  legacy::LegacyObjectRef keep(o);
  (void)rt.constructPlacedObject(o, className);
  if (legacyNodeOfObject(o) != node) return nullptr;
  if (o->kind() == 0) {
    if (isButton) lnode::setUpButton(o);
    else lnode::setUpVideo(o);
  }
  return o;
}

DisplayNode* legacyNodeOfObject(lg::LegacyObject* object) {
  // The finalizer is compared before the native data is cast, since other objects may carry data
  // of another type.
  if (!object || !object->hasOwnExtension() || object->extension().finalizer != &lnode::finalizeHolder) return nullptr;
  auto* holder = static_cast<lnode::Holder*>(object->nativeData());
  // Locking also keeps the anchor alive for the checks below.
  std::shared_ptr<lnode::Anchor> anchor = holder ? holder->anchor.lock() : nullptr;
  DisplayNode* node = anchor ? anchor->node : nullptr;
  // The node still keeps this very anchor.
  if (!node || node->tornDown() || node->instance().legacyObject.get() != anchor.get()) return nullptr;
  return node;
}

void setLegacyVideoAttachHook(LegacyVideoAttachHook hook) { lnode::gAttachHook = hook; }

// Points into the node's anchor, so it is good only while the node keeps that anchor, and null
// before the node has an object.
std::shared_ptr<void>* legacyNodeMediaState(DisplayNode* node) {
  auto* kept = node ? static_cast<lnode::Anchor*>(node->instance().legacyObject.get()) : nullptr;
  return kept ? &kept->media : nullptr;
}

void legacyButtonDispatcher(lg::LegacyNativeCall* call) { lnode::button(call); }
void legacyVideoDispatcher(lg::LegacyNativeCall* call) { lnode::video(call); }

// Can be called any number of times and from several threads; the dispatchers are registered once.
void ensureLegacyNodeNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    lg::registerLegacyNativeDispatcher(LegacyNodeClass::kButton, &legacyButtonDispatcher);
    lg::registerLegacyNativeDispatcher(LegacyNodeClass::kVideo, &legacyVideoDispatcher);
  });
}

}  // namespace qz
