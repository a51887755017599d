/*
 * Builds, configures and tears down the state of one image plane, and holds the checks and
 * allocations made before coding. Setters store plain fields and packed flag bytes that later
 * steps read back, so order matters: size, colour format, bands and tile counts come before the
 * tile arrays and quantisers that depend on them, and allocatePlaneBuffers comes last because it
 * sizes its storage from them. Setters and allocators report trouble through the latched error_,
 * while the profile and level checks return a code without latching it. Buffers hang off the
 * object as soon as they are made, so release can clean up after an allocation that stopped
 * halfway.
 */
#include "image/jpegxr/JxrImage.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrPixelFormats.h"
#include "image/jpegxr/internal/JxrAlloc.h"
#include "image/jpegxr/internal/JxrFlags.h"

namespace qz {

namespace {

constexpr uint32_t kMaxTiles = 4096;
// The widest image gives (2^28 - 17) / 16 + 1 = 2^24 - 1 macroblock columns. At 256 samples each,
// a row buffer then holds 2^32 - 256 samples, which still fits a 32-bit count.
constexpr uint32_t kMaxPaddedWidth = (1u << 28) - 17;
constexpr uint64_t kMaxStoreRecords = uint64_t{1} << 23;

// Writes count sizes followed by count starts, so the array needs 2 x count entries. The last tile
// takes the remainder: 10 macroblocks in 3 tiles give sizes 3, 3, 4 and starts 0, 3, 6. The split
// must stay the same as the one tileSize computes when there is no array.
void fillDefaultSizes(uint32_t* sizesAndStarts, uint32_t count, uint32_t macroblocks) {
  uint32_t start = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = i + 1 < count ? macroblocks / count : macroblocks - start;
    sizesAndStarts[i] = size;
    sizesAndStarts[count + i] = start;
    start += size;
  }
}

// Takes the pointer by reference and clears it, so the slot that held the array can be freed again
// or refilled. The blocks go before the struct that points to them.
void freeRecordArray(JxrRecordArray*& array) {
  if (!array) return;
  jxrFree(array->sampleBlock);
  jxrFree(array->predictorBlock);
  jxrFree(array->records);
  jxrFree(array);
  array = nullptr;
}

}  // namespace

// ---- Creation and release ---------------------------------------------------

JxrImage* JxrImage::create() {
  // The object lives in jxrAlloc memory through placement new, so it must end with an explicit
  // destructor call and jxrFree, as release does, and never with delete.
  void* memory = jxrAlloc(sizeof(JxrImage));
  return memory ? new (memory) JxrImage() : nullptr;
}

JxrImage* JxrImage::createForEncoding(uint32_t width, uint32_t height, uint8_t window[5]) {
  if (width == 0 || height == 0 || !window) return nullptr;
  if (window[0] != 1) {
    window[1] = 0;
    window[2] = 0;
    // The outer modulo turns a margin of 16 into 0 for sizes that already fit: a height of 96 gets
    // 0, while 100 gets (16 - 4) % 16 = 12 and pads to 112.
    window[3] = uint8_t((16 - height % 16) % 16);
    window[4] = uint8_t((16 - width % 16) % 16);
  } else if ((uint64_t(width) + window[2] + window[4]) % 16 != 0 || (uint64_t(height) + window[1] + window[3]) % 16 != 0) {
    return nullptr;
  }
  // Summed in 64 bits because a size close to 2^32 plus its margins would wrap; such a size is
  // refused before anything is allocated.
  const uint64_t paddedWidth = uint64_t(width) + window[2] + window[4];
  const uint64_t paddedHeight = uint64_t(height) + window[1] + window[3];
  if (paddedWidth > UINT32_MAX || paddedHeight > UINT32_MAX) return nullptr;
  JxrImage* image = create();
  if (!image) return nullptr;
  image->widthMinus1_ = width - 1;
  image->heightMinus1_ = height - 1;
  image->paddedWidth_ = uint32_t(paddedWidth);
  image->paddedHeight_ = uint32_t(paddedHeight);
  image->marginTop_ = window[1];
  image->marginLeft_ = window[2];
  image->marginBottom_ = window[3];
  image->marginRight_ = window[4];
  // Starts with one quantiser set per band for the whole frame. setTileQuantizers can later clear
  // the uniform bits again.
  image->planeFlags_ = uint8_t((image->planeFlags_ | kDcUniform | kLpUniform | kHpUniform) & ~(kUseDcQp | kUseLpQp));
  image->numLpQps_ = 1;
  image->numHpQps_ = 1;
  return image;
}

