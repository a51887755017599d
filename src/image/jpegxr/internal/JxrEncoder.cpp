#include "image/jpegxr/internal/JxrEncoder.h"

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/internal/JxrEncoderPipeline.h"
#include "image/jpegxr/internal/JxrFlags.h"
#include "image/jpegxr/internal/JxrMacroblockWriter.h"

namespace qz {

namespace {

enum : uint8_t {
  // Header flags the caller's setters own: LONG_WORD, RED_BLUE_NOT_SWAPPED,
  // PREMULTIPLIED_ALPHA, ALPHA_IMAGE_PLANE.
  kCallerHeaderFlags = 0x40 | 0x04 | 0x02 | 0x01,
};

constexpr uint32_t kYuv420 = 1, kYuv422 = 2, kYuv444 = 3, kYuvk = 4, kNComponent = 6;
constexpr uint64_t kMaxIndexEntries = 0x0FFFFFFF;

// One entry per tile, or per packet in frequency order.
uint64_t indexEntryCount(const JxrEncoderLayout& l) {
  uint64_t entries = uint64_t(l.columnWidths.size()) * l.rowHeights.size();
  if (l.frequencyOrder()) entries *= l.bands >= 4 ? 4 : 4 - l.bands;
  return entries;
}

// Tile sizes for `count` tiles over `total` macroblocks: the caller's sizes
// (or the even split) for all but the last, which takes the remainder.
bool tileTable(JxrImage& image, bool columns, uint32_t count, uint32_t total, uint32_t minimum,
               std::vector<uint32_t>* sizes, std::vector<uint32_t>* starts) {
  sizes->assign(count, 0);
  starts->assign(count, 0);
  uint64_t sum = 0;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint32_t s = columns ? image.tileColumnWidth(i) : image.tileRowHeight(i);
    if (s < minimum) return false;
    (*sizes)[i] = s;
    (*starts)[i] = uint32_t(sum);
    sum += s;
  }
  if (sum + minimum > total) return false;
  (*sizes)[count - 1] = uint32_t(total - sum);
  (*starts)[count - 1] = uint32_t(sum);
  return true;
}

// COMPONENT_MODE, written when the plane has several components; a plane of
// one component can only be uniform.
int32_t writeComponentMode(JxrImage& image, JxrBitWriter& w, uint32_t components, uint32_t mode) {
  if (components > 1) {
    w.putBits(mode, 2);
  } else if (mode != 0) {
    return image.latchError(kJxrMalformed);
  }
  return 0;
}

// One quantiser set: its component mode and the bytes the mode selects from
// `bytes` (one per component).
int32_t writeQuantizerSet(JxrImage& image, JxrBitWriter& w, uint32_t components, uint32_t mode,
                          const uint8_t* bytes) {
  if (writeComponentMode(image, w, components, mode)) return image.error();
  switch (mode) {
    case 0:
      w.putByte(bytes[0]);
      break;
    case 1:
      w.putByte(bytes[0]);
      w.putByte(bytes[1]);
      break;
    case 2:
      for (uint32_t c = 0; c < components; ++c) w.putByte(bytes[c]);
      break;
    default:
      break;
  }
  return 0;
}

// The plane a quantiser writer serves: the image plane, or the alpha plane,
// which is one uniform component with the image plane's first bytes.
struct QuantizerPlane {
  JxrImage& image;
  uint32_t components;
  bool alpha;

