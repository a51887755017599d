// Which locale a globalization object works with: the process's registry of the platform's locales, the match
// score between two identifiers, and the requested and actual records every service object keeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/globalization/LocaleId.h"

namespace qz::services {

// The service names, which are also keyword names.
inline constexpr const char* kCollationService = "collation";
inline constexpr const char* kNumberFormatService = "numberformat";
inline constexpr const char* kCalendarService = "calendar";
inline constexpr const char* kUserInterfaceKeyword = "userinterface";

// Thresholds of the match score.
inline constexpr int kExactMatchScore = 0xFE00;
inline constexpr int kCloseMatchScore = 0xE400;
inline constexpr int kMatchScore = 0xC000;

// The platform's locales, filled once per process on first use. Any isolate's thread may be first: the fill is
// made under a lock and the entries stay unchanged until teardown.
class LocaleRegistry {
 public:
  static LocaleRegistry& instance();
  // The entries, filled first when empty.
  const std::vector<std::unique_ptr<LocaleIdRecord>>& entries();
  // Frees every entry (teardown of the player globals); the next use fills again.
  void reset();

 private:
  std::vector<std::unique_ptr<LocaleIdRecord>> entries_;
};

int matchScore(const LocaleIdRecord& a, const LocaleIdRecord& b, const char* keyword);
int matchLocaleIds(const char* a, const char* b, const char* keyword);

// The platform's current locale, as the platform names it.
std::string currentPlatformLocale();
// The record of the current locale for a service; under "collation" it has no platform locale.
std::unique_ptr<LocaleIdRecord> currentLocaleRecord(const char* service, int32_t* status);
std::unique_ptr<LocaleIdRecord> resolveActualLocale(const LocaleIdRecord& requested, const char* service,
                                                    int32_t* status);

class LocaleResolution {
 public:
  // requested null stands for "i-default". False, with both records cleared, when a step fails.
  bool init(const LocaleIdRecord* requested, const char* service, int32_t* status);
  void clear();
  // Kinds 0 and 1 give a copy of the actual record, 2 of the requested one.
  std::unique_ptr<LocaleIdRecord> get(int kind, int32_t* status) const;
  const LocaleIdRecord* actual() const { return actual_.get(); }
  const LocaleIdRecord* requested() const { return requested_.get(); }

 private:
  std::unique_ptr<LocaleIdRecord> actual_;
  std::unique_ptr<LocaleIdRecord> requested_;
};

// The registry entries that resolve to themselves under service, in the registry's order. Names that do not fit
// the 32-byte name buffer give false (the classes report it as out of memory).
bool availableLocaleNames(const char* service, std::vector<std::string>& names);

// Orders have by want: each group of close wanted identifiers takes the best matching entries of have to the front,
// exact matches first. Entries come back as they were given.
std::vector<std::string> determinePreferredLocales(const std::vector<std::string>& want,
                                                   const std::vector<std::string>& have, const char* keyword);

}  // namespace qz::services