// Frees what each plane owns for itself and nulls every slot, so a second call finds nothing to
// free. The index table and tile arrays are left alone because a primary and its alpha state point
// to the same ones.
void JxrImage::releaseBuffers() {
  for (int c = 0; c < kMaxComponents; ++c) {
    for (auto& row : rows_[c]) freeRecordArray(row);
    for (auto& block : chroma_[c]) {
      jxrFree(block);
      block = nullptr;
    }
    freeRecordArray(stores_[0][c]);
    freeRecordArray(stores_[1][c]);
  }
  for (auto& table : tileColumnTables_) {
    jxrFree(table);
    table = nullptr;
  }
  jxrFree(outputWork_);
  outputWork_ = nullptr;
}

void JxrImage::release(JxrImage* image) {
  if (!image) return;
  // NOTE: the alpha state goes whenever it exists, flag or not, so that
  // clearing the alpha flag after the state was made cannot leak it.
  if (image->alpha_) {
    // The alpha state gets only its own buffers freed here; the arrays it shares are freed once,
    // through the primary below.
    JxrImage* alpha = image->alpha_;
    image->alpha_ = nullptr;
    alpha->releaseBuffers();
    alpha->~JxrImage();
    jxrFree(alpha);
  }
  image->releaseBuffers();
  // An alpha state holds copies of these pointers, so freeing them for anything but the primary
  // would free them twice.
  if (image->primary_) {
    jxrFree(image->indexTable_);
    if (image->ownsTileArrays_) {
      jxrFree(image->columnWidths_);
      jxrFree(image->rowHeights_);
    }
  }
  image->~JxrImage();
  jxrFree(image);
}

// A second call answers the state already made. The copy is taken at this moment, so settings
// changed or an index table allocated on the primary afterwards do not reach the alpha state.
JxrImage* JxrImage::createAlphaState() {
  if (error_) return nullptr;
  if (alpha_) return alpha_;
  void* memory = jxrAlloc(sizeof(JxrImage));
  if (!memory) {
    fail(kJxrNoMemory);
    return nullptr;
  }
  JxrImage* alpha = new (memory) JxrImage(*this);
  // The copy constructor duplicated the primary's buffer pointers. They must be cleared before the
  // copy is used, or both objects would write to and free the same memory.
  std::memset(alpha->rows_, 0, sizeof alpha->rows_);
  std::memset(alpha->chroma_, 0, sizeof alpha->chroma_);
  std::memset(alpha->stores_, 0, sizeof alpha->stores_);
  std::memset(alpha->tileColumnTables_, 0, sizeof alpha->tileColumnTables_);
  alpha->outputWork_ = nullptr;
  alpha->alpha_ = nullptr;
  // Marks the copy as a borrower, so release leaves the shared index table and tile arrays to the
  // primary.
  alpha->primary_ = 0;
  alpha->ownsTileArrays_ = false;
  alpha_ = alpha;
  return alpha;
}

// ---- Callbacks --------------------------------------------------------------

void JxrImage::setMacroblockCallback(JxrMacroblockCallback fn) {
  if (!error_) macroblockCallback_ = fn;
}

void JxrImage::setSourceCallback(JxrMacroblockCallback fn) {
  if (!error_) sourceCallback_ = fn;
}

void JxrImage::setUserData(void* data) {
  if (!error_) userData_ = data;
}

void JxrImage::deliverMacroblock(uint32_t column, uint32_t row, int32_t* samples) {
  if (!error_ && macroblockCallback_) macroblockCallback_(this, column, row, samples);
}

// Without a source callback, or after an error, samples keeps whatever the caller had put there.
void JxrImage::fetchMacroblock(uint32_t column, uint32_t row, int32_t* samples) {
  if (!error_ && sourceCallback_) sourceCallback_(this, column, row, samples);
}

