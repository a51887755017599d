#pragma once
// Turns a ZTF file held in memory into one output buffer that a texture
// upload or a bitmap copy takes as it is: a 52-byte texture header (the PVR
// version 2 layout, tag "PVR!") followed by every face and level, either as
// the GPU blocks of one family or as 32-bit pixels decompressed here.
//
// One decoder per upload or bitmap decode; it may decode the same file
// again with another output kind. Runs on its caller's thread.

#include <cstddef>
#include <cstdint>

#include "image/ztf/ZtfFormat.h"

namespace qz {

class JxrImage;

/// What ZtfDecoder::decode produces. Only the block codes look at it; the
/// pixel codes (0, 1, 6 to 9) always give their pixels.
enum ZtfOutputKind : int32_t {
  kZtfDxtBlocks = 0,        ///< DXT1, or DXT5 with alpha.
  kZtfPvrtcBlocks = 1,      ///< PVRTC 4 bpp, twiddled.
  kZtfEtc1Blocks = 2,       ///< ETC1; with alpha the colour rows, then the alpha rows.
  kZtfEtc2Blocks = 3,       ///< ETC2 RGB or RGBA with EAC alpha; needs a version 3 file.
  kZtfPixels = 4,           ///< 32-bit pixels from the first family present.
  kZtfPixelsFromDxt = 5,
  kZtfPixelsFromPvrtc = 6,
  kZtfPixelsFromEtc1 = 7,
};

/// Render workers a decode may borrow (the rasteriser's pool). Claimed
/// workers each run one posted job; wait() returns when that job is done and
/// gives the worker back. Called from the decoding thread only.
class ZtfWorkers {
 public:
  virtual ~ZtfWorkers() = default;
  /// Workers idle now.
  virtual int idleWorkers() = 0;
  /// Claims up to `count` idle workers; answers how many it claimed.
  virtual int acquire(int count) = 0;
  /// Runs `job(record)` on claimed worker `index` (0 to claimed - 1).
  virtual void post(int index, void (*job)(void*), void* record) = 0;
  /// Waits for worker `index`'s job and releases the worker.
  virtual void wait(int index) = 0;
};

/// What the embedding tells the decoder (the player's facts, as values).
struct ZtfDecoderConfig {
  int32_t apiVersion = kZtfDefaultApiVersion;
  int32_t effectiveSwfVersion = 0;  ///< Recorded only.
  uint8_t presetVersion = 0;        ///< Version of an old-layout file.
  ZtfCodes45 codes45 = ZtfCodes45::Allowed;
  /// Tiled JPEG XR images are decoded tile row by tile row on these when
  /// given (not owned); null decodes everything on the caller's thread.
  ZtfWorkers* workers = nullptr;
};

/// Texture header pixel types and flag bits.
enum ZtfTextureFlags : uint32_t {
  kZtfTypeArgb8888 = 0x12,
  kZtfTypeRgb888 = 0x15,
  kZtfTypeArgb4444 = 0x10,
  kZtfTypeRgb565 = 0x13,
  kZtfTypeDxt1 = 0x20,
  kZtfTypeDxt5 = 0x24,
  kZtfTypePvrtc4 = 0x19,
  kZtfTypeEtc1 = 0x36,
  kZtfTypeEtc2Rgb = 0x37,
  kZtfTypeEtc2Rgba = 0x38,
  kZtfFlagMipMaps = 0x100,
  kZtfFlagTwiddled = 0x200,
  kZtfFlagCubeMap = 0x1000,
  kZtfFlagVerticalFlip = 0x10000,
  kZtfFlagYCoCg = 0x20000,
};

class ZtfDecoder {
 public:
  static constexpr uint32_t kTextureHeaderBytes = 52;
  static constexpr int kMaxLevels = 16;

  /// Keeps `data` (not owned; must outlive every decode).
  ZtfDecoder(const uint8_t* data, size_t length, const ZtfDecoderConfig& config = {});
  ~ZtfDecoder();
  ZtfDecoder(const ZtfDecoder&) = delete;
  ZtfDecoder& operator=(const ZtfDecoder&) = delete;

