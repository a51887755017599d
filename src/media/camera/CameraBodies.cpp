// pryle.media:Camera and CameraPosition (camera.as): the natives. Every
// value comes from the capture source of the player-side camera the object
// names; a Camera a script made itself, or one whose player let its cameras
// go, answers 0, false or null and ignores its setters.
#include <algorithm>
#include <cmath>
#include <string>

#include "media/camera/CameraObject.h"
#include "media/camera/PlayerCamera.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"

namespace qz::camera {
// Defined ahead of the API block's #if, so a build without that block still has the destructor.
CameraObject::~CameraObject() = default;
}  // namespace qz::camera

// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "apilib/Camera.h"
#include "apilib/CameraPosition.h"
#include "apilib/camera_script.h"
#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/platform/CameraProvider.h"
#include "player/platform/PermissionManagerMaker.h"
#include "player/platform/PlatformFactory.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::camera {
namespace {

// The host's permission manager: kind 4 is the camera; 562 granted.
constexpr int32_t kCameraPermission = 4;
// The statuses that permissionStatus and requestPermission answer with. Any other number,
// including the 0 used when there is no player, reads as "denied" in statusText.
constexpr int32_t kUnknown = 561, kGranted = 562, kOnlyWhenInUse = 563;
// Ids given to throwPlayerError: 3800 goes with PermissionError, 2007 with TypeError and 2015 with
// ArgumentError.
constexpr int32_t kPermissionRequired = 3800, kNullArgument = 2007, kInvalidBitmap = 2015;

// Null when the core has no player behind it; the callers then behave as if there were no camera.
Player* playerOf(MethodEnv* env) {
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  return vm ? vm->player() : nullptr;
}

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// Asks the platform on each call and keeps nothing, so a status that changes while content runs is
// seen by the next native.
int32_t permission(MethodEnv* env) {
  Player* p = playerOf(env);
  return p ? p->platform().permissionStatus(kCameraPermission) : 0;
}

// Only 562 passes. "onlyWhenInUse" (563) and "unknown" (561) raise PermissionError 3800 just as a
// denial does.
void checkCameraPermission(MethodEnv* env) {
  if (permission(env) == kGranted) return;
  String* args[1] = {latin1(env, "Camera")};
  PlayerVmCore::of(env->core())
      ->throwPlayerError(playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_PermissionError)),
                         kPermissionRequired, args, 1);
}

// Being noreturn, it lets a caller use the argument straight after its null test without an else
// branch.
[[noreturn]] void nullArgument(MethodEnv* env, const char* name) {
  playerTop(env)->throwPlayerError(BuiltinClass::TypeError, kNullArgument, {latin1(env, name)});
}

// The object's camera while its player's registry still has it.
media::PlayerCamera* cameraOf(CameraObject* self, MethodEnv* env) {
  // Null for a Camera that script constructed, and also once a lookup below has failed.
  if (!self->camera) return nullptr;
  Player* p = playerOf(env);
  // The registry asked for with false may be null, which counts as not having the camera. The
  // stored pointer is looked up before it is handed out, because the registry can drop a camera
  // while script still holds the object.
  media::CameraRegistry* r = p ? media::CameraRegistry::of(*p, false) : nullptr;
  if (!r || !r->contains(self->camera)) {
    // Forgetting the pointer makes the loss permanent: later calls stop at the first test, even if
    // another camera were to take the same address.
    self->camera = nullptr;
    return nullptr;
  }
  return self->camera;
}

// Pass check as false where the caller has already checked the permission, or where the value is
// readable without it, as with index. With the default, a missing grant raises before the camera
// is looked up.
media::CoreCamera* sourceOf(CameraObject* self, MethodEnv* env, bool check = true) {
  if (check) checkCameraPermission(env);
  media::PlayerCamera* c = cameraOf(self, env);
  return c ? c->source() : nullptr;
}

// The filled front frame buffer; null without one.
const uint8_t* frontFrame(CameraObject* self, MethodEnv* env) {
  // Makes no permission check, so the drawing and copying natives do that first. The result points
  // into the source's own buffer and is read there under that buffer's guard.
  media::PlayerCamera* c = cameraOf(self, env);
  media::CoreCamera* s = c ? c->source() : nullptr;
  if (!s || !s->platform() || !c->hasFrame()) return nullptr;
  return s->buffer(s->frontIndex());
}

// Right and bottom are exclusive: the width is right - left and the height is bottom - top, the
// form copyFrameRectToWords takes.
struct Edges {
  int32_t left, right, top, bottom;
};

