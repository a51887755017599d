// Locale identifiers as script gives them: parsed into a record, every component, keyword and fallback read
// through the size protocol, matched against itself and resolved against the platform's locales. The first
// input byte picks the service; the rest is the identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/globalization/LocaleResolution.h"

using namespace qz::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 tells libFuzzer to keep the input out of its corpus.
  if (size < 1 || size > 1024) return -1;
  // The null entry is a real choice: a first byte of 7 gives 7 % 4 = 3, so matching and resolution
  // also run with no service named.
  static const char* const kServices[] = {kCollationService, kNumberFormatService, kCalendarService, nullptr};
  const char* service = kServices[data[0] % 4];
  std::string id(reinterpret_cast<const char*>(data + 1), size - 1);
  // Cuts at the first NUL, so the bytes "en\0US" become "en"; with no NUL, find gives npos and the
  // whole text stays.
  id = id.substr(0, id.find('\0'));
  int32_t status = kNoError;
  auto record = LocaleIdRecord::create(id.c_str(), &status);
  // Creation must succeed for whatever bytes come, an empty identifier included, since a one-byte
  // input leaves no text.
  if (!record || status != kNoError) std::abort();
  if (record->text().size() >= LocaleIdRecord::kTextSize) std::abort();
  for (int kind = 0; kind <= 6; ++kind) {
    status = kNoError;
    // The measuring call counts the terminator, so an empty component still needs 1 byte and "en"
    // needs 3. Its status runs on into the filling call and must still be kNoError after it.
    size_t needed = LocaleIdRecord::getComponent(record.get(), kind, nullptr, 0, &status);
    // Filled with a non-zero byte so that a terminator left unwritten or misplaced shows up in the
    // strlen check.
    std::string buffer(needed, '\x7f');
    if (LocaleIdRecord::getComponent(record.get(), kind, buffer.data(), needed, &status) != needed) std::abort();
    if (std::strlen(buffer.c_str()) + 1 != needed || status != kNoError) std::abort();
  }
  char small[6];
  status = kNoError;
  LocaleIdRecord::scriptWithFallback(record.get(), small, sizeof small, &status);
  LocaleIdRecord::regionWithFallback(record.get(), small, sizeof small, &status);
  status = kNoError;
  int keywords = LocaleIdRecord::countKeywords(record.get(), &status);
  // Runs one index past the last keyword on purpose: finding nothing there is accepted, while
  // below the count the only excuse is a name too long for its 32 bytes.
  for (int i = 0; i <= keywords; ++i) {
    char name[32];
    char value[32];
    status = kNoError;
    if (LocaleIdRecord::getKeyword(record.get(), i, name, sizeof name, &status) > 0) {
      LocaleIdRecord::getKeywordValue(record.get(), name, value, sizeof value, &status);
    } else if (i < keywords && status != kBufferOverflowError) {
      std::abort();
    }
  }
  int orientation = LocaleIdRecord::characterOrientation(record.get(), &status);
  if (status != kNoError || (orientation != 1 && orientation != 2 && orientation != 4)) std::abort();
  if (matchScore(*record, *record, service) < 0) std::abort();
  status = kNoError;
  LocaleResolution resolution;
  if (!resolution.init(record.get(), service, &status)) std::abort();
  if (resolution.actual()->text().size() >= LocaleIdRecord::kTextSize) std::abort();
  return 0;
}
