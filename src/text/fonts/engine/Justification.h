#pragma once
// Justification rules by locale: space-based rules (word and letter spacing,
// French spacing around guillemets and punctuation) and East Asian rules.
// The line composer asks a rule object to classify the clusters of a glyph
// run and which classes may stretch. Rule objects come from the engine
// context's allocator; their owner releases them with `release`.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz {

/// One glyph of a run as the composer hands it over.
struct JustificationGlyph {
  uint32_t character;          ///< The character the glyph came from (the cluster's first for later glyphs).
  uint8_t flags;               ///< kGlyphClusterStart, kGlyphNoBreak.
  uint8_t justificationClass;  ///< 7-bit class written by classify.
  uint8_t layout;              ///< The composer's 3-bit layout field (odd: rotated in vertical text).
};
constexpr uint8_t kGlyphClusterStart = 1;
constexpr uint8_t kGlyphNoBreak = 2;

/// What the rules need of the composer's character tables; a null operation answers false / 0.
struct JustificationServices {
  bool (*isSpaceLike)(uint32_t character);
  uint32_t (*unicodeProperty)(uint32_t character);  ///< The composer's property word.
};

/// Spacing limits in 1/2048 of the normal value.
struct SpacingGroup {
  int32_t kind, minimum, optimum, maximum, kind2, kind3;
};

struct SpaceRules {
  static SpaceRules* create(EngineAllocator* allocator, EngineStatus* status, const char* locale);
  void release();

  /// Writes the class of every glyph in [start, end); spaces may get the no-break flag in French text.
  void classify(const JustificationServices& services, JustificationGlyph* run, int32_t start, int32_t end) const;
  int32_t isStretchable(uint32_t justificationClass) const;
  /// Group index gets {kind, minimum, optimum, maximum, kind, kind}, kind 0 for group 1 and 1 otherwise.
  void setSpacingGroup(int32_t index, int32_t minimum, int32_t optimum, int32_t maximum);
  /// Group 3 becomes {2, minimum, optimum, maximum, 2, 2}.
  void setLetterSpacing(int32_t minimum, int32_t optimum, int32_t maximum);

  EngineAllocator* allocator;
  int32_t ruleKind;           ///< 0: space rules.
  int32_t lineJustification;  ///< 1 at creation.
  void* reserved[2];
  uint8_t frenchSpacing;  ///< The locale is "fr".
  SpacingGroup groups[4];
  int32_t frenchStretch;  ///< 1.
};

/// East Asian justification classes: the values the composer's property table gives in bits 23-30 of a
/// character's property word, plus those `EastAsianRules::classify` writes itself (tab, line break, the en dash).
/// Classes 0-16 have spacing in both modes, 17-21 only in mode 0.
enum EastAsianClass : uint32_t {
  kEaOther = 0,
  kEaTab = 1,
  kEaLineBreak = 2,
  kEaOpeningBracket = 3,  ///< U+300C, U+FF08, U+3010, U+201C
  kEaMiddleDot = 4,       ///< U+30FB, U+FF1A, U+FF1B
  kEaClosingBracket = 5,  ///< U+300D, U+FF09, U+3011, U+201D
  kEaFullStop = 6,        ///< U+3002, U+FF0E
  kEaComma = 7,           ///< U+3001, U+FF0C
  kEaDividing = 8,        ///< U+FF1F, U+FF01
  kEaProlonged = 9,       ///< U+30FC
  kEaSmallKana = 10,      ///< U+3041, U+30E3, U+30C3
  kEaIteration = 11,      ///< U+3005, U+309D, U+30FD
  kEaHiragana = 12,
  kEaKatakana = 13,
  kEaIdeograph = 14,
  kEaWestern = 15,       ///< Latin letters and digits
  kEaWesternSpace = 16,  ///< U+0020
  kEaDash = 17,          ///< U+2010, U+301C; U+2013 outside mode 1
  kEaPrefix = 18,        ///< U+FFE5, U+FF04
  kEaPostfix = 19,       ///< U+FF05, U+2103, U+00B0
  kEaOperator = 20,      ///< U+FF1D, U+FF0B, U+2212
  kEaHangul = 21,
  kEaIdeographicSpace = 24,  ///< U+3000; stretches at a line end only when trailing spaces are not composed
  kEaUnclassified = 30,      ///< No East Asian form in this orientation
  kEaInseparable = 37,       ///< Never split from its neighbour of the same class
  kEaStretchingLeader = 38,  ///< One-glyph dashes and leaders (U+2014, U+2026, U+2025), which may open up
};

