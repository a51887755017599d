/*
 * Opens a TrueType font for glyph loading and derives its scaling for each requested size. Opening
 * locks the tables, reads the limits from `maxp` and uses them to carve one zeroed block into the
 * interpreter's and glyph zone's arrays. Size setup needs that block and the opened stage, and
 * takes its oversampling factors from options that configureTtOptions has filled in. The first
 * setup also runs the font program; every setup leaves the control value program pending for the
 * glyph load. Closing releases everything and zeroes the record.
 */
#include "text/fonts/engine/internal/TtFont.h"

#include <cstring>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/internal/TtGlyph.h"

namespace qz {

namespace {

// Limits only the glyph part that carveBlocks measures; storage, definitions, control values and
// the twilight zone are not counted.
constexpr uint32_t kMaxGlyphBlockBytes = 512000;
constexpr Fixed kCompensationParameter = 92682;

// Same order as TtTableIndex and the `readers` list in openTrueTypeFont; the three are matched by
// index, so a table added to one must be added to all.
constexpr uint32_t kTableTags[kTtTableCount] = {tableTag("loca"), tableTag("maxp"), tableTag("cvt "), tableTag("prep"),
                                                tableTag("glyf"), tableTag("fpgm"), tableTag("hdmx")};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Carves arrays out of one block: a first pass with a null base only measures.
struct Carver {
  uint8_t* base;
  uint64_t used;
  template <typename T>
  T* take(uint64_t count) {
    // Rounds up to a multiple of 8 so that an array of wider elements may follow one of bytes: 13
    // used bytes become (13 + 7) & ~7 = 16.
    used = (used + 7) & ~uint64_t{7};
    T* p = base == nullptr ? nullptr : reinterpret_cast<T*>(base + used);
    used += count * sizeof(T);
    return p;
  }
};

void carveZone(Carver* c, TtZone* zone, uint32_t points, uint32_t contours) {
  zone->curX = c->take<F26Dot6>(points);
  zone->curY = c->take<F26Dot6>(points);
  zone->orgX = c->take<F26Dot6>(points);
  zone->orgY = c->take<F26Dot6>(points);
  zone->unscaledX = c->take<int32_t>(points);
  zone->unscaledY = c->take<int32_t>(points);
  zone->onCurve = c->take<uint8_t>(points);
  zone->touch = c->take<uint8_t>(points);
  zone->contourStarts = c->take<uint16_t>(contours);
  zone->contourEnds = c->take<uint16_t>(contours);
  zone->contourFlags = c->take<uint8_t>(contours);
  zone->contourCount = 0;
  // The capacity can reach 0xFFF7 + 9 = 0x10000, which would wrap to 0 in 16 bits, so it is held
  // at 0xFFFF.
  zone->pointCount = static_cast<uint16_t>(points > 0xFFFF ? 0xFFFF : points);
}

// Lays out every array; returns the glyph part's size through `glyphBytes`.
void carveBlocks(Carver* c, TtFontInfo* info, uint64_t* glyphBytes) {
  // Runs once to measure and once to assign, so sizes and order must depend only on fields that
  // stay the same between the passes. The measuring pass leaves every array pointer in `info`
  // null.
  const TtMaxProfile& m = info->maxp;
  info->storage = c->take<int32_t>(m.maxStorage);
  info->functionDefs = c->take<TtFunctionDef>(m.maxFunctionDefs);
  info->instructionDefs = c->take<TtInstructionDef>(m.maxInstructionDefs);
  info->cvt = c->take<F26Dot6>(info->cvtLength);
  carveZone(c, &info->twilight, m.maxTwilightPoints, 1);
  const uint64_t sizeEnd = c->used;
  carveZone(c, &info->glyphZone, info->pointCapacity, info->contourCapacity);
  info->nodes = c->take<TtGlyphNode>(info->levelCount);
  info->stack = c->take<int32_t>(m.maxStackElements > 0 ? m.maxStackElements : 1);
  *glyphBytes = c->used - sizeEnd + 4;
}

}  // namespace

int32_t configureTtOptions(TtGlyphOptions* o, int32_t renderMode) {
  switch (renderMode) {
    case 0:
      o->renderingMode = kTtModeMono, o->subdivision = 1, o->divisor = 1, o->verticalDivisor = 1;
      break;
    case 1:
      o->renderingMode = kTtModeGray, o->subdivision = 8, o->divisor = 1, o->verticalDivisor = 4;
      break;
    case 2:
      o->renderingMode = kTtModeGray, o->subdivision = 6, o->divisor = 1, o->verticalDivisor = 3;
      break;
    // An unlisted mode keeps the caller's own fields, which must then pass the checks below.
    default:
      break;
  }
  bool ok = false;
  for (uint16_t s : {1, 2, 3, 4, 6, 8, 9, 10, 16}) ok |= o->subdivision == s;
  ok &= o->renderingMode == kTtModeMono || o->renderingMode == kTtModeGray;
  // Rejecting zero divisors here protects the divisions below, and divisor <= subdivision keeps
  // both factors at 1 or more.
  ok &= o->divisor >= 1 && o->verticalDivisor >= 1 && o->divisor <= o->subdivision &&
        o->verticalDivisor <= o->subdivision;
  if (!ok) return kTtLoadBadConfiguration;
  uint16_t x = o->subdivision / o->divisor;
  uint16_t y = o->subdivision / o->verticalDivisor;
  o->maxFactor = x > y ? x : y;
  // Only the axis with the larger factor stays oversampled, x on a tie. Gray gives x = 8 / 1 = 8
  // and y = 8 / 4 = 2, which ends as 8 by 1; mode 2 gives 6 and 2, which ends as 6 by 1.
  if (y <= x)
    y = 1;
  else
    x = 1;
  o->xFactor = x;
  o->yFactor = y;
  return 0;
}

int32_t openTrueTypeFont(TtFontInfo* info, EngineAllocator* allocator, EngineFont* font) {
  std::memset(static_cast<void*>(info), 0, sizeof(*info));
  info->allocator = allocator;
  info->font = font;
  info->glyph = 0xFFFF;
  TableReader* readers[kTtTableCount] = {locaTable(font), maxpTable(font), cvtTable(font), prepTable(font),
                                         glyfTable(font), fpgmTable(font), hdmxTable(font)};
  for (int32_t i = 0; i < kTtTableCount; ++i) {
    info->readers[i] = readers[i];
    // A missing or mismatched table counts as absent: null reader, length 0. The code below relies
    // on the length, not on the pointer.
    if (readers[i] == nullptr || readers[i]->tag != kTableTags[i]) {
      info->readers[i] = nullptr;
      continue;
    }
    EngineStatus status = 0;
    TableSpan& span = info->spans[i];
    span.length = -1;
    span.offset = 0;
    readers[i]->lockSpan(&status, &span);
    if (status != 0 || span.pointer == nullptr) {
      // Only running out of memory ends the opening; any other lock failure makes the table
      // absent. `info->allocator` is already set because closeTrueTypeFont needs it.
      if (engineStatusKind(status) == kEngineOutOfMemory) {
        closeTrueTypeFont(info);
        return kTtLoadMemory;
      }
      span = TableSpan{};
      info->readers[i] = nullptr;
      continue;
    }
    info->lengths[i] = static_cast<uint32_t>(span.length);
  }
  info->unitsPerEm = unitsPerEm(font);
  if (info->unitsPerEm < 16 || info->unitsPerEm > 16384) return ttGlyphCode(TtGlyphError::BadUnitsPerEm);
  info->indexToLocFormat = indexToLocFormatOf(font);
  info->forcesIntegerPpem = forcesIntegerPpem(font);
  const LineMetrics lm = lineMetrics(font);
  info->ascender = lm.ascender;
  info->descender = lm.descender;
  info->hheaDescender = hheaDescenderOf(font);

  // 32 bytes are the 4-byte version and the fourteen 16-bit fields read below. An absent table has
  // length 0 and stops here too, before its null pointer is read.
  if (info->lengths[kTtMaxp] < 32) return ttGlyphCode(TtGlyphError::TableTooShort);
  const uint8_t* m = info->spans[kTtMaxp].pointer;
  TtMaxProfile& p = info->maxp;
  p.version = (uint32_t{be16(m)} << 16) | be16(m + 2);
  // Listed in the order the values have in the table, since entry i is read from byte 4 + 2 * i.
  uint16_t* fields[] = {&p.numGlyphs,
                        &p.maxPoints,
                        &p.maxContours,
                        &p.maxCompositePoints,
                        &p.maxCompositeContours,
                        &p.maxZones,
                        &p.maxTwilightPoints,
                        &p.maxStorage,
                        &p.maxFunctionDefs,
                        &p.maxInstructionDefs,
                        &p.maxStackElements,
                        &p.maxSizeOfInstructions,
                        &p.maxComponentElements,
                        &p.maxComponentDepth};
  for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) *fields[i] = be16(m + 4 + 2 * i);
  if (p.maxPoints > 0xFFF7 || p.maxCompositePoints > 0xFFF7 || p.maxContours >= 0x8000 ||
      p.maxCompositeContours >= 0x8000) {
    return ttGlyphCode(TtGlyphError::BadFontData);
  }
  const uint32_t cvtBytes = info->lengths[kTtCvt];
  // A control value takes two bytes, so an odd last byte is dropped. A table with more than 65535
  // values counts as having none instead of being cut short.
  info->cvtLength = static_cast<uint16_t>(cvtBytes > 0x7FFFFFF || cvtBytes / 2 > 0xFFFF ? 0 : cvtBytes / 2);
  const uint32_t points = p.maxPoints > p.maxCompositePoints ? p.maxPoints : p.maxCompositePoints;
  const uint32_t contours = p.maxContours > p.maxCompositeContours ? p.maxContours : p.maxCompositeContours;
  info->pointCapacity = points + 9;  // eight phantoms, and room for an empty glyph's single point at the limit
  info->contourCapacity = contours + 1;
  // One node for the top glyph and one per component level, at least two in all: depth 0 or 1
  // gives 2, depth 5 gives 6.
  info->levelCount = (p.maxComponentDepth > 1 ? p.maxComponentDepth : 1) + 1u;

