// Positioning actions of `GPOS`: single and pair adjustment, cursive
// attachment and the three mark attachments. Values are in font units;
// device and variation offsets of value records are never read.

#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/internal/OtLayoutContext.h"

namespace qz {

namespace {

uint32_t u16(LookupContext* ctx, uint32_t offset) { return ctx->table->readU16(ctx->status, offset); }
int32_t s16(LookupContext* ctx, uint32_t offset) { return ctx->table->readS16(ctx->status, offset); }

// Adds the value record at `at` (fields chosen by `format`) to glyph g.
void applyValueRecord(LookupContext* ctx, uint32_t format, uint32_t at, int32_t g) {
  int32_t v[4] = {0, 0, 0, 0};
  for (uint32_t bit = 0; bit < 4; ++bit) {
    if ((format & (1u << bit)) == 0) continue;
    v[bit] = s16(ctx, at);
    at += 2;
  }
  if (*ctx->status != 0 || (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)) return;
  ctx->run->addAdjustment(g, v[0], v[1], v[2], v[3]);
}

// Whether the value record at `at` adds nothing to a glyph, read without a failure.
bool valueRecordAddsNothing(LookupContext* ctx, uint32_t format, uint32_t at) {
  EngineStatus probe = 0;
  for (uint32_t bit = 0; bit < 4; ++bit) {
    if ((format & (1u << bit)) == 0) continue;
    if (ctx->table->readS16(&probe, at) != 0) return false;
    at += 2;
  }
  return probe == 0;
}

// The classes of the pair in a subtable of classes, through the lookup's table of them when it has one for the
// subtable; the reads' failures go to `status`.
void pairClassesOf(LookupContext* ctx, EngineStatus* status, uint32_t sub, uint32_t first, uint32_t second,
                   uint32_t* class1, uint32_t* class2) {
  const PairClassTable* classes = ctx->pairClasses;
  if (classes != nullptr && classes->subtable == sub) {
    *class1 = first < classes->limit1 ? classes->class1[first] : 0;
    *class2 = second < classes->limit2 ? classes->class2[second] : 0;
  } else if (status == ctx->status) {
    *class1 = layoutClassOf(ctx, first, sub + u16(ctx, sub + 8));
    *class2 = layoutClassOf(ctx, second, sub + u16(ctx, sub + 10));
  } else {
    *class1 = classOf(ctx->table, status, first, sub + ctx->table->readU16(status, sub + 8));
    *class2 = classOf(ctx->table, status, second, sub + ctx->table->readU16(status, sub + 10));
  }
}

// Whether the record of a pair of classes adds nothing to either glyph, read without a failure: from the lookup's
// table of such records inside its rows and columns, else read.
bool pairAddsNothing(LookupContext* ctx, uint32_t sub, uint32_t first, uint32_t second) {
  const PairClassTable* table = ctx->pairClasses;
  if (table != nullptr && table->subtable == sub && table->addsNothing != nullptr) {
    const uint32_t class1 = first < table->limit1 ? table->class1[first] : 0;
    const uint32_t class2 = second < table->limit2 ? table->class2[second] : 0;
    if (class1 < table->rows && class2 < table->columns) {
      const uint32_t bit = class1 * table->columns + class2;
      return ((table->addsNothing[bit >> 6] >> (bit & 63)) & 1) != 0;
    }
  }
  EngineStatus probe = 0;
  TableReader* t = ctx->table;
  const uint32_t valueFormat1 = t->readU16(&probe, sub + 4);
  const uint32_t valueFormat2 = t->readU16(&probe, sub + 6);
  uint32_t class1 = 0, class2 = 0;
  pairClassesOf(ctx, &probe, sub, first, second, &class1, &class2);
  const uint32_t class2Count = t->readU16(&probe, sub + 14);
  const uint32_t size = valueRecordSize(valueFormat1) + valueRecordSize(valueFormat2);
  return probe == 0 && valueFormat2 == 0 &&
         valueRecordAddsNothing(ctx, valueFormat1, sub + 16 + size * (class1 * class2Count + class2));
}

// Whether a pair set (format 1) holds no record for the second glyph, searched without a failure.
bool pairSetLacks(LookupContext* ctx, uint32_t sub, uint32_t secondGlyph) {
  EngineStatus probe = 0;
  TableReader* t = ctx->table;
  const uint32_t stride = 2 + valueRecordSize(t->readU16(&probe, sub + 4)) + valueRecordSize(t->readU16(&probe, sub + 6));
  const uint32_t pairSet = sub + t->readU16(&probe, sub + 10 + 2 * ctx->coverageIndex);
  const uint32_t count = t->readU16(&probe, pairSet);
  for (uint32_t i = 0; i < count && probe == 0; ++i)
    if (t->readU16(&probe, pairSet + 2 + stride * i) == secondGlyph) return false;
  return probe == 0;
}

// Anchor coordinates; false (kind 7 for an unknown format) when there is none.
bool readAnchor(LookupContext* ctx, uint32_t anchor, int32_t* x, int32_t* y) {
  uint32_t format = u16(ctx, anchor);
  if (*ctx->status != 0) return false;
  if (format < 1 || format > 3) {
    layoutFail(ctx->status, 200, kEngineBadFontData);
    return false;
  }
  *x = s16(ctx, anchor + 2);
  *y = s16(ctx, anchor + 4);
  return *ctx->status == 0;
}

}  // namespace

SubtableResult applySingleAdjustment(LookupContext* ctx, uint32_t format) {
  uint32_t sub = ctx->subtable;
  int32_t p = ctx->position;
  if (!filterAllows(ctx, &p, 1)) return notApplied();
  uint32_t valueFormat = u16(ctx, sub + 4);
  uint32_t record = format == 1 ? sub + 6 : sub + 8 + valueRecordSize(valueFormat) * ctx->coverageIndex;
  applyValueRecord(ctx, valueFormat, record, p);
  return SubtableResult{true, p + 1, 0};
}

SubtableResult applyPairAdjustment(LookupContext* ctx, uint32_t format) {
  uint32_t sub = ctx->subtable;
  int32_t p = ctx->position;
  int32_t second = nextUnignored(ctx, p, ctx->rangeEnd);
  if (second < 0) return notApplied();
  int32_t pair[2] = {p, second};
  // Questions to the caller about pairs that change nothing are not asked: a pair set without the second glyph never
  // applies, and a pair of classes whose record adds nothing, tried last for adjacent glyphs, leaves the lookup going
  // on at the second glyph whatever the answer.
  if (format == 1) {
    if (gLayoutShortcuts && ctx->filter != nullptr && pairSetLacks(ctx, sub, glyphAt(ctx, second))) return notApplied();
  } else if (ctx->filter != nullptr && ctx->lastCandidate && second == p + 1 &&
             pairAddsNothing(ctx, sub, glyphAt(ctx, p), glyphAt(ctx, second))) {
    return notApplied();
  }
  if (!filterAllows(ctx, pair, 2)) return notApplied();
  uint32_t format1 = u16(ctx, sub + 4);
  uint32_t format2 = u16(ctx, sub + 6);
  uint32_t size1 = valueRecordSize(format1), size2 = valueRecordSize(format2);
  uint32_t secondGlyph = glyphAt(ctx, second);
  uint32_t record;
  if (format == 1) {
    uint32_t pairSet = sub + u16(ctx, sub + 10 + 2 * ctx->coverageIndex);
    uint32_t count = u16(ctx, pairSet);
    uint32_t stride = 2 + size1 + size2;
    record = 0;
    for (uint32_t i = 0; i < count && *ctx->status == 0; ++i) {
      uint32_t at = pairSet + 2 + stride * i;
      if (u16(ctx, at) == secondGlyph) {
        record = at + 2;
        break;
      }
    }
    if (record == 0 || *ctx->status != 0) return notApplied();
  } else {
    uint32_t class1, class2;
    pairClassesOf(ctx, ctx->status, sub, glyphAt(ctx, p), secondGlyph, &class1, &class2);
    uint32_t class2Count = u16(ctx, sub + 14);
    if (*ctx->status != 0) return notApplied();
    record = sub + 16 + (size1 + size2) * (class1 * class2Count + class2);
  }
  if (format1 != 0) applyValueRecord(ctx, format1, record, p);
  if (format2 != 0) applyValueRecord(ctx, format2, record + size1, second);
  return SubtableResult{true, format2 != 0 ? second + 1 : second, 0};
}

SubtableResult applyCursiveAttachment(LookupContext* ctx) {
  uint32_t sub = ctx->subtable;
  ComposerGlyphRun* run = ctx->run;
  int32_t a = ctx->position;
  int32_t b = nextUnignored(ctx, a, ctx->rangeEnd);
  if (b < 0) return notApplied();
  int32_t pair[2] = {a, b};
  if (!filterAllows(ctx, pair, 2)) return notApplied();
  uint32_t exitOffset = u16(ctx, sub + 8 + 4 * ctx->coverageIndex);
  uint32_t nextIndex = layoutCoverageIndex(ctx, glyphAt(ctx, b), sub + u16(ctx, sub + 2));
  if (*ctx->status != 0 || exitOffset == 0 || nextIndex == 0xFFFF) return notApplied();
  uint32_t entryOffset = u16(ctx, sub + 6 + 4 * nextIndex);
  if (*ctx->status != 0 || entryOffset == 0) return notApplied();
  int32_t ex, ey, nx, ny;
  if (!readAnchor(ctx, sub + exitOffset, &ex, &ey) || !readAnchor(ctx, sub + entryOffset, &nx, &ny))
    return notApplied();
  GlyphPositioning pa = run->positioning(a), pb = run->positioning(b);
  if ((run->bidiLevel(a) & 1) == 0) {
    pa.xAdvance = pa.xPlacement + ex;
    pa.yAdvance = ey - pa.yPlacement;
    pb.xAdvance -= pb.xPlacement + nx;
    pb.yAdvance -= pb.yPlacement + ny;
    pb.xPlacement = -nx;
    pb.yPlacement = -ny;
  } else {
    // Right to left: the exit of the first glyph meets the entry of the next one on its left side, so the
    // first glyph gives up the advance before its exit point and the next one advances to its entry point.
    int32_t d = ex + pa.xPlacement;
    pa.xAdvance -= d;
    pa.xPlacement -= d;
    pa.yAdvance = ey - pa.yPlacement;
    pb.xAdvance = nx + pb.xPlacement;
    pb.yAdvance -= pb.yPlacement + ny;
    pb.yPlacement = -ny;
  }
  run->setPositioning(a, pa);
  run->setPositioning(b, pb);
  run->clearFirstMarker((ctx->lookupFlags & kLookupRightToLeft) != 0 ? a : b);
  for (int32_t g = a + 1; g <= b; ++g) run->setSecondMarker(g);
  // Cursive attachment never counts as applied: the following subtables and positions still run.
  return notApplied();
}

SubtableResult applyMarkAttachment(LookupContext* ctx, uint32_t type) {
  uint32_t sub = ctx->subtable;
  ComposerGlyphRun* run = ctx->run;
  int32_t mark = ctx->position;
  // 1. The target: the first earlier glyph the flags keep (and, for base and ligature, not a mark).
  int32_t target = -1;
  for (int32_t q = mark - 1; q >= ctx->contextStart; --q) {
    if (isIgnored(ctx, q)) continue;
    if (*ctx->status != 0) return notApplied();
    if (type != 6 && ctx->gdef != nullptr && layoutGlyphClass(ctx, glyphAt(ctx, q)) == kGlyphClassMark) continue;
    target = q;
    break;
  }
  if (target < 0 || *ctx->status != 0) return notApplied();
  // 2. The target must be covered by the second coverage.
  uint32_t k = layoutCoverageIndex(ctx, glyphAt(ctx, target), sub + u16(ctx, sub + 4));
  if (*ctx->status != 0 || k == 0xFFFF) return notApplied();
  int32_t pair[2] = {target, mark};
  if (!filterAllows(ctx, pair, 2)) return notApplied();
  // 3. Two marks attach only inside the same ligature component.
  if (type == 6 && run->ligatureComponent(target) != run->ligatureComponent(mark)) return notApplied();
  // 4. The mark's class and anchor.
  uint32_t classCount = u16(ctx, sub + 6);
  uint32_t markArray = sub + u16(ctx, sub + 8);
  uint32_t markRecord = markArray + 2 + 4 * ctx->coverageIndex;
  uint32_t markClass = u16(ctx, markRecord);
  uint32_t markAnchor = u16(ctx, markRecord + 2);
  uint32_t targetArray = sub + u16(ctx, sub + 10);
  if (*ctx->status != 0) return notApplied();
  // 5. The target's anchor for that class.
  uint32_t anchorBase, anchorField;
  if (type == 5) {
    uint32_t attach = targetArray + u16(ctx, targetArray + 2 + 2 * k);
    uint32_t components = u16(ctx, attach);
    if (*ctx->status != 0 || components == 0) return notApplied();
    // A mark whose component lies beyond the ligature's components attaches to the last one.
    uint32_t component = run->ligatureComponent(mark);
    if (component >= components) component = components - 1;
    anchorBase = attach;
    anchorField = attach + 2 + 2 * (markClass + classCount * component);
  } else {
    anchorBase = targetArray;
    anchorField = targetArray + 2 + 2 * (markClass + classCount * k);
  }
  uint32_t targetAnchor = u16(ctx, anchorField);
  // A null anchor means this target has no attachment point for the mark's class.
  if (*ctx->status != 0 || targetAnchor == 0 || markAnchor == 0) return notApplied();
  int32_t bx, by, mx, my;
  if (!readAnchor(ctx, anchorBase + targetAnchor, &bx, &by) || !readAnchor(ctx, markArray + markAnchor, &mx, &my))
    return notApplied();
  // 6. Move the mark onto the target's anchor.
  GlyphPositioning pt = run->positioning(target), pm = run->positioning(mark);
  int32_t dx = bx + pt.xPlacement - mx - pm.xPlacement;
  int32_t dy = by + pt.yPlacement - my - pm.yPlacement;
  if ((run->bidiLevel(target) & 1) == 0) {
    for (int32_t g = target; g < mark; ++g) {
      GlyphPositioning pg = run->positioning(g);
      dx -= pg.xAdvance;
      dy -= pg.yAdvance;
    }
  } else {
    for (int32_t g = target + 1; g <= mark; ++g) {
      GlyphPositioning pg = run->positioning(g);
      dx += pg.xAdvance;
      dy += pg.yAdvance;
    }
  }
  run->addAdjustment(mark, dx, dy, 0, 0);
  run->clearFirstMarker(mark);
  for (int32_t g = target + 1; g <= mark; ++g) run->setSecondMarker(g);
  return SubtableResult{true, mark + 1, 0};
}

}  // namespace qz
