/*
 * Writes one quantized macroblock as bits, the inverse of the symbol readers in JxrSymbolCodes.
 * jxrWriteMacroblock finds the macroblock's place in its tile and runs the band encoders in stream
 * order: DC, lowpass, block patterns, highpass with its flexbits. Adaptive codes go through
 * putSymbol, which takes the table its record currently selects and then counts the symbol. The
 * tables, scans, model bits and counters live in the image's adaptive state and carry over from
 * one macroblock to the next, so macroblocks have to arrive in coding order, and each reset,
 * symbol and adaptation has to happen where a reader repeats it.
 */
#include "image/jpegxr/internal/JxrMacroblockWriter.h"

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrEncoderCoding.h"
#include "image/jpegxr/internal/JxrEncoderPipeline.h"
#include "image/jpegxr/internal/JxrMacroblock.h"

#ifdef QZ_JXR_TRACE
#include "JxrTrace.h"
#else
// Without tracing the arguments vanish unevaluated, so a trace call must not contain an expression
// the encoder depends on.
#define QZ_TRACE(...) ((void)0)
#endif

namespace qz {

namespace {

// The numbers are those decodeHighpassPattern compares internalFormat with; 5 has no name here and
// ends as malformed in the pattern writer.
enum : uint32_t { kYOnly = 0, kYuv420 = 1, kYuv422 = 2, kYuv444 = 3, kYuvk = 4, kNComponent = 6 };

// Negates in unsigned arithmetic, so that INT32_MIN yields 2147483648 instead of overflowing.
uint32_t magnitude(int32_t v) { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

// Records of the run-level codes per band and class: FIRST_INDEX, the two
// INDEX contexts.
struct RunLevelRecords {
  // These are positions in the adaptive state's vlc array; index[1] is used while the coefficients
  // are contiguous, index[0] after a gap.
  int first, index[2];
};
// Indexed by [highpass or not][chroma]. The numbers must equal those in the decoder's table of the
// same name, or the two sides would count symbols in different records and drift to different code
// tables.
constexpr RunLevelRecords kRunLevelRecords[2][2] = {{{2, {7, 8}}, {9, {10, 11}}}, {{16, {14, 15}}, {17, {18, 19}}}};

// Emits one symbol with the table the record has selected now, then adds it to the record's
// discriminants. Counting comes only after a successful write, as the reader counts a symbol once
// it has read it. A symbol without a codeword writes and counts nothing.
int32_t putSymbol(JxrBitWriter& w, JxrAdaptiveState& s, int record, int kind, int symbol) {
  int32_t n = 0;
  const JxrVlcCode* table = jxrVlcTable(kind, s.vlc[record].table, &n);
  if (table == nullptr || symbol < 0 || symbol >= n || table[symbol].length == 0) {
    QZ_TRACE("unknown", kind + 100 * record, s.vlc[record].table, symbol, w);
#ifdef QZ_JXR_TRACE
    return 0;
#else
    return kJxrMalformed;
#endif
  }
  QZ_TRACE("symbol", kind + 100 * record, s.vlc[record].table, symbol, w);
  w.putBits(table[symbol].bits, table[symbol].length);
  jxrCountSymbol(s.vlc[record], kind, symbol);
  return 0;
}

// Where an image macroblock lies in its tile.
bool locate(const JxrImage& image, uint32_t column, uint32_t row, JxrMacroblockPosition* at) {
  // An untiled image may report zero tiles; it is walked as a single one.
  const uint32_t columns = image.tileColumns() ? image.tileColumns() : 1;
  const uint32_t rows = image.tileRows() ? image.tileRows() : 1;
  at->tileColumn = 0;
  at->mbColumn = column;
  // Subtracts tile widths until the rest falls inside a tile: with widths 4 and 6, column 7
  // becomes column 3 of tile 1. A column past the last tile leaves tileColumn equal to columns,
  // which the final test turns into false; a tile of zero width is refused instead of stepped
  // over.
  while (at->tileColumn < columns && at->mbColumn >= image.tileColumnWidth(at->tileColumn)) {
    const uint32_t w = image.tileColumnWidth(at->tileColumn);
    if (w == 0) return false;
    at->mbColumn -= w;
    ++at->tileColumn;
  }
  at->tileRow = 0;
  at->mbRow = row;
  while (at->tileRow < rows && at->mbRow >= image.tileRowHeight(at->tileRow)) {
    const uint32_t h = image.tileRowHeight(at->tileRow);
    if (h == 0) return false;
    at->mbRow -= h;
    ++at->tileRow;
  }
  return at->tileColumn < columns && at->tileRow < rows;
}

// A DC value: ABS_LEVEL of the part above the model bits (plus one, the
// flag having said it is not 0), the model bits, the sign. `levelClass`
// picks the level table: chroma has its own only beside a joint DC symbol.
int32_t writeValueWithModelBits(JxrBitWriter& w, JxrAdaptiveState& s, int levelClass, int32_t value, uint32_t bits) {
  // For value -13 with 2 model bits, m is 13 and level is 3: ABS_LEVEL gets 4, then the low bits
  // 01, then sign 1. ABS_LEVEL starts at 2, which is why the smallest non-zero level, 1, is passed
  // as 2.
  const uint32_t m = magnitude(value);
  const uint32_t level = m >> bits;
  if (level != 0) {
    if (const int32_t rc = writeAbsLevel(w, s, absLevelRecord(kJxrBandDc, levelClass), level + 1); rc != 0) {
      return rc;
    }
  }
  if (bits != 0) w.putBits(m & ((1u << bits) - 1), int(bits));
  // The sign depends on the whole magnitude, not on level: a value that lies entirely in the model
  // bits still needs one, while a zero has none.
  if (m != 0) w.putBit(value < 0 ? 1 : 0);
  return 0;
}

// Codes the DC value of every component. The model bits in force on entry serve both the mask and
// the values; updateModelBits changes them only after the last component, from the counts gathered
// here, so that a reader can make the same change once it has the same values.
int32_t encodeMacroblockDc(JxrImage& image, JxrBitWriter& w, const JxrCodedMacroblock& mb,
                           const JxrMacroblockPosition& at) {
  JxrAdaptiveState& s = image.adaptive();
  // The reset must precede the first use of the model bits below, as a tile takes nothing over
  // from the one before it.
  if (isTileStart(image, at.tileColumn, at.tileRow, at.mbColumn, at.mbRow)) {
    resetDcTables(s);
    resetModelBits(s, kJxrBandDc);
  }
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  const bool joint = format == kYuv420 || format == kYuv422 || format == kYuv444;
  if (joint && n != 3) return kJxrMalformed;
  int32_t counts[2] = {0, 0};
  uint32_t mask = 0;
  // The mask is worked out in a pass of its own because the joint symbol goes out ahead of all
  // three values.
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t bits = s.model[kJxrBandDc].bits[c == 0 ? 0 : 1];
    if ((magnitude(mb.components[c].values[0]) >> bits) != 0) mask |= 1u << c;
  }
  // The mask has Y in bit 0 and V in bit 2; the symbol has them the other way round. With Y and U
  // above their model bits, mask 3 becomes symbol 6, whose code is 00000.
  if (joint) {
    // Which of Y, U and V reach past their model bits, as one symbol.
    const int symbol = int((mask & 1) << 2 | (mask & 2) | (mask >> 2 & 1));
    const JxrVlcCode code = jxrDcYuvCode(symbol);
    if (code.length == 0) {
      QZ_TRACE("unknown", 24, 0, symbol, w);
#ifndef QZ_JXR_TRACE
      return kJxrMalformed;
#endif
    } else {
      w.putBits(code.bits, code.length);
    }
  }
  for (uint32_t c = 0; c < n; ++c) {
    const int chroma = c == 0 ? 0 : 1;
    const uint32_t bits = s.model[kJxrBandDc].bits[chroma];
    const int32_t v = mb.components[c].values[0];
    const bool above = (mask >> c & 1) != 0;
    QZ_TRACE("dc", int(c), v, int(bits), w);
    // Without a joint symbol, each value is preceded by its own flag saying whether an ABS_LEVEL
    // follows.
    if (!joint) w.putBit(above ? 1 : 0);
    if (const int32_t rc = writeValueWithModelBits(w, s, joint ? chroma : 0, v, bits); rc != 0) return rc;
    counts[chroma] += above;
  }
  if (updateModelBits(s, counts, kJxrBandDc, format, n) != 0) return kJxrMalformed;
  if (isTableAdaptPoint(image, at.tileColumn, at.mbColumn)) adaptDcTables(s);
  return 0;
}

// Indices into a component's values, where 0 is the DC value and 1 to 15 the lowpass ones: a 4x4
// square walked column by column without its first entry.
constexpr int kLowpassRefineOrder[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
constexpr int kChroma420RefineOrder[3] = {2, 1, 3};
// Differs from kChroma422LowpassOrder, where position 4 comes first, so the two cannot be merged
// even though the YUV420 pair is identical.
constexpr int kChroma422RefineOrder[7] = {2, 1, 3, 4, 6, 5, 7};
constexpr int kChroma420LowpassOrder[3] = {2, 1, 3};
constexpr int kChroma422LowpassOrder[7] = {4, 2, 1, 3, 6, 5, 7};

// The lowpass band of YUV420 and YUV422 planes (n == 3): luma as one
// group, both chroma components interleaved as the other.
int32_t writeSubsampledLowpass(JxrImage& image, JxrBitWriter& w, const JxrCodedMacroblock& mb,
                               const JxrMacroblockPosition& at) {
  JxrAdaptiveState& s = image.adaptive();
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  if (n != 3) return kJxrMalformed;
  // A reference, so the refinement below sees the current widths; updateModelBits therefore has to
  // stay at the end.
  const JxrModelBits& model = s.model[kJxrBandLowpass];
  const int chromaCount = format == kYuv422 ? 7 : 3;
  int32_t luma[15], chroma[2][7];
  int32_t counts[2] = {0, 0};
  // The values start at +1 to leave out the DC value, so luma[k] belongs to position k + 1.
  counts[0] = splitByModelBits(mb.components[0].values + 1, 15, model.bits[0], luma);
  for (int c = 0; c < 2; ++c)
    counts[1] += splitByModelBits(mb.components[1 + c].values + 1, chromaCount, model.bits[1], chroma[c]);
  const uint32_t pattern = (counts[0] != 0 ? 1u : 0u) | (counts[1] != 0 ? 2u : 0u);
  // The code is chosen from the counters as they stood before this pattern, and the counters are
  // updated after it is written. A reader knows the pattern only after decoding it, so the reverse
  // order would make it pick another code.
  const JxrVlcCode code = jxrTwoGroupLowpassPatternCode(s, pattern);
  QZ_TRACE("cbplp", s.lowpassCbpCounters[0], s.lowpassCbpCounters[1], int(pattern), w);
  w.putBits(code.bits, code.length);
  updateLowpassCbpCounters(s, int32_t(pattern), 3);
  if (counts[0] != 0) {
    JxrRunLevel pairs[16];
    const int count = jxrScanRunLevels(s.lowpassScan, luma, pairs);
    if (const int32_t rc = writeRunLevels(w, s, kJxrBandLowpass, 0, pairs, count, 15); rc != 0) return rc;
  }
  // Refinement depends on the model bits alone: a group flagged empty has nothing above them, but
  // its low bits still have to be sent.
  if (model.bits[0] != 0) {
    for (int position : kLowpassRefineOrder)
      writeRefinementBits(w, mb.components[0].values[position], model.bits[0]);
  }
  if (counts[1] != 0) {
    // U and V alternate in a fixed order of positions, U first.
    const int* order = format == kYuv422 ? kChroma422LowpassOrder : kChroma420LowpassOrder;
    // Even places are U and odd ones V, so YUV420 has 6 places and YUV422 has 14, both within
    // pairs[16]. The order tables count positions from 1, hence the - 1. In YUV420, U at position
    // 2 being 5 and V at position 1 being -1 fill places 0 and 3, giving the pairs {0, 5} and {2,
    // -1}. Zeros after the last coefficient produce no pair.
    const int32_t places = 2 * chromaCount;
    JxrRunLevel pairs[16];
    int count = 0;
    int32_t run = 0;
    for (int32_t p = 0; p < places; ++p) {
      const int32_t v = chroma[p & 1][order[p / 2] - 1];
      if (v == 0) {
        ++run;
        continue;
      }
      pairs[count++] = {run, v};
      run = 0;
    }
    if (const int32_t rc = writeRunLevels(w, s, kJxrBandLowpass, 1, pairs, count, places); rc != 0) return rc;
  }
  // Here U and V alternate at each position as well, but in the refinement order.
  if (model.bits[1] != 0) {
    const int* order = format == kYuv422 ? kChroma422RefineOrder : kChroma420RefineOrder;
    for (int i = 0; i < chromaCount; ++i)
      for (int c = 1; c < 3; ++c) writeRefinementBits(w, mb.components[c].values[order[i]], model.bits[1]);
  }
  if (updateModelBits(s, counts, kJxrBandLowpass, format, n) != 0) return kJxrMalformed;
  if (isTableAdaptPoint(image, at.tileColumn, at.mbColumn)) adaptLowpassTables(s);
  return 0;
}

// Codes the 15 lowpass values of each component: first which components have any above the model
// bits, then per component the run-level pairs and refinement bits. The resets come before the
// branch to writeSubsampledLowpass, which relies on them having been done.
int32_t encodeMacroblockLowpass(JxrImage& image, JxrBitWriter& w, const JxrCodedMacroblock& mb,
                                const JxrMacroblockPosition& at) {
  JxrAdaptiveState& s = image.adaptive();
  if (isTileStart(image, at.tileColumn, at.tileRow, at.mbColumn, at.mbRow)) {
    resetLowpassTables(s);
    resetModelBits(s, kJxrBandLowpass);
    resetLowpassScan(s);
  }
  if (isScanTotalsResetPoint(image, at.mbColumn)) resetLowpassScanTotals(s);
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  if (format == kYuv420 || format == kYuv422) return writeSubsampledLowpass(image, w, mb, at);
  int32_t high[16][15];
  int32_t nonZero[16];
  int32_t counts[2] = {0, 0};
  for (uint32_t c = 0; c < n; ++c) {
    const int chroma = c == 0 ? 0 : 1;
    // The components have to be split before anything is written, since all the flags precede the
    // first pair.
    nonZero[c] = splitByModelBits(mb.components[c].values + 1, 15, s.model[kJxrBandLowpass].bits[chroma], high[c]);
    counts[chroma] += nonZero[c];
  }
  if (format == kYuv444) {
    const uint32_t pattern = (nonZero[0] != 0 ? 1u : 0u) | (nonZero[1] != 0 ? 2u : 0u) | (nonZero[2] != 0 ? 4u : 0u);
    const JxrVlcCode code = jxrLowpassPatternCode(s, pattern);
    QZ_TRACE("cbplp", s.lowpassCbpCounters[0], s.lowpassCbpCounters[1], int(pattern), w);
    w.putBits(code.bits, code.length);
    // Counted after the code was chosen, as in writeSubsampledLowpass; the 7 stands for all three
    // flags set, where the two-flag form passes 3.
    updateLowpassCbpCounters(s, int32_t(pattern), 7);
  } else {
    for (uint32_t c = 0; c < n; ++c) w.putBit(nonZero[c] != 0 ? 1 : 0);
  }
  // Each component: its run-level pairs, then its refinement bits.
  for (uint32_t c = 0; c < n; ++c) {
    if (nonZero[c] != 0) {
      JxrRunLevel pairs[16];
      const int count = jxrScanRunLevels(s.lowpassScan, high[c], pairs);
      QZ_TRACE("lowpass", int(c), count, 0, w);
      if (const int32_t rc = writeRunLevels(w, s, kJxrBandLowpass, c == 0 ? 0 : 1, pairs, count, 15); rc != 0) {
        return rc;
      }
    }
    const uint32_t bits = s.model[kJxrBandLowpass].bits[c == 0 ? 0 : 1];
    if (bits == 0) continue;
    for (int position : kLowpassRefineOrder) writeRefinementBits(w, mb.components[c].values[position], bits);
  }
  if (updateModelBits(s, counts, kJxrBandLowpass, format, n) != 0) return kJxrMalformed;
  if (isTableAdaptPoint(image, at.tileColumn, at.mbColumn)) adaptLowpassTables(s);
  return 0;
}

// Maps coding order to raster order, one 2x2 group after another: the second group, coded blocks 4
// to 7, is raster blocks 2, 3, 6 and 7. Pattern bits follow coding order, while the coefficients
// are stored in raster order.
constexpr int kBlockCodingOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// One component's coded block pattern (difference), full resolution: which
// of the four 2x2 groups have blocks, then each group's blocks.
// The pairs of non-empty groups and their codes.
constexpr uint32_t kGroupPairs[6] = {0x3, 0x5, 0x6, 0x9, 0xA, 0xC};
// Entry k codes kGroupPairs[k], as readPairOfFour undoes it: the set 0xA is entry 4 and goes out
// as 110.
constexpr const char* kGroupPairCodes[6] = {"00", "01", "100", "101", "110", "111"};

// Each step clears the lowest set bit, so the loop runs once per set bit: 1010, 1000, 0 counts 2.
int bitCount(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

void putCode(JxrBitWriter& w, const char* bits) {
  for (; *bits; ++bits) w.putBit(*bits == '1' ? 1 : 0);
}

// Two of four places (a 4-bit set of two).
void putPairOfFour(JxrBitWriter& w, uint32_t pair) {
  // The set must have exactly two of its four bits, which the callers establish with bitCount; the
  // search stops at the last entry without comparing it.
  int k = 0;
  while (k < 5 && kGroupPairs[k] != pair) ++k;
  putCode(w, kGroupPairCodes[k]);
}

// The groups with blocks (bit g for group g): their number, then which.
int32_t writeGroupSet(JxrBitWriter& w, JxrAdaptiveState& s, uint32_t groups) {
  // Counts 0 and 4 already name the set, so nothing follows them. One group is sent as its index,
  // three as the index of the missing one: groups 1011 lacks group 2 and sends 10. The count tests
  // also keep __builtin_ctz away from zero, for which it is undefined.
  const int count = bitCount(groups);
  if (const int32_t rc = putSymbol(w, s, 12, kJxrCodeGroupCount, count); rc != 0) return rc;
  if (count == 1) {
    w.putBits(uint32_t(__builtin_ctz(groups)), 2);
  } else if (count == 2) {
    putPairOfFour(w, groups);
  } else if (count == 3) {
    w.putBits(uint32_t(__builtin_ctz(~groups & 15)), 2);
  }
  return 0;
}

// A pattern holds four bits per group, group 0 lowest: 0x0305 has blocks in groups 0 and 2 and
// returns 101.
uint32_t nonEmptyGroups(uint32_t pattern) {
  uint32_t groups = 0;
  for (int g = 0; g < 4; ++g)
    if (pattern >> (4 * g) & 15) groups |= 1u << g;
  return groups;
}

// Inverse of decodePatternCode: the group set, then a class and its detail for each non-empty
// group. An empty pattern is just the group count symbol 0.
int32_t writePatternCode(JxrBitWriter& w, JxrAdaptiveState& s, uint32_t pattern) {
  if (const int32_t rc = writeGroupSet(w, s, nonEmptyGroups(pattern)); rc != 0) return rc;
  for (int g = 0; g < 4; ++g) {
    const uint32_t blocks = pattern >> (4 * g) & 15;
    if (blocks == 0) continue;
    const int n = bitCount(blocks);
    // With two blocks, 0011 and 1100 are side by side and take class 1; the other four pairs, 5,
    // 6, 9 and 10, take class 2 and are told apart by the two bits below.
    const int cls = n == 1 ? 0 : n == 2 ? (blocks == 3 || blocks == 12 ? 1 : 2) : n == 3 ? 3 : 4;
    if (const int32_t rc = putSymbol(w, s, 13, kJxrCodeBlockClass, cls); rc != 0) return rc;
    switch (cls) {
      case 0: w.putBits(uint32_t(__builtin_ctz(blocks)), 2); break;
      case 1: w.putBit(blocks == 12 ? 1 : 0); break;
      case 2: w.putBits(blocks == 5 ? 0 : blocks == 6 ? 1 : blocks == 9 ? 2 : 3, 2); break;
      // The missing block is counted from the top bit, unlike the missing group in writeGroupSet:
      // 1110 lacks block 0 and sends 3, which the reader turns back with 8 >> 3.
      case 3: w.putBits(3 - uint32_t(__builtin_ctz(~blocks & 15)), 2); break;
      default: break;
    }
  }
  return 0;
}

// YUVK and NCOMPONENT planes: one pattern per component, as YONLY.
int32_t writeComponentPatterns(JxrBitWriter& w, JxrAdaptiveState& s, const JxrCodedMacroblock& mb, uint32_t n) {
  // All components share records 12 and 13, so their order affects the statistics as well as the
  // bits.
  for (uint32_t c = 0; c < n; ++c) {
    QZ_TRACE("cbp", int(c), int(mb.components[c].pattern), int(mb.components[c].patternDifference), w);
    if (const int32_t rc = writePatternCode(w, s, mb.components[c].patternDifference); rc != 0) return rc;
  }
  return 0;
}

// Luma blocks of a group by class: 0 empty, 1 one block, 2 side by side,
// 3 two apart, 4 three, 5 four.
int lumaClass(uint32_t blocks) {
  const int n = bitCount(blocks);
  return n < 2 ? n : n == 2 ? (blocks == 3 || blocks == 12 ? 2 : 3) : n + 1;
}

// A chroma component's blocks within a colour group (fixed code).
void writeChromaCbpCode(JxrBitWriter& w, uint32_t blocks) {
  // The blocks must not be empty: zero would fall into the default and read back as four blocks.
  // The caller's flag for the component already covers that case. With three blocks the missing
  // one is sent as its plain index, not counted from the top as for luma.
  switch (bitCount(blocks)) {
    case 1: w.putBit(1); w.putBits(uint32_t(__builtin_ctz(blocks)), 2); break;
    case 2: putCode(w, "01"); putPairOfFour(w, blocks); break;
    case 3: putCode(w, "000"); w.putBits(uint32_t(__builtin_ctz(~blocks & 15)), 2); break;
    default: putCode(w, "001"); break;
  }
}

// One group of a colour pattern up to its chroma blocks: its class symbol,
// which chroma components have blocks and the luma blocks.
int32_t writeColourGroup(JxrBitWriter& w, JxrAdaptiveState& s, uint32_t yg, bool hasU, bool hasV) {
  // With chroma present, luma classes 3, 4 and 5 share symbol 8 and a short code after the chroma
  // flags separates them. Three luma blocks (class 4) with U only give symbol 8, then 1 for U,
  // then 01, then the missing luma block. Without chroma the symbol is luma - 1, so the group must
  // not be empty in all components. Record 13 also serves the block classes of separate patterns;
  // the colour format decides which kind it counts.
  const int luma = lumaClass(yg);
  const bool chroma = hasU || hasV;
  const int symbol = chroma ? 5 + (luma < 3 ? luma : 3) : luma - 1;
  if (const int32_t rc = putSymbol(w, s, 13, kJxrCodeGroupClass444, symbol); rc != 0) return rc;
  if (chroma) {
    putCode(w, !hasV ? "1" : !hasU ? "01" : "00");
    if (luma >= 3) putCode(w, luma == 3 ? "1" : luma == 4 ? "01" : "00");
  }
  switch (luma) {
    case 1: w.putBits(uint32_t(__builtin_ctz(yg)), 2); break;
    case 2: w.putBit(yg == 12 ? 1 : 0); break;
    case 3: w.putBits(yg == 5 ? 0 : yg == 6 ? 1 : yg == 9 ? 2 : 3, 2); break;
    case 4: w.putBits(3 - uint32_t(__builtin_ctz(~yg & 15)), 2); break;
    default: break;
  }
  return 0;
}

// The YUV444 joint pattern (differences of Y, U, V): the groups with blocks
// in any of them, then per group its head (above) and the U and V blocks.
int32_t writePattern444(JxrBitWriter& w, JxrAdaptiveState& s, uint32_t y, uint32_t u, uint32_t v) {
  // The union of the three patterns decides which groups are coded, so a group with only chroma
  // blocks is still announced.
  if (const int32_t rc = writeGroupSet(w, s, nonEmptyGroups(y | u | v)); rc != 0) return rc;
  for (int g = 0; g < 4; ++g) {
    const uint32_t yg = y >> (4 * g) & 15, ug = u >> (4 * g) & 15, vg = v >> (4 * g) & 15;
    if ((yg | ug | vg) == 0) continue;
    if (const int32_t rc = writeColourGroup(w, s, yg, ug != 0, vg != 0); rc != 0) return rc;
    if (ug != 0) writeChromaCbpCode(w, ug);
    if (vg != 0) writeChromaCbpCode(w, vg);
  }
  return 0;
}

// Subsampled chroma blocks of luma group g: YUV420 block g of each
// component; YUV422 the two blocks of the group's column in its two rows.
uint32_t chromaOfGroup(uint32_t format, uint32_t pattern, int g) {
  if (format == kYuv420) return pattern >> g & 1;
  // YUV422 chroma is two blocks wide and four high, numbered by rows. Group 3 lies in the right
  // column of the lower half: first is 5, and its blocks are 5 and 7, returned in bits 0 and 1.
  const int first = 4 * (g >> 1) + (g & 1);
  return (pattern >> first & 1) | (pattern >> (first + 2) & 1) << 1;
}

// A YUV422 chroma component's two blocks of a group (bit 0 the upper): 1
// upper, 01 lower, 00 both.
void writeChroma422CbpCode(JxrBitWriter& w, uint32_t blocks) {
  putCode(w, blocks == 1 ? "1" : blocks == 2 ? "01" : "00");
}

// The YUV420 and YUV422 joint pattern: as YUV444's, with one block per
// chroma component and group (YUV420, its flag says all) or two (YUV422).
int32_t writeSubsampledPattern(JxrBitWriter& w, JxrAdaptiveState& s, uint32_t format, uint32_t y, uint32_t u,
                               uint32_t v) {
  // Chroma patterns are numbered by their own blocks, so nonEmptyGroups fits luma only; chroma is
  // mapped to luma groups one by one.
  uint32_t groups = nonEmptyGroups(y);
  for (int g = 0; g < 4; ++g)
    if ((chromaOfGroup(format, u, g) | chromaOfGroup(format, v, g)) != 0) groups |= 1u << g;
  if (const int32_t rc = writeGroupSet(w, s, groups); rc != 0) return rc;
  for (int g = 0; g < 4; ++g) {
    if (!(groups >> g & 1)) continue;
    const uint32_t yg = y >> (4 * g) & 15, ug = chromaOfGroup(format, u, g), vg = chromaOfGroup(format, v, g);
    if (const int32_t rc = writeColourGroup(w, s, yg, ug != 0, vg != 0); rc != 0) return rc;
    if (format == kYuv422) {
      if (ug != 0) writeChroma422CbpCode(w, ug);
      if (vg != 0) writeChroma422CbpCode(w, vg);
    }
  }
  return 0;
}

// Sends each component's patternDifference, while encodeMacroblockHighpass tests the pattern
// itself to choose the blocks it codes; both must be filled in and agree before this runs.
int32_t encodeMacroblockCbp(JxrImage& image, JxrBitWriter& w, const JxrCodedMacroblock& mb,
                            const JxrMacroblockPosition& at) {
  JxrAdaptiveState& s = image.adaptive();
  if (isTileStart(image, at.tileColumn, at.tileRow, at.mbColumn, at.mbRow)) resetCbpTables(s);
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  if (format == kYuvk || format == kNComponent) return writeComponentPatterns(w, s, mb, n);
  // The joint forms need exactly three components; these formats with another count end at the
  // malformed return below.
  if (format == kYuv444 && n == 3) {
    return writePattern444(w, s, mb.components[0].patternDifference, mb.components[1].patternDifference,
                           mb.components[2].patternDifference);
  }
  if ((format == kYuv420 || format == kYuv422) && n == 3) {
    return writeSubsampledPattern(w, s, format, mb.components[0].patternDifference,
                                  mb.components[1].patternDifference, mb.components[2].patternDifference);
  }
  if (format != kYOnly) return kJxrMalformed;  // joint patterns: not yet
  for (uint32_t c = 0; c < n; ++c) {
    QZ_TRACE("cbp", int(c), int(mb.components[c].pattern), int(mb.components[c].patternDifference), w);
    if (const int32_t rc = writePatternCode(w, s, mb.components[c].patternDifference); rc != 0) return rc;
  }
  return 0;
}

int32_t encodeMacroblockHighpass(JxrImage& image, JxrBitWriter& w, JxrBitWriter* flexbits,
                                 const JxrCodedMacroblock& mb, const JxrMacroblockPosition& at, bool inlineFlexbits) {
  JxrAdaptiveState& s = image.adaptive();
  if (isTileStart(image, at.tileColumn, at.tileRow, at.mbColumn, at.mbRow)) {
    resetHighpassTables(s);
    resetHighpassScans(s);
  }
  if (isScanTotalsResetPoint(image, at.mbColumn)) resetHighpassScanTotals(s);
  const uint32_t format = image.internalColorFormat(), n = image.componentCount();
  const bool subsampled = format == kYuv420 || format == kYuv422;
  // One scan serves every block and component of the macroblock, chosen by its highpass mode.
  JxrScanOrder& scan = mb.highpassMode == 1 ? s.highpassVertical : s.highpassHorizontal;
  const uint32_t trim = image.trimByte() & 15;
  for (uint32_t c = 0; c < n; ++c) {
    const int chroma = c == 0 ? 0 : 1;
    // Taken from the macroblock, not from the adaptive state as in the other bands, and no model
    // update follows here.
    const uint32_t bits = mb.highpassModelBits[chroma];
    // Subsampled chroma's blocks go in their plain order.
    const int blocks = c == 0 || !subsampled ? 16 : format == kYuv422 ? 8 : 4;
    for (int i = 0; i < blocks; ++i) {
      // The values hold 16 DC and lowpass entries, then 15 per block in raster order.
      // Full-resolution coded block 4 is raster block 2 and starts at 16 + 30 = 46.
      const int32_t* values = mb.components[c].values + 16 + 15 * (blocks == 16 ? kBlockCodingOrder[i] : i);
      if (mb.components[c].pattern >> i & 1) {
        int32_t high[15];
        splitByModelBits(values, 15, bits, high);
        JxrRunLevel pairs[16];
        const int count = jxrScanRunLevels(scan, high, pairs);
        // A set pattern bit tells the reader to expect at least one pair, and the run-level code
        // has no way to say there is none.
        if (count == 0) return kJxrMalformed;  // the pattern promised coefficients
        if (const int32_t rc = writeRunLevels(w, s, kJxrBandHighpass, chroma, pairs, count, 15); rc != 0) {
          return rc;
        }
      }
      // Flexbits are written for blocks with a clear pattern bit too, since their values may still
      // have low bits. A separate writer takes precedence over the inline form; with neither, they
      // are left out.
      if (flexbits != nullptr) {
        writeFlexbits(*flexbits, values, bits, trim);
      } else if (inlineFlexbits) {
        writeFlexbits(w, values, bits, trim);
      }
    }
  }
  if (isTableAdaptPoint(image, at.tileColumn, at.mbColumn)) adaptHighpassTables(s);
  return 0;
}

}  // namespace

int32_t jxrWritePatternCode(JxrBitWriter& writer, JxrAdaptiveState& state, uint32_t pattern) {
  return writePatternCode(writer, state, pattern);
}

// Codes a magnitude of at least 2; a magnitude of 1 is expressed by the caller's own flag. Level
// 12 falls in the class with base 10, index 4, and adds 12 - 10 = 2 in two bits.
int32_t writeAbsLevel(JxrBitWriter& w, JxrAdaptiveState& s, int record, uint32_t level) {
  static constexpr uint32_t kBase[6] = {2, 3, 4, 6, 10, 14};
  static constexpr int kExtra[6] = {0, 0, 1, 2, 2, 2};
  if (level < 2) return kJxrMalformed;
  if (level < 18) {
    int index = 5;
    while (level < kBase[index]) --index;
    if (const int32_t rc = putSymbol(w, s, record, kJxrCodeAbsLevel, index); rc != 0) return rc;
    if (kExtra[index] != 0) w.putBits(level - kBase[index], kExtra[index]);
    return 0;
  }
  // Escape: the number of further bits f (4 to 29), then level - 2 - 2^f in f bits.
  const uint32_t rest = level - 2;
  // Levels from 18 up leave rest at 16 or more, so the search finds a set bit and f is at least 4.
  // Level 40 gives rest 38 and f 5: class 6, then 1 in four bits, then 38 - 32 = 6 in five bits.
  int f = 31;
  while (!(rest >> f & 1)) --f;
  // Checked before the class symbol goes out, so a level too large leaves neither bits nor counts
  // behind. The largest that fits is 2^30 + 1.
  if (f > 29) return kJxrMalformed;
  if (const int32_t rc = putSymbol(w, s, record, kJxrCodeAbsLevel, 6); rc != 0) return rc;
  // The width goes in four bits, where 15 means two more follow, and 3 there means another three:
  // f 20 is 15, 1 and f 25 is 15, 3, 3.
  if (f < 19) {
    w.putBits(uint32_t(f - 4), 4);
  } else if (f < 22) {
    w.putBits(15, 4);
    w.putBits(uint32_t(f - 19), 2);
  } else {
    w.putBits(15, 4);
    w.putBits(3, 2);
    w.putBits(uint32_t(f - 22), 3);
  }
  w.putBits(rest - (1u << f), f);
  return 0;
}

int32_t writeRun(JxrBitWriter& w, int32_t run, int32_t maxRun) {
  const JxrVlcCode c = jxrRunCode(run, maxRun);
  // When only a run of 1 is possible it costs no bits. Its table entry is empty, so this test has
  // to come before the one for a missing code.
  if (maxRun == 1 && run == 1) return 0;
  if (c.length == 0) {
    QZ_TRACE("unknownrun", run, maxRun, 0, w);
#ifdef QZ_JXR_TRACE
    return 0;
#else
    return kJxrMalformed;
#endif
  }
  QZ_TRACE("run", run, maxRun, 0, w);
  w.putBits(c.bits, c.length);
  return 0;
}

// Codes a block's non-zero coefficients in scan order. A first pair sends FIRST_INDEX, sign, level
// and then its run; later pairs send their run first, then INDEX, sign and level.
int32_t writeRunLevels(JxrBitWriter& w, JxrAdaptiveState& s, int band, int chroma, const JxrRunLevel* pairs,
                       int32_t count, int32_t positions) {
  if (count < 1 || count > 16) return kJxrMalformed;
  const RunLevelRecords& records = kRunLevelRecords[band == kJxrBandHighpass ? 1 : 0][chroma];
  const int absBase = band == kJxrBandHighpass ? 5 : 3;
  // What follows pair i: 0 nothing, 1 a neighbour, 2 a coefficient after a gap. The reader learns
  // from it whether a run comes next, which is why zero runs of later pairs are never written.
  auto nextOf = [&](int32_t i) { return i + 1 >= count ? 0 : pairs[i + 1].run == 0 ? 1 : 2; };
  int32_t location = -1;
  // 1 while the coefficients so far, and the next one, follow each other
  // without a gap; it picks the INDEX and ABS_LEVEL records.
  int contiguous = 0;
  for (int32_t i = 0; i < count; ++i) QZ_TRACE("pair", i, pairs[i].run, pairs[i].level, w);
  // With 15 positions, {0, 3}, {0, 1}, {2, -1} goes as follows. The first pair is symbol 4 + 2 =
  // 6, sign 0 and level 3. The second is INDEX symbol 4 from the contiguous record and sign 0. The
  // third is run 2 of at most 12, INDEX symbol 0 from the other record and sign 1.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t run = pairs[i].run, level = pairs[i].level;
    const uint32_t m = magnitude(level);
    const int big = m > 1 ? 1 : 0;
    if (i > 0 && run != 0) {
      // The longest run still leaves room for its coefficient: after location 4 of 15 it is 15 - 2
      // - 4 = 9, which puts the coefficient at 14.
      if (const int32_t rc = writeRun(w, run, positions - 2 - location); rc != 0) return rc;
    }
    location += run + 1;
    if (location >= positions) return kJxrMalformed;
    const int next = nextOf(i);
    int32_t rc = 0;
    if (i == 0) {
      rc = putSymbol(w, s, records.first, kJxrCodeFirstIndex, 4 * next + 2 * big + (run != 0 ? 1 : 0));
      contiguous = run == 0 && next == 1 ? 1 : 0;
    } else {
      if (location == positions - 1) {
        w.putBit(uint32_t(big));  // the last place: only the magnitude class is left
      } else if (location == positions - 2) {
        // Only one place remains after this one, so next can be 0 or 1 and a fixed code of four
        // symbols is enough. It is not counted in any record.
        const JxrVlcCode c = jxrNearEndIndexCode(2 * next + big);
        if (c.length == 0) {
          QZ_TRACE("unknown", 9, 0, 2 * next + big, w);
        } else {
          w.putBits(c.bits, c.length);
        }
      } else {
        rc = putSymbol(w, s, records.index[contiguous], kJxrCodeIndex, 2 * next + big);
      }
      // Updated between the two uses: the INDEX symbol above was chosen with the old value, the
      // ABS_LEVEL record below uses the new one. decodeBlockRunLevel keeps the same order.
      contiguous &= next == 1 ? 1 : 0;
    }
    if (rc != 0) return rc;
    w.putBit(level < 0 ? 1 : 0);
    if (big) {
      if (const int32_t r = writeAbsLevel(w, s, absBase + contiguous, m); r != 0) return r;
    }
    if (i == 0 && run != 0) {
      if (const int32_t r = writeRun(w, run, positions - 1); r != 0) return r;
    }
  }
  return 0;
}

// Writes one macroblock's share of a packet: in spatial order all coded bands in a row, otherwise
// just the band asked for. Column and row count over the whole image. An earlier error on the
// image is returned without writing, and a failure here is latched on the image; bits already
// written stay in the writer.
int32_t jxrWriteMacroblock(JxrImage& image, JxrBitWriter& w, JxrBitWriter* flexbits, const JxrCodedMacroblock& mb,
                           JxrPacketBand band, uint32_t column, uint32_t row) {
  if (image.error()) return image.error();
  JxrMacroblockPosition at;
  if (!locate(image, column, row, &at)) return image.latchError(kJxrMalformed);
#ifdef QZ_JXR_TRACE
  qzTraceBeginMacroblock(image.adaptive());
#endif
  int32_t rc = 0;
  if (band == JxrPacketBand::Spatial || band == JxrPacketBand::Dc) rc = encodeMacroblockDc(image, w, mb, at);
  // A smaller number means more bands: below 3 the lowpass band is coded, below 2 the highpass
  // band, and at 0 the flexbits too.
  const uint32_t bands = image.bandsCoded();
  if (rc == 0 && (band == JxrPacketBand::Spatial || band == JxrPacketBand::Lowpass) && bands < 3) {
    rc = encodeMacroblockLowpass(image, w, mb, at);
  }
  if (rc == 0 && (band == JxrPacketBand::Spatial || band == JxrPacketBand::Highpass) && bands < 2) {
    // The patterns go directly before the highpass coefficients in the same packet, as the reader
    // needs them to know which blocks follow.
    rc = encodeMacroblockCbp(image, w, mb, at);
    const bool inlineFlexbits = band == JxrPacketBand::Spatial && bands == 0;
    if (rc == 0) rc = encodeMacroblockHighpass(image, w, flexbits, mb, at, inlineFlexbits);
  }
  QZ_TRACE("mbend", column, row, rc, w);
  return rc == 0 ? 0 : image.latchError(rc);
}

}  // namespace qz