  uint32_t mode(int band) const { return alpha ? 0u : uint32_t(image.componentMode(band)); }
};

int32_t writeDcQuantizer(const QuantizerPlane& p, JxrBitWriter& w) {
  uint8_t bytes[JxrImage::kMaxComponents];
  for (uint32_t c = 0; c < p.components; ++c) bytes[c] = p.image.dcQuantizer(int(c));
  return writeQuantizerSet(p.image, w, p.components, p.mode(0), bytes);
}

int32_t writeLowpassQuantizers(const QuantizerPlane& p, JxrBitWriter& w) {
  const uint32_t sets = p.image.lowpassQuantizerCount();
  if (sets == 0) return p.image.latchError(kJxrMalformed);
  uint8_t bytes[JxrImage::kMaxComponents];
  for (uint32_t s = 0; s < sets && s < 16; ++s) {
    for (uint32_t c = 0; c < p.components; ++c) bytes[c] = p.image.lpQuantizer(int(c), int(s));
    if (writeQuantizerSet(p.image, w, p.components, p.mode(1), bytes)) return p.image.error();
  }
  return 0;
}

int32_t writeHighpassQuantizers(const QuantizerPlane& p, JxrBitWriter& w) {
  const uint32_t sets = p.image.highpassQuantizerCount();
  if (sets == 0) return p.image.latchError(kJxrMalformed);
  uint8_t bytes[JxrImage::kMaxComponents];
  for (uint32_t s = 0; s < sets && s < 16; ++s) {
    for (uint32_t c = 0; c < p.components; ++c) bytes[c] = p.image.hpQuantizer(int(c), int(s));
    if (writeQuantizerSet(p.image, w, p.components, p.mode(2), bytes)) return p.image.error();
  }
  return 0;
}

// A tile's record answers for every band that is not frame-uniform: a mode
// the syntax has, 1 to 16 sets, and indices within them.
bool tileQuantizersUsable(const JxrImage& image, const JxrEncoderLayout& l) {
  for (uint32_t tr = 0; tr < l.rowHeights.size(); ++tr)
    for (uint32_t tc = 0; tc < l.columnWidths.size(); ++tc) {
      const JxrTileQuantizers* q = image.tileQuantizers(l.tileIndex(tc, tr));
      if (q == nullptr) return false;
      const uint32_t macroblocks = l.columnWidths[tc] * l.rowHeights[tr];
      auto setsUsable = [&](int band, uint32_t count, const uint8_t* index) {
        if (q->modes[band] > 2 || count < 1 || count > 16) return false;
        for (uint32_t m = 0; index != nullptr && m < macroblocks; ++m)
          if (index[m] >= count) return false;
        return true;
      };
      if (!(l.frameUniform & 1) && q->modes[0] > 2) return false;
      if (!(l.frameUniform & 2) && !setsUsable(1, q->lowpassCount, q->lowpassIndex)) return false;
      if (!(l.frameUniform & 4) && !setsUsable(2, q->highpassCount, q->highpassIndex)) return false;
    }
  return true;
}

// The quantiser sets of one tile's record, for a plane of `components`
// (the alpha plane: one, uniform).
struct TileQuantizerPlane {
  const JxrTileQuantizers& q;
  uint32_t components;
  bool alpha;

  uint32_t mode(int band) const { return alpha ? 0u : q.modes[band]; }
};

const JxrTileQuantizers* tileRecordOf(JxrImage& image, const JxrEncoderLayout& l, uint32_t tc, uint32_t tr) {
  const JxrTileQuantizers* q = image.tileQuantizers(l.tileIndex(tc, tr));
  if (q == nullptr) image.latchError(kJxrMalformed);
  return q;
}

uint32_t planeComponents(const JxrImage& image, int plane) { return plane == 0 ? image.componentCount() : 1u; }

}  // namespace

int32_t writeTileDcQuantizer(JxrImage& image, const JxrEncoderLayout& l, JxrBitWriter& w, int plane, uint32_t tc,
                             uint32_t tr) {
  if (image.error() || (l.frameUniform & 1)) return image.error();
  const JxrTileQuantizers* q = tileRecordOf(image, l, tc, tr);
  if (q == nullptr) return image.error();
  const TileQuantizerPlane p{*q, planeComponents(image, plane), plane != 0};
  return writeQuantizerSet(image, w, p.components, p.mode(0), q->dc);
}

