#pragma once
// The JPEG XR codec object as its users see it: creation, configuration,
// profile and level checks, the macroblock callbacks through which pixels
// leave the decoder and enter the encoder, and the working buffers of a
// plane. One JxrImage describes one image plane of one codestream; a primary
// plane with an alpha image plane owns a second JxrImage for it.

#include <cstdint>

#include "image/jpegxr/JxrAdaptive.h"

namespace qz {

class JxrImage;
class JxrBitReader;
class JxrContainer;
struct JxrTileRecord;

/// Receives (decoding) or fills (encoding) one 16 x 16 macroblock of 32-bit
/// samples at (column, row). The result is not used.
using JxrMacroblockCallback = int (*)(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples);

/// One macroblock of a row buffer or image-wide store: its coefficient
/// samples, its DC and lowpass predictors (7 values) and what its coding
/// left for its neighbours and for reconstruction.
struct JxrMacroblockRecord {
  int32_t* samples;
  int32_t* predictors;
  uint32_t cbp;             ///< Highpass coded block pattern.
  uint8_t lowpassIndex;     ///< Lowpass quantiser set.
  uint8_t highpassQuant;    ///< Highpass quantiser byte of this component.
  uint8_t highpassMode;     ///< 0 from the left, 1 from above, 2 none (component 0).
  uint32_t modelBits[2];    ///< Highpass luma and chroma model bits when coded (component 0).
};

/// Copies what a record holds: its first `samples` values and its fields
/// (the predictors stay).
inline void copyMacroblockRecord(const JxrMacroblockRecord& from, JxrMacroblockRecord& to, uint32_t samples) {
  for (uint32_t i = 0; i < samples; ++i) to.samples[i] = from.samples[i];
  to.cbp = from.cbp;
  to.lowpassIndex = from.lowpassIndex;
  to.highpassQuant = from.highpassQuant;
  to.highpassMode = from.highpassMode;
  to.modelBits[0] = from.modelBits[0];
  to.modelBits[1] = from.modelBits[1];
}

/// An array of macroblock records whose samples and predictors live in two
/// blocks owned by the array.
struct JxrRecordArray {
  JxrMacroblockRecord* records;
  int32_t* sampleBlock;
  int32_t* predictorBlock;
  uint32_t count;
};

/// For the encoder: the quantisers of one tile, for the bands that are not
/// frame-uniform. Component modes and bytes as the plane header has them;
/// the index maps give each macroblock of the tile (raster order within the
/// tile) its lowpass and highpass set, null meaning set 0 everywhere.
struct JxrTileQuantizers {
  uint8_t modes[3];          ///< DC, lowpass, highpass: 0 uniform, 1 separate, 2 independent
  uint8_t dc[16];            ///< [component]
  uint8_t lowpass[16][16];   ///< [component][set]
  uint8_t highpass[16][16];  ///< [component][set]
  uint8_t lowpassCount, highpassCount;
  const uint8_t* lowpassIndex;
  const uint8_t* highpassIndex;
};

/// Codec state. Errors latch: the first code stays, setters do nothing,
/// getters answer 0 (or their nothing value), decoding and encoding return
/// it. Used by one thread at a time; holds no lock.
class JxrImage {
 public:
  static constexpr int kMaxComponents = 16;

  /// New image with defaults (short header, scaled, primary, all tile rows),
  /// or null when memory is short.
  static JxrImage* create();
  /// For the encoder: null for a zero size, a failed allocation, or an
  /// explicit window ({1, top, left, bottom, right}) that does not pad the
  /// size to multiples of 16. A window whose first byte is not 1 gets its
  /// margins computed and written back.
  static JxrImage* createForEncoding(uint32_t width, uint32_t height, uint8_t window[5]);
  /// Frees the alpha state, the buffers, and (primary only) the index table
  /// and the tile arrays it owns. Null is allowed.
  static void release(JxrImage* image);

  int32_t error() const { return error_; }
  /// Latches `code` unless an error is already latched; answers the latched code.
  int32_t latchError(int32_t code) { return fail(code); }
  /// The plane's adaptive entropy-coding state.
  JxrAdaptiveState& adaptive() { return adaptive_; }

