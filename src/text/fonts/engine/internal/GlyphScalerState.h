#pragma once
// Internal to the engine: the layout of a glyph scaler, its coverage limits
// and its limited scan converter. Callers go through GlyphScaler.h.

#include <cstdint>

#include "text/fonts/engine/GlyphScaler.h"
#include "text/fonts/engine/internal/CffGlyphState.h"
#include "text/fonts/engine/internal/TtFont.h"

namespace qz {

struct CffFont;

enum GlyphScalerKind : int32_t {
  kScalerCff = 0,
  kScalerTrueType = 1,
};

/// Limits of one bitmap request's coverage, in converter columns (subpixels in LCD mode) and rows. Even a
/// transform within the accepted range can blow a damaged or hostile glyph up to millions of pixels; the
/// converter would cut its edges into pieces per pixel before the box is known. A well-formed glyph at the
/// largest accepted size, 2000 pixels per em, needs about 6000 x 2000 LCD subpixels: far inside.
constexpr int64_t kMaxCoverageSide = int64_t{1} << 15;
constexpr uint64_t kMaxCoverageBytes = uint64_t{1} << 26;
/// Edge pieces of one glyph in the converter. A dense ideograph at the largest size in LCD mode needs about
/// 50,000.
constexpr uint32_t kMaxCoveragePieces = uint32_t{1} << 18;

/// The scaler's scan converter. Drawing segments that would grow the coverage box past the limits are
/// refused with an out-of-memory status (kind 1) before the converter sees them, and a glyph stops once its
/// pieces pass their limit; `inner` holds the converter's own handlers.
struct LimitedScanConverter : ScanConverter {
  SegmentHandler inner[4];
  /// A box every glyph inside of which keeps within the limits, from the last check that passed (empty
  /// before it): points inside it need no check, whichever glyph draws them.
  OutlineBox allowed;
};

/// Sets up `conv` as a scan converter whose segments are checked against the limits.
void initLimitedScanConverter(LimitedScanConverter* conv, EngineAllocator* allocator, EngineStatus* status);

struct GlyphScaler {
  int32_t kind;
  EngineAllocator* allocator;
  EngineAllocator* bufferAllocator;  ///< Grows the callers' output buffers.
  EngineStatus status;
  EngineFont* font;  ///< Not owned.
  int32_t renderMode;
  int32_t renderFlags;
  int32_t outlineMode;
  Fixed emboldenX, emboldenY;
  OutlineRecorder recorder;
  LimitedScanConverter converter;

  // CFF outlines.
  TableReader* cffReader;     ///< Owned.
  CffFont* cff;               ///< Owned.
  CffGlyphState cffState;
  CffCharstringWork cffWork;  ///< The interpreter's memory, kept between glyphs.

  // TrueType outlines.
  TtFontInfo* tt;  ///< Owned.
  TtGlyphOptions ttOptions;
  Fixed ppemY;        ///< Vertical pixels per em of the last request (16.16).
  int32_t threshold;  ///< 1-bit threshold of the last request.
  uint16_t scanType;  ///< Dropout control the last glyph's program chose when hinted, else 2 (none).
  bool needsSetup;
  bool haveTransform;
  Fixed lastA, lastB, lastC, lastD;
  int32_t lastOversample;
  int32_t lastMode;
};

}  // namespace qz
