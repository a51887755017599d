/*
 * Turns a JPEG XR codestream into macroblock records and drives their output. decode checks the
 * image header against the expectations already set in the image object, reads the plane headers,
 * has the buffers allocated, loads the index table and hands over to decodeTiles. Spatial images
 * decode the bands of a macroblock together; frequency-ordered ones go band by band through
 * image-wide stores, or with one reader per band side by side. The plane objects carry quantiser
 * and model state from call to call, so the calls must follow the order of the codestream.
 */
#include "image/jpegxr/internal/JxrDecoder.h"

#include <atomic>
#include <cstring>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/internal/JxrAlloc.h"
#include "image/jpegxr/internal/JxrFlags.h"
#include "image/jpegxr/internal/JxrMacroblock.h"
#include "image/jpegxr/internal/JxrOutput.h"
#include "image/jpegxr/internal/JxrReconstruct.h"

namespace qz {

namespace {

// The closing zero is part of the signature and is compared too, hence a byte array and not a
// string.
constexpr uint8_t kSignature[8] = {'W', 'M', 'P', 'H', 'O', 'T', 'O', 0};
// The header's two 12-bit fields can announce 4096 by 4096 tiles, which is 16777216; decodeTiles
// refuses counts above this limit before it allocates any records.
constexpr uint32_t kMaxTileRecords = 1931190;

// Counts from the byte after the one being consumed, so a partly read byte is not included. The
// result is clamped so that callers can compare it without a sign check.
int32_t bytesLeft(const JxrBitReader& reader) {
  const int32_t left = reader.size() - reader.position();
  return left > 0 ? left : 0;
}

}  // namespace

// The decoder's access to the codec object's fields.
struct JxrDecoding {
  static int32_t decode(JxrImage& im, const uint8_t* data, int32_t length, int headerOnly);
  static int32_t readImageHeader(JxrImage& im, JxrBitReader& r);
  static int32_t readPlaneHeader(JxrImage& im, JxrBitReader& r, bool isAlpha);
  static uint32_t readComponentMode(JxrImage& im, JxrBitReader& r);
  static void readQuantizerSet(JxrImage& im, JxrBitReader& r, int band, uint8_t* perComponent, size_t stride);
  static void readDcQuantizer(JxrImage& im, JxrBitReader& r);
  static void readLowpassQuantizers(JxrImage& im, JxrBitReader& r);
  static void readHighpassQuantizers(JxrImage& im, JxrBitReader& r);
  static int32_t readIndexTable(JxrImage& im, JxrBitReader& r);
  static int32_t decodeTiles(JxrImage& im, JxrBitReader& r);
  static int32_t readTileHeaders(JxrImage& im, JxrBitReader& r, JxrTileRecord& tile, JxrTileRecord* alphaTile,
                                 bool dc, bool lowpass, bool highpass);
  static void readTileDcQuantizer(JxrImage& plane, JxrBitReader& r, JxrTileRecord& tile);
  static void readTileLowpassQuantizers(JxrImage& plane, JxrBitReader& r, JxrTileRecord& tile);
  static void readTileHighpassQuantizers(JxrImage& plane, JxrBitReader& r, JxrTileRecord& tile);
  static int32_t decodeTilePacket(JxrImage& im, JxrBitReader& r, JxrTileRecord* tiles, uint32_t column,
                                  uint32_t row, int band);
  /// What decoding one macroblock of a plane works with.
  struct MacroblockWork {
    // Its value pointers lead into the records of the current row, so decoding writes the
    // coefficients in place.
    JxrMacroblockCoefficients mb;
    // Entries are null where the neighbour would lie outside the tile.
    JxrPredictorNeighbours nb[16];
    // The same sample pointers as mb.values, in the form the prediction routines take.
    int32_t* records[16];
    // True when that neighbour exists within the tile and has the lowpass index of this
    // macroblock.
    bool sameLeft, sameTop;
  };
  static int32_t outputStep(JxrImage& im, int32_t column, int32_t row, int32_t i);
  static void prepareMacroblock(JxrImage& plane, const JxrMacroblockPosition& at, uint32_t column,
                                uint32_t lowpassIndex, MacroblockWork& w);
  static void keepHighpassState(JxrImage& plane, uint32_t column, const MacroblockWork& w);
  static void restoreDcLowpass(JxrImage& plane, MacroblockWork& w);
  static int32_t readLowpassIndex(JxrImage& plane, JxrBitReader& r, uint32_t* index);
  static int32_t setHighpassIndex(JxrImage& plane, JxrBitReader& r, uint32_t lowpassIndex, uint32_t column);
  static int32_t decodeSpatialMacroblock(JxrImage& plane, JxrBitReader& r, const JxrMacroblockPosition& at,
                                         uint32_t column);
  static int32_t decodeTileSpatial(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row);
  static int32_t moveStoredRow(JxrImage& plane, uint32_t y, uint32_t first, uint32_t count, bool store);
  static int32_t storeMacroblockRow(JxrImage& plane, uint32_t y, uint32_t first, uint32_t count);
  static int32_t loadMacroblockRow(JxrImage& plane, uint32_t y, uint32_t first, uint32_t count);
  static int32_t decodeBandMacroblock(JxrImage& plane, JxrBitReader& r, const JxrMacroblockPosition& at,
                                      uint32_t column, int band, bool read);
  static int32_t decodeTileBand(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row, int band, bool read);
  static int32_t decodeTileDc(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row);
  static int32_t decodeTileLowpass(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row);
  static int32_t decodeTileHighpass(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row);
  static int32_t decodeTileFlexbits(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row);
  static int32_t finishTileWithoutFlexbits(JxrImage& im, uint32_t column, uint32_t row);
  static int32_t reconstructFrequencyImage(JxrImage& im);
  static int32_t decodeBandsSideBySide(JxrImage& im, JxrBitReader& r, JxrTileRecord* tiles);
};

// ---- Fixed fields -------------------------------------------------------------

int64_t readVlwEsc(JxrBitReader& reader) {
  // The first byte chooses the length. Up to 250 it is the high half of a 16-bit value, so 0x01
  // 0x2C gives 300; 251 announces four bytes and 252 eight. The remaining codes, 253 to 255, mean
  // 0, which fits the 0xFE that putVlw writes for zero.
  const uint32_t b = reader.readBits(8);
  if (b <= 250) return int64_t(b) << 8 | reader.readBits(8);
  if (b == 251) return reader.readBits(32);
  if (b == 252) {
    // The high half is read in a statement of its own, since C++ does not fix which operand of |
    // is evaluated first. A value with its top bit set comes out negative, which the index table
    // uses to mark a flexbits packet that was left out.
    const uint64_t high = reader.readBits(32);
    return int64_t(high << 32 | reader.readBits(32));
  }
  return 0;
}

// Reads records of 32 bits (8 + 8 + 15 + 1) until one carries the last flag. Later records replace
// earlier ones, so the last one read decides. The result is the number of bytes consumed, which
// decode subtracts from the announced length to know how much to skip.
int32_t readProfileLevelInfo(JxrImage& image, JxrBitReader& reader) {
  int32_t consumed = 0;
  uint32_t profile = image.profile(), level = image.level();
  for (;;) {
    // With less than a whole record left on a byte edge the loop ends without the last flag, and
    // the values read so far stand.
    if (bytesLeft(reader) < 4 && reader.bitsLeft() == 0) break;
    profile = reader.readBits(8);
    level = reader.readBits(8);
    reader.readBits(15);
    const uint32_t last = reader.readBit();
    consumed += 4;
    if (last) break;
  }
  image.setProfile(profile);
  image.setLevel(level);
  return consumed;
}

// One bit says whether the index is other than 0; if so, the rest holds the index minus 1. For 4
// sets two bits follow and give 1 to 4, so the result can equal the count, and callers have to
// compare it with the count before indexing.
uint32_t readQpIndex(JxrBitReader& reader, uint32_t count) {
  if (!reader.readBit()) return 0;
  static constexpr uint8_t kBits[17] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4};
  return reader.readBits(kBits[count > 16 ? 16 : count]) + 1;
}

