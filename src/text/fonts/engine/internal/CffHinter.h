#pragma once
// CFF hinting: decides where the vertical positions of a CFF glyph land on the
// pixel grid. Horizontal stem hints and the font's alignment zones become a
// HintEdgeMap, a sorted list of edges pairing a character-space y with a device
// y; y values between edges map piecewise linearly. Only y is hinted: x scales
// linearly (vertical stems only count in the hint-mask numbering).

#include <cstdint>

#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/ElementArray.h"

namespace qz {

struct CffGlyphState;

/// A stem hint as the charstring gives it; the hinter marks it used and stores its device edges once
/// positioned, so a stem that reappears in a later hint mask keeps its position.
struct StemHint {
  int32_t used;
  Fixed min, max;              ///< Character-space edges (font units).
  Fixed minDevice, maxDevice;  ///< Device positions stored by the hinter.
};

/// Mask bits, most significant bit of byte 0 first; horizontal stems first, then vertical ones.
struct HintMask {
  EngineStatus* status;
  bool isValid;
  bool isNew;
  uint32_t bitCount;
  uint32_t byteCount;
  uint8_t bytes[12];

  bool bit(uint32_t i) const { return (bytes[i >> 3] & (0x80u >> (i & 7))) != 0; }
  void clearBit(uint32_t i) { bytes[i >> 3] = uint8_t(bytes[i >> 3] & ~(0x80u >> (i & 7))); }
};

constexpr uint32_t kMaxHintMaskStems = 96;

/// All bits on for `stemCount` stems; more than 96 stems set kind 15 and leave the mask invalid.
void initHintMaskAllOn(HintMask* mask, uint32_t stemCount);

enum HintEdgeFlags : uint32_t {
  kEdgeGhostBottom = 1,
  kEdgeGhostTop = 2,
  kEdgePairBottom = 4,
  kEdgePairTop = 8,
  kEdgeLocked = 16,
  kEdgeSynthetic = 32,
};

struct HintEdge {
  uint32_t flags;  ///< 0 = invalid
  int64_t stemIndex;
  Fixed csCoord;
  Fixed dsCoord;
  Fixed scale;  ///< Slope from this edge up to the next one.

  bool valid() const { return flags != 0; }
  bool isBottom() const { return (flags & (kEdgeGhostBottom | kEdgePairBottom)) != 0; }
  bool isTop() const { return (flags & (kEdgeGhostTop | kEdgePairTop)) != 0; }
  bool locked() const { return (flags & kEdgeLocked) != 0; }
};

/// A remembered upward move of the rounding pass.
struct HintMove {
  int64_t edgeIndex;
  Fixed moveUp;
};

constexpr uint32_t kMaxHintEdges = 192;

struct HintEdgeMap {
  const CffGlyphState* scaler;
  HintEdgeMap* initialMap;  ///< The glyph's map from all stems; null for the initial map itself.
  ElementArray* hintMoves;  ///< HintMove work array, owned by the glyph path.
  bool isValid;
  bool hinted;  ///< Hinting on; off maps every y by the scale alone.
  Fixed scale;  ///< Pixels per font unit.
  uint32_t count;
  uint32_t lastIndex;  ///< Where the last lookup ended.
  HintEdge edges[kMaxHintEdges];
};

struct BlueZone {
  Fixed csBottom, csTop, csFlat, dsFlat;
  bool bottomZone;
};

/// Alignment zones of the font at the scaler's scale; rebuilt when the scale or the darkening changes.
struct BlueZones {
  Fixed scale;
  uint32_t count;
  bool suppressOvershoot;
  bool doEmBoxHints;
  Fixed blueScale, blueShift, blueFuzz;
  Fixed boost;
  HintEdge emBoxTop;
  HintEdge emBoxBottom;
  BlueZone zones[12];
};

void initHintEdgeMap(HintEdgeMap* map, const CffGlyphState* scaler, HintEdgeMap* initialMap, ElementArray* hintMoves,
                     Fixed scale);
/// Builds the map from the stems whose mask bits are set (all stems when the mask is invalid).
/// `hStems` and `vStems` are StemHint arrays; vertical stems only count in the bit numbering.
void buildHintEdgeMap(HintEdgeMap* map, ElementArray* hStems, ElementArray* vStems, HintMask* mask, bool forInitialMap);
/// The device y of a character-space y.
Fixed mapY(HintEdgeMap* map, Fixed csY);

void initBlueZones(BlueZones* blues, const CffGlyphState* scaler);
/// Moves and locks the pair when a zone captures it; true when captured.
bool captureByBlueZone(const BlueZones* blues, HintEdge* bottom, HintEdge* top);

}  // namespace qz