namespace {

// TILE_HEADER_LOWPASS or TILE_HEADER_HIGHPASS (`band` 1 or 2): the flag that
// takes the band before's sets (never set here), the set count and the sets.
int32_t writeTileSets(JxrImage& image, const JxrEncoderLayout& l, JxrBitWriter& w, int plane, uint32_t tc,
                      uint32_t tr, int band) {
  if (image.error() || (l.frameUniform & (1u << band))) return image.error();
  const JxrTileQuantizers* q = tileRecordOf(image, l, tc, tr);
  if (q == nullptr) return image.error();
  const uint32_t count = band == 1 ? q->lowpassCount : q->highpassCount;
  if (count < 1 || count > 16) return image.latchError(kJxrMalformed);
  const TileQuantizerPlane p{*q, planeComponents(image, plane), plane != 0};
  w.putBit(0);  // USE_DC_QP_FLAG or USE_LP_QP_FLAG: sets of its own
  w.putBits(count - 1u, 4);
  uint8_t bytes[JxrImage::kMaxComponents];
  for (uint32_t s = 0; s < count; ++s) {
    for (uint32_t c = 0; c < p.components; ++c) bytes[c] = band == 1 ? q->lowpass[c][s] : q->highpass[c][s];
    if (writeQuantizerSet(image, w, p.components, p.mode(band), bytes)) return image.error();
  }
  return 0;
}

}  // namespace

int32_t writeTileLowpassQuantizers(JxrImage& image, const JxrEncoderLayout& l, JxrBitWriter& w, int plane,
                                   uint32_t tc, uint32_t tr) {
  return writeTileSets(image, l, w, plane, tc, tr, 1);
}

int32_t writeTileHighpassQuantizers(JxrImage& image, const JxrEncoderLayout& l, JxrBitWriter& w, int plane,
                                    uint32_t tc, uint32_t tr) {
  return writeTileSets(image, l, w, plane, tc, tr, 2);
}

void jxrWriteVlwEsc(JxrBitWriter& writer, uint64_t value) {
  if (value <= 0xFAFF) {
    writer.put16(uint32_t(value));
  } else if (value <= 0xFFFFFFFFu) {
    writer.putByte(0xFB);
    writer.put32(uint32_t(value));
  } else {
    writer.putByte(0xFC);
    writer.put32(uint32_t(value >> 32));
    writer.put32(uint32_t(value));
  }
}

void finishPacket(JxrBitWriter& writer) {
  if (writer.pendingBitCount() == 8) writer.storeByte();
  writer.reset();
}

void jxrWriteTileStart(JxrBitWriter& writer) {
  writer.putByte(0x00);
  writer.putByte(0x00);
  writer.putByte(0x01);
  writer.putByte(0x00);
}

