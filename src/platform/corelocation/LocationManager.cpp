/*
 * Shares one process-wide GeoClue client among all LocationManager objects and fans its readings
 * out to their delegates. Starting a manager, or asking for authorisation, starts the client over
 * the sensor bus, and its LocationUpdated signal leads to a property read that becomes a
 * LocationReading. Live and replayed readings leave through the same replay functions, which reach
 * only managers that are updating. In replay mode the client is neither started nor pumped. The
 * client is stopped once no manager is updating.
 */
#include "platform/corelocation/LocationManager.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dbus/SensorBus.h"

namespace qz::platform {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManager = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
// Seconds from 1970 to 2001, the readings' epoch.
constexpr double kEpoch2001 = 978307200;

// Holds plain pointers without owning them: the constructor adds a manager and the destructor
// removes it. Being a function-local static, the list exists even when a manager is constructed
// during static initialisation.
std::vector<LocationManager*>& managers() {
  static std::vector<LocationManager*> list;
  return list;
}

bool gReplayed = false;
int32_t gStatus = kLocationNotDetermined;

// One GeoClue client for the process, started while any manager updates.
std::string gClient;
guint gSubscription = 0;
bool gStarted = false;
int gGeneration = 0;

// A client of an earlier connection is gone with it.
void forgetStaleClient() {
  // The saved path and flags mean something only on the connection they were made on, so
  // startClient and stopClient both call this before trusting them.
  if (gGeneration == sensorBusGeneration()) return;
  gGeneration = sensorBusGeneration();
  gClient.clear();
  gSubscription = 0;
  gStarted = false;
}

bool listed(LocationManager* m) { return std::find(managers().begin(), managers().end(), m) != managers().end(); }

// Walks a copy and checks each pointer against the live list before the call, so a manager deleted
// by an earlier delegate is skipped. One created during the walk is not called until the next.
template <class F>
void eachDelegate(F&& f) {
  const auto list = managers();  // a delegate may make or delete managers
  for (LocationManager* m : list) {
    if (listed(m)) f(m);
  }
}

// Returns the default when the dictionary is null, the key is absent or its value is not a double.
double readDouble(GVariant* all, const char* name, double otherwise) {
  double d = otherwise;
  return all && g_variant_lookup(all, name, "d", &d) ? d : otherwise;
}

// A GeoClue location object's values as a reading, read in one call; its
// unknown values (altitude -DBL_MAX, speed and heading -1) as the readings
// mark them.
void deliverLocationObject(const std::string& object) {
  GVariant* reply = callSensorBus(kService, object.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", kLocationInterface), 1000);
  GVariant* all = nullptr;
  // When the call fails or the reply has another shape, this stays null and the reads below yield
  // their defaults, among them accuracy -1.
  if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sv})"))) all = g_variant_get_child_value(reply, 0);
  LocationReading r;
  r.latitude = readDouble(all, "Latitude", 0);
  r.longitude = readDouble(all, "Longitude", 0);
  r.horizontalAccuracy = readDouble(all, "Accuracy", -1);
  const double altitude = readDouble(all, "Altitude", -1.7976931348623157e308);
  r.altitude = altitude < -1e300 ? 0 : altitude;
  // The altitude borrows the horizontal accuracy: a known altitude with accuracy 20 gets 20, an
  // unknown one becomes altitude 0 with accuracy -1.
  r.verticalAccuracy = altitude < -1e300 ? -1 : r.horizontalAccuracy;
  r.speed = readDouble(all, "Speed", -1);
  const double heading = readDouble(all, "Heading", -1);
  double seconds = double(g_get_real_time()) / 1e6;
  guint64 s = 0, us = 0;
  // The pair is seconds and microseconds since 1970; without it the present time stands. For
  // example (1000000000, 500000) gives 1000000000.5, and 21692800.5 once the epoch is subtracted.
  if (all && g_variant_lookup(all, "Timestamp", "(tt)", &s, &us)) seconds = double(s) + double(us) / 1e6;
  if (all) g_variant_unref(all);
  if (reply) g_variant_unref(reply);
  r.timestamp = seconds - kEpoch2001;
  // The same fan-out as a replayed reading's.
  LocationManager::replayLocation(r);
  // Zero is a real heading, due north, so only negative values are held back.
  if (heading >= 0) LocationManager::replayHeading(r.timestamp, heading);
}

void onLocationUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer) {
  // g_variant_get needs a format matching the value's type, so other signatures are dropped first.
  // The paths it yields are borrowed from params and need no freeing.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oo)"))) return;
  const gchar* previous = nullptr;
  const gchar* current = nullptr;
  g_variant_get(params, "(&o&o)", &previous, &current);
  if (current && std::strcmp(current, "/") != 0) deliverLocationObject(current);
}

// GeoClue's accuracy level for a desired accuracy: exact, street, city, country.
uint32_t accuracyLevel(double metres) {
  // Bounds are inclusive: 10 gives 8, 50 gives 6, 3000 gives 4 and 5000 gives 1. Negative values
  // also give 8.
  if (metres <= 10) return 8;
  if (metres <= 100) return 6;
  if (metres <= 3000) return 4;
  return 1;
}

enum class Start { Started, Denied, Failed };

// Makes the client, names the application and starts it; the agent's
// answer decides the authorisation.
Start startClient(double accuracy) {
  forgetStaleClient();
  if (gStarted) return Start::Started;
  std::string error;
  // stopClient keeps the path, so a restart on the same connection skips this setup and only calls
  // Start.
  if (gClient.empty()) {
    GVariant* reply = callSensorBus(kService, kManager, kManagerInterface, "GetClient", nullptr, 2000, &error);
    if (!reply) return Start::Failed;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // The path points into the reply, so it is copied before the reply is released.
    gClient = path ? path : "";
    g_variant_unref(reply);
    if (gClient.empty()) return Start::Failed;
    // GeoClue wants DesktopId set before Start. The value's floating reference is taken over by
    // the tuple, so only the reply is released here.
    auto set = [&](const char* name, GVariant* value) {
      if (GVariant* r = callSensorBus(kService, gClient.c_str(), "org.freedesktop.DBus.Properties", "Set",
                                      g_variant_new("(ssv)", kClientInterface, name, value), 2000))
        g_variant_unref(r);
    };
    set("DesktopId", g_variant_new_string("qzhost"));
    set("RequestedAccuracyLevel", g_variant_new_uint32(accuracyLevel(accuracy)));
    GDBusConnection* c = sensorBus();
    // GDBus delivers a signal in the context that was thread-default at subscription, hence the
    // push and the matching pop. Subscribing before Start keeps the first update from being
    // missed.
    g_main_context_push_thread_default(sensorBusContext());
    // Without a message bus there are no bus names to match, so the sender is then left null.
    gSubscription = g_dbus_connection_signal_subscribe(c, sensorBusIsMessageBus() ? kService : nullptr,
                                                       kClientInterface, "LocationUpdated", gClient.c_str(), nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onLocationUpdated, nullptr, nullptr);
    g_main_context_pop_thread_default(sensorBusContext());
  }
  GVariant* reply = callSensorBus(kService, gClient.c_str(), kClientInterface, "Start", nullptr, 5000, &error);
  if (!reply) return error.find("AccessDenied") != std::string::npos ? Start::Denied : Start::Failed;
  g_variant_unref(reply);
  gStarted = true;
  return Start::Started;
}

void stopClient() {
  forgetStaleClient();
  if (!gStarted) return;
  // Cleared before the call, so the client counts as stopped even if Stop fails.
  gStarted = false;
  if (GVariant* r = callSensorBus(kService, gClient.c_str(), kClientInterface, "Stop", nullptr, 2000))
    g_variant_unref(r);
}

bool anyUpdating() {
  for (LocationManager* m : managers()) {
    if (m->updatingLocation()) return true;
  }
  return false;
}

}  // namespace

LocationManager::LocationManager(LocationManagerDelegate* delegate) : delegate_(delegate) {
  managers().push_back(this);
}

