#pragma once
// Adaptive entropy-coding state of the JPEG XR code: the adaptive VLC table
// records, the adaptive scan orders, the model bits, the coded-block-pattern
// prediction state and the quantiser step mapping, with the rules by which
// they reset and adapt. Decoder and encoder must move this state in lock
// step, so both share these routines: the encoder calls them at the same
// points as the decoder does. Keep the interface stable.

#include <cstdint>

namespace qz {

class JxrImage;

/// One adaptive VLC record: the running discriminants choose between the
/// record's code tables.
struct JxrVlcRecord {
  int32_t discriminant;
  int32_t discriminant2;
  int32_t table;
  int32_t deltaTable;
  int32_t deltaTable2;
};

/// Adaptive scan order: 15 coefficient positions (raster 4 x row + column,
/// 1-15) and their running totals.
struct JxrScanOrder {
  int32_t order[15];
  int32_t totals[15];
};

/// Model bits of one band: bits and adaptation state for luma [0] and chroma [1].
struct JxrModelBits {
  uint32_t bits[2];
  int32_t state[2];
};

enum JxrBand : int { kJxrBandDc = 0, kJxrBandLowpass = 1, kJxrBandHighpass = 2 };

/// The whole adaptive state of one plane (held by its JxrImage).
struct JxrAdaptiveState {
  JxrVlcRecord vlc[20];
  int32_t lowpassCbpCounters[2];
  int32_t cbpMode[2];     ///< Highpass pattern prediction mode, luma and chroma.
  int32_t cbpCounter1[2];
  int32_t cbpCounter2[2];
  JxrScanOrder lowpassScan;
  JxrScanOrder highpassHorizontal;
  JxrScanOrder highpassVertical;
  JxrModelBits model[3];  ///< DC, lowpass, highpass.
};

// ---- Reset and adaptation points (false while the image's error is latched).
bool isTileStart(const JxrImage& image, uint32_t tileColumn, uint32_t tileRow, uint32_t mbColumn, uint32_t mbRow);
/// Column a multiple of 16 or the last of the tile; a bad tile column latches -5.
bool isTableAdaptPoint(JxrImage& image, uint32_t tileColumn, uint32_t mbColumn);
bool isScanTotalsResetPoint(const JxrImage& image, uint32_t mbColumn);

// ---- VLC records.
void resetVlcRecord(JxrAdaptiveState& s, int k);
void adaptTwoTableRecord(JxrAdaptiveState& s, int k);
void adaptMultiTableRecord(JxrAdaptiveState& s, int k, int topIndex);
void adaptDcTables(JxrAdaptiveState& s);
void adaptLowpassTables(JxrAdaptiveState& s);
void adaptHighpassTables(JxrAdaptiveState& s);
/// The record whose table picks the ABS_LEVEL code of a band and class.
int absLevelRecord(int band, int chroma);
void resetDcTables(JxrAdaptiveState& s);
/// Sets the two lowpass pattern counters to 1.
void resetLowpassCbpCounters(JxrAdaptiveState& s);
/// Also resets the lowpass pattern counters.
void resetLowpassTables(JxrAdaptiveState& s);
void resetHighpassTables(JxrAdaptiveState& s);
void resetCbpTables(JxrAdaptiveState& s);

// ---- Scan orders.
void resetLowpassScan(JxrAdaptiveState& s);
void resetHighpassScans(JxrAdaptiveState& s);
void resetLowpassScanTotals(JxrAdaptiveState& s);
void resetHighpassScanTotals(JxrAdaptiveState& s);
/// A coefficient arrived at scan index k: its total grows, and it moves one
/// place forward when it now outnumbers the one before.
void updateScanOrder(JxrScanOrder& scan, int k);

// ---- Model bits.
void resetModelBits(JxrAdaptiveState& s, int band);
/// counts: non-zero values of luma [0] and chroma [1] in the macroblock.
/// internalFormat and componentCount are the plane's. Answers -1 for a bad band.
int32_t updateModelBits(JxrAdaptiveState& s, const int32_t counts[2], int band, uint32_t internalFormat,
                        uint32_t componentCount);

// ---- Coded block patterns.
void updateLowpassCbpCounters(JxrAdaptiveState& s, int32_t pattern, int32_t fullPattern);
void resetCbpPrediction(JxrAdaptiveState& s);
/// cls 0 luma, 1 chroma; n the number of set bits (scaled for subsampled chroma).
void updateCbpModel(JxrAdaptiveState& s, int cls, int32_t n);
/// Decoder form of the full-resolution pattern prediction. left/top are the
/// neighbours' patterns (-1 when absent).
uint32_t predictCbpFull(JxrAdaptiveState& s, uint32_t difference, int component, int32_t leftPattern,
                        int32_t topPattern);
uint32_t predictCbpChroma422(JxrAdaptiveState& s, uint32_t difference, int32_t leftPattern, int32_t topPattern);
uint32_t predictCbpChroma420(JxrAdaptiveState& s, uint32_t difference, int32_t leftPattern, int32_t topPattern);
/// The encoder's side: the difference that predictCbp* turns back into
/// `pattern` (mode applied inversely), without updating the model.
uint32_t cbpDifferenceFull(const JxrAdaptiveState& s, uint32_t pattern, int component, int32_t leftPattern,
                           int32_t topPattern);
uint32_t cbpDifferenceChroma422(const JxrAdaptiveState& s, uint32_t pattern, int32_t leftPattern, int32_t topPattern);
uint32_t cbpDifferenceChroma420(const JxrAdaptiveState& s, uint32_t pattern, int32_t leftPattern, int32_t topPattern);

// ---- Quantiser step.
/// Step size of quantiser byte q; `luma` is 0 or 1 (used only when scaled).
int32_t quantizerStep(uint32_t q, int luma, bool scaled);

}  // namespace qz