int32_t jxrDeriveEncoderLayout(JxrImage& image, JxrEncoderLayout* layout) {
  if (image.error()) return image.error();
  JxrEncoderLayout& l = *layout;
  l = JxrEncoderLayout{};
  l.hardTiling = image.hardTiling() != 0;
  // 1. Tiles: counts of 0 are 1; tiling when there is more than one.
  const uint32_t columns = image.tileColumns() ? image.tileColumns() : 1;
  const uint32_t rows = image.tileRows() ? image.tileRows() : 1;
  l.tilingFlags = uint8_t(image.tilingFlags() & ~kTilingFlag);
  if (columns > 1 || rows > 1) l.tilingFlags |= kTilingFlag;
  l.width = image.width();
  l.height = image.height();
  l.bands = image.bandsSignalled();
  l.trim = image.trimByte() & 15;
  l.outputFormat = image.outputFormatByte();
  // 2. Window: the smallest bottom and right margins that reach a multiple of 16.
  l.marginTop = image.marginTop();
  l.marginLeft = image.marginLeft();
  const uint64_t lastRow = uint64_t(l.height) - 1 + l.marginTop, lastColumn = uint64_t(l.width) - 1 + l.marginLeft;
  l.marginBottom = uint32_t(15 - lastRow % 16);
  l.marginRight = uint32_t(15 - lastColumn % 16);
  if ((lastRow | 15) + 1 > 0xFFFFFFF0u || (lastColumn | 15) + 1 > 0xFFFFFFF0u) return image.latchError(kJxrMalformed);
  l.paddedHeight = uint32_t((lastRow | 15) + 1);
  l.paddedWidth = uint32_t((lastColumn | 15) + 1);
  // 3. Colour format checks: subsampled external formats need even sizes.
  const uint32_t external = image.externalColorFormat();
  if (external == kYuv422 || external == kYuv420) {
    if ((l.width & 1) || (l.marginLeft & 1) || (l.marginRight & 1)) return image.latchError(kJxrMalformed);
  }
  if (external == kYuv420) {
    if ((l.height & 1) || (l.marginTop & 1) || (l.marginBottom & 1)) return image.latchError(kJxrMalformed);
  }
  // Bands that are not frame-uniform take their quantisers from one record
  // per tile, which must be there and hold a usable set.
  const uint8_t planeFlags = image.planeFlags();
  const bool needsLowpass = l.bands != 3, needsHighpass = l.bands != 2 && l.bands != 3;
  l.frameUniform = ((planeFlags & kDcUniform) ? 1u : 0u) | ((planeFlags & kLpUniform) || !needsLowpass ? 2u : 0u) |
                   ((planeFlags & kHpUniform) || !needsHighpass ? 4u : 0u);
  const uint32_t internal = image.internalColorFormat();
  l.scaled = (planeFlags & 1) != 0;
  const bool subsampled = internal == kYuv420 || internal == kYuv422;
  if (subsampled) {
    if (l.overlapMode() == 2 && l.paddedWidth < 32) return image.latchError(kJxrMalformed);
    if (external != internal) l.scaled = true;
  }
  // 4. Tile tables.
  const uint32_t mbColumns = l.paddedWidth / 16, mbRows = l.paddedHeight / 16;
  if (l.tiled()) {
    const uint32_t minimum = l.overlapMode() == 2 && subsampled && l.hardTiling ? 2 : 1;
    if (!tileTable(image, true, columns, mbColumns, minimum, &l.columnWidths, &l.columnStarts) ||
        !tileTable(image, false, rows, mbRows, 1, &l.rowHeights, &l.rowStarts)) {
      return image.latchError(kJxrMalformed);
    }
  } else {
    l.columnWidths = {mbColumns};
    l.columnStarts = {0};
    l.rowHeights = {mbRows};
    l.rowStarts = {0};
  }
  if (l.frameUniform != 7 && !tileQuantizersUsable(image, l)) return image.latchError(kJxrMalformed);
  // 5. Header flags: the short header when every size fits its short field.
  bool shortHeader = l.width - 1 <= 0xFFFF && l.height - 1 <= 0xFFFF;
  if (l.tiled()) {
    for (uint32_t s : l.columnWidths) shortHeader = shortHeader && s <= 255;
    for (uint32_t s : l.rowHeights) shortHeader = shortHeader && s <= 255;
  }
  l.headerFlags = uint8_t(image.headerFlags() & kCallerHeaderFlags);
  if (shortHeader) l.headerFlags |= kShortHeader;
  if (l.marginTop != 0 || l.marginLeft != 0) l.headerFlags |= kWindowing;
  if (l.bands == 0 && l.trim != 0) l.headerFlags |= kTrimFlexbits;
  // 6. Index table.
  if (l.indexTablePresent()) {
    const uint64_t entries = indexEntryCount(l);
    if (entries < 1 || entries > kMaxIndexEntries) return image.latchError(kJxrNoMemory);
    l.indexTable.assign(size_t(entries), 0);
  }
  return 0;
}

