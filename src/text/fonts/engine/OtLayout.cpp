#include "text/fonts/engine/OtLayout.h"

#include <algorithm>
#include <cstring>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/NameTable.h"
#include "text/fonts/engine/internal/OtLayoutContext.h"

namespace qz {

namespace {

constexpr uint32_t kTagGsub = tableTag("GSUB");
constexpr uint32_t kTagGpos = tableTag("GPOS");
constexpr uint32_t kTagDflt = tableTag("DFLT");
constexpr uint32_t kTagDfltLanguage = tableTag("dflt");
constexpr uint32_t kTagVert = tableTag("vert");

// Contextual lookups may nest; damaged fonts make them nest forever or fan out, so both depth and the
// number of subtable attempts per call are bounded.
constexpr int32_t kMaxNesting = 16;
constexpr int64_t kWorkPerGlyph = 4096;

// Positions a context match holds on the stack; longer inputs take memory.
constexpr int64_t kInlinePositions = 64;

// A small position buffer on the stack, growing into the allocator beyond it.
class PositionBuffer {
 public:
  PositionBuffer(EngineAllocator* allocator, EngineStatus* status, int64_t count) : allocator_(allocator) {
    if (count <= kInline) {
      data_ = inline_;
    } else {
      data_ = static_cast<int32_t*>(engineAllocateArray(allocator, static_cast<size_t>(count), sizeof(int32_t)));
      if (data_ == nullptr) layoutFail(status, 40, kEngineOutOfMemory);
    }
  }
  ~PositionBuffer() {
    if (data_ != inline_) engineRelease(allocator_, data_);
  }
  PositionBuffer(const PositionBuffer&) = delete;
  PositionBuffer& operator=(const PositionBuffer&) = delete;
  int32_t* get() { return data_; }

 private:
  static constexpr int64_t kInline = kInlinePositions;
  EngineAllocator* allocator_;
  int32_t inline_[kInline];
  int32_t* data_;
};

uint32_t u16(LookupContext* ctx, uint32_t offset) { return ctx->table->readU16(ctx->status, offset); }

bool failed(LookupContext* ctx) { return *ctx->status != 0; }

// What a subtable's first coverage gives the current glyph when a lookup's filter knows it already, or
// kCoverageUnknown.
constexpr uint32_t kCoverageUnknown = 0x10000;

SubtableResult applySubtable(LookupContext* ctx, uint32_t type, uint32_t knownCoverage = kCoverageUnknown);

// Runs one lookup's subtables at ctx->position; the first that applies wins.
SubtableResult applyLookupAt(LookupContext* ctx, uint32_t lookup, uint32_t type, uint32_t subtableCount) {
  for (uint32_t k = 0; k < subtableCount && !failed(ctx); ++k) {
    if (--*ctx->workBudget < 0) {
      layoutFail(ctx->status, 41, kEngineBadFontData);
      return notApplied();
    }
    ctx->subtable = lookup + u16(ctx, lookup + 6 + 2 * k);
    if (failed(ctx)) break;
    SubtableResult r = applySubtable(ctx, type);
    if (r.applied) return r;
  }
  return notApplied();
}

const uint64_t* markSetBitsOf(LookupSequenceCache* cache, TableReader* gdef, uint32_t coverage, uint32_t* limit);

// Reads a lookup's header into the context: its type, flags, subtable count and mark filtering set.
uint32_t readLookupHeader(LookupContext* ctx, uint32_t lookup, uint32_t* type) {
  *type = u16(ctx, lookup);
  ctx->lookupFlags = u16(ctx, lookup + 2);
  uint32_t count = u16(ctx, lookup + 4);
  ctx->markFilteringSet =
      (ctx->lookupFlags & kLookupUseMarkFilteringSet) != 0 ? u16(ctx, lookup + 6 + 2 * count) : 0xFFFF;
  // The set's coverage, found once for all the marks the lookup asks about when finding it cannot fail.
  ctx->markSetCoverage = 0;
  if (gLayoutShortcuts && ctx->markFilteringSet != 0xFFFF && ctx->gdef != nullptr && !failed(ctx)) {
    TableReader* gdef = ctx->gdef;
    EngineStatus probe = 0;
    const uint32_t sets = gdef->readU16(&probe, 2) >= 2 ? gdef->readU16(&probe, 12) : 0;
    if (probe == 0 && sets != 0 && gdef->readU16(&probe, sets) == 1 &&
        ctx->markFilteringSet < gdef->readU16(&probe, sets + 2)) {
      const uint32_t coverage = sets + gdef->readU32(&probe, sets + 4 + 4 * ctx->markFilteringSet);
      if (probe == 0) ctx->markSetCoverage = coverage;
    }
  }
  ctx->markSetBits = ctx->markSetCoverage != 0 && ctx->layoutCache != nullptr
                         ? markSetBitsOf(ctx->layoutCache, ctx->gdef, ctx->markSetCoverage, &ctx->markSetLimit)
                         : nullptr;
  // The attachment class definition, read once for all the marks the lookup asks about when reading it cannot fail.
  ctx->markAttachClassDef = kMarkAttachUnknown;
  if (gLayoutShortcuts && (ctx->lookupFlags >> 8) != 0 && ctx->gdef != nullptr && !failed(ctx)) {
    EngineStatus probe = 0;
    const uint32_t classDef = ctx->gdef->readU16(&probe, 10);
    if (probe == 0) ctx->markAttachClassDef = classDef;
  }
  return failed(ctx) ? 0 : count;
}

uint32_t lookupOffset(LookupContext* ctx, uint32_t index) {
  return ctx->lookupListOffset + u16(ctx, ctx->lookupListOffset + 2 + 2 * index);
}

const LookupFilter* cachedLookupFilter(LookupContext* ctx, uint32_t index, uint32_t lookup, uint32_t type,
                                       uint32_t count);
SubtableResult applyLookupWith(LookupContext* ctx, const LookupFilter* filter, uint32_t lookup, uint32_t type,
                               uint32_t count);

// Runs the rule's nested lookups over the matched input positions (sequence records at `records`).
SubtableResult applyNestedLookups(LookupContext* ctx, uint32_t records, uint32_t recordCount, int32_t* positions,
                                  int32_t inputCount) {
  int32_t inputEnd = positions[inputCount - 1] + 1;
  int32_t total = 0;
  if (ctx->depth >= kMaxNesting) {
    layoutFail(ctx->status, 42, kEngineBadFontData);
    return notApplied();
  }
  for (uint32_t r = 0; r < recordCount && !failed(ctx); ++r) {
    uint32_t sequenceIndex = u16(ctx, records + 4 * r);
    uint32_t lookupIndex = u16(ctx, records + 4 * r + 2);
    if (failed(ctx)) break;
    if (sequenceIndex >= static_cast<uint32_t>(inputCount)) {
      layoutFail(ctx->status, 43, kEngineBadFontData);
      break;
    }
    LookupContext nested = *ctx;
    // A substitution's nested lookups change glyphs the driver's copy still holds: they read the run.
    if (ctx->tableTag == kTagGsub) nested.glyphs = nullptr, nested.masks = nullptr, nested.classes = nullptr;
    nested.depth = ctx->depth + 1;
    nested.lastCandidate = false;
    nested.position = positions[sequenceIndex];
    nested.rangeEnd = inputEnd;
    nested.contextEnd = ctx->contextEnd + total;
    uint32_t lookup = lookupOffset(ctx, lookupIndex);
    uint32_t type;
    uint32_t count = readLookupHeader(&nested, lookup, &type);
    if (failed(ctx)) break;
    if (nested.position >= inputEnd || count == 0 || isIgnored(&nested, nested.position)) continue;
    const LookupFilter* filter = gLayoutShortcuts ? cachedLookupFilter(&nested, lookupIndex, lookup, type, count) : nullptr;
    SubtableResult result = applyLookupWith(&nested, filter, lookup, type, count);
    if (!result.applied || result.lengthChange == 0) continue;
    // Later records address glyphs after the change: move them with it.
    int32_t changed = positions[sequenceIndex];
    for (int32_t k = 0; k < inputCount; ++k)
      if (positions[k] > changed) positions[k] += result.lengthChange;
    inputEnd += result.lengthChange;
    total += result.lengthChange;
    if (result.lengthChange > 0 && (failed(ctx) || *ctx->run->errorWord() != 0)) break;
  }
  return SubtableResult{true, inputEnd, total};
}

// --- Matching shared by context and chained-context subtables ---

enum class MatchKind { Glyph, Class, Coverage };

struct Sequence {
  MatchKind kind;
  uint32_t values;    ///< Offset of the 16-bit values (glyphs, classes or coverage offsets).
  uint32_t classDef;  ///< For classes: the class definition (absolute).
  uint32_t base;      ///< For coverages: what the offsets are relative to.
};

bool matches(LookupContext* ctx, const Sequence& seq, uint32_t k, uint32_t glyph) {
  uint32_t value = u16(ctx, seq.values + 2 * k);
  if (failed(ctx)) return false;
  switch (seq.kind) {
    case MatchKind::Glyph:
      return glyph == value;
    case MatchKind::Class:
      return layoutClassOf(ctx, glyph, seq.classDef) == value && !failed(ctx);
    case MatchKind::Coverage:
      return layoutCoverageIndex(ctx, glyph, seq.base + value) != 0xFFFF && !failed(ctx);
  }
  return false;
}

// Input: `count` glyphs from the current one; with `checkFirst` the current glyph is compared with entry 0
// (unless `firstMatched` says it matches), otherwise the entries describe glyphs 2..count.
bool matchInput(LookupContext* ctx, const Sequence& seq, uint32_t count, bool checkFirst, int32_t* positions,
                bool firstMatched = false) {
  positions[0] = ctx->position;
  if (checkFirst && !firstMatched && !matches(ctx, seq, 0, glyphAt(ctx, ctx->position))) return false;
  int32_t p = ctx->position;
  for (uint32_t k = 1; k < count; ++k) {
    p = nextUnignored(ctx, p, ctx->rangeEnd);
    if (p < 0 || !matches(ctx, seq, checkFirst ? k : k - 1, glyphAt(ctx, p))) return false;
    positions[k] = p;
  }
  return true;
}

bool matchBacktrack(LookupContext* ctx, const Sequence& seq, uint32_t count) {
  int32_t q = ctx->position;
  for (uint32_t k = 0; k < count; ++k) {
    q = previousUnignored(ctx, q, ctx->contextStart);
    if (q < 0 || !matches(ctx, seq, k, glyphAt(ctx, q))) return false;
  }
  return true;
}

bool matchLookahead(LookupContext* ctx, const Sequence& seq, uint32_t count, int32_t last) {
  int32_t p = last;
  for (uint32_t k = 0; k < count; ++k) {
    p = nextUnignored(ctx, p, ctx->contextEnd);
    if (p < 0 || !matches(ctx, seq, k, glyphAt(ctx, p))) return false;
  }
  return true;
}

// A context rule {inputCount, lookupCount, input[inputCount - 1], records} at `rule`.
SubtableResult tryContextRule(LookupContext* ctx, uint32_t rule, MatchKind kind, uint32_t classDef) {
  uint32_t inputCount = u16(ctx, rule);
  uint32_t lookupCount = u16(ctx, rule + 2);
  if (failed(ctx)) return notApplied();
  if (inputCount == 0) {
    layoutFail(ctx->status, 44, kEngineBadFontData);
    return notApplied();
  }
  if (!arrayFits(ctx, rule + 4, inputCount - 1, 2)) return notApplied();
  PositionBuffer positions(ctx->allocator, ctx->status, inputCount);
  if (positions.get() == nullptr) return notApplied();
  Sequence input{kind, rule + 4, classDef, 0};
  if (!matchInput(ctx, input, inputCount, false, positions.get())) return notApplied();
  if (!filterAllows(ctx, positions.get(), static_cast<int32_t>(inputCount))) return notApplied();
  return applyNestedLookups(ctx, rule + 4 + 2 * (inputCount - 1), lookupCount, positions.get(),
                            static_cast<int32_t>(inputCount));
}

// A chained rule {backtrack..., input..., lookahead..., records} at `rule`.
SubtableResult tryChainRule(LookupContext* ctx, uint32_t rule, MatchKind kind, const uint32_t classDefs[3]) {
  uint32_t backtrackCount = u16(ctx, rule);
  uint32_t inputAt = rule + 2 + 2 * backtrackCount;
  uint32_t inputCount = u16(ctx, inputAt);
  uint32_t lookaheadAt = inputAt + 2 + 2 * (inputCount == 0 ? 0 : inputCount - 1);
  uint32_t lookaheadCount = u16(ctx, lookaheadAt);
  uint32_t recordsAt = lookaheadAt + 2 + 2 * lookaheadCount;
  uint32_t lookupCount = u16(ctx, recordsAt);
  if (failed(ctx)) return notApplied();
  if (inputCount == 0) {
    layoutFail(ctx->status, 45, kEngineBadFontData);
    return notApplied();
  }
  if (!arrayFits(ctx, inputAt + 2, inputCount - 1, 2)) return notApplied();
  PositionBuffer positions(ctx->allocator, ctx->status, inputCount);
  if (positions.get() == nullptr) return notApplied();
  Sequence input{kind, inputAt + 2, classDefs[1], 0};
  if (!matchInput(ctx, input, inputCount, false, positions.get())) return notApplied();
  Sequence backtrack{kind, rule + 2, classDefs[0], 0};
  if (!matchBacktrack(ctx, backtrack, backtrackCount)) return notApplied();
  Sequence lookahead{kind, lookaheadAt + 2, classDefs[2], 0};
  if (!matchLookahead(ctx, lookahead, lookaheadCount, positions.get()[inputCount - 1])) return notApplied();
  if (!filterAllows(ctx, positions.get(), static_cast<int32_t>(inputCount))) return notApplied();
  return applyNestedLookups(ctx, recordsAt + 2, lookupCount, positions.get(), static_cast<int32_t>(inputCount));
}

// Rule sets of formats 1 and 2: {count, rule offsets...} relative to the set.
SubtableResult tryRuleSet(LookupContext* ctx, uint32_t set, bool chained, MatchKind kind, const uint32_t classDefs[3]) {
  uint32_t count = u16(ctx, set);
  for (uint32_t i = 0; i < count && !failed(ctx); ++i) {
    uint32_t rule = set + u16(ctx, set + 2 + 2 * i);
    if (failed(ctx)) break;
    SubtableResult r =
        chained ? tryChainRule(ctx, rule, kind, classDefs) : tryContextRule(ctx, rule, kind, classDefs[1]);
    if (r.applied || failed(ctx)) return r;
  }
  return notApplied();
}

SubtableResult applyContext(LookupContext* ctx, uint32_t format) {
  uint32_t sub = ctx->subtable;
  uint32_t none[3] = {0, 0, 0};
  if (format == 1) {
    uint32_t setCount = u16(ctx, sub + 4);
    if (failed(ctx) || ctx->coverageIndex >= setCount) return notApplied();
    uint32_t set = u16(ctx, sub + 6 + 2 * ctx->coverageIndex);
    if (failed(ctx) || set == 0) return notApplied();
    return tryRuleSet(ctx, sub + set, false, MatchKind::Glyph, none);
  }
  if (format == 2) {
    uint32_t classDef = sub + u16(ctx, sub + 4);
    uint32_t setCount = u16(ctx, sub + 6);
    uint32_t cls = layoutClassOf(ctx, glyphAt(ctx, ctx->position), classDef);
    if (failed(ctx) || cls >= setCount) return notApplied();
    uint32_t set = u16(ctx, sub + 8 + 2 * cls);
    if (failed(ctx) || set == 0) return notApplied();
    uint32_t defs[3] = {classDef, classDef, classDef};
    return tryRuleSet(ctx, sub + set, false, MatchKind::Class, defs);
  }
  // Format 3: coverages per input glyph.
  uint32_t inputCount = u16(ctx, sub + 2);
  uint32_t lookupCount = u16(ctx, sub + 4);
  if (failed(ctx)) return notApplied();
  if (inputCount == 0) {
    layoutFail(ctx->status, 46, kEngineBadFontData);
    return notApplied();
  }
  if (!arrayFits(ctx, sub + 6, inputCount, 2)) return notApplied();
  PositionBuffer positions(ctx->allocator, ctx->status, inputCount);
  if (positions.get() == nullptr) return notApplied();
  Sequence input{MatchKind::Coverage, sub + 6, 0, sub};
  if (!matchInput(ctx, input, inputCount, true, positions.get(), ctx->coverageIndex != 0xFFFF))
    return notApplied();
  if (!filterAllows(ctx, positions.get(), static_cast<int32_t>(inputCount))) return notApplied();
  return applyNestedLookups(ctx, sub + 6 + 2 * inputCount, lookupCount, positions.get(),
                            static_cast<int32_t>(inputCount));
}

SubtableResult applyChainContext(LookupContext* ctx, uint32_t format) {
  uint32_t sub = ctx->subtable;
  if (format == 1) {
    uint32_t none[3] = {0, 0, 0};
    uint32_t setCount = u16(ctx, sub + 4);
    if (failed(ctx) || ctx->coverageIndex >= setCount) return notApplied();
    uint32_t set = u16(ctx, sub + 6 + 2 * ctx->coverageIndex);
    if (failed(ctx) || set == 0) return notApplied();
    return tryRuleSet(ctx, sub + set, true, MatchKind::Glyph, none);
  }
  if (format == 2) {
    uint32_t defs[3] = {sub + u16(ctx, sub + 4), sub + u16(ctx, sub + 6), sub + u16(ctx, sub + 8)};
    uint32_t setCount = u16(ctx, sub + 10);
    uint32_t cls = layoutClassOf(ctx, glyphAt(ctx, ctx->position), defs[1]);
    if (failed(ctx) || cls >= setCount) return notApplied();
    uint32_t set = u16(ctx, sub + 12 + 2 * cls);
    if (failed(ctx) || set == 0) return notApplied();
    return tryRuleSet(ctx, sub + set, true, MatchKind::Class, defs);
  }
  // Format 3. NOTE: backtracks are read the same way for every font, production-marked or not: the
  // glyph compared with backtrack coverage k is the k-th non-skipped glyph before the current one.
  ClassDefMemo* memo = ctx->classDefMemo;
  const uint32_t slot = (sub ^ (sub >> 8)) % ClassDefMemo::kChainSlots;
  uint32_t backtrackCount, inputCount, lookaheadCount, lookupCount;
  if (memo != nullptr && memo->chainKey[slot] == sub + 1) {
    const uint16_t* counts = memo->chainCounts[slot];
    backtrackCount = counts[0], inputCount = counts[1], lookaheadCount = counts[2], lookupCount = counts[3];
  } else {
    backtrackCount = u16(ctx, sub + 2);
    inputCount = u16(ctx, sub + 4 + 2 * backtrackCount);
    lookaheadCount = u16(ctx, sub + 6 + 2 * (backtrackCount + inputCount));
    lookupCount = u16(ctx, sub + 8 + 2 * (backtrackCount + inputCount + lookaheadCount));
    if (failed(ctx)) return notApplied();
    if (inputCount == 0) {
      layoutFail(ctx->status, 47, kEngineBadFontData);
      return notApplied();
    }
    if (!arrayFits(ctx, sub + 6 + 2 * backtrackCount, inputCount, 2)) return notApplied();
    // Read without a failure: the next try of the rule takes the counts from here.
    if (memo != nullptr) {
      memo->chainKey[slot] = sub + 1;
      uint16_t* counts = memo->chainCounts[slot];
      counts[0] = static_cast<uint16_t>(backtrackCount), counts[1] = static_cast<uint16_t>(inputCount);
      counts[2] = static_cast<uint16_t>(lookaheadCount), counts[3] = static_cast<uint16_t>(lookupCount);
    }
  }
  const uint32_t inputAt = sub + 4 + 2 * backtrackCount;
  const uint32_t lookaheadAt = inputAt + 2 + 2 * inputCount;
  const uint32_t recordsAt = lookaheadAt + 2 + 2 * lookaheadCount;
  PositionBuffer positions(ctx->allocator, ctx->status, inputCount);
  if (positions.get() == nullptr) return notApplied();
  Sequence input{MatchKind::Coverage, inputAt + 2, 0, sub};
  if (!matchInput(ctx, input, inputCount, true, positions.get(), ctx->coverageIndex != 0xFFFF))
    return notApplied();
  Sequence backtrack{MatchKind::Coverage, sub + 4, 0, sub};
  if (!matchBacktrack(ctx, backtrack, backtrackCount)) return notApplied();
  Sequence lookahead{MatchKind::Coverage, lookaheadAt + 2, 0, sub};
  if (!matchLookahead(ctx, lookahead, lookaheadCount, positions.get()[inputCount - 1])) return notApplied();
  if (!filterAllows(ctx, positions.get(), static_cast<int32_t>(inputCount))) return notApplied();
  return applyNestedLookups(ctx, recordsAt + 2, lookupCount, positions.get(), static_cast<int32_t>(inputCount));
}

SubtableResult applySubtable(LookupContext* ctx, uint32_t type, uint32_t knownCoverage) {
  bool gsub = ctx->tableTag == kTagGsub;
  uint32_t sub = ctx->subtable;
  // 1. Extension subtables point at the real one.
  if ((gsub && type == 7) || (!gsub && type == 9)) {
    uint32_t format = u16(ctx, sub);
    uint32_t realType = u16(ctx, sub + 2);
    uint32_t offset = ctx->table->readU32(ctx->status, sub + 4);
    if (failed(ctx)) return notApplied();
    if (format != 1 || realType == type) {
      layoutFail(ctx->status, 50, kEngineUnsupported);
      return notApplied();
    }
    type = realType;
    sub += offset;
    ctx->subtable = sub;
  }
  uint32_t format = u16(ctx, sub);
  if (failed(ctx)) return notApplied();
  // 2. Which action handles (type, format).
  bool known;
  bool contextual = false;
  if (gsub) {
    switch (type) {
      case 1:
        known = format == 1 || format == 2;
        break;
      case 2:
      case 3:
      case 4:
        known = format == 1;
        break;
      case 5:
      case 6:
        known = format >= 1 && format <= 3;
        contextual = true;
        break;
      default:
        known = false;
    }
  } else {
    switch (type) {
      case 1:
      case 2:
        known = format == 1 || format == 2;
        break;
      case 3:
      case 4:
      case 5:
      case 6:
        known = format == 1;
        break;
      case 7:
      case 8:
        known = format >= 1 && format <= 3;
        contextual = true;
        break;
      default:
        known = false;
    }
  }
  if (!known) {
    layoutFail(ctx->status, 51, kEngineUnsupported);
    return notApplied();
  }
  if (!gsub && type >= 4 && type <= 6 && (ctx->run->flags(ctx->position) & ComposerGlyphRun::kClusterStart) != 0)
    return notApplied();
  // 3. The current glyph must be covered, except by format 3 context rules (they carry their coverages).
  if (!(contextual && format == 3)) {
    uint32_t coverage = sub + u16(ctx, sub + 2);
    ctx->coverageIndex = knownCoverage != kCoverageUnknown
                             ? knownCoverage
                             : coverageIndex(ctx->table, ctx->status, glyphAt(ctx, ctx->position), coverage);
    if (failed(ctx) || ctx->coverageIndex == 0xFFFF) return notApplied();
  } else {
    // The first input coverage's answer, when the filter knows it, is the first comparison of the input.
    if (knownCoverage == 0xFFFF) return notApplied();
    ctx->coverageIndex = knownCoverage != kCoverageUnknown ? knownCoverage : 0xFFFF;
  }
  if (gsub) {
    switch (type) {
      case 1:
        return applySingleSubstitution(ctx, format);
      case 2:
        return applyMultipleSubstitution(ctx);
      case 3:
        return applyAlternateSubstitution(ctx);
      case 4:
        return applyLigatureSubstitution(ctx);
      case 5:
        return applyContext(ctx, format);
      default:
        return applyChainContext(ctx, format);
    }
  }
  switch (type) {
    case 1:
      return applySingleAdjustment(ctx, format);
    case 2:
      return applyPairAdjustment(ctx, format);
    case 3:
      return applyCursiveAttachment(ctx);
    case 4:
    case 5:
    case 6:
      return applyMarkAttachment(ctx, type);
    case 7:
      return applyContext(ctx, format);
    default:
      return applyChainContext(ctx, format);
  }
}

// The real type of a lookup, looking through an extension's first subtable.
uint32_t effectiveType(LookupContext* ctx, uint32_t lookup, uint32_t type, uint32_t count) {
  bool gsub = ctx->tableTag == kTagGsub;
  if (count == 0 || !((gsub && type == 7) || (!gsub && type == 9))) return type;
  uint32_t sub = lookup + u16(ctx, lookup + 6);
  return u16(ctx, sub + 2);
}

}  // namespace

// A lookup's glyph filter: for each glyph, the subtables whose first coverage lists it, in lookup order. The
// driver enters only those; any other subtable the plain path would enter, search and find not applying, so
// it is passed over spending its work unit. Made only for lookups whose every subtable the plain path takes
// to that search without a failure and without taking memory, so a skipped subtable is one that changes
// nothing. The list is a superset of the glyphs the search finds (it holds every glyph a record names), so a
// damaged coverage (unsorted glyphs, reversed ranges) still gives the plain path's answer.
struct LookupFilter {
  bool usable;
  uint32_t subtableCount;
  uint32_t glyphLimit;  ///< No subtable lists a glyph at or above it.
  uint32_t keyCount;    ///< Glyphs with a list of their own; 0 for one subtable, which every listed glyph tries.
  const uint64_t* listed;     ///< A bit per glyph below glyphLimit.
  /// With lists: glyphLimit + 1 offsets into `subtables`, glyph g's list from starts[g] to starts[g + 1] (a
  /// search of the listed glyphs at every glyph cost as much as the subtables it saved).
  const uint32_t* starts;
  const uint16_t* subtables;  ///< Each glyph's subtable indices, ascending.
  /// What the search of the subtable's first coverage (a format 3 context rule's first input coverage) gives
  /// the glyph: by glyph for one subtable, along `subtables` for several; null when an answer does not fit.
  const uint16_t* coverageIndices;
  /// Every subtable asks the caller's filter about the current glyph alone before it changes anything, and
  /// nothing it reads before that question can fail: a refusal of that glyph is then all the lookup does there.
  bool refusalAloneEndsIt;
  /// For positioning by pairs: a table per subtable (those not of classes name none), in one block the filter
  /// owns; null for none.
  PairClassTable* pairClasses;
  /// For a lookup of chained rules by classes only: what their rules need the run to hold; null for another.
  struct ChainClassDigest* chainClasses;
  /// For a lookup of mark attachments: a bit per glyph any subtable's second coverage (bases, ligatures or marks
  /// attached to) lists, below targetLimit; null for another lookup.
  uint64_t* targets;
  uint32_t targetLimit;

