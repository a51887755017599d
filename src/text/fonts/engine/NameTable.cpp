/*
 * Reads strings out of a locked `name` table span and builds two answers on top: the font's family
 * names and the production-tool test. Record look-ups and walks share one header check, and each
 * string's bounds are tested just before its bytes are handed out, as pointers into the span.
 * Those pointers are used only between lockSpan and unlockSpan, so decoding, visitor calls and the
 * version test all happen while the lock is held. Family names go through up to three passes that
 * share one walk state, while the version test leaves its result in the font.
 */
#include "text/fonts/engine/NameTable.h"

#include <cstring>

#include "text/fonts/engine/EngineFont.h"

namespace qz {

namespace {

void fail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleName, kind);
}

// Table values are big-endian: the bytes 04 09 give 0x409 on any host.
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// Mac OS Roman 0x80-0xFF, with 0xDB as the currency sign, 0xBD as the ohm sign and 0xF0 in the private area.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xE0F0, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The header and record count, checked against the span. False (kind 7) when they do not fit.
bool header(const TableSpan* span, EngineStatus* status, uint32_t* count, uint32_t* stringOffset) {
  const uint8_t* p = span->pointer;
  // The fixed header takes 6 bytes: a version word, the record count and the string offset.
  if (p == nullptr || span->length <= 5) {
    fail(status, 1, kEngineBadFontData);
    return false;
  }
  *count = be16(p + 2);
  *stringOffset = be16(p + 4);
  // Each record takes 12 bytes, so a count of 2 needs a span of at least 30. Once this holds, the
  // record loops can read without further checks.
  if (span->length < 6 + 12 * static_cast<int64_t>(*count)) {
    fail(status, 2, kEngineBadFontData);
    return false;
  }
  return true;
}

}  // namespace

const uint8_t* NameTable::findRecord(const TableSpan* span, EngineStatus* status, uint32_t platform, uint32_t encoding,
                                     uint32_t language, uint32_t nameId, uint32_t* length) {
  // Null with a zero status means that no record matched; null with a status set means failure.
  // `length` is written only when a string is returned.
  if (*status != 0) return nullptr;
  uint32_t count, stringOffset;
  if (!header(span, status, &count, &stringOffset)) return nullptr;
  const uint8_t* p = span->pointer;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = p + 6 + 12 * i;
    if (be16(r) != platform || be16(r + 2) != encoding || be16(r + 4) != language || be16(r + 6) != nameId) continue;
    uint32_t len = be16(r + 8);
    // String offsets count from the string storage, which itself is placed from the table start.
    // With storage at 30, a record offset of 10 and a length of 8, the string covers bytes 40 to
    // 47 and the span must hold 48.
    int64_t start = int64_t{stringOffset} + be16(r + 10);
    if (start + len > span->length) {
      fail(status, 3, kEngineBadFontData);
      return nullptr;
    }
    *length = len;
    return p + start;
  }
  return nullptr;
}

int32_t NameTable::forEach(EngineStatus* status, const TableSpan* span, uint32_t nameId, RecordVisitor visitor,
                           void* context) {
  uint32_t count, stringOffset;
  // A failure gives 1, the same as a completed walk, so callers tell them apart by the status.
  if (*status != 0 || !header(span, status, &count, &stringOffset)) return 1;
  const uint8_t* p = span->pointer;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = p + 6 + 12 * i;
    uint32_t id = be16(r + 6);
    if (nameId != 0xFFFF && id != nameId) continue;
    uint32_t len = be16(r + 8);
    int64_t start = int64_t{stringOffset} + be16(r + 10);
    // Only records that pass the `nameId` test are checked. Visitor calls made before a bad record
    // was reached stand.
    if (start + len > span->length) {
      fail(status, 4, kEngineBadFontData);
      return 1;
    }
    if (visitor(be16(r), be16(r + 2), be16(r + 4), id, p + start, len, context) == 0) return 0;
  }
  return 1;
}

