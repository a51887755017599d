/*
 * Finds the table row that fits a locale name and answers questions about that row. A name is cut
 * into language and region, the pair is looked up without regard to ASCII case, and row 0 stands
 * in when nothing fits. Rows are handed out as pointers into one constant table, and parentLocale
 * tells the root by its address.
 */
#include "text/engine/unicode/Locale.h"

#include <cstring>

namespace qz::textengine {
namespace {

constexpr uint32_t tag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

const LocaleRow kRows[] = {
#include "text/engine/unicode/LocaleRows.inc"
};
constexpr int32_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == 144);

bool isSeparator(char c) { return c == '-' || c == '_'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Compares a subtag with a NUL-padded field, letters without case.
bool sameField(const char* field, int32_t fieldSize, const char* text, int32_t length) {
  // The field must keep room for its closing NUL, so three characters never match the three-byte
  // region. The check after the loop keeps en from matching a longer field such as eng.
  if (length >= fieldSize) return false;
  for (int32_t i = 0; i < length; ++i) {
    char a = field[i], b = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return field[length] == '\0';
}

}  // namespace

const LocaleRow* localeRows(int32_t* count) {
  if (count != nullptr) *count = kRowCount;
  return kRows;
}

const LocaleRow* lookupLocale(const char* language, int32_t languageLength, const char* region,
                              int32_t regionLength) {
  // The walk runs backwards and a matching row without region ends it, so a language's region rows
  // must stand after its plain row in the table to be reached.
  for (int32_t i = kRowCount - 1; i > 0; --i) {
    const LocaleRow& row = kRows[i];
    if (!sameField(row.language, 4, language, languageLength)) continue;
    if (row.region[0] == '\0') return &row;
    if (regionLength > 0 && sameField(row.region, 3, region, regionLength)) return &row;
  }
  return &kRows[0];
}

const LocaleRow* findLocale(const char* name, int32_t length) {
  if (name == nullptr) return &kRows[0];
  auto subtagEnd = [&](int32_t from) {
    while (from < length && name[from] != '\0' && !isSeparator(name[from])) ++from;
    return from;
  };
  // 1. The language runs to the first separator or NUL.
  int32_t languageEnd = subtagEnd(0);
  int32_t p = languageEnd;
  const char* region = nullptr;
  int32_t regionLength = 0;
  if (p < length && isSeparator(name[p])) {
    // 2. A four-letter script subtag is passed over.
    int32_t start = p + 1, end = subtagEnd(start);
    // In zh-Hant-TW the script spans 3 to 7 and the region 8 to 10; in zh-Hant start meets end,
    // which leaves no region. Four characters with a digit among them count as neither.
    bool script = end - start == 4;
    for (int32_t i = start; script && i < end; ++i) script = isLetter(name[i]);
    if (script) {
      p = end;
      if (p < length && isSeparator(name[p])) {
        start = p + 1;
        end = subtagEnd(start);
      } else {
        start = end;
      }
    }
    // 3. Then a region of two or three letters.
    if (end - start == 2 || end - start == 3) {
      region = name + start;
      regionLength = end - start;
    }
  }
  return lookupLocale(name, languageEnd, region, regionLength);
}

const LocaleRow* parentLocale(const LocaleRow* row) {
  if (row == nullptr || row == &kRows[0]) return nullptr;
  if (row->region[0] == '\0') return &kRows[0];
  // Without a region the lookup can settle only on the language's plain row or the root.
  return lookupLocale(row->language, static_cast<int32_t>(strnlen(row->language, 4)), nullptr, 0);
}

uint32_t openTypeLanguageTag(const LocaleRow* row) { return row != nullptr ? row->openTypeTag : tag("dflt"); }

bool isTurkicLocale(const LocaleRow* row) { return row != nullptr && (row->flags & kLocaleTurkic) != 0; }

}  // namespace qz::textengine