  bool lists(uint32_t glyph) const { return glyph < glyphLimit && ((listed[glyph >> 6] >> (glyph & 63)) & 1) != 0; }
};

namespace {

// Kept for a lookup the filter cannot serve, so it is not examined again.
LookupFilter gNoFilter{};

// Glyph-subtable pairs above which a lookup keeps the plain path (the lists would cost more memory than
// they save).
constexpr int64_t kMaxFilterPairs = int64_t{1} << 18;

// Whether the plain path reaches the coverage search at sub + 2 for (type, format): the `known` cases of
// applySubtable, less format 3 context rules (they carry their own coverages).
bool coverageAtTwo(bool gsub, uint32_t type, uint32_t format) {
  if (gsub) {
    if (type == 1) return format == 1 || format == 2;
    if (type >= 2 && type <= 4) return format == 1;
    if (type == 5 || type == 6) return format == 1 || format == 2;
    return false;
  }
  if (type == 1 || type == 2) return format == 1 || format == 2;
  if (type >= 3 && type <= 6) return format == 1;
  if (type == 7 || type == 8) return format == 1 || format == 2;
  return false;
}

bool fitsTable(TableReader* t, uint32_t offset, uint64_t count, uint32_t itemSize) {
  return uint64_t{offset} + count * itemSize <= t->length();
}

// The coverage the plain path searches first for subtable k of the lookup, when it gets there without a
// failure and without taking memory; its records lie inside the table. `atStart`: the coverage is the one
// applySubtable searches (not a format 3 context rule's first input coverage).
bool firstCoverage(TableReader* t, bool gsub, uint32_t lookup, uint32_t type, uint32_t k, uint32_t* coverage,
                   bool* atStart) {
  EngineStatus probe = 0;
  uint32_t sub = lookup + t->readU16(&probe, lookup + 6 + 2 * k);
  if ((gsub && type == 7) || (!gsub && type == 9)) {
    uint32_t format = t->readU16(&probe, sub);
    uint32_t realType = t->readU16(&probe, sub + 2);
    uint32_t offset = t->readU32(&probe, sub + 4);
    if (probe != 0 || format != 1 || realType == type) return false;
    type = realType;
    sub += offset;
  }
  uint32_t format = t->readU16(&probe, sub);
  if (probe != 0) return false;
  *atStart = coverageAtTwo(gsub, type, format);
  if (*atStart) {
    *coverage = sub + t->readU16(&probe, sub + 2);
  } else if (format == 3 && type == (gsub ? 5u : 7u)) {
    uint32_t inputCount = t->readU16(&probe, sub + 2);
    (void)t->readU16(&probe, sub + 4);
    if (probe != 0 || inputCount == 0 || inputCount > kInlinePositions || !fitsTable(t, sub + 6, inputCount, 2))
      return false;
    *coverage = sub + t->readU16(&probe, sub + 6);
  } else if (format == 3 && type == (gsub ? 6u : 8u)) {
    uint32_t backtrackCount = t->readU16(&probe, sub + 2);
    uint32_t inputAt = sub + 4 + 2 * backtrackCount;
    uint32_t inputCount = t->readU16(&probe, inputAt);
    uint32_t lookaheadAt = inputAt + 2 + 2 * inputCount;
    uint32_t lookaheadCount = t->readU16(&probe, lookaheadAt);
    (void)t->readU16(&probe, lookaheadAt + 2 + 2 * lookaheadCount);
    if (probe != 0 || inputCount == 0 || inputCount > kInlinePositions || !fitsTable(t, inputAt + 2, inputCount, 2))
      return false;
    *coverage = sub + t->readU16(&probe, inputAt + 2);
  } else {
    return false;
  }
  uint32_t coverageFormat = t->readU16(&probe, *coverage);
  uint32_t records = t->readU16(&probe, *coverage + 2);
  if (probe != 0 || (coverageFormat != 1 && coverageFormat != 2)) return false;
  return fitsTable(t, *coverage + 4, records, coverageFormat == 1 ? 2 : 6);
}

// Calls visit(glyph) for every glyph a record of the (checked) coverage names; duplicates included.
template <typename Visit>
void forEachListed(TableReader* t, uint32_t coverage, Visit visit) {
  EngineStatus probe = 0;
  const bool ranges = t->readU16(&probe, coverage) == 2;
  const uint32_t records = t->readU16(&probe, coverage + 2);
  for (uint32_t e = 0; e < records; ++e) {
    if (!ranges) {
      visit(t->readU16(&probe, coverage + 4 + 2 * e));
      continue;
    }
    const uint32_t first = t->readU16(&probe, coverage + 4 + 6 * e);
    const uint32_t last = t->readU16(&probe, coverage + 6 + 6 * e);
    for (uint32_t g = first; g <= last; ++g) visit(g);
  }
}

// Whether each of the lookup's substitution subtables (with their checked first coverages) asks the caller's
// filter about the current glyph alone before it changes anything, every read before that question lying
// inside the table: single substitutions read their substitute first, multiple and alternate ones ask at once.
bool refusalAloneEndsLookup(TableReader* t, bool gsub, uint32_t lookup, uint32_t type, uint32_t count,
                            const uint32_t* coverages) {
  if (!gsub) return false;
  for (uint32_t k = 0; k < count; ++k) {
    EngineStatus probe = 0;
    uint32_t sub = lookup + t->readU16(&probe, lookup + 6 + 2 * k);
    uint32_t realType = type;
    if (type == 7) {
      realType = t->readU16(&probe, sub + 2);
      sub += t->readU32(&probe, sub + 4);
    }
    const uint32_t format = t->readU16(&probe, sub);
    if (probe != 0) return false;
    if (realType == 2 || realType == 3) continue;
    if (realType != 1) return false;
    if (format == 1) {
      if (!fitsTable(t, sub + 4, 1, 2)) return false;
      continue;
    }
    // Format 2: the substitute at every index the coverage search gives a listed glyph.
    uint32_t most = 0;
    bool searchFails = false;
    forEachListed(t, coverages[k], [&](uint32_t g) {
      EngineStatus search = 0;
      const uint32_t index = coverageIndex(t, &search, g, coverages[k]);
      if (search != 0) searchFails = true;
      if (index != 0xFFFF && index > most) most = index;
    });
    if (searchFails || !fitsTable(t, sub + 6, uint64_t{most} + 1, 2)) return false;
  }
  return true;
}

void destroyLookupFilter(EngineAllocator* allocator, LookupFilter* filter) {
  if (filter == &gNoFilter || filter == nullptr) return;
  engineRelease(allocator, filter->pairClasses);
  engineRelease(allocator, filter->chainClasses);
  engineRelease(allocator, filter->targets);
  engineRelease(allocator, filter);
}

// The glyphs a checked class definition names lie below `*limit`; false when reading it could fail (classOf then
// fails or gives 0 at places this cannot tell).
bool classDefLimit(TableReader* t, uint32_t classDef, uint32_t* limit) {
  EngineStatus probe = 0;
  const uint32_t format = t->readU16(&probe, classDef);
  if (probe != 0) return false;
  if (format == 1) {
    const uint32_t start = t->readU16(&probe, classDef + 2);
    const uint32_t count = t->readU16(&probe, classDef + 4);
    if (probe != 0 || !fitsTable(t, classDef + 6, count, 2)) return false;
    *limit = count == 0 ? 0 : start + count;
    return true;
  }
  if (format != 2) return false;
  const uint32_t records = t->readU16(&probe, classDef + 2);
  if (probe != 0 || !fitsTable(t, classDef + 4, records, 6)) return false;
  uint32_t most = 0;
  for (uint32_t e = 0; e < records; ++e) {
    const uint32_t first = t->readU16(&probe, classDef + 4 + 6 * e);
    const uint32_t last = t->readU16(&probe, classDef + 6 + 6 * e);
    if (first <= last && last + 1 > most) most = last + 1;
  }
  *limit = most;
  return probe == 0;
}

// Total glyph classes a lookup's pair tables may hold; beyond it the subtables search their definitions.
constexpr uint64_t kMaxPairClassGlyphs = uint64_t{1} << 19;

// The pair tables of a positioning lookup of pairs (type 2, through extensions): for each subtable of classes
// whose header and class definitions read without a failure, both definitions' classes by glyph, each as classOf
// gives it. Null for another lookup, when no subtable has them or memory ran out.
PairClassTable* buildPairClasses(EngineAllocator* allocator, TableReader* t, uint32_t lookup, uint32_t type,
                                 uint32_t count) {
  if (type != 2 && type != 9) return nullptr;
  struct Plan {
    uint32_t sub, classDef1, classDef2, limit1, limit2;
    uint32_t valueFormat, rows, columns;  ///< rows 0: no table of records that add nothing
  };
  auto* plans = static_cast<Plan*>(engineAllocateArray(allocator, count, sizeof(Plan)));
  if (plans == nullptr) return nullptr;
  uint64_t glyphs = 0, words = 0;
  bool any = false;
  for (uint32_t k = 0; k < count; ++k) {
    Plan& plan = plans[k];
    plan = Plan{0, 0, 0, 0, 0, 0, 0, 0};
    EngineStatus probe = 0;
    uint32_t sub = lookup + t->readU16(&probe, lookup + 6 + 2 * k);
    uint32_t realType = type;
    if (type == 9) {
      const uint32_t format = t->readU16(&probe, sub);
      realType = t->readU16(&probe, sub + 2);
      const uint32_t offset = t->readU32(&probe, sub + 4);
      if (probe != 0 || format != 1) continue;
      sub += offset;
    }
    if (probe != 0 || realType != 2 || t->readU16(&probe, sub) != 2) continue;
    const uint32_t classDef1 = sub + t->readU16(&probe, sub + 8);
    const uint32_t classDef2 = sub + t->readU16(&probe, sub + 10);
    uint32_t limit1 = 0, limit2 = 0;
    if (probe != 0 || !classDefLimit(t, classDef1, &limit1) || !classDefLimit(t, classDef2, &limit2)) continue;
    if (glyphs + limit1 + limit2 > kMaxPairClassGlyphs) continue;
    glyphs += limit1 + limit2;
    plan = Plan{sub, classDef1, classDef2, limit1, limit2, 0, 0, 0};
    any = true;
    // Records that add nothing, where the second glyph takes no values.
    const uint32_t valueFormat1 = t->readU16(&probe, sub + 4), valueFormat2 = t->readU16(&probe, sub + 6);
    const uint32_t rows = t->readU16(&probe, sub + 12), columns = t->readU16(&probe, sub + 14);
    const uint64_t bits = uint64_t{rows} * columns;
    if (probe == 0 && valueFormat2 == 0 && bits != 0 && bits <= kMaxPairClassGlyphs * 8) {
      plan.valueFormat = valueFormat1, plan.rows = rows, plan.columns = columns;
      words += (bits + 63) / 64;
    }
  }
  PairClassTable* tables = nullptr;
  if (any) {
    const size_t bytes = sizeof(PairClassTable) * count + sizeof(uint64_t) * static_cast<size_t>(words) +
                         sizeof(uint16_t) * static_cast<size_t>(glyphs);
    tables = static_cast<PairClassTable*>(engineAllocate(allocator, bytes));
  }
  if (tables != nullptr) {
    auto* word = reinterpret_cast<uint64_t*>(tables + count);
    auto* classes = reinterpret_cast<uint16_t*>(word + words);
    auto fill = [&](uint32_t classDef, uint32_t limit) {
      const uint16_t* start = classes;
      for (uint32_t g = 0; g < limit; ++g) {
        EngineStatus probe = 0;
        *classes++ = static_cast<uint16_t>(classOf(t, &probe, g, classDef));
      }
      return start;
    };
    for (uint32_t k = 0; k < count; ++k) {
      const Plan& plan = plans[k];
      tables[k] = PairClassTable{plan.sub, plan.limit1, plan.limit2, nullptr, nullptr, nullptr, 0, 0};
      if (plan.sub == 0) continue;
      tables[k].class1 = fill(plan.classDef1, plan.limit1);
      tables[k].class2 = fill(plan.classDef2, plan.limit2);
      if (plan.rows == 0) continue;
      // Each record as the pair's question would read it: the first glyph's fields of the four positions.
      const uint64_t bits = uint64_t{plan.rows} * plan.columns;
      std::memset(word, 0, sizeof(uint64_t) * static_cast<size_t>((bits + 63) / 64));
      const uint32_t size = valueRecordSize(plan.valueFormat);
      for (uint64_t b = 0; b < bits; ++b) {
        EngineStatus probe = 0;
        uint32_t at = plan.sub + 16 + size * static_cast<uint32_t>(b);
        bool nothing = true;
        for (uint32_t field = 0; field < 4; ++field) {
          if ((plan.valueFormat & (1u << field)) == 0) continue;
          nothing = nothing && t->readS16(&probe, at) == 0;
          at += 2;
        }
        if (nothing && probe == 0) word[b >> 6] |= uint64_t{1} << (b & 63);
      }
      tables[k].addsNothing = word;
      tables[k].rows = plan.rows;
      tables[k].columns = plan.columns;
      word += (bits + 63) / 64;
    }
  }
  engineRelease(allocator, plans);
  return tables;
}

}  // namespace

// What the rules of a lookup of chained rules by classes (format 2; every subtable of it) need the run to hold: per
// subtable its three class definitions by glyph (backtrack, input, lookahead), and per rule set (the input class of
// the first glyph) each rule's classes other than 0 by definition. A rule asking a class that no glyph of the run has
// matches nowhere in it. Made only where everything the plain path reads before a match lies inside the table (so
// trying such a rule fails nowhere) and no rule takes memory for its positions.
struct ChainClassDigest {
  struct Subtable {
    const uint16_t* classes[3];
    uint32_t limits[3];
    uint32_t setCount;
    /// Per rule set from sets[c] on: the rule count, then per rule its requirement count and the requirements, each
    /// the definition (0 to 2) << 16 | the class.
    const uint32_t* sets;
    const uint32_t* setStarts;
  };
  uint32_t subtableCount;
  Subtable* subtables;
};

namespace {

// Beyond these a lookup keeps the plain walk: glyph classes held, requirement words, and the class values the run's
// presence bits follow (a larger class counts as held).
constexpr uint64_t kMaxChainClassGlyphs = uint64_t{1} << 19;
constexpr uint64_t kMaxChainWords = uint64_t{1} << 18;
constexpr uint32_t kChainClassBits = 1024;

// Null for a lookup that is not of chained rules by classes only, where a read could fail, or without memory.
ChainClassDigest* buildChainDigest(EngineAllocator* allocator, TableReader* t, bool gsub, uint32_t lookup,
                                   uint32_t type, uint32_t count) {
  const uint32_t chained = gsub ? 6 : 8, extension = gsub ? 7 : 9;
  if (count == 0 || (type != chained && type != extension)) return nullptr;
  // 1. Check and count: per subtable its offset, definitions and the words it needs.
  struct Plan {
    uint32_t sub, classDefs[3], limits[3], setCount;
    uint64_t words;
  };
  auto* plans = static_cast<Plan*>(engineAllocateArray(allocator, count, sizeof(Plan)));
  if (plans == nullptr) return nullptr;
  struct Release {
    EngineAllocator* allocator;
    void* block;
    ~Release() { engineRelease(allocator, block); }
  } releasePlans{allocator, plans};
  uint64_t glyphs = 0, words = 0;
  // Walks the rules of set `c` of the planned subtable; visit(rule requirements) with a count first. False where
  // the plain path could fail or take memory.
  auto walkSet = [&](const Plan& plan, uint32_t c, auto&& visitRule) -> bool {
    EngineStatus probe = 0;
    const uint32_t sub = plan.sub;
    const uint32_t setOffset = t->readU16(&probe, sub + 12 + 2 * c);
    if (probe != 0) return false;
    if (setOffset == 0) return true;
    const uint32_t set = sub + setOffset;
    const uint32_t rules = t->readU16(&probe, set);
    if (probe != 0 || !fitsTable(t, set + 2, rules, 2)) return false;
    for (uint32_t i = 0; i < rules; ++i) {
      const uint32_t rule = set + t->readU16(&probe, set + 2 + 2 * i);
      const uint32_t backtrackCount = t->readU16(&probe, rule);
      const uint32_t inputAt = rule + 2 + 2 * backtrackCount;
      const uint32_t inputCount = t->readU16(&probe, inputAt);
      if (probe != 0 || inputCount == 0 || inputCount > kInlinePositions) return false;
      const uint32_t lookaheadAt = inputAt + 2 + 2 * (inputCount - 1);
      const uint32_t lookaheadCount = t->readU16(&probe, lookaheadAt);
      (void)t->readU16(&probe, lookaheadAt + 2 + 2 * lookaheadCount);
      if (probe != 0 || !fitsTable(t, rule + 2, backtrackCount, 2) || !fitsTable(t, inputAt + 2, inputCount - 1, 2) ||
          !fitsTable(t, lookaheadAt + 2, lookaheadCount, 2))
        return false;
      visitRule(rule + 2, backtrackCount, inputAt + 2, inputCount - 1, lookaheadAt + 2, lookaheadCount);
    }
    return true;
  };
  for (uint32_t k = 0; k < count; ++k) {
    Plan& plan = plans[k];
    EngineStatus probe = 0;
    uint32_t sub = lookup + t->readU16(&probe, lookup + 6 + 2 * k);
    uint32_t realType = type;
    if (type == extension) {
      const uint32_t format = t->readU16(&probe, sub);
      realType = t->readU16(&probe, sub + 2);
      const uint32_t offset = t->readU32(&probe, sub + 4);
      if (probe != 0 || format != 1) return nullptr;
      sub += offset;
    }
    if (probe != 0 || realType != chained || t->readU16(&probe, sub) != 2) return nullptr;
    plan.sub = sub;
    for (uint32_t d = 0; d < 3; ++d) {
      plan.classDefs[d] = sub + t->readU16(&probe, sub + 4 + 2 * d);
      if (probe != 0 || !classDefLimit(t, plan.classDefs[d], &plan.limits[d])) return nullptr;
      // A definition shared with an earlier one of the subtable shares its classes.
      bool shared = false;
      for (uint32_t e = 0; e < d; ++e) shared = shared || plan.classDefs[e] == plan.classDefs[d];
      if (!shared) glyphs += plan.limits[d];
    }
    plan.setCount = t->readU16(&probe, sub + 10);
    if (probe != 0 || !fitsTable(t, sub + 12, plan.setCount, 2)) return nullptr;
    plan.words = plan.setCount;  // the set starts
    for (uint32_t c = 0; c < plan.setCount; ++c) {
      plan.words += 1;
      const bool fits = walkSet(plan, c, [&](uint32_t, uint32_t b, uint32_t, uint32_t n, uint32_t, uint32_t l) {
        plan.words += 1 + uint64_t{b} + n + l;
      });
      if (!fits) return nullptr;
    }
    words += plan.words;
    if (glyphs > kMaxChainClassGlyphs || words > kMaxChainWords) return nullptr;
  }
  // 2. One block: the header, the subtables, the words, the classes.
  const size_t bytes = sizeof(ChainClassDigest) + sizeof(ChainClassDigest::Subtable) * count +
                       sizeof(uint32_t) * static_cast<size_t>(words) + sizeof(uint16_t) * static_cast<size_t>(glyphs);
  auto* digest = static_cast<ChainClassDigest*>(engineAllocate(allocator, bytes));
  if (digest == nullptr) return nullptr;
  auto* subtables = reinterpret_cast<ChainClassDigest::Subtable*>(digest + 1);
  auto* word = reinterpret_cast<uint32_t*>(subtables + count);
  auto* classes = reinterpret_cast<uint16_t*>(word + words);
  *digest = ChainClassDigest{count, subtables};
  for (uint32_t k = 0; k < count; ++k) {
    const Plan& plan = plans[k];
    ChainClassDigest::Subtable& out = subtables[k];
    for (uint32_t d = 0; d < 3; ++d) {
      out.limits[d] = plan.limits[d];
      out.classes[d] = nullptr;
      for (uint32_t e = 0; e < d; ++e)
        if (plan.classDefs[e] == plan.classDefs[d]) out.classes[d] = out.classes[e];
      if (out.classes[d] != nullptr) continue;
      out.classes[d] = classes;
      for (uint32_t g = 0; g < plan.limits[d]; ++g) {
        EngineStatus probe = 0;
        *classes++ = static_cast<uint16_t>(classOf(t, &probe, g, plan.classDefs[d]));
      }
    }
    out.setCount = plan.setCount;
    uint32_t* starts = word;
    word += plan.setCount;
    out.setStarts = starts;
    out.sets = word;
    const uint32_t* base = word;
    for (uint32_t c = 0; c < plan.setCount; ++c) {
      starts[c] = static_cast<uint32_t>(word - base);
      uint32_t* ruleCount = word++;
      *ruleCount = 0;
      walkSet(plan, c, [&](uint32_t b, uint32_t bn, uint32_t i, uint32_t in, uint32_t l, uint32_t ln) {
        ++*ruleCount;
        uint32_t* reqCount = word++;
        *reqCount = 0;
        const uint32_t from[3] = {b, i, l}, n[3] = {bn, in, ln};
        for (uint32_t d = 0; d < 3; ++d) {
          for (uint32_t e = 0; e < n[d]; ++e) {
            EngineStatus probe = 0;
            const uint32_t value = t->readU16(&probe, from[d] + 2 * e);
            if (value == 0) continue;
            *word++ = d << 16 | value;
            ++*reqCount;
          }
        }
      });
    }
  }
  return digest;
}

// The glyphs the second coverages of a lookup of mark attachments (types 4 to 6, through extensions) list, as bits
// below `*limit`; null for another lookup, where reading a subtable's header or that coverage could fail, or without
// memory.
uint64_t* buildTargetBits(EngineAllocator* allocator, TableReader* t, uint32_t lookup, uint32_t type, uint32_t count,
                          uint32_t* limit) {
  if (count == 0 || !((type >= 4 && type <= 6) || type == 9)) return nullptr;
  auto coverageOf = [&](uint32_t k, uint32_t* coverage) {
    EngineStatus probe = 0;
    uint32_t sub = lookup + t->readU16(&probe, lookup + 6 + 2 * k);
    uint32_t realType = type;
    if (type == 9) {
      const uint32_t format = t->readU16(&probe, sub);
      realType = t->readU16(&probe, sub + 2);
      const uint32_t offset = t->readU32(&probe, sub + 4);
      if (probe != 0 || format != 1) return false;
      sub += offset;
    }
    if (probe != 0 || realType < 4 || realType > 6 || t->readU16(&probe, sub) != 1) return false;
    *coverage = sub + t->readU16(&probe, sub + 4);
    const uint32_t format = t->readU16(&probe, *coverage);
    const uint32_t records = t->readU16(&probe, *coverage + 2);
    return probe == 0 && (format == 1 || format == 2) && fitsTable(t, *coverage + 4, records, format == 1 ? 2 : 6);
  };
  uint32_t most = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t coverage = 0;
    if (!coverageOf(k, &coverage)) return nullptr;
    forEachListed(t, coverage, [&](uint32_t g) { most = g + 1 > most ? g + 1 : most; });
  }
  const size_t words = std::max<size_t>(1, (size_t{most} + 63) / 64);
  auto* bits = static_cast<uint64_t*>(engineAllocateArray(allocator, words, sizeof(uint64_t)));
  if (bits == nullptr) return nullptr;
  std::memset(bits, 0, words * sizeof(uint64_t));
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t coverage = 0;
    coverageOf(k, &coverage);
    forEachListed(t, coverage, [&](uint32_t g) { bits[g >> 6] |= uint64_t{1} << (g & 63); });
  }
  *limit = most;
  return bits;
}

