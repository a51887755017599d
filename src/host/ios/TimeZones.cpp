/*
 * Answers each name query through a PlatformTimeZoneService made for that call and each conversion
 * through the zone itself, so the provider keeps no state.
 */
#include "host/ios/TimeZones.h"

#include "vm/builtins/date/TimeZonePlatform.h"

namespace qz::host {

void TimeZoneProvider::listNames(std::vector<std::string>* names) {
  PlatformTimeZoneService service;
  service.knownNames(names);
}

TimeZoneInfo* TimeZoneProvider::zoneNamed(const std::string* name) {
  // The service ends with this call; the zone it returns lives on until released.
  PlatformTimeZoneService service;
  return service.createZone(name);
}

int32_t zoneOffsetAt(const TimeZoneInfo& zone, double t) { return zone.offsetAt(t); }
double zoneUtcToLocal(const TimeZoneInfo& zone, double t) { return zone.toLocal(t); }
double zoneLocalToUtc(const TimeZoneInfo& zone, double t) { return zone.toUtc(t); }

}  // namespace qz::host