int32_t readPlaneHeader(JxrImage& image, JxrBitReader& reader, bool isAlpha) {
  return JxrDecoding::readPlaneHeader(image, reader, isAlpha);
}

int32_t JxrImage::decode(const uint8_t* data, int32_t length, int headerOnly) {
  return JxrDecoding::decode(*this, data, length, headerOnly);
}

// ---- Image header -------------------------------------------------------------

int32_t JxrDecoding::readImageHeader(JxrImage& im, JxrBitReader& r) {
  uint8_t signature[8];
  for (auto& b : signature) b = uint8_t(r.readBits(8));
  // This refusal returns its code directly and does not go through fail, unlike the ones further
  // down.
  if (std::memcmp(signature, kSignature, 8) != 0) return kJxrBadSignature;
  r.readBits(4);
  im.hardTiling_ = int32_t(r.readBit());
  r.readBits(3);
  im.tilingFlags_ = uint8_t(r.readBits(8));
  im.headerFlags_ = uint8_t(r.readBits(8));
  im.outputFormat_ = uint8_t(r.readBits(8));
  // The high half of the byte is the colour format and the low half the depth: 0x71 is RGB with 8
  // bits.
  const uint32_t colorFormat = im.outputFormat_ >> 4;
  uint32_t depth = im.outputFormat_ & 15;
  im.externalColorFormat_ = colorFormat;
  // The two one-bit depths, 15 and 0, share one expected value, so they are compared as the same.
  // outputFormat_ keeps the original code, which readPlaneHeader looks at again.
  if (depth == 15) depth = 0;
  if (!im.colorUnchecked_ && colorFormat != im.expectedColorFormat_) return im.fail(kJxrMalformed);
  if (depth != im.expectedBitDepth_) return im.fail(kJxrMalformed);
  const uint32_t alpha = im.headerFlags_ & kAlphaPlaneFlag;
  // When alpha travels separately this stream must not hold an alpha plane. Otherwise the masked
  // flag is compared as it stands, so expectedAlpha_ has to hold the mask's value and not just any
  // non-zero number.
  if (im.separateAlpha_ ? alpha != 0 : alpha != im.expectedAlpha_) return im.fail(kJxrMalformed);

  // The short form halves the fields: 16 bits for the image size and 8 for a tile size, against 32
  // and 16.
  const bool shortHeader = im.headerFlags_ & kShortHeader;
  const uint32_t widthMinus1 = r.readBits(shortHeader ? 16 : 32);
  const uint32_t heightMinus1 = r.readBits(shortHeader ? 16 : 32);
  // The addition is done in 64 bits, so that 0xFFFFFFFF gives 2^32 and cannot wrap to 0. Tile
  // arrays that exist already mean a header was read into this object before, and a second one is
  // refused.
  if (uint64_t(widthMinus1) + 1 != im.expectedWidth_ || uint64_t(heightMinus1) + 1 != im.expectedHeight_ ||
      im.columnWidths_ || im.rowHeights_) {
    return im.fail(kJxrMalformed);
  }
  im.widthMinus1_ = widthMinus1;
  im.heightMinus1_ = heightMinus1;

  uint32_t columns = 1, rows = 1;
  if (im.tilingFlags_ & kTilingFlag) {
    columns = r.readBits(12) + 1;
    rows = r.readBits(12) + 1;
  }
  // Each array holds two runs: first the tile sizes in macroblocks, then, from index `columns` or
  // `rows` on, the tile starts. Code that needs the start of tile i reads entry tileColumns_ + i.
  im.columnWidths_ = static_cast<uint32_t*>(jxrAlloc(sizeof(uint32_t) * 2 * columns));
  im.rowHeights_ = static_cast<uint32_t*>(jxrAlloc(sizeof(uint32_t) * 2 * rows));
  im.ownsTileArrays_ = true;
  if (!im.columnWidths_ || !im.rowHeights_) return im.fail(kJxrNoMemory);
  // The counts are set once both arrays exist, so they do not describe arrays that failed to
  // allocate.
  im.tileColumns_ = columns;
  im.tileRows_ = rows;
  // Sums of up to 4096 16-bit sizes fit easily; the last size is what is left.
  int64_t columnSum = 0, rowSum = 0;
  // The size of the last tile is not in the stream. The loop condition adds to i because `columns
  // - 1` tiles are read, which is none for a single tile.
  for (uint32_t i = 0; i + 1 < columns; ++i) {
    im.columnWidths_[i] = r.readBits(shortHeader ? 8 : 16);
    im.columnWidths_[columns + i] = uint32_t(columnSum);
    columnSum += im.columnWidths_[i];
  }
  for (uint32_t i = 0; i + 1 < rows; ++i) {
    im.rowHeights_[i] = r.readBits(shortHeader ? 8 : 16);
    im.rowHeights_[rows + i] = uint32_t(rowSum);
    rowSum += im.rowHeights_[i];
  }

  const uint64_t width = uint64_t(widthMinus1) + 1, height = uint64_t(heightMinus1) + 1;
  if (im.headerFlags_ & kWindowing) {
    im.marginTop_ = uint16_t(r.readBits(6));
    im.marginLeft_ = uint16_t(r.readBits(6));
    im.marginBottom_ = uint16_t(r.readBits(6));
    im.marginRight_ = uint16_t(r.readBits(6));
  } else {
    im.marginTop_ = im.marginLeft_ = 0;
    // Pads up to the next multiple of 16: a height of 100 leaves 4 over and gets 12 rows. The
    // outer remainder turns the 16 of an exact fit such as 96 into 0.
    im.marginBottom_ = uint16_t((16 - height % 16) % 16);
    im.marginRight_ = uint16_t((16 - width % 16) % 16);
  }
  const uint64_t paddedWidth = width + im.marginLeft_ + im.marginRight_;
  const uint64_t paddedHeight = height + im.marginTop_ + im.marginBottom_;
  // The margins can push a size near 2^32 past the field's range, so the sum is formed in 64 bits
  // and tested before it is narrowed.
  if (paddedWidth > UINT32_MAX || paddedHeight > UINT32_MAX) return im.fail(kJxrMalformed);
  im.paddedWidth_ = uint32_t(paddedWidth);
  im.paddedHeight_ = uint32_t(paddedHeight);
  // May be negative when the listed tiles are wider than the image. With 4 macroblocks and tiles
  // of 3 and 2 it is -1; it is stored as unsigned here and refused by the signed check below.
  const int64_t lastColumn = int64_t(paddedWidth / 16) - columnSum;
  const int64_t lastRow = int64_t(paddedHeight / 16) - rowSum;
  im.columnWidths_[columns - 1] = uint32_t(lastColumn);
  im.columnWidths_[2 * columns - 1] = uint32_t(columnSum);
  im.rowHeights_[rows - 1] = uint32_t(lastRow);
  im.rowHeights_[2 * rows - 1] = uint32_t(rowSum);
  // Margins read from the stream need not round the size up to whole macroblocks, and the division
  // by 16 above would then have dropped the remainder.
  if (paddedWidth % 16 != 0 || paddedHeight % 16 != 0) return im.fail(kJxrMalformed);
  // Afterwards every tile lies within the image, which the row and column loops of the tile
  // decoders rely on. A tile of size 0 passes and simply has no macroblocks.
  for (uint32_t i = 0; i < rows; ++i) {
    const int32_t size = int32_t(im.rowHeights_[i]), start = int32_t(im.rowHeights_[rows + i]);
    if (size < 0 || start < 0 || int64_t(start) + size > int64_t(paddedHeight / 16)) return im.fail(kJxrMalformed);
  }
  for (uint32_t i = 0; i < columns; ++i) {
    const int32_t size = int32_t(im.columnWidths_[i]), start = int32_t(im.columnWidths_[columns + i]);
    if (size < 0 || start < 0 || int64_t(start) + size > int64_t(paddedWidth / 16)) return im.fail(kJxrMalformed);
  }
  return 0;
}

