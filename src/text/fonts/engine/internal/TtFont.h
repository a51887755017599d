#pragma once
// TrueType font and size state of a glyph scaler: the mapped tables, the
// decoded `maxp`, the scalers of the current transform, the interpreter's
// size state with its arrays, and the glyph zone arrays sized once from
// `maxp`. Opening maps the tables and allocates; loading a glyph allocates
// nothing.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"
#include "text/fonts/engine/internal/TtInterp.h"
#include "text/fonts/engine/internal/TtZone.h"

namespace qz {

class EngineFont;

/// Error codes of font opening, size setup and glyph loading (0 = none).
enum class TtGlyphError : int32_t {
  NoFontInfo = 0x1001,
  NoMemoryBlocks = 0x1003,
  WrongStage = 0x1005,
  NoTableAccess = 0x1008,
  GlyphIndexTooLarge = 0x100A,
  NoTableRelease = 0x100D,
  BadFontData = 0x1400,
  BadPointData = 0x1401,
  BadContourData = 0x1403,
  BadContourCount = 0x1407,
  TableReadFailed = 0x1408,
  TableTooShort = 0x1409,
  ComponentTooDeep = 0x140B,
  NoFreeGlyphNode = 0x140C,
  GlyphDataTruncated = 0x140D,
  BadUnitsPerEm = 0x140E,
};

constexpr int32_t ttGlyphCode(TtGlyphError e) { return static_cast<int32_t>(e); }

/// Load results the glyph scaler acts on.
enum TtLoadResult : int32_t {
  kTtLoadOk = 0,
  kTtLoadCannotOpen = -1,
  kTtLoadMemory = -4,
  kTtLoadFailed = -8,
  kTtLoadBadConfiguration = -13,
  kTtLoadSizeFailed = -12,
  kTtLoadRetryDoubled = -19,   ///< Too dense for the size: render at double scale.
  kTtLoadRetryUnhinted = -20,  ///< Hinting did not act on the fine axis: load again without that demand.
  kTtLoadOutOfRange = -21,     ///< The glyph's device coordinates do not fit 16.16.
};

/// Stage bits of a TtFontInfo.
enum TtStage : uint32_t {
  kTtStageOpened = 2,
  kTtStageSized = 4,
  kTtStageSelected = 8,
  kTtStageLoaded = 16,
};

/// Option word bits from the glyph scaler.
enum TtOptionBits : uint32_t {
  kTtOptionDensityTest = 0x100,
  kTtOptionNeedsFineAxisHinting = 0x200,
};

/// The TrueType part of a glyph request.
struct TtGlyphOptions {
  uint16_t subdivision;
  uint16_t divisor;
  int32_t renderingMode;  ///< TtRenderingMode.
  uint16_t verticalDivisor;
  uint16_t xFactor;
  uint16_t yFactor;
  uint16_t maxFactor;
  uint32_t status;      ///< TtStatusBits and the density in the low byte.
  uint32_t optionWord;  ///< TtOptionBits; low byte: density threshold.
  uint32_t glyphHasInstructions;
};

/// Sets the rendering mode and factors for a glyph scaler render mode (0 mono, 1 gray, 2 LCD).
/// Returns kTtLoadBadConfiguration for a combination the interpreter cannot run.
int32_t configureTtOptions(TtGlyphOptions* options, int32_t renderMode);

/// Tables kept mapped while the font is open.
enum TtTableIndex : int32_t { kTtLoca, kTtMaxp, kTtCvt, kTtPrep, kTtGlyf, kTtFpgm, kTtHdmx, kTtTableCount };

struct TtGlyphNode;

struct TtFontInfo {
  EngineAllocator* allocator;
  EngineFont* font;
  TableSpan spans[kTtTableCount];
  TableReader* readers[kTtTableCount];
  uint32_t lengths[kTtTableCount];

  uint32_t stage;
  bool hintingEnabled;
  bool fontProgramPending;
  bool cvtProgramPending;

  uint32_t unitsPerEm;
  uint32_t indexToLocFormat;
  bool forcesIntegerPpem;
  int32_t ascender, descender, hheaDescender;
  TtMaxProfile maxp;

  // Size: the request's linear part (x axis image (xx, xy), y axis image (yx, yy)) and its scales.
  Fixed xx, xy, yx, yy;
  Fixed scaleX, scaleY;  ///< Sx, Sy after the oversampling factors (rounded with integer ppem).
  Fixed unroundedScaleX, unroundedScaleY;
  Fixed outputXX, outputXY, outputYX, outputYY;  ///< The linear part over the unrounded scales, for the outlines.
  uint32_t condition;  ///< Dropout condition word.
  bool sizeHinted;     ///< Hinting still on for this size.

  // One block holds every array below.
  void* block;
  TtSizeState size;
  int32_t* storage;
  F26Dot6* cvt;
  uint16_t cvtLength;
  TtFunctionDef* functionDefs;
  TtInstructionDef* instructionDefs;
  int32_t* stack;
  TtZone twilight;
  TtZone glyphZone;          ///< Top-level view over the shared point arrays.
  uint32_t pointCapacity;    ///< max(maxPoints, maxCompositePoints) + 9.
  uint32_t contourCapacity;  ///< max(maxContours, maxCompositeContours) + 1.
  TtGlyphNode* nodes;        ///< One per nesting level.
  uint32_t levelCount;

  // Results of the control value program, one slot for the normal pass and one for the doubled-scale retry.
  void* cvtCache[2];
  bool cvtCacheDirty[2];
  int32_t cvtCacheKey[2][6];  ///< The transform, factors and mode each slot was made for.
  int32_t cvtCacheError[2];   ///< The program's result when the slot was made.
  uint8_t cvtSlot;            ///< The slot of the current size.

  // Result of the last load.
  uint32_t glyph;
  uint32_t pointCount;  ///< Real points of the loaded glyph; its phantoms follow.
  bool composite;
  uint16_t scanType;
  F26Dot6 advanceX, advanceY;  ///< Phantom 2 - phantom 1.
  F26Dot6 vAdvanceX, vAdvanceY;
};

/// Maps the tables of `font`, decodes `maxp` and allocates the blocks. Returns 0 or a TtGlyphError code;
/// kTtLoadMemory when memory runs out.
int32_t openTrueTypeFont(TtFontInfo* info, EngineAllocator* allocator, EngineFont* font);
/// Unmaps the tables and frees the blocks; the record is zeroed.
void closeTrueTypeFont(TtFontInfo* info);

/// Sets up scaling for the linear part (a, b, c, d: x' = a x + c y, 16.16 pixels per em) and runs the font
/// program when it has not run yet. Returns 0 or an error code.
int32_t setupTrueTypeSize(TtFontInfo* info, TtGlyphOptions* options, Fixed a, Fixed b, Fixed c, Fixed d);

/// Marks both control value program results stale (the transform changed).
void markCvtCacheDirty(TtFontInfo* info);

/// Loads `glyph` into the top-level zone: its points in 26.6 followed by eight phantom points.
/// Runs a pending control value program first when `hinted`. Returns 0 or an error code.
int32_t loadTrueTypeGlyph(TtFontInfo* info, TtGlyphOptions* options, uint32_t glyph, bool hinted);

}  // namespace qz
