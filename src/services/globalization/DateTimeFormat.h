// Date and time formatting for a locale, by styles or by a checked pattern, with the locale's month and weekday
// names and first weekday, over the platform's date formatter. The locale is resolved under "calendar", so a
// calendar keyword reaches the platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/globalization/LocaleResolution.h"

namespace qz::services {

class DateTimeFormatEngine {
 public:
  enum Style : int32_t { kCustom = 0, kLong = 1, kShort = 2, kNone = 3, kMedium = 4 };
  enum NameKind : int {
    kMonthNames = 1,
    kStandaloneMonthNames = 2,
    kShortMonthNames = 3,
    kWeekdayNames = 4,
    kShortWeekdayNames = 5,
    kVeryShortStandaloneWeekdayNames = 6,
  };

  // The style of a name, or -1 for a name that is none.
  static int32_t styleCode(const std::string& name);
  static const char* styleName(int32_t code);

  // False when the locale cannot be resolved or a style is not 1 to 4 (the class's "Constructor Failed").
  bool init(const char* requestedId, int32_t dateStyle, int32_t timeStyle, int32_t* status);
  const LocaleResolution& resolution() const { return resolution_; }

  void setDateTimeStyles(int32_t dateStyle, int32_t timeStyle, int32_t* status);
  int32_t dateStyle() const { return dateStyle_; }
  int32_t timeStyle() const { return timeStyle_; }
  void setDateTimePattern(const std::u16string& pattern, int32_t* status);
  std::u16string dateTimePattern(int32_t* status) const;

  // The moment (milliseconds since 1970, as a Date holds it) in UTC or in the default time zone.
  std::u16string format(double time, bool utc, int32_t* status) const;
  std::vector<std::u16string> names(NameKind kind, int32_t* status) const;
  // 0 for Sunday.
  int32_t firstWeekday(int32_t* status) const;

 private:
  LocaleResolution resolution_;
  std::string locale_;
  int32_t dateStyle_ = kLong;
  int32_t timeStyle_ = kLong;
  std::u16string pattern_;
};

}  // namespace qz::services
