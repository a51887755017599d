// The device's sensor sources: the registered objects and the interval
// they ask for, when the hardware starts and stops, the samples the peers'
// readings become (the attitude's angles, the orientations), muting and
// the location authorisation's answers; and the peers' two services,
// iio-sensor-proxy and GeoClue 2, as a server of the test's own speaks
// them over a D-Bus peer connection.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ios/SensorEventSources.h"
#include "platform/dbus/SensorBus.h"

namespace qz {
namespace {

using host::HostSensorProvider;
using sensors::SensorKind;

// A sensor object as the sources see it: its interval, and what it heard.
struct Listener final : sensors::SensorObject {
  // In the initialiser the first `asked` is the member and the second the parameter. The interval
  // is in milliseconds.
  explicit Listener(double interval = 100, bool asked = false) : SensorObject(nullptr, nullptr), asked(asked) {
    setRequestedUpdateInterval(interval, 0);
  }
  void sourceMuteChanged(bool muted) override { heard.push_back(muted ? "muted" : "unmuted"); }
  // Clearing `asked` makes this a one-time answer: wantsPermissionResult() is false from here on,
  // so a later change of authorisation brings no second "permission" entry.
  void sourcePermissionResult(int32_t code) override {
    asked = false;
    heard.push_back("permission " + std::to_string(code));
  }
  bool wantsPermissionResult() const override { return asked; }
  bool asked;
  std::vector<std::string> heard;
};

// Puts both managers in replay mode and wires the host's questions to plain fields. The lambdas
// read the fields when called, so a test can change `stage` or `device` in mid-run and see it take
// effect.
struct Sources : ::testing::Test {
  Sources() {
    platform::MotionManager::setReplayed(true);
    platform::LocationManager::setReplayed(true);
    host.stageOrientation = [this] { return stage; };
    host.deviceOrientation = [this] { return device; };
    host.accelerometerMutedByUser = [this] { return userMutesAccelerometer; };
    host.deviceRotationMutedByUser = [] { return false; };
    // Ignores which key is asked for; one flag answers for them all.
    host.hasInfoKey = [this](const char*) { return usageTexts; };
  }
  ~Sources() override {
    platform::MotionManager::setReplayed(false);
    platform::LocationManager::setReplayed(false);
  }
  HostSensorProvider provider() { return HostSensorProvider(host); }
  host::SensorHost host;
  std::string stage = "default";
  int32_t device = 1;
  bool userMutesAccelerometer = false, usageTexts = true;
};

// Below 16 the capacity doubles (8 to 16, 15 to 30); from 16 on it grows by half (16 to 24, 1000
// to 1500), and an empty list starts at 128. Appending 130 objects therefore grows it once more,
// from 128 to 192.
TEST(SensorObjectListTest, GrowsAsTheSourcesListsAlwaysHave) {
  const std::pair<int64_t, int64_t> rows[] = {{0, 128}, {1, 2}, {8, 16}, {15, 30}, {16, 24}, {128, 192}, {1000, 1500}};
  for (auto [from, to] : rows) EXPECT_EQ(host::SensorObjectList::grownCapacity(from), to) << from;
  host::SensorObjectList list;
  // The list keeps addresses, so the vector is built at its full size and not grown afterwards.
  std::vector<Listener> objects(130);
  for (Listener& o : objects) list.append(&o);
  EXPECT_EQ(list.capacity(), 192);
  EXPECT_TRUE(list.remove(&objects[5]));
  EXPECT_FALSE(list.remove(&objects[5]));
  // Removal closes the gap by moving the later entries down one, so index 5 now holds what was at
  // 6.
  EXPECT_EQ(list.at(5), &objects[6]) << "the others keep their order";
  EXPECT_EQ(list.count(), 129);
}

// The hardware runs at the smallest interval of the objects, a day with none,
// and starts with the first object that is not only waiting for a permission.
TEST_F(Sources, TheFirstObjectStartsTheHardwareAtTheSmallestInterval) {
  HostSensorProvider p = provider();
  // source() returns the base type; the cast relies on the kind asked for matching the class named
  // here.
  auto* rotation = static_cast<host::DeviceRotationEventSource*>(p.source(SensorKind::DeviceRotation));
  EXPECT_EQ(rotation->interval(), host::HostSensorSource::kNoInterval);
  Listener waiting(40), a(250), b(60);
  rotation->addObject(&waiting, /*permissionOnly=*/true);
  EXPECT_EQ(rotation->peer(), nullptr) << "a permission listener starts nothing";
  // Registering the same object again without permissionOnly turns it into a real listener and
  // starts the hardware, without listing it a second time.
  rotation->addObject(&waiting, false);
  rotation->addObject(&a, false);
  rotation->addObject(&a, false);
  EXPECT_EQ(rotation->objects().count(), 2) << "listed once";
  ASSERT_NE(rotation->peer(), nullptr);
  EXPECT_EQ(rotation->interval(), 40);
  // Objects ask in milliseconds while the peer takes seconds, hence 40 against 0.04.
  EXPECT_DOUBLE_EQ(rotation->peer()->deviceMotionUpdateInterval(), 0.04);
  rotation->addObject(&b, false);
  // Taking away the object with the smallest interval must compute the minimum anew: 250 and 60
  // are left, which gives 60.
  rotation->removeObject(&waiting);
  EXPECT_EQ(rotation->interval(), 60);
  EXPECT_DOUBLE_EQ(rotation->peer()->deviceMotionUpdateInterval(), 0.06);
  rotation->removeObject(&a);
  rotation->removeObject(&b);
  EXPECT_EQ(rotation->peer(), nullptr) << "stopped with the last object";
  // existing() looks up without creating, so the equal pointer shows that the source outlived its
  // peer.
  EXPECT_EQ(p.existing(SensorKind::DeviceRotation), rotation) << "kept for later";
}

TEST_F(Sources, TheAccelerometersSourceGoesWithItsLastObject) {
  HostSensorProvider p = provider();
  Listener a;
  // Registered as a permission listener only, which would start nothing on the rotation source.
  p.source(SensorKind::Accelerometer)->addObject(&a, true);
  auto* accelerometer = static_cast<host::AccelerometerEventSource*>(p.existing(SensorKind::Accelerometer));
  EXPECT_NE(accelerometer->peer(), nullptr) << "the accelerometer starts for any first listener";
  // The provider drops the source inside this call, so `accelerometer` must not be used after it.
  accelerometer->removeObject(&a);
  EXPECT_EQ(p.existing(SensorKind::Accelerometer), nullptr);
  EXPECT_NE(p.source(SensorKind::Accelerometer), nullptr) << "the next request makes a new one";
}

// Replayed readings become the sample: the accelerometer's negated and
// turned to the stage, the attitude turned to the device's orientation with
// its angles in degrees.
TEST_F(Sources, ReadingsBecomeTheSample) {
  HostSensorProvider p = provider();
  Listener a;
  auto* accelerometer = static_cast<host::AccelerometerEventSource*>(p.source(SensorKind::Accelerometer));
  accelerometer->addObject(&a, false);
  // The time goes from seconds to milliseconds, 1.5 to 1500, and the three axes change sign.
  platform::MotionManager::replay(platform::AccelerometerReading{1.5, 0.25, -1, 0.5});
  const sensors::SensorEventInfo* s = accelerometer->currentSample();
  EXPECT_EQ(s->timestamp, 1500);
  EXPECT_EQ(s->readings[0], -0.25);
  EXPECT_EQ(s->readings[1], 1);
  EXPECT_EQ(s->readings[2], -0.5);
  // Turned right (code 3): (x, y) becomes (-y, x), read again when the view turns.
  stage = "rotatedRight";
  // The accelerometer's orientation is refreshed by this call; changing `stage` alone is not
  // enough.
  p.viewDidRotate();
  EXPECT_EQ(accelerometer->orientationCode(), 3u);
  // The sign change comes first, giving (-0.25, 1), and the turn to (-y, x) then makes it (-1,
  // -0.25). `s` still points at the live sample, which is updated in place.
  platform::MotionManager::replay(platform::AccelerometerReading{2, 0.25, -1, 0.5});
  EXPECT_EQ(s->readings[0], -1);
  EXPECT_EQ(s->readings[1], -0.25);
  // Sources hold bare addresses of their objects, and `a` is destroyed before `p`, being declared
  // later, so it is taken off the list first. This also ends the accelerometer source, and `s`
  // with it.
  accelerometer->removeObject(&a);

  sensors::SensorEventInfo out;
  // The reading is time, x, y, z, w. The sample holds the three angles in slots 0 to 2, then w in
  // slot 3 and x, y, z in 4 to 6. The identity attitude gives angles of 0 and w = 1.
  host::DeviceRotationEventSource::attitudeSample({1, 0, 0, 0, 1}, 1, out);
  EXPECT_EQ(out.timestamp, 1000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.readings[i], 0) << i;
  EXPECT_EQ(out.readings[3], 1);
  // Landscape left (3): (x, y, z, w) is stored as (-y, x, z, w).
  host::DeviceRotationEventSource::attitudeSample({0, 0.1, 0.2, 0.3, 0.9}, 3, out);
  EXPECT_EQ(out.readings[3], 0.9);
  EXPECT_EQ(out.readings[4], -0.2);
  EXPECT_EQ(out.readings[5], 0.1);
  EXPECT_EQ(out.readings[6], 0.3);
  // A quarter turn about z: yaw 90, the rest 0.
  const double h = std::sqrt(0.5);
  // A turn by an angle about z has z = sin and w = cos of half the angle; for 90 degrees both are
  // the square root of 0.5. That root is rounded, so the angles are compared with a tolerance.
  host::DeviceRotationEventSource::attitudeSample({0, 0, 0, h, h}, 1, out);
  EXPECT_NEAR(out.readings[0], 0, 1e-12);
  EXPECT_NEAR(out.readings[1], 0, 1e-12);
  EXPECT_NEAR(out.readings[2], 90, 1e-12);
  // Through the source, with the device turned upside down (code 2): x and y negated.
  device = 2;
  Listener r;
  auto* rotation = static_cast<host::DeviceRotationEventSource*>(p.source(SensorKind::DeviceRotation));
  rotation->addObject(&r, false);
  platform::MotionManager::replay(platform::AttitudeReading{3, 0.1, 0.2, 0.3, 0.9});
  EXPECT_EQ(rotation->currentSample()->readings[4], -0.1);
  EXPECT_EQ(rotation->currentSample()->readings[5], -0.2);
  rotation->removeObject(&r);
}

// Asking for the source does not start it. With no object registered the replayed reading is
// dropped, and the timestamp stays at the NaN it began with.
TEST_F(Sources, NoReadingIsTakenWhileNobodyListens) {
  HostSensorProvider p = provider();
  auto* accelerometer = p.source(SensorKind::Accelerometer);
  platform::MotionManager::replay(platform::AccelerometerReading{1, 1, 1, 1});
  EXPECT_TRUE(std::isnan(accelerometer->currentSample()->timestamp));
}

// Either side can mute. The user's mute holds even when the administrator's setting is 0, and of
// the administrator's values tried, 1 mutes while 0 and 255 do not.
TEST_F(Sources, TheAccelerometerIsMutedByTheUserThenTheAdministrator) {
  struct Row {
    bool user;
    uint8_t administrator;
    bool muted;
  };
  for (Row row : {Row{false, 255, false}, Row{false, 0, false}, Row{false, 1, true}, Row{true, 0, true}}) {
    userMutesAccelerometer = row.user;
    host.muteAccelerometer = row.administrator;
    // A fresh provider for each row, made after both settings are in place, so that no row sees
    // the state of the one before.
    HostSensorProvider p = provider();
    EXPECT_EQ(p.source(SensorKind::Accelerometer)->isMuted(), row.muted) << row.user << " " << int(row.administrator);
  }
}

// Authorisation answers: from undetermined to "while in use" forces the
// unmuted notice and answers the objects that asked; a denial mutes; a
// failure to locate empties the sample.
TEST_F(Sources, LocationAnswersReachTheObjects) {
  HostSensorProvider p = provider();
  auto* geo = static_cast<host::GeolocationEventSource*>(p.source(SensorKind::Geolocation));
  // Location starts muted until the user has decided, unlike the accelerometer, which is muted
  // only when someone says so.
  EXPECT_TRUE(geo->isMuted()) << "undetermined";
  Listener asked(100, true), other;
  geo->addObject(&asked, false);
  geo->addObject(&other, false);
  ASSERT_NE(geo->peer(), nullptr);
  platform::LocationManager::replayAuthorization(platform::kLocationAuthorizedWhenInUse);
  // The order matters: an object hears of the unmuting first and of its permission second. The one
  // that did not ask gets the first notice alone.
  EXPECT_EQ(asked.heard, (std::vector<std::string>{"unmuted", "permission 2"}));
  EXPECT_EQ(other.heard, (std::vector<std::string>{"unmuted"}));
  EXPECT_FALSE(geo->isMuted());
  platform::LocationReading l;
  l.timestamp = 12;
  l.latitude = 52.5, l.longitude = 13.4, l.altitude = 34, l.horizontalAccuracy = 5, l.verticalAccuracy = 8;
  l.speed = 1.5;
  platform::LocationManager::replayLocation(l);
  // Position and heading fill one sample, and the later of the two sets its time: 12.5 s becomes
  // 12500 although the position came at 12.
  platform::LocationManager::replayHeading(12.5, 270);
  const sensors::SensorEventInfo* s = geo->currentSample();
  EXPECT_EQ(s->timestamp, 12500);
  // The slots in order are latitude, longitude, altitude, horizontal and vertical accuracy, speed
  // and heading.
  const double want[] = {52.5, 13.4, 34, 5, 8, 1.5, 270};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s->readings[i], want[i]) << i;
  platform::LocationManager::replayFailure(2);
  EXPECT_TRUE(std::isnan(s->readings[0])) << "any failure empties the sample";
  EXPECT_EQ(other.heard.size(), 1u) << "only a denial mutes";
  // Code 1 is the denial. It mutes without any change of authorisation being replayed, so the real
  // denial below finds the source muted already.
  platform::LocationManager::replayFailure(1);
  EXPECT_EQ(other.heard.back(), "muted");
  const size_t heard = asked.heard.size();
  platform::LocationManager::replayAuthorization(platform::kLocationDenied);
  EXPECT_EQ(asked.heard.size(), heard) << "already muted, and asked no more";
  geo->removeObject(&asked);
  geo->removeObject(&other);
}

TEST_F(Sources, APeerMadeAfterTheAnswerAsksNothing) {
  // The answer is in place before any source exists. The first object then finds the matter
  // settled and gets no notice, though it can read the status.
  platform::LocationManager::replayAuthorization(platform::kLocationDenied);
  HostSensorProvider p = provider();
  auto* geo = static_cast<host::GeolocationEventSource*>(p.source(SensorKind::Geolocation));
  Listener a;
  geo->addObject(&a, false);
  EXPECT_EQ(geo->currentAuthStatus(), platform::kLocationDenied);
  EXPECT_TRUE(a.heard.empty());
  // The settings reach the peer once it is there.
  geo->setDesiredAccuracy(sensors::LocationAccuracy::Kilometer);
  // The peer takes its accuracy in metres, so Kilometer arrives as 1000.
  EXPECT_EQ(geo->peer()->desiredAccuracy(), 1000);
  EXPECT_EQ(geo->desiredAccuracy(), sensors::LocationAccuracy::Kilometer);
  geo->setPausesLocationUpdatesAutomatically(false);
  EXPECT_FALSE(geo->pausesLocationUpdatesAutomatically());
  geo->removeObject(&a);
}

// No object is registered, so there is no peer to hold a setting: the setters have no effect and
// the getters give their defaults, Best and false.
TEST_F(Sources, BeforeItsPeerTheGeolocationSettingsDoNothing) {
  HostSensorProvider p = provider();
  auto* geo = p.source(SensorKind::Geolocation);
  geo->setDesiredAccuracy(sensors::LocationAccuracy::Kilometer);
  EXPECT_EQ(geo->desiredAccuracy(), sensors::LocationAccuracy::Best);
  EXPECT_FALSE(geo->pausesLocationUpdatesAutomatically());
}

// ---- the services over D-Bus ------------------------------------------------------------------

constexpr const char* kServices = R"xml(<node>
  <interface name="net.hadess.SensorProxy">
    <method name="ClaimAccelerometer"/><method name="ReleaseAccelerometer"/>
    <property name="HasAccelerometer" type="b" access="read"/>
    <property name="AccelerometerOrientation" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
    <property name="AvailableAccuracyLevel" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/><method name="Stop"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/><property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/><property name="Altitude" type="d" access="read"/>
    <property name="Speed" type="d" access="read"/><property name="Heading" type="d" access="read"/>
    <property name="Timestamp" type="(tt)" access="read"/>
  </interface>
</node>)xml";

