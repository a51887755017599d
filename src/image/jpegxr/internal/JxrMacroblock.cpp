/*
 * Turns the bits of one macroblock into coefficients, band by band, in a record that the caller
 * owns and passes to each driver. DC, lowpass, coded block pattern and highpass each open with
 * enterBand and move the plane's adaptive state, so macroblocks must be decoded in stream order.
 * The highpass step needs the finished lowpass values for its prediction mode and the block
 * pattern for its coded blocks. It leaves the mode and model bits in the record, where a separate
 * flexbits pass picks them up. Failures are latched in the image, which stops every later driver
 * call.
 */
#include "image/jpegxr/internal/JxrMacroblock.h"

#include <cstring>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrOutput.h"
#include "image/jpegxr/internal/JxrTransforms.h"

namespace qz {

namespace {

enum : uint32_t { kYOnly = 0, kYuv420 = 1, kYuv422 = 2, kYuv444 = 3, kYuvk = 4, kNComponent = 6 };

// Full-resolution blocks are coded in pairs of rows, two blocks wide.
constexpr int kBlockCodingOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
// Walks the 4 x 4 lowpass grid column by column, leaving out position 0, the DC. Refinement bits
// arrive in this order, so another order would hand them to the wrong coefficients.
constexpr int kLowpassRefineOrder[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
constexpr int kChroma420RefineOrder[3] = {2, 1, 3};
constexpr int kChroma422RefineOrder[7] = {2, 1, 3, 4, 6, 5, 7};
// Subsampled chroma's lowpass levels alternate U and V over these positions.
constexpr int kChroma420LowpassOrder[3] = {2, 1, 3};
// Not interchangeable with the refinement order above: levels start at position 4, refinement bits
// at position 2.
constexpr int kChroma422LowpassOrder[7] = {4, 2, 1, 3, 6, 5, 7};

bool subsampled(uint32_t format) { return format == kYuv420 || format == kYuv422; }

// The component counts each internal format allows.
bool componentsFit(uint32_t format, uint32_t n) {
  switch (format) {
    case kYOnly: return n == 1;
    case kYuv420: case kYuv422: case kYuv444: return n == 3;
    case kYuvk: return n == 4;
    // The limit of 15 also keeps loops over the components inside the 16-entry arrays of the
    // macroblock record and of the pattern differences.
    case kNComponent: return n >= 1 && n <= 15;
    default: return false;
  }
}

// Saturates instead of wrapping, so a large level shifted up by the model bits keeps its sign.
int32_t clampShifted(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// Highpass blocks of a component: 16 for full resolution, 8 (2 x 4) for
// YUV422 chroma, 4 (2 x 2) for YUV420 chroma.
int highpassBlocks(uint32_t format, uint32_t component) {
  if (component == 0 || !subsampled(format)) return 16;
  return format == kYuv422 ? 8 : 4;
}

// Maps the i-th block in coding order to its raster index in the record. At full resolution i = 2
// gives block 4, the start of the second row; subsampled chroma is coded in raster order already.
int blockAt(uint32_t format, uint32_t component, int i) {
  return highpassBlocks(format, component) == 16 ? kBlockCodingOrder[i] : i;
}

// What each band clears at a tile's start.
void resetDcBand(JxrAdaptiveState& s) {
  resetDcTables(s);
  resetModelBits(s, kJxrBandDc);
}

void resetLowpassBand(JxrAdaptiveState& s) {
  resetLowpassTables(s);
  resetModelBits(s, kJxrBandLowpass);
  resetLowpassScan(s);
}

// Has no model bits to reset, unlike the other three bands; the pattern driver does not close with
// leaveBand either.
void resetCbpBand(JxrAdaptiveState& s) {
  resetCbpTables(s);
  resetCbpPrediction(s);
}

void resetHighpassBand(JxrAdaptiveState& s) {
  resetHighpassTables(s);
  resetModelBits(s, kJxrBandHighpass);
  resetHighpassScans(s);
}

// How every band driver opens: a latched error or a component count the
// format does not allow stops it; at a tile's start `reset` clears its state.
int32_t enterBand(JxrImage& image, const JxrMacroblockPosition& at, void (*reset)(JxrAdaptiveState&)) {
  if (image.error()) return image.error();
  // Checked before any band data is read: the drivers index by component and, for the joint
  // formats, rely on there being exactly three.
  if (!componentsFit(image.internalColorFormat(), image.componentCount())) return image.latchError(kJxrMalformed);
  if (isTileStart(image, at.tileColumn, at.tileRow, at.mbColumn, at.mbRow)) reset(image.adaptive());
  return 0;
}

// How a band driver closes: the model bits follow the counts, and the code
// tables adapt where the tile layout says so.
int32_t leaveBand(JxrImage& image, const JxrMacroblockPosition& at, const int32_t counts[2], JxrBand band,
                  void (*adapt)(JxrAdaptiveState&)) {
  JxrAdaptiveState& s = image.adaptive();
  // Runs after the whole macroblock is decoded, so the new model bits first apply to the next one.
  // On failure the error is latched and the tables do not adapt.
  if (updateModelBits(s, counts, band, image.internalColorFormat(), image.componentCount()) != 0) {
    return image.latchError(kJxrMalformed);
  }
  if (isTableAdaptPoint(image, at.tileColumn, at.mbColumn)) adapt(s);
  return image.error();
}

}  // namespace

// ---- Operations without code tables ---------------------------------------------------

int32_t refineWithModelBits(JxrBitReader& reader, int32_t coefficient, uint32_t bits) {
  if (bits == 0) return coefficient;
  const uint32_t refinement = reader.readBits(int(bits));
  // A zero carries no sign yet, so one is read here, and only when the refinement is non-zero.
  // Reading it unconditionally would shift every bit that follows.
  if (coefficient == 0) {
    if (refinement == 0) return 0;
    return reader.readBit() ? -int32_t(refinement) : int32_t(refinement);
  }
  // Works on the magnitude so that refinement moves away from zero on both sides: -3 with 2 bits
  // reading 1 becomes 3 * 4 + 1 = 13, then -13. The 64-bit type lets the most negative input be
  // negated and the shift exceed 32 bits before clamping.
  const int64_t magnitude = (coefficient < 0 ? -int64_t(coefficient) : int64_t(coefficient)) << bits | refinement;
  return clampShifted(coefficient < 0 ? -magnitude : magnitude);
}

// Ignores the sign of `level`; the sign comes from the stream, after the model bits. Level 2 with
// 3 bits reading 5 gives 2 * 8 + 5 = 21, and a sign bit of 1 makes it -21. A level of 0 can still
// give a non-zero value through its model bits.
int32_t decodeDcLowpassValue(JxrBitReader& reader, int32_t level, uint32_t bits) {
  int64_t magnitude = level < 0 ? -int64_t(level) : int64_t(level);
  if (bits != 0) magnitude = magnitude << bits | reader.readBits(int(bits));
  if (magnitude == 0) return 0;
  return clampShifted(reader.readBit() ? -magnitude : magnitude);
}

// `out` is written only where a level lands, so the caller clears it first. On failure, the pairs
// before the bad one have already been placed and counted in the scan.
int32_t placeRunLevels(JxrScanOrder& scan, const JxrDecodedRunLevel* pairs, int32_t count, int32_t out[15],
                       int32_t overrun) {
  // Scan index of the last coefficient placed. A run of at most 13 - k keeps the next index at 14
  // or below: from -1, a run of 14 reaches the last place.
  int32_t k = -1;
  for (int32_t i = 0; i < count; ++i) {
    // Runs from a file are not trusted: the sum is checked before use.
    if (pairs[i].run < 0 || pairs[i].run > 13 - k) return overrun;
    k += pairs[i].run + 1;
    // Taken before the swap below, which may change order[k].
    const int32_t position = scan.order[k];
    if (position < 1 || position > 15) return kJxrMalformed;
    out[position - 1] = pairs[i].level;
    // updateScanOrder's step, inline: it runs for every coefficient.
    const int32_t total = ++scan.totals[k];
    // A place that overtakes its predecessor moves up one step: with totals 5 and 5, a hit on the
    // second makes it 6 and the two swap. Only k and k - 1 change, both already passed, so the
    // rest of this block still sees the order it would have seen without the swap.
    if (k > 0 && total > scan.totals[k - 1]) {
      scan.totals[k] = scan.totals[k - 1];
      scan.totals[k - 1] = total;
      scan.order[k] = scan.order[k - 1];
      scan.order[k - 1] = position;
    }
  }
  return 0;
}

void predictHighpassBlocks(int32_t* record, int blocksWide, int blocksHigh, int mode) {
  // Position p of a block sits at p - 1 because the block's DC place is not stored: block 2,
  // position 4 is record entry 16 + 30 + 3 = 49.
  auto hp = [&](int block, int position) -> int32_t& { return record[16 + 15 * block + position - 1]; };
  // In coding order, so each block adds its neighbour's restored values.
  if (mode == 0) {
    // The first column has no left neighbour and stays as decoded. Going left to right accumulates
    // the differences: 5, 2, 1 in a row become 5, 7, 8.
    for (int by = 0; by < blocksHigh; ++by)
      for (int bx = 1; bx < blocksWide; ++bx)
        for (int p : {4, 8, 12}) {
          int32_t& v = hp(blocksWide * by + bx, p);
          v = wrappedSum(v, hp(blocksWide * by + bx - 1, p));
        }
  } else if (mode == 1) {
    // The top row stays as decoded, and each later row must find the one above it already
    // restored.
    for (int by = 1; by < blocksHigh; ++by)
      for (int bx = 0; bx < blocksWide; ++bx)
        for (int p : {1, 2, 3}) {
          int32_t& v = hp(blocksWide * by + bx, p);
          v = wrappedSum(v, hp(blocksWide * (by - 1) + bx, p));
        }
  }
}

int32_t predictHighpass(JxrImage& image, JxrMacroblockCoefficients& mb, int component, int mode) {
  if (image.error()) return image.error();
  const uint32_t format = image.internalColorFormat();
  const uint32_t n = image.componentCount();
  if (component < 0 || uint32_t(component) >= n) return image.latchError(kJxrMalformed);
  if (subsampled(format)) {
    // Chroma is handled together with component 0, so a call for component 1 or 2 is refused
    // rather than adding the neighbours a second time.
    if (component != 0) return image.latchError(kJxrMalformed);
    predictHighpassBlocks(mb.values[0], 4, 4, mode);
    for (int c = 1; c < 3; ++c) predictHighpassBlocks(mb.values[c], 2, format == kYuv422 ? 4 : 2, mode);
    return 0;
  }
  predictHighpassBlocks(mb.values[component], 4, 4, mode);
  return 0;
}

int32_t chooseHighpassMode(const JxrMacroblockCoefficients& mb, uint32_t format, uint32_t components) {
  // Widened to 64 bits before negating, since the most negative 32-bit value has no positive
  // counterpart.
  auto mag = [](int32_t x) { return x < 0 ? -int64_t(x) : int64_t(x); };
  const int32_t* y = mb.values[0];
  // Positions 1, 2, 3 are the first row of the 4 x 4 lowpass grid and 4, 8, 12 its first column.
  // The values must already be refined.
  int64_t row = mag(y[1]) + mag(y[2]) + mag(y[3]);
  int64_t column = mag(y[4]) + mag(y[8]) + mag(y[12]);
  if (components >= 3 && (format == kYuv444 || format == kYuvk || subsampled(format))) {
    // Chroma weighs in with its first horizontal and vertical coefficient;
    // YUVK's too, as the encoder's choice has it.
    const int vertical = subsampled(format) ? 2 : 4;
    for (int c = 1; c < 3; ++c) {
      row += mag(mb.values[c][1]);
      column += mag(mb.values[c][vertical]);
      // Position 4 starts the lower 2 x 2 half, so 5 is its horizontal and 6 its vertical
      // neighbour; 4 itself enters neither sum.
      if (format == kYuv422) {  // its lower half as well
        row += mag(mb.values[c][5]);
        column += mag(mb.values[c][6]);
      }
    }
  }
  // Strict comparisons, so an all-zero lowpass band gives mode 2. Row 2 against column 9 gives 0,
  // as 8 < 9; row 3 against column 9 gives 2, as 12 is not below 9.
  if (4 * row < column) return 0;
  if (4 * column < row) return 1;
  return 2;
}

// ---- Band drivers --------------------------------------------------------------------------

int32_t decodeMacroblockDc(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                           JxrMacroblockCoefficients& mb) {
  if (const int32_t rc = enterBand(image, at, resetDcBand); rc != 0) return rc;
  JxrAdaptiveState& s = image.adaptive();
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  int32_t counts[2] = {0, 0};
  uint32_t mask = 0;
  const bool joint = format == kYuv420 || format == kYuv422 || format == kYuv444;
  if (joint) {
    if (const int32_t rc = JxrSymbolCodes::decodeDcYuv(reader, s, &mask); rc != 0) return image.latchError(rc);
  }
  for (uint32_t c = 0; c < n; ++c) {
    const int chroma = c == 0 ? 0 : 1;
    // The mask holds Y in bit 2, so 5 means Y and V are coded and U is not. The other formats read
    // one flag per component, directly before its level.
    const bool coded = joint ? (mask >> (2 - c) & 1) != 0 : reader.readBit() != 0;
    int32_t level = 0;
    if (coded) {
      // Coded as one more than the part above the model bits.
      // Only the formats with a joint DC symbol give chroma a level table
      // of its own; YUVK and NCOMPONENT share the luma one.
      const int record = absLevelRecord(kJxrBandDc, joint ? chroma : 0);
      if (const int32_t rc = JxrSymbolCodes::decodeAbsLevel(reader, s, record, &level); rc != 0) {
        return image.latchError(rc);
      }
      --level;
      ++counts[chroma];
    }
    // Runs for uncoded components too: their level is 0, but model bits and perhaps a sign still
    // follow in the stream.
    mb.values[c][0] = decodeDcLowpassValue(reader, level, s.model[kJxrBandDc].bits[chroma]);
  }
  return leaveBand(image, at, counts, kJxrBandDc, adaptDcTables);
}

int32_t decodeMacroblockLowpass(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                                JxrMacroblockCoefficients& mb) {
  if (const int32_t rc = enterBand(image, at, resetLowpassBand); rc != 0) return rc;
  JxrAdaptiveState& s = image.adaptive();
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  if (isScanTotalsResetPoint(image, at.mbColumn)) resetLowpassScanTotals(s);

  // 1. Which groups carry coefficients.
  const bool sub = subsampled(format);
  // Subsampled U and V share one group, so such a plane has two groups for its three components.
  const uint32_t groups = sub ? 2 : n;
  uint32_t pattern = 0;
  if (format == kYuv420 || format == kYuv422 || format == kYuv444) {
    if (const int32_t rc = JxrSymbolCodes::decodeLowpassPattern(reader, s, format, &pattern); rc != 0) {
      return image.latchError(rc);
    }
    pattern &= (1u << groups) - 1;
    // Comes after the pattern is decoded, because these counters choose the code the pattern was
    // read with.
    updateLowpassCbpCounters(s, int32_t(pattern), int32_t((1u << groups) - 1));
  } else {
    for (uint32_t g = 0; g < groups; ++g) pattern |= reader.readBit() << g;
  }

  // 2. Levels of each coded group; a full-resolution component's refinement
  //    bits follow its own levels.
  for (uint32_t c = 0; c < n; ++c) std::memset(mb.values[c] + 1, 0, sizeof(int32_t) * (c > 0 && sub ? 7 : 15));
  const JxrModelBits& model = s.model[kJxrBandLowpass];
  int32_t counts[2] = {0, 0};
  for (uint32_t g = 0; g < groups; ++g) {
    const int chroma = g == 0 ? 0 : 1;
    const bool interleaved = sub && g == 1;
    if (pattern >> g & 1) {
      // Interleaved chroma counts the places of U and V together: twice 7 for YUV422, twice 3 for
      // YUV420.
      const int32_t positions = interleaved ? (format == kYuv422 ? 14 : 6) : 15;
      JxrDecodedRunLevel pairs[16];
      int32_t count = 0;
      if (const int32_t rc =
              JxrSymbolCodes::decodeBlockRunLevel(reader, s, kJxrBandLowpass, chroma, positions, pairs, &count);
          rc != 0) {
        return image.latchError(rc);
      }
      if (count < 0 || count > 16) return image.latchError(kJxrMalformed);
      if (interleaved) {
        // U and V alternate: place p is U (p even) or V at position order[p / 2].
        const int* order = format == kYuv422 ? kChroma422LowpassOrder : kChroma420LowpassOrder;
        int32_t p = -1;
        for (int32_t i = 0; i < count; ++i) {
          // Keeps p at positions - 1 or below, and so order[p / 2] inside its table: with 6
          // positions, the first run may be at most 5.
          if (pairs[i].run < 0 || pairs[i].run > positions - 2 - p) return image.latchError(kJxrMalformed);
          p += pairs[i].run + 1;
          // In YUV420, p = 3 is odd and so V, at order[1], which is position 1.
          mb.values[1 + (p & 1)][order[p / 2]] = pairs[i].level;
          if (pairs[i].level != 0) ++counts[1];
        }
      } else {
        int32_t placed[15] = {};
        // Placed in a cleared scratch block first, so a failing group leaves the component's
        // zeroed coefficients alone.
        if (placeRunLevels(s.lowpassScan, pairs, count, placed, kJxrMalformed) != 0) {
          return image.latchError(kJxrMalformed);
        }
        std::memcpy(mb.values[g] + 1, placed, sizeof placed);
        for (int32_t i = 0; i < count; ++i) counts[chroma] += pairs[i].level != 0;
      }
    }
    // Refinement for U and V waits for step 3, since its bits alternate between the two
    // components.
    if (interleaved) continue;
    // Applies to groups without coded levels as well, whose zeros may become non-zero here.
    const uint32_t bits = model.bits[chroma];
    if (bits == 0) continue;
    for (int position : kLowpassRefineOrder)
      mb.values[g][position] = refineWithModelBits(reader, mb.values[g][position], bits);
  }

  // 3. Subsampled chroma refines after both groups, in its fixed orders.
  if (sub && model.bits[1] != 0) {
    const int* order = format == kYuv422 ? kChroma422RefineOrder : kChroma420RefineOrder;
    const int length = format == kYuv422 ? 7 : 3;
    // Position outside, component inside: the stream gives U's bits and then V's for a position
    // before going on to the next.
    for (int i = 0; i < length; ++i)
      for (int c = 1; c < 3; ++c) {
        int32_t& v = mb.values[c][order[i]];
        v = refineWithModelBits(reader, v, model.bits[1]);
      }
  }
  return leaveBand(image, at, counts, kJxrBandLowpass, adaptLowpassTables);
}

int32_t decodeMacroblockCbp(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                            JxrMacroblockCoefficients& mb) {
  if (const int32_t rc = enterBand(image, at, resetCbpBand); rc != 0) return rc;
  JxrAdaptiveState& s = image.adaptive();
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  uint32_t differences[16] = {};
  if (const int32_t rc = JxrSymbolCodes::decodeHighpassPattern(reader, s, format, n, differences); rc != 0) {
    return image.latchError(rc);
  }
  for (uint32_t c = 0; c < n; ++c) {
    // The caller fills in both neighbours' patterns before the call, with -1 where the neighbour
    // lies outside the tile.
    const int32_t left = mb.leftPattern[c], top = mb.topPattern[c];
    if (c > 0 && format == kYuv420) {
      // The mask matches the number of blocks: 4 here, 8 for YUV422 chroma and 16 at full
      // resolution.
      mb.pattern[c] = predictCbpChroma420(s, differences[c] & 0xF, left, top);
    } else if (c > 0 && format == kYuv422) {
      mb.pattern[c] = predictCbpChroma422(s, differences[c] & 0xFF, left, top);
    } else {
      mb.pattern[c] = predictCbpFull(s, differences[c] & 0xFFFF, int(c), left, top);
    }
  }
  return image.error();
}

int32_t decodeMacroblockHighpass(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                                 JxrMacroblockCoefficients& mb, bool spatial, uint32_t bands) {
  if (const int32_t rc = enterBand(image, at, resetHighpassBand); rc != 0) return rc;
  JxrAdaptiveState& s = image.adaptive();
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  if (isScanTotalsResetPoint(image, at.mbColumn)) resetHighpassScanTotals(s);

  // Depends on this macroblock's lowpass values, so the lowpass band must be decoded first, in the
  // frequency order too.
  const int32_t mode = chooseHighpassMode(mb, format, n);
  // One scan serves all components of the macroblock; mode 2 shares the horizontal one with mode
  // 0.
  JxrScanOrder& scan = mode == 1 ? s.highpassVertical : s.highpassHorizontal;
  const JxrModelBits& model = s.model[kJxrBandHighpass];
  // Copied because leaveBand changes the model at the end, while the flexbits of this macroblock
  // must use the widths its levels were shifted by.
  const uint32_t bitsInForce[2] = {model.bits[0], model.bits[1]};
  const uint32_t trim = image.trimByte() & 0x0F;
  const bool flexbitsNow = spatial && bands != 1;
  int32_t counts[2] = {0, 0};
  for (uint32_t c = 0; c < n; ++c) {
    const int chroma = c == 0 ? 0 : 1;
    const uint32_t bits = bitsInForce[chroma];
    const int blocks = highpassBlocks(format, c);
    for (int i = 0; i < blocks; ++i) {
      int32_t* hp = mb.values[c] + 16 + 15 * blockAt(format, c, i);
      std::memset(hp, 0, 15 * sizeof(int32_t));
      // Pattern bits follow the coding order, not the raster: at full resolution, bit 2 speaks for
      // block 4.
      if (mb.pattern[c] >> i & 1) {
        JxrDecodedRunLevel pairs[16];
        int32_t count = 0;
        if (const int32_t rc =
                JxrSymbolCodes::decodeBlockRunLevel(reader, s, kJxrBandHighpass, chroma, 15, pairs, &count);
            rc != 0) {
          return image.latchError(rc);
        }
        if (count < 0 || count > 15) return image.latchError(kJxrMalformed);
        // Levels are never 0 and each lands on a place of its own, so the
        // pairs give the count and take the model bits before placement.
        for (int32_t k = 0; k < count; ++k)
          pairs[k].level = clampShifted(int64_t(pairs[k].level) * (int64_t(1) << bits));
        // An overrun is reported as kJxrOutOfRange here, where the lowpass band reports
        // kJxrMalformed.
        if (const int32_t rc = placeRunLevels(scan, pairs, count, hp, kJxrOutOfRange); rc != 0) {
          return image.latchError(rc);
        }
        counts[chroma] += count;
      }
      // Read for uncoded blocks too, and before the next block's levels, as the bits are
      // interleaved in that order.
      if (flexbitsNow) decodeBlockFlexbits(reader, hp, trim, bits);
    }
  }
  // Waits until all blocks are complete, since prediction adds neighbouring values. With flexbits
  // still to come it is left to decodeMacroblockFlexbits; doing it in both places would add the
  // neighbours twice.
  if (spatial || bands == 1) predictHighpass(image, mb, 0, mode);
  if ((spatial || bands == 1) && !subsampled(format))
    for (uint32_t c = 1; c < n; ++c) predictHighpass(image, mb, int(c), mode);
  mb.highpassMode = mode;
  mb.highpassModelBits[0] = bitsInForce[0];
  mb.highpassModelBits[1] = bitsInForce[1];
  return leaveBand(image, at, counts, kJxrBandHighpass, adaptHighpassTables);
}

// Needs the same record that decodeMacroblockHighpass filled, with its coefficients, mode and
// model bits unchanged. It uses no adaptive state, so it has no tile-start reset and makes
// enterBand's other two checks itself.
int32_t decodeMacroblockFlexbits(JxrImage& image, JxrBitReader& reader, JxrMacroblockCoefficients& mb) {
  if (image.error()) return image.error();
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  if (!componentsFit(format, n)) return image.latchError(kJxrMalformed);
  const uint32_t trim = image.trimByte() & 0x0F;
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t bits = mb.highpassModelBits[c == 0 ? 0 : 1];
    const int blocks = highpassBlocks(format, c);
    for (int i = 0; i < blocks; ++i) {
      // Visits blocks in the same coding order as the highpass band, including those whose pattern
      // bit is clear.
      decodeBlockFlexbits(reader, mb.values[c] + 16 + 15 * blockAt(format, c, i), trim, bits);
    }
  }
  // Component 0 covers the chroma of subsampled formats; the loop below serves the full-resolution
  // ones.
  predictHighpass(image, mb, 0, mb.highpassMode);
  if (!subsampled(format))
    for (uint32_t c = 1; c < n; ++c) predictHighpass(image, mb, int(c), mb.highpassMode);
  return image.error();
}

}  // namespace qz