// ---- Plane header and quantisers ------------------------------------------------

// A one-component plane has no mode on the wire: uniform.
uint32_t JxrDecoding::readComponentMode(JxrImage& im, JxrBitReader& r) {
  return im.componentCount_ > 1 ? r.readBits(2) : 0;
}

// Reads one quantiser set with a byte per component, written `stride` bytes apart so that one
// routine serves the flat DC array and the two-dimensional lowpass and highpass arrays. Mode 0
// gives all components the same byte, mode 1 gives the first its own and the others a common one,
// and mode 2 gives each its own. The mode is remembered per band.
void JxrDecoding::readQuantizerSet(JxrImage& im, JxrBitReader& r, int band, uint8_t* perComponent, size_t stride) {
  const uint32_t n = im.componentCount_;
  const uint32_t mode = readComponentMode(im, r);
  im.componentModes_[band] = uint8_t(mode);
  switch (mode) {
    case 0: {
      const uint8_t q = uint8_t(r.readBits(8));
      for (uint32_t c = 0; c < n; ++c) perComponent[c * stride] = q;
      break;
    }
    case 1: {
      perComponent[0] = uint8_t(r.readBits(8));
      const uint8_t chroma = uint8_t(r.readBits(8));
      for (uint32_t c = 1; c < n; ++c) perComponent[c * stride] = chroma;
      break;
    }
    case 2:
      for (uint32_t c = 0; c < n; ++c) perComponent[c * stride] = uint8_t(r.readBits(8));
      break;
    default:
      break;  // the set keeps its bytes
  }
}

void JxrDecoding::readDcQuantizer(JxrImage& im, JxrBitReader& r) { readQuantizerSet(im, r, 0, im.dcQuant_, 1); }

// NUM_LP_QPS sets.
void JxrDecoding::readLowpassQuantizers(JxrImage& im, JxrBitReader& r) {
  // Set s of component c lies at c * 16 + s from the start of the array, hence the stride of 16
  // and the bound on s.
  for (uint32_t s = 0; s < im.numLpQps_ && s < 16; ++s) readQuantizerSet(im, r, 1, &im.lpQuant_[0][s], 16);
}

// NUM_HP_QPS sets.
void JxrDecoding::readHighpassQuantizers(JxrImage& im, JxrBitReader& r) {
  for (uint32_t s = 0; s < im.numHpQps_ && s < 16; ++s) readQuantizerSet(im, r, 2, &im.hpQuant_[0][s], 16);
}

// Reads the header of the image plane or the alpha plane into its own object: colour format, coded
// bands, chroma centring, component count, depth parameters and quantisers that hold for the whole
// plane. Bands left without such quantisers get them from the tile headers. The reader ends on a
// byte edge.
int32_t JxrDecoding::readPlaneHeader(JxrImage& im, JxrBitReader& r, bool isAlpha) {
  if (im.error_) return im.error_;
  const uint32_t format = r.readBits(3);
  const uint32_t scaled = r.readBit();
  const uint32_t bands = r.readBits(4);
  im.internalColorFormat_ = uint8_t(format);
  // The bit is put in without a shift, which works as long as kScaled is the lowest bit.
  im.planeFlags_ = uint8_t((im.planeFlags_ & ~kScaled) | scaled);
  // The band code counts what is missing: 0 has everything, 1 no flexbits, 2 no highpass either,
  // and 3 DC alone. Many tests below compare with 2 and 3 for this reason.
  im.bandsSignalled_ = im.bandsCoded_ = uint8_t(bands);
  // Cleared first because formats without subsampling do not set them, and format 2 sets the
  // horizontal one alone.
  im.chromaCentringX_ = im.chromaCentringY_ = 0;
  // An alpha plane has a single component, so no other format than 0 can be valid for it.
  if (isAlpha && format != 0) return im.fail(kJxrMalformed);
  switch (format) {
    case 0: im.componentCount_ = 1; break;
    case 1:
      im.componentCount_ = 3;
      r.readBit();
      im.chromaCentringX_ = uint8_t(r.readBits(3));
      r.readBit();
      im.chromaCentringY_ = uint8_t(r.readBits(3));
      break;
    case 2:
      im.componentCount_ = 3;
      r.readBit();
      im.chromaCentringX_ = uint8_t(r.readBits(3));
      r.readBits(4);
      break;
    case 3:
      im.componentCount_ = 3;
      r.readBits(8);
      break;
    case 4: im.componentCount_ = 4; break;
    case 6: {
      // Four bits give 1 to 15 components, while the value 15 is an escape to a 12-bit count
      // starting at 16. Both ways take 16 bits in total, because the short form skips four more.
      uint32_t count = r.readBits(4) + 1;
      if (count == 16) count = r.readBits(12) + 16;
      else r.readBits(4);
      if (count > 8) {
        // With a count of 0, loops over the components of this refused plane do nothing.
        im.componentCount_ = 0;
        return im.fail(kJxrMalformed);
      }
      im.componentCount_ = uint8_t(count);
      break;
    }
    default: return im.fail(kJxrMalformed);
  }
  // The depth decides which fields follow: 16-bit and 32-bit integer samples bring a shift, 32-bit
  // floats a mantissa length and an exponent bias, the others nothing. Taking the wrong branch
  // would misplace every bit read afterwards.
  switch (im.outputFormat_ & 15) {
    case 0: case 1: case 4: case 8: case 9: case 10: case 15: im.shiftBits_ = 0; break;
    case 2: case 3: case 6: im.shiftBits_ = uint8_t(r.readBits(8)); break;
    case 7:
      im.mantissa_ = uint8_t(r.readBits(8));
      im.expBias_ = uint8_t(r.readBits(8));
      break;
    default: return im.fail(kJxrMalformed);
  }
  // Collected in a local and stored at the end. The quantiser flags start cleared, so none
  // survives from earlier use, while kScaled, set above, is kept.
  uint8_t flags = uint8_t(im.planeFlags_ & ~(kDcUniform | kLpUniform | kHpUniform | kUseDcQp | kUseLpQp));
  // A set bit means that this DC set serves the whole plane, and readTileDcQuantizer then reads
  // nothing. The lowpass and highpass bits below work the same way.
  if (r.readBit()) {
    flags |= kDcUniform;
    readDcQuantizer(im, r);
  }
  if (bands != 3) {
    r.readBit();
    if (r.readBit()) {
      flags |= kLpUniform;
      im.numLpQps_ = 1;
      readLowpassQuantizers(im, r);
    }
    if (bands != 2) {
      r.readBit();
      if (r.readBit()) {
        flags |= kHpUniform;
        im.numHpQps_ = 1;
        readHighpassQuantizers(im, r);
      }
    }
  }
  im.planeFlags_ = flags;
  // What follows a plane header starts on a byte edge, be it the alpha plane's header or the index
  // table.
  r.alignToByte();
  return 0;
}

