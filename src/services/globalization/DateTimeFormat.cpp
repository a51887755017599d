/*
 * Formats dates and answers pattern, name and weekday queries for one locale through ICU's C date
 * and calendar calls. init has to succeed first, because the later calls read the locale and
 * styles it stores. No formatter is kept: format, names and the style-based pattern getter each
 * open one through makeFormatter and close it on return, so a setter takes effect at the next
 * call. The date style picks the mode: custom uses the stored pattern, another value uses the two
 * styles.
 */
#include "services/globalization/DateTimeFormat.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <cmath>
#include <memory>

namespace qz::services {

namespace {

struct DateFormatCloser {
  void operator()(UDateFormat* f) const { udat_close(f); }
};
using DateFormatter = std::unique_ptr<UDateFormat, DateFormatCloser>;

struct CalendarCloser {
  void operator()(UCalendar* c) const { ucal_close(c); }
};

// A run of up to `longest` letters is kept as written and a longer one is rewritten to `shortened`
// letters. For E and M the two differ: EEEEE stays, while EEEEEE becomes EEEE.
struct LetterRow {
  char16_t letter;
  int longest;
  int shortened;
};
constexpr LetterRow kPatternLetters[] = {
    {u'E', 5, 4}, {u'y', 5, 5}, {u'M', 5, 4}, {u'd', 2, 2}, {u'G', 1, 1}, {u'H', 2, 2}, {u'h', 2, 2},
    {u'K', 2, 2}, {u'k', 2, 2}, {u'm', 2, 2}, {u's', 2, 2}, {u'a', 1, 1}, {u'z', 4, 4}, {u'Z', 4, 4},
    {u'v', 4, 4}, {u'Q', 4, 4}, {u'D', 3, 3}, {u'F', 1, 1}, {u'w', 2, 2}, {u'W', 1, 1}, {u'S', 5, 5},
};

// A null answer makes setDateTimePattern refuse an unquoted ASCII letter, L for example, and copy
// any other character through.
const LetterRow* letterRow(char16_t c) {
  for (const auto& row : kPatternLetters) {
    if (row.letter == c) return &row;
  }
  return nullptr;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// kNone takes the default branch, which leaves that half out of the formatted text.
UDateFormatStyle platformStyle(int32_t code) {
  switch (code) {
    case DateTimeFormatEngine::kLong: return UDAT_LONG;
    case DateTimeFormatEngine::kShort: return UDAT_SHORT;
    case DateTimeFormatEngine::kMedium: return UDAT_MEDIUM;
    default: return UDAT_NONE;
  }
}

}  // namespace

int32_t DateTimeFormatEngine::styleCode(const std::string& name) {
  if (name == "custom") return kCustom;
  if (name == "long") return kLong;
  if (name == "short") return kShort;
  if (name == "none") return kNone;
  if (name == "medium") return kMedium;
  return -1;
}

const char* DateTimeFormatEngine::styleName(int32_t code) {
  switch (code) {
    case kCustom: return "custom";
    case kLong: return "long";
    case kShort: return "short";
    case kNone: return "none";
    case kMedium: return "medium";
  }
  return "";
}

bool DateTimeFormatEngine::init(const char* requestedId, int32_t dateStyle, int32_t timeStyle, int32_t* status) {
  // kCustom is 0 and so is refused here: custom mode is entered through setDateTimePattern, which
  // also supplies the pattern.
  if (dateStyle < 1 || dateStyle > 4 || timeStyle < 1 || timeStyle > 4) {
    if (status) *status = kIllegalArgumentError;
    return false;
  }
  auto requested = LocaleIdRecord::create(requestedId, status);
  if (!requested || !resolution_.init(requested.get(), kCalendarService, status)) return false;
  const auto& platform = resolution_.actual()->platformLocale();
  locale_ = platform ? *platform : "";
  dateStyle_ = dateStyle;
  timeStyle_ = timeStyle;
  return true;
}

// A refused pair leaves the styles and pattern as they were. An accepted pair drops the pattern
// and so ends custom mode.
void DateTimeFormatEngine::setDateTimeStyles(int32_t dateStyle, int32_t timeStyle, int32_t* status) {
  if (dateStyle < 1 || dateStyle > 4 || timeStyle < 1 || timeStyle > 4) {
    if (status) *status = kIllegalArgumentError;
    return;
  }
  dateStyle_ = dateStyle;
  timeStyle_ = timeStyle;
  pattern_.clear();
  if (status) *status = kNoError;
}

// Works in two passes. The first only checks, so an unknown letter leaves the formatter unchanged;
// the second copies the text and shortens long runs.
void DateTimeFormatEngine::setDateTimePattern(const std::u16string& text, int32_t* status) {
  // The text is cut at its first NUL before the length check, so the limit of 255 counts only the
  // units that are kept.
  std::u16string pattern = text.substr(0, text.find(u'\0'));
  if (pattern.size() > 255) {
    if (status) *status = kPatternSyntaxError;
    return;
  }
  bool quoted = false;
  for (char16_t c : pattern) {
    // A doubled quote flips the flag twice, so it leaves the quoting state as it was, inside or
    // outside a literal.
    if (c == u'\'') quoted = !quoted;
    else if (!quoted && isAsciiLetter(c) && !letterRow(c)) {
      if (status) *status = kPatternSyntaxError;
      return;
    }
  }
  int32_t result = kNoError;
  std::u16string out;
  quoted = false;
  for (size_t i = 0; i < pattern.size();) {
    char16_t c = pattern[i];
    if (c == u'\'') {
      quoted = !quoted;
      out += c;
      ++i;
      continue;
    }
    // Quoted letters are literal text and are copied one at a time, so six quoted E's stay six.
    const LetterRow* row = quoted ? nullptr : letterRow(c);
    if (!row) {
      out += c;
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (int(run) > row->longest) {
      out.append(size_t(row->shortened), c);
      result = kUsingFallbackWarning;
    } else {
      out.append(run, c);
    }
    i += run;
  }
  if (quoted) {
    // Closing the literal adds one unit. With 255 already present that would pass the limit, so
    // the stored pattern is emptied and an overflow reported.
    if (out.size() >= 255) {
      pattern_.clear();
      if (status) *status = kBufferOverflowError;
      return;
    }
    out += u'\'';
    result = kUsingFallbackWarning;
  }
  pattern_ = out;
  // From here on makeFormatter reads the pattern and no longer looks at timeStyle_.
  dateStyle_ = kCustom;
  if (status) *status = result;
}

namespace {

// ICU takes the time style before the date style, and a null zone with length -1 means the default
// time zone. status is written only on failure, so success has to be reported elsewhere.
DateFormatter makeFormatter(const std::string& locale, int32_t dateStyle, int32_t timeStyle,
                            const std::u16string& pattern, const UChar* zone, int32_t zoneLength, int32_t* status) {
  UErrorCode error = U_ZERO_ERROR;
  DateFormatter f;
  if (dateStyle == DateTimeFormatEngine::kCustom) {
    f.reset(udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), zone, zoneLength,
                      reinterpret_cast<const UChar*>(pattern.data()), int32_t(pattern.size()), &error));
  } else {
    f.reset(udat_open(platformStyle(timeStyle), platformStyle(dateStyle), locale.c_str(), zone, zoneLength, nullptr,
                      0, &error));
  }
  if (U_FAILURE(error)) {
    f.reset();
    if (status) *status = kPlatformApiFailed;
  }
  return f;
}

}  // namespace

std::u16string DateTimeFormatEngine::dateTimePattern(int32_t* status) const {
  if (dateStyle_ == kCustom) return pattern_;
  DateFormatter f = makeFormatter(locale_, dateStyle_, timeStyle_, pattern_, nullptr, -1, status);
  if (!f) return {};
  UChar buffer[256];
  UErrorCode error = U_ZERO_ERROR;
  // The false asks for the standard pattern letters and not the locale's own variants of them.
  int32_t n = udat_toPattern(f.get(), false, buffer, 256, &error);
  if (U_FAILURE(error)) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n));
}