void jxrWriteImageHeader(const JxrEncoderLayout& l, JxrBitWriter& w) {
  for (char c : {'W', 'M', 'P', 'H', 'O', 'T', 'O'}) w.putByte(uint8_t(c));
  w.putByte(0);
  w.putBits(1, 4);  // codec version
  w.putBit(l.hardTiling ? 1 : 0);
  w.putBits(1, 3);  // sub-version
  w.putByte(l.tilingFlags);
  w.putByte(l.headerFlags);
  w.putByte(l.outputFormat);
  const int sizeBits = l.shortHeader() ? 16 : 32;
  w.putBits(l.width - 1, sizeBits);
  w.putBits(l.height - 1, sizeBits);
  if (l.tiled()) {
    w.putBits(uint32_t(l.columnWidths.size() - 1), 12);
    w.putBits(uint32_t(l.rowHeights.size() - 1), 12);
    const int tileBits = l.shortHeader() ? 8 : 16;
    for (size_t i = 0; i + 1 < l.columnWidths.size(); ++i) w.putBits(l.columnWidths[i], tileBits);
    for (size_t i = 0; i + 1 < l.rowHeights.size(); ++i) w.putBits(l.rowHeights[i], tileBits);
  }
  if (l.headerFlags & kWindowing) {
    w.putBits(l.marginTop, 6);
    w.putBits(l.marginLeft, 6);
    w.putBits(l.marginBottom, 6);
    w.putBits(l.marginRight, 6);
  }
}

int32_t writePlaneHeader(JxrImage& image, const JxrEncoderLayout& l, bool alphaPlane, JxrBitWriter& w) {
  if (image.error()) return image.error();
  const uint32_t internal = alphaPlane ? 0 : image.internalColorFormat();
  uint32_t components = 1;
  // 1. Format, scaling and bands.
  w.putBits(internal, 3);
  w.putBit(l.scaled ? 1 : 0);
  w.putBits(l.bands, 4);
  // 2. Per format.
  switch (internal) {
    case kYuv420:
    case kYuv422:
    case kYuv444:
      components = 3;
      w.putBits(0, 8);  // reserved bits and chroma centring
      break;
    case kYuvk:
      components = 4;
      break;
    case kNComponent:
      components = image.componentCount();
      if (components < 1 || components > 16) return image.latchError(kJxrMalformed);
      w.putBits(components - 1, 4);
      w.putBits(0, 4);
      break;
    default:
      break;
  }
  // 3. Bit-depth parameters.
  const uint32_t depth = l.outputFormat & 15;
  if (depth == 2 || depth == 3 || depth == 6) w.putByte(image.shiftBits());
  if (depth == 7) {
    w.putByte(image.mantissa());
    w.putByte(image.expBias());
  }
  // 4-5. Quantisers; the alpha plane is uniform with the image's first bytes.
  const QuantizerPlane plane{image, components, alphaPlane};
  const uint8_t flags = image.planeFlags();
  w.putBit((flags & kDcUniform) ? 1 : 0);
  if ((flags & kDcUniform) && writeDcQuantizer(plane, w)) return image.error();
  if (l.bands != 3) {
    w.putBit(0);
    w.putBit((flags & kLpUniform) ? 1 : 0);
    if ((flags & kLpUniform) && writeLowpassQuantizers(plane, w)) return image.error();
    if (l.bands != 2) {
      w.putBit(0);
      w.putBit((flags & kHpUniform) ? 1 : 0);
      if ((flags & kHpUniform) && writeHighpassQuantizers(plane, w)) return image.error();
    }
  }
  // 6. Byte alignment.
  w.markByteFull();
  return 0;
}

int writeProfileLevelInfo(const JxrImage& image, JxrBitWriter& w) {
  w.putByte(image.profile());
  w.putByte(image.level());
  w.putBits(0, 15);
  w.putBit(1);  // last record
  return 0;
}

