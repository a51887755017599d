#pragma once
// The text engine's small locale table: language, region, direction and
// casing flags, and the OpenType language-system tag of each row.

#include <cstdint>

namespace qz::textengine {

struct LocaleRow {
  char language[4];  ///< Up to 3 letters, NUL-padded; empty for the root row.
  char region[3];    ///< Up to 2 letters, NUL-padded.
  uint8_t flags;     ///< LocaleFlags.
  uint32_t openTypeTag;
};

enum LocaleFlags : uint8_t { kLocaleRightToLeft = 1, kLocaleTurkic = 2 };

/// The whole table; row 0 is the root locale.
const LocaleRow* localeRows(int32_t* count);
/// The row of a name such as en, en_US or zh-Hant-TW; the root row when none matches.
const LocaleRow* findLocale(const char* name, int32_t length);
const LocaleRow* lookupLocale(const char* language, int32_t languageLength, const char* region,
                              int32_t regionLength);
/// Language row for a row with a region, root for a language row, null for root.
const LocaleRow* parentLocale(const LocaleRow* row);
/// The row's tag, or "dflt" for null.
uint32_t openTypeLanguageTag(const LocaleRow* row);
bool isTurkicLocale(const LocaleRow* row);

}  // namespace qz::textengine