  Carver measure{nullptr, 0};
  uint64_t glyphBytes = 0;
  carveBlocks(&measure, info, &glyphBytes);
  // Tested between the passes, so limits that ask for too much are refused before any memory is
  // taken.
  if (glyphBytes > kMaxGlyphBlockBytes) return ttGlyphCode(TtGlyphError::BadFontData);
  info->block = engineAllocate(allocator, measure.used + 8);
  if (info->block == nullptr) return kTtLoadMemory;
  std::memset(info->block, 0, measure.used + 8);
  Carver carve{static_cast<uint8_t*>(info->block), 0};
  carveBlocks(&carve, info, &glyphBytes);
  for (uint32_t i = 0; i < p.maxFunctionDefs; ++i) info->functionDefs[i].program = 2;
  for (uint32_t i = 0; i < p.maxInstructionDefs; ++i) info->instructionDefs[i].program = 2;

  info->stage = kTtStageOpened;
  info->hintingEnabled = true;
  info->fontProgramPending = true;
  return 0;
}

void markCvtCacheDirty(TtFontInfo* info) { info->cvtCacheDirty[0] = info->cvtCacheDirty[1] = true; }

void closeTrueTypeFont(TtFontInfo* info) {
  // Zeroing the record comes last, because the releases and unlocks still need its allocator,
  // readers and spans.
  engineRelease(info->allocator, info->cvtCache[0]);
  engineRelease(info->allocator, info->cvtCache[1]);
  for (int32_t i = 0; i < kTtTableCount; ++i) {
    if (info->readers[i] != nullptr && info->spans[i].pointer != nullptr) info->readers[i]->unlockSpan(&info->spans[i]);
  }
  engineRelease(info->allocator, info->block);
  std::memset(static_cast<void*>(info), 0, sizeof(*info));
}