// ---- Setters ----------------------------------------------------------------

void JxrImage::setInternalColorFormat(uint32_t code, uint32_t componentCount) {
  if (error_) return;
  uint32_t count;
  // Codes 0 to 4 fix the component count and ignore the argument; other codes take the caller's
  // count. A count of 0 or above 15 passes here but is refused by allocatePlaneBuffers.
  switch (code) {
    case 0: count = 1; break;
    case 1: case 2: case 3: count = 3; break;
    case 4: count = 4; break;
    default: count = componentCount; break;
  }
  // Both values are tested before either is stored, since each must fit a byte; a refused call
  // leaves the old pair in place.
  if (code > 255 || count > 255) {
    fail(kJxrMalformed);
    return;
  }
  internalColorFormat_ = uint8_t(code);
  componentCount_ = uint8_t(count);
}

void JxrImage::setExternalColorFormat(uint32_t code) {
  if (error_) return;
  // Unlike the other range checks, this one does not latch an error: the image stays usable and
  // keeps its earlier format.
  if (code > 8) {
    std::fprintf(stderr, "Unsupported external color format (%d)! \n", int(code));
    return;
  }
  externalColorFormat_ = code;
  // The nibble is not cleared first: this is set once on a fresh object.
  if (code != 0) outputFormat_ = uint8_t(outputFormat_ | code << 4);
}

void JxrImage::setOutputBitDepth(uint32_t depth) {
  // Replaces only the low nibble, so the colour format in the high nibble survives. Depths are
  // masked rather than refused.
  if (!error_) outputFormat_ = uint8_t((outputFormat_ & 0xF0) | (depth & 15));
}

// Call this before the quantiser setters, because they read bandsSignalled_ to decide the scaled
// flag.
void JxrImage::setBandsPresent(uint32_t bands) {
  if (error_) return;
  bandsSignalled_ = uint8_t(bands);
  bandsCoded_ = uint8_t(bands);
}

void JxrImage::setFrequencyMode(uint32_t on) {
  if (error_) return;
  if (on > 1) {
    fail(kJxrMalformed);
    return;
  }
  // Frequency order brings the index table flag with it. Switching the mode off leaves that flag
  // set, as several tiles also raise it.
  if (on) tilingFlags_ |= kFrequencyMode | kIndexTablePresent;
  else tilingFlags_ &= uint8_t(~kFrequencyMode);
}

void JxrImage::setAlphaPlane(uint32_t on) {
  if (error_) return;
  if (on > 1) {
    fail(kJxrMalformed);
    return;
  }
  // on is 0 or 1 here, so it can be merged directly as bit 0, the bit hasAlphaPlane reads. This
  // sets the flag alone; the alpha state itself comes from createAlphaState.
  headerFlags_ = uint8_t((headerFlags_ & ~kAlphaPlaneFlag) | on);
}

void JxrImage::setProfile(uint32_t profile) {
  if (error_) return;
  if (profile > 255) fail(kJxrMalformed);
  else profile_ = uint8_t(profile);
}

void JxrImage::setLevel(uint32_t level) {
  if (error_) return;
  if (level > 255) fail(kJxrMalformed);
  else level_ = uint8_t(level);
}

void JxrImage::setLongWords(uint32_t on) {
  if (error_) return;
  if (on > 1) {
    fail(kJxrMalformed);
    return;
  }
  headerFlags_ = uint8_t(on ? headerFlags_ | kLongWordFlag : headerFlags_ & ~kLongWordFlag);
}

void JxrImage::setTileColumns(uint32_t columns) {
  if (error_) return;
  if (columns < 1 || columns > kMaxTiles) {
    fail(kJxrMalformed);
    return;
  }
  tileColumns_ = columns;
  // One column raises no flags but does not clear them either, since tile rows or frequency order
  // may have set them.
  if (columns > 1) tilingFlags_ |= kTilingFlag | kIndexTablePresent;
}