// ---- Index table and whole decode -------------------------------------------------

int32_t JxrDecoding::readIndexTable(JxrImage& im, JxrBitReader& r) {
  // Without a table this reads nothing, and spatial tiles are then taken one after another as they
  // lie in the stream.
  if (!(im.tilingFlags_ & kIndexTablePresent)) return 0;
  if (r.readBits(8) != 0 || r.readBits(8) != 1) return im.fail(kJxrOutOfRange);
  const int64_t tiles = int64_t(im.tileColumns_) * im.tileRows_;
  int64_t count = tiles;
  // Frequency order has an entry per tile and coded band: 6 tiles with band code 1 give 6 * 3 =
  // 18. A band code above 4 makes the count negative, and the range check below refuses it.
  if (im.tilingFlags_ & kFrequencyMode) count = im.bandsSignalled_ == 4 ? tiles * 4 : tiles * (4 - im.bandsSignalled_);
  // A table from an earlier pass would be lost if it were overwritten, so its presence is an
  // error.
  if (im.indexTable_) return im.fail(kJxrMalformed);
  if (count < 1 || count > 0x0FFFFFFF) return im.fail(kJxrNoMemory);
  // Every entry takes at least one byte: a table longer than the data is a
  // lie about the tile count, refused before anything is allocated for it.
  if (count > bytesLeft(r) + int64_t(r.bitsLeft() / 8)) return im.fail(kJxrDataEnded);
  im.indexTable_ = static_cast<uint64_t*>(jxrAlloc(sizeof(uint64_t) * size_t(count)));
  if (!im.indexTable_) return im.fail(kJxrNoMemory);
  im.indexEntries_ = count;
  // Entries are stored unsigned. A negative one becomes a huge offset, which fails the INT32_MAX
  // test unless it belongs to flexbits, where it means that the packet is absent.
  for (int64_t i = 0; i < count; ++i) im.indexTable_[i] = uint64_t(readVlwEsc(r));
  return 0;
}

// Runs the whole decode in the order in which the stream lays out its parts. Size checks come
// before the allocations they guard, so that a short file claiming a huge image is refused
// cheaply. Returns 0 or an error code.
int32_t JxrDecoding::decode(JxrImage& im, const uint8_t* data, int32_t length, int headerOnly) {
  if (im.error_) return im.error_;
  if (!data || length < 0) return im.fail(kJxrMalformed);
  JxrBitReader r(data, length);
  if (const int32_t rc = readImageHeader(im, r); rc != 0) return rc;
  // Bit 0 of headerOnly ends the work after the image header, with the sizes and tile layout
  // filled in but no plane buffers allocated.
  if (headerOnly & 1) return 0;

  if (readPlaneHeader(im, r, false) != 0) return im.error_;
  // Subsampled chroma with two overlap levels needs two macroblocks of width
  // (per tile with hard tiling); checked with the plane's own format.
  if ((im.tilingFlags_ & 3) >= 2 && (im.internalColorFormat_ == 1 || im.internalColorFormat_ == 2)) {
    if (im.paddedWidth_ < 32) return im.fail(kJxrMalformed);
    if (im.hardTiling_)
      for (uint32_t i = 0; i < im.tileColumns_; ++i)
        if (im.columnWidths_[i] < 2) return im.fail(kJxrMalformed);
  }
  // Every macroblock costs at least one bit of DC data, so a header whose
  // macroblocks outnumber the bits is refused before the buffers exist.
  const uint64_t macroblocks = uint64_t(im.paddedWidth_ / 16) * (im.paddedHeight_ / 16);
  // A file of 100 bytes may thus describe at most 800 macroblocks. The product is formed in 64
  // bits, so a long file does not overflow it.
  if (macroblocks > uint64_t(length) * 8) return im.fail(kJxrDataEnded);
  // Has to follow readPlaneHeader, which sets the colour format and the component count.
  if (im.allocatePlaneBuffers(false) != 0) return im.error_;
  if (im.headerFlags_ & kAlphaPlaneFlag) {
    JxrImage* alpha = im.createAlphaState();
    if (!alpha) return im.fail(kJxrNoMemory);
    // An error of the alpha plane is copied to the image, since callers look at the image's state.
    if (readPlaneHeader(*alpha, r, true) != 0) return im.fail(alpha->error_);
    if (alpha->allocatePlaneBuffers(false) != 0) return im.fail(alpha->error_);
  }
  if (readIndexTable(im, r) != 0) return im.error_;
  if (im.alpha_) {
    // Both objects now hold the same pointer to one table, so it must be freed once and by one of
    // them.
    im.alpha_->indexTable_ = im.indexTable_;
    im.alpha_->indexEntries_ = im.indexEntries_;
  }

  // These values stand for the checks below when the stream brings no profile records.
  im.profile_ = 111;
  im.level_ = 255;
  const int64_t subsequent = readVlwEsc(r);
  if (subsequent > 0) {
    // The announced length covers the records and whatever follows them: with 10 bytes announced
    // and one record of 4 read, 6 are skipped.
    const int64_t consumed = readProfileLevelInfo(im, r);
    // The rest is skipped, but never further than the data go.
    const int64_t skip = subsequent - consumed;
    if (skip > 0) {
      r.alignToByte();
      // seek moves the stream's own position, which runs ahead of the consumed bits. Rewinding
      // first empties the window, so the relative seek starts from the right byte.
      r.rewindToByte();
      r.seek(skip < bytesLeft(r) ? skip : bytesLeft(r), 1);
    }
  }
  if (im.checkProfile() != 0 || im.checkLevel() != 0) return im.fail(kJxrMalformed);
  r.alignToByte();
  // Sets the base for packet offsets: the entries of the index table count from this byte.
  r.rewindToByte();
  return decodeTiles(im, r);
}

// ---- Tiles -----------------------------------------------------------------------

void JxrDecoding::readTileDcQuantizer(JxrImage& plane, JxrBitReader& r, JxrTileRecord& tile) {
  // With a plane-wide set nothing is read, and dcQuant_ still holds what the plane header put
  // there.
  if (!(plane.planeFlags_ & kDcUniform)) readDcQuantizer(plane, r);
  // The plane's bytes may change with the next tile header, so the tile's record takes its own
  // copy.
  std::memcpy(tile.dc, plane.dcQuant_, sizeof tile.dc);
}

void JxrDecoding::readTileLowpassQuantizers(JxrImage& plane, JxrBitReader& r, JxrTileRecord& tile) {
  if (!(plane.planeFlags_ & kLpUniform)) {
    // A set bit makes lowpass take over the plane's current DC bytes as its one set. With a single
    // set readLowpassIndex reads no index per macroblock. Otherwise four bits give 1 to 16 sets.
    if (r.readBit()) {
      plane.planeFlags_ |= kUseDcQp;
      plane.numLpQps_ = 1;
      for (int c = 0; c < JxrImage::kMaxComponents; ++c) plane.lpQuant_[c][0] = plane.dcQuant_[c];
    } else {
      plane.planeFlags_ &= uint8_t(~kUseDcQp);
      plane.numLpQps_ = r.readBits(4) + 1;
      readLowpassQuantizers(plane, r);
    }
  }
  std::memcpy(tile.lowpass, plane.lpQuant_, sizeof tile.lowpass);
  tile.lowpassCount = uint8_t(plane.numLpQps_);
  tile.useDcQp = (plane.planeFlags_ & kUseDcQp) != 0;
}

