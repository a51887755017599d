// The AS1/AS2 Camera over the player's cameras: the dispatcher of native
// class 2102, the class the legacy layer defines, the object each
// player-side camera makes for itself and the lookup back from it.
#include "media/camera/LegacyCamera.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "media/camera/CoreCamera.h"
#include "media/camera/PlatformCamera.h"
#include "media/camera/PlayerCamera.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"

namespace qz::media {

namespace lg = legacy;

namespace {

// The index of a native call selects its handler: 0 to 4 are methods, 100 to 114 property reads,
// and 200 and 201 the statics.
constexpr uint32_t kSetMode = 0, kSetQuality = 1, kSetKeyFrameInterval = 2, kSetMotionLevel = 3, kSetLoopback = 4;
// Shares its number with the first property. That is harmless to a constructor call, because
// property() sets no result for 100.
constexpr uint32_t kConstruct = 100;  // the constructor does nothing of its own
// A property's id is 100 plus its place in kPropertyNames, so the table, this range and the cases
// in property() must change together.
constexpr uint32_t kFirstProperty = 100, kLastProperty = 114;
constexpr uint32_t kStaticGet = 200, kStaticNames = 201;
// Lies above the static ids, so the dispatcher returns before it looks for a camera and a write to
// a property changes nothing.
constexpr uint32_t kIgnoredSetter = 1000;

// In id order from 100.
const char* const kPropertyNames[] = {"nativeModes", "keyFrameInterval", "bandwidth", "motionLevel", "motionTimeout",
                                      "quality",     "loopback",         "width",     "height",      "fps",
                                      "activityLevel", "muted",          "currentFps", "name",       "index"};

// Rounded half away from zero; NaN and infinities are 0.
int32_t legacyInteger(double d) {
  if (!std::isfinite(d)) return 0;
  const double r = std::round(d);
  // Clamps before the cast, because converting an out-of-range double to int32_t is undefined. For
  // example, 3e9 gives 2147483647.
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

bool isDecimal(const std::string& text) {
  size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  // Catches both the empty text and a lone "-", since in each the start position equals the
  // length.
  if (at == text.size()) return false;
  for (; at < text.size(); ++at)
    if (text[at] < '0' || text[at] > '9') return false;
  return true;
}

// Converts object arguments in place before the dispatcher looks up the camera or property() takes
// the source's lock. With too few arguments for setMode, setQuality or setKeyFrameInterval nothing
// is converted, and method() then ignores the call as well.
void prepareArguments(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  int32_t numbers = 0;
  switch (call->index) {
    case kSetMode: numbers = call->argc >= 3 ? 3 : 0; break;
    case kSetQuality: numbers = call->argc >= 2 ? 2 : 0; break;
    case kSetKeyFrameInterval: numbers = call->argc >= 1 ? 1 : 0; break;
    // The second argument is optional here, so whatever was passed is converted, up to two.
    case kSetMotionLevel: numbers = call->argc >= 2 ? 2 : call->argc; break;
    case kStaticGet:
      if (call->argc > 0) rt.objectToStringInPlace(&call->args[0]);
      return;
    default: return;
  }
  for (int32_t i = 0; i < numbers; ++i) rt.objectToNumberInPlace(&call->args[i]);
}

void property(lg::LegacyNativeCall* call, PlayerCamera* camera, CoreCamera* s) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Held for the whole read. The mutex is recursive, so a getter may take it again on this thread.
  std::lock_guard<std::recursive_mutex> lock(s->lock());
  switch (call->index) {
    case 101: call->result = rt.number(s->keyFrameInterval()); break;
    case 102: call->result = rt.number(s->bandwidth()); break;
    case 103: call->result = rt.number(s->motionLevel()); break;
    case 104: call->result = rt.number(s->motionTimeout()); break;
    case 105: call->result = rt.number(s->quality()); break;
    case 106: call->result = lg::legacyBooleanWord(s->loopback()); break;
    case 107: call->result = rt.number(s->width()); break;
    case 108: call->result = rt.number(s->height()); break;
    case 109: call->result = rt.number(s->targetFps()); break;
    case 110: call->result = rt.number(camera->activityLevel()); break;
    case 111: call->result = lg::kLegacyFalse; break;  // nobody mutes a camera here
    case 112: call->result = rt.number(camera->currentFps()); break;
    // The "name" property is the device's display name, with a fixed text when there is no
    // platform camera or its name is empty. The "index" property below returns the source's own
    // name as text.
    case 113: {
      const std::string name = s->platform() ? s->platform()->localizedName() : std::string();
      call->result = rt.string(name.empty() ? "Default Camera" : name);
      break;
    }
    case 114: call->result = rt.string(s->name()); break;
    default: break;  // 100 "nativeModes" has no value
  }
}

void method(lg::LegacyNativeCall* call, CoreCamera* s) {
  lg::LegacyRuntime& rt = *call->runtime;
  auto integer = [&](int32_t i) { return legacyInteger(rt.toNumber(call->args[i])); };
  switch (call->index) {
    case kSetMode: {
      if (call->argc < 3) return;
      double fps = rt.toNumber(call->args[2]);
      // A frame rate that is not a number becomes 0, as legacyInteger does for the sizes.
      if (std::isnan(fps)) fps = 0;
      // The fourth argument is optional and counts as true when left out.
      const bool preferSize = call->argc >= 4 ? rt.toBoolean(call->args[3]) : true;
      s->setMode(integer(0), integer(1), preferSize, fps);
      break;
    }
    case kSetQuality:
      if (call->argc >= 2) s->setQuality(integer(0), integer(1));
      break;
    case kSetKeyFrameInterval:
      if (call->argc >= 1) s->setKeyFrameInterval(integer(0));
      break;
    case kSetMotionLevel:
      // A missing second argument is passed on as -1.
      if (call->argc >= 1) s->setMotionLevel(integer(0), call->argc >= 2 ? integer(1) : -1);
      break;
    case kSetLoopback:
      if (call->argc >= 1) s->setLoopback(rt.toBoolean(call->args[0]));
      break;
    default: break;
  }
}

}  // namespace

// Statics are answered first because they need no camera object; other calls must find one through
// their this value. Where a call returns early without a player, a camera or a known index, its
// result is left untouched.
void cameraLegacyDispatch(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player) return;
  prepareArguments(call);
  if (call->index == kStaticGet) {
    CameraRegistry* registry = CameraRegistry::of(*player, true);
    PlayerCamera* camera = nullptr;
    // No argument and an explicit undefined both ask the registry with a null name; other values
    // are turned into text and looked up by it.
    if (call->argc > 0 && call->args[0] != lg::kLegacyUndefined) {
      const std::string name = rt.toText(call->args[0]);
      camera = registry->getCamera(name.c_str());
    } else {
      camera = registry->getCamera(nullptr);
    }
    // The camera hands out the object it already has, so repeated calls for one camera give the
    // script the same object. The result is null when there is no camera or no object can be made.
    lg::LegacyObject* object = camera ? camera->legacyObject() : nullptr;
    call->result = object ? rt.fromObject(object) : lg::kLegacyNull;
    return;
  }
  if (call->index == kStaticNames) {
    CameraRegistry* registry = CameraRegistry::of(*player, true);
    lg::LegacyObject* names = rt.newArray();
    call->result = rt.fromObject(names);
    // The member named by each source's index gets its device's name (a
    // retired source's is "-1").
    for (const auto& [index, name] : registry->sourceNames())
      if (isDecimal(index)) names->setMemberByCString(index.c_str(), rt.string(name));
    return;
  }
  // Ends the ignored setter, 1000, along with other ids past the statics.
  if (call->index >= 200) return;
  // Unlike the two static calls, this one allows for there being no registry, and the call then
  // does nothing.
  CameraRegistry* registry = CameraRegistry::of(*player, false);
  PlayerCamera* camera = registry ? registry->lookup(call->thisValue) : nullptr;
  CoreCamera* source = camera ? camera->source() : nullptr;
  if (!source) return;
  if (call->index >= kFirstProperty && call->index <= kLastProperty) {
    property(call, camera, source);
  } else if (call->index <= kSetLoopback) {
    // Ids between the methods and the properties, and those from 115 to 199, match neither branch
    // and do nothing.
    method(call, source);
  }
}

void ensureLegacyCameraNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLegacyCameraClassId, &cameraLegacyDispatch); });
}

void installLegacyCameraClass(lg::LegacyRuntime& rt) {
  ensureLegacyCameraNatives();
  lg::LegacyValue cls = lg::kLegacyUndefined;
  lg::LegacyObject* proto = lg::makeLegacyNativeClass(
      rt, "Camera", kLegacyCameraClassId, kConstruct,
      {{"setMode", kSetMode}, {"setQuality", kSetQuality}, {"setKeyFrameInterval", kSetKeyFrameInterval},
       {"setMotionLevel", kSetMotionLevel}, {"setLoopback", kSetLoopback}},
      &cls);
  lg::LegacyObject* c = lg::legacyObjectOf(cls);
  // On failure the global "Camera" is not set by this call.
  if (!proto || !c) return;
  lg::LegacyValue get = lg::kLegacyUndefined;
  lg::makeLegacyNativeFunction(rt, kLegacyCameraClassId, kStaticGet, false, &get);
  c->setMemberByCString("get", get, lg::LegacyAttribute::kDontEnum);
  c->addNativeProperty("names", &cameraLegacyDispatch, kStaticNames, kIgnoredSetter, lg::LegacyAttribute::kDontEnum);
  // Published last, once the prototype, get and names are in place.
  rt.global()->setMemberByCString("Camera", cls, lg::LegacyAttribute::kDontEnum);
}

