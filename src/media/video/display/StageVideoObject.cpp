// StageVideo: construction only through the stage, the viewport, zoom, pan
// and depth setters with their checks, the colour spaces of the surface
// showing the plane, and "renderState".
#include "media/video/display/StageVideoObject.h"

#include <cmath>

#include "apilib/Point.h"
#include "apilib/Rectangle.h"
#include "apilib/PermissionError.h"
#include "apilib/StageVideo.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/events/EventMethods.h"
#include "media/video/decode/CodecWrapper.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "memory/base/PryleString.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "render/driver/VideoSurface.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "builtin/Error.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
// Defined with the stage controller (services/windows/StageController.cpp).
void installStageController();
}  // namespace qz

namespace qz::video {

namespace {

// The stage controller comes with the classes it lists: this file is linked
// whenever the block's natives are.
[[maybe_unused]] const bool gControllerInstalled = (installStageController(), true);

constexpr int32_t kNullArgument = 2007;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kOutOfBounds = 2006;
constexpr double kNoCoordinate = 134217727.0;

// Set while the stage's controller makes a plane: the only construction allowed.
bool gMakingStageVideo = false;


Player* playerOf(VmCore* core) {
  PlayerVmCore* p = PlayerVmCore::of(core);
  return p ? p->player() : nullptr;
}

// The SWF version of the calling content (the player's when none is on the stack).
int32_t callerSwfVersion(MethodEnv* env) {
  if (SecurityContext* c = playerTop(env)->callerSecurityContext()) return c->swfVersion();
  Player* p = playerOf(env->core());
  return p ? p->effectiveSwfVersion() : 0;
}

// Range and parameter errors are ArgumentErrors for content below SWF 13.
[[noreturn]] void rangeError(MethodEnv* env, int32_t id) {
  playerTop(env)->throwPlayerError(callerSwfVersion(env) < 13 ? BuiltinClass::ArgumentError : BuiltinClass::RangeError,
                                   id);
}

void requireObject(MethodEnv* env, ScriptObject* o, const char* name) {
  if (!o) playerTop(env)->throwPlayerError(BuiltinClass::TypeError, kNullArgument, {env->core()->internLatin1Chars(name)});
}

// A Point setter's checks: finite coordinates inside [lo, hi]; true when
// the stored pair changed.
bool setPair(MethodEnv* env, ScriptObject* point, const char* name, double lo, double hi, double (&pair)[2]) {
  requireObject(env, point, name);
  const double x = abc_apilib::Point_::get_x(point), y = abc_apilib::Point_::get_y(point);
  if (!std::isfinite(x) || !std::isfinite(y)) rangeError(env, kInvalidParameter);
  if (x < lo || x > hi || y < lo || y > hi) rangeError(env, kOutOfBounds);
  if (x == pair[0] && y == pair[1]) return false;
  pair[0] = x;
  pair[1] = y;
  return true;
}

}  // namespace

ScriptObject* StageVideoObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<StageVideoObject>(cls->instanceTable(), cls->prototype());
}

StageVideoObject::StageVideoObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

StageVideoObject::~StageVideoObject() {
  attachedSource_.clear();
  colorSpaceList_.clear();
}

bool StageVideoObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(attachedSource_.get());
    gc->shadeObject(colorSpaceList_.get());
  }
  return more;
}

void StageVideoObject::setVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  markLayoutDirty();
}

void StageVideoObject::setSurface(VideoSurface* surface) {
  surface_ = surface;
  if (!surface && visible_) {
    visible_ = false;
    markLayoutDirty();
  }
}

const char* StageVideoObject::colorSpaceName(int32_t code) {
  static const char* const kNames[] = {
      "BT.601", "BT.709", "SMP240M", "USFCC", "Custom", "Unknown", "RGB", "Unknown", "Unknown", "Unknown", "Unknown",
      "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "BT.601 full range", "BT.709 full range",
      "SMP240M full range", "USFCC full range", "Custom full range"};
  if (code == 21) return nullptr;
  if (code < 0 || code > 20) return "Unknown";
  return kNames[code];
}

void StageVideoObject::dispatchRenderState(RenderStatus kind, int32_t colorSpace, String* codec) {
  VmCore* vm = core();
  String* type = vm->internLatin1Chars("renderState");
  if (!hasListener(type)) return;
  const char* status = kind == RenderStatus::Accelerated ? "accelerated"
                       : kind == RenderStatus::Software  ? "software"
                                                         : "unavailable";
  const char* name = colorSpaceName(colorSpace);
  dispatchStageVideoEvent(type, false, false, vm->internLatin1Chars(status),
                          vm->internLatin1Chars(name ? name : "Unknown"), codec);
}