// The filter of a lookup, in one block of the allocator (its pair tables in another); null when the lookup keeps the
// plain path (or memory ran out). A non-negative `recordBudget` refuses lookups whose coverages hold more records,
// and makes no pair tables (the filter serves one call).
LookupFilter* buildLookupFilter(EngineAllocator* allocator, TableReader* t, bool gsub, uint32_t lookup, uint32_t type,
                                uint32_t count, int64_t recordBudget) {
  if (count == 0) return nullptr;
  auto* coverages = static_cast<uint32_t*>(engineAllocateArray(allocator, count, sizeof(uint32_t)));
  if (coverages == nullptr) return nullptr;
  struct Release {
    EngineAllocator* allocator;
    void* block;
    ~Release() { engineRelease(allocator, block); }
  } releaseCoverages{allocator, coverages};
  // 1. Every subtable's first coverage, the glyph range they span and the pairs they could make.
  uint32_t glyphLimit = 0;
  int64_t pairs = 0;
  for (uint32_t k = 0; k < count; ++k) {
    bool atStart = false;
    if (!firstCoverage(t, gsub, lookup, type, k, &coverages[k], &atStart)) return nullptr;
    EngineStatus probe = 0;
    const uint32_t records = t->readU16(&probe, coverages[k] + 2);
    if (recordBudget >= 0 && (recordBudget -= records) < 0) return nullptr;
    forEachListed(t, coverages[k], [&](uint32_t g) {
      glyphLimit = g + 1 > glyphLimit ? g + 1 : glyphLimit;
      ++pairs;
    });
    if (count > 1 && pairs > kMaxFilterPairs) return nullptr;
  }
  // At least one word: the walks read it for glyphs beyond the limit.
  const size_t words = std::max<size_t>(1, (size_t{glyphLimit} + 63) / 64);
  // The search's answers, asked once here; an answer beyond 16 bits (a damaged range) keeps the search.
  bool indicesFit = true;
  auto searched = [&](uint32_t g, uint32_t k) -> uint16_t {
    EngineStatus probe = 0;
    const uint32_t index = coverageIndex(t, &probe, g, coverages[k]);
    if (probe != 0 || index > 0xFFFF) indicesFit = false;
    return static_cast<uint16_t>(index);
  };
  if (count == 1) {
    const size_t indexBytes = size_t{glyphLimit} * sizeof(uint16_t);
    auto* f = static_cast<LookupFilter*>(
        engineAllocate(allocator, sizeof(LookupFilter) + words * sizeof(uint64_t) + indexBytes));
    if (f == nullptr) return nullptr;
    auto* listed = reinterpret_cast<uint64_t*>(f + 1);
    auto* indices = reinterpret_cast<uint16_t*>(listed + words);
    std::memset(listed, 0, words * sizeof(uint64_t));
    forEachListed(t, coverages[0], [&](uint32_t g) {
      listed[g >> 6] |= uint64_t{1} << (g & 63);
      if (indices != nullptr) indices[g] = searched(g, 0);
    });
    *f = LookupFilter{true,
                      1,
                      glyphLimit,
                      0,
                      listed,
                      nullptr,
                      nullptr,
                      indicesFit ? indices : nullptr,
                      refusalAloneEndsLookup(t, gsub, lookup, type, 1, coverages),
                      gsub || recordBudget >= 0 ? nullptr : buildPairClasses(allocator, t, lookup, type, 1),
                      recordBudget >= 0 ? nullptr : buildChainDigest(allocator, t, gsub, lookup, type, 1),
                      nullptr,
                      0};
    if (!gsub && recordBudget < 0) f->targets = buildTargetBits(allocator, t, lookup, type, 1, &f->targetLimit);
    return f;
  }
  // 2. Per glyph, how many subtables list it (each once), counted with the subtable that last counted it.
  auto* perGlyph = static_cast<uint32_t*>(engineAllocateArray(allocator, size_t{glyphLimit} * 2, sizeof(uint32_t)));
  if (perGlyph == nullptr) return nullptr;
  Release releasePerGlyph{allocator, perGlyph};
  uint32_t* tally = perGlyph;
  uint32_t* lastSubtable = perGlyph + glyphLimit;
  std::memset(perGlyph, 0, size_t{glyphLimit} * 2 * sizeof(uint32_t));
  int64_t distinctPairs = 0;
  for (uint32_t k = 0; k < count; ++k) {
    forEachListed(t, coverages[k], [&](uint32_t g) {
      if (lastSubtable[g] == k + 1) return;
      lastSubtable[g] = k + 1;
      ++tally[g];
      ++distinctPairs;
    });
  }
  uint32_t keyCount = 0;
  for (uint32_t g = 0; g < glyphLimit; ++g) keyCount += tally[g] != 0 ? 1 : 0;
  // 3. One block: the header, the bits, the starts and the subtable lists.
  const size_t bytes = sizeof(LookupFilter) + words * sizeof(uint64_t) + (size_t{glyphLimit} + 1) * sizeof(uint32_t) +
                       size_t(distinctPairs) * sizeof(uint16_t) * 2;
  auto* f = static_cast<LookupFilter*>(engineAllocate(allocator, bytes));
  if (f == nullptr) return nullptr;
  auto* listed = reinterpret_cast<uint64_t*>(f + 1);
  auto* starts = reinterpret_cast<uint32_t*>(listed + words);
  auto* subtables = reinterpret_cast<uint16_t*>(starts + glyphLimit + 1);
  uint16_t* indices = subtables + distinctPairs;
  std::memset(listed, 0, words * sizeof(uint64_t));
  uint32_t at = 0;
  for (uint32_t g = 0; g < glyphLimit; ++g) {
    starts[g] = at;
    if (tally[g] == 0) continue;
    listed[g >> 6] |= uint64_t{1} << (g & 63);
    const uint32_t n = tally[g];
    tally[g] = at;  // from here on: where the glyph's next subtable goes
    at += n;
    lastSubtable[g] = 0;
  }
  starts[glyphLimit] = at;
  for (uint32_t k = 0; k < count; ++k) {
    forEachListed(t, coverages[k], [&](uint32_t g) {
      if (lastSubtable[g] == k + 1) return;
      lastSubtable[g] = k + 1;
      if (indices != nullptr) indices[tally[g]] = searched(g, k);
      subtables[tally[g]++] = static_cast<uint16_t>(k);
    });
  }
  *f = LookupFilter{true,
                    count,
                    glyphLimit,
                    keyCount,
                    listed,
                    starts,
                    subtables,
                    indicesFit ? indices : nullptr,
                    refusalAloneEndsLookup(t, gsub, lookup, type, count, coverages),
                    gsub || recordBudget >= 0 ? nullptr : buildPairClasses(allocator, t, lookup, type, count),
                    recordBudget >= 0 ? nullptr : buildChainDigest(allocator, t, gsub, lookup, type, count),
                    nullptr,
                    0};
  if (!gsub && recordBudget < 0) f->targets = buildTargetBits(allocator, t, lookup, type, count, &f->targetLimit);
  return f;
}

