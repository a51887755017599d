/*
 * Asks the platform's provider for zones by name and checks their offsets, in milliseconds, at one
 * summer and one winter instant, in both directions between UTC and local time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host/ios/TimeZones.h"
#include "vm/builtins/date/TimeZonePlatform.h"

namespace qz::host {
namespace {

TEST(TimeZonesTest, TheProviderNamesAndMakesTheSystemsZones) {
  std::unique_ptr<TimeZoneProvider> provider(TimeZoneProvider::create());
  std::vector<std::string> names;
  provider->listNames(&names);
  EXPECT_NE(std::find(names.begin(), names.end(), "Australia/Lord_Howe"), names.end());

  std::string lordHowe = "Australia/Lord_Howe", unknown = "Nowhere/Atlantis", climbing = "../../etc/passwd";
  TimeZoneInfo* zone = provider->zoneNamed(&lordHowe);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->name(), lordHowe);
  EXPECT_TRUE(zone->usesDaylightSavings());
  // The zone moves by 30 minutes, not an hour: 30 x 60000 = 1800000.
  EXPECT_EQ(zone->daylightSavingsOffset() - zone->rawOffset(), 1800000) << "half an hour of daylight saving";
  // 2023-01-01T00:00Z is summer there (+11:00); 2023-07-01T00:00Z winter (+10:30).
  EXPECT_EQ(zoneOffsetAt(*zone, 1672531200000.0), 11 * 3600000);
  // 10.5 hours x 3600000 = 37800000.
  EXPECT_EQ(zoneOffsetAt(*zone, 1688169600000.0), 37800000);
  EXPECT_EQ(zoneUtcToLocal(*zone, 1688169600000.0), 1688169600000.0 + 37800000);
  EXPECT_EQ(zoneLocalToUtc(*zone, 1688169600000.0 + 37800000), 1688169600000.0);
  // A zone that was handed out is released by its caller once done.
  zone->release();

  EXPECT_EQ(provider->zoneNamed(&unknown), nullptr);
  // A relative path as a name gives null, just like an unknown zone.
  EXPECT_EQ(provider->zoneNamed(&climbing), nullptr);
  // A null name asks for the system's own zone.
  TimeZoneInfo* system = provider->zoneNamed(nullptr);
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(system->name().empty());
  system->release();
}

}  // namespace
}  // namespace qz::host