void StageVideoObject::teardown() {
  dispatchRenderState(RenderStatus::Unavailable, 5, nullptr);
  detachSource();
  setSurface(nullptr);
  planeSurface_ = nullptr;
  listed_ = false;
  layoutDirty_ = false;
}

namespace {
// The colour-space code of a picture: its matrix, 16 more for full range.
int32_t colorSpaceCodeOf(const VideoPicture& p) {
  const int32_t matrix = p.matrix == VideoMatrix::Bt709 ? 1 : p.matrix == VideoMatrix::Smpte240m ? 2 : 0;
  return matrix + (p.fullRange ? 16 : 0);
}
}  // namespace

bool StageVideoObject::serviceStreamPicture() {
  auto* ns = dynamic_cast<media::NetStreamObject*>(attachedSource());
  media::NetStreamCore* stream = ns && ns->stageVideo() == this ? ns->streamCore() : nullptr;
  VideoPicture picture;
  uint64_t serial = 0;
  const bool has = stream && !platformPlayer_ && !stream->platformPlaybackActive() && planeSurface_ &&
                   stream->currentPicture(picture, serial);
  if (!has) {
    // The stream stopped showing (closed, detached, played elsewhere).
    if (streamShown_) {
      streamShown_ = false;
      if (!platformPlayer_ && surface_ == planeSurface_) setSurface(nullptr);
    }
    return false;
  }
  if (streamShown_ && serial == streamSerial_) return false;
  // Two slots in turn: the one shown stays whole while the next is written.
  if (!planeSurface_->deliverPicture(streamSlot_, picture)) return false;
  streamSlot_ ^= 1;
  streamSerial_ = serial;
  const bool first = !streamShown_;
  streamShown_ = true;
  setSurface(planeSurface_);
  setVisible(true);
  // The software decoders' pictures: the plane reports how it renders them,
  // and to the maker's own content which decoder made them.
  if (first) {
    String* codec = nullptr;
    PryleString description;
    Player* player = playerOf(core());
    if (player && isMakerDomainContent(player) && stream->engine && stream->engine->describe(description) &&
        description.text() && *description.text())
      codec = core()->internLatin1Chars(description.text());
    dispatchRenderState(RenderStatus::Software, colorSpaceCodeOf(picture), codec);
  }
  return true;
}

ClassClosure* StageVideoClass::create(DispatchTable* classTable) { return allocate<StageVideoClass>(classTable); }

StageVideoClass::StageVideoClass(DispatchTable* classTable) : ClassClosure(classTable, &StageVideoObject::create) {
  createPrototypeObject();
}

StageVideoObject* createStageVideo(Toplevel* toplevel) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_StageVideo));
  ScriptValue argv[1] = {objectToValue(cls)};
  gMakingStageVideo = true;
  struct Reset {
    ~Reset() { gMakingStageVideo = false; }
  } reset;
  return static_cast<StageVideoObject*>(valueObject(cls->construct(0, argv)));
}

}  // namespace qz::video

namespace qz::abc_apilib {

using video::StageVideoObject;

using namespace as;

// public function StageVideo() { super(); }  (the stage makes its planes; script cannot)
void StageVideo_ctor(StageVideo self, MethodEnv* env) {
  AotBody cx(env);
  if (!video::gMakingStageVideo) {
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::CannotInstantiateClass,
                                     {env->core()->internLatin1Chars("StageVideo")});
  }
  cx.constructSuper(self);
}

namespace {
// The stream's progressive source, which plays movie URLs of a stream
// attached here through the plane's platform player.
media::ProgressiveStreamSource* progressiveSourceOf(media::NetStreamObject* stream) {
  media::NetStreamCore* core = stream ? stream->streamCore() : nullptr;
  return core && core->streamSource ? core->streamSource->asProgressiveSource() : nullptr;
}
}  // namespace

// The stream is kept and knows the plane it shows on; the stream attached
// before lets go of the plane (its platform playback stops).
void StageVideo_attachNetStream(StageVideoObject* self, ScriptValue netStream_, MethodEnv*) {
  ScriptObject* source = isObjectValue(netStream_) && !isNullValue(netStream_) ? valueObject(netStream_) : nullptr;
  auto* before = dynamic_cast<media::NetStreamObject*>(self->attachedSource());
  if (before && before != source && before->stageVideo() == self) {
    if (media::ProgressiveStreamSource* s = progressiveSourceOf(before)) s->detachStageVideo();
    before->setStageVideo(nullptr);
  }
  self->setAttachedSource(source);
  if (auto* stream = dynamic_cast<media::NetStreamObject*>(source)) {
    auto* other = dynamic_cast<StageVideoObject*>(stream->stageVideo());
    if (other && other != self) {
      if (media::ProgressiveStreamSource* s = progressiveSourceOf(stream)) s->detachStageVideo();
      if (other->attachedSource() == source) other->detachSource();
    }
    stream->setStageVideo(self);
  }
}

