/*
 * Looks up single baseline coordinates in a `BASE` table and turns them, or the line metrics, into
 * one row for horizontal and one for vertical text. A lookup goes from axis to tag list, script
 * record, script values and coordinate, each offset counting from the structure that holds it. A
 * nonzero status ends a lookup, and computeBaselines passes one status to all of its lookups, so
 * after a failure the later ones give 0 and the metrics fill in.
 */
#include "text/fonts/engine/Baseline.h"

namespace qz {

namespace {

void fail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleBaseline, kind);
}

constexpr uint32_t kTagDflt = tableTag("DFLT");

}  // namespace

// A result of 0 with *status still 0 means that the axis, tag, script or values are absent, which
// is no error.
int32_t BaseTable::value(EngineAllocator* /*allocator*/, EngineStatus* status, TableReader* reader, uint32_t script,
                         uint32_t baselineTag, bool vertical, int32_t* value) {
  *value = 0;
  if (reader == nullptr) {
    fail(status, 1, kEngineBadArgument);
    return 0;
  }
  if (*status != 0) return 0;
  if (reader->readU16(status, 0) != 1) {
    // A failed read keeps the status it already has; this one is for a version that was read and
    // is not 1.
    if (*status == 0) fail(status, 2, kEngineBadFontData);
    return 0;
  }
  uint32_t axis = reader->readU16(status, vertical ? 6 : 4);
  if (*status != 0 || axis == 0) return 0;
  // 1. The baseline's index in the tag list.
  uint32_t tagList = reader->readU16(status, axis);
  if (*status != 0 || tagList == 0) return 0;
  tagList += axis;
  uint32_t tagCount = reader->readU16(status, tagList);
  int64_t index = -1;
  for (uint32_t i = 0; i < tagCount && *status == 0; ++i) {
    if (reader->readU32(status, tagList + 2 + 4 * i) == baselineTag) {
      index = i;
      break;
    }
  }
  if (*status != 0 || index < 0) return 0;
  // 2. The script record: any first record answers 'DFLT'; else the exact tag, else the last 'DFLT' record.
  uint32_t scriptList = reader->readU16(status, axis + 2);
  if (*status != 0 || scriptList == 0) return 0;
  scriptList += axis;
  uint32_t scriptCount = reader->readU16(status, scriptList);
  uint32_t scriptOffset = 0;
  if (script == kTagDflt) {
    if (scriptCount > 0) scriptOffset = reader->readU16(status, scriptList + 6);
  } else {
    uint32_t fallback = 0;
    for (uint32_t i = 0; i < scriptCount && *status == 0; ++i) {
      // Records are six bytes, a tag and a 16-bit offset, after the 16-bit count: record 1 has its
      // tag at 8 and its offset at 12.
      uint32_t tag = reader->readU32(status, scriptList + 2 + 6 * i);
      uint32_t offset = reader->readU16(status, scriptList + 6 + 6 * i);
      if (tag == script) {
        scriptOffset = offset;
        break;
      }
      if (tag == kTagDflt) fallback = offset;
    }
    if (scriptOffset == 0) scriptOffset = fallback;
  }
  if (*status != 0 || scriptOffset == 0) return 0;
  uint32_t baseScript = scriptList + scriptOffset;
  // 3. The coordinate in the script's BaseValues.
  uint32_t values = reader->readU16(status, baseScript);
  if (*status != 0 || values == 0) return 0;
  values += baseScript;
  // Coordinates stand in the order of the tag list, so index 2 is read at values + 8.
  uint32_t coord = reader->readU16(status, values + 4 + 2 * static_cast<uint32_t>(index));
  if (*status != 0) return 0;
  if (coord == 0) {
    fail(status, 3, kEngineBadFontData);
    return 0;
  }
  coord += values;
  uint32_t format = reader->readU16(status, coord);
  if (*status != 0) return 0;
  // The result is 1 with *value 0, so computeBaselines takes 0 here instead of its metrics
  // fallback.
  if (format < 1 || format > 3) {
    fail(status, 4, kEngineBadFontData);
    return 1;
  }
  *value = reader->readS16(status, coord + 2);
  if (*status != 0) *value = 0;
  return 1;
}

void computeBaselines(EngineAllocator* allocator, EngineStatus* status, TableReader* base, int32_t ascender,
                      int32_t descender, uint32_t unitsPerEm, int32_t rows[2][kBaselineCount]) {
  const uint32_t dflt = kTagDflt;
  for (int row = 0; row < 2; ++row) {
    bool vertical = row == 1;
    int32_t* b = rows[row];
    // Without a table the vertical row is shifted to put the descent at 0: ascender 800 and
    // descender -200 give roman 200, ascent 1000, descent 0.
    int32_t roman = vertical ? -descender : 0;
    int32_t found = 0;
    if (base != nullptr && BaseTable::value(allocator, status, base, dflt, tableTag("romn"), vertical, &found) != 0)
      roman = found;
    int32_t ascent = ascender + roman;
    int32_t descent = descender + roman;
    int32_t top, bottom;
    if (base == nullptr) {
      top = ascender + roman;
      bottom = descent;
    } else {
      int32_t ideo = 0, idtp = 0;
      bool hasIdeo = BaseTable::value(allocator, status, base, dflt, tableTag("ideo"), vertical, &ideo) != 0;
      bool hasIdtp = BaseTable::value(allocator, status, base, dflt, tableTag("idtp"), vertical, &idtp) != 0;
      // A missing top is one em above the ideographic bottom: ideo -120 with 1000 units per em
      // gives top 880, bottom -120 and centre 380.
      top = hasIdtp ? idtp : hasIdeo ? static_cast<int32_t>(unitsPerEm) + ideo : ascent;
      bottom = hasIdeo ? ideo : descent;
    }
    b[kBaselineIdeographicTop] = top;
    b[kBaselineIdeographicBottom] = bottom;
    b[kBaselineIdeographicCentre] = (top + bottom) / 2;
    b[kBaselineRoman] = roman;
    b[kBaselineAscent] = ascent;
    b[kBaselineDescent] = descent;
  }
}

}  // namespace qz