// Makes the object on first use and returns the kept one afterwards. Without a runtime or global
// object it returns null and stores nothing, so a later call tries again.
lg::LegacyObject* PlayerCamera::legacyObject() {
  if (legacyObject_.get()) return legacyObject_.get();
  lg::LegacyRuntime* rt = registry_->player().legacyRuntime();
  if (!rt || !rt->global()) return nullptr;
  installLegacyCameraClass(*rt);
  // 1. A plain object bound to this camera; 2. the "Camera" constructor
  // gives it the prototype; 3. the camera kind.
  lg::LegacyObjectRef made(rt->newObject());
  made->setNativeData(this);
  lg::LegacyValue cls = lg::kLegacyUndefined;
  // The class is read back from the global object, where a script may have put another value. If
  // it is not an object, the constructor step is skipped.
  if (rt->getMemberByCString(rt->global(), "Camera", &cls) && lg::legacyObjectOf(cls)) {
    rt->linkToGlobalClass(made.get(), "Camera");
    (void)rt->callFunction(cls, rt->fromObject(made.get()), nullptr, 0, false);
  }
  // Set after the constructor has run. Until then lookup() refuses the object, so native calls
  // made on it from the constructor find no camera.
  made->setKind(kLegacyCameraKind);
  // 4. The properties, once per prototype; writes reach the dispatcher as 1000.
  if (lg::LegacyObject* proto = made->getPrototype(); proto && !(proto->flags() & lg::LegacyObject::kNativeAccessorsInstalled)) {
    lg::LegacyRuntime::ContextScope scope(*rt, proto->owningContext());
    // Position i becomes id 100 + i: "width" is at 7, so it is read through case 107.
    for (uint32_t i = 0; i < sizeof kPropertyNames / sizeof *kPropertyNames; ++i)
      proto->addNativeProperty(kPropertyNames[i], &cameraLegacyDispatch, kFirstProperty + i, kIgnoredSetter,
                               lg::LegacyAttribute::kDontEnum);
    // Marks the prototype, so the next camera sharing it skips this step.
    proto->addFlags(lg::LegacyObject::kNativeAccessorsInstalled);
  }
  legacyObject_ = made;
  return made.get();
}

// Looks only at an object already made and never creates one: a camera no script has obtained
// hears nothing.
bool PlayerCamera::legacyHearsActivity() const {
  lg::LegacyObject* o = legacyObject_.get();
  return o && o->findMemberByCString("onActivity");
}

void PlayerCamera::reportLegacyActivity(bool active) {
  lg::LegacyObject* o = legacyObject_.get();
  if (!o || !o->findMemberByCString("onActivity")) return;
  lg::LegacyRuntime& rt = o->runtime();
  lg::LegacyObjectRef self(o);  // the handler may drop every other reference
  lg::LegacyRuntime::ContextScope scope(rt, o->securityContext());
  const lg::LegacyValue arg = lg::legacyBooleanWord(active);
  (void)rt.callMethod(rt.fromObject(o), "onActivity", &arg, 1);
}

// A script may still hold the object after the camera lets go. Clearing its native data first
// makes lookup() return null for it, so later calls on it do nothing.
void PlayerCamera::dropLegacyObject() {
  if (lg::LegacyObject* o = legacyObject_.get()) o->setNativeData(nullptr);
  legacyObject_.reset(nullptr);
}

PlayerCamera* CameraRegistry::lookup(lg::LegacyValue value) const {
  lg::LegacyObject* o = lg::legacyObjectOf(value);
  // The kind test must precede the cast, as native data of another kind of object is not a
  // PlayerCamera.
  if (!o || o->kind() != kLegacyCameraKind) return nullptr;
  auto* camera = static_cast<PlayerCamera*>(o->nativeData());
  // The pointer is checked against the registry before it is dereferenced. The camera must also
  // name this very object as its own, so a stale or second object is refused.
  return camera && contains(camera) && camera->existingLegacyObject() == o ? camera : nullptr;
}

}  // namespace qz::media
