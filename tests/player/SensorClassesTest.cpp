// Accelerometer, DeviceRotation and Geolocation. On this device nothing is
// supported and every sensor stays muted; with a provider of sensors in its
// place the first listener registers the object with its source, "update"
// starts the timer, samples arrive as their kind's events on the getTimer
// clock, and Geolocation's members meet the location permission first.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/ios/api/SensorClasses.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using namespace abc_apilib;
using sensors::SensorKind;

struct FakeSensorSource : sensors::SensorSource {
  bool isMuted() override { return muted; }
  sensors::SensorEventInfo* currentSample() override { return hasSample ? &record : nullptr; }
  void addObject(sensors::SensorObject* o, bool) override {
    ++added;
    registered.insert(o);
  }
  void removeObject(sensors::SensorObject* o) override {
    ++removed;
    registered.erase(o);
  }
  // The smallest interval of the registered objects, as the device's sources take it.
  void updateInterval() override {
    interval = 86400000;
    for (sensors::SensorObject* o : registered) interval = std::min(interval, o->updateInterval());
  }
  void requestPermission() override { ++requests; }
  // A new reading at platform time `ms`.
  void reading(double ms, std::initializer_list<double> values) {
    hasSample = true;
    record.timestamp = ms;
    int i = 0;
    for (double v : values) record.readings[i++] = v;
  }
  sensors::SensorEventInfo record;
  bool hasSample = false, muted = false;
  std::set<sensors::SensorObject*> registered;
  int added = 0, removed = 0, requests = 0;
  double interval = 0;
};

// Process-wide, as a provider is: an object the collector finalises late still finds its source.
struct FakeSensors final : sensors::SensorProvider {
  bool isSupported(SensorKind) override { return true; }
  sensors::SensorSource* source(SensorKind kind) override { return &sources[int(kind)]; }
  FakeSensorSource& of(SensorKind kind) { return sources[int(kind)]; }
  FakeSensorSource sources[3];
};

FakeSensors& fakeSensors() {
  static FakeSensors sensors;
  return sensors;
}

constexpr const char* kSensorApp = "app:/main.swf";
constexpr const char* kSensorWeb = "http://a.example/main.swf";

class SensorClassesTest : public test::ApiMessagesTest {
 protected:
  ~SensorClassesTest() override { sensors::setSensorProvider(nullptr); }
  void as(const char* url, const std::function<void()>& body) {
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl(url, 30, true));
      body();
    });
  }
  ScriptValue classOf(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  std::string named(const std::function<void()>& body) { return thrown(body, Form::NameAndMessage); }
  /// The message of a PermissionError that `body` throws; empty for anything else.
  std::string permissionError(const std::function<void()>& body) {
    std::string out;
    ClassClosure* cls = top->apiClasses()->get(uint32_t(kClass_PermissionError));
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      if (cls->isType(t->value())) out = text(get(t->value(), "message"));
    });
    return out;
  }
  static sensors::SensorScriptObject* native(ScriptValue v) {
    return static_cast<sensors::SensorScriptObject*>(valueObject(v));
  }
  // The clock moves by `ms` and the timers run.
  void after(int32_t ms) {
    world.player().clock += ms;
    test::inPlayer(world.player(), [&] { world.player().intervalTimers().runTimers(world.player()); });
  }
  // Location access as the platform answers it.
  void locationStatus(int32_t status) {
    struct Permissions final : HeadlessPlatform {
      int32_t location = 561;
      int32_t permissionStatus(int32_t kind) override { return kind == 1 ? location : 564; }
    };
    auto platform = std::make_unique<Permissions>();
    platform->location = status;
    world.player().setPlatform(std::move(platform));
  }
};