  // Callbacks and user data.
  void setMacroblockCallback(JxrMacroblockCallback fn);
  void setSourceCallback(JxrMacroblockCallback fn);
  void setUserData(void* data);
  void* userData() const { return error_ ? nullptr : userData_; }
  /// Hands one finished macroblock to the macroblock callback.
  void deliverMacroblock(uint32_t column, uint32_t row, int32_t* samples);
  /// The encoder's fetch of one macroblock through the source callback.
  void fetchMacroblock(uint32_t column, uint32_t row, int32_t* samples);

  // Parameter setters.
  void setInternalColorFormat(uint32_t code, uint32_t componentCount);
  void setExternalColorFormat(uint32_t code);
  void setOutputBitDepth(uint32_t depth);
  void setBandsPresent(uint32_t bands);
  void setFrequencyMode(uint32_t on);
  void setAlphaPlane(uint32_t on);
  void setProfile(uint32_t profile);
  void setLevel(uint32_t level);
  void setLongWords(uint32_t on);
  void setTileColumns(uint32_t columns);
  void setTileRows(uint32_t rows);
  /// Keeps the caller's array of 2 x columns entries (widths, then starts),
  /// filling it with default widths when its first entry is 0. The array
  /// stays the caller's and must outlive the image.
  void setTileColumnWidths(uint32_t* widthsAndStarts);
  void setTileRowHeights(uint32_t* heightsAndStarts);
  void setTrimFlexBits(uint32_t trim);
  void setOverlapMode(uint32_t mode);
  void setHardTiling(int32_t on);
  void setPixelFormatIndex(uint32_t index);
  void setUniformQuantizer(uint32_t index);
  /// One quantiser index byte per component (componentCount() bytes).
  void setQuantizers(const uint8_t* perComponent);
  void setLosslessQuantizers();
  /// For the encoder: the bands whose bit is clear in `frameUniform` (1 DC,
  /// 2 lowpass, 4 highpass) take their quantisers from one record per tile
  /// (raster order), written in the tile headers. The array stays the
  /// caller's and must outlive the image; the encode checks it.
  void setTileQuantizers(const JxrTileQuantizers* tiles, uint32_t count, uint32_t frameUniform);
  const JxrTileQuantizers* tileQuantizers(uint32_t tile) const {
    return tile < tileQuantizerCount_ ? &tileQuantizers_[tile] : nullptr;
  }
  void setSelectedTileRow(int32_t row);
  void setContainerInfo(int32_t pixelFormatIndex, uint32_t width, uint32_t height, uint32_t separateAlpha,
                        uint32_t imageBandPresence, uint32_t alphaBandPresence, uint32_t skipColorCheck);

  // Getters.
  uint32_t width() const { return error_ ? 0 : widthMinus1_ + 1; }
  uint32_t height() const { return error_ ? 0 : heightMinus1_ + 1; }
  uint32_t paddedWidth() const { return error_ ? 0 : paddedWidth_; }
  uint32_t paddedHeight() const { return error_ ? 0 : paddedHeight_; }
  uint32_t isTiled() const { return error_ ? 0 : tilingFlags_ >> 7; }
  uint32_t tileColumns() const { return error_ ? 0 : tileColumns_; }
  uint32_t tileRows() const { return error_ ? 0 : tileRows_; }
  uint32_t tileColumnWidth(uint32_t i) const;
  uint32_t tileRowHeight(uint32_t i) const;
  uint32_t hasAlphaPlane() const { return error_ ? 0 : headerFlags_ & 1; }
  uint32_t componentCount() const { return error_ ? 0 : componentCount_; }
  uint32_t outputBitDepth() const { return error_ ? 0 : outputFormat_ & 15; }

  // Checks made by decoding after the profile and level bytes; 0 or -5.
  int32_t checkProfile() const;
  int32_t checkLevel() const;

  /// Decodes the codestream of `length` bytes (which stay the caller's):
  /// headers, then every tile, handing macroblocks to the callback. Bit 0
  /// of `headerOnly` stops after the image header. 0 or a negative code
  /// (latched, except a wrong signature's -2).
  int32_t decode(const uint8_t* data, int32_t length, int headerOnly);
  /// Encodes the image from the source callback into the container's
  /// stream: 0, or a negative code (latched) with nothing appended.
  int32_t encode(JxrContainer& container);
  uint32_t indexEntryCount() const { return uint32_t(indexEntries_); }
  uint64_t indexEntry(uint32_t i) const { return i < indexEntries_ ? indexTable_[i] : 0; }
  uint8_t chromaCentringX() const { return chromaCentringX_; }
  uint8_t chromaCentringY() const { return chromaCentringY_; }
  uint8_t shiftBits() const { return shiftBits_; }
  uint8_t mantissa() const { return mantissa_; }
  uint8_t expBias() const { return expBias_; }
  int32_t hardTiling() const { return hardTiling_; }