// Rounding goes to the earlier second on both sides of 1970: 1500 becomes 1000 and -1500 becomes
// -2000.
std::u16string DateTimeFormatEngine::format(double time, bool utc, int32_t* status) const {
  static const UChar kGmt[] = {'G', 'M', 'T', 0};
  const UChar* zone = utc ? kGmt : nullptr;
  int32_t zoneLength = utc ? 3 : -1;
  // Whole seconds, as the moment is composed from its components; years outside 1601 to 30827 are refused.
  double seconds = std::floor(time / 1000.0) * 1000.0;
  UErrorCode error = U_ZERO_ERROR;
  // Gregorian whatever locale_ asks for, since the limits are Gregorian years: a Buddhist calendar
  // would count 2024 as 2567. The zone matches the formatter's, so the year tested is the one of
  // the local date shown.
  std::unique_ptr<UCalendar, CalendarCloser> calendar(
      ucal_open(zone, zoneLength, "en_US@calendar=gregorian", UCAL_GREGORIAN, &error));
  if (U_FAILURE(error) || !std::isfinite(time)) {
    if (status) *status = U_FAILURE(error) ? kPlatformApiFailed : kIllegalArgumentError;
    return {};
  }
  ucal_setMillis(calendar.get(), seconds, &error);
  // The extended year runs through zero into negative numbers, so a BC date falls below 1601 and
  // cannot pass as a positive year of its era.
  int32_t year = ucal_get(calendar.get(), UCAL_EXTENDED_YEAR, &error);
  if (U_FAILURE(error) || year < 1601 || year > 30827) {
    if (status) *status = kIllegalArgumentError;
    return {};
  }
  DateFormatter f = makeFormatter(locale_, dateStyle_, timeStyle_, pattern_, zone, zoneLength, status);
  if (!f) return {};
  UChar buffer[128];
  int32_t n = udat_format(f.get(), seconds, buffer, 128, nullptr, &error);
  std::u16string out;
  // n now holds the full length needed. The error has to be cleared, as ICU calls return at once
  // when handed a failure. Filling exactly n units leaves no room for a terminator, which ICU
  // reports as a warning, not a failure.
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(size_t(n));
    error = U_ZERO_ERROR;
    udat_format(f.get(), seconds, reinterpret_cast<UChar*>(out.data()), n, nullptr, &error);
  } else {
    out.assign(reinterpret_cast<const char16_t*>(buffer), size_t(n));
  }
  if (U_FAILURE(error)) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  if (status) *status = kNoError;
  return out;
}