// The rectangle's edges, rounded, cut to the frame; false when nothing remains.
bool frameEdges(ScriptObject* rect, media::CoreCamera* s, MethodEnv* env, Edges& e) {
  PlayerToplevel* top = playerTop(env);
  // Properties are read by public name, so the object's class is not tested here. A value with no
  // numeric meaning arrives as NaN and is dealt with in edge.
  auto number = [&](const char* name) {
    const double v = valueToNumber(top->getPublicProperty(objectToValue(rect), latin1(env, name)));
    return v;
  };
  // Rounds halves upward: 2.5 gives 3 and -2.5 gives -2. NaN becomes 0, and the clamp keeps
  // infinities and huge values inside what the int32_t cast can hold.
  auto edge = [](double v) {
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, -1073741823.0, 1073741823.0);
    return int32_t(std::floor(v + 0.5));
  };
  const double x = number("x"), y = number("y"), w = number("width"), h = number("height");
  e.left = std::max(edge(x), 0);
  // The sum is rounded, not x and w apart: x 0.4 with width 0.4 gives edges 0 and 1, one column.
  // On a 640 by 480 frame, the rectangle -10, 470, 20, 20 becomes left 0, right 10, top 470,
  // bottom 480.
  e.right = std::min(edge(x + w), s->width());
  e.top = std::max(edge(y), 0);
  e.bottom = std::min(edge(y + h), s->height());
  // Equal edges pass, so callers must cope with a count of 0. A rectangle starting at x 700 on a
  // 640 wide frame has left 700 and right 640, and fails.
  return e.right >= e.left && e.bottom >= e.top;
}

String* statusText(MethodEnv* env, int32_t status) {
  switch (status) {
    case kGranted: return latin1(env, "granted");
    case kUnknown: return latin1(env, "unknown");
    case kOnlyWhenInUse: return latin1(env, "onlyWhenInUse");
    default: return latin1(env, "denied");
  }
}

// The cameras of the player behind the Camera statics: its registry.
class PlayerCameraProvider final : public CameraProvider {
 public:
  ScriptObject* getCamera(MethodEnv* env, String* name_) override {
    Player* p = playerOf(env);
    if (!p) return nullptr;
    media::CameraRegistry* r = media::CameraRegistry::of(*p, true);
    // The UTF-8 copy lives to the end of the function, which keeps name.c_str() valid through the
    // lookup. A null name is passed on as null, distinct from an empty string.
    const std::string name = name_ ? utf8String(name_) : std::string();
    // Declared outside the block so that the caller's security context covers the lookup alone and
    // is gone before the script object is constructed.
    media::PlayerCamera* c = nullptr;
    {
      // The camera of the calling content's security domain.
      CurrentSecurityContextScope scope(p, playerTop(env)->callerSecurityContext());
      c = r->getCamera(name_ ? name.c_str() : nullptr);
    }
    if (!c) return nullptr;
    ClassClosure* cls = playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_Camera));
    // Slot 0 holds the class itself and is not counted, hence one entry with an argument count of
    // 0.
    ScriptValue argv[1] = {objectToValue(cls)};
    auto* o = dynamic_cast<CameraObject*>(valueObject(cls->construct(0, argv)));
    if (!o) return nullptr;
    // The constructor links no camera; this assignment does. Each successful call makes a new
    // Camera object, so two of them can share one PlayerCamera.
    o->camera = c;
    // Events go to the Camera made last.
    c->setScriptCamera(o);
    return o;
  }
  ArrayObject* names(MethodEnv* env) override {
    // Each name goes into the array as it is made: a name held only in a
    // vector of ours while the next one is made is not seen by the collector.
    AotBody cx(env);
    // Made before the player is looked up, so without a player the answer is an empty array and
    // not null.
    auto* names = static_cast<ArrayObject*>(valueObject(cx.newArray()));
    if (Player* p = playerOf(env))
      for (const std::string& n : media::CameraRegistry::of(*p, true)->names()) {
        ScriptValue name = stringToValue(env->core()->newStringFromCString(n.c_str()));
        names->push(&name, 1);
      }
    return names;
  }
  String* permissionStatus(MethodEnv* env) override { return statusText(env, permission(env)); }
  // The microphones need no new listing: their names and devices are read
  // from the platform at each request.
  void refreshDeviceLists(MethodEnv* env) override {
    if (Player* p = playerOf(env)) media::CameraRegistry::of(*p, true)->rescan();
  }
};