// The font's filter of lookup `index`, made on first use; null when it keeps the plain path.
const LookupFilter* cachedLookupFilter(LookupContext* ctx, uint32_t index, uint32_t lookup, uint32_t type,
                                       uint32_t count) {
  if (ctx->filters == nullptr || index >= ctx->filterCount) return nullptr;
  LookupFilter*& slot = ctx->filters[index];
  if (slot == nullptr) {
    slot = buildLookupFilter(ctx->filterAllocator, ctx->table, ctx->tableTag == kTagGsub, lookup, type, count, -1);
    if (slot == nullptr) slot = &gNoFilter;
  }
  return slot->usable && slot->subtableCount == count ? slot : nullptr;
}

// Spends `n` subtable attempts of the work budget as the plain path does one at a time: false (and the
// failure) when it runs out on the way.
[[gnu::always_inline]] inline bool spendAttempts(LookupContext* ctx, int64_t n) {
  if (n == 0) return true;
  int64_t& budget = *ctx->workBudget;
  if (budget >= n) {
    budget -= n;
    return true;
  }
  budget = budget >= 0 ? -1 : budget - 1;
  layoutFail(ctx->status, 41, kEngineBadFontData);
  return false;
}

// applyLookupAt for a lookup with a filter: only the subtables that list the glyph are entered.
SubtableResult applyFilteredLookupAt(LookupContext* ctx, const LookupFilter& filter, uint32_t lookup, uint32_t type) {
  const uint32_t glyph = glyphAt(ctx, ctx->position);
  static const uint16_t kFirstSubtable = 0;
  const uint16_t* candidate = nullptr;
  const uint16_t* end = nullptr;
  const uint16_t* known = nullptr;  // the coverage answers along the candidates
  if (filter.lists(glyph)) {
    if (filter.keyCount == 0) {
      candidate = &kFirstSubtable;
      end = candidate + 1;
      if (filter.coverageIndices != nullptr) known = filter.coverageIndices + glyph;
    } else {
      candidate = filter.subtables + filter.starts[glyph];
      end = filter.subtables + filter.starts[glyph + 1];
      if (filter.coverageIndices != nullptr) known = filter.coverageIndices + filter.starts[glyph];
    }
  }
  // The caller's answer for this glyph alone, asked once for all the subtables that would ask it.
  if (candidate != end && filter.refusalAloneEndsIt && ctx->filter != nullptr) {
    const int32_t p = ctx->position;
    if (!filterAllows(ctx, &p, 1)) {
      spendAttempts(ctx, filter.subtableCount);
      return notApplied();
    }
    ctx->allowedAlone = p;
  }
  struct Forget {
    LookupContext* ctx;
    ~Forget() { ctx->allowedAlone = -1, ctx->pairClasses = nullptr, ctx->lastCandidate = false; }
  } forget{ctx};
  uint32_t passed = 0;  // subtables accounted for
  for (; candidate != end; ++candidate) {
    if (failed(ctx)) return notApplied();
    const uint32_t k = *candidate;
    if (!spendAttempts(ctx, k - passed + 1)) return notApplied();
    passed = k + 1;
    ctx->subtable = lookup + u16(ctx, lookup + 6 + 2 * k);
    if (failed(ctx)) return notApplied();
    if (filter.pairClasses != nullptr) ctx->pairClasses = &filter.pairClasses[k];
    ctx->lastCandidate = candidate + 1 == end && k + 1 == filter.subtableCount;
    SubtableResult r = applySubtable(ctx, type, known != nullptr ? uint32_t{*known++} : kCoverageUnknown);
    if (r.applied) return r;
  }
  if (!failed(ctx)) spendAttempts(ctx, filter.subtableCount - passed);
  return notApplied();
}

// Runs the lookup at ctx->position, through its filter when it has one.
SubtableResult applyLookupWith(LookupContext* ctx, const LookupFilter* filter, uint32_t lookup, uint32_t type,
                               uint32_t count) {
  return filter != nullptr ? applyFilteredLookupAt(ctx, *filter, lookup, type) : applyLookupAt(ctx, lookup, type, count);
}

}  // namespace

bool gLayoutShortcuts = true;

namespace {

// The glyph ids of the range as the driver last read them, so that a lookup with a filter finds the next
// glyph it lists without asking the run at every glyph. A change at a position leaves the glyphs from its
// next position on as they were, moved by the change in length; `shift` follows that within one lookup, and
// a substitution lookup that changed anything makes the next lookup read the run again.
class GlyphSnapshot {
 public:
  explicit GlyphSnapshot(EngineAllocator* allocator) : allocator_(allocator) {}
  ~GlyphSnapshot() {
    release(blocks_[0]);
    release(blocks_[1]);
  }
  GlyphSnapshot(const GlyphSnapshot&) = delete;
  GlyphSnapshot& operator=(const GlyphSnapshot&) = delete;

  /// Reads [start, end) of the run, with the caller's answers about its single glyphs when `ctx` has a source of
  /// them; false (and no snapshot) when memory could not be had. With the edits since the last snapshot kept, the
  /// answers of the glyphs they left alone are moved over instead of asked again.
  bool take(LookupContext* ctx, int32_t start, int32_t end) {
    const int32_t n = end - start;
    const bool hasMasks = ctx->maskSource != nullptr;
    const bool reuse =
        editsKept_ && blocks_[current_].masks != nullptr && hasMasks && start == start_ && editsConsistent(end);
    editsKept_ = false;
    // Without answers to move, the new snapshot is read over the old one.
    Block& current = blocks_[current_];
    Block& into = reuse ? blocks_[1 - current_] : current;
    if (!fit(into, n, hasMasks)) return false;
    ctx->run->copyGlyphs(start, end, into.glyphs);
    std::memset(into.classes, kClassUnread, static_cast<size_t>(n));
    // Which glyphs it holds is kept for positioning (one snapshot for all its lookups) and for a substitution pass
    // with the caller's answers (whose later snapshots move most of the old one over); the many short passes of one
    // feature each keep none.
    if (!takenOnce_) tracksPresence_ = hasMasks || ctx->tableTag == kTagGpos;
    takenOnce_ = true;
    if (!reuse) notePresent(into.glyphs, n);
    if (hasMasks && !reuse) ctx->maskSource(ctx->filterContext, ctx->run, start, end, into.masks);
    if (reuse) {
      // Unchanged stretches move from the old snapshot; each edited one is asked again.
      int32_t at = start, old = start_;
      for (int32_t k = 0; k <= editCount_; ++k) {
        const int32_t to = k < editCount_ ? edits_[k].start : end;
        std::memcpy(into.masks + (at - start), current.masks + (old - start_),
                    static_cast<size_t>(to - at) * sizeof(uint32_t));
        old += to - at;
        if (k == editCount_) break;
        const Edit& e = edits_[k];
        notePresent(into.glyphs + (e.start - start), e.end - e.start);
        ctx->maskSource(ctx->filterContext, ctx->run, e.start, e.end, into.masks + (e.start - start));
        old += e.end - e.start - e.lengthChange;
        at = e.end;
      }
      current_ = 1 - current_;
    }
    start_ = start;
    end_ = end;
    return true;
  }
  /// Reads [first, end) of the run again after a change there that kept the run's length; false (nothing read)
  /// when the snapshot does not hold all of it.
  bool refresh(LookupContext* ctx, int32_t first, int32_t end) {
    if (first < start_ || end > end_) return false;
    Block& current = blocks_[current_];
    ctx->run->copyGlyphs(first, end, current.glyphs + (first - start_));
    notePresent(current.glyphs + (first - start_), end - first);
    std::memset(current.classes + (first - start_), kClassUnread, static_cast<size_t>(end - first));
    if (current.masks != nullptr)
      ctx->maskSource(ctx->filterContext, ctx->run, first, end, current.masks + (first - start_));
    return true;
  }
  /// From a change the snapshot was not refreshed by: the changes of the lookup, [start, end) of the run after it
  /// standing for `end - start - lengthChange` glyphs of the snapshot, in ascending order; `keep` false when the
  /// snapshot did not hold the run before the first change (the next one is then read whole).
  void noteEdit(bool keep, bool first, int32_t start, int32_t end, int32_t lengthChange) {
    if (first) editsKept_ = keep, editCount_ = 0;
    if (!editsKept_) return;
    if (editCount_ == kMaxEdits || (editCount_ > 0 && start < edits_[editCount_ - 1].end) || start >= end) {
      editsKept_ = false;
      return;
    }
    edits_[editCount_++] = Edit{start, end, lengthChange};
  }
  /// The glyphs the filter lists that the snapshot may hold (every one it lists where the snapshot does not follow
  /// which it holds) into `few`, when there are one to four of them; else 0.
  int32_t fewListed(const LookupFilter& filter, uint32_t few[4]) const {
    const bool byPresence = tracksPresence_ && !presentBeyond_;
    const int32_t limitWords = static_cast<int32_t>((filter.glyphLimit + 63) / 64);
    const int32_t words = byPresence ? std::min(limitWords, presentWords_) : limitWords;
    int32_t n = 0;
    for (int32_t w = 0; w < words; ++w) {
      for (uint64_t bits = filter.listed[w] & (byPresence ? present_[w] : ~uint64_t{0}); bits != 0; bits &= bits - 1) {
        if (n == 4) return 0;
        few[n++] = 64 * static_cast<uint32_t>(w) + static_cast<uint32_t>(__builtin_ctzll(bits));
      }
    }
    return n;
  }
  /// Whether the filter may list a glyph the snapshot holds: false only when it lists none of them.
  bool mayHoldAny(const LookupFilter& filter) const {
    if (!tracksPresence_ || presentBeyond_) return true;
    const int32_t words = std::min(static_cast<int32_t>((filter.glyphLimit + 63) / 64), presentWords_);
    uint64_t any = 0;
    for (int32_t w = 0; w < words; ++w) any |= filter.listed[w] & present_[w];
    return any != 0;
  }
  /// Whether none of the glyphs the snapshot holds has its bit among `bits` (glyphs below `limit`); false when the
  /// snapshot does not follow which glyphs it holds.
  bool holdsNoneOf(const uint64_t* bits, uint32_t limit) const {
    if (!tracksPresence_ || presentBeyond_) return false;
    const int32_t words = std::min(static_cast<int32_t>((limit + 63) / 64), presentWords_);
    uint64_t any = 0;
    for (int32_t w = 0; w < words; ++w) any |= bits[w] & present_[w];
    return any == 0;
  }
  /// Whether no lookup of the chained rules by classes `digest` names can match a glyph the snapshot holds: each rule
  /// asks a class none of them has, or starts at an input class none of them has. False when the snapshot does not
  /// follow which glyphs it holds.
  bool chainMatchesNone(const ChainClassDigest& digest) const {
    if (!tracksPresence_ || presentBeyond_) return false;
    for (uint32_t k = 0; k < digest.subtableCount; ++k) {
      const ChainClassDigest::Subtable& sub = digest.subtables[k];
      // The classes held, by definition; classes beyond the bits count as held.
      uint64_t held[3][kChainClassBits / 64] = {};
      for (uint32_t d = 0; d < 3; ++d) {
        held[d][0] |= 1;  // class 0: any glyph the definition does not name
        if (d > 0 && sub.classes[d] == sub.classes[d - 1]) {
          std::memcpy(held[d], held[d - 1], sizeof(held[d]));
          continue;
        }
        for (int32_t w = 0; w < presentWords_; ++w) {
          for (uint64_t bits = present_[w]; bits != 0; bits &= bits - 1) {
            const uint32_t g = 64 * static_cast<uint32_t>(w) + static_cast<uint32_t>(__builtin_ctzll(bits));
            const uint32_t c = g < sub.limits[d] ? sub.classes[d][g] : 0;
            if (c < kChainClassBits) held[d][c >> 6] |= uint64_t{1} << (c & 63);
          }
        }
      }
      auto has = [&](uint32_t d, uint32_t c) { return c >= kChainClassBits || ((held[d][c >> 6] >> (c & 63)) & 1) != 0; };
      for (uint32_t c = 0; c < sub.setCount; ++c) {
        if (!has(1, c)) continue;
        const uint32_t* at = sub.sets + sub.setStarts[c];
        const uint32_t rules = *at++;
        for (uint32_t r = 0; r < rules; ++r) {
          const uint32_t needs = *at++;
          bool all = true;
          for (uint32_t q = 0; q < needs; ++q) all = all && has(at[q] >> 16, at[q] & 0xFFFF);
          if (all) return false;
          at += needs;
        }
      }
    }
    return true;
  }
  /// The positions of the glyphs it holds: [start(), end()) as it was taken.
  int32_t start() const { return start_; }
  int32_t end() const { return end_; }
  /// The glyphs, the caller's answers (null without them) and their `GDEF` classes (kClassUnread until read)
  /// from start() on.
  const uint32_t* glyphs() const { return blocks_[current_].glyphs; }
  const uint32_t* answers() const { return blocks_[current_].masks; }
  uint8_t* classes() { return blocks_[current_].classes; }