// iio-sensor-proxy and GeoClue as their D-Bus interfaces give them, on a
// peer connection served from a thread of its own.
class FakeServices {
 public:
  // The server is created while context_ is this thread's default, because GDBus delivers a
  // server's signals on the context that was default at its creation. The service thread pushes
  // the same context before running the loop, so the callbacks below run there and not on the
  // test's thread.
  FakeServices() {
    info_ = g_dbus_node_info_new_for_xml(kServices, nullptr);
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    gchar* guid = g_dbus_generate_guid();
    GError* error = nullptr;
    server_ = g_dbus_server_new_sync("unix:tmpdir=/tmp", G_DBUS_SERVER_FLAGS_AUTHENTICATION_ALLOW_ANONYMOUS, guid,
                                     nullptr, nullptr, &error);
    g_free(guid);
    g_main_context_pop_thread_default(context_);
    if (!server_) {
      // ASSERT macros cannot be used in a constructor, so the error is kept for the test to check
      // as its first step. loop_ and thread_ stay unset then, which the destructor allows for.
      failure = error ? error->message : "no server";
      if (error) g_error_free(error);
      return;
    }
    // Connected before the server starts, so that no client can arrive unnoticed.
    g_signal_connect(server_, "new-connection", G_CALLBACK(onConnection), this);
    g_dbus_server_start(server_);
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  // The loop is stopped and its thread joined first. After that no callback can run, and the
  // connections can be released without the lock.
  ~FakeServices() {
    if (loop_) {
      g_main_loop_quit(loop_);
      thread_.join();
      g_main_loop_unref(loop_);
    }
    if (server_) {
      g_dbus_server_stop(server_);
      g_object_unref(server_);
    }
    for (GDBusConnection* c : connections_) g_object_unref(c);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(info_);
  }
  std::string address() const { return server_ ? g_dbus_server_get_client_address(server_) : ""; }

  // Stores the value before announcing it, so a client that reads the property after the signal
  // gets the same answer. The lock covers the shared state only and is released before the signal
  // is sent.
  void setOrientation(const char* o) {
    GDBusConnection* c;
    {
      std::lock_guard<std::mutex> lock(m_);
      orientation_ = o;
      c = connections_.empty() ? nullptr : connections_.back();
    }
    if (!c) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "AccelerometerOrientation", g_variant_new_string(o));
    // A peer connection has no bus names, so there is no destination. The builder is consumed by
    // the "a{sv}" of the format, and the null given for "as" stands for an empty list of
    // invalidated properties.
    g_dbus_connection_emit_signal(c, nullptr, "/net/hadess/SensorProxy", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "net.hadess.SensorProxy", &changed, nullptr), nullptr);
  }
  // The signal names only the old and new location objects; the coordinates themselves are served
  // by onGet from the new object's path.
  void locationUpdated() {
    GDBusConnection* c;
    {
      std::lock_guard<std::mutex> lock(m_);
      c = connections_.empty() ? nullptr : connections_.back();
    }
    g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.GeoClue2.Client",
                                  "LocationUpdated",
                                  g_variant_new("(oo)", "/", "/org/freedesktop/GeoClue2/Location/1"), nullptr);
  }
  // Returns a copy made under the lock, since the service thread may be appending at the same
  // moment.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }
  std::string desktopId() {
    std::lock_guard<std::mutex> lock(m_);
    return desktopId_;
  }
  // Affects Start calls that arrive later, so it must come before the object that asks is added.
  void denyLocation() {
    std::lock_guard<std::mutex> lock(m_);
    deny_ = true;
  }
  std::string failure;

 private:
  // Runs on the service thread. Returning TRUE claims the connection, and the reference taken here
  // keeps it open until the destructor releases it.
  static gboolean onConnection(GDBusServer*, GDBusConnection* c, gpointer self) {
    auto* s = static_cast<FakeServices*>(self);
    static const GDBusInterfaceVTable vtable = {onCall, onGet, onSet, {}};
    // The number is the interface's position in kServices; reordering the XML means changing these
    // too.
    const std::pair<const char*, int> objects[] = {{"/net/hadess/SensorProxy", 0},
                                                   {"/org/freedesktop/GeoClue2/Manager", 1},
                                                   {"/org/freedesktop/GeoClue2/Client/1", 2},
                                                   {"/org/freedesktop/GeoClue2/Location/1", 3}};
    for (auto [path, i] : objects)
      g_dbus_connection_register_object(c, path, s->info_->interfaces[i], &vtable, s, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(s->m_);
    s->connections_.push_back(G_DBUS_CONNECTION(g_object_ref(c)));
    return TRUE;
  }
  // The call is recorded before it is answered, so once a client has its reply, calls() is sure to
  // contain it. Every branch must answer the invocation exactly once, or the client would wait
  // until its timeout.
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
    auto* s = static_cast<FakeServices*>(self);
    bool deny;
    {
      std::lock_guard<std::mutex> lock(s->m_);
      s->calls_.push_back(method);
      deny = s->deny_;
    }
    if (std::string(method) == "GetClient") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/GeoClue2/Client/1"));
    } else if (std::string(method) == "Start" && deny) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "refused");
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
  // The type returned must match the one the XML declares for the property.
  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                         gpointer self) {
    auto* s = static_cast<FakeServices*>(self);
    std::lock_guard<std::mutex> lock(s->m_);
    const std::string n = name;
    if (n == "HasAccelerometer") return g_variant_new_boolean(TRUE);
    if (n == "AccelerometerOrientation") return g_variant_new_string(s->orientation_.c_str());
    if (n == "AvailableAccuracyLevel") return g_variant_new_uint32(8);
    if (n == "Latitude") return g_variant_new_double(-33.8688);
    if (n == "Longitude") return g_variant_new_double(151.2093);
    if (n == "Accuracy") return g_variant_new_double(25);
    // The lowest double is how GeoClue marks an altitude it does not know.
    if (n == "Altitude") return g_variant_new_double(-1.7976931348623157e308);
    if (n == "Speed") return g_variant_new_double(2.5);
    if (n == "Heading") return g_variant_new_double(90);
    // Seconds and microseconds since the Unix epoch, so this is 1700000000.5.
    if (n == "Timestamp") return g_variant_new("(tt)", guint64(1700000000), guint64(500000));
    if (n == "DesktopId") return g_variant_new_string(s->desktopId_.c_str());
    // Of the readable properties, what remains is RequestedAccuracyLevel, whose type is this same
    // unsigned integer.
    return g_variant_new_uint32(0);
  }
  // Writes are logged as "set " and the name, among the method calls, which keeps their order
  // relative to them. TRUE reports success to the caller.
  static gboolean onSet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value,
                        GError**, gpointer self) {
    auto* s = static_cast<FakeServices*>(self);
    std::lock_guard<std::mutex> lock(s->m_);
    s->calls_.push_back(std::string("set ") + name);
    if (std::string(name) == "DesktopId") s->desktopId_ = g_variant_get_string(value, nullptr);
    return TRUE;
  }

  GDBusNodeInfo* info_ = nullptr;
  GMainContext* context_ = nullptr;
  GDBusServer* server_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // Guards connections_, calls_, orientation_, desktopId_ and deny_, which the test's thread and
  // the service thread share. The GLib objects above are set before the thread starts.
  std::mutex m_;
  std::vector<GDBusConnection*> connections_;
  std::vector<std::string> calls_;
  // "normal" is the upright position, in which the first reading of gravity is -1 on y.
  std::string orientation_ = "normal", desktopId_;
  bool deny_ = false;
};