CameraProvider& playerCameraProvider() {
  // A function-local static is built on first use, so it is ready when the initializer below runs
  // at static initialization, whatever the order of the other globals.
  static PlayerCameraProvider provider;
  return provider;
}
// The variable exists for its initializer: the comma expression installs the provider and then
// yields true.
[[maybe_unused]] const bool kProviderInstalled = (setDefaultCameraProvider(&playerCameraProvider()), true);

// The provider the calling toplevel's platform factory gives (null: none).
CameraProvider* providerOf(MethodEnv* env) {
  // A toplevel that is not a PlayerToplevel falls back to the default provider. A null from the
  // platform factory does not fall back: it leaves the statics with no cameras.
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  return top ? top->platformFactory().cameraProvider() : defaultCameraProvider();
}

}  // namespace
}  // namespace qz::camera

namespace qz::abc_apilib {
using namespace as;
using CameraObject = camera::CameraObject;
using CameraClosure = camera::CameraClass;

// Runs only the super constructor. The camera pointer is filled in by getCamera, which is why a
// Camera made with new has no source.
void Camera_ctor(Camera self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

void CameraPosition_ctor(CameraPosition, MethodEnv*) {}

CameraObject* Camera_static_getCamera(CameraClosure*, String* name_, MethodEnv* env) {
  CameraProvider* provider = camera::providerOf(env);
  return provider ? dynamic_cast<CameraObject*>(provider->getCamera(env, name_)) : nullptr;
}

ArrayObject* Camera_static_get_names(CameraClosure*, MethodEnv* env) {
  // With no provider, script still gets an empty array, so code that loops over the names needs no
  // null test.
  if (CameraProvider* provider = camera::providerOf(env)) return provider->names(env);
  AotBody cx(env);
  return static_cast<ArrayObject*>(valueObject(cx.newArray()));
}

bool Camera_static_get_isSupported(CameraClosure*, MethodEnv* env) {
  CameraProvider* provider = camera::providerOf(env);
  // PlayerCameraProvider does not override isSupported, so for it the CameraProvider default
  // answers.
  return provider && provider->isSupported();
}

void Camera_static__scanHardware(CameraClosure*, MethodEnv* env) {
  if (CameraProvider* provider = camera::providerOf(env)) provider->refreshDeviceLists(env);
}

// The package-level function goes through the Camera class's static _scanHardware, and so reaches
// the same refreshDeviceLists and registry rescan.
void camera_scanHardware(camera_script, MethodEnv* env) {
  AotBody cx(env);
  CameraClass::of(cx)._scanHardware();
}

String* Camera_static_get_permissionStatus(CameraClosure*, MethodEnv* env) {
  CameraProvider* provider = camera::providerOf(env);
  return provider ? provider->permissionStatus(env) : camera::latin1(env, "denied");
}

// One manager of the camera resource a player, kept by its cameras.
PermissionManagerObject* Camera_static_get_permissionManager(CameraClosure*, MethodEnv* env) {
  Player* p = camera::playerOf(env);
  media::CameraRegistry* r = p ? media::CameraRegistry::of(*p, true) : nullptr;
  // The static_cast relies on setPermissionManager being given only what makePermissionManager
  // returns, as below.
  if (r && r->permissionManager()) return static_cast<PermissionManagerObject*>(r->permissionManager());
  ScriptObject* manager = makePermissionManager(env, camera::kCameraPermission);
  // Without a registry there is nowhere to keep the manager, so each call then makes a new one.
  if (r) r->setPermissionManager(manager);
  return static_cast<PermissionManagerObject*>(manager);
}

// The permission comes before the camera: without a grant this raises 3800 even for a Camera that
// has no camera behind it. The getters built on sourceOf keep the same order.
double Camera_get_activityLevel(CameraObject* self, MethodEnv* env) {
  camera::checkCameraPermission(env);
  media::PlayerCamera* c = camera::cameraOf(self, env);
  return c ? c->activityLevel() : 0;
}
int32_t Camera_get_bandwidth(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->bandwidth() : 0;
}
// Read from the PlayerCamera, while fps below is the target rate held by its source.
double Camera_get_currentFPS(CameraObject* self, MethodEnv* env) {
  camera::checkCameraPermission(env);
  media::PlayerCamera* c = camera::cameraOf(self, env);
  return c ? c->currentFps() : 0;
}
double Camera_get_fps(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->targetFps() : 0;
}
int32_t Camera_get_height(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->height() : 0;
}
int32_t Camera_get_width(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->width() : 0;
}
// Needs no permission, unlike the other getters that reach the source. The index is the source's
// own name read as a decimal number.
int32_t Camera_get_index(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env, false);
  if (!s) return 0;
  const std::string& n = s->name();
  char* end = nullptr;
  const long v = std::strtol(n.c_str(), &end, 10);
  // The whole name must be digits strtol accepts: "2" gives 2, while "2a" and an empty name give
  // 0. A result of 0 therefore does not prove that the name is "0".
  return end && *end == 0 && !n.empty() ? int32_t(v) : 0;
}
int32_t Camera_get_keyFrameInterval(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->keyFrameInterval() : 0;
}
bool Camera_get_loopback(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s && s->loopback();
}
int32_t Camera_get_motionLevel(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->motionLevel() : 0;
}
int32_t Camera_get_motionTimeout(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->motionTimeout() : 0;
}
// Nobody mutes a camera here.
bool Camera_get_muted(CameraObject*, MethodEnv*) { return false; }
String* Camera_get_name(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  // Null, not an empty string, when there is no source or no platform device. The text is the
  // device's localized name, not the source name that index parses.
  if (!s || !s->platform()) return nullptr;
  return env->core()->newStringFromCString(s->platform()->localizedName().c_str());
}
String* Camera_get_position(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  if (!s || !s->platform()) return nullptr;
  return env->core()->newStringFromCString(s->platform()->position().c_str());
}
int32_t Camera_get_quality(CameraObject* self, MethodEnv* env) {
  media::CoreCamera* s = camera::sourceOf(self, env);
  return s ? s->quality() : 0;
}

void Camera_setMode(CameraObject* self, int32_t width_, int32_t height_, double fps_, bool favorArea_,
                    MethodEnv* env) {
  // The source takes favorArea before fps, the reverse of the script signature. bool and double
  // convert to each other silently, so a swapped pair would still compile.
  if (media::CoreCamera* s = camera::sourceOf(self, env)) s->setMode(width_, height_, favorArea_, fps_);
}
void Camera_setQuality(CameraObject* self, int32_t bandwidth_, int32_t quality_, MethodEnv* env) {
  if (media::CoreCamera* s = camera::sourceOf(self, env)) s->setQuality(bandwidth_, quality_);
}
void Camera_setMotionLevel(CameraObject* self, int32_t motionLevel_, int32_t timeout_, MethodEnv* env) {
  if (media::CoreCamera* s = camera::sourceOf(self, env)) s->setMotionLevel(motionLevel_, timeout_);
}
void Camera_setKeyFrameInterval(CameraObject* self, int32_t keyFrameInterval_, MethodEnv* env) {
  if (media::CoreCamera* s = camera::sourceOf(self, env)) s->setKeyFrameInterval(keyFrameInterval_);
}
// Script's compress argument is stored as the source's loopback flag, which the loopback getter
// reads back.
void Camera_setLoopback(CameraObject* self, bool compress_, MethodEnv* env) {
  if (media::CoreCamera* s = camera::sourceOf(self, env)) s->setLoopback(compress_);
}

// Asks once per kind when the Camera has a camera (a constructed one has
// none and asks nothing); the platform answers at once.
void Camera_requestPermission(CameraObject* self, MethodEnv* env) {
  if (!camera::cameraOf(self, env)) return;
  Player* p = camera::playerOf(env);
  const int32_t status = p ? p->platform().requestPermission(camera::kCameraPermission) : 0;
  // The event carries the status the request returned, without a second query, and is dispatched
  // from inside this call.
  self->dispatchPermissionEvent(camera::latin1(env, "permissionStatus"), false, false, camera::statusText(env, status));
}

void Camera_drawToBitmapData(CameraObject* self, BitmapDataObject* destination_, MethodEnv* env) {
  camera::checkCameraPermission(env);
  if (!destination_) camera::nullArgument(env, "destination");
  // May be null, and is used only after the frame test: frontFrame reaches the same source, so a
  // frame proves that there is one. The permission was checked above, hence false.
  media::CoreCamera* s = camera::sourceOf(self, env, false);
  const uint8_t* frame = camera::frontFrame(self, env);
  if (!frame) return;
  bitmap::BitmapDataCore* target = destination_->core();
  // Tested in this order so that a null core is never dereferenced. The bitmap is judged only once
  // a frame exists; before the first frame the call returns quietly even for a disposed one.
  if (!target || !target->hasPixels() || !target->ensureOwnPixels())
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, camera::kInvalidBitmap, {});
  // Read once, so that acquire and release name the same buffer's guard.
  const int32_t front = s->frontIndex();
  if (!s->guard(front).acquire(false)) return;
  // The overlap is copied without scaling: an 800 by 600 target and a 640 by 480 camera give 480
  // rows of 640 pixels, and this copy leaves the rest of the target as it was.
  const int32_t n = std::min(target->height(), s->height()), cols = std::min(target->width(), s->width());
  // One row at a time, since each target row has its own address and the rows need not follow one
  // another without a gap.
  for (int32_t r = 0; r < n; r++)
    media::copyFrameRectToWords(frame, s->width(), s->height(), 0, cols, r, r + 1, target->row(r));
  s->guard(front).release(false);
  target->markDirty(SRECT{0, s->width(), 0, s->height()});
}