int32_t writeQpIndex(JxrImage& image, JxrBitWriter& w, uint32_t count, uint32_t index) {
  if (image.error()) return image.error();
  if (count < 2 || count > 16 || index >= count) return image.latchError(kJxrMalformed);
  if (index == 0) {
    w.putBit(0);
    return 0;
  }
  const int bits = count <= 3 ? 1 : count <= 5 ? 2 : count <= 9 ? 3 : 4;
  w.putBit(1);
  w.putBits(index - 1, bits);
  return 0;
}

int32_t jxrWriteCodestreamHeaders(JxrImage& image, const JxrEncoderLayout& layout, JxrBitWriter& writer) {
  if (image.error()) return image.error();
  jxrWriteImageHeader(layout, writer);
  if (writePlaneHeader(image, layout, false, writer)) return image.error();
  if (layout.alphaPlane() && writePlaneHeader(image, layout, true, writer)) return image.error();
  if (!layout.indexTablePresent()) {
    jxrWriteVlwEsc(writer, 4);  // SUBSEQUENT_BYTES: the profile record
    writeProfileLevelInfo(image, writer);
    finishPacket(writer);
  }
  return 0;
}

namespace {

// The tile packets of one encode, in the order the codestream carries them,
// with the start of each packet counted from the first tile byte.
// NOTE: the reference encoder frames index-table files its own way: by
// default all tiles' DC packets first, then all lowpass ones and so on; the
// fourth start byte numbers tile and band; no profile record (SUBSEQUENT_BYTES
// is the escape 0xFF). We keep tile after tile, a zero byte and the profile
// record, which its decoder reads as well; the packets are its bytes. Each
// packet runs the pipeline over its tile's rows again (it restarts at the
// tile's first macroblock) and writes macroblock by macroblock, the image
// plane before the alpha plane.
struct TilePackets {
  TilePackets(JxrImage& i, JxrImage* a, const JxrEncoderLayout& l, JxrEncoderRows& r, JxrMacroblockWriter w)
      : image(i), alpha(a), layout(l), rows(r), writeMacroblock(w) {}

  JxrImage& image;
  JxrImage* alpha;
  const JxrEncoderLayout& layout;
  JxrEncoderRows& rows;
  JxrMacroblockWriter writeMacroblock;
  JxrBitWriter tiles;
  std::vector<uint64_t> starts;
  std::vector<JxrCodedMacroblock> row, alphaRow;

  /// Every tile, tile rows outermost.
  int32_t encodeTiles() {
    for (uint32_t tr = 0; tr < layout.rowStarts.size(); ++tr) {
      for (uint32_t tc = 0; tc < layout.columnStarts.size(); ++tc) {
        if (!layout.frequencyOrder()) {
          if (encodeTileSpatial(tc, tr)) return image.error();
          continue;
        }
        // Frequency order: DC, then lowpass unless only DC is present, then
        // highpass and its flexbits packet as the bands present allow.
        if (encodeTileDc(tc, tr)) return image.error();
        if (layout.bands <= 2 && encodeTileLowpass(tc, tr)) return image.error();
        if (layout.bands <= 1 && encodeTileHighpass(tc, tr)) return image.error();
      }
    }
    return 0;
  }

  int32_t encodeTileSpatial(uint32_t tc, uint32_t tr) {
    beginPacket();
    if (layout.trimFlexbits()) tiles.putBits(layout.trim, 4);
    if (tileHeaders(tc, tr, true, true, true)) return image.error();
    return packet(tc, tr, JxrPacketBand::Spatial, nullptr);
  }

  int32_t encodeTileDc(uint32_t tc, uint32_t tr) {
    beginPacket();
    if (tileHeaders(tc, tr, true, false, false)) return image.error();
    return packet(tc, tr, JxrPacketBand::Dc, nullptr);
  }

  int32_t encodeTileLowpass(uint32_t tc, uint32_t tr) {
    beginPacket();
    if (tileHeaders(tc, tr, false, true, false)) return image.error();
    return packet(tc, tr, JxrPacketBand::Lowpass, nullptr);
  }