TEST_F(SensorClassesTest, ThisDeviceHasNoSensors) {
  as(kSensorApp, [&] {
    for (int32_t cls : {kClass_Accelerometer, kClass_DeviceRotation, kClass_Geolocation}) {
      EXPECT_FALSE(valueToBoolean(get(classOf(cls), "isSupported"))) << cls;
      ScriptValue sensor = make(cls);
      EXPECT_TRUE(valueToBoolean(get(sensor, "muted"))) << cls;
      call(sensor, "addEventListener", {s("update"), listener([](ScriptValue) {})});
      EXPECT_EQ(native(sensor)->registeredSource(), nullptr);
      EXPECT_EQ(native(sensor)->timer(), nullptr) << "nothing to poll";
    }
    ScriptValue accelerometer = make(kClass_Accelerometer);
    EXPECT_EQ(named([&] { call(accelerometer, "setRequestedUpdateInterval", {doubleToValue(core, -1)}); }),
              "ArgumentError: Error #1508: The value specified for argument interval is invalid.");
    call(accelerometer, "setRequestedUpdateInterval", {doubleToValue(core, 0)});
    EXPECT_EQ(native(accelerometer)->updateInterval(), sensors::kMinimumSensorInterval);

    // Geolocation: its constants, the platform's status, and members that need the permission.
    ScriptValue geolocation = classOf(kClass_Geolocation);
    EXPECT_EQ(text(get(geolocation, "LOCATION_ACCURACY_BEST")), "locationAccuracyBest");
    EXPECT_EQ(text(get(geolocation, "LOCATION_ACCURACY_THREE_KILOMETERS")), "locationAccuracyThreeKilometers");
    EXPECT_EQ(text(get(geolocation, "permissionStatus")), "unknown");
    ScriptValue where = make(kClass_Geolocation);
    for (const auto& body : std::vector<std::function<void()>>{
             [&] { get(where, "desiredAccuracy"); },
             [&] { set(where, "desiredAccuracy", s("locationAccuracyKilometer")); },
             [&] { get(where, "pausesLocationUpdatesAutomatically"); },
             [&] { call(where, "setRequestedUpdateInterval", {doubleToValue(core, 100)}); }}) {
      EXPECT_EQ(permissionError(body), "Error #3800: This call requires Geolocation permission.");
    }
    std::string heard;
    call(where, "addEventListener", {s("permissionStatus"), listener([&](ScriptValue e) {
           heard += text(get(e, "status"));
         })});
    call(where, "requestPermission");
    EXPECT_EQ(heard, "unknown");
  });
  // Only application and runtime content may make a sensor.
  as(kSensorWeb, [&] {
    for (int32_t cls : {kClass_Accelerometer, kClass_DeviceRotation, kClass_Geolocation}) {
      EXPECT_EQ(named([&] { make(cls); }),
                "SecurityError: Error #3205: Only application-sandbox content can access this feature.")
          << cls;
    }
  });
}

