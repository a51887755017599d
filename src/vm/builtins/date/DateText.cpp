// The seven text forms of Date and its parser. Both are written for the
// shapes the class prints itself: every form with a date parses again.
#include <cmath>
#include <cstring>

#include "vm/builtins/date/DateTime.h"
#include "vm/core/String.h"

namespace qz {

namespace {

// Turns a time value into text by filling one of seven templates, and reads such text back.
// Formatting splits the time into fields, lines them up in the order the chosen template consumes
// them and hands both to formatDateFields. Parsing walks the text once, token by token: it
// classifies a number by the punctuation around it and by the fields already filled, and gives NaN
// at the first token it cannot place.
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kWeekDayNames[] = "SunMonTueWedThuFriSat";
// 0..11 months, 12..18 week days, 19 GMT, 20 UTC.
constexpr char kParserWords[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
constexpr int32_t kParserWordCount = 21;

// Indexed by kind. Each code takes the next field, so a template and its case in formatDateUnits
// must change together.
constexpr const char* kTemplates[7] = {
    "%3 %3 %d %2:%2:%2 GMT%c%2%2 %d",  // toString
    "%3 %3 %d %d",                     // toDateString
    "%2:%2:%2 GMT%c%2%2",              // toTimeString
    "%3 %3 %d %d %2:%2:%2 %cM",        // toLocaleString
    "%3 %3 %d %d",                     // toLocaleDateString
    "%2:%2:%2 %cM",                    // toLocaleTimeString
    "%3 %3 %d %2:%2:%2 %d UTC",        // toUTCString
};

// One field of a template: a number, a three-letter name or one character.
struct Field {
  int32_t number;
  // Points into the packed name tables, where no terminator follows the three letters, so it needs
  // code 3 and not s.
  const char* name;
  char letter;
};

// Writes `format` with `fields` in order into `out` (NUL-terminated);
// returns the length. `out` holds kDateTextCapacity units.
int32_t formatDateFields(char16_t* out, const char* format, const Field* fields, int32_t fieldCount) {
  int32_t n = 0;
  int32_t f = 0;
  const int32_t limit = kDateTextCapacity - 1;
  auto put = [&](char16_t u) {
    if (n < limit) out[n++] = u;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      put(char16_t(*p));
      continue;
    }
    const char code = *++p;
    // A lone % at the end must stop here, or the loop would step past the terminator.
    if (code == 0) break;
    if (f >= fieldCount) continue;
    const Field& field = fields[f];
    switch (code) {
      case '2':
        put(char16_t('0' + (field.number / 10) % 10));
        put(char16_t('0' + field.number % 10));
        ++f;
        break;
      case '3':
        for (int32_t k = 0; k < 3; ++k) put(char16_t(field.name[k]));
        ++f;
        break;
      case 'c':
        put(char16_t(field.letter));
        ++f;
        break;
      case 'd': {
        char digits[16];
        // Widened so that the lowest int32 can be negated. Digits come out last first and are
        // written in reverse.
        int64_t v = field.number;
        bool negative = v < 0;
        if (negative) v = -v;
        int32_t k = 0;
        do {
          digits[k++] = char('0' + v % 10);
          v /= 10;
        } while (v != 0);
        if (negative) put(u'-');
        while (k > 0) put(char16_t(digits[--k]));
        ++f;
        break;
      }
      case 's':
        for (const char* s = field.name; s && *s; ++s) put(char16_t(*s));
        ++f;
        break;
      default:
        break;  // unknown codes write nothing and take no field
    }
  }
  out[n] = 0;
  return n;
}

bool isDigit(char16_t u) { return u >= u'0' && u <= u'9'; }
bool isAsciiLetter(char16_t u) { return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'); }

}  // namespace

int32_t formatDateUnits(double t, int32_t kind, char16_t* out) {
  static constexpr char16_t kInvalid[] = u"Invalid Date";
  if (std::isnan(t)) {
    std::memcpy(out, kInvalid, sizeof kInvalid);
    return 12;
  }
  out[0] = 0;
  if (kind < 0 || kind > 6) return 0;
  const double local = kind == kDateTextUtc ? t : localTimeFromUtc(t);
  if (!std::isfinite(local)) return 0;  // only values set from outside the time-value range
  const int32_t year = yearFromTime(local);
  const int32_t month = monthFromTime(local);
  // Day 0 was a Thursday, index 4 in the Sunday-first table. Day -5 gives -1 and, after adding 7,
  // Saturday.
  const double weekDayValue = std::fmod(std::floor(local / kMsPerDay) + 4, 7);
  const int32_t weekDay = int32_t(weekDayValue < 0 ? weekDayValue + 7 : weekDayValue);
  if (month < 0 || month > 11 || weekDay < 0 || weekDay > 6) return 0;
  const int32_t date = dateFromTime(local);
  const int32_t hours = int32_t(hoursFromTime(local));
  const int32_t minutes = int32_t(minutesFromTime(local));
  const int32_t seconds = int32_t(secondsFromTime(local));

  // The offset is whatever local time differs from t by, daylight saving included. At -210 minutes
  // it becomes a minus sign, 3 and 30, printed as GMT-0330.
  const double offsetValue = kind == kDateTextUtc ? 0 : std::trunc((local - t) / kMsPerMinute);
  const char sign = offsetValue < 0 ? '-' : '+';
  const double absOffset = std::fabs(offsetValue);
  const int32_t offsetHours = absOffset <= 1440 ? int32_t(absOffset) / 60 : 0;
  const int32_t offsetMinutes = absOffset <= 1440 ? int32_t(absOffset) % 60 : 0;
  const int32_t hour12 = hours % 12 == 0 ? 12 : hours % 12;
  const char meridiem = hours < 12 ? 'A' : 'P';

  const char* wd = kWeekDayNames + 3 * weekDay;
  const char* mo = kMonthNames + 3 * month;
  Field fields[12];
  int32_t n = 0;
  auto num = [&](int32_t v) { fields[n++] = Field{v, nullptr, 0}; };
  auto name = [&](const char* s) { fields[n++] = Field{0, s, 0}; };
  auto letter = [&](char c) { fields[n++] = Field{0, nullptr, c}; };
  switch (kind) {
    case kDateTextFull:
      name(wd), name(mo), num(date), num(hours), num(minutes), num(seconds);
      letter(sign), num(offsetHours), num(offsetMinutes), num(year);
      break;
    case kDateTextDate:
    case kDateTextLocaleDate:
      name(wd), name(mo), num(date), num(year);
      break;
    case kDateTextTime:
      num(hours), num(minutes), num(seconds), letter(sign), num(offsetHours), num(offsetMinutes);
      break;
    case kDateTextLocale:
      name(wd), name(mo), num(date), num(year), num(hour12), num(minutes), num(seconds), letter(meridiem);
      break;
    case kDateTextLocaleTime:
      num(hour12), num(minutes), num(seconds), letter(meridiem);
      break;
    case kDateTextUtc:
    default:
      name(wd), name(mo), num(date), num(hours), num(minutes), num(seconds), num(year);
      break;
  }
  return formatDateFields(out, kTemplates[kind], fields, n);
}

String* formatDateText(VmCore* core, double t, int32_t kind) {
  char16_t buffer[kDateTextCapacity];
  int32_t length = formatDateUnits(t, kind, buffer);
  return String::fromUtf16(core, buffer, length);
}

double parseDateUnits(const char16_t* s, int32_t length) {
  if (length <= 0) return NAN;
  // -1 means not read yet, which later steps use to tell what a number is for.
  double year = -1, month = -1, date = -1, hour = -1, minute = -1, second = -1;
  double offset = -1;  // minutes to add to the local reading to reach UTC
  bool hasOffset = false;
  char16_t sep = 0;
  int32_t i = 0;
  while (i < length) {
    const char16_t ch = s[i];
    // 1. Blanks, commas and dashes separate; a dash before digits is a sign.
    if (ch < u'!' || ch == u',' || ch == u'-') {
      if (ch == u'-' && i + 1 < length && isDigit(s[i + 1])) sep = u'-';
      ++i;
      continue;
    }
    // 2. Punctuation that qualifies the next number.
    if (ch == u'+' || ch == u'/' || ch == u':') {
      sep = ch;
      ++i;
      continue;
    }
    // 3. A number, classified by what came before and what follows.
    if (isDigit(ch)) {
      double v = 0;
      while (i < length && isDigit(s[i])) v = v * 10 + (s[i++] - u'0');
      const char16_t term = i < length ? s[i] : u' ';
      const bool termBlank = term < u'!';
      const bool yearTerm = termBlank || term == u'/' || term == u',';
      if (sep == u'-' || sep == u'+') {
        // An offset of 0 may be replaced, so UTC+3 is accepted; after +2 another signed number is
        // refused.
        if (hasOffset && offset != 0) return NAN;
        // Below 24 the number is whole hours, otherwise hhmm: 3 gives 180 and 530 gives 30 + 300 =
        // 330. A plus sign negates it, since local clocks there are ahead of UTC.
        const double m = v < 24 ? v * 60 : std::fmod(v, 100) + std::floor(v / 100) * 60;
        offset = sep == u'+' ? -m : m;
        hasOffset = true;
      } else if (v >= 70) {
        // An unsigned number of 70 or more is taken as a year, and 99 means 1999. It must end at a
        // blank, slash, comma or the end of the text, so 2020-01-15 is refused.
        if (year >= 0 || !yearTerm) return NAN;
        year = v < 100 ? v + 1900 : v;
      } else if (sep == u'/' && month >= 0 && date >= 0 && year < 0) {
        if (!yearTerm) return NAN;
        // The last part of month/day/year may be below 70: 1/2/05 is 2 January 1905.
        year = v < 100 ? v + 1900 : v;
      } else if (term == u'/') {
        // The month comes first and is stored from 0. In 2020/1/15 the year is already taken, so 1
        // is the month and 15, with no slash after it, is left to the bare-number case as the day.
        if (month < 0) {
          month = v - 1;
        } else {
          if (date >= 0) return NAN;
          date = v;
        }
      } else if (term == u':') {
        if (hour < 0) {
          hour = v;
        } else {
          if (minute >= 0) return NAN;
          minute = v;
        }
      } else if (termBlank || term == u'-' || term == u',') {
        // Once an hour is read, the next bare number is the minute, then the second; with no clock
        // begun, or a full one, it is the day.
        if (hour >= 0 && minute < 0) {
          minute = v;
        } else if (minute >= 0 && second < 0) {
          second = v;
        } else {
          if (date >= 0) return NAN;
          date = v;
        }
      } else {
        // A number that runs straight into a letter, as in 5Jan, ends up here.
        return NAN;
      }
      sep = 0;
      continue;
    }
    // 4. A word: two or three ASCII letters.
    const int32_t start = i;
    ++i;
    while (i < length && isAsciiLetter(s[i])) ++i;
    const int32_t n = i - start;
    // The first character was stepped over unchecked so that the loop advances, and is tested
    // here. One-letter words and full month names are refused.
    if (n < 2 || n > 3 || !isAsciiLetter(ch)) return NAN;
    if (n == 2) {
      const char16_t a = s[start], b = s[start + 1];
      if (b != u'M' || (a != u'A' && a != u'P')) return NAN;
      // The marker needs its hour before it. 12 AM becomes 0, 12 PM stays 12 and 5 PM becomes 17.
      if (hour < 0 || hour > 12) return NAN;
      if (a == u'A') {
        if (hour == 12) hour = 0;
      } else if (hour < 12) {
        hour += 12;
      }
    } else {
      int32_t k = 0;
      while (k < kParserWordCount && !(kParserWords[3 * k] == s[start] && kParserWords[3 * k + 1] == s[start + 1] &&
                                       kParserWords[3 * k + 2] == s[start + 2])) {
        ++k;
      }
      if (k == kParserWordCount) return NAN;
      // Week days and GMT pass without effect: the day is not compared with the date, and the
      // signed number after GMT carries the offset.
      if (k < 12) {
        month = k;
      } else if (k == 20) {
        offset = 0;
        hasOffset = true;
      }
    }
    sep = 0;
  }
  // 5. A date needs its year, month and day; the clock defaults to 0.
  if (year < 0 || month < 0 || date < 0) return NAN;
  // Only presence was checked, not range: day 32 of January becomes 1 February in
  // composeDateValue.
  const double h = hour < 0 ? 0 : hour, mi = minute < 0 ? 0 : minute, sec = second < 0 ? 0 : second;
  if (!hasOffset) return composeDateValue(false, year, month, date, h, mi, sec, 0);
  // The fields are composed as if they were UTC and then shifted: 12:00 GMT+0200 has offset -120
  // and gives 10:00 UTC.
  return composeDateValue(true, year, month, date, h, mi, sec, 0) + offset * kMsPerMinute;
}

double parseDateString(String* text) {
  if (!text) return NAN;
  Utf16StringCopy copy(text);
  return parseDateUnits(copy.units(), copy.length());
}

}  // namespace qz
