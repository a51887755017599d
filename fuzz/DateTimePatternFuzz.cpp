// Date and time patterns as script gives them to DateTimeFormatter.setDateTimePattern: checked, shortened and
// closed by our rules, then handed to the platform's date formatter, which formats a few moments with them. The
// first byte picks the locale (low three bits) and UTC or local time (bit 3); the rest is the pattern in UTF-16,
// little-endian.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/globalization/DateTimeFormat.h"

using namespace qz::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1025) return -1;
  static const char* const kLocales[] = {"en-US", "de-DE", "ar-EG", "fa-IR", "ja-JP@calendar=japanese", "th-TH",
                                         "zh-Hans-CN", "he-IL@calendar=hebrew"};
  std::u16string pattern;
  for (size_t i = 1; i + 1 < size; i += 2) pattern += char16_t(data[i] | (data[i + 1] << 8));
  DateTimeFormatEngine engine;
  int32_t status = kNoError;
  if (!engine.init(kLocales[data[0] & 7], DateTimeFormatEngine::kLong, DateTimeFormatEngine::kShort, &status)) {
    return 0;
  }
  status = kNoError;
  engine.setDateTimePattern(pattern, &status);
  std::u16string stored = engine.dateTimePattern(&status);
  if (stored.size() > 256) std::abort();
  if (engine.dateStyle() == DateTimeFormatEngine::kCustom) {
    // What the engine keeps has every quote closed.
    size_t quotes = 0;
    for (char16_t c : stored) quotes += c == u'\'';
    if (quotes % 2 != 0) std::abort();
  }
  const bool utc = data[0] & 8;
  for (double moment : {0.0, 1614834367123.0, -11670000000000.0, 8.64e15}) {
    status = kNoError;
    engine.format(moment, utc, &status);
  }
  engine.names(DateTimeFormatEngine::kStandaloneMonthNames, &status);
  engine.firstWeekday(&status);
  return 0;
}
