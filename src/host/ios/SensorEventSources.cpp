/*
 * Feeds accelerometer, device rotation and geolocation readings from the platform managers to the
 * registered sensor objects. A source starts its peer when a first listener joins, and the peer's
 * callbacks go through takeSample(), which enters the host and overwrites the one sample_ that the
 * objects read. Removing the last object stops the peer and reports to the provider, which owns
 * the sources and may delete the caller there. Sources look up the host's functions through the
 * provider when they need them, so a replaced host takes effect without rebuilding them.
 */
#include "host/ios/SensorEventSources.h"

#include <cmath>
#include <limits>

#include "memory/heap/PageHeap.h"

namespace qz::host {

using sensors::SensorKind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int64_t kMaxObjects = int64_t(1) << 29;

// The UIKit device orientation of a stage orientation name.
uint32_t orientationCodeOf(const std::string& name) {
  if (name == "default") return 1;
  if (name == "upsideDown") return 2;
  if (name == "rotatedRight") return 3;
  if (name == "rotatedLeft") return 4;
  return 0;
}

// Seconds to the interval the motion manager takes.
double secondsOf(double ms) { return double(uint32_t(std::fmin(ms, 4294967295.0))) / 1000; }

}  // namespace

// ---- the object list ---------------------------------------------------------------------------

int64_t SensorObjectList::grownCapacity(int64_t capacity) {
  // A list grown from empty goes 128, 192, 288. Small capacities double because adding half would
  // leave 1 at 1.
  if (capacity == 0) return 128;
  if (capacity < 16) return capacity * 2;
  return capacity + capacity / 2;
}

bool SensorObjectList::contains(sensors::SensorObject* o) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[size_t(i)] == o) return true;
  }
  return false;
}

// Does not look for duplicates; HostSensorSource::addObject() tests contains() first, and remove()
// relies on that by taking out a single entry.
void SensorObjectList::append(sensors::SensorObject* o) {
  if (count_ == capacity_) {
    // Computed in 64 bits, so the limit is tested before the value is narrowed to the int32_t
    // capacity.
    const int64_t grown = grownCapacity(capacity_);
    if (grown >= kMaxObjects) {
      if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
      std::abort();
    }
    auto items = std::make_unique<sensors::SensorObject*[]>(size_t(grown));
    for (int32_t i = 0; i < count_; ++i) items[size_t(i)] = items_[size_t(i)];
    items_ = std::move(items);
    capacity_ = int32_t(grown);
  }
  items_[size_t(count_++)] = o;
}

bool SensorObjectList::remove(sensors::SensorObject* o) {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[size_t(i)] != o) continue;
    // Closing the gap by shifting keeps registration order, which is the order in which objects
    // are notified.
    for (int32_t j = i + 1; j < count_; ++j) items_[size_t(j - 1)] = items_[size_t(j)];
    --count_;
    return true;
  }
  return false;
}

// ---- the common source -------------------------------------------------------------------------

HostSensorSource::HostSensorSource(HostSensorProvider* provider, SensorKind kind, int32_t readings)
    : provider_(provider), readings_(readings), kind_(kind) {
  sample_.kind = double(int32_t(kind));
  resetSample();
}

// NaN marks a value not yet measured. The kind set by the constructor is left alone.
void HostSensorSource::resetSample() {
  sample_.timestamp = kNaN;
  for (double& r : sample_.readings) r = kNaN;
}

void HostSensorSource::addObject(sensors::SensorObject* object, bool permissionOnly) {
  if (!objects_.contains(object)) objects_.append(object);
  // Later objects join a source that the first one started, and their interval counts from the
  // next updateInterval() call.
  if (permissionOnly || objects_.count() > 1) return;
  // The interval is settled before start(), because a peer takes interval_ as it is created.
  updateInterval();
  start();
}

void HostSensorSource::removeObject(sensors::SensorObject* object) {
  if (!objects_.remove(object)) return;
  // Recomputed without the departed object, so the peer can slow down to what the remaining ones
  // need; an empty list returns to kNoInterval.
  updateInterval();
  if (objects_.count() > 0) return;
  stop();
  // Must stay the last statement: no member may be touched once the source may be gone.
  provider_->sourceIdle(this);  // may delete this source
}

