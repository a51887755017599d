// Accelerometer, DeviceRotation and Geolocation: their objects' listener
// bookkeeping and sample dispatch, the natives, and the compiled bodies of
// sensors.as.
#include "host/ios/api/SensorClasses.h"

#include <cmath>

#include "apilib/Accelerometer.h"
#include "apilib/DeviceRotation.h"
#include "apilib/Geolocation.h"
#include "apilib/PermissionError.h"
#include "apilib_classes.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::sensors {

namespace {

// This device: no sensor of any kind.
class NoSensors final : public SensorProvider {
 public:
  bool isSupported(SensorKind) override { return false; }
  // Callers have to accept null here; it is the normal answer on a device without sensors.
  SensorSource* source(SensorKind) override { return nullptr; }
};

NoSensors gNoSensors;
// Not owned. While it is null, sensorProvider() falls back to gNoSensors.
SensorProvider* gProvider = nullptr;

// Null when the core is not a player's core, or has no player.
Player* playerOf(VmCore* core) {
  PlayerVmCore* vm = PlayerVmCore::of(core);
  return vm ? vm->player() : nullptr;
}

// Equal texts intern to the same String, which is what lets the listener types, sandbox names and
// accuracy names below be compared by pointer.
String* latin1(VmCore* core, const char* text) { return core->internLatin1Chars(text); }

// Permission kinds and statuses (constant-string numbers) of the host's permission manager.
constexpr int32_t kLocation = 1;
constexpr int32_t kUnknown = 561, kGranted = 562, kOnlyWhenInUse = 563;
constexpr int32_t kApplicationSandboxOnly = 3205;
constexpr int32_t kPermissionRequired = 3800;
// Below this API version level the always-use location permission is on whatever a script says.
constexpr int32_t kAlwaysUseChoiceLevel = 69;

// Indexed by the numeric value of LocationAccuracy, in both the getter and the setter of
// desiredAccuracy, so the order here and in that enum must stay the same.
const char* const kAccuracyNames[] = {"locationAccuracyBestForNavigation", "locationAccuracyBest",
                                      "locationAccuracyNearestTenMeters",  "locationAccuracyHundredMeters",
                                      "locationAccuracyKilometer",         "locationAccuracyThreeKilometers"};

int32_t locationStatus(MethodEnv* env) {
  Player* player = playerOf(env->core());
  // The 0 given without a player matches none of the named statuses, so statusName() turns it into
  // "denied" and requireLocation() throws.
  return player ? player->platform().permissionStatus(kLocation) : 0;
}

String* statusName(MethodEnv* env, int32_t status) {
  switch (status) {
    case kUnknown: return latin1(env->core(), "unknown");
    case kGranted: return latin1(env->core(), "granted");
    case kOnlyWhenInUse: return latin1(env->core(), "onlyWhenInUse");
    default: return latin1(env->core(), "denied");
  }
}

// PermissionError 3800 unless location access is granted (always or while in use).
void requireLocation(MethodEnv* env) {
  const int32_t status = locationStatus(env);
  if (status == kGranted || status == kOnlyWhenInUse) return;
  String* args[1] = {latin1(env->core(), "Geolocation")};
  // The natives call this before they look at their arguments or touch the source, so a refused
  // call changes nothing.
  PlayerVmCore::of(env->core())
      ->throwPlayerError(playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_PermissionError)),
                         kPermissionRequired, args, 1);
}

int32_t apiLevel(MethodEnv* env) {
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  return vm ? vm->apiVersion() : 0;
}

// What every sensor's constructor adds to the dispatcher's: application or runtime content only; updates
// run under the creating code's security context.
void constructed(SensorScriptObject* self, MethodEnv* env) {
  SecurityContext* caller = playerTop(env)->callerSecurityContext();
  // No calling context, or one without a sandbox name, leaves kind null. Null equals neither
  // interned name, so such a caller is refused as well.
  const char* sandbox = caller ? caller->sandboxTypeName() : nullptr;
  String* kind = sandbox ? latin1(env->core(), sandbox) : nullptr;
  if (kind != latin1(env->core(), "application") && kind != latin1(env->core(), "runtime"))
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, kApplicationSandboxOnly);
  self->setSecurityContext(caller);
}

void setInterval(SensorScriptObject* self, double interval, MethodEnv* env) {
  // Not a number passes, as a comparison with it is false.
  if (interval < 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidArgumentValue,
                                     {latin1(env->core(), "interval")});
  // updateInterval() takes no value, so the object's own interval has to be stored before the
  // source is told. An object without a registered source just keeps the value.
  self->setRequestedUpdateInterval(interval, kMinimumSensorInterval);
  if (SensorSource* source = self->registeredSource()) source->updateInterval();
}

