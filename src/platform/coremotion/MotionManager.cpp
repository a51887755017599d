/*
 * Turns the orientation word of the sensor service into gravity readings and hands them to the
 * handlers of the registered managers. Each manager enters itself in one process-wide list; the
 * first to start claims the accelerometer and subscribes to its changes, and the last to stop
 * gives both up. pumpAll drains the bus first, which refreshes the shared orientation, then lets
 * each manager deliver it once its interval has passed. In a replayed run pumpAll does nothing and
 * replay calls the handlers directly. The shared state has no lock, so everything here belongs on
 * one thread.
 */
#include "platform/coremotion/MotionManager.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dbus/SensorBus.h"

namespace qz::platform {

namespace {

constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kObject = "/net/hadess/SensorProxy";

std::vector<MotionManager*>& managers() {
  static std::vector<MotionManager*> list;
  return list;
}

bool gReplayed = false;

// The accelerometer's orientation as the service last told it; "" before.
std::string gOrientation;
// Managers counted as claiming on the current connection; the service is called only when this
// leaves or returns to 0.
int gClaims = 0;

bool serviceHasAccelerometer() {
  GVariant* v = readSensorBusProperty(kService, kObject, kService, "HasAccelerometer");
  if (!v) return false;
  const bool has = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  g_variant_unref(v);
  return has;
}

// A failed read or a value of another type leaves the last orientation in place.
void readOrientation() {
  GVariant* v = readSensorBusProperty(kService, kObject, kService, "AccelerometerOrientation");
  if (!v) return;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) gOrientation = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
}

guint gSubscription = 0;

void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                         gpointer) {
  const gchar* interface = nullptr;
  GVariant* changed = nullptr;
  GVariant* invalidated = nullptr;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  // "&s" borrows the name from params, while the two "@" formats return new references, which is
  // why both are released below.
  g_variant_get(params, "(&s@a{sv}@as)", &interface, &changed, &invalidated);
  if (std::strcmp(interface, kService) == 0) {
    const gchar* orientation = nullptr;
    // The looked-up text belongs to `changed`, so it is copied into the string before that is
    // released.
    if (g_variant_lookup(changed, "AccelerometerOrientation", "&s", &orientation)) gOrientation = orientation;
  }
  g_variant_unref(changed);
  g_variant_unref(invalidated);
}

// The bus generation that the claim count, subscription and orientation above belong to; claim()
// drops all three when it differs.
int gGeneration = 0;

// The service counts claims per connection: one claim while any manager runs.
void claim(bool on) {
  if (gGeneration != sensorBusGeneration()) {
    gGeneration = sensorBusGeneration();
    gClaims = 0;
    gSubscription = 0;
    gOrientation.clear();
  }
  GDBusConnection* c = sensorBus();
  if (!c) return;
  // With two managers the count goes 0 to 1 (claim), 1 to 2 (nothing), 2 to 1 (nothing), 1 to 0
  // (release). The test for a count above 0 below keeps a manager that claimed on an earlier
  // connection from driving it negative.
  if (on && gClaims++ == 0) {
    // GIO delivers a signal in the context that was the thread's default at subscription, so
    // without this push pumpSensorBus() would never run the callback.
    g_main_context_push_thread_default(sensorBusContext());
    gSubscription = g_dbus_connection_signal_subscribe(
        c, sensorBusIsMessageBus() ? kService : nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        kObject, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPropertiesChanged, nullptr, nullptr);
    g_main_context_pop_thread_default(sensorBusContext());
    if (GVariant* r = callSensorBus(kService, kObject, kService, "ClaimAccelerometer", nullptr, 1000)) g_variant_unref(r);
    // Signals tell only of changes, so the starting value is read once, after subscribing, to
    // leave no gap between the two.
    readOrientation();
  } else if (!on && gClaims > 0 && --gClaims == 0) {
    if (GVariant* r = callSensorBus(kService, kObject, kService, "ReleaseAccelerometer", nullptr, 1000))
      g_variant_unref(r);
    if (gSubscription) g_dbus_connection_signal_unsubscribe(c, gSubscription);
    gSubscription = 0;
    gOrientation.clear();
  }
}

}  // namespace

