#pragma once
// Break analysis: for every junction of a glyph run whether a line may,
// must or must not break there, with each entry's composition and
// orientation class. The writing-system rules come from a LinePolicy; the
// pair-table machine also drives word-boundary analysis.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz::textengine {

struct GlyphRun;
struct LineMeasure;

/// Glue record of one kind of spacing: the six values of the justification
/// distributor. Factors are x 2048 of the amount the rule applies to.
struct SpacingRule {
  int32_t shrinkLevel;
  int32_t minimum;
  int32_t optimum;
  int32_t maximum;
  int32_t stretchLevel;
  int32_t priority;  ///< Fill priority; -1 none.
};

struct LinePolicy;

/// The policy's operations, in slot order.
struct LinePolicyOps {
  /// Writes the composition class of every entry of [first, end), all characters.
  void (*classify)(LinePolicy* policy, GlyphRun* run, int32_t first, int32_t end);
  /// Nonzero when clusters of the class count only once something undeferred follows.
  int32_t (*defers)(LinePolicy* policy, int32_t compositionClass);
  /// The rule for the summed advances of a cluster of the class, or null.
  const SpacingRule* (*classRule)(LinePolicy* policy, int32_t compositionClass);
  /// The rule for the space on one side (1 before, 0 after) of a cluster next to a neighbour, or null.
  const SpacingRule* (*pairRule)(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t side);
  /// Nonzero when the first filling pass may skip inter-cluster spacing.
  int32_t (*spacingOptional)(LinePolicy* policy);
  /// Nonzero when a line measured without inter-cluster spacing must be measured again with it.
  int32_t (*needsSpacing)(LinePolicy* policy, const LineMeasure* measure);
  const SpacingRule* (*spaceRule)(LinePolicy* policy);
  int32_t (*trackingApplies)(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t side);
  /// Chooses between two candidate line ends; *out nonzero keeps the first.
  void (*chooseBreak)(LinePolicy* policy, const LineMeasure* measureA, int32_t endA, const LineMeasure* measureB,
                      int32_t endB, int32_t width, GlyphRun* run, int32_t* out, int32_t* outAdjust);
};

/// Rules that differ between writing systems, obtained from a text block's
/// justifier. The policy's maker owns it; analysis only reads it.
struct LinePolicy {
  EngineAllocator* allocator;
  int32_t makerValue;          ///< Set by the maker; not read here.
  int32_t justificationMode;   ///< 0 none, 1 all but last, 2 all, 3 all but mandatory-break ends.
  /// Line-break class of a code point; null: the Unicode property.
  uint32_t (*lineBreakClass)(LinePolicy* policy, int32_t codePoint);
  /// Orientation class 0-3 of a code point; null: 3 for every character.
  uint32_t (*orientationClass)(LinePolicy* policy, int32_t codePoint, int32_t sideways);
  const LinePolicyOps* ops;

  /// The composer sets 0 while it composes a nested run and restores the
  /// value afterwards; the field itself is the reader.
  static void setJustificationMode(LinePolicy* policy, int32_t mode) { policy->justificationMode = mode; }
};

/// The space-based policy: its rules after the common fields. Not copyable:
/// the common fields point at its own operations table.
struct DefaultLinePolicy {
  LinePolicy base;
  LinePolicyOps ops;
  int32_t french;  ///< French spacing flag of the maker.
  SpacingRule space;
  SpacingRule fixedSpace;
  SpacingRule halfSpace;
  SpacingRule interCluster;
};

/// Justifier settings the default policy's rules are made from.
struct SpaceJustifierSettings {
  bool hasSpacing = false;  ///< When set, the three spacings replace the space rule's factors.
  double minimumSpacing = 0.75;
  double optimumSpacing = 1.0;
  double maximumSpacing = 1.5;
  bool letterSpacing = false;
  const char* locale = "";
};

/// Fills a default policy: the common fields, the rules and the operations
/// of this module. `maker` supplies classify, defers and chooseBreak (the
/// font engine's side); its other slots are ignored.
void initDefaultLinePolicy(DefaultLinePolicy* policy, EngineAllocator* allocator, int32_t justificationMode,
                           const SpaceJustifierSettings& settings, const LinePolicyOps& maker);

