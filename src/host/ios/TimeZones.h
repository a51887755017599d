#pragma once
// Named time zones of the platform: the provider the TimeZone natives ask
// and the zone objects it hands out, over the system's compiled zone files.

#include <string>
#include <vector>

namespace qz {
class PlatformTimeZone;
}

namespace qz::host {

/// A zone: counted (1 at creation, release() at the end), immutable, any thread.
using TimeZoneInfo = PlatformTimeZone;

class TimeZoneProvider {
 public:
  static TimeZoneProvider* create() { return new TimeZoneProvider(); }
  /// Appends the name of every zone the system knows.
  void listNames(std::vector<std::string>* names);
  /// The zone of `name`, or the system zone under its own name for null;
  /// null for a name the system does not know.
  TimeZoneInfo* zoneNamed(const std::string* name);
};

/// Milliseconds east of UTC in `zone` at UTC time value `t`.
int32_t zoneOffsetAt(const TimeZoneInfo& zone, double t);
double zoneUtcToLocal(const TimeZoneInfo& zone, double t);
double zoneLocalToUtc(const TimeZoneInfo& zone, double t);

}  // namespace qz::host