std::vector<std::u16string> DateTimeFormatEngine::names(NameKind kind, int32_t* status) const {
  UDateFormatSymbolType type = UDAT_MONTHS;
  switch (kind) {
    case kMonthNames: type = UDAT_MONTHS; break;
    case kStandaloneMonthNames: type = UDAT_STANDALONE_MONTHS; break;
    case kShortMonthNames: type = UDAT_SHORT_MONTHS; break;
    case kWeekdayNames: type = UDAT_WEEKDAYS; break;
    case kShortWeekdayNames: type = UDAT_SHORT_WEEKDAYS; break;
    case kVeryShortStandaloneWeekdayNames: type = UDAT_STANDALONE_NARROW_WEEKDAYS; break;
  }
  std::vector<std::u16string> out;
  DateFormatter f = makeFormatter(locale_, dateStyle_, timeStyle_, pattern_, nullptr, -1, status);
  if (!f) return out;
  int32_t count = udat_countSymbols(f.get(), type);
  // Relies on the order of NameKind: the weekday kinds are numbered from kWeekdayNames up, after
  // the month kinds.
  bool weekdays = kind >= kWeekdayNames;
  // The platform's weekday lists start with an empty entry (its days count from 1).
  for (int32_t i = weekdays ? 1 : 0; i < count; ++i) {
    UChar buffer[64];
    UErrorCode error = U_ZERO_ERROR;
    int32_t n = udat_getSymbols(f.get(), type, i, buffer, 64, &error);
    std::u16string name;
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      name.resize(size_t(n));
      error = U_ZERO_ERROR;
      udat_getSymbols(f.get(), type, i, reinterpret_cast<UChar*>(name.data()), n, &error);
    } else {
      name.assign(reinterpret_cast<const char16_t*>(buffer), size_t(n));
    }
    // One failing entry discards the names gathered so far, so a caller gets a complete list or an
    // empty one.
    if (U_FAILURE(error)) {
      if (status) *status = kPlatformApiFailed;
      return {};
    }
    // Calendars with a leap month list a thirteenth name; the platform answers what it has.
    if (!(type == UDAT_MONTHS || type == UDAT_STANDALONE_MONTHS || type == UDAT_SHORT_MONTHS) || !name.empty()) {
      out.push_back(name);
    }
  }
  if (status) *status = kNoError;
  return out;
}

int32_t DateTimeFormatEngine::firstWeekday(int32_t* status) const {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UCalendar, CalendarCloser> calendar(ucal_open(nullptr, -1, locale_.c_str(), UCAL_DEFAULT, &error));
  if (U_FAILURE(error)) {
    if (status) *status = kPlatformApiFailed;
    return 0;
  }
  if (status) *status = kNoError;
  // ICU numbers Sunday 1 and Monday 2, so Monday answers 1. The result indexes the weekday lists
  // from names, which start at Sunday too.
  return ucal_getAttribute(calendar.get(), UCAL_FIRST_DAY_OF_WEEK) - 1;
}

}  // namespace qz::services
