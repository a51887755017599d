#pragma once
// The two screen-capture codecs of FLV video (ids 3 and 6): the picture is a
// grid of blocks, each changed block sent zlib-compressed in 24-bit BGR rows
// from its bottom up (codec 6 also palettised, primed from the block's last
// data, or only a band of changed rows). The grid and every block's last
// pixels live from packet to packet, so unchanged blocks keep their picture.

#include <cstdint>
#include <memory>
#include <vector>

namespace qz::media {

/// One block of the grid: its place and size, and what the decoder keeps.
struct GridBlock {
  int32_t height = 0;
  int32_t width = 0;
  /// Offset of its top-left pixel in a packed 24-bit picture, and that picture's stride.
  int32_t offset = 0;
  int32_t stride = 0;
  /// Decoded 24-bit pixels (B, G, R, rows from the block's bottom up) and how many bytes of them.
  std::vector<uint8_t> pixels;
  int32_t byteCount = 0;
  /// The last 24-bit pixels and the last palettised data, for diff rows and priming.
  std::vector<uint8_t> kept24;
  std::vector<uint8_t> keptPalettised;
  uint8_t format = 0;
  int32_t diffRow = 0, diffRows = 0;
  bool decodedThisPass = false;
};

/// ceil(a / b) and the remainder; b = 0 gives 0 with remainder a, b = -1 gives -a.
int32_t ceilDivide(int32_t a, int32_t b, int32_t* remainder);

/// The grid of blocks over a picture.
class BlockGrid {
 public:
  BlockGrid() = default;
  virtual ~BlockGrid();
  BlockGrid(const BlockGrid&) = delete;
  BlockGrid& operator=(const BlockGrid&) = delete;

  /// Keeps the blocks when all four equal the current ones; else rebuilds.
  /// Answers whether the grid has blocks.
  bool configure(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);
  void rebuild(int32_t blockWidth, int32_t blockHeight);
  /// The work buffer, made on first use.
  uint8_t* workBuffer();
  int32_t workBufferSize() const { return workSize_; }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t columns() const { return columns_; }
  int32_t rows() const { return rows_; }
  int32_t blockWidth() const { return blockWidth_; }
  int32_t blockHeight() const { return blockHeight_; }
  bool hasBlocks() const { return !blocks_.empty(); }
  GridBlock& block(int32_t row, int32_t column) { return *blocks_[size_t(row) * size_t(columns_) + size_t(column)]; }
  const GridBlock& block(int32_t row, int32_t column) const {
    return *blocks_[size_t(row) * size_t(columns_) + size_t(column)];
  }

  /// The work buffer size of a block size: max(1024, bw x bh x 3.12 + 64, rounded down to 16).
  static int32_t workSizeFor(int32_t blockWidth, int32_t blockHeight);

 private:
  std::vector<uint8_t> work_;
  int32_t workSize_ = 0;
  int32_t width_ = 0, height_ = 0;
  int32_t columns_ = 0, rows_ = 0;
  int32_t blockWidth_ = 64, blockHeight_ = 64;
  std::vector<std::unique_ptr<GridBlock>> blocks_;
};

class ScreenVideoBlockDecoder {
 public:
  ScreenVideoBlockDecoder();
  bool configure(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);
  /// Bytes consumed, or -1 for a malformed packet (blocks decoded before it keep their pixels).
  int32_t decodePacket(const uint8_t* data, int32_t length, int32_t codec);
  const BlockGrid& grid() const { return grid_; }
  const GridBlock& block(int32_t row, int32_t column) const { return grid_.block(row, column); }
  /// The palette, 0x00RRGGBB.
  const uint32_t* palette() const { return palette_; }

 private:
  int32_t blockLoop(const uint8_t* data, int32_t length, int32_t codec);
  bool decodeBlock6(GridBlock& b, const uint8_t* data, int32_t length);
  /// Palettised bytes to 24-bit pixels; answers the bytes written.
  int32_t depalettise(const uint8_t* in, int32_t length, uint8_t* out, int32_t room) const;

  BlockGrid grid_;
  uint32_t palette_[128];
  std::vector<uint8_t> scratch_;
};

class ScreenVideoDecoder {
 public:
  /// Codec ids by index: 0 screen video, 1 screen video 2, else -1.
  static int32_t supportedCodec(int32_t index);
  static bool isKeyFrame(const uint8_t* data, int32_t length);

  /// One whole video tag payload (its first byte the frame type and codec);
  /// false for a malformed packet. Unless `skipDrawing`, the picture is
  /// copied into the frame.
  bool decode(const uint8_t* data, int32_t length, bool skipDrawing = false);
  /// The frame: opaque ARGB pixels, top row first.
  const std::vector<uint32_t>& frame() const { return frame_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t framesDecoded() const { return frames_; }
  const ScreenVideoBlockDecoder& blocks() const { return blocks_; }

 private:
  void drawGrid();
  ScreenVideoBlockDecoder blocks_;
  std::vector<uint32_t> frame_;
  int32_t width_ = 0, height_ = 0;
  int32_t frames_ = 0;
};

}  // namespace qz::media