SensorSource* geolocationSource() { return sensorProvider().source(SensorKind::Geolocation); }

}  // namespace

// Never null, so callers can use the result directly; it is source() on the provider that may
// answer null.
SensorProvider& sensorProvider() { return gProvider ? *gProvider : gNoSensors; }

// Only the pointer is kept: the provider must outlive its use here, and null brings back the
// provider without sensors. Objects already registered keep the source they took from the former
// provider.
void setSensorProvider(SensorProvider* provider) { gProvider = provider; }

bool locationUpdatesEnabled() {
  SensorProvider& provider = sensorProvider();
  if (!provider.isSupported(SensorKind::Geolocation)) return false;
  SensorSource* source = provider.source(SensorKind::Geolocation);
  // registeredObjects counts sensor objects, not listeners. One object with three listeners is
  // enough to make this true, provided the source is not muted.
  return source && source->registeredObjects > 0 && !source->isMuted();
}

// Nothing is registered with a sensor source here; that waits for the first listener, in
// listenerAdded().
SensorScriptObject::SensorScriptObject(DispatchTable* table, ScriptObject* delegate, SensorKind kind)
    : EventDispatcherObject(table, delegate), SensorObject(playerOf(table->toplevel()->core()), nullptr), kind_(kind) {}

SensorScriptObject::~SensorScriptObject() {
  // Counted out first: the source may go with its last object.
  if (source_) {
    if (counted_) --source_->registeredObjects;
    source_->removeObject(this);
  }
  source_ = nullptr;
  eventSource = nullptr;
}

bool SensorScriptObject::muted() {
  // An object without listeners has no source yet, so the provider is asked for one just for this
  // answer and the object stays unregistered. No source at all reads as muted.
  SensorSource* source = source_ ? source_ : sensorProvider().source(kind_);
  return !source || source->isMuted();
}

void SensorScriptObject::listenerAdded(String* type) {
  VmCore* vm = core();
  const bool update = type == latin1(vm, "update"), status = type == latin1(vm, "status");
  // 1. Any listener registers the object with its source (once).
  if (!source_) source_ = sensorProvider().source(kind_);
  // Without a source no listener is counted, and listenerRemoved() returns early for the same
  // reason, so the two stay in balance.
  if (!source_) return;
  // The counts are read before this listener is added to them, so zero in both means that no
  // "update" or "status" listener came before it. The flag tells the source that the listener is
  // for permission answers.
  if (updateListeners() == 0 && statusListeners() == 0) source_->addObject(this, type == latin1(vm, "permissionStatus"));
  // counted_ holds the source's total at one per object: an "update" listener followed by a
  // "status" listener raises registeredObjects from 0 to 1, not to 2. The destructor and
  // listenerRemoved() take off that one only if it was added.
  if (!counted_) ++source_->registeredObjects;
  counted_ = true;
  eventSource = source_;
  // 2. "status" and "update" listeners are counted; the first "update" one starts the timer.
  if (status) addStatusListener();
  if (update) addUpdateListener();
}

void SensorScriptObject::listenerRemoved(String* type) {
  if (!source_) return;
  VmCore* vm = core();
  if (type == latin1(vm, "status")) removeStatusListener();
  if (type == latin1(vm, "update")) removeUpdateListener();
  // Neither kind left: the source is let go.
  if (updateListeners() == 0 && statusListeners() == 0) {
    // The members are cleared before removeObject() is called through this copy, so whatever that
    // call sets off finds the object already detached. A later listener looks the source up
    // afresh.
    SensorSource* source = source_;
    if (counted_) --source->registeredObjects;
    counted_ = false;
    source_ = nullptr;
    eventSource = nullptr;
    source->removeObject(this);
  }
}

void SensorScriptObject::permissionAnswered(String* status) {
  // Cleared before the event goes out: a listener that asks for permission again sets it anew, and
  // clearing it afterwards would lose that request.
  permissionRequested = false;
  dispatchPermissionEvent(latin1(core(), "permissionStatus"), false, false, status);
}