// Pumps the sensor bus until `done` holds; false after 10 s.
template <class F>
bool pumpUntil(F&& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // `done` is called on every round, so it may also move things along, as the accelerometer test
  // does by pumping its provider. The iteration below does not block, which keeps the deadline
  // effective even if no message ever arrives.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(platform::sensorBusContext(), FALSE);
    // Gives the service thread a chance to run, as its signals are what is being waited for.
    std::this_thread::yield();
  }
  return true;
}

// The base has just switched replay on, and this switches it off so that the managers turn to the
// bus. `services` is a member and so already running when its address is taken.
struct BusSources : Sources {
  BusSources() {
    platform::MotionManager::setReplayed(false);
    platform::LocationManager::setReplayed(false);
    platform::setSensorBusAddress(services.address());
  }
  // Runs before `services` is destroyed, so the address is replaced while the server still
  // answers.
  ~BusSources() override { platform::setSensorBusAddress(""); }
  FakeServices services;
};

// The accelerometer claims iio-sensor-proxy's, reads its orientation and
// hears it change; the gravity of each orientation reaches the sample at the
// interval.
TEST_F(BusSources, TheAccelerometerFollowsTheProxysOrientation) {
  ASSERT_TRUE(services.failure.empty()) << services.failure;
  HostSensorProvider p = provider();
  EXPECT_TRUE(p.isSupported(SensorKind::Accelerometer));
  EXPECT_FALSE(p.isSupported(SensorKind::DeviceRotation)) << "no attitude service on this machine";
  Listener a(50);
  auto* accelerometer = p.source(SensorKind::Accelerometer);
  accelerometer->addObject(&a, false);
  // Checked without pumping: the claim has been made and answered by the time addObject returns.
  EXPECT_EQ(services.calls(), (std::vector<std::string>{"ClaimAccelerometer"}));
  // The argument is the time in seconds, which becomes the sample's timestamp in milliseconds.
  p.pump(10);
  const sensors::SensorEventInfo* s = accelerometer->currentSample();
  EXPECT_EQ(s->timestamp, 10000);
  EXPECT_EQ(s->readings[1], 1) << "upright: the reading's y is -1, the sample's +1";
  // 20 ms after the last sample, short of the 50 ms that the object asked for, so the old one
  // stays.
  p.pump(10.02);
  EXPECT_EQ(s->timestamp, 10000) << "not before the interval";
  services.setOrientation("left-up");
  double now = 11;
  ASSERT_TRUE(pumpUntil([&] {
    // Each round steps the time by the object's interval, so a new sample is due as soon as the
    // signal has come in. "left-up" reads as x = 1, which the sample turns into -1.
    p.pump(now += 0.05);
    return s->readings[0] == -1;
  }));
  EXPECT_EQ(s->readings[1], 0);
  accelerometer->removeObject(&a);
  EXPECT_EQ(services.calls().back(), "ReleaseAccelerometer");
}