int32_t NameTable::decode(const uint8_t* bytes, int32_t length, bool isMacRoman, uint16_t* out, int32_t capacity) {
  if (isMacRoman) {
    if (length <= 0 || length > capacity) return length;
    for (int32_t i = 0; i < length; ++i) out[i] = bytes[i] < 128 ? bytes[i] : kMacRoman[bytes[i] - 128];
    return length;
  }
  // An odd last byte is dropped: 7 bytes give 3 units. Surrogates are copied as they are, without
  // pairing checks.
  int32_t count = length / 2;
  if (count > capacity || length < 2) return count;
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(be16(bytes + 2 * i));
  return count;
}

int32_t versionStringMarksProduction(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < 16) return 0;
  const char* s = reinterpret_cast<const char*>(bytes);
  auto startsAt = [&](uint32_t at, const char* text) {
    size_t n = std::strlen(text);
    // The order matters: `at <= length` comes first so that the unsigned `length - at` cannot
    // wrap.
    return at <= length && n <= length - at && std::memcmp(s + at, text, n) == 0;
  };
  auto findFrom = [&](uint32_t from, char c) -> int64_t {
    for (uint32_t i = from; i < length; ++i)
      if (s[i] == c) return i;
    return -1;
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Form one: "OTF<v>;PS <v>;Core 1.0.2x" or "...1.0.3x".
  if (startsAt(0, "OTF") && s[3] != ';') {
    int64_t first = findFrom(4, ';');
    if (first >= 0 && startsAt(static_cast<uint32_t>(first) + 1, "PS") && first + 3 < length && s[first + 3] != ';') {
      int64_t second = findFrom(static_cast<uint32_t>(first) + 4, ';');
      if (second >= 0 && startsAt(static_cast<uint32_t>(second) + 1, "Core 1.0.")) {
        // Skips the ';' and the nine characters of "Core 1.0.". In "OTF 1;PS 2;Core 1.0.25" the
        // semicolons are at 5 and 10, so `at` is 20, where '2' followed by the digit '5' gives 1.
        int64_t at = second + 10;
        if (at + 1 < length && (s[at] == '2' || s[at] == '3') && isDigit(s[at + 1])) return 1;
      }
    }
  }
  // Form two: "...Core...;<library marker>x".
  for (uint32_t c = 0; c + 4 <= length; ++c) {
    // The first "Core" decides alone: whatever follows it, the loop returns without trying a later
    // one.
    if (std::memcmp(s + c, "Core", 4) != 0) continue;
    if (c + 4 >= length) return 0;
    int64_t semi = findFrom(c + 4, ';');
    const uint32_t markerLength = sizeof(kProductionLibraryMarker) - 1;
    // The marker must directly follow the first ';' after "Core" and have at least one more byte
    // behind it. With that ';' at 20 the marker fills 21 to 31, so the length must be 33 or more.
    if (semi >= 0 && startsAt(static_cast<uint32_t>(semi) + 1, kProductionLibraryMarker) &&
        semi + 1 + markerLength < length)
      return 1;
    return 0;
  }
  return 0;
}

namespace {

constexpr int32_t kNameCapacity = 512;

// State carried across the passes: `delivered` holds back the Macintosh fallback, and the
// preferred identifiers keep the second pass from repeating the first one's name.
struct FamilyWalk {
  EngineStatus* status;
  EngineFont* font;
  FamilyNameVisitor visitor;
  void* context;
  bool delivered;
  bool hasPreferred;
  uint32_t preferredPlatform, preferredEncoding, preferredLanguage;
};

// Decodes and hands one name to the visitor. Names longer than the buffer are skipped.
int32_t deliverName(FamilyWalk* walk, const uint8_t* bytes, uint32_t length, bool macRoman) {
  // The text lives on this stack frame and gets no terminator, so a visitor must use the given
  // length and copy what it wants to keep.
  uint16_t text[kNameCapacity];
  int32_t units = NameTable::decode(bytes, static_cast<int32_t>(length), macRoman, text, kNameCapacity);
  // Returning before `delivered` is set means that a font whose Windows names are all too long
  // still gets its Macintosh name.
  if (units > kNameCapacity) return 1;
  walk->delivered = true;
  // Bit 0 of the style is bold and bit 1 italic, so a value of 3 passes 1 for both.
  uint32_t style = walk->font->macStyle;
  int32_t answer = walk->visitor(walk->context, text, units, static_cast<int32_t>(style & 1),
                                 static_cast<int32_t>((style >> 1) & 1), kNameCapacity);
  if (answer == 0 || answer == 1) return answer;
  setEngineStatus(walk->status, 10, kModuleName, kEngineBadArgument);
  return 1;
}

}  // namespace