// Any listener registers the object with its source, but only "update"
// listeners start the timer; samples come once each, on the getTimer clock
// with the platform's spacing; the last "status" or "update" listener lets
// the source go.
TEST_F(SensorClassesTest, ListenersRegisterAndSamplesArriveOnTheScriptClock) {
  FakeSensors& fake = fakeSensors();
  FakeSensorSource& source = fake.of(SensorKind::Accelerometer);
  source = FakeSensorSource();
  sensors::setSensorProvider(&fake);
  as(kSensorApp, [&] {
    EXPECT_TRUE(valueToBoolean(get(classOf(kClass_Accelerometer), "isSupported")));
    ScriptValue sensor = make(kClass_Accelerometer);
    EXPECT_FALSE(valueToBoolean(get(sensor, "muted")));
    EXPECT_EQ(source.added, 0) << "reading muted registers nothing";
    ScriptValue none = listener([](ScriptValue) {});
    call(sensor, "addEventListener", {s("activate"), none});
    EXPECT_EQ(source.added, 1);
    EXPECT_EQ(native(sensor)->timer(), nullptr);
    call(sensor, "setRequestedUpdateInterval", {doubleToValue(core, 5)});
    EXPECT_EQ(source.interval, sensors::kMinimumSensorInterval);

    struct Seen {
      double timestamp, x, y, z;
    };
    std::vector<Seen> seen;
    ScriptValue onUpdate = listener([&](ScriptValue e) {
      seen.push_back({valueToNumber(get(e, "timestamp")), valueToNumber(get(e, "accelerationX")),
                      valueToNumber(get(e, "accelerationY")), valueToNumber(get(e, "accelerationZ"))});
    });
    call(sensor, "addEventListener", {s("update"), onUpdate});
    EXPECT_EQ(source.registered.size(), 1u);
    ASSERT_NE(native(sensor)->timer(), nullptr);
    // An "activate" listener coming and going leaves the updates running.
    call(sensor, "removeEventListener", {s("activate"), none});
    EXPECT_NE(native(sensor)->timer(), nullptr);
    EXPECT_EQ(source.removed, 0);

    source.reading(50000, {0.5, -1, 9.75});
    after(100);
    ASSERT_EQ(seen.size(), 1u);
    const double first = seen[0].timestamp;
    EXPECT_EQ(first, double(native(sensor)->getTimerValue())) << "the script's clock at the first event";
    EXPECT_EQ(seen[0].x, 0.5);
    EXPECT_EQ(seen[0].y, -1);
    EXPECT_EQ(seen[0].z, 9.75);
    after(100);
    EXPECT_EQ(seen.size(), 1u) << "the same sample again is no event";
    source.reading(50050, {1, 2, 3});
    after(100);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].timestamp, first + 50);
    source.muted = true;
    EXPECT_TRUE(valueToBoolean(get(sensor, "muted")));
    source.reading(50100, {4, 5, 6});
    after(100);
    EXPECT_EQ(seen.size(), 2u) << "nothing while muted";

    call(sensor, "removeEventListener", {s("update"), onUpdate});
    EXPECT_EQ(native(sensor)->timer(), nullptr);
    EXPECT_EQ(source.removed, 1);
    EXPECT_TRUE(source.registered.empty());
    EXPECT_EQ(native(sensor)->registeredSource(), nullptr);
  });
}

// A rotation reading is heard only with a quaternion that is neither all
// zero nor has a part of exactly 1 or -1; the event carries it as [w, x, y, z].
TEST_F(SensorClassesTest, RotationsWithoutARealQuaternionAreNoEvents) {
  FakeSensors& fake = fakeSensors();
  FakeSensorSource& source = fake.of(SensorKind::DeviceRotation);
  source = FakeSensorSource();
  sensors::setSensorProvider(&fake);
  as(kSensorApp, [&] {
    ScriptValue sensor = make(kClass_DeviceRotation);
    std::vector<std::string> seen;
    ScriptValue onUpdate = listener([&](ScriptValue e) {
      ScriptValue q = get(e, "quaternion");
      seen.push_back(text(get(e, "roll")) + " " + text(get(e, "pitch")) + " " + text(get(e, "yaw")) + " [" + text(q) + "]");
    });
    call(sensor, "addEventListener", {s("update"), onUpdate});
    const struct {
      std::initializer_list<double> readings;
      bool heard;
    } rows[] = {
        {{10, 20, 30, 1, 0, 0, 0}, false},
        {{10, 20, 30, 0, 0, 0, 0}, false},
        {{10, 20, 30, 0.5, -0.5, 0.5, -1}, false},
        {{10, 20, 30, 0.5, -0.5, 0.5, 0.5}, true},
    };
    double t = 1000;
    size_t expected = 0;
    for (const auto& r : rows) {
      source.reading(t += 100, r.readings);
      after(100);
      expected += r.heard;
      EXPECT_EQ(seen.size(), expected);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "10 20 30 [0.5,-0.5,0.5,0.5]");
    call(sensor, "removeEventListener", {s("update"), onUpdate});
  });
}

