// pryle.media:Video (video.as): the native object, its class, the natives
// and the compiled constructor.
#include "media/video/display/VideoObject.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/render/NodeRender.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "media/video/decode/VideoDecoder.h"
#include "media/video/netstream/VideoStreamFeed.h"
#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/BitmapLimits.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "render/driver/VideoSurface.h"
#include "security/SecurityContext.h"
#include "vm/core/CallFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::video {

namespace {

StreamFeedLookup gStreamFeedLookup = nullptr;

ScriptObject* createVideoObject(ClassClosure* cls) {
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(VideoObject) ? size - sizeof(VideoObject) : 0;
  return DisplayObject::linkMade(cls, new (ivt->gc(), ScriptObject::kAllocFlags, extra) VideoObject(ivt, cls->prototype()));
}

LegacyVideoRefresh gLegacyRefresh = nullptr;

Player* playerOfCore(VmCore* core) {
  PlayerVmCore* p = PlayerVmCore::of(core);
  return p ? p->player() : nullptr;
}

// The tick that hands queued notices to their Videos, one per player: a
// decoder's notice comes while the display list is drawn, where no script
// may run. One of the player's asynchronous objects, so that the player's
// shut-down takes it off the tick listeners. It holds each Video with a
// notice queued under a root until the Video has heard it: a Video the
// content let go of meanwhile would otherwise be read after the collector
// found it dead (between the marking and its finalizer, in a sweep spread
// over steps).
class RenderStateTicks final : public PlayerTickListener, public PlayerAsyncObject {
 public:
  explicit RenderStateTicks(Player* player)
      : PlayerAsyncObject(player),
        player_(player),
        root_(player->collector(), nullptr, 0, CollectorRoot::kStackLike) {
    player->addTickListener(this);
  }
  ~RenderStateTicks() override { onCancel(); }
  void onTick(Player&) override { dispatch(); }

  /// Player's thread, also while the display list is drawn.
  void queue(VideoObject* video) {
    if (std::find(queued_.begin(), queued_.end(), video) != queued_.end()) return;
    queued_.push_back(video);
    follow();
  }
  /// Dispatches the notices queued before the call, oldest first. Runs script.
  void dispatch() {
    // A listener may queue notices or drop Videos: each is taken off first
    // (held by this frame meanwhile), and one queued meanwhile waits for the
    // next tick.
    for (size_t due = queued_.size(); due > 0 && !queued_.empty(); --due) {
      VideoObject* video = queued_.front();
      queued_.erase(queued_.begin());
      follow();
      video->dispatchQueuedRenderState();
    }
  }

 protected:
  void onCancel() override {
    if (player_) player_->removeTickListener(this);
    player_ = nullptr;
    queued_.clear();
    follow();
  }

 private:
  /// The root over the queue's words, after every change of its storage or size.
  void follow() { root_.setRange(queued_.data(), queued_.size() * sizeof(VideoObject*)); }

  Player* player_;
  /// NOTE: a plain vector under a stack-like root of its own rather than a
  /// RootedList, whose stores must be made inside the collector: the draw
  /// that queues a notice may run outside it.
  std::vector<VideoObject*> queued_;
  CollectorRoot root_;
};

std::map<Player*, uint32_t>& renderStateTicks() {
  static std::map<Player*, uint32_t> ticks;
  return ticks;
}

// The player's live tick object, or null.
RenderStateTicks* findRenderStateTicks(Player* player) {
  auto& ticks = renderStateTicks();
  auto it = ticks.find(player);
  if (it == ticks.end()) return nullptr;
  auto* live = dynamic_cast<RenderStateTicks*>(PlayerAsyncRegistry::instance().find(it->second));
  return live && !live->isCancelled() ? live : nullptr;
}

RenderStateTicks* ensureRenderStateTicks(Player* player) {
  if (!player || player->isClosing()) return nullptr;
  if (RenderStateTicks* live = findRenderStateTicks(player)) return live;
  auto* made = new RenderStateTicks(player);  // the asynchronous-object registry owns it
  renderStateTicks()[player] = made->sequence();
  return made;
}

// A timeline video decoder's notice for the Video of its node.
void queueDecoderRenderState(DisplayNode* node, bool accelerated, const std::string& codec) {
  if (auto* video = dynamic_cast<VideoObject*>(DisplayObject::ofNode(node))) video->queueRenderState(accelerated, codec);
}

}  // namespace