// A camera is attached only with the camera permission granted.
void StageVideo_attachCamera(StageVideoObject* self, ScriptValue theCamera_, MethodEnv* env) {
  AotFrame frame(env);
  constexpr int32_t kCameraPermission = 4, kGranted = 562;
  Player* player = video::playerOf(env->core());
  if (!player || player->platform().permissionStatus(kCameraPermission) != kGranted) {
    String* name = env->core()->internLatin1Chars("Camera");
    PlayerVmCore::of(env->core())
        ->throwPlayerError(playerTop(env)->apiClasses()->get(uint32_t(kClass_PermissionError)), 3800, &name, 1);
  }
  self->detachSource();
  self->setAttachedSource(isObjectValue(theCamera_) && !isNullValue(theCamera_) ? valueObject(theCamera_) : nullptr);
}

ScriptObject* StageVideo_get_viewPort(StageVideoObject* self, MethodEnv* env) {
  AotFrame frame(env);
  const double* v = self->viewPort;
  return newApiObject(env, kClass_Rectangle, {v[0], v[1], v[2] - v[0], v[3] - v[1]});
}

void StageVideo_set_viewPort(StageVideoObject* self, ScriptObject* rect_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. A rectangle is required.
  video::requireObject(env, rect_, "rect");
  // 2. Its numbers must be finite.
  const double x = Rectangle_::get_x(rect_), y = Rectangle_::get_y(rect_);
  const double w = Rectangle_::get_width(rect_), h = Rectangle_::get_height(rect_);
  for (double d : {x, y, w, h})
    if (!std::isfinite(d)) video::rangeError(env, video::kInvalidParameter);
  // 3. Older code keeps to the 16-bit stage range.
  const double xmax = x + w, ymax = y + h;
  if (env->core()->currentApiVersion() <= 80 &&
      (x < -8192 || x > 8191 || y < -8192 || y > 8191 || w > 8191 || h > 8191)) {
    video::rangeError(env, video::kOutOfBounds);
  }
  // 4. No empty-rectangle marks and no negative extent.
  for (double d : {x, y, xmax, ymax})
    if (d == video::kNoCoordinate) video::rangeError(env, video::kInvalidParameter);
  if (x > xmax || y > ymax) video::rangeError(env, video::kInvalidParameter);
  // 5. Only a change reaches the layout.
  double* v = self->viewPort;
  if (v[0] == x && v[1] == y && v[2] == xmax && v[3] == ymax) return;
  v[0] = x, v[1] = y, v[2] = xmax, v[3] = ymax;
  self->markLayoutDirty();
}

ScriptObject* StageVideo_get_pan(StageVideoObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newApiObject(env, kClass_Point, {self->pan[0], self->pan[1]});
}

void StageVideo_set_pan(StageVideoObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  if (video::setPair(env, point_, "pan", -1, 1, self->pan)) self->markLayoutDirty();
}

ScriptObject* StageVideo_get_zoom(StageVideoObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newApiObject(env, kClass_Point, {self->zoom[0], self->zoom[1]});
}

void StageVideo_set_zoom(StageVideoObject* self, ScriptObject* point_, MethodEnv* env) {
  AotFrame frame(env);
  if (video::setPair(env, point_, "zoom", 1, 16, self->zoom)) self->markLayoutDirty();
}

int32_t StageVideo_get_depth(StageVideoObject* self, MethodEnv*) { return self->depth; }

void StageVideo_set_depth(StageVideoObject* self, int32_t depth_, MethodEnv*) {
  if (depth_ == self->depth) return;
  self->depth = depth_;
  self->markLayoutDirty();
}

// No stream or node yet: the size is that of the pictures the surface shows.
int32_t StageVideo_get_videoWidth(StageVideoObject* self, MethodEnv*) {
  return self->surface() ? self->surface()->width() : 0;
}

int32_t StageVideo_get_videoHeight(StageVideoObject* self, MethodEnv*) {
  return self->surface() ? self->surface()->height() : 0;
}

// One Vector for the object's life, refilled on every read.
ScriptObject* StageVideo_get_colorSpaces(StageVideoObject* self, MethodEnv* env) {
  AotFrame frame(env);
  auto* list = static_cast<VectorBaseObject*>(self->colorSpaceList());
  if (!list) {
    Toplevel* top = env->toplevel();
    list = VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::String)), 0);
    self->setColorSpaceList(list);
  }
  uint32_t n = 0;
  if (self->surface()) {
    int32_t code = 0;
    for (int32_t i = 0; VideoSurface::colorSpaceAt(i, code); ++i) {
      if (const char* name = StageVideoObject::colorSpaceName(code))
        list->setByIndex(n++, stringToValue(env->core()->internLatin1Chars(name)));
    }
  }
  list->setLength(n);
  return list;
}

}  // namespace qz::abc_apilib