void Camera_copyToByteArray(CameraObject* self, ScriptObject* rect_, ByteArrayObject* destination_, MethodEnv* env) {
  camera::checkCameraPermission(env);
  if (!rect_) camera::nullArgument(env, "rect");
  if (!destination_) camera::nullArgument(env, "destination");
  media::CoreCamera* s = camera::sourceOf(self, env, false);
  const uint8_t* frame = camera::frontFrame(self, env);
  if (!frame) return;
  camera::Edges e;
  if (!camera::frameEdges(rect_, s, env, e)) return;
  auto* bytes = dynamic_cast<ByteArrayCore*>(destination_->dataIO());
  if (!bytes) return;
  // Widened before multiplying, so neither the product nor the sum below wraps. The 10 by 10
  // rectangle gives 100 pixels, 400 bytes.
  const uint64_t count = uint64_t(e.bottom - e.top) * uint64_t(e.right - e.left);
  // Positions in the byte array are 32-bit. A copy that would end beyond that range is dropped
  // whole, without an error.
  if (uint64_t(bytes->position()) + 4 * count > 0xFFFFFFFFull) return;
  // Allocated before the guard is taken, so a failed allocation cannot leave the buffer held. The
  // byte conversion likewise waits until after the release.
  std::vector<uint32_t> words(static_cast<size_t>(count));
  const int32_t front = s->frontIndex();
  if (!s->guard(front).acquire(false)) return;
  media::copyFrameRectToWords(frame, s->width(), s->height(), e.left, e.right, e.top, e.bottom, words.data());
  s->guard(front).release(false);
  const bool little = bytes->isLittleEndian();
  std::vector<uint8_t> out(words.size() * 4);
  // Lays out each word in the array's own endianness: 0x11223344 becomes 44 33 22 11 when
  // little-endian and 11 22 33 44 otherwise.
  for (size_t i = 0; i < words.size(); i++) {
    const uint32_t w = words[i];
    uint8_t* o = &out[i * 4];
    if (little) {
      o[0] = uint8_t(w), o[1] = uint8_t(w >> 8), o[2] = uint8_t(w >> 16), o[3] = uint8_t(w >> 24);
    } else {
      o[0] = uint8_t(w >> 24), o[1] = uint8_t(w >> 16), o[2] = uint8_t(w >> 8), o[3] = uint8_t(w);
    }
  }
  // A rectangle of zero width or height gets this far with nothing to write.
  if (!out.empty()) bytes->write(out.data(), uint32_t(out.size()));
}