void refreshVideoNode(DisplayNode* node) {
  if (auto* video = dynamic_cast<VideoObject*>(DisplayObject::ofNode(node))) video->refreshFrame();
  else if (LegacyVideoRefresh legacy = gLegacyRefresh) legacy(node);
}

void setLegacyVideoRefresh(LegacyVideoRefresh refresh) { gLegacyRefresh = refresh; }

bool showFeedPicture(VideoStreamFeed* feed, SoftwareVideoSurface& frames, bool& showing, uint64_t& shownSerial) {
  VideoPicture picture;
  uint64_t serial = 0;
  if (!feed || !feed->currentPicture(picture, serial)) {
    // Screen video's pictures are RGB rows: copied as they are.
    auto take = [](void* context, const uint8_t* rows, int32_t stride, int32_t width, int32_t height) {
      auto* surface = static_cast<SoftwareVideoSurface*>(context);
      SoftwareVideoFrame* f = surface->frameOfSize(0, width, height);
      if (!f || !f->beginFrame(0) || !f->copyRgbRows(rows, stride, false)) return false;
      f->finishFrame(0);
      return surface->selectFrame(f);
    };
    uint64_t rgbSerial = 0;
    if (feed && feed->takeRgbPicture(take, &frames, rgbSerial)) {
      shownSerial = rgbSerial;
      showing = true;
      return true;
    }
    return false;
  }
  if (showing && serial == shownSerial) return true;
  if (!frames.deliverPicture(0, picture)) return false;
  shownSerial = serial;
  showing = true;
  return true;
}

void setStreamFeedLookup(StreamFeedLookup lookup) { gStreamFeedLookup = lookup; }
StreamFeedLookup streamFeedLookup() { return gStreamFeedLookup; }

VideoObject::VideoObject(DispatchTable* table, ScriptObject* delegate) : DisplayObject(table, delegate) {}

// The node goes in the same sweep and is not touched; a feed that held it
// forgets a node that is gone.
VideoObject::~VideoObject() {
  // A camera keeps its displays until they go.
  if (slot_ && !(slotFlags & VideoStreamFeed::kNetStreamSlotFlag)) slot_->forgetDisplay(node());
  attachedSource_.clear();
  slotOwner_.clear();
}

bool VideoObject::trace(GC* gc, size_t cursor) {
  bool more = DisplayObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(attachedSource_.get());
    gc->shadeObject(slotOwner_.get());
  }
  return more;
}

VideoStreamFeed* VideoObject::streamFeed() const {
  return (slotFlags & VideoStreamFeed::kNetStreamSlotFlag) ? slot_ : nullptr;
}

void VideoObject::detachSlot() {
  // The source's detach clears the slot; one that does not is forgotten anyway.
  if (VideoStreamFeed* feed = slot_) feed->detach(node());
  slot_ = nullptr;
  slotOwner_.clear();
}

void VideoObject::setCameraFeed(VideoStreamFeed* feed, ScriptObject* owner) {
  if (feed && feed != slot_) cameraNoticeDue_ = true;
  slotFlags &= uint16_t(~VideoStreamFeed::kNetStreamSlotFlag);
  slot_ = feed;
  slotOwner_.set(gc(), this, owner);
}

void VideoObject::setStreamFeed(VideoStreamFeed* feed, ScriptObject* owner) {
  slotFlags |= VideoStreamFeed::kNetStreamSlotFlag;
  slot_ = feed;
  slotOwner_.set(gc(), this, owner);
}

CharacterRecord* VideoObject::videoCharacter() const {
  DisplayNode* n = node();
  CharacterRecord* c = n ? n->character() : nullptr;
  return c && c->kind == CharacterKind::Video ? c : nullptr;
}

void VideoObject::makeFrames() {
  if (!frames_) frames_ = std::make_unique<SoftwareVideoSurface>();
  if (DisplayNode* n = node(); n && !n->instance().videoSource) n->setVideoSource(frames_.get());
}

void VideoObject::refreshFrame() {
  DisplayNode* n = node();
  if (!frames_ || !n || n->instance().videoSource != frames_.get()) return;
  // Paused with the player's streams: the picture shown stays.
  if (n->videoPaused()) return;
  // A stream's feed or a camera's.
  if (!showFeedPicture(slot_, *frames_, showing_, shownSerial_)) {
    clearFrame();
    return;
  }
  // A camera's raw pictures are the software path's.
  if (cameraNoticeDue_ && !(slotFlags & VideoStreamFeed::kNetStreamSlotFlag)) {
    cameraNoticeDue_ = false;
    queueRenderState(false, "Software,RGB,Tavox,,");
  }
}

