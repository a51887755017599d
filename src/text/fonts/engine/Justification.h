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

  EngineAllocator* allocator;
  int32_t ruleKind;           ///< 1: East Asian rules.
  int32_t lineJustification;  ///< 1 at creation.
  void* reserved;
  uint8_t justificationStyle;  ///< 0 at creation.
  int32_t mode;                ///< The allocator's switch 1, or 0 without switches.
  int32_t spacingSet;          ///< 0.
  int32_t trailingSpaceFlag;   ///< 1.
};

}  // namespace qz