void JxrDecoding::readTileHighpassQuantizers(JxrImage& plane, JxrBitReader& r, JxrTileRecord& tile) {
  if (!(plane.planeFlags_ & kHpUniform)) {
    // A set bit makes highpass share the lowpass sets and their number. setHighpassIndex then
    // reuses the macroblock's lowpass index and reads no bits for it, so the two counts have to
    // stay equal.
    if (r.readBit()) {
      plane.planeFlags_ |= kUseLpQp;
      plane.numHpQps_ = plane.numLpQps_;
      std::memcpy(plane.hpQuant_, plane.lpQuant_, sizeof plane.hpQuant_);
    } else {
      plane.planeFlags_ &= uint8_t(~kUseLpQp);
      plane.numHpQps_ = r.readBits(4) + 1;
      readHighpassQuantizers(plane, r);
    }
  }
  std::memcpy(tile.highpass, plane.hpQuant_, sizeof tile.highpass);
  tile.highpassCount = uint8_t(plane.numHpQps_);
  tile.useLpQp = (plane.planeFlags_ & kUseLpQp) != 0;
}

// Band by band, each for the image plane and then the alpha plane (whose
// quantisers are its own: its records follow the image's).
int32_t JxrDecoding::readTileHeaders(JxrImage& im, JxrBitReader& r, JxrTileRecord& tile, JxrTileRecord* alphaTile,
                                     bool dc, bool lowpass, bool highpass) {
  // The band code of the image plane decides for both planes which headers are present.
  const uint32_t bands = im.bandsSignalled_;
  JxrImage* alpha = alphaTile ? im.alpha_ : nullptr;
  if (dc) {
    readTileDcQuantizer(im, r, tile);
    if (alpha) readTileDcQuantizer(*alpha, r, *alphaTile);
  }
  if (lowpass && bands != 3) {
    readTileLowpassQuantizers(im, r, tile);
    if (alpha) readTileLowpassQuantizers(*alpha, r, *alphaTile);
  }
  if (highpass && bands != 2 && bands != 3) {
    readTileHighpassQuantizers(im, r, tile);
    if (alpha) readTileHighpassQuantizers(*alpha, r, *alphaTile);
  }
  // The alpha plane records errors in its own object, so they are moved to the image before the
  // result is returned.
  if (alpha && alpha->error_) return im.fail(alpha->error_);
  return im.error_;
}

// band: -1 a spatial tile, else 0 DC, 1 lowpass, 2 highpass, 3 flexbits.
int32_t JxrDecoding::decodeTilePacket(JxrImage& im, JxrBitReader& r, JxrTileRecord* tiles, uint32_t column,
                                      uint32_t row, int band) {
  uint8_t start[4];
  for (auto& b : start) b = uint8_t(r.readBits(8));
  // The start bytes are read for every packet but compared just for bands 1 to 3, and the fourth
  // is left out of the comparison.
  if (band > 0 && (start[0] != 0 || start[1] != 0 || start[2] != 1)) return kJxrOutOfRange;
  if (band == -1 || band == 3) {
    const uint32_t trim = (im.headerFlags_ & kTrimFlexbits) ? r.readBits(4) : 0;
    // The trim uses the low four bits of trim_; the high four are preserved.
    im.trim_ = uint8_t((im.trim_ & 0xF0) | trim);
    // The tile's trim holds for its alpha plane too: encoders trim its flexbits.
    if (im.alpha_) im.alpha_->trim_ = uint8_t((im.alpha_->trim_ & 0xF0) | trim);
  }
  const size_t index = size_t(row) * im.tileColumns_ + column;
  const size_t tileCount = size_t(im.tileColumns_) * im.tileRows_;
  // A spatial tile, band -1, carries the headers of all three bands in one packet, while a
  // flexbits packet has none of them.
  const bool dc = band <= 0, lowpass = band == -1 || band == 1, highpass = band == -1 || band == 2;
  if (readTileHeaders(im, r, tiles[index], im.alpha_ ? &tiles[tileCount + index] : nullptr, dc, lowpass, highpass)) {
    return im.error_;
  }
  switch (band) {
    case -1: return decodeTileSpatial(im, r, column, row);
    case 0: return decodeTileDc(im, r, column, row);
    case 1: return decodeTileLowpass(im, r, column, row);
    case 2: return decodeTileHighpass(im, r, column, row);
    default: return decodeTileFlexbits(im, r, column, row);
  }
}

// The alpha state's output step, then the image's, which turns the rows.
int32_t JxrDecoding::outputStep(JxrImage& im, int32_t column, int32_t row, int32_t i) {
  if (im.alpha_ && outputMacroblockRow(*im.alpha_, column, row, i) != 0) return im.fail(im.alpha_->error_);
  return outputMacroblockRow(im, column, row, i);
}

// The records of macroblock `column` of the current row and what its
// neighbours within the tile give for prediction.
void JxrDecoding::prepareMacroblock(JxrImage& plane, const JxrMacroblockPosition& at, uint32_t column,
                                    uint32_t lowpassIndex, MacroblockWork& w) {
  // at.mbColumn and at.mbRow count within the tile, whereas `column` counts across the image.
  // Prediction therefore stops at tile edges even though the neighbouring records exist in the row
  // buffers.
  const bool hasLeft = at.mbColumn > 0, hasTop = at.mbRow > 0;
  w = MacroblockWork{};
  for (uint32_t c = 0; c < plane.componentCount_; ++c) {
    // Slot 4 of the row buffers is the row being decoded and slot 3 the one above it.
    JxrMacroblockRecord& rec = plane.rows_[c][4]->records[column];
    w.records[c] = w.mb.values[c] = rec.samples;
    const JxrMacroblockRecord* left = hasLeft ? &plane.rows_[c][4]->records[column - 1] : nullptr;
    const JxrMacroblockRecord* top = hasTop ? &plane.rows_[c][3]->records[column] : nullptr;
    const JxrMacroblockRecord* topLeft = hasLeft && hasTop ? &plane.rows_[c][3]->records[column - 1] : nullptr;
    w.nb[c] = {left ? left->samples : nullptr, top ? top->samples : nullptr, topLeft ? topLeft->samples : nullptr};
    // -1 marks a missing neighbour and cannot be confused with an empty pattern, which is 0.
    w.mb.leftPattern[c] = left ? int32_t(left->cbp) : -1;
    w.mb.topPattern[c] = top ? int32_t(top->cbp) : -1;
    w.mb.pattern[c] = rec.cbp;
    // Looking at the first component is enough, because the lowpass index is written alike to the
    // records of all components.
    if (c == 0) {
      w.sameLeft = left && left->lowpassIndex == lowpassIndex;
      w.sameTop = top && top->lowpassIndex == lowpassIndex;
    }
  }
  const JxrMacroblockRecord& first = plane.rows_[0][4]->records[column];
  // The highpass mode and model bits live in the first component's record. In frequency order the
  // flexbits step finds them here after the highpass step left them through keepHighpassState.
  w.mb.highpassMode = first.highpassMode;
  w.mb.highpassModelBits[0] = first.modelBits[0];
  w.mb.highpassModelBits[1] = first.modelBits[1];
}

void JxrDecoding::restoreDcLowpass(JxrImage& plane, MacroblockWork& w) {
  // The prediction mode chosen for DC is also needed for the chroma lowpass, so the two calls must
  // stay in this order.
  const int32_t mode =
      jxrRestoreDcLowpass(w.records, w.nb, plane.internalColorFormat_, plane.componentCount_, w.sameLeft, w.sameTop);
  jxrRestoreChromaLowpass(w.records, w.nb, plane.internalColorFormat_, mode, w.sameLeft, w.sameTop);
}