void JxrImage::setTileRows(uint32_t rows) {
  if (error_) return;
  if (rows < 1 || rows > kMaxTiles) {
    fail(kJxrMalformed);
    return;
  }
  tileRows_ = rows;
  if (rows > 1) tilingFlags_ |= kTilingFlag | kIndexTablePresent;
}

void JxrImage::setTileColumnWidths(uint32_t* widthsAndStarts) {
  if (error_) return;
  if (!widthsAndStarts) {
    fail(kJxrMalformed);
    return;
  }
  if (ownsTileArrays_) jxrFree(columnWidths_);
  columnWidths_ = widthsAndStarts;
  // A first entry of 0 asks for the default split. The column count and padded width must already
  // be set, because they decide how many entries are written and what they add up to.
  if (widthsAndStarts[0] == 0) fillDefaultSizes(widthsAndStarts, tileColumns_, paddedWidth_ / 16);
}

void JxrImage::setTileRowHeights(uint32_t* heightsAndStarts) {
  if (error_) return;
  if (!heightsAndStarts) {
    fail(kJxrMalformed);
    return;
  }
  if (ownsTileArrays_) jxrFree(rowHeights_);
  rowHeights_ = heightsAndStarts;
  // Same rule as for columns: the row count and padded height must be set first.
  if (heightsAndStarts[0] == 0) fillDefaultSizes(heightsAndStarts, tileRows_, paddedHeight_ / 16);
}

void JxrImage::setTrimFlexBits(uint32_t trim) {
  if (error_) return;
  // The trim value shares its byte with a high nibble that must be kept.
  if (trim > 15) fail(kJxrMalformed);
  else trim_ = uint8_t((trim_ & 0xF0) | trim);
}

void JxrImage::setOverlapMode(uint32_t mode) {
  if (error_) return;
  if (mode > 3) fail(kJxrMalformed);
  else tilingFlags_ = uint8_t((tilingFlags_ & ~3) | mode);
}

void JxrImage::setHardTiling(int32_t on) {
  if (!error_) hardTiling_ = on;
}

void JxrImage::setPixelFormatIndex(uint32_t index) {
  if (!error_) pixelFormatIndex_ = index;
}

void JxrImage::setUniformQuantizer(uint32_t index) {
  if (error_) return;
  const uint8_t q = uint8_t(index);
  componentModes_[0] = componentModes_[1] = componentModes_[2] = 0;
  // Fills all 16 components instead of componentCount_, so the colour format may be set before or
  // after this call.
  for (int c = 0; c < kMaxComponents; ++c) {
    dcQuant_[c] = q;
    lpQuant_[c][0] = q;
    hpQuant_[c][0] = q;
  }
  numLpQps_ = numHpQps_ = 1;
  // The scaled flag is cleared only when the index is 0 and bandsSignalled_ is 0 as well.
  const bool scaled = q != 0 || bandsSignalled_ != 0;
  planeFlags_ = uint8_t((planeFlags_ & ~kScaled) | kDcUniform | kLpUniform | kHpUniform | (scaled ? kScaled : 0));
}

void JxrImage::setQuantizers(const uint8_t* perComponent) {
  if (error_) return;
  // The colour format must be set first, since componentCount_ decides how many bytes are read.
  // Null is accepted only when there are none to read.
  if (!perComponent && componentCount_ > 0) {
    fail(kJxrMalformed);
    return;
  }
  const uint8_t mode = componentCount_ > 1 ? 2 : 0;
  componentModes_[0] = componentModes_[1] = componentModes_[2] = mode;
  bool anyNonZero = false;
  // componentCount_ can be as high as 255, so the second bound keeps the writes inside the
  // 16-entry arrays.
  for (int c = 0; c < componentCount_ && c < kMaxComponents; ++c) {
    dcQuant_[c] = lpQuant_[c][0] = hpQuant_[c][0] = perComponent[c];
    anyNonZero |= perComponent[c] != 0;
  }
  numLpQps_ = numHpQps_ = 1;
  const bool scaled = bandsSignalled_ != 0 || anyNonZero;
  planeFlags_ = uint8_t((planeFlags_ & ~kScaled) | kDcUniform | kLpUniform | kHpUniform | (scaled ? kScaled : 0));
}