LocationManager::~LocationManager() {
  // No callback can reach the delegate from here on. The manager is still listed while it stops,
  // but its cleared updating flag keeps anyUpdating from counting it.
  delegate_ = nullptr;
  stopUpdatingLocation();
  auto& list = managers();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool LocationManager::locationServicesEnabled() {
  if (gReplayed) return true;
  // GeoClue answers for its manager while it runs and can give a position.
  GVariant* v = readSensorBusProperty(kService, kManager, kManagerInterface, "AvailableAccuracyLevel");
  if (!v) return false;
  const bool on = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(v) > 0;
  g_variant_unref(v);
  return on;
}

int32_t LocationManager::authorizationStatus() { return gStatus; }

bool LocationManager::headingAvailable() { return true; }

void LocationManager::changeAuthorization(int32_t status) {
  if (status == gStatus) return;
  // Stored before the delegates run, so one that asks for the status sees the new value.
  gStatus = status;
  eachDelegate([&](LocationManager* m) {
    if (m->delegate_) m->delegate_->didChangeAuthorization(status);
  });
}

void LocationManager::ask(bool always) {
  if (gReplayed || gStatus != kLocationNotDetermined) return;
  // The agent answers the start of a client: a refusal is a denial; with
  // no service nothing is decided.
  const Start start = startClient(desiredAccuracy_);
  if (start == Start::Failed) return;
  changeAuthorization(start == Start::Denied ? kLocationDenied
                                             : always ? kLocationAuthorizedAlways : kLocationAuthorizedWhenInUse);
  // A client started only to get the answer is stopped again. The check follows the delegates'
  // calls because one of them may have begun updating.
  if (start == Start::Started && !anyUpdating()) stopClient();
}

void LocationManager::requestWhenInUseAuthorization() { ask(false); }
void LocationManager::requestAlwaysAuthorization() { ask(true); }

void LocationManager::startUpdatingLocation() {
  updating_ = true;
  if (gReplayed) return;
  const Start start = startClient(desiredAccuracy_);
  // The agent's answer to a start asked for nothing before is an answer too.
  if (start == Start::Denied) changeAuthorization(kLocationDenied);
  // Only an undecided status changes here; one already granted as always stays so.
  if (start == Start::Started && gStatus == kLocationNotDetermined) changeAuthorization(kLocationAuthorizedWhenInUse);
  // Code 1 reports a refusal and 0 any other failure, to this manager's delegate alone.
  if (start != Start::Started && delegate_) delegate_->didFail(start == Start::Denied ? 1 : 0);
}

void LocationManager::stopUpdatingLocation() {
  if (!updating_) return;
  updating_ = false;
  if (!gReplayed && !anyUpdating()) stopClient();
}

void LocationManager::pumpAll() {
  if (!gReplayed) pumpSensorBus();
}

void LocationManager::setReplayed(bool replayed) {
  gReplayed = replayed;
  // Resets the status without telling the delegates, in both directions of the switch.
  gStatus = kLocationNotDetermined;
}
bool LocationManager::replayed() { return gReplayed; }

void LocationManager::replayLocation(const LocationReading& reading) {
  eachDelegate([&](LocationManager* m) {
    if (m->updating_ && m->delegate_) m->delegate_->didUpdateLocation(reading);
  });
}

void LocationManager::replayHeading(double timestamp, double trueHeading) {
  eachDelegate([&](LocationManager* m) {
    if (m->updating_ && m->heading_ && m->delegate_) m->delegate_->didUpdateHeading(timestamp, trueHeading);
  });
}

void LocationManager::replayFailure(int32_t code) {
  eachDelegate([&](LocationManager* m) {
    if (m->updating_ && m->delegate_) m->delegate_->didFail(code);
  });
}

// Unlike readings and failures, this reaches delegates of idle managers too, and a repeated status
// is not announced.
void LocationManager::replayAuthorization(int32_t status) { changeAuthorization(status); }

}  // namespace qz::platform