 private:
  struct Edit {
    int32_t start, end, lengthChange;
  };
  static constexpr int32_t kMaxEdits = 256;
  static constexpr int32_t kInline = 256;
  // Glyph ids, then the answers (when kept), then a class byte per glyph; inline up to kInline glyphs.
  struct Block {
    uint32_t inlineWords[2 * kInline + kInline / 4];
    uint32_t* heap = nullptr;
    int32_t heapBytes = 0;
    uint32_t* glyphs = nullptr;
    uint32_t* masks = nullptr;
    uint8_t* classes = nullptr;
  };
  bool fit(Block& b, int32_t n, bool masks) {
    uint32_t* words = b.inlineWords;
    if (n > kInline) {
      const int32_t perGlyph = masks ? 9 : 5;
      if (b.heap == nullptr || n * perGlyph > b.heapBytes) {
        auto* grown = static_cast<uint32_t*>(engineAllocateArray(allocator_, static_cast<size_t>(n), perGlyph));
        if (grown == nullptr) return false;
        if (b.heap != nullptr) engineRelease(allocator_, b.heap);
        b.heap = grown;
        b.heapBytes = n * perGlyph;
      }
      words = b.heap;
    }
    b.glyphs = words;
    b.masks = masks ? words + n : nullptr;
    b.classes = reinterpret_cast<uint8_t*>(words + (masks ? 2 * n : n));
    return true;
  }
  void release(Block& b) {
    if (b.heap != nullptr) engineRelease(allocator_, b.heap);
    b.heap = nullptr;
  }
  // Adds glyphs to the ones the snapshots of this run have held (a bit per glyph id, a superset of those it holds
  // now: glyphs a lookup replaced keep their bits).
  void notePresent(const uint32_t* glyphs, int32_t n) {
    if (!tracksPresence_) return;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t g = glyphs[k];
      if (g >= 64 * kPresentWords) {
        presentBeyond_ = true;
        continue;
      }
      const int32_t w = static_cast<int32_t>(g >> 6);
      if (w >= presentWords_) {
        std::memset(present_ + presentWords_, 0, sizeof(uint64_t) * static_cast<size_t>(w + 1 - presentWords_));
        presentWords_ = w + 1;
      }
      present_[w] |= uint64_t{1} << (g & 63);
    }
  }
  // Whether the kept edits lead from the snapshot's glyphs to a run ending at `end`.
  bool editsConsistent(int32_t end) const {
    int32_t old = start_, at = start_;
    for (int32_t k = 0; k < editCount_; ++k) {
      const Edit& e = edits_[k];
      if (e.start < at || e.end - e.start - e.lengthChange < 0) return false;
      old += e.start - at + (e.end - e.start - e.lengthChange);
      at = e.end;
      if (old > end_) return false;
    }
    return old - at == end_ - end;
  }
  EngineAllocator* allocator_;
  Block blocks_[2];
  int32_t current_ = 0;  ///< The block the snapshot is in; the other is the spare.
  int32_t start_ = 0, end_ = 0;
  bool editsKept_ = false;
  int32_t editCount_ = 0;
  Edit edits_[kMaxEdits];
  static constexpr int32_t kPresentWords = 1024;  // glyph ids below 65536
  uint64_t present_[kPresentWords];               ///< Words below presentWords_ are in use.
  int32_t presentWords_ = 0;
  bool takenOnce_ = false, tracksPresence_ = false;
  bool presentBeyond_ = false;  ///< A glyph id beyond the bits was held.
};

// What the lookup flags do to a glyph of each `GDEF` class below 4 (the others are never skipped): 1 skipped,
// 0 not, -1 asked the plain way (a mark under a mark filtering set or a mark attachment type).
struct ClassVerdicts {
  int8_t byClass[4];
  // For a mark asked the plain way, the font's bits of the mark filtering set and its table of attachment classes
  // answer as isIgnoredMark does where they hold what it would read (each null where it would not, or is not asked).
  bool marksByTables = false;
  const uint64_t* set = nullptr;
  uint32_t setLimit = 0;
  const uint8_t* attach = nullptr;
  uint32_t attachLimit = 0, attachType = 0;
  explicit ClassVerdicts(uint32_t flags) {
    byClass[0] = 0;
    byClass[kGlyphClassBase] = (flags & kLookupIgnoreBase) != 0 ? 1 : 0;
    byClass[kGlyphClassLigature] = (flags & kLookupIgnoreLigatures) != 0 ? 1 : 0;
    byClass[kGlyphClassMark] = (flags & kLookupIgnoreMarks) != 0                                ? 1
                               : (flags & (0xFF00 | kLookupUseMarkFilteringSet)) != 0 ? -1
                                                                                          : 0;
  }
  // From the lookup's header as readLookupHeader left it in `ctx`.
  explicit ClassVerdicts(const LookupContext* ctx) : ClassVerdicts(ctx->lookupFlags) {
    if (byClass[kGlyphClassMark] != -1) return;
    const uint32_t flags = ctx->lookupFlags;
    const bool bySet = (flags & kLookupUseMarkFilteringSet) != 0;
    if (bySet && ctx->markSetBits == nullptr) return;
    attachType = flags >> 8;
    if (attachType != 0) {
      // A definition of 0 gives every mark class 0.
      if (ctx->markAttachClassDef == kMarkAttachUnknown) return;
      if (ctx->markAttachClassDef != 0) {
        if (ctx->markClasses == nullptr || ctx->markAttachClassDef != ctx->markClassesDef) return;
        attach = ctx->markClasses;
        attachLimit = ctx->markClassLimit;
      }
    }
    if (bySet) set = ctx->markSetBits, setLimit = ctx->markSetLimit;
    marksByTables = true;
  }
  // Whether the flags skip the mark `glyph`, as isIgnoredMark answers.
  int markVerdict(uint32_t glyph) const {
    if (set != nullptr && (glyph >= setLimit || ((set[glyph >> 6] >> (glyph & 63)) & 1) == 0)) return 1;
    if (attachType == 0) return 0;
    const uint32_t markClass = attach != nullptr && glyph < attachLimit ? attach[glyph] : 0;
    return markClass != attachType ? 1 : 0;
  }
};

// Whether the flags skip a glyph, from its class in the snapshot (read into `cls` when still unread): 1 skipped,
// 0 not, -1 when the plain question decides (also when the class could not be read without a failure; the plain
// question then reports it).
inline int classVerdict(LookupContext* ctx, const ClassVerdicts& verdicts, uint8_t& cls, uint32_t glyph) {
  if (cls == kClassUnread && ctx->glyphClasses != nullptr) {
    // The font's table, as layoutGlyphClass reads it without a failure.
    cls = glyph < ctx->glyphClassLimit ? ctx->glyphClasses[glyph] : 0;
  } else if (cls == kClassUnread) {
    EngineStatus probe = 0;
    EngineStatus* status = ctx->status;
    ctx->status = &probe;
    const uint32_t read = layoutGlyphClass(ctx, glyph);
    ctx->status = status;
    if (probe != 0 || read >= kClassUnread) return -1;
    cls = static_cast<uint8_t>(read);
  }
  if (cls == kGlyphClassMark && verdicts.marksByTables) return verdicts.markVerdict(glyph);
  return cls < 4 ? verdicts.byClass[cls] : 0;
}

// Whether the lookup may act on the snapshot's glyph `at`: its filter lists the glyph and, with the caller's
// answers (`answers`, null for none), the caller allows a change of it alone. A refusal is all a lookup whose
// refusal ends it does there, as at a glyph it does not list.
template <bool kAnswers = true>
inline bool mayAct(const LookupFilter& filter, const uint32_t* glyphs, const uint32_t* answers, uint32_t requests,
                   int32_t at) {
  // Both questions asked without a branch on either: the walks over unlisted glyphs then branch once per glyph, where
  // the listed glyphs and the answers each changed their way at unpredictable places.
  const uint32_t g = glyphs[at];
  const uint64_t inRange = g < filter.glyphLimit ? 1 : 0;
  // A glyph beyond the limit reads the first word (every filter has one) and is masked off.
  const uint64_t word = filter.listed[(g >> 6) & (0 - static_cast<uint32_t>(inRange))];
  uint64_t allowed = inRange;
  if (kAnswers && answers != nullptr) allowed &= (answers[at] & requests) != 0 ? 1 : 0;
  return ((word >> (g & 63)) & allowed) != 0;
}