void VideoObject::dispatchRenderState(bool accelerated, const std::string& codec) {
  VmCore* vm = core();
  String* type = vm->internLatin1Chars("renderState");
  if (!hasListener(type)) return;
  String* text = nullptr;
  Player* player = playerOfCore(vm);
  if (!codec.empty() && player && isMakerDomainContent(player)) text = vm->internLatin1Chars(codec.c_str());
  dispatchVideoEvent(type, false, false, vm->internLatin1Chars(accelerated ? "accelerated" : "software"), text);
}

void VideoObject::queueRenderState(bool accelerated, const std::string& codec) {
  queuedAccelerated_ = accelerated;
  queuedCodec_ = codec;
  if (RenderStateTicks* ticks = ensureRenderStateTicks(playerOfCore(core()))) ticks->queue(this);
}

void VideoObject::dispatchQueuedRenderState() { dispatchRenderState(queuedAccelerated_, queuedCodec_); }

void VideoObject::dispatchQueuedRenderStates(Player* player) {
  if (RenderStateTicks* ticks = findRenderStateTicks(player)) ticks->dispatch();
}

void VideoObject::clearFrame() {
  if (frames_) frames_->forgetFrame(frames_->frame(0));
  showing_ = false;
}

ClassClosure* VideoClass::create(DispatchTable* classTable) { return allocate<VideoClass>(classTable); }

VideoClass::VideoClass(DispatchTable* classTable) : ClassClosure(classTable, &createVideoObject) {
  createPrototypeObject();
  setVideoNodeRefresh(&refreshVideoNode);
  media::setVideoRenderStateSink(&queueDecoderRenderState);
}

}  // namespace qz::video

// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "apilib/InvalidSWFError.h"
#include "media/camera/CameraObject.h"
#include "media/camera/PlayerCamera.h"
#include "apilib/PermissionError.h"
#include "apilib/Video.h"
#include "apilib_classes.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"