// GeoClue: asking starts a client named for the application, which the
// agent allows (while in use) or refuses; positions arrive as its signal.
TEST_F(BusSources, GeolocationAsksGeoClueAndHearsItsPositions) {
  ASSERT_TRUE(services.failure.empty()) << services.failure;
  HostSensorProvider p = provider();
  EXPECT_TRUE(p.isSupported(SensorKind::Geolocation));
  auto* geo = static_cast<host::GeolocationEventSource*>(p.source(SensorKind::Geolocation));
  Listener asked(100, true);
  geo->addObject(&asked, false);
  // The client's name, its start and the resulting permission are all settled within addObject, so
  // none of these checks has to pump.
  EXPECT_EQ(services.desktopId(), "qzhost");
  EXPECT_EQ(platform::LocationManager::authorizationStatus(), platform::kLocationAuthorizedWhenInUse);
  EXPECT_EQ(asked.heard, (std::vector<std::string>{"unmuted", "permission 2"}));
  services.locationUpdated();
  const sensors::SensorEventInfo* s = geo->currentSample();
  // The signal crosses threads and has to be waited for. Comparing exactly is fine, as D-Bus
  // carries a double unchanged.
  ASSERT_TRUE(pumpUntil([&] { return s->readings[0] == -33.8688; }));
  EXPECT_EQ(s->readings[1], 151.2093);
  EXPECT_EQ(s->readings[2], 0) << "an unknown altitude";
  EXPECT_EQ(s->readings[4], -1) << "and no vertical accuracy";
  EXPECT_EQ(s->readings[5], 2.5);
  EXPECT_EQ(s->readings[6], 90);
  // 978307200 is the number of seconds from the Unix epoch to the start of 2001, from which the
  // sample counts: 721692800.5 s, in milliseconds.
  EXPECT_DOUBLE_EQ(s->timestamp, (1700000000.5 - 978307200) * 1000);
  geo->removeObject(&asked);
  // The peer remains after the last object has gone and merely stops updating, whereas the
  // rotation source gives its peer up.
  EXPECT_FALSE(geo->peer()->updatingLocation());
}