int32_t setupTrueTypeSize(TtFontInfo* info, TtGlyphOptions* options, Fixed a, Fixed b, Fixed c, Fixed d) {
  if (info == nullptr) return ttGlyphCode(TtGlyphError::NoFontInfo);
  if (info->block == nullptr) return ttGlyphCode(TtGlyphError::NoMemoryBlocks);
  if ((info->stage & kTtStageOpened) == 0) return ttGlyphCode(TtGlyphError::WrongStage);
  // Read before the flag is cleared at the end: the arrays are handed to the size state and the
  // font program is run in the first setup only.
  const bool firstSetup = info->fontProgramPending;
  if (firstSetup) {
    initSizeState(&info->size, info->storage, info->cvt, info->functionDefs, info->instructionDefs, info, info->stack,
                  info->maxp, info->cvtLength, info->spans[kTtFpgm].pointer, info->lengths[kTtFpgm],
                  info->spans[kTtPrep].pointer, info->lengths[kTtPrep]);
  }
  TtSizeState& s = info->size;
  info->xx = a, info->xy = b, info->yx = c, info->yy = d;
  // The oversampled transform: x outputs by the x factor, y outputs by the y factor.
  const Fixed xx = a * options->xFactor, yx = c * options->xFactor;
  const Fixed xy = b * options->yFactor, yy = d * options->yFactor;
  Fixed sx = static_cast<Fixed>(maxAbs(xx, xy));
  Fixed sy = static_cast<Fixed>(maxAbs(yx, yy));
  info->unroundedScaleX = sx;
  info->unroundedScaleY = sy;
  // Most sizes have no cross terms: 0 over a scale is 0 without the division.
  auto over = [](Fixed v, Fixed scale) { return v == 0 && scale != 0 ? 0 : fixedDiv(v, scale); };
  // Divides the linear part without its factors by scales that include them, so the outlines lose
  // the oversampling again: 12.0 / 96.0 = 0.125 in x. This precedes the integer rounding, which
  // therefore does not enter these values.
  info->outputXX = over(a, sx), info->outputXY = over(b, sx);
  info->outputYX = over(c, sy), info->outputYY = over(d, sy);
  if (info->forcesIntegerPpem) {
    // Rounds to whole pixels per em, halves up: 12.4 becomes 12.0 and 12.5 becomes 13.0.
    sx = (sx + 0x8000) & ~0xFFFF;
    sy = (sy + 0x8000) & ~0xFFFF;
  }
  info->scaleX = sx;
  info->scaleY = sy;
  s.xScale = sx, s.yScale = sy;
  s.unroundedXScale = info->unroundedScaleX;
  s.unroundedYScale = info->unroundedScaleY;
  s.fontXScaler = makeTtScaler(sx, info->unitsPerEm);
  s.fontYScaler = makeTtScaler(sy, info->unitsPerEm);
  s.unroundedXScaler = makeTtScaler(info->unroundedScaleX, info->unitsPerEm);
  s.unroundedYScaler = makeTtScaler(info->unroundedScaleY, info->unitsPerEm);
  // Control values are scaled along the larger axis; the stretch factors below give each axis as a
  // fraction of it. With 96.0 and 12.0, stretchX is 1 and stretchY is 0.125.
  s.cvtScaler = sx > sy ? s.fontXScaler : s.fontYScaler;
  if (sx < sy) {
    s.stretchX = fixedDiv(sx, sy), s.stretchY = kFixedOne;
  } else {
    s.stretchX = kFixedOne, s.stretchY = sy == 0 ? kFixedOne : fixedDiv(sy, sx);
  }
  const Fixed larger = sx > sy ? sx : sy;
  s.ppem = static_cast<uint16_t>((larger + 0x8000) >> 16);
  s.pointSize = 72;
  s.uniformScale = sx == sy;
  // Compares the scales after the factors, so an upright 12 by 12 request with an x factor of 8 is
  // not plain.
  s.plainScale = xx == yy && xx >= 0 && xy == 0 && yx == 0;
  s.transformBits = static_cast<uint8_t>(((a != 0 && b != 0) ? 1 : 0) | (s.uniformScale ? 0 : 2));
  s.grayscale = 0;
  // The low byte holds the rounded y scale, capped at 255 so that it cannot spill into the flag
  // bits above it.
  uint32_t condition = static_cast<uint32_t>(((sy + 0x8000) >> 16) > 255 ? 255 : ((sy + 0x8000) >> 16));
  const bool upright = xy == 0 && yx == 0 && xx >= 0 && yy >= 0;
  if (!upright) condition |= 0x2000;
  if (!s.plainScale) {
    condition |= 0x1000;
    // A quarter turn, with xx and yy both 0, does not get this bit; it ends with 0x3000 over the
    // size.
    if ((xy != 0 || yx != 0) && !(xx == 0 && yy == 0)) condition |= 0x400;
  }
  info->condition = condition;

  if (firstSetup) {
    setDefaultGraphicsState(&s, kCompensationParameter);
    TtRunOptions run{options->renderingMode, options->xFactor, options->yFactor, options->status};
    int32_t error = 0;
    if (info->lengths[kTtFpgm] > 0 && info->hintingEnabled) {
      // The font program runs over an empty glyph zone: it may only define functions.
      TtZone glyph = info->glyphZone;
      glyph.contourCount = 0;
      error = runFontProgram(&info->twilight, &glyph, &s, &run);
    }
    options->status = run.status;
    // A failing font program does not fail the setup: hinting goes off in the font's record, so
    // later sizes start unhinted too, and the caller learns of it through the status bits.
    if (error != 0) {
      info->hintingEnabled = false;
      options->status = (options->status & ~uint32_t{kTtStatusPhantomAxis}) | kTtStatusHintingOff;
    }
    info->fontProgramPending = false;
  }
  // The control values depend on the scale, so their program is due again after every setup.
  info->cvtProgramPending = true;
  info->sizeHinted = info->hintingEnabled;
  // Assigned rather than added, which drops the selected and loaded bits of a glyph from the
  // previous size.
  info->stage = kTtStageOpened | kTtStageSized;
  return 0;
}

}  // namespace qz
