// The sensor classes over the device's sources: replayed readings reach an
// Accelerometer's "update" listeners on the script's clock, and the
// location authorisation's answer reaches a Geolocation's "status"
// listeners as its code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/ios/api/SensorClasses.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/SensorEventSources.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using namespace abc_apilib;

// Runs scripts against a real provider whose readings come from replay() calls instead of
// hardware. Replay mode and the installed provider are static state, so the destructor undoes both
// for the tests that follow.
class SensorScriptTest : public test::ApiMessagesTest {
 protected:
  SensorScriptTest() {
    platform::MotionManager::setReplayed(true);
    platform::LocationManager::setReplayed(true);
    host::SensorHost h;
    h.stageOrientation = [] { return std::string("default"); };
    host::HostSensorProvider::install(std::move(h));
  }
  ~SensorScriptTest() override {
    // The base class and its world are still alive here, as a derived destructor runs before its
    // base's.
    host::HostSensorProvider::install({});
    platform::MotionManager::setReplayed(false);
    platform::LocationManager::setReplayed(false);
  }
  // Runs `body` inside the player and under the security context of an application's main SWF,
  // which lasts until the scope ends.
  void app(const std::function<void()>& body) {
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true));
      body();
    });
  }
  // Moves the player's clock by hand and then runs the timers that have come due, so the test
  // never waits on real time.
  void after(int32_t ms) {
    world.player().clock += ms;
    test::inPlayer(world.player(), [&] { world.player().intervalTimers().runTimers(world.player()); });
  }
};

// A reading is only stored by replay(); the update event comes from the timers that after() runs.
// The third after() has no new reading behind it and must add no event.
TEST_F(SensorScriptTest, ReplayedReadingsReachUpdateListeners) {
  std::vector<std::vector<double>> seen;
  app([&] {
    ScriptValue sensor = make(kClass_Accelerometer);
    EXPECT_FALSE(valueToBoolean(get(sensor, "muted")));
    call(sensor, "addEventListener", {s("update"), listener([&](ScriptValue e) {
                                        seen.push_back({valueToNumber(get(e, "timestamp")),
                                                        valueToNumber(get(e, "accelerationX")),
                                                        valueToNumber(get(e, "accelerationY")),
                                                        valueToNumber(get(e, "accelerationZ"))});
                                      })});
    platform::MotionManager::replay(platform::AccelerometerReading{20, 0.5, -1, 0});
    after(100);
    platform::MotionManager::replay(platform::AccelerometerReading{20.05, 0, 0, -1});
    after(100);
    after(100);
  });
  ASSERT_EQ(seen.size(), 2u) << "one event a reading";
  // The script sees the reading's axes with their signs turned: 0.5 becomes -0.5 and -1 becomes 1.
  EXPECT_EQ(seen[0][1], -0.5);
  EXPECT_EQ(seen[0][2], 1);
  EXPECT_EQ(seen[1][3], 1);
  // Readings carry seconds and events milliseconds, so 0.05 apart becomes 50. The tolerance is
  // there because 20.05 has no exact binary form.
  EXPECT_NEAR(seen[1][0] - seen[0][0], 50, 1e-6) << "the readings' own spacing";
}

// No timers are run here: the status events must arrive during the replay calls themselves.
// Failure code 1 counts as a denial and mutes again.
TEST_F(SensorScriptTest, TheAuthorisationReachesStatusListeners) {
  std::vector<std::string> codes;
  app([&] {
    ScriptValue geo = make(kClass_Geolocation);
    EXPECT_TRUE(valueToBoolean(get(geo, "muted"))) << "nothing decided yet";
    call(geo, "addEventListener", {s("status"), listener([&](ScriptValue e) {
                                     codes.push_back(text(get(e, "code")) + " " + text(get(e, "level")));
                                   })});
    platform::LocationManager::replayAuthorization(platform::kLocationAuthorizedWhenInUse);
    EXPECT_FALSE(valueToBoolean(get(geo, "muted")));
    platform::LocationManager::replayFailure(1);
    EXPECT_TRUE(valueToBoolean(get(geo, "muted")));
  });
  EXPECT_EQ(codes, (std::vector<std::string>{"Geolocation.Unmuted status", "Geolocation.Muted status"}));
}

}  // namespace
}  // namespace qz