// Writes the results of highpass decoding back from the work area to the records. The patterns
// serve as left and top neighbours for later macroblocks; mode and model bits serve the flexbits
// step.
void JxrDecoding::keepHighpassState(JxrImage& plane, uint32_t column, const MacroblockWork& w) {
  JxrMacroblockRecord& first = plane.rows_[0][4]->records[column];
  first.highpassMode = uint8_t(w.mb.highpassMode);
  first.modelBits[0] = w.mb.highpassModelBits[0];
  first.modelBits[1] = w.mb.highpassModelBits[1];
  for (uint32_t c = 0; c < plane.componentCount_; ++c) plane.rows_[c][4]->records[column].cbp = w.mb.pattern[c];
}

int32_t JxrDecoding::readLowpassIndex(JxrImage& plane, JxrBitReader& r, uint32_t* index) {
  *index = 0;
  // The stream holds an index only where there is a choice: lowpass is coded, there are at least
  // two sets, and they are not borrowed from DC. Otherwise index 0 is used and no bit is consumed.
  if (plane.bandsCoded_ != 3 && plane.numLpQps_ >= 2 && !(plane.planeFlags_ & kUseDcQp)) {
    *index = readQpIndex(r, plane.numLpQps_);
    // readQpIndex can answer the count itself, which would be one past the last set.
    if (*index >= plane.numLpQps_) return plane.fail(kJxrMalformed);
  }
  return 0;
}

// Chooses the macroblock's highpass set and puts each component's quantiser byte into its record,
// where it stays with the macroblock when later tile headers change the plane's sets.
int32_t JxrDecoding::setHighpassIndex(JxrImage& plane, JxrBitReader& r, uint32_t lowpassIndex, uint32_t column) {
  uint32_t index = 0;
  if (plane.numHpQps_ >= 2) {
    index = (plane.planeFlags_ & kUseLpQp) ? lowpassIndex : readQpIndex(r, plane.numHpQps_);
    // The second limit is the number of sets that the quantiser array has room for.
    if (index >= plane.numHpQps_ || index >= 16) return plane.fail(kJxrMalformed);
  }
  // The tile's bytes, as its headers left them.
  for (uint32_t c = 0; c < plane.componentCount_; ++c)
    plane.rows_[c][4]->records[column].highpassQuant = plane.hpQuant_[c][index];
  return 0;
}

// One macroblock of one plane: quantiser indices, the bands, and the DC and
// lowpass prediction, into the current row's records (rows_[c][4]).
int32_t JxrDecoding::decodeSpatialMacroblock(JxrImage& plane, JxrBitReader& r, const JxrMacroblockPosition& at,
                                             uint32_t column) {
  if (plane.error_) return plane.error_;
  const uint32_t bands = plane.bandsCoded_, n = plane.componentCount_;
  for (uint32_t c = 0; c < n; ++c)
    if (column >= plane.rows_[c][4]->count) return plane.fail(kJxrMalformed);
  // Both indices precede the coefficients in the stream, lowpass before highpass.
  uint32_t lowpassIndex = 0;
  if (readLowpassIndex(plane, r, &lowpassIndex) != 0) return plane.error_;
  if (bands != 2 && bands != 3 && setHighpassIndex(plane, r, lowpassIndex, column) != 0) return plane.error_;
  // Stored before prediction starts, since the macroblocks to the right and below compare their
  // own index with this one.
  for (uint32_t c = 0; c < n; ++c) plane.rows_[c][4]->records[column].lowpassIndex = uint8_t(lowpassIndex);
  MacroblockWork w;
  prepareMacroblock(plane, at, column, lowpassIndex, w);
  if (decodeMacroblockDc(plane, r, at, w.mb) != 0) return plane.error_;
  if (bands != 3 && decodeMacroblockLowpass(plane, r, at, w.mb) != 0) return plane.error_;
  // Runs even when DC is the sole band, because DC is predicted from the neighbours too. It comes
  // after lowpass decoding so that both sets of values are there to be restored.
  restoreDcLowpass(plane, w);
  if (bands != 2 && bands != 3) {
    if (decodeMacroblockCbp(plane, r, at, w.mb) != 0) return plane.error_;
    // decodeBandMacroblock passes false at this place and leaves the rest of the highpass work to
    // its band 3 step.
    if (decodeMacroblockHighpass(plane, r, at, w.mb, true, bands) != 0) return plane.error_;
  }
  keepHighpassState(plane, column, w);
  return 0;
}

// Decodes a spatial tile row by row. An output step precedes each row: it turns the row buffers,
// so that slot 4 is free for the new row and the previous one is found in slot 3.
int32_t JxrDecoding::decodeTileSpatial(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row) {
  const uint32_t width = im.columnWidths_[column], firstColumn = im.columnWidths_[im.tileColumns_ + column];
  const uint32_t height = im.rowHeights_[row];
  JxrImage* planes[2] = {&im, im.alpha_};
  for (uint32_t i = 0; i < height; ++i) {
    if (outputStep(im, int32_t(column), int32_t(row), int32_t(i)) != 0) return im.error_;
    for (uint32_t j = 0; j < width; ++j) {
      const JxrMacroblockPosition at{column, row, j, i};
      // Within a macroblock the image plane's bits come first and the alpha plane's follow, so
      // this order is fixed by the stream.
      for (JxrImage* plane : planes) {
        if (!plane) continue;
        if (decodeSpatialMacroblock(*plane, r, at, firstColumn + j) != 0) return plane->error_;
      }
    }
  }
  r.alignToByte();
  // The last tile of the output drains the pipeline.
  const bool lastRow = row + 1 == im.tileRows_ || int32_t(row) == im.selectedTileRow_;
  if (column + 1 == im.tileColumns_ && lastRow)
    for (uint32_t k = 0; k < 4; ++k)
      if (outputStep(im, int32_t(column), int32_t(row), int32_t(height + k)) != 0) return im.error_;
  return 0;
}

// ---- Frequency order ----------------------------------------------------------

// Copies the current row's macroblocks [first, first + count) of image row
// y between the row buffers and the image-wide store, whole records.
int32_t JxrDecoding::moveStoredRow(JxrImage& plane, uint32_t y, uint32_t first, uint32_t count, bool store) {
  const uint32_t columns = plane.paddedWidth_ / 16;
  for (uint32_t c = 0; c < plane.componentCount_; ++c) {
    JxrRecordArray* stored = plane.stores_[0][c];
    // The store holds the whole image row after row, so row y needs (y + 1) * columns records. The
    // check covers a missing store as well as one that is too small.
    if (!stored || uint64_t(y + 1) * columns > stored->count) return plane.fail(kJxrMalformed);
    // Subsampled chroma has fewer samples per macroblock, so the amount to copy differs between
    // components.
    const uint32_t samples = plane.chromaSamples(int(c));
    for (uint32_t x = first; x < first + count && x < columns; ++x) {
      JxrMacroblockRecord& a = plane.rows_[c][4]->records[x];
      JxrMacroblockRecord& b = stored->records[size_t(y) * columns + x];
      // The first argument is the source: storing copies from the row buffer to the image-wide
      // store, loading the other way.
      if (store) copyMacroblockRecord(a, b, samples);
      else copyMacroblockRecord(b, a, samples);
    }
  }
  return 0;
}

int32_t JxrDecoding::storeMacroblockRow(JxrImage& plane, uint32_t y, uint32_t first, uint32_t count) {
  return moveStoredRow(plane, y, first, count, true);
}

int32_t JxrDecoding::loadMacroblockRow(JxrImage& plane, uint32_t y, uint32_t first, uint32_t count) {
  return moveStoredRow(plane, y, first, count, false);
}