void JxrImage::setLosslessQuantizers() {
  if (error_) return;
  const uint8_t zeros[kMaxComponents] = {};
  // setQuantizers writes the zero indices, the set counts and the scaled flag; the lines after it
  // only adjust the modes. Three components change from independent (2) to separate (1), while
  // four, for example, stay at 2.
  setQuantizers(zeros);
  if (componentCount_ == 1) componentModes_[0] = componentModes_[1] = componentModes_[2] = 0;
  if (componentCount_ == 3) componentModes_[0] = componentModes_[1] = componentModes_[2] = 1;
}

void JxrImage::setTileQuantizers(const JxrTileQuantizers* tiles, uint32_t count, uint32_t frameUniform) {
  if (error_) return;
  // The pointer and the count must agree: null with 0 tiles, or an array with at least one.
  // frameUniform has three band bits, so 7 is its largest value.
  if ((tiles == nullptr) != (count == 0) || frameUniform > 7) {
    fail(kJxrMalformed);
    return;
  }
  tileQuantizers_ = tiles;
  tileQuantizerCount_ = count;
  // The scaled flag is carried over and can only be added below, so a choice made by an earlier
  // frame-wide setter is not undone. The records are scanned now and must be filled in before the
  // call.
  uint8_t flags = uint8_t(planeFlags_ & ~(kDcUniform | kLpUniform | kHpUniform));
  if (frameUniform & 1) flags |= kDcUniform;
  if (frameUniform & 2) flags |= kLpUniform;
  if (frameUniform & 4) flags |= kHpUniform;
  // Scaled as soon as any band of any tile quantises.
  const int components = componentCount_ > 0 ? componentCount_ : 1;
  for (uint32_t t = 0; t < count; ++t) {
    const JxrTileQuantizers& q = tiles[t];
    for (int c = 0; c < components && c < kMaxComponents; ++c) {
      if (!(frameUniform & 1) && q.dc[c] != 0) flags |= kScaled;
      for (int k = 0; k < 16; ++k) {
        // Sets beyond the tile's own count are ignored, and so are bands marked frame-uniform,
        // whose values come from the plane instead.
        if (!(frameUniform & 2) && k < q.lowpassCount && q.lowpass[c][k] != 0) flags |= kScaled;
        if (!(frameUniform & 4) && k < q.highpassCount && q.highpass[c][k] != 0) flags |= kScaled;
      }
    }
  }
  planeFlags_ = flags;
}

void JxrImage::setSelectedTileRow(int32_t row) {
  if (!error_) selectedTileRow_ = row;
}

void JxrImage::setContainerInfo(int32_t pixelFormatIndex, uint32_t width, uint32_t height, uint32_t separateAlpha,
                                uint32_t /*imageBandPresence*/, uint32_t /*alphaBandPresence*/,
                                uint32_t skipColorCheck) {
  if (error_) return;
  // Looked up before anything is stored, so an unknown format latches the error and leaves the
  // expectations untouched. The two band presence arguments are not used.
  const JxrPixelFormat* format = jxrPixelFormat(pixelFormatIndex);
  if (!format) {
    fail(kJxrMalformed);
    return;
  }
  expectedWidth_ = width;
  expectedHeight_ = height;
  separateAlpha_ = separateAlpha != 0;
  colorUnchecked_ = skipColorCheck != 0;
  expectedColorFormat_ = format->colorFormat;
  expectedBitDepth_ = format->bitDepth;
  expectedAlpha_ = format->alpha;
}

// ---- Getters ----------------------------------------------------------------

uint32_t JxrImage::tileSize(uint32_t i, bool column) const {
  const uint32_t count = column ? tileColumns_ : tileRows_;
  const uint32_t* array = column ? columnWidths_ : rowHeights_;
  const uint32_t macroblocks = (column ? paddedWidth_ : paddedHeight_) / 16;
  // Index count itself is let through and handled below. The zero test also protects the divisions
  // by count.
  if (count == 0 || i > count) return 0;
  if (!array) {
    // No array given: the default split.
    if (i == count) return 0;
    // Matches fillDefaultSizes: 10 macroblocks in 3 tiles give 3, 3 and 10 - 2 x 3 = 4.
    return i + 1 < count ? macroblocks / count : macroblocks - (count - 1) * (macroblocks / count);
  }
  if (i < count) return array[i];
  // For i equal to count, answers the distance from the last tile's start to the image edge, or 0
  // if that start lies at or beyond the edge, where the subtraction would wrap.
  const uint32_t lastStart = array[count + count - 1];
  return macroblocks > lastStart ? macroblocks - lastStart : 0;
}