  /// The highpass packet and, with every band present, its flexbits packet
  /// right after it.
  int32_t encodeTileHighpass(uint32_t tc, uint32_t tr) {
    JxrBitWriter flexbits;
    if (layout.bands == 0) {
      jxrWriteTileStart(flexbits);
      if (layout.trimFlexbits()) flexbits.putBits(layout.trim, 4);
    }
    beginPacket();
    if (tileHeaders(tc, tr, false, false, true)) return image.error();
    if (packet(tc, tr, JxrPacketBand::Highpass, layout.bands == 0 ? &flexbits : nullptr)) return image.error();
    if (layout.bands == 0) {
      flexbits.flushAligned();
      if (flexbits.writeFailed()) return image.latchError(kJxrNoMemory);
      starts.push_back(tiles.byteCount());
      for (int32_t k = 0; k < flexbits.size(); ++k) tiles.putByte(flexbits.bytes()[k]);
      tiles.flushAligned();  // stores the last byte, so the next start counts it
    }
    return 0;
  }

 private:
  void beginPacket() {
    starts.push_back(tiles.byteCount());
    jxrWriteTileStart(tiles);
  }

  // The tile headers of the bands this packet carries (those present), band
  // by band, each for the image plane and then the alpha plane.
  int32_t tileHeaders(uint32_t tc, uint32_t tr, bool dc, bool lowpass, bool highpass) {
    const bool hasLowpass = layout.bands != 3, hasHighpass = layout.bands != 2 && layout.bands != 3;
    const int planes = alpha != nullptr ? 2 : 1;
    for (int plane = 0; dc && plane < planes; ++plane)
      if (writeTileDcQuantizer(image, layout, tiles, plane, tc, tr)) return image.error();
    for (int plane = 0; lowpass && hasLowpass && plane < planes; ++plane)
      if (writeTileLowpassQuantizers(image, layout, tiles, plane, tc, tr)) return image.error();
    for (int plane = 0; highpass && hasHighpass && plane < planes; ++plane)
      if (writeTileHighpassQuantizers(image, layout, tiles, plane, tc, tr)) return image.error();
    return 0;
  }

  // A macroblock's quantiser indices ahead of its bands, where the tile has
  // several sets for a band this packet carries.
  int32_t qpIndices(uint32_t tc, uint32_t tr, uint32_t column, uint32_t row, JxrPacketBand band) {
    const JxrTileQuantizers* q = image.tileQuantizers(layout.tileIndex(tc, tr));
    if (q == nullptr) return 0;
    const bool lowpass = band == JxrPacketBand::Spatial || band == JxrPacketBand::Lowpass;
    const bool highpass = band == JxrPacketBand::Spatial || band == JxrPacketBand::Highpass;
    if (lowpass && layout.bands != 3 && !(layout.frameUniform & 2) && q->lowpassCount >= 2 &&
        writeQpIndex(image, tiles, q->lowpassCount, lowpassQpIndexOf(image, layout, tc, tr, column, row))) {
      return image.error();
    }
    if (highpass && layout.bands != 2 && layout.bands != 3 && !(layout.frameUniform & 4) && q->highpassCount >= 2 &&
        writeQpIndex(image, tiles, q->highpassCount, highpassQpIndexOf(image, layout, tc, tr, column, row))) {
      return image.error();
    }
    return 0;
  }

  int32_t packet(uint32_t tc, uint32_t tr, JxrPacketBand band, JxrBitWriter* flexbits) {
    for (uint32_t r = 0; r < layout.rowHeights[tr]; ++r) {
      if (rows.processMacroblockRow(tc, tr, r, &row, &alphaRow)) return image.error();
      const uint32_t mbRow = layout.rowStarts[tr] + r;
      for (uint32_t i = 0; i < row.size(); ++i) {
        const uint32_t mbColumn = layout.columnStarts[tc] + i;
        if (qpIndices(tc, tr, i, r, band)) return image.error();
        int32_t rc = writeMacroblock(image, tiles, flexbits, row[i], band, mbColumn, mbRow);
        if (rc == 0 && alpha != nullptr) {
          if (qpIndices(tc, tr, i, r, band)) return image.error();
          rc = writeMacroblock(*alpha, tiles, flexbits, alphaRow[i], band, mbColumn, mbRow);
        }
        if (rc != 0) return image.latchError(rc);
      }
    }
    tiles.flushAligned();
    return 0;
  }
};

}  // namespace