  // Working storage, for the decoder and the encoder.
  int32_t allocatePlaneBuffers(bool spare);
  int32_t allocateImageStores(uint32_t macroblockRows);
  /// Whether a frequency-ordered plane decodes its band packets side by
  /// side, a macroblock row at a time, with no image-wide store: one tile.
  bool decodesBandsSideBySide() const;
  /// For the encoder: a table of `entries` zeroed index entries. An image
  /// encodes once, so a second table is -5; a count outside 1 to 0x0FFFFFFF
  /// or a failed allocation is -6.
  int32_t allocateIndexTable(uint64_t entries);
  /// For the encoder: where packet `i` starts; nothing past the table.
  void setIndexEntry(uint32_t i, uint64_t start) {
    if (i < indexEntries_) indexTable_[i] = start;
  }
  /// The alpha image plane's state: a copy of this primary's settings with
  /// buffers of its own, sharing the tile arrays and index table.
  JxrImage* createAlphaState();
  JxrImage* alphaState() const { return alpha_; }
  bool isPrimary() const { return primary_ != 0; }

  // Read access for the codec Parts and tests.
  uint8_t tilingFlags() const { return tilingFlags_; }
  uint8_t headerFlags() const { return headerFlags_; }
  uint8_t outputFormatByte() const { return outputFormat_; }
  uint8_t planeFlags() const { return planeFlags_; }
  uint32_t externalColorFormat() const { return externalColorFormat_; }
  uint8_t internalColorFormat() const { return internalColorFormat_; }
  uint32_t pixelFormatIndex() const { return pixelFormatIndex_; }
  uint8_t trimByte() const { return trim_; }
  uint8_t bandsSignalled() const { return bandsSignalled_; }
  uint8_t bandsCoded() const { return bandsCoded_; }
  uint8_t profile() const { return profile_; }
  uint8_t level() const { return level_; }
  int32_t selectedTileRow() const { return selectedTileRow_; }
  int32_t currentMacroblockRow() const { return currentMacroblockRow_; }
  uint16_t marginTop() const { return marginTop_; }
  uint16_t marginLeft() const { return marginLeft_; }
  uint16_t marginBottom() const { return marginBottom_; }
  uint16_t marginRight() const { return marginRight_; }
  uint8_t dcQuantizer(int c) const { return dcQuant_[c]; }
  uint8_t lpQuantizer(int c, int set) const { return lpQuant_[c][set]; }
  uint8_t hpQuantizer(int c, int set) const { return hpQuant_[c][set]; }
  uint32_t lowpassQuantizerCount() const { return numLpQps_; }
  uint32_t highpassQuantizerCount() const { return numHpQps_; }
  /// Component modes of the DC, LP and HP quantisers (0 uniform, 1 separate,
  /// 2 independent).
  uint8_t componentMode(int band) const { return componentModes_[band]; }
  uint32_t expectedWidth() const { return expectedWidth_; }
  uint32_t expectedHeight() const { return expectedHeight_; }
  uint8_t expectedAlpha() const { return expectedAlpha_; }
  uint8_t separateAlphaCodestream() const { return separateAlpha_; }
  uint32_t expectedBitDepth() const { return expectedBitDepth_; }
  uint32_t expectedColorFormat() const { return expectedColorFormat_; }
  uint8_t colorFormatUnchecked() const { return colorUnchecked_; }
  const JxrRecordArray* rowBuffer(int component, int which) const { return rows_[component][which]; }
  const JxrRecordArray* imageStore(int component, int which) const { return stores_[which][component]; }
  const int32_t* chromaBuffer(int component, int which) const { return chroma_[component][which]; }
  const int32_t* tileColumnTable(int which) const { return tileColumnTables_[which]; }

 private:
  friend struct JxrDecoding;
  friend struct JxrOutputStage;
  JxrImage() = default;
  ~JxrImage() = default;

  int32_t fail(int32_t code) {
    if (error_ == 0) error_ = code;
    return error_;
  }
  /// Tile width or height i in macroblocks, from the arrays or by default.
  uint32_t tileSize(uint32_t i, bool column) const;
  void releaseBuffers();
  uint32_t chromaSamples(int component) const;
  bool newRecordArray(JxrRecordArray** slot, uint32_t count, uint32_t samplesPerRecord);