// One macroblock of one plane in one band packet; `read` false finishes the
// highpass of a tile without a flexbits packet.
int32_t JxrDecoding::decodeBandMacroblock(JxrImage& plane, JxrBitReader& r, const JxrMacroblockPosition& at,
                                          uint32_t column, int band, bool read) {
  if (plane.error_) return plane.error_;
  const uint32_t bands = plane.bandsCoded_, n = plane.componentCount_;
  for (uint32_t c = 0; c < n; ++c)
    if (column >= plane.rows_[c][4]->count) return plane.fail(kJxrMalformed);
  // For band 0 this is whatever the record holds; band 1 replaces it, and later bands find the
  // index that band 1 stored.
  uint32_t lowpassIndex = plane.rows_[0][4]->records[column].lowpassIndex;
  if (band == 1) {
    if (readLowpassIndex(plane, r, &lowpassIndex) != 0) return plane.error_;
    for (uint32_t c = 0; c < n; ++c) plane.rows_[c][4]->records[column].lowpassIndex = uint8_t(lowpassIndex);
  }
  if (band == 2 && setHighpassIndex(plane, r, lowpassIndex, column) != 0) return plane.error_;
  MacroblockWork w;
  prepareMacroblock(plane, at, column, lowpassIndex, w);
  switch (band) {
    case 0:
      if (decodeMacroblockDc(plane, r, at, w.mb) != 0) return plane.error_;
      // With DC alone no lowpass packet will follow, so prediction has to be completed here.
      // Otherwise it waits for band 1, as doing it in both places would apply it twice.
      if (bands == 3) restoreDcLowpass(plane, w);
      return 0;
    case 1:
      if (decodeMacroblockLowpass(plane, r, at, w.mb) != 0) return plane.error_;
      restoreDcLowpass(plane, w);
      return 0;
    case 2:
      if (decodeMacroblockCbp(plane, r, at, w.mb) != 0) return plane.error_;
      // False defers what the flexbits step does, so the mode, patterns and model bits must be
      // kept for it on the next line.
      if (decodeMacroblockHighpass(plane, r, at, w.mb, false, bands) != 0) return plane.error_;
      keepHighpassState(plane, column, w);
      return 0;
    default:
      if (read) {
        if (decodeMacroblockFlexbits(plane, r, w.mb) != 0) return plane.error_;
      } else {
        // With subsampled chroma just the first component is predicted here; in the other formats
        // all of them are.
        const bool sub = plane.internalColorFormat_ == 1 || plane.internalColorFormat_ == 2;
        for (uint32_t c = 0; c < (sub ? 1 : n); ++c)
          if (predictHighpass(plane, w.mb, int(c), w.mb.highpassMode) != 0) return plane.error_;
      }
      return 0;
  }
}

// Takes one band of one tile through the row buffers. For each row the buffers are turned, the
// results of earlier bands are loaded, the macroblocks are decoded and the row is stored again.
// The row above stays in slot 3 meanwhile, which is where prediction looks for it.
int32_t JxrDecoding::decodeTileBand(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row, int band,
                                    bool read) {
  const uint32_t width = im.columnWidths_[column], firstColumn = im.columnWidths_[im.tileColumns_ + column];
  const uint32_t height = im.rowHeights_[row], firstRow = im.rowHeights_[im.tileRows_ + row];
  JxrImage* planes[2] = {im.alpha_, &im};
  for (uint32_t i = 0; i < height; ++i) {
    if (advanceMacroblockRow(im) != 0) return im.error_;
    for (JxrImage* plane : planes)
      if (plane && band > 0 && loadMacroblockRow(*plane, firstRow + i, firstColumn, width) != 0) {
        return im.fail(plane->error_);
      }
    for (uint32_t j = 0; j < width; ++j) {
      const JxrMacroblockPosition at{column, row, j, i};
      // The image plane comes before alpha here because the bits are interleaved that way. The
      // loops that merely copy rows use the other order, which makes no difference to them.
      for (JxrImage* plane : {&im, im.alpha_}) {
        if (!plane) continue;
        if (decodeBandMacroblock(*plane, r, at, firstColumn + j, band, read) != 0) return im.fail(plane->error_);
      }
    }
    for (JxrImage* plane : planes)
      if (plane && storeMacroblockRow(*plane, firstRow + i, firstColumn, width) != 0) return im.fail(plane->error_);
  }
  // Unused bits at the end of the packet are dropped. Without a packet there is nothing to align.
  if (read) r.alignToByte();
  return 0;
}

int32_t JxrDecoding::decodeTileDc(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row) {
  return decodeTileBand(im, r, column, row, 0, true);
}

int32_t JxrDecoding::decodeTileLowpass(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row) {
  return decodeTileBand(im, r, column, row, 1, true);
}

int32_t JxrDecoding::decodeTileHighpass(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row) {
  return decodeTileBand(im, r, column, row, 2, true);
}

int32_t JxrDecoding::decodeTileFlexbits(JxrImage& im, JxrBitReader& r, uint32_t column, uint32_t row) {
  return decodeTileBand(im, r, column, row, 3, true);
}

// Highpass prediction of a tile whose flexbits packet was left out; nothing is read.
int32_t JxrDecoding::finishTileWithoutFlexbits(JxrImage& im, uint32_t column, uint32_t row) {
  // An empty reader satisfies the signature; with `read` false band 3 does not touch it.
  JxrBitReader unused;
  return decodeTileBand(im, unused, column, row, 3, false);
}

// After all packets: every row from the stores through the output stage.
int32_t JxrDecoding::reconstructFrequencyImage(JxrImage& im) {
  const uint32_t height = im.paddedHeight_ / 16, columns = im.paddedWidth_ / 16;
  // The output stage lags behind decoding, so four further steps without new rows push out the
  // last ones.
  for (uint32_t y = 0; y < height + 4; ++y) {
    // The step comes before the load because it turns the row buffers, and the loaded row has to
    // land in the new slot 4. The -1 values stand for no particular tile.
    if (outputStep(im, -1, -1, int32_t(y)) != 0) return im.error_;
    if (y >= height) continue;
    for (JxrImage* plane : {im.alpha_, &im})
      if (plane && loadMacroblockRow(*plane, y, 0, columns) != 0) return im.fail(plane->error_);
  }
  return 0;
}