// The shortest request wins: objects asking for 100 and 40 ms give 40. The fold starts at
// kNoInterval, so a longer request is cut to one day, and std::fmin passes over a NaN.
void HostSensorSource::updateInterval() {
  double interval = kNoInterval;
  for (int32_t i = 0; i < objects_.count(); ++i) interval = std::fmin(interval, objects_.at(i)->updateInterval());
  interval_ = interval;
  applyInterval();
}

bool HostSensorSource::unavailable() { return !provider_->isSupported(kind()); }

bool HostSensorSource::isMuted() { return extraMuteTest() || unavailable(); }

void HostSensorSource::injectSample(const sensors::SensorEventInfo& record) {
  sample_.timestamp = record.timestamp;
  for (int32_t i = 0; i < 8; ++i) sample_.readings[i] = record.readings[i];
}

// The write callbacks capture the peer's reading by reference, so host.enter must run the work
// before it returns and must not keep it for later.
void HostSensorSource::takeSample(const std::function<void()>& write, bool always) {
  // With no listeners a reading is dropped, while an `always` write runs directly so that the
  // source's own bookkeeping stays current.
  if (objects_.count() == 0) {
    if (always) write();
    return;
  }
  const SensorHost& host = provider_->host();
  if (host.enter) host.enter(write);
  else write();
}

// ---- device rotation ---------------------------------------------------------------------------

DeviceRotationEventSource::DeviceRotationEventSource(HostSensorProvider* provider)
    : HostSensorSource(provider, SensorKind::DeviceRotation, 7) {}

// Called here because the base destructor can no longer reach this class's stop().
DeviceRotationEventSource::~DeviceRotationEventSource() { stop(); }

bool DeviceRotationEventSource::isMuted() {
  const SensorHost& host = provider_->host();
  if (host.deviceRotationMutedByUser && host.deviceRotationMutedByUser()) return true;
  return unavailable();
}

// Turns the quaternion's x and y into the interface's axes, then derives the angles from the
// turned values, so angles and quaternion agree. With x = y = 0 and z = w = 0.7071, yaw is
// atan2(1, 0), 90 degrees, and roll and pitch are 0.
void DeviceRotationEventSource::attitudeSample(const platform::AttitudeReading& q, int32_t orientation,
                                               sensors::SensorEventInfo& out) {
  double x = q.x, y = q.y;
  const double z = q.z, w = q.w;
  switch (orientation) {
    case 2: x = -q.x, y = -q.y; break;
    case 3: x = -q.y, y = q.x; break;
    case 4: x = q.y, y = -q.x; break;
    default: break;
  }
  out.timestamp = q.timestamp * 1000;
  // Readings: roll, pitch, yaw (degrees), then w, x, y, z.
  const double pitch = std::atan2(2 * std::fma(w, x, y * z), std::fma(x * x + y * y, -2, 1)) * kDegreesPerRadian;
  const double roll = std::asin(2 * std::fma(w, y, -(z * x))) * kDegreesPerRadian;
  const double yaw = std::atan2(2 * std::fma(w, z, x * y), std::fma(y * y + z * z, -2, 1)) * kDegreesPerRadian;
  out.readings[0] = roll, out.readings[1] = pitch, out.readings[2] = yaw;
  out.readings[3] = w, out.readings[4] = x, out.readings[5] = y, out.readings[6] = z;
}

void DeviceRotationEventSource::start() {
  // An existing peer means updates are already running, so a repeated start changes nothing.
  if (peer_) return;
  peer_ = std::make_unique<platform::MotionManager>();
  // Has to follow the creation of peer_, since applyInterval() does nothing without one.
  applyInterval();
  // The callback holds a bare `this`, so the manager must not outlive the source. The orientation
  // is asked for at each reading, so a turn of the device needs no notice here.
  peer_->startDeviceMotionUpdates([this](const platform::AttitudeReading& q) {
    takeSample([&] {
      const SensorHost& host = provider_->host();
      attitudeSample(q, host.deviceOrientation ? host.deviceOrientation() : 0, sample_);
    });
  });
}

void DeviceRotationEventSource::applyInterval() {
  if (peer_) peer_->setDeviceMotionUpdateInterval(secondsOf(interval_));
}

void DeviceRotationEventSource::stop() { peer_.reset(); }

// ---- accelerometer -----------------------------------------------------------------------------

AccelerometerEventSource::AccelerometerEventSource(HostSensorProvider* provider)
    : HostSensorSource(provider, SensorKind::Accelerometer, 3) {
  readOrientation();
}

AccelerometerEventSource::~AccelerometerEventSource() { stop(); }