void SensorScriptObject::sourceMuteChanged(bool muted) {
  // The row is the numeric value of SensorKind and the column is the new state, so row 1 with
  // muted true gives "DeviceRotation.Muted". A new kind needs its row at the matching place.
  static const char* const kCodes[3][2] = {{"Accelerometer.Unmuted", "Accelerometer.Muted"},
                                           {"DeviceRotation.Unmuted", "DeviceRotation.Muted"},
                                           {"Geolocation.Unmuted", "Geolocation.Muted"}};
  VmCore* vm = core();
  dispatchStatusEvent(latin1(vm, "status"), false, false, latin1(vm, kCodes[int32_t(kind_)][muted ? 1 : 0]),
                      latin1(vm, "status"));
}

void SensorScriptObject::sourcePermissionResult(int32_t code) {
  // These codes are not the status numbers that statusName() takes: 0 is denied, 1 is granted, and
  // any other value, 2 for example, counts as only when in use.
  permissionAnswered(latin1(core(), code == 0 ? "denied" : code == 1 ? "granted" : "onlyWhenInUse"));
}

// The meaning of the readings depends on the kind of this object, not on anything in the record,
// so the source must fill them in the layout of that kind.
void SensorScriptObject::dispatchSample(SensorEventInfo& record) {
  VmCore* vm = core();
  String* update = latin1(vm, "update");
  const double* r = record.readings;
  switch (kind_) {
    case SensorKind::Accelerometer:
      dispatchAccelerometerEvent(update, false, false, r[0], r[1], r[2], record.timestamp);
      break;
    case SensorKind::DeviceRotation: {
      // Readings: roll, pitch, yaw, then the quaternion w, x, y, z. An all-zero
      // quaternion, or one with a part of exactly 1 or -1, is no reading.
      const double q[4] = {r[3], r[4], r[5], r[6]};
      bool allZero = true, unit = false;
      for (double v : q) {
        allZero = allZero && v == 0;
        unit = unit || v == 1 || v == -1;
      }
      // The quaternion 1, 0, 0, 0 therefore sends no event, while 0.5, 0.5, 0.5, 0.5 does. The
      // test is exact, so 0.9999 passes.
      if (allZero || unit) return;
      const ScriptValue parts[4] = {doubleToValue(vm, q[0]), doubleToValue(vm, q[1]), doubleToValue(vm, q[2]),
                                    doubleToValue(vm, q[3])};
      ClassClosure* array = toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
      ScriptObject* quaternion = ArrayClass::createArrayFromValues(array, parts, 4);
      // The event takes the quaternion array ahead of the angles, although the angles come first
      // in the readings.
      dispatchDeviceRotationEvent(update, false, false, quaternion, r[0], r[1], r[2], record.timestamp);
      break;
    }
    case SensorKind::Geolocation: {
      // Latitude, longitude, altitude, horizontal and vertical accuracy, speed, heading, then the time.
      const double values[8] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], record.timestamp};
      dispatchGeolocationEvent(update, false, false, values);
      break;
    }
  }
}

}  // namespace qz::sensors