// A frequency-ordered image of one tile without the image-wide store: a
// reader for each band packet, and every macroblock row goes through the
// bands in turn and on to the output. Each band keeps its own adaptive
// state, tile headers and reader, and reads of a macroblock and its
// neighbours only what earlier bands gave them, so the values equal those
// of reading the packets one after another. With several tiles the packets
// follow the tiles band by band, and the store stays.
int32_t JxrDecoding::decodeBandsSideBySide(JxrImage& im, JxrBitReader& r, JxrTileRecord* tiles) {
  // Opens one reader per coded band and reads the packet headers in band order, then takes each
  // macroblock through its bands. With band code 1, for instance, bands 0 to 2 are present and
  // three readers are used.
  const uint32_t bands = im.bandsSignalled_;
  if (bands > 4) return kJxrOutOfRange;
  const int32_t selected = im.selectedTileRow_;
  if (selected > 0) return 0;  // no such tile row: nothing to output
  JxrBitReader readers[4];
  int present = 0;
  bool flexbits = false;  // a flexbits packet, as opposed to its absence
  for (int band = 0; band < 4; ++band) {
    if ((band == 1 && bands > 2) || (band == 2 && bands > 1) || (band == 3 && bands > 0)) break;
    // Set before the test for a missing flexbits packet, so band 3 still counts as present and its
    // step runs with `read` false to do the highpass prediction.
    present = band + 1;
    const uint64_t entry = uint64_t(band);  // the one tile's entries
    if (band == 3 && entry < uint64_t(im.indexEntries_) && int64_t(im.indexTable_[entry]) < 0) break;
    if (entry >= uint64_t(im.indexEntries_)) return kJxrOutOfRange;
    const uint64_t offset = im.indexTable_[entry];
    if (offset > uint64_t(INT32_MAX)) return kJxrDataEnded;
    JxrBitReader& packet = readers[band];
    // The readers look at the same caller bytes without copying them, and each has a window and
    // position of its own.
    packet.openRead(r.bytes(), r.size());
    // A seek is allowed at once here, because a freshly opened reader has no bits in its window.
    packet.seek(int64_t(r.base()) + int64_t(offset), 0);
    flexbits = band == 3;
    // The packet's start code and tile headers, as decodeTilePacket reads them.
    uint8_t start[4];
    for (auto& b : start) b = uint8_t(packet.readBits(8));
    if (band > 0 && (start[0] != 0 || start[1] != 0 || start[2] != 1)) return kJxrOutOfRange;
    if (band == 3) {
      const uint32_t trim = (im.headerFlags_ & kTrimFlexbits) ? packet.readBits(4) : 0;
      im.trim_ = uint8_t((im.trim_ & 0xF0) | trim);
      if (im.alpha_) im.alpha_->trim_ = uint8_t((im.alpha_->trim_ & 0xF0) | trim);
    }
    const bool dc = band == 0, lowpass = band == 1, highpass = band == 2;
    if (readTileHeaders(im, packet, tiles[0], im.alpha_ ? &tiles[1] : nullptr, dc, lowpass, highpass)) return im.error_;
  }
  const uint32_t height = im.paddedHeight_ / 16, width = im.paddedWidth_ / 16;
  for (uint32_t y = 0; y < height + 4; ++y) {
    if (outputStep(im, -1, -1, int32_t(y)) != 0) return im.error_;
    if (y >= height) continue;
    for (uint32_t x = 0; x < width; ++x) {
      // The image is one tile, so positions within the tile and within the image are the same.
      const JxrMacroblockPosition at{0, 0, x, y};
      for (JxrImage* plane : {&im, im.alpha_}) {
        if (!plane) continue;
        // The bands of a macroblock run in ascending order, since each builds on the records left
        // by the one before.
        for (int band = 0; band < present; ++band)
          if (decodeBandMacroblock(*plane, readers[band], at, x, band, band < 3 || flexbits) != 0) {
            return im.fail(plane->error_);
          }
      }
    }
  }
  return 0;
}

// Allocates the tile records, chooses one of three ways through the packets and releases the
// records at the end whatever the outcome. A failure in the loops is kept in rc and ends them
// through their conditions, so that control reaches the cleanup.
int32_t JxrDecoding::decodeTiles(JxrImage& im, JxrBitReader& r) {
  if (im.error_) return im.error_;
  const uint64_t tileCount = uint64_t(im.tileColumns_) * im.tileRows_;
  // A tile packet takes at least its four start bytes.
  if (tileCount > kMaxTileRecords) return im.fail(kJxrNoMemory);
  // With 100 bytes left, up to 26 tiles are accepted.
  if (tileCount > uint64_t(bytesLeft(r)) / 4 + 1) return im.fail(kJxrDataEnded);
  // The alpha plane's tile records follow the image's.
  const size_t records = size_t(tileCount) * (im.alpha_ ? 2 : 1);
  auto* tiles = static_cast<JxrTileRecord*>(jxrAlloc(sizeof(JxrTileRecord) * records));
  if (!tiles) return im.fail(kJxrNoMemory);
  // The planes point into this block during the decode only; both pointers are cleared before it
  // is freed.
  im.tileRecords_ = tiles;
  if (im.alpha_) im.alpha_->tileRecords_ = tiles + tileCount;
  int32_t rc = 0;
  const bool indexed = im.tilingFlags_ & kIndexTablePresent;
  auto seekEntry = [&](uint64_t entry) -> int32_t {
    // The test covers a table with fewer entries than the tiles call for.
    if (entry >= uint64_t(im.indexEntries_)) return kJxrOutOfRange;
    const uint64_t offset = im.indexTable_[entry];
    if (offset > uint64_t(INT32_MAX)) return kJxrDataEnded;
    // Clears the bits read ahead before the stream is moved, as they belong to the old position.
    r.reset();
    r.seekFromBase(uint32_t(offset));
    return 0;
  };
  if (im.decodesBandsSideBySide()) {
    rc = decodeBandsSideBySide(im, r, tiles);
  } else if (!(im.tilingFlags_ & kFrequencyMode)) {
    for (uint32_t row = 0; row < im.tileRows_ && rc == 0; ++row) {
      std::atomic_thread_fence(std::memory_order_seq_cst);
      const int32_t selected = im.selectedTileRow_;
      // A negative selection means that all tile rows are wanted.
      if (selected >= 0 && uint32_t(selected) != row) continue;
      for (uint32_t column = 0; column < im.tileColumns_ && rc == 0; ++column) {
        // A selected tile row finds its own tiles' entries, past the skipped rows'.
        if (indexed) rc = seekEntry(uint64_t(row) * im.tileColumns_ + column);
        if (rc == 0) rc = decodeTilePacket(im, r, tiles, column, row, -1);
      }
    }
  } else {
    // Indexed by the band code: the number of packets a tile has in frequency order.
    static constexpr int kEntriesPerTile[5] = {4, 3, 2, 1, 0};
    const uint32_t bands = im.bandsSignalled_;
    if (bands > 4) rc = kJxrOutOfRange;
    const uint32_t perTile = bands <= 4 ? uint32_t(kEntriesPerTile[bands]) : 0;
    // The bands form the outer loop, so DC is decoded for all wanted tiles before lowpass starts.
    // Between bands the results wait in the image-wide store.
    for (int band = 0; band < 4 && rc == 0; ++band) {
      if ((band == 1 && bands > 2) || (band == 2 && bands > 1) || (band == 3 && bands > 0)) break;
      for (uint32_t row = 0; row < im.tileRows_ && rc == 0; ++row) {
        const int32_t selected = im.selectedTileRow_;
        if (selected >= 0 && uint32_t(selected) != row) continue;
        for (uint32_t column = 0; column < im.tileColumns_ && rc == 0; ++column) {
          const uint64_t t = uint64_t(row) * im.tileColumns_ + column;
          // The entries of a tile lie together: with three bands per tile, band 1 of tile 2 is
          // entry 3 * 2 + 1 = 7.
          const uint64_t entry = perTile * t + uint32_t(band);
          // This test has to come before seekEntry, which would refuse the negative entry as an
          // offset out of range.
          if (band == 3 && entry < uint64_t(im.indexEntries_) && int64_t(im.indexTable_[entry]) < 0) {
            rc = finishTileWithoutFlexbits(im, column, row);
            continue;
          }
          rc = seekEntry(entry);
          if (rc == 0) rc = decodeTilePacket(im, r, tiles, column, row, band);
        }
      }
    }
    // Output starts once the last band is in, because a row is not complete before that.
    if (rc == 0) rc = reconstructFrequencyImage(im);
  }
  im.tileRecords_ = nullptr;
  if (im.alpha_) im.alpha_->tileRecords_ = nullptr;
  jxrFree(tiles);
  // Negative codes are errors and are recorded in the image; other values are reported as 0.
  return rc < 0 ? im.fail(rc) : 0;
}

}  // namespace qz