uint32_t JxrImage::tileColumnWidth(uint32_t i) const { return error_ ? 0 : tileSize(i, true); }
uint32_t JxrImage::tileRowHeight(uint32_t i) const { return error_ ? 0 : tileSize(i, false); }

// ---- Profile and level ------------------------------------------------------

int32_t JxrImage::checkProfile() const {
  const uint32_t depth = outputFormat_ & 15;
  // Shared by the profiles below 56: external formats other than 0 and 7 are out, and so are depth
  // codes 4, 6 and 7.
  const bool restricted = (externalColorFormat_ != 0 && externalColorFormat_ != 7) || depth == 4 || depth == 6 ||
                          depth == 7;
  auto baseline = [&]() -> int32_t {
    if (componentCount_ != 1 && componentCount_ != 3) return kJxrMalformed;
    if (alpha_) return kJxrMalformed;
    if (restricted) return kJxrMalformed;
    return 0;
  };
  // The profile byte is read as ranges, tested from the top down: 67 to 111 accepts everything, 56
  // to 66 refuses four external formats, 45 to 55 applies the baseline rules, and anything lower
  // adds the limits at the end. Each test relies on the ones above it having returned.
  if (profile_ > 111) return kJxrMalformed;
  if (profile_ >= 67) return 0;  // Advanced
  if (profile_ >= 56) {          // Main
    const uint32_t f = externalColorFormat_;
    return f == 1 || f == 2 || f == 3 || f == 5 ? kJxrMalformed : 0;
  }
  if (profile_ >= 45) return baseline();
  // Sub-Baseline.
  if (baseline() != 0) return kJxrMalformed;
  // On top of the baseline rules, the lowest range refuses overlap mode 2, long words and depth
  // codes 2 and 3.
  if ((tilingFlags_ & 3) == 2 || (headerFlags_ & kLongWordFlag) || depth == 2 || depth == 3) return kJxrMalformed;
  return 0;
}