  int32_t error_ = 0;
  uint32_t widthMinus1_ = 0, heightMinus1_ = 0;
  uint32_t paddedWidth_ = 0, paddedHeight_ = 0;
  uint8_t tilingFlags_ = 0;      ///< TILING, FREQUENCY_MODE, SPATIAL_XFRM_SUBORDINATE, INDEX_TABLE, OVERLAP
  uint8_t headerFlags_ = 0x80;   ///< SHORT_HEADER ... ALPHA_IMAGE_PLANE
  uint8_t outputFormat_ = 0;     ///< OUTPUT_CLR_FMT high nibble, OUTPUT_BITDEPTH low
  uint32_t externalColorFormat_ = 0;
  uint8_t internalColorFormat_ = 0;
  uint32_t pixelFormatIndex_ = 0;
  uint8_t trim_ = 0;
  uint8_t bandsSignalled_ = 0, bandsCoded_ = 0;
  uint8_t chromaCentringX_ = 0, chromaCentringY_ = 0;
  uint8_t componentCount_ = 0;
  int32_t hardTiling_ = 0;
  uint32_t tileRows_ = 0, tileColumns_ = 0;
  uint32_t* rowHeights_ = nullptr;     ///< First half of the row array; starts follow.
  uint32_t* columnWidths_ = nullptr;   ///< First half of the column array; starts follow.
  bool ownsTileArrays_ = false;        ///< Caller's arrays are never freed here.
  uint64_t* indexTable_ = nullptr;     ///< Owned by the primary.
  int64_t indexEntries_ = 0;
  int32_t selectedTileRow_ = -1;
  uint16_t marginTop_ = 0, marginLeft_ = 0, marginBottom_ = 0, marginRight_ = 0;
  uint8_t planeFlags_ = 1;             ///< SCALED, DC/LP/HP uniform, tile QP flags
  uint8_t shiftBits_ = 0, mantissa_ = 0, expBias_ = 0;
  uint32_t numLpQps_ = 0, numHpQps_ = 0;
  int32_t currentMacroblockRow_ = 0;
  // Buffers, owned. Per component: the spare row (encoder), four rows, and
  // two chroma blocks.
  JxrRecordArray* rows_[kMaxComponents][5] = {};
  int32_t* chroma_[kMaxComponents][2] = {};
  JxrRecordArray* stores_[2][kMaxComponents] = {};  ///< [0] frequency order, [1] tile boundary
  int32_t* tileColumnTables_[2] = {};
  // Output stage. The tile records belong to the tile loop; the work block
  // (callback buffer and conversion planes) is owned.
  JxrTileRecord* tileRecords_ = nullptr;
  int32_t* outputWork_ = nullptr;
  int32_t finishedTileColumn_ = -1;  ///< Where the row decoded last lies (spatial order).
  int32_t finishedTileRow_ = -1;
  int32_t finishedRow_ = -1;
  bool pipelineSaved_ = false;       ///< The tile-boundary store holds the pipeline rows.
  // Coding.
  uint8_t componentModes_[3] = {};  ///< DC, LP, HP
  uint8_t dcQuant_[kMaxComponents] = {};
  uint8_t lpQuant_[kMaxComponents][16] = {};
  uint8_t hpQuant_[kMaxComponents][16] = {};
  const JxrTileQuantizers* tileQuantizers_ = nullptr;  ///< The caller's, for the encoder.
  uint32_t tileQuantizerCount_ = 0;
  JxrAdaptiveState adaptive_ = {};
  // Callbacks.
  JxrMacroblockCallback macroblockCallback_ = nullptr;
  JxrMacroblockCallback sourceCallback_ = nullptr;
  void* userData_ = nullptr;
  // Alpha.
  JxrImage* alpha_ = nullptr;  ///< Owned by the primary.
  int32_t primary_ = 1;
  // Profile and container expectations.
  uint8_t profile_ = 0, level_ = 0;
  uint32_t expectedWidth_ = 0, expectedHeight_ = 0;
  uint8_t expectedAlpha_ = 0, separateAlpha_ = 0;
  uint32_t expectedBitDepth_ = 0, expectedColorFormat_ = 0;
  uint8_t colorUnchecked_ = 0;
};

}  // namespace qz
