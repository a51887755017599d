#pragma once
// The CFF side of a glyph scaler: the decomposed glyph transform, the
// stem-darkening amounts, the 1-bit threshold and the blue zones that the
// charstring interpreter, the hinted glyph path and the hinter read, plus the
// outline and bitmap requests of a CFF glyph. The glyph scaler embeds one and
// hands it to these routines; tests and benchmarks drive it directly.

#include <cstdint>

#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/ScanConverter.h"
#include "text/fonts/engine/internal/CffFont.h"
#include "text/fonts/engine/internal/CffHinter.h"

namespace qz {

/// A glyph transform's 2x2 part written as M = R * [scaleX scaleC; 0 scaleY], R a rotation or reflection,
/// so that hinting can act on y in the rotated frame. Both outline kinds take their sizes from it.
struct TransformParts {
  Fixed scaleX, scaleC, scaleY;  ///< scaleX and scaleY are never negative.
  Fixed r00, r10, r01, r11;      ///< R, its first row stretched by the oversampling factor.
};

/// The parts of (a, b, c, d); `oversample` > 1 stretches R's first row. scaleY is the glyph's vertical
/// pixels per em.
TransformParts decomposeGlyphTransform(Fixed a, Fixed b, Fixed c, Fixed d, int32_t oversample);

/// Work memory the charstring interpreter keeps from glyph to glyph: the stem lists, the hint moves,
/// the operand stack and the map of counter masks. Its owner (the glyph scaler) sets it up once and
/// frees it; a state without one allocates them for each glyph.
struct CffCharstringWork {
  ElementArray hStems, vStems;  ///< StemHint
  ElementArray hintMoves;       ///< HintMove, of the hinted path
  OperandStack* stack;          ///< Allocated at the first glyph.
  HintEdgeMap* counterMap;      ///< Allocated at the first counter mask.
};

void initCffCharstringWork(CffCharstringWork* work, EngineAllocator* allocator, EngineStatus* status);
void destroyCffCharstringWork(CffCharstringWork* work, EngineAllocator* allocator);

struct CffGlyphState {
  EngineAllocator* allocator;
  EngineStatus* status;
  CffFont* font;               ///< Not owned.
  int32_t unitsPerEm;          ///< From the font's `head`; 0 when unknown.
  Fixed ascender, descender;   ///< Font units (16.16), for the em box of LanguageGroup 1 fonts.
  Fixed emboldenX, emboldenY;  ///< Synthetic bold offsets in font units (16.16).
  int32_t renderFlags;         ///< kRenderHinting | kRenderStemDarkening | ...

  bool hinting;
  bool darkeningOn;
  bool darkeningActive;
  bool reverseWinding;

  bool haveSetup;
  Fixed lastA, lastB, lastC, lastD;
  int32_t lastOversample;
  FontMatrix savedMatrix;

  Fixed scaleX, scaleB, scaleC, scaleY;  ///< After the font matrix: pixels per font unit.
  Fixed r00, r10, r01, r11;              ///< Rotation or reflection part.
  Fixed ppemY;                           ///< Vertical scale before the font matrix.
  Fixed stdVW, stdHW;                    ///< Stem widths used for darkening (font units).
  Fixed darkenX, darkenY;                ///< Darkening per side (font units).
  int32_t threshold;                     ///< 1-bit threshold.
  BlueZones blues;
  CffCharstringWork* work;  ///< Not owned; null when each glyph allocates its own.
};

void initCffGlyphState(CffGlyphState* state, EngineAllocator* allocator, EngineStatus* status, CffFont* font,
                       int32_t unitsPerEm, Fixed ascender, Fixed descender);

/// Stores the parts of decomposeGlyphTransform in `state`, with ppemY = scaleY and scaleB = 0.
void decomposeTransform(CffGlyphState* state, Fixed a, Fixed b, Fixed c, Fixed d, int32_t oversample);

/// Darkening per side in 16.16 font units for a stem of `stemWidth` font units.
Fixed computeDarkening(Fixed emRatio, Fixed ppem, Fixed stemWidth, Fixed bolden, bool on);

/// Per-request setup: FD selection, transform and font matrix, darkening amounts, blue zones, threshold.
void setupCffGlyph(CffGlyphState* state, uint32_t glyph, const GlyphTransform& transform, int32_t oversample);

/// False (kind 17) for a transform outside |a..d| <= 2000 and |tx|, |ty| <= 24000.
bool checkGlyphTransform(EngineStatus* status, const GlyphTransform& transform);

/// The glyph's outline into `outline` through `recorder` (outline mode 0 is taken as cubic).
void cffGlyphOutline(CffGlyphState* state, uint32_t glyph, const GlyphTransform& transform, int32_t mode,
                     OutlineRecorder* recorder, EngineAllocator* bufferAllocator, EngineGlyphOutline* outline);

/// After the coverage is drawn: in LCD mode filters it (as `flags` ask) and narrows it to whole pixels, then
/// moves the bitmap by the translation's whole pixels and sets the advances (16.16, translation added).
void placeGlyphBitmap(EngineGlyphBitmap* bitmap, int32_t mode, int32_t flags, const GlyphTransform& transform,
                      Fixed advanceX, Fixed advanceY);

/// The glyph's coverage in render mode 0 (1 bit), 1 (gray) or 2 (LCD), grown through `bufferAllocator`.
void cffGlyphBitmap(CffGlyphState* state, uint32_t glyph, const GlyphTransform& transform, int32_t mode,
                    ScanConverter* converter, EngineAllocator* bufferAllocator, EngineGlyphBitmap* bitmap);

}  // namespace qz
