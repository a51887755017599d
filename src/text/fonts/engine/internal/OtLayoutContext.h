#pragma once
// Internal to the layout code (OtLayout.cpp, Gsub.cpp, Gpos.cpp): the state
// of one lookup run and the subtable actions.

#include <cstdint>

#include "text/fonts/engine/OtLayout.h"

namespace qz {

struct LookupFilter;

/// The glyph classes layout calls have read from GDEF, direct-mapped by glyph id: every lookup asks again
/// for the classes of the same glyphs, and each answer is a search of the class definitions. A font keeps
/// one for all its calls; a face without a cache has one per call.
struct GlyphClassMemo {
  static constexpr uint32_t kSlots = 256;
  uint32_t key[kSlots];  ///< 1 + the glyph id; 0 for an empty slot.
  uint8_t glyphClass[kSlots];
  uint32_t attachKey[kSlots];  ///< The same for the mark attachment classes.
  uint8_t attachClass[kSlots];
};

/// The classes a font's layout runs have read from the class definitions of one layout table, direct-mapped
/// by class definition and glyph: pair kerning by classes asks for the classes of every glyph pair again.
struct ClassDefMemo {
  static constexpr uint32_t kSlots = 1024;
  /// 1 + (the class definition's offset << 16 | the glyph id), bit 48 set for a coverage's answer; 0 for an
  /// empty slot.
  uint64_t key[kSlots];
  uint16_t glyphClass[kSlots];
  /// The counts a chained rule of coverages (format 3) starts with, read without a failure and with its input
  /// inside the table: backtrack, input, lookahead, lookup records. Keyed by 1 + the subtable's offset; 0 for an
  /// empty slot. Every try of such a rule at every glyph read them again.
  static constexpr uint32_t kChainSlots = 256;
  uint32_t chainKey[kChainSlots];
  uint16_t chainCounts[kChainSlots][4];
};

/// The two class definitions of a pair adjustment subtable by classes (format 2), read out once by glyph: every
/// pair a kerning lookup tries searched both of them again. A glyph at or above a limit is of class 0.
struct PairClassTable {
  uint32_t subtable;  ///< The subtable (past an extension) the classes are of; 0 for none.
  uint32_t limit1, limit2;
  const uint16_t* class1;
  const uint16_t* class2;
  /// Without values for the second glyph: a bit per record (class1 * columns + class2, class1 below `rows`, class2
  /// below `columns`), set where the record reads without a failure and adds nothing to the first glyph; else null.
  const uint64_t* addsNothing;
  uint32_t rows, columns;
};

/// Bytes of a value record: two per field the format's low byte names. By table: without a population count
/// instruction in the target the builtin is a library call, at every pair a kerning lookup looks at.
inline uint32_t valueRecordSize(uint32_t format) {
  static constexpr uint8_t kFields[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  return 2 * (uint32_t{kFields[format & 0xF]} + kFields[(format >> 4) & 0xF]);
}

constexpr uint32_t kMarkAttachUnknown = 0xFFFFFFFF;
constexpr uint8_t kClassUnread = 0xFF;

/// One lookup run; copied for nested lookups.
struct LookupContext {
  ComposerGlyphRun* run;
  FeatureFilter filter;
  void* filterContext;
  uint32_t tableTag;
  TableReader* table;
  EngineStatus* status;
  TableReader* gdef;
  GlyphClassCache* classCache;
  EngineFont* font;  ///< For the production-marker query (GSUB only); may be null.
  int32_t position;
  uint32_t coverageIndex;
  int32_t contextStart, contextEnd;
  int32_t rangeStart, rangeEnd;
  uint32_t subtable;
  uint32_t lookupFlags;
  uint32_t markFilteringSet;
  uint32_t markSetCoverage;  ///< The mark filtering set's coverage in `GDEF`, when found without a failure; else 0.
  /// The mark attachment class definition's offset in `GDEF` (0 for none), when the lookup skips marks by their
  /// attachment type and it was read without a failure; else markAttachUnknown.
  uint32_t markAttachClassDef = kMarkAttachUnknown;
  const int32_t* requestIndices;
  int32_t requestCount;
  EngineAllocator* allocator;
  uint32_t lookupListOffset;
  int32_t depth;        ///< Nesting of contextual lookups.
  int64_t* workBudget;  ///< Subtable attempts left for the whole call.
  GlyphClassMemo* classMemo;  ///< The font's or the call's; shared by nested contexts; null for none.
  /// The font's `GDEF` glyph classes by glyph, below glyphClassLimit (class 0 from there on), as glyphClassOf gives
  /// them without a failure; null when the font keeps none.
  const uint8_t* glyphClasses = nullptr;
  uint32_t glyphClassLimit = 0;
  /// The same for the mark attachment classes of the definition at markClassesDef.
  const uint8_t* markClasses = nullptr;
  uint32_t markClassLimit = 0, markClassesDef = 0;
  /// The font's layout cache; null when the face keeps none.
  struct LookupSequenceCache* layoutCache = nullptr;
  /// The glyphs the search of the lookup's mark filtering set (at markSetCoverage) finds, a bit per glyph below
  /// markSetLimit; null when the font keeps none.
  const uint64_t* markSetBits = nullptr;
  uint32_t markSetLimit = 0;
  /// The font's glyph filters of this table's lookups, by lookup index, made on first use with
  /// `filterAllocator`; null when the face keeps none.
  LookupFilter** filters;
  uint32_t filterCount;
  EngineAllocator* filterAllocator;
  ClassDefMemo* classDefMemo;  ///< The font's for this table; null for none.
  /// The run's glyphs from glyphsStart to glyphsEnd, copied where no lookup can change them (positioning), so
  /// that the lookups read them without a call to the run for each; null otherwise.
  const uint32_t* glyphs;
  int32_t glyphsStart, glyphsEnd;
  /// Beside `glyphs`, their `GDEF` classes as far as read (kClassUnread for one not read yet); null for none.
  uint8_t* classes = nullptr;
  /// A position whose question to the caller's filter, asked alone, was answered yes for the lookup being tried
  /// (-1 for none): the subtables that ask it again take the answer.
  int32_t allowedAlone = -1;
  /// The caller's answers about single glyphs (FeatureMasks) beside `glyphs`, and the bits of the requests that
  /// brought the lookup being tried; null when the filter is to be asked.
  const uint32_t* masks = nullptr;
  uint32_t requestMask = 0;
  FeatureMasks maskSource = nullptr;  ///< Null: the filter is asked every time.
  /// The classes of the pair adjustment subtable being tried, when its lookup's filter keeps them; they serve only
  /// the subtable they name.
  const PairClassTable* pairClasses = nullptr;
  /// The subtable being tried is the lookup's last and the last it tries at this glyph: whether it applies without a
  /// change then makes no difference.
  bool lastCandidate = false;
};

/// The glyph at `position`, from the context's copy when it holds that position.
inline uint32_t glyphAt(const LookupContext* ctx, int32_t position) {
  if (ctx->glyphs != nullptr && position >= ctx->glyphsStart && position < ctx->glyphsEnd)
    return ctx->glyphs[position - ctx->glyphsStart];
  return ctx->run->glyph(position);
}

// Returned through memory, each field written and read whole. Returned in two registers (at 12 bytes), it was
// built in memory anyway at every return and read back as one word across two fields, which store-to-load
// forwarding cannot serve: a stall at every return of every subtable action.
struct SubtableResult {
  int64_t applied;  ///< 0 or 1.
  int64_t next;
  int64_t lengthChange;
};

inline SubtableResult notApplied() { return SubtableResult{false, 0, 0}; }

constexpr uint32_t kLookupRightToLeft = 0x0001;
constexpr uint32_t kLookupIgnoreBase = 0x0002;
constexpr uint32_t kLookupIgnoreLigatures = 0x0004;
constexpr uint32_t kLookupIgnoreMarks = 0x0008;
constexpr uint32_t kLookupUseMarkFilteringSet = 0x0010;

void layoutFail(EngineStatus* status, uint32_t location, uint32_t kind);
/// Whether `count` items of `itemSize` bytes at `offset` lie inside the table; kind 6 when not. Checked before
/// memory is taken for a count read from the font.
bool arrayFits(LookupContext* ctx, uint32_t offset, uint64_t count, uint32_t itemSize);
/// isIgnored for flags that skip by glyph class; most lookups skip nothing and never make the call.
bool isIgnoredByClass(LookupContext* ctx, int32_t position);
/// isIgnoredByClass for a glyph of the mark class (the flags skip by class).
bool isIgnoredMark(LookupContext* ctx, uint32_t glyph);
/// Whether the lookup flags skip the glyph at `position`.
inline bool isIgnored(LookupContext* ctx, int32_t position) {
  return ctx->gdef != nullptr && (ctx->lookupFlags & 0xFF1E) != 0 && isIgnoredByClass(ctx, position);
}
/// The next / previous glyph the lookup flags do not skip, or -1 when none lies before `limit` (after it).
int32_t nextUnignored(LookupContext* ctx, int32_t position, int32_t limit);
int32_t previousUnignored(LookupContext* ctx, int32_t position, int32_t limit);
/// Asks the caller's filter; true when there is none.
inline bool filterAllows(LookupContext* ctx, const int32_t* positions, int32_t count) {
  if (ctx->filter == nullptr || (count == 1 && positions[0] == ctx->allowedAlone)) return true;
  if (count == 1 && ctx->masks != nullptr && positions[0] >= ctx->glyphsStart && positions[0] < ctx->glyphsEnd)
    return (ctx->masks[positions[0] - ctx->glyphsStart] & ctx->requestMask) != 0;
  return ctx->filter(ctx->filterContext, ctx->run, positions, count, ctx->requestIndices, ctx->requestCount) != 0;
}
uint32_t layoutGlyphClassSearched(LookupContext* ctx, uint32_t glyph);
/// Inline where the font keeps its table of classes: every skip by class asks it.
inline uint32_t layoutGlyphClass(LookupContext* ctx, uint32_t glyph) {
  if (ctx->glyphClasses != nullptr && *ctx->status == 0)
    return glyph < ctx->glyphClassLimit ? ctx->glyphClasses[glyph] : 0;
  return layoutGlyphClassSearched(ctx, glyph);
}
/// The glyph's class in the `GDEF` mark attachment class definition at `classDef`, through the memo.
uint32_t layoutMarkAttachClass(LookupContext* ctx, uint32_t glyph, uint32_t classDef);
/// classOf in the layout table, through the font's memo when there is one.
uint32_t layoutClassOf(LookupContext* ctx, uint32_t glyph, uint32_t classDef);
/// coverageIndex in the layout table, through the same memo: the coverages of chained rules' backtracks and
/// lookaheads and of attachment targets are asked again for the same glyphs all the time.
uint32_t layoutCoverageIndex(LookupContext* ctx, uint32_t glyph, uint32_t coverage);
/// Whether a layout call takes its shortcuts: a lookup enters only the subtables whose first coverage lists
/// the glyph (through the lookup's glyph filter), and glyph classes are kept in the call's memo. On by default;
/// tests turn it off to compare with the plain path.
extern bool gLayoutShortcuts;

SubtableResult applySingleSubstitution(LookupContext* ctx, uint32_t format);
SubtableResult applyMultipleSubstitution(LookupContext* ctx);
SubtableResult applyAlternateSubstitution(LookupContext* ctx);
SubtableResult applyLigatureSubstitution(LookupContext* ctx);

SubtableResult applySingleAdjustment(LookupContext* ctx, uint32_t format);
SubtableResult applyPairAdjustment(LookupContext* ctx, uint32_t format);
SubtableResult applyCursiveAttachment(LookupContext* ctx);
SubtableResult applyMarkAttachment(LookupContext* ctx, uint32_t type);

}  // namespace qz