// Caches the code so that readings need no name lookup; it goes stale until viewDidRotate() calls
// this again. Without a host function it is 1, and for an unlisted name 0; injectSample() turns
// the axes for neither.
void AccelerometerEventSource::readOrientation() {
  const SensorHost& host = provider_->host();
  orientation_ = host.stageOrientation ? orientationCodeOf(host.stageOrientation()) : 1;
}

void AccelerometerEventSource::addObject(sensors::SensorObject* object, bool) {
  // The flag is dropped, so the base class starts the peer for a permission-only object as well.
  HostSensorSource::addObject(object, false);
}

bool AccelerometerEventSource::isMuted() {
  const SensorHost& host = provider_->host();
  if (host.accelerometerMutedByUser && host.accelerometerMutedByUser()) return true;
  // A set value decides both ways: 0 reports unmuted without testing availability, and any other
  // value but 255 reports muted.
  if (host.muteAccelerometer != 255) return host.muteAccelerometer != 0;
  return unavailable();
}

void AccelerometerEventSource::injectSample(const sensors::SensorEventInfo& record) {
  // The copy comes first, since the turn below works in place on sample_.
  HostSensorSource::injectSample(record);
  double& x = sample_.readings[0];
  double& y = sample_.readings[1];
  // Both old values are saved because each new one may need the other: in orientation 3, (1, 2)
  // becomes (-2, 1).
  const double x0 = x, y0 = y;
  switch (orientation_) {
    case 2: x = -x0, y = -y0; break;
    case 3: x = -y0, y = x0; break;
    case 4: x = y0, y = -x0; break;
    default: break;
  }
}

void AccelerometerEventSource::start() {
  if (peer_) return;
  peer_ = std::make_unique<platform::MotionManager>();
  applyInterval();
  peer_->startAccelerometerUpdates([this](const platform::AccelerometerReading& a) {
    takeSample([&] {
      sensors::SensorEventInfo record;
      record.timestamp = a.timestamp * 1000;
      // The signs are reversed before injectSample() turns the axes, so a record passed to
      // injectSample() directly must already have the reversed signs.
      record.readings[0] = -a.x, record.readings[1] = -a.y, record.readings[2] = -a.z;
      injectSample(record);
    });
  });
}

void AccelerometerEventSource::applyInterval() {
  if (peer_) peer_->setAccelerometerUpdateInterval(secondsOf(interval_));
}

void AccelerometerEventSource::stop() { peer_.reset(); }

// ---- geolocation -------------------------------------------------------------------------------

GeolocationEventSource::GeolocationEventSource(HostSensorProvider* provider)
    : HostSensorSource(provider, SensorKind::Geolocation, 7) {}

// Unlike the motion sources, stop() leaves this peer alive, so the delegate pointer to this object
// is cleared before the peer is destroyed.
GeolocationEventSource::~GeolocationEventSource() {
  if (peer_) {
    peer_->stopUpdatingLocation();
    peer_->stopUpdatingHeading();
    peer_->setDelegate(nullptr);
  }
}

// Creates the peer once and records the status that didChangeAuthorization() later compares
// against. A status already decided is not asked about again.
void GeolocationEventSource::makePeer() {
  if (peer_) return;
  peer_ = std::make_unique<platform::LocationManager>(static_cast<platform::LocationManagerDelegate*>(this));
  currentAuthStatus_ = platform::LocationManager::authorizationStatus();
  if (currentAuthStatus_ != platform::kLocationNotDetermined) return;
  // Asked only when the bundle says why it wants the location.
  const SensorHost& host = provider_->host();
  auto has = [&](const char* key) { return host.hasInfoKey && host.hasInfoKey(key); };
  if (has("NSLocationWhenInUseUsageDescription") && has("NSLocationAlwaysAndWhenInUseUsageDescription")) {
    // Which request is made depends on alwaysUsePermission_ at this moment; a later change of the
    // flag takes effect through requestPermission().
    alwaysUsePermission_ ? peer_->requestAlwaysAuthorization() : peer_->requestWhenInUseAuthorization();
  }
}

void GeolocationEventSource::start() {
  makePeer();
  // Positions and headings; the "location" background mode has no further effect here.
  peer_->startUpdatingLocation();
  if (platform::LocationManager::headingAvailable()) peer_->startUpdatingHeading();
}