namespace qz::abc_apilib {

using video::VideoObject;

namespace {

Player* playerOf(MethodEnv* env) { return PlayerVmCore::playerOf(env); }

// The movie of the code that calls, else the main stage's root.
SwfContent* callerContent(MethodEnv* env) {
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  if (auto* movie = context ? dynamic_cast<SwfContent*>(context->movie()) : nullptr) return movie->movie();
  if (Player* p = playerOf(env)) {
    for (PlayerStageHooks* hooks : p->stages())
      if (auto* stage = dynamic_cast<MainStage*>(hooks)) return stage->rootTimeline();
  }
  return nullptr;
}

void initVideoCharacter(CharacterRecord* c, int32_t width, int32_t height) {
  c->kind = CharacterKind::Video;
  c->tagCode = 255;
  c->bounds = c->edgeBounds = SRECT{0, width * 20, 0, height * 20};
  c->definition.videoFrameCount = 0;
  c->definition.videoLastFrame = 0xFFFF;
  c->definition.videoCodec = 0;
  c->definition.videoFlags = 0;
  c->body = nullptr;
}

// The node over the script Videos' character: up to SWF 9 one character of
// the calling content that every script Video shares (sized by the first);
// later each Video's own. False (the Video stays nodeless) when the
// reserved id is taken where a new character was due.
bool createVideoNode(VideoObject* self, MethodEnv* env) {
  DisplayNode* n = self->node();
  if (!n) return false;
  SwfContent* content = callerContent(env);
  Player* player = playerOf(env);
  const int32_t v = player ? player->effectiveSwfVersion() : 13;
  CharacterRecord* shared = content ? content->findCharacter(VideoObject::kScriptCharacterId) : nullptr;
  if (v <= 9 && shared) {
    n->setCharacter(shared);
  } else if (shared) {
    return false;
  } else if (v <= 9 && content) {
    CharacterRecord* c = content->addCharacter(VideoObject::kScriptCharacterId);
    if (!c) return false;
    initVideoCharacter(c, self->requestedWidth, self->requestedHeight);
    n->setCharacter(c);
  } else {
    // NOTE: the character is the node's own (freed with it) rather than an
    // entry of the content's dictionary under an id no lookup uses: the same
    // for scripts, without a record left behind by every Video made.
    auto own = std::make_unique<CharacterRecord>();
    own->init(nullptr, VideoObject::kOwnCharacterId, CharacterKind::Video, 255);
    own->flags |= CharacterRecord::kPrivate;
    initVideoCharacter(own.get(), self->requestedWidth, self->requestedHeight);
    n->setCharacter(own.get());
    n->adoptCharacter(std::move(own));
  }
  self->makeFrames();
  return true;
}

// The calling content defines a character of another kind under the
// reserved id: it becomes a video, the content stops, InvalidSWFError 2136.
[[noreturn]] void invalidContent(VideoObject* self, MethodEnv* env) {
  DisplayNode* n = self->node();
  n->character()->kind = CharacterKind::Video;
  n->setCharacter(n->character());
  if (Player* p = playerOf(env)) p->setContentAborted(true);
  PlayerToplevel* top = playerTop(env);
  SecurityContext* caller = top->callerSecurityContext();
  SwfContent* content = caller ? nullptr : callerContent(env);
  String* url = env->core()->newStringFromCString(caller ? caller->url().c_str() : content ? content->url() : "");
  PlayerVmCore::of(env->core())->throwPlayerError(top->apiClasses()->get(uint32_t(kClass_InvalidSWFError)), 2136, &url, 1);
}

// The stream's size while a NetStream is attached; else the size of the
// picture the node's video source shows, less its crop (0 without one).
int32_t videoSide(VideoObject* self, bool width) {
  if (!self->node()) return 0;
  if (VideoStreamFeed* feed = self->streamFeed()) {
    if ((width ? feed->videoWidth() : feed->videoHeight()) == 0) feed->refreshVideoSize();
    // The refresh may run script code that detaches the stream.
    if (VideoStreamFeed* still = self->streamFeed()) return width ? still->videoWidth() : still->videoHeight();
  }
  auto* surface = static_cast<SoftwareVideoSurface*>(self->node()->instance().videoSource);
  if (!surface || !surface->fetchCurrentBitmap()) return 0;
  int32_t crop[4];
  surface->insets(crop);
  return width ? surface->width() - crop[0] - crop[2] : surface->height() - crop[1] - crop[3];
}

}  // namespace

using namespace as;

// public function Video(width:int = 320, height:int = 240) { super(); ctor(width, height); }
void Video_ctor(Video self, int32_t width_, int32_t height_, MethodEnv* env) {
  AotBody cx(env);
  as::DisplayObject::constructSuper(env, self);
  self.ctor(width_, height_);
}

void Video_method_ctor(VideoObject* self, int32_t width, int32_t height, MethodEnv* env) {
  // 1. The size must be one the player allows for a bitmap.
  Player* player = playerOf(env);
  const int32_t v = player ? player->effectiveSwfVersion() : 13;
  if (!isBitmapSizeAllowed(width, height, v)) playerTop(env)->throwPlayerError(ErrorId::IndexOutOfBounds);
  DisplayNode* n = self->node();
  CharacterRecord* placed = n ? n->character() : nullptr;
  if (width != 0 && height != 0) {
    // 2. A full size is stored; the node is made unless the timeline placed one.
    self->requestedWidth = width;
    self->requestedHeight = height;
    if (!placed && !createVideoNode(self, env)) return;
  } else if (placed) {
    // 3. A placed video keeps its character's size.
    self->requestedWidth = placed->bounds.xmax / 20;
    self->requestedHeight = placed->bounds.ymax / 20;
  } else {
    // 4. A zero side takes the default.
    if (self->requestedWidth == 0) self->requestedWidth = width ? width : 320;
    if (self->requestedHeight == 0) self->requestedHeight = height ? height : 240;
    if (!createVideoNode(self, env)) return;
  }
  // 6. The character under the node must be a video's.
  if (self->node()->character() && self->node()->character()->kind != CharacterKind::Video) invalidContent(self, env);
  if (self->node()->character()) self->makeFrames();
}

int32_t Video_get_deblocking(VideoObject* self, MethodEnv*) {
  CharacterRecord* c = self->videoCharacter();
  return c ? (c->definition.videoFlags & VideoObject::kDeblockingMask) >> VideoObject::kDeblockingShift : 0;
}

void Video_set_deblocking(VideoObject* self, int32_t value, MethodEnv*) {
  CharacterRecord* c = self->videoCharacter();
  if (!c) return;
  const uint8_t level = uint8_t(std::clamp(value, 0, 7));
  c->definition.videoFlags =
      uint8_t((c->definition.videoFlags & ~VideoObject::kDeblockingMask) | level << VideoObject::kDeblockingShift);
}

bool Video_get_smoothing(VideoObject* self, MethodEnv*) {
  CharacterRecord* c = self->videoCharacter();
  return c && (c->definition.videoFlags & VideoObject::kSmoothing);
}

// NOTE: true sets the bit the renderers read, as a script that asks for
// smoothing expects; false clears it.
void Video_set_smoothing(VideoObject* self, bool value, MethodEnv*) {
  CharacterRecord* c = self->videoCharacter();
  if (!c || bool(c->definition.videoFlags & VideoObject::kSmoothing) == value) return;
  c->definition.videoFlags = uint8_t(value ? c->definition.videoFlags | VideoObject::kSmoothing
                                           : c->definition.videoFlags & ~VideoObject::kSmoothing);
  self->node()->invalidate(nodeflag::kChanged);
}

int32_t Video_get_videoWidth(VideoObject* self, MethodEnv*) { return videoSide(self, true); }

int32_t Video_get_videoHeight(VideoObject* self, MethodEnv*) { return videoSide(self, false); }

void Video_clear(VideoObject* self, MethodEnv*) {
  VideoStreamFeed* feed = self->node() ? self->streamFeed() : nullptr;
  if (!feed) return;
  self->clearFrame();
  feed->releaseCurrentFrame();
  self->node()->invalidate(nodeflag::kChanged);
}

void Video_attachNetStream(VideoObject* self, ScriptValue netStream_, MethodEnv*) {
  ScriptObject* ns = isObjectValue(netStream_) && !isNullValue(netStream_) ? valueObject(netStream_) : nullptr;
  // 1. The stream is kept alive, whatever follows.
  self->setAttachedSource(ns);
  // 2. A nodeless Video attaches nothing.
  if (!self->videoCharacter()) return;
  // 3. Null detaches what the slot holds.
  if (!ns) {
    self->detachSlot();
    return;
  }
  // 4. A stream without a core leaves the slot as it is.
  video::StreamFeedLookup lookup = video::streamFeedLookup();
  VideoStreamFeed* feed = lookup ? lookup(ns) : nullptr;
  if (!feed) return;
  // 5. The same stream again changes nothing.
  if (self->slot() == feed && self->streamFeed()) return;
  // 6. Another source goes first.
  if (self->slot()) self->detachSlot();
  // 7. The stream's feed takes the slot and shows its picture on the node.
  self->makeFrames();
  self->setStreamFeed(feed, ns);
  feed->attach(self->node(), self->slotAddress(), true);
}

// With the permission granted the camera is kept; null detaches the slot's
// source, and a camera of the player takes the slot and shows its pictures.
void Video_attachCamera(VideoObject* self, ScriptValue camera_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. The camera permission must be granted.
  constexpr int32_t kCameraPermission = 4, kGranted = 562;
  Player* player = playerOf(env);
  if (!player || player->platform().permissionStatus(kCameraPermission) != kGranted) {
    String* name = env->core()->internLatin1Chars("Camera");
    PlayerVmCore::of(env->core())
        ->throwPlayerError(playerTop(env)->apiClasses()->get(uint32_t(kClass_PermissionError)), 3800, &name, 1);
  }
  ScriptObject* camera = isObjectValue(camera_) && !isNullValue(camera_) ? valueObject(camera_) : nullptr;
  // 2. The camera is kept alive; a nodeless Video attaches nothing.
  self->setAttachedSource(camera);
  if (!self->videoCharacter()) return;
  // 3. Null detaches what the slot holds.
  if (!camera) {
    self->detachSlot();
    return;
  }
  // 4. A Camera without a camera of this player attaches nothing.
  auto* object = dynamic_cast<camera::CameraObject*>(camera);
  media::PlayerCamera* feed = object ? object->camera : nullptr;
  media::CameraRegistry* registry = player ? media::CameraRegistry::of(*player, false) : nullptr;
  if (!feed || !registry || !registry->contains(feed)) return;
  // 5. The same camera again changes nothing.
  if (self->slot() == feed) return;
  // 6. Another source goes first.
  if (self->slot()) self->detachSlot();
  // 7. The camera takes the slot.
  self->makeFrames();
  self->setCameraFeed(feed, camera);
  feed->attach(self->node(), self->slotAddress(), false);
}

}  // namespace qz::abc_apilib
#endif  // the API block