/// The operations of this module bound into a default policy's table.
const SpacingRule* defaultClassRule(LinePolicy* policy, int32_t compositionClass);
const SpacingRule* defaultPairRule(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t side);
int32_t defaultSpacingOptional(LinePolicy* policy);
int32_t defaultNeedsSpacing(LinePolicy* policy, const LineMeasure* measure);
const SpacingRule* defaultSpaceRule(LinePolicy* policy);
int32_t defaultTrackingApplies(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t side);

/// What the pair-table machine reads and marks. Marks at a position concern
/// the junction before it; kind 1 allows a break, kind 2 forces one.
struct PairReader {
  uint32_t (*classAt)(void* context, int32_t position);
  void (*mark)(void* context, int32_t position, int32_t kind);
  void* context;
};

/// Runs a pair table (byte 0 the column count, then two-byte cells {flags,
/// next state} row by row) over positions first .. end inclusive.
void runPairTable(int32_t first, int32_t end, const PairReader& reader, const uint8_t* table,
                  const uint8_t* classMap);
/// The line table with its class map (CJ as NS; AI, SA, SG and XX as AL).
void breakLinePairs(int32_t first, int32_t end, const PairReader& reader);
/// The word table with Word_Break classes as they are.
void breakWordPairs(int32_t first, int32_t end, const PairReader& reader);

/// The word table over the run's entries first .. end: every position it marks that starts a cluster gets the
/// word-boundary bit (entries that are not characters read as "other").
void markWordBoundaries(GlyphRun* run, int32_t first, int32_t end);

/// markWordBoundaries fed one position at a time, for a walk over the run that sets each position's cluster bit
/// before it feeds it: step for first .. end - 1 in order, then finish at end (whose cluster bit is set too).
class WordBoundaryWalker {
 public:
  explicit WordBoundaryWalker(GlyphRun* run);
  /// `wordClass`: the position's word-break class, kWbOther where it is not a character. Inline: it runs for
  /// every position.
  void step(int32_t position, uint32_t wordClass) {
    const int32_t column = wordClass + 1 < static_cast<uint32_t>(columns_) ? static_cast<int32_t>(wordClass) + 1
                                                                           : columns_ - 1;
    advance(position, column);
  }
  void finish(int32_t end) { advance(end, 0); }

 private:
  // The cell flags: mark the remembered position, or this one (allowed or mandatory alike for words), remember.
  static constexpr uint8_t kMarkRemembered = 0x80 | 0x40, kMarkHere = 0x20 | 0x10, kRemember = 0x08;
  void advance(int32_t c, int32_t column) {
    const uint8_t* cell = table_ + 1 + 2 * (state_ * columns_ + column);
    const uint8_t flags = cell[0];
    if (remembered_ >= 0 && (flags & kMarkRemembered) != 0) mark(remembered_);
    if ((flags & kMarkHere) != 0) mark(c);
    if ((flags & kRemember) != 0) remembered_ = c;
    state_ = cell[1];
  }
  void mark(int32_t position);
  GlyphRun* run_;
  const uint8_t* table_;
  int32_t columns_;
  int32_t state_ = 0, remembered_ = -1;
};

/// Orientation classes of [first, end), into nested runs with the combined rotation.
void classifyOrientation(GlyphRun* run, int32_t first, int32_t end, int32_t rotation, LinePolicy* policy);
/// Composition classes of [first, end): graphics 3, nested runs 4 (after
/// their own entries), other non-characters 0, characters by the policy.
void classifyComposition(LinePolicy* policy, GlyphRun* run, int32_t first, int32_t end);
/// The whole analysis of [first, end): classes, then break opportunities
/// where the element presets left them undecided; the end entry becomes a
/// mandatory break. Does nothing for an empty range or a failed run.
void analyzeBreaks(GlyphRun* run, int32_t first, int32_t end, LinePolicy* policy);

/// Field helpers of the entries analysis writes.
uint32_t compositionClass(const GlyphRun* run, int32_t index);
void setCompositionClass(GlyphRun* run, int32_t index, uint32_t value);
uint32_t breakOpportunity(const GlyphRun* run, int32_t index);
void setBreakOpportunity(GlyphRun* run, int32_t index, uint32_t value);

}  // namespace qz::textengine