  /// Checks the header, allocates the output and decodes every face and
  /// level. Frees the previous output first. False on any refused header,
  /// stream or codec error; the (partly filled) output then stays until the
  /// next decode and must not be used.
  [[nodiscard]] bool decode(int32_t kind);

  /// Start of level `level` of `face` in the output, or null when there is
  /// no output or no such level (face 0 for a plain texture).
  uint8_t* levelData(int level, int face) const;
  /// Bytes of one face's level under the current kind.
  uint64_t levelBytes(int level) const;

  const uint8_t* output() const { return output_; }
  uint64_t outputSize() const { return outputSize_; }
  /// The header's pixel type and flag word (0 without output).
  uint32_t textureFlags() const;
  int32_t outputKind() const { return kind_; }
  int32_t levelCount() const { return header_.levelCount; }
  /// 1 when level L of the last face decoded carried no data for the family used.
  uint8_t levelEmpty(int level) const { return level >= 0 && level < kMaxLevels ? levelEmpty_[level] : 0; }
  uint32_t formatByte() const { return header_.formatByte; }
  uint8_t version() const { return header_.version; }
  bool alpha() const { return header_.alpha; }
  bool etc2Format() const { return header_.etc2Format; }
  const ZtfHeader& header() const { return header_; }

 private:
  struct BlockTarget;
  struct Part;

  bool decodeLevel(uint32_t w, uint32_t h, uint64_t levelSize);
  bool decodePixelLevel(uint32_t w, uint32_t h, uint64_t levelSize);
  bool decodeBlockLevelGpu(uint32_t w, uint32_t h, uint64_t levelSize);
  bool decodeBlockLevelPixels(uint32_t w, uint32_t h, uint64_t levelSize);
  /// Reads one family's streams of a level; decodes them into `target` when
  /// it is non-null, else passes over them. `empty` tells whether every
  /// stream length was 0.
  bool readPart(int family, uint32_t w, uint32_t h, const BlockTarget* target, bool* empty);
  uint64_t readLength();
  void skipBytes(uint64_t n);
  bool decodeJxr(uint64_t length, int32_t pixelFormat, uint32_t gridW, uint32_t gridH, const BlockTarget* target,
                 int subKind);
  static int macroblockCallback(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples);
  /// What a JPEG XR stream's container says about its first image.
  struct StreamFacts {
    int32_t pixelFormat;
    uint32_t width, height, alpha, imageBands, alphaBands, offset, count;
  };
  struct TileRowJob;
  static void runTileRow(void* record);
  /// An LZMA stream of one entry per block merged into the blocks (render
  /// worker jobs: a word per block is kind 9, a byte per block kind 8).
  struct LzmaJob;
  static void runLzmaEntries(void* record);
  /// A JPEG XR image set up for one stream: callback, container facts.
  JxrImage* newStreamImage(const StreamFacts& facts) const;
  bool decodeTileRows(const uint8_t* file, const StreamFacts& facts, uint32_t tileRows, bool halves);
  void placePixel(uint32_t x, uint32_t y, uint32_t imageW, uint32_t imageH, int components, const int32_t* s);

  const uint8_t* data_;
  size_t length_;
  ZtfDecoderConfig config_;
  ZtfHeader header_;
  int32_t kind_ = -1;
  uint8_t* output_ = nullptr;  ///< Owned (runtime allocator), zero-filled at allocation.
  uint64_t outputSize_ = 0;
  size_t cursor_ = 0;          ///< Read position in data_.
  uint8_t* writeCursor_ = nullptr;  ///< Start of the level being decoded.
  int currentLevel_ = 0;        ///< Level being walked.
  uint8_t levelEmpty_[kMaxLevels] = {};
  // The colour image being placed (valid during one JPEG XR stream).
  const BlockTarget* placeTarget_ = nullptr;
  int subKind_ = 0;
  const uint8_t* modes_ = nullptr;  ///< ETC2 modes of codes 12 and 13, 2 bits per block.
};

}  // namespace qz
