#pragma once
// Macroblock coefficient decoding of the JPEG XR decoder: the band drivers
// (DC, lowpass, coded block pattern, highpass, flexbits) with the schedule
// of resets and adaptations, and the operations under them that carry no
// code table: model-bit refinement, placement through the adaptive scan
// orders, highpass prediction and its mode.
//
// The variable-length codes themselves sit behind JxrSymbolCodes, whose
// implementation is the one file JxrMacroblockCodes.cpp. Until the code
// tables are in, every symbol answers kJxrMalformed and so does any band
// that needs one.

#include <cstdint>

namespace qz {

class JxrImage;
class JxrBitReader;
struct JxrAdaptiveState;
struct JxrVlcRecord;
struct JxrScanOrder;

/// Where a macroblock lies: its tile and its place within the tile.
struct JxrMacroblockPosition {
  uint32_t tileColumn, tileRow;
  uint32_t mbColumn, mbRow;  ///< Within the tile.
};

/// The decoded coefficients of one macroblock of a plane, per component, in
/// the record layout: [0] DC, [1, 15] lowpass (1-7 for YUV422 chroma, 1-3
/// for YUV420 chroma), block k's highpass at [16 + 15 k, 30 + 15 k].
struct JxrMacroblockCoefficients {
  int32_t* values[16];
  uint32_t pattern[16];         ///< Highpass coded block pattern (set by the CBP band).
  int32_t leftPattern[16];      ///< The neighbours' patterns, -1 outside the tile.
  int32_t topPattern[16];
  int32_t highpassMode;         ///< 0 from the left, 1 from above, 2 none.
  uint32_t highpassModelBits[2];  ///< Luma, chroma; in force for this macroblock.
};

/// One run-level pair of a block: `run` zeros in scan order, then `level`.
struct JxrDecodedRunLevel {
  int32_t run;
  int32_t level;
};

// ---- Code tables, shared by the reader and the writer.

/// One symbol's prefix code, most significant bit first; length 0 marks a
/// symbol the table does not have.
struct JxrVlcCode {
  uint32_t bits;
  int32_t length;
};

/// The adaptive codes: each kind has one code per table index of its record.
enum JxrCodeKind : int {
  kJxrCodeAbsLevel,     ///< 7 symbols, 2 tables.
  kJxrCodeFirstIndex,   ///< 12 symbols, 5 tables.
  kJxrCodeIndex,        ///< 6 symbols, 4 tables.
  kJxrCodeGroupCount,   ///< 5 symbols, 2 tables: non-empty 2x2 block groups of a pattern.
  kJxrCodeBlockClass,   ///< 5 symbols, 2 tables: the kind of a group's block pattern.
  kJxrCodeGroupClass444,  ///< 9 symbols, 2 tables: a YUV444 group's luma class and chroma presence.
  kJxrCodeKinds
};

/// The code of `kind` under table index `table`, with its symbol count; null
/// for a table index outside the kind's range.
const JxrVlcCode* jxrVlcTable(int kind, int table, int32_t* symbols);
/// The code of a RUN of `run` zeros when at most `maxRun` are possible.
JxrVlcCode jxrRunCode(int32_t run, int32_t maxRun);
/// The YUV444 lowpass coded block pattern (bit 0 Y, 1 U, 2 V) as the
/// pattern counters of `state` code it.
JxrVlcCode jxrLowpassPatternCode(const JxrAdaptiveState& state, uint32_t pattern);
/// The same for the two groups of YUV420 and YUV422 (bit 0 luma, bit 1
/// chroma).
JxrVlcCode jxrTwoGroupLowpassPatternCode(const JxrAdaptiveState& state, uint32_t pattern);
/// The fixed code of DC_YUV: symbol 4 Y + 2 U + V, each set when that
/// component's DC reaches past its model bits.
JxrVlcCode jxrDcYuvCode(int symbol);
/// The short INDEX code of a pair with one place left after it: symbol
/// 2 next + (magnitude above 1), next 0 or 1.
JxrVlcCode jxrNearEndIndexCode(int symbol);
/// Number of table indices of a kind.
int jxrVlcTableCount(int kind);
/// Moves the discriminants of `record` for a coded `symbol`: each compares
/// the lengths of the symbol's codes in two neighbouring tables.
void jxrCountSymbol(JxrVlcRecord& record, int kind, int symbol);

/// The variable-length codes of the macroblock layer. Each answers 0, or
/// kJxrMalformed for a symbol outside its table; the adaptive state is the
/// plane's, whose records pick the tables and whose discriminants the codes
/// move.
struct JxrSymbolCodes {
  /// ABS_LEVEL (at least 2) with the table of adaptive record `record`,
  /// escapes included.
  static int32_t decodeAbsLevel(JxrBitReader& reader, JxrAdaptiveState& state, int record, int32_t* level);
  /// A run of at most `maxRun` zeros.
  static int32_t decodeRun(JxrBitReader& reader, int32_t maxRun, int32_t* run);
  /// The run-level sequence of one block (`chroma` class, `band` lowpass or
  /// highpass, `positions` the places of the block: 15, or 14 and 6 for
  /// interleaved subsampled chroma). Levels carry their signs.
  static int32_t decodeBlockRunLevel(JxrBitReader& reader, JxrAdaptiveState& state, int band, int chroma,
                                     int32_t positions, JxrDecodedRunLevel pairs[16], int32_t* count);
  /// DC_YUV: which of Y (bit 2), U (bit 1) and V (bit 0) have a DC level.
  static int32_t decodeDcYuv(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t* mask);
  /// The lowpass coded block pattern of YUV420, YUV422 and YUV444 planes:
  /// one bit per group (bit 0 luma, bit 1 chroma, bit 2 the third group).
  static int32_t decodeLowpassPattern(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t internalFormat,
                                      uint32_t* pattern);
  /// Its two-group form (YUV420, YUV422).
  static int32_t decodeTwoGroupLowpassPattern(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t* pattern);
  /// One component's 16-bit pattern code: the non-empty 2x2 groups, then
  /// each group's blocks.
  static int32_t decodePatternCode(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t* pattern);
  /// The highpass coded block pattern differences of every component,
  /// before prediction (16 bits full resolution, 8 YUV422 chroma, 4 YUV420).
  static int32_t decodeHighpassPattern(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t internalFormat,
                                       uint32_t components, uint32_t differences[16]);
};

// ---- Operations without code tables.

/// A coefficient's part above the model bits refined by `bits` bits read
/// most significant first; a zero that the bits make non-zero takes its sign
/// from one further bit (1 negative).
int32_t refineWithModelBits(JxrBitReader& reader, int32_t coefficient, uint32_t bits);

/// A DC or lowpass value: the level (0 when `level` is 0), the model bits as
/// fixed-length bits below it, and a sign bit when the result is not 0.
int32_t decodeDcLowpassValue(JxrBitReader& reader, int32_t level, uint32_t bits);

/// Places run-level pairs in a block through an adaptive scan order (the
/// order moves at every coefficient as the encoder's scan does). `out` holds
/// raster positions 1-15 at [0, 14]. Answers 0, or `overrun` when the runs
/// leave the block.
int32_t placeRunLevels(JxrScanOrder& scan, const JxrDecodedRunLevel* pairs, int32_t count, int32_t out[15],
                       int32_t overrun);

/// Highpass prediction within a component of `blocksWide` x `blocksHigh`
/// blocks (record layout), undoing the encoder's: mode 0 adds the left
/// block's coefficients 4, 8, 12, mode 1 the upper block's 1, 2, 3; 2 none.
void predictHighpassBlocks(int32_t* record, int blocksWide, int blocksHigh, int mode);
/// The same for one plane's macroblock: for YUV420 and YUV422 `component`
/// must be 0 and the chroma blocks are predicted too (else -5).
int32_t predictHighpass(JxrImage& image, JxrMacroblockCoefficients& mb, int component, int mode);

/// Highpass prediction mode from a macroblock's reconstructed lowpass
/// values: left when the first column outweighs the first row four times,
/// from above in the opposite case, else none.
int32_t chooseHighpassMode(const JxrMacroblockCoefficients& mb, uint32_t internalFormat, uint32_t components);

// ---- Band drivers. Each does nothing while the image's error is latched,
// and latches what it fails with.

int32_t decodeMacroblockDc(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                           JxrMacroblockCoefficients& mb);
int32_t decodeMacroblockLowpass(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                                JxrMacroblockCoefficients& mb);
int32_t decodeMacroblockCbp(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                            JxrMacroblockCoefficients& mb);
/// `spatial`: flexbits follow each block (unless `bands` is 1) and the
/// prediction is applied at once; in the frequency order it waits for the
/// flexbits unless `bands` is 1.
int32_t decodeMacroblockHighpass(JxrImage& image, JxrBitReader& reader, const JxrMacroblockPosition& at,
                                 JxrMacroblockCoefficients& mb, bool spatial, uint32_t bands);
/// The frequency order's flexbits of every block, then the prediction.
int32_t decodeMacroblockFlexbits(JxrImage& image, JxrBitReader& reader, JxrMacroblockCoefficients& mb);

}  // namespace qz