TEST_F(BusSources, ARefusalOfGeoCluesAgentIsADenial) {
  ASSERT_TRUE(services.failure.empty()) << services.failure;
  // Start is sent while the object is being added, so the refusal has to be arranged beforehand.
  services.denyLocation();
  HostSensorProvider p = provider();
  auto* geo = p.source(SensorKind::Geolocation);
  Listener asked(100, true);
  geo->addObject(&asked, false);
  EXPECT_EQ(platform::LocationManager::authorizationStatus(), platform::kLocationDenied);
  // Code 0 is the refusal, where a permission while in use is reported as 2.
  EXPECT_EQ(asked.heard.back(), "permission 0");
  EXPECT_TRUE(geo->isMuted());
  geo->removeObject(&asked);
}

// Uses the plain fixture, which starts no server, and turns replay off so that support is judged
// by the bus alone.
TEST_F(Sources, WithoutABusNothingIsSupported) {
  platform::MotionManager::setReplayed(false);
  platform::LocationManager::setReplayed(false);
  platform::setSensorBusAddress("none");
  HostSensorProvider p = provider();
  for (SensorKind k : {SensorKind::Accelerometer, SensorKind::DeviceRotation, SensorKind::Geolocation})
    EXPECT_FALSE(p.isSupported(k)) << int(k);
  platform::setSensorBusAddress("");
}

}  // namespace
}  // namespace qz
