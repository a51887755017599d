#pragma once
// The process-wide event sources of the three sensor kinds: each owns its
// platform peer (a motion manager or a location manager), keeps the latest
// sample in place for the sensor objects' timers to read, answers whether
// the sensor is muted and tells its registered objects of mute changes and
// permission answers. The provider makes one source of a kind on first
// request; the accelerometer's is deleted when its last object leaves, the
// other two are kept, stopped.

#include <cstdint>
#include <functional>
#include <memory>

#include "host/ios/api/SensorClasses.h"
#include "platform/coremotion/MotionManager.h"
#include "platform/corelocation/LocationManager.h"

namespace qz::host {

/// What the sources need of the host.
struct SensorHost {
  /// Runs `work` inside the host's entry into the runtime (events are
  /// dispatched there); nothing when the runtime is gone.
  std::function<void(const std::function<void()>& work)> enter;
  /// The main stage's orientation name ("default", "upsideDown",
  /// "rotatedRight", "rotatedLeft"; "" without a player).
  std::function<std::string()> stageOrientation;
  /// The device's orientation (UIKit's numbers, 0 unknown).
  std::function<int32_t()> deviceOrientation;
  /// The user's switches and the administrator's "MuteAccelerometer"
  /// (255: not set).
  std::function<bool()> accelerometerMutedByUser, deviceRotationMutedByUser;
  uint8_t muteAccelerometer = 255;
  /// Whether the bundle's descriptor has the key (the location usage texts).
  std::function<bool(const char* key)> hasInfoKey;
  /// The descriptor's background modes include "location".
  bool locationBackgroundMode = false;
};

/// The registered objects: not owned, in registration order (each removes
/// itself before it dies). Grows as the source's list always has.
class SensorObjectList {
 public:
  bool contains(sensors::SensorObject* o) const;
  /// Appends; a list of 2^29 entries or more ends the player as out of memory.
  void append(sensors::SensorObject* o);
  bool remove(sensors::SensorObject* o);
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  sensors::SensorObject* at(int32_t i) const { return items_[size_t(i)]; }
  /// Capacity after growing a full list of `capacity`.
  static int64_t grownCapacity(int64_t capacity);

 private:
  std::unique_ptr<sensors::SensorObject*[]> items_;
  int32_t count_ = 0, capacity_ = 0;
};

class HostSensorProvider;

/// What every kind's source keeps and does.
class HostSensorSource : public sensors::SensorSource {
 public:
  static constexpr double kNoInterval = 86400000;  ///< One day, ms.
  HostSensorSource(HostSensorProvider* provider, sensors::SensorKind kind, int32_t readings);
  ~HostSensorSource() override = default;

  // The sensor objects' side.
  void addObject(sensors::SensorObject* object, bool permissionOnly) override;
  void removeObject(sensors::SensorObject* object) override;
  void updateInterval() override;
  bool isMuted() override;
  sensors::SensorEventInfo* currentSample() override { return &sample_; }

  /// Copies `record` into the sample (the kind's own adjustments after).
  virtual void injectSample(const sensors::SensorEventInfo& record);
  double interval() const { return interval_; }
  const SensorObjectList& objects() const { return objects_; }
  sensors::SensorKind kind() const { return kind_; }
  /// Every reading NaN, the time too.
  void resetSample();

 protected:
  virtual void start() {}
  virtual void applyInterval() {}
  virtual bool extraMuteTest() { return false; }
  virtual bool unavailable();
  virtual void stop() {}
  /// A sample from the peer: written only while someone listens, inside the
  /// host's entry (`always`: run without an entry while nobody listens).
  void takeSample(const std::function<void()>& write, bool always = false);

  HostSensorProvider* provider_;
  SensorObjectList objects_;
  double interval_ = kNoInterval;
  sensors::SensorEventInfo sample_;
  int32_t readings_;

 private:
  sensors::SensorKind kind_;
};

class DeviceRotationEventSource final : public HostSensorSource {
 public:
  explicit DeviceRotationEventSource(HostSensorProvider* provider);
  ~DeviceRotationEventSource() override;
  bool isMuted() override;
  /// The stored sample of a device attitude in `orientation` (UIKit's device
  /// orientation numbers): the quaternion turned to the interface, the
  /// angles in degrees.
  static void attitudeSample(const platform::AttitudeReading& q, int32_t orientation, sensors::SensorEventInfo& out);
  platform::MotionManager* peer() const { return peer_.get(); }