void Camera_copyToVector(CameraObject* self, ScriptObject* rect_, ScriptObject* destination_, MethodEnv* env) {
  camera::checkCameraPermission(env);
  if (!rect_) camera::nullArgument(env, "rect");
  if (!destination_) camera::nullArgument(env, "destination");
  media::CoreCamera* s = camera::sourceOf(self, env, false);
  const uint8_t* frame = camera::frontFrame(self, env);
  if (!frame) return;
  camera::Edges e;
  if (!camera::frameEdges(rect_, s, env, e)) return;
  // Any destination that is not a uint vector is left untouched, with no error raised.
  auto* vector = dynamic_cast<UIntVectorObject*>(destination_);
  if (!vector) return;
  const uint32_t count = uint32_t(e.bottom - e.top) * uint32_t(e.right - e.left);
  std::vector<uint32_t> words(count);
  const int32_t front = s->frontIndex();
  if (!s->guard(front).acquire(false)) return;
  media::copyFrameRectToWords(frame, s->width(), s->height(), e.left, e.right, e.top, e.bottom, words.data());
  s->guard(front).release(false);
  // Grows the vector but never shrinks it: 100 pixels put into a vector of 150 leave the last 50
  // entries as they were. Done after the release, so an error raised here cannot leave the guard
  // held.
  if (vector->getLength() < count) vector->setLength(count);
  // Filling starts at index 0, so earlier entries are replaced, not appended to.
  for (uint32_t i = 0; i < count; i++) vector->put(i, words[i]);
}

}  // namespace qz::abc_apilib
#endif  // the API block