int32_t enumerateFamilyNames(EngineStatus* status, EngineFont* font, FamilyNameVisitor visitor, void* context) {
  if (font == nullptr || font->nameReader == nullptr || visitor == nullptr) return 1;
  TableReader* reader = font->nameReader;
  TableSpan span{};
  span.length = -1;
  reader->lockSpan(status, &span);
  if (*status != 0) {
    // A failed lock may still have filled the span, so it is given back whenever `base` is set.
    if (span.base != nullptr) reader->unlockSpan(&span);
    return 1;
  }
  FamilyWalk walk{status, font, visitor, context, false, false, 0, 0, 0};
  int32_t result = 1;
  // 1. The preferred Windows English name first.
  for (uint32_t encoding : {1u, 0u}) {
    uint32_t length = 0;
    const uint8_t* bytes = NameTable::findRecord(&span, status, 3, encoding, 0x409, 1, &length);
    if (bytes == nullptr) continue;
    // Set before delivery, so a preferred name that is too long is not tried again below.
    walk.hasPreferred = true;
    walk.preferredPlatform = 3;
    walk.preferredEncoding = encoding;
    walk.preferredLanguage = 0x409;
    result = deliverName(&walk, bytes, length, false);
    break;
  }
  // 2. Every other Windows family name.
  if (result != 0 && *status == 0) {
    result = NameTable::forEach(
        status, &span, 1,
        [](uint32_t platform, uint32_t encoding, uint32_t language, uint32_t, const uint8_t* bytes, uint32_t length,
           void* ctx) -> int32_t {
          auto* w = static_cast<FamilyWalk*>(ctx);
          if (platform != 3 || encoding > 1) return 1;
          if (w->hasPreferred && platform == w->preferredPlatform && encoding == w->preferredEncoding &&
              language == w->preferredLanguage)
            return 1;
          return deliverName(w, bytes, length, false);
        },
        &walk);
  }
  // 3. The Macintosh Roman name only when nothing else was delivered.
  if (result != 0 && !walk.delivered && *status == 0) {
    uint32_t length = 0;
    const uint8_t* bytes = NameTable::findRecord(&span, status, 1, 0, 0, 1, &length);
    if (bytes != nullptr) result = deliverName(&walk, bytes, length, true);
  }
  reader->unlockSpan(&span);
  return result;
}

int32_t isProductionMarked(EngineFont* font) {
  if (font == nullptr) return 0;
  // Any value other than 0 or 1 means the test has not been run for this font yet.
  if (font->productionMarker == 0 || font->productionMarker == 1) return font->productionMarker;
  int32_t answer = 0;
  if (TableReader* reader = font->nameReader) {
    EngineStatus local = 0;
    TableSpan span{};
    span.length = -1;
    reader->lockSpan(&local, &span);
    uint32_t length = 0;
    const uint8_t* bytes = local == 0 ? NameTable::findRecord(&span, &local, 1, 0, 0, 5, &length) : nullptr;
    if (bytes != nullptr && local == 0) answer = versionStringMarksProduction(bytes, length);
    if (span.base != nullptr) reader->unlockSpan(&span);
  }
  // A missing reader, a failed lock or an absent version string also stores 0, so none of them is
  // tried again.
  font->productionMarker = answer;
  return answer;
}

}  // namespace qz