 protected:
  void start() override;
  void applyInterval() override;
  void stop() override;

 private:
  std::unique_ptr<platform::MotionManager> peer_;
};

class AccelerometerEventSource final : public HostSensorSource {
 public:
  explicit AccelerometerEventSource(HostSensorProvider* provider);
  ~AccelerometerEventSource() override;
  /// Starts for any first listener, "permissionStatus" too.
  void addObject(sensors::SensorObject* object, bool permissionOnly) override;
  bool isMuted() override;
  void injectSample(const sensors::SensorEventInfo& record) override;
  /// The stage's orientation read again (after the view turned).
  void readOrientation();
  uint32_t orientationCode() const { return orientation_; }
  platform::MotionManager* peer() const { return peer_.get(); }

 protected:
  void start() override;
  void applyInterval() override;
  void stop() override;

 private:
  uint32_t orientation_ = 1;
  std::unique_ptr<platform::MotionManager> peer_;
};

class GeolocationEventSource final : public HostSensorSource, private platform::LocationManagerDelegate {
 public:
  explicit GeolocationEventSource(HostSensorProvider* provider);
  ~GeolocationEventSource() override;

  void requestPermission() override;
  void setAlwaysUsePermission(bool on) override { alwaysUsePermission_ = on; }
  bool alwaysUsePermission() override { return alwaysUsePermission_; }
  void setPausesLocationUpdatesAutomatically(bool on) override;
  bool pausesLocationUpdatesAutomatically() override;
  void setDesiredAccuracy(sensors::LocationAccuracy accuracy) override;
  sensors::LocationAccuracy desiredAccuracy() override;

  /// The mute change: told to every object when forced or changed.
  void muteChange(bool muted, bool force);
  /// The permission answer to every object that asked (0 denied, 1 granted,
  /// other codes only while in use).
  void permissionResult(int32_t code);
  platform::LocationManager* peer() const { return peer_.get(); }
  int32_t currentAuthStatus() const { return currentAuthStatus_; }

 protected:
  void start() override;
  bool unavailable() override;
  void stop() override;

 private:
  void makePeer();
  void didUpdateLocation(const platform::LocationReading& location) override;
  void didUpdateHeading(double timestamp, double trueHeading) override;
  void didFail(int32_t code) override;
  void didChangeAuthorization(int32_t status) override;

  std::unique_ptr<platform::LocationManager> peer_;
  int32_t currentAuthStatus_ = 0;
  bool muted_ = false;
  bool authorizationApiAvailable_ = true;
  bool alwaysUsePermission_ = false;
};

/// The host's sensors: a source of each kind on first request.
class HostSensorProvider final : public sensors::SensorProvider {
 public:
  explicit HostSensorProvider(SensorHost host);
  ~HostSensorProvider() override;
  bool isSupported(sensors::SensorKind kind) override;
  sensors::SensorSource* source(sensors::SensorKind kind) override;
  /// A source whose last object left: the accelerometer's is deleted.
  void sourceIdle(HostSensorSource* source);
  /// The view turned ("CTViewDidRotateNotification").
  void viewDidRotate();
  /// The peers' readings due now (once a tick, on the main thread).
  void pump(double nowSeconds);
  const SensorHost& host() const { return host_; }
  /// The host's functions replaced (empty: the host is gone; the sources
  /// stay for objects finalised later).
  void setHost(SensorHost host) { host_ = std::move(host); }

  /// The process's provider, made on first install and in use as the
  /// sensor objects' from then on (it outlives every sensor object).
  static HostSensorProvider& install(SensorHost host);
  /// The installed provider, or null.
  static HostSensorProvider* installed();
  /// The kind's source if one exists now; makes none.
  HostSensorSource* existing(sensors::SensorKind kind) const { return sources_[int32_t(kind)].get(); }

 private:
  SensorHost host_;
  std::unique_ptr<HostSensorSource> sources_[3];
};

}  // namespace qz::host
