/*
 * Adapts JPEG XR entropy coding to the data: code table choice, scan orders, model bits and coded
 * block pattern prediction. All state lives in the JxrAdaptiveState passed in, so the routines
 * keep nothing between calls. Reset routines set the starting values, update routines take in
 * counts and patterns one at a time, and adapt routines turn the gathered discriminants into table
 * changes. Order matters, because each update steers how later values are coded.
 */
#include "image/jpegxr/JxrAdaptive.h"

#include <algorithm>
#include <cstring>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"

namespace qz {

namespace {

// With steps of 2, index 1 (30) needs three arrivals to reach 33 and pass an index 0 still at 32.
constexpr int32_t kInitialTotals[15] = {32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4};
// Each order holds 1 to 15 once, and updateScanOrder only swaps entries, so a scan stays a
// permutation.
constexpr int32_t kHorizontalOrder[15] = {4, 1, 5, 8, 2, 9, 6, 12, 3, 10, 13, 7, 14, 11, 15};
constexpr int32_t kVerticalOrder[15] = {1, 2, 5, 4, 3, 6, 9, 8, 7, 12, 15, 13, 10, 11, 14};

void resetScan(JxrScanOrder& scan, const int32_t* order) {
  std::memcpy(scan.order, order, sizeof scan.order);
  std::memcpy(scan.totals, kInitialTotals, sizeof scan.totals);
}

// Starts in table 1 with the delta tables that adaptMultiTableRecord gives a middle table: table -
// 1 and table.
void setMultiTableStart(JxrVlcRecord& r) { r = {0, 0, 1, 0, 1}; }

void resetTableAndDiscriminant(JxrVlcRecord& r) {
  r.discriminant = 0;
  r.table = 0;
}

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int popCount(uint32_t x) { return __builtin_popcount(x); }

// The within-macroblock propagation of a full-resolution pattern. Each step
// changes only bits that the same step does not read, so running the steps
// backwards undoes them.
uint32_t propagateFull(uint32_t x) {
  // Spreads bit 0 over the whole pattern: 1 becomes 3, 0x13, 0x33, 0xFF, 0x33FF and at last
  // 0xFFFF. Later steps read what earlier ones wrote, so their order is fixed.
  x ^= (x & 1) << 1;
  x ^= (x << 3) & 0x10;
  x ^= (x << 1) & 0x20;
  x ^= (x << 2) & 0xCC;
  x ^= (x << 6) & 0x3300;
  x ^= (x << 2) & 0xCC00;
  return x;
}

uint32_t unpropagateFull(uint32_t x) {
  x ^= (x << 2) & 0xCC00;
  x ^= (x << 6) & 0x3300;
  x ^= (x << 2) & 0xCC;
  x ^= (x << 1) & 0x20;
  x ^= (x << 3) & 0x10;
  x ^= (x & 1) << 1;
  return x;
}

uint32_t propagate422(uint32_t x) {
  x ^= (x & 1) << 1;
  x ^= (x & 3) << 2;
  x ^= (x << 2) & 0x30;
  x ^= (x << 2) & 0xC0;
  return x;
}

uint32_t unpropagate422(uint32_t x) {
  x ^= (x << 2) & 0xC0;
  x ^= (x << 2) & 0x30;
  x ^= (x & 3) << 2;
  x ^= (x & 1) << 1;
  return x;
}

uint32_t propagate420(uint32_t x) {
  x ^= (x & 1) << 1;
  x ^= (x & 3) << 2;
  return x;
}

uint32_t unpropagate420(uint32_t x) {
  x ^= (x & 3) << 2;
  x ^= (x & 1) << 1;
  return x;
}

// Bit 0's predictor: a bit of the left neighbour, else of the top one, else 1.
uint32_t neighbourBit(int32_t left, int leftBit, int32_t top, int topBit) {
  // A negative pattern means no neighbour, while 0 is a present neighbour with nothing coded and
  // predicts 0.
  if (left >= 0) return (uint32_t(left) >> leftBit) & 1;
  if (top >= 0) return (uint32_t(top) >> topBit) & 1;
  return 1;
}

}  // namespace

// ---- Reset and adaptation points ---------------------------------------------

bool isTileStart(const JxrImage& image, uint32_t, uint32_t, uint32_t mbColumn, uint32_t mbRow) {
  return image.error() == 0 && mbColumn == 0 && mbRow == 0;
}

bool isTableAdaptPoint(JxrImage& image, uint32_t tileColumn, uint32_t mbColumn) {
  if (image.error()) return false;
  if (tileColumn >= image.tileColumns()) {
    image.latchError(kJxrMalformed);
    return false;
  }
  // In a tile 20 macroblocks wide this holds at columns 0, 16 and 19, so the column must count
  // from the tile's left edge.
  return (mbColumn & 15) == 0 || image.tileColumnWidth(tileColumn) == mbColumn + 1;
}

bool isScanTotalsResetPoint(const JxrImage& image, uint32_t mbColumn) {
  return image.error() == 0 && (mbColumn & 15) == 0;
}

// ---- VLC records ----------------------------------------------------------

void resetVlcRecord(JxrAdaptiveState& s, int k) {
  s.vlc[k].discriminant = 0;
  s.vlc[k].table = 0;
  s.vlc[k].deltaTable = 0;
}

void adaptTwoTableRecord(JxrAdaptiveState& s, int k) {
  JxrVlcRecord& r = s.vlc[k];
  r.deltaTable = 0;
  // Beyond 8 either way the record changes table and restarts from 0. With no further table that
  // way, the discriminant is held at 64 so that a long run can't delay a later turn.
  if (r.discriminant < -8) {
    if (r.table == 1) {
      r.table = 0;
      r.discriminant = 0;
    } else if (r.discriminant < -64) {
      r.discriminant = -64;
    }
  } else if (r.discriminant > 8) {
    if (r.table == 0) {
      r.table = 1;
      r.discriminant = 0;
    } else if (r.discriminant > 64) {
      r.discriminant = 64;
    }
  }
}

void adaptMultiTableRecord(JxrAdaptiveState& s, int k, int topIndex) {
  JxrVlcRecord& r = s.vlc[k];
  bool changed = false;
  // discriminant votes for the table below and discriminant2 for the one above; when both would
  // move, the step down wins.
  if (r.discriminant < -8 && r.table > 0) {
    --r.table;
    changed = true;
  } else if (r.discriminant2 > 8 && r.table < topIndex) {
    ++r.table;
    changed = true;
  }
  if (!changed) {
    r.discriminant = clampTo(r.discriminant, -64, 64);
    r.discriminant2 = clampTo(r.discriminant2, -64, 64);
    return;
  }
  r.discriminant = r.discriminant2 = 0;
  // Delta table i lies between code tables i and i + 1. With topIndex 4, a move from 2 to 3 gives
  // 2 and 3; a move to 4 gives 3 twice, as an end table has one neighbour.
  if (r.table == topIndex) {
    r.deltaTable = r.deltaTable2 = topIndex - 1;
  } else if (r.table == 0) {
    r.deltaTable = r.deltaTable2 = 0;
  } else {
    r.deltaTable = r.table - 1;
    r.deltaTable2 = r.table;
  }
}

void adaptDcTables(JxrAdaptiveState& s) {
  adaptTwoTableRecord(s, 0);
  adaptTwoTableRecord(s, 1);
}

void adaptLowpassTables(JxrAdaptiveState& s) {
  adaptMultiTableRecord(s, 2, 4);
  adaptMultiTableRecord(s, 7, 3);
  adaptMultiTableRecord(s, 8, 3);
  adaptMultiTableRecord(s, 9, 4);
  adaptMultiTableRecord(s, 10, 3);
  adaptMultiTableRecord(s, 11, 3);
  adaptTwoTableRecord(s, 3);
  adaptTwoTableRecord(s, 4);
}

// Records 12 and 13 adapt here with the highpass ones, but resetCbpTables, not
// resetHighpassTables, resets them.
void adaptHighpassTables(JxrAdaptiveState& s) {
  adaptMultiTableRecord(s, 16, 4);
  adaptMultiTableRecord(s, 14, 3);
  adaptMultiTableRecord(s, 15, 3);
  adaptMultiTableRecord(s, 17, 4);
  adaptMultiTableRecord(s, 18, 3);
  adaptMultiTableRecord(s, 19, 3);
  adaptTwoTableRecord(s, 5);
  adaptTwoTableRecord(s, 6);
  adaptTwoTableRecord(s, 12);
  adaptTwoTableRecord(s, 13);
}

int absLevelRecord(int band, int chroma) {
  const int c = chroma ? 1 : 0;
  switch (band) {
    case kJxrBandDc: return c;
    case kJxrBandLowpass: return 3 + c;
    default: return 5 + c;
  }
}

void resetDcTables(JxrAdaptiveState& s) {
  resetVlcRecord(s, 0);
  resetVlcRecord(s, 1);
}

void resetLowpassCbpCounters(JxrAdaptiveState& s) { s.lowpassCbpCounters[0] = s.lowpassCbpCounters[1] = 1; }

void resetLowpassTables(JxrAdaptiveState& s) {
  for (int k : {2, 7, 8, 9, 10, 11}) setMultiTableStart(s.vlc[k]);
  resetTableAndDiscriminant(s.vlc[3]);
  resetTableAndDiscriminant(s.vlc[4]);
  resetLowpassCbpCounters(s);
}

void resetHighpassTables(JxrAdaptiveState& s) {
  for (int k = 14; k <= 19; ++k) setMultiTableStart(s.vlc[k]);
  resetTableAndDiscriminant(s.vlc[5]);
  resetTableAndDiscriminant(s.vlc[6]);
}

void resetCbpTables(JxrAdaptiveState& s) {
  resetTableAndDiscriminant(s.vlc[12]);
  resetTableAndDiscriminant(s.vlc[13]);
}

// ---- Scan orders ------------------------------------------------------------

void resetLowpassScan(JxrAdaptiveState& s) { resetScan(s.lowpassScan, kHorizontalOrder); }

void resetHighpassScans(JxrAdaptiveState& s) {
  resetScan(s.highpassHorizontal, kHorizontalOrder);
  resetScan(s.highpassVertical, kVerticalOrder);
}

// Only the counts start again; the order learnt so far stays, unlike in resetLowpassScan.
void resetLowpassScanTotals(JxrAdaptiveState& s) {
  std::memcpy(s.lowpassScan.totals, kInitialTotals, sizeof kInitialTotals);
}

void resetHighpassScanTotals(JxrAdaptiveState& s) {
  std::memcpy(s.highpassHorizontal.totals, kInitialTotals, sizeof kInitialTotals);
  std::memcpy(s.highpassVertical.totals, kInitialTotals, sizeof kInitialTotals);
}

// Read order[k] before calling, as the swap may put another position at k. Equal totals don't
// swap.
void updateScanOrder(JxrScanOrder& scan, int k) {
  ++scan.totals[k];
  if (k > 0 && scan.totals[k] > scan.totals[k - 1]) {
    std::swap(scan.totals[k], scan.totals[k - 1]);
    std::swap(scan.order[k], scan.order[k - 1]);
  }
}

// ---- Model bits -------------------------------------------------------------

void resetModelBits(JxrAdaptiveState& s, int band) {
  const uint32_t bits = uint32_t(8 - 4 * band);
  s.model[band] = {{bits, bits}, {0, 0}};
}

int32_t updateModelBits(JxrAdaptiveState& s, const int32_t counts[2], int band, uint32_t internalFormat,
                        uint32_t componentCount) {
  if (band < 0 || band > 2) return -1;
  static constexpr int32_t kLuma[3] = {240, 12, 1};
  // Indexed by component count - 1: 240, 12 and 16 divided by the components beyond the first,
  // rounded, or 0 when there are none. The highpass row is in sixteenths, hence the shift below:
  // 100 values in 4 components give 100 * 5 >> 4 = 31.
  static constexpr int32_t kChroma[3][16] = {
      {0, 240, 120, 80, 60, 48, 40, 34, 30, 27, 24, 22, 20, 18, 17, 16},
      {0, 12, 6, 4, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1},
      {0, 16, 8, 5, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1},
  };
  static constexpr int32_t k420[3] = {120, 37, 2};
  static constexpr int32_t k422[3] = {120, 18, 1};
  int32_t weighted[2];
  weighted[0] = counts[0] * kLuma[band];
  if (internalFormat == 1) {
    weighted[1] = counts[1] * k420[band];
  } else if (internalFormat == 2) {
    weighted[1] = counts[1] * k422[band];
  } else {
    const uint32_t n = componentCount >= 1 && componentCount <= 16 ? componentCount : 1;
    weighted[1] = counts[1] * kChroma[band][n - 1];
    if (band == kJxrBandHighpass) weighted[1] >>= 4;
  }
  JxrModelBits& m = s.model[band];
  const int classes = internalFormat == 0 ? 1 : 2;
  for (int c = 0; c < classes; ++c) {
    const int32_t v = weighted[c];
    // Weighted counts from 42 to 101 change nothing. 41 gives d = -8, as the shift rounds down,
    // and a step of -4; 0 gives -14, enough from state 0 to drop a bit at once. High counts add at
    // most 15.
    const int32_t d = (v - 70) >> 2;
    if (v <= 41) {
      m.state[c] += std::max(d, -20) + 4;
    } else if (v >= 102) {
      m.state[c] += std::min(d, 19) - 4;
    }
    // bits stays within 0 to 15; at either limit the state is held at 8 in size, one short of
    // another change.
    if (m.state[c] <= -9) {
      if (m.bits[c] > 0) {
        --m.bits[c];
        m.state[c] = 0;
      } else {
        m.state[c] = -8;
      }
    } else if (m.state[c] >= 9) {
      if (m.bits[c] < 15) {
        ++m.bits[c];
        m.state[c] = 0;
      } else {
        m.bits[c] = 15;
        m.state[c] = 8;
      }
    }
  }
  return 0;
}

// ---- Coded block patterns -----------------------------------------------------

void updateLowpassCbpCounters(JxrAdaptiveState& s, int32_t pattern, int32_t fullPattern) {
  // A match takes off 3 and a miss adds 1, so a counter sinks when over a quarter of the patterns
  // match: counter 0 follows full patterns, counter 1 empty ones.
  s.lowpassCbpCounters[0] = clampTo(s.lowpassCbpCounters[0] + (pattern == fullPattern ? -3 : 1), -8, 7);
  s.lowpassCbpCounters[1] = clampTo(s.lowpassCbpCounters[1] + (pattern == 0 ? -3 : 1), -8, 7);
}

void resetCbpPrediction(JxrAdaptiveState& s) {
  // Mode 0 is set directly; these counters alone would choose mode 1, and they take over at the
  // first updateCbpModel.
  s.cbpMode[0] = s.cbpMode[1] = 0;
  s.cbpCounter1[0] = s.cbpCounter1[1] = -4;
  s.cbpCounter2[0] = s.cbpCounter2[1] = 4;
}

void updateCbpModel(JxrAdaptiveState& s, int cls, int32_t n) {
  s.cbpCounter1[cls] = clampTo(s.cbpCounter1[cls] + n - 3, -16, 15);
  s.cbpCounter2[cls] = clampTo(s.cbpCounter2[cls] + 13 - n, -16, 15);
  // counter1 sinks when few bits are set, counter2 when many are. From reset, two patterns with
  // all 16 bits set take them to 9 and 1, then 15 and -2, which selects mode 2.
  const int32_t a = s.cbpCounter1[cls], b = s.cbpCounter2[cls];
  if (a >= 0 && b >= 0) s.cbpMode[cls] = 0;
  else if (a < 0 && a < b) s.cbpMode[cls] = 1;
  else s.cbpMode[cls] = 2;
}

uint32_t predictCbpFull(JxrAdaptiveState& s, uint32_t difference, int component, int32_t leftPattern,
                        int32_t topPattern) {
  const int cls = component == 0 ? 0 : 1;
  uint32_t x = difference & 0xFFFF;
  if (s.cbpMode[cls] == 2) {
    x ^= 0xFFFF;
  } else if (s.cbpMode[cls] == 0) {
    // Bit 5 ends the top row of the left pattern and bit 10 starts the bottom row of the top one,
    // so both touch this macroblock's first block.
    x ^= neighbourBit(leftPattern, 5, topPattern, 10);
    x = propagateFull(x);
  }
  // The model learns from the finished pattern, not from the difference, and only after the old
  // mode has been used.
  updateCbpModel(s, cls, popCount(x));
  return x;
}

uint32_t predictCbpChroma422(JxrAdaptiveState& s, uint32_t difference, int32_t leftPattern, int32_t topPattern) {
  uint32_t x = difference & 0xFF;
  if (s.cbpMode[1] == 2) {
    x ^= 0xFF;
  } else if (s.cbpMode[1] == 0) {
    x ^= neighbourBit(leftPattern, 1, topPattern, 6);
    x = propagate422(x);
  }
  // Doubling the count of 8 blocks puts n on updateCbpModel's scale of 0 to 16; the 4-block form
  // multiplies by four.
  updateCbpModel(s, 1, 2 * popCount(x));
  return x;
}

uint32_t predictCbpChroma420(JxrAdaptiveState& s, uint32_t difference, int32_t leftPattern, int32_t topPattern) {
  uint32_t x = difference & 0xF;
  if (s.cbpMode[1] == 2) {
    x ^= 0xF;
  } else if (s.cbpMode[1] == 0) {
    x ^= neighbourBit(leftPattern, 1, topPattern, 2);
    x = propagate420(x);
  }
  updateCbpModel(s, 1, 4 * popCount(x));
  return x;
}

uint32_t cbpDifferenceFull(const JxrAdaptiveState& s, uint32_t pattern, int component, int32_t leftPattern,
                           int32_t topPattern) {
  const int cls = component == 0 ? 0 : 1;
  uint32_t x = pattern & 0xFFFF;
  if (s.cbpMode[cls] == 2) return x ^ 0xFFFF;
  // Undoes predictCbpFull in reverse order: with neighbour bit 1, 0xFFFF unpropagates to 1 and
  // leaves a difference of 0. The caller has to feed the pattern's bit count to updateCbpModel
  // itself.
  if (s.cbpMode[cls] == 0) x = unpropagateFull(x) ^ neighbourBit(leftPattern, 5, topPattern, 10);
  return x;
}

uint32_t cbpDifferenceChroma422(const JxrAdaptiveState& s, uint32_t pattern, int32_t leftPattern,
                                int32_t topPattern) {
  uint32_t x = pattern & 0xFF;
  if (s.cbpMode[1] == 2) return x ^ 0xFF;
  if (s.cbpMode[1] == 0) x = unpropagate422(x) ^ neighbourBit(leftPattern, 1, topPattern, 6);
  return x;
}

uint32_t cbpDifferenceChroma420(const JxrAdaptiveState& s, uint32_t pattern, int32_t leftPattern,
                                int32_t topPattern) {
  uint32_t x = pattern & 0xF;
  if (s.cbpMode[1] == 2) return x ^ 0xF;
  if (s.cbpMode[1] == 0) x = unpropagate420(x) ^ neighbourBit(leftPattern, 1, topPattern, 2);
  return x;
}

// ---- Quantiser step -----------------------------------------------------------

int32_t quantizerStep(uint32_t q, int luma, bool scaled) {
  if (q == 0) return 1;
  if (scaled) {
    // A 4-bit mantissa and an exponent, without a jump at 16 or 32: q = 40 gives 24 << 1 = 48, or
    // 96 with luma 1.
    const uint32_t mantissa = q < 16 ? q : 16 + (q % 16);
    const uint32_t shift = uint32_t(luma ? 1 : 0) + (q < 16 ? 0 : q / 16 - 1);
    return int32_t(mantissa << shift);
  }
  // The unscaled step is a quarter of the scaled one for luma 0, rounded up: q = 40 gives (8 + 17)
  // >> 1 = 12.
  if (q < 32) return int32_t((q + 3) >> 2);
  if (q < 48) return int32_t(((q % 16) + 17) >> 1);
  return int32_t((16 + (q % 16)) << (q / 16 - 3));
}

}  // namespace qz