namespace qz::abc_apilib {
using namespace as;
using sensors::SensorKind;

// public function Accelerometer() { super(); } and the other two alike, with the construction check.
void Accelerometer_ctor(Accelerometer self, MethodEnv* env) {
  // The superclass part is built first, because constructed() stores the security context on the
  // object. When the sandbox check throws, the constructor does not complete.
  AotBody(env).constructSuper(self.raw());
  sensors::constructed(self, env);
}
void DeviceRotation_ctor(DeviceRotation self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
  sensors::constructed(self, env);
}
void Geolocation_ctor(Geolocation self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
  sensors::constructed(self, env);
}

bool Accelerometer_static_get_isSupported(sensors::AccelerometerClass*, MethodEnv*) {
  // Asked of the provider at each call, so a provider installed later changes the answer; with
  // none installed it is false.
  return sensors::sensorProvider().isSupported(SensorKind::Accelerometer);
}
bool DeviceRotation_static_get_isSupported(sensors::DeviceRotationClass*, MethodEnv*) {
  return sensors::sensorProvider().isSupported(SensorKind::DeviceRotation);
}
bool Geolocation_static_get_isSupported(sensors::GeolocationClass*, MethodEnv*) {
  return sensors::sensorProvider().isSupported(SensorKind::Geolocation);
}

bool Accelerometer_get_muted(sensors::AccelerometerObject* self, MethodEnv*) { return self->muted(); }
bool DeviceRotation_get_muted(sensors::DeviceRotationObject* self, MethodEnv*) { return self->muted(); }
bool Geolocation_get_muted(sensors::GeolocationObject* self, MethodEnv*) { return self->muted(); }

void Accelerometer_setRequestedUpdateInterval(sensors::AccelerometerObject* self, double interval, MethodEnv* env) {
  sensors::setInterval(self, interval, env);
}
void DeviceRotation_setRequestedUpdateInterval(sensors::DeviceRotationObject* self, double interval, MethodEnv* env) {
  sensors::setInterval(self, interval, env);
}
void Geolocation_setRequestedUpdateInterval(sensors::GeolocationObject* self, double interval, MethodEnv* env) {
  // Access is checked before the value: without location permission a negative interval raises the
  // PermissionError, not the ArgumentError.
  sensors::requireLocation(env);
  sensors::setInterval(self, interval, env);
}

String* Geolocation_static_get_permissionStatus(sensors::GeolocationClass*, MethodEnv* env) {
  // Reading the status needs no permission and raises no error, so a script can look before it
  // asks.
  return sensors::statusName(env, sensors::locationStatus(env));
}

// Without a source nobody can be asked: the status is answered as it stands.
void Geolocation_requestPermission(sensors::GeolocationObject* self, MethodEnv* env) {
  // Set before either path below, since permissionAnswered() clears it and the answer may be given
  // within this very call.
  self->permissionRequested = true;
  sensors::SensorSource* source = sensors::geolocationSource();
  if (!source) {
    self->permissionAnswered(sensors::statusName(env, sensors::locationStatus(env)));
    return;
  }
  // Level 68 is the last one below kAlwaysUseChoiceLevel, so this is the same limit as in the
  // accessors below. It has to come before requestPermission(), which takes no argument and so can
  // learn the choice only from the source.
  if (sensors::apiLevel(env) <= 68) source->setAlwaysUsePermission(true);
  source->requestPermission();
}

bool Geolocation_get_locationAlwaysUsePermission(sensors::GeolocationObject*, MethodEnv* env) {
  // Below the limit the answer is true even when there is no source; from level 69 on, a missing
  // source gives false.
  if (sensors::apiLevel(env) < sensors::kAlwaysUseChoiceLevel) return true;
  sensors::SensorSource* source = sensors::geolocationSource();
  return source && source->alwaysUsePermission();
}

void Geolocation_set_locationAlwaysUsePermission(sensors::GeolocationObject*, bool value, MethodEnv* env) {
  // At level 68 a script that sets false still stores true; at level 69 its false is kept. Without
  // a source the value is dropped.
  if (sensors::SensorSource* source = sensors::geolocationSource())
    source->setAlwaysUsePermission(sensors::apiLevel(env) < sensors::kAlwaysUseChoiceLevel ? true : value);
}

String* Geolocation_get_desiredAccuracy(sensors::GeolocationObject*, MethodEnv* env) {
  sensors::requireLocation(env);
  sensors::SensorSource* source = sensors::geolocationSource();
  // Best is also the setter's fallback, so a device without a source reads the same as one never
  // given a valid name.
  const auto accuracy = source ? source->desiredAccuracy() : sensors::LocationAccuracy::Best;
  return sensors::latin1(env->core(), sensors::kAccuracyNames[int32_t(accuracy)]);
}

// Compared by identity with the six constants; any other text is the best accuracy.
void Geolocation_set_desiredAccuracy(sensors::GeolocationObject*, String* value, MethodEnv* env) {
  sensors::requireLocation(env);
  auto accuracy = sensors::LocationAccuracy::Best;
  for (int32_t i = 0; i < 6; ++i) {
    // A null value or an unknown name matches nothing and leaves Best in place, without an error.
    // The names differ from each other, so at most one index matches.
    if (value && value == sensors::latin1(env->core(), sensors::kAccuracyNames[i]))
      accuracy = sensors::LocationAccuracy(i);
  }
  if (sensors::SensorSource* source = sensors::geolocationSource()) source->setDesiredAccuracy(accuracy);
}

bool Geolocation_get_pausesLocationUpdatesAutomatically(sensors::GeolocationObject*, MethodEnv* env) {
  sensors::requireLocation(env);
  sensors::SensorSource* source = sensors::geolocationSource();
  // Without a source the answer is true, whatever a script set before, as the setter has nowhere
  // to keep the value.
  return !source || source->pausesLocationUpdatesAutomatically();
}

void Geolocation_set_pausesLocationUpdatesAutomatically(sensors::GeolocationObject*, bool value, MethodEnv* env) {
  sensors::requireLocation(env);
  if (sensors::SensorSource* source = sensors::geolocationSource()) source->setPausesLocationUpdatesAutomatically(value);
}

}  // namespace qz::abc_apilib
