#pragma once
// The script objects of Accelerometer, DeviceRotation and Geolocation: an
// event dispatcher that is also a sensor (SensorUpdateTimer.h). The first
// listener of any type registers the object with its kind's event source
// from the sensor provider; the first "update" listener starts its timer;
// once no "status" or "update" listener is left it lets the source go.
// Until the host installs its provider (src/host/ios/SensorEventSources.h)
// no kind is supported and there is no source, so the objects stay muted
// and hear nothing. Tests put a provider of their own in its place.

#include <cstdint>

#include "host/ios/api/SensorUpdateTimer.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz::sensors {

enum class SensorKind : int32_t { Accelerometer = 0, DeviceRotation = 1, Geolocation = 2 };

/// Geolocation accuracies, in the order of the class constants
/// (LOCATION_ACCURACY_BEST_FOR_NAVIGATION first).
enum class LocationAccuracy : int32_t { BestForNavigation, Best, NearestTenMeters, HundredMeters, Kilometer,
                                        ThreeKilometers };

/// A platform event source as the script objects use it: the objects
/// registered with it, the update interval it runs at and, for geolocation,
/// its settings and its permission request.
class SensorSource : public SensorEventSource {
 public:
  /// `permissionOnly`: the object's first listener is for "permissionStatus"
  /// (it registers, the hardware does not start).
  virtual void addObject(SensorObject* object, bool permissionOnly) { (void)object, (void)permissionOnly; }
  /// The source may be gone when this returns (the last object left).
  virtual void removeObject(SensorObject* object) { (void)object; }
  /// The hardware runs at the smallest interval of the registered objects.
  virtual void updateInterval() {}
  /// Geolocation: ask the user; the answer comes back as a permission event.
  virtual void requestPermission() {}
  virtual void setAlwaysUsePermission(bool on) { alwaysUsePermission_ = on; }
  virtual bool alwaysUsePermission() { return alwaysUsePermission_; }
  virtual void setDesiredAccuracy(LocationAccuracy accuracy) { desiredAccuracy_ = accuracy; }
  virtual LocationAccuracy desiredAccuracy() { return desiredAccuracy_; }
  virtual void setPausesLocationUpdatesAutomatically(bool on) { pauses_ = on; }
  virtual bool pausesLocationUpdatesAutomatically() { return pauses_; }
  /// Script objects registered now (the listened-to ones).
  int32_t registeredObjects = 0;

 private:
  bool alwaysUsePermission_ = false;
  LocationAccuracy desiredAccuracy_ = LocationAccuracy::Best;
  bool pauses_ = true;
};

/// Where the objects find their sources.
class SensorProvider {
 public:
  virtual ~SensorProvider() = default;
  virtual bool isSupported(SensorKind kind) = 0;
  /// The kind's source, made on first request and kept by the provider;
  /// null when there is none.
  virtual SensorSource* source(SensorKind kind) = 0;
};

/// The provider in use: the one set, else one with no sensors.
SensorProvider& sensorProvider();
/// Whether location updates run: a geolocation source with a listened-to
/// object that is not muted (what keeps a "location" background mode alive).
bool locationUpdatesEnabled();
/// Puts `provider` in place of the device's (null: the device's again).
/// Tests only; the provider outlives every sensor object.
void setSensorProvider(SensorProvider* provider);

/// Ask no more often than this, ms.
constexpr double kMinimumSensorInterval = 15;

class SensorScriptObject : public events::EventDispatcherObject, public SensorObject {
 public:
  SensorScriptObject(DispatchTable* table, ScriptObject* delegate, SensorKind kind);
  ~SensorScriptObject() override;

  SensorKind kind() const { return kind_; }
  /// Whether the kind's source is muted; true without one. Keeps no source.
  bool muted();
  /// The source registered with, or null.
  SensorSource* registeredSource() const { return source_; }
  /// The "permissionStatus" event of a geolocation permission answer.
  void permissionAnswered(String* status);
  bool permissionRequested = false;

  void listenerAdded(String* type) override;
  void listenerRemoved(String* type) override;
  void dispatchSample(SensorEventInfo& record) override;
  void sourceMuteChanged(bool muted) override;
  void sourcePermissionResult(int32_t code) override;
  bool wantsPermissionResult() const override { return permissionRequested; }

 private:
  SensorKind kind_;
  SensorSource* source_ = nullptr;  ///< The provider's; set while registered.
  bool counted_ = false;            ///< Counted in source_->registeredObjects.
};

class AccelerometerObject : public SensorScriptObject {
 public:
  AccelerometerObject(DispatchTable* table, ScriptObject* delegate)
      : SensorScriptObject(table, delegate, SensorKind::Accelerometer) {}
};
class DeviceRotationObject : public SensorScriptObject {
 public:
  DeviceRotationObject(DispatchTable* table, ScriptObject* delegate)
      : SensorScriptObject(table, delegate, SensorKind::DeviceRotation) {}
};
class GeolocationObject : public SensorScriptObject {
 public:
  GeolocationObject(DispatchTable* table, ScriptObject* delegate)
      : SensorScriptObject(table, delegate, SensorKind::Geolocation) {}
};

using AccelerometerClass = events::NativeClass<AccelerometerObject>;
using DeviceRotationClass = events::NativeClass<DeviceRotationObject>;
using GeolocationClass = events::NativeClass<GeolocationObject>;

}  // namespace qz::sensors