// The peer is kept, so settings such as the desired accuracy survive until the next start().
void GeolocationEventSource::stop() {
  if (!peer_) return;
  peer_->stopUpdatingLocation();
  peer_->stopUpdatingHeading();
}

bool GeolocationEventSource::unavailable() {
  // While objects are registered the cached answer is used, so isMuted() agrees with what
  // muteChange() last told them. With none, the state is worked out afresh and becomes the
  // baseline for the next change.
  if (objects_.count() > 0) return muted_;
  const bool services = platform::LocationManager::locationServicesEnabled();
  if (!authorizationApiAvailable_) {
    muted_ = !services;
  } else {
    const int32_t status = platform::LocationManager::authorizationStatus();
    // A status not yet determined is neither of the two grants, so it counts as muted.
    muted_ = !services || (status != platform::kLocationAuthorizedAlways &&
                           status != platform::kLocationAuthorizedWhenInUse);
  }
  return muted_;
}

void GeolocationEventSource::requestPermission() {
  // makePeer() asks just when it creates the peer, so an existing one needs its own request to
  // move up to the always permission. Without a peer, start() below creates it and asks if the
  // status is still open.
  if (peer_ && alwaysUsePermission_) {
    const SensorHost& host = provider_->host();
    if (host.hasInfoKey && host.hasInfoKey("NSLocationWhenInUseUsageDescription") &&
        host.hasInfoKey("NSLocationAlwaysAndWhenInUseUsageDescription"))
      peer_->requestAlwaysAuthorization();
  }
  start();
}

void GeolocationEventSource::setPausesLocationUpdatesAutomatically(bool on) {
  // Without a peer the setting is not remembered, and the getter then reports false.
  if (peer_) peer_->setPausesLocationUpdatesAutomatically(on);
}

bool GeolocationEventSource::pausesLocationUpdatesAutomatically() {
  return peer_ && peer_->pausesLocationUpdatesAutomatically();
}

void GeolocationEventSource::setDesiredAccuracy(sensors::LocationAccuracy accuracy) {
  const int32_t code = int32_t(accuracy);
  // The code is an index into the six platform accuracies, so anything outside 0 to 5 is ignored,
  // as is a call made before the peer exists.
  if (peer_ && code >= 0 && code < 6) peer_->setDesiredAccuracy(platform::kLocationAccuracies[code]);
}

sensors::LocationAccuracy GeolocationEventSource::desiredAccuracy() {
  if (!peer_) return sensors::LocationAccuracy::Best;
  for (int32_t i = 0; i < 6; ++i) {
    // Maps the platform's value back by exact comparison; one outside the table reads as Best.
    if (peer_->desiredAccuracy() == platform::kLocationAccuracies[i]) return sensors::LocationAccuracy(i);
  }
  return sensors::LocationAccuracy::Best;
}

void GeolocationEventSource::muteChange(bool muted, bool force) {
  if (!force && muted == muted_) return;
  // Stored before the objects are told, so a listener that asks isMuted() gets the new state.
  muted_ = muted;
  // A copy: an object's listener may remove it, or others.
  std::vector<sensors::SensorObject*> objects;
  for (int32_t i = 0; i < objects_.count(); ++i) objects.push_back(objects_.at(i));
  for (sensors::SensorObject* o : objects) {
    // The pointer is looked up before it is used, because an earlier listener may have removed the
    // object and it may no longer exist. Objects added during the loop are not told this time.
    if (objects_.contains(o)) o->sourceMuteChanged(muted);
  }
}

void GeolocationEventSource::permissionResult(int32_t code) {
  // A grant starts the updates before the objects hear of it, so they are told with the peer
  // already running.
  if (code != 0) start();
  std::vector<sensors::SensorObject*> objects;
  for (int32_t i = 0; i < objects_.count(); ++i) objects.push_back(objects_.at(i));
  for (sensors::SensorObject* o : objects) {
    if (objects_.contains(o) && o->wantsPermissionResult()) o->sourcePermissionResult(code);
  }
}

void GeolocationEventSource::didUpdateLocation(const platform::LocationReading& l) {
  takeSample([&] {
    sample_.timestamp = l.timestamp * 1000;
    // Reading 6, the heading, is left as it was; didUpdateHeading() fills it separately and shares
    // the timestamp.
    double* r = sample_.readings;
    r[0] = l.latitude, r[1] = l.longitude, r[2] = l.altitude;
    r[3] = l.horizontalAccuracy, r[4] = l.verticalAccuracy, r[5] = l.speed;
    // A delivered position ends a mute. It comes after the readings are written, so listeners told
    // of the change find the new position in the sample.
    muteChange(false, false);
  });
}