int32_t JxrImage::checkLevel() const {
  struct Limits {
    uint32_t tiles, size, tileSize;
    uint64_t bytes;
  };
  static constexpr Limits kLevels[] = {
      {16, 1024, 1023, 1ull << 22},   {32, 2048, 2047, 1ull << 24},   {64, 4096, 4095, 1ull << 26},
      {128, 8192, 4095, 1ull << 28},  {256, 16384, 4095, 1ull << 30}, {1024, 65536, 4095, 1ull << 32},
  };
  const uint32_t level = level_;
  if (level < 4) return kJxrMalformed;
  // Tile counts are compared as count - 1 against a limit with >=, so a limit of 16 admits exactly
  // 16 tiles. A count of 0 is held at 0 rather than wrapping.
  const uint32_t c = tileColumns_ ? tileColumns_ - 1 : 0, r = tileRows_ ? tileRows_ - 1 : 0;
  uint32_t tw = 0, th = 0;
  for (uint32_t i = 0; i < tileColumns_; ++i) tw = tw > tileSize(i, true) ? tw : tileSize(i, true);
  for (uint32_t i = 0; i < tileRows_; ++i) th = th > tileSize(i, false) ? th : tileSize(i, false);
  // Level 255 skips the table: up to 4096 tiles each way and a size that is not empty are enough.
  if (level == 255) {
    if (c >= 4096 || r >= 4096) return kJxrMalformed;
    return paddedWidth_ != 0 && paddedHeight_ != 0 ? 0 : kJxrMalformed;
  }
  // Image size in bytes.
  const uint64_t pixels = uint64_t(paddedWidth_) * paddedHeight_;
  // An alpha state counts as one more component. At level 4, a 1024 x 1024 image of three one-byte
  // components takes 3,145,728 bytes and passes, but with alpha it reaches 4,194,304, the limit
  // itself, and is refused.
  const uint64_t samples = pixels * (uint64_t(componentCount_) + (alpha_ ? 1 : 0));
  uint64_t bytes;
  switch (outputFormat_ & 15) {
    case 0: case 15: bytes = pixels / 8; break;
    case 1: bytes = samples; break;
    case 2: case 3: case 4: bytes = samples * 2; break;
    case 6: case 7: bytes = samples * 4; break;
    case 8: case 10: bytes = pixels * 2; break;
    case 9: bytes = externalColorFormat_ == 7 ? pixels * 4 : samples * 2; break;
    default: return kJxrMalformed;
  }
  int index = 0;
  // Rounds the level down to a table row: 4 to 7 use row 0, 8 to 15 row 1, and so on up to row 5
  // from 128. Level 40 passes 8, 16 and 32 and lands on row 3.
  for (uint32_t named = 8; named <= level && index < 5; named *= 2) ++index;
  const Limits& lim = kLevels[index];
  if (c >= lim.tiles || r >= lim.tiles) return kJxrMalformed;
  // Must come before the next test, where a size of 0 minus 1 would wrap to the largest value.
  if (paddedWidth_ == 0 || paddedHeight_ == 0) return kJxrMalformed;
  if (paddedWidth_ - 1 >= lim.size || paddedHeight_ - 1 >= lim.size) return kJxrMalformed;
  if (tw > lim.tileSize || th > lim.tileSize) return kJxrMalformed;
  if (bytes >= lim.bytes) return kJxrMalformed;
  return 0;
}

// ---- Working storage --------------------------------------------------------

uint32_t JxrImage::chromaSamples(int component) const {
  // Samples per record in the image-wide stores. The row buffers do not use this; they take 256
  // for every component.
  if (component == 0) return 256;
  if (internalColorFormat_ == 1) return 76;   // YUV420 chroma
  if (internalColorFormat_ == 2) return 136;  // YUV422 chroma
  return 256;
}

bool JxrImage::newRecordArray(JxrRecordArray** slot, uint32_t count, uint32_t samplesPerRecord) {
  auto* array = static_cast<JxrRecordArray*>(jxrAlloc(sizeof(JxrRecordArray)));
  if (!array) return false;
  *slot = array;  // attached at once so that release frees what was made
  array->count = count;
  // All three blocks are requested and assigned before any is tested, so a partly built array
  // holds only valid or null pointers when it is freed.
  array->records = static_cast<JxrMacroblockRecord*>(jxrAlloc(sizeof(JxrMacroblockRecord) * size_t(count)));
  array->sampleBlock = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * size_t(samplesPerRecord) * count));
  array->predictorBlock = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * 7 * size_t(count)));
  if (!array->records || !array->sampleBlock || !array->predictorBlock) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // Each record points into the shared blocks: with 76 samples per record, record 3 starts at
    // sample 228 and predictor 21. Records must therefore never be freed one by one.
    array->records[i].samples = array->sampleBlock + size_t(samplesPerRecord) * i;
    array->records[i].predictors = array->predictorBlock + size_t(7) * i;
  }
  return true;
}