// The first of glyphs[from, to) equal to one of few[0, fewCount) (one to four), or `to`: eight glyphs a step, each
// compared with all four at once, where the walk below asked for each glyph's bit in the filter and branched on it.
inline int32_t findFew(const uint32_t* glyphs, int32_t from, int32_t to, const uint32_t* few, int32_t fewCount) {
  using Four = uint32_t __attribute__((vector_size(16)));
  const uint32_t v[4] = {few[0], few[fewCount > 1 ? 1 : 0], few[fewCount > 2 ? 2 : 0], few[fewCount > 3 ? 3 : 0]};
  const Four v0 = {v[0], v[0], v[0], v[0]}, v1 = {v[1], v[1], v[1], v[1]};
  const Four v2 = {v[2], v[2], v[2], v[2]}, v3 = {v[3], v[3], v[3], v[3]};
  int32_t at = from;
  for (; at + 8 <= to; at += 8) {
    Four a, b;
    std::memcpy(&a, glyphs + at, sizeof a);
    std::memcpy(&b, glyphs + at + 4, sizeof b);
    const Four hit = (a == v0) | (a == v1) | (a == v2) | (a == v3) | (b == v0) | (b == v1) | (b == v2) | (b == v3);
    uint64_t halves[2];
    std::memcpy(halves, &hit, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
  for (; at < to; ++at) {
    const uint32_t g = glyphs[at];
    if (g == v[0] || g == v[1] || g == v[2] || g == v[3]) return at;
  }
  return to;
}

// The snapshot's glyphs from `position` on which the lookup cannot act (mayAct), up to the first one it may act on
// or `end`: each not skipped by the flags spends what the lookup's `count` subtables would, and nothing else
// happens there. The attempts are spent together, before anything that could fail. Returns where it stopped;
// `*stop` when the budget ran out or a question failed on the way. With `fewCount` glyphs in `few` (one to four: all
// the filter lists that the snapshot may hold), a walk whose flags skip nothing stops only where one of them is.
// Kept out of the driver's loop, whose many live values pushed this walk's own into memory.
template <bool kAnswers, bool kNoneListed = false>
[[gnu::noinline]] int32_t passUnlisted(LookupContext* ctx, const LookupFilter& filter, const uint32_t* glyphs,
                                       const uint32_t* answers, uint32_t requests, uint8_t* classes, int32_t base,
                                       int32_t position, int32_t end, bool mayIgnore, const ClassVerdicts& verdicts,
                                       uint32_t count, const uint32_t* few, int32_t fewCount, bool* stop) {
  if (!mayIgnore) {
    const int32_t from = position;
    if (kNoneListed) position = end;
    if (!kNoneListed && fewCount > 0) {
      while (position < end) {
        position = findFew(glyphs, position - base, end - base, few, fewCount) + base;
        if (position == end || mayAct<kAnswers>(filter, glyphs, answers, requests, position - base)) break;
        ++position;
      }
    }
    for (; position < end; ++position)
      if (mayAct<kAnswers>(filter, glyphs, answers, requests, position - base)) break;
    spendAttempts(ctx, int64_t{position - from} * count);
    return position;
  }
  int64_t pending = 0;
  for (; position < end; ++position) {
    const int32_t at = position - base;
    const uint32_t g = glyphs[at];
    if (!kNoneListed && mayAct<kAnswers>(filter, glyphs, answers, requests, at)) break;
    const int skipped = classVerdict(ctx, verdicts, classes[at], g);
    // Without a branch on the verdict: the classes alternate, and the branch was mispredicted at every change.
    if (skipped >= 0) {
      pending += skipped ^ 1;
      continue;
    }
    if (!spendAttempts(ctx, pending * count)) {
      *stop = true;
      return position;
    }
    pending = 0;
    // A mark the snapshot knows is one needs only the mark question.
    const bool ignored = classes[at] == kGlyphClassMark ? isIgnoredMark(ctx, g) : isIgnored(ctx, position);
    if (failed(ctx)) {
      *stop = true;
      return position;
    }
    if (!ignored) ++pending;
  }
  spendAttempts(ctx, pending * count);
  return position;
}

// The snapshot's glyphs from `position` on at which a positioning lookup of one subtable of pairs of classes, whose
// flags skip nothing, changes nothing: glyphs it does not list, the last glyph of the range (it has no second), and
// glyphs whose pair with the next one has a record that adds nothing (with or without the caller's answer, the lookup
// goes on at the next glyph). Each spends the subtable's attempt, as the plain path's try does; stops at the first
// other glyph or `end`; `*stop` when the budget ran out.
[[gnu::noinline]] int32_t passQuietPairs(LookupContext* ctx, const LookupFilter& filter, const PairClassTable& pairs,
                                         const uint32_t* glyphs, int32_t base, int32_t position, int32_t end,
                                         bool* stop) {
  const int32_t from = position;
  const int32_t last = ctx->rangeEnd - 1;
  for (; position < end; ++position) {
    const uint32_t first = glyphs[position - base];
    if (!filter.lists(first) || position == last) continue;
    const uint32_t second = glyphs[position + 1 - base];
    const uint32_t class1 = first < pairs.limit1 ? pairs.class1[first] : 0;
    const uint32_t class2 = second < pairs.limit2 ? pairs.class2[second] : 0;
    if (class1 >= pairs.rows || class2 >= pairs.columns) break;
    const uint32_t bit = class1 * pairs.columns + class2;
    if (((pairs.addsNothing[bit >> 6] >> (bit & 63)) & 1) == 0) break;
  }
  if (!spendAttempts(ctx, position - from)) *stop = true;
  return position;
}

int32_t runLookups(LookupContext* ctx, const LookupSequence* sequence) {
  // Mark attachments cannot apply when every glyph starts a cluster (no combining glyphs).
  const bool allClusterStarts = ctx->run->allClusterStarts(ctx->rangeStart, ctx->rangeEnd);
  EngineStatus* runError = ctx->run->errorWord();
  GlyphSnapshot snapshot(ctx->allocator);
  bool snapshotCurrent = false, glyphsChanged = false;
  // Whether reading a glyph's class from `GDEF` cannot fail; asked once for the call.
  int classesSafe = -1;
  auto classesReadSafely = [&] {
    if (classesSafe < 0) {
      EngineStatus probe = 0;
      const uint32_t classDef = ctx->gdef != nullptr ? ctx->gdef->readU16(&probe, 4) : 0;
      uint32_t limit = 0;
      classesSafe = probe == 0 && (classDef == 0 || classDefLimit(ctx->gdef, classDef, &limit)) ? 1 : 0;
    }
    return classesSafe == 1;
  };
  // Positioning changes no glyph: its lookups read them from one copy.
  if (gLayoutShortcuts && ctx->tableTag == kTagGpos && snapshot.take(ctx, ctx->rangeStart, ctx->rangeEnd)) {
    snapshotCurrent = true;
    ctx->glyphs = snapshot.glyphs();
    ctx->classes = snapshot.classes();
    ctx->glyphsStart = ctx->rangeStart;
    ctx->glyphsEnd = ctx->rangeEnd;
  }
  int32_t i = 0;
  while (i < sequence->count) {
    // Each lookup fails on its own: an unsupported or damaged lookup leaves the later ones to run. Its
    // status still goes to the run's error word, first failure first.
    EngineStatus lookupStatus = 0;
    ctx->status = &lookupStatus;
    struct Report {
      EngineStatus* from;
      EngineStatus* to;
      ~Report() { setEngineStatus(to, *from); }
    } report{&lookupStatus, runError};
    if (*ctx->workBudget < 0) break;
    if (ctx->tableTag == kTagGsub) ctx->glyphs = nullptr, ctx->masks = nullptr, ctx->classes = nullptr;
    // 1. Entries of one lookup form one group, run once with all their request indices.
    int32_t j = i + 1;
    while (j < sequence->count && sequence->lookupOffsets[j] == sequence->lookupOffsets[i]) ++j;
    ctx->requestIndices = sequence->requestIndices + i;
    ctx->requestCount = j - i;
    // The caller's answers hold a bit for each of the first 32 requests.
    bool requestsFit = true;
    ctx->requestMask = 0;
    for (int32_t k = i; k < j; ++k) {
      const int32_t request = sequence->requestIndices[k];
      if (request < 0 || request >= 32)
        requestsFit = false;
      else
        ctx->requestMask |= uint32_t{1} << request;
    }
    uint32_t lookup = static_cast<uint32_t>(sequence->lookupOffsets[i]);
    const uint32_t lookupIndex = static_cast<uint32_t>(sequence->lookupIndices[i]);
    i = j;
    uint32_t type;
    uint32_t count = readLookupHeader(ctx, lookup, &type);
    if (failed(ctx)) continue;
    uint32_t realType = effectiveType(ctx, lookup, type, count);
    if (ctx->tableTag == kTagGpos && allClusterStarts && realType >= 4 && realType <= 6) continue;
    int32_t position = ctx->rangeStart;
    const int64_t glyphs = int64_t(ctx->rangeEnd) - ctx->rangeStart;
    // Without the font's filters, a filter made for this run alone, when its coverages are not larger than
    // the run is worth reading.
    const LookupFilter* filter = nullptr;
    struct Transient {
      EngineAllocator* allocator;
      LookupFilter* filter = nullptr;
      ~Transient() { destroyLookupFilter(allocator, filter); }
    } transient{ctx->allocator};
    if (gLayoutShortcuts && count > 0) {
      if (ctx->filters != nullptr) {
        filter = cachedLookupFilter(ctx, lookupIndex, lookup, type, count);
      } else {
        transient.filter = buildLookupFilter(ctx->allocator, ctx->table, ctx->tableTag == kTagGsub, lookup, type,
                                             count, 4 * glyphs + 16);
        filter = transient.filter;
      }
    }
    if (glyphsChanged) snapshotCurrent = glyphsChanged = false;
    if (filter != nullptr && !snapshotCurrent)
      snapshotCurrent = snapshot.take(ctx, ctx->rangeStart, ctx->rangeEnd);
    int32_t shift = 0;             // length change since the snapshot was taken
    int32_t knownFrom = position;  // the snapshot holds the glyphs from here on
    // A substitution's subtables read the glyphs the snapshot holds from it instead of asking the run for each:
    // all of them while every change was read back into it, else those from knownFrom on.
    auto exposeSnapshot = [&] {
      if (ctx->tableTag != kTagGsub) return;
      ctx->glyphs = nullptr;
      ctx->masks = nullptr;
      ctx->classes = nullptr;
      if (!snapshotCurrent) return;
      ctx->glyphsStart = glyphsChanged ? std::max(knownFrom, snapshot.start() + shift) : snapshot.start();
      ctx->glyphsEnd = snapshot.end() + shift;
      if (ctx->glyphsStart >= ctx->glyphsEnd) return;
      const int32_t at = ctx->glyphsStart - shift - snapshot.start();
      ctx->glyphs = snapshot.glyphs() + at;
      ctx->classes = snapshot.classes() + at;
      if (requestsFit && snapshot.answers() != nullptr) ctx->masks = snapshot.answers() + at;
    };
    exposeSnapshot();
    // A lookup whose filter lists none of the glyphs acts nowhere: its walk only spends the attempts.
    const bool mayIgnore = ctx->gdef != nullptr && (ctx->lookupFlags & 0xFF1E) != 0;
    // So does a lookup of chained rules by classes each asking a class the run lacks; only where the flags skip
    // nothing, as the walk then asks nothing the rules would have asked.
    // So does a mark attachment none of whose bases, ligatures or marks to attach to the run holds, where the glyph
    // classes its walk back reads cannot fail.
    const bool noneListed =
        filter != nullptr && snapshotCurrent &&
        (!snapshot.mayHoldAny(*filter) ||
         (filter->chainClasses != nullptr && !mayIgnore && snapshot.chainMatchesNone(*filter->chainClasses)) ||
         (filter->targets != nullptr && !mayIgnore && classesReadSafely() &&
          snapshot.holdsNoneOf(filter->targets, filter->targetLimit)));
    // The caller's answers about single glyphs stand in for a refusal of the current glyph alone.
    const uint32_t* answers =
        requestsFit && snapshotCurrent && filter != nullptr && filter->refusalAloneEndsIt ? snapshot.answers() : nullptr;
    // The flags skip by glyph class, decided from the snapshot's classes; a mark under a mark filtering set or
    // a mark attachment type is asked the plain way.
    const ClassVerdicts verdicts(ctx);
    // Lookups that list few of the glyphs are most of the walks: they look for those glyphs alone.
    uint32_t few[4];
    const int32_t fewCount = filter != nullptr && snapshotCurrent && !noneListed && !mayIgnore
                           ? snapshot.fewListed(*filter, few)
                           : 0;
    // A positioning lookup of one subtable of pairs of classes passes its quiet pairs in one walk.
    const PairClassTable* quietPairs =
        ctx->tableTag == kTagGpos && filter != nullptr && snapshotCurrent && !noneListed && !mayIgnore &&
                filter->subtableCount == 1 && filter->pairClasses != nullptr &&
                filter->pairClasses[0].addsNothing != nullptr
            ? &filter->pairClasses[0]
            : nullptr;
    while (position < ctx->rangeEnd && !failed(ctx)) {
      if (quietPairs != nullptr && position - shift >= snapshot.start()) {
        const int32_t end = ctx->rangeEnd < snapshot.end() + shift ? ctx->rangeEnd : snapshot.end() + shift;
        bool stop = false;
        position = passQuietPairs(ctx, *filter, *quietPairs, snapshot.glyphs(), shift + snapshot.start(), position, end,
                                  &stop);
        if (stop || position >= ctx->rangeEnd || failed(ctx)) break;
      }
      if (filter != nullptr && snapshotCurrent && position >= knownFrom && position - shift >= snapshot.start()) {
        // Glyphs the filter does not list, up to the next one it lists.
        const int32_t base = shift + snapshot.start();  // position - base indexes the snapshot
        const int32_t end = ctx->rangeEnd < snapshot.end() + shift ? ctx->rangeEnd : snapshot.end() + shift;
        // Most walks in a lookup that lists many glyphs start at a listed one and pass nothing.
        if (position < end &&
            (noneListed || !mayAct(*filter, snapshot.glyphs(), answers, ctx->requestMask, position - base))) {
          bool stop = false;
          position = (noneListed ? passUnlisted<false, true> : answers != nullptr ? passUnlisted<true> : passUnlisted<false>)(
              ctx, *filter, snapshot.glyphs(), answers, ctx->requestMask, snapshot.classes(), base, position, end,
              mayIgnore, verdicts, count, few, fewCount, &stop);
          if (stop) break;
          if (position >= ctx->rangeEnd || failed(ctx)) break;
        }
      }
      ctx->position = position;
      // Where the snapshot holds the glyph, its class answers whether the flags skip it, as the walk above.
      int skipped = -1;
      int32_t knownMark = -1;  // the glyph, when the snapshot knows it is a mark
      if (filter != nullptr && snapshotCurrent && position >= knownFrom && position - shift >= snapshot.start() &&
          position - shift < snapshot.end()) {
        const int32_t at = position - shift - snapshot.start();
        skipped = !mayIgnore ? 0 : classVerdict(ctx, verdicts, snapshot.classes()[at], snapshot.glyphs()[at]);
        if (skipped < 0 && snapshot.classes()[at] == kGlyphClassMark)
          knownMark = static_cast<int32_t>(snapshot.glyphs()[at]);
      }
      if (count == 0 || skipped == 1 ||
          (skipped < 0 && (knownMark >= 0 ? isIgnoredMark(ctx, static_cast<uint32_t>(knownMark))
                                          : isIgnored(ctx, position)))) {
        ++position;
        continue;
      }
      SubtableResult r = applyLookupWith(ctx, filter, lookup, type, count);
      if (!r.applied) {
        ++position;
        continue;
      }
      ctx->contextEnd += r.lengthChange;
      ctx->rangeEnd += r.lengthChange;
      shift += r.lengthChange;
      const int32_t next = r.next > position ? r.next : position + 1;
      // A change that kept the length changed glyphs only from this position to the next: they are read into
      // the snapshot again, which then stays the run's for the following lookups.
      if (ctx->tableTag == kTagGsub && !glyphsChanged &&
          !(r.lengthChange == 0 && snapshotCurrent && snapshot.refresh(ctx, position, next))) {
        glyphsChanged = true;
        snapshot.noteEdit(snapshotCurrent, true, position, next, r.lengthChange);
      } else if (glyphsChanged) {
        snapshot.noteEdit(true, false, position, next, r.lengthChange);
      }
      position = next;
      knownFrom = position;
      exposeSnapshot();
      if (r.lengthChange > 0 && (failed(ctx) || *runError != 0)) return ctx->rangeEnd;
      if (*ctx->workBudget < 0) return ctx->rangeEnd;
    }
  }
  return ctx->rangeEnd;
}

}  // namespace

void layoutFail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleLayout, kind);
}

bool arrayFits(LookupContext* ctx, uint32_t offset, uint64_t count, uint32_t itemSize) {
  if (uint64_t{offset} + count * itemSize <= ctx->table->length()) return true;
  layoutFail(ctx->status, 61, kEngineReadOutside);
  return false;
}

uint32_t layoutGlyphClassSearched(LookupContext* ctx, uint32_t glyph) {
  GlyphClassMemo* memo = ctx->classMemo;
  // Only answers found without a failure are kept, and only asked for while there is none: with a failure
  // the search gives 0 whatever the table says.
  if (memo == nullptr || *ctx->status != 0) return glyphClassOf(ctx->gdef, ctx->classCache, ctx->status, glyph);
  const uint32_t slot = glyph % GlyphClassMemo::kSlots;
  if (memo->key[slot] == glyph + 1) return memo->glyphClass[slot];
  uint32_t cls = glyphClassOf(ctx->gdef, ctx->classCache, ctx->status, glyph);
  if (*ctx->status == 0 && cls <= 0xFF) memo->key[slot] = glyph + 1, memo->glyphClass[slot] = uint8_t(cls);
  return cls;
}

uint32_t layoutCoverageIndex(LookupContext* ctx, uint32_t glyph, uint32_t coverage) {
  ClassDefMemo* memo = ctx->classDefMemo;
  if (memo == nullptr || *ctx->status != 0 || glyph > 0xFFFF) return coverageIndex(ctx->table, ctx->status, glyph, coverage);
  const uint64_t key = ((uint64_t{1} << 48) | (uint64_t{coverage} << 16) | glyph) + 1;
  const uint32_t slot = (glyph ^ ((coverage * 0x85EBCA6Bu) >> 22)) & (ClassDefMemo::kSlots - 1);
  if (memo->key[slot] == key) return memo->glyphClass[slot];
  const uint32_t index = coverageIndex(ctx->table, ctx->status, glyph, coverage);
  if (*ctx->status == 0 && index <= 0xFFFF) memo->key[slot] = key, memo->glyphClass[slot] = static_cast<uint16_t>(index);
  return index;
}

uint32_t layoutClassOf(LookupContext* ctx, uint32_t glyph, uint32_t classDef) {
  ClassDefMemo* memo = ctx->classDefMemo;
  // As the glyph class memo: only answers found without a failure, asked for while there is none.
  if (memo == nullptr || *ctx->status != 0 || glyph > 0xFFFF) return classOf(ctx->table, ctx->status, glyph, classDef);
  const uint64_t key = ((uint64_t{classDef} << 16) | glyph) + 1;
  const uint32_t slot = (glyph ^ ((classDef * 0x9E3779B1u) >> 22)) & (ClassDefMemo::kSlots - 1);
  if (memo->key[slot] == key) return memo->glyphClass[slot];
  const uint32_t cls = classOf(ctx->table, ctx->status, glyph, classDef);
  if (*ctx->status == 0 && cls <= 0xFFFF) memo->key[slot] = key, memo->glyphClass[slot] = static_cast<uint16_t>(cls);
  return cls;
}

uint32_t layoutMarkAttachClass(LookupContext* ctx, uint32_t glyph, uint32_t classDef) {
  GlyphClassMemo* memo = ctx->classMemo;
  // As layoutGlyphClass; the definition is the one of the memo's GDEF.
  if (memo == nullptr || *ctx->status != 0) return classOf(ctx->gdef, ctx->status, glyph, classDef);
  if (ctx->markClasses != nullptr && classDef == ctx->markClassesDef)
    return glyph < ctx->markClassLimit ? ctx->markClasses[glyph] : 0;
  const uint32_t slot = glyph % GlyphClassMemo::kSlots;
  if (memo->attachKey[slot] == glyph + 1) return memo->attachClass[slot];
  uint32_t cls = classOf(ctx->gdef, ctx->status, glyph, classDef);
  if (*ctx->status == 0 && cls <= 0xFF) memo->attachKey[slot] = glyph + 1, memo->attachClass[slot] = uint8_t(cls);
  return cls;
}