int32_t jxrEncodeWith(JxrImage& image, JxrContainer& container, JxrMacroblockWriter writeMacroblock) {
  if (image.error()) return image.error();
  // 1. Layout, planes and pipeline.
  JxrEncoderLayout layout;
  if (jxrDeriveEncoderLayout(image, &layout)) return image.error();
  if (writeMacroblock == nullptr) return image.latchError(kJxrMalformed);
  // An image encodes once: the index table it keeps refuses a second encode
  // before anything is written.
  if (image.allocateIndexTable(indexEntryCount(layout))) return image.error();
  JxrImage* alpha = nullptr;
  if (layout.alphaPlane()) {
    // The alpha plane: one YONLY component with its own adaptive state.
    alpha = image.createAlphaState();
    if (alpha == nullptr) return image.latchError(kJxrNoMemory);
    alpha->setInternalColorFormat(0, 1);
  }
  JxrEncoderRows rows(image, layout, alpha);
  if (image.error()) return image.error();
  // 2. The tile packets.
  TilePackets packets(image, alpha, layout, rows, writeMacroblock);
  if (packets.encodeTiles()) return image.error();
  JxrBitWriter& tiles = packets.tiles;
  const std::vector<uint64_t>& starts = packets.starts;
  // 3. Headers; with an index table, the packet starts before the profile.
  //    One writer without restarts, so its count is every byte it took.
  JxrBitWriter writer;
  jxrWriteImageHeader(layout, writer);
  if (writePlaneHeader(image, layout, false, writer)) return image.error();
  if (alpha != nullptr && writePlaneHeader(image, layout, true, writer)) return image.error();
  if (layout.indexTablePresent()) {
    // NOTE: with bands present 4 the table has four entries per tile but
    // only the DC packet is written; the rest stay 0.
    if (starts.size() > layout.indexTable.size()) return image.latchError(kJxrMalformed);
    std::copy(starts.begin(), starts.end(), layout.indexTable.begin());
    for (size_t i = 0; i < layout.indexTable.size(); ++i)
      image.setIndexEntry(uint32_t(i), uint64_t(layout.indexTable[i]));
    writer.putByte(0x00);  // INDEX_TABLE_STARTCODE
    writer.putByte(0x01);
    for (int64_t start : layout.indexTable) jxrWriteVlwEsc(writer, uint64_t(start));
  }
  jxrWriteVlwEsc(writer, 4);  // SUBSEQUENT_BYTES: the profile record
  writeProfileLevelInfo(image, writer);
  writer.flushAligned();
  // 4. Append. A writer that lost a byte (memory ran out while it grew) is
  //    an error, never a success.
  const int32_t headSize = writer.size(), tileSize = tiles.size();
  if (headSize <= 0 || tileSize <= 0 || writer.writeFailed() || tiles.writeFailed()) {
    return image.latchError(kJxrNoMemory);
  }
  // One append of the whole codestream, which the stream takes whole or not
  // at all, so a failure leaves nothing behind.
  if (writer.write(tiles.bytes(), tileSize) != tileSize) return image.latchError(kJxrNoMemory);
  const int32_t total = writer.size();
  if (container.stream().write(writer.bytes(), total) != total) return image.latchError(kJxrNoMemory);
  return 0;
}

int32_t JxrImage::encode(JxrContainer& container) { return jxrEncode(*this, container); }

int32_t jxrEncode(JxrImage& image, JxrContainer& container) {
  return jxrEncodeWith(image, container, &jxrWriteMacroblock);
}

}  // namespace qz
