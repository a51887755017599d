#pragma once
// The two line policies a text block's justifier makes: the space-based one
// (word spacing, French spacing around guillemets and punctuation, letter
// spacing for Thai and Lao) and the East Asian one (orientation classes,
// punctuation glue from pair tables, the three line-end styles). Both bind
// the font engine's justification rules (text/fonts/engine/Justification.h)
// into a LinePolicy's operations; break analysis and line composition only
// see the operations.

#include <cstdint>

#include "text/engine/BreakAnalysis.h"

namespace qz::textengine {

/// How an East Asian line chooses between the last end that fits and the
/// first that overflows: its justifier's justificationStyle.
enum class EastAsianStyle : uint8_t {
  PushInKinsoku = 0,              ///< "pushInKinsoku": marks that may not start a line are taken in.
  PushOutOnly = 1,                ///< "pushOutOnly": the line always ends where it fits.
  PrioritizeLeastAdjustment = 2,  ///< "prioritizeLeastAdjustment": the end that needs less justification.
};

/// The style named by a justifier's string; false (out untouched) for any other.
bool eastAsianStyleFromName(const char* name, EastAsianStyle* out);

struct EastAsianJustifierSettings {
  const char* locale = "";
  EastAsianStyle style = EastAsianStyle::PushInKinsoku;
};

/// Makers: a policy from the allocator, or null with an out-of-memory code in
/// *errorOut (when it still holds 0). `justificationMode` is the justifier's
/// lineJustification (0 unjustified, 1 all but the last line, 2 all lines,
/// 3 all but mandatory-break ends). Released with releaseLinePolicy.
LinePolicy* makeSpaceLinePolicy(EngineAllocator* allocator, uint32_t* errorOut, int32_t justificationMode,
                                const SpaceJustifierSettings& settings);
LinePolicy* makeEastAsianLinePolicy(EngineAllocator* allocator, uint32_t* errorOut, int32_t justificationMode,
                                    const EastAsianJustifierSettings& settings);
/// Frees a policy of either maker; null is ignored.
void releaseLinePolicy(LinePolicy* policy);

/// East Asian justification class of a character as the font engine's rules
/// number them (EastAsianClass), before the rules' own tab, separator and
/// dash decisions.
uint32_t eastAsianClassOf(int32_t codePoint);
/// The East Asian policy's orientation class (flags2 bits 0-1): which half of
/// a full-width punctuation glyph carries its ink (0 the right half, 1 the
/// middle, 2 the left half, 3 the whole em).
uint32_t eastAsianOrientationClass(int32_t codePoint, int32_t sideways);

}  // namespace qz::textengine
