#pragma once
// The JPEG XR encoder's outer layer: what it checks and derives from a
// configured JxrImage before writing, the image header, the plane headers of
// the image and alpha planes, the quantiser syntax, the profile record, the
// index table and the framing of tile packets. The macroblock-row pipeline
// and the macroblock coders fill the tile packets.
//
// Everything derived here lives in a JxrEncoderLayout owned by the caller of
// the writers: the codec object stays as its setters left it.

#include <cstdint>
#include <vector>

namespace qz {

class JxrBitWriter;
class JxrContainer;
class JxrImage;

/// Header fields derived from a configured image (steps before writing).
struct JxrEncoderLayout {
  uint8_t tilingFlags = 0;   ///< TILING, FREQUENCY_MODE, SPATIAL_XFRM_SUBORDINATE, INDEX_TABLE_PRESENT, OVERLAP
  uint8_t headerFlags = 0;   ///< SHORT_HEADER ... ALPHA_IMAGE_PLANE
  uint8_t outputFormat = 0;  ///< OUTPUT_CLR_FMT, OUTPUT_BITDEPTH
  bool hardTiling = false;
  bool scaled = false;       ///< SCALED_FLAG of both planes.
  uint32_t width = 0, height = 0;
  uint32_t paddedWidth = 0, paddedHeight = 0;
  uint32_t marginTop = 0, marginLeft = 0, marginBottom = 0, marginRight = 0;
  uint32_t trim = 0;         ///< TRIM_FLEXBITS
  uint32_t bands = 0;        ///< BANDS_PRESENT
  std::vector<uint32_t> columnWidths, columnStarts;  ///< In macroblocks.
  std::vector<uint32_t> rowHeights, rowStarts;
  std::vector<int64_t> indexTable;  ///< Packet starts from the first tile byte.
  /// Bands whose quantisers are the plane header's (1 DC, 2 lowpass, 4
  /// highpass); the others come from the per-tile records.
  uint32_t frameUniform = 7;

  bool tiled() const { return (tilingFlags & 0x80) != 0; }
  bool frequencyOrder() const { return (tilingFlags & 0x40) != 0; }
  bool indexTablePresent() const { return (tilingFlags & 0x04) != 0; }
  bool shortHeader() const { return (headerFlags & 0x80) != 0; }
  bool trimFlexbits() const { return (headerFlags & 0x10) != 0; }
  bool alphaPlane() const { return (headerFlags & 0x01) != 0; }
  uint32_t overlapMode() const { return tilingFlags & 3; }
  uint32_t tileIndex(uint32_t tileColumn, uint32_t tileRow) const {
    return tileRow * uint32_t(columnWidths.size()) + tileColumn;
  }
};

/// Derives the layout (tile counts, short header, window, trim, colour
/// format checks, tile tables) and sizes the index table. Answers 0, or the
/// error it latched in `image` (-5 invalid parameters, -6 no memory).
int32_t jxrDeriveEncoderLayout(JxrImage& image, JxrEncoderLayout* layout);

/// IMAGE_HEADER.
void jxrWriteImageHeader(const JxrEncoderLayout& layout, JxrBitWriter& writer);
/// IMAGE_PLANE_HEADER of the image plane, or of the alpha plane (one
/// component, YONLY) with the image plane's quantisers. 0 or -5 (latched).
int32_t writePlaneHeader(JxrImage& image, const JxrEncoderLayout& layout, bool alphaPlane, JxrBitWriter& writer);
/// PROFILE_LEVEL_INFO; answers the padding bytes to write after it (0).
int writeProfileLevelInfo(const JxrImage& image, JxrBitWriter& writer);
/// A macroblock's quantiser index among `count` sets (2-16). 0 or -5.
int32_t writeQpIndex(JxrImage& image, JxrBitWriter& writer, uint32_t count, uint32_t index);
/// The tile headers of one plane (`plane` 0 the image, 1 the alpha plane,
/// which is uniform with component 0's bytes) from its tile's record, each
/// only when its band is not frame-uniform. 0 or -5 (latched).
int32_t writeTileDcQuantizer(JxrImage& image, const JxrEncoderLayout& layout, JxrBitWriter& writer, int plane,
                             uint32_t tileColumn, uint32_t tileRow);
int32_t writeTileLowpassQuantizers(JxrImage& image, const JxrEncoderLayout& layout, JxrBitWriter& writer, int plane,
                                   uint32_t tileColumn, uint32_t tileRow);
int32_t writeTileHighpassQuantizers(JxrImage& image, const JxrEncoderLayout& layout, JxrBitWriter& writer, int plane,
                                    uint32_t tileColumn, uint32_t tileRow);
/// VLW_ESC as the decoder reads it: values up to 0xFAFF in two bytes (0
/// included), then 0xFB and four bytes, or 0xFC and eight.
void jxrWriteVlwEsc(JxrBitWriter& writer, uint64_t value);
/// Stores a pending byte and restarts the writer's byte count, so packet
/// offsets count from the next byte.
void finishPacket(JxrBitWriter& writer);
/// TILE_STARTCODE (00 00 01) and its zero byte.
void jxrWriteTileStart(JxrBitWriter& writer);

/// Writes everything in front of the first tile packet: image header,
/// plane header(s), and (without an index table) SUBSEQUENT_BYTES and the
/// profile record. 0 or the latched error.
int32_t jxrWriteCodestreamHeaders(JxrImage& image, const JxrEncoderLayout& layout, JxrBitWriter& writer);

struct JxrCodedMacroblock;

/// The packet a macroblock's bands are written into.
enum class JxrPacketBand {
  Spatial,   ///< Every band of the macroblock, refinement bits inline.
  Dc,        ///< Frequency order: DC.
  Lowpass,   ///< Frequency order: quantiser index and lowpass.
  Highpass,  ///< Frequency order: quantiser index, pattern and highpass;
             ///< refinement bits to the flexbits writer when there is one.
};

/// Writes the bands of one macroblock of a plane (quantiser indices, DC,
/// lowpass, coded block pattern, highpass with its refinement bits) that
/// belong to `band`. `flexbits` is the flexbits packet's writer (highpass
/// band with every band present), else null. Answers 0 or a negative code.
using JxrMacroblockWriter = int32_t (*)(JxrImage& plane, JxrBitWriter& writer, JxrBitWriter* flexbits,
                                        const JxrCodedMacroblock& macroblock, JxrPacketBand band, uint32_t column,
                                        uint32_t row);

/// Encodes the image whose pixels the source callback supplies and appends
/// the codestream to the container's stream. 0, or the latched error;
/// nothing is appended on failure, and a failed append is an error (-6).
int32_t jxrEncode(JxrImage& image, JxrContainer& container);
/// The same with the macroblock bands written by `writer`.
int32_t jxrEncodeWith(JxrImage& image, JxrContainer& container, JxrMacroblockWriter writer);

}  // namespace qz