/// The spacing of the gap between two adjacent characters, each part a record {kind, minimum, optimum, maximum,
/// kind, kind} in 1/2048 em: kind 0 may close up when a line is squeezed, 1 is fixed, 2 opens only when a line is
/// stretched. Never null: a gap without spacing points at a zero record.
struct GapSpacing {
  const SpacingGroup* afterFirst;    ///< The first character's side.
  const SpacingGroup* beforeSecond;  ///< The second character's side; always zero in mode 0, whose one record
                                     ///< covers the whole gap.
};

/// A break candidate's measures as the line composer computes them.
struct LineEndMeasure {
  int32_t width;   ///< The adjustment the line needs when it breaks here.
  int32_t shrink;  ///< The composer's second measure, compared only when the widths tie.
};

/// What the East Asian line-end choice asks of the line composer. The composer will implement this; until it
/// exists only tests do. Positions are the composer's item indexes.
class LineEndQueries {
 public:
  /// The justification class of the character at `index` (never negative).
  virtual uint32_t classAt(int32_t index) const = 0;
  virtual LineEndMeasure measureAt(int32_t candidate) const = 0;
  /// Whether the line fits when it ends at `candidate`.
  virtual bool fitsAt(int32_t candidate) = 0;

 protected:
  ~LineEndQueries() = default;
};

/// Which of two break candidates ends an East Asian line.
struct LineEndChoice {
  bool takeFirst;  ///< The line ends at the first candidate, else at the second.
  bool measured;   ///< `width` was computed (style 2 only).
  int32_t width;   ///< The smaller of the two candidates' widths.
};

struct EastAsianRules {
  static EastAsianRules* create(EngineAllocator* allocator, EngineStatus* status, const char* locale);
  void release();

  void classify(const JustificationServices& services, JustificationGlyph* run, int32_t start, int32_t end) const;
  /// Classes 2 and 38 stretch; class 24 answers trailingSpaceFlag.
  int32_t isStretchable(uint32_t justificationClass) const;
  /// True when a is not 1 and b is neither 1 nor 2.
  int32_t allowsBetween(uint32_t a, uint32_t b) const;
  int32_t alwaysZero(uint32_t) const { return 0; }
  int32_t alwaysOne(uint32_t) const { return 1; }
  /// The spacing between a character of class `first` and one of class `second`, from the table of `mode` and,
  /// in mode 0, of `spacingSet`. Classes without an entry get no spacing.
  GapSpacing spacingBetween(uint32_t first, uint32_t second) const;
  /// Chooses between the break candidates at `first` and `second` by `justificationStyle`; may ask the composer
  /// whether the line fits.
  LineEndChoice chooseLineEnd(LineEndQueries& composer, int32_t first, int32_t second) const;

  EngineAllocator* allocator;
  int32_t ruleKind;           ///< 1: East Asian rules.
  int32_t lineJustification;  ///< 1 at creation.
  void* reserved;
  uint8_t justificationStyle;  ///< 0 at creation.
  int32_t mode;                ///< The allocator's switch 1, or 0 without switches.
  int32_t spacingSet;          ///< 0 at creation; selects one of the three spacing sets of mode 0.
  int32_t trailingSpaceFlag;   ///< 1.
};

}  // namespace qz