int32_t JxrImage::allocatePlaneBuffers(bool spare) {
  // Works once per plane, as any existing row is refused. On failure the arrays already made stay
  // attached for release to free.
  if (error_) return error_;
  for (int c = 0; c < kMaxComponents; ++c)
    for (auto* row : rows_[c])
      if (row) return fail(kJxrMalformed);
  if (componentCount_ < 1 || componentCount_ > 15) return fail(kJxrMalformed);
  if (paddedWidth_ > kMaxPaddedWidth) return fail(kJxrMalformed);
  // One column more than the image has: a padded width of 112 gives 7 macroblocks and 8 records.
  const uint32_t columns = paddedWidth_ / 16 + 1;
  for (int c = 0; c < componentCount_; ++c) {
    // 1.-3. The spare row (encoder only) and the four rows in hand.
    for (int r = spare ? 0 : 1; r < 5; ++r)
      if (!newRecordArray(&rows_[c][r], columns, 256)) return fail(kJxrNoMemory);
    // 4. Chroma blocks of the subsampled formats.
    if (c > 0 && (internalColorFormat_ == 1 || internalColorFormat_ == 2)) {
      chroma_[c][0] = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * 16 * size_t(columns)));
      if (!chroma_[c][0]) return fail(kJxrNoMemory);
      if (internalColorFormat_ == 1) {
        chroma_[c][1] = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * 8 * size_t(columns)));
        if (!chroma_[c][1]) return fail(kJxrNoMemory);
      }
    }
  }
  if (decodesBandsSideBySide()) {
    // The row buffers suffice.
  } else if (tilingFlags_ & kFrequencyMode) {
    // Frequency order with several tiles needs a store for the whole image, while spatial order
    // below needs only the height of the tallest tile row.
    if (allocateImageStores(paddedHeight_ / 16) != 0) return error_;
  } else if (tileColumns_ > 1) {
    // Several tile columns need the stores to carry rows across them, with
    // or without an index table; one column never uses them.
    uint32_t tallest = 0;
    for (uint32_t i = 0; i < tileRows_; ++i) tallest = tallest > tileSize(i, false) ? tallest : tileSize(i, false);
    if (allocateImageStores(tallest) != 0) return error_;
    // Four records per image column, as many as there are rows in hand, to hold those rows at a
    // tile boundary.
    for (int c = 0; c < componentCount_; ++c)
      if (!newRecordArray(&stores_[1][c], 4 * (paddedWidth_ / 16), chromaSamples(c))) return fail(kJxrNoMemory);
  }
  if (tileColumns_ > 1) {
    tileColumnTables_[0] = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * 4 * size_t(tileColumns_)));
    tileColumnTables_[1] = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * 8 * size_t(tileColumns_)));
    if (!tileColumnTables_[0] || !tileColumnTables_[1]) return fail(kJxrNoMemory);
  }
  // -1 means that no row has been handled yet.
  currentMacroblockRow_ = -1;
  finishedTileColumn_ = finishedTileRow_ = finishedRow_ = -1;
  pipelineSaved_ = false;
  return 0;
}

bool JxrImage::decodesBandsSideBySide() const {
  // Both counts must be exactly 1; a plane whose tile counts were never set, and are still 0, does
  // not qualify.
  return (tilingFlags_ & kFrequencyMode) && tileColumns_ == 1 && tileRows_ == 1;
}

int32_t JxrImage::allocateIndexTable(uint64_t entries) {
  if (error_) return error_;
  if (indexTable_) return fail(kJxrMalformed);
  // The upper bound keeps the table just under 2^31 bytes: 0x0FFFFFFF entries of 8 bytes are
  // 2,147,483,640.
  if (entries < 1 || entries > 0x0FFFFFFF) return fail(kJxrNoMemory);
  indexTable_ = static_cast<uint64_t*>(jxrAlloc(sizeof(uint64_t) * size_t(entries)));
  if (!indexTable_) return fail(kJxrNoMemory);
  // Set only once the table exists, because indexEntry and setIndexEntry trust this count before
  // touching the pointer.
  indexEntries_ = int64_t(entries);
  return 0;
}

int32_t JxrImage::allocateImageStores(uint32_t macroblockRows) {
  if (error_) return error_;
  // Multiplied in 64 bits so that the limit sees the true product. 4096 columns by 2048 rows is
  // exactly 2^23 and is refused; anything below also fits the 32-bit count passed on.
  const uint64_t n = uint64_t(macroblockRows) * (paddedWidth_ / 16);
  if (n >= kMaxStoreRecords) return fail(kJxrOutOfRange);
  for (int c = 0; c < componentCount_ && c < kMaxComponents; ++c) {
    // Drops the store of an earlier call, so this can be called again for another height.
    freeRecordArray(stores_[0][c]);
    if (!newRecordArray(&stores_[0][c], uint32_t(n), chromaSamples(c))) return fail(kJxrNoMemory);
  }
  return 0;
}

}  // namespace qz