bool isIgnoredByClass(LookupContext* ctx, int32_t position) {
  uint32_t flags = ctx->lookupFlags;
  if (ctx->gdef == nullptr || (flags & 0xFF1E) == 0) return false;
  uint32_t glyph;
  uint32_t cls;
  if (ctx->classes != nullptr && position >= ctx->glyphsStart && position < ctx->glyphsEnd && !failed(ctx)) {
    // The snapshot's class of the glyph, read into it the first time.
    glyph = ctx->glyphs[position - ctx->glyphsStart];
    uint8_t& known = ctx->classes[position - ctx->glyphsStart];
    if (known != kClassUnread) {
      cls = known;
    } else {
      cls = layoutGlyphClass(ctx, glyph);
      if (!failed(ctx) && cls < kClassUnread) known = static_cast<uint8_t>(cls);
    }
  } else {
    glyph = glyphAt(ctx, position);
    cls = layoutGlyphClass(ctx, glyph);
  }
  if (cls == kGlyphClassLigature) return (flags & kLookupIgnoreLigatures) != 0;
  if (cls == kGlyphClassBase) return (flags & kLookupIgnoreBase) != 0;
  if (cls != kGlyphClassMark) return false;
  return isIgnoredMark(ctx, glyph);
}

bool isIgnoredMark(LookupContext* ctx, uint32_t glyph) {
  const uint32_t flags = ctx->lookupFlags;
  if ((flags & kLookupIgnoreMarks) != 0) return true;
  TableReader* gdef = ctx->gdef;
  if ((flags & kLookupUseMarkFilteringSet) != 0 && ctx->markSetCoverage != 0) {
    if (failed(ctx)) return true;
    if (ctx->markSetBits != nullptr) {
      if (glyph >= ctx->markSetLimit || ((ctx->markSetBits[glyph >> 6] >> (glyph & 63)) & 1) == 0) return true;
    } else if (coverageIndex(gdef, ctx->status, glyph, ctx->markSetCoverage) == 0xFFFF) {
      return true;
    }
  } else if ((flags & kLookupUseMarkFilteringSet) != 0) {
    // Mark glyph sets exist from GDEF 1.2 on; older headers end before the offset.
    uint32_t minor = gdef->readU16(ctx->status, 2);
    uint32_t sets = minor >= 2 ? gdef->readU16(ctx->status, 12) : 0;
    if (failed(ctx) || sets == 0) return true;
    uint32_t format = gdef->readU16(ctx->status, sets);
    uint32_t count = gdef->readU16(ctx->status, sets + 2);
    if (failed(ctx)) return true;
    if (format != 1 || ctx->markFilteringSet >= count) {
      layoutFail(ctx->status, 60, kEngineBadFontData);
      return true;
    }
    uint32_t coverage = sets + gdef->readU32(ctx->status, sets + 4 + 4 * ctx->markFilteringSet);
    if (failed(ctx) || coverageIndex(gdef, ctx->status, glyph, coverage) == 0xFFFF) return true;
  }
  uint32_t attachType = flags >> 8;
  if (attachType != 0) {
    uint32_t classDef =
        ctx->markAttachClassDef != kMarkAttachUnknown ? ctx->markAttachClassDef : gdef->readU16(ctx->status, 10);
    uint32_t markClass = classDef != 0 ? layoutMarkAttachClass(ctx, glyph, classDef) : 0;
    if (markClass != attachType) return true;
  }
  return false;
}

int32_t nextUnignored(LookupContext* ctx, int32_t position, int32_t limit) {
  for (int32_t p = position + 1; p < limit; ++p) {
    if (failed(ctx)) return -1;
    if (!isIgnored(ctx, p)) return p;
  }
  return -1;
}

int32_t previousUnignored(LookupContext* ctx, int32_t position, int32_t limit) {
  for (int32_t p = position - 1; p >= limit; --p) {
    if (failed(ctx)) return -1;
    if (!isIgnored(ctx, p)) return p;
  }
  return -1;
}

FeatureSelection* FeatureSelection::create(EngineAllocator* allocator, EngineStatus* status, TableReader* table,
                                           uint32_t script, uint32_t language, bool verticalFallback) {
  if (*status != 0) return nullptr;
  if (allocator == nullptr || table == nullptr) {
    layoutFail(status, 1, kEngineBadArgument);
    return nullptr;
  }
  auto* s = static_cast<FeatureSelection*>(engineAllocate(allocator, sizeof(FeatureSelection)));
  if (s == nullptr) {
    layoutFail(status, 2, kEngineOutOfMemory);
    return nullptr;
  }
  *s = FeatureSelection{0, script, language, 0, nullptr, allocator};
  uint32_t scriptList = table->readU16(status, 4);
  uint32_t featureList = table->readU16(status, 6);
  s->lookupListOffset = table->readU16(status, 8);
  uint32_t tableLength = table->length();
  // 1. The script, else the last 'DFLT' record.
  uint32_t scriptCount = table->readU16(status, scriptList);
  uint32_t scriptOffset = 0, fallback = 0;
  for (uint32_t i = 0; i < scriptCount && *status == 0; ++i) {
    uint32_t tag = table->readU32(status, scriptList + 2 + 6 * i);
    uint32_t offset = table->readU16(status, scriptList + 6 + 6 * i);
    if (tag == script) {
      scriptOffset = offset;
      break;
    }
    if (tag == kTagDflt) fallback = offset;
  }
  if (scriptOffset == 0) scriptOffset = fallback;
  // 2. The language system, else the script's default one.
  uint32_t langSys = 0;
  if (scriptOffset != 0 && *status == 0) {
    uint32_t scriptTable = scriptList + scriptOffset;
    if (language != kTagDfltLanguage) {
      uint32_t count = table->readU16(status, scriptTable + 2);
      for (uint32_t i = 0; i < count && *status == 0; ++i) {
        if (table->readU32(status, scriptTable + 4 + 6 * i) == language) {
          uint32_t offset = table->readU16(status, scriptTable + 8 + 6 * i);
          if (offset != 0) langSys = scriptTable + offset;
          break;
        }
      }
    }
    if (langSys == 0) {
      uint32_t offset = table->readU16(status, scriptTable);
      if (offset != 0) langSys = scriptTable + offset;
    }
  }
  uint32_t featureTotal = table->readU16(status, featureList);
  uint32_t indexCount = langSys != 0 ? table->readU16(status, langSys + 4) : 0;
  if (*status != 0 || (langSys != 0 && langSys + 6 + 2 * uint64_t{indexCount} > tableLength)) {
    layoutFail(status, 3, kEngineReadOutside);
    destroy(s);
    return nullptr;
  }
  // 3. One entry per feature index, plus room for the vertical fallback.
  s->features = static_cast<SelectedFeature*>(engineAllocateArray(allocator, indexCount + 1, sizeof(SelectedFeature)));
  if (s->features == nullptr) {
    layoutFail(status, 4, kEngineOutOfMemory);
    destroy(s);
    return nullptr;
  }
  std::memset(static_cast<void*>(s->features), 0, sizeof(SelectedFeature) * (indexCount + 1));
  bool hasVert = false;
  auto fill = [&](SelectedFeature* entry, uint32_t featureIndex) {
    uint32_t tag = table->readU32(status, featureList + 2 + 6 * featureIndex);
    uint32_t offset = table->readU16(status, featureList + 6 + 6 * featureIndex);
    if (*status != 0 || offset == 0) return;
    uint32_t feature = featureList + offset;
    uint32_t count = table->readU16(status, feature + 2);
    if (*status != 0 || count == 0) return;
    if (feature + 4 + 2 * uint64_t{count} > tableLength) {
      layoutFail(status, 5, kEngineReadOutside);
      return;
    }
    auto* indices = static_cast<uint16_t*>(engineAllocateArray(allocator, count, sizeof(uint16_t)));
    if (indices == nullptr) {
      layoutFail(status, 6, kEngineOutOfMemory);
      return;
    }
    bool sorted = true;
    for (uint32_t k = 0; k < count; ++k) {
      indices[k] = static_cast<uint16_t>(table->readU16(status, feature + 4 + 2 * k));
      if (k > 0 && indices[k] < indices[k - 1]) sorted = false;
    }
    if (!sorted) {  // Stable insertion sort: lists are short.
      for (uint32_t k = 1; k < count; ++k) {
        uint16_t v = indices[k];
        uint32_t m = k;
        while (m > 0 && indices[m - 1] > v) {
          indices[m] = indices[m - 1];
          --m;
        }
        indices[m] = v;
      }
    }
    *entry = SelectedFeature{tag, count, indices};
    if (tag == kTagVert) hasVert = true;
  };
  for (uint32_t i = 0; i < indexCount && *status == 0; ++i) {
    uint32_t featureIndex = table->readU16(status, langSys + 6 + 2 * i);
    if (featureIndex < featureTotal) fill(&s->features[i], featureIndex);
    s->featureCount = i + 1;
  }
  // 4. Vertical text on TrueType outlines takes the font's 'vert' even when the language system lacks it.
  if (verticalFallback && !hasVert && *status == 0) {
    if (s->featureCount == 0xFFFF) {
      layoutFail(status, 7, kEngineBadFontData);
    } else {
      for (uint32_t i = 0; i < featureTotal && *status == 0; ++i) {
        if (table->readU32(status, featureList + 2 + 6 * i) == kTagVert) {
          fill(&s->features[s->featureCount], i);
          s->featureCount += 1;
          break;
        }
      }
    }
  }
  if (*status != 0) {
    destroy(s);
    return nullptr;
  }
  return s;
}

void FeatureSelection::destroy(FeatureSelection* selection) {
  if (selection == nullptr) return;
  if (selection->features != nullptr) {
    // Entries past featureCount were never filled.
    for (uint32_t i = 0; i < selection->featureCount; ++i) {
      engineRelease(selection->allocator, selection->features[i].lookupIndices);
    }
  }
  engineRelease(selection->allocator, selection->features);
  engineRelease(selection->allocator, selection);
}

LookupSequence* LookupSequence::create(EngineAllocator* allocator, EngineStatus* status, TableReader* table,
                                       const FeatureSelection* selection, const uint32_t* tags, int32_t tagCount) {
  if (*status != 0) return nullptr;
  // 1. Count the pairs first, then fill them.
  int64_t total = 0;
  int32_t contributors = 0;
  auto featureFor = [&](uint32_t tag) -> const SelectedFeature* {
    for (uint32_t f = 0; f < selection->featureCount; ++f)
      if (selection->features[f].tag == tag && selection->features[f].lookupCount != 0) return &selection->features[f];
    return nullptr;
  };
  for (int32_t r = 0; r < tagCount; ++r) {
    if (tags[r] == 0) continue;
    if (const SelectedFeature* f = featureFor(tags[r])) {
      total += f->lookupCount;
      ++contributors;
    }
  }
  auto* s = static_cast<LookupSequence*>(engineAllocate(allocator, sizeof(LookupSequence)));
  if (s == nullptr) {
    layoutFail(status, 10, kEngineOutOfMemory);
    return nullptr;
  }
  *s = LookupSequence{0, nullptr, nullptr, nullptr, allocator};
  if (total == 0) return s;
  s->lookupOffsets = static_cast<int32_t*>(engineAllocateArray(allocator, static_cast<size_t>(total), sizeof(int32_t)));
  s->requestIndices =
      static_cast<int32_t*>(engineAllocateArray(allocator, static_cast<size_t>(total), sizeof(int32_t)));
  s->lookupIndices = static_cast<int32_t*>(engineAllocateArray(allocator, static_cast<size_t>(total), sizeof(int32_t)));
  if (s->lookupOffsets == nullptr || s->requestIndices == nullptr || s->lookupIndices == nullptr) {
    layoutFail(status, 11, kEngineOutOfMemory);
    destroy(s);
    return nullptr;
  }
  for (int32_t r = 0; r < tagCount; ++r) {
    if (tags[r] == 0) continue;
    const SelectedFeature* f = featureFor(tags[r]);
    if (f == nullptr) continue;
    for (uint32_t k = 0; k < f->lookupCount; ++k) {
      s->lookupOffsets[s->count] = f->lookupIndices[k];
      s->requestIndices[s->count] = r;
      ++s->count;
    }
  }
  // 2. Several features: order by lookup index, keeping request order within one lookup.
  if (contributors > 1) {
    for (int32_t k = 1; k < s->count; ++k) {
      int32_t v = s->lookupOffsets[k], q = s->requestIndices[k];
      int32_t m = k;
      while (m > 0 && s->lookupOffsets[m - 1] > v) {
        s->lookupOffsets[m] = s->lookupOffsets[m - 1];
        s->requestIndices[m] = s->requestIndices[m - 1];
        --m;
      }
      s->lookupOffsets[m] = v;
      s->requestIndices[m] = q;
    }
  }
  // 3. Lookup indices become table offsets.
  uint32_t list = selection->lookupListOffset;
  std::memcpy(s->lookupIndices, s->lookupOffsets, sizeof(int32_t) * static_cast<size_t>(s->count));
  for (int32_t k = 0; k < s->count; ++k)
    s->lookupOffsets[k] =
        static_cast<int32_t>(list + table->readU16(status, list + 2 + 2 * static_cast<uint32_t>(s->lookupOffsets[k])));
  if (*status != 0) {
    destroy(s);
    return nullptr;
  }
  return s;
}

void LookupSequence::destroy(LookupSequence* sequence) {
  if (sequence == nullptr) return;
  engineRelease(sequence->allocator, sequence->lookupOffsets);
  engineRelease(sequence->allocator, sequence->requestIndices);
  engineRelease(sequence->allocator, sequence->lookupIndices);
  engineRelease(sequence->allocator, sequence);
}

bool layoutHasScript(EngineStatus* status, TableReader* table, uint32_t script) {
  if (table == nullptr || *status != 0) return false;
  uint32_t scriptList = table->readU16(status, 4);
  uint32_t count = table->readU16(status, scriptList);
  for (uint32_t i = 0; i < count && *status == 0; ++i)
    if (table->readU32(status, scriptList + 2 + 6 * i) == script) return *status == 0;
  return false;
}

struct LookupSequenceCache {
  // The Indic shaper asks for its twenty features one at a time, then for positioning: with fewer entries than
  // requests, replaced in turn, every request missed.
  static constexpr int32_t kEntries = 32, kMaxTags = 32;
  struct Entry {
    const TableReader* table;
    uint32_t script, language;
    bool vertical;
    int32_t tagCount;
    uint32_t tags[kMaxTags];
    uint32_t lookupListOffset;
    LookupSequence* sequence;  ///< Owned; null for an unused entry.
  };
  Entry entries[kEntries];
  int32_t next;  ///< The entry the next miss replaces.
  /// The glyph filters of the `GSUB` (0) and `GPOS` (1) lookups, by lookup index.
  struct Filters {
    const TableReader* table;
    uint32_t count;
    LookupFilter** filters;  ///< Owned, with the filters; null entries are not made yet.
    ClassDefMemo* classes;   ///< Owned.
  };
  Filters filters[2];
  /// The glyph classes layout runs read from `classesGdef`: the same for every run of the font.
  const TableReader* classesGdef;
  GlyphClassMemo classes;
  /// The glyph and mark attachment classes of `classesGdef` by glyph (buildClassTable), made on first use; null
  /// where the definition is missing or not one the tables can follow.
  bool classTablesMade;
  uint8_t* glyphClasses;
  uint32_t glyphClassLimit;
  uint8_t* markClasses;
  uint32_t markClassLimit, markClassesDef;
  /// The glyphs of the mark filtering sets lookups have used (buildCoverageBits), by their coverage in
  /// `classesGdef`; a coverage of 0 marks an unused slot, null bits one that could not be made.
  struct MarkSet {
    uint32_t coverage, limit;
    uint64_t* bits;
  };
  static constexpr int32_t kMarkSets = 16;
  MarkSet markSets[kMarkSets];
  EngineAllocator* allocator;
};