// Null counts as an empty word and gives z = -1. For "left-up" the right edge is down, hence x =
// 1. The timestamp stays 0 for the caller to fill in.
AccelerometerReading gravityOfOrientation(const char* o) {
  AccelerometerReading r;
  const std::string s = o ? o : "";
  // The reading points to the edge that is down.
  if (s == "normal") r.y = -1;
  else if (s == "bottom-up") r.y = 1;
  else if (s == "left-up") r.x = 1;
  else if (s == "right-up") r.x = -1;
  else r.z = -1;
  return r;
}

MotionManager::MotionManager() { managers().push_back(this); }

// Stopping first returns this manager's claim; leaving the list then keeps later pumps from
// reaching a dead pointer.
MotionManager::~MotionManager() {
  stopAccelerometerUpdates();
  stopDeviceMotionUpdates();
  auto& list = managers();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool MotionManager::accelerometerAvailable() { return gReplayed || serviceHasAccelerometer(); }

// No attitude service on this machine: only a replayed run has one.
bool MotionManager::deviceMotionAvailable() { return gReplayed; }

void MotionManager::startAccelerometerUpdates(std::function<void(const AccelerometerReading&)> handler) {
  accelerometer_ = std::move(handler);
  // Zero makes the first reading due at the next pump, whatever the interval.
  nextAccelerometer_ = 0;
  // claimed_ limits a manager to one claim, so starting again merely swaps the handler and one
  // stop balances it.
  if (!gReplayed && !claimed_ && accelerometer_) {
    claimed_ = true;
    claim(true);
  }
}

void MotionManager::stopAccelerometerUpdates() {
  accelerometer_ = nullptr;
  if (claimed_) {
    claimed_ = false;
    claim(false);
  }
}

void MotionManager::startDeviceMotionUpdates(std::function<void(const AttitudeReading&)> handler) {
  deviceMotion_ = std::move(handler);
}

void MotionManager::stopDeviceMotionUpdates() { deviceMotion_ = nullptr; }

void MotionManager::pump(double now) {
  if (!accelerometer_ || !claimed_ || gOrientation.empty() || now < nextAccelerometer_) return;
  // Counted from now, not from the previous due time, so late pumps are not made up for: with 0.1
  // s, a reading at 5.00 makes the next due at 5.10, and if that one goes out at 5.12 the
  // following is due at 5.22. The floor of 0.001 covers zero and negative intervals.
  nextAccelerometer_ = now + std::max(accelerometerInterval_, 0.001);
  AccelerometerReading r = gravityOfOrientation(gOrientation.c_str());
  r.timestamp = now;
  // The copy keeps the function alive if it stops or deletes this manager while running; no member
  // is touched after the call.
  auto handler = accelerometer_;
  handler(r);
}

void MotionManager::pumpAll(double now) {
  if (gReplayed) return;
  pumpSensorBus();
  const auto list = managers();  // a handler may stop or delete managers
  for (MotionManager* m : list) {
    // The pointer is looked up in the live list before it is used, since an earlier handler in
    // this round may have deleted that manager.
    if (std::find(managers().begin(), managers().end(), m) != managers().end()) m->pump(now);
  }
}

// Intervals and claims play no part here: each replayed reading goes straight to the handlers,
// with the timestamp it came with.
void MotionManager::replay(const AccelerometerReading& reading) {
  const auto list = managers();
  for (MotionManager* m : list) {
    if (std::find(managers().begin(), managers().end(), m) == managers().end() || !m->accelerometer_) continue;
    auto handler = m->accelerometer_;
    handler(reading);
  }
}

void MotionManager::replay(const AttitudeReading& reading) {
  const auto list = managers();
  for (MotionManager* m : list) {
    if (std::find(managers().begin(), managers().end(), m) == managers().end() || !m->deviceMotion_) continue;
    auto handler = m->deviceMotion_;
    handler(reading);
  }
}

void MotionManager::setReplayed(bool replayed) { gReplayed = replayed; }
bool MotionManager::replayed() { return gReplayed; }

}  // namespace qz::platform