// With location access Geolocation's members reach the source: an unknown
// accuracy is the best one, and below API level 69 the always-use
// permission stays on; a permission request goes to the source, whose
// answer the object hears once.
// Location updates run while a geolocation object is listened to and its
// source is not muted; an object counts once, however many listeners it has.
TEST_F(SensorClassesTest, LocationUpdatesRunWhileAGeolocationObjectIsHeard) {
  EXPECT_FALSE(sensors::locationUpdatesEnabled()) << "this device has no geolocation source";
  FakeSensors& fake = fakeSensors();
  FakeSensorSource& source = fake.of(SensorKind::Geolocation);
  source = FakeSensorSource();
  sensors::setSensorProvider(&fake);
  as(kSensorApp, [&] {
    ScriptValue where = make(kClass_Geolocation);
    EXPECT_FALSE(sensors::locationUpdatesEnabled()) << "nobody listens";
    ScriptValue quiet = listener([](ScriptValue) {});
    call(where, "addEventListener", {s("activate"), quiet});
    call(where, "addEventListener", {s("status"), quiet});
    call(where, "addEventListener", {s("update"), quiet});
    EXPECT_EQ(source.registeredObjects, 1);
    EXPECT_TRUE(sensors::locationUpdatesEnabled());
    source.muted = true;
    EXPECT_FALSE(sensors::locationUpdatesEnabled()) << "muted";
    source.muted = false;
    call(where, "removeEventListener", {s("status"), quiet});
    call(where, "removeEventListener", {s("update"), quiet});
    EXPECT_EQ(source.registeredObjects, 0);
    EXPECT_FALSE(sensors::locationUpdatesEnabled());
  });
}

TEST_F(SensorClassesTest, GeolocationSettingsGoToTheSourceOnceAccessIsGranted) {
  FakeSensors& fake = fakeSensors();
  FakeSensorSource& source = fake.of(SensorKind::Geolocation);
  source = FakeSensorSource();
  sensors::setSensorProvider(&fake);
  locationStatus(563);  // while in use
  as(kSensorApp, [&] {
    EXPECT_EQ(text(get(classOf(kClass_Geolocation), "permissionStatus")), "onlyWhenInUse");
    ScriptValue where = make(kClass_Geolocation);
    ScriptValue cls = classOf(kClass_Geolocation);
    set(where, "desiredAccuracy", get(cls, "LOCATION_ACCURACY_KILOMETER"));
    EXPECT_EQ(source.desiredAccuracy(), sensors::LocationAccuracy::Kilometer);
    EXPECT_EQ(text(get(where, "desiredAccuracy")), "locationAccuracyKilometer");
    set(where, "desiredAccuracy", s("somewhere near"));
    EXPECT_EQ(text(get(where, "desiredAccuracy")), "locationAccuracyBest");
    set(where, "pausesLocationUpdatesAutomatically", kFalseValue);
    EXPECT_FALSE(valueToBoolean(get(where, "pausesLocationUpdatesAutomatically")));

    PlayerVmCore* vm = PlayerVmCore::of(core);
    const int32_t level = vm->apiVersion();
    vm->setApiVersion(82);
    set(where, "locationAlwaysUsePermission", kFalseValue);
    EXPECT_FALSE(valueToBoolean(get(where, "locationAlwaysUsePermission")));
    vm->setApiVersion(60);
    set(where, "locationAlwaysUsePermission", kFalseValue);
    EXPECT_TRUE(valueToBoolean(get(where, "locationAlwaysUsePermission")));
    EXPECT_TRUE(source.alwaysUsePermission());

    std::string heard;
    ScriptValue onStatus = listener([&](ScriptValue e) { heard += text(get(e, "status")); });
    call(where, "addEventListener", {s("permissionStatus"), onStatus});
    EXPECT_EQ(source.added, 1);
    EXPECT_EQ(native(where)->timer(), nullptr) << "no updates asked for";
    source.setAlwaysUsePermission(false);
    call(where, "requestPermission");
    EXPECT_EQ(source.requests, 1);
    EXPECT_TRUE(source.alwaysUsePermission()) << "content of level 68 or below always asks for always";
    EXPECT_TRUE(native(where)->permissionRequested);
    EXPECT_EQ(heard, "");
    native(where)->permissionAnswered(str("granted"));
    EXPECT_EQ(heard, "granted");
    EXPECT_FALSE(native(where)->permissionRequested);
    vm->setApiVersion(level);
    call(where, "removeEventListener", {s("permissionStatus"), onStatus});
    EXPECT_EQ(source.removed, 1);
  });
}

}  // namespace
}  // namespace qz