namespace {

// What classOf gives each glyph below `*limit` by the class definition at `classDef` (glyphs from the limit on are
// of class 0), a byte per glyph: for a definition whose search has a single answer for every glyph, a format 1
// array or format 2 ranges in ascending order that do not overlap, read without a failure, with no class beyond
// 0xFE. Null for another, or when memory could not be had.
uint8_t* buildClassTable(EngineAllocator* allocator, TableReader* t, uint32_t classDef, uint32_t* limit) {
  EngineStatus probe = 0;
  const uint32_t format = t->readU16(&probe, classDef);
  if (probe != 0 || (format != 1 && format != 2)) return nullptr;
  if (!classDefLimit(t, classDef, limit)) return nullptr;
  auto* table = static_cast<uint8_t*>(engineAllocate(allocator, std::max<size_t>(1, *limit)));
  if (table == nullptr) return nullptr;
  std::memset(table, 0, std::max<size_t>(1, *limit));
  bool fits = true;
  if (format == 1) {
    const uint32_t start = t->readU16(&probe, classDef + 2), count = t->readU16(&probe, classDef + 4);
    for (uint32_t i = 0; i < count && fits; ++i) {
      const uint32_t value = t->readU16(&probe, classDef + 6 + 2 * i);
      fits = value <= 0xFE;
      table[start + i] = static_cast<uint8_t>(value);
    }
  } else {
    const uint32_t records = t->readU16(&probe, classDef + 2);
    uint32_t after = 0;  // every earlier range ends below it
    for (uint32_t e = 0; e < records && fits; ++e) {
      const uint32_t first = t->readU16(&probe, classDef + 4 + 6 * e), last = t->readU16(&probe, classDef + 6 + 6 * e);
      const uint32_t value = t->readU16(&probe, classDef + 8 + 6 * e);
      fits = first >= after && first <= last && value <= 0xFE;
      if (fits) std::memset(table + first, static_cast<int>(value), last - first + 1);
      after = last + 1;
    }
  }
  if (!fits || probe != 0) {
    engineRelease(allocator, table);
    return nullptr;
  }
  return table;
}

// The font's class tables: the glyph classes as glyphClassOf gives them (its one-range cache holds the definition's
// first range, which gives the same answers where the ranges are in order), and the mark attachment classes.
void makeClassTables(LookupSequenceCache* cache, TableReader* gdef) {
  EngineStatus probe = 0;
  const uint32_t glyphDef = gdef->readU16(&probe, 4);
  if (probe == 0 && glyphDef != 0) {
    uint32_t limit = 0;
    cache->glyphClasses = buildClassTable(cache->allocator, gdef, glyphDef, &limit);
    cache->glyphClassLimit = limit;
  }
  const uint32_t markDef = gdef->readU16(&probe, 10);
  if (probe == 0 && markDef != 0) {
    uint32_t limit = 0;
    cache->markClasses = buildClassTable(cache->allocator, gdef, markDef, &limit);
    cache->markClassLimit = limit;
    cache->markClassesDef = markDef;
  }
}

// The glyphs the search of the coverage at `coverage` finds, a bit per glyph below `*limit`: of the glyphs its records
// name, those the search finds (out of order it misses some). Null where reading it could fail or memory could not be
// had.
uint64_t* buildCoverageBits(EngineAllocator* allocator, TableReader* t, uint32_t coverage, uint32_t* limit) {
  EngineStatus probe = 0;
  const uint32_t format = t->readU16(&probe, coverage);
  const uint32_t records = t->readU16(&probe, coverage + 2);
  if (probe != 0 || (format != 1 && format != 2) || !fitsTable(t, coverage + 4, records, format == 1 ? 2 : 6))
    return nullptr;
  uint32_t most = 0;
  forEachListed(t, coverage, [&](uint32_t g) { most = std::max(most, g + 1); });
  const size_t words = std::max<size_t>(1, (size_t{most} + 63) / 64);
  auto* bits = static_cast<uint64_t*>(engineAllocateArray(allocator, words, sizeof(uint64_t)));
  if (bits == nullptr) return nullptr;
  std::memset(bits, 0, words * sizeof(uint64_t));
  forEachListed(t, coverage, [&](uint32_t g) {
    if (coverageIndex(t, &probe, g, coverage) != 0xFFFF) bits[g >> 6] |= uint64_t{1} << (g & 63);
  });
  if (probe != 0) {
    engineRelease(allocator, bits);
    return nullptr;
  }
  *limit = most;
  return bits;
}

void releaseFilters(EngineAllocator* allocator, LookupSequenceCache::Filters* f) {
  for (uint32_t i = 0; f->filters != nullptr && i < f->count; ++i) destroyLookupFilter(allocator, f->filters[i]);
  engineRelease(allocator, f->filters);
  engineRelease(allocator, f->classes);
  *f = LookupSequenceCache::Filters{nullptr, 0, nullptr, nullptr};
}

}  // namespace

namespace {

const uint64_t* markSetBitsOf(LookupSequenceCache* cache, TableReader* gdef, uint32_t coverage, uint32_t* limit) {
  for (LookupSequenceCache::MarkSet& m : cache->markSets) {
    if (m.coverage == coverage) {
      *limit = m.limit;
      return m.bits;
    }
    if (m.coverage != 0) continue;
    m.coverage = coverage;
    m.bits = buildCoverageBits(cache->allocator, gdef, coverage, &m.limit);
    *limit = m.limit;
    return m.bits;
  }
  return nullptr;  // more sets than slots: the rest search their coverages
}

}  // namespace

void destroyLookupSequenceCache(LookupSequenceCache* cache) {
  if (cache == nullptr) return;
  engineRelease(cache->allocator, cache->glyphClasses);
  engineRelease(cache->allocator, cache->markClasses);
  for (LookupSequenceCache::MarkSet& m : cache->markSets) engineRelease(cache->allocator, m.bits);
  for (LookupSequenceCache::Entry& e : cache->entries) LookupSequence::destroy(e.sequence);
  for (LookupSequenceCache::Filters& f : cache->filters) releaseFilters(cache->allocator, &f);
  engineRelease(cache->allocator, cache);
}

namespace {

bool verticalFallbackFor(const LayoutFace& face, uint32_t tableTag, const uint32_t* tags, int32_t tagCount) {
  if (tableTag != kTagGsub || !face.hasGlyphLocations) return false;
  for (int32_t i = 0; i < tagCount; ++i)
    if (tags[i] == kTagVert) return true;
  return false;
}

// The face's cache, made on first use; null when the face keeps none.
LookupSequenceCache* layoutCacheOf(const LayoutFace& face) {
  if (face.sequences == nullptr) return nullptr;
  if (*face.sequences != nullptr) return *face.sequences;
  EngineAllocator* allocator = face.font != nullptr ? face.font->allocator : face.cacheAllocator;
  if (allocator == nullptr) return nullptr;
  auto* cache = static_cast<LookupSequenceCache*>(engineAllocate(allocator, sizeof(LookupSequenceCache)));
  if (cache == nullptr) return nullptr;
  std::memset(static_cast<void*>(cache), 0, sizeof(LookupSequenceCache));
  cache->allocator = allocator;
  *face.sequences = cache;
  return cache;
}

// The face's glyph filters for the table's lookups; null when the face keeps none (or memory ran out).
LookupSequenceCache::Filters* filtersOf(const LayoutFace& face, uint32_t tableTag, uint32_t lookupList) {
  LookupSequenceCache* cache = layoutCacheOf(face);
  if (cache == nullptr) return nullptr;
  LookupSequenceCache::Filters* f = &cache->filters[tableTag == kTagGsub ? 0 : 1];
  if (f->filters != nullptr && f->table == face.table) return f;
  releaseFilters(cache->allocator, f);
  EngineStatus probe = 0;
  const uint32_t count = face.table->readU16(&probe, lookupList);
  if (probe != 0 || count == 0) return nullptr;
  f->filters = static_cast<LookupFilter**>(engineAllocateArray(cache->allocator, count, sizeof(LookupFilter*)));
  f->classes = static_cast<ClassDefMemo*>(engineAllocate(cache->allocator, sizeof(ClassDefMemo)));
  if (f->filters == nullptr || f->classes == nullptr) {
    releaseFilters(cache->allocator, f);
    return nullptr;
  }
  std::memset(static_cast<void*>(f->filters), 0, sizeof(LookupFilter*) * count);
  std::memset(static_cast<void*>(f->classes), 0, sizeof(ClassDefMemo));
  f->table = face.table;
  f->count = count;
  return f;
}

// The lookups of a request and the table's lookup list. Every paragraph's runs ask the same few requests of a
// font, and resolving one reads and copies every feature of the language system: a face with a cache keeps the
// last ones. A sequence made outside the cache goes to `*owned`, the caller's to destroy. Null with the status set.
const LookupSequence* sequenceFor(const LayoutFace& face, EngineAllocator* allocator, EngineStatus* status,
                                  uint32_t tableTag, uint32_t script, uint32_t language, const uint32_t* tags,
                                  int32_t tagCount, uint32_t* lookupList, LookupSequence** owned) {
  *owned = nullptr;
  const bool vertical = verticalFallbackFor(face, tableTag, tags, tagCount);
  LookupSequenceCache* cache = tagCount <= LookupSequenceCache::kMaxTags ? layoutCacheOf(face) : nullptr;
  if (cache != nullptr) {
    for (const LookupSequenceCache::Entry& e : cache->entries) {
      if (e.sequence != nullptr && e.table == face.table && e.script == script && e.language == language &&
          e.vertical == vertical && e.tagCount == tagCount &&
          std::memcmp(e.tags, tags, sizeof(uint32_t) * static_cast<size_t>(tagCount)) == 0) {
        *lookupList = e.lookupListOffset;
        return e.sequence;
      }
    }
    allocator = cache->allocator;
  }
  FeatureSelection* selection = FeatureSelection::create(allocator, status, face.table, script, language, vertical);
  if (selection == nullptr) return nullptr;
  LookupSequence* sequence = LookupSequence::create(allocator, status, face.table, selection, tags, tagCount);
  *lookupList = selection->lookupListOffset;
  FeatureSelection::destroy(selection);
  if (sequence == nullptr) return nullptr;
  if (cache == nullptr) {
    *owned = sequence;
    return sequence;
  }
  LookupSequenceCache::Entry& e = cache->entries[cache->next];
  cache->next = (cache->next + 1) % LookupSequenceCache::kEntries;
  LookupSequence::destroy(e.sequence);
  e.table = face.table;
  e.script = script;
  e.language = language;
  e.vertical = vertical;
  e.tagCount = tagCount;
  std::memcpy(e.tags, tags, sizeof(uint32_t) * static_cast<size_t>(tagCount));
  e.lookupListOffset = *lookupList;
  e.sequence = sequence;
  return sequence;
}

}  // namespace

bool layoutHasFeatures(EngineAllocator* allocator, EngineStatus* status, const LayoutFace& face, uint32_t tableTag,
                       uint32_t script, uint32_t language, const uint32_t* tags, int32_t tagCount) {
  if ((tableTag != kTagGsub && tableTag != kTagGpos) || tagCount <= 0) {
    setEngineStatus(status, 20, kModuleFont, kEngineBadArgument);
    return false;
  }
  if (face.table == nullptr || *status != 0) return false;
  uint32_t lookupList = 0;
  LookupSequence* owned = nullptr;
  const LookupSequence* sequence =
      sequenceFor(face, allocator, status, tableTag, script, language, tags, tagCount, &lookupList, &owned);
  bool any = sequence != nullptr && sequence->count > 0;
  LookupSequence::destroy(owned);
  return any && *status == 0;
}

int32_t applyLayoutFeatures(const LayoutFace& face, uint32_t tableTag, uint32_t script, uint32_t language,
                            const uint32_t* tags, int32_t tagCount, ComposerGlyphRun* run, int32_t start, int32_t end,
                            FeatureFilter filter, void* filterContext, FeatureMasks masks) {
  if (run == nullptr) return end;
  EngineStatus* status = run->errorWord();
  EngineAllocator* allocator = run->allocator();
  if (*status != 0 || face.table == nullptr || tagCount <= 0) return end;
  if (start < 0 || end > run->count() || start >= end) return end;
  uint32_t lookupList = 0;
  LookupSequence* owned = nullptr;
  const LookupSequence* sequence =
      sequenceFor(face, allocator, status, tableTag, script, language, tags, tagCount, &lookupList, &owned);
  int32_t result = end;
  if (sequence != nullptr && sequence->count > 0) {
    int64_t budget = kWorkPerGlyph * (int64_t{end - start} + 16);
    LookupContext ctx{};
    ctx.run = run;
    ctx.filter = filter;
    ctx.filterContext = filterContext;
    // Only a substitution's snapshot keeps the caller's answers, and only with the shortcuts.
    ctx.maskSource = gLayoutShortcuts && tableTag == kTagGsub && filter != nullptr ? masks : nullptr;
    ctx.tableTag = tableTag;
    ctx.table = face.table;
    ctx.status = status;
    ctx.gdef = face.gdef;
    ctx.classCache = face.classCache;
    ctx.font = tableTag == kTagGsub ? face.font : nullptr;
    ctx.contextStart = ctx.rangeStart = start;
    ctx.contextEnd = ctx.rangeEnd = end;
    ctx.coverageIndex = 0xFFFF;
    ctx.markFilteringSet = 0xFFFF;
    ctx.allocator = allocator;
    ctx.lookupListOffset = lookupList;
    ctx.workBudget = &budget;
    GlyphClassMemo memo;
    ctx.classMemo = nullptr;
    if (gLayoutShortcuts) {
      if (LookupSequenceCache* cache = layoutCacheOf(face)) {
        if (cache->classesGdef != face.gdef) {
          std::memset(cache->classes.key, 0, sizeof(cache->classes.key));
          std::memset(cache->classes.attachKey, 0, sizeof(cache->classes.attachKey));
          cache->classesGdef = face.gdef;
          engineRelease(cache->allocator, cache->glyphClasses);
          engineRelease(cache->allocator, cache->markClasses);
          cache->glyphClasses = cache->markClasses = nullptr;
          cache->classTablesMade = false;
          for (LookupSequenceCache::MarkSet& m : cache->markSets) {
            engineRelease(cache->allocator, m.bits);
            m = LookupSequenceCache::MarkSet{0, 0, nullptr};
          }
        }
        ctx.layoutCache = cache;
        ctx.classMemo = &cache->classes;
        if (!cache->classTablesMade && face.gdef != nullptr) makeClassTables(cache, face.gdef);
        cache->classTablesMade = true;
        ctx.glyphClasses = cache->glyphClasses;
        ctx.glyphClassLimit = cache->glyphClassLimit;
        ctx.markClasses = cache->markClasses;
        ctx.markClassLimit = cache->markClassLimit;
        ctx.markClassesDef = cache->markClassesDef;
      } else {
        std::memset(memo.key, 0, sizeof(memo.key));
        std::memset(memo.attachKey, 0, sizeof(memo.attachKey));
        ctx.classMemo = &memo;
      }
    }
    if (LookupSequenceCache::Filters* f = gLayoutShortcuts ? filtersOf(face, tableTag, lookupList) : nullptr) {
      ctx.filters = f->filters;
      ctx.filterCount = f->count;
      ctx.filterAllocator = (*face.sequences)->allocator;
      ctx.classDefMemo = f->classes;
    }
    result = runLookups(&ctx, sequence);
  }
  LookupSequence::destroy(owned);
  return result;
}

namespace {

LayoutFace faceOf(EngineFont* font, uint32_t tableTag) {
  LayoutFace face;
  face.table = tableTag == kTagGsub ? font->gsubReader : tableTag == kTagGpos ? font->gposReader : nullptr;
  face.gdef = font->gdefReader;
  face.classCache = font->glyphClassCache;
  face.font = font;
  face.hasGlyphLocations = font->glyphLocations != nullptr;
  face.sequences = &font->lookupSequences;
  return face;
}

}  // namespace

bool hasScript(EngineStatus* status, EngineFont* font, bool useSubstitutions, uint32_t script) {
  if (font == nullptr) return false;
  return layoutHasScript(status, useSubstitutions ? font->gsubReader : font->gposReader, script);
}

bool hasFeatures(EngineFont* font, EngineStatus* status, uint32_t tableTag, uint32_t script, uint32_t language,
                 const uint32_t* tags, int32_t tagCount) {
  if (font == nullptr) {
    setEngineStatus(status, 21, kModuleFont, kEngineBadArgument);
    return false;
  }
  return layoutHasFeatures(font->allocator, status, faceOf(font, tableTag), tableTag, script, language, tags, tagCount);
}

int32_t applyFeatures(EngineFont* font, uint32_t tableTag, uint32_t script, uint32_t language, const uint32_t* tags,
                      int32_t tagCount, ComposerGlyphRun* run, int32_t start, int32_t /*startAndEnd*/, int32_t end,
                      FeatureFilter filter, void* filterContext, FeatureMasks masks) {
  if (run == nullptr) return end;
  if (font == nullptr || (tableTag != kTagGsub && tableTag != kTagGpos)) {
    setEngineStatus(run->errorWord(), 22, kModuleFont, kEngineBadArgument);
    return end;
  }
  // Callers pass the range as the context too; the packed word carries nothing else here.
  return applyLayoutFeatures(faceOf(font, tableTag), tableTag, script, language, tags, tagCount, run, start, end,
                             filter, filterContext, masks);
}

}  // namespace qz