void GeolocationEventSource::didUpdateHeading(double timestamp, double trueHeading) {
  takeSample([&] {
    sample_.timestamp = timestamp * 1000;
    sample_.readings[6] = trueHeading;
  });
}

void GeolocationEventSource::didFail(int32_t code) {
  takeSample([&] {
    // Code 1 also mutes the source; after any code the position, heading and time go back to NaN.
    if (code == 1) muteChange(true, false);
    resetSample();
  });
}

void GeolocationEventSource::didChangeAuthorization(int32_t a) {
  takeSample([&] {
    // Taken before the overwrite, since both the forced mute notice and the permission answer
    // depend on the old status.
    const int32_t previous = currentAuthStatus_;
    currentAuthStatus_ = a;
    // The first decision after status 0 is announced even if the mute state is unchanged. Going
    // from 0 to when-in-use calls muteChange(false, true) and then permissionResult(2).
    muteChange(a != platform::kLocationAuthorizedAlways && a != platform::kLocationAuthorizedWhenInUse,
               a != 0 && previous == 0);
    // A repeated status gives no second permission answer, though the mute state is still compared
    // above.
    if (a != previous)
      permissionResult(a == platform::kLocationAuthorizedWhenInUse ? 2
                       : a == platform::kLocationAuthorizedAlways  ? 1
                                                                   : 0);
  }, /*always=*/true);
}

// ---- the provider ------------------------------------------------------------------------------

HostSensorProvider::HostSensorProvider(SensorHost host) : host_(std::move(host)) {}

namespace {
HostSensorProvider* gInstalled = nullptr;
}  // namespace

HostSensorProvider& HostSensorProvider::install(SensorHost host) {
  // Never freed: sensor objects finalised at the process's end still reach their sources.
  static HostSensorProvider* provider = new HostSensorProvider({});
  // Each install replaces the host's functions in the same provider, so sources made earlier keep
  // a valid provider_ pointer.
  provider->setHost(std::move(host));
  gInstalled = provider;
  sensors::setSensorProvider(provider);
  return *provider;
}

HostSensorProvider* HostSensorProvider::installed() { return gInstalled; }

HostSensorProvider::~HostSensorProvider() = default;

bool HostSensorProvider::isSupported(SensorKind kind) {
  switch (kind) {
    case SensorKind::Accelerometer: return platform::MotionManager::accelerometerAvailable();
    case SensorKind::DeviceRotation: return platform::MotionManager::deviceMotionAvailable();
    // Replayed locations count as supported even while the location services are off.
    case SensorKind::Geolocation: return platform::LocationManager::replayed() ||
                                         platform::LocationManager::locationServicesEnabled();
  }
  return false;
}

sensors::SensorSource* HostSensorProvider::source(SensorKind kind) {
  // The kind's number is the slot index, so it must stay within the three entries of sources_.
  std::unique_ptr<HostSensorSource>& s = sources_[int32_t(kind)];
  if (!s) {
    switch (kind) {
      case SensorKind::Accelerometer: s = std::make_unique<AccelerometerEventSource>(this); break;
      case SensorKind::DeviceRotation: s = std::make_unique<DeviceRotationEventSource>(this); break;
      case SensorKind::Geolocation: s = std::make_unique<GeolocationEventSource>(this); break;
    }
  }
  return s.get();
}

// Runs inside the source's own removeObject(), so the reset deletes the caller. Pointers from
// source() to the accelerometer end here; the next request builds a new one with NaN readings and
// a freshly read orientation.
void HostSensorProvider::sourceIdle(HostSensorSource* source) {
  if (source->kind() == SensorKind::Accelerometer) sources_[int32_t(SensorKind::Accelerometer)].reset();
}

void HostSensorProvider::viewDidRotate() {
  // The cast holds because source() puts just that class in this slot. With no accelerometer
  // source nothing is needed, as its constructor reads the orientation.
  if (auto* a = static_cast<AccelerometerEventSource*>(existing(SensorKind::Accelerometer))) a->readOrientation();
}

void HostSensorProvider::pump(double nowSeconds) {
  platform::MotionManager::pumpAll(nowSeconds);
  platform::LocationManager::pumpAll();
}

}  // namespace qz::host
